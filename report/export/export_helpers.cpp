#include "report/export/export_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/rtl/extended_bits.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The fixed text of a finite value of magnitude below 2^31 with at most six decimals by exact
// integer arithmetic, or nothing when the value is too close to a half of its last decimal to
// say so (or too small) without the general routine. The general routine first rounds the value
// to 18 significant digits (halves to even) and then at the last decimal (halves away from zero);
// |value| × 10^decimals = N + f with f the exact fraction gives the same text as N when
// f < 0.5 − 10^-k and as N + 1 when f ≥ 0.5, k being the number of significant digits kept
// below the last decimal (at least 18 − digits before the point − decimals).
std::optional<AnsiString> ShortFixedText(long double value, int decimals) {
    if (decimals < 0 || decimals > 6 || !(std::fabs(value) < 2147483648.0L))
        return std::nullopt;
    const auto [m, se] = ExtendedBits(value);
    const int biased = se & 0x7FFF;
    if (biased == 0 || (m >> 63) == 0)
        return std::nullopt;                  // zero, subnormal or unnormal
    const int shift = -(biased - 16383 - 63); // |value| = m / 2^shift, shift > 32 below 2^31
    if (shift >= 120)
        return std::nullopt;
    const u128 scaled = u128(m) * kPow10[decimals]; // below 2^84
    const std::uint64_t n = std::uint64_t(scaled >> shift);
    const u128 rest = scaled & ((u128(1) << shift) - 1);
    const u128 half = u128(1) << (shift - 1);
    // Digits before the point after the rounding to 18 digits: at most one more than now.
    int before = 1;
    for (std::uint64_t whole = shift < 64 ? m >> shift : 0; whole >= 10; whole /= 10)
        ++before;
    ++before;
    const int kept = std::min(12, 18 - before - decimals);
    if (kept < 1)
        return std::nullopt;
    std::uint64_t result;
    if (rest >= half) {
        result = n + 1;
    } else {
        std::uint64_t unit = 1; // 10^kept
        for (int i = 0; i < kept; ++i)
            unit *= 10;
        const u128 step = ((u128(1) << shift) + unit - 1) / unit; // at least 2^shift × 10^-kept
        if (half - rest <= step)
            return std::nullopt;
        result = n;
    }
    char buf[40];
    char* end = buf + sizeof buf;
    char* p = end;
    std::uint64_t whole = result / kPow10[decimals];
    std::uint64_t fraction = result % kPow10[decimals];
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + fraction % 10);
        fraction /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (value < 0 && result != 0)
        *--p = '-';
    return AnsiString(p, end);
}

/// A value's bits (the 80-bit extended format's significand and sign-and-exponent word; the
/// padding after them is left out) and the decimals asked for.
struct TFixedKey {
    std::uint64_t Significand = 0;
    std::uint16_t SignExponent = 0;
    std::int16_t Decimals = -1;
    bool Trimmed = false; ///< the text of FloatToTrimmedText
    bool operator==(const TFixedKey&) const = default;
    std::uint64_t Hash() const {
        return RecentHash(Significand,
                          (std::uint64_t(SignExponent) << 6) | (std::uint64_t(Decimals) << 1) | std::uint64_t(Trimmed));
    }

    // The bits are read where the value lies, each part at its own size: a copy or a wider read
    // of a number just stored through the floating-point unit waits until that store is done.
    static TFixedKey Of(const long double& value, int decimals, bool trimmed) {
        TFixedKey key;
        std::memcpy(&key.Significand, &value, sizeof key.Significand);
        std::memcpy(&key.SignExponent, reinterpret_cast<const unsigned char*>(&value) + 8, sizeof key.SignExponent);
        key.Decimals = std::int16_t(decimals);
        key.Trimmed = trimmed;
        return key;
    }
};

/// The fixed text less its trailing "0"s and a trailing "."; "-0" becomes "0".
void TrimFixedText(AnsiString& text) {
    if (text.find('.') != AnsiString::npos) {
        std::size_t n = text.size();
        while (text[n - 1] == '0')
            --n;
        if (text[n - 1] == '.')
            --n;
        text.resize(n);
    }
    if (text == "-0")
        text = "0";
}

} // namespace

