#pragma once
// The text road, stage 3 of 5: shaping (the stages are listed in text_clusters.h).
//
// Contract of this stage. Each piece of stage 2 (FaceRuns, text_runs.h) is shaped by HarfBuzz in
// its face, with the whole text as its context, so that a piece in a fallback face joins its
// neighbours as the whole line would; kerning is off, so that the widths agree with the measured
// advances. This is the one place where text meets HarfBuzz (ShapePiece), and so the one place
// that decides the characters that take no room: the default-ignorable characters
// (IsDefaultIgnorable, text_clusters.h) and the controls (IsControlCharacter) are removed from the
// glyphs (their code units join a neighbouring cluster), never drawn as a space glyph or a
// missing-glyph box; a line is shaped as it would be without its controls. A piece that starts
// inside a cluster cut for its length (TFaceRun::Cut) is shaped without a placeholder for the
// letter it lacks.
//
// The result, a laid-out text (TShapedText: the pieces with their glyphs in font units of their
// faces, in visual order), is what stage 4 measures (text_measure.h), what the canvas draws and
// what the PDF export writes. A thread keeps its last laid-out texts, so that measuring a text and
// drawing it, on the measuring canvas and on the output at any resolution, shape it once.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/font_registry.h"

namespace vgl {

/// A glyph as shaping places it, in font units of its face.
struct TPlacedGlyph {
    std::uint32_t Glyph = 0;
    int Advance = 0;              ///< the pen's move after the glyph
    int XOffset = 0, YOffset = 0; ///< from the pen; y upwards
    int Cluster = 0;              ///< the first code unit of its cluster in the whole text
    bool Mark = false;            ///< the face classes the glyph as a combining mark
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

/// A laid-out text: its pieces in visual order (left to right). An empty text has none.
struct TShapedText {
    std::vector<TShapedPiece> Pieces;
};

/// `text` in `font` for the paragraph direction `rtl`, laid out by stages 1 to 3: in pieces of one
/// face and level, each shaped with the rest of the text as context. Without `fallback` every
/// piece is in font's face (a character it lacks is its missing glyph). The result is shared: a
/// thread hands out its recent texts (up to kMaxKeptShapedText code units) again while no font is
/// registered and no fallback answer is forgotten.
std::shared_ptr<const TShapedText> ShapeInFaces(const TFontMatch& font, StringView text, bool rtl,
                                                bool fallback = true);

/// `text` laid out in `face` alone (as ShapeInFaces without fallback, every piece in the face),
/// for a caller that holds the face by reference; not kept. Its pieces' Font is empty (the face
/// is the caller's).
TShapedText ShapeInFace(const TFontFace& face, StringView text, bool rtl);

/// Longest text a thread keeps laid out, and how many it keeps.
constexpr std::size_t kMaxKeptShapedText = 4096;
constexpr std::size_t kKeptShapedTexts = 8;

/// The glyphs of the units `start`.. (`length` of them) of `text` at bidirectional level
/// `bidiLevel` in `face`, shaped as one piece with the rest of `text` as context, appended to
/// `glyphs` in drawing order. `cut`: the piece starts inside a cluster cut for its length. The one
/// call of HarfBuzz of the text road.
void ShapePiece(const TFontFace& face, StringView text, int start, int length, int bidiLevel, bool cut,
                std::vector<TPlacedGlyph>& glyphs);

} // namespace vgl
