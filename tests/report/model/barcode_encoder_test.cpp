/*
 * Tests the barcode encoder by turning texts into patterns of element characters, painting each
 * pattern as black bars on a white luminance image, and reading the image back with zxing-cpp. It
 * also compares token strings, Code 128 value lists, check digits, display texts and refusal
 * messages with written-out values. DecodePattern is the shared path from pattern to decoded text:
 * BarcodeModules gives each element size its width, and BarcodePatternElement gives each pattern
 * character a kind and a size. MessageOf and TextOrMessage turn a raised Exception into its
 * message, so refusals compare as plain strings in the parameterized row tables. A seeded loop at
 * the end feeds arbitrary bytes to every type.
 */
#include "report/model/barcode_encoder.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "report/model/barcode_intelligent_mail.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The message of the exception `f` raises, or "<none>".
template <class F> std::string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<none>";
}

// Paints a pattern at `unit` pixels per drawing unit (modules 1, 2, 3, 4) with a quiet zone and
// reads it back with zxing-cpp.
struct Decoded {
    std::string Text;
    // The AIM identifier zxing reports, such as "]C1" for a Code 128 symbol that starts with FNC1,
    // which the GS1 and EAN-128 checks below rely on.
    std::string Symbology;
};
// The hints are taken by value, so setFormats changes only this call's copy and a shared hints
// constant stays as it was.
Decoded DecodePattern(const AnsiString& pattern, ZXing::BarcodeFormats format, int unit = 3,
                      ZXing::DecodeHints hints = {}) {
    // With narrow 1 and ratio 2.0 these are {1, 2, 3, 4}, indexed by an element's Size, as the
    // ratio test near the end asserts.
    const TBarcodeModules modules = BarcodeModules(1, 2.0);
    // A quiet zone of 20 drawing units on each side. At the default unit of 3 that is 60 pixels,
    // so the decoder finds white space before the first bar.
    const int quiet = 20 * unit;
    // For the routing label, 222 units at 3 pixels plus 2 × 60 pixels of quiet zone gives an image
    // 786 pixels wide; the height is always 60 rows.
    const int width = BarcodePatternWidth(pattern, modules) * unit + 2 * quiet, height = 60;
    // The image is row-major with one byte per pixel, all set to 255 (white) before any bar is
    // painted.
    std::vector<std::uint8_t> image(std::size_t(width) * height, 255);
    int x = quiet;
    for (char c : pattern) {
        const TBarcodeElement e = BarcodePatternElement(c);
        const int w = modules[e.Size] * unit;
        // Every kind other than Space is painted as a full-height black bar, so any difference in
        // bar heights does not reach the decoder.
        if (e.Kind != TBarcodeElementKind::Space)
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < w; ++k)
                    image[std::size_t(y) * width + x + k] = 0;
        // x advances for spaces as well, which keeps each later bar at its true offset.
        x += w;
    }
    const ZXing::ImageView view(image.data(), width, height, ZXing::ImageFormat::Lum);
    // setReturnCodabarStartEnd makes zxing keep the Codabar start and stop characters, which the
    // Codabar rows expect, for example "A0123456789-$:/.+B".
    const ZXing::Result result = ZXing::ReadBarcode(view, hints.setFormats(format).setReturnCodabarStartEnd(true));
    // A failed read becomes the text "<no decode>", so a test can expect a symbol that must not be
    // read, such as a Code 39 symbol with a wrong check character.
    if (!result.isValid())
        return {"<no decode>", ""};
    return {std::string(result.bytes().begin(), result.bytes().end()), result.symbologyIdentifier()};
}

// The digit string is 27 characters long, so substr keeps all of it; with the "%" this gives the
// 28 characters asserted below.
const AnsiString kRouting = "%" + AnsiString("007110601632015376002000000").substr(0, 27);

TEST(BarcodeEncoder, RoutingTextChoosesSetsAndHasTheLabelWidth) {
    ASSERT_EQ(kRouting.size(), 28u);
    // The "%" needs set B. The following 26 digits go to set C as 13 pairs, and the single digit
    // left over goes back to set B.
    EXPECT_EQ(Code128AutoTokens(kRouting), "&B;%&C;" + kRouting.substr(1, 26) + "&B;" + kRouting.substr(27));
    const std::vector<int> values = Code128Values(Code128AutoTokens(kRouting));
    ASSERT_EQ(values.size(), 19u); // start, %, CODE C, 13 pairs, CODE B, digit, check
    // In Code 128, 104 is Start B, 99 is CODE C and 100 is CODE B. Index 16 follows from start,
    // "%", CODE C and the 13 pairs at indexes 3 to 15.
    EXPECT_EQ(values[0], 104);
    EXPECT_EQ(values[2], 99);
    EXPECT_EQ(values[16], 100);
    const TBarcodeEncoding e = EncodeBarcode(bcCode128, kRouting, false, csmModulo10);
    // Each of the 19 values is 11 modules wide, and the stop adds 13: 209 + 13 = 222.
    EXPECT_EQ(BarcodePatternWidth(e.Pattern, BarcodeModules(1, 2.0)), 222);
    EXPECT_EQ(DecodePattern(e.Pattern, ZXing::BarcodeFormat::Code128).Text, kRouting);
}

