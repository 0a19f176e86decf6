#pragma once
// The print spooler of this system: the destinations (printers and classes) a scheduler knows,
// what each of them can do, and jobs that carry pages or raw bytes to one of them.
//
// TPrintSource is the one small interface everything prints through. The program's source is the
// CUPS scheduler (platform/printing/cups_print_source.h); tests install a recording one with
// SetPrintSource. Pages are drawn through a TCanvas in device pixels at the job's resolution.
//
// Failure contract: asking a source never raises for what the scheduler answers (no scheduler,
// an unknown destination: empty answers). A job raises only for the caller's mistakes (a page
// begun twice, a size out of range) and for a local file that cannot be made; what happens to
// the job on the scheduler is answered by End as a TPrintOutcome, never raised.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/rtl/ustring.h"

namespace vgl {

class TCanvas;

/// A destination of print jobs.
struct TPrintDestination {
    String Name;            ///< the queue's name, "/" and the instance for an instance
    bool IsDefault = false; ///< the default destination, as the scheduler's clients see it
    String DeviceUri;       ///< where the queue sends its output (the port)
    String MakeAndModel;
    friend bool operator==(const TPrintDestination&, const TPrintDestination&) = default;
};

/// A medium a destination prints on; lengths in hundredths of a millimetre.
struct TPrintMedia {
    String Name;        ///< self-describing name ("iso_a4_210x297mm")
    String DisplayName; ///< the name shown to users ("A4")
    int Width = 0, Length = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0; ///< unprintable margins
    friend bool operator==(const TPrintMedia&, const TPrintMedia&) = default;
};

/// The custom sizes a destination takes: widths and lengths from the smallest to the largest,
/// in hundredths of a millimetre.
struct TPrintSizeRange {
    int MinWidth = 0, MinLength = 0, MaxWidth = 0, MaxLength = 0;
    bool Contains(int width, int length) const {
        return width >= MinWidth && width <= MaxWidth && length >= MinLength && length <= MaxLength;
    }
    friend bool operator==(const TPrintSizeRange&, const TPrintSizeRange&) = default;
};

/// Orientation of the page content on the medium.
enum TPrintOrientation { oriPortrait, oriLandscape, oriReverseLandscape, oriReversePortrait };

/// What a destination can do. A destination that reports nothing (a raw queue, an unknown name)
/// has empty lists and no defaults.
struct TPrintCapabilities {
    std::vector<TPrintMedia> Media;
    std::optional<TPrintMedia> DefaultMedia;
    /// The custom sizes it takes besides Media; none when it takes none.
    std::optional<TPrintSizeRange> CustomSizes;
    std::vector<String> Sources;             ///< media sources ("auto", "tray-1")
    String DefaultSource;                    ///< empty when none
    std::vector<String> Sides;               ///< "one-sided", "two-sided-long-edge", "two-sided-short-edge"
    String DefaultSides;                     ///< empty when none
    std::optional<TPoint> DefaultResolution; ///< dots per inch across and down
    std::optional<TPrintOrientation> DefaultOrientation;
    friend bool operator==(const TPrintCapabilities&, const TPrintCapabilities&) = default;
};

/// The settings of one job. Empty texts leave the destination's default.
struct TPrintJobSettings {
    String Title;
    String Media;       ///< a medium's Name
    String Sides;       ///< one of Sides
    String MediaSource; ///< one of Sources
    int Copies = 1;     ///< 1 to kMaxPrintCopies
    /// Device pixels per inch of the pages' drawing (1 to kMaxPrintResolution each).
    TPoint Resolution{300, 300};
    /// When set, a document job writes its PDF to this file and submits nothing.
    String OutputFile;
    /// Folder of a document job's temporary file (empty: the system's temporary folder).
    String TempFolder;
    friend bool operator==(const TPrintJobSettings&, const TPrintJobSettings&) = default;
};

constexpr int kMaxPrintCopies = 9999;
constexpr int kMaxPrintResolution = 9600;
/// The largest page side in millimetres (200 inches, what a PDF page can hold).
constexpr double kMaxPageSideMm = 5080;

/// What became of a job at its end.
struct TPrintOutcome {
    bool Accepted = false; ///< the scheduler took the job (or the named file was written)
    int JobId = 0;         ///< the scheduler's job number; 0 when there is none
    int Status = 0;        ///< the scheduler's status code (0 successful); kPrintStatusLocal for local failures
    String Message;        ///< the scheduler's message, or what failed here
};

/// Status of an outcome whose failure never reached a scheduler (a file that could not be written,
/// no pages).
constexpr int kPrintStatusLocal = 0x0500;

/// A document job: pages drawn through a canvas, then handed over at End. Every page has its own
/// size. Destroying a job that has not ended aborts it.
class TPrintDocument {
public:
    virtual ~TPrintDocument() = default;
    TPrintDocument(const TPrintDocument&) = delete;
    TPrintDocument& operator=(const TPrintDocument&) = delete;

