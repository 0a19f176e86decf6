// The program geolabel_service as a subprocess: registration into a temporary unit folder,
// refused starts, a stop by SIGTERM under load, and CloseApplication in both modes. Each test runs
// a copy of the program in a folder of its own, so that the ini file and the log folder beside it
// belong to the test.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "tests/service/host/program_support.h"

namespace {

using namespace vgl::hosttest;

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : Copy(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    int Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        return Copy.Run(args, extraEnv);
    }
    std::string Stderr() const { return Copy.Stderr(); }
    std::string LogText(std::vector<std::string>* unfinished = nullptr) const { return Copy.LogText(unfinished); }

    TProgramCopy Copy;
    const fs::path& Folder = Copy.Folder;
    const fs::path& Program = Copy.Program;
};

TEST_F(ProgramTest, InstallAndUninstallWithEveryPrefixWriteAndRemoveTheExpectedUnit) {
    std::ofstream(Folder / "geolabel_service.ini") << "[General]\r\nDependencies=postgresql\r\n";
    const fs::path units = Folder / "units";
    fs::create_directories(units);
    const std::string env = "VGL_SYSTEMD_UNIT_DIR=" + units.string();
    std::string expected = ReadFile(fs::path(VGL_TEST_DATA_DIR) / "VelmoraGeoLabelService.service");
    expected.replace(expected.find("@PROGRAM@"), 9, Program.string());
    expected.replace(expected.find("@FOLDER@"), 8, Folder.string());
    const fs::path unit = units / "VelmoraGeoLabelService.service";
    for (const char* prefix : {"-", "/", "\\"}) {
        EXPECT_EQ(Run({std::string(prefix) + "install"}, {env}), 0) << prefix << Stderr();
        EXPECT_EQ(ReadFile(unit), expected) << prefix;
        // systemd's own reading of the unit, offline: any complaint is printed.
        EXPECT_EQ(vgl::test::Shell("systemd-analyze verify '" + unit.string() + "' 2>&1"), "") << prefix;
        EXPECT_EQ(Run({std::string(prefix) + "UnInstall"}, {env}), 0) << prefix << Stderr();
        EXPECT_FALSE(fs::exists(unit)) << prefix;
    }
    // Nothing left to remove: a one-line reason and a failure.
    EXPECT_EQ(Run({"-uninstall"}, {env}), 1);
    const std::string reason = Stderr();
    EXPECT_NE(reason.find("not uninstalled"), std::string::npos) << reason;
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    // Registration never serves: the log holds no start banner.
    EXPECT_EQ(LogText().find("START"), std::string::npos);
}

// A registration carries the port and the proxy into the unit it writes, and a unit for another
// port has a name of its own: two stand side by side, and each is removed alone. A value that names
// no port or address writes nothing.
TEST_F(ProgramTest, InstallCarriesThePortAndProxyIntoAUnitOfItsOwn) {
    const fs::path units = Folder / "units";
    fs::create_directories(units);
    const std::string env = "VGL_SYSTEMD_UNIT_DIR=" + units.string();
    ASSERT_EQ(Run({"-install"}, {env}), 0) << Stderr();
    ASSERT_EQ(Run({"-install", "-port=8101", "-proxy=127.0.0.1"}, {env}), 0) << Stderr();
    const fs::path plain = units / "VelmoraGeoLabelService.service";
    const fs::path own = units / "VelmoraGeoLabelService-8101.service";
    const std::string text = ReadFile(own);
    for (const std::string& line : {"\nExecStart=\"" + Program.string() + "\" -port=8101 -proxy=127.0.0.1\n",
                                    std::string("\nLogsDirectory=\"VelmoraGeoLabelService-8101\"\n"),
                                    std::string("\nDescription=Velmora GeoLabel Creator Service on port 8101\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(vgl::test::Shell("systemd-analyze verify '" + own.string() + "' 2>&1"), "");
    EXPECT_NE(ReadFile(plain).find("\nExecStart=\"" + Program.string() + "\"\n"), std::string::npos);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-install", "-port=abc"}, {"-install", "-proxy="}, {"-install", "-port=8102", "-proxy=nginx"}}) {
        EXPECT_EQ(Run(args, {env}), 1) << args.back();
        const std::string reason = Stderr();
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(units), fs::directory_iterator()), 2);
    EXPECT_EQ(Run({"-uninstall", "-port=8101"}, {env}), 0) << Stderr();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(plain));
}

