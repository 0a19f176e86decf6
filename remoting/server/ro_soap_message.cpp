/*
 * Implements the SOAP form of a remoting message: it builds request, response and fault envelopes
 * in an XML document, writes them with their HTTP headers, and on receipt parses an envelope back
 * into library, service and operation names or into an exception. On writing, Initialize calls
 * StartEnvelope, which only records a root name; GetXMLDocument creates the root on first use.
 * Initialize then adds the envelope attributes, Header, Body and operation element, and points the
 * serializer at that element; SaveEnvelope adds the client ID and saves. On reading,
 * ReadTransportInfo keeps the SOAPAction header and service query parameter, ReadFromStream loads
 * the document, ParseEnvelope caches the nodes and FindNames derives the names. The cached node
 * pointers, the serialization options (which encode both SOAP mode and version) and the
 * per-operation attribute fields are state shared by all these methods, and ReleaseNodes clears
 * the pointers between messages.
 */
#include "remoting/server/ro_soap_message.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/xml/xml_dom.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_rtti_server.h"

namespace vgl {

// Registers the names of the four SOAP modes for reflection.
VGL_DEFINE_ENUM(TROSoapMode, u"sRPCEncoding", u"sRPCLiteral", u"sDocumentLiteral", u"sUnknown")

VGL_DEFINE_CLASS(TROSOAPMessage) {
    // Each property goes through its setter, so setting SerializationOptions by reflection also
    // updates the serializer.
    b.Property(u"CustomLocation", &TROSOAPMessage::CustomLocation, &TROSOAPMessage::SetCustomLocation);
    b.Property(u"ServerTargetNamespace", &TROSOAPMessage::ServerTargetNamespace,
               &TROSOAPMessage::SetServerTargetNamespace);
    b.Property(u"SerializationOptions", &TROSOAPMessage::SerializationOptions,
               &TROSOAPMessage::SetSerializationOptions);
}

namespace {

// The %s receives the specific reason, one of the three texts that follow.
constexpr const char16_t* SInvalidEnvelope = u"Invalid SOAP Envelope. %s";
constexpr const char16_t* SNoEnvelope = u"SOAP Envelope node missing or not root.";
constexpr const char16_t* SNoBody = u"SOAP envelope does not contain a Body.";
constexpr const char16_t* SNoMessage = u"SOAP Body does not contain a message nor a fault";
constexpr const char16_t* SCannotParse = u"Cannot parse SOAP error: %s";
// Raised by ReadFromStream when a stream that fails to parse begins with the six-byte binary
// marker.
constexpr const char16_t* SInvalidBinaryHeader =
    u"Invalid binary header. It seems that encryption is active on the other side of the communication, but not "
    u"locally?";
// Raised by ParseEnvelope; WriteException recognises its class and answers with a VersionMismatch
// fault code and no detail.
constexpr const char16_t* SVersionMismatch =
    u"The envelope is in the SOAP 1.2 namespace; this service speaks SOAP 1.1 (envelope namespace "
    u"http://schemas.xmlsoap.org/soap/envelope/)";

/// Documents of received requests refuse a document type declaration (SOAP forbids one) and more
/// markup, attributes or namespace declarations than a call needs.
IXMLDocumentPtr NewDocument() {
    TXmlParseOptions options;
    options.ProhibitDTD = true;
    options.MaxMarkup = MaxReceivedMarkup;
    options.MaxAttributes = MaxReceivedAttributes;
    options.MaxNamespaceDeclarations = MaxReceivedNamespaceDeclarations;
    options.MaxNamespacesInScope = MaxReceivedNamespacesInScope;
    // The constructor takes its document from here, and ReadFromStream takes a fresh one after a
    // failed load.
    return CreateROXmlDocument(options);
}

/// The part of a qualified name after its first ":".
String LocalOf(const String& aName) {
    const size_t colon = aName.find(u':');
    // With no colon the whole name is returned, so an unprefixed Envelope still matches;
    // SOAP-ENV:Body gives Body.
    return colon == String::npos ? aName : aName.substr(colon + 1);
}

// The part before the first colon, or empty when there is none; SOAP-ENV:Envelope gives SOAP-ENV.
String PrefixOf(const String& aName) {
    const size_t colon = aName.find(u':');
    return colon == String::npos ? String() : aName.substr(0, colon);
}

/// Elements only: text, comments, CDATA and processing instructions are not.
bool IsElement(const IXMLNodePtr& node) {
    // For the library's own node class the DOM node kind decides; for other node implementations
    // the name is used, and non-element nodes carry names that start with '#', such as #text.
    if (auto* ours = dynamic_cast<const TROMSXMLNode*>(node.get()))
        return const_cast<TROMSXMLDocument*>(ours->Document())->Dom().Kind(ours->Node()) == TXmlNodeKind::Element;
    const String name = node->GetName();
    return !name.empty() && name[0] != u'#';
}

// False whenever the text is shorter than the prefix, so the substring is never taken out of
// range.
bool StartsWith(const String& text, StringView prefix) {
    return text.size() >= prefix.size() && StringView(text).substr(0, prefix.size()) == prefix;
}

// False whenever the text is shorter than the suffix, so the start offset never underflows.
bool EndsWith(const String& text, StringView suffix) {
    return text.size() >= suffix.size() && StringView(text).substr(text.size() - suffix.size()) == suffix;
}

/// A quoted text without its quotes (doubled quotes inside become one); a last remaining quote
/// is dropped.
String Dequote(const String& text) {
    // Text that does not start with a quote is returned unchanged.
    if (text.empty() || text[0] != u'"')
        return text;
    String result;
    size_t i = 1;
    for (; i < text.size(); ++i) {
        if (text[i] == u'"') {
            // Two quotes in a row stand for one literal quote, while a single quote ends the text
            // and everything after it is dropped; for "a""b"c the loop yields a"b.
            if (i + 1 < text.size() && text[i + 1] == u'"') {
                result += u'"';
                ++i;
                continue;
            }
            break;
        }
        result += text[i];
    }
    // This runs after the loop and strips a trailing quote the loop appended: for "a""" the loop
    // yields a" and this leaves a.
    if (!result.empty() && result.back() == u'"')
        result.pop_back();
    return result;
}

String NodeText(const IXMLNodePtr& node) {
    // A null node gives empty text, so callers can pass the result of a lookup that found nothing.
    return node ? node->GetValue().AsString() : String();
}

/// The text with every character XML 1.0 does not allow (control characters other than tab,
/// line feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates) replaced by U+FFFD: an
/// exception's message may quote request data such as a header, and the fault must stay XML.
String XmlCharacters(const String& text) {
    String result = text;
    for (size_t i = 0; i < result.size(); ++i) {
        const Char c = result[i];
        // A well-formed high-low pair is kept and both of its units are skipped, so only lone
        // surrogates reach the replacement below.
        if (IsSurrogatePairAt(result, i)) {
            ++i;
            continue;
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (control || c == 0xFFFE || c == 0xFFFF || IsSurrogate(c))
            result[i] = 0xFFFD;
    }
    return result;
}

TGUID GuidFromText(const String& text) {
    // Braces are added only when the text has no '{', so bare and braced GUID texts both parse.
    return StringToGUID(text.find(u'{') == String::npos ? u"{" + text + u"}" : text);
}

} // namespace

// ---- Construction -------------------------------------------------------------------------

TROSOAPMessage::TROSOAPMessage(TComponent* aOwner) : TROMessage(aOwner), fXMLMessage(NewDocument()) {
    // The setter is used so the stored field and the serializer start with the same default
    // options.
    SetSerializationOptions(DefaultXMLSerializationOptions());
}

TROSOAPMessage::~TROSOAPMessage() {
    // The node references are dropped in the body, before the document member itself is destroyed.
    ReleaseNodes();
}

std::unique_ptr<TROSerializer> TROSOAPMessage::CreateSerializer() {
    // The serializer starts on the current message node; Initialize and ParseEnvelope later
    // repoint it with SetStorageRef.
    auto serializer = std::make_unique<TROXMLSerializer>(fMessageNode);
    serializer->SetSerializationOptions(DefaultXMLSerializationOptions());
    return serializer;
}

TROXMLSerializer& TROSOAPMessage::XmlSerializer() {
    // The downcast holds as long as the serializer is the TROXMLSerializer made by
    // CreateSerializer.
    return static_cast<TROXMLSerializer&>(GetSerializer());
}

TROXMLSerializationOptions TROSOAPMessage::SerializationOptions() const {
    return fSerializationOptions;
}

void TROSOAPMessage::SetSerializationOptions(TROXMLSerializationOptions Value) {
    fSerializationOptions = Value;
    // Keeps the field and the serializer's copy in step: SoapMode and the writers here read the
    // field, while the serializer writes with its own copy.
    XmlSerializer().SetSerializationOptions(Value);
}

TROSoapMode TROSOAPMessage::SoapMode() const {
    const TROXMLSerializationOptions o = SerializationOptions();
    const bool document = o.Contains(xsoDocument), untyped = o.Contains(xsoSendUntyped);
    // Without xsoDocument, xsoSendUntyped alone chooses between literal and encoded RPC.
    if (!document)
        return untyped ? sRPCLiteral : sRPCEncoding;
    // Document style counts as document-literal only when it is untyped and none of the multi-ref
    // or encoded flags is set; any other document combination is sUnknown, for example xsoDocument
    // together with xsoEncodedXML.
    if (untyped && !o.Contains(xsoWriteMultiRefArray) && !o.Contains(xsoWriteMultiRefObject) &&
        !o.Contains(xsoEncodedXML))
        return sDocumentLiteral;
    return sUnknown;
}

void TROSOAPMessage::SetSoapMode(TROSoapMode Value) {
    TROXMLSerializationOptions o = SerializationOptions();
    // The three flags of encoded output, which are switched on or off together.
    const TROXMLSerializationOptions multiRef{xsoWriteMultiRefArray, xsoWriteMultiRefObject, xsoEncodedXML};
    switch (Value) {
    case sRPCEncoding:
        // RPC-encoded is typed, not document style, and has the multi-ref flags on.
        o = (o - TROXMLSerializationOptions{xsoSendUntyped, xsoDocument}) + multiRef;
        break;
    case sRPCLiteral:
        o = (o + TROXMLSerializationOptions{xsoSendUntyped}) - multiRef - TROXMLSerializationOptions{xsoDocument};
        break;
    case sDocumentLiteral:
        o = (o + TROXMLSerializationOptions{xsoSendUntyped, xsoDocument}) - multiRef;
        break;
    // sUnknown leaves the options untouched.
    case sUnknown:
        return;
    }
    SetSerializationOptions(o);
}

void TROSOAPMessage::Assign(const TPersistent* Source) {
    // The base part is copied first; a source of another class contributes only that part.
    TROMessage::Assign(Source);
    auto* source = dynamic_cast<const TROSOAPMessage*>(Source);
    if (!source)
        return;
    // The configured message is only read here: clones are made on several threads at once.
    const TROSOAPMessage& from = *source;
    fCustomLocation = from.fCustomLocation;
    OnSOAPFault = from.OnSOAPFault;
    OnEnvelopeComplete = from.OnEnvelopeComplete;
    OnWriteEnvelopeAttribute = from.OnWriteEnvelopeAttribute;
    OnAfterParseEnvelope = from.OnAfterParseEnvelope;
    OnBeforeParseEnvelope = from.OnBeforeParseEnvelope;
    // The options are copied before the mode, so SetSoapMode then normalises the mode flags to the
    // source's mode; for example, an RPC-encoded source without the multi-ref flags has them added
    // here.
    SetSerializationOptions(from.SerializationOptions());
    fServerTargetNamespace = from.fServerTargetNamespace;
    SetSoapMode(from.SoapMode());
}

bool TROSOAPMessage::IsValidMessage(const std::uint8_t* aData, std::int64_t aLength) {
    // Null data or a non-positive length is never a message.
    if (!aData || aLength <= 0)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(aData), size_t(aLength));
    // This is a byte search for the literal prefixed element name; the bytes are not parsed as XML
    // here.
    return text.find("SOAP-ENV:Envelope") != std::string_view::npos;
}

// ---- The document and its nodes -----------------------------------------------------------

IXMLDocumentPtr TROSOAPMessage::GetXMLDocument() {
    // Root creation is deferred to the first call after StartEnvelope; reading passes an empty
    // root name, which takes the plain New call.
    if (fNeedInit) {
        // The document layer binds a prefix only with its namespace, so the envelope's root is
        // made in the envelope namespace; the declaration then stands first on the element.
        if (PrefixOf(fInitStr) == u"SOAP-ENV")
            fXMLMessage->New(fInitStr, false,
                             SerializationOptions().Contains(xsoSoap12) ? Soap12FrameworkNamespaceURI
                                                                        : Soap11EnvelopeNamespaceURI);
        else
            fXMLMessage->New(fInitStr);
        // Cleared after New, so each StartEnvelope yields exactly one new root.
        fNeedInit = false;
    }
    return fXMLMessage;
}

void TROSOAPMessage::ReleaseNodes() {
    // Only the cached node pointers are dropped; the document stays, and the next build or parse
    // fills the pointers again.
    fEnvNode.reset();
    fHeaderNode.reset();
    fBodyNode.reset();
    fMessageNode.reset();
    fFaultNode.reset();
}

IXMLNodePtr TROSOAPMessage::HeaderNode() {
    // The header is created lazily under the envelope; while no envelope node is cached the result
    // is null.
    if (!fHeaderNode && fEnvNode)
        fHeaderNode = fEnvNode->Add(u"SOAP-ENV:Header");
    return fHeaderNode;
}

void TROSOAPMessage::StartEnvelope(const String& aRootName) {
    // The old header is forgotten; the root named here is created on the next GetXMLDocument.
    fHeaderNode.reset();
    fNeedInit = true;
    fInitStr = aRootName;
}

void TROSOAPMessage::DefaultServerTargetNamespace() {
    // A namespace that is already set, by the property or by an earlier call, is kept.
    if (!fServerTargetNamespace.empty())
        return;
    // Next comes the service attribute TargetNamespace, and last DefaultNamespaceURI.
    fServerTargetNamespace = GetServiceAttributeValue(String(), u"TargetNamespace");
    if (fServerTargetNamespace.empty())
        fServerTargetNamespace = DefaultNamespaceURI;
}

void TROSOAPMessage::NormaliseLibraryName() {
    // An empty name becomes DefaultLibrary, and a name without a colon gets the urn: prefix, so
    // Lib becomes urn:Lib while a name already holding a colon stays as it is.
    if (fLibraryName.empty())
        fLibraryName = u"DefaultLibrary";
    if (fLibraryName.find(u':') == String::npos)
        fLibraryName = u"urn:" + fLibraryName;
}

void TROSOAPMessage::WriteEnvelopeAttribute(const String& aName, const String& aValue) {
    String name = aName;
    // xmlns:HNS always takes the current server target namespace, whatever value the caller
    // passes.
    String value = aName == u"xmlns:HNS" ? fServerTargetNamespace : aValue;
    bool canWrite = true;
    // The handler may rename the attribute, change its value or veto it by clearing canWrite.
    if (OnWriteEnvelopeAttribute)
        OnWriteEnvelopeAttribute(this, name, value, canWrite);
    if (canWrite)
        fEnvNode->AddAttribute(name, Variant(value));
}

void TROSOAPMessage::WriteEnvelopeAttributes(bool aWithNamespaces) {
    const TROXMLSerializationOptions o = SerializationOptions();
    WriteEnvelopeAttribute(u"xmlns:xsd", XsdNamespaceURI);
    WriteEnvelopeAttribute(u"xmlns:xsi", XsiNamespaceURI);
    // fNamespaces holds namespace=prefix lines, so each entry is written as xmlns:prefix with the
    // namespace as its value.
    if (aWithNamespaces)
        for (int i = 0; i < fNamespaces.Count(); ++i)
            WriteEnvelopeAttribute(u"xmlns:" + fNamespaces.ValueFromIndex(i), fNamespaces.Names(i));
    WriteEnvelopeAttribute(u"xmlns:HNS", fServerTargetNamespace);
    // The SOAP encoding namespace is declared only for typed output.
    if (!o.Contains(xsoSendUntyped))
        WriteEnvelopeAttribute(u"xmlns:SOAP-ENC", SoapEncodingNamespaceURI);
    // The envelope namespace follows the selected SOAP version.
    WriteEnvelopeAttribute(u"xmlns:SOAP-ENV",
                           o.Contains(xsoSoap12) ? Soap12FrameworkNamespaceURI : Soap11EnvelopeNamespaceURI);
}

// ---- Writing ------------------------------------------------------------------------------

void TROSOAPMessage::InitializeForLibrary(const std::shared_ptr<IROTransport>& aTransport, const String& aLibraryName,
                                          const String& anInterfaceName, const String& aMessageName, int aType) {
    fLibraryName = aLibraryName;
    // An action set by a custom attribute survives; any other is cleared so Initialize rebuilds it
    // from the new library name.
    if (!fActionIsCustom)
        fSoapAction.clear();
    Initialize(aTransport, anInterfaceName, aMessageName, aType);
}

void TROSOAPMessage::Initialize(const std::shared_ptr<IROTransport>& aTransport, const String& anInterfaceName,
                                const String& aMessageName, int aType) {
    // A change of interface or message name makes the cached action stale.
    if (!fActionIsCustom && (anInterfaceName != GetInterfaceName() || aMessageName != GetMessageName()))
        fSoapAction.clear();
    TROMessage::Initialize(aTransport, anInterfaceName, aMessageName, aType);
    fWritingFault = false;
    // Every call starts a new root, so no node of a previous message is reused.
    StartEnvelope(u"SOAP-ENV:Envelope");
    DefaultServerTargetNamespace();
    // Only requests and responses inherit the server target namespace, and only when no
    // per-operation target namespace is set.
    if ((aType == MessageTypeRequest || aType == MessageTypeResponse) && fTargetNamespace.empty())
        fTargetNamespace = fServerTargetNamespace;

    const TROXMLSerializationOptions o = SerializationOptions();
    const bool document = o.Contains(xsoDocument);
    String ns;
    // Document style prefers the input namespace, then the target namespace, then the library
    // name.
    if (document)
        ns = !fInputNamespace.empty() ? fInputNamespace : !fTargetNamespace.empty() ? fTargetNamespace : fLibraryName;
    else {
        // RPC style treats DefaultNamespaceURI the same as an empty value and falls through to the
        // target namespace, then to Library-Interface.
        ns = fInputNamespace;
        if (ns.empty() || ns == DefaultNamespaceURI)
            ns = fTargetNamespace;
        if (ns.empty() || ns == DefaultNamespaceURI)
            ns = fLibraryName + u"-" + anInterfaceName;
    }

    TStrings& headers = GetHttpHeaders();
    // The action is built only when it is neither cached nor custom; library Lib, interface Svc
    // and message Sum give urn:Lib-Svc#Sum, which is sent in quotes.
    if (fSoapAction.empty() && !fActionIsCustom) {
        fSoapAction = u"urn:" + fLibraryName + u"-" + anInterfaceName + u"#" + aMessageName;
        headers.SetValue(u"SOAPAction", u"\"" + fSoapAction + u"\"");
    }
    // SOAP 1.2 also carries the action as a parameter of the content type.
    fhttp_ContentType =
        o.Contains(xsoSoap12) ? u"application/soap+xml; charset=utf-8; action=" + fSoapAction : String(SoapContentType);

    // GetXMLDocument creates the root here from the name that StartEnvelope stored.
    fEnvNode = GetXMLDocument()->GetDocumentNode();
    WriteEnvelopeAttributes(true);
    // Header is added before Body, so the two stand in that order under the envelope.
    fHeaderNode = fEnvNode->Add(u"SOAP-ENV:Header");
    fBodyNode = fEnvNode->Add(u"SOAP-ENV:Body");
    fFaultNode.reset();
    // RPC style marks the body as SOAP-encoded.
    if (!document)
        fBodyNode->AddAttribute(u"SOAP-ENV:encodingStyle", Variant(String(SoapEncodingNamespaceURI)));
    NormaliseLibraryName();
    // The ro prefix is bound to the target namespace, or to the normalised library name when the
    // target namespace is empty.
    fBodyNode->AddAttribute(u"xmlns:ro", Variant(fTargetNamespace.empty() ? fLibraryName : fTargetNamespace));

    String operation = aMessageName;
    // A leading underscore is not part of the element name, so _Sum becomes Sum.
    if (!operation.empty() && operation[0] == u'_')
        operation.erase(0, 1);
    // An override name for this direction replaces the name outright; otherwise document style
    // prefixes the interface and three underscores, giving Svc___Sum, which FindNames splits again
    // on reading.
    const String& overrideName = aType == MessageTypeRequest ? fOverrideInputName : fOverrideOutputName;
    if (!overrideName.empty())
        operation = overrideName;
    else if (document)
        operation = anInterfaceName + u"___" + operation;
    // For example, library Lib and interface Svc in RPC style give Lib-Svc here, which becomes
    // urn:Lib-Svc.
    if (ns.find(u':') == String::npos)
        ns = u"urn:" + ns;

    // With xsoSkipOperationName the parameters go straight into Body.
    fMessageNode = fBodyNode;
    if (!o.Contains(xsoSkipOperationName)) {
        // A per-direction message namespace takes precedence over the namespace computed above.
        const String& messageNs =
            aType == MessageTypeRequest ? fSoapInputMessageNamespace : fSoapOutputMessageNamespace;
        AddOperationNode(operation, messageNs.empty() ? ns : messageNs);
    }
    TROXMLSerializer& serializer = XmlSerializer();
    // Each children namespace applies only to its own direction; other message types leave the
    // serializer's namespace unchanged.
    if (aType == MessageTypeRequest && !fChInNs.empty())
        serializer.SetCurrentNamespace(fChInNs);
    else if (aType == MessageTypeResponse && !fChOutNs.empty())
        serializer.SetCurrentNamespace(fChOutNs);
    // Set last, so the serializer writes into the operation element, or into Body, that was just
    // created.
    serializer.SetStorageRef(fMessageNode);
}

void TROSOAPMessage::AddOperationNode(const String& anOperationName, const String& aNamespace) {
    TROXMLSerializer& serializer = XmlSerializer();
    // Untyped output names the element with the prefix the serializer holds for this namespace.
    if (SerializationOptions().Contains(xsoSendUntyped)) {
        serializer.SetCurrentNamespace(aNamespace);
        fMessageNode = fBodyNode->Add(serializer.CurrentPrefix() + u":" + anOperationName, aNamespace);
        return;
    }
    String name = anOperationName;
    // Typed output always uses the prefix NS1 and declares it on the element itself; a leading
    // urn: is removed from the name, so urn:Sum gives NS1:Sum.
    if (StartsWith(name, u"urn:"))
        name.erase(0, 4);
    fMessageNode = fBodyNode->Add(u"NS1:" + name, aNamespace);
    fMessageNode->AddAttribute(u"xmlns:NS1", Variant(aNamespace));
}

void TROSOAPMessage::InitializeContentType(const std::shared_ptr<IROTransport>&, const String&, const String&,
                                           const String&) {
    // Sets fWritingFault, which makes WriteTransportInfo send an empty SOAPAction; Initialize
    // clears the flag again.
    fhttp_ContentType = SoapContentType;
    fWritingFault = true;
}

void TROSOAPMessage::Finalize() {
    TROMessage::Finalize();
    // The action lasts for a single message unless it came from an attribute.
    if (!fActionIsCustom)
        fSoapAction.clear();
    // A document-style Body left empty still gets an element, named after the message and placed
    // in the interface name's namespace.
    if (SerializationOptions().Contains(xsoDocument) && fBodyNode && fBodyNode->GetChildrenCount() == 0)
        AddOperationNode(GetMessageName(), GetInterfaceName());
}

void TROSOAPMessage::WithParameterPlace(const String& aName, const std::function<void()>& aOperation) {
    // The leading underscore is dropped here as in Initialize, so HeaderParams lists the plain
    // name.
    String name = aName;
    if (!name.empty() && name[0] == u'_')
        name.erase(0, 1);
    // A parameter not listed in HeaderParams is written wherever the serializer already points.
    if (fHeaderParams.IndexOf(name) < 0)
        return aOperation();
    TROXMLSerializer& serializer = XmlSerializer();
    // For a listed parameter the serializer is pointed at the SOAP header, and the guard restores
    // the previous node even if the operation throws.
    IXMLNodePtr saved = serializer.CurrentNode();
    serializer.SetStorageRef(HeaderNode());
    const TScopeExit restore([&] { serializer.SetStorageRef(saved); });
    aOperation();
}

void TROSOAPMessage::SaveEnvelope(TStream& aStream) {
    IXMLNodePtr header = HeaderNode();
    const String clientID = GUIDToString(GetClientID());
    // Document style writes the client ID as the ID child of ROClientIDHeader in
    // DefaultNamespaceURI, and RPC style as the text of HNS:ROClientID; ParseEnvelope reads both
    // shapes.
    if (SerializationOptions().Contains(xsoDocument)) {
        IXMLNodePtr id = header->Add(u"ROClientIDHeader", DefaultNamespaceURI);
        // A mustUnderstand of 0 lets a receiver that does not know this header ignore it.
        id->AddAttribute(u"SOAP-ENV:mustUnderstand", Variant(String(u"0")));
        id->Add(u"ID")->SetValue(Variant(clientID));
    } else {
        IXMLNodePtr id = header->Add(u"HNS:ROClientID", fServerTargetNamespace);
        id->AddAttribute(u"SOAP-ENV:mustUnderstand", Variant(String(u"0")));
        id->SetValue(Variant(clientID));
    }
    // The handler runs after the ID header has been added, so it sees the finished envelope.
    if (OnEnvelopeComplete)
        OnEnvelopeComplete(this);
    // Position and size are reset so a reused stream holds only this envelope.
    aStream.SetPosition(0);
    aStream.SetSize(0);
    GetXMLDocument()->SaveToStream(aStream);
}

void TROSOAPMessage::WriteToStream(TStream& aStream) {
    SaveEnvelope(aStream);
    // The base write follows once the envelope has been saved into the stream.
    TROMessage::WriteToStream(aStream);
}

void TROSOAPMessage::WriteTransportInfo(const std::shared_ptr<IROTransport>& aTransport) {
    TROMessage::WriteTransportInfo(aTransport);
    // Reset on every call, so ResetTransportInfo clears the URL only when this call set it.
    fTargetLocationWasSet = false;
    auto http = std::dynamic_pointer_cast<IROHTTPTransport>(aTransport);
    if (!http)
        return;
    // A fault raised before the answer was started has no header list; it is typed all the same.
    if (!fhttp_ContentType.empty())
        http->SetContentType(fhttp_ContentType);
    // The attribute's target URL is applied only when the transport has no URL of its own.
    fTargetLocationWasSet = http->GetTargetUrl().empty();
    if (fActionIsCustom)
        fSoapAction = fAttr_Action;
    // A fault answers with the empty action as every response does: the request's text never
    // goes back into a header.
    const String action = fWritingFault ? String() : fSoapAction;
    // The action is sent in quotes with inner quotes doubled, the reverse of Dequote, so a"b goes
    // out as "a""b".
    String quoted = u"\"";
    for (Char c : action) {
        quoted += c;
        if (c == u'"')
            quoted += c;
    }
    quoted += u'"';
    http->SetHeader(u"SOAPAction", quoted);
    if (fTargetLocationWasSet)
        http->SetTargetUrl(fAttr_TargetUrl);
}

void TROSOAPMessage::ResetTransportInfo(const std::shared_ptr<IROTransport>& aTransport) {
    TROMessage::ResetTransportInfo(aTransport);
    // The URL is cleared only if WriteTransportInfo filled it in, which leaves a URL the caller
    // configured in place.
    if (!fTargetLocationWasSet)
        return;
    if (auto http = std::dynamic_pointer_cast<IROHTTPTransport>(aTransport))
        http->SetTargetUrl(String());
}

// ---- Per-operation attributes -------------------------------------------------------------

void TROSOAPMessage::ApplyAttributes() {
    TROMessage::ApplyAttributes();
    // Reset for each operation; only an Action or a SoapActionIsEmpty attribute sets it again.
    fActionIsCustom = false;
    String style, use;
    const std::vector<String>& names = AttributesNames();
    const std::vector<String>& values = AttributesValues();
    // Names and values are paired by index, and entries beyond the shorter list are ignored.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const String& name = names[i];
        const String& value = values[i];
        // fault_X=Y becomes the remap line X=Y, which ReadException looks up by detail element
        // name; this prefix is matched case-sensitively, while the other names use SameText.
        if (StartsWith(name, u"fault_"))
            fExceptionRemap.Add(name.substr(6) + u"=" + value);
        else if (SameText(name, u"InputNamespace"))
            fInputNamespace = value;
        else if (SameText(name, u"Action")) {
            fAttr_Action = value;
            fActionIsCustom = true;
        } else if (SameText(name, u"SoapActionIsEmpty")) {
            // An empty but custom action is sent as a SOAPAction header of two quotes.
            fAttr_Action.clear();
            fActionIsCustom = true;
        } else if (SameText(name, u"Location"))
            fAttr_TargetUrl = value;
        else if (SameText(name, u"Style"))
            style = value;
        else if (SameText(name, u"Use"))
            use = value;
        else if (SameText(name, u"SoapInputMessageNamespace"))
            fSoapInputMessageNamespace = value;
        else if (SameText(name, u"SoapOutputMessageNamespace"))
            fSoapOutputMessageNamespace = value;
        else if (SameText(name, u"SOAPInputNameOverride"))
            fOverrideInputName = value;
        else if (SameText(name, u"SOAPOutputNameOverride"))
            fOverrideOutputName = value;
        else if (SameText(name, u"TargetNamespace"))
            fTargetNamespace = value;
        else if (SameText(name, u"Version")) {
            // Any version text other than 1.2 selects SOAP 1.1.
            TROXMLSerializationOptions o = SerializationOptions();
            if (value == u"1.2")
                o.Include(xsoSoap12);
            else
                o.Exclude(xsoSoap12);
            SetSerializationOptions(o);
        } else if (SameText(name, u"InputChildrenNamespace"))
            fChInNs = value;
        else if (SameText(name, u"OutputChildrenNamespace"))
            fChOutNs = value;
        else if (SameText(name, u"HeaderParams"))
            fHeaderParams.SetCommaText(value);
        else if (SameText(name, u"Namespaces"))
            fNamespaces.SetCommaText(value);
    }
    // Use=literal with Style=document gives document-literal, any other non-empty style gives
    // RPC-literal, and no style re-applies the current mode; any other non-empty Use gives
    // RPC-encoded, and an empty Use changes nothing.
    if (SameText(use, u"literal"))
        SetSoapMode(SameText(style, u"document") ? sDocumentLiteral : !style.empty() ? sRPCLiteral : SoapMode());
    else if (!use.empty())
        SetSoapMode(sRPCEncoding);
}