namespace {

/// The text of FloatToFixedAnsi, or with `trimmed` that of FloatToTrimmedText, valid until the
/// thread's next call.
const AnsiString& RecentFixedText(const long double& given, int decimals, bool trimmed) {
    if (!std::isfinite(given))
        throw EConvertError(FloatToStr(given) + u" is not a finite number");
    // Readers take operands up to the 32-bit integer range; a value beyond it (content far off
    // any page) is written as that bound, which keeps it as far off the page. (Chosen, not
    // stored: the key reads the value's bits where they lie; see TFixedKey::Of.)
    static constexpr long double kLargest = 2147483647.0L, kSmallest = -kLargest;
    const long double& value = given > kLargest ? kLargest : given < kSmallest ? kSmallest : given;
    // A page's positions come again on every page (the rows' tops, the columns' edges): each
    // thread keeps the texts of its recent values. The text depends on the value's bits and the
    // decimals alone.
    thread_local TRecentTable<TFixedKey, AnsiString, 10> recent;
    if (decimals < 0 || decimals > 18) {
        thread_local AnsiString general;
        general = StringToAnsi(FloatToFixedText(value, decimals, u'.')); // raises its EConvertError
        if (trimmed)
            TrimFixedText(general);
        return general;
    }
    return recent.Get(TFixedKey::Of(value, decimals, trimmed), [&] {
        std::optional<AnsiString> text = ShortFixedText(value, decimals);
        if (!text)
            text = FloatToFixedAscii(value, decimals);
        if (trimmed)
            TrimFixedText(*text);
        return std::move(*text);
    });
}

} // namespace

AnsiString FloatToFixedAnsi(long double value, int decimals) {
    return RecentFixedText(value, decimals, false);
}

void AppendFixedAnsi(AnsiString& out, const long double& value, int decimals) {
    out += RecentFixedText(value, decimals, false);
}

void AppendTrimmedText(AnsiString& out, const long double& value, int decimals) {
    out += RecentFixedText(value, decimals, true);
}

AnsiString FloatToTrimmedText(long double value, int decimals) {
    return RecentFixedText(value, decimals, true);
}

AnsiString PointText(long double x, long double y, int decimals) {
    return FloatToTrimmedText(x, decimals) + " " + FloatToTrimmedText(y, decimals);
}

AnsiString IntToAnsi(std::int64_t value) {
    return std::to_string(value);
}

void TRotation2D::Init(long double Radian, const TfrxPoint& Center, int Precision) {
    FCenter = Center;
    Sinus = std::sin(Radian);
    Cosinus = std::cos(Radian);
    C1 = Center.X - Center.X * Cosinus + Center.Y * Sinus;
    C2 = Center.Y - Center.X * Sinus - Center.Y * Cosinus;
    FMatrix = FloatToTrimmedText(Cosinus, 4) + " " + FloatToTrimmedText(Sinus, 4) + " " +
              FloatToTrimmedText(-Sinus, 4) + " " + FloatToTrimmedText(Cosinus, 4) + " " +
              FloatToTrimmedText(C1, Precision) + " " + FloatToTrimmedText(C2, Precision);
}

TfrxPoint TRotation2D::Turn(const TfrxPoint& DP) const {
    const long double dx = DP.X - FCenter.X, dy = DP.Y - FCenter.Y;
    return {FCenter.X + dx * Cosinus + dy * Sinus, FCenter.Y - dx * Sinus + dy * Cosinus};
}

AnsiString TRotation2D::Turn2Str(const TfrxPoint& DP) const {
    return PointText(Turn(DP), 3);
}

AnsiString BytesToHex(std::span<const std::uint8_t> bytes, bool upperCase) {
    AnsiString s;
    s.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        s.push_back(upperCase ? HexDigit(b >> 4) : LowerHexDigit(b >> 4));
        s.push_back(upperCase ? HexDigit(b) : LowerHexDigit(b));
    }
    return s;
}

bool IsHasDevanagari(StringView text) {
    for (Char c : text)
        if (c >= 0x0900 && c <= 0x097F)
            return true;
    return false;
}

// ---- Outline nodes ------------------------------------------------------------------------------

TfrxCustomOutlineNode::~TfrxCustomOutlineNode() {
    std::vector<std::unique_ptr<TfrxCustomOutlineNode>> pending;
    const auto take = [&pending](TfrxCustomOutlineNode& node) {
        if (node.First)
            pending.push_back(std::move(node.First));
        if (node.Next)
            pending.push_back(std::move(node.Next));
    };
    take(*this);
    while (!pending.empty()) {
        std::unique_ptr<TfrxCustomOutlineNode> node = std::move(pending.back());
        pending.pop_back();
        take(*node); // freed below with no links left, so its own destructor has nothing to do
    }
}

TfrxCustomOutlineNode* TfrxCustomOutlineNode::AddChild(std::unique_ptr<TfrxCustomOutlineNode> child) {
    TfrxCustomOutlineNode* added = child.get();
    added->Parent = this;
    added->Prev = Last;
    if (Last)
        Last->Next = std::move(child);
    else
        First = std::move(child);
    Last = added;
    ++Count;
    return added;
}

} // namespace vgl
