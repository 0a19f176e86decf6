// The layout engine's vertical bands. Objects of a horizontal band that lie inside a vertical band
// move into it when the run starts (remembering the band they came from). When the horizontal band
// is placed, the vertical data bands walk their records across the page: every vertical band shown
// adds a copy of its objects from that horizontal band, moved to the right, to the horizontal
// band; a vertical band that does not fit in the page's width starts a further vertical page (the
// vertical headers printed again at its left). The horizontal band is then written once per
// vertical page, each time with that page's copies. When the run ends the moved objects go back.

#include <algorithm>
#include <optional>

#include "platform/rtl/scope_guard.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/engine.h"
#include "report/model/engine_detail.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

using engine_detail::IsA;
using engine_detail::kTolerance;
using engine_detail::SetChildren;

void TfrxEngine::MoveIntoVerticalBands(TfrxBand* band, const std::vector<TfrxBand*>& verticals) {
    if (verticals.empty())
        return;
    const std::vector<TfrxComponent*> objects = band->Objects().Items();
    bool moved = false;
    for (TfrxComponent* object : objects)
        for (TfrxBand* vertical : verticals)
            if (object->Left() >= vertical->Left() - kTolerance &&
                object->Left() + object->Width() <= vertical->Left() + vertical->Width() + kTolerance) {
                if (!moved)
                    FVMovedFrom.emplace_back(band, objects);
                moved = true;
                object->SetParent(vertical);
                object->SetOriginalBand(band);
                object->SetLeft(object->Left() - vertical->Left());
                break;
            }
    band->HasVBands = moved;
}

void TfrxEngine::RestoreVerticalBandObjects() {
    // Every object that came from a horizontal band goes back, from every vertical band of every
    // page; an object designed in a vertical band stays there, and so does one whose band is no
    // longer on the page.
    for (TfrxReportPage* page : ReportPages()) {
        const std::vector<TfrxComponent*> children = page->Objects().Items();
        for (TfrxComponent* child : children) {
            auto* vertical = dynamic_cast<TfrxBand*>(child);
            if (!vertical || !vertical->Vertical())
                continue;
            const std::vector<TfrxComponent*> objects = vertical->Objects().Items();
            for (TfrxComponent* object : objects) {
                TfrxComponent* from = object->OriginalBand();
                if (!from || std::find(children.begin(), children.end(), from) == children.end())
                    continue;
                object->SetParent(from);
                object->SetLeft(object->Left() + vertical->Left());
                object->SetOriginalBand(nullptr);
            }
        }
    }
    // In their template order, the objects the band got during the run last.
    for (const auto& [from, order] : FVMovedFrom) {
        std::vector<TfrxComponent*> children;
        for (TfrxComponent* object : order)
            if (object->Parent() == from)
                children.push_back(object);
        for (TfrxComponent* object : from->Objects().Items())
            if (std::find(children.begin(), children.end(), object) == children.end())
                children.push_back(object);
        SetChildren(*from, children);
        from->HasVBands = false;
    }
    FVMovedFrom.clear();
    for (const auto& [band, allowSplit] : FVAllowSplit)
        band->AllowSplit = allowSplit;
    FVAllowSplit.clear();
}

void TfrxEngine::BuildVerticalBands(TfrxBand* band) {
    FVMasterBand = band;
    band->SetOriginalObjectsCount(band->Objects().Count());
    // An expanded band is never split; the template's value comes back when the run ends.
    if (std::none_of(FVAllowSplit.begin(), FVAllowSplit.end(), [band](const auto& e) { return e.first == band; }))
        FVAllowSplit.emplace_back(band, band->AllowSplit);
    band->AllowSplit = false;
    TfrxCustomPreviewPages* store = PreviewPages();
    const int savedPage = store->CurPage();
    FVHeaderList->Clear();
    FVPageList.assign(1, 0);
    SetCurVColumn(0);
    ShowVerticalDataBands(FPage->VSubBands);
    FVPageList.push_back(band->Objects().Count());
    store->SetCurPage(savedPage);
}

