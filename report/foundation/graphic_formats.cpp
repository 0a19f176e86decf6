/*
 * Lets each picture class plug its drawing, conversion, scaling and transparency rules into one
 * registry. TfrxCustomGraphicFormat holds the default behaviour, and its abstract members throw
 * until a subclass overrides them. The bitmap format adds alpha blending and colour keys, and the
 * vector format builds coverage masks by drawing twice. Drawing runs DrawExt → DrawRect →
 * DrawByProps → Draw or DrawTransparent → StretchDraw or DrawGraphicHQ. The registry is a lazily
 * built global list searched in registration order with capability filters, and it deletes itself
 * once its last format is unregistered.
 */
#include "report/foundation/graphic_formats.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/metafile.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/raster_drawing.h"

namespace vgl {

// ---- canvas helpers ----

TCanvas& TfrxGraphicCanvasHelper::GetCanvas() {
    // The base helper always throws; helpers for a concrete graphic type supply the canvas.
    throw EAbstractGraphicFormatException(u"Method GetCanvas in %s", {ClassName()});
}

TCanvas& TfrxBitmapCanvasHelper::GetCanvas() {
    // The cast is unchecked here because NewBitmapCanvasHelper refuses any graphic that is not a
    // TBitmap before it builds this helper.
    return static_cast<TBitmap&>(*FGraphic).Canvas();
}

namespace {

// This is the factory TfrxBitmapGraphicFormat hands out. It raises EInvalidGraphicOperation for
// non-bitmaps so that GetCanvas's static_cast only ever sees a TBitmap.
std::unique_ptr<TfrxGraphicCanvasHelper> NewBitmapCanvasHelper(TGraphic& graphic, TfrxGraphicFormatClass format) {
    if (!dynamic_cast<TBitmap*>(&graphic))
        throw EInvalidGraphicOperation(u"A bitmap canvas helper needs a bitmap, not a " + graphic.ClassName());
    return std::make_unique<TfrxBitmapCanvasHelper>(graphic, format);
}

// Default and fast quality draw through the canvas's own StretchDraw; every other quality goes
// through DrawGraphicHQ.
bool IsScreenQuality(TfrxGraphicQuality q) {
    return q == gqDefault || q == gqFast;
}

} // namespace

// Entry i is RGB(i, i, i), so a byte in an 8-bit mask or alpha bitmap shows as its own grey level.
std::vector<TColor> frxGreyPalette() {
    std::vector<TColor> p(256);
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = RGB(i, i, i);
    return p;
}

// ---- TfrxCustomGraphicFormat ----

void TfrxCustomGraphicFormat::Abstract(const char16_t* method) const {
    // Every abstract stub ends here, so calling an unimplemented member raises
    // EAbstractGraphicFormatException naming both the member and the format class.
    throw EAbstractGraphicFormatException(u"Method %s in %s", {String(method), ClassName()});
}

// Format detection must not consume input, so the position is restored after reading. When fewer
// than count bytes remain it returns false without reading; with 10 bytes left and count 16 the
// answer is false.
bool TfrxCustomGraphicFormat::PeekBytes(TStream& stream, std::uint8_t* buffer, int count) {
    const std::int64_t start = stream.GetPosition();
    if (stream.GetSize() - start < count)
        return false;
    std::int64_t got = stream.Read(buffer, count);
    stream.SetPosition(start);
    return got == count;
}

// Creates an instance of the format's graphic class through its class info. An abstract class or a
// class that is not a TGraphic raises EInvalidGraphicOperation.
std::unique_ptr<TGraphic> TfrxCustomGraphicFormat::NewGraphic() const {
    TClass cls = GetGraphicClass();
    if (!cls->CanCreate())
        throw EInvalidGraphicOperation(u"Cannot create a graphic of the abstract class %s", {cls->Name()});
    std::unique_ptr<TObject> object = cls->Create();
    auto* graphic = dynamic_cast<TGraphic*>(object.get());
    if (!graphic)
        throw EInvalidGraphicOperation(u"%s is not a graphic class", {cls->Name()});
    // Ownership moves only after the cast has succeeded; on any throw above, the unique_ptr still
    // frees the object.
    object.release();
    return std::unique_ptr<TGraphic>(graphic);
}

TfrxGraphicCanvasHelperClass TfrxCustomGraphicFormat::GetCanvasHelperClass() const {
    // Abstract always throws, so these stubs never reach their end and return nothing.
    Abstract(u"GetCanvasHelperClass");
}
std::unique_ptr<TGraphic> TfrxCustomGraphicFormat::ConvertFrom(const TGraphic&, TPixelFormat, int) const {
    Abstract(u"ConvertFrom");
}
std::unique_ptr<TGraphic> TfrxCustomGraphicFormat::CreateNew(int, int, TPixelFormat, bool, int) const {
    Abstract(u"CreateNew");
}
TClass TfrxCustomGraphicFormat::GetGraphicClass() const {
    Abstract(u"GetGraphicClass");
}
String TfrxCustomGraphicFormat::GetGraphicMime() const {
    Abstract(u"GetGraphicMime");
}
String TfrxCustomGraphicFormat::GetGraphicName() const {
    Abstract(u"GetGraphicName");
}
String TfrxCustomGraphicFormat::GetGraphicExt() const {
    Abstract(u"GetGraphicExt");
}
std::int32_t TfrxCustomGraphicFormat::GetGraphicConst() const {
    Abstract(u"GetGraphicConst");
}
bool TfrxCustomGraphicFormat::IsSupportedFormat(TStream&) const {
    Abstract(u"IsSupportedFormat");
}

void TfrxCustomGraphicFormat::DrawByProps(const TfrxDrawGraphicExt& props, TCanvas& canvas, const TRect& area,
                                          const TGraphic& graphic) const {
    // fgdDefaultMaskColor wins over fgdTransparent. In the base class GetTransparentColor gives
    // clNone, and at screen quality that falls through to a plain Draw.
    if (props.DrawProps.Contains(fgdDefaultMaskColor))
        DrawTransparent(canvas, graphic, area, GetTransparentColor(graphic), props.Quality);
    else if (props.DrawProps.Contains(fgdTransparent))
        DrawTransparent(canvas, graphic, area, props.TransparentColor, props.Quality);
    else
        Draw(canvas, graphic, area, props.Quality);
}

std::unique_ptr<TBitmap> TfrxCustomGraphicFormat::ConvertToBitmap(const TGraphic& graphic,
                                                                  TPixelFormat destPixelFormat) const {
    // pfDevice is built as pf24bit. The later SetPixelFormat skips pfDevice and pfCustom, so those
    // keep whatever the copy or drawing produced.
    auto result = std::make_unique<TBitmap>(0, 0, destPixelFormat == pfDevice ? pf24bit : destPixelFormat);
    // A bitmap is copied directly; because of the short-circuit its AssignTo is never called. Any
    // other graphic first tries its own AssignTo, and only when that returns false is it painted
    // onto white.
    if (auto* bmp = dynamic_cast<const TBitmap*>(&graphic); bmp || graphic.AssignTo(*result)) {
        if (bmp)
            result->Assign(*bmp);
    } else {
        // A class without a bitmap conversion of its own is drawn onto a white bitmap.
        result->SetSize(graphic.GetWidth(), graphic.GetHeight());
        result->Canvas().Brush().SetColor(clWhite);
        result->Canvas().FillRect(Rect(0, 0, graphic.GetWidth(), graphic.GetHeight()));
        graphic.Draw(result->Canvas(), Rect(0, 0, graphic.GetWidth(), graphic.GetHeight()));
    }
    if (destPixelFormat != pfDevice && destPixelFormat != pfCustom)
        result->SetPixelFormat(destPixelFormat);
    return result;
}

// The base format offers no masked conversion and returns none.
std::unique_ptr<TBitmap> TfrxCustomGraphicFormat::ConvertToMaskedBitmap(const TGraphic&, TPixelFormat, TColor) const {
    return nullptr;
}

// Load errors propagate, and the unique_ptr frees the half-loaded graphic.
std::unique_ptr<TGraphic> TfrxCustomGraphicFormat::CreateFromStream(TStream& stream) const {
    std::unique_ptr<TGraphic> graphic = NewGraphic();
    graphic->LoadFromStream(stream);
    return graphic;
}

std::unique_ptr<TfrxGraphicCanvasHelper> TfrxCustomGraphicFormat::CreateCanvasHelper(TGraphic& graphic) const {
    // The base GetCanvasHelperClass throws, so a format without a helper fails here rather than
    // later.
    return GetCanvasHelperClass()(graphic, this);
}

void TfrxCustomGraphicFormat::ScaleGraphic(TGraphic& graphic, int newWidth, int newHeight) const {
    // Scaling draws into a fresh graphic and copies it back; when none comes back the graphic
    // stays unchanged.
    std::unique_ptr<TGraphic> scaled = ScaleGraphicToNew(graphic, newWidth, newHeight);
    if (scaled)
        graphic.Assign(*scaled);
}

std::unique_ptr<TGraphic> TfrxCustomGraphicFormat::ScaleGraphicToNew(const TGraphic& graphic, int newWidth,
                                                                     int newHeight) const {
    const TfrxGraphicProps p = GetGraphicProps(graphic);
    // keepKey covers colour-key transparency: transparent, no alpha and not 32-bit. A source with
    // alpha is redrawn into pf32bit.
    const bool keepKey = p.Transparent && !p.HasAlpha && p.PixelFormat != pf32bit;
    std::unique_ptr<TGraphic> result =
        CreateNew(newWidth, newHeight, p.HasAlpha ? pf32bit : p.PixelFormat, p.Transparent, p.Quality);
    {
        std::unique_ptr<TfrxGraphicCanvasHelper> helper = CreateCanvasHelper(*result);
        // The key is set before the canvas is taken, so the new graphic already carries it while
        // it is drawn on.
        if (keepKey)
            SetTransparentColor(*result, p.TransparentColor);
        TCanvas& canvas = helper->GetCanvas();
        // With a real key the whole area is first filled with the key colour, so parts the source
        // leaves uncovered stay transparent under that key. clNone means there is no key, so
        // nothing is filled.
        if (keepKey && p.TransparentColor != clNone) {
            canvas.Brush().SetColor(p.TransparentColor);
            canvas.FillRect(Rect(0, 0, newWidth, newHeight));
        }
        // The redraw always uses gqDefault, which is the canvas StretchDraw path, whatever quality
        // the source had.
        Draw(canvas, graphic, Rect(0, 0, newWidth, newHeight), gqDefault);
        // The helper's scope ends before the return, so it is destroyed before the caller sees the
        // result.
        helper->ReleaseCanvas(); // writes a working copy back; its errors propagate from here
    }
    return result;
}

void TfrxCustomGraphicFormat::Draw(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                                   TfrxGraphicQuality quality) const {
    // Vector formats and screen qualities use StretchDraw. The rest go through DrawGraphicHQ
    // without a mask, with flags for high quality and print.
    if (IsVector() || IsScreenQuality(quality))
        canvas.StretchDraw(area, graphic);
    else
        DrawGraphicHQ(canvas, area, graphic, nullptr, clNone, false, quality == gqHiQuality, quality == gqPrint);
}

void TfrxCustomGraphicFormat::DrawTransparent(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                                              TColor maskColor, TfrxGraphicQuality quality) const {
    // With no mask colour at screen quality there is nothing to mask, so a plain Draw is enough.
    if (IsVector() || (IsScreenQuality(quality) && maskColor == clNone)) {
        Draw(canvas, graphic, area, quality);
        return;
    }
    std::unique_ptr<TBitmap> mask;
    // An alpha bitmap is used only when no mask colour was given; a mask colour takes precedence
    // over alpha. Masking is switched on when either a colour or an alpha bitmap is present.
    if (HasAlphaChanel(graphic) && maskColor == clNone)
        mask = GetAlphaBitmap(graphic);
    DrawGraphicHQ(canvas, area, graphic, mask.get(), maskColor, maskColor != clNone || mask != nullptr,
                  quality == gqHiQuality, quality == gqPrint);
}

void TfrxCustomGraphicFormat::DrawExt(const TfrxDrawGraphicExt& props, TCanvas& canvas, const TGraphic& graphic,
                                      const TRect& area, double scaleX, double scaleY) const {
    // The saved clip state is put back by the Restore guard's destructor, so it is restored even
    // when drawing throws.
    const bool clip = props.DrawProps.Contains(fgdClip);
    if (clip) {
        canvas.SaveState();
        canvas.IntersectClipRect(area);
    }
    struct Restore {
        TCanvas& Canvas;
        bool On;
        ~Restore() {
            if (On)
                Canvas.RestoreState();
        }
    } restore{canvas, clip};

    // The graphic's own size decides the target rectangle before the draw mode is chosen.
    DrawByProps(props, canvas, DrawRect(props, area, graphic.GetWidth(), graphic.GetHeight(), scaleX, scaleY), graphic);
}

// Stretch without keep-aspect fills the whole area. With keep-aspect, an area of 200×100 and a
// graphic of 50×50 give kx 4 and ky 2, so Right becomes Left + 100; centring then shifts it by 50,
// to 50..150. A graphic whose width is 0 gets kx 0, which leaves a rectangle of zero height.
// Without stretch the size is scaled, so 50×50 at 1.5 gives 75×75. A graphic larger than the area
// gets negative centring offsets and overlaps the area equally on both sides.
TRect TfrxCustomGraphicFormat::DrawRect(const TfrxDrawGraphicExt& props, const TRect& area, int gw, int gh,
                                        double scaleX, double scaleY) {
    const int w = area.Width(), h = area.Height();
    TRect r = area;
    auto shift = [&r](int dx, int dy) {
        r.Left += dx, r.Right += dx;
        r.Top += dy, r.Bottom += dy;
    };
    if (props.DrawProps.Contains(fgdStretch)) {
        if (props.DrawProps.Contains(fgdKeepAspectRatio)) {
            const long double kx = gw == 0 ? 0 : (long double)w / gw;
            const long double ky = gh == 0 ? 0 : (long double)h / gh;
            if (kx < ky)
                r.Bottom = r.Top + int(Round(gh * kx));
            else
                r.Right = r.Left + int(Round(gw * ky));
            if (props.DrawProps.Contains(fgdCenter))
                shift((w - r.Width()) / 2, (h - r.Height()) / 2);
        }
    } else {
        const int sw = int(Round((long double)gw * scaleX)), sh = int(Round((long double)gh * scaleY));
        if (props.DrawProps.Contains(fgdCenter))
            shift((w - sw) / 2, (h - sh) / 2);
        // Right and Bottom are set after any centring shift, so they follow the shifted Left and
        // Top.
        r.Right = r.Left + sw;
        r.Bottom = r.Top + sh;
    }
    return r;
}

TfrxGraphicProps TfrxCustomGraphicFormat::GetGraphicProps(const TGraphic& graphic) const {
    // The base class fills only HasAlpha and Transparent; the other fields keep the defaults
    // TfrxGraphicProps starts with.
    TfrxGraphicProps p;
    p.HasAlpha = HasAlphaChanel(graphic);
    p.Transparent = IsTransparent(&graphic);
    return p;
}

std::unique_ptr<TBitmap> TfrxCustomGraphicFormat::GetAlphaBitmap(const TGraphic&) const {
    return nullptr;
}

// The mask starts as all 255. The graphic is drawn over a work bitmap filled with the key colour,
// so uncovered pixels keep exactly that colour. MakeColorMask then compares those pixels with the
// key to write the mask.
std::unique_ptr<TBitmap> TfrxCustomGraphicFormat::GetMaskBitmap(const TGraphic& graphic, TColor transparentMask) const {
    const int w = graphic.GetWidth(), h = graphic.GetHeight();
    auto result = std::make_unique<TBitmap>(w, h, pf8bit);
    result->SetPalette(frxGreyPalette());
    for (int y = 0; y < h; ++y)
        std::memset(result->ScanLine(y), 255, size_t(result->RowBytes()));
    TBitmap work(w, h, pf24bit);
    work.Canvas().Brush().SetColor(transparentMask);
    work.Canvas().FillRect(Rect(0, 0, w, h));
    work.Canvas().Draw(0, 0, graphic);
    MakeColorMask(*result, work, transparentMask, true);
    return result;
}

bool TfrxCustomGraphicFormat::HasAlphaChanel(const TGraphic&) const {
    return false;
}
bool TfrxCustomGraphicFormat::HasMaskColor(const TGraphic&) const {
    return false;
}
// A null graphic counts as not transparent.
bool TfrxCustomGraphicFormat::IsTransparent(const TGraphic* graphic) const {
    return graphic && graphic->GetTransparent();
}

// Always reports success: a load failure comes out as an exception, and by then the picture
// already holds the new graphic.
bool TfrxCustomGraphicFormat::LoadFromStream(TPicture& picture, TStream& stream) const {
    picture.SetGraphic(NewGraphic());
    picture.GetGraphic()->LoadFromStream(stream);
    return true;
}

void TfrxCustomGraphicFormat::SetTransparent(TGraphic& graphic, bool transparent) const {
    graphic.SetTransparent(transparent);
}
// The base format keeps no transparent colour, so setting one does nothing.
void TfrxCustomGraphicFormat::SetTransparentColor(TGraphic&, TColor) const {}
TColor TfrxCustomGraphicFormat::GetTransparentColor(const TGraphic&) const {
    return clNone;
}

// ---- TfrxBitmapGraphicFormat ----

const TfrxBitmapGraphicFormat& TfrxBitmapGraphicFormat::Instance() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static const TfrxBitmapGraphicFormat instance;
    return instance;
}

