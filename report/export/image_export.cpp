/*
 * Draws report pages onto bitmaps and saves them as image files. Start finds the picture format
 * and, unless each page gets its own file, prepares one bitmap for all pages. StartPage sizes the
 * bitmap. ExportObject draws each printable view at FDiv output pixels per report pixel and widens
 * the drawn bounds. FinishImage optionally crops to those bounds and writes through the given
 * stream or a transport. The BMP, JPEG, GIF and TIFF exports set name and extension; GIF and TIFF
 * save the bitmap their own way, and TIFF can put all pages into one file.
 */
#include "report/export/image_export.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/export/gif_writer.h"
#include "report/export/tiff_writer.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/io_transport.h"
#include "report/model/picture_view.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"
#include "report/model/view.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxCustomImageExport) {
    using T = TfrxCustomImageExport;
    b.Property(u"CropImages", &T::CropImages, &T::SetCropImages).Default(false);
    b.Property(u"Monochrome", &T::Monochrome, &T::SetMonochrome).Default(false);
}
VGL_DEFINE_CLASS(TfrxBMPExport) {}
VGL_DEFINE_CLASS(TfrxJPEGExport) {
    using T = TfrxJPEGExport;
    b.Property(u"JPEGQuality", &T::JPEGQuality, &T::SetJPEGQuality).Default(90);
}
VGL_DEFINE_CLASS(TfrxGIFExport) {}
VGL_DEFINE_CLASS(TfrxTIFFExport) {
    using T = TfrxTIFFExport;
    b.Property(u"MultiImage", &T::MultiImage, &T::SetMultiImage).Default(false);
}

