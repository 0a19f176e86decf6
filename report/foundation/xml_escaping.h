#pragma once
// Escaping of attribute values in the report engine's XML documents.
//
// Values inside an item's attribute text are always kept escaped. Only the engine's own escapes
// are produced, and only those (plus the four named references below) are decoded.

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/ustring.h"

namespace vgl {
class Variant;
}

namespace vgl {

/// LF, CR, '"', '&', '<' and '>' become decimal references ("&#10;", "&#13;", "&#34;", "&#38;",
/// "&#60;", "&#62;"); the six characters "&quot;" become "&#34;" as a whole; NUL becomes a blank.
/// Every other character (apostrophe, tab, other controls) passes unchanged.
String XMLEscapeText(StringView text);
/// Appends XMLEscapeText(text) to `out` without making it apart.
void AppendXMLEscaped(String& out, StringView text);

/// Replaces the character at the 1-based `pos` of `text` by its escape as XMLEscapeText would
/// write it (NUL by a blank); other characters and positions outside the text are left alone.
void XMLEscapeCharAt(String& text, int pos);

/// Decodes "&#<integer>;" (the integer read by StrToInt, so a text that is no integer raises
/// EConvertError), "&quot;", "&amp;", "&lt;" and "&gt;". Decoding never rescans a produced
/// character, so "&amp;lt;" gives "&lt;". A numeric reference without a closing ';' or with a code
/// outside 0..10FFFF is kept as literal text; codes above FFFF become a surrogate pair. An '&' in
/// the last position is kept.
String XMLUnescapeText(StringView text);
/// XMLUnescapeText into `out` (which keeps its room).
void XMLUnescapeTextTo(StringView text, String& out);

/// The length in code units of XMLUnescapeText(text), without making it (and raising as it does);
/// `endsWithLineBreak` (if given) tells whether that text ends with CR LF.
size_t XMLUnescapedLength(StringView text, bool* endsWithLineBreak = nullptr);

/// The attribute text of a variant: integers in decimal, single, double and currency by
/// FloatToStr, dates by DateTimeToStr, texts escaped by XMLEscapeText, Booleans "1" and "0";
/// every other kind (empty, null, arrays, ...) the empty text.
String VariantToXMLText(const Variant& value);

/// The index of the first `unit` in `text` at or after `from`, or StringView::npos: the find of
/// a string view, eight or four units at a time (the texts of a page's records are scanned for
/// their quotes, references and macro marks as the page is read back).
inline std::size_t FindUnit(StringView text, Char unit, std::size_t from = 0) {
    const Char* const data = text.data();
    const std::size_t size = text.size();
    if (from >= size)
        return StringView::npos;
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i units = _mm_set1_epi16(static_cast<short>(unit));
    for (; at + 8 <= size; at += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(block, units)))
            return at + std::size_t(std::countr_zero(unsigned(found))) / 2;
    }
#endif
    if (at + 4 <= size) {
        // A lane of `word ^ pattern` is zero where the text holds the unit; the borrow of the
        // subtraction marks the lowest such lane (higher ones may be marked falsely, and are
        // looked at one by one below).
        constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
        const std::uint64_t pattern = kOnes * unit;
        for (; at + 4 <= size; at += 4) {
            std::uint64_t word;
            std::memcpy(&word, data + at, sizeof word);
            const std::uint64_t x = word ^ pattern;
            if ((x - kOnes) & ~x & kHighs)
                break;
        }
    }
    for (; at < size; ++at)
        if (data[at] == unit)
            return at;
    return StringView::npos;
}

/// Appends ` <prefix><name>="<value>"` to `out`; `value` is written as it stands (escape it first).
void AppendXMLAttribute(String& out, StringView prefix, StringView name, StringView value);
inline void AppendXMLAttribute(String& out, StringView name, StringView value) {
    AppendXMLAttribute(out, {}, name, value);
}
/// AppendXMLAttribute of XMLEscapeText(text), escaped straight into `out`.
void AppendXMLEscapedAttribute(String& out, StringView prefix, StringView name, StringView text);
inline void AppendXMLEscapedAttribute(String& out, StringView name, StringView text) {
    AppendXMLEscapedAttribute(out, {}, name, text);
}
/// AppendXMLAttribute of IntToStr(value), written straight into `out`.
void AppendXMLIntAttribute(String& out, StringView prefix, StringView name, std::int64_t value);
inline void AppendXMLIntAttribute(String& out, StringView name, std::int64_t value) {
    AppendXMLIntAttribute(out, {}, name, value);
}

} // namespace vgl
