/*
 * Implements the scripts' Variant operators declared in the header: arithmetic, shifts, logic,
 * comparison and equality, plus the reading of number texts and growth of text buffers. Addition
 * and subtraction first take a fast path for two Integers. The arithmetic functions then answer
 * Null, then try 64-bit integer arithmetic with overflow checks, and otherwise compute in long
 * double and narrow through fsFloatResult. The anonymous-namespace helpers classify operands and
 * convert them, with Empty always counting as zero. Comparisons turn Empty into the other side's
 * zero before deferring to the runtime's VarCompareValue; equality adds Null and object rules on
 * top.
 */
#include "script/engine/script_values.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/script_limits.h"

namespace vgl {

namespace {

bool IsText(const Variant& v) {
    return VarIsStr(v);
}

// Integers and Booleans add as 64-bit integers; everything else numeric as a float.
bool IsIntegral(const Variant& v) {
    // Empty counts as integral, so Empty + 5 stays on the integer path: AsInt gives 0 and the
    // result is Integer 5.
    return VarIsOrdinal(v) || v.IsEmpty();
}

// A number operand: Empty is 0, a text is the floating number it spells.
long double AsNumber(const Variant& v) {
    if (v.IsEmpty())
        return 0;
    // A text that spells no number raises EConvertError inside fsFloatOf.
    return fsFloatOf(v);
}

std::int64_t AsInt(const Variant& v) {
    return v.IsEmpty() ? 0 : v.AsInt64();
}

// An integer result: 32-bit when it fits, so that Integer variables keep their kind.
Variant IntResult(std::int64_t r) {
    // Example: 2147483647 + 1 = 2147483648 exceeds INT32_MAX and comes back as a 64-bit Variant,
    // while 5 comes back as int.
    if (r >= INT32_MIN && r <= INT32_MAX)
        return Variant(int(r));
    return Variant(static_cast<long long>(r));
}

// The text of a value as a view: a String value's own text, else `holder` filled with the
// value's text.
StringView TextOf(const Variant& v, String& holder) {
    // A String value yields a view of its own text with no copy; otherwise the view points into
    // `holder`, which must outlive it.
    if (const String* text = v.TextRef())
        return *text;
    holder = VarToStr(v);
    return holder;
}

// The two texts joined into a new one; its size counts toward the run's memory first.
Variant Joined(StringView a, StringView b) {
    // The charge, including one extra character, is made before the string is built.
    fsChargeMemory((a.size() + b.size() + 1) * sizeof(Char));
    String r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return Variant(std::move(r));
}

} // namespace

void fsRaiseFloatOverflow() {
    throw EOverflow(u"Floating point overflow");
}

bool fsHasOtherSeparator(StringView text) {
    // Only the character that is not the configured decimal separator counts: with '.' as
    // separator, "1,234" gives true and "1.5" false.
    const Char separator = FormatSettings().DecimalSeparator;
    for (const Char ch : text)
        if ((ch == u'.' || ch == u',') && ch != separator)
            return true;
    return false;
}

bool fsTryTextToFloat(StringView text, double& value) {
    double v;
    // Three refusals: a foreign separator, text the runtime cannot read, and a result that is not
    // finite; `value` is written only after all pass.
    if (fsHasOtherSeparator(text) || !TryStrToFloat(text, v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

[[noreturn]] void RaiseNoFloat(StringView text) {
    throw EConvertError(u"'" + String(text) + u"' is not a valid floating point value");
}

} // namespace

double fsTextToFloat(StringView text) {
    double v;
    if (!fsTryTextToFloat(text, v))
        RaiseNoFloat(text);
    return v;
}

void detail::fsCheckNumberTextSlow(const Variant& value) {
    // A Variant holding a String is checked in place; other text kinds are converted with AsString
    // first.
    if (const String* text = value.TextRef()) {
        if (fsHasOtherSeparator(*text))
            RaiseNoFloat(*text);
        return;
    }
    const String text = value.AsString();
    if (fsHasOtherSeparator(text))
        RaiseNoFloat(text);
}

std::size_t fsStringPosition(const Variant& index, std::size_t size) {
    // The separator check runs before AsInt64, so an index text like "1,5" raises instead of being
    // read the runtime's way.
    fsCheckNumberText(index);
    const std::int64_t pos = index.AsInt64();
    // Example: with size 3, position 1 maps to 0 and 3 to 2; 0 or 4 raise.
    if (pos < 1 || pos > std::int64_t(size))
        throw Exception(u"String index %d out of range (1..%d)", {pos, std::int64_t(size)});
    return std::size_t(pos - 1);
}

long double fsFloatOf(const Variant& v) {
    if (const String* text = v.TextRef())
        return fsTextToFloat(*text);
    if (IsText(v))
        return fsTextToFloat(v.AsString());
    return v.AsExtended();
}

void fsReserveText(String& text, size_t more) {
    const size_t need = text.size() + more;
    if (need > text.capacity()) {
        // Example: size 8, capacity 10, more 5: need 13, room max(13, 20) = 20. Memory is charged
        // only when the buffer actually grows.
        const size_t room = std::max(need, text.capacity() * 2);
        fsChargeMemory((room + 1) * sizeof(Char));
        text.reserve(room);
    }
}

void fsAppendText(String& text, StringView more) {
    fsReserveText(text, more.size());
    text.append(more);
}

Variant fsCharValue(Char c) {
    // The table is built once on the first call; entry i holds the one-character text of Char(i).
    static const std::vector<Variant> table = [] {
        std::vector<Variant> t;
        t.reserve(256);
        for (int i = 0; i < 256; ++i)
            t.emplace_back(Char(i));
        return t;
    }();
    return c < 256 ? table[c] : Variant(c);
}

Variant fsValueAdd(const Variant& a, const Variant& b) {
    // Two 32-bit values summed in 64 bits cannot overflow, so no check is needed.
    if (a.VType() == varInteger && b.VType() == varInteger) // the common case, without overflow
        return IntResult(std::int64_t(a.AsInteger()) + b.AsInteger());
    if (a.VType() == varDouble && b.VType() == varDouble) { // a sum of amounts: as the end below does
        const long double x = a.AsDouble(), y = b.AsDouble();
        return Variant(fsFloatResult(x + y, x, y));
    }
    // Null is tested before texts, so Null + "a" is Null rather than a join.
    if (a.IsNull() || b.IsNull())
        return Null();
    // A text with Empty joins ("a" + Empty gives "a"), but Empty + Empty falls through to the
    // integer path and gives 0.
    if ((IsText(a) || a.IsEmpty()) && (IsText(b) || b.IsEmpty()) && !(a.IsEmpty() && b.IsEmpty())) {
        String ha, hb;
        return Joined(TextOf(a, ha), TextOf(b, hb));
    }
    if (IsIntegral(a) && IsIntegral(b)) {
        std::int64_t r;
        // On overflow the sum is redone in long double and rounded by fsIntOverflowResult;
        // INT64_MAX + 1 becomes the double 2^63.
        if (!__builtin_add_overflow(AsInt(a), AsInt(b), &r))
            return IntResult(r);
        return Variant(fsIntOverflowResult(AsNumber(a) + AsNumber(b)));
    }
    // Floats, and texts meeting numbers, land here; an infinite sum of finite operands raises
    // EOverflow in fsFloatResult.
    const long double x = AsNumber(a), y = AsNumber(b);
    return Variant(fsFloatResult(x + y, x, y));
}

Variant fsValueStrCat(const Variant& a, const Variant& b) {
    // Only the left operand decides: "a" & 1 joins to "a1", while 1 & "a" adds and needs "a" to
    // spell a number.
    if (!IsText(a))
        return fsValueAdd(a, b);
    String ha, hb;
    return Joined(TextOf(a, ha), TextOf(b, hb));
}

Variant fsValueSubtract(const Variant& a, const Variant& b) {
    if (a.VType() == varInteger && b.VType() == varInteger)
        return IntResult(std::int64_t(a.AsInteger()) - b.AsInteger());
    if (a.IsNull() || b.IsNull())
        return Null();
    if (IsIntegral(a) && IsIntegral(b)) {
        std::int64_t r;
        if (!__builtin_sub_overflow(AsInt(a), AsInt(b), &r))
            return IntResult(r);
        return Variant(fsIntOverflowResult(AsNumber(a) - AsNumber(b)));
    }
    const long double x = AsNumber(a), y = AsNumber(b);
    return Variant(fsFloatResult(x - y, x, y));
}

Variant fsValueMultiply(const Variant& a, const Variant& b) {
    // Multiply has no Integer fast path; it goes straight to the Null check.
    if (a.IsNull() || b.IsNull())
        return Null();
    if (IsIntegral(a) && IsIntegral(b)) {
        std::int64_t r;
        if (!__builtin_mul_overflow(AsInt(a), AsInt(b), &r))
            return IntResult(r);
        return Variant(fsIntOverflowResult(AsNumber(a) * AsNumber(b)));
    }
    const long double x = AsNumber(a), y = AsNumber(b);
    return Variant(fsFloatResult(x * y, x, y));
}

Variant fsValueDivide(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    // The divisor is converted and tested first, so a zero divisor raises EZeroDivide before the
    // dividend is read. A quotient of integers is always a double: 6 / 3 gives 2.0.
    const long double d = AsNumber(b);
    if (d == 0)
        throw EZeroDivide(u"Floating point division by zero");
    const long double x = AsNumber(a);
    return Variant(fsFloatResult(x / d, x, d));
}

namespace {

// The integer operands of div, mod and the shifts: texts and floats convert to integers.
std::int64_t IntOperand(const Variant& v) {
    if (v.IsEmpty())
        return 0;
    if (IsText(v))
        return Variant(double(fsFloatOf(v))).AsInt64();
    return v.AsInt64();
}

} // namespace

Variant fsValueIntDivide(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    const std::int64_t x = IntOperand(a), y = IntOperand(b);
    if (y == 0)
        throw EDivByZero(u"Division by zero");
    // INT64_MIN / -1 has no int64 result in C++, so the quotient 2^63 is returned as a double.
    if (x == INT64_MIN && y == -1)
        return Variant(-double(INT64_MIN));
    return IntResult(x / y);
}

Variant fsValueModulus(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    const std::int64_t x = IntOperand(a), y = IntOperand(b);
    if (y == 0)
        throw EDivByZero(u"Division by zero");
    // Any x mod -1 is 0, and INT64_MIN % -1 has no defined result in C++, so every -1 divisor is
    // answered here.
    if (y == -1)
        return IntResult(0);
    // C++ % truncates, so the sign follows x: -7 mod 2 gives -1.
    return IntResult(x % y);
}

Variant fsValueNegate(const Variant& a) {
    if (a.IsNull())
        return Null();
    if (IsIntegral(a)) {
        const std::int64_t x = AsInt(a);
        // -INT64_MIN does not fit in 64 bits.
        if (x == INT64_MIN)
            return Variant(-double(INT64_MIN));
        return IntResult(-x);
    }
    // A non-integral operand is negated as a double; a text that spells no number raises in
    // AsNumber.
    return Variant(double(-AsNumber(a)));
}

Variant fsValueShl(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    const std::int64_t n = IntOperand(b);
    // A shift by a negative count or by 64 or more has no defined result in C++; this gives 0
    // instead.
    if (n < 0 || n >= 64)
        return IntResult(0);
    // Shifting the unsigned pattern defines shifts of negatives: 1 shl 63 gives INT64_MIN.
    return IntResult(std::int64_t(std::uint64_t(IntOperand(a)) << n));
}

Variant fsValueShr(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    const std::int64_t n = IntOperand(b);
    if (n < 0 || n >= 64)
        return IntResult(0);
    // The shift is logical, not arithmetic: -1 shr 60 gives 15.
    return IntResult(std::int64_t(std::uint64_t(IntOperand(a)) >> n));
}

// ---- Logic ---------------------------------------------------------------------------------------

namespace {

bool IsBool(const Variant& v) {
    return v.VType() == varBoolean;
}

} // namespace

Variant fsValueAnd(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) {
        // With one side Null, only a false operand decides: Null and False gives False, Null and 0
        // gives 0; both Null gives Null.
        const Variant& other = a.IsNull() ? b : a;
        if (!other.IsNull() && IsBool(other) && !other.AsBoolean())
            return Variant(false);
        if (!other.IsNull() && !IsBool(other) && IntOperand(other) == 0)
            return IntResult(0);
        return Null();
    }
    if (IsBool(a) && IsBool(b))
        return Variant(a.AsBoolean() && b.AsBoolean());
    // A Boolean mixed with an integer goes bitwise through IntOperand.
    return IntResult(IntOperand(a) & IntOperand(b));
}

Variant fsValueOr(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) {
        const Variant& other = a.IsNull() ? b : a;
        // Only True decides against Null; Null or an integer gives Null, even when all its bits
        // are set.
        if (!other.IsNull() && IsBool(other) && other.AsBoolean())
            return Variant(true);
        return Null();
    }
    if (IsBool(a) && IsBool(b))
        return Variant(a.AsBoolean() || b.AsBoolean());
    return IntResult(IntOperand(a) | IntOperand(b));
}

Variant fsValueXor(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return Null();
    if (IsBool(a) && IsBool(b))
        return Variant(a.AsBoolean() != b.AsBoolean());
    return IntResult(IntOperand(a) ^ IntOperand(b));
}

Variant fsValueNot(const Variant& a) {
    if (a.IsNull())
        return Null();
    if (IsBool(a))
        return Variant(!a.AsBoolean());
    // Bitwise complement: not 0 gives -1.
    return IntResult(~IntOperand(a));
}

// ---- Comparisons ---------------------------------------------------------------------------------

namespace {

// Empty meets another value as that value's zero.
Variant EmptyAs(const Variant& other) {
    // Example: Empty against "b" compares as "" against "b", against True as False, against
    // anything else as Integer 0.
    if (IsText(other))
        return Variant(String());
    if (IsBool(other))
        return Variant(false);
    return Variant(0);
}

} // namespace

int fsValueCompare(const Variant& a, const Variant& b) {
    if (a.VType() == varInteger && b.VType() == varInteger) {
        const int x = a.AsInteger(), y = b.AsInteger();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.IsNull() || b.IsNull())
        return a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
    if (a.IsEmpty() && b.IsEmpty())
        return 0;
    // EmptyAs never returns Empty, so this recursion goes only one level deep.
    if (a.IsEmpty())
        return fsValueCompare(EmptyAs(b), b);
    if (b.IsEmpty())
        return fsValueCompare(a, EmptyAs(a));
    // AsBoolean yields C++ 0 or 1, so False - True gives -1.
    if (IsBool(a) && IsBool(b)) // False before True (the platform counts True as -1)
        return int(a.AsBoolean()) - int(b.AsBoolean());
    // Example: "10" against 9 gives 1; a text that spells no number raises EConvertError.
    if (IsText(a) != IsText(b)) {
        // A text meets a number as the number it spells (a conversion error otherwise).
        const long double x = AsNumber(a), y = AsNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    switch (VarCompareValue(a, b)) {
    case vrEqual:
        return 0;
    case vrLessThan:
        return -1;
    case vrGreaterThan:
        return 1;
    case vrNotEqual:
        // vrNotEqual means the values do not order, and it falls through to the raise below.
        break;
    }
    throw EVariantError(u"Invalid variant operation");
}

bool fsValueEquals(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    // Objects are handled before fsValueCompare, which would raise for objects that do not order.
    if (a.VType() == varObject || b.VType() == varObject) {
        if (a.VType() == varObject && b.VType() == varObject)
            return VarCompareValue(a, b) == vrEqual;
        // nil against 0 or Empty; any other mix differs.
        const Variant& obj = a.VType() == varObject ? a : b;
        const Variant& other = a.VType() == varObject ? b : a;
        // A nil object equals Empty or an ordinal 0; a non-nil object never equals a non-object.
        return obj.AsObject() == nullptr && (other.IsEmpty() || (VarIsOrdinal(other) && other.AsInt64() == 0));
    }
    return fsValueCompare(a, b) == 0;
}

} // namespace vgl
