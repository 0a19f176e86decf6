// The SOAP message: envelopes written and read, names found, faults written and read, and calls
// of the test service through ServerProcessMessage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_soap_message.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/support/rows.h"

namespace vgl::srvtest {
namespace {

// The client ID sent in request headers and expected back in answers and read messages.
constexpr const char16_t* kClientID = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
// The opening tag of a SOAP 1.1 envelope with the envelope and xsi namespaces. Tests append their
// Header and Body and close it themselves.
constexpr const char16_t* kEnvelopeOpen =
    u"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

/// Whether xmllint, a checker no one here wrote, accepts the text as well-formed XML.
bool XmlLintAccepts(const std::string& xml) {
    // mkstemp creates and opens a file with a unique name. The text is written in binary so the
    // bytes reach xmllint unchanged. xmllint --noout exits with 0 only for well-formed input, and
    // its messages are discarded. If the file cannot be made, or xmllint cannot be run, the result
    // is false and the check fails instead of passing.
    char name[] = "/tmp/vgl_soap_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    {
        std::ofstream out(name, std::ios::binary);
        out << xml;
    }
    const std::string command = std::string("xmllint --noout ") + name + " 2>/dev/null";
    const int rc = std::system(command.c_str());
    std::remove(name);
    return rc == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Copies the whole stream from the start and rewinds it before and after, so the caller can read
// the stream again. An empty stream skips ReadBuffer.
std::string Bytes(TStream& stream) {
    std::string bytes(size_t(stream.GetSize()), '\0');
    stream.SetPosition(0);
    if (!bytes.empty())
        stream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    return bytes;
}

/// A transport whose request URL carries the query parameter "service".
class TServiceQueryTransport : public TTestTransport {
public:
    // Answers only the parameter "service". Every other query parameter reads as empty.
    explicit TServiceQueryTransport(String service) : fService(std::move(service)) {}
    String GetQueryParameter(const String& Name) override { return Name == u"service" ? fService : String(); }

private:
    String fService;
};

class SoapMessageTest : public ::testing::Test {
protected:
    // Runs once per suite, including the parameterized suites derived from this fixture, before
    // any of their tests.
    static void SetUpTestSuite() {
        InitializeRemotingServer();
        RegisterTestServices();
        SetRODLLibraryName(u"TestServiceLib");
    }
    // After every test, no fixture object and no service instance may still be alive.
    void TearDown() override {
        EXPECT_EQ(LiveFixtureObjects(), 0);
        EXPECT_EQ(TTestService::Live, 0);
    }

    // Transport exists before the call so Process can set request headers on it. Message is kept
    // so tests can inspect the options the server chose.
    struct Answer {
        bool Ok = false;
        std::string Body;
        TROResponseOptions Options;
        std::shared_ptr<TTestTransport> Transport = std::make_shared<TTestTransport>();
        std::shared_ptr<TROSOAPMessage> Message;
    };

    /// One request through ServerProcessMessage with a clone of the configured message.
    Answer Process(const String& envelope, const String& soapAction = {}) {
        // Each call gets its own clone of fConfigured, so the concurrent test never shares one
        // message between threads. Every body, faults included, must pass xmllint.
        Answer a;
        if (!soapAction.empty())
            a.Transport->RequestHeaders[u"SOAPAction"] = soapAction;
        a.Message = std::static_pointer_cast<TROSOAPMessage>(TROMessage::CreateRefCountedClone(fConfigured));
        std::unique_ptr<TMemoryStream> in = TextStream(envelope);
        TMemoryStream out;
        a.Ok = ServerProcessMessage(a.Message, a.Transport, *in, out, a.Options, true, nullptr);
        a.Body = Bytes(out);
        EXPECT_TRUE(XmlLintAccepts(a.Body)) << a.Body;
        return a;
    }

