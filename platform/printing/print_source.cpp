/*
 * Checks the page lifecycle of a print document and leaves the work to the subclass's OpenPage,
 * ClosePage, Submit, Discard and Cancel. FCanvas marks an open page, FPageCount counts emitted
 * sheets (each of `times` copies counts), and FEnded and FAborted let End and Abort run only once.
 * It also checks job settings, converts millimetres to pixels, and keeps the process-wide print
 * source behind a mutex, made as a CUPS source on first use.
 */
#include "platform/printing/print_source.h"

#include <cmath>
#include <mutex>

#include "platform/graphics/canvas.h"
#include "platform/printing/cups_print_source.h"
#include "platform/rtl/exceptions.h"

namespace vgl {

void TPrintDocument::BeginPage(TCanvas& canvas, double widthMm, double heightMm) {
    if (FEnded || FAborted)
        throw EInvalidOperation(u"The print job has ended");
    if (FCanvas)
        throw EInvalidOperation(u"A page of the print job is open");
    if (!(widthMm > 0 && widthMm <= kMaxPageSideMm && heightMm > 0 && heightMm <= kMaxPageSideMm))
        throw EArgumentOutOfRangeException(u"Page size %g x %g mm out of range", {widthMm, heightMm});
    OpenPage(canvas, widthMm, heightMm);
    FCanvas = &canvas;
}

void TPrintDocument::EndPage(TCanvas& canvas, int times) {
    if (!FCanvas)
        throw EInvalidOperation(u"No page of the print job is open");
    if (times < 1 || times > kMaxPrintCopies)
        throw EArgumentOutOfRangeException(u"Page count %d out of range", {times});
    // Cleared before ClosePage, so a ClosePage that raises leaves no page marked open for End or
    // Abort to close again.
    FCanvas = nullptr;
    ClosePage(canvas, times);
    FPageCount += times;
}

TPrintOutcome TPrintDocument::End() {
    // A repeated End answers the first outcome without submitting again.
    if (FEnded || FAborted)
        return FOutcome;
    // A page left open is closed as one copy and counted.
    if (FCanvas) {
        TCanvas& canvas = *FCanvas;
        FCanvas = nullptr;
        ClosePage(canvas, 1);
        ++FPageCount;
    }
    FEnded = true;
    if (FPageCount == 0) {
        Discard();
        FOutcome = TPrintOutcome{false, 0, kPrintStatusLocal, u"The print job has no pages"};
    } else {
        FOutcome = Submit();
    }
    return FOutcome;
}

void TPrintDocument::Abort() {
    if (FAborted)
        return;
    FAborted = true;
    if (FCanvas) {
        FCanvas->SetPageTarget(nullptr);
        FCanvas = nullptr;
    }
    // After End the submitted job is cancelled with its outcome; before End the unsubmitted
    // document is discarded.
    if (FEnded)
        Cancel(FOutcome);
    else
        Discard();
}

void TPrintDocument::AbortUnended() noexcept {
    if (!FEnded && !FAborted)
        Abort();
}

void CheckPrintJobSettings(const TPrintJobSettings& settings) {
    if (settings.Copies < 1 || settings.Copies > kMaxPrintCopies)
        throw EArgumentOutOfRangeException(u"Copies %d out of range", {settings.Copies});
    const TPoint r = settings.Resolution;
    if (r.X < 1 || r.Y < 1 || r.X > kMaxPrintResolution || r.Y > kMaxPrintResolution)
        throw EArgumentOutOfRangeException(u"Print resolution %d x %d out of range", {r.X, r.Y});
}

int MillimetresToPixels(double mm, int dpi) {
    // For example, 210 mm at 300 dpi gives 2480.3, rounded to 2480.
    return int(std::lround(mm * dpi / 25.4));
}

namespace {

std::mutex sourceLock;
std::shared_ptr<TPrintSource>& CurrentSource() {
    static std::shared_ptr<TPrintSource> source;
    return source;
}

} // namespace

std::shared_ptr<TPrintSource> PrintSource() {
    std::lock_guard lock(sourceLock);
    std::shared_ptr<TPrintSource>& source = CurrentSource();
    if (!source)
        source = std::make_shared<TCupsPrintSource>();
    return source;
}

std::shared_ptr<TPrintSource> SetPrintSource(std::shared_ptr<TPrintSource> source) {
    std::lock_guard lock(sourceLock);
    std::shared_ptr<TPrintSource> previous = std::move(CurrentSource());
    CurrentSource() = std::move(source);
    // With no source set yet, a fresh CUPS source is answered, so the caller always gets one.
    if (!previous)
        previous = std::make_shared<TCupsPrintSource>();
    return previous;
}

} // namespace vgl
