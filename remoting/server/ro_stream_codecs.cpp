#include "remoting/server/ro_stream_codecs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VGL_BASE64_AVX2 1
#endif

#include "platform/zlib/compression.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {

namespace {

constexpr std::int64_t kChunk = 32768;

[[noreturn]] void GzipDataError() {
    throw EZDecompressionError(u"data error");
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t GetLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

/// Reads one byte; false at the end.
bool ReadByte(TStream& s, std::uint8_t& b) {
    return s.Read(&b, 1) == 1;
}

/// Bytes up to a 0 byte or the end of the stream, decoded from UTF-8.
String ReadZeroTerminated(TStream& s) {
    std::string bytes;
    std::uint8_t b;
    while (ReadByte(s, b) && b != 0)
        bytes.push_back(char(b));
    return Utf8ToString(bytes);
}

} // namespace

void DeflateRawStream(TStream& input, TStream& output, int level, int windowBits, int memLevel, int strategy) {
    ZDeflateStream(input, output, level, windowBits, memLevel, strategy);
}

std::int64_t InflateRawStream(TStream& input, TStream& output, int windowBits, std::int64_t maxOutput) {
    try {
        return ZInflateStream(input, output, windowBits, maxOutput);
    } catch (const EZOutputLimitError&) {
        throw EROMessageTooLarge(u"Decompressed data exceeds the limit of %d bytes", {maxOutput});
    }
}

namespace {

/// The largest output limit room is made for at once when a member is inflated in one piece.
constexpr std::int64_t kMaxInflatedInPlace = std::int64_t(64) << 20;

/// A memory stream whose Write is the memory stream's own (so that bytes may be written into its
/// memory instead), or none.
TMemoryStream* PlainMemoryStream(TStream& stream) {
    if (typeid(stream) == typeid(TMemoryStream) || typeid(stream) == typeid(TROBinaryMemoryStream))
        return static_cast<TMemoryStream*>(&stream);
    return nullptr;
}

/// The raw deflate data at the input's position appended to the output, the input left right after
/// it; the bytes appended. A member in memory inflates in one piece into a plain memory stream's
/// own memory when it is appended to the end (a 4 MiB request body inflates in a third of zlib's
/// time), everything else, and data that holds more than the limit, through zlib's stream. Both end
/// alike: damaged data, or data the input ends inside of, fails with "data error" here or at the
/// trailer read after it.
std::int64_t InflateMemberData(TStream& input, TStream& output, std::int64_t maxOutput) {
    TMemoryStream* memory = PlainMemoryStream(output);
    if (!memory || maxOutput <= 0 || maxOutput > kMaxInflatedInPlace || memory->GetPosition() != memory->GetSize())
        return InflateRawStream(input, output, kZRawWindowBits, maxOutput);
    const std::int64_t from = input.GetPosition();
    const std::optional<std::span<const std::uint8_t>> data = input.ReadRemainingInPlace();
    if (!data)
        return InflateRawStream(input, output, kZRawWindowBits, maxOutput);
    const std::int64_t at = memory->GetPosition();
    const std::span<std::uint8_t> room = memory->WriteInPlace(maxOutput);
    try {
        const TZInflatedInto done = ZInflateRawInto(*data, room);
        memory->SetSize(at + std::int64_t(done.Written));
        input.SetPosition(from + std::int64_t(done.Consumed));
        return std::int64_t(done.Written);
    } catch (const EZOutputLimitError&) {
        // Past the limit in one piece, the stream decides how the member ends: it checks the limit
        // after each 32 KiB of output, so damaged data may end there as damaged rather than as too
        // large. Only a refused body pays for the second inflation, up to the limit.
        memory->SetSize(at);
        memory->SetPosition(at);
        input.SetPosition(from);
    } catch (...) {
        memory->SetSize(at);
        throw;
    }
    return InflateRawStream(input, output, kZRawWindowBits, maxOutput);
}

} // namespace

void GZipWrite(TStream& input, TStream& output, StringView fileName, TDateTime time, StringView comment) {
    std::array<std::uint8_t, 10> header{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};
    std::string name = StringToUtf8(fileName);
    std::string note = StringToUtf8(comment);
    if (!name.empty())
        header[3] |= 0x08;
    if (!note.empty())
        header[3] |= 0x10;
    if (time != 0) {
        double seconds = std::round((time - UnixDateDelta) * 86400.0);
        std::uint32_t mtime = seconds <= 0 ? 0 : seconds >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(seconds);
        PutLE32(&header[4], mtime);
    }

    std::int64_t start = input.GetPosition();
    std::uint32_t crc = 0;
    if (const auto bytes = input.ReadRemainingInPlace()) {
        crc = Crc32(*bytes);
    } else {
        std::vector<std::uint8_t> buffer(kChunk);
        for (std::int64_t got; (got = input.Read(buffer.data(), kChunk)) > 0;)
            crc = Crc32(std::span<const std::uint8_t>(buffer.data(), std::size_t(got)), crc);
    }
    std::uint32_t isize = std::uint32_t(input.GetSize() - start);
    input.SetPosition(start);

    output.WriteBuffer(header);
    if (!name.empty())
        output.WriteBuffer(name.c_str(), std::int64_t(name.size()) + 1);
    if (!note.empty())
        output.WriteBuffer(note.c_str(), std::int64_t(note.size()) + 1);
    DeflateRawStream(input, output, kZDefaultLevel, kZRawWindowBits, 9, kZDefaultStrategy);
    std::array<std::uint8_t, 8> trailer{};
    PutLE32(&trailer[0], crc);
    PutLE32(&trailer[4], isize);
    output.WriteBuffer(trailer);
}

void GZipRead(TStream& input, TStream& output, String& fileName, TDateTime& time, String& comment,
              std::int64_t maxOutput) {
    fileName.clear();
    comment.clear();
    time = 0;
    std::array<std::uint8_t, 10> header{};
    if (input.Read(header.data(), 10) != 10 || header[0] != 0x1F || header[1] != 0x8B || header[2] != 8 ||
        (header[3] & 0xE0) != 0)
        GzipDataError();
    const std::uint8_t flags = header[3];
    if (std::uint32_t mtime = GetLE32(&header[4]); mtime != 0)
        time = UnixDateDelta + double(mtime) / 86400.0;
    if (flags & 0x04) {
        std::uint8_t len[2];
        if (input.Read(len, 2) != 2)
            GzipDataError();
        input.Seek(len[0] | len[1] << 8, soCurrent);
    }
    if (flags & 0x08)
        fileName = ReadZeroTerminated(input);
    if (flags & 0x10)
        comment = ReadZeroTerminated(input);
    if (flags & 0x02)
        input.Seek(2, soCurrent);
    if (input.GetPosition() >= input.GetSize())
        GzipDataError();

    const std::int64_t start = output.GetPosition();
    const std::int64_t count = InflateMemberData(input, output, maxOutput);
    std::array<std::uint8_t, 8> trailer{};
    if (input.Read(trailer.data(), 8) != 8)
        GzipDataError();

    // The checksum is taken over the bytes as they stand in the output: in its memory, when it
    // lends it.
    const std::int64_t end = output.GetPosition();
    output.SetPosition(start);
    std::uint32_t crc = 0;
    if (const auto bytes = output.ReadRemainingInPlace(); bytes && std::int64_t(bytes->size()) >= count) {
        crc = Crc32(bytes->first(std::size_t(count)));
    } else {
        output.SetPosition(start);
        std::vector<std::uint8_t> buffer(kChunk);
        for (std::int64_t left = count; left > 0;) {
            std::int64_t got = output.Read(buffer.data(), std::min(left, kChunk));
            if (got <= 0)
                GzipDataError();
            crc = Crc32(std::span<const std::uint8_t>(buffer.data(), std::size_t(got)), crc);
            left -= got;
        }
    }
    output.SetPosition(end);
    if (crc != GetLE32(&trailer[0]) || std::uint32_t(count) != GetLE32(&trailer[4]))
        GzipDataError();
}

void GzipCompressStream(TStream& input, TStream& output) {
    input.SetPosition(0);
    output.SetPosition(0);
    GZipWrite(input, output, {}, 0, {});
    output.SetPosition(0);
}

void GzipDecompressStream(TStream& input, TStream& output, std::int64_t maxOutput) {
    input.SetPosition(0);
    output.SetPosition(0);
    String name, comment;
    TDateTime time = 0;
    GZipRead(input, output, name, time, comment, maxOutput);
    output.SetPosition(0);
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The value of each byte in the alphabet; 64 for "=", 255 for bytes outside.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = 255;
    for (int i = 0; i < 64; ++i)
        t[std::uint8_t(kBase64Alphabet[i])] = std::uint8_t(i);
    t[std::uint8_t('=')] = 64;
    return t;
}
constexpr auto kBase64Decode = MakeDecodeTable();

/// The two characters of every 12-bit value, so a group of three bytes takes two look-ups.
constexpr std::array<char, 8192> MakePairTable() {
    std::array<char, 8192> t{};
    for (int i = 0; i < 4096; ++i) {
        t[2 * i] = kBase64Alphabet[i >> 6];
        t[2 * i + 1] = kBase64Alphabet[i & 63];
    }
    return t;
}
constexpr auto kBase64Pairs = MakePairTable();

/// The pair of characters of a 12-bit value as a 16-bit word in memory order.
std::uint64_t PairWord(std::uint64_t value) {
    std::uint16_t word;
    std::memcpy(&word, &kBase64Pairs[2 * value], 2);
    return word;
}

std::atomic<TBase64Steps> WidestBase64Steps{TBase64Steps::Avx512};

#if VGL_BASE64_AVX2
/// True when the processor has AVX2 (asked once) and the encoders may take its steps.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has && WidestBase64Steps.load(std::memory_order_relaxed) >= TBase64Steps::Avx2;
}

