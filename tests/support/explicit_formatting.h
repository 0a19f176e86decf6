#pragma once
// Texts of explicit directional formatting characters, for the tests of the text road, the label
// road and the service and for their drivers: each kind (the embeddings LRE and RLE, the
// overrides LRO and RLO and their terminator PDF, the isolates LRI, RLI and FSI and their
// terminator PDI) in counts about the bidirectional algorithm's depth of 125 and far past it,
// arranged four ways among Hebrew, Arabic and Latin letters:
//   - Unmatched: the kind `count` times, then the letters;
//   - Alternating: the kind and a letter, `count` times;
//   - Nested: the kind's opener and a letter `count` times, then its closer and a letter as
//     often, then the letters (for a terminator, its closer is the kind itself);
//   - Crossed: embeddings or overrides `count` times (the kind's own where it is one, else RLE),
//     as many isolates (the kind's own where it is one, else RLI), a letter, as many PDFs, which
//     cannot reach past the isolates, as many isolates again (LRI after RLI), the letters, and
//     as many PDIs, then the letters.

#include <array>
#include <string>
#include <vector>

#include "platform/rtl/ustring.h"

namespace vgl::test {

struct TFormattingKind {
    const char* Name;
    char16_t Character;
    char16_t Opener; ///< what the kind opens, or what a terminator closes
    char16_t Closer;
};

inline constexpr std::array<TFormattingKind, 9> kFormattingKinds = {{
    {"LRE", 0x202A, 0x202A, 0x202C},
    {"RLE", 0x202B, 0x202B, 0x202C},
    {"PDF", 0x202C, 0x202B, 0x202C},
    {"LRO", 0x202D, 0x202D, 0x202C},
    {"RLO", 0x202E, 0x202E, 0x202C},
    {"LRI", 0x2066, 0x2066, 0x2069},
    {"RLI", 0x2067, 0x2067, 0x2069},
    {"FSI", 0x2068, 0x2068, 0x2069},
    {"PDI", 0x2069, 0x2067, 0x2069},
}};

/// One and two below the depth, the depth (125) and one past it for a kind that climbs one
/// level a time or two, and far beyond.
inline constexpr std::array<int, 7> kFormattingCounts = {1, 61, 62, 125, 126, 200, 1000};

enum class TFormattingArrangement { Unmatched, Alternating, Nested, Crossed };
inline constexpr std::array<TFormattingArrangement, 4> kFormattingArrangements = {
    TFormattingArrangement::Unmatched, TFormattingArrangement::Alternating, TFormattingArrangement::Nested,
    TFormattingArrangement::Crossed};

inline const char* ArrangementName(TFormattingArrangement arrangement) {
    switch (arrangement) {
    case TFormattingArrangement::Unmatched:
        return "Unmatched";
    case TFormattingArrangement::Alternating:
        return "Alternating";
    case TFormattingArrangement::Nested:
        return "Nested";
    case TFormattingArrangement::Crossed:
        return "Crossed";
    }
    return "";
}

/// The letters the texts hold, Latin, Hebrew and Arabic in turn.
inline constexpr char16_t kFormattingLetters[] = u"a\u05D0\u0639b\u05D1\u063A";

/// The text of `kind` in `count` arranged as `arrangement` (see above).
inline String FormattingText(const TFormattingKind& kind, int count, TFormattingArrangement arrangement) {
    const String letters = kFormattingLetters;
    const auto letter = [&letters](int i) { return letters[std::size_t(i) % letters.size()]; };
    const bool isolate = kind.Closer == 0x2069;
    const char16_t embedding = isolate ? 0x202B : kind.Opener, isolateOpener = isolate ? kind.Opener : 0x2067;
    const char16_t isolateAgain = isolate ? kind.Opener : 0x2066;
    const auto repeat = [&count](char16_t c) { return String(std::size_t(count), c); };
    String text;
    switch (arrangement) {
    case TFormattingArrangement::Unmatched:
        text = repeat(kind.Character);
        break;
    case TFormattingArrangement::Alternating:
        for (int i = 0; i < count; ++i)
            text += {kind.Character, letter(i)};
        break;
    case TFormattingArrangement::Nested:
        for (int i = 0; i < count; ++i)
            text += {kind.Opener, letter(i)};
        for (int i = 0; i < count; ++i)
            text += {kind.Closer, letter(i + 1)};
        break;
    case TFormattingArrangement::Crossed:
        text = repeat(embedding) + repeat(isolateOpener) + letter(0) + repeat(0x202C) + repeat(isolateAgain) + letters +
               repeat(0x2069);
        break;
    }
    return text + letters;
}

/// A receiver's name line of 82 characters that ended the service: 71 embeddings, overrides and
/// isolates (U+202A to U+202E, U+2066 to U+2068), none of them closed, then Hebrew and Latin
/// letters. The embeddings and overrides fill the algorithm's depth of 125 exactly, the isolates
/// after them overflow it, and the PDF among them has nothing to close.
inline String UnclosedFormattingName() {
    const String openers =
        u"\u202A\u202D" + String(30, 0x202B) + String(31, 0x202E) + u"\u2067\u2067\u2068\u202C" + String(4, 0x2066);
    return openers + u"\u05D9\u05E2\u05DC Shapiro";
}

/// Every kind, count and arrangement, as a row name ("RLO_126_Crossed") and its text.
struct TFormattingRow {
    std::string Name;
    String Text;
};

inline std::vector<TFormattingRow> FormattingRows() {
    std::vector<TFormattingRow> rows;
    for (const TFormattingKind& kind : kFormattingKinds)
        for (const int count : kFormattingCounts)
            for (const TFormattingArrangement arrangement : kFormattingArrangements)
                rows.push_back(
                    {std::string(kind.Name) + "_" + std::to_string(count) + "_" + ArrangementName(arrangement),
                     FormattingText(kind, count, arrangement)});
    return rows;
}

} // namespace vgl::test
