// Clusters of text in the world's scripts: where they start (Unicode's extended grapheme clusters
// with the conjuncts of the Indic scripts, and no cluster longer than the road shapes at once),
// that a face is chosen for a whole cluster (never for part of one, whatever faces are installed),
// and that a shaped text is measured by its clusters.

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/shaped_text.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_measure.h"
#include "platform/graphics/text_runs.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TClusterCase {
    const char* Name;
    String Text;
    std::vector<std::size_t> Starts; ///< every code unit where a cluster starts
};

class TextClusters : public ::testing::TestWithParam<TClusterCase> {};

TEST_P(TextClusters, StartWhereShapingJoinsNothing) {
    const TClusterCase& c = GetParam();
    const TTextClusters clusters(c.Text);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < c.Text.size(); ++i)
        if (clusters.StartsAt(i))
            starts.push_back(i);
    EXPECT_EQ(starts, c.Starts);
    EXPECT_TRUE(clusters.StartsAt(c.Text.size()));
    EXPECT_FALSE(clusters.HasCuts());
    // Every unit lies in the cluster between its start before and its end after.
    for (std::size_t i = 0; i < c.Text.size(); ++i) {
        const std::size_t start = clusters.StartBefore(i), end = clusters.EndAfter(i);
        EXPECT_TRUE(start <= i && i < end && clusters.StartsAt(start) && clusters.StartsAt(end)) << i;
    }
}

