// Wrapping generated paragraphs: tagged words (bold, italic, underlined, struck, nowrap, sub- and
// superscript, coloured), Latin and Cyrillic words, soft hyphens, words longer than a line and
// punctuation, with tags recognised or not, syllable breaking on or off, in boxes of several
// widths. The output lines, their paragraph flags and the styles of their characters are held to
// a golden hash, and wrapping a paragraph costs in proportion to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/draw_text.h"
#include "tests/support/cpu_time.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A paragraph of about `length` characters from the generator: words, tags, blanks and the rest.
String GeneratedParagraph(std::mt19937& rng, std::size_t length) {
    static const char16_t* const kPieces[] = {
        u"parcel ",
        u"depot ",
        u"delivered ",
        u"Hauptstra\u00DFe ",
        u"\u041A\u041E\u041B\u041E\u041A\u041E\u041B ",
        u"<b>",
        u"</b>",
        u"<i>",
        u"</i>",
        u"<u>",
        u"</u>",
        u"<nowrap>",
        u"</nowrap>",
        u"<sub>",
        u"</sub>",
        u"<sup>",
        u"</sup>",
        u"<strike>",
        u"</strike>",
        u"<font color=\"#FF0000\">",
        u"</font>",
        u"  ",
        u". ",
        u", ",
        u"-",
        u"; ",
        u"de\u00ADpot ",
        u"\u0412\u0410\u041D\u00AD\u041D\u0410 ",
        u"<b>x</i>y ",
        u"\u0412\u0410\u041D\u041D\u0410 ",
    };
    static const char16_t kLetters[] = u"bcdfghklmnprstvz\u0411\u0412\u0413\u0414\u0416\u0417\u041A\u041B\u041C\u041D"
                                       u"\u041F\u0420\u0421\u0422\u0410\u0415\u0418\u041E\u0423\u042B";
    String text;
    while (text.size() < length) {
        const std::uint32_t pick = rng() % 40;
        if (pick < std::size(kPieces)) {
            text += kPieces[pick];
        } else {
            // A word of 2 to 80 letters, Latin and Cyrillic mixed.
            const std::uint32_t letters = 2 + rng() % 79;
            for (std::uint32_t k = 0; k < letters; ++k)
                text += kLetters[rng() % (std::size(kLetters) - 1)];
            text += u' ';
        }
    }
    return text;
}

/// FNV-1a over the code units of `s` and a separator.
void Mix(std::uint64_t& hash, StringView s) {
    for (const Char c : s)
        for (const std::uint64_t byte : {std::uint64_t(c & 0xFF), std::uint64_t(c >> 8)}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    hash ^= 0x1F;
    hash *= 1099511628211ull;
}

/// What SetText made: each output line, its paragraph flags, and each of its tags' fields.
std::uint64_t LayoutHash(TfrxDrawText& d, std::uint64_t hash) {
    for (int i = 0; i < d.Text().Count(); ++i) {
        Mix(hash, d.Text().Get(i));
        Mix(hash, IntToStr(d.ParagraphFlags(i)));
    }
    TfrxHTMLTagsList& lists = d.HTMLTags();
    for (int i = 0; i < lists.Count(); ++i) {
        String line = u"list " + IntToStr(lists.GetItems(i).Count());
        for (const TfrxHTMLTag& tag : lists.GetItems(i).Items())
            line += u" " + IntToStr(tag.Position) + u"," + IntToStr(tag.Size) + u"," + IntToStr(tag.AddY) + u"," +
                    IntToStr(std::int64_t(tag.Style.Bits())) + u"," + IntToStr(std::int64_t(tag.Color)) + u"," +
                    IntToStr(int(tag.Default)) + IntToStr(int(tag.Small)) + IntToStr(int(tag.DontWRAP)) +
                    IntToStr(int(tag.SubType));
        Mix(hash, line);
    }
    return hash;
}

class DrawTextWrap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterLabelFonts(); }

    void Layout(const std::vector<String>& lines, int width, bool tags, bool wordBreak, bool firstParaBreak = false,
                long double paragraphGap = 0) {
        TFont font;
        font.SetName(u"Arial Narrow");
        font.SetSize(10);
        font.SetColor(clBlack);
        D.SetFont(font);
        D.SetOptions(true, tags, false, wordBreak, true, true, 0);
        D.SetGaps(paragraphGap, 0, 0);
        const TRect r = Rect(10, 20, 10 + width, 2000);
        D.SetDimensions(1, 1, 1, r, r);
        TfrxWideStrings text;
        for (const String& s : lines)
            text.Add(s);
        D.SetText(text, firstParaBreak);
    }

    TfrxDrawText D;
    TfrxDrawTextLock Lock{D};
};

