#pragma once
// The process printer (Printer()): one destination of the process's print source, its
// resolution and page size, a canvas that follows the current page of its job, and the
// document brackets BeginDoc, NewPage, EndDoc and Abort.
//
// It prints to the source's default destination unless one is chosen by name. Resolution and
// page size come from the destination's defaults (300 dpi and A4 for what a destination does not
// report), read when first asked and again at BeginDoc. Like the printer list of the report
// engine it is meant for one user at a time.

#include <memory>
#include <optional>

#include "platform/graphics/canvas.h"
#include "platform/printing/print_source.h"
#include "platform/rtl/exceptions.h"

namespace vgl {

VGL_DECLARE_EXCEPTION(EPrinter, Exception);

class TPrinter {
public:
    /// A printer over `source`; none: the process's print source at each job.
    explicit TPrinter(std::shared_ptr<TPrintSource> source = nullptr);
    /// Aborts a job still open.
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    /// The destination chosen by name; empty for the default destination.
    const String& PrinterName() const { return FPrinterName; }
    /// Chooses a destination by name (empty: the default). Raises EPrinter while printing.
    void SetPrinterName(const String& name);
    /// The destination printed to: the chosen one, else the default; empty when there is none.
    String DestinationName();

    /// Device pixels per inch across and down.
    TPoint Resolution();
    /// The page in device pixels (the default medium at Resolution).
    int PageWidth();
    int PageHeight();

    /// Draws on the current page while printing, on nothing otherwise. Its resolution is the
    /// printer's; at BeginDoc its font keeps its size in points at the printer's resolution.
    TCanvas& Canvas() { return FCanvas; }

    const String& Title() const { return FTitle; }
    /// The job's title. Raises EPrinter while printing.
    void SetTitle(const String& title);

    /// Opens a job and its first page. Raises EPrinter while printing or when there is no
    /// destination, and what the source raises when the job cannot be made.
    void BeginDoc();
    /// Ends the current page and starts the next. Raises EPrinter when not printing.
    void NewPage();
    /// Ends the job and answers what became of it (a job the scheduler refused is not
    /// Accepted, with its message). Raises EPrinter when not printing; never for the job itself.
    TPrintOutcome EndDoc();
    /// Drops the job: nothing is printed. Nothing happens when not printing.
    void Abort();

    bool Printing() const { return FJob != nullptr; }
    /// The last job was aborted.
    bool Aborted() const { return FAborted; }
    /// The number of the current page (1 for the first); 0 when not printing.
    int PageNumber() const { return FPageNumber; }

private:
    struct TSetup {
        String Destination;
        TPoint Resolution{300, 300};
        double WidthMm = 210, HeightMm = 297;
    };
    std::shared_ptr<TPrintSource> Source() const;
    const TSetup& Setup();
    void ReadSetup(TPrintSource& source);
    void CheckNotPrinting() const;

    std::shared_ptr<TPrintSource> FSource;
    String FPrinterName;
    String FTitle;
    std::optional<TSetup> FSetup;
    TCanvas FCanvas{static_cast<TPageSurface*>(nullptr)};
    std::unique_ptr<TPrintDocument> FJob;
    bool FAborted = false;
    int FPageNumber = 0;
};

/// The process printer, made on first use over the process's print source.
TPrinter& Printer();

} // namespace vgl
