#pragma once
// The pure steps of the label print road: what each step computes from the label's data, apart
// from the report objects it is written into, so that each is tested without printing a label.

#include <array>
#include <cstddef>
#include <optional>

#include "platform/rtl/string_list.h"
#include "platform/rtl/ustring.h"

namespace vgl {

/// `text` as one printed line: each character that ends a line (a mandatory break of Unicode's
/// line breaking: CR, LF, VT, FF, NEL, U+2028, U+2029; IsMandatoryBreak, text_clusters.h) and each
/// TAB becomes one blank, so that a break sent inside a name neither starts a line of its own nor
/// pushes the lines after it (the country) off their field; every other control (C0, DEL, C1)
/// is left out, as it prints nothing. Every other character stays.
String OneLabelLine(const String& text);

/// The tracking number in the three parts the labels print it in: the first 4 characters; 5 to
/// 8, 9 to 12 and 13 to 14 separated by blanks; the last character. An empty number gives three
/// empty parts.
struct TTrackingParts {
    String First, Middle, Last;
};
TTrackingParts SplitTrackingNumber(const String& number);

/// The characters of `raw` with a blank after every fourth one (the routing barcode's caption).
String GroupByFour(const String& raw);

/// The destination info fitted to two lines of 20 characters: more than two lines are joined
/// into one (each trimmed, joined by blanks); the whole is trimmed; a first line above 20
/// characters is split after the 20th (the rest trimmed); a second line above 20 is cut to 20.
void FitDestinationInfo(TStrings& lines);

/// The options that the routing barcode's zoom search works with.
struct TBarcodeZoomRange {
    long double Start;    ///< the template's zoom
    long double Min;      ///< the smallest zoom tried
    long double Step;     ///< the zoom goes down in steps of this
    long double MaxWidth; ///< the widest the barcode may be, in report pixels
};

/// The largest zoom Start - k Step (k = 0, 1, ...) not below Min at which a code `widthAtOne`
/// pixels wide at zoom 1 is at most MaxWidth wide; none when even Min is too wide. The width of
/// a code is proportional to its zoom, so one measurement gives it.
std::optional<long double> FittingBarcodeZoom(const TBarcodeZoomRange& range, long double widthAtOne);

/// True when a Code 128 symbol of `length` characters is wider than MaxWidth even at Min: it
/// takes at least 11 modules for every two characters (digits in code set C) plus 37 for the
/// margins, start, check and stop characters, one pixel each at zoom 1. Known from the length
/// alone, before any bar is drawn.
bool Code128CannotFit(std::size_t length, const TBarcodeZoomRange& range);

/// The left edges of the routing destination line's parts (depot country, BU code, depot,
/// S sort) laid side by side: centred in `maxWidth` from `minLeft`, or from `minLeft` when they
/// fill it.
std::array<long double, 4> RoutingDestinationLefts(const std::array<long double, 4>& widths, long double maxWidth,
                                                   long double minLeft);

} // namespace vgl
