// Drawing prepared pages on a canvas and exporting them through an export filter.

#include <algorithm>
#include <memory>
#include <new>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/printers.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/bands.h"
#include "report/model/export_filter.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

namespace {

// Most characters of a page-number text an error line repeats.
constexpr std::size_t kShownPageNumbers = 60;

int RoundInt(long double value) {
    return int(RoundHalfEven(value));
}

bool Meets(const TRect& a, const TRect& b) {
    return a.Left < b.Right && a.Right > b.Left && a.Top < b.Bottom && a.Bottom > b.Top;
}

} // namespace

// ---- Drawing ---------------------------------------------------------------------------------

bool TfrxPreviewPages::IsViewVisibleOnCanvas(TfrxComponent* view, TCanvas& canvas, long double scaleX,
                                             long double scaleY, long double offsetX, long double offsetY) {
    if (dynamic_cast<TMetafileCanvas*>(&canvas))
        return true;
    long double height = view->Height();
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(view); memo && !memo->Clipped())
        height = std::max(height, memo->CalcHeight());
    TRect r;
    r.Left = RoundInt(view->AbsLeft() * scaleX) - 20 + RoundInt(offsetX);
    r.Top = RoundInt(view->AbsTop() * scaleY) - 20 + RoundInt(offsetY);
    r.Right = RoundInt((view->AbsLeft() + view->Width()) * scaleX) + 20 + RoundInt(offsetX);
    r.Bottom = RoundInt((view->AbsTop() + height) * scaleY) + 20 + RoundInt(offsetY);
    if (canvas.HasClip())
        return Meets(r, canvas.ClipRect());
    if (const TBitmap* target = canvas.Target())
        return Meets(r, Rect(0, 0, target->GetWidth(), target->GetHeight()));
    return true;
}

void TfrxPreviewPages::DrawPage(int index, TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                long double offsetY, bool highlightEditable) {
    const bool isPrinter = IsPrinterCanvas(canvas);
    FCachedGraphicState = isPrinter ? cgOriginal : cgThumbnail;
    const TScopeExit resetState([&] { FCachedGraphicState = cgOriginal; });
    auto* page = dynamic_cast<TfrxReportPage*>(GetPage(index));
    if (!page)
        return;

    // Margins and clip come back on every path: the page stays cached and the canvas is the
    // caller's.
    const bool mirrored = page->MirrorMargins() && index % 2 == 1;
    const auto swapMargins = [page] {
        const long double left = page->LeftMargin();
        page->SetLeftMargin(page->RightMargin());
        page->SetRightMargin(left);
    };
    if (mirrored)
        swapMargins();
    const TScopeExit restoreMargins([&] {
        if (mirrored)
            swapMargins();
    });
    if (!isPrinter)
        canvas.SaveState();
    const TScopeExit restoreClip([&] {
        if (!isPrinter)
            canvas.RestoreState();
    });
    if (!isPrinter)
        canvas.IntersectClipRect(Rect(RoundInt(offsetX), RoundInt(offsetY),
                                      RoundInt(page->PaperWidth() * fr01cm * scaleX + offsetX) - 1,
                                      RoundInt(page->PaperHeight() * fr01cm * scaleY + offsetY) - 1));

    page->SetIsPrinting(isPrinter);
    page->Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    offsetX += page->LeftMargin() * fr01cm * scaleX;
    offsetY += page->TopMargin() * fr01cm * scaleY;

    const std::vector<TfrxComponent*> objects = page->AllObjects();
    for (TfrxComponent* c : objects) {
        auto* view = dynamic_cast<TfrxView*>(c);
        if (!view || !IsViewVisibleOnCanvas(view, canvas, scaleX, scaleY, offsetX, offsetY))
            continue;
        if (!view->Visibility().Contains(isPrinter ? vsPrint : vsPreview))
            continue;
        view->SetIsPrinting(isPrinter);
        const TScopeExit notPrinting([view] { view->SetIsPrinting(false); });
        ApplyCachedGraphic(view);
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(view)) {
            memo->TotalPages = Count();
            memo->CopyNo = PrintCopyNo();
            memo->SetPrintScale(PrintScale());
        }
        if (!view->IsOwnerDraw())
            view->InteractiveDraw(canvas, scaleX, scaleY, offsetX, offsetY,
                                  highlightEditable && view->Editable().Contains(ferAllowInPreview), clNone);
    }
}

