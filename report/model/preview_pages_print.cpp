// Printing prepared pages on a printer of the process's printer list.
//
// A printer's canvas has its origin at the sheet's top left corner (printers.h), so a page is
// drawn from there: it lands on the sheet where the template and the PDF export put it, whatever
// the printer's unprintable margins, unless the printer put it on a larger medium, where it lies
// at the printer's PageLeft and PageTop. The margins only bound the part of a page that a sheet
// of the split mode shows.
//
// One print holds the printer list's lock from choosing the printer to the end of the document,
// so requests printing at the same time take turns instead of changing one printer's paper
// under each other.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/printers.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/export_filter.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

namespace {

// A rest of a page below this many millimetres counts as no further sheet; pages joined on a
// sheet may overhang its edge by as much.
constexpr long double kSheetTolerance = 11;
// Most sheets across or down one page is split into; a page side is at most kMaxPageSideMm.
constexpr int kMaxTiles = 1000;

std::mutex dialogLock;

TfrxPrintDialogHook& DialogHook() {
    static TfrxPrintDialogHook hook;
    return hook;
}

int RoundInt(long double value) {
    return int(RoundHalfEven(value));
}

// Into the report's Errors, so that a caller can report it, and the message log.
void Fail(TfrxReport& report, const String& message) {
    report.Errors().Add(message);
    ErrorMessageBox(message);
}

TfrxSheetGrid Better(TfrxSheetGrid portrait, TfrxSheetGrid turned, bool fewer) {
    const long long a = static_cast<long long>(portrait.Cols) * portrait.Rows;
    const long long b = static_cast<long long>(turned.Cols) * turned.Rows;
    turned.Turned = true;
    return (fewer ? b < a : b > a) ? turned : portrait;
}

} // namespace

int frxTileCount(long double page, long double sheet) {
    if (!(page > 0) || !(sheet > 0))
        return 1;
    const long double ratio = page / sheet;
    if (ratio >= kMaxTiles)
        return kMaxTiles;
    const int whole = int(std::trunc(ratio));
    const int count = std::fabs(whole * sheet - page) < kSheetTolerance ? RoundInt(ratio) : whole + 1;
    return std::clamp(count, 1, kMaxTiles);
}

TfrxSheetGrid frxSplitGrid(long double pageWidth, long double pageHeight, long double sheetWidth,
                           long double sheetHeight) {
    return Better({frxTileCount(pageWidth, sheetWidth), frxTileCount(pageHeight, sheetHeight)},
                  {frxTileCount(pageWidth, sheetHeight), frxTileCount(pageHeight, sheetWidth)}, true);
}

int frxJoinCount(long double sheet, long double page) {
    if (!(page > 0) || !(sheet > 0))
        return 1;
    const long double ratio = (sheet + kSheetTolerance) / page;
    return ratio >= kMaxTiles ? kMaxTiles : std::max(1, int(std::floor(ratio)));
}

TfrxSheetGrid frxJoinGrid(long double pageWidth, long double pageHeight, long double sheetWidth,
                          long double sheetHeight) {
    return Better({frxJoinCount(sheetWidth, pageWidth), frxJoinCount(sheetHeight, pageHeight)},
                  {frxJoinCount(sheetHeight, pageWidth), frxJoinCount(sheetWidth, pageHeight)}, false);
}

TfrxPrintDialogHook SetPrintDialogHook(TfrxPrintDialogHook hook) {
    std::lock_guard lock(dialogLock);
    return std::exchange(DialogHook(), std::move(hook));
}

// ---- One print -------------------------------------------------------------------------------

class TfrxPreviewPages::TPrintRun {
public:
    TPrintRun(TfrxPreviewPages& pages, TfrxReport& report, TfrxCustomPrinter& printer, TfrxDuplexMode duplex)
        : FPages(pages), FReport(report), FOptions(*report.PrintOptions()), FPrinter(printer), FDuplex(duplex) {}

    // The sheet of the split, join and scale modes is set on the printer.
    void SetSheet() {
        const int sheet = FOptions.PrintOnSheet();
        if (sheet == 256)
            FPrinter.SetViewParams(256, FPrinter.PaperWidth(), FPrinter.PaperHeight(), poPortrait);
        else
            FPrinter.SetViewParams(sheet, 0, 0, poPortrait);
        FSheetWidth = FPrinter.PaperWidth() != 0 ? FPrinter.PaperWidth() : FPrinter.DefPaperWidth();
        FSheetHeight = FPrinter.PaperHeight() != 0 ? FPrinter.PaperHeight() : FPrinter.DefPaperHeight();
        FSplice = FOptions.SplicingLine();
    }

