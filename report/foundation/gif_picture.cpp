/*
 * Wraps the GIF codec in drawable report graphics. TfrxHtBitmap is a bitmap with an optional 1-bit
 * mask, where white mask pixels are drawn clear. GifComposeStrip replays every frame of a TGif
 * onto the logical screen and keeps one masked, screen-sized bitmap per frame. TfrxGIFImage owns
 * the codec and that strip, and shows the first block as its own pixels. TfrxGIFGraphic exposes it
 * as a TGraphic, streamed as a 4-byte little-endian length followed by the GIF bytes.
 * TfrxGIFGraphicFormat recognises the signature and sends transparent GIFs to transparent drawing.
 */
#include "report/foundation/gif_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/canvas.h"
#include "platform/graphics/clipboard.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxHtBitmap) {}
VGL_DEFINE_CLASS(TfrxGIFImage) {}
VGL_DEFINE_CLASS(TfrxGIFGraphic) {}

// ---- TfrxHtBitmap ----

TfrxHtBitmap::TfrxHtBitmap(bool withTransparentMask) {
    // With true, a blank mask is created at once; with false, the bitmap starts without one.
    SetTransparentMask(withTransparentMask);
}

// Yields null while the flag is off, and also when the flag is on but SetBitmapMask(nullptr)
// dropped the mask.
TBitmap* TfrxHtBitmap::GetBitmapMask() const {
    return FTransparentMask ? FMask.get() : nullptr;
}

// Turning the flag on makes a mask only if none exists, so an assigned mask survives repeated
// calls; the mask is itself a mask-less TfrxHtBitmap with fixed transparent colour clNone.
void TfrxHtBitmap::SetTransparentMask(bool value) {
    FTransparentMask = value;
    if (!value) {
        FMask.reset();
    } else if (!FMask) {
        FMask = std::make_unique<TfrxHtBitmap>(false);
        FMask->SetTransparentMode(tmFixed);
        FMask->SetTransparentColor(clNone);
    }
}

// A null mask drops FMask but leaves FTransparentMask as it was.
void TfrxHtBitmap::SetBitmapMask(const TBitmap* mask) {
    if (!mask) {
        FMask.reset();
        return;
    }
    if (!FMask)
        SetTransparentMask(true);
    // Only the TBitmap part is assigned, so only the pixels are copied into the mask.
    FMask->TBitmap::Assign(*mask);
}

void TfrxHtBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
    // Draws the whole bitmap, stretched to `rect`.
    StretchDraw(canvas, rect, Rect(0, 0, GetWidth(), GetHeight()));
}

void TfrxHtBitmap::StretchDraw(TCanvas& canvas, const TRect& destRect, const TRect& srcRect) const {
    // The source is clipped to the bitmap, e.g. (-5, 0, 10, 10) on an 8×8 bitmap gives (0, 0, 8,
    // 8); an empty source or a zero-sized destination draws nothing.
    const TRect src = IntersectRect(srcRect, Rect(0, 0, GetWidth(), GetHeight()));
    if (src.IsEmpty() || destRect.Width() == 0 || destRect.Height() == 0)
        return;
    // True-colour canvases sample the nearest pixel (the COLORONCOLOR mode).
    const TStretchFilter old = canvas.GetStretchFilter();
    // Nearest-pixel sampling keeps mask edges hard; the caller's filter is put back at the end.
    canvas.SetStretchFilter(sfNearest);
    const TBitmap* mask = GetBitmapMask();
    // A 32-bit copy of the clipped part: pixels the mask clears become all-zero, and the others
    // keep their colour with alpha 255.
    TBitmap copy(src.Width(), src.Height(), pf32bit);
    for (int y = 0; y < src.Height(); ++y) {
        std::uint8_t* d = copy.ScanLine(y);
        for (int x = 0; x < src.Width(); ++x) {
            const TColor c = GetPixel(src.Left + x, src.Top + y);
            const bool clear = mask && mask->GetPixel(src.Left + x, src.Top + y) == clWhite;
            d[x * 4] = clear ? 0 : std::uint8_t(GetBValue(c));
            d[x * 4 + 1] = clear ? 0 : std::uint8_t(GetGValue(c));
            d[x * 4 + 2] = clear ? 0 : std::uint8_t(GetRValue(c));
            d[x * 4 + 3] = clear ? 0 : 255;
        }
    }
    // Cleared pixels are zero and the rest are fully opaque, so their straight and premultiplied
    // values agree.
    if (mask)
        copy.SetAlphaFormat(afPremultiplied);
    canvas.DrawBitmap(destRect, copy, Rect(0, 0, src.Width(), src.Height()));
    canvas.SetStretchFilter(old);
}

