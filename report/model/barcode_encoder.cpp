#include "report/model/barcode_encoder.h"

#include <algorithm>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/model/barcode_intelligent_mail.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxBarcodeType, u"bcCode_2_5_interleaved", u"bcCode_2_5_industrial", u"bcCode_2_5_matrix",
                u"bcCode_ITF_14", u"bcCode39", u"bcCode39Extended", u"bcCode128", u"bcCode128A", u"bcCode128B",
                u"bcCode128C", u"bcCode93", u"bcCode93Extended", u"bcCodeMSI", u"bcCodePostNet", u"bcCodeCodabar",
                u"bcCodeEAN8", u"bcCodeEAN13", u"bcCodeUPC_A", u"bcCodeUPC_E0", u"bcCodeUPC_E1", u"bcCodeUPC_Supp2",
                u"bcCodeUPC_Supp5", u"bcCodeEAN128", u"bcCodeEAN128A", u"bcCodeEAN128B", u"bcCodeEAN128C",
                u"bcCodeUSPSIntelligentMail", u"bcCodePlessey", u"bcGS1Code128", u"bcPharmacode",
                u"bcDeutsche_Post_Identcode", u"bcDeutsche_Post_Leitcode")
VGL_DEFINE_ENUM(TfrxCheckSumMethod, u"csmNone", u"csmModulo10")

