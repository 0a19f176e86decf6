/*
 * Checks how TfrxHTMLTagsList turns tagged text into kept text plus one tag record per kept
 * character, and how it splits those records at line breaks and measures characters in their
 * styles. Expand and ExpandLines feed source lines through SetDefaults, NewLine, ExpandHTMLTags
 * and SetPosition in the order the list needs. Fixed rows pin single behaviours. Random and deeply
 * misnested texts are compared field by field against ReferenceHTMLTagsList, and BreakLines is
 * compared against repeated BreakLine calls on an identically expanded list.
 */
#include "report/foundation/html_tags.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/rounding.h"
#include "tests/report/foundation/html_tags_reference.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

constexpr int kDefSize = 10;
constexpr TColor kDefColor = clBlack;

/// Expands one line with fresh defaults; returns the kept text and its tags.
struct Expanded {
    String Text;
    std::vector<TfrxHTMLTag> Tags;
};

// s is taken by value because ExpandHTMLTags rewrites it in place to the kept text. Tags from
// every line the list holds are flattened into one vector, so indices count kept characters across
// lines.
Expanded Expand(String s, bool allowTags = true) {
    TfrxHTMLTagsList list;
    list.SetAllowTags(allowTags);
    list.SetDefaults(kDefColor, kDefSize, {});
    list.ExpandHTMLTags(s);
    Expanded e{s, {}};
    for (int i = 0; i < list.Count(); ++i)
        for (const TfrxHTMLTag& t : list.GetItems(i).Items())
            e.Tags.push_back(t);
    return e;
}

// Positions are 1-based source positions: 'a' is 1, the bold 'b' follows "<b>" at 5, and 'c'
// follows "</b>" at 10. As the expectations here and in RunStateCarriesAcrossLines show, Default
// holds only where a character keeps the style of the one before it; the first character is
// compared with the defaults.
TEST(HtmlTags, RunStartsAndPositions) {
    Expanded e = Expand(u"a<b>b</b>c");
    ASSERT_EQ(e.Text, u"abc");
    ASSERT_EQ(e.Tags.size(), 3u);
    EXPECT_EQ(e.Tags[0].Position, 1);
    EXPECT_EQ(e.Tags[1].Position, 5);
    EXPECT_EQ(e.Tags[2].Position, 10);
    EXPECT_TRUE(e.Tags[0].Default);
    EXPECT_FALSE(e.Tags[1].Default);
    EXPECT_TRUE(e.Tags[1].Style.Contains(fsBold));
    EXPECT_FALSE(e.Tags[2].Default);
    EXPECT_FALSE(e.Tags[2].Style.Contains(fsBold));
}

struct TKeptCase {
    const char* Name;
    const char16_t* Source;
    const char16_t* Kept;
};

class HtmlTagsKept : public ::testing::TestWithParam<TKeptCase> {};

// Whatever is kept, tags are never lost or doubled: there is exactly one tag per kept character.
TEST_P(HtmlTagsKept, TextAndOneTagPerCharacter) {
    Expanded e = Expand(GetParam().Source);
    EXPECT_EQ(e.Text, GetParam().Kept);
    EXPECT_EQ(e.Tags.size(), e.Text.size());
}

// Anything not recognised as a whole, valid tag stays in the text verbatim, including the angle
// brackets.
const TKeptCase kKept[] = {
    {"UpperCaseBold", u"<B>x</B>", u"x"},
    {"ItalicUnderline", u"<i><u>x</u></i>", u"x"},
    {"StrikeShortAndBreakAreText", u"<s>x<br>", u"<s>x<br>"},
    {"Strike", u"<strike>x</strike>", u"x"},
    {"NoWrapMixedCase", u"<NoWrap>x y</nowrap>", u"x y"},
    {"LoneComparisons", u"a < b > c", u"a < b > c"},
    {"LoneLessThan", u"<", u"<"},
    {"UnknownClosingTag", u"x</x>", u"x</x>"},
    {"LiteralSubDoesNotHideATag", u"SUB> x<sub>2</sub>", u"SUB> x2"}, // a literal "SUB>" does not hide a later tag
    {"OnlyTags", u"<b></b>", u" "},                                   // only tags: one blank
    {"EmptyColour", u"<font color=>x", u"<font color=>x"},
    {"ColourNotHex", u"<font color=\"#GG0000\">x</font>", u"<font color=\"#GG0000\">x"}, // not hex: text
    {"HashWithoutDigits", u"<font color=#>x", u"<font color=#>x"},
    {"NineDigitColour", u"<font color=#123456789>x", u"<font color=#123456789>x"}, // nine digits: text
    {"UnknownColourName", u"<font color=nosuchcolour>x", u"<font color=nosuchcolour>x"},
    // A rejected font tag opens nothing, so closing a later one does not re-insert it.
    {"RejectedFontOpensNothing", u"<font color=zzz><font color=red>x</font>y", u"<font color=zzz>xy"},
};
INSTANTIATE_TEST_SUITE_P(Texts, HtmlTagsKept, ::testing::ValuesIn(kKept), test::RowName());

