/*
 * Measures text in a font. SplitLines breaks the text at CR LF, CR and LF, and TryMeasure turns
 * the EInvalidOperation raised while no font is registered into no result. MeasureText combines
 * the two into the widest line's width and the line height times the number of lines.
 */
#include "platform/controls/text_size.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace vgl::controls_detail {

std::vector<String> SplitLines(StringView text) {
    std::vector<String> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        // A CR directly followed by LF is one break, so "a\r\nb" gives "a", "b". A trailing break
        // leaves a last empty line: "a\n" gives "a", "".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::unique_ptr<TFontMeasure> TryMeasure(const TFont& font) {
    try {
        return std::make_unique<TFontMeasure>(font.Data());
    } catch (const EInvalidOperation&) {
        return nullptr; // no font registered: nothing can be measured
    }
}

std::optional<TSize> MeasureText(const TFont& font, StringView text) {
    const auto measure = TryMeasure(font);
    if (!measure)
        return std::nullopt;
    const std::vector<String> lines = SplitLines(text);
    // Empty text has no lines but is still measured one line high with width 0.
    TSize size{0, measure->TextMetric().tmHeight * std::max<int>(1, int(lines.size()))};
    for (const String& line : lines)
        size.cx = std::max(size.cx, measure->TextExtent(line).cx);
    return size;
}

} // namespace vgl::controls_detail
