/*
 * Exercises the free helpers of the remoting utilities: data-type names, quote-aware splitting and
 * joining, character-set edits, suffix checks, GUID text, hex decoding, stream copying and the
 * IROStrings wrapper. Most groups are gtest parameterised suites whose rows are named through
 * test::RowName from their Name field. Stream copying runs over all four pairings of memory and
 * plain streams, so both paths of CopyStreamData must meet the same expected contents, positions
 * and errors.
 */
#include "remoting/core/ro_utils.h"

#include <gtest/gtest.h>

#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_strings.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Turns the wrapped list into a vector so that a whole split result can be compared in one
// EXPECT_EQ.
std::vector<String> Lines(const IROStrings& list) {
    return StringListToArray(list.Strings());
}

struct TDataTypeCase {
    const char* Name;
    const char16_t* name;
    int expected;
};

class ROUtilsStrToDataType : public ::testing::TestWithParam<TDataTypeCase> {};

TEST_P(ROUtilsStrToDataType, NamesWithoutCase) {
    const TDataTypeCase& c = GetParam();
    EXPECT_EQ(StrToDataType(c.name), c.expected) << StringToUtf8(c.name);
}

const TDataTypeCase kDataTypeCases[] = {
    {"Integer", u"Integer", 0},
    {"Int64InSmallLetters", u"int64", 6},
    {"XsDateTimeInCapitals", u"XSDATETIME", 14},
    {"Utf8String", u"Utf8String", 13},
    {"Unknown", u"???", 15},
    {"StringIsNoDataType", u"String", 15},
    {"Empty", u"", 15},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROUtilsStrToDataType, ::testing::ValuesIn(kDataTypeCases), test::RowName());

struct TSplitCase {
    const char* Name;
    const char16_t* text;
    const char16_t* separator;
    std::vector<String> pieces;
};

class ROUtilsSplitToROStrings : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(ROUtilsSplitToROStrings, KeepsQuotedSections) {
    const TSplitCase& c = GetParam();
    // The quote character is fixed to a single quote, and quoted sections keep their quotes in the
    // resulting pieces.
    EXPECT_EQ(Lines(*SplitToROStrings(c.text, c.separator, u'\'')), c.pieces) << StringToUtf8(c.text);
}

