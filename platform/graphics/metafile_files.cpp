/*
 * Converts metafile record data to and from the drawing library's own types, and builds the list
 * of records a metafile plays into. ReadDib turns a device-independent bitmap stored in a record
 * into a TBitmap, and WriteDib does the reverse for output. The pen and brush helpers convert
 * styles to packed numbers and back in matching pairs. TMetafileBuilder keeps the current drawing
 * state in S and a stack of saved copies in FSaved. Each drawing call goes through Emit, which
 * pushes a world-transform record whenever the combined transform has changed, then a record
 * stamped with the current pen, brush, font and background.
 */
#include "platform/graphics/metafile_files.h"

#include <cmath>
#include <cstring>

namespace vgl::graphics_detail {

// Needs at least 108 bytes, a first 32-bit value of 1 and a fixed four-byte signature at offset
// 40; no other header fields are checked.
bool IsEmfData(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 108 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 &&
           bytes[40] == 0x20 && bytes[41] == 0x45 && bytes[42] == 0x4D && bytes[43] == 0x46;
}

// Only the four-byte key at the start is tested; 22 bytes is the least that can hold the placeable
// header.
bool IsPlaceableWmfData(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A;
}

// ---- DIBs ----

std::unique_ptr<TBitmap> ReadDib(const ByteReader& r, std::size_t headerAt, std::size_t headerSize, std::size_t bitsAt,
                                 std::size_t bitsSize, std::size_t at) {
    // A record that claims a header or pixel block outside the data is fatal, whereas an
    // unsupported but well-formed bitmap below returns nullptr so the caller can skip it.
    if (headerSize < 40 || !r.Fits(headerAt, headerSize) || !r.Fits(bitsAt, bitsSize))
        BadData("A bitmap in a record does not fit the data", at);
    const std::uint32_t size = r.U32(headerAt);
    // The header's own size field must be at least 40 and lie within the bytes the record gave for
    // it; the colour table starts right after it.
    if (size < 40 || size > headerSize)
        return nullptr; // a core header or an unknown form
    const std::int32_t width = r.I32(headerAt + 4), rawHeight = r.I32(headerAt + 8);
    const int bits = r.U16(headerAt + 14);
    const std::uint32_t compression = r.U32(headerAt + 16);
    std::uint32_t used = r.U32(headerAt + 32);
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return nullptr;
    // INT32_MIN is rejected because std::abs of it overflows; a negative height is otherwise legal
    // and marks top-down rows.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        BadData("A bitmap in a record has an invalid size", at);
    const int height = std::abs(rawHeight);
    try {
        CheckGraphicSize(width, height);
    } catch (const EInvalidGraphic&) {
        BadData("A bitmap in a record is too large", at);
    }
    std::vector<TColor> palette;
    if (bits <= 8) {
        // When no used count is given (0), or it exceeds what the depth can index, the full table
        // is read: for 4 bits that is 16 entries, 64 bytes.
        const std::uint32_t max = 1u << bits;
        if (used == 0 || used > max)
            used = max;
        const std::size_t tableAt = headerAt + size;
        // Computed in 64 bits so a huge used count cannot wrap past the check.
        if (std::uint64_t(size) + std::uint64_t(used) * 4 > headerSize)
            BadData("A bitmap's colour table does not fit its record", at);
        for (std::uint32_t i = 0; i < used; ++i)
            palette.push_back(RGB(r.U8(tableAt + i * 4 + 2), r.U8(tableAt + i * 4 + 1), r.U8(tableAt + i * 4)));
        // A short table is padded with black so every possible pixel index has a colour.
        palette.resize(max, clBlack);
    }
    // Rows are padded to a multiple of 4 bytes: a width of 10 at 24 bits gives (240 + 31) / 32 * 4
    // = 32 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    if (rowBytes * std::uint64_t(height) > bitsSize)
        BadData("A bitmap's pixels do not fit its record", at);
    const TPixelFormat format = bits == 1    ? pf1bit
                                : bits == 4  ? pf4bit
                                : bits == 8  ? pf8bit
                                : bits == 24 ? pf24bit
                                             : pf32bit;
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    if (!palette.empty())
        bitmap->SetPalette(palette);
    // The padded rows are copied as they are, so the bitmap's scanlines take the same layout as
    // the record.
    std::span<const std::uint8_t> pixels = r.Bytes(bitsAt, std::size_t(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        const int srcRow = rawHeight > 0 ? height - 1 - y : y; // bottom-up unless the height is negative
        std::memcpy(bitmap->ScanLine(y), pixels.data() + std::size_t(srcRow) * rowBytes, std::size_t(rowBytes));
    }
    return bitmap;
}

TDib WriteDib(const TBitmap& source, bool alpha) {
    // Works on a copy so that changing the pixel format below leaves the caller's bitmap
    // untouched.
    TBitmap copy;
    copy.Assign(source);
    const int w = copy.GetWidth(), h = copy.GetHeight();
    TDib dib;
    ByteWriter head;
    // A 40-byte header with a positive height (rows bottom-up), one plane, no compression, an
    // image size of 0 and no colour table.
    head.U32(40);
    head.I32(w);
    head.I32(h);
    head.U16(1);
    head.U16(alpha ? 32 : 24);
    head.U32(0);
    head.U32(0);
    head.I32(3780); // 96 dpi in pixels per metre
    head.I32(3780);
    head.U32(0);
    head.U32(0);
    dib.Header = std::move(head.Data());
    if (alpha) {
        // Bitmaps without a real alpha channel take alpha from the transparent colour: pixels
        // equal to it become fully clear, all others opaque.
        const bool keyed = !(copy.GetPixelFormat() == pf32bit && copy.GetAlphaFormat() != afIgnored);
        const TColor key = keyed && copy.GetTransparent() ? ColorToRGB(copy.GetTransparentColor()) : clNone;
        // Straight (non-premultiplied) alpha is premultiplied on the way out; other 32-bit alpha
        // is taken as already premultiplied.
        const bool straight = copy.GetPixelFormat() == pf32bit && copy.GetAlphaFormat() == afDefined;
        dib.Bits.resize(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            // Row y goes to row h - 1 - y because the header's positive height makes the output
            // bottom-up.
            std::uint8_t* dst = dib.Bits.data() + std::size_t(h - 1 - y) * w * 4;
            const std::uint8_t* row = keyed ? nullptr : copy.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                std::uint8_t* px = dst + x * 4;
                if (keyed) {
                    const TColor c = copy.GetPixel(x, y);
                    const bool clear = c == key;
                    px[0] = clear ? 0 : std::uint8_t(GetBValue(c));
                    px[1] = clear ? 0 : std::uint8_t(GetGValue(c));
                    px[2] = clear ? 0 : std::uint8_t(GetRValue(c));
                    px[3] = clear ? 0 : 255;
                } else {
                    const std::uint8_t a = row[x * 4 + 3];
                    for (int k = 0; k < 3; ++k)
                        px[k] = straight ? std::uint8_t((row[x * 4 + k] * a + 127) / 255) : std::min(row[x * 4 + k], a);
                    px[3] = a;
                }
            }
        }
    } else {
        // Forcing 24 bits makes the scanlines match the header's bit count, so rows can be copied
        // whole.
        copy.SetPixelFormat(pf24bit);
        const std::size_t rowBytes = std::size_t(copy.RowBytes());
        dib.Bits.resize(rowBytes * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(dib.Bits.data() + std::size_t(h - 1 - y) * rowBytes, copy.ScanLine(y), rowBytes);
    }
    return dib;
}

// ---- the play state ----

std::uint32_t PenStyleBits(TPenStyle s) {
    switch (s) {
    case psDash:
        return 1;
    case psDot:
        return 2;
    case psDashDot:
        return 3;
    case psDashDotDot:
        return 4;
    case psClear:
        return 5;
    case psInsideFrame:
        return 6;
    default:
        return 0;
    }
}

// The inverse of SetPenCapJoin: the end cap is packed into bits 8 to 11 and the join into bits 12
// to 15, with round encoded as 0 for both.
std::uint32_t PenCapJoinBits(const TPenData& pen) {
    return (pen.EndCap == pecSquare ? 0x100u
            : pen.EndCap == pecFlat ? 0x200u
                                    : 0u) |
           (pen.JoinStyle == pjsBevel   ? 0x1000u
            : pen.JoinStyle == pjsMiter ? 0x2000u
                                        : 0u);
}

TPenStyle PenStyleOf(std::uint32_t bits) {
    static const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
    // The low four bits index the same order PenStyleBits produces; values 7 to 15 fall back to
    // solid.
    return (bits & 0xF) < 7 ? styles[bits & 0xF] : psSolid;
}

void SetPenCapJoin(TPenData& pen, std::uint32_t bits) {
    pen.EndCap = (bits & 0xF00) == 0x100 ? pecSquare : (bits & 0xF00) == 0x200 ? pecFlat : pecRound;
    pen.JoinStyle = (bits & 0xF000) == 0x1000 ? pjsBevel : (bits & 0xF000) == 0x2000 ? pjsMiter : pjsRound;
}

std::uint32_t BrushStyleBits(TBrushStyle style) {
    return style == bsSolid ? 0 : style == bsClear ? 1 : 2;
}

std::uint32_t BrushHatchBits(TBrushStyle style) {
    // Hatch styles are numbered from bsHorizontal, so this relies on them following it in order.
    return style >= bsHorizontal ? std::uint32_t(style - bsHorizontal) : 0;
}

TBrushStyle BrushStyleOf(std::uint32_t style, std::uint32_t hatch) {
    // Only hatch numbers 0 to 5 are accepted, matching what BrushHatchBits can produce; anything
    // else draws solid.
    return style == 1 ? bsClear : style == 2 && hatch <= 5 ? TBrushStyle(bsHorizontal + hatch) : bsSolid;
}

TFontStyles FontStylesOf(int weight, bool italic, bool underline, bool strikeOut) {
    TFontStyles style;
    // Weights of 600 and above count as bold; the weight itself is not kept.
    if (weight >= 600)
        style.Include(fsBold);
    if (italic)
        style.Include(fsItalic);
    if (underline)
        style.Include(fsUnderline);
    if (strikeOut)
        style.Include(fsStrikeOut);
    return style;
}

TXForm TMetafileBuilder::Current() const {
    const TMapping& m = S.Map;
    // The world transform is applied first, then the page mapping scaled by the device resolution,
    // then the device-to-picture step.
    return m.World.Then(m.PageTransform(DevPerMmX, DevPerMmY)).Then(DeviceToPicture);
}

void TMetafileBuilder::Push(TMetafileRecord r, std::size_t at) {
    // Caps the record count so a hostile or broken file cannot grow the output without bound.
    if (FOut.Records.size() >= MaxMetafileRecords)
        BadData("The metafile has too many records", at);
    FOut.Records.push_back(std::move(r));
}

namespace {

/// A transform a canvas can draw with: finite, not huge, invertible.
bool Usable(const TXForm& x) {
    for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(v) || std::fabs(v) > 1e9)
            return false;
    // A near-zero determinant means the transform flattens the drawing and cannot be inverted.
    return std::fabs(x.eM11 * x.eM22 - x.eM12 * x.eM21) > 1e-12;
}

} // namespace

TMetafileRecord TMetafileBuilder::Make(TMetafileRecordKind kind) const {
    TMetafileRecord r;
    r.Kind = kind;
    r.Pen = S.Pen;
    r.Brush = S.Brush;
    r.Font = S.Font;
    // The font colour comes from the separate text colour state, so selecting a font never sets
    // the colour text is drawn in.
    r.Font.Color = S.TextColor;
    r.BkMode = S.BkMode;
    r.BkColor = S.BkColor;
    r.BkColorSet = S.BkColorSet;
    r.Filter = S.Filter;
    return r;
}

TMetafileRecord& TMetafileBuilder::Emit(TMetafileRecordKind kind) {
    const TXForm current = Current();
    // The caller still gets a record to fill, but FDiscard is never pushed, so its drawing is
    // dropped.
    if (!Usable(current)) {
        // a mapping that collapses the drawing (an extent of 0, say) draws nothing
        FDiscard = Make(kind);
        return FDiscard;
    }
    // S.Emitted is part of S, so a Restore also brings back the builder's record of which
    // transform was last emitted.
    if (!(current == S.Emitted)) {
        TMetafileRecord t = Make(mrSetWorldTransform);
        t.XForm = current;
        Push(std::move(t));
        S.Emitted = current;
    }
    Push(Make(kind));
    return FOut.Records.back();
}

TMetafileRecord* TMetafileBuilder::EmitBox(TMetafileRecordKind kind, const TRect& box) {
    // An empty box emits nothing, not even a pending transform record.
    if (box.IsEmpty())
        return nullptr;
    TMetafileRecord& r = Emit(kind);
    r.R = box;
    return &r;
}

void TMetafileBuilder::Plain(TMetafileRecordKind kind) {
    Push(Make(kind));
}

void TMetafileBuilder::Save(std::size_t at) {
    if (FSaved.size() >= std::size_t(MaxMetafileSaveDepth))
        BadData("Saved states nest too deep", at);
    // The save record is pushed before the copy is stacked, pairing it with the restore record
    // each pop writes.
    Plain(mrSaveState);
    FSaved.push_back(S);
}

void TMetafileBuilder::Restore(int relative) {
    // negative: that many levels back; positive: back to that absolute level
    std::int64_t pops = relative < 0 ? -std::int64_t(relative) : std::int64_t(FSaved.size()) - relative + 1;
    // A request for more levels than are saved is ignored entirely, not partly applied.
    if (pops <= 0 || pops > std::int64_t(FSaved.size()))
        return;
    for (; pops > 0; --pops) {
        S = FSaved.back();
        FSaved.pop_back();
        Plain(mrRestoreState);
    }
}

void TMetafileBuilder::AlignText(TMetafileRecord& r) const {
    const int align = S.TextAlign;
    const int horizontal = align & 6, vertical = align & 24; // TA_RIGHT 2, TA_CENTER 6; TA_BOTTOM 8, TA_BASELINE 24
    if (horizontal == 0 && vertical == 0)
        return;
    double dx = 0, dy = 0;
    try {
        TMetafile scratch;
        TMetafileCanvas measure(scratch);
        measure.Font().SetData(r.Font);
        // An explicit per-character advance list sets the width; otherwise the measured text
        // extent is used.
        if (horizontal) {
            long long width = 0;
            if (!r.Dx.empty())
                for (int d : r.Dx)
                    width += d;
            else
                width = measure.TextExtent(r.Text).cx;
            dx = horizontal == 6 ? -double(width) / 2 : -double(width);
        }
        if (vertical) {
            const TTextMetric m = measure.GetTextMetrics();
            // Baseline alignment lifts the point by the ascent, bottom alignment by the full
            // height.
            dy = vertical == 24 ? -m.tmAscent : -m.tmHeight;
        }
    } catch (const Exception&) {
        return; // no font to measure with: left where the file put it
    }
    // along the baseline and down from it, turned by the escapement (counter-clockwise on the page)
    const double a = r.Font.Orientation * 3.14159265358979323846 / 1800;
    const double ox = dx * std::cos(a) + dy * std::sin(a), oy = -dx * std::sin(a) + dy * std::cos(a);
    auto coord = [](double v) {
        // Results are rounded and clamped to the coordinate range, so a large offset cannot
        // overflow an int.
        return int(std::clamp<double>(std::round(v), -double(MaxMetafileCoord), double(MaxMetafileCoord)));
    };
    r.A = coord(r.A + ox);
    r.B = coord(r.B + oy);
}

std::vector<TPoint> TMetafileBuilder::FlattenBezier(std::span<const TPoint> p) {
    std::vector<TPoint> out;
    if (p.empty())
        return out;
    out.push_back(p[0]);
    constexpr int Steps = 16;
    // Each cubic segment uses the previous end point plus three more; 4 points give 17 output
    // points and 7 give 33. A trailing group of fewer than three is dropped.
    for (std::size_t i = 1; i + 2 < p.size(); i += 3) {
        const TPoint a = p[i - 1], b = p[i], c = p[i + 1], d = p[i + 2];
        for (int s = 1; s <= Steps; ++s) {
            const double t = double(s) / Steps, u = 1 - t;
            const double x = u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * d.X;
            const double y = u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * d.Y;
            out.push_back(Point(int(std::lround(x)), int(std::lround(y))));
        }
    }
    return out;
}

void TMetafileBuilder::SetBkMode(std::uint32_t mode) {
    // Any mode other than TRANSPARENT is treated as opaque.
    S.BkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
}

void TMetafileBuilder::SetBkColor(std::uint32_t colorref) {
    S.BkColor = FromColorref(colorref);
    S.BkColorSet = true;
}

void TMetafileBuilder::SetTextColor(std::uint32_t colorref) {
    S.TextColor = FromColorref(colorref);
}

void TMetafileBuilder::SetStretchMode(std::uint32_t mode) {
    S.Filter = mode == StretchHalftone ? sfSmooth : sfNearest;
}

void TMetafileBuilder::SetTextAlign(std::uint32_t align) {
    // Keeps only bits 1 to 4, the horizontal and vertical alignment bits that AlignText reads.
    S.TextAlign = int(align & 30);
}

void TMetafileBuilder::RoundRect(const TRect& box, int cornerWidth, int cornerHeight) {
    if (TMetafileRecord* r = EmitBox(mrRoundRect, box)) {
        r->A = cornerWidth;
        r->B = cornerHeight;
    }
}

void TMetafileBuilder::SetPixel(int x, int y, std::uint32_t colorref) {
    TMetafileRecord& r = Emit(mrSetPixel);
    r.A = x;
    r.B = y;
    r.Color = FromColorref(colorref);
}

void TMetafileBuilder::Select(const TMetafileObject& o) {
    if (o.Kind == TMetafileObject::Pen)
        S.Pen = o.PenData;
    else if (o.Kind == TMetafileObject::Brush)
        S.Brush = o.BrushData;
    else if (o.Kind == TMetafileObject::Font)
        S.Font = o.FontData;
}

void TMetafileBuilder::LineTo(TPoint to) {
    TMetafileRecord& r = Emit(mrLineTo);
    // The line starts at the current position, which then moves to its end point.
    r.From = S.Pos;
    r.Points = {to};
    S.Pos = to;
}

void TMetafileBuilder::DrawBitmap(const TRect& dest, const TRect& source, std::unique_ptr<TBitmap> bitmap) {
    TMetafileRecord& r = Emit(mrDrawBitmap);
    r.R = dest;
    r.SourceRect = source;
    // The record takes ownership; the shared pointer lets copies of the record share the bitmap.
    r.Bitmap = std::shared_ptr<const TBitmap>(std::move(bitmap));
}

void TMetafileBuilder::PolyPolygon(const std::vector<std::vector<TPoint>>& polygons) {
    if (polygons.empty() || polygons.front().empty())
        return;
    if (polygons.size() == 1) {
        Emit(mrPolygon).Points = polygons[0];
        return;
    }
    // One figure visiting every polygon and coming back along the same edge fills as the
    // polygons together do under the alternate rule; the outlines are drawn on their own.
    if (S.Brush.Style != bsClear) {
        std::vector<TPoint> all;
        const TPoint home = polygons.front().front();
        for (const auto& p : polygons) {
            all.insert(all.end(), p.begin(), p.end());
            all.push_back(p.front());
            all.push_back(home);
        }
        TMetafileRecord& r = Emit(mrPolygon);
        r.Points = std::move(all);
        // The combined figure's connecting edges must not be stroked, so its own pen is cleared.
        r.Pen.Style = psClear;
    }
    if (S.Pen.Style != psClear)
        for (const auto& p : polygons) {
            std::vector<TPoint> closed = p;
            // Each outline is closed by repeating its first point.
            closed.push_back(p.front());
            Emit(mrPolyline).Points = std::move(closed);
        }
}

} // namespace vgl::graphics_detail
