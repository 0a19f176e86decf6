#include "service/logging/visible_text.h"

namespace vgl {

namespace {

/// True for the characters written as "\u" and four digits: they end a line in some viewers or
/// reorder what is shown around them.
bool IsLayoutControl(char32_t c) {
    return c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void AppendHex(String& out, char32_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    // Digits are written high nibble first, and always exactly `digits` of them: 0x1B with 2 gives
    // "1B", 0x2028 with 4 gives "2028".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

} // namespace

String VisibleLogText(StringView text) {
    return VisibleLogText(text, String::npos);
}

String VisibleLogText(StringView text, std::size_t characters) {
    String out;
    out.reserve(text.size());
    std::size_t i = 0;
    // `taken` counts characters, a surrogate pair counting once. npos from the one-argument form
    // never stops the loop. Example: "abc" with 2 ends with i at 2 of 3, giving "ab...".
    for (std::size_t taken = 0; i < text.size() && taken < characters; ++taken) {
        if (IsSurrogatePairAt(text, i)) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const char32_t c = text[i++];
        // Doubling the backslash first keeps each escape readable back, since a literal backslash
        // can never look like the start of one.
        if (c == u'\\') {
            out += u"\\\\";
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += u"\\x";
            AppendHex(out, c, 2);
        } else if (IsLayoutControl(c) || IsSurrogate(c)) {
            out += u"\\u";
            AppendHex(out, c, 4);
        } else {
            out += Char(c);
        }
    }
    if (i < text.size())
        out += u"...";
    return out;
}

} // namespace vgl
