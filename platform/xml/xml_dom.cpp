#include "platform/xml/xml_dom.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/xml_escape.h"
#include "platform/xml/libxml_setup.h"
#include "platform/xml/markup_counter.h"

namespace vgl {
namespace {

constexpr const char* XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

String FromXml(const xmlChar* s) {
    return s ? Utf8ToString(reinterpret_cast<const char*>(s)) : String();
}

/// Takes over a string the XML library allocated.
String TakeXml(xmlChar* s) {
    String result = FromXml(s);
    xmlFree(s);
    return result;
}

template <class T> T* Check(T* p) {
    if (!p)
        throw EOutOfMemory(u"Out of memory");
    return p;
}

bool HasChildList(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE ||
           n->type == XML_HTML_DOCUMENT_NODE;
}

bool IsDocument(xmlNodePtr n) {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

/// A namespace URI that stands for "no namespace" (the URI of xmlns="").
bool IsNoNamespace(xmlNsPtr ns) {
    return !ns || !ns->href || !*ns->href;
}

/// True when no byte has its high bit set; eight bytes at a time, since the texts checked here
/// may be large.
bool IsAscii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= std::uint8_t(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

/// Splits "p:local" into prefix and local name (no prefix: empty).
std::pair<std::string, std::string> SplitQName(const std::string& qname) {
    const auto colon = qname.find(':');
    if (colon == std::string::npos)
        return {std::string(), qname};
    return {qname.substr(0, colon), qname.substr(colon + 1)};
}

std::string QualifiedName(xmlNodePtr n) {
    std::string name = n->name ? reinterpret_cast<const char*>(n->name) : "";
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
        return reinterpret_cast<const char*>(n->ns->prefix) + (":" + name);
    return name;
}

void CheckQName(const std::string& qname, const char16_t* what) {
    if (qname.empty() || xmlValidateQName(X(qname), 0) != 0)
        throw EXmlDomError(Format(u"Invalid %s name \"%s\"", {what, Utf8ToString(qname)}));
}

/// The element whose namespace scope applies to `n`.
xmlNodePtr ScopeElement(xmlNodePtr n) {
    while (n && n->type != XML_ELEMENT_NODE)
        n = n->parent;
    return n;
}

bool IsPlainName(StringView path) {
    if (path.empty())
        return false;
    int colons = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const Char c = path[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (c == u':') {
            if (++colons > 1 || i == 0 || i + 1 == path.size())
                return false;
        } else if (!letter && !(other && i > 0 && path[i - 1] != u':')) {
            return false;
        }
    }
    return true;
}

std::string EscapeAttribute(const std::string& s) {
    return XmlEscape(s, xeAmp | xeLt | xeQuot | xeLf | xeCr | xeTab);
}

struct ParseState {
    bool ProhibitDTD = false;
    bool DtdSeen = false;
    bool HasError = false;
    TXmlParseError Error;
    internalSubsetSAXFunc OriginalInternalSubset = nullptr;
};

void OnInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (state->ProhibitDTD) {
        state->DtdSeen = true;
        if (!state->HasError) {
            state->HasError = true;
            state->Error = {u"DTD is prohibited.", ctxt->input ? ctxt->input->line : 0,
                            ctxt->input ? ctxt->input->col : 0};
        }
        xmlStopParser(ctxt);
        return;
    }
    if (state->OriginalInternalSubset)
        state->OriginalInternalSubset(ctx, name, externalId, systemId);
}

/// Keeps the first error of a parse and keeps every message from being printed.
void OnParseError(void* userData, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (!error || error->level < XML_ERR_ERROR || state->HasError)
        return;
    state->HasError = true;
    state->Error = {Utf8ToString(LibraryMessage(error->message ? error->message : "Unknown error")), error->line,
                    error->int2};
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}

/// An output that hands everything to a function in pieces; room is lent from a buffer of its
/// own and handed over on Commit.
class TPiecesOut final : public TXmlTextOut {
public:
    explicit TPiecesOut(const std::function<void(std::string_view)>& sink) : FSink(sink) {}
    void Write(std::string_view piece) override { FSink(piece); }
    std::span<char> Room(std::size_t size) override {
        if (FBuffer.size() < size)
            FBuffer.resize(size);
        return FBuffer;
    }
    void Commit(std::size_t used) override {
        if (used > 0)
            FSink(std::string_view(FBuffer.data(), std::min(used, FBuffer.size())));
    }

private:
    const std::function<void(std::string_view)>& FSink;
    std::string FBuffer;
};

/// An output that appends to a string, room made at its end.
class TStringOut final : public TXmlTextOut {
public:
    explicit TStringOut(std::string& text) : FText(text) {}
    void Write(std::string_view piece) override { FText.append(piece); }
    std::span<char> Room(std::size_t size) override {
        FMark = FText.size();
        FText.resize(FMark + size);
        return {FText.data() + FMark, size};
    }
    void Commit(std::size_t used) override { FText.resize(FMark + std::min(used, FText.size() - FMark)); }

private:
    std::string& FText;
    std::size_t FMark = 0;
};

/// An output buffer of the XML library that hands every chunk it fills to an output, so that a
/// large document is never held as a whole a second time. Written to as an output itself, it
/// first hands over what the library's buffer holds, then passes the text straight on (a text
/// made later, never copied into the library's buffer). An exception of the output is kept and
/// raised again by Close, after the library has let go of the buffer.
/// The library reports a failed write on this thread's error handler, which prints it unless
/// one is set: the failure is raised to the caller instead.
class TSinkOutput final : public TXmlTextOut {
public:
    explicit TSinkOutput(TXmlTextOut& out)
        : FOutput(out), FPreviousHandler(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
        FOut = xmlOutputBufferCreateIO(&TSinkOutput::WriteChunk, nullptr, this, nullptr);
        if (!FOut) {
            xmlSetStructuredErrorFunc(FPreviousContext, FPreviousHandler);
            throw EOutOfMemory(u"Out of memory");
        }
    }
    ~TSinkOutput() {
        if (FOut)
            xmlOutputBufferClose(FOut);
        xmlSetStructuredErrorFunc(FPreviousContext, FPreviousHandler);
    }
    TSinkOutput(const TSinkOutput&) = delete;
    TSinkOutput& operator=(const TSinkOutput&) = delete;

    xmlOutputBufferPtr Buffer() const { return FOut; }

    void Write(std::string_view text) override {
        if (Flushed())
            FOutput.Write(text);
    }
    std::span<char> Room(std::size_t size) override {
        if (!Flushed()) {
            // Close reports the failure; until then the text goes nowhere.
            FSpare.resize(std::max(FSpare.size(), size));
            FToSpare = true;
            return FSpare;
        }
        FToSpare = false;
        return FOutput.Room(size);
    }
    void Commit(std::size_t used) override {
        if (!FToSpare)
            FOutput.Commit(used);
    }

    /// Flushes what is left and frees the buffer; raises the output's exception or, for a
    /// failure of the library, EXmlDomError.
    void Close() {
        xmlOutputBufferPtr out = std::exchange(FOut, nullptr);
        const bool failed = xmlOutputBufferClose(out) < 0 || FError;
        if (FError)
            std::rethrow_exception(FError);
        if (failed)
            throw EXmlDomError(u"The document cannot be written");
    }

private:
    /// Hands over what the library's buffer holds; false once a write has failed.
    bool Flushed() { return xmlOutputBufferFlush(FOut) >= 0 && !FError; }

    static int WriteChunk(void* context, const char* buffer, int length) {
        auto* self = static_cast<TSinkOutput*>(context);
        try {
            self->FOutput.Write(std::string_view(buffer, size_t(length)));
            return length;
        } catch (...) {
            self->FError = std::current_exception();
            return -1;
        }
    }

    TXmlTextOut& FOutput;
    xmlStructuredErrorFunc FPreviousHandler;
    void* FPreviousContext;
    xmlOutputBufferPtr FOut = nullptr;
    std::exception_ptr FError;
    std::string FSpare;
    bool FToSpare = false;
};

/// Writes the XML text of one node as written into a document, without indentation.
void DumpNodeTo(xmlOutputBufferPtr out, xmlDocPtr doc, xmlNodePtr node) {
    xmlNodeDumpOutput(out, doc, node, 0, 0, "UTF-8");
}

/// The XML text of one node as written into a document.
std::string DumpNode(xmlDocPtr doc, xmlNodePtr node) {
    std::string text;
    TStringOut append(text);
    TSinkOutput out(append);
    DumpNodeTo(out.Buffer(), doc, node);
    out.Close();
    return text;
}

} // namespace

struct TXmlDom::Impl {
    xmlDocPtr Doc = nullptr;
    /// Nodes taken out of the tree and earlier trees: freed with the TXmlDom, so that handles
    /// to them stay valid. Nodes go before documents (they may use a document's dictionary).
    std::vector<xmlNodePtr> Detached;
    std::vector<xmlDocPtr> Retired;
    /// A text made later: its writer and the length it was said to have.
    struct TLaterText {
        TXmlTextWriter Writer;
        std::size_t Size = 0;
    };
    /// The text nodes whose text their writer makes (SetTextLater), each alone in its element.
    std::unordered_map<xmlNodePtr, TLaterText> Later;
    bool HasDeclaration = false;
    std::string Version, Encoding;
    int Standalone = -2; // 1 yes, 0 no, otherwise not stated
    /// Revision(): counted up by every call that may change nodes.
    std::uint64_t Revision = 0;