struct TStyleCase {
    const char* Name;
    const char16_t* Source;
    size_t Index;
    TFontStyles Style;
    TColor Color;
};

class HtmlTagsStyle : public ::testing::TestWithParam<TStyleCase> {};

TEST_P(HtmlTagsStyle, OfTheCharacter) {
    const TStyleCase& c = GetParam();
    Expanded e = Expand(c.Source);
    ASSERT_LT(c.Index, e.Tags.size());
    EXPECT_EQ(e.Tags[c.Index].Style, c.Style);
    EXPECT_EQ(e.Tags[c.Index].Color, c.Color);
}

// The expected colours show that "#RRGGBB" puts its first pair in red: "#FF0000" is clRed and
// "#0000FF" is clBlue. Index picks the kept character whose tag is checked.
const TStyleCase kStyles[] = {
    {"ColourQuoted", u"<font color=\"#FF0000\">x</font>", 0, {}, clRed},
    {"ColourUnquoted", u"<font color=#0000FF>x", 0, {}, clBlue},
    {"HexDigitsInEitherCase", u"<font color=#00fF00>x", 0, {}, clLime}, // hex digits in either case
    {"LowTwentyFourBits", u"<font color=#1FF0000>x", 0, {}, clRed},     // the low 24 bits count
    {"MixedCaseTagAndName", u"<FoNt CoLoR=Navy>x", 0, {}, clNavy},
    {"UpperCaseWithBlanks", u"<FONT COLOR = navy>x</font>y", 0, {}, clNavy},
    {"ColourEndsWithItsTag", u"<font color=navy>x</font>y", 1, {}, kDefColor},
    {"BoldAndItalic", u"<b><i>x</b>y</i>", 0, {fsBold, fsItalic}, kDefColor},
    {"ItalicStaysAfterBold", u"<b><i>x</b>y</i>", 1, {fsItalic}, kDefColor}, // y: italic only
    {"DoublyOpenedStaysOpen", u"<b><b>x</b>y</b>z", 1, {fsBold}, kDefColor}, // doubly opened stays open
    {"DoublyOpenedClosedTwice", u"<b><b>x</b>y</b>z", 2, {}, kDefColor},
    {"UnderlineStaysAfterStrike", u"<strike><u>x</strike>y", 1, {fsUnderline}, kDefColor},
    {"BoldStaysAfterFont", u"<font color=red><b>x</font>y</b>", 1, {fsBold}, kDefColor},
};
INSTANTIATE_TEST_SUITE_P(Texts, HtmlTagsStyle, ::testing::ValuesIn(kStyles), test::RowName());

// Characters after a close that re-opens the inner tag keep their own source positions, not
// positions shifted by the re-inserted tag.
TEST(HtmlTags, ReopenedTagsKeepSourcePositions) {
    // "<b><i>x</b>y</i>": x is character 7 of the source, y character 12.
    Expanded e = Expand(u"<b><i>x</b>y</i>");
    ASSERT_EQ(e.Text, u"xy");
    EXPECT_EQ(e.Tags[0].Position, 7);
    EXPECT_EQ(e.Tags[1].Position, 12);
}

