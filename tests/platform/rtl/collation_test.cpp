// AnsiCompareText orders as readers do: the Unicode collation's root order ignoring case, with ties
// broken by the simple case folding so that 0 means what AnsiSameText says. Sorted string lists sort
// and find by it.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

int SignOf(int v) {
    return (v > 0) - (v < 0);
}

struct TCollationCase {
    const char* Name;
    const char16_t* A;
    const char16_t* B;
    int Order;
};

const TCollationCase kCollationCases[] = {
    {"AccentedLetterBesideItsBase", u"\u00e4b", u"b", -1},
    {"PlainLetterBeforeAccented", u"ab", u"\u00e4b", -1},
    {"AccentWeighsAfterTheLetters", u"\u00e4a", u"ab", -1},
    {"CaseIgnored", u"\u00c4B", u"\u00e4b", 0},
    {"UmlautOBeforeZ", u"\u00d6l", u"zeta", -1},
    {"UmlautOAfterK", u"\u00d6l", u"key", 1},
    {"AsciiLettersAlphabetical", u"Apfel", u"b", -1},
    {"SharpSAsTwoLetterS", u"stra\u00dfe", u"strasz", -1},
    {"SharpSIsNoTwoLetterS", u"stra\u00dfe", u"STRASSE", 1},
    {"DigitsBeforeLetters", u"9", u"a", -1},
    {"PunctuationBeforeDigits", u"a_b", u"a0", -1},
    {"BlanksBeforeDigits", u"    9.50", u"   10.00", -1},
    {"ShorterFirst", u"ab", u"ABC", -1},
    {"GreekAfterLatin", u"\u03c9", u"z", 1},
    {"FinalSigmaIsSigma", u"\u03c2", u"\u03a3", 0},
    {"KelvinSignIsK", u"\u212a", u"k", 0},
    // Texts the collation finds alike but the folding does not keep the folding's order.
    {"DecomposedBeforePrecomposed", u"a\u0308", u"\u00e4", -1},
    {"IgnorableControlCharacter", u"a\u0001b", u"ab", -1},
    {"EmptyFirst", u"", u"a", -1},
};

class AnsiCompareTextOrder : public ::testing::TestWithParam<TCollationCase> {};

TEST_P(AnsiCompareTextOrder, AsReadersOrder) {
    const TCollationCase& c = GetParam();
    EXPECT_EQ(SignOf(AnsiCompareText(c.A, c.B)), c.Order);
    EXPECT_EQ(SignOf(AnsiCompareText(c.B, c.A)), -c.Order);
    EXPECT_EQ(AnsiSameText(c.A, c.B), c.Order == 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, AnsiCompareTextOrder, ::testing::ValuesIn(kCollationCases), test::RowName());

// The order taken from the collation library directly, with the folding's tie-break.
struct TReferenceOrder {
    TReferenceOrder() {
        UErrorCode status = U_ZERO_ERROR;
        Collator = ucol_open("", &status);
        EXPECT_TRUE(U_SUCCESS(status));
        ucol_setStrength(Collator, UCOL_SECONDARY);
    }
    ~TReferenceOrder() { ucol_close(Collator); }
    int operator()(const String& a, const String& b) const {
        const UCollationResult r = ucol_strcoll(Collator, reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                                                reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()));
        if (r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const Char x = AnsiLowerChar(AnsiUpperChar(a[i])), y = AnsiLowerChar(AnsiUpperChar(b[i]));
            if (x != y)
                return x < y ? -1 : 1;
        }
        return SignOf(int(a.size()) - int(b.size()));
    }
    UCollator* Collator = nullptr;
};

// Texts of printable ASCII take a way of their own: over generated texts it gives the library's
// order. Some texts end in other characters, which send both to the library.
TEST(AnsiCompareText, AsciiTextsOrderAsTheCollationLibrary) {
    const TReferenceOrder reference;
    std::mt19937 rng(11);
    const std::u16string alphabet = u" !\"#$%&'()*+,-./09:;<=>?@AZaz[\\]^_`{|}~bBcC";
    const auto text = [&] {
        String s;
        const int length = int(rng() % 6);
        for (int i = 0; i < length; ++i)
            s += alphabet[rng() % alphabet.size()];
        if (rng() % 8 == 0)
            s += rng() % 2 ? u'\u00e9' : u'\t';
        return s;
    };
    std::vector<String> texts;
    for (Char c = 0x20; c <= 0x7E; ++c)
        texts.push_back(String(1, c));
    for (int i = 0; i < 3000; ++i)
        texts.push_back(text());
    int failures = 0;
    for (size_t i = 0; i < texts.size() && failures < 10; ++i) {
        for (size_t j = i % 7; j < texts.size(); j += 7) {
            const int want = reference(texts[i], texts[j]);
            if (SignOf(AnsiCompareText(texts[i], texts[j])) != want) {
                ADD_FAILURE() << StringToUtf8(texts[i]) << " / " << StringToUtf8(texts[j]) << ": want " << want;
                ++failures;
            }
        }
    }
}