TEST(BarcodeEncoder, Code128PatternsDecode) {
    // The literal is split in two because a hex escape takes every hex digit after it, so "\x1fcd"
    // would read as a single escape.
    const AnsiString mixed = "Ab\x01\x1f"
                             "cd 12345 x";
    // The texts mix control characters (set A), lower case (set B) and digit runs of various
    // lengths (set C), so set switches and shifts are all exercised.
    const std::vector<AnsiString> texts = {"ABC", "abc def",           mixed,  "AB1234", "AB12345", "1234567890",
                                           "x",   "\x02\x03\x04z\x05", "a\x01"};
    for (const AnsiString& text : texts) {
        const TBarcodeEncoding e = EncodeBarcode(bcCode128, text, false, csmModulo10);
        EXPECT_EQ(DecodePattern(e.Pattern, ZXing::BarcodeFormat::Code128).Text, text) << text;
    }
    // "HELLO 42" has only characters that both set A and set B hold, so a forced set must still
    // round-trip.
    for (TfrxBarcodeType type : {bcCode128A, bcCode128B}) {
        const TBarcodeEncoding e = EncodeBarcode(type, "HELLO 42", false, csmModulo10);
        EXPECT_EQ(DecodePattern(e.Pattern, ZXing::BarcodeFormat::Code128).Text, "HELLO 42");
    }
    // Set C only encodes pairs of digits, so the count is even here; "12345" is refused in the
    // error test.
    const TBarcodeEncoding c = EncodeBarcode(bcCode128C, "123456", false, csmModulo10);
    EXPECT_EQ(DecodePattern(c.Pattern, ZXing::BarcodeFormat::Code128).Text, "123456");
}

struct TCode128SetCase {
    const char* Name;
    AnsiString Text, Tokens;
};

class BarcodeEncoderCode128Set : public ::testing::TestWithParam<TCode128SetCase> {};

TEST_P(BarcodeEncoderCode128Set, ChoiceRules) {
    const TCode128SetCase& c = GetParam();
    // Tokens "&A;", "&B;" and "&C;" pick a set, "&S;" shifts a single character into the other
    // set, and "&1;" is FNC1.
    EXPECT_EQ(Code128AutoTokens(c.Text), c.Tokens) << c.Text;
}

// In the digit rows, a run of four digits at the end stays in B. A run of five moves its leading
// even part, 1234, to C and returns to B for the 5.
const TCode128SetCase kCode128SetCases[] = {
    {"OneSet", "ABC", "&B;ABC"},
    {"FourDigitsAtTheEndStayInB", "AB1234", "&B;AB1234"},              // four digits at the end stay in B
    {"FiveDigitsSwitchForTheEvenPart", "AB12345", "&B;AB&C;1234&B;5"}, // five switch for the even part
    {"OneCharacterOfTheOtherSetShifted", "a\x01", "&B;a&S;\x01"},      // one character of the other set is shifted
    {"ControlCharactersInA", "\x01\x02z", "&A;\x01\x02&S;z"},
    {"CodeSetTokensRemovedFirst", "&a;ABC&C;", "&B;ABC"}, // code-set tokens are removed first
    {"Fnc1AndDigitsInC", "&1;0112345678901234", "&C;&1;0112345678901234"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderCode128Set, ::testing::ValuesIn(kCode128SetCases), test::RowName());

TEST(BarcodeEncoder, Code128ValuesAndWidth) {
    const std::vector<int> abc = Code128Values("&B;ABC");
    // The check value is (104 + 1·33 + 2·34 + 3·35) mod 103 = 310 mod 103 = 1, where A, B and C
    // are 33, 34 and 35 in set B.
    EXPECT_EQ(abc.back(), 1);
    // The pattern is five values of 11 modules plus a 13-module stop, 68 in all; the expression
    // adds 2 to reach 70.
    EXPECT_EQ(2 + BarcodePatternWidth(Code128Pattern(abc), BarcodeModules(1, 2.0)), 70);
}

TEST(BarcodeEncoder, Code128Errors) {
    const std::string invalid = "Invalid Barcode";
    // Refused cases: an odd digit count in set C, an empty text, DEL, a byte above 127, the tokens
    // "&2;" and "&4;", a shift inside set C, a shift with nothing after it, and values without a
    // leading set token.
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode128C, "12345", false, csmNone); }), invalid);
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode128, "", false, csmNone); }), invalid);
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode128, "AB\x7f", false, csmNone); }), invalid);
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode128, "\xe9", false, csmNone); }), invalid);
    EXPECT_EQ(MessageOf([] { Code128Values("&C;12&2;"); }), invalid);
    EXPECT_EQ(MessageOf([] { Code128Values("&C;12&4;"); }), invalid);
    EXPECT_EQ(MessageOf([] { Code128Values("&C;&S;1"); }), invalid);
    EXPECT_EQ(MessageOf([] { Code128Values("&B;A&S;"); }), invalid);
    EXPECT_EQ(MessageOf([] { Code128Values("ABC"); }), invalid);
    // The GS1 AI 01 needs 14 digits, so "(01)1234" is refused with the same message as the plain
    // Code 128 errors.
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcGS1Code128, "(01)1234", false, csmNone); }), invalid);
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode_2_5_interleaved, "12(3)", false, csmNone); }),
              "Barcode must be numeric");
    // A value the encoder does not take as a type gets its own message rather than "Invalid
    // Barcode".
    EXPECT_EQ(MessageOf([] { EncodeBarcode(TfrxBarcodeType(32), "1", false, csmNone); }),
              "TfrxBarcode: wrong BarcodeType");
    // '4' is not an element character, so asking for its element is an error.
    EXPECT_EQ(MessageOf([] { BarcodePatternElement('4'); }), "TfrxBarcode: internal Error");
}

