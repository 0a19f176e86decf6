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

/// The screen's cursors beyond the built-in ones: numbers a program installs cursors under, each
/// with the name of the cursor resource it was loaded from (no cursor picture exists here, so the
/// name stands for it). Process-wide, like the screen; safe from any thread.
/// Installs `name` as cursor `cursor`, replacing what was installed under that number.
void SetScreenCursor(TCursor cursor, const String& name);
/// The name installed as `cursor`, or nothing.
std::optional<String> ScreenCursor(TCursor cursor);

} // namespace vgl
