#include "platform/net/http_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/platform/net/curl_runner.h"
#include "tests/platform/net/held_requests.h"
#include "tests/platform/net/raw_client.h"
#include "tests/support/rows.h"
#include "tests/support/sanitizers.h"

namespace vgl {
namespace {

using test::Curl;
using test::THeldRequests;
using test::TRawClient;

THttpListenerSettings LoopbackSettings() {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    return settings;
}

std::string Url(const THttpListener& listener, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(listener.Port()) + path;
}

TEST(HttpListener, PassesTheRequestAndSendsTheAnswerWithConnectionClose) {
    // The handler runs on the listener's threads; curl's answer orders it before the reads below
    // in fact, but a lock says so to the thread checker.
    std::mutex lock;
    THttpRequest seenByHandler;
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest& request, THttpAnswer& answer) {
        std::lock_guard guard(lock);
        seenByHandler = request;
        answer.Status = 201;
        answer.SetHeader("Content-Type", "text/plain");
        answer.SetHeader("X-Answer", "yes");
        answer.SetHeader("Connection", "keep-alive"); // the listener's own header wins
        answer.Body = "body:" + request.Body;
    });
    listener.Start();
    ASSERT_TRUE(listener.Active());
    ASSERT_NE(listener.Port(), 0);

    auto answer =
        Curl({"-X", "PoST", "-H", "X-Test: a b", "--data-binary", "hello", Url(listener, "/SOAP%20x?wsdl&a=%41")});
    EXPECT_EQ(answer.Exit, 0);
    EXPECT_EQ(answer.Status, 201);
    EXPECT_EQ(answer.Body, "body:hello");
    EXPECT_EQ(answer.Header("X-Answer"), "yes");
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_EQ(answer.Header("Content-Length"), "10");
    THttpRequest seen;
    {
        std::lock_guard guard(lock);
        seen = seenByHandler;
    }
    EXPECT_EQ(seen.Method, "PoST");
    EXPECT_EQ(seen.Path, "/SOAP x");
    EXPECT_EQ(seen.Query, "wsdl&a=%41");
    EXPECT_EQ(seen.Header("x-test"), "a b");
    EXPECT_TRUE(seen.HasHeader("HOST"));
    EXPECT_EQ(seen.ClientAddress, "127.0.0.1");
    EXPECT_EQ(seen.LocalAddress, "127.0.0.1");
    EXPECT_EQ(seen.LocalPort, listener.Port());

    // A chunked body arrives whole.
    answer = Curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "abc", Url(listener, "/")});
    EXPECT_EQ(answer.Body, "body:abc");
    EXPECT_EQ(answer.Header("Connection"), "close");

    listener.Stop();
    EXPECT_FALSE(listener.Active());
    EXPECT_EQ(listener.Port(), 0);
    EXPECT_NE(Curl({Url(listener, "/")}).Exit, 0);
}

TEST(HttpListener, AnAnswerInAStreamGoesOutWholeInsteadOfBody) {
    // Over a megabyte, the stream's position in its middle; then an empty stream, which sends no
    // body at all (Body is not sent either way).
    std::string big;
    for (int i = 0; big.size() < (std::size_t(1) << 20) + 3; ++i)
        big += std::to_string(i) + ",";
    std::atomic<int> calls{0};
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest&, THttpAnswer& answer) {
        answer.Body = "not sent";
        answer.BodyStream = std::make_unique<TMemoryStream>();
        if (++calls == 1) {
            answer.BodyStream->WriteBuffer(big.data(), std::int64_t(big.size()));
            answer.BodyStream->SetPosition(std::int64_t(big.size() / 2));
        }
    });
    listener.Start();
    auto answer = Curl({Url(listener, "/")});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("Content-Length"), std::to_string(big.size()));
    EXPECT_TRUE(answer.Body == big);
    answer = Curl({Url(listener, "/")});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("Content-Length"), "0");
    EXPECT_EQ(answer.Body, "");
}

TEST(HttpListener, WhatTheHandlerLeavesIsFreedAfterItsAnswerWentOut) {
    // The object's destructor waits for the client to have the answer (for at most five seconds):
    // freed before the answer went out, it would hold the answer back and see no answer. Then it
    // takes a while more, and the next request, sent meanwhile, waits for that worker instead of
    // starting another.
    struct TLeft {
        TLeft(std::shared_future<void> received, std::promise<bool>& freed) : Received(received), Freed(freed) {}
        ~TLeft() {
            const bool after = Received.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Freed.set_value(after);
        }
        std::shared_future<void> Received;
        std::promise<bool>& Freed;
    };
    std::promise<void> received;
    const std::shared_future<void> receivedShared = received.get_future().share();
    std::promise<bool> freed;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest& request, THttpAnswer& answer) {
        {
            std::lock_guard guard(lock);
            threads.push_back(std::this_thread::get_id());
        }
        if (request.Path == "/leaves")
            FreeAfterAnswer(std::make_shared<TLeft>(receivedShared, freed));
        answer.Body = "made";
    });
    listener.Start();
    const auto answer = Curl({Url(listener, "/leaves")});
    received.set_value();
    EXPECT_EQ(answer.Body, "made");
    EXPECT_EQ(Curl({Url(listener, "/next")}).Body, "made");
    EXPECT_TRUE(freed.get_future().get());
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
    }

    // Outside a handler: at once.
    bool gone = false;
    struct TFlag {
        explicit TFlag(bool& gone) : Gone(gone) {}
        ~TFlag() { Gone = true; }
        bool& Gone;
    };
    FreeAfterAnswer(std::make_shared<TFlag>(gone));
    EXPECT_TRUE(gone);
}

