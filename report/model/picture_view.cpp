/*
 * Defines the reflected properties of the picture view and the signature view and implements the
 * picture view. The view owns a TPicture whose change event runs PictureChange, which marks the
 * picture changed, drops any attached shared copy and zeroes ImageIndex. The picture cache drives
 * the view through IfrxCachedView: SetCachedGraphic stores a changed picture, and GetCachedGraphic
 * attaches the cache's shared copy or loads the picture with the change event cut off, so
 * ImageIndex survives. Data arrives from a file link or a BLOB field through
 * LoadPictureFromStream, which turns every failure into an empty picture and a code. Drawing and
 * the format queries go through the registry format matched to the graphic's class, remembered in
 * FGraphicFormat.
 */
#include "report/model/picture_view.h"

#include <new>

#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/report.h"

namespace vgl {

// The names are listed in the enum's declaration order, skInvisible first.
VGL_DEFINE_ENUM(TPDFSignatureKind, u"skInvisible", u"skVisible", u"skEmpty")

VGL_DEFINE_CLASS(TfrxPictureView) {
    b.Property(u"Cursor", &TfrxView::Cursor, &TfrxView::SetCursor).Default(0);
    // Each indexed property passes its draw-flag number to GetPictureProp and SetPictureProp, so
    // all the flags share one set, FDrawProps.
    b.IndexedProperty(u"AutoSize", fgdAutoSize, &TfrxPictureView::GetPictureProp, &TfrxPictureView::SetPictureProp)
        .Default(false);
    b.IndexedProperty(u"Center", fgdCenter, &TfrxPictureView::GetPictureProp, &TfrxPictureView::SetPictureProp)
        .Default(false);
    b.Property(u"DataField", &TfrxView::DataField, &TfrxView::SetDataField);
    b.Property(u"DataSetName", &TfrxView::DataSetName, &TfrxView::SetDataSetName);
    // Stored only when IsDataLinkStored says so; reading the property through DataLink creates the
    // link.
    b.Property(u"DataLink", &TfrxPictureView::DataLink, &TfrxPictureView::SetDataLink)
        .Stored(&TfrxPictureView::IsDataLinkStored);
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);
    b.Property(u"FileLink", &TfrxPictureView::FileLink, &TfrxPictureView::SetFileLink);
    // Stored only while the IsImageIndexStored field is true, which it is not by default; Picture
    // follows IsPictureStored, true by default.
    b.Property(u"ImageIndex", &TfrxPictureView::ImageIndex, &TfrxPictureView::SetImageIndex)
        .Stored(&TfrxPictureView::IsImageIndexStored);
    b.IndexedProperty(u"KeepAspectRatio", fgdKeepAspectRatio, &TfrxPictureView::GetPictureProp,
                      &TfrxPictureView::SetPictureProp)
        .Default(true);
    b.Property(u"Picture", &TfrxPictureView::Picture, &TfrxPictureView::SetPicture)
        .Stored(&TfrxPictureView::IsPictureStored);
    b.IndexedProperty(u"Stretched", fgdStretch, &TfrxPictureView::GetPictureProp, &TfrxPictureView::SetPictureProp)
        .Default(true);
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr);
    b.Property(u"URL", &TfrxView::URL, &TfrxView::SetURL).Stored(false);
    b.IndexedProperty(u"HightQuality", fgdHiQuality, &TfrxPictureView::GetPictureProp, &TfrxPictureView::SetPictureProp)
        .Default(false);
    b.IndexedProperty(u"Transparent", fgdTransparent, &TfrxPictureView::GetPictureProp,
                      &TfrxPictureView::SetPictureProp)
        .Default(false);
    // The default clWhite matches the value the constructor sets, so an untouched colour is not
    // written.
    b.Property(u"TransparentColor", &TfrxPictureView::TransparentColor, &TfrxPictureView::SetTransparentColor)
        .Type(ColorTypeInfo())
        .Default(clWhite);
    b.Property(u"Color", &TfrxView::Color, &TfrxView::SetColor).Type(ColorTypeInfo());
    b.Property(u"FillType", &TfrxView::FillType, &TfrxView::SetFillType).Default(ftBrush);
    b.Property(u"Fill", &TfrxView::Fill, &TfrxView::SetFill);
}

// The change handler captures this, which is why the destructor disconnects it before anything
// else.
TfrxPictureView::TfrxPictureView(TComponent* owner)
    : TfrxView(owner), FPicture(std::make_unique<TPicture>()), FTransparentColor(clWhite) {
    frComponentStyle().Exclude(csDefaultDiff);
    FPicture->OnChange = [this](TObject*) { PictureChange(); };
}