namespace {

// Rows of a bitmap as StretchDraw takes them from a part of it (`part`'s corner): pixels the
// mask clears are clear, the others opaque.
class THtBitmapRows : public TDrawnRows {
public:
    // Words are 0xAARRGGBB, e.g. pure red becomes 0xFFFF0000; ColorToRGB resolves non-RGB colour
    // values before the bytes are split out.
    THtBitmapRows(const TfrxHtBitmap& bitmap, TPoint corner, int width)
        : FBitmap(bitmap), FMask(bitmap.GetBitmapMask()), FCorner(corner), FWidth(width) {}
    void Row(int y, std::uint32_t* words) override {
        for (int x = 0; x < FWidth; ++x) {
            const int px = FCorner.X + x, py = FCorner.Y + y;
            const TColor c = ColorToRGB(FBitmap.GetPixel(px, py));
            words[x] = FMask && FMask->GetPixel(px, py) == clWhite
                           ? 0
                           : 0xFF000000u | std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 |
                                 std::uint32_t(GetBValue(c));
        }
    }

private:
    const TfrxHtBitmap& FBitmap;
    const TBitmap* FMask;
    TPoint FCorner;
    int FWidth;
};

} // namespace

// Rows of the whole bitmap, starting at its top-left corner.
std::unique_ptr<TDrawnRows> TfrxHtBitmap::DrawnRows() const {
    return std::make_unique<THtBitmapRows>(*this, TPoint{0, 0}, GetWidth());
}

// Copies the pixels first; only a different TfrxHtBitmap source also hands over its mask flag and
// its mask.
void TfrxHtBitmap::Assign(const TGraphic& source) {
    TBitmap::Assign(source);
    if (auto* ht = dynamic_cast<const TfrxHtBitmap*>(&source); ht && ht != this) {
        // A source with the flag on but no mask leaves this bitmap's existing mask, or a new blank
        // one.
        SetTransparentMask(ht->FTransparentMask);
        if (ht->FMask)
            SetBitmapMask(ht->FMask.get());
        else if (!ht->FTransparentMask)
            FMask.reset();
    }
}

std::unique_ptr<TGraphic> TfrxHtBitmap::Clone() const {
    // Starts without a mask; Assign then brings the source's flag and mask.
    auto copy = std::make_unique<TfrxHtBitmap>(false);
    copy->Assign(*this);
    return copy;
}

// ---- strip ----

TColor TfrxGIFStrip::GetPixel(std::int64_t x, int y) const {
    // x runs across all frames placed side by side: with a frame width of 100, x = 250 is column
    // 50 of block 2. Any x outside the strip gives clNone.
    if (FFrameWidth <= 0 || x < 0 || x >= Width())
        return clNone;
    return FBlocks[size_t(x / FFrameWidth)]->GetPixel(int(x % FFrameWidth), y);
}

bool TfrxGIFStrip::IsMasked(std::int64_t x, int y) const {
    // True only when the strip has masks and the owning block's mask is white at that point.
    if (!FHasMask || FFrameWidth <= 0 || x < 0 || x >= Width())
        return false;
    const TBitmap* mask = FBlocks[size_t(x / FFrameWidth)]->GetBitmapMask();
    return mask && mask->GetPixel(int(x % FFrameWidth), y) == clWhite;
}

