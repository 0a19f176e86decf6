#include "platform/graphics/shaped_text.h"

#include <algorithm>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/text_measure.h"

namespace vgl {

std::vector<TShapedPiece> ShapeInFaces(const TFontMatch& font, StringView text, bool rtl) {
    std::vector<TShapedPiece> pieces;
    if (text.empty() || !font.Face)
        return pieces;
    for (TFaceRun& run : FaceRuns(font, text, rtl)) {
        TShapedPiece piece;
        piece.BidiLevel = run.BidiLevel;
        piece.TextStart = run.TextStart;
        piece.TextLength = run.TextLength;
        piece.Fallback = run.Fallback;
        const TGlyphRun shaped = ShapeTextRun(*run.Font.Face, text, run.TextStart, run.TextLength, run.BidiLevel, true);
        piece.Font = std::move(run.Font);
        piece.Glyphs.resize(shaped.Glyphs.size());
        for (std::size_t g = 0; g < shaped.Glyphs.size(); ++g)
            piece.Glyphs[g] = {shaped.Glyphs[g], shaped.Advances[g], shaped.XOffsets[g], shaped.YOffsets[g],
                               shaped.Clusters[g]};
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void ShapedUnitAdvances(std::span<const TShapedPiece> pieces, int emPixels, std::span<int> advances) {
    std::fill(advances.begin(), advances.end(), 0);
    // Font units by cluster start first, so that a cluster's glyphs are rounded together.
    std::vector<std::int64_t> units(advances.size(), 0);
    std::vector<const TShapedPiece*> pieceOf(advances.size(), nullptr);
    for (const TShapedPiece& piece : pieces)
        for (const TPlacedGlyph& g : piece.Glyphs)
            if (g.Cluster >= 0 && std::size_t(g.Cluster) < advances.size()) {
                units[std::size_t(g.Cluster)] += g.Advance;
                pieceOf[std::size_t(g.Cluster)] = &piece;
            }
    for (std::size_t i = 0; i < advances.size(); ++i)
        if (const TShapedPiece* piece = pieceOf[i]) {
            const TFontFace& face = *piece->Font.Face;
            advances[i] =
                ScaleFontUnits(int(units[i]), emPixels, face.UnitsPerEm()) + (piece->Font.SimulatedBold ? 1 : 0);
        }
}

} // namespace vgl