TEST(HtmlTags, SubscriptSuperscriptAndNowrap) {
    Expanded e = Expand(u"H<sub>2</sub>O<sup>3</sup><nowrap>a b</nowrap>c");
    ASSERT_EQ(e.Text, u"H2O3a bc");
    // With the default size 10 the small size is Round(6.67), which is 7, and both the subscript
    // and superscript digits use it.
    const int small = int(Round(kDefSize / 1.5L));
    EXPECT_EQ(e.Tags[1].Size, small);
    EXPECT_EQ(e.Tags[1].AddY, 1);
    EXPECT_TRUE(e.Tags[1].Small);
    // Tags[1] is '2' and Tags[3] is '3'. Only the subscript is lowered (AddY 1); the superscript
    // keeps AddY 0.
    EXPECT_EQ(e.Tags[1].SubType, ssSubscript);
    EXPECT_EQ(e.Tags[2].Size, kDefSize);
    EXPECT_FALSE(e.Tags[2].Small);
    EXPECT_EQ(e.Tags[3].SubType, ssSuperscript);
    EXPECT_EQ(e.Tags[3].AddY, 0);
    // Tags[5] is the blank inside "a b", which must not wrap; Tags[7] is 'c', after </nowrap>.
    EXPECT_TRUE(e.Tags[5].DontWRAP);
    EXPECT_FALSE(e.Tags[7].DontWRAP);
}

TEST(HtmlTags, DisallowedTagsAreText) {
    // With tags disallowed, the whole source is kept and every character keeps the default style.
    Expanded e = Expand(u"<b>x</b>", false);
    EXPECT_EQ(e.Text, u"<b>x</b>");
    for (const TfrxHTMLTag& t : e.Tags)
        EXPECT_TRUE(t.Default);
}

TEST(HtmlTags, RunStateCarriesAcrossLines) {
    TfrxHTMLTagsList list;
    list.SetDefaults(kDefColor, kDefSize, {});
    String first = u"a<b>b";
    list.ExpandHTMLTags(first);
    // The +2 accounts for the line break between source lines. 'c' is then expected at 8: the five
    // characters of "a<b>b" plus those two.
    list.SetPosition(list.Position() + 2);
    list.NewLine();
    String second = u"c</b>d";
    list.ExpandHTMLTags(second);
    ASSERT_EQ(list.Count(), 2);
    // The bold opened on the first line is still open at the start of the second, so 'c' is bold
    // and continues the previous line's run.
    const TfrxHTMLTag& c = list.GetItems(1).GetItems(0);
    EXPECT_TRUE(c.Style.Contains(fsBold));
    EXPECT_TRUE(c.Default); // same style as the previous line's last character
    EXPECT_EQ(c.Position, 8);
    EXPECT_FALSE(list.GetItems(1).GetItems(1).Style.Contains(fsBold));
}

TEST(HtmlTags, BreakLineSplitsTags) {
    TfrxHTMLTagsList list;
    list.SetDefaults(kDefColor, kDefSize, {});
    String s = u"abcdef";
    list.ExpandHTMLTags(s);
    // A hyphen break adds a third tag to the first line, a copy of the tag of 'b'.
    list.BreakLine(2, true);  // "ab-" | "cdef"
    list.BreakLine(2, false); // "cd" | "ef"
    // The line being split is now "ef", with two tags, so a break at 5 lies beyond it and leaves
    // the list unchanged.
    list.BreakLine(5, false); // beyond the line: nothing
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItems(0).Count(), 3);
    EXPECT_EQ(list.GetItems(0).GetItems(2).Position, 2); // the hyphen copies "b"
    EXPECT_EQ(list.GetItems(1).Count(), 2);
    EXPECT_EQ(list.GetItems(1).GetItems(0).Position, 3);
    EXPECT_EQ(list.GetItems(2).GetItems(0).Position, 5); // keeps its own position
}

