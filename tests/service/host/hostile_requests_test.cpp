// Requests that cost little to send and once cost the service minutes of CPU and gigabytes of
// memory, sent to the running program: a routing barcode of a million characters (plain, and
// gzipped to about 2 KB), a receiver name of half a million characters, one element with 100,000
// attributes (also in UTF-7, where no byte is markup), 4 MiB of empty comments or processing
// instructions gzipped to 7 KB, 62,500 namespace declarations in scope at 20,000 prefixed names,
// and 2,000 elements of 256 attributes each. Each is refused within a second with its peak memory
// nearly unchanged, and a burst of them leaves the next valid call served. Clients that flood the service with such
// requests, or hold its connections with bodies sent a few bytes at a time, leave the calls of other clients served
// within two seconds (on a loaded machine, within eight times what a call alone takes there).

#include <atomic>
#include <future>
#include <thread>

#include "platform/zlib/compression.h"
#include "tests/service/host/program_support.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace vgl::hosttest;

/// A value of /proc/<pid>/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long StatusKb(pid_t pid, const std::string& key) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

/// CPU seconds (user + system) the process has used so far; -1 when they cannot be read.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the text after ')' starts at the 3rd.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// A POST of `body` to /SOAP, gzip-encoded when `gzip`: head and body as sent.
std::string PostBytes(const std::string& body, bool gzip) {
    if (!gzip)
        return SoapPostHead("PrintGeoLabelAsPDF", body.size()) + body;
    const auto packed = vgl::ZCompressBuffer({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()},
                                             vgl::zcMax, vgl::zfGZip);
    std::string head = SoapPostHead("PrintGeoLabelAsPDF", packed.size());
    head.insert(head.size() - 2, "Content-Encoding: gzip\r\n");
    return head + std::string(packed.begin(), packed.end());
}

/// Sends the bytes of a request from the loopback address `from`; the whole answer.
std::string Send(int port, const std::string& bytes, const char* from = nullptr) {
    const int fd = Connect(port, from);
    if (fd < 0)
        return {};
    std::string answer;
    if (SendAll(fd, bytes))
        answer = ReceiveAll(fd);
    ::close(fd);
    return answer;
}

/// One POST of `body` to /SOAP, gzip-encoded when `gzip`; the whole answer.
std::string Post(int port, const std::string& body, bool gzip) {
    return Send(port, PostBytes(body, gzip));
}

/// The fixture request with 4 MiB of `item` at the start of the SOAP body.
std::string MarkupFlood(const std::string& item) {
    std::string request = FixtureRequest();
    std::string flood;
    while (flood.size() + item.size() + request.size() < (std::size_t(4) << 20))
        flood += item;
    const std::string body = "<soap:Body>";
    return request.insert(request.find(body) + body.size(), flood);
}

/// The longest of three valid calls from 127.0.0.2 made one after the other: what a call takes
/// on this machine now, without a hostile client.
double CallAlone(int port) {
    const std::string request = FixtureRequest();
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SoapPost(port, "PrintGeoLabelAsPDF", request, "127.0.0.2").rfind("HTTP/1.1 200", 0), 0u);
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return longest;
}

/// Valid calls from another address (127.0.0.2), one after the other for `seconds`, while a
/// hostile client works from 127.0.0.1: each must be answered with 200 within 2 s, or, on a
/// machine so loaded that a call alone (`alone`, measured before the hostile client began) takes
/// longer, within eight times that: a client that held the service would hold it for its whole
/// time limit.
void ExpectOthersServed(int port, double seconds, double alone) {
    const double bound = std::max(2.0, 8 * alone);
    const std::string request = FixtureRequest();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int calls = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = SoapPost(port, "PrintGeoLabelAsPDF", request, "127.0.0.2");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "call " << calls << ": " << answer.substr(0, 200);
        if (!VGL_TEST_SANITIZED) {
            EXPECT_LT(took, bound) << "call " << calls << " (alone " << alone << " s)";
        }
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GE(calls, VGL_TEST_SANITIZED ? 1 : 5);
}

/// The fixture request with `markup` in a SOAP Header before its Body.
std::string WithHeader(const std::string& markup) {
    std::string request = FixtureRequest();
    const std::string body = "<soap:Body>";
    return request.insert(request.find(body), "<soap:Header>" + markup + "</soap:Header>");
}