// What the sentence of the request sorts: a sorted list keeps it in the readers' order, Sort of
// an unsorted one gives the same, and Find finds exactly the lines IndexOf finds.
TEST(AnsiCompareText, SortedListsSortAndFindByIt) {
    const String words = u"zeta,\u00e4b,Apfel,key,\u00d6l,b";
    const String sortedWords = u"\u00e4b,Apfel,b,key,\u00d6l,zeta";
    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetCommaText(words);
    EXPECT_EQ(StringToUtf8(sorted.CommaText()), StringToUtf8(sortedWords));
    TStringList unsorted;
    unsorted.SetCommaText(words);
    unsorted.Sort();
    EXPECT_EQ(StringToUtf8(unsorted.CommaText()), StringToUtf8(sortedWords));

    TStringList plain;
    plain.SetCommaText(words);
    for (const char16_t* probe :
         {u"\u00d6L", u"\u00c4B", u"APFEL", u"Zeta", u"a\u0308b", u"ob", u"\u00f6l", u"\u00f5l", u"", u"zz"}) {
        int index = -1;
        const bool found = sorted.Find(probe, index);
        const int plainIndex = plain.IndexOf(probe);
        EXPECT_EQ(found, plainIndex >= 0) << StringToUtf8(probe);
        if (found) {
            EXPECT_EQ(sorted[index], plain[plainIndex]) << StringToUtf8(probe);
        }
        // The place Find gives keeps the list in order.
        sorted.SetSorted(false);
        sorted.Insert(index, probe);
        for (int i = 1; i < sorted.Count(); ++i)
            EXPECT_LE(AnsiCompareText(sorted[i - 1], sorted[i]), 0) << StringToUtf8(probe);
        sorted.Delete(index);
        sorted.SetSorted(true);
    }
    // Another case of a line is a duplicate; another spelling by combining marks is not.
    sorted.Add(u"\u00c4B");
    sorted.Add(u"a\u0308b");
    EXPECT_EQ(StringToUtf8(sorted.CommaText()), StringToUtf8(u"a\u0308b," + sortedWords));
}

// The order does not follow the locale the process runs in: a Swedish collator puts "ä" after "z".
TEST(AnsiCompareText, TheSameInAnyLocale) {
    const std::string previous = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("sv_SE", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    UCollationResult local = UCOL_EQUAL;
    int order = 0;
    std::thread([&] {
        UErrorCode s = U_ZERO_ERROR;
        UCollator* collator = ucol_open(nullptr, &s);
        if (U_SUCCESS(s))
            local = ucol_strcoll(collator, reinterpret_cast<const UChar*>(u"\u00e4b"), -1,
                                 reinterpret_cast<const UChar*>(u"zeta"), -1);
        ucol_close(collator);
        order = AnsiCompareText(u"\u00e4b", u"zeta");
    }).join();
    uloc_setDefault(previous.c_str(), &status);
    EXPECT_EQ(local, UCOL_GREATER);
    EXPECT_LT(order, 0);
}

TEST(AnsiCompareText, ThreadsCompareAtOnce) {
    const std::vector<String> words = {u"zeta",    u"\u00e4b", u"Apfel",         u"key",
                                       u"\u00d6l", u"b",       u"\u00e9t\u00e9", u"ete"};
    std::vector<std::vector<String>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&words, &result = results[t]] {
            for (int round = 0; round < 200; ++round) {
                result = words;
                std::sort(result.begin(), result.end(),
                          [](const String& a, const String& b) { return AnsiCompareText(a, b) < 0; });
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
    EXPECT_EQ(StringToUtf8(results[0][0]), StringToUtf8(u"\u00e4b"));
    EXPECT_EQ(StringToUtf8(results[0][4]), StringToUtf8(u"\u00e9t\u00e9"));
}

} // namespace
} // namespace vgl
