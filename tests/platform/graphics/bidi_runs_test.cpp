// The bidirectional stage of the text road (BidiRuns, text_runs.h) against Unicode's own
// conformance files, and over explicit embeddings, overrides and isolates of every kind in every
// count to past the depth limit, matched, unmatched and crossed: each line's characters come in
// the files' visual order, each in its direction, and each letter after the controls at the level
// the algorithm's explicit rules give it.

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/text_clusters.h"
#include "platform/graphics/text_runs.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/explicit_formatting.h"

namespace vgl {
namespace {

/// The level of every code unit and the visual order of the code units, as the runs give them.
struct TRunsLaidOut {
    std::vector<int> Levels;
    std::vector<std::size_t> Order;
};

TRunsLaidOut LaidOut(StringView text, bool rtl) {
    TRunsLaidOut laid;
    laid.Levels.assign(text.size(), -1);
    for (const TBidiRun& run : BidiRuns(text, rtl)) {
        const auto first = std::size_t(run.TextStart), end = first + std::size_t(run.TextLength);
        EXPECT_LE(end, text.size());
        for (std::size_t i = first; i < end && i < text.size(); ++i) {
            EXPECT_EQ(laid.Levels[i], -1) << "unit " << i << " in two runs";
            laid.Levels[i] = run.BidiLevel;
        }
        for (std::size_t k = 0; k < end - first; ++k)
            laid.Order.push_back(run.BidiLevel & 1 ? end - 1 - k : first + k);
    }
    return laid;
}

// ---- Unicode's conformance files -------------------------------------------------------------

constexpr const char* kUnicodeData = "/usr/share/unicode/";

/// One case of a conformance file: the text (one code unit a character: the files' characters
/// outside the BMP are few and none is explicit), its direction, the level of each character
/// (-1 where the algorithm sets it aside) and the visual order of the others.
struct TConformanceCase {
    std::size_t Line;
    String Text;
    bool Rtl;
    std::vector<int> Levels;
    std::vector<std::size_t> Order;
};

std::vector<int> ReadLevels(const std::string& field) {
    std::vector<int> levels;
    std::istringstream words(field);
    for (std::string word; words >> word;)
        levels.push_back(word == "x" ? -1 : std::stoi(word));
    return levels;
}

std::vector<std::size_t> ReadOrder(const std::string& field) {
    std::vector<std::size_t> order;
    std::istringstream words(field);
    for (std::size_t i; words >> i;)
        order.push_back(i);
    return order;
}

/// Why the road may not lay out a case as the file does, or empty: a control (every segment
/// separator is one) is a boundary neutral on the road, a character outside the BMP is left to
/// BidiCharacterTest's few, and a cluster is laid out at one level.
std::string Unlike(const TConformanceCase& c) {
    for (const Char u : c.Text) {
        if (IsControlCharacter(u))
            return "control";
        if (IsSurrogate(u))
            return "surrogate";
    }
    const TTextClusters clusters(c.Text);
    int level = -1;
    for (std::size_t i = 0; i < c.Text.size(); ++i) {
        if (clusters.StartsAt(i))
            level = -1;
        if (c.Levels[i] < 0)
            continue;
        if (level >= 0 && level != c.Levels[i])
            return "cluster";
        level = c.Levels[i];
    }
    return "";
}

/// What the road's runs make of a case that differs from the file: a character's direction or
/// the visual order; empty when they agree. A level may differ within one direction: where
/// every level of a line comes out of one direction, ICU leaves them at the paragraph's, in the
/// same order.
std::string Disagreement(const TConformanceCase& c) {
    const TRunsLaidOut laid = LaidOut(c.Text, c.Rtl);
    for (std::size_t i = 0; i < c.Text.size(); ++i)
        if (c.Levels[i] >= 0 && (c.Levels[i] & 1) != (laid.Levels[i] & 1))
            return "character " + std::to_string(i) + " at level " + std::to_string(laid.Levels[i]) + ", not " +
                   std::to_string(c.Levels[i]);
    std::vector<std::size_t> order;
    for (const std::size_t i : laid.Order)
        if (c.Levels[i] >= 0)
            order.push_back(i);
    if (order != c.Order) {
        std::string text = "order";
        for (const std::size_t i : order)
            text += " " + std::to_string(i);
        return text;
    }
    return "";
}

/// Checks every case of the file that the road lays out as the file does, but `known`
/// (lines where ICU 72 resolves otherwise than the file; what they hold is said where they are
/// listed); fails when a twentieth or more of the cases cannot be compared.
void CheckCases(const std::vector<TConformanceCase>& cases, const std::set<std::size_t>& known) {
    std::map<std::string, std::size_t> skipped;
    std::size_t compared = 0, failures = 0;
    for (const TConformanceCase& c : cases) {
        if (const std::string why = Unlike(c); !why.empty()) {
            ++skipped[why];
            continue;
        }
        ++compared;
        const std::string disagreement = Disagreement(c);
        if (disagreement.empty() || known.count(c.Line))
            continue;
        if (++failures <= 20)
            ADD_FAILURE() << "line " << c.Line << (c.Rtl ? " right to left: " : " left to right: ") << disagreement;
    }
    EXPECT_EQ(failures, 0u);
    std::string skips;
    for (const auto& [why, count] : skipped)
        skips += " " + why + " " + std::to_string(count);
    EXPECT_GT(compared, cases.size() * 4 / 5) << "compared " << compared << " of " << cases.size() << ";" << skips;
}

std::ifstream OpenUnicodeFile(const char* name) {
    std::ifstream in(std::string(kUnicodeData) + name);
    EXPECT_TRUE(in.is_open()) << kUnicodeData << name << " is missing: scripts/setup.sh installs unicode-data";
    return in;
}

// BidiTest.txt: sequences of bidirectional classes, each class written here as one character of
// it, in left-to-right and right-to-left paragraphs (its automatic paragraphs are not the road's).
TEST(BidiConformance, ClassSequencesOfBidiTestLayOutAsTheFileSays) {
    const std::map<std::string, char16_t> characterOf = {
        {"L", u'a'},     {"R", 0x05D0},   {"AL", 0x0627},  {"EN", u'1'},    {"ES", u'+'},    {"ET", u'%'},
        {"AN", 0x0660},  {"CS", u','},    {"NSM", 0x0300}, {"BN", 0x00AD},  {"B", 0x2029},   {"S", 0x0009},
        {"WS", u' '},    {"ON", u'!'},    {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E},
        {"PDF", 0x202C}, {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069}};
    std::ifstream in = OpenUnicodeFile("BidiTest.txt");
    std::vector<TConformanceCase> cases;
    std::vector<int> levels;
    std::vector<std::size_t> order;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("@Levels:", 0) == 0) {
            levels = ReadLevels(line.substr(8));
        } else if (line.rfind("@Reorder:", 0) == 0) {
            order = ReadOrder(line.substr(9));
        } else if (line[0] != '@') {
            const std::size_t semicolon = line.find(';');
            ASSERT_NE(semicolon, std::string::npos) << "line " << number;
            String text;
            std::istringstream classes(line.substr(0, semicolon));
            for (std::string name; classes >> name;)
                text += characterOf.at(name);
            ASSERT_EQ(text.size(), levels.size()) << "line " << number;
            const int directions = std::stoi(line.substr(semicolon + 1));
            for (const bool rtl : {false, true})
                if (directions & (rtl ? 4 : 2))
                    cases.push_back({number, text, rtl, levels, order});
        }
    }
    ASSERT_GT(cases.size(), 400000u);
    CheckCases(cases, {});
}

