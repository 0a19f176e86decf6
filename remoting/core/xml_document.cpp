/*
 * Puts a TXmlDom behind the IXMLDocument and IXMLNode interfaces. The document owns the DOM and
 * hands out TROMSXMLNode wrappers that hold a shared pointer to it plus a node reference, so a
 * wrapper keeps its document alive. Wrap turns a null reference into nullptr. Loading enforces the
 * parse options' size cap and turns parse errors into exceptions. Saving into a memory stream at
 * its end reserves room for deferred texts and writes them in place. An attribute-value cache and
 * a per-node local-name index, rebuilt when the DOM revision changes, speed up lookups.
 */
#include "remoting/core/xml_document.h"

#include <algorithm>

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/xml/xslt_transform.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {
namespace {

constexpr const char16_t* SDOMElementIsNil = u"DOMElement is nil";
constexpr const char16_t* SInvalidInput = u"Invalid input";
constexpr const char16_t* SCannotLoadXml = u"Cannot load XML document.\rReason: %s\rLine: %d\rPosition: %d";
constexpr const char16_t* SCannotLoadXsl = u"Couldn't load XSL stylesheet";

[[noreturn]] void RaiseNil() {
    RaiseErrorMessage(SDOMElementIsNil);
}

/// True when the text holds a surrogate outside a pair: the one kind of text whose UTF-8 form
/// (the replacement character in its place) is not its own.
bool HasLoneSurrogate(StringView text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the low half of a valid pair, so only unpaired halves reach IsSurrogate; for
        // example "a" + U+D800 + "b" gives true.
        if (IsSurrogatePairAt(text, i))
            ++i;
        else if (IsSurrogate(text[i]))
            return true;
    }
    return false;
}

} // namespace

IXMLDocumentPtr CreateROXmlDocument() {
    return std::make_shared<TROMSXMLDocument>();
}

IXMLDocumentPtr CreateROXmlDocument(const TXmlParseOptions& options) {
    return std::make_shared<TROMSXMLDocument>(options);
}

// ---- Document -----------------------------------------------------------------------------

TROMSXMLDocument::TROMSXMLDocument(const TXmlParseOptions& options) : fOptions(options) {}

TROMSXMLDocument::~TROMSXMLDocument() = default;

IXMLNodePtr TROMSXMLDocument::Wrap(TXmlNodeRef node) {
    if (!node)
        return nullptr;
    // shared_from_this needs the document to be owned by a shared_ptr, as the Create functions and
    // TransformToStream ensure; otherwise C++17 throws std::bad_weak_ptr.
    return std::make_shared<TROMSXMLNode>(shared_from_this(), node);
}

IXMLNodePtr TROMSXMLDocument::GetDocumentNode() {
    TXmlNodeRef root = fDocument.DocumentElement();
    // An empty document raises here instead of returning nullptr.
    if (!root)
        RaiseNil();
    return Wrap(root);
}

void TROMSXMLDocument::New(const String& rootName, bool utf16, const String& nameSpace) {
    // Clears the whole content first. An empty rootName leaves the document without a root
    // element, and an empty nameSpace gives the root no namespace.
    fDocument.ClearChildren();
    if (!rootName.empty())
        fDocument.AppendElement(fDocument.DocumentNode(), rootName,
                                nameSpace.empty() ? std::nullopt : std::optional<String>(nameSpace));
    fDocument.SetDeclaration(u"1.0", utf16 ? u"utf-16" : u"utf-8");
}

namespace {

/// The output of a save into a memory stream, written at its position: the bytes up to the
/// stream's size are room already, and room asked for beyond them is made by growing the stream.
class TMemoryTextOut final : public TXmlTextOut {
public:
    explicit TMemoryTextOut(TMemoryStream& memory) : FMemory(memory) {}
    void Write(std::string_view piece) override { FMemory.WriteBuffer(piece.data(), std::int64_t(piece.size())); }
    // Returns every byte from the position to the end, which may be more than asked for. The
    // position is restored after WriteInPlace so writing continues where it stood.
    std::span<char> Room(std::size_t size) override {
        const std::int64_t at = FMemory.GetPosition();
        if (FMemory.GetSize() - at < std::int64_t(size)) {
            FMemory.WriteInPlace(std::int64_t(size));
            FMemory.SetPosition(at);
        }
        return {reinterpret_cast<char*>(FMemory.Memory()) + at, std::size_t(FMemory.GetSize() - at)};
    }
    // Advances only past the bytes actually used, so the unused rest of the room is overwritten
    // later or cut off by the save.
    void Commit(std::size_t used) override { FMemory.Seek(std::int64_t(used), soCurrent); }

private:
    TMemoryStream& FMemory;
};

} // namespace

