/*
 * Exercises TStringList through GoogleTest. Covered areas are sorted insertion under each
 * duplicate policy, search and case sensitivity, and index errors. Also covered are comma and
 * delimited text in both directions, name=value access, splitting and joining text lines, and
 * encoding detection on load and save. Objects held by lines are checked when owned, tracked,
 * moved, refused or freed. A seeded random sequence of changes checks that the name lookup of a
 * long list always agrees with the base class's plain search. Most comparisons flatten the list
 * with Lines, and parameterized tests take one row per case from constant tables.
 */
#include "platform/rtl/string_list.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Copies every line in index order into a vector, so a whole list can be compared and printed on
// mismatch.
std::vector<String> Lines(const TStrings& list) {
    std::vector<String> result;
    for (int i = 0; i < list.Count(); ++i)
        result.push_back(list[i]);
    return result;
}

using L = std::vector<String>;

// dup is the duplicates policy, expected is the final list, and indexOfLastAdd is what Add returns
// for the equal line.
struct TSortedDuplicates {
    const char* Name;
    TDuplicates dup;
    L expected;
    int indexOfLastAdd;
};

class StringListSortedInsert : public ::testing::TestWithParam<TSortedDuplicates> {};

TEST_P(StringListSortedInsert, OfAnEqualLine) {
    const TSortedDuplicates& c = GetParam();
    TStringList list;
    list.SetSorted(true);
    list.Duplicates = c.dup;
    // Sorted case-insensitively the lines become apple, b, Banana, cherry. "b" comes before
    // "Banana" because it is a prefix of it.
    for (const char16_t* s : {u"cherry", u"Banana", u"apple", u"b"})
        list.Add(s);
    // Case-insensitive by default: "BANANA" equals "Banana".
    EXPECT_EQ(list.Add(u"BANANA"), c.indexOfLastAdd);
    EXPECT_EQ(Lines(list), c.expected);
}

// With dupIgnore, Add returns the index of the existing equal line (2) and leaves the list
// unchanged. With dupAccept, the new line goes in at that same index, before the equal line.
const TSortedDuplicates kSortedDuplicates[] = {
    {"Ignored", dupIgnore, {u"apple", u"b", u"Banana", u"cherry"}, 2},
    {"AcceptedBeforeTheFirstEqualLine", dupAccept, {u"apple", u"b", u"BANANA", u"Banana", u"cherry"}, 2},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListSortedInsert, ::testing::ValuesIn(kSortedDuplicates), test::RowName());

TEST(StringList, SortedDuplicateRaisesWhenRefused) {
    TStringList list;
    list.SetSorted(true);
    list.Duplicates = dupError;
    list.Add(u"x");
    try {
        list.Add(u"X");
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), u"String list does not allow duplicates");
    }
    // A refused duplicate leaves nothing behind.
    EXPECT_EQ(list.Count(), 1);
}

TEST(StringList, FindIndexOfAndCaseSensitivity) {
    TStringList list;
    for (const char16_t* s : {u"b", u"B", u"a", u"c"})
        list.Add(s);
    // An unsorted list is searched front to back, so the first line that matches without regard to
    // case wins.
    EXPECT_EQ(list.IndexOf(u"B"), 0); // unsorted: first case-insensitive match
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(u"B"), 1);
    list.SetSorted(true);
    // A case-sensitive sort compares code units, so "B" (0x42) sorts before "a" (0x61).
    EXPECT_EQ(Lines(list), (L{u"B", u"a", u"b", u"c"})); // ordinal: upper case first
    // Turning case sensitivity off re-sorts the list to a, then the two b lines, then c.
    list.SetCaseSensitive(false);                        // re-sorts
    int index = -1;
    EXPECT_TRUE(list.Find(u"A", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find(u"bb", index));
    // "bb" would follow both b lines and come before c, so Find reports 3 as the place to insert
    // it.
    EXPECT_EQ(index, 3); // insertion place
    EXPECT_EQ(list.IndexOf(u"zz"), -1);
}

