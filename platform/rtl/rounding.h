#pragma once
// Rounding rules of the platform.

#include <cmath>
#include <cstdint>

namespace vgl {

namespace rounding_detail {
/// Round for a value a double does not hold exactly below 2^52 (and for NaN).
std::int64_t RoundBeyondDouble(long double v);
} // namespace rounding_detail

/// `d` rounded to the nearest integer, halves to even, for |d| < 2^52 (every step is exact
/// there): the common path of Round and of the device coordinates. Always inline: in a large
/// caller the compiler would otherwise call it, and the call costs as much as the rounding.
[[gnu::always_inline]] inline std::int64_t RoundHalfEvenDouble(double d) {
    const auto whole = static_cast<std::int64_t>(d);
    const double rest = d - static_cast<double>(whole);
    if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0))
        return whole + 1;
    if (rest < -0.5 || (rest == -0.5 && (whole & 1) != 0))
        return whole - 1;
    return whole;
}

/// Round to the nearest integer, halves to even (banker's rounding). Raises EInvalidOp for
/// NaN or a value outside 64 bits.
///
/// Inline, because a long double handed to a function goes through memory in 80 bits, and
/// loading it back there waits for the store (several times the cost of the rounding). A value a
/// double holds exactly (most coordinates and sizes are) is rounded in SSE registers: the
/// conversion toward zero there needs no FPU rounding-mode switch.
inline std::int64_t Round(long double v) {
    const double d = static_cast<double>(v);
    if (static_cast<long double>(d) != v || !(std::fabs(d) < 0x1p52)) [[unlikely]]
        return rounding_detail::RoundBeyondDouble(v);
    return RoundHalfEvenDouble(d);
}
/// Toward zero. Raises EInvalidOp for NaN or a value outside 64 bits.
std::int64_t Trunc(long double v);
/// Fraction part (sign kept).
long double Frac(long double v);
/// Largest integer ≤ v / smallest integer ≥ v.
std::int64_t Floor(long double v);
std::int64_t Ceil(long double v);
/// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);
/// Rounds to 10^digit with halves away from zero (the platform's SimpleRoundTo; digit -2 is
/// two decimals).
long double SimpleRoundTo(long double v, int digit = -2);
/// RoundTo: like SimpleRoundTo but halves to even.
long double RoundTo(long double v, int digit);
/// |a - b| compared with a tolerance (0 = a scale-dependent default).
bool SameValue(long double a, long double b, long double epsilon = 0);

} // namespace vgl
