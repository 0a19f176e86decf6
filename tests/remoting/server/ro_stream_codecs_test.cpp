#include "remoting/server/ro_stream_codecs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/zlib/compression.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"
#include "tests/support/streamed_memory.h"

using namespace vgl;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes Contents(TStream& s) {
    s.SetPosition(0);
    return s.ReadRemaining();
}

Bytes Gzip(const Bytes& data) {
    TBytesStream in(data);
    TROBinaryMemoryStream out;
    GzipCompressStream(in, out);
    return Contents(out);
}

Bytes Gunzip(const Bytes& member, std::int64_t limit = kDefaultMaxGzipOutput) {
    TBytesStream in(member);
    TROBinaryMemoryStream out;
    GzipDecompressStream(in, out, limit);
    EXPECT_EQ(out.GetPosition(), 0);
    return Contents(out);
}

/// Text and random bytes, so that the deflate data has both long matches and literals.
Bytes MixedData(std::size_t size) {
    std::mt19937 rng(7);
    Bytes data;
    const std::string text = "Parcel label for route 0815, depot 42: handle with care. ";
    while (data.size() < size) {
        for (char c : text)
            data.push_back(std::uint8_t(c));
        for (int i = 0; i < 40; ++i)
            data.push_back(std::uint8_t(rng()));
    }
    data.resize(size);
    return data;
}