/// 250 nested elements each declaring 250 namespaces of their own, then 100 elements with 199
/// attributes, every name prefixed with one declared at the top: once ten seconds of lookups.
std::string NamespaceWalk() {
    std::string markup;
    for (int i = 0; i < 250; ++i) {
        markup += "<n";
        for (int k = 250 * i; k < 250 * (i + 1); ++k)
            markup += " xmlns:p" + std::to_string(k) + "=\"urn:p" + std::to_string(k) + "\"";
        markup += ">";
    }
    for (int i = 0; i < 100; ++i) {
        markup += "<p0:e";
        for (int k = 1; k < 200; ++k)
            markup += " p" + std::to_string(k) + ":a=''";
        markup += "/>";
    }
    for (int i = 0; i < 250; ++i)
        markup += "</n>";
    return WithHeader(markup);
}

/// 2,000 elements with 256 attributes each.
std::string AttributeFlood() {
    std::string element = "<e";
    for (int i = 0; i < 256; ++i)
        element += " a" + std::to_string(i) + "=''";
    element += "/>";
    std::string markup;
    for (int i = 0; i < 2000; ++i)
        markup += element;
    return WithHeader(markup);
}

/// One element with 100,000 attributes in a request declared UTF-7: after the declaration, all of
/// it in UTF-7's base64 form, where no byte is "<", "=" or a quote.
std::string AttributesInUtf7() {
    std::string markup = "<e";
    for (int i = 0; i < 100000; ++i)
        markup += " a" + std::to_string(i) + "=''";
    const std::string request = WithHeader(markup + "/>");
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+";
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = request.find("?>") + 2; i < request.size(); ++i) {
        bits = bits << 16 | std::uint8_t(request[i]);
        for (count += 16; count >= 6; count -= 6)
            out += kDigits[(bits >> (count - 6)) & 63];
        bits &= (1u << count) - 1;
    }
    if (count > 0)
        out += kDigits[(bits << (6 - count)) & 63];
    return out + "-";
}

struct THostile {
    const char* Name;
    std::string Body;
    bool Gzip;
    const char* Fault;
};

std::vector<THostile> HostileBodies() {
    const std::string fixture = FixtureRequest();
    std::string barcode = fixture;
    const std::string empty = "<BarcodeString></BarcodeString>";
    barcode.replace(barcode.find(empty), empty.size(),
                    "<BarcodeString>" + std::string(1000000, 'A') + "</BarcodeString>");
    // Half a million characters outside the Basic Multilingual Plane (U+1F4E6), 2 MB of UTF-8.
    std::string name = fixture;
    const std::size_t at = name.find("<RName1>") + 8;
    name.replace(at, name.find("</RName1>") - at, [] {
        std::string parcels;
        for (int i = 0; i < 500000; ++i)
            parcels += "\xF0\x9F\x93\xA6";
        return parcels;
    }());
    std::string attributes = fixture;
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += " a" + std::to_string(i) + "=\"1\"";
    attributes.insert(attributes.find("<aGeoLabelData") + 14, many);
    const char* tooLong = "BarcodeString holds 1000000 characters; at most 64 are allowed";
    const char* tooMuchMarkup = "The document has more than 10000 markup items";
    return {{"barcode", barcode, false, tooLong},
            {"gzipped barcode", barcode, true, tooLong},
            {"name", name, false, "RName1 holds 500000 characters; at most 1000 are allowed"},
            {"attributes", attributes, false, "An element has more than 256 attributes."},
            {"processing instructions", MarkupFlood("<?a?>"), true, tooMuchMarkup},
            {"comments", MarkupFlood("<!---->"), true, tooMuchMarkup},
            {"namespace walk", NamespaceWalk(), true, "An element has more than 64 namespace declarations in scope."},
            {"attribute flood", AttributeFlood(), true, "The document has more than 10000 attributes."},
            {"attributes in UTF-7", AttributesInUtf7(), true, "The encoding \"UTF-7\" is not read here"}};
}

class HostileRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Copy = new TProgramCopy("hostile_requests");
        Port = FreePort();
        Pid = Copy->Start({"-standalone", "-port=" + std::to_string(Port)});
        ASSERT_TRUE(WaitUntilListening(Port)) << Copy->Stderr();
        // One valid call first, so that the peak below counts nothing of the first label's
        // one-time set-up.
        ASSERT_NE(SoapPost(Port, "PrintGeoLabelAsPDF", FixtureRequest()).find("200 OK"), std::string::npos);
    }
    static void TearDownTestSuite() {
        // A start that failed left no pid: a signal to 0 would reach the whole process group.
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            EXPECT_EQ(TProgramCopy::Wait(Pid), 0) << Copy->Stderr();
        }
        delete Copy;
        Copy = nullptr;
    }

    static inline TProgramCopy* Copy = nullptr;
    static inline int Port = 0;
    static inline pid_t Pid = 0;
};

TEST_F(HostileRequests, EachIsRefusedWithinASecondInLittleMemory) {
    for (const THostile& request : HostileBodies()) {
        const long peakBefore = StatusKb(Pid, "VmHWM");
        const double cpuBefore = CpuSeconds(Pid);
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = Post(Port, request.Body, request.Gzip);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = CpuSeconds(Pid) - cpuBefore;
        const long peakAfter = StatusKb(Pid, "VmHWM");
        EXPECT_NE(answer.find("HTTP/1.1 500"), std::string::npos) << request.Name << "\n" << answer.substr(0, 300);
        EXPECT_NE(answer.find(request.Fault), std::string::npos) << request.Name << "\n" << answer.substr(0, 600);
        // The cost is the service's CPU time, which a loaded machine does not stretch; the
        // wall-clock bound only catches a hang. A sanitized service runs several times slower.
        ASSERT_GE(cpuBefore, 0);
        EXPECT_LT(cpuSeconds, VGL_TEST_SANITIZED ? 10.0 : 1.0) << request.Name;
        EXPECT_LT(seconds, 30.0) << request.Name;
        ASSERT_GT(peakBefore, 0);
        EXPECT_LT(peakAfter - peakBefore, 64 * 1024)
            << request.Name << ": VmHWM " << peakBefore << " -> " << peakAfter << " kB";
    }
}

// 48 connections from one address send gzipped floods of comments and processing instructions
// again and again: each costs the service what reading 10,000 items costs, and other callers are
// served meanwhile.
TEST_F(HostileRequests, MarkupFloodsLeaveOtherCallersServed) {
    const std::string floods[] = {PostBytes(MarkupFlood("<?a?>"), true), PostBytes(MarkupFlood("<!---->"), true)};
    const double alone = CallAlone(Port);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 48; ++i)
        flooders.emplace_back([&, i] {
            while (!stop.load())
                refused += Send(Port, floods[i % 2], "127.0.0.1").find("markup items") != std::string::npos;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ExpectOthersServed(Port, 5, alone);
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();
    EXPECT_GE(refused.load(), 48);
}

// 32 connections from one address send whole heads and then their bodies three bytes every two
// seconds, for as long as the request time limit lets them: they hold no place in work, and
// other callers are served meanwhile.
TEST_F(HostileRequests, SlowBodiesLeaveOtherCallersServed) {
    const double alone = CallAlone(Port);
    std::vector<int> slow;
    for (int i = 0; i < 32; ++i) {
        const int fd = Connect(Port, "127.0.0.1");
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendAll(fd, SoapPostHead("PrintGeoLabelAsPDF", 100000) + "<?xml"));
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop.load()) {
            for (int i = 0; i < 20 && !stop.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int fd : slow)
                SendAll(fd, "   ");
        }
    });
    ExpectOthersServed(Port, 6, alone);
    stop = true;
    trickle.join();
    for (int fd : slow)
        ::close(fd);
}

// The next valid call after a burst is answered within 2 s, or on a machine so loaded that a call
// alone takes longer, within eight times that (measured before the burst).
TEST_F(HostileRequests, ABurstLeavesTheNextValidCallServed) {
    const double alone = CallAlone(Port);
    const std::vector<THostile> hostile = HostileBodies();
    std::vector<std::future<std::string>> burst;
    for (int i = 0; i < 32; ++i) {
        const THostile& request = hostile[std::size_t(i) % hostile.size()];
        burst.push_back(std::async(std::launch::async, [&request] { return Post(Port, request.Body, request.Gzip); }));
    }
    for (auto& answer : burst)
        EXPECT_NE(answer.get().find("HTTP/1.1 500"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = SoapPost(Port, "PrintGeoLabelAsPDF", FixtureRequest());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 300);
    EXPECT_LT(seconds, std::max(2.0, 8 * alone)) << "alone " << alone << " s";
}

} // namespace
