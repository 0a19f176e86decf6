// The launcher ctest runs every test with (tests/support/test_server.h): a test forked from its
// program's server ends as the same test run as a program of its own, in the same environment and
// folder, each time from a program that has run nothing; a test that ends with status 0 before
// gtest's summary fails either way; whatever it cannot serve runs as a program; a test whose
// launcher is killed is ended, and one that hangs ends at its entry's time limit with its name;
// and `--reap` leaves no server behind.
// The tests run the fixture of tests/support/launcher/fixture both ways, with servers of their own.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/rows.h"

namespace vgl::test {
extern const char* const kTestLauncher;
extern const char* const kLauncherFixture;
extern const char* const kLauncherFixtureEntries;
extern const char* const kCTest;
extern const char* const kBuildDir;
extern const int kEntryTimeLimit;
} // namespace vgl::test

namespace vgl {
namespace {

namespace fs = std::filesystem;

struct TRun {
    int Status = -1; // as waitpid gives it
    pid_t Pid = -1;  // of the process started: the launcher
    std::string Output, Errors;
    bool Stopped = false; // killed at the deadline
};

// Runs `arguments` with the variables `environment` added, in `folder`, and collects what it
// writes. `started` hears of the process before it is waited for; with it, what the process
// writes is dropped: a test it left running would keep the pipes open. A process still running
// after `deadline` is killed.
TRun RunCommand(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                const fs::path& folder, const std::function<void(pid_t)>& started = nullptr,
                std::chrono::seconds deadline = std::chrono::hours(1)) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    TRun run;
    run.Pid = ::fork();
    if (run.Pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(started ? null : out[1], 1);
        ::dup2(started ? null : err[1], 2);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (started)
        started(run.Pid);
    pollfd streams[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[] = {&run.Output, &run.Errors};
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (int open = 2; open > 0;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // What it started may hold the pipes on: they are the test's to end (TearDown).
            ::kill(run.Pid, SIGKILL);
            run.Stopped = true;
            for (const pollfd& stream : streams)
                if (stream.fd >= 0)
                    ::close(stream.fd);
            break;
        }
        ::poll(streams, 2, int(left.count()) + 1);
        for (int i = 0; i < 2; ++i)
            if (streams[i].fd >= 0 && streams[i].revents) {
                char buffer[4096];
                const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, std::size_t(n));
                } else {
                    ::close(streams[i].fd);
                    streams[i].fd = -1;
                    --open;
                }
            }
    }
    ::waitpid(run.Pid, &run.Status, 0);
    return run;
}

// gtest's verdict lines without their times.
std::string Verdicts(const std::string& output) {
    static const std::regex time(R"( \([0-9]+ ms( total)?\))");
    std::istringstream lines(output);
    std::string verdicts;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("["))
            verdicts += std::regex_replace(line, time, "") + "\n";
    return verdicts;
}

std::string Ending(int status) {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Each test has servers of its own, in a socket folder of its own, and ends them: they are its
// children once their launchers have gone.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vgl_launcher_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FTemp = pattern;
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override {
        std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
        for (pid_t child; children >> child;)
            ::kill(child, SIGTERM);
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        std::error_code ignored;
        fs::remove_all(FTemp, ignored);
    }

    TRun Launch(const std::vector<std::string>& arguments, bool served,
                std::map<std::string, std::string> environment = {},
                const std::function<void(pid_t)>& started = nullptr) {
        std::vector<std::string> command = {test::kTestLauncher};
        command.insert(command.end(), arguments.begin(), arguments.end());
        environment["TMPDIR"] = FTemp.string();
        environment["VGL_TEST_SERVER"] = served ? "1" : "0";
        return RunCommand(command, environment, FTemp, started);
    }
    TRun Fixture(const std::string& filter, bool served, std::map<std::string, std::string> environment = {}) {
        return Launch({test::kLauncherFixture, "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"}, served,
                      std::move(environment));
    }
    int Servers() const {
        int count = 0;
        const fs::path folder = FTemp / ("vgl-test-servers-" + std::to_string(::getuid()));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            count += entry.is_socket();
        return count;
    }

    fs::path FTemp;
};

struct TEndingCase {
    const char* Name;
    const char* Test;
    const char* Ending;
    const char* Output; // in what it writes to its output
    const char* Errors; // in what it writes to its errors
};

