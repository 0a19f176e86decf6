// The symbols no decoder here reads (MSI, Pharmacode, Plessey, POSTNET, Intelligent Mail),
// compared with zint's own drawing of them. `zint --dump` prints each row of modules as
// hexadecimal digits; the four-state codes have one row per bar height.
#include "report/model/barcode_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/model/barcode_intelligent_mail.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class BarcodeZint : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HasTool("zint"))
            GTEST_SKIP() << "zint is not installed (test.sh installs the Debian package zint)";
    }

    // The module rows zint draws, "1" for a dark module; trailing spaces of the dump cut off.
    static std::vector<std::string> Rows(int symbology, const std::string& data, const std::string& options = "") {
        const std::string out = test::Shell("zint -b " + std::to_string(symbology) + " " + options + " --dump -d '" +
                                            data + "' 2>/dev/null");
        std::vector<std::string> rows(1);
        for (char c : out) {
            if (c == '\n') {
                rows.emplace_back();
            } else if (std::isxdigit(static_cast<unsigned char>(c))) {
                const int v = std::stoi(std::string(1, c), nullptr, 16);
                for (int bit = 3; bit >= 0; --bit)
                    rows.back() += (v >> bit) & 1 ? '1' : '0';
            }
        }
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        for (std::string& row : rows)
            row.erase(row.find_last_not_of('0') + 1);
        return rows;
    }
};

// Our pattern as modules at ratio 2: "1" for every module of a bar, "0" of a space.
std::string Modules(const AnsiString& pattern) {
    const TBarcodeModules modules = BarcodeModules(1, 2.0);
    std::string out;
    for (char c : pattern) {
        const TBarcodeElement e = BarcodePatternElement(c);
        out += std::string(std::size_t(modules[e.Size]), e.Kind == TBarcodeElementKind::Space ? '0' : '1');
    }
    return out;
}

// The bars of a pattern in order, spaces left out: the pattern characters themselves.
std::string Bars(const AnsiString& pattern) {
    std::string out;
    for (char c : pattern)
        if (BarcodePatternElement(c).Kind != TBarcodeElementKind::Space)
            out += c;
    return out;
}

struct TMsiCase {
    const char* Name;
    const char* Text;
    bool Checksum;
};

class BarcodeZintMsi : public BarcodeZint, public ::testing::WithParamInterface<TMsiCase> {};

