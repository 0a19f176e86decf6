#include "report/model/engine.h"

#include "report/model/engine_detail.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/reflection_builder.h"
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

VGL_DEFINE_CLASS(TfrxEngine) {}

using engine_detail::IsA;
using engine_detail::kTolerance;
using engine_detail::SetChildren;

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

} // namespace

// ---- Header list -------------------------------------------------------------------------------

const TfrxHeaderListItem& TfrxHeaderList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FItems[std::size_t(index)];
}

void TfrxHeaderList::AddItem(TfrxBand* band, long double left, bool inKeepList) {
    FItems.push_back({band, left, inKeepList});
}

void TfrxHeaderList::RemoveItem(TfrxBand* band) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->Band == band) {
            FItems.erase(it);
            return;
        }
}

TfrxHeaderListItem* TfrxHeaderList::Find(TfrxBand* band) {
    for (auto& item : FItems)
        if (item.Band == band)
            return &item;
    return nullptr;
}

// ---- Engine: creation and the run ------------------------------------------------------------

TfrxEngine::TfrxEngine(TfrxComponent* report)
    : TfrxCustomEngine(report), FAggregates(std::make_unique<TfrxAggregateList>(dynamic_cast<TfrxReport*>(report))),
      FHeaderList(std::make_unique<TfrxHeaderList>()), FShiftEngine(std::make_unique<TfrxShiftEngineObject>()),
      FVHeaderList(std::make_unique<TfrxHeaderList>()) {}

TfrxEngine::~TfrxEngine() = default;

TfrxReport* TfrxEngine::Rep() const {
    return dynamic_cast<TfrxReport*>(Report());
}

bool TfrxEngine::Terminated() const {
    return Rep() && Rep()->Terminated();
}

void TfrxEngine::SetCurObject(const String& name) {
    if (TfrxReport* report = Rep())
        report->SetCurObject(name);
}

bool TfrxEngine::Run(bool runDialogs, bool, TfrxComponent* page) {
    TfrxReport* report = Rep();
    if (!report)
        throw EInvalidOperation(u"The layout engine runs only for a report");
    if (!PreviewPages())
        throw EInvalidOperation(u"The layout engine has no prepared-pages store");
    bool initialized = false;
    try {
        initialized = Initialize();
    } catch (...) {
        try {
            Finalize();
        } catch (...) {
        }
        throw;
    }
    if (!initialized) {
        Finalize();
        return false;
    }
    bool result = false;
    try {
        report->DataSets().Initialize();
        report->DoNotifyEvent(report, report->OnStartReport);
        (void)runDialogs; // dialog pages are never shown here: the step always succeeds
        result = true;
        std::vector<TfrxReportPage*> pages;
        if (page) {
            auto* reportPage = dynamic_cast<TfrxReportPage*>(page);
            if (!reportPage)
                throw EInvalidOperation(u"The layout engine runs report pages only");
            pages.push_back(reportPage);
        } else {
            pages = ReportPages();
        }
        for (TfrxReportPage* p : pages) {
            FPage = p;
            PreviewPages()->AddSourcePage(p);
            FAggregates->AddItems(p);
        }
        TfrxCustomPreviewPages* store = PreviewPages();
        auto* prepared = dynamic_cast<TfrxPreviewPages*>(store);
        SetFinalPass(!DoublePass());
        SetTotalPages(0);
        store->BeginPass();
        // The columns of a page the run continues on, as they were before the first pass.
        int column = 0;
        long double columnPos = 0;
        if (DoublePass() && store->Count() > 0 && prepared)
            prepared->GetLastColumnPos(column, columnPos);
        RunPass(page);
        if (DoublePass()) {
            SetTotalPages(store->Count());
            store->SetCurPage(store->Count() - 1);
            store->ClearFirstPassPages();
            if (store->CurPage() >= 0 && prepared)
                prepared->UpdatePageLastColumn(column, columnPos, true);
            FAggregates->ClearValues();
            ResetPassState();
            SetFinalPass(true);
            RunPass(page);
        }
    } catch (...) {
        // The run ends as it would without the error; the error passes to the caller.
        try {
            report->DoNotifyEvent(report, report->OnStopReport);
        } catch (...) {
        }
        try {
            Finalize();
        } catch (...) {
        }
        throw;
    }
    try {
        report->DoNotifyEvent(report, report->OnStopReport);
    } catch (...) {
        Finalize();
        throw;
    }
    Finalize();
    return result;
}

bool TfrxEngine::Initialize() {
    TfrxReport* report = Rep();
    TStringList& errors = report->Errors();
    FPrevFooterHeight = 0;
    PreviewPages()->Initialize();
    PreviewPages()->SetAddPageAction(apAdd);
    SetStartDate(Date());
    SetStartTime(Time());
    SetRunning(true);
    FKeeping = false;
    SetCurVColumn(0);
    FAggregates->Clear();
    FHBandNamesTree.clear();
    FLockResetAggregates = false;
    FDeferredFinished.clear();
    FOutputTo.reset();
    FRunningSubreports.clear();
    FPageBands = {};
    FVMasterBand = nullptr;

    // A chain too long is refused before anything is done for its bands.
    RefuseLongChildChains(errors);
    if (errors.Count() > 0)
        return false;
    for (TfrxReportPage* page : ReportPages()) {
        FPage = page;
        PrepareBands(errors, false);
        PrepareBands(errors, true);
    }
    CheckDataSetConflicts(errors);
    RefuseSubreportNesting(errors);
    RefuseEndlessDataSets(errors);
    return errors.Count() == 0;
}

std::vector<TfrxReportPage*> TfrxEngine::ReportPages() const {
    std::vector<TfrxReportPage*> pages;
    TfrxReport* report = Rep();
    for (int i = 0; i < report->PagesCount(); ++i)
        if (auto* page = dynamic_cast<TfrxReportPage*>(report->Pages(i)))
            pages.push_back(page);
    return pages;
}

// ---- Band links ------------------------------------------------------------------------------

namespace {

// The work list of PrepareBands: removed entries become none until the list is packed.
using TBandList = std::vector<TfrxBand*>;

void Pack(TBandList& list) {
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

String ResourceLine(const char16_t* key, const TfrxBand* band) {
    return frxResourcesInstance().Get(key) + u" " + band->Name();
}

bool HasDataSet(const TfrxBand* band) {
    const auto* data = dynamic_cast<const TfrxDataBand*>(band);
    return data && data->DataSet();
}

} // namespace

void TfrxEngine::PrepareBands(TStringList& errors, bool vertical) {
    FPage->AlignChildren();
    (vertical ? FPage->VSubBands : FPage->SubBands).clear();

    TBandList bands, verticals;
    for (TfrxComponent* child : FPage->Objects().Items())
        if (auto* band = dynamic_cast<TfrxBand*>(child)) {
            if (band->Vertical() == vertical)
                bands.push_back(band);
            if (band->Vertical())
                verticals.push_back(band);
        }
    for (TfrxBand* band : bands) {
        band->HasVBands = false;
        // Objects lying inside a vertical band leave before the band's shift structure is made,
        // so that it holds only what stays.
        if (!vertical && !IsA(band, u"TfrxOverlay"))
            MoveIntoVerticalBands(band, verticals);
        if (!vertical)
            PrepareShiftTree(band);
        band->SubBands.clear();
        band->Header = nullptr;
        band->Footer = nullptr;
        band->Group = nullptr;
        // A data band without a data set of its own walks RowCount records.
        if (auto* data = dynamic_cast<TfrxDataBand*>(band);
            data && data->RowCount() > 0 && (!data->DataSet() || data->DataSet() == data->VirtualDataSet())) {
            data->SetDataSet(data->VirtualDataSet());
            data->VirtualDataSet()->Initialize();
            FVirtualDataSets.push_back(data->VirtualDataSet());
        }
    }

    // The bands that take part in linking, in the order of their position. Of two at the same
    // position (to two decimals) the later in page order is not linked: it is reported below
    // instead of vanishing with its rows.
    TStringList order;
    order.Duplicates = dupIgnore;
    order.SetSorted(true);
    TBandList misplaced;
    for (TfrxBand* band : bands) {
        const int number = band->BandNumber();
        if (number < 4 || number > 13)
            continue;
        const String key = Format(u"%9.2f", {TVarRec(vertical ? band->Left() : band->Top())});
        int at = 0;
        if (order.Find(key, at))
            misplaced.push_back(band);
        else
            order.AddObject(key, band);
    }
    TBandList list;
    for (int i = 0; i < order.Count(); ++i)
        list.push_back(static_cast<TfrxBand*>(order.GetObject(i)));

    LinkGroups(list, errors);
    LinkHeadersFooters(list, errors);
    LinkDataLevels(list, vertical);
    Pack(list);
    list.insert(list.end(), misplaced.begin(), misplaced.end());
    for (TfrxBand* band : list)
        errors.Add(ResourceLine(u"enBandPos", band));
}

void TfrxEngine::LinkGroups(std::vector<TfrxBand*>& list, TStringList& errors) {
    const auto isGroupHeader = [](const TfrxBand* band) { return IsA(band, u"TfrxGroupHeader"); };
    std::size_t i = 0;
    while (i < list.size()) {
        TfrxBand* header = list[i];
        if (!isGroupHeader(header)) {
            ++i;
            continue;
        }
        // The header and the group headers right after it form a chain of nested groups.
        header->SubBands.push_back(header);
        ++i;
        while (i < list.size() && isGroupHeader(list[i]))
            header->SubBands.push_back(list[i++]);
        // The next data band is the group's; the walk goes on after it, so group headers passed
        // over on the way head no chain.
        while (i < list.size() && !IsA(list[i], u"TfrxDataBand"))
            ++i;
        if (i < list.size())
            list[i]->Group = header;
        else
            errors.Add(ResourceLine(u"enUnconnGroup", header));
        ++i;
    }
    // Each group footer closes the nearest group header before it that is still free.
    for (std::size_t f = 0; f < list.size(); ++f) {
        if (!list[f] || !IsA(list[f], u"TfrxGroupFooter"))
            continue;
        for (std::size_t h = f; h-- > 0;)
            if (list[h] && isGroupHeader(list[h])) {
                list[h]->Footer = list[f];
                list[h] = nullptr;
                list[f] = nullptr;
                break;
            }
    }
    for (TfrxBand*& band : list) {
        if (!band)
            continue;
        if (isGroupHeader(band)) {
            band = nullptr;
        } else if (IsA(band, u"TfrxGroupFooter")) {
            errors.Add(ResourceLine(u"enUnconnGFooter", band));
            band = nullptr;
        }
    }
    Pack(list);
}

void TfrxEngine::LinkHeadersFooters(std::vector<TfrxBand*>& list, TStringList& errors) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        TfrxBand* band = list[i];
        if (!band || !IsA(band, u"TfrxDataBand"))
            continue;
        if (i > 0 && list[i - 1] && IsA(list[i - 1], u"TfrxHeader")) {
            band->Header = list[i - 1];
            list[i - 1] = nullptr;
        }
        if (i + 1 < list.size() && IsA(list[i + 1], u"TfrxFooter")) {
            band->Footer = list[i + 1];
            list[i + 1] = nullptr;
        }
    }
    Pack(list);
    for (TfrxBand*& band : list)
        if (IsA(band, u"TfrxHeader") || IsA(band, u"TfrxFooter")) {
            errors.Add(ResourceLine(u"enUnconnHeader", band));
            band = nullptr;
        }
    Pack(list);
}