const TEndingCase kEndings[] = {
    {"APassingTest", "Fixture.Passes", "exit 0", "[       OK ] Fixture.Passes", ""},
    {"AFailingTest", "Fixture.Fails", "exit 1", "fails on purpose", ""},
    {"AnAbortedTest", "Fixture.Aborts", "signal Aborted", "[ RUN      ] Fixture.Aborts", ""},
    {"AnExitInTheMiddle", "Fixture.ExitsMidway", "exit 3", "[ RUN      ] Fixture.ExitsMidway", ""},
    {"BothStreams", "Fixture.WritesBothStreams", "exit 0", "to the output", "to the errors"},
    {"ASkippedTest", "Fixture.SkipsItself", "exit 0", "[  SKIPPED ] Fixture.SkipsItself", ""},
    {"WhatItsProcessMade", "Fixture.CountsWhatItsProcessMade", "exit 0", "[       OK ]", ""},
    {"ADisabledTestAskedFor", "Fixture.DISABLED_RunsWhenAsked", "exit 0", "[       OK ] Fixture.DISABLED", ""},
    {"ADeathTestThatRunsTheProgramAgain", "Fixture.RunsADeathTestAgain", "exit 0", "[       OK ]", ""},
    {"NoTestOfThatName", "Fixture.NoSuchTest", "exit 0", "0 tests from 0 test suites ran", ""},
    // Ended with status 0 before gtest's summary: failed, with a line that says so.
    {"AnExitWithZeroInTheMiddle", "Fixture.ExitsEarly", "exit 1", "[ RUN      ] Fixture.ExitsEarly",
     "Fixture.ExitsEarly ended with status 0 before gtest's summary"},
    {"AFailureThenAnExitWithZero", "Fixture.FailsThenExitsEarly", "exit 1", "fails on purpose",
     "Fixture.FailsThenExitsEarly ended with status 0 before gtest's summary"},
    {"AnEndWithZeroAtOnce", "Fixture.EndsEarlyAtOnce", "exit 1", "[ RUN      ] Fixture.EndsEarlyAtOnce",
     "Fixture.EndsEarlyAtOnce ended with status 0 before gtest's summary"},
    // ... but not a death test's child or a forked child that ends so.
    {"ChildrenThatEndWithZero", "Fixture.HasChildrenThatEndEarly", "exit 0", "[       OK ] Fixture.HasChildren", ""},
};

class LauncherEndings : public Launcher, public ::testing::WithParamInterface<TEndingCase> {};