    /// A document/literal request of the test service with the client-ID header.
    static String Request(const String& operation, const String& params, const String& clientID = kClientID) {
        // A document/literal request: the operation element is "TestService___" plus the
        // operation, in the tempuri namespace, and the client ID travels in ROClientIDHeader.
        return u"<?xml version=\"1.0\"?>" + String(kEnvelopeOpen) +
               u"<SOAP-ENV:Header><ROClientIDHeader xmlns=\"http://tempuri.org/\"><ID>" + clientID +
               u"</ID></ROClientIDHeader></SOAP-ENV:Header><SOAP-ENV:Body><v1:TestService___" + operation +
               u" xmlns:v1=\"http://tempuri.org/\">" + params + u"</v1:TestService___" + operation +
               u"></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    }

    // A TGeoLabelData parameter with fixed rank, town and COD values. Only the parcel number
    // varies, and the double tests swap out the CODAmount element.
    static String Record(const String& number) {
        return u"<v1:aGeoLabelData><v1:ParcelNumber>" + number +
               u"</v1:ParcelNumber><v1:ParcelRank>3</v1:ParcelRank><v1:RTown>Lyon</v1:RTown>"
               u"<v1:CODType>codCash</v1:CODType><v1:CODAmount>9.5</v1:CODAmount></v1:aGeoLabelData>";
    }

    // The tests read Header and Body paths and the envelope namespace directly from the returned
    // node.
    static IXMLNodePtr Root(const std::string& body) {
        IXMLDocumentPtr doc = CreateROXmlDocument();
        doc->SetXML(Utf8ToString(body));
        return doc->GetDocumentNode();
    }

    // The one configured message that Process clones for every call.
    TROSOAPMessage fConfigured;
};

/// The client side of a call: a request written by the message itself.
std::string ClientRequest(TROSOAPMessage& client, const std::shared_ptr<TTestTransport>& transport) {
    // Writes a GetCode request as a client would. The enum goes by its ordinal, and the record by
    // a pointer to the local object, which stays alive until the request is written.
    // WriteTransportInfo puts the SOAPAction on the transport's headers, and Finalize must come
    // before WriteToStream.
    client.SetClientID(StringToGUID(kClientID));
    client.InitializeRequestMessage(transport, u"TestServiceLib", u"TestService", u"GetCode");
    TROValue code;
    code.Ord = codCreditCard;
    client.Write(u"aCODType", TypeInfoFor(TypeTag<TCODType>{}), code);
    TGeoLabelData record;
    record.FParcelNumber = u"R-17";
    record.FParcelRank = 4;
    TROValue value;
    value.Object = &record;
    client.Write(u"aGeoLabelData", TGeoLabelData::StaticClassInfo().Type(), value);
    client.WriteTransportInfo(transport);
    client.Finalize();
    TMemoryStream out;
    client.WriteToStream(out);
    return Bytes(out);
}

// Compares byte for byte with the committed answer. The answer's SOAPAction header is an empty
// quoted string.
TEST_F(SoapMessageTest, WorkedResponseMatchesTheCommittedEnvelope) {
    Answer a = Process(Request(u"GetCode", u"<v1:aCODType>codCash</v1:aCODType>" + Record(u"P1")),
                       u"\"urn:TestServiceLib-TestService#GetCode\"");
    ASSERT_TRUE(a.Ok) << a.Body;
    EXPECT_EQ(a.Body, ReadFile(std::string(VGL_TEST_DATA_DIR) + "/soap_response_getcode.xml"));
    EXPECT_EQ(a.Transport->ContentType, SoapContentType);
    EXPECT_EQ(a.Transport->Headers[u"SOAPAction"], u"\"\"");
}

// Documents longer than one base64 line: the line ends (CR LF, the CR written as a character
// reference) and the text around them stay byte for byte as committed.
TEST_F(SoapMessageTest, MultiLineDocumentsMatchTheCommittedEnvelope) {
    // Builds 40 pieces, each with an é and a € and its index, so the UTF-8 parcel number is long
    // enough for the base64 result to span several lines.
    String number;
    for (int i = 0; i < 40; ++i)
        number += u"N\u00E9-\u20AC" + IntToStr(i);
    Answer a = Process(Request(u"MakeLabels", Record(number)), u"\"urn:TestServiceLib-TestService#MakeLabels\"");
    ASSERT_TRUE(a.Ok) << a.Body;
    EXPECT_EQ(a.Body, ReadFile(std::string(VGL_TEST_DATA_DIR) + "/soap_response_multiline.xml"));
}

TEST_F(SoapMessageTest, WorkedFaultMatchesTheCommittedEnvelope) {
    // Fail runs exactly once and raises with the request's text, whose escaped entities come back
    // decoded. A service's exception gives a fault with two children and no detail, unlike the
    // framework error in the next test.
    const int calls = TTestService::Calls;
    Answer a = Process(Request(u"Fail", u"<v1:aText>broken &amp; &lt;gone&gt;</v1:aText>"),
                       u"\"urn:TestServiceLib-TestService#Fail\"");
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(TTestService::Calls, calls + 1);
    EXPECT_EQ(a.Body, ReadFile(std::string(VGL_TEST_DATA_DIR) + "/soap_fault_exception.xml"));
    IXMLNodePtr fault = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->GetChildrenCount(), 2);
    EXPECT_EQ(fault->GetNodeValue(u"faultstring", Variant()).AsString(), u"broken & <gone>");
    // Typed although no answer was started; the request's action does not come back.
    EXPECT_EQ(a.Transport->ContentType, SoapContentType);
    EXPECT_EQ(a.Transport->Headers[u"SOAPAction"], u"\"\"");
}

// A double that is no number, an infinity or beyond the double's range is no amount: the request
// gets a fault naming the text, and the operation never runs.
TEST_F(SoapMessageTest, DoublesThatMeanNoAmountGetAFaultWithoutRunningTheOperation) {
    // Each amount replaces the 9.5 of the record. The parameter read fails before the call, so
    // Calls stays unchanged. The fault text quotes the bad text and appends the reader's own
    // message unchanged.
    for (const char16_t* amount : {u"NaN", u"nan", u"INF", u"-INF", u"1e400"}) {
        SCOPED_TRACE(StringToUtf8(amount));
        String record = Record(u"P1");
        const String plain = u"<v1:CODAmount>9.5</v1:CODAmount>";
        record.replace(record.find(plain), plain.size(), u"<v1:CODAmount>" + String(amount) + u"</v1:CODAmount>");
        const int calls = TTestService::Calls;
        Answer a = Process(Request(u"MakeLabels", record));
        EXPECT_FALSE(a.Ok);
        EXPECT_EQ(TTestService::Calls, calls);
        IXMLNodePtr fault = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
        ASSERT_TRUE(fault) << a.Body;
        EXPECT_EQ(fault->GetNodeValue(u"faultstring", Variant()).AsString(),
                  u"Error reading parameter aGeoLabelData: '" + String(amount) + u"' ist kein gültiger Gleitkommawert");
    }
}

TEST_F(SoapMessageTest, FrameworkErrorsCarryADetail) {
    // An envelope without a Body fails while the framework reads it. Its fault carries a detail
    // holding one element named after the exception class.
    Answer a = Process(String(kEnvelopeOpen) + u"<SOAP-ENV:Header/></SOAP-ENV:Envelope>");
    EXPECT_FALSE(a.Ok);
    IXMLNodePtr fault = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
    ASSERT_TRUE(fault) << a.Body;
    EXPECT_EQ(fault->GetNodeValue(u"faultcode", Variant()).AsString(), u"EROException");
    EXPECT_EQ(fault->GetNodeValue(u"faultstring", Variant()).AsString(),
              u"Invalid SOAP Envelope. SOAP envelope does not contain a Body.");
    IXMLNodePtr detail = fault->GetNodeByName(u"detail");
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->GetChildrenCount(), 1);
    EXPECT_EQ(detail->GetChildren(0)->GetLocalName(), u"EROException");
}

// Writes an exception without any request. Each body must be well-formed and is parsed for
// inspection.
TEST_F(SoapMessageTest, FaultFormsBySoapVersionAndStyle) {
    auto write = [](TROXMLSerializationOptions options, const Exception& e) {
        TROSOAPMessage message;
        message.SetSerializationOptions(options);
        message.SetClientID(StringToGUID(kClientID));
        message.SetLibraryName(u"Lib");
        TMemoryStream out;
        message.WriteException(out, e);
        const std::string body = Bytes(out);
        EXPECT_TRUE(XmlLintAccepts(body)) << body;
        return Root(body);
    };
    // With SOAP 1.2 the envelope moves to the framework's 1.2 namespace, and the fault holds Code,
    // Reason and detail in that order.
    TROXMLSerializationOptions soap12 = DefaultXMLSerializationOptions();
    soap12.Include(xsoSoap12);
    IXMLNodePtr root = write(soap12, EROException(u"x"));
    EXPECT_EQ(root->GetNamespace(), Soap12FrameworkNamespaceURI);
    IXMLNodePtr fault = root->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
    ASSERT_TRUE(fault);
    ASSERT_EQ(fault->GetChildrenCount(), 3);
    EXPECT_EQ(fault->GetChildren(0)->GetName(), u"Code");
    EXPECT_EQ(fault->GetChildren(1)->GetName(), u"Reason");
    EXPECT_EQ(fault->GetChildren(2)->GetName(), u"detail");

    // Without xsoDocument the Body declares the encoding style and xmlns:ro as "urn:" plus the
    // library name. The header carries the client ID as HNS:ROClientID.
    TROXMLSerializationOptions rpc = DefaultXMLSerializationOptions();
    rpc.Exclude(xsoDocument);
    root = write(rpc, Exception(u"y"));
    IXMLNodePtr body = root->GetNodeByName(u"SOAP-ENV:Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->GetAttributeValue(u"SOAP-ENV:encodingStyle", Variant()).AsString(), SoapEncodingNamespaceURI);
    EXPECT_EQ(body->GetAttributeValue(u"xmlns:ro", Variant()).AsString(), u"urn:Lib");
    IXMLNodePtr header = root->GetNodeByName(u"SOAP-ENV:Header");
    ASSERT_TRUE(header && header->GetChildrenCount() == 1);
    EXPECT_EQ(header->GetChildren(0)->GetName(), u"HNS:ROClientID");
    EXPECT_EQ(header->GetChildren(0)->GetNamespace(), DefaultNamespaceURI);
    EXPECT_EQ(header->GetChildren(0)->GetValue().AsString(), kClientID);
}

/// Reads a received fault: the message's ReadException through ReadFromStream.
std::unique_ptr<Exception> ReceivedFault(const String& detail, const String& code, const String& remap = {}) {
    // The optional remap maps the detail element EMyError to the given exception class.
    // ReadFromStream raises for the fault, and the handler makes a new object of the caught class
    // with the same message, because the caught exception ends with the catch. Null means nothing
    // was raised.
    TROSOAPMessage message;
    if (!remap.empty())
        message.SetAttributes(nullptr, {u"fault_EMyError"}, {remap});
    std::unique_ptr<TMemoryStream> in =
        TextStream(String(kEnvelopeOpen) + u"<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>" + code +
                   u"</faultcode><faultstring>went wrong</faultstring>" + detail +
                   u"</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    try {
        message.ReadFromStream(*in);
    } catch (const Exception& e) {
        return std::unique_ptr<Exception>(
            static_cast<Exception*>(e.ClassType()->CreateWithMessage(e.Message()).release()));
    }
    return nullptr;
}

// A known faultcode becomes that class, with the server text prefixed. A remap of the detail
// element wins over the faultcode. An unknown code without a detail becomes
// EROUnknownExceptionReceivedFromServer.
TEST_F(SoapMessageTest, ReceivedFaultsBecomeTheirExceptions) {
    std::unique_ptr<Exception> e = ReceivedFault(u"<detail><EMyError/></detail>", u"EROSessionNotFound");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ClassName(), u"EROSessionNotFound");
    EXPECT_EQ(e->Message(), u"An exception was raised on the server: went wrong");
    e = ReceivedFault(u"<detail><EMyError/></detail>", u"EROSessionNotFound", u"EROMessageTooLarge");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ClassName(), u"EROMessageTooLarge");
    e = ReceivedFault({}, u"ENobodyKnowsMe");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ClassName(), u"EROUnknownExceptionReceivedFromServer");
    EXPECT_EQ(e->Message(), u"An exception was raised on the server: went wrong");
}

