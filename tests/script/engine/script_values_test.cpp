/*
 * Exercises the script engine's value operations directly on Variants, with no script run.
 * Parameterised tables pair each operation with two operands, the expected value and the kind the
 * result must have. Other tests cover how Null passes through every operation and which errors
 * division, bad texts and out-of-range floats raise. Further checks cover how compare orders mixed
 * kinds, and what and, or, xor and not give for Null. The only state shared between tests is the
 * two constants holding the Int64 bounds.
 */
#include "script/engine/script_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The Int64 bounds as operands: integer results past them come back as doubles, not wrapped.
const Variant kMin = Variant(static_cast<long long>(INT64_MIN));
const Variant kMax = Variant(static_cast<long long>(INT64_MAX));

struct TArithmeticCase {
    const char* Name;
    // A std::function, so each row can hold any of the free fsValue functions that take two
    // Variants.
    std::function<Variant(const Variant&, const Variant&)> F;
    Variant A, B, Expected;
    TVarType Kind;
};

// Worked rows: INT64_MAX + 1 = 2^63 fits no Int64, so it becomes the double 9223372036854775808.0.
// 2147483647 + 1 outgrows 32 bits and widens to varInt64. INT64_MIN div -1 likewise gives the
// double 2^63. ShrIsLogical shifts -1 right by 60 with zeros, leaving the low four bits, 15.
const TArithmeticCase kArithmeticCases[] = {
    {"IntAdd", fsValueAdd, 2, 3, 5, varInteger},
    {"TextAdd", fsValueAdd, u"a", u"b", u"ab", varUString},
    {"NumericTextAdd", fsValueAdd, u"2", 1, 3.0, varDouble},
    // Reals add as extended floats, rounded to a double once the sum is made.
    {"RealAdd", fsValueAdd, 1.0, std::ldexp(1.0, -53) + std::ldexp(1.0, -65), 1.0, varDouble},
    {"EmptyAdd", fsValueAdd, Variant(), 4, 4, varInteger},
    {"OverflowingAdd", fsValueAdd, kMax, 1, 9223372036854775808.0, varDouble},
    {"WideningAdd", fsValueAdd, 2147483647, 1, Variant(2147483648LL), varInt64},
    // Below the range the float is rounded outward where the nearest double would be -2^63, which
    // an Int64 holds; further down it is the nearest double.
    {"OverflowingSub", fsValueSubtract, kMin, 1, -9223372036854777856.0, varDouble},
    {"OverflowingSubFar", fsValueSubtract, kMin, 4096, -9223372036854779904.0, varDouble},
    {"OverflowingMulDown", fsValueMultiply, Variant(-4611686018427387905LL), 2, -9223372036854777856.0, varDouble},
    {"OverflowingMul", fsValueMultiply, kMax, 2, 18446744073709551614.0, varDouble},
    {"Divide", fsValueDivide, 5, 2, 2.5, varDouble},
    {"Div", fsValueIntDivide, 5, 2, 2, varInteger},
    {"DivTruncates", fsValueIntDivide, -7, 2, -3, varInteger},
    {"MinDivMinusOne", fsValueIntDivide, kMin, -1, 9223372036854775808.0, varDouble},
    {"Mod", fsValueModulus, -7, 2, -1, varInteger},
    {"MinModMinusOne", fsValueModulus, kMin, -1, 0, varInteger},
    {"Shl", fsValueShl, 1, 4, 16, varInteger},
    {"ShlByWidth", fsValueShl, 1, 64, 0, varInteger},
    {"ShlNegativeCount", fsValueShl, 1, -1, 0, varInteger},
    {"ShrIsLogical", fsValueShr, -1, 60, 15, varInteger},
};

class ScriptValuesArithmetic : public ::testing::TestWithParam<TArithmeticCase> {};

TEST_P(ScriptValuesArithmetic, GivesValueAndKind) {
    const TArithmeticCase& c = GetParam();
    // The value and the kind are checked apart; for example, NumericTextAdd must give 3.0 as
    // varDouble.
    const Variant got = c.F(c.A, c.B);
    EXPECT_TRUE(got == c.Expected) << "got " << StringToUtf8(VarToStr(got));
    EXPECT_EQ(VarType(got), c.Kind);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptValuesArithmetic, ::testing::ValuesIn(kArithmeticCases), test::RowName());

TEST(ScriptValues, NegateOverflowsToDouble) {
    // Negating -2^63 gives 2^63, which an Int64 cannot hold, so the result is read as a double.
    EXPECT_EQ(fsValueNegate(kMin).AsDouble(), 9223372036854775808.0);
    EXPECT_EQ(fsValueNegate(5), Variant(-5));
}

