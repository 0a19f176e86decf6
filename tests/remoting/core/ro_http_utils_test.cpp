/*
 * Tests the HTTP helpers. They cover how Accept-Encoding text becomes a set of codings plus a gzip
 * verdict, and how "Name: value" lines in a string list are found, replaced and removed. They also
 * cover request-line detection, XML escaping, the allow-all client access policy (checked by
 * running xmllint) and the content-type and user-agent helpers on transports. The Accept-Encoding
 * checks run as one parameterized test per table row. The transport checks use a fake that keeps
 * both HTTP properties in plain fields, and a transport with no HTTP side at all.
 */
#include "remoting/core/ro_http_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_interfaces.h"
#include "tests/remoting/core/http_transport_stub.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// One Accept-Encoding row: the header text, the coding set it must parse into (compared as int)
// and whether gzip counts as accepted; Name labels the instantiated test.
struct TAcceptEncodingCase {
    const char* Name;
    const char16_t* value;
    AcceptEncodingSet set;
    bool gzip;
};

class ROHttpUtilsAcceptEncoding : public ::testing::TestWithParam<TAcceptEncodingCase> {};

TEST_P(ROHttpUtilsAcceptEncoding, SetAndGzip) {
    const TAcceptEncodingCase& c = GetParam();
    const AcceptEncodingSet set = ParseAcceptEncoding(c.value);
    EXPECT_EQ(int(set), int(c.set));
    EXPECT_EQ(AcceptsGzip(set), c.gzip);
}

// Expected sets start from aeIdentity and lose it only when identity is refused with q=0, as in
// the rows that expect 0.
constexpr AcceptEncodingSet id = aeIdentity;

