#include "report/foundation/syllable_breaking.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vgl