    ~Impl() {
        for (xmlNodePtr n : Detached)
            xmlFreeNode(n);
        for (xmlDocPtr d : Retired)
            xmlFreeDoc(d);
        xmlFreeDoc(Doc);
    }

    void Detach(xmlNodePtr n) {
        Later.erase(n);
        // Room first, so that the node is never unlinked without its place in the list; grown
        // by half again each time, as a document with a million children is emptied one by one.
        if (Detached.size() == Detached.capacity())
            Detached.reserve(Detached.size() + Detached.size() / 2 + 16);
        xmlUnlinkNode(n);
        Detached.push_back(n);
    }

    void DetachChildren(xmlNodePtr n) {
        while (n->children)
            Detach(n->children);
    }

    /// Makes `doc` the document; the old one is kept until destruction.
    void Replace(xmlDocPtr doc) {
        Later.clear();
        Renew(doc);
    }

    /// Replace, keeping the texts made later of nodes taken out before (they may still be read).
    void Renew(xmlDocPtr doc) {
        Retired.reserve(Retired.size() + 1);
        if (Doc)
            Retired.push_back(Doc);
        Doc = doc;
        // With an encoding set, attribute values keep non-ASCII characters as they are.
        if (Doc->encoding)
            xmlFree(const_cast<xmlChar*>(Doc->encoding));
        Doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
        Doc->type = XML_DOCUMENT_NODE;
    }

    std::string Declaration(bool forSaving) const {
        if (!HasDeclaration)
            return {};
        std::string encoding = Encoding;
        if (forSaving && !encoding.empty() && !SameText(Utf8ToString(encoding), u"utf-16") &&
            !SameText(Utf8ToString(encoding), u"utf-8"))
            encoding = "utf-8";
        std::string text = "<?xml version=\"" + Version + "\"";
        if (!encoding.empty())
            text += " encoding=\"" + encoding + "\"";
        if (Standalone == 0 || Standalone == 1)
            text += Standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
        return text + "?>\r\n";
    }

