/*
 * Exercises the library's stream classes through GoogleTest. Memory streams are checked for
 * capacity growth in 0x2000-byte blocks, zero-filled gaps, negative and overflowing positions,
 * lending their bytes in place, and handing their block to another stream. File streams are
 * checked for open modes, positions beyond 32 bits and the text of open failures. String streams
 * are checked for text encoding, and bytes streams for exposing only their data. Parameterized
 * tests take one row per case from a constant table, and every file-based test works inside a
 * TempFolder that exists only for that test.
 */
#include "platform/rtl/streams.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Copies the stream's contents into a std::string so EXPECT_EQ can compare and print them; passing
// the size explicitly keeps embedded zero bytes.
std::string Bytes(const TMemoryStream& s) {
    const auto b = s.Bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to live in a writable
        // buffer; std::string::data() gives one.
        std::string pattern = std::filesystem::temp_directory_path() / "vgl_streams_XXXXXX";
        Path = mkdtemp(pattern.data());
    }
    // Each test declares its TempFolder before its streams, so the streams are destroyed and their
    // files closed before the folder and everything in it is removed.
    ~TempFolder() { std::filesystem::remove_all(Path); }
    // Joins the name onto the folder and converts the UTF-8 path into the library's String type.
    String File(const char* name) const { return Utf8ToString((Path / name).string()); }
    std::filesystem::path Path;
};

// One growth row: two consecutive writes and the capacity expected after both.
struct TGrowthCase {
    const char* Name;
    std::int64_t FirstWrite, SecondWrite, Capacity;
};

class MemoryStreamGrowth : public ::testing::TestWithParam<TGrowthCase> {};

// Capacity is the total size rounded up to whole 0x2000 blocks. For example, 0x1FFF bytes followed
// by 2 more gives 0x2001, which rounds up to 0x4000.
TEST_P(MemoryStreamGrowth, CapacityGrowsInBlocksOf8KiB) {
    const TGrowthCase& c = GetParam();
    TMemoryStream s;
    // The buffer holds both counts together, so each write reads valid memory even when
    // SecondWrite is 0.
    std::string data(size_t(c.FirstWrite + c.SecondWrite), 'x');
    s.WriteBuffer(data.data(), c.FirstWrite);
    s.WriteBuffer(data.data(), c.SecondWrite);
    EXPECT_EQ(s.Capacity(), c.Capacity);
    EXPECT_EQ(s.GetSize(), c.FirstWrite + c.SecondWrite);
}

// OneBlock shows that an exact multiple is not rounded further, and TwoSmallWrites shows that a
// second write that still fits in the block does not grow it.
const TGrowthCase kGrowths[] = {
    {"OneByte", 1, 0, 0x2000},
    {"OneBlock", 0x2000, 0, 0x2000},
    {"OneBlockAndAByte", 0x2001, 0, 0x4000},
    {"TwoWritesOverABlock", 0x1FFF, 2, 0x4000},
    {"TwoSmallWrites", 100, 100, 0x2000},
};
INSTANTIATE_TEST_SUITE_P(Writes, MemoryStreamGrowth, ::testing::ValuesIn(kGrowths), test::RowName());

