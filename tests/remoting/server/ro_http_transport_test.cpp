/*
 * Tests the HTTP response-header object and the socket HTTP transport in memory, with no network.
 * The header tests cover serialized order, case-insensitive lookup, removal by an empty value, and
 * refusal of line breaks and bad names. The transport tests build a THttpRequest by hand through
 * SampleRequest and wrap it, with a THttpAnswer, in a TSocketHTTPTransport. They then call through
 * its transport and request interfaces to check which side each call reads or writes. A
 * parameterized suite checks which Host headers form the location and which fall back to the local
 * address and port.
 */
#include <gtest/gtest.h>

#include "remoting/core/ro_exceptions.h"
#include "remoting/server/ro_http_response_headers.h"
#include "remoting/server/ro_socket_http_transport.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

TEST(HTTPResponseHeaders, FreshHeadAndToString) {
    TIPHTTPResponseHeaders head;
    // A fresh head serializes as 200 OK with no headers, just the blank line.
    EXPECT_EQ(head.ToString(), u"HTTP/1.1 200 OK\r\n\r\n");
    head.SetCode(406);
    head.SetReason(u"Not Acceptable");
    head.SetHeader(u"Accept-Encoding", u"gzip, identity");
    head.SetContentType(u"text/html");
    // Setting an existing name replaces the value in place, so Accept-Encoding keeps its place
    // before Content-Type.
    head.SetHeader(u"Accept-Encoding", u"gzip");
    EXPECT_EQ(head.GetHeader(u"ACCEPT-ENCODING"), u"gzip");
    EXPECT_EQ(head.GetContentType(), u"text/html");
    EXPECT_EQ(head.ToString(),
              u"HTTP/1.1 406 Not Acceptable\r\nAccept-Encoding: gzip\r\nContent-Type: text/html\r\n\r\n");
    // An empty value removes the header, leaving only Content-Type.
    head.SetHeader(u"Accept-Encoding", u"");
    EXPECT_EQ(head.Headers().Count(), 1);

    TIPHTTPResponseHeaders copy;
    // The copy serializes the same. Clear then returns the head to the fresh state.
    copy.Assign(head);
    EXPECT_EQ(copy.ToString(), head.ToString());
    head.Clear();
    EXPECT_EQ(head.ToString(), u"HTTP/1.1 200 OK\r\n\r\n");
}

TEST(HTTPResponseHeaders, LineBreaksAndBadNamesAreRefused) {
    TIPHTTPResponseHeaders head;
    // A CR LF in a value would start a second header line. Each refused call throws and leaves the
    // head unchanged, so the count at the end is zero.
    EXPECT_THROW(head.SetHeader(u"X-A", u"a\r\nSet-Cookie: b"), EROException);
    EXPECT_THROW(head.SetHeader(u"X-A", u"a\nb"), EROException);
    EXPECT_THROW(head.SetHeader(u"X A", u"b"), EROException);
    EXPECT_THROW(head.SetHeader(u"X=A", u"b"), EROException);
    EXPECT_THROW(head.SetContentType(u"text/xml\r\nX: y"), EROException);
    EXPECT_THROW(head.SetReason(u"OK\r\nX: y"), EROException);
    EXPECT_EQ(head.Headers().Count(), 0);
}

THttpRequest SampleRequest() {
    THttpRequest request;
    request.Method = "POST";
    request.Path = "/SOAP";
    // Mixes a bare key, percent escapes and a plus sign, to compare decoded and raw lookups.
    request.Query = "wsdl&a%20b=c+d%41&servicegroup=x%2Fy";
    request.Headers = {{"Host", "example.org:8099"},
                       {"Content-Type", "text/xml"},
                       {"User-Agent", "tester"},
                       {"X-Pad", "  padded  "},
                       {"Authorization", "Basic dXNlcjpwYTpzcw=="}};
    request.ClientAddress = "10.0.0.5";
    request.LocalAddress = "127.0.0.1";
    request.LocalPort = 8099;
    return request;
}

