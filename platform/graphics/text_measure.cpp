/*
 * Turns one font's units into the whole-pixel advances and metrics of text at one em size.
 * ScaleFontUnits is the single rounding rule used for every scaling here. Init derives the em and
 * the text metrics from the matched face. MeasureAdvance gives one code point's advance, and
 * Shared fills a 256-entry table with it. CharAdvances measures a text either per code point or,
 * when it needs shaping, per shaped cluster, and TextExtentEx and TextExtent are both built from
 * its result.
 */
#include "platform/graphics/text_measure.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/text_clusters.h"
#include "platform/rtl/same_units.h"

namespace vgl {

// The product is formed in 64 bits and rounded on its magnitude, so halves go to even
// symmetrically about zero. Example: 1229 units at 16 px with 2048 per em gives n = 19664, q = 9,
// r = 1232; 2r > 2048, so 10. For 1024 units at 3 px, 2r == d and q = 1 is odd, so 2.
int ScaleFontUnits(int value, int emPixels, int unitsPerEm) {
    std::int64_t n = std::int64_t(value) * emPixels;
    std::int64_t d = unitsPerEm;
    bool negative = n < 0;
    if (negative)
        n = -n;
    std::int64_t q = n / d, r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1)))
        ++q;
    return int(negative ? -q : q);
}

void ShapedUnitAdvances(const TShapedText& shaped, int emPixels, std::span<int> advances) {
    std::fill(advances.begin(), advances.end(), 0);
    // Font units by cluster start first, so that a cluster's glyphs are rounded together.
    std::vector<std::int64_t> units(advances.size(), 0);
    std::vector<const TShapedPiece*> pieceOf(advances.size(), nullptr);
    // Each glyph's units are added at its cluster's first code unit, and glyphs whose cluster lies
    // outside the text are skipped. The piece kept for a unit is the last one seen with a glyph
    // there, and its face and simulated bold then scale the whole sum.
    for (const TShapedPiece& piece : shaped.Pieces)
        for (const TPlacedGlyph& g : piece.Glyphs)
            if (g.Cluster >= 0 && std::size_t(g.Cluster) < advances.size()) {
                units[std::size_t(g.Cluster)] += g.Advance;
                pieceOf[std::size_t(g.Cluster)] = &piece;
            }
    // A unit that no glyph names keeps the 0 written by the fill above.
    for (std::size_t i = 0; i < advances.size(); ++i)
        if (const TShapedPiece* piece = pieceOf[i]) {
            const TFontFace& face = *piece->Font.Face;
            advances[i] =
                ScaleFontUnits(int(units[i]), emPixels, face.UnitsPerEm()) + (piece->Font.SimulatedBold ? 1 : 0);
        }
}

TFontMeasure::TFontMeasure(const TFontData& font) : FMatch(FindFont(font)) {
    Init(font.Height, font.Style);
}

TFontMeasure::TFontMeasure(TFontMatch match, int height, TFontStyles style) : FMatch(std::move(match)) {
    Init(height, style);
}

// A negative height is the em itself, a positive one is a cell height. Example: 16 with 2048 per
// em and a cell of 2400 gives 32768 / 2400, which is 13 with remainder 1568, rounded up to 14.
void TFontMeasure::Init(int height, TFontStyles style) {
    const TOutlineMetrics& m = FMatch.Face->Metrics();
    FUpem = m.UnitsPerEm;
    int cell = m.WinAscent + m.WinDescent;
    if (height < 0)
        FEm = -height;
    else if (height > 0 && cell > 0)
        FEm = ScaleFontUnits(height, FUpem, cell);
    else // Height 0: the platform's default size (12 pixels at 96 per inch)
        FEm = 12;
    TTextMetric& t = FMetric;
    t.tmAscent = ScaleFontUnits(m.WinAscent, FEm, FUpem);
    t.tmDescent = ScaleFontUnits(m.WinDescent, FEm, FUpem);
    t.tmHeight = t.tmAscent + t.tmDescent;
    t.tmInternalLeading = t.tmHeight - FEm;
    // The line gap is reduced by whatever part of the cell lies beyond Ascent + Descent, and a
    // result of zero or less gives no external leading.
    int external = m.LineGap - (cell - (m.Ascent + m.Descent));
    t.tmExternalLeading = external > 0 ? ScaleFontUnits(external, FEm, FUpem) : 0;
    int bold = FMatch.SimulatedBold ? 1 : 0;
    t.tmAveCharWidth = ScaleFontUnits(m.AvgCharWidth, FEm, FUpem) + bold;
    t.tmMaxCharWidth = ScaleFontUnits(m.MaxAdvance, FEm, FUpem) + bold;
    t.tmWeight = FMatch.SimulatedBold ? 700 : m.Weight;
    t.tmOverhang = 0;
    t.tmItalic = FMatch.Face->IsItalic() || FMatch.SimulatedItalic;
    t.tmUnderlined = style.Contains(fsUnderline);
    t.tmStruckOut = style.Contains(fsStrikeOut);
    t.tmDefaultChar = m.DefaultChar;
    t.tmBreakChar = m.BreakChar;
}

