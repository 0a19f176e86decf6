/*
 * Checks the text encodings: UTF-8 in both directions, UTF-16 surrogate handling, and single-byte
 * code pages. Each invalid UTF-8 row needs both a decode with replacement characters and a false
 * IsValidUtf8, so the two functions must agree on what is invalid. As the rows show, each byte of
 * a bad sequence becomes its own U+FFFD. Code page rows convert bytes to text and back, and
 * characters a page cannot hold become '?'.
 */
#include "platform/rtl/ustring.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

namespace vgl {
namespace {

TEST(Utf8, RoundTripsAllPlanes) {
    // One character for each UTF-8 length, the last stored in the String as a surrogate pair.
    const String text = u"a\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(Utf8ToString(StringToUtf8(text)), text);
    EXPECT_EQ(StringToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
}

struct TInvalidUtf8Case {
    const char* Name;
    std::string in;
    String out;
};

class Utf8Invalid : public ::testing::TestWithParam<TInvalidUtf8Case> {};

TEST_P(Utf8Invalid, BecomesReplacementCharacters) {
    const TInvalidUtf8Case& c = GetParam();
    EXPECT_EQ(Utf8ToString(c.in), c.out) << c.in;
    EXPECT_FALSE(IsValidUtf8(c.in));
}

const TInvalidUtf8Case kInvalidUtf8Cases[] = {
    {"ByteNeverUsed", "\xFF", u"\uFFFD"},
    {"TruncatedAtTheEnd", "a\xC3", u"a\uFFFD"},                                 // truncated sequence at the end
    {"OverlongForm", "\xC0\xAF", u"\uFFFD\uFFFD"},                              // overlong form
    {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                // encoded surrogate
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
};
INSTANTIATE_TEST_SUITE_P(Rows, Utf8Invalid, ::testing::ValuesIn(kInvalidUtf8Cases), test::RowName());

TEST(Utf8, LoneSurrogateIsWrittenAsAReplacementCharacter) {
    EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD"); // lone surrogate
}

// IsSurrogatePairAt and CodePointAt take 0-based code unit indices, so the pair starts at 1 and
// the second pair at 3.
TEST(Utf16, SurrogatePairsAndCodePoints) {
    const String text = u"a\U0001F600\U0010FFFFz";
    EXPECT_FALSE(IsSurrogatePairAt(text, 0));
    EXPECT_TRUE(IsSurrogatePairAt(text, 1));
    EXPECT_FALSE(IsSurrogatePairAt(text, 2)); // a low half does not start a pair
    EXPECT_EQ(CodePointAt(text, 1), U'\U0001F600');
    EXPECT_EQ(CodePointAt(text, 3), U'\U0010FFFF');
    EXPECT_EQ(CodePointAt(text, 5), U'z');
    // Lone halves, a reversed pair and a high half at the end are code units of their own.
    const String lone = {Char(0xDC00), Char(0xD800), u'x', Char(0xDBFF)};
    for (std::size_t i = 0; i < lone.size(); ++i) {
        EXPECT_FALSE(IsSurrogatePairAt(lone, i)) << i;
        EXPECT_EQ(CodePointAt(lone, i), char32_t(lone[i])) << i;
    }
    // The surrogate range runs from U+D800 to U+DFFF, and the high halves end at U+DBFF.
    EXPECT_TRUE(IsSurrogate(0xD800) && IsSurrogate(0xDFFF) && !IsSurrogate(0xD7FF) && !IsSurrogate(0xE000));
    EXPECT_TRUE(IsHighSurrogate(0xDBFF) && !IsHighSurrogate(0xDC00));
    EXPECT_TRUE(IsLowSurrogate(0xDC00) && !IsLowSurrogate(0xDBFF));

    String out;
    // AppendCodePoint writes one unit up to U+FFFF and a pair from U+10000 on, so the values on
    // both sides of that boundary are checked.
    for (char32_t c : {U'\uFFFF', U'\U00010000', U'\U0001F600', U'\U0010FFFF'})
        AppendCodePoint(out, c);
    EXPECT_EQ(out, u"\uFFFF\U00010000\U0001F600\U0010FFFF");
}

struct TCodePageCase {
    const char* Name;
    int codePage;
    std::string bytes;
    String text;
};

class CodePageRow : public ::testing::TestWithParam<TCodePageCase> {};

TEST_P(CodePageRow, SingleByteRoundTrips) {
    // Each row must convert both ways to the same bytes, so its characters must map one to one in
    // that code page.
    const TCodePageCase& c = GetParam();
    EXPECT_EQ(CodePageToString(c.bytes, c.codePage), c.text) << c.codePage;
    EXPECT_EQ(StringToCodePage(c.text, c.codePage), c.bytes) << c.codePage;
}

const TCodePageCase kCodePageCases[] = {
    {"Windows1252", 1252, "\x80\xE9\x9F", u"\u20AC\u00E9\u0178"},
    {"Windows1251", 1251, "\xC0\xFF", u"\u0410\u044F"},
    {"Windows1250", 1250, "\x8A\xB9", u"\u0160\u0105"},
    {"Windows1253", 1253, "\xC1", u"\u0391"},
    {"Latin1", 28591, "\x80\xFF", u"\u0080\u00FF"},
    {"UndefinedC1ByteKeepsItsValue", 1252, "\x81", u"\u0081"}, // undefined C1 byte keeps its value
};
INSTANTIATE_TEST_SUITE_P(Rows, CodePageRow, ::testing::ValuesIn(kCodePageCases), test::RowName());

TEST(CodePages, UnmappedAndMultiByte) {
    // Each unmapped character becomes a single '?'.
    EXPECT_EQ(StringToCodePage(u"\u0410", 1252), "?");
    EXPECT_EQ(StringToLatin1(u"\u0100a"), "?a");
    // A character outside the Basic Multilingual Plane is one replacement; a lone surrogate too.
    for (int codePage : {1252, 1251, 28591}) {
        EXPECT_EQ(StringToCodePage(u"a\U0001F600b", codePage), "a?b") << codePage;
        EXPECT_EQ(StringToCodePage(u"\U0010FFFF\U00010000", codePage), "??") << codePage;
        // A pair split by another character is two lone halves, and each becomes its own '?'.
        EXPECT_EQ(StringToCodePage(String(u"x") + char16_t(0xD83D) + u"y" + char16_t(0xDE00), codePage), "x?y?")
            << codePage;
    }
    EXPECT_EQ(CodePageToString("x", 932), u""); // multi-byte code pages are not converted
}

TEST(CodePages, CharsetTable) {
    EXPECT_EQ(CharsetToCodePage(204), 1251);
    EXPECT_EQ(CharsetToCodePage(1), 1252);
    EXPECT_EQ(CharsetToCodePage(238), 1250);
    EXPECT_EQ(CharsetToCodePage(77), CP_MACCP);
    // Charset 3 maps to no code page, which is returned as 0.
    EXPECT_EQ(CharsetToCodePage(3), 0);
}

} // namespace
} // namespace vgl