const TClusterCase kClusterCases[] = {
    {"Latin", u"abc", {0, 1, 2}},
    {"CarriageReturnLineFeed", u"a\r\nb\n", {0, 1, 3, 4}},
    {"CombiningAccent", u"e\u0301x", {0, 2}},
    // RA + AA, MA, SA + AA, MA + I: vowel signs (spacing marks) stay with their consonants.
    {"TamilVowelSigns", u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF", {0, 2, 3, 5}},
    // SHA, AL-LAKUNA, ZWJ, RA, II: one syllable through the joiner.
    {"SinhalaJoiner", u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", {0}},
    {"DevanagariConjunct", u"\u0915\u094D\u0937 \u0924\u093F", {0, 3, 4}},
    // KA, VIRAMA, ZWNJ, SSA: the non-joiner keeps the letters apart.
    {"DevanagariNonJoiner", u"\u0915\u094D\u200C\u0937", {0, 3}},
    {"KhmerSubscript", u"\u1780\u17D2\u1780\u17B6", {0}},
    // KA + subjoined RA + vowel sign I, TSHEG: subjoined letters are marks.
    {"TibetanStack", u"\u0F40\u0FB2\u0F72\u0F0B", {0, 3}},
    {"ThaiAboveAndBelow", u"\u0E01\u0E39\u0E48\u0E02", {0, 3}},
    {"ArabicLetters", u"\u0639\u0628\u062F", {0, 1, 2}},
    {"SurrogatePairAndModifier", u"a\U0001F44D\U0001F3FDb", {0, 1, 5}},
    {"EmojiJoinedByZwj", u"\U0001F469\u200D\U0001F4BB!", {0, 5}},
    // MAN, ZWJ, WOMAN, ZWJ, GIRL, ZWJ, BOY: a family.
    {"EmojiFamily", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466x", {0, 11}},
    // Regional indicators pair up: F R, D E, and a lone one.
    {"Flags", u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EB", {0, 4, 8}},
    // A black flag with its tags (Scotland) and the cancel tag.
    {"SubdivisionFlag", u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F.", {0, 14}},
    // DIGIT ONE, VARIATION SELECTOR-16, COMBINING ENCLOSING KEYCAP.
    {"Keycap", u"1\uFE0F\u20E32", {0, 3}},
    {"HangulJamo", u"\u1100\u1161\u11A8\u1100", {0, 3}},
    // A syllable written as one character and a trailing consonant after it.
    {"HangulSyllableAndTrailingJamo", u"\uAC00\u11A8\uAC01", {0, 2}},
};
INSTANTIATE_TEST_SUITE_P(Rows, TextClusters, ::testing::ValuesIn(kClusterCases), test::RowName());

// A text below U+0300 is cut without ICU: generated texts of such characters (controls, CR and
// LF among them) and the same texts with a combining mark, which takes ICU's road, have the
// clusters ICU's character break iterator finds.
TEST(TextClusterRoads, BelowU0300TheClustersAreICUs) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    std::mt19937 random(199);
    std::uniform_int_distribution<int> unit(0, 0x2FF), length(0, 40), pick(0, 5);
    for (int round = 0; round < 2000; ++round) {
        String text;
        for (int n = length(random); n > 0; --n)
            text += char16_t(pick(random) == 0 ? (pick(random) < 3 ? u'\r' : u'\n') : unit(random));
        for (const bool marked : {false, true}) {
            const String probe = marked ? text + u"\u0301" : text;
            std::vector<bool> expected(probe.size() + 1, false);
            const icu::UnicodeString icuText(false, reinterpret_cast<const UChar*>(probe.data()),
                                             std::int32_t(probe.size()));
            breaks->setText(icuText);
            for (std::int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next())
                expected[std::size_t(b)] = true;
            const TTextClusters clusters(probe);
            for (std::size_t i = 0; i <= probe.size(); ++i)
                ASSERT_EQ(clusters.StartsAt(i), expected[i] || i == 0)
                    << round << " at " << i << (marked ? " marked" : "");
        }
    }
}

// The characters that end a line whatever follows are those of ICU's line break classes BK, CR,
// LF and NL, over every code point.
TEST(TextClusterRoads, MandatoryBreaksAreICUs) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto lineBreak = u_getIntPropertyValue(UChar32(c), UCHAR_LINE_BREAK);
        const bool expected = lineBreak == U_LB_MANDATORY_BREAK || lineBreak == U_LB_CARRIAGE_RETURN ||
                              lineBreak == U_LB_LINE_FEED || lineBreak == U_LB_NEXT_LINE;
        ASSERT_EQ(IsMandatoryBreak(c), expected) << "U+" << std::hex << unsigned(c);
    }
}

// A letter that carries more marks (and joiners) than one cluster holds is cut after every
// kMaxClusterCharacters characters, never inside a surrogate pair; every cut is marked as one.
TEST(TextClusterLength, ALongClusterIsCutAfterEveryFullPiece) {
    for (const String& mark : {String(u"\u0301"), String(u"\u200D"), String(u"\U0001D167")}) {
        String text = u"a";
        for (std::size_t k = 0; k < 3 * kMaxClusterCharacters; ++k)
            text += mark;
        text += u"b";
        const TTextClusters clusters(text);
        EXPECT_TRUE(clusters.HasCuts());
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (clusters.StartsAt(i)) {
                starts.push_back(i);
                EXPECT_EQ(clusters.CutAt(i), i > 0 && i + 1 < text.size()) << i;
            }
        const std::size_t units = mark.size();
        // "a" and 31 marks, then 32 marks twice, then the last mark, then "b".
        const std::vector<std::size_t> expected = {0, 1 + (kMaxClusterCharacters - 1) * units,
                                                   1 + (2 * kMaxClusterCharacters - 1) * units,
                                                   1 + (3 * kMaxClusterCharacters - 1) * units, text.size() - 1};
        EXPECT_EQ(starts, expected) << mark.size();
    }
}

TEST(TextDirection, RightToLeftTextIsFound) {
    EXPECT_TRUE(HasRightToLeft(u"abc \u0639\u0628\u062F"));
    EXPECT_TRUE(HasRightToLeft(u"\u05DE\u05E9\u05D4"));
    EXPECT_TRUE(HasRightToLeft(u"\u0710\u0712"));     // Syriac
    EXPECT_FALSE(HasRightToLeft(u"\u0661\u0662 12")); // Arabic digits alone are no such text
    EXPECT_FALSE(HasRightToLeft(u"\u0915\u093F \u5F20"));
    EXPECT_TRUE(IsCharacterByCharacterText(u"Rue de Rivoli 12 \u00E2", false));
    EXPECT_FALSE(IsCharacterByCharacterText(u"Rue", true));
    EXPECT_FALSE(IsCharacterByCharacterText(u"e\u0301", false));
    EXPECT_FALSE(IsCharacterByCharacterText(u"Stra\u00DFen\u00ADname", false)); // a soft hyphen
}

class ClusterFaces : public ::testing::Test {
protected:
    void SetUp() override { RegisterLabelFonts(); }
};

/// Words of scripts the label face lacks; each installed face that draws one is a fallback.
const char16_t* const kWords[] = {
    u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF \u0B95\u0BBF\u0BB0\u0BC1\u0BB7\u0BCD\u0BA3\u0BA9\u0BCD",
    u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3 \u0D9A\u0DD4\u0DB8\u0DCF\u0DBB",
    u"\u0F56\u0F40\u0FB2\u0F0B\u0F64\u0F72\u0F66\u0F0B\u0F62\u0FA1\u0F7C\u0F0B\u0F62\u0F97\u0F7A",
    u"\u0930\u093E\u091C\u0947\u0936 \u0924\u094D\u0930\u093F\u092A\u093E\u0920\u0940",
    u"\u179F\u17BB\u1781 \u1797\u17D2\u1793\u17C6\u1796\u17C1\u1789",
    u"\u0639\u0628\u062F \u0627\u0644\u0644\u0647",
    u"e\u0358 \u0915\u093F \u0E01\u0E39\u0E48",
    // Signs put before what follows (an Arabic number sign, a safha) whose bidirectional class is
    // not that of the letter they join.
    u"\u0603\u062D\u0645\u062F \u0600a \u0601\u0661\u0662",
};

// Whatever faces are installed, a piece of one face never ends inside a cluster, and a fallback
// piece's face draws every character of it when some installed face draws its clusters whole.
TEST_F(ClusterFaces, APieceOfOneFaceHoldsWholeClusters) {
    for (const bool bold : {false, true}) {
        const TFontMatch label = FindFont(u"Arial Narrow", bold, false);
        for (const char16_t* word : kWords) {
            const String text = word;
            SCOPED_TRACE(StringToUtf8(text) + (bold ? " bold" : ""));
            const TTextClusters clusters(text);
            for (const TFaceRun& run : FaceRuns(label, text, false)) {
                EXPECT_TRUE(clusters.StartsAt(std::size_t(run.TextStart)));
                EXPECT_TRUE(clusters.StartsAt(std::size_t(run.TextStart + run.TextLength)));
                for (std::size_t at = std::size_t(run.TextStart), end = at + std::size_t(run.TextLength); at < end;) {
                    const std::size_t next = clusters.EndAfter(at);
                    const StringView cluster = StringView(text).substr(at, next - at);
                    const TFontMatch whole = FallbackFontForCluster(label, cluster);
                    // The run's face is the cluster's: the label's, or the one that draws it whole.
                    EXPECT_EQ(run.Font.Face, whole.Face ? whole.Face : label.Face) << at;
                    at = next;
                }
            }
        }
    }
}

bool SamePieces(const TShapedText& a, const TShapedText& b) {
    return std::equal(a.Pieces.begin(), a.Pieces.end(), b.Pieces.begin(), b.Pieces.end(),
                      [](const TShapedPiece& x, const TShapedPiece& y) {
                          return x.BidiLevel == y.BidiLevel && x.TextStart == y.TextStart &&
                                 x.TextLength == y.TextLength && x.Font.Face == y.Font.Face &&
                                 x.Fallback == y.Fallback &&
                                 std::equal(x.Glyphs.begin(), x.Glyphs.end(), y.Glyphs.begin(), y.Glyphs.end(),
                                            [](const TPlacedGlyph& g, const TPlacedGlyph& h) {
                                                return g.Glyph == h.Glyph && g.Advance == h.Advance &&
                                                       g.XOffset == h.XOffset && g.YOffset == h.YOffset &&
                                                       g.Cluster == h.Cluster && g.Mark == h.Mark;
                                            });
                      });
}

// A thread hands out a text it laid out before again, and it is the layout made anew (on a thread
// that keeps none): measuring and drawing a line take one shaping and lose nothing by it.
TEST_F(ClusterFaces, AKeptLayoutIsTheLayoutMadeAnew) {
    const TFontMatch label = FindFont(u"Arial Narrow", false, false);
    for (const char16_t* word : kWords)
        for (const bool rtl : {false, true}) {
            const String text = word;
            const auto first = ShapeInFaces(label, text, rtl);
            EXPECT_EQ(ShapeInFaces(label, text, rtl), first);
            std::shared_ptr<const TShapedText> anew;
            std::thread([&] { anew = ShapeInFaces(label, text, rtl); }).join();
            ASSERT_TRUE(anew);
            EXPECT_NE(anew, first);
            EXPECT_TRUE(SamePieces(*anew, *first)) << StringToUtf8(text) << (rtl ? " rtl" : "");
        }
}

/// `text` drawn in 20-pixel "Arial Narrow" (bold with `bold`, right to left with `rtl`) on a white
/// bitmap: every pixel.
std::vector<TColor> DrawnPixels(StringView text, bool bold, bool rtl = false) {
    TBitmap bitmap;
    bitmap.SetSize(240, 40);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 240, 40));
    canvas.Font().SetName(u"Arial Narrow");
    canvas.Font().SetHeight(-20);
    if (bold)
        canvas.Font().SetStyle({fsBold});
    canvas.Brush().SetStyle(bsClear);
    canvas.SetBkMode(TRANSPARENT);
    canvas.ExtTextOut(4, 4, rtl ? ETO_RTLREADING : 0, nullptr, text, {});
    std::vector<TColor> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 240; ++x)
            pixels.push_back(bitmap.Canvas().GetPixel(x, y));
    return pixels;
}