void TfrxEngine::LinkDataLevels(std::vector<TfrxBand*>& list, bool vertical) {
    // The entries after `index` one level deeper than `band` become its details, each collecting
    // its own; an entry at `band`'s level or above ends the collection. Answers where it ended.
    const auto collect = [&list](auto&& self, TfrxBand* band, std::size_t index) -> std::size_t {
        const int level = band->BandNumber();
        while (index < list.size()) {
            TfrxBand* entry = list[index];
            if (!entry) {
                ++index;
                continue;
            }
            const int number = entry->BandNumber();
            if (number <= level)
                break;
            if (number != level + 1) {
                ++index; // not linked: reported as misplaced
                continue;
            }
            list[index] = nullptr;
            if (HasDataSet(entry))
                band->SubBands.push_back(entry);
            index = IsA(entry, u"TfrxDataBand6") ? index + 1 : self(self, entry, index + 1);
        }
        return index;
    };
    std::vector<TfrxBand*>& masters = vertical ? FPage->VSubBands : FPage->SubBands;
    for (std::size_t i = 0; i < list.size(); ++i) {
        TfrxBand* band = list[i];
        if (!band || !IsA(band, u"TfrxMasterData"))
            continue;
        list[i] = nullptr;
        if (HasDataSet(band))
            masters.push_back(band);
        collect(collect, band, i + 1);
    }
}

void TfrxEngine::CheckDataSetConflicts(TStringList& errors) {
    const TfrxDataSet* reportDataSet = Rep()->DataSet();
    for (TfrxReportPage* page : ReportPages()) {
        const TfrxDataSet* pageDataSet = page->DataSet();
        if (reportDataSet && reportDataSet == pageDataSet) {
            errors.Add(u"Cannot use the same dataset for Report.DataSet and Page.DataSet");
            return;
        }
        for (TfrxBand* band : page->SubBands) {
            const TfrxDataSet* dataSet = static_cast<TfrxDataBand*>(band)->DataSet();
            if (dataSet == reportDataSet) {
                errors.Add(u"Cannot use the same dataset for Report.DataSet and Band.DataSet");
                break;
            }
            if (dataSet == pageDataSet) {
                errors.Add(u"Cannot use the same dataset for Page.DataSet and Band.DataSet");
                break;
            }
        }
    }
}

void TfrxEngine::RefuseSubreportNesting(TStringList& errors) {
    bool tooDeep = false;
    for (TfrxReportPage* page : ReportPages())
        for (TfrxComponent* object : page->AllObjects()) {
            auto* subreport = dynamic_cast<TfrxSubreport*>(object);
            if (!subreport || !subreport->Page())
                continue;
            // The pages the subreport prints inside: its own, then the page of the subreport that
            // runs that one, and so on; their count is the depth its page runs at. The walk stops
            // past the bound, so a long chain costs the bound per subreport, not its length.
            std::size_t depth = 0;
            for (const TfrxComponent* where = page; where;) {
                if (where == subreport->Page()) {
                    errors.Add(u"Subreport \"" + subreport->Name() + u"\" prints page \"" + subreport->Page()->Name() +
                               u"\" inside itself");
                    break;
                }
                if (++depth > kMaxSubreportDepth) {
                    if (!tooDeep)
                        errors.Add(SubreportTooDeep(subreport));
                    tooDeep = true;
                    break;
                }
                const auto* running = dynamic_cast<const TfrxReportPage*>(where);
                const TfrxSubreport* outer = running ? running->SubReport() : nullptr;
                where = outer ? outer->TfrxComponent::Page() : nullptr;
            }
        }
}

void TfrxEngine::RefuseLongChildChains(TStringList& errors) {
    // Only a band that is no child band heads a chain that runs; each walk stops past the bound.
    for (TfrxReportPage* page : ReportPages())
        for (TfrxComponent* object : page->Objects().Items()) {
            auto* head = dynamic_cast<TfrxBand*>(object);
            if (!head || IsA(head, u"TfrxChild"))
                continue;
            std::size_t links = 0;
            for (const TfrxBand* band = head->Child(); band && links <= kMaxChildChain; band = band->Child())
                ++links;
            if (links > kMaxChildChain)
                errors.Add(u"Band \"" + head->Name() + u"\" heads a chain of more than " +
                           IntToStr(int(kMaxChildChain)) + u" child bands");
        }
}

String TfrxEngine::SubreportTooDeep(const TfrxSubreport* subreport) {
    return u"Subreport \"" + subreport->Name() + u"\" prints page \"" + subreport->Page()->Name() + u"\" deeper than " +
           IntToStr(int(kMaxSubreportDepth)) + u" subreports inside each other";
}

void TfrxEngine::RefuseEndlessDataSets(TStringList& errors) {
    // A plain user data set reaches its end only through its record count or OnCheckEOF; without
    // both, the band, page or report it feeds would print until memory runs out. (A subclass
    // ends by its own Eof.)
    std::vector<TfrxDataSet*> walked;
    const auto addBands = [&walked](auto&& self, const std::vector<TfrxBand*>& level) -> void {
        for (TfrxBand* band : level) {
            walked.push_back(static_cast<TfrxDataBand*>(band)->DataSet());
            self(self, band->SubBands);
        }
    };
    walked.push_back(Rep()->DataSet());
    for (TfrxReportPage* page : ReportPages()) {
        walked.push_back(page->DataSet());
        addBands(addBands, page->SubBands);
    }
    std::vector<TfrxDataSet*> reported;
    for (TfrxDataSet* dataSet : walked) {
        if (!dataSet || typeid(*dataSet) != typeid(TfrxUserDataSet) || dataSet->RangeEnd() == reCount ||
            dataSet->OnCheckEOF || std::find(reported.begin(), reported.end(), dataSet) != reported.end())
            continue;
        reported.push_back(dataSet);
        const String name = dataSet->UserName().empty() ? dataSet->Name() : dataSet->UserName();
        errors.Add(u"Data set \"" + name +
                   u"\" has no end: a user data set with RangeEnd reLast or reCurrent needs an OnCheckEOF handler");
    }
}

