// The server frame, the class factories, the RTTI service cache and invoker and the remote data
// module, driven through ServerProcessMessage with the test service and the plain XML message.

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_strings.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_rtti_invoker.h"
#include "remoting/server/ro_rtti_rodl_reader.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_xml_serializer.h"
#include "tests/remoting/server/ro_memory_event_repository.h"
#include "tests/remoting/server/ro_memory_session_manager.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/support/rows.h"

namespace vgl::srvtest {

// ---- Services that only these tests use ---------------------------------------------------

/// Raises EROSendNoResponse.
class TSilentService : public TRORemotable {
    VGL_CLASS(TSilentService, TRORemotable)
    void Quiet() { throw EROSendNoResponse(u"no answer"); }
};
// The service attribute names the service Silent. Each AddROAttribute after b.Method applies to
// the method declared just before it, so this makes Quiet a published operation.
VGL_DEFINE_CLASS(TSilentService) {
    AddROClassAttribute(b, ROServiceAttribute(u"Silent", u""));
    b.Method(u"Quiet", &TSilentService::Quiet);
    AddROAttribute(b, ROServiceMethodAttribute());
}

/// Every call needs a session, which this system cannot give.
class TStrictService : public TRORemoteDataModule {
    VGL_CLASS(TStrictService, TRORemoteDataModule)
    explicit TStrictService(TComponent* aOwner = nullptr) : TRORemoteDataModule(aOwner) { ++Live; }
    ~TStrictService() override { --Live; }
    // Counts instances made minus instances destroyed. ServerRefusesService expects it back at
    // zero after each refused call, so a refused Strict call must not leave its instance alive.
    static inline int Live = 0;
    void Ping() {}
};
VGL_DEFINE_CLASS(TStrictService) {
    AddROClassAttribute(b, ROServiceAttribute(u"Strict", u""));
    // No session manager is ever assigned to this module, so with this attribute every call fails
    // with "SessionManager required, but not assigned", as the NoSessionManager row expects.
    AddROClassAttribute(b, RORequiresSessionAttribute());
    // The cache test reads this key back through GetServiceAttributeValue as an empty string,
    // while Note gives its stored value. So HttpApiPath is not answered through that look-up.
    AddROClassAttribute(b, ROCustomAttribute(u"HttpApiPath", u"/strict"));
    AddROClassAttribute(b, ROCustomAttribute(u"Note", u"kept"));
    // The name is kept in its normalised form, so GetClassFactory("_StrictZero_rosvc._tcp.")
    // reaches the Strict factory, as the factory test checks.
    AddROClassAttribute(b, ROZeroConfAttribute(u"StrictZero"));
    b.Method(u"Ping", &TStrictService::Ping);
    // The attribute publishes Ping only under the new name. The cache finds Strict.PingRenamed and
    // does not find Strict.Ping.
    AddROAttribute(b, ROServiceMethodAttribute(u"PingRenamed"));
}

class TAbstractService : public TRORemotable {
    VGL_CLASS(TAbstractService, TRORemotable)
    void Ping() {}
};
VGL_DEFINE_CLASS(TAbstractService) {
    AddROClassAttribute(b, ROServiceAttribute(u"Abstract", u""));
    // With the abstract attribute, a call to Abstract.Ping is refused with the abstract-service
    // message even though Ping is published.
    AddROClassAttribute(b, ROAbstractAttribute());
    b.Method(u"Ping", &TAbstractService::Ping);
    AddROAttribute(b, ROServiceMethodAttribute());
}

/// Needs a role: without a session no call passes.
class TRoleService : public TRORemoteDataModule {
    VGL_CLASS(TRoleService, TRORemoteDataModule)
    explicit TRoleService(TComponent* aOwner = nullptr) : TRORemoteDataModule(aOwner) {}
    void Ping() {}
};
VGL_DEFINE_CLASS(TRoleService) {
    AddROClassAttribute(b, ROServiceAttribute(u"Roles", u""));
    // This class role joins the method role Operator given below. The cache reports them as
    // Operator then Admin, the method role first. With no session to hold either role, a call gets
    // the missing-roles fault.
    AddROClassAttribute(b, RORoleAttribute(u"Admin"));
    b.Method(u"Ping", &TRoleService::Ping);
    AddROAttribute(b, ROServiceMethodAttribute());
    AddROAttribute(b, RORoleAttribute(u"Operator"));
}

/// Inherits a service class without a service attribute of its own: no service.
class TDerivedService : public TTestService {
    VGL_CLASS(TDerivedService, TTestService)
    explicit TDerivedService(TComponent* aOwner = nullptr) : TTestService(aOwner) {}
};
// The empty definition adds no service attribute. So although SetUpTestSuite hands the class to
// RegisterServiceClass, the cache does not find TDerivedService, and a call gets the
// factory-not-found fault.
VGL_DEFINE_CLASS(TDerivedService) {}

/// Redeclares an operation of its service ancestor: the most derived one is the operation.
class TRedeclaring : public TTestService {
    VGL_CLASS(TRedeclaring, TTestService)
    explicit TRedeclaring(TComponent* aOwner = nullptr) : TTestService(aOwner) {}
    // The empty body raises nothing, unlike the inherited Fail, which answers a fault carrying its
    // text.
    void Fail(String) {}
};
VGL_DEFINE_CLASS(TRedeclaring) {
    AddROClassAttribute(b, ROServiceAttribute(u"Redeclaring", u""));
    // The name list gives the XML element the argument is read from. The cache's look-up of
    // Redeclaring.Fail reports this class as the declarer, while MakeLabels is still found through
    // the ancestor.
    b.Method(u"Fail", &TRedeclaring::Fail, {u"aText"});
    AddROAttribute(b, ROServiceMethodAttribute());
}

/// A server without a listener.
class TTestServer : public TROServer {
    VGL_CLASS(TTestServer, TROServer)
    explicit TTestServer(TComponent* aOwner = nullptr) : TROServer(aOwner) {}
    // Set to make IntSetActive throw, so the activation test can check that only the
    // before-activate event ran.
    bool Refuse = false;
    // The activity state that IntGetActive reports; only IntSetActive changes it.
    bool Running = false;
    // Returned by GetServerType. The activation test switches it to rstTCP, and the
    // zero-configuration channel's events then show up in its log.
    TROServerType ServerType = rstNonIPBased;
    TROServerType GetServerType() const override { return ServerType; }

protected:
    // Throws before Running changes, so a refused activation leaves the server inactive and a
    // later SetActive(true) starts from off.
    void IntSetActive(bool Value) override {
        if (Refuse)
            throw EROException(u"refused");
        Running = Value;
    }
    bool IntGetActive() override { return Running; }
};
VGL_DEFINE_CLASS(TTestServer) {}

/// Writes a definition with the services of its list.
class TListReader : public TROCustomRODLReader {
    VGL_CLASS(TListReader, TROCustomRODLReader)
    explicit TListReader(TComponent* aOwner = nullptr) : TROCustomRODLReader(aOwner) {}
    std::vector<String> Services;

protected:
    // Builds a library definition with one Service element per listed name. The library's UID ends
    // in 1 and the services count on from 2, so Services {"TestService"} yields a single Service
    // whose UID ends in 2. The resource name argument is not used.
    void DoReadRODLResource(TStream& Dest, const String&) override {
        String xml = u"<?xml version=\"1.0\" encoding=\"utf-8\"?><Library Name=\"L\" "
                     u"UID=\"{00000001-0000-0000-0000-000000000000}\" Version=\"3.0\"><Services>";
        int n = 2;
        for (const String& s : Services)
            xml +=
                u"<Service Name=\"" + s + u"\" UID=\"{00000001-0000-0000-0000-00000000000" + IntToStr(n++) + u"}\"/>";
        xml += u"</Services></Library>";
        // Encoded as UTF-8 to match the encoding named in the XML declaration.
        const std::string bytes = StringToUtf8(xml);
        Dest.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    }
};
VGL_DEFINE_CLASS(TListReader) {}

namespace {

class ServerTest : public ::testing::Test {
protected:
    // gtest runs this once before the first test of each suite built on this fixture, including
    // each parameterized suite derived from it. It initialises the server side, registers the
    // shared test services and then the six classes declared above.
    static void SetUpTestSuite() {
        InitializeRemotingServer();
        RegisterTestServices();
        for (TClass cls : {&TSilentService::StaticClassInfo(), &TStrictService::StaticClassInfo(),
                           &TAbstractService::StaticClassInfo(), &TRoleService::StaticClassInfo(),
                           &TDerivedService::StaticClassInfo(), &TRedeclaring::StaticClassInfo()})
            RegisterServiceClass(cls);
    }
    // Each test must end with no live fixture objects and no live TTestService or TTestExtras.
    // That is why tests that make a service keep an object delete it themselves.
    void TearDown() override {
        EXPECT_EQ(LiveFixtureObjects(), 0);
        EXPECT_EQ(TTestService::Live, 0);
        EXPECT_EQ(TTestExtras::Live, 0);
    }

