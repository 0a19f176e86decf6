/*
 * Writes variants to a memory stream and reads them back, pinning the exact bytes of some kinds,
 * how array bounds travel, which kinds are refused and how bad or cut-off input fails. It also
 * checks decimals read from text against a table file with Python's answers, how decimals print,
 * and their 16-byte array form. It then checks BCD text and the conversions between BCD, decimal
 * and variants. Write and Read wrap the stream, Le32 and operator+ build the expected bytes, and
 * ExpectSame compares results deeply. The parameterized suites take their rows from constant
 * arrays or, for decimals, from the table file.
 */
#include "remoting/core/ro_binary_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serializes into a fresh stream and copies all of its bytes, so the result is the whole encoding,
// not what follows some position.
Bytes Write(const Variant& v) {
    TMemoryStream s;
    WriteVariantToStream(v, s);
    auto span = s.Bytes();
    return Bytes(span.begin(), span.end());
}

// Rewinding to 0 is needed because writing leaves the position at the end. The position check
// makes a reader that stops early or reads past the value fail, even when the value matches. When
// reading throws, that check is never reached.
Variant Read(const Bytes& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes);
    s.SetPosition(0);
    Variant v = ReadVariantFromStream(s);
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << "the whole variant is consumed";
    return v;
}

// Each word becomes four little-endian bytes of its low 32 bits, through uint64 so negatives come
// out as two's complement: 8209 (0x2011) gives 11 20 00 00, and -1 gives FF FF FF FF.
Bytes Le32(std::initializer_list<std::int64_t> words) {
    Bytes out;
    for (std::int64_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(w) >> (8 * i)));
    return out;
}

// Concatenation for building expected streams; the left operand is taken by value, so neither
// argument changes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Deep equality that also compares type codes and array bounds.
void ExpectSame(const Variant& a, const Variant& b) {
    // The type codes must match before anything else. Errors are compared by code and the floating
    // kinds through AsDouble; every other scalar kind uses operator==. The ASSERTs end only this
    // helper, not the calling test.
    ASSERT_EQ(a.VType(), b.VType());
    if (!a.IsArray()) {
        if (a.VType() == varError)
            EXPECT_EQ(a.AsError(), b.AsError());
        else if (a.VType() == varSingle || a.VType() == varDouble || a.VType() == varDate)
            EXPECT_EQ(a.AsDouble(), b.AsDouble());
        else
            EXPECT_TRUE(a == b) << VarToStr(a).size();
        return;
    }
    // Only one-dimensional arrays are compared. Bounds must match exactly, and the recursion
    // covers nested arrays at every depth. With bounds {3, 2} the loop runs zero times.
    ASSERT_EQ(VarArrayDimCount(a), 1);
    ASSERT_EQ(VarArrayLowBound(a, 1), VarArrayLowBound(b, 1));
    ASSERT_EQ(VarArrayHighBound(a, 1), VarArrayHighBound(b, 1));
    for (int i = VarArrayLowBound(a, 1); i <= VarArrayHighBound(a, 1); ++i)
        ExpectSame(VarArrayGet(a, {i}), VarArrayGet(b, {i}));
}

// A null message checks only the exception type. An exception of another type escapes and fails
// the test, and a clean read is reported by ADD_FAILURE.
template <class E> void ExpectThrows(const Bytes& bytes, const char16_t* message) {
    try {
        Read(bytes);
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        if (message) {
            EXPECT_EQ(e.Message(), String(message));
        }
    }
}