// The unit runs the network service with the least privilege it needs: systemd's own offline
// rating of its exposure (0 best, 10 worst) is at most 2, it restarts after a failure, and it
// runs as an unprivileged user of its own, not as root.
TEST_F(ProgramTest, TheInstalledUnitIsRatedSafe) {
    const fs::path units = Folder / "units";
    fs::create_directories(units);
    ASSERT_EQ(Run({"-install"}, {"VGL_SYSTEMD_UNIT_DIR=" + units.string()}), 0) << Stderr();
    const fs::path unit = units / "VelmoraGeoLabelService.service";
    const std::string text = ReadFile(unit);
    for (const char* line : {"\nRestart=on-failure\n", "\nDynamicUser=yes\n", "\nCapabilityBoundingSet=\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("\nUser="), std::string::npos);
    const std::string rating =
        vgl::test::Shell("cd '" + units.string() + "' && systemd-analyze security --offline=yes --no-pager " +
                         unit.filename().string() + " 2>&1");
    const std::string lead = "Overall exposure level for VelmoraGeoLabelService.service: ";
    const std::size_t at = rating.find(lead);
    ASSERT_NE(at, std::string::npos) << rating;
    EXPECT_LE(std::stod(rating.substr(at + lead.size())), 2.0) << rating;
}

TEST_F(ProgramTest, InstallIntoAnUnwritableFolderFails) {
    std::ofstream(Folder / "a_file") << "x";
    EXPECT_EQ(Run({"-install"}, {"VGL_SYSTEMD_UNIT_DIR=" + (Folder / "a_file" / "units").string()}), 1);
    const std::string reason = Stderr();
    EXPECT_NE(reason.find("was not installed"), std::string::npos) << reason;
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
}

TEST_F(ProgramTest, PortOutsideTheRangeOrInUseRefusesToStart) {
    EXPECT_EQ(Run({"-standalone", "-port=70000"}), 1);
    EXPECT_NE(Stderr().find("70000"), std::string::npos) << Stderr();
    EXPECT_NE(LogText().find("70000"), std::string::npos);

    EXPECT_EQ(Run({"-port=" + std::to_string(FreePort()), "-proxy=nginx"}), 1);
    EXPECT_NE(Stderr().find("Invalid proxy address \"nginx\""), std::string::npos) << Stderr();

    TListeningSocket busy;
    EXPECT_EQ(Run({"-standalone", "-port=" + std::to_string(busy.Port)}), 1);
    const std::string reason = Stderr();
    EXPECT_NE(reason.find("Cannot listen on port " + std::to_string(busy.Port)), std::string::npos) << reason;
    std::vector<std::string> unfinished;
    const std::string log = LogText(&unfinished);
    EXPECT_NE(log.find("Cannot listen on port " + std::to_string(busy.Port)), std::string::npos) << log;
    EXPECT_TRUE(unfinished.empty());
}

/// The START and CLOSE banners in this order, every call's line between them, and the log file
/// finished (no ".logtmp" left).
void ExpectCleanLog(const TProgramCopy& copy) {
    std::vector<std::string> unfinished;
    const std::string log = copy.LogText(&unfinished);
    EXPECT_TRUE(unfinished.empty());
    const size_t start = log.find("########## START VelmoraGeoLabelService ");
    const size_t close = log.find("########## CLOSE VelmoraGeoLabelService ");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(close, std::string::npos) << log;
    EXPECT_LT(start, close);
    const size_t lastCall = log.rfind(" call");
    if (lastCall != std::string::npos) {
        EXPECT_LT(lastCall, close) << log;
    }
}

bool CompleteLabelAnswer(const std::string& answer) {
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("resGeoLabel") != std::string::npos &&
           answer.find("</SOAP-ENV:Envelope>") != std::string::npos;
}

/// The answers to calls made around a stop, counted from the clients' threads: each must be a
/// whole label answer or 503.
struct TStopAnswers {
    std::atomic<int> Labels = 0, Refused = 0;
    std::mutex Lock;
    std::vector<std::string> Failures;

    void Count(const std::string& answer) {
        if (CompleteLabelAnswer(answer)) {
            ++Labels;
        } else if (answer.rfind("HTTP/1.1 503", 0) == 0) {
            ++Refused;
        } else {
            std::lock_guard guard(Lock);
            Failures.push_back(answer.substr(0, 200));
        }
    }
    /// Every one of `calls` got its label or 503.
    void ExpectAll(int calls) {
        EXPECT_TRUE(Failures.empty()) << Failures.size() << " failed, the first: \"" << Failures.front() << "\"";
        EXPECT_EQ(Labels + Refused, calls);
    }
};

// Label calls that are running when SIGTERM arrives still get their whole answers; then the close
// banner is written, the log file is finished and the program ends with 0.
TEST_F(ProgramTest, SigtermUnderLoadLetsRunningCallsFinishAndEndsCleanly) {
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-standalone", "-port=" + std::to_string(port)});
    ASSERT_TRUE(WaitUntilListening(port)) << Stderr();

    // Clients that post the fixture again and again until the server takes no more connections.
    const std::string body = FixtureRequest();
    std::atomic<bool> stopSent = false;
    std::atomic<int> answered = 0;
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            for (;;) {
                const bool afterStop = stopSent;
                const std::string answer = SoapPost(port, "PrintGeoLabelAsPDF", body);
                if (answer.empty() && afterStop)
                    return; // refused or never taken up once the server stops listening
                if (CompleteLabelAnswer(answer) || answer.rfind("HTTP/1.1 503", 0) == 0) {
                    ++answered;
                    continue;
                }
                std::lock_guard lock(failuresLock);
                failures.push_back(answer.substr(0, 200));
                return;
            }
        });

    // One call is surely in work at the signal: its body is only half sent.
    const int running = Connect(port);
    ASSERT_GE(running, 0);
    ASSERT_TRUE(SendAll(running, SoapPostHead("PrintGeoLabelAsPDF", body.size()) + body.substr(0, 200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stopSent = true;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(SendAll(running, body.substr(200)));
    const std::string answer = ReceiveAll(running);
    ::close(running);
    EXPECT_TRUE(CompleteLabelAnswer(answer)) << answer.substr(0, 300);

    for (std::thread& client : clients)
        client.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    ExpectCleanLog(Copy);
    EXPECT_EQ(Connect(port), -1);
}

/// The README's bound on a stop: the time from SIGTERM to the end of the program.
constexpr std::chrono::seconds kStopBound{35};

// SIGTERM while 16 costly calls (all five labels of a record as JPEG pictures, several times a
// label's work) are in work, each sent whole before the signal: every one gets its answer (its
// labels, or 503) and the program ends within the README's bound, its log finished.
TEST_F(ProgramTest, SigtermWithCostlyCallsInWorkAnswersEveryOneWithinTheStopBound) {
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-standalone", "-port=" + std::to_string(port)});
    ASSERT_TRUE(WaitUntilListening(port)) << Stderr();
    std::string body = FixtureRequest("PrintGeoLabelAsImage");
    body.replace(body.find("<aGeoLabelData>"), 0, "<aImageType>imgJPEG</aImageType>");
    for (const std::string flag : {"HazLQ", "PrintSWAPLabel", "PrintReceiptLabel", "PrintReturnLabel"}) {
        const std::string unset = "<" + flag + ">false</" + flag + ">";
        body.replace(body.find(unset), unset.size(), "<" + flag + ">true</" + flag + ">");
    }
    std::atomic<int> sent = 0;
    TStopAnswers answers;
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&] {
            const int fd = Connect(port);
            std::string answer;
            if (fd >= 0 && SendAll(fd, SoapPostHead("PrintGeoLabelAsImage", body.size()) + body)) {
                ++sent;
                answer = ReceiveAll(fd);
            }
            if (fd >= 0)
                ::close(fd);
            answers.Count(answer);
        });
    while (sent.load() < 16)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kStopBound);
    for (std::thread& client : clients)
        client.join();
    answers.ExpectAll(16);
    ExpectCleanLog(Copy);
}