TfrxGraphicCanvasHelperClass TfrxBitmapGraphicFormat::GetCanvasHelperClass() const {
    return &NewBitmapCanvasHelper;
}

void TfrxBitmapGraphicFormat::DrawByProps(const TfrxDrawGraphicExt& props, TCanvas& canvas, const TRect& area,
                                          const TGraphic& graphic) const {
    auto* bmp = dynamic_cast<const TBitmap*>(&graphic);
    // A 32-bit bitmap with alpha that is asked to draw transparently is alpha-blended; every other
    // case goes through the inherited prop handling.
    if (bmp && HasAlphaChanel(graphic) && props.DrawProps.Contains(fgdTransparent))
        AlphaBlendBitmap(canvas, area, *bmp);
    else
        TfrxFullAbilitiesGraphicFormat::DrawByProps(props, canvas, area, graphic);
}

std::unique_ptr<TGraphic> TfrxBitmapGraphicFormat::ConvertFrom(const TGraphic& graphic, TPixelFormat destPixelFormat,
                                                               int) const {
    // Conversion to a bitmap uses the format registered for the source's own class and gives none
    // when no format matches it.
    TfrxGraphicFormatClass own = frxGraphicFormatsInstance().FindByGraphic(graphic.ClassType());
    if (!own)
        return nullptr;
    return own->ConvertToBitmap(graphic, destPixelFormat);
}