    // True when every page asked for was printed and the spooler took the document.
    bool PrintAll() {
        // Pages print in the order the text names them, as often as it names them. A text that
        // names pages, none of which exists, fails as its export does, before the printer is
        // asked for anything.
        FPageList = TfrxPageNumberList(FOptions.PageNumbers(), FPages.Count());
        if (!FPageList.All() && TfrxPageNumberSet(FOptions.PageNumbers(), FPages.Count()).Count() == 0) {
            Fail(FReport, NoNamedPageLine(FOptions.PageNumbers(), FPages.Count()));
            return false;
        }
        FPages.ClearPageCache();

        FReport.SetTerminated(false);
        FReport.InternalOnProgressStart(ptPrinting);
        const TScopeExit progressStop([&] { FReport.InternalOnProgressStop(ptPrinting); });
        const String& name = FReport.ReportOptions()->Name();
        FPrinter.SetTitle(name.empty() ? FReport.FileName() : name);
        FCopies = std::max(1, FOptions.Copies());
        FTotal = FPageList.All() ? FPages.Count() : FPageList.Count();
        // A document left open by an error is dropped, so the printer is free for the next one.
        const TScopeFail abort([&] {
            if (FBegun)
                FPrinter.Abort();
        });

        bool complete = true;
        // The join mode places every copy itself.
        if (FOptions.Collate() && FOptions.PrintMode() != pmJoin) {
            for (int copy = 1; copy <= FCopies && complete; ++copy) {
                FCopy = copy;
                complete = ModeLoop();
                if (complete && FDuplexParity) {
                    // The next copy starts on a sheet of its own.
                    FDuplexParity = false;
                    FPrinter.BeginPage();
                    FPrinter.EndPage();
                }
                if (complete && FReport.Terminated()) {
                    // Copies still to come are not printed: the job is dropped.
                    if (copy < FCopies) {
                        AbortDocument();
                        complete = false;
                    }
                    break;
                }
            }
        } else {
            complete = ModeLoop();
        }
        if (FBegun) {
            FBegun = false;
            FPrinter.EndDoc();
            if (!FPrinter.LastError().empty()) {
                Fail(FReport, FPrinter.LastError());
                complete = false;
            }
        }
        return complete;
    }

private:
    bool ModeLoop() {
        switch (FOptions.PrintMode()) {
        case pmDefault:
        case pmScale:
            return PageLoop([this](std::int64_t i) { return PrintPage(i); });
        case pmSplit:
            return PageLoop([this](std::int64_t i) { return PrintPageSplit(i); });
        case pmJoin:
            return PrintJoined();
        }
        return true;
    }

    template <class Step> bool PageLoop(Step step) {
        if (FOptions.Reverse()) {
            for (std::int64_t i = FTotal - 1; i >= 0; --i)
                if (!step(i))
                    return false;
        } else {
            for (std::int64_t i = 0; i < FTotal; ++i)
                if (!step(i))
                    return false;
        }
        return true;
    }

    // The page index of a position, -1 for none.
    int PageIndex(std::int64_t position) const {
        const int count = FPages.Count();
        if (FPageList.All())
            return position >= 0 && position < count ? int(position) : -1;
        if (position < 0 || position >= FPageList.Count())
            return -1;
        const int index = FPageList.At(position) - 1;
        return index < 0 || index >= count ? -1 : index;
    }

    // Whether the page at the index is left out by the odd or even choice.
    bool Skipped(int index) const {
        const bool even = (index + 1) % 2 == 0;
        return (FOptions.PrintPages() == ppOdd && even) || (FOptions.PrintPages() == ppEven && !even);
    }

    // The first steps of printing a page: none when it is skipped (`stop` false) or printing
    // stops (`stop` true). Sets the copy number and the copies of each sheet.
    TfrxReportPage* StartPage(int index, bool& stop) {
        stop = false;
        if (index < 0 || Skipped(index))
            return nullptr;
        if (FReport.Terminated()) {
            AbortDocument();
            stop = true;
            return nullptr;
        }
        auto* page = dynamic_cast<TfrxReportPage*>(FPages.GetPage(index));
        if (!page)
            return nullptr;
        FPages.SetPrintCopyNo(FOptions.Collate() ? FCopy : 1);
        FSheetCopies = FOptions.Collate() ? 1 : FCopies;
        if (FReport.OnPrintPage)
            FReport.OnPrintPage(page, FPages.PrintCopyNo());
        return page;
    }