// A nonzero SetSize allocates whole blocks, and SetSize(0) and Clear both release the block
// entirely.
TEST(MemoryStream, SetSizeKeepsOrFreesTheBlock) {
    TMemoryStream s;
    s.SetSize(100);
    EXPECT_EQ(s.Capacity(), 0x2000);
    s.SetSize(0);
    EXPECT_EQ(s.Capacity(), 0);
    // Clear must release even a block of several 0x2000 units, and it must reset the position as
    // well.
    s.SetSize(0x5000);
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

// The remoting layer's binary stream adds its own increment before the block rounding.
class IncrementingStream : public TMemoryStream {
protected:
    // Adds 0x3000 to every nonzero request before the base rounds it to blocks. A 1-byte write
    // asks for 0x3001, which becomes 0x4000. Zero is passed through unchanged so that freeing
    // still reaches capacity 0.
    std::int64_t Realloc(std::int64_t newCapacity) override {
        return TMemoryStream::Realloc(newCapacity == 0 ? 0 : newCapacity + 0x3000);
    }
};

TEST(MemoryStream, DescendantReallocDecidesCapacity) {
    IncrementingStream s;
    s.WriteBuffer("a", 1);
    EXPECT_EQ(s.Capacity(), 0x4000);
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
}

TEST(MemoryStream, ReadWriteSeekAndZeroFilledGaps) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    // Seek from the end adds the offset to the size: 6 + (-2) = 4.
    EXPECT_EQ(s.Seek(-2, soEnd), 4);
    char buf[8] = {};
    // Only two bytes remain after position 4, so Read returns the count it actually copied, not
    // the count asked for.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Read(buf, 8), 0);
    // Shrinking keeps the block; bytes written later past the end must not reveal the old contents.
    s.SetSize(2);
    // Shrinking below the position pulls the position back to the new size.
    EXPECT_EQ(s.GetPosition(), 2);
    // Position 5 lies past size 2, so the write first fills bytes 2 to 4 with zeros and the size
    // becomes 6.
    s.SetPosition(5);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(Bytes(s), std::string("ab\0\0\0x", 6));
    // Growing through SetSize zero-fills the new tail, bytes 6 and 7 here.
    s.SetSize(8);
    EXPECT_EQ(Bytes(s), std::string("ab\0\0\0x\0\0", 8));
}

TEST(MemoryStream, NegativeCountsAndPositionsTransferNothing) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    char buf[4];
    s.SetPosition(0);
    EXPECT_EQ(s.Read(buf, -1), 0);
    EXPECT_EQ(s.Write(buf, -5), 0);
    // Seeking before the start is allowed and simply returns the new position; reads and writes
    // made there transfer nothing.
    EXPECT_EQ(s.Seek(-10, soCurrent), -10);
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_EQ(s.Write("z", 1), 0);
    EXPECT_EQ(Bytes(s), "abc");
    // Seeking to INT64_MAX from the end would add 3 to INT64_MAX, which overflows, so the stream
    // raises instead.
    EXPECT_THROW(s.Seek(INT64_MAX, soEnd), EStreamError);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    // A 2-byte write here would end at INT64_MAX + 1, which is past the largest representable
    // position, so it must raise.
    s.SetPosition(INT64_MAX - 1);
    EXPECT_THROW(s.Write("zz", 2), EStreamError);
}

// A bad buffer operation raises the platform's read or write error.
struct TBufferError {
    const char* Name;
    // Run performs one buffer operation that must fail. Read says whether an EReadError or an
    // EWriteError is expected.
    void (*Run)(TStream& s, char* buf);
    bool Read;
};

class StreamBufferErrors : public ::testing::TestWithParam<TBufferError> {};