    /// The declaration, then every child of the document node followed by CR LF, handed to
    /// `output` piece by piece. Texts made later are written by their writers into the output;
    /// the elements that hold them are written around them (see WriteAround).
    void WriteDocument(bool forSaving, TXmlTextOut& output) const {
        if (const std::string declaration = Declaration(forSaving); !declaration.empty())
            output.Write(declaration);
        TSinkOutput out(output);
        const std::unordered_set<xmlNodePtr> around = LaterAncestors();
        for (xmlNodePtr n = Doc->children; n; n = n->next) {
            if (around.count(n))
                WriteAround(out, n, around);
            else
                DumpNodeTo(out.Buffer(), Doc, n);
            xmlOutputBufferWrite(out.Buffer(), 2, "\r\n");
        }
        out.Close();
    }

    // ---- Texts made later (SetTextLater) -----------------------------------------------------

    /// Every element in the document that holds a text made later, directly or below.
    std::unordered_set<xmlNodePtr> LaterAncestors() const {
        std::unordered_set<xmlNodePtr> around;
        for (const auto& [node, later] : Later) {
            std::vector<xmlNodePtr> path;
            xmlNodePtr n = node->parent;
            for (; n && !IsDocument(n); n = n->parent)
                path.push_back(n);
            if (n == reinterpret_cast<xmlNodePtr>(Doc)) // not taken out of the tree
                around.insert(path.begin(), path.end());
        }
        return around;
    }

    /// Writes element `e` as the library would, its children one by one: a text made later by
    /// its writer, an element holding one the same way, any other child by the library. The
    /// start tag is the library's own for the element without children, its "/>" made ">".
    void WriteAround(TSinkOutput& out, xmlNodePtr e, const std::unordered_set<xmlNodePtr>& around) const {
        std::string start;
        {
            TStringOut append(start);
            TSinkOutput tag(append);
            xmlNodePtr children = std::exchange(e->children, nullptr), last = std::exchange(e->last, nullptr);
            DumpNodeTo(tag.Buffer(), Doc, e);
            e->children = children;
            e->last = last;
            tag.Close();
        }
        if (start.size() < 3 || start.compare(start.size() - 2, 2, "/>") != 0)
            throw EXmlDomError(u"The document cannot be written");
        start.replace(start.size() - 2, 2, ">");
        xmlOutputBufferWrite(out.Buffer(), int(start.size()), start.data());
        for (xmlNodePtr c = e->children; c; c = c->next) {
            if (auto it = Later.find(c); it != Later.end())
                it->second.Writer(out, true);
            else if (around.count(c))
                WriteAround(out, c, around);
            else
                DumpNodeTo(out.Buffer(), Doc, c);
        }
        const std::string end = "</" + QualifiedName(e) + ">";
        xmlOutputBufferWrite(out.Buffer(), int(end.size()), end.data());
    }

    /// Gives the texts made later at or below `top` (every one without `top`) their text: from
    /// then on they are ordinary text nodes.
    void MakeLaterTexts(xmlNodePtr top = nullptr) {
        for (auto it = Later.begin(); it != Later.end();) {
            bool below = !top;
            for (xmlNodePtr n = it->first; n && !below; n = n->parent)
                below = n == top;
            if (!below) {
                ++it;
                continue;
            }
            std::string text;
            TStringOut append(text);
            it->second.Writer(append, false);
            if (text.size() > size_t(INT_MAX))
                throw EXmlDomError(u"The text is too long");
            xmlNodeSetContentLen(it->first, reinterpret_cast<const xmlChar*>(text.data()), int(text.size()));
            it = Later.erase(it);
        }
    }

    std::string DocumentText(bool forSaving) const {
        std::string text;
        TStringOut append(text);
        WriteDocument(forSaving, append);
        return text;
    }
};

namespace {

xmlNodePtr N(TXmlNodeRef ref) {
    if (!ref)
        throw EXmlDomError(u"No node");
    return static_cast<xmlNodePtr>(ref.Raw());
}

} // namespace

TXmlDom::TXmlDom() : FImpl(std::make_unique<Impl>()) {
    EnsureXmlLibrary();
    FImpl->Replace(Check(xmlNewDoc(BAD_CAST "1.0")));
}

TXmlDom::~TXmlDom() = default;

void TXmlDom::ClearChildren() {
    ++FImpl->Revision;
    FImpl->DetachChildren(reinterpret_cast<xmlNodePtr>(FImpl->Doc));
    FImpl->HasDeclaration = false;
    FImpl->Renew(Check(xmlNewDoc(BAD_CAST "1.0")));
}

void TXmlDom::SetDeclaration(StringView version, StringView encoding) {
    ++FImpl->Revision;
    FImpl->HasDeclaration = !version.empty();
    FImpl->Version = StringToUtf8(version);
    FImpl->Encoding = StringToUtf8(encoding);
    FImpl->Standalone = -2;
}

bool TXmlDom::DeclaresUtf16() const {
    return FImpl->HasDeclaration && SameText(Utf8ToString(FImpl->Encoding), u"utf-16");
}

namespace {

std::optional<TXmlParseError> ParseInto(xmlDocPtr& result, const char* data, size_t size, bool ignoreEncoding,
                                        const TXmlParseOptions& options) {
    if (options.MaxBytes && size > options.MaxBytes)
        return TXmlParseError{Format(u"The document is larger than %d bytes.", {std::int64_t(options.MaxBytes)}), 0, 0};
    if (size > size_t(INT_MAX))
        return TXmlParseError{u"The document is too large.", 0, 0};
    if (size == 0)
        return TXmlParseError{u"Document is empty", 1, 1};
    // The markup is counted before the parser sees any of it: one pass over the bytes costs
    // little, while the parser's work on an element grows with the square of its attributes and
    // the tree's memory with the elements. Counting in the parser's input callbacks instead
    // would hand it the text in pieces, and a piecewise text node above 10 MB is refused.
    //
    // The parser reads a document in the encoding its XML declaration names: one whose markup
    // the counter cannot tell (UTF-7 holds no "<" byte at all) is refused, or it would pass every
    // limit unread.
    {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), size);
        TXmlMarkupCounter counter(bytes.first(std::min<std::size_t>(size, 4)), ignoreEncoding,
                                  {.AttributesPerElement = options.MaxAttributesPerElement,
                                   .Elements = options.MaxElements,
                                   .Markup = options.MaxMarkup,
                                   .Attributes = options.MaxAttributes,
                                   .NamespaceDeclarations = options.MaxNamespaceDeclarations,
                                   .NamespacesInScope = options.MaxNamespacesInScope});
        if (!ignoreEncoding)
            if (const std::optional<String> encoding = counter.UnfollowedEncoding(bytes))
                return TXmlParseError{Format(u"The encoding \"%s\" is not read here (UTF-8, UTF-16, US-ASCII, "
                                             u"ISO-8859, Windows-125x, KOI8 and EUC are).",
                                             {*encoding}),
                                      1, 1};
        counter.Feed(bytes);
        if (const auto& error = counter.Error())
            return TXmlParseError{error->Reason, error->Line, error->Column};
    }
    xmlParserCtxtPtr ctxt = Check(xmlCreateMemoryParserCtxt(data, int(size)));
    ParseState state;
    state.ProhibitDTD = options.ProhibitDTD;
    ctxt->_private = &state;
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay references,
    // no external DTD is read and the library's size limits hold.
    int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    if (ignoreEncoding)
        flags |= XML_PARSE_IGNORE_ENC;
    xmlCtxtUseOptions(ctxt, flags);
    ctxt->sax->serror = OnParseError;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    state.OriginalInternalSubset = ctxt->sax->internalSubset;
    ctxt->sax->internalSubset = OnInternalSubset;

    xmlParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    const bool ok = ctxt->wellFormed && !state.HasError && !state.DtdSeen && doc;
    if (!ok && !state.HasError)
        state.Error = {u"The document is not well-formed.", ctxt->input ? ctxt->input->line : 0,
                       ctxt->input ? ctxt->input->col : 0};
    xmlFreeParserCtxt(ctxt);
    if (!ok) {
        xmlFreeDoc(doc);
        return state.Error;
    }
    result = doc;
    return std::nullopt;
}

} // namespace

std::optional<TXmlParseError> TXmlDom::ParseBytes(const char* data, std::size_t size, bool ignoreEncoding,
                                                  const TXmlParseOptions& options) {
    xmlDocPtr doc = nullptr;
    if (auto error = ParseInto(doc, data, size, ignoreEncoding, options))
        return error;
    // standalone -1: the text had no XML declaration.
    FImpl->HasDeclaration = doc->standalone != -1;
    FImpl->Version = doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
    FImpl->Encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "";
    FImpl->Standalone = doc->standalone;
    ++FImpl->Revision;
    FImpl->Replace(doc);
    return std::nullopt;
}

std::optional<TXmlParseError> TXmlDom::Parse(std::span<const std::uint8_t> bytes, const TXmlParseOptions& options) {
    return ParseBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size(), false, options);
}

std::optional<TXmlParseError> TXmlDom::ParseText(StringView text, const TXmlParseOptions& options) {
    const std::string utf8 = StringToUtf8(text);
    return ParseBytes(utf8.data(), utf8.size(), true, options);
}

namespace {

/// UTF-8 text as UTF-16 LE with a byte-order mark.
std::vector<std::uint8_t> Utf16Bytes(const std::string& text) {
    const String wide = Utf8ToString(text);
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    bytes.reserve(2 + wide.size() * 2);
    for (Char c : wide) {
        bytes.push_back(std::uint8_t(c & 0xFF));
        bytes.push_back(std::uint8_t(c >> 8));
    }
    return bytes;
}

} // namespace

std::vector<std::uint8_t> TXmlDom::Save() const {
    if (!DeclaresUtf16()) {
        std::vector<std::uint8_t> bytes;
        SaveTo([&](std::string_view chunk) { bytes.insert(bytes.end(), chunk.begin(), chunk.end()); });
        return bytes;
    }
    return Utf16Bytes(FImpl->DocumentText(true));
}

void TXmlDom::SaveTo(const std::function<void(std::string_view)>& write) const {
    TPiecesOut out(write);
    SaveTo(out);
}

