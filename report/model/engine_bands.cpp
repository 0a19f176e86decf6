// The layout engine's band placement: showing a band (stretched, or split over pages), keeping
// blocks of bands together, and moving on to a new column or a new page when a band does not
// fit.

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
using engine_detail::kTolerance;
using engine_detail::MoveEntry;
using engine_detail::OutlineEntries;
using engine_detail::TestedCast;

// ---- Bands -----------------------------------------------------------------------------------

TfrxComponent* TfrxEngine::ShowBand(TfrxComponent* component) {
    RequireRun(u"ShowBand");
    auto* band = TestedCast<TfrxBand, TfrxComponent::kIsBandObject>(component);
    if (!band)
        return nullptr;
    // The band, then its child, the child's child and so on: walked in a loop, since a template
    // may chain any number of them. Each band's keep ends after its whole chain.
    TfrxComponent* result = nullptr;
    const TLentList chain(*this);
    for (TfrxBand* shown = band; shown;) {
        if (shown->KeepChild)
            BeginKeep(shown);
        PlaceBand(shown);
        chain->push_back(shown);
        TfrxBand* next = nullptr;
        if (TfrxChild* child = shown->Child()) {
            if (child->ToNRowsMode != rmTillPageEnds && child->ToNRows <= 0) {
                auto* dataBand = TestedCast<TfrxDataBand, TfrxComponent::kIsDataBand>(shown);
                if ((shown->Visible() || shown->PrintChildIfInvisible) && (!dataBand || dataBand->CurColumn() <= 1))
                    next = child;
            } else if (shown == band) {
                result = band; // a filler child, shown by the data band loop
            }
        }
        shown = next;
    }
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
        auto* shown = static_cast<TfrxBand*>(*it);
        if (shown->KeepChild)
            FinishKeep(shown);
        if (TestedCast<TfrxDataBand, TfrxComponent::kIsDataBand>(shown))
            FAggregates->AddValue(shown, 0);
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
    // Callers pass these names as literals, which the linker usually merges with the table's:
    // the same address answers at once, a text compare otherwise.
    auto slot = std::find(kPageBandClasses.begin(), kPageBandClasses.end(), className);
    if (slot == kPageBandClasses.end())
        slot = std::find_if(kPageBandClasses.begin(), kPageBandClasses.end(),
                            [&](const char16_t* name) { return StringView(name) == StringView(className); });
    const std::vector<TfrxComponent*>& objects = FPage->Objects().Items();
    if (slot == kPageBandClasses.end()) {
        for (TfrxComponent* child : objects)
            if (IsA(child, className))
                return dynamic_cast<TfrxBand*>(child);
        return nullptr;
    }
    return PageBand(std::size_t(slot - kPageBandClasses.begin()));
}

TfrxBand* TfrxEngine::PageBand(std::size_t slot) const {
    if (FPageBands.Page != FPage || FPageBands.Changes != FPage->Objects().Changes()) {
        FPageBands = {FPage, FPage->Objects().Changes(), {}};
        std::array<bool, std::tuple_size_v<decltype(FPageBands.Bands)>> found{};
        for (TfrxComponent* child : FPage->Objects().Items())
            for (std::size_t i = 0; i < kPageBandClasses.size(); ++i)
                if (!found[i] && IsA(child, kPageBandClasses[i])) {
                    found[i] = true;
                    FPageBands.Bands[i] = dynamic_cast<TfrxBand*>(child);
                }
    }
    return FPageBands.Bands[slot];
}

