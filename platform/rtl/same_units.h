#pragma once
// Equality of texts by their memory.

#include <cstdint>
#include <cstring>
#include <string_view>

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

namespace same_units_detail {
/// The bits in which the `T`s at `p` and `q` differ.
template <class T> std::uint64_t Differ(const char* p, const char* q) {
    T x, y;
    std::memcpy(&x, p, sizeof x);
    std::memcpy(&y, q, sizeof y);
    return std::uint64_t(x ^ y);
}
} // namespace same_units_detail

/// Whether two byte texts are the same: the sizes, then texts of up to 16 bytes (the names of a
/// document's fonts) in place, the first and the last bytes of each in two overlapping loads, and
/// longer ones by memcmp. Asked for every memo's line, it is made where it is asked.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) {
    using same_units_detail::Differ;
    if (a.size() != b.size())
        return false;
    const std::size_t n = a.size();
    const char* const p = a.data();
    const char* const q = b.data();
    if (n >= 8 && n <= 16)
        return (Differ<std::uint64_t>(p, q) | Differ<std::uint64_t>(p + n - 8, q + n - 8)) == 0;
    if (n >= 4 && n < 8)
        return (Differ<std::uint32_t>(p, q) | Differ<std::uint32_t>(p + n - 4, q + n - 4)) == 0;
    if (n >= 2 && n < 4)
        return (Differ<std::uint16_t>(p, q) | Differ<std::uint16_t>(p + n - 2, q + n - 2)) == 0;
    if (n == 1)
        return p[0] == q[0];
    return n == 0 || std::memcmp(p, q, n) == 0;
}

} // namespace vgl