namespace {

struct TypeRow {
    const char16_t* Name;
    bool DigitsOnly;
};

constexpr TypeRow kTypes[BarcodeTypeCount] = {
    {u"2_5_interleaved", true},
    {u"2_5_industrial", true},
    {u"2_5_matrix", true},
    {u"ITF_14", true},
    {u"Code39", false},
    {u"Code39 Extended", false},
    {u"Code128", false},
    {u"Code128A", false},
    {u"Code128B", false},
    {u"Code128C", true},
    {u"Code93", false},
    {u"Code93 Extended", false},
    {u"MSI", true},
    {u"PostNet", true},
    {u"Codebar", false},
    {u"EAN8", true},
    {u"EAN13", true},
    {u"UPC_A", true},
    {u"UPC_E0", true},
    {u"UPC_E1", true},
    {u"UPC Supp2", true},
    {u"UPC Supp5", true},
    {u"EAN128", false},
    {u"EAN128A", false},
    {u"EAN128B", false},
    {u"EAN128C", true},
    {u"USPS Intelligent Mail", true},
    {u"Plessey", false},
    {u"GS1 Code128", false},
    {u"Pharmacode", true},
    {u"Deutsche Post Identcode", true},
    {u"Deutsche Post Leitcode", true},
};

[[noreturn]] void InvalidBarcode() {
    throw Exception(u"Invalid Barcode");
}

void CheckType(TfrxBarcodeType type) {
    if (int(type) < 0 || int(type) >= BarcodeTypeCount)
        throw Exception(u"TfrxBarcode: wrong BarcodeType");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ---- Code 128 tables ------------------------------------------------------------------------

// The six element widths (bar, space, bar, space, bar, space) of the 106 symbol values 0–105
// (ISO/IEC 15417); the stop symbol has seven.
constexpr const char* kCode128Widths[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
constexpr const char* kCode128Stop = "2331112";

constexpr int kStartA = 103, kStartB = 104, kStartC = 105;
enum class CodeSet { None, A, B, C };

// The value of a data character in code set A or B (the first matching row), or -1. Set A holds
// the characters 32–95 at values 0–63 and 0–31 at 64–95; set B holds 32–126 at 0–94 and a space
// again at 95, so DEL has no value.
int Code128CharValue(unsigned char c, CodeSet set) {
    if (set == CodeSet::A) {
        if (c < 32)
            return c + 64;
        if (c <= 95)
            return c - 32;
        return -1;
    }
    if (c >= 32 && c <= 126)
        return c - 32;
    return -1;
}

// A three-character token "&x;" at position i (the letter without regard to case); returns the
// upper-case letter or 0.
char TokenAt(const AnsiString& s, std::size_t i) {
    if (i + 2 >= s.size() || s[i] != '&' || s[i + 2] != ';')
        return 0;
    const char c = AsciiUpperChar(s[i + 1]);
    return std::string_view("ABCS1234").find(c) == std::string_view::npos ? 0 : c;
}

bool IsCodeSetToken(char t) {
    return t == 'A' || t == 'B' || t == 'C' || t == 'S';
}
bool IsFncToken(char t) {
    return t >= '1' && t <= '4';
}

bool IsFnc1Word(const AnsiString& text, std::size_t i) {
    return AsciiUpperChar(text[i]) == 'F' && AsciiUpperChar(text[i + 1]) == 'N' && AsciiUpperChar(text[i + 2]) == 'C' &&
           text[i + 3] == '1';
}

// Replaces every "&FNC1;" (without regard to case) by "&1;".
AnsiString NormaliseFnc1(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= 6 && text[i] == '&' && text[i + 5] == ';' && IsFnc1Word(text, i + 1)) {
            out += "&1;";
            i += 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

AnsiString RemoveTokens(const AnsiString& text, bool (*which)(char)) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char t = TokenAt(text, i);
        if (t && which(t)) {
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool AnyToken(char t) {
    return t != 0;
}

// ---- Character classes of the automatic code-set choice ------------------------------------

enum class CharClass { A, B, AB };

CharClass ClassOf(unsigned char c) {
    if (c >= 32 && c <= 95)
        return CharClass::AB;
    if (c >= 96 && c <= 126)
        return CharClass::B;
    return CharClass::A; // only in A (control characters) or in neither
}

// A position starts a run for code set C: a digit, at least five characters left from it and at
// least four digits in a row.
bool StartsCodeC(const AnsiString& s, std::size_t i) {
    if (i >= s.size() || !IsDigit(s[i]) || s.size() - i < 5)
        return false;
    std::size_t run = 0;
    while (i + run < s.size() && IsDigit(s[i + run]) && run < 4)
        ++run;
    return run >= 4;
}

// ---- 2 of 5 -----------------------------------------------------------------------------

constexpr bool kTwoOfFive[10][5] = {{false, false, true, true, false}, {true, false, false, false, true},
                                    {false, true, false, false, true}, {true, true, false, false, false},
                                    {false, false, true, false, true}, {true, false, true, false, false},
                                    {false, true, true, false, false}, {false, false, false, true, true},
                                    {true, false, false, true, false}, {false, true, false, true, false}};

const bool* DigitPattern(char c) {
    const bool* p = TwoOfFiveDigit(c);
    if (!p)
        InvalidBarcode();
    return p;
}

AnsiString Interleaved(const AnsiString& digits) {
    AnsiString out = "5050";
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const bool* bars = DigitPattern(digits[i]);
        const bool* spaces = DigitPattern(digits[i + 1]);
        for (int k = 0; k < 5; ++k) {
            out += bars[k] ? '6' : '5';
            out += spaces[k] ? '1' : '0';
        }
    }
    return out + "605";
}

AnsiString EncodeInterleaved(AnsiString text, bool checksum, TfrxCheckSumMethod method) {
    for (char c : text)
        DigitPattern(c);
    if (checksum && text.size() % 2 == 1)
        text = BarcodeCheckSum(text, method);
    if (text.size() % 2 == 1)
        text.insert(text.begin(), '0');
    return Interleaved(text);
}

AnsiString EncodeItf14(const AnsiString& text) {
    if (text.size() != 14)
        throw Exception(u"The length should be 14");
    if (text[0] < '1' || text[0] > '8')
        throw Exception(u"The first character must be 1-8");
    for (char c : text)
        if (!IsDigit(c))
            throw Exception(u"Only numbers are required");
    return "33333" + Interleaved(text) + "33333";
}

AnsiString EncodeIndustrial(const AnsiString& text) {
    AnsiString out = "55055050";
    for (char c : text) {
        const bool* p = DigitPattern(c);
        for (int k = 0; k < 5; ++k)
            out += p[k] ? "60" : "50";
    }
    return out + "55050550";
}

AnsiString EncodeMatrix(const AnsiString& text) {
    AnsiString out = "705050";
    for (char c : text) {
        const bool* p = DigitPattern(c);
        for (int k = 0; k < 5; ++k) {
            bool bar = k % 2 == 0;
            out += bar ? (p[k] ? '6' : '5') : (p[k] ? '1' : '0');
        }
        out += '0';
    }
    return out + "70505";
}

// ---- EAN and UPC ----------------------------------------------------------------------------

// Element widths of the digits 0–9 in code set A (odd parity), space first; code set C (the right
// half) has the same widths with a bar first; code set B (even parity) is set C mirrored.
constexpr const char* kEanSetA[10] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112"};
constexpr const char* kEanSetB[10] = {"1123", "1222", "2212", "1141", "2311", "1321", "4111", "2131", "3121", "2113"};

// The code sets of digits 2–7 of an EAN-13 by its first digit.
constexpr const char* kEan13Parity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                          "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
// The code sets of the six UPC-E digits by the check digit, number system 0 (number system 1
// takes the opposite sets).
constexpr const char* kUpcEParity[10] = {"BBBAAA", "BBABAA", "BBAABA", "BBAAAB", "BABBAA",
                                         "BAABBA", "BAAABB", "BABABA", "BABAAB", "BAABAB"};
// The code sets of the five add-on digits by their check digit.
constexpr const char* kSupp5Parity[10] = {"BBAAA", "BABAA", "BAABA", "BAAAB", "ABBAA",
                                          "AABBA", "AAABB", "ABABA", "ABAAB", "AABAB"};
// The code sets of the two add-on digits by their value mod 4.
constexpr const char* kSupp2Parity[4] = {"AA", "AB", "BA", "BB"};

void RequireDigits(const AnsiString& text) {
    for (char c : text)
        if (!IsDigit(c))
            InvalidBarcode();
}

AnsiString LeftPad(const AnsiString& text, std::size_t length) {
    return text.size() >= length ? text : AnsiString(length - text.size(), '0') + text;
}

// The first `length` digits, left-padded to that length: the data part of a text whose check
// digit is computed (a check digit given with it is dropped).
AnsiString DataDigits(const AnsiString& text, std::size_t length) {
    return LeftPad(text.substr(0, length), length);
}

// Appends one digit in code set 'A', 'B' or 'C'.
void AppendEanDigit(AnsiString& out, char digit, char set) {
    const char* widths = set == 'B' ? kEanSetB[digit - '0'] : kEanSetA[digit - '0'];
    bool bar = set == 'C';
    for (int k = 0; k < 4; ++k, bar = !bar)
        out += char((bar ? '5' : '0') + (widths[k] - '1'));
}

AnsiString EncodeEan8(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 7), method) : LeftPad(text, 8);
    if (text.size() != 8)
        throw Exception(u"Invalid Text len (EAN8)");
    AnsiString out = "505";
    for (int i = 0; i < 4; ++i)
        AppendEanDigit(out, text[i], 'A');
    out += "05050";
    for (int i = 4; i < 8; ++i)
        AppendEanDigit(out, text[i], 'C');
    return out + "505";
}

AnsiString EncodeEan13(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 12), method) : LeftPad(text, 13);
    if (text.size() != 13)
        throw Exception(u"Invalid Text len (EAN13)");
    const char* parity = kEan13Parity[text[0] - '0'];
    AnsiString out = "505";
    for (int i = 1; i < 7; ++i)
        AppendEanDigit(out, text[i], parity[i - 1]);
    out += "05050";
    for (int i = 7; i < 13; ++i)
        AppendEanDigit(out, text[i], 'C');
    return out + "505";
}

