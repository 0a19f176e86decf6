// Fixed digests of the encoder's results for a table of contents: every compaction mode, mixed
// texts, byte runs, escapes, settings and lengths across the symbol sizes. The digests were taken
// from the encoder as it stood before it was tuned for speed; any change in mode choices, bit
// streams, sizes or module matrices shows up here.
#include "codes/aztec_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/codes/carrier_content.h"

namespace vgl {
namespace {

using test::Repeat;

// Byte k of the result is (first + k * step) masked to 8 bits, so runs wrap past 255; for example,
// Bytes(3, 0xFE, 1) gives FE FF 00.
std::string Bytes(std::size_t length, unsigned first, unsigned step) {
    std::string s;
    for (std::size_t k = 0; k < length; ++k)
        s += static_cast<char>((first + k * step) & 0xFF);
    return s;
}

// FNV-1a over status, size, bit length, code words and the dark modules row by row.
std::uint64_t Digest(const TAztecSymbol& symbol) {
    // These are the standard 64-bit FNV-1a offset basis and prime.
    std::uint64_t h = 14695981039346656037ull;
    // Each value is fed as eight bytes, lowest first, whatever its width, so a 16-bit code word
    // adds two data bytes and six zero bytes.
    auto mix = [&h](std::uint64_t value) {
        for (int k = 0; k < 8; ++k) {
            h ^= (value >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(static_cast<std::uint64_t>(symbol.Status));
    mix(static_cast<std::uint64_t>(symbol.InvalidIndex));
    mix(static_cast<std::uint64_t>(symbol.CharCount));
    mix(symbol.ReaderInit ? 1 : 0);
    mix(static_cast<std::uint64_t>(symbol.BitLength));
    mix(static_cast<std::uint64_t>(symbol.CurrentSize));
    mix(static_cast<std::uint64_t>(symbol.DataWords));
    for (std::uint16_t word : symbol.CodeWords)
        mix(word);
    mix(static_cast<std::uint64_t>(symbol.Side()));
    // Each row is packed into 64-bit chunks with the first column in the highest bit, and the
    // remainder is mixed at the row's end. A side of 151 gives chunks of 64, 64 and 23 bits, and a
    // side of 15 gives one chunk of 15 bits.
    for (int row = 0; row < symbol.Side(); ++row) {
        std::uint64_t bits = 0;
        int count = 0;
        for (int column = 0; column < symbol.Side(); ++column) {
            bits = bits << 1 | (symbol.IsDark(row, column) ? 1 : 0);
            if (++count == 64) {
                mix(bits);
                bits = 0;
                count = 0;
            }
        }
        // This mix runs even when the row ended on a full chunk, adding a zero, so rows stay
        // separated in the stream.
        mix(bits);
    }
    return h;
}

// The name must equal the name at the same index in ExpectedDigests, because the test pairs cases
// and digests by position.
struct Case {
    std::string name;
    std::string data;
    TAztecSettings settings;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Each settings object below differs from the default only in the fields set for it, so each
    // case exercises one option.
    const TAztecSettings plain;
    TAztecSettings escape;
    escape.AllowEscape = true;
    TAztecSettings backToUpper;
    backToUpper.BytesAlwaysBackToUpper = true;
    TAztecSettings compact;
    compact.SymbolMode = TAztecCode_SymbolMode::smCompact;
    TAztecSettings full;
    full.SymbolMode = TAztecCode_SymbolMode::smFullRange;
    TAztecSettings program;
    program.SymbolMode = TAztecCode_SymbolMode::smProgram;
    TAztecSettings highEcc;
    highEcc.ECCLevel = 80;
    highEcc.ECCCount = 20;
    TAztecSettings noEcc;
    noEcc.ECCLevel = 0;
    noEcc.ECCCount = 1;
    TAztecSettings large;
    large.MinSize = TAztecCode_Size::azSize_67;

    auto add = [&cases](std::string name, std::string data, const TAztecSettings& settings) {
        cases.push_back({std::move(name), std::move(data), settings});
    };
    add("upper", "HELLO WORLD", plain);
    add("lower", "hello world", plain);
    add("mixed mode", "\x01\x07\x1b@\\^_`|~\x7f", plain);
    add("punctuation", "!\"#$%&'()*+,-./:;<=>?[]{}\r\n. , : ", plain);
    add("digits", "0123456789,.0123", plain);
    // Bytes 31 and 32 straddle the length where an Aztec binary shift moves from a 5-bit count to
    // an extended 11-bit count.
    add("bytes short", Bytes(20, 0x80, 3), plain);
    add("bytes 31", Bytes(31, 0xA0, 1), plain);
    add("bytes 32", Bytes(32, 0xA0, 1), plain);
    add("bytes long", Bytes(700, 0x80, 7), plain);
    add("all bytes", Bytes(256, 0, 1), plain);
    add("mixed text",
        "Order 4711: M\xfcller & S\xf6hne GmbH, Hauptstra\xdf"
        "e 12, 01067 Dresden.\r\nTel. +49 351 1234-0",
        plain);
    add("case switches", "aBcDeFgHiJ kLmN oPqRsT 1a2B3c4D!e?F", plain);
    add("digits in words", "ABC123def456GHI789.,jkl0", plain);
    add("shift chains",
        "A.b,C:d e\x1d"
        "F\x1e"
        "g\x04h",
        plain);
    add("back to upper",
        "abc\xe4\xf6\xfc"
        "DEF\xe4"
        "ghi",
        backToUpper);
    // These escape cases only behave as escapes under the escape settings; the "escape off" case
    // feeds similar text as plain data.
    add("escapes", "\\0301\\G\\R\\E\\\\ABC\\F\\0041xyz", escape);
    add("escape reader init", "\\RData", escape);
    add("bad escape", "abc\\Zdef", escape);
    add("escape off", "\\0301\\G", plain);
    add("compact", "Compact symbol 42", compact);
    add("full range", "A", full);
    add("program", Repeat("Program 7. ", 400), program);
    add("high ecc", Repeat("High ECC 12345 ", 60), highEcc);
    add("no ecc", Bytes(70, 0x90, 5), noEcc);
    add("min size 67", "A", large);
    add("carrier", test::CarrierContent(), escape);
    add("carrier plain", test::CarrierContent(), plain);
    // The digest includes Status and InvalidIndex, so failing encodes are pinned as well as
    // successful ones.
    add("too long", Repeat("\xe4", 2000), plain);
    add("empty", "", plain);
    // Lengths across every size for a digit text, a word text and a byte text.
    for (std::size_t length :
         {1,    5,    12,   20,   33,   48,   60,   77,   90,   110,  140,  170,  200,  240,  280,
          330,  380,  430,  490,  550,  620,  700,  780,  870,  960,  1060, 1160, 1270, 1380, 1500,
          1620, 1750, 1880, 2020, 2170, 2320, 2480, 2650, 2830, 3020, 3220, 3430, 3650, 3832, 3900}) {
        // The byte text takes half the length and names itself by that half, so length 1 yields
        // "bytes 0" with empty data. Every generated name must stay distinct from the fixed cases
        // above.
        add("digits " + std::to_string(length), Repeat("0123456789", length), plain);
        add("words " + std::to_string(length), Repeat("Parcel 42, Dresden; ", length), plain);
        add("bytes " + std::to_string(length / 2), Bytes(length / 2, 0x81, 11), plain);
    }
    return cases;
}

struct Expected {
    const char* name;
    std::uint64_t digest;
};

// Taken once from the encoder before the speed work; regenerate only for an intended change.
const Expected ExpectedDigests[] = {
#include "tests/codes/aztec_matrix_digests.inc"
};

TEST(AztecMatrixDigestTest, EveryMatrixIsUnchanged) {
    const std::vector<Case> cases = Cases();
    // With this variable set, the test prints each case's current digest in the form the included
    // table uses, then skips all comparisons. This is how the table is regenerated.
    const bool print = std::getenv("VGL_PRINT_AZTEC_DIGESTS") != nullptr;
    if (print) {
        for (const Case& c : cases)
            std::printf("    {\"%s\", 0x%016llxull},\n", c.name.c_str(),
                        static_cast<unsigned long long>(Digest(EncodeAztec(c.data, c.settings))));
        GTEST_SKIP() << "digests printed";
    }
    // The count and each name are asserted before any digest is compared. Otherwise a table out of
    // step with Cases() would compare digests of different cases.
    ASSERT_EQ(std::size(ExpectedDigests), cases.size());
    // Sizes are indexed by CurrentSize and marked only for encodes with Ok status. The final loop
    // therefore demands a successful symbol of each size.
    std::vector<bool> sizes(AztecSizeCount, false);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        ASSERT_EQ(c.name, ExpectedDigests[k].name);
        const TAztecSymbol symbol = EncodeAztec(c.data, c.settings);
        if (symbol.Status == TAztecStatus::Ok)
            sizes[static_cast<int>(symbol.CurrentSize)] = true;
        // EXPECT rather than ASSERT lets every differing case be reported in one run, each tagged
        // with its name.
        EXPECT_EQ(Digest(symbol), ExpectedDigests[k].digest) << c.name;
    }
    // The table reaches every symbol size.
    for (int size = 0; size < AztecSizeCount; ++size)
        EXPECT_TRUE(sizes[size]) << "no case of size " << size;
}

} // namespace
} // namespace vgl