// An unparsable weight keeps its coding (GzipBadWeight), "*" makes gzip acceptable without setting
// aeGzip, and an empty item after a comma or a bare "5" counts as aeUnknown, so "gzip;q=0,5"
// refuses gzip.
const TAcceptEncodingCase kAcceptEncodingCases[] = {
    {"Empty", u"", id, false},
    {"Blanks", u"  ", id, false},
    {"GzipAndDeflate", u"gzip, deflate", id | aeGzip | aeDeflate, true},
    {"GzipInCapitals", u"GZIP", id | aeGzip, true},
    {"GzipRefused", u"gzip;q=0", id, false},
    {"GzipHalfWeight", u"gzip;q=0.5", id | aeGzip, true},
    {"GzipBadWeight", u"gzip;q=abc", id | aeGzip, true},
    {"IdentityRefused", u"identity;q=0", 0, false},
    {"IdentityRefusedThenAdmitted", u"identity;q=0,identity", id, false},
    {"Any", u"*", id | aeAny, true},
    {"UnknownCoding", u"br", id | aeUnknown, false},
    {"GzipFullWeightAndDeflate", u"gzip;q=1.0, deflate", id | aeGzip | aeDeflate, true},
    // Blanks around ";" and "=" keep the weight with its coding.
    {"BlankBeforeWeight", u"identity; q=0", 0, false},
    {"BlanksAroundSemicolonAndEquals", u"gzip ; q = 0 , deflate", id | aeDeflate, false},
    {"ParameterBeforeWeight", u"compress;level=1;q=0.001", id | aeCompress, false},
    // An explicit refusal wins over "*", in either order; "*" still admits the others.
    {"RefusalBeforeAny", u"gzip;q=0, *", id | aeCompress | aeDeflate, false},
    {"RefusalAfterAny", u"*, gzip;q=0", id | aeCompress | aeDeflate, false},
    {"AnyRefused", u"*;q=0", id, false},
    // A later entry overrides an earlier one.
    {"LaterEntryOverrides", u"gzip;q=0, gzip", id | aeGzip, true},
    {"TrailingComma", u"gzip, ", id | aeGzip | aeUnknown, true},
    {"DecimalCommaInWeight", u"gzip;q=0,5", id | aeUnknown, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROHttpUtilsAcceptEncoding, ::testing::ValuesIn(kAcceptEncodingCases), test::RowName());

TEST(ROHttpUtilsTest, HeaderLists) {
    TStringList headers;
    headers.Add(u"content-type: text/xml");
    headers.Add(u"Host : example");
    // Name lookup ignores case, so "content-type" is found for "Content-Type".
    EXPECT_EQ(FindHeaderIndex(headers, u"Content-Type"), 0);
    EXPECT_EQ(GetHeaderValue(headers, u"Content-Type"), u"text/xml");
    // A blank before the colon hides the line.
    EXPECT_EQ(FindHeaderIndex(headers, u"Host"), -1);
    // A header that cannot be found yields empty text rather than an error.
    EXPECT_EQ(GetHeaderValue(headers, u"Host"), u"");
    // Replacing a value rewrites the whole line with the caller's spelling of the name and one
    // blank after the colon.
    SetHeaderValue(headers, u"Content-Type", u"text/plain");
    EXPECT_EQ(headers.Get(0), u"Content-Type: text/plain");
    // A new name is appended after the existing lines, so it lands at index 2, behind the hidden
    // Host line.
    SetHeaderValue(headers, u"X-New", u"1");
    EXPECT_EQ(headers.Get(2), u"X-New: 1");
    // An empty value deletes the line, matched case-insensitively, leaving only the Host and X-New
    // lines.
    SetHeaderValue(headers, u"content-TYPE", u"");
    EXPECT_EQ(headers.Count(), 2);
    EXPECT_EQ(FindHeaderIndex(headers, u"Content-Type"), -1);
}

TEST(ROHttpUtilsTest, RequestLinesAndEscaping) {
    // The method must be uppercase and followed by more text, so a bare method, a lowercase one
    // and empty text are all rejected.
    EXPECT_TRUE(StartsWithHTTPMethod(u"GET / HTTP/1.1"));
    EXPECT_TRUE(StartsWithHTTPMethod(u"OPTIONS * HTTP/1.1"));
    EXPECT_FALSE(StartsWithHTTPMethod(u"GET"));
    EXPECT_FALSE(StartsWithHTTPMethod(u"get / HTTP/1.1"));
    EXPECT_FALSE(StartsWithHTTPMethod(u""));
    // All five XML special characters are replaced, and text that already holds an entity is
    // escaped again through its ampersand.
    EXPECT_EQ(EscapeXmlText(u"a&b\"c'd<e>f"), u"a&amp;b&quot;c&apos;d&lt;e&gt;f");
    EXPECT_EQ(EscapeXmlText(u"&lt;"), u"&amp;lt;");
}

TEST(ROHttpUtilsTest, ClientAccessPolicyIsWellFormedXml) {
    const String policy = ClientAccessPolicyAllowAll();
    // The policy must be a single line of text.
    EXPECT_EQ(policy.find(u'\n'), String::npos);
    EXPECT_TRUE(policy.starts_with(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><access-policy>"));
    // The policy is written as UTF-8 to a temporary file and checked with xmllint; a missing tool
    // or malformed XML makes std::system return nonzero and fails the test.
    const auto path = std::filesystem::temp_directory_path() / "vgl_ro_policy.xml";
    std::ofstream(path, std::ios::binary) << StringToUtf8(policy);
    const std::string command = "xmllint --noout " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(path);
}

// Stores content type and user agent in public fields so the test can read and preset them
// directly.
class TFakeHttpTransport : public test::THttpTransportStub {
public:
    String GetContentType() override { return ContentType; }
    void SetContentType(const String& value) override { ContentType = value; }
    String GetUserAgent() override { return UserAgent; }
    void SetUserAgent(const String& value) override { UserAgent = value; }
    String ContentType;
    String UserAgent;
};

// A transport that offers no HTTP properties, so the helpers have nothing to set on it.
class TPlainTransport : public IROTransport {
public:
    TObject* GetTransportObject() override { return nullptr; }
};

TEST(ROHttpUtilsTest, TransportContentTypeAndAgent) {
    auto http = std::make_shared<TFakeHttpTransport>();
    // Setting the content type also fills an empty user agent with "Remoting SDK"; the second call
    // shows that an agent that is already set stays as it is.
    SetHTTPTransportContentType(http, u"text/xml");
    EXPECT_EQ(http->ContentType, u"text/xml");
    EXPECT_EQ(http->UserAgent, u"Remoting SDK");
    http->UserAgent = u"Label service";
    SetHTTPTransportContentType(http, u"text/html");
    EXPECT_EQ(http->UserAgent, u"Label service");
    EXPECT_EQ(GetHTTPTransportContentType(http), u"text/html");
    auto plain = std::make_shared<TPlainTransport>();
    // For a transport without the HTTP interface, setting does nothing and getting returns empty
    // text, as it also does for a null pointer.
    SetHTTPTransportContentType(plain, u"text/xml");
    EXPECT_EQ(GetHTTPTransportContentType(plain), u"");
    EXPECT_EQ(GetHTTPTransportContentType(nullptr), u"");
}

} // namespace
} // namespace vgl
