// Text on the text road: the input (after one settings byte) as UTF-16 code units, every unit
// possible, cut into clusters, runs of one face and level, shaped, measured and drawn on a small
// bitmap in the label font, as the canvas and the PDF export take it. The clusters and runs keep
// their invariants: a cluster holds at most kMaxClusterCharacters characters and never starts
// inside a surrogate pair, runs cover the text in whole clusters, every code unit has one
// advance, and an ignorable character draws no glyph. With a settings bit, every unit that is 0
// modulo 13 becomes a control or a character that ends a line (TAB, LF, VT, FF, CR, NEL, U+2028,
// U+2029, NUL, ESC, DEL, C1 controls), so that they stand among every script; the controls take no
// room: a text of them alone lays out without a glyph or an advance, and a text of the label face's
// own characters below U+0300 is as wide and draws the same with its controls as without them.
// With the settings' high bit the input's bytes pick pieces of right-to-left text instead (Hebrew
// and Arabic letters with their points, cantillation and Quranic marks, which faces other than the
// letters' draw, between Latin, digits, blanks and joiners), so that lines in pieces of several
// faces come often.
// With settings bit 6 the input's bytes spell the text from every bidirectional class and general
// category instead, one character or long runs of one class at a time (fuzz/unicode_alphabet.h):
// explicit embeddings, overrides and isolates past the depth of 125, controls, format characters,
// marks, separators, private use, unassigned codes, noncharacters and lone surrogates. The runs
// of one level lie at levels up to 126. With bit 3 the text is also drawn on a page of a printed
// document (cairo's PDF surface, each glyph mapped to its text, the faces subset when it ends).
// links: vgl_platform_graphics vgl_platform_printing
#include <algorithm>
#include <iterator>
#include <numeric>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/unicode_alphabet.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/shaped_text.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_measure.h"
#include "platform/graphics/text_runs.h"
#include "platform/printing/pdf_page_file.h"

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

/// The controls and the characters that end a line the fuzzer puts among the text.
constexpr char16_t kSprinkled[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029, 0x00, 0x1B, 0x7F, 0x80, 0x9F};

/// Every pixel of `text` drawn in `font` on a small white bitmap.
std::vector<TColor> Drawn(const TFontData& font, StringView text) {
    TBitmap bitmap;
    bitmap.SetSize(160, 40);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 160, 40));
    canvas.Font().SetName(font.Name);
    canvas.Font().SetHeight(font.Height);
    canvas.Font().SetStyle(font.Style);
    canvas.SetBkMode(TRANSPARENT);
    canvas.ExtTextOut(4, 4, 0, nullptr, text, {});
    std::vector<TColor> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x)
            pixels.push_back(bitmap.GetPixel(x, y));
    return pixels;
}

/// The controls of `text` take no room and draw nothing (see above).
void CheckControls(const TFontMatch& label, const TFontData& font, const TFontMeasure& measure, StringView text) {
    String controls, plain, plainWithControls;
    for (const Char c : text) {
        if (IsControlCharacter(c)) {
            controls += c;
            plainWithControls += c;
        } else if (c >= 0x20 && c < 0x300 && c != 0xAD && label.Face->GlyphIndex(c) != 0) {
            plain += c;
            plainWithControls += c;
        }
    }
    const auto shaped = ShapeInFaces(label, controls, false);
    for (const TShapedPiece& piece : shaped->Pieces)
        fuzz::Require(piece.Glyphs.empty(), "a control has no glyph");
    const std::vector<int> none = measure.CharAdvances(controls);
    fuzz::Require(std::all_of(none.begin(), none.end(), [](int a) { return a == 0; }), "a control has no advance");
    if (plainWithControls.size() > 64)
        return; // as much as the bitmap shows
    const std::vector<int> with = measure.CharAdvances(plainWithControls), without = measure.CharAdvances(plain);
    fuzz::Require(std::accumulate(with.begin(), with.end(), 0) == std::accumulate(without.begin(), without.end(), 0),
                  "controls add no width to a Latin line");
    fuzz::Require(Drawn(font, plainWithControls) == Drawn(font, plain), "a Latin line draws as without its controls");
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
        fuzz::Require(run.BidiLevel >= 0 && run.BidiLevel <= 126, "a run's level is at most the depth and one");
        for (int i = run.TextStart; i < run.TextStart + run.TextLength; ++i) {
            fuzz::Require(!covered[std::size_t(i)], "runs do not overlap");
            covered[std::size_t(i)] = true;
        }
    }
    fuzz::Require(std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }), "runs cover the text");
}