TEST(HtmlTags, FillCharWidthsMeasuresEachRunInItsStyle) {
    RegisterLabelFonts();
    TBitmap bmp(1, 1);
    TCanvas& canvas = bmp.Canvas();
    TFontData font;
    font.Name = u"Arial Narrow";
    font.Height = -83;
    canvas.Font().SetData(font);
    TFontData boldFont = font;
    boldFont.Style = {fsBold};
    // The style a run is measured in comes only from the tags. The canvas font is regular
    // throughout, and bold is applied only to 'n'.
    const TFontMeasure regular(font), bold(boldFont);

    TfrxHTMLTagsList list;
    list.SetDefaults(kDefColor, kDefSize, {});
    String s = u"Wa<b>n</b><sub>W</sub>";
    list.ExpandHTMLTags(s);
    ASSERT_EQ(s, u"WanW");
    std::vector<int> widths;
    // Each width is the character's advance plus the 3 passed in. The subscript 'W' gets that sum
    // divided by 1.5 and rounded, and the return value is the total of all four.
    int total = list.FillCharWidths(widths, s, false, false, 3, 0, canvas);
    const int expected[] = {regular.CharAdvance(u'W') + 3, regular.CharAdvance(u'a') + 3, bold.CharAdvance(u'n') + 3,
                            int(Round((regular.CharAdvance(u'W') + 3) / 1.5L))};
    ASSERT_GE(widths.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(widths[size_t(i)], expected[i]) << i;
    EXPECT_EQ(total, expected[0] + expected[1] + expected[2] + expected[3]);
    // If bold and regular advances of 'n' were equal, measuring 'n' in the wrong style would go
    // unnoticed, so this check keeps the test meaningful.
    EXPECT_NE(bold.CharAdvance(u'n'), regular.CharAdvance(u'n')); // the case shows a style fault

    std::vector<int> cumulative;
    // With the fourth argument true, the widths come back as running sums, so the last one equals
    // the total from the first call.
    list.FillCharWidths(cumulative, s, false, true, 3, 0, canvas);
    EXPECT_EQ(cumulative[3], total);
}

TEST(HtmlTags, EightBitFontsDrawWhatTheirCodePageHolds) {
    // For an ANSI font a character outside its code page becomes '?'. The third argument true,
    // DEFAULT_CHARSET, and the charset marked as not converted all leave the text unchanged.
    EXPECT_EQ(FontCharsetText(u"Жx", ANSI_CHARSET, false), u"?x");
    EXPECT_EQ(FontCharsetText(u"Жx", 204 /* RUSSIAN */, false), u"Жx");
    EXPECT_EQ(FontCharsetText(u"Жx", ANSI_CHARSET, true), u"Жx");
    EXPECT_EQ(FontCharsetText(u"Жx", DEFAULT_CHARSET, false), u"Жx");
    EXPECT_EQ(FontCharsetText(u"Жx", 128 /* SHIFTJIS: not converted */, false), u"Жx");
}

// Fragments of random tagged texts: every tag in both cases, colours accepted and refused, tags cut
// short or misspelt, the characters tags are made of, and plain text.
const char16_t* const kFragments[] = {
    u"<b>",
    u"</b>",
    u"<I>",
    u"</i>",
    u"<u>",
    u"</U>",
    u"<strike>",
    u"</STRIKE>",
    u"<nowrap>",
    u"</NoWrap>",
    u"<sub>",
    u"</sub>",
    u"<SUP>",
    u"</sup>",
    u"<font color=red>",
    u"<FONT COLOR = navy>",
    u"<font color=\"#FF8000\">",
    u"<font color=#12>",
    u"<font color=zzz>",
    u"<font color=>",
    u"<font color=\"\">",
    u"<font color=\"red\"",
    u"<font color",
    u"</font>",
    u"</FONT>",
    u"<",
    u">",
    u"</",
    u"/",
    u"=",
    u" ",
    u"\"",
    u"<b",
    u"</x>",
    u"<br>",
    u"<s>",
    u"SUB>",
    u"<nowra",
    u"<su",
    u"</stri",
    u"#",
    u"red",
    u"a",
    u"xy",
    u"\u0416",
};

struct RandomText {
    std::mt19937& Rng;

    // Returns a uniform value in [0, n-1]. n must be at least 1, since n - 1 would wrap for zero.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(Rng); }

    String Line() {
        String s;
        // One line in four is empty, which tests empty input. The rest get up to 23 fragments.
        size_t fragments = Below(4) == 0 ? 0 : Below(24);
        for (size_t k = 0; k < fragments; ++k) {
            String fragment = kFragments[Below(std::size(kFragments))];
            // Now and then a long run of one fragment: deep nesting or many closes in a row.
            size_t repeat = Below(10) == 0 ? 1 + Below(40) : 1;
            for (size_t r = 0; r < repeat; ++r)
                s += fragment;
        }
        return s;
    }
};

// A template so the same steps drive both TfrxHTMLTagsList and ReferenceHTMLTagsList. NewLine is
// called before each line, and the +2 after it, so both lists see the same positions.
template <class List>
std::vector<String> ExpandLines(List& list, const std::vector<String>& lines, bool allowTags, TFontStyles defStyle,
                                int defSize) {
    list.SetAllowTags(allowTags);
    list.SetDefaults(clMaroon, defSize, defStyle);
    std::vector<String> kept;
    for (String line : lines) {
        list.NewLine();
        list.ExpandHTMLTags(line);
        list.SetPosition(list.Position() + 2); // the CR LF between source lines
        kept.push_back(line);
    }
    return kept;
}

String Describe(const std::vector<String>& lines) {
    String all;
    for (const String& line : lines)
        all += line + u"\u00B6";
    return all;
}

/// The fast expansion and the straightforward one agree on the kept text, the final Position and
/// every field of every tag.
testing::AssertionResult SameExpansion(const std::vector<String>& lines, bool allowTags, TFontStyles defStyle,
                                       int defSize) {
    TfrxHTMLTagsList fast;
    ReferenceHTMLTagsList reference;
    std::vector<String> got = ExpandLines(fast, lines, allowTags, defStyle, defSize);
    std::vector<String> want = ExpandLines(reference, lines, allowTags, defStyle, defSize);
    // Every failure message starts with the text of the lines that produced it, so a failing round
    // can be reproduced.
    auto fail = [&]() { return testing::AssertionFailure() << StringToUtf8(Describe(lines)) << ": "; };
    if (got != want)
        return fail() << "kept texts differ";
    if (fast.Position() != reference.Position())
        return fail() << "Position " << fast.Position() << " != " << reference.Position();
    if (fast.Count() != reference.Count())
        return fail() << "line lists " << fast.Count() << " != " << reference.Count();
    for (int l = 0; l < fast.Count(); ++l) {
        const auto& a = fast.GetItems(l).Items();
        const auto& b = reference.GetItems(l).Items();
        if (a.size() != b.size())
            return fail() << "line " << l << ": " << a.size() << " tags != " << b.size();
        // All nine tag fields are compared, so a difference in any one field fails.
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k].Position != b[k].Position || a[k].Size != b[k].Size || a[k].AddY != b[k].AddY ||
                a[k].Style != b[k].Style || a[k].Color != b[k].Color || a[k].Default != b[k].Default ||
                a[k].Small != b[k].Small || a[k].DontWRAP != b[k].DontWRAP || a[k].SubType != b[k].SubType)
                return fail() << "line " << l << ", tag " << k << " differs";
    }
    return testing::AssertionSuccess();
}

