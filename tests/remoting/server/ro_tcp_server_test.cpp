// The TCP server on a loopback port: length-prefixed requests, refusal of HTTP, keep-alive, the
// limits on what and how fast a client sends, and Stop with clients connected.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remoting/server/ro_proxy.h"
#include "remoting/server/ro_socket_tcp_server.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/support/child_peak.h"

namespace vgl::srvtest {
namespace {

/// A blocking loopback client whose reads give up after two seconds.
class TClient {
public:
    // Creates the socket, sets a two-second receive timeout so that no read in these tests can
    // block for longer, and connects to 127.0.0.1. fConnected records only whether connect
    // succeeded. The descriptor is closed by the destructor either way.
    explicit TClient(int port) {
        fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{2, 0};
        // With SO_RCVTIMEO set, recv returns -1 after two seconds of silence. ReadAll and
        // ReadExact treat that like the end of the data, and ClosedByServer uses the
        // 0-versus-negative result to tell a close from a timeout.
        setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fConnected = connect(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TClient() { close(fFd); }
    bool Connected() const { return fConnected; }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
        // result, instead of a SIGPIPE that would end the test process. A send counts as
        // successful only when the whole buffer goes out in one call.
        return send(fFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool SendPrefixed(const std::string& bytes) { return Send(Prefix(std::uint32_t(bytes.size())) + bytes); }
    // Big-endian four-byte length. For example, 10 gives the bytes 0,0,0,10 and 0xFFFFFFFF gives
    // four 0xFF bytes; each char keeps only the low eight bits of its shift.
    static std::string Prefix(std::uint32_t n) {
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    }
    /// Everything until the server closes (or two seconds pass); closed tells which.
    std::string ReadAll(bool* closed = nullptr) {
        std::string all;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fFd, buffer, sizeof buffer, 0);
            // A result of 0 means an orderly close by the peer; a negative result means the
            // timeout or an error. Only 0 sets *closed, so a timeout reports false.
            if (n <= 0) {
                if (closed)
                    *closed = n == 0;
                return all;
            }
            all.append(buffer, std::size_t(n));
        }
    }
    /// One prefixed answer; "<none>" when none came whole.
    std::string ReadAnswer() {
        // A kept-alive answer is read by size alone, so the reader must stop exactly at its end.
        // The four prefix bytes are read first, then exactly as many body bytes as they declare.
        std::string prefix = ReadExact(4);
        if (prefix.size() < 4)
            return "<none>";
        // Each byte goes through uint8_t before widening, so a byte such as 0x80 held in a signed
        // char is not sign-extended into the upper bits. For "PROBEDOK" the prefix is 0,0,0,8,
        // which gives n = 8.
        const std::uint32_t n = std::uint32_t(std::uint8_t(prefix[0])) << 24 |
                                std::uint32_t(std::uint8_t(prefix[1])) << 16 |
                                std::uint32_t(std::uint8_t(prefix[2])) << 8 | std::uint8_t(prefix[3]);
        std::string body = ReadExact(n);
        return body.size() == n ? body : "<none>";
    }
    /// Whether the server closed the connection (within two seconds).
    bool ClosedByServer() {
        bool closed = false;
        ReadAll(&closed);
        return closed;
    }

private:
    // recv may return fewer bytes than asked for, hence the loop. Each call asks for no more than
    // is still missing, so on a kept-alive connection it never consumes the start of the next
    // answer. On a close, timeout or error it returns the short string it has.
    std::string ReadExact(std::size_t n) {
        std::string out;
        char buffer[4096];
        while (out.size() < n) {
            const ssize_t got = recv(fFd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, std::size_t(got));
        }
        return out;
    }
    int fFd = -1;
    bool fConnected = false;
};

class TCPServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which Port() later reads back through GetPort. The
    // one dispatcher points at Message, a member that outlives Server: TearDown destroys Server
    // first.
    void SetUp() override {
        InitializeRemotingServer();
        RegisterTestServices();
        Server = std::make_unique<TROSocketTCPServer>(nullptr);
        Server->SetPort(0);
        Server->ListenerSettings().BindAddress = "127.0.0.1";
        Server->SetReadTimeoutMilliseconds(1000);
        Server->Dispatchers().Add()->SetMessage(&Message);
    }
    void TearDown() override { Server.reset(); }
    // Deactivating first lets a test switch keep-alive between phases on a server that is already
    // running; reactivating then applies the new setting.
    void Start(bool keepAlive) {
        Server->SetActive(false);
        Server->SetKeepAlive(keepAlive);
        Server->SetActive(true);
        ASSERT_TRUE(Server->Active());
    }
    int Port() const { return Server->GetPort(); }

