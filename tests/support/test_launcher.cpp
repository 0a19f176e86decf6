// What ctest runs for each test of a test program (tests/support/test_server.h):
//
//   vgl_test_launcher <program> [--gtest_filter=<test>] [--gtest_also_run_disabled_tests]
//       Runs the test in a process forked from the program's server, starting the server when
//       none serves this program file, folder and environment, and ends as the test's process
//       ended: its exit code, or the same signal; but a process that ended with 0 before gtest's
//       summary (an exit in a test) fails, with a line that says so. Any other argument,
//       VGL_TEST_SERVER=0, or a server that cannot be had runs the program itself, as ctest
//       would, in a child of the launcher that the same verdict applies to.
//
//   vgl_test_launcher --reap <command> [argument...]
//       Runs the command (./test.sh: ctest) and ends with its status once the servers its tests
//       started have ended too: they become this process's children, so their time counts in a
//       measurement of the whole run (/usr/bin/time), and none outlives the run.
//
// The launcher starts once for every test, so its own start must cost next to nothing: it is linked
// statically and loads no shared library.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_server.h"

extern char** environ;

namespace {

using vgl::test::IsServableArgument;
using vgl::test::kEndMarkVariable;
using vgl::test::kRequestMagic;
using vgl::test::kServeTestsOption;

// The pipe a test's process marks its end on (tests/support/test_server.h): read without waiting,
// once the process has ended.
struct TEndMark {
    int Read = -1, Write = -1;

    TEndMark() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::fprintf(stderr, "vgl_test_launcher: cannot make a pipe: %s\n", std::strerror(errno));
            ::_exit(127);
        }
        Read = ends[0];
        Write = ends[1];
    }
    ~TEndMark() {
        for (const int fd : {Read, Write})
            if (fd >= 0)
                ::close(fd);
    }
    // Once the test's process has it: a mark only it (or what it started) can make.
    void CloseWrite() {
        ::close(Write);
        Write = -1;
    }
    bool Marked() const {
        char byte = 0;
        return ::read(Read, &byte, 1) == 1;
    }
};

// Ends as the test's process ended, so that ctest reports a crash as the crash it was; and one that
// ended with 0 without marking its end as failed: it has not run all it was asked to.
[[noreturn]] void EndAs(int status, const TEndMark& mark, char** program) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !mark.Marked()) {
        const char* test = "the tests";
        for (char** argument = program + 1; *argument; ++argument)
            if (std::strncmp(*argument, "--gtest_filter=", 15) == 0)
                test = *argument + 15;
        std::fprintf(stderr,
                     "vgl_test_launcher: %s ended with status 0 before gtest's summary (an exit in a test?): "
                     "failed\n",
                     test);
        ::_exit(1);
    }
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        ::sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::raise(WTERMSIG(status));
        ::_exit(128 + WTERMSIG(status));
    }
    ::_exit(127);
}

// Runs the program in a child, as ctest would have run it, with the end mark in kEndMarkVariable.
[[noreturn]] void RunDirectly(char** program) {
    TEndMark mark;
    const pid_t launcher = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // ctest's time limit ends the launcher: the program ends with it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != launcher || ::fcntl(mark.Write, F_SETFD, 0) != 0)
            ::_exit(127);
        const std::string value = std::to_string(mark.Write) + ":" + std::to_string(launcher);
        ::setenv(kEndMarkVariable, value.c_str(), 1);
        ::execv(program[0], program);
        std::fprintf(stderr, "vgl_test_launcher: cannot run %s: %s\n", program[0], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) {
        std::fprintf(stderr, "vgl_test_launcher: cannot run %s: %s\n", program[0], std::strerror(errno));
        ::_exit(127);
    }
    mark.CloseWrite();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            ::_exit(127);
    EndAs(status, mark, program);
}

void Mix(std::uint64_t& hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    hash = (hash ^ 0xff) * 0x100000001b3ULL; // a field's end
}

