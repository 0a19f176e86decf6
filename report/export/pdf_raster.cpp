// The raster path of the PDF export: a view that no vector writer takes is drawn into a 32-bit
// bitmap, converted to JPEG and written once as an image XObject, then placed on the page. A large
// picture that its view draws plainly, and nothing else, is made a row at a time straight into
// the JPEG encoder and the mask instead: each raster row is the background with the picture's
// source pixels laid over it where the drawing would put them (the nearest-pixel samples the
// drawing library takes, learnt from it). The same rows, without a raster bitmap (or two, for a
// mask) of the picture's size, nor a decoded or drawable copy of the picture.

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "report/export/export_picture.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_values.h"
#include "report/foundation/graphic_formats.h"
#include "report/model/fills.h"
#include "report/model/picture_cache.h"
#include "report/model/picture_view.h"
#include "report/model/view.h"

namespace vgl {

namespace {

constexpr long double kPoints = 0.75L;
constexpr long double kMaxVectorRasterPixels = MaxDecodedPictureBytes / 4;

/// Sets every frame width to 0 for the time of the drawing and puts each line's own width back
/// on every path.
class TFrameWidthAside {
public:
    explicit TFrameWidthAside(TfrxFrame& frame) : FFrame(frame), FWidth(frame.Width()) {
        for (int i = 0; i < 4; ++i)
            FLines[i] = Line(i)->Width();
        frame.SetWidth(0);
    }
    ~TFrameWidthAside() { Restore(); }
    void Restore() {
        if (FRestored)
            return;
        FRestored = true;
        FFrame.SetWidth(FWidth);
        for (int i = 0; i < 4; ++i)
            Line(i)->SetWidth(FLines[i]);
    }

private:
    TfrxFrameLine* Line(int i) const {
        return i == 0   ? FFrame.LeftLine()
               : i == 1 ? FFrame.TopLine()
               : i == 2 ? FFrame.RightLine()
                        : FFrame.BottomLine();
    }
    TfrxFrame& FFrame;
    long double FWidth;
    long double FLines[4] = {};
    bool FRestored = false;
};

bool IsClass(const TfrxView& view, const char16_t* name) {
    const TClass cls = GetClass(name);
    return cls && view.InheritsFrom(cls);
}

/// The picture cache's shared copy that the view draws `source` from, or none (a picture of the
/// view's own).
std::shared_ptr<IfrxCachedGraphic> SharedCopyOf(TfrxPictureView& view, const TGraphic* source) {
    auto* copy = dynamic_cast<TfrxAutoRefGraphic*>(view.CachedGraphic());
    if (!copy || !copy->PictureCache() || copy->GetGraphic(copy->GetCacheType()) != source)
        return nullptr;
    // Asked for its own kind and index, the cache hands out the live copy as it is.
    std::shared_ptr<IfrxCachedGraphic> shared =
        copy->PictureCache()->GetCachedBitmap(copy->GetCacheType(), copy->Index());
    return shared.get() == copy ? shared : nullptr;
}

/// A row of the mask of a view drawn over black (`black`) and over white (`white`), four bytes a
/// pixel: each pixel's coverage is what the white does not show through.
void CoverageRow(const std::uint8_t* black, const std::uint8_t* white, int width, char* mask) {
    for (int x = 0; x < width; ++x, black += 4, white += 4) {
        int through = 0;
        for (int c = 0; c < 3; ++c)
            through = std::max(through, int(white[c]) - int(black[c]));
        mask[x] = char(255 - through);
    }
}

/// A row of the mask of a view drawn over the mask colour, four bytes a pixel: clear where the
/// pixel is that colour.
void KeyMaskRow(const std::uint8_t* row, int width, TColor maskColor, char* mask) {
    const TColor key = ColorToRGB(maskColor);
    for (int x = 0; x < width; ++x, row += 4)
        mask[x] = char(RGB(row[2], row[1], row[0]) == key ? 0 : 0xFF);
}

/// `word` (premultiplied alpha, red, green, blue) laid over the opaque `under` as the drawing
/// surfaces lay it: colour + under x (255 - alpha) / 255 rounded, at most 255.
std::uint32_t Over(std::uint32_t word, std::uint32_t under) {
    const std::uint32_t a = word >> 24;
    if (a == 255)
        return word;
    const auto mul = [](std::uint32_t v, std::uint32_t f) {
        const std::uint32_t t = v * f + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min<std::uint32_t>(255, ((word >> shift) & 0xFF) + mul((under >> shift) & 0xFF, 255 - a)) << shift;
    return out;
}

std::uint32_t OpaqueWord(TColor color) {
    const TColor c = ColorToRGB(color);
    return 0xFF000000u | std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 |
           std::uint32_t(GetBValue(c));
}

/// Where a picture view that draws its picture, and nothing else, onto the raster of `width` x
/// `height` pixels at `scale`, with the raster's origin at (`left`, `top`) report pixels, puts
/// the picture's pixels: a plain picture view (no fill, no drop shadow; its frame is set aside
/// while it draws) whose picture is drawn plainly (screen quality, not transparent by a colour of
/// the view's) by its canvas's stretch, from rows the picture gives (TDrawnRows). Its raster is
/// then the background with those pixels laid over it. None otherwise. The rows are not made
/// here: the caller makes them (TGraphic::DrawnRows) when it writes the raster, and takes the
/// other road for a picture that has none.
std::optional<TfrxPDFExport::TPictureOnRaster> PictureDrawnAlone(const TfrxPictureView& view, const TGraphic& source,
                                                                 int width, int height, long double scale,
                                                                 long double left, long double top) {
    if (&view.ClassInfo() != &TfrxPictureView::StaticClassInfo() || view.DrawAsMask() || view.IsPrinting() ||
        view.Frame()->DropShadow())
        return std::nullopt;
    const TfrxGraphicDrawProps props = view.DrawProps();
    if (props.Contains(fgdTransparent) || props.Contains(fgdDefaultMaskColor) || props.Contains(fgdHiQuality))
        return std::nullopt;
    const auto* fill = dynamic_cast<const TfrxBrushFill*>(view.Fill());
    if (!fill || fill->BackColor() != clNone || (fill->Style() != bsSolid && fill->Style() != bsClear))
        return std::nullopt;
    TfrxPDFExport::TPictureOnRaster place;
    TfrxDrawGraphicExt ext;
    ext.DrawProps = props;
    const TRect area = view.DeviceRect(scale, scale, -Round(left * scale), -Round(top * scale));
    place.Dest = TfrxCustomGraphicFormat::DrawRect(ext, area, source.GetWidth(), source.GetHeight(), double(scale),
                                                   double(scale));
    if (place.Dest.Width() <= 0 || place.Dest.Height() <= 0 || area.Width() < 0 || area.Height() < 0)
        return std::nullopt;
    place.Visible = IntersectRect(place.Dest, Rect(0, 0, width, height));
    if (props.Contains(fgdClip))
        place.Visible = IntersectRect(place.Visible, area);
    if (place.Visible.IsEmpty()) {
        place.Visible = TRect{};
        return place;
    }
    if (!NearestStretchSamples(place.Dest, source.GetWidth(), source.GetHeight(), place.Visible, place.Columns,
                               place.RowsFrom))
        return std::nullopt;
    return place;
}

} // namespace

int TfrxPDFExport::WriteRasterView(TfrxView& view) {
    TfrxFrame& frame = *view.Frame();
    TFrameWidthAside aside(frame);
    // In an appearance stream (a picture button's) the image is placed from the box's origin;
    // the page content has the view's fill and frame.
    const bool appearance = FPOH->IsBBoxReleative();
    const auto finish = [&] {
        aside.Restore();
        if (!appearance)
            WriteFrame(frame, ObjectRect(view));
    };
    if (!appearance)
        WriteFill(view);

    // Geometry in report pixels: the real bounds, and where the image starts left of (or above)
    // the view when the bounds reach beyond it.
    const TfrxRect bounds = view.GetRealBounds();
    const long double width = bounds.Right - bounds.Left, height = bounds.Bottom - bounds.Top;
    long double left = view.AbsLeft(), top = view.AbsTop();
    if (width > view.Width() && bounds.Left != view.AbsLeft()) {
        const long double excess = width - view.Width();
        left -= bounds.Right > view.AbsLeft() + view.Width() ? excess / 2 : excess;
    }
    if (height > view.Height() && bounds.Top != view.AbsTop()) {
        const long double excess = height - view.Height();
        top -= bounds.Bottom > view.AbsTop() + view.Height() ? excess / 2 : excess;
    }

    const long double originX = appearance ? view.AbsLeft() : 0, originY = appearance ? view.AbsTop() : 0;

    const bool memo = IsClass(view, u"TfrxCustomMemoView");
    const bool barcode = view.ClassName() == u"TfrxBarCodeView";
    const TBrushStyle brush = view.BrushStyle();
    long double scale = 1;
    if ((FPrintOpt || memo) && (brush == bsSolid || brush == bsClear))
        scale = 3;
    else if (barcode && !FPrintOpt)
        scale = 2;

    TColor maskColor = clWhite;
    bool transparent = FTransparency && view.Color() == clNone;
    bool alphaMask = false; // the mask comes from the picture's alpha channel
    bool vector = false;    // a picture view whose graphic is a vector one
    auto* pictureView = dynamic_cast<TfrxPictureView*>(&view);
    // The page background picture is stretched only when its page says so; the view gets its
    // own setting back on every path.
    const bool unstretch = pictureView && view.Name() == u"_pagebackground" && !FPages.empty() &&
                           !FPages.back().BackPictureStretched && pictureView->Stretched();
    const TScopeExit restretch([&] {
        if (unstretch)
            pictureView->SetStretched(true);
    });
    if (unstretch)
        pictureView->SetStretched(false);
    const TGraphic* source = pictureView ? pictureView->GetGraphic() : nullptr;
    if (pictureView) {
        if (!source || source->GetEmpty()) {
            finish();
            return -1;
        }
        if (FPictureDPI > 0) {
            scale = FPictureDPI * scale / 96;
        } else if (FSaveOriginalImages) {
            // A picture with more pixels than its place keeps them.
            const long double pixels = (long double)(source->GetWidth()) * source->GetHeight();
            const long double area = width * height;
            if (area > 0 && pixels > area)
                scale = std::max(scale * std::sqrt(pixels / area), scale);
        }
        const TfrxGraphicFormatClass format = frxGraphicFormatsInstance().FindByGraphic(source->ClassType());
        vector = format && format->IsVector();
        maskColor = format ? format->GetTransparentColor(*source) : clWhite;
        if (maskColor == clNone)
            maskColor = clWhite;
        const bool masked = (pictureView->TransparentColor() != clNone && pictureView->Transparent()) ||
                            (format && format->HasMaskColor(*source));
        const bool alpha = FUsePNGAlpha && format && format->HasAlphaChanel(*source);
        transparent = FTransparency && (masked || alpha);
        alphaMask = transparent && !masked;
        // A vector picture has no pixels of its own to keep, and its raster is drawn whole: a
        // metafile of a few bytes may claim the largest picture size (1 GB at four bytes a pixel).
        // Its raster takes at most as many pixels as a decoded picture at the cap.
        const long double pixels = width * scale * height * scale;
        if (vector && pixels > kMaxVectorRasterPixels)
            scale *= std::sqrt(kMaxVectorRasterPixels / pixels);
    }
    const int pixelWidth = int(Round(width * scale)), pixelHeight = int(Round(height * scale));
    if (pixelWidth < 1 || pixelHeight < 1) {
        finish();
        return -1;
    }

    const bool grey = barcode || IsClass(view, u"TfrxCustomLineView") || IsClass(view, u"TfrxShapeView");
    const int quality = grey ? FQuality + 5 : FQuality;
    // A picture drawn the same way again gives the same JPEG: look it up before drawing and
    // encoding, by everything the drawing depends on, and then by the graphic's bytes, compared in
    // full with those of the pictures drawn with the same parameters (cheaper than digesting them).
    AnsiString drawing;
    std::shared_ptr<const std::vector<std::uint8_t>> graphicBytes; // the source's, once they are needed
    std::shared_ptr<IfrxCachedGraphic> holder;                     // the cache's shared copy the source is
    // The image drawn before under `key` from the same picture, or -1.
    const auto drawnBefore = [&](const AnsiString& key) {
        for (auto [at, end] = FDrawnImages.equal_range(key); at != end; ++at) {
            TDrawnImage& drawn = at->second;
            // The same shared copy, still holding the graphic, is the same picture; otherwise
            // the bytes are compared in full.
            bool same = holder && drawn.Holder == holder && !drawn.Lost && drawn.Graphic == source;
            if (!same) {
                SettleDrawnImage(drawn);
                if (drawn.Lost)
                    continue;
                if (!graphicBytes)
                    graphicBytes = std::make_shared<const std::vector<std::uint8_t>>(source->SaveToBytes());
                same = *drawn.Bytes == *graphicBytes;
            }
            if (same)
                return drawn.Index;
        }
        return -1;
    };
    // Remembers the image drawn under `key` from the picture: by the shared copy it is while that
    // holds it, else by its bytes.
    const auto rememberDrawn = [&](AnsiString key, int index) {
        TDrawnImage drawn;
        drawn.Index = index;
        if (!graphicBytes && holder) {
            drawn.Holder = holder;
            drawn.Graphic = source;
        } else {
            if (!graphicBytes)
                graphicBytes = std::make_shared<const std::vector<std::uint8_t>>(source->SaveToBytes());
            drawn.Bytes = graphicBytes;
        }
        FDrawnImages.emplace(std::move(key), std::move(drawn));
    };
    if (pictureView) {
        drawing = StringToCodePage(source->ClassName(), 1252) + "|" + IntToAnsi(pixelWidth) + "x" +
                  IntToAnsi(pixelHeight) + "|" + FloatToFixedAnsi(scale, 9) + "|" +
                  FloatToFixedAnsi(left * scale - Round(left * scale), 6) + "|" +
                  FloatToFixedAnsi(top * scale - Round(top * scale), 6) + "|" + FloatToFixedAnsi(view.Width(), 6) +
                  "x" + FloatToFixedAnsi(view.Height(), 6) + "|" + IntToAnsi(int(grey)) + "|" + IntToAnsi(quality) +
                  "|" + IntToAnsi(int(transparent)) + IntToAnsi(int(alphaMask)) + "|" + IntToAnsi(maskColor) + "|" +
                  IntToAnsi(view.Color()) + "|" + IntToAnsi(int(brush)) + "|" +
                  IntToAnsi(pictureView->TransparentColor()) + "|" + [&] {
                      AnsiString flags;
                      for (int i = 0; i < 8; ++i)
                          flags += pictureView->GetPictureProp(i) ? '1' : '0';
                      return flags;
                  }();
        holder = SharedCopyOf(*pictureView, source);
        if (const int index = drawnBefore(drawing); index >= 0) {
            PlaceImage(index, left - originX, top - originY, width, height);
            finish();
            return index;
        }
    }

    const TfrxGraphicFormatClass jpegFormat = frxGraphicFormatsInstance().FindByName(u"JPG");
    if (!jpegFormat)
        throw EInvalidGraphic(u"No picture format JPG");
    std::unique_ptr<TGraphic> jpeg = jpegFormat->CreateNew(0, 0, grey ? pf8bit : pf24bit, false, quality);
    auto* rows = dynamic_cast<TJPEGImage*>(jpeg.get());
    std::optional<TPictureOnRaster> alone;
    if (rows && pictureView && std::int64_t(pixelWidth) * pixelHeight >= FRowByRowPixels)
        alone = PictureDrawnAlone(*pictureView, *source, pixelWidth, pixelHeight, scale, left, top);
    // A picture made a row at a time gives the same image wherever its samples land the same:
    // views of one picture at other places (whose drawings differ in the fraction of a pixel
    // they start at) take the image made for the first.
    AnsiString samples;
    if (alone) {
        const auto rect = [](const TRect& r) {
            return IntToAnsi(r.Left) + "," + IntToAnsi(r.Top) + "," + IntToAnsi(r.Right) + "," + IntToAnsi(r.Bottom);
        };
        samples = "rows|" + StringToCodePage(source->ClassName(), 1252) + "|" + IntToAnsi(pixelWidth) + "x" +
                  IntToAnsi(pixelHeight) + "|" + IntToAnsi(int(grey)) + "|" + IntToAnsi(quality) + "|" +
                  IntToAnsi(int(transparent)) + IntToAnsi(int(alphaMask)) + "|" + IntToAnsi(maskColor) + "|" +
                  rect(alone->Dest) + "|" + rect(alone->Visible);
        if (const int index = drawnBefore(samples); index >= 0) {
            rememberDrawn(std::move(drawing), index);
            PlaceImage(index, left - originX, top - originY, width, height);
            finish();
            return index;
        }
        alone->Rows = source->DrawnRows();
        if (!alone->Rows)
            alone.reset();
    }
    int maskId = 0;
    if (alone)
        maskId = WritePictureByRows(*alone, source->GetWidth(), *rows, pixelWidth, pixelHeight, transparent, alphaMask,
                                    maskColor);
    else
        maskId = DrawRaster(view, *jpegFormat, jpeg, pixelWidth, pixelHeight, scale, left, top, grey, quality,
                            transparent, alphaMask, vector, maskColor);
    ++FJpegEncodes;
    std::vector<std::uint8_t> copy;
    std::span<const std::uint8_t> bytes;
    if (const auto* jpegImage = dynamic_cast<const TJPEGImage*>(jpeg.get()))
        bytes = jpegImage->Bytes();
    else
        bytes = copy = jpeg->SaveToBytes();
    // An identical JPEG written before is used again. The lookup digests the JPEG only when an
    // image of its length is there; the bitmap gives the image size without decoding the JPEG.
    int index = FPOH->FindXObjectData(bytes);
    if (index < 0)
        index = FPOH->OutXObjectImageData(bytes, pixelWidth, pixelHeight, transparent, maskId);

    if (pictureView) {
        if (alone)
            rememberDrawn(std::move(samples), index);
        rememberDrawn(std::move(drawing), index);
    }
    PlaceImage(index, left - originX, top - originY, width, height);
    finish();
    return index;
}

int TfrxPDFExport::DrawRaster(TfrxView& view, const TfrxCustomGraphicFormat& jpegFormat,
                              std::unique_ptr<TGraphic>& jpeg, int pixelWidth, int pixelHeight, long double scale,
                              long double left, long double top, bool grey, int quality, bool transparent,
                              bool alphaMask, bool vector, TColor maskColor) {
    // Draws the view into a new 32-bit picture filled with `background` first; a picture in its
    // metafile stage gets no fill, so that what the view leaves undrawn stays transparent. An
    // exception while the view draws ends the export: a label must not go out with a blank
    // barcode or picture.
    const auto drawOn = [&](TfrxPicture& target, TColor background) -> const TBitmap& {
        if (!target.InMetafileStage())
            target.FillColor(background, background);
        view.DrawClipped(target.GetCanvas(), scale, scale, -Round(left * scale), -Round(top * scale));
        const auto* drawn = dynamic_cast<const TBitmap*>(&target.Release());
        if (!drawn)
            throw EInvalidGraphic(u"The raster picture of a view is not a bitmap");
        return *drawn;
    };
    // Pixels the view leaves unpainted stay white like the page under them, or become the mask
    // colour. For an alpha mask the picture is drawn over black: the colours then come
    // premultiplied, as the mask's /Matte of black says.
    // A transparent vector picture goes through the metafile stage: its converted picture
    // carries the alpha of what the view drew.
    TfrxPicture picture(pfBMP32, pixelWidth, pixelHeight, transparent, vector, alphaMask);
    const bool staged = picture.InMetafileStage();
    const TBitmap* bitmap = &drawOn(picture, alphaMask ? clBlack : maskColor);

    int maskId = 0;
    if (transparent) {
        RawByteString mask(std::size_t(pixelWidth) * std::size_t(pixelHeight), '\0');
        std::size_t at = 0;
        if (alphaMask && staged) {
            for (int y = 0; y < pixelHeight; ++y) {
                const std::uint8_t* row = bitmap->ScanLine(y);
                for (int x = 0; x < pixelWidth; ++x, row += 4)
                    mask[at++] = char(row[3]);
            }
        } else if (alphaMask) {
            // The canvas has no alpha of its own: the view is drawn once more, over white, and
            // each pixel's coverage is what the white shows through.
            TfrxPicture overWhite(pfBMP32, pixelWidth, pixelHeight, transparent);
            const TBitmap& white = drawOn(overWhite, clWhite);
            for (int y = 0; y < pixelHeight; ++y, at += std::size_t(pixelWidth))
                CoverageRow(bitmap->ScanLine(y), white.ScanLine(y), pixelWidth, &mask[at]);
        } else {
            for (int y = 0; y < pixelHeight; ++y, at += std::size_t(pixelWidth))
                KeyMaskRow(bitmap->ScanLine(y), pixelWidth, maskColor, &mask[at]);
        }
        maskId = WriteSoftMask(mask, pixelWidth, pixelHeight);
    }
    jpeg = jpegFormat.ConvertFrom(*bitmap, grey ? pf8bit : pf24bit, quality);
    return maskId;
}

int TfrxPDFExport::WritePictureByRows(const TPictureOnRaster& place, int sourceWidth, TJPEGImage& jpeg, int width,
                                      int height, bool transparent, bool alphaMask, TColor maskColor) {
    // The rows the drawing would give: the picture over the raster's fill (none, that is black,
    // under an alpha mask), and over white for the mask's coverage.
    const std::uint32_t under = OpaqueWord(alphaMask ? clBlack : maskColor), white = OpaqueWord(clWhite);
    const TRect& v = place.Visible;
    RawByteString mask(transparent ? std::size_t(width) * std::size_t(height) : 0, '\0');
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    std::vector<std::uint32_t> overWhite(alphaMask ? row.size() : 0);
    std::vector<std::uint32_t> source(static_cast<std::size_t>(sourceWidth));
    int sourceRow = -1; // the row `source` holds
    jpeg.AssignBgrxRows(width, height, [&](int y) -> const std::uint8_t* {
        std::fill(row.begin(), row.end(), under);
        if (alphaMask)
            std::fill(overWhite.begin(), overWhite.end(), white);
        if (y >= v.Top && y < v.Bottom) {
            const int from = place.RowsFrom[std::size_t(y - v.Top)];
            if (from != sourceRow) {
                place.Rows->Row(from, source.data());
                sourceRow = from;
            }
            for (int x = v.Left; x < v.Right; ++x) {
                const std::uint32_t word = source[std::size_t(place.Columns[std::size_t(x - v.Left)])];
                row[std::size_t(x)] = Over(word, under);
                if (alphaMask)
                    overWhite[std::size_t(x)] = Over(word, white);
            }
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.data());
        char* maskRow = transparent ? &mask[std::size_t(y) * std::size_t(width)] : nullptr;
        if (transparent && alphaMask)
            CoverageRow(bytes, reinterpret_cast<const std::uint8_t*>(overWhite.data()), width, maskRow);
        else if (transparent)
            KeyMaskRow(bytes, width, maskColor, maskRow);
        return bytes;
    });
    ++FRowByRowImages;
    return transparent ? WriteSoftMask(mask, width, height) : 0;
}

void TfrxPDFExport::SettleDrawnImage(TDrawnImage& drawn) {
    if (!drawn.Holder)
        return;
    const TGraphic* held = drawn.Holder->GetGraphic(drawn.Holder->GetCacheType());
    if (held && held == drawn.Graphic)
        drawn.Bytes = std::make_shared<const std::vector<std::uint8_t>>(held->SaveToBytes());
    else
        drawn.Lost = true;
    drawn.Holder.reset();
    drawn.Graphic = nullptr;
}

void TfrxPDFExport::SettleDrawnImages() {
    for (auto& [drawing, drawn] : FDrawnImages)
        SettleDrawnImage(drawn);
}

void TfrxPDFExport::PlaceImage(int index, long double left, long double top, long double width, long double height) {
    // An appearance stream lists its image in its own resources.
    if (!FPOH->IsBBoxReleative())
        FPOH->FPageXObjects->Add(index);
    const long double x = left * kPoints + FMarginLeft;
    const long double y = FHeight - FMarginTop - (top + height) * kPoints;
    TStream& out = *OutStream;
    PutRawLine(out, "q");
    PutRawLine(out, FloatToFixedAnsi(width * kPoints, 2) + " 0 0 " + FloatToFixedAnsi(height * kPoints, 2) + " " +
                        FloatToFixedAnsi(x, 2) + " " + FloatToFixedAnsi(y, 2) + " cm");
    PutRawLine(out, "/Im" + IntToAnsi(index) + " Do");
    PutRawLine(out, "Q");
}

int TfrxPDFExport::WriteSoftMask(const RawByteString& mask, int width, int height) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size());
    const int found = FXObjects.FindData(bytes);
    if (found >= 0)
        return FXObjects.GetId(found);
    const int id = FPOH->UpdateXRef();
    FXObjects.AddData(id, bytes);
    PutSoftMaskObject(*pdf, id, width, height, FProtection ? FPOH->FStreamEncryption(mask, id) : mask);
    return id;
}

} // namespace vgl