TEST(HtmlTags, ExpansionMatchesTheStraightforwardOneOnRandomTexts) {
    std::mt19937 rng(20240611);
    RandomText random{rng};
    for (int round = 0; round < 4000; ++round) {
        // Each round uses one to three lines. Tags are allowed in seven rounds of eight, one round
        // in three has a random four-bit default style, and half the rounds use a size other than
        // 10.
        std::vector<String> lines(1 + random.Below(3));
        for (String& line : lines)
            line = random.Line();
        bool allowTags = random.Below(8) != 0;
        TFontStyles defStyle = TFontStyles::FromBits(std::uint8_t(random.Below(3) == 0 ? random.Below(16) : 0));
        int defSize = random.Below(2) == 0 ? 10 : int(1 + random.Below(30));
        ASSERT_TRUE(SameExpansion(lines, allowTags, defStyle, defSize));
    }
}

/// Every line list of `a` and `b` with every field of every tag.
testing::AssertionResult SameLineLists(const TfrxHTMLTagsList& a, const TfrxHTMLTagsList& b) {
    if (a.Count() != b.Count())
        return testing::AssertionFailure() << "line lists " << a.Count() << " != " << b.Count();
    // SameExpansion compares the same nine fields, but SameLineLists leaves out the kept text and
    // Position because it compares lists after splitting.
    for (int l = 0; l < a.Count(); ++l) {
        const auto& x = a.GetItems(l).Items();
        const auto& y = b.GetItems(l).Items();
        if (x.size() != y.size())
            return testing::AssertionFailure() << "line " << l << ": " << x.size() << " tags != " << y.size();
        for (size_t k = 0; k < x.size(); ++k)
            if (x[k].Position != y[k].Position || x[k].Size != y[k].Size || x[k].AddY != y[k].AddY ||
                x[k].Style != y[k].Style || x[k].Color != y[k].Color || x[k].Default != y[k].Default ||
                x[k].Small != y[k].Small || x[k].DontWRAP != y[k].DontWRAP || x[k].SubType != y[k].SubType)
                return testing::AssertionFailure() << "line " << l << ", tag " << k << " differs";
    }
    return testing::AssertionSuccess();
}

