/*
 * Checks how TROUri splits a text into protocol, host, port and path, and how it builds text back
 * from those parts. The parse rows expect URI() to return the parsed text unchanged until a setter
 * changes a part. After that, the text is rebuilt with protocol and host in lower case, the
 * default port omitted and some hosts wrapped in brackets. The failure rows expect SetURI to raise
 * EROIncorrectUri, keep only the fields read before the error and fire OnChanged once. Separate
 * tests cover skipped notifications, path elements, equality, Assign and Validate.
 */
#include "remoting/core/ro_uri.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {
namespace {

// One parse row: the text to parse, the parts it must yield, and the text expected after a
// rebuild.
struct ParsedCase {
    const char* Name;
    const char16_t* Text;
    const char16_t* Protocol;
    const char16_t* Host;
    std::int32_t Port;
    const char16_t* Path;
    /// The text built after a part was changed and changed back.
    const char16_t* Built;
};

class UriParseTest : public ::testing::TestWithParam<ParsedCase> {};

TEST_P(UriParseTest, PartsAndTheTextBuiltFromThem) {
    const ParsedCase& c = GetParam();
    TROUri uri(c.Text);
    EXPECT_EQ(uri.Protocol(), c.Protocol);
    EXPECT_EQ(uri.Host(), c.Host);
    EXPECT_EQ(uri.Port(), c.Port);
    EXPECT_EQ(uri.Path(), c.Path);
    EXPECT_EQ(uri.URI(), c.Text) << "the parsed text stands until a part changes";
    // Moving the port away and back leaves every part as it was but marks the URI changed, so
    // URI() must rebuild from parts. Setting the same port once would be skipped as unchanged, as
    // the setters test shows.
    const std::int32_t port = uri.Port();
    uri.SetPort(port + 1);
    uri.SetPort(port);
    EXPECT_EQ(uri.URI(), c.Built);
    // Parsing the rebuilt text again must give an equal URI, so every Built value must parse back
    // to the same parts.
    TROUri again(uri.URI());
    EXPECT_TRUE(again.IsEqualTo(uri));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UriParseTest,
    ::testing::Values(
        ParsedCase{"HostPortPathSlash", u"http://Host:80/SOAP/", u"http", u"Host", 80, u"SOAP", u"http://host/SOAP"},
        ParsedCase{"HttpsDefaultPort", u"HTTPS://Example.org/Soap", u"https", u"Example.org", 443, u"Soap",
                   u"https://example.org/Soap"},
        ParsedCase{"BracketedIPv6", u"http://[::1]:8099/x", u"http", u"::1", 8099, u"x", u"http://[::1]:8099/x"},
        ParsedCase{"OtherPortKept", u"superhttp://h:8099/a/b", u"superhttp", u"h", 8099, u"a/b",
                   u"superhttp://h:8099/a/b"},
        ParsedCase{"PortEndsText", u"http://h:8099", u"http", u"h", 8099, u"/", u"http://h:8099/"},
        ParsedCase{"HostOnlyKeepsPortZero", u"http://h", u"http", u"h", 0, u"/", u"http://h/"},
        ParsedCase{"NoProtocol", u"h:81/p", u"", u"h", 81, u"p", u"h:81/p"},
        ParsedCase{"File", u"FILE:///tmp/a.xml", u"file", u"tmp/a.xml", 0, u"/", u"file:///tmp/a.xml"},
        ParsedCase{"PortLimit", u"http://h:65535/", u"http", u"h", 65535, u"/", u"http://h:65535/"}),
    [](const auto& info) { return std::string(info.param.Name); });

// One rejected text, the exception message it must raise, and the protocol and host expected to
// survive the failure.
struct FailureCase {
    const char* Name;
    const char16_t* Text;
    const char16_t* Message;
    /// The fields parsed before the failure.
    const char16_t* Protocol;
    const char16_t* Host;
};

class UriFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UriFailureTest, RaisesAndKeepsWhatWasParsedWithOneNotification) {
    const FailureCase& c = GetParam();
    // The URI starts fully set so the test can see that every part is reset: port 0 and path "/"
    // are expected whatever the failing text, never 9 and "old".
    TROUri uri(u"https://before:9/old");
    int notifications = 0;
    uri.OnChanged = [&](TROUri*) { ++notifications; };
    try {
        uri.SetURI(c.Text);
        FAIL() << "no failure";
    } catch (const EROIncorrectUri& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    // The change is reported once even though SetURI ends by throwing.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(uri.Protocol(), c.Protocol);
    EXPECT_EQ(uri.Host(), c.Host);
    EXPECT_EQ(uri.Port(), 0);
    EXPECT_EQ(uri.Path(), u"/");
}

// In the port rows the host "h" survives because it is read before the port. In UnclosedBracket
// only the protocol survives, because the bracketed host is the part that fails.
INSTANTIATE_TEST_SUITE_P(
    Texts, UriFailureTest,
    ::testing::Values(FailureCase{"EmptyFile", u"file:///", u"File must be set.", u"file", u""},
                      FailureCase{"EmptyFileTwoSlashes", u"file://", u"File must be set.", u"file", u""},
                      FailureCase{"PortNotANumber", u"http://h:x/", u"Port number is invalid in URI", u"http", u"h"},
                      FailureCase{"PortAboveRange", u"http://h:70000/", u"Port number is invalid in URI", u"http",
                                  u"h"},
                      FailureCase{"PortNegative", u"http://h:-5/", u"Port number is invalid in URI", u"http", u"h"},
                      FailureCase{"PortEmpty", u"http://h:/", u"Port number is invalid in URI", u"http", u"h"},
                      FailureCase{"UnclosedBracket", u"http://[::1", u"URI can not be parsed", u"http", u""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The setters compare the new value with the stored one after folding the protocol to lower case,
// so "HTTP" matches the stored "http" and neither notifies nor rebuilds.
TEST(UriTest, SettersStoreChangesOnlyAndNotifyOncePerParse) {
    TROUri uri;
    int notifications = 0;
    uri.OnChanged = [&](TROUri*) { ++notifications; };
    uri.SetURI(u"http://a:81/p");
    EXPECT_EQ(notifications, 1);
    uri.SetURI(u"http://a:81/p");
    EXPECT_EQ(notifications, 1) << "the same text is not parsed again";
    uri.SetHost(u"a");
    uri.SetProtocol(u"HTTP");
    EXPECT_EQ(notifications, 1) << "unchanged values are not stored";
    uri.SetProtocol(u"HTTPS");
    EXPECT_EQ(uri.Protocol(), u"https");
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(uri.URI(), u"https://a:81/p");
    // A host containing ';' is written in brackets on rebuild, the same way as the IPv6 address in
    // the parse rows.
    uri.SetHost(u"x;y");
    uri.SetPath(u"/q");
    EXPECT_EQ(uri.URI(), u"https://[x;y]:81/q");
    // With an empty host the built text is empty, and Validate then raises EROException.
    uri.SetHost(u"");
    EXPECT_EQ(uri.URI(), u"");
    EXPECT_THROW(uri.Validate(), EROException);
}

TEST(UriTest, PathElementsAndEquality) {
    TROUri a(u"http://h/one/two/three");
    EXPECT_EQ(a.ParsePathElements(), (std::vector<String>{u"one", u"two", u"three"}));
    TROUri b(u"http://h:80/one/two/three");
    EXPECT_FALSE(a.IsEqualTo(b)) << "parsed texts compare as they stand";
    b.SetPort(81);
    b.SetPort(80);
    EXPECT_TRUE(a.IsEqualTo(b));
    TROUri c;
    c.Assign(b);
    EXPECT_TRUE(c.IsEqualTo(b));
    EXPECT_NO_THROW(c.Validate());
}

} // namespace
} // namespace vgl