AnsiString EncodeUpcA(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 11), method) : LeftPad(text, 12);
    if (text.size() != 12)
        InvalidBarcode();
    AnsiString out = "505";
    for (int i = 0; i < 6; ++i)
        AppendEanDigit(out, text[i], 'A');
    out += "05050";
    for (int i = 6; i < 12; ++i)
        AppendEanDigit(out, text[i], 'C');
    return out + "505";
}

// The UPC-E check digit: that of the number expanded to UPC-A.
char UpcECheckDigit(const AnsiString& six, char numberSystem) {
    return BarcodeCheckSum(UpcEToUpcA(six, numberSystem), csmModulo10).back();
}

AnsiString EncodeUpcE(AnsiString& text, bool checksum, TfrxCheckSumMethod method, bool e1) {
    RequireDigits(text);
    AnsiString digits;
    if (checksum) {
        digits = DataDigits(text, 6);
    } else {
        text = DataDigits(text, 7);
        digits = text.substr(0, 6);
    }
    // The parities always come from the standard's check digit, and so the symbol reads the same
    // whether the text shows that digit or not.
    const char check = UpcECheckDigit(digits, e1 ? '1' : '0');
    if (checksum)
        text = method == csmNone ? digits : digits + check;
    const char* parity = kUpcEParity[check - '0'];
    AnsiString out = "505";
    for (int i = 0; i < 6; ++i)
        AppendEanDigit(out, digits[i], e1 ? char('A' + 'B' - parity[i]) : parity[i]);
    return out + "050505";
}

// The add-on check digit: weights 3 and 9 alternating from the left, mod 10.
char AddOnCheckDigit(const AnsiString& digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 9);
    return char('0' + sum % 10);
}

// The add-ons, like UPC-E, take their first digits: the sample text of every type is 8 digits.
AnsiString EncodeAddOn(AnsiString& text, bool checksum, std::size_t length) {
    RequireDigits(text);
    const AnsiString digits = DataDigits(text, length);
    const char check = AddOnCheckDigit(digits);
    const char* parity =
        length == 2 ? kSupp2Parity[((digits[0] - '0') * 10 + (digits[1] - '0')) % 4] : kSupp5Parity[check - '0'];
    // The two-digit add-on has no check digit of its own; its text still shows one.
    text = checksum ? digits + check : digits;
    AnsiString out = "506";
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            out += "05";
        AppendEanDigit(out, digits[i], parity[i]);
    }
    return out;
}

// ---- Codabar ----------------------------------------------------------------------------------

// The 20 characters and their seven elements (bar, space, ..., bar), "1" for a wide one.
constexpr std::string_view kCodabarChars = "0123456789-$:/.+ABCD";
constexpr const char* kCodabarPatterns[20] = {
    "0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001", "0100100", "0110000", "1001000",
    "0001100", "0011000", "1000101", "1010001", "1010100", "0010101", "0011010", "0101001", "0001011", "0001110"};

bool IsCodabarToken(const AnsiString& s, std::size_t i) {
    return i + 2 < s.size() && s[i] == '&' && s[i + 2] == ';' && s[i + 1] >= 'A' && s[i + 1] <= 'D';
}

void AppendCodabarChar(AnsiString& out, char c) {
    const std::size_t index = kCodabarChars.find(c);
    if (index == std::string_view::npos)
        InvalidBarcode();
    const char* p = kCodabarPatterns[index];
    for (int k = 0; k < 7; ++k) {
        const bool wide = p[k] == '1';
        out += k % 2 == 0 ? (wide ? '6' : '5') : (wide ? '1' : '0');
    }
    out += '0';
}

AnsiString EncodeCodabar(const AnsiString& text) {
    AnsiString body = text;
    char start = 'A', stop = 'B';
    if (IsCodabarToken(body, 0)) {
        start = body[1];
        body.erase(0, 3);
    }
    if (body.size() >= 3 && IsCodabarToken(body, body.size() - 3)) {
        stop = body[body.size() - 2];
        body.erase(body.size() - 3);
    }
    AnsiString out;
    out.reserve((body.size() + 2) * 8);
    AppendCodabarChar(out, start);
    for (char c : body)
        AppendCodabarChar(out, c);
    AppendCodabarChar(out, stop);
    return out;
}

// ---- Code 39 and Code 93 -------------------------------------------------------------------

// The 43 Code 39 data characters in value order (the check character's values 0–42) and their
// nine elements (bar, space, ..., bar), "w" for a wide one; "*" only starts and stops a symbol.
constexpr std::string_view kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr const char* kCode39Patterns[43] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw", "wnnwnnwnn",
    "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn",
    "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww",
    "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", "nwwnwnnnn",
    "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn"};
constexpr const char* kCode39Star = "nwnnwnwnn";

void AppendCode39Char(AnsiString& out, const char* elements) {
    for (int k = 0; k < 9; ++k) {
        const bool wide = elements[k] == 'w';
        out += k % 2 == 0 ? (wide ? '6' : '5') : (wide ? '1' : '0');
    }
}

