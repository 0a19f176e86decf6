/*
 * Checks the wide string list in four areas. Index edits insert, replace and delete entries and
 * keep or move the objects attached to them. SetText splits a text into lines and Text joins them
 * again. TextContains searches the lines for one UTF-16 unit, and the stream loaders decode
 * UTF-16, UTF-8 or ANSI bytes. The last test covers the charset tables behind the ANSI conversion.
 * Table-driven cases run as gtest value-parameterized suites, and each row's Name becomes part of
 * its test name.
 */
#include "report/foundation/wide_strings.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/foundation/charset_conversion.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Reads every entry through Count and Get, so a whole list can be compared with a vector in one
// EXPECT_EQ.
std::vector<String> Lines(const TfrxWideStrings& list) {
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

// An edit of the list "a", "b" (the second with an object) and the lines after it.
struct TWideEdit {
    const char* Name;
    // A plain function pointer; the capture-free lambdas in kWideEdits convert to it implicitly.
    void (*Edit)(TfrxWideStrings&);
    std::vector<String> Lines;
};

// gtest finds this overload by argument-dependent lookup, because TWideEdit is declared in the
// same namespace.
void PrintTo(const TWideEdit& edit, std::ostream* out) {
    *out << edit.Name; // the row's name, not its bytes, in ctest's test name
}

class TfrxWideStringsEdit : public ::testing::TestWithParam<TWideEdit> {};

// Each row starts from two entries with tag on the second, so the expected lines show where an
// edit lands relative to both.
TEST_P(TfrxWideStringsEdit, GivesTheLines) {
    TObject tag;
    TfrxWideStrings list;
    list.Add(u"a");
    list.AddObject(u"b", &tag);
    GetParam().Edit(list);
    EXPECT_EQ(Lines(list), GetParam().Lines);
}

// Insert and Put both accept index 2, which equals Count: Insert appends there, and Put at Count
// adds an entry instead of replacing one.
const TWideEdit kWideEdits[] = {
    {"InsertInTheMiddle", [](TfrxWideStrings& l) { l.Insert(1, u"x"); }, {u"a", u"x", u"b"}},
    {"InsertFirst", [](TfrxWideStrings& l) { l.Insert(0, u"x"); }, {u"x", u"a", u"b"}},
    {"InsertAtTheEnd", [](TfrxWideStrings& l) { l.Insert(2, u"x"); }, {u"a", u"b", u"x"}},
    {"PutReplaces", [](TfrxWideStrings& l) { l.Put(1, u"x"); }, {u"a", u"x"}},
    {"PutAtTheEndAdds", [](TfrxWideStrings& l) { l.Put(2, u"x"); }, {u"a", u"b", u"x"}},
    {"DeleteFirst", [](TfrxWideStrings& l) { l.Delete(0); }, {u"b"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, TfrxWideStringsEdit, ::testing::ValuesIn(kWideEdits),
                         [](const auto& info) { return std::string(info.param.Name); });

// Traced: Put(1, "c") gives a, c(tag), and Insert(0, "z") gives z, a, c(tag), so the object
// follows its entry to index 2. Reads out of range give empty or null, and PutObject out of range
// does nothing.
TEST(TfrxWideStrings, InsertInsertsAndPutReplaces) {
    TObject tag;
    TfrxWideStrings list;
    list.Add(u"a");
    list.AddObject(u"b", &tag);
    list.Put(1, u"c"); // the entry's object stays
    EXPECT_EQ(list.GetObject(1), &tag);
    list.Insert(0, u"z");
    EXPECT_EQ(list.GetObject(2), &tag);
    EXPECT_EQ(list.Get(5), u"");
    EXPECT_EQ(list.GetObject(-1), nullptr);
    list.PutObject(9, &tag); // ignored
    // With three entries Insert accepts 0 to 3, so -1 and 4 sit just outside the range on each
    // side.
    for (int bad : {-1, 4}) {
        try {
            list.Insert(bad, u"x");
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Wide String Out of Bounds");
        }
        EXPECT_THROW(list.Put(bad, u"x"), Exception);
    }
    // Delete past the last entry is expected to raise EStringListError rather than the "Wide
    // String Out of Bounds" message of Insert.
    EXPECT_THROW(list.Delete(3), EStringListError);
    // IndexOf compares case-sensitively, so "C" does not match "c".
    EXPECT_EQ(list.IndexOf(u"c"), 2);
    EXPECT_EQ(list.IndexOf(u"C"), -1);
}

struct TTextCase {
    const char* Name;
    String Text;
    std::vector<String> Lines;
};

class WideStringsText : public ::testing::TestWithParam<TTextCase> {};

// The list holds "old" before SetText, so every row also proves that SetText replaces the entries
// rather than appending to them.
TEST_P(WideStringsText, SplitsIntoLines) {
    TfrxWideStrings list;
    list.Add(u"old");
    list.SetText(GetParam().Text);
    EXPECT_EQ(Lines(list), GetParam().Lines);
}

// CR, LF, CRLF and U+2028 each end a line, and a U+2028 right after a CRLF joins that break. A
// break at the very end adds no empty line, and the first NUL ends the whole text. For example
// "a\r\rb": the first CR ends "a", the second ends an empty line, giving a, "", b. Rows with NULs
// pass an explicit length, or the literal would stop at the NUL.
const TTextCase kTexts[] = {
    {"CrLf", u"a\r\nb", {u"a", u"b"}},
    {"TrailingCrLf", u"a\r\nb\r\n", {u"a", u"b"}},
    {"TwoCr", u"a\r\rb", {u"a", u"", u"b"}},
    {"EveryBreak", u"a\nb\rc\u2028d\r\n\u2028e", {u"a", u"b", u"c", u"d", u"e"}},
    {"EndsAtNul", String(u"a\0b", 3), {u"a"}},
    {"Empty", u"", {}},
    {"OneEmptyLine", u"\r\n", {u""}},
    {"OneLine", u"a", {u"a"}},
    {"LoneCr", u"\r", {u""}},
    {"LoneLf", u"\n", {u""}},
    {"LoneLineSeparator", u"\u2028", {u""}},
    {"TrailingCr", u"a\r", {u"a"}},
    {"TrailingLf", u"a\n", {u"a"}},
    {"LfCrIsTwoBreaks", u"a\n\rb", {u"a", u"", u"b"}},
    {"CrLfLineSeparatorIsOneBreak", u"a\r\n\u2028b", {u"a", u"b"}},
    {"TwoEmptyLines", u"\r\n\r\n", {u"", u""}},
    {"LeadingNul", String(u"\0a", 2), {}},
    {"NulAfterABreak", String(u"a\r\n\0b", 5), {u"a"}},
    // Past the first eight units, and units that only look like breaks byte by byte or end no line.
    {"LongLines", u"0123456789abcdef\rXYZ0123456789\n", {u"0123456789abcdef", u"XYZ0123456789"}},
    {"BreakAfterEightUnits", u"01234567\r\n89", {u"01234567", u"89"}},
    {"ShortLineBreakLast", u"abcde\r", {u"abcde"}},
    {"ShortLineBreakFirst", u"ab\u2028cde", {u"ab", u"cde"}},
    {"ShortLineWithControls", u"a\tbc\u000Bd", {u"a\tbc\u000Bd"}},
    {"NulInALongLine", String(u"0123456789\0b", 12), {u"0123456789"}},
    {"NoBreaks",
     u"a\tb\u000Bc\u000Cd\u2029\u0A0D\u0D0A\u2820\u0D00\u0A00x",
     {u"a\tb\u000Bc\u000Cd\u2029\u0A0D\u0D0A\u2820\u0D00\u0A00x"}},
    {"Surrogates",
     u"\U0001F600\U0001F600\U0001F600\U0001F600\r\n\U0001F600",
     {u"\U0001F600\U0001F600\U0001F600\U0001F600", u"\U0001F600"}},
};
INSTANTIATE_TEST_SUITE_P(Texts, WideStringsText, ::testing::ValuesIn(kTexts), test::RowName());

// Text writes CRLF after every line, the last included, so "a\nb" comes back with a trailing break
// it did not have.
TEST(TfrxWideStrings, TextJoinsLinesWithCrLf) {
    TfrxWideStrings list;
    list.SetText(u"a\nb");
    EXPECT_EQ(list.Text(), u"a\r\nb\r\n");
}

// A unit is found in any line, wherever it lies in it, and not in the line breaks between the
// lines or in a unit that shares only its low byte.
TEST(TfrxWideStrings, TextContainsFindsAUnitInAnyLine) {
    // U+2323 and U+0123 in the last case share their low byte (0x23) with '#', so a byte-wise
    // search would report a false match.
    const struct {
        const char16_t* Text;
        bool Found;
    } cases[] = {
        {u"", false},
        {u"#", true},
        {u"#abc", true},
        {u"abc", false},
        {u"abcdefg#", true},
        {u"abcdefgh#", true},
        {u"abcdefghijklmnopqrstu#vw", true},
        {u"abcdefghijklmnopqrstuvw", false},
        {u"abc\r\ndefghijkl#", true},
        {u"abc\r\n\r\nde#", true},
        {u"\u2323\u0123abcdefgh", false},
    };
    for (const auto& c : cases) {
        TfrxWideStrings list;
        list.SetText(c.Text);
        // Converted to UTF-8 only so that a failure message names the case.
        EXPECT_EQ(list.TextContains(u'#'), c.Found) << StringToUtf8(c.Text);
    }
}

TEST(TfrxWideStrings, StreamsAsUtf16WithoutAMark) {
    TfrxWideStrings list;
    list.SetText(u"\u00e9t\u00e9\r\n\U0001F600");
    TMemoryStream s;
    // Two lines are written, each followed by CRLF. That is 3 units for the first line, 2 for its
    // break, 2 for the surrogate pair and 2 more for its break: 9 units, 18 bytes.
    list.SaveToStream(s);
    EXPECT_EQ(s.GetSize(), 2 * 9); // no byte-order mark
    s.SetPosition(0);
    TfrxWideStrings back;
    // LoadFromWStream reads the bytes as UTF-16 directly, with no mark to detect.
    back.LoadFromWStream(s);
    EXPECT_EQ(Lines(back), Lines(list));
}

struct TEncodingCase {
    const char* Name;
    std::string Bytes;
    std::vector<String> Lines;
};

class WideStringsEncoding : public ::testing::TestWithParam<TEncodingCase> {};

// LoadFromStream picks the decoding from the bytes themselves, as the rows show. A UTF-16 or UTF-8
// byte-order mark decides it first, then valid UTF-8, and bytes that are not UTF-8 are read in the
// ANSI code page.
TEST_P(WideStringsEncoding, IsReadFromAStream) {
    TStringStream in(GetParam().Bytes);
    TfrxWideStrings l;
    l.LoadFromStream(in);
    EXPECT_EQ(Lines(l), GetParam().Lines);
}

// The UTF-16 row passes length 10 because it holds NUL bytes: 2 for the mark plus four units of 2.
// A mark with nothing after it gives an empty list.
const TEncodingCase kEncodings[] = {
    {"Utf16WithMark",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0\xE9\0",
                 10),
     {u"a", u"\u00e9"}},
    {"Utf8", "\xC3\xA9t\xC3\xA9\r\nx", {u"\u00e9t\u00e9", u"x"}},
    {"Utf8WithMark", "\xEF\xBB\xBFok", {u"ok"}},
    {"AnsiCodePage", "caf\xE9 \x80", {u"caf\u00e9 \u20ac"}}, // not UTF-8
    {"OnlyTheMark", "\xFF\xFE", {}},
    {"Empty", "", {}},
};
INSTANTIATE_TEST_SUITE_P(Bytes, WideStringsEncoding, ::testing::ValuesIn(kEncodings), test::RowName());

// Charset numbers map to code pages and locale ids, and charset 0 gives the thread locale. An
// unknown charset makes CodePageOfCharset throw, yet AnsiTextToWide returns empty for empty input
// with it. The third argument overrides the charset's code page, so the same byte decodes
// differently, and WideTextToAnsi writes '?' for a character it cannot map.
TEST(CharsetConversion, MapsCharsetsToCodePagesAndLocales) {
    EXPECT_EQ(CodePageOfCharset(204), 1251);
    EXPECT_EQ(CodePageOfCharset(1), 1252);
    EXPECT_EQ(CodePageOfCharset(77), CP_MACCP);
    EXPECT_EQ(CodePageOfCharset(255), CP_OEMCP);
    EXPECT_THROW(CodePageOfCharset(99), EOSError);
    EXPECT_EQ(LocaleIdOfCharset(204), 1049);
    EXPECT_EQ(LocaleIdOfCharset(178), 13313);
    EXPECT_EQ(LocaleIdOfCharset(0), kThreadLocale);
    EXPECT_EQ(AnsiTextToWide("\xC0", 204), u"\u0410");
    EXPECT_EQ(AnsiTextToWide("\xC0", 204, 1252), u"\u00c0");
    EXPECT_EQ(WideTextToAnsi(u"\u0410\u4e00", 204), "\xC0?");
    EXPECT_EQ(AnsiTextToWide("", 99), u"");
}

} // namespace
} // namespace vgl
