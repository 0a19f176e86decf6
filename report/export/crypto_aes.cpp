/*
 * Implements the AES block cipher from tables built at compile time: the S-box, its inverse, and
 * four 32-bit lookup tables for each direction that fold byte substitution and column mixing into
 * one lookup per state byte. The constructor expands the key into FEncrypt and derives FDecrypt
 * from it, so Encrypt and Decrypt need only a constructed object. Both directions run the same
 * Cipher routine. The two directions differ only in their tables, final S-box and round keys, and
 * in which way rows shift. A state column is a 32-bit word with its first byte highest, which is
 * how Load, Store and Byte read it.
 */
#include "report/export/crypto_aes.h"

#include <string.h>

namespace vgl {

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t Times(std::uint8_t a, std::uint8_t b) {
    // Shift-and-add: each set bit of b adds (XORs) the current multiple of a, and a is doubled,
    // reduced by 0x1B when its top bit falls out. Example: 0x13 = 16 + 2 + 1, so Times(0x57, 0x13)
    // = 0x07 ^ 0xAE ^ 0x57 = 0xFE.
    std::uint8_t product = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            product ^= a;
        a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return product;
}

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) {
    // n must lie in 1 to 7 so that neither shift reaches 8; the S-box uses 1 to 4.
    return std::uint8_t((x << n) | (x >> (8 - n)));
}

