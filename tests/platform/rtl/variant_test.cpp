/*
 * Checks Variant: conversions between its kinds with their rounding and range rules, the exact
 * texts of conversion errors, comparison, multi-dimensional arrays with value semantics, and
 * references to objects, dispatch interfaces and zoned time stamps. ConvertError builds an
 * expected message from two type names. MessageOf runs a call and returns the message of the
 * EVariantError it throws, so tests compare whole texts. The tables use Name-labelled rows, each
 * checked through one accessor such as AsInteger, AsString, AsBoolean or VarCompareValue.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// from and to are type names as VarTypeAsText spells them, for example UnicodeString and Integer.
String ConvertError(const char16_t* from, const char16_t* to) {
    return String(u"Could not convert variant of type (") + from + u") into type (" + to + u")";
}

// Returns a marker text when f does not throw, so a missing error fails the comparison instead of
// passing silently. Exceptions of other types propagate to gtest.
template <typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const EVariantError& e) {
        return e.Message();
    }
    return u"<no EVariantError>";
}

struct TIntegerCase {
    const char* Name;
    Variant In;
    int Out;
};

class VariantAsInteger : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(VariantAsInteger, Converts) {
    EXPECT_EQ(GetParam().In.AsInteger(), GetParam().Out);
}

// Doubles and currency round half to even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency
// is scaled by 10000, so 25000 is 2.5. True reads as -1 and Empty as 0. A text is read as a float
// and then rounded, with a comma counting as the point.
const TIntegerCase kIntegerCases[] = {
    {"DoubleHalfDownToEven", Variant(2.5), 2},
    {"DoubleHalfUpToEven", Variant(3.5), 4},
    {"NegativeHalfToEven", Variant(-2.5), -2},
    {"Text", Variant(u"42"), 42},
    {"TextWithBlanksAround", Variant(u" 12 "), 12},
    {"FloatTextRounded", Variant(u"1.5"), 2},
    {"CommaReadAsDecimalSeparator", Variant(u"1,5"), 2},
    {"TrueText", Variant(u"True"), -1},
    {"Boolean", Variant(true), -1},
    {"Empty", Variant(), 0},
    {"CurrencyHalfDownToEven", Variant::FromCurrency(25000), 2},
    {"CurrencyHalfUpToEven", Variant::FromCurrency(35000), 4},
    {"Int64AtTheTop", Variant(std::int64_t{2147483647}), 2147483647},
    {"UInt64", Variant(std::uint64_t{5}), 5},
    {"DateRounded", Variant::FromDate(45027.75), 45028},
    {"AnsiText", Variant(AnsiString("-7")), -7},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantAsInteger, ::testing::ValuesIn(kIntegerCases), test::RowName());

struct TIntegerErrorCase {
    const char* Name;
    Variant In;
    const char16_t* From;
};

class VariantIntegerConversionError : public ::testing::TestWithParam<TIntegerErrorCase> {};

TEST_P(VariantIntegerConversionError, NamesBothTypes) {
    EXPECT_EQ(MessageOf([] { (void)GetParam().In.AsInteger(); }), ConvertError(GetParam().From, u"Integer"));
}

// Unparsable text, Null, values outside the int range and NaN all fail with the source type named.
// An AnsiString is named String, and an array is named Array Variant.
const TIntegerErrorCase kIntegerErrorCases[] = {
    {"Null", Null(), u"Null"},
    {"Text", Variant(u"abc"), u"UnicodeString"},
    {"EmptyText", Variant(u""), u"UnicodeString"},
    {"DoubleTooLarge", Variant(3e9), u"Double"},
    {"NotANumber", Variant(std::nan("")), u"Double"},
    {"Int64TooLarge", Variant(std::int64_t{1} << 40), u"Int64"},
    {"UInt64TooLarge", Variant(std::numeric_limits<std::uint64_t>::max()), u"UInt64"},
    {"AnsiText", Variant(AnsiString("x")), u"String"},
    {"Array", VarArrayOf({1, 2}), u"Array Variant"},
    {"Error", Variant::FromError(5), u"Error"},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantIntegerConversionError, ::testing::ValuesIn(kIntegerErrorCases), test::RowName());

// The largest UInt64 has no Int64 form, so AsInt64 raises.
TEST(Variant, Int64ConversionErrorNamesBothTypes) {
    EXPECT_EQ(MessageOf([] { (void)Variant(std::numeric_limits<std::uint64_t>::max()).AsInt64(); }),
              ConvertError(u"UInt64", u"Int64"));
}

struct TRangeCase {
    const char* Name;
    Variant In;
    TVarType To;
    bool Ok;
};

class VariantRangeCheck : public ::testing::TestWithParam<TRangeCase> {};

// An accepted row must keep its value after the type change. A refused row must name the source
// and target types as VarTypeAsText spells them.
TEST_P(VariantRangeCheck, OfASmallIntegerKind) {
    const TRangeCase& c = GetParam();
    if (c.Ok) {
        Variant v = VarAsType(c.In, c.To);
        EXPECT_EQ(v.VType(), c.To);
        EXPECT_EQ(v, c.In);
    } else {
        EXPECT_EQ(MessageOf([&] { (void)VarAsType(c.In, c.To); }),
                  ConvertError(VarTypeAsText(c.In.VType()).c_str(), VarTypeAsText(c.To).c_str()));
    }
}

const TRangeCase kRangeCases[] = {
    {"ByteTop", Variant(255), varByte, true},
    {"ByteAboveTop", Variant(256), varByte, false},
    {"ByteBelowZero", Variant(-1), varByte, false},
    {"ByteFromText", Variant(u"255"), varByte, true},
    {"ShortIntBottom", Variant(-128), varShortInt, true},
    {"ShortIntBelowBottom", Variant(-129), varShortInt, false},
    {"SmallintTop", Variant(32767), varSmallint, true},
    {"SmallintAboveTop", Variant(32768), varSmallint, false},
    {"WordTop", Variant(65535), varWord, true},
    {"LongWordBelowZero", Variant(-1), varLongWord, false},
    {"LongWordTopFromDouble", Variant(4294967295.0), varLongWord, true},
    {"SingleOverflow", Variant(1e300), varSingle, false},
    {"SingleExact", Variant(1.5), varSingle, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantRangeCheck, ::testing::ValuesIn(kRangeCases), test::RowName());

// Values above INT64_MAX reach UInt64 intact from text and from a double: 1e19 converts to exactly
// 10000000000000000000.
TEST(Variant, UnsignedValuesBeyondTheSignedRangeSurvive) {
    EXPECT_EQ(Variant(u"18446744073709551615").AsUInt64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(VarAsType(Variant(1e19), varUInt64).AsUInt64(), 10000000000000000000ull);
}

struct TTextCase {
    const char* Name;
    Variant In;
    String Out;
};

class VariantAsString : public ::testing::TestWithParam<TTextCase> {};

TEST_P(VariantAsString, Converts) {
    EXPECT_EQ(GetParam().In.AsString(), GetParam().Out);
}

// Currency prints only the decimals it needs, so 12345 is 1.2345 and -50000 is -5. Dates print as
// day.month.year, and the time is added when the fraction is non-zero. Ansi text is read in code
// page 1252.
const TTextCase kTextCases[] = {
    {"Empty", Variant(), u""},
    {"Integer", Variant(-7), u"-7"},
    {"Double", Variant(1.5), u"1.5"},
    {"True", Variant(true), u"True"},
    {"False", Variant(false), u"False"},
    {"Char", Variant(u'x'), u"x"},
    {"UInt64Top", Variant(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"},
    {"Currency", Variant::FromCurrency(12345), u"1.2345"},
    {"CurrencyWhole", Variant::FromCurrency(-50000), u"-5"},
    {"CurrencyBottom", Variant::FromCurrency(std::numeric_limits<std::int64_t>::min()), u"-922337203685477.5808"},
    {"Date", Variant::FromDate(45027), u"11.04.2023"},
    {"DateAndTime", Variant::FromDate(45027.5), u"11.04.2023 12:00:00"},
    {"AnsiTextInCodePage1252", Variant(AnsiString("caf\xE9")), u"caf\u00E9"},
    {"OleText", Variant::FromOleStr(u"ole"), u"ole"},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantAsString, ::testing::ValuesIn(kTextCases), test::RowName());

TEST(Variant, ConvertsTextToAnsiText) {
    EXPECT_EQ(Variant(u"caf\u00E9").AsAnsiString(), "caf\xE9");
}

// Null raises on each typed accessor tried here, while VarToStr turns it into an empty text or the
// given default. Empty instead reads as false, 0 and an empty text.
TEST(Variant, NullAndEmptyRules) {
    EXPECT_EQ(VarToStr(Null()), u"");
    EXPECT_EQ(VarToStrDef(Null(), u"-"), u"-");
    EXPECT_EQ(MessageOf([] { (void)Null().AsString(); }), ConvertError(u"Null", u"UnicodeString"));
    EXPECT_EQ(MessageOf([] { (void)Null().AsBoolean(); }), ConvertError(u"Null", u"Boolean"));
    EXPECT_EQ(MessageOf([] { (void)Null().AsDouble(); }), ConvertError(u"Null", u"Double"));
    EXPECT_TRUE(VarIsNull(Null()));
    EXPECT_TRUE(VarIsEmpty(Unassigned()));
    // A dispatch Variant that holds no interface counts as clear.
    EXPECT_TRUE(VarIsClear(Variant(std::shared_ptr<IDispatch>())));
    EXPECT_FALSE(Variant().AsBoolean());
    EXPECT_EQ(Variant().AsDouble(), 0);
}

TEST(Variant, ConvertsToFloatAndBoolean) {
    EXPECT_EQ(Variant(u"1,5").AsDouble(), 1.5);
    EXPECT_EQ(Variant(u"-1.5e3").AsDouble(), -1500);
    EXPECT_EQ(Variant(true).AsDouble(), -1);
    EXPECT_EQ(Variant::FromCurrency(15000).AsDouble(), 1.5);
    // AsCurrency returns the scaled integer: 1.5 gives 15000 and 3 gives 30000. 1e300 does not fit
    // and raises.
    EXPECT_EQ(Variant(u"1.5").AsCurrency(), 15000);
    EXPECT_EQ(Variant(3).AsCurrency(), 30000);
    EXPECT_EQ(MessageOf([] { (void)Variant(1e300).AsCurrency(); }), ConvertError(u"Double", u"Currency"));
    // 1e400 is too large for a double, so the text fails to convert and the error names the text's
    // type.
    EXPECT_EQ(MessageOf([] { (void)Variant(u"1e400").AsDouble(); }), ConvertError(u"UnicodeString", u"Double"));
    // Text reads as a date in the same day.month.year form that AsString writes.
    EXPECT_EQ(Variant(u"11.04.2023").AsDate(), 45027);

    EXPECT_EQ(MessageOf([] { (void)Variant(u"yes").AsBoolean(); }), ConvertError(u"UnicodeString", u"Boolean"));
}

struct TBooleanCase {
    const char* Name;
    Variant In;
    bool Out;
};

class VariantAsBoolean : public ::testing::TestWithParam<TBooleanCase> {};

TEST_P(VariantAsBoolean, Converts) {
    EXPECT_EQ(GetParam().In.AsBoolean(), GetParam().Out);
}

// Any non-zero number is true, and a text may be a word or a number.
const TBooleanCase kBooleanCases[] = {
    {"IntegerZero", Variant(0), false},   {"IntegerTwo", Variant(2), true},   {"DoubleZero", Variant(0.0), false},
    {"TextTrue", Variant(u"true"), true}, {"TextZero", Variant(u"0"), false}, {"TextMinusOne", Variant(u"-1"), true},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantAsBoolean, ::testing::ValuesIn(kBooleanCases), test::RowName());

struct TCompareCase {
    const char* Name;
    Variant A, B;
    TVariantRelationship R;
};

class VariantCompare : public ::testing::TestWithParam<TCompareCase> {};

TEST_P(VariantCompare, Values) {
    EXPECT_EQ(VarCompareValue(GetParam().A, GetParam().B), GetParam().R);
}

// Text against a number compares as numbers, while two texts compare case-sensitively as texts, so
// "10" is below "9" and "a" is above "B". Null and Empty equal only their own kind and give
// vrNotEqual against anything else. Signed and unsigned 64-bit values compare by value, and Int64
// values above 2^53 compare exactly. NaN against 1 gives vrNotEqual.
const TCompareCase kCompareCases[] = {
    {"IntegerAndDouble", Variant(1), Variant(1.0), vrEqual},
    {"IntegerAndText", Variant(1), Variant(u"1"), vrEqual},
    {"TextAndNumberCompareAsNumbers", Variant(u"10"), Variant(9), vrGreaterThan},
    {"TwoTextsCompareAsTexts", Variant(u"10"), Variant(u"9"), vrLessThan},
    {"TextsWithCase", Variant(u"a"), Variant(u"B"), vrGreaterThan},
    {"AnsiTextAndText", Variant(AnsiString("abc")), Variant(u"abc"), vrEqual},
    {"TwoNulls", Null(), Null(), vrEqual},
    {"NullAndZero", Null(), Variant(0), vrNotEqual},
    {"ZeroAndNull", Variant(0), Null(), vrNotEqual},
    {"TwoEmpties", Variant(), Variant(), vrEqual},
    {"EmptyAndZero", Variant(), Variant(0), vrNotEqual},
    {"UInt64TopAndMinusOne", Variant(std::numeric_limits<std::uint64_t>::max()), Variant(-1), vrGreaterThan},
    {"Int64MinusOneAndUInt64Zero", Variant(std::int64_t{-1}), Variant(std::uint64_t{0}), vrLessThan},
    {"TrueAndMinusOne", Variant(true), Variant(-1), vrEqual},
    {"TrueAndText", Variant(true), Variant(u"True"), vrEqual},
    {"CurrencyAndDouble", Variant::FromCurrency(15000), Variant(1.5), vrEqual},
    {"Int64BeyondDoublePrecision", Variant((std::int64_t{1} << 53) + 1), Variant(std::int64_t{1} << 53), vrGreaterThan},
    {"NotANumber", Variant(std::nan("")), Variant(1), vrNotEqual},
    {"DateAndInteger", Variant::FromDate(45027), Variant(45027), vrEqual},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantCompare, ::testing::ValuesIn(kCompareCases), test::RowName());

TEST(Variant, ComparisonErrors) {
    // Arrays cannot be compared. Text that is no number raises as a failed Double conversion.
    EXPECT_EQ(MessageOf([] { (void)VarCompareValue(VarArrayOf({1}), Variant(1)); }), u"Invalid variant operation");
    EXPECT_EQ(MessageOf([] { (void)VarCompareValue(Variant(u"abc"), Variant(1)); }),
              ConvertError(u"UnicodeString", u"Double"));
}

TEST(Variant, ArraysKeepBoundsPerDimension) {
    // Bounds come as low/high pairs, one pair per dimension: rows 1..3 and columns -2..0.
    // Dimensions are numbered from 1, and new Integer elements start as 0.
    Variant a = VarArrayCreate({1, 3, -2, 0}, varInteger);
    EXPECT_EQ(VarType(a), varArray | varInteger);
    EXPECT_EQ(VarTypeAsText(VarType(a)), u"Array Integer");
    ASSERT_EQ(VarArrayDimCount(a), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayLowBound(a, 2), -2);
    EXPECT_EQ(VarArrayHighBound(a, 2), 0);
    EXPECT_EQ(VarArrayGet(a, {3, 0}).VType(), varInteger);
    EXPECT_EQ(VarArrayGet(a, {3, 0}).AsInteger(), 0);

    // Every element is addressed separately, and puts convert to the element type.
    int n = 0;
    // Each element gets a distinct number as text, so a shared or misplaced slot shows up. Each
    // put converts the text to the Integer element type.
    for (int i = 1; i <= 3; ++i)
        for (int j = -2; j <= 0; ++j)
            VarArrayPut(a, Variant(IntToStr(++n)), {i, j});
    n = 0;
    for (int i = 1; i <= 3; ++i)
        for (int j = -2; j <= 0; ++j) {
            Variant e = VarArrayGet(a, {i, j});
            EXPECT_EQ(e.VType(), varInteger);
            EXPECT_EQ(e.AsInteger(), ++n);
        }

    // The same error is raised for an index outside any dimension, too few indices, or a dimension
    // number beyond the count. A text that does not parse raises a conversion error instead.
    const String outOfBounds = u"Variant or safe array index out of bounds";
    EXPECT_EQ(MessageOf([&] { (void)VarArrayGet(a, {0, 0}); }), outOfBounds);
    EXPECT_EQ(MessageOf([&] { (void)VarArrayGet(a, {1, 1}); }), outOfBounds);
    EXPECT_EQ(MessageOf([&] { (void)VarArrayGet(a, {1}); }), outOfBounds);
    EXPECT_EQ(MessageOf([&] { VarArrayPut(a, Variant(1), {4, 0}); }), outOfBounds);
    EXPECT_EQ(MessageOf([&] { (void)VarArrayHighBound(a, 3); }), outOfBounds);
    EXPECT_EQ(MessageOf([&] { VarArrayPut(a, Variant(u"x"), {1, 0}); }), ConvertError(u"UnicodeString", u"Integer"));
    EXPECT_EQ(MessageOf([] { (void)VarArrayLowBound(Variant(1), 1); }), u"Variant is not an array");
    // A non-array reports zero dimensions instead of raising.
    EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
}

TEST(Variant, ArraysAreValues) {
    Variant a = VarArrayOf({1, u"two", 3.0});
    // Assigning a Variant copies the array, so a put into b leaves a unchanged.
    Variant b = a;
    VarArrayPut(b, Variant(u"changed"), {1});
    EXPECT_EQ(VarArrayGet(a, {1}).AsString(), u"two");
    EXPECT_EQ(VarArrayGet(b, {1}).AsString(), u"changed");

    // An array stored into itself keeps the old contents in that element.
    VarArrayPut(a, a, {0});
    Variant inner = VarArrayGet(a, {0});
    EXPECT_TRUE(VarIsArray(inner));
    EXPECT_EQ(VarArrayGet(inner, {0}).AsInteger(), 1);
}

TEST(Variant, RedimKeepsElements) {
    Variant a = VarArrayCreate({0, 9}, varVariant);
    for (int i = 0; i <= 9; ++i)
        VarArrayPut(a, Variant(i * 10), {i});
    // VarArrayRedim sets a new high bound for the last dimension. Shrinking to 2 keeps elements
    // 0..2, and growing to 4 adds Empty elements.
    VarArrayRedim(a, 2);
    EXPECT_EQ(VarArrayHighBound(a, 1), 2);
    EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 20);
    VarArrayRedim(a, 4);
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {4})));

    // The last dimension grows in place; the first keeps its elements' positions.
    Variant m = VarArrayCreate({0, 1, 0, 0}, varInteger);
    VarArrayPut(m, Variant(5), {1, 0});
    VarArrayRedim(m, 1);
    EXPECT_EQ(VarArrayGet(m, {1, 0}).AsInteger(), 5);
    EXPECT_EQ(VarArrayGet(m, {1, 1}).AsInteger(), 0);

    Variant e = VarArrayCreate({0, -1}, varVariant); // empty dimension
    EXPECT_EQ(VarArrayHighBound(e, 1), -1);
    // Growing from no elements adds a single Empty element at index 0.
    VarArrayRedim(e, 0);
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(e, {0})));
}

TEST(Variant, ArrayCreationErrors) {
    const String error = u"Error creating variant or safe array";
    // Creation fails for an odd number of bounds, a low bound above the high one, a Null element
    // type, and oversized arrays. Those are 1<<30 plus one bytes, 10000 by 10000 bytes, and the
    // whole int range, whose element count does not fit in an int.
    EXPECT_EQ(MessageOf([] { (void)VarArrayCreate({0}, varVariant); }), error);
    EXPECT_EQ(MessageOf([] { (void)VarArrayCreate({5, 3}, varVariant); }), error);
    EXPECT_EQ(MessageOf([] { (void)VarArrayCreate({0, 1}, varNull); }), error);
    EXPECT_EQ(MessageOf([] { (void)VarArrayCreate({0, 1 << 30}, varByte); }), error);
    EXPECT_EQ(MessageOf([] { (void)VarArrayCreate({0, 9999, 0, 9999}, varByte); }), error);
    EXPECT_EQ(MessageOf([] {
                  (void)VarArrayCreate({std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}, varByte);
              }),
              error);
}

TEST(Variant, ObjectReferencesAreCheckedHandles) {
    // owner serves only as a second object and as the parent of the child below.
    TComponent owner(nullptr);
    auto obj = std::make_unique<TPersistent>();
    Variant v = Variant::FromObject(obj.get());
    EXPECT_EQ(VarType(v), varObject);
    EXPECT_EQ(VarTypeAsText(varObject), u"Object");
    EXPECT_FALSE(VarIsOrdinal(v));
    EXPECT_EQ(v.AsObject(), obj.get());
    // With class info, AsObject checks the object's class before returning it.
    EXPECT_EQ(v.AsObject(&TPersistent::StaticClassInfo()), obj.get());
    Variant copy = v;
    EXPECT_TRUE(copy == Variant::FromObject(obj.get())); // identities compare
    EXPECT_FALSE(copy == Variant::FromObject(&owner));
    EXPECT_EQ(Variant::FromObject(nullptr).AsObject(), nullptr);
    EXPECT_TRUE(VarIsClear(Variant::FromObject(nullptr)));
    EXPECT_EQ(Variant().AsObject(), nullptr); // Empty reads as nil
    // A copied object is another object.
    TPersistent other(*obj);
    EXPECT_FALSE(Variant::FromObject(&other) == v);
    // RefersTo names the very object (nil for a nil reference) and never raises.
    EXPECT_TRUE(v.RefersTo(obj.get()));
    EXPECT_FALSE(v.RefersTo(&other));
    EXPECT_FALSE(v.RefersTo(nullptr));
    EXPECT_TRUE(Variant::FromObject(nullptr).RefersTo(nullptr));
    // Empty and non-object kinds refer to nothing, not even to nullptr.
    EXPECT_FALSE(Variant().RefersTo(nullptr));
    EXPECT_FALSE(Variant(1).RefersTo(nullptr));

    // No number, text or other kind passes for an object, and nothing is told as a number.
    for (const Variant& bad : {Variant(12345678), Variant(std::int64_t(0)), Variant(u"x"), Null()}) {
        // Labels any failure with the type code of the Variant being tried.
        SCOPED_TRACE(int(VarType(bad)));
        EXPECT_EQ(MessageOf([&] { (void)bad.AsObject(); }),
                  ConvertError(VarTypeAsText(VarType(bad)).c_str(), u"Object"));
    }
    EXPECT_EQ(MessageOf([&] { (void)v.AsInt64(); }), ConvertError(u"Object", u"Int64"));
    EXPECT_EQ(MessageOf([&] { (void)v.AsString(); }), ConvertError(u"Object", u"UnicodeString"));
    // Object references compare only with each other; comparing one with a number raises.
    EXPECT_EQ(MessageOf([&] { (void)(v == Variant(1)); }), u"Invalid variant operation");

    // Typed access to another class.
    try {
        (void)v.AsObject(&TComponent::StaticClassInfo());
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& e) {
        EXPECT_EQ(e.Message(), u"Invalid class typecast: TPersistent is no TComponent");
    }

    // Freed: every copy reads as freed, also when the address is taken again by a new object.
    obj.reset();
    EXPECT_EQ(MessageOf([&] { (void)v.AsObject(); }), u"Variant refers to a freed object");
    EXPECT_EQ(MessageOf([&] { (void)copy.AsObject(&TPersistent::StaticClassInfo()); }),
              u"Variant refers to a freed object");
    auto again = std::make_unique<TPersistent>();
    // The address may be reused by the new object, yet the handle still reads as freed and does
    // not refer to it.
    EXPECT_EQ(MessageOf([&] { (void)v.AsObject(); }), u"Variant refers to a freed object");
    EXPECT_FALSE(v.RefersTo(again.get()));
    // A freed reference is not clear, unlike a nil one.
    EXPECT_FALSE(VarIsClear(v));

    // A component reads as freed from the start of its destruction: partners told while it is
    // torn down cannot reach it through a Variant.
    auto* child = new TComponent(&owner);
    Variant ref = Variant::FromObject(child);
    delete child;
    EXPECT_EQ(MessageOf([&] { (void)ref.AsObject(); }), u"Variant refers to a freed object");
}

// An interface that does nothing: the test is about how a Variant carries one.
class TNullDispatch : public IDispatch {
public:
    // Every name lookup fails and every call reports a missing member, so the interface does
    // nothing.
    HRESULT GetIDsOfNames(StringView, std::int32_t&) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(std::int32_t, std::uint16_t, std::span<Variant>, std::span<const std::int32_t>, Variant*,
                   TExcepInfo&) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

TEST(Variant, DispatchReferences) {
    auto disp = std::make_shared<TNullDispatch>();
    Variant v(disp);
    EXPECT_EQ(VarType(v), varDispatch);
    EXPECT_EQ(v.AsDispatch(), disp);
    Variant copy = v; // copies share the interface, they do not clone it
    EXPECT_EQ(copy.AsDispatch().get(), disp.get());
    // disp, v and copy each hold a reference, so the count is 3. The pointers returned by
    // AsDispatch above were temporaries and are already gone.
    EXPECT_EQ(disp.use_count(), 3);
    EXPECT_FALSE(VarIsClear(v));
    EXPECT_EQ(VarAsType(v, varDispatch).AsDispatch(), disp);

    Variant nil{std::shared_ptr<IDispatch>()};
    EXPECT_EQ(VarType(nil), varDispatch);
    EXPECT_TRUE(VarIsClear(nil));
    EXPECT_EQ(Variant().AsDispatch(), nullptr);
    // Empty converts to a nil interface rather than raising.
    EXPECT_EQ(VarAsType(Variant(), varDispatch).AsDispatch(), nullptr);

    EXPECT_EQ(MessageOf([&] { (void)v.AsInteger(); }), ConvertError(u"Dispatch", u"Integer"));
    EXPECT_EQ(MessageOf([&] { (void)v.AsString(); }), ConvertError(u"Dispatch", u"UnicodeString"));
    EXPECT_EQ(MessageOf([] { (void)Variant(1).AsDispatch(); }), ConvertError(u"Integer", u"Dispatch"));
    // Two interfaces cannot be compared even when they are the same one. Against Empty the result
    // is vrNotEqual.
    EXPECT_EQ(MessageOf([&] { (void)VarCompareValue(v, copy); }), u"Invalid variant operation");
    EXPECT_EQ(VarCompareValue(v, Variant()), vrNotEqual);
    // An array of Variants holds interfaces like any other value.
    Variant arr = VarArrayOf({v, Variant(1)});
    EXPECT_EQ(VarArrayGet(arr, {0}).AsDispatch(), disp);
}

TEST(Variant, TimeStampsKeepTheirKindAndZone) {
    const TDateTime noon = EncodeDate(2026, 3, 14) + EncodeTime(12, 30, 0, 0);
    Variant plain = Variant::FromSQLTimeStamp(noon);
    // The offset is in minutes: -330 is five and a half hours behind, which AsString writes as
    // -05:30.
    Variant zoned = Variant::FromSQLTimeStampOffset(noon, -330);
    EXPECT_EQ(VarType(plain), varSQLTimeStamp);
    EXPECT_EQ(VarType(zoned), varSQLTimeStampOffset);
    EXPECT_EQ(VarTypeAsText(varSQLTimeStampOffset), u"SQLTimeStampOffset");
    EXPECT_EQ(plain.AsDate(), noon);
    EXPECT_EQ(plain.TimeStampOffset(), 0);
    EXPECT_EQ(zoned.AsString(), DateTimeToStr(noon) + u"-05:30");
    // Converting to varDate drops the offset and keeps the wall-clock time.
    EXPECT_EQ(VarAsType(zoned, varDate).AsDate(), noon);

    // The offset travels with copies and moves, and leaves the moved-from value.
    Variant copy = zoned;
    Variant moved = std::move(copy);
    EXPECT_EQ(moved.TimeStampOffset(), -330);
    // The moved-from Variant reads an offset of 0 again.
    EXPECT_EQ(copy.TimeStampOffset(), 0);
    copy = std::move(moved);
    EXPECT_EQ(copy.TimeStampOffset(), -330);
    EXPECT_EQ(moved.TimeStampOffset(), 0);

    // Zoned time stamps compare as instants: 12:30-05:30 is 20:00+02:00.
    Variant sameInstant = Variant::FromSQLTimeStampOffset(EncodeDate(2026, 3, 14) + EncodeTime(20, 0, 0, 0), 120);
    EXPECT_EQ(VarCompareValue(zoned, sameInstant), vrEqual);
    EXPECT_EQ(VarCompareValue(Variant::FromSQLTimeStampOffset(noon, 0), zoned), vrLessThan);

    // Offsets are limited to 14 hours either way: 14*60+1 minutes raises, while -14*60 is still
    // accepted.
    EXPECT_EQ(MessageOf([&] { (void)Variant::FromSQLTimeStampOffset(noon, 14 * 60 + 1); }),
              u"Invalid time zone offset");
    EXPECT_EQ(Variant::FromSQLTimeStampOffset(noon, -14 * 60).TimeStampOffset(), -14 * 60);
}

} // namespace
} // namespace vgl
