#pragma once
// The text road, stage 1 of 5: clusters.
//
// Every text that is drawn, measured or written passes the same stages in order, each in a file
// of its own:
//   1. clusters (this file): where the pieces start that are drawn, given a face and cut as one;
//   2. bidirectional and face runs (text_runs.h): the text in pieces of one level and one face;
//   3. shaping (shaped_text.h): each piece's glyphs and places, by HarfBuzz;
//   4. lines (text_measure.h): the advance of every code unit, by which lines are measured, cut
//      and aligned;
//   5. drawing (canvas.h) or writing (the PDF export's export_font.h and pdf_text.cpp), from the
//      glyphs of stage 3 and the advances of stage 4.
//
// Contract of this stage. A cluster is an extended grapheme cluster of Unicode's text
// segmentation (ICU's character break iterator): a character with its combining marks, vowel
// signs and variation selectors, an emoji with its modifiers and its ZWJ sequence, a keycap, a
// flag (a pair of regional indicators, or a black flag with its tags), a Hangul syllable of jamo.
// One rule is added for the Indic scripts and Khmer: a letter after a virama (a character of
// combining class 9), or after a virama and a zero-width joiner, joins the cluster of the virama
// (a conjunct, a subscript consonant). A cluster holds at most kMaxClusterCharacters characters:
// a longer one (a letter carrying thousands of marks) is cut after every kMaxClusterCharacters
// characters, and each cut piece is shaped on its own (stage 3), so that what a text costs grows
// with its length, not with the square of one cluster's. A text of characters below U+0300 alone
// is a cluster per code unit (a CR LF pair excepted), found without ICU.
//
// Characters that take no room: the default-ignorable code points that shaping hides
// (IsDefaultIgnorable) and the controls (IsControlCharacter: C0, DEL, C1) have no advance and no
// visible glyph in any output; stage 3 removes them from the glyphs, stage 4 gives them no
// advance. What a line break or a tab inside a line means is the caller's to decide before the
// text comes here (IsMandatoryBreak).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/ustring.h"

namespace vgl {

/// The most characters (code points) one cluster holds; a longer one is cut (see above). Unicode's
/// longest clusters in use (an emoji family with skin tones, a subdivision flag, a Tibetan stack)
/// hold about ten.
constexpr std::size_t kMaxClusterCharacters = 32;

/// The clusters of a text, found in one pass: for every code unit whether a cluster starts there.
class TTextClusters {
public:
    explicit TTextClusters(StringView text);

    /// The text's length in code units.
    std::size_t Size() const { return FStarts.size() - 1; }
    /// Whether a cluster starts at code unit `i`: true at 0 and at the end (and beyond), false for
    /// the second unit of a surrogate pair and for a unit that joins the character before it.
    bool StartsAt(std::size_t i) const { return i >= Size() || FStarts[i] != 0; }
    /// Whether a cluster starts at `i` only because the one before it reached
    /// kMaxClusterCharacters (Unicode's rules would join the two).
    bool CutAt(std::size_t i) const { return i < Size() && FStarts[i] == kCut; }
    /// Whether some cluster of the text was cut so.
    bool HasCuts() const { return FHasCuts; }
    /// The start of the cluster that holds code unit `i` (at most `i`; the end itself at the end).
    std::size_t StartBefore(std::size_t i) const;
    /// The end of the cluster that holds code unit `i` (more than `i`, or the text's size).
    std::size_t EndAfter(std::size_t i) const;

private:
    static constexpr std::uint8_t kStart = 1, kCut = 2;
    std::vector<std::uint8_t> FStarts; ///< per code unit and one for the end: 0, kStart or kCut
    bool FHasCuts = false;
};

/// Whether `c` takes no room and has no visible glyph wherever it stands: the default-ignorable
/// code points (DerivedCoreProperties) that shaping hides: the soft hyphen, the combining
/// grapheme joiner, the zero-width space, joiners and non-joiners, the directional marks,
/// embeddings, overrides and isolates, the word joiner and invisible operators, variation
/// selectors (the Mongolian ones too), the byte order mark, the tags (U+E0000 to U+E0FFF) and a
/// few format characters. The Hangul fillers (U+115F, U+1160, U+3164, U+FFA0), which fonts draw
/// as spacing glyphs, and the shorthand format controls are drawn as any character.
bool IsDefaultIgnorable(char32_t c);

/// Whether `c` is a control character, general category Cc: C0 (U+0000 to U+001F), DEL and C1
/// (U+007F to U+009F). It takes no room and has no visible glyph wherever it stands.
constexpr bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

/// Whether `c` takes no room and draws no glyph in a line: a control character or a
/// default-ignorable one. What a reader copies of a line leaves these out. Answered in line below
/// the soft hyphen, the first default-ignorable character.
inline bool TakesNoRoom(char32_t c) {
    return IsControlCharacter(c) || (c >= 0x00AD && IsDefaultIgnorable(c));
}

/// Whether Unicode's line breaking makes `c` end its line whatever follows (line break classes
/// BK, CR, LF and NL): LF, VT, FF, CR (U+000A to U+000D), NEL (U+0085), the line separator
/// (U+2028) and the paragraph separator (U+2029). These eight are the classes' only members.
constexpr bool IsMandatoryBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

/// Whether `c` is a control character (C0, DEL, C1), a lone surrogate, a noncharacter (U+FDD0 to
/// U+FDEF and the last two codes of every plane) or a code beyond Unicode: no face is chosen for
/// it.
bool IsControlOrNoCharacter(char32_t c);

/// Whether `text` is drawn and measured character by character: left to right (not `rtl`) and of
/// code points below U+0300 alone, none of them a control or default-ignorable, where no mark,
/// joiner or script needs shaping. Any other text passes the shaping stage (shaped_text.h).
bool IsCharacterByCharacterText(StringView text, bool rtl);

} // namespace vgl
