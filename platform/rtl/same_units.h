#pragma once
// Equality of texts by their memory.

#include <cstdint>
#include <cstring>

#include "platform/rtl/ustring.h"

namespace vgl {

/// Whether two texts hold the same code units: the sizes, then one compare of the memory (the
/// library compares 16-bit units one by one, which costs several times as much in hot paths).
/// Texts of 4 to 16 units (names, short values) are compared in place, eight bytes at a time:
/// the first and last eight bytes, and beyond 16 bytes the eight after the first and before the
/// last, overlapping where the text is shorter, cover every byte.
inline bool SameUnits(StringView a, StringView b) {
    if (a.size() != b.size())
        return false;
    const std::size_t bytes = a.size() * sizeof(Char);
    if (bytes >= 8 && bytes <= 32) {
        const auto* p = reinterpret_cast<const char*>(a.data());
        const auto* q = reinterpret_cast<const char*>(b.data());
        const auto differ = [&](std::size_t at) {
            std::uint64_t x, y;
            std::memcpy(&x, p + at, sizeof x);
            std::memcpy(&y, q + at, sizeof y);
            return x ^ y;
        };
        std::uint64_t diff = differ(0) | differ(bytes - 8);
        if (bytes > 16)
            diff |= differ(8) | differ(bytes - 16);
        return diff == 0;
    }
    return bytes == 0 || std::memcmp(a.data(), b.data(), bytes) == 0;
}

} // namespace vgl
