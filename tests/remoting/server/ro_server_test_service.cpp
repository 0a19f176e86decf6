/*
 * Defines the reflection metadata and operations of the two test services, helpers that register
 * them, an XML message that carries calls to them, and helpers that convert between text and
 * streams. The `VGL_DEFINE_CLASS` blocks list each method with its parameter names and attach the
 * attributes that make it an operation. `TTestXmlMessage` loads a request document, takes the
 * service, method, type and client id from its root, and points the XML serializer at that root.
 * The serializer then reads parameters from the request root, or writes results under the
 * "Response" root that `InitializeForLibrary` builds. The static counters and the `Kept` pointers
 * are shared state that tests inspect after a call.
 */
#include "tests/remoting/server/ro_server_test_service.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_xml_serializer.h"

namespace vgl::srvtest {

namespace {
/// Every operation carries the attributes the label service's operations carry.
template <class B> void Operation(B& b, const char16_t* name) {
    // The service-method attribute is what makes a registered method an operation, and the input
    // name override repeats the method's own name.
    AddROAttribute(b, ROServiceMethodAttribute());
    AddROAttribute(b, ROCustomAttribute(u"SOAPInputNameOverride", name));
}

// Writes the text's UTF-8 bytes; empty text gives an empty stream, and "ab" gives two bytes.
std::unique_ptr<TROBinaryMemoryStream> Binary(const String& text) {
    auto stream = std::make_unique<TROBinaryMemoryStream>();
    const std::string bytes = StringToUtf8(text);
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // Rewinds, so whoever reads the stream starts at its first byte rather than at its end.
    stream->SetPosition(0);
    return stream;
}
} // namespace

VGL_DEFINE_CLASS(TTestService) {
    AddROClassAttribute(b, ROServiceAttribute(u"TestService", u"{00000000-0000-0000-0000-000000000000}"));
    // The parameter names follow the method's parameter order; requests use them to name the
    // values.
    b.Method(u"MakeLabels", &TTestService::MakeLabels, {u"aGeoLabelData"});
    Operation(b, u"MakeLabels");
    b.Method(u"GetCode", &TTestService::GetCode, {u"aCODType", u"aGeoLabelData"});
    Operation(b, u"GetCode");
    b.Method(u"Fail", &TTestService::Fail, {u"aText"});
    Operation(b, u"Fail");
}

// Results stay owned by the `unique_ptr` until the return, so an exception while filling them
// frees the array; the caller then owns it.
TResultArray* TTestService::MakeLabels(TGeoLabelData* aGeoLabelData) {
    ++Calls;
    auto results = std::make_unique<TResultArray>();
    TResultInfo* first = results->Add();
    first->FResultType = aGeoLabelData->FHazLQ ? resHazlqLabel : resGeoLabel;
    first->FResultBase64 = Binary(aGeoLabelData->FParcelNumber);
    TResultInfo* second = results->Add();
    second->FResultType = resSWAPLabel;
    // For town "Paris" and rank 3 this is "Paris;3;" followed by `FloatToStr` of the COD amount.
    second->FResultBase64 = Binary(aGeoLabelData->FRTown + u";" + IntToStr(aGeoLabelData->FParcelRank) + u";" +
                                   FloatToStr(aGeoLabelData->FCODAmount));
    return results.release();
}

TROBinaryMemoryStream* TTestService::GetCode(TCODType aCODType, TGeoLabelData* aGeoLabelData) {
    ++Calls;
    // The enumerator's reflected name is joined to the parcel number, e.g. an enumerator named X
    // with parcel "7" gives "X:7".
    return Binary(GetEnumName(TypeInfoFor(TypeTag<TCODType>{}), aCODType) + u":" + aGeoLabelData->FParcelNumber)
        .release();
}

void TTestService::Fail(String aText) {
    // Counted before the throw, so a failing call still shows in `Calls`.
    ++Calls;
    throw Exception(aText);
}

VGL_DEFINE_CLASS(TTestExtras) {
    // Name and id are both empty, so this class is registered only through its class info.
    AddROClassAttribute(b, ROServiceAttribute(u"", u""));
    b.Method(u"Echo", &TTestExtras::Echo, {u"aGeoLabelData"});
    Operation(b, u"Echo");
    b.Method(u"Nothing", &TTestExtras::Nothing);
    Operation(b, u"Nothing");
    b.Method(u"Close", &TTestExtras::Close);
    Operation(b, u"Close");
    // Only `aUpper` is wrapped in `Out`; `aCount` is also a reference but carries no such mark,
    // and `Measure` increments its incoming value.
    b.Method(u"Measure", &TTestExtras::Measure, {u"aText", Out(u"aUpper"), u"aCount"});
    Operation(b, u"Measure");
    b.Method(u"Keep", &TTestExtras::Keep);
    Operation(b, u"Keep");
    b.Method(u"KeepCode", &TTestExtras::KeepCode);
    Operation(b, u"KeepCode");
    // Registered without `Operation`, so the method exists in the metadata but lacks the
    // service-method attribute.
    b.Method(u"Hidden", &TTestExtras::Hidden);
}

TGeoLabelData* TTestExtras::Echo(TGeoLabelData* aGeoLabelData) {
    if (aGeoLabelData->FParcelNumber == u"raise")
        throw Exception(u"raised");
    // Hands back the very object it received, so result and parameter are the same instance.
    return aGeoLabelData;
}

TResultArray* TTestExtras::Nothing() {
    return nullptr;
}

void TTestExtras::Close() {}

std::int32_t TTestExtras::Measure(String aText, String& aUpper, std::int32_t& aCount) {
    aUpper = UpperCase(aText);
    ++aCount;
    // For "abc" the result is 3, `aUpper` becomes "ABC" and `aCount` goes from 3 to 4.
    return std::int32_t(aText.size());
}

TGeoLabelData* TTestExtras::Keep() {
    // Each call replaces the static pointer with a new record.
    Kept = new TGeoLabelData();
    Kept->FParcelNumber = u"kept";
    // Retaining keeps the invoker from freeing the record, so `Kept` stays valid for the test to
    // read after the call.
    RetainObject(Kept);
    return Kept;
}

TROBinaryMemoryStream* TTestExtras::KeepCode() {
    KeptCode = Binary(u"kept code").release();
    RetainObject(KeptCode);
    return KeptCode;
}

void TTestExtras::Hidden() {}

void RegisterTestServices() {
    // Types go first, since the service methods' signatures refer to them.
    RegisterServerTestTypes();
    RegisterServiceClass(&TTestService::StaticClassInfo());
    RegisterServiceClass(&TTestExtras::StaticClassInfo());
}

void RegisterTheTestServiceAlone() {
    RegisterServerTestTypes();
    // Every class that is a service and not `TTestService` is withdrawn from the RTTI context.
    for (const TypeInfo* type : RttiContextTypes())
        if (type->Kind == tkClass && IsServiceClass(type->ClassType) &&
            type->ClassType != &TTestService::StaticClassInfo())
            UnregisterRttiType(*type);
    RegisterServiceClass(&TTestService::StaticClassInfo());
    // Clears descriptions cached from the earlier set of services, so the server rebuilds them
    // from the current registrations.
    RTTIServerCache().Clear();
}

// ---- TTestXmlMessage ----------------------------------------------------------------------

VGL_DEFINE_CLASS(TTestXmlMessage) {}

std::unique_ptr<TROSerializer> TTestXmlMessage::CreateSerializer() {
    auto serializer = std::make_unique<TROXMLSerializer>();
    serializer->SetSerializationOptions(DefaultXMLSerializationOptions());
    return serializer;
}

void TTestXmlMessage::ReadFromStream(TStream& aStream) {
    // The base class reads first; whatever remains of the stream is loaded as the XML document.
    TROMessage::ReadFromStream(aStream);
    fDocument = CreateROXmlDocument();
    fDocument->LoadFromStream(aStream);
    IXMLNodePtr root = fDocument->GetDocumentNode();
    SetInterfaceName(root->GetAttributeValue(u"service", Variant(String())).AsString());
    SetMessageName(root->GetAttributeValue(u"method", Variant(String())).AsString());
    // A missing or non-numeric type attribute yields 0.
    fType = StrToIntDef(root->GetAttributeValue(u"type", Variant(String(u"0"))).AsString(), 0);
    const String clientID = root->GetAttributeValue(u"clientid", Variant(String())).AsString();
    TGUID id{};
    // A missing or malformed client id becomes `GUID_NULL`.
    SetClientID(TryStringToGUID(clientID, id) ? id : GUID_NULL);
    // The cast holds because `CreateSerializer` makes a `TROXMLSerializer`; parameters are then
    // read from the root's children.
    static_cast<TROXMLSerializer&>(GetSerializer()).SetStorageRef(root);
}

void TTestXmlMessage::InitializeForLibrary(const std::shared_ptr<IROTransport>& aTransport, const String& aLibraryName,
                                           const String& anInterfaceName, const String& aMessageName, int aType) {
    TROMessage::InitializeForLibrary(aTransport, aLibraryName, anInterfaceName, aMessageName, aType);
    fType = aType;
    fDocument = CreateROXmlDocument();
    fDocument->New(u"Response");
    IXMLNodePtr root = fDocument->GetDocumentNode();
    root->AddAttribute(u"library", Variant(aLibraryName));
    root->AddAttribute(u"service", Variant(anInterfaceName));
    root->AddAttribute(u"method", Variant(aMessageName));
    root->AddAttribute(u"xmlns:xsi", Variant(String(u"http://www.w3.org/2001/XMLSchema-instance")));
    // Results the serializer writes land under the "Response" root.
    static_cast<TROXMLSerializer&>(GetSerializer()).SetStorageRef(root);
}

void TTestXmlMessage::WriteToStream(TStream& aStream) {
    // Truncates first, so stale bytes never trail the document; with no document the stream is
    // left empty.
    aStream.SetSize(0);
    if (fDocument)
        fDocument->SaveToStream(aStream);
    DoWriteToStream(aStream);
}

void TTestXmlMessage::WriteException(TStream& aStream, const Exception& E) {
    TROMessage::WriteException(aStream, E);
    IXMLDocumentPtr fault = CreateROXmlDocument();
    fault->New(u"Fault");
    fault->GetDocumentNode()->AddAttribute(u"class", Variant(E.ClassName()));
    fault->GetDocumentNode()->AddAttribute(u"message", Variant(E.Message()));
    // Discards whatever the base class wrote, so the stream holds only the Fault document.
    aStream.SetSize(0);
    fault->SaveToStream(aStream);
}

void TTestXmlMessage::GetModuleInfo(TStream& aStream, const std::shared_ptr<IROTransport>&, String& aContentType) {
    // 7 is the byte length of "<wsdl/>".
    aStream.WriteBuffer("<wsdl/>", 7);
    aContentType = u"text/x-test";
}

void TTestXmlMessage::GetRodlInfo(TStream& aStream, const std::shared_ptr<IROTransport>&, String& aContentType) {
    aStream.WriteBuffer("<rodl/>", 7);
    aContentType = u"text/x-rodl";
}

// ---- Helpers ------------------------------------------------------------------------------

String TTestTransport::GetHeader(const String& Name) {
    auto it = RequestHeaders.find(Name);
    // An absent header and an empty one both yield an empty string.
    return it == RequestHeaders.end() ? String() : it->second;
}

String StreamText(TStream& aStream) {
    // The caller's position is saved and restored around reading the whole stream from its start.
    const std::int64_t position = aStream.GetPosition();
    std::string bytes(size_t(aStream.GetSize()), '\0');
    aStream.SetPosition(0);
    // An empty stream skips the read and converts to empty text.
    if (!bytes.empty())
        aStream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    aStream.SetPosition(position);
    return Utf8ToString(bytes);
}

// Same bytes and rewind as `Binary`, in a plain memory stream.
std::unique_ptr<TMemoryStream> TextStream(const String& aText) {
    auto stream = std::make_unique<TMemoryStream>();
    const std::string bytes = StringToUtf8(aText);
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

} // namespace vgl::srvtest
