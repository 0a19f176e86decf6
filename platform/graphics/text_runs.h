#pragma once
// The text road, stage 2 of 5: bidirectional and face runs (the stages are listed in
// text_clusters.h).
//
// Contract of this stage. It takes a text, its paragraph direction and its clusters (stage 1)
// and gives the pieces of the text that stage 3 shapes one by one, in visual order (left to
// right): each piece is at one bidirectional level (Unicode's bidirectional algorithm, by ICU's
// ubidi, which takes every text) and in one face, and holds whole clusters. A cluster is drawn in
// the text's own face when that face maps every character of the cluster's composed form (NFC: a
// decomposed "e" + U+0308 is drawn as the face's "ë"), else in the fallback face that draws it
// whole (FallbackFontForCluster, font_fallback.h); a cluster of default-ignorable characters and
// controls alone stays in the face before it. A piece also ends where a cluster was cut for its
// length (TTextClusters::CutAt), so that no piece holds more of one cluster than
// kMaxClusterCharacters characters.

#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/graphics/text_clusters.h"

namespace vgl {

/// A piece of a text at one bidirectional level: its UTF-16 code units TextStart.. (TextLength of
/// them).
struct TBidiRun {
    int BidiLevel = 0; ///< even: left to right, odd: right to left
    int TextStart = 0;
    int TextLength = 0;
};

/// The pieces of `text` at one bidirectional level each, in visual order (left to right), for the
/// paragraph direction `rtl` (initial level 1), each of whole clusters: a cluster whose characters
/// the bidirectional algorithm puts at several levels (a sign put before a letter) is at the level
/// of its last character. A control, which takes no room, counts as a boundary neutral (as the
/// zero-width space does): a tab or a paragraph separator of C0 or C1 inside the line neither
/// reorders it nor splits a run. Explicit embeddings, overrides and isolates nest to the depth of
/// 125; unmatched, overflowing and crossed ones count as the algorithm says, whatever their
/// number. What the algorithm sets aside (a boundary neutral, an embedding, override or its
/// terminator) is at the level of the character before it. Where every level comes out of one
/// direction the pieces may be at the paragraph's level (ICU's, the same order). An empty text
/// has none. `clusters` are the text's. Raises ERangeError for a text of 2^31 code units or more.
std::vector<TBidiRun> BidiRuns(StringView text, bool rtl, const TTextClusters& clusters);
/// The same with the text's clusters found here.
std::vector<TBidiRun> BidiRuns(StringView text, bool rtl);

/// Whether `text` holds a character written right to left (bidirectional type R or AL, or an
/// embedding, override or isolate that makes text right to left).
bool HasRightToLeft(StringView text);

/// A piece of a text drawn in one face and at one bidirectional level.
struct TFaceRun {
    int BidiLevel = 0; ///< even: left to right, odd: right to left
    int TextStart = 0; ///< first UTF-16 code unit
    int TextLength = 0;
    TFontMatch Font; ///< the face that draws it: the text's own font or a fallback
    bool Fallback = false;
    /// The piece starts inside a cluster that was cut for its length: its first characters are
    /// marks without their letter (stage 3 draws no placeholder for the letter).
    bool Cut = false;
};

/// `text` in pieces of one face and one level each, in visual order (left to right) for the
/// paragraph direction `rtl`: the bidirectional runs cut where the face that draws a cluster
/// changes and where a cluster was cut for its length (see above). Within a right-to-left run the
/// pieces come right to left. Without `fallback` every piece is in font's face. An empty text has
/// none. `clusters` are the text's.
std::vector<TFaceRun> FaceRuns(const TFontMatch& font, StringView text, bool rtl, const TTextClusters& clusters,
                               bool fallback = true);
/// The same with the text's clusters found here.
std::vector<TFaceRun> FaceRuns(const TFontMatch& font, StringView text, bool rtl);

} // namespace vgl