/// Eight groups (24 bytes, 28 readable) to their 32 characters: each 128-bit half takes four
/// groups, spreads each group's three bytes over a 32-bit word, moves its four 6-bit values into
/// bytes by two multiplications, and turns the values into characters by the offset of their
/// range in the alphabet (A-Z, a-z, 0-9, "+", "/").
__attribute__((target("avx2"))) __m256i EightGroupsAvx2(const std::uint8_t* in) {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    // Each word holds bytes 1, 0, 2, 1 of its group.
    const __m256i spread =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                                    5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // The first and third values into bytes 0 and 2, the second and fourth into bytes 1 and 3.
    const __m256i first =
        _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i second =
        _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(first, second);
    // The range of each value: 0-25 -> 13, 26-51 -> 0, 52-61 -> 1..10, 62 -> 11, 63 -> 12; then
    // the offset of that range added.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range =
        _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
}

/// Encodes eight groups at a time while 28 bytes may be read; `in`, `groups` and the returned
/// end move on past what was encoded.
__attribute__((target("avx2"))) char* EncodeGroupsAvx2(const std::uint8_t*& in, std::size_t& groups, char* p,
                                                       const std::uint8_t* readable) {
    for (; groups >= 8 && readable - in >= 28; groups -= 8, in += 24, p += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), EightGroupsAvx2(in));
    return p;
}