std::unique_ptr<TGraphic> TfrxBitmapGraphicFormat::CreateNew(int width, int height, TPixelFormat pixelFormat,
                                                             bool transparent, int) const {
    // The quality argument plays no part for bitmaps.
    auto result = std::make_unique<TBitmap>(width, height, pixelFormat);
    result->SetTransparent(transparent);
    return result;
}

TClass TfrxBitmapGraphicFormat::GetGraphicClass() const {
    return &TBitmap::StaticClassInfo();
}

TfrxGraphicProps TfrxBitmapGraphicFormat::GetGraphicProps(const TGraphic& graphic) const {
    TfrxGraphicProps p;
    auto* bmp = dynamic_cast<const TBitmap*>(&graphic);
    if (!bmp)
        return TfrxFullAbilitiesGraphicFormat::GetGraphicProps(graphic);
    // Here HasAlpha depends on the pixel format alone, whereas HasAlphaChanel also needs an alpha
    // format other than afIgnored or the transparent flag.
    p.HasAlpha = bmp->GetPixelFormat() == pf32bit;
    p.Transparent = bmp->GetTransparent();
    p.TransparentColor = bmp->GetTransparentColor();
    p.PixelFormat = bmp->GetPixelFormat();
    return p;
}

// Copies the fourth byte of each 4-byte pixel into an 8-bit grey bitmap. For any other pixel
// format the rows are left as they were created.
std::unique_ptr<TBitmap> TfrxBitmapGraphicFormat::GetAlphaBitmap(const TGraphic& graphic) const {
    auto* bmp = dynamic_cast<const TBitmap*>(&graphic);
    if (!bmp)
        return nullptr;
    auto result = std::make_unique<TBitmap>(bmp->GetWidth(), bmp->GetHeight(), pf8bit);
    result->SetPalette(frxGreyPalette());
    if (bmp->GetPixelFormat() == pf32bit)
        for (int y = 0; y < bmp->GetHeight(); ++y) {
            const std::uint8_t* s = bmp->ScanLine(y);
            std::uint8_t* d = result->ScanLine(y);
            for (int x = 0; x < bmp->GetWidth(); ++x)
                d[x] = s[x * 4 + 3];
        }
    return result;
}