void TfrxEngine::Finalize() {
    std::exception_ptr first;
    auto step = [&](auto&& f) {
        try {
            f();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    FOutputTo.reset();
    FRunningSubreports.clear();
    FVMasterBand = nullptr;
    FVHeaderList->Clear();
    FVPageList.clear();
    step([&] { RestoreVerticalBandObjects(); });
    step([&] {
        if (TfrxReport* report = Rep())
            report->DataSets().Finalize();
    });
    for (TfrxDataSet* dataSet : FVirtualDataSets)
        step([&] { dataSet->Finalize(); });
    FVirtualDataSets.clear();
    SetRunning(false);
    step([&] {
        if (PreviewPages())
            PreviewPages()->Finish();
    });
    step([&] {
        FShiftEngine->ClearDestroyQueue();
        FShiftEngine->Clear();
    });
    // The report may free or reload its pages now.
    FPage = nullptr;
    ResetBandState();
    FSplitObjects.clear();
    FSplitShifted.clear();
    FPartialStretch.clear();
    // Drill-down showed and hid bands of the template for the run only.
    for (const auto& [band, visible] : FDrillVisible)
        band->SetVisible(visible);
    FDrillVisible.clear();
    if (first)
        std::rethrow_exception(first);
}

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
    if (auto* band = dynamic_cast<TfrxBand*>(container))
        return band->SubBands;
    if (auto* page = dynamic_cast<TfrxReportPage*>(container))
        return page->SubBands;
    return none;
}

bool TfrxEngine::HasDetailData(TfrxComponent* container, bool force) {
    if (force)
        return true;
    const std::vector<TfrxBand*>& level = SubBandsOf(container);
    // A band without details has its row to show; a page without master bands has nothing.
    if (level.empty())
        return IsA(container, u"TfrxBand");
    TfrxReport* report = Rep();
    for (TfrxBand* band : level) {
        auto* data = static_cast<TfrxDataBand*>(band);
        TfrxDataSet* dataSet = data->DataSet();
        report->DoNotifyEvent(data, data->OnMasterDetail);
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

// ---- The data band loop ----------------------------------------------------------------------

void TfrxEngine::ShowDataBands(TfrxComponent* container) {
    if (!Rep()->EngineOptions()->EnableThreadSafe())
        ProcessMessages();
    if (Terminated())
        return;
    // The level is copied: a handler may change the links while its rows are shown.
    const std::vector<TfrxBand*> level = SubBandsOf(container);
    for (TfrxBand* band : level) {
        auto* data = static_cast<TfrxDataBand*>(band);
        if (!data->DataSet())
            continue;
        ShowDataBand(data);
        if (Terminated())
            return;
    }
}

void TfrxEngine::ShowDataBand(TfrxDataBand* band) {
    TfrxDataSet* dataSet = band->DataSet();
    dataSet->First();
    band->LineN = 1;
    band->LineThrough = 1;
    band->SetCurColumn(1);
    ResetBandDuplicates(band);
    TfrxPostProcessor* postProcessor = PreviewPages()->PostProcessor();
    postProcessor->EnterData();
    const TScopeExit leaveData([&] { postProcessor->LeaveData(); });
    bool first = true;
    bool filler = false;
    int lastShown = -1;
    TRowKeep keep;
    while (!dataSet->Eof()) {
        // A header kept past the first row (the band keeps its footer too) is let go now.
        if (keep.Header && band->KeepHeader && band->Header) {
            FinishKeep(band);
            keep.Header = false;
        }
        if (PassesFilter(band) && HasDetailData(band, band->PrintIfDetailEmpty)) {
            filler = ShowDataRow(band, first, keep);
            first = false;
            lastShown = dataSet->RecNo();
        }
        if (!band->Group && band->KeepTogether && !keep.Header)
            FinishKeep(band);
        dataSet->Next();
        if ((band->RowCount() != 0 && band->RowCount() < band->LineN) || Terminated())
            break;
    }
    // The last line of columns is closed (a band of one column has none); an invisible band
    // with columns still takes the room of its tallest row.
    if (band->Columns() > 1) {
        band->SetCurColumn(band->Columns());
        AdvanceDataColumn(band, keep);
        if (!band->Visible() && CurY() < band->MaxY)
            SetCurY(band->MaxY);
    }
    // After the last row of a band with a filler child the footers are shown where they would be
    // without filler rows, and their post-processing waits until they are moved below them.
    TFillerMark mark;
    if (filler && FOutputTo) {
        // Copied into a subreport printed on its parent, nothing is in the store to move: the
        // filler rows come at once, before the footers.
        FillChildRows(MarkFiller(band), false);
        filler = false;
    } else if (filler) {
        mark = MarkFiller(band);
        FLockResetAggregates = true;
    }
    {
        TScopeFail unlock([&] {
            FLockResetAggregates = false;
            FDeferredFinished.clear();
        });
        // The header and the footer belong to shown rows only.
        if (!first) {
            if (auto* group = dynamic_cast<TfrxGroupHeader*>(band->Group)) {
                // The last groups' footers see their last record, as the footers of a group that
                // ends before another do, not the position after it.
                const bool back = dataSet->RecNo() > lastShown;
                if (back)
                    dataSet->Prior();
                ShowGroupFooters(band, group, 0);
                if (back)
                    dataSet->Next();
            }
            if (FKeeping)
                RemoveReprintHeader(band->Header);
            if (!band->FooterAfterEach) {
                // The footer is kept with the last row.
                if (band->KeepFooter && !keep.Header)
                    BeginKeep(band, keep.FooterPosition);
                FKeepFooter = true;
                TScopeExit reset([&] { FKeepFooter = false; });
                ShowBand(band->Footer);
                if (band->KeepFooter)
                    FinishKeep(band);
            }
            RemoveReprintHeader(band->Header);
            // A band with groups keeps everything from its first row to its footer.
            if (band->Group && band->KeepTogether)
                FinishKeep(band);
        }
        // A shown footer ends the band's values; without one the end of its records does.
        if (!band->Footer)
            ProcessPostponed(band, paDataFinished);
        if (filler)
            FillChildRows(mark, true);
    }
    FIsFirstBand = false;
}

bool TfrxEngine::PassesFilter(TfrxDataBand* band) {
    if (Trim(band->Filter).empty())
        return true;
    SetCurObject(band->Name());
    return Rep()->Calc(band->Filter) == Variant(true);
}

bool TfrxEngine::ShowDataRow(TfrxDataBand* band, bool firstRow, TRowKeep& keep) {
    auto* group = dynamic_cast<TfrxGroupHeader*>(band->Group);
    TfrxCustomPreviewPages* store = PreviewPages();
    const bool columns = band->Columns() > 1;
    if (firstRow) {
        if (band->KeepHeader && band->Header) {
            // The header of the report's very first band is kept only below a printed title.
            if (FIsFirstBand)
                FIsFirstBand = !FTitlePrinted;
            FKeepHeader = !FIsFirstBand;
            // The first line of rows may take the header along to the next column or page.
            if (columns && band->CurColumn() == 1) {
                keep.HeaderPosition = store->GetCurPosition();
                keep.HeaderY = CurY();
            }
            BeginKeep(band);
            keep.Header = true;
        }
        AddReprintHeader(band->Header);
        ShowBand(band->Header);
        if (band->KeepTogether && !keep.Header)
            BeginKeep(band);
    } else if (!band->Group && band->KeepTogether && !keep.Header) {
        BeginKeep(band);
    }
    if (firstRow) {
        if (group)
            ShowGroupHeaders(band, group, true, 0);
    } else if (group) {
        CheckGroupChange(band, group, &keep);
    }
    if (band->KeepFooter)
        keep.FooterPosition = store->GetCurPosition();
    if (columns && band->CurColumn() == 1)
        keep.RowPosition = store->GetCurPosition();
    keep.RowTop = CurY();
    SetCurLine(band->LineN);
    SetCurLineThrough(band->LineThrough);
    const bool filler = ShowBand(band) != nullptr;
    FKeepHeader = false;
    NotifyBandShown(band);
    if (firstRow && (!band->KeepFooter || !band->Footer) && band->KeepHeader && band->Header) {
        FinishKeep(band);
        keep.Header = false;
    }

    FHBandNamesTree.emplace_back(band->Name(), band->LineThrough);
    ++band->LineN;
    ++band->LineThrough;
    AdvanceDataColumn(band, keep);
    AddBandOutline(band);
    ShowDataBands(band);
    FHBandNamesTree.pop_back();
    OutlineLevelUp(band);
    FIsFirstBand = false;

    if (band->FooterAfterEach) {
        if (band->KeepFooter) {
            BeginKeep(band, keep.FooterPosition);
            FKeepFooter = true;
            TScopeExit reset([&] { FKeepFooter = false; });
            ShowBand(band->Footer);
            FinishKeep(band);
        } else {
            ShowBand(band->Footer);
        }
    }
    return filler;
}

void TfrxEngine::ResetBandDuplicates(TfrxBand* band) {
    PreviewPages()->PostProcessor()->ResetDuplicates(band->Name());
    for (TfrxComponent* child : band->Objects().Items())
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(child))
            memo->ResetSuppress();
}

void TfrxEngine::NotifyBandShown(TfrxBand* band) {
    const std::vector<TObject*> listeners = NotifyList();
    for (TObject* listener : listeners)
        if (auto* component = dynamic_cast<TfrxComponent*>(listener))
            component->OnNotify(band);
}

void TfrxEngine::AdvanceDataColumn(TfrxDataBand* band, TRowKeep& keep) {
    if (band->Columns() <= 1 || !band->Visible())
        return;
    band->MaxY = std::max(band->MaxY, CurY());
    if (band->CurColumn() < band->Columns()) {
        SetCurY(keep.RowTop); // the next row starts beside this one
    } else {
        // The line is closed. One that reaches past the page's bottom moves whole; one that ends
        // exactly there fits, as a band as high as the space left does.
        const long double bottom = PageHeight() - FooterHeight();
        if (band->MaxY - bottom > kTolerance && !FPage->EndlessHeight() && !FOutputTo) {
            // A keep block that no page could hold is given up.
            if (FKeeping && CurY() - FKeepCurY > PageHeight() - FooterHeight() - HeaderHeight(false))
                FinishKeep(FKeepBand);
            if (FKeeping) {
                NewColumn();
            } else {
                TfrxCustomPreviewPages* store = PreviewPages();
                int cut = keep.RowPosition;
                long double base = keep.RowTop;
                bool withHeader = false;
                // The first line takes its header along when both fit on a page.
                if (keep.HeaderPosition >= 0 && band->MaxY - keep.HeaderY < bottom) {
                    cut = keep.HeaderPosition;
                    base = keep.HeaderY;
                    withHeader = band->KeepHeader;
                    if (withHeader) {
                        RemoveReprintHeader(band->Group);
                        RemoveReprintHeader(band->Header);
                    }
                }
                store->CutObjects(cut);
                NewColumn();
                store->PasteObjects(CurX(), CurY());
                SetCurY(CurY() + band->MaxY - base);
                // The header came along with the line; it is printed again on later pages.
                if (withHeader) {
                    AddReprintHeader(band->Header);
                    AddReprintHeader(band->Group);
                }
            }
        } else {
            SetCurY(band->MaxY);
        }
        keep.HeaderPosition = -1;
    }
    SetBandColumn(band, band->CurColumn() + 1);
}

void TfrxEngine::SetBandColumn(TfrxDataBand* band, int column) {
    const long double left = band->Left();
    band->SetCurColumn(column);
    // A vertical band stays where it was designed: its left places it among the vertical bands.
    if (band->Vertical())
        band->SetLeft(left);
}

void TfrxEngine::AddBandOutline(TfrxBand* band) {
    TfrxCustomOutline* outline = PreviewPages()->Outline();
    if (!outline || band->OutlineText.empty())
        return;
    SetCurObject(band->Name());
    const long double height = band->Stretched ? band->StretchedHeight : band->Height();
    const int top = int(RoundHalfEven(CurY() - height));
    if (band->Visible())
        outline->AddItem(VarToStr(Rep()->Calc(band->OutlineText)), top);
}

void TfrxEngine::OutlineLevelUp(TfrxBand* band) {
    if (TfrxCustomOutline* outline = PreviewPages()->Outline(); outline && !band->OutlineText.empty())
        outline->LevelUp();
}

// ---- Groups, drill-down and filler rows -------------------------------------------------------

namespace {

// The group headers of a chain, outermost first.
std::vector<TfrxGroupHeader*> Chain(TfrxGroupHeader* group) {
    std::vector<TfrxGroupHeader*> chain;
    for (TfrxBand* band : group->SubBands)
        if (auto* header = dynamic_cast<TfrxGroupHeader*>(band))
            chain.push_back(header);
    return chain;
}

} // namespace

Variant TfrxEngine::GroupCondition(TfrxGroupHeader* header) {
    // A group without a condition never changes.
    if (Trim(header->Condition).empty())
        return Null();
    SetCurObject(header->Name());
    return Rep()->Calc(header->Condition);
}

void TfrxEngine::ShowGroupHeaders(TfrxDataBand* band, TfrxGroupHeader* group, bool initial, std::size_t from) {
    const std::vector<TfrxGroupHeader*> chain = Chain(group);
    for (std::size_t i = from; i < chain.size(); ++i) {
        TfrxGroupHeader* header = chain[i];
        if (initial) {
            header->LineN = 1;
            header->LineThrough = 1;
            ResetBandDuplicates(header);
        } else {
            // The next inner group starts again at 1 in its own turn.
            ++header->LineN;
            if (i + 1 < chain.size())
                chain[i + 1]->LineN = 0;
            ++header->LineThrough;
        }
    }
    SetBandColumn(band, 1);
    ApplyDrillDown(band, group);
    TfrxPostProcessor* postProcessor = PreviewPages()->PostProcessor();
    for (std::size_t i = from; i < chain.size(); ++i) {
        TfrxGroupHeader* header = chain[i];
        SetCurLine(header->LineN);
        SetCurLineThrough(header->LineThrough);
        header->LastValue = GroupCondition(header);
        if (header->KeepTogether)
            BeginKeep(header);
        postProcessor->EnterGroup();
        ShowBand(header);
        AddBandOutline(header);
        AddReprintHeader(header);
    }
}

void TfrxEngine::CheckGroupChange(TfrxDataBand* band, TfrxGroupHeader* group, TRowKeep* keep) {
    ApplyDrillDown(band, group);
    const std::vector<TfrxGroupHeader*> chain = Chain(group);
    std::size_t changed = 0;
    while (changed < chain.size() && GroupCondition(chain[changed]) == chain[changed]->LastValue)
        ++changed;
    if (changed == chain.size())
        return;
    SetBandColumn(band, band->Columns());
    // The footers of the groups that ended see their last record.
    TfrxDataSet* dataSet = band->DataSet();
    const int recNo = dataSet->RecNo();
    dataSet->Prior();
    const bool back = dataSet->RecNo() < recNo;
    // The current line of rows is closed; its header is no longer taken along.
    if (keep) {
        keep->HeaderPosition = -1;
        AdvanceDataColumn(band, *keep);
    }
    ShowGroupFooters(band, group, changed);
    if (back)
        dataSet->Next();
    ShowGroupHeaders(band, group, false, changed);
    band->LineN = 1;
    ResetBandDuplicates(band);
}

void TfrxEngine::ShowGroupFooters(TfrxDataBand* band, TfrxGroupHeader* group, std::size_t from) {
    const std::vector<TfrxGroupHeader*> chain = Chain(group);
    for (std::size_t i = chain.size(); i-- > from;) {
        TfrxGroupHeader* header = chain[i];
        if (auto* footer = dynamic_cast<TfrxGroupFooter*>(header->Footer)) {
            // LineN has counted one past the group's rows.
            if (footer->HideIfSingleDataRecord && band->LineN < 3)
                ProcessFinishedBand(footer, paGroupFinished);
            else
                ShowBand(footer);
        } else {
            // A group without a footer ends too: its values waiting for the group's end are
            // computed and its post-processing level is left, so that the levels of the groups
            // around it stay theirs.
            ProcessFinishedBand(nullptr, paGroupFinished);
        }
        OutlineLevelUp(header);
        RemoveReprintHeader(header);
        if (header->KeepTogether)
            FinishKeep(header);
    }
}

void TfrxEngine::SetDrillVisible(TfrxBand* band, bool visible) {
    if (!band || band->Visible() == visible)
        return;
    const auto known = std::find_if(FDrillVisible.begin(), FDrillVisible.end(),
                                    [band](const auto& entry) { return entry.first == band; });
    if (known == FDrillVisible.end())
        FDrillVisible.emplace_back(band, band->Visible());
    band->SetVisible(visible);
}

void TfrxEngine::ApplyDrillDown(TfrxDataBand* band, TfrxGroupHeader* group) {
    const std::vector<TfrxGroupHeader*> chain = Chain(group);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        TfrxGroupHeader* header = chain[i];
        if (!header->DrillDown)
            continue;
        // The master rows above, each with its running number, then the group and its own.
        String name;
        for (const auto& [masterName, number] : FHBandNamesTree)
            name += masterName + u"." + IntToStr(number) + u".";
        name += header->Name() + u"." + IntToStr(header->LineThrough);
        header->DrillName = name;
        const bool named = Rep()->DrillState().IndexOf(name) >= 0;
        const bool expanded = header->ExpandDrillDown ? !named : named;
        if (!chain[0]->ShowChildIfDrillDown)
            SetDrillVisible(header->Child(), expanded);
        for (std::size_t j = i + 1; j < chain.size(); ++j) {
            SetDrillVisible(chain[j], expanded);
            SetDrillVisible(chain[j]->Footer, expanded);
        }
        SetDrillVisible(band, expanded);
        if (!header->ShowFooterIfDrillDown)
            SetDrillVisible(header->Footer, expanded);
        if (!expanded)
            break;
    }
}

namespace {

// The outline's entries in the order they were added (each one is added as the last child of an
// entry on the outline's last branch, so that order is the tree's pre-order).
void OutlineEntries(TfrxXMLItem& item, std::vector<TfrxXMLItem*>& entries) {
    for (int i = 0; i < item.Count(); ++i) {
        entries.push_back(item.Items(i));
        OutlineEntries(*item.Items(i), entries);
    }
}

std::vector<TfrxXMLItem*> OutlineEntries(TfrxCustomPreviewPages& store) {
    std::vector<TfrxXMLItem*> entries;
    if (auto* outline = dynamic_cast<TfrxOutline*>(store.Outline()))
        if (TfrxXMLItem* root = outline->Root())
            OutlineEntries(*root, entries);
    return entries;
}

// An entry (outline or anchor) moved to `page` and by `delta` pixels down.
void MoveEntry(TfrxXMLItem& item, int page, long double delta) {
    const long double top = item.PropExists(u"top") ? StrToFloatDef(item.GetProp(u"top"), 0) : 0;
    item.SetProp(u"page", IntToStr(page));
    item.SetProp(u"top", IntToStr(std::int64_t(RoundHalfEven(top + delta))));
}

} // namespace

TfrxEngine::TFillerMark TfrxEngine::MarkFiller(TfrxDataBand* band) {
    TfrxCustomPreviewPages* store = PreviewPages();
    TFillerMark mark;
    mark.Band = band;
    mark.Pages = store->Count();
    mark.Position = store->GetCurPosition();
    mark.Outline = OutlineEntries(*store).size();
    mark.Anchor = store->GetAnchorCurPosition();
    mark.Top = CurY();
    return mark;
}

void TfrxEngine::MoveMarkedEntries(const TFillerMark& mark, long double top) {
    TfrxCustomPreviewPages* store = PreviewPages();
    const long double delta = top - mark.Top;
    const std::vector<TfrxXMLItem*> entries = OutlineEntries(*store);
    for (std::size_t i = mark.Outline; i < entries.size(); ++i)
        MoveEntry(*entries[i], store->CurPage(), delta);
    if (TfrxXMLItem* root = store->DocumentRoot()) {
        TfrxXMLItem& anchors = *frxAnchorRoot(*root);
        for (int i = std::max(mark.Anchor + 1, 0); i < anchors.Count(); ++i)
            MoveEntry(*anchors.Items(i), store->CurPage(), delta);
    }
}

void TfrxEngine::FillChildRows(const TFillerMark& mark, bool cut) {
    TfrxDataBand* band = mark.Band;
    TfrxChild* child = band->Child();
    FLockResetAggregates = false;
    // What the footers held back is done now, in its order.
    const std::vector<std::pair<TfrxBand*, int>> deferred = std::move(FDeferredFinished);
    FDeferredFinished.clear();
    for (const auto& [finished, mode] : deferred)
        ProcessFinishedBand(finished, mode);
    TfrxCustomPreviewPages* store = PreviewPages();
    // Footers that started a new page stay where they are, and no rows are added.
    if (child && store->Count() == mark.Pages) {
        if (cut)
            store->CutObjects(mark.Position);
        const long double lastY = store->GetLastY(0);
        // The rows leave room for the footers above the page's own.
        FPrevFooterHeight = CurY() - lastY + FooterHeight();
        TScopeExit reserved([&] { FPrevFooterHeight = 0; });
        if (cut)
            SetCurY(lastY);
        FBreakShowBandTree = false;
        int counter = band->LineN;
        child->LineN = 1;
        if (child->ToNRowsMode == rmAddToCount)
            counter = 1;
        // An endless page has no end to fill to.
        const bool tillPageEnds = child->ToNRowsMode == rmTillPageEnds && !FPage->EndlessHeight();
        while ((counter <= child->ToNRows || (tillPageEnds && !FBreakShowBandTree)) && !Terminated()) {
            const long double y = CurY();
            const int pages = store->Count();
            SetCurLine(band->LineN);
            SetCurLineThrough(band->LineThrough);
            PlaceBand(child);
            ++counter;
            ++band->LineN;
            ++band->LineThrough;
            // A row that takes no room (invisible, or no height) would be added without end.
            if (CurY() == y && store->Count() == pages)
                break;
        }
        if (cut) {
            store->PasteObjects(CurX(), CurY());
            MoveMarkedEntries(mark, CurY());
            SetCurY(store->GetLastY(CurX()));
        }
    }
    ProcessFinishedBand(band->Footer, paDataFinished);
}

void TfrxEngine::ProcessFinishedBand(TfrxBand* band, int mode) {
    if (FLockResetAggregates) {
        FDeferredFinished.emplace_back(band, mode);
        return;
    }
    if (mode == paDefault && band) {
        if (IsA(band, u"TfrxGroupFooter"))
            mode = paGroupFinished;
        else if (IsA(band, u"TfrxFooter"))
            mode = paDataFinished;
        else if (IsA(band, u"TfrxPageFooter"))
            mode = paPageFinished;
        else if (IsA(band, u"TfrxReportSummary"))
            mode = paReportPageFinished;
    }
    if (mode != paDefault)
        ProcessPostponed(band, mode);
    if (band)
        FAggregates->Reset(band);
}

void TfrxEngine::ProcessPostponed(TfrxBand* band, int mode) {
    TfrxBand* saved = FCurBand;
    FCurBand = band;
    const TScopeExit restore([&] { FCurBand = saved; });
    PreviewPages()->PostProcessor()->ProcessExpressions(Rep(), band, TfrxProcessAtMode(mode));
}

void TfrxEngine::ProcessObject(TfrxReportComponent* reportObject) {
    auto* view = dynamic_cast<TfrxView*>(reportObject);
    TfrxCustomPreviewPages* store = PreviewPages();
    if (store && view && view->Processing() && view->Processing()->ProcessAt() == paCustom)
        store->PostProcessor()->ProcessObject(Rep(), view);
}

Variant TfrxEngine::GetAggregateValue(const String& name, const String& expression, TfrxComponent* dataRow, int flags) {
    return FAggregates->GetValue(FCurBand, CurVColumn(), name, expression, dataRow, flags);
}

void TfrxEngine::PrepareShiftTree(TfrxComponent* container) {
    if (auto* component = dynamic_cast<TfrxReportComponent*>(container))
        FShiftEngine->PrepareShiftTree(component);
}

// ---- Bands -----------------------------------------------------------------------------------

TfrxComponent* TfrxEngine::ShowBand(TfrxComponent* component) {
    RequireRun(u"ShowBand");
    auto* band = dynamic_cast<TfrxBand*>(component);
    if (!band)
        return nullptr;
    // The band, then its child, the child's child and so on: walked in a loop, since a template
    // may chain any number of them. Each band's keep ends after its whole chain.
    TfrxComponent* result = nullptr;
    std::vector<TfrxBand*> chain;
    for (TfrxBand* shown = band; shown;) {
        if (shown->KeepChild)
            BeginKeep(shown);
        PlaceBand(shown);
        chain.push_back(shown);
        TfrxBand* next = nullptr;
        if (TfrxChild* child = shown->Child()) {
            if (child->ToNRowsMode != rmTillPageEnds && child->ToNRows <= 0) {
                auto* dataBand = dynamic_cast<TfrxDataBand*>(shown);
                if ((shown->Visible() || shown->PrintChildIfInvisible) && (!dataBand || dataBand->CurColumn() <= 1))
                    next = child;
            } else if (shown == band) {
                result = band; // a filler child, shown by the data band loop
            }
        }
        shown = next;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->KeepChild)
            FinishKeep(*it);
        if (IsA(*it, u"TfrxDataBand"))
            FAggregates->AddValue(*it, 0);
    }
    return result;
}

