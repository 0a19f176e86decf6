/*
 * Turns digit strings into 2 of 5 pattern strings in four variants: interleaved, ITF-14,
 * industrial and matrix. Every digit is looked up in one table of five flags through DigitPattern,
 * which hands any non-digit to InvalidBarcode. The variants differ only in how those flags become
 * output characters and in their fixed start and stop strings. Interleaved serves both the plain
 * interleaved and the ITF-14 encoders.
 */
#include "report/model/barcode_detail.h"

#include "platform/rtl/exceptions.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::IsDigit;

namespace {

// Ten rows, indexed by digit value, of five flags each.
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

} // namespace

namespace barcode_detail {

// The first digit of each pair gives the bar characters and the second the space characters, ten
// per pair. A last unpaired digit is skipped, so "1234" yields 4 + 20 + 3 = 27 characters.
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
    // Checks every character first, so a bad one is refused before any padding is done.
    for (char c : text)
        DigitPattern(c);
    // The check character is asked for only on odd-length text, which makes it even. An odd text
    // without one gets a leading '0', so "123" becomes "0123".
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

// Each digit adds ten characters, two per flag.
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
            // Positions 0, 2 and 4 take bar characters and 1 and 3 space characters; with the
            // trailing '0' each digit adds six.
            bool bar = k % 2 == 0;
            out += bar ? (p[k] ? '6' : '5') : (p[k] ? '1' : '0');
        }
        out += '0';
    }
    return out + "70505";
}

} // namespace barcode_detail

// Returns nullptr for any character that is not a digit.
const bool* TwoOfFiveDigit(char digit) {
    return IsDigit(digit) ? kTwoOfFive[digit - '0'] : nullptr;
}

} // namespace vgl
