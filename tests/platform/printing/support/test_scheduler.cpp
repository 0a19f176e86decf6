/*
 * Runs a private CUPS scheduler for tests. The constructor makes a temporary server root and
 * starts cupsd on a free loopback port, retrying until the port answers. It then points this
 * process's CUPS clients at that scheduler through the environment, and the destructor puts the
 * environment back after stopping cupsd and removing the folder. Queues are added by running
 * lpadmin against the scheduler, and each queue prints to a file in the folder. Jobs and
 * WaitForJob query the scheduler over IPP. TNoScheduler instead points clients at an address where
 * no scheduler was started.
 */
#include "tests/platform/printing/support/test_scheduler.h"
#include "tests/support/ports.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vgl::test {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The PPD of a test queue: PDF in, pdftopdf as its one filter (a queue without a real filter
// completes its jobs but writes no file on a file: device), its page sizes (A4 and Letter, and
// what `ppd` adds; or a label printer's stock) with its margins, two input slots, duplex and one
// resolution.
std::string PdfQueuePpd(const TPdfQueueOptions& ppd) {
    struct TPageSize {
        std::string Name;  // PPD name and text
        int Width, Length; // points
    };
    std::vector<TPageSize> sizes;
    // Label stock replaces the size list. LabelSize only appends the 104 x 60 mm label to the
    // other lists, since the label stock already contains it.
    if (ppd.LabelStock)
        sizes = {
            {"w295h433/Label 104 x 152 mm", 295, 433}, {"w295h170/Label 104 x 60 mm", 295, 170}, {"A4/A4", 595, 842}};
    else if (ppd.FourBySix)
        sizes = {{"w288h432/4 x 6 in", 288, 432}, {"w288h288/4 x 4 in", 288, 288}};
    else
        sizes = {{"A4/A4", 595, 842}, {"Letter/Letter", 612, 792}};
    if (ppd.LabelSize && !ppd.LabelStock)
        sizes.push_back({"w295h170/Label 104 x 60 mm", 295, 170});
    // The default is the first size's keyword, the part before the slash: "A4/A4" gives "A4", and
    // "w288h432/4 x 6 in" gives "w288h432".
    const std::string byDefault = sizes.front().Name.substr(0, sizes.front().Name.find('/'));
    // %g keeps whole margins free of decimals: 12 becomes "12" and 11.9 stays "11.9".
    const auto points = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    const std::string m = points(ppd.MarginPoints);
    // Produces one line of the keyword for each size, with the value that `value` gives for that
    // size.
    const auto each = [&](const std::string& keyword, const auto& value) {
        std::string text;
        for (const TPageSize& size : sizes)
            text += "*" + keyword + " " + size.Name + ": " + value(size) + "\n";
        return text;
    };
    const auto setPageDevice = [](const TPageSize& size) {
        return "\"<</PageSize[" + std::to_string(size.Width) + " " + std::to_string(size.Length) + "]>>setpagedevice\"";
    };
    std::string text = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VGLPDF.PPD"
*Manufacturer: "VGL"
*Product: "(VGL Test PDF)"
*ModelName: "VGL Test PDF"
*ShortNickName: "VGL Test PDF"
*NickName: "VGL Test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 pdftopdf"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
)ppd";
    // With a 12-point margin, A4's imageable area reads "12 12 583 830", from 595 - 12 and 842 -
    // 12.
    text += "*DefaultPageSize: " + byDefault + "\n" + each("PageSize", setPageDevice) +
            "*CloseUI: *PageSize\n*OpenUI *PageRegion/Page Region: PickOne\n"
            "*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: " +
            byDefault + "\n" + each("PageRegion", setPageDevice) +
            "*CloseUI: *PageRegion\n*DefaultImageableArea: " + byDefault + "\n" +
            each("ImageableArea",
                 [&](const TPageSize& size) {
                     // The imageable area: the margins all round.
                     return "\"" + m + " " + m + " " + points(size.Width - ppd.MarginPoints) + " " +
                            points(size.Length - ppd.MarginPoints) + "\"";
                 }) +
            "*DefaultPaperDimension: " + byDefault + "\n" + each("PaperDimension", [](const TPageSize& size) {
                return "\"" + std::to_string(size.Width) + " " + std::to_string(size.Length) + "\"";
            });
    // Custom sizes run from 28 to 1134 points each way, with hardware margins equal to the fixed
    // sizes' margin.
    if (ppd.CustomSizes)
        text += "*VariablePaperSize: True\n*HWMargins: " + m + " " + m + " " + m + " " + m + R"ppd(
*MaxMediaWidth: "1134"
*MaxMediaHeight: "1134"
*NonUIOrderDependency: 10 AnySetup *CustomPageSize
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 28 1134
*ParamCustomPageSize Height: 2 points 28 1134
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
)ppd";
    text += R"ppd(*OpenUI *InputSlot/Media Source: PickOne
