#pragma once
// A raw TCP client of the listener tests, for what curl cannot do (stall, hold a connection,
// come from another loopback address).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace vgl::test {

/// A raw TCP connection to the listener.
class TRawClient {
public:
    /// Connects from `from` (a loopback address such as 127.0.0.10) when it is given. With
    /// `smallWindow` it reads as a client over an Ethernet link that reads nothing yet: a small
    /// receive window and that link's segments, so that what it does not read of a large answer
    /// stays with the listener (over the loopback's 64 KB segments the kernel takes megabytes).
    explicit TRawClient(std::uint16_t port, const char* from = nullptr, bool smallWindow = false) {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        if (smallWindow) {
            const int small = 4096, segment = 1460;
            setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            setsockopt(FSocket, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        if (from != nullptr) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from, &source.sin_addr);
            bind(FSocket, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Connected = connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval wait{10, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~TRawClient() {
        if (FSocket >= 0)
            close(FSocket);
    }
    void Send(const std::string& text) {
        ASSERT_EQ(send(FSocket, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    /// Sends what the peer takes; false when it stops taking (closed or reset).
    bool TrySend(const std::string& text) {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = send(FSocket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }
    /// Reads wait at most this long for the next bytes (10 s unless set).
    void WaitUpTo(std::chrono::seconds limit) {
        timeval wait{limit.count(), 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    /// Closes the sending side only: the request is whole, the answer is still read.
    void HalfClose() { shutdown(FSocket, SHUT_WR); }
    /// Leaves with a reset, as a client that gives up does when it closes with bytes unread.
    void Abort() {
        const linger now{1, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(FSocket);
        FSocket = -1;
    }
    /// One read: what has come so far (waits for the first bytes, at most 10 s).
    std::string ReadSome() {
        char buffer[4096];
        const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }
    /// Reads until the peer closes or 10 s pass; returns what came.
    std::string ReadAll() {
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(FSocket, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, std::size_t(n));
        Reset = n < 0 && errno == ECONNRESET;
        return got;
    }
    /// Reads one answer (head and a body of its Content-Length); empty when the connection ends
    /// first.
    std::string ReadAnswer() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const std::size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = got.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    length = std::stoul(got.substr(at + 16));
                if (got.size() >= end + 4 + length)
                    return got.substr(0, end + 4 + length);
            }
            const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            got.append(buffer, std::size_t(n));
        }
    }
    /// True when something (bytes, the peer's close) has come and not been read yet.
    bool HasSomethingToRead() {
        pollfd wait{FSocket, POLLIN, 0};
        return poll(&wait, 1, 0) > 0;
    }
    /// True when the peer sends something or closes (or resets) the connection within the time.
    bool EndsWithin(std::chrono::milliseconds limit) {
        pollfd wait{FSocket, POLLIN, 0};
        return poll(&wait, 1, int(limit.count())) > 0;
    }
    /// True when the peer closes (or resets) the connection within the time.
    bool ClosesWithin(std::chrono::milliseconds limit) {
        pollfd wait{FSocket, POLLIN, 0};
        if (poll(&wait, 1, int(limit.count())) <= 0)
            return false;
        char byte;
        return recv(FSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    bool Connected = false;
    /// The last ReadAll ended in a reset rather than an orderly close.
    bool Reset = false;

private:
    int FSocket = -1;
};

} // namespace vgl::test