TfrxComponent* TfrxEngine::ShowBand(TClass bandClass) {
    RequireRun(u"ShowBand");
    if (!FPage || !bandClass)
        return nullptr;
    return ShowBand(FPage->FindBand(bandClass));
}

TfrxBand* TfrxEngine::FindBand(const char16_t* className) const {
    if (!FPage)
        return nullptr;
    static constexpr std::array<const char16_t*, std::tuple_size_v<decltype(FPageBands.Bands)>> kClasses = {
        u"TfrxReportTitle",  u"TfrxPageHeader", u"TfrxPageFooter",   u"TfrxColumnHeader",
        u"TfrxColumnFooter", u"TfrxOverlay",    u"TfrxReportSummary"};
    const auto slot = std::find_if(kClasses.begin(), kClasses.end(),
                                   [&](const char16_t* name) { return StringView(name) == StringView(className); });
    const std::vector<TfrxComponent*>& objects = FPage->Objects().Items();
    if (slot == kClasses.end()) {
        for (TfrxComponent* child : objects)
            if (IsA(child, className))
                return dynamic_cast<TfrxBand*>(child);
        return nullptr;
    }
    if (FPageBands.Page != FPage || FPageBands.Changes != FPage->Objects().Changes()) {
        FPageBands = {FPage, FPage->Objects().Changes(), {}};
        std::array<bool, kClasses.size()> found{};
        for (TfrxComponent* child : objects)
            for (std::size_t i = 0; i < kClasses.size(); ++i)
                if (!found[i] && IsA(child, kClasses[i])) {
                    found[i] = true;
                    FPageBands.Bands[i] = dynamic_cast<TfrxBand*>(child);
                }
    }
    return FPageBands.Bands[std::size_t(slot - kClasses.begin())];
}

