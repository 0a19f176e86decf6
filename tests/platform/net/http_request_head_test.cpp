// The reading of a request head trickled a byte at a time, as a slow or hostile client sends it:
// the answer is the one the whole head gets, and the work is linear in its bytes (the reader
// goes on from where it stopped), so a head of tens of kilobytes costs the loop no more than its
// bytes. A run of line ends before the request line is refused as soon as it passes the empty
// lines allowed.

#include "platform/net/http_request_head.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/rows.h"

namespace vgl {
namespace {

constexpr std::size_t kMaxHead = std::size_t(32) << 10;

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::string kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

struct TTrickledHeadCase {
    const char* Name;
    std::string Bytes;
    int Status;            ///< 0: the head is taken
    std::size_t FedAtMost; ///< the answer comes with at most this many bytes
};

const TTrickledHeadCase kTrickledHeadCases[] = {
    // Eight empty lines are skipped; a longer run of CR and LF is refused when it comes.
    {"LineFeedsAlone", std::string(kMaxHead, '\n'), 400, 17},
    {"CarriageReturnsAlone", std::string(kMaxHead, '\r'), 400, 17},
    {"EightEmptyLinesBeforeTheRequest", Repeat("\r\n", 8) + kRequest, 0, 16 + kRequest.size()},
    {"NineEmptyLinesBeforeTheRequest", Repeat("\r\n", 9) + kRequest, 400, 17},
    // Long lines and many fields are searched once.
    {"ALongRequestLine", "GET /" + std::string(30000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 0, kMaxHead},
    {"ManyFields", "GET / HTTP/1.1\r\nHost: x\r\n" + Repeat("X-A: 1\r\n", 3000) + "\r\n", 0, kMaxHead},
    {"ARequestLinePastTheHeadSize", "GET /" + std::string(kMaxHead, 'a'), 414, kMaxHead},
    {"FieldsPastTheHeadSize", "GET / HTTP/1.1\r\n" + Repeat("X-A: 1\r\n", 5000), 431, kMaxHead},
};

class HttpRequestHeadTrickled : public ::testing::TestWithParam<TTrickledHeadCase> {};

TEST_P(HttpRequestHeadTrickled, IsAnsweredAsWholeInLinearWork) {
    const TTrickledHeadCase& c = GetParam();
    THttpHeadScan scan;
    THttpRequestHead head;
    THttpHeadResult result;
    std::size_t fed = 0, lookedAt = 0;
    while (fed < c.Bytes.size() && result.Kind == THttpHeadResult::Incomplete) {
        ++fed;
        // The bytes this call has to look at: from where the last one stopped to the end.
        ASSERT_LE(scan.At, fed);
        lookedAt += fed - scan.At;
        result = ReadHttpHead(std::string_view(c.Bytes).substr(0, fed), scan, kMaxHead, 1 << 20, head);
    }
    ASSERT_NE(result.Kind, THttpHeadResult::Incomplete);
    EXPECT_EQ(result.Kind == THttpHeadResult::Complete ? 0 : result.Status, c.Status) << result.Reason;
    EXPECT_LE(fed, c.FedAtMost);
    EXPECT_LE(lookedAt, 3 * fed) << "looked at again and again";
    // Whole, the same answer.
    THttpHeadScan wholeScan;
    const THttpHeadResult whole = ReadHttpHead(c.Bytes, wholeScan, kMaxHead, 1 << 20, head);
    EXPECT_EQ(whole.Kind, result.Kind);
    EXPECT_EQ(whole.Status, result.Status);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpRequestHeadTrickled, ::testing::ValuesIn(kTrickledHeadCases), test::RowName());

} // namespace
} // namespace vgl
