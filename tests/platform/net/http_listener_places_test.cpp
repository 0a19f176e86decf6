// The listener's places against connections that hold them without a request, a proxy in front
// of it, and the end of a stop: silent connections, ones that send a byte now and then, or bodies
// at the least rate that cannot come whole in time (reopened as soon as they are closed), keep no
// caller that sends its request at once waiting, nor cut one whose slow link leaves gaps between
// its bytes or that waits for "100 Continue"; a low limit of open files makes fewer places; a
// trusted proxy's calls count against the address it forwards; a stop answers every request it
// has, also those still in the kernel's backlog, and ends within its time however long the
// handlers run; a start that cannot make its threads leaves none running.

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/http_listener.h"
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
using TClock = std::chrono::steady_clock;

const std::string Get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

/// Raises the soft limit of open files to `need`; false when the hard limit is lower.
bool RaiseOpenFiles(rlim_t need) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= need)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need)
        return false;
    limit.rlim_cur = need;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

/// The loopback address of the index-th flooding address: 127.0.0.10 on, 200 to a third number.
std::string FloodAddress(int index) {
    return "127.0." + std::to_string(index / 200) + "." + std::to_string(10 + index % 200);
}

/// What a flooding connection sends after its prefix: `Bytes` bytes of `Text` (past its end 'a')
/// every `Every`; none when `Bytes` is 0.
struct TTrickle {
    std::size_t Bytes = 0;
    std::chrono::milliseconds Every{90};
    std::string Text;
};

/// Connections that hold a place without a whole request: from the given loopback addresses (one
/// connection per entry), each sends `prefix` once connected (nothing: a silent one), then what
/// `trickle` says, else nothing more; it reads whatever comes, and is reopened as soon as the
/// listener closes it, on a thread of its own.
class TFloodClients {
public:
    TFloodClients(std::uint16_t port, std::vector<std::string> sources, std::string prefix, TTrickle trickle = {})
        : FPort(port), FSources(std::move(sources)), FPrefix(std::move(prefix)), FTrickle(trickle.Bytes > 0),
          FTrickleBytes(trickle.Bytes), FEvery(trickle.Every), FTrickled(std::move(trickle.Text)) {
        FThread = std::thread([this] { Run(); });
    }
    ~TFloodClients() {
        FStop = true;
        FThread.join();
    }
    /// How often the listener has closed one of them without serving it (a 200: a body that came
    /// whole).
    unsigned Closed() const { return FClosed.load(); }

private:
    int Open(const std::string& source) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(FPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to); // goes on in the background
        return fd;
    }
    /// Waits for the connect to complete when there is something to send, else for the close.
    short Waits() const { return FPrefix.empty() && !FTrickle ? POLLIN : POLLOUT; }

    void Run() {
        using namespace std::chrono_literals;
        std::vector<pollfd> sockets;
        std::vector<std::size_t> trickledSoFar(FSources.size(), 0);
        std::vector<bool> served(FSources.size(), false);
        for (const std::string& source : FSources)
            sockets.push_back({Open(source), Waits(), 0});
        char buffer[4096];
        auto nextByte = TClock::now() + FEvery;
        const auto reopen = [&](std::size_t i) {
            close(sockets[i].fd);
            sockets[i] = {Open(FSources[i]), Waits(), 0};
            trickledSoFar[i] = 0;
            FClosed += !served[i];
            served[i] = false;
        };
        while (!FStop.load()) {
            const int wait =
                FTrickle ? int(std::clamp<long long>(
                               std::chrono::ceil<std::chrono::milliseconds>(nextByte - TClock::now()).count(), 0, 100))
                         : 100;
            if (poll(sockets.data(), sockets.size(), wait) > 0) {
                for (std::size_t i = 0; i < sockets.size(); ++i) {
                    pollfd& socket = sockets[i];
                    if (socket.revents == 0)
                        continue;
                    if (socket.events == POLLOUT && (socket.revents & POLLOUT) != 0 &&
                        (FPrefix.empty() ||
                         send(socket.fd, FPrefix.data(), FPrefix.size(), MSG_NOSIGNAL) == ssize_t(FPrefix.size()))) {
                        socket.events = POLLIN;
                        continue;
                    }
                    // What comes ("100 Continue", a refusal, an answer) is read; the close ends it.
                    if (socket.events == POLLIN && (socket.revents & POLLIN) != 0) {
                        const ssize_t got = recv(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                        if (got > 0) {
                            served[i] =
                                served[i] || std::string_view(buffer, std::size_t(got)).starts_with("HTTP/1.1 200");
                            continue;
                        }
                    }
                    reopen(i);
                }
            }
            if (FTrickle && TClock::now() >= nextByte) {
                nextByte += FEvery;
                std::string piece;
                for (std::size_t i = 0; i < sockets.size(); ++i) {
                    if (sockets[i].events != POLLIN)
                        continue; // not connected yet
                    piece.clear();
                    for (std::size_t at = trickledSoFar[i]; piece.size() < FTrickleBytes; ++at)
                        piece += at < FTrickled.size() ? FTrickled[at] : 'a';
                    const ssize_t sent = send(sockets[i].fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (sent > 0)
                        trickledSoFar[i] += std::size_t(sent);
                    else if (errno != EAGAIN && errno != EWOULDBLOCK)
                        reopen(i);
                }
            }
        }
        for (const pollfd& socket : sockets)
            close(socket.fd);
    }

    const std::uint16_t FPort;
    const std::vector<std::string> FSources;
    const std::string FPrefix;
    const bool FTrickle;
    const std::size_t FTrickleBytes;
    const std::chrono::milliseconds FEvery;
    const std::string FTrickled;
    std::atomic<bool> FStop{false};
    std::atomic<unsigned> FClosed{0};
    std::thread FThread;
};

/// One valid call from `from`: true when it got 200 within `limit`; else what went wrong is
/// added to `failures`.
bool AnsweredWithin(std::uint16_t port, std::chrono::milliseconds limit, std::string* failures = nullptr,
                    const char* from = "127.0.0.2") {
    const auto start = TClock::now();
    TRawClient client(port, from);
    const bool sent = client.Connected && client.TrySend(Get);
    const std::string answer = sent ? client.ReadAll() : std::string();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    const bool answered = answer.rfind("HTTP/1.1 200", 0) == 0;
    if (answered && took <= limit)
        return true;
    if (failures != nullptr)
        *failures += (!sent      ? "not sent"
                      : answered ? "200"
                                 : "\"" + answer.substr(0, 12) + "\"") +
                     std::string(" after ") + std::to_string(took.count()) + " ms; ";
    return false;
}

/// How long a valid call beside a flood may take: half the listener's head limit. A call that the
/// flood keeps waiting waits for a flood connection's time limit (the head limit, 10 s, or more)
/// or is refused; one served beside it on a machine loaded past its cores took up to 3 s (four
/// floods of 10,000 at once beside 16 busy loops on 8 cores). How many are answered within 2 s is
/// the bench's figure (bench/idle_connections.sh).
constexpr std::chrono::seconds kHeldBack{5};

/// The slowest of five valid calls made one after another from fresh addresses (127.0.33.10 on)
/// before a flood: what a call takes on this machine now. A call beside a flood may take eight
/// times that where it is longer than kHeldBack: the machine is so loaded that a call alone is
/// slow.
std::chrono::milliseconds SlowestAlone(std::uint16_t port) {
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < 5; ++i) {
        const auto start = TClock::now();
        std::string failures;
        const std::string from = "127.0.33." + std::to_string(10 + i);
        EXPECT_TRUE(AnsweredWithin(port, std::chrono::minutes(1), &failures, from.c_str())) << failures;
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start));
    }
    return slowest;
}

