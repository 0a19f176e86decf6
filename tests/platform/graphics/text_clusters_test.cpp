// Clusters of text in the world's scripts: where they start, that a face is chosen for a whole
// cluster (never for part of one, whatever faces are installed), and that a shaped text is
// measured by its clusters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/glyph_run.h"
#include "platform/graphics/shaped_text.h"
#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_measure.h"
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
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < c.Text.size(); ++i)
        if (StartsCluster(c.Text, i))
            starts.push_back(i);
    EXPECT_EQ(starts, c.Starts);
    EXPECT_TRUE(StartsCluster(c.Text, c.Text.size()));
    // Every unit lies in the cluster between its start before and its end after.
    for (std::size_t i = 0; i < c.Text.size(); ++i) {
        const std::size_t start = ClusterStartBefore(c.Text, i), end = ClusterEndAfter(c.Text, i);
        EXPECT_TRUE(start <= i && i < end && StartsCluster(c.Text, start) && StartsCluster(c.Text, end)) << i;
    }
}

const TClusterCase kClusterCases[] = {
    {"Latin", u"abc", {0, 1, 2}},
    {"CombiningAccent", u"e\u0301x", {0, 2}},
    // RA + AA, MA, SA + AA, MA + I: vowel signs (spacing marks) stay with their consonants.
    {"TamilVowelSigns", u"\u0BB0\u0BBE\u0BAE\u0B9A\u0BBE\u0BAE\u0BBF", {0, 2, 3, 5}},
    // SHA, AL-LAKUNA, ZWJ, RA, II: one syllable through the joiner.
    {"SinhalaJoiner", u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", {0}},
    {"DevanagariConjunct", u"\u0915\u094D\u0937 \u0924\u093F", {0, 3, 4}},
    {"KhmerSubscript", u"\u1780\u17D2\u1780\u17B6", {0}},
    // KA + subjoined RA + vowel sign I, TSHEG: subjoined letters are marks.
    {"TibetanStack", u"\u0F40\u0FB2\u0F72\u0F0B", {0, 3}},
    {"ThaiAboveAndBelow", u"\u0E01\u0E39\u0E48\u0E02", {0, 3}},
    {"ArabicLetters", u"\u0639\u0628\u062F", {0, 1, 2}},
    {"SurrogatePairAndModifier", u"a\U0001F44D\U0001F3FDb", {0, 1, 5}},
    {"EmojiJoinedByZwj", u"\U0001F469\u200D\U0001F4BB!", {0, 5}},
    {"HangulJamo", u"\u1100\u1161\u11A8\u1100", {0, 3}},
};
INSTANTIATE_TEST_SUITE_P(Rows, TextClusters, ::testing::ValuesIn(kClusterCases), test::RowName());

TEST(TextDirection, RightToLeftTextIsFound) {
    EXPECT_TRUE(HasRightToLeft(u"abc \u0639\u0628\u062F"));
    EXPECT_TRUE(HasRightToLeft(u"\u05DE\u05E9\u05D4"));
    EXPECT_TRUE(HasRightToLeft(u"\u0710\u0712"));     // Syriac
    EXPECT_FALSE(HasRightToLeft(u"\u0661\u0662 12")); // Arabic digits alone are no such text
    EXPECT_FALSE(HasRightToLeft(u"\u0915\u093F \u5F20"));
    EXPECT_TRUE(IsCharacterByCharacterText(u"Rue de Rivoli 12 \u00E2", false));
    EXPECT_FALSE(IsCharacterByCharacterText(u"Rue", true));
    EXPECT_FALSE(IsCharacterByCharacterText(u"e\u0301", false));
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
};

// Whatever faces are installed, a piece of one face never ends inside a cluster, and a fallback
// piece's face draws every character of it when some installed face draws its clusters whole.
TEST_F(ClusterFaces, APieceOfOneFaceHoldsWholeClusters) {
    for (const bool bold : {false, true}) {
        const TFontMatch label = FindFont(u"Arial Narrow", bold, false);
        for (const char16_t* word : kWords) {
            const String text = word;
            SCOPED_TRACE(StringToUtf8(text) + (bold ? " bold" : ""));
            for (const TFaceRun& run : FaceRuns(label, text, false)) {
                EXPECT_TRUE(StartsCluster(text, std::size_t(run.TextStart)));
                EXPECT_TRUE(StartsCluster(text, std::size_t(run.TextStart + run.TextLength)));
                for (std::size_t at = std::size_t(run.TextStart), end = at + std::size_t(run.TextLength); at < end;) {
                    const std::size_t next = ClusterEndAfter(text, at);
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
    for (std::size_t i = 0; i < tamil.size(); ++i) {
        EXPECT_EQ(advances[i] != 0, StartsCluster(tamil, i)) << i;
        total += advances[i];
    }
    // The sum of the shaped glyphs' advances, cluster by cluster.
    int expected = 0;
    for (const TShapedPiece& piece : ShapeInFaces(measure.Match(), tamil, false)) {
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

} // namespace
} // namespace vgl
