// Two instances of the program behind nginx on loopback, started with the switches and with the
// lines of nginx's configuration that the README gives (taken from it, ports replaced): calls
// through nginx reach both, the WSDL names the address the client called, a body over the cap
// gets nginx's 413, with one instance killed while calls go on the other serves every later call,
// no caller can stop an instance, and 200 clients at once all get their labels, none refused for
// the cap per client address.

#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>

#include "tests/service/host/program_support.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace vgl::hosttest;

/// The nginx block of the README's section on several instances.
std::string ReadmeNginxLines() {
    const std::string readme = ReadFile(fs::path(VGL_SOURCE_DIR) / "README.md");
    const std::size_t start = readme.find("```nginx\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("```", start + 9);
    return readme.substr(start + 9, end - start - 9);
}

/// The switches the README starts the instance on port 8101 with, that port replaced by `port`.
std::vector<std::string> ReadmeInstanceSwitches(int port) {
    const std::string readme = ReadFile(fs::path(VGL_SOURCE_DIR) / "README.md");
    const std::size_t start = readme.find("geolabel_service -port=8101");
    if (start == std::string::npos)
        return {};
    std::istringstream line(readme.substr(start, readme.find('\n', start) - start));
    std::vector<std::string> switches;
    std::string word;
    line >> word; // the program
    while (line >> word)
        switches.push_back(word == "-port=8101" ? "-port=" + std::to_string(port) : word);
    return switches;
}

/// A POST of `body` through nginx that asks it to close the connection after the answer (it
/// keeps a client's connection open otherwise); the whole answer. From the loopback address
/// `from` when it is given.
std::string Post(int port, const std::string& body, const std::string& operation = "PrintGeoLabelAsPDF",
                 const char* from = nullptr) {
    const int fd = Connect(port, from);
    if (fd < 0)
        return {};
    std::string head = SoapPostHead(operation, body.size());
    head.insert(head.size() - 2, "Connection: close\r\n");
    std::string answer;
    if (SendAll(fd, head + body))
        answer = ReceiveAll(fd);
    ::close(fd);
    return answer;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class BehindNginx : public ::testing::Test {
protected:
    void SetUp() override {
        if (vgl::test::Shell("command -v nginx").empty())
            GTEST_SKIP() << "nginx is not installed (./test.sh installs it)";
    }
    void TearDown() override {
        if (NginxPid > 0) {
            ::kill(NginxPid, SIGQUIT);
            TProgramCopy::Wait(NginxPid);
        }
        for (std::size_t i = 0; i < 2; ++i)
            if (Pids[i] > 0) {
                ::kill(Pids[i], SIGTERM);
                TProgramCopy::Wait(Pids[i]);
            }
    }

    /// Starts nginx in the first copy's folder with the README's lines for the two instances.
    void StartNginx() {
        const fs::path root = Copies[0].Folder / "nginx";
        fs::create_directories(root / "temp");
        // The worker processes may run as another user: they write only here.
        fs::permissions(root / "temp", fs::perms::all);
        std::string lines = ReadmeNginxLines();
        ASSERT_FALSE(lines.empty()) << "README.md has no nginx block";
        lines = Replaced(lines, "127.0.0.1:8101", "127.0.0.1:" + std::to_string(Ports[0]));
        lines = Replaced(lines, "127.0.0.1:8102", "127.0.0.1:" + std::to_string(Ports[1]));
        lines = Replaced(lines, "listen 8099;", "listen 127.0.0.1:" + std::to_string(ProxyPort) + ";");
        const std::string temp = (root / "temp").string();
        WriteFile(root / "nginx.conf", "worker_processes 1;\npid " + (root / "nginx.pid").string() + ";\nerror_log " +
                                           (root / "error.log").string() +
                                           ";\nevents { worker_connections 1024; }\nhttp {\naccess_log off;\n"
                                           "client_body_temp_path " +
                                           temp + "/body;\nproxy_temp_path " + temp + "/proxy;\n" +
                                           "fastcgi_temp_path " + temp + "/fastcgi;\nuwsgi_temp_path " + temp +
                                           "/uwsgi;\nscgi_temp_path " + temp + "/scgi;\n" + lines + "}\n");
        std::vector<char*> argv;
        std::string args[] = {"nginx", "-p", root.string(), "-c", (root / "nginx.conf").string(), "-g", "daemon off;"};
        // (The events block allows the clients of the tests and as many connections to the instances.)
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&NginxPid, "nginx", nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(WaitUntilListening(ProxyPort)) << ReadFile(root / "error.log");
    }

    /// Starts both instances as the README says.
    void StartInstances() {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::vector<std::string> switches = ReadmeInstanceSwitches(Ports[i]);
            ASSERT_FALSE(switches.empty()) << "README.md starts no instance on port 8101";
            Pids[i] = Copies[i].Start(switches);
            ASSERT_TRUE(WaitUntilListening(Ports[i])) << Copies[i].Stderr();
        }
    }

    /// Each instance's count of the operation's calls in its log files, finished or not.
    int Calls(std::size_t instance, const std::string& operation = "PrintGeoLabelAsPDF") const {
        std::string log;
        for (const auto& entry : fs::directory_iterator(Copies[instance].Folder / "log"))
            log += ReadFile(entry.path());
        int calls = 0;
        for (std::size_t at = 0; (at = log.find(operation + " call", at)) != std::string::npos; ++at)
            ++calls;
        return calls;
    }

    TProgramCopy Copies[2] = {TProgramCopy("nginx_a"), TProgramCopy("nginx_b")};
    int Ports[2] = {FreePort(), FreePort()};
    pid_t Pids[2] = {0, 0};
    int ProxyPort = FreePort();
    pid_t NginxPid = 0;
};

TEST_F(BehindNginx, TwoInstancesServeAsOne) {
    StartInstances();
    StartNginx();
    const std::string request = FixtureRequest();
    for (int i = 0; i < 6; ++i) {
        const std::string answer = Post(ProxyPort, request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 300);
        EXPECT_NE(answer.find("resGeoLabel"), std::string::npos);
    }

    // The WSDL names nginx's address, the one the client called.
    const int fd = Connect(ProxyPort);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /SOAP HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(ProxyPort) + "\r\nConnection: close\r\n\r\n");
    const std::string wsdl = ReceiveAll(fd);
    ::close(fd);
    EXPECT_NE(wsdl.find("location=\"http://127.0.0.1:" + std::to_string(ProxyPort) + "/SOAP"), std::string::npos)
        << wsdl.substr(0, 300);
    for (int port : Ports)
        EXPECT_EQ(wsdl.find(":" + std::to_string(port) + "/"), std::string::npos);

    // A body declared over the service's cap: nginx answers 413 from the head, before the body.
    const int largeFd = Connect(ProxyPort);
    ASSERT_GE(largeFd, 0);
    SendAll(largeFd, SoapPostHead("PrintGeoLabelAsPDF", (4 << 20) + 1));
    char status[12] = {};
    const ssize_t got = ::recv(largeFd, status, sizeof status, MSG_WAITALL);
    ::close(largeFd);
    EXPECT_EQ(std::string(status, std::size_t(std::max<ssize_t>(got, 0))), "HTTP/1.1 413");

    // One instance killed while calls go on: the calls after it are all served by the other.
    std::atomic<bool> stop{false};
    std::atomic<int> served{0}, other{0};
    std::thread load([&] {
        while (!stop.load()) {
            const std::string answer = Post(ProxyPort, request);
            if (answer.rfind("HTTP/1.1 200", 0) == 0)
                ++served;
            else if (answer.rfind("HTTP/1.1 502", 0) != 0) // a call in work on the killed instance
                ++other;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(Pids[0], SIGKILL), 0);
    TProgramCopy::Wait(Pids[0]);
    Pids[0] = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    load.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(other.load(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Post(ProxyPort, request).rfind("HTTP/1.1 200", 0), 0u) << i;
    ::kill(Pids[1], SIGTERM);
    EXPECT_EQ(TProgramCopy::Wait(Pids[1]), 0);
    Pids[1] = 0;
    // Both had their share of the calls.
    EXPECT_GT(Calls(0), 0);
    EXPECT_GT(Calls(1), 4);
}

// CloseApplication through nginx stops no instance (they run in service mode: it only logs), and
// 200 clients, each from an address of its own, posting at once all get their labels: a client
// that gets 503 (both instances busy) tries again after its Retry-After, as often as it is told
// to (how often depends on how fast the machine makes labels, ten times at most), and none is
// refused for the cap per client address, which counts each client by the address nginx forwards.
TEST_F(BehindNginx, NoCallerStopsAnInstanceAndTwoHundredClientsGetTheirLabels) {
    StartInstances();
    StartNginx();
    const std::string close =
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<CloseApplication xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Post(ProxyPort, close, "CloseApplication").rfind("HTTP/1.1 200", 0), 0u) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (std::size_t i = 0; i < 2; ++i) {
        int status = 0;
        EXPECT_EQ(::waitpid(Pids[i], &status, WNOHANG), 0) << "instance " << i << " ended";
        EXPECT_EQ(Calls(i, "CloseApplication"), 1) << i;
    }

    const std::string request = FixtureRequest();
    constexpr int kClients = 200;
    std::barrier start(kClients);
    std::atomic<int> labels{0}, retried{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            const std::string from = "127.0.1." + std::to_string(i + 1);
            start.arrive_and_wait();
            std::string answer = Post(ProxyPort, request, "PrintGeoLabelAsPDF", from.c_str());
            for (int tries = 1; tries < 10 && answer.rfind("HTTP/1.1 503", 0) == 0 &&
                                answer.find("from this address") == std::string::npos;
                 ++tries) {
                ++retried;
                const std::size_t said = answer.find("\r\nRetry-After: ");
                const bool inHead = said != std::string::npos && said < answer.find("\r\n\r\n");
                std::this_thread::sleep_for(std::chrono::seconds(inHead ? std::atoi(answer.c_str() + said + 15) : 1));
                answer = Post(ProxyPort, request, "PrintGeoLabelAsPDF", from.c_str());
            }
            if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("resGeoLabel") != std::string::npos) {
                ++labels;
                return;
            }
            std::lock_guard lock(failuresLock);
            failures.push_back(answer.substr(0, 400));
        });
    for (std::thread& client : clients)
        client.join();
    const std::string first = failures.empty() ? std::string() : failures.front();
    if (!VGL_TEST_SANITIZED) {
        EXPECT_EQ(labels.load(), kClients) << retried.load() << " retried; the first failure:\n" << first;
    } else {
        // Labels take several times longer: a client may find both instances busy at every try,
        // but a call is never refused otherwise.
        for (const std::string& failure : failures)
            EXPECT_TRUE(failure.rfind("HTTP/1.1 503", 0) == 0 && failure.find("from this address") == std::string::npos)
                << failure;
        EXPECT_GT(labels.load(), 0);
    }
    EXPECT_GT(Calls(0), 0);
    EXPECT_GT(Calls(1), 0);
}

} // namespace