    TfrxDuplexMode PageDuplex(const TfrxReportPage& page) const { return FDuplex != dmNone ? FDuplex : page.Duplex(); }

    bool BeginDocument() {
        if (FBegun)
            return true;
        FPrinter.BeginDoc();
        if (FPrinter.Printing()) {
            FBegun = true;
            return true;
        }
        const String reason = FPrinter.LastError();
        FPrinter.Abort();
        Fail(FReport, reason.empty() ? String(u"The printer did not open the document") : reason);
        return false;
    }

    void AbortDocument() {
        FPrinter.Abort();
        FBegun = false;
    }

    void PageDone(int index) {
        FReport.InternalOnProgress(ptPrinting, index + 1);
        FPages.ClearPageCache();
    }

    bool PrintPage(std::int64_t position) {
        const int index = PageIndex(position);
        bool stop = false;
        TfrxReportPage* page = StartPage(index, stop);
        if (!page)
            return !stop;

        const int bin = std::find(FBins.begin(), FBins.end(), page->Bin()) == FBins.end()
                            ? (FBins.push_back(page->Bin()), page->Bin())
                            : page->BinOtherPages();
        const TfrxDuplexMode d = PageDuplex(*page);
        if (d != FLastDuplex)
            FDuplexParity = false;
        if (d == dmVertical || d == dmHorizontal || (d == dmNone && FPrinter.IsDuplexActive()))
            FDuplexParity = !FDuplexParity;

        const bool changed = bin != FLastBin || page->Orientation() != FLastOrientation || d != FLastDuplex;
        if (FOptions.PrintMode() == pmScale) {
            if (!FBegun || changed) {
                FPrinter.SetPrintParams(FOptions.PrintOnSheet(), FSheetWidth, FSheetHeight, page->Orientation(), bin,
                                        int(d), FSheetCopies);
                FSheetWidth = FPrinter.PaperWidth();
                FSheetHeight = FPrinter.PaperHeight();
            }
        } else if (!FBegun || changed || page->PaperSize() != FLastPaperSize ||
                   RoundInt(page->PaperWidth()) != FLastPaperWidth ||
                   RoundInt(page->PaperHeight()) != FLastPaperHeight) {
            FPrinter.SetPrintParams(page->PaperSize(), page->PaperWidth(), page->PaperHeight(), page->Orientation(),
                                    bin, int(d), FSheetCopies);
        }
        // The printer chooses the medium, and the page's place on it, by what the page prints; a
        // page that no medium holds is not printed cut.
        const TPoint dpi = FPrinter.DPI();
        if (FOptions.PrintMode() == pmDefault) {
            const String refusal = FPrinter.PlacePage(
                [&](TCanvas& canvas) { FPages.DrawPage(index, canvas, dpi.X / 96.0L, dpi.Y / 96.0L, 0, 0, false); });
            if (!refusal.empty()) {
                if (FBegun)
                    AbortDocument();
                Fail(FReport, refusal);
                return false;
            }
        }
        if (!BeginDocument())
            return false;

        FPrinter.BeginPage();
        long double kx = 1, ky = 1;
        if (FOptions.PrintMode() == pmScale) {
            kx = page->PaperWidth() > 0 ? FSheetWidth / page->PaperWidth() : 1;
            ky = page->PaperHeight() > 0 ? FSheetHeight / page->PaperHeight() : 1;
            FPages.SetPrintScale(std::min(kx, ky));
        }
        // Whole device pixels, so that what is drawn keeps its pixel grid (barcode modules).
        FPages.DrawPage(index, FPrinter.Canvas(), kx * dpi.X / 96.0L, ky * dpi.Y / 96.0L,
                        RoundInt(FPrinter.PageLeft() * dpi.X / 25.4L), RoundInt(FPrinter.PageTop() * dpi.Y / 25.4L),
                        false);
        FReport.InternalOnProgress(ptPrinting, index + 1);
        FPrinter.EndPage();
        FLastPaperSize = page->PaperSize();
        FLastPaperWidth = RoundInt(page->PaperWidth());
        FLastPaperHeight = RoundInt(page->PaperHeight());
        FLastBin = bin;
        FLastOrientation = page->Orientation();
        FLastDuplex = d;
        FPages.ClearPageCache();
        return true;
    }

