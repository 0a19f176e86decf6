// The exact number conversions against the C++ library's conversions they replace on the hot
// paths: digits, FloatToStrF's rounding, StrToFloat and Round, each over millions of values
// across magnitudes, halfway cases, exact and inexact doubles, signs, zero and subnormals.
#include "platform/rtl/extended_decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"
#include "tests/support/scans.h"

namespace vgl {
namespace {

using Limits = std::numeric_limits<long double>;

// ---- Reference conversions: the library calls the fast paths replace -----------------------

// The 18 digits and the exponent of 0.d1…d18 × 10^exponent as std::to_chars writes them.
std::pair<std::string, int> LibraryDigits(long double v) {
    char buf[64];
    const long double magnitude = std::fabs(v);
    const double asDouble = static_cast<double>(magnitude);
    auto res = static_cast<long double>(asDouble) == magnitude
                   ? std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific, 17)
                   : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 17);
    const std::string text(buf, res.ptr);
    const size_t ePos = text.find('e');
    return {text.substr(0, 1) + text.substr(2, ePos - 2), std::stoi(text.substr(ePos + 1)) + 1};
}

// The former decimal rounding of FloatToStrF: the library's 18 digits, then halves away from
// zero to `precision` digits and `decimals` decimals.
struct RefDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};
RefDecimal RefToDecimal(long double v, int precision, int decimals) {
    RefDecimal d;
    if (v == 0)
        return d;
    auto [all, exponent] = LibraryDigits(v);
    const long long wanted = std::min<long long>(std::min(precision, 18), (long long)exponent + decimals);
    if (wanted < 0)
        return d;
    const size_t n = static_cast<size_t>(wanted);
    std::string digits = all.substr(0, n);
    if (n < all.size() && all[n] >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
            digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits[static_cast<size_t>(i)];
        } else {
            digits.insert(digits.begin(), '1');
            ++exponent;
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return d;
    d.negative = v < 0;
    d.digits = digits;
    d.exponent = exponent;
    return d;
}

// FloatToStrF's ffExponent text of a reference decimal (minimum exponent digits 0).
std::string RefExponentText(long double v, int precision) {
    const RefDecimal d = RefToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
    std::string mantissa = d.digits.empty() ? "0" : d.digits;
    mantissa.append(static_cast<size_t>(precision) - std::min<size_t>(mantissa.size(), precision), '0');
    std::string out = d.negative ? "-" : "";
    out += mantissa[0];
    if (precision > 1)
        out += "." + mantissa.substr(1);
    const int e = d.digits.empty() ? 0 : d.exponent - 1;
    return out + "E" + (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
}

// The integer digits ("0" below 1) and the fraction digits of a reference decimal.
std::string RefIntegerDigits(const RefDecimal& d) {
    if (d.exponent <= 0)
        return "0";
    std::string r = d.digits.substr(0, std::min<size_t>(d.digits.size(), static_cast<size_t>(d.exponent)));
    return r + std::string(static_cast<size_t>(d.exponent) - r.size(), '0');
}
std::string RefFractionDigits(const RefDecimal& d) {
    if (d.exponent >= static_cast<int>(d.digits.size()))
        return "";
    return d.exponent >= 0 ? d.digits.substr(static_cast<size_t>(d.exponent))
                           : std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
}

// FloatToStrF's ffFixed text (precision 18) of a value below 10^17.
std::string RefFixedText(long double v, int decimals) {
    const RefDecimal d = RefToDecimal(v, 18, decimals);
    std::string out = (d.negative ? "-" : "") + RefIntegerDigits(d);
    if (decimals > 0) {
        const std::string frac = RefFractionDigits(d);
        out += "." + frac + std::string(static_cast<size_t>(decimals) - frac.size(), '0');
    }
    return out;
}

// FloatToStrF's ffGeneral text.
std::string RefGeneralText(long double v, int precision, int expDigits) {
    const RefDecimal d = RefToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
    if (d.digits.empty())
        return "0";
    std::string out = d.negative ? "-" : "";
    if (d.exponent > precision || d.exponent < -3) {
        out += d.digits.substr(0, 1);
        if (d.digits.size() > 1)
            out += "." + d.digits.substr(1);
        const std::string e = std::to_string(std::abs(d.exponent - 1));
        return out + "E" + (d.exponent - 1 < 0 ? "-" : "") +
               std::string(static_cast<size_t>(std::max<int>(0, expDigits - static_cast<int>(e.size()))), '0') + e;
    }
    const std::string frac = RefFractionDigits(d);
    return out + RefIntegerDigits(d) + (frac.empty() ? "" : "." + frac);
}

// The library's reading of a plain number text, independent of the reader under test: blanks
// around it trimmed, a leading "+" dropped and a decimal comma read as a point, then
// std::from_chars over all of it. Nothing for a text it does not read whole; `outOfRange` for
// one beyond the long double range.
std::optional<long double> LibraryValue(StringView text, bool& outOfRange) {
    outOfRange = false;
    std::string ascii = StringToUtf8(String(text));
    ascii.erase(0, ascii.find_first_not_of(' '));
    ascii.erase(ascii.find_last_not_of(' ') + 1);
    if (!ascii.empty() && ascii[0] == '+' && (ascii.size() == 1 || ascii[1] != '-'))
        ascii.erase(0, 1);
    if (const size_t comma = ascii.find(','); comma != std::string::npos)
        ascii[comma] = '.';
    long double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ptr != ascii.data() + ascii.size() || ascii.empty())
        return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        outOfRange = true;
        return std::nullopt;
    }
    if (res.ec != std::errc())
        return std::nullopt;
    return v;
}

