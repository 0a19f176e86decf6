#pragma once
// The alphabet of the fuzz targets that feed text to the text road: the input's bytes pick code
// points by group, the groups being Unicode's bidirectional classes (all 23 of UAX #9: the
// explicit embeddings, overrides, isolates and their terminators among them), its general
// categories (all 30: controls, format characters, marks of the three kinds, line and paragraph
// separators, private use, unassigned codes and lone surrogate code units among them) and the
// noncharacters. A pick is one character or a run of up to 1,021 of one group, so that every
// class the road treats apart meets every other, in any order and in any number (past the
// bidirectional algorithm's depth of 125 too).
//
// Each pick is an op byte: its low seven bits choose the group (modulo their number); with the
// high bit clear two more bytes choose the character in it (its start), with the high bit set a
// length byte L, the start and a step byte give the run of 1 + 4L characters
// group[(start + k * step) % size].

#include <cstddef>
#include <cstdint>
#include <vector>

#include <unicode/uchar.h>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/ustring.h"

namespace vgl::fuzz {

class TUnicodeAlphabet {
public:
    /// The groups, made once per process from ICU's character data (a pass over every code point).
    static const TUnicodeAlphabet& Instance() {
        static const TUnicodeAlphabet alphabet;
        return alphabet;
    }

    /// Appends to `text` the characters of up to `picks` picks read from `input`, as long as the
    /// text is shorter than `maxUnits` code units (a run is cut there). A surrogate code point
    /// goes in as a lone code unit.
    void Spell(FuzzInput& input, String& text, int picks, std::size_t maxUnits) const {
        for (int p = 0; p < picks && !input.Rest().empty() && text.size() < maxUnits; ++p) {
            const std::uint8_t op = input.Byte();
            const std::vector<char32_t>& group = FGroups[(op & 0x7F) % FGroups.size()];
            const std::size_t length = (op & 0x80) ? 1 + 4 * std::size_t(input.Byte()) : 1;
            const std::size_t index = input.Byte() | (std::size_t(input.Byte()) << 8);
            // The two bytes reach every character of a group up to 65,536 long, and spread over
            // a longer one (the unassigned codes, private use, the left-to-right class).
            const std::size_t start = group.size() > 0x10000 ? (index * group.size()) >> 16 : index;
            const std::size_t step = (op & 0x80) ? input.Byte() : 0;
            for (std::size_t k = 0; k < length && text.size() < maxUnits; ++k) {
                const char32_t c = group[(start + k * step) % group.size()];
                if (IsSurrogate(c))
                    text.push_back(Char(c));
                else
                    AppendCodePoint(text, c);
            }
        }
    }

    std::size_t GroupCount() const { return FGroups.size(); }

private:
    TUnicodeAlphabet() {
        const int classes = u_getIntPropertyMaxValue(UCHAR_BIDI_CLASS) + 1;
        const int categories = u_getIntPropertyMaxValue(UCHAR_GENERAL_CATEGORY) + 1;
        FGroups.resize(std::size_t(classes + categories + 1));
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            FGroups[std::size_t(u_charDirection(UChar32(c)))].push_back(c);
            FGroups[std::size_t(classes + u_charType(UChar32(c)))].push_back(c);
            if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
                FGroups.back().push_back(c);
        }
        // Every class and category has members in ICU's data; an empty group would pick nothing.
        for (const std::vector<char32_t>& group : FGroups)
            Require(!group.empty(), "every group of the alphabet has characters");
    }

    std::vector<std::vector<char32_t>> FGroups;
};

} // namespace vgl::fuzz
