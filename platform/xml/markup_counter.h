#pragma once
// Counts the elements of an XML text, the attributes of each start tag and every item of markup the
// parser does work for in one pass over its bytes, so that a parse is refused before the parser
// spends time on markup beyond its limits (the parser's duplicate-attribute check and the tree's
// attribute lists cost the square of an element's attribute count; every element, comment,
// processing instruction and CDATA section becomes a node of the tree, and a few bytes of each
// cost about a microsecond to read, a thousand times what plain text costs; every prefixed name is
// looked up among the namespace declarations in scope, one after the other).
//
// The counter knows only enough XML to tell markup from text: start and end tags with quoted
// attribute values, comments, CDATA sections, processing instructions and a document type
// declaration with its internal subset. In a well-formed document it counts exactly what the
// parser reads: every "=" outside quotes inside a start tag is one attribute (namespace
// declarations included), every start tag one element. An attribute named "xmlns" or
// "xmlns:<prefix>" is a namespace declaration; it is in scope from its start tag to the end of
// its element, whether or not a nearer element declares the same prefix again (the parser keeps
// them all and walks past the nearer ones). Markup items are the elements, comments, processing
// instructions (the XML declaration too) and CDATA sections, and the character and entity
// references ("&") in text and attribute values. Text that is not well-formed may be counted
// otherwise; the parser refuses it anyway.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/rtl/ustring.h"

namespace vgl {

/// The limits of a count; 0 means none.
struct TXmlMarkupLimits {
    std::size_t AttributesPerElement = 0;
    std::size_t Elements = 0;
    std::size_t Markup = 0;
    /// Attributes of the whole document, namespace declarations included.
    std::size_t Attributes = 0;
    std::size_t NamespaceDeclarations = 0;
    /// Namespace declarations in scope at any element: its own and those of the elements it lies in.
    std::size_t NamespacesInScope = 0;
};

struct TXmlMarkupLimitError {
    /// "An element has more than N attributes.", "The document has more than N elements.",
    /// "The document has more than N markup items (elements, comments, processing instructions,
    /// CDATA sections and references).", "The document has more than N attributes.", "The
    /// document has more than N namespace declarations." or "An element has more than N namespace
    /// declarations in scope."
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
    TXmlMarkupCounter(std::span<const std::uint8_t> start, bool utf8, const TXmlMarkupLimits& limits);
    TXmlMarkupCounter(std::span<const std::uint8_t> start, bool utf8, std::size_t maxAttributesPerElement,
                      std::size_t maxElements, std::size_t maxMarkup = 0)
        : TXmlMarkupCounter(start, utf8, {maxAttributesPerElement, maxElements, maxMarkup}) {}

    /// Reads the next bytes of the document. Returns how many of them lie before the code unit
    /// that passed a limit: all of them while the limits hold; from then on Error() says why, and
    /// every later call returns 0.
    std::size_t Feed(std::span<const std::uint8_t> bytes);

    /// The encoding `document` (all of it, from its start) declares when the parser would read its
    /// markup in one that this counter does not read as the parser does; none when it declares
    /// none or one that the counter follows. A document in one-byte units may declare UTF-8,
    /// US-ASCII or an ASCII-based code page (ISO-8859, Windows-125x, KOI8, EUC: every byte below
    /// 0x80 is the ASCII character), and UTF-16 (which the parser refuses itself); UTF-16 may
    /// declare "UTF-16" or its own byte order; UCS-4 may declare none; EBCDIC (whose code pages
    /// differ in markup characters) is never followed. Any other (UTF-7, Shift_JIS, ...) would
    /// switch the parser to characters whose bytes this counter cannot tell from others. The
    /// declaration is read as the parser reads it: "encoding" after "<?xml" and a blank, before
    /// "?>", whatever stands before it.
    std::optional<String> UnfollowedEncoding(std::span<const std::uint8_t> document) const;

    const std::optional<TXmlMarkupLimitError>& Error() const { return FError; }
    std::size_t Elements() const { return FElements; }
    std::size_t MarkupItems() const { return FMarkup; }
    std::size_t Attributes() const { return FAttributes; }
    std::size_t NamespaceDeclarations() const { return FDeclarations; }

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
    /// One more attribute of the start tag, `declaration` when it declares a namespace; false when
    /// it passed a limit.
    bool CountAttribute(bool declaration);
    /// The start tag ends; `empty`: with "/>", so its declarations go out of scope at once.
    void EndStartTag(bool empty);
    /// An end tag begins: the declarations of the element it ends go out of scope.
    void EndElement();

    int FUnitSize = 1;
    bool FBigEndian = false;     // of two-byte units
    const int* FOrder = nullptr; // of four-byte units: byte positions, most significant first
    bool FEbcdic = false;
    int FMarkBytes = 0; // of the byte-order mark still to come
    std::uint8_t FPartial[4] = {};
    int FPartialCount = 0;

    TXmlMarkupLimits FLimits;
    std::size_t FElements = 0;
    std::size_t FMarkup = 0;
    std::size_t FAttributes = 0;    // of the document
    std::size_t FTagAttributes = 0; // of the start tag being read
    std::size_t FDeclarations = 0;  // of the document
    std::size_t FTagDeclarations = 0;
    std::size_t FInScope = 0; // declarations of the open elements and of the start tag being read

    /// An open element that declares namespaces: its depth (1 for the root) and how many.
    struct TScope {
        std::size_t Depth;
        std::size_t Declarations;
    };
    std::vector<TScope> FScopes;
    std::size_t FDepth = 0; // open elements

    // The name being read in a start tag: how much of "xmlns:" it matches (6: all of it, and
    // maybe more), kNotXmlns when it is some other name, kElementName for the element's own.
    static constexpr int kNotXmlns = -1;
    static constexpr int kElementName = -2;
    int FName = kElementName;
    bool FNameEnded = false; // white space or a quoted value ended it: the next character starts one
    bool FSlash = false;     // the last character of the start tag was "/"

    TState FState = TState::Text;
    TState FReturn = TState::Text; // where a comment, PI or quoted literal goes back to
    char FQuote = 0;
    int FRun = 0; // dashes of a comment's end, brackets of a CDATA section's end
    int FLine = 1;
    int FColumn = 0;
    std::optional<TXmlMarkupLimitError> FError;
};

} // namespace vgl
