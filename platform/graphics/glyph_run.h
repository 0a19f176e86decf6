#pragma once
// Glyph runs: the laid-out text of the text road's shaping stage (shaped_text.h) in one face, as
// the PDF export writes it: each piece's glyph ids with advances and offsets in thousandths of an
// em, and the cluster map back to the text. A run is a piece of the laid-out text (one
// bidirectional level, and no more of a long cluster than the road shapes at once). Texts of
// Latin characters that a face shapes one by one take a shortcut here that gives what shaping
// gives (ShapeByCharacters), and a face keeps the runs of its short texts (ShapeTextShared).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/font_face.h"
#include "platform/graphics/shaped_text.h"

namespace vgl {

struct TGlyphRun {
    int BidiLevel = 0;                   ///< even: left to right, odd: right to left
    int TextStart = 0;                   ///< first UTF-16 code unit of the run in the text
    int TextLength = 0;                  ///< code units of the run
    std::vector<std::uint32_t> Glyphs;   ///< glyph ids in drawing (visual) order
    std::vector<int> Advances;           ///< per glyph, thousandths of an em
    std::vector<int> XOffsets, YOffsets; ///< per glyph, thousandths of an em
    std::vector<int> Clusters;           ///< per glyph: index of its first code unit in the text
    std::vector<bool> IsMark;            ///< per glyph: a combining mark (diacritic)
};

/// `text` laid out in `face` alone (ShapeInFace). `rtl` sets the paragraph direction (initial
/// bidi level 1). The runs come in visual order, left to right. An empty text gives no runs.
std::vector<TGlyphRun> ShapeText(const TFontFace& face, StringView text, bool rtl);

/// A piece of a laid-out text as a run of its face, in thousandths of an em.
TGlyphRun GlyphRunOf(const TShapedPiece& piece, const TFontFace& face);

/// A character's glyph and its advance (thousandths of an em) in a text shaped character by
/// character.
struct TCharGlyph {
    std::uint32_t Glyph = 0;
    int Advance = 0;
};

/// Whether the face shapes `text` character by character: a left-to-right text of Latin and
/// common characters (U+0020..U+024F, no controls, no soft hyphen) that the face all has, when no
/// substitution or positioning of the face applies to such a text (kerning is off). Then `glyphs`
/// holds each code unit's glyph, in text order: what ShapeText gives as one run without offsets,
/// marks or clusters of more than one unit.
bool ShapeByCharacters(const TFontFace& face, StringView text, bool rtl, std::vector<TCharGlyph>& glyphs);

/// Longest text (in code units) whose shaping a face keeps, and how many texts it keeps per
/// direction: a line of a label is shorter, and a full face holds some 3 MB per direction.
constexpr std::size_t MaxSharedShapedText = 64;
constexpr std::size_t MaxSharedShapedTexts = 2048;

/// ShapeText's result, shared: the face keeps the result of a text of at most MaxSharedShapedText
/// units (the first MaxSharedShapedTexts texts per direction; later ones are shaped for the one
/// call) and hands it out again instead of shaping the text anew. Safe from any thread.
std::shared_ptr<const std::vector<TGlyphRun>> ShapeTextShared(const TFontFace& face, StringView text, bool rtl);

} // namespace vgl