void TROSOAPMessage::ClearAttributes() {
    // Of this class's per-operation fields only these four are cleared here.
    fTargetNamespace.clear();
    fExceptionRemap.Clear();
    fOverrideInputName.clear();
    fOverrideOutputName.clear();
    TROMessage::ClearAttributes();
}

// ---- Reading ------------------------------------------------------------------------------

void TROSOAPMessage::ReadTransportInfo(const std::shared_ptr<IROTransport>& aTransport) {
    TROMessage::ReadTransportInfo(aTransport);
    if (auto http = std::dynamic_pointer_cast<IROHTTPTransport>(aTransport)) {
        // The raw header value is kept with its quotes; FindNames dequotes it.
        fSoapAction = http->GetHeader(u"SOAPAction");
        // When the service query parameter is present, it overrides the service name that
        // FindNames derives in its last step.
        fServiceName = http->GetQueryParameter(u"service");
    } else {
        // Non-HTTP transports carry no action or service name, so both are cleared instead of
        // being left from an earlier message.
        fSoapAction.clear();
        fServiceName.clear();
    }
}

void TROSOAPMessage::ReadFromStream(TStream& aStream) {
    TROMessage::ReadFromStream(aStream);
    // Parsing starts from the beginning of the stream, whatever the base has read.
    aStream.SetPosition(0);
    // With an empty root name, the load supplies the root.
    StartEnvelope(String());
    try {
        GetXMLDocument()->LoadFromStream(aStream);
    } catch (const Exception& e) {
        // After a failed load a fresh document replaces the half-filled one, and all node pointers
        // are dropped.
        fXMLMessage = NewDocument();
        StartEnvelope(String());
        ReleaseNodes();
        aStream.SetPosition(0);
        // A stream that begins with these six bytes is reported as a binary header instead of as a
        // parse error.
        char head[6] = {};
        const std::int64_t n = aStream.Read(head, 6);
        if (n == 6 && std::string_view(head, 6) == "rorock")
            RaiseInvalidStream(SInvalidBinaryHeader, {}, aStream);
        // Any other load failure is wrapped in SCannotParse together with the parser's message.
        throw EROException(SCannotParse, {e.Message()});
    }
    // A fault envelope carries no call and is handed to ProcessException.
    if (!ParseEnvelope())
        ProcessException();
}