bool TfrxBitmapGraphicFormat::HasAlphaChanel(const TGraphic& graphic) const {
    auto* bmp = dynamic_cast<const TBitmap*>(&graphic);
    // A pf32bit bitmap counts as having alpha only when its alpha format is not afIgnored or it is
    // marked transparent.
    return bmp && bmp->GetPixelFormat() == pf32bit && (bmp->GetAlphaFormat() != afIgnored || bmp->GetTransparent());
}

bool TfrxBitmapGraphicFormat::IsSupportedFormat(TStream& stream) const {
    std::uint8_t b[16];
    // At least 16 bytes are required, so a stream shorter than that is refused even when it starts
    // with "BM".
    return PeekBytes(stream, b, 16) && b[0] == 'B' && b[1] == 'M';
}

void TfrxBitmapGraphicFormat::SetTransparent(TGraphic& graphic, bool transparent) const {
    graphic.SetTransparent(transparent);
}

void TfrxBitmapGraphicFormat::SetTransparentColor(TGraphic& graphic, TColor color) const {
    if (auto* bmp = dynamic_cast<TBitmap*>(&graphic))
        bmp->SetTransparentColor(color);
}

TColor TfrxBitmapGraphicFormat::GetTransparentColor(const TGraphic& graphic) const {
    auto* bmp = dynamic_cast<const TBitmap*>(&graphic);
    return bmp ? bmp->GetTransparentColor() : clNone;
}

