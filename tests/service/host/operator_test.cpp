// What the operator meets: the usage and the refusal of an unknown switch or of a switch's value,
// which start nothing, the line on a limit of open files too low for the connections and the
// README's figures of it, and the log's call line of a request whose parcel number holds line
// breaks.

#include <fcntl.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/net/http_listener.h"
#include "platform/net/http_places.h"
#include "tests/service/host/program_support.h"
#include "tests/support/rows.h"

namespace {

using namespace vgl::hosttest;

struct THelpCase {
    const char* Name;
    const char* Switch;
};

class ProgramHelp : public ::testing::TestWithParam<THelpCase> {};

// The usage names the switches, the port and the addresses it listens on, what is served and the
// log folder, in lines that fit 80 columns, and the program ends with 0 without serving or making
// its log folder.
TEST_P(ProgramHelp, PrintsTheUsageAndEnds) {
    TProgramCopy copy(std::string("help_") + GetParam().Name);
    EXPECT_EQ(TProgramCopy::Wait(copy.Start({GetParam().Switch}), std::chrono::seconds(20)), 0) << copy.Stderr();
    const std::string usage = ReadFile(copy.Folder / "stdout.txt");
    const std::string logFolder = (copy.Folder / "log").string() + "/";
    std::istringstream lines(usage);
    // A folder deeper than a line stands whole on a line of its own.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() <= 80 || line == logFolder) << line.size() << " columns: " << line;
    // The phrases as they read, wherever the lines are cut.
    std::string text = usage;
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (const char* phrase : {"Usage: geolabel_service", "-standalone", "-port=N", "-install", "-uninstall", "-silent",
                               "-help", "port 8099", "every IPv4 address", "/SOAP", "PrintGeoLabelAsPDF"})
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase << "\n" << usage;
    EXPECT_NE(text.find("Log files go to " + logFolder), std::string::npos) << usage;
    EXPECT_EQ(copy.Stderr(), "");
    EXPECT_FALSE(fs::exists(copy.Folder / "log"));
}

const THelpCase kHelpCases[] = {
    {"Dash", "-help"}, {"TwoDashes", "--help"}, {"Question", "-?"}, {"SlashQuestion", "/?"}, {"Capitals", "/HELP"},
};
INSTANTIATE_TEST_SUITE_P(Switches, ProgramHelp, ::testing::ValuesIn(kHelpCases), vgl::test::RowName());

struct TUnknownCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Line;
};

class ProgramUnknownSwitch : public ::testing::TestWithParam<TUnknownCase> {};

// An argument the program does not take: one line that names it, exit code 2, nothing served and
// no log folder made.
TEST_P(ProgramUnknownSwitch, IsNamedAndStartsNothing) {
    TProgramCopy copy(std::string("unknown_") + GetParam().Name);
    EXPECT_EQ(TProgramCopy::Wait(copy.Start(GetParam().Args), std::chrono::seconds(20)), 2);
    EXPECT_EQ(copy.Stderr(), GetParam().Line);
    EXPECT_EQ(ReadFile(copy.Folder / "stdout.txt"), "");
    EXPECT_FALSE(fs::exists(copy.Folder / "log"));
}

const TUnknownCase kUnknownCases[] = {
    {"Word", {"-standalone", "-verbose"}, "geolabel_service: unknown switch \"-verbose\" (-help lists the switches)\n"},
    {"PortWithASlash", {"/port=8101"}, "geolabel_service: unknown switch \"/port=8101\" (-help lists the switches)\n"},
    {"ControlCharacters",
     {"-\x1B[2J\n"},
     "geolabel_service: unknown switch \"-\\x1B[2J\\n\" (-help lists the switches)\n"},
};
INSTANTIATE_TEST_SUITE_P(Arguments, ProgramUnknownSwitch, ::testing::ValuesIn(kUnknownCases), vgl::test::RowName());

struct TRefusedValueCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Named; ///< what the one line says of the value
};

class ProgramRefusedValue : public ::testing::TestWithParam<TRefusedValueCase> {};

// A port switch that names no port, or a proxy switch that names no address, stops the start as a
// port out of range does: one line that names it, exit code 1, nothing served (the program would
// otherwise go on serving on port 8099, or in window mode).
TEST_P(ProgramRefusedValue, StopsTheStart) {
    TProgramCopy copy(std::string("refused_") + GetParam().Name);
    EXPECT_EQ(TProgramCopy::Wait(copy.Start(GetParam().Args), std::chrono::seconds(20)), 1);
    const std::string reason = copy.Stderr();
    EXPECT_NE(reason.find(GetParam().Named), std::string::npos) << reason;
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    EXPECT_NE(copy.LogText().find(GetParam().Named), std::string::npos);
}