bool TROSOAPMessage::ParseEnvelope() {
    // Pointers left from a previous parse must not survive into this one.
    ReleaseNodes();
    fEnvNode = GetXMLDocument()->GetDocumentNode();
    // The handler runs before any check is made.
    if (OnBeforeParseEnvelope)
        OnBeforeParseEnvelope(this);
    // Only the local name is checked, so Envelope with any prefix is accepted.
    if (LocalOf(fEnvNode->GetName()) != u"Envelope")
        throw EROException(SInvalidEnvelope, {String(SNoEnvelope)});

    TROXMLSerializationOptions o = SerializationOptions();
    const String envelopeNs = fEnvNode->GetNamespace();
    // Only Soap12FrameworkNamespaceURI turns xsoSoap12 on; every other namespace,
    // Soap12EnvelopeNamespaceURI included, turns it off before the check below.
    if (envelopeNs == Soap12FrameworkNamespaceURI)
        o.Include(xsoSoap12);
    else
        o.Exclude(xsoSoap12);
    SetSerializationOptions(o);
    // A genuine SOAP 1.2 client cannot read the SOAP 1.1 answer this service gives; SOAP 1.1
    // answers a foreign envelope namespace with VersionMismatch and runs nothing.
    if (envelopeNs == Soap12EnvelopeNamespaceURI)
        throw EROSoapVersionMismatch(SVersionMismatch);

    // Children are walked from sibling to sibling: reaching one by its index starts from the first
    // each time, which costs the square of the count in an envelope padded with comments.
    for (IXMLNodePtr child = fEnvNode->GetFirstChild(); child; child = child->GetNextSibling()) {
        const String local = LocalOf(child->GetName());
        // If there are several Body elements the last one wins, since each one found resets the
        // message and fault nodes.
        if (local == u"Body") {
            fBodyNode = child;
            fMessageNode.reset();
            fFaultNode.reset();
            // The first element: text, comments and processing instructions are no message.
            for (IXMLNodePtr item = child->GetFirstChild(); item; item = item->GetNextSibling()) {
                if (!IsElement(item))
                    continue;
                // A Fault element also becomes the message node, so the missing-message check
                // passes for faults; its prefix is kept in fFaultNameSpace.
                if (LocalOf(item->GetName()) == u"Fault") {
                    fFaultNode = item;
                    fFaultNameSpace = PrefixOf(item->GetName());
                }
                fMessageNode = item;
                break;
            }
        } else if (local == u"Header") {
            fHeaderNode = child;
            for (IXMLNodePtr item = child->GetFirstChild(); item; item = item->GetNextSibling()) {
                const String itemLocal = LocalOf(item->GetName());
                // In the document-style header, the text of the first ID child is the client ID.
                if (itemLocal == u"ROClientIDHeader") {
                    for (IXMLNodePtr id = item->GetFirstChild(); id; id = id->GetNextSibling()) {
                        if (LocalOf(id->GetName()) != u"ID")
                            continue;
                        const String text = NodeText(id);
                        // An empty ID leaves the client ID as it was.
                        if (!text.empty())
                            SetClientID(GuidFromText(text));
                        break;
                    }
                } else if (itemLocal == u"ROClientID") {
                    const String text = NodeText(item);
                    if (!text.empty())
                        SetClientID(GuidFromText(text));
                    break;
                }
            }
        }
    }
    if (!fBodyNode)
        throw EROException(SInvalidEnvelope, {String(SNoBody)});
    if (!fMessageNode)
        throw EROException(SInvalidEnvelope, {String(SNoMessage)});
    // A fault is signalled by returning false before any names are looked up.
    if (fFaultNode)
        return false;

    FindNames();
    TROXMLSerializer& serializer = XmlSerializer();
    // With xsoSkipOperationName the parameters are read straight from Body, matching how
    // Initialize writes them.
    serializer.SetStorageRef(o.Contains(xsoSkipOperationName) ? fBodyNode : fMessageNode);
    if (OnAfterParseEnvelope)
        OnAfterParseEnvelope(this);
    // This runs after OnAfterParseEnvelope and re-applies the serializer's current options through
    // its setter.
    serializer.SetSerializationOptions(serializer.SerializationOptions());
    return true;
}