TEST(SocketHTTPTransport, EachInterfaceReachesItsOwnSide) {
    THttpRequest request = SampleRequest();
    THttpAnswer answer;
    // The last argument is false: not secure. A transport made with true reports an https
    // location.
    auto transport = std::make_shared<TSocketHTTPTransport>(request, answer, false);
    std::shared_ptr<IROHTTPTransportEx> asTransport = transport;
    std::shared_ptr<IROHTTPRequest> asRequest = transport;

    EXPECT_EQ(asTransport->GetTransportObject(), transport.get());
    EXPECT_EQ(asTransport->GetClientAddress(), u"10.0.0.5");
    // Lookup ignores case and trims the padding. A missing header gives an empty string.
    EXPECT_EQ(asTransport->GetHeader(u"x-pad"), u"padded");
    EXPECT_EQ(asTransport->GetHeader(u"Missing"), u"");
    EXPECT_EQ(asTransport->GetUserAgent(), u"tester");
    EXPECT_EQ(asRequest->GetMethod(), u"POST");

    // The answer side: headers go to the answer, the content type stays with the transport.
    asTransport->SetHeader(u"SOAPAction", u"\"\"");
    // The transport's user agent is written to the answer as its Server header.
    asTransport->SetUserAgent(u"Label service");
    asTransport->SetContentType(u"text/xml; charset=utf-8");
    EXPECT_EQ(answer.Header("SOAPAction"), "\"\"");
    EXPECT_EQ(answer.Header("Server"), "Label service");
    EXPECT_EQ(asTransport->GetContentType(), u"text/xml; charset=utf-8");
    EXPECT_THROW(asTransport->SetHeader(u"X-A", u"a\r\nb"), EROException);
    EXPECT_THROW(asTransport->SetContentType(u"a\nb"), EROException);

    // The request side: content type and headers of the request.
    EXPECT_EQ(asRequest->GetContentType(), u"text/xml");
    // A header set on the request side joins the request's headers, visible through GetHeader but
    // not in the answer.
    asRequest->SetHeader(u"X-Added", u"1");
    EXPECT_EQ(asTransport->GetHeader(u"X-Added"), u"1");
    EXPECT_EQ(answer.Header("X-Added"), "");

    // Query parameters: decoded on the transport side, raw on the request side.
    EXPECT_EQ(asTransport->GetQueryString(), u"wsdl&a%20b=c+d%41&servicegroup=x%2Fy");
    // Plus becomes a space and %41 becomes A, so "c+d%41" reads "c dA". The key is decoded too.
    EXPECT_EQ(asTransport->GetQueryParameter(u"a b"), u"c dA");
    EXPECT_EQ(asTransport->GetQueryParameter(u"servicegroup"), u"x/y");
    EXPECT_EQ(asRequest->GetQueryParameter(u"a%20b"), u"c+d%41");
    EXPECT_EQ(asRequest->GetQueryParameter(u"none"), u"");

    // Path and its override.
    EXPECT_EQ(asTransport->GetPathInfo(), u"/SOAP");
    EXPECT_EQ(asTransport->GetTargetUrl(), u"/SOAP");
    // SetPathInfo replaces the path that GetPathInfo reports.
    asRequest->SetPathInfo(u"/other");
    EXPECT_EQ(asTransport->GetPathInfo(), u"/other");

    // Basic credentials: the password keeps its colons.
    EXPECT_TRUE(asRequest->GetAuthenticationPresent());
    EXPECT_EQ(asRequest->GetUserName(), u"user");
    EXPECT_EQ(asRequest->GetPassword(), u"pa:ss");

    // Content encoding is off for a new transport until set.
    EXPECT_FALSE(asTransport->GetCanUseContentEncoding());
    asTransport->SetCanUseContentEncoding(true);
    EXPECT_TRUE(asTransport->GetCanUseContentEncoding());
}

// Name is the row name for RowName, Host the header value placed in the request, and Location the
// expected result.
struct THostCase {
    const char* Name;
    const char* Host;
    const char16_t* Location;
};

class SocketHTTPTransportHost : public ::testing::TestWithParam<THostCase> {};

TEST_P(SocketHTTPTransportHost, MakesTheLocationOnlyWhenPlain) {
    const THostCase& c = GetParam();
    THttpRequest request = SampleRequest();
    // The Host header is the first entry of SampleRequest's headers.
    request.Headers[0].Value = c.Host;
    THttpAnswer answer;
    TSocketHTTPTransport transport(request, answer, false);
    EXPECT_EQ(static_cast<IROHTTPTransport&>(transport).GetLocation(), c.Location);
}

// Only a plain name or bracketed address, with an optional port, is used. An empty value, a path,
// a quote, a user part, markup, an empty port or a port of 123456 falls back to the local address
// and port.
const THostCase kHosts[] = {
    {"NameAndPort", "example.org:8099", u"http://example.org:8099"},
    {"NameAlone", "example.org", u"http://example.org"},
    {"Ipv6AndPort", "[::1]:80", u"http://[::1]:80"},
    {"Empty", "", u"http://127.0.0.1:8099"},
    {"WithAPath", "evil.org/path", u"http://127.0.0.1:8099"},
    {"WithAQuote", "a\"b", u"http://127.0.0.1:8099"},
    {"PortTooLarge", "host:123456", u"http://127.0.0.1:8099"},
    {"EmptyPort", "host:", u"http://127.0.0.1:8099"},
    {"WithAUser", "user@host", u"http://127.0.0.1:8099"},
    {"Markup", "<script>", u"http://127.0.0.1:8099"},
};
INSTANTIATE_TEST_SUITE_P(Hosts, SocketHTTPTransportHost, ::testing::ValuesIn(kHosts), test::RowName());

TEST(SocketHTTPTransport, LocationWithoutHostHeaderUsesTheLocalAddress) {
    THttpRequest request = SampleRequest();
    // Removes the Host header, the first entry.
    request.Headers.erase(request.Headers.begin());
    request.LocalAddress = "::1";
    THttpAnswer answer;
    TSocketHTTPTransport secure(request, answer, true);
    // The IPv6 local address gets brackets, and the scheme is https because the transport was made
    // with true.
    EXPECT_EQ(static_cast<IROHTTPTransport&>(secure).GetLocation(), u"https://[::1]:8099");
}

TEST(SocketHTTPTransport, NoOrBadCredentials) {
    // The cases are no header, a non-Basic scheme, an undecodable value, and a Basic value the
    // test expects to give user "user" without a password.
    for (const char* value : {"", "Bearer abc", "Basic !!!", "Basic dXNlcg=="}) {
        THttpRequest request = SampleRequest();
        request.Headers.back().Value = value;
        THttpAnswer answer;
        auto transport = std::make_shared<TSocketHTTPTransport>(request, answer, false);
        std::shared_ptr<IROHTTPRequest> asRequest = transport;
        // Authentication counts as present whenever the header is non-empty, even when it cannot
        // be used.
        EXPECT_EQ(asRequest->GetAuthenticationPresent(), *value != 0) << value;
        EXPECT_EQ(asRequest->GetPassword(), u"") << value;
        EXPECT_EQ(asRequest->GetUserName(), std::string(value) == "Basic dXNlcg==" ? u"user" : u"") << value;
    }
}

} // namespace
} // namespace vgl