TfrxPictureView::~TfrxPictureView() {
    // Disconnected first so that nothing done to the picture during teardown reaches PictureChange
    // on a view being destroyed.
    FPicture->OnChange = nullptr;
    ReleaseCachedGraphic();
}

// The handler is moved out and restored by the scope guard, so it comes back even when body
// throws.
template <class F> void TfrxPictureView::WithoutChangeEvent(F&& body) const {
    TNotifyEvent saved = std::move(FPicture->OnChange);
    FPicture->OnChange = nullptr;
    const TScopeExit reconnect([&] { FPicture->OnChange = std::move(saved); });
    body();
}

TPicture* TfrxPictureView::Picture() const {
    // Without WithoutChangeEvent, this SetGraphic would run PictureChange, releasing the very copy
    // being read and setting ImageIndex to 0.
    if (!FPicture->GetGraphic() && FCachedGraphic)
        if (const TGraphic* original = FCachedGraphic->GetGraphic(cgOriginal))
            WithoutChangeEvent([&] { FPicture->SetGraphic(original); });
    return FPicture.get();
}

String TfrxPictureView::GetDescription() const {
    return frxResourcesInstance().Get(u"obPicture");
}

bool TfrxPictureView::GetPictureProp(int index) const {
    // Only indexes 0 to fgdHiQuality are flags; for example index 9 reads false and is ignored on
    // write.
    if (index < 0 || index > int(fgdHiQuality))
        return false;
    return FDrawProps.Contains(TfrxGraphicDrawProp(index));
}

void TfrxPictureView::SetPictureProp(int index, bool value) {
    if (index < 0 || index > int(fgdHiQuality))
        return;
    const auto prop = TfrxGraphicDrawProp(index);
    if (value)
        FDrawProps.Include(prop);
    else
        FDrawProps.Exclude(prop);
    // Turning AutoSize on with something to show resizes the view to the picture's width and
    // height at once.
    if (prop == fgdAutoSize && value && !IsEmpty()) {
        SetWidth(FPicture->GetWidth());
        SetHeight(FPicture->GetHeight());
    }
}

void TfrxPictureView::PictureChange() {
    // Re-applying the current AutoSize value resizes the view to the new picture when the flag is
    // set.
    SetAutoSize(AutoSize());
    FPictureChanged = true;
    ReleaseCachedGraphic();
    // The old index described the previous picture; 0 plus FPictureChanged makes the next
    // SetCachedGraphic store the new one.
    FImageIndex = 0;
    UpdateGraphicFormat();
}

// ---- IfrxCachedView ---------------------------------------------------------------------------

void TfrxPictureView::SetCachedGraphic(IfrxPictureCache& cache) {
    // For example, a loaded picture gets index 3 on the first call; later calls keep 3 until the
    // picture changes again. An empty picture gets 0.
    if (!FPictureChanged)
        return;
    FImageIndex = cache.AddPicture(FPicture->GetGraphic());
    FPictureChanged = false;
}

void TfrxPictureView::GetCachedGraphic(TfrxCachedGraphicType cacheType, IfrxPictureCache& cache) {
    // A shared copy is preferred; otherwise GetPicture's result is not checked, so an unreadable
    // index leaves the picture as it was.
    if (std::shared_ptr<IfrxCachedGraphic> shared = cache.GetCachedBitmap(cacheType, FImageIndex)) {
        FCachedGraphic = std::move(shared);
    } else {
        // The picture comes from the cache as it was stored: no change of the picture.
        WithoutChangeEvent([&] { cache.GetPicture(*FPicture, FImageIndex); });
    }
    // The graphic to describe may now be the attached copy's, so the format is looked up again.
    UpdateGraphicFormat();
}

bool TfrxPictureView::IsUpdateRequired(TfrxCachedGraphicType cacheType) {
    // For example, with a thumbnail copy attached, a request for cgOriginal answers true; with no
    // copy, index 0 always answers false.
    if (FCachedGraphic && FCachedGraphic->GetCacheType() != cacheType)
        return true;
    return FImageIndex > 0 && IsEmpty();
}

void TfrxPictureView::ReleaseCachedGraphic() {
    FCachedGraphic.reset();
}

TfrxDataLink* TfrxPictureView::DataLink() const {
    // Created lazily from a const getter, which the mutable field allows.
    if (!FDataLink)
        FDataLink = std::make_unique<TfrxDataLink>();
    return FDataLink.get();
}

bool TfrxPictureView::LoadDataFromStream(TStream& stream, const String&) {
    // Always read from the stream's start, whatever its position.
    return LoadPictureFromStream(stream, true) == 0;
}