/// A valid call from `from` that calls again after each 503 as its Retry-After asks, as clients
/// do, ten times at most, each waiting `wait` for the next bytes: true when it got 200. Every
/// answer must be whole and one of the two; else, or when the tries run out, what came is added to
/// `failures`.
bool ServedAtAll(std::uint16_t port, const char* from, std::string& failures,
                 std::chrono::seconds wait = std::chrono::seconds(10)) {
    std::string got;
    for (int tries = 0; tries < 10; ++tries) {
        TRawClient client(port, from);
        client.WaitUpTo(wait);
        got = client.Connected && client.TrySend(Get) ? client.ReadAll() : std::string();
        const std::size_t end = got.find("\r\n\r\n"), length = got.find("\r\nContent-Length: ");
        const bool whole = end != std::string::npos && length < end &&
                           got.size() - end - 4 == std::stoul(got.substr(length + 18, 20)) && !client.Reset;
        if (whole && got.rfind("HTTP/1.1 200", 0) == 0)
            return true;
        if (!whole || got.rfind("HTTP/1.1 503", 0) != 0 || got.find("\r\nRetry-After: 1\r\n") > end)
            break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    failures += std::string(from) + " got \"" + got.substr(0, 40) + "\"; ";
    return false;
}

/// A caller that sends a POST of `size` bytes, its head included, in pieces of `piece` bytes
/// `pause` apart from `from` (a link slower than its sender), and reads the answer: the time it
/// took when it got 200 with the size of its body; else nothing, and what went wrong is added to
/// `failures`.
std::optional<std::chrono::milliseconds> PacedCall(std::uint16_t port, const std::string& from, std::size_t size,
                                                   std::size_t piece, std::chrono::milliseconds pause,
                                                   std::string& failures, std::mutex& lock) {
    const auto headOf = [](std::size_t body) {
        return "POST /SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
    };
    const std::size_t body = size - headOf(size).size();
    const std::string request = headOf(body) + std::string(body, 'x');
    const auto start = TClock::now();
    TRawClient client(port, from.c_str());
    bool sent = client.Connected;
    for (std::size_t at = 0; sent && at < request.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(pause);
        sent = client.TrySend(request.substr(at, piece));
    }
    const std::string answer = sent ? client.ReadAll() : std::string();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("\r\n\r\n" + std::to_string(body)))
        return took;
    std::lock_guard guard(lock);
    failures += from + (sent ? " got \"" + answer.substr(0, 12) + "\"" : std::string(" cut while sending")) +
                " after " + std::to_string(took.count()) + " ms; ";
    return std::nullopt;
}

/// The seconds of a long scenario: 30 with VGL_LONG_TESTS=1 (label "slow"), else `short`.
std::chrono::seconds LongScenario(std::chrono::seconds shortRun) {
    const char* longTests = std::getenv("VGL_LONG_TESTS");
    return longTests != nullptr && std::string(longTests) == "1" ? std::chrono::seconds(30) : shortRun;
}

/// The listener of a flood: in this process, or under a limit of open files in a process of its
/// own, which keeps that limit (the flood's sockets here need many more). Its handler answers the
/// size of the body.
class TFloodListener {
public:
    /// With `useUp`, its process then opens files until 32 descriptors are left, so that accepts
    /// fail for want of descriptors before the places run out. `places`: its connections at once
    /// (0: the default).
    explicit TFloodListener(rlim_t openFiles = 0, bool useUp = false, unsigned places = 0) {
        THttpListenerSettings settings;
        settings.BindAddress = "127.0.0.1";
        if (places != 0)
            settings.MaxConnections = places;
        const auto handler = [](const THttpRequest& request, THttpAnswer& answer) {
            answer.Body = std::to_string(request.Body.size());
        };
        if (openFiles == 0) {
            FListener.emplace(settings, handler);
            FListener->Start();
            Port = FListener->Port();
            Started = true;
            return;
        }
        int report[2], control[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0)
            return;
        FChild = fork();
        if (FChild == 0) {
            // Only this thread runs here (the test has started none yet); it never returns.
            close(report[0]);
            close(control[1]);
            const rlimit limit{openFiles, openFiles};
            int code = setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : 3;
            try {
                THttpListener listener(settings, handler);
                std::string said;
                try {
                    listener.Start();
                    said = "port " + std::to_string(listener.Port()) + "\n" + StringToUtf8(listener.StartNotice());
                } catch (const EHttpListenerError& e) {
                    said = "refused\n" + StringToUtf8(e.Message());
                    code = 1;
                }
                [[maybe_unused]] const ssize_t written = write(report[1], said.data(), said.size());
                close(report[1]);
                // All but a few, fewer than the places: the connections that take those hold the
                // descriptors that the next ones need.
                std::vector<int> taken;
                for (int fd; code == 0 && useUp && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                    taken.push_back(fd);
                for (std::size_t i = 0; i < 32 && !taken.empty(); ++i) {
                    close(taken.back());
                    taken.pop_back();
                }
                char byte;
                while (code == 0 && read(control[0], &byte, 1) > 0) {
                }
                listener.Stop();
            } catch (...) {
                code = 2;
            }
            _exit(code);
        }
        close(report[1]);
        close(control[0]);
        FControl = control[1];
        std::string said;
        char buffer[512];
        // What it says once started; one that says nothing for 30 s is stopped with a kill.
        for (pollfd ready{report[0], POLLIN, 0}; poll(&ready, 1, 30000) > 0;) {
            const ssize_t n = read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, std::size_t(n));
        }
        close(report[0]);
        const std::size_t line = said.find('\n');
        if (said.rfind("port ", 0) == 0 && line != std::string::npos) {
            Port = std::uint16_t(std::stoi(said.substr(5, line - 5)));
            Notice = said.substr(line + 1);
            Started = true;
        } else {
            Refusal = line != std::string::npos ? said.substr(line + 1) : said;
            ExitCode = Wait();
        }
    }
    ~TFloodListener() { Wait(); }
    TFloodListener(const TFloodListener&) = delete;
    TFloodListener& operator=(const TFloodListener&) = delete;