/// The pieces of mixed-face right-to-left text one byte picks.
const char16_t* const kMixedFacePieces[] = {
    u"\u05D0", u"\u05D4", u"\u05D9", u"\u05DC", u"\u05DD", u"\u05E9", u"\u05EA", // Hebrew letters
    u"\u05B4", u"\u05B7", u"\u05B8", u"\u05BC", u"\u05C1", u"\u05B0",            // points
    u"\u0591", u"\u0596", u"\u05A3", u"\u05AE",                                  // cantillation
    u"\u0627", u"\u0628", u"\u0635", u"\u0637", u"\u0644", u"\u064A", u"\u0648", // Arabic letters
    u"\u064E", u"\u064F", u"\u0650", u"\u0651", u"\u0670",                       // harakat
    u"\u06E1", u"\u06DC", u"\u06DB", u"\u06E2",                                  // Quranic marks
    u"a",      u"\u0301", u"7",      u" ",      u"\u200C", u"\u200D", u"\u200E", u"\u180F",
};

/// The text the bytes of the input pick, a piece each.
String MixedFaceText(std::span<const std::uint8_t> bytes) {
    String text;
    for (const std::uint8_t b : bytes)
        text += kMixedFacePieces[b % std::size(kMixedFacePieces)];
    return text;
}

/// A piece's glyph 0 stands for a character of its cluster that the face lacks and that takes
/// room: an ignorable character or a control draws nothing.
void CheckMissingGlyphs(StringView text, const TShapedPiece& piece) {
    for (const TPlacedGlyph& g : piece.Glyphs) {
        if (g.Glyph != 0)
            continue;
        int end = piece.TextStart + piece.TextLength;
        for (const TPlacedGlyph& other : piece.Glyphs)
            if (other.Cluster > g.Cluster)
                end = std::min(end, other.Cluster);
        bool drawn = false;
        for (int i = g.Cluster; i < end && !drawn; ++i) {
            const char32_t c = CodePointAt(text, std::size_t(i));
            drawn = !TakesNoRoom(c) && piece.Font.Face->GlyphIndex(c) == 0;
            if (IsSurrogatePairAt(text, std::size_t(i)))
                ++i; // its second half is no character of its own
        }
        fuzz::Require(drawn, "glyph 0 stands for a character the face lacks");
    }
}

/// `text` drawn on a page of a printed document, a temporary PDF file: glyphs mapped to their
/// text, the faces subset when the document ends.
void DrawOnAPrintedPage(const TFontData& font, StringView text, bool rtl) {
    const std::unique_ptr<TPdfPageFile> file = TPdfPageFile::Temporary(String(), TPoint{300, 300});
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    file->BeginPage(canvas, 100, 20);
    canvas.Font().SetName(font.Name);
    canvas.Font().SetHeight(font.Height * 3);
    canvas.Font().SetStyle(font.Style);
    const TRect clip{10, 10, 1100, 200};
    canvas.ExtTextOut(20, 20, ETO_CLIPPED | (rtl ? ETO_RTLREADING : 0), &clip, text, {});
    file->EndPage(canvas, 1);
    (void)file->Finish();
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
    const bool rtl = (settings & 1) != 0, bold = (settings & 2) != 0, sprinkle = (settings & 4) != 0;
    const bool printed = (settings & 8) != 0;
    String text;
    if ((settings & 0x40) != 0)
        fuzz::TUnicodeAlphabet::Instance().Spell(input, text, int(kMaxUnits), kMaxUnits);
    else
        text = (settings & 0x80) != 0 ? MixedFaceText(input.Rest()) : input.RestAsUtf16();
    if (text.size() > kMaxUnits)
        text.resize(kMaxUnits);
    if (sprinkle)
        for (Char& c : text)
            if (c % 13 == 0)
                c = kSprinkled[(c / 13) % std::size(kSprinkled)];
    fuzz::Guarded([&] {
        const TTextClusters clusters(text);
        CheckClusters(text, clusters);
        const TFontMatch label = FindFont(u"Arial Narrow", bold, false);
        CheckRuns(text, clusters, FaceRuns(label, text, rtl, clusters));
        const auto shaped = ShapeInFaces(label, text, rtl);
        for (const TShapedPiece& piece : shaped->Pieces) {
            for (const TPlacedGlyph& g : piece.Glyphs)
                fuzz::Require(g.Cluster >= piece.TextStart && g.Cluster < piece.TextStart + piece.TextLength,
                              "a glyph stands for its piece's text");
            CheckMissingGlyphs(text, piece);
        }
        TFontData font;
        font.Name = u"Arial Narrow";
        font.Height = -20;
        if (bold)
            font.Style = {fsBold};
        const TFontMeasure measure(font);
        fuzz::Require(measure.CharAdvances(text, rtl).size() == text.size(), "an advance per code unit");
        CheckControls(label, font, measure, text);
        ShapeText(*label.Face, text, rtl);
        TBitmap bitmap;
        bitmap.SetSize(160, 40);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Font().SetName(font.Name);
        canvas.Font().SetHeight(font.Height);
        canvas.Font().SetStyle(font.Style);
        const TRect clip{2, 2, 150, 30};
        canvas.ExtTextOut(4, 4, ETO_CLIPPED | (rtl ? ETO_RTLREADING : 0), &clip, text, {});
        if (printed)
            DrawOnAPrintedPage(font, text, rtl);
    });
    return 0;
}
