/*
 * Checks the rounding helpers on long double values. Round sends halves to the even neighbour and
 * Trunc cuts toward zero, while Round, Trunc, Floor and Ceil raise EInvalidOp for NaN, infinity
 * and values beyond the 64-bit integer range. MulDiv scales through a 64-bit product, rounds
 * halves away from zero and answers -1 on a zero divisor or a result too large for int.
 * SimpleRoundTo and RoundTo round at a power of ten, halves away from zero and to even
 * respectively, and SameValue compares within a tolerance.
 */
#include "platform/rtl/rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TRoundCase {
    const char* Name;
    long double value;
    std::int64_t rounded, truncated;
};

class RoundRow : public ::testing::TestWithParam<TRoundCase> {};

TEST_P(RoundRow, HalvesGoToTheEvenNeighbour) {
    const TRoundCase& c = GetParam();
    EXPECT_EQ(Round(c.value), c.rounded) << static_cast<double>(c.value);
    EXPECT_EQ(Trunc(c.value), c.truncated) << static_cast<double>(c.value);
}

// 4503599627370497.5 is 2^52 + 1.5, so Round goes to the even 4503599627370498 and Trunc to
// 4503599627370497; -2^63 is the lowest int64 and still converts.
const TRoundCase kRoundCases[] = {
    {"TwoAndAHalf", 2.5, 2, 2},
    {"ThreeAndAHalf", 3.5, 4, 3},
    {"Half", 0.5, 0, 0},
    {"OneAndAHalf", 1.5, 2, 1},
    {"MinusTwoAndAHalf", -2.5, -2, -2},
    {"MinusThreeAndAHalf", -3.5, -4, -3},
    {"MinusHalf", -0.5, 0, 0},
    {"JustBelowAHalf", 2.4999999, 2, 2},
    {"JustAboveAHalf", 2.5000001, 3, 2},
    {"NegativeFraction", -2.7, -3, -2},
    {"Zero", 0, 0, 0},
    {"AboveAHalfBeyondADouble", 2.5L + 0x1p-61L, 3, 2}, // a double would hold it as 2.5
    {"BelowMinusAHalfBeyondADouble", -2.5L - 0x1p-61L, -3, -2},
    {"HalfBeyond52Bits", 4503599627370497.5L, 4503599627370498LL, 4503599627370497LL},
    {"Beyond53Bits", 9007199254740993.0L, 9007199254740993LL, 9007199254740993LL}, // beyond a double's 53 bits
    {"Int64Bottom", -9223372036854775808.0L, INT64_MIN, INT64_MIN},
};
INSTANTIATE_TEST_SUITE_P(Rows, RoundRow, ::testing::ValuesIn(kRoundCases), test::RowName());

// Floor(-2.5) gives -3 where Trunc gives -2, and Frac keeps the sign of its argument.
TEST(Round, FloorCeilAndFraction) {
    EXPECT_EQ(Floor(-2.5), -3);
    EXPECT_EQ(Ceil(-2.5), -2);
    EXPECT_EQ(Floor(2.0), 2);
    EXPECT_EQ(Frac(-2.75), -0.75);
}

// 9223372036854775808 is 2^63, one above the largest int64, so it raises while -2^63 in the rows
// above converts.
TEST(Round, ValuesOutsideSixtyFourBitsRaise) {
    for (long double v : {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
                          9223372036854775808.0L, -1e30L}) {
        EXPECT_THROW(Round(v), EInvalidOp) << static_cast<double>(v);
        EXPECT_THROW(Trunc(v), EInvalidOp) << static_cast<double>(v);
        EXPECT_THROW(Floor(v), EInvalidOp) << static_cast<double>(v);
        EXPECT_THROW(Ceil(v), EInvalidOp) << static_cast<double>(v);
    }
}

struct TMulDivCase {
    const char* Name;
    int a, b, c, result;
};

class MulDivRow : public ::testing::TestWithParam<TMulDivCase> {};