*OrderDependency: 20 AnySetup *InputSlot
*DefaultInputSlot: Auto
*InputSlot Auto/Automatic: "<</ManualFeed false>>setpagedevice"
*InputSlot Tray1/Tray 1: "<</MediaPosition 1>>setpagedevice"
*CloseUI: *InputSlot
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 30 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 40 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
*DefaultFont: Courier
)ppd";
    return text;
}

// The stream is checked after writing, so a failed open or write throws instead of leaving a
// missing or partial file.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A missing file yields an empty string, so error messages built from logs still come out.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks only in these fixed folders, not PATH, so a program installed elsewhere counts as absent.
bool OnPath(const char* program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Falls back to the bare name, which execv then resolves relative to the current folder.
std::string Which(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + program;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return program;
}

// A successful connect on loopback is what counts as the scheduler being ready.
bool Listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Starts `argv` with its output (both streams) into `output`. With `dieWithParent` the child is
// killed when the calling thread ends.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& output, bool dieWithParent) {
    // execv needs a null-terminated array of mutable pointers. The strings stay owned by argv,
    // which lives until after the fork.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The descriptor is close-on-exec, but the copies dup2 makes on 1 and 2 are not, so the child
    // keeps its output.
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error("cannot create " + output.string());
    // The pid is taken before the fork so the child can tell whether its parent died before the
    // death signal was set up; if so, it exits with 126.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls up to exec.
        if (dieWithParent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
            _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(args[0], args.data());
        // 127 marks a failed exec.
        _exit(127);
    }
    // The parent closes its copy in every case, a failed fork included.
    close(out);
    if (pid < 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Waits for a child; SIGKILL after `seconds`. Its exit status, or -1 when killed or lost.
int WaitChild(pid_t pid, double seconds) {
    // Polls every 20 ms rather than blocking, so the deadline can be enforced. A waitpid error,
    // such as a child already reaped, gives -1.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

bool TTestScheduler::Available() {
    // Checks only the fixed folders that OnPath searches.
    return OnPath("cupsd") && OnPath("lpadmin") && OnPath("cupsreject");
}

TTestScheduler::TTestScheduler() {
    std::string pattern = (fs::temp_directory_path() / "vgl-cupsd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the scheduler's folder");
    FFolder = pattern;
    try {
        // cupsd runs its filters as the user lp, which must reach the spooled files.
        chmod(FFolder.c_str(), 0755);
        for (const char* dir : {"cache", "state", "spool", "tmp"})
            fs::create_directory(fs::path(FFolder) / dir);
        bool started = false;
        // TryStart picks a new port on each attempt, since another process may take the chosen
        // port before cupsd binds it.
        for (int attempt = 0; attempt < 5 && !started; ++attempt)
            started = TryStart();
        if (!started)
            throw std::runtime_error("cupsd did not start:\n" + ReadFile(fs::path(FFolder) / "cupsd.out") + ErrorLog());
    } catch (...) {
        // Stops a cupsd that a failed attempt left running before passing the error on.
        Stop();
        throw;
    }
    // The process's clients go to this scheduler only.
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"CUPS_SERVER", Address()}, {"CUPS_SERVERROOT", FFolder}}) {
        const char* old = std::getenv(name.c_str());
        if (old)
            FSavedEnvironment.emplace_back(name, old);
        else
            FClearedEnvironment.push_back(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // LPDEST and PRINTER would override the scheduler's default queue for clients, so they are
    // removed; only ones that were set get saved.
    for (const char* name : {"LPDEST", "PRINTER"})
        if (const char* old = std::getenv(name)) {
            FSavedEnvironment.emplace_back(name, old);
            unsetenv(name);
        }
}

bool TTestScheduler::TryStart() {
    FPort = FreeLoopbackPort();
    const fs::path dir = FFolder;
    // Finished jobs and their spooled files are kept, so Jobs and SpooledDocument still find them
    // after completion. All requests are allowed without authentication.
    WriteFile(dir / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(FPort) +
                                      "\n"
                                      "LogLevel warn\n"
                                      "WebInterface No\n"
                                      "Browsing No\n"
                                      "DefaultAuthType None\n"
                                      "PreserveJobHistory Yes\n"
                                      "PreserveJobFiles Yes\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                      "  </Limit>\n</Policy>\n");
    // FileDevice Yes permits the file: device URIs that every queue here prints to.
    WriteFile(dir / "cups-files.conf", "ServerRoot " + FFolder + "\nCacheDir " + FFolder + "/cache\nStateDir " +
                                           FFolder + "/state\nRequestRoot " + FFolder + "/spool\nTempDir " + FFolder +
                                           "/tmp\nAccessLog " + FFolder + "/access_log\nErrorLog " + FFolder +
                                           "/error_log\nPageLog " + FFolder + "/page_log\nPrintcap " + FFolder +
                                           "/printcap\nFileDevice Yes\n");
    // -f keeps cupsd in the foreground, so FPid is cupsd itself and can be waited on and killed.
    // The death signal takes it down if the starting thread ends.
    FPid = Spawn({Which("cupsd"), "-f", "-c", (dir / "cupsd.conf").string(), "-s", (dir / "cups-files.conf").string()},
                 dir / "cupsd.out", true);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds, polling every 25 ms, for either the process ending or the port
    // accepting a connection.
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) { // ended: the port was taken, or worse
            FPid = -1;
            return false;
        }
        if (Listening(FPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // On a timeout the process is stopped so the next attempt starts clean.
    Stop();
    return false;
}

void TTestScheduler::Stop() {
    if (FPid > 0) {
        // SIGTERM comes first, and WaitChild sends SIGKILL if cupsd is still running after five
        // seconds.
        kill(FPid, SIGTERM);
        WaitChild(FPid, 5);
        FPid = -1;
    }
}

TTestScheduler::~TTestScheduler() {
    // cupsd is stopped before the environment is restored and the folder it uses is removed.
    Stop();
    for (const auto& [name, value] : FSavedEnvironment)
        setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : FClearedEnvironment)
        unsetenv(name.c_str());
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
}

std::string TTestScheduler::Address() const {
    return "127.0.0.1:" + std::to_string(FPort);
}

std::string TTestScheduler::OutputFile(const std::string& name) const {
    return FFolder + "/" + name + ".out";
}

void TTestScheduler::Run(std::vector<std::string> command) {
    command[0] = Which(command[0]);
    command.insert(command.begin() + 1, {"-h", Address()});
    const fs::path output = fs::path(FFolder) / "command.out";
    const int status = WaitChild(Spawn(command, output, true), 30);
    if (status != 0) {
        std::string text;
        for (const std::string& c : command)
            text += c + " ";
        throw std::runtime_error(text + "failed (" + std::to_string(status) + "):\n" + ReadFile(output));
    }
}

void TTestScheduler::AddPdfQueue(const std::string& name, const TPdfQueueOptions& ppd) {
    const std::string file = FFolder + "/" + name + ".ppd";
    WriteFile(file, PdfQueuePpd(ppd));
    // -E enables the queue and lets it accept jobs. Its device is the file OutputFile names for
    // the queue.
    Run({"lpadmin", "-p", name, "-v", "file://" + OutputFile(name), "-P", file, "-E"});
}

void TTestScheduler::AddRawQueue(const std::string& name) {
    // Without a PPD the queue is raw, and jobs reach its file unconverted.
    Run({"lpadmin", "-p", name, "-v", "file://" + OutputFile(name), "-E"});
}

std::string TTestScheduler::SpooledDocument(int jobId) const {
    char name[32];
    // Job 7's first document is spool/d00007-001, kept because the scheduler preserves job files.
    std::snprintf(name, sizeof name, "/spool/d%05d-001", jobId);
    return FFolder + name;
}

void TTestScheduler::SetDefault(const std::string& name) {
    Run({"lpadmin", "-d", name});
}

std::vector<TTestScheduler::TJob> TTestScheduler::Jobs(const std::string& queue) const {
    std::vector<TJob> result;
    // Opens a new unencrypted connection for each call, with a 5-second timeout; if no connection
    // is made, the list is empty.
    http_t* http = httpConnect2("127.0.0.1", FPort, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http)
        return result;
    cups_job_t* jobs = nullptr;
    // An empty queue name asks for every queue's jobs, and CUPS_WHICHJOBS_ALL includes finished
    // ones. Null strings become empty.
    const int count = cupsGetJobs2(http, &jobs, queue.empty() ? nullptr : queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        result.push_back(
            TJob{jobs[i].id, jobs[i].dest ? jobs[i].dest : "", jobs[i].title ? jobs[i].title : "", int(jobs[i].state)});
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return result;
}

int TTestScheduler::WaitForJob(int id, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int state = 0;
    for (;;) {
        state = 0;
        for (const TJob& job : Jobs())
            if (job.Id == id)
                state = job.State;
        // States from stopped upward (stopped, canceled, aborted, completed) end the wait.
        // Otherwise the state at the deadline is returned, which is 0 if the job was never found.
        if (state >= IPP_JSTATE_STOPPED || Clock::now() >= deadline)
            return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string TTestScheduler::ErrorLog() const {
    return ReadFile(fs::path(FFolder) / "error_log");
}

// Clients are sent to a port taken from FreeLoopbackPort where no scheduler was started. Only
// CUPS_SERVER is saved and restored.
TNoScheduler::TNoScheduler() : FAddress("127.0.0.1:" + std::to_string(FreeLoopbackPort())) {
    if (const char* old = std::getenv("CUPS_SERVER"))
        FSaved = old;
    setenv("CUPS_SERVER", FAddress.c_str(), 1);
}

TNoScheduler::~TNoScheduler() {
    if (FSaved)
        setenv("CUPS_SERVER", FSaved->c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
}

} // namespace vgl::test
