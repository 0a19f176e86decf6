// The layout engine's passes and pages: each pass runs the report's pages (every copy of each),
// a page starts with its title, headers and column headers, and ends with its column and page
// footers; the outline gets an entry per page.

#include "report/model/engine.h"

#include "report/model/engine_detail.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_datasets.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/view.h"

namespace vgl {

using engine_detail::IsA;
using engine_detail::TestedCast;

namespace {

// The band that carries the objects lying directly on a page while they are shown. It lists
// them without becoming their parent, and lets go of them before it is freed.
class TPageObjectsBand : public TfrxNullBand {
public:
    TPageObjectsBand() : TfrxNullBand(nullptr) {}
    ~TPageObjectsBand() override { Release(); }
    void List(TfrxComponent* object) { ObjectsList().Add(object); }
    /// Empties the list without freeing, renaming or re-parenting anything.
    void Release() {
        TfrxObjectsNotifyList& list = ObjectsList();
        auto handler = std::move(list.OnNotify);
        list.OnNotify = nullptr;
        while (list.Count() > 0)
            list.Extract(list.Get(list.Count() - 1));
        list.OnNotify = std::move(handler);
    }
};

// A header or group header that is printed again at the top of each new page (or column).
bool ReprintsOnNewPage(TfrxBand* band) {
    if (auto* header = dynamic_cast<TfrxHeader*>(band))
        return header->ReprintOnNewPage;
    if (auto* group = dynamic_cast<TfrxGroupHeader*>(band))
        return group->ReprintOnNewPage;
    return false;
}

} // namespace

// ---- Passes, pages and page copies -----------------------------------------------------------

void TfrxEngine::ResetBandState() {
    FHeaderList->Clear();
    FCurBand = nullptr;
    FLastBandOnPage = nullptr;
    FKeepBand = nullptr;
    FKeepOutline = nullptr;
    FKeeping = false;
    FKeepHeader = false;
    FKeepFooter = false;
    FHBandNamesTree.clear();
    FHBandNamesDepth = 0;
    FLockResetAggregates = false;
    FDeferredFinished.clear();
    FBreakShowBandTree = false;
}

void TfrxEngine::ResetPassState() {
    FPrevFooterHeight = 0;
    ResetBandState();
    FTitlePrinted = false;
    FSubSavePageN = -1;
    FSubSaveCurY = -1;
    SetCurVColumn(0);
    FVMasterBand = nullptr;
    FVHeaderList->Clear();
    FVPageList.clear();
}

void TfrxEngine::RunPass(TfrxComponent* page) {
    FFirstReportPage = true;
    TfrxDataSet* dataSet = Rep()->DataSet();
    if (!dataSet) {
        RunReportPages(page);
        return;
    }
    const TfrxDataSetWalk walk(dataSet, Rep());
    dataSet->First();
    while (!dataSet->Eof() && !Terminated()) {
        RunReportPages(page);
        dataSet->Next();
    }
}

void TfrxEngine::RunReportPages(TfrxComponent* page) {
    if (page) {
        FPage = dynamic_cast<TfrxReportPage*>(page);
        RunPage(FPage);
        FFirstReportPage = false;
        return;
    }
    for (TfrxReportPage* reportPage : ReportPages()) {
        FPage = reportPage;
        if (!reportPage->IsSubReport() && reportPage->Visible())
            RunPage(reportPage);
        if (Terminated())
            break;
        FFirstReportPage = false;
    }
}

void TfrxEngine::RunPage(TfrxReportPage* page) {
    if (page->IsSubReport()) {
        ShowDataBands(page);
        return;
    }
    TfrxReport* report = Rep();
    FIsFirstBand = true;
    report->DoNotifyEvent(page, page->OnBeforePrint);
    if (TfrxDataSet* dataSet = page->DataSet()) {
        const TfrxDataSetWalk walk(dataSet, page);
        dataSet->First();
        while (!dataSet->Eof() && !Terminated()) {
            RunPageCopy();
            dataSet->Next();
        }
    } else {
        for (int copy = 0; copy < page->PageCount() && !Terminated(); ++copy)
            RunPageCopy();
    }
    report->DoNotifyEvent(page, page->OnAfterPrint);
}

void TfrxEngine::RunPageCopy() {
    TfrxReport* report = Rep();
    if (!HasDetailData(FPage, FPage->PrintIfEmpty() && report->EngineOptions()->PrintIfEmpty()))
        return;
    BeginPage();
    ShowPageObjects();
    // The page's content: the program's handler, else the page's script procedure (which the
    // report's script runner runs; nothing in this system), else the data bands.
    if (report->OnManualBuild)
        report->OnManualBuild(FPage);
    else if (!Trim(FPage->OnManualBuild).empty())
        report->DoNotifyEvent(FPage, FPage->OnManualBuild);
    else
        ShowDataBands(FPage);
    FIsLastPage = true;
    if (FPage->EndlessHeight() || FPage->EndlessWidth()) {
        const long double width = FPage->EndlessWidth()
                                      ? FPage->LeftMargin() * fr01cm + PageWidth() + FPage->RightMargin() * fr01cm
                                      : FPage->PaperWidth() * fr01cm;
        long double height = FPage->PaperHeight() * fr01cm;
        if (FPage->EndlessHeight()) {
            SetPageHeight(FooterHeight() + CurY());
            height = TfrxCustomEngine::PageHeight() + FPage->TopMargin() * fr01cm + FPage->BottomMargin() * fr01cm;
        }
        UpdatePageDimensions(width, height);
    }
    EndPage();
    FIsLastPage = false;
    ProcessFinishedBand(nullptr, paReportPageFinished);
}

const std::vector<TfrxBand*>& TfrxEngine::SubBandsOf(TfrxComponent* container) {
    static const std::vector<TfrxBand*> none;
    if (auto* band = TestedCast<TfrxBand, TfrxComponent::kIsBandObject>(container))
        return band->SubBands;
    if (auto* page = CachedCast<TfrxReportPage>(container))
        return page->SubBands;
    return none;
}

bool TfrxEngine::HasDetailData(TfrxComponent* container, bool force) {
    if (force)
        return true;
    const std::vector<TfrxBand*>& level = SubBandsOf(container);
    // A band without details has its row to show; a page without master bands has nothing.
    if (level.empty())
        return container && container->ClassTest(TfrxComponent::kIsBand);
    TfrxReport* report = Rep();
    for (TfrxBand* band : level) {
        auto* data = static_cast<TfrxDataBand*>(band);
        TfrxDataSet* dataSet = data->DataSet();
        report->DoNotifyEvent(data, data->OnMasterDetail);
        const TfrxDataSetWalk walk(dataSet, data);
        dataSet->First();
        // The walk stops at the first record that has something to show; the data sets stay
        // there.
        for (; !dataSet->Eof() && !Terminated(); dataSet->Next())
            if (HasDetailData(data, data->PrintIfDetailEmpty))
                return true;
    }
    return false;
}

void TfrxEngine::ShowPageObjects() {
    TPageObjectsBand band;
    band.SetBounds(0, 0, TfrxCustomEngine::PageWidth(), TfrxCustomEngine::PageHeight());
    for (TfrxComponent* child : FPage->Objects().Items())
        if (!IsA(child, u"TfrxBand"))
            band.List(child);
    // On every path the band lets go of the page's objects first and its structure in the shift
    // engine is forgotten.
    TScopeExit release([&] {
        FShiftEngine->ClearContainer(&band);
        band.Release();
    });
    band.AlignChildren();
    const long double y = CurY();
    ShowBand(&band);
    SetCurY(y);
}

// ---- Pages -----------------------------------------------------------------------------------

long double TfrxEngine::PageHeight() const {
    if (FPage && FPage->EndlessHeight())
        return const_cast<TfrxEngine*>(this)->FooterHeight() + CurY();
    return TfrxCustomEngine::PageHeight();
}

long double TfrxEngine::HeaderHeight(bool addReprintOnNewPage) {
    long double result = 0;
    auto chain = [&](TfrxBand* band) {
        for (TfrxBand* b = band; b; b = b->Child())
            result += b->Height();
    };
    chain(FindBand(u"TfrxColumnHeader"));
    chain(FindBand(u"TfrxPageHeader"));
    if (addReprintOnNewPage)
        for (int i = 0; i < FHeaderList->Count(); ++i) {
            TfrxBand* band = FHeaderList->Items(i).Band;
            if (band && !IsA(band, u"TfrxPageHeader") && !IsA(band, u"TfrxColumnHeader"))
                result += band->Height();
        }
    return result;
}

long double TfrxEngine::FooterHeight() {
    static_assert(std::u16string_view(kPageBandClasses[kColumnFooterSlot]) == u"TfrxColumnFooter" &&
                  std::u16string_view(kPageBandClasses[kPageFooterSlot]) == u"TfrxPageFooter");
    // Asked for every band placed: the kept bands of the page answer without a name.
    if (!FPage)
        return 0;
    long double result = 0;
    if (TfrxBand* band = PageBand(kColumnFooterSlot))
        result += band->Height();
    if (TfrxBand* band = PageBand(kPageFooterSlot))
        result += band->Height();
    return result;
}

void TfrxEngine::AddReprintHeader(TfrxBand* band) {
    if (band && band->Vertical()) {
        AddVerticalReprintHeader(band);
        return;
    }
    if (ReprintsOnNewPage(band))
        FHeaderList->AddItem(band, FPageCurX, FKeeping && !IsA(band, u"TfrxHeader"));
}

void TfrxEngine::RemoveReprintHeader(TfrxBand* band) {
    if (band && band->Vertical())
        RemoveVerticalReprintHeader(band);
    else if (band)
        FHeaderList->RemoveItem(band);
}

void TfrxEngine::AddVerticalReprintHeader(TfrxBand* band) {
    if (ReprintsOnNewPage(band))
        FVHeaderList->AddItem(band, 0, false);
}

void TfrxEngine::RemoveVerticalReprintHeader(TfrxBand* band) {
    if (band)
        FVHeaderList->RemoveItem(band);
}

void TfrxEngine::BeginPage() {
    TfrxBand* title = FindBand(u"TfrxReportTitle");
    TfrxBand* header = FindBand(u"TfrxPageHeader");
    FHeaderList->Clear();
    if (FPage->TitleBeforeHeader()) {
        FHeaderList->AddItem(title, 0, false);
        FHeaderList->AddItem(header, 0, false);
    } else {
        FHeaderList->AddItem(header, 0, false);
        FHeaderList->AddItem(title, 0, false);
    }
    SetPageHeight((FPage->PaperHeight() - FPage->TopMargin() - FPage->BottomMargin()) * fr01cm);
    SetPageWidth((FPage->PaperWidth() - FPage->LeftMargin() - FPage->RightMargin()) * fr01cm);
    SetCurX(0);
    SetCurY(0);
    SetCurColumn(1);
    FPageCurX = 0;
    FIsFirstPage = true;
    FIsLastPage = false;
    OutlineToRoot();
    if (FPage->ResetPageNumbers())
        PreviewPages()->ResetLogicalPageNumber();
    FPageOutlineDue = true;
    int firstPage = 0;
    if (PreviewPages()->Count() > 0 && FPage->PrintOnPreviousPage()) {
        firstPage = PreviewPages()->Count() - 1;
        ContinuePreviousPage(title);
    } else {
        firstPage = AddPageAndHeaders();
        FFirstColumnY = CurY();
    }
    if (FFirstReportPage)
        PreviewPages()->SetFirstPage(firstPage);
    TfrxBand* columnHeader = FindBand(u"TfrxColumnHeader");
    ShowBand(columnHeader);
    FHeaderList->AddItem(columnHeader, 0, false);
    FHeaderList->RemoveItem(title);
    // A title's subreports that went on to further pages gave the first its entry before.
    if (FPageOutlineDue)
        AddPageOutline();
    FPageOutlineDue = false;
}

void TfrxEngine::ContinuePreviousPage(TfrxBand* title) {
    TfrxCustomPreviewPages* store = PreviewPages();
    store->SetCurPage(store->Count() - 1);
    int column = 0;
    long double x = CurX();
    if (auto* pages = dynamic_cast<TfrxPreviewPages*>(store))
        pages->GetLastColumnPos(column, x);
    SetCurX(x);
    // In one flow the page goes on below everything on the previous page, title included.
    const bool singleFlow = FPage->Columns() < 2 || (title && FPage->ShowTitleOnPreviousPage());
    if (singleFlow) {
        SetCurX(0);
        column = 0;
    }
    SetCurY(store->GetLastY(CurX()));
    if (column != 0)
        SetCurColumn(column);
    else
        FFirstColumnY = CurY();
    FHeaderList->RemoveItem(title);
    if (singleFlow) {
        SetCurColumn(FPage->Columns());
        {
            TScopeExit firstColumn([&] { SetCurColumn(1); });
            ShowBand(title);
        }
        FFirstColumnY = CurY();
    }
}

int TfrxEngine::AddPageAndHeaders() {
    FPrevFooterHeight = 0;
    PreviewPages()->AddPage(FPage);
    const int page = PreviewPages()->CurPage();
    SetCurY(0);
    if (auto* overlay = dynamic_cast<TfrxOverlay*>(FindBand(u"TfrxOverlay")); overlay && !overlay->PrintOnTop) {
        // Under the page's content; like the reprinted bands it never breaks the page it starts.
        const bool savedFromAddPage = FCallFromAddPage;
        TScopeExit restore([&] { FCallFromAddPage = savedFromAddPage; });
        FCallFromAddPage = true;
        ShowBand(overlay);
    }
    SetCurY(0);

    const long double savedX = CurX();
    FFirstColumnY = 0;
    for (int i = 0; i < FHeaderList->Count(); ++i) {
        const TfrxHeaderListItem item = FHeaderList->Items(i);
        SetCurX(item.Left);
        TfrxBand* band = HeaderEntryBand(item);
        if (!band)
            continue;
        if (!IsA(band, u"TfrxReportTitle")) {
            ShowHeaderBand(band);
            continue;
        }
        // The title is printed once. What follows it in the list keeps its room on this page and
        // is printed below the title's part here should the title go on to another page.
        if (TfrxHeaderListItem* entry = FHeaderList->Find(band))
            entry->Band = nullptr;
        const TScopeExit forget([&] {
            FDueHeaders.clear();
            FDuePage = -1;
            FDueHeight = 0;
        });
        for (int j = i + 1; j < FHeaderList->Count(); ++j)
            if (TfrxBand* due = HeaderEntryBand(FHeaderList->Items(j))) {
                FDueHeaders.push_back(FHeaderList->Items(j));
                for (TfrxBand* b = due; b; b = b->Visible() || b->PrintChildIfInvisible ? b->Child() : nullptr)
                    FDueHeight += b->Visible() ? b->Height() : 0;
            }
        FDuePage = page;
        ShowHeaderBand(band);
        if (FIsFirstBand)
            FTitlePrinted = true;
        // The title went on to another page, which got its headers on the way.
        if (PreviewPages()->CurPage() != page)
            break;
    }
    SetCurX(savedX);
    return page;
}

TfrxBand* TfrxEngine::HeaderEntryBand(const TfrxHeaderListItem& item) const {
    TfrxBand* band = item.Band;
    if (!band || band == FStartNewPageBand)
        return nullptr;
    if (FIsFirstPage)
        if (auto* pageHeader = dynamic_cast<TfrxPageHeader*>(band); pageHeader && !pageHeader->PrintOnFirstPage) {
            if (!pageHeader->PrintChildIfInvisible)
                return nullptr;
            band = pageHeader->Child();
            if (!band)
                return nullptr;
        }
    // The kept band's own header travels with the block; it is printed here only for a kept
    // footer. A band registered inside the block moves with it too.
    if (FKeepHeader && FKeepBand && band == FKeepBand->Header) {
        if (!FKeepFooter)
            return nullptr;
    } else if (item.IsInKeepList && FKeeping && !FKeepFooter) {
        return nullptr;
    }
    if (IsA(band, u"TfrxHeader") && (FDontShowHeaders || band == FLastBandOnPage))
        return nullptr;
    if (IsA(band, u"TfrxGroupHeader") && FDontShowHeaders)
        return nullptr;
    return band;
}

void TfrxEngine::ShowHeaderBand(TfrxBand* band) {
    const bool savedOverflow = band->Overflow;
    const int savedLine = CurLine(), savedLineThrough = CurLineThrough();
    const bool savedFromAddPage = FCallFromAddPage, savedFromPHeader = FCallFromPHeader;
    TScopeExit restore([&] {
        band->Overflow = savedOverflow;
        SetCurLine(savedLine);
        SetCurLineThrough(savedLineThrough);
        FCallFromAddPage = savedFromAddPage;
        FCallFromPHeader = savedFromPHeader;
    });
    band->Overflow = true;
    SetCurLine(band->LineN);
    SetCurLineThrough(band->LineThrough);
    FCallFromAddPage = true;
    FCallFromPHeader = IsA(band, u"TfrxPageHeader");
    ShowBand(band);
    if (FCallFromPHeader)
        FFirstColumnY = band->StretchedHeight;
}

bool TfrxEngine::IsTitlePart(const TfrxBand* band) const {
    // Chains longer than kMaxChildChain are refused before the run.
    std::size_t links = 0;
    for (const TfrxBand* b = FindBand(u"TfrxReportTitle"); b && links <= kMaxChildChain; b = b->Child(), ++links)
        if (b == band)
            return true;
    return false;
}

void TfrxEngine::ShowDueHeaders(bool keepMoved) {
    if (FDueHeaders.empty() || PreviewPages()->CurPage() != FDuePage)
        return;
    const std::vector<TfrxHeaderListItem> due = std::move(FDueHeaders);
    FDueHeaders.clear();
    // Below everything on the page: the title's part, its subreports' rows side by side, and
    // nothing of a keep block cut to move on.
    const long double bottom = PreviewPages()->GetLastY(0);
    SetCurY(keepMoved ? bottom : std::max(CurY(), bottom));
    TfrxBand* const current = FCurBand;
    const long double savedX = CurX(), savedFirstColumnY = FFirstColumnY;
    const TScopeExit restore([&] {
        FCurBand = current;
        SetCurX(savedX);
        FFirstColumnY = savedFirstColumnY;
    });
    for (const TfrxHeaderListItem& item : due) {
        SetCurX(item.Left);
        if (TfrxBand* band = HeaderEntryBand(item))
            ShowHeaderBand(band);
    }
}

long double TfrxEngine::DueHeight() const {
    return FDueHeight != 0 && PreviewPages()->CurPage() == FDuePage ? FDueHeight : 0;
}

void TfrxEngine::EndPage() {
    if (!FCallFromEndPage)
        ShowColumnFooter();
    if (!FIsLastPage) {
        SetCurX(FPageCurX);
        SetCurColumn(1);
        if (FPage->Columns() > 1)
            if (auto* store = dynamic_cast<TfrxPreviewPages*>(PreviewPages()))
                store->UpdatePageLastColumn(CurColumn(), CurX(), false);
    }
    if (FIsLastPage && !FCallFromEndPage) {
        FCallFromEndPage = true;
        TScopeExit reset([&] { FCallFromEndPage = false; });
        const long double y0 = CurY();
        const int pages = PreviewPages()->Count();
        if (TfrxBand* summary = FindBand(u"TfrxReportSummary")) {
            ShowBand(summary);
            // The summary ends its page's values; the report's end with it.
            ProcessFinishedBand(nullptr, paReportFinished);
            if (FPage->EndlessHeight()) {
                // The endless page grows by the summary; after a break inside it the new page
                // holds what is above the footers.
                SetPageHeight(PreviewPages()->Count() == pages ? TfrxCustomEngine::PageHeight() + CurY() - y0
                                                               : FooterHeight() + CurY());
                UpdatePageDimensions(FPage->LeftMargin() * fr01cm + PageWidth() + FPage->RightMargin() * fr01cm,
                                     TfrxCustomEngine::PageHeight() + FPage->TopMargin() * fr01cm +
                                         FPage->BottomMargin() * fr01cm);
            }
        } else {
            ProcessFinishedBand(nullptr, paReportFinished);
        }
    }
    if (auto* footer = dynamic_cast<TfrxPageFooter*>(FindBand(u"TfrxPageFooter"))) {
        SetCurY(TfrxCustomEngine::PageHeight() - footer->Height());
        FPrevFooterHeight = FIsLastPage && footer->PrintOnLastPage && !FCallFromEndPage ? footer->Height() : 0;
        ShowPageFooterBand(footer);
    }
    if (auto* overlay = dynamic_cast<TfrxOverlay*>(FindBand(u"TfrxOverlay")); overlay && overlay->PrintOnTop) {
        SetCurY(0);
        ShowPageFooterBand(overlay);
    }
    FIsFirstPage = false;
}

void TfrxEngine::ShowColumnFooter() {
    TfrxBand* footer = FindBand(u"TfrxColumnFooter");
    if (!footer)
        return;
    {
        TScopeFail unstretch([&] { UnStretch(footer); });
        Stretch(footer, false);
        if (footer->Visible()) {
            footer->SetLeft(CurX() - FPageCurX);
            footer->SetTop(CurY());
            PreviewPages()->AddObject(footer);
            SetCurY(CurY() + footer->Height());
        }
    }
    UnStretch(footer);
    ProcessFinishedBand(footer, paColumnFinished);
}

void TfrxEngine::ShowPageFooterBand(TfrxBand* band) {
    if (!band)
        return;
    {
        TScopeFail unstretch([&] { UnStretch(band); });
        Stretch(band, false);
        if (band->Visible()) {
            band->SetLeft(0);
            band->SetTop(CurY());
            bool leftOut = false;
            if (auto* footer = dynamic_cast<TfrxPageFooter*>(band)) {
                const bool singlePage = FIsFirstPage && FIsLastPage;
                leftOut = ((FIsFirstPage && !footer->PrintOnFirstPage) ||
                           (FIsLastPage && !footer->PrintOnLastPage && !FCallFromEndPage)) &&
                          !(footer->PrintOnSinglePage && singlePage);
            }
            if (leftOut) {
                UnStretch(band);
                return;
            }
            if (FinalPass())
                CreateFillMemo(band);
            if (!PreviewPages()->BandExists(band))
                PreviewPages()->AddObject(band);
            SetCurY(CurY() + band->Height());
        }
    }
    UnStretch(band);
    ProcessFinishedBand(band, paDefault);
}

void TfrxEngine::OutlineToRoot() {
    if (TfrxCustomOutline* outline = PreviewPages()->Outline())
        outline->LevelRoot();
}

void TfrxEngine::AddPageOutline() {
    TfrxCustomOutline* outline = PreviewPages()->Outline();
    if (!outline || FPage->OutlineText().empty())
        return;
    outline->LevelRoot();
    SetCurObject(FPage);
    outline->AddItem(VarToStr(Rep()->Calc(FPage->OutlineText())), 0);
}

void TfrxEngine::UpdatePageDimensions(long double width, long double height) {
    // Only the prepared-pages store keeps sizes of endless pages; another store keeps the paper.
    if (auto* store = dynamic_cast<TfrxPreviewPages*>(PreviewPages()))
        store->UpdatePageDimensions(FPage, width, height);
}

} // namespace vgl