TEST(HttpListener, WorkAfterTheAnswerRunsOnItsWorkerOnceWhatWasLeftIsFreed) {
    // The work waits for the client to have the answer (at most five seconds), sees what the
    // handler left already freed, and throws: the worker goes on to serve the next request.
    std::promise<void> received;
    const std::shared_future<void> receivedShared = received.get_future().share();
    struct TFlag {
        explicit TFlag(std::atomic<bool>& gone) : Gone(gone) {}
        ~TFlag() { Gone = true; }
        std::atomic<bool>& Gone;
    };
    std::atomic<bool> freed{false};
    std::promise<std::string> seen;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest& request, THttpAnswer& answer) {
        {
            std::lock_guard guard(lock);
            threads.push_back(std::this_thread::get_id());
        }
        if (request.Path == "/ahead") {
            FreeAfterAnswer(std::make_shared<TFlag>(freed));
            const std::thread::id handler = std::this_thread::get_id();
            EXPECT_TRUE(AfterAnswer([&, handler] {
                const bool after = receivedShared.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                seen.set_value(std::string(after ? "after" : "before") + (freed ? " freed" : " kept") +
                               (std::this_thread::get_id() == handler ? " same" : " other"));
                throw std::runtime_error("dropped");
            }));
        }
        answer.Body = "made";
    });
    listener.Start();
    EXPECT_EQ(Curl({Url(listener, "/ahead")}).Body, "made");
    received.set_value();
    EXPECT_EQ(seen.get_future().get(), "after freed same");
    EXPECT_EQ(Curl({Url(listener, "/next")}).Body, "made");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
    }

    // Outside a handler: not run.
    bool ran = false;
    EXPECT_FALSE(AfterAnswer([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(HttpListener, FailuresOfTheHandlerAreAPlain500) {
    // A stream of the handler's own that fails when it is sized: its answer, not the listener.
    struct TFailingStream : TMemoryStream {
        std::int64_t GetSize() override { throw std::runtime_error("no size"); }
    };
    std::atomic<int> calls{0};
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest&, THttpAnswer& answer) {
        const int call = ++calls;
        if (call == 1)
            throw std::runtime_error("boom");
        if (call == 2)
            throw 42;
        if (call == 3) {
            answer.BodyStream = std::make_unique<TFailingStream>();
            return;
        }
        // A line break put straight into the list is never sent.
        answer.Headers.push_back({"X-Split", "a\r\nSet-Cookie: b"});
        answer.Body = "not sent";
    });
    listener.Start();
    for (int i = 0; i < 4; ++i) {
        auto answer = Curl({Url(listener, "/")});
        EXPECT_EQ(answer.Exit, 0);
        EXPECT_EQ(answer.Status, 500);
        EXPECT_EQ(answer.Body, "Internal Server Error\n");
        EXPECT_FALSE(answer.HasHeader("Set-Cookie"));
        EXPECT_FALSE(answer.HasHeader("X-Split"));
    }
}

TEST(HttpListener, SetHeaderRefusesLineBreaksAndBadNames) {
    THttpAnswer answer;
    EXPECT_THROW(answer.SetHeader("X-A", "a\rb"), EHttpListenerError);
    EXPECT_THROW(answer.SetHeader("X-A", "a\nb"), EHttpListenerError);
    EXPECT_THROW(answer.SetHeader("X-A", std::string("a\0b", 3)), EHttpListenerError);
    EXPECT_THROW(answer.SetHeader("X A", "v"), EHttpListenerError);
    EXPECT_THROW(answer.SetHeader("", "v"), EHttpListenerError);
    EXPECT_TRUE(answer.Headers.empty());
    answer.SetHeader("X-A", "1");
    answer.SetHeader("x-a", "2");
    ASSERT_EQ(answer.Headers.size(), 1u);
    EXPECT_EQ(answer.Header("X-A"), "2");
    answer.SetHeader("X-A", "");
    EXPECT_TRUE(answer.Headers.empty());
}

struct TLimitCase {
    const char* Name;
    std::vector<std::string> Args; ///< curl's arguments before the URL
    int Status;
};

const std::string kAtTheCap(1000, 'x');
const TLimitCase kLimitCases[] = {
    {"BodyAtTheCap", {"--data-binary", kAtTheCap}, 200},
    {"DeclaredLengthOverTheCap", {"--data-binary", kAtTheCap + "x"}, 413},
    {"ChunkedBodyAtTheCap", {"-H", "Transfer-Encoding: chunked", "--data-binary", kAtTheCap}, 200},
    {"ChunkedBodyOverTheCap", {"-H", "Transfer-Encoding: chunked", "--data-binary", kAtTheCap + "x"}, 413},
    {"ChunkedBodyPastTwiceTheCap", {"-H", "Transfer-Encoding: chunked", "--data-binary", std::string(5000, 'x')}, 413},
    {"DeclaredLengthBeyond64Bits", {"-H", "Content-Length: 99999999999999999999999", "--data-binary", "x"}, 413},
    {"HeadersOverTheCap", {"-H", "X-Big: " + std::string(5000, 'h')}, 431},
    {"HeadersUnderTheCap", {"-H", "X-Big: " + std::string(2000, 'h')}, 200},
};

class HttpListenerLimits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(HttpListenerLimits, BodyAndHeaderSizes) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxBodySize = 1000;
    settings.MaxHeaderSize = 4096;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        ++calls;
        answer.Body = std::to_string(request.Body.size());
    });
    listener.Start();
    auto args = GetParam().Args;
    args.push_back(Url(listener, "/"));
    EXPECT_EQ(Curl(args).Status, GetParam().Status);
    EXPECT_EQ(calls.load(), GetParam().Status == 200 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerLimits, ::testing::ValuesIn(kLimitCases), test::RowName());

// Also after connections that came and went one by one, the table emptying between them: the
// watchdog, asleep while no connection is open, is woken for the next one whenever it comes.
TEST(HttpListener, AConnectionThatStallsIsCutOffAfterTheReadTimeout) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.ReadTimeoutSeconds = 1;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer&) {});
    listener.Start();
    for (int i = 0; i < 20; ++i) {
        TRawClient before(listener.Port());
        before.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_NE(before.ReadAll().find("200"), std::string::npos);
    }
    TRawClient client(listener.Port());
    ASSERT_TRUE(client.Connected);
    client.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Half: ");
    auto start = std::chrono::steady_clock::now();
    std::string got = client.ReadAll();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.find("200"), std::string::npos);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    // The listener still serves.
    EXPECT_EQ(Curl({Url(listener, "/")}).Status, 200);
}

/// A listener with a cap of one request in work whose first request waits in the handler until
/// released, so that every further request is refused.
class TBusyListener {
public:
    /// `waitMilliseconds`: how long a further request waits for the place.
    explicit TBusyListener(unsigned waitMilliseconds = 0) : FReleased(FRelease.get_future().share()) {
        THttpListenerSettings settings = LoopbackSettings();
        settings.MaxRequestsInWork = 1;
        settings.WorkWaitMilliseconds = waitMilliseconds;
        Listener = std::make_unique<THttpListener>(settings, [this](const THttpRequest&, THttpAnswer& answer) {
            if (Calls.fetch_add(1) == 0) {
                FEntered.set_value();
                FReleased.wait();
            }
            answer.Body = "done";
        });
        Listener->Start();
        First = std::make_unique<TRawClient>(Listener->Port());
        First->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        FEntered.get_future().wait();
    }
    ~TBusyListener() { Release(); }
    /// Lets the first request finish; returns its answer (empty when released before).
    std::string Release() {
        if (FReleasedOnce)
            return {};
        FReleasedOnce = true;
        FRelease.set_value();
        return First->ReadAll();
    }

