#include "platform/rtl/sysutils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <unicode/ucol.h>

#include "platform/rtl/extended_decimal.h"
#include "platform/rtl/unicode_case_tables.h"

namespace vgl {

// ---- Trimming, case and comparison --------------------------------------------------------

String Trim(StringView s) {
    // Every code unit at or below the space (control characters and space) counts as blank, from
    // both ends; an all-blank text gives an empty string, and for example "  ab\t" gives "ab".
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ')
        ++b;
    while (e > b && s[e - 1] <= u' ')
        --e;
    return String(s.substr(b, e - b));
}

// Blanks are the code units at or below the space, as in Trim, but only from the start.
String TrimLeft(StringView s) {
    size_t b = 0;
    while (b < s.size() && s[b] <= u' ')
        ++b;
    return String(s.substr(b));
}

// Blanks are the code units at or below the space, as in Trim, but only from the end.
String TrimRight(StringView s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] <= u' ')
        --e;
    return String(s.substr(0, e));
}

namespace {

// Simple case folding: the lower-case form of the upper-case form, so that variants such as
// the final sigma or the long s meet their ordinary letters.
// (ASCII folds to its lower-case letter, answered here without the tables.)
inline Char Fold(Char c) {
    // ASCII is answered without the Unicode tables, since lower-casing an ASCII letter is its
    // fold.
    if (c < 0x80)
        return AsciiLowerChar(c);
    // Upper first and then lower, so two letters with one upper-case form (such as both sigmas)
    // meet at one value.
    return UnicodeSimpleLower(UnicodeSimpleUpper(c));
}

// The copy keeps the length: each code unit is mapped on its own, one to one.
template <class F> String MapChars(StringView s, F f) {
    String r(s);
    for (Char& c : r)
        c = f(c);
    return r;
}

// Gives -1, 0 or 1 by subtracting the two comparisons, without a branch.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// FNV-1a over the characters as `fold` folds them.
template <class F> std::uint64_t FoldedHash(StringView s, F fold) {
    // The standard 64-bit FNV offset basis; each folded code unit is xored in and then multiplied
    // by the FNV prime below.
    std::uint64_t h = 14695981039346656037ull;
    for (Char c : s) {
        h ^= std::uint64_t(fold(c));
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

// Folds with AsciiUpperChar, the same mapping CompareText uses, so texts that SameText calls equal
// hash alike.
std::uint64_t AsciiFoldedHash(StringView s) {
    return FoldedHash(s, [](Char c) { return AsciiUpperChar(c); });
}

// Folds with Fold, the same mapping FoldedCompare uses, so texts that AnsiSameText calls equal
// hash alike.
std::uint64_t AnsiFoldedHash(StringView s) {
    return FoldedHash(s, [](Char c) { return Fold(c); });
}

// Only ASCII letters change; every other code unit is copied as it is.
String UpperCase(StringView s) {
    return MapChars(s, [](Char c) { return AsciiUpperChar(c); });
}
String LowerCase(StringView s) {
    return MapChars(s, [](Char c) { return AsciiLowerChar(c); });
}
// Unicode simple upper-case mapping per code unit; the length of the text never changes.
String AnsiUpperCase(StringView s) {
    return MapChars(s, UnicodeSimpleUpper);
}
String AnsiLowerCase(StringView s) {
    return MapChars(s, UnicodeSimpleLower);
}
Char AnsiUpperChar(Char c) {
    return UnicodeSimpleUpper(c);
}
Char AnsiLowerChar(Char c) {
    return UnicodeSimpleLower(c);
}

// Returns the difference of the first upper-cased code units that differ, not only its sign: "abc"
// against "ABE" gives 'C' minus 'E', that is -2. When one text is a prefix of the other, the
// result is -1, 0 or 1 by length.
int CompareText(StringView a, StringView b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int d = int(AsciiUpperChar(a[i])) - int(AsciiUpperChar(b[i]));
        if (d != 0)
            return d;
    }
    return Sign(int(a.size() > b.size()) - int(a.size() < b.size()));
}

// The length test comes first; equal lengths plus a 0 from CompareText mean every code unit
// matches once upper-cased.
bool SameText(StringView a, StringView b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// Orders by raw code unit values, with the result reduced to -1, 0 or 1.
int CompareStr(StringView a, StringView b) {
    const int c = a.compare(b);
    return Sign(c);
}

namespace {

// The order of the simple case folding of the code units: what AnsiSameText calls equal compares 0.
int FoldedCompare(StringView a, StringView b) {
    // Code units are compared after Fold, and a shorter text that is a prefix of the longer one
    // sorts first.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const Char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return Sign(int(a.size() > b.size()) - int(a.size() < b.size()));
}

// The root collation of the Unicode collation algorithm at the secondary strength: base letters
// first, then accents, and case ignored. Each thread opens its own collator. Null when the
// collation data cannot be opened.
class TRootCollator {
public:
    // The empty locale name opens the root collation; a collator that comes back with a failure
    // status is closed, and the object then holds null.
    TRootCollator() {
        UErrorCode status = U_ZERO_ERROR;
        FCollator = ucol_open("", &status);
        if (U_FAILURE(status)) {
            if (FCollator)
                ucol_close(FCollator);
            FCollator = nullptr;
            return;
        }
        // At secondary strength, texts that differ only in case compare equal, while accents still
        // count.
        ucol_setStrength(FCollator, UCOL_SECONDARY);
    }
    ~TRootCollator() {
        if (FCollator)
            ucol_close(FCollator);
    }
    TRootCollator(const TRootCollator&) = delete;
    TRootCollator& operator=(const TRootCollator&) = delete;

    const UCollator* Get() const { return FCollator; }

private:
    UCollator* FCollator = nullptr;
};

// thread_local gives each thread its own collator, made on that thread's first call and closed
// when the thread ends; callers must handle null.
const UCollator* ThreadCollator() {
    thread_local const TRootCollator collator;
    return collator.Get();
}

// The static_assert lets the code units be handed to ICU as UChar in place; lengths are passed
// explicitly, so the texts need no terminator.
int Collate(const UCollator* collator, StringView a, StringView b) {
    static_assert(sizeof(UChar) == sizeof(Char));
    const UCollationResult r =
        ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// The printable ASCII characters, U+0020 to U+007E, each weighs one collation element of its own
// at the primary level (a letter and its other case the same one) and none at the secondary
// level, so texts made of them alone collate as the sequences of their primary ranks. The ranks
// are learnt from the collator once.
constexpr Char kFirstPrintable = 0x20, kLastPrintable = 0x7E;

struct TAsciiRanks {
    // Indexed by code unit; the entries below the space stay 0 and are never read, because
    // AsciiCollate checks for printable characters first.
    unsigned char Rank[kLastPrintable + 1] = {};
    bool Valid = false;
};

const TAsciiRanks& AsciiRanks() {
    // A function-local static, so the first caller on any thread builds the table and every later
    // call reuses it; Valid stays false when no collator can be opened.
    static const TAsciiRanks ranks = [] {
        TAsciiRanks r;
        const UCollator* collator = ThreadCollator();
        if (!collator)
            return r;
        std::vector<Char> chars;
        for (Char c = kFirstPrintable; c <= kLastPrintable; ++c)
            chars.push_back(c);
        const auto order = [&](Char x, Char y) { return Collate(collator, StringView(&x, 1), StringView(&y, 1)); };
        // stable_sort by the collation of single characters puts characters that collate equal (a
        // letter and its other case) next to each other.
        std::stable_sort(chars.begin(), chars.end(), [&](Char x, Char y) { return order(x, y) < 0; });
        // Dense ranks: the rank rises only when a character collates after its neighbour, so a
        // letter and its other case share one rank. With 95 characters the rank never exceeds 95,
        // which fits in an unsigned char.
        unsigned char rank = 1;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (i > 0 && order(chars[i - 1], chars[i]) != 0)
                ++rank;
            r.Rank[chars[i]] = rank;
        }
        r.Valid = true;
        return r;
    }();
    return ranks;
}

// The collation order of two texts of printable ASCII characters from their ranks; kNotAscii when
// either holds another character.
constexpr int kNotAscii = 2;

// Compares rank by rank up to the first difference, but still scans the rest of both texts,
// because a non-printable character anywhere means the ranks cannot decide and the full collation
// must. For example, "ab" against "Ab" has equal ranks and equal lengths and gives 0, while "ab"
// against "abc" gives -1.
int AsciiCollate(const TAsciiRanks& ranks, StringView a, StringView b) {
    const auto printable = [](Char c) { return c >= kFirstPrintable && c <= kLastPrintable; };
    const size_t n = std::min(a.size(), b.size());
    int result = 0;
    size_t i = 0;
    for (; i < n; ++i) {
        const Char x = a[i], y = b[i];
        if (!printable(x) || !printable(y))
            return kNotAscii;
        if (ranks.Rank[x] != ranks.Rank[y]) {
            result = ranks.Rank[x] < ranks.Rank[y] ? -1 : 1;
            break;
        }
    }
    // The rest of a after the first difference or the common prefix must be printable too.
    for (; i < a.size(); ++i)
        if (!printable(a[i]))
            return kNotAscii;
    // The same check for b, starting from the common length, since i may have stopped early at a
    // difference.
    for (i = n; i < b.size(); ++i)
        if (!printable(b[i]))
            return kNotAscii;
    // Equal ranks throughout: the shorter text sorts first.
    if (result == 0)
        result = Sign(int(a.size() > b.size()) - int(a.size() < b.size()));
    return result;
}

} // namespace

// Three steps: the ASCII rank table when both texts are printable ASCII, then the thread's
// collator, then the folded code units to break the ties left by the collation.
int AnsiCompareText(StringView a, StringView b) {
    // Equal ranks of ASCII texts of one length mean texts equal but for ASCII case, which is what
    // the tie-break below calls equal too.
    const TAsciiRanks& ranks = AsciiRanks();
    if (ranks.Valid) {
        const int ascii = AsciiCollate(ranks, a, b);
        if (ascii != kNotAscii)
            return ascii;
    }
    // The collation is skipped when no collator could be opened, which leaves only the folded
    // order.
    if (const UCollator* collator = ThreadCollator())
        if (const int c = Collate(collator, a, b))
            return c;
    // Texts the collation finds alike (such as a precomposed letter and its decomposition) keep an
    // order of their own, so that 0 means exactly what AnsiSameText says.
    return FoldedCompare(a, b);
}

// Checks length first, as SameText does; the simple case mapping keeps one code unit per code
// unit, so texts of different length can never fold equal.
bool AnsiSameText(StringView a, StringView b) {
    return a.size() == b.size() && FoldedCompare(a, b) == 0;
}
// Identical to CompareStr: code unit order, not collation.
int AnsiCompareStr(StringView a, StringView b) {
    return CompareStr(a, b);
}

// ---- Positions ----------------------------------------------------------------------------

int Pos(StringView sub, StringView s) {
    // Positions are 1-based; 0 means not found.
    return PosEx(sub, s, 1);
}

// An empty sub, or an offset outside 1 to the length of s, gives 0. For example, sub "b" in "abcb"
// at offset 3 is found at index 3 and returned as 4.
int PosEx(StringView sub, StringView s, int offset) {
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size())
        return 0;
    const size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    return p == StringView::npos ? 0 : static_cast<int>(p + 1);
}

// Copy("hello", 2, 3) gives "ell"; an index past the end gives an empty string, and a count beyond
// the end is cut by substr.
String Copy(StringView s, int index, int count) {
    // An index below 1 reads from the start, without shortening the count.
    size_t from = index < 1 ? 0 : std::min<size_t>(static_cast<size_t>(index) - 1, s.size());
    if (count <= 0)
        return String();
    return String(s.substr(from, static_cast<size_t>(count)));
}

// An index outside 1 to the length, or a count of 0 or less, leaves s as it is; a count past the
// end erases to the end.
void Delete(String& s, int index, int count) {
    if (index < 1 || static_cast<size_t>(index) > s.size() || count <= 0)
        return;
    s.erase(static_cast<size_t>(index) - 1, static_cast<size_t>(count));
}

// The index is clamped to 1 to length+1, so 0 inserts at the start and a large index appends.
void Insert(StringView sub, String& s, int index) {
    size_t at = index < 1 ? 0 : std::min<size_t>(static_cast<size_t>(index) - 1, s.size());
    s.insert(at, sub);
}

// Matches are found left to right without overlap, and the search resumes after each replacement,
// so replacing "aa" by "b" with rfReplaceAll in "aaa" gives "ba". An empty oldPattern returns s
// unchanged.
String StringReplace(StringView s, StringView oldPattern, StringView newPattern, int flags) {
    if (oldPattern.empty())
        return String(s);
    // The simple case mapping keeps lengths, so positions in the folded copies are positions in s.
    String foldedS, foldedPattern;
    StringView hay = s, needle = oldPattern;
    if (flags & rfIgnoreCase) {
        // Both sides go through the same Unicode simple upper-case mapping, so matching ignores
        // case while the unmatched text is copied from s as it was.
        foldedS = AnsiUpperCase(s);
        foldedPattern = AnsiUpperCase(oldPattern);
        hay = foldedS;
        needle = foldedPattern;
    }
    String result;
    size_t from = 0;
    while (true) {
        const size_t p = hay.find(needle, from);
        if (p == StringView::npos)
            break;
        result.append(s.substr(from, p - from));
        result.append(newPattern);
        // The search continues after the replaced match, so text inserted by newPattern is never
        // searched again.
        from = p + needle.size();
        if (!(flags & rfReplaceAll))
            break;
    }
    result.append(s.substr(from));
    return result;
}

// The single quote is used, and embedded single quotes are doubled.
String QuotedStr(StringView s) {
    return AnsiQuotedStr(s, u'\'');
}

// Each quote inside is doubled: it's becomes 'it''s' with the single quote.
String AnsiQuotedStr(StringView s, Char quote) {
    String r;
    r.reserve(s.size() + 2);
    r += quote;
    for (Char c : s) {
        r += c;
        if (c == quote)
            r += quote;
    }
    r += quote;
    return r;
}

// Reads only when pos points at an opening quote; otherwise it returns empty and leaves pos
// untouched. A doubled quote yields one quote: for 'a''b'x starting at 0, the result is a'b and
// pos ends at 6, just past the closing quote.
String AnsiExtractQuotedStr(StringView s, size_t& pos, Char quote) {
    if (pos >= s.size() || s[pos] != quote)
        return String();
    String r;
    size_t i = pos + 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            ++i; // past the closing quote
            pos = i;
            return r;
        }
        r += s[i++];
    }
    // No closing quote: everything after the opening one is returned, and pos moves to the end.
    pos = s.size();
    return r;
}

