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
    /// colour) `Start` of LineStarts.
    struct TMemoLine {
        long double X = 0, Y = 0;
        std::uint32_t Start = 0;
        std::uint32_t GlyphFrom = 0, GlyphCount = 0;
    };

    /// Any memo text left here to be formatted.
    bool HasMemoTexts() const { return !FMemoTexts.empty(); }
    /// A memo clipped to `clip`, at the stream's end; its lines follow through AddMemoLine.
    void BeginMemoText(const TfrxRect& clip);
    /// A line of the memo begun last; `start` is the text object's start, which the writer
    /// counts up `startVersion` for whenever it makes it anew.
    void AddMemoLine(const AnsiString& start, std::uint64_t startVersion, long double x, long double y,
                     StringView glyphs);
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

} // namespace vgl
