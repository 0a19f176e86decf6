#pragma once
// Equality of texts by their memory.

#include <cstring>

#include "platform/rtl/ustring.h"

namespace vgl {

/// Whether two texts hold the same code units: the sizes, then one compare of the memory (the
/// library compares 16-bit units one by one, which costs several times as much in hot paths).
inline bool SameUnits(StringView a, StringView b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0);
}

} // namespace vgl
