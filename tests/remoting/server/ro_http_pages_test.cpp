// The built-in pages of the HTTP server that show the definition: the information page, the
// icon, "/rodl" and the documentation pages, over a running server on loopback with curl, and
// the page text itself. The documentation is checked with independent tools: an HTML5 parser
// (html5lib), xmllint, xsltproc and a headless browser.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "remoting/core/ro_component.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/xml_document.h"
#include "remoting/core/xml_to_rodl.h"
#include "remoting/server/ro_http_pages.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_socket_http_server.h"
#include "tests/platform/net/curl_runner.h"
#include "tests/remoting/server/ro_server_test_service.h"

namespace vgl::srvtest {
namespace {

using test::Curl;
using test::RunCommand;
using test::ShellQuote;
using test::TCurlAnswer;
using test::TempName;

/// Writes the text to a fresh file of the temporary folder and answers its name.
std::string SaveTemp(const std::string& stem, const std::string& text) {
    const std::string path = TempName(stem).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

/// Runs the HTML5 parser's check script (tests/remoting/server/data/html_check.py).
std::pair<int, std::string> HtmlCheck(const std::string& args) {
    return RunCommand(std::string("/usr/bin/python3 ") + VGL_TEST_DATA_DIR + "/html_check.py " + args + " 2>&1");
}

// Fixture with one SOAP dispatcher wired to a test XML message, served on a port the system picks
// on the loopback address.
class HTTPPagesTest : public ::testing::Test {
protected:
    // The order matters: the library name set here is what the page title and "/rodl" show, and
    // the RTTI cache is cleared after the service is registered so the definition is built from
    // the current registration.
    void SetUp() override {
        InitializeRemotingServer();
        SetRODLLibraryName(u"TestServiceLib");
        RegisterServerTestTypes();
        RegisterServiceClass(&TTestService::StaticClassInfo());
        RTTIServerCache().Clear();
        Server = std::make_unique<TROSocketHTTPServer>(nullptr);
        // Port 0 lets the system choose a free port, so GetPort() is only meaningful once the
        // server is active.
        Server->SetPort(0);
        Server->ListenerSettings().BindAddress = "127.0.0.1";
        Message = std::make_unique<TTestXmlMessage>();
        TROHTTPDispatcher* soap = Server->HTTPDispatchers().Add();
        soap->SetPathInfo(u"SOAP");
        soap->SetMessage(Message.get());
    }
    void TearDown() override { Server.reset(); }

    // Activates the server on the first request, so a test can change settings beforehand. The URL
    // is built after activation because the port is only known then. Curl gets the extra arguments
    // first and the URL last.
    TCurlAnswer Get(const std::string& path, std::vector<std::string> args = {}) {
        if (!Server->Active())
            Server->SetActive(true);
        args.push_back("http://127.0.0.1:" + std::to_string(Server->GetPort()) + path);
        return Curl(args);
    }

    // Declared before Server, so the server is destroyed first and never dispatches to a message
    // that is already gone.
    std::unique_ptr<TTestXmlMessage> Message;
    std::unique_ptr<TROSocketHTTPServer> Server;
};

// Body of the error page answered for any path that neither a page nor a dispatcher serves.
const std::string kInvalidPath = "<font size=\"7\">Invalid Path</font>";

TEST_F(HTTPPagesTest, InformationPageListsTheDispatchersAndEscapesWhatItInserts) {
    // A second dispatcher: the page lists both, in collection order.
    auto second = std::make_unique<TTestXmlMessage>();
    // The path is given with a leading slash, but the page shows the link text as "other", with
    // the message's class name in italics.
    Server->HTTPDispatchers().Add()->SetPathInfo(u"/other");
    // Items returns the collection's base type, so the cast is needed to reach SetMessage on the
    // second entry.
    static_cast<TROHTTPDispatcher*>(Server->HTTPDispatchers().Items(1))->SetMessage(second.get());
    TCurlAnswer page = Get("/");
    ASSERT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html");
    const std::string base = "http://127.0.0.1:" + std::to_string(Server->GetPort()) + "/";
    EXPECT_NE(
        page.Body.find("<title>TestServiceLib - remoting server " + StringToUtf8(ProgramVersionText()) + "</title>"),
        std::string::npos);
    EXPECT_NE(page.Body.find("<img src=\"" + base + "favicon.ico\""), std::string::npos);
    EXPECT_NE(page.Body.find("<a href=\"" + base + "rodl\">View RODL</a>"), std::string::npos);
    EXPECT_NE(page.Body.find("<li><a href=\"" + base +
                             "SOAP\">SOAP</a> <i>(TTestXmlMessage)</i></li>"
                             "<li><a href=\"" +
                             base + "other\">other</a> <i>(TTestXmlMessage)</i></li>"),
              std::string::npos)
        << page.Body;
    // Having no '%' left shows that every placeholder of the page template was replaced.
    EXPECT_EQ(page.Body.find('%'), std::string::npos);
    Server->SetActive(false);

    // The page text: every inserted value escaped, a placeholder inside a value left alone.
    TRODLLibrary library;
    library.SetName(u"Lib");
    library.SetDocumentation(u"<script>alert(\"x\")</script> & %NAME%");
    // The base URL carries a quote, an angle bracket and a tag, so both the attribute context
    // (favicon src) and the text context (documentation) must come out escaped. "%NAME%" inside a
    // value must not be treated as a placeholder a second time.
    const std::string text = ServerInfoPage(u"http://h\"><b>", library, Server->Dispatchers());
    EXPECT_NE(text.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; %NAME%"), std::string::npos);
    EXPECT_NE(text.find("src=\"http://h&quot;&gt;&lt;b&gt;/favicon.ico\""), std::string::npos);
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_EQ(text.find("<b>"), std::string::npos);
}

TEST_F(HTTPPagesTest, IconDefinitionAndOtherPaths) {
    TCurlAnswer icon = Get("/favicon.ico");
    ASSERT_EQ(icon.Status, 200);
    EXPECT_EQ(icon.Header("Content-Type"), "image/x-icon");
    // The icon is served byte for byte from the embedded resource "ROHtmlIcon".
    const auto resource = FindResource(u"ROHtmlIcon", u"RCDATA");
    ASSERT_TRUE(resource);
    EXPECT_EQ(icon.Body, std::string(reinterpret_cast<const char*>(resource->data()), resource->size()));
    // An independent reader sees a 16 x 16 icon.
    const std::string iconPath = ::testing::TempDir() + "pages_icon_" + std::to_string(::getpid()) + ".ico";
    std::ofstream(iconPath, std::ios::binary) << icon.Body;
    // ImageMagick's identify reads the served bytes independently; grep -q makes the exit status 0
    // only when it reports a 16x16 ICO.
    EXPECT_EQ(std::system(("identify '" + iconPath + "' | grep -q 'ICO 16x16'").c_str()), 0);

    TCurlAnswer rodl = Get("/rodl");
    ASSERT_EQ(rodl.Status, 200);
    EXPECT_EQ(rodl.Header("Content-Type"), "text/xml; charset=utf-8");
    const std::string rodlPath = ::testing::TempDir() + "pages_rodl_" + std::to_string(::getpid()) + ".xml";
    std::ofstream(rodlPath, std::ios::binary) << rodl.Body;
    // The definition must be well-formed XML before it is read back into the library model below.
    EXPECT_EQ(std::system(("xmllint --noout '" + rodlPath + "'").c_str()), 0);
    std::unique_ptr<TRODLLibrary> library = TXMLToRODL(nullptr, false).ReadFromFile(Utf8ToString(rodlPath));
    EXPECT_EQ(library->Name(), u"TestServiceLib");
    ASSERT_TRUE(library->FindService(u"TestService"));
    // The TestService's Default interface carries exactly three operations.
    EXPECT_EQ(library->FindService(u"TestService")->Default()->Count(), 3);
    EXPECT_TRUE(library->FindStruct(u"TGeoLabelData"));
    // A service group no type carries leaves no service.
    std::unique_ptr<TMemoryStream> grouped = TextStream(Utf8ToString(Get("/rodl?servicegroup=Nobody").Body));
    EXPECT_EQ(ReadRODLLibraryFromStream(*grouped)->ServiceCount(), 0);

    // Not pages: a sub-path of /rodl; an unknown sub-path of /doc is an error.
    for (const char* path : {"/rodl/x", "/doc/x"}) {
        TCurlAnswer other = Get(path);
        EXPECT_EQ(other.Status, 500) << path;
        EXPECT_NE(other.Body.find(kInvalidPath), std::string::npos) << path;
    }
    // Switched off: no information page and icon; no definition. Settings change only while the
    // server is stopped; the listener threads read them without a lock.
    Server->SetActive(false);
    Server->SetServeInfoPage(false);
    Server->SetServeRodl(false);
    // Get re-activates the server with the new settings. Each of these paths then gets the 500
    // error page.
    for (const char* path : {"/", "/favicon.ico", "/rodl", "/doc", "/doc/css", "/doc/xslt"})
        EXPECT_EQ(Get(path).Status, 500) << path;
    // The client access policy is a separate setting, so it is still served with both pages
    // switched off.
    EXPECT_EQ(Get("/clientaccesspolicy.xml").Status, 200);
}

TEST_F(HTTPPagesTest, DocumentationPageIsValidHtmlNamingEveryDefinedThing) {
    TCurlAnswer page = Get("/doc");
    ASSERT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    // The strict HTML5 parse, the xmllint HTML parse and the anchor check all read the page from
    // the same saved file.
    const std::string pagePath = SaveTemp("doc-page", page.Body);
    auto [strictExit, strictText] = HtmlCheck("strict " + ShellQuote(pagePath));
    EXPECT_EQ(strictExit, 0) << strictText;
    auto [lintExit, lintText] = RunCommand("xmllint --html --noout " + ShellQuote(pagePath) + " 2>&1");
    EXPECT_EQ(lintExit, 0);
    // xmllint prints nothing when it finds no parse warnings, so an empty output is checked as
    // well as the exit code.
    EXPECT_EQ(lintText, "");
    auto [anchorExit, missing] = HtmlCheck("anchors " + ShellQuote(pagePath));
    EXPECT_EQ(anchorExit, 0) << "links without a target: " << missing;
    // Internal UIDs of the definition must not leak onto the documentation page.
    EXPECT_EQ(page.Body.find("UID"), std::string::npos);

    // Every named thing of the definition shows on the page.
    const std::string rodlPath = SaveTemp("doc-rodl", Get("/rodl").Body);
    // The XPath collects the Name attribute of every operation, struct, enum, array, exception and
    // event sink. xmllint prints them as Name="..." pairs, which the regex below picks apart.
    auto [namesExit, names] = RunCommand(
        "xmllint --xpath '//Operation/@Name | //Struct/@Name | //Enum/@Name | //Array/@Name | //Exception/@Name | "
        "//EventSink/@Name' " +
        ShellQuote(rodlPath));
    ASSERT_EQ(namesExit, 0);
    // The "text" mode gives the page's visible text, so a name found only inside markup does not
    // count.
    const std::string text = HtmlCheck("text " + ShellQuote(pagePath)).second;
    const std::regex nameAttribute("Name=\"([^\"]*)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(names.begin(), names.end(), nameAttribute); it != std::sregex_iterator();
         ++it, ++count)
        EXPECT_NE(text.find((*it)[1].str()), std::string::npos) << (*it)[1].str();
    // Requiring more than five names guards against the regex matching nothing and the loop
    // passing vacuously.
    EXPECT_GT(count, 5);
    EXPECT_NE(text.find("TGeoLabelData"), std::string::npos);

    // The stylesheet as served, applied by another processor, gives the same page.
    TCurlAnswer xslt = Get("/doc/xslt");
    ASSERT_EQ(xslt.Status, 200);
    EXPECT_EQ(xslt.Header("Content-Type"), "text/xml; charset=utf-8");
    const std::string xsltPath = SaveTemp("doc-xslt", xslt.Body);
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(xsltPath) + " 2>&1"), std::make_pair(0, std::string()));
    const std::string otherPath = TempName("doc-xsltproc").string();
    // xsltproc applies the served stylesheet to the served definition. The "same" check then
    // compares its output with the page the server rendered itself.
    ASSERT_EQ(
        RunCommand("xsltproc -o " + ShellQuote(otherPath) + " " + ShellQuote(xsltPath) + " " + ShellQuote(rodlPath))
            .first,
        0);
    EXPECT_EQ(HtmlCheck("same " + ShellQuote(pagePath) + " " + ShellQuote(otherPath)).first, 0);

    TCurlAnswer css = Get("/doc/css");
    ASSERT_EQ(css.Status, 200);
    EXPECT_EQ(css.Header("Content-Type"), "text/css");
    EXPECT_NE(css.Body.find("body"), std::string::npos);
    // The temporary files are removed only when the test gets here; an earlier ASSERT leaves them
    // behind.
    for (const std::string& path : {pagePath, rodlPath, xsltPath, otherPath})
        std::filesystem::remove(path);
}

// Applies the embedded documentation stylesheet directly, without a server, to a tiny hand-written
// library.
TEST(DocumentationStylesheet, DocumentationIsShownAsText) {
    // Markup and entities in a documentation text stay text; the parser reads them back.
    const auto sheet = FindResource(u"ROHtmlServerDocumentation", u"RCDATA");
    ASSERT_TRUE(sheet);
    IXMLDocumentPtr document = CreateROXmlDocument();
    // The CDATA sections hold raw markup, an ampersand and a non-ASCII letter, none of which may
    // turn into elements in the output.
    document->SetXML(u"<Library Name=\"L\"><Documentation><![CDATA[<b>&\u00e4]]></Documentation><Services/>"
                     u"<Structs><Struct Name=\"S\"><Documentation><![CDATA[x<y]]></Documentation>"
                     u"<Elements><Element Name=\"E\" DataType=\"S\"/></Elements></Struct></Structs>"
                     u"<Enums/><Arrays/></Library>");
    const std::string html = StringToUtf8(document->Transform(
        Utf8ToString(std::string_view(reinterpret_cast<const char*>(sheet->data()), sheet->size()))));
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    const std::string pagePath = SaveTemp("doc-text", html);
    const std::string text = HtmlCheck("text " + ShellQuote(pagePath)).second;
    EXPECT_NE(text.find("<b>&\xc3\xa4"), std::string::npos) << text;
    EXPECT_NE(text.find("x<y"), std::string::npos) << text;
    // The element's type is the structure itself: a link to its id.
    EXPECT_NE(html.find("href=\"#type-S\""), std::string::npos);
    EXPECT_NE(html.find("id=\"type-S\""), std::string::npos);
    std::filesystem::remove(pagePath);
}

/// A definition of two services, one of them private.
class TFixedRODLReader : public TROCustomRODLReader {
public:
    TFixedRODLReader() : TROCustomRODLReader(nullptr) {}

protected:
    // Ignores the requested resource name and always writes the same definition: OpenService with
    // operation Visible, and HiddenService (marked Private="1") with operation Secret.
    void DoReadRODLResource(TStream& aDest, const String&) override {
        auto service = [](const std::string& name, const std::string& op, int n, const std::string& extra) {
            // For a single-digit n the last group is eleven zeros plus n, giving the usual twelve
            // hex digits; for example n=2 gives "{00000000-0000-0000-0000-000000000002}".
            const std::string uid = "{00000000-0000-0000-0000-00000000000" + std::to_string(n) + "}";
            return "<Service Name=\"" + name + "\" UID=\"" + uid + "\"" + extra +
                   "><Interfaces><Interface Name=\"Default\" UID=\"" + uid + "\"><Operations><Operation Name=\"" + op +
                   "\" UID=\"" + uid + "\"><Parameters/></Operation></Operations></Interface></Interfaces></Service>";
        };
        const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Library Name=\"Fixed\" "
                                "UID=\"{00000000-0000-0000-0000-000000000009}\"><Services>" +
                                service("OpenService", "Visible", 1, "") +
                                service("HiddenService", "Secret", 2, " Private=\"1\"") +
                                "</Services><Structs/><Enums/><Arrays/></Library>";
        aDest.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    }
};

TEST_F(HTTPPagesTest, FailedTransformAnswersTheDefinitionWithAStylesheetInstruction) {
    // The transform writes part of its output and then fails: none of it may stay.
    SetDocumentationTransform([](IXMLDocument& aDefinition, const String& aStyleSheet) -> String {
        (void)aDefinition.Transform(aStyleSheet);
        throw Exception(u"transform failed");
    });
    // The listener threads read the transform and the definition reader without a lock: both
    // change, and the reader goes, only while the server is stopped.
    struct Restore {
        TROSocketHTTPServer& Server;
        ~Restore() {
            Server.SetActive(false);
            SetDocumentationTransform(nullptr);
        }
    } restore{*Server};
    TCurlAnswer page = Get("/doc");
    ASSERT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/xml; charset=utf-8");
    // rfind with position 0 only matches at the very start, so this checks that the body begins
    // with the XML declaration and a stylesheet instruction pointing at this server's "/doc/xslt".
    EXPECT_EQ(page.Body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<?xml-stylesheet type=\"text/xsl\" "
                              "href=\"http://127.0.0.1:" +
                                  std::to_string(Server->GetPort()) + "/doc/xslt\"?>\r\n<Library",
                              0),
              0u)
        << page.Body.substr(0, 300);
    EXPECT_EQ(page.Body.find("<html"), std::string::npos);
    const std::string fallbackPath = SaveTemp("doc-fallback", page.Body);
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(fallbackPath) + " 2>&1"), std::make_pair(0, std::string()));
    // The served stylesheet applied to it gives the page.
    const std::string xsltPath = SaveTemp("doc-fallback-xslt", Get("/doc/xslt").Body);
    // Running the served stylesheet over the fallback must produce the real page, with the struct
    // and the service anchor present.
    auto [exit, html] = RunCommand("xsltproc " + ShellQuote(xsltPath) + " " + ShellQuote(fallbackPath));
    EXPECT_EQ(exit, 0);
    EXPECT_NE(html.find("TGeoLabelData"), std::string::npos);
    EXPECT_NE(html.find("id=\"service-TestService\""), std::string::npos);
    std::filesystem::remove(fallbackPath);

    // A private service is neither in the fallback nor in what it turns into.
    TFixedRODLReader reader;
    // The reader hook is read by the listener threads, so it is set only while the server is
    // stopped.
    Server->SetActive(false);
    Server->OnGetRODLReader = [&](TROServer*, TROCustomRODLReader*& aReader) { aReader = &reader; };
    // Declared after reader, so it is destroyed first and the server is stopped before the reader
    // it points to goes away.
    struct Stop {
        TROSocketHTTPServer& Server;
        ~Stop() { Server.SetActive(false); }
    } stopBeforeTheReaderGoes{*Server};
    const std::string fallback = Get("/doc").Body;
    EXPECT_NE(fallback.find("OpenService"), std::string::npos);
    EXPECT_EQ(fallback.find("HiddenService"), std::string::npos);
    const std::string privatePath = SaveTemp("doc-fallback-private", fallback);
    // The private operation must not appear even after the fallback is transformed.
    const std::string shown = RunCommand("xsltproc " + ShellQuote(xsltPath) + " " + ShellQuote(privatePath)).second;
    EXPECT_NE(shown.find(">Visible<"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Secret"), std::string::npos);
    Server->SetActive(false);
    SetDocumentationTransform(nullptr);
    const std::string fullPage = Get("/doc").Body;
    // The page shows what "/rodl" shows.
    EXPECT_EQ(fullPage.find(">Secret<") == std::string::npos, Get("/rodl").Body.find("Secret") == std::string::npos);
    EXPECT_NE(fullPage.find(">Visible<"), std::string::npos);
    std::filesystem::remove(privatePath);
    std::filesystem::remove(xsltPath);
}

// Skipped assertions aside, this needs chromium-headless-shell and ImageMagick installed on the
// machine.
TEST_F(HTTPPagesTest, BrowserShowsTheDocumentationPage) {
    // A headless browser loads the page from the running server: its DOM holds every operation,
    // and its screenshot is the window's size and not one flat colour.
    ASSERT_EQ(Get("/doc").Status, 200);
    const std::string url = "http://127.0.0.1:" + std::to_string(Server->GetPort()) + "/doc";
    const std::filesystem::path profile = TempName("doc-browser");
    std::filesystem::create_directories(profile);
    // timeout stops a browser that hangs after 120 seconds. A fresh profile directory keeps runs
    // from sharing browser state.
    const std::string browser = "timeout 120 /usr/bin/chromium-headless-shell --no-sandbox --disable-gpu "
                                "--user-data-dir=" +
                                ShellQuote(profile.string()) + " ";
    auto [domExit, dom] = RunCommand(browser + "--dump-dom " + ShellQuote(url) + " 2>/dev/null");
    ASSERT_EQ(domExit, 0);
    const std::string rodlPath = SaveTemp("doc-browser-rodl", Get("/rodl").Body);
    const std::string names = RunCommand("xmllint --xpath '//Operation/@Name' " + ShellQuote(rodlPath)).second;
    const std::regex nameAttribute("Name=\"([^\"]*)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(names.begin(), names.end(), nameAttribute); it != std::sregex_iterator();
         ++it, ++count)
        EXPECT_NE(dom.find(">" + (*it)[1].str() + "<"), std::string::npos) << (*it)[1].str();
    EXPECT_GT(count, 2);

    const std::string shot = (profile / "shot.png").string();
    ASSERT_EQ(RunCommand(browser + "--window-size=1024,768 --screenshot=" + ShellQuote(shot) + " " + ShellQuote(url) +
                         " >/dev/null 2>&1")
                  .first,
              0);
    // %w and %h print the image size and %k the number of distinct colours. More than one colour
    // shows that something was actually drawn.
    auto [identifyExit, size] = RunCommand("identify -format '%w %h %k' " + ShellQuote(shot));
    ASSERT_EQ(identifyExit, 0);
    std::istringstream fields(size);
    int width = 0, height = 0, colours = 0;
    fields >> width >> height >> colours;
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_GT(colours, 1);
    std::filesystem::remove_all(profile);
    std::filesystem::remove(rodlPath);
}

} // namespace
} // namespace vgl::srvtest
