/*
 * Checks Format against expected strings: each Case pairs the wanted text with a Format call made
 * as the vector is built, and ExpectAll compares them in order. Each row of kBadFormats runs one
 * format that must raise EConvertError. The last test pins the two message texts: the
 * invalid-format one, which quotes the format cut to 31 characters, and the missing-argument one.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Format runs while the braced list is built, so every call in a test has run before the first
// comparison, and one call that raises ends the whole test.
struct Case {
    String expected;
    String actual;
};

// Both sides are compared as UTF-8; the index streamed after a failure names the row that differs.
void ExpectAll(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(StringToUtf8(cases[i].actual), StringToUtf8(cases[i].expected)) << "case " << i;
}

TEST(Format, IntegersWithWidthPrecisionAndFlags) {
    // Precision pads the digits, not the sign: %.3d of -5 gives -005. %u reads the Integer -1 as
    // its 32 bits unsigned, 4294967295.
    ExpectAll({
        {u"42", Format(u"%d", {42})},
        {u"[   42]", Format(u"[%5d]", {42})},
        {u"[42   ]", Format(u"[%-5d]", {42})},
        {u"-005", Format(u"%.3d", {-5})},
        {u"123456", Format(u"%3d", {123456})}, // width never cuts
        {u"-9223372036854775808", Format(u"%d", {INT64_MIN})},
        {u"18446744073709551615", Format(u"%d", {UINT64_MAX})},
        {u"FF 00FF", Format(u"%x %.4x", {255, 255})},
        {u"FFFFFFFF", Format(u"%x", {-1})},                  // an Integer shows its 32 bits
        {u"FFFFFFFFFFFFFFFF", Format(u"%x", {int64_t{-1}})}, // an Int64 its 64 bits
        {u"4294967295", Format(u"%u", {-1})},
        {u"7 ab X", Format(u"%D %S %s", {7, u"ab", char16_t(u'X')})},
    });
}

TEST(Format, StringsIndexesStarsAndPercent) {
    // After an explicit index a plain specifier takes the next argument, so %1:s uses b and then
    // %s uses c. A star takes its value from the argument before the one it formats: in %*.*f the
    // 8 is the width and the 3 the precision, which puts three spaces before 3.142.
    ExpectAll({
        {u"ab", Format(u"%.2s", {u"abcdef"})},
        {u"b a", Format(u"%1:s %0:s", {u"a", u"b"})},
        {u"b c a", Format(u"%1:s %s %0:s", {u"a", u"b", u"c"})}, // continues after an index
        {u"[   42]", Format(u"[%*d]", {5, 42})},
        {u"[42   ]", Format(u"[%-*d]", {5, 42})},
        {u"[42   ]", Format(u"[%*d]", {-5, 42})}, // a negative width left-justifies
        {u"[   3.142]", Format(u"[%*.*f]", {8, 3, 3.14159})},
        {u"[  x]", Format(u"[%1:3s]", {1, u"x"})},
        {u"100% sure", Format(u"100%% sure", {})},
        {u"\u00e9t\u00e9", Format(u"%s", {"\xC3\xA9t\xC3\xA9"})}, // 8-bit text is UTF-8
    });
}

TEST(Format, FloatsFollowTheFixedSettings) {
    // For %e the precision counts significant digits, 15 by default, and the exponent has three
    // digits. The Currency 12345678 reads as 1234.5678, which %m rounds to two places; a negative
    // %m amount goes in parentheses.
    ExpectAll({
        {u"3.14", Format(u"%.2f", {3.14159})},
        {u"2.50", Format(u"%f", {2.5})},
        {u"3", Format(u"%.0f", {2.5})}, // halves away from zero
        {u"0.0", Format(u"%.1f", {-0.04})},
        {u"1.23450000000000E+003", Format(u"%e", {1234.5})},
        {u"-1.23E-005", Format(u"%.3e", {-0.0000123456})},
        {u"0.1", Format(u"%g", {0.1})},
        {u"0.333", Format(u"%.3g", {1.0 / 3})},
        {u"1,234,567.89", Format(u"%n", {1234567.891})},
        {u"-1,234", Format(u"%.0n", {-1234.4})},
        {u"\u00a41,234.50", Format(u"%m", {1234.5})},
        {u"(\u00a41,234.50)", Format(u"%m", {-1234.5})},
        {u"\u00a41,234.57", Format(u"%m", {TVarRec::Currency(12345678)})},
        {u"1234.5678", Format(u"%.4f", {TVarRec::Currency(12345678)})},
        {u"NAN INF", Format(u"%f %g", {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL})},
    });
}

// The address 0xBEEF is padded with leading zeros to sixteen upper-case hex digits.
TEST(Format, PointerIsSixteenHexDigits) {
    EXPECT_EQ(Format(u"%p", {reinterpret_cast<const void*>(std::uintptr_t{0xBEEF})}), u"000000000000BEEF");
}

// Arguments that do not fit their format, and formats that cannot be read, raise EConvertError.
struct TBadFormat {
    const char* Name;
    // A captureless lambda converts to a plain function pointer, so the rows fit a constant array.
    String (*Run)();
};

class FormatRefuses : public ::testing::TestWithParam<TBadFormat> {};

TEST_P(FormatRefuses, WithAConvertError) {
    EXPECT_THROW(GetParam().Run(), EConvertError);
}

const TBadFormat kBadFormats[] = {
    {"IntegerForAString", [] { return Format(u"%s", {1}); }},
    {"StringForAnInteger", [] { return Format(u"%d", {u"1"}); }},
    {"IntegerForAFloat", [] { return Format(u"%f", {1}); }},
    {"FloatForAnInteger", [] { return Format(u"%x", {1.5}); }},
    {"BooleanForAnInteger", [] { return Format(u"%d", {true}); }},
    {"IntegerForAPointer", [] { return Format(u"%p", {1}); }},
    {"MissingArgument", [] { return Format(u"%s %s", {u"a"}); }},
    {"IndexPastTheArguments",
     [] {
         // Indexes count from 0, so 2 is past the two arguments.
         return Format(u"%2:s", {u"a", u"b"});
     }},
    {"IndexWithoutNumber", [] { return Format(u"%:s", {u"a"}); }},
    {"StarWithAString",
     [] {
         // A star must be met by an integer argument; the string 5 is refused.
         return Format(u"%*d", {u"5", 1});
     }},
    {"UnknownType", [] { return Format(u"%q", {1}); }},
    {"LonePercentAtTheEnd", [] { return Format(u"50%", {}); }},
    {"WidthTooLarge", [] { return Format(u"%99999999999d", {1}); }},
    {"StarWidthTooLarge",
     [] {
         // This width fits in 32 bits and is still refused.
         return Format(u"%*d", {2000000000, 1});
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, FormatRefuses, ::testing::ValuesIn(kBadFormats), test::RowName());

TEST(Format, ErrorMessageShowsTheFormatCutAt31Characters) {
    try {
        Format(u"%d", {u"x"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Format '%d' invalid or incompatible with argument");
    }
    try {
        Format(u"0123456789012345678901234567890123456789 %d", {u"x"});
        FAIL();
    } catch (const EConvertError& e) {
        // The 43-character format is quoted only up to its first 31 characters.
        EXPECT_EQ(e.Message(), u"Format '0123456789012345678901234567890' invalid or incompatible with argument");
    }
    // Arguments that run out have their own text, for a specifier and for a "*".
    for (auto run : {+[] { return Format(u"%d %d", {1}); }, +[] { return Format(u"%*d", {}); },
                     +[] { return Format(u"0123456789012345678901234567890123456789 %d", {}); }}) {
        // The unary + in the list turns each lambda into a function pointer, so all three share
        // one type. Only the first 24 characters of the text, up to the opening quote, are
        // checked.
        try {
            run();
            FAIL();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message().substr(0, 24), u"No argument for format '");
        }
    }
    try {
        Format(u"%d %d", {1});
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"No argument for format '%d %d'");
    }
}

} // namespace
} // namespace vgl
