// The HTTP listener's reading of requests, their bodies above all: the input is sent as it
// stands over a loopback connection to a listener with small caps (a 512-byte body, a 1 KiB
// head, two requests in work), then the client's side is shut. The handler sees only bodies
// within the cap, each as long as a plain Content-Length declared; the client gets HTTP answers
// and then a closed connection, and no request stays in work.
// links: vgl_platform_net
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz/fuzz_input.h"
#include "platform/net/http_listener.h"

using namespace vgl;

namespace {

constexpr std::size_t kMaxBody = 512;

bool IsChunked(const THttpRequest& request) {
    for (const THttpHeader& header : request.Headers)
        if (strcasecmp(header.Name.c_str(), "Transfer-Encoding") == 0)
            return true;
    return false;
}

THttpListener& Listener() {
    static THttpListener* listener = [] {
        THttpListenerSettings settings;
        settings.BindAddress = "127.0.0.1";
        settings.MaxBodySize = kMaxBody;
        settings.MaxHeaderSize = 1024;
        settings.MaxRequestsInWork = 2;
        settings.WorkWaitMilliseconds = 100;
        settings.HeadTimeoutSeconds = 2;
        settings.ReadTimeoutSeconds = 2;
        auto* made = new THttpListener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
            fuzz::Require(request.Body.size() <= kMaxBody, "a body within the cap");
            const std::string declared = request.Header("Content-Length");
            if (!declared.empty() && !IsChunked(request) &&
                declared.find_first_not_of("0123456789") == std::string::npos && declared.size() < 6)
                fuzz::Require(std::stoul(declared) == request.Body.size(), "the body as long as declared");
            answer.Body = std::to_string(request.Body.size());
        });
        made->Start();
        return made;
    }();
    return *listener;
}

/// The status of each answer in `bytes` must be a three-digit code after "HTTP/1.".
void RequireAnswers(const std::string& bytes) {
    if (bytes.empty())
        return;
    fuzz::Require(bytes.rfind("HTTP/1.", 0) == 0 && bytes.size() >= 12, "an HTTP answer");
    const int status = std::atoi(bytes.c_str() + 9);
    fuzz::Require(status >= 100 && status <= 599, "a status code");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    THttpListener& listener = Listener();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fuzz::Require(fd >= 0, "a socket");
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = -1;
    while ((connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) != 0 && errno == EINTR) {
    }
    if (connected != 0)
        std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
    fuzz::Require(connected == 0, "the listener takes the connection");
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the listener may close early (a refused head)
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue; // libFuzzer's timer signal
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            break;
        // No close within the wait: the listener kept a connection the client had ended.
        fuzz::Require(n > 0, "the connection closed within 5 s of the client's end");
        answers.append(buffer, std::size_t(n));
    }
    ::close(fd);
    RequireAnswers(answers);
    // The request is out of work once its answer is sent (the count drops just after).
    for (int i = 0; i < 200 && listener.RequestsInWork() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fuzz::Require(listener.RequestsInWork() == 0, "no request in work 2 s after the answer");
    return 0;
}
