// How the listener frames a request: the codings of Transfer-Encoding, the chunked coding's lines
// (sizes, extensions, the line ends, trailer fields), the forms of Content-Length and of the
// request line, the head's fields and target, and the Connection fields that say whether it stays
// open. Every row gets one answer with one head and a body of its stated length, then an orderly
// close; a request a server must refuse is refused as soon as the bytes that decide it have come
// (the client waits without ending its side, far from the listener's time limits), and never
// reaches the handler.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/net/http_listener.h"
#include "tests/platform/net/raw_client.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TRawClient;

struct TFramingCase {
    const char* Name;
    std::string Request;
    int Status;
    /// For 200: the path and body the handler saw, and whether the answer closes the connection.
    const char* Seen = "";
    bool Closes = false;
};

std::string Post(const std::string& fields, const std::string& body = {}) {
    return "POST /SOAP HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n" + body;
}

std::string Chunked(const std::string& body) {
    return Post("Transfer-Encoding: chunked\r\n", body);
}

const char kNulInAValue[] = "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n";
const char kNulInATrailer[] = "5\r\nhello\r\n0\r\nX-T: a\0b\r\n\r\n";
const std::string kChunkedHello = "5\r\nhello\r\n0\r\n\r\n";
/// The body cap of the rows: "hello" fits it exactly.
constexpr std::size_t kCap = 5;

