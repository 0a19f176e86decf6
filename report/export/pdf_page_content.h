#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/ustring.h"
#include "report/foundation/utilities.h"

namespace vgl {

/// A page's content stream. It keeps its memory block when it is emptied: page after page fills
/// about as much, and the block need not grow again from nothing.
///
/// While its page streams are compressed beside the writer, the writer may also leave the text
/// of plain memos to be formatted there: such a memo is kept as a few numbers and its glyphs at
/// its place in the stream, and Expand puts the stream's bytes and the memos' text together in
/// the order they were written. The numbers' texts, the glyphs' hexadecimal digits and the
/// operators are then made on the compressor's thread, not the writer's.
class TPageContentStream : public TMemoryStream {
public:
    /// A memo's clip (its box) and its text lines, shown at `At` bytes into the stream.
    struct TMemoText {
        std::int64_t At = 0;
        TfrxRect Clip{};
        std::uint32_t FirstLine = 0, LineCount = 0;
    };
    /// A line of glyphs at X, Y (points) with the text object's start (font, size, dash,
    /// colour) `Start` of LineStarts. A piece of a line in another font (Piece) is written in
    /// the text object of the line before it, with its font's " Tf" line as its start and no
    /// place; a line followed by such a piece (Continued) leaves its text object open.
    struct TMemoLine {
        long double X = 0, Y = 0;
        std::uint32_t Start = 0;
        std::uint32_t GlyphFrom = 0, GlyphCount = 0;
        bool Piece = false, Continued = false;
        bool Marked = false; ///< its glyphs close a marked-content span begun in its start

        TMemoLine() = default;
        TMemoLine(const long double& x, const long double& y, std::uint32_t start, std::uint32_t glyphFrom,
                  std::uint32_t glyphCount)
            : X(x), Y(y), Start(start), GlyphFrom(glyphFrom), GlyphCount(glyphCount) {}
    };

    /// Any memo text left here to be formatted.
    bool HasMemoTexts() const { return !FMemoTexts.empty(); }
    /// A memo at the stream's end, whose clip the caller sets in the place returned (kept until
    /// the next memo is begun or dropped); its lines follow through AddMemoLine. Inlined in the
    /// writer, so that the clip is made where it is kept instead of being copied there through
    /// the FPU.
    [[gnu::always_inline]] inline TfrxRect& BeginMemoText();
    /// Takes back the memo begun last, which has no lines.
    void DropMemoText() { FMemoTexts.pop_back(); }
    /// A line of the memo begun last; `start` is the text object's start, which the writer
    /// counts up `startVersion` for whenever it makes it anew. Inlined as well: the place is then
    /// stored once, where it is kept.
    [[gnu::always_inline]] inline void AddMemoLine(const AnsiString& start, std::uint64_t startVersion,
                                                   const long double& x, const long double& y, StringView glyphs);
    /// A piece of the line added last in another font (characters drawn by a fallback face):
    /// `fontSwitch` (the font's " Tf" line, or nothing for the same font), then its glyphs, in
    /// the same text object.
    void AddMemoLinePiece(const AnsiString& fontSwitch, StringView glyphs);
    /// The line or piece added last ends the marked-content span its start begins ("EMC" after
    /// its glyphs).
    void CloseMarkedContent() { FMemoLines.back().Marked = true; }
    /// The stream's bytes with the memos' text formatted in their places, into `out` (emptied
    /// first).
    void Expand(AnsiString& out) const;
    /// Empties the stream and drops its memos, keeping the memory of both.
    void Reset();

protected:
    std::int64_t Realloc(std::int64_t newCapacity) override {
        return std::max(TMemoryStream::Realloc(newCapacity), Capacity());
    }

private:
    std::vector<TMemoText> FMemoTexts;
    std::vector<TMemoLine> FMemoLines;
    std::vector<AnsiString> FLineStarts;
    std::uint64_t FLineStartVersion = 0; ///< that of the last of FLineStarts
    std::vector<Char> FGlyphs;
};

inline TfrxRect& TPageContentStream::BeginMemoText() {
    TMemoText& memo = FMemoTexts.emplace_back();
    memo.At = GetSize();
    memo.FirstLine = std::uint32_t(FMemoLines.size());
    return memo.Clip;
}

inline void TPageContentStream::AddMemoLine(const AnsiString& start, std::uint64_t startVersion, const long double& x,
                                            const long double& y, StringView glyphs) {
    if (FLineStarts.empty() || startVersion != FLineStartVersion) {
        FLineStarts.push_back(start);
        FLineStartVersion = startVersion;
    }
    // Made in place from the numbers where they lie: a list of them first would be one more copy.
    FMemoLines.emplace_back(x, y, std::uint32_t(FLineStarts.size() - 1), std::uint32_t(FGlyphs.size()),
                            std::uint32_t(glyphs.size()));
    FGlyphs.insert(FGlyphs.end(), glyphs.begin(), glyphs.end());
    ++FMemoTexts.back().LineCount;
}

inline void TPageContentStream::AddMemoLinePiece(const AnsiString& fontSwitch, StringView glyphs) {
    FMemoLines.back().Continued = true;
    FLineStarts.push_back(fontSwitch);
    // No version of the writer's: the next line brings its start again.
    FLineStartVersion = ~std::uint64_t(0);
    TMemoLine& piece = FMemoLines.emplace_back(0, 0, std::uint32_t(FLineStarts.size() - 1),
                                               std::uint32_t(FGlyphs.size()), std::uint32_t(glyphs.size()));
    piece.Piece = true;
    FGlyphs.insert(FGlyphs.end(), glyphs.begin(), glyphs.end());
    ++FMemoTexts.back().LineCount;
}

} // namespace vgl
