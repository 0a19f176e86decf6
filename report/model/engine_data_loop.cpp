// The layout engine's data band loop: a data band walks the records of its data set, shows a
// row per record that passes its filter (with its detail bands, groups and columns), and adds
// its outline entries.

#include "report/model/engine.h"

#include "report/model/engine_detail.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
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

using engine_detail::kTolerance;
using engine_detail::TestedCast;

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
    // The rows and the group footers after them read the cursor; the band's footer no longer does.
    std::optional<TfrxDataSetWalk> walk(std::in_place, dataSet, band);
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
            walk.reset();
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
    // Asked for every row: a filter of blanks only is none (as Trim would leave it empty).
    if (std::all_of(band->Filter.begin(), band->Filter.end(), [](Char c) { return c <= u' '; }))
        return true;
    SetCurObject(band);
    return Rep()->Calc(band->Filter) == Variant(true);
}

bool TfrxEngine::ShowDataRow(TfrxDataBand* band, bool firstRow, TRowKeep& keep) {
    auto* group = TestedCast<TfrxGroupHeader, TfrxComponent::kIsGroupHeader>(band->Group);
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

    // The entry of this level keeps its room from the row before.
    if (FHBandNamesDepth == FHBandNamesTree.size())
        FHBandNamesTree.emplace_back();
    auto& [masterName, number] = FHBandNamesTree[FHBandNamesDepth++];
    masterName = band->Name();
    number = band->LineThrough;
    ++band->LineN;
    ++band->LineThrough;
    AdvanceDataColumn(band, keep);
    AddBandOutline(band);
    ShowDataBands(band);
    --FHBandNamesDepth;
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
        const long double bottom = PageHeight() - FooterHeight() - DueHeight();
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
    SetCurObject(band);
    const long double height = band->Stretched ? band->StretchedHeight : band->Height();
    const int top = int(RoundHalfEven(CurY() - height));
    if (band->Visible())
        outline->AddItem(VarToStr(Rep()->Calc(band->OutlineText)), top);
}

void TfrxEngine::OutlineLevelUp(TfrxBand* band) {
    if (TfrxCustomOutline* outline = PreviewPages()->Outline(); outline && !band->OutlineText.empty())
        outline->LevelUp();
}

} // namespace vgl