    /// Starts the next page of widthMm × heightMm (each above 0 and at most kMaxPageSideMm) and
    /// points `canvas` at it; the canvas draws in device pixels at the job's resolution. Raises
    /// EInvalidOperation when a page is open or the job has ended, EArgumentOutOfRangeException
    /// for a size out of range.
    void BeginPage(TCanvas& canvas, double widthMm, double heightMm);
    /// Ends the open page, which the document gets `times` times (1 to kMaxPrintCopies; drawn
    /// once), and points `canvas` at nothing. Raises EInvalidOperation without an open page,
    /// EArgumentOutOfRangeException for `times` out of range.
    void EndPage(TCanvas& canvas, int times = 1);
    /// Ends an open page, then hands the document over and answers what became of it. Never
    /// raises; a second call answers the first outcome.
    TPrintOutcome End();
    /// Before End: drops the job, nothing is handed over. After End: cancels the job on the
    /// scheduler (when it still can be). Never raises.
    void Abort();

    bool PageOpen() const { return FCanvas != nullptr; }
    int PageCount() const { return FPageCount; }
    bool Ended() const { return FEnded; }
    bool Aborted() const { return FAborted; }

protected:
    TPrintDocument() = default;
    /// The page of widthMm × heightMm starts; `canvas` is pointed at it.
    virtual void OpenPage(TCanvas& canvas, double widthMm, double heightMm) = 0;
    /// The open page ends `times` times; `canvas` is pointed at nothing.
    virtual void ClosePage(TCanvas& canvas, int times) = 0;
    /// Hands over the document of PageCount() pages (at least 1). Never raises.
    virtual TPrintOutcome Submit() = 0;
    /// Drops everything made so far (before Submit). Never raises.
    virtual void Discard() = 0;
    /// Cancels what Submit handed over. Never raises.
    virtual void Cancel(const TPrintOutcome&) {}
    /// Implementations call this in their destructors: aborts a job that has not ended.
    void AbortUnended() noexcept;

private:
    TCanvas* FCanvas = nullptr;
    int FPageCount = 0;
    bool FEnded = false;
    bool FAborted = false;
    TPrintOutcome FOutcome;
};

/// A raw job: bytes handed to the destination as they are, in the order written. Destroying a job
/// that has not ended aborts it.
class TRawPrintJob {
public:
    virtual ~TRawPrintJob() = default;
    TRawPrintJob(const TRawPrintJob&) = delete;
    TRawPrintJob& operator=(const TRawPrintJob&) = delete;
    /// Sends bytes. A failure on the way is kept for End; later writes are dropped. Raises
    /// EInvalidOperation after End or Abort.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    /// Ends the job and answers what became of it. Never raises; a second call answers the first
    /// outcome.
    virtual TPrintOutcome End() = 0;
    /// Cancels the job (before or after End). Never raises.
    virtual void Abort() = 0;

protected:
    TRawPrintJob() = default;
};

/// A print spooler.
class TPrintSource {
public:
    virtual ~TPrintSource() = default;
    /// Every destination, in the scheduler's order; empty without a scheduler.
    virtual std::vector<TPrintDestination> Destinations() = 0;
    /// The default destination; none when there is none or no scheduler answers.
    virtual std::optional<TPrintDestination> DefaultDestination() = 0;
    /// What the destination can do; empty for an unknown one or without a scheduler.
    virtual TPrintCapabilities Capabilities(const String& destination) = 0;
    /// A new document job to `destination` (ignored when settings.OutputFile is set). Raises
    /// EArgumentOutOfRangeException for settings out of range and EInOutError or EFCreateError
    /// when its file cannot be made.
    virtual std::unique_ptr<TPrintDocument> OpenDocument(const String& destination,
                                                         const TPrintJobSettings& settings) = 0;
    /// A new raw job to `destination`. Raises EArgumentOutOfRangeException for settings out of
    /// range; what the scheduler answers is kept for End.
    virtual std::unique_ptr<TRawPrintJob> OpenRawJob(const String& destination, const TPrintJobSettings& settings) = 0;
};

/// The process's print source: the CUPS scheduler of the client settings unless one was set.
std::shared_ptr<TPrintSource> PrintSource();
/// Replaces the process's print source (null: back to the CUPS scheduler) and answers the one
/// it replaced. Jobs already open keep their source.
std::shared_ptr<TPrintSource> SetPrintSource(std::shared_ptr<TPrintSource> source);

/// Raises EArgumentOutOfRangeException when copies or resolution are out of range.
void CheckPrintJobSettings(const TPrintJobSettings& settings);
/// Device pixels of a length in millimetres at `dpi`, rounded to the nearest.
int MillimetresToPixels(double mm, int dpi);

} // namespace vgl