// Served twice from one server (the second from a server that has served a test before) and run as
// a program: the same ending and the same verdicts each time.
TEST_P(LauncherEndings, AsTheProgramWould) {
    const TEndingCase& c = GetParam();
    const TRun alone = Fixture(c.Test, false);
    EXPECT_EQ(Ending(alone.Status), c.Ending) << alone.Output << alone.Errors;
    EXPECT_NE(alone.Errors.find(c.Errors), std::string::npos) << alone.Errors;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("served, round " + std::to_string(round + 1));
        const TRun served = Fixture(c.Test, true);
        EXPECT_EQ(Ending(served.Status), c.Ending) << served.Output << served.Errors;
        EXPECT_EQ(Verdicts(served.Output), Verdicts(alone.Output));
        EXPECT_NE(served.Output.find(c.Output), std::string::npos) << served.Output;
        EXPECT_NE(served.Errors.find(c.Errors), std::string::npos) << served.Errors;
    }
    EXPECT_EQ(Servers(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, LauncherEndings, ::testing::ValuesIn(kEndings), test::RowName());

// What the test printed: "value=... folder=..."; and its process id.
std::string Reported(const TRun& run) {
    const std::size_t at = run.Output.find("value=");
    return at == std::string::npos ? run.Output : run.Output.substr(at, run.Output.find('\n', at) - at);
}

TEST_F(Launcher, ATestSeesTheVariablesAndFolderItWasLaunchedWith) {
    const std::string folder = fs::canonical(FTemp).string();
    EXPECT_EQ(Reported(Fixture("Fixture.ReportsItsEnvironmentAndFolder", true, {{"VGL_FIXTURE_VALUE", "one"}})),
              "value=one folder=" + folder);
    // Other variables: another server, which read them before main as the test would have.
    EXPECT_EQ(Reported(Fixture("Fixture.ReportsItsEnvironmentAndFolder", true, {{"VGL_FIXTURE_VALUE", "two"}})),
              "value=two folder=" + folder);
    EXPECT_EQ(Reported(Fixture("Fixture.ReportsItsEnvironmentAndFolder", true)), "value=(none) folder=" + folder);
    EXPECT_EQ(Servers(), 3);
    // Every variable, in its order, with nothing the server's start was given besides.
    const auto environment = [](const TRun& run) {
        const std::size_t at = run.Output.find("environment=");
        return at == std::string::npos ? run.Output : run.Output.substr(at, run.Output.find('\n', at) - at);
    };
    const TRun alone = Fixture("Fixture.ReportsItsEnvironmentAndFolder", false);
    const TRun served = Fixture("Fixture.ReportsItsEnvironmentAndFolder", true);
    EXPECT_NE(environment(alone).find("VGL_TEST_SERVER=0;"), std::string::npos) << alone.Output;
    EXPECT_EQ(environment(served),
              std::regex_replace(environment(alone), std::regex("VGL_TEST_SERVER=0;"), "VGL_TEST_SERVER=1;"));
}

// The process id the test printed ("pid"), or its parent's ("parent").
pid_t ReportedPid(const TRun& run, const std::string& which = "pid") {
    const std::size_t at = run.Output.find(which + "=");
    return at == std::string::npos ? -1 : pid_t(std::atoi(run.Output.c_str() + at + which.size() + 1));
}

TEST_F(Launcher, AServedTestRunsInAProcessOfItsOwnAndAnUnservedOneInTheLaunchersChild) {
    const std::string test = "--gtest_filter=Fixture.ReportsItsEnvironmentAndFolder";
    // Unserved, the launcher runs the program and waits for it.
    const TRun alone = Launch({test::kLauncherFixture, test}, false);
    EXPECT_EQ(ReportedPid(alone, "parent"), alone.Pid) << alone.Output;
    EXPECT_NE(ReportedPid(alone), alone.Pid);
    EXPECT_EQ(Servers(), 0);
    // Served, each test has a process of its own, forked from the server.
    const TRun first = Launch({test::kLauncherFixture, test}, true);
    const TRun second = Launch({test::kLauncherFixture, test}, true);
    for (const TRun* served : {&first, &second}) {
        EXPECT_EQ(Ending(served->Status), "exit 0") << served->Errors;
        EXPECT_GT(ReportedPid(*served), 0) << served->Output;
        EXPECT_NE(ReportedPid(*served), served->Pid);
    }
    EXPECT_NE(ReportedPid(first), ReportedPid(second));
    EXPECT_EQ(Servers(), 1);
}

// A request holds a few arguments; one with more still ends as the program would, and the server
// that had it serves the next test.
TEST_F(Launcher, ATestWithManyArgumentsLeavesTheServerServing) {
    const std::string test = "--gtest_filter=Fixture.ReportsItsEnvironmentAndFolder";
    const TRun first = Launch({test::kLauncherFixture, test}, true);
    std::vector<std::string> arguments = {test::kLauncherFixture, test};
    arguments.insert(arguments.end(), 40, "--gtest_also_run_disabled_tests");
    const TRun many = Launch(arguments, true);
    EXPECT_EQ(Ending(many.Status), "exit 0") << many.Errors;
    EXPECT_NE(many.Output.find("[       OK ] Fixture.ReportsItsEnvironmentAndFolder"), std::string::npos)
        << many.Output;
    const TRun next = Launch({test::kLauncherFixture, test}, true);
    EXPECT_EQ(Ending(next.Status), "exit 0") << next.Errors;
    EXPECT_GT(ReportedPid(first, "parent"), 0) << first.Output;
    EXPECT_EQ(ReportedPid(next, "parent"), ReportedPid(first, "parent")) << next.Output;
}

TEST_F(Launcher, ArgumentsTheServerDoesNotTakeRunTheProgramItself) {
    const TRun listed = Launch({test::kLauncherFixture, "--gtest_list_tests"}, true);
    EXPECT_EQ(Ending(listed.Status), "exit 0");
    EXPECT_NE(listed.Output.find("Fixture.\n  Passes\n"), std::string::npos) << listed.Output;
    EXPECT_EQ(Servers(), 0);
}

// How many times of 20 ms a test waits for a process to start or end: a bound for a machine under
// any load, not a measure of speed.
constexpr int kPatience = 3000;

TEST_F(Launcher, AKilledLauncherTakesItsTestAlong) {
    const fs::path pidFile = FTemp / "test.pid";
    pid_t test = 0;
    const TRun run = Launch({test::kLauncherFixture, "--gtest_filter=Fixture.Hangs"}, true,
                            {{"VGL_FIXTURE_PID_FILE", pidFile.string()}}, [&](pid_t launcher) {
                                // The test says who it is once it runs; then its launcher goes, as
                                // ctest's time limit ends it.
                                for (int wait = 0; test == 0 && wait < kPatience; ++wait) {
                                    std::ifstream(pidFile) >> test;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                }
                                ::kill(launcher, SIGKILL);
                            });
    EXPECT_EQ(Ending(run.Status), "signal Killed");
    ASSERT_GT(test, 0);
    // The test's process is the server's child: it is gone once the server has ended and reaped it.
    for (int wait = 0; wait < kPatience && ::kill(test, 0) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::kill(test, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The server serves on.
    EXPECT_EQ(Ending(Fixture("Fixture.Passes", true, {{"VGL_FIXTURE_PID_FILE", pidFile.string()}}).Status), "exit 0");
    EXPECT_EQ(Servers(), 1);
}

TEST_F(Launcher, ARebuiltProgramGetsAServerOfItsOwn) {
    const fs::path copy = FTemp / "fixture";
    fs::copy_file(test::kLauncherFixture, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const auto runCopy = [&] { return Launch({copy.string(), "--gtest_filter=Fixture.Passes"}, true); };
    EXPECT_EQ(Ending(runCopy().Status), "exit 0");
    // Rebuilt: the file changes (here only its time).
    const timespec times[] = {{0, UTIME_OMIT}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    EXPECT_EQ(Ending(runCopy().Status), "exit 0");
    EXPECT_EQ(Servers(), 2);
}

struct THangCase {
    const char* Name;
    bool Served;
};

const THangCase kHangs[] = {{"Served", true}, {"AsAProgram", false}};

class LauncherUnderCTest : public Launcher, public ::testing::WithParamInterface<THangCase> {};

// ctest runs the fixture's entries, made as every test program's are but with a limit of a few
// seconds: the hanging test ends at it, named, and its process with it.
TEST_P(LauncherUnderCTest, AHangingTestEndsAtItsEntrysTimeLimitWithItsName) {
    std::ofstream(FTemp / "CTestTestfile.cmake") << "include(\"" << test::kLauncherFixtureEntries << "\")\n";
    const fs::path pidFile = FTemp / "test.pid";
    const TRun run = RunCommand({test::kCTest, "--test-dir", FTemp.string(), "-R", "^Fixture\\.Hangs$"},
                                {{"TMPDIR", FTemp.string()},
                                 {"VGL_TEST_SERVER", GetParam().Served ? "1" : "0"},
                                 {"VGL_FIXTURE_PID_FILE", pidFile.string()}},
                                FTemp, nullptr, std::chrono::minutes(5));
    ASSERT_FALSE(run.Stopped) << "no time limit ended the hanging test\n" << run.Output << run.Errors;
    EXPECT_NE(Ending(run.Status), "exit 0");
    EXPECT_TRUE(std::regex_search(run.Output, std::regex(R"(Test +#[0-9]+: Fixture\.Hangs \.+\*\*\*Timeout)")))
        << run.Output << run.Errors;
    EXPECT_NE(run.Output.find("Fixture.Hangs (Timeout)"), std::string::npos) << run.Output;
    // Its process is gone (on a machine too busy to have started it in time there is none); one
    // whose launcher has gone is this test's child once it ended.
    pid_t test = 0;
    std::ifstream(pidFile) >> test;
    const auto running = [](pid_t pid) {
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        const std::size_t state = stat.rfind(") ");
        return state != std::string::npos && stat.compare(state + 2, 1, "Z") != 0;
    };
    for (int wait = 0; test > 0 && wait < kPatience && running(test); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (test > 0) {
        EXPECT_FALSE(running(test)) << "the hanging test's process " << test << " outlived its entry";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LauncherUnderCTest, ::testing::ValuesIn(kHangs), test::RowName());

// Every entry ctest runs in this build, slow or not, has a limit ctest applies itself, at most the
// build's (VGL_TEST_TIMEOUT): a hang anywhere fails with its name instead of holding the run.
TEST_F(Launcher, EveryEntryOfTheBuildHasATimeLimit) {
    const char* script = R"(
import json, subprocess, sys
shown = subprocess.run([sys.argv[1], "--test-dir", sys.argv[2], "--show-only=json-v1"],
                       check=True, capture_output=True, text=True).stdout
entries = json.loads(shown)["tests"]
for entry in entries:
    if entry["name"].endswith("_NOT_BUILT"):
        continue
    properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
    limit = float(properties.get("TIMEOUT", 0))
    if not 0 < limit <= int(sys.argv[3]):
        print("no fitting limit:", entry["name"], limit)
print("entries:", len(entries))
)";
    const TRun run = RunCommand(
        {"/usr/bin/python3", "-c", script, test::kCTest, test::kBuildDir, std::to_string(test::kEntryTimeLimit)}, {},
        FTemp);
    EXPECT_EQ(Ending(run.Status), "exit 0") << run.Errors;
    EXPECT_TRUE(std::regex_match(run.Output, std::regex("entries: [1-9][0-9]*\n"))) << run.Output.substr(0, 4000);
}

TEST_F(Launcher, ReapingEndsWithTheCommandAndTheServersItLeft) {
    const TRun run =
        Launch({"--reap", test::kTestLauncher, test::kLauncherFixture, "--gtest_filter=Fixture.Passes"}, true);
    EXPECT_EQ(Ending(run.Status), "exit 0") << run.Errors;
    // The server removes its socket as it ends.
    EXPECT_EQ(Servers(), 0);
    EXPECT_EQ(Ending(Launch({"--reap", "/bin/sh", "-c", "exit 5"}, true).Status), "exit 5");
}

} // namespace
} // namespace vgl