// A name sent decomposed (a letter and its combining accents, as some systems store it) is drawn
// in its word's face where that face has the composed letter, as shaping composes it there: it
// measures and draws as the composed name does, not in another, wider face.
TEST_F(ClusterFaces, ADecomposedNameIsDrawnAsItsComposedForm) {
    const std::pair<String, String> names[] = {
        {u"Mu\u0308ller", u"M\u00FCller"},
        {u"A\u030Angstro\u0308m", u"\u00C5ngstr\u00F6m"},
        {u"Jose\u0301 Nun\u0303ez", u"Jos\u00E9 Nu\u00F1ez"},
    };
    for (const bool bold : {false, true}) {
        const TFontMatch label = FindFont(u"Arial Narrow", bold, false);
        for (const auto& [decomposed, composed] : names) {
            SCOPED_TRACE(StringToUtf8(composed) + (bold ? " bold" : ""));
            for (const TFaceRun& run : FaceRuns(label, decomposed, false))
                EXPECT_FALSE(run.Fallback) << run.TextStart;
            TFontData font;
            font.Name = u"Arial Narrow";
            font.Height = -40;
            if (bold)
                font.Style = {fsBold};
            const TFontMeasure measure(font);
            EXPECT_EQ(measure.TextExtent(decomposed).cx, measure.TextExtent(composed).cx);
            EXPECT_TRUE(DrawnPixels(decomposed, bold) == DrawnPixels(composed, bold));
        }
    }
}

