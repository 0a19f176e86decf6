/*
 * Adds PNG and JPEG to the picture-format registry and converts between their pixel layouts. PNG
 * pixels of any colour type are first expanded by PngToRGBA into 8-bit colour plus alpha; from
 * there PngToPremultipliedBitmap makes 32-bit premultiplied bitmaps for drawing and blending, and
 * WriteBitmapToPng turns such bitmaps back into straight-alpha PNGs. The format singletons pick
 * between these routines and the base class by transparency mode, quality and canvas kind, and
 * hand any graphic that is not a PNG to the base class. The canvas helpers build a working bitmap
 * when the canvas or its graphic is first asked for, and write it into the graphic on
 * ReleaseCanvas or in their destructors.
 */
#include "report/foundation/png_jpeg_formats.h"

#include <algorithm>

#include "platform/graphics/metafile.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "report/foundation/metafile_formats.h"
#include "report/foundation/raster_drawing.h"

namespace vgl {

VGL_DEFINE_CLASS(TPNGObject) {}

// The copy is made as a TPNGObject and filled through Assign, so a clone keeps the engine's class
// rather than a plain TPngImage.
std::unique_ptr<TGraphic> TPNGObject::Clone() const {
    auto copy = std::make_unique<TPNGObject>();
    copy->Assign(*this);
    return copy;
}

namespace {

// Null for any other graphic; the PNG methods below use this to fall back to the base class or to
// answer clNone or false.
const TPngImage* AsPng(const TGraphic& g) {
    return dynamic_cast<const TPngImage*>(&g);
}

bool IsMetafileCanvas(const TCanvas& c) {
    return IsMetafileCanvasClass(c);
}

// Indices are packed most significant bits first: at depth 2, x = 5 reads row[1] shifted right by
// 6 − 2 = 4 and masked with 3; at depth 4, an odd x such as 3 takes the low nibble of row[1].
int PaletteIndex(const std::uint8_t* row, int x, int depth) {
    switch (depth) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
        return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    case 4:
        return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    case 8:
        return row[x];
    default:
        throw EInvalidGraphic(u"Unknown PNG BitDepth");
    }
}

// Rounds c × a / 255 to nearest by adding 127 before integer division: c = 200, a = 128 gives
// (25600 + 127) / 255 = 100. For inputs in 0..255 the result stays in 0..255.
std::uint8_t MulDiv255(int c, int a) {
    return std::uint8_t((c * a + 127) / 255);
}

// One instantiation per helper type; its address is what the format returns as its canvas-helper
// class.
template <class Helper>
std::unique_ptr<TfrxGraphicCanvasHelper> NewHelper(TGraphic& graphic, TfrxGraphicFormatClass format) {
    return std::make_unique<Helper>(graphic, format);
}

} // namespace

// The result is always COLOR_RGBALPHA at 8 bits of the source's size. A palette index past the
// palette gives black, and one past the palette's alpha table stays at the default alpha of 255.
std::unique_ptr<TPNGObject> PngToRGBA(const TPngImage& png) {
    const int w = png.GetWidth(), h = png.GetHeight();
    auto result = std::make_unique<TPNGObject>();
    result->CreateBlank(COLOR_RGBALPHA, 8, w, h);
    const std::vector<TColor>& palette = png.GetPalette();
    const std::vector<std::uint8_t>& paletteAlpha = png.GetPaletteAlpha();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* rgb = result->Scanline(y);
        std::uint8_t* alpha = result->AlphaScanline(y);
        const std::uint8_t* src = png.Scanline(y);
        for (int x = 0; x < w; ++x) {
            TColor c;
            int a = 255;
            switch (png.ColorType()) {
            case COLOR_PALETTE: {
                const int index = PaletteIndex(src, x, png.BitDepth());
                c = size_t(index) < palette.size() ? palette[size_t(index)] : clBlack;
                if (size_t(index) < paletteAlpha.size())
                    a = paletteAlpha[size_t(index)];
                break;
            }
            case COLOR_GRAYSCALE:
            case COLOR_RGB:
                c = png.GetPixelColor(x, y);
                break;
            // Any other colour type is read with its per-pixel alpha.
            default: // grey or colour with alpha
                c = png.GetPixelColor(x, y);
                a = png.GetPixelAlpha(x, y);
            }
            // Channels are stored blue, green, red, and the later routines copy them by position,
            // so 32-bit bitmaps made from this buffer hold B, G, R, A per pixel.
            rgb[x * 3] = std::uint8_t(GetBValue(c));
            rgb[x * 3 + 1] = std::uint8_t(GetGValue(c));
            rgb[x * 3 + 2] = std::uint8_t(GetRValue(c));
            alpha[x] = std::uint8_t(a);
        }
    }
    return result;
}