    // Collects what one request gives back: the return value of ServerProcessMessage, the written
    // body as text, the response options, and the transport and message. The transport and message
    // are kept so a test can read the content type or client ID afterwards.
    struct Answer {
        bool Ok = false;
        String Body;
        TROResponseOptions Options;
        std::shared_ptr<TTestTransport> Transport = std::make_shared<TTestTransport>();
        std::shared_ptr<IROMessage> Message;
    };

    /// One request through ServerProcessMessage with a fresh clone of the test message.
    Answer Process(const String& request, TROServer* server = nullptr, bool serveRodl = true,
                   const String& method = u"POST") {
        Answer a;
        a.Transport->Method = method;
        a.Message = TROMessage::CreateRefCountedClone(fPrototype);
        std::unique_ptr<TMemoryStream> in = TextStream(request);
        TMemoryStream out;
        a.Ok = ServerProcessMessage(a.Message, a.Transport, *in, out, a.Options, serveRodl, server);
        a.Body = StreamText(out);
        return a;
    }

    // Example: Call("TestService", "Fail", "<aText>x</aText>") gives a Call element with
    // service="TestService" method="Fail", the xsi namespace and the aText child. The namespace
    // lets parameters use xsi:nil, and extra carries further attributes such as clientid or type.
    static String Call(const String& service, const String& method, const String& params, const String& extra = {}) {
        return u"<Call service=\"" + service + u"\" method=\"" + method + u"\"" + extra +
               u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + params + u"</Call>";
    }

    // The child elements of one label record. The rank is 7, the town Tübingen and the amount
    // 12.5, which is where the expected label text "Tübingen;7;12.5" comes from.
    static String Record(const String& number, bool hazLQ = false, const String& codType = u"codCash") {
        return u"<ParcelNumber>" + number + u"</ParcelNumber><ParcelRank>7</ParcelRank><HazLQ>" +
               String(hazLQ ? u"true" : u"false") + u"</HazLQ><RTown>Tübingen</RTown><CODType>" + codType +
               u"</CODType><CODAmount>12.5</CODAmount>";
    }

    // Returns the document node, which the tests treat as the root element: its name is Response
    // or Fault and its attributes carry the answer's details.
    static IXMLNodePtr Root(const String& body) {
        IXMLDocumentPtr doc = CreateROXmlDocument();
        doc->SetXML(body);
        return doc->GetDocumentNode();
    }

    // A missing attribute reads as an empty string rather than raising.
    static String Attr(const IXMLNodePtr& node, const String& name) {
        return node->GetAttributeValue(name, Variant(String())).AsString();
    }

    /// The fault's class and message.
    static std::pair<String, String> Fault(const Answer& a) {
        // A body that is not a Fault records a failure but still returns whatever class and
        // message attributes it has, so the caller's comparison fails as well.
        IXMLNodePtr root = Root(a.Body);
        EXPECT_EQ(root->GetName(), u"Fault") << StringToUtf8(a.Body);
        return {Attr(root, u"class"), Attr(root, u"message")};
    }

    static String BinaryText(const TObject* obj) {
        auto* stream = dynamic_cast<const TROBinaryMemoryStream*>(obj);
        if (!stream)
            return u"<none>";
        return StreamText(*const_cast<TROBinaryMemoryStream*>(stream));
    }

    // Never sent itself: Process clones it for every request.
    TTestXmlMessage fPrototype;
};

// ---- Calls through the test service -------------------------------------------------------

TEST_F(ServerTest, RecordInResultArrayOutCarriesTheRequestFieldsBothWays) {
    // Sent as the clientid attribute. The answer's message must carry it, which shows that a
    // non-null client ID from the request is kept.
    const String clientID = u"{11111111-2222-3333-4444-555555555555}";
    Answer a =
        Process(Call(u"TestService", u"MakeLabels", u"<aGeoLabelData>" + Record(u"0123", true) + u"</aGeoLabelData>",
                     u" clientid=\"" + clientID + u"\""));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    IXMLNodePtr root = Root(a.Body);
    EXPECT_EQ(root->GetName(), u"Response");
    EXPECT_EQ(Attr(root, u"method"), u"MakeLabelsResponse");
    EXPECT_EQ(Attr(root, u"service"), u"TestService");
    EXPECT_EQ(Attr(root, u"library"), RODLLibraryName());
    EXPECT_EQ(GUIDToString(a.Message->GetClientID()), clientID);

    TROXMLSerializer reader(root);
    std::unique_ptr<TObject> read;
    reader.ReadArray(u"Result", &TResultArray::StaticClassInfo(), read, -1);
    auto* results = dynamic_cast<TResultArray*>(read.get());
    ASSERT_TRUE(results) << StringToUtf8(a.Body);
    // MakeLabels gives one label per flag. With HazLQ true the first item is a HazLQ label holding
    // the parcel number "0123", and the second is a SWAP label joining town, rank and amount with
    // semicolons.
    ASSERT_EQ(results->Count(), 2);
    EXPECT_EQ(results->GetItems(0)->FResultType, resHazlqLabel);
    EXPECT_EQ(BinaryText(results->GetItems(0)->FResultBase64.get()), u"0123");
    EXPECT_EQ(results->GetItems(1)->FResultType, resSWAPLabel);
    EXPECT_EQ(BinaryText(results->GetItems(1)->FResultBase64.get()), u"Tübingen;7;12.5");
}

TEST_F(ServerTest, EnumerationAndRecordInBinaryOut) {
    // The result joins the enumeration's name and the parcel number with a colon: codCreditCard
    // and X9 give "codCreditCard:X9".
    Answer a =
        Process(Call(u"TestService", u"GetCode",
                     u"<aCODType>codCreditCard</aCODType><aGeoLabelData>" + Record(u"X9") + u"</aGeoLabelData>"));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    TROXMLSerializer reader(Root(a.Body));
    std::unique_ptr<TObject> read;
    reader.ReadBinary(u"Result", read, -1);
    EXPECT_EQ(BinaryText(read.get()), u"codCreditCard:X9");
}

TEST_F(ServerTest, RaisingOperationGivesItsFaultAndFreesRequestAndService) {
    // The call counter rises by one, so the operation ran before it raised. The fault then carries
    // its class and message.
    const int calls = TTestService::Calls;
    Answer a = Process(Call(u"TestService", u"Fail", u"<aText>Label failed</aText>"));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Fault(a), std::make_pair(String(u"Exception"), String(u"Label failed")));
    EXPECT_EQ(TTestService::Calls, calls + 1);
    // The record read for an operation that raises is freed as well.
    a = Process(Call(u"TTestExtras", u"Echo", u"<aGeoLabelData>" + Record(u"raise") + u"</aGeoLabelData>"));
    // Echo raises when the parcel number is "raise". TearDown's live-object count then shows the
    // record read for the call was freed too.
    EXPECT_EQ(Fault(a).second, u"raised");
}

TEST_F(ServerTest, NamesMatchInAnyLetterCaseAndByClassName) {
    // Three service spellings times two method spellings make six calls. TTESTSERVICE matches the
    // class name TTestService, the others match the service name.
    for (const String& service : {String(u"TestService"), String(u"testservice"), String(u"TTESTSERVICE")})
        for (const String& method : {String(u"GetCode"), String(u"getcode")}) {
            Answer a = Process(Call(service, method, u"<aGeoLabelData>" + Record(u"A") + u"</aGeoLabelData>"));
            EXPECT_TRUE(a.Ok) << StringToUtf8(service + u"." + method + u": " + a.Body);
        }
}

struct TUnknownName {
    const char* Name;
    String Service, Method, Class, Message;
};

class ServerRefusesUnknownName : public ServerTest, public ::testing::WithParamInterface<TUnknownName> {};

TEST_P(ServerRefusesUnknownName, BeforeAnyInstanceIsMade) {
    const TUnknownName& c = GetParam();
    // The counter does not move, so each of these refusals comes before the operation runs.
    const int calls = TTestService::Calls;
    Answer a = Process(Call(c.Service, c.Method, {}));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Fault(a), std::make_pair(c.Class, c.Message));
    EXPECT_EQ(TTestService::Calls, calls);
}