// The S-box: the multiplicative inverse (0 for 0), then the affine map.
constexpr std::array<std::uint8_t, 256> MakeSBox() {
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inverse = 0;
        // Brute-force search for the y with x·y = 1; for x = 0 the loop never runs and the inverse
        // stays 0.
        for (int y = 1; y < 256 && x != 0; ++y)
            if (Times(std::uint8_t(x), std::uint8_t(y)) == 1) {
                inverse = std::uint8_t(y);
                break;
            }
        // The byte XOR its rotations by 1 to 4 bits XOR 0x63 is the affine map, so S(0) = 0x63.
        s[std::size_t(x)] = std::uint8_t(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                                         Rotl8(inverse, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<std::uint8_t, 256> kSBox = MakeSBox();

constexpr std::array<std::uint8_t, 256> MakeInverseSBox() {
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x)
        s[kSBox[std::size_t(x)]] = std::uint8_t(x);
    return s;
}

constexpr std::array<std::uint8_t, 256> kInverseSBox = MakeInverseSBox();

constexpr std::uint32_t Word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | d;
}

constexpr std::uint32_t Rotr32(std::uint32_t x, int n) {
    // The n == 0 case keeps table 0 from shifting a 32-bit value by 32, which C++ leaves
    // undefined.
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

using TTables = std::array<std::array<std::uint32_t, 256>, 4>;

// Table k: the column that the byte in row k of a column gives after the S-box (or its inverse)
// and the column mixing (or its inverse).
constexpr TTables MakeTables(bool inverse) {
    TTables t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = inverse ? kInverseSBox[std::size_t(x)] : kSBox[std::size_t(x)];
        // (14, 9, 13, 11) and (2, 1, 1, 3) are the first columns of the inverse and forward mixing
        // matrices. Rotating right by 8k gives what the byte in row k adds to its column.
        const std::uint32_t column = inverse ? Word(Times(s, 14), Times(s, 9), Times(s, 13), Times(s, 11))
                                             : Word(Times(s, 2), s, s, Times(s, 3));
        for (int k = 0; k < 4; ++k)
            t[std::size_t(k)][std::size_t(x)] = Rotr32(column, 8 * k);
    }
    return t;
}

constexpr TTables kEncryptTables = MakeTables(false);
constexpr TTables kDecryptTables = MakeTables(true);

constexpr std::uint8_t Byte(std::uint32_t w, int k) {
    return std::uint8_t(w >> (24 - 8 * k));
}

std::uint32_t SubWord(std::uint32_t w) {
    return Word(kSBox[Byte(w, 0)], kSBox[Byte(w, 1)], kSBox[Byte(w, 2)], kSBox[Byte(w, 3)]);
}

std::uint32_t InverseMixColumn(std::uint32_t w) {
    const TTables& t = kDecryptTables;
    // The decrypt tables apply the inverse S-box first, so feeding them S-box outputs cancels it
    // and leaves only the inverse column mixing of w.
    return t[0][kSBox[Byte(w, 0)]] ^ t[1][kSBox[Byte(w, 1)]] ^ t[2][kSBox[Byte(w, 2)]] ^ t[3][kSBox[Byte(w, 3)]];
}

std::uint32_t Load(const std::uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

void Store(std::uint8_t* p, std::uint32_t w) {
    for (int k = 0; k < 4; ++k)
        p[k] = Byte(w, k);
}

// The rounds of the cipher (or of the equivalent inverse cipher, whose rows shift the other way).
void Cipher(const TTables& t, const std::array<std::uint8_t, 256>& box, const std::uint32_t* keys, int rounds,
            bool inverse, std::uint8_t* output, const std::uint8_t* input) {
    std::uint32_t s[4], n[4];
    // Initial round-key addition. All of the input is read here, before any output is written,
    // which lets Output and Input be the same buffer.
    for (int c = 0; c < 4; ++c)
        s[c] = Load(input + 4 * c) ^ keys[c];
    // Row k of column c comes from column c + k (encryption) or c - k (decryption).
    const int step = inverse ? 3 : 1;
    // Rounds 1 to rounds − 1 each take four lookups per column. For decryption, step 3 acts as −1
    // modulo 4: row 1 of column 0 comes from column 3.
    for (int r = 1; r < rounds; ++r) {
        for (int c = 0; c < 4; ++c)
            n[c] = t[0][Byte(s[c], 0)] ^ t[1][Byte(s[(c + step) & 3], 1)] ^ t[2][Byte(s[(c + 2 * step) & 3], 2)] ^
                   t[3][Byte(s[(c + 3 * step) & 3], 3)] ^ keys[4 * r + c];
        // The new columns are built in n first because each one reads four old columns.
        for (int c = 0; c < 4; ++c)
            s[c] = n[c];
    }
    // The last round has no column mixing, so the plain S-box bytes are used instead of the
    // tables.
    for (int c = 0; c < 4; ++c)
        n[c] = Word(box[Byte(s[c], 0)], box[Byte(s[(c + step) & 3], 1)], box[Byte(s[(c + 2 * step) & 3], 2)],
                    box[Byte(s[(c + 3 * step) & 3], 3)]) ^
               keys[4 * rounds + c];
    for (int c = 0; c < 4; ++c)
        Store(output + 4 * c, n[c]);
}

} // namespace

TCryptoAES::TCryptoAES(std::span<const std::uint8_t> Key) {
    const std::size_t nk = Key.size() / 4;
    if (Key.size() != 16 && Key.size() != 24 && Key.size() != 32)
        throw ECryptoAESInvalidKeyLength(u"AES-%d is undefined", {std::int64_t(Key.size() * 8)});
    // 4, 6 or 8 key words give 10, 12 or 14 rounds, and words is then 44, 52 or 60. The 60-entry
    // arrays sized from kMaxRounds hold all three.
    FRounds = int(nk) + 6;
    const std::size_t words = 4 * std::size_t(FRounds + 1);
    std::uint8_t rcon = 1;
    for (std::size_t i = 0; i < words; ++i) {
        if (i < nk) {
            FEncrypt[i] = Load(Key.data() + 4 * i);
            continue;
        }
        std::uint32_t w = FEncrypt[i - 1];
        if (i % nk == 0) {
            // Rotating right by 24 is the one-byte left rotation of the key schedule. rcon doubles
            // in GF(2^8) after each use: 1, 2, 4, …, 0x80, 0x1B, 0x36.
            w = SubWord(Rotr32(w, 24)) ^ (std::uint32_t(rcon) << 24);
            rcon = Times(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            w = SubWord(w);
        }
        FEncrypt[i] = FEncrypt[i - nk] ^ w;
    }
    // Keys for the equivalent inverse cipher: round order reversed, with inverse column mixing on
    // every round key except the first and last, so decryption rounds keep the table form of
    // encryption.
    for (int r = 0; r <= FRounds; ++r)
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t w = FEncrypt[std::size_t(4 * (FRounds - r) + c)];
            FDecrypt[std::size_t(4 * r + c)] = r == 0 || r == FRounds ? w : InverseMixColumn(w);
        }
}

TCryptoAES::~TCryptoAES() {
    // explicit_bzero is not dropped as a dead store, so the key schedules are cleared before the
    // memory is released.
    explicit_bzero(FEncrypt.data(), sizeof FEncrypt);
    explicit_bzero(FDecrypt.data(), sizeof FDecrypt);
}

void TCryptoAES::Encrypt(std::uint8_t* Output, const std::uint8_t* Input) const {
    Cipher(kEncryptTables, kSBox, FEncrypt.data(), FRounds, false, Output, Input);
}

void TCryptoAES::Decrypt(std::uint8_t* Output, const std::uint8_t* Input) const {
    Cipher(kDecryptTables, kInverseSBox, FDecrypt.data(), FRounds, true, Output, Input);
}

} // namespace vgl
