#include "report/model/barcode_detail.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::IsDigit;

namespace {

// The two full bars among the five of each digit (weights 7, 4, 2, 1, 0).
constexpr const char* kPostNet[10] = {"11000", "00011", "00101", "00110", "01001",
                                      "01010", "01100", "10001", "10010", "10100"};

// Inserts `what` before the 1-based position `at`, or appends it when the text is shorter.
void InsertAt(AnsiString& text, std::size_t at, char what) {
    text.insert(std::min(at - 1, text.size()), 1, what);
}

} // namespace

namespace barcode_detail {

AnsiString EncodePostNet(const AnsiString& text) {
    RequireDigits(text);
    AnsiString out = "51";
    for (char c : text)
        for (const char* bar = kPostNet[c - '0']; *bar; ++bar)
            out += *bar == '1' ? "51" : "A1";
    return out + "5";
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

} // namespace barcode_detail

char DeutschePostCheckDigit(const AnsiString& digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!IsDigit(digits[i]))
            InvalidBarcode();
        sum += (digits[i] - '0') * (i % 2 == 0 ? 4 : 9);
    }
    return char('0' + (10 - sum % 10) % 10);
}

} // namespace vgl