// ---- TfrxCustomVectorGraphicFormat ----

bool TfrxCustomVectorGraphicFormat::HasAlphaChanel(const TGraphic& graphic) const {
    // For vector graphics the transparent flag is what counts as alpha.
    return graphic.GetTransparent();
}

std::unique_ptr<TBitmap> TfrxCustomVectorGraphicFormat::ConvertToBitmap(const TGraphic& graphic,
                                                                        TPixelFormat destPixelFormat) const {
    // The graphic is painted on white. For pf32bit the alpha byte then comes from the 1-bit
    // coverage: pixel x sits in byte x/8 under mask 0x80 >> (x & 7), so x = 10 reads byte 1 with
    // mask 0x20. A set bit gives 0xFF, a clear bit 0.
    const int w = graphic.GetWidth(), h = graphic.GetHeight();
    auto result = std::make_unique<TBitmap>(w, h, destPixelFormat);
    result->SetTransparent(destPixelFormat == pf32bit);
    TCanvas& c = result->Canvas();
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(0, 0, w, h));
    c.StretchDraw(Rect(0, 0, w, h), graphic);
    if (destPixelFormat == pf32bit) {
        std::unique_ptr<TBitmap> coverage = GetAlphaBitmap(graphic);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* bits = coverage->ScanLine(y);
            std::uint8_t* row = result->ScanLine(y);
            for (int x = 0; x < w; ++x)
                row[x * 4 + 3] = (bits[x / 8] & (0x80 >> (x & 7))) ? 0xFF : 0x00;
        }
    }
    return result;
}

