#pragma once
// The cursor identifiers: one table of names and values, the platform's, that property editors
// and the script bindings share.

#include <functional>
#include <optional>
#include <span>

#include "platform/controls/control_types.h"

namespace vgl {

/// One name of the cursor table.
struct TCursorIdent {
    const char16_t* Name;
    TCursor Value;
};

/// The table in its fixed order. crSize and crSizeAll share -22; crSize comes first, so it is the
/// name of that value.
std::span<const TCursorIdent> CursorIdents();
/// The first name of `cursor` in the table ("crHandPoint" for -21), or nothing.
std::optional<String> CursorToIdent(TCursor cursor);
/// The cursor of a name (ASCII case-insensitive), or nothing.
std::optional<TCursor> IdentToCursor(StringView ident);
/// Calls `proc` with each name of the table, in table order.
void GetCursorValues(const std::function<void(const String& name)>& proc);

} // namespace vgl