const TFramingCase kFramingCases[] = {
    // The chunked coding, however it is written; any other coding is refused at the head.
    {"Chunked", Post("Transfer-Encoding: chunked\r\n", kChunkedHello), 200, "/SOAP:hello"},
    {"ChunkedInOtherCase", Post("Transfer-Encoding: ChUnKeD\r\n", kChunkedHello), 200, "/SOAP:hello"},
    {"ChunkedWithBlanks", Post("Transfer-Encoding: \t chunked \t\r\n", kChunkedHello), 200, "/SOAP:hello"},
    {"ChunkedWithExtensionsAndTrailer",
     Post("Transfer-Encoding: chunked\r\n", "2;a=b\r\nhe\r\n3\r\nllo\r\n0\r\nX-T: 1\r\n\r\n"), 200, "/SOAP:hello"},
    {"UnknownCoding", Post("Transfer-Encoding: foo\r\n", kChunkedHello), 501},
    {"Gzip", Post("Transfer-Encoding: gzip\r\n", kChunkedHello), 501},
    {"GzipThenChunked", Post("Transfer-Encoding: gzip, chunked\r\n", kChunkedHello), 501},
    {"ChunkedThenGzip", Post("Transfer-Encoding: chunked, gzip\r\n", kChunkedHello), 400},
    {"ChunkedTwiceInTwoFields", Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", kChunkedHello),
     400},
    {"ChunkedThenGzipInTwoFields", Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", kChunkedHello),
     400},
    {"EmptyCoding", Post("Transfer-Encoding: \r\n", kChunkedHello), 400},
    {"ChunkedWithAParameter", Post("Transfer-Encoding: chunked;q=1\r\n", kChunkedHello), 400},
    {"CodingInHttp10", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + kChunkedHello, 400},
    {"ChunkSizeNotHex", Post("Transfer-Encoding: chunked\r\n", "zz\r\nhello\r\n0\r\n\r\n"), 400},
    {"ChunkSizePast64Bits", Post("Transfer-Encoding: chunked\r\n", "10000000000000000\r\nhello\r\n0\r\n\r\n"), 400},
    {"ChunkSizesWithLeadingZeros",
     Post("Transfer-Encoding: chunked\r\n",
          "0000000000000000000002\r\nhe\r\n00003\r\nllo\r\n00000000000000000000\r\n\r\n"),
     200, "/SOAP:hello"},
    {"ChunkSizePast64BitsAfterLeadingZeros",
     Post("Transfer-Encoding: chunked\r\n", "0010000000000000000\r\nhello\r\n0\r\n\r\n"), 400},
    {"ChunkWithoutItsLineEnd", Post("Transfer-Encoding: chunked\r\n", "5\r\nhelloX0\r\n\r\n"), 400},
    // Each line of the coding but the trailer's ends with CRLF: a bare LF after a size, an
    // extension, the last chunk's size or a chunk's data is refused, as is a bare CR.
    {"BareLfAfterAChunkSize", Chunked("5\nhello\r\n0\r\n\r\n"), 400},
    {"BareLfAfterAnExtension", Chunked("5;a=b\nhello\r\n0\r\n\r\n"), 400},
    {"BareLfAfterTheLastChunk", Chunked("5\r\nhello\r\n0\n\r\n"), 400},
    {"BareLfAfterTheLastChunksExtension", Chunked("5\r\nhello\r\n0;a\n\r\n"), 400},
    {"BareLfAfterChunkData", Chunked("5\r\nhello\n0\r\n\r\n"), 400},
    {"BareCrAfterChunkData", Chunked("5\r\nhello\r0\r\n\r\n"), 400},
    {"BareCrAfterAChunkSize", Chunked("5\rhello\r\n0\r\n\r\n"), 400},
    // Extensions: ";" name ["=" token or quoted string], blanks only around ";" and "=".
    {"ExtensionsWithBlanksAndQuotes",
     Chunked("2 ; a = b ;c\r\nhe\r\n3;d=\"x \\\" ;\\\\\";e\r\nllo\r\n0 ;f=\"\"\r\n\r\n"), 200, "/SOAP:hello"},
    {"BlanksAfterTheSizeAlone", Chunked("5 \r\nhello\r\n0\r\n\r\n"), 400},
    {"ExtensionOfNoName", Chunked("5;=b\r\nhello\r\n0\r\n\r\n"), 400},
    {"ExtensionOfAnEmptyValue", Chunked("5;a=\r\nhello\r\n0\r\n\r\n"), 400},
    {"ExtensionValueWithABlankInside", Chunked("5;a=b c\r\nhello\r\n0\r\n\r\n"), 400},
    {"ExtensionValueOfNoToken", Chunked("5;a=b@c\r\nhello\r\n0\r\n\r\n"), 400},
    {"BlanksAfterAnExtension", Chunked("5;a=b \r\nhello\r\n0\r\n\r\n"), 400},
    {"QuotedExtensionCutByTheLineEnd", Chunked("5;a=\"b\r\nhello\r\n0\r\n\r\n"), 400},
    {"TextAfterAQuotedExtension", Chunked("5;a=\"b\"c\r\nhello\r\n0\r\n\r\n"), 400},
    {"ControlInAQuotedExtension", Chunked("5;a=\"\x01\"\r\nhello\r\n0\r\n\r\n"), 400},
    {"DelInAnExtension", Chunked("5;a\x7f\r\nhello\r\n0\r\n\r\n"), 400},
    // Trailer fields follow the rules of header fields (a bare LF ends them too), and are dropped.
    {"WellFormedTrailers", Chunked("5\r\nhello\r\n0\r\nX-T: 1\r\nX-U:\t2 \r\nContent-Length: 9\r\n\r\n"), 200,
     "/SOAP:hello"},
    {"TrailersEndedByLfAlone", Chunked("5\r\nhello\r\n0\r\nX-T: 1\n\n"), 200, "/SOAP:hello"},
    {"TrailerWithoutAColon", Chunked("5\r\nhello\r\n0\r\nX-T\r\n\r\n"), 400},
    {"TrailerWithABlankBeforeTheColon", Chunked("5\r\nhello\r\n0\r\nX-T : 1\r\n\r\n"), 400},
    {"TrailerWithABlankInItsName", Chunked("5\r\nhello\r\n0\r\nX T: 1\r\n\r\n"), 400},
    {"TrailerOfNoName", Chunked("5\r\nhello\r\n0\r\n: 1\r\n\r\n"), 400},
    {"DelInATrailerValue", Chunked("5\r\nhello\r\n0\r\nX-T: a\x7f\r\n\r\n"), 400},
    {"NulInATrailerValue", Chunked(std::string(kNulInATrailer, sizeof kNulInATrailer - 1)), 400},
    {"BareCrInATrailerValue", Chunked("5\r\nhello\r\n0\r\nX-T: a\rb\r\n\r\n"), 400},
    {"FoldedTrailer", Chunked("5\r\nhello\r\n0\r\nX-T: a\r\n b\r\n\r\n"), 400},
    {"BlankBeforeTheFirstTrailer", Chunked("5\r\nhello\r\n0\r\n X-T: a\r\n\r\n"), 400},
    // The cap: a chunk's size that takes the body past it is refused before its data comes.
    {"ChunksUpToTheCap", Chunked("3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n"), 200, "/SOAP:hello"},
    {"ChunkPastTheCap", Chunked("6\r\n"), 413},
    {"ChunkPastTheCapWithAnExtension", Chunked("6;a=b\r\n"), 413},
    {"ChunksTogetherPastTheCap", Chunked("3\r\nhel\r\n3\r\n"), 413},
    {"ChunkOfTheLargestSize", Chunked("ffffffffffffffff\r\n"), 413},
    {"ChunkPastTheCapWithItsData", Chunked("6\r\nhello!\r\n0\r\n\r\n"), 413},
    // Content-Length: a run of digits, or a list of the same one.
    {"Length", Post("Content-Length: 5\r\n", "hello"), 200, "/SOAP:hello"},
    {"LengthListOfTheSame", Post("Content-Length: 5, 5\r\n", "hello"), 200, "/SOAP:hello"},
    {"LengthWithLeadingZeros", Post("Content-Length: 005\r\nContent-Length: 5\r\n", "hello"), 200, "/SOAP:hello"},
    {"NegativeLength", Post("Content-Length: -1\r\n", "hello"), 400},
    {"HexLength", Post("Content-Length: 0x5\r\n", "hello"), 400},
    {"SignedLength", Post("Content-Length: +5\r\n", "hello"), 400},
    {"LengthWithABlankInside", Post("Content-Length: 1 0\r\n", "hello"), 400},
    {"EmptyLength", Post("Content-Length: \r\n", "hello"), 400},
    {"LettersForLength", Post("Content-Length: five\r\n", "hello"), 400},
    {"LengthListOfOthers", Post("Content-Length: 5, 6\r\n", "hello"), 400},
    {"LengthListWithAnEmptyItem", Post("Content-Length: 5,\r\n", "hello"), 400},
    {"LengthPast64Bits", Post("Content-Length: 99999999999999999999999\r\n", "hello"), 413},
    {"LengthPastTheCap", Post("Content-Length: 5000000\r\n", "hello"), 413},
    // The fields and the request line.
    {"Http11WithoutHost", "GET / HTTP/1.1\r\n\r\n", 400},
    {"Http10WithoutHost", "GET /a HTTP/1.0\r\n\r\n", 200, "/a:", true},
    {"TwoHosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
    {"TwoHostsInHttp10", "GET / HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n", 400},
    {"BlankBeforeTheColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
    {"TabBeforeTheColon", "GET / HTTP/1.1\r\nHost: x\r\nX-A\t: 1\r\n\r\n", 400},
    {"BlankInsideAName", "GET / HTTP/1.1\r\nHost: x\r\nX A: 1\r\n\r\n", 400},
    {"BlankBeforeTheLengthsColon", Post("Content-Length : 5\r\n", "hello"), 400},
    {"NulInAValue", std::string(kNulInAValue, sizeof kNulInAValue - 1), 400},
    {"BareCrInAValue", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n", 400},
    {"FoldedField", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", 400},
    {"BlankBeforeTheFirstField", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", 400},
    {"FieldWithoutAColon", "GET / HTTP/1.1\r\nHost: x\r\nX-A\r\n\r\n", 400},
    {"TwoBlanksInTheRequestLine", "GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"NoVersion", "GET /\r\nHost: x\r\n\r\n", 400},
    {"Http2Version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
    // A request line is refused as soon as it has ended, whatever would follow.
    {"MethodAlone", "GET\r\n", 400},
    {"MethodAndTargetAlone", "GET /SOAP\r\n", 400},
    {"MethodAndTargetEndedByLfAlone", "GET /SOAP\n", 400},
    {"APartTooMany", "GET / HTTP/1.1 x\r\n", 400},
    {"VersionInLowerCase", "GET / http/1.1\r\n", 400},
    {"VersionOfOneNumber", "GET / HTTP/1\r\n", 400},
    {"VersionOfTwoDigitsAfterItsPoint", "GET / HTTP/1.10\r\n", 400},
    {"TabsBetweenTheParts", "GET\t/\tHTTP/1.1\r\n", 400},
    {"BlankBeforeTheMethod", " GET / HTTP/1.1\r\n", 400},
    {"BareCrInTheRequestLine", "GET /\r HTTP/1.1\r\n", 400},
    {"Http09Version", "GET / HTTP/0.9\r\n", 505},
    {"Http3Version", "GET / HTTP/3.0\r\n", 505},
    // And a field line as soon as it has ended.
    {"FieldWithoutAColonAlone", "GET / HTTP/1.1\r\nX-A\r\n", 400},
    {"SecondHostAlone", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n", 400},
    {"ConflictingLengthsAlone", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n", 400},
    {"LineEndsOfLfAlone", "GET /lf HTTP/1.1\nHost: x\n\n", 200, "/lf:"},
    {"EmptyLinesBeforeTheRequestLine", "\r\n\r\nGET /e HTTP/1.1\r\nHost: x\r\n\r\n", 200, "/e:"},
    {"AbsoluteTarget", "POST http://host:8099/SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 200,
     "/SOAP:hello"},
    {"AbsoluteTargetWithAQuery", "GET HTTPS://host/a%20b?wsdl HTTP/1.1\r\nHost: x\r\n\r\n", 200, "/a b:wsdl"},
    {"AbsoluteTargetWithoutAPath", "GET http://host HTTP/1.1\r\nHost: x\r\n\r\n", 200, "/:"},
    {"TargetOfNoForm", "GET host/a HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"EscapedNulInThePath", "GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    // The Connection fields are one list: a token counts in any of them.
    {"CloseInASecondConnectionField",
     "GET /c HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", 200, "/c:", true},
    {"KeepAliveInASecondConnectionField", "GET /k HTTP/1.0\r\nConnection: te\r\nConnection: keep-alive\r\n\r\n", 200,
     "/k:", false},
};

class HttpListenerFraming : public ::testing::TestWithParam<TFramingCase> {};

// Keep-alive is on: a request that could be read two ways would show a second answer.
TEST_P(HttpListenerFraming, OneAnswerWithOneHead) {
    const TFramingCase& c = GetParam();
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.KeepAlive = true;
    settings.MaxBodySize = kCap;
    // Far past the client's wait for a refusal (10 s): an answer that comes has not waited for them.
    settings.HeadTimeoutSeconds = 120;
    settings.ReadTimeoutSeconds = 120;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        ++calls;
        answer.Body = request.Path + ":" + (request.Query.empty() ? request.Body : request.Query);
    });
    listener.Start();
    TRawClient client(listener.Port());
    // A refused request is answered and closed while its client still waits, without ending its
    // side; one that is served stays open: the client closes its side, and the listener closes
    // after its answer.
    client.Send(c.Request);
    if (c.Status == 200)
        client.HalfClose();
    const std::string got = client.ReadAll();
    ASSERT_FALSE(got.empty()) << "no answer within the client's wait of 10 s";
    ASSERT_EQ(got.rfind("HTTP/1.1 " + std::to_string(c.Status) + " ", 0), 0u) << got;
    const std::size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << got;
    const std::size_t length = got.find("Content-Length: ");
    ASSERT_LT(length, end) << got;
    EXPECT_EQ(got.size() - end - 4, std::stoul(got.substr(length + 16))) << "one head, then its body alone: " << got;
    EXPECT_EQ(got.find("HTTP/1.", 1), std::string::npos) << got;
    EXPECT_FALSE(client.Reset);
    EXPECT_EQ(calls.load(), c.Status == 200 ? 1 : 0);
    if (c.Status == 200) {
        EXPECT_EQ(got.substr(end + 4), c.Seen);
        EXPECT_EQ(got.find("Connection: close") < end, c.Closes) << got;
    } else {
        EXPECT_NE(got.find("Connection: close"), std::string::npos) << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerFraming, ::testing::ValuesIn(kFramingCases), test::RowName());

} // namespace
} // namespace vgl
