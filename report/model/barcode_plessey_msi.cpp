/*
 * Builds MSI, Plessey and Pharmacode pattern strings, and computes the MSI check digit and the
 * Plessey bit sequence with its CRC. EncodeMsi and EncodePlessey frame per-bit bar and space pairs
 * between fixed start and stop sequences. EncodePharmacode writes the binary form of value + 1 as
 * narrow and wide bars.
 */
#include "report/model/barcode_detail.h"

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace vgl {

using barcode_detail::InvalidBarcode;
using barcode_detail::IsDigit;

namespace barcode_detail {

AnsiString EncodeMsi(const AnsiString& text, bool checksum) {
    // Digits are checked first, so MsiCheckDigit never meets a non-digit here.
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
    // Empty text and text longer than six characters are rejected before stol; six digits keep
    // stol within range.
    bool number = !text.empty() && text.size() <= 6;
    for (char c : text)
        number = number && IsDigit(c);
    if (number)
        value = std::stol(text);
    if (!number || value < 1 || value > 131070)
        throw Exception(u"Only integer value from 1 to 131 070 is allowed.");
    ++value;
    int top = 0;
    // top ends as the index of the highest set bit; the bits below it become the bars, 1 wide and
    // 0 narrow.
    while ((value >> (top + 1)) != 0)
        ++top;
    AnsiString out;
    for (int bit = top - 1; bit >= 0; --bit)
        out += (value >> bit) & 1 ? "71" : "51";
    // Drops the space after the last bar. Value 1 becomes 2 (binary 10), giving "51" and then "5";
    // value 3 becomes 4, giving "515".
    out.pop_back();
    return out;
}

} // namespace barcode_detail

char MsiCheckDigit(const AnsiString& digits) {
    int sum = 0;
    bool doubled = true; // the rightmost digit is doubled
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, doubled = !doubled) {
        if (!IsDigit(*it))
            InvalidBarcode();
        const int d = (*it - '0') * (doubled ? 2 : 1);
        // Products of ten or more contribute their digit sum. "1234" sums 8 + 3 + 4 + 1 = 16, so
        // the check digit is 4.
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
        // Least significant bit first: "1" gives 1, 0, 0, 0.
        for (int bit = 0; bit < 4; ++bit)
            bits.push_back(((value >> bit) & 1) != 0);
    }
    if (checksum) {
        // The remainder of the bits followed by eight zeros, divided by x^8+x^7+x^6+x^5+x^3+1.
        constexpr bool kGenerator[9] = {true, true, true, true, false, true, false, false, true};
        std::vector<bool> work = bits;
        work.resize(bits.size() + 8, false);
        // Long division over the data positions, where != on bools is XOR; the last eight
        // positions end up holding the remainder.
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (work[i])
                for (std::size_t k = 0; k < 9; ++k)
                    work[i + k] = work[i + k] != kGenerator[k];
        bits.insert(bits.end(), work.end() - 8, work.end());
    }
    return bits;
}

} // namespace vgl
