#pragma once
// The script engine's value arithmetic: what the operators of every script language do with
// Variants. Null makes arithmetic Null; Empty counts as 0 (or the empty text in concatenation); a
// text meets a number as the floating number it spells (a conversion error when it spells none).
// Floats are doubles: a float result of finite operands that leaves the double's range raises
// EOverflow, and a text spells a number only when it is finite and within that range.

#include <cmath>

#include "platform/rtl/variant.h"

namespace vgl {

/// Raises EOverflow "Floating point overflow".
[[noreturn]] void fsRaiseFloatOverflow();
/// The double of a float result `r` computed from `x` and `y`: when it is no finite number while
/// both operands are, raises EOverflow (a NAN or an infinity would only reach a label's text).
inline double fsFloatResult(long double r, long double x, long double y) {
    const double d = static_cast<double>(r);
    if (!std::isfinite(d) && std::isfinite(x) && std::isfinite(y)) [[unlikely]]
        fsRaiseFloatOverflow();
    return d;
}
/// The double of an integer result `r` that 64 bits cannot hold. Below the range, rounding to the
/// nearest double may give -2^63, which an Int64 holds: that one is rounded outward instead, so
/// that the bottom of the range overflows as its top does.
inline double fsIntOverflowResult(long double r) {
    const double d = static_cast<double>(r);
    return d == -0x1p63 && r < -0x1p63L ? std::nextafter(d, -HUGE_VAL) : d;
}
/// Reads a text as a float, the one reading of number texts in scripts: the runtime's, but only a
/// finite number within the double's range (no "INF", "NAN" or 1e400), and of "." and "," only
/// the decimal separator of the format settings may appear. The runtime's reader takes either as
/// the decimal separator, which would read a thousands group ("1,234") as a thousandth. False
/// leaves `value` as it was.
bool fsTryTextToFloat(StringView text, double& value);
/// fsTryTextToFloat, raising EConvertError "'<text>' is not a valid floating point value".
double fsTextToFloat(StringView text);
/// Whether `text` holds the separator the format settings do not use as the decimal one, which
/// no number text of a script holds.
bool fsHasOtherSeparator(StringView text);
namespace detail {
void fsCheckNumberTextSlow(const Variant& value);
}
/// Where a script has a value converted to a number by the runtime (a write to a number variable,
/// parameter, property or array element, a loop's bound), a text first passes this check: one
/// that fsHasOtherSeparator finds raises EConvertError "'<text>' is not a valid floating point
/// value", as the script's reader refuses it, instead of being read as the runtime reads it.
inline void fsCheckNumberText(const Variant& value) {
    const TVarType t = value.VType();
    if (t == varUString || t == varString || t == varOleStr) [[unlikely]]
        detail::fsCheckNumberTextSlow(value);
}
/// The 0-based place of a character that a script names by its 1-based position `index` (a number
/// text read as every other one, fsCheckNumberText) in a text of `size` characters; a position
/// outside the text raises "String index <n> out of range (1..<size>)".
std::size_t fsStringPosition(const Variant& index, std::size_t size);
/// Whether a Variant type is a number type the runtime converts a text to (integers, floats,
/// currency; not dates or Booleans, whose readings of a number text agree).
constexpr bool fsIsNumberVarType(TVarType t) {
    return (t >= varSmallint && t <= varCurrency) || (t >= varShortInt && t <= varUInt64);
}
/// The number a value stands for, as the float functions take it: a text through fsTextToFloat.
long double fsFloatOf(const Variant& v);

/// a + b: texts concatenate; integers add in 64 bits and an overflow gives the floating sum.
Variant fsValueAdd(const Variant& a, const Variant& b);
/// a & b, the concatenation of the languages that have one: a text on the left joins the right
/// side's text (Null and Empty give none); any other left side adds as fsValueAdd does.
Variant fsValueStrCat(const Variant& a, const Variant& b);
/// Appends `more` to `text` in place, growing its room by doubling (so that appending piece by
/// piece takes time in proportion to the final length); the room counts toward the run's memory.
void fsAppendText(String& text, StringView more);
/// Makes room in `text` for `more` characters by the same growth rule, counting the room.
void fsReserveText(String& text, size_t more);
/// The one-character text `c`, as Variant(c) gives it; the Latin-1 characters come from a table
/// made once, so that reading a character of a text allocates nothing.
Variant fsCharValue(Char c);
/// a - b, with the integer rule of fsValueAdd.
Variant fsValueSubtract(const Variant& a, const Variant& b);
/// a * b, with the integer rule of fsValueAdd.
Variant fsValueMultiply(const Variant& a, const Variant& b);
/// a / b as a float; a zero divisor raises EZeroDivide.
Variant fsValueDivide(const Variant& a, const Variant& b);
/// a div b on integers (truncating); a zero divisor raises EDivByZero. The smallest 64-bit
/// integer divided by -1 gives the floating quotient 2^63 instead of trapping.
Variant fsValueIntDivide(const Variant& a, const Variant& b);
/// a mod b on integers (the sign of a); a zero divisor raises EDivByZero; x mod -1 is 0.
Variant fsValueModulus(const Variant& a, const Variant& b);
/// -a; negating the smallest 64-bit integer gives the floating 2^63.
Variant fsValueNegate(const Variant& a);
/// Shifts of the 64-bit pattern; a count below 0 or of 64 and more gives 0.
Variant fsValueShl(const Variant& a, const Variant& b);
Variant fsValueShr(const Variant& a, const Variant& b);

/// a and b / a or b: logical on Booleans, bitwise on integers. Null is unknown: Null and False
/// is False, Null and True is Null; Null or True is True, Null or False is Null.
Variant fsValueAnd(const Variant& a, const Variant& b);
Variant fsValueOr(const Variant& a, const Variant& b);
/// a xor b; Null gives Null.
Variant fsValueXor(const Variant& a, const Variant& b);
/// not a: logical on a Boolean, the bitwise complement on an integer; Null gives Null.
Variant fsValueNot(const Variant& a);

/// The order of two values: -1, 0 or 1. Numbers compare numerically, texts ordinally, a text
/// and a number as numbers, Booleans and dates by value. Null is below every other value and
/// equal to Null; Empty counts as 0 against a number and as the empty text against a text.
/// Raises EVariantError for values that do not compare (arrays, objects in an ordering).
int fsValueCompare(const Variant& a, const Variant& b);
/// Equality by the same rules: Null equals only Null; objects are equal when they are the same.
bool fsValueEquals(const Variant& a, const Variant& b);

} // namespace vgl