void TfrxEngine::ShowVerticalDataBands(const std::vector<TfrxBand*>& level) {
    if (Terminated())
        return;
    // The level is copied: a handler may change the links while the records are shown.
    const std::vector<TfrxBand*> bands = level;
    for (TfrxBand* member : bands) {
        auto* band = dynamic_cast<TfrxDataBand*>(member);
        TfrxDataSet* dataSet = band ? band->DataSet() : nullptr;
        if (!dataSet)
            continue;
        auto* group = dynamic_cast<TfrxGroupHeader*>(band->Group);
        std::optional<TfrxDataSetWalk> walk(std::in_place, dataSet, band);
        dataSet->First();
        band->LineN = 1;
        band->LineThrough = 1;
        SetBandColumn(band, 1);
        SetCurLine(1);
        SetCurLineThrough(1);
        ResetBandDuplicates(band);
        bool first = true;
        while (!dataSet->Eof()) {
            if (first) {
                ShowBand(band->Header);
                AddVerticalReprintHeader(band->Header);
                if (group)
                    ShowGroupHeaders(band, group, true, 0);
            } else if (group) {
                CheckGroupChange(band, group, nullptr);
            }
            SetCurLine(band->LineN);
            SetCurLineThrough(band->LineThrough);
            ShowBand(band);
            NotifyBandShown(band);
            ++band->LineN;
            ++band->LineThrough;
            ShowVerticalDataBands(band->SubBands);
            if (band->FooterAfterEach)
                ShowBand(band->Footer);
            first = false;
            dataSet->Next();
            if ((band->RowCount() != 0 && band->RowCount() < band->LineN) || Terminated())
                break;
        }
        if (group)
            ShowGroupFooters(band, group, 0);
        walk.reset(); // the footer no longer reads the cursor
        if (!first) {
            RemoveVerticalReprintHeader(band->Header);
            if (!band->FooterAfterEach)
                ShowBand(band->Footer);
        }
        if (Terminated())
            return;
    }
}

void TfrxEngine::ShowVerticalBand(TfrxBand* band) {
    TfrxReport* report = Rep();
    TfrxBand* master = FVMasterBand;
    // A vertical band outside an expansion (the band holding no crossing objects was placed
    // normally) has nothing to add to.
    if (!master)
        return;
    const bool dataBand = IsA(band, u"TfrxDataBand");
    const bool footer = IsA(band, u"TfrxFooter") || IsA(band, u"TfrxGroupFooter");
    if (dataBand)
        SetCurVColumn(CurVColumn() + 1);
    FCurBand = footer ? band : master;
    SetCurObject(band);
    band->BeforePrint();
    report->DoBeforePrint(band);
    if (band->Visible()) {
        const bool startNew = band->StartNewPage && band->LineThrough > 1;
        if (CurX() + band->Width() - PageWidth() > kTolerance || startNew) {
            if (!FPage->EndlessWidth() || startNew) {
                TfrxCustomPreviewPages* store = PreviewPages();
                if (FPage->EndlessWidth())
                    if (auto* pages = dynamic_cast<TfrxPreviewPages*>(store)) {
                        // The page just filled is as wide as its columns.
                        pages->UpdatePageDimension(
                            pages->Count() - 1, PageWidth() / fr01cm + FPage->LeftMargin() + FPage->RightMargin(),
                            TfrxCustomEngine::PageHeight() / fr01cm + FPage->TopMargin() + FPage->BottomMargin());
                        SetPageWidth(FPage->PaperWidth() * fr01cm);
                    }
                if (store->CurPage() + 1 < store->Count())
                    store->SetCurPage(store->CurPage() + 1);
                else
                    store->AddPage(FPage);
                SetCurX(0);
                FVPageList.push_back(master->Objects().Count());
                // The vertical headers again at the left of the new vertical page.
                std::vector<TfrxBand*> headers;
                for (int i = 0; i < FVHeaderList->Count(); ++i)
                    headers.push_back(FVHeaderList->Items(i).Band);
                for (TfrxBand* header : headers)
                    ShowBand(header);
                FCurBand = footer ? band : master;
            } else {
                SetPageWidth(PageWidth() + band->Width());
            }
        }
        // The band's objects from the band being expanded are copied into it, moved to CurX.
        const std::vector<TfrxComponent*> objects = band->Objects().Items();
        for (TfrxComponent* child : objects) {
            auto* object = dynamic_cast<TfrxReportComponent*>(child);
            if (!object || object->OriginalBand() != master)
                continue;
            SetCurObject(object);
            object->BeforePrint();
            report->DoBeforePrint(object);
            object->GetData();
            report->DoNotifyEvent(object, object->OnAfterData);
            {
                const TScopeExit after([&] { object->AfterPrint(); });
                std::unique_ptr<TObject> made = object->ClassInfo().Create();
                auto* copy = dynamic_cast<TfrxComponent*>(made.get());
                if (!copy)
                    continue;
                if (object->frComponentStyle().Contains(csObjectsContainer))
                    copy->AssignAllWithOriginals(object);
                else
                    copy->Assign(object);
                // The copy is known by its source object's alias; its own name would clash.
                copy->SetName(String());
                copy->SetAliasName(object->AliasName());
                copy->SetOriginalComponent(object->OriginalComponent());
                copy->SetLeft(copy->Left() + CurX());
                made.release();
                copy->SetParent(master);
            }
        }
        SetCurX(CurX() + band->Width());
    }
    SetCurObject(band);
    report->DoAfterPrint(band);
    band->AfterPrint();
    if (dataBand)
        FAggregates->AddValue(master, CurVColumn());
    else if (footer)
        ProcessFinishedBand(band, paDefault);
}