const TRefusedValueCase kRefusedValueCases[] = {
    {"PortWithoutValue", {"-standalone", "-port="}, "\"-port=\" names no port"},
    {"PortOfLetters", {"-port=abc"}, "\"-port=abc\" names no port"},
    {"PortWithLetters", {"-standalone", "-port=80x"}, "\"-port=80x\" names no port"},
    {"ProxyWithoutValue", {"-proxy="}, "Invalid proxy address \"\""},
};
INSTANTIATE_TEST_SUITE_P(Arguments, ProgramRefusedValue, ::testing::ValuesIn(kRefusedValueCases), vgl::test::RowName());

struct TOpenFilesCase {
    const char* Name;
    int Limit;        ///< of open files, soft and hard, that the program cannot raise
    bool Serves;      ///< with fewer connections; else the start stops with exit code 1
    const char* Said; ///< the start of the one line on standard error and in the log
};

class ProgramOpenFiles : public ::testing::TestWithParam<TOpenFilesCase> {};

// A limit of open files below what the connections need (some 13,500 descriptors) makes the program
// serve fewer connections, and it says so in one line on standard error and in its log, instead of
// accepting connections it has no descriptors for; a limit too low for a few connections stops the
// start with that line.
TEST_P(ProgramOpenFiles, IsNamedInOneLine) {
    const TOpenFilesCase& c = GetParam();
    TProgramCopy copy(std::string("open_files_") + c.Name);
    const int port = FreePort();
    const std::string limit = std::to_string(c.Limit);
    const pid_t pid = copy.Start({"-standalone", "-port=" + std::to_string(port)}, {}, false,
                                 {"prlimit", "--nofile=" + limit + ":" + limit, "--"});
    if (c.Serves) {
        ASSERT_TRUE(WaitUntilListening(port)) << copy.Stderr();
        const std::string answer = SoapPost(port, "PrintGeoLabelAsPDF", FixtureRequest());
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
        ::kill(pid, SIGTERM);
        EXPECT_EQ(TProgramCopy::Wait(pid), 0);
    } else {
        EXPECT_EQ(TProgramCopy::Wait(pid, std::chrono::seconds(20)), 1);
    }
    const std::string said = copy.Stderr();
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(copy.LogText().find(c.Said), std::string::npos);
}

const TOpenFilesCase kOpenFilesCases[] = {
    {"BelowWhatTheConnectionsNeed", 256, true, "The limit of open files (256) is below"},
    {"TooLowForAFew", 64, false, "The limit of open files (64) is too low"},
};
INSTANTIATE_TEST_SUITE_P(Limits, ProgramOpenFiles, ::testing::ValuesIn(kOpenFilesCases), vgl::test::RowName());

/// The descriptors a program that TProgramCopy starts holds from its start: those open here
/// without close-on-exec, and its standard output and error, which it opens anew.
std::size_t InheritedDescriptors() {
    std::size_t inherited = 2;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        inherited += fd != 1 && fd != 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0;
    }
    return inherited;
}

/// The number of the first group of `pattern` in `text`; -1 when it does not match.
int NumberIn(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stoi(match[1].str()) : -1;
}

/// The program under a limit of open files of `limit`: its line on standard error, and whether it
/// served (a label call answered) or did not start (exit code 1).
std::string StartUnderLimit(int limit, bool serves) {
    TProgramCopy copy("open_files_at_" + std::to_string(limit));
    const int port = FreePort();
    const std::string text = std::to_string(limit);
    const pid_t pid = copy.Start({"-standalone", "-port=" + std::to_string(port)}, {}, false,
                                 {"prlimit", "--nofile=" + text + ":" + text, "--"});
    if (serves) {
        EXPECT_TRUE(WaitUntilListening(port)) << limit << ": " << copy.Stderr();
        EXPECT_EQ(SoapPost(port, "PrintGeoLabelAsPDF", FixtureRequest()).rfind("HTTP/1.1 200", 0), 0u) << limit;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(TProgramCopy::Wait(pid), 0) << limit;
    } else {
        EXPECT_EQ(TProgramCopy::Wait(pid, std::chrono::seconds(20)), 1) << limit << ": " << copy.Stderr();
    }
    return copy.Stderr();
}

