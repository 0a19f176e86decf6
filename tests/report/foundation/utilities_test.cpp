/*
 * Tests the report foundation helpers: geometry with a small tolerance, CRC-32 and hex text on
 * streams, reading and writing numbers, splitting text, page-range parsing, finding bracketed
 * expressions, qualifying and resolving component names, path-dot collapsing, temporary files and
 * folders, and error reporting. Most groups are table-driven parameterised tests whose rows carry
 * a Name that test::RowName() uses. The ComponentTree fixture sets up a global component lookup in
 * SetUp and removes it in TearDown. ScratchFolder supplies a temporary folder that is deleted
 * afterwards. Two tests with fixed seeds compare TfrxPageNumberList and TfrxPageNumberSet against
 * ExpandPageNumbers on random texts.
 */
#include "report/foundation/utilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

namespace fs = std::filesystem;

// Copies the list's entries into a vector, so EXPECT_EQ can compare and print whole lists.
std::vector<String> Lines(const TStrings& list) {
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

// ---- Geometry ------------------------------------------------------------------------------

struct TOverlapCase {
    const char* Name;
    // B is checked against the fixed rectangle (0, 0, 10, 10); X and Y are the expected answers on
    // each axis.
    TfrxRectArea B;
    bool X, Y;
};

class RectAreaOverlap : public ::testing::TestWithParam<TOverlapCase> {};

TEST_P(RectAreaOverlap, NeedsMoreThanTheTolerance) {
    const TfrxRectArea a(0, 0, 10, 10);
    const TOverlapCase& c = GetParam();
    EXPECT_EQ(a.InterceptsX(c.B), c.X);
    // The X overlap is also checked with the arguments swapped, so it must not depend on which
    // rectangle asks.
    EXPECT_EQ(c.B.InterceptsX(a), c.X);
    EXPECT_EQ(a.InterceptsY(c.B), c.Y);
}

const TOverlapCase kOverlaps[] = {
    {"TouchingAtAnEdge", {10, 10, 20, 20}, false, false},
    {"OverlappingByOneThousandth", {9.999, 9.999, 20, 20}, true, true},
    {"WithinTheTolerance", {9.99995L, 9.99995L, 20, 20}, false, false},
    {"BesideOverlappingOnY", {-5, 3, 0.00005L, 4}, false, true},
    {"AboveOverlappingOnX", {2, -20, 3, -10}, true, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, RectAreaOverlap, ::testing::ValuesIn(kOverlaps), test::RowName());

TEST(RectAreaTest, InterceptGivesTheOverlapOnOneAxis) {
    const TfrxRectArea a(0, 0, 10, 10), b(4, 6, 12, 15);
    const auto x = a.InterceptX(b);
    ASSERT_TRUE(x);
    // On X, a spans 0 to 10 and b spans 4 to 12, so the overlap runs from 4 to 10, and the unused
    // Y fields are 0.
    EXPECT_EQ(x->X, 4);
    EXPECT_EQ(x->X1, 10);
    EXPECT_EQ(x->Y, 0);
    EXPECT_EQ(x->Y1, 0);
    const auto y = b.InterceptY(a);
    ASSERT_TRUE(y);
    // On Y, b spans 6 to 15 and a spans 0 to 10, giving 6 to 10; rectangles that only touch at 10
    // give no result.
    EXPECT_EQ(y->Y, 6);
    EXPECT_EQ(y->Y1, 10);
    EXPECT_EQ(y->X, 0);
    EXPECT_FALSE(a.InterceptX(TfrxRectArea(10, 0, 20, 10)));
    EXPECT_FALSE(a.InterceptY(TfrxRectArea(0, 10, 20, 20)));
}

// The rectangle keeps each extended number whole, sign of a zero and last bit included, in its
// place.
TEST(FrxRectTest, MakeKeepsEveryBit) {
    // fine is off from 1 only in the lowest bit of the 64-bit extended mantissa, and 0x1p-16000
    // lies far below the range of double. Any trip through double would lose either value.
    const long double fine = 1.0L + 0x1p-63L;
    const TfrxRect r = MakeFrxRect(-0.0L, fine, -fine, 0x1p-16000L);
    // signbit is needed because -0.0 compares equal to 0.
    EXPECT_TRUE(r.Left == 0 && std::signbit(r.Left));
    EXPECT_EQ(r.Top, fine);
    EXPECT_EQ(r.Right, -fine);
    EXPECT_EQ(r.Bottom, 0x1p-16000L);
    const TfrxPoint p = MakeFrxPoint(fine, -0.0L);
    EXPECT_EQ(p.X, fine);
    EXPECT_TRUE(p.Y == 0 && std::signbit(p.Y));
}

TEST(FloatsDifferTest, ToleranceIsOneTenThousandth) {
    // A difference of 0.00009 is within the tolerance and 0.00011 is beyond it, with negative
    // values as well.
    EXPECT_FALSE(FloatsDiffer(1, 1.00009L));
    EXPECT_TRUE(FloatsDiffer(1, 1.00011L));
    EXPECT_TRUE(FloatsDiffer(-1.00011L, -1));
}

// ---- Streams and hex text ------------------------------------------------------------------

struct TCrcCase {
    const char* Name;
    std::string Data;
    std::uint32_t Crc;
};

class StreamChecksum : public ::testing::TestWithParam<TCrcCase> {};

// The position is set mid-stream to show that the checksum covers the whole stream and that the
// position is restored afterwards.
TEST_P(StreamChecksum, ChecksumOfWholeStreamKeepsPosition) {
    const TCrcCase& c = GetParam();
    TStringStream stream{RawByteString(c.Data)};
    stream.SetPosition(std::int64_t(c.Data.size() / 2));
    EXPECT_EQ(StreamCRC32(stream), c.Crc);
    EXPECT_EQ(stream.GetPosition(), std::int64_t(c.Data.size() / 2));
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789"; an empty stream gives 0.
const TCrcCase kCrcs[] = {{"Empty", "", 0}, {"Abc", "abc", 0x352441C2}, {"CheckValue", "123456789", 0xCBF43926}};
INSTANTIATE_TEST_SUITE_P(Texts, StreamChecksum, ::testing::ValuesIn(kCrcs), test::RowName());

TEST(StreamCRC32Test, LargeStreamReadInPieces) {
    // 200 000 bytes span several read buffers; the reference is the byte-wise table algorithm.
    TMemoryStream stream;
    std::vector<std::uint8_t> data(200000);
    // The index is truncated to a byte and mixed with i >> 8, so the data does not repeat with a
    // short period.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 31 + (i >> 8));
    stream.WriteBuffer(data);
    // The reference is reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and
    // inverted at the end.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    EXPECT_EQ(StreamCRC32(stream), ~crc);
    EXPECT_EQ(stream.GetPosition(), std::int64_t(data.size()));
}

TEST(HexTextTest, RoundTripUpperCaseOutMixedCaseIn) {
    TMemoryStream stream;
    HexTextToStream(u"00ab7F", stream);
    ASSERT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(stream.Memory()[0], 0x00);
    EXPECT_EQ(stream.Memory()[1], 0xAB);
    EXPECT_EQ(stream.Memory()[2], 0x7F);
    // The hex text covers the whole stream even though the position is at its end after writing,
    // and the position stays there.
    EXPECT_EQ(StreamToHexText(stream), u"00AB7F");
    EXPECT_EQ(stream.GetPosition(), 3);

    TMemoryStream empty;
    HexTextToStream(u"", empty);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(StreamToHexText(empty), u"");
}

TEST(HexTextTest, DamagedTextIsRejectedAndNothingWritten) {
    // A non-hex letter, a blank, an odd length and a bad first digit all raise an error and leave
    // the stream empty, so the text is checked before anything is written.
    for (StringView text : {StringView(u"00AG11"), StringView(u"0 AB"), StringView(u"00AB1"), StringView(u"G0")}) {
        TMemoryStream stream;
        EXPECT_THROW(HexTextToStream(text, stream), EConvertError) << StringToUtf8(text);
        EXPECT_EQ(stream.GetSize(), 0);
    }
    TMemoryStream stream;
    try {
        HexTextToStream(u"00AG11", stream);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Invalid hexadecimal data at position 3");
    }
}

// ---- Numbers and texts ---------------------------------------------------------------------

struct TTextFloatCase {
    const char* Name;
    StringView Text;
    long double Value;
};

class TextToFloatReads : public ::testing::TestWithParam<TTextFloatCase> {};

TEST_P(TextToFloatReads, PointOrCommaAndBlanks) {
    // A point or a comma can be the decimal separator, and blanks are allowed around the number
    // and between digit groups.
    EXPECT_EQ(TextToFloat(GetParam().Text), GetParam().Value);
}

const TTextFloatCase kTextFloats[] = {{"CommaAndThousandsBlank", u"1 234,5", 1234.5L},
                                      {"Point", u"1.5", 1.5L},
                                      {"NegativeWithComma", u"-2,25", -2.25L},
                                      {"Blanks", u" 7 ", 7},
                                      {"Exponent", u"3e2", 300}};
INSTANTIATE_TEST_SUITE_P(Texts, TextToFloatReads, ::testing::ValuesIn(kTextFloats), test::RowName());

TEST(TextToFloatTest, RefusesMixedSeparatorsAndNoNumber) {
    // A comma followed by a point is refused rather than read as a thousands separator; an empty
    // text and letters are refused too.
    for (StringView bad : {StringView(u"1,234.5"), StringView(u""), StringView(u"abc")})
        EXPECT_THROW(TextToFloat(bad), EConvertError) << StringToUtf8(bad);
}

TEST(NumberTextTest, DisplayForm) {
    // Whole numbers are shown without decimals and other numbers with two, so 1/3 becomes 0.33. A
    // digit count of 19 is refused.
    EXPECT_EQ(FloatToDisplayText(3), u"3");
    EXPECT_EQ(FloatToDisplayText(-12), u"-12");
    EXPECT_EQ(FloatToDisplayText(2.5), u"2.50");
    EXPECT_EQ(FloatToDisplayText(1.0 / 3), u"0.33");
    EXPECT_THROW(FloatToFixedText(1, 19, u'.'), EConvertError);
}

struct TFixedCase {
    const char* Name;
    long double Value;
    int Digits;
    Char Separator;
    StringView Text;
};

class NumberTextFixed : public ::testing::TestWithParam<TFixedCase> {};

TEST_P(NumberTextFixed, Form) {
    const TFixedCase& c = GetParam();
    EXPECT_EQ(FloatToFixedText(c.Value, c.Digits, c.Separator), c.Text);
}

// -0.001 rounds to "0.00" without a minus sign; 1e20 is written out in full with no exponent; 0
// digits gives no separator.
const TFixedCase kFixed[] = {
    {"CommaSeparator", 12.345L, 3, u',', u"12,345"},      {"TrailingZero", 2.5, 2, u'.', u"2.50"},
    {"Negative", -3.14159L, 2, u'.', u"-3.14"},           {"NegativeRoundedToZero", -0.001, 2, u'.', u"0.00"},
    {"Large", 1234567, 2, u'.', u"1234567.00"},           {"NoDigits", 0.125, 0, u'.', u"0"},
    {"Huge", 1e20L, 1, u'.', u"100000000000000000000.0"},
};
INSTANTIATE_TEST_SUITE_P(Values, NumberTextFixed, ::testing::ValuesIn(kFixed), test::RowName());

struct TBinaryCase {
    const char* Name;
    std::int32_t Value;
    StringView Text;
};

class BinaryText : public ::testing::TestWithParam<TBinaryCase> {};

TEST_P(BinaryText, LeadingZeroBytesRemoved) {
    EXPECT_EQ(IntToBinaryText(GetParam().Value), GetParam().Text);
}

// The text keeps only the bytes from the highest non-zero byte down, so 256 (0x100) gives two
// bytes. Zero and negative values give all 32 bits, and negatives use two's complement.
const TBinaryCase kBinaries[] = {
    {"OneByte", 5, u"00000101"},
    {"FullByte", 255, u"11111111"},
    {"TwoBytes", 256, u"0000000100000000"},
    {"ThreeBytes", 0x10000, u"000000010000000000000000"},
    {"Zero", 0, u"00000000000000000000000000000000"},
    {"MinusOne", -1, u"11111111111111111111111111111111"},
    {"Smallest", INT32_MIN, u"10000000000000000000000000000000"},
};
INSTANTIATE_TEST_SUITE_P(Values, BinaryText, ::testing::ValuesIn(kBinaries), test::RowName());

TEST(TextHelpersTest, ReplaceAndChoose) {
    // Each slash becomes one backslash, so a doubled slash stays doubled.
    EXPECT_EQ(SlashesToBackslashes(u"a/b//c"), u"a\\b\\\\c");
    EXPECT_EQ(ReplaceChar(u"a.b.c", u'.', u','), u"a,b,c");
    EXPECT_EQ(IfThenStr(true, u"x", u"y"), u"x");
    EXPECT_EQ(IfThenStr(false, u"x", u"y"), u"y");
    EXPECT_EQ(IfThenInt(false, 1, 2), 2);
    EXPECT_EQ(IfThenFloat(true, 1.5L, 2), 1.5L);
}

struct TSplitCase {
    const char* Name;
    StringView Text;
    std::vector<String> Pieces;
};

class SplitTextByCharTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitTextByCharTest, ListsOnlyTextsWithACut) {
    TStringList list;
    // The list starts with a stale entry that the expected results do not contain, so the call
    // must clear the list before filling it.
    list.Add(u"stale");
    SplitTextByChar(list, GetParam().Text, u';');
    EXPECT_EQ(Lines(list), GetParam().Pieces);
}

// A separator only cuts when text follows it: in "a;;b" the second separator starts the piece
// ";b", in "a;b;" the final one stays on "b;", and with no cut at all, as in "a;", nothing is
// listed.
const TSplitCase kSplitCases[] = {
    {"Empty", u"", {}},
    {"OnlyTheSeparator", u";", {}},
    {"OneLetter", u"a", {}},
    {"NoSeparator", u"abc", {}},
    {"SeparatorAtTheEnd", u"a;", {}},
    {"TwoPieces", u"a;b", {u"a", u"b"}},
    {"ThreePieces", u"ab;cd;ef", {u"ab", u"cd", u"ef"}},
    {"SeparatorAtTheStart", u";a;b", {u";a", u"b"}},
    {"TwoSeparators", u"a;;b", {u"a", u";b"}},
    {"PiecesAndASeparatorAtTheEnd", u"a;b;", {u"a", u"b;"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, SplitTextByCharTest, ::testing::ValuesIn(kSplitCases), test::RowName());

struct TDelimitedCase {
    const char* Name;
    StringView Text;
    std::vector<String> Fields;
};

class FillListFromDelimitedTest : public ::testing::TestWithParam<TDelimitedCase> {};

TEST_P(FillListFromDelimitedTest, KeepsEmptyFields) {
    TStringList list;
    list.Add(u"stale");
    FillListFromDelimited(GetParam().Text, list, u',');
    EXPECT_EQ(Lines(list), GetParam().Fields);
}

// Empty fields are kept, except after a final delimiter: "a," gives only "a", while "," gives one
// empty field.
const TDelimitedCase kDelimitedCases[] = {
    {"Empty", u"", {}},
    {"OneField", u"a", {u"a"}},
    {"EmptyFieldBetween", u"a,,b", {u"a", u"", u"b"}},
    {"DelimiterAtTheEnd", u"a,", {u"a"}},
    {"DelimiterAtTheStart", u",a", {u"", u"a"}},
    {"OnlyTheDelimiter", u",", {u""}},
    {"BlanksKept", u" a , b", {u" a ", u" b"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, FillListFromDelimitedTest, ::testing::ValuesIn(kDelimitedCases), test::RowName());

struct TPageNumbersCase {
    const char* Name;
    StringView Text;
    int LastPage;
    std::vector<String> Pages;
};

class ExpandPageNumbersTest : public ::testing::TestWithParam<TPageNumbersCase> {};

TEST_P(ExpandPageNumbersTest, SinglesAndRanges) {
    TStringList list;
    list.Add(u"stale");
    ExpandPageNumbers(GetParam().Text, list, GetParam().LastPage);
    EXPECT_EQ(Lines(list), GetParam().Pages);
}

// A range stops at the last page, but a single page beyond it is kept. Characters other than
// digits, commas and dashes are dropped, so " 2 ; 9" reads as 29. A descending range lists
// nothing.
const TPageNumbersCase kPageNumbersCases[] = {
    {"SinglesAndARange", u"1,3,5-7", 10, {u"1", u"3", u"5", u"6", u"7"}},
    {"OpenRangeToTheLastPage", u"4-", 6, {u"4", u"5", u"6"}},
    {"Empty", u"", 6, {}},
    {"NoDigits", u"pages", 6, {}},
    {"AllButDigitsCommaAndDashDropped", u" 2 ; 9", 6, {u"29"}},
    {"BlankAfterComma", u"2, 4", 6, {u"2", u"4"}},
    {"DescendingRange", u"7-5", 10, {}},
    {"EmptyEntries", u"1,,2,", 6, {u"1", u"2"}},
    {"RangeEndsAtTheLastPage", u"5-999999999", 7, {u"5", u"6", u"7"}},
    {"SingleBeyondTheLastPage", u"9", 3, {u"9"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExpandPageNumbersTest, ::testing::ValuesIn(kPageNumbersCases), test::RowName());

TEST(ExpandPageNumbersErrors, RefusesBadRanges) {
    TStringList list;
    // Two dashes, a range with no start, and a number beyond 32 bits are all refused.
    for (StringView bad : {StringView(u"1-2-3"), StringView(u"-5"), StringView(u"99999999999")})
        EXPECT_THROW(ExpandPageNumbers(bad, list, 10), EConvertError) << StringToUtf8(bad);
}

// The page list and the page set read a text as ExpandPageNumbers does: the list has the same
// entries in the same order, the set the same pages among 1 to the last, and both raise where it
// raises. The texts are made of every kind of item: numbers with and without leading zeros, 0, numbers
// beyond the last page and beyond 32 bits, ranges up, down, open at the end and beyond the last
// page, empty items, other characters and items with two dashes.
TEST(PageListAndSet, ReadAsExpandPageNumbersLists) {
    // The fixed seed makes every round reproducible. Dashes and commas appear more than once in
    // pieces so they are drawn more often, and joined pieces form new numbers such as "0071".
    std::mt19937 random(180);
    const std::vector<String> pieces = {
        u"1", u"3", u"007", u"0",   u"12",  u"40",     u"99999999999",  u"-", u"-", u",", u",", u",",
        u" ", u"x", u"2-",  u"4-9", u"9-4", u"1-1000", u"2-2147483647", u"--"};
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        String text;
        const int count = int(random() % 8);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        // The last page runs from 0 to 14, so reports with no pages are covered too.
        const int lastPage = int(random() % 15);
        SCOPED_TRACE(StringToUtf8(text) + " of " + std::to_string(lastPage));
        TStringList expanded;
        bool raised = false;
        try {
            ExpandPageNumbers(text, expanded, lastPage);
        } catch (const EConvertError&) {
            raised = true;
        }
        if (raised) {
            ++refused;
            // Whenever the reference raises, the list and the set must both refuse the same text.
            EXPECT_THROW(TfrxPageNumberList(text, lastPage), EConvertError);
            EXPECT_THROW(TfrxPageNumberSet(text, lastPage), EConvertError);
            continue;
        }
        const TfrxPageNumberList list(text, lastPage);
        const TfrxPageNumberSet set(text, lastPage);
        ASSERT_EQ(list.Count(), expanded.Count());
        EXPECT_EQ(list.Empty(), expanded.Count() == 0);
        // A text that lists a page names one; one that lists none may still name pages past the
        // last (see PageListAndSetTakeEveryPage).
        EXPECT_EQ(set.All(), list.All());
        if (expanded.Count() > 0) {
            EXPECT_FALSE(set.All());
        }
        // Indexes 1 to lastPage mark the pages named within range, with duplicates marked once.
        std::vector<bool> named(std::size_t(lastPage) + 3);
        for (int i = 0; i < expanded.Count(); ++i) {
            const int page = StrToInt(expanded[i]);
            EXPECT_EQ(list.At(i), page) << "entry " << i;
            if (page >= 1 && page <= lastPage)
                named[std::size_t(page)] = true;
        }
        int taken = 0;
        // Probes pages -1, 0 and lastPage + 1 as well. When All holds, Contains must be true for
        // every probe, even those out of range.
        for (int page = -1; page <= lastPage + 1; ++page) {
            const bool in = page >= 1 && page <= lastPage && named[std::size_t(page)];
            taken += in;
            EXPECT_EQ(set.Contains(page), set.All() || in) << "page " << page;
        }
        // Count is the number of distinct pages in range. When All holds nothing is named, so
        // Count must be 0.
        EXPECT_EQ(set.Count(), taken);
    }
    // More than 100 refusals shows the raising path was exercised, not just the ordinary one.
    EXPECT_GT(refused, 100);
}

// Every page is taken only for a text that names no page at all: one that names pages past the
// last, a single one or a range, takes none (on a report of 3 pages "4-5" and "9-12" once took
// all 3).
struct TEveryPageCase {
    const char* Name;
    StringView Text;
    bool All;
};

class PageListAndSetTakeEveryPage : public ::testing::TestWithParam<TEveryPageCase> {};

TEST_P(PageListAndSetTakeEveryPage, OnlyForATextNamingNoPage) {
    const TEveryPageCase& c = GetParam();
    const TfrxPageNumberList list(c.Text, 3);
    const TfrxPageNumberSet set(c.Text, 3);
    EXPECT_EQ(list.All(), c.All);
    EXPECT_EQ(set.All(), c.All);
    if (!c.All) {
        EXPECT_EQ(set.Count(), 0);
    }
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(set.Contains(page), c.All) << "page " << page;
}

// "5-4" yields no entry, so every page is taken. "4-5" and "0" yield entries that all fall outside
// pages 1 to 3, so none is taken and Count is 0.
const TEveryPageCase kEveryPageCases[] = {
    {"Empty", u"", true},
    {"NoDigits", u"pages", true},
    {"OnlyCommas", u",,", true},
    {"DownwardRange", u"5-4", true},
    {"RangePastTheEnd", u"4-5", false},
    {"RangeFarPastTheEnd", u"9-12", false},
    {"OpenRangePastTheEnd", u"4-", false},
    {"SinglePastTheEnd", u"7", false},
    {"Zero", u"0", false},
    {"ZeroToZero", u"0-0", false},
    {"RangePastTheEndAndADownwardOne", u"5-4,4-5", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PageListAndSetTakeEveryPage, ::testing::ValuesIn(kEveryPageCases), test::RowName());

// A text naming the same hundred pages 100,000 times (600 KB) lists ten million entries, in
// order, without making them; its set has the hundred pages.
TEST(PageListAndSet, ALongRepeatedTextCostsItsItems) {
    String text;
    for (int i = 0; i < 100000; ++i)
        text += u"1-100,";
    const TfrxPageNumberList list(text, 100);
    EXPECT_EQ(list.Count(), 10000000);
    EXPECT_EQ(list.At(0), 1);
    // Each block of 100 entries lists pages 1 to 100, so entry 5000050 is offset 50 of block
    // 50000, which is page 51.
    EXPECT_EQ(list.At(5000050), 51);
    EXPECT_EQ(list.At(9999999), 100);
    // An index equal to Count is out of range and raises EListError.
    EXPECT_THROW(list.At(10000000), EListError);
    const TfrxPageNumberSet set(text, 100);
    EXPECT_FALSE(set.All());
    EXPECT_EQ(set.Count(), 100);
    EXPECT_TRUE(set.Contains(100));
    EXPECT_FALSE(set.Contains(101));
}

struct TBracketCase {
    const char* Name;
    StringView Text, Open, Close;
    int Start;
    StringView Inner;
    int End; // equal to Start: nothing found
};

class ExtractBracketedExpressionTest : public ::testing::TestWithParam<TBracketCase> {};

TEST_P(ExtractBracketedExpressionTest, NestingQuotesAndMisses) {
    const TBracketCase& c = GetParam();
    // end starts at -1 to show the call writes it; start must come back unchanged.
    int start = c.Start, end = -1;
    EXPECT_EQ(ExtractBracketedExpression(c.Text, c.Open, c.Close, start, end), c.Inner);
    EXPECT_EQ(start, c.Start);
    EXPECT_EQ(end, c.End);
}

// Positions are 1-based, and End is the position of the last character of the matching close. In
// "x [Sum(a[1])] y" the inner pair is skipped and the close is at 13. Brackets inside either kind
// of quotes are ignored, and so is the other quote kind inside them.
const TBracketCase kBracketCases[] = {
    {"Plain", u"[a]", u"[", u"]", 1, u"a", 3},
    {"Nested", u"x [Sum(a[1])] y", u"[", u"]", 3, u"Sum(a[1])", 13},
    {"BracketInSingleQuotes", u"[Copy('a]b', 1)]", u"[", u"]", 1, u"Copy('a]b', 1)", 16},
    {"QuotesInsideQuotes", u"[\"it's]\" + 'say \"]'] tail", u"[", u"]", 1, u"\"it's]\" + 'say \"]'", 20},
    {"TwoCharacterBrackets", u"<%a<%b%>%>!", u"<%", u"%>", 1, u"a<%b%>", 10},
    {"SameOpenAndClose", u"%x%", u"%", u"%", 1, u"x", 3},
    {"EmptyInside", u"[]", u"[", u"]", 1, u"", 2},
    {"NoOpeningBracketAtStart", u"a[b]", u"[", u"]", 1, u"", 1},
    {"NeverClosed", u"[abc", u"[", u"]", 1, u"", 1},
    {"CloseInsideAnOpenQuote", u"[a'b]", u"[", u"]", 1, u"", 1},
    {"StartBeyondTheText", u"[a]", u"[", u"]", 4, u"", 4},
    {"EmptyText", u"", u"[", u"]", 1, u"", 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExtractBracketedExpressionTest, ::testing::ValuesIn(kBracketCases), test::RowName());

// ---- Components and names ------------------------------------------------------------------

// Stand-ins for the classes of the upper layers, recognised by their class names.
template <const char16_t* KindName> class Named : public TComponent {
public:
    explicit Named(TComponent* owner, const String& name) : TComponent(owner) { SetName(name); }
    // Code under test that checks class names sees the kind given as the template argument.
    String ClassName() const override { return KindName; }
};
// The names are constexpr arrays so they can serve as template arguments.
constexpr char16_t kDataModule[] = u"TDataModule";
constexpr char16_t kFrame[] = u"TFrame";
constexpr char16_t kReport[] = u"TfrxReport";
constexpr char16_t kPanel[] = u"TPanel";
constexpr char16_t kPicture[] = u"TfrxPictureView";
using DataModule = Named<kDataModule>;
using Frame = Named<kFrame>;
using Report = Named<kReport>;
using Panel = Named<kPanel>;
using PictureView = Named<kPicture>;

struct ComponentTree : ::testing::Test {
    // DM (data module) owns Report1, Table1 and Frame1 (which owns Query1); Panel1 owns Edit1.
    DataModule dm{nullptr, u"DM"};
    Report* report = new Report(&dm, u"Report1");
    Panel* table = new Panel(&dm, u"Table1");
    Frame* frame = new Frame(&dm, u"Frame1");
    Panel* query = new Panel(frame, u"Query1");
    Panel panel{nullptr, u"Panel1"};
    Panel* edit = new Panel(&panel, u"Edit1");
    DataModule other{nullptr, u"Other"};
    Panel* memo = new Panel(report, u"Memo1");
    Report looseReport{nullptr, u"Report2"};

    void SetUp() override {
        SetFindGlobalComponent([this](StringView name) -> TComponent* {
            // "Broken" makes the lookup itself throw, for the error path tested below.
            if (name == u"Broken")
                throw EInvalidOperation(u"lookup failed");
            // The match ignores case, so "dm" also finds the data module.
            if (SameText(name, u"DM"))
                return &dm;
            return nullptr;
        });
    }
    // Clears the lookup, because its lambda holds this fixture's this pointer.
    void TearDown() override { SetFindGlobalComponent(nullptr); }
};

struct TFullNameCase {
    const char* Name;
    const char16_t* Owner;
    const char16_t* Component; // empty: none
    const char16_t* FullName;
};

class ComponentTreeFullName : public ComponentTree, public ::testing::WithParamInterface<TFullNameCase> {
protected:
    /// The tree's component of that name; none for an empty name.
    const TComponent* ByName(StringView name) const {
        for (const TComponent* c : {static_cast<const TComponent*>(&dm), static_cast<const TComponent*>(report),
                                    static_cast<const TComponent*>(table), static_cast<const TComponent*>(frame),
                                    static_cast<const TComponent*>(query), static_cast<const TComponent*>(&panel),
                                    static_cast<const TComponent*>(edit), static_cast<const TComponent*>(&other),
                                    static_cast<const TComponent*>(memo), static_cast<const TComponent*>(&looseReport)})
            if (!name.empty() && c->Name() == name)
                return c;
        return nullptr;
    }
};

TEST_P(ComponentTreeFullName, DependsOnTheOwners) {
    const TFullNameCase& c = GetParam();
    const TComponent* owner = ByName(c.Owner);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(ComponentFullName(owner, ByName(c.Component)), StringView(c.FullName));
}

// Seen from Report1, components with the same owner, and the report's sibling Table1, get a bare
// name. Seen from Other, DM's components are qualified, even through the owned frame. Edit1, under
// Panel1, gets no name.
const TFullNameCase kFullNames[] = {
    {"NoComponent", u"Report1", u"", u""},
    {"ComponentWithoutOwner", u"Report1", u"DM", u"DM"},
    {"SameOwner", u"Report1", u"Memo1", u"Memo1"},
    {"AReportsSibling", u"Report1", u"Table1", u"Table1"},
    {"ComponentOfADataModule", u"Other", u"Table1", u"DM.Table1"},
    {"SeenFromAnotherReport", u"Report2", u"Table1", u"DM.Table1"},
    {"ComponentOfAnOwnedFrame", u"Other", u"Query1", u"DM.Frame1.Query1"},
    {"AnyOtherOwner", u"Other", u"Edit1", u""},
};
INSTANTIATE_TEST_SUITE_P(Components, ComponentTreeFullName, ::testing::ValuesIn(kFullNames), test::RowName());

TEST_F(ComponentTree, FullNameOfAComponentInALooseFrame) {
    Frame loose{nullptr, u"Loose"};
    Panel* inner = new Panel(&loose, u"Inner");
    // A frame with no owner qualifies its components with its own name alone.
    EXPECT_EQ(ComponentFullName(&other, inner), u"Loose.Inner");
}

TEST_F(ComponentTree, FindByPathResolvesQualifiedNames) {
    EXPECT_EQ(FindComponentByPath(report, u"Memo1"), memo);
    // Table1 is not owned by the report but is found through the report's owner, DM. Panel1 has no
    // such owner, so the next line finds nothing.
    EXPECT_EQ(FindComponentByPath(report, u"Table1"), table); // from the report's owner
    EXPECT_EQ(FindComponentByPath(&panel, u"Table1"), nullptr);
    EXPECT_EQ(FindComponentByPath(&other, u"DM.Table1"), table);
    EXPECT_EQ(FindComponentByPath(&other, u"dm.Frame1.Query1"), query);
    EXPECT_EQ(FindComponentByPath(&other, u"DM.Missing"), nullptr);
    EXPECT_EQ(FindComponentByPath(&other, u"Form1.Missing"), nullptr);
    EXPECT_EQ(FindComponentByPath(nullptr, u"Memo1"), nullptr);
    // Whether the global lookup throws or a 256-character segment follows DM, both come back as
    // EClassNotFound naming the whole path.
    for (const String& name : {String(u"Broken.Table1"), u"DM." + String(256, u'x')}) {
        try {
            FindComponentByPath(&other, name);
            ADD_FAILURE() << "no error for " << StringToUtf8(name);
        } catch (const EClassNotFound& e) {
            EXPECT_EQ(e.Message(), u"Missing " + name);
        }
    }
}

TEST(IsPrintablePictureViewTest, PictureViewsButNotThePageBackground) {
    PictureView picture{nullptr, u"Picture1"};
    PictureView background{nullptr, u"_pagebackground"};
    Panel panel{nullptr, u"Picture2"};
    EXPECT_TRUE(IsPrintablePictureView(&picture));
    // A picture view named "_pagebackground" is excluded, and so is a non-picture class even with
    // a picture-like name.
    EXPECT_FALSE(IsPrintablePictureView(&background));
    EXPECT_FALSE(IsPrintablePictureView(&panel));
    EXPECT_FALSE(IsPrintablePictureView(nullptr));
}

// ---- Files and folders ---------------------------------------------------------------------

struct TPathDotsCase {
    const char* Name;
    StringView Path, Collapsed;
};

class CollapsePathDotsTest : public ::testing::TestWithParam<TPathDotsCase> {};

TEST_P(CollapsePathDotsTest, DotSegments) {
    EXPECT_EQ(CollapsePathDots(GetParam().Path), GetParam().Collapsed);
}

// Dots are collapsed only in rooted paths, and a parent segment stops at the drive or root. A
// final ".." is kept, and relative paths are left as they are.
const TPathDotsCase kPathDotsCases[] = {
    {"ParentSegment", u"C:\\a\\b\\..\\c", u"C:\\a\\c"},
    {"CurrentSegment", u"C:\\a\\.\\b", u"C:\\a\\b"},
    {"ParentOfTheDrive", u"C:\\..\\a", u"C:\\a"},
    {"MoreParentsThanFolders", u"C:\\a\\b\\..\\..\\..\\c", u"C:\\c"},
    {"FinalSegmentStays", u"C:\\a\\..", u"C:\\a\\.."},
    {"SlashedPath", u"/srv/a/./b/../c", u"/srv/a/c"},
    {"ParentOfTheRoot", u"/../x", u"/x"},
    {"RelativeLeftAlone", u"a/./b", u"a/./b"},
    {"OnlyParent", u"..", u".."},
    {"Empty", u"", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, CollapsePathDotsTest, ::testing::ValuesIn(kPathDotsCases), test::RowName());

struct ScratchFolder {
    fs::path Path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "utilXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why a writable std::string buffer is
        // used.
        Path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(Path); }
    String Name() const { return Utf8ToString(Path.string()); }
};

TEST(FolderTest, DeleteFolderTreeRemovesEverythingButLinkTargets) {
    ScratchFolder scratch;
    const fs::path tree = scratch.Path / "tree", keep = scratch.Path / "keep";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(keep);
    std::ofstream(tree / "a.txt") << "a";
    std::ofstream(tree / "sub" / "deeper" / "b.txt") << "b";
    std::ofstream(keep / "precious.txt") << "c";
    // The symbolic link inside the tree points at keep, whose file must survive deleting the tree.
    fs::create_directory_symlink(keep, tree / "sub" / "link");

    EXPECT_TRUE(DirectoryExistsAt(Utf8ToString(tree.string())));
    DeleteFolderTree(Utf8ToString(tree.string()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(keep / "precious.txt"));
    EXPECT_FALSE(DirectoryExistsAt(Utf8ToString(tree.string())));
    DeleteFolderTree(Utf8ToString(tree.string())); // a missing folder is no error
}

TEST(FolderTest, TemporaryFilesHaveThePrefixAndExist) {
    ScratchFolder scratch;
    // With and without a trailing delimiter, the file must land in the same folder.
    for (const String& folder : {scratch.Name(), IncludeTrailingPathDelimiter(scratch.Name())}) {
        const String name = GetTempFileNameInFolder(folder);
        EXPECT_EQ(ExtractFilePath(name), IncludeTrailingPathDelimiter(scratch.Name()));
        EXPECT_EQ(ExtractFileName(name).substr(0, 2), u"fr");
        EXPECT_TRUE(FileExists(name));
    }
    const String inTemp = GetTempFileNameInTemp();
    EXPECT_EQ(ExtractFilePath(inTemp), GetTempFolder());
    EXPECT_TRUE(FileExists(inTemp));
    // The file in the system temp folder is removed here; those in the scratch folder go with it.
    DeleteFile(inTemp);
    EXPECT_EQ(GetModuleFolder(), ExtractFilePath(GetModuleFileNameOrExe()));
}

// ---- Error reporting -----------------------------------------------------------------------

TEST(ReportErrorMessageTest, SilentModes) {
    InitializeReportFoundation();
    std::vector<std::pair<String, String>> logged;
    // The log lambda captures the local vector by reference, so it is reset at the end of the
    // test.
    SetErrorMessageLog([&](const String& caption, const String& text) { logged.emplace_back(caption, text); });

    // In message-box mode the text is sent to the log with the caption "Error" instead of a
    // dialog.
    ReportErrorMessage(simMessageBoxes, u"band not linked"); // returns at once: nothing blocks
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, u"Error");
    EXPECT_EQ(logged[0].second, u"band not linked");

    ReportErrorMessage(simSilent, u"quiet");
    EXPECT_EQ(logged.size(), 1u);

    try {
        ReportErrorMessage(simReThrow, u"raised");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"raised");
    }
    // Re-throw mode raises the text as an Exception and, like silent mode, logs nothing.
    EXPECT_EQ(logged.size(), 1u);
    SetErrorMessageLog(nullptr);
}

} // namespace
} // namespace vgl