void TfrxEngine::OutputVerticalPages(TfrxBand* master, const std::vector<int>& pageStarts) {
    TfrxCustomPreviewPages* store = PreviewPages();
    const int savedPage = store->CurPage();
    const long double savedX = CurX(), savedY = CurY();
    const std::vector<TfrxComponent*> all = master->Objects().Items();
    // A background made after the expansion stands in front of the objects; each part gets it.
    const std::size_t shift = !all.empty() && all.front() == master->FillMemo ? 1 : 0;
    const bool savedKeeping = FKeeping, savedFirstPage = FIsFirstPage, savedFromEndPage = FCallFromEndPage;
    const int savedColumn = CurColumn();
    const long double savedFooterHeight = FPrevFooterHeight, savedFirstColumnY = FFirstColumnY;
    const TScopeExit restore([&] {
        SetChildren(*master, all);
        store->SetCurPage(savedPage);
        SetCurY(savedY);
        SetCurX(savedX);
        SetCurColumn(savedColumn);
        FPrevFooterHeight = savedFooterHeight;
        FFirstColumnY = savedFirstColumnY;
        store->SetAddPageAction(apAdd);
        FKeeping = savedKeeping;
        FIsFirstPage = savedFirstPage;
        FCallFromEndPage = savedFromEndPage;
        FDontShowHeaders = false;
    });
    store->SetAddPageAction(apWriteOver);
    const std::size_t parts = pageStarts.size() < 2 ? 0 : pageStarts.size() - 1;
    for (std::size_t k = 0; k < parts; ++k) {
        std::vector<TfrxComponent*> children(all.begin(), all.begin() + std::ptrdiff_t(shift));
        const std::size_t from = std::min(std::size_t(pageStarts[k]) + shift, all.size());
        const std::size_t to = std::min(std::size_t(pageStarts[k + 1]) + shift, all.size());
        children.insert(children.end(), all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
        SetChildren(*master, children);
        store->AddObject(master);
        // A band on one vertical page ends nothing. Over several, each page is ended and the next
        // one gets its page header (bands of the data flow are not printed there again); a keep
        // block, the column footer and the summary belong to the real end of the page. Inside a
        // page break only the parts are written.
        if (parts < 2 || FBreakingPage) {
            if (k + 1 < parts) {
                if (store->CurPage() + 1 < store->Count())
                    store->SetCurPage(store->CurPage() + 1);
                else
                    store->AddPage(FPage);
            }
            continue;
        }
        FKeeping = false;
        FCallFromEndPage = true;
        if (k + 1 == parts) {
            EndPage();
        } else {
            FBreakingPage = true;
            const TScopeExit breakMade([&] { FBreakingPage = false; });
            FLastBandOnPage = FCurBand;
            EndPage();
            FDontShowHeaders = true;
            AddPageAndHeaders();
            FDontShowHeaders = false;
            FLastBandOnPage = nullptr;
        }
    }
}

} // namespace vgl