/// Encodes up to `lines` whole lines of 57 bytes, each followed by its line end (`endSize`
/// characters, stored from the 8 of `end8`), while 76 bytes may be read from a line's start;
/// `in` and `lines` move on past what was encoded. A line writes 96 bytes from its start (what
/// lies past its end is written over by the next line or left unused).
__attribute__((target("avx2"))) char* EncodeLinesAvx2(const std::uint8_t*& in, std::size_t& lines, char* p,
                                                      const std::uint8_t* readable, const char* end8,
                                                      std::size_t endSize) {
    for (; lines > 0 && readable - in >= 76; --lines, in += 57, p += 76 + endSize) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), EightGroupsAvx2(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), EightGroupsAvx2(in + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), EightGroupsAvx2(in + 48));
        std::memcpy(p + 76, end8, 8);
    }
    return p;
}

/// True when the processor has the AVX-512 byte permutes and field selects (asked once).
bool HasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                            __builtin_cpu_supports("avx512vbmi") != 0;
    return has && WidestBase64Steps.load(std::memory_order_relaxed) >= TBase64Steps::Avx512;
}

/// Sixteen groups (the first 48 bytes of `bytes`) to their 64 characters: each group's three
/// bytes spread over a 32-bit word as in EightGroupsAvx2, its four 6-bit values picked out by
/// one field select per 64 bits, and each value turned into its character by one look-up.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i SixteenGroupsVbmi(__m512i bytes, __m512i alphabet) {
    constexpr __mmask64 all = ~__mmask64(0);
    const __m512i spread = _mm512_maskz_permutexvar_epi8(
        all,
        _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0A0B090A, 0x0D0E0C0D, 0x10110F10, 0x13141213,
                          0x16171516, 0x191A1819, 0x1C1D1B1C, 0x1F201E1F, 0x22232122, 0x25262425, 0x28292728,
                          0x2B2C2A2B, 0x2E2F2D2E),
        bytes);
    // Per word: the bits of the four values start at 10, 4, 22 and 16 (the look-up uses the low
    // six bits of each byte).
    const __m512i values = _mm512_maskz_multishift_epi64_epi8(all, _mm512_set1_epi64(0x3036242A1016040ALL), spread);
    return _mm512_maskz_permutexvar_epi8(all, values, alphabet);
}

