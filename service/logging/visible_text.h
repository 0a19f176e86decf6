#pragma once
// Text from outside the program in a log line (a caller's field, a switch of the command line):
// written so that it can neither end the line nor change how the line shows, and so that every
// character it held can be read back from the line.

#include <cstddef>

#include "platform/rtl/ustring.h"

namespace vgl {

/// `text` with every character that could break or disguise a log line written as an escape:
/// a backslash as "\\", a carriage return, line feed and tab as "\r", "\n" and "\t", every other
/// control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) as "\x" and two hexadecimal
/// digits ("\x1B", "\x00"), the line and paragraph separators (U+2028, U+2029), the
/// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
/// U+2069), the byte-order mark (U+FEFF) and an unpaired surrogate as "\u" and four ("\u2028").
/// Every other character stays as it is.
String VisibleLogText(StringView text);

/// The first `characters` characters of `text` (one outside the Basic Multilingual Plane counts
/// once), followed by "..." when there were more, made visible as VisibleLogText does.
String VisibleLogText(StringView text, std::size_t characters);

} // namespace vgl