// An empty piece between two separators is dropped, but a trailing empty piece is kept and an
// empty text yields one empty piece. Blanks around pieces are never trimmed.
const TSplitCase kSplitCases[] = {
    {"Empty", u"", u",", {u""}},
    {"EmptyPieceDropped", u"a,,b", u",", {u"a", u"b"}},
    {"EmptyLastPieceKept", u"a,b,", u",", {u"a", u"b", u""}},
    {"QuotedSeparator", u"a,'b,c'", u",", {u"a", u"'b,c'"}},
    {"BlanksKept", u" a , 'x,y' ,z", u",", {u" a ", u" 'x,y' ", u"z"}},
    // A doubled quote inside a section is literal and does not close it.
    {"DoubledQuoteInsideASection", u"a,'b'',c',d", u",", {u"a", u"'b'',c'", u"d"}},
    // Outside a section a doubled quote opens nothing.
    {"DoubledQuoteOutsideASection", u"''a,b", u",", {u"''a", u"b"}},
    // A section that is never closed runs to the end.
    {"UnclosedSectionRunsToTheEnd", u"a,'b,c", u",", {u"a", u"'b,c"}},
    {"TwoCharacterSeparator", u"a::b:c", u"::", {u"a", u"b:c"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROUtilsSplitToROStrings, ::testing::ValuesIn(kSplitCases), test::RowName());

TEST(ROUtilsTest, ArraysAndJoining) {
    EXPECT_EQ(JoinStrings({}, u','), u"");
    EXPECT_EQ(JoinStrings({u"one"}, u','), u"one");
    EXPECT_EQ(JoinStrings({u"a", u"", u"c"}, u'|'), u"a||c");
    // SplitToArray behaves unlike SplitToROStrings: it trims blanks and strips the double quotes
    // around a section. A trailing separator still adds a final empty element, while an empty text
    // yields no elements at all.
    EXPECT_EQ(SplitToArray(u"a; b;\"c;d\";", u';'), (std::vector<String>{u"a", u"b", u"c;d", u""}));
    EXPECT_EQ(SplitToArray(u"", u';'), std::vector<String>{});
}

TEST(ROUtilsTest, CharacterSets) {
    const TSysCharSet set{u'a', u'\u00E9', u'\u0141'};
    String text = u"banana \u00E9\u0141";
    // 'a' and U+00E9 both lie at or below U+00FF, so each is replaced by '_' and the blank between
    // the words stays.
    ReplaceCharsInSet(text, set, u'_');
    EXPECT_EQ(text, u"b_n_n_ _\u0141"); // characters above U+00FF never belong to a set
    // The second set removes every underscore and the blank, leaving the U+0141 that the first
    // call could not touch.
    RemoveCharsInSet(text, TSysCharSet{u'_', u' '});
    EXPECT_EQ(text, u"bnn\u0141");
}

struct TEndsWithCase {
    const char* Name;
    const char16_t* suffix;
    const char16_t* text;
    bool ignoreCase;
    bool expected;
};

class ROUtilsEndsWithText : public ::testing::TestWithParam<TEndsWithCase> {};

TEST_P(ROUtilsEndsWithText, WithAndWithoutCase) {
    const TEndsWithCase& c = GetParam();
    EXPECT_EQ(EndsWithText(c.suffix, c.text, c.ignoreCase), c.expected)
        << StringToUtf8(c.suffix) << " / " << StringToUtf8(c.text);
}

// The suffix comes first in the argument list. An empty suffix matches any text, including an
// empty one, and a suffix longer than the text never matches. Ignoring case also folds non-ASCII
// letters, such as Ä against ä.
const TEndsWithCase kEndsWithCases[] = {
    {"EmptySuffix", u"", u"abc", false, true},
    {"SameCase", u"bc", u"abc", false, true},
    {"OtherCase", u"BC", u"abc", false, false},
    {"OtherCaseIgnored", u"BC", u"abc", true, true},
    {"NonAsciiCaseIgnored", u"\u00C4x", u"\u00E4X", true, true},
    {"SuffixLongerThanText", u"abcd", u"abc", true, false},
    {"BothEmpty", u"", u"", false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROUtilsEndsWithText, ::testing::ValuesIn(kEndsWithCases), test::RowName());

TEST(ROUtilsTest, Guids) {
    const String a = NewGuidString();
    // 38 characters is the braced form: 32 hex digits, 4 hyphens and 2 braces. The text is upper
    // case and survives a round trip through StringToGUID.
    EXPECT_EQ(a.size(), 38u);
    EXPECT_EQ(a.front(), u'{');
    EXPECT_EQ(a, UpperCase(a));
    EXPECT_EQ(GUIDToString(StringToGUID(a)), a);
    EXPECT_NE(NewGuidString(), a);
    EXPECT_FALSE(IsNullGUID(NewGuid()));
}

// Hex digits are read in pairs, and blanks, CR and LF between them are skipped. An odd number of
// digits raises EROException with its own message, while a non-hex digit or a tab raises
// EConvertError.
TEST(ROUtilsTest, HexTextToBytes) {
    EXPECT_EQ(HexTextToBytes(u"41 42"), "AB");
    EXPECT_EQ(HexTextToBytes(u"ff\r\n00"), std::string("\xFF\x00", 2));
    try {
        HexTextToBytes(u"414");
        ADD_FAILURE() << "odd length accepted";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"String length must be 2n");
    }
    EXPECT_THROW(HexTextToBytes(u"4142 4G"), EConvertError);
    EXPECT_THROW(HexTextToBytes(u"41\t2"), EConvertError); // tabs are not skipped
}

// A stream that is no memory stream, so that CopyStreamData takes its general road.
class PlainStream : public TStream {
public:
    explicit PlainStream(std::string data = {}) : FData(std::move(data)) {}
    // Copies at most count bytes from FPos and returns how many were copied. The clamp makes a
    // negative count, or a position at or past the end, copy nothing, which is how a short source
    // shows that it has run out.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n =
            std::clamp<std::int64_t>(std::int64_t(FData.size()) - FPos, 0, std::max<std::int64_t>(count, 0));
        std::copy_n(FData.data() + FPos, n, static_cast<char*>(buffer));
        FPos += n;
        return n;
    }
    // Overwrites in place and grows the buffer only when the write runs past its end; the
    // overwrite test below relies on this.
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        if (FPos + count > std::int64_t(FData.size()))
            FData.resize(size_t(FPos + count));
        std::copy_n(static_cast<const char*>(buffer), count, FData.data() + FPos);
        FPos += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        FPos = (origin == soBeginning ? 0 : origin == soCurrent ? FPos : std::int64_t(FData.size())) + offset;
        return FPos;
    }
    std::string FData;
    std::int64_t FPos = 0;
};

