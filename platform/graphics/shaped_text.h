#pragma once
// Shaped text: a text as every output draws it. The text is cut into pieces of one face and one
// bidirectional level (FaceRuns: whole clusters, fallback faces where the font lacks a character),
// and each piece is shaped by HarfBuzz with the whole text as its context, so that a piece in a
// fallback face joins its neighbours as the whole line would. The canvas draws and measures
// through it, and the PDF export writes the same glyphs at the same places.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/font_registry.h"

namespace vgl {

/// A glyph as shaping places it, in font units of its face.
struct TPlacedGlyph {
    std::uint32_t Glyph = 0;
    int Advance = 0;              ///< the pen's move after the glyph
    int XOffset = 0, YOffset = 0; ///< from the pen; y upwards
    int Cluster = 0;              ///< the first code unit of its cluster in the whole text
};

/// A piece of a text in one face at one bidirectional level, shaped.
struct TShapedPiece {
    int BidiLevel = 0; ///< even: left to right, odd: right to left
    int TextStart = 0; ///< first UTF-16 code unit of the piece in the text
    int TextLength = 0;
    TFontMatch Font; ///< the face that draws it: the text's own font or a fallback
    bool Fallback = false;
    std::vector<TPlacedGlyph> Glyphs; ///< in drawing (visual) order
};

/// `text` in `font` for the paragraph direction `rtl`, in pieces of one face and level in visual
/// order (left to right), each shaped with the rest of the text as context. An empty text has none.
std::vector<TShapedPiece> ShapeInFaces(const TFontMatch& font, StringView text, bool rtl);

/// The advance of every code unit of a shaped text at an em of `emPixels` pixels: a cluster's
/// glyphs' advances together (rounded half to even, plus one pixel when the piece's bold is
/// simulated) on its first unit, 0 on the others. `advances` has one entry per code unit.
void ShapedUnitAdvances(std::span<const TShapedPiece> pieces, int emPixels, std::span<int> advances);

} // namespace vgl
