/*
 * Checks the remoting binary memory stream: loading bytes from hex text and writing them back as
 * hex, readable or ANSI/UTF-8 text, overwriting ANSI text at the current position, copying with
 * Assign and Clone, and growing capacity by a set increment. The row-driven suites feed tables of
 * cases through TestWithParam, and test::RowName takes each row's Name as the test name.
 * StreamContent reads the whole stream as a byte string, so every check compares raw bytes
 * whatever the position. The failure cases also confirm that the stream keeps its earlier content.
 */
#include "remoting/core/ro_binary_memory_stream.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Copies every byte from Bytes(), whatever the position, into a std::string with an explicit
// length, so zero bytes such as those in the ZeroAndTopBytes row compare correctly.
std::string StreamContent(const TMemoryStream& s) {
    const auto bytes = s.Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One row of valid hex input: Name labels the test, text is the UTF-16 input and bytes is the
// exact content expected after loading.
struct THexCase {
    const char* Name;
    const char16_t* text;
    std::string bytes;
};

class ROBinaryMemoryStreamHex : public ::testing::TestWithParam<THexCase> {};

TEST_P(ROBinaryMemoryStreamHex, LoadsAndRewinds) {
    const THexCase& c = GetParam();
    // Starting from "old" with the position moved to 2 shows that loading replaces the whole
    // content rather than writing at the position, and then rewinds to 0.
    TROBinaryMemoryStream s(AnsiString("old"));
    s.SetPosition(2);
    s.LoadFromHexString(c.text);
    EXPECT_EQ(StreamContent(s), c.bytes) << StringToUtf8(c.text);
    EXPECT_EQ(s.GetPosition(), 0);
}

// Blanks, CR and LF between pairs are skipped and letter case does not matter, so "0a 1B\r\n"
// gives the two bytes 0x0A and 0x1B, and text of blanks alone gives an empty stream.
const THexCase kHexCases[] = {
    {"MixedCaseWithBlanksAndLineEnd", u"0a 1B\r\n", "\x0A\x1B"},
    {"Empty", u"", ""},
    {"OnlyBlanks", u" \r\n ", ""},
    {"ZeroAndTopBytes", u"00FFff7f", std::string("\x00\xFF\xFF\x7F", 4)},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROBinaryMemoryStreamHex, ::testing::ValuesIn(kHexCases), test::RowName());

struct TBadHexCase {
    const char* Name;
    const char16_t* text;
    const char16_t* className;
    const char16_t* message;
};

class ROBinaryMemoryStreamBadHex : public ::testing::TestWithParam<TBadHexCase> {};

TEST_P(ROBinaryMemoryStreamBadHex, LeavesTheStreamUnchanged) {
    const TBadHexCase& c = GetParam();
    // The stream must still hold "keep" after the failed load, so the content is only replaced
    // once the whole text has parsed.
    TROBinaryMemoryStream s(AnsiString("keep"));
    try {
        s.LoadFromHexString(c.text);
        ADD_FAILURE() << "no error for " << StringToUtf8(c.text);
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), c.className);
        EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(StreamContent(s), "keep");
}