// Two copies started from one folder share its log folder: neither finishes or empties the
// other's open file, and each one's banners and call lines end up whole in its own file.
TEST_F(ProgramTest, TwoInstancesFromOneFolderKeepTheirOwnLogFiles) {
    constexpr int kCalls = 10;
    const std::string parcels[2] = {"01234567890123", "09876543210987"};
    int ports[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        ports[i] = FreePort();
        pids[i] = Copy.Start({"-standalone", "-port=" + std::to_string(ports[i])});
        ASSERT_TRUE(WaitUntilListening(ports[i])) << Stderr();
    }
    for (int i = 0; i < 2; ++i) {
        std::string request = FixtureRequest("GetAztecAsString");
        request.replace(request.find(parcels[0]), parcels[0].size(), parcels[i]);
        for (int call = 0; call < kCalls; ++call)
            EXPECT_EQ(SoapPost(ports[i], "GetAztecAsString", request).rfind("HTTP/1.1 200", 0), 0u);
    }
    std::vector<std::string> running;
    for (const auto& entry : fs::directory_iterator(Folder / "log"))
        running.push_back(entry.path().filename().string());
    EXPECT_EQ(
        std::count_if(running.begin(), running.end(), [](const std::string& n) { return n.ends_with(".logtmp"); }), 2)
        << "an open file was finished by the other instance";
    for (pid_t pid : pids) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    }

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Folder / "log"))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> owners;
    for (const std::string& name : files) {
        ASSERT_TRUE(name.ends_with(".log")) << name;
        const std::string text = ReadFile(Folder / "log" / name);
        auto count = [&](const std::string& what) {
            int n = 0;
            for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
                ++n;
            return n;
        };
        EXPECT_EQ(count("########## START VelmoraGeoLabelService "), 1) << name << "\n" << text;
        EXPECT_EQ(count("########## CLOSE VelmoraGeoLabelService "), 1) << name << "\n" << text;
        const int first = count("GetAztecAsString call for parcel number " + parcels[0] + "\r\n");
        const int second = count("GetAztecAsString call for parcel number " + parcels[1] + "\r\n");
        EXPECT_EQ(first + second, kCalls) << name << "\n" << text;
        EXPECT_TRUE(first == 0 || second == 0) << name << " holds call lines of both instances";
        owners.insert(first ? parcels[0] : parcels[1]);
    }
    EXPECT_EQ(owners.size(), 2u);
}