namespace {

/// The largest bitmap side of the all-pages image; pages below it are cut off.
constexpr long double MaxAllPagesSide = 30000;

String ResourceText(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

/// True when `format`'s conversion of `bitmap` to 24 bits would give a copy of it: the bitmap
/// format's of a plain 24-bit bitmap, which copies the picture and keeps its format.
bool ConvertsToCopy(const TfrxCustomGraphicFormat& format, const TBitmap& bitmap) {
    // Identity tests: the format must be the bitmap format's single instance, and the bitmap must
    // be of exactly class TBitmap at 24 bits. The registry's converter for that class must also be
    // the bitmap format.
    const TfrxGraphicFormatClass bitmaps = &TfrxBitmapGraphicFormat::Instance();
    return &format == bitmaps && typeid(bitmap) == typeid(TBitmap) && bitmap.GetPixelFormat() == pf24bit &&
           frxGraphicFormatsInstance().FindByGraphic(bitmap.ClassType(), {gcConvertToBitmap}) == bitmaps;
}

/// The page background picture: a picture view named "_pagebackground".
bool IsPageBackground(const TfrxComponent& obj) {
    if (obj.Name() != u"_pagebackground")
        return false;
    return dynamic_cast<const TfrxPictureView*>(&obj) != nullptr;
}

} // namespace

// ---- TfrxCustomImageExport --------------------------------------------------------------------

TfrxCustomImageExport::TfrxCustomImageExport(TComponent* owner) : TfrxBaseDialogExportFilter(owner) {
    SetOpenAfterExport(false);
}

TfrxCustomImageExport::TfrxCustomImageExport(TfrxNoRegister n) : TfrxBaseDialogExportFilter(n) {
    SetOpenAfterExport(false);
}

TfrxCustomImageExport::~TfrxCustomImageExport() = default;

int TfrxCustomImageExport::Round(long double value) const {
    // Halves go to the even neighbour, as the report engine rounds sizes. Coordinates far
    // outside any bitmap are held to a billion pixels (a page that large is then refused by the
    // bitmap); a NaN counts as 0.
    if (std::isnan(value))
        return 0;
    // For example, 1e12 is held to 1e9, and −3.5 gives −4.
    return int(std::nearbyint(std::clamp(value, -1e9L, 1e9L)));
}

void TfrxCustomImageExport::SetScale() {
    // FDiv scales report pixels to output pixels: at 300 dots per inch it is 300 / 96 = 3.125.
    FCurrentRes = 96; // the canvas font's pixels per inch
    FDiv = (long double)FResolution / FCurrentRes;
}

void TfrxCustomImageExport::NewBitmap(int width, int height) {
    FBitmap = std::make_unique<TBitmap>(0, 0, FMonochrome ? pf1bit : pf24bit);
    FBitmap->SetSize(width, height);
    // White: all bits set in a 24-bit row and index 1 (white) of the black-and-white palette. The
    // rows are not written: the canvas draws on a white surface, from which the writer reads.
    FBitmap->FillRows(0xFF);
}

bool TfrxCustomImageExport::Start() {
    // A resolution below 1 would make FDiv, and with it every bitmap size, zero or negative.
    if (FResolution < 1)
        throw EInvalidOperation(u"Resolution must be at least 1 dot per inch, not " + IntToStr(FResolution));
    FGHelper = frxGraphicFormatsInstance().FindByName(FPicFormatName, TfrxGraphicFormatCaps{gcSaveTo, gcConvert});
    if (!FGHelper)
        throw Exception(Format(u"Picture format %s not found.", {FPicFormatName}));
    SetCurPage(false);
    FCurrentPage = 0;
    FYOffset = 0;
    SetScale();
    // For one image of all pages, FFirstPage lets the first StartPage size the bitmap. The bounds
    // then gather over all pages.
    if (!FSeparate) {
        NewBitmap(0, 0);
        FMaxX = FMaxY = 0;
        FFirstPage = true;
    }
    return !FileName().empty() || Stream();
}

void TfrxCustomImageExport::StartPage(TfrxComponent* page, int) {
    ++FCurrentPage;
    if (FSeparate) {
        // For example, a 794 × 1123 page at FDiv 3.125 gives 2481 × 3509. The minimum bounds start
        // at the far edge and the maximum ones at 0, so the first view drawn sets both.
        NewBitmap(Round(page->Width() * FDiv), Round(page->Height() * FDiv));
        FMaxX = FMaxY = 0;
        FMinX = FBitmap->GetWidth();
        FMinY = FBitmap->GetHeight();
    } else if (FFirstPage) {
        // Pages are stacked: ten pages 1123 high at FDiv 3.125 would need 35093.75 rows, so the
        // bitmap gets 30000.
        const TfrxPoint size = AllPagesSize(page);
        const long double width = std::min(size.X * FDiv, MaxAllPagesSide);
        const long double height = std::min(size.Y * FDiv, MaxAllPagesSide);
        NewBitmap(Round(width), Round(height));
        FMinX = FBitmap->GetWidth();
        FMinY = FBitmap->GetHeight();
        FFirstPage = false;
    }
}

TfrxPoint TfrxCustomImageExport::AllPagesSize(TfrxComponent* page) {
    long double width = 0, height = 0;
    IfrxReportServices* report = ReportServicesOf(Report());
    TfrxCustomPreviewPages* store =
        report && report->PreviewPagesList() ? report->PreviewPagesList()->Current() : nullptr;
    // With preview pages, the width is that of the widest page and the height the sum of all
    // heights; otherwise the given page alone sets the size.
    if (store && store->Count() > 0) {
        for (int i = 0; i < store->Count(); ++i) {
            const TfrxPoint size = store->GetPageSize(i);
            width = std::max(width, (long double)size.X);
            height += size.Y;
        }
    } else {
        width = page->Width();
        height = page->Height();
    }
    return TfrxPoint{width, height};
}

void TfrxCustomImageExport::ExportObject(TfrxComponent* obj) {
    auto* view = dynamic_cast<TfrxView*>(obj);
    // Nothing is drawn without a bitmap, and a non-printable view only when FExportNotPrintable is
    // set.
    if (!view || !FBitmap || !(FExportNotPrintable || view->Printable()))
        return;
    // The page background is drawn but does not widen the bounds, so cropping trims to the
    // content. The maximum bounds are one past the view's last pixel, and FYOffset places each
    // page below the earlier ones.
    if (!IsPageBackground(*view)) {
        FMinX = std::min(FMinX, Round(view->AbsLeft() * FDiv));
        FMinY = std::min(FMinY, Round(view->AbsTop() * FDiv) + FYOffset);
        FMaxX = std::max(FMaxX, Round((view->AbsLeft() + view->Width()) * FDiv) + 1);
        FMaxY = std::max(FMaxY, Round((view->AbsTop() + view->Height()) * FDiv) + FYOffset + 1);
    }
    view->Draw(FBitmap->Canvas(), FDiv, FDiv, 0, FYOffset);
}

void TfrxCustomImageExport::FinishPage(TfrxComponent* page, int) {
    if (FSeparate)
        FinishImage();
    else
        FYOffset += Round(page->Height() * FDiv);
}

void TfrxCustomImageExport::Finish() {
    if (!FSeparate)
        FinishImage();
    FGHelper = nullptr;
}

void TfrxCustomImageExport::FinishImage() {
    if (!FBitmap)
        return;
    try {
        // A page on which nothing widened the bounds keeps its size; bounds beyond the bitmap
        // (objects drawn past its edge) are cut to it.
        const int minX = std::max(FMinX, 0), minY = std::max(FMinY, 0);
        const int maxX = std::min(FMaxX, FBitmap->GetWidth()), maxY = std::min(FMaxY, FBitmap->GetHeight());
        // If no view widened the bounds, maxX is 0 and no crop happens, so the whole bitmap is
        // written.
        if (FCrop && maxX > minX && maxY > minY) {
            auto cropped = std::make_unique<TBitmap>(maxX - minX, maxY - minY, FBitmap->GetPixelFormat());
            for (int y = minY; y < maxY; ++y)
                for (int x = minX; x < maxX; ++x)
                    cropped->SetPixel(x - minX, y - minY, FBitmap->GetPixel(x, y));
            FBitmap = std::move(cropped);
        }
        WriteImage();
    } catch (...) {
        // The bitmap is freed whether writing succeeds or fails, so each bitmap is written at most
        // once.
        FBitmap.reset();
        throw;
    }
    FBitmap.reset();
}

TfrxCustomIOTransport* TfrxCustomImageExport::Transport() {
    if (IOTransport())
        return IOTransport();
    // Without a transport of its own, the default transport is set up from this export on every
    // call.
    TfrxCustomIOTransport* transport = GetDefaultIOTransport();
    transport->InitFromExport(*this);
    return transport;
}

void TfrxCustomImageExport::HandleWriteError(const Exception& e) {
    IfrxReportServices* report = ReportServicesOf(Report());
    const TfrxSilentMode mode =
        report && report->EngineOptions() ? report->EngineOptions()->NewSilentMode() : simMessageBoxes;
    switch (mode) {
    case simSilent:
        // Silent mode adds the message to the report's error list, when there is one, and swallows
        // the error.
        if (TStringList* errors = Report() ? Report()->ReportErrors() : nullptr)
            errors->Add(e.Message());
        return;
    case simMessageBoxes:
        ErrorMessageBox(e.Message());
        break;
    case simReThrow:
        break;
    }
    // The bare throw rethrows the exception being handled, so this may only be called inside a
    // catch block, as WriteImage and the TIFF Start do. Message-box mode shows the message before
    // rethrowing.
    throw;
}

void TfrxCustomImageExport::WriteImage() {
    // With separate files the page number goes before the extension: out.jpg, page 3 and extension
    // .jpg give out.3.jpg.
    FFileSuffix = FSeparate ? u"." + IntToStr(FCurrentPage) : String();
    try {
        if (Stream()) {
            SaveImage(*Stream());
            return;
        }
        TfrxCustomIOTransport* transport = Transport();
        const String name = ChangeFileExt(FileName(), FFileSuffix + DefaultExt());
        TStream* stream = transport->GetStream(name);
        if (!stream)
            throw EFCreateError(u"Cannot create file \"" + name + u"\"");
        try {
            // A transport that processes the stream itself returns true, and then the image is not
            // saved here. The stream is freed on both the normal and the failing path.
            if (!transport->DoFilterProcessStream(*stream, this))
                SaveImage(*stream);
        } catch (...) {
            transport->FreeStream(stream, name);
            throw;
        }
        transport->FreeStream(stream, name);
    } catch (const Exception& e) {
        HandleWriteError(e);
    }
}

void TfrxCustomImageExport::SaveImage(TStream& stream) {
    // The file states the resolution it was made at, so that a reader prints it at its size; the
    // file forms hold at most 65535 dots per inch, and a larger one is left undeclared.
    const int declared = Resolution() <= 65535 ? Resolution() : 0;
    if (ConvertsToCopy(*FGHelper, *FBitmap)) {
        // The page is a picture of the format already: it is written as it stands, not copied.
        FBitmap->SetResolution(declared);
        FBitmap->SaveToStream(stream);
        return;
    }
    // Every other case converts the bitmap into a new graphic of the format; only a bitmap or JPEG
    // result gets the declared resolution.
    const std::unique_ptr<TGraphic> graphic = FGHelper->ConvertFrom(*FBitmap, pf24bit, FJPEGQuality);
    if (!graphic)
        throw EInvalidGraphicOperation(u"Picture format " + FPicFormatName + u" gave no image");
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get()))
        bitmap->SetResolution(declared);
    else if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get()))
        jpeg->SetResolution(declared);
    graphic->SaveToStream(stream);
}

