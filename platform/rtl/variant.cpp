/*
 * Implements Variant, a tagged value whose type code FType selects where its data lives. Integers,
 * Booleans, Currency and errors sit in FInt, UInt64 in FUInt, and floats and date-times in
 * FDouble. Texts, arrays, dispatch interfaces and object links sit in the shared payload FRef.
 * TVarArrayAccess is the one place that reads and builds these fields for the free functions.
 * Conversions funnel through ToIntegerIn and ToFloat, which take each source kind to a number or
 * raise EVariantError naming both types. An array keeps its bounds and a flat element vector in
 * one payload, shared between copies and copied on the first write through MutableArray.
 */
#include "platform/rtl/variant.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/object.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// 2^24 = 16,777,216 is the cap on the total element count across all dimensions. VarArrayCreate
// and VarArrayRedim both enforce it.
constexpr std::size_t MaxArrayElements = std::size_t{1} << 24;

// ElementCount may be 0, which is a dimension whose high bound is LowBound - 1.
struct TVarArrayBound {
    int LowBound;
    int ElementCount;
};

} // namespace

/// The payload of a Variant array: bounds per dimension and the elements, first index varying
/// fastest (so the last dimension is the outermost and can be resized in place).
struct TVarArrayData {
    // The default varVariant applies to VarArrayOf, whose elements keep whatever kinds they were
    // given.
    TVarType ElementType = varVariant;
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Elements;
};

/// Reaches the shared payload of a Variant.
class TVarArrayAccess {
public:
    // These accessors do not check FType. Each caller must already know which kind the Variant
    // holds before it reads a field.
    static const String& Str(const Variant& v) { return *static_cast<const String*>(v.FRef.get()); }
    static const AnsiString& Ansi(const Variant& v) { return *static_cast<const AnsiString*>(v.FRef.get()); }
    static std::int64_t Int(const Variant& v) { return v.FInt; }
    static const void* Ref(const Variant& v) { return v.FRef.get(); }
    static std::uint64_t UInt(const Variant& v) { return v.FUInt; }
    static double Dbl(const Variant& v) { return v.FDouble; }
    static const TVarArrayData* Array(const Variant& v) { return static_cast<const TVarArrayData*>(v.FRef.get()); }
    /// The array payload for writing: copied first when another Variant shares it.
    static TVarArrayData* MutableArray(Variant& v) {
        // Copy-on-write: when another Variant shares the payload, the bounds and element vector
        // are duplicated first, so the other holder never sees the change.
        if (v.FRef.use_count() > 1)
            v.FRef = std::make_shared<TVarArrayData>(*Array(v));
        return static_cast<TVarArrayData*>(v.FRef.get());
    }
    static Variant MakeArray(std::shared_ptr<TVarArrayData> data) {
        Variant r;
        // The array flag is combined with the element type, so VType reports, for example,
        // varArray | varInteger.
        r.FType = varArray | data->ElementType;
        r.FRef = std::move(data);
        return r;
    }
    static Variant Make(TVarType t, std::int64_t i) {
        Variant r;
        r.FType = t;
        r.FInt = i;
        return r;
    }
    static Variant MakeUInt(TVarType t, std::uint64_t u) {
        Variant r;
        r.FType = t;
        r.FUInt = u;
        return r;
    }
    static Variant MakeDbl(TVarType t, double d) {
        Variant r;
        r.FType = t;
        r.FDouble = d;
        return r;
    }
    // This is used for varUString, varOleStr and varBcd, which all hold a String payload.
    // varString holds an AnsiString instead.
    static Variant MakeStr(TVarType t, String s) {
        Variant r;
        r.FType = t;
        r.FRef = std::make_shared<String>(std::move(s));
        return r;
    }
    static Variant MakeNull() {
        Variant r;
        r.FType = varNull;
        return r;
    }
};

using A = TVarArrayAccess;

