// The layout engine's groups: group headers shown when their condition changes, footers when a
// group ends, drill-down of groups, and filler rows that fill a data band's space to its footer.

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
using engine_detail::MoveEntry;
using engine_detail::OutlineEntries;
using engine_detail::TestedCast;

// ---- Groups, drill-down and filler rows -------------------------------------------------------

namespace {

// The group headers of a chain, outermost first.
std::vector<TfrxGroupHeader*> Chain(TfrxGroupHeader* group) {
    std::vector<TfrxGroupHeader*> chain;
    for (TfrxBand* band : group->SubBands)
        if (auto* header = TestedCast<TfrxGroupHeader, TfrxComponent::kIsGroupHeader>(band))
            chain.push_back(header);
    return chain;
}

} // namespace

Variant TfrxEngine::GroupCondition(TfrxGroupHeader* header) {
    // A group without a condition (or only blanks) never changes.
    if (std::all_of(header->Condition.begin(), header->Condition.end(), [](Char c) { return c <= u' '; }))
        return Null();
    SetCurObject(header);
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
    // The chain's conditions from the outermost, up to the first that changed (asked on every
    // row: walked without building the chain).
    std::size_t changed = 0;
    bool any = false;
    for (TfrxBand* sub : group->SubBands)
        if (auto* header = TestedCast<TfrxGroupHeader, TfrxComponent::kIsGroupHeader>(sub)) {
            if (GroupCondition(header) != header->LastValue) {
                any = true;
                break;
            }
            ++changed;
        }
    if (!any)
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
    // Asked on every row: a chain without drill-down groups is not built.
    if (std::none_of(group->SubBands.begin(), group->SubBands.end(), [](TfrxBand* sub) {
            auto* header = TestedCast<TfrxGroupHeader, TfrxComponent::kIsGroupHeader>(sub);
            return header && header->DrillDown;
        }))
        return;
    const std::vector<TfrxGroupHeader*> chain = Chain(group);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        TfrxGroupHeader* header = chain[i];
        if (!header->DrillDown)
            continue;
        // The master rows above, each with its running number, then the group and its own.
        String name;
        for (std::size_t level = 0; level < FHBandNamesDepth; ++level) {
            const auto& [masterName, number] = FHBandNamesTree[level];
            name += masterName + u"." + IntToStr(number) + u".";
        }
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

namespace engine_detail {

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

void MoveEntry(TfrxXMLItem& item, int page, long double delta) {
    const long double top = item.PropExists(u"top") ? StrToFloatDef(item.GetProp(u"top"), 0) : 0;
    item.SetProp(u"page", IntToStr(page));
    item.SetProp(u"top", IntToStr(std::int64_t(RoundHalfEven(top + delta))));
}

} // namespace engine_detail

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
        if (TestedCast<TfrxGroupFooter, TfrxComponent::kIsGroupFooter>(band))
            mode = paGroupFinished;
        else if (TestedCast<TfrxFooter, TfrxComponent::kIsFooter>(band))
            mode = paDataFinished;
        else if (TestedCast<TfrxPageFooter, TfrxComponent::kIsPageFooter>(band))
            mode = paPageFinished;
        else if (TestedCast<TfrxReportSummary, TfrxComponent::kIsReportSummary>(band))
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
    if (auto* component = CachedCast<TfrxReportComponent>(container))
        FShiftEngine->PrepareShiftTree(component);
}

} // namespace vgl