// Returns the whole content whatever the position. Any stream that is neither a PlainStream nor a
// TMemoryStream makes the reference cast throw std::bad_cast.
std::string Content(TStream& s) {
    if (auto* p = dynamic_cast<PlainStream*>(&s))
        return p->FData;
    const auto bytes = dynamic_cast<TMemoryStream&>(s).Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::unique_ptr<TStream> MakeStream(bool memory, const std::string& data) {
    if (memory)
        return std::make_unique<TROBinaryMemoryStream>(data);
    return std::make_unique<PlainStream>(data);
}

struct TStreamKindsCase {
    const char* Name;
    bool MemorySource, MemoryDest; // else plain streams
};

class ROUtilsCopyStreamData : public ::testing::TestWithParam<TStreamKindsCase> {};

TEST_P(ROUtilsCopyStreamData, OverEveryKindOfStream) {
    const TStreamKindsCase& c = GetParam();
    // Count 0: the whole source, even from its end.
    auto source = MakeStream(c.MemorySource, "0123456789");
    auto dest = MakeStream(c.MemoryDest, "ab");
    source->Seek(0, soEnd);
    dest->Seek(0, soEnd);
    // The destination keeps its end position, so the 10 source bytes land after "ab" and give 12
    // bytes.
    EXPECT_EQ(CopyStreamData(source.get(), dest.get(), 0), 10);
    EXPECT_EQ(Content(*dest), "ab0123456789");

    // A count copies from the positions on.
    source->SetPosition(3);
    dest->SetPosition(1);
    // Four bytes from source offset 3, "3456", overwrite the destination from offset 1. That turns
    // "ab0123456789" into "a34563456789", and both positions advance by 4.
    EXPECT_EQ(CopyStreamData(source.get(), dest.get(), 4), 4);
    EXPECT_EQ(Content(*dest), "a34563456789");
    EXPECT_EQ(source->GetPosition(), 7);
    EXPECT_EQ(dest->GetPosition(), 5);

    // A short source: what it has is copied, then the read error.
    auto shortDest = MakeStream(c.MemoryDest, "");
    source->SetPosition(8);
    // From position 8 only "89" is left of the 5 bytes asked for. Those two bytes are written
    // before EReadError, and the source is left at its end, 10.
    EXPECT_THROW(CopyStreamData(source.get(), shortDest.get(), 5), EReadError);
    EXPECT_EQ(Content(*shortDest), "89");
    EXPECT_EQ(source->GetPosition(), 10);
}

const TStreamKindsCase kStreamKinds[] = {
    {"MemoryToMemory", true, true},
    {"MemoryToPlain", true, false},
    {"PlainToMemory", false, true},
    {"PlainToPlain", false, false},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ROUtilsCopyStreamData, ::testing::ValuesIn(kStreamKinds), test::RowName());

struct TUnassignedCase {
    const char* Name;
    bool HasSource, HasDest;
    const char16_t* Message;
};

class ROUtilsCopyStreamDataUnassigned : public ::testing::TestWithParam<TUnassignedCase> {};

TEST_P(ROUtilsCopyStreamDataUnassigned, NamesTheMissingStream) {
    const TUnassignedCase& c = GetParam();
    TROBinaryMemoryStream s(AnsiString("abc"));
    try {
        CopyStreamData(c.HasSource ? &s : nullptr, c.HasDest ? &s : nullptr, 0);
        ADD_FAILURE() << "no error";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
}

// When neither stream is given, the source is checked first, so its message is the one raised.
const TUnassignedCase kUnassigned[] = {
    {"NoSource", false, true, u"Source must be assigned"},
    {"NoDest", true, false, u"Dest must be assigned"},
    {"Neither", false, false, u"Source must be assigned"},
};
INSTANTIATE_TEST_SUITE_P(Streams, ROUtilsCopyStreamDataUnassigned, ::testing::ValuesIn(kUnassigned), test::RowName());

TEST(ROUtilsTest, CopyStreamDataNegativeCountAndTheSameStream) {
    TROBinaryMemoryStream s(AnsiString("abc"));
    TROBinaryMemoryStream other;
    // A negative count raises EReadError instead of meaning the whole source, as 0 does.
    EXPECT_THROW(CopyStreamData(&s, &other, -1), EReadError);
    // The same stream on both sides copies nothing but answers the count.
    EXPECT_EQ(CopyStreamData(&s, &s, 0), 3);
    EXPECT_EQ(Content(s), "abc");
}

// NormalizeName rewrites a matching name to the given spelling and reports whether one was found.
// ExtractValue returns the line's index, hands out its value and deletes the line. For a missing
// name it returns -1 and clears the value.
TEST(ROUtilsTest, ROStringsWrapsAList) {
    auto list = NewROStrings();
    list->Add(u"name=5");
    list->Add(u"other=7");
    EXPECT_TRUE(list->NormalizeName(u"NAME"));
    EXPECT_EQ(list->Items(0), u"NAME=5");
    EXPECT_FALSE(list->NormalizeName(u"missing"));

    String value = u"stale";
    EXPECT_EQ(list->ExtractValue(u"missing", value), -1);
    EXPECT_EQ(value, u"");
    EXPECT_EQ(list->ExtractValue(u"other", value), 1);
    EXPECT_EQ(value, u"7");
    EXPECT_EQ(list->Count(), 1);

    // A sorted list refuses Put; normalising moves the line to its sorted place instead.
    list->Add(u"b=1");
    list->SetSorted(true);
    EXPECT_TRUE(list->NormalizeName(u"B"));
    EXPECT_EQ(Lines(*list), (std::vector<String>{u"B=1", u"NAME=5"}));

    // A list that is not owned outlives the interface.
    TStringList own;
    own.Add(u"x");
    // The wrapper is created with false, so it writes into own without taking it over; own
    // outlives the temporary wrapper and holds both lines. CreateCopy's result also counts two
    // lines.
    NewROStringsFromList(&own, false)->Add(u"y");
    EXPECT_EQ(own.Count(), 2);
    EXPECT_EQ(TROStrings::CreateCopy(own)->Count(), 2);
}

} // namespace
} // namespace vgl