// ---- Exporting -------------------------------------------------------------------------------

bool TfrxPreviewPages::Export(TfrxCustomExportFilter* filter) {
    SetPrintCopyNo(0);
    if (!filter)
        return false;
    auto* report = dynamic_cast<TfrxReport*>(Report());
    filter->SetCreationTime(Now());
    filter->SetReport(Report());
    if (filter->IOTransport() && filter->IOTransport() == filter->DefaultIOTransportIfMade())
        filter->SetIOTransport(nullptr);
    filter->SetDefaultIOTransport(nullptr);
    if (filter->OnBeforeExport)
        filter->OnBeforeExport(filter);
    if (filter->ShowDialogOptions().Contains(doShowExportSettings) && filter->ShowModal() != mrOk)
        return false;

    if (!filter->IOTransport())
        filter->SetIOTransport(filter->GetDefaultIOTransport());
    TfrxCustomIOTransport* transport = filter->IOTransport();
    // The transport is closed and the default transport dropped on every path.
    const TScopeExit closeTransport([&] {
        transport->CloseFilter();
        if (filter->IOTransport() == filter->DefaultIOTransportIfMade())
            filter->SetIOTransport(nullptr);
        filter->SetDefaultIOTransport(nullptr);
    });
    transport->InitFromExport(*filter);
    if (!transport->OpenFilter())
        return false;

    if (filter->FileName() != transport->FileName())
        filter->SetFileName(transport->FileName());
    if (filter->CurPage()) {
        // The preview sets CurPreviewPage to the page it shows (1-based); page 1 before it did.
        const bool hasPreview = report && report->Preview();
        filter->SetPageNumbers(hasPreview ? IntToStr(std::max(CurPreviewPage(), 1)) : String(u"1"));
    }
    bool result = true;
    if (report)
        report->SetTerminated(false);
    const int pageCount = Count();
    // A page read for the export alone is freed once exported: its plain memos and bands are read
    // again from the next page's records of their sources instead of being made anew.
    FKeepSpareViews = !(report && report->Preview());
    FBandByBand.reset();
    const TScopeExit dropSpares([this] { DropSpareViews(); });
    const auto failed = [&](const String& message) {
        if (report) {
            report->Errors().Add(message);
            ReportErrorMessage(report->EngineOptions()->NewSilentMode(),
                               frxResourcesInstance().Get(u"clErrors") + u"\r\n" + report->Errors().Text());
        }
    };
    try {
        // The pages are exported in the document's order, each once: of the list the text names
        // only its set of pages counts.
        const TfrxPageNumberSet pageList(filter->PageNumbers(), pageCount);
        if (!pageList.All() && pageList.Count() == 0) {
            failed(NoNamedPageLine(filter->PageNumbers(), pageCount));
            return false;
        }

        if (filter->OnBeginExport)
            filter->OnBeginExport(filter);
        if (!filter->DoStart())
            return result;
        // An attached preview does not redraw while its pages are read. Every Lock counts (only
        // the first answers true), so every one is given back.
        TfrxCustomPreview* preview = report ? report->Preview() : nullptr;
        if (preview)
            preview->Lock();
        const bool previewLocked = preview != nullptr;
        const bool progress = report && (filter->ShowProgress() || !report->EngineOptions()->EnableThreadSafe());
        if (progress)
            report->InternalOnProgressStart(ptExporting);
        const auto finishLoop = [&] {
            if (previewLocked)
                preview->Unlock(true);
            if (progress)
                report->InternalOnProgressStop(ptExporting);
            filter->DoFinish();
        };
        {
            const TScopeFail finish(finishLoop);
            try {
                for (int i = 0; i < pageCount; ++i)
                    ExportPage(*filter, i, pageList, pageCount);
            } catch (const EExportTerminated&) {
                filter->SetTerminated(false);
            }
        }
        finishLoop();
    } catch (const Exception& e) {
        result = false;
        failed(e.Message());
    } catch (const std::bad_alloc&) {
        result = false;
        failed(u"Out of memory"); // a document too big for this process is refused, not fatal
    }
    // What reading the file or a page lost is missing from the document too.
    if (result && FReadErrors > 0) {
        result = false;
        failed(u"The prepared pages were not read whole: the document misses what could not be read");
    }
    return result;
}