// One row of the name lookup. An empty Action or Service means that the header or query parameter
// is absent.
struct TNamesCase {
    const char* Name;
    const char16_t* Action;
    const char16_t* Service;
    const char16_t* Body;
    const char16_t* Library;
    const char16_t* Interface;
    const char16_t* Operation;
};

class SoapMessageNames : public SoapMessageTest, public ::testing::WithParamInterface<TNamesCase> {};

// A transport without a service is read first. When the row has a service, a second transport with
// the "service" query parameter and the same action is read, then the body.
TEST_P(SoapMessageNames, AreFoundFromActionElementAndNamespaces) {
    const TNamesCase& c = GetParam();
    TROSOAPMessage message;
    auto transport = std::make_shared<TTestTransport>();
    if (*c.Action)
        transport->RequestHeaders[u"SOAPAction"] = c.Action;
    message.ReadTransportInfo(transport);
    std::unique_ptr<TMemoryStream> in =
        TextStream(String(kEnvelopeOpen) + u"<SOAP-ENV:Body>" + c.Body + u"</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    if (*c.Service) {
        auto query = std::make_shared<TServiceQueryTransport>(c.Service);
        if (*c.Action)
            query->RequestHeaders[u"SOAPAction"] = c.Action;
        message.ReadTransportInfo(query);
    }
    message.ReadFromStream(*in);
    EXPECT_EQ(message.LibraryName(), c.Library);
    EXPECT_EQ(message.GetInterfaceName(), c.Interface);
    EXPECT_EQ(message.GetMessageName(), c.Operation);
}

// A quoted action splits into library (before "-"), interface (before "#") and operation, and the
// body element is ignored. An empty action falls back to the body element: "Service___Operation"
// splits at the three underscores and the library is its namespace URI. "_OperationIn" or
// "_OperationOut" with a "urn:Lib-Service" namespace yields library Lib. Both the action and the
// element win over the query's service name.
const TNamesCase kNames[] = {
    {"QuotedAction", u"\"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#GetAztecAsString\"", u"",
     u"<x:Whatever xmlns:x=\"urn:other\"/>", u"VelmoraGeoLabelServiceLib", u"VelmoraGeoLabelService",
     u"GetAztecAsString"},
    {"EmptyActionThreeUnderscores", u"\"\"", u"", u"<u:Service___Operation xmlns:u=\"http://example.org/U\"/>",
     u"http://example.org/U", u"Service", u"Operation"},
    {"ElementWithIn", u"", u"", u"<l:Service_OperationIn xmlns:l=\"urn:Lib-Service\"/>", u"Lib", u"Service",
     u"Operation"},
    {"ElementWithOut", u"", u"", u"<l:Service_OperationOut xmlns:l=\"urn:Lib-Service\"/>", u"Lib", u"Service",
     u"Operation"},
    {"ActionBeforeTheService", u"urn:Lib-Service#Op", u"Other", u"<x:Y xmlns:x=\"urn:q\"/>", u"Lib", u"Service", u"Op"},
    {"ElementBeforeTheService", u"", u"Other", u"<l:Service___Op xmlns:l=\"urn:Lib\"/>", u"urn:Lib", u"Service", u"Op"},
    // Whitespace, a comment and a processing instruction before the element are skipped.
    {"SkipsWhatComesBeforeTheElement", u"", u"", u"\r\n  <!-- note --><?pi x?>\n<v1:S___Op xmlns:v1=\"urn:L\"/>",
     u"urn:L", u"S", u"Op"},
};
INSTANTIATE_TEST_SUITE_P(Messages, SoapMessageNames, ::testing::ValuesIn(kNames), test::RowName());