TEST_F(DrawTextWrap, GeneratedParagraphsWrapAsTheyAlwaysDid) {
    std::mt19937 rng(201);
    std::uint64_t hash = 14695981039346656037ull;
    int lines = 0;
    for (int n = 0; n < 400; ++n) {
        std::vector<String> paragraphs;
        const std::uint32_t count = 1 + rng() % 3;
        for (std::uint32_t p = 0; p < count; ++p)
            paragraphs.push_back(GeneratedParagraph(rng, 20 + rng() % 600));
        const int widths[] = {12, 30, 60, 120, 250};
        const int width = widths[rng() % std::size(widths)];
        const bool tags = rng() % 4 != 0, wordBreak = rng() % 2 == 0, firstParaBreak = rng() % 5 == 0;
        const long double gap = rng() % 3 == 0 ? 8 : 0;
        Layout(paragraphs, width, tags, wordBreak, firstParaBreak, gap);
        lines += D.Text().Count();
        hash = LayoutHash(D, hash);
    }
    EXPECT_GT(lines, 10000);
    EXPECT_EQ(hash, 8077181822825405381u) << "the lines or the styles of their characters changed";
}

// Each line break once copied the styles of the whole rest of its paragraph, and syllable
// breaking read the whole rest of a long word: 60 KB took 50 to 80 times as long as 6 KB. Now
// ten times the text costs about ten times as much; the bound leaves three times that room. CPU
// time of this thread, the least of three runs each.
struct TWrapCostCase {
    const char* Name;
    String (*Paragraph)(std::size_t length);
    bool WordBreak;
};

String TaggedWords(std::size_t length) {
    std::mt19937 rng(60);
    String text = GeneratedParagraph(rng, length);
    text.resize(length);
    return text;
}

/// One word of Russian letters: every line breaks inside it.
String OneRussianWord(std::size_t length) {
    const StringView syllables = u"\u041A\u041E\u041B\u041E\u041A\u041E\u041B\u0412\u0410\u041D\u041D\u0410";
    String text;
    while (text.size() < length)
        text += syllables;
    text.resize(length);
    return text;
}

class DrawTextWrapCost : public DrawTextWrap, public ::testing::WithParamInterface<TWrapCostCase> {};

TEST_P(DrawTextWrapCost, TenTimesTheTextCostsAboutTenTimesAsMuch) {
    const TWrapCostCase& c = GetParam();
    const auto cost = [&](const String& paragraph) {
        Layout({paragraph}, 30, true, c.WordBreak); // the font's first measuring is not counted
        double least = 1e9;
        for (int run = 0; run < 3; ++run) {
            const double start = test::ThreadCpuSeconds();
            Layout({paragraph}, 30, true, c.WordBreak);
            least = std::min(least, test::ThreadCpuSeconds() - start);
        }
        return least;
    };
    const double small = std::max(cost(c.Paragraph(6144)), 1e-6);
    const double large = cost(c.Paragraph(61440));
    EXPECT_LT(large / small, 30) << small << " s against " << large << " s";
}

const TWrapCostCase kWrapCostCases[] = {
    {"TaggedWords", TaggedWords, false},
    {"TaggedWordsSyllableBreaking", TaggedWords, true},
    {"OneRussianWordSyllableBreaking", OneRussianWord, true},
};
INSTANTIATE_TEST_SUITE_P(Paragraphs, DrawTextWrapCost, ::testing::ValuesIn(kWrapCostCases), test::RowName());

} // namespace
} // namespace vgl