// ---- The four exports -------------------------------------------------------------------------

TfrxBMPExport::TfrxBMPExport(TComponent* owner) : TfrxCustomImageExport(owner) {
    SetFilterDesc(ResourceText(u"BMPexportFilter"));
    SetDefaultExt(u".bmp");
}
TfrxBMPExport::TfrxBMPExport(TfrxNoRegister n) : TfrxCustomImageExport(n) {
    SetFilterDesc(ResourceText(u"BMPexportFilter"));
    SetDefaultExt(u".bmp");
}
String TfrxBMPExport::GetDescription() const {
    return ResourceText(u"BMPexport");
}

TfrxJPEGExport::TfrxJPEGExport(TComponent* owner) : TfrxCustomImageExport(owner) {
    SetFilterDesc(ResourceText(u"JPEGexportFilter"));
    SetDefaultExt(u".jpg");
    FPicFormatName = u"JPG";
}
TfrxJPEGExport::TfrxJPEGExport(TfrxNoRegister n) : TfrxCustomImageExport(n) {
    SetFilterDesc(ResourceText(u"JPEGexportFilter"));
    SetDefaultExt(u".jpg");
    FPicFormatName = u"JPG";
}
String TfrxJPEGExport::GetDescription() const {
    return ResourceText(u"JPEGexport");
}