    std::atomic<int> Calls{0};
    std::unique_ptr<THttpListener> Listener;
    std::unique_ptr<TRawClient> First;

private:
    std::promise<void> FEntered;
    std::promise<void> FRelease;
    std::shared_future<void> FReleased;
    bool FReleasedOnce = false;
};

// A refused request does no work: the handler never runs for it. Without a body, or waiting
// for "100 Continue" before it sends one, it is answered at once; a body is read first. Whether
// the refusal comes at once or after a wait in line makes no difference to the answer.
struct TRefusedCase {
    const char* Name;
    unsigned Wait; ///< how long a request waits in line for the place, in milliseconds
    std::string Request;
};

const std::string kDeclaredBody = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b');
const std::string kChunkedBody =
    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + std::string(100, 'b') + "\r\n0\r\n\r\n";
const std::string kWaitsForContinue =
    "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\nExpect: 100-continue\r\n\r\n";
const TRefusedCase kRefusedCases[] = {
    {"NoBody", 0, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
    {"WaitsFor100Continue", 0, kWaitsForContinue},
    {"DeclaredBody", 0, kDeclaredBody},
    {"ChunkedBody", 0, kChunkedBody},
    {"NoBodyAfterAWait", 200, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
    {"WaitsFor100ContinueAfterAWait", 200, kWaitsForContinue},
    {"DeclaredBodyAfterAWait", 200, kDeclaredBody},
    {"ChunkedBodyAfterAWait", 200, kChunkedBody},
};

class HttpListenerRefused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(HttpListenerRefused, ARequestBeyondTheCapGets503WithoutWork) {
    const TRefusedCase& c = GetParam();
    TBusyListener busy(c.Wait);
    EXPECT_EQ(busy.Listener->RequestsInWork(), 1u);
    TRawClient client(busy.Listener->Port());
    const auto start = std::chrono::steady_clock::now();
    client.Send(c.Request);
    const std::string answer = client.ReadAll();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos);
    EXPECT_FALSE(client.Reset);
    EXPECT_GE(waited, std::chrono::milliseconds(c.Wait * 8 / 10));
    EXPECT_EQ(busy.Release().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(busy.Calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerRefused, ::testing::ValuesIn(kRefusedCases), test::RowName());

// Requests past the cap wait in line, first come first served, and a place that frees within
// their wait goes to them: each of them is served, in the order they were complete (a request
// joins the line once its body has come).
TEST(HttpListener, RequestsPastTheCapAreServedInTurnWhenAPlaceFrees) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxRequestsInWork = 1;
    settings.WorkWaitMilliseconds = 10000;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<std::string> order;
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        if (request.Path == "/first") {
            entered.set_value();
            released.wait();
        }
        std::lock_guard guard(lock);
        order.push_back(request.Path);
        answer.Body = request.Path + ":" + request.Body;
    });
    listener.Start();
    TRawClient first(listener.Port());
    first.Send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
    entered.get_future().wait();
    std::vector<std::unique_ptr<TRawClient>> waiting;
    // With bodies of their own (sent with the head and after it) and without one.
    const std::string requests[] = {
        "POST /w0 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nb/0",
        "POST /w1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n",
        "GET /w2 HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<TRawClient>(listener.Port()));
        waiting.back()->Send(requests[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // in this order
    }
    waiting[1]->Send("b/1");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener.RequestsInWork(), 1u);
    release.set_value();
    EXPECT_EQ(first.ReadAll().rfind("HTTP/1.1 200", 0), 0u);
    for (int i = 0; i < 3; ++i) {
        const std::string answer = waiting[i]->ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        const std::string body = i < 2 ? "b/" + std::to_string(i) : "";
        EXPECT_TRUE(answer.ends_with("\r\n\r\n/w" + std::to_string(i) + ":" + body)) << answer;
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"/first", "/w0", "/w2", "/w1"}));
}

// A request waiting for "100 Continue" while every place is taken waits in line before its body
// is asked for; once a place is free it is told to go on, and its body is served.
TEST(HttpListener, ARequestWaitingForContinueGoesOnWhenAPlaceFrees) {
    TBusyListener busy(10000);
    TRawClient client(busy.Listener->Port());
    client.Send("POST /late HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_FALSE(client.ClosesWithin(std::chrono::milliseconds(300)));
    EXPECT_EQ(busy.Release().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(client.ReadSome().rfind("HTTP/1.1 100", 0), 0u);
    client.Send("body");
    const std::string answer = client.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(busy.Calls.load(), 2);
}

// A request takes its place in work only once its body has come: clients that send their heads
// and then their bodies a few bytes at a time hold connections, not places, and a call from
// another address is served at once meanwhile; each slow request is served when its body ends.
TEST(HttpListener, SlowBodiesHoldNoPlaceInWork) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxRequestsInWork = 2;
    THttpListener listener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = std::to_string(request.Body.size());
    });
    listener.Start();
    std::vector<std::unique_ptr<TRawClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<TRawClient>(listener.Port(), "127.0.0.1"));
        slow.back()->Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nab");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.RequestsInWork(), 0u);
    TRawClient other(listener.Port(), "127.0.0.2");
    other.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(other.ReadAll().rfind("HTTP/1.1 200", 0), 0u);
    for (auto& client : slow)
        client->Send("cd");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& client : slow) {
        client->Send("ef");
        const std::string answer = client->ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n6")) << answer;
    }
}

