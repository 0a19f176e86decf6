#pragma once
// Short cuts as texts: "Ctrl+S", "Shift+Ctrl+F1", "Alt+Backspace". The modifiers come first, in
// the order "Shift+", "Ctrl+", "Alt+", then the key's name. Named keys: Backspace, Tab, Enter,
// Esc, Space, PgUp, PgDn, End, Home, Left, Up, Right, Down, Ins, Del, the digits and letters,
// "Num 0" to "Num 9", "Num *", "Num +", "Num -", "Num .", "Num /", and F1 to F24. Other keys have
// no name, and a short cut of such a key has no text.

#include "platform/controls/control_types.h"

namespace vgl {

/// The text of "no short cut" that lists of short cuts offer: "(Ohne)".
String NoShortCutText();
/// The text of a short cut; empty for 0 and for a key without a name.
String ShortCutToText(TShortCut shortCut);
/// The short cut a text names: modifiers in any order and letter case, then a key name (ASCII
/// case-insensitive). 0 for any other text (no error).
TShortCut TextToShortCut(StringView text);

} // namespace vgl