void TfrxEngine::PlaceBand(TfrxBand* band) {
    TfrxReport* report = Rep();
    TfrxCustomPreviewPages* store = PreviewPages();
    // A band with objects inside vertical bands is first expanded across them: its crossing
    // objects are copied once per vertical record.
    const bool expanded = band->HasVBands && !IsA(band, u"TfrxPageHeader");
    TfrxBand* const outerMaster = FVMasterBand;
    const TScopeExit restoreMaster([&] { FVMasterBand = outerMaster; });
    std::vector<int> verticalPages;
    if (expanded) {
        const long double savedX = CurX();
        SetCurObject(band->Name());
        band->BeforePrint();
        report->DoBeforePrint(band);
        {
            // A failed expansion leaves no copies behind.
            TScopeFail drop([&] { FreeRunObjects(band); });
            BuildVerticalBands(band);
        }
        // The expansion moved CurX across the page; the band itself is written at the left.
        SetCurX(savedX);
        SetCurLine(band->LineN);
        SetCurLineThrough(band->LineThrough);
        store->SetAddPageAction(apAdd);
        verticalPages = FVPageList;
    }
    // A vertical band is shown across the expanded band.
    if (band->Vertical()) {
        ShowVerticalBand(band);
        return;
    }

    auto* dataBand = dynamic_cast<TfrxDataBand*>(band);
    const bool multiColumn = dataBand && dataBand->Columns() > 1;
    const bool isNullBand = IsA(band, u"TfrxNullBand");

    // A band that starts a new page does so before it is stretched; the first row of a data band
    // and the first instance of a group stay where they are. Bands reprinted at the top of a page
    // never start one, nor do bands copied into a subreport printed on its parent.
    auto* groupHeader = dynamic_cast<TfrxGroupHeader*>(band);
    if (!FCallFromAddPage && band->Visible() && band->StartNewPage && !FOutputTo &&
        !((dataBand || groupHeader) && band->LineN == 1)) {
        FStartNewPageBand = band;
        TScopeExit reset([&] { FStartNewPageBand = nullptr; });
        if (groupHeader && groupHeader->ResetPageNumbers)
            store->ResetLogicalPageNumber();
        NewPage();
    }
    {
        // When stretching or placing fails the band is still brought back to its template form.
        TScopeFail unstretch([&] {
            FVMasterBand = expanded ? band : outerMaster;
            UnStretch(band);
        });
        if (expanded)
            FVMasterBand = band;
        Stretch(band, false);
        band->StretchedHeight = band->Height();
        bool output = false;
        // A band reprinted by AddPageAndHeaders is placed where it stands even when it does not
        // fit: breaking the page there would reprint it again, without end.
        if (band->Visible() && !multiColumn && !isNullBand && !IsA(band, u"TfrxOverlay") && !FCallFromAddPage &&
            band->Height() - FreeSpace() > kTolerance) {
            // A row filling the page till its end that does not fit ends the filling unseen.
            if (auto* child = dynamic_cast<TfrxChild*>(band); child && child->ToNRowsMode == rmTillPageEnds) {
                FBreakShowBandTree = true;
                UnStretch(band);
                return;
            }
            // Bands copied into a subreport printed on its parent never break: the parent does.
            if (!FOutputTo) {
                // A band that may split does so, unless the keep block it ends fits on a fresh
                // page; a band taller than any page is split all the same.
                bool split = band->AllowSplit;
                if (split && FKeeping &&
                    CurY() - FKeepCurY + band->Height() <= PageHeight() - HeaderHeight(false) - FooterHeight())
                    split = false;
                if (!split)
                    split = band->Height() > PageHeight() - FooterHeight() && !band->HasVBands;
                if (split) {
                    // Not on the first row: such a band starts on a new page before it splits.
                    if (!band->AllowSplit && band->LineThrough > 1 && !band->StartNewPage) {
                        FCurBand = band;
                        NewColumn();
                    }
                    if (FKeeping)
                        FinishKeep(band);
                    ShowSplitBand(band);
                    output = true;
                } else {
                    if (!FKeeping)
                        RestretchSuppressed(band);
                    if (!FCallFromPHeader)
                        NewColumn();
                }
            }
        }
        if (band->Visible() && !output) {
            if (!isNullBand)
                band->SetLeft(multiColumn ? CurX() + band->Left() : CurX());
            band->SetTop(CurY());
            if (FOutputTo) {
                // The subreport's output is collected; its views join the parent afterwards.
                auto* copy = new TfrxBand(nullptr);
                copy->SetParent(FOutputTo.get());
                copy->AssignAllWithOriginals(band);
                copy->SetName(band->Name());
                if (FinalPass())
                    CreateFillMemo(copy);
            } else {
                if (FinalPass())
                    CreateFillMemo(band);
                // An endless page has no bottom to sit at (its free space is a stand-in): there the
                // summary follows the content.
                if (auto* summary = dynamic_cast<TfrxReportSummary*>(band);
                    summary && summary->PrintAtBottom && !FPage->EndlessHeight()) {
                    SetCurY(CurY() + FreeSpace() - band->StretchedHeight);
                    band->SetTop(CurY());
                }
                if (expanded) {
                    band->SetLeft(0);
                    OutputVerticalPages(band, verticalPages);
                } else if (!FCallFromAddPage || !store->BandExists(band)) {
                    store->AddObject(band);
                }
            }
            SetCurY(CurY() + band->Height());
        }
    }
    if (expanded)
        FVMasterBand = band;
    UnStretch(band);
    FVMasterBand = outerMaster;
    ProcessFinishedBand(band, paDefault);
    if (band->Visible())
        RunBandSubreports(band);
}