    bool Started = false;
    std::uint16_t Port = 0;
    /// In a process of its own: its line from the start, the reason it did not start, and then
    /// its exit code.
    std::string Notice;
    std::string Refusal;
    int ExitCode = 0;

private:
    /// Ends the process of its own: its listener stops when the pipe closes.
    int Wait() {
        if (FControl >= 0)
            close(FControl);
        FControl = -1;
        if (FChild <= 0)
            return ExitCode;
        int status = 0;
        const auto end = TClock::now() + std::chrono::seconds(60);
        while (waitpid(FChild, &status, WNOHANG) == 0) {
            if (TClock::now() > end) {
                kill(FChild, SIGKILL);
                waitpid(FChild, &status, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FChild = 0;
        ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ExitCode;
    }

    std::optional<THttpListener> FListener;
    pid_t FChild = 0;
    int FControl = -1;
};

const std::string kCompleteHead = "POST /SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n";
const std::string kContinueHead =
    "POST /SOAP HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n";
const std::string kPartHead = "POST /SOAP HTTP/1.1\r\nHost";
/// Trickled a byte at a time: a head that never ends (its last header goes on), and the head of a
/// body that then comes a byte at a time.
const std::string kTrickledHead = "POST /SOAP HTTP/1.1\r\nHost: x\r\nX-Trickle: ";
const std::string kBodyHead = "POST /SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
/// A body announced at 3 MB, under the body cap, of which the first 1,000 bytes come with the head,
/// the rest at the least rate (500 bytes a second): it cannot come whole within the read limit.
const std::string kLeastRateStart =
    "POST /SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n" + std::string(1000, 'x');

/// A body of 12,000 bytes of which the first 1,000 come with the head, the rest at 550 bytes a
/// second: it comes whole in 20 s, within the read limit.
const std::string kJustAboveStart =
    "POST /SOAP HTTP/1.1\r\nHost: x\r\nContent-Length: 12000\r\n\r\n" + std::string(1000, 'x');

/// Who calls beside a flood.
enum class TCallers {
    /// Valid calls from 127.0.0.2 one after another (a pause between them), each answered with
    /// 200 within kHeldBack (or eight times SlowestAlone).
    Valid,
    /// 20 callers at once, each sending 60 KB at 20 KB/s in pieces of 4 KB 0.2 s apart (a link
    /// with a round trip of 0.2 s), from addresses of their own: 19 of them answered with 200.
    SlowLink,
    /// 20 callers at once, each sending 40 KB in pieces of 1 KB 50 ms apart: 19 of them answered
    /// with 200 within twice the time the slowest of them took without the flood.
    Steady,
    /// 10 callers at once whose heads ask for "100 Continue" and who send their bodies of 5,000
    /// bytes 0.3 s (five of them) or 1 s (the others) after it: every one answered with 200.
    Continue,
};

struct TFloodCase {
    const char* Name;
    const std::string* Prefix = nullptr; ///< what each flooding connection sends (none: silent)
    /// Then it sends a byte every 0.09 s: of `Trickled`, then 'a' for ever.
    bool Trickle = false;
    const std::string* Trickled = nullptr;
    /// Or it sends 50 bytes every 0.1 s, the least rate.
    bool LeastRate = false;
    int Addresses = 1;  ///< flooding connections come from this many addresses (FloodAddress)
    int PerAddress = 1; ///< and this many from each
    TCallers Callers = TCallers::Valid;
    /// Beside the callers, a valid call from a fresh address every 0.5 s, all but one in ten
    /// answered within kHeldBack (or eight times SlowestAlone).
    bool FreshCalls = false;
    bool ForTheLongRun = true; ///< callers one after another (rounds of them) for LongScenario(ShortRun)
    std::chrono::seconds ShortRun{3};
    int Calls = 0;  ///< else this many valid calls
    int Needed = 0; ///< of them answered with 200 in time (0: every one)
    /// The listener runs in a process of its own with this limit of open files (0: in this one,
    /// with as many as it needs).
    rlim_t OpenFiles = 0;
    /// And that process uses up all but 32 of its descriptors once the listener has started.
    bool UseUpDescriptors = false;
    /// The listener's connections at once (0: its default, more than the flood's).
    unsigned Places = 0;
    /// Or it runs in a process of its own at the hard limit of open files: the flood's sockets
    /// here take as many again.
    bool OwnProcess = false;
    /// Each flooding connection sends 55 bytes every 0.1 s after its prefix, just above the
    /// least rate.
    bool JustAboveTheLeastRate = false;
    /// Too many events for a listener slowed by a sanitizer to answer within the limit.
    bool TooManyForASanitizer = false;
    /// So many events that a call's time beside them is the machine's pace (the bench's figure):
    /// the calls must be served at all, and the flood, which the places hold, keeps every one of
    /// them, so that no call was served in a place a flood connection had to give up.
    bool PaceOfTheMachine = false;
};

const TFloodCase kFloodCases[] = {
    {.Name = "SixHundredFromOneAddress", .PerAddress = 600, .ShortRun = std::chrono::seconds(6)},
    {.Name = "TwoThousandFromTwentyAddresses",
     .Addresses = 20,
     .PerAddress = 100,
     .ForTheLongRun = false,
     .Calls = 10,
     .Needed = 9},
    // Heads whose bodies never come: from four addresses within their caps, and from 2,000.
    {.Name = "CompleteHeadsFromFourAddresses", .Prefix = &kCompleteHead, .Addresses = 4, .PerAddress = 64},
    {.Name = "CompleteHeadsFromTwoThousandAddresses", .Prefix = &kCompleteHead, .Addresses = 2000},
    // "100 Continue" is sent, the body never comes.
    {.Name = "ContinueHeadsWithoutBodies", .Prefix = &kContinueHead, .Addresses = 5, .PerAddress = 60},
    {.Name = "PartHeadsFromTwoThousandAddresses", .Prefix = &kPartHead, .Addresses = 2000},
    // Callers on a slow link send their requests beside connections that send nothing, or whole
    // heads without bodies: a gap between their pieces is no stall.
    {.Name = "SlowLinksBesideSilentOnes", .Addresses = 2000, .Callers = TCallers::SlowLink},
    {.Name = "SlowLinksBesideCompleteHeads",
     .Prefix = &kCompleteHead,
     .Addresses = 2000,
     .Callers = TCallers::SlowLink},
    // Heads, and bodies after whole heads, a byte every 0.09 s from 2,000 addresses: no progress.
    {.Name = "TrickledHeads",
     .Trickle = true,
     .Trickled = &kTrickledHead,
     .Addresses = 2000,
     .Callers = TCallers::Steady,
     .FreshCalls = true},
    {.Name = "TrickledBodies",
     .Prefix = &kBodyHead,
     .Trickle = true,
     .Addresses = 2000,
     .Callers = TCallers::Steady,
     .FreshCalls = true},
    // Bodies announced at 3 MB that come at the least rate from 2,000 addresses: they cannot come
    // whole in time, and hold no place a caller needs, whether the places hold them all or not.
    {.Name = "LeastRateBodies",
     .Prefix = &kLeastRateStart,
     .LeastRate = true,
     .Addresses = 2000,
     .Callers = TCallers::SlowLink,
     .FreshCalls = true},
    {.Name = "LeastRateBodiesBeyondThePlaces",
     .Prefix = &kLeastRateStart,
     .LeastRate = true,
     .Addresses = 2000,
     .Callers = TCallers::SlowLink,
     .FreshCalls = true,
     .Places = 1000},
    // Callers that wait for "100 Continue" before their bodies, beside 2,000 silent connections.
    {.Name = "ContinueCallersBesideSilentOnes", .Addresses = 2000, .Callers = TCallers::Continue},
    {.Name = "ContinueCallersBesideSilentOnesBeyondThePlaces",
     .Addresses = 2000,
     .Callers = TCallers::Continue,
     .Places = 1000},
    // 10,000 bodies from 10,000 addresses that come whole within the read limit, just above the
    // least rate: each keeps its place, and a fresh call is taken up at once beside them.
    {.Name = "TenThousandBodiesJustAboveTheLeastRate",
     .Prefix = &kJustAboveStart,
     .Addresses = 10000,
     .FreshCalls = true,
     .ShortRun = std::chrono::seconds(4),
     .OwnProcess = true,
     .JustAboveTheLeastRate = true,
     .TooManyForASanitizer = true,
     .PaceOfTheMachine = true},
    // At a limit of 256 open files the listener serves fewer connections, and says so; and when
    // the descriptors run out before the places do, a failed accept makes room as a full table
    // does.
    {.Name = "SilentOnesAtALimitOfOpenFiles", .Addresses = 1000, .ShortRun = std::chrono::seconds(4), .OpenFiles = 256},
    {.Name = "SilentOnesWithTheDescriptorsUsedUp",
     .Addresses = 500,
     .ShortRun = std::chrono::seconds(4),
     .OpenFiles = 256,
     .UseUpDescriptors = true},
};

void PrintTo(const TFloodCase& c, std::ostream* out) {
    *out << c.Name;
}

class HttpListenerFloods : public ::testing::TestWithParam<TFloodCase> {};

/// Callers at once from addresses 127.0.30.10 on, each PacedCall, started 0.1 s apart: how many
/// got 200 with their body's size within `limit`.
int PacedCallers(std::uint16_t port, int callers, std::size_t size, std::size_t piece, std::chrono::milliseconds pause,
                 std::chrono::milliseconds limit, std::string& failures, std::chrono::milliseconds* slowest = nullptr) {
    std::mutex lock;
    int served = 0;
    std::chrono::milliseconds longest{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            const std::string from = "127.0.30." + std::to_string(10 + i);
            const auto took = PacedCall(port, from, size, piece, pause, failures, lock);
            if (!took)
                return;
            std::lock_guard guard(lock);
            longest = std::max(longest, *took);
            if (*took <= limit)
                ++served;
            else
                failures += from + " took " + std::to_string(took->count()) + " ms; ";
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& thread : threads)
        thread.join();
    if (slowest != nullptr)
        *slowest = longest;
    return served;
}

/// A caller from `from` whose head asks for "100 Continue" and who sends its body of 5,000 bytes
/// `delay` after the interim answer: true when it got 200 with its body's size; else what went
/// wrong is added to `failures`.
bool ContinueCall(std::uint16_t port, const std::string& from, std::chrono::milliseconds delay, std::string& failures,
                  std::mutex& lock) {
    const auto start = TClock::now();
    TRawClient client(port, from.c_str());
    std::string interim, answer;
    if (client.Connected && client.TrySend(kContinueHead)) {
        interim = client.ReadSome();
        if (interim.rfind("HTTP/1.1 100", 0) == 0) {
            std::this_thread::sleep_for(delay);
            if (client.TrySend(std::string(5000, 'b')))
                answer = client.ReadAll();
        }
    }
    if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("\r\n\r\n5000"))
        return true;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    std::lock_guard guard(lock);
    failures += from + " after " + std::to_string(delay.count()) + " ms: \"" + interim.substr(0, 12) + "\" then \"" +
                answer.substr(0, 12) + "\" in " + std::to_string(took.count()) + " ms; ";
    return false;
}

/// ContinueCall from ten fresh addresses at once (127.0.32.10 on, 0.1 s apart), five with their
/// bodies 0.3 s after the interim answer and five 1 s after it: how many were served.
int ContinueCallers(std::uint16_t port, int round, std::string& failures) {
    std::mutex lock;
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&, i] {
            const std::string from = "127.0.32." + std::to_string(10 + (round * 10 + i) % 240);
            served += ContinueCall(port, from, std::chrono::milliseconds(i % 2 == 0 ? 300 : 1000), failures, lock);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& thread : threads)
        thread.join();
    return served.load();
}

// The listener at its default caps (thousands of connections, 64 from one address), or at fewer
// places, beside clients that hold connections without a whole request and reopen every connection
// it closes: callers from other addresses are served throughout (see TCallers), and a valid call
// once the flood has ended.
TEST_P(HttpListenerFloods, KeepNoValidCallWaiting) {
    const TFloodCase& c = GetParam();
    if (c.TooManyForASanitizer && VGL_TEST_SANITIZED)
        GTEST_SKIP() << "a listener slowed by a sanitizer cannot read this many connections within the limit";
    // The clients' sockets and the listener's own (at most about 2,000) in this one process.
    if (!RaiseOpenFiles(rlim_t(c.Addresses * c.PerAddress) + 2500))
        GTEST_SKIP() << "the hard limit of open files is too low for the test";
    // Before any thread of the test: the listener may run in a process of its own.
    rlimit hard{};
    getrlimit(RLIMIT_NOFILE, &hard);
    TFloodListener listener(c.OwnProcess ? hard.rlim_max : c.OpenFiles, c.UseUpDescriptors, c.Places);
    if (c.OpenFiles != 0) {
        // It serves fewer connections and says why, or it does not start and says why.
        if (!listener.Started) {
            EXPECT_NE(listener.ExitCode, 0);
            EXPECT_NE(listener.Refusal.find("limit of open files (" + std::to_string(c.OpenFiles) + ")"),
                      std::string::npos)
                << listener.Refusal;
            return;
        }
        EXPECT_NE(listener.Notice.find("limit of open files (" + std::to_string(c.OpenFiles) + ")"), std::string::npos)
            << listener.Notice;
    }
    ASSERT_TRUE(listener.Started);
    const std::uint16_t port = listener.Port;
    // The calls' time without the flood, which a loaded machine stretches.
    const std::chrono::milliseconds callAlone = SlowestAlone(port);
    const std::chrono::milliseconds limit = std::max<std::chrono::milliseconds>(kHeldBack, 8 * callAlone);
    const auto served = [&](std::string& failures, const char* from) {
        return c.PaceOfTheMachine ? ServedAtAll(port, from, failures, std::chrono::seconds(60))
                                  : AnsweredWithin(port, limit, &failures, from);
    };
    // The steady callers' time without the flood: the slowest of a round of them.
    std::chrono::milliseconds alone{0};
    std::string failures;
    if (c.Callers == TCallers::Steady) {
        ASSERT_EQ(PacedCallers(port, 20, 40 << 10, 1 << 10, std::chrono::milliseconds(50), std::chrono::minutes(1),
                               failures, &alone),
                  20)
            << failures;
    }
    std::vector<std::string> sources;
    for (int a = 0; a < c.Addresses; ++a)
        for (int i = 0; i < c.PerAddress; ++i)
            sources.push_back(FloodAddress(a));
    int calls = 0, answered = 0, freshCalls = 0, freshAnswered = 0;
    unsigned closed = 0;
    {
        TTrickle trickle;
        if (c.Trickle)
            trickle = {.Bytes = 1, .Every = std::chrono::milliseconds(90), .Text = c.Trickled ? *c.Trickled : ""};
        else if (c.LeastRate)
            trickle = {.Bytes = 50, .Every = std::chrono::milliseconds(100), .Text = {}};
        else if (c.JustAboveTheLeastRate)
            trickle = {.Bytes = 55, .Every = std::chrono::milliseconds(100), .Text = {}};
        TFloodClients flood(port, sources, c.Prefix != nullptr ? *c.Prefix : std::string(), trickle);
        // Every place the flood can take is taken.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto end = TClock::now() + LongScenario(c.ShortRun);
        std::atomic<bool> done{false};
        std::string freshFailures;
        // A valid call from a fresh address every half second while the callers run.
        std::thread fresh([&] {
            for (int i = 0; c.FreshCalls && !done.load(); ++i) {
                const auto next = TClock::now() + std::chrono::milliseconds(500);
                const std::string from = "127.0.31." + std::to_string(10 + i % 240);
                ++freshCalls;
                freshAnswered += served(freshFailures, from.c_str());
                std::this_thread::sleep_until(next);
            }
        });
        switch (c.Callers) {
        case TCallers::Valid:
            while (c.ForTheLongRun ? TClock::now() < end : calls < c.Calls) {
                ++calls;
                answered += served(failures, "127.0.0.2");
                std::this_thread::sleep_for(std::chrono::milliseconds(c.ForTheLongRun ? 200 : 300));
            }
            break;
        case TCallers::SlowLink:
            do {
                calls += 20;
                answered += PacedCallers(port, 20, 60 << 10, 4 << 10, std::chrono::milliseconds(200),
                                         std::chrono::minutes(1), failures);
            } while (TClock::now() < end);
            break;
        case TCallers::Steady:
            do {
                calls += 20;
                answered +=
                    PacedCallers(port, 20, 40 << 10, 1 << 10, std::chrono::milliseconds(50), 2 * alone, failures);
            } while (TClock::now() < end);
            break;
        case TCallers::Continue:
            for (int round = 0; round == 0 || TClock::now() < end; ++round) {
                calls += 10;
                answered += ContinueCallers(port, round, failures);
            }
            break;
        }
        done = true;
        fresh.join();
        EXPECT_GE(freshAnswered, freshCalls - std::max(1, freshCalls / 10))
            << "of " << freshCalls << ": " << freshFailures;
        closed = flood.Closed();
    }
    const int needed = c.Callers == TCallers::Continue ? calls
                       : c.Callers != TCallers::Valid  ? calls - calls / 20
                       : c.Needed > 0                  ? c.Needed
                                                       : calls;
    EXPECT_GE(answered, needed) << "of " << calls << " (a call alone " << callAlone.count() << " ms"
                                << (alone.count() > 0 ? ", a steady round " + std::to_string(alone.count()) + " ms"
                                                      : "")
                                << "): " << failures;
    // The flood's connections past an address's caps, or beyond the places, were closed and came
    // back all the while; those within them kept their places but for those that made room.
    const int flooding = c.Addresses * c.PerAddress;
    const int withinCaps = c.Addresses * std::min(c.PerAddress, 64);
    // (In a process of its own at the hard limit the listener holds the whole flood.)
    const int places = c.OwnProcess       ? flooding
                       : c.OpenFiles != 0 ? 0
                                          : int(c.Places != 0 ? c.Places : THttpListenerSettings().MaxConnections);
    const int beyond = flooding - std::min(withinCaps, places);
    EXPECT_GE(closed, beyond > 320 ? unsigned(beyond - 320) : 0u);
    if (c.PaceOfTheMachine) {
        EXPECT_EQ(closed, 0u);
    }
    // Once it has ended, what it left in the kernel's backlog keeps no call waiting either.
    int after = 0;
    for (int i = 0; i < 3; ++i)
        after += served(failures, "127.0.0.2");
    EXPECT_EQ(after, 3) << failures;
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerFloods, ::testing::ValuesIn(kFloodCases), test::RowName());

/// The answer to "/big?<id>": `size` bytes of the id's own text, so that an answer that is not
/// whole or holds another's bytes shows.
std::string BigAnswer(const std::string& id, std::size_t size) {
    std::string body;
    body.reserve(size);
    const std::string piece = "<" + id + ">";
    while (body.size() < size)
        body += piece;
    body.resize(size);
    return body;
}

constexpr std::size_t kBigAnswer = 860 << 10;

/// Connections that each send a call for a large answer ("/big?<n>") from the given loopback
/// addresses (one connection per entry) with a small receive buffer, then read the answer at
/// `rate` bytes a second, or never (0); one the listener closes is opened again and calls again a
/// second later (as a client whose call failed does), on a thread of its own. Whole: each reading connection then reads
/// the rest of its answer at once, and says whether it came whole and unmixed.
class TReaderClients {
public:
    TReaderClients(std::uint16_t port, std::vector<std::string> sources, std::size_t rate)
        : FPort(port), FSources(std::move(sources)), FRate(rate) {
        FThread = std::thread([this] { Run(); });
    }
    ~TReaderClients() { Finish(); }
    /// Closes every connection (a reading one first reads the rest of its answer, until no byte
    /// has come for 30 s): how many answers came whole and as their calls asked.
    int Finish() {
        if (FThread.joinable()) {
            FStop = true;
            FThread.join();
        }
        return FWhole;
    }
    /// How often the listener closed one before its answer was read whole.
    unsigned Closed() const { return FClosed.load(); }

private:
    struct TReader {
        int Fd = -1;
        std::string Id;
        std::string Got;
        bool Sent = false;
        /// Closed by the listener: opened again at this time.
        TClock::time_point Again = TClock::time_point::max();
    };