TEST_P(MulDivRow, SixtyFourBitProductRoundedHalfAwayFromZero) {
    const TMulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

// 127 * -255 / 255 is -127; INT_MAX * INT_MAX needs 62 bits but fits the 64-bit product, while
// INT_MAX * 4 / 2 is twice INT_MAX and so fails with -1.
const TMulDivCase kMulDivCases[] = {
    {"Plain", 127, -255, 255, -127},
    {"HalfUp", 1, 1, 2, 1},                     // 0.5
    {"NegativeHalf", -1, 1, 2, -1},             // -0.5
    {"HalfWithANegativeDivisor", 1, -1, -2, 1}, // 0.5 with a negative divisor
    {"NegativeOneAndAHalf", 3, 1, -2, -2},      // -1.5
    {"ThreeQuarters", 3, 1, 4, 1},              // 0.75
    {"Third", 1, 1, 3, 0},                      // 0.33
    {"Identity", 200, 255, 255, 200},
    {"ProductNeeds64Bits", INT_MAX, 2, 2, INT_MAX}, // the intermediate product needs 64 bits
    {"TopTimesTopByTop", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"DivisionByZero", 5, 7, 0, -1},       // division by zero
    {"ResultTooLarge", INT_MAX, 4, 2, -1}, // the result does not fit
};
INSTANTIATE_TEST_SUITE_P(Rows, MulDivRow, ::testing::ValuesIn(kMulDivCases), test::RowName());

// i * 255 / 255 is exact, so every byte value must come back unchanged.
TEST(MulDiv, ScalingByOneKeepsEveryByte) {
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(MulDiv(i, 255, 255), i);
}

// digit is the power of ten to round at, so -2 rounds to hundredths and 2 to hundreds; simple and
// even hold the expected SimpleRoundTo and RoundTo results.
struct TRoundToCase {
    const char* Name;
    long double value;
    int digit;
    long double simple, even;
};

class RoundToRow : public ::testing::TestWithParam<TRoundToCase> {};

// The tolerance is needed because results such as 0.13 have no exact binary form; 0.125 at -2
// gives 0.13 away from zero but 0.12 to even.
TEST_P(RoundToRow, SimpleRoundsHalvesAwayRoundToHalvesEven) {
    const TRoundToCase& c = GetParam();
    EXPECT_NEAR(static_cast<double>(SimpleRoundTo(c.value, c.digit)), static_cast<double>(c.simple), 1e-12)
        << static_cast<double>(c.value) << " @" << c.digit;
    EXPECT_NEAR(static_cast<double>(RoundTo(c.value, c.digit)), static_cast<double>(c.even), 1e-12)
        << static_cast<double>(c.value) << " @" << c.digit;
}

// Halves that binary floating point holds exactly.
const TRoundToCase kRoundToCases[] = {
    {"TwoAndAHalf", 2.5, 0, 3, 2},
    {"MinusTwoAndAHalf", -2.5, 0, -3, -2},
    {"ThreeAndAHalf", 3.5, 0, 4, 4},
    {"EighthToHundredths", 0.125, -2, 0.13, 0.12},
    {"MinusEighthToHundredths", -0.125, -2, -0.13, -0.12},
    {"ThreeEighthsToHundredths", 0.375, -2, 0.38, 0.38},
    {"ToHundreds", 1250, 2, 1300, 1200},
    {"OddHundredsToHundreds", 1350, 2, 1400, 1400},
    {"ToHundredths", 1234.5678, -2, 1234.57, 1234.57},
    {"ToThousands", 1234, 3, 1000, 1000},
    {"SixteenthToThousandths", 0.0625, -3, 0.063, 0.062},
};
INSTANTIATE_TEST_SUITE_P(Rows, RoundToRow, ::testing::ValuesIn(kRoundToCases), test::RowName());

// Digits of 38 or -38 raise, while NaN comes back as NaN instead of raising.
TEST(RoundTo, DefaultDigitsLimitsAndNotANumber) {
    EXPECT_NEAR(static_cast<double>(SimpleRoundTo(2.3456)), 2.35, 1e-12); // two decimals by default
    EXPECT_THROW(SimpleRoundTo(1, 38), EArgumentOutOfRangeException);
    EXPECT_THROW(RoundTo(1, -38), EArgumentOutOfRangeException);
    EXPECT_TRUE(std::isnan(SimpleRoundTo(std::numeric_limits<long double>::quiet_NaN(), -2)));
}

// The default tolerance grows with the values, so 1e20 and 1e20 + 1e6 match while 1 and 1.0001 do
// not, and near zero it is below 1e-9; a third argument sets the tolerance, and NaN does not match
// 0.
TEST(SameValue, DefaultToleranceScalesWithTheValues) {
    EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
    EXPECT_TRUE(SameValue(1e20L, 1e20L + 1e6L));
    EXPECT_FALSE(SameValue(1, 1.0001));
    EXPECT_FALSE(SameValue(0, 1e-9));
    EXPECT_TRUE(SameValue(1, 1.05, 0.1));
    EXPECT_FALSE(SameValue(1, 1.2, 0.1));
    EXPECT_FALSE(SameValue(std::numeric_limits<long double>::quiet_NaN(), 0));
}

} // namespace
} // namespace vgl