// Draws the graphic over white into a and over black into b. With white stored as bit 1, an
// uncovered pixel (white in a, black in b) gives ~1 | 0 = 0. A pixel the graphic paints the same
// in both gives 1, which is the coverage ConvertToBitmap reads.
std::unique_ptr<TBitmap> TfrxCustomVectorGraphicFormat::GetAlphaBitmap(const TGraphic& graphic) const {
    const int w = graphic.GetWidth(), h = graphic.GetHeight();
    auto a = std::make_unique<TBitmap>(w, h, pf1bit);
    TBitmap b(w, h, pf1bit);
    a->Canvas().Brush().SetColor(clWhite);
    a->Canvas().FillRect(Rect(0, 0, w, h));
    a->Canvas().StretchDraw(Rect(0, 0, w, h), graphic);
    b.Canvas().Brush().SetColor(clBlack);
    b.Canvas().FillRect(Rect(0, 0, w, h));
    b.Canvas().StretchDraw(Rect(0, 0, w, h), graphic);
    // Bytes per row round up, so a width of 10 gives 2 bytes; the padding bits past w are combined
    // too but never read.
    const int bytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* ra = a->ScanLine(y);
        const std::uint8_t* rb = b.ScanLine(y);
        for (int i = 0; i < bytes; ++i)
            ra[i] = std::uint8_t(~ra[i] | rb[i]);
    }
    return a;
}

// ---- TfrxDefaultGraphicFormat ----

const TfrxDefaultGraphicFormat& TfrxDefaultGraphicFormat::Instance() {
    static const TfrxDefaultGraphicFormat instance;
    return instance;
}

TClass TfrxDefaultGraphicFormat::GetGraphicClass() const {
    // Every graphic class inherits from TGraphic, so this format matches any graphic in
    // FindByGraphic once it is registered.
    return &TGraphic::StaticClassInfo();
}

// ---- TfrxGraphicFormats ----

namespace {

std::unique_ptr<TfrxGraphicFormats>& RegistryHolder() {
    static std::unique_ptr<TfrxGraphicFormats> holder;
    return holder;
}

// The required capabilities minus the format's own must be empty; an empty requirement matches
// every format.
bool CapsMatch(TfrxGraphicFormatClass f, TfrxGraphicFormatCaps required) {
    return (required - f->GetFormatCapabilities()).Empty();
}

} // namespace

