/*
 * Records print jobs in memory instead of printing them. OpenDocument and OpenRawJob each register
 * a shared TRecordedJob through NewJob and return a job object that writes into it: rendered pages
 * as bitmaps, or raw bytes. Ending a job asks Answer for its outcome. All shared state sits behind
 * the source's one mutex, which the friend job classes lock directly.
 */
#include "tests/platform/printing/support/recording_print_source.h"

#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"

namespace vgl::test {

// Holds the source by reference, so the source must outlive every document it opened. The job is
// shared with the source's list, so each page shows in Jobs as soon as it is closed.
class TRecordingDocument : public TPrintDocument {
public:
    TRecordingDocument(TRecordingPrintSource& source, std::shared_ptr<TRecordedJob> job)
        : FSource(source), FJob(std::move(job)) {}
    ~TRecordingDocument() override { AbortUnended(); }

protected:
    void OpenPage(TCanvas& canvas, double widthMm, double heightMm) override {
        const TPoint dpi = FJob->Settings.Resolution;
        FPage = std::make_shared<TBitmap>(MillimetresToPixels(widthMm, dpi.X), MillimetresToPixels(heightMm, dpi.Y));
        // The new bitmap is filled white first, so the parts a page never draws on are recorded as
        // blank paper.
        TCanvas white(FPage.get());
        white.Brush().SetColor(clWhite);
        white.FillRect(Rect(0, 0, FPage->GetWidth(), FPage->GetHeight()));
        // The size is kept in millimetres so ClosePage can record it alongside the bitmap.
        FWidthMm = widthMm;
        FHeightMm = heightMm;
        canvas.SetTarget(FPage.get());
        canvas.SetResolution(dpi.X, dpi.Y);
    }
    void ClosePage(TCanvas& canvas, int times) override {
        // The canvas is detached before the bitmap is moved out, so no later drawing reaches a
        // page that is already recorded.
        canvas.SetTarget(nullptr);
        std::lock_guard lock(FSource.FLock);
        FJob->Pages.push_back(TRecordedPage{std::move(FPage), FWidthMm, FHeightMm, times});
    }
    TPrintOutcome Submit() override {
        // Answer takes the lock itself, so it runs before this method locks. std::mutex is not
        // recursive, and locking first here would deadlock.
        const TPrintOutcome outcome = FSource.Answer(FJob->Destination);
        std::lock_guard lock(FSource.FLock);
        FJob->Ended = true;
        FJob->Outcome = outcome;
        return outcome;
    }
    void Discard() override {
        std::lock_guard lock(FSource.FLock);
        FJob->Aborted = true;
    }
    // Cancelling only marks the job aborted, as Discard does; the outcome passed in is not
    // recorded.
    void Cancel(const TPrintOutcome&) override { Discard(); }

private:
    TRecordingPrintSource& FSource;
    std::shared_ptr<TRecordedJob> FJob;
    std::shared_ptr<TBitmap> FPage;
    double FWidthMm = 0, FHeightMm = 0;
};

class TRecordingRawJob : public TRawPrintJob {
public:
    TRecordingRawJob(TRecordingPrintSource& source, std::shared_ptr<TRecordedJob> job)
        : FSource(source), FJob(std::move(job)) {}
    // A raw job destroyed before End is recorded as aborted.
    ~TRecordingRawJob() override {
        if (!FOutcome)
            Abort();
    }
    void Write(std::span<const std::uint8_t> bytes) override {
        // Writing after End or Abort throws rather than adding bytes to a finished job.
        if (FOutcome || FAborted)
            throw EInvalidOperation(u"The print job has ended");
        std::lock_guard lock(FSource.FLock);
        FJob->Bytes.insert(FJob->Bytes.end(), bytes.begin(), bytes.end());
    }
    TPrintOutcome End() override {
        if (!FOutcome) {
            // End decides only once, and later calls return the stored outcome. An aborted job
            // gets a local cancelled outcome without calling Answer, so it uses up no job number,
            // and it is not marked Ended.
            FOutcome = FAborted ? TPrintOutcome{false, 0, kPrintStatusLocal, u"The print job was cancelled"}
                                : FSource.Answer(FJob->Destination);
            std::lock_guard lock(FSource.FLock);
            FJob->Ended = !FAborted;
            FJob->Outcome = *FOutcome;
        }
        return *FOutcome;
    }
    void Abort() override {
        // FAborted is the job's own flag and is read without the lock; FJob->Aborted is what the
        // test sees.
        FAborted = true;
        std::lock_guard lock(FSource.FLock);
        FJob->Aborted = true;
    }

private:
    TRecordingPrintSource& FSource;
    std::shared_ptr<TRecordedJob> FJob;
    std::optional<TPrintOutcome> FOutcome;
    bool FAborted = false;
};

void TRecordingPrintSource::AddDestination(TPrintDestination destination, TPrintCapabilities capabilities) {
    std::lock_guard lock(FLock);
    FDestinations.emplace_back(std::move(destination), std::move(capabilities));
}

void TRecordingPrintSource::SetRefusal(std::optional<String> message) {
    std::lock_guard lock(FLock);
    FRefusal = std::move(message);
}

// Copies each job under the lock so the test gets a consistent snapshot, while the page bitmaps
// stay shared.
std::vector<TRecordedJob> TRecordingPrintSource::Jobs() const {
    std::lock_guard lock(FLock);
    std::vector<TRecordedJob> jobs;
    for (const auto& job : FJobs)
        jobs.push_back(*job);
    return jobs;
}

std::vector<TPrintDestination> TRecordingPrintSource::Destinations() {
    std::lock_guard lock(FLock);
    std::vector<TPrintDestination> result;
    for (const auto& [destination, capabilities] : FDestinations)
        result.push_back(destination);
    return result;
}

std::optional<TPrintDestination> TRecordingPrintSource::DefaultDestination() {
    // Destinations locks and returns a copy, so no lock is taken here. The first destination
    // marked as default wins.
    for (TPrintDestination& d : Destinations())
        if (d.IsDefault)
            return std::move(d);
    return std::nullopt;
}

TPrintCapabilities TRecordingPrintSource::Capabilities(const String& destination) {
    std::lock_guard lock(FLock);
    for (const auto& [d, capabilities] : FDestinations)
        if (d.Name == destination)
            return capabilities;
    // An unknown destination yields default capabilities rather than an error.
    return {};
}

std::shared_ptr<TRecordedJob> TRecordingPrintSource::NewJob(const String& destination,
                                                            const TPrintJobSettings& settings, bool raw) {
    // Settings are checked before a job is created and listed.
    CheckPrintJobSettings(settings);
    auto job = std::make_shared<TRecordedJob>();
    job->Destination = destination;
    job->Settings = settings;
    job->Raw = raw;
    std::lock_guard lock(FLock);
    FJobs.push_back(job);
    return job;
}

TPrintOutcome TRecordingPrintSource::Answer(const String& destination) {
    std::lock_guard lock(FLock);
    bool known = false;
    for (const auto& [d, capabilities] : FDestinations)
        known = known || d.Name == destination;
    // The unknown destination is checked before the refusal, so a set refusal never hides it.
    if (!known)
        return TPrintOutcome{false, 0, 0x0406, u"The printer or class does not exist."};
    if (FRefusal)
        return TPrintOutcome{false, 0, 0x0506, *FRefusal};
    // Numbers advance only on acceptance: if two jobs are accepted, a refusal is set and then
    // cleared, the next accepted job gets 3.
    return TPrintOutcome{true, ++FLastJobId, 0, u"successful-ok"};
}

std::unique_ptr<TPrintDocument> TRecordingPrintSource::OpenDocument(const String& destination,
                                                                    const TPrintJobSettings& settings) {
    return std::make_unique<TRecordingDocument>(*this, NewJob(destination, settings, false));
}

std::unique_ptr<TRawPrintJob> TRecordingPrintSource::OpenRawJob(const String& destination,
                                                                const TPrintJobSettings& settings) {
    return std::make_unique<TRecordingRawJob>(*this, NewJob(destination, settings, true));
}

} // namespace vgl::test