// A PNG that is already COLOR_RGBALPHA is read directly; otherwise rgbaHolder keeps the converted
// copy alive for the whole loop. A missing alpha row counts as opaque. Example: channel 200 with
// alpha 128 is stored as 100, alpha byte 128.
std::unique_ptr<TBitmap> PngToPremultipliedBitmap(const TPngImage& png) {
    std::unique_ptr<TPNGObject> rgbaHolder;
    const TPngImage* rgba = &png;
    if (png.ColorType() != COLOR_RGBALPHA) {
        rgbaHolder = PngToRGBA(png);
        rgba = rgbaHolder.get();
    }
    const int w = png.GetWidth(), h = png.GetHeight();
    auto result = std::make_unique<TBitmap>(w, h, pf32bit);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* rgb = rgba->Scanline(y);
        const std::uint8_t* alpha = rgba->AlphaScanline(y);
        std::uint8_t* d = result->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int a = alpha ? alpha[x] : 255;
            for (int k = 0; k < 3; ++k)
                d[x * 4 + k] = MulDiv255(rgb[x * 3 + k], a);
            d[x * 4 + 3] = std::uint8_t(a);
        }
    }
    // Marks the pixels as premultiplied, so WriteBitmapToPng divides by alpha when this bitmap
    // comes back.
    result->SetAlphaFormat(afPremultiplied);
    return result;
}

// The PNG is recreated only when its type or size differs; otherwise its rows are overwritten in
// place.
void WriteBitmapToPng(const TBitmap& bitmap, TPngImage& png) {
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (png.ColorType() != COLOR_RGBALPHA || png.GetWidth() != w || png.GetHeight() != h)
        png.CreateBlank(COLOR_RGBALPHA, 8, w, h);
    const bool straight = bitmap.GetAlphaFormat() == afDefined;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = bitmap.ScanLine(y);
        std::uint8_t* rgb = png.Scanline(y);
        std::uint8_t* alpha = png.AlphaScanline(y);
        for (int x = 0; x < w; ++x) {
            const int a = s[x * 4 + 3];
            // With premultiplied input, alpha 0 zeroes the colour and any other alpha scales by
            // 255 / a: stored 100 at alpha 128 becomes 100 × 255 / 128 ≈ 199.2, rounded to 199.
            const long double factor = straight ? 1 : a == 0 ? 0 : 255.0L / a;
            for (int k = 0; k < 3; ++k)
                rgb[x * 3 + k] = std::uint8_t(std::min<std::int64_t>(255, Round(s[x * 4 + k] * factor)));
            if (alpha)
                alpha[x] = std::uint8_t(a);
        }
    }
}

// ---- TfrxPNGGraphicFormat ----

const TfrxPNGGraphicFormat& TfrxPNGGraphicFormat::Instance() {
    // A function-local static, built once on first use; C++ makes that first construction
    // thread-safe.
    static const TfrxPNGGraphicFormat instance;
    return instance;
}

TfrxGraphicCanvasHelperClass TfrxPNGGraphicFormat::GetCanvasHelperClass() const {
    return &NewHelper<TfrxPNGCanvasHelper>;
}

TClass TfrxPNGGraphicFormat::GetGraphicClass() const {
    return &TPngImage::StaticClassInfo();
}

bool TfrxPNGGraphicFormat::IsSupportedFormat(TStream& stream) const {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t b[8];
    // The next eight bytes, obtained through PeekBytes, must match the fixed PNG signature; a
    // false from PeekBytes rejects the stream.
    return PeekBytes(stream, b, 8) && std::equal(b, b + 8, signature);
}

// Every new PNG has 8 bits per sample, so pf1bit and pf4bit map to 8-bit grey; the alpha channel
// is created only for pf32bit with transparent set.
std::unique_ptr<TGraphic> TfrxPNGGraphicFormat::CreateNew(int width, int height, TPixelFormat pixelFormat,
                                                          bool transparent, int) const {
    int colorType;
    switch (pixelFormat) {
    case pf1bit:
    case pf4bit:
        colorType = COLOR_GRAYSCALE;
        break;
    case pf8bit:
        colorType = COLOR_PALETTE;
        break;
    case pf32bit:
        colorType = COLOR_RGBALPHA;
        break;
    default:
        colorType = COLOR_RGB;
    }
    auto result = std::make_unique<TPNGObject>();
    result->CreateBlank(colorType, 8, width, height);
    if (pixelFormat == pf32bit && transparent)
        result->CreateAlpha();
    return result;
}

