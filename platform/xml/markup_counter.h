#pragma once
// Counts the elements of an XML text, the attributes of each start tag and every item of markup the
// parser does work for in one pass over its bytes, so that a parse is refused before the parser
// spends time on markup beyond its limits (the parser's duplicate-attribute check and the tree's
// attribute lists cost the square of an element's attribute count; every element, comment,
// processing instruction and CDATA section becomes a node of the tree, and a few bytes of each
// cost about a microsecond to read, a thousand times what plain text costs).
//
// The counter knows only enough XML to tell markup from text: start and end tags with quoted
// attribute values, comments, CDATA sections, processing instructions and a document type
// declaration with its internal subset. In a well-formed document it counts exactly what the
// parser reads: every "=" outside quotes inside a start tag is one attribute (namespace
// declarations included), every start tag one element. Markup items are the elements, comments,
// processing instructions (the XML declaration too) and CDATA sections, and the character and
// entity references ("&") in text and attribute values. Text that is not well-formed may be
// counted otherwise; the parser refuses it anyway.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/rtl/ustring.h"

namespace vgl {

struct TXmlMarkupLimitError {
    /// "An element has more than N attributes.", "The document has more than N elements." or
    /// "The document has more than N markup items (elements, comments, processing instructions,
    /// CDATA sections and references)."
    String Reason;
    /// 1-based line and column of the character that went past the limit.
    int Line = 0;
    int Column = 0;
};

class TXmlMarkupCounter {
public:
    /// `start` is the beginning of the document (at least its first four bytes when it has them):
    /// the code unit (one byte, UTF-16 or UCS-4 in any byte order, EBCDIC) is told from it as the
    /// parser tells the encoding; a byte-order mark takes no column. `utf8` forces one-byte
    /// units. A limit of 0 means none.
    TXmlMarkupCounter(std::span<const std::uint8_t> start, bool utf8, std::size_t maxAttributesPerElement,
                      std::size_t maxElements, std::size_t maxMarkup = 0);

    /// Reads the next bytes of the document. Returns how many of them lie before the code unit
    /// that passed a limit: all of them while the limits hold; from then on Error() says why, and
    /// every later call returns 0.
    std::size_t Feed(std::span<const std::uint8_t> bytes);

    const std::optional<TXmlMarkupLimitError>& Error() const { return FError; }
    std::size_t Elements() const { return FElements; }
    std::size_t MarkupItems() const { return FMarkup; }

private:
    enum class TState : std::uint8_t {
        Text,
        Lt,
        StartTag,
        AttValue,
        EndTag,
        Pi,
        PiQuestion,
        Bang,
        BangDash,
        Comment,
        CDataOpen,
        CData,
        Decl,
        DeclQuote,
        Subset,
        SubsetLt,
        SubsetBang,
        SubsetBangDash,
        SubsetDecl,
    };

    /// Feed for one-byte units (UTF-8 and the like).
    std::size_t FeedBytes(std::span<const std::uint8_t> bytes);
    /// One code unit; false when it passed a limit.
    bool Step(std::uint32_t unit);
    bool Fail(const String& reason);
    /// One more markup item; false when it passed the limit.
    bool CountMarkup();

    int FUnitSize = 1;
    bool FBigEndian = false;     // of two-byte units
    const int* FOrder = nullptr; // of four-byte units: byte positions, most significant first
    bool FEbcdic = false;
    int FMarkBytes = 0; // of the byte-order mark still to come
    std::uint8_t FPartial[4] = {};
    int FPartialCount = 0;

    std::size_t FMaxAttributes;
    std::size_t FMaxElements;
    std::size_t FMaxMarkup;
    std::size_t FElements = 0;
    std::size_t FMarkup = 0;
    std::size_t FAttributes = 0;

    TState FState = TState::Text;
    TState FReturn = TState::Text; // where a comment, PI or quoted literal goes back to
    char FQuote = 0;
    int FRun = 0; // dashes of a comment's end, brackets of a CDATA section's end
    int FLine = 1;
    int FColumn = 0;
    std::optional<TXmlMarkupLimitError> FError;
};

} // namespace vgl
