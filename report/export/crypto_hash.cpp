/*
 * Implements the buffering and padding shared by TCryptoHash, and the MD5, SHA-1 and one-at-a-time
 * hashes built on it. Push gathers bytes in FChunk and calls the subclass's Compress for each full
 * chunk. GetDigest calls Finish, which pads through Pad so the last chunk is compressed too, then
 * CopyDigest reads the state out. FLength counts every byte pushed, padding included, and decides
 * where the next byte lands in FChunk. Each subclass Reset calls the base Reset first, so the
 * buffer and the subclass state are both restored.
 */
#include "report/export/crypto_hash.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/rtl/streams.h"

namespace vgl {

namespace {

// n must be 1 to 31; 0 would shift by 32.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The 64 constants: floor(|sin(i + 1)| × 2^32).
const std::array<std::uint32_t, 64>& SineTable() {
    // Computed in double precision on first use; the static keeps the table for later calls.
    static const std::array<std::uint32_t, 64> table = [] {
        std::array<std::uint32_t, 64> t{};
        for (int i = 0; i < 64; ++i)
            t[i] = std::uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        return t;
    }();
    return table;
}

} // namespace

std::array<std::uint32_t, 4> MD5InitialState() {
    return {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
}

namespace {

// One of the 64 steps, with everything that depends on the step number known when compiling:
// step I updates the word that plays `a` in it, and the roles move one word on per step.
template <int I> inline void MD5Step(std::uint32_t (&v)[4], const std::uint32_t* m, const std::uint32_t* k) {
    constexpr int round = I / 16;
    constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    // Message word for step I: I, (5I + 1), (3I + 5) or 7I mod 16 in the four rounds. For example,
    // step 16 reads word 1, step 32 reads word 5 and step 48 reads word 0.
    constexpr int g = round == 0 ? I : round == 1 ? (5 * I + 1) % 16 : round == 2 ? (3 * I + 5) % 16 : (7 * I) % 16;
    // Role rotation: step 0 updates v[0] with b = v[1], and step 1 updates v[3] with b = v[0].
    // After four steps the roles are back where they started.
    std::uint32_t& a = v[(4 - I % 4) % 4];
    const std::uint32_t b = v[(5 - I % 4) % 4], c = v[(6 - I % 4) % 4], d = v[(7 - I % 4) % 4];
    std::uint32_t f;
    // The four round functions, each applied to whichever words play b, c and d in this step.
    if constexpr (round == 0)
        f = (b & c) | (~b & d);
    else if constexpr (round == 1)
        f = (d & b) | (~d & c);
    else if constexpr (round == 2)
        f = b ^ c ^ d;
    else
        f = c ^ (b | ~d);
    a = b + Rotl(a + f + k[I] + m[g], shifts[round][I % 4]);
}

// The comma fold runs steps 0 to 63 in order, each its own instance, so no loop counter or table
// index is left at run time.
template <std::size_t... I>
inline void MD5Steps(std::uint32_t (&v)[4], const std::uint32_t* m, const std::uint32_t* k, std::index_sequence<I...>) {
    (MD5Step<int(I)>(v, m, k), ...);
}

} // namespace

void MD5Compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    const auto& k = SineTable();
    std::uint32_t m[16];
    // Message words are little-endian.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | (std::uint32_t(block[4 * i + 1]) << 8) |
               (std::uint32_t(block[4 * i + 2]) << 16) | (std::uint32_t(block[4 * i + 3]) << 24);
    std::uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    MD5Steps(v, m, k.data(), std::make_index_sequence<64>{});
    // Feed-forward: the block's result is added to the chaining state, not substituted for it.
    state[0] += v[0];
    state[1] += v[1];
    state[2] += v[2];
    state[3] += v[3];
}

std::unique_ptr<TCryptoHash> TCryptoHash::Create(StringView Name) {
    // Exact, case-sensitive comparisons; any other name gives nullptr, which Hash turns into
    // ECryptoHashUnknown.
    if (Name == u"MD5")
        return std::make_unique<TCryptoMD5>();
    if (Name == u"SHA1")
        return std::make_unique<TCryptoSHA1>();
    if (Name == u"Whirlpool")
        return std::make_unique<TCryptoWhirlpool>();
    if (Name == u"Jenkins")
        return std::make_unique<TCryptoJenkins>();
    return nullptr;
}

void TCryptoHash::Hash(StringView Name, void* Digest, std::size_t DigestSize, const void* Data, std::size_t Size) {
    const std::unique_ptr<TCryptoHash> hash = Create(Name);
    if (!hash)
        throw ECryptoHashUnknown(u"Hash function %s is unknown", {String(Name)});
    hash->Push(Data, Size);
    hash->GetDigest(Digest, DigestSize);
}

void TCryptoHash::Hash(StringView Name, void* Digest, std::size_t DigestSize, const RawByteString& Data) {
    Hash(Name, Digest, DigestSize, Data.data(), Data.size());
}

void TCryptoHash::Push(std::uint8_t b) {
    // FLength modulo the chunk size is where the byte goes. The byte that fills the chunk triggers
    // Compress.
    FChunk[FLength % FChunk.size()] = b;
    ++FLength;
    if (FLength % FChunk.size() == 0)
        Compress(FChunk.data());
}

void TCryptoHash::Push(const void* Data, std::size_t Size) {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    const std::size_t chunk = FChunk.size();
    while (Size > 0) {
        const std::size_t used = FLength % chunk;
        // With nothing buffered, whole chunks are compressed straight from the input without
        // copying. Example, chunk 64: with FLength 60 and 10 bytes, 4 bytes are copied and the
        // buffer is compressed, then the other 6 are buffered.
        if (used == 0 && Size >= chunk) {
            Compress(p); // whole chunks straight from the input
            p += chunk;
            Size -= chunk;
            FLength += chunk;
            continue;
        }
        const std::size_t n = std::min(Size, chunk - used);
        std::memcpy(FChunk.data() + used, p, n);
        p += n;
        Size -= n;
        FLength += n;
        if (FLength % chunk == 0)
            Compress(FChunk.data());
    }
}

void TCryptoHash::Push(TStream& Stream) {
    // Reads from position 0 whatever the current position, and leaves the stream at its end.
    Stream.SetPosition(0);
    std::vector<std::uint8_t> buffer(FChunk.size());
    for (;;) {
        const std::int64_t n = Stream.Read(buffer.data(), std::int64_t(buffer.size()));
        // Stops at the first read that returns 0 or a negative count.
        if (n <= 0)
            break;
        Push(buffer.data(), std::size_t(n));
    }
}

void TCryptoHash::Reset() {
    FLength = 0;
    std::fill(FChunk.begin(), FChunk.end(), 0);
}

void TCryptoHash::GetDigest(void* Digest, std::size_t Size) {
    // The size is checked before Finish, so a wrong size leaves the hash state untouched.
    if (Size != DigestSize())
        throw EAssertionFailed(u"Digest size differs from the hash's digest size");
    Finish();
    CopyDigest(static_cast<std::uint8_t*>(Digest));
}

void TCryptoHash::Pad(std::size_t width, bool bigEndian) {
    // The bit count is taken before padding because each padding byte pushed increases FLength.
    const std::uint64_t bits = FLength * 8;
    const std::size_t chunk = FChunk.size();
    Push(std::uint8_t(0x80));
    // Example, chunk 64 and width 8: 55 bytes plus 0x80 reach 56 and need no zeros. 56 bytes reach
    // 57 and need 63 zeros to reach 120, so the padding spills into a second chunk.
    while (FLength % chunk != chunk - width)
        Push(std::uint8_t(0));
    for (std::size_t i = 0; i < width; ++i) {
        // shift is the byte's significance, so big-endian pushes the most significant byte first.
        // With width 32, the 24 bytes above the 64-bit count are 0. The last push fills the chunk
        // and compresses it.
        const std::size_t shift = bigEndian ? width - 1 - i : i;
        Push(std::uint8_t(shift < 8 ? bits >> (8 * shift) : 0));
    }
}

void TCryptoMD5::Reset() {
    TCryptoHash::Reset();
    FState = MD5InitialState();
}

void TCryptoMD5::CopyDigest(std::uint8_t* digest) const {
    // Each state word is written low byte first.
    for (int i = 0; i < 16; ++i)
        digest[i] = std::uint8_t(FState[i / 4] >> (8 * (i % 4)));
}

// ---- SHA-1 ----------------------------------------------------------------------------------

void TCryptoSHA1::Reset() {
    TCryptoHash::Reset();
    FState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
}

namespace {

// Twenty SHA-1 steps with one round function and constant; the schedule is kept in 16 words.
template <int Round, class F>
inline void Sha1Round(std::uint32_t (&v)[5], std::uint32_t (&w)[16], std::uint32_t k, F f) {
    for (int j = 0; j < 20; ++j) {
        const int i = Round * 20 + j;
        // Here w[i & 15] still holds word i − 16, so 16 words are enough for the rolling schedule.
        if (i >= 16)
            w[i & 15] = Rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
        // One SHA-1 step: the new word is the rotated first word plus the round function, the
        // fifth word, the constant and the schedule word.
        const std::uint32_t t = Rotl(v[0], 5) + f(v[1], v[2], v[3]) + v[4] + k + w[i & 15];
        v[4] = v[3];
        v[3] = v[2];
        v[2] = Rotl(v[1], 30);
        v[1] = v[0];
        v[0] = t;
    }
}

} // namespace

void TCryptoSHA1::Compress(const std::uint8_t* chunk) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t(chunk[4 * i]) << 24) | (std::uint32_t(chunk[4 * i + 1]) << 16) |
               (std::uint32_t(chunk[4 * i + 2]) << 8) | std::uint32_t(chunk[4 * i + 3]);
    std::uint32_t v[5] = {FState[0], FState[1], FState[2], FState[3], FState[4]};
    const auto parity = [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; };
    // d ^ (b & (c ^ d)) picks c where b has 1 bits and d elsewhere, like (b & c) | (~b & d).
    Sha1Round<0>(v, w, 0x5A827999u,
                 [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); });
    Sha1Round<1>(v, w, 0x6ED9EBA1u, parity);
    Sha1Round<2>(v, w, 0x8F1BBCDCu,
                 [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (d & (b | c)); });
    Sha1Round<3>(v, w, 0xCA62C1D6u, parity);
    for (int i = 0; i < 5; ++i)
        FState[std::size_t(i)] += v[i];
}