TfrxGIFExport::TfrxGIFExport(TComponent* owner) : TfrxCustomImageExport(owner) {
    SetFilterDesc(ResourceText(u"GifexportFilter"));
    SetDefaultExt(u".gif");
}
TfrxGIFExport::TfrxGIFExport(TfrxNoRegister n) : TfrxCustomImageExport(n) {
    SetFilterDesc(ResourceText(u"GifexportFilter"));
    SetDefaultExt(u".gif");
}
String TfrxGIFExport::GetDescription() const {
    return ResourceText(u"GIFexport");
}
void TfrxGIFExport::SaveImage(TStream& stream) {
    // GIF skips the format conversion; the writer turns FBitmap itself into 8 bits.
    WriteGIFImage(stream, *FBitmap);
}

// ---- TIFF ---------------------------------------------------------------------------------------

TfrxTIFFExport::TfrxTIFFExport(TComponent* owner) : TfrxCustomImageExport(owner) {
    SetFilterDesc(ResourceText(u"TIFFexportFilter"));
    SetDefaultExt(u".tif");
}
TfrxTIFFExport::TfrxTIFFExport(TfrxNoRegister n) : TfrxCustomImageExport(n) {
    SetFilterDesc(ResourceText(u"TIFFexportFilter"));
    SetDefaultExt(u".tif");
}
TfrxTIFFExport::~TfrxTIFFExport() {
    try {
        // Frees a stream that Start opened when Finish was not reached.
        ReleaseCreatedStream();
    } catch (...) {
        // The transport frees its streams itself when it goes.
    }
}
String TfrxTIFFExport::GetDescription() const {
    return ResourceText(u"TIFFexport");
}

