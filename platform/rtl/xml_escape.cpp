/*
 * Replaces the characters a caller selects in `escaped` with their XML entity or character
 * reference, leaving every other character as it is; the one-character lookup is shared by a
 * UTF-16 and a UTF-8 overload through a single template.
 */
#include "platform/rtl/xml_escape.h"

namespace vgl {

const char* XmlEscapeForm(char32_t c, unsigned escaped) {
    // xeDecimal changes only the five named entities; tab, line feed and carriage return have no
    // named form, so they always come out as decimal references.
    const bool decimal = escaped & xeDecimal;
    switch (c) {
    case '&':
        return escaped & xeAmp ? (decimal ? "&#38;" : "&amp;") : nullptr;
    case '<':
        return escaped & xeLt ? (decimal ? "&#60;" : "&lt;") : nullptr;
    case '>':
        return escaped & xeGt ? (decimal ? "&#62;" : "&gt;") : nullptr;
    case '"':
        return escaped & xeQuot ? (decimal ? "&#34;" : "&quot;") : nullptr;
    case '\'':
        return escaped & xeApos ? (decimal ? "&#39;" : "&apos;") : nullptr;
    case '\t':
        return escaped & xeTab ? "&#9;" : nullptr;
    case '\n':
        return escaped & xeLf ? "&#10;" : nullptr;
    case '\r':
        return escaped & xeCr ? "&#13;" : nullptr;
    default:
        return nullptr;
    }
}

namespace {

template <class CharT> std::basic_string<CharT> Escape(std::basic_string_view<CharT> text, unsigned escaped) {
    std::basic_string<CharT> out;
    // The output is at least as long as the input, so this is the least it needs. For example,
    // "a<b" with xeLt becomes "a&lt;b".
    out.reserve(text.size());
    for (CharT c : text) {
        // In the UTF-8 overload each byte is looked up alone. Bytes of multi-byte sequences are
        // 0x80 or above, so they match no case and are copied unchanged.
        const char* form = XmlEscapeForm(char32_t(c), escaped);
        if (!form) {
            out += c;
            continue;
        }
        // Every form is ASCII, so each of its bytes widens to exactly one code unit of CharT.
        for (; *form; ++form)
            out += CharT(*form);
    }
    return out;
}

} // namespace

String XmlEscape(StringView text, unsigned escaped) {
    return Escape(text, escaped);
}

std::string XmlEscape(std::string_view text, unsigned escaped) {
    return Escape(text, escaped);
}

} // namespace vgl