// A default-ignorable character draws nothing and takes no room, one of each of their ranges
// between two letters: those HarfBuzz hides, and the one its tables are too old to know (U+180F),
// which the face lacks.
TEST_F(ClusterFaces, AnIgnorableCharacterDrawsNothing) {
    const std::vector<TColor> plain = DrawnPixels(u"Marta", false);
    for (const char32_t c : {0x00ADu, 0x034Fu, 0x061Cu, 0x17B4u, 0x180Bu, 0x180Fu, 0x200Bu, 0x200Eu, 0x202Au, 0x202Cu,
                             0x2060u, 0x2066u, 0x206Fu, 0xFE00u, 0xFEFFu, 0xFFF0u, 0x1D173u, 0xE0001u, 0xE0FFFu}) {
        SCOPED_TRACE(std::to_string(unsigned(c)));
        String text = u"Ma";
        AppendCodePoint(text, c);
        text += u"rta";
        EXPECT_TRUE(DrawnPixels(text, false) == plain);
    }
}

// A shaped text is measured by its clusters: a cluster's glyph advances together on its first
// unit, none on its marks and joiners; a Latin text as before, character by character.
TEST_F(ClusterFaces, AShapedTextIsMeasuredByItsClusters) {
    TFontData font;
    font.Name = u"Arial Narrow";
    font.Height = -50;
    const TFontMeasure measure(font);
    const String tamil = u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF";
    const std::vector<int> advances = measure.CharAdvances(tamil);
    ASSERT_EQ(advances.size(), tamil.size());
    int total = 0;
    const TTextClusters clusters(tamil);
    for (std::size_t i = 0; i < tamil.size(); ++i) {
        EXPECT_EQ(advances[i] != 0, clusters.StartsAt(i)) << i;
        total += advances[i];
    }
    // The sum of the shaped glyphs' advances, cluster by cluster.
    int expected = 0;
    for (const TShapedPiece& piece : ShapeInFaces(measure.Match(), tamil, false)->Pieces) {
        int units = 0, cluster = -1;
        for (const TPlacedGlyph& g : piece.Glyphs) {
            if (g.Cluster != cluster && cluster >= 0) {
                expected += ScaleFontUnits(units, 50, piece.Font.Face->UnitsPerEm());
                units = 0;
            }
            cluster = g.Cluster;
            units += g.Advance;
        }
        expected += ScaleFontUnits(units, 50, piece.Font.Face->UnitsPerEm());
    }
    EXPECT_EQ(total, expected);
    EXPECT_EQ(measure.TextExtent(tamil).cx, total);
    // Latin: the characters' own advances.
    const String latin = u"Rivoli";
    std::vector<int> own;
    for (const Char c : latin)
        own.push_back(measure.CharAdvance(c));
    EXPECT_EQ(measure.CharAdvances(latin), own);
}