    bool PrintPageSplit(std::int64_t position) {
        const int index = PageIndex(position);
        bool stop = false;
        TfrxReportPage* page = StartPage(index, stop);
        if (!page)
            return !stop;

        const int bin = position == 0 ? page->Bin() : page->BinOtherPages();
        const long double pageWidth = page->PaperWidth(), pageHeight = page->PaperHeight();
        TfrxSheetGrid grid = frxSplitGrid(pageWidth, pageHeight, FSheetWidth, FSheetHeight);
        // The sheet as it lies, and the overlaps of the tiles after the first on each axis.
        const long double across = grid.Turned ? FSheetHeight : FSheetWidth;
        const long double down = grid.Turned ? FSheetWidth : FSheetHeight;
        const long double overlapX = grid.Cols > 1 ? FSplice : 0;
        const long double overlapY = grid.Rows > 1 ? FSplice : 0;
        grid.Cols = frxTileCount(pageWidth, across - overlapX);
        grid.Rows = frxTileCount(pageHeight, down - overlapY);
        const TPrinterOrientation orientation = grid.Turned ? poLandscape : poPortrait;
        const TfrxDuplexMode d = PageDuplex(*page);
        if (!FBegun || orientation != FLastOrientation)
            FPrinter.SetPrintParams(FOptions.PrintOnSheet(), FSheetWidth, FSheetHeight, orientation, bin, int(d),
                                    FSheetCopies);
        if (!BeginDocument())
            return false;

        const TPoint dpi = FPrinter.DPI();
        const long double mx = dpi.X / 25.4L, my = dpi.Y / 25.4L;
        const long double sw = mx * across, sh = my * down;
        const long double lm = mx * FPrinter.LeftMargin(), rm = mx * FPrinter.RightMargin();
        const long double tm = my * FPrinter.TopMargin(), bm = my * FPrinter.BottomMargin();
        TCanvas& canvas = FPrinter.Canvas();
        // Each sheet shows its part of the page in its printable area, less the overlap strip
        // along the edges where the sheet before it lies: the first sheet has the page's corner
        // at its own, each further one goes on where the one before ended. The totals are the
        // page lengths shown before the sheet.
        long double rowTotal = 0;
        for (int row = 0; row < grid.Rows; ++row) {
            const long double oy = row == 0 ? 0 : my * FSplice;
            long double colTotal = 0;
            for (int col = 0; col < grid.Cols; ++col) {
                const long double ox = col == 0 ? 0 : mx * FSplice;
                canvas.SaveState();
                const TScopeExit restoreClip([&] { canvas.RestoreState(); });
                canvas.IntersectClipRect(Rect(RoundInt(lm + ox), RoundInt(tm + oy),
                                              RoundInt(pageWidth * fr01cm * dpi.X / 96.0L - rm) - 1,
                                              RoundInt(pageHeight * fr01cm * dpi.Y / 96.0L - bm) - 1));
                FPrinter.BeginPage();
                FPages.DrawPage(index, canvas, dpi.X / 96.0L, dpi.Y / 96.0L, ox - colTotal, oy - rowTotal, false);
                FPrinter.EndPage();
                colTotal += sw - lm - rm - ox;
            }
            rowTotal += sh - tm - bm - oy;
        }
        FLastOrientation = orientation;
        PageDone(index);
        return true;
    }

    bool PrintJoined() {
        // The positions to place, each page Copies times in a row.
        std::vector<std::pair<int, int>> cells; // page index, copy number
        for (std::int64_t position = 0; position < FTotal; ++position) {
            const int index = PageIndex(position);
            if (index < 0 || Skipped(index))
                continue;
            for (int copy = 1; copy <= FCopies; ++copy)
                cells.emplace_back(index, copy);
        }
        if (cells.empty())
            return true;
        auto* first = dynamic_cast<TfrxReportPage*>(FPages.GetPage(cells.front().first));
        if (!first)
            return true;
        const long double pageWidth = first->PaperWidth(), pageHeight = first->PaperHeight();
        const int firstBin = first->Bin();
        const TfrxDuplexMode firstDuplex = first->Duplex();
        const TfrxSheetGrid grid = frxJoinGrid(pageWidth, pageHeight, FSheetWidth, FSheetHeight);
        FPrinter.SetPrintParams(FOptions.PrintOnSheet(), FSheetWidth, FSheetHeight,
                                grid.Turned ? poLandscape : poPortrait, firstBin, int(firstDuplex), 1);
        if (!BeginDocument())
            return false;

        const TPoint dpi = FPrinter.DPI();
        const long double mx = dpi.X / 25.4L, my = dpi.Y / 25.4L;
        std::size_t next = 0;
        while (next < cells.size()) {
            FPrinter.BeginPage();
            for (int row = 0; row < grid.Rows && next < cells.size(); ++row)
                for (int col = 0; col < grid.Cols && next < cells.size(); ++col, ++next) {
                    const auto [index, copy] = cells[next];
                    FPages.SetPrintCopyNo(copy);
                    FPages.DrawPage(index, FPrinter.Canvas(), dpi.X / 96.0L, dpi.Y / 96.0L, col * pageWidth * mx,
                                    row * pageHeight * my, false);
                }
            FPrinter.EndPage();
            FReport.InternalOnProgress(ptPrinting, int(next));
            if (FReport.Terminated()) {
                AbortDocument();
                return false;
            }
            FPages.ClearPageCache();
        }
        return true;
    }