void TfrxEngine::RestretchSuppressed(TfrxBand* band) {
    // A value suppressed as a repeat at the bottom of a page shows again at the top of the next.
    bool any = false;
    for (TfrxComponent* child : band->Objects().Items())
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(child); memo && memo->SuppressRepeated()) {
            memo->ResetSuppress();
            any = true;
        }
    if (!any || band->HasVBands)
        return;
    UnStretch(band);
    SetCurLine(band->LineN);
    SetCurLineThrough(band->LineThrough);
    SetSecondScriptCall(true);
    TScopeExit reset([&] { SetSecondScriptCall(false); });
    Stretch(band, false);
}

void TfrxEngine::Stretch(TfrxComponent* component, bool skipGetData) {
    auto* container = dynamic_cast<TfrxReportComponent*>(component);
    if (!container)
        return;
    TfrxReport* report = Rep();
    auto* band = dynamic_cast<TfrxBand*>(container);
    if (band)
        FCurBand = band;
    // When the stretch raises, UnStretch learns how far it got.
    TPartialStretch progress;
    progress.ContainerPrepared = !band;
    FPartialStretch.erase(container);
    const TScopeFail remember([&] { FPartialStretch[container] = progress; });
    PrepareShiftTree(container);
    // The expanded band was prepared before its expansion, and its copies have their data.
    const bool master = band && band == FVMasterBand;
    const std::size_t own = master && container->OriginalObjectsCount() >= 0
                                ? std::size_t(container->OriginalObjectsCount())
                                : container->Objects().Items().size();
    if (master) {
        progress.ContainerPrepared = true;
    } else {
        SetCurObject(container->Name());
        if (band) {
            band->BeforePrint();
            progress.ContainerPrepared = true;
        }
        if (report)
            report->DoBeforePrint(container);
    }

    bool stretched = false;
    bool inlineSubreports = false;
    const std::vector<TfrxComponent*> children = container->Objects().Items();
    for (std::size_t index = 0; index < children.size(); ++index) {
        TfrxComponent* child = children[index];
        if (auto* subreport = dynamic_cast<TfrxSubreport*>(child); subreport && subreport->PrintOnParent)
            inlineSubreports = true;
        auto* object = dynamic_cast<TfrxReportComponent*>(child);
        const bool getData = !skipGetData && index < own;
        if (object && getData) {
            SetCurObject(object->Name());
            object->BeforePrint();
        }
        ++progress.Reached;
        if (!object)
            continue;
        if (getData) {
            if (container->Visible()) {
                TfrxBand* saved = FCurBand;
                if (report)
                    report->DoBeforePrint(object);
                FCurBand = saved;
                auto* view = dynamic_cast<TfrxView*>(object);
                if (object->Visible() &&
                    (!view || !view->Processing() || view->Processing()->ProcessAt() == paDefault)) {
                    object->GetData();
                    if (report)
                        report->DoNotifyEvent(object, object->OnAfterData);
                }
            }
        }
        FShiftEngine->InitShiftAmount(object, 0);
        auto* stretchable = dynamic_cast<TfrxStretcheable*>(object);
        if (stretchable && container->Visible() && object->Visible() &&
            (stretchable->StretchMode() != smDontStretch || stretchable->CanShrink())) {
            const long double h0 = stretchable->Height();
            const long double h = stretchable->CalcHeight();
            if ((stretchable->StretchMode() != smDontStretch && h > h0) || (stretchable->CanShrink() && h < h0)) {
                FShiftEngine->InitShiftAmount(object, h - h0);
                if (FloatsDiffer(h, h0))
                    stretchable->SetHeight(h);
                stretched = true;
            }
        }
    }
    if (!container->Visible())
        return;
    if (stretched)
        FShiftEngine->ShiftObjects(container);
    if (inlineSubreports)
        RenderInlineSubreports(container);

    long double bottom = 0;
    TfrxComponent* lowest = nullptr;
    for (TfrxComponent* child : container->Objects().Items())
        if (child->Top() + child->Height() > bottom) {
            bottom = child->Top() + child->Height();
            lowest = child;
        }
    const long double dotMatrix = lowest ? DotMatrixBottomExtra(lowest) : 0;
    bottom += dotMatrix;
    if (!band || band->Stretched)
        container->SetHeight(bottom);
    SetCurObject(container->Name());
    if (band && report)
        report->DoNotifyEvent(band, band->OnAfterCalcHeight);
    for (TfrxComponent* child : container->Objects().Items())
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(child);
            stretchable && stretchable->StretchMode() == smMaxHeight)
            stretchable->SetHeight(bottom - stretchable->Top() - DotMatrixBottomExtra(stretchable));
}

void TfrxEngine::UnStretch(TfrxComponent* component) {
    auto* container = dynamic_cast<TfrxReportComponent*>(component);
    if (!container)
        return;
    TfrxReport* report = Rep();
    std::vector<TfrxComponent*> children = container->Objects().Items();
    // After a stretch that raised, only what it prepared is restored.
    bool containerPrepared = true;
    if (auto it = FPartialStretch.find(container); it != FPartialStretch.end()) {
        containerPrepared = it->second.ContainerPrepared;
        children.resize(std::min(children.size(), it->second.Reached));
        FPartialStretch.erase(it);
    }
    if (container->Visible() && report)
        for (TfrxComponent* child : children)
            if (auto* object = dynamic_cast<TfrxReportComponent*>(child)) {
                SetCurObject(object->Name());
                report->DoAfterPrint(object);
            }
    container->LockAnchorsUpdate();
    TScopeExit unlock([&] { container->UnlockAnchorsUpdate(); });
    // The copies an expanded band got were restored as they were made.
    std::size_t own = children.size();
    if (container == FVMasterBand && container->OriginalObjectsCount() >= 0) {
        // (A background added in front of them since does not count.)
        const bool filled = !children.empty() && children.front() == FVMasterBand->FillMemo;
        own = std::min(own, std::size_t(container->OriginalObjectsCount()) + (filled ? 1 : 0));
    }
    for (std::size_t i = 0; i < own; ++i)
        if (auto* object = dynamic_cast<TfrxReportComponent*>(children[i]))
            object->AfterPrint();
    if (containerPrepared) {
        SetCurObject(container->Name());
        if (report)
            report->DoAfterPrint(container);
    }
    if (auto* band = dynamic_cast<TfrxBand*>(container)) {
        if (containerPrepared)
            band->AfterPrint();
        if (FinalPass())
            DisposeFillMemo(band);
    }
    FreeRunObjects(container);
}

void TfrxEngine::FreeRunObjects(TfrxReportComponent* container) {
    if (!container || container->OriginalObjectsCount() == -1)
        return;
    // Objects added during the run (beyond the template's count) are freed.
    while (container->Objects().Count() > container->OriginalObjectsCount())
        delete container->Objects().Get(container->Objects().Count() - 1); // unlists itself
    container->SetOriginalObjectsCount(-1);
}

long double TfrxEngine::FreeSpace() {
    if (FPage && FPage->EndlessHeight())
        return 1e6L;
    if (FPrevFooterHeight != 0)
        return PageHeight() - FPrevFooterHeight - CurY();
    return PageHeight() - FooterHeight() - CurY();
}

void TfrxEngine::BreakAllKeep() {
    FKeepCurY = 0;
    FKeeping = false;
    FKeepBand = nullptr;
    FKeepHeader = false;
    FAggregates->EndKeep();
}

void TfrxEngine::BeginKeep(TfrxBand* band, int position) {
    if (FKeeping || (FIsFirstBand && !IsA(band, u"TfrxChild")))
        return;
    FKeepCurY = CurY();
    FKeeping = true;
    FKeepBand = band;
    FKeepPosition = position >= 0 ? position : PreviewPages()->GetCurPosition();
    FKeepOutline = PreviewPages()->Outline() ? PreviewPages()->Outline()->GetCurPosition() : nullptr;
    // Without an entry before it on its level, the block's first entry is the next one added.
    FKeepOutlineCount = FKeepOutline ? 0 : OutlineEntries(*PreviewPages()).size();
    FKeepAnchor = PreviewPages()->GetAnchorCurPosition();
    FAggregates->StartKeep();
}

void TfrxEngine::FinishKeep(TfrxBand* band) {
    if (band != FKeepBand)
        return;
    FKeepCurY = 0;
    FKeeping = false;
    FKeepBand = nullptr;
    FAggregates->EndKeep();
    FKeepHeader = false;
}

void TfrxEngine::RequireRun(const char16_t* operation) const {
    // Scripts and expressions reach these operations at any time; out of a run the page they would
    // work on may be gone and the store is finished.
    if (!Running() || !FPage)
        throw EInvalidOperation(String(u"Engine.") + operation + u" is only possible while a report is being prepared");
}

void TfrxEngine::NewColumn() {
    RequireRun(u"NewColumn");
    if (CurColumn() >= FPage->Columns()) {
        NewPage();
        return;
    }
    TfrxCustomPreviewPages* store = PreviewPages();
    // A keep block moves along to the top of the next column.
    const bool keepMoves = FKeeping;
    const bool footerKept = keepMoves && FKeepFooter && !FKeepHeader;
    if (keepMoves) {
        if (footerKept)
            FAggregates->DeleteValue(FKeepBand);
        store->CutObjects(FKeepPosition);
        SetCurY(store->GetLastY(0));
    }
    FLastBandOnPage = FCurBand;
    ShowColumnFooter();
    StartNextColumn();
    FLastBandOnPage = nullptr;
    if (keepMoves) {
        FAggregates->EndKeep();
        store->PasteObjects(CurX(), CurY());
        ShiftKeptEntries(int(RoundHalfEven(CurY())), true);
        SetCurY(store->GetLastY(CurX()));
        if (footerKept)
            FAggregates->AddValue(FKeepBand, 0);
    }
    FKeeping = false;
    FKeepHeader = false;
}

long double TfrxEngine::ColumnOffset(int column) const {
    // A template may list fewer positions than it has columns, or a text that is no number: such
    // a column lies where the Columns setter would have put it.
    const TStringList* positions = FPage->ColumnPositions();
    long double millimetres = (column - 1) * FPage->ColumnWidth();
    if (positions && column >= 1 && column <= positions->Count()) {
        // '.' and ',' both separate the decimals, as in the store's column positions.
        String text;
        for (Char c : positions->Get(column - 1))
            if (c != u' ')
                text += c == u'.' || c == u',' ? FormatSettings().DecimalSeparator : c;
        long double value = 0;
        if (TryStrToFloat(text, value) && std::isfinite(value))
            millimetres = value;
    }
    return millimetres * fr01cm;
}

