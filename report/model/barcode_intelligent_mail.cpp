/*
 * Encodes a USPS Intelligent Mail barcode through a fixed chain. IntelligentMailBars strips
 * separators, and IntelligentMailValue packs the digits into a 13-byte big-endian integer.
 * IntelligentMailCrc11 computes an 11-bit frame check over that value, and
 * IntelligentMailCodewords splits it into ten codewords. IntelligentMailCharacters looks each
 * codeword up in the N-of-13 tables and inverts it by the frame check bits, then kBarMap picks two
 * bits per bar. The frame check feeds both the codeword and the character stage, so it is computed
 * from the value before either.
 */
#include "report/model/barcode_intelligent_mail.h"

#include "platform/rtl/exceptions.h"

namespace vgl {

namespace {

using u128 = unsigned __int128;

[[noreturn]] void InvalidBarcode() {
    throw Exception(u"Invalid Barcode");
}

// The N-of-13 character table of the standard: every 13-bit value with N bits set, taken in
// ascending order; a value and its bit mirror fill the table from the front in pairs, a value
// that is its own mirror fills it from the back.
template <std::size_t Length> constexpr std::array<int, Length> NOf13Table(int n) {
    std::array<int, Length> table{};
    // Paired values fill from index 0 upward and self-mirrored values from the end downward.
    // Length must equal the number of 13-bit values with n bits set (1287 for five, 78 for two)
    // for the two cursors to meet.
    std::size_t lower = 0, upper = Length - 1;
    // 8192 covers every 13-bit value, scanned in ascending order.
    for (int count = 0; count < 8192; ++count) {
        int bits = 0, reverse = 0;
        for (int k = 0; k < 13; ++k) {
            bits += (count >> k) & 1;
            reverse |= ((count >> k) & 1) << (12 - k);
        }
        // A value whose mirror is smaller was already stored as that mirror's partner. For n = 2,
        // value 3 stores 3 and 6144, so 6144 is skipped when reached.
        if (bits != n || reverse < count)
            continue;
        if (reverse == count) {
            // For n = 2 the smallest self-mirrored value is 160 (bits 5 and 7), which lands in the
            // last slot, as the static_assert checks.
            table[upper--] = count;
        } else {
            table[lower++] = count;
            table[lower++] = reverse;
        }
    }
    return table;
}

constexpr std::array<int, 1287> kTable5Of13 = NOf13Table<1287>(5);
constexpr std::array<int, 78> kTable2Of13 = NOf13Table<78>(2);
static_assert(kTable5Of13[0] == 31 && kTable5Of13[1286] == 496);
static_assert(kTable2Of13[0] == 3 && kTable2Of13[77] == 160);

// Each bar's descender and ascender: the character (0–9 for A–J) and the bit that draws it.
struct BarSource {
    // Character indexes 0–9 stand for A–J; bit numbers count from 0 within the 13-bit character.
    std::uint8_t DescenderChar, DescenderBit, AscenderChar, AscenderBit;
};
// One entry per bar, left to right; IntelligentMailBars emits one bar for each of these 65
// entries.
constexpr BarSource kBarMap[65] = {
    {7, 2, 4, 3},  {1, 10, 0, 0}, {9, 12, 2, 8}, {5, 5, 6, 11}, {8, 9, 3, 1},  {0, 1, 5, 12},  {2, 5, 1, 8},
    {4, 4, 9, 11}, {6, 3, 8, 10}, {3, 9, 7, 6},  {5, 11, 1, 4}, {8, 5, 2, 12}, {9, 10, 0, 2},  {7, 1, 6, 7},
    {3, 6, 4, 9},  {0, 3, 8, 6},  {6, 4, 2, 7},  {1, 1, 9, 9},  {7, 10, 5, 2}, {4, 0, 3, 8},   {6, 2, 0, 4},
    {8, 11, 1, 0}, {9, 8, 3, 12}, {2, 6, 7, 7},  {5, 1, 4, 10}, {1, 12, 6, 9}, {7, 3, 8, 0},   {5, 8, 9, 7},
    {4, 6, 2, 10}, {3, 4, 0, 5},  {8, 4, 5, 7},  {7, 11, 1, 9}, {6, 0, 9, 6},  {0, 6, 4, 8},   {2, 1, 3, 2},
    {5, 9, 8, 12}, {4, 11, 6, 1}, {9, 5, 7, 4},  {3, 3, 1, 2},  {0, 7, 2, 0},  {1, 3, 4, 1},   {6, 10, 3, 5},
    {8, 7, 9, 4},  {2, 11, 5, 6}, {0, 8, 7, 12}, {4, 2, 8, 1},  {5, 10, 3, 0}, {9, 3, 0, 9},   {6, 5, 2, 4},
    {7, 8, 1, 7},  {5, 0, 4, 5},  {2, 3, 0, 10}, {6, 12, 9, 2}, {3, 11, 1, 6}, {8, 8, 7, 9},   {5, 4, 0, 11},
    {1, 5, 2, 2},  {9, 1, 4, 12}, {8, 3, 6, 6},  {7, 0, 3, 7},  {4, 7, 7, 5},  {0, 12, 1, 11}, {2, 9, 9, 0},
    {6, 8, 5, 3},  {3, 10, 8, 2}};

// Reassembles the 13 bytes most significant first; 104 bits fit in the 128-bit type.
u128 ToInteger(const TIntelligentMailValue& value) {
    u128 v = 0;
    for (std::uint8_t byte : value)
        v = v << 8 | byte;
    return v;
}

} // namespace

TIntelligentMailValue IntelligentMailValue(const AnsiString& digits) {
    const std::size_t n = digits.size();
    if (n != 20 && n != 25 && n != 29 && n != 31)
        InvalidBarcode();
    for (char c : digits)
        if (c < '0' || c > '9')
            InvalidBarcode();
    // The second digit is packed in base 5 below, so it must be 0–4.
    if (digits[1] > '4')
        InvalidBarcode();
    u128 v = 0;
    // Routing digits are accumulated first, so they end up in the most significant part of the
    // value.
    for (std::size_t i = 20; i < n; ++i)
        v = v * 10 + u128(digits[i] - '0');
    // Each routing length has a range of its own above the shorter ones.
    if (n == 25)
        v += 1;
    else if (n == 29)
        v += 100000 + 1;
    else if (n == 31)
        v += 1000000000 + 100000 + 1;
    // The first tracking digit is packed in base 10, the second in base 5, and the remaining 18 in
    // base 10. For example, 25 digits with routing 00000 reach this step with v = 1.
    v = v * 10 + u128(digits[0] - '0');
    v = v * 5 + u128(digits[1] - '0');
    for (std::size_t i = 2; i < 20; ++i)
        v = v * 10 + u128(digits[i] - '0');
    TIntelligentMailValue value{};
    // Fills from the last byte, so index 0 holds the most significant byte, as ToInteger expects.
    for (int i = 12; i >= 0; --i, v >>= 8)
        value[std::size_t(i)] = std::uint8_t(v & 0xFF);
    return value;
}

int IntelligentMailCrc11(const TIntelligentMailValue& value) {
    constexpr int kGenerator = 0x0F35;
    int fcs = 0x07FF;
    auto feed = [&fcs](int data, int bits) {
        for (int k = 0; k < bits; ++k, data <<= 1)
            fcs = (((fcs ^ data) & 0x400) ? (fcs << 1) ^ kGenerator : fcs << 1) & 0x7FF;
    };
    // The first byte holds only the value's top six bits; each byte's bits are fed from bit 10.
    feed(value[0] << 5, 6);
    for (std::size_t i = 1; i < value.size(); ++i)
        feed(value[i] << 3, 8);
    return fcs;
}

std::array<int, 10> IntelligentMailCodewords(const TIntelligentMailValue& value, int fcs) {
    u128 v = ToInteger(value);
    std::array<int, 10> codewords{};
    codewords[9] = int(v % 636);
    v /= 636;
    for (int i = 8; i >= 1; --i) {
        codewords[std::size_t(i)] = int(v % 1365);
        v /= 1365;
    }
    codewords[0] = int(v);
    // J is doubled only after all divisions, so the doubling does not disturb the other codewords.
    codewords[9] *= 2;
    // The top frame check bit is carried in A by adding 659.
    if (fcs & 0x400)
        codewords[0] += 659;
    return codewords;
}

std::array<int, 10> IntelligentMailCharacters(const std::array<int, 10>& codewords, int fcs) {
    std::array<int, 10> characters{};
    for (std::size_t i = 0; i < 10; ++i) {
        const int c = codewords[i];
        // Valid codewords are 0–1364, the combined size of the two tables.
        if (c < 0 || c >= 1287 + 78)
            throw Exception(u"TfrxBarcode: internal Error");
        characters[i] = c < 1287 ? kTable5Of13[std::size_t(c)] : kTable2Of13[std::size_t(c - 1287)];
        // Bit i of the frame check inverts character i, and the mask keeps the result to 13 bits;
        // only frame check bits 0–9 are used here.
        if (fcs & (1 << i))
            characters[i] = ~characters[i] & 0x1FFF;
    }
    return characters;
}

AnsiString IntelligentMailBars(const AnsiString& text) {
    AnsiString digits;
    // Blanks, hyphens and dots are dropped; any other non-digit is left for IntelligentMailValue
    // to reject.
    for (char c : text)
        if (c != ' ' && c != '-' && c != '.')
            digits += c;
    const TIntelligentMailValue value = IntelligentMailValue(digits);
    const int fcs = IntelligentMailCrc11(value);
    const std::array<int, 10> characters = IntelligentMailCharacters(IntelligentMailCodewords(value, fcs), fcs);
    AnsiString bars;
    bars.reserve(65);
    for (const BarSource& s : kBarMap) {
        const bool descender = (characters[s.DescenderChar] >> s.DescenderBit) & 1;
        const bool ascender = (characters[s.AscenderChar] >> s.AscenderBit) & 1;
        // Both bits give F, descender only D, ascender only A, and neither T.
        bars += descender ? (ascender ? 'F' : 'D') : (ascender ? 'A' : 'T');
    }
    return bars;
}

AnsiString IntelligentMailPattern(const AnsiString& bars) {
    // Pattern letters differ from bar letters: A becomes G, D becomes H, F becomes the narrow bar
    // 5 and T becomes the tracker F. Each is followed by a narrow space, so 65 bars give 131
    // characters.
    AnsiString out = "0";
    out.reserve(bars.size() * 2 + 1);
    for (char bar : bars) {
        switch (bar) {
        case 'A':
            out += "G0";
            break;
        case 'D':
            out += "H0";
            break;
        case 'F':
            out += "50";
            break;
        case 'T':
            out += "F0";
            break;
        default:
            throw Exception(u"TfrxBarcode: internal Error");
        }
    }
    return out;
}

} // namespace vgl