std::unique_ptr<TfrxGIFStrip> GifComposeStrip(const TGif& gif) {
    const int w = gif.Width(), h = gif.Height(), n = gif.ImageCount();
    const bool transparent = gif.Transparent();
    // The size of one 24-bit row holding all frames, padded to 4 bytes, times the height, plus 54:
    // w = 100, n = 3, h = 50 gives 900 × 50 + 54 = 45054. Past 200,000,000 (or 100,000,000 with
    // transparency) error 25 is raised before anything is allocated.
    const std::int64_t rowBytes = (std::int64_t(3) * w * n + 3) / 4 * 4;
    const std::int64_t total = rowBytes * h + 54;
    if (total > 200000000 || (transparent && total > 100000000))
        GifError(25);
    auto strip = std::make_unique<TfrxGIFStrip>();
    // Set before the empty check, so an empty strip still reports the screen's size.
    strip->FFrameWidth = w;
    strip->FHeight = h;
    strip->FHasMask = transparent;
    // A screen without pixels has nothing to compose (and no rows to copy); its frames stay in
    // the codec, so the file is written back as it was read.
    if (n == 0 || w <= 0 || h <= 0)
        return strip;
    CheckGraphicSize(w, h);
    // The composition so far: colour (blue, green, red) and mask (1 = transparent).
    std::vector<std::uint8_t> colour(size_t(w) * size_t(h) * 3, 0);
    std::vector<std::uint8_t> masked(transparent ? size_t(w) * size_t(h) : 0, 1);
    for (int k = 0; k < n; ++k) {
        const TGifImageDescriptor& d = gif.ImageDescriptor(k);
        const int key = gif.TransparentIndex(k);
        // Frames are clipped to the screen: top 40 with height 30 on a 60-high screen gives 20
        // rows; a frame starting beyond the screen gives no rows.
        const int rows = std::min(d.rHeight, h - d.rTop), cols = std::min(d.rWidth, w - d.rLeft);
        for (int i = 0; i < rows; ++i) {
            const size_t y = size_t(d.rTop + i);
            for (int j = 0; j < cols; ++j) {
                const size_t at = y * size_t(w) + size_t(d.rLeft + j);
                const int v = gif.FramePixel(k, j, i);
                // A pixel with the frame's transparent index leaves the composition underneath it;
                // only on the first frame is that spot reset to black and marked clear.
                if (v == key) {
                    if (k == 0) {
                        std::fill_n(colour.begin() + std::ptrdiff_t(at * 3), 3, std::uint8_t(0));
                        if (transparent)
                            masked[at] = 1;
                    }
                    continue;
                }
                const TColor c = gif.FrameColor(k, v);
                colour[at * 3] = std::uint8_t(GetBValue(c));
                colour[at * 3 + 1] = std::uint8_t(GetGValue(c));
                colour[at * 3 + 2] = std::uint8_t(GetRValue(c));
                if (transparent)
                    masked[at] = 0;
            }
        }
        // Each frame gets its own screen-sized snapshot of the composition after that frame is
        // drawn. Rows are copied one at a time because the colour buffer is packed at w × 3 bytes
        // per row.
        auto block = std::make_unique<TfrxHtBitmap>(transparent);
        block->SetSize(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(block->ScanLine(y), colour.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3);
        if (transparent) {
            // Bits are set where the composition is still transparent, high bit first: x = 10 sets
            // 0x20 in byte 1.
            TBitmap mask(w, h, pf1bit);
            for (int y = 0; y < h; ++y) {
                std::uint8_t* row = mask.ScanLine(y);
                for (int x = 0; x < w; ++x)
                    if (masked[size_t(y) * size_t(w) + size_t(x)])
                        row[x / 8] |= std::uint8_t(0x80 >> (x & 7));
            }
            block->SetBitmapMask(&mask);
        }
        strip->FBlocks.push_back(std::move(block));
        // The next frame starts from this one; disposal 2 or 3 makes this frame's area
        // transparent there (its colours stay).
        const int disposal = gif.ImageDisposal(k);
        // Applied after this frame's block is stored, so the frame still shows in its own block.
        // Disposal 2 and 3 are treated alike and only mark the mask; the colours remain for the
        // next frame.
        if (transparent && k + 1 < n && (disposal == 2 || disposal == 3))
            for (int i = 0; i < rows; ++i)
                std::fill_n(masked.begin() + std::ptrdiff_t(size_t(d.rTop + i) * size_t(w) + size_t(d.rLeft)),
                            std::max(cols, 0), std::uint8_t(1));
    }
    return strip;
}

// ---- frames ----

const TfrxGIFFrame& TfrxGIFFrameList::GetFrame(int index) const {
    // Frame indexes are 1-based, 1..Count(); anything else throws EAssertionFailed.
    if (index < 1 || index > Count())
        throw EAssertionFailed(u"Frame index out of range");
    return FItems[size_t(index - 1)];
}

// ---- TfrxGIFImage ----

TfrxGIFImage::TfrxGIFImage() : TfrxHtBitmap(false), FGif(std::make_unique<TGif>()) {}

// A fresh codec replaces the old one before loading. The frame count, screen size and transparency
// are then taken from it, the strip is rebuilt, and one rectangle per frame is recorded.
void TfrxGIFImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    FGif.reset();
    FGif = std::make_unique<TGif>();
    FGif->LoadFromBytes(bytes);
    FNumFrames = FGif->ImageCount();
    FImageWidth = FGif->Width();
    FImageHeight = FGif->Height();
    FTransparent_ = FGif->Transparent();
    FStrip.reset();
    FStrip = GifComposeStrip(*FGif);
    FFrames.Clear();
    for (int i = 0; i < FNumFrames; ++i)
        FFrames.Add({FGif->ImageLeft(i), FGif->ImageTop(i), FGif->ImageWidth(i), FGif->ImageHeight(i)});
    // The bitmap itself shows the first frame, mask included.
    if (FStrip->Count() > 0) {
        // The picture takes block 0's pixels and mask.
        TfrxHtBitmap::Assign(FStrip->Block(0));
    } else {
        // A GIF without frames or pixels leaves an empty, mask-less bitmap.
        SetSize(0, 0);
        SetTransparentMask(false);
    }
    SetTransparent(false);
    Changed();
}