String TfrxPreviewPages::NoNamedPageLine(const String& pageNumbers, int pageCount) {
    String shown = pageNumbers;
    if (shown.size() > kShownPageNumbers)
        shown = shown.substr(0, kShownPageNumbers) + u"...";
    return u"The page numbers \"" + shown + u"\" name none of the " + IntToStr(pageCount) + u" pages";
}

namespace {

/// Whether aligning a page's children moves `object` (one of them) only as aligning it alone
/// does (TfrxReportPage::AlignChild): it is a band of views that are not aligned and hold
/// nothing, so that neither it nor its children take part in aligning their siblings.
bool AlignsAlone(const TfrxComponent& object) {
    if (!CachedCast<const TfrxBand>(&object) || object.GetAlign() != baNone)
        return false;
    return std::all_of(
        object.Objects().Items().begin(), object.Objects().Items().end(),
        [](const TfrxComponent* child) { return child->GetAlign() == baNone && child->Objects().Count() == 0; });
}

/// Whether a document of `pages` pages like the page of `item` is given band by band. Given so,
/// a band is read again for the next band of its source on the same page, its place changed
/// (about a thousand instructions for the list report's band), where a page read whole keeps all
/// its bands for the same places on the next page; but the first page read whole makes each of
/// its objects anew (about ten thousand instructions each, nine times as many). So the pages
/// are given band by band when the bands read again on all but the first cost less than the
/// objects of the first page made anew.
bool GivenBandByBand(const TfrxXMLItem& item, std::size_t pages) {
    std::size_t objects = 0, bands = 0, at = 0;
    TfrxPackedRecord record;
    while (item.NextPackedRecord(at, record)) {
        ++objects;
        bands += record.Depth == 1;
    }
    return (pages - 1) * bands < 9 * objects;
}

} // namespace

