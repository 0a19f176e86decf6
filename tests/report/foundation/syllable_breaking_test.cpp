#include "report/foundation/syllable_breaking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

String Positions(std::initializer_list<int> values) {
    String s;
    for (int v : values)
        s += Char(v);
    return s;
}

struct THyphenCase {
    const char* Name;
    const char16_t* Word;
    String Expected;
};

class SyllableBreakingHyphens : public ::testing::TestWithParam<THyphenCase> {};

TEST_P(SyllableBreakingHyphens, Positions) {
    EXPECT_EQ(RussianHyphenPositions(GetParam().Word), GetParam().Expected);
}

const THyphenCase kHyphens[] = {
    {"DoubledConsonantSplit", u"ВАННА", Positions({3})}, // a doubled consonant is split between its letters
    {"TwoBreaks", u"КОЛОКОЛ", Positions({2, 4})},
    {"NoneBetweenVowelAndShortI", u"СЛОЙКА", Positions({4})},
    {"NoneBeforeSoftSign", u"ПАЛЬТО", Positions({2, 4})},
    {"ThreeLettersStartingWithShortI", u"ЙОД", {}}, // three letters: too short
    {"ThreeLetters", u"ДОМ", {}},
    {"Empty", u"", {}},
    {"LatinHello", u"HELLO", {}},
    {"LatinWindow", u"WINDOW", {}},
};
INSTANTIATE_TEST_SUITE_P(Words, SyllableBreakingHyphens, ::testing::ValuesIn(kHyphens), test::RowName());

TEST(SyllableBreaking, PartHasVowel) {
    EXPECT_FALSE(PartHasVowel(u"А"));
    EXPECT_FALSE(PartHasVowel(u"БВ"));
    EXPECT_TRUE(PartHasVowel(u"БА"));
    EXPECT_FALSE(PartHasVowel(u"BA"));
}

struct TBreakCase {
    const char* Name;
    const char16_t* Line;
    int Start, Stop;
    const char16_t* Part;
};

class SyllableBreakingPart : public ::testing::TestWithParam<TBreakCase> {};

TEST_P(SyllableBreakingPart, BeforeTheStop) {
    const TBreakCase& c = GetParam();
    StringView line = c.Line;
    EXPECT_EQ(SyllableBreakPart(line, c.Start, c.Stop, int(line.size())), c.Part);
}

const TBreakCase kBreaks[] = {
    {"DoubledConsonant", u"ВАННА", 1, 5, u"ВАН"},
    {"KeptAsWritten", u"ванна", 1, 5, u"ван"},
    {"NoRoomForTheHyphen", u"ВАННА", 1, 4, u""}, // position 3 leaves no room for the hyphen
    {"LastFittingBreak", u"КОЛОКОЛ", 1, 7, u"КОЛО"},
    {"EarlierBreak", u"КОЛОКОЛ", 1, 5, u"КО"},
    {"FirstBreakDoesNotFit", u"КОЛОКОЛ", 1, 3, u""},
    {"SecondWord", u"ДОМ КОЛОКОЛ", 5, 11, u"КОЛО"},
    {"WordEndsBeforeComma", u"КОЛОКОЛ, ВАННА", 1, 6, u"КОЛО"},
    {"WordEndsBeforeHyphen", u"ВАННАЯ-ВАННА", 1, 6, u"ВАН"},
    {"Latin", u"WINDOWS", 1, 6, u""},
    {"StopBeforeStart", u"ВАННА", 3, 2, u""},
};
INSTANTIATE_TEST_SUITE_P(Lines, SyllableBreakingPart, ::testing::ValuesIn(kBreaks), test::RowName());

// The reading that read the whole rest of the word and tested every part letter by letter (a
// word of any length costs each line it is broken on the same now), kept to compare with.
String WholeWordHyphenPositions(StringView w) {
    const StringView vowels = u"АЕЁИОУЫЭЮЯ", consonants = u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ", signs = u"ЬЪ";
    const auto in = [](StringView set, Char c) { return set.find(c) != StringView::npos; };
    String result;
    const size_t n = w.size();
    if (n < 4)
        return result;
    auto at = [&](size_t k) { return w[k - 1]; };
    for (size_t k = 1; k <= n; ++k) {
        const Char c = at(k);
        bool candidate = false;
        if (in(consonants, c)) {
            candidate = !(k < n && (in(vowels, at(k + 1)) || in(signs, at(k + 1))));
        } else if (in(vowels, c)) {
            candidate = !(k < n && at(k + 1) == u'Й');
            if (candidate && k + 2 < n && in(consonants, at(k + 1)) && at(k + 2) == at(k + 1) && in(vowels, at(k + 3)))
                candidate = false;
        }
        if (candidate && k <= 0xFFFF && PartHasVowel(w.substr(0, k)) && PartHasVowel(w.substr(k, 255)))
            result += Char(k);
    }
    return result;
}

String WholeWordBreakPart(StringView s, int start, int stop, int len) {
    len = std::min(len, int(s.size()));
    if (start < 1 || stop < start || start > len)
        return {};
    int e = stop;
    while (e <= len && StringView(u" .,-;").find(s[size_t(e - 1)]) == StringView::npos)
        ++e;
    const StringView word = s.substr(size_t(start - 1), size_t(e - start));
    const String positions = WholeWordHyphenPositions(AnsiUpperCase(word));
    for (size_t k = positions.size(); k-- > 0;)
        if (int(positions[k]) < stop - start)
            return String(word.substr(0, size_t(positions[k])));
    return {};
}

// Random lines of Russian letters (vowels rare or frequent, doubled consonants, signs, the short
// I), a few Latin letters and the separators, words up to 900 letters, broken anywhere: the same
// parts and positions as the whole-word reading.
TEST(SyllableBreaking, PartsAreThoseOfTheWholeWordReading) {
    std::mt19937 rng(201);
    const StringView letters = u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪАЕЁИОУЫЭЮЯбваеwx .,-;";
    for (int round = 0; round < 3000; ++round) {
        String line;
        const std::uint32_t length = 1 + rng() % (rng() % 4 == 0 ? 900 : 60);
        const std::uint32_t vowelOdds = 1 + rng() % 40; // one letter in that many is drawn from all
        while (line.size() < length) {
            const std::uint32_t pick = rng() % vowelOdds == 0 ? rng() % std::uint32_t(letters.size()) : rng() % 22;
            line += letters[pick];
            if (rng() % 9 == 0)
                line += letters[pick]; // doubled
        }
        ASSERT_EQ(RussianHyphenPositions(line), WholeWordHyphenPositions(line)) << StringToUtf8(line);
        const int len = int(line.size());
        for (int probe = 0; probe < 8; ++probe) {
            const int start = 1 + int(rng() % std::uint32_t(len));
            const int stop = start + int(rng() % std::uint32_t(len - start + 2));
            ASSERT_EQ(SyllableBreakPart(line, start, stop, len), WholeWordBreakPart(line, start, stop, len))
                << StringToUtf8(line) << " from " << start << " to " << stop;
        }
    }
}

} // namespace
} // namespace vgl