TEST(BinaryVariantTest, WrittenBytes) {
    // A 32-bit type code comes first, then the value: Integer 5 is code 3 and word 5. A string is
    // code 258, a byte count and one byte per character, and the empty string has length 0 with no
    // bytes after it.
    EXPECT_EQ(Write(Variant(5)), (Bytes{3, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(Write(Variant(String(u"AB"))), (Bytes{2, 1, 0, 0, 2, 0, 0, 0, 0x41, 0x42}));
    EXPECT_EQ(Write(Variant(String())), (Bytes{2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Write(Variant(true)), (Bytes{11, 0, 0, 0, 1, 0, 0, 0}));
    // Currency is a 64-bit value written as two words, low word first: 12345 then 0.
    EXPECT_EQ(Write(Variant::FromCurrency(12345)), Le32({6, 12345, 0}));
    // A UInt64 that fits keeps code 20 and reads back signed.
    Bytes u = Write(Variant(5ull));
    EXPECT_EQ(u, Le32({20, 5, 0}));
    EXPECT_EQ(Read(u).VType(), varInt64);
    // Larger ones travel with code 21 and come back unsigned.
    Bytes big = Write(Variant(~0ull));
    EXPECT_EQ(big, Le32({21, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(Read(big).VType(), varUInt64);
    EXPECT_EQ(Read(big).AsUInt64(), ~0ull);
}

// An unsigned 5 comes back as varInteger. 4000000000 does not fit an Integer, so it comes back as
// varLongWord with its value intact.
TEST(BinaryVariantTest, LongWordReadsBackWithoutChangingSign) {
    Variant small = Read(Write(Variant(5u)));
    EXPECT_EQ(small.VType(), varInteger);
    EXPECT_EQ(small.AsInteger(), 5);
    Variant big = Read(Write(Variant(4000000000u)));
    EXPECT_EQ(big.VType(), varLongWord);
    EXPECT_EQ(big.AsInt64(), 4000000000);
}

TEST(BinaryVariantTest, ArrayBounds) {
    Variant bytes = VarArrayCreate({5, 7}, varByte);
    for (int i = 5; i <= 7; ++i)
        VarArrayPut(bytes, Variant(static_cast<unsigned char>(i * 10)), {i});
    // 8209 is the array flag 0x2000 with element code 0x11. A byte array is written as its count
    // and raw bytes with no low bound, so bounds 5..7 come back as 0..2.
    EXPECT_EQ(Write(bytes), (Le32({8209, 3}) + Bytes{50, 60, 70}));
    Variant back = Read(Write(bytes));
    EXPECT_EQ(VarArrayLowBound(back, 1), 0);
    EXPECT_EQ(VarArrayHighBound(back, 1), 2);
    EXPECT_EQ(VarArrayGet(back, {2}).AsInteger(), 70);

    Variant ints = VarArrayCreate({5, 7}, varInteger);
    VarArrayPut(ints, Variant(-9), {6});
    // Integer arrays keep their bounds, since ExpectSame compares them.
    ExpectSame(Read(Write(ints)), ints);
    // High bound one below the low bound is an empty array, and it reads back with those same
    // bounds.
    Variant empty = VarArrayCreate({3, 2}, varVariant);
    ExpectSame(Read(Write(empty)), empty);

    Variant twoD = VarArrayCreate({0, 1, 0, 1}, varInteger);
    try {
        Write(twoD);
        ADD_FAILURE();
    } catch (const EROBinaryConversionException& e) {
        EXPECT_EQ(e.Message(), u"Variant Array DimCount must be 1 but is 2");
    }
}

struct TRoundTripCase {
    const char* Name;
    Variant value;
};

class BinaryVariantRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(BinaryVariantRoundTrip, OfEveryKind) {
    const Variant& v = GetParam().value;
    ExpectSame(Read(Write(v)), v);
}

// 1 << 63 exceeds Int64, so the UInt64 row travels under code 21. The decimal's flags 0x80040000
// give scale 4 and the sign bit. NestedArrays ends in an empty array.
const TRoundTripCase kRoundTripCases[] = {
    {"Empty", Variant()},
    {"Null", Null()},
    {"Short", Variant(static_cast<short>(-12345))},
    {"Integer", Variant(-2000000000)},
    {"Single", Variant(1.5f)},
    {"Double", Variant(-2.25e300)},
    {"Currency", Variant::FromCurrency(-9223372036854775807LL)},
    {"Date", Variant::FromDate(45123.75)},
    {"OleString", Variant::FromOleStr(u"ole \u00e9\u4e2d")},
    {"String", Variant(String(u"text \u00e9 \U0001F600"))},
    {"AnsiString", Variant(AnsiString("ansi \xe9"))},
    {"False", Variant(false)},
    {"True", Variant(true)},
    {"ShortInt", Variant(static_cast<signed char>(-128))},
    {"Byte", Variant(static_cast<unsigned char>(255))},
    {"Word", Variant(static_cast<unsigned short>(65535))},
    {"Int64", Variant(-5000000000LL)},
    {"UInt64", Variant(static_cast<unsigned long long>(1) << 63)},
    {"LongWord", Variant(4294967295u)},
    {"NestedArrays",
     VarArrayOf({Variant(1), Variant(String(u"x")), VarArrayOf({Variant(2.5), Null(), VarArrayOf({})})})},
    {"Decimal", DecimalToVariant(TDecimal{1, 2, 3, 0x80040000u})},
};
INSTANTIATE_TEST_SUITE_P(Rows, BinaryVariantRoundTrip, ::testing::ValuesIn(kRoundTripCases), test::RowName());

TEST(BinaryVariantTest, ErrorReadsBackAsParamNotFound) {
    // Error code 1 is written, but what comes back is code 0x80020004.
    Variant err = Read(Write(Variant::FromError(1)));
    EXPECT_EQ(err.AsError(), static_cast<std::int32_t>(0x80020004u));
}

TEST(BinaryVariantTest, UnsupportedKinds) {
    try {
        Write(Variant(std::shared_ptr<IDispatch>()));
        ADD_FAILURE();
    } catch (const EROBinaryConversionException& e) {
        EXPECT_EQ(e.Message(), u"Marshaling of IDispatch (9) type variants is not supported.");
    }
    try {
        Write(Variant::FromObject(nullptr));
        ADD_FAILURE();
    } catch (const EROBinaryConversionException& e) {
        EXPECT_EQ(e.Message(), u"Unsupported variant type \"259\"");
    }
    // What was written before a failing element stays in the stream.
    TMemoryStream s;
    // A general array header takes 12 bytes: code, low bound and high bound. The Integer 1 adds 8
    // more, and the element that fails adds nothing.
    EXPECT_THROW(WriteVariantToStream(VarArrayOf({Variant(1), Variant::FromObject(nullptr)}), s),
                 EROBinaryConversionException);
    EXPECT_EQ(s.GetSize(), 12 + 8);
}

TEST(BinaryVariantTest, DecimalCodeReadsIntoByteArray) {
    // Code 14 is followed by Lo, Mid, Hi and then the flags word: 7 with scale 2 is 0.07. Without
    // the flags word the stream ends early.
    Variant v = Read(Le32({14, 7, 0, 0, 0x00020000}));
    TDecimal d;
    ASSERT_TRUE(VariantToDecimalBytes(v, d));
    EXPECT_EQ(DecimalToString(d, u'.'), u"0.07");
    ExpectThrows<EROException>(Le32({14, 7, 0, 0}), u"Unexpected end of stream.");
}

/// A variant array nested forty deep, beyond the reader's depth limit.
Bytes NestedFortyDeep() {
    // Each header is 8204 (an array of variants) with bounds 0..0, so its single element is the
    // next header. The innermost element is code 0, an empty variant.
    Bytes nested;
    for (int i = 0; i < 40; ++i)
        nested = nested + Le32({8204, 0, 0});
    return nested + Le32({0});
}

struct TMalformedCase {
    const char* Name;
    Bytes bytes;
    // True expects the end-of-stream error and its message; false accepts any conversion exception
    // whatever its message.
    bool endOfStream;
};

class BinaryVariantMalformed : public ::testing::TestWithParam<TMalformedCase> {};

TEST_P(BinaryVariantMalformed, Raises) {
    const TMalformedCase& c = GetParam();
    if (c.endOfStream)
        ExpectThrows<EROException>(c.bytes, u"Unexpected end of stream.");
    else
        ExpectThrows<EROBinaryConversionException>(c.bytes, nullptr);
}

// Lengths and bounds that are negative or far beyond the bytes present report the end of the
// stream. Arrays of refused element kinds fail even with bounds 0..-1, so the element kind is
// judged before any element is read. Bounds 5..3 are refused, unlike 3..2.
const TMalformedCase kMalformedCases[] = {
    {"TruncatedTypeCode", Bytes{3, 0}, true},
    {"IntegerWithoutValue", Le32({3}), true},
    {"StringWithNegativeLength", Le32({258, -1}), true},
    {"StringShorterThanItsLength", Le32({258, 5}) + Bytes{'a'}, true},
    {"StringOfHugeLength", Le32({258, 0x7FFFFFFF}), true},
    {"ByteArrayWithNegativeLength", Le32({8209, -2}), true},
    {"ByteArrayShorterThanItsLength", Le32({8209, 1000000}) + Bytes{1, 2}, true},
    {"ArrayOfHugeCount", Le32({8204, 0, 0x7FFFFFFF}), true},
    {"ArrayBoundsReversed", Le32({8195, 5, 3}), false},
    {"ArrayHighBoundFarBelowTheLow", Le32({8195, 0, -0x7FFFFFFF}), false},
    {"ArrayOfDispatch", Le32({8192 + 9, 0, 0, 9}), false},
    {"ArrayOfDecimals", Le32({8192 + 14, 0, -1}), false},
    {"ArrayOfAnUnsupportedStringKind", Le32({8192 + 0x103, 0, -1}), false},
    {"UnknownType", Le32({99}), false},
    {"Dispatch", Le32({9}), false},
    {"NegativeType", Le32({-1}), false},
    {"ByReferenceType", Le32({0x4003}), false},
    {"NestedBeyondTheDepthLimit", NestedFortyDeep(), false},
};
INSTANTIATE_TEST_SUITE_P(Rows, BinaryVariantMalformed, ::testing::ValuesIn(kMalformedCases), test::RowName());

TEST(BinaryVariantTest, UnknownTypeIsNamedAndTheDepthLimitStillReads) {
    ExpectThrows<EROBinaryConversionException>(Le32({99}), u"Unsupported variant type \"99\"");
    // Exactly the limit of nesting still reads.
    Bytes deep;
    // MaxBinaryVariantDepth nested headers around an Integer 1 reads without error, while forty
    // levels in the malformed rows does not.
    for (int i = 0; i < MaxBinaryVariantDepth; ++i)
        deep = deep + Le32({8204, 0, 0});
    deep = deep + Le32({3, 1});
    EXPECT_NO_THROW(Read(deep));
}

TEST(BinaryVariantTest, LengthPrefixedTexts) {
    TMemoryStream s;
    WriteLengthPrefixedBytes(s, "\xe9\x80");
    WriteLengthPrefixedBytes(s, "\xc3\xa9");
    WriteLengthPrefixedBytes(s, "");
    // Each text is a 4-byte length and its bytes: 4+2, 4+2 and 4 for the empty one, 16 bytes in
    // all.
    EXPECT_EQ(s.GetSize(), 4 + 2 + 4 + 2 + 4);
    s.SetPosition(0);
    // The same two-byte length gives two characters through the ANSI reader, and one character
    // through the UTF-8 reader for C3 A9. A fourth read finds no length left and throws.
    EXPECT_EQ(ReadAnsiStringFromStream(s), u"\u00e9\u20ac");
    EXPECT_EQ(ReadUTF8StringFromStream(s), u"\u00e9");
    EXPECT_EQ(ReadUTF8StringFromStream(s), u"");
    EXPECT_THROW(ReadUTF8StringFromStream(s), EROException);
}

/// One row of data/decimal_table.txt: a text and what reading it gives ("error", "overflow" or
/// the parts and the text written back); the expected column comes from data/decimal_table.py
/// (Python's decimal module).
struct TDecimalTextRow {
    std::string Name, Text, Expected;
};

// Each line is the text, a tab and the expected answer. A line without a tab gets an empty answer,
// which the next test reports. The line number and text go into the row's name.
std::vector<TDecimalTextRow> DecimalTextTable() {
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/decimal_table.txt");
    std::vector<TDecimalTextRow> rows;
    std::size_t line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        const auto tab = text.find('\t');
        TDecimalTextRow row;
        row.Text = text.substr(0, tab);
        row.Expected = tab == std::string::npos ? "" : text.substr(tab + 1);
        row.Name = test::LineRowName(line, row.Text);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Guards against a missing or short file: with no rows, the parameterized suite below would run
// nothing and pass silently.
TEST(DecimalTextTable, HoldsMoreThanThirtyRowsEachWithItsAnswer) {
    const std::vector<TDecimalTextRow> rows = DecimalTextTable();
    EXPECT_GT(rows.size(), 30u) << "decimal_table.txt";
    for (const TDecimalTextRow& row : rows)
        EXPECT_FALSE(row.Expected.empty()) << row.Name;
}

class DecimalTextAgreesWithPython : public ::testing::TestWithParam<TDecimalTextRow> {};

TEST_P(DecimalTextAgreesWithPython, WhenReadAndWrittenBack) {
    const TDecimalTextRow& row = GetParam();
    const String text = Utf8ToString(row.Text);
    if (row.Expected == "error") {
        EXPECT_THROW(StrToDecimalValue(text, u'.'), EConvertError);
    } else if (row.Expected == "overflow") {
        try {
            StrToDecimalValue(text, u'.');
            ADD_FAILURE();
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), u"Value was either too large or too small for a TDecimal");
        }
    } else {
        std::istringstream fields(row.Expected);
        std::uint32_t lo = 0, mid = 0, hi = 0;
        int scale = 0, negative = 0;
        std::string written;
        // The answer has six fields: Lo, Mid, Hi, scale, a 0/1 sign and the text written back.
        ASSERT_TRUE(fields >> lo >> mid >> hi >> scale >> negative >> written) << row.Expected;
        TDecimal d = StrToDecimalValue(text, u'.');
        EXPECT_EQ(d.Lo, lo);
        EXPECT_EQ(d.Mid, mid);
        EXPECT_EQ(d.Hi, hi);
        EXPECT_EQ(d.Scale(), scale);
        EXPECT_EQ(d.Negative(), negative != 0);
        // Only the scale byte (bits 16–23) and the sign bit may be set: 0x7F00FFFF covers every
        // other bit.
        EXPECT_EQ(d.Flags & 0x7F00FFFFu, 0u);
        EXPECT_EQ(DecimalToString(d, u'.'), Utf8ToString(written));
    }
}
INSTANTIATE_TEST_SUITE_P(File, DecimalTextAgreesWithPython, ::testing::ValuesIn(DecimalTextTable()), test::RowName());

TEST(DecimalTest, EmptyTextAndCommaSeparator) {
    try {
        StrToDecimalValue(u"", u'.');
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Cannot convert empty string to decimal value");
    }
    TDecimal comma = StrToDecimalValue(u"-1,5", u',');
    EXPECT_EQ(DecimalToString(comma, u','), u"-1,5");
}

TEST(DecimalTest, ToString) {
    auto dec = [](std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, int scale, bool negative) {
        // Builds the flags as the scale shifted to bit 16, with bit 31 as the sign.
        return TDecimal{lo, mid, hi, (static_cast<std::uint32_t>(scale) << 16) | (negative ? 0x80000000u : 0u)};
    };
    EXPECT_EQ(DecimalToString(dec(12345, 0, 0, 2, false), u'.'), u"123.45");
    // The point is placed by scale, with zeros padded on the left: 5 at scale 3 gives 0.005. Zero
    // at scale 2 keeps both zeros.
    EXPECT_EQ(DecimalToString(dec(5, 0, 0, 3, false), u'.'), u"0.005");
    EXPECT_EQ(DecimalToString(dec(0, 0, 0, 2, false), u'.'), u"0.00");
    EXPECT_EQ(DecimalToString(dec(0, 0, 0, 0, false), u'.'), u"0");
    // All 96 mantissa bits set is 2^96 − 1. At scale 28 the point falls after the first digit.
    EXPECT_EQ(DecimalToString(dec(~0u, ~0u, ~0u, 0, true), u'.'), u"-79228162514264337593543950335");
    EXPECT_EQ(DecimalToString(dec(~0u, ~0u, ~0u, 28, true), u','), u"-7,9228162514264337593543950335");
}

TEST(DecimalTest, VariantForm) {
    TDecimal d{0x01020304, 5, 6, 0x80030000u};
    Variant v = DecimalToVariant(d);
    EXPECT_EQ(v.VType(), varArray | varByte);
    // The 16 bytes are Lo, Mid, Hi and the flags, each little-endian, so byte 0 is 0x04 and byte
    // 15 is the flags' top byte, 0x80.
    EXPECT_EQ(VarArrayHighBound(v, 1), 15);
    EXPECT_EQ(VarArrayGet(v, {0}).AsInteger(), 4);
    EXPECT_EQ(VarArrayGet(v, {15}).AsInteger(), 0x80);
    TDecimal back;
    ASSERT_TRUE(VariantToDecimalBytes(v, back));
    EXPECT_EQ(back, d);
    // Conversion back needs exactly 16 elements of byte type. A low bound of 1 is still accepted.
    EXPECT_FALSE(VariantToDecimalBytes(VarArrayCreate({0, 14}, varByte), back));
    EXPECT_FALSE(VariantToDecimalBytes(VarArrayCreate({0, 15}, varInteger), back));
    EXPECT_FALSE(VariantToDecimalBytes(Variant(16), back));
    EXPECT_TRUE(VariantToDecimalBytes(VarArrayCreate({1, 16}, varByte), back));
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

struct TBcdTextCase {
    const char* Name;
    const char16_t* text;
    // A null written marks an invalid text, which expects EConvertError.
    const char16_t* written; // nullptr: not a valid BCD value
};

class BcdText : public ::testing::TestWithParam<TBcdTextCase> {};

TEST_P(BcdText, ReadAndWritten) {
    const TBcdTextCase& c = GetParam();
    if (c.written) {
        EXPECT_EQ(BcdToStr(StrToBcd(c.text)), c.written);
    } else {
        try {
            StrToBcd(c.text);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            // The message is the input text, unchanged, followed by the fixed phrase.
            EXPECT_EQ(e.Message(), String(c.text) + u" is not a valid BCD value");
        }
    }
}

// Blanks around the text are trimmed but one inside fails. Trailing fraction zeros stay, leading
// zeros go, exponents are applied, and negative zero loses its sign.
const TBcdTextCase kBcdTextCases[] = {
    {"Zero", u"0", u"0"},
    {"BlanksAndTrailingZero", u"  -12.50 ", u"-12.50"},
    {"PlusAndLeadingZeros", u"+007", u"7"},
    {"Exponent", u"1.5e3", u"1500"},
    {"NegativeExponent", u"1.5E-3", u"0.0015"},
    {"NoIntegerDigit", u".5", u"0.5"},
    {"NoFractionDigit", u"5.", u"5"},
    {"NegativeZero", u"-0.00", u"0.00"},
    {"Empty", u"", nullptr},
    {"OnlyMinus", u"-", nullptr},
    {"TwoPoints", u"1.2.3", nullptr},
    {"ExponentWithoutDigits", u"1e", nullptr},
    {"Letters", u"abc", nullptr},
    {"Blank", u"1 2", nullptr},
    {"ExponentTooLarge", u"1e999", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rows, BcdText, ::testing::ValuesIn(kBcdTextCases), test::RowName());

// 64 digits is the most a BCD holds, whether before or after the point: a 65th digit fails either
// way.
TEST(BcdTest, LongNumbers) {
    String digits64(64, u'9');
    EXPECT_EQ(BcdToStr(StrToBcd(digits64)), digits64);
    EXPECT_THROW(StrToBcd(digits64 + u"9"), EConvertError);
    EXPECT_EQ(StrToBcd(u"1e-64").Precision, 64);
    EXPECT_THROW(StrToBcd(u"1e-65"), EConvertError); // 65 digits after the point
}

TEST(BcdTest, VariantKindConvertsThroughItsText) {
    Variant v = VarBcdCreate(StrToBcd(u"-12.75"));
    EXPECT_EQ(v.VType(), varBcd);
    EXPECT_EQ(v.AsString(), u"-12.75");
    EXPECT_EQ(v.AsDouble(), -12.75);
    // -12.75 becomes -13 as an integer, and -127500 as currency (four decimal places).
    EXPECT_EQ(v.AsInteger(), -13);
    EXPECT_EQ(v.AsCurrency(), -127500);
    EXPECT_EQ(VarToBcd(v), StrToBcd(u"-12.75"));
    EXPECT_EQ(VarTypeAsText(varBcd), u"FMTBcd");
    // The binary writer refuses BCD variants.
    EXPECT_THROW(WriteVariantToStream(v, *std::make_unique<TMemoryStream>()), EROBinaryConversionException);
}

TEST(BcdTest, DecimalConversions) {
    // A comma in a text variant is read as the point, and Null gives 0.
    EXPECT_EQ(BcdToStr(VariantToBcd(Variant(String(u"1,5")))), u"1.5");
    EXPECT_EQ(BcdToStr(VariantToBcd(Variant(String(u"2.25")))), u"2.25");
    EXPECT_EQ(BcdToStr(VariantToBcd(Null())), u"0");
    EXPECT_EQ(BcdToStr(VariantToBcd(Variant(42))), u"42");
    EXPECT_THROW(VariantToBcd(Variant(String(u"x"))), EConvertError);

    // A BCD beyond the decimal's range cannot become one.
    EXPECT_THROW(BcdToDecimal(StrToBcd(u"1e30")), EOverflow);
}

struct TBcdDecimalCase {
    const char* Name;
    const char16_t* text;
};

class BcdDecimal : public ::testing::TestWithParam<TBcdDecimalCase> {};

// Text goes to decimal, to BCD, to a 16-byte variant and to a varBcd variant. Each conversion back
// must give the same value and scale.
TEST_P(BcdDecimal, ConversionsAreLossless) {
    const char16_t* text = GetParam().text;
    TDecimal d = StrToDecimalValue(text, u'.');
    TBcd bcd = DecimalToBcd(d);
    EXPECT_EQ(BcdToDecimal(bcd), d); // lossless, scale included
    TDecimal back;
    ASSERT_TRUE(VariantToDecimalBytes(BcdToVariant(bcd, true), back));
    EXPECT_EQ(back, d);
    EXPECT_EQ(VariantToBcd(DecimalToVariant(d)), bcd);
    Variant asBcd = BcdToVariant(bcd, false);
    EXPECT_EQ(asBcd.VType(), varBcd);
    EXPECT_EQ(VariantToBcd(asBcd), bcd);
}

// The rows cover the smallest scale step, the largest mantissa with and without scale, a trailing
// zero and zero.
const TBcdDecimalCase kBcdDecimalCases[] = {
    {"NegativeWithTrailingZero", u"-12.50"},
    {"SmallestScale", u"0.0000000000000000000000000001"},
    {"Largest", u"79228162514264337593543950335"},
    {"NegativeLargestWithScale", u"-7.9228162514264337593543950335"},
    {"Zero", u"0"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BcdDecimal, ::testing::ValuesIn(kBcdDecimalCases), test::RowName());

} // namespace
} // namespace vgl