void TROSOAPMessage::FindNames() {
    const bool document = SerializationOptions().Contains(xsoDocument);
    // The service starts as the query parameter, which also wins in step C.
    String library, service = fServiceName, operation;

    // A. The SOAPAction: urn:Library-Service#Operation.
    if (!fSoapAction.empty() || fActionIsCustom) {
        // Quotes and the scheme are removed, so "urn:Lib-Svc#Sum" becomes Lib-Svc#Sum.
        String a = Dequote(fSoapAction);
        if (size_t colon = a.find(u':'); colon != String::npos)
            a.erase(0, colon + 1);
        // With a service query parameter, the service's remap_ attributes may map the action to an
        // operation; the library is then the first non-empty namespace among the message, Body and
        // envelope nodes.
        if (!fServiceName.empty()) {
            operation = FindRemappedOperation(a);
            if (!operation.empty())
                for (const IXMLNodePtr& node : {fMessageNode, fBodyNode, fEnvNode})
                    if (String ns = node->GetNamespace(); !ns.empty()) {
                        library = ns;
                        break;
                    }
        }
        if (operation.empty()) {
            // A second colon prefix is stripped as well.
            if (size_t colon = a.find(u':'); colon != String::npos)
                a.erase(0, colon + 1);
            const size_t dash = a.find(u'-');
            // Both '-' and '#' are required: Lib-Svc#Sum gives library Lib, service Svc and
            // operation Sum; without them the action contributes nothing.
            if (dash != String::npos && a.find(u'#') != String::npos) {
                library = a.substr(0, dash);
                a.erase(0, dash + 1);
                const size_t hash = a.find(u'#');
                // A '#' that stands only before the dash, as in X#Y-Svc, leaves a text without
                // '#', which becomes the service alone.
                if (hash == String::npos) {
                    service = a;
                } else {
                    service = a.substr(0, hash);
                    operation = a.substr(hash + 1);
                }
            }
        }
    }

    const String local = LocalOf(fMessageNode->GetName());
    // B. A document-style element Service___Operation (also behind an empty SOAPAction).
    if (operation.empty() && document) {
        if (size_t p = local.find(u"___"); p != String::npos) {
            service = local.substr(0, p);
            operation = local.substr(p + 3);
            library = fMessageNode->GetNamespace();
        }
    }

    // C. The namespaces and the element name.
    if (library.empty() || service.empty() || operation.empty()) {
        String s;
        // The source text is the first urn: namespace of the message, Body or envelope without its
        // urn: prefix; failing that, it is the value of the message element's first attribute.
        for (const IXMLNodePtr& node : {fMessageNode, fBodyNode, fEnvNode})
            if (String ns = node->GetNamespace(); StartsWith(ns, u"urn:")) {
                s = ns.substr(4);
                break;
            }
        const bool hasAttributes = fMessageNode->GetAttributeCount() > 0;
        if (s.empty() && hasAttributes)
            s = NodeText(fMessageNode->GetAttributes(0));
        // From Lib-Svc, the library is Lib and the service Svc; a colon before the dash skips a
        // prefix, and with no dash, or a dash before the colon, the library is empty.
        const size_t colon = s.find(u':');
        const size_t dash = s.find(u'-');
        const size_t start = colon == String::npos ? 0 : colon + 1;
        library = dash == String::npos || dash < start ? String() : s.substr(start, dash - start);
        if (dash != String::npos)
            service = s.substr(dash + 1);
        else if (!s.empty())
            service = s;
        else
            service = hasAttributes ? NodeText(fMessageNode->GetAttributes(0)) : String();
        if (StartsWith(service, u"urn:"))
            service.erase(0, 4);
        // In document style a Svc___Sum element name again decides the service and operation.
        if (size_t p = local.find(u"___"); document && p != String::npos) {
            service = local.substr(0, p);
            operation = local.substr(p + 3);
        } else {
            operation = local;
            // Otherwise the element name is the operation; in document style a Svc_ prefix and an
            // In or Out suffix are cut, so Svc_SumIn gives Sum.
            if (document && StartsWith(local, service + u"_")) {
                operation = local.substr(service.size() + 1);
                if (EndsWith(operation, u"In"))
                    operation.resize(operation.size() - 2);
                if (EndsWith(operation, u"Out"))
                    operation.resize(operation.size() - 3);
            }
        }
        if (!fServiceName.empty())
            service = fServiceName;
    }
    // Empty results are stored as they are; nothing here raises for a missing name.
    fLibraryName = library;
    SetInterfaceName(service);
    SetMessageName(operation);
}