TEST_P(StreamBufferErrors, RaiseThePlatformMessages) {
    const TBufferError& c = GetParam();
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(1);
    char buf[8];
    try {
        c.Run(s, buf);
        // Reached only when Run returns normally. An exception of any other type escapes, and
        // GoogleTest reports it as a failure.
        ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_TRUE(c.Read);
        EXPECT_EQ(e.Message(), u"Stream read error");
    } catch (const EWriteError& e) {
        EXPECT_FALSE(c.Read);
        EXPECT_EQ(e.Message(), u"Stream write error");
    }
    // After the error the stream must still work: the bytes are intact and can be read from
    // position 1.
    s.SetPosition(1);
    s.ReadBuffer(buf, 0); // nothing to read is no error
    s.ReadBuffer(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
}

// Reads start at position 1 of a 3-byte stream, so asking for 3 bytes finds only 2 left.
const TBufferError kBufferErrors[] = {
    {"ReadPastTheEnd", [](TStream& s, char* buf) { s.ReadBuffer(buf, 3); }, true},
    {"NegativeRead", [](TStream& s, char* buf) { s.ReadBuffer(buf, -1); }, true},
    {"NegativeWrite", [](TStream& s, char* buf) { s.WriteBuffer(buf, -1); }, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, StreamBufferErrors, ::testing::ValuesIn(kBufferErrors), test::RowName());

TEST(Stream, CopyFrom) {
    TMemoryStream src, dst;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(7);
    // With a count of 0, CopyFrom ignores the source position 7 and copies all 10 bytes from the
    // start.
    EXPECT_EQ(dst.CopyFrom(src, 0), 10); // count 0: all of it, from the start
    EXPECT_EQ(Bytes(dst), "0123456789");
    src.SetPosition(4);
    dst.Clear();
    EXPECT_EQ(dst.CopyFrom(src, 3), 3);
    EXPECT_EQ(Bytes(dst), "456");
    // After copying "456" the source is at position 7, so only 3 bytes remain and a request for 4
    // fails before anything is copied.
    EXPECT_THROW(dst.CopyFrom(src, 4), EReadError); // 3 left
    src.SetPosition(8);
    EXPECT_EQ(src.ReadRemaining(), (std::vector<std::uint8_t>{'8', '9'}));
}

// Position is where the stream is sought to, Expected is the text lent from there, and After is
// the position afterwards.
struct TLendCase {
    const char* Name;
    std::int64_t Position;
    const char* Expected;
    std::int64_t After;
};

class MemoryStreamLends : public ::testing::TestWithParam<TLendCase> {};

TEST_P(MemoryStreamLends, ReadRemainingInPlaceLeavesThePositionAsReadingDoes) {
    // A memory stream lends its bytes from the position on and is then at its end; at or past
    // the end (or before the start) it lends nothing and stays.
    const TLendCase& c = GetParam();
    TMemoryStream s;
    s.WriteBuffer("0123456789", 10);
    s.Seek(c.Position, soBeginning);
    const auto bytes = s.ReadRemainingInPlace();
    // A memory stream always lends, even when the lent range is empty. That is why this is an
    // ASSERT on the result itself and not on its size.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.Expected);
    EXPECT_EQ(s.GetPosition(), c.After);
    // The copying ReadRemaining must give the same bytes and leave the same position as the
    // lending path.
    s.Seek(c.Position, soBeginning);
    const std::vector<std::uint8_t> read = s.ReadRemaining();
    EXPECT_EQ(std::string(read.begin(), read.end()), c.Expected);
    EXPECT_EQ(s.GetPosition(), c.After);
}

// Positions past the end or before the start lend nothing and stay exactly where they were, for
// example 14 and -2.
const TLendCase kLends[] = {
    {"FromTheStart", 0, "0123456789", 10},
    {"FromTheMiddle", 8, "89", 10},
    {"AtTheEnd", 10, "", 10},
    {"PastTheEnd", 14, "", 14},
    {"BeforeTheStart", -2, "", -2},
};
INSTANTIATE_TEST_SUITE_P(Positions, MemoryStreamLends, ::testing::ValuesIn(kLends), test::RowName());

TEST(Stream, AStreamThatMustBeReadLendsNothing) {
    // It lends none and moves nowhere.
    TempFolder dir;
    // A stream created with fmCreate can also be read, which the ReadRemaining call below depends
    // on.
    TFileStream f(dir.File("lend.bin"), fmCreate);
    f.WriteBuffer("abc", 3);
    f.SetPosition(1);
    // A file stream cannot lend its bytes, so the call returns an empty result without moving the
    // position. ReadRemaining still works by actually reading from position 1.
    EXPECT_FALSE(f.ReadRemainingInPlace());
    EXPECT_EQ(f.GetPosition(), 1);
    EXPECT_EQ(f.ReadRemaining(), (std::vector<std::uint8_t>{'b', 'c'}));
}

TEST(MemoryStream, BytesBelowTheSizeAreWrittenOrZeroAfterAnyGrowth) {
    // The block grows without being cleared: shrinking and growing again, writing past the end
    // and SetSize must still give zeros in every gap, never bytes written before.
    TMemoryStream s;
    // 0x5000 bytes of 0xEE fill more than two blocks, so later reuse of the block would show any
    // stale byte as 0xEE.
    std::vector<std::uint8_t> ones(0x5000, 0xEE);
    s.WriteBuffer(ones.data(), std::int64_t(ones.size()));
    s.SetSize(10);
    s.SetSize(0x3000); // within the old block: zeros from 10 on
    s.SetPosition(0x4800);
    s.WriteBuffer("x", 1); // a gap from 0x3000
    s.SetSize(0x9000);     // a new, larger block
    const auto bytes = s.Bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], i < 10 ? 0xEE : i == 0x4800 ? 'x' : 0) << i;
}

