// The program as the unit that "-install" writes runs it, checked without systemd: as the user
// of its own that systemd would make (a user ID of the dynamic range, no groups, no capabilities,
// no new privileges) with the folders the unit gives it (the program where it was installed, its
// logs in the folder systemd makes and names in $LOGS_DIRECTORY), started as systemd starts it,
// it serves a label and logs the call there. And every system call and socket family it uses
// while it starts, serves each operation and stops is one the unit's filters allow, and it never
// maps memory writable and executable (MemoryDenyWriteExecute=): a call the filter denies would
// kill the service under systemd.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "tests/service/host/program_support.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace vgl::hosttest;

/// A user ID of systemd's range for dynamic users, as the unit's user gets one.
constexpr int kDynamicUser = 61184;

/// The values of a key of the unit's [Service] section, one per line that sets it.
std::vector<std::string> UnitValues(const std::string& unit, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            values.push_back(line.substr(key.size() + 1));
    return values;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

/// The system calls of a systemd group ("@system-service"), its nested groups expanded.
std::set<std::string> SyscallGroup(const std::string& group, std::map<std::string, std::set<std::string>>& known) {
    if (auto found = known.find(group); found != known.end())
        return found->second;
    std::set<std::string> calls;
    std::istringstream lines(vgl::test::Shell("systemd-analyze syscall-filter '" + group + "' 2>/dev/null"));
    std::string line;
    std::getline(lines, line); // the group's own name
    while (std::getline(lines, line)) {
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0][0] == '@') {
            const std::set<std::string> nested = SyscallGroup(words[0], known);
            calls.insert(nested.begin(), nested.end());
        } else {
            calls.insert(words[0]);
        }
    }
    known[group] = calls;
    return calls;
}

/// What the unit's SystemCallFilter= lines allow: the union of the allow lists less the union of
/// the deny lists ("~").
std::set<std::string> AllowedSyscalls(const std::string& unit) {
    std::map<std::string, std::set<std::string>> known;
    std::set<std::string> allowed, denied;
    for (const std::string& value : UnitValues(unit, "SystemCallFilter")) {
        const bool deny = !value.empty() && value[0] == '~';
        for (const std::string& item : Words(deny ? value.substr(1) : value)) {
            const std::set<std::string> calls = item[0] == '@' ? SyscallGroup(item, known) : std::set{item};
            (deny ? denied : allowed).insert(calls.begin(), calls.end());
        }
    }
    std::erase_if(allowed, [&](const std::string& call) { return denied.count(call) != 0; });
    return allowed;
}

std::string StatusValue(pid_t pid, const std::string& key) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return Words(line.substr(key.size() + 1)).empty() ? "" : Words(line.substr(key.size() + 1))[0];
    return {};
}

const std::string kCloseApplication =
    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<CloseApplication xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>";

/// The fixture request of an image operation.
std::string ImageRequest(const std::string& operation) {
    std::string text = FixtureRequest(operation);
    return text.replace(text.find("<aGeoLabelData>"), 0, "<aImageType>imgJPEG</aImageType>");
}

class UnitConfinement : public ::testing::Test {
protected:
    UnitConfinement() : Copy(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::permissions(Copy.Folder, fs::perms(0755));
    }

    /// "-install" into a folder of the test; the unit's text.
    std::string Install() {
        const fs::path units = Copy.Folder / "units";
        fs::create_directories(units);
        EXPECT_EQ(Copy.Run({"-install"}, {"VGL_SYSTEMD_UNIT_DIR=" + units.string()}), 0) << Copy.Stderr();
        return ReadFile(units / "VelmoraGeoLabelService.service");
    }

    TProgramCopy Copy;
};