// The full-ASCII sequence of a character below 128 in Code 39 characters: a shift character
// ("$", "%", "/", "+") and a letter, or the character itself where Code 39 has it.
AnsiString FullAsciiSequence(unsigned char c) {
    auto pair = [](char shift, int letter) { return AnsiString{shift, char('A' + letter)}; };
    if (c == 0)
        return "%U";
    if (c <= 26)
        return pair('$', c - 1);
    if (c <= 31)
        return pair('%', c - 27);
    if (c == ' ' || c == '-' || c == '.' || IsDigit(char(c)) || (c >= 'A' && c <= 'Z'))
        return AnsiString(1, char(c));
    if (c <= '/')
        return pair('/', c - '!');
    if (c == ':')
        return "/Z";
    if (c <= '?')
        return pair('%', c - ';' + 5);
    if (c == '@')
        return "%V";
    if (c <= '_')
        return pair('%', c - '[' + 10);
    if (c == '`')
        return "%W";
    if (c <= 'z')
        return pair('+', c - 'a');
    if (c <= 127)
        return pair('%', c - '{' + 15);
    InvalidBarcode();
}

// The 47 Code 93 characters: the 43 data characters of Code 39 in the same value order, then
// the shift characters ($), (%), (/) and (+) at 43–46. Each has three bars and three spaces over
// nine modules, bar first.
constexpr int kCode93ShiftDollar = 43, kCode93ShiftPercent = 44, kCode93ShiftSlash = 45, kCode93ShiftPlus = 46;
constexpr const char* kCode93Widths[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211"};
constexpr const char* kCode93StartStop = "111141";

int Code93ShiftValue(char shift) {
    switch (shift) {
    case '$':
        return kCode93ShiftDollar;
    case '%':
        return kCode93ShiftPercent;
    case '/':
        return kCode93ShiftSlash;
    default:
        return kCode93ShiftPlus;
    }
}

// Weighted sum mod 47 of the values, weights 1 to `maxWeight` from the right, cycling.
int Code93Check(const std::vector<int>& values, int maxWeight) {
    int sum = 0, weight = 1;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sum += *it * weight;
        weight = weight == maxWeight ? 1 : weight + 1;
    }
    return sum % 47;
}

// ---- MSI, Plessey, Pharmacode, POSTNET and the Deutsche Post codes -------------------------

AnsiString EncodeMsi(const AnsiString& text, bool checksum) {
    RequireDigits(text);
    const AnsiString digits = checksum ? text + MsiCheckDigit(text) : text;
    AnsiString out = "60";
    for (char c : digits)
        for (int bit = 3; bit >= 0; --bit)
            out += ((c - '0') >> bit) & 1 ? "60" : "51";
    return out + "515";
}

AnsiString EncodePlessey(const AnsiString& text, bool checksum) {
    AnsiString out = "71715371";
    for (bool bit : PlesseyBits(text, checksum))
        out += bit ? "71" : "53";
    return out + "85" + "35351717";
}

AnsiString EncodePharmacode(const AnsiString& text) {
    long value = 0;
    bool number = !text.empty() && text.size() <= 6;
    for (char c : text)
        number = number && IsDigit(c);
    if (number)
        value = std::stol(text);
    if (!number || value < 1 || value > 131070)
        throw Exception(u"Only integer value from 1 to 131 070 is allowed.");
    ++value;
    int top = 0;
    while ((value >> (top + 1)) != 0)
        ++top;
    AnsiString out;
    for (int bit = top - 1; bit >= 0; --bit)
        out += (value >> bit) & 1 ? "71" : "51";
    out.pop_back();
    return out;
}

// The two full bars among the five of each digit (weights 7, 4, 2, 1, 0).
constexpr const char* kPostNet[10] = {"11000", "00011", "00101", "00110", "01001",
                                      "01010", "01100", "10001", "10010", "10100"};

AnsiString EncodePostNet(const AnsiString& text) {
    RequireDigits(text);
    AnsiString out = "51";
    for (char c : text)
        for (const char* bar = kPostNet[c - '0']; *bar; ++bar)
            out += *bar == '1' ? "51" : "A1";
    return out + "5";
}

// Inserts `what` before the 1-based position `at`, or appends it when the text is shorter.
void InsertAt(AnsiString& text, std::size_t at, char what) {
    text.insert(std::min(at - 1, text.size()), 1, what);
}

// Identcode and Leitcode: interleaved 2 of 5 over an even number of digits, the check digit by
// the Deutsche Post weights; the text becomes the digits with their separators.
AnsiString EncodeDeutschePost(AnsiString& text, bool checksum, TfrxCheckSumMethod method, bool leitcode) {
    AnsiString digits;
    for (char c : text)
        if (c != '.' && c != ' ')
            digits += c;
    RequireDigits(digits);
    if (leitcode)
        method = csmModulo10;
    if (checksum && method == csmModulo10 && digits.size() == (leitcode ? 13u : 11u))
        digits += DeutschePostCheckDigit(digits);
    // An odd last digit has no partner to interleave with.
    if (digits.size() % 2 != 0)
        InvalidBarcode();
    const AnsiString pattern = Interleaved(digits);
    text = digits;
    if (leitcode) {
        for (auto [at, what] : {std::pair{6, '.'}, {7, ' '}, {11, '.'}, {12, ' '}, {16, '.'}, {17, ' '}, {20, ' '}})
            InsertAt(text, std::size_t(at), what);
    } else {
        InsertAt(text, 3, '.');
        InsertAt(text, 7, ' ');
        InsertAt(text, 11, '.');
        if (method == csmModulo10)
            InsertAt(text, 15, ' ');
    }
    return pattern;
}

// ---- GS1 application identifiers ------------------------------------------------------------

struct AiRow {
    const char* Pattern; // "X" matches any character
    int MinLength;
    int MaxLength;
    bool Variable;
};

constexpr AiRow F(const char* ai, int length) {
    return {ai, length, length, false};
}
constexpr AiRow V(const char* ai, int min, int max) {
    return {ai, min, max, true};
}