// The former Round: floor, halves to even, the 64-bit range check. INT64_MIN + 1 stands for
// the raised EInvalidOp.
constexpr std::int64_t kRaised = std::numeric_limits<std::int64_t>::min() + 1;
std::int64_t RefRound(long double v) {
    if (std::isnan(v))
        return kRaised;
    const long double lower = std::floor(v);
    const long double diff = v - lower;
    long double r = lower + 1;
    if (diff < 0.5L)
        r = lower;
    else if (diff == 0.5L && std::fmod(lower, 2.0L) == 0)
        r = lower;
    if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
        return kRaised;
    return static_cast<std::int64_t>(r);
}

// ---- Values -----------------------------------------------------------------------------------

long double FromBits(std::uint64_t mantissa, int biasedExponent, bool negative) {
    unsigned char raw[sizeof(long double)] = {};
    const std::uint16_t se = static_cast<std::uint16_t>(biasedExponent | (negative ? 0x8000 : 0));
    std::memcpy(raw, &mantissa, 8);
    std::memcpy(raw + 8, &se, 2);
    long double v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

bool SameBits(long double a, long double b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// Random values of every kind the conversions meet.
class ValueSource {
public:
    long double Next() {
        const long double v = NextMagnitude();
        return (rng() & 1) ? -v : v;
    }

    std::mt19937_64 rng{20261211};

private:
    long double NextMagnitude() {
        const int kind = static_cast<int>(rng() % 10);
        const std::uint64_t bits = rng();
        switch (kind) {
        case 0:
        case 1: // any 64-bit significand, 1e-30 .. 1e30
            return FromBits(bits | (1ull << 63), 16383 + static_cast<int>(rng() % 200) - 100, false);
        case 2: // any significand, the whole normal and subnormal range
            return FromBits(bits | (1ull << 63), static_cast<int>(rng() % 0x7FFE) + 1, false);
        case 3: // subnormal
            return FromBits(bits >> (rng() % 64), 0, false);
        case 4: // an exact double 1e-30 .. 1e30
            return static_cast<long double>(
                std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(rng() % 200) - 153));
        case 5: { // a decimal text's nearest double or long double, 1e-30 .. 1e30 (inexact)
            const long double mantissa = static_cast<long double>(bits % 100000000) / 10000;
            const int exp = static_cast<int>(rng() % 61) - 30;
            const long double ld = mantissa * std::pow(10.0L, exp);
            return (rng() & 1) ? ld : static_cast<long double>(static_cast<double>(ld));
        }
        case 6: { // exactly halfway at the 19th digit: m·2^-n with m·5^n of 19 digits, odd m
            const int n = 1 + static_cast<int>(rng() % 26);
            const long double low = std::ceil(1e18L / std::pow(5.0L, n)), high = std::floor(1e19L / std::pow(5.0L, n));
            std::uint64_t m = static_cast<std::uint64_t>(low) + bits % static_cast<std::uint64_t>(high - low + 1);
            m |= 1;
            return std::ldexp(static_cast<long double>(m), -n);
        }
        case 7: { // a 19-digit integer ending in 5 (halfway), or 20 digits (< 2^64)
            const std::uint64_t m = (bits % 9000000000000000000ull + 1000000000000000000ull) / 10 * 10 + 5;
            return (rng() & 1) ? static_cast<long double>(m) : static_cast<long double>(bits | (1ull << 63));
        }
        case 8: { // next to a power of ten, or next to a halfway value
            const int exp = static_cast<int>(rng() % 80) - 40;
            long double v = std::pow(10.0L, exp);
            if (rng() & 1)
                v = std::ldexp(static_cast<long double>((bits >> 1) | 1), -static_cast<int>(rng() % 60));
            const int step = static_cast<int>(rng() % 3) - 1;
            return step == 0 ? v : std::nextafter(v, step < 0 ? 0.0L : Limits::infinity());
        }
        default: { // a value with a few decimals (coordinates, sizes), as double or long double
            const long double v = static_cast<long double>(bits % 100000000) / std::pow(10.0L, rng() % 7);
            return (rng() & 1) ? v : static_cast<long double>(static_cast<double>(v));
        }
        }
    }
};

// Whether ExtendedToDigits gives the library's digits of `v`; a difference is reported and
// counted, and false means more than ten were, enough to stop.
bool SameDigitsAsLibrary(long double v, int& failures) {
    const auto [digits, exponent] = LibraryDigits(v);
    const TExtendedDigits d = ExtendedToDigits(v);
    if (std::string(d.digits.data(), 18) == digits && d.exponent == exponent)
        return true;
    ADD_FAILURE() << "value " << std::scientific << std::setprecision(25) << v << ": "
                  << std::string(d.digits.data(), 18) << "e" << d.exponent << " instead of " << digits << "e"
                  << exponent;
    return ++failures <= 10;
}

TEST(ExtendedToDigits, EqualsTheLibraryDigitsForEveryKindOfValue) {
    ValueSource source;
    std::vector<long double> values = {Limits::max(),
                                       Limits::min(),
                                       Limits::denorm_min(),
                                       1,
                                       0.1L,
                                       0.5L,
                                       1e18L,
                                       1e17L,
                                       999999999999999999.5L,
                                       1e-30L,
                                       1e30L,
                                       9.9999999999999999999e29L,
                                       1e45L,
                                       1e-64L,
                                       1e-120L,
                                       1.8446744073709551615e19L,
                                       std::ldexp(1.0L, -27),
                                       std::ldexp(1.0L, 100),
                                       0.3,
                                       2.5};
    for (int i = 0; i < test::ScanCount(2'000'000); ++i)
        values.push_back(source.Next());
    int failures = 0;
    for (long double v : values) {
        if (v == 0)
            continue;
        if (!SameDigitsAsLibrary(v, failures))
            return;
    }
}

// Values of few binary places, i·2^p with odd i, have short exact decimals: integers, halves,
// quarters, up to the last that fits 18 digits and the first that does not, at both signs. Their
// digits and their general texts at every precision are the library's.
TEST(ShortDecimal, ValuesOfFewBinaryPlacesReadAsTheLibraryReadsThem) {
    struct {
        long double Value;
        std::optional<std::pair<std::uint64_t, int>> Exact;
    } const cases[] = {
        {118, {{118, 0}}},
        {-0.25L, {{25, 2}}},
        {1100.5L, {{11005, 1}}},
        {999999999999999999.0L, {{999999999999999999ull, 0}}},
        {std::ldexp(1.0L, -25), {{298023223876953125ull, 25}}},
        {1e18L, std::nullopt},                 // 19 digits
        {std::ldexp(7.0L, -25), std::nullopt}, // 7·5^25 has 19 digits
        {0.1L, std::nullopt},                  // no finite binary fraction
        {0, std::nullopt},
        {Limits::infinity(), std::nullopt},
        {Limits::denorm_min(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ShortDecimal(c.Value);
        ASSERT_EQ(got.has_value(), c.Exact.has_value()) << std::setprecision(25) << c.Value;
        if (got) {
            EXPECT_EQ(std::make_pair(got->Digits, got->Places), *c.Exact) << std::setprecision(25) << c.Value;
        }
    }

    std::mt19937_64 rng(20261214);
    std::vector<long double> values;
    for (int p = -30; p <= 62; ++p) {
        // Odd i on both sides of the last with i·2^p (p ≥ 0) or i·5^-p (p < 0) below 10^18.
        const long double room = p >= 0 ? std::ldexp(1e18L, -p) : 1e18L / std::pow(5.0L, -p);
        const auto last = static_cast<std::uint64_t>(std::ceil(room)) - 1;
        std::vector<std::uint64_t> odd = {1, 3, 5, 7, 25, 125, 999, 1000001};
        if (last >= 1)
            odd.insert(odd.end(), {last | 1, (last | 1) + 2, (last | 1) - 2, (last | 1) + 4});
        for (int k = 0; k < 20; ++k)
            odd.push_back((rng() % std::max<std::uint64_t>(last, 1)) | 1);
        for (std::uint64_t i : odd) {
            if (i >= (1ull << 63) || (i & 1) == 0)
                continue;
            const long double v = std::ldexp(static_cast<long double>(i), p);
            values.push_back(v);
            values.push_back(-v);
        }
    }
    int failures = 0;
    for (long double v : values) {
        if (!SameDigitsAsLibrary(v, failures))
            return;
        for (int precision = 1; precision <= 18; ++precision) {
            const std::string text = StringToUtf8(FloatToStrF(v, ffGeneral, precision, 2));
            if (text != RefGeneralText(v, precision, 2)) {
                ADD_FAILURE() << std::setprecision(25) << v << " precision " << precision << ": " << text
                              << " instead of " << RefGeneralText(v, precision, 2);
                if (++failures > 10)
                    return;
            }
        }
        if (StringToUtf8(FloatToStr(v)) != RefGeneralText(v, 15, 0))
            ADD_FAILURE() << std::setprecision(25) << v << ": " << StringToUtf8(FloatToStr(v));
    }
}

TEST(FloatToStrF, RoundsAsTheLibraryDigitsDid) {
    ValueSource source;
    int failures = 0;
    auto check = [&](const String& got, const std::string& want, long double v, int precision, int digits) {
        if (StringToUtf8(got) == want)
            return;
        ADD_FAILURE() << std::setprecision(25) << v << " precision " << precision << " digits " << digits << ": "
                      << StringToUtf8(got) << " instead of " << want;
        ++failures;
    };
    for (int i = 0; i < test::ScanCount(400'000) && failures < 10; ++i) {
        long double v = source.Next();
        const int precision = 1 + static_cast<int>(source.rng() % 18);
        const int expDigits = static_cast<int>(source.rng() % 5);
        check(FloatToStrF(v, ffExponent, precision, 0), RefExponentText(v, precision), v, precision, 0);
        check(FloatToStrF(v, ffGeneral, precision, expDigits), RefGeneralText(v, precision, expDigits), v, precision,
              expDigits);
        check(FloatToStr(v), RefGeneralText(v, 15, 0), v, 15, 0);
        const int decimals = static_cast<int>(source.rng() % 19);
        // The 8-bit fixed text is the fixed form's, also where that turns general.
        if (FloatToFixedAscii(v, decimals) != StringToUtf8(FloatToStrF(v, ffFixed, 18, decimals)))
            check(ToString(FloatToFixedAscii(v, decimals)), StringToUtf8(FloatToStrF(v, ffFixed, 18, decimals)), v, 18,
                  decimals);
        // The fixed form of values that keep it, also the ones that round to zero.
        if (std::fabs(v) >= 1e17L)
            v = std::fmod(v, 1e17L);
        check(FloatToStrF(v, ffFixed, 18, decimals), RefFixedText(v, decimals), v, 18, decimals);
    }
}

struct TFloatTextCase {
    const char* Name;
    long double Value;
    TFloatFormat Format;
    int Precision, Digits;
    const char16_t* Text;
};

class FloatToStrFLimits : public ::testing::TestWithParam<TFloatTextCase> {};

TEST_P(FloatToStrFLimits, HalvesAndCarries) {
    const TFloatTextCase& c = GetParam();
    EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), String(c.Text))
        << std::setprecision(25) << c.Value;
}

const TFloatTextCase kFloatTexts[] = {
    {"ExactHalfAwayFromZero", 0.125L, ffFixed, 18, 2, u"0.13"},
    {"NegativeExactHalf", -0.125L, ffFixed, 18, 2, u"-0.13"},
    {"DoubleBelowTheHalf", 1.005, ffFixed, 18, 2, u"1.00"},
    {"RoundsToZeroWithoutSign", 0.0049L, ffFixed, 18, 2, u"0.00"},
    {"NegativeRoundsToZeroWithoutSign", -0.0049L, ffFixed, 18, 2, u"0.00"},
    {"HalfOfTheLastDecimal", 0.005L, ffFixed, 18, 2, u"0.01"},
    {"CarriesPast18Digits", 999999999999999999.5L, ffFixed, 18, 0, u"1E18"},
    {"NineteenthDigitAnExactFive", std::ldexp(1.0L, -27), ffExponent, 18, 0, u"7.45058059692382812E-9"},
    {"CarriesIntoTheExponent", 9.9999999999999999999e29L, ffExponent, 18, 0, u"1.00000000000000000E+30"},
    {"TwoToThe64", 1.8446744073709551615e19L, ffExponent, 18, 0, u"1.84467440737095516E+19"},
    {"SmallestDenormal", Limits::denorm_min(), ffExponent, 4, 0, u"3.645E-4951"},
    {"Largest", Limits::max(), ffExponent, 18, 0, u"1.18973149535723177E+4932"},
    {"FixedRoundsUpToAHalf", 2147483647.4999L, ffFixed, 18, 3, u"2147483647.500"},
    {"GeneralSmallStaysFixed", 0.000123456L, ffGeneral, 15, 0, u"0.000123456"},
    {"GeneralSmallerTurnsExponent", 0.0000123456L, ffGeneral, 15, 2, u"1.23456E-05"},
    {"GeneralFifteenDigitsStayFixed", 123456789012345.0L, ffGeneral, 15, 0, u"123456789012345"},
    {"GeneralSixteenDigitsTurnExponent", 1234567890123456.0L, ffGeneral, 15, 0, u"1.23456789012346E15"},
};
INSTANTIATE_TEST_SUITE_P(Values, FloatToStrFLimits, ::testing::ValuesIn(kFloatTexts), test::RowName());

// A number text of the kinds the readers meet: digits around a point, an exponent, a sign,
// leading and trailing zeros, blanks, a comma as separator.
String RandomNumberText(std::mt19937_64& rng) {
    std::string s;
    if (rng() % 8 == 0)
        s += ' ';
    switch (rng() % 4) {
    case 0:
        s += '-';
        break;
    case 1:
        if (rng() % 4 == 0)
            s += '+';
        break;
    default:
        break;
    }
    const int digitCount = static_cast<int>(rng() % 24);
    const int pointAt = static_cast<int>(rng() % (digitCount + 2)) - 1; // -1: no point
    const int leadingZeros = rng() % 4 == 0 ? static_cast<int>(rng() % 6) : 0;
    for (int i = 0; i < digitCount; ++i) {
        if (i == pointAt)
            s += rng() % 8 == 0 ? ',' : '.';
        s += i < leadingZeros ? '0' : static_cast<char>('0' + rng() % 10);
    }
    if (pointAt == digitCount)
        s += '.';
    if (rng() % 3 == 0) {
        s += rng() % 2 ? 'e' : 'E';
        const int sign = static_cast<int>(rng() % 3);
        if (sign == 1)
            s += '-';
        else if (sign == 2)
            s += '+';
        s += std::to_string(rng() % 10 == 0 ? rng() % 100000 : rng() % 45);
    }
    if (rng() % 40 == 0)
        s += 'x';
    if (rng() % 8 == 0)
        s += ' ';
    return Utf8ToString(s);
}

// The reader's syntax, stated: blanks around the text, one sign, digits with at most one point
// or comma, an optional exponent with digits; INF and NAN in any case (NAN without a sign). A
// value beyond the range is refused; one below it reads as zero.
struct TNumberText {
    const char* Name;
    const char16_t* Text;
    bool Ok;
    long double Value; // when Ok
};

class StrToFloatSyntax : public ::testing::TestWithParam<TNumberText> {};

TEST_P(StrToFloatSyntax, AcceptsOrRefuses) {
    const TNumberText& c = GetParam();
    long double got = -12345;
    ASSERT_EQ(TryStrToFloat(c.Text, got), c.Ok);
    if (!c.Ok)
        EXPECT_TRUE(SameBits(got, -12345)) << "untouched";
    else if (std::isnan(c.Value))
        EXPECT_TRUE(std::isnan(got));
    else
        EXPECT_TRUE(SameBits(got, c.Value)) << std::setprecision(25) << got << " instead of " << c.Value;
}

const long double kNaN = Limits::quiet_NaN();
const long double kInf = Limits::infinity();

const TNumberText kNumberTexts[] = {
    {"Zero", u"0", true, 0},
    {"NegativeZero", u"-0", true, -0.0L},
    {"NegativeZeroWithDecimals", u"-0.000", true, -0.0L},
    {"TrailingPoint", u"1.", true, 1},
    {"LeadingPoint", u".5", true, 0.5L},
    {"SignPointAndExponent", u"-.5e1", true, -5},
    {"PlusSign", u"+1.5", true, 1.5L},
    {"DecimalComma", u"1,5", true, 1.5L},
    {"CapitalExponent", u"12.5E-2", true, 0.125L},
    {"ExponentPlus", u"2e+3", true, 2000},
    {"BlanksAround", u" 7 ", true, 7},
    {"Decimals", u"12.345", true, 12.345L},
    {"SmallExponent", u"1e-27", true, 1e-27L},
    {"LargeExponent", u"1e28", true, 1e28L},
    {"TwentyEightDecimals", u"0.0000000000000000000000000001", true, 1e-28L},
    {"NineteenNines", u"9999999999999999999", true, 9999999999999999999.0L},
    {"TwoToTheSixtyFourLessOne", u"18446744073709551615", true, 18446744073709551615.0L},
    {"TwentyDigits", u"12345678901234567890", true, 12345678901234567890.0L},
    {"UnderflowReadsZero", u"1e-99999", true, 0},
    {"ZeroWithHugeExponent", u"0e99999", true, 0},
    {"Infinity", u"INF", true, kInf},
    {"NegativeInfinityLowerCase", u"-inf", true, -kInf},
    {"NotANumber", u"NaN", true, kNaN},
    {"Overflow", u"1e99999", false, 0},
    {"SignedNotANumber", u"-NaN", false, 0},
    {"ExponentWithoutDigits", u"1e", false, 0},
    {"ExponentWithoutMantissa", u"e5", false, 0},
    {"PointAlone", u".", false, 0},
    {"SignAlone", u"-", false, 0},
    {"Empty", u"", false, 0},
    {"TwoPoints", u"1.2.3", false, 0},
    {"PointAndComma", u"1.2,3", false, 0},
    {"TwoSigns", u"+-1", false, 0},
    {"BlankAfterSign", u"- 1", false, 0},
    {"BlankInside", u"1 5", false, 0},
    {"TrailingLetter", u"15x", false, 0},
    {"HexDigits", u"0x1F", false, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrToFloatSyntax, ::testing::ValuesIn(kNumberTexts), test::RowName());

// Over texts the writers produce and random number texts, the reader agrees with the library's
// reading: the same bits for a text it reads whole, a refusal for one it does not.
TEST(StrToFloat, ReadsEveryTextAsTheLibraryDoes) {
    std::mt19937_64 rng(7);
    std::vector<String> texts;
    ValueSource source;
    for (int i = 0; i < test::ScanCount(200'000); ++i) // texts the writers produce, read back
        texts.push_back(FloatToStr(source.Next()));
    for (int i = 0; i < test::ScanCount(2'000'000); ++i)
        texts.push_back(RandomNumberText(rng));
    int failures = 0;
    for (const String& t : texts) {
        bool outOfRange = false;
        const std::optional<long double> want = LibraryValue(t, outOfRange);
        if (outOfRange)
            continue; // overflow refused, underflow zero: stated above
        long double got = -12345;
        const bool ok = TryStrToFloat(t, got);
        if (ok != want.has_value() || (ok && !SameBits(got, *want) && !(std::isnan(got) && std::isnan(*want)))) {
            ADD_FAILURE() << "'" << StringToUtf8(t) << "': " << ok << " " << std::setprecision(25) << got
                          << " instead of " << want.has_value() << " " << want.value_or(0);
            if (++failures > 10)
                return;
        }
    }
}

TEST(Round, EqualsFloorBasedHalfToEvenEverywhere) {
    ValueSource source;
    std::vector<long double> values = {0.5L,
                                       -0.5L,
                                       1.5L,
                                       -1.5L,
                                       2.5L,
                                       0.49999999999999999999L,
                                       Limits::denorm_min(),
                                       -Limits::denorm_min(),
                                       4611686018427387903.5L,
                                       4611686018427387904.5L,
                                       9223372036854775807.5L,
                                       -9223372036854775808.0L,
                                       -9223372036854775808.5L,
                                       9223372036854775808.0L,
                                       Limits::infinity(),
                                       -Limits::infinity(),
                                       Limits::quiet_NaN(),
                                       FromBits(1ull << 62, 16383, false) /* unnormal */};
    for (int i = 0; i < test::ScanCount(2'000'000); ++i) {
        const long double v = source.Next();
        if (v == 0)
            continue;
        values.push_back(std::ldexp(v, -std::ilogb(v) + static_cast<int>(source.rng() % 70) - 4));
        values.push_back(std::trunc(v) + ((source.rng() & 1) ? 0.5L : -0.5L)); // halves
    }
    int failures = 0;
    for (long double v : values) {
        const std::int64_t want = RefRound(v);
        std::int64_t got;
        try {
            got = Round(v);
        } catch (const EInvalidOp&) {
            got = kRaised;
        }
        if (got != want) {
            ADD_FAILURE() << std::setprecision(25) << v << ": " << got << " instead of " << want;
            if (++failures > 10)
                return;
        }
    }
}

} // namespace
} // namespace vgl
