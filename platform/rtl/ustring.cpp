/*
 * Converts between the UTF-16 String and byte encodings: UTF-8, ISO-8859-1, and single-byte
 * Windows code pages whose upper halves come from 128-entry tables. Every code-page entry point
 * first passes the number through Resolve, so CP_ACP becomes 1252, then dispatches to the UTF-8
 * routine, the Latin-1 routine or the table path. Utf8ToString and IsValidUtf8 share DecodeUtf8,
 * which consumes a single byte on any malformed sequence so that the bytes after it are examined
 * again. An unsupported code page yields an empty result rather than an error.
 */
#include "platform/rtl/ustring.h"

#include "platform/rtl/code_page_tables.h"

namespace vgl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Each table has 128 entries, indexed by byte minus 0x80, and 0xFFFF marks a byte the code page
// leaves undefined. Any number not listed returns nullptr, and the callers treat that as an
// unsupported code page.
const char16_t* UpperHalf(int codePage) {
    switch (codePage) {
    case 874:
        return detail::kCodePage874;
    case 1250:
        return detail::kCodePage1250;
    case 1251:
        return detail::kCodePage1251;
    case 1252:
        return detail::kCodePage1252;
    case 1253:
        return detail::kCodePage1253;
    case 1254:
        return detail::kCodePage1254;
    case 1255:
        return detail::kCodePage1255;
    case 1256:
        return detail::kCodePage1256;
    case 1257:
        return detail::kCodePage1257;
    case 1258:
        return detail::kCodePage1258;
    default:
        return nullptr;
    }
}

// Only CP_ACP is resolved. CP_OEMCP and CP_MACCP pass through unchanged, reach no case in
// UpperHalf, and so count as unsupported.
int Resolve(int codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

// The caller must pass a valid scalar value; no surrogate check is made here. Example: U+00E9
// takes the two-byte branch, giving 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; returns the code point or -1 for an invalid sequence
// (then `i` advances by one byte).
long DecodeUtf8(std::string_view s, size_t& i) {
    // Overlong and out-of-range forms are rejected in two places: lead bytes 0xC0, 0xC1 and 0xF5
    // and above fail the lead test, and E0 80 80 decodes to 0, which is below min 0x800. Example:
    // a truncated E2 82 at the end of the input fails the length check, then 0x82 fails as a lead
    // byte, so it yields two invalid results.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (i + len > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // This rejects encoded surrogates (ED A0 80 decodes to 0xD800) and values above U+10FFFF that
    // F4 90.. would produce.
    if (cp < min || cp > 0x10FFFF || IsSurrogate(char32_t(cp))) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<long>(cp);
}

} // namespace

int GetACP() {
    return 1252;
}

String Utf8ToString(std::string_view utf8) {
    String out;
    // The byte count is an upper bound on the output: each UTF-8 sequence of one to four bytes
    // yields one or two code units.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        // Fast path for ASCII runs.
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        const long cp = DecodeUtf8(utf8, i);
        if (cp < 0) {
            out += kReplacement;
        } else {
            AppendCodePoint(out, static_cast<char32_t>(cp));
        }
    }
    return out;
}

std::string StringToUtf8(StringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (IsSurrogatePairAt(text, i)) {
            AppendUtf8(out, SurrogatePairToCodePoint(c, text[i + 1]));
            ++i;
        } else if (IsSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Empty input is valid. A single bad sequence anywhere makes the result false.
        if (DecodeUtf8(bytes, i) < 0)
            return false;
    }
    return true;
}

bool IsSupportedCodePage(int codePage) {
    codePage = Resolve(codePage);
    // This returns true for CP_ACP, because Resolve maps it to 1252.
    return codePage == CP_LATIN1 || codePage == CP_UTF8 || UpperHalf(codePage) != nullptr;
}

String CodePageToString(std::string_view bytes, int codePage) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8)
        return Utf8ToString(bytes);
    if (codePage == CP_LATIN1)
        return Latin1ToString(bytes);
    const char16_t* upper = UpperHalf(codePage);
    if (!upper)
        return String();
    String out;
    out.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out[i] = b;
        } else {
            const char16_t c = upper[b - 0x80];
            // An undefined byte in 0x80-0x9F keeps its own value: byte 0x81 becomes U+0081.
            // StringToCodePage reverses this mapping.
            out[i] = c != 0xFFFF ? c : (b < 0xA0 ? char16_t(b) : kReplacement);
        }
    }
    return out;
}

// A character outside the Basic Multilingual Plane is one character, held in two UTF-16 units: it
// becomes one replacement, not two, so the bytes count the characters the text holds. A lone
// surrogate is a replacement of its own.
AnsiString StringToCodePage(StringView text, int codePage, char replacement) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8)
        return StringToUtf8(text);
    // upper stays null for Latin-1. The loop below uses that to take the direct path, where a code
    // unit of 0xFF or below is its own byte.
    const char16_t* upper = nullptr;
    if (codePage != CP_LATIN1) {
        upper = UpperHalf(codePage);
        if (!upper)
            return AnsiString();
    }
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsSurrogatePairAt(text, i)) {
            out += replacement;
            ++i;
            continue;
        }
        // On the Latin-1 path a lone surrogate, being above 0xFF, also becomes the replacement.
        if (!upper) {
            out += c <= 0xFF ? static_cast<char>(c) : replacement;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = replacement;
        // A linear search of the 128 entries for each non-ASCII character. Its second test maps
        // U+0080-U+009F back to the undefined slots, just as CodePageToString widened them.
        for (int k = 0; k < 128; ++k) {
            if (upper[k] == c || (upper[k] == 0xFFFF && k < 0x20 && c == 0x80 + k)) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

String AnsiToString(std::string_view bytes) {
    return CodePageToString(bytes, GetACP());
}
AnsiString StringToAnsi(StringView text) {
    return StringToCodePage(text, GetACP());
}

String Latin1ToString(std::string_view bytes) {
    // The cast through unsigned char stops bytes of 0x80 and above from sign-extending: byte 0xE9
    // becomes U+00E9.
    String out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

AnsiString StringToLatin1(StringView text) {
    return StringToCodePage(text, CP_LATIN1, '?');
}

String ToString(std::string_view ascii) {
    return Latin1ToString(ascii);
}

// Code 0 is CP_ACP, so a converter given the result for an unknown charset works in 1252. CP_MACCP
// and CP_OEMCP are returned as they are, and IsSupportedCodePage rejects both.
int CharsetToCodePage(int charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 1:
        return GetACP();
    case 2:
        return 42;
    case 77:
        return CP_MACCP;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return CP_OEMCP;
    default:
        return 0;
    }
}

} // namespace vgl