// Both lists merged in ascending order of the AI text ("X" after the digits); the first row that
// matches wins, so 710–713 are found before 71X.
constexpr AiRow kAiTable[] = {
    F("00", 18),       F("01", 14),       F("02", 14),       V("10", 1, 20),    F("11", 6),       F("12", 6),
    F("13", 6),        F("15", 6),        F("16", 6),        F("17", 6),        F("20", 2),       V("21", 1, 20),
    V("22", 1, 20),    V("240", 1, 30),   V("241", 1, 30),   V("242", 1, 6),    V("243", 1, 20),  V("250", 1, 30),
    V("251", 1, 30),   V("253", 13, 30),  V("254", 1, 20),   V("255", 13, 25),  V("30", 1, 8),    F("31XX", 6),
    F("32XX", 6),      F("33XX", 6),      F("34XX", 6),      F("35XX", 6),      F("36XX", 6),     V("37", 1, 8),
    V("390X", 1, 15),  V("391X", 3, 18),  V("392X", 1, 15),  V("393X", 3, 18),  V("394X", 4, 4),  V("400", 1, 30),
    V("401", 1, 30),   V("402", 17, 17),  V("403", 1, 30),   F("41X", 13),      V("420", 1, 20),  V("421", 3, 12),
    V("422", 3, 3),    V("423", 3, 15),   V("424", 3, 3),    V("425", 3, 15),   V("426", 3, 3),   V("7001", 13, 13),
    V("7002", 1, 30),  V("7003", 10, 10), V("7004", 1, 4),   V("7005", 1, 12),  V("7006", 6, 6),  V("7007", 6, 12),
    V("7008", 1, 3),   V("7009", 1, 10),  V("7010", 1, 2),   V("7020", 1, 20),  V("7021", 1, 20), V("7022", 1, 20),
    V("7023", 1, 30),  V("703X", 3, 30),  V("710", 1, 20),   V("711", 1, 20),   V("712", 1, 20),  V("713", 1, 20),
    V("71X", 1, 20),   V("8001", 14, 14), V("8002", 1, 20),  V("8003", 14, 30), V("8004", 1, 30), V("8005", 6, 6),
    V("8006", 18, 18), V("8007", 1, 34),  V("8008", 8, 12),  V("8010", 1, 30),  V("8011", 1, 12), V("8012", 1, 20),
    V("8013", 1, 30),  V("8017", 18, 18), V("8018", 18, 18), V("8019", 1, 10),  V("8020", 1, 25), V("8110", 1, 70),
    V("8111", 4, 4),   V("8112", 1, 70),  V("8200", 1, 70),  V("90", 1, 30),    V("9X", 1, 90)};
static_assert(std::size(kAiTable) == 89);

// The AI row for "(" at position p, or nullptr: more than two characters must follow the "(",
// and the pattern may not run past the end.
const AiRow* FindAi(const AnsiString& s, std::size_t p) {
    if (p >= s.size() || s[p] != '(' || s.size() - p - 1 <= 2)
        return nullptr;
    for (const AiRow& row : kAiTable) {
        std::string_view pattern(row.Pattern);
        if (p + 1 + pattern.size() > s.size())
            continue;
        bool fits = true;
        for (std::size_t k = 0; k < pattern.size() && fits; ++k)
            fits = pattern[k] == 'X' || pattern[k] == s[p + 1 + k];
        if (fits)
            return &row;
    }
    return nullptr;
}

} // namespace

// ---- Types and element sizes ------------------------------------------------------------

String BarcodeTypeName(TfrxBarcodeType type) {
    CheckType(type);
    return kTypes[type].Name;
}

bool BarcodeTypeDigitsOnly(TfrxBarcodeType type) {
    CheckType(type);
    return kTypes[type].DigitsOnly;
}

bool BarcodeTypeIsCode128(TfrxBarcodeType type) {
    switch (type) {
    case bcCode128:
    case bcCode128A:
    case bcCode128B:
    case bcCode128C:
    case bcCodeEAN128:
    case bcCodeEAN128A:
    case bcCodeEAN128B:
    case bcCodeEAN128C:
    case bcGS1Code128:
        return true;
    default:
        return false;
    }
}

bool BarcodeTypeSupported(TfrxBarcodeType type) {
    return int(type) >= 0 && int(type) < BarcodeTypeCount;
}

double ClampBarcodeRatio(TfrxBarcodeType type, double ratio) {
    if (type == bcCode_2_5_matrix)
        return std::clamp(ratio, 2.25, 3.0);
    switch (type) {
    case bcCode93:
    case bcCode93Extended:
    case bcCodeMSI:
    case bcCodePostNet:
    case bcCodeUSPSIntelligentMail:
    case bcCodePlessey:
    case bcPharmacode:
        return ratio;
    default:
        return BarcodeTypeIsCode128(type) ? ratio : std::clamp(ratio, 2.0, 3.0);
    }
}

TBarcodeModules BarcodeModules(int modul, double ratio) {
    int wide = int(Round((long double)modul * ratio));
    return {modul, wide, wide * 3 / 2, wide * 2};
}

TBarcodeElement BarcodePatternElement(char c) {
    if (c >= '0' && c <= '3')
        return {TBarcodeElementKind::Space, c - '0'};
    if (c >= '5' && c <= '8')
        return {TBarcodeElementKind::Bar, c - '5'};
    if (c >= 'A' && c <= 'D')
        return {TBarcodeElementKind::ShortBar, c - 'A'};
    switch (c) {
    case 'F':
        return {TBarcodeElementKind::Tracker, 0};
    case 'G':
        return {TBarcodeElementKind::Ascender, 0};
    case 'H':
        return {TBarcodeElementKind::Descender, 0};
    default:
        throw Exception(u"TfrxBarcode: internal Error");
    }
}