    TTestXmlMessage Message;
    std::unique_ptr<TROSocketTCPServer> Server;
};

const std::string TestCall = "<Call service=\"TTestExtras\" method=\"Measure\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><aText>abcde</aText>"
                             "<aUpper>x</aUpper><aCount>2</aCount></Call>";

// The first phase sends three requests on one kept-alive connection. The second restarts without
// keep-alive and expects the server to close after a single answer.
TEST_F(TCPServerTest, PrefixedRequestsGetPrefixedAnswersOnOneConnectionWithKeepAlive) {
    EXPECT_EQ(Server->GetServerType(), rstTCP);
    EXPECT_FALSE(Server->GetSecure());
    Start(true);
    TClient client(Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.SendPrefixed("PROBE"));
    EXPECT_EQ(client.ReadAnswer(), "PROBEDOK");
    ASSERT_TRUE(client.SendPrefixed("RODL"));
    EXPECT_EQ(client.ReadAnswer(), "<rodl/>");
    ASSERT_TRUE(client.SendPrefixed(TestCall));
    const std::string answer = client.ReadAnswer();
    EXPECT_NE(answer.find("MeasureResponse"), std::string::npos) << answer;
    EXPECT_NE(answer.find("ABCDE"), std::string::npos) << answer;

    Start(false);
    TClient once(Port());
    ASSERT_TRUE(once.SendPrefixed("PROBE"));
    EXPECT_EQ(once.ReadAnswer(), "PROBEDOK");
    EXPECT_TRUE(once.ClosedByServer());
}

struct HttpCase {
    const char* Name;
    int StepMilliseconds; // 0: all at once, else one byte per step
};

class TCPServerHttpTest : public TCPServerTest, public ::testing::WithParamInterface<HttpCase> {};

// Whatever the pacing, the client must receive exactly HttpRefusal and then see the connection
// closed.
TEST_P(TCPServerHttpTest, HttpGetsTheFixedTextAndAClosedConnection) {
    Start(true);
    TClient client(Port());
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    if (GetParam().StepMilliseconds == 0) {
        ASSERT_TRUE(client.Send(request));
    } else {
        // The server may answer and close after "GET ": later bytes may find it gone.
        for (std::size_t i = 0; i < 6; ++i) {
            client.Send(request.substr(i, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().StepMilliseconds));
        }
    }
    bool closed = false;
    EXPECT_EQ(client.ReadAll(&closed), TROCustomSocketTCPServer::HttpRefusal);
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(Pacing, TCPServerHttpTest,
                         ::testing::Values(HttpCase{"AllAtOnce", 0}, HttpCase{"OneByteEvery100ms", 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

// With a 500 ms read timeout, three clients misbehave. One declares 0xFFFFFFFF bytes, one sends
// nothing, and one declares 10 bytes, sends 2, then adds one byte every 150 ms: 2 + 4 = 6 bytes,
// still short of 10. The 32 well-behaved clients run alongside them and must all be answered.
TEST_F(TCPServerTest, BadAndSlowClientsAreCutOffWhileOthersGoOn) {
    Server->SetReadTimeoutMilliseconds(500);
    Start(false);
    TClient huge(Port()), silent(Port()), trickling(Port());
    ASSERT_TRUE(huge.Send(TClient::Prefix(0xFFFFFFFFu)));
    ASSERT_TRUE(trickling.Send(TClient::Prefix(10) + "ab"));

    std::atomic<int> answered{0};
    std::vector<std::thread> others;
    for (int i = 0; i < 32; ++i)
        others.emplace_back([&] {
            TClient c(Port());
            if (c.SendPrefixed("PROBE") && c.ReadAnswer() == "PROBEDOK")
                ++answered;
        });
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        trickling.Send("c");
    }
    for (std::thread& t : others)
        t.join();
    EXPECT_EQ(answered.load(), 32);
    EXPECT_TRUE(huge.ClosedByServer());
    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_TRUE(trickling.ClosedByServer());
}

/// Waits up to five seconds for `done`.
template <class TDone> bool Eventually(TDone done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// 200 clients that declare the largest request and send one byte of it (which took 880 MB for
// the read timeout) hold one first step each: the process grows by less than a written 64 MB
// block makes it grow.
TEST_F(TCPServerTest, RequestsDeclaredButNotSentHoldOnlyWhatCame) {
    // A 30-second read timeout keeps every half-sent request open while the reservation is
    // measured. RunInChild runs the body in a child process, so Growth covers that process alone.
    Server->SetReadTimeoutMilliseconds(30000);
    constexpr std::size_t Clients = 200;
    struct TResult {
        bool AllRead = false;
        std::size_t Reserved = 0;
    };
    const auto run = test::RunInChild<TResult>([this](TResult& result) {
        Start(false);
        std::vector<std::unique_ptr<TClient>> clients;
        for (std::size_t i = 0; i < Clients; ++i) {
            clients.push_back(std::make_unique<TClient>(Port()));
            clients.back()->Send(TClient::Prefix(TROCustomSocketTCPServer::MaxRequestSize) + "x");
        }
        // 200 clients × 64 KiB (65,536 bytes) = 13,107,200 bytes, meaning one 64 KiB first step
        // each. Waiting for at least that amount, then checking for exactly that amount, rules out
        // both a slow start and over-reservation.
        result.AllRead = Eventually([&] { return Server->ReservedRequestBytes() >= Clients * (64 << 10); });
        result.Reserved = Server->ReservedRequestBytes();
        // The child ends with every connection thread joined, as a process should.
        clients.clear();
        Server->SetActive(false);
    });
    ASSERT_GE(run.Growth, 0);
    EXPECT_TRUE(run.Result.AllRead);
    EXPECT_EQ(run.Result.Reserved, Clients * (64 << 10));
    EXPECT_LT(run.Growth, test::BlockGrowthInChild(std::size_t(64) << 20));
}

// Past the cap on request memory a connection is closed without an answer; once the memory is
// given back, requests are served again.
TEST_F(TCPServerTest, ARequestFindingNoRoomUnderTheCapIsClosed) {
    // The cap is 128 KiB. The large request declares 1 MiB and sends 100 KiB (102,400 bytes),
    // which needs two 64 KiB steps, 131,072 bytes, and so fills the cap exactly.
    Server->SetReadTimeoutMilliseconds(10000);
    Server->SetMaxReservedRequestBytes(128 << 10);
    Start(false);
    {
        TClient large(Port());
        ASSERT_TRUE(large.Send(TClient::Prefix(1 << 20) + std::string(100 << 10, 'x')));
        ASSERT_TRUE(Eventually([&] { return Server->ReservedRequestBytes() == (128u << 10); }));
        TClient small(Port());
        ASSERT_TRUE(small.SendPrefixed("PROBE"));
        bool closed = false;
        EXPECT_EQ(small.ReadAll(&closed), "");
        EXPECT_TRUE(closed);
        // The large request needs its third step now and gets none either.
        ASSERT_TRUE(large.Send(std::string(30 << 10, 'x')));
        EXPECT_TRUE(large.ClosedByServer());
    }
    // The reservations are released once both clients are gone. The final check shows that a
    // request served normally also gives its step back after the answer.
    EXPECT_TRUE(Eventually([&] { return Server->ReservedRequestBytes() == 0; }));
    TClient again(Port());
    ASSERT_TRUE(again.SendPrefixed("PROBE"));
    EXPECT_EQ(again.ReadAnswer(), "PROBEDOK");
    EXPECT_TRUE(Eventually([&] { return Server->ReservedRequestBytes() == 0; }));
}

// 64 threads each make 50 calls on their own kept-alive connection, 3,200 answers in all, which
// must each arrive whole and in order.
TEST_F(TCPServerTest, ManyKeptAliveClientsAllGetTheirAnswers) {
    Start(true);
    constexpr int Clients = 64, Calls = 50;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([&] {
            TClient c(Port());
            for (int n = 0; n < Calls; ++n)
                if (c.SendPrefixed("PROBE") && c.ReadAnswer() == "PROBEDOK")
                    ++answered;
        });
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(answered.load(), Clients * Calls);
}

TEST_F(TCPServerTest, StopWithClientsConnectedEndsEveryThread) {
    // A 60-second read timeout means only Stop can end these connections within the test's
    // five-second limit.
    Server->SetReadTimeoutMilliseconds(60000);
    Start(true);
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TClient>(Port()));
        ASSERT_TRUE(clients.back()->SendPrefixed("PROBE"));
        EXPECT_EQ(clients.back()->ReadAnswer(), "PROBEDOK");
    }
    // The last client declares 100 bytes but sends 7, so one connection thread is blocked partway
    // through a request when Stop runs.
    clients.back()->Send(TClient::Prefix(100) + "partial");
    EXPECT_EQ(Server->ConnectionThreads(), 8u);
    const auto started = std::chrono::steady_clock::now();
    Server->SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->ConnectionThreads(), 0u);
    for (auto& c : clients)
        EXPECT_TRUE(c->ClosedByServer());
}

} // namespace
} // namespace vgl::srvtest