/// EncodeLinesAvx2 with AVX-512: a line is 16 groups in one step and its last 3 groups with the
/// line end in a second; bytes are read and written under masks, never past the line.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) char*
EncodeLinesVbmi(const std::uint8_t*& in, std::size_t& lines, char* p, const char* end8, std::size_t endSize) {
    const __m512i alphabet = _mm512_loadu_si512(kBase64Alphabet);
    // The line end in the bytes after the last 12 characters.
    alignas(64) char endBytes[64] = {};
    std::memcpy(endBytes + 12, end8, endSize);
    const __m512i end = _mm512_load_si512(endBytes);
    const __mmask64 endMask = ((__mmask64(1) << endSize) - 1) << 12;
    const __mmask64 lineMask = (__mmask64(1) << (12 + endSize)) - 1;
    for (; lines > 0; --lines, in += 57, p += 76 + endSize) {
        const __m512i head = SixteenGroupsVbmi(_mm512_maskz_loadu_epi8(0xFFFFFFFFFFFF, in), alphabet);
        const __m512i tail = SixteenGroupsVbmi(_mm512_maskz_loadu_epi8(0x1FF, in + 48), alphabet);
        _mm512_storeu_si512(p, head);
        _mm512_mask_storeu_epi8(p + 64, lineMask, _mm512_mask_blend_epi8(endMask, tail, end));
    }
    return p;
}
#endif

/// Encodes `groups` whole groups of three bytes; returns the end of the text written. Bytes up
/// to `readable` may be read (never past it); it defaults to the end of the groups.
char* EncodeGroups(const std::uint8_t* in, std::size_t groups, char* p, const std::uint8_t* readable = nullptr) {
    if (readable == nullptr)
        readable = in + 3 * groups;
#if VGL_BASE64_AVX2
    if (groups >= 8 && HasAvx2())
        p = EncodeGroupsAvx2(in, groups, p, readable);
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Two groups from one 8-byte load, their eight characters in one store (the load reads
        // two bytes past the six it encodes).
        for (; groups >= 2 && readable - in >= 8; groups -= 2, in += 6, p += 8) {
            std::uint64_t v;
            std::memcpy(&v, in, 8);
            v = __builtin_bswap64(v); // in[0] in the top byte
            const std::uint64_t text = PairWord(v >> 52) | PairWord((v >> 40) & 0xFFF) << 16 |
                                       PairWord((v >> 28) & 0xFFF) << 32 | PairWord((v >> 16) & 0xFFF) << 48;
            std::memcpy(p, &text, 8);
        }
    }
    for (const std::uint8_t* end = in + 3 * groups; in != end; in += 3, p += 4) {
        const std::uint32_t v = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        std::memcpy(p, &kBase64Pairs[2 * (v >> 12)], 2);
        std::memcpy(p + 2, &kBase64Pairs[2 * (v & 0xFFF)], 2);
    }
    return p;
}