TEST_P(BarcodeZintMsi, ModulesEqual) {
    const TMsiCase& c = GetParam();
    const std::vector<std::string> rows = Rows(47, c.Text, c.Checksum ? "--vers=1" : "--vers=0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Modules(EncodeBarcode(bcCodeMSI, c.Text, c.Checksum, csmModulo10).Pattern), rows[0]);
}

const TMsiCase kMsi[] = {
    {"SevenDigits", "1234567", false},  {"SevenDigitsWithCheckDigit", "1234567", true},
    {"TenDigits", "0123456789", false}, {"TenDigitsWithCheckDigit", "0123456789", true},
    {"OneDigits", "9", false},          {"OneDigitsWithCheckDigit", "9", true},
    {"FiveDigits", "80523", false},     {"FiveDigitsWithCheckDigit", "80523", true},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeZintMsi, ::testing::ValuesIn(kMsi), test::RowName());

TEST(BarcodeMsi, CheckDigitEndsTheData) {
    // zint shows "12345674": the check digit 4 ends the data.
    EXPECT_EQ(EncodeBarcode(bcCodeMSI, "1234567", true, csmModulo10).Pattern,
              EncodeBarcode(bcCodeMSI, "12345674", false, csmModulo10).Pattern);
}

TEST(BarcodePharmacode, BarsOfAKnownNumber) {
    // 123457 in base 2 is 11110001001000001: without its leading 1, wide ×3, narrow ×3, wide,
    // narrow ×2, wide, narrow ×5, wide.
    EXPECT_EQ(Bars(EncodeBarcode(bcPharmacode, "123456", false, csmModulo10).Pattern), "7775557557555557");
}

struct TTextCase {
    const char* Name;
    const char* Text;
};

class BarcodeZintPharmacode : public BarcodeZint, public ::testing::WithParamInterface<TTextCase> {};

TEST_P(BarcodeZintPharmacode, ModulesEqual) {
    const char* text = GetParam().Text;
    const std::vector<std::string> rows = Rows(51, text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Modules(EncodeBarcode(bcPharmacode, text, false, csmModulo10).Pattern), rows[0]);
}

// zint starts at 3.
const TTextCase kPharmacodes[] = {
    {"Six", "123456"}, {"Lowest", "3"}, {"Four", "4"}, {"Highest", "131070"}, {"Max16Bit", "65535"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeZintPharmacode, ::testing::ValuesIn(kPharmacodes), test::RowName());

std::string BitString(const std::vector<bool>& bits) {
    std::string s;
    for (bool b : bits)
        s += b ? '1' : '0';
    return s;
}

TEST(BarcodePlessey, BitsAndPatternOfAKnownText) {
    EXPECT_EQ(BitString(PlesseyBits("12", true)), "1000"
                                                  "0100"
                                                  "0001"
                                                  "0111");
    // The pattern: start, each bit, end.
    AnsiString expected = "71715371";
    for (bool bit : PlesseyBits("12", true))
        expected += bit ? "71" : "53";
    EXPECT_EQ(EncodeBarcode(bcCodePlessey, "12", true, csmModulo10).Pattern, expected + "8535351717");
}

class BarcodeZintPlessey : public BarcodeZint, public ::testing::WithParamInterface<TTextCase> {};

// zint draws a 1 as a wide bar and a narrow space, a 0 the other way round, four modules each,
// after its four start bits.
TEST_P(BarcodeZintPlessey, BitsEqual) {
    const char* text = GetParam().Text;
    const std::vector<std::string> rows = Rows(86, text);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<bool> ours = PlesseyBits(text, true);
    std::string theirs;
    for (std::size_t i = 0; i < ours.size(); ++i)
        theirs += rows[0].substr(16 + 4 * i, 4) == "1110" ? '1' : '0';
    EXPECT_EQ(BitString(ours), theirs);
}

const TTextCase kPlessey[] = {
    {"TwoDigits", "12"},
    {"AllSixteenDigits", "0123456789ABCDEF"},
    {"OneLetter", "F"},
    {"Mixed", "A0B1"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeZintPlessey, ::testing::ValuesIn(kPlessey), test::RowName());

struct TPostNetCase {
    const char* Name;
    const char* Data;
    const char* Text;
};

class BarcodeZintPostNet : public BarcodeZint, public ::testing::WithParamInterface<TPostNetCase> {};

// zint appends the check digit itself; our text carries it.
TEST_P(BarcodeZintPostNet, BarsEqual) {
    const TPostNetCase& c = GetParam();
    const std::vector<std::string> rows = Rows(40, c.Data);
    ASSERT_EQ(rows.size(), 2u);
    std::string theirs;
    for (std::size_t x = 0; x < rows[1].size(); ++x)
        if (rows[1][x] == '1')
            theirs += x < rows[0].size() && rows[0][x] == '1' ? '5' : 'A';
    EXPECT_EQ(Bars(EncodeBarcode(bcCodePostNet, c.Text, false, csmModulo10).Pattern), theirs);
}

const TPostNetCase kPostNet[] = {
    {"ZipPlusFour", "555551237", "5555512372"},
    {"Zip", "12345", "123455"},
    {"DeliveryPoint", "01234567890", "012345678905"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeZintPostNet, ::testing::ValuesIn(kPostNet), test::RowName());

class BarcodeZintIntelligentMail : public BarcodeZint, public ::testing::WithParamInterface<TTextCase> {};

TEST_P(BarcodeZintIntelligentMail, BarsEqual) {
    const std::string text = GetParam().Text;
    const std::string data = text.substr(0, 20) + (text.size() > 20 ? "-" + text.substr(20) : "");
    const std::vector<std::string> rows = Rows(85, data);
    ASSERT_EQ(rows.size(), 3u);
    std::string theirs;
    for (std::size_t x = 0; x < 129; x += 2) {
        const bool up = x < rows[0].size() && rows[0][x] == '1';
        const bool down = x < rows[2].size() && rows[2][x] == '1';
        theirs += up ? (down ? 'F' : 'A') : (down ? 'D' : 'T');
    }
    EXPECT_EQ(IntelligentMailBars(text.c_str()), theirs);
}

const TTextCase kIntelligentMail[] = {
    {"TrackingOnly", "01234567094987654321"},     {"ZipFive", "0123456709498765432101234"},
    {"ZipNine", "01234567094987654321012345678"}, {"ZipEleven", "0123456709498765432101234567891"},
    {"HighestFields", "44999999999999999999"},    {"AllZero", "00000000000000000000"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeZintIntelligentMail, ::testing::ValuesIn(kIntelligentMail), test::RowName());

} // namespace
} // namespace vgl