std::vector<std::uint8_t> TfrxGIFImage::SaveToBytes() const {
    return FGif->SaveToBytes();
}

void TfrxGIFImage::Draw(TCanvas& canvas, const TRect& rect) const {
    // Only the first composed frame is drawn, limited to the picture's screen size.
    if (!FVisible || FNumFrames < 1 || !FStrip || FStrip->Count() == 0)
        return;
    FStrip->Block(0).StretchDraw(canvas, rect, Rect(0, 0, FImageWidth, FImageHeight));
}

std::unique_ptr<TDrawnRows> TfrxGIFImage::DrawnRows() const {
    if (!FVisible || FNumFrames < 1 || !FStrip || FStrip->Count() == 0)
        return nullptr;
    // The first frame's part drawn must be the picture's size.
    const TfrxHtBitmap& block = FStrip->Block(0);
    // Rows are given only when block 0's visible part is exactly this bitmap's area: a 100×80 GIF
    // resized to 50×50 yields null.
    const TRect part =
        IntersectRect(Rect(0, 0, FImageWidth, FImageHeight), Rect(0, 0, block.GetWidth(), block.GetHeight()));
    if (part != Rect(0, 0, GetWidth(), GetHeight()))
        return nullptr;
    return std::make_unique<THtBitmapRows>(block, TPoint{0, 0}, part.Width());
}

void TfrxGIFImage::CreateCopy(const TfrxGIFImage& item) {
    // Copying onto itself is skipped.
    if (&item == this)
        return;
    TfrxHtBitmap::Assign(item);
    FTransparent_ = item.FTransparent_;
    FVisible = item.FVisible;
    FImageWidth = item.FImageWidth;
    FImageHeight = item.FImageHeight;
    FNumFrames = item.FNumFrames;
    // The codec is copied by saving and reloading it; the strip is recomposed only if the source
    // had one.
    FGif = TGif::CreateCopy(*item.FGif);
    FStrip.reset();
    if (item.FStrip)
        FStrip = GifComposeStrip(*FGif); // the copied codec composes the same strip
    FFrames = item.FFrames;
}

std::unique_ptr<TGraphic> TfrxGIFImage::Clone() const {
    auto copy = std::make_unique<TfrxGIFImage>();
    copy->CreateCopy(*this);
    return copy;
}