// The reverse of CreateNew's mapping: grey reports pf4bit, palette pf8bit, colour with alpha
// pf32bit, and anything else, grey with alpha included, or a graphic that is not a PNG, pf24bit.
TfrxGraphicProps TfrxPNGGraphicFormat::GetGraphicProps(const TGraphic& graphic) const {
    TfrxGraphicProps p;
    p.HasAlpha = HasAlphaChanel(graphic);
    p.Transparent = graphic.GetTransparent();
    p.TransparentColor = GetTransparentColor(graphic);
    if (const TPngImage* png = AsPng(graphic))
        switch (png->ColorType()) {
        case COLOR_GRAYSCALE:
            p.PixelFormat = pf4bit;
            break;
        case COLOR_PALETTE:
            p.PixelFormat = pf8bit;
            break;
        case COLOR_RGBALPHA:
            p.PixelFormat = pf32bit;
            break;
        default:
            p.PixelFormat = pf24bit;
        }
    else
        p.PixelFormat = pf24bit;
    return p;
}

// Partial transparency means per-pixel alpha; bit transparency (HasMaskColor) means a single key
// colour.
bool TfrxPNGGraphicFormat::HasAlphaChanel(const TGraphic& graphic) const {
    const TPngImage* png = AsPng(graphic);
    return png && png->TransparencyMode() == ptmPartial;
}

bool TfrxPNGGraphicFormat::HasMaskColor(const TGraphic& graphic) const {
    const TPngImage* png = AsPng(graphic);
    return png && png->TransparencyMode() == ptmBit;
}

TColor TfrxPNGGraphicFormat::GetTransparentColor(const TGraphic& graphic) const {
    const TPngImage* png = AsPng(graphic);
    // The empty check comes first, so row 0 is only asked of a non-empty image; a PNG with an
    // alpha row has no key colour to report.
    if (!png || png->GetEmpty() || png->AlphaScanline(0) || png->TransparencyMode() != ptmBit)
        return clNone;
    return png->GetTransparentColor();
}

void TfrxPNGGraphicFormat::SetTransparentColor(TGraphic& graphic, TColor color) const {
    auto* png = dynamic_cast<TPngImage*>(&graphic);
    if (!png)
        return;
    // Partial alpha is removed first so the key colour becomes the only transparency.
    if (png->TransparencyMode() == ptmPartial)
        png->RemoveTransparency();
    png->SetTransparentColor(color);
}

std::unique_ptr<TBitmap> TfrxPNGGraphicFormat::GetAlphaBitmap(const TGraphic& graphic) const {
    const TPngImage* png = AsPng(graphic);
    if (!png)
        return nullptr;
    // Going through PngToRGBA resolves palette transparency and gives 255 where the file has no
    // alpha, so every PNG yields a full greyscale mask.
    std::unique_ptr<TPNGObject> rgba = PngToRGBA(*png);
    auto result = std::make_unique<TBitmap>(png->GetWidth(), png->GetHeight(), pf8bit);
    result->SetPalette(frxGreyPalette());
    for (int y = 0; y < png->GetHeight(); ++y)
        std::copy_n(rgba->AlphaScanline(y), png->GetWidth(), result->ScanLine(y));
    return result;
}