void TROMSXMLDocument::SaveToStream(TStream& stream) {
    // A memory stream written at its end gets room at once for the texts made later (a label's
    // answer is most of a megabyte of base64) and some for the rest, instead of growing step by
    // step with a copy of all it holds each time, and those texts are made straight into it;
    // what is left over is cut off again, whatever happens.
    auto* memory = dynamic_cast<TMemoryStream*>(&stream);
    const std::size_t later = fDocument.LaterTextsSize();
    // Other streams, documents without deferred texts and memory streams not written at their end
    // get plain chunked writes.
    if (!memory || later == 0 || memory->GetPosition() != memory->GetSize()) {
        fDocument.SaveTo([&](std::string_view chunk) { stream.WriteBuffer(chunk.data(), std::int64_t(chunk.size())); });
        return;
    }
    // 64 KiB of room for the markup and immediate texts beyond the deferred ones.
    constexpr std::size_t kRestRoom = std::size_t(64) << 10;
    const std::int64_t start = memory->GetPosition();
    memory->WriteInPlace(std::int64_t(later + kRestRoom));
    memory->SetPosition(start);
    // Runs on return and on exception, truncating the stream to where writing stopped and dropping
    // unused reserved room.
    const TScopeExit cut([&] { memory->SetSize(memory->GetPosition()); });
    TMemoryTextOut out(*memory);
    fDocument.SaveTo(out);
}