void TXmlDom::SaveTo(TXmlTextOut& out) const {
    if (!DeclaresUtf16()) {
        FImpl->WriteDocument(true, out);
        return;
    }
    const std::vector<std::uint8_t> bytes = Utf16Bytes(FImpl->DocumentText(true));
    out.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

String TXmlDom::GetXML(TXmlNodeRef node) const {
    if (!node || IsDocument(N(node)))
        return Utf8ToString(FImpl->DocumentText(false));
    if (Kind(node) == TXmlNodeKind::NamespaceDeclaration)
        return Name(node) + u"=\"" + Utf8ToString(EscapeAttribute(StringToUtf8(Text(node)))) + u"\"";
    FImpl->MakeLaterTexts(N(node));
    std::string text = DumpNode(FImpl->Doc, N(node));
    if (N(node)->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ')
        text.erase(0, 1);
    return Utf8ToString(text);
}

TXmlNodeRef TXmlDom::DocumentNode() const {
    return {FImpl->Doc, nullptr};
}

TXmlNodeRef TXmlDom::DocumentElement() const {
    xmlNodePtr root = xmlDocGetRootElement(FImpl->Doc);
    return root ? TXmlNodeRef(root, nullptr) : TXmlNodeRef();
}

TXmlNodeKind TXmlDom::Kind(TXmlNodeRef node) const {
    if (node.FElement)
        return TXmlNodeKind::NamespaceDeclaration;
    switch (N(node)->type) {
    case XML_ELEMENT_NODE:
        return TXmlNodeKind::Element;
    case XML_ATTRIBUTE_NODE:
        return TXmlNodeKind::Attribute;
    case XML_TEXT_NODE:
        return TXmlNodeKind::Text;
    case XML_CDATA_SECTION_NODE:
        return TXmlNodeKind::CData;
    case XML_ENTITY_REF_NODE:
        return TXmlNodeKind::EntityReference;
    case XML_PI_NODE:
        return TXmlNodeKind::ProcessingInstruction;
    case XML_COMMENT_NODE:
        return TXmlNodeKind::Comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return TXmlNodeKind::Document;
    case XML_DTD_NODE:
        return TXmlNodeKind::DocumentType;
    default:
        return TXmlNodeKind::Other;
    }
}

String TXmlDom::Name(TXmlNodeRef node) const {
    if (node.FElement) {
        auto* ns = static_cast<xmlNsPtr>(node.FNode);
        return ns->prefix ? u"xmlns:" + FromXml(ns->prefix) : String(u"xmlns");
    }
    switch (Kind(node)) {
    case TXmlNodeKind::Text:
        return u"#text";
    case TXmlNodeKind::CData:
        return u"#cdata-section";
    case TXmlNodeKind::Comment:
        return u"#comment";
    case TXmlNodeKind::Document:
        return u"#document";
    default:
        return Utf8ToString(QualifiedName(N(node)));
    }
}

String TXmlDom::LocalName(TXmlNodeRef node) const {
    if (node.FElement) {
        auto* ns = static_cast<xmlNsPtr>(node.FNode);
        return ns->prefix ? FromXml(ns->prefix) : String(u"xmlns");
    }
    xmlNodePtr n = N(node);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->type != XML_PI_NODE &&
        n->type != XML_ENTITY_REF_NODE)
        return {};
    String name = FromXml(n->name);
    // A name whose prefix was never declared keeps it in the name itself.
    const auto colon = name.find(u':');
    return colon == String::npos ? name : name.substr(colon + 1);
}

namespace {

/// Whether the local name of a node of the library is the name whose UTF-8 form is `utf8` (a
/// node of a kind without a name has the empty one).
bool NodeHasLocalName(xmlNodePtr n, std::string_view utf8) {
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->type != XML_PI_NODE &&
        n->type != XML_ENTITY_REF_NODE)
        return utf8.empty();
    const std::string_view name =
        n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
    const auto colon = name.find(':');
    return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == utf8;
}

} // namespace

bool TXmlDom::HasLocalName(TXmlNodeRef node, std::string_view utf8) const {
    if (node.FElement)
        return StringToUtf8(LocalName(node)) == utf8;
    return NodeHasLocalName(N(node), utf8);
}

TXmlNodeRef TXmlDom::NextWithLocalName(TXmlNodeRef node, std::string_view utf8) const {
    if (!node || node.FElement || N(node)->type == XML_ATTRIBUTE_NODE)
        return node && HasLocalName(node, utf8) ? node : TXmlNodeRef(); // no siblings to look at
    // The loop of HasLocalName and NextSibling on the library's nodes: a structure's fields are
    // looked up among its children one name after another.
    for (xmlNodePtr n = N(node); n; n = n->next)
        if (NodeHasLocalName(n, utf8))
            return TXmlNodeRef(n, nullptr);
    return {};
}

std::uint64_t TXmlDom::Revision() const {
    return FImpl->Revision;
}

TXmlChildrenByLocalName::TXmlChildrenByLocalName(const TXmlDom& dom, TXmlNodeRef parent)
    : FRevision(dom.Revision()), FNext(dom.FirstChild(parent).Raw()) {
    // Room for every child at once (their names are fewer), so that filing never grows the table.
    std::size_t children = 0;
    for (auto* n = static_cast<xmlNodePtr>(FNext); n; n = n->next)
        ++children;
    FSeen.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * children)));
}

namespace {

/// A hash of a child's name for TXmlChildrenByLocalName: its length and its first and last
/// eight bytes (at most), which tell the fields of a structure apart well enough for the table
/// and cost the same for every name.
std::size_t NameHash(std::string_view name) {
    std::uint64_t first = 0, last = 0;
    if (const std::size_t n = std::min<std::size_t>(name.size(), 8); n > 0) {
        std::memcpy(&first, name.data(), n);
        std::memcpy(&last, name.data() + name.size() - n, n);
    }
    std::uint64_t hash = (first ^ (last * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xFF51AFD7ED558CCDull;
    return std::size_t(hash ^ (hash >> 29));
}

} // namespace

TXmlChildrenByLocalName::TSeen& TXmlChildrenByLocalName::SlotOf(std::string_view name, std::size_t hash) {
    const std::size_t mask = FSeen.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        TSeen& slot = FSeen[i];
        if (!slot.Node || (slot.Hash == hash && slot.Name == name))
            return slot;
    }
}

void TXmlChildrenByLocalName::See(std::string_view name, std::size_t hash, void* node) {
    if (2 * (FSeenCount + 1) > FSeen.size()) {
        std::vector<TSeen> old(std::max<std::size_t>(16, 2 * FSeen.size()));
        old.swap(FSeen);
        for (const TSeen& seen : old)
            if (seen.Node)
                SlotOf(seen.Name, seen.Hash) = seen;
    }
    TSeen& slot = SlotOf(name, hash);
    if (slot.Node)
        return;
    slot = {name, hash, node};
    ++FSeenCount;
}

TXmlNodeRef TXmlChildrenByLocalName::First(std::string_view utf8) {
    const std::size_t hash = NameHash(utf8);
    if (FSeenCount > 0)
        if (const TSeen& seen = SlotOf(utf8, hash); seen.Node)
            return TXmlNodeRef(seen.Node, nullptr);
    // The children not looked at yet, in order: each name keeps the first child that has it, so
    // a name met again later is the earlier child's (NodeHasLocalName's local part).
    while (FNext != nullptr) {
        auto* n = static_cast<xmlNodePtr>(FNext);
        FNext = n->next;
        std::string_view local;
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_PI_NODE ||
            n->type == XML_ENTITY_REF_NODE) {
            local = n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
            if (const auto colon = local.find(':'); colon != std::string_view::npos)
                local.remove_prefix(colon + 1);
        }
        const bool wanted = local == utf8;
        const std::size_t before = FSeenCount;
        See(local, wanted ? hash : NameHash(local), n);
        if (FSeenCount == before)
            continue;
        if (wanted)
            return TXmlNodeRef(n, nullptr);
    }
    return {};
}