void TfrxEngine::StartNextColumn() {
    if (FCurBand)
        PreviewPages()->PostProcessor()->ResetDuplicates(FCurBand->Name());
    SetCurColumn(CurColumn() + 1);
    const long double offset = ColumnOffset(CurColumn());
    SetCurY(FFirstColumnY);
    for (int i = 0; i < FHeaderList->Count(); ++i) {
        const TfrxHeaderListItem item = FHeaderList->Items(i);
        SetCurX(item.Left + offset);
        TfrxBand* band = item.Band;
        // A header inside the block being moved comes along with it.
        if (!band || IsA(band, u"TfrxPageHeader") || band == FLastBandOnPage || (item.IsInKeepList && FKeeping) ||
            FKeepHeader)
            continue;
        OutputColumnHeaderChain(band);
    }
    SetCurX(FPageCurX + offset);
}

void TfrxEngine::OutputColumnHeaderChain(TfrxBand* band) {
    // A chain that comes back to a band ends there.
    std::vector<TfrxBand*> seen;
    for (TfrxBand* b = band; b && std::find(seen.begin(), seen.end(), b) == seen.end();) {
        seen.push_back(b);
        OutputColumnHeader(b);
        if (!b->Visible() && !b->PrintChildIfInvisible)
            break;
        b = b->Child();
    }
}

void TfrxEngine::OutputColumnHeader(TfrxBand* band) {
    const bool savedOverflow = band->Overflow;
    band->Overflow = true;
    const TScopeExit reset([&] { band->Overflow = savedOverflow; });
    {
        TScopeFail unstretch([&] { UnStretch(band); });
        Stretch(band, false);
        if (band->Visible()) {
            if (FinalPass())
                CreateFillMemo(band);
            band->SetLeft(CurX());
            band->SetTop(CurY());
            PreviewPages()->AddObject(band);
            SetCurY(CurY() + band->Height());
        }
    }
    UnStretch(band);
}

void TfrxEngine::NewPage() {
    RequireRun(u"NewPage");
    // The engine never breaks a page while it ends one or prints the next one's headers; a script
    // of a page header or footer that does would break pages without end.
    if (FBreakingPage)
        throw EInvalidOperation(u"Engine.NewPage cannot start a page while a page break is being made");
    FBreakingPage = true;
    TScopeExit breakMade([&] { FBreakingPage = false; });
    TfrxCustomPreviewPages* store = PreviewPages();
    // A keep block that would not fit on an empty page either is given up and breaks normally.
    if (FKeeping && FKeepBand) {
        const long double keepHeight =
            IsA(FKeepBand, u"TfrxGroupHeader") && FCurBand ? FCurBand->Height() : FKeepBand->Height();
        if (CurY() - FKeepCurY + keepHeight > PageHeight() - FooterHeight() - HeaderHeight(false)) {
            FKeeping = false;
            FAggregates->EndKeep();
            // A group header left its keep block: it is reprinted like any other from now on.
            if (IsA(FKeepBand, u"TfrxGroupHeader")) {
                RemoveReprintHeader(FKeepBand);
                AddReprintHeader(FKeepBand);
            }
        }
    }
    // The block moves along: it is cut here and pasted below the next page's headers.
    const bool keepMoves = FKeeping;
    const bool footerKept = keepMoves && FKeepFooter && !FKeepHeader;
    TfrxBand* movedHeader = nullptr;
    if (keepMoves) {
        if (footerKept)
            FAggregates->DeleteValue(FKeepBand);
        store->CutObjects(FKeepPosition);
        auto* dataBand = dynamic_cast<TfrxDataBand*>(FCurBand);
        if (std::fabs(store->GetLastY(0) - CurY()) >= kTolerance && dataBand && dataBand->KeepHeader &&
            dataBand->Header) {
            movedHeader = dataBand->Header;
            if (FHeaderList->Find(movedHeader))
                RemoveReprintHeader(movedHeader);
            else
                movedHeader = nullptr;
        }
    }
    FLastBandOnPage = FCurBand;
    if (FPage->EndlessHeight()) {
        // The page just ended is as high as its content with the footers below it, as the last
        // page of the copy is; the footers are placed by that height.
        SetPageHeight(FooterHeight() + CurY());
        EndPage();
        if (auto* store = dynamic_cast<TfrxPreviewPages*>(PreviewPages()))
            store->UpdatePageDimension(
                store->Count() - 1, PageWidth() / fr01cm + FPage->LeftMargin() + FPage->RightMargin(),
                TfrxCustomEngine::PageHeight() / fr01cm + FPage->TopMargin() + FPage->BottomMargin());
    } else {
        EndPage();
    }
    AddPageAndHeaders();
    FLastBandOnPage = nullptr;
    if (keepMoves) {
        FAggregates->EndKeep();
        FSubSaveCurY = CurY();
        store->PasteObjects(0, CurY());
        FSubSavePageN = store->CurPage();
        ShiftKeptEntries(int(RoundHalfEven(CurY())));
        SetCurY(store->GetLastY(0));
        if (footerKept)
            FAggregates->AddValue(FKeepBand, 0);
        if (movedHeader)
            AddReprintHeader(movedHeader);
    }
    FKeeping = false;
    FKeepHeader = false;
    FKeepCurY = 0;
    AddPageOutline();
}

void TfrxEngine::ShiftKeptEntries(int top, bool samePage) {
    TfrxCustomPreviewPages* store = PreviewPages();
    if (samePage) {
        // A block moved to the next column stays on its page: its entries keep the page and move
        // to the column's top.
        std::vector<TfrxXMLItem*> entries = OutlineEntries(*store);
        std::size_t from = FKeepOutlineCount;
        if (FKeepOutline) {
            const auto at = std::find(entries.begin(), entries.end(), FKeepOutline);
            // The entries after the block's start on its level: its next sibling and what follows.
            from = at == entries.end() ? entries.size() : std::size_t(at - entries.begin()) + 1;
            while (from < entries.size() && entries[from]->Parent() != FKeepOutline->Parent())
                ++from;
        }
        if (from < entries.size()) {
            const long double delta = top - StrToFloatDef(entries[from]->GetProp(u"top"), 0);
            for (std::size_t i = from; i < entries.size(); ++i)
                MoveEntry(*entries[i], store->CurPage(), delta);
        }
        if (TfrxXMLItem* root = store->DocumentRoot()) {
            TfrxXMLItem& anchors = *frxAnchorRoot(*root);
            const int first = std::max(FKeepAnchor + 1, 0);
            if (first < anchors.Count()) {
                const long double delta = top - StrToFloatDef(anchors.Items(first)->GetProp(u"top"), 0);
                for (int i = first; i < anchors.Count(); ++i)
                    MoveEntry(*anchors.Items(i), store->CurPage(), delta);
            }
        }
        return;
    }
    if (TfrxCustomOutline* outline = store->Outline()) {
        if (FKeepOutline) {
            outline->ShiftItems(FKeepOutline, top);
        } else if (const std::vector<TfrxXMLItem*> entries = OutlineEntries(*store);
                   FKeepOutlineCount < entries.size()) {
            // The block began the entries of its level: its first entry moves, as the entry
            // after a remembered one does.
            TfrxXMLItem* first = entries[FKeepOutlineCount];
            const long double delta = top - StrToFloatDef(first->GetProp(u"top"), 0);
            const auto move = [&](auto&& self, TfrxXMLItem& item) -> void {
                MoveEntry(item, store->CurPage(), delta);
                for (int i = 0; i < item.Count(); ++i)
                    self(self, *item.Items(i));
            };
            move(move, *first);
        }
    }
    store->ShiftAnchors(FKeepAnchor, top);
}

// ---- Splitting -------------------------------------------------------------------------------

namespace {

void AddChild(TfrxComponent& container, TfrxComponent* child, bool first = false) {
    std::vector<TfrxComponent*> children = container.Objects().Items();
    children.insert(first ? children.begin() : children.end(), child);
    SetChildren(container, children);
}

bool Contains(const std::vector<TfrxComponent*>& list, const TfrxComponent* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

} // namespace

void TfrxEngine::InitializeSplit(TfrxComponent* container, std::vector<TfrxComponent*>* savedObjects, TfrxComponent*) {
    RequireRun(u"InitializeSplit");
    auto* band = dynamic_cast<TfrxBand*>(container);
    savedObjects->clear();
    FSplitObjects.clear();
    for (TfrxComponent* child : container->Objects().Items()) {
        savedObjects->push_back(child);
        // The background goes with every part, as high as the part.
        if (IsA(child, u"TfrxSubreport") || (band && child == band->FillMemo))
            continue;
        FSplitObjects.push_back(child);
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(child)) {
            stretchable->InitPart();
            stretchable->SaveHeight = stretchable->Height();
        }
    }
    SetChildren(*container, {});
}

void TfrxEngine::ShiftObjectsBelow(TfrxComponent* object, long double delta) {
    for (TfrxComponent* other : FSplitObjects) {
        if (other == object || Contains(FSplitShifted, other))
            continue;
        if (other->Top() >= object->Top() + object->Height() &&
            object->Left() + object->Width() - other->Left() > kTolerance &&
            other->Left() + other->Width() - object->Left() > kTolerance) {
            other->SetTop(other->Top() + delta);
            FSplitShifted.push_back(other);
        }
    }
}

void TfrxEngine::FitContainerHeight(TfrxComponent* container) {
    long double height = 0;
    for (TfrxComponent* child : container->Objects().Items())
        height = std::max(height, child->Top() + child->Height());
    container->SetHeight(height);
    if (!FSplitObjects.empty())
        return;
    // The last part: objects aligned to the bottom end at its bottom.
    for (TfrxComponent* child : container->Objects().Items()) {
        child->UnlockAnchorsUpdate();
        if (auto* view = dynamic_cast<TfrxView*>(child); view && view->GetAlign() == baBottom)
            child->SetTop(height - child->Height());
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(child);
            stretchable && stretchable->StretchMode() == smMaxHeight)
            stretchable->SetHeight(height - stretchable->Top());
    }
}