void TROMSXMLDocument::SaveToFile(const String& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TROMSXMLDocument::LoadFromStream(TStream& stream) {
    // Loading always reads from the stream's start, whatever its current position.
    stream.SetPosition(0);
    const std::int64_t size = stream.GetSize();
    // A MaxBytes of zero means no limit. An oversized document is reported with line and position
    // 0, before any bytes are read.
    if (fOptions.MaxBytes && size > std::int64_t(fOptions.MaxBytes))
        RaiseError(SCannotLoadXml,
                   {Format(u"The document is larger than %d bytes.", {std::int64_t(fOptions.MaxBytes)}), 0, 0});
    const std::vector<std::uint8_t> bytes = stream.ReadRemaining();
    if (auto error = fDocument.Parse(bytes, fOptions))
        RaiseError(SCannotLoadXml, {error->Reason, error->Line, error->Column});
}

void TROMSXMLDocument::LoadFromFile(const String& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

String TROMSXMLDocument::GetXML() {
    return fDocument.GetXML();
}

void TROMSXMLDocument::SetXML(const String& xml) {
    // A non-empty parse result is an error. Its details are dropped and only the generic message
    // is raised.
    if (fDocument.ParseText(xml, fOptions))
        RaiseErrorMessage(SInvalidInput);
}

String TROMSXMLDocument::Transform(const String& styleSheet) {
    TXmlDom sheet;
    if (sheet.ParseText(styleSheet))
        RaiseErrorMessage(SCannotLoadXsl);
    // Stylesheet parse failures and XSLT stylesheet errors give the same message; other exceptions
    // pass through.
    try {
        return XsltTransformToText(fDocument, sheet);
    } catch (const EXsltStylesheetError&) {
        RaiseErrorMessage(SCannotLoadXsl);
    }
}

void TROMSXMLDocument::TransformToStream(const String& styleSheet, TStream& stream) {
    // Both helpers are shared_ptr-owned documents. Saving through output->SaveToStream gets the
    // memory-stream presizing path.
    auto output = std::make_shared<TROMSXMLDocument>();
    output->New();
    auto sheet = std::make_shared<TROMSXMLDocument>();
    sheet->New();
    sheet->SetXML(styleSheet);
    try {
        XsltTransform(fDocument, sheet->fDocument, output->fDocument);
    } catch (const EXsltStylesheetError&) {
        RaiseErrorMessage(SCannotLoadXsl);
    }
    output->SaveToStream(stream);
}

// Rebuilds the index on every call, and OwnsObjects makes Clear free the old entries. Entries are
// filed unsorted and sorted once at the end instead of being inserted sorted.
void TROMSXMLDocument::EnableCache(const String& attributeName) {
    if (!fValueList) {
        fValueList = std::make_unique<TStringList>();
        fValueList->OwnsObjects = true;
    }
    fValueList->Clear();
    fValueList->SetSorted(false);
    const TXmlNodeRef root = fDocument.DocumentElement();
    // Depth first through everything below the root element; the root itself is not filed.
    TXmlNodeRef node = root ? fDocument.FirstChild(root) : TXmlNodeRef();
    while (node) {
        if (TXmlNodeRef attr = fDocument.AttributeByName(node, attributeName)) {
            auto entry = std::make_unique<TROMSXMLCacheNode>(node);
            fValueList->AddObject(fDocument.Text(attr), entry.get());
            // Ownership passes to the list only after AddObject succeeds, so a throwing AddObject
            // still frees the entry.
            entry.release();
        }
        if (TXmlNodeRef child = fDocument.FirstChild(node)) {
            node = child;
            continue;
        }
        // With no child, the walk climbs until it reaches a node with a next sibling or the root.
        // For root>a>b and root>c, b leads back up to a and then on to c, and reaching the root
        // ends the walk.
        while (node != root && !fDocument.NextSibling(node))
            node = fDocument.Parent(node);
        node = node == root ? TXmlNodeRef() : fDocument.NextSibling(node);
    }
    fValueList->Sort();
}

IXMLNodePtr TROMSXMLDocument::GetCachedNode(const String& value) {
    int index = 0;
    // Returns nullptr before EnableCache is called and when no filed attribute has this value.
    if (!fValueList || !fValueList->Find(value, index))
        return nullptr;
    return Wrap(static_cast<TROMSXMLCacheNode*>(fValueList->GetObject(index))->fNode);
}

void TROMSXMLDocument::ClearCache() {
    if (fValueList)
        fValueList->Clear();
}

// ---- Node ---------------------------------------------------------------------------------

TROMSXMLNode::TROMSXMLNode(std::shared_ptr<TROMSXMLDocument> doc, TXmlNodeRef node)
    : fNode(node), fDoc(std::move(doc)) {
    // Wrap filters null references, so a wrapper always holds a real node.
    if (!fNode)
        RaiseNil();
}

String TROMSXMLNode::GetName() const {
    return Dom().Name(fNode);
}

String TROMSXMLNode::GetLocalName() const {
    return Dom().LocalName(fNode);
}

IXMLNodePtr TROMSXMLNode::GetParent() const {
    return Wrap(Dom().Parent(fNode));
}

Variant TROMSXMLNode::GetValue() const {
    return Variant(Dom().Text(fNode));
}

void TROMSXMLNode::SetValue(const Variant& value) {
    Dom().SetText(fNode, VarToStr(value));
}

void TROMSXMLNode::SetValueUtf8(std::string_view text) {
    Dom().SetTextUtf8(fNode, text);
}

void TROMSXMLNode::SetValueLater(TXmlTextWriter writer, std::size_t sizeHint) {
    Dom().SetTextLater(fNode, std::move(writer), sizeHint);
}

String TROMSXMLNode::GetXML() const {
    return Dom().GetXML(fNode);
}

IXMLNodePtr TROMSXMLNode::GetAttributes(int index) const {
    TXmlNodeRef attr = Dom().Attribute(fNode, index);
    if (!attr)
        RaiseNil();
    return Wrap(attr);
}

int TROMSXMLNode::GetAttributeCount() const {
    return Dom().AttributeCount(fNode);
}

IXMLNodePtr TROMSXMLNode::GetChildren(int index) const {
    TXmlNodeRef child = Dom().Child(fNode, index);
    if (!child)
        RaiseNil();
    return Wrap(child);
}

int TROMSXMLNode::GetChildrenCount() const {
    return Dom().ChildCount(fNode);
}

IXMLNodePtr TROMSXMLNode::Add(const String& name, const String& nameSpace) {
    // The namespace comes from, in order, the nameSpace argument, this node's namespace, then this
    // node's xmlns attribute. An empty result or "*" means none, so Add("item") under an element
    // in "urn:x" puts item in "urn:x".
    String uri = nameSpace.empty() ? GetNamespace() : nameSpace;
    if (uri.empty())
        if (TXmlNodeRef xmlns = Dom().AttributeByName(fNode, u"xmlns"))
            uri = Dom().Text(xmlns);
    std::optional<String> elementNamespace;
    if (!uri.empty() && uri != u"*")
        elementNamespace = uri;
    return Wrap(Dom().AppendElement(fNode, name, elementNamespace));
}

IXMLNodePtr TROMSXMLNode::AddXml(const String& xml) {
    TXmlDom source;
    if (source.ParseText(xml))
        RaiseErrorMessage(SInvalidInput);
    // A parse without a root element adds nothing and returns nullptr; otherwise a copy of the
    // root is appended.
    TXmlNodeRef root = source.DocumentElement();
    if (!root)
        return nullptr;
    return Wrap(Dom().AppendCopy(fNode, source, root));
}

IXMLNodePtr TROMSXMLNode::AddAttribute(const String& name, const Variant& value, bool returnNode) {
    TXmlNodeRef attr = Dom().SetAttribute(fNode, name, VarToStr(value));
    // With returnNode false, no wrapper is allocated.
    return returnNode ? Wrap(attr) : nullptr;
}

IXMLNodePtr TROMSXMLNode::AddCData(const String& text) {
    return Wrap(Dom().AppendCData(fNode, text));
}

void TROMSXMLNode::Delete(int index) {
    TXmlNodeRef child = Dom().Child(fNode, index);
    if (!child)
        throw EXmlDomError(Format(u"There is no child at index %d", {index}));
    Dom().RemoveChild(fNode, child);
}

void TROMSXMLNode::Remove(const IXMLNodePtr& node) {
    auto* other = dynamic_cast<const TROMSXMLNode*>(node.get());
    // Only wrappers of this same document are accepted; whether the node really is a child is left
    // to RemoveChild.
    if (!other || other->Document() != fDoc.get())
        throw EXmlDomError(u"The node is not a child of this node");
    Dom().RemoveChild(fNode, other->Node());
}

IXMLNodePtr TROMSXMLNode::GetNodeByName(const String& name, int startIndex, bool localName) const {
    // Start 0 with a qualified name treats name as a Select path and returns the first match. A
    // local name at a non-positive start uses the indexed lookup. Other cases scan siblings from
    // the clamped start index, comparing literally.
    if (startIndex == 0 && !localName) {
        const std::vector<TXmlNodeRef> found = Dom().Select(fNode, name, true);
        return found.empty() ? nullptr : Wrap(found.front());
    }
    if (localName && startIndex <= 0) {
        const TXmlNodeRef child = ChildByLocalName(name);
        return child ? Wrap(child) : nullptr;
    }
    TXmlNodeRef child = Dom().Child(fNode, std::max(startIndex, 0));
    const std::string utf8 = localName ? StringToUtf8(name) : std::string();
    // A name with a UTF-8 form is matched in UTF-8 by NextWithLocalName. A lone surrogate falls
    // through to the string comparison below.
    if (localName && !HasLoneSurrogate(name)) {
        child = Dom().NextWithLocalName(child, utf8);
        return child ? Wrap(child) : nullptr;
    }
    for (; child; child = Dom().NextSibling(child))
        if ((localName ? Dom().LocalName(child) : Dom().Name(child)) == name)
            return Wrap(child);
    return nullptr;
}

TXmlNodeRef TROMSXMLNode::ChildByLocalName(StringView name) const {
    // Local names are compared in the document's UTF-8 (a serializer looks up every field of a
    // structure this way), unless the name has no UTF-8 form of its own (a lone surrogate).
    // Field names are ASCII: they need no conversion of their own.
    char ascii[64];
    std::size_t n = 0;
    // Names of up to 64 characters that are all below 0x80 are copied into the stack buffer. For
    // example, "Amount" stays ASCII, while "Größe" or any longer name goes through StringToUtf8.
    if (name.size() <= sizeof ascii)
        for (; n < name.size() && name[n] < 0x80; ++n)
            ascii[n] = char(name[n]);
    const bool isAscii = n == name.size();
    if (!isAscii && HasLoneSurrogate(name)) {
        for (TXmlNodeRef child = Dom().FirstChild(fNode); child; child = Dom().NextSibling(child))
            if (Dom().LocalName(child) == name)
                return child;
        return {};
    }
    // An empty name is treated as ASCII, so it takes this direct scan instead of the index.
    if (name.empty())
        return Dom().NextWithLocalName(Dom().FirstChild(fNode), {});
    // The index is kept while the DOM revision matches the one it was built at, and rebuilt
    // otherwise.
    if (!fChildrenByLocalName || fChildrenByLocalName->Revision() != Dom().Revision())
        fChildrenByLocalName = std::make_unique<TXmlChildrenByLocalName>(Dom(), fNode);
    return isAscii ? fChildrenByLocalName->First(std::string_view(ascii, n))
                   : fChildrenByLocalName->First(StringToUtf8(name));
}

Variant TROMSXMLNode::GetNodeValue(const String& name, const Variant& defaultValue) const {
    // Goes through GetNodeByName with start 0, so name is used as a Select path.
    IXMLNodePtr node = GetNodeByName(name, 0, false);
    return node ? node->GetValue() : defaultValue;
}

IXMLNodePtr TROMSXMLNode::GetAttributeByName(const String& name) const {
    return Wrap(Dom().AttributeByName(fNode, name));
}

Variant TROMSXMLNode::GetAttributeValue(const String& name, const Variant& defaultValue) const {
    TXmlNodeRef attr = Dom().AttributeByName(fNode, name);
    return attr ? Variant(Dom().Text(attr)) : defaultValue;
}

IXMLNodeListPtr TROMSXMLNode::GetNodesByName(const String& path) const {
    return std::make_shared<TROMSXMLNodeList>(fDoc, Dom().Select(fNode, path, false));
}

IXMLNodePtr TROMSXMLNode::GetAttributeByValue(const String& name, const String& value) const {
    for (int i = 0, n = Dom().AttributeCount(fNode); i < n; ++i) {
        TXmlNodeRef attr = Dom().Attribute(fNode, i);
        if (Dom().Name(attr) == name && Dom().Text(attr) == value)
            return Wrap(attr);
    }
    return nullptr;
}

IXMLNodePtr TROMSXMLNode::GetNodeByAttribute(const String& attributeName, const String& value) const {
    for (TXmlNodeRef child = Dom().FirstChild(fNode); child; child = Dom().NextSibling(child)) {
        TXmlNodeRef attr = Dom().AttributeByName(child, attributeName);
        if (attr && Dom().Text(attr) == value)
            return Wrap(child);
    }
    return nullptr;
}

IXMLNodePtr TROMSXMLNode::GetFirstChild() const {
    return Wrap(Dom().FirstChild(fNode));
}

IXMLNodePtr TROMSXMLNode::GetNextSibling() const {
    return Wrap(Dom().NextSibling(fNode));
}

String TROMSXMLNode::GetNamespace() const {
    return Dom().NamespaceURI(fNode);
}

String TROMSXMLNode::GetCDataValue() const {
    // Text is returned only when this node is CDATA or its first child is; otherwise the result is
    // empty.
    if (Dom().Kind(fNode) == TXmlNodeKind::CData)
        return Dom().Text(fNode);
    TXmlNodeRef first = Dom().FirstChild(fNode);
    if (first && Dom().Kind(first) == TXmlNodeKind::CData)
        return Dom().Text(fNode);
    return {};
}

// ---- Node list ----------------------------------------------------------------------------

IXMLNodePtr TROMSXMLNodeList::GetNodes(int index) const {
    // An out-of-range index raises the same nil error as a missing node.
    if (index < 0 || index >= GetCount())
        RaiseNil();
    return fDoc->Wrap(fNodeList[size_t(index)]);
}

} // namespace vgl