void TfrxPreviewPages::ExportPage(TfrxCustomExportFilter& filter, int index, const TfrxPageNumberSet& pageList,
                                  int pageCount) {
    if (index >= pageCount || !pageList.Contains(index + 1))
        return;
    FCachedGraphicState = cgOriginal;
    auto* report = dynamic_cast<TfrxReport*>(Report());
    const auto startPage = [&](TfrxComponent& page) {
        if (report && (filter.ShowProgress() || !report->EngineOptions()->EnableThreadSafe()))
            report->InternalOnProgress(ptExporting, index + 1);
        filter.StartPage(&page, index);
    };
    const auto exportBackground = [&](TfrxReportPage& reportPage) {
        reportPage.SetMarginOffset(index);
        auto background = std::make_unique<TfrxPictureView>(nullptr);
        background->SetName(u"_pagebackground");
        background->SetColor(reportPage.Color());
        background->SetFrame(reportPage.Frame());
        background->SetPicture(reportPage.BackPicture());
        background->SetStretched(true);
        background->SetKeepAspectRatio(false);
        background->SetBounds(reportPage.Left(), reportPage.Top(),
                              reportPage.Width() - (reportPage.LeftMargin() + reportPage.RightMargin()) * fr01cm,
                              reportPage.Height() - (reportPage.TopMargin() + reportPage.BottomMargin()) * fr01cm);
        ExportObject(filter, background.get(), pageCount, report);
    };
    const auto exportTopLevel = [&](TfrxComponent* c) {
        if (filter.SuppressPageHeadersFooters()) {
            if (InheritsFromClassName(c, u"TfrxPageHeader") && index > 0)
                return;
            if (InheritsFromClassName(c, u"TfrxPageFooter") && index != pageCount - 1)
                return;
        }
        ExportObject(filter, c, pageCount, report);
        for (TfrxComponent* child : c->Objects().Items())
            ExportObject(filter, child, pageCount, report);
    };

    // For a filter that takes its objects one by one, a page is exported while it is read: each
    // band as soon as it and its memos are read, and then kept for the next band of its source,
    // so that no more than one band of a kind is made (the first page's bands are not all made
    // anew). The rest of the page is read first as soon as an object could be moved by the others
    // (one that is not a band of plain views); a page where reading an object could change
    // another one already given (a macro merging repeats into their first copy) is read whole, and
    // so are the pages of a document long enough for that to cost less (GivenBandByBand).
    TfrxComponent* begun = nullptr;          // the page being exported while it is read
    std::vector<const TfrxComponent*> given; // its objects given so far that stayed on it
    bool alone = FKeepSpareViews && FBandByBand.value_or(true) && filter.ExportsObjectsAlone() &&
                 PostProcessor()->Macroses().Count() == 0;
    TObjectsAlone reading; // set up only for a page that may be given so
    if (alone)
        reading.Read = [&](TfrxComponent& page, TfrxComponent& c) {
            auto* reportPage = CachedCast<TfrxReportPage>(&page);
            if (alone && !FBandByBand)
                FBandByBand = alone = GivenBandByBand(*PagesItem()->Items(index),
                                                      pageList.All() ? std::size_t(pageCount) : pageList.Count());
            if (!alone || !reportPage || !AlignsAlone(c)) {
                alone = false;
                return;
            }
            if (!begun) {
                // The page's dimensions as GetPage leaves them once it has aligned the page.
                reportPage->AlignChildren(false, reportPage->MirrorMode());
                startPage(page);
                begun = &page;
                exportBackground(*reportPage);
            } else {
                reportPage->AlignChild(c, false, reportPage->MirrorMode());
            }
            // The memos kept in the band that its record did not read again leave it first.
            DropKeptChildren();
            exportTopLevel(&c);
            FReadViewsPage = &page;
            KeepSpareViews(&page);
            if (c.Parent() == &page)
                given.push_back(&c);
        };
    if (alone)
        reading.Failed = [&](TfrxComponent& page) {
            // A page begun is finished as one that fails while it is exported.
            if (begun)
                filter.FinishPage(&page, index);
        };
    TfrxComponent* page = nullptr;
    {
        if (alone)
            FObjectsAlone = &reading;
        const TScopeExit doneReading([this] { FObjectsAlone = nullptr; });
        const TScopeFail releaseBegun([&] {
            if (begun)
                ClearPageCache();
        });
        page = GetPage(index);
    }
    if (!page)
        return;
    LockPage();
    if (!begun)
        startPage(*page);

    auto* reportPage = dynamic_cast<TfrxReportPage*>(page);
    const auto endPage = [&] { filter.FinishPage(page, index); };
    const auto releasePage = [&] {
        UnlockPage();
        if (reportPage && report && report->Preview())
            reportPage->ClearMarginOffset();
        else
            ClearPageCache();
    };
    {
        // On failure the page is finished first and then released.
        const TScopeFail release(releasePage);
        const TScopeFail end(endPage);
        if (reportPage && !begun)
            exportBackground(*reportPage);
        for (TfrxComponent* c : page->Objects().Items())
            if (!begun || std::find(given.begin(), given.end(), c) == given.end())
                exportTopLevel(c);
    }
    endPage();
    if (FKeepSpareViews && !(reportPage && report && report->Preview()))
        KeepSpareViews(page);
    releasePage();
}

void TfrxPreviewPages::ExportObject(TfrxCustomExportFilter& filter, TfrxComponent* c, int pageCount,
                                    TfrxReport* report) {
    if (filter.DataOnly() && (!c->Parent() || !InheritsFromClassName(c->Parent(), u"TfrxDataBand")))
        return;
    const std::uint32_t tests = c->ClassTests();
    if ((tests & TfrxComponent::kIsView) && !static_cast<TfrxView*>(c)->Visibility().Contains(vsExport))
        return;
    if (tests & TfrxComponent::kIsCachedView)
        ApplyCachedGraphic(c);
    if (tests & TfrxComponent::kIsCustomMemoObject) {
        auto* memo = static_cast<TfrxCustomMemoView*>(c);
        memo->TotalPages = pageCount;
        memo->CopyNo = 1;
        memo->ExtractMacros();
        if (memo->AutoWidth()) {
            // Drawing once settles the width the text needs.
            TBitmap scratch;
            scratch.SetSize(1, 1);
            TCanvas canvas(&scratch);
            memo->Draw(canvas, 1, 1, 0, 0);
        }
    }
    if (!c->ExportInternal(&filter))
        filter.ExportObject(c);
    if ((report && report->Terminated()) || filter.Terminated())
        throw EExportTerminated{};
}

} // namespace vgl