// The server's socket: one for each program file (as built), working folder and environment, so
// that what the program read before main is what the test would have read.
bool SocketPath(const char* program, std::string& folder, std::string& path) {
    char real[PATH_MAX];
    char cwd[PATH_MAX];
    struct stat file {};
    if (!::realpath(program, real) || ::stat(real, &file) != 0 || !::getcwd(cwd, sizeof cwd))
        return false;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    Mix(hash, real, std::strlen(real));
    const std::int64_t identity[] = {std::int64_t(file.st_dev), std::int64_t(file.st_ino), std::int64_t(file.st_size),
                                     file.st_mtim.tv_sec, file.st_mtim.tv_nsec};
    Mix(hash, identity, sizeof identity);
    Mix(hash, cwd, std::strlen(cwd));
    std::vector<const char*> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    std::sort(variables.begin(), variables.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    for (const char* variable : variables)
        Mix(hash, variable, std::strlen(variable));

    const char* temp = std::getenv("TMPDIR");
    folder = std::string(temp && *temp ? temp : "/tmp") + "/vgl-test-servers-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Only a folder of this user's own, which no one else can write to.
    struct stat own {};
    if (::lstat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != ::getuid() ||
        (own.st_mode & 077) != 0)
        return false;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
    path = folder + name;
    return path.size() < sizeof(sockaddr_un::sun_path);
}

int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Starts the program as a server of its own session, apart from this test's output, and waits
// until it listens (or gave up: a program that cannot serve ends without a word).
bool StartServer(const char* program, const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        const int readyFd = ::dup(ready[1]); // without O_CLOEXEC
        const std::string option = kServeTestsOption + std::to_string(readyFd) + ":" + path;
        char* arguments[] = {const_cast<char*>(program), const_cast<char*>(option.c_str()), nullptr};
        // The server binds its libraries' symbols as it starts, once, so that no test's process
        // looks them up again (each lookup writes pages the fork copies); it takes the variables
        // out again before it serves, so its tests see the environment this launcher has.
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            environment.push_back(*variable);
        static char bindNow[] = "LD_BIND_NOW=1";
        static char added[] = "VGL_TEST_SERVER_BIND_NOW=1";
        if (!std::getenv("LD_BIND_NOW") && !std::getenv("VGL_TEST_SERVER_BIND_NOW")) {
            environment.push_back(bindNow);
            environment.push_back(added);
        }
        environment.push_back(nullptr);
        ::execve(program, arguments, environment.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    // A program's start takes a fraction of a second, more on a busy machine.
    pollfd readable{ready[0], POLLIN, 0};
    char byte = 0;
    const bool listening = pid > 0 && ::poll(&readable, 1, 120000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return listening;
}

int ServerFor(const char* program) {
    std::string folder, path;
    if (!SocketPath(program, folder, path))
        return -1;
    int connection = Connect(path);
    if (connection >= 0)
        return connection;
    // One launcher at a time starts a server; the others then find it.
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return -1;
    connection = Connect(path);
    if (connection < 0) {
        ::unlink(path.c_str()); // a server that ended without removing it
        if (StartServer(program, path))
            connection = Connect(path);
    }
    ::close(lock);
    return connection;
}

bool SendRequest(int connection, char** arguments, int endMark) {
    std::string data(kRequestMagic, sizeof kRequestMagic);
    for (char** argument = arguments; *argument; ++argument)
        data.append(*argument, std::strlen(*argument) + 1);
    int descriptors[4] = {0, 1, 2, endMark};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof descriptors)] = {};
    iovec part{data.data(), data.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof descriptors);
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    return ::sendmsg(connection, &message, MSG_NOSIGNAL) == ssize_t(data.size());
}

int Launch(char** program) {
    const char* choice = std::getenv("VGL_TEST_SERVER");
    bool servable = !(choice && std::strcmp(choice, "0") == 0);
    for (char** argument = program + 1; *argument && servable; ++argument)
        servable = IsServableArgument(*argument);
    for (int fd = 0; fd < 3 && servable; ++fd)
        servable = ::fcntl(fd, F_GETFD) >= 0;
    if (!servable)
        RunDirectly(program);
    const int connection = ServerFor(program[0]);
    if (connection < 0)
        RunDirectly(program);
    {
        TEndMark mark;
        if (SendRequest(connection, program + 1, mark.Write)) {
            mark.CloseWrite();
            int status = 0;
            ssize_t got;
            while ((got = ::recv(connection, &status, sizeof status, 0)) < 0 && errno == EINTR) {
            }
            if (got == ssize_t(sizeof status))
                EndAs(status, mark, program);
        }
    }
    // The server could not run the test (or ended while it ran, taking the test along): the test
    // runs as a program of its own, with an end mark of its own.
    ::close(connection);
    RunDirectly(program);
}

void Nothing(int) {}

int Reap(char** command) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::fprintf(stderr, "vgl_test_launcher: cannot adopt the test servers: %s\n", std::strerror(errno));
        return 127;
    }
    // An interrupt is the command's to answer; the servers are ended after it.
    ::signal(SIGINT, Nothing);
    ::signal(SIGTERM, Nothing);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(command[0], command);
        std::fprintf(stderr, "vgl_test_launcher: cannot run %s: %s\n", command[0], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0)
        return 127;
    int result = 127;
    for (int status;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (ended < 0 && errno != EINTR)
            break;
    }
    // The servers left: each ends on SIGTERM, the rest when idle.
    const std::string children = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
    if (FILE* list = std::fopen(children.c_str(), "r")) {
        for (long child; std::fscanf(list, "%ld", &child) == 1;)
            ::kill(pid_t(child), SIGTERM);
        std::fclose(list);
    }
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--reap") == 0)
        return Reap(argv + 2);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vgl_test_launcher <test program> [gtest argument...]\n"
                             "       vgl_test_launcher --reap <command> [argument...]\n");
        return 2;
    }
    return Launch(argv + 1);
}
