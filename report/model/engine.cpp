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

VGL_DEFINE_CLASS(TfrxEngine) {}

using engine_detail::IsA;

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
    : TfrxCustomEngine(report), FRep(dynamic_cast<TfrxReport*>(report)),
      FAggregates(std::make_unique<TfrxAggregateList>(FRep)), FHeaderList(std::make_unique<TfrxHeaderList>()),
      FShiftEngine(std::make_unique<TfrxShiftEngineObject>()), FVHeaderList(std::make_unique<TfrxHeaderList>()) {}

TfrxEngine::~TfrxEngine() = default;

bool TfrxEngine::Terminated() const {
    return Rep() && Rep()->Terminated();
}

std::vector<TfrxComponent*>& TfrxEngine::TLentList::NewList(TfrxEngine& engine) {
    // Counted once it is there: a list that cannot be made is not lent.
    std::vector<TfrxComponent*>& list = *engine.FLists.emplace_back(std::make_unique<std::vector<TfrxComponent*>>());
    ++engine.FListsLent;
    return list;
}

bool TfrxEngine::Run(bool runDialogs, bool, TfrxComponent* page) {
    TfrxReport* report = Rep();
    if (!report)
        throw EInvalidOperation(u"The layout engine runs only for a report");
    if (!PreviewPages())
        throw EInvalidOperation(u"The layout engine has no prepared-pages store");
    bool initialized = false;
    {
        const TScopeFail finalize([&] { Finalize(); });
        initialized = Initialize();
    }
    if (!initialized) {
        Finalize();
        return false;
    }
    bool result = false;
    {
        // The run ends as it would without the error; the error passes to the caller.
        const TScopeFail finalize([&] { Finalize(); });
        const TScopeFail stop([&] { report->DoNotifyEvent(report, report->OnStopReport); });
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
    }
    {
        const TScopeFail finalize([&] { Finalize(); });
        report->DoNotifyEvent(report, report->OnStopReport);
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
    FHBandNamesDepth = 0;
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

} // namespace vgl