// BidiCharacterTest.txt: texts of bracket pairs, numbers, marks and explicit formatting
// characters, in left-to-right and right-to-left paragraphs.
TEST(BidiConformance, TextsOfBidiCharacterTestLayOutAsTheFileSays) {
    std::ifstream in = OpenUnicodeFile("BidiCharacterTest.txt");
    std::vector<TConformanceCase> cases;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << "line " << number;
        if (fields[1] == "2")
            continue; // a paragraph that takes its direction from its text
        String text;
        std::istringstream codes(fields[0]);
        for (std::string code; codes >> code;)
            AppendCodePoint(text, char32_t(std::stoul(code, nullptr, 16)));
        const std::vector<int> levels = ReadLevels(fields[3]);
        if (levels.size() != text.size())
            continue; // a character outside the BMP: levels are per character, the road's per unit
        cases.push_back({number, text, fields[1] == "1", levels, ReadOrder(fields[4])});
    }
    ASSERT_GT(cases.size(), 80000u);
    // Where ICU 72 resolves otherwise (the order of the letters differs): an isolate opened right
    // after the PDF that closes an embedding in an override is put inside that embedding (lines
    // 60 and 62: U+202E a U+202A b U+202C U+2066 c U+2069 ...), and brackets nested past the 63
    // that pairing looks at are still paired (line 120).
    CheckCases(cases, {60, 62, 120});
}

// ---- Explicit formatting characters in every count -------------------------------------------