void TfrxEngine::PlaceBand(TfrxBand* band) {
    TfrxReport* report = Rep();
    TfrxCustomPreviewPages* store = PreviewPages();
    // A band with objects inside vertical bands is first expanded across them: its crossing
    // objects are copied once per vertical record.
    const bool expanded = band->HasVBands && !IsA(band, u"TfrxPageHeader");
    TfrxBand* const outerMaster = FVMasterBand;
    const TScopeExit restoreMaster([&]() noexcept { FVMasterBand = outerMaster; });
    std::vector<int> verticalPages;
    if (expanded) {
        const long double savedX = CurX();
        SetCurObject(band);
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

    auto* dataBand = TestedCast<TfrxDataBand, TfrxComponent::kIsDataBand>(band);
    const bool multiColumn = dataBand && dataBand->Columns() > 1;
    const bool isNullBand = TestedCast<TfrxNullBand, TfrxComponent::kIsNullBandObject>(band);

    // A band that starts a new page does so before it is stretched; the first row of a data band
    // and the first instance of a group stay where they are. Bands printed at the top of a page
    // never start one, nor do bands copied into a subreport printed on its parent.
    auto* groupHeader = TestedCast<TfrxGroupHeader, TfrxComponent::kIsGroupHeader>(band);
    if (!FCallFromAddPage && band->Visible() && band->StartNewPage && !FOutputTo &&
        !((dataBand || groupHeader) && band->LineN == 1)) {
        FStartNewPageBand = band;
        TScopeExit reset([&] { FStartNewPageBand = nullptr; });
        if (groupHeader && groupHeader->ResetPageNumbers)
            store->ResetLogicalPageNumber();
        NewPage();
    }
    // When stretching or placing fails the band is still brought back to its template form.
    try {
        if (expanded)
            FVMasterBand = band;
        Stretch(band, false);
        band->StretchedHeight = band->Height();
        bool output = false;
        // A band reprinted by AddPageAndHeaders is placed where it stands even when it does not
        // fit: breaking the page there would reprint it again, without end. The title and its
        // child bands are printed there once and go on to further pages as any band.
        const bool titlePart = FCallFromAddPage && IsTitlePart(band);
        if (band->Visible() && !multiColumn && !isNullBand &&
            !TestedCast<TfrxOverlay, TfrxComponent::kIsOverlay>(band) && (!FCallFromAddPage || titlePart) &&
            band->Height() - FreeSpace() > kTolerance) {
            // A row filling the page till its end that does not fit ends the filling unseen.
            if (auto* child = CachedCast<TfrxChild>(band); child && child->ToNRowsMode == rmTillPageEnds) {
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
                // The title's room on any page is below the page's headers.
                if (!split)
                    split = band->Height() > PageHeight() - FooterHeight() - (titlePart ? HeaderHeight(false) : 0) &&
                            !band->HasVBands;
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
                if (auto* summary = TestedCast<TfrxReportSummary, TfrxComponent::kIsReportSummary>(band);
                    summary && summary->PrintAtBottom && !FPage->EndlessHeight()) {
                    SetCurY(CurY() + FreeSpace() - band->StretchedHeight);
                    band->SetTop(CurY());
                }
                if (expanded) {
                    band->SetLeft(0);
                    OutputVerticalPages(band, verticalPages);
                } else if (!FCallFromAddPage || FPageStartRows || !store->BandExists(band)) {
                    store->AddObject(band);
                }
            }
            SetCurY(CurY() + band->Height());
        }
    } catch (...) {
        try {
            FVMasterBand = expanded ? band : outerMaster;
            UnStretch(band);
        } catch (...) {
            // the first error goes on
        }
        throw;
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
    auto* container = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(component);
    if (!container)
        return;
    auto* band = TestedCast<TfrxBand, TfrxComponent::kIsBandObject>(container);
    if (band)
        FCurBand = band;
    // When the stretch raises, UnStretch learns how far it got. (Caught rather than guarded: a
    // guard would ask for the count of exceptions twice for every band.)
    TPartialStretch progress;
    progress.ContainerPrepared = !band;
    FPartialStretch.erase(container);
    try {
        StretchObjects(container, band, skipGetData, progress);
    } catch (...) {
        try {
            FPartialStretch[container] = progress;
        } catch (...) {
            // the first error goes on
        }
        throw;
    }
}

void TfrxEngine::StretchObjects(TfrxReportComponent* container, TfrxBand* band, bool skipGetData,
                                TPartialStretch& progress) {
    TfrxReport* report = Rep();
    PrepareShiftTree(container);
    // The expanded band was prepared before its expansion, and its copies have their data.
    const bool master = band && band == FVMasterBand;
    const std::size_t own = master && container->OriginalObjectsCount() >= 0
                                ? std::size_t(container->OriginalObjectsCount())
                                : container->Objects().Items().size();
    if (master) {
        progress.ContainerPrepared = true;
    } else {
        SetCurObject(container);
        if (band) {
            band->BeforePrint();
            progress.ContainerPrepared = true;
        }
        if (report)
            report->DoBeforePrint(container);
    }

    bool stretched = false;
    bool inlineSubreports = false;
    const TLentList lent(*this);
    std::vector<TfrxComponent*>& children = *lent;
    children.assign(container->Objects().Items().begin(), container->Objects().Items().end());
    for (std::size_t index = 0; index < children.size(); ++index) {
        TfrxComponent* child = children[index];
        // (The class tests of a child are asked once: they follow its class alone.)
        const std::uint32_t tests = child ? child->ClassTests() : 0;
        if (auto* subreport = TestedCast<TfrxSubreport, TfrxComponent::kIsSubreport>(child, tests);
            subreport && subreport->PrintOnParent)
            inlineSubreports = true;
        auto* object = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(child, tests);
        auto* view = TestedCast<TfrxView, TfrxComponent::kIsView>(child, tests);
        const bool getData = !skipGetData && index < own;
        if (object && getData) {
            SetCurObject(object);
            // A plain memo whose data is read right after its BeforePrint, with no handler of
            // BeforePrint between them, is given Self once, by its GetData.
            if (view && report && !report->OnBeforePrint && (tests & TfrxComponent::kHasPlainBounds) &&
                container->Visible() && view->Visible() &&
                (!view->Processing() || view->Processing()->ProcessAt() == paDefault))
                view->LeaveSelfToGetData();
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
                if (object->Visible() &&
                    (!view || !view->Processing() || view->Processing()->ProcessAt() == paDefault)) {
                    object->GetData();
                    if (report)
                        report->DoNotifyEvent(object, object->OnAfterData);
                }
            }
        }
        FShiftEngine->ResetShiftAmount(object);
        auto* stretchable = TestedCast<TfrxStretcheable, TfrxComponent::kIsStretcheable>(child, tests);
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
    SetCurObject(container);
    if (band && report)
        report->DoNotifyEvent(band, band->OnAfterCalcHeight);
    for (TfrxComponent* child : container->Objects().Items())
        if (auto* stretchable = TestedCast<TfrxStretcheable, TfrxComponent::kIsStretcheable>(child);
            stretchable && stretchable->StretchMode() == smMaxHeight)
            stretchable->SetHeight(bottom - stretchable->Top() - DotMatrixBottomExtra(stretchable));
}

void TfrxEngine::UnStretch(TfrxComponent* component) {
    auto* container = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(component);
    if (!container)
        return;
    TfrxReport* report = Rep();
    const TLentList lent(*this);
    std::vector<TfrxComponent*>& children = *lent;
    children.assign(container->Objects().Items().begin(), container->Objects().Items().end());
    // After a stretch that raised, only what it prepared is restored.
    bool containerPrepared = true;
    if (auto it = FPartialStretch.find(container); it != FPartialStretch.end()) {
        containerPrepared = it->second.ContainerPrepared;
        children.resize(std::min(children.size(), it->second.Reached));
        FPartialStretch.erase(it);
    }
    if (container->Visible() && report && !report->OnAfterPrint) {
        // Without a handler the event leaves only the last object named as the current one.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (auto* object = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(*it)) {
                SetCurObject(object);
                break;
            }
    } else if (container->Visible() && report) {
        TfrxReportComponent* last = nullptr;
        for (TfrxComponent* child : children)
            if (auto* object = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(child)) {
                last = object;
                if (report->OnAfterPrint) {
                    SetCurObject(object);
                    report->DoAfterPrint(object);
                }
            }
        if (last && !report->OnAfterPrint)
            SetCurObject(last);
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
        if (auto* object = TestedCast<TfrxReportComponent, TfrxComponent::kIsReportComponent>(children[i]))
            object->AfterPrint();
    if (containerPrepared) {
        SetCurObject(container);
        if (report)
            report->DoAfterPrint(container);
    }
    if (auto* band = TestedCast<TfrxBand, TfrxComponent::kIsBandObject>(container)) {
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
        return PageHeight() - FPrevFooterHeight - DueHeight() - CurY();
    return PageHeight() - FooterHeight() - DueHeight() - CurY();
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
    // A title going on from the first page: the bands listed after it close that page, which
    // gets its outline entry before the next one's.
    ShowDueHeaders(keepMoves);
    if (FPageOutlineDue)
        AddPageOutline();
    FPageOutlineDue = false;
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

} // namespace vgl
