#include "report/model/barcode_detail.h"

#include "platform/rtl/exceptions.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::RequireDigits;

namespace {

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

// The bars of an EAN-8, EAN-13 or UPC-A symbol: the edge guard, the digits from `first` up to
// `middle` in the sets `parity` gives (one letter each), the centre guard, the rest of the digits in
// set C and the edge guard.
AnsiString EanBars(const AnsiString& text, std::size_t first, std::size_t middle, const char* parity) {
    AnsiString out = "505";
    for (std::size_t i = first; i < middle; ++i)
        AppendEanDigit(out, text[i], parity[i - first]);
    out += "05050";
    for (std::size_t i = middle; i < text.size(); ++i)
        AppendEanDigit(out, text[i], 'C');
    return out + "505";
}

// The UPC-E check digit: that of the number expanded to UPC-A.
char UpcECheckDigit(const AnsiString& six, char numberSystem) {
    return BarcodeCheckSum(UpcEToUpcA(six, numberSystem), csmModulo10).back();
}

// The add-on check digit: weights 3 and 9 alternating from the left, mod 10.
char AddOnCheckDigit(const AnsiString& digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 9);
    return char('0' + sum % 10);
}

} // namespace

namespace barcode_detail {

AnsiString EncodeEan8(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 7), method) : LeftPad(text, 8);
    if (text.size() != 8)
        throw Exception(u"Invalid Text len (EAN8)");
    return EanBars(text, 0, 4, "AAAA");
}

AnsiString EncodeEan13(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 12), method) : LeftPad(text, 13);
    if (text.size() != 13)
        throw Exception(u"Invalid Text len (EAN13)");
    return EanBars(text, 1, 7, kEan13Parity[text[0] - '0']);
}

AnsiString EncodeUpcA(AnsiString& text, bool checksum, TfrxCheckSumMethod method) {
    RequireDigits(text);
    text = checksum ? BarcodeCheckSum(DataDigits(text, 11), method) : LeftPad(text, 12);
    if (text.size() != 12)
        InvalidBarcode();
    return EanBars(text, 0, 6, "AAAAAA");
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

} // namespace barcode_detail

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

} // namespace vgl