TEST(MemoryStream, SavedIntoItselfAppendsACopyOfItsBytes) {
    // The write moves the block to a larger one while its own bytes are the source.
    TMemoryStream s;
    std::vector<std::uint8_t> bytes(0x2000);
    // Different low-order bytes make a misplaced or overlapping copy visible, which a constant
    // fill would hide.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    s.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // The position is at the end, 0x2000, so saving the whole stream into itself appends it. The
    // resulting 0x4000 bytes need a new block while the old one is still being read.
    s.SaveToStream(s);
    ASSERT_EQ(s.GetSize(), 0x4000);
    for (std::size_t i = 0; i < 0x4000; ++i)
        ASSERT_EQ(s.Bytes()[i], bytes[i % bytes.size()]) << i;
}

TEST(MemoryStream, TakeBlockMovesTheBytesAndEmptiesTheSource) {
    TMemoryStream source, target;
    source.WriteBuffer("document", 8);
    source.SetPosition(3);
    target.WriteBuffer("old bytes", 9);
    const std::uint8_t* block = source.Memory();
    // The target discards its own bytes and adopts the source's block pointer. The source is left
    // with no block, size 0 and position 0.
    target.TakeBlock(source);
    EXPECT_EQ(Bytes(target), "document");
    EXPECT_EQ(target.Memory(), block); // the block itself, not a copy
    EXPECT_EQ(target.GetPosition(), 0);
    EXPECT_EQ(source.GetSize(), 0);
    EXPECT_EQ(source.Capacity(), 0);
    EXPECT_EQ(source.GetPosition(), 0);
    // The emptied source takes new bytes as a new stream does; taking its own block keeps it.
    source.WriteBuffer("again", 5);
    // Taking its own block keeps the bytes but still resets the position, which was 5 after the
    // write.
    source.TakeBlock(source);
    EXPECT_EQ(Bytes(source), "again");
    EXPECT_EQ(source.GetPosition(), 0);
}

