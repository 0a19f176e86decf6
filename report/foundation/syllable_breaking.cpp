#include "report/foundation/syllable_breaking.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

constexpr StringView kVowels = u"АЕЁИОУЫЭЮЯ";
constexpr StringView kConsonants = u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ";
constexpr StringView kSigns = u"ЬЪ";
constexpr Char kShortI = u'Й';

bool IsIn(StringView set, Char c) {
    return set.find(c) != StringView::npos;
}

} // namespace

bool PartHasVowel(StringView p) {
    if (p.size() < 2)
        return false;
    return std::any_of(p.begin(), p.end(), [](Char c) { return IsIn(kVowels, c); });
}

String RussianHyphenPositions(StringView w) {
    String result;
    size_t n = w.size();
    if (n < 4)
        return result;
    // 1-based k as in the rules: w[k] is the k-th letter.
    auto at = [&](size_t k) { return w[k - 1]; };
    // Whether the first k letters hold a vowel (PartHasVowel of them), and where the next vowel at
    // or after each place lies: each test of a part costs the same however long the word is.
    size_t firstVowel = n;
    std::vector<size_t> nextVowel(n + 1, n);
    for (size_t i = n; i-- > 0;) {
        nextVowel[i] = IsIn(kVowels, w[i]) ? i : nextVowel[i + 1];
        if (nextVowel[i] == i)
            firstVowel = i;
    }
    const auto headHasVowel = [&](size_t k) { return k >= 2 && firstVowel < k; };
    // The part of at most 255 letters after the first k.
    const auto tailHasVowel = [&](size_t k) {
        const size_t end = std::min(n, k + 255);
        return end - k >= 2 && nextVowel[k] < end;
    };
    for (size_t k = 1; k <= n; ++k) {
        Char c = at(k);
        bool candidate = false;
        if (IsIn(kConsonants, c)) {
            candidate = !(k < n && (IsIn(kVowels, at(k + 1)) || IsIn(kSigns, at(k + 1))));
        } else if (IsIn(kVowels, c)) {
            candidate = !(k < n && at(k + 1) == kShortI);
            // A doubled consonant between vowels is split between its two letters instead.
            if (candidate && k + 2 < n && IsIn(kConsonants, at(k + 1)) && at(k + 2) == at(k + 1) &&
                IsIn(kVowels, at(k + 3)))
                candidate = false;
        }
        if (candidate && k <= 0xFFFF && headHasVowel(k) && tailHasVowel(k))
            result += Char(k);
    }
    return result;
}

String SyllableBreakPart(StringView s, int start, int stop, int len) {
    len = std::min(len, int(s.size()));
    if (start < 1 || stop < start || start > len)
        return {};
    // Only a position before `room` is taken, and whether one is a position depends on the three
    // letters after it and the 255 after those at most: the word is read no further than that, so
    // that a word of any length costs each line it is broken on the same.
    const int room = stop - start;
    constexpr int kLookAhead = 260;
    const int reach = stop + kLookAhead;
    int e = stop;
    while (e <= len && e < reach && StringView(u" .,-;").find(s[size_t(e - 1)]) == StringView::npos)
        ++e;
    StringView word = s.substr(size_t(start - 1), size_t(e - start));
    String positions = RussianHyphenPositions(AnsiUpperCase(word));
    for (size_t k = positions.size(); k-- > 0;) {
        int p = positions[k];
        if (p < room)
            return String(word.substr(0, size_t(p)));
    }
    return {};
}

} // namespace vgl