    void Open(TReader& reader, std::size_t index) {
        reader.Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // A small window, and the segments of an Ethernet link rather than the loopback's 64 KB
        // (after which the listener's socket would take a megabyte at once): what the client does
        // not read stays with the listener.
        const int small = 4096, segment = 1460;
        setsockopt(reader.Fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        setsockopt(reader.Fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, FSources[index].c_str(), &from.sin_addr);
        bind(reader.Fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(FPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(reader.Fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        reader.Id = std::to_string(index) + "." + std::to_string(FOpened++);
        reader.Got.clear();
        reader.Sent = false;
    }

    /// True once the answer has come whole.
    static bool Complete(const std::string& got) {
        const std::size_t end = got.find("\r\n\r\n");
        const std::size_t at = got.find("Content-Length: ");
        return end != std::string::npos && at < end && got.size() >= end + 4 + std::stoul(got.substr(at + 16));
    }

    bool Whole(const TReader& reader) const {
        const std::size_t end = reader.Got.find("\r\n\r\n");
        return reader.Got.rfind("HTTP/1.1 200", 0) == 0 && end != std::string::npos &&
               reader.Got.substr(end + 4) == BigAnswer(reader.Id, kBigAnswer);
    }

    /// Reads at most `most` bytes: false when the listener has closed the connection.
    static bool ReadUpTo(TReader& reader, std::size_t most) {
        char buffer[4096];
        while (most > 0) {
            const ssize_t n = recv(reader.Fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
            if (n > 0) {
                reader.Got.append(buffer, std::size_t(n));
                most -= std::size_t(n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void Run() {
        std::vector<TReader> readers(FSources.size());
        for (std::size_t i = 0; i < readers.size(); ++i)
            Open(readers[i], i);
        std::vector<pollfd> events(readers.size());
        while (!FStop.load()) {
            for (std::size_t i = 0; i < readers.size(); ++i)
                events[i] = {readers[i].Fd, short(readers[i].Sent ? POLLRDHUP : POLLOUT), 0};
            poll(events.data(), events.size(), 100);
            const auto now = TClock::now();
            for (std::size_t i = 0; i < readers.size(); ++i) {
                TReader& reader = readers[i];
                if (reader.Fd < 0) {
                    if (now >= reader.Again)
                        Open(reader, i);
                    continue;
                }
                if (!reader.Sent && (events[i].revents & POLLOUT) != 0) {
                    const std::string call = "GET /big?" + reader.Id + " HTTP/1.1\r\nHost: x\r\n\r\n";
                    reader.Sent = send(reader.Fd, call.data(), call.size(), MSG_NOSIGNAL) == ssize_t(call.size());
                }
                // A tenth of its rate every round of about a tenth of a second.
                bool open = (events[i].revents & (POLLERR | POLLHUP)) == 0;
                if (open && reader.Sent && FRate > 0)
                    open = ReadUpTo(reader, FRate / 10) || Complete(reader.Got);
                else if (open && (events[i].revents & POLLRDHUP) != 0)
                    open = false; // the listener has shut it
                if (!open && !Complete(reader.Got)) {
                    close(reader.Fd);
                    reader.Fd = -1;
                    reader.Again = now + std::chrono::seconds(1);
                    ++FClosed;
                }
            }
        }
        // The rest of every answer at once, all read side by side (one read to its end while the
        // others wait would leave them idle past the listener's read limit), for as long as bytes
        // come: a listener slowed by a sanitizer on a loaded machine sends 32 answers in more than
        // a minute.
        std::vector<TReader*> open;
        for (TReader& reader : readers)
            if (FRate > 0 && reader.Fd >= 0 && !Complete(reader.Got))
                open.push_back(&reader);
        for (auto stalled = TClock::now() + std::chrono::seconds(30); !open.empty() && TClock::now() < stalled;) {
            std::vector<pollfd> ready;
            for (TReader* reader : open)
                ready.push_back({reader->Fd, POLLIN, 0});
            poll(ready.data(), ready.size(), 100);
            std::erase_if(open, [&](TReader* reader) {
                const std::size_t before = reader->Got.size();
                const bool more = ReadUpTo(*reader, kBigAnswer);
                if (reader->Got.size() > before)
                    stalled = TClock::now() + std::chrono::seconds(30);
                return !more || Complete(reader->Got);
            });
        }
        for (TReader& reader : readers) {
            FWhole += FRate > 0 && Whole(reader);
            if (reader.Fd >= 0)
                close(reader.Fd);
        }
    }

    const std::uint16_t FPort;
    const std::vector<std::string> FSources;
    const std::size_t FRate;
    std::atomic<bool> FStop{false};
    std::atomic<unsigned> FClosed{0};
    unsigned FOpened = 0;
    int FWhole = 0;
    std::thread FThread;
};

struct TReadersCase {
    const char* Name;
    int Addresses = 1;    ///< the readers come from this many addresses (FloodAddress)
    int PerAddress = 1;   ///< and this many from each
    std::size_t Rate = 0; ///< each reads its answer at this many bytes a second (0: never)
    /// The listener's places in work, and its budget of answers waiting for their clients.
    unsigned InWork = 32;
    std::size_t AnswerBytes = std::size_t(128) << 20;
    /// Too many calls for a listener slowed by a sanitizer to serve a fresh one beside them.
    bool TooManyForASanitizer = false;
};

const TReadersCase kReadersCases[] = {
    {.Name = "SlowReadersFromOneAddress", .PerAddress = 32, .Rate = 1000},
    {.Name = "NonReadersFromOneAddress", .PerAddress = 32},
    {.Name = "NonReadersFromTwoThousandAddresses", .Addresses = 2000, .TooManyForASanitizer = true},
    // More answers than the address's share of the budget (a quarter of 4 MB): those past it wait
    // in work, in every place, until its own non-readers are closed.
    {.Name = "NonReadersPastTheirAddressesShare", .PerAddress = 5, .InWork = 4, .AnswerBytes = std::size_t(4) << 20},
};

void PrintTo(const TReadersCase& c, std::ostream* out) {
    *out << c.Name;
}

class HttpListenerReaders : public ::testing::TestWithParam<TReadersCase> {};

// Clients that call for a large answer (a label's is most of a megabyte) and read it slowly, or
// never, hold no place in work: valid calls from fresh addresses are served throughout, each at
// once or after a 503 told it to call again a second later (a place in work is then busy with the
// readers' calls, which a loaded machine makes for slowly), every answer whole, and the slow
// readers that do read get their answers whole and unmixed. Were the places held by answers
// waiting for their readers, every call would get 503 for as long as the readers read. How many
// fresh calls are answered within 2 s beside them is the speed of the machine and is measured by
// bench/idle_connections.sh. Non-readers are closed when the answers waiting for their clients
// need room, and come back at once.
TEST_P(HttpListenerReaders, HoldNoPlaceInWork) {
    const TReadersCase& c = GetParam();
    if (c.TooManyForASanitizer && VGL_TEST_SANITIZED)
        GTEST_SKIP() << "a listener slowed by a sanitizer cannot serve fresh calls beside this many calls";
    if (!RaiseOpenFiles(rlim_t(2 * c.Addresses * c.PerAddress) + 500))
        GTEST_SKIP() << "the hard limit of open files is too low for the test";
    THttpListenerSettings settings;
    settings.BindAddress.clear(); // the readers come from many loopback addresses
    settings.MaxRequestsInWork = c.InWork;
    settings.MaxPendingAnswerBytes = c.AnswerBytes;
    THttpListener listener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
        answer.Body = request.Path == "/big" ? BigAnswer(request.Query, kBigAnswer) : "ok";
    });
    listener.Start();
    const std::uint16_t port = listener.Port();
    std::vector<std::string> sources;
    for (int a = 0; a < c.Addresses; ++a)
        for (int i = 0; i < c.PerAddress; ++i)
            sources.push_back(FloodAddress(a));
    TReaderClients readers(port, sources, c.Rate);
    // Every reader has called and has the first bytes of its answer.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int freshCalls = 0, freshAnswered = 0;
    std::string failures;
    for (const auto end = TClock::now() + LongScenario(std::chrono::seconds(6)); TClock::now() < end; ++freshCalls) {
        const auto next = TClock::now() + std::chrono::milliseconds(500);
        const std::string from = "127.0.31." + std::to_string(10 + freshCalls % 240);
        freshAnswered += ServedAtAll(port, from.c_str(), failures);
        std::this_thread::sleep_until(next);
    }
    EXPECT_EQ(freshAnswered, freshCalls) << failures;
    if (c.Rate > 0) {
        // Room was never short: none was closed, and each has its answer whole.
        EXPECT_EQ(readers.Closed(), 0u);
        EXPECT_EQ(readers.Finish(), c.Addresses * c.PerAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpListenerReaders, ::testing::ValuesIn(kReadersCases), test::RowName());

// A limit of open files too low for even a few connections stops the start with a reason that
// names it, rather than a listener that cannot take its callers.
TEST(HttpListener, ALimitOfOpenFilesTooLowForAFewConnectionsStopsTheStart) {
    TFloodListener listener(64);
    EXPECT_FALSE(listener.Started);
    EXPECT_EQ(listener.ExitCode, 1);
    EXPECT_NE(listener.Refusal.find("The limit of open files (64) is too low"), std::string::npos) << listener.Refusal;
}

/// True when a process runs as the user id (its real one, which a limit of processes counts by).
bool UserHasProcesses(uid_t user) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Uid:", 0) == 0 && std::stoul(line.substr(4)) == user)
                return true;
    }
    return false;
}

/// The threads of this process.
std::size_t ThreadsOfThisProcess() {
    std::error_code error;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        ++count;
    return count;
}

// A start that cannot make one of its threads throws and leaves nothing behind: the threads it had
// begun have ended, it is not active and a stop does nothing, and once threads can be made the same
// listener starts. Each of its threads in turn is the one that cannot be made, under a limit of
// processes in a process of its own, run as a user that runs no other (so that the limit counts its
// threads alone).
TEST(HttpListener, AStartThatCannotMakeAThreadLeavesNothingRunning) {
    if (VGL_TEST_TSAN)
        GTEST_SKIP() << "the thread sanitizer makes no threads in a process forked from one with threads";
    if (geteuid() != 0)
        GTEST_SKIP() << "a limit of processes binds only a user without privileges: the test becomes one as root";
    constexpr uid_t kUser = 54321;
    if (UserHasProcesses(kUser))
        GTEST_SKIP() << "user id " << kUser << " runs processes here, which its limit of processes would count";
    int failures = 0;
    for (rlim_t limit = 1;; ++limit) {
        ASSERT_LT(limit, 1024u) << "the start never succeeded";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only this thread runs here (the test has started none); it never returns.
            rlimit threads{};
            getrlimit(RLIMIT_NPROC, &threads);
            const rlim_t most = threads.rlim_max;
            threads.rlim_cur = std::min(limit, most);
            if (setrlimit(RLIMIT_NPROC, &threads) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
                setresuid(kUser, kUser, kUser) != 0)
                _exit(10);
            int code = 0;
            try {
                THttpListenerSettings settings;
                settings.BindAddress = "127.0.0.1";
                THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
                try {
                    listener.Start();
                    code = 1; // every thread was made
                } catch (const std::exception&) {
                }
                if (code == 0) {
                    if (listener.Active())
                        code = 11;
                    listener.Stop();
                    if (code == 0 && ThreadsOfThisProcess() != 1)
                        code = 12;
                    threads.rlim_cur = most;
                    setrlimit(RLIMIT_NPROC, &threads);
                    listener.Start();
                    if (code == 0 && (!listener.Active() || listener.Port() == 0))
                        code = 13;
                }
                listener.Stop();
            } catch (...) {
                code = 14;
            }
            _exit(code);
        }
        int status = 0;
        const auto end = TClock::now() + std::chrono::seconds(30);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (TClock::now() > end) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                FAIL() << "the process with a limit of " << limit << " threads did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " at a limit of " << limit
                                       << " threads";
        const int code = WEXITSTATUS(status);
        if (code == 10 && limit == 1)
            GTEST_SKIP() << "cannot become user id " << kUser << " (no such user in this user namespace?)";
        if (code == 1)
            break;
        // 11: still active; 12: threads left running; 13: no second start; 14: a stop or the second
        // start failed.
        ASSERT_EQ(code, 0) << "at a limit of " << limit << " threads";
        ++failures;
    }
    // The table's watchdog, the refusals' thread, two lines', the loops and the acceptor.
    EXPECT_GE(failures, 7);
}

// A busy client behind one address (a shipping client behind NAT) opens 256 connections at once,
// four times its cap, and then sends its calls: every connection gets an HTTP answer, its call's
// or 503 with "Retry-After", and an orderly close, also those past the spare places, which are
// answered as soon as their calls come, never before (a client may take an answer on a connection
// it has not used yet for a stray one, and fail its call).
TEST(HttpListener, EveryConnectionOfABusyAddressIsAnswered) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    THttpListener listener(settings, [](const THttpRequest&, THttpAnswer& answer) { answer.Body = "ok"; });
    listener.Start();
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 256; ++i) {
        clients.push_back(std::make_unique<TRawClient>(listener.Port(), "127.0.0.3"));
        ASSERT_TRUE(clients.back()->Connected);
    }
    // A moment in which the listener takes every connection; nothing comes before a call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int early = 0;
    for (auto& client : clients)
        early += client->HasSomethingToRead();
    EXPECT_EQ(early, 0);
    for (auto& client : clients)
        ASSERT_TRUE(client->TrySend(Get));
    int ok = 0, refused = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string answer = clients[i]->ReadAll();
        if (answer.rfind("HTTP/1.1 200", 0) == 0) {
            ++ok;
        } else {
            EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << i << ": \"" << answer << "\"";
            EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << i << ": " << answer;
            refused += answer.rfind("HTTP/1.1 503", 0) == 0;
        }
        EXPECT_FALSE(clients[i]->Reset) << i;
    }
    EXPECT_EQ(ok + refused, 256) << ok << " answered 200, " << refused << " refused";
}

// Behind a trusted proxy every call arrives from the proxy's address: each counts against the
// client address the proxy forwards (the last entry of X-Forwarded-For, which the proxy adds), so
// that one client is held to its cap while the proxy's calls together are not. A connection from
// any other address counts against its own, whatever it forwards.
TEST(HttpListener, ATrustedProxysCallsCountAgainstTheAddressItForwards) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.TrustedProxy = "127.0.0.1";
    settings.MaxConnectionsPerIP = 2;
    settings.WorkWaitMilliseconds = 200;
    THeldRequests held("ok");
    THttpListener listener(settings, held.Handler());
    listener.Start();
    const auto forwarding = [](const std::string& path, const std::string& forwarded) {
        return "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwarded + "\r\n\r\n";
    };
    // Two calls of 10.0.0.1 in work through the proxy, and two of 127.0.0.2's own.
    std::vector<std::unique_ptr<TRawClient>> inWork;
    for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2"}) {
        inWork.push_back(std::make_unique<TRawClient>(listener.Port(), from));
        inWork.back()->Send(forwarding("/hold", "10.0.0.1"));
    }
    held.WaitUntilHolding(4);
    const auto call = [&](const char* from, const std::string& forwarded) {
        TRawClient client(listener.Port(), from);
        client.Send(forwarding("/", forwarded));
        return client.ReadAll();
    };
    // 10.0.0.1 has its cap, however the earlier entries read; other clients of the proxy are
    // served, more of them than the cap.
    for (const char* forwarded : {"10.0.0.1", "10.0.0.9, 10.0.0.1", " 10.0.0.1 "}) {
        const std::string refused = call("127.0.0.1", forwarded);
        EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << forwarded << "\n" << refused;
        EXPECT_NE(refused.find("Too many connections from this address"), std::string::npos);
    }
    for (const char* forwarded : {"10.0.0.2", "10.0.0.3", "10.0.0.1, 10.0.0.4", "::ffff:10.0.0.5"})
        EXPECT_EQ(call("127.0.0.1", forwarded).rfind("HTTP/1.1 200", 0), 0u) << forwarded;
    // 127.0.0.2 is no proxy: what it forwards is not looked at.
    EXPECT_EQ(call("127.0.0.2", "10.0.0.7").rfind("HTTP/1.1 503", 0), 0u);
    held.Release();
    for (auto& client : inWork)
        EXPECT_EQ(client->ReadAll().rfind("HTTP/1.1 200", 0), 0u);
    // Answered, the calls count no more.
    EXPECT_EQ(call("127.0.0.1", "10.0.0.1").rfind("HTTP/1.1 200", 0), 0u);

    THttpListenerSettings bad = settings;
    bad.TrustedProxy = "nginx";
    THttpListener badProxy(bad, [](const THttpRequest&, THttpAnswer&) {});
    EXPECT_THROW(badProxy.Start(), EHttpListenerError);
}

// Past its time a stop gives up waiting for handlers: their requests get 503 "Server stopping"
// at once, the handlers see that nobody waits for them and are left to end on their own, and
// Stop returns within two seconds more. A request whose handler ends in time gets its answer.
TEST(HttpListener, AStopEndsWithinItsTimeHoweverLongTheHandlersRun) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.StopTimeoutSeconds = 1;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0}, sawGone{0};
    auto listener = std::make_unique<THttpListener>(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        if (request.Path == "/hold") {
            ++holding;
            while (!HandlerClientGone())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++sawGone;
            released.wait();
        } else if (request.Path == "/short") {
            ++holding;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        answer.Body = "done";
    });
    listener->Start();
    EXPECT_FALSE(HandlerClientGone());
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (const char* path : {"/hold", "/hold", "/short"}) {
        clients.push_back(std::make_unique<TRawClient>(listener->Port()));
        clients.back()->Send("GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    while (holding.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = TClock::now();
    listener->Stop();
    EXPECT_LT(TClock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(listener->Active());
    for (int i = 0; i < 2; ++i) {
        const std::string answer = clients[std::size_t(i)]->ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
        EXPECT_NE(answer.find("Server stopping"), std::string::npos);
        EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos);
        EXPECT_FALSE(clients[std::size_t(i)]->Reset);
    }
    EXPECT_NE(clients[2]->ReadAll().find("done"), std::string::npos);
    EXPECT_EQ(listener->HandlersLeft(), 2u);
    while (sawGone.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The listener serves again while the handlers left still run.
    listener->Start();
    EXPECT_EQ(Curl({"http://127.0.0.1:" + std::to_string(listener->Port()) + "/"}).Body, "done");
    release.set_value();
    listener.reset(); // waits for the handlers left
}

// A handler learns that its client has left (reset the connection), so that it need not finish
// an answer nobody reads; one whose client waits, also after closing its sending side, never does.
TEST(HttpListener, AHandlerSeesItsClientLeaveButNotAHalfClose) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    std::atomic<int> entered{0};
    std::promise<bool> seen;
    THttpListener listener(settings, [&](const THttpRequest& request, THttpAnswer& answer) {
        ++entered;
        const auto end = TClock::now() + std::chrono::seconds(request.Path == "/left" ? 10 : 1);
        while (!HandlerClientGone() && TClock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (request.Path == "/left")
            seen.set_value(HandlerClientGone());
        answer.Body = HandlerClientGone() ? "gone" : "here";
    });
    listener.Start();
    {
        TRawClient client(listener.Port());
        client.Send("GET /left HTTP/1.1\r\nHost: x\r\n\r\n");
        while (entered.load() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.Abort();
    }
    EXPECT_TRUE(seen.get_future().get());
    TRawClient halfClosed(listener.Port());
    halfClosed.Send("GET /stay HTTP/1.1\r\nHost: x\r\n\r\n");
    halfClosed.HalfClose();
    const std::string answer = halfClosed.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 4), "here");
}

// Clients that send their whole request and then close their sending side (as HTTP/1.0-style
// clients and some tools do) read their answers: 200 of them at once, from four addresses, some
// of them in the handler for a while, with and without a body.
TEST(HttpListener, EveryHalfClosedRequestIsAnswered) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.WorkWaitMilliseconds = 60000; // no 503 for a request that waits for a place
    THttpListener listener(settings, [](const THttpRequest& request, THttpAnswer& answer) {
        // A request in the handler for longer than the watchdog's period: its client's
        // half-close is seen while it runs.
        if (request.Path == "/slow")
            for (int i = 0; i < 30 && !HandlerClientGone(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answer.Body = request.Method + " " + request.Path + " " + request.Body;
    });
    listener.Start();
    std::vector<std::unique_ptr<TRawClient>> clients;
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        const std::string path = i % 10 == 0 ? "/slow" : "/fast";
        const std::string from = "127.0.0." + std::to_string(10 + i % 4);
        clients.push_back(std::make_unique<TRawClient>(listener.Port(), from.c_str()));
        ASSERT_TRUE(clients.back()->Connected);
        switch (i % 3) {
        case 0:
            clients.back()->Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            expected.push_back("GET " + path + " ");
            break;
        case 1:
            clients.back()->Send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
            expected.push_back("POST " + path + " hello");
            break;
        default:
            clients.back()->Send("POST " + path + " HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
            expected.push_back("POST " + path + " abc");
            break;
        }
        clients.back()->HalfClose();
    }
    int answered = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string answer = clients[i]->ReadAll();
        const bool whole = answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("\r\n\r\n" + expected[i]);
        EXPECT_TRUE(whole) << i << ": " << answer;
        answered += whole;
    }
    EXPECT_EQ(answered, 200);
}

// A stop answers the requests of connections still in the kernel's backlog (here past the cap of
// connections, with both places in work) with 503 instead of dropping them with the listening
// socket; the requests in work get their answers.
TEST(HttpListener, AStopAnswersTheRequestsStillInTheBacklog) {
    THttpListenerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.MaxConnections = 2;
    THeldRequests held;
    THttpListener listener(settings, held.Handler());
    listener.Start();
    std::vector<std::unique_ptr<TRawClient>> inWork, waiting;
    for (int i = 0; i < 2; ++i) {
        inWork.push_back(std::make_unique<TRawClient>(listener.Port()));
        inWork.back()->Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    held.WaitUntilHolding(2);
    for (int i = 0; i < 6; ++i) {
        waiting.push_back(std::make_unique<TRawClient>(listener.Port()));
        ASSERT_TRUE(waiting.back()->Connected);
        waiting.back()->Send(Get);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread stopper([&] { listener.Stop(); });
    for (auto& client : waiting) {
        const std::string answer = client->ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
        EXPECT_FALSE(client->Reset);
    }
    held.Release();
    for (auto& client : inWork)
        EXPECT_NE(client->ReadAll().find("done"), std::string::npos);
    stopper.join();
}

} // namespace
} // namespace vgl