TEST(ScriptValues, NullAndErrors) {
    for (auto f : {fsValueAdd, fsValueSubtract, fsValueMultiply, fsValueDivide, fsValueIntDivide, fsValueModulus,
                   fsValueShl, fsValueShr}) {
        // A Null on either side makes the result Null, before any conversion is tried.
        EXPECT_TRUE(f(Null(), 1).IsNull());
        EXPECT_TRUE(f(1, Null()).IsNull());
    }
    EXPECT_TRUE(fsValueNegate(Null()).IsNull());
    // Integer div and mod by zero raise EDivByZero, while real division raises EZeroDivide.
    EXPECT_THROW(fsValueIntDivide(1, 0), EDivByZero);
    EXPECT_THROW(fsValueModulus(1, 0), EDivByZero);
    EXPECT_THROW(fsValueDivide(1, 0), EZeroDivide);
    // A text that spells no number raises when added to a number instead of being concatenated.
    EXPECT_THROW(fsValueAdd(u"a", 1), EConvertError);
}

TEST(ScriptValues, FloatResultsBeyondTheRangeRaise) {
    // Of finite operands; an operand that is no finite number hands its kind on.
    const double inf = HUGE_VAL;
    for (auto f : {fsValueAdd, fsValueSubtract, fsValueMultiply, fsValueDivide}) {
        // Operands are picked so each result passes the double maximum: 1e308 + 1e308, -1e308 -
        // 1e308, 1e308 * 10 and 1e308 / 0.1.
        const double big = f == fsValueSubtract ? -1e308 : 1e308;
        const double other = f == fsValueDivide ? 0.1 : f == fsValueMultiply ? 10.0 : 1e308;
        EXPECT_THROW(f(big, other), EOverflow);
        EXPECT_THROW(f(Variant(f == fsValueSubtract ? u"-1e308" : u"1e308"), other), EOverflow);
        // An infinite operand raises nothing; its non-finite result is handed on.
        EXPECT_FALSE(std::isfinite(f(inf, 2.0).AsDouble()));
    }
    EXPECT_TRUE(std::isnan(fsValueSubtract(inf, inf).AsDouble()));
    // Texts that spell no finite double are no numbers.
    for (const char16_t* text : {u"INF", u"-inf", u"NAN", u"1e309", u"-2e400"})
        EXPECT_THROW(fsValueAdd(Variant(text), 1.0), EConvertError) << StringToUtf8(text);
    EXPECT_THROW(fsValueShl(Variant(u"INF"), 1), EConvertError);
}

struct TCompareCase {
    const char* Name;
    Variant A, B;
    int Order;
    bool Equal;
};

// Order is -1, 0 or 1. "B" sorts below "a" by code unit, 0x42 against 0x61, and Null sorts below
// every number and text.
const TCompareCase kCompareCases[] = {
    {"Integers", 1, 2, -1, false},
    {"IntAndFloat", 2, 2.0, 0, true},
    {"TextsAreOrdinal", u"B", u"a", -1, false},
    {"TextsAreCaseSensitive", u"a", u"A", 1, false},
    {"TextAndNumber", u"10", 9, 1, false},
    {"NullBelowANumber", Null(), -5, -1, false},
    {"NullEqualsNull", Null(), Null(), 0, true},
    {"NullBelowAText", Null(), u"", -1, false},
    {"EmptyAsZero", Variant(), 0, 0, true},
    {"EmptyAsTheEmptyText", Variant(), u"", 0, true},
    {"Booleans", false, true, -1, false},
    {"Int64AndInt", Variant(5000000000LL), 1, 1, false},
};

class ScriptValuesCompare : public ::testing::TestWithParam<TCompareCase> {};

TEST_P(ScriptValuesCompare, OrderAndEquality) {
    const TCompareCase& c = GetParam();
    EXPECT_EQ(fsValueCompare(c.A, c.B), c.Order);
    // Swapping the operands must negate the order, which keeps compare antisymmetric.
    EXPECT_EQ(fsValueCompare(c.B, c.A), -c.Order);
    EXPECT_EQ(fsValueEquals(c.A, c.B), c.Equal);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptValuesCompare, ::testing::ValuesIn(kCompareCases), test::RowName());

TEST(ScriptValues, ComparisonsRefuseAndLogicOfNull) {
    // A text that is no number cannot be ordered against a number, so compare raises.
    EXPECT_THROW(fsValueCompare(u"a", 1), EConvertError);

    // Null is unknown in and/or; xor and not of Null are Null.
    EXPECT_TRUE(fsValueAnd(Null(), false) == Variant(false));
    EXPECT_TRUE(fsValueAnd(true, Null()).IsNull());
    EXPECT_TRUE(fsValueOr(Null(), true) == Variant(true));
    EXPECT_TRUE(fsValueOr(false, Null()).IsNull());
    EXPECT_TRUE(fsValueXor(Null(), true).IsNull());
    EXPECT_TRUE(fsValueNot(Null()).IsNull());
    // Integer operands take bitwise logic: 6 and 3 is 2, 6 or 3 is 7, and not 0 is -1.
    EXPECT_TRUE(fsValueAnd(6, 3) == Variant(2));
    EXPECT_TRUE(fsValueOr(6, 3) == Variant(7));
    EXPECT_TRUE(fsValueXor(true, true) == Variant(false));
    EXPECT_TRUE(fsValueNot(0) == Variant(-1));
    // Not of a Boolean stays a Boolean rather than turning into an integer.
    EXPECT_EQ(VarType(fsValueNot(false)), varBoolean);
}

} // namespace
} // namespace vgl
