#include "platform/rtl/xml_escape.h"

namespace vgl {

namespace {

// The form of a character that `escaped` names, or none.
const char* FormOf(char32_t c, unsigned escaped) {
    switch (c) {
    case '&':
        return escaped & xeAmp ? "&amp;" : nullptr;
    case '<':
        return escaped & xeLt ? "&lt;" : nullptr;
    case '>':
        return escaped & xeGt ? "&gt;" : nullptr;
    case '"':
        return escaped & xeQuot ? "&quot;" : nullptr;
    case '\'':
        return escaped & xeApos ? "&apos;" : nullptr;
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

template <class CharT> std::basic_string<CharT> Escape(std::basic_string_view<CharT> text, unsigned escaped) {
    std::basic_string<CharT> out;
    out.reserve(text.size());
    for (CharT c : text) {
        const char* form = FormOf(char32_t(c), escaped);
        if (!form) {
            out += c;
            continue;
        }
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