TEST(FileStream, ModesAndRoundTrip) {
    TempFolder dir;
    const String name = dir.File("data.bin");
    {
        TFileStream f(name, fmCreate | fmShareExclusive);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.GetSize(), 11);
    }
    {
        TFileStream f(name, fmOpenWrite | fmShareDenyNone); // no truncation
        f.Seek(0, soEnd);
        f.WriteBuffer("!", 1);
    }
    {
        TFileStream f(name, fmOpenRead);
        EXPECT_EQ(f.GetSize(), 12);
        f.SetPosition(6);
        char buf[6];
        f.ReadBuffer(buf, 6);
        EXPECT_EQ(std::string(buf, 6), "world!");
        // A read-only stream refuses writes. After reading up to size 12, one more byte is past
        // the end.
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
        EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
    }
    {
        TFileStream f(name, fmOpenReadWrite);
        // Truncating the file to 5 bytes pulls the position back to 5, so "?" lands right after
        // "hello".
        f.SetSize(5);
        EXPECT_EQ(f.GetPosition(), 5);
        f.WriteBuffer("?", 1);
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(Bytes(m), "hello?");
    m.SaveToFile(dir.File("copy.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.Path / "copy.bin"), 6u);
}

TEST(FileStream, PositionsBeyond4GiB) {
    TempFolder dir;
    TFileStream f(dir.File("big.bin"), fmCreate);
    // far is 2^32 + 17 = 4294967313. A position truncated to 32 bits would become 17, and the size
    // and read-back checks would catch that.
    const std::int64_t far = (std::int64_t(1) << 32) + 17;
    EXPECT_EQ(f.Seek(far, soBeginning), far);
    f.WriteBuffer("z", 1);
    EXPECT_EQ(f.GetSize(), far + 1);
    f.SetPosition(far);
    char c = 0;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'z');
}

// One failed open: the file to open, the mode, whether the failure is a create or an open, and the
// reason text expected after the file name.
struct TOpenFailureCase {
    const char* Name;
    const char* File; // in a fresh folder; empty: the folder itself
    unsigned Mode;
    bool Create;
    const char16_t* Reason;
};

class FileStreamOpenFailure : public ::testing::TestWithParam<TOpenFailureCase> {};

TEST_P(FileStreamOpenFailure, NamesTheFileAndTheReason) {
    const TOpenFailureCase& c = GetParam();
    TempFolder dir;
    // An empty File opens the folder itself, which the "Folder" row uses to get the directory
    // error.
    const String name = *c.File ? dir.File(c.File) : Utf8ToString(dir.Path.string());
    // The expected message is the prefix, the quoted full name, a period, a blank and the reason.
    // For example: Cannot open file "<folder>/missing.txt". No such file or directory.
    const String expected = (c.Create ? u"Cannot create file \"" : u"Cannot open file \"") + name + u"\". " + c.Reason;
    try {
        TFileStream f(name, c.Mode);
        ADD_FAILURE() << StringToUtf8(name) << " opened";
    } catch (const EFCreateError& e) {
        EXPECT_TRUE(c.Create);
        EXPECT_EQ(e.Message(), expected);
    } catch (const EFOpenError& e) {
        EXPECT_FALSE(c.Create);
        EXPECT_EQ(e.Message(), expected);
    }
}

// InvalidMode names a file that does not exist, yet expects "Invalid argument", so the bad mode
// must be reported before the missing file.
const TOpenFailureCase kOpenFailures[] = {
    {"MissingFile", "missing.txt", fmOpenRead, false, u"No such file or directory"},
    {"CreatedInAMissingFolder", "no/such/file.txt", fmCreate, true, u"No such file or directory"},
    {"Folder", "", fmOpenRead, false, u"Is a directory"},
    {"InvalidMode", "missing.txt", fmOpenRead | 3, false, u"Invalid argument"},
};
INSTANTIATE_TEST_SUITE_P(Files, FileStreamOpenFailure, ::testing::ValuesIn(kOpenFailures), test::RowName());

TEST(StringStream, EncodesAndDecodesText) {
    // By default the text is stored as UTF-8, and DataString decodes it back to the same text.
    TStringStream utf8(u"Grüße €");
    EXPECT_EQ(Bytes(utf8), "Gr\xC3\xBC\xC3\x9F"
                           "e \xE2\x82\xAC");
    EXPECT_EQ(utf8.DataString(), u"Grüße €");

    // With code page 1252 each of the two characters is stored as a single byte.
    TStringStream ansi(u"é€", 1252);
    EXPECT_EQ(Bytes(ansi), "\xE9\x80");
    EXPECT_EQ(ansi.DataString(), u"é€");
    // From position 1 only one byte is left, so ReadString(10) returns just the last character. At
    // the end, or with a negative count, it returns empty text.
    ansi.SetPosition(1);
    EXPECT_EQ(ansi.ReadString(10), u"€");
    EXPECT_EQ(ansi.ReadString(10), u"");
    EXPECT_EQ(ansi.ReadString(-1), u"");
    // WriteString encodes in the stream's own code page and writes at the current position, which
    // is the end here.
    ansi.WriteString(u"a");
    EXPECT_EQ(ansi.DataString(), u"é€a");

    // RawByteString stores the bytes unchanged. The byte that is not valid in the text encoding
    // decodes to U+FFFD.
    TStringStream raw(RawByteString("ok\xFF"));
    EXPECT_EQ(raw.DataString(), u"ok\uFFFD");
    // A code page the stream cannot use raises EEncodingError at construction.
    EXPECT_THROW(TStringStream(u"x", 12345), EEncodingError);
}

TEST(BytesStream, ExposesOnlyTheDataNotTheCapacity) {
    const std::uint8_t init[] = {1, 2, 3};
    // A bytes stream built from existing bytes has a capacity of exactly their count, 3, not a
    // rounded block.
    TBytesStream s(init);
    EXPECT_EQ(s.Capacity(), 3);
    EXPECT_EQ(s.GetPosition(), 0);
    s.Seek(0, soEnd);
    // Appending past that capacity regrows it to a full 0x2000 block. GetBytes still returns only
    // the 4 data bytes, not the capacity.
    s.WriteBuffer("\x04", 1);
    EXPECT_EQ(s.Capacity(), 0x2000);
    EXPECT_EQ(s.GetBytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

} // namespace
} // namespace vgl