std::unique_ptr<TBitmap> TfrxPNGGraphicFormat::ConvertToBitmap(const TGraphic& graphic,
                                                               TPixelFormat destPixelFormat) const {
    const TPngImage* png = AsPng(graphic);
    if (!png)
        return TfrxFullAbilitiesGraphicFormat::ConvertToBitmap(graphic, destPixelFormat);
    const TPngTransparencyMode mode = png->TransparencyMode();
    // Example: channel 200 at alpha 128 gives 100 + 255 − 128 = 227.
    if (mode == ptmPartial && destPixelFormat != pf32bit) {
        // Partly transparent pixels are composited over white (c × a / 255 + 255 − a): fully
        // transparent ones become white, opaque ones keep their colour, soft edges blend.
        std::unique_ptr<TPNGObject> rgba = PngToRGBA(*png);
        const int w = png->GetWidth(), h = png->GetHeight();
        auto result = std::make_unique<TBitmap>(w, h, pf24bit);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* rgb = rgba->Scanline(y);
            const std::uint8_t* alpha = rgba->AlphaScanline(y);
            std::uint8_t* d = result->ScanLine(y);
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    d[x * 3 + k] = std::uint8_t(MulDiv255(rgb[x * 3 + k], alpha[x]) + 255 - alpha[x]);
        }
        // pfDevice and pfCustom keep the pf24bit result.
        if (destPixelFormat != pfDevice && destPixelFormat != pfCustom)
            result->SetPixelFormat(destPixelFormat);
        return result;
    }
    // Reached with a 32-bit destination or bit transparency; colour-with-alpha PNGs then keep
    // their alpha as a premultiplied bitmap, and all others go to the base class.
    if ((mode == ptmBit || mode == ptmPartial) && png->ColorType() == COLOR_RGBALPHA)
        return PngToPremultipliedBitmap(*png);
    return TfrxFullAbilitiesGraphicFormat::ConvertToBitmap(graphic, destPixelFormat);
}

// Non-bitmap sources go through the registry's ConvertToBitmap, and nullptr is returned when that
// fails. Alpha is kept only when both the destination and the bitmap are 32-bit; WriteBitmapToPng
// then undoes the premultiplication. The static_cast holds because CreateNew always returns a
// TPNGObject.
std::unique_ptr<TGraphic> TfrxPNGGraphicFormat::ConvertFrom(const TGraphic& graphic, TPixelFormat destPixelFormat,
                                                            int destQuality) const {
    if (const TPngImage* png = AsPng(graphic)) {
        std::unique_ptr<TGraphic> result =
            CreateNew(png->GetWidth(), png->GetHeight(), destPixelFormat, destPixelFormat == pf32bit, destQuality);
        result->Assign(*png);
        return result;
    }
    std::unique_ptr<TBitmap> converted;
    const TBitmap* bmp = dynamic_cast<const TBitmap*>(&graphic);
    if (!bmp) {
        converted = frxGraphicFormatsInstance().ConvertToBitmap(graphic, destPixelFormat);
        if (!converted)
            return nullptr;
        bmp = converted.get();
    }
    const bool withAlpha = destPixelFormat == pf32bit && bmp->GetPixelFormat() == pf32bit;
    std::unique_ptr<TGraphic> result =
        CreateNew(bmp->GetWidth(), bmp->GetHeight(), destPixelFormat, withAlpha, destQuality);
    if (withAlpha)
        WriteBitmapToPng(*bmp, static_cast<TPngImage&>(*result));
    else
        result->Assign(*bmp);
    return result;
}

// High or print quality with a key colour draws through the base's masked path; default or fast
// quality on a non-metafile canvas, or an opaque PNG, draws plainly; everything else alpha-blends
// through this class's DrawTransparent with clNone.
void TfrxPNGGraphicFormat::Draw(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                                TfrxGraphicQuality quality) const {
    const TPngImage* png = AsPng(graphic);
    const TPngTransparencyMode mode = png ? png->TransparencyMode() : ptmNone;
    if ((quality == gqHiQuality || quality == gqPrint) && mode == ptmBit)
        TfrxFullAbilitiesGraphicFormat::DrawTransparent(canvas, graphic, area, png->GetTransparentColor(), quality);
    else if (((quality == gqDefault || quality == gqFast) && !IsMetafileCanvas(canvas)) || mode == ptmNone)
        TfrxFullAbilitiesGraphicFormat::Draw(canvas, graphic, area, quality);
    else
        DrawTransparent(canvas, graphic, area, clNone, quality);
}

void TfrxPNGGraphicFormat::DrawTransparent(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                                           TColor maskColor, TfrxGraphicQuality quality) const {
    const TPngImage* png = AsPng(graphic);
    // Fast quality on a non-metafile canvas goes back to Draw, which for gqFast there takes its
    // plain branch, so the two methods do not call each other in a loop.
    if (quality == gqFast && !IsMetafileCanvas(canvas) && maskColor == clNone) {
        Draw(canvas, graphic, area, quality);
        return;
    }
    // Any transparent PNG without an explicit mask colour is alpha-blended from its premultiplied
    // bitmap.
    if (maskColor == clNone && png && png->TransparencyMode() != ptmNone) {
        std::unique_ptr<TBitmap> premultiplied = PngToPremultipliedBitmap(*png);
        AlphaBlendBitmap(canvas, area, *premultiplied);
        return;
    }
    TfrxFullAbilitiesGraphicFormat::DrawTransparent(canvas, graphic, area, maskColor, quality);
}