void TfrxTIFFExport::SaveImage(TStream& stream) {
    WriteTIFFImage(stream, *FBitmap, true, Resolution());
}

bool TfrxTIFFExport::Start() {
    // One file with many images applies only when pages do not go to separate files; otherwise the
    // base export runs unchanged.
    FMultiImageActive = FMultiImage && !SeparateFiles();
    if (!FMultiImageActive)
        return TfrxCustomImageExport::Start();
    if (Resolution() < 1)
        throw EInvalidOperation(u"Resolution must be at least 1 dot per inch, not " + IntToStr(Resolution()));
    // Repeats the base Start's checks and resets without its bitmap or format lookup: each page
    // gets its bitmap in StartPage and is written by the TIFF writer.
    FCurrentPage = 0;
    FYOffset = 0;
    SetCurPage(false);
    SetScale();
    const bool result = !FileName().empty() || Stream();
    FFirstPage = true;
    if (!Stream()) {
        // One file for all pages: no page number goes into its name.
        try {
            FCreatedStreamName = ChangeFileExt(FileName(), DefaultExt());
            TStream* stream = Transport()->GetStream(FCreatedStreamName);
            if (!stream)
                throw EFCreateError(u"Cannot create file \"" + FCreatedStreamName + u"\"");
            SetStream(stream);
            FIsStreamCreated = true;
        } catch (const Exception& e) {
            // If silent mode swallows the error, no stream is set and FinishPage writes nothing.
            HandleWriteError(e);
        }
    }
    return result;
}

void TfrxTIFFExport::StartPage(TfrxComponent* page, int index) {
    if (!FMultiImageActive)
        return TfrxCustomImageExport::StartPage(page, index);
    ++FCurrentPage;
    NewBitmap(Round(page->Width() * FDiv), Round(page->Height() * FDiv));
    FMaxX = FMaxY = 0;
    FMinX = FBitmap->GetWidth();
    FMinY = FBitmap->GetHeight();
}

void TfrxTIFFExport::FinishPage(TfrxComponent* page, int index) {
    if (!FMultiImageActive)
        return TfrxCustomImageExport::FinishPage(page, index);
    // The bitmap is moved out so it is freed at the end of this call, written or not. Each write
    // returns the value handed to the next page's write, and FFirstPage is true only for the
    // first.
    std::unique_ptr<TBitmap> bitmap = std::move(FBitmap);
    if (bitmap && Stream()) {
        FFileStart = WriteTIFFImage(*Stream(), *bitmap, FFirstPage, Resolution(), FFileStart);
        FFirstPage = false;
    }
}

void TfrxTIFFExport::Finish() {
    if (!FMultiImageActive)
        return TfrxCustomImageExport::Finish();
    // Only a stream that Start opened is freed; a stream the caller supplied is left alone.
    ReleaseCreatedStream();
}

void TfrxTIFFExport::ReleaseCreatedStream() {
    if (!FIsStreamCreated)
        return;
    TStream* stream = Stream();
    // The stream and the flag are cleared before FreeStream, so a failing FreeStream leaves
    // nothing for the destructor to free again.
    SetStream(nullptr);
    FIsStreamCreated = false;
    Transport()->FreeStream(stream, FCreatedStreamName);
}

} // namespace vgl
