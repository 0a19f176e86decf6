#include "report/foundation/xml_escaping.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/xml_escape.h"

namespace vgl {

namespace {

// The characters escaped, each as its decimal reference.
constexpr unsigned kEscaped = xeLf | xeCr | xeQuot | xeAmp | xeLt | xeGt | xeDecimal;

// The reference of one escaped character, or null for a character that passes unchanged.
const char* EscapeOf(Char c) {
    return XmlEscapeForm(c, kEscaped);
}

// Whether the escaping loop must look at `c`: a null, the start of a reference, or a character
// with a reference of its own.
constexpr std::uint64_t kScanned = std::uint64_t(1) << 0 | std::uint64_t(1) << u'&' | std::uint64_t(1) << u'<' |
                                   std::uint64_t(1) << u'>' | std::uint64_t(1) << u'"' | std::uint64_t(1) << u'\n' |
                                   std::uint64_t(1) << u'\r';
bool NeedsEscapeScan(Char c) {
    return c < 64 && (kScanned >> c & 1) != 0;
}

bool StartsAt(StringView text, size_t pos, StringView what) {
    return text.substr(pos, what.size()) == what;
}

} // namespace

namespace {

// The length of the leading part of `text` that escaping copies unchanged.
size_t PlainPrefixLength(StringView text) {
    size_t first = 0;
    while (first < text.size() && !NeedsEscapeScan(text[first]))
        ++first;
    return first;
}

// Appends the escaped form of `text` from `first` on, the first character that may need escaping.
void AppendEscapedFrom(String& out, StringView text, size_t first) {
    for (size_t i = first; i < text.size(); ++i) {
        const Char c = text[i];
        if (c == 0) {
            out += u' ';
        } else if (c == u'&' && StartsAt(text, i, u"&quot;")) {
            out += u"&#34;";
            i += 5;
        } else if (const char* escape = EscapeOf(c)) {
            for (; *escape; ++escape)
                out += Char(*escape);
        } else {
            out += c;
        }
    }
}

} // namespace

String XMLEscapeText(StringView text) {
    // Most texts need nothing escaped: they are copied whole.
    const size_t first = PlainPrefixLength(text);
    if (first == text.size())
        return String(text);
    String result;
    result.reserve(text.size() + 16);
    result.append(text.substr(0, first));
    AppendEscapedFrom(result, text, first);
    return result;
}

void AppendXMLEscaped(String& out, StringView text) {
    const size_t first = PlainPrefixLength(text);
    out.append(text.substr(0, first));
    if (first < text.size())
        AppendEscapedFrom(out, text, first);
}

void XMLEscapeCharAt(String& text, int pos) {
    if (pos < 1 || size_t(pos) > text.size())
        return;
    const Char c = text[pos - 1];
    if (c == 0)
        text[pos - 1] = u' ';
    else if (const char* escape = EscapeOf(c))
        text.replace(pos - 1, 1, String(escape, escape + std::strlen(escape)));
}

namespace {

/// Decodes `text` into `out`, which takes single code units (`out += c`) and code points
/// (`AppendCodePoint(out, c)`).
template <class TOut> void UnescapeInto(StringView text, TOut& out) {
    const size_t n = text.size();
    // The first ';' at or after `semicolonFrom`, kept between references: without it every "&#"
    // of a long text without a ';' would search the whole rest of the text again.
    size_t semicolonFrom = 0, semicolon = StringView::npos;
    size_t i = 0;
    while (i < n) {
        const Char c = text[i];
        if (c != u'&' || i + 1 == n) {
            out += c;
            ++i;
            continue;
        }
        if (i + 4 <= n && text[i + 1] == u'#') {
            // At least one character lies between "&#" and the ';' looked for.
            if (semicolonFrom == 0 || (semicolon != StringView::npos && semicolon < i + 3)) {
                semicolonFrom = i + 3;
                semicolon = text.find(u';', semicolonFrom);
            }
            if (semicolon != StringView::npos) {
                const long long code = StrToInt(text.substr(i + 2, semicolon - i - 2));
                if (code >= 0 && code <= 0x10FFFF) {
                    AppendCodePoint(out, char32_t(code));
                    i = semicolon + 1;
                    continue;
                }
            }
            out += c; // malformed: kept as literal text
            ++i;
            continue;
        }
        if (StartsAt(text, i + 1, u"quot;")) {
            out += u'"';
            i += 6;
        } else if (StartsAt(text, i + 1, u"amp;")) {
            out += u'&';
            i += 5;
        } else if (StartsAt(text, i + 1, u"lt;")) {
            out += u'<';
            i += 4;
        } else if (StartsAt(text, i + 1, u"gt;")) {
            out += u'>';
            i += 4;
        } else {
            out += c;
            ++i;
        }
    }
}

/// Counts what UnescapeInto would write and remembers its last two code units.
struct TUnescapedCount {
    size_t Length = 0;
    Char Last[2] = {};
    TUnescapedCount& operator+=(Char c) {
        ++Length;
        Last[0] = Last[1];
        Last[1] = c;
        return *this;
    }
};

void AppendCodePoint(TUnescapedCount& out, char32_t codePoint) {
    if (codePoint <= 0xFFFF) {
        out += Char(codePoint);
    } else {
        codePoint -= 0x10000;
        out += Char(0xD800 + (codePoint >> 10));
        out += Char(0xDC00 + (codePoint & 0x3FF));
    }
}

} // namespace

String XMLUnescapeText(StringView text) {
    String result;
    XMLUnescapeTextTo(text, result);
    return result;
}

void XMLUnescapeTextTo(StringView text, String& out) {
    // What comes before the first reference is copied whole.
    const size_t amp = FindUnit(text, u'&');
    if (amp == StringView::npos) {
        out.assign(text);
        return;
    }
    out.reserve(text.size());
    out.assign(text.substr(0, amp));
    UnescapeInto(text.substr(amp), out);
}

size_t XMLUnescapedLength(StringView text, bool* endsWithLineBreak) {
    TUnescapedCount count;
    UnescapeInto(text, count);
    if (endsWithLineBreak)
        *endsWithLineBreak = count.Length >= 2 && count.Last[0] == u'\r' && count.Last[1] == u'\n';
    return count.Length;
}

String VariantToXMLText(const Variant& value) {
    switch (value.VType()) {
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
        return IntToStr(value.AsInt64());
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
        return UIntToStr(value.AsUInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
        return FloatToStr(value.AsExtended());
    case varDate:
        return DateTimeToStr(value.AsDate());
    case varOleStr:
    case varString:
    case varUString:
        return XMLEscapeText(value.AsString());
    case varBoolean:
        return value.AsBoolean() ? u"1" : u"0";
    default:
        return String();
    }
}

namespace {

// Writes ` <prefix><name>="` into `out` and leaves room for `valueRoom` more code units after
// it; returns where they go.
Char* AppendAttributeHead(String& out, StringView prefix, StringView name, size_t valueRoom) {
    const size_t at = out.size();
    out.resize(at + prefix.size() + name.size() + 3 + valueRoom);
    Char* p = out.data() + at;
    *p++ = u' ';
    p = std::copy(prefix.begin(), prefix.end(), p);
    p = std::copy(name.begin(), name.end(), p);
    *p++ = u'=';
    *p++ = u'"';
    return p;
}

} // namespace

void AppendXMLAttribute(String& out, StringView prefix, StringView name, StringView value) {
    Char* p = AppendAttributeHead(out, prefix, name, value.size() + 1);
    p = std::copy(value.begin(), value.end(), p);
    *p = u'"';
}

void AppendXMLEscapedAttribute(String& out, StringView prefix, StringView name, StringView text) {
    const size_t plain = PlainPrefixLength(text);
    if (plain == text.size()) {
        AppendXMLAttribute(out, prefix, name, text);
        return;
    }
    Char* p = AppendAttributeHead(out, prefix, name, plain);
    std::copy(text.begin(), text.begin() + plain, p);
    AppendEscapedFrom(out, text, plain);
    out += u'"';
}

void AppendXMLIntAttribute(String& out, StringView prefix, StringView name, std::int64_t value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Char* p = AppendAttributeHead(out, prefix, name, size_t(end - digits) + 1);
    p = std::copy(static_cast<const char*>(digits), end, p); // ASCII digits widen unchanged
    *p = u'"';
}

} // namespace vgl