String TROSOAPMessage::FindRemappedOperation(const String& anAction) {
    // Without an attribute list for the service there is no remap.
    TStringList* list = FindServiceAttributeList(fServiceName, false);
    if (!list)
        return {};
    String found;
    // Lines take the form remap_Operation=action, and the value matches the action as it is or
    // after its first colon; walking from the end and overwriting returns the match with the
    // lowest index, so remap_Sum=urn:Add with action Add gives Sum.
    for (int i = list->Count() - 1; i >= 0; --i) {
        const String line = list->Get(i);
        if (!StartsWith(line, u"remap_"))
            continue;
        const size_t eq = line.find(u'=');
        if (eq == String::npos)
            continue;
        const String value = line.substr(eq + 1);
        const size_t colon = value.find(u':');
        if (value == anAction || (colon != String::npos && value.substr(colon + 1) == anAction))
            found = line.substr(6, eq - 6);
    }
    return found;
}

// ---- Faults -------------------------------------------------------------------------------

void TROSOAPMessage::WriteException(TStream& aStream, const Exception& E) {
    // A new envelope is built after the base write, discarding whatever the operation had written.
    TROMessage::WriteException(aStream, E);
    StartEnvelope(u"SOAP-ENV:Envelope");
    DefaultServerTargetNamespace();
    const TROXMLSerializationOptions o = SerializationOptions();
    const bool soap12 = o.Contains(xsoSoap12);
    // Node pointers are dropped before the root is created anew.
    ReleaseNodes();
    fEnvNode = GetXMLDocument()->GetDocumentNode();
    // The fNamespaces declarations used for normal answers are left out here.
    WriteEnvelopeAttributes(false);
    fHeaderNode = fEnvNode->Add(u"SOAP-ENV:Header");
    fBodyNode = fEnvNode->Add(u"SOAP-ENV:Body");
    if (!o.Contains(xsoDocument))
        fBodyNode->AddAttribute(u"SOAP-ENV:encodingStyle", Variant(String(SoapEncodingNamespaceURI)));
    NormaliseLibraryName();
    // In a fault, ro is bound to the library name and not to a target namespace.
    fBodyNode->AddAttribute(u"xmlns:ro", Variant(fLibraryName));

    fFaultNode = fBodyNode->Add(u"SOAP-ENV:Fault");
    fMessageNode = fFaultNode;
    // A version mismatch gets the VersionMismatch code and no detail; any other fault uses the
    // exception's class name as its code.
    const bool versionMismatch = dynamic_cast<const EROSoapVersionMismatch*>(&E) != nullptr;
    // SOAP 1.2 uses the element names Code and Reason, SOAP 1.1 uses faultcode and faultstring;
    // ReadException accepts both.
    fFaultNode->Add(soap12 ? u"Code" : u"faultcode", u"*")
        ->SetValue(Variant(versionMismatch ? String(u"SOAP-ENV:VersionMismatch") : E.ClassName()));
    fFaultNode->Add(soap12 ? u"Reason" : u"faultstring", u"*")->SetValue(Variant(XmlCharacters(E.Message())));
    // Only EROException descendants are serialized into detail, as an element named after the
    // class, which ReadException uses to choose the exception to recreate.
    if (dynamic_cast<const EROException*>(&E) && !versionMismatch) {
        IXMLNodePtr detail = fFaultNode->Add(u"detail", u"*");
        // A separate serializer works on the detail node, so the message's own serializer keeps
        // its storage.
        TROXMLSerializer serializer(detail);
        if (!fServerTargetNamespace.empty())
            serializer.SetCurrentNamespace(fServerTargetNamespace);
        serializer.SetSerializationOptions(o);
        TROValue value;
        value.Object = const_cast<Exception*>(&E);
        serializer.Write(E.ClassName(), E.ClassType()->Type(), value, -1);
    }
    // The fault envelope is saved, then passed to the base write.
    SaveEnvelope(aStream);
    DoWriteToStream(aStream);
}

