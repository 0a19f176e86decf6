#pragma once
// The parts of an 80-bit extended value as it lies in memory.

#include <cstdint>
#include <cstring>

namespace vgl {

/// The 64-bit significand (with its integer bit) and the word of sign and biased exponent.
struct TExtendedBits {
    std::uint64_t Significand = 0;
    std::uint16_t SignExponent = 0;
};

inline TExtendedBits ExtendedBits(const long double& v) {
    unsigned char raw[sizeof(long double)];
    std::memcpy(raw, &v, sizeof v);
    TExtendedBits bits;
    std::memcpy(&bits.Significand, raw, 8);
    std::memcpy(&bits.SignExponent, raw + 8, 2);
    return bits;
}

} // namespace vgl
