// The TCP server's request framing: the bytes of a connection (after a settings byte) are written
// into one end of a socket pair and the server serves the other end, with the test service
// behind an XML message. Whatever comes, the server answers with length-prefixed answers or the
// HTTP refusal text, gives back all the request memory it took, and ends the connection. The
// classification of a connection's first bytes is checked against the method words.
// links: vgl_remoting_server
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/fuzz_input.h"
#include "remoting/server/ro_socket_tcp_server.h"
// The test service and its fixture types, compiled into this target.
#include "tests/remoting/server/ro_server_test_service.cpp"
#include "tests/remoting/server/ro_server_test_types.cpp"

using namespace vgl;

namespace {

constexpr std::string_view kWords[] = {"CONNECT ", "DELETE ", "GET ", "HEAD ", "OPTIONS ", "POST ", "PUT ", "TRACE "};

/// What the classification must say of `bytes`.
TTcpRequestKind Expected(std::string_view bytes) {
    bool couldStart = false;
    for (std::string_view word : kWords) {
        if (bytes.starts_with(word))
            return TTcpRequestKind::Http;
        if (word.starts_with(bytes))
            couldStart = true;
    }
    return couldStart ? TTcpRequestKind::Undecided : TTcpRequestKind::Binary;
}

struct TServer {
    srvtest::TTestXmlMessage Message;
    TROSocketTCPServer Server{nullptr};
    TServer() {
        InitializeRemotingServer();
        srvtest::RegisterTestServices();
        Server.Dispatchers().Add()->SetMessage(&Message);
        Server.SetReadTimeoutMilliseconds(2000);
    }
};

/// Checks that `answer` is a sequence of whole length-prefixed answers, then at most the refusal
/// text: a kept-alive connection reads every request's first bytes afresh, so an HTTP request
/// after binary ones is refused in the same stream.
void RequireFramed(std::string_view answer) {
    std::size_t at = 0;
    while (at < answer.size()) {
        if (answer.substr(at) == TROCustomSocketTCPServer::HttpRefusal)
            return;
        fuzz::Require(answer.size() - at >= 4);
        const auto* p = reinterpret_cast<const std::uint8_t*>(answer.data() + at);
        const std::size_t n = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        fuzz::Require(answer.size() - at - 4 >= n);
        at += 4 + n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static TServer* setUp = new TServer;
    TROSocketTCPServer& server = setUp->Server;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::string bytes = in.RestAsBytes();

    for (std::size_t n = 0; n <= std::min<std::size_t>(bytes.size(), 9); ++n) {
        const std::string_view head(bytes.data(), n);
        fuzz::Require(ClassifyTcpRequest(reinterpret_cast<const std::uint8_t*>(bytes.data()), n) == Expected(head));
    }

    server.SetKeepAlive(flags & 1);
    // A small cap lets a request of a few steps find no room.
    server.SetMaxReservedRequestBytes(flags & 2 ? std::size_t(100) << 10
                                                : TROCustomSocketTCPServer::DefaultMaxReservedRequestBytes);
    int fds[2];
    fuzz::Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    // The client's side: sends everything, says it is done, and reads until the server closes.
    std::string answer;
    std::thread client([&] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fds[0], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue; // libFuzzer's timer signal
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        ::shutdown(fds[0], SHUT_WR);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fds[0], buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, std::size_t(n));
        }
    });
    {
        TTcpConnection connection(fds[1], "127.0.0.1");
        fuzz::Guarded([&] { server.ServeConnection(connection); });
        ::shutdown(fds[1], SHUT_RDWR);
    }
    client.join();
    ::close(fds[0]);
    ::close(fds[1]);
    fuzz::Require(server.ReservedRequestBytes() == 0);
    RequireFramed(answer);
    return 0;
}