// Splitting a paragraph's tags at all its breaks at once gives what splitting at each break in
// turn gives (the way wrapping once split them, copying the rest of the paragraph every line):
// random texts after lines that are not split, breaks inside the newest line, at its end, beyond
// it and below one, with hyphens and without.
TEST(HtmlTags, BreakLinesSplitsAsBreakLineDoesOneBreakAtATime) {
    std::mt19937 rng(201);
    RandomText random{rng};
    for (int round = 0; round < 4000; ++round) {
        std::vector<String> lines(1 + random.Below(3));
        for (String& line : lines)
            line = random.Line();
        const bool allowTags = random.Below(8) != 0;
        TfrxHTMLTagsList oneByOne, atOnce;
        ExpandLines(oneByOne, lines, allowTags, {}, 10);
        ExpandLines(atOnce, lines, allowTags, {}, 10);
        // tags is the tag count of the newest line, the only one the breaks split.
        const int tags = oneByOne.Count() > 0 ? oneByOne.GetItems(oneByOne.Count() - 1).Count() : 0;
        std::vector<TfrxLineBreak> breaks(random.Below(12));
        for (TfrxLineBreak& b : breaks) {
            // Values run from -1 to tags + 2, so breaks fall below one, inside the line, at its
            // end and beyond it. In two rounds of three they are also capped at a random 1 to 6 so
            // that small breaks are common.
            b.Value = int(random.Below(std::size_t(tags) + 4)) - 1;
            if (random.Below(3) != 0)
                b.Value = std::min(b.Value, 1 + int(random.Below(6)));
            b.Hyphen = random.Below(2) == 0;
            // Each break is applied to oneByOne as it is drawn, and the whole vector is applied to
            // atOnce only after the loop, so both lists see the same sequence.
            oneByOne.BreakLine(b.Value, b.Hyphen);
        }
        atOnce.BreakLines(breaks);
        ASSERT_TRUE(SameLineLists(oneByOne, atOnce)) << StringToUtf8(Describe(lines)) << " in round " << round;
    }
}

// Many tags opened, then many closes that each re-open what lies above the tag they close.
struct TMisnesting {
    const char* Name;
    const char16_t* Open;
    const char16_t* Close;
};

class HtmlTagsDeeplyMisnested : public ::testing::TestWithParam<TMisnesting> {};

TEST_P(HtmlTagsDeeplyMisnested, MatchesTheStraightforwardExpansion) {
    String opens, closes;
    for (int k = 0; k < 150; ++k) {
        opens += GetParam().Open;
        closes += GetParam().Close;
    }
    // The first line opens 150 times and then closes 150 times. The second line starts with the
    // closes, which meet whatever the first line left open, and ends with 150 opens that are never
    // closed.
    EXPECT_TRUE(SameExpansion({opens + closes, closes + u"q" + opens}, true, {}, 10));
}

const TMisnesting kMisnestings[] = {
    {"ItalicClosedAsBold", u"<i>", u"</b>"},
    {"BoldClosedUnderItalic", u"<b><i>", u"</b>x"},
    {"FourDeepClosedTwice", u"<b><font color=red><sub><nowrap>", u"</b>x</sup>y"},
    {"FontsAndStrike", u"<font color=red><font color=#00FF00><strike>", u"</font>z"},
    {"SubscriptUnderSuperscript", u"<sub><u><sup>", u"</sub>a</sup>"},
};
INSTANTIATE_TEST_SUITE_P(Rows, HtmlTagsDeeplyMisnested, ::testing::ValuesIn(kMisnestings), test::RowName());

} // namespace
} // namespace vgl
