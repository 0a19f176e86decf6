// Requests sent back to back on one kept-alive connection before any answer is read (pipelined):
// each gets its own answer, in the order sent, whole, none lost and none mixed with another,
// however the bytes are split on their way. The client then closes its side, and the listener
// closes after the last answer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/net/http_listener.h"
#include "tests/platform/net/raw_client.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TRawClient;

struct TPipelineCase {
    const char* Name;
    std::string Requests;
    /// What comes back, its Date lines taken out.
    std::string Answers;
};

/// The handler's answer to a request: its method, path and body.
std::string Echoed(const std::string& body, const char* connection = nullptr) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (connection != nullptr)
        answer += std::string("Connection: ") + connection + "\r\n";
    return answer + "\r\n" + body;
}

/// The answer to HEAD: the length of the body the same GET gets, and no body.
std::string EchoedHead(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

std::string PipelineGet(const std::string& path, const std::string& fields = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
}

const TPipelineCase kPipelineCases[] = {
    {"HeadBetweenGets", PipelineGet("/a") + "HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n" + PipelineGet("/b"),
     Echoed("GET /a ") + EchoedHead("HEAD /h ") + Echoed("GET /b ")},
    {"BodiesOfEveryFraming",
     "POST /l HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
     "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nhe\r\n3\r\nllo\r\n0\r\nT: 1\r\n\r\n"
     "POST /z HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
     "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
         PipelineGet("/g", "Content-Length: 3\r\n") + "abc",
     Echoed("POST /l hello") + Echoed("POST /c hello") + Echoed("POST /z ") + Echoed("POST /e ") +
         Echoed("GET /g abc")},
    {"CloseInTheMiddle", PipelineGet("/a") + PipelineGet("/b", "Connection: close\r\n") + PipelineGet("/never"),
     Echoed("GET /a ") + Echoed("GET /b ", "close")},
    {"Http10AskingForKeepAliveThenNot",
     "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n\r\nGET /never HTTP/1.0\r\n\r\n",
     Echoed("GET /a ", "Keep-Alive") + Echoed("GET /b ", "close")},
    {"EmptyLinesBetweenRequests", PipelineGet("/a") + "\r\n\r\n" + PipelineGet("/b"),
     Echoed("GET /a ") + Echoed("GET /b ")},
    // What the listener refuses before the request line has ended carries its body, also after
    // a HEAD request on the same connection.
    {"TooManyEmptyLinesAfterAHead",
     "HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(18, '\n') + PipelineGet("/never"),
     EchoedHead("HEAD /h ") +
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 23\r\nConnection: "
         "close\r\n\r\nMalformed request line\n"},
    {"MalformedAfterAGoodOne", PipelineGet("/a") + PipelineGet("/b", "X-A: 1\r\n folded\r\n") + PipelineGet("/never"),
     Echoed("GET /a ") +
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\nConnection: "
         "close\r\n\r\nFolded header field\n"},
};

/// What the client reads until the listener closes, its Date lines taken out.
std::string Transcript(TRawClient& client) {
    std::string got = client.ReadAll();
    for (std::size_t at; (at = got.find("Date: ")) != std::string::npos;)
        got.erase(at, got.find("\r\n", at) + 2 - at);
    return got;
}

class HttpListenerPipelining : public ::testing::TestWithParam<TPipelineCase> {};

TEST_P(HttpListenerPipelining, AnswersEveryRequestInTurnHoweverItsBytesCome) {
    const TPipelineCase& c = GetParam();
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.KeepAlive = true;
    THttpListener listener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = request.Method + " " + request.Path + " " + request.Body;
    });
    listener.Start();
    {
        TRawClient client(listener.Port());
        client.Send(c.Requests);
        client.HalfClose();
        EXPECT_EQ(Transcript(client), c.Answers);
        EXPECT_FALSE(client.Reset);
    }
    // Split in two at every byte, the second part a moment after the first.
    for (std::size_t split = 1; split < c.Requests.size(); ++split) {
        TRawClient client(listener.Port());
        client.Send(c.Requests.substr(0, split));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        client.Send(c.Requests.substr(split));
        client.HalfClose();
        ASSERT_EQ(Transcript(client), c.Answers) << "split after " << split << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerPipelining, ::testing::ValuesIn(kPipelineCases), test::RowName());

} // namespace
} // namespace vgl