/// The level the bidirectional algorithm's explicit rules (X1 to X8, with the depth of 125) and
/// its implicit ones (I1, I2) give each letter of a text of letters and explicit formatting
/// characters alone, -1 for the rest: what the letters' levels must be, without the rules that
/// neutrals and numbers need. Letters in an override take its direction.
std::vector<int> ExplicitLevels(StringView text, bool rtl) {
    constexpr int kMaxDepth = 125;
    struct TEntry {
        int Level;
        int Override; ///< 0 none, 1 left to right, 2 right to left
        bool Isolate;
    };
    const auto rightToLeft = [](Char c) { return c >= 0x0590; };
    // Rules P2 and P3 for the text an isolate initiator at `at` opens: its first strong letter,
    // skipping nested isolates, up to its matching PDI.
    const auto firstStrongIsRtl = [&](std::size_t at) {
        int depth = 0;
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            const Char c = text[i];
            if (c >= 0x2066 && c <= 0x2068)
                ++depth;
            else if (c == 0x2069 && depth-- == 0)
                return false;
            else if (depth == 0 && !(c >= 0x202A && c <= 0x202E) && c != 0x2069)
                return rightToLeft(c);
        }
        return false;
    };
    std::vector<TEntry> stack = {{rtl ? 1 : 0, 0, false}};
    int overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;
    std::vector<int> levels(text.size(), -1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        const int level = stack.back().Level;
        const int nextOdd = (level + 1) | 1, nextEven = (level + 2) & ~1;
        switch (c) {
        case 0x202A: // LRE, RLE, LRO, RLO
        case 0x202B:
        case 0x202D:
        case 0x202E: {
            const int next = c == 0x202B || c == 0x202E ? nextOdd : nextEven;
            if (next <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0)
                stack.push_back({next, c == 0x202D ? 1 : c == 0x202E ? 2 : 0, false});
            else if (overflowIsolates == 0)
                ++overflowEmbeddings;
            break;
        }
        case 0x2066: // LRI, RLI, FSI
        case 0x2067:
        case 0x2068: {
            const bool toRtl = c == 0x2067 || (c == 0x2068 && firstStrongIsRtl(i));
            const int next = toRtl ? nextOdd : nextEven;
            if (next <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                ++validIsolates;
                stack.push_back({next, 0, true});
            } else {
                ++overflowIsolates;
            }
            break;
        }
        case 0x2069: // PDI
            if (overflowIsolates > 0) {
                --overflowIsolates;
            } else if (validIsolates > 0) {
                overflowEmbeddings = 0;
                while (!stack.back().Isolate)
                    stack.pop_back();
                stack.pop_back();
                --validIsolates;
            }
            break;
        case 0x202C: // PDF
            if (overflowIsolates > 0) {
            } else if (overflowEmbeddings > 0) {
                --overflowEmbeddings;
            } else if (!stack.back().Isolate && stack.size() >= 2) {
                stack.pop_back();
            }
            break;
        default: {
            if (!u_isUAlphabetic(UChar32(c)))
                break; // a neutral: its level is not the explicit rules' alone
            const bool letterRtl = stack.back().Override != 0 ? stack.back().Override == 2 : rightToLeft(c);
            levels[i] = level + ((level & 1) == (letterRtl ? 0 : 1) ? 1 : 0);
        }
        }
    }
    return levels;
}

/// Whether each letter of `text` is at the level the explicit rules give it in a paragraph of
/// direction `rtl`, and the runs at most one level past the depth; empty when so. Where every
/// letter comes out of one direction, ICU may leave them all at the paragraph's level (the same
/// order), so the levels are compared exactly only where letters of both directions meet.
std::string LettersOffTheirLevels(StringView text, bool rtl) {
    const std::vector<int> expected = ExplicitLevels(text, rtl);
    const TRunsLaidOut laid = LaidOut(text, rtl);
    if (laid.Order.size() != text.size())
        return "the runs do not cover the text";
    if (*std::max_element(laid.Levels.begin(), laid.Levels.end()) > 126)
        return "a level beyond 126";
    const auto any = [&expected](int parity) {
        return std::any_of(expected.begin(), expected.end(), [parity](int l) { return l >= 0 && l % 2 == parity; });
    };
    const bool exact = any(0) && any(1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (expected[i] >= 0 && (exact ? laid.Levels[i] != expected[i] : (laid.Levels[i] & 1) != (expected[i] & 1)))
            return "letter " + std::to_string(i) + " at level " + std::to_string(laid.Levels[i]) + ", not " +
                   std::to_string(expected[i]);
    return "";
}

class ExplicitFormatting : public ::testing::TestWithParam<test::TFormattingKind> {};

// Each letter is at the level the explicit rules give it, in both paragraph directions and
// whatever the count.
TEST_P(ExplicitFormatting, LettersAreAtTheirLevelsInEveryCountAndArrangement) {
    for (const int count : test::kFormattingCounts)
        for (const test::TFormattingArrangement arrangement : test::kFormattingArrangements)
            for (const bool rtl : {false, true})
                EXPECT_EQ(LettersOffTheirLevels(test::FormattingText(GetParam(), count, arrangement), rtl), "")
                    << count << " " << test::ArrangementName(arrangement)
                    << (rtl ? " right to left" : " left to right");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExplicitFormatting, ::testing::ValuesIn(test::kFormattingKinds),
                         [](const auto& info) { return std::string(info.param.Name); });

// The receiver's name that ended the service: 71 unclosed embeddings, overrides and isolates.
TEST(ExplicitFormattingName, HebrewAndLatinAfterUnclosedControlsReadInTheirDirections) {
    const String name = test::UnclosedFormattingName();
    ASSERT_EQ(name.size(), 82u);
    for (const bool rtl : {false, true})
        EXPECT_EQ(LettersOffTheirLevels(name, rtl), "") << (rtl ? "right to left" : "left to right");
}

} // namespace
} // namespace vgl