void TCryptoSHA1::CopyDigest(std::uint8_t* digest) const {
    for (int i = 0; i < 20; ++i)
        digest[i] = std::uint8_t(FState[i / 4] >> (8 * (3 - i % 4)));
}

// ---- One-at-a-time hash -----------------------------------------------------------------------

void TCryptoJenkins::Reset() {
    TCryptoHash::Reset();
    FHash = 0;
}

void TCryptoJenkins::Compress(const std::uint8_t* chunk) {
    std::uint32_t h = FHash;
    // Every chunk mixes all 64 bytes, padding included, in the order the byte-at-a-time loop would
    // take them.
    for (std::size_t i = 0; i < 64; ++i) {
        h += chunk[i];
        h += h << 10;
        h ^= h >> 6;
    }
    FHash = h;
}

void TCryptoJenkins::Finish() {
    // The 32-byte little-endian length pad compresses the last chunk before the final mix, so the
    // digest also depends on the message length.
    Pad(32, false);
    FHash += FHash << 3;
    FHash ^= FHash >> 11;
    FHash += FHash << 15;
}

void TCryptoJenkins::CopyDigest(std::uint8_t* digest) const {
    // The 32-bit result is written low byte first.
    for (int i = 0; i < 4; ++i)
        digest[i] = std::uint8_t(FHash >> (8 * i));
}

} // namespace vgl