String TfrxPictureView::GetLink(TfrxDataLinkLoadMethod method) const {
    return TfrxDataLink::GetLink(FDataLink.get(), method);
}

bool TfrxPictureView::IsExpressionLink() const {
    return TfrxDataLink::IsExpressionLink(FDataLink.get());
}

String TfrxPictureView::DataLinkForGetData(bool& isExpression) {
    isExpression = IsExpressionLink();
    return GetLink(dlmOnGetData);
}

void TfrxPictureView::GetData() {
    TfrxView::GetData();
    // A file link wins: when set, the data field is not read at all, even if the file is missing.
    if (!FFileLink.empty()) {
        String fileName = FFileLink;
        // Only a name containing '[' is expanded.
        if (fileName.find(u'[') != String::npos)
            ExpandBracketedExpressions(fileName);
        if (FileExists(fileName)) {
            // A file is read like any other outside data: damaged content leaves no picture.
            TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
            LoadPictureFromStream(file, true);
        } else
            FPicture->SetGraphic(nullptr);
        return;
    }
    // A data field that is not a BLOB leaves the picture untouched here.
    if (IsDataField() && DataSet()->IsBlobField(DataField())) {
        TMemoryStream stream;
        DataSet()->AssignBlobTo(DataField(), &stream);
        LoadPictureFromStream(stream, true);
    }
}

void TfrxPictureView::BeforePrint() {
    TfrxView::BeforePrint();
    // State is saved here and restored in AfterPrint, in the reverse order of the view's own
    // steps.
    TfrxDataLink::SaveState(FDataLink.get());
}

void TfrxPictureView::AfterPrint() {
    TfrxDataLink::RestoreState(FDataLink.get());
    TfrxView::AfterPrint();
}

bool TfrxPictureView::IsEmpty() const {
    // An attached copy counts as content even while the picture itself holds no graphic.
    if (FCachedGraphic)
        return false;
    const TGraphic* graphic = FPicture->GetGraphic();
    return !graphic || graphic->GetEmpty();
}

TGraphic* TfrxPictureView::GetGraphic() const {
    if (IsEmpty())
        return nullptr;
    // The kind passed is ignored by the shared copy, which returns whichever graphic it holds.
    return FCachedGraphic ? FCachedGraphic->GetGraphic(cgThumbnail) : FPicture->GetGraphic();
}

TfrxGraphicFormatClass TfrxPictureView::UpdateGraphicFormat() const {
    // The picture's own graphic comes first; the attached copy's is used only when the picture is
    // empty.
    const TGraphic* graphic = FPicture->GetGraphic();
    if (!graphic || graphic->GetEmpty()) {
        graphic = FCachedGraphic ? FCachedGraphic->GetGraphic(cgThumbnail) : nullptr;
        if (graphic && graphic->GetEmpty())
            graphic = nullptr;
    }
    if (!graphic)
        FGraphicFormat = nullptr;
    else if (!FGraphicFormat || FGraphicFormat->GetGraphicClass() != graphic->ClassType())
        FGraphicFormat = frxGraphicFormatsInstance().FindByGraphic(graphic->ClassType());
    return FGraphicFormat;
}

bool TfrxPictureView::GraphicIsVector() const {
    const TfrxGraphicFormatClass format = UpdateGraphicFormat();
    return format && format->IsVector();
}

bool TfrxPictureView::GraphicHasAlpha() const {
    const TGraphic* graphic = GetGraphic();
    const TfrxGraphicFormatClass format = UpdateGraphicFormat();
    // For example, with HightQuality set and Transparent not set, the format is not asked and the
    // answer is false.
    return graphic && format && (Transparent() || !HightQuality()) && format->HasAlphaChanel(*graphic);
}

bool TfrxPictureView::GraphicHasMaskColor() const {
    const TGraphic* graphic = GetGraphic();
    const TfrxGraphicFormatClass format = UpdateGraphicFormat();
    return graphic && format && format->HasMaskColor(*graphic);
}

bool TfrxPictureView::GraphicTransparency() const {
    if (Transparent())
        return true;
    const TGraphic* graphic = GetGraphic();
    if (!graphic)
        return false;
    const TfrxGraphicFormatClass format = UpdateGraphicFormat();
    return graphic->GetTransparent() || (format && format->HasAlphaChanel(*graphic));
}

