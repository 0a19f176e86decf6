/*
 * Implements the base message component. It owns a serializer made on first use, the envelope
 * collection, the default namespaces and optional HTTP headers, and it routes each call's
 * parameters through the serializer between Initialize and Finalize. Writing runs OnWriteToStream
 * and then the active envelopes in order over the stream. Reading strips envelopes by their
 * markers first and then runs OnReadFromStream. Faults come back through ReadException, which
 * subclasses supply, and ProcessException raises them unless OnServerException says not to.
 * Process-wide state is a locked list of registered message classes and an atomic slot for the
 * RTTI definition-reader class.
 */
#include "remoting/core/ro_message.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_http_utils.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/ro_uri.h"
#include "remoting/core/ro_url_schema.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/rodl_streams.h"

namespace vgl {

VGL_DEFINE_CLASS(TROMessage) {
    b.Property(u"RODLReader", &TROMessage::RODLReader, &TROMessage::SetRODLReader);
    b.Property(u"AddServerExceptionPrefix", &TROMessage::AddServerExceptionPrefix,
               &TROMessage::SetAddServerExceptionPrefix)
        .Default(true);
    b.Property(u"DefaultNamespaces", &TROMessage::DefaultNamespaces, &TROMessage::SetDefaultNamespaces);
    b.Property(u"OnWriteToStream", &TROMessage::OnWriteToStream);
    b.Property(u"OnReadFromStream", &TROMessage::OnReadFromStream);
    b.Property(u"OnServerException", &TROMessage::OnServerException);
    b.Property(u"OnInitializeMessage", &TROMessage::OnInitializeMessage);
    b.Property(u"OnFinalizeMessage", &TROMessage::OnFinalizeMessage);
    b.Property(u"OnWriteMessageParameter", &TROMessage::OnWriteMessageParameter);
    b.Property(u"OnReadMessageParameter", &TROMessage::OnReadMessageParameter);
    b.Property(u"OnWriteException", &TROMessage::OnWriteException);
    b.Property(u"OnBeforeProcessOutgoingEnvelopes", &TROMessage::OnBeforeProcessOutgoingEnvelopes);
    b.Property(u"OnAfterProcessOutgoingEnvelopes", &TROMessage::OnAfterProcessOutgoingEnvelopes);
    b.Property(u"OnBeforeProcessIncomingEnvelopes", &TROMessage::OnBeforeProcessIncomingEnvelopes);
    b.Property(u"OnAfterProcessIncomingEnvelopes", &TROMessage::OnAfterProcessIncomingEnvelopes);
}

VGL_DEFINE_CLASS(TROBaseRTTIRODLReader) {}

namespace {
constexpr const char16_t* SErrorReadingParameter = u"Error reading parameter %s: %s";
constexpr const char16_t* SServerExceptionPrefix = u"An exception was raised on the server: %s";
constexpr const char16_t* SEnvelopeNotFound = u"%s envelope isn't found";
constexpr const char16_t* SEnvelopeNotAssigned =
    u"%s envelope can't be processed! TROMessageEnvelope should be assigned.";
} // namespace

// ---- Construction and lifetime ------------------------------------------------------------

TROMessage::TROMessage(TComponent* aOwner)
    : TROComponent(aOwner), fClientID(NewGuid()), fEnvelopes(std::make_unique<TROMessageEnvelopeCollection>(this)),
      fDefaultNamespacesList(std::make_unique<TStringList>()) {
    // The DefaultNamespaces text is split on ';', so "a;b" gives two entries in the list handed to
    // the serializer. Each message also starts with a fresh client id from NewGuid.
    fDefaultNamespacesList->Delimiter = u';';
}

TROMessage::~TROMessage() {
    // Attributes, headers, serializer and envelopes go first. Dropping the definition-reader link
    // then removes this message from that reader's notification list.
    ClearAttributes();
    fHttpHeaders.reset();
    fSerializer.reset();
    fEnvelopes.reset();
    SetRODLReader(nullptr);
}

std::shared_ptr<TROMessage> TROMessage::CreateRefCountedClone(const TROMessage& aMessage) {
    // Creates the clone through the message's own class table entry, so a subclass clones as
    // itself.
    std::unique_ptr<TObject> made = aMessage.ClassType()->Create();
    auto* message = dynamic_cast<TROMessage*>(made.get());
    // The exact type must match. A class whose Create yields a base TROMessage for a subclass is
    // refused, and made frees that object as the exception leaves.
    if (!message || typeid(*message) != typeid(aMessage))
        throw EROException(u"Cannot clone a %s: its class table creates a %s",
                           {aMessage.ClassName(), made ? made->ClassName() : String(u"nil")});
    // Ownership moves from the unique_ptr to the shared_ptr through release, so the object is
    // never owned twice.
    made.release();
    std::shared_ptr<TROMessage> clone(message);
    clone->fReferenceCounted = true;
    // Assign copies configuration and not the client id, so the clone keeps the fresh id its
    // constructor made.
    clone->Assign(&aMessage);
    return clone;
}

std::unique_ptr<TROMessage> TROMessage::MessageMatchingTargetUri(const TROUri& aUri) {
    TROUrlSchemaParser* parser = UrlSchemaParser();
    // Without a URL schema parser there is no matching message.
    if (!parser)
        return nullptr;
    std::unique_ptr<TROMessage> message = parser->MessageForUri(aUri);
    // A URI that no registered message claims falls back to the parser's default message.
    return message ? std::move(message) : parser->DefaultMessage();
}

std::unique_ptr<TROMessage> TROMessage::MessageMatchingTargetUrl(const String& aUrl) {
    TROUri uri(aUrl);
    return MessageMatchingTargetUri(uri);
}

std::shared_ptr<IROMessage> TROMessage::Clone() {
    return CreateRefCountedClone(*this);
}

void TROMessage::Assign(const TPersistent* Source) {
    // A null source is ignored.
    if (!Source)
        return;
    auto* source = dynamic_cast<const TROMessage*>(Source);
    // The source's class must inherit from this one's: assigning a subclass message into a
    // base-class message passes, and the reverse throws.
    if (!source || !source->InheritsFrom(ClassType()))
        throw EROException(u"Cannot Assign a %s to a %s", {ClassName(), Source->ClassName()});
    // Only configuration and handlers are copied. The client id, call names, attributes, headers
    // and service groups stay as they are.
    fAddServerExceptionPrefix = source->fAddServerExceptionPrefix;
    SetEnvelopes(*source->fEnvelopes);
    OnWriteToStream = source->OnWriteToStream;
    OnReadFromStream = source->OnReadFromStream;
    OnServerException = source->OnServerException;
    OnInitializeMessage = source->OnInitializeMessage;
    OnFinalizeMessage = source->OnFinalizeMessage;
    OnWriteMessageParameter = source->OnWriteMessageParameter;
    OnReadMessageParameter = source->OnReadMessageParameter;
    OnWriteException = source->OnWriteException;
    OnBeforeProcessOutgoingEnvelopes = source->OnBeforeProcessOutgoingEnvelopes;
    OnAfterProcessOutgoingEnvelopes = source->OnAfterProcessOutgoingEnvelopes;
    OnBeforeProcessIncomingEnvelopes = source->OnBeforeProcessIncomingEnvelopes;
    OnAfterProcessIncomingEnvelopes = source->OnAfterProcessIncomingEnvelopes;
    // Going through the setters keeps the notification links and the serializer's string limit in
    // step.
    SetRODLReader(source->fRODLReader);
    SetDefaultNamespaces(source->fDefaultNamespaces);
    SetMaxStringSize(source->fMaxStringSize);
}

void TROMessage::Notification(TComponent* AComponent, TOperation Operation) {
    // Every pointer to a component that is being removed is cleared, envelope items included,
    // before the base handles the notification.
    if (Operation == opRemove && AComponent) {
        if (AComponent == fRODLReader)
            fRODLReader = nullptr;
        if (AComponent == fRTTIReader)
            fRTTIReader = nullptr;
        if (fEnvelopes)
            for (int i = 0; i < fEnvelopes->Count(); ++i)
                if (fEnvelopes->GetEnvelope(i)->Envelope() == AComponent)
                    fEnvelopes->GetEnvelope(i)->SetEnvelope(nullptr);
    }
    TROComponent::Notification(AComponent, Operation);
}

// ---- Properties ---------------------------------------------------------------------------

TROSerializer& TROMessage::GetSerializer() {
    // The serializer is created once, on first use. The namespace list object is handed over only
    // at that point.
    if (!fSerializer) {
        fSerializer = CreateSerializer();
        // A subclass whose CreateSerializer returns null fails here, not later on a null
        // dereference.
        if (!fSerializer)
            throw EROException(u"%s made no serializer", {ClassName()});
        fSerializer->SetDefaultNamespaces(fDefaultNamespacesList.get());
    }
    // MaxStringSize is applied again on every call. The typed forwarders below bypass this step
    // once a serializer exists.
    fSerializer->SetMaxStringSize(fMaxStringSize);
    return *fSerializer;
}

std::unique_ptr<TROSerializer> TROMessage::CreateSerializer() {
    // The base has no wire format, so any message class that serializes parameters must override
    // this.
    throw EAbstractError(u"Abstract Error");
}

void TROMessage::SetRODLReader(TROCustomRODLReader* Value) {
    // Setting the same reader again does nothing.
    if (Value == fRODLReader)
        return;
    if (fRODLReader)
        RORemoveFreeNotification(fRODLReader);
    fRODLReader = nullptr;
    // A reader that is already being destroyed is not linked, and the property is left null.
    if (Value && !Value->ComponentState().Contains(csDestroying)) {
        ROFreeNotification(Value);
        fRODLReader = Value;
    }
}

void TROMessage::SetEnvelopes(const TROMessageEnvelopeCollection& Value) {
    // Guards against assigning the collection to itself.
    if (&Value != fEnvelopes.get())
        fEnvelopes->Assign(&Value);
}

void TROMessage::SetDefaultNamespaces(const String& Value) {
    // The text is kept as given and split on ';' into the list the serializer uses.
    fDefaultNamespaces = Value;
    fDefaultNamespacesList->SetDelimitedText(Value);
}

void TROMessage::SetNamespaceList(const String& aText) {
    // Applies only while DefaultNamespaces is empty, so an explicitly set value is never
    // overwritten.
    if (fDefaultNamespaces.empty())
        fDefaultNamespacesList->SetDelimitedText(aText);
}

void TROMessage::SetMaxStringSize(std::int32_t Value) {
    if (Value == fMaxStringSize)
        return;
    fMaxStringSize = Value;
    // An existing serializer gets the new limit at once. Otherwise GetSerializer passes the limit
    // on when it creates one.
    if (fSerializer)
        fSerializer->SetMaxStringSize(Value);
}

TStrings& TROMessage::GetHttpHeaders() {
    // The list is made on first access. WriteTransportInfo sends nothing while it has never been
    // made.
    if (!fHttpHeaders)
        fHttpHeaders = std::make_unique<TStringList>();
    return *fHttpHeaders;
}

// ---- Call lifecycle -----------------------------------------------------------------------

void TROMessage::Initialize(const std::shared_ptr<IROTransport>& aTransport, const String& anInterfaceName,
                            const String& aMessageName, int) {
    // The handler runs before the names are stored, so the fields still hold the previous call's
    // names while it runs.
    if (OnInitializeMessage)
        OnInitializeMessage(this, aTransport, anInterfaceName, aMessageName);
    fInterfaceName = anInterfaceName;
    fMessageName = aMessageName;
    // Content encoding is allowed only when no envelope item is active. With an active envelope,
    // WriteTransportInfo tells the HTTP transport not to encode.
    fhttp_CanUseContentEncoding = !fEnvelopes->HasActiveItem();
}

void TROMessage::InitializeForLibrary(const std::shared_ptr<IROTransport>& aTransport, const String&,
                                      const String& anInterfaceName, const String& aMessageName, int aType) {
    // The library name is dropped and the type is passed on. Initialize ignores the type in the
    // base.
    Initialize(aTransport, anInterfaceName, aMessageName, aType);
}

void TROMessage::InitializeRequestMessage(const std::shared_ptr<IROTransport>& aTransport, const String& aLibraryName,
                                          const String& anInterfaceName, const String& aMessageName) {
    InitializeForLibrary(aTransport, aLibraryName, anInterfaceName, aMessageName, MessageTypeRequest);
}

void TROMessage::InitializeResponseMessage(const std::shared_ptr<IROTransport>& aTransport, const String& aLibraryName,
                                           const String& anInterfaceName, const String& aMessageName) {
    InitializeForLibrary(aTransport, aLibraryName, anInterfaceName, aMessageName, MessageTypeResponse);
}

void TROMessage::InitializeType5Message(const std::shared_ptr<IROTransport>& aTransport, const String& aLibraryName,
                                        const String& anInterfaceName, const String& aMessageName) {
    InitializeForLibrary(aTransport, aLibraryName, anInterfaceName, aMessageName, MessageType5);
}

void TROMessage::InitializeContentType(const std::shared_ptr<IROTransport>&, const String&, const String&,
                                       const String&) {}

void TROMessage::Finalize() {
    if (OnFinalizeMessage)
        OnFinalizeMessage(this);
}

void TROMessage::Write(const String& aName, const TypeInfo& aTypeInfo, TROValue& Ref, TParamAttributes Attributes) {
    if (OnWriteMessageParameter)
        OnWriteMessageParameter(this, aName, aTypeInfo, Ref, Attributes);
    // The handler runs before serialization and may change Ref, so the changed value is what gets
    // written.
    WithParameterPlace(aName, [&] { GetSerializer().Write(aName, aTypeInfo, Ref, -1, Attributes); });
}

void TROMessage::Read(const String& aName, const TypeInfo& aTypeInfo, TROValue& Ref, TParamAttributes Attributes) {
    try {
        // Any Exception from the serializer is rethrown as EROException naming the parameter, as
        // in "Error reading parameter Count: ...". The read handler runs only after a successful
        // read.
        WithParameterPlace(aName, [&] { GetSerializer().Read(aName, aTypeInfo, Ref, -1, Attributes); });
    } catch (const Exception& e) {
        throw EROException(SErrorReadingParameter, {aName, e.Message()});
    }
    if (OnReadMessageParameter)
        OnReadMessageParameter(this, aName, aTypeInfo, Ref, Attributes);
}

void TROMessage::DoWriteToStream(TStream& aStream) {
    if (OnWriteToStream) {
        // The write handler starts at position 0, and its output is what the envelopes wrap. The
        // final rewind hands the transport the stream from its start.
        aStream.SetPosition(0);
        OnWriteToStream(aStream);
    }
    aStream.SetPosition(0);
    ProcessOutgoingEnvelopes(aStream);
    aStream.SetPosition(0);
}

void TROMessage::WriteToStream(TStream& aStream) {
    DoWriteToStream(aStream);
}

void TROMessage::ReadFromStream(TStream& aStream) {
    aStream.SetPosition(0);
    // Envelopes come off before the read handler runs, so the handler sees the plain message at
    // position 0.
    ProcessIncomingEnvelopes(aStream);
    aStream.SetPosition(0);
    if (OnReadFromStream)
        OnReadFromStream(aStream);
    aStream.SetPosition(0);
}

void TROMessage::ReadFromStreamEx(TStream& aStream, bool& aFreeStream) {
    // The base always asks the caller to free the stream.
    aFreeStream = true;
    ReadFromStream(aStream);
}

void TROMessage::WriteException(TStream& aStream, const Exception& E) {
    // The base writes nothing itself, so without a handler the stream stays unchanged.
    if (OnWriteException)
        OnWriteException(this, aStream, E);
}

// ---- Attributes and transports ------------------------------------------------------------

void TROMessage::SetAttributes(const std::shared_ptr<IROTransport>&, const std::vector<String>& aNames,
                               const std::vector<String>& aValues) {
    // The transport is unused here. ApplyAttributes is empty in the base, so storing the names and
    // values is all that happens.
    StoreAttributes(aNames, aValues);
    ApplyAttributes();
}

void TROMessage::StoreAttributes(const std::vector<String>& aNames, const std::vector<String>& aValues) {
    fAttributesNames = aNames;
    fAttributesValues = aValues;
}

void TROMessage::ApplyAttributes() {}

void TROMessage::ClearAttributes() {
    fAttributesNames.clear();
    fAttributesValues.clear();
}

void TROMessage::ReadTransportInfo(const std::shared_ptr<IROTransport>&) {}

void TROMessage::ResetTransportInfo(const std::shared_ptr<IROTransport>&) {}

void TROMessage::WriteTransportInfo(const std::shared_ptr<IROTransport>& aTransport) {
    // Nothing is sent while the header list was never made, and only transports that offer
    // IROHTTPTransportEx are touched.
    if (!fHttpHeaders)
        return;
    auto http = std::dynamic_pointer_cast<IROHTTPTransportEx>(aTransport);
    if (!http)
        return;
    for (int i = 0; i < fHttpHeaders->Count(); ++i)
        http->SetHeader(fHttpHeaders->Names(i), fHttpHeaders->ValueFromIndex(i));
    http->SetCanUseContentEncoding(fhttp_CanUseContentEncoding);
    // An empty fhttp_ContentType leaves the transport's content type as it is.
    if (!fhttp_ContentType.empty())
        http->SetContentType(fhttp_ContentType);
    if (http->GetUserAgent().empty())
        http->SetUserAgent(ROAgentName);
}

// ---- Typed forwarders ---------------------------------------------------------------------
// They use the serializer as it stands (MaxStringSize is passed on by GetSerializer only).

namespace {
TROSerializer& Plain(std::unique_ptr<TROSerializer>& serializer, TROMessage& message) {
    // Falls back to GetSerializer, which creates the serializer, only when none exists yet.
    return serializer ? *serializer : message.GetSerializer();
}
} // namespace

#define VGL_SERIALIZER Plain(fSerializer, *this)

void TROMessage::WriteInteger(const String& aName, TOrdType anOrdType, std::int64_t Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteInteger(aName, anOrdType, Ref, ArrayElementId);
}
void TROMessage::WriteInt64(const String& aName, std::int64_t Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteInt64(aName, Ref, ArrayElementId);
}
void TROMessage::WriteEnumerated(const String& aName, const TypeInfo& anEnumTypeInfo, std::int64_t Ref,
                                 int ArrayElementId) {
    VGL_SERIALIZER.WriteEnumerated(aName, anEnumTypeInfo, Ref, ArrayElementId);
}
void TROMessage::WriteUTF8String(const String& aName, const AnsiString& Ref, int ArrayElementId) {
    // UTF-8 bytes are decoded to a String and sent as a legacy string flagged paAsUTF8String.
    // ReadUTF8String reverses this.
    VGL_SERIALIZER.WriteLegacyString(aName, Utf8ToString(Ref), TParamAttributes{paAsUTF8String}, ArrayElementId);
}
void TROMessage::WriteAnsiString(const String& aName, const AnsiString& Ref, int ArrayElementId) {
    // ANSI bytes take the same route, flagged paAsAnsiString.
    VGL_SERIALIZER.WriteLegacyString(aName, AnsiToString(Ref), TParamAttributes{paAsAnsiString}, ArrayElementId);
}
void TROMessage::WriteUnicodeString(const String& aName, const String& Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteUnicodeString(aName, Ref, ArrayElementId);
}
void TROMessage::WriteLegacyString(const String& aName, const String& Ref, TParamAttributes ExtraAttributes,
                                   int ArrayElementId) {
    VGL_SERIALIZER.WriteLegacyString(aName, Ref, ExtraAttributes, ArrayElementId);
}
void TROMessage::WriteDateTime(const String& aName, TDateTime Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteDateTime(aName, Ref, ArrayElementId);
}
void TROMessage::WriteDouble(const String& aName, TFloatType aFloatType, long double Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteDouble(aName, aFloatType, Ref, ArrayElementId);
}
void TROMessage::WriteVariant(const String& aName, const Variant& Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteVariant(aName, Ref, ArrayElementId);
}
void TROMessage::WriteXml(const String& aName, const std::shared_ptr<IXMLNode>& Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteXml(aName, Ref, ArrayElementId);
}
void TROMessage::WriteGuid(const String& aName, const String& Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteGuid(aName, Ref, ArrayElementId);
}
void TROMessage::WriteDecimal(const String& aName, const Variant& Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteDecimal(aName, Ref, ArrayElementId);
}
void TROMessage::WriteStruct(const String& aName, const TObject* Ref, TClass aClass, int ArrayElementId) {
    VGL_SERIALIZER.WriteStruct(aName, Ref, aClass, ArrayElementId);
}
void TROMessage::WriteArray(const String& aName, const TObject* Ref, TClass aClass, int ArrayElementId) {
    VGL_SERIALIZER.WriteArray(aName, Ref, aClass, ArrayElementId);
}
void TROMessage::WriteBinary(const String& aName, const TObject* Ref, int ArrayElementId) {
    VGL_SERIALIZER.WriteBinary(aName, Ref, ArrayElementId);
}
void TROMessage::ReadInteger(const String& aName, TOrdType anOrdType, std::int64_t& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadInteger(aName, anOrdType, Ref, ArrayElementId);
}
void TROMessage::ReadInt64(const String& aName, std::int64_t& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadInt64(aName, Ref, ArrayElementId);
}
void TROMessage::ReadEnumerated(const String& aName, const TypeInfo& anEnumTypeInfo, std::int64_t& Ref,
                                int ArrayElementId) {
    VGL_SERIALIZER.ReadEnumerated(aName, anEnumTypeInfo, Ref, ArrayElementId);
}
void TROMessage::ReadUTF8String(const String& aName, AnsiString& Ref, int ArrayElementId, int aMaxLength) {
    String text;
    // The serializer reads into a String, and the result is re-encoded to UTF-8 bytes.
    VGL_SERIALIZER.ReadLegacyString(aName, text, TParamAttributes{paAsUTF8String}, ArrayElementId, aMaxLength);
    Ref = StringToUtf8(text);
}
void TROMessage::ReadAnsiString(const String& aName, AnsiString& Ref, int ArrayElementId, int aMaxLength) {
    String text;
    VGL_SERIALIZER.ReadLegacyString(aName, text, TParamAttributes{paAsAnsiString}, ArrayElementId, aMaxLength);
    // Re-encoded to ANSI, so characters that ANSI cannot hold depend on StringToAnsi.
    Ref = StringToAnsi(text);
}
void TROMessage::ReadUnicodeString(const String& aName, String& Ref, int ArrayElementId, int aMaxLength) {
    VGL_SERIALIZER.ReadUnicodeString(aName, Ref, ArrayElementId, aMaxLength);
}
void TROMessage::ReadLegacyString(const String& aName, String& Ref, TParamAttributes ExtraAttributes,
                                  int ArrayElementId, int aMaxLength) {
    VGL_SERIALIZER.ReadLegacyString(aName, Ref, ExtraAttributes, ArrayElementId, aMaxLength);
}
void TROMessage::ReadDateTime(const String& aName, TDateTime& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadDateTime(aName, Ref, ArrayElementId);
}
void TROMessage::ReadDouble(const String& aName, TFloatType aFloatType, long double& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadDouble(aName, aFloatType, Ref, ArrayElementId);
}
void TROMessage::ReadVariant(const String& aName, Variant& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadVariant(aName, Ref, ArrayElementId);
}
void TROMessage::ReadXml(const String& aName, std::shared_ptr<IXMLNode>& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadXml(aName, Ref, ArrayElementId);
}
void TROMessage::ReadGuid(const String& aName, String& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadGuid(aName, Ref, ArrayElementId);
}
void TROMessage::ReadDecimal(const String& aName, Variant& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadDecimal(aName, Ref, ArrayElementId);
}
bool TROMessage::ReadStruct(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref, int ArrayElementId) {
    return VGL_SERIALIZER.ReadStruct(aName, aClass, Ref, ArrayElementId);
}
bool TROMessage::ReadArray(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref, int ArrayElementId) {
    return VGL_SERIALIZER.ReadArray(aName, aClass, Ref, ArrayElementId);
}
void TROMessage::ReadBinary(const String& aName, std::unique_ptr<TObject>& Ref, int ArrayElementId) {
    VGL_SERIALIZER.ReadBinary(aName, Ref, ArrayElementId);
}

#undef VGL_SERIALIZER

// ---- Faults -------------------------------------------------------------------------------

std::unique_ptr<Exception> TROMessage::ReadException() {
    // The base has no fault format. Message classes that carry faults override this, and
    // ProcessException calls it.
    throw EAbstractError(u"Abstract Error");
}

bool TROMessage::IsValidMessage(const std::uint8_t*, std::int64_t) {
    // Subclasses decide from the raw bytes whether they hold a message of their format.
    throw EAbstractError(u"Abstract Error");
}

void TROMessage::CheckProperties() {}

void TROMessage::ProcessException() {
    // A null result means the answer holds no fault.
    std::unique_ptr<Exception> e = ReadException();
    if (!e)
        return;
    bool raise = true;
    // The handler may clear raise to swallow the fault instead of raising it.
    if (OnServerException)
        OnServerException(*e, raise);
    if (raise)
        e->Raise();
}

std::unique_ptr<Exception> TROMessage::CreateException(const String& aClassName, const String& aMessage) const {
    std::vector<String> nameSpaces;
    // The default namespaces are passed to FindExceptionClass as the places to look up the class
    // name.
    for (int i = 0; i < fDefaultNamespacesList->Count(); ++i)
        nameSpaces.push_back(fDefaultNamespacesList->Get(i));
    TClass cls = FindExceptionClass(aClassName, nameSpaces);
    // With the prefix on, "Bad id" becomes "An exception was raised on the server: Bad id".
    const String text = fAddServerExceptionPrefix ? Format(SServerExceptionPrefix, {aMessage}) : aMessage;
    std::unique_ptr<TObject> made = cls->CreateWithMessage(text);
    // When the class found does not create an Exception, the fault falls back to
    // EROUnknownExceptionReceivedFromServer with the same text.
    if (auto* e = dynamic_cast<Exception*>(made.get())) {
        made.release();
        return std::unique_ptr<Exception>(e);
    }
    return std::make_unique<EROUnknownExceptionReceivedFromServer>(text);
}

// ---- Envelopes ----------------------------------------------------------------------------

bool TROMessage::HasEnvelope(const std::uint8_t* aData, std::int64_t aLength) {
    // Needs at least six bytes, of which the first five are the ASCII marker "ROENV". Null data
    // gives false.
    return aData && aLength > 5 && std::equal(aData, aData + 5, reinterpret_cast<const std::uint8_t*>("ROENV"));
}

bool TROMessage::CheckForEnvelope(TStream& Source, String& aEnvelopeName) {
    // The header layout is five marker bytes, one length byte n, then n bytes of UTF-8 name. A
    // 3-byte name therefore needs at least 9 bytes left, and n is at most 255.
    const std::int64_t start = Source.GetPosition();
    const std::int64_t remaining = Source.GetSize() - start;
    // With six bytes or fewer left, nothing is read and the position is untouched.
    if (remaining <= 6)
        return false;
    std::uint8_t head[6];
    Source.ReadBuffer(head, 6);
    if (HasEnvelope(head, 6)) {
        const std::int64_t n = head[5];
        // A length byte that points past the end counts as no header, and the position is
        // restored.
        if (remaining - 6 >= n) {
            std::string marker(size_t(n), '\0');
            if (n)
                Source.ReadBuffer(marker.data(), n);
            // On success the stream is left just past the name, where the envelope starts reading.
            // A zero length gives an empty name.
            aEnvelopeName = Utf8ToString(marker);
            return true;
        }
    }
    Source.SetPosition(start);
    return false;
}

void TROMessage::WriteEnvelopeHeader(const TROMessageEnvelope& aEnvelope, TStream& aStream) {
    aEnvelope.WriteEnvelopeHeader(aStream);
}

namespace {

/// The stream an envelope loop works on: the caller's, or one an envelope made (owned).
class TCurrentStream {
public:
    explicit TCurrentStream(TStream& original) : fOriginal(original) {}
    // After a replacement, every later envelope reads the owned stream, not the caller's.
    TStream& Get() { return fOwned ? *fOwned : fOriginal; }
    /// Takes an envelope's answer: another stream replaces the current one.
    void Take(std::unique_ptr<TStream> made) {
        // Null means the envelope changed the current stream in place.
        if (!made)
            return;
        // On the first replacement the caller's stream is emptied, since the envelope has already
        // consumed its bytes. A later replacement frees the previous owned stream.
        if (!fOwned)
            fOriginal.SetSize(0);
        fOwned = std::move(made);
    }
    /// Copies a replacement back into the caller's stream (also on failure paths).
    void Finish() {
        if (!fOwned)
            return;
        // Moving the owned stream out first points Get back at the caller's stream, which then
        // holds exactly the last replacement's bytes.
        std::unique_ptr<TStream> made = std::move(fOwned);
        fOriginal.SetSize(0);
        fOriginal.SetPosition(0);
        made->SetPosition(0);
        CopyStreamData(made.get(), &fOriginal, 0);
    }

private:
    TStream& fOriginal;
    std::unique_ptr<TStream> fOwned;
};

} // namespace

void TROMessage::ProcessOutgoingEnvelopes(TStream& aStream) {
    if (OnBeforeProcessOutgoingEnvelopes)
        OnBeforeProcessOutgoingEnvelopes(aStream);
    TCurrentStream current(aStream);
    {
        // The guard sits in an inner block so that the copy-back finishes before
        // OnAfterProcessOutgoingEnvelopes sees aStream.
        const TScopeExit finish([&] { current.Finish(); });
        for (int i = 0; i < fEnvelopes->Count(); ++i) {
            TROMessageEnvelopeItem* item = fEnvelopes->GetEnvelope(i);
            if (!item->IsActive())
                continue;
            // Every active envelope starts reading at position 0 of whatever the previous one
            // produced.
            current.Get().SetPosition(0);
            current.Take(item->Envelope()->ProcessOutgoing(this, current.Get()));
        }
    }
    if (OnAfterProcessOutgoingEnvelopes)
        OnAfterProcessOutgoingEnvelopes(aStream);
}

void TROMessage::ProcessIncomingEnvelopes(TStream& aStream) {
    if (OnBeforeProcessIncomingEnvelopes)
        OnBeforeProcessIncomingEnvelopes(aStream);
    TCurrentStream current(aStream);
    {
        // As on the outgoing side, the copy-back finishes before the after-handler sees aStream.
        const TScopeExit finish([&] { current.Finish(); });
        String marker;
        int layers = 0;
        // Each pass strips one header and hands the envelope the stream positioned just after it.
        while (CheckForEnvelope(current.Get(), marker)) {
            // Every layer copies the rest of the stream, so a stack of headers is bounded.
            if (++layers > MaxEnvelopeLayers)
                throw EROException(u"More than %d envelopes", {MaxEnvelopeLayers});
            // The marker selects the item. An unknown marker, or an item without an envelope,
            // stops the read with an exception.
            TROMessageEnvelopeItem* item = fEnvelopes->ItemByMarker(marker);
            if (!item)
                throw EROException(SEnvelopeNotFound, {marker});
            if (!item->Envelope())
                throw EROException(SEnvelopeNotAssigned, {marker});
            current.Take(item->Envelope()->ProcessIncoming(this, current.Get()));
            // Rewinding lets the next CheckForEnvelope look at the front of the new content.
            current.Get().SetPosition(0);
        }
    }
    if (OnAfterProcessIncomingEnvelopes)
        OnAfterProcessIncomingEnvelopes(aStream);
}

// ---- Metadata -----------------------------------------------------------------------------

void TROMessage::GetModuleInfo(TStream& aStream, const std::shared_ptr<IROTransport>& aTransport,
                               String& aContentType) {
    // In the base, module info is the definition document itself.
    GetRodlInfo(aStream, aTransport, aContentType);
}

void TROMessage::GetRodlInfo(TStream& aStream, const std::shared_ptr<IROTransport>& aTransport, String& aContentType) {
    // A registered RTTI reader class takes precedence over RODLReader. The content type comes back
    // from WriteRODLToStream, limited to fServiceGroups.
    TROCustomRODLReader* reader = GetRttiRODLReaderClass() ? GetRttiRODLReader(*this) : fRODLReader;
    aContentType = WriteRODLToStream(aStream, aTransport, fServiceGroups, false, false, reader);
}

// ---- Message classes ----------------------------------------------------------------------

namespace {
// The registered message classes and the mutex that guards them.
struct MessageClassList {
    std::mutex Lock;
    std::vector<TClass> Classes;
};
MessageClassList& TheMessageClasses() {
    // A function-local static is built on first use, so registrations made during static
    // initialisation find the list ready.
    static MessageClassList list;
    return list;
}
} // namespace

void RegisterMessageClass(TClass aMessageClass) {
    // Null classes are ignored, and a class already on the list is not added twice.
    if (!aMessageClass)
        return;
    {
        MessageClassList& list = TheMessageClasses();
        std::lock_guard lock(list.Lock);
        if (std::find(list.Classes.begin(), list.Classes.end(), aMessageClass) == list.Classes.end())
            list.Classes.push_back(aMessageClass);
    }
    // The runtime's class registry is updated outside the list lock. A class whose name is already
    // known there is not registered again.
    if (!GetClass(aMessageClass->Name()))
        RegisterClass(aMessageClass);
}

std::vector<TClass> MessageClasses() {
    MessageClassList& list = TheMessageClasses();
    std::lock_guard lock(list.Lock);
    // Returns a copy taken under the lock, in registration order.
    return list.Classes;
}

// ---- Parameters through run-time type information ------------------------------------------

void TROMessage::WithParameterPlace(const String&, const std::function<void()>& aOperation) {
    // The base just runs the operation. Write, Read and the RTTI helpers all pass each parameter
    // through here.
    aOperation();
}

void RttiReadParameter(TROMessage& aMessage, const String& aName, const TypeInfo& aType, TROValue& aValue) {
    // Mirrors Read, but the value goes through RttiReadValue and the handler gets paIsTValue as
    // its attributes.
    try {
        aMessage.WithParameterPlace(aName, [&] { RttiReadValue(aMessage.GetSerializer(), aName, aType, -1, aValue); });
    } catch (const Exception& e) {
        throw EROException(SErrorReadingParameter, {aName, e.Message()});
    }
    if (aMessage.OnReadMessageParameter)
        aMessage.OnReadMessageParameter(&aMessage, aName, aType, aValue, TParamAttributes{paIsTValue});
}

void RttiWriteParameter(TROMessage& aMessage, const String& aName, const TypeInfo& aType, TROValue& aValue) {
    // Mirrors Write, with RttiWriteValue and paIsTValue in place of the typed call.
    if (aMessage.OnWriteMessageParameter)
        aMessage.OnWriteMessageParameter(&aMessage, aName, aType, aValue, TParamAttributes{paIsTValue});
    aMessage.WithParameterPlace(aName, [&] { RttiWriteValue(aMessage.GetSerializer(), aName, aType, -1, aValue); });
}

namespace {
std::atomic<TClass>& ReaderClassSlot() {
    static std::atomic<TClass> slot{nullptr};
    return slot;
}
} // namespace

void SetRttiRODLReaderClass(TClass aReaderClass) {
    // Null is accepted and clears the slot, which makes GetRodlInfo use RODLReader again.
    if (aReaderClass && !aReaderClass->InheritsFrom(&TROBaseRTTIRODLReader::StaticClassInfo()))
        throw EArgumentException(u"%s is no RTTI definition reader class", {aReaderClass->Name()});
    ReaderClassSlot().store(aReaderClass);
}

TClass GetRttiRODLReaderClass() {
    return ReaderClassSlot().load();
}

TROCustomRODLReader* GetRttiRODLReader(TROMessage& aMessage) {
    TClass readerClass = GetRttiRODLReaderClass();
    // The reader is created once per message. If the class yields no TROCustomRODLReader, the
    // field stays null and creation is tried again on the next call.
    if (!aMessage.fRTTIReader && readerClass) {
        TComponent& made = readerClass->CreateComponent(aMessage);
        aMessage.fRTTIReader = dynamic_cast<TROCustomRODLReader*>(&made);
    }
    if (auto* reader = dynamic_cast<TROBaseRTTIRODLReader*>(aMessage.fRTTIReader))
        reader->SetBaseRODLReader(aMessage.fRODLReader);
    return aMessage.fRTTIReader;
}

} // namespace vgl