String TXmlDom::NamespaceURI(TXmlNodeRef node) const {
    if (node.FElement)
        return Utf8ToString(XmlnsNamespace);
    xmlNodePtr n = N(node);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && !IsNoNamespace(n->ns))
        return FromXml(n->ns->href);
    return {};
}

TXmlNodeRef TXmlDom::Parent(TXmlNodeRef node) const {
    if (node.FElement)
        return {};
    xmlNodePtr n = N(node);
    if (n->type == XML_ATTRIBUTE_NODE || !n->parent)
        return {};
    return {n->parent, nullptr};
}

TXmlNodeRef TXmlDom::FirstChild(TXmlNodeRef node) const {
    if (node.FElement)
        return {};
    xmlNodePtr n = N(node);
    return HasChildList(n) && n->children ? TXmlNodeRef(n->children, nullptr) : TXmlNodeRef();
}

TXmlNodeRef TXmlDom::NextSibling(TXmlNodeRef node) const {
    if (node.FElement)
        return {};
    xmlNodePtr n = N(node);
    return n->type != XML_ATTRIBUTE_NODE && n->next ? TXmlNodeRef(n->next, nullptr) : TXmlNodeRef();
}

int TXmlDom::ChildCount(TXmlNodeRef node) const {
    int count = 0;
    for (TXmlNodeRef c = FirstChild(node); c; c = NextSibling(c))
        ++count;
    return count;
}

TXmlNodeRef TXmlDom::Child(TXmlNodeRef node, int index) const {
    if (index < 0)
        return {};
    TXmlNodeRef c = FirstChild(node);
    for (; c && index > 0; --index)
        c = NextSibling(c);
    return c;
}

int TXmlDom::AttributeCount(TXmlNodeRef node) const {
    if (node.FElement || N(node)->type != XML_ELEMENT_NODE)
        return 0;
    int count = 0;
    for (xmlNsPtr ns = N(node)->nsDef; ns; ns = ns->next)
        ++count;
    for (xmlAttrPtr a = N(node)->properties; a; a = a->next)
        ++count;
    return count;
}

TXmlNodeRef TXmlDom::Attribute(TXmlNodeRef node, int index) const {
    if (index < 0 || node.FElement || N(node)->type != XML_ELEMENT_NODE)
        return {};
    xmlNodePtr element = N(node);
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
        if (index-- == 0)
            return {ns, element};
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        if (index-- == 0)
            return {a, nullptr};
    return {};
}

TXmlNodeRef TXmlDom::AttributeByName(TXmlNodeRef node, StringView name) const {
    if (node.FElement || N(node)->type != XML_ELEMENT_NODE)
        return {};
    xmlNodePtr element = N(node);
    const std::string qname = StringToUtf8(name);
    if (qname == "xmlns" || qname.starts_with("xmlns:")) {
        const std::string prefix = qname.size() > 6 ? qname.substr(6) : std::string();
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
            if (ns->prefix ? prefix == reinterpret_cast<const char*>(ns->prefix) : qname == "xmlns")
                return {ns, element};
    }
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        if (QualifiedName(reinterpret_cast<xmlNodePtr>(a)) == qname)
            return {a, nullptr};
    return {};
}

String TXmlDom::Text(TXmlNodeRef node) const {
    if (node.FElement)
        return FromXml(static_cast<xmlNsPtr>(node.FNode)->href);
    xmlNodePtr n = N(node);
    FImpl->MakeLaterTexts(n);
    if (n->type == XML_DTD_NODE)
        return {};
    // An element holding one text or nothing (a field of a message) gives that text as it stands,
    // without the copy the library makes of all the texts below an element.
    if (n->type == XML_ELEMENT_NODE &&
        (!n->children ||
         (!n->children->next && (n->children->type == XML_TEXT_NODE || n->children->type == XML_CDATA_SECTION_NODE))))
        return n->children ? FromXml(n->children->content) : String();
    return TakeXml(xmlNodeGetContent(n));
}

std::vector<TXmlNodeRef> TXmlDom::Select(TXmlNodeRef node, StringView path, bool firstOnly) const {
    std::vector<TXmlNodeRef> result;
    xmlNodePtr context = node.FElement ? static_cast<xmlNodePtr>(node.FElement) : N(node);
    if (IsPlainName(path)) {
        const std::string qname = StringToUtf8(path);
        if (!node.FElement && HasChildList(context))
            for (xmlNodePtr c = context->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE && QualifiedName(c) == qname) {
                    result.push_back({c, nullptr});
                    if (firstOnly)
                        break;
                }
        return result;
    }

    FImpl->MakeLaterTexts(); // an expression may read any text
    TXmlErrorCapture capture;
    xmlXPathContextPtr ctx = Check(xmlXPathNewContext(FImpl->Doc));
    ctx->node = context;
    ctx->error = IgnoreStructuredError;
    // The prefixes in scope at the node, nearest declaration first.
    for (xmlNodePtr e = ScopeElement(context); e; e = e->parent)
        if (e->type == XML_ELEMENT_NODE)
            for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
                if (ns->prefix && !xmlXPathNsLookup(ctx, ns->prefix))
                    xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
    const std::string expression = StringToUtf8(path);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctx, X(expression));
    xmlXPathObjectPtr value = comp ? xmlXPathCompiledEval(comp, ctx) : nullptr;
    std::string reason = ctx->lastError.message ? ctx->lastError.message : capture.Text();
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(ctx);
    if (!value) {
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        throw EXmlDomError(Format(u"Invalid path \"%s\": %s", {String(path), Utf8ToString(reason)}));
    }
    if (value->type == XPATH_NODESET && value->nodesetval) {
        for (int i = 0; i < value->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = value->nodesetval->nodeTab[i];
            if (n->type == XML_NAMESPACE_DECL)
                continue;
            result.push_back({n, nullptr});
            if (firstOnly)
                break;
        }
    }
    xmlXPathFreeObject(value);
    return result;
}