// The registry is built on first use, and built again after UnregisterFormat has destroyed it.
TfrxGraphicFormats& frxGraphicFormatsInstance() {
    std::unique_ptr<TfrxGraphicFormats>& holder = RegistryHolder();
    if (!holder)
        holder = std::make_unique<TfrxGraphicFormats>();
    return *holder;
}

TfrxGraphicFormatClass TfrxGraphicFormats::GetItem(int index) const {
    // The index runs from 0 to Count − 1; anything else raises EListError.
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    return FItems[size_t(index)];
}

void TfrxGraphicFormats::PutItem(int index, TfrxGraphicFormatClass format) {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    FItems[size_t(index)] = format;
}

void TfrxGraphicFormats::RegisterFormat(TfrxGraphicFormatClass format) {
    // The lock keeps registration and removal from interleaving. The same format can be added
    // twice, and a lookup then finds it at its first position.
    std::lock_guard guard(FGFormatsCS);
    FItems.push_back(format);
}

void TfrxGraphicFormats::UnregisterFormat(TfrxGraphicFormatClass format) {
    bool empty;
    {
        std::lock_guard guard(FGFormatsCS);
        // Only the first occurrence is removed.
        auto it = std::find(FItems.begin(), FItems.end(), format);
        if (it != FItems.end())
            FItems.erase(it);
        empty = FItems.empty();
    }
    // The guard's scope has already closed, so the mutex is not held when the registry that owns
    // it is destroyed.
    if (empty && RegistryHolder().get() == this)
        RegistryHolder().reset(); // destroys this object: nothing may follow
}

template <class Pred>
TfrxGraphicFormatClass TfrxGraphicFormats::Find(Pred pred, TfrxGraphicFormatCaps requiredCaps) const {
    // The search is linear in registration order and the first match wins, so an earlier format
    // shadows later ones.
    for (TfrxGraphicFormatClass f : FItems)
        if (pred(f) && CapsMatch(f, requiredCaps))
            return f;
    return nullptr;
}

TfrxGraphicFormatClass TfrxGraphicFormats::FindByName(StringView name, TfrxGraphicFormatCaps requiredCaps) const {
    // Names compare exactly, while extensions compare case-insensitively through SameText.
    return Find([&](TfrxGraphicFormatClass f) { return f->GetGraphicName() == name; }, requiredCaps);
}

TfrxGraphicFormatClass TfrxGraphicFormats::FindByExt(StringView ext, TfrxGraphicFormatCaps requiredCaps) const {
    return Find([&](TfrxGraphicFormatClass f) { return SameText(f->GetGraphicExt(), ext); }, requiredCaps);
}

TfrxGraphicFormatClass TfrxGraphicFormats::FindByConst(std::int32_t index, TfrxGraphicFormatCaps requiredCaps) const {
    return Find([&](TfrxGraphicFormatClass f) { return f->GetGraphicConst() == index; }, requiredCaps);
}

TfrxGraphicFormatClass TfrxGraphicFormats::FindByFormat(TStream& stream, TfrxGraphicFormatCaps requiredCaps) const {
    // IsSupportedFormat implementations that use PeekBytes leave the stream where it was, so each
    // format in turn sees the same start.
    return Find([&](TfrxGraphicFormatClass f) { return f->IsSupportedFormat(stream); }, requiredCaps);
}

TfrxGraphicFormatClass TfrxGraphicFormats::FindByGraphic(TClass graphicClass,
                                                         TfrxGraphicFormatCaps requiredCaps) const {
    if (!graphicClass)
        return nullptr;
    // InheritsFrom lets a format for a base class match derived graphics too, so the order of
    // registration decides between a base format and a derived one.
    return Find([&](TfrxGraphicFormatClass f) { return graphicClass->InheritsFrom(f->GetGraphicClass()); },
                requiredCaps);
}

TfrxGraphicFormatClass TfrxGraphicFormats::GetDefault() {
    return &TfrxDefaultGraphicFormat::Instance();
}

std::unique_ptr<TGraphic> TfrxGraphicFormats::LoadFromStream(TStream& stream) const {
    // A format that detects the data but creates no graphic lets the next format try.
    for (TfrxGraphicFormatClass f : FItems)
        if (f->GetFormatCapabilities().Contains(gcLoadFrom) && f->IsSupportedFormat(stream))
            if (std::unique_ptr<TGraphic> g = f->CreateFromStream(stream))
                return g;
    return nullptr;
}

bool TfrxGraphicFormats::LoadFromStream(TPicture& picture, TStream& stream) const {
    for (TfrxGraphicFormatClass f : FItems)
        if (f->GetFormatCapabilities().Contains(gcLoadFrom) && f->IsSupportedFormat(stream))
            if (f->LoadFromStream(picture, stream))
                return true;
    return false;
}