/// Encodes `count` bytes at `in` to `p` and returns the end of what was written. Every full line
/// of 76 characters is followed by CR LF when `lineBreaks` is set; `lineLength` carries the length
/// of the open line from one call to the next. Only the last call may pass a count that is no
/// multiple of three (its tail is padded).
char* EncodeBase64(const std::uint8_t* in, std::size_t count, char* p, bool lineBreaks, int& lineLength) {
    constexpr int kLine = 76;
    const std::uint8_t* const readable = in + count;
    std::size_t groups = count / 3;
    if (!lineBreaks) {
        p = EncodeGroups(in, groups, p, readable);
        in += 3 * groups;
    }
    while (lineBreaks && groups > 0) {
        // The groups that still fit on the open line, then its line end.
        const std::size_t n = std::min(groups, std::size_t(kLine - lineLength) / 4);
        p = EncodeGroups(in, n, p, readable);
        in += 3 * n;
        groups -= n;
        lineLength += int(4 * n);
        if (lineLength == kLine) {
            *p++ = '\r';
            *p++ = '\n';
            lineLength = 0;
        }
    }
    if (const std::size_t tail = count % 3; tail > 0) {
        const std::uint32_t v = std::uint32_t(in[0]) << 16 | (tail > 1 ? std::uint32_t(in[1]) << 8 : 0);
        p[0] = kBase64Alphabet[v >> 18];
        p[1] = kBase64Alphabet[(v >> 12) & 63];
        p[2] = tail > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
        p += 4;
        lineLength += 4;
        if (lineBreaks && lineLength == kLine) {
            *p++ = '\r';
            *p++ = '\n';
            lineLength = 0;
        }
    }
    return p;
}

} // namespace

void Base64EncodeStream(TStream& input, TStream& output, bool lineBreaks) {
    constexpr std::int64_t kInChunk = 510; // a multiple of three, so only the last read has a tail
    std::uint8_t in[kInChunk];
    // 680 characters and at most 9 line breaks per read.
    char out[680 + 2 * 10];
    int lineLength = 0;
    for (std::int64_t got; (got = input.Read(in, kInChunk)) > 0;) {
        const char* end = EncodeBase64(in, std::size_t(got), out, lineBreaks, lineLength);
        output.WriteBuffer(out, end - out);
    }
}

std::string Base64Encode(std::span<const std::uint8_t> bytes, bool lineBreaks) {
    const std::size_t groups = (bytes.size() + 2) / 3;
    std::string text(4 * groups + (lineBreaks ? 2 * (groups / 19) : 0), '\0');
    int lineLength = 0;
    char* end = EncodeBase64(bytes.data(), bytes.size(), text.data(), lineBreaks, lineLength);
    text.resize(std::size_t(end - text.data()));
    return text;
}

namespace {

/// Hands what is filled to a function in pieces of at most a buffer's size, never empty.
class TBase64Pieces final : public TXmlTextOut {
public:
    TBase64Pieces(const std::function<void(std::string_view)>& sink, std::size_t size)
        : FSink(sink), FBuffer(size, '\0') {}
    void Write(std::string_view piece) override {
        Flush();
        FSink(piece);
    }
    std::span<char> Room(std::size_t size) override {
        if (FBuffer.size() - FUsed < size) {
            Flush();
            if (FBuffer.size() < size)
                FBuffer.resize(size);
        }
        return {FBuffer.data() + FUsed, FBuffer.size() - FUsed};
    }
    void Commit(std::size_t used) override { FUsed += used; }
    void Flush() {
        if (FUsed > 0)
            FSink(std::string_view(FBuffer.data(), std::exchange(FUsed, 0)));
    }

private:
    const std::function<void(std::string_view)>& FSink;
    std::string FBuffer;
    std::size_t FUsed = 0;
};

constexpr std::size_t kLineBytes = 57, kLineChars = 76, kPiece = std::size_t(64) << 10;
// What one line may write from its start: its text, then its line end as one 8-byte store (a
// line end of up to 8 characters), or three 32-character steps.
constexpr std::size_t kLineWrite = 96;

} // namespace

void SetBase64Steps(TBase64Steps widest) {
    WidestBase64Steps.store(widest, std::memory_order_relaxed);
}

void Base64EncodeTo(std::span<const std::uint8_t> bytes, bool lineBreaks, std::string_view lineEnd,
                    const std::function<void(std::string_view)>& sink) {
    const std::size_t lineRoom = std::max(kLineChars + lineEnd.size(), kLineWrite);
    TBase64Pieces pieces(sink, std::min(kPiece, std::max(lineRoom, (bytes.size() + 2) / 3 * 4 + lineRoom)));
    Base64EncodeTo(bytes, lineBreaks, lineEnd, pieces);
    pieces.Flush();
}

