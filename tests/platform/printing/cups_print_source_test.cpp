// The CUPS print source against a scheduler of the test's own: destinations, capabilities, and
// jobs that reach the queue's file, are refused, aborted or cancelled; and without a scheduler.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/printing/cups_print_source.h"
#include "tests/platform/printing/sample_page.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/platform/printing/support/test_scheduler.h"

namespace vgl::test {
namespace {

// A job of the sample pages (A4) to `destination`; answers its outcome.
TPrintOutcome PrintSample(const String& destination, const TTempFolder& temp, int pages = 2) {
    // Each page is begun, drawn and ended on one canvas that starts with no page surface. End
    // hands the document to the scheduler and returns its outcome, and the temporary file goes in
    // temp.
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.Title = u"Sample job";
    settings.TempFolder = temp.Name();
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(destination, settings);
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    for (int page = 1; page <= pages; ++page) {
        job->BeginPage(canvas, 210, 297);
        DrawSamplePage(canvas, page);
        job->EndPage(canvas);
    }
    return job->End();
}

class CupsScheduler : public SchedulerSuite<CupsScheduler> {
public:
    // These two queues are the only destinations ListsTheQueueAsTheDefault expects: q, a PDF queue
    // that is also the default, and raw.
    static void AddQueues(TTestScheduler& s) {
        s.AddPdfQueue("q");
        s.SetDefault("q");
        s.AddRawQueue("raw");
    }

protected:
    // Tests compare this count before and after a job to show that nothing was spooled.
    static int JobCount(const std::string& queue) { return int(scheduler->Jobs(queue).size()); }

    // A PDF queue of one test's own, removed at its end.
    class TOwnQueue {
    public:
        // Adds a PDF queue with the given options for one test. The destructor deletes it with
        // lpadmin -x and reports any exception as a test failure, so nothing escapes the
        // destructor. Copying is disabled so that the queue is deleted once.
        TOwnQueue(std::string name, const TPdfQueueOptions& ppd) : FName(std::move(name)) {
            scheduler->AddPdfQueue(FName, ppd);
        }
        ~TOwnQueue() {
            try {
                scheduler->Run({"lpadmin", "-x", FName});
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        TOwnQueue(const TOwnQueue&) = delete;
        TOwnQueue& operator=(const TOwnQueue&) = delete;

    private:
        std::string FName;
    };
};

TEST_F(CupsScheduler, ListsTheQueueAsTheDefault) {
    TCupsPrintSource source;
    const std::vector<TPrintDestination> list = source.Destinations();
    ASSERT_EQ(list.size(), 2u);
    const auto q = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.Name == u"q"; });
    ASSERT_NE(q, list.end());
    EXPECT_TRUE(q->IsDefault);
    // The device URI of q is the file the scheduler writes that queue's output to, which
    // TwoPageJobReachesTheQueuesFile reads back.
    EXPECT_EQ(q->DeviceUri, Utf8ToString("file://" + scheduler->OutputFile("q")));
    EXPECT_EQ(q->MakeAndModel, u"VGL Test PDF");
    const auto raw = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.Name == u"raw"; });
    ASSERT_NE(raw, list.end());
    EXPECT_FALSE(raw->IsDefault);

    const std::optional<TPrintDestination> def = source.DefaultDestination();
    ASSERT_TRUE(def);
    // The default must equal the listed q entry in every field.
    EXPECT_EQ(*def, *q);
}