std::unique_ptr<TGraphic> TfrxGraphicFormats::Convert(const TGraphic& source, StringView destFormat,
                                                      TPixelFormat destPixelFormat, int destQuality) const {
    // The target format is looked up by name and must have gcConvert; it receives the source as it
    // is.
    TfrxGraphicFormatClass f = FindByName(destFormat, {gcConvert});
    return f ? f->ConvertFrom(source, destPixelFormat, destQuality) : nullptr;
}

std::unique_ptr<TBitmap> TfrxGraphicFormats::ConvertToBitmap(const TGraphic& source,
                                                             TPixelFormat destPixelFormat) const {
    TfrxGraphicFormatClass f = FindByGraphic(source.ClassType(), {gcConvertToBitmap});
    return f ? f->ConvertToBitmap(source, destPixelFormat) : nullptr;
}

void TfrxGraphicFormats::Draw(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                              TfrxGraphicQuality quality) const {
    // A graphic with no registered format is silently not drawn.
    if (TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType()))
        f->Draw(canvas, graphic, area, quality);
}

void TfrxGraphicFormats::DrawExt(const TfrxDrawGraphicExt& props, TCanvas& canvas, const TGraphic& graphic,
                                 const TRect& area, double scaleX, double scaleY) const {
    if (TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType()))
        f->DrawExt(props, canvas, graphic, area, scaleX, scaleY);
}

void TfrxGraphicFormats::ScaleGraphic(TGraphic& graphic, int newWidth, int newHeight) const {
    // Scaling draws through a canvas helper, hence the gcGetCanvas requirement.
    if (TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType(), {gcGetCanvas}))
        f->ScaleGraphic(graphic, newWidth, newHeight);
}

std::unique_ptr<TGraphic> TfrxGraphicFormats::ScaleGraphicToNew(const TGraphic& graphic, int newWidth,
                                                                int newHeight) const {
    TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType(), {gcGetCanvas});
    return f ? f->ScaleGraphicToNew(graphic, newWidth, newHeight) : nullptr;
}

bool TfrxGraphicFormats::HasAlphaChanel(const TGraphic& graphic) const {
    TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType());
    return f && f->HasAlphaChanel(graphic);
}

bool TfrxGraphicFormats::IsTransparent(const TGraphic& graphic) const {
    TfrxGraphicFormatClass f = FindByGraphic(graphic.ClassType());
    return f && f->IsTransparent(&graphic);
}

std::unique_ptr<TStringList> TfrxGraphicFormats::BuildFormatsStrings(TfrxGraphicStringType type,
                                                                     TfrxGraphicFormatCaps requiredCaps) const {
    auto list = std::make_unique<TStringList>();
    for (TfrxGraphicFormatClass f : FItems) {
        if (!CapsMatch(f, requiredCaps))
            continue;
        switch (type) {
        case stClassName:
            list->Add(f->ClassName());
            break;
        case stName:
            list->Add(f->GetGraphicName());
            break;
        case stExtension:
            // An extension becomes a wildcard, so ".gif" is listed as "*.gif".
            list->Add(u"*" + f->GetGraphicExt());
            break;
        case stMime:
            list->Add(f->GetGraphicMime());
            break;
        }
    }
    return list;
}

String TfrxGraphicFormats::BuildFormatsString(TfrxGraphicStringType type, StringView separator,
                                              TfrxGraphicFormatCaps requiredCaps) const {
    // Only the first character of the separator is used.
    if (separator.empty())
        throw EArgumentException(u"The separator of a format list must not be empty");
    const char16_t sep = separator[0];
    std::unique_ptr<TStringList> list = BuildFormatsStrings(type, requiredCaps);
    String result;
    for (int i = 0; i < list->Count(); ++i) {
        const String& line = list->Get(i);
        // An entry containing a control character, a space, a quote or the separator is wrapped in
        // quotes with its inner quotes doubled. With ';' as separator, a "b" becomes "a ""b""".
        const bool quote =
            std::any_of(line.begin(), line.end(), [sep](char16_t c) { return c <= u' ' || c == u'"' || c == sep; });
        if (i > 0)
            result += sep;
        if (!quote) {
            result += line;
            continue;
        }
        result += u'"';
        for (char16_t c : line) {
            if (c == u'"')
                result += u'"';
            result += c;
        }
        result += u'"';
    }
    return result;
}

} // namespace vgl