std::shared_ptr<const TFontMeasure> TFontMeasure::Shared(const TFontData& font) {
    // Layout measures memo after memo in the same few fonts: building a measure (a font look-up)
    // and the advances of the common characters once per font keeps that to table reads.
    struct TRecent {
        std::uint64_t Generation = 0;
        String Name;
        int Height = 0;
        TFontStyles Style;
        std::shared_ptr<const TFontMeasure> Measure;
    };
    // There are eight entries per thread, overwritten in turn through next. An entry counts only
    // at the current registry generation, so a measure made before the registry changed is never
    // returned.
    thread_local std::array<TRecent, 8> recent;
    thread_local std::size_t next = 0;
    const std::uint64_t generation = FontRegistryGeneration();
    for (const TRecent& e : recent)
        if (e.Generation == generation && e.Height == font.Height && e.Style == font.Style &&
            SameUnits(e.Name, font.Name))
            return e.Measure;
    auto measure = std::make_shared<TFontMeasure>(font);
    // The table is filled before the measure is stored or returned, so that CharAdvance answers
    // code points below 256 from it. Measures built directly have an empty table and always call
    // MeasureAdvance.
    measure->FLatin.resize(256);
    for (char32_t c = 0; c < 256; ++c)
        measure->FLatin[c] = measure->MeasureAdvance(c);
    // A font with a longer name is still measured and returned, but it is not kept.
    if (font.Name.size() <= 64) {
        TRecent& e = recent[next];
        next = (next + 1) % recent.size();
        e.Generation = generation;
        e.Name = font.Name;
        e.Height = font.Height;
        e.Style = font.Style;
        e.Measure = measure;
    }
    return measure;
}

int TFontMeasure::MeasureAdvance(char32_t codePoint) const {
    if (TakesNoRoom(codePoint))
        return 0; // as shaping lays it out
    const TFontFace& face = *FMatch.Face;
    const std::uint32_t glyph = face.GlyphIndex(codePoint);
    // When no fallback face maps the character, the code falls through and uses the advance of
    // glyph 0 in this face.
    if (glyph == 0) [[unlikely]] {
        // Drawn from a fallback face at the same em, with that face's advance.
        if (const TFontMatch fallback = FallbackFont(FMatch, codePoint); fallback.Face) {
            const TFontFace& other = *fallback.Face;
            return ScaleFontUnits(other.GlyphAdvance(other.GlyphIndex(codePoint)), FEm, other.UnitsPerEm()) +
                   (fallback.SimulatedBold ? 1 : 0);
        }
    }
    return ScaleFontUnits(face.GlyphAdvance(glyph), FEm, FUpem) + (FMatch.SimulatedBold ? 1 : 0);
}

std::vector<int> TFontMeasure::CharAdvances(StringView text, bool rtl) const {
    std::vector<int> advances(text.size(), 0);
    if (!IsCharacterByCharacterText(text, rtl)) {
        ShapedUnitAdvances(*ShapeInFaces(FMatch, text, rtl), FEm, advances);
        return advances;
    }
    // The second unit of a pair keeps the 0 it was given at construction, because i skips over it.
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = CodePointAt(text, i);
        advances[i] = CharAdvance(c);
        if (c > 0xFFFF)
            ++i;
    }
    return advances;
}

std::vector<int> TFontMeasure::TextExtentEx(StringView text) const {
    // Running sums turn advances into extents. Example: [7, 0, 5] becomes [7, 7, 12].
    std::vector<int> extents = CharAdvances(text);
    for (size_t i = 1; i < extents.size(); ++i)
        extents[i] += extents[i - 1];
    return extents;
}

// Only the width depends on the text. The height is always the font's tmHeight, and the text is
// measured left to right.
TSize TFontMeasure::TextExtent(StringView text) const {
    int width = 0;
    for (int a : CharAdvances(text))
        width += a;
    return TSize{width, FMetric.tmHeight};
}

} // namespace vgl