TEST_F(CupsScheduler, CapabilitiesOfTheQueueAreTheSameFromAnyThread) {
    TCupsPrintSource source;
    const TPrintCapabilities caps = source.Capabilities(u"q");
    ASSERT_EQ(caps.Media.size(), 2u);
    const TPrintMedia& a4 = caps.Media[0];
    EXPECT_EQ(a4.Name, u"iso_a4_210x297mm");
    // Sizes are in hundredths of a millimetre. For A4, 595 × 842 points × 2540 / 72 rounds to
    // 20990 × 29704. Letter, 8.5 × 11 in, is exactly 21590 × 27940.
    EXPECT_EQ(a4.Width, 20990);
    EXPECT_EQ(a4.Length, 29704);
    const TPrintMedia& letter = caps.Media[1];
    EXPECT_EQ(letter.Name, u"na_letter_8.5x11in");
    EXPECT_EQ(letter.Width, 21590);
    EXPECT_EQ(letter.Length, 27940);
    for (const TPrintMedia& m : caps.Media) {
        EXPECT_FALSE(m.DisplayName.empty());
        EXPECT_EQ(m.Left, 494);
        EXPECT_EQ(m.Top, 494);
        EXPECT_EQ(m.Right, 494);
        EXPECT_EQ(m.Bottom, 494);
    }
    ASSERT_TRUE(caps.DefaultMedia);
    EXPECT_EQ(*caps.DefaultMedia, a4);
    EXPECT_EQ(caps.Sources, (std::vector<String>{u"auto", u"tray-1"}));
    EXPECT_EQ(caps.Sides, (std::vector<String>{u"one-sided", u"two-sided-long-edge", u"two-sided-short-edge"}));
    EXPECT_EQ(caps.DefaultSides, u"one-sided");
    EXPECT_EQ(caps.DefaultResolution, Point(300, 300));
    EXPECT_FALSE(caps.CustomSizes);

    // The client library keeps its scheduler address per thread: a thread of its own asks anew.
    TPrintCapabilities fromThread;
    std::vector<TPrintDestination> destinationsFromThread;
    // A fresh thread has none of the main thread's client state, so this checks that the source
    // finds the test's scheduler from any thread.
    std::thread([&] {
        fromThread = source.Capabilities(u"q");
        destinationsFromThread = source.Destinations();
    }).join();
    EXPECT_EQ(fromThread, caps);
    EXPECT_EQ(destinationsFromThread, source.Destinations());
}

TEST_F(CupsScheduler, AQueueOfLabelsReportsItsStockAndItsCustomSizes) {
    const TOwnQueue queue("labels", {0, true, true});
    TCupsPrintSource source;
    const TPrintCapabilities caps = source.Capabilities(u"labels");
    ASSERT_EQ(caps.Media.size(), 3u);
    // 295 x 170 points.
    const auto label = std::find_if(caps.Media.begin(), caps.Media.end(),
                                    [](const TPrintMedia& m) { return m.Width == 10407 && m.Length == 5997; });
    // The label is found by its size, not its name. 295 × 170 points × 2540 / 72 rounds to 10407 ×
    // 5997, and this medium has no margin.
    ASSERT_NE(label, caps.Media.end());
    EXPECT_EQ(label->Left, 0);
    // 28 to 1134 points.
    EXPECT_EQ(caps.CustomSizes, (TPrintSizeRange{988, 988, 40005, 40005}));
}

// The default is the PPD's, which the scheduler reports as the queue's media-default; no option
// of the administrator's names it. The medium to hold a label is chosen by it.
TEST_F(CupsScheduler, AQueueOfLabelStockReportsTheDefaultOfItsPpd) {
    const TOwnQueue queue("stock", {0, false, false, true});
    TCupsPrintSource source;
    const TPrintCapabilities caps = source.Capabilities(u"stock");
    std::vector<std::pair<int, int>> sizes;
    for (const TPrintMedia& m : caps.Media)
        sizes.emplace_back(m.Width, m.Length);
    // The media are sorted first, so the check does not depend on the order the scheduler lists
    // them in.
    std::sort(sizes.begin(), sizes.end());
    // 295 x 433, 295 x 170 and 595 x 842 points.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{10407, 5997}, {10407, 15275}, {20990, 29704}}));
    ASSERT_TRUE(caps.DefaultMedia);
    // 10407 × 15275 is the 295 × 433 point label, which is the default of the PPD.
    EXPECT_EQ(caps.DefaultMedia->Width, 10407);
    EXPECT_EQ(caps.DefaultMedia->Length, 15275);
    // The default must also be one of the listed media, not a size of its own.
    EXPECT_NE(std::find(caps.Media.begin(), caps.Media.end(), *caps.DefaultMedia), caps.Media.end());
}

TEST_F(CupsScheduler, RawQueueAndUnknownNameReportNoCapabilities) {
    TCupsPrintSource source;
    // A raw queue, an unknown name and an empty name each give empty capabilities rather than an
    // exception.
    EXPECT_EQ(source.Capabilities(u"raw"), TPrintCapabilities{});
    EXPECT_EQ(source.Capabilities(u"no-such-queue"), TPrintCapabilities{});
    EXPECT_EQ(source.Capabilities(u""), TPrintCapabilities{});
}