TEST(BarcodeEncoder, Ean128AndGs1) {
    // The EAN-128 types put FNC1 ("&1;") right after the set token. The C variant drops the
    // parentheses around the AI.
    EXPECT_EQ(Code128Tokens(bcCodeEAN128, "0112345678901234", false, csmNone), "&C;&1;0112345678901234");
    EXPECT_EQ(Code128Tokens(bcCodeEAN128C, "(01)12345678901234", false, csmNone), "&C;&1;0112345678901234");
    EXPECT_EQ(Code128Tokens(bcCodeEAN128B, "&FNC1;AB", false, csmNone), "&B;&1;AB");
    // With a check digit, "12" becomes "123": from the right, 2·3 + 1·1 = 7, and 10 − 7 = 3.
    EXPECT_EQ(Code128Tokens(bcCodeEAN128A, "12", true, csmModulo10), "&A;&1;123");

    const Decoded gs1 = DecodePattern(EncodeBarcode(bcGS1Code128, "(01)12345678901234", false, csmNone).Pattern,
                                      ZXing::BarcodeFormat::Code128);
    // zxing returns the data without the FNC1, and the "]C1" identifier shows that FNC1 came
    // first.
    EXPECT_EQ(gs1.Text, "0112345678901234");
    EXPECT_EQ(gs1.Symbology, "]C1");
    const Decoded ean =
        DecodePattern(EncodeBarcode(bcCodeEAN128, "10ABC", false, csmNone).Pattern, ZXing::BarcodeFormat::Code128);
    EXPECT_EQ(ean.Text, "10ABC");
    EXPECT_EQ(ean.Symbology, "]C1");
}

struct TGs1Case {
    const char* Name;
    AnsiString Text, Tokens;
};

class BarcodeEncoderGs1 : public ::testing::TestWithParam<TGs1Case> {};

TEST_P(BarcodeEncoderGs1, Conversion) {
    const TGs1Case& c = GetParam();
    // An empty expected string marks a refusal, because GS1ToCode128 returns an empty string
    // rather than raising.
    EXPECT_EQ(GS1ToCode128(c.Text), c.Tokens) << c.Text;
}

const TGs1Case kGs1Cases[] = {
    {"FixedLength", "(01)12345678901234", "&1;0112345678901234"},
    {"TwoVariableLength", "(10)ABC(21)123", "&1;10ABC&1;21123"},
    {"TooShortForAFixedAI", "(01)1234", ""},                               // too short for a fixed AI
    {"Row9X", "(99)A", "&1;99A"},                                          // the row 9X
    {"BracketNotStartingAnAIStaysData", "(10)A(B(21)1", "&1;10A(B&1;211"}, // "(" not starting an AI stays data
    {"AI711Before71X", "(711)X", "&1;711X"},                               // 711 before 71X
    {"FourDigitAI", "(3103)123456", "&1;3103123456"},
    {"EmptyBrackets", "()", ""},
    {"UnclosedAI", "(10", ""},
    {"NoBracketAfterTheAI", "(10ABC", ""},                     // no ")" after the AI
    {"VariableDataTooShort", "(10)", ""},                      // variable data too short
    {"VariableDataTooLong", "(10)" + AnsiString(21, 'x'), ""}, // and too long
    {"DataBeforeTheFirstAI", "x(10)A", ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderGs1, ::testing::ValuesIn(kGs1Cases), test::RowName());

TEST(BarcodeEncoder, TwoOfFiveTypes) {
    // Interleaved: a leading zero for an odd length; with a check digit first.
    EXPECT_EQ(DecodePattern(EncodeBarcode(bcCode_2_5_interleaved, "12345", false, csmModulo10).Pattern,
                            ZXing::BarcodeFormat::ITF)
                  .Text,
              "012345");
    // An odd digit count gets a leading zero, so "123" and "0123" give the same symbol.
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_interleaved, "123", false, csmNone).Pattern,
              EncodeBarcode(bcCode_2_5_interleaved, "0123", false, csmNone).Pattern);
    // The check digit comes before the padding. For "123", 3·3 + 2·1 + 1·3 = 14 gives check 6, and
    // "1236" is already even.
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_interleaved, "123", true, csmModulo10).Pattern,
              EncodeBarcode(bcCode_2_5_interleaved, "1236", false, csmNone).Pattern);
    // Blanks, tabs and line ends around the digits are trimmed before encoding.
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_interleaved, " \t1234\r\n", false, csmNone).Pattern,
              EncodeBarcode(bcCode_2_5_interleaved, "1234", false, csmNone).Pattern);
    const TBarcodeModules m = BarcodeModules(1, 2.0);
    // With no digits the pattern holds only its start and stop: seven elements that add up to 8
    // modules, so exactly one of them is one size larger.
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_interleaved, "", false, csmNone).Pattern, "5050605");
    EXPECT_EQ(BarcodePatternWidth("5050605", m), 8);
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode_2_5_interleaved, "12a4", false, csmNone); }), "Invalid Barcode");

    const AnsiString itf = EncodeBarcode(bcCode_ITF_14, "12345678912345", false, csmNone).Pattern;
    EXPECT_EQ(itf.substr(0, 5), "33333");
    // The first and last five pattern characters are cut off before decoding; only the first five
    // are checked against "33333".
    EXPECT_EQ(DecodePattern(itf.substr(5, itf.size() - 10), ZXing::BarcodeFormat::ITF).Text, "12345678912345");
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode_ITF_14, "1234", false, csmNone); }), "The length should be 14");
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode_ITF_14, "92345678912345", false, csmNone); }),
              "The first character must be 1-8");
    EXPECT_EQ(MessageOf([] { EncodeBarcode(bcCode_ITF_14, "1234567891234X", false, csmNone); }),
              "Only numbers are required");

    // Industrial and matrix against the standard 2-of-5 table, written out here.
    const char* table[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    // In these strings "60" is a wide element plus a space and "50" a narrow one. In matrix, even
    // positions use '6' and '5' and odd positions '1' and '0', and '0' follows each digit. So
    // digit 0 ("nnwwn") adds "5050606050" to industrial and "50615" plus '0' to matrix.
    AnsiString industrial = "55055050", matrix = "705050";
    for (char d : AnsiString("0819")) {
        for (int k = 0; k < 5; ++k) {
            const bool wide = table[d - '0'][k] == 'w';
            industrial += wide ? "60" : "50";
            matrix += k % 2 == 0 ? (wide ? '6' : '5') : (wide ? '1' : '0');
        }
        matrix += '0';
    }
    // "55050550" and "70505" are the stop patterns that follow the last digit.
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_industrial, "0819", false, csmNone).Pattern, industrial + "55050550");
    EXPECT_EQ(EncodeBarcode(bcCode_2_5_matrix, "0819", false, csmNone).Pattern, matrix + "70505");
}

