/*
 * Pure text and geometry steps for printing labels: flattening a name to one line, splitting and
 * grouping tracking numbers, fitting destination info into two 20-character lines, and choosing a
 * barcode zoom and the left edges of the routing line's parts. The functions share no state and
 * work only on their arguments.
 */
#include "labels/label_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/text_clusters.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

String OneLabelLine(const String& text) {
    const auto endsLine = [](Char c) { return c == u'\t' || IsMandatoryBreak(c); };
    if (std::none_of(text.begin(), text.end(), [](Char c) { return IsControlCharacter(c) || IsMandatoryBreak(c); }))
        return text;
    String line;
    line.reserve(text.size());
    for (const Char c : text)
        if (endsLine(c))
            line += u' ';
        else if (!IsControlCharacter(c))
            line += c;
    return line;
}

TTrackingParts SplitTrackingNumber(const String& number) {
    if (number.empty())
        return {};
    // Copy counts from 1, so a 15-character number ABCDEFGHIJKLMNO gives ABCD, then EFGH IJKL MN,
    // then O.
    return {Copy(number, 1, 4), Copy(number, 5, 4) + u" " + Copy(number, 9, 4) + u" " + Copy(number, 13, 2),
            Copy(number, int(number.size()), 1)};
}

String GroupByFour(const String& raw) {
    String result;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        result += raw[i];
        // A blank follows the 4th, 8th, and every later fourth character, so 12345678 gives 1234
        // 5678 with a trailing blank.
        if (i % 4 == 3)
            result += u' ';
    }
    return result;
}

void FitDestinationInfo(TStrings& lines) {
    if (lines.Count() > 2) {
        String joined;
        for (int i = 0; i < lines.Count(); ++i)
            joined += (i > 0 ? u" " : u"") + Trim(lines[i]);
        lines.Clear();
        lines.Add(joined);
    }
    lines.SetText(Trim(lines.Text()));
    if (lines.Count() > 0 && lines[0].size() > 20) {
        const String text = lines.Text();
        lines.SetText(Copy(text, 1, 20) + u"\r\n" + Trim(Copy(text, 21, int(text.size()))));
    }
    if (lines.Count() > 1 && lines[1].size() > 20)
        lines.Put(1, Copy(lines[1], 1, 20));
}

std::optional<long double> FittingBarcodeZoom(const TBarcodeZoomRange& range, long double widthAtOne) {
    const auto zoomAt = [&](long long steps) { return range.Start - range.Step * static_cast<long double>(steps); };
    // This counts the steps from Start down to Min; the small epsilon keeps Min itself when the
    // division lands just under a whole number. Start 2, Min 1 and Step 0.25 give 4 steps, which
    // is zoom 1.
    const long long last = static_cast<long long>(std::floor((range.Start - range.Min) / range.Step + 1e-6L));
    if (last < 0 || widthAtOne * zoomAt(last) > range.MaxWidth)
        return std::nullopt;
    // The first step whose width fits, from the scale; the checks absorb rounding at the edge.
    long long steps = 0;
    if (widthAtOne > 0 && widthAtOne * range.Start > range.MaxWidth)
        steps = static_cast<long long>(std::ceil((range.Start - range.MaxWidth / widthAtOne) / range.Step - 1e-6L));
    steps = std::clamp(steps, 0LL, last);
    while (steps > 0 && widthAtOne * zoomAt(steps - 1) <= range.MaxWidth)
        --steps;
    while (steps < last && widthAtOne * zoomAt(steps) > range.MaxWidth)
        ++steps;
    return zoomAt(steps);
}

bool Code128CannotFit(std::size_t length, const TBarcodeZoomRange& range) {
    // (length + 1) / 2 rounds the pairs up: 9 characters give 5 pairs, and 55 + 37 = 92 modules.
    const long double modules = 11.0L * static_cast<long double>((length + 1) / 2) + 37;
    return modules * range.Min > range.MaxWidth;
}

std::array<long double, 4> RoutingDestinationLefts(const std::array<long double, 4>& widths, long double maxWidth,
                                                   long double minLeft) {
    long double total = 0;
    for (long double w : widths)
        total += w;
    std::array<long double, 4> lefts{};
    // Widths summing to 300 in a maxWidth of 400 from minLeft 10 start at 60; a total at or above
    // maxWidth starts at minLeft.
    lefts[0] = total >= maxWidth ? minLeft : minLeft + (maxWidth - total) / 2;
    for (std::size_t i = 1; i < 4; ++i)
        lefts[i] = lefts[i - 1] + widths[i - 1];
    return lefts;
}

} // namespace vgl