TEST_F(CupsScheduler, TwoPageJobReachesTheQueuesFile) {
    const TTempFolder temp;
    const TPrintOutcome outcome = PrintSample(u"q", temp);
    ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
    EXPECT_EQ(outcome.Status, 0);
    ASSERT_GT(outcome.JobId, 0);
    // End deletes the temporary file once the document has been handed over, even before the job
    // prints.
    EXPECT_TRUE(temp.Empty()) << "the temporary file is deleted";
    ASSERT_EQ(scheduler->WaitForJob(outcome.JobId), IPP_JSTATE_COMPLETED) << scheduler->ErrorLog();
    const std::vector<TTestScheduler::TJob> jobs = scheduler->Jobs("q");
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.Id == outcome.JobId; });
    ASSERT_NE(job, jobs.end());
    EXPECT_EQ(job->Title, "Sample job");

    const std::string file = scheduler->OutputFile("q");
    ASSERT_TRUE(std::filesystem::exists(file)) << scheduler->ErrorLog();
    // pdfinfo reports the 210 × 297 pages of the sample as A4.
    EXPECT_NE(Shell("pdfinfo " + file).second.find("(A4)"), std::string::npos);
    ExpectTwoSamplePages(file);
}

TEST_F(CupsScheduler, AbortBeforeEndLeavesNoJobAndNoFile) {
    const int before = JobCount("q");
    const TTempFolder temp;
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.TempFolder = temp.Name();
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    {
        std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"q", settings);
        job->BeginPage(canvas, 210, 297);
        DrawSamplePage(canvas, 1);
        EXPECT_FALSE(temp.Empty());
        job->Abort();
        EXPECT_EQ(canvas.PageTarget(), nullptr);
        EXPECT_TRUE(temp.Empty());
        EXPECT_FALSE(job->End().Accepted) << "an aborted job is not handed over";
    }
    {
        // A job dropped without End is aborted.
        std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"q", settings);
        // This second job is ended by its destructor without End. The checks below show that it,
        // too, leaves no file and no job.
        job->BeginPage(canvas, 210, 297);
        job->EndPage(canvas);
    }
    EXPECT_TRUE(temp.Empty());
    EXPECT_EQ(JobCount("q"), before);
}

TEST_F(CupsScheduler, RefusedJobAnswersTheSchedulersMessage) {
    scheduler->AddPdfQueue("closed");
    // cupsreject keeps the queue but makes it refuse new jobs with the given reason. The refusal
    // comes back as the outcome, not as an exception.
    scheduler->Run({"cupsreject", "-r", "closed for the test", "closed"});
    const TTempFolder temp;
    TPrintOutcome outcome;
    ASSERT_NO_THROW(outcome = PrintSample(u"closed", temp));
    EXPECT_FALSE(outcome.Accepted);
    EXPECT_EQ(outcome.Status, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
    EXPECT_NE(StringToUtf8(outcome.Message).find("not accepting jobs"), std::string::npos)
        << StringToUtf8(outcome.Message);
    EXPECT_TRUE(temp.Empty());
    EXPECT_EQ(JobCount("closed"), 0);

    // A queue that does not exist gives the not-found status and a message. Here too, the
    // temporary file is cleaned up.
    const TPrintOutcome unknown = PrintSample(u"no-such-queue", temp, 1);
    EXPECT_FALSE(unknown.Accepted);
    EXPECT_EQ(unknown.Status, IPP_STATUS_ERROR_NOT_FOUND);
    EXPECT_FALSE(unknown.Message.empty());
    EXPECT_TRUE(temp.Empty());
}

TEST_F(CupsScheduler, PageWithADrawingThatFailedIsNotPrinted) {
    // A line of text larger than the font engine scales (an em of a million pixels at 300 dpi,
    // 240,000 points): the page cannot draw it, so the job would not print what it was asked to.
    const auto print = [](TPrintJobSettings settings) {
        TCupsPrintSource source;
        std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"q", settings);
        TCanvas canvas(static_cast<TPageSurface*>(nullptr));
        job->BeginPage(canvas, 210, 297);
        DrawSamplePage(canvas, 1);
        job->EndPage(canvas);
        job->BeginPage(canvas, 210, 297);
        DrawSamplePage(canvas, 2);
        canvas.Font().SetHeight(-1000000);
        canvas.TextOut(0, 0, u"Too large to draw");
        job->EndPage(canvas);
        return job->End();
    };
    const int before = JobCount("q");
    const TTempFolder temp;
    TPrintJobSettings settings;
    settings.TempFolder = temp.Name();
    TPrintOutcome outcome;
    ASSERT_NO_THROW(outcome = print(settings));
    EXPECT_FALSE(outcome.Accepted);
    // kPrintStatusLocal, rather than an IPP status, marks a refusal made by the job itself.
    // JobCount shows that nothing reached the scheduler.
    EXPECT_EQ(outcome.Status, kPrintStatusLocal);
    EXPECT_NE(StringToUtf8(outcome.Message).find("Page 2 of the print job cannot be drawn"), std::string::npos)
        << StringToUtf8(outcome.Message);
    EXPECT_TRUE(temp.Empty()) << "the temporary file is deleted";
    EXPECT_EQ(JobCount("q"), before) << "nothing is spooled";

    // With an output file set, the document is written there instead of to a queue. The undrawable
    // page refuses that as well.
    settings.OutputFile = Utf8ToString(temp.File("job.pdf"));
    EXPECT_FALSE(print(settings).Accepted) << "nor is a document written to a file";
}