std::unique_ptr<TGraphic> TfrxPNGGraphicFormat::ScaleGraphicToNew(const TGraphic& graphic, int newWidth,
                                                                  int newHeight) const {
    const TPngImage* png = AsPng(graphic);
    if (!png || !HasAlphaChanel(graphic) || png->GetEmpty())
        return TfrxFullAbilitiesGraphicFormat::ScaleGraphicToNew(graphic, newWidth, newHeight);
    std::unique_ptr<TPNGObject> rgba = PngToRGBA(*png);
    auto result = std::make_unique<TPNGObject>();
    result->CreateBlank(COLOR_RGBALPHA, 8, newWidth, newHeight);
    result->SetTransparent(graphic.GetTransparent());
    const int w = png->GetWidth(), h = png->GetHeight();
    for (int y = 0; y < newHeight; ++y) {
        // Nearest-pixel sampling with a 64-bit product to avoid overflow; for w = 10 and newWidth
        // = 4, x = 0..3 reads source columns 0, 2, 5 and 7.
        const int sy = int(std::int64_t(y) * h / newHeight);
        const std::uint8_t* rgb = rgba->Scanline(sy);
        const std::uint8_t* alpha = rgba->AlphaScanline(sy);
        std::uint8_t* dRgb = result->Scanline(y);
        std::uint8_t* dAlpha = result->AlphaScanline(y);
        for (int x = 0; x < newWidth; ++x) {
            const int sx = int(std::int64_t(x) * w / newWidth);
            std::copy_n(rgb + sx * 3, 3, dRgb + x * 3);
            dAlpha[x] = alpha[sx];
        }
    }
    return result;
}

void TfrxPNGGraphicFormat::DrawByProps(const TfrxDrawGraphicExt& props, TCanvas& canvas, const TRect& area,
                                       const TGraphic& graphic) const {
    // High quality without the transparent or default-mask flags draws plainly; other flag sets go
    // to the base's DrawByProps.
    if (props.DrawProps.Contains(fgdHiQuality) && !props.DrawProps.Contains(fgdTransparent) &&
        !props.DrawProps.Contains(fgdDefaultMaskColor))
        TfrxFullAbilitiesGraphicFormat::Draw(canvas, graphic, area, props.Quality);
    else
        TfrxFullAbilitiesGraphicFormat::DrawByProps(props, canvas, area, graphic);
}

// ---- TfrxPNGCanvasHelper ----

TCanvas& TfrxWorkingBitmapCanvasHelper::GetCanvas() {
    // Called for its side effect: it makes the working bitmap on first use.
    GetCanvasGraphic();
    return FBitmap->Canvas();
}

TGraphic* TfrxWorkingBitmapCanvasHelper::GetCanvasGraphic() {
    if (!FBitmap)
        FBitmap = MakeBitmap();
    return FBitmap.get();
}

void TfrxWorkingBitmapCanvasHelper::ReleaseCanvas() {
    if (!FBitmap)
        return;
    // The bitmap is moved out before WriteBack, so even if WriteBack throws, a later release (such
    // as the destructor's) finds nothing to do, and the next GetCanvas builds a fresh bitmap from
    // the graphic.
    std::unique_ptr<TBitmap> bitmap = std::move(FBitmap);
    WriteBack(*bitmap);
}

void TfrxWorkingBitmapCanvasHelper::ReleaseQuietly() noexcept {
    try {
        // The catch keeps an exception from leaving this noexcept function, which would end the
        // program.
        ReleaseCanvas();
    } catch (...) {
        // A destructor cannot report it; callers that care release first.
    }
}

// Partial alpha yields a 32-bit premultiplied bitmap, which WriteBack recognises by its pixel
// format. Any other PNG becomes 24-bit with transparency off, so drawing on it is not masked.
std::unique_ptr<TBitmap> TfrxPNGCanvasHelper::MakeBitmap() {
    auto& png = static_cast<TPngImage&>(*FGraphic);
    if (png.TransparencyMode() == ptmPartial)
        return PngToPremultipliedBitmap(png);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(png); // the pixels as they are, a key colour included
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetTransparent(false);
    return bitmap;
}

