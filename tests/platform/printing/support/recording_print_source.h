#pragma once
// A print source for tests that keeps what is printed instead of printing it: every job with
// its destination and settings (title, options), its pages as bitmaps at the job's resolution
// (white, 24 bits, each with the number of times it was emitted) and the bytes of raw jobs.
// Destinations and what End answers are set by the test.
//
//     auto source = std::make_shared<TRecordingPrintSource>();
//     source->AddDestination({u"office", true}, capabilities);
//     const auto previous = SetPrintSource(source);   // and back at the end of the test
//     ... print ...
//     source->Jobs()[0].Pages[0].Bitmap->GetPixel(x, y)

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/printing/print_source.h"

namespace vgl::test {

struct TRecordedPage {
    std::shared_ptr<TBitmap> Bitmap;
    double WidthMm = 0, HeightMm = 0;
    int Times = 1;
};

struct TRecordedJob {
    String Destination;
    TPrintJobSettings Settings;
    bool Raw = false;
    std::vector<TRecordedPage> Pages;
    std::vector<std::uint8_t> Bytes;
    bool Ended = false;
    bool Aborted = false;
    TPrintOutcome Outcome;
};

class TRecordingPrintSource : public TPrintSource {
public:
    /// Adds a destination with what it can do.
    void AddDestination(TPrintDestination destination, TPrintCapabilities capabilities = {});
    /// What End answers for jobs ended from now on: accepted (job numbers counting from 1) when
    /// none, else this refusal. A job to an unknown destination is always refused.
    void SetRefusal(std::optional<String> message);
    /// A copy of every job opened so far, in order (bitmaps shared).
    std::vector<TRecordedJob> Jobs() const;

    std::vector<TPrintDestination> Destinations() override;
    std::optional<TPrintDestination> DefaultDestination() override;
    TPrintCapabilities Capabilities(const String& destination) override;
    std::unique_ptr<TPrintDocument> OpenDocument(const String& destination, const TPrintJobSettings& settings) override;
    std::unique_ptr<TRawPrintJob> OpenRawJob(const String& destination, const TPrintJobSettings& settings) override;

private:
    friend class TRecordingDocument;
    friend class TRecordingRawJob;
    std::shared_ptr<TRecordedJob> NewJob(const String& destination, const TPrintJobSettings& settings, bool raw);
    TPrintOutcome Answer(const String& destination);

    mutable std::mutex FLock;
    std::vector<std::pair<TPrintDestination, TPrintCapabilities>> FDestinations;
    std::optional<String> FRefusal;
    std::vector<std::shared_ptr<TRecordedJob>> FJobs;
    int FLastJobId = 0;
};

} // namespace vgl::test