// Bodies read for requests not in work yet are bounded per address: past its share an address's
// further body gets 503 (read and dropped), while another address and the address's own earlier
// bodies are served.
TEST(HttpListener, AnAddressHoldsAtMostItsShareOfUnreadWork) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxBodySize = 64 << 10;
    settings.MaxPendingBodyBytes = 256 << 10; // a quarter of it, 64 KiB, for each address
    THttpListener listener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = std::to_string(request.Body.size());
    });
    listener.Start();
    const auto post = [](std::size_t length) {
        return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    TRawClient holding(listener.Port(), "127.0.0.1");
    holding.Send(post(60 << 10) + std::string(48 << 10, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TRawClient past(listener.Port(), "127.0.0.1");
    past.Send(post(32 << 10) + std::string(32 << 10, 'b'));
    const std::string refused = past.ReadAll();
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
    EXPECT_FALSE(past.Reset);
    TRawClient other(listener.Port(), "127.0.0.2");
    other.Send(post(32 << 10) + std::string(32 << 10, 'c'));
    EXPECT_TRUE(other.ReadAll().ends_with("\r\n\r\n32768"));
    holding.Send(std::string(12 << 10, 'a'));
    EXPECT_TRUE(holding.ReadAll().ends_with("\r\n\r\n61440"));
}

// Clients that send a whole request with a large body (more than the socket buffers hold) while
// the cap is reached get it all taken, then read their 503 and an orderly close: the body is read
// and dropped before the answer. Closing on unread bytes resets the connection instead, which
// fails a client still sending and makes a client stack that drops what it received on a reset
// lose the answer.
TEST(HttpListener, RefusedRequestsWithABodyEndInAnOrderlyClose) {
    TBusyListener busy(200);
    const std::string body(std::size_t(3) << 20, 'b');
    std::vector<std::thread> clients;
    std::atomic<int> sent{0}, refused{0}, resets{0};
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&] {
            TRawClient client(busy.Listener->Port());
            sent += client.TrySend("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body);
            const std::string answer = client.ReadAll();
            refused += answer.rfind("HTTP/1.1 503", 0) == 0 && answer.find("Server busy") != std::string::npos;
            resets += client.Reset;
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(sent.load(), 8);
    EXPECT_EQ(refused.load(), 8);
    EXPECT_EQ(resets.load(), 0);
    EXPECT_EQ(busy.Release().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(busy.Calls.load(), 1);
}

TEST(HttpListener, SixtyFourParallelCallsAgainstACapOfFourGetOnly200Or503) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxRequestsInWork = 4;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        answer.Body = "ok";
    });
    listener.Start();
    std::vector<std::string> args = {"--parallel", "--parallel-immediate", "--parallel-max", "64", "-o", "/dev/null",
                                     "-w",         "%{http_code}\\n"};
    std::string command = "curl -s --max-time 30";
    for (const auto& arg : args)
        command += " " + test::ShellQuote(arg);
    for (int i = 0; i < 64; ++i)
        command += " " + test::ShellQuote(Url(listener, "/call" + std::to_string(i))) + " -o /dev/null";
    auto [exit, output] = test::RunCommand(command);
    EXPECT_EQ(exit, 0);
    std::istringstream lines(output);
    std::string line;
    std::map<std::string, int> counts;
    int total = 0;
    while (std::getline(lines, line)) {
        ++counts[line];
        ++total;
    }
    EXPECT_EQ(total, 64);
    EXPECT_GE(counts["200"], 4);
    EXPECT_GE(counts["503"], 1);
    EXPECT_EQ(counts["200"] + counts["503"], 64) << output;
    // Still up, and every request has left the count.
    EXPECT_EQ(Curl({Url(listener, "/")}).Status, 200);
    EXPECT_EQ(listener.RequestsInWork(), 0u);
}

TEST(HttpListener, HandlersRunOnWorkersThatStayAndRunSideBySide) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxRequestsInWork = 4;
    std::mutex lock;
    std::condition_variable allIn;
    int waiting = 0;
    std::vector<std::thread::id> threads;
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        std::unique_lock guard(lock);
        threads.push_back(std::this_thread::get_id());
        if (request.Path == "/together") {
            // Four handlers wait for each other: answered only when none waits for another.
            ++waiting;
            allIn.notify_all();
            answer.Body =
                allIn.wait_for(guard, std::chrono::seconds(10), [&] { return waiting >= 4; }) ? "all" : "alone";
            return;
        }
        answer.Body = "ok";
    });
    listener.Start();
    // One request after another: one worker, kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Curl({Url(listener, "/one")}).Body, "ok");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 3u);
        EXPECT_EQ(threads[0], threads[1]);
        EXPECT_EQ(threads[1], threads[2]);
        threads.clear();
    }
    // As many at once as the cap allows: each on a worker of its own, no more workers than that.
    std::string command = "curl -s --max-time 30 --parallel --parallel-immediate --parallel-max 4";
    for (int i = 0; i < 4; ++i)
        command += " -w '%{http_code}\\n' " + test::ShellQuote(Url(listener, "/together"));
    auto [exit, answers] = test::RunCommand(command);
    EXPECT_EQ(exit, 0);
    const std::string& output = answers; // a variable: not every compiler lets lambdas capture a binding
    const auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("all"), 4) << output;
    EXPECT_EQ(count("200"), 4) << output;
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 4u);
        threads.clear();
    }
    // With four workers idle, one request after another still goes to one of them, the one idle
    // last (not to each in turn).
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Curl({Url(listener, "/one")}).Body, "ok");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 6u);
        EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
    }
    // Stopped and started again, the listener makes new workers.
    listener.Stop();
    listener.Start();
    EXPECT_EQ(Curl({Url(listener, "/one")}).Body, "ok");
}

// The handlers run on threads named for them, apart from the library's threads that start them,
// and the connections are taken on a thread of its own name: the processor time of each can be
// told apart (bench/service_load.sh reports the handlers' time per label).
TEST(HttpListener, ItsThreadsCarryNamesOfTheirOwn) {
    const auto threadNames = [] {
        std::multiset<std::string> names;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name))
                names.insert(name);
        }
        return names;
    };
    std::mutex lock;
    std::string handlerThread;
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest&, THttpAnswer& answer) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard guard(lock);
        handlerThread = name;
        answer.Body = "ok";
    });
    listener.Start();
    EXPECT_EQ(Curl({Url(listener, "/")}).Body, "ok");
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(handlerThread, "http-handler");
    }
    const std::multiset<std::string> names = threadNames();
    EXPECT_EQ(names.count("http-acceptor"), 1u);
    EXPECT_EQ(names.count("http-handler"), 1u);
    listener.Stop();
    EXPECT_EQ(threadNames().count("http-acceptor"), 0u);
}

THttpListenerSettings KeepAliveSettings() {
    THttpListenerSettings settings = LoopbackSettings();
    settings.KeepAlive = true;
    return settings;
}

const std::string SimpleGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