// Returns s unchanged when it is not fully quoted: "'abc" (no closing quote, pos reaches the end)
// and "abc" (nothing extracted) come back as given. "'abc'" gives abc, and "''" gives an empty
// string, since both ends are quotes.
String AnsiDequotedStr(StringView s, Char quote) {
    size_t pos = 0;
    String r = AnsiExtractQuotedStr(s, pos, quote);
    if ((r.empty() || pos == s.size()) && !s.empty() && (s.front() != quote || s.back() != quote))
        return String(s);
    return r;
}

// An empty text gives no parts; otherwise n separators give n+1 parts, empty ones included: "a,,b"
// gives "a", "", "b", and "a," gives "a", "".
std::vector<String> SplitString(StringView s, Char separator) {
    std::vector<String> parts;
    if (s.empty())
        return parts;
    size_t from = 0;
    while (true) {
        const size_t p = s.find(separator, from);
        if (p == StringView::npos) {
            parts.emplace_back(s.substr(from));
            return parts;
        }
        parts.emplace_back(s.substr(from, p - from));
        from = p + 1;
    }
}

// ---- Integers -----------------------------------------------------------------------------

String IntToStr(std::int64_t v) {
    // 24 characters are enough for the 20 of the most negative 64-bit value with its sign.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return ToString(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

String UIntToStr(std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return ToString(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// A negative value is written as its 64-bit two's complement pattern, so -1 gives 16 digits.
// Digits are produced lowest first and then reversed. digits only pads with leading zeros and
// never cuts: 255 with digits 4 gives two hex digits after two zeros.
String IntToHex(std::int64_t v, int digits) {
    std::uint64_t u = static_cast<std::uint64_t>(v);
    String r;
    do {
        r += Char(HexDigit(unsigned(u)));
        u >>= 4;
    } while (u != 0);
    // The platform pads to at most 32 digits.
    const size_t want = static_cast<size_t>(std::clamp(digits, 0, 32));
    if (r.size() < want)
        r.append(want - r.size(), u'0');
    std::reverse(r.begin(), r.end());
    return r;
}

namespace {

// Reads an integer of at most `bits` (32 or 64). Hex text gives the bit pattern of that width.
bool ParseInteger(StringView text, int bits, std::int64_t& value) {
    // Blanks at or below the space are skipped at both ends, as in Trim.
    size_t i = 0, e = text.size();
    while (i < e && text[i] <= u' ')
        ++i;
    while (e > i && text[e - 1] <= u' ')
        --e;
    bool negative = false;
    // One sign at most; it comes before any hex prefix, so "-$1A" is accepted.
    if (i < e && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    bool hex = false;
    // "$" and "0x" or "0X" both mark hex.
    if (i < e && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < e && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or a prefix with no digits after it, or an empty text, fails.
    if (i == e)
        return false;
    std::uint64_t acc = 0;
    if (hex) {
        // Overflow is caught before shifting: once acc exceeds limit>>4, another digit would pass
        // the width. Leading zeros keep acc at 0 and are always allowed. For 32 bits, "$FFFFFFFF"
        // is accepted and becomes the bit pattern -1.
        const std::uint64_t limit = bits == 32 ? 0xFFFFFFFFull : ~0ull;
        for (; i < e; ++i) {
            const Char c = text[i];
            const int d = HexDigitValue(c);
            if (d < 0)
                return false;
            if (acc > (limit >> 4))
                return false;
            acc = (acc << 4) | static_cast<std::uint64_t>(d);
        }
        std::int64_t v =
            bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(acc)) : static_cast<std::int64_t>(acc);
        // Negation runs in unsigned arithmetic, so no signed overflow occurs even for the most
        // negative pattern; for 32 bits, the result is cut back to 32 bits again.
        value = negative ? static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(v)) : v;
        if (bits == 32)
            value = static_cast<std::int32_t>(value);
        return true;
    }
    // A negative value may reach one more than a positive one, the magnitude of the minimum:
    // "-2147483648" is accepted for 32 bits, "2147483648" is not.
    const std::uint64_t maxMagnitude = bits == 32 ? (negative ? 2147483648ull : 2147483647ull)
                                                  : (negative ? 9223372036854775808ull : 9223372036854775807ull);
    for (; i < e; ++i) {
        const Char c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - u'0');
        // Checks that acc*10+d stays within maxMagnitude before computing it, so the accumulator
        // never wraps.
        if (acc > (maxMagnitude - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    // Negating in unsigned arithmetic lets the minimum magnitude become the minimum value without
    // signed overflow.
    value = negative ? static_cast<std::int64_t>(0ull - acc) : static_cast<std::int64_t>(acc);
    return true;
}

[[noreturn]] void InvalidInteger(StringView s) {
    throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
}

} // namespace

// value is written only on success; on failure the caller's variable keeps its old content.
bool TryStrToInt(StringView s, int& value) {
    std::int64_t v;
    if (!ParseInteger(s, 32, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TryStrToInt64(StringView s, std::int64_t& value) {
    return ParseInteger(s, 64, value);
}

// The error message quotes the text as given, blanks included.
int StrToInt(StringView s) {
    int v;
    if (!TryStrToInt(s, v))
        InvalidInteger(s);
    return v;
}

std::int64_t StrToInt64(StringView s) {
    std::int64_t v;
    if (!TryStrToInt64(s, v))
        InvalidInteger(s);
    return v;
}

// def is returned for any text TryStrToInt rejects, out-of-range values included.
int StrToIntDef(StringView s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(StringView s, std::int64_t def) {
    std::int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

// ---- Floating point -----------------------------------------------------------------------

namespace {

// Caps every requested precision: FloatToText, FixedChars and the picture formats never ask
// ToDecimal for more.
constexpr int kMaxDigits = 18; // significant digits an Extended carries

// A finite value as decimal digits: value = 0.d1d2d3... × 10^exponent. No trailing zeros;
// empty digits mean zero.
struct Decimal {
    // The sign is set only for a nonzero result, so a value that rounds to zero carries no minus.
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool IsZero() const { return digits.empty(); }
};

// Rounds |v| once, half away from zero, to at most `precision` significant digits and at most
// `decimals` digits after the point (the platform's FloatToDecimal).
Decimal ToDecimal(long double v, int precision, int decimals) {
    // The kept digit count is the smaller of the precision and the digits up to `decimals` places.
    // If the digits are 123456 with exponent 3 (123.456), precision 15 and decimals 2 keep 5
    // digits, 12345; the next digit 6 rounds up to 12346, which is 123.46.
    Decimal d;
    if (v == 0)
        return d;
    const TExtendedDigits all = ExtendedToDigits(v);
    int exponent = all.exponent;
    const long long wanted = std::min<long long>(std::min(precision, kMaxDigits), (long long)exponent + decimals);
    // A negative count means even the first digit lies beyond the wanted places, so the value
    // rounds to zero: 0.07 (exponent -1) with 0 decimals.
    if (wanted < 0)
        return d;
    size_t n = static_cast<size_t>(wanted);
    char digits[kMaxDigits];
    std::memcpy(digits, all.digits.data(), n);
    // Only the next digit decides, at least 5 rounding up; since the digits are of the magnitude,
    // this rounds half away from zero.
    if (n < all.digits.size() && all.digits[n] >= '5') {
        // Round up, carrying through nines.
        size_t i = n;
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i > 0) {
            ++digits[i - 1];
        } else {
            // All nines (or no digit kept): one digit "1", a place higher; the zeros go below.
            digits[0] = '1';
            // With no digit kept, 0.7 at 0 decimals (exponent 0) becomes digit 1 at exponent 1,
            // which is 1.
            n = 1;
            ++exponent;
        }
    }
    // Dropping trailing zeros keeps the Decimal invariant that FixedChars, FractionDigits and
    // GeneralChars rely on.
    while (n > 0 && digits[n - 1] == '0')
        --n;
    if (n == 0)
        return d;
    d.negative = v < 0;
    d.digits.assign(digits, n);
    d.exponent = exponent;
    return d;
}

// A NaN prints as NAN whatever its sign bit; infinities keep their sign.
String NonFiniteText(long double v) {
    if (std::isnan(v))
        return u"NAN";
    return v < 0 ? u"-INF" : u"INF";
}

// "E", the sign ("+" only when asked) and at least minDigits exponent digits.
void AppendExponent(String& out, Char letter, int exponent, bool plus, int minDigits) {
    out += letter;
    if (exponent < 0)
        out += u'-';
    else if (plus)
        out += u'+';
    String e = UIntToStr(static_cast<std::uint64_t>(std::abs(exponent)));
    if (static_cast<int>(e.size()) < minDigits)
        out.append(static_cast<size_t>(minDigits) - e.size(), u'0');
    out += e;
}

// Integer part of a decimal, "0" digits filled in up to the point (empty when below 1).
std::string IntegerDigits(const Decimal& d) {
    if (d.exponent <= 0)
        return std::string();
    std::string r = d.digits.substr(0, std::min<size_t>(d.digits.size(), static_cast<size_t>(d.exponent)));
    r.append(static_cast<size_t>(d.exponent) - r.size(), '0');
    return r;
}

// Fraction digits of a decimal (without trailing zeros).
std::string FractionDigits(const Decimal& d) {
    if (d.exponent >= static_cast<int>(d.digits.size()))
        return std::string();
    if (d.exponent >= 0)
        return d.digits.substr(static_cast<size_t>(d.exponent));
    return std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
}

// Groups by threes counted from the right: 1234567 becomes 1,234,567 with a comma separator;
// separator 0 turns grouping off.
void AppendGrouped(String& out, const std::string& intDigits, Char separator) {
    for (size_t i = 0; i < intDigits.size(); ++i) {
        out += static_cast<Char>(intDigits[i]);
        const size_t left = intDigits.size() - 1 - i;
        if (separator != 0 && left > 0 && left % 3 == 0)
            out += separator;
    }
}

// The fixed form of a decimal into `out` (room for 40 characters): "-" for a negative value, the
// integer digits ("0" below 1) and, for decimals > 0, "." and exactly `decimals` decimals.
// The decimal has at most 18 integer digits and no digit beyond the decimals.
size_t FixedChars(const Decimal& d, int decimals, char* out) {
    // Digits 5 with exponent -1 (0.05) and 3 decimals give 0.050: a "0" for the integer part, then
    // one place before the digit and one zero after it.
    char* p = out;
    if (d.negative)
        *p++ = '-';
    const int count = static_cast<int>(d.digits.size());
    if (d.exponent <= 0)
        *p++ = '0';
    for (int i = 0; i < d.exponent; ++i)
        *p++ = i < count ? d.digits[static_cast<size_t>(i)] : '0';
    if (decimals > 0) {
        *p++ = '.';
        for (int j = 0; j < decimals; ++j) {
            const int k = d.exponent + j; // the digit at the j-th decimal
            *p++ = k >= 0 && k < count ? d.digits[static_cast<size_t>(k)] : '0';
        }
    }
    return static_cast<size_t>(p - out);
}

// ASCII text as a String, "." becoming the decimal separator.
String NumberText(const char* text, size_t length, Char separator) {
    String out(length, Char(0));
    for (size_t i = 0; i < length; ++i)
        out[i] = text[i] == '.' ? separator : static_cast<Char>(text[i]);
    return out;
}

// The general form into `out` (room for 48 characters), "." as decimal separator.
size_t GeneralChars(const Decimal& d, int precision, int expDigits, char* out) {
    if (d.IsZero()) {
        out[0] = '0';
        return 1;
    }
    if (d.exponent <= precision && d.exponent >= -3) {
        // Exactly the digits beyond the point, so the fixed form shows no trailing zeros.
        const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
        return FixedChars(d, decimals, out);
    }
    char* p = out;
    if (d.negative)
        *p++ = '-';
    *p++ = d.digits[0];
    if (d.digits.size() > 1) {
        *p++ = '.';
        p = std::copy(d.digits.begin() + 1, d.digits.end(), p);
    }
    *p++ = 'E';
    // Shifted by one because the mantissa here is d1.d2…, not 0.d1d2….
    const int exponent = d.exponent - 1;
    if (exponent < 0)
        *p++ = '-';
    char e[8];
    const auto res = std::to_chars(e, e + sizeof e, std::abs(exponent));
    const size_t length = static_cast<size_t>(res.ptr - e);
    for (size_t i = length; i < static_cast<size_t>(expDigits); ++i)
        *p++ = '0';
    return static_cast<size_t>(std::copy(e, res.ptr, p) - out);
}

// The general form of an exact short decimal that needs no rounding and keeps the fixed form:
// at most `precision` digits, the first at most three places after the point. False for others.
bool ShortGeneralText(const TShortDecimal& d, bool negative, int precision, Char separator, String& out) {
    char digits[20];
    const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, d.Digits).ptr - digits);
    const int exponent = length - d.Places; // of 0.d1d2… × 10^exponent
    if (length > precision || exponent < -3)
        return false;
    Char text[48]; // sign, "0", 18 digits, point, up to 21 places
    Char* p = text;
    if (negative)
        *p++ = u'-';
    const int whole = std::max(exponent, 0);
    if (whole == 0)
        *p++ = u'0';
    p = std::copy(digits, digits + whole, p);
    if (d.Places > 0) {
        *p++ = separator;
        p = std::fill_n(p, d.Places - (length - whole), u'0');
        p = std::copy(digits + whole, digits + length, p);
    }
    out.assign(text, static_cast<size_t>(p - text));
    return true;
}

// Only the decimal separator is taken from the settings; the exponent letter and minus are fixed.
String GeneralText(const Decimal& d, int precision, int expDigits, const TFormatSettings& fs) {
    char buf[48];
    return NumberText(buf, GeneralChars(d, precision, expDigits, buf), fs.DecimalSeparator);
}

// CurrencyFormat covers 1 to 3 explicitly, and anything else (0 included) puts the symbol straight
// before the number. NegCurrFormat 1 to 15 are explicit, and any other value, such as 0, gives a
// parenthesised form like ($1.00).
String CurrencyText(const String& number, bool negative, const TFormatSettings& fs) {
    const String& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + u" " + number;
        case 3:
            return number + u" " + c;
        default:
            return c + number;
        }
    }
    switch (fs.NegCurrFormat) {
    case 1:
        return u"-" + c + number;
    case 2:
        return c + u"-" + number;
    case 3:
        return c + number + u"-";
    case 4:
        return u"(" + number + c + u")";
    case 5:
        return u"-" + number + c;
    case 6:
        return number + u"-" + c;
    case 7:
        return number + c + u"-";
    case 8:
        return u"-" + number + u" " + c;
    case 9:
        return u"-" + c + u" " + number;
    case 10:
        return number + u" " + c + u"-";
    case 11:
        return c + u" " + number + u"-";
    case 12:
        return c + u" -" + number;
    case 13:
        return number + u"- " + c;
    case 14:
        return u"(" + c + u" " + number + u")";
    case 15:
        return u"(" + number + u" " + c + u")";
    default:
        return u"(" + c + number + u")";
    }
}

String FloatToText(long double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(v))
        return NonFiniteText(v);
    // Requests outside 1 to 18 significant digits are brought into range, never rejected.
    precision = std::clamp(precision, 1, kMaxDigits);
    switch (format) {
    case ffExponent: {
        // 1234.5 with precision 4 and digits 2 rounds to 1235 at exponent 4 and prints 1.235E+03;
        // the mantissa is padded with zeros to exactly `precision` digits, and zero prints as
        // 0.000E+00.
        const int expDigits = std::clamp(digits, 0, 4);
        const Decimal d = ToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
        String out;
        if (d.negative)
            out += u'-';
        std::string mantissa = d.IsZero() ? std::string("0") : d.digits;
        mantissa.append(static_cast<size_t>(precision) - std::min<size_t>(mantissa.size(), precision), '0');
        out += static_cast<Char>(mantissa[0]);
        if (precision > 1) {
            out += fs.DecimalSeparator;
            out += ToString(std::string_view(mantissa).substr(1));
        }
        AppendExponent(out, u'E', d.IsZero() ? 0 : d.exponent - 1, true, expDigits);
        return out;
    }
    case ffFixed: {
        const int decimals = std::clamp(digits, 0, kMaxDigits);
        const Decimal d = ToDecimal(v, precision, decimals);
        // More integer digits than the precision can hold: 1e20 at precision 15 falls back to the
        // general form with an exponent.
        if (d.exponent > precision)
            return GeneralText(ToDecimal(v, precision, std::numeric_limits<int>::max() / 2), precision, 0, fs);
        char buf[48];
        return NumberText(buf, FixedChars(d, decimals, buf), fs.DecimalSeparator);
    }
    case ffNumber:
    case ffCurrency: {
        const int decimals = std::clamp(digits, 0, kMaxDigits);
        const Decimal d = ToDecimal(v, precision, decimals);
        if (d.exponent > precision)
            return GeneralText(ToDecimal(v, precision, std::numeric_limits<int>::max() / 2), precision, 0, fs);
        String number;
        // Integer digits are grouped with the thousand separator; below 1 the integer part is a
        // single "0".
        const std::string intDigits = IntegerDigits(d);
        AppendGrouped(number, intDigits.empty() ? std::string("0") : intDigits, fs.ThousandSeparator);
        if (decimals > 0) {
            std::string frac = FractionDigits(d);
            // The fraction is padded to exactly `decimals` places, so 1.5 with 2 decimals shows
            // 1.50.
            frac.append(static_cast<size_t>(decimals) - frac.size(), '0');
            number += fs.DecimalSeparator;
            number += ToString(frac);
        }
        if (format == ffCurrency)
            return CurrencyText(number, d.negative, fs);
        return d.negative ? u"-" + number : number;
    }
    case ffGeneral:
    default:
        // The exact short decimal path comes first; it keeps values such as 0.1 from showing the
        // digits of their binary form, and falls back to rounding when it does not apply.
        if (const auto exact = ShortDecimal(v)) {
            String text;
            if (ShortGeneralText(*exact, v < 0, precision, fs.DecimalSeparator, text))
                return text;
        }
        return GeneralText(ToDecimal(v, precision, std::numeric_limits<int>::max() / 2), precision,
                           std::clamp(digits, 0, 4), fs);
    }
}

// A trimmed text with an optional sign, digits with at most one point written as "." or ",", and
// an optional exponent that needs digits of its own. INF takes a sign; NAN takes none, so "+NAN"
// fails. Both are matched ignoring ASCII case. "1,5" reads as 1.5; ".5" and "5." are accepted;
// "e5" is not, for want of a mantissa digit.
bool ParseFloat(StringView text, long double& value) {
    size_t i = 0, e = text.size();
    while (i < e && text[i] <= u' ')
        ++i;
    while (e > i && text[e - 1] <= u' ')
        --e;
    const StringView s = text.substr(i, e - i);
    std::string ascii;
    ascii.reserve(s.size());
    size_t p = 0;
    if (p < s.size() && (s[p] == u'+' || s[p] == u'-'))
        ascii += static_cast<char>(s[p++]);
    const StringView rest = s.substr(p);
    if (SameText(rest, u"INF") || SameText(rest, u"NAN")) {
        const bool nan = SameText(rest, u"NAN");
        if (nan && !ascii.empty())
            return false;
        value = nan ? std::numeric_limits<long double>::quiet_NaN() : std::numeric_limits<long double>::infinity();
        if (ascii == "-")
            value = -value;
        return true;
    }
    bool anyDigit = false, point = false;
    for (; p < s.size(); ++p) {
        const Char c = s[p];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            ascii += static_cast<char>(c);
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
            ascii += '.';
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    if (p < s.size() && (s[p] == u'e' || s[p] == u'E')) {
        ascii += 'e';
        ++p;
        if (p < s.size() && (s[p] == u'+' || s[p] == u'-'))
            ascii += static_cast<char>(s[p++]);
        bool expDigit = false;
        for (; p < s.size() && s[p] >= u'0' && s[p] <= u'9'; ++p) {
            expDigit = true;
            ascii += static_cast<char>(s[p]);
        }
        if (!expDigit)
            return false;
    }
    if (p != s.size())
        return false;
    // The leading "+" is skipped, because std::from_chars does not accept one.
    const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    if (const auto exact = ReadShortDecimal(std::string_view(first, ascii.data() + ascii.size()))) {
        value = *exact;
        return true;
    }
    long double v = 0;
    // The whole ASCII copy must be consumed; anything left over fails.
    auto res = std::from_chars(first, ascii.data() + ascii.size(), v);
    if (res.ptr != ascii.data() + ascii.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is no valid value. Which one it is follows from the
        // mantissa's magnitude and the exponent.
        const size_t ePos = ascii.find('e');
        long double mantissa = 0;
        long long exponent = 0;
        std::from_chars(first, ascii.data() + ePos, mantissa);
        const char* expText = ascii.data() + ePos + 1;
        if (*expText == '+')
            ++expText;
        // An exponent too long for long long becomes a huge sentinel of its own sign, which still
        // settles the underflow test.
        if (std::from_chars(expText, ascii.data() + ascii.size(), exponent).ec != std::errc())
            exponent =
                *expText == '-' ? std::numeric_limits<long long>::min() / 2 : std::numeric_limits<long long>::max() / 2;
        // Decides by magnitude: for "5e-5000", log10(5) is about 0.7 and the sum is far below 0,
        // so it reads as 0; for "1e5000" the sum is positive, and the text is rejected.
        if (std::log10(std::fabs(mantissa)) + static_cast<long double>(exponent) > 0)
            return false;
        v = 0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    // Finite input can still yield an infinity from from_chars; it is rejected rather than
    // returned.
    if (!std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

// General form, 15 significant digits, the global format settings.
String FloatToStr(long double v) {
    return FloatToText(v, ffGeneral, 15, 0, FormatSettings());
}

String FloatToStr(long double v, const TFormatSettings& settings) {
    return FloatToText(v, ffGeneral, 15, 0, settings);
}

bool TryStrToFloat(StringView s, long double& value) {
    return ParseFloat(s, value);
}

// Values that fit a long double but lie beyond the double range fail rather than turn into
// infinity; INF and NAN pass through.
bool TryStrToFloat(StringView s, double& value) {
    long double v;
    if (!ParseFloat(s, v))
        return false;
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::max())
        return false;
    value = static_cast<double>(v);
    return true;
}

// The error message quotes the text as given.
long double StrToFloat(StringView s) {
    long double v;
    if (!ParseFloat(s, v))
        throw EConvertError(u"'" + String(s) + u"' is not a valid floating point value");
    return v;
}

long double StrToFloatDef(StringView s, long double def) {
    long double v;
    return ParseFloat(s, v) ? v : def;
}

String FloatToStrF(long double v, TFloatFormat format, int precision, int digits) {
    return FloatToText(v, format, precision, digits, FormatSettings());
}

String FloatToStrF(long double v, TFloatFormat format, int precision, int digits, const TFormatSettings& settings) {
    return FloatToText(v, format, precision, digits, settings);
}

// Uses 18 significant digits and always "." as the point, whatever the settings; more than 18
// integer digits fall back to the general form, and non-finite values give NAN, INF or -INF.
AnsiString FloatToFixedAscii(long double v, int decimals) {
    char buf[48];
    if (!std::isfinite(v))
        return StringToAnsi(NonFiniteText(v));
    decimals = std::clamp(decimals, 0, kMaxDigits);
    const Decimal d = ToDecimal(v, kMaxDigits, decimals);
    if (d.exponent > kMaxDigits)
        return AnsiString(
            buf, GeneralChars(ToDecimal(v, kMaxDigits, std::numeric_limits<int>::max() / 2), kMaxDigits, 0, buf));
    return AnsiString(buf, FixedChars(d, decimals, buf));
}

// ---- Picture formats ----------------------------------------------------------------------

namespace {

bool IsQuote(Char c) {
    return c == u'\'' || c == u'"';
}

// Splits a picture into its sections at ";" outside quotes (at most three).
std::vector<StringView> SplitSections(StringView format) {
    std::vector<StringView> sections;
    size_t start = 0;
    Char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const Char c = format[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == u';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
            // After two splits the rest of the text is the third section, trimmed below.
            if (sections.size() == 2)
                break;
        }
    }
    sections.push_back(format.substr(start));
    if (sections.size() == 3) {
        // A third section ends at a further ";".
        StringView& last = sections[2];
        quote = 0;
        for (size_t i = 0; i < last.size(); ++i) {
            if (quote) {
                if (last[i] == quote)
                    quote = 0;
            } else if (IsQuote(last[i])) {
                quote = last[i];
            } else if (last[i] == u';') {
                last = last.substr(0, i);
                break;
            }
        }
    }
    return sections;
}

// What a picture section asks for.
struct Picture {
    int intCount = 0; // digit placeholders before the decimal point
    int intMin = 0;   // digits forced by "0" (from the first "0" to the point)
    int decCount = 0; // digit placeholders after the point
    int decMin = 0;   // up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
};

bool IsExponentAt(StringView s, size_t i) {
    return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

Picture ScanPicture(StringView s) {
    Picture p;
    bool afterPoint = false;
    int firstZero = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        const Char c = s[i];
        if (IsQuote(c)) {
            // Quoted text is skipped entirely, so digits and points inside quotes are literal.
            const size_t close = s.find(c, i + 1);
            i = close == StringView::npos ? s.size() : close;
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++p.decCount;
                if (c == u'0')
                    p.decMin = p.decCount;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = p.intCount;
                ++p.intCount;
            }
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
        } else if (c == u',') {
            p.thousands = true;
        } else if (IsExponentAt(s, i)) {
            p.scientific = true;
            break;
        }
    }
    if (firstZero >= 0)
        p.intMin = p.intCount - firstZero;
    return p;
}

// Formats |v| (already known to be finite) with one section; `sign` asks for a leading "-".
// Sets `isZero` when the shown digits are all zero.
String ApplyPicture(StringView s, long double v, bool sign, bool& isZero, const TFormatSettings& fs) {
    const Picture p = ScanPicture(s);
    std::string intDigits, frac;
    int shownExponent = 0;
    if (p.scientific) {
        // Rounds to as many significant digits as there are placeholders: with "0.00E+00", 1234
        // keeps 123 at exponent 4 and shows 1.23E+03. At least one digit is kept even with no
        // placeholder.
        const int significant = std::max(1, p.intCount + p.decCount);
        const Decimal d = ToDecimal(v, significant, std::numeric_limits<int>::max() / 2);
        isZero = d.IsZero();
        std::string all = d.digits;
        all.append(static_cast<size_t>(significant) - std::min<size_t>(all.size(), significant), '0');
        intDigits = all.substr(0, static_cast<size_t>(p.intCount));
        frac = all.substr(static_cast<size_t>(p.intCount));
        shownExponent = isZero ? 0 : d.exponent - p.intCount;
        // Leading zeros of the mantissa are shown only where "0" asks for them.
        size_t lead = 0;
        while (lead < intDigits.size() && intDigits[lead] == '0' &&
               static_cast<int>(intDigits.size() - lead) > p.intMin)
            ++lead;
        intDigits.erase(0, lead);
    } else {
        // Fixed pictures round to decCount places, up to 18 significant digits.
        const Decimal d = ToDecimal(v, kMaxDigits, p.decCount);
        isZero = d.IsZero();
        intDigits = IntegerDigits(d);
        frac = FractionDigits(d);
        if (static_cast<int>(intDigits.size()) < p.intMin)
            intDigits.insert(0, static_cast<size_t>(p.intMin) - intDigits.size(), '0');
    }
    // The fraction is cut to the placeholders and trailing zeros are dropped down to decMin, then
    // padded back to decMin: "0.0#" shows 1.5 as 1.5 and 1 as 1.0.
    frac.resize(std::min<size_t>(frac.size(), static_cast<size_t>(p.decCount)));
    while (static_cast<int>(frac.size()) > p.decMin && frac.back() == '0')
        frac.pop_back();
    if (static_cast<int>(frac.size()) < p.decMin)
        frac.append(static_cast<size_t>(p.decMin) - frac.size(), '0');

    String out;
    // No minus when the shown digits are all zero, so -0.001 with "0.00" prints 0.00.
    if (sign && !isZero)
        out += u'-';
    const Char groupSeparator = p.thousands ? fs.ThousandSeparator : Char(0);
    const int intLen = static_cast<int>(intDigits.size());
    int intPlaceholder = 0; // integer placeholders met so far
    int decPlaceholder = 0;
    bool afterPoint = false, exponentDone = false;
    // fromRight counts from the last integer digit; a group separator follows every third digit
    // from the right.
    auto emitDigit = [&](int fromRight) {
        out += static_cast<Char>(intDigits[static_cast<size_t>(intLen - 1 - fromRight)]);
        if (groupSeparator && fromRight > 0 && fromRight % 3 == 0)
            out += groupSeparator;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const Char c = s[i];
        if (IsQuote(c)) {
            const size_t close = s.find(c, i + 1);
            const size_t end = close == StringView::npos ? s.size() : close;
            out.append(s.substr(i + 1, end - i - 1));
            i = end;
        } else if ((c == u'0' || c == u'#') && !exponentDone) {
            if (!afterPoint) {
                // The first placeholder takes every digit beyond the placeholders' count.
                const int fromRight = p.intCount - 1 - intPlaceholder;
                if (intPlaceholder == 0) {
                    for (int r = intLen - 1; r >= fromRight && r >= 0; --r)
                        emitDigit(r);
                } else if (fromRight < intLen) {
                    emitDigit(fromRight);
                }
                ++intPlaceholder;
            } else {
                if (decPlaceholder < static_cast<int>(frac.size()))
                    out += static_cast<Char>(frac[static_cast<size_t>(decPlaceholder)]);
                ++decPlaceholder;
            }
        } else if (c == u'.' && !afterPoint && !exponentDone) {
            // The decimal separator appears only when fraction digits remain, so "#.##" shows 2
            // rather than "2.".
            afterPoint = true;
            if (!frac.empty())
                out += fs.DecimalSeparator;
        } else if (c == u',') {
            // Marks grouping; never shown itself.
        } else if (!exponentDone && p.scientific && IsExponentAt(s, i)) {
            // Zeros after the exponent sign set its minimum width, capped at 4; the letter keeps
            // the case written in the picture.
            size_t j = i + 2;
            int minDigits = 0;
            while (j < s.size() && s[j] == u'0' && minDigits < 4) {
                ++minDigits;
                ++j;
            }
            AppendExponent(out, c, shownExponent, s[i + 1] == u'+', minDigits);
            exponentDone = true;
            i = j - 1;
        } else {
            // Any other character, in an exponent's trailing text included, is copied as written.
            out += c;
        }
    }
    return out;
}

String FormatFloatWith(StringView format, long double v, const TFormatSettings& fs) {
    if (!std::isfinite(v))
        return NonFiniteText(v);
    const std::vector<StringView> sections = SplitSections(format);
    // An empty picture gives the general form with 15 digits.
    if (sections[0].empty() && sections.size() == 1)
        return FloatToText(v, ffGeneral, 15, 0, fs);
    // Values too large for the fixed picture are shown in the general form.
    if (std::fabs(v) >= 1e18L && !ScanPicture(sections[0]).scientific)
        return FloatToText(v, ffGeneral, 15, 0, fs);
    auto usable = [&](size_t i) { return i < sections.size() && !sections[i].empty(); };
    const bool negative = v < 0;
    size_t chosen = 0;
    // Zero takes the third section, and a negative value the second, when present and nonempty;
    // otherwise the first section is used. Only the first section writes a minus of its own, so
    // "0.00;(0.00)" shows -1.5 as (1.50).
    if (v == 0 && usable(2))
        chosen = 2;
    else if (negative && usable(1))
        chosen = 1;
    bool isZero = false;
    String out = ApplyPicture(sections[chosen], std::fabs(v), negative && chosen == 0, isZero, fs);
    // A value that rounds to all zeros in its section is shown with the zero section instead: with
    // "0.00;;zero", 0.001 prints zero.
    if (isZero && chosen != 2 && usable(2))
        out = ApplyPicture(sections[2], 0, false, isZero, fs);
    return out;
}

} // namespace

String FormatFloat(StringView format, long double v) {
    return FormatFloatWith(format, v, FormatSettings());
}

String FormatFloat(StringView format, long double v, const TFormatSettings& settings) {
    return FormatFloatWith(format, v, settings);
}

// The integer holds the value in ten-thousandths: 12345 formats as 1.2345.
String FormatCurr(StringView format, std::int64_t currency) {
    return FormatFloatWith(format, static_cast<long double>(currency) / 10000.0L, FormatSettings());
}

String FormatCurr(StringView format, std::int64_t currency, const TFormatSettings& settings) {
    return FormatFloatWith(format, static_cast<long double>(currency) / 10000.0L, settings);
}

// ---- Booleans -----------------------------------------------------------------------------

String BoolToStr(bool v, bool useBoolStrs) {
    // Without the boolean strings, true is written as "-1".
    if (useBoolStrs)
        return v ? u"True" : u"False";
    return v ? u"-1" : u"0";
}

// "True" and "False" are matched ignoring ASCII case; otherwise any number ParseFloat accepts
// counts, nonzero being true, so "2", "0,0" and "INF" all work, while NAN is rejected.
bool TryStrToBool(StringView s, bool& value) {
    if (SameText(s, u"True")) {
        value = true;
        return true;
    }
    if (SameText(s, u"False")) {
        value = false;
        return true;
    }
    long double number;
    if (ParseFloat(s, number) && !std::isnan(number)) {
        value = number != 0;
        return true;
    }
    return false;
}

bool StrToBool(StringView s) {
    bool v;
    if (!TryStrToBool(s, v))
        throw EConvertError(u"'" + String(s) + u"' is not a valid boolean value");
    return v;
}

bool StrToBoolDef(StringView s, bool def) {
    bool v;
    return TryStrToBool(s, v) ? v : def;
}

// ---- Characters ---------------------------------------------------------------------------

int HexDigitValue(Char c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Trims blanks, replaces every character IsIdentChar rejects with "_", and adds "_" before a
// leading digit: " 1 a" gives "_1_a". An all-blank text gives an empty result.
String MakeValidIdent(StringView text) {
    String result = Trim(text);
    for (Char& c : result)
        if (!IsIdentChar(c))
            c = u'_';
    if (!result.empty() && IsDigit(result[0]))
        result.insert(result.begin(), u'_');
    return result;
}

// ASCII digits only; other Unicode digits are not counted.
bool IsDigit(Char c) {
    return c >= u'0' && c <= u'9';
}

bool IsLetter(Char c) {
    return UnicodeIsLetter(c);
}

// A fixed set of code points: tab through carriage return, space, next line, no-break space, and a
// group of spaces and separators beyond U+1000.
bool IsWhiteSpace(Char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace vgl
