/*
 * Checks the text and number conversions of the sysutils layer, partly through table-driven gtest
 * rows and partly through plain tests. Each row struct holds a Name, the input and the exact
 * expected result, and the TEST_P bodies compare through U8 so that a failure prints readable
 * text. The float tests cover shortest text with fifteen significant digits, parsing that accepts
 * a point or a comma, the fixed formats and the picture formats. The integer, string, boolean and
 * character tests pin down parsing limits, 1-based positions, case folding and quoting. Failed
 * parses are checked three ways: Try* returns false and leaves its output, *Def returns the
 * default, and the plain form throws EConvertError with the text in quotes.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/rows.h"

namespace vgl {
namespace {

// Converts to UTF-8 so EXPECT_EQ can print both sides of a failed comparison as readable text.
std::string U8(const String& s) {
    return StringToUtf8(s);
}

// One row: Name labels the case, Value is formatted and Text is the exact expected output.
struct TFloatTextCase {
    const char* Name;
    long double Value;
    const char16_t* Text;
};

class FloatToStrRow : public ::testing::TestWithParam<TFloatTextCase> {};

// FloatToStr keeps at most fifteen significant digits and drops trailing zeros. For example, 2.0/3
// rounds to 0.666666666666667, and 0.1+0.2 loses its noise beyond fifteen digits and prints 0.3.
TEST_P(FloatToStrRow, ShortestTextWithFifteenDigitsAndPoint) {
    EXPECT_EQ(U8(FloatToStr(GetParam().Value)), U8(GetParam().Text));
}

const TFloatTextCase kFloatTextCases[] = {
    {"Tenth", 0.1, u"0.1"},
    {"NoiseBeyondFifteenDigitsGoes", 0.1 + 0.2, u"0.3"},
    {"Third", 1.0 / 3, u"0.333333333333333"},
    {"TwoThirdsRounded", 2.0 / 3, u"0.666666666666667"},
    {"RoundedUpToTen", 9.9999999999999999, u"10"},
    {"Hundred", 100, u"100"},
    {"NoThousandsSeparator", 1234567.5, u"1234567.5"},
    {"Negative", -2.5, u"-2.5"},
    {"Zero", 0, u"0"},
    {"NegativeZero", -0.0, u"0"},
    {"SmallestWithoutExponent", 0.0001, u"0.0001"},
    {"SmallWithExponent", 0.00001, u"1E-5"},
    {"SmallWithFraction", 1.5e-7, u"1.5E-7"},
    {"FifteenDigits", 123456789012345.0, u"123456789012345"},
    {"SixteenDigitsWithExponent", 1e15, u"1E15"},
    {"LargeNegative", -1.5e20, u"-1.5E20"},
    {"DoubleMaximum", std::numeric_limits<double>::max(), u"1.79769313486232E308"},
    {"NotANumber", std::numeric_limits<long double>::quiet_NaN(), u"NAN"},
    {"MinusInfinity", -std::numeric_limits<long double>::infinity(), u"-INF"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FloatToStrRow, ::testing::ValuesIn(kFloatTextCases), test::RowName());

struct TStrToFloatCase {
    const char* Name;
    const char16_t* Text;
    long double Value;
};

class StrToFloatRow : public ::testing::TestWithParam<TStrToFloatCase> {};

// The comparison is exact, so each text must read to the very long double given in its row.
TEST_P(StrToFloatRow, ReadsTheNumber) {
    EXPECT_EQ(StrToFloat(GetParam().Text), GetParam().Value);
}

// A comma reads as the decimal point just as a point does. Blanks around the number, a sign, and
// an exponent in either letter case are accepted. Underflow reads as zero rather than failing,
// even with an exponent too long for any integer type.
const TStrToFloatCase kStrToFloatCases[] = {
    {"Point", u"1.5", 1.5},
    {"Comma", u"1,5", 1.5},
    {"SpacesSignAndExponent", u" -1.5e3 ", -1500},
    {"PlusAndNegativeExponent", u"+25E-2", 0.25},
    {"NoIntegerPart", u".5", 0.5},
    {"NoFraction", u"5.", 5},
    {"LeadingZeros", u"007", 7},
    {"UnderflowIsZero", u"1e-5000", 0},
    {"HugeNegativeExponentIsZero", u"9e-99999999999999999999", 0},
    {"Infinity", u"INF", HUGE_VALL},
    {"NegativeInfinity", u"-inf", -HUGE_VALL},
};
INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatRow, ::testing::ValuesIn(kStrToFloatCases), test::RowName());

// NaN equals nothing, so it is checked with isnan. The round trip compares texts, not values,
// because reading back fifteen digits need not give the same long double. For example, 1/3 comes
// back from 0.333333333333333 and prints that same text.
TEST(StrToFloat, ReadsNaNAndRoundTrips) {
    EXPECT_TRUE(std::isnan(StrToFloat(u"NAN")));
    for (long double v : {0.1L, 1.0L / 3, 1e300L, -7.25e-12L, 123456789012345.0L})
        EXPECT_EQ(U8(FloatToStr(StrToFloat(FloatToStr(v)))), U8(FloatToStr(v)));
}

TEST(StrToFloat, RejectsWhatIsNoNumber) {
    // Overflow fails where underflow does not: 1e5000 and the huge positive exponent are refused.
    // So are two separators, thousands grouping, a hex prefix, a signed NAN, a dangling exponent
    // and a lone point.
    for (const char16_t* text : {u"", u"  ", u"abc", u"1.2.3", u"1,5,0", u"1 234,5", u"1,234.5", u"1e", u"1e+", u"--1",
                                 u"0x10", u"1e5000", u"-0.01e99999999999999999999", u"-NAN", u"1.5x", u"."}) {
        // Seeded with 42 to prove that a failed TryStrToFloat leaves its output untouched.
        long double v = 42;
        EXPECT_FALSE(TryStrToFloat(text, v)) << U8(text);
        EXPECT_EQ(v, 42) << U8(text);
        EXPECT_EQ(StrToFloatDef(text, 7), 7) << U8(text);
    }
    try {
        StrToFloat(u"abc");
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the rejected text exactly as it was given.
        EXPECT_EQ(e.Message(), u"'abc' is not a valid floating point value");
    }
    double d = 0;
    EXPECT_FALSE(TryStrToFloat(u"1e400", d)); // finite as Extended, too large for a double
    // The double overload also reads a comma as the decimal point.
    EXPECT_TRUE(TryStrToFloat(u"2,25", d));
    EXPECT_EQ(d, 2.25);
}

// As the rows show, Precision counts significant digits, and Digits counts decimals or, for
// ffExponent, the minimum number of exponent digits.
struct TFloatFormatCase {
    const char* Name;
    long double Value;
    TFloatFormat Format;
    int Precision, Digits;
    const char16_t* Text;
};

class FloatToStrFRow : public ::testing::TestWithParam<TFloatFormatCase> {};

TEST_P(FloatToStrFRow, EachFloatFormat) {
    const TFloatFormatCase& c = GetParam();
    EXPECT_EQ(U8(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits)), U8(c.Text));
}

// ffExponent 1.5 with precision 4 and digits 2 gives four significant digits and a two-digit
// exponent, 1.500E+00. Fixed rounds 0.5 with no decimals up to 1, and -0.004 to a zero without a
// minus. When the integer part needs more digits than Precision, fixed and general switch to
// exponent form: 12345.678 has five integer digits, so precision 4 gives 1.235E4.
const TFloatFormatCase kFloatFormatCases[] = {
    {"Exponent", 1.5, ffExponent, 4, 2, u"1.500E+00"},
    {"ExponentNegative", -0.000123, ffExponent, 3, 0, u"-1.23E-4"},
    {"ExponentOfZero", 0, ffExponent, 3, 3, u"0.00E+000"},
    {"Fixed", 1234.5678, ffFixed, 15, 2, u"1234.57"},
    {"FixedHalfUp", 0.5, ffFixed, 15, 0, u"1"},
    {"FixedNegativeToZero", -0.004, ffFixed, 15, 2, u"0.00"},
    {"Number", 1234567.891, ffNumber, 15, 2, u"1,234,567.89"},
    {"NumberCarryReachesANewGroup", 999.999, ffNumber, 15, 2, u"1,000.00"},
    {"CurrencyNegative", -1234.5, ffCurrency, 15, 2, u"(\u00a41,234.50)"},
    {"FixedWithMoreIntegerDigitsThanPrecision", 1e20, ffFixed, 15, 2, u"1E20"},
    {"General", 12345.678, ffGeneral, 4, 0, u"1.235E4"},
    {"FixedInfinity", std::numeric_limits<long double>::infinity(), ffFixed, 15, 2, u"INF"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FloatToStrFRow, ::testing::ValuesIn(kFloatFormatCases), test::RowName());

// Format is the picture string and Text is the exact output expected for Value.
struct TPictureCase {
    const char* Name;
    const char16_t* Format;
    long double Value;
    const char16_t* Text;
};

class FormatFloatRow : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(FormatFloatRow, PictureCharacters) {
    EXPECT_EQ(U8(FormatFloat(GetParam().Format, GetParam().Value)), U8(GetParam().Text));
}

// A '0' forces a digit, while a '#' prints one only if it is significant, so zero under '#' is
// empty. A ',' turns on grouping of the whole integer part even at the picture's start, and extra
// integer digits all go to the first placeholder. Rounding is half away from zero on the stored
// double: 0.005 gives 0.01, but 1.005 is held just below the half and gives 1.00.
const TPictureCase kPictureCases[] = {
    {"TwoDecimals", u"#0.00", 3.14159, u"3.14"},
    {"HalfAwayFromZero", u"#0.00", 0.005, u"0.01"},
    {"DoubleBelowTheHalf", u"#0.00", 1.005, u"1.00"},
    {"NoMinusOnAZeroResult", u"#0.00", -0.001, u"0.00"},
    {"OptionalDecimals", u"#0.##", 3.1, u"3.1"},
    {"OptionalDecimalsOfAWhole", u"#0.##", 3, u"3"},
    {"ThreeOptionalDecimals", u"0.###", 2.0 / 3, u"0.667"},
    {"NoIntegerDigit", u"#.##", 0.5, u".5"},
    {"ZeroOnAHash", u"#", 0, u""},
    {"LeadingZeros", u"00000", 42, u"00042"},
    {"ExtraDigitsGoToTheFirstPlaceholder", u"0", 123456, u"123456"},
    {"ThousandsSeparatorAtTheStart", u",0.00", 1234567.5, u"1,234,567.50"},
    {"ThousandsNegative", u"#,##0", -1234567, u"-1,234,567"},
    {"Exponent", u"0.00E+00", 1234.5, u"1.23E+03"},
    {"ExponentOfZero", u"0.00E+00", 0, u"0.00E+00"},
    {"ExponentSignOnlyWhenNegative", u"0.##E-0", 0.00012345, u"1.23E-4"},
    {"ExponentInSmallLetters", u"0.0e+000", 12345, u"1.2e+004"},
    {"ExponentWithTwoIntegerDigits", u"00.0E+0", 1234, u"12.3E+2"},
    {"QuotedText", u"'#'0' pcs'", 7, u"#7 pcs"},
    {"DoubleQuotedText", u"\"E+\"0", 3, u"E+3"},
    {"UnquotedLetters", u"0.00 kg", 2.5, u"2.50 kg"},
    {"SectionsPositive", u"#,##0.00;(#,##0.00);'zero'", 1234.5, u"1,234.50"},
    {"SectionsNegative", u"#,##0.00;(#,##0.00);'zero'", -1234.5, u"(1,234.50)"},
    {"SectionsZero", u"#,##0.00;(#,##0.00);'zero'", 0, u"zero"},
    {"SectionsRoundedToZero", u"#,##0.00;(#,##0.00);'zero'", 0.001, u"zero"},
    {"EmptyNegativeSectionUsesTheFirstWithASign", u"0.0;;'none'", -2.25, u"-2.3"},
    {"SemicolonInQuotesIsNoSeparator", u"'a;b'0", 5, u"a;b5"},
    {"EmptyFormat", u"", 1.5, u"1.5"},
    {"TooLargeForThePicture", u"0", 1e30, u"1E30"},
    {"NotANumber", u"0.00", std::numeric_limits<long double>::quiet_NaN(), u"NAN"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FormatFloatRow, ::testing::ValuesIn(kPictureCases), test::RowName());

// FormatCurr takes the value as an integer scaled by 10000. So 123456789 is 12345.6789, shown as
// 12,345.68, and 50 is 0.005, which rounds away from zero to 0.01.
TEST(FormatCurr, ScaledIntegerValue) {
    EXPECT_EQ(FormatCurr(u"#,##0.00", 123456789), u"12,345.68");
    EXPECT_EQ(FormatCurr(u"0.0000", -1), u"-0.0001");
    EXPECT_EQ(FormatCurr(u"0.00", 50), u"0.01");
}

struct TIntegerTextCase {
    const char* Name;
    const char16_t* text;
    int value;
};

class StrToIntRow : public ::testing::TestWithParam<TIntegerTextCase> {};

// StrToInt reads decimal or hex, with '$' or '0x' marking hex, and allows blanks around the number
// and a sign before the '$'.
TEST_P(StrToIntRow, ReadsDecimalAndHex) {
    const TIntegerTextCase& c = GetParam();
    EXPECT_EQ(StrToInt(c.text), c.value) << U8(c.text);
}

// A hex text gives the 32-bit pattern, so $FFFFFFFF reads as -1, while a decimal text must stay
// within the int range.
const TIntegerTextCase kIntegerTextCases[] = {
    {"Decimal", u"42", 42},
    {"NegativeWithBlanks", u" -7 ", -7},
    {"Plus", u"+3", 3},
    {"DollarHex", u"$FF", 255},
    {"ZeroXHex", u"0x1f", 31},
    {"HexGivesThe32BitPattern", u"$FFFFFFFF", -1}, // hex gives the 32-bit pattern
    {"NegativeHex", u"-$10", -16},
    {"Bottom", u"-2147483648", INT32_MIN},
    {"Top", u"2147483647", INT32_MAX},
    {"LeadingZeros", u"000012", 12},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrToIntRow, ::testing::ValuesIn(kIntegerTextCases), test::RowName());

// These all fail: decimal one past either end, a ninth hex digit, a blank inside the number, a
// prefix without digits, and a fraction. The output is seeded with 5 to show that a failure leaves
// it alone.
TEST(Integers, StrToIntRefusesWhatIsNoInteger) {
    for (const char16_t* text :
         {u"", u" ", u"2147483648", u"-2147483649", u"12a", u"1.0", u"$", u"0x", u"- 1", u"$100000000", u"1 2"}) {
        int v = 5;
        EXPECT_FALSE(TryStrToInt(text, v)) << U8(text);
        EXPECT_EQ(v, 5);
        EXPECT_EQ(StrToIntDef(text, -3), -3);
    }
    try {
        StrToInt(u"12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'12a' is not a valid integer value");
    }
}

// The 64-bit reader follows the same rules: sixteen hex F read as -1, and one past INT64_MAX
// throws. IntToHex pads to at least Digits but never cuts, and writes -1 as its 64-bit pattern.
TEST(Integers, SixtyFourBitReadsAndTexts) {
    EXPECT_EQ(StrToInt64(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64(u"2147483648"), 2147483648LL);
    EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToInt64Def(u"x", 9), 9);
    EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(UIntToStr(UINT64_MAX), u"18446744073709551615");
    EXPECT_EQ(IntToHex(255, 4), u"00FF");
    EXPECT_EQ(IntToHex(0x12345, 2), u"12345");
    EXPECT_EQ(IntToHex(-1, 1), u"FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(0, 0), u"0");
}

TEST(Strings, TrimCaseAndComparison) {
    // Trim removes every character up to U+0020 from both ends, control characters and NUL
    // included. The explicit length of 9 keeps the trailing NUL inside the String.
    EXPECT_EQ(Trim(String(u"\t a b \r\n\0", 9)), u"a b");
    EXPECT_EQ(TrimLeft(u"  a "), u"a ");
    EXPECT_EQ(TrimRight(u"  a "), u"  a");
    EXPECT_EQ(Trim(u"\u00a0a"), u"\u00a0a"); // only characters up to U+0020
    // UpperCase and LowerCase fold ASCII letters only, so sharp s and the umlauts pass through
    // unchanged.
    EXPECT_EQ(UpperCase(u"stra\u00dfe \u00e4"), u"STRA\u00dfE \u00e4");
    EXPECT_EQ(LowerCase(u"\u00c4BC"), u"\u00c4bc");
    // The simple mapping keeps the length: sharp s stays, dz digraph and Greek map 1:1.
    EXPECT_EQ(AnsiUpperCase(u"stra\u00dfe \u00e4\u00f6\u00fc \u01c6 \u03c9 \u044f"),
              u"STRA\u00dfE \u00c4\u00d6\u00dc \u01c4 \u03a9 \u042f");
    EXPECT_EQ(AnsiLowerCase(u"\u03a3\u0391\u03a3 \u0130 \u00c9"), u"\u03c3\u03b1\u03c3 i \u00e9");
    EXPECT_EQ(AnsiUpperCase(u"\U0001F600a"), u"\U0001F600A"); // surrogates pass unchanged
    // Lowering a character that is already small leaves it as it is.
    EXPECT_EQ(AnsiUpperChar(u'\u00ff'), u'\u0178');
    EXPECT_EQ(AnsiLowerChar(u'\u0100'), u'\u0101');
    EXPECT_EQ(AnsiLowerChar(u'\u0101'), u'\u0101');
    // The one-character ASCII fold: only the 26 letters move; the neighbours of the ranges, and
    // letters beyond ASCII, stay (also in the 8-bit forms).
    const String around = u"@AZ[`az{\u00e4\u00c4";
    // Casting to char keeps only the low byte of each unit, so the 8-bit forms see bytes above
    // ASCII and must leave them unchanged.
    String upper, lower;
    std::string upper8, lower8;
    for (Char c : around) {
        upper += AsciiUpperChar(c);
        lower += AsciiLowerChar(c);
        upper8 += AsciiUpperChar(char(c));
        lower8 += AsciiLowerChar(char(c));
    }
    EXPECT_EQ(upper, u"@AZ[`AZ{\u00e4\u00c4");
    EXPECT_EQ(lower, u"@az[`az{\u00e4\u00c4");
    EXPECT_EQ(upper8, "@AZ[`AZ{\xe4\xc4");
    EXPECT_EQ(lower8, "@az[`az{\xe4\xc4");

    // CompareText orders by the ASCII-folded units, and a shorter prefix sorts first. CompareStr
    // compares exactly, so 'B' sorts before 'a'.
    EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
    EXPECT_GT(CompareText(u"abcd", u"ABC"), 0);
    EXPECT_EQ(CompareText(u"Name", u"nAME"), 0);
    EXPECT_TRUE(SameText(u"Content-Type", u"content-type"));
    EXPECT_FALSE(SameText(u"\u00c4", u"\u00e4")); // ASCII folding only
    EXPECT_TRUE(AnsiSameText(u"\u00c4RGER", u"\u00e4rger"));
    EXPECT_TRUE(AnsiSameText(u"\u03c2", u"\u03a3")); // final sigma folds to sigma
    EXPECT_FALSE(AnsiSameText(u"a", u"ab"));
    EXPECT_GT(AnsiCompareText(u"\u00e4", u"\u00c5"), 0); // the collation weighs a ring before a diaeresis
    EXPECT_LT(CompareStr(u"B", u"a"), 0);
    EXPECT_EQ(CompareStr(u"a", u"a"), 0);
}

TEST(Strings, PositionsCopyDeleteInsert) {
    // Positions are 1-based and 0 means not found. An empty pattern is never found, and PosEx
    // finds nothing from offset 0 or from past the end.
    EXPECT_EQ(Pos(u"lo", u"hello lo"), 4);
    EXPECT_EQ(Pos(u"x", u"hello"), 0);
    EXPECT_EQ(Pos(u"", u"hello"), 0);
    EXPECT_EQ(PosEx(u"lo", u"hello lo", 5), 7);
    EXPECT_EQ(PosEx(u"lo", u"hello lo", 0), 0);
    EXPECT_EQ(PosEx(u"o", u"hello", 6), 0);
    struct CopyCase {
        int index, count;
        const char16_t* text;
    };
    // Copy clamps its arguments: an index below 1 starts at 1, and a count past the end stops
    // there. An index past the end, or a count of zero or less, gives an empty string.
    const CopyCase copies[] = {{2, 3, u"bcd"}, {1, 100, u"abcdef"}, {0, 2, u"ab"}, {-5, 2, u"ab"},
                               {6, 5, u"f"},   {7, 1, u""},         {3, 0, u""},   {3, -1, u""}};
    for (const auto& c : copies)
        EXPECT_EQ(Copy(u"abcdef", c.index, c.count), c.text) << c.index << "," << c.count;

    String s = u"abcdef";
    // Delete(s, 2, 2) removes "bc". A count past the end cuts to the end, and an index of 0 or
    // past the length leaves s unchanged.
    Delete(s, 2, 2);
    EXPECT_EQ(s, u"adef");
    Delete(s, 3, 100);
    EXPECT_EQ(s, u"ad");
    Delete(s, 0, 1);
    Delete(s, 3, 1);
    EXPECT_EQ(s, u"ad");
    // Insert puts the text before the given 1-based position. Positions below 1 prepend and
    // positions past the end append.
    Insert(u"XY", s, 2);
    EXPECT_EQ(s, u"aXYd");
    Insert(u"<", s, -3);
    Insert(u">", s, 99);
    EXPECT_EQ(s, u"<aXYd>");
}

struct TReplaceCase {
    const char* Name;
    const char16_t *s, *from, *to;
    int flags;
    const char16_t* text;
};

class StringReplaceRow : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(StringReplaceRow, Flags) {
    const TReplaceCase& c = GetParam();
    EXPECT_EQ(U8(StringReplace(c.s, c.from, c.to, c.flags)), U8(c.text)) << U8(c.s);
}

// Matching resumes after each replacement, so "aaa" with "aa" becomes "ba". rfIgnoreCase folds
// beyond ASCII too, as the umlaut row shows, and an empty pattern changes nothing.
const TReplaceCase kReplaceCases[] = {
    {"FirstOnly", u"a-b-c", u"-", u"+", 0, u"a+b-c"},
    {"All", u"a-b-c", u"-", u"+", rfReplaceAll, u"a+b+c"},
    {"NoOverlappingMatches", u"aaa", u"aa", u"b", rfReplaceAll, u"ba"}, // no overlapping matches
    {"CaseSensitive", u"Abc abc ABC", u"abc", u"x", rfReplaceAll, u"Abc x ABC"},
    {"IgnoringCase", u"Abc abc ABC", u"abc", u"x", rfReplaceAll | rfIgnoreCase, u"x x x"},
    {"IgnoringCaseBeyondAscii", u"\u00c4rger \u00e4rger", u"\u00e4r", u"ar", rfReplaceAll | rfIgnoreCase,
     u"arger arger"},
    {"EmptyPatternReplacesNothing", u"abc", u"", u"x", rfReplaceAll, u"abc"},
    {"EmptyReplacement", u"abc", u"b", u"", 0, u"ac"},
};
INSTANTIATE_TEST_SUITE_P(Rows, StringReplaceRow, ::testing::ValuesIn(kReplaceCases), test::RowName());

TEST(Strings, QuotingAndSplitting) {
    // QuotedStr doubles each embedded quote before wrapping the text, and gives '' for an empty
    // one.
    EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
    EXPECT_EQ(QuotedStr(u""), u"''");
    EXPECT_EQ(AnsiQuotedStr(u"a\"b", u'"'), u"\"a\"\"b\"");
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // AnsiDequotedStr changes only text that starts with the quote. An opening quote with no
    // closing one stays unchanged, and anything after the closing quote is dropped.
    const Case dequoted[] = {
        {u"'abc'", u"abc"}, {u"'it''s'", u"it's"}, {u"abc", u"abc"}, // not quoted: unchanged
        {u"'abc", u"'abc"}, {u"'a'b", u"a"},       {u"''", u""},     {u"", u""},
    };
    for (const auto& c : dequoted)
        EXPECT_EQ(AnsiDequotedStr(c.in, u'\''), c.out) << U8(c.in);

    // pos is 0-based: it starts at the opening quote and ends one past the closing one, which is 8
    // for x='a''b'. With no quote at pos the result is empty and pos stays put. An unclosed quote
    // takes the rest of the text and moves pos to the end.
    size_t pos = 2;
    EXPECT_EQ(AnsiExtractQuotedStr(u"x='a''b',y", pos, u'\''), u"a'b");
    EXPECT_EQ(pos, 8u);
    pos = 0;
    EXPECT_EQ(AnsiExtractQuotedStr(u"abc", pos, u'\''), u"");
    EXPECT_EQ(pos, 0u);
    pos = 0;
    EXPECT_EQ(AnsiExtractQuotedStr(u"'open", pos, u'\''), u"open");
    EXPECT_EQ(pos, 5u);

    // Empty fields are kept, including the one after a trailing separator, but an empty input
    // gives no fields at all.
    EXPECT_EQ(SplitString(u"a,,b,", u','), (std::vector<String>{u"a", u"", u"b", u""}));
    EXPECT_TRUE(SplitString(u"", u',').empty());
}

struct TStrToBoolCase {
    const char* Name;
    const char16_t* Text;
    bool Value;
};

class StrToBoolRow : public ::testing::TestWithParam<TStrToBoolCase> {};

TEST_P(StrToBoolRow, ReadsTheTruthValue) {
    EXPECT_EQ(StrToBool(GetParam().Text), GetParam().Value);
}

// Any number reads as a truth value, with non-zero meaning true. The words True and False are read
// in any letter case.
const TStrToBoolCase kStrToBoolCases[] = {
    {"True", u"True", true},
    {"MixedCase", u"tRUE", true},
    {"False", u"false", false},
    {"Zero", u"0", false},
    {"MinusOne", u"-1", true},
    {"AFraction", u"2.5", true},
    {"ZeroWithAFraction", u"0.0", false},
};
INSTANTIATE_TEST_SUITE_P(Texts, StrToBoolRow, ::testing::ValuesIn(kStrToBoolCases), test::RowName());

TEST(Booleans, TextsBothWays) {
    // BoolToStr gives the numbers -1 and 0 unless asked for the words.
    EXPECT_EQ(BoolToStr(true), u"-1");
    EXPECT_EQ(BoolToStr(false), u"0");
    EXPECT_EQ(BoolToStr(true, true), u"True");
    EXPECT_EQ(BoolToStr(false, true), u"False");
    bool b = true;
    // b starts true. NAN is refused even though it is a float text.
    EXPECT_FALSE(TryStrToBool(u"yes", b));
    EXPECT_FALSE(TryStrToBool(u"NAN", b));
    // An empty text falls back to the default.
    EXPECT_TRUE(StrToBoolDef(u"", true));
    try {
        StrToBool(u"yes");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'yes' is not a valid boolean value");
    }
}

TEST(Characters, Classes) {
    EXPECT_TRUE(IsDigit(u'7'));
    EXPECT_FALSE(IsDigit(u'\u0667')); // Arabic-Indic seven: no digit for the parsers
    // IsLetter reaches beyond ASCII and includes a modifier letter, while a sign, a currency
    // symbol and a lone surrogate are refused.
    for (Char c : {u'a', u'Z', u'\u00e9', u'\u0416', u'\u4e2d', u'\u02b0'})
        EXPECT_TRUE(IsLetter(c)) << int(c);
    for (Char c : {u'1', u' ', u'_', u'\u00d7', u'\u20ac', Char(0xD800)})
        EXPECT_FALSE(IsLetter(c)) << int(c);
    // Non-breaking and wide spaces count as white space.
    for (Char c : {u' ', u'\t', u'\r', u'\n', u'\u00a0', u'\u2003', u'\u3000'})
        EXPECT_TRUE(IsWhiteSpace(c)) << int(c);
    EXPECT_FALSE(IsWhiteSpace(u'x'));
    EXPECT_FALSE(IsWhiteSpace(u'\u200b')); // zero width space is no white space
}

} // namespace
} // namespace vgl
