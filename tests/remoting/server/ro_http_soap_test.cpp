// SOAP calls of the test service through the socket HTTP server, with curl on a loopback port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "remoting/server/ro_stream_codecs.h"
#include "tests/platform/net/curl_runner.h"
#include "tests/remoting/server/ro_server_test_service.h"

namespace vgl {
namespace {

using test::Curl;
using test::TCurlAnswer;

// The client ID that Request splices into every envelope's ROClientIDHeader, so each call of a
// test carries the same ID.
constexpr const char* kClientID = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// Reads the committed expected answers, which the tests compare with response bodies byte for
// byte.
std::string ReadFile(const std::string& path) {
    return test::ReadWholeFile(path);
}

// Writes the bytes in binary mode to a fresh temp file so curl and the shell tools can read them
// by path. The stream closes and flushes when the function returns, before the caller uses the
// file, and the caller removes it.
std::filesystem::path WriteSoapTemp(const std::string& bytes) {
    auto file = test::TempName("vgl-soap");
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
}

// Only xmllint's exit code counts: zero means the text is well-formed XML. Its errors are
// discarded, and the temp file is removed before returning.
bool XmlLintAccepts(const std::string& xml) {
    auto file = WriteSoapTemp(xml);
    const int exit = test::RunCommand("xmllint --noout " + test::ShellQuote(file.string()) + " 2>/dev/null").first;
    std::filesystem::remove(file);
    return exit == 0;
}

/// A document/literal request of the test service with the client-ID header.
std::string Request(const std::string& operation, const std::string& params) {
    // The operation becomes the element TestService___<operation> in the v1 namespace. The params
    // must already be escaped XML, as the Fail calls pass &amp; and &lt; themselves.
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Header><ROClientIDHeader "
           "xmlns=\"http://tempuri.org/\"><ID>" +
           std::string(kClientID) + "</ID></ROClientIDHeader></SOAP-ENV:Header><SOAP-ENV:Body><v1:TestService___" +
           operation + " xmlns:v1=\"http://tempuri.org/\">" + params + "</v1:TestService___" + operation +
           "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// One aGeoLabelData record. The GetCode calls send it after aCODType codCash.
const std::string kRecordP1 =
    "<v1:aGeoLabelData><v1:ParcelNumber>P1</v1:ParcelNumber><v1:ParcelRank>3</v1:ParcelRank>"
    "<v1:RTown>Lyon</v1:RTown><v1:CODType>codCash</v1:CODType><v1:CODAmount>9.5</v1:CODAmount>"
    "</v1:aGeoLabelData>";

// Services are registered once for the suite, while each test gets a new server on port 0. The OS
// picks a free port there, and Url reads it back through GetPort.
class HTTPSoapTest : public ::testing::Test {
protected:
    // Runs once before all tests. The library name set here matches the TestServiceLib prefix of
    // every SOAPAction sent below.
    static void SetUpTestSuite() {
        InitializeRemotingServer();
        srvtest::RegisterTestServices();
        SetRODLLibraryName(u"TestServiceLib");
    }
    void SetUp() override {
        Server = std::make_unique<TROSocketHTTPServer>(nullptr);
        Server->SetPort(0);
        Server->ListenerSettings().BindAddress = "127.0.0.1";
        // The new dispatcher gets the fixture's Message. The assert checks that it is reachable at
        // /SOAP, the path every Post uses.
        Server->HTTPDispatchers().Add()->SetMessage(&Message);
        ASSERT_EQ(Server->HTTPDispatchers().GetDispatcherByPath(u"/SOAP")->Message(), &Message);
        // Activation comes last, after the port, bind address and dispatcher are set.
        Server->SetActive(true);
    }
    void TearDown() override {
        // The server is destroyed before the check, so a Live count of zero means every test
        // service instance made during the test was freed with it.
        Server.reset();
        EXPECT_EQ(srvtest::TTestService::Live, 0);
    }

    /// A POST of the envelope to /SOAP with the operation's SOAPAction.
    TCurlAnswer Post(const std::string& operation, const std::string& body, std::vector<std::string> args = {}) {
        // The body goes through a file and --data-binary @file so gzip bytes arrive unchanged.
        // Caller options come first, then the data, headers and URL.
        auto file = WriteSoapTemp(body);
        args.insert(args.end(), {"--data-binary", "@" + file.string(), "-H", "Content-Type: text/xml", "-H",
                                 "SOAPAction: \"urn:TestServiceLib-TestService#" + operation + "\"", Url("/SOAP")});
        TCurlAnswer answer = Curl(args);
        std::filesystem::remove(file);
        return answer;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Server->GetPort()) + path;
    }

    // Declared before Server, so it is destroyed after Server, which holds a pointer to it through
    // the dispatcher.
    TROSOAPMessage Message;
    std::unique_ptr<TROSocketHTTPServer> Server;
};

TEST_F(HTTPSoapTest, TheWorkedCallAnswersTheCommittedEnvelope) {
    const std::string expected = ReadFile(std::string(VGL_TEST_DATA_DIR) + "/soap_response_getcode.xml");
    const std::string request = Request("GetCode", "<v1:aCODType>codCash</v1:aCODType>" + kRecordP1);
    TCurlAnswer answer = Post("GetCode", request);
    EXPECT_EQ(answer.Status, 200);
    // The whole envelope must match the committed file, not just the result value.
    EXPECT_EQ(answer.Body, expected);
    EXPECT_EQ(answer.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(answer.Header("SOAPAction"), "\"\"");
    // KeepAlive is not set in this test, so the server closes after each answer.
    EXPECT_EQ(answer.Header("Connection"), "close");

    // The same request sent as gzip ("GZIP" counts too) gets the same answer.
    TMemoryStream plain;
    plain.WriteBuffer(request.data(), std::int64_t(request.size()));
    TMemoryStream packed;
    GzipCompressStream(plain, packed);
    // The packed bytes are copied into a string so Post can write them to its temp file unchanged.
    const std::string gzipped(reinterpret_cast<const char*>(packed.Memory()), std::size_t(packed.GetSize()));
    EXPECT_EQ(Post("GetCode", gzipped, {"-H", "Content-Encoding: GZIP"}).Body, expected);

    // An answer of at least MinSizeForGzipEncoding bytes goes out compressed, one byte less not.
    // Settings change only while the server is inactive (the connection threads read them).
    Server->SetActive(false);
    // The threshold equals the answer's exact size, so with "at least" this answer is compressed.
    Server->SetMinSizeForGzipEncoding(int(expected.size()));
    Server->SetActive(true);
    TCurlAnswer packedAnswer = Post("GetCode", request, {"-H", "Accept-Encoding: gzip"});
    EXPECT_EQ(packedAnswer.Header("Content-Encoding"), "gzip");
    auto file = WriteSoapTemp(packedAnswer.Body);
    // gzip -t checks the body's integrity first. Because of &&, nothing is decompressed and exit
    // is nonzero if that check fails.
    auto [exit, text] = test::RunCommand("gzip -t < " + test::ShellQuote(file.string()) + " && gzip -dc < " +
                                         test::ShellQuote(file.string()));
    std::filesystem::remove(file);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(text, expected);
    Server->SetActive(false);
    // The threshold is now one byte above the answer's size, so the same request comes back plain.
    Server->SetMinSizeForGzipEncoding(int(expected.size()) + 1);
    Server->SetActive(true);
    TCurlAnswer plainAnswer = Post("GetCode", request, {"-H", "Accept-Encoding: gzip"});
    EXPECT_FALSE(plainAnswer.HasHeader("Content-Encoding"));
    EXPECT_EQ(plainAnswer.Body, expected);

    // A client that accepts gzip only, with an answer too small to compress.
    TCurlAnswer refused = Post("GetCode", request, {"-H", "Accept-Encoding: gzip;q=1.0, identity;q=0"});
    // The threshold is still one byte above the answer's size, and identity;q=0 forbids a plain
    // answer, so the server can answer neither way.
    EXPECT_EQ(refused.Status, 406);
    EXPECT_EQ(refused.Body, "<font size=\"7\">settings of TROSOAPMessage forbids usage of gzip compression</font>");
}

// With KeepAlive the server's connection carries the client's next requests: the page, the icon
// and a SOAP call in one curl command take one connection.
TEST_F(HTTPSoapTest, KeepAliveCarriesSeveralCallsOnOneConnection) {
    Server->SetActive(false);
    // Like MinSizeForGzipEncoding, KeepAlive is changed only while the server is inactive.
    Server->SetKeepAlive(true);
    Server->SetActive(true);
    auto file = WriteSoapTemp(Request("GetCode", "<v1:aCODType>codCash</v1:aCODType>" + kRecordP1));
    // For each transfer, -w prints the status, the number of new connections and the Connection
    // header. The doubled backslash reaches curl as \n.
    const std::string written = "'%{http_code} %{num_connects} %header{connection}\\n'";
    // The first group fetches "/" and "/favicon.ico", with one -o each, and --next adds the SOAP
    // POST. The expected "200 1 \n200 0 \n200 0 \n" means one connect followed by two reuses, with
    // no Connection header on any answer.
    auto [exit, output] = test::RunCommand(
        "curl -s --max-time 30 -o /dev/null -o /dev/null -w " + written + " " + test::ShellQuote(Url("/")) + " " +
        test::ShellQuote(Url("/favicon.ico")) + " --next -s -o /dev/null -w " + written +
        " -H 'Content-Type: text/xml' -H 'SOAPAction: \"urn:TestServiceLib-TestService#GetCode\"' --data-binary " +
        test::ShellQuote("@" + file.string()) + " " + test::ShellQuote(Url("/SOAP")));
    std::filesystem::remove(file);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(output, "200 1 \n200 0 \n200 0 \n");
}

TEST_F(HTTPSoapTest, AFaultIsA500UncompressedTypedXml) {
    // The fault text holds escaped markup, and the whole fault envelope must match the committed
    // file.
    TCurlAnswer fault = Post("Fail", Request("Fail", "<v1:aText>broken &amp; &lt;gone&gt;</v1:aText>"));
    EXPECT_EQ(fault.Status, 500);
    EXPECT_EQ(fault.Body, ReadFile(std::string(VGL_TEST_DATA_DIR) + "/soap_fault_exception.xml"));
    EXPECT_EQ(fault.Header("Content-Type"), "text/xml; charset=utf-8");

    // Above the compression threshold a fault is still sent as it is.
    TCurlAnswer big = Post("Fail", Request("Fail", "<v1:aText>" + std::string(5000, 'x') + "</v1:aText>"),
                           {"-H", "Accept-Encoding: gzip"});
    EXPECT_EQ(big.Status, 500);
    // A body longer than the 5000 characters sent indicates the text is carried into the fault.
    // xmllint below checks that it is still well-formed.
    EXPECT_GT(big.Body.size(), 5000u);
    EXPECT_FALSE(big.HasHeader("Content-Encoding"));
    EXPECT_TRUE(XmlLintAccepts(big.Body));
}

TEST_F(HTTPSoapTest, SixtyFourParallelCallsAgainstACapOfFourGetOnly200Or503) {
    Server->SetActive(false);
    // At most four requests are worked on at once, so the other parallel calls should be answered
    // 503.
    Server->ListenerSettings().MaxRequestsInWork = 4;
    Server->SetActive(true);
    auto file = WriteSoapTemp(Request("GetCode", "<v1:aCODType>codCash</v1:aCODType>" + kRecordP1));
    // Options after --next belong to the next transfer only; --parallel runs them all at once.
    std::string command = "curl --parallel --parallel-immediate --parallel-max 64";
    // All 64 transfers post the same file, and each prints its status on its own line.
    for (int i = 0; i < 64; ++i)
        command += std::string(i > 0 ? " --next" : "") +
                   " -s --max-time 30 -o /dev/null -w '%{http_code}\\n' -H 'Content-Type: text/xml'"
                   " -H 'SOAPAction: \"urn:TestServiceLib-TestService#GetCode\"' --data-binary @" +
                   test::ShellQuote(file.string()) + " " + test::ShellQuote(Url("/SOAP"));
    auto [exit, output] = test::RunCommand(command);
    std::filesystem::remove(file);
    EXPECT_EQ(exit, 0);
    std::istringstream lines(output);
    std::string line;
    int ok = 0, busy = 0, other = 0;
    while (std::getline(lines, line))
        (line == "200" ? ok : line == "503" ? busy : other)++;
    // Every transfer must end in 200 or 503. A timeout or another status would land in other.
    EXPECT_EQ(ok + busy, 64) << output;
    EXPECT_EQ(other, 0) << output;
    // At least the four capped slots must succeed.
    EXPECT_GE(ok, 4);
    // Still up.
    EXPECT_EQ(Post("GetCode", Request("GetCode", "<v1:aCODType>codCash</v1:aCODType>" + kRecordP1)).Status, 200);
}

/// The text with every braced GUID replaced by "{}", since a definition gets fresh ones each time.
std::string WithoutGuids(const std::string& text) {
    // Matches exactly 36 hex digits or dashes inside braces, the braced GUID form.
    return std::regex_replace(text, std::regex("\\{[0-9A-Fa-f-]{36}\\}"), "{}");
}

TEST_F(HTTPSoapTest, MetadataRequestsGiveOneBodyAndType) {
    const std::string base = "http://127.0.0.1:" + std::to_string(Server->GetPort());
    // A GET of /SOAP with no body asks for metadata instead of a call.
    TCurlAnswer first = Curl({base + "/SOAP"});
    EXPECT_EQ(first.Status, 200);
    EXPECT_FALSE(first.Body.empty());
    // The test services are two, so the metadata is the list of services.
    EXPECT_EQ(first.Header("Content-Type"), "text/html");
    EXPECT_NE(first.Body.find("Available Services:"), std::string::npos) << first.Body.substr(0, 200);
    // Lower-case path, ?wsdl and a POST with an empty body must each give the same type and, apart
    // from GUIDs, the same body as the first GET.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {base + "/soap"}, {base + "/SOAP?wsdl"}, {"-X", "POST", "-d", "", base + "/SOAP"}}) {
        TCurlAnswer answer = Curl(args);
        EXPECT_EQ(answer.Status, 200) << args.back();
        EXPECT_EQ(answer.Header("Content-Type"), first.Header("Content-Type")) << args.back();
        EXPECT_EQ(WithoutGuids(answer.Body), WithoutGuids(first.Body)) << args.back();
    }
    // The path /SOAP/wsdl is not treated as metadata and answers 500.
    EXPECT_EQ(Curl({base + "/SOAP/wsdl"}).Status, 500);
}

} // namespace
} // namespace vgl
