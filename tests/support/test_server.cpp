#include "tests/support/test_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sanitizers.h"

namespace vgl::test {
namespace {

// A server that no test asked for this long ends; the next test starts it again.
constexpr auto kIdle = std::chrono::seconds(30);
// A request is a few hundred bytes: a test's name and a flag.
constexpr std::size_t kMaxRequest = 64 * 1024;

int SignalPipe[2] = {-1, -1};
volatile sig_atomic_t Stopping = 0;
// Where this process marks the end of its tests (test_server.h), or -1.
int EndMark = -1;

void OnSignal(int signal) {
    if (signal == SIGTERM)
        Stopping = 1;
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

// fork() copies only the calling thread: a program that started a thread before main cannot serve.
bool SingleThreaded() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count == 1;
}

struct TRunning {
    pid_t Pid;
    int Connection; // -1 once the launcher has gone
};

// What one request asks for: the test's arguments, its three standard descriptors and its end mark.
constexpr int kDescriptors = 4;
// A request names one test and perhaps a flag (IsServableArgument): a few arguments.
constexpr std::size_t kMaxArguments = 8;
struct TRequest {
    const char* Arguments[kMaxArguments + 1] = {}; // into Data, ended by nullptr
    int Descriptors[kDescriptors] = {-1, -1, -1, -1};
    char Data[kMaxRequest];

    void Close() {
        for (int& fd : Descriptors) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
};

// Tests one server runs at once; a launcher beyond them waits until one has ended.
constexpr std::size_t kMaxRunning = 1024;

// All the server writes while it serves, in a few pages of their own. Each fork shares every page
// of the server with the test's process, and the first write to any of them afterwards, on either
// side, stops the writer to copy that page: memory allocated, cleared and freed again for each
// test would cost a copy of every page it touches, on both sides. Nothing here is allocated, and
// a request's buffer is written only as far as the request goes.
struct TServing {
    TRequest Request;
    TRunning Running[kMaxRunning];
    std::size_t RunningCount = 0;
    pollfd Watched[kMaxRunning + 2];
};
TServing Serving;

bool Receive(int connection, TRequest& request) {
    // The launcher sends its request right after connecting; one that does not is dropped.
    const timeval wait{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptors)];
    iovec part{request.Data, sizeof request.Data};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
    if (size <= 0)
        return false;
    int received = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                if (received < kDescriptors)
                    request.Descriptors[received] = fd;
                else
                    ::close(fd);
                ++received;
            }
        }
    if (received != kDescriptors || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return false;
    // The magic, then each argument, every one ended by a zero byte.
    const char* at = request.Data;
    const char* const end = at + size;
    if (end[-1] != '\0' || std::strcmp(at, kRequestMagic) != 0)
        return false;
    std::size_t count = 0;
    for (at += std::strlen(at) + 1; at < end; at += std::strlen(at) + 1) {
        if (count == kMaxArguments || !IsServableArgument(at))
            return false;
        request.Arguments[count++] = at;
    }
    request.Arguments[count] = nullptr;
    return true;
}

// Ends a served test's process once gtest has printed the run's summary (the printer hears of the
// end before this listener, which comes before it in the list), with the status RUN_ALL_TESTS would
// return. What gtest does after that only puts its registry back in order for another round, and
// would copy every page of it into this process.
class TEndAfterTheSummary : public testing::EmptyTestEventListener {
    void OnTestIterationEnd(const testing::UnitTest& unitTest, int) override { EndTheTest(unitTest.Passed() ? 0 : 1); }
};

void EndAfterTheSummary() {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    // gtest's own listeners (the XML report's too, with GTEST_OUTPUT) hear of the end first.
    testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    testing::TestEventListener* report = listeners.Release(listeners.default_xml_generator());
    listeners.Append(new TEndAfterTheSummary);
    for (testing::TestEventListener* own : {printer, report})
        if (own)
            listeners.Append(own);
}

// In the forked child: leaves the server behind and becomes the test's process.
void BecomeTheTest(pid_t server, int listener, int connection) {
    TRequest& request = Serving.Request;
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // A process group of its own, so that a test that outlives its launcher ends with everything
    // it started; and no test outlives its server.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server)
        ::_exit(127);
    for (int i = 0; i < 3; ++i) {
        if (::dup2(request.Descriptors[i], i) < 0)
            ::_exit(127);
    }
    // The end mark stays open, closed on exec: only this process marks.
    if (EndMark >= 0)
        ::close(EndMark);
    EndMark = request.Descriptors[3];
    request.Descriptors[3] = -1;
    request.Close();
    ::close(listener);
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    ::close(connection);
    for (std::size_t i = 0; i < Serving.RunningCount; ++i)
        if (Serving.Running[i].Connection >= 0)
            ::close(Serving.Running[i].Connection);
    for (const char* const* argument = request.Arguments; *argument; ++argument) {
        if (std::strcmp(*argument, "--gtest_also_run_disabled_tests") == 0)
            GTEST_FLAG_SET(also_run_disabled_tests, true);
        else
            GTEST_FLAG_SET(filter, std::strchr(*argument, '=') + 1);
    }
}

void Answer(TRunning& run, int status) {
    if (run.Connection < 0)
        return;
    ::send(run.Connection, &status, sizeof status, MSG_NOSIGNAL);
    ::close(run.Connection);
    run.Connection = -1;
}

} // namespace