TEST(StringList, SortedListRefusesPositionalChanges) {
    TStringList list;
    list.Add(u"b");
    list.SetSorted(true);
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type in the initializer list. Insert and Put would both place a line at a chosen index,
    // which a sorted list refuses.
    for (auto op : {+[](TStringList& l) { l.Insert(0, u"a"); }, +[](TStringList& l) { l.Put(0, u"a"); }}) {
        try {
            op(list);
            ADD_FAILURE() << "changed a sorted list";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), u"Operation not allowed on sorted list");
        }
    }
}

// An index outside the list raises the list's error naming the index.
struct TIndexError {
    const char* Name;
    void (*Run)(TStringList& list);
    int Index;
};

class StringListIndexErrors : public ::testing::TestWithParam<TIndexError> {};

TEST_P(StringListIndexErrors, NameTheIndex) {
    TStringList list;
    list.Add(u"a");
    try {
        GetParam().Run(list);
        ADD_FAILURE() << "index " << GetParam().Index << " accepted";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), Format(u"List index out of bounds (%d)", {GetParam().Index}));
    }
    // A refused operation leaves the single line unchanged.
    EXPECT_EQ(Lines(list), (L{u"a"}));
}

// Insert at index 2 is refused because it is past Count (1). Index 1 itself is accepted, as
// InsertingAtCountAppends shows. Exchange names the bad index 3, not the valid 0.
const TIndexError kIndexErrors[] = {
    {"GetPastTheEnd", [](TStringList& list) { list.Get(1); }, 1},
    {"GetNegative", [](TStringList& list) { list.Get(-1); }, -1},
    {"Delete", [](TStringList& list) { list.Delete(5); }, 5},
    {"InsertPastCount", [](TStringList& list) { list.Insert(2, u"x"); }, 2},
    {"PutObject", [](TStringList& list) { list.PutObject(1, nullptr); }, 1},
    {"Exchange", [](TStringList& list) { list.Exchange(0, 3); }, 3},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListIndexErrors, ::testing::ValuesIn(kIndexErrors), test::RowName());

TEST(StringList, InsertingAtCountAppends) {
    TStringList list;
    list.Add(u"a");
    list.Insert(1, u"b");
    EXPECT_EQ(Lines(list), (L{u"a", u"b"}));
}

// A text for SetCommaText and the lines it must produce.
struct TCommaReadCase {
    const char* Name;
    const char16_t* text;
    L expected;
};

class StringListCommaTextRead : public ::testing::TestWithParam<TCommaReadCase> {};

TEST_P(StringListCommaTextRead, Lines) {
    const TCommaReadCase& c = GetParam();
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Lines(list), c.expected) << StringToUtf8(c.text);
}

