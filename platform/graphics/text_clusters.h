#pragma once
// Text clusters: the pieces of a text that are drawn, measured, given a face and cut as one. A
// cluster is a character with what shaping joins to it: its combining marks (vowel signs,
// diacritics, subjoined letters), the joiners and variation selectors after it, the letter after a
// zero-width joiner, and the letter after a virama (an Indic conjunct, a Khmer subscript). A face
// is chosen for a whole cluster (font_fallback.h), a line is cut between clusters, and a cluster's
// advance goes to its first code unit.

#include <cstddef>

#include "platform/rtl/ustring.h"

namespace vgl {

/// Whether a cluster of `text` starts at code unit `i`: true at 0 and at the end, false for the
/// second unit of a surrogate pair and for a unit that joins the character before it.
bool StartsCluster(StringView text, std::size_t i);

/// The start of the cluster that holds code unit `i` (at most `i`; `i` itself at the end).
std::size_t ClusterStartBefore(StringView text, std::size_t i);

/// The end of the cluster that holds code unit `i` (more than `i`, or the text's size).
std::size_t ClusterEndAfter(StringView text, std::size_t i);

/// Whether `text` holds a character written right to left (bidirectional type R or AL, or an
/// embedding, override or isolate that makes text right to left).
bool HasRightToLeft(StringView text);

/// Whether `text` is drawn and measured character by character: left to right (not `rtl`) and of
/// code points below U+0300 alone, where no mark, joiner or script needs shaping. Any other text
/// is shaped (shaped_text.h).
bool IsCharacterByCharacterText(StringView text, bool rtl);

} // namespace vgl