namespace {

[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantError(u"Could not convert variant of type (%s) into type (%s)",
                        {VarTypeAsText(from), VarTypeAsText(to)});
}

[[noreturn]] void InvalidOp() {
    throw EVariantError(u"Invalid variant operation");
}

[[noreturn]] void BoundsError() {
    throw EVariantError(u"Variant or safe array index out of bounds");
}

[[noreturn]] void CreateError() {
    throw EVariantError(u"Error creating variant or safe array");
}

// varUInt64 and varBoolean are left out on purpose. UInt64 lives in FUInt and needs its own range
// handling, and Boolean is normalised separately.
bool IsIntegerKind(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

bool IsStringKind(TVarType t) {
    return t == varUString || t == varOleStr || t == varString;
}

/// A date or one of the time-stamp kinds: a date-time in FDouble.
bool IsDateKind(TVarType t) {
    return t == varDate || t == varSQLTimeStamp || t == varSQLTimeStampOffset;
}

/// "+hh:mm" or "-hh:mm".
String OffsetText(int minutes) {
    // The offset is at most ±840 minutes (enforced by FromSQLTimeStampOffset), so the hours always
    // fit two digits. Example: -330 gives m = 330, digits 0, 5, 3, 0, and the result "-05:30".
    const int m = minutes < 0 ? -minutes : minutes;
    String text = minutes < 0 ? u"-" : u"+";
    text += static_cast<Char>(u'0' + m / 600);
    text += static_cast<Char>(u'0' + m / 60 % 10);
    text += u':';
    text += static_cast<Char>(u'0' + m % 60 / 10);
    text += static_cast<Char>(u'0' + m % 10);
    return text;
}

String TextOf(const Variant& v) {
    // varString holds bytes in the ANSI code page, which are widened through AnsiToString. The
    // other string kinds and varBcd already hold UTF-16.
    return v.VType() == varString ? AnsiToString(A::Ansi(v)) : A::Str(v);
}

/// Round half to even of a finite value; false when it lies outside [lo, hi].
bool RoundInRange(long double x, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    if (!std::isfinite(x))
        return false;
    // The range is checked on the rounded value. For Integer, 2147483647.4 rounds to 2147483647
    // and passes, while 2147483647.6 fails.
    long double r = std::nearbyint(x); // the default rounding mode rounds halves to even
    if (r < static_cast<long double>(lo) || r > static_cast<long double>(hi))
        return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

/// Currency (scaled by 10,000) rounded to a whole number, halves to even.
std::int64_t CurrencyToInt(std::int64_t scaled) {
    // C++ division truncates toward zero, so r carries the sign of scaled. 25000 gives q = 2 and r
    // = 5000, and q is even, so the result is 2. 35000 gives 4, -25000 gives -2, and -35000 gives
    // q = -3, which is odd, so the result is -4.
    std::int64_t q = scaled / 10000, r = scaled % 10000;
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    else if (r < -5000 || (r == -5000 && (q & 1)))
        --q;
    return q;
}

/// The value as an integer within [lo, hi]; `target` names the type in the error.
std::int64_t ToIntegerIn(const Variant& v, TVarType target, std::int64_t lo, std::int64_t hi) {
    std::int64_t result = 0;
    bool ok = true;
    TVarType t = v.VType();
    switch (t) {
    case varEmpty:
        result = 0;
        break;
    case varBoolean:
        // Any nonzero stored Boolean becomes -1.
        result = A::Int(v) ? -1 : 0;
        break;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        result = A::Int(v);
        break;
    case varUInt64:
        // A UInt64 above Int64 max fails here instead of wrapping to a negative value.
        ok = A::UInt(v) <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        result = static_cast<std::int64_t>(A::UInt(v));
        break;
    case varSingle:
    case varDouble:
    case varDate:
    case varSQLTimeStamp:
    case varSQLTimeStampOffset:
        ok = RoundInRange(A::Dbl(v), lo, hi, result);
        break;
    case varCurrency:
        result = CurrencyToInt(A::Int(v));
        break;
    case varUString:
    case varOleStr:
    case varString:
    case varBcd: {
        String s = TextOf(v);
        long double f;
        bool b;
        // Integral text is read exactly as Int64 before any float parse. Other numeric text is
        // rounded half to even, and Boolean text becomes -1 or 0.
        if (TryStrToInt64(s, result)) {
        } else if (TryStrToFloat(s, f)) {
            ok = RoundInRange(f, lo, hi, result);
        } else if (TryStrToBool(s, b)) {
            result = b ? -1 : 0;
        } else {
            ok = false;
        }
        break;
    }
    default:
        ok = false;
    }
    // The final range test covers the exact kinds. Integer 300 converted for Byte (0..255) raises
    // here.
    if (!ok || result < lo || result > hi)
        CastError(t, target);
    return result;
}

/// The value as a float; `target` names the type in the error.
long double ToFloat(const Variant& v, TVarType target) {
    TVarType t = v.VType();
    switch (t) {
    case varEmpty:
        return 0;
    case varBoolean:
        return A::Int(v) ? -1 : 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return static_cast<long double>(A::Int(v));
    case varUInt64:
        return static_cast<long double>(A::UInt(v));
    case varSingle:
    case varDouble:
    case varDate:
    case varSQLTimeStamp:
    case varSQLTimeStampOffset:
        return A::Dbl(v);
    case varCurrency:
        // Currency is stored scaled by 10,000: 12345 stands for 1.2345.
        return static_cast<long double>(A::Int(v)) / 10000;
    case varUString:
    case varOleStr:
    case varString:
    case varBcd: {
        String s = TextOf(v);
        long double f;
        bool b;
        // Numeric text is tried before Boolean text, so "1" gives 1 but "True" gives -1.
        if (TryStrToFloat(s, f))
            return f;
        if (TryStrToBool(s, b))
            return b ? -1 : 0;
        break;
    }
    default:
        break;
    }
    // This is reached for Null, Error, Dispatch, Object, arrays and text that parses as neither a
    // number nor a Boolean.
    CastError(t, target);
}

double ToDoubleChecked(const Variant& v, TVarType target, long double limit) {
    long double f = ToFloat(v, target);
    // Infinities and NaN pass through unchecked. Only a finite value beyond the limit raises, so
    // 1e300 converted to Single raises.
    if (std::isfinite(f) && std::fabs(f) > limit)
        CastError(v.VType(), target);
    return static_cast<double>(f);
}

std::int64_t ToCurrency(const Variant& v) {
    TVarType t = v.VType();
    if (t == varCurrency)
        return A::Int(v);
    // This is the largest Currency magnitude: Int64 max divided by 10,000.
    constexpr long double limit = 922337203685477.5807L;
    // Exact kinds are capped at ±922337203685477, so the product with 10,000 (at most
    // 9223372036854770000) cannot overflow Int64.
    if (IsIntegerKind(t) || t == varBoolean || t == varUInt64 || t == varEmpty) {
        std::int64_t i = ToIntegerIn(v, varCurrency, -922337203685477LL, 922337203685477LL);
        return i * 10000;
    }
    long double f = ToFloat(v, varCurrency);
    std::int64_t scaled;
    // Non-finite and too-large values are rejected before scaling. The scaled value is then
    // rounded half to even, so 2.5 becomes 25000.
    if (!std::isfinite(f) || std::fabs(f) > limit ||
        !RoundInRange(f * 10000, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      scaled))
        CastError(t, varCurrency);
    return scaled;
}

/// Exact decimal text of a Currency value (up to four decimals, trailing zeros dropped).
String CurrencyToStr(std::int64_t scaled) {
    bool negative = scaled < 0;
    // Negating in unsigned arithmetic keeps Int64 min from overflowing.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    String text = UIntToStr(mag / 10000);
    unsigned frac = static_cast<unsigned>(mag % 10000);
    if (frac) {
        String digits;
        // Digits are emitted from the thousandths place down, and the loop stops once frac reaches
        // 0. This keeps leading zeros and drops trailing ones. Example: -12500 gives "1", then the
        // digits "25", so "-1.25"; 1005 gives ".1005".
        for (unsigned d = 1000; d && frac; d /= 10) {
            digits += static_cast<Char>(u'0' + frac / d);
            frac %= d;
        }
        text += u'.';
        text += digits;
    }
    return negative ? u"-" + text : text;
}

// A type rejected here makes VarArrayCreate raise CreateError.
bool IsValidElementType(TVarType t) {
    return (t >= varSmallint && t <= varBoolean) || t == varVariant || (t >= varShortInt && t <= varUInt64) ||
           t == varString || t == varUString;
}

// Builds the typed zero that fills new elements in VarArrayCreate and grown slices in
// VarArrayRedim. Only varVariant arrays start with Empty elements.
Variant ZeroOf(TVarType t) {
    switch (t) {
    case varVariant:
        return Variant();
    case varOleStr:
    case varUString:
        return A::MakeStr(t, String());
    case varString:
        return Variant(AnsiString());
    case varDispatch:
        return Variant(std::shared_ptr<IDispatch>());
    case varSingle:
    case varDouble:
    case varDate:
        return A::MakeDbl(t, 0);
    case varUInt64:
        return A::MakeUInt(t, 0);
    default:
        return A::Make(t, 0);
    }
}

// The first index varies fastest. With bounds [1..3] × [0..1], indices (2, 1) give 1*1 + 1*3 = 4.
// rel is computed in Int64, so index minus LowBound cannot overflow int.
std::size_t ElementOffset(const TVarArrayData& data, std::span<const int> indices) {
    if (indices.size() != data.Bounds.size())
        BoundsError();
    std::size_t offset = 0, stride = 1;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const TVarArrayBound& b = data.Bounds[k];
        std::int64_t rel = static_cast<std::int64_t>(indices[k]) - b.LowBound;
        if (rel < 0 || rel >= b.ElementCount)
            BoundsError();
        offset += static_cast<std::size_t>(rel) * stride;
        stride *= static_cast<std::size_t>(b.ElementCount);
    }
    return offset;
}

// Raises for any non-array, so callers can dereference the payload without checking.
const TVarArrayData& ArrayOf(const Variant& a) {
    if (!a.IsArray())
        throw EVariantError(u"Variant is not an array");
    return *A::Array(a);
}

/// Compares two values that are neither Empty nor Null.
TVariantRelationship CompareValues(const Variant& a, const Variant& b) {
    // The cases are tried in order: unsupported kinds, object identity, text against text, exact
    // integers, mixes that include UInt64, Currency against Currency, zoned time stamps, and
    // finally long double.
    TVarType ta = a.VType(), tb = b.VType();
    auto unsupported = [](TVarType t) {
        return (t & varArray) || t == varDispatch || t == varError || t == varUnknown;
    };
    if (unsupported(ta) || unsupported(tb))
        InvalidOp();
    // Object references compare by identity, and only with each other.
    if (ta == varObject || tb == varObject) {
        if (ta != tb)
            InvalidOp();
        return A::Ref(a) == A::Ref(b) ? vrEqual : vrNotEqual;
    }
    auto rel = [](auto x, auto y) { return x < y ? vrLessThan : (y < x ? vrGreaterThan : vrEqual); };
    if (IsStringKind(ta) && IsStringKind(tb)) {
        int c = CompareStr(TextOf(a), TextOf(b));
        return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
    }
    auto exactInt = [](TVarType t) { return IsIntegerKind(t) || t == varBoolean; };
    if (exactInt(ta) && exactInt(tb))
        return rel(A::Int(a) * (ta == varBoolean ? -1 : 1), A::Int(b) * (tb == varBoolean ? -1 : 1));
    // Signs are settled before any unsigned cast. Int64 -1 against UInt64 5 returns vrLessThan,
    // instead of comparing 2^64-1 with 5.
    if ((exactInt(ta) || ta == varUInt64) && (exactInt(tb) || tb == varUInt64)) {
        // At least one side is UInt64: compare signs first, then magnitudes.
        auto asSigned = [](const Variant& v) { return v.VType() == varBoolean ? -A::Int(v) : A::Int(v); };
        bool aNeg = ta != varUInt64 && asSigned(a) < 0, bNeg = tb != varUInt64 && asSigned(b) < 0;
        if (aNeg != bNeg)
            return aNeg ? vrLessThan : vrGreaterThan;
        if (aNeg)
            return rel(asSigned(a), asSigned(b));
        auto mag = [&](const Variant& v) {
            return v.VType() == varUInt64 ? A::UInt(v) : static_cast<std::uint64_t>(asSigned(v));
        };
        return rel(mag(a), mag(b));
    }
    // Only Currency on both sides compares the scaled integers exactly. Currency against another
    // kind goes through ToFloat. Zoned time stamps are compared next: each is shifted by its
    // offset in days, then rounded to milliseconds, so 12:00 +02:00 equals 10:00 +00:00.
    if (ta == varCurrency && tb == varCurrency)
        return rel(A::Int(a), A::Int(b));
    // Two time stamps with zones compare as instants.
    if (ta == varSQLTimeStampOffset && tb == varSQLTimeStampOffset)
        return rel(std::llround((A::Dbl(a) - a.TimeStampOffset() / 1440.0) * 86400000.0),
                   std::llround((A::Dbl(b) - b.TimeStampOffset() / 1440.0) * 86400000.0));
    // A text against a Boolean compares as Booleans, against a number as numbers.
    long double x = ToFloat(a, IsStringKind(ta) ? (tb == varBoolean ? varBoolean : varDouble) : ta);
    // The target type only decides which type the error names if the text cannot be converted.
    // ToFloat parses the text the same way in either case.
    long double y = ToFloat(b, IsStringKind(tb) ? (ta == varBoolean ? varBoolean : varDouble) : tb);
    // NaN on either side gives vrNotEqual, so operator== is false and no order is reported.
    if (std::isnan(x) || std::isnan(y))
        return vrNotEqual;
    return rel(x, y);
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

Variant::Variant(char16_t v) : Variant(String(1, v)) {}
Variant::Variant(const String& v) : FType(varUString), FInt(0), FRef(std::make_shared<String>(v)) {}
Variant::Variant(String&& v) : FType(varUString), FInt(0), FRef(std::make_shared<String>(std::move(v))) {}
Variant::Variant(StringView v) : Variant(String(v)) {}
// A null pointer gives an empty text, not an error.
Variant::Variant(const char16_t* v) : Variant(String(v ? v : u"")) {}
Variant::Variant(const AnsiString& v) : FType(varString), FInt(0), FRef(std::make_shared<AnsiString>(v)) {}
Variant::Variant(std::shared_ptr<IDispatch> v) : FType(varDispatch), FInt(0), FRef(std::move(v)) {}

Variant Variant::FromCurrency(std::int64_t scaled) {
    return A::Make(varCurrency, scaled);
}
Variant Variant::FromDate(TDateTime v) {
    return A::MakeDbl(varDate, v);
}
Variant Variant::FromOleStr(StringView v) {
    return A::MakeStr(varOleStr, String(v));
}
Variant Variant::FromBcdText(StringView text) {
    return A::MakeStr(varBcd, String(text));
}
Variant Variant::FromError(std::int32_t code) {
    return A::Make(varError, code);
}
Variant Variant::FromSQLTimeStamp(TDateTime v) {
    return A::MakeDbl(varSQLTimeStamp, v);
}
// The offset is limited to ±14 hours and stored in the 16-bit FOffset. The date-time itself stays
// in FDouble.
Variant Variant::FromSQLTimeStampOffset(TDateTime v, int offsetMinutes) {
    if (offsetMinutes < -14 * 60 || offsetMinutes > 14 * 60)
        throw EVariantError(u"Invalid time zone offset");
    Variant r = A::MakeDbl(varSQLTimeStampOffset, v);
    r.FOffset = static_cast<std::int16_t>(offsetMinutes);
    return r;
}
// The Variant holds the object's Identity link, not the object. A null object gives varObject with
// no FRef, which AsObject returns as nullptr.
Variant Variant::FromObject(const TObject* obj) {
    Variant r;
    r.FType = varObject;
    if (obj)
        r.FRef = obj->Identity();
    return r;
}

Variant Null() {
    return A::MakeNull();
}
Variant Unassigned() {
    return Variant();
}

// ---- Conversions -------------------------------------------------------------------------------

int Variant::ConvertToInteger() const {
    return static_cast<int>(
        ToIntegerIn(*this, varInteger, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::int64_t Variant::ConvertToInt64() const {
    return ToIntegerIn(*this, varInt64, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
}

// Floats, dates and texts go through long double, because their values may lie above the Int64
// range. Text is parsed as a float first, so text that cannot be parsed raises from ToFloat.
// Integral text that is non-negative is then taken exactly.
std::uint64_t Variant::AsUInt64() const {
    if (FType == varUInt64)
        return FUInt;
    if (FType == varSingle || FType == varDouble || IsDateKind(FType) || IsStringKind(FType)) {
        // Values above the Int64 range still fit.
        long double f = ToFloat(*this, varUInt64);
        std::int64_t i;
        if (IsStringKind(FType) && TryStrToInt64(TextOf(*this), i) && i >= 0)
            return static_cast<std::uint64_t>(i);
        long double r = std::nearbyint(f);
        // 18446744073709551616 is 2^64, the first value that does not fit.
        if (!std::isfinite(r) || r < 0 || r >= 18446744073709551616.0L)
            CastError(FType, varUInt64);
        return static_cast<std::uint64_t>(r);
    }
    // Other kinds are limited to [0, Int64 max]: Integer -1 raises, and so does Boolean True,
    // which converts to -1.
    return static_cast<std::uint64_t>(ToIntegerIn(*this, varUInt64, 0, std::numeric_limits<std::int64_t>::max()));
}

double Variant::ConvertToDouble() const {
    // A long double beyond DBL_MAX, such as text "1e400", raises instead of becoming infinity.
    return ToDoubleChecked(*this, varDouble, DBL_MAX);
}
long double Variant::AsExtended() const {
    return ToFloat(*this, varDouble);
}
float Variant::AsSingle() const {
    return static_cast<float>(ToDoubleChecked(*this, varSingle, FLT_MAX));
}
std::int64_t Variant::AsCurrency() const {
    return ToCurrency(*this);
}

// Text is read only as a date-time through TryStrToDateTime, never as a plain number. Other kinds
// convert numerically.
TDateTime Variant::AsDate() const {
    if (IsStringKind(FType)) {
        TDateTime d;
        if (TryStrToDateTime(TextOf(*this), d))
            return d;
        CastError(FType, varDate);
    }
    return ToDoubleChecked(*this, varDate, DBL_MAX);
}

// Numbers are true when nonzero, and text must parse as a Boolean. varBcd falls to the default
// branch and raises.
bool Variant::ConvertToBoolean() const {
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
        return FInt != 0;
    case varUInt64:
        return FUInt != 0;
    case varSingle:
    case varDouble:
    case varDate:
    case varSQLTimeStamp:
    case varSQLTimeStampOffset:
        return FDouble != 0;
    case varCurrency:
        return FInt != 0;
    case varUString:
    case varOleStr:
    case varString: {
        bool b;
        if (TryStrToBool(TextOf(*this), b))
            return b;
        break;
    }
    default:
        if (IsIntegerKind(FType))
            return FInt != 0;
    }
    CastError(FType, varBoolean);
}

String Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return String();
    case varBoolean:
        return FInt ? u"True" : u"False";
    case varUInt64:
        return UIntToStr(FUInt);
    case varSingle:
        // A Single is formatted at float precision, which avoids the extra digits of its double
        // form.
        return FloatToStr(static_cast<float>(FDouble));
    case varDouble:
        return FloatToStr(FDouble);
    case varDate:
    case varSQLTimeStamp:
        return DateTimeToStr(FDouble);
    case varSQLTimeStampOffset:
        return DateTimeToStr(FDouble) + OffsetText(FOffset);
    case varCurrency:
        // Currency text is exact, with no float rounding.
        return CurrencyToStr(FInt);
    case varUString:
    case varOleStr:
    case varString:
    case varBcd:
        return TextOf(*this);
    default:
        if (IsIntegerKind(FType))
            return IntToStr(FInt);
    }
    CastError(FType, varUString);
}

AnsiString Variant::AsAnsiString() const {
    if (FType == varString)
        return A::Ansi(*this);
    // Every kind other than varString is formatted through AsString and narrowed to 1252. A
    // character outside that code page becomes '?'.
    if (FType == varEmpty || FType == varBoolean || IsDateKind(FType) || FType == varUString || FType == varOleStr ||
        FType == varSingle || FType == varDouble || FType == varCurrency || FType == varUInt64 || FType == varBcd ||
        IsIntegerKind(FType))
        return StringToAnsi(AsString());
    CastError(FType, varString);
}

std::shared_ptr<IDispatch> Variant::AsDispatch() const {
    if (FType == varDispatch)
        return std::static_pointer_cast<IDispatch>(FRef);
    // Empty converts to a null interface. Every other non-dispatch kind raises.
    if (FType == varEmpty)
        return nullptr;
    CastError(FType, varDispatch);
}

TObject* Variant::AsObject() const {
    if (FType == varEmpty)
        return nullptr;
    if (FType != varObject)
        CastError(FType, varObject);
    if (!FRef)
        return nullptr;
    // The link's Object pointer is read with acquire ordering. A null pointer in a live link
    // raises, which is distinct from a Variant made from a null object.
    TObject* obj = static_cast<const TObjectLink*>(FRef.get())->Object.load(std::memory_order_acquire);
    if (!obj)
        throw EVariantError(u"Variant refers to a freed object");
    return obj;
}

bool Variant::RefersTo(const TObject* obj) const {
    if (FType != varObject)
        return false;
    // This compares links, not object pointers. A null obj matches only a varObject that holds no
    // link.
    return obj ? FRef == obj->Identity() : !FRef;
}

TObject* Variant::AsObject(const ClassInfo* cls) const {
    TObject* obj = AsObject();
    // A null result passes without a class check.
    if (obj && !obj->InheritsFrom(cls))
        throw EInvalidCast(u"Invalid class typecast: %s is no %s", {obj->ClassName(), ClassNameOf(cls)});
    return obj;
}

std::int32_t Variant::AsError() const {
    if (FType != varError)
        CastError(FType, varError);
    return static_cast<std::int32_t>(FInt);
}

bool operator==(const Variant& a, const Variant& b) {
    // Empty equals only Empty and Null equals only Null. Arrays, Dispatch, Error and Unknown make
    // CompareValues raise.
    return VarCompareValue(a, b) == vrEqual;
}

// ---- Queries -----------------------------------------------------------------------------------

TVarType VarType(const Variant& v) {
    return v.VType();
}
bool VarIsNull(const Variant& v) {
    return v.IsNull();
}
bool VarIsEmpty(const Variant& v) {
    return v.IsEmpty();
}
bool VarIsClear(const Variant& v) {
    // A dispatch Variant with a null interface and an object Variant with no link count as clear,
    // along with Empty and Null.
    return v.IsEmpty() || v.IsNull() || (v.VType() == varDispatch && !v.AsDispatch()) ||
           (v.VType() == varObject && !A::Ref(v));
}
bool VarIsArray(const Variant& v) {
    return v.IsArray();
}
bool VarIsStr(const Variant& v) {
    return IsStringKind(v.VType());
}
bool VarIsOrdinal(const Variant& v) {
    return IsIntegerKind(v.VType()) || v.VType() == varUInt64 || v.VType() == varBoolean;
}
bool VarIsFloat(const Variant& v) {
    // Currency counts as a float kind. Date does not.
    return v.VType() == varSingle || v.VType() == varDouble || v.VType() == varCurrency;
}
bool VarIsNumeric(const Variant& v) {
    return IsIntegerKind(v.VType()) || v.VType() == varUInt64 || VarIsFloat(v);
}

String VarTypeAsText(TVarType t) {
    // The array is indexed by the base type code. Index 15 is null, so that code falls through to
    // the custom table or the hex form.
    static const char16_t* const names[] = {u"Empty",    u"Null",     u"Smallint", u"Integer",  u"Single",   u"Double",
                                            u"Currency", u"Date",     u"OleStr",   u"Dispatch", u"Error",    u"Boolean",
                                            u"Variant",  u"Unknown",  u"Decimal",  nullptr,     u"ShortInt", u"Byte",
                                            u"Word",     u"LongWord", u"Int64",    u"UInt64"};
    String prefix;
    // The ByRef and Array flags become prefixes: varArray | varInteger reads "Array Integer".
    if (t & varByRef)
        prefix += u"ByRef ";
    if (t & varArray)
        prefix += u"Array ";
    static const std::pair<TVarType, const char16_t*> custom[] = {{varString, u"String"},
                                                                  {varUString, u"UnicodeString"},
                                                                  {varAny, u"Any"},
                                                                  {varObject, u"Object"},
                                                                  {varBcd, u"FMTBcd"},
                                                                  {varSQLTimeStamp, u"SQLTimeStamp"},
                                                                  {varSQLTimeStampOffset, u"SQLTimeStampOffset"}};
    TVarType base = t & varTypeMask;
    if (base < std::size(names) && names[base])
        return prefix + names[base];
    for (const auto& [type, name] : custom)
        if (base == type)
            return prefix + name;
    // Codes known to neither table are shown as "$" plus IntToHex of the code with width 4.
    return prefix + u"$" + IntToHex(base, 4);
}

String VarToStr(const Variant& v) {
    // Only Null maps to the empty text. Other kinds that cannot be converted still raise from
    // AsString.
    return v.IsNull() ? String() : v.AsString();
}
String VarToStrDef(const Variant& v, StringView def) {
    return v.IsNull() ? String(def) : v.AsString();
}

Variant VarAsType(const Variant& v, TVarType t) {
    // An unchanged type or varVariant returns v itself, payload shared.
    if (v.VType() == t || t == varVariant)
        return v;
    using L = std::numeric_limits<std::int64_t>;
    switch (t) {
    case varEmpty:
        return Variant();
    case varNull:
        return Null();
    case varSmallint:
        return A::Make(t, ToIntegerIn(v, t, -32768, 32767));
    case varInteger:
        return A::Make(t, ToIntegerIn(v, t, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    case varShortInt:
        return A::Make(t, ToIntegerIn(v, t, -128, 127));
    case varByte:
        // Double 255.5 rounds half to even to 256, which is outside 0..255, so this raises.
        return A::Make(t, ToIntegerIn(v, t, 0, 255));
    case varWord:
        return A::Make(t, ToIntegerIn(v, t, 0, 65535));
    case varLongWord:
        return A::Make(t, ToIntegerIn(v, t, 0, 4294967295LL));
    case varInt64:
        return A::Make(t, ToIntegerIn(v, t, L::min(), L::max()));
    case varUInt64:
        return A::MakeUInt(t, v.AsUInt64());
    case varSingle:
        return A::MakeDbl(t, v.AsSingle());
    case varDouble:
        return A::MakeDbl(t, v.AsDouble());
    case varDate:
        return A::MakeDbl(t, v.AsDate());
    case varCurrency:
        return A::Make(t, v.AsCurrency());
    case varBoolean:
        return Variant(v.AsBoolean());
    case varUString:
    case varOleStr:
        // varOleStr and varUString share the String payload layout, so only the tag differs.
        return A::MakeStr(t, v.AsString());
    case varString:
        return Variant(v.AsAnsiString());
    case varDispatch:
        return Variant(v.AsDispatch());
    case varObject:
        return Variant::FromObject(v.AsObject());
    default:
        CastError(v.VType(), t);
    }
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    // Empty and Null equal only themselves and are never ordered against other values.
    if (a.IsEmpty())
        return b.IsEmpty() ? vrEqual : vrNotEqual;
    if (a.IsNull())
        return b.IsNull() ? vrEqual : vrNotEqual;
    if (b.IsEmpty() || b.IsNull())
        return vrNotEqual;
    return CompareValues(a, b);
}

// ---- Arrays ------------------------------------------------------------------------------------

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType) {
    return VarArrayCreate(std::span<const int>(bounds.begin(), bounds.size()), elementType);
}

Variant VarArrayCreate(std::span<const int> bounds, TVarType elementType) {
    // Bounds come in (low, high) pairs, one pair per dimension, so an empty list or an odd length
    // raises.
    if (bounds.empty() || bounds.size() % 2 != 0 || !IsValidElementType(elementType))
        CreateError();
    auto data = std::make_shared<TVarArrayData>();
    data->ElementType = elementType;
    std::size_t total = 1;
    for (std::size_t k = 0; k < bounds.size(); k += 2) {
        // The count is high - low + 1, computed in Int64. high = low - 1 gives an empty dimension,
        // and anything lower raises. Example: {1, 3, 0, 1} gives counts 3 and 2, for 6 elements in
        // total.
        std::int64_t count = static_cast<std::int64_t>(bounds[k + 1]) - bounds[k] + 1;
        if (count < 0 || count > static_cast<std::int64_t>(MaxArrayElements))
            CreateError();
        total *= static_cast<std::size_t>(count);
        // The total is checked after each multiply. Since each factor and the previous total are
        // both at most 2^24, the product cannot overflow before the check.
        if (total > MaxArrayElements)
            CreateError();
        data->Bounds.push_back({bounds[k], static_cast<int>(count)});
    }
    data->Elements.assign(total, ZeroOf(elementType));
    return A::MakeArray(std::move(data));
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    auto data = std::make_shared<TVarArrayData>();
    // The array is zero-based, with one element per value, and ElementType keeps its default
    // varVariant.
    data->Bounds.push_back({0, static_cast<int>(values.size())});
    data->Elements.assign(values.begin(), values.end());
    return A::MakeArray(std::move(data));
}

int VarArrayDimCount(const Variant& a) {
    // Non-arrays report 0 dimensions instead of raising.
    return a.IsArray() ? static_cast<int>(A::Array(a)->Bounds.size()) : 0;
}

int VarArrayLowBound(const Variant& a, int dim) {
    const TVarArrayData& data = ArrayOf(a);
    // Dimensions are numbered from 1.
    if (dim < 1 || dim > static_cast<int>(data.Bounds.size()))
        BoundsError();
    return data.Bounds[dim - 1].LowBound;
}

int VarArrayHighBound(const Variant& a, int dim) {
    const TVarArrayData& data = ArrayOf(a);
    if (dim < 1 || dim > static_cast<int>(data.Bounds.size()))
        BoundsError();
    const TVarArrayBound& b = data.Bounds[dim - 1];
    // An empty dimension reports LowBound - 1.
    return b.LowBound + b.ElementCount - 1;
}

Variant VarArrayGet(const Variant& a, std::initializer_list<int> indices) {
    return VarArrayGet(a, std::span<const int>(indices.begin(), indices.size()));
}

Variant VarArrayGet(const Variant& a, std::span<const int> indices) {
    const TVarArrayData& data = ArrayOf(a);
    return data.Elements[ElementOffset(data, indices)];
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int> indices) {
    VarArrayPut(a, value, std::span<const int>(indices.begin(), indices.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int> indices) {
    // The offset is validated before any conversion or copy, so a bad index leaves the array
    // untouched.
    std::size_t offset = ElementOffset(ArrayOf(a), indices);
    // Convert before taking the payload for writing: `value` may share it (an array put into itself).
    Variant converted = VarAsType(value, A::Array(a)->ElementType);
    A::MutableArray(a)->Elements[offset] = std::move(converted);
}

// This works only for one-dimensional arrays and never raises. The pointer refers into the shared
// payload and stays valid only until that payload is changed or released.
const Variant* VarArrayElementAt(const Variant& a, int index) noexcept {
    if (!a.IsArray())
        return nullptr;
    const TVarArrayData& data = *A::Array(a);
    if (data.Bounds.size() != 1)
        return nullptr;
    const std::int64_t rel = static_cast<std::int64_t>(index) - data.Bounds[0].LowBound;
    if (rel < 0 || rel >= data.Bounds[0].ElementCount)
        return nullptr;
    return &data.Elements[static_cast<std::size_t>(rel)];
}

Variant* VarArrayElementForWrite(Variant& a, int index) {
    // Only varVariant arrays allow this, because writing through the pointer bypasses the
    // conversion that VarArrayPut performs.
    if (!VarArrayElementAt(a, index) || A::Array(a)->ElementType != varVariant)
        return nullptr;
    // MutableArray unshares the payload before the address is taken, so the pointer refers into
    // this Variant's own copy.
    return &A::MutableArray(a)->Elements[static_cast<std::size_t>(index - A::Array(a)->Bounds[0].LowBound)];
}

std::span<const Variant> VarArrayElements(const Variant& a) noexcept {
    if (!a.IsArray())
        return {};
    return std::span<const Variant>(A::Array(a)->Elements);
}

const String* Variant::TextRef() const noexcept {
    // varString and varBcd return nullptr here, even though varBcd also holds a String.
    return FType == varUString || FType == varOleStr ? static_cast<const String*>(FRef.get()) : nullptr;
}

String* Variant::UniqueText() noexcept {
    // Editing is allowed only for the sole owner, so an in-place change never shows through
    // another Variant that shares the text.
    if ((FType != varUString && FType != varOleStr) || FRef.use_count() != 1)
        return nullptr;
    return static_cast<String*>(FRef.get());
}

const void* VarPayloadId(const Variant& v) noexcept {
    // Variants that share a payload return the same address. Inline kinds return nullptr.
    return A::Ref(v);
}

std::size_t VarPayloadBytes(const Variant& v) noexcept {
    // The shared block holds the control data and the object; a text's characters lie apart
    // once they outgrow the text's inline buffer.
    constexpr std::size_t kBlock = 16;
    // Kinds kept inline, and an object Variant with no link, occupy no payload.
    if (!A::Ref(v))
        return 0;
    if (v.IsArray()) {
        const TVarArrayData* data = A::Array(v);
        // This counts vector capacity, not size. The payloads of the elements themselves are not
        // included.
        return kBlock + sizeof(TVarArrayData) + data->Bounds.capacity() * sizeof(TVarArrayBound) +
               data->Elements.capacity() * sizeof(Variant);
    }
    switch (v.VType()) {
    case varUString:
    case varOleStr: {
        const String& s = A::Str(v);
        // Heap characters are counted only when the capacity exceeds that of an empty string, plus
        // one unit for the terminator.
        const std::size_t heap = s.capacity() > String().capacity() ? (s.capacity() + 1) * sizeof(Char) : 0;
        return kBlock + sizeof(String) + heap;
    }
    case varString: {
        const AnsiString& s = A::Ansi(v);
        const std::size_t heap = s.capacity() > AnsiString().capacity() ? s.capacity() + 1 : 0;
        return kBlock + sizeof(AnsiString) + heap;
    }
    default:
        // Other shared payloads, such as a dispatch interface or an object link, are counted as
        // the block plus two pointers.
        return kBlock + 2 * sizeof(void*);
    }
}

void VarArrayRedim(Variant& a, int highBound) {
    // Called only to raise for a non-array.
    ArrayOf(a);
    TVarArrayData* data = A::MutableArray(a);
    // Only the last dimension can change. It is the outermost in the layout, so resizing appends
    // or truncates whole slices. Example: bounds [0..1] × [0..2] redimmed to 4 gives inner 2 and
    // count 5, for 10 elements.
    TVarArrayBound& last = data->Bounds.back();
    std::int64_t count = static_cast<std::int64_t>(highBound) - last.LowBound + 1;
    if (count < 0)
        BoundsError();
    std::size_t inner = data->Elements.size() / (last.ElementCount ? last.ElementCount : 1);
    // When the last dimension is empty, the vector is empty too, so the slice size is rebuilt from
    // the other dimensions.
    if (last.ElementCount == 0) {
        inner = 1;
        for (std::size_t k = 0; k + 1 < data->Bounds.size(); ++k)
            inner *= static_cast<std::size_t>(data->Bounds[k].ElementCount);
    }
    if (inner * static_cast<std::size_t>(count) > MaxArrayElements)
        CreateError();
    // New slices receive the typed zero. Resizing happens before ElementCount changes, so a
    // throwing resize leaves the bounds intact.
    data->Elements.resize(inner * static_cast<std::size_t>(count), ZeroOf(data->ElementType));
    last.ElementCount = static_cast<int>(count);
}

} // namespace vgl