// Only attributes named "remap_..." are searched; "Plain" has the same value but names nothing.
// The first lookup matches a stored "urn:Other#Action" without its "urn:", and the request's
// "urn:Lib#Action" matches remap_First's "Lib#Action". The interface comes from the query and the
// library from the body element's namespace.
TEST_F(SoapMessageTest, RemappedActionNamesTheOperation) {
    SetServiceAttributeValue(u"Mapped", u"remap_Second", u"urn:Other#Action");
    SetServiceAttributeValue(u"Mapped", u"remap_First", u"Lib#Action");
    SetServiceAttributeValue(u"Mapped", u"Plain", u"Lib#Action");
    TROSOAPMessage message;
    auto query = std::make_shared<TServiceQueryTransport>(u"Mapped");
    query->RequestHeaders[u"SOAPAction"] = u"\"urn:Lib#Action\"";
    message.ReadTransportInfo(query);
    EXPECT_EQ(message.FindRemappedOperation(u"Other#Action"), u"Second");
    EXPECT_EQ(message.FindRemappedOperation(u"Nothing"), u"");
    std::unique_ptr<TMemoryStream> in = TextStream(
        String(kEnvelopeOpen) + u"<SOAP-ENV:Body><m:X xmlns:m=\"urn:body\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    message.ReadFromStream(*in);
    EXPECT_EQ(message.GetMessageName(), u"First");
    EXPECT_EQ(message.GetInterfaceName(), u"Mapped");
    EXPECT_EQ(message.LibraryName(), u"urn:body");
}

// One ClientID header row. Expected is empty when the ID must stay null.
struct TClientIDHeader {
    const char* Name;
    String Header;
    String Expected;
};

class SoapClientIDHeader : public SoapMessageTest, public ::testing::WithParamInterface<TClientIDHeader> {};

TEST_P(SoapClientIDHeader, SetsTheClientID) {
    const TClientIDHeader& c = GetParam();
    TROSOAPMessage message;
    // The ID is set to null first, so the empty-ID row proves nothing was set.
    message.SetClientID(GUID_NULL);
    std::unique_ptr<TMemoryStream> in =
        TextStream(String(kEnvelopeOpen) + u"<SOAP-ENV:Header>" + c.Header +
                   u"</SOAP-ENV:Header><SOAP-ENV:Body><S___Op/></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    message.ReadFromStream(*in);
    EXPECT_EQ(message.GetClientID() == GUID_NULL ? String() : GUIDToString(message.GetClientID()), c.Expected);
}

// An empty ID leaves the ID null. An ID without braces is accepted and printed with braces. When
// both header forms are present, the first in the document is used.
const TClientIDHeader kClientIDHeaders[] = {
    {"EmptyID", u"<ROClientIDHeader><ID></ID></ROClientIDHeader>", u""},
    {"IDWithoutBraces", u"<ROClientIDHeader><ID>11111111-2222-3333-4444-555555555555</ID></ROClientIDHeader>",
     u"{11111111-2222-3333-4444-555555555555}"},
    {"FirstHeaderWins",
     u"<HNS:ROClientID xmlns:HNS=\"urn:h\">{22222222-2222-3333-4444-555555555555}</HNS:ROClientID>"
     u"<ROClientIDHeader><ID>{33333333-2222-3333-4444-555555555555}</ID></ROClientIDHeader>",
     u"{22222222-2222-3333-4444-555555555555}"},
};
INSTANTIATE_TEST_SUITE_P(Rows, SoapClientIDHeader, ::testing::ValuesIn(kClientIDHeaders), test::RowName());

TEST_F(SoapMessageTest, MalformedClientIDIsRefused) {
    TROSOAPMessage message;
    std::unique_ptr<TMemoryStream> in = TextStream(
        String(kEnvelopeOpen) + u"<SOAP-ENV:Header><ROClientIDHeader><ID>nonsense</ID></ROClientIDHeader>"
                                u"</SOAP-ENV:Header><SOAP-ENV:Body><S___Op/></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_THROW(message.ReadFromStream(*in), Exception);
}

// Input is a function because some rows build their text from kEnvelopeOpen. Starts is the
// required prefix of the error message.
struct TReaderErrorCase {
    const char* Name;
    std::string (*Input)();
    const char16_t* Starts;
};

class SoapMessageReaderError : public SoapMessageTest, public ::testing::WithParamInterface<TReaderErrorCase> {};

// rfind(prefix, 0) returns 0 only when the message starts with the prefix. After the failed read,
// the same message must still write a well-formed response.
TEST_P(SoapMessageReaderError, NamesTheFaultAndLeavesTheMessageUsable) {
    const TReaderErrorCase& c = GetParam();
    const std::string input = c.Input();
    TROSOAPMessage message;
    TMemoryStream in;
    in.WriteBuffer(input.data(), std::int64_t(input.size()));
    try {
        message.ReadFromStream(in);
        ADD_FAILURE() << input;
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message().rfind(c.Starts, 0), 0u) << StringToUtf8(e.Message());
    }
    // The message stays usable: a new envelope can be written.
    message.InitializeResponseMessage(nullptr, u"L", u"S", u"OpResponse");
    message.Finalize();
    TMemoryStream out;
    message.WriteToStream(out);
    EXPECT_TRUE(XmlLintAccepts(Bytes(out)));
}

// Input that starts with the bytes the reader takes for a binary header gets that message instead
// of an XML parse error. A document type declaration with an internal entity is refused by the
// parser.
const TReaderErrorCase kReaderErrors[] = {
    {"NotXml", [] { return std::string("not xml at all"); }, u"Cannot parse SOAP error: Cannot load XML document."},
    {"BinaryHeader", [] { return std::string("rorock and more bytes"); },
     u"Invalid binary header. It seems that encryption is active"},
    {"NoEnvelope", [] { return std::string("<Other/>"); },
     u"Invalid SOAP Envelope. SOAP Envelope node missing or not root."},
    {"NoBody", [] { return StringToUtf8(String(kEnvelopeOpen) + u"<SOAP-ENV:Header/></SOAP-ENV:Envelope>"); },
     u"Invalid SOAP Envelope. SOAP envelope does not contain a Body."},
    {"EmptyBody",
     [] {
         return StringToUtf8(String(kEnvelopeOpen) +
                             u"<SOAP-ENV:Body> <!-- only --> </SOAP-ENV:Body></SOAP-ENV:Envelope>");
     },
     u"Invalid SOAP Envelope. SOAP Body does not contain a message nor a fault"},
    {"Doctype",
     [] {
         return "<!DOCTYPE x [<!ENTITY a \"b\">]>" + StringToUtf8(String(kEnvelopeOpen)) +
                "<SOAP-ENV:Body><S___Op/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
     },
     u"Cannot parse SOAP error: "},
};
INSTANTIATE_TEST_SUITE_P(Inputs, SoapMessageReaderError, ::testing::ValuesIn(kReaderErrors), test::RowName());

// Received envelopes at and past the caps on namespace declarations (in scope at one element, in
// all) and on attributes in all: at each cap the envelope is read, past it the envelope is refused
// unparsed as malformed, with the reason. The envelope itself declares one namespace.
struct TMarkupShapeCase {
    // One header shape, with the refusal reason expected for it.
    const char* Name;
    std::string (*Header)(); // the markup in the envelope's Header
    const char* Refusal;     // none: the envelope is read
};

/// " xmlns:p<first>=..." for `count` prefixes, the same prefix each time when `same`.
std::string Declarations(std::size_t first, std::size_t count, bool same = false) {
    std::string text;
    for (std::size_t i = first; i < first + count; ++i)
        text += " xmlns:p" + std::to_string(same ? 0 : i) + "='urn:p" + std::to_string(i) + "'";
    return text;
}

/// `levels` elements one inside the other, each declaring one prefix (the same one when `same`).
std::string Nested(std::size_t levels, bool same = false) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
        open += "<h" + Declarations(i, 1, same) + ">";
        close += "</h>";
    }
    return open + close;
}

