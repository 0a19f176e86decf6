// The TCP listener: connection cap, read deadlines and Stop with blocked readers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/tcp_listener.h"

namespace vgl {
namespace {

using namespace std::chrono_literals;

// Opens a loopback connection with a 400 ms receive timeout, so a read on a connection the
// listener has not served yet gives up after that wait instead of blocking the test. A failed
// connect is recorded as a test failure, but the descriptor is still returned.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{0, 400000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// True only when the one byte sent comes back unchanged. With the timeout set by Connect, false
// here means that no handler answered within 400 ms.
bool Echoes(int fd) {
    const char out = 'x';
    char in = 0;
    return send(fd, &out, 1, MSG_NOSIGNAL) == 1 && recv(fd, &in, 1, 0) == 1 && in == 'x';
}

TEST(TcpListenerTest, ConnectionsBeyondTheCapWaitUntilOneCloses) {
    TTcpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    // With a cap of two, a third connection is accepted by the kernel but gets no handler until
    // one of the first two ends.
    settings.MaxConnections = 2;
    // The handler echoes each byte until a read gets nothing within 5 s or the peer closes.
    TTcpListener listener(settings, [](TTcpConnection& c) {
        char byte;
        while (c.ReadExact(&byte, 1, TTcpConnection::TClock::now() + 5s))
            c.Write(&byte, 1);
    });
    listener.Start();
    ASSERT_NE(listener.Port(), 0);
    const int a = Connect(listener.Port()), b = Connect(listener.Port());
    EXPECT_TRUE(Echoes(a));
    EXPECT_TRUE(Echoes(b));
    const int c = Connect(listener.Port()); // accepted by the kernel, not yet served
    // The byte sent here stays queued unread; only its echo times out.
    EXPECT_FALSE(Echoes(c));
    EXPECT_EQ(listener.ConnectionThreads(), 2u);
    // Closing a ends its handler's loop and frees a slot, so c is served next.
    close(a);
    char in = 0;
    EXPECT_EQ(recv(c, &in, 1, 0), 1); // the byte sent before is echoed once c is served
    EXPECT_TRUE(Echoes(c));
    close(b);
    close(c);
}

TEST(TcpListenerTest, StopEndsBlockedReadersAndRefusesNewClients) {
    TTcpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    std::atomic<int> ended{0};
    TTcpListener listener(settings, [&](TTcpConnection& c) {
        char byte;
        // The read may wait up to 60 s, so only Stop can end it within the 5 s bound checked
        // below.
        c.ReadExact(&byte, 1, TTcpConnection::TClock::now() + 60s);
        ++ended;
    });
    listener.Start();
    const int port = listener.Port();
    int fds[4];
    for (int& fd : fds)
        fd = Connect(port);
    // Connection threads start asynchronously, so this waits up to 100 × 10 ms = 1 s for all four
    // before stopping.
    for (int i = 0; i < 100 && listener.ConnectionThreads() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(listener.ConnectionThreads(), 4u);
    const auto started = std::chrono::steady_clock::now();
    listener.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(ended.load(), 4);
    EXPECT_FALSE(listener.Active());
    EXPECT_EQ(listener.ConnectionThreads(), 0u);
    for (int fd : fds)
        close(fd);

    const int late = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After Stop, nothing listens on the port any more, so a new connect fails.
    EXPECT_NE(connect(late, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(late);
}

} // namespace
} // namespace vgl