// Hidden exists on TTestExtras but is not published. TDerivedService is registered but has no
// factory. The empty names are refused with their own messages before any service is looked up.
const TUnknownName kUnknownNames[] = {
    {"Method", u"TestService", u"Nope", u"EROUnknownServiceMethod", u"Unknown method Nope for interface TestService"},
    {"UnpublishedMethod", u"TTestExtras", u"Hidden", u"EROUnknownServiceMethod",
     u"Unknown method Hidden for interface TTestExtras"},
    {"Service", u"Nobody", u"Ping", u"EROException", u"Class factory for interface Nobody not found"},
    {"UnregisteredSubclass", u"TDerivedService", u"Fail", u"EROException",
     u"Class factory for interface TDerivedService not found"},
    {"EmptyService", u"", u"Ping", u"EROException", u"The message does not have an interface name"},
    {"EmptyMethod", u"TestService", u"", u"EROException", u"The message does not have a name"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServerRefusesUnknownName, ::testing::ValuesIn(kUnknownNames), test::RowName());

TEST_F(ServerTest, MissingRecordIsRefusedMissingSimpleValueIsEmpty) {
    const int calls = TTestService::Calls;
    // An absent record element and one marked xsi:nil are refused alike, with the same message.
    for (const String& params : {String(), String(u"<aGeoLabelData xsi:nil=\"true\"/>")}) {
        Answer a = Process(Call(u"TestService", u"MakeLabels", params));
        EXPECT_FALSE(a.Ok);
        EXPECT_EQ(Fault(a).second, u"Error reading parameter aGeoLabelData: the request carries no value for it");
    }
    Answer a = Process(Call(u"TestService", u"GetCode", u"<aCODType>codCash</aCODType>"));
    EXPECT_EQ(Fault(a).second, u"Error reading parameter aGeoLabelData: the request carries no value for it");
    EXPECT_EQ(TTestService::Calls, calls);

    // No factory under the name without "T", unless a test of this program listed one.
    bool listed = false;
    for (const std::shared_ptr<IROClassFactory>& factory : ClassFactoryList().Items())
        listed = listed || SameText(factory->GetInterfaceName(), u"TestExtras");
    a = Process(Call(u"TestExtras", u"Measure", {}));
    ASSERT_EQ(a.Ok, listed) << StringToUtf8(a.Body);
    a = Process(Call(u"TTestExtras", u"Measure", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    IXMLNodePtr root = Root(a.Body);
    // With no parameters, Measure still runs: the missing text counts as empty, giving a result of
    // 0, and the missing count counts as 0, which Measure raises to 1.
    EXPECT_EQ(root->GetNodeValue(u"Result", Variant()).AsString(), u"0");
    EXPECT_EQ(root->GetNodeValue(u"aCount", Variant()).AsString(), u"1");
}

TEST_F(ServerTest, ResultVarAndOutValuesAreWrittenInOrder) {
    // aUpper is an out value, so its "ignored" input plays no part. The text "abcde" gives 5, its
    // upper case is returned, and aCount 2 comes back as 3.
    Answer a =
        Process(Call(u"TTestExtras", u"Measure", u"<aText>abcde</aText><aUpper>ignored</aUpper><aCount>2</aCount>"));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    IXMLNodePtr root = Root(a.Body);
    // The answer holds exactly three children in the order result, out, var. A change of order or
    // an echoed input would break these checks.
    ASSERT_EQ(root->GetChildrenCount(), 3);
    EXPECT_EQ(root->GetChildren(0)->GetName(), u"Result");
    EXPECT_EQ(root->GetChildren(0)->GetValue().AsString(), u"5");
    EXPECT_EQ(root->GetChildren(1)->GetName(), u"aUpper");
    EXPECT_EQ(root->GetChildren(1)->GetValue().AsString(), u"ABCDE");
    EXPECT_EQ(root->GetChildren(2)->GetName(), u"aCount");
    EXPECT_EQ(root->GetChildren(2)->GetValue().AsString(), u"3");
}

TEST_F(ServerTest, ObjectsOfACallAreFreedOnceUnlessRetained) {
    // The record comes back as the result: it is freed once (TearDown and the sanitizers).
    Answer a = Process(Call(u"TTestExtras", u"Echo", u"<aGeoLabelData>" + Record(u"E") + u"</aGeoLabelData>"));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    EXPECT_EQ(Root(a.Body)->GetNodeByName(u"Result")->GetNodeValue(u"ParcelNumber", Variant()).AsString(), u"E");

    a = Process(Call(u"TTestExtras", u"Nothing", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);

    // Close has nothing to return: the answer is an empty CloseResponse element.
    a = Process(Call(u"TTestExtras", u"Close", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    EXPECT_EQ(Attr(Root(a.Body), u"method"), u"CloseResponse");
    EXPECT_EQ(Root(a.Body)->GetChildrenCount(), 0);

    a = Process(Call(u"TTestExtras", u"Keep", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    // Keep retains one record beyond the call, so exactly one is live. The test deletes it so
    // TearDown's count is zero.
    ASSERT_EQ(TGeoLabelData::Live, 1);
    EXPECT_EQ(TTestExtras::Kept->FParcelNumber, u"kept");
    delete TTestExtras::Kept;
}

// The message takes the memory of binaries freed once written instead of copying it, never that
// of a binary the service keeps.
TEST_F(ServerTest, RetainedBinaryKeepsItsBytesAfterTheAnswer) {
    Answer a = Process(Call(u"TTestExtras", u"KeepCode", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    // The result element holds the binary in its encoded text form.
    EXPECT_EQ(Root(a.Body)->GetNodeValue(u"Result", Variant()).AsString(), u"a2VwdCBjb2Rl");
    ASSERT_NE(TTestExtras::KeptCode, nullptr);
    EXPECT_EQ(BinaryText(TTestExtras::KeptCode), u"kept code");
    delete TTestExtras::KeptCode;
}

TEST_F(ServerTest, ServiceWithoutAttributeNameIsFoundThroughTheTRetry) {
    // Registers the extras class under the name without T. The response name follows the spelling
    // the request used, so "close" gives closeResponse. The factory stays listed for later tests
    // in the process.
    TRORTTIClassFactory::Create(u"TestExtras", &TTestExtras::StaticClassInfo());
    Answer a = Process(Call(u"TestExtras", u"close", {}));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    EXPECT_EQ(Attr(Root(a.Body), u"method"), u"closeResponse");
}

struct TRefusedService {
    const char* Name;
    String Service, Method, Message;
};

class ServerRefusesService : public ServerTest, public ::testing::WithParamInterface<TRefusedService> {};

TEST_P(ServerRefusesService, AndFreesItsInstance) {
    const TRefusedService& c = GetParam();
    Answer a = Process(Call(c.Service, c.Method, {}));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Fault(a).second, c.Message);
    // Whether refused for the session, the role or abstractness, no Strict instance is left alive.
    EXPECT_EQ(TStrictService::Live, 0);
}

const TRefusedService kRefusedServices[] = {
    {"NoSessionManager", u"Strict", u"PingRenamed", u"SessionManager required, but not assigned"},
    {"MissingRole", u"Roles", u"Ping", u"Session does not have all the required roles for this action."},
    {"Abstract", u"Abstract", u"Ping", u"Interface \"Abstract\" is declared as an abstract service."},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServerRefusesService, ::testing::ValuesIn(kRefusedServices), test::RowName());

TEST_F(ServerTest, NoResponseIsPassedOn) {
    Answer a = Process(Call(u"Silent", u"Quiet", {}));
    EXPECT_FALSE(a.Ok);
    // The fault is still written to the body, and roNoResponse is added to the options so the
    // caller knows not to send it.
    EXPECT_EQ(Fault(a), std::make_pair(String(u"EROSendNoResponse"), String(u"no answer")));
    EXPECT_TRUE(a.Options.Contains(roNoResponse));
}

// ---- Request sizes, client IDs, message types ---------------------------------------------

TEST_F(ServerTest, BodySizesSelectMetadataDefinitionAndProbe) {
    // An empty POST body is answered with the metadata, the test message's content type and
    // roDontEncrypt. A GET answers the same way.
    Answer a = Process({});
    EXPECT_TRUE(a.Ok);
    EXPECT_EQ(a.Body, u"<wsdl/>");
    EXPECT_EQ(a.Transport->ContentType, u"text/x-test");
    EXPECT_TRUE(a.Options.Contains(roDontEncrypt));

    Answer get = Process({}, nullptr, true, u"GET");
    EXPECT_EQ(get.Body, a.Body);
    EXPECT_EQ(get.Transport->ContentType, a.Transport->ContentType);

    // The lowercase "options" still matches, so the method is compared without regard to letter
    // case. It gives an empty body with text/xml.
    a = Process({}, nullptr, true, u"options");
    EXPECT_TRUE(a.Ok);
    EXPECT_EQ(a.Body, u"");
    EXPECT_EQ(a.Transport->ContentType, u"text/xml");

    // A four-byte body is answered with the definition when serveRodl is true. With serveRodl
    // false it is refused as an invalid stream, and the fault names its size.
    a = Process(u"abcd");
    EXPECT_TRUE(a.Ok);
    EXPECT_EQ(a.Body, u"<rodl/>");
    EXPECT_EQ(a.Transport->ContentType, u"text/x-rodl");

    a = Process(u"abcd", nullptr, false);
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Fault(a).second, u"Invalid request stream (4 bytes)");

    // A body of five is answered with the probe reply, with no options and no content type set.
    for (const char16_t* five : {u"abcde", u"\u00e4bcd"}) {
        a = Process(five);
        EXPECT_TRUE(a.Ok);
        EXPECT_EQ(a.Body, u"PROBEDOK");
        EXPECT_TRUE(a.Options.Empty());
        EXPECT_EQ(a.Transport->ContentType, u"");
    }
}

TEST_F(ServerTest, NullClientIDIsReplacedOtherMessageTypesAreRefused) {
    Answer a = Process(Call(u"TTestExtras", u"Close", {}));
    ASSERT_TRUE(a.Ok);
    // A request without clientid leaves the message's client ID null, and the server gives it a
    // new non-null one.
    EXPECT_NE(a.Message->GetClientID(), GUID_NULL);

    a = Process(Call(u"TTestExtras", u"Close", {}, u" type=\"7\""));
    EXPECT_EQ(Fault(a), std::make_pair(String(u"EROServerException"), String(u"Unsupported message type 7.")));
    // Type 131 is reported as 3, that is 131 with 128 taken away, so that bit is not part of the
    // type compared here.
    a = Process(Call(u"TTestExtras", u"Close", {}, u" type=\"131\""));
    EXPECT_EQ(Fault(a).second, u"Unsupported message type 3.");

    TROResponseOptions options;
    TMemoryStream in, out;
    // Six bytes is none of the body sizes answered specially above. With a null message the call
    // throws instead of writing a fault to the output.
    in.WriteBuffer("123456", 6);
    try {
        ServerProcessMessage(nullptr, nullptr, in, out, options);
        ADD_FAILURE() << "no exception";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Message is nil");
    }
}

// ---- The server component -----------------------------------------------------------------

TEST_F(ServerTest, ServiceGroupAdmitsOnlyTheServicesOfItsDefinition) {
    // The event's reader itself, not the RTTI reader built over it.
    SetRttiRODLReaderClass(nullptr);
    // Puts the RTTI reader class back on any exit from the test, including a failed assertion, so
    // later tests keep reading definitions through it.
    const TScopeExit restore([] { SetRttiRODLReaderClass(&TRORTTIRODLReader::StaticClassInfo()); });
    TTestServer server;
    server.SetServiceGroup(u"G1");
    Answer a = Process(Call(u"TestService", u"Fail", u"<aText>x</aText>"), &server);
    // With a service group set and no reader supplied, no service is admitted, not even the
    // registered TestService.
    EXPECT_EQ(Fault(a).second, u"Class factory for interface TestService not found");

    TListReader reader;
    reader.Services = {u"TestService"};
    // The handler hands the list reader to the server. Activation then gives the reader the
    // server's service group and caches one service from it: TestService.
    server.OnGetRODLReader = [&](TROServer*, TROCustomRODLReader*& r) { r = &reader; };
    server.SetActive(true);
    EXPECT_EQ(reader.DefaultServiceGroup(), u"G1");
    ASSERT_EQ(server.CachedServices().Count(), 1);
    a = Process(Call(u"testservice", u"Fail", u"<aText>x</aText>"), &server);
    EXPECT_EQ(Fault(a).second, u"x");
    // TTestExtras is registered but not in the definition, so the group refuses it as if no
    // factory existed.
    a = Process(Call(u"TTestExtras", u"Close", {}), &server);
    EXPECT_EQ(Fault(a).second, u"Class factory for interface TTestExtras not found");
    server.SetActive(false);
}

TEST_F(ServerTest, ActivationEventsRunInOrderAndStopWhenTheChangeFails) {
    TTestServer server;
    std::vector<String> log;
    server.OnBeforeServerActivate = [&](TObject*) { log.push_back(u"before on"); };
    server.OnAfterServerActivate = [&](TObject*) { log.push_back(u"after on"); };
    server.OnBeforeServerDeactivate = [&](TObject*) { log.push_back(u"before off"); };
    server.OnAfterServerDeactivate = [&](TObject*) { log.push_back(u"after off"); };
    server.ServerType = rstTCP;
    server.ZeroConfChannel()->SetAfterActivate([&](TObject*) { log.push_back(u"zero on"); });
    server.ZeroConfChannel()->SetBeforeDeactivate([&](TObject*) { log.push_back(u"zero off"); });
    server.SetActive(true);
    // A second activation of a running server adds no events. On deactivation the
    // zero-configuration channel stops before the server's own before-deactivate event.
    server.SetActive(true);
    server.SetActive(false);
    EXPECT_EQ(log,
              (std::vector<String>{u"before on", u"after on", u"zero on", u"zero off", u"before off", u"after off"}));
    log.clear();
    server.Refuse = true;
    // Only "before on" is logged: the failed change ends the sequence before the after-activate
    // event and the zero-configuration channel.
    EXPECT_THROW(server.SetActive(true), EROException);
    EXPECT_EQ(log, std::vector<String>{u"before on"});

    server.Refuse = false;
    server.SetActive(true);
    server.SetName(u"Srv");
    TTestServer other;
    try {
        // Assign is refused while the server runs, and the message names the server.
        server.Assign(&other);
        ADD_FAILURE() << "no exception";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Srv must be stopped before assigning");
    }
    server.SetActive(false);
    other.SetServiceGroup(u"G");
    other.SetServeRodl(false);
    // Once stopped, Assign copies the other server's service group and ServeRodl setting.
    server.Assign(&other);
    EXPECT_EQ(server.ServiceGroup(), u"G");
    EXPECT_FALSE(server.ServeRodl());
}

TEST_F(ServerTest, DispatchAnswersThroughTheDispatcherOrWritesTheErrorAsUtf16) {
    TTestServer server;
    auto transport = std::make_shared<TTestTransport>();
    // Little-endian UTF-16, low byte first: 'A' (0x41) becomes 0x41 then 0x00. This matches how
    // DispatchMessage writes its error text.
    auto utf16 = [](const String& text) {
        std::string bytes;
        for (Char c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        return bytes;
    };
    // The output starts with four junk bytes. Dropping them shows the answer is written after what
    // the stream already held, and the position check shows the stream is rewound to its start
    // afterwards.
    auto dispatch = [&](const String& request, bool& ok) {
        std::unique_ptr<TMemoryStream> in = TextStream(request);
        TMemoryStream out;
        out.WriteBuffer("junk", 4);
        ok = server.DispatchMessage(transport, *in, out);
        EXPECT_EQ(out.GetPosition(), 0);
        std::string bytes(size_t(out.GetSize()), '\0');
        if (!bytes.empty())
            out.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
        return bytes.substr(4);
    };
    bool ok = true;
    EXPECT_EQ(dispatch(u"hello!", ok),
              utf16(u"Cannot find message dispatcher. Maybe there is no message component configured for the "
                    u"requested path?"));
    EXPECT_FALSE(ok);

    TROMessageDispatcher* dispatcher = server.Dispatchers().Add();
    // A dispatcher without a message shows "[Unassigned]". It is used but refuses, with its own
    // error text.
    EXPECT_EQ(dispatcher->GetDisplayName(), u"[Unassigned]");
    EXPECT_EQ(dispatch(u"hello!", ok), utf16(u"The Dispatcher for this server does not have a message configured."));
    // A disabled dispatcher is treated as absent, giving the same error as having none.
    dispatcher->SetEnabled(false);
    EXPECT_EQ(dispatch(u"hello!", ok),
              utf16(u"Cannot find message dispatcher. Maybe there is no message component configured for the "
                    u"requested path?"));
    dispatcher->SetEnabled(true);

    try {
        // This server type takes a single dispatcher; the refused Add leaves the count at one.
        server.Dispatchers().Add();
        ADD_FAILURE() << "no exception";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"TTestServer servers only support one dispatcher");
    }
    EXPECT_EQ(server.Dispatchers().Count(), 1);

    {
        TTestXmlMessage message;
        message.SetName(u"ROMessage");
        dispatcher->SetMessage(&message);
        // Looked up by the message's name without regard to letter case.
        EXPECT_EQ(server.Dispatchers().DispatcherByName(u"romessage"), dispatcher);
        int reads = 0, writes = 0;
        server.OnReadFromStream = [&](TStream& s) { reads += s.GetPosition() == 0; };
        server.OnWriteToStream = [&](TStream& s) { writes += s.GetPosition() == 0; };
        std::string body = dispatch(Call(u"TTestExtras", u"Close", {}), ok);
        EXPECT_TRUE(ok);
        EXPECT_NE(body.find("CloseResponse"), std::string::npos) << body;
        // Each stream event fires exactly once, when the stream is at its start.
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(writes, 1);
    }
    // The freed message left the dispatcher.
    EXPECT_EQ(dispatcher->Message(), nullptr);
}

// ---- Factories ----------------------------------------------------------------------------

TEST_F(ServerTest, FactoryListKeepsOneFactoryPerNameInAnyCase) {
    // The first request for a name adds one factory. Later requests in other letter cases return
    // that same factory without adding more.
    const int count = ClassFactoryList().Count();
    std::shared_ptr<IROClassFactory> first = GetClassFactory(u"Redeclaring");
    EXPECT_EQ(ClassFactoryList().Count(), count + 1);
    EXPECT_EQ(GetClassFactory(u"REDECLARING"), first);
    EXPECT_EQ(ClassFactoryList().Count(), count + 1);
    EXPECT_TRUE(HasClassFactory(u"redeclaring"));
    EXPECT_FALSE(HasClassFactory(u"Nobody"));

    // Creating a second factory under the same name in lowercase adds nothing. Registering either
    // one returns the factory already listed, the first.
    auto second = TROClassFactory::Create(u"redeclaring", nullptr, InvokerClassOf<TRORTTIInvoker>());
    EXPECT_EQ(ClassFactoryList().Count(), count + 1);
    EXPECT_EQ(RegisterClassFactory(second), RegisterClassFactory(first));
    EXPECT_EQ(GetClassFactory(u"Redeclaring"), first);
    EXPECT_GE(GetClassFactoryNames()->IndexOf(u"Redeclaring"), 0);

    // A zero-configuration name finds the factory of the class that declares it.
    std::shared_ptr<IROClassFactory> zero = GetClassFactory(u"_StrictZero_rosvc._tcp.");
    // A zero-configuration name reaches the Strict factory, which is also what a lowercase plain
    // name returns.
    EXPECT_EQ(zero->GetInterfaceName(), u"Strict");
    EXPECT_EQ(GetClassFactory(u"strict"), zero);
    EXPECT_GE(ClassFactoryList().GetZeroConfNames()->IndexOf(u"_StrictZero_rosvc._tcp."), 0);
}

struct TZeroConfCase {
    const char* Name;
    const char16_t* In;
    const char16_t* Stored;
};

class ServerZeroConfName : public ServerTest, public ::testing::WithParamInterface<TZeroConfCase> {};

TEST_P(ServerZeroConfName, IsNormalised) {
    const TZeroConfCase& c = GetParam();
    // Traced from the rows: "Sample" gains a leading underscore and the "_rosvc._tcp." suffix, and
    // "_Sample_rosvc." gains only "_tcp.". A name ending in "._udp." is kept as it is, and
    // "x._tcp." only gains the underscore. The suffix test is case-sensitive, so "x._TCP." gets
    // the full suffix appended.
    EXPECT_EQ(MakeZeroConfName(c.In), c.Stored);
}

const TZeroConfCase kZeroConfNames[] = {
    {"Bare", u"Sample", u"_Sample_rosvc._tcp."},
    {"Underscore", u"_Sample", u"_Sample_rosvc._tcp."},
    {"ServiceWithoutProtocol", u"_Sample_rosvc.", u"_Sample_rosvc._tcp."},
    {"Udp", u"_x._udp.", u"_x._udp."},
    {"TcpWithoutUnderscore", u"x._tcp.", u"_x._tcp."},
    {"TcpInUpperCase", u"x._TCP.", u"_x._TCP._rosvc._tcp."},
};
INSTANTIATE_TEST_SUITE_P(Names, ServerZeroConfName, ::testing::ValuesIn(kZeroConfNames), test::RowName());

TEST_F(ServerTest, AliasNamesAreNormalised) {
    auto factory = TROClassFactory::Create(u"AliasHolder", nullptr, InvokerClassOf<TROInvoker>());
    // The alias is kept in normalised form, and both IsInterfaceNameSupported and GetClassFactory
    // match it in any letter case.
    factory->RegisterInterfaceName(u"Sample");
    EXPECT_TRUE(factory->IsInterfaceNameSupported(u"_SAMPLE_rosvc._tcp."));
    EXPECT_EQ(GetClassFactory(u"_sample_rosvc._tcp."), factory);
    // Unregistering compares against the stored, normalised form, so the bare name leaves the one
    // alias in place and the normalised name removes it.
    factory->UnregisterInterfaceName(u"Sample"); // not normalised: nothing removed
    EXPECT_EQ(factory->GetAliasNames().size(), 1u);
    factory->UnregisterInterfaceName(u"_Sample_rosvc._tcp.");
    EXPECT_TRUE(factory->GetAliasNames().empty());
}

/// Records what AfterInvoke saw; its one method raises.
class TRecordingInvoker : public TROInvoker {
public:
    // Static, so the test can read what was seen after the server has finished with the invoker.
    static inline String Seen;
    static inline bool Called = false;
    void Boom(const TROServiceInstance&, const std::shared_ptr<IROMessage>&, const std::shared_ptr<IROTransport>&,
              TROResponseOptions&) {
        throw EROException(u"boom");
    }

protected:
    // A call of Boom is looked up here under the name Invoke_Boom. Any other name falls back to
    // the base lookup, which does not know it.
    TMessageInvokeMethod MethodAddress(const String& aName) const override {
        if (SameText(aName, u"Invoke_Boom"))
            return static_cast<TMessageInvokeMethod>(&TRecordingInvoker::Boom);
        return TROInvoker::MethodAddress(aName);
    }
    // Records the exception's message, or "none" without one, then defers to the base class so its
    // own after-call work still runs.
    void AfterInvoke(TMessageInvokeMethod m, const TROServiceInstance& i, const std::shared_ptr<IROClassFactory>& f,
                     const std::shared_ptr<IROMessage>& msg, const std::shared_ptr<IROTransport>& t,
                     const Exception* e) override {
        Called = true;
        Seen = e ? e->Message() : String(u"none");
        TROInvoker::AfterInvoke(m, i, f, msg, t, e);
    }
};

TEST_F(ServerTest, InvokerReleasesTheInstanceAfterARaisingMethod) {
    auto factory = TROClassFactory::Create(
        u"Recorder",
        [](TROServiceInstance& i) { i = MakeServiceInstance(std::make_unique<TTestService>(), u"Recorder"); },
        InvokerClassOf<TRecordingInvoker>());
    Answer a = Process(Call(u"Recorder", u"Boom", {}));
    EXPECT_EQ(Fault(a).second, u"boom");
    // AfterInvoke ran even though the method raised, and it saw the raised exception.
    EXPECT_EQ(TRecordingInvoker::Seen, u"boom");

    TRecordingInvoker::Called = false;
    a = Process(Call(u"Recorder", u"Other", {}));
    EXPECT_EQ(Fault(a).second, u"Unknown method Other for interface Recorder");
    // An unknown method is refused before invocation, so AfterInvoke is never reached.
    EXPECT_FALSE(TRecordingInvoker::Called);

    auto empty = TROClassFactory::Create(
        u"Empty", [](TROServiceInstance&) {}, InvokerClassOf<TRecordingInvoker>());
    a = Process(Call(u"Empty", u"Boom", {}));
    EXPECT_EQ(Fault(a).second, u"Class factory did not return an instance of \"Empty\"");

    // Once the invoker is marked abstract, the abstract refusal is given instead of the
    // missing-instance one.
    std::dynamic_pointer_cast<TROInvoker>(empty->GetInvoker())->SetAbstract(true);
    a = Process(Call(u"Empty", u"Boom", {}));
    EXPECT_EQ(Fault(a).second, u"Interface \"Empty\" is declared as an abstract service.");
}

// ---- RTTI cache ---------------------------------------------------------------------------

TEST_F(ServerTest, ServiceCacheFilesClassNamesAndAliases) {
    TRTTIServerCache& cache = RTTIServerCache();
    // Without the clear, method tables built by earlier tests would keep the build count from
    // rising as expected below.
    cache.Clear(); // no method tables left from earlier tests: the counts below start afresh
    TRTTIServiceEntry entry;
    EXPECT_TRUE(cache.FindService(u"testservice", entry));
    EXPECT_EQ(entry.ServiceClass, &TTestService::StaticClassInfo());
    EXPECT_TRUE(cache.FindService(u"TTestService", entry));
    EXPECT_TRUE(cache.FindService(u"TTestExtras", entry));
    // TTestExtras has no service attribute, so it is filed under its class name only and not under
    // the name without T.
    EXPECT_FALSE(cache.FindService(u"TestExtras", entry));
    EXPECT_FALSE(cache.FindService(u"TDerivedService", entry));
    // TestService, TTestService, TTestExtras, Silent and its class, ... : two names for each
    // named service, one for TTestExtras.
    EXPECT_EQ(cache.ROServiceCount(), 13);

    EXPECT_TRUE(cache.FindService(u"Roles", entry));
    std::vector<String> roles;
    EXPECT_TRUE(cache.FindROServiceMethod(u"Roles", u"ping", roles));
    // The method's role comes before the class's role.
    EXPECT_EQ(roles, (std::vector<String>{u"Operator", u"Admin"}));

    const int builds = cache.TableBuildCount();
    EXPECT_TRUE(cache.FindROServiceMethod(u"TestService", u"MakeLabels", roles));
    EXPECT_TRUE(cache.FindROServiceMethod(u"TTestService", u"makelabels", roles));
    EXPECT_TRUE(cache.FindROServiceMethod(u"TESTSERVICE", u"GetCode", roles));
    // Three look-ups under two names build two tables. TESTSERVICE differs from TestService only
    // in letter case and reuses its table, while TTestService gets its own.
    EXPECT_EQ(cache.TableBuildCount(), builds + 2);
    EXPECT_FALSE(cache.FindROServiceMethod(u"Nobody", u"Ping", roles));
    // The renamed operation is filed under its new name only.
    EXPECT_FALSE(cache.FindROServiceMethod(u"Strict", u"Ping", roles)); // renamed operation
    EXPECT_TRUE(cache.FindROServiceMethod(u"Strict", u"PingRenamed", roles));

    // The redeclared operation is the most derived one.
    const MethodInfo* fail = cache.FindROServiceMethod(u"Redeclaring", u"Fail", roles);
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->Declarer, &TRedeclaring::StaticClassInfo());
    EXPECT_TRUE(cache.FindROServiceMethod(u"Redeclaring", u"MakeLabels", roles));

    EXPECT_EQ(GetServiceAttributeValue(u"Strict", u"Note"), u"kept");
    EXPECT_EQ(GetServiceAttributeValue(u"strict", u"HttpApiPath"), u"");

    // Clearing the type registry clears the service cache; the next look-up searches again.
    ClearRttiClientCache();
    EXPECT_EQ(cache.ROServiceCount(), 13);
    EXPECT_TRUE(cache.FindROServiceMethod(u"TestService", u"MakeLabels", roles));
    // Traced: Strict and Redeclaring added one table each, making four, and TestService is built
    // anew after the clear, making five.
    EXPECT_EQ(cache.TableBuildCount(), builds + 5);
}

/// Two services filed under one name break the search, which stays due.
class TClashService : public TRORemotable {
    VGL_CLASS(TClashService, TRORemotable)
};
VGL_DEFINE_CLASS(TClashService) {
    // Claims the service name TestService, which TTestService already holds.
    AddROClassAttribute(b, ROServiceAttribute(u"TestService", u""));
}

TEST_F(ServerTest, DuplicateServiceNamesFailTheSearchUntilResolved) {
    RegisterServiceClass(&TClashService::StaticClassInfo());
    // Each count call repeats the search and fails again, so a failed search is not recorded as
    // done.
    EXPECT_THROW(RTTIServerCache().ROServiceCount(), EListError);
    EXPECT_THROW(RTTIServerCache().ROServiceCount(), EListError);
    // With the clashing type removed and the cache cleared, the search succeeds and finds the same
    // 13 names as before.
    UnregisterRttiType(TClashService::StaticClassInfo().Type());
    ClearRttiClientCache();
    EXPECT_EQ(RTTIServerCache().ROServiceCount(), 13);
}

TEST_F(ServerTest, ConcurrentFirstCallsShareOneFactoryAndOneTable) {
    const int factories = ClassFactoryList().Count();
    const int builds = RTTIServerCache().TableBuildCount();
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Unique per call: thread 3, call 4 gives "304", which must come back as
                // "codNone:304".
                const String number = IntToStr(t * 100 + i);
                Answer a = Process(
                    Call(u"TestService", u"GetCode",
                         u"<aCODType>codNone</aCODType><aGeoLabelData>" + Record(number) + u"</aGeoLabelData>"));
                TROXMLSerializer reader(Root(a.Body));
                std::unique_ptr<TObject> read;
                reader.ReadBinary(u"Result", read, -1);
                ok[size_t(t)] += BinaryText(read.get()) == u"codNone:" + number;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(8, 10));
    // At most one each: none when an earlier test of this process made them already.
    EXPECT_LE(ClassFactoryList().Count() - factories, 1);
    EXPECT_LE(RTTIServerCache().TableBuildCount() - builds, 1);
}

TEST_F(ServerTest, ConcurrentFirstRodlRequestsShareOneReader) {
    // Two clients fetching the WSDL of a fresh server at once: one reader is made and set up,
    // and both get it (a race here shows in the tsan build).
    TTestServer server;
    server.SetServiceGroup(u"G1");
    // One slot per thread. Every thread must get the same reader, set to the server's group.
    std::vector<TROCustomRODLReader*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { got[size_t(t)] = server.GetRODLReader(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got, std::vector<TROCustomRODLReader*>(8, got[0]));
    EXPECT_EQ(got[0]->DefaultServiceGroup(), u"G1");
}

// ---- Remote data module and disposer ------------------------------------------------------

struct TRolesCase {
    const char* Name;
    // Required roles may be padded, empty, or start with "!" to exclude a role.
    std::vector<String> Required, Held;
    bool Allowed;
};

class RemoteDataModuleRoles : public ::testing::TestWithParam<TRolesCase> {};

TEST_P(RemoteDataModuleRoles, Match) {
    // Traced: "! Guest" still excludes guest after trimming, so holding guest fails, and an empty
    // required role is skipped.
    EXPECT_EQ(TRORemoteDataModule::RolesMatch(GetParam().Required, GetParam().Held), GetParam().Allowed);
}

const TRolesCase kRolesCases[] = {
    {"NoneRequired", {}, {}, true},
    {"LetterCaseIgnored", {u"admin"}, {u"Admin"}, true},
    {"SpacesAndEmptyIgnored", {u" Admin ", u""}, {u"ADMIN"}, true},
    {"RoleMissing", {u"Admin"}, {u"Guest"}, false},
    {"ExcludedRoleHeld", {u"! Guest"}, {u"guest"}, false},
    {"ExcludedRoleNotHeld", {u"!Guest", u"Admin"}, {u"Admin"}, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, RemoteDataModuleRoles, ::testing::ValuesIn(kRolesCases), test::RowName());

TEST_F(ServerTest, RemoteDataModuleSession) {
    // Made directly, without a factory or a session manager.
    TROServiceInstance module = MakeServiceInstance(std::make_unique<TTestService>(), u"TestService");
    auto& m = static_cast<TTestService&>(*module);
    m.SetName(u"LabelModule");
    try {
        // Without a session manager, GetSession raises and names the module.
        m.GetSession();
        ADD_FAILURE() << "no exception";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(),
                  u"The session has not been initialized. LabelModule.SessionManager property is set to nil.");
    }
    // Checking no roles passes. Admin fails until an OnValidateRoles handler allows it.
    EXPECT_NO_THROW(m.ServiceValidateRoles({}));
    EXPECT_THROW(m.ServiceValidateRoles({u"Admin"}), SessionDoesNotHaveRequiredRolesException);
    m.OnValidateRoles = [](const std::vector<String>&, bool& allowed) { allowed = true; };
    EXPECT_NO_THROW(m.ServiceValidateRoles({u"Admin"}));

    auto descriptor = TROMessage::CreateRefCountedClone(fPrototype);
    descriptor->SetMessageName(u"getdescriptor");
    // The descriptor request does not call for a session. So with RequiresSession set, activating
    // it passes, while any other message name throws.
    EXPECT_FALSE(m.CustomRequireSession(descriptor));
    m.SetRequiresSession(true);
    EXPECT_NO_THROW(m._OnActivate(GUID_NULL, descriptor));
    descriptor->SetMessageName(u"Other");
    EXPECT_THROW(m._OnActivate(GUID_NULL, descriptor), EROException);
    // The failed activation leaves no extra reference on the module.
    EXPECT_EQ(m.RefCount(), 1);
    module.reset();
}

/// Writes its number into a shared log when freed.
class TLogged : public TObject {
public:
    // Holds a reference to the log, which must outlive every instance.
    TLogged(std::vector<int>& log, int n) : fLog(log), fN(n) {}
    ~TLogged() override { fLog.push_back(fN); }

private:
    std::vector<int>& fLog;
    int fN;
};

TEST_F(ServerTest, DisposerFreesInOrderAndSkipsRetainedObjects) {
    std::vector<int> log;
    {
        // Four adds, including a repeat of a and a null, leave a count of three. Each object is
        // still freed once, in the order added.
        TROObjectDisposer plain(nullptr);
        auto* a = new TLogged(log, 1);
        plain.Add(a);
        plain.Add(new TLogged(log, 2));
        plain.Add(a);
        plain.Add(nullptr);
        EXPECT_EQ(plain.Count(), 3);
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    log.clear();
    TROServiceInstance module = MakeServiceInstance(std::make_unique<TTestService>(), u"TestService");
    auto* kept = new TLogged(log, 2);
    static_cast<TTestService&>(*module).RetainObject(kept);
    {
        // With a module, an object the module retains is skipped, and the log shows 3 freed before
        // 1.
        TROObjectDisposer retaining(module);
        retaining.Add(new TLogged(log, 1));
        retaining.Add(kept);
        retaining.Add(new TLogged(log, 3));
    }
    EXPECT_EQ(log, (std::vector<int>{3, 1}));
    static_cast<TTestService&>(*module).ReleaseObject(kept);
    EXPECT_FALSE(static_cast<TTestService&>(*module).IsRetained(kept));
    delete kept;
    module.reset();
    // A plain object is refused as a service instance, and it is freed in the refusal, so 9
    // appears in the log.
    EXPECT_THROW(MakeServiceInstance(std::make_unique<TLogged>(log, 9), u"Odd"), EROException);
    EXPECT_EQ(log.back(), 9);
}

// ---- Event clients and polls -------------------------------------------------------------

/// What the "EventsService" factory gives its services: a session manager and a repository.
struct TEventsSetup {
    // Message and Manager are declared before Repository. They exist when the constructor wires
    // them in, and they are destroyed after it.
    TTestXmlMessage Message;
    TMemorySessionManager Manager;
    TMemoryEventRepository Repository{nullptr};
    bool LegacyEvents = true;
    TEventsSetup() {
        Repository.SetName(u"Events");
        Repository.SetMessage(&Message);
        Repository.SetSessionManager(&Manager);
    }
};
// Read by the EventsService creator when a call comes in. That factory is registered once for the
// process and cannot capture a single test's setup, so each test points this at its own setup and
// clears it afterwards.
TEventsSetup* gEvents = nullptr;

class EventsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The static keeps the factory from being created again in each test's SetUp.
        static const bool registered = [] {
            TROClassFactory::Create(
                u"EventsService",
                [](TROServiceInstance& i) {
                    auto service = std::make_unique<TTestService>();
                    service->SetSessionManager(&gEvents->Manager);
                    service->SetEventRepository(&gEvents->Repository);
                    service->SetLegacyEvents(gEvents->LegacyEvents);
                    i = MakeServiceInstance(std::move(service), u"EventsService");
                },
                InvokerClassOf<TROInvoker>());
            return true;
        }();
        (void)registered;
        gEvents = &fSetup;
    }
    void TearDown() override {
        gEvents = nullptr;
        ServerTest::TearDown();
    }
    static String ClientParams(const String& id) {
        return u"<ClientID>" + id + u"</ClientID><EventTypes>Sink</EventTypes>";
    }
    TEventsSetup fSetup;
};

TEST_F(EventsTest, EventClientsRegisterWithoutAnAnswer) {
    const TGUID id = CreateGUID();
    Answer a = Process(Call(u"EventsService", u"RegisterEventClient", ClientParams(GUIDToString(id))));
    EXPECT_TRUE(a.Ok) << StringToUtf8(a.Body);
    EXPECT_TRUE(a.Options.Contains(roNoResponse));
    EXPECT_EQ(Attr(Root(a.Body), u"method"), u"RegisterEventClientResponse");
    EXPECT_EQ(Attr(Root(a.Body), u"library"), u"Library");
    // After registering, the client has an empty queue.
    EXPECT_EQ(fSetup.Repository.Queued(id), 0);

    a = Process(Call(u"EventsService", u"UnregisterClient", ClientParams(GUIDToString(id))));
    EXPECT_TRUE(a.Options.Contains(roNoResponse));
    EXPECT_EQ(Attr(Root(a.Body), u"method"), u"UnregisterEventClientResponse");
    // After unregistering, the client is unknown again. The request named UnregisterClient is
    // answered as UnregisterEventClientResponse.
    EXPECT_EQ(fSetup.Repository.Queued(id), -1);

    fSetup.LegacyEvents = false;
    // With legacy events off, the call still asks for no response but registers nothing.
    a = Process(Call(u"EventsService", u"RegisterClient", ClientParams(GUIDToString(id))));
    EXPECT_TRUE(a.Options.Contains(roNoResponse));
    EXPECT_EQ(fSetup.Repository.Queued(id), -1);

    // A client ID that is no GUID is refused, not registered under the null GUID.
    fSetup.LegacyEvents = true;
    a = Process(Call(u"EventsService", u"RegisterEventClient", ClientParams(u"nonsense")));
    EXPECT_EQ(Fault(a).first, u"EConvertError");
    EXPECT_EQ(fSetup.Repository.Queued(GUID_NULL), -1);
}

TEST_F(EventsTest, GetEventsDataAnswersTheQueuedEventsOfTheCallsSession) {
    const TGUID id = CreateGUID();
    const String extra = u" clientid=\"" + GUIDToString(id) + u"\"";
    fSetup.Repository.AddSession(id);
    TROBinaryMemoryStream event(AnsiString("tick"));
    fSetup.Repository.StoreEventData(CreateGUID(), event, true, false, String());

    // The ClientID parameter "x" plays no part here: the events answered are those of the session
    // named by the clientid attribute.
    Answer a = Process(Call(u"EventsService", u"GetEventsData", u"<ClientID>x</ClientID>", extra));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    EXPECT_FALSE(a.Options.Contains(roNoResponse));
    EXPECT_EQ(Attr(Root(a.Body), u"method"), u"GetEventsDataResponse");
    TROXMLSerializer reader(Root(a.Body));
    std::int64_t result = 0;
    reader.ReadInteger(u"Result", otSLong, result, -1);
    // One event was queued, and reading it empties the queue.
    EXPECT_EQ(result, 1);
    std::unique_ptr<TObject> read;
    reader.ReadBinary(u"EventsData", read, -1);
    EXPECT_EQ(BinaryText(read.get()), String(u"\u0001\0\0\0\u0004\0\0\0tick", 12));
    EXPECT_EQ(fSetup.Repository.Queued(id), 0);
}

/// A plain reference-counted service, which is no event broker.
class TPlainService : public TRORemotable {
public:
    TPlainService() = default;
};

TEST_F(ServerTest, EventClientCallsOfAPlainServiceFailAsAnInvalidCast) {
    TROClassFactory::Create(
        u"PlainEvents",
        [](TROServiceInstance& i) { i = MakeServiceInstance(std::make_unique<TPlainService>(), u"PlainEvents"); },
        InvokerClassOf<TROInvoker>());
    // A service that is no event broker fails each of the three event calls with EInvalidCast.
    for (const char16_t* method : {u"RegisterEventClient", u"UnregisterEventClient", u"GetEventsData"}) {
        Answer a = Process(Call(u"PlainEvents", method, {}));
        EXPECT_FALSE(a.Ok);
        EXPECT_EQ(Fault(a).first, u"EInvalidCast") << StringToUtf8(method);
    }
}

TEST_F(EventsTest, PollWithoutClientIDFails) {
    // Type 6 marks a poll, and a poll without a client ID is refused.
    Answer a = Process(Call(String(), String(), {}, u" type=\"6\""));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Fault(a), std::make_pair(String(u"EROServerException"),
                                       String(u"Poll messages may not be sent with empty Client ID.")));
}

TEST_F(EventsTest, PollGathersTheEventsOfEveryRepositoryInOrder) {
    TMemoryEventRepository second(nullptr);
    // The second repository shares the setup's message and session manager. The poll answer then
    // takes events from both, the first repository's before the second's.
    second.SetMessage(&fSetup.Message);
    second.SetSessionManager(&fSetup.Manager);
    const TGUID id = CreateGUID();
    fSetup.Repository.AddSession(id);
    second.AddSession(id);
    for (const char* text : {"one", "two"}) {
        TROBinaryMemoryStream event{AnsiString(text)};
        fSetup.Repository.StoreEventData(GUID_NULL, event, false, false, String());
    }
    TROBinaryMemoryStream third{AnsiString("three")};
    second.StoreEventData(GUID_NULL, third, false, false, String());

    Answer a = Process(Call(String(), String(), {}, u" type=\"6\" clientid=\"" + GUIDToString(id) + u"\""));
    ASSERT_TRUE(a.Ok) << StringToUtf8(a.Body);
    TROXMLSerializer reader(Root(a.Body));
    std::int64_t count = -1, left = -1;
    reader.ReadInteger(u"MessageCount", otSLong, count, -1);
    reader.ReadInteger(u"MessagesLeft", otSLong, left, -1);
    EXPECT_EQ(count, 3);
    // Three messages are answered and none are left over.
    EXPECT_EQ(left, 0);
    std::vector<String> texts;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<TObject> read;
        reader.ReadBinary(u"Message_" + IntToStr(i), read, -1);
        texts.push_back(BinaryText(read.get()));
    }
    EXPECT_EQ(texts, (std::vector<String>{u"one", u"two", u"three"}));

    // A store that lies about its output fails the poll instead of reading past it.
    second.Output = [](TStream& target) {
        TMemoryEventRepository::WriteLE(target, 0x7FFFFFFF);
        TMemoryEventRepository::WriteLE(target, 1000);
        return 1;
    };
    a = Process(Call(String(), String(), {}, u" type=\"6\" clientid=\"" + GUIDToString(id) + u"\""));
    EXPECT_EQ(Fault(a).first, u"EROInvalidStream");
}

} // namespace
} // namespace vgl::srvtest