/// `count` declarations spread over sibling elements, as many on each as the scope leaves.
std::string Spread(std::size_t count) {
    std::string text;
    for (std::size_t done = 0; done < count; done += MaxReceivedNamespacesInScope - 1)
        text += "<h" + Declarations(done, std::min(count - done, MaxReceivedNamespacesInScope - 1)) + "/>";
    return text;
}

/// `count` attributes on elements of 256 each.
std::string Attributes(std::size_t count) {
    std::string text;
    for (std::size_t done = 0; done < count; done += 256) {
        text += "<h";
        for (std::size_t i = done; i < std::min(count, done + 256); ++i)
            text += " a" + std::to_string(i) + "=''";
        text += "/>";
    }
    return text;
}

class SoapMessageMarkupShapes : public SoapMessageTest, public ::testing::WithParamInterface<TMarkupShapeCase> {};

// Without a refusal the read must succeed. Otherwise it must raise an EROException whose text
// starts with the parse-error prefix and contains the row's reason.
TEST_P(SoapMessageMarkupShapes, AreReadUpToTheirCaps) {
    const TMarkupShapeCase& c = GetParam();
    const std::string input = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                              "<SOAP-ENV:Header>" +
                              c.Header() +
                              "</SOAP-ENV:Header><SOAP-ENV:Body><S___Op/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    TROSOAPMessage message;
    TMemoryStream in;
    in.WriteBuffer(input.data(), std::int64_t(input.size()));
    if (!c.Refusal) {
        EXPECT_NO_THROW(message.ReadFromStream(in));
        return;
    }
    try {
        message.ReadFromStream(in);
        ADD_FAILURE() << "read";
    } catch (const EROException& e) {
        const std::string text = StringToUtf8(e.Message());
        EXPECT_EQ(text.rfind("Cannot parse SOAP error: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.Refusal), std::string::npos) << text;
    }
}

// The refusal shared by every row that goes past the in-scope cap, whether on one element or
// through nesting.
constexpr const char* kTooManyInScope = "An element has more than 64 namespace declarations in scope.";
// Each pair of rows sits at a cap and one past it. Declaring the same prefix again at each level
// still counts every declaration against the scope.
const TMarkupShapeCase kMarkupShapes[] = {
    {"OneElementFillsTheScope", [] { return "<h" + Declarations(0, MaxReceivedNamespacesInScope - 1) + "/>"; },
     nullptr},
    {"OneElementPastTheScope", [] { return "<h" + Declarations(0, MaxReceivedNamespacesInScope) + "/>"; },
     kTooManyInScope},
    {"NestedElementsFillTheScope", [] { return Nested(MaxReceivedNamespacesInScope - 1); }, nullptr},
    {"NestedElementsPastTheScope", [] { return Nested(MaxReceivedNamespacesInScope); }, kTooManyInScope},
    {"APrefixDeclaredAgainCountsAgain", [] { return Nested(MaxReceivedNamespacesInScope, true); }, kTooManyInScope},
    {"SiblingsDeclareAllTheDocumentMay", [] { return Spread(MaxReceivedNamespaceDeclarations - 1); }, nullptr},
    {"SiblingsDeclareOneMore", [] { return Spread(MaxReceivedNamespaceDeclarations); },
     "The document has more than 1000 namespace declarations."},
    {"AllTheAttributesTheDocumentMayHave", [] { return Attributes(MaxReceivedAttributes - 1); }, nullptr},
    {"OneAttributeMore", [] { return Attributes(MaxReceivedAttributes); },
     "The document has more than 10000 attributes."},
};
INSTANTIATE_TEST_SUITE_P(Shapes, SoapMessageMarkupShapes, ::testing::ValuesIn(kMarkupShapes), test::RowName());

TEST_F(SoapMessageTest, WriterForms) {
    auto transport = std::make_shared<TTestTransport>();
    // Initializes for the given library, service "Svc" and operation, then finalizes and writes
    // the envelope, which must be well-formed.
    auto envelope = [&](TROSOAPMessage& m, const String& library, const String& operation, int type = 1) {
        m.SetClientID(StringToGUID(kClientID));
        m.InitializeForLibrary(transport, library, u"Svc", operation, type);
        m.Finalize();
        TMemoryStream out;
        m.WriteToStream(out);
        const std::string body = Bytes(out);
        EXPECT_TRUE(XmlLintAccepts(body)) << body;
        return body;
    };
    {
        // The default document/literal form writes no encoding namespace or style. The response
        // element is prefixed v1, and xmlns:ro is the default namespace.
        TROSOAPMessage m;
        std::string body = envelope(m, u"Lib", u"_OpResponse");
        EXPECT_EQ(body.find("SOAP-ENC"), std::string::npos);
        EXPECT_EQ(body.find("encodingStyle"), std::string::npos);
        EXPECT_NE(body.find("<v1:Svc___OpResponse"), std::string::npos) << body;
        EXPECT_EQ(Root(body)->GetNodeByName(u"SOAP-ENV:Body")->GetAttributeValue(u"xmlns:ro", Variant()).AsString(),
                  DefaultNamespaceURI);
    }
    {
        // In RPC encoding with an empty TargetNamespace attribute, the operation is written in the
        // server target namespace. The client ID header carries mustUnderstand="0". With no
        // library, the action has an empty library part and LibraryName falls back to
        // urn:DefaultLibrary.
        TROSOAPMessage m;
        m.SetSoapMode(sRPCEncoding);
        m.SetServerTargetNamespace(u"http://x/");
        m.SetAttributes(nullptr, {u"TargetNamespace"}, {u""});
        std::string body = envelope(m, String(), u"_Op", 0);
        EXPECT_NE(body.find("<NS1:Op xmlns:NS1=\"http://x/\"/>"), std::string::npos) << body;
        EXPECT_NE(body.find("SOAP-ENV:encodingStyle"), std::string::npos);
        EXPECT_NE(body.find("<HNS:ROClientID SOAP-ENV:mustUnderstand=\"0\">"), std::string::npos) << body;
        EXPECT_EQ(m.GetHttpHeaders().Values(u"SOAPAction"), u"\"urn:-Svc#_Op\"");
        EXPECT_EQ(m.LibraryName(), u"urn:DefaultLibrary");
    }
    {
        // Version 1.2 switches the content type to application/soap+xml with an action parameter.
        // "urn:" is prefixed even to a library that already has it. Setting 1.1 afterwards removes
        // the 1.2 option.
        TROSOAPMessage m;
        m.SetAttributes(nullptr, {u"Version"}, {u"1.2"});
        m.InitializeForLibrary(transport, u"urn:Lib", u"Svc", u"Op", 0);
        EXPECT_EQ(m.HttpContentType(), u"application/soap+xml; charset=utf-8; action=urn:urn:Lib-Svc#Op");
        m.SetAttributes(nullptr, {u"Version"}, {u"1.1"});
        EXPECT_FALSE(m.SerializationOptions().Contains(xsoSoap12));
    }
    {
        // xsoSkipOperationName writes the operation element without the "Svc___" part.
        TROSOAPMessage m;
        TROXMLSerializationOptions o = m.SerializationOptions();
        o.Include(xsoSkipOperationName);
        m.SetSerializationOptions(o);
        std::string body = envelope(m, u"Lib", u"OpResponse");
        EXPECT_NE(body.find("<SOAP-ENV:Body xmlns:ro=\"http://tempuri.org/\"><v1:OpResponse/>"), std::string::npos)
            << body;
    }
    {
        // With "Token" as a header parameter, the value written as "_Token" goes into the Header
        // beside the client ID, and only "Other" stays in the response element.
        TROSOAPMessage m;
        m.SetAttributes(nullptr, {u"HeaderParams"}, {u"Token"});
        m.InitializeForLibrary(transport, u"Lib", u"Svc", u"OpResponse", 1);
        TROValue token, other;
        token.Text = u"secret";
        other.Text = u"plain";
        m.Write(u"_Token", TypeInfoFor(TypeTag<String>{}), token);
        m.Write(u"Other", TypeInfoFor(TypeTag<String>{}), other);
        m.Finalize();
        TMemoryStream out;
        m.WriteToStream(out);
        IXMLNodePtr root = Root(Bytes(out));
        EXPECT_EQ(root->GetNodeByName(u"SOAP-ENV:Header")->GetChildrenCount(), 2);
        EXPECT_EQ(root->GetNodeByName(u"SOAP-ENV:Body")->GetChildren(0)->GetChildrenCount(), 1);
    }
    {
        // The handler vetoes xmlns:xsi only, so the other envelope declarations are still written.
        TROSOAPMessage m;
        m.OnWriteEnvelopeAttribute = [](TObject*, String& name, String&, bool& canWrite) {
            canWrite = name != u"xmlns:xsi";
        };
        std::string body = envelope(m, u"Lib", u"OpResponse");
        EXPECT_EQ(body.find("xmlns:xsi"), std::string::npos);
        EXPECT_NE(body.find("xmlns:xsd"), std::string::npos);
    }
    {
        // The copy takes the SOAP mode, but its options contain xsoWriteMultiRefArray although the
        // source excluded it.
        TROSOAPMessage source, copy;
        source.SetSoapMode(sRPCEncoding);
        TROXMLSerializationOptions o = source.SerializationOptions();
        o.Exclude(xsoWriteMultiRefArray);
        source.SetSerializationOptions(o);
        copy.Assign(&source);
        EXPECT_TRUE(copy.SerializationOptions().Contains(xsoWriteMultiRefArray));
        EXPECT_EQ(copy.SoapMode(), sRPCEncoding);
    }
}

// A request written by one message is read by another: the action from the transport, then the
// client ID, names and both parameters from the body. The whole request then goes through the
// server, whose Result comes back base64-encoded.
TEST_F(SoapMessageTest, RequestWrittenByTheMessageReadsBackOnTheServer) {
    TROSOAPMessage client;
    auto transport = std::make_shared<TTestTransport>();
    const std::string request = ClientRequest(client, transport);
    EXPECT_TRUE(XmlLintAccepts(request)) << request;
    EXPECT_EQ(transport->Headers[u"SOAPAction"], u"\"urn:TestServiceLib-TestService#GetCode\"");

    TROSOAPMessage server;
    auto incoming = std::make_shared<TTestTransport>();
    incoming->RequestHeaders[u"SOAPAction"] = transport->Headers[u"SOAPAction"];
    server.ReadTransportInfo(incoming);
    TMemoryStream in;
    in.WriteBuffer(request.data(), std::int64_t(request.size()));
    server.ReadFromStream(in);
    EXPECT_EQ(server.LibraryName(), u"TestServiceLib");
    EXPECT_EQ(server.GetInterfaceName(), u"TestService");
    EXPECT_EQ(server.GetMessageName(), u"GetCode");
    EXPECT_EQ(GUIDToString(server.GetClientID()), kClientID);
    TROValue code, record;
    server.Read(u"aCODType", TypeInfoFor(TypeTag<TCODType>{}), code);
    server.Read(u"aGeoLabelData", TGeoLabelData::StaticClassInfo().Type(), record);
    EXPECT_EQ(code.Ord, codCreditCard);
    auto* read = dynamic_cast<TGeoLabelData*>(record.Object);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->FParcelNumber, u"R-17");
    EXPECT_EQ(read->FParcelRank, 4);

    // And the whole call through the server.
    Answer a = Process(Utf8ToString(request), transport->Headers[u"SOAPAction"]);
    ASSERT_TRUE(a.Ok) << a.Body;
    IXMLNodePtr result = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body")->GetChildren(0)->GetChildren(0);
    EXPECT_EQ(result->GetLocalName(), u"Result");
    EXPECT_EQ(result->GetValue().AsString(), u"Y29kQ3JlZGl0Q2FyZDpSLTE3"); // "codCreditCard:R-17"
}

/// A service whose token comes in the SOAP header and whose trace goes back there.
class THeaderService : public TRORemoteDataModule {
    // Returns aText + "/" + aToken and sets aTrace to "traced " + aToken, so both directions of
    // the header show up in the answer.
    VGL_CLASS(THeaderService, TRORemoteDataModule)
    explicit THeaderService(TComponent* aOwner = nullptr) : TRORemoteDataModule(aOwner) {}
    /// aText + "/" + aToken; aTrace "traced " + aToken.
    String Stamp(String aToken, String aText, String& aTrace) {
        aTrace = u"traced " + aToken;
        return aText + u"/" + aToken;
    }
};

} // namespace