int BarcodePatternWidth(const AnsiString& pattern, const TBarcodeModules& modules) {
    int width = 0;
    for (char c : pattern)
        width += modules[BarcodePatternElement(c).Size];
    return width;
}

AnsiString BarcodeCheckSum(const AnsiString& text, TfrxCheckSumMethod method) {
    if (method == csmNone)
        return text;
    int sum = 0;
    int weight = 3;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (!IsDigit(*it))
            InvalidBarcode();
        sum += (*it - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    return text + char('0' + (10 - sum % 10) % 10);
}

const bool* TwoOfFiveDigit(char digit) {
    return IsDigit(digit) ? kTwoOfFive[digit - '0'] : nullptr;
}

// ---- Code 128 ---------------------------------------------------------------------------

AnsiString Code128AutoTokens(const AnsiString& text) {
    const AnsiString s = RemoveTokens(text, IsCodeSetToken);
    const std::size_t n = s.size();
    AnsiString out;
    CodeSet current = CodeSet::None;
    std::size_t i = 0;
    while (i < n) {
        // A chunk may begin with one control token, carried along behind any set switch.
        AnsiString carried;
        if (IsFncToken(TokenAt(s, i))) {
            carried = s.substr(i, 3);
            i += 3;
        }
        if (i >= n) {
            out += carried;
            break;
        }
        if (StartsCodeC(s, i)) {
            std::size_t run = 0;
            while (i + run < n && IsDigit(s[i + run]))
                ++run;
            run -= run % 2;
            if (current != CodeSet::C)
                out += "&C;";
            current = CodeSet::C;
            out += carried + s.substr(i, run);
            i += run;
            continue;
        }
        CharClass cls = ClassOf(static_cast<unsigned char>(s[i]));
        std::size_t j = i + 1;
        while (j < n && !TokenAt(s, j) && !StartsCodeC(s, j)) {
            CharClass next = ClassOf(static_cast<unsigned char>(s[j]));
            if (next == CharClass::AB || next == cls) {
                ++j;
            } else if (cls == CharClass::AB) {
                cls = next;
                ++j;
            } else {
                break;
            }
        }
        const CodeSet set = cls == CharClass::A ? CodeSet::A : CodeSet::B;
        const AnsiString chunk = s.substr(i, j - i);
        if (chunk.size() == 1 && (current == CodeSet::A || current == CodeSet::B) && set != current) {
            out += carried + "&S;" + chunk;
        } else {
            if (set != current)
                out += set == CodeSet::A ? "&A;" : "&B;";
            current = set;
            out += carried + chunk;
        }
        i = j;
    }
    return out;
}

AnsiString Code128Tokens(TfrxBarcodeType type, const AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    AnsiString t = NormaliseFnc1(text);
    switch (type) {
    case bcCode128A:
    case bcCodeEAN128A:
        t = "&A;" + t;
        break;
    case bcCode128B:
    case bcCodeEAN128B:
        t = "&B;" + t;
        break;
    case bcCode128C:
    case bcCodeEAN128C: {
        AnsiString c;
        for (char ch : t) {
            if (ch == '(')
                c += "&1;";
            else if (ch != ')')
                c += ch;
        }
        t = "&C;" + c;
        break;
    }
    case bcGS1Code128:
        t = Code128AutoTokens(GS1ToCode128(t));
        break;
    case bcCode128:
    case bcCodeEAN128:
        t = Code128AutoTokens(t);
        break;
    default:
        throw Exception(u"TfrxBarcode: internal Error");
    }
    if (type == bcCodeEAN128 || type == bcCodeEAN128A || type == bcCodeEAN128B || type == bcCodeEAN128C) {
        if (t.size() >= 3 && TokenAt(t, 3) != '1')
            t.insert(3, "&1;");
        if (checksum) {
            AnsiString withCheck = BarcodeCheckSum(RemoveTokens(t, AnyToken), method);
            if (!withCheck.empty())
                t += withCheck.back();
        }
    }
    return t;
}

std::vector<int> Code128Values(const AnsiString& tokens) {
    std::vector<int> values;
    CodeSet set;
    switch (TokenAt(tokens, 0)) {
    case 'A':
        values.push_back(kStartA);
        set = CodeSet::A;
        break;
    case 'B':
        values.push_back(kStartB);
        set = CodeSet::B;
        break;
    case 'C':
        values.push_back(kStartC);
        set = CodeSet::C;
        break;
    default:
        InvalidBarcode();
    }
    const std::size_t n = tokens.size();
    for (std::size_t i = 3; i < n;) {
        if (char t = TokenAt(tokens, i)) {
            i += 3;
            int value = -1;
            switch (t) {
            case 'A':
                value = 101;
                set = CodeSet::A;
                break;
            case 'B':
                value = 100;
                set = CodeSet::B;
                break;
            case 'C':
                value = 99;
                set = CodeSet::C;
                break;
            case 'S': {
                // Exactly the one following character comes from the other of sets A and B.
                if (set == CodeSet::C || i >= n)
                    InvalidBarcode();
                values.push_back(98);
                value = Code128CharValue(static_cast<unsigned char>(tokens[i]),
                                         set == CodeSet::A ? CodeSet::B : CodeSet::A);
                ++i;
                break;
            }
            case '1':
                value = 102;
                break;
            case '2':
                value = set == CodeSet::C ? -1 : 97;
                break;
            case '3':
                value = set == CodeSet::C ? -1 : 96;
                break;
            case '4':
                value = set == CodeSet::A ? 101 : set == CodeSet::B ? 100 : -1;
                break;
            }
            if (value < 0)
                InvalidBarcode();
            values.push_back(value);
        } else if (set == CodeSet::C) {
            if (i + 1 >= n || !IsDigit(tokens[i]) || !IsDigit(tokens[i + 1]))
                InvalidBarcode();
            values.push_back((tokens[i] - '0') * 10 + (tokens[i + 1] - '0'));
            i += 2;
        } else {
            int value = Code128CharValue(static_cast<unsigned char>(tokens[i]), set);
            if (value < 0)
                InvalidBarcode();
            values.push_back(value);
            ++i;
        }
    }
    long long check = values[0];
    for (std::size_t k = 1; k < values.size(); ++k)
        check += (long long)k * values[k];
    values.push_back(int(check % 103));
    return values;
}

AnsiString Code128Pattern(const std::vector<int>& values) {
    AnsiString out;
    out.reserve(values.size() * 6 + 7);
    auto append = [&out](std::string_view widths) {
        for (std::size_t k = 0; k < widths.size(); ++k)
            out += char((k % 2 == 0 ? '5' : '0') + (widths[k] - '1'));
    };
    for (int v : values) {
        if (v < 0 || v > 105)
            throw Exception(u"TfrxBarcode: internal Error");
        append(kCode128Widths[v]);
    }
    append(kCode128Stop);
    return out;
}

AnsiString Code128DisplayText(const AnsiString& text) {
    return RemoveTokens(NormaliseFnc1(text), AnyToken);
}

AnsiString GS1ToCode128(const AnsiString& s) {
    if (s.size() <= 2)
        return {};
    AnsiString out = "&1;";
    std::size_t p = 0;
    while (p < s.size()) {
        const AiRow* row = FindAi(s, p);
        if (!row)
            return {};
        const std::size_t aiLength = std::string_view(row->Pattern).size();
        const std::size_t close = p + 1 + aiLength;
        if (close >= s.size() || s[close] != ')')
            return {};
        const std::size_t data = close + 1;
        if (!row->Variable) {
            if (s.size() - data < std::size_t(row->MinLength))
                return {};
            out += s.substr(p + 1, aiLength) + s.substr(data, row->MinLength);
            p = data + row->MinLength;
            continue;
        }
        std::size_t end = data;
        while (end < s.size() && !(s[end] == '(' && FindAi(s, end)))
            ++end;
        const std::size_t length = end - data;
        if (length < std::size_t(row->MinLength) || length > std::size_t(row->MaxLength))
            return {};
        out += s.substr(p + 1, aiLength) + s.substr(data, length);
        if (end < s.size())
            out += "&1;";
        p = end;
    }
    return out;
}

// ---- EAN, UPC and Codabar ---------------------------------------------------------------

AnsiString UpcEToUpcA(const AnsiString& six, char numberSystem) {
    if (six.size() != 6)
        InvalidBarcode();
    RequireDigits(six);
    const AnsiString x = six;
    AnsiString manufacturer, product;
    switch (x[5]) {
    case '0':
    case '1':
    case '2':
        manufacturer = x.substr(0, 2) + x[5] + "00";
        product = "00" + x.substr(2, 3);
        break;
    case '3':
        manufacturer = x.substr(0, 3) + "00";
        product = "000" + x.substr(3, 2);
        break;
    case '4':
        manufacturer = x.substr(0, 4) + "0";
        product = "0000" + x.substr(4, 1);
        break;
    default:
        manufacturer = x.substr(0, 5);
        product = "0000" + x.substr(5, 1);
        break;
    }
    return numberSystem + manufacturer + product;
}

AnsiString CodabarDisplayText(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (IsCodabarToken(text, i))
            i += 3;
        else
            out += text[i++];
    }
    return out;
}