// Past its address's cap a connection gets 503 with "Retry-After" and an orderly close, never a
// reset; a kept-alive connection counts against the cap the whole time it is open, and other
// addresses are served meanwhile.
TEST(HttpListener, ConnectionsBeyondThePerAddressCapGet503) {
    THttpListenerSettings settings = KeepAliveSettings();
    settings.MaxConnectionsPerIP = 4;
    settings.KeepAliveTimeoutSeconds = 30;
    settings.WorkWaitMilliseconds = 300;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest&, THttpAnswer& answer) {
        ++calls;
        answer.Body = "ok";
    });
    listener.Start();
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<TRawClient>(listener.Port()));
        held.back()->Send(SimpleGet);
        EXPECT_EQ(held.back()->ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    }
    for (int i = 0; i < 4; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto refused = Curl({Url(listener, "/")});
        // Refused after the wait of a request past the work cap, so that they do not come back
        // at once.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240)) << i;
        EXPECT_EQ(refused.Exit, 0) << i;
        EXPECT_EQ(refused.Status, 503) << i;
        EXPECT_EQ(refused.Header("Retry-After"), "1") << i;
        EXPECT_EQ(refused.Header("Connection"), "close") << i;
    }
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(Curl({"--interface", "127.0.0.2", Url(listener, "/")}).Status, 200);
    // A held connection goes on being served.
    held[0]->Send(SimpleGet);
    EXPECT_EQ(held[0]->ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    held.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Curl({Url(listener, "/")}).Status, 200);
}

// A connection counts against its address until its answer is queued, so a client that has its
// answer may open its next connection at once, while the old one still sends.
TEST(HttpListener, AnAnsweredConnectionLeavesItsAddressCount) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxConnectionsPerIP = 1;
    const std::size_t largeSize = std::size_t(32) << 20;
    std::string large(largeSize, 'a');
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        // Asked for once, and moved: a copy took seconds under the thread sanitizer, past the
        // client's wait for the first bytes on a busy machine.
        if (request.Path == "/large")
            answer.Body = std::move(large);
        else
            answer.Body = "ok";
    });
    listener.Start();
    // Its client reads only the first bytes of the large answer, which shows that it is queued.
    TRawClient a(listener.Port());
    a.Send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string aStart = a.ReadSome();
    EXPECT_EQ(aStart.rfind("HTTP/1.1 200", 0), 0u) << aStart;
    EXPECT_EQ(Curl({Url(listener, "/")}).Body, "ok");
    EXPECT_GT(a.ReadAll().size() + 4096, largeSize);
}