TEST_F(UnitConfinement, TheProgramServesAsTheUnitsUserInTheUnitsFolders) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking the unit's user needs root";
    const std::string unit = Install();
    ASSERT_EQ(UnitValues(unit, "DynamicUser"), std::vector<std::string>{"yes"}) << unit;
    ASSERT_EQ(UnitValues(unit, "User"), std::vector<std::string>{}) << unit;
    const std::vector<std::string> logsDirectory = UnitValues(unit, "LogsDirectory");
    ASSERT_EQ(logsDirectory.size(), 1u) << unit;
    std::string logsName = logsDirectory[0];
    std::erase(logsName, '"');
    // systemd makes /var/log/<name> for the user and names it in $LOGS_DIRECTORY.
    const fs::path logs = Copy.Folder / "var" / "log" / logsName;
    fs::create_directories(logs);
    ASSERT_EQ(::chown(logs.c_str(), kDynamicUser, kDynamicUser), 0);

    const int port = FreePort();
    const std::string user = std::to_string(kDynamicUser);
    const pid_t pid = Copy.Start({"-port=" + std::to_string(port)}, {"LOGS_DIRECTORY=" + logs.string()}, true,
                                 {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--inh-caps=-all",
                                  "--bounding-set=-all", "--no-new-privs"});
    ASSERT_TRUE(WaitUntilListening(port)) << Copy.Stderr();
    EXPECT_EQ(StatusValue(pid, "Uid"), user);
    EXPECT_EQ(StatusValue(pid, "CapEff"), "0000000000000000");
    EXPECT_EQ(StatusValue(pid, "NoNewPrivs"), "1");
    const std::string answer = SoapPost(port, "PrintGeoLabelAsPDF", FixtureRequest());
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 300);
    EXPECT_NE(answer.find("resGeoLabel"), std::string::npos) << answer.substr(0, 600);
    EXPECT_NE(answer.find(">JVBER"), std::string::npos) << answer.substr(0, 600); // "%PDF" in base64
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Copy.Stderr();

    std::string logged;
    for (const auto& entry : fs::directory_iterator(logs)) {
        EXPECT_EQ(entry.path().extension(), ".log") << entry.path();
        logged += ReadFile(entry.path());
    }
    EXPECT_NE(logged.find("START VelmoraGeoLabelService"), std::string::npos) << logged;
    EXPECT_NE(logged.find("PrintGeoLabelAsPDF call for parcel number 01234567890123"), std::string::npos) << logged;
    EXPECT_EQ(Copy.LogText().find("START"), std::string::npos); // nothing beside the program
}

TEST_F(UnitConfinement, TheProgramUsesOnlyTheSystemCallsAndSocketsTheUnitAllows) {
    if (VGL_TEST_ASAN)
        GTEST_SKIP() << "LeakSanitizer cannot run under strace";
    if (vgl::test::Shell("strace -f -qq -o /dev/null true 2>&1 && echo traced").find("traced") == std::string::npos)
        GTEST_SKIP() << "strace cannot trace here";
    const std::string unit = Install();
    const std::set<std::string> allowed = AllowedSyscalls(unit);
    ASSERT_GT(allowed.size(), 100u) << unit;
    const std::vector<std::string> familyValues = UnitValues(unit, "RestrictAddressFamilies");
    ASSERT_EQ(familyValues.size(), 1u) << unit;
    const std::vector<std::string> familyWords = Words(familyValues[0]);
    const std::set<std::string> families(familyWords.begin(), familyWords.end());

    const fs::path trace = Copy.Folder / "trace.txt";
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-standalone", "-port=" + std::to_string(port)}, {}, false,
                                 {"strace", "-f", "-qq", "-o", trace.string()});
    ASSERT_TRUE(WaitUntilListening(port)) << Copy.Stderr();
    EXPECT_EQ(SoapPost(port, "PrintGeoLabelAsPDF", FixtureRequest()).rfind("HTTP/1.1 200", 0), 0u);
    for (const char* operation : {"PrintGeoLabelAsImage", "GetAztecAsImage"})
        EXPECT_EQ(SoapPost(port, operation, ImageRequest(operation)).rfind("HTTP/1.1 200", 0), 0u) << operation;
    EXPECT_EQ(SoapPost(port, "GetAztecAsString", FixtureRequest("GetAztecAsString")).rfind("HTTP/1.1 200", 0), 0u);
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(ReceiveAll(fd).rfind("HTTP/1.1 200", 0), 0u);
    ::close(fd);
    EXPECT_EQ(SoapPost(port, "CloseApplication", kCloseApplication).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Copy.Stderr();

    std::set<std::string> used, denied, foreignFamilies, writableCode;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.size() < 2 || words[1].rfind("<...", 0) == 0 || words[1].rfind("+++", 0) == 0 ||
            words[1].rfind("---", 0) == 0)
            continue;
        const std::string call = words[1].substr(0, words[1].find('('));
        used.insert(call);
        if (allowed.count(call) == 0)
            denied.insert(call);
        if (call == "socket") {
            const std::size_t open = line.find('(');
            const std::string family = line.substr(open + 1, line.find(',', open) - open - 1);
            if (families.count(family) == 0)
                foreignFamilies.insert(family);
        }
        if ((call == "mmap" || call == "mprotect") && line.find("PROT_WRITE") != std::string::npos &&
            line.find("PROT_EXEC") != std::string::npos)
            writableCode.insert(line);
    }
    EXPECT_GT(used.size(), 20u);
    EXPECT_TRUE(used.count("accept4") || used.count("accept")) << "the trace holds the serving";
    std::string list;
    for (const std::string& call : denied)
        list += " " + call;
    EXPECT_TRUE(denied.empty()) << "system calls the unit denies:" << list;
    EXPECT_TRUE(foreignFamilies.empty()) << "socket families the unit denies: " << *foreignFamilies.begin();
    EXPECT_TRUE(writableCode.empty()) << *writableCode.begin();
}

} // namespace