// ---- Code 39 and Code 93 -------------------------------------------------------------------

AnsiString Code39FullAscii(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size() * 2);
    for (char c : text)
        out += FullAsciiSequence(static_cast<unsigned char>(c));
    return out;
}

AnsiString Code39Pattern(const AnsiString& text, bool checksum) {
    AnsiString out;
    out.reserve((text.size() + 3) * 10);
    AppendCode39Char(out, kCode39Star);
    out += '0';
    std::size_t sum = 0;
    for (char c : text) {
        const std::size_t value = kCode39Chars.find(c);
        if (value == std::string_view::npos)
            InvalidBarcode();
        AppendCode39Char(out, kCode39Patterns[value]);
        out += '0';
        sum += value;
    }
    if (checksum) {
        AppendCode39Char(out, kCode39Patterns[sum % 43]);
        out += '0';
    }
    AppendCode39Char(out, kCode39Star);
    return out;
}

std::vector<int> Code93Values(const AnsiString& text, bool extended) {
    std::vector<int> values;
    values.reserve(text.size() * 2 + 2);
    for (char c : text) {
        const std::size_t value = kCode39Chars.find(c);
        if (value != std::string_view::npos) {
            values.push_back(int(value));
        } else if (!extended) {
            throw Exception(u"TfrxBarcode:Code93 bad Data <" + AnsiToString(text) + u">");
        } else {
            // Code 93 has the four shift characters of its own, so "$", "%", "/" and "+" above
            // stay data characters and only the others take a shift.
            const AnsiString sequence = FullAsciiSequence(static_cast<unsigned char>(c));
            values.push_back(Code93ShiftValue(sequence[0]));
            values.push_back(int(kCode39Chars.find(sequence[1])));
        }
    }
    values.push_back(Code93Check(values, 20));
    values.push_back(Code93Check(values, 15));
    return values;
}