TColor TfrxPictureView::GraphicTransparentColor() const {
    // GraphicHasMaskColor being true guarantees a graphic and a format, so both dereferences have
    // something to use.
    if (FTransparentColor == clNone && GraphicHasMaskColor())
        return UpdateGraphicFormat()->GetTransparentColor(*GetGraphic());
    return FTransparentColor;
}

bool TfrxPictureView::IsEMFExportable() const {
    const TfrxGraphicFormatClass format = UpdateGraphicFormat();
    return format && TfrxView::IsEMFExportable() && format->IsVector();
}

int TfrxPictureView::GraphicWidth() const {
    const TGraphic* graphic = GetGraphic();
    return graphic ? graphic->GetWidth() : 0;
}

int TfrxPictureView::GraphicHeight() const {
    const TGraphic* graphic = GetGraphic();
    return graphic ? graphic->GetHeight() : 0;
}

std::int32_t TfrxPictureView::LoadPictureFromStream(TStream& stream, bool resetPosition) {
    // Pictures come from files and data fields: whatever the bytes hold, a failure leaves an
    // empty picture and the failure code, never an exception.
    try {
        // For example, a 100-byte stream at position 10 read with resetPosition false gives start
        // 10 and size 90.
        const std::int64_t start = resetPosition ? 0 : stream.GetPosition();
        stream.SetPosition(start);
        const std::int64_t size = stream.GetSize() - start;
        if (size > 0) {
            // A stored field may begin with two words 1 and 0x0100 and the length of what follows.
            if (size >= 8) {
                std::uint8_t prefix[8];
                stream.ReadBuffer(prefix, 8);
                // The length is read little-endian from bytes 4 to 7.
                const std::uint32_t length = std::uint32_t(prefix[4]) | std::uint32_t(prefix[5]) << 8 |
                                             std::uint32_t(prefix[6]) << 16 | std::uint32_t(prefix[7]) << 24;
                // For example, a 108-byte stream starting 01 00 00 01 64 00 00 00 has length 100,
                // equal to 108 minus 8, so decoding starts at byte 8. Any other start rewinds to
                // `start`. The check compares with the whole stream size, not size minus start.
                const bool prefixed = prefix[0] == 1 && prefix[1] == 0 && prefix[2] == 0 && prefix[3] == 1 &&
                                      std::int64_t(length) == stream.GetSize() - 8;
                if (!prefixed)
                    stream.SetPosition(start);
            }
            // A load that leaves nothing to show also counts as a failure.
            if (frxGraphicFormatsInstance().LoadFromStream(*FPicture, stream) && !IsEmpty())
                return 0;
        }
    } catch (const std::exception&) {
        // Damaged data: reported by the code below.
    }
    // Every failure path ends here: an empty stream, a rejected or failed decode, or an exception.
    FPicture->SetGraphic(nullptr);
    return E_INVALIDARG_CODE;
}

void TfrxPictureView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                           long double offsetY) {
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    // The background is left out when the view is drawn as a mask.
    if (!DrawAsMask())
        DrawBackground();
    if (const TGraphic* graphic = GetGraphic()) {
        TfrxDrawGraphicExt props;
        props.DrawProps = FDrawProps;
        props.TransparentColor = FTransparentColor;
        // Printing takes precedence over HightQuality.
        props.Quality = IsPrinting() ? gqPrint : HightQuality() ? gqHiQuality : gqDefault;
        TfrxGraphicFormatClass format = UpdateGraphicFormat();
        // A graphic class with no registered format is drawn by the registry's default format.
        if (!format)
            format = TfrxGraphicFormats::GetDefault();
        format->DrawExt(props, canvas, *graphic, Rect(X(), Y(), X1(), Y1()), double(scaleX), double(scaleY));
    }
    DrawFrame();
}

void TfrxPictureView::AppendDiff(String& s, TfrxComponent* component) {
    TfrxView::AppendDiff(s, component);
    // ImageIndex is always written; the other two only when they differ from their defaults.
    s += u" ImageIndex=\"" + IntToStr(FImageIndex) + u"\"";
    if (Transparent())
        s += u" Transparent=\"1\"";
    if (FTransparentColor != clWhite)
        s += u" TransparentColor=\"" + IntToStr(int(FTransparentColor)) + u"\"";
}

VGL_DEFINE_CLASS(TfrxDigitalSignatureView) {
    b.Property(u"Kind", &TfrxDigitalSignatureView::Kind, &TfrxDigitalSignatureView::SetKind).Default(skInvisible);
}

void TfrxDigitalSignatureView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                    long double offsetY) {
    // An invisible signature still shows in the designer, so it can be placed.
    if (IsDesigning() || Kind() != skInvisible)
        TfrxPictureView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
}

} // namespace vgl