void TfrxPNGCanvasHelper::WriteBack(TBitmap& bitmap) {
    auto& png = static_cast<TPngImage&>(*FGraphic);
    if (bitmap.GetPixelFormat() == pf32bit) {
        WriteBitmapToPng(bitmap, png);
    } else {
        // The key colour is read before Assign replaces the PNG's contents, and is set again
        // afterwards.
        const TColor key = png.TransparencyMode() == ptmBit ? png.GetTransparentColor() : clNone;
        png.Assign(bitmap);
        if (key != clNone)
            png.SetTransparentColor(key);
    }
}

// ---- TfrxJPEGPictureFormat ----

const TfrxJPEGPictureFormat& TfrxJPEGPictureFormat::Instance() {
    static const TfrxJPEGPictureFormat instance;
    return instance;
}

TfrxGraphicCanvasHelperClass TfrxJPEGPictureFormat::GetCanvasHelperClass() const {
    return &NewHelper<TfrxJPEGCanvasHelper>;
}

TClass TfrxJPEGPictureFormat::GetGraphicClass() const {
    return &TJPEGImage::StaticClassInfo();
}

bool TfrxJPEGPictureFormat::IsSupportedFormat(TStream& stream) const {
    std::uint8_t b[2];
    // A JPEG starts with the bytes FF D8.
    return PeekBytes(stream, b, 2) && b[0] == 0xFF && b[1] == 0xD8;
}

// Depths of 8 bits or fewer become jf8Bit. A blank 24-bit image is assigned only when both sizes
// are non-zero, so CreateNew(0, 0, …) gives an empty JPEG for ConvertFrom to fill.
std::unique_ptr<TGraphic> TfrxJPEGPictureFormat::CreateNew(int width, int height, TPixelFormat pixelFormat, bool,
                                                           int quality) const {
    auto result = std::make_unique<TJPEGImage>();
    result->SetPixelFormat(pixelFormat == pf1bit || pixelFormat == pf4bit || pixelFormat == pf8bit ? jf8Bit : jf24Bit);
    result->SetCompressionQuality(quality);
    if (width != 0 && height != 0) {
        TBitmap empty(width, height, pf24bit);
        result->Assign(empty);
    }
    return result;
}

std::unique_ptr<TGraphic> TfrxJPEGPictureFormat::ConvertFrom(const TGraphic& graphic, TPixelFormat destPixelFormat,
                                                             int destQuality) const {
    std::unique_ptr<TGraphic> result = CreateNew(0, 0, destPixelFormat, false, destQuality);
    try {
        // A direct Assign is tried first; on EConvertError the source goes through the registry's
        // bitmap conversion, with pf32bit asked as pf24bit, and the original error is raised again
        // when that gives no bitmap.
        result->Assign(graphic);
    } catch (const EConvertError&) {
        std::unique_ptr<TBitmap> bmp = frxGraphicFormatsInstance().ConvertToBitmap(
            graphic, destPixelFormat == pf32bit ? pf24bit : destPixelFormat);
        if (!bmp)
            throw;
        result->Assign(*bmp);
    }
    return result;
}

TfrxGraphicProps TfrxJPEGPictureFormat::GetGraphicProps(const TGraphic& graphic) const {
    TfrxGraphicProps p;
    p.Transparent = graphic.GetTransparent();
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic)) {
        // Quality and PixelFormat are set only for a JPEG source; other graphics leave their
        // defaults.
        p.Quality = jpeg->GetCompressionQuality();
        p.PixelFormat = jpeg->GetPixelFormat() == jf8Bit ? pf8bit : pf24bit;
    }
    return p;
}

// ---- TfrxJPEGCanvasHelper ----

std::unique_ptr<TBitmap> TfrxJPEGCanvasHelper::MakeBitmap() {
    // The bitmap takes the JPEG's size and depth; an empty JPEG leaves it blank instead of being
    // assigned.
    auto& jpeg = static_cast<TJPEGImage&>(*FGraphic);
    auto bitmap = std::make_unique<TBitmap>(jpeg.GetWidth(), jpeg.GetHeight(),
                                            jpeg.GetPixelFormat() == jf8Bit ? pf8bit : pf24bit);
    if (!jpeg.GetEmpty())
        bitmap->Assign(jpeg);
    return bitmap;
}

void TfrxJPEGCanvasHelper::WriteBack(TBitmap& bitmap) {
    // The whole working bitmap replaces the JPEG's image through Assign.
    static_cast<TJPEGImage&>(*FGraphic).Assign(bitmap);
}

} // namespace vgl
