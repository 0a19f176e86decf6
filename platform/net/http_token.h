#pragma once
// An HTTP token (a header name, a method) and its characters: ASCII letters and digits and
// "!#$%&'*+-.^_`|~". The listener checks the header names it receives with it, the remoting
// server the names it is asked to send.

#include <string_view>

namespace vgl {

constexpr bool IsHttpTokenChar(char32_t c) {
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
        return true;
    return c != 0 && std::u32string_view(U"!#$%&'*+-.^_`|~").find(c) != std::u32string_view::npos;
}

/// True for a token: one or more token characters (a header name, a method, a transfer coding).
constexpr bool IsHttpToken(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!IsHttpTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace vgl