    TfrxPreviewPages& FPages;
    TfrxReport& FReport;
    TfrxPrintOptions& FOptions;
    TfrxCustomPrinter& FPrinter;
    TfrxDuplexMode FDuplex;
    TfrxPageNumberList FPageList;
    std::vector<int> FBins;
    int FCopies = 1, FCopy = 1, FSheetCopies = 1;
    std::int64_t FTotal = 0;
    bool FBegun = false, FDuplexParity = false;
    long double FSheetWidth = 0, FSheetHeight = 0, FSplice = 0;
    int FLastPaperSize = 0, FLastPaperWidth = 0, FLastPaperHeight = 0, FLastBin = 0;
    TPrinterOrientation FLastOrientation = poPortrait;
    TfrxDuplexMode FLastDuplex = dmNone;
};

bool TfrxPreviewPages::Print() {
    auto* report = dynamic_cast<TfrxReport*>(Report());
    if (!report)
        throw EInvalidOperation(u"Prepared pages without a report have no print options to print with");
    TfrxPrinters& printers = frxPrintersInstance();
    if (!printers.HasPhysicalPrinters()) {
        Fail(*report, frxResourcesInstance().Get(u"clNoPrinters"));
        return false;
    }
    SetPrintScale(1);
    if (report->DotMatrixReport())
        if (TfrxCustomExportFilter* filter = DMPExportFilterSlot())
            return Export(filter);

    // The choices of this print (the dialog's too) last for this print only.
    TfrxPrintOptions& options = *report->PrintOptions();
    TfrxPrintOptions saved;
    saved.Assign(&options);
    const TfrxDuplexMode savedDuplex = options.Duplex();
    const TScopeExit restoreOptions([&] {
        options.Assign(&saved);
        options.SetDuplex(savedDuplex);
        SetPrintCopyNo(0);
        SetPrintScale(1);
    });
    TfrxDuplexMode duplex = options.Duplex();
    const TfrxPrintersLock lock(printers);
    report->SelectPrinter();
    if (options.ShowDialog()) {
        TfrxPrintDialogHook hook;
        {
            std::lock_guard hookLock(dialogLock);
            hook = DialogHook();
        }
        if (!hook) {
            Fail(*report, u"The print dialog cannot be shown: no print dialog is installed");
            return false;
        }
        if (!hook(*report, duplex))
            return false;
        if (TfrxCustomPrinter* chosen = printers.Printer())
            options.SetPrinter(chosen->Name());
        options.SetDuplex(duplex);
    }

    TfrxCustomPrinter* printer = printers.Printer();
    const String printerFileName = printer ? printer->FileName() : String();
    const TScopeExit restoreFileName([&] {
        if (printer)
            printer->SetFileName(printerFileName);
    });
    if (printer && !options.PrnOutFileName().empty())
        printer->SetFileName(options.PrnOutFileName());
    std::unique_ptr<TPrintRun> run;
    if (printer && printer->Initialized()) {
        run = std::make_unique<TPrintRun>(*this, *report, *printer, duplex);
        if (options.PrintMode() != pmDefault)
            run->SetSheet();
    }

    if (report->OnPrintReport)
        report->OnPrintReport(report);
    if (report->OnReportPrint)
        report->OnReportPrint(report);
    // Every Lock counts (only the first answers true), so every one is given back.
    TfrxCustomPreview* preview = report->Preview();
    if (preview)
        preview->Lock();
    const bool previewLocked = preview != nullptr;
    const TScopeExit unlockPreview([&] {
        if (previewLocked)
            preview->Unlock();
    });
    bool result = false;
    if (run)
        result = run->PrintAll();
    else
        Fail(*report, u"Printer selected is not valid");
    if (report->OnAfterPrintReport)
        report->OnAfterPrintReport(report);
    return result;
}

} // namespace vgl