// Outside quotes both commas and blanks separate. Inside quotes a doubled quote stands for one
// quote. A trailing comma adds a last empty line, while empty text adds none. Text right after a
// closing quote starts a new line.
const TCommaReadCase kCommaReadCases[] = {
    {"Commas", u"a,b,c", {u"a", u"b", u"c"}},
    {"BlanksSeparateToo", u"a b,c", {u"a", u"b", u"c"}}, // blanks separate too
    {"BlanksAroundTrimmed", u"  a , b  ", {u"a", u"b"}},
    {"QuotedBlank", u"\"a b\",c", {u"a b", u"c"}},
    {"DoubledQuotes", u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
    {"EmptyBetween", u"a,,b", {u"a", u"", u"b"}},
    {"EmptyAtTheEnd", u"a,", {u"a", u""}},
    {"EmptyQuoted", u"\"\"", {u""}},
    {"Empty", u"", {}},
    {"MissingClosingQuoteEndsAtTheEnd", u"\"open", {u"open"}}, // a missing closing quote ends at the text's end
    {"TextAfterAClosingQuote", u"\"ab\"cd", {u"ab", u"cd"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListCommaTextRead, ::testing::ValuesIn(kCommaReadCases), test::RowName());

// A list of lines, its expected CommaText, and the check that reading that text back gives the
// same lines.
struct TCommaTextCase {
    const char* Name;
    L lines;
    const char16_t* text;
};

class StringListCommaText : public ::testing::TestWithParam<TCommaTextCase> {};

TEST_P(StringListCommaText, WritingRoundTrips) {
    const TCommaTextCase& c = GetParam();
    TStringList list;
    for (const String& s : c.lines)
        list.Add(s);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Lines(back), c.lines);
}

// Lines containing a blank, a comma, a quote or a tab are quoted, with inner quotes doubled. A
// single empty line is written as "" so it reads back as one line. Between other lines an empty
// line stays bare, as in a,,b.
const TCommaTextCase kCommaTexts[] = {
    {"Plain", {u"a", u"b"}, u"a,b"},
    {"SpaceCommaAndQuoteAreQuoted", {u"a b", u"c,d", u"say \"x\""}, u"\"a b\",\"c,d\",\"say \"\"x\"\"\""},
    {"OneEmptyLine", {u""}, u"\"\""},
    {"EmptyLineBetween", {u"a", u"", u"b"}, u"a,,b"},
    {"TabIsQuoted", {u"tab\there"}, u"\"tab\there\""},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListCommaText, ::testing::ValuesIn(kCommaTexts), test::RowName());

TEST(StringList, DelimitedTextWithStrictDelimiterAndOwnQuote) {
    TStringList list;
    list.Delimiter = u';';
    list.QuoteChar = u'\'';
    // When not strict, blanks separate just as ';' does, and the quote character is the
    // apostrophe, which protects "c;d".
    list.SetDelimitedText(u"a b;'c;d'; e");
    EXPECT_EQ(Lines(list), (L{u"a", u"b", u"c;d", u"e"}));
    list.StrictDelimiter = true;
    // With StrictDelimiter only ';' separates, so blanks stay inside lines, including the leading
    // one in " e".
    list.SetDelimitedText(u"a b;'c;d'; e");
    EXPECT_EQ(Lines(list), (L{u"a b", u"c;d", u" e"}));
    EXPECT_EQ(list.DelimitedText(), u"a b;'c;d'; e"); // blanks are not quoted when strict
    // CommaText always uses a comma and a double quote. It quotes the lines with blanks but leaves
    // "c;d" bare, since ';' means nothing to it.
    EXPECT_EQ(list.CommaText(), u"\"a b\",c;d,\" e\"");
    EXPECT_EQ(list.Delimiter, u';'); // CommaText leaves the list's own settings
}

TEST(StringList, NamesAndValues) {
    TStringList list;
    list.SetText(u"Host=example\r\nPort=8099\r\nflag\r\nEmpty=\r\nEq=a=b");
    // Names match without regard to case, and the value is everything after the first separator,
    // so "Eq=a=b" gives "a=b".
    EXPECT_EQ(list.Values(u"host"), u"example");
    EXPECT_EQ(list.Values(u"Eq"), u"a=b");
    EXPECT_EQ(list.Values(u"missing"), u"");
    EXPECT_EQ(list.Names(0), u"Host");
    // A line without a separator has neither a name nor a value, and IndexOfName skips it.
    EXPECT_EQ(list.Names(2), u""); // no separator: no name
    EXPECT_EQ(list.ValueFromIndex(2), u"");
    EXPECT_EQ(list.ValueFromIndex(4), u"a=b");
    EXPECT_EQ(list.IndexOfName(u"PORT"), 1);
    EXPECT_EQ(list.IndexOfName(u"flag"), -1);

    // An existing name's line is replaced in place, spelled as passed, so "Port=8099" becomes
    // "port=80".
    list.SetValue(u"port", u"80");
    EXPECT_EQ(list[1], u"port=80");
    list.SetValue(u"New", u"1");
    EXPECT_EQ(list[list.Count() - 1], u"New=1");
    // An empty value deletes the line for that name.
    list.SetValue(u"Host", u"");
    EXPECT_EQ(list.IndexOfName(u"Host"), -1);

    // In a sorted list the changed line moves to its place instead of leaving an empty line.
    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetCommaText(u"a=1,m=2");
    // "a=z" still sorts first, and "b=3" is inserted between it and "m=2".
    sorted.SetValue(u"a", u"z");
    sorted.SetValue(u"b", u"3");
    EXPECT_EQ(Lines(sorted), (L{u"a=z", u"b=3", u"m=2"}));
}

// Values on a list long enough to keep a name index: the rules of the short list hold.
TEST(StringList, ValuesOfALongListKeepOrderCaseAndDuplicateRules) {
    TStringList list;
    // 200 distinct names make this list long enough to keep its name index.
    for (int i = 0; i < 200; ++i)
        list.SetValue(u"key" + IntToStr(i), IntToStr(i));
    // Another spelling of a name replaces its line in place, with the new spelling.
    list.SetValue(u"KEY7", u"seven");
    EXPECT_EQ(list[7], u"KEY7=seven");
    EXPECT_EQ(list.Values(u"key7"), u"seven");
    EXPECT_EQ(list.Count(), 200);
    // Unicode simple case folding, as AnsiCompareText.
    list.SetValue(u"\u00C4rger", u"1");
    list.SetValue(u"\u00E4RGER", u"2");
    EXPECT_EQ(list.Count(), 201);
    EXPECT_EQ(list[200], u"\u00E4RGER=2");
    // An empty value deletes the line; writing the name again appends it at the end.
    list.SetValue(u"key3", u"");
    EXPECT_EQ(list.IndexOfName(u"key3"), -1);
    // After key3 is deleted every later line moves up one, so key4 is at index 3.
    EXPECT_EQ(list[3], u"key4=4");
    list.SetValue(u"key3", u"back");
    EXPECT_EQ(list[list.Count() - 1], u"key3=back");
    // The first line of a name wins; deleting it uncovers the next one.
    list.Add(u"key10=second");
    EXPECT_EQ(list.Values(u"key10"), u"10");
    list.SetValue(u"key10", u"first");
    EXPECT_EQ(list[9], u"key10=first");
    list.SetValue(u"key10", u"");
    EXPECT_EQ(list.Values(u"key10"), u"second");
    EXPECT_EQ(list.IndexOfName(u"key10"), list.Count() - 1);

    // A case-sensitive list keeps names that differ in case apart.
    TStringList exact;
    exact.SetCaseSensitive(true);
    for (int i = 0; i < 100; ++i)
        exact.SetValue(u"k" + IntToStr(i), u"lower");
    exact.SetValue(u"K5", u"upper");
    EXPECT_EQ(exact.Count(), 101);
    EXPECT_EQ(exact.Values(u"k5"), u"lower");
    EXPECT_EQ(exact.Values(u"K5"), u"upper");
    exact.SetCaseSensitive(false);
    // Once the list is case-insensitive, the first match wins again, and that is the lowercase
    // "k5".
    EXPECT_EQ(exact.Values(u"K5"), u"lower");
}

// Every change a list allows, at random, on a list that keeps a name index: after each one the
// indexed search answers as the plain search through the lines.
TEST(StringList, NameIndexFollowsEveryChange) {
    // A fixed seed makes every run perform the same 4000 steps, so a failure reported at a given
    // step can be reproduced.
    std::mt19937 random(150);
    // pick(n) returns 0 to n - 1. It is only called with n > 0: each Count-based use is guarded or
    // uses n + 1.
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // The names include case variants, an empty name, one with a blank, and one containing '='.
    // These test whether the index splits a line at the same separator as the plain search does.
    const String names[] = {u"a", u"A", u"b", u"key", u"KEY", u"\u00C4", u"\u00E4", u"x y", u"", u"z=z"};
    auto someName = [&] { return names[pick(int(std::size(names)))]; };
    // One line in four has no separator and one in four uses ':', which only becomes a separator
    // when NameValueSeparator is switched. The rest use '='.
    auto someLine = [&]() -> String {
        switch (pick(4)) {
        case 0:
            return someName(); // no separator
        case 1:
            return someName() + u":" + IntToStr(pick(9));
        default:
            return someName() + u"=" + IntToStr(pick(9));
        }
    };
    TStringList list;
    for (int step = 0; step < 4000; ++step) {
        const int n = list.Count();
        // pick(12) gives 0 to 11, so the default branch runs for 11 only. Setting a value has the
        // largest share, three of the twelve.
        switch (pick(12)) {
        case 0:
        case 1:
        case 2:
            // One call in five passes an empty value, which deletes the name's line.
            list.SetValue(someName(), pick(5) == 0 ? String() : IntToStr(step));
            break;
        case 3:
            list.Add(someLine());
            break;
        case 4:
            // pick(n + 1) can return Count, so Insert also appends.
            list.Insert(pick(n + 1), someLine());
            break;
        case 5:
            if (n > 0)
                list.Delete(pick(4) == 0 ? n - 1 : pick(n));
            break;
        case 6:
            if (n > 0)
                list.Put(pick(4) == 0 ? n - 1 : pick(n), someLine());
            break;
        case 7:
            if (n > 1)
                pick(2) == 0 ? list.Exchange(pick(n), pick(n)) : list.Move(pick(n), pick(n));
            break;
        case 8:
            if (pick(8) == 0)
                list.Sort();
            else
                list.SetCaseSensitive(!list.CaseSensitive());
            break;
        case 9:
            // Switching the separator changes which lines have names at all, without changing any
            // line.
            list.NameValueSeparator = list.NameValueSeparator == u'=' ? u':' : u'=';
            break;
        case 10:
            // Clearing is rare, 1 in 40 of this branch's steps, so the list stays long most of the
            // time.
            if (pick(40) == 0)
                list.Clear();
            break;
        default:
            // Grows the list past the size from which names are indexed.
            for (int i = 0; i < 20; ++i)
                list.Add(someLine());
            break;
        }
        for (const String& name : names) {
            // The qualified call bypasses any override and gives the base class's search through
            // the lines, which is the reference answer.
            const int expected = list.TStrings::IndexOfName(name);
            // Both lookups must match the reference after every single step. The ASSERT stops at
            // the first mismatch and reports its step.
            ASSERT_EQ(list.IndexOfName(name), expected) << "step " << step;
            ASSERT_EQ(list.IndexOfNameToChange(name), expected) << "step " << step;
        }
    }
}

struct TLineEndCase {
    const char* Name;
    const char16_t* text;
    L expected;
};

class StringListText : public ::testing::TestWithParam<TLineEndCase> {};

// SetText ends a line at CR LF, at LF, or at CR. A final line end adds no empty line. LF followed
// by CR counts as two ends, because only CR then LF is treated as one.
TEST_P(StringListText, SplitsAtEveryLineEnd) {
    const TLineEndCase& c = GetParam();
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.expected) << StringToUtf8(c.text);
}

const TLineEndCase kLineEndCases[] = {
    {"CrLf", u"a\r\nb\r\n", {u"a", u"b"}},
    {"LfAndCr", u"a\nb\rc", {u"a", u"b", u"c"}},
    {"EmptyLineBetween", u"a\r\n\r\nb", {u"a", u"", u"b"}},
    {"LfThenCrIsTwoEnds", u"a\n\rb", {u"a", u"", u"b"}},
    {"Empty", u"", {}},
    {"OnlyALineEnd", u"\r\n", {u""}},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListText, ::testing::ValuesIn(kLineEndCases), test::RowName());

TEST(StringList, TextEndsEveryLineWithCrLf) {
    TStringList list;
    list.SetCommaText(u"a,b");
    // Text puts CR LF after every line, the last one included.
    EXPECT_EQ(list.Text(), u"a\r\nb\r\n");
}

// The bytes to load, and the encoding LoadFromStream must report for them.
struct TEncodingCase {
    const char* Name;
    std::string bytes;
    TTextEncoding detected;
};

class StringListEncoding : public ::testing::TestWithParam<TEncodingCase> {};

TEST_P(StringListEncoding, DetectedOnLoadAndKeptOnSave) {
    const TEncodingCase& c = GetParam();
    TStringStream in{RawByteString(c.bytes)};
    TStringList list;
    // The encoding is taken from a byte order mark. Without one the encoding is Default, and both
    // the UTF-8 row and the 1252 row still decode to the same two lines.
    list.LoadFromStream(in);
    EXPECT_EQ(Lines(list), (L{u"grüß", u"€"})) << c.bytes;
    EXPECT_EQ(list.Encoding(), c.detected);

    // Saving with the default keeps a detected byte-order-mark encoding, else writes UTF-8.
    TMemoryStream out;
    list.SaveToStream(out);
    TStringList back;
    out.SetPosition(0);
    back.LoadFromStream(out);
    // Equals compares the lines, so saving and reloading must reproduce them exactly.
    EXPECT_TRUE(back.Equals(list));
    EXPECT_EQ(back.Encoding(), c.detected == TTextEncoding::Default ? TTextEncoding::Default : c.detected);
}

// The UTF-16 rows pass an explicit length of 16, because their zero bytes would otherwise end the
// string literal early.
const TEncodingCase kEncodingCases[] = {
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\n\xE2\x82\xAC", TTextEncoding::UTF8},
    {"Utf8WithoutByteOrderMark", "gr\xC3\xBC\xC3\x9F\r\n\xE2\x82\xAC", TTextEncoding::Default}, // valid UTF-8
    {"Ansi1252", "gr\xFC\xDF\r\n\x80", TTextEncoding::Default},                                 // ANSI 1252
    {"Utf16LittleEndian", std::string("\xFF\xFEg\0r\0\xFC\0\xDF\0\r\0\n\0\xAC\x20", 16),
     TTextEncoding::Unicode}, // UTF-16 LE
    {"Utf16BigEndian", std::string("\xFE\xFF\0g\0r\0\xFC\0\xDF\0\r\0\n\x20\xAC", 16), TTextEncoding::BigEndianUnicode},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListEncoding, ::testing::ValuesIn(kEncodingCases), test::RowName());

TEST(StringList, ExplicitEncodingsOnSaveAndLoad) {
    TStringList list;
    list.Add(u"€");
    TMemoryStream out;
    list.SaveToStream(out, TTextEncoding::UTF8);
    // 8 bytes are written: a 3-byte mark, 3 bytes for the euro sign in UTF-8, and CR LF.
    EXPECT_EQ(out.GetSize(), 3 + 3 + 2); // BOM, the euro sign, CR LF
    list.WriteBOM = false;
    out.Clear();
    list.SaveToStream(out, TTextEncoding::Ansi);
    // With WriteBOM off and an ANSI encoding, the first byte is the euro sign's single ANSI byte,
    // with no mark in front of it.
    EXPECT_EQ(out.Bytes()[0], 0x80);

    // An explicit encoding skips its own mark and reads nothing else into the text.
    TStringStream marked{RawByteString("\xEF\xBB\xBFx")};
    // The UTF-8 mark is skipped, so the only line is "x" with nothing in front of it.
    list.LoadFromStream(marked, TTextEncoding::UTF8);
    EXPECT_EQ(Lines(list), (L{u"x"}));
}

// Counts live instances through the referenced int, so the tests can see exactly when the list
// frees an object.
class Tracked : public TObject {
public:
    explicit Tracked(int& alive) : FAlive(alive) { ++FAlive; }
    ~Tracked() override { --FAlive; }

private:
    int& FAlive;
};

TEST(StringList, OwnedObjectsAreFreedOnDeleteClearAndDestruction) {
    int alive = 0;
    {
        TStringList list;
        list.OwnsObjects = true;
        for (const char16_t* s : {u"a", u"b", u"c", u"d"})
            list.AddObject(s, new Tracked(alive));
        EXPECT_EQ(alive, 4);
        // With OwnsObjects set, deleting a line frees its object, so 4 becomes 3.
        list.Delete(0);
        EXPECT_EQ(alive, 3);
        // Before the move the lines are b, c, d. Moving index 0 to 2 gives c, d, b, and b keeps
        // its object.
        list.Move(0, 2); // moving keeps the object
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(Lines(list), (L{u"c", u"d", u"b"}));
        EXPECT_NE(list.GetObject(2), nullptr);
        list.SetSorted(true);
        // "B" equals the existing "b" without regard to case and is ignored, yet the list still
        // frees the object passed with it.
        list.AddObject(u"B", new Tracked(alive)); // ignored duplicate: its object goes too
        EXPECT_EQ(alive, 3);
        list.SetValue(u"x", u"1");
        // SetValue added a line with no object. Clear frees the three remaining objects.
        list.Clear();
        EXPECT_EQ(alive, 0);
        list.AddObject(u"e", new Tracked(alive));
    }
    // The object added after Clear is freed when the list is destroyed.
    EXPECT_EQ(alive, 0);
}

// A move that cannot be made raises and leaves every line with its object where it was.
struct TRefusedMove {
    const char* Name;
    int Cur;
    int New;
    bool Sorted;
    const char16_t* Message;
};

class StringListRefusedMove : public ::testing::TestWithParam<TRefusedMove> {};

TEST_P(StringListRefusedMove, KeepsTheLineAndItsObject) {
    const TRefusedMove& c = GetParam();
    int alive = 0;
    TStringList list;
    list.OwnsObjects = true;
    std::vector<TObject*> objects;
    for (const char16_t* s : {u"a", u"b", u"c"}) {
        objects.push_back(new Tracked(alive));
        list.AddObject(s, objects.back());
    }
    // Sorting happens before the move, and "a", "b", "c" are already in order, so the lines stay
    // where they are.
    list.SetSorted(c.Sorted);
    try {
        list.Move(c.Cur, c.New);
        ADD_FAILURE() << "moved";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(Lines(list), (L{u"a", u"b", u"c"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetObject(i), objects[size_t(i)]);
    EXPECT_EQ(alive, 3);
}

// Move refuses a new index equal to Count (3), unlike Insert, and names whichever index is out of
// range. A sorted list refuses any move.
const TRefusedMove kRefusedMoves[] = {
    {"ToCount", 0, 3, false, u"List index out of bounds (3)"},
    {"FromTheEndPastIt", 2, 7, false, u"List index out of bounds (7)"},
    {"ToBelowZero", 1, -1, false, u"List index out of bounds (-1)"},
    {"FromBelowZero", -1, 0, false, u"List index out of bounds (-1)"},
    {"FromCount", 3, 0, false, u"List index out of bounds (3)"},
    {"InASortedList", 0, 2, true, u"Operation not allowed on sorted list"},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringListRefusedMove, ::testing::ValuesIn(kRefusedMoves), test::RowName());

// A tracked store keeps the object's identity: the line reads nil through LiveObject once the
// object is freed, while GetObject and the host's untracked stores (numbers among them) read as
// stored.
TEST(StringList, TrackedObjectsReadNilOnceFreed) {
    TStringList list;
    // An integer cast to an object pointer, stored without tracking. LiveObject returns it
    // unchanged.
    auto* number = reinterpret_cast<TObject*>(std::intptr_t(5));
    list.AddObject(u"flags", number);
    auto made = std::make_unique<TObject>();
    TObject* address = made.get();
    list.AddTrackedObject(u"made", address);
    EXPECT_EQ(list.LiveObject(1), address);
    // While the object is alive, its tracked line reports it both through LiveObject and through
    // IndexOfObject.
    EXPECT_EQ(list.IndexOfObject(address), 1);
    // Freeing the object turns the tracked line's live value to nullptr. GetObject still returns
    // the address as it was stored.
    made.reset();
    EXPECT_EQ(list.LiveObject(0), number);
    EXPECT_EQ(list.LiveObject(1), nullptr);
    EXPECT_EQ(list.GetObject(1), address);
    // IndexOfObject searches live values, so after the free, nullptr is found at the tracked line.
    EXPECT_EQ(list.IndexOfObject(nullptr), 1);
    list.PutObject(0, nullptr);
}

// A list that keeps taking new objects and letting them go keeps identities only for the
// addresses its lines hold.
TEST(StringList, TrackedObjectsOfAChurningListStayBounded) {
    TStringList list;
    list.Add(u"line");
    // The baseline is the heap held by the list with one line and no object, as reported by
    // HeapHeldBy.
    const std::size_t empty = HeapHeldBy(list);
    std::vector<std::unique_ptr<TObject>> objects;
    for (int i = 0; i < 10000; ++i) {
        objects.push_back(std::make_unique<TObject>());
        list.PutTrackedObject(0, objects.back().get());
    }
    EXPECT_EQ(list.LiveObject(0), objects.back().get());
    // The list may hold at most 16384 bytes above the baseline, so it cannot keep an identity for
    // every address it has ever held.
    EXPECT_LT(HeapHeldBy(list), empty + 16384);
}

TEST(StringList, CustomSortAssignAndChangeEvents) {
    TStringList list;
    for (const char16_t* s : {u"ccc", u"a", u"bb", u"dddd", u"", u"ee"})
        list.Add(s);
    int changes = 0;
    list.OnChange = [&](TStringList&) { ++changes; };
    // Sorting by length gives "", a, then bb and ee, then ccc, then dddd. Only the fixed positions
    // are checked, and OnChange fires once for the sort.
    list.CustomSort([](TStringList& l, int a, int b) { return int(l[a].size()) - int(l[b].size()); });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list[0], u"");
    EXPECT_EQ(list[1], u"a");
    EXPECT_EQ(list[5], u"dddd");

    // A comparison that is no order at all must not run off the list.
    list.CustomSort([](TStringList&, int, int) { return -1; });
    list.CustomSort([](TStringList&, int, int) { return 1; });
    EXPECT_EQ(list.Count(), 6);

    list.BeginUpdate();
    list.Add(u"x");
    list.Add(u"y");
    list.EndUpdate();
    // 1 + 2 sorts, plus 1 for the two Adds made inside BeginUpdate and EndUpdate, gives 4.
    EXPECT_EQ(changes, 4); // one per sort, one for the whole update

    TStringList copy;
    copy.Delimiter = u'|';
    // Assign copies the lines and also the source's settings, so Delimiter returns from '|' to
    // ','.
    copy.Assign(list);
    EXPECT_TRUE(copy.Equals(list));
    EXPECT_EQ(copy.Delimiter, u',');
    copy.Assign(copy); // assigning a list to itself keeps it
    EXPECT_EQ(copy.Count(), 8);
    // AddStrings with the list itself as the source doubles it, from 8 lines to 16.
    copy.AddStrings(copy);
    EXPECT_EQ(copy.Count(), 16);
}

} // namespace
} // namespace vgl
