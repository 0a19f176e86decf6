#pragma once
// The text road, stage 4 of 5: lines (the stages are listed in text_clusters.h). Text
// measurement: integer advances of characters at a pixel size, by which lines are measured, cut
// and aligned, cumulative extents and text metrics, as the platform's measuring calls gave them.
// No kerning is applied.
//
// Contract of this stage. It takes the laid-out text of stage 3 (or, for a text drawn character
// by character, the characters themselves) and gives one advance per code unit: a cluster's
// advance on its first unit, 0 on the others. A control or default-ignorable character
// (text_clusters.h) has no advance. Drawing (canvas.h) moves its pen by these advances, so that
// what is measured is what is drawn.
//
// Advance rule: the em height in pixels is E (the font's -Height; a positive Height is a cell
// height and gives E = round(Height × unitsPerEm / (winAscent + winDescent))). A glyph's advance
// is its hmtx advance in font units × E / unitsPerEm, rounded to the nearest integer with halves
// to even, plus one pixel when bold is simulated. A character the font does not map is measured in
// the face that draws it in its place (FallbackFont, font_fallback.h) by that face's advance at the
// same em; one that no face maps takes the advance of glyph 0. A text that needs shaping (marks,
// joiners, scripts beyond U+0300, right to left) is measured by its shaped clusters instead: a
// cluster's glyph advances in font units together, scaled the same way (ShapedUnitAdvances). Vertical metrics: ascent =
// round(winAscent × E / unitsPerEm) and descent likewise (halves to even), height = ascent +
// descent.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/graphics/shaped_text.h"

namespace vgl {

struct TTextMetric {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 400;
    int tmOverhang = 0;
    bool tmItalic = false;
    bool tmUnderlined = false;
    bool tmStruckOut = false;
    char16_t tmDefaultChar = 0;
    char16_t tmBreakChar = 0x20;
    std::uint8_t tmCharSet = 1;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

/// `value` font units at an em of `emPixels` pixels, rounded half to even.
int ScaleFontUnits(int value, int emPixels, int unitsPerEm);

/// The advance of every code unit of a laid-out text at an em of `emPixels` pixels: a cluster's
/// glyphs' advances together (rounded half to even, plus one pixel when the piece's bold is
/// simulated) on its first unit, 0 on the others. `advances` has one entry per code unit.
void ShapedUnitAdvances(const TShapedText& shaped, int emPixels, std::span<int> advances);

/// A font selected at a pixel size: the measuring half of a device context's font.
class TFontMeasure {
public:
    /// Raises EInvalidOperation when no font is registered.
    explicit TFontMeasure(const TFontData& font);
    TFontMeasure(TFontMatch match, int height, TFontStyles style = {});

    /// The measure of `font` shared by the calls of one thread: each thread keeps the measures of
    /// its recent fonts (by name, height and style) while the font registry does not change, with
    /// the advances of the first 256 code points in a table. Raises as the constructor does.
    static std::shared_ptr<const TFontMeasure> Shared(const TFontData& font);

    const TFontMatch& Match() const { return FMatch; }
    int EmHeight() const { return FEm; }

    /// Advance of one code point in pixels.
    int CharAdvance(char32_t codePoint) const {
        return codePoint < FLatin.size() ? FLatin[codePoint] : MeasureAdvance(codePoint);
    }
    /// The advances of the code points below the table's size (empty unless made by Shared).
    const std::vector<int>& LatinAdvances() const { return FLatin; }
    /// The advance CharAdvances gives the code unit at `i` of `text`.
    int UnitAdvance(StringView text, std::size_t i) const {
        return i > 0 && IsSurrogatePairAt(text, i - 1) ? 0 : CharAdvance(CodePointAt(text, i));
    }
    /// One advance per UTF-16 code unit; the second unit of a surrogate pair gets 0. A text that
    /// is not drawn character by character (IsCharacterByCharacterText) is measured shaped, in
    /// the paragraph direction `rtl` (shaped_text.h): a cluster's advance on its first unit, 0 on
    /// the others.
    std::vector<int> CharAdvances(StringView text, bool rtl = false) const;
    /// Cumulative extents: entry i is the width of the first i + 1 code units (the platform's
    /// extent call with no maximum).
    std::vector<int> TextExtentEx(StringView text) const;
    /// Width of the whole text and the font's cell height.
    TSize TextExtent(StringView text) const;
    const TTextMetric& TextMetric() const { return FMetric; }

private:
    void Init(int height, TFontStyles style);
    int MeasureAdvance(char32_t codePoint) const;
    TFontMatch FMatch;
    std::vector<int> FLatin; ///< advances of the first code points (measures made by Shared)
    int FEm = 0;
    int FUpem = 1;
    TTextMetric FMetric;
};

} // namespace vgl