// HeaderParams names the parameters that travel in the SOAP Header. aTrace is an out parameter. As
// with TPingService's Echo, the attribute added after b.Method applies to that method.
VGL_DEFINE_CLASS(THeaderService) {
    AddROClassAttribute(b, ROServiceAttribute(u"HeaderService", u""));
    AddROClassAttribute(b, ROCustomAttribute(u"HeaderParams", u"aToken,aTrace"));
    b.Method(u"Stamp", &THeaderService::Stamp, {u"aToken", u"aText", Out(u"aTrace")});
    AddROAttribute(b, ROServiceMethodAttribute());
}

namespace {

// The service lists aToken and aTrace as header parameters: the operation reads its token from
// the request's Header and writes its trace into the answer's Header beside the client ID, and
// the message's own Read and Write, given the same attribute, make the very same answer.
TEST_F(SoapMessageTest, HeaderParametersOfTheServiceTravelInTheHeaderBothWays) {
    // The scope guard unregisters the service and clears the client cache even when an assertion
    // ends the test early.
    RegisterServiceClass(&THeaderService::StaticClassInfo());
    const TScopeExit unregister([] {
        UnregisterRttiType(THeaderService::StaticClassInfo().Type());
        ClearRttiClientCache();
    });
    const String request = u"<?xml version=\"1.0\"?>" + String(kEnvelopeOpen) +
                           u"<SOAP-ENV:Header><ROClientIDHeader xmlns=\"http://tempuri.org/\"><ID>" + kClientID +
                           u"</ID></ROClientIDHeader><aToken>secret</aToken></SOAP-ENV:Header><SOAP-ENV:Body>"
                           u"<v1:HeaderService___Stamp xmlns:v1=\"http://tempuri.org/\"><v1:aText>hello</v1:aText>"
                           u"</v1:HeaderService___Stamp></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // The answer's Header holds aTrace first and the client ID after it. The Body's response holds
    // only Result, so neither header parameter is echoed there.
    Answer a = Process(request);
    ASSERT_TRUE(a.Ok) << a.Body;
    IXMLNodePtr root = Root(a.Body);
    IXMLNodePtr header = root->GetNodeByName(u"SOAP-ENV:Header");
    ASSERT_TRUE(header);
    ASSERT_EQ(header->GetChildrenCount(), 2) << a.Body;
    EXPECT_EQ(header->GetChildren(0)->GetLocalName(), u"aTrace");
    EXPECT_EQ(header->GetChildren(0)->GetValue().AsString(), u"traced secret");
    EXPECT_EQ(header->GetChildren(1)->GetLocalName(), u"ROClientIDHeader");
    IXMLNodePtr response = root->GetNodeByName(u"SOAP-ENV:Body")->GetChildren(0);
    ASSERT_EQ(response->GetChildrenCount(), 1) << a.Body;
    EXPECT_EQ(response->GetChildren(0)->GetLocalName(), u"Result");
    EXPECT_EQ(response->GetChildren(0)->GetValue().AsString(), u"hello/secret");

    // The same answer is built by hand with a clone of the configured message. SetAttributes comes
    // after ReadFromStream and before the Reads and Writes, which take aToken from the Header and
    // put aTrace there. Equal bytes show that the server produced exactly this.
    auto message = std::static_pointer_cast<TROSOAPMessage>(TROMessage::CreateRefCountedClone(fConfigured));
    auto transport = std::make_shared<TTestTransport>();
    message->ReadTransportInfo(transport);
    std::unique_ptr<TMemoryStream> in = TextStream(request);
    message->ReadFromStream(*in);
    message->SetAttributes(transport, {u"HeaderParams"}, {u"aToken,aTrace"});
    const TypeInfo& text = TypeInfoFor(TypeTag<String>{});
    TROValue token, body;
    message->Read(u"aToken", text, token);
    message->Read(u"aText", text, body);
    EXPECT_EQ(token.Text, u"secret");
    EXPECT_EQ(body.Text, u"hello");
    message->InitializeResponseMessage(transport, RODLLibraryName(), u"HeaderService", u"StampResponse");
    TROValue result, trace;
    result.Text = body.Text + u"/" + token.Text;
    trace.Text = u"traced " + token.Text;
    message->Write(u"Result", text, result);
    message->Write(u"aTrace", text, trace);
    message->Finalize();
    TMemoryStream out;
    message->WriteToStream(out);
    EXPECT_EQ(Bytes(out), a.Body);
}

// MakeLabels answers with a Result holding two children. GetCode succeeds, and Fail's fault text
// is the text it was given.
TEST_F(SoapMessageTest, EachOperationOfTheTestServiceAnswers) {
    Answer a = Process(Request(u"MakeLabels", Record(u"M1")));
    ASSERT_TRUE(a.Ok) << a.Body;
    IXMLNodePtr result = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body")->GetChildren(0)->GetChildren(0);
    EXPECT_EQ(result->GetLocalName(), u"Result");
    EXPECT_EQ(result->GetChildrenCount(), 2);

    a = Process(Request(u"GetCode", u"<v1:aCODType>codNone</v1:aCODType>" + Record(u"G1")));
    EXPECT_TRUE(a.Ok) << a.Body;

    a = Process(Request(u"Fail", u"<v1:aText>no</v1:aText>"));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault/faultstring")->GetValue().AsString(), u"no");
}

// 8 threads make 5 calls each through clones of the one configured message. Every Result must
// decode to "codNone:" plus that call's own number. Each thread writes only its own element of ok,
// so the counts need no lock.
TEST_F(SoapMessageTest, ConcurrentCallsCloneTheOneConfiguredMessage) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const String number = IntToStr(t * 100 + i);
                Answer a = Process(Request(u"GetCode", u"<v1:aCODType>codNone</v1:aCODType>" + Record(number)));
                TROXMLSerializer reader(Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body")->GetChildren(0));
                std::unique_ptr<TObject> read;
                reader.ReadBinary(u"Result", read, -1);
                auto* binary = dynamic_cast<TROBinaryMemoryStream*>(read.get());
                ok[size_t(t)] += a.Ok && binary && StreamText(*binary) == u"codNone:" + number;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(8, 5));
}