bool TfrxEngine::SplitObjects(TfrxComponent* container, std::vector<TfrxComponent*>*, TfrxComponent*,
                              long double height) {
    RequireRun(u"SplitObjects");
    bool result = false;
    FSplitShifted.clear();
    std::size_t i = 0;
    while (i < FSplitObjects.size()) {
        TfrxComponent* object = FSplitObjects[i];
        long double partHeight = object->Height();
        long double growth = 0;
        bool fits = object->Top() + object->Height() <= height;
        auto* stretchable = dynamic_cast<TfrxStretcheable*>(object);
        if (stretchable) {
            stretchable->SavedTop = stretchable->Top();
            if (stretchable->Top() < height) {
                stretchable->SetHeight(height - stretchable->Top());
                growth = stretchable->DrawPart();
                partHeight = stretchable->SaveHeight;
                // What is left fits in the room; the part is no higher than the room.
                fits = !stretchable->HasNextDataPart(height);
                if (fits)
                    partHeight = std::min(partHeight, height - stretchable->Top());
                const long double shift = fits ? stretchable->GetLastShiftAmount(height) : 0;
                if (std::fabs(shift) > kTolerance) {
                    partHeight = stretchable->SaveHeight + shift;
                    stretchable->SetHeight(partHeight);
                    ShiftObjectsBelow(object, shift);
                    // Objects placed before that were just moved down are tried again.
                    for (std::size_t j = 0; j < i;)
                        if (Contains(FSplitShifted, FSplitObjects[j])) {
                            FSplitObjects.push_back(FSplitObjects[j]);
                            FSplitObjects.erase(FSplitObjects.begin() + std::ptrdiff_t(j));
                            --i;
                        } else {
                            ++j;
                        }
                    object = FSplitObjects[i];
                }
            }
        }
        const auto place = [&](TfrxComponent* placed) {
            auto* component = dynamic_cast<TfrxReportComponent*>(placed);
            AddChild(*container, component ? component->GetSaveToComponent() : placed);
            FSplitObjects.erase(FSplitObjects.begin() + std::ptrdiff_t(i));
        };
        if (fits) {
            object->SetHeight(partHeight);
            place(object);
        } else if (stretchable) {
            if (stretchable->Top() < height) {
                ShiftObjectsBelow(object, growth);
                if (std::fabs(growth - stretchable->Height()) < kTolerance) {
                    if (FSplitFresh && stretchable->Top() <= kTolerance) {
                        // Not one line of it fits even on a page of its own: the rest is
                        // output whole, as an object taller than a page is.
                        RestWhole(stretchable);
                        place(object);
                        result = true;
                        continue;
                    }
                    stretchable->SetTop(height);
                    stretchable->SetHeight(stretchable->SaveHeight);
                } else {
                    AddChild(*container, stretchable->GetSaveToComponent());
                    stretchable->SaveHeight = growth + stretchable->SaveHeight - stretchable->Height();
                    result = true;
                }
            }
            ++i;
        } else if (object->Height() <= PageHeight() - FooterHeight()) {
            // It goes whole into a later part.
            if (object->Top() < height) {
                ShiftObjectsBelow(object, height - object->Top());
                object->SetTop(height);
            }
            ++i;
        } else {
            place(object); // taller than a page: output whole
        }
    }
    FitContainerHeight(container);
    FSplitShifted.clear();
    return result;
}

void TfrxEngine::FinalizeSplit(TfrxComponent* container, std::vector<TfrxComponent*>*, TfrxComponent*,
                               bool isObjectSplit, long double splitHeight) {
    RequireRun(u"FinalizeSplit");
    SetChildren(*container, {});
    for (TfrxComponent* object : FSplitObjects) {
        object->SetTop(object->Top() - splitHeight);
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(object)) {
            if (isObjectSplit)
                stretchable->SetTop(stretchable->SavedTop);
            if (stretchable->Top() < 0)
                stretchable->SetTop(0);
            stretchable->SetHeight(stretchable->SaveHeight);
        }
    }
}

void TfrxEngine::RestWhole(TfrxStretcheable* object) {
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object)) {
        memo->SetText(memo->PartMemo());
        memo->SetPartMemo(String());
    }
    object->SetHeight(object->SaveHeight);
}

void TfrxEngine::ShowSplitBand(TfrxBand* band) {
    std::vector<TfrxComponent*> saved;
    if (FinalPass())
        CreateFillMemo(band);
    InitializeSplit(band, &saved, nullptr);
    // On every path the band gets its objects back.
    const TScopeExit restore([&] {
        SetChildren(*band, saved);
        FSplitObjects.clear();
        FSplitFresh = false;
    });
    const std::size_t originalCount = FSplitObjects.size();
    bool anySplit = false;
    FSplitFresh = false;
    while (!FSplitObjects.empty()) {
        if (!Rep()->EngineOptions()->EnableThreadSafe())
            ProcessMessages();
        if (Terminated())
            break;
        const long double space = FreeSpace();
        const std::size_t left = FSplitObjects.size();
        bool split = SplitObjects(band, &saved, nullptr, space);
        if (FSplitFresh && !split && FSplitObjects.size() == left) {
            // Nothing fits even on a page of its own (the page has no room below its headers):
            // what is left is output whole rather than page after page.
            for (TfrxComponent* object : FSplitObjects) {
                if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(object))
                    RestWhole(stretchable);
                AddChild(*band, object);
            }
            FSplitObjects.clear();
            FitContainerHeight(band);
            split = true;
        }
        if (band->FillMemo) {
            CreateFillMemo(band);
            AddChild(*band, band->FillMemo, true);
        }
        OutputSplitPart(band);
        anySplit = anySplit || split;
        const bool nothingPlaced = !anySplit && FSplitObjects.size() == originalCount;
        FinalizeSplit(band, &saved, nullptr, nothingPlaced, space);
    }
}

void TfrxEngine::OutputSplitPart(TfrxBand* band) {
    band->SetLeft(CurX());
    band->SetTop(CurY());
    PreviewPages()->AddObject(band);
    SetCurY(CurY() + band->Height());
    FCurBand = band;
    if (!FSplitObjects.empty()) {
        NewColumn();
        FSplitFresh = true;
    }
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
    long double result = 0;
    if (TfrxBand* band = FindBand(u"TfrxColumnFooter"))
        result += band->Height();
    if (TfrxBand* band = FindBand(u"TfrxPageFooter"))
        result += band->Height();
    return result;
}

void TfrxEngine::AddReprintHeader(TfrxBand* band) {
    if (band && band->Vertical()) {
        AddVerticalReprintHeader(band);
        return;
    }
    bool reprint = false;
    if (auto* header = dynamic_cast<TfrxHeader*>(band))
        reprint = header->ReprintOnNewPage;
    else if (auto* group = dynamic_cast<TfrxGroupHeader*>(band))
        reprint = group->ReprintOnNewPage;
    if (reprint)
        FHeaderList->AddItem(band, FPageCurX, FKeeping && !IsA(band, u"TfrxHeader"));
}

void TfrxEngine::RemoveReprintHeader(TfrxBand* band) {
    if (band && band->Vertical())
        RemoveVerticalReprintHeader(band);
    else if (band)
        FHeaderList->RemoveItem(band);
}

void TfrxEngine::AddVerticalReprintHeader(TfrxBand* band) {
    bool reprint = false;
    if (auto* header = dynamic_cast<TfrxHeader*>(band))
        reprint = header->ReprintOnNewPage;
    else if (auto* group = dynamic_cast<TfrxGroupHeader*>(band))
        reprint = group->ReprintOnNewPage;
    if (reprint)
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
    if (PreviewPages()->Count() > 0 && FPage->PrintOnPreviousPage())
        ContinuePreviousPage(title);
    else {
        AddPageAndHeaders();
        FFirstColumnY = CurY();
    }
    if (FFirstReportPage)
        PreviewPages()->SetFirstPage(PreviewPages()->CurPage());
    TfrxBand* columnHeader = FindBand(u"TfrxColumnHeader");
    ShowBand(columnHeader);
    FHeaderList->AddItem(columnHeader, 0, false);
    FHeaderList->RemoveItem(title);
    AddPageOutline();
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

void TfrxEngine::AddPageAndHeaders() {
    FPrevFooterHeight = 0;
    PreviewPages()->AddPage(FPage);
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
        TfrxBand* band = item.Band;
        SetCurX(item.Left);
        if (!band || band == FStartNewPageBand)
            continue;
        if (FIsFirstPage)
            if (auto* pageHeader = dynamic_cast<TfrxPageHeader*>(band); pageHeader && !pageHeader->PrintOnFirstPage) {
                if (!pageHeader->PrintChildIfInvisible)
                    continue;
                band = pageHeader->Child();
                if (!band)
                    continue;
            }
        // The kept band's own header travels with the block; it is printed here only for a kept
        // footer. A band registered inside the block moves with it too.
        if (FKeepHeader && FKeepBand && band == FKeepBand->Header) {
            if (!FKeepFooter)
                continue;
        } else if (item.IsInKeepList && FKeeping && !FKeepFooter) {
            continue;
        }
        if (IsA(band, u"TfrxHeader") && (FDontShowHeaders || band == FLastBandOnPage))
            continue;
        if (IsA(band, u"TfrxGroupHeader") && FDontShowHeaders)
            continue;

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
        const bool isTitle = IsA(band, u"TfrxReportTitle");
        if (isTitle)
            if (TfrxHeaderListItem* entry = FHeaderList->Find(band))
                entry->Band = nullptr; // printed once
        ShowBand(band);
        if (FCallFromPHeader)
            FFirstColumnY = band->StretchedHeight;
        if (FIsFirstBand && isTitle)
            FTitlePrinted = true;
    }
    SetCurX(savedX);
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
    SetCurObject(FPage->Name());
    outline->AddItem(VarToStr(Rep()->Calc(FPage->OutlineText())), 0);
}

void TfrxEngine::UpdatePageDimensions(long double width, long double height) {
    // Only the prepared-pages store keeps sizes of endless pages; another store keeps the paper.
    if (auto* store = dynamic_cast<TfrxPreviewPages*>(PreviewPages()))
        store->UpdatePageDimensions(FPage, width, height);
}

} // namespace vgl