TXmlNodeRef TXmlDom::AppendElement(TXmlNodeRef parent, StringView qualifiedName,
                                   const std::optional<String>& namespaceURI) {
    ++FImpl->Revision;
    xmlNodePtr p = N(parent);
    if (parent.FElement || (p->type != XML_ELEMENT_NODE && !IsDocument(p)))
        throw EXmlDomError(u"This node cannot have child elements");
    if (IsDocument(p) && xmlDocGetRootElement(FImpl->Doc))
        throw EXmlDomError(u"Only one top level element is allowed in an XML document");
    const std::string qname = StringToUtf8(qualifiedName);
    CheckQName(qname, u"element");
    const auto [prefix, local] = SplitQName(qname);
    const xmlChar* prefixOrNull = prefix.empty() ? nullptr : X(prefix);
    xmlNodePtr scope = p->type == XML_ELEMENT_NODE ? p : nullptr;
    xmlNsPtr inScope = xmlSearchNs(FImpl->Doc, scope, prefixOrNull);

    xmlNodePtr element = Check(xmlNewDocNode(FImpl->Doc, nullptr, X(local), nullptr));
    std::unique_ptr<xmlNode, void (*)(xmlNodePtr)> guard(element, xmlFreeNode);
    if (namespaceURI && !namespaceURI->empty()) {
        const std::string uri = StringToUtf8(*namespaceURI);
        xmlNsPtr ns = inScope && !IsNoNamespace(inScope) && uri == reinterpret_cast<const char*>(inScope->href)
                          ? inScope
                          : xmlNewNs(element, X(uri), prefixOrNull);
        if (!ns)
            throw EXmlDomError(
                Format(u"The prefix \"%s\" cannot be bound to \"%s\"", {Utf8ToString(prefix), String(*namespaceURI)}));
        xmlSetNs(element, ns);
    } else if (!prefix.empty()) {
        if (!inScope || IsNoNamespace(inScope))
            throw EXmlDomError(Format(u"Reference to undeclared namespace prefix: \"%s\"", {Utf8ToString(prefix)}));
        xmlSetNs(element, inScope);
    } else if (!IsNoNamespace(inScope)) {
        // Without this the element would take the default namespace of its ancestors.
        Check(xmlNewNs(element, BAD_CAST "", nullptr));
    }
    guard.release();
    xmlAddChild(p, element);
    return {element, nullptr};
}

TXmlNodeRef TXmlDom::SetAttribute(TXmlNodeRef element, StringView qualifiedName, StringView value) {
    ++FImpl->Revision;
    xmlNodePtr e = N(element);
    if (element.FElement || e->type != XML_ELEMENT_NODE)
        throw EXmlDomError(u"Only elements have attributes");
    const std::string qname = StringToUtf8(qualifiedName);
    const std::string text = StringToUtf8(value);
    CheckQName(qname, u"attribute");
    const auto [prefix, local] = SplitQName(qname);

    if (qname == "xmlns" || prefix == "xmlns") {
        const xmlChar* declared = prefix.empty() ? nullptr : X(local);
        if (declared && text.empty())
            throw EXmlDomError(
                Format(u"The prefix \"%s\" cannot be bound to an empty namespace", {Utf8ToString(local)}));
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
            if (xmlStrEqual(ns->prefix, declared)) {
                xmlFree(const_cast<xmlChar*>(ns->href));
                ns->href = Check(xmlStrdup(X(text)));
                return {ns, e};
            }
        xmlNsPtr ns = xmlNewNs(e, X(text), declared);
        if (!ns)
            throw EXmlDomError(Format(u"The namespace declaration \"%s\" is not allowed", {String(qualifiedName)}));
        return {ns, e};
    }

    if (TXmlNodeRef existing = AttributeByName(element, qualifiedName)) {
        SetText(existing, value);
        return existing;
    }
    xmlNsPtr ns = nullptr;
    if (!prefix.empty()) {
        ns = xmlSearchNs(FImpl->Doc, e, X(prefix));
        if (IsNoNamespace(ns))
            throw EXmlDomError(Format(u"Reference to undeclared namespace prefix: \"%s\"", {Utf8ToString(prefix)}));
    }
    // xmlNewNsProp stores the value as text: "&" stays a character, no entity is read.
    xmlAttrPtr attr = Check(xmlNewNsProp(e, ns, X(local), X(text)));
    return {attr, nullptr};
}

TXmlNodeRef TXmlDom::AppendCData(TXmlNodeRef parent, StringView text) {
    ++FImpl->Revision;
    xmlNodePtr p = N(parent);
    if (parent.FElement || p->type != XML_ELEMENT_NODE)
        throw EXmlDomError(u"Only elements can hold a CDATA section");
    const std::string utf8 = StringToUtf8(text);
    xmlNodePtr cdata = Check(xmlNewCDataBlock(FImpl->Doc, X(utf8), int(utf8.size())));
    xmlAddChild(p, cdata);
    return {cdata, nullptr};
}