// The README's places at a limit of 256 and its lowest limit at which the program starts are the
// program's own: they follow from the descriptors it keeps beside its connections by the rule the
// listener sizes its places with, on the README's machine (8 cores, standard input, output and
// error alone inherited). Here, with this machine's cores and the descriptors this process hands
// on, the program serves the places that rule gives, starts at the lowest limit and not one below.
TEST(ProgramOpenFilesInTheReadme, AreWhatTheProgramServes) {
    const std::string readme = ReadFile(fs::path(VGL_SOURCE_DIR) / "README.md");
    const int places =
        NumberIn(readme, R"(\| open files the connections need [^|]*\| [0-9,]+; fewer places below \((\d+) at 256)");
    const int lowest = NumberIn(readme, R"(\| open files the connections need [^|]*\|[^|]*no start below (\d+))");
    const int perAddress = NumberIn(readme, R"(\(\d+ at a limit of 256, (\d+) from one address)");
    ASSERT_GT(places, 0) << "no places at 256 in the README's table";
    ASSERT_GT(lowest, 0) << "no lowest limit in the README's table";
    EXPECT_EQ(NumberIn(readme, R"(\((\d+) at a limit of 256, \d+ from one address)"), places)
        << "the text and the table";
    EXPECT_EQ(NumberIn(readme, R"(below (\d+) it does not start)"), lowest) << "the text and the table";
    const vgl::THttpListenerSettings defaults;
    const unsigned connections = defaults.MaxConnections, cap = defaults.MaxConnectionsPerIP;
    const std::size_t fewest = vgl::HttpFewestPlacesDescriptors(connections, cap);
    // On the README's machine: what the program keeps beside the fewest places, and so its places.
    const std::size_t kept = std::size_t(lowest) - fewest;
    const vgl::THttpPlaces there = vgl::HttpPlacesWithin(connections, cap, 256 - kept);
    EXPECT_EQ(int(there.Connections), places);
    EXPECT_EQ(int(there.PerAddress), perAddress);
    // Here: the descriptors handed on and the loops of this machine's cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t keptHere = kept + InheritedDescriptors() - 3 +
                                 2 * (std::size_t(vgl::HttpConnectionThreads(cores)) - vgl::HttpConnectionThreads(8));
    const vgl::THttpPlaces here = vgl::HttpPlacesWithin(connections, cap, 256 - keptHere);
    const int lowestHere = int(keptHere + fewest);
    const std::string at256 = StartUnderLimit(256, true);
    EXPECT_NE(at256.find("it serves " + std::to_string(here.Connections) + " connections at once (" +
                         std::to_string(here.PerAddress) + " from one address)"),
              std::string::npos)
        << at256;
    const std::string atLowest = StartUnderLimit(lowestHere, true);
    EXPECT_NE(atLowest.find("it serves 8 connections at once"), std::string::npos) << atLowest;
    const std::string below = StartUnderLimit(lowestHere - 1, false);
    EXPECT_NE(below.find("at least " + std::to_string(lowestHere) + " descriptors are needed"), std::string::npos)
        << below;
}

// A parcel number of a line break and a line in the log's own format: the call is refused (the
// number is too long), and its start stays in the call's line, the line break made visible.
TEST(ProgramLog, ACallCannotWriteALineOfItsOwn) {
    TProgramCopy copy("forged_log_line");
    const int port = FreePort();
    const pid_t pid = copy.Start({"-standalone", "-port=" + std::to_string(port)});
    ASSERT_TRUE(WaitUntilListening(port)) << copy.Stderr();
    std::string request = FixtureRequest("GetAztecAsString");
    const std::string number = "<ParcelNumber>01234567890123</ParcelNumber>";
    request.replace(request.find(number), number.size(),
                    "<ParcelNumber>&#13;&#10;01.01.2030 00:00:00.000: FORGED</ParcelNumber>");
    const std::string answer = SoapPost(port, "GetAztecAsString", request);
    EXPECT_NE(answer.find("ParcelNumber holds 33 characters"), std::string::npos) << answer;
    ::kill(pid, SIGTERM);
    ASSERT_EQ(TProgramCopy::Wait(pid), 0) << copy.Stderr();
    std::istringstream log(copy.LogText());
    int calls = 0;
    for (std::string line; std::getline(log, line);) {
        EXPECT_NE(line.rfind("01.01.2030", 0), 0u) << line;
        if (line.find(" call for ") != std::string::npos) {
            ++calls;
            EXPECT_TRUE(
                line.ends_with(": GetAztecAsString call for parcel number \\r\\n01.01.2030 00:00:00.000: F...\r"))
                << line;
        }
    }
    EXPECT_EQ(calls, 1);
}

} // namespace