// "abc" has three digits and is refused with the base Exception class; in the tab row the tab is
// not skipped inside a pair, so "\t1" is quoted as the bad pair.
const TBadHexCase kBadHexCases[] = {
    {"OddLength", u"abc", u"Exception", u"String length must be 2n"},
    // A pair that is not hexadecimal is an error, not a silent run of zero bytes.
    {"NotHexadecimal", u"zz00", u"EConvertError", u"'zz' is not a valid hexadecimal byte"},
    {"TabInsideAPair", u"00\t1", u"EConvertError", u"'\t1' is not a valid hexadecimal byte"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROBinaryMemoryStreamBadHex, ::testing::ValuesIn(kBadHexCases), test::RowName());

// ToHexString writes upper-case pairs without moving the position (1 before and after), and an
// empty stream gives empty text.
TEST(ROBinaryMemoryStreamTest, TextConversions) {
    TROBinaryMemoryStream s;
    s.LoadFromHexString(u"0A1b");
    s.SetPosition(1);
    EXPECT_EQ(s.ToHexString(), u"0A1B");
    EXPECT_EQ(s.GetPosition(), 1);
    EXPECT_EQ(TROBinaryMemoryStream().ToHexString(), u"");

    // For the bytes A, LF, CR, 0xC8, the readable form keeps CR but turns LF and 0xC8 into dots,
    // while ToString maps each byte to one character, 0xC8 to U+00C8; after these calls the
    // position is back at 0.
    s.LoadFromString(AnsiString("A\n\r\xC8"));
    s.SetPosition(3);
    EXPECT_EQ(s.ToReadableString(), u"A.\r.");
    EXPECT_EQ(s.ToString(), u"A\n\r\u00C8");
    EXPECT_EQ(s.GetPosition(), 0);

    // Text goes out in the ANSI code page or in UTF-8, as asked.
    EXPECT_EQ(StreamContent(TROBinaryMemoryStream(StringView(u"\u20AC1"))), "\x80"
                                                                            "1");
    // UTF-8 encodes U+20AC as the three bytes E2 82 AC, followed by the single byte for '1'.
    s.LoadFromUTF8String(u"\u20AC1");
    EXPECT_EQ(StreamContent(s), "\xE2\x82\xAC"
                                "1");
    // Characters up to 0x7F are kept, including 0x7F, blank and '~', while U+0100 becomes '.'.
    EXPECT_EQ(MakeReadableString(u"\x7F\u0100 ~"), u"\x7F. ~");
}

// Writing "XY" at position 2 of "abcdef" replaces c and d, returns 2 and leaves the size at 6;
// "123" at position 5 replaces f and grows the stream to 8 bytes; empty text writes 0 bytes.
TEST(ROBinaryMemoryStreamTest, WriteAnsiStringOverwritesFromThePosition) {
    TROBinaryMemoryStream s(AnsiString("abcdef"));
    s.SetPosition(2);
    EXPECT_EQ(s.WriteAnsiString(u"XY"), 2);
    EXPECT_EQ(StreamContent(s), "abXYef");
    s.SetPosition(5);
    EXPECT_EQ(s.WriteAnsiString(u"123"), 3);
    EXPECT_EQ(StreamContent(s), "abXYe123");
    EXPECT_EQ(s.WriteAnsiString(u""), 0);
    EXPECT_EQ(s.GetSize(), 8);
}

TEST(ROBinaryMemoryStreamTest, AssignCopiesTheWholeSource) {
    TROBinaryMemoryStream source;
    // 2,500,000 bytes with byte i set to i*7, so a copy that took only part of the source would
    // not match.
    std::string big(2500000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    source.LoadFromString(big);
    source.SetCapacityIncrement(64);
    source.SetPosition(1000);

    TROBinaryMemoryStream dest(AnsiString("previous content"));
    // Assign drops dest's earlier content, takes the source's increment of 64, and leaves both
    // streams at their end (2,500,000) rather than at the source's 1000.
    dest.Assign(source);
    EXPECT_EQ(StreamContent(dest), big);
    EXPECT_EQ(dest.CapacityIncrement(), 64);
    EXPECT_EQ(dest.GetPosition(), dest.GetSize());
    EXPECT_EQ(source.GetPosition(), source.GetSize());

    // Clone builds a new stream holding the same bytes as the source.
    std::unique_ptr<TROBinaryMemoryStream> copy = source.Clone();
    EXPECT_EQ(StreamContent(*copy), big);

    // Assigning a stream to itself keeps its content.
    dest.Assign(dest);
    EXPECT_EQ(StreamContent(dest), big);
    // After self-assignment the position is again at the end.
    EXPECT_EQ(dest.GetPosition(), dest.GetSize());
}

TEST(ROBinaryMemoryStreamTest, AssignRefusesOtherStreams) {
    TMemoryStream other;
    TROBinaryMemoryStream s(AnsiString("keep"));
    try {
        // Only another TROBinaryMemoryStream is accepted: a plain TMemoryStream raises
        // EConvertError naming both classes, and the target keeps "keep".
        s.Assign(other);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Cannot assign a \"TMemoryStream\" to a \"TROBinaryMemoryStream\".");
    }
    EXPECT_EQ(StreamContent(s), "keep");
}

struct TCapacityCase {
    const char* Name;
    std::int32_t increment;
    std::int64_t capacityAfterOneByte;
};

class ROBinaryMemoryStreamCapacity : public ::testing::TestWithParam<TCapacityCase> {};

TEST_P(ROBinaryMemoryStreamCapacity, IncrementGrowsEveryRequest) {
    // The memory stream rounds every request up to 8 KiB; the increment is added before that.

    const TCapacityCase& c = GetParam();
    TROBinaryMemoryStream s;
    // One byte plus the increment, rounded up to 8 KiB: 1 + 1000 gives 8192, 1 + 8192 = 8193 gives
    // 16384, and a negative increment still gives one block.
    s.SetCapacityIncrement(c.increment);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Capacity(), c.capacityAfterOneByte) << c.increment;
    // Clear releases the buffer as well as the content, so capacity returns to 0.
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
}

const TCapacityCase kCapacityCases[] = {
    {"NoIncrement", 0, 8192},
    {"SmallIncrement", 1000, 8192},
    {"WholeBlockIncrement", 8192, 16384},
    {"NegativeIncrement", -100, 8192},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROBinaryMemoryStreamCapacity, ::testing::ValuesIn(kCapacityCases), test::RowName());

} // namespace
} // namespace vgl
