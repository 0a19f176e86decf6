// Text on the text road: the input (after one settings byte) as UTF-16 code units, every unit
// possible, cut into clusters, runs of one face and level, shaped, measured and drawn on a small
// bitmap in the label font, as the canvas and the PDF export take it. The clusters and runs keep
// their invariants: a cluster holds at most kMaxClusterCharacters characters and never starts
// inside a surrogate pair, runs cover the text in whole clusters, and every code unit has one
// advance.
// links: vgl_platform_graphics
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/shaped_text.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_measure.h"
#include "platform/graphics/text_runs.h"

using namespace vgl;

namespace {

/// Texts longer than this are cut: the road's cost grows with the length, which the tests bound.
constexpr std::size_t kMaxUnits = 2048;

void CheckClusters(StringView text, const TTextClusters& clusters) {
    fuzz::Require(clusters.Size() == text.size(), "clusters cover the text");
    fuzz::Require(clusters.StartsAt(0) && clusters.StartsAt(text.size()), "clusters start at both ends");
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (clusters.StartsAt(i))
            characters = 0;
        if (i > 0 && IsSurrogatePairAt(text, i - 1)) {
            fuzz::Require(!clusters.StartsAt(i), "no cluster starts inside a surrogate pair");
            continue;
        }
        fuzz::Require(++characters <= kMaxClusterCharacters, "a cluster holds at most 32 characters");
        const std::size_t start = clusters.StartBefore(i), end = clusters.EndAfter(i);
        fuzz::Require(start <= i && i < end && clusters.StartsAt(start) && clusters.StartsAt(end),
                      "a unit lies in its cluster");
    }
}

void CheckRuns(StringView text, const TTextClusters& clusters, const std::vector<TFaceRun>& runs) {
    std::vector<bool> covered(text.size(), false);
    for (const TFaceRun& run : runs) {
        fuzz::Require(run.TextStart >= 0 && run.TextLength > 0 &&
                          std::size_t(run.TextStart + run.TextLength) <= text.size(),
                      "a run lies in the text");
        fuzz::Require(clusters.StartsAt(std::size_t(run.TextStart)) &&
                          clusters.StartsAt(std::size_t(run.TextStart + run.TextLength)),
                      "a run holds whole clusters");
        fuzz::Require(run.Font.Face != nullptr, "a run has a face");
        for (int i = run.TextStart; i < run.TextStart + run.TextLength; ++i) {
            fuzz::Require(!covered[std::size_t(i)], "runs do not overlap");
            covered[std::size_t(i)] = true;
        }
    }
    fuzz::Require(std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }), "runs cover the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterLabelFonts();
        return true;
    }();
    (void)registered;
    fuzz::FuzzInput input(data, size);
    const std::uint8_t settings = input.Byte();
    const bool rtl = (settings & 1) != 0, bold = (settings & 2) != 0;
    String text = input.RestAsUtf16();
    if (text.size() > kMaxUnits)
        text.resize(kMaxUnits);
    fuzz::Guarded([&] {
        const TTextClusters clusters(text);
        CheckClusters(text, clusters);
        const TFontMatch label = FindFont(u"Arial Narrow", bold, false);
        CheckRuns(text, clusters, FaceRuns(label, text, rtl, clusters));
        const auto shaped = ShapeInFaces(label, text, rtl);
        for (const TShapedPiece& piece : shaped->Pieces)
            for (const TPlacedGlyph& g : piece.Glyphs)
                fuzz::Require(g.Cluster >= piece.TextStart && g.Cluster < piece.TextStart + piece.TextLength,
                              "a glyph stands for its piece's text");
        TFontData font;
        font.Name = u"Arial Narrow";
        font.Height = -20;
        if (bold)
            font.Style = {fsBold};
        const TFontMeasure measure(font);
        fuzz::Require(measure.CharAdvances(text, rtl).size() == text.size(), "an advance per code unit");
        ShapeText(*label.Face, text, rtl);
        TBitmap bitmap;
        bitmap.SetSize(160, 40);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Font().SetName(font.Name);
        canvas.Font().SetHeight(font.Height);
        canvas.Font().SetStyle(font.Style);
        const TRect clip{2, 2, 150, 30};
        canvas.ExtTextOut(4, 4, ETO_CLIPPED | (rtl ? ETO_RTLREADING : 0), &clip, text, {});
    });
    return 0;
}