// Encoded texts and refusals of the EAN, UPC and Codabar types. The UPC-A, UPC-E and EAN-8 rows
// with a check digit take the first 11, 6 and 7 digits; UPC-E's check digit is that of the
// number expanded to UPC-A.
struct TEncodedTextCase {
    const char* Name;
    TfrxBarcodeType Type;
    AnsiString Text;
    bool Checksum;
    TfrxCheckSumMethod Method;
    // Compared with the encoder's Text, its human-readable text, or with the message when it
    // raises.
    std::string Expected; // the encoded text, or the message
};

// The row's encoded text, or the message of its refusal.
std::string TextOrMessage(const TEncodedTextCase& c) {
    try {
        // Only Text is returned; the pattern is checked by the decoding rows.
        return EncodeBarcode(c.Type, c.Text, c.Checksum, c.Method).Text;
    } catch (const Exception& e) {
        return e.what();
    }
}

class BarcodeEncoderEanUpcCodabar : public ::testing::TestWithParam<TEncodedTextCase> {};

TEST_P(BarcodeEncoderEanUpcCodabar, TextOrError) {
    EXPECT_EQ(TextOrMessage(GetParam()), GetParam().Expected);
}

// EAN-8 check for 9638507: from the right, weights are 3 and 1 in turn, 7·3 + 0 + 5·3 + 8 + 3·3 +
// 6 + 9·3 = 86, so the check is 4. A supplied check digit is always replaced.
const TEncodedTextCase kEanUpcTextCases[] = {
    {"EAN8CheckDigitAppended", bcCodeEAN8, "9638507", true, csmModulo10, "96385074"},
    {"EAN8KeepsItsFirstDigit", bcCodeEAN8, "96385070", true, csmModulo10, "96385074"},
    {"EAN8Trimmed", bcCodeEAN8, " 9638507\r\n", true, csmModulo10, "96385074"},
    {"EAN8Padded", bcCodeEAN8, "123", false, csmModulo10, "00000123"},
    {"EAN8TooLong", bcCodeEAN8, "123456789", false, csmModulo10, "Invalid Text len (EAN8)"},
    {"EAN8NoDigitByCsmNone", bcCodeEAN8, "1234567", true, csmNone, "Invalid Text len (EAN8)"},
    {"EAN13CheckDigitAppended", bcCodeEAN13, "400638133393", true, csmModulo10, "4006381333931"},
    {"EAN13CheckDigitRecomputed", bcCodeEAN13, "4006381333930", true, csmModulo10, "4006381333931"},
    {"EAN13PaddedBeforeTheCheck", bcCodeEAN13, "123", true, csmModulo10, "0000000001236"},
    {"EAN13Padded", bcCodeEAN13, "400638133393", false, csmModulo10, "0400638133393"},
    {"EAN13TooLong", bcCodeEAN13, "40063813339311", false, csmModulo10, "Invalid Text len (EAN13)"},
    {"EAN13Letter", bcCodeEAN13, "40063813339A", true, csmModulo10, "Invalid Barcode"},
    {"UPCAFirstEleven", bcCodeUPC_A, "04210000526", true, csmModulo10, "042100005264"},
    {"UPCACheckDigitRecomputed", bcCodeUPC_A, "042100005260", true, csmModulo10, "042100005264"},
    {"UPCAPaddedBeforeTheCheck", bcCodeUPC_A, "4210000526", true, csmModulo10, "042100005264"},
    {"UPCATooLong", bcCodeUPC_A, "1234567890123", false, csmModulo10, "Invalid Barcode"},
    {"UPCABracket", bcCodeUPC_A, "12(3", false, csmModulo10, "Barcode must be numeric"},
    {"UPCE0FirstSix", bcCodeUPC_E0, "425261", true, csmModulo10, "4252614"},
    {"UPCE1FirstSix", bcCodeUPC_E1, "425261", true, csmModulo10, "4252611"},
    {"UPCE0CheckDigitRecomputed", bcCodeUPC_E0, "4252619", true, csmModulo10, "4252614"},
    {"UPCECsmNoneLeavesTheDigitOut", bcCodeUPC_E0, "425261", true, csmNone, "425261"},
    {"UPCESampleText", bcCodeUPC_E0, "12345678", false, csmModulo10, "1234567"},
    {"Supp5CheckDigit", bcCodeUPC_Supp5, "12345", true, csmModulo10, "123451"},
    {"Supp5SampleText", bcCodeUPC_Supp5, "12345678", false, csmModulo10, "12345"},
    {"Supp2ShowsACheckDigit", bcCodeUPC_Supp2, "12", true, csmModulo10, "121"},
    {"Supp2Padded", bcCodeUPC_Supp2, "7", false, csmModulo10, "07"},
    {"CodabarKeepsItsTokens", bcCodeCodabar, "&C;1234&D;", false, csmModulo10, "&C;1234&D;"},
    {"CodabarE", bcCodeCodabar, "12E4", false, csmModulo10, "Invalid Barcode"},
    {"CodabarLowerCaseToken", bcCodeCodabar, "&c;12", false, csmModulo10, "Invalid Barcode"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderEanUpcCodabar, ::testing::ValuesIn(kEanUpcTextCases), test::RowName());

TEST(BarcodeEncoder, UpcENoneKeepsTheParitiesAndCodabarShowsItsText) {
    // csmNone keeps the parities of the check digit: the same symbol as with the digit shown.
    EXPECT_EQ(EncodeBarcode(bcCodeUPC_E0, "425261", true, csmNone).Pattern,
              EncodeBarcode(bcCodeUPC_E0, "425261", true, csmModulo10).Pattern);
    // The display text drops the Codabar start and stop tokens: "&A;12&B;-&D;" shows "12-".
    EXPECT_EQ(CodabarDisplayText("&A;12&B;-&D;"), "12-");
}

struct TUpcECase {
    const char* Name;
    AnsiString Six, UpcA;
};

class BarcodeEncoderUpcE : public ::testing::TestWithParam<TUpcECase> {};

TEST_P(BarcodeEncoderUpcE, ExpandsByItsLastDigit) {
    // "425261" ends in 1, so it expands to 0, 42, 1, 0000, 526. An end of 3 gives 0, 123, 00000,
    // 45; an end of 4 gives 0, 1234, 00000, 5; and an end of 5 to 9 gives 0, 12345, 0000 and that
    // digit.
    EXPECT_EQ(UpcEToUpcA(GetParam().Six, '0'), GetParam().UpcA);
}

const TUpcECase kUpcECases[] = {{"LastDigit1", "425261", "04210000526"},
                                {"LastDigit3", "123453", "01230000045"},
                                {"LastDigit4", "123454", "01234000005"},
                                {"LastDigit7", "123457", "01234500007"}};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderUpcE, ::testing::ValuesIn(kUpcECases), test::RowName());