void Base64EncodeTo(std::span<const std::uint8_t> bytes, bool lineBreaks, std::string_view lineEnd, TXmlTextOut& out) {
    if (!lineBreaks)
        lineEnd = {};
    const std::size_t lineSize = kLineChars + lineEnd.size();
    char shortEnd[8] = {};
    const bool storeEnd = lineEnd.size() <= sizeof shortEnd;
    if (storeEnd && !lineEnd.empty()) // no line breaks: an empty view may hold no pointer
        std::memcpy(shortEnd, lineEnd.data(), lineEnd.size());
    const std::size_t lineRoom = std::max(lineSize, kLineWrite);
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const readable = in + bytes.size();
    std::size_t left = bytes.size();
    while (lineBreaks && left >= kLineBytes) {
        // The lines whose writes fit in the room given (all that are left, when it can).
        const std::size_t wanted = (left / kLineBytes - 1) * lineSize + lineRoom;
        const std::span<char> room = out.Room(std::max(lineRoom, std::min(kPiece, wanted)));
        char* p = room.data();
        std::size_t lines = std::min(left / kLineBytes, (room.size() - lineRoom) / lineSize + 1);
        const std::size_t taken = lines;
#if VGL_BASE64_AVX2
        if (storeEnd && HasAvx512Vbmi())
            p = EncodeLinesVbmi(in, lines, p, shortEnd, lineEnd.size());
        else if (storeEnd && HasAvx2())
            p = EncodeLinesAvx2(in, lines, p, readable, shortEnd, lineEnd.size());
#endif
        for (; lines > 0; --lines, in += kLineBytes) {
            p = EncodeGroups(in, kLineBytes / 3, p, readable);
            if (storeEnd) {
                std::memcpy(p, shortEnd, sizeof shortEnd);
                p += lineEnd.size();
            } else {
                p = std::copy(lineEnd.begin(), lineEnd.end(), p);
            }
        }
        left -= taken * kLineBytes;
        out.Commit(std::size_t(p - room.data()));
    }
    // The rest: whole groups, then the padded tail; a last line that comes out full gets its
    // line end as Base64Encode gives it.
    int lineLength = 0;
    while (left >= 3) {
        const std::span<char> room = out.Room(std::min(kPiece, left / 3 * 4 + 4 + lineSize));
        const std::size_t groups = std::min(left / 3, room.size() / 4 - 1);
        char* p = EncodeGroups(in, groups, room.data(), readable);
        in += 3 * groups;
        left -= 3 * groups;
        lineLength = int(4 * groups); // under a line when lineBreaks holds (fewer than 57 bytes)
        out.Commit(std::size_t(p - room.data()));
    }
    const bool lastLineFull = lineBreaks && std::size_t(lineLength + (left > 0 ? 4 : 0)) == kLineChars;
    if (left > 0 || lastLineFull) {
        const std::span<char> room = out.Room(4 + lineSize);
        char* p = room.data();
        if (left > 0) {
            int unused = 0;
            p = EncodeBase64(in, left, p, false, unused);
        }
        if (lastLineFull)
            p = std::copy(lineEnd.begin(), lineEnd.end(), p);
        out.Commit(std::size_t(p - room.data()));
    }
}

void Base64DecodeStream(TStream& input, TStream& output) {
    std::uint8_t in[4096];
    std::uint8_t out[3072];
    std::uint8_t group[4];
    int inGroup = 0;
    std::int64_t offset = 0; // characters of the alphabet (and "=") taken so far
    for (std::int64_t got; (got = input.Read(in, sizeof in)) > 0;) {
        std::size_t produced = 0;
        for (std::int64_t i = 0; i < got; ++i) {
            std::uint8_t v = kBase64Decode[in[i]];
            if (v == 255)
                continue;
            group[inGroup++] = v;
            ++offset;
            if (inGroup < 4)
                continue;
            inGroup = 0;
            if (group[0] == 64 || group[1] == 64 || (group[2] == 64 && group[3] != 64))
                throw EROInvalidStream(u"Invalid base64 text: misplaced \"=\" in the group ending at character %d",
                                       {offset});
            out[produced++] = std::uint8_t(group[0] << 2 | group[1] >> 4);
            if (group[2] != 64)
                out[produced++] = std::uint8_t(group[1] << 4 | group[2] >> 2);
            if (group[3] != 64)
                out[produced++] = std::uint8_t(group[2] << 6 | group[3]);
        }
        output.WriteBuffer(out, std::int64_t(produced));
    }
    if (inGroup != 0)
        throw EROInvalidStream(u"Invalid base64 text: %d characters, which is no multiple of four", {offset});
}

} // namespace vgl