// Past the cap of connections a new one takes the place of the one that has waited longest
// without a request (here kept-alive connections between requests), which is closed; while every
// connection has its request in work, a new one is neither taken nor closed but waits until one
// closes.
TEST(HttpListener, ConnectionsPastTheCapTakeAnIdlePlaceOrWait) {
    THttpListenerSettings settings = KeepAliveSettings();
    settings.MaxConnections = 2;
    settings.KeepAliveTimeoutSeconds = 30;
    THeldRequests held("ok");
    THttpListener listener(settings, held.Handler());
    listener.Start();
    TRawClient a(listener.Port()), b(listener.Port());
    for (auto* client : {&a, &b}) {
        client->Send(SimpleGet);
        EXPECT_EQ(client->ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
        // The listener learns that the answer went out a moment after the client has read it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(Curl({Url(listener, "/")}).Body, "ok");
    EXPECT_TRUE(a.ClosesWithin(std::chrono::seconds(2)));
    b.Send(SimpleGet);
    EXPECT_EQ(b.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);

    TRawClient c(listener.Port()), d(listener.Port());
    c.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    d.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    held.WaitUntilHolding(2);
    EXPECT_TRUE(b.ClosesWithin(std::chrono::seconds(2)));
    auto third = std::async(std::launch::async, [&] { return Curl({Url(listener, "/")}); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
    held.Release();
    EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(d.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    const auto answer = third.get();
    EXPECT_EQ(answer.Exit, 0);
    EXPECT_EQ(answer.Body, "ok");
}

TEST(HttpListener, KeepAliveServesSeveralRequestsOnOneConnection) {
    THttpListener listener(KeepAliveSettings(), [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = request.Method + " " + request.Path + " " + request.Body + "\n";
    });
    listener.Start();
    auto [exit, output] = test::RunCommand(
        "curl -s --max-time 30 -w '%{num_connects} %header{connection}\\n' " + test::ShellQuote(Url(listener, "/")) +
        " " + test::ShellQuote(Url(listener, "/favicon.ico")) +
        " --next -s -w '%{num_connects} %header{connection}\\n' -d call " + test::ShellQuote(Url(listener, "/SOAP")));
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(output, "GET / \n1 \nGET /favicon.ico \n0 \nPOST /SOAP call\n0 \n");
}

// Whether a connection stays open: keep-alive on and the client keeping it (HTTP/1.1 unless it
// says "close", HTTP/1.0 only when it asks for "keep-alive"). Two requests in one curl call open
// one connection when it stays, two otherwise.
struct TKeepAliveCase {
    const char* Name;
    bool KeepAlive;
    std::vector<std::string> Args;
    const char* Connects;
    const char* Connection; ///< the first answer's Connection header
};

const TKeepAliveCase kKeepAliveCases[] = {
    {"Http11", true, {}, "1 0", ""},
    {"Http11SayingClose", true, {"-H", "Connection: close"}, "1 1", "close"},
    {"Http10", true, {"--http1.0"}, "1 1", "close"},
    {"Http10AskingForKeepAlive", true, {"--http1.0", "-H", "Connection: keep-alive"}, "1 0", "Keep-Alive"},
    {"KeepAliveOff", false, {}, "1 1", "close"},
    {"KeepAliveOffHttp10AskingForIt", false, {"--http1.0", "-H", "Connection: keep-alive"}, "1 1", "close"},
};

class HttpListenerKeepAlive : public ::testing::TestWithParam<TKeepAliveCase> {};

TEST_P(HttpListenerKeepAlive, FollowsTheSettingAndTheClient) {
    const TKeepAliveCase& c = GetParam();
    THttpListenerSettings settings = LoopbackSettings();
    settings.KeepAlive = c.KeepAlive;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    std::string command = "curl -s --max-time 30 -o /dev/null -o /dev/null -w '%{num_connects} '";
    for (const auto& arg : c.Args)
        command += " " + test::ShellQuote(arg);
    command += " " + test::ShellQuote(Url(listener, "/a")) + " " + test::ShellQuote(Url(listener, "/b"));
    auto [exit, output] = test::RunCommand(command);
    EXPECT_EQ(exit, 0);
    while (!output.empty() && output.back() == ' ')
        output.pop_back();
    EXPECT_EQ(output, c.Connects);
    auto args = c.Args;
    args.push_back(Url(listener, "/"));
    EXPECT_EQ(Curl(args).Header("Connection"), c.Connection);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerKeepAlive, ::testing::ValuesIn(kKeepAliveCases), test::RowName());

TEST(HttpListener, AnIdleKeptAliveConnectionIsClosedAfterTheKeepAliveTimeout) {
    THttpListenerSettings settings = KeepAliveSettings();
    settings.KeepAliveTimeoutSeconds = 1;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    TRawClient client(listener.Port());
    client.Send(SimpleGet);
    EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.ClosesWithin(std::chrono::seconds(5)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

/// The bytes malloc has handed out and not had back.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Thousands of kept-alive connections may wait between requests: one holds nothing of its last
// answer once that is out.
TEST(HttpListener, AKeptAliveConnectionHoldsNoMemoryOfItsLastAnswer) {
    constexpr std::size_t kSize = std::size_t(4) << 20;
    THttpListener listener(KeepAliveSettings(),
                           [](const THttpRequest&, THttpAnswer& answer) { answer.Body.assign(kSize, 'x'); });
    listener.Start();
    // The threads of the listener are under way before the count begins.
    EXPECT_EQ(Curl({Url(listener, "/")}).Status, 200);
    const std::size_t before = HeapInUse();
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TRawClient>(listener.Port()));
        clients.back()->Send(SimpleGet);
        EXPECT_GT(clients.back()->ReadAnswer().size(), kSize);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t after = HeapInUse();
    EXPECT_LT(after, before + kSize) << "8 connections kept " << (after - before) / 1024 << " KiB";
    EXPECT_FALSE(clients.back()->HasSomethingToRead()) << "still open";
}

// A client that reads its answer slowly, or not at all, holds its answer until it is out, and
// nothing of its request: the body (up to the body cap) is freed once the handler is done.
TEST(HttpListener, AnUnreadAnswerHoldsNothingOfItsRequest) {
    if (VGL_TEST_SANITIZED_HEAP)
        GTEST_SKIP() << "a sanitizer's heap (redzones, quarantine) is not what malloc's counters say of the code";
    constexpr std::size_t kBody = std::size_t(4) << 20, kAnswer = std::size_t(2) << 20;
    constexpr int kClients = 8;
    std::atomic<int> answered{0};
    THttpListener listener(LoopbackSettings(), [&](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body.assign(request.Body.size() == kBody ? kAnswer : 2, 'x');
        ++answered;
    });
    listener.Start();
    // The threads of the listener are under way before the count begins.
    EXPECT_EQ(Curl({Url(listener, "/")}).Status, 200);
    const std::string call =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, 'b');
    const std::size_t before = HeapInUse();
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TRawClient>(listener.Port(), nullptr, true));
        clients.back()->Send(call);
    }
    for (auto& client : clients)
        EXPECT_TRUE(client->EndsWithin(std::chrono::seconds(10))) << "no answer begun";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t after = HeapInUse();
    EXPECT_EQ(answered.load(), kClients + 1);
    // Their answers, and well under half of their bodies.
    EXPECT_LT(after, before + kClients * (kAnswer + kBody / 2))
        << kClients << " unread answers of " << kAnswer / 1024 << " KiB held " << (after - before) / 1024 << " KiB";
}

TEST(HttpListener, SixtyFourKeepAliveClientsOfTwentyCallsEachGet200) {
    THttpListenerSettings settings = KeepAliveSettings();
    settings.MaxRequestsInWork = 64;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        ++calls;
        answer.Body = request.Body;
    });
    listener.Start();
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 64; ++c)
        clients.emplace_back([&, c] {
            TRawClient client(listener.Port());
            for (int i = 0; i < 20; ++i) {
                const std::string body = std::to_string(c) + "/" + std::to_string(i);
                client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
                const std::string answer = client.ReadAnswer();
                const bool served = answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("\r\n\r\n" + body);
                if (!served)
                    return;
                ++ok;
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(ok.load(), 64 * 20);
    EXPECT_EQ(calls.load(), 64 * 20);
}

// A request whose Content-Length headers differ has no certain end: with keep-alive, what one
// reader takes for the body another takes for the next request. It gets 400 and the connection
// closes; the request smuggled behind it is never read. Equal lengths are one length; a length
// beside a chunked coding is read as chunked, and the connection closes after the answer.
struct TBodyLengthCase {
    const char* Name;
    bool KeepAlive;
    std::string Request;
    const char* Status;
    int Calls;
    bool Closes = true;
};

const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kTwoLengths =
    "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: " + std::to_string(5 + kSmuggled.size()) +
    "\r\n\r\nhello" + kSmuggled;
const TBodyLengthCase kBodyLengthCases[] = {
    {"TwoLengths", false, kTwoLengths, "HTTP/1.1 400", 0},
    {"TwoLengthsKeepAlive", true, kTwoLengths, "HTTP/1.1 400", 0},
    {"TheSameLengthTwiceKeepAlive", true,
     "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200", 1, false},
    {"LengthAndChunkedKeepAlive", true,
     "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     "HTTP/1.1 200", 1},
};

class HttpListenerBodyLengths : public ::testing::TestWithParam<TBodyLengthCase> {};

TEST_P(HttpListenerBodyLengths, AmbiguousOnesAreRefusedOrCloseTheConnection) {
    const TBodyLengthCase& c = GetParam();
    THttpListenerSettings settings = LoopbackSettings();
    settings.KeepAlive = c.KeepAlive;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        ++calls;
        answer.Body = request.Path + ":" + request.Body;
    });
    listener.Start();
    TRawClient client(listener.Port());
    client.Send(c.Request);
    const std::string answer = c.Closes ? client.ReadAll() : client.ReadAnswer();
    EXPECT_EQ(answer.rfind(c.Status, 0), 0u) << answer;
    EXPECT_EQ(answer.find("Connection: close") != std::string::npos, c.Closes);
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer";
    EXPECT_FALSE(client.Reset);
    EXPECT_EQ(calls.load(), c.Calls);
    if (c.Calls == 1) {
        EXPECT_TRUE(answer.ends_with("/:hello")) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerBodyLengths, ::testing::ValuesIn(kBodyLengthCases), test::RowName());

// Clients that send their head a byte at a time hold a connection only for the head limit,
// counted from its start, and then read 408; with every slot taken by such clients a valid call
// takes the place of one of them, which cannot finish its head at its rate.
TEST(HttpListener, TricklingClientsAreCutAtTheHeadLimit) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.BindAddress.clear(); // the clients come from several loopback addresses
    settings.MaxConnections = 16;
    settings.MaxConnectionsPerIP = 4;
    settings.HeadTimeoutSeconds = 2;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n";
    std::atomic<int> connected{0}, cutInTime{0};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 16; ++i)
        tricklers.emplace_back([&, i] {
            const std::string from = "127.0.0." + std::to_string(10 + i % 4);
            TRawClient client(listener.Port(), from.c_str());
            const auto start = std::chrono::steady_clock::now();
            ++connected;
            // The head takes a minute at this pace: it never ends unless the connection is cut.
            for (char byte : head)
                if (!client.TrySend(std::string(1, byte)) || client.EndsWithin(std::chrono::milliseconds(500)) ||
                    std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
                    break;
            const auto lived = std::chrono::steady_clock::now() - start;
            // Cut to make room (503), or at its head limit (408).
            const std::string answer = client.ReadAll();
            cutInTime += lived < std::chrono::milliseconds(2700) &&
                         (answer.rfind("HTTP/1.1 408", 0) == 0 || answer.rfind("HTTP/1.1 503", 0) == 0);
        });
    while (connected.load() < 16)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    auto call = Curl({"--interface", "127.0.0.20", "http://127.0.0.1:" + std::to_string(listener.Port()) + "/"});
    const auto waited = std::chrono::steady_clock::now() - start;
    for (std::thread& trickler : tricklers)
        trickler.join();
    EXPECT_EQ(call.Status, 200);
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(cutInTime.load(), 16);
}

// The limits run from the accept or, on a kept-alive connection, from the previous answer, however
// steadily bytes come meanwhile: a body sent a byte at a time is cut at the read limit, and the
// next head on a kept-alive connection sent a byte at a time is cut at the head limit, each with
// 408 and an orderly close.
struct TTrickleCase {
    const char* Name;
    std::string Before;   ///< sent at once
    bool Answered;        ///< `Before` is a whole request, answered before the trickle
    std::string Trickled; ///< then a byte every 200 ms
    std::chrono::milliseconds Limit;
};

const TTrickleCase kTrickleCases[] = {
    {"Body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n", false, std::string(100, 'b'),
     std::chrono::seconds(2)},
    {"KeptAliveHead", SimpleGet, true, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n",
     std::chrono::seconds(1)},
};

class HttpListenerTrickling : public ::testing::TestWithParam<TTrickleCase> {};

TEST_P(HttpListenerTrickling, IsCutAtItsLimit) {
    const TTrickleCase& c = GetParam();
    THttpListenerSettings settings = KeepAliveSettings();
    settings.HeadTimeoutSeconds = 1;
    settings.ReadTimeoutSeconds = 2;
    settings.KeepAliveTimeoutSeconds = 30;
    std::atomic<int> calls{0};
    THttpListener listener(settings, [&](const THttpRequest&, THttpAnswer& answer) {
        ++calls;
        answer.Body = "ok";
    });
    listener.Start();
    TRawClient client(listener.Port());
    client.Send(c.Before);
    if (c.Answered) {
        EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    }
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (char byte : c.Trickled)
        if (!client.TrySend(std::string(1, byte)) || client.EndsWithin(std::chrono::milliseconds(200))) {
            cut = true;
            break;
        }
    const auto lived = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(cut);
    EXPECT_GE(lived, c.Limit - std::chrono::milliseconds(300));
    EXPECT_LT(lived, c.Limit + std::chrono::milliseconds(700));
    const std::string answer = client.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_FALSE(client.Reset);
    EXPECT_EQ(calls.load(), c.Answered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerTrickling, ::testing::ValuesIn(kTrickleCases), test::RowName());

/// The head of a POST with a body of `length` bytes.
std::string PostHead(std::size_t length) {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

/// A POST with a body of 5,000 bytes, split after `at` bytes of the whole.
std::vector<std::string> SplitPost(std::size_t at) {
    const std::string request = PostHead(5000) + std::string(5000, 'x');
    return {request.substr(0, at), request.substr(at)};
}

/// A chunked POST whose body comes in chunks of 600 bytes, then one of 10 bytes, then its end, a
/// piece each.
std::vector<std::string> ChunkedPost() {
    const std::string chunk = "258\r\n" + std::string(600, 'c') + "\r\n";
    std::vector<std::string> pieces{"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk};
    for (int i = 0; i < 4; ++i)
        pieces.push_back(chunk);
    pieces.push_back("a\r\n0123456789\r\n");
    pieces.push_back("0\r\n\r\n");
    return pieces;
}

// A pause in the middle of a request (a mobile link that stalls, a retransmission) is no attack
// while places are free: the head and read limits decide, and a request within them is served
// however its bytes bunch up, a chunked body of 600 bytes a second whose last chunk is small too.
// A stall past the head limit ends in an answer the caller can read (408) or, when its head comes
// just in time, in its call's.
struct TPausedCase {
    const char* Name;
    std::vector<std::string> Pieces; ///< sent one after the other, `Pause` apart
    std::chrono::milliseconds Pause;
    std::size_t Body;        ///< the body the handler gets
    bool MayTimeOut = false; ///< 408 is an answer too
};

const std::size_t kPostHeadSize = PostHead(5000).size();

const TPausedCase kPausedCases[] = {
    {"TwoAndAHalfSecondsInTheBody", SplitPost(kPostHeadSize + 2500), std::chrono::milliseconds(2500), 5000},
    {"ThreeSecondsInTheBody", SplitPost(kPostHeadSize + 100), std::chrono::seconds(3), 5000},
    {"ThreeSecondsInTheHead", SplitPost(20), std::chrono::seconds(3), 5000},
    {"TenSecondsInTheBody", SplitPost(kPostHeadSize + 2500), std::chrono::seconds(10), 5000},
    {"TenSecondsInTheHead", SplitPost(20), std::chrono::seconds(10), 5000, true},
    {"ChunkedAtSixHundredBytesASecond", ChunkedPost(), std::chrono::seconds(1), 4 * 600 + 600 + 10},
};

void PrintTo(const TPausedCase& c, std::ostream* out) {
    *out << c.Name;
}

class HttpListenerPauses : public ::testing::TestWithParam<TPausedCase> {};

TEST_P(HttpListenerPauses, AreServedWhilePlacesAreFree) {
    const TPausedCase& c = GetParam();
    THttpListener listener(LoopbackSettings(), [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = std::to_string(request.Body.size());
    });
    listener.Start();
    TRawClient client(listener.Port());
    bool sent = client.Connected;
    for (std::size_t i = 0; sent && i < c.Pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(c.Pause);
        sent = client.TrySend(c.Pieces[i]);
    }
    const std::string answer = client.ReadAll();
    const bool served = answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("\r\n\r\n" + std::to_string(c.Body));
    if (c.MayTimeOut && !served)
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    else
        EXPECT_TRUE(served) << (sent ? "" : "cut while sending: ") << answer;
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerPauses, ::testing::ValuesIn(kPausedCases), test::RowName());

// A request waiting for "100 Continue" waits for the service, not for its client: however long it
// waited in line for a place in work, the time for its body counts from the moment it is asked
// for, and a body that comes within the read limit from then is served.
TEST(HttpListener, AContinueWaitIsTheServicesTime) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.MaxRequestsInWork = 1;
    settings.WorkWaitMilliseconds = 30000;
    settings.ReadTimeoutSeconds = 2;
    THeldRequests held;
    THttpListener listener(settings, held.Handler());
    listener.Start();
    TRawClient first(listener.Port());
    first.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    held.WaitUntilHolding(1);
    TRawClient waiting(listener.Port());
    waiting.Send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // In line past the read limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(waiting.HasSomethingToRead());
    held.Release();
    EXPECT_EQ(waiting.ReadSome().rfind("HTTP/1.1 100", 0), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(waiting.TrySend("hello"));
    const std::string answer = waiting.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(first.ReadAll().find("done"), std::string::npos);
}

// When a new connection needs a place, one that has begun a request it cannot finish in time is
// told why before it is closed: 503 with "Retry-After", then an orderly close. One that has sent
// nothing is closed without a word (an answer before its request would be taken for a stray one).
TEST(HttpListener, AConnectionCutToMakeRoomReadsWhy) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.BindAddress.clear(); // the clients come from several loopback addresses
    settings.MaxConnections = 1;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    const auto newcomer = [&](const char* from) {
        TRawClient client(listener.Port(), from);
        client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.ReadAll();
    };
    TRawClient silent(listener.Port(), "127.0.0.10");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(newcomer("127.0.0.11").find("\r\n\r\nok"), std::string::npos);
    EXPECT_EQ(silent.ReadAll(), "");

    // A megabyte announced, ten bytes come: it would need 30 s at 35 KB/s.
    TRawClient behind(listener.Port(), "127.0.0.12");
    behind.Send(PostHead(1 << 20) + std::string(10, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(newcomer("127.0.0.13").find("\r\n\r\nok"), std::string::npos);
    const std::string answer = behind.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
    EXPECT_FALSE(behind.Reset);
}

// A request that would come whole in time still makes room once it has waited on its client
// longer than the head limit: a place is not held for the whole read limit by a body that is on
// its way, however steadily it comes, while a new caller waits.
TEST(HttpListener, ARequestPastTheHeadLimitMakesRoomThoughItWouldFinish) {
    THttpListenerSettings settings = LoopbackSettings();
    settings.BindAddress.clear(); // the clients come from several loopback addresses
    settings.MaxConnections = 1;
    settings.HeadTimeoutSeconds = 1;
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    // 6,000 bytes at 1,000 a second: whole in 6 s, well within the read limit.
    TRawClient steady(listener.Port(), "127.0.0.10");
    steady.Send(PostHead(6000));
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        for (int sent = 0; sent < 6000 && !stop.load(); sent += 200) {
            if (!steady.TrySend(std::string(200, 's')))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    TRawClient newcomer(listener.Port(), "127.0.0.11");
    newcomer.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(newcomer.ReadAll().find("\r\n\r\nok"), std::string::npos);
    stop = true;
    sender.join();
    const std::string answer = steady.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
}

// Stop answers every request begun: the one in work gets its answer, and so does one whose body
// was on its way and comes during the stop (a place being free), one whose head arrives during
// the stop gets 503, a kept-alive connection without a new request is closed at once, and a new
// connection whose client sends its request only after a while still gets 503 (its client had
// connected to send it).
TEST(HttpListener, StopAnswersEveryRequestBegun) {
    THttpListenerSettings settings = KeepAliveSettings();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        if (request.Path == "/slow") {
            entered.set_value();
            released.wait();
        }
        answer.Body = "done";
    });
    listener.Start();
    TRawClient inWork(listener.Port()), halfHead(listener.Port()), silent(listener.Port()), idle(listener.Port()),
        halfBody(listener.Port());
    idle.Send(SimpleGet);
    EXPECT_EQ(idle.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    inWork.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    entered.get_future().wait();
    halfHead.Send("GET / HTTP/1.1\r\nHost: x\r\n");
    halfBody.Send("POST /late HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] { listener.Stop(); });
    EXPECT_TRUE(idle.ClosesWithin(std::chrono::seconds(2)));
    EXPECT_FALSE(silent.ClosesWithin(std::chrono::milliseconds(500)));
    silent.Send(SimpleGet);
    const std::string late = silent.ReadAll();
    EXPECT_EQ(late.rfind("HTTP/1.1 503", 0), 0u) << late;
    halfHead.Send("X-More: 1\r\n\r\n");
    const std::string refused = halfHead.ReadAll();
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
    EXPECT_FALSE(halfHead.Reset);
    // Begun before the stop, its body comes in time and a place is free: it is served.
    halfBody.Send("dy");
    EXPECT_EQ(halfBody.ReadAll().rfind("HTTP/1.1 200", 0), 0u);
    release.set_value();
    const std::string answer = inWork.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(listener.Active());
}

TEST(HttpListener, BindsIPv4ByDefaultAndIPv6WhenAsked) {
    THttpListenerSettings settings;
    THttpListener v4(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "v4"; });
    v4.Start();
    EXPECT_EQ(Curl({"http://127.0.0.1:" + std::to_string(v4.Port()) + "/"}).Body, "v4");
    EXPECT_NE(Curl({"-g", "http://[::1]:" + std::to_string(v4.Port()) + "/"}).Body, "v4");

    settings.BindV6 = true;
    THttpListener both(settings,
                       [](const THttpRequest& request, THttpAnswer& answer) { answer.Body = request.ClientAddress; });
    both.Start();
    auto overV6 = Curl({"-g", "http://[::1]:" + std::to_string(both.Port()) + "/"});
    if (overV6.Exit == 7)
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(overV6.Body, "::1");
    EXPECT_EQ(Curl({"http://127.0.0.1:" + std::to_string(both.Port()) + "/"}).Body, "127.0.0.1");

    THttpListenerSettings taken;
    taken.Port = both.Port();
    THttpListener busy(taken, [](const THttpRequest&, THttpAnswer&) {});
    EXPECT_THROW(busy.Start(), EHttpListenerError);
    THttpListenerSettings bad = LoopbackSettings();
    bad.BindAddress = "not an address";
    THttpListener badAddress(bad, [](const THttpRequest&, THttpAnswer&) {});
    EXPECT_THROW(badAddress.Start(), EHttpListenerError);
}

} // namespace
} // namespace vgl