// Any change of the flag creates a mask if none exists; no mask is ever removed here.
void TfrxGIFImage::SetIsTransparent(bool value) {
    if (value == FTransparent_)
        return;
    FTransparent_ = value;
    if (!GetBitmapMask())
        SetTransparentMask(true);
}

// ---- TfrxGIFGraphic ----

TfrxGIFGraphic::TfrxGIFGraphic() : FGIFImage(std::make_unique<TfrxGIFImage>()) {}

int TfrxGIFGraphic::GetWidth() const {
    return FGIFImage->GetWidth();
}
int TfrxGIFGraphic::GetHeight() const {
    return FGIFImage->GetHeight();
}
void TfrxGIFGraphic::SetWidth(int width) {
    // The size is set only when it differs, so an unchanged value triggers nothing in the image.
    if (width != FGIFImage->GetWidth())
        FGIFImage->SetWidth(width);
}
void TfrxGIFGraphic::SetHeight(int height) {
    if (height != FGIFImage->GetHeight())
        FGIFImage->SetHeight(height);
}
// Emptiness is judged by the frame count, not by the bitmap's size.
bool TfrxGIFGraphic::GetEmpty() const {
    return FGIFImage->NumFrames() < 1;
}

void TfrxGIFGraphic::Draw(TCanvas& canvas, const TRect& rect) const {
    FGIFImage->Draw(canvas, rect);
}

std::unique_ptr<TDrawnRows> TfrxGIFGraphic::DrawnRows() const {
    // A transparent GIF is drawn through its format's transparent drawing, not from its rows.
    return IsTransparent() ? nullptr : FGIFImage->DrawnRows();
}

// Load errors are swallowed here, unlike in ReadData, and the transparency flag is refreshed
// either way.
void TfrxGIFGraphic::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    try {
        FGIFImage->LoadFromBytes(bytes);
    } catch (const Exception&) {
        // A corrupt GIF leaves the picture as far as it got instead of failing the report.
    }
    FTransparent = FGIFImage->GetIsTransparent();
    Changed();
}

void TfrxGIFGraphic::LoadFromFile(const String& fileName) {
    // The file is opened read-only with deny-write sharing and closed when the stream leaves
    // scope.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
    Changed();
}

std::vector<std::uint8_t> TfrxGIFGraphic::SaveToBytes() const {
    return FGIFImage->SaveToBytes();
}

void TfrxGIFGraphic::LoadFromClipboard(const TClipboard& clipboard) {
    TBitmap bitmap;
    // Throws EInvalidGraphic when the clipboard holds no bitmap.
    if (!clipboard.GetBitmap(bitmap))
        throw EInvalidGraphic(u"The clipboard holds no bitmap");
    FGIFImage->Assign(bitmap);
    Changed();
}

void TfrxGIFGraphic::Assign(const TGraphic& source) {
    // A non-GIF source goes to TGraphic::Assign. A GIF source gets a new image built completely
    // before the old one is replaced.
    auto* gif = dynamic_cast<const TfrxGIFGraphic*>(&source);
    if (!gif) {
        TGraphic::Assign(source);
        return;
    }
    if (gif == this)
        return;
    auto image = std::make_unique<TfrxGIFImage>();
    image->CreateCopy(*gif->FGIFImage);
    FGIFImage = std::move(image);
    FTransparent = gif->FTransparent;
    Changed();
}

// Builds a copy of the picture's size. Cleared pixels become transparent black in 32-bit output
// and white otherwise. Any non-32-bit target is built as 24-bit and then converted back to its own
// format, unless that format is pfDevice or pfCustom. Always reports success.
bool TfrxGIFGraphic::AssignTo(TBitmap& dest) const {
    const int w = GetWidth(), h = GetHeight();
    const TPixelFormat format = dest.GetPixelFormat() == pf32bit ? pf32bit : pf24bit;
    TBitmap result(w, h, format);
    const TBitmap* mask = FGIFImage->GetBitmapMask();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = result.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const bool clear = mask && mask->GetPixel(x, y) == clWhite;
            const TColor c = clear ? (format == pf32bit ? clBlack : clWhite) : FGIFImage->GetPixel(x, y);
            const int bytes = format == pf32bit ? 4 : 3;
            row[x * bytes] = std::uint8_t(GetBValue(c));
            row[x * bytes + 1] = std::uint8_t(GetGValue(c));
            row[x * bytes + 2] = std::uint8_t(GetRValue(c));
            if (format == pf32bit)
                row[x * 4 + 3] = clear ? 0 : 255;
        }
    }
    if (format == pf32bit)
        result.SetAlphaFormat(afDefined);
    const TPixelFormat wanted = dest.GetPixelFormat();
    dest.Assign(result);
    if (wanted != format && wanted != pfDevice && wanted != pfCustom)
        dest.SetPixelFormat(wanted);
    return true;
}

