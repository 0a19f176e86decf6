// The HTTP listener's reading of requests, their bodies above all: the input is sent as it
// stands over a loopback connection to a listener with small caps (a 512-byte body, a 1 KiB
// head, two requests in work). The handler sees only bodies within the cap, each as long as a
// plain Content-Length declared. The answer is the one the request reader gives the same bytes
// (the head, then the body with its chunk lines, extensions and trailer fields): when they decide
// the request (refused, too large, or whole) it comes while the client still waits, before the
// listener's time limits; else the client's side is shut and it comes then (400, or a close
// without one when nothing but line ends came). One answer, then a closed connection, and no
// request stays in work.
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
#include "platform/net/http_request_head.h"

using namespace vgl;

namespace {

constexpr std::size_t kMaxBody = 512;
constexpr std::size_t kMaxHead = 1024;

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
        settings.MaxHeaderSize = kMaxHead;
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

/// The answer the request reader gives `bytes`: its status (0: none, the connection closed), and
/// whether the bytes decide it without the client's end.
struct TExpected {
    int Status = 0;
    bool Decided = false;
    bool Head = false; ///< a HEAD request: its answer carries no body
};

TExpected Expected(std::string_view bytes) {
    THttpHeadScan scan;
    THttpRequestHead head;
    const THttpHeadResult result = ReadHttpHead(bytes, scan, kMaxHead, kMaxBody, head);
    const bool headMethod = head.Method == "HEAD";
    if (result.Kind == THttpHeadResult::Refused)
        return {result.Status, true, headMethod};
    // Not whole when the client ends: 400, unless nothing but line ends came.
    const TExpected cut{bytes.find_first_not_of("\r\n") == std::string_view::npos ? 0 : 400, false, headMethod};
    if (result.Kind == THttpHeadResult::Incomplete)
        return cut;
    THttpBodyReader body;
    body.Begin(head.Framing, head.Length, kMaxBody);
    std::string_view rest = bytes.substr(result.Size);
    while (!rest.empty() && !body.Done() && !body.Malformed() && !body.TooLarge()) {
        const char* data = nullptr;
        std::size_t size = 0;
        rest.remove_prefix(body.Read(rest, data, size));
    }
    if (body.Malformed())
        return {400, true, headMethod};
    if (body.TooLarge())
        return {413, true, headMethod};
    return body.Done() ? TExpected{200, true, headMethod} : cut;
}

/// The one answer in `bytes` after an interim "100 Continue": its status (0: none); it must be
/// whole, a head and a body of its length (none for HEAD), and alone.
int FinalStatus(std::string_view bytes, bool headMethod) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (bytes.substr(0, kContinue.size()) == kContinue)
        bytes.remove_prefix(kContinue.size());
    if (bytes.empty())
        return 0;
    fuzz::Require(bytes.substr(0, 9) == "HTTP/1.1 " && bytes.size() >= 12, "an HTTP answer");
    const std::size_t end = bytes.find("\r\n\r\n");
    const std::size_t length = bytes.find("\r\nContent-Length: ");
    fuzz::Require(end != std::string_view::npos && length < end, "a head with its length");
    const std::size_t body = headMethod ? 0 : std::stoul(std::string(bytes.substr(length + 18, 20)));
    fuzz::Require(bytes.size() - end - 4 == body, "one answer, whole and alone");
    return std::atoi(std::string(bytes.substr(9, 3)).c_str());
}

/// Reads until the listener closes: false when it does not within 5 s.
bool ReadToTheClose(int fd, std::string& answers) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue; // libFuzzer's timer signal
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
        answers.append(buffer, std::size_t(n));
    }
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
    const TExpected expected = Expected(std::string_view(reinterpret_cast<const char*>(data), sent));
    std::string answers;
    if (expected.Decided) {
        // Answered and closed while the client waits: a listener that waited for more would
        // answer 408 at its time limit of 2 s.
        fuzz::Require(ReadToTheClose(fd, answers), "the answer and the close within 5 s, the client waiting");
    } else {
        ::shutdown(fd, SHUT_WR);
        fuzz::Require(ReadToTheClose(fd, answers), "the connection closed within 5 s of the client's end");
    }
    ::close(fd);
    const int status = FinalStatus(answers, expected.Head);
    if (status != expected.Status)
        std::fprintf(stderr, "status %d, the reader's %d\n", status, expected.Status);
    fuzz::Require(status == expected.Status, "the reader's answer");
    // The request is out of work once its answer is sent (the count drops just after).
    for (int i = 0; i < 200 && listener.RequestsInWork() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fuzz::Require(listener.RequestsInWork() == 0, "no request in work 2 s after the answer");
    return 0;
}