/// A file in the temporary folder, removed again when the test ends.
struct TempFile {
    explicit TempFile(const std::string& name)
        : Path(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {}
    ~TempFile() { fs::remove(Path); }
    void Write(const Bytes& data) const {
        std::ofstream f(Path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    Bytes Read() const {
        std::ifstream f(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    fs::path Path;
};

/// Output of a shell command, and whether it exited with 0.
std::pair<Bytes, bool> RunCommand(const std::string& command) {
    const test::TShellResult result = test::RunShell(command);
    return {Bytes(result.Output.begin(), result.Output.end()), result.Ok()};
}

String DecompressError(const Bytes& member) {
    try {
        Gunzip(member);
    } catch (const EZDecompressionError& e) {
        return e.Message();
    }
    return u"(no error)";
}

} // namespace

TEST(GzipCodec, EmptyStreamIsATwentyByteMember) {
    const Bytes member = Gzip({});
    const Bytes expected{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(member, expected);
    EXPECT_TRUE(Gunzip(member).empty());
}

TEST(GzipCodec, MembersPassTheGzipToolAndRoundTrip) {
    const Bytes data = MixedData(300000); // several 32 KiB chunks on both sides
    const Bytes member = Gzip(data);
    EXPECT_EQ(Bytes(member.begin(), member.begin() + 10), (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Gunzip(member), data);

    TempFile file("vgl_gzip_codec.gz");
    file.Write(member);
    EXPECT_TRUE(RunCommand("gzip -t " + file.Path.string()).second);
    auto [unpacked, ok] = RunCommand("gzip -dc " + file.Path.string());
    EXPECT_TRUE(ok);
    EXPECT_EQ(unpacked, data);
}

TEST(GzipCodec, NameTimeAndCommentAreWrittenAndRead) {
    TBytesStream in(ToBytes("payload"));
    TROBinaryMemoryStream member;
    const TDateTime when = EncodeDateTime(2024, 3, 1, 12, 30, 15, 0);
    GZipWrite(in, member, u"label\u00e9.pdf", when, u"a comment");
    TempFile file("vgl_gzip_named.gz");
    file.Write(Contents(member));
    EXPECT_EQ(RunCommand("gzip -dc " + file.Path.string()).first, ToBytes("payload"));

    member.SetPosition(0);
    TROBinaryMemoryStream out;
    String name, comment;
    TDateTime time = 0;
    GZipRead(member, out, name, time, comment);
    EXPECT_EQ(name, u"label\u00e9.pdf");
    EXPECT_EQ(comment, u"a comment");
    EXPECT_NEAR(time, when, 0.5 / 86400);
    EXPECT_EQ(Contents(out), ToBytes("payload"));
}

TEST(GzipCodec, MembersOfOtherWritersDecode) {
    // python3's gzip module writes the file name.
    TempFile file("vgl_gzip_python.gz");
    ASSERT_TRUE(
        RunCommand("python3 -c \"import gzip; f = gzip.GzipFile(filename='note.txt', mode='wb', fileobj=open('" +
                   file.Path.string() + "', 'wb'), mtime=1700000000); f.write(b'from python' * 100); f.close()\"")
            .second);
    {
        TBytesStream in(file.Read());
        TROBinaryMemoryStream out;
        String name, comment;
        TDateTime time = 0;
        GZipRead(in, out, name, time, comment);
        EXPECT_EQ(name, u"note.txt");
        EXPECT_NEAR(time, UnixDateDelta + 1700000000.0 / 86400, 1e-6);
        std::string expected;
        for (int i = 0; i < 100; ++i)
            expected += "from python";
        EXPECT_EQ(Contents(out), ToBytes(expected));
    }

    // By hand: text flag, extra field, name, comment and a header checksum.
    const Bytes data = ToBytes("hand-made member");
    TBytesStream raw(data);
    TROBinaryMemoryStream deflated;
    DeflateRawStream(raw, deflated, -1, -15, 9, 0);
    Bytes member{0x1F, 0x8B, 8, 0x1F, 0, 0, 0, 0, 0, 3, 3, 0, 'A', 'B', 'C', 'n', 'a', 'm', 'e', 0, 'c', 0};
    const std::uint32_t headerCrc = Crc32(member);
    member.push_back(std::uint8_t(headerCrc));
    member.push_back(std::uint8_t(headerCrc >> 8));
    const Bytes body = Contents(deflated);
    member.insert(member.end(), body.begin(), body.end());
    const std::uint32_t crc = Crc32(data);
    for (int i = 0; i < 4; ++i)
        member.push_back(std::uint8_t(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        member.push_back(std::uint8_t(data.size() >> (8 * i)));
    TempFile hand("vgl_gzip_hand.gz");
    hand.Write(member);
    ASSERT_TRUE(RunCommand("gzip -t " + hand.Path.string()).second) << "the hand-made member itself is valid";
    EXPECT_EQ(Gunzip(member), data);
}

struct TDamageCase {
    const char* Name;
    void (*Damage)(Bytes&);
};

class GzipCodecDamagedMember : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(GzipCodecDamagedMember, FailsWithDataError) {
    Bytes m = Gzip(ToBytes("some content for the damage table"));
    GetParam().Damage(m);
    EXPECT_EQ(DecompressError(m), u"data error");
}

const TDamageCase kDamages[] = {
    {"ReservedFlag0x20", [](Bytes& m) { m[3] = 0x20; }},
    {"WrongMagic", [](Bytes& m) { m[1] = 0x8C; }},
    {"MethodOtherThanDeflate", [](Bytes& m) { m[2] = 7; }},
    {"CrcByteChanged", [](Bytes& m) { m[m.size() - 8] ^= 1; }},
    {"IsizeByteChanged", [](Bytes& m) { m[m.size() - 1] ^= 1; }},
    {"LastByteCut", [](Bytes& m) { m.pop_back(); }},
    {"TrailerCut", [](Bytes& m) { m.erase(m.end() - 8, m.end()); }},
    {"HeaderOnly", [](Bytes& m) { m.resize(10); }},
    {"ShortHeader", [](Bytes& m) { m.resize(9); }},
    {"ExtraLengthCut",
     [](Bytes& m) {
         m.resize(11);
         m[3] = 0x04;
     }},
};
INSTANTIATE_TEST_SUITE_P(Damages, GzipCodecDamagedMember, ::testing::ValuesIn(kDamages), test::RowName());

TEST(GzipCodec, AnInvalidDeflateBlockFailsWithDataError) {
    const Bytes good = Gzip(ToBytes("some content for the damage table"));
    Bytes corrupt = good;
    corrupt[10] = 0xFF; // an invalid deflate block type
    EXPECT_EQ(DecompressError(corrupt), u"data error");
}

TEST(GzipCodec, OnlyTheFirstMemberIsReadAndTheInputStandsAfterIt) {
    Bytes first = Gzip(ToBytes("first"));
    const Bytes second = Gzip(ToBytes("second"));
    const std::size_t firstSize = first.size();
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(Gunzip(first), ToBytes("first"));

    TBytesStream in(first);
    TROBinaryMemoryStream out;
    String name, comment;
    TDateTime time;
    GZipRead(in, out, name, time, comment);
    EXPECT_EQ(in.GetPosition(), std::int64_t(firstSize));
    GZipRead(in, out, name, time, comment); // appends to the output
    EXPECT_EQ(Contents(out), ToBytes("firstsecond"));
}

namespace {

/// An input of `size` zero bytes that holds none of them in memory.
class ZeroStream : public TStream {
public:
    explicit ZeroStream(std::int64_t size) : FSize(size) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        count = std::max<std::int64_t>(0, std::min(count, FSize - FPos));
        std::memset(buffer, 0, std::size_t(count));
        FPos += count;
        return count;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        FPos = (origin == soBeginning ? 0 : origin == soCurrent ? FPos : FSize) + offset;
        return FPos;
    }

private:
    std::int64_t FSize, FPos = 0;
};

/// A memory stream that records the largest size it ever had.
class CountingStream : public TMemoryStream {
public:
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        std::int64_t n = TMemoryStream::Write(buffer, count);
        Largest = std::max(Largest, GetSize());
        return n;
    }
    std::int64_t Largest = 0;
};

} // namespace

namespace {

/// What GZipRead makes of the member: the output and where the input stands, or the error.
std::string GzipReadOutcome(TStream& in, TStream& out, std::int64_t limit) {
    String name, comment;
    TDateTime time = 0;
    try {
        GZipRead(in, out, name, time, comment, limit);
    } catch (const Exception& e) {
        return StringToUtf8(e.ClassName() + u": " + e.Message());
    }
    const Bytes output = Contents(out);
    return "at " + std::to_string(in.GetPosition()) + ": " + std::string(output.begin(), output.end());
}

} // namespace

// A member in memory inflates in one piece into a memory stream's own memory; it ends as zlib's
// stream ends it, on generated members: runs, text and random bytes of every size, members cut
// short, with a byte changed or followed by more, at limits around their size: the same bytes and
// input position, or the same error.
TEST(GzipCodec, InflatingInOnePieceEndsAsTheStreamDoes) {
    std::mt19937 rng(176);
    for (int round = 0; round < 600; ++round) {
        const std::size_t size = rng() % 4 == 0 ? rng() % 200000 : rng() % 300;
        Bytes data = MixedData(size);
        if (round % 3 == 1)
            std::fill(data.begin(), data.end(), std::uint8_t('x'));
        Bytes member = Gzip(data);
        switch (rng() % 5) {
        case 0: // cut short
            member.resize(rng() % member.size());
            break;
        case 1: // a byte changed, header and trailer included
            member[rng() % member.size()] ^= std::uint8_t(1 + rng() % 255);
            break;
        case 2: { // more after the member
            const Bytes more = Gzip(ToBytes("more"));
            member.insert(member.end(), more.begin(), more.end());
            break;
        }
        default:
            break;
        }
        const std::int64_t limits[] = {std::int64_t(size), std::int64_t(size) - 1, std::int64_t(size) + 1,
                                       std::int64_t(4) << 20};
        const std::int64_t limit = std::max<std::int64_t>(1, limits[rng() % 4]);
        TBytesStream memoryIn(member);
        TROBinaryMemoryStream memoryOut;
        test::TStreamedMemory streamedIn(member), streamedOut;
        const std::string inOnePiece = GzipReadOutcome(memoryIn, memoryOut, limit);
        const std::string streamed = GzipReadOutcome(streamedIn, streamedOut, limit);
        ASSERT_EQ(inOnePiece, streamed) << "round " << round << ", " << size << " bytes, limit " << limit;
    }
}

// A member damaged only far past the limit is refused as too large on both roads.
TEST(GzipCodec, DamageFarPastTheLimitIsRefusedAsTooLarge) {
    Bytes member = Gzip(Bytes(1 << 20, 'x'));
    member[member.size() - 12] ^= 0xFF; // the last bytes of the deflate data
    TBytesStream memoryIn(member);
    TROBinaryMemoryStream memoryOut;
    test::TStreamedMemory streamedIn(member), streamedOut;
    const std::string tooLarge = "EROMessageTooLarge: Decompressed data exceeds the limit of 1000 bytes";
    EXPECT_EQ(GzipReadOutcome(memoryIn, memoryOut, 1000), tooLarge);
    EXPECT_EQ(GzipReadOutcome(streamedIn, streamedOut, 1000), tooLarge);
}

TEST(GzipCodec, BombIsRefusedWithinTheLimit) {
    ZeroStream zeros(std::int64_t(1) << 30);
    TMemoryStream bomb;
    GZipWrite(zeros, bomb, {}, 0, {});
    EXPECT_LT(bomb.GetSize(), 1100000);

    constexpr std::int64_t limit = 4 << 20;
    CountingStream out;
    EXPECT_THROW(GzipDecompressStream(bomb, out, limit), EROMessageTooLarge);
    EXPECT_LE(out.Largest, limit);
    EXPECT_GT(out.Largest, limit - 65536) << "inflating went on up to the limit";

    // Exactly at the limit is fine.
    const Bytes data(1000, 'x');
    EXPECT_EQ(Gunzip(Gzip(data), 1000), data);
    EXPECT_THROW(Gunzip(Gzip(data), 999), EROMessageTooLarge);
}

namespace {

std::string Encode(const Bytes& data, bool lineBreaks = true) {
    TBytesStream in(data);
    TMemoryStream out;
    Base64EncodeStream(in, out, lineBreaks);
    const Bytes text = Contents(out);
    return std::string(text.begin(), text.end());
}

Bytes Decode(std::string_view text) {
    TBytesStream in(ToBytes(text));
    TMemoryStream out;
    Base64DecodeStream(in, out);
    return Contents(out);
}

} // namespace

TEST(Base64Codec, LinesOfSeventySixCharacters) {
    EXPECT_EQ(Encode({}), "");
    EXPECT_EQ(Encode(ToBytes("f")), "Zg==");
    EXPECT_EQ(Encode(ToBytes("fo")), "Zm8=");
    EXPECT_EQ(Encode(ToBytes("foo")), "Zm9v");

    const std::string line57 = Encode(Bytes(57, 0xFB));
    EXPECT_EQ(line57.size(), 78u);
    EXPECT_EQ(line57.substr(76), "\r\n");
    const std::string line58 = Encode(Bytes(58, 0xFB));
    EXPECT_EQ(line58.size(), 82u);
    EXPECT_EQ(line58.substr(76, 2), "\r\n");
    EXPECT_EQ(line58.substr(80), "==");
    EXPECT_EQ(Encode(Bytes(58, 0xFB), false).find('\r'), std::string::npos);

    // The line count runs on across the 510-byte reads: 1 MB of mixed data has every line
    // 76 characters long, and the base64 tool reads it once CR is removed.
    const Bytes data = MixedData(1 << 20);
    const std::string text = Encode(data);
    for (std::size_t pos = 0; pos + 78 <= text.size(); pos += 78)
        ASSERT_EQ(text.substr(pos + 76, 2), "\r\n") << pos;
    TempFile file("vgl_base64.txt");
    file.Write(ToBytes(text));
    auto [decoded, ok] = RunCommand("tr -d '\\r' < " + file.Path.string() + " | base64 -d");
    EXPECT_TRUE(ok);
    EXPECT_EQ(decoded, data);
    EXPECT_EQ(Decode(text), data);
}

// The one-piece and the piecewise encoders write what the stream encoder writes: every tail
// length, a last group that ends a line or starts one, many lines, pieces of 64 KiB, both line
// modes; the piecewise one with its own line end in place of each CR LF.
TEST(Base64Codec, OnePieceAndPiecewiseEncodingsEqualTheStreamEncoding) {
    for (const std::size_t size : {0, 1, 2, 3, 55, 56, 57, 58, 59, 113, 114, 115, 1140, 1141, 100000, 300001})
        for (const bool lineBreaks : {true, false}) {
            const Bytes data = MixedData(size);
            const std::string expected = Encode(data, lineBreaks);
            EXPECT_EQ(Base64Encode(data, lineBreaks), expected) << size << " " << lineBreaks;
            std::string pieces, xmlLines;
            std::size_t largest = 0;
            Base64EncodeTo(data, lineBreaks, "\r\n", [&](std::string_view piece) {
                EXPECT_FALSE(piece.empty());
                largest = std::max(largest, piece.size());
                pieces.append(piece);
            });
            EXPECT_EQ(pieces, expected) << size << " " << lineBreaks;
            EXPECT_LE(largest, std::size_t(64) << 10);
            Base64EncodeTo(data, lineBreaks, "&#13;\n", [&](std::string_view piece) { xmlLines.append(piece); });
            std::string crlf = expected;
            for (std::size_t at = 0; (at = crlf.find('\r', at)) != std::string::npos; at += 5)
                crlf.replace(at, 1, "&#13;");
            EXPECT_EQ(xmlLines, crlf) << size << " " << lineBreaks;
        }
}

// Written into room an output lends, the text is the same whether the room is just what was
// asked for or far more (a save into memory), with either line end.
TEST(Base64Codec, EncodingIntoRoomEqualsTheStreamEncoding) {
    struct TOut final : TXmlTextOut {
        explicit TOut(std::size_t extra) : Extra(extra) {}
        std::size_t Extra;
        std::string Text, Lent;
        void Write(std::string_view piece) override { Text.append(piece); }
        std::span<char> Room(std::size_t size) override {
            Lent.assign(size + Extra, '?');
            return Lent;
        }
        void Commit(std::size_t used) override {
            EXPECT_LE(used, Lent.size());
            Text.append(Lent, 0, used);
        }
    };
    for (const std::size_t size : {0, 2, 56, 57, 58, 114, 1141, 100000, 300001})
        for (const bool lineBreaks : {true, false})
            for (const std::size_t extra : {std::size_t(0), std::size_t(1) << 20}) {
                const Bytes data = MixedData(size);
                std::string xmlLines = Encode(data, lineBreaks);
                for (std::size_t at = 0; (at = xmlLines.find('\r', at)) != std::string::npos; at += 5)
                    xmlLines.replace(at, 1, "&#13;");
                TOut crlf(extra), xml(extra);
                Base64EncodeTo(data, lineBreaks, "\r\n", crlf);
                Base64EncodeTo(data, lineBreaks, "&#13;\n", xml);
                EXPECT_EQ(crlf.Text, Encode(data, lineBreaks)) << size << " " << lineBreaks << " " << extra;
                EXPECT_EQ(xml.Text, xmlLines) << size << " " << lineBreaks << " " << extra;
            }
}

// Against a plain bit-by-bit encoder: every byte value in every place of a group, at every
// length around the steps the encoders take at once (8 groups, a line of 57 bytes), from an
// input that starts anywhere in a word, with and without line breaks; on every path of vector
// steps this processor has.
TEST(Base64Codec, EncodingsEqualAPlainEncoder) {
    const auto plain = [](std::span<const std::uint8_t> data, bool lineBreaks) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text, line;
        for (std::size_t i = 0; i < data.size(); i += 3) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 3; ++k)
                v = v << 8 | (i + k < data.size() ? data[i + k] : 0);
            for (std::size_t k = 0; k < 4; ++k)
                line += k <= data.size() - i ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
            if (lineBreaks && line.size() == 76) {
                text += line + "\r\n";
                line.clear();
            }
        }
        return text + line;
    };
    Bytes all(3 * 256 + 200);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = std::uint8_t(i % 3 == 0 ? i / 3 : i % 3 == 1 ? 255 - i / 3 : i * 37);
    struct TWidest {
        ~TWidest() { SetBase64Steps(TBase64Steps::Avx512); }
    } widest;
    for (const TBase64Steps steps : {TBase64Steps::Plain, TBase64Steps::Avx2, TBase64Steps::Avx512}) {
        SetBase64Steps(steps);
        for (std::size_t offset = 0; offset < 4; ++offset)
            for (std::size_t size = 0; size + offset <= all.size(); size += size < 200 ? 1 : 97)
                for (const bool lineBreaks : {true, false}) {
                    const std::span<const std::uint8_t> data(all.data() + offset, size);
                    std::string pieces;
                    Base64EncodeTo(data, lineBreaks, "\r\n", [&](std::string_view piece) { pieces.append(piece); });
                    ASSERT_EQ(Base64Encode(data, lineBreaks), plain(data, lineBreaks))
                        << int(steps) << " " << offset << " " << size;
                    ASSERT_EQ(pieces, plain(data, lineBreaks)) << int(steps) << " " << offset << " " << size;
                }
    }
}

TEST(Base64Codec, DecodingSkipsOtherBytesAndJoinsPaddedTexts) {
    const Bytes data = MixedData(200);
    std::string text = Encode(data, false);
    std::string spread;
    for (std::size_t i = 0; i < text.size(); ++i) {
        spread += text[i];
        spread += i % 5 == 0 ? " " : i % 7 == 0 ? "\t\r\n" : i % 11 == 0 ? "\x80*" : "";
    }
    EXPECT_EQ(Decode(spread), data);
    EXPECT_EQ(Decode("Zg=="), ToBytes("f"));
    EXPECT_EQ(Decode("Zm8="), ToBytes("fo"));
    EXPECT_EQ(Decode("Zg==Zm8=Zm9v"), ToBytes("ffofoo"));
    EXPECT_EQ(Decode(" \r\n"), Bytes{});
}

TEST(Base64Codec, MalformedTextIsRefused) {
    for (const char* text : {"Z", "Zm9", "Zm9vZ", "=m9v", "Z=9v", "Zm=v", "Zm9v====", "Zm9v=Zg="}) {
        EXPECT_THROW(Decode(text), EROInvalidStream) << text;
    }
}
