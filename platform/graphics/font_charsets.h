#pragma once
// The names of the font character sets ("DEFAULT_CHARSET", "RUSSIAN_CHARSET"), the platform's
// table, in ascending order of value.

#include <functional>
#include <optional>

#include "platform/graphics/font.h"

namespace vgl {

/// The name of a character set of the table, or nothing for other values.
std::optional<String> CharsetToIdent(int charset);
/// The character set of a name (ASCII case-insensitive), or nothing.
std::optional<int> IdentToCharset(StringView ident);
/// Calls `proc` with each name of the table, in table order.
void GetCharsetValues(const std::function<void(const String& name)>& proc);

} // namespace vgl