TEST_F(CupsScheduler, AbortAfterEndCancelsTheJob) {
    scheduler->AddPdfQueue("paused");
    // A disabled queue still accepts jobs but does not print them, so the job stays pending long
    // enough for Abort to cancel it.
    scheduler->Run({"cupsdisable", "paused"}); // jobs wait in the queue
    const TTempFolder temp;
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.TempFolder = temp.Name();
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"paused", settings);
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    job->BeginPage(canvas, 210, 297);
    DrawSamplePage(canvas, 1);
    const TPrintOutcome outcome = job->End(); // the open page is ended first
    ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
    EXPECT_EQ(job->PageCount(), 1);
    // A short wait finds the job still pending, which shows it is held and not yet printed.
    EXPECT_EQ(scheduler->WaitForJob(outcome.JobId, 0.2), IPP_JSTATE_PENDING);
    job->Abort();
    EXPECT_EQ(scheduler->WaitForJob(outcome.JobId), IPP_JSTATE_CANCELED);
}

// A raw job streams bytes as they are written. Once End has returned, a further Write throws
// EInvalidOperation.
TEST_F(CupsScheduler, RawJobCompletes) {
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.Title = u"Raw bytes";
    std::unique_ptr<TRawPrintJob> job = source.OpenRawJob(u"raw", settings);
    const std::string bytes = "\x1b@raw bytes for the printer\r\n";
    for (int i = 0; i < 3; ++i)
        job->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const TPrintOutcome outcome = job->End();
    ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
    EXPECT_EQ(scheduler->WaitForJob(outcome.JobId), IPP_JSTATE_COMPLETED) << scheduler->ErrorLog();
    EXPECT_THROW(job->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 1)), EInvalidOperation);

    // Aborted while it streams: the scheduler keeps no job that is still to print.
    settings.Title = u"Dropped";
    std::unique_ptr<TRawPrintJob> dropped = source.OpenRawJob(u"raw", settings);
    dropped->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    dropped->Abort();
    EXPECT_FALSE(dropped->End().Accepted);
    const std::vector<TTestScheduler::TJob> jobs = scheduler->Jobs("raw");
    const auto found = std::find_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.Title == "Dropped"; });
    ASSERT_NE(found, jobs.end());
    // The dropped job is still listed under its title, and it ends cancelled rather than printed.
    EXPECT_EQ(scheduler->WaitForJob(found->Id), IPP_JSTATE_CANCELED);
}

TEST(CupsWithoutScheduler, AnswersNothingAndRaisesNothing) {
    // The scheduler address is one with no scheduler behind it. The failed document's message must
    // name that address.
    const TNoScheduler noScheduler;
    const std::string& address = noScheduler.Address();
    const TTempFolder temp;
    const auto check = [&] {
        TCupsPrintSource source;
        EXPECT_TRUE(source.Destinations().empty());
        EXPECT_FALSE(source.DefaultDestination());
        EXPECT_EQ(source.Capabilities(u"q"), TPrintCapabilities{});
        const TPrintOutcome document = PrintSample(u"q", temp, 1);
        EXPECT_FALSE(document.Accepted);
        EXPECT_NE(StringToUtf8(document.Message).find(address), std::string::npos) << StringToUtf8(document.Message);
        EXPECT_TRUE(temp.Empty());
        // The raw job accepts a Write without raising, but its End is not accepted.
        std::unique_ptr<TRawPrintJob> raw = source.OpenRawJob(u"q", {});
        raw->Write(std::span(reinterpret_cast<const std::uint8_t*>("x"), 1));
        EXPECT_FALSE(raw->End().Accepted);
    };
    check();
    // The same checks run on a new thread, since the client library keeps its scheduler address
    // per thread.
    std::thread(check).join();
    // A source given the address itself answers the same, whatever the settings say.
    unsetenv("CUPS_SERVER");
    EXPECT_TRUE(TCupsPrintSource(Utf8ToString(address)).Destinations().empty());
}

} // namespace
} // namespace vgl::test
