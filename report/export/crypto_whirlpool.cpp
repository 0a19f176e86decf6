// Whirlpool: a 512-bit block cipher W in Miyaguchi-Preneel mode. The state is an 8 × 8 byte
// matrix kept as eight 64-bit rows (first byte highest). A round is the S-box on every byte, the
// cyclic shift of column j down by j rows, the multiplication of every row by the circulant
// matrix cir(1, 1, 4, 1, 8, 5, 2, 9) over GF(2^8) mod x^8 + x^4 + x^3 + x^2 + 1, and the round key.
// The first three steps together are eight table look-ups per row.

#include <array>

#include "report/export/crypto_hash.h"

namespace vgl {

namespace {

constexpr int kRounds = 10;

// The S-box, built from the 4-bit boxes E, its inverse and R.
constexpr std::array<std::uint8_t, 256> MakeSBox() {
    constexpr std::uint8_t e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
    constexpr std::uint8_t r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    std::uint8_t eInverse[16] = {};
    for (int i = 0; i < 16; ++i)
        eInverse[e[i]] = std::uint8_t(i);
    std::array<std::uint8_t, 256> s{};
    for (int u = 0; u < 256; ++u) {
        const std::uint8_t high = e[u >> 4], low = eInverse[u & 15];
        const std::uint8_t mixed = r[high ^ low];
        s[std::size_t(u)] = std::uint8_t((e[high ^ mixed] << 4) | eInverse[low ^ mixed]);
    }
    return s;
}

constexpr std::uint8_t Times(std::uint8_t a, int factor) {
    std::uint8_t product = 0;
    for (; factor; factor >>= 1) {
        if (factor & 1)
            product ^= a;
        a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return product;
}

constexpr std::array<std::uint8_t, 256> kSBox = MakeSBox();

// Row k of the tables: the product of S[x] in column k with the circulant matrix, so that a row of
// the next state is the XOR of the eight tables at the bytes that the shift brings into it.
constexpr std::array<std::array<std::uint64_t, 256>, 8> MakeTables() {
    constexpr int circulant[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (int x = 0; x < 256; ++x) {
        std::uint64_t row = 0;
        for (int j = 0; j < 8; ++j)
            row = (row << 8) | Times(kSBox[std::size_t(x)], circulant[j]);
        for (int k = 0; k < 8; ++k)
            t[std::size_t(k)][std::size_t(x)] = k == 0 ? row : (row >> (8 * k)) | (row << (64 - 8 * k));
    }
    return t;
}

constexpr std::array<std::array<std::uint64_t, 256>, 8> kTables = MakeTables();

// The round constants: the first row is eight successive S-box entries, the other rows 0.
constexpr std::array<std::uint64_t, kRounds + 1> MakeRoundConstants() {
    std::array<std::uint64_t, kRounds + 1> rc{};
    for (int r = 1; r <= kRounds; ++r)
        for (int j = 0; j < 8; ++j)
            rc[std::size_t(r)] = (rc[std::size_t(r)] << 8) | kSBox[std::size_t(8 * (r - 1) + j)];
    return rc;
}

constexpr std::array<std::uint64_t, kRounds + 1> kRoundConstants = MakeRoundConstants();

using TRows = std::array<std::uint64_t, 8>;

// S-box, shift and diffusion of the rows, then `key` added.
inline void Round(const TRows& in, TRows& out, const TRows& key) {
    for (int i = 0; i < 8; ++i) {
        std::uint64_t row = key[std::size_t(i)];
        for (int k = 0; k < 8; ++k)
            row ^= kTables[std::size_t(k)][std::uint8_t(in[std::size_t((i - k) & 7)] >> (56 - 8 * k))];
        out[std::size_t(i)] = row;
    }
}

} // namespace

void TCryptoWhirlpool::Reset() {
    TCryptoHash::Reset();
    FState.fill(0);
}

void TCryptoWhirlpool::Compress(const std::uint8_t* chunk) {
    TRows block{}, key = FState, state{}, next{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            block[std::size_t(i)] = (block[std::size_t(i)] << 8) | chunk[8 * i + j];
        state[std::size_t(i)] = block[std::size_t(i)] ^ key[std::size_t(i)];
    }
    for (int r = 1; r <= kRounds; ++r) {
        TRows constant{};
        constant[0] = kRoundConstants[std::size_t(r)];
        Round(key, next, constant);
        key = next;
        Round(state, next, key);
        state = next;
    }
    for (int i = 0; i < 8; ++i)
        FState[std::size_t(i)] ^= state[std::size_t(i)] ^ block[std::size_t(i)];
}

void TCryptoWhirlpool::CopyDigest(std::uint8_t* digest) const {
    for (int i = 0; i < 64; ++i)
        digest[i] = std::uint8_t(FState[std::size_t(i / 8)] >> (56 - 8 * (i % 8)));
}

} // namespace vgl
