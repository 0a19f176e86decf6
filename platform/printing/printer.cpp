/*
 * Keeps one printer's destination, resolution and page size, read lazily from a print source, and
 * drives a TPrintDocument job through BeginDoc, NewPage and EndDoc or Abort. ReadSetup fills the
 * cached TSetup and the canvas resolution; SetPrinterName drops the cache so the next query
 * rereads it, and BeginDoc always rereads it. While FJob is set the name and title cannot be
 * changed, and the canvas is pointed at the job's open page.
 */
#include "platform/printing/printer.h"

namespace vgl {

TPrinter::TPrinter(std::shared_ptr<TPrintSource> source) : FSource(std::move(source)) {}

TPrinter::~TPrinter() {
    Abort();
}

std::shared_ptr<TPrintSource> TPrinter::Source() const {
    // Asked at each call, so a printer made without a source follows SetPrintSource from one job
    // to the next.
    return FSource ? FSource : PrintSource();
}

void TPrinter::CheckNotPrinting() const {
    if (FJob)
        throw EPrinter(u"The printer is printing");
}

void TPrinter::SetPrinterName(const String& name) {
    CheckNotPrinting();
    FPrinterName = name;
    FSetup.reset();
}

void TPrinter::SetTitle(const String& title) {
    CheckNotPrinting();
    FTitle = title;
}

void TPrinter::ReadSetup(TPrintSource& source) {
    TSetup setup;
    if (FPrinterName.empty()) {
        if (std::optional<TPrintDestination> d = source.DefaultDestination())
            setup.Destination = d->Name;
    } else {
        // An exact name match; a chosen name missing from the list leaves Destination empty, which
        // BeginDoc reports as unavailable.
        for (const TPrintDestination& d : source.Destinations())
            if (d.Name == FPrinterName)
                setup.Destination = d.Name;
    }
    if (!setup.Destination.empty()) {
        const TPrintCapabilities caps = source.Capabilities(setup.Destination);
        if (caps.DefaultResolution)
            setup.Resolution = *caps.DefaultResolution;
        // Hundredths of a millimetre to millimetres: 21000 × 29700 gives 210 × 297. A medium
        // reported with a zero side keeps the A4 default.
        if (caps.DefaultMedia && caps.DefaultMedia->Width > 0 && caps.DefaultMedia->Length > 0) {
            setup.WidthMm = caps.DefaultMedia->Width / 100.0;
            setup.HeightMm = caps.DefaultMedia->Length / 100.0;
        }
    }
    FSetup = std::move(setup);
    FCanvas.SetResolution(FSetup->Resolution.X, FSetup->Resolution.Y);
}

const TPrinter::TSetup& TPrinter::Setup() {
    if (!FSetup)
        ReadSetup(*Source());
    return *FSetup;
}

String TPrinter::DestinationName() {
    return Setup().Destination;
}

TPoint TPrinter::Resolution() {
    return Setup().Resolution;
}

int TPrinter::PageWidth() {
    const TSetup& s = Setup();
    // For example 210 mm at 300 dpi: 210 / 25.4 × 300 ≈ 2480.3, rounded to 2480 pixels.
    return MillimetresToPixels(s.WidthMm, s.Resolution.X);
}

int TPrinter::PageHeight() {
    const TSetup& s = Setup();
    return MillimetresToPixels(s.HeightMm, s.Resolution.Y);
}

void TPrinter::BeginDoc() {
    CheckNotPrinting();
    const std::shared_ptr<TPrintSource> source = Source();
    ReadSetup(*source);
    const TSetup& s = *FSetup;
    if (s.Destination.empty())
        throw FPrinterName.empty() ? EPrinter(u"There is no default printer")
                                   : EPrinter(u"The printer \"%s\" is not available", {FPrinterName});
    TPrintJobSettings settings;
    settings.Title = FTitle;
    settings.Resolution = s.Resolution;
    std::unique_ptr<TPrintDocument> job = source->OpenDocument(s.Destination, settings);
    // The font keeps its size in points at the printer's resolution.
    const int size = FCanvas.Font().GetSize();
    FCanvas.Font().SetPixelsPerInch(s.Resolution.Y);
    FCanvas.Font().SetSize(size);
    // If OpenDocument or BeginPage raises, FJob is still null: the printer stays idle and the
    // local job is destroyed, which aborts it.
    job->BeginPage(FCanvas, s.WidthMm, s.HeightMm);
    FJob = std::move(job);
    FAborted = false;
    FPageNumber = 1;
}

void TPrinter::NewPage() {
    if (!FJob)
        throw EPrinter(u"The printer is not printing");
    FJob->EndPage(FCanvas);
    // Every page gets the size read at BeginDoc.
    FJob->BeginPage(FCanvas, FSetup->WidthMm, FSetup->HeightMm);
    ++FPageNumber;
}

TPrintOutcome TPrinter::EndDoc() {
    if (!FJob)
        throw EPrinter(u"The printer is not printing");
    const TPrintOutcome outcome = FJob->End();
    // FAborted is left as it was; BeginDoc clears it.
    FJob.reset();
    FPageNumber = 0;
    return outcome;
}

void TPrinter::Abort() {
    if (!FJob)
        return;
    FJob->Abort();
    FJob.reset();
    // The job's page was never ended through EndPage, so the canvas is pointed at nothing here.
    FCanvas.SetPageTarget(nullptr);
    FAborted = true;
    FPageNumber = 0;
}

TPrinter& Printer() {
    static TPrinter printer;
    return printer;
}

} // namespace vgl
