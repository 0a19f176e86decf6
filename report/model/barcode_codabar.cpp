/*
 * Turns Codabar text into element codes: seven per character, taken from the table, plus one
 * narrow gap. EncodeCodabar treats an optional leading and trailing "&X;" token (X from A to D) as
 * the start and stop characters, which default to A and B. CodabarDisplayText drops such tokens
 * wherever they stand. Any character outside the table raises InvalidBarcode.
 */
#include "report/model/barcode_detail.h"

#include <string_view>

#include "platform/rtl/exceptions.h"

namespace vgl {

using barcode_detail::InvalidBarcode;

namespace {

// The 20 characters and their seven elements (bar, space, ..., bar), "1" for a wide one.
constexpr std::string_view kCodabarChars = "0123456789-$:/.+ABCD";
constexpr const char* kCodabarPatterns[20] = {
    "0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001", "0100100", "0110000", "1001000",
    "0001100", "0011000", "1000101", "1010001", "1010100", "0010101", "0011010", "0101001", "0001011", "0001110"};

bool IsCodabarToken(const AnsiString& s, std::size_t i) {
    // The size test comes first so that all three reads stay in bounds; only the upper-case
    // letters A to D count.
    return i + 2 < s.size() && s[i] == '&' && s[i + 2] == ';' && s[i + 1] >= 'A' && s[i + 1] <= 'D';
}

void AppendCodabarChar(AnsiString& out, char c) {
    const std::size_t index = kCodabarChars.find(c);
    if (index == std::string_view::npos)
        InvalidBarcode();
    const char* p = kCodabarPatterns[index];
    for (int k = 0; k < 7; ++k) {
        const bool wide = p[k] == '1';
        // Even positions are bars ('5' narrow, '6' wide) and odd positions are spaces ('0' narrow,
        // '1' wide).
        out += k % 2 == 0 ? (wide ? '6' : '5') : (wide ? '1' : '0');
    }
    out += '0';
}

} // namespace

namespace barcode_detail {

AnsiString EncodeCodabar(const AnsiString& text) {
    AnsiString body = text;
    char start = 'A', stop = 'B';
    if (IsCodabarToken(body, 0)) {
        start = body[1];
        body.erase(0, 3);
    }
    // Example: "&C;123&D;" gives start C, stop D and body "123"; the size test keeps body.size() -
    // 3 from wrapping.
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

} // namespace barcode_detail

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

} // namespace vgl