int ServeTests(const char* spec) {
    char* colon = nullptr;
    const long readyFd = std::strtol(spec, &colon, 10);
    if (*colon != ':' || readyFd < 0)
        return 2;
    const std::string path = colon + 1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path || !SingleThreaded())
        return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0)
        return 2;
    struct stat bound {};
    ::stat(path.c_str(), &bound);
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGCHLD, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Every test's process ends after the summary: its listeners are put in order once, here.
    if (!VGL_TEST_SANITIZED)
        EndAfterTheSummary();
    const char ready = 1;
    if (::write(int(readyFd), &ready, 1) != 1)
        return 2;
    ::close(int(readyFd));

    const pid_t server = ::getpid();
    TRunning* const running = Serving.Running;
    std::size_t& count = Serving.RunningCount;
    pollfd* const watched = Serving.Watched;
    auto lastSeen = std::chrono::steady_clock::now();
    while (!Stopping) {
        // At kMaxRunning tests the next launcher waits in the listener's queue.
        watched[0] = {count < kMaxRunning ? listener : -1, POLLIN, 0};
        watched[1] = {SignalPipe[0], POLLIN, 0};
        for (std::size_t i = 0; i < count; ++i)
            watched[2 + i] = {running[i].Connection, POLLIN, 0}; // a closed one (-1) is skipped
        int timeout = -1;
        if (count == 0) {
            const auto left = kIdle - (std::chrono::steady_clock::now() - lastSeen);
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
        }
        const std::size_t polled = 2 + count;
        if (::poll(watched, polled, timeout) < 0 && errno != EINTR)
            break;

        // A launcher that went away (ctest's time limit, an interrupt) takes its test with it.
        for (std::size_t i = 2; i < polled; ++i)
            if (watched[i].revents && running[i - 2].Connection == watched[i].fd) {
                ::kill(-running[i - 2].Pid, SIGKILL);
                ::close(running[i - 2].Connection);
                running[i - 2].Connection = -1;
            }
        if (watched[1].revents) {
            char drain[64];
            while (::read(SignalPipe[0], drain, sizeof drain) > 0) {
            }
            int status = 0;
            for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
                for (std::size_t i = 0; i < count; ++i)
                    if (running[i].Pid == pid) {
                        Answer(running[i], status);
                        running[i] = running[--count];
                        break;
                    }
            lastSeen = std::chrono::steady_clock::now();
        }
        if (watched[0].revents & POLLIN) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            lastSeen = std::chrono::steady_clock::now();
            TRequest& request = Serving.Request;
            if (!Receive(connection, request)) {
                request.Close();
                ::close(connection); // the launcher runs the test itself
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                BecomeTheTest(server, listener, connection);
                return kRunTheTest;
            }
            request.Close();
            if (pid < 0) {
                ::close(connection);
                continue;
            }
            ::setpgid(pid, pid); // as the child does, so that either order leaves it a group to end
            running[count++] = {pid, connection};
        }
    }

    // Ending: the socket first, so that the next launcher starts a new server.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
        ::unlink(path.c_str());
    ::close(listener);
    for (std::size_t i = 0; i < count; ++i) {
        ::kill(-running[i].Pid, SIGKILL);
        int status = 0;
        ::waitpid(running[i].Pid, &status, 0);
        Answer(running[i], status);
    }
    return 0;
}

void TakeEndMark() {
    const char* value = std::getenv(kEndMarkVariable);
    if (!value)
        return;
    char* colon = nullptr;
    const long fd = std::strtol(value, &colon, 10);
    const long parent = *colon == ':' ? std::strtol(colon + 1, nullptr, 10) : 0;
    ::unsetenv(kEndMarkVariable);
    // A variable a person set by hand, or one a program passed on to another, names no pipe of
    // this process's launcher.
    struct stat file {};
    if (fd < 3 || fd > INT_MAX || parent != long(::getppid()) || ::fstat(int(fd), &file) != 0 ||
        !S_ISFIFO(file.st_mode) || ::fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0)
        return;
    if (EndMark >= 0)
        ::close(EndMark);
    EndMark = int(fd);
}

void MarkTheEnd() {
    if (EndMark < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(EndMark, &byte, 1);
    ::close(EndMark);
    EndMark = -1;
}

void EndTheTest(int status) {
    MarkTheEnd();
    if (VGL_TEST_SANITIZED)
        std::exit(status);
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace vgl::test