std::unique_ptr<TGraphic> TfrxGIFGraphic::Clone() const {
    auto copy = std::make_unique<TfrxGIFGraphic>();
    copy->Assign(*this);
    return copy;
}

void TfrxGIFGraphic::DefineProperties(TFiler& filer) {
    // The GIF is stored as the binary property "Data", read by ReadData and written by WriteData.
    TGraphic::DefineProperties(filer);
    filer.DefineBinaryProperty(
        u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, true);
}

void TfrxGIFGraphic::ReadData(TStream& stream) {
    std::uint8_t header[4];
    stream.ReadBuffer(header, 4);
    // A little-endian length: the bytes 10 27 00 00 give 0x2710 = 10000.
    const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
    // A length larger than what remains in the stream throws EReadError before any buffer is
    // allocated.
    if (std::int64_t(length) > stream.GetSize() - stream.GetPosition())
        throw EReadError(u"The GIF data is shorter than its length says");
    std::vector<std::uint8_t> bytes(length);
    if (length > 0)
        stream.ReadBuffer(bytes.data(), length);
    FGIFImage->LoadFromBytes(bytes); // errors propagate here
    FTransparent = FGIFImage->GetIsTransparent();
    Changed();
}

void TfrxGIFGraphic::WriteData(TStream& stream) const {
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    // Mirrors ReadData: a 4-byte little-endian length, then the bytes; an empty GIF writes only
    // the zero length.
    const std::uint32_t length = std::uint32_t(bytes.size());
    const std::uint8_t header[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                    std::uint8_t(length >> 24)};
    stream.WriteBuffer(header, 4);
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

// ---- TfrxGIFGraphicFormat ----

bool IsGifSignature(std::span<const std::uint8_t> b) {
    auto upper = [](std::uint8_t c) { return AsciiUpperChar(char(c)); };
    // The letters are matched without regard to case and the digits exactly: "gif89a" is accepted,
    // "GIF88a" is refused, and fewer than 6 bytes is refused.
    return b.size() >= 6 && upper(b[0]) == 'G' && upper(b[1]) == 'I' && upper(b[2]) == 'F' && b[3] == '8' &&
           (b[4] == '7' || b[4] == '9') && upper(b[5]) == 'A';
}

const TfrxGIFGraphicFormat& TfrxGIFGraphicFormat::Instance() {
    // One shared, lazily built instance.
    static const TfrxGIFGraphicFormat instance;
    return instance;
}

TClass TfrxGIFGraphicFormat::GetGraphicClass() const {
    return &TfrxGIFGraphic::StaticClassInfo();
}

bool TfrxGIFGraphicFormat::IsSupportedFormat(TStream& stream) const {
    std::uint8_t b[6];
    // Needs 6 readable bytes at the stream's position.
    return PeekBytes(stream, b, 6) && IsGifSignature(b);
}

void TfrxGIFGraphicFormat::Draw(TCanvas& canvas, const TGraphic& graphic, const TRect& area,
                                TfrxGraphicQuality quality) const {
    auto* gif = dynamic_cast<const TfrxGIFGraphic*>(&graphic);
    // Transparent GIF graphics are drawn through DrawTransparent with their transparent colour;
    // all others use the default drawing.
    if (gif && gif->IsTransparent())
        DrawTransparent(canvas, graphic, area, gif->TransparentColor(), quality);
    else
        TfrxCustomGraphicFormat::Draw(canvas, graphic, area, quality);
}

} // namespace vgl
