#pragma once
// Text sizes in a control's font, for the control layer's .cpp files: what label sizing, memo
// hit-testing and tab layout measure with. Nothing can be measured while no font is registered.

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/text_measure.h"

namespace vgl::controls_detail {

/// Splits at every line break (CR LF, CR, LF); an empty text has no lines.
std::vector<String> SplitLines(StringView text);
/// The measuring half of `font`; none when no font is registered.
std::unique_ptr<TFontMeasure> TryMeasure(const TFont& font);
/// The widest line and the lines' height (at least one line) of `text` in `font`; none when no
/// font is registered.
std::optional<TSize> MeasureText(const TFont& font, StringView text);

} // namespace vgl::controls_detail