TEST(BarcodeEncoder, UpcEExpandsWithItsNumberSystemAndRefusesShortTexts) {
    // The second argument replaces the leading number system digit. Fewer than six digits are
    // refused.
    EXPECT_EQ(UpcEToUpcA("425261", '1'), "14210000526");
    EXPECT_EQ(MessageOf([] { UpcEToUpcA("42526", '0'); }), "Invalid Barcode");
}

// Every digit of every code set and every parity table row, read back by zxing-cpp.
struct TPatternCase {
    const char* Name;
    TfrxBarcodeType Type;
    AnsiString Text;
    ZXing::BarcodeFormat Format;
    std::string Expected;
};

class BarcodeEncoderEanUpcCodabarPattern : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(BarcodeEncoderEanUpcCodabarPattern, Decodes) {
    const TPatternCase& c = GetParam();
    // Every row encodes with a check digit, so each expected text ends in the computed check, and
    // UPC-E reads back as number system, six digits and check.
    EXPECT_EQ(DecodePattern(EncodeBarcode(c.Type, c.Text, true, csmModulo10).Pattern, c.Format).Text, c.Expected);
}

// Without start and stop tokens, Codabar gets A and B; the tokens "&D;" and "&C;" set them
// instead.
const TPatternCase kEanUpcCodabarPatterns[] = {
    {"Ean8Digits0To6", bcCodeEAN8, "0123456", ZXing::BarcodeFormat::EAN8, "01234565"},
    {"Ean8Digits7To3", bcCodeEAN8, "7890123", ZXing::BarcodeFormat::EAN8, "78901230"},
    {"Ean13", bcCodeEAN13, "012345678901", ZXing::BarcodeFormat::EAN13, "0123456789012"},
    {"UpcA", bcCodeUPC_A, "01234567890", ZXing::BarcodeFormat::UPCA, "012345678905"},
    {"UpcE0LastDigit1", bcCodeUPC_E0, "425261", ZXing::BarcodeFormat::UPCE, "04252614"},
    {"UpcE0LastDigit3", bcCodeUPC_E0, "123453", ZXing::BarcodeFormat::UPCE, "01234531"},
    {"UpcE0LastDigit4", bcCodeUPC_E0, "123454", ZXing::BarcodeFormat::UPCE, "01234543"},
    {"UpcE0LastDigit7", bcCodeUPC_E0, "123457", ZXing::BarcodeFormat::UPCE, "01234572"},
    {"UpcE1LastDigit3", bcCodeUPC_E1, "123453", ZXing::BarcodeFormat::UPCE, "11234538"},
    {"UpcE1LastDigit4", bcCodeUPC_E1, "123454", ZXing::BarcodeFormat::UPCE, "11234540"},
    {"UpcE1LastDigit7", bcCodeUPC_E1, "123457", ZXing::BarcodeFormat::UPCE, "11234579"},
    {"CodabarEveryCharacter", bcCodeCodabar, "0123456789-$:/.+", ZXing::BarcodeFormat::Codabar, "A0123456789-$:/.+B"},
    {"CodabarTokens", bcCodeCodabar, "&D;123&C;", ZXing::BarcodeFormat::Codabar, "D123C"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderEanUpcCodabarPattern, ::testing::ValuesIn(kEanUpcCodabarPatterns),
                         test::RowName());

TEST(BarcodeEncoder, EanParityRowsAndAddOnsDecode) {
    // The first digit of EAN-13 picks the parities of the next six: all ten rows.
    for (char first = '0'; first <= '9'; ++first) {
        const AnsiString text = AnsiString(1, first) + "23456789012";
        const TBarcodeEncoding e = EncodeBarcode(bcCodeEAN13, text, true, csmModulo10);
        EXPECT_EQ(DecodePattern(e.Pattern, ZXing::BarcodeFormat::EAN13).Text, e.Text) << text;
    }
    // The add-ons only read beside a main symbol, 9 modules to its right; all parity rows.
    const AnsiString ean = EncodeBarcode(bcCodeEAN13, "400638133393", true, csmModulo10).Pattern;
    // With Require, zxing reports only a main symbol that has an add-on beside it, and returns the
    // two joined by a space.
    const ZXing::DecodeHints require = ZXing::DecodeHints().setEanAddOnSymbol(ZXing::EanAddOnSymbol::Require);
    // The two-digit add-ons 00 to 03 give values 0 to 3, and the value mod 4 picks the Supp2
    // parity row. The five-digit ones cover the Supp5 rows.
    for (const AnsiString addOn : {"00", "01", "02", "03", "12345", "10000", "20000", "30000", "40000", "50000",
                                   "60000", "70000", "80000", "90000"}) {
        const TfrxBarcodeType type = addOn.size() == 2 ? bcCodeUPC_Supp2 : bcCodeUPC_Supp5;
        const AnsiString pattern = ean + "330" + EncodeBarcode(type, addOn, false, csmModulo10).Pattern;
        EXPECT_EQ(DecodePattern(pattern, ZXing::BarcodeFormat::EAN13, 3, require).Text, "4006381333931 " + addOn)
            << addOn;
    }
}

// Every Code 39 and Code 93 character, plain and full ASCII, read back by zxing-cpp.
const AnsiString kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// NUL is left out because a C string would end there; the separate Nul row builds "a\0b" with an
// explicit length of 3.
AnsiString AsciiFrom1To127() {
    AnsiString ascii;
    for (int c = 1; c < 128; ++c)
        ascii += char(c);
    return ascii;
}

struct TCode39Case {
    const char* Name;
    TfrxBarcodeType Type;
    AnsiString Text;
    ZXing::BarcodeFormat Format;
    ZXing::DecodeHints Hints;
};

class BarcodeEncoderCode39Code93Pattern : public ::testing::TestWithParam<TCode39Case> {};

TEST_P(BarcodeEncoderCode39Code93Pattern, Decodes) {
    const TCode39Case& c = GetParam();
    EXPECT_EQ(DecodePattern(EncodeBarcode(c.Type, c.Text, false, csmModulo10).Pattern, c.Format, 3, c.Hints).Text,
              c.Text);
}

// Code 39 full ASCII only reads back as the original text with extended mode on, while Code 93
// extended reads without a hint.
const ZXing::DecodeHints kExtendedCode39 = ZXing::DecodeHints().setTryCode39ExtendedMode(true);
const TCode39Case kCode39Code93Patterns[] = {
    {"Code39", bcCode39, kCode39Characters, ZXing::BarcodeFormat::Code39, {}},
    {"Code39Extended", bcCode39Extended, AsciiFrom1To127(), ZXing::BarcodeFormat::Code39, kExtendedCode39},
    {"Code39ExtendedNul", bcCode39Extended, AnsiString("a\0b", 3), ZXing::BarcodeFormat::Code39, kExtendedCode39},
    {"Code93", bcCode93, kCode39Characters, ZXing::BarcodeFormat::Code93, {}},
    {"Code93Extended", bcCode93Extended, AsciiFrom1To127(), ZXing::BarcodeFormat::Code93, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderCode39Code93Pattern, ::testing::ValuesIn(kCode39Code93Patterns),
                         test::RowName());

TEST(BarcodeEncoder, Code39AndCode93CheckCharacters) {
    // The Code 39 check character: "CODE39" sums to 12+24+13+14+3+9 = 75, 75 mod 43 = 32 ("W").
    const ZXing::DecodeHints validate = ZXing::DecodeHints().setValidateCode39CheckSum(true);
    const AnsiString checked = EncodeBarcode(bcCode39, "CODE39", true, csmModulo10).Pattern;
    EXPECT_EQ(checked, EncodeBarcode(bcCode39, "CODE39W", false, csmModulo10).Pattern);
    EXPECT_EQ(DecodePattern(checked, ZXing::BarcodeFormat::Code39, 3, validate).Text, "CODE39");
    // A wrong check character makes the validating read fail, so the result is the "<no decode>"
    // marker.
    EXPECT_EQ(DecodePattern(EncodeBarcode(bcCode39, "CODE39X", false, csmModulo10).Pattern,
                            ZXing::BarcodeFormat::Code39, 3, validate)
                  .Text,
              "<no decode>");
    // Code 93 always carries C and K: "TEST93" gets C = 41 ("+") and K = 6 ("6").
    EXPECT_EQ(Code93Values("TEST93", false), (std::vector<int>{29, 14, 28, 29, 9, 3, 41, 6}));
    // "$", "%", "/" and "+" are shift characters in full ASCII, so even these plain characters are
    // written as two-character escapes, as are lower case, "*", DEL and "@".
    EXPECT_EQ(Code39FullAscii("a$%/+*\x7f@"), "+A/D/E/O/K/J%T%V");
}

// The encoded texts and check digits of the postal and pharmaceutical codes.
TEST(BarcodeEncoder, CheckDigits) {
    EXPECT_EQ(MsiCheckDigit("1234567"), '4'); // doubled from the right: not 9
    // From the right, every other digit is doubled and its digits are summed: 6·2 → 3, then 5, 4·2
    // → 8, then 3, 2·2 → 4, then 1. The total is 24, so the check is 6.
    EXPECT_EQ(MsiCheckDigit("123456"), '6');
    // Weights 4 and 9 alternate from the left. For 12345678901 they sum to 284, and 10 − 4 gives
    // 6; the two extra digits 2 and 3 add 18 + 12 = 314, again check 6.
    EXPECT_EQ(DeutschePostCheckDigit("12345678901"), '6');
    EXPECT_EQ(DeutschePostCheckDigit("1234567890123"), '6');
}

class BarcodeEncoderPostalText : public ::testing::TestWithParam<TEncodedTextCase> {};

TEST_P(BarcodeEncoderPostalText, Encoded) {
    EXPECT_EQ(TextOrMessage(GetParam()), GetParam().Expected);
}

const TEncodedTextCase kPostalTextCases[] = {
    {"Identcode", bcDeutsche_Post_Identcode, "12345678901", true, csmModulo10, "12.345 678.901 6"},
    {"IdentcodeAgain", bcDeutsche_Post_Identcode, "12.345 678.901 6", true, csmModulo10, "12.345 678.901 6"},
    {"IdentcodeCsmNone", bcDeutsche_Post_Identcode, "123456789016", true, csmNone, "12.345 678.9016"},
    {"Leitcode", bcDeutsche_Post_Leitcode, "1234567890123", true, csmNone, "12345. 678. 901. 23 6"},
    {"MSIKeepsItsText", bcCodeMSI, "1234567", true, csmModulo10, "1234567"},
    {"Code39ExtendedKeepsItsText", bcCode39Extended, "abc", true, csmModulo10, "abc"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderPostalText, ::testing::ValuesIn(kPostalTextCases), test::RowName());

// The standard's own example; blanks, "-" and "." are removed first, and the pattern puts a
// space before and after every bar.
TEST(BarcodeEncoder, IntelligentMailStandardExample) {
    const AnsiString bars = "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT";
    EXPECT_EQ(IntelligentMailBars("01234567094987654321"), bars);
    EXPECT_EQ(IntelligentMailBars(" 01-234567094.987654321 "), bars);
    const AnsiString pattern = EncodeBarcode(bcCodeUSPSIntelligentMail, "01234567094987654321", false, csmNone).Pattern;
    // 65 bars, with a space before the first bar and after each one, make 2 · 65 + 1 = 131
    // characters.
    ASSERT_EQ(pattern.size(), 131u);
    EXPECT_EQ(pattern.substr(0, 9), "0G0F0F050");
}

// The Deutsche Post codes are interleaved 2 of 5 with their own check digit.
TEST(BarcodeEncoder, DeutschePostCodesDecodeAsItf) {
    EXPECT_EQ(DecodePattern(EncodeBarcode(bcDeutsche_Post_Identcode, "12345678901", true, csmModulo10).Pattern,
                            ZXing::BarcodeFormat::ITF)
                  .Text,
              "123456789016");
    // The Leitcode input's dots are dropped, and its 13 digits plus the check give an even 14 for
    // ITF.
    EXPECT_EQ(DecodePattern(EncodeBarcode(bcDeutsche_Post_Leitcode, "12345.678.901.23", true, csmNone).Pattern,
                            ZXing::BarcodeFormat::ITF)
                  .Text,
              "12345678901236");
}

// Every refusal of these types, once: the message the view shows on the page.
const std::string kInvalid = "Invalid Barcode", kPharma = "Only integer value from 1 to 131 070 is allowed.";

struct TPostalErrorCase {
    const char* Name;
    TfrxBarcodeType Type;
    AnsiString Text;
    bool Checksum;
    std::string Message;
};

class BarcodeEncoderPostalError : public ::testing::TestWithParam<TPostalErrorCase> {};

TEST_P(BarcodeEncoderPostalError, Refused) {
    const TPostalErrorCase& c = GetParam();
    // Every row uses csmModulo10, so the Checksum field alone decides whether a check digit is
    // added.
    EXPECT_EQ(MessageOf([&] { EncodeBarcode(c.Type, c.Text, c.Checksum, csmModulo10); }), c.Message);
}

// Pharmacode takes only whole numbers from 1 to 131070. Identcode without a check has 11 digits,
// an odd count that is refused. Intelligent Mail needs exactly 20 digits, the second from 0 to 4.
const TPostalErrorCase kPostalErrorCases[] = {
    {"Code93OutsideItsTable", bcCode93, "\xe9", false, "TfrxBarcode:Code93 bad Data <\xc3\xa9>"},
    {"Code93LowerCase", bcCode93, "abc", false, "TfrxBarcode:Code93 bad Data <abc>"},
    {"PlesseyG", bcCodePlessey, "G", true, "Only 0-9 and A-F."},
    {"PlesseyLowerCase", bcCodePlessey, "0a", false, "Only 0-9 and A-F."},
    {"Pharmacode0", bcPharmacode, "0", false, kPharma},
    {"Pharmacode131071", bcPharmacode, "131071", false, kPharma},
    {"PharmacodeAbc", bcPharmacode, "abc", false, kPharma},
    {"PharmacodeEmpty", bcPharmacode, "", false, kPharma},
    {"PharmacodeHuge", bcPharmacode, "99999999999999999999", false, kPharma},
    {"Code39LowerCaseIsNotDropped", bcCode39, "Abc", false, kInvalid},
    {"Code39StarInside", bcCode39, "A*B", false, kInvalid},
    {"Code39ExtendedFrom128", bcCode39Extended, "a\xe9", false, kInvalid},
    {"Code93ExtendedFrom128", bcCode93Extended, "a\xe9", false, kInvalid},
    {"IntelligentMail19Digits", bcCodeUSPSIntelligentMail, "0123456709498765432", false, kInvalid},
    {"IntelligentMailSecondDigit5", bcCodeUSPSIntelligentMail, "05234567094987654321", false, kInvalid},
    {"IntelligentMailLetter", bcCodeUSPSIntelligentMail, "0123456709498765432X", false, kInvalid},
    {"IdentcodeOddCount", bcDeutsche_Post_Identcode, "12345678901", false, kInvalid},
    {"LeitcodeOddCount", bcDeutsche_Post_Leitcode, "123", false, kInvalid},
    {"IdentcodeLetter", bcDeutsche_Post_Identcode, "12345678901A", false, kInvalid},
    {"MSILetter", bcCodeMSI, "12A", true, kInvalid},
    {"PostNetDash", bcCodePostNet, "12345-6789", false, kInvalid},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEncoderPostalError, ::testing::ValuesIn(kPostalErrorCases), test::RowName());

TEST(BarcodeEncoder, ElementSizesAndRatio) {
    EXPECT_EQ(BarcodeModules(1, 2.0), (TBarcodeModules{1, 2, 3, 4}));
    // Both rows are narrow, narrow times ratio, their sum, and twice the wide: 2, 5, 7, 10.
    EXPECT_EQ(BarcodeModules(2, 2.5), (TBarcodeModules{2, 5, 7, 10}));
    // A ratio below a type's range is raised (Code 39 to 2.0) and one above it lowered
    // (interleaved 3.5 to 3.0); Code 93 and Code 128 keep 1.5.
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCode39, 1.5), 2.0);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCode93, 1.5), 1.5);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCode128, 1.5), 1.5);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCode_2_5_matrix, 2.0), 2.25);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCode_2_5_interleaved, 3.5), 3.0);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCodeEAN13, 1.5), 2.0);
    EXPECT_DOUBLE_EQ(ClampBarcodeRatio(bcCodeCodabar, 1.5), 2.0);
    // For 1234567, from the right 7·3 + 6 + 5·3 + 4 + 3·3 + 2 + 1·3 = 60, so the check digit is 0.
    EXPECT_EQ(BarcodeCheckSum("1234567", csmModulo10), "12345670");
    EXPECT_EQ(BarcodeCheckSum("1234567", csmNone), "1234567");
    EXPECT_EQ(BarcodeTypeName(bcCodeCodabar), u"Codebar");
    EXPECT_TRUE(BarcodeTypeDigitsOnly(bcCode128C));
    EXPECT_FALSE(BarcodeTypeDigitsOnly(bcGS1Code128));
}