std::unique_ptr<Exception> TROSOAPMessage::ReadException() {
    // Returns null when the parsed envelope held no fault.
    if (!fFaultNode)
        return nullptr;
    // When the plain lookup finds nothing, a second lookup with further arguments is tried.
    auto find = [&](const String& name) {
        IXMLNodePtr node = fFaultNode->GetNodeByName(name);
        return node ? node : fFaultNode->GetNodeByName(name, 0, true);
    };
    // The SOAP 1.1 name is looked up first and the SOAP 1.2 name second.
    auto either = [&](const String& first, const String& second) {
        IXMLNodePtr node = find(first);
        return node ? node : find(second);
    };
    const String code = NodeText(either(u"faultcode", u"Code"));
    const String text = NodeText(either(u"faultstring", u"Reason"));
    const String actor = NodeText(find(u"faultactor"));
    IXMLNodePtr detail = either(u"detail", u"Detail");
    // Detail text is passed to the handler only when detail has no children.
    const String detailText = detail && detail->GetChildrenCount() == 0 ? NodeText(detail) : String();
    if (OnSOAPFault)
        OnSOAPFault(fFaultNode, code, text, actor, detailText);

    // This default name stays when there is no detail or no non-text child; a child x:MyError
    // gives MyError.
    String exceptionName = u"ROException";
    if (detail)
        for (int i = 0; i < detail->GetChildrenCount(); ++i)
            if (IXMLNodePtr child = detail->GetChildren(i); child->GetName() != u"#text") {
                exceptionName = LocalOf(child->GetName());
                break;
            }
    // A fault_ remap for that name selects the exception class; without one, the fault code does.
    const String remapped = fExceptionRemap.Values(exceptionName);
    std::unique_ptr<Exception> made = CreateException(remapped.empty() ? code : remapped, text);
    // Only an EROException gets its fields read back from detail; meanwhile holder owns it, and if
    // the serializer leaves holder empty a new exception is made from the code and text.
    if (dynamic_cast<EROException*>(made.get()) && detail && detail->GetChildrenCount() > 0) {
        TROXMLSerializer serializer(detail);
        serializer.SetSerializationOptions(SerializationOptions());
        std::unique_ptr<TObject> holder(made.release());
        serializer.ReadException(exceptionName, holder, -1);
        if (holder)
            made.reset(static_cast<Exception*>(holder.release()));
        else
            made = CreateException(remapped.empty() ? code : remapped, text);
    }
    return made;
}

} // namespace vgl
