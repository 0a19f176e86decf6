#pragma once
// Font fallback: the installed face that draws a character which the chosen face lacks, found as
// desktop text layout finds it. fontconfig sorts the installed faces for the chosen face's family,
// weight and slant, those of the font packages the program's setup installs (scripts/setup.sh)
// before all others; the first of them that maps the character draws it. A face that another
// package brings draws only what the setup's faces lack, so installing it changes no character
// that printed before. Each group is sorted from a list in the order of its files, so that faces
// fontconfig scores alike rank alike on every machine that has them. Only faces that every
// output can carry take part: outline faces in TrueType format (a PDF embeds them as TrueType
// programs, subset like the other fonts), no colour faces and no variable ones. A character that
// no such face maps stays with the chosen face, which draws its missing-glyph box, as it does
// when fontconfig finds no font at all.
//
// The choice is made per cluster (a character with its marks and joiners, text_clusters.h),
// whatever stands beside it, so that measuring, drawing and every export take the same face for it
// and a syllable is never drawn in two faces; the text road's second stage (text_runs.h) asks
// for it. fontconfig is asked once per family and style, and
// answers and loaded faces are kept (until ResetFallbackFonts); every function is safe from any
// thread. Faces are loaded from files of at most 64 MB, up to 256 MB of them together (every face
// the program installs takes some 100 MB): past that a character is drawn by a face loaded already
// or not at all.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphics/font_registry.h"

namespace vgl {

/// The face that draws `codePoint` in text set in `font` when font's face does not map it. Empty
/// (Face null) when font's face maps it, for a control character, a lone surrogate, a
/// noncharacter (U+FDD0 to U+FDEF, U+FFFE, U+FFFF and the last two of every plane) or a code
/// beyond Unicode, and when no installed face maps it. The fallback keeps the weight and slant of
/// `font` (its face's own or simulated ones): a lighter or upright fallback face is emboldened or
/// slanted (SimulatedBold, SimulatedItalic); FamilyFound is true.
TFontMatch FallbackFont(const TFontMatch& font, char32_t codePoint);

/// Whether some cluster of `text` is drawn in a fallback face (FallbackFontForCluster): it holds a
/// character that font's face lacks and a fallback face draws, and font's face does not draw its
/// composed form.
bool NeedsFallbackFont(const TFontMatch& font, StringView text);

/// The first character of `text` that neither font's face nor any installed fallback face maps,
/// which would print as the missing-glyph box: a private-use or unassigned code, a noncharacter,
/// a lone surrogate, a character of a script no installed face covers. Controls are passed over
/// (the caller decides what a line break or tab becomes), and so are default-ignorable
/// characters (joiners, variation selectors, directional marks, the soft hyphen), which shaping
/// hides when no face has them. None when every character is drawn.
std::optional<char32_t> FirstUndrawnCharacter(const TFontMatch& font, StringView text);

/// The face that draws the cluster `cluster` (text_clusters.h) in text set in `font` when font's
/// face lacks one of its characters (joiners, selectors and controls aside, which shaping hides).
/// The cluster's composed form (NFC) is asked first: when font's face maps every character of it,
/// shaping draws the cluster in that face (empty answer); else the first installed face in
/// fontconfig's order that maps every character of it. Failing both, the first face that maps
/// every character of the cluster as written, else FallbackFont of the first character font's
/// face lacks. Empty when font's face maps them all, or when no face maps that character. A
/// cluster of one character gets FallbackFont's answer.
TFontMatch FallbackFontForCluster(const TFontMatch& font, StringView cluster);

/// Counts the calls of ResetFallbackFonts: an answer kept from before a reset is not given after.
std::uint64_t FallbackFontsGeneration();

/// Forgets every answer and reads fontconfig's configuration anew at the next question (for tests
/// that change FONTCONFIG_FILE). Faces handed out stay valid.
void ResetFallbackFonts();

} // namespace vgl