AnsiString Code93Pattern(const std::vector<int>& values) {
    AnsiString out;
    out.reserve(values.size() * 6 + 13);
    auto append = [&out](std::string_view widths) {
        for (std::size_t k = 0; k < widths.size(); ++k)
            out += char((k % 2 == 0 ? '5' : '0') + (widths[k] - '1'));
    };
    append(kCode93StartStop);
    for (int v : values) {
        if (v < 0 || v > 46)
            throw Exception(u"TfrxBarcode: internal Error");
        append(kCode93Widths[v]);
    }
    append(kCode93StartStop);
    out += '5'; // the termination bar
    return out;
}

// ---- MSI, Plessey and the Deutsche Post codes --------------------------------------------

char MsiCheckDigit(const AnsiString& digits) {
    int sum = 0;
    bool doubled = true; // the rightmost digit is doubled
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, doubled = !doubled) {
        if (!IsDigit(*it))
            InvalidBarcode();
        const int d = (*it - '0') * (doubled ? 2 : 1);
        sum += d / 10 + d % 10;
    }
    return char('0' + (10 - sum % 10) % 10);
}

std::vector<bool> PlesseyBits(const AnsiString& text, bool checksum) {
    std::vector<bool> bits;
    bits.reserve(text.size() * 4 + 8);
    for (char c : text) {
        int value;
        if (IsDigit(c))
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            throw Exception(u"Only 0-9 and A-F.");
        for (int bit = 0; bit < 4; ++bit)
            bits.push_back(((value >> bit) & 1) != 0);
    }
    if (checksum) {
        // The remainder of the bits followed by eight zeros, divided by x^8+x^7+x^6+x^5+x^3+1.
        constexpr bool kGenerator[9] = {true, true, true, true, false, true, false, false, true};
        std::vector<bool> work = bits;
        work.resize(bits.size() + 8, false);
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (work[i])
                for (std::size_t k = 0; k < 9; ++k)
                    work[i + k] = work[i + k] != kGenerator[k];
        bits.insert(bits.end(), work.end() - 8, work.end());
    }
    return bits;
}

char DeutschePostCheckDigit(const AnsiString& digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!IsDigit(digits[i]))
            InvalidBarcode();
        sum += (digits[i] - '0') * (i % 2 == 0 ? 4 : 9);
    }
    return char('0' + (10 - sum % 10) % 10);
}

// ---- The whole encoding -----------------------------------------------------------------

TBarcodeEncoding EncodeBarcode(TfrxBarcodeType type, const AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    CheckType(type);
    TBarcodeEncoding result{{}, text};
    AnsiString t = text;
    if (kTypes[type].DigitsOnly) {
        std::size_t first = 0, last = t.size();
        while (first < last && static_cast<unsigned char>(t[first]) <= 32)
            ++first;
        while (last > first && static_cast<unsigned char>(t[last - 1]) <= 32)
            --last;
        t = t.substr(first, last - first);
        if (type != bcCode128C && type != bcCodeEAN128C && t.find_first_of("()") != AnsiString::npos)
            throw Exception(u"Barcode must be numeric");
    }
    if (BarcodeTypeIsCode128(type)) {
        result.Pattern = Code128Pattern(Code128Values(Code128Tokens(type, t, checksum, method)));
        return result;
    }
    switch (type) {
    case bcCode_2_5_interleaved:
        result.Pattern = EncodeInterleaved(t, checksum, method);
        break;
    case bcCode_ITF_14:
        result.Pattern = EncodeItf14(t);
        break;
    case bcCode_2_5_industrial:
        result.Pattern = EncodeIndustrial(t);
        break;
    case bcCode_2_5_matrix:
        result.Pattern = EncodeMatrix(t);
        break;
    case bcCodeCodabar:
        result.Pattern = EncodeCodabar(t);
        break;
    case bcCodeEAN8:
        result.Pattern = EncodeEan8(t, checksum, method);
        result.Text = t;
        break;
    case bcCodeEAN13:
        result.Pattern = EncodeEan13(t, checksum, method);
        result.Text = t;
        break;
    case bcCodeUPC_A:
        result.Pattern = EncodeUpcA(t, checksum, method);
        result.Text = t;
        break;
    case bcCodeUPC_E0:
    case bcCodeUPC_E1:
        result.Pattern = EncodeUpcE(t, checksum, method, type == bcCodeUPC_E1);
        result.Text = t;
        break;
    case bcCodeUPC_Supp2:
    case bcCodeUPC_Supp5:
        result.Pattern = EncodeAddOn(t, checksum, type == bcCodeUPC_Supp2 ? 2 : 5);
        result.Text = t;
        break;
    case bcCode39:
        result.Pattern = Code39Pattern(t, checksum);
        break;
    case bcCode39Extended:
        result.Pattern = Code39Pattern(Code39FullAscii(t), checksum);
        break;
    case bcCode93:
    case bcCode93Extended:
        result.Pattern = Code93Pattern(Code93Values(t, type == bcCode93Extended));
        break;
    case bcCodeMSI:
        result.Pattern = EncodeMsi(t, checksum);
        break;
    case bcCodePostNet:
        result.Pattern = EncodePostNet(t);
        break;
    case bcCodeUSPSIntelligentMail:
        result.Pattern = IntelligentMailPattern(IntelligentMailBars(t));
        break;
    case bcCodePlessey:
        result.Pattern = EncodePlessey(t, checksum);
        break;
    case bcPharmacode:
        result.Pattern = EncodePharmacode(t);
        break;
    case bcDeutsche_Post_Identcode:
    case bcDeutsche_Post_Leitcode:
        result.Pattern = EncodeDeutschePost(t, checksum, method, type == bcDeutsche_Post_Leitcode);
        result.Text = t;
        break;
    default:
        throw Exception(u"TfrxBarcode: wrong BarcodeType");
    }
    return result;
}

} // namespace vgl