// A SOAP 1.2 envelope namespace is answered with a SOAP 1.1 VersionMismatch fault without a
// detail, before the operation runs.
TEST_F(SoapMessageTest, Soap12EnvelopeGetsVersionMismatchWithoutRunningTheOperation) {
    const int calls = TTestService::Calls;
    String request = Request(u"Fail", u"<v1:aText>never</v1:aText>");
    const String soap11 = Soap11EnvelopeNamespaceURI;
    request.replace(request.find(soap11), soap11.size(), Soap12EnvelopeNamespaceURI);
    Answer a = Process(request);
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(TTestService::Calls, calls);
    IXMLNodePtr root = Root(a.Body);
    EXPECT_EQ(root->GetNamespace(), Soap11EnvelopeNamespaceURI);
    IXMLNodePtr fault = root->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
    ASSERT_TRUE(fault) << a.Body;
    EXPECT_EQ(fault->GetNodeValue(u"faultcode", Variant()).AsString(), u"SOAP-ENV:VersionMismatch");
    EXPECT_FALSE(fault->GetNodeByName(u"detail"));

    // Any other namespace is read as SOAP 1.1.
    request = Request(u"Fail", u"<v1:aText>other</v1:aText>");
    request.replace(request.find(soap11), soap11.size(), u"urn:some-envelope");
    a = Process(request);
    EXPECT_EQ(TTestService::Calls, calls + 1);
    EXPECT_EQ(Root(a.Body)->GetNamespace(), Soap11EnvelopeNamespaceURI);
    EXPECT_FALSE(a.Message->SerializationOptions().Contains(xsoSoap12));

    // The framework's own form selects the 1.2 options and runs the call.
    request = Request(u"Fail", u"<v1:aText>framework</v1:aText>");
    request.replace(request.find(soap11), soap11.size(), Soap12FrameworkNamespaceURI);
    a = Process(request);
    EXPECT_EQ(TTestService::Calls, calls + 2);
    fault = Root(a.Body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault");
    ASSERT_TRUE(fault) << a.Body;
    EXPECT_EQ(fault->GetNodeValue(u"Reason", Variant()).AsString(), u"framework");
}

TEST_F(SoapMessageTest, DocumentTypeDeclarationIsRefused) {
    const int calls = TTestService::Calls;
    // substr(21) drops the 21-character "<?xml version=\"1.0\"?>" of Request, so the document has
    // one XML declaration followed by the DOCTYPE.
    Answer a = Process(u"<?xml version=\"1.0\"?><!DOCTYPE SOAP-ENV:Envelope>" +
                       Request(u"Fail", u"<v1:aText>never</v1:aText>").substr(21));
    EXPECT_FALSE(a.Ok);
    EXPECT_EQ(TTestService::Calls, calls);
    EXPECT_EQ(Root(a.Body)
                  ->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault/faultstring")
                  ->GetValue()
                  .AsString()
                  .rfind(u"Cannot parse SOAP error: ", 0),
              0u);
}

// Characters XML does not allow (U+0001, U+FFFE, a lone U+D800) are each written as U+FFFD. A tab
// and a valid surrogate pair for U+1F600 are kept unchanged.
TEST_F(SoapMessageTest, FaultTextKeepsTheFaultWellFormed) {
    // A message may quote request data (a header) holding characters XML does not allow.
    TROSOAPMessage message;
    TMemoryStream out;
    message.WriteException(out, EROException(String(u"a\x01"
                                                    "b\xFFFE"
                                                    "c") +
                                             Char(0xD800) + u"d\t\U0001F600"));
    const std::string body = Bytes(out);
    EXPECT_TRUE(XmlLintAccepts(body)) << body;
    EXPECT_EQ(Root(body)->GetNodeByName(u"SOAP-ENV:Body/SOAP-ENV:Fault/faultstring")->GetValue().AsString(),
              u"a\uFFFDb\uFFFDc\uFFFDd\t\U0001F600");
}

// IsValidMessage accepts a body starting with "<SOAP-ENV:Envelope" and refuses the same tag with a
// lower-case prefix, so the check is case-sensitive. The module info name is "wsdl".
TEST_F(SoapMessageTest, RegisteredAsMessageClassAndUrlScheme) {
    std::vector<TClass> classes = MessageClasses();
    EXPECT_NE(std::find(classes.begin(), classes.end(), &TROSOAPMessage::StaticClassInfo()), classes.end());
    TROSOAPMessage m;
    const std::string valid = "<SOAP-ENV:Envelope/>";
    EXPECT_TRUE(m.IsValidMessage(reinterpret_cast<const std::uint8_t*>(valid.data()), std::int64_t(valid.size())));
    EXPECT_FALSE(m.IsValidMessage(reinterpret_cast<const std::uint8_t*>("<soap-env:Envelope/>"), 20));
    EXPECT_EQ(m.GetModuleInfoName(), u"wsdl");
}

} // namespace
} // namespace vgl::srvtest