const std::string CloseApplicationRequest =
    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<CloseApplication xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>";

TEST_F(ProgramTest, CloseApplicationEndsWindowModeAboutASecondLater) {
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-standalone", "-port=" + std::to_string(port)});
    ASSERT_TRUE(WaitUntilListening(port)) << Stderr();
    const std::string answer = SoapPost(port, "CloseApplication", CloseApplicationRequest);
    const auto answeredAt = std::chrono::steady_clock::now();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    const auto elapsed = std::chrono::steady_clock::now() - answeredAt;
    EXPECT_GE(elapsed, std::chrono::milliseconds(800));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    ExpectCleanLog(Copy);
    EXPECT_NE(Copy.LogText().find(": CloseApplication call\r\n"), std::string::npos) << Copy.LogText();
}

// A stop while 64 label calls have begun: each gets an HTTP answer, its label when it is in work
// and 503 otherwise, none a reset, whether the stop comes by SIGTERM or by CloseApplication. The
// calls send half their bodies before the stop and the rest during it, so that every one of them
// is on its way when the stop begins.
struct TStopCase {
    const char* Name;
    bool ByCloseApplication;
    friend void PrintTo(const TStopCase& stop, std::ostream* out) { *out << stop.Name; }
};

class StopUnderLoadTest : public ProgramTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopUnderLoadTest, EveryCallBegunGetsAnAnswer) {
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-standalone", "-port=" + std::to_string(port)});
    ASSERT_TRUE(WaitUntilListening(port)) << Stderr();
    const std::string body = FixtureRequest();
    const std::string head = SoapPostHead("PrintGeoLabelAsPDF", body.size());
    // The close timer runs a second after the answer to CloseApplication, time enough for the
    // calls to begin.
    const auto closeAnswered = std::chrono::steady_clock::now();
    if (GetParam().ByCloseApplication) {
        EXPECT_EQ(SoapPost(port, "CloseApplication", CloseApplicationRequest).rfind("HTTP/1.1 200", 0), 0u);
    }
    std::vector<int> calls;
    for (int i = 0; i < 64; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, head + body.substr(0, body.size() / 2)));
        calls.push_back(fd);
    }
    auto stopped = std::chrono::steady_clock::now();
    if (GetParam().ByCloseApplication) {
        std::this_thread::sleep_until(closeAnswered + std::chrono::milliseconds(1500));
        stopped = closeAnswered + std::chrono::seconds(1);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the calls are taken up
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        stopped = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<std::thread> clients;
    TStopAnswers answers;
    for (int fd : calls)
        clients.emplace_back([&, fd] {
            std::string answer;
            if (SendAll(fd, body.substr(body.size() / 2)))
                answer = ReceiveAll(fd);
            ::close(fd);
            answers.Count(answer);
        });
    for (std::thread& client : clients)
        client.join();
    answers.ExpectAll(64);
    EXPECT_GT(answers.Labels.load(), 0);
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, kStopBound);
    ExpectCleanLog(Copy);
    EXPECT_EQ(Connect(port), -1);
}

INSTANTIATE_TEST_SUITE_P(, StopUnderLoadTest,
                         ::testing::Values(TStopCase{"Sigterm", false}, TStopCase{"CloseApplication", true}),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

// Started by systemd (service mode), the program only logs the call and goes on serving.
TEST_F(ProgramTest, CloseApplicationInServiceModeOnlyLogs) {
    const int port = FreePort();
    const pid_t pid = Copy.Start({"-port=" + std::to_string(port)}, {}, /*underSystemd=*/true);
    ASSERT_TRUE(WaitUntilListening(port)) << Stderr();
    EXPECT_EQ(SoapPost(port, "CloseApplication", CloseApplicationRequest).rfind("HTTP/1.1 200", 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended";
    const std::string next = SoapPost(port, "GetAztecAsString", FixtureRequest("GetAztecAsString"));
    EXPECT_EQ(next.rfind("HTTP/1.1 200", 0), 0u) << next.substr(0, 300);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(TProgramCopy::Wait(pid), 0) << Stderr();
    ExpectCleanLog(Copy);
    EXPECT_NE(Copy.LogText().find(": CloseApplication call\r\n"), std::string::npos) << Copy.LogText();
}

} // namespace
