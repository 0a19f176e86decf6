#pragma once
// A CUPS scheduler of a test's own, for every test that prints: cupsd on a free loopback port
// with every file (configuration, spool, cache, logs, output) in a temporary folder, and the
// process pointed at it through CUPS_SERVER. Start it before the test's first call into the
// CUPS client library (the library reads some settings once per thread), on the thread that
// keeps it: cupsd is stopped by the destructor, and dies with that thread should the test
// process end without it (a crash, a timeout).
//
//     TTestScheduler scheduler;           // throws std::runtime_error with cupsd's log
//     scheduler.AddPdfQueue("q");         // the test's PPD: PDF through pdftopdf into a file
//     scheduler.AddPdfQueue("flat", {0}); // the same without unprintable margins
//     scheduler.SetDefault("q");
//     ... print to "q" ...
//     scheduler.WaitForJob(id);           // then read scheduler.OutputFile("q")

#include <optional>
#include <string>
#include <vector>

namespace vgl::test {

/// What the PPD of a test PDF queue declares besides A4 and Letter.
struct TPdfQueueOptions {
    double MarginPoints = 14; ///< the unprintable margins of every medium, all round
    bool LabelSize = false;   ///< the medium 104 × 60 mm ("w295h170") too
    bool CustomSizes = false; ///< custom sizes from 28 to 1134 points
    /// A label printer's stock in place of A4 and Letter: 104 × 152 mm ("w295h433", the
    /// default), 104 × 60 mm and A4.
    bool LabelStock = false;
    /// 4 × 6 inch labels (the default) and 4 × 4 inch ones in place of A4 and Letter.
    bool FourBySix = false;
};

class TTestScheduler {
public:
    /// True when cupsd and the client commands are installed.
    static bool Available();

    /// Starts cupsd and sets CUPS_SERVER (and CUPS_SERVERROOT, so that no client setting of the
    /// machine interferes; LPDEST and PRINTER are cleared). Throws std::runtime_error when it
    /// does not start.
    TTestScheduler();
    /// Stops cupsd by its process id (SIGTERM, SIGKILL after 5 s), removes the folder and
    /// restores the environment.
    ~TTestScheduler();
    TTestScheduler(const TTestScheduler&) = delete;
    TTestScheduler& operator=(const TTestScheduler&) = delete;

    const std::string& Folder() const { return FFolder; }
    int Port() const { return FPort; }
    /// "127.0.0.1:<port>"
    std::string Address() const;

    /// Adds an enabled queue that prints PDF through pdftopdf into OutputFile(name), with the
    /// test's PPD (A4 and Letter with `ppd`'s margins, InputSlot Auto and Tray1, Duplex, 300 dpi,
    /// and what `ppd` adds or puts in their place); its default medium is the PPD's first (A4,
    /// 104 × 152 mm for label stock, 4 × 6 inch), as the scheduler reports it, with no default of
    /// the administrator's.
    void AddPdfQueue(const std::string& name, const TPdfQueueOptions& ppd = {});
    /// Adds an enabled raw queue (no driver) writing to OutputFile(name).
    void AddRawQueue(const std::string& name);
    /// The file a queue's device writes: <folder>/<name>.out
    std::string OutputFile(const std::string& name) const;
    /// The document a job handed over, as the scheduler keeps it (a raw queue's device file
    /// gets nothing on a file: device).
    std::string SpooledDocument(int jobId) const;
    void SetDefault(const std::string& name);
    /// Runs a CUPS client command (lpadmin, cupsreject, cupsdisable, ...) at this scheduler ("-h"
    /// and the address are put after the command's name). Throws with its output on failure.
    void Run(std::vector<std::string> command);

    struct TJob {
        int Id = 0;
        std::string Queue;
        std::string Title;
        int State = 0; ///< IPP job state (3 pending ... 9 completed)
    };
    /// The jobs of a queue (all queues when empty), finished ones too.
    std::vector<TJob> Jobs(const std::string& queue = {}) const;
    /// Waits up to `seconds` until the job has stopped, was cancelled, aborted or completed;
    /// answers its last state (0 when the scheduler does not know it).
    int WaitForJob(int id, double seconds = 30) const;
    /// The scheduler's error log (for failure messages).
    std::string ErrorLog() const;

private:
    bool TryStart();
    void Stop();

    std::string FFolder;
    int FPort = 0;
    int FPid = -1;
    std::vector<std::pair<std::string, std::string>> FSavedEnvironment;
    std::vector<std::string> FClearedEnvironment;
};

/// No scheduler at all: while it lives, CUPS_SERVER names a free loopback port where nothing
/// listens; the setting found before is put back (or removed) by the destructor. Like
/// TTestScheduler, make it before the test's first call into the CUPS client library.
class TNoScheduler {
public:
    TNoScheduler();
    ~TNoScheduler();
    TNoScheduler(const TNoScheduler&) = delete;
    TNoScheduler& operator=(const TNoScheduler&) = delete;

    /// "127.0.0.1:<port>"
    const std::string& Address() const { return FAddress; }

private:
    std::string FAddress;
    std::optional<std::string> FSaved;
};

} // namespace vgl::test