// Every text either raises or gives a pattern that draws: each of its characters is an element
// at least one module wide.
TEST(BarcodeEncoder, ArbitraryBytesGiveAPatternOrAnException) {
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run tests the same texts; the
    // 32-bit unsigned product wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        // Lengths from 0 to 23, so the empty text is among the inputs.
        AnsiString text(next() % 24, '\0');
        for (char& c : text) {
            // The low 8 bits are dropped because the low bits of this generator repeat with short
            // periods.
            const std::uint32_t r = next() >> 8;
            // The literal has 22 characters, so r % 22 never reaches its terminating NUL. Tokens,
            // brackets and digits make partial tokens and GS1 brackets common.
            c = "&;()0123456789ABCSabc1"[r % 22];
            // About one character in seven becomes an arbitrary byte, which can be NUL or above
            // 127.
            if (r % 7 == 0)
                c = char(r >> 5);
        }
        for (int t = 0; t < BarcodeTypeCount; ++t) {
            TBarcodeEncoding e;
            try {
                // The check digit flag alternates from round to round, so each text is tried with
                // and without it.
                e = EncodeBarcode(TfrxBarcodeType(t), text, (round & 1) != 0, csmModulo10);
            } catch (const Exception&) {
                continue; // a text this type cannot encode
            }
            // If measuring raises, width stays −1 and the assertion below fails for that pattern.
            int width = -1;
            try {
                width = BarcodePatternWidth(e.Pattern, BarcodeModules(1, 2.0));
            } catch (const Exception&) {
            }
            // Each pattern character is an element at least one module wide, so the width can
            // never be less than the character count.
            ASSERT_GE(width, int(e.Pattern.size())) << "type " << t << ", round " << round << ": " << e.Pattern;
        }
        // The result is not checked; the text only has to pass through without an exception, which
        // would fail the test.
        GS1ToCode128(text);
    }
}

} // namespace
} // namespace vgl