TXmlNodeRef TXmlDom::AppendCopy(TXmlNodeRef parent, const TXmlDom& source, TXmlNodeRef node) {
    ++FImpl->Revision;
    xmlNodePtr p = N(parent);
    xmlNodePtr original = N(node);
    if (parent.FElement || node.FElement || (p->type != XML_ELEMENT_NODE && !IsDocument(p)) ||
        (original->type != XML_ELEMENT_NODE && original->type != XML_TEXT_NODE &&
         original->type != XML_CDATA_SECTION_NODE && original->type != XML_COMMENT_NODE &&
         original->type != XML_PI_NODE))
        throw EXmlDomError(u"This node cannot be copied here");
    if (IsDocument(p) && original->type == XML_ELEMENT_NODE && xmlDocGetRootElement(FImpl->Doc))
        throw EXmlDomError(u"Only one top level element is allowed in an XML document");
    // The copy reads the source's texts, and a text may be joined to the one before it.
    source.FImpl->MakeLaterTexts(original);
    if (p->last)
        FImpl->MakeLaterTexts(p->last);
    if (&source != this) {
        // An entity reference means nothing without the source's document type declaration.
        for (xmlNodePtr n = original; n;) {
            if (n->type == XML_ENTITY_REF_NODE)
                throw EXmlDomError(u"A node holding entity references cannot be copied into another document");
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            while (n != original && !n->next)
                n = n->parent;
            n = n == original ? nullptr : n->next;
        }
    }
    xmlNodePtr copy = Check(xmlDocCopyNode(original, FImpl->Doc, 1));
    if (copy->type == XML_TEXT_NODE) {
        // xmlAddChild merges adjacent text nodes; a text copy is appended as text instead.
        xmlFreeNode(copy);
        const String text = source.Text(node);
        const std::string utf8 = StringToUtf8(text);
        copy = Check(xmlNewDocText(FImpl->Doc, X(utf8)));
        if (p->last && p->last->type == XML_TEXT_NODE) {
            xmlNodeAddContent(p->last, X(utf8));
            xmlFreeNode(copy);
            return {p->last, nullptr};
        }
    }
    xmlAddChild(p, copy);
    return {copy, nullptr};
}

TXmlNodeRef TXmlDom::AppendProcessingInstruction(TXmlNodeRef parent, StringView target, StringView data) {
    ++FImpl->Revision;
    xmlNodePtr p = N(parent);
    if (parent.FElement || (p->type != XML_ELEMENT_NODE && !IsDocument(p)))
        throw EXmlDomError(u"This node cannot have children");
    const std::string t = StringToUtf8(target), d = StringToUtf8(data);
    CheckQName(t, u"processing instruction");
    if (SameText(target, u"xml"))
        throw EXmlDomError(u"The processing instruction target \"xml\" is reserved");
    xmlNodePtr pi = Check(xmlNewDocPI(FImpl->Doc, X(t), X(d)));
    xmlAddChild(p, pi);
    return {pi, nullptr};
}

void TXmlDom::SetText(TXmlNodeRef node, StringView text) {
    ++FImpl->Revision;
    ReplaceText(node, StringToUtf8(text));
}

void TXmlDom::SetTextUtf8(TXmlNodeRef node, std::string_view text) {
    ++FImpl->Revision;
    if (!IsAscii(text) && !IsValidUtf8(text))
        throw EXmlDomError(u"The text is not valid UTF-8");
    ReplaceText(node, text);
}

void TXmlDom::ReplaceText(TXmlNodeRef node, std::string_view utf8) {
    ++FImpl->Revision;
    if (node.FElement)
        throw EXmlDomError(u"A namespace declaration cannot be changed");
    xmlNodePtr n = N(node);
    if (utf8.size() > size_t(INT_MAX))
        throw EXmlDomError(u"The text is too long");
    // The library's strings end at their first 0 character, so the text does too (a text that
    // starts with one still gives an empty text node).
    const bool empty = utf8.empty();
    utf8 = utf8.substr(0, utf8.find('\0'));
    const auto* content = reinterpret_cast<const xmlChar*>(utf8.data());
    FImpl->Later.erase(n);
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        FImpl->DetachChildren(n);
        if (!empty) {
            xmlNodePtr t = Check(xmlNewDocTextLen(FImpl->Doc, content, int(utf8.size())));
            xmlAddChild(n, t);
        }
        return;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // These hold their text as a string, not as child nodes.
        xmlNodeSetContentLen(n, content, int(utf8.size()));
        return;
    default:
        throw EXmlDomError(u"The text of this node cannot be set");
    }
}

void TXmlDom::SetTextLater(TXmlNodeRef element, TXmlTextWriter writer, std::size_t sizeHint) {
    ++FImpl->Revision;
    xmlNodePtr e = N(element);
    if (element.FElement || e->type != XML_ELEMENT_NODE)
        throw EXmlDomError(u"Only an element can hold a text made later");
    if (!writer)
        throw EXmlDomError(u"No writer for the text");
    FImpl->DetachChildren(e);
    xmlNodePtr t = Check(xmlNewDocText(FImpl->Doc, BAD_CAST ""));
    xmlAddChild(e, t);
    FImpl->Later.emplace(t, Impl::TLaterText{std::move(writer), sizeHint});
}

std::size_t TXmlDom::LaterTextsSize() const {
    std::size_t size = 0;
    for (const auto& [node, later] : FImpl->Later)
        size += later.Size;
    return size;
}

void TXmlDom::RemoveChild(TXmlNodeRef parent, TXmlNodeRef child) {
    ++FImpl->Revision;
    xmlNodePtr p = N(parent);
    xmlNodePtr c = N(child);
    if (parent.FElement || child.FElement || !HasChildList(p) || c->type == XML_ATTRIBUTE_NODE || c->parent != p)
        throw EXmlDomError(u"The node is not a child of this node");
    FImpl->Detach(c);
}

void* TXmlDom::Raw() const {
    ++FImpl->Revision;
    FImpl->MakeLaterTexts();
    return FImpl->Doc;
}

void TXmlDom::Adopt(void* document) {
    ++FImpl->Revision;
    FImpl->Replace(static_cast<xmlDocPtr>(document));
}

} // namespace vgl