struct TControlCase {
    const char* Name;
    String Text;    ///< a line with controls
    String Without; ///< the same line without them
    bool Rtl = false;
    friend void PrintTo(const TControlCase& c, std::ostream* os) { *os << c.Name; }
};

class ControlsDrawNothing : public ClusterFaces, public ::testing::WithParamInterface<TControlCase> {};

/// The glyphs of a laid-out text in drawing order, with their advances: what the canvas draws
/// and the PDF writes, wherever the text's units stand.
std::vector<std::pair<std::uint32_t, int>> GlyphsOf(const TShapedText& shaped) {
    std::vector<std::pair<std::uint32_t, int>> glyphs;
    for (const TShapedPiece& piece : shaped.Pieces)
        for (const TPlacedGlyph& g : piece.Glyphs)
            glyphs.push_back({g.Glyph, g.Advance});
    return glyphs;
}

// A control character (C0, DEL, C1; a tab or a line break inside a line too) takes no room and
// draws no glyph, on the road of Latin text drawn character by character and on the shaping road
// alike: the line is measured, drawn and laid out for the PDF as the line without its controls,
// not with the face's missing-glyph box for each.
TEST_P(ControlsDrawNothing, TheLineIsTheLineWithoutThem) {
    const TControlCase& c = GetParam();
    const TFontMatch label = FindFont(u"Arial Narrow", false, false);
    if (FirstUndrawnCharacter(label, c.Without))
        GTEST_SKIP() << "no installed face draws the line";
    TFontData font;
    font.Name = u"Arial Narrow";
    font.Height = -20;
    const TFontMeasure measure(font);
    const std::vector<int> with = measure.CharAdvances(c.Text, c.Rtl), without = measure.CharAdvances(c.Without, c.Rtl);
    EXPECT_EQ(std::accumulate(with.begin(), with.end(), 0), std::accumulate(without.begin(), without.end(), 0));
    EXPECT_TRUE(DrawnPixels(c.Text, false, c.Rtl) == DrawnPixels(c.Without, false, c.Rtl));
    EXPECT_EQ(GlyphsOf(*ShapeInFaces(label, c.Text, c.Rtl)), GlyphsOf(*ShapeInFaces(label, c.Without, c.Rtl)));
}

const TControlCase kControls[] = {
    {"C0", u"Ma\x01rt\x1Bin\x1F 12", u"Martin 12"},
    {"TabAndLineBreaks", u"a\tb\r\nc\v\fd", u"abcd"},
    {"DelAndC1", u"Haupt\u0085stra\u00DFe\x7F \u0080\u009F5", u"Hauptstra\u00DFe 5"},
    // Beside marks, on the shaping road.
    {"WithMarks", u"Jose\u0301\u0090 Nu\u0303\u009Bnez", u"Jose\u0301 Nu\u0303nez"},
    // Before an ignorable character the face lacks and HarfBuzz does not hide (U+180F), which it
    // joins to the control's cluster.
    {"BeforeAnUnknownIgnorable", u"Ma\u0085\u180Frt\x01\u180F\u180Fa", u"Marta"},
    // Letters either side join as they do without the control (lam and alef in one ligature).
    {"Arabic", u"\u0633\u0644\u0085\u0627\u0645 \u0639\u0644\x7F\u064A", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A",
     true},
    // A tab or a paragraph separator inside the line reorders nothing.
    {"Hebrew", u"\u05E9\u05DC\u0080\u05D5\t\u05DD \u05D0\u0085\u05D1", u"\u05E9\u05DC\u05D5\u05DD \u05D0\u05D1", true},
};
INSTANTIATE_TEST_SUITE_P(Rows, ControlsDrawNothing, ::testing::ValuesIn(kControls), test::RowName());

} // namespace
} // namespace vgl
