// The preview control's text search, its commands on the prepared pages, and refreshing the
// report in place.

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/controls/tree_view.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/io_transport.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/view.h"
#include "report/ui/page_settings_form.h"
#include "report/ui/preview.h"
#include "report/ui/preview_window_interface.h"
#include "report/ui/search_form.h"

namespace vgl {

namespace {

// Looks up a localized string by key through the shared resources instance.
String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

/// The file-type entry of prepared-report files.
String PreparedReportFilter() {
    // Joins the localized file-type description with the fixed pattern as a description|pattern
    // pair, the form a file dialog's filter takes; the save transport and the open dialog both use
    // it.
    return Res(u"clFP3files") + u" (*.fp3)|*.fp3";
}

/// A report that lends its object list to pages it does not own; it is emptied before the report
/// is freed.
class TLendingReport : public TfrxReport {
public:
    using TfrxComponent::ObjectsList;
};

} // namespace

// Calls Unlock(true) until the lock count is back at the given depth. For example, with depth 1
// captured and FLocks at 3 after printing, it unlocks twice. When FLocks is already at or below
// the depth it does nothing. Print and Export use it so that locks left by the pages' own work are
// undone, even when that work throws.
void TfrxPreview::RestoreLockDepth(int depth) {
    while (FLocks > depth)
        Unlock(true);
}

// ---- Text search -----------------------------------------------------------------------------

void TfrxPreview::Find() {
    // With a parent window, that window's find button is the state that counts: it is toggled
    // first and the search panel is made to match it. Without a window, the panel's own visibility
    // is toggled.
    if (IfrxPreviewWindow* window = ParentWindow()) {
        window->SetFindButtonDown(!window->FindButtonDown());
        SetFindFmVisible(window->FindButtonDown());
    } else {
        SetFindFmVisible(!FindFmVisible());
    }
}

// Repeats the last search from the shown page. FPageNo is 1-based and the workspace page is
// 0-based, so FPageNo - 1 is the shown page: page 3 gives index 2.
void TfrxPreview::FindNext() {
    TfrxPreviewSearchState& search = PreviewSearchState();
    // After a find-all run FAllowF3 is false, so a repeat with a match already showing does
    // nothing.
    if (!FAllowF3 && search.Found)
        return;
    FWorkspace->SetLastFoundPage(search.Found ? FPageNo - 1 : 0);
    FWorkspace->FindTextOnPages();
    if (search.Found)
        GoToFoundPage();
}

// Stores the text and case rule in the shared search state and returns whether a match was found.
// It searches from the first page when fromTop is set or repeats are off, and otherwise from the
// shown page.
bool TfrxPreview::FindText(const String& searchString, bool fromTop, bool isCaseSensitive) {
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.SearchText = searchString;
    search.CaseSensitive = isCaseSensitive;
    FWorkspace->SetLastFoundPage(fromTop || !FAllowF3 ? 0 : FPageNo - 1);
    // With -1 the search starts before the first record of the start page rather than after the
    // previous match.
    search.LastFoundRecord = -1;
    FWorkspace->FindTextOnPages();
    if (search.Found)
        GoToFoundPage();
    return search.Found;
}

bool TfrxPreview::FindTextFound() const {
    return PreviewSearchState().Found;
}

// Moves the search start back to the first page and drops the match, so the repaint shows no
// highlight.
void TfrxPreview::FindTextClear() {
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.LastFoundRecord = -1;
    FWorkspace->SetLastFoundPage(0);
    search.Found = false;
    Repaint();
}

void TfrxPreview::SearchButtonClick() {
    // Does nothing without prepared pages or a search panel.
    if (!PreviewPages() || !FSearchFrm)
        return;
    TfrxSearchForm& panel = *FSearchFrm;
    TfrxPreviewSearchState& search = PreviewSearchState();
    const String text = panel.edtFind()->Text();
    const bool caseSensitive = panel.chkCase()->Checked();
    const bool findAll = panel.chkFindAll()->Checked();
    // The list of every match is shown already.
    if (text == search.SearchText && caseSensitive == search.CaseSensitive && findAll == search.FindAll &&
        search.FindAll)
        return;
    search.SearchText = text;
    search.CaseSensitive = caseSensitive;
    search.FindAll = findAll;
    search.FromBeginning = panel.chkBeg()->Checked();
    // The result tree is cleared before a new run.
    if (panel.trvFind()->Items().Count() > 0)
        panel.CleartrvFind();
    // A single-match run starts from the first page when From beginning is checked or repeats are
    // off, and otherwise continues from the shown page. A find-all run starts from the first
    // record and turns off F3 repeats.
    if (!search.FindAll) {
        if (search.FromBeginning || !FAllowF3) {
            FWorkspace->SetLastFoundPage(0);
            search.LastFoundRecord = -1;
        } else {
            FWorkspace->SetLastFoundPage(FPageNo - 1);
        }
        FocusPreview();
    } else {
        search.LastFoundRecord = -1;
        FAllowF3 = false;
    }
    // After the search, a find-all run expands the result tree and a single run jumps to the
    // match.
    FWorkspace->FindTextOnPages();
    if (search.FindAll)
        panel.trvFind()->FullExpand();
    else if (search.Found)
        GoToFoundPage();
}

// A node that carries a match shows that match. A node that carries only a page goes to that page:
// PageOf is 0-based and SetPageNo is 1-based, hence the + 1.
void TfrxPreview::SearchResultSelect(TTreeNode* node) {
    if (const TextSearchResult* result = TfrxSearchForm::ResultOf(node)) {
        TfrxPreviewSearchState& search = PreviewSearchState();
        search.Found = true;
        search.FoundBounds = result->Bounds;
        // The page is set before scrolling because ScrollToFoundText works on the last found page.
        FWorkspace->SetLastFoundPage(result->PageIndex);
        FWorkspace->ScrollToFoundText();
        GoToFoundPage();
    } else if (const std::optional<int> page = TfrxSearchForm::PageOf(node)) {
        // The node carries its page: its caption is only for reading.
        SetPageNo(*page + 1);
    }
}

// ---- Commands --------------------------------------------------------------------------------

void TfrxPreview::Print() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    // Skipped while the report is being prepared or when there are no pages.
    if (FRunning || !pages)
        return;
    // Captures the lock depth before printing and restores it afterwards, even when Print throws.
    const TScopeExit unlock([this, depth = FLocks] { RestoreLockDepth(depth); });
    // Tells the pages which page is shown, passing the control's page number as it is.
    pages->SetCurPreviewPage(FPageNo);
    pages->Print();
}

void TfrxPreview::SaveToFile() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    // Uses the registered dialog transport class, or the plain file transport when none is
    // registered. The transport is freed when the method returns.
    TfrxIOTransportClass transportClass = frxDefaultIODialogTransportClass();
    if (!transportClass)
        transportClass = IOTransportClassOf<TfrxIOTransportFile>();
    const std::unique_ptr<TfrxCustomIOTransport> transport = transportClass.CreateNoRegister();
    transport->SetCreatedFrom(fvPreview);
    transport->SetDefaultExt(u".fp3");
    transport->SetFilterString(PreparedReportFilter());
    pages->SaveToFilter(transport.get(), String());
    // Repaints the page area once the save dialog has closed.
    FWorkspace->Invalidate();
}

void TfrxPreview::SaveToFile(const String& fileName) {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    // The lock is held while saving. The guard releases it even when SaveToFile throws.
    Lock();
    const TScopeExit unlock([this] { Unlock(true); });
    ShowMessage(Res(u"clSaving"));
    pages->SaveToFile(fileName);
}

void TfrxPreview::LoadFromFile() {
    if (FRunning || !PreviewPages())
        return;
    TOpenDialog dialog(nullptr);
    dialog.Options = TOpenOptions{ofHideReadOnly, ofNoChangeDir};
    dialog.Filter = PreparedReportFilter();
    // A cancelled dialog changes nothing.
    if (!dialog.Execute())
        return;
    FWorkspace->Invalidate();
    LoadFromFile(dialog.FileName);
}

void TfrxPreview::LoadFromFile(const String& fileName) {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    // Guards are destroyed in reverse order. showFirstPage therefore runs first and goes to page 1
    // and rebuilds the outline while the lock is still held; the unlock comes after it. Both
    // guards run even when loading throws.
    Lock();
    const TScopeExit unlock([this] { Unlock(true); });
    const TScopeExit showFirstPage([this] {
        SetPageNo(1);
        RebuildOutline();
    });
    ShowMessage(Res(u"clLoading"));
    pages->LoadFromFile(fileName, false);
}

void TfrxPreview::Export(TfrxCustomExportFilter* filter, bool exportsAllTabs) {
    TfrxCustomPreviewPages* pages = PreviewPages();
    // A null filter is ignored.
    if (FRunning || !pages || !filter)
        return;
    const TScopeExit unlock([this, depth = FLocks] { RestoreLockDepth(depth); });
    pages->SetCurPreviewPage(FPageNo);
    // All tabs go through CompositeExport; otherwise only the current prepared pages are exported.
    if (exportsAllTabs)
        CompositeExport(filter);
    else
        pages->Export(filter);
}

// Edits the settings of the shown prepared page; any page that is not a report page is left alone.
// The form is freed on return. If it is cancelled, nothing changes.
void TfrxPreview::PageSetupDlg() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    auto* page = dynamic_cast<TfrxReportPage*>(pages->GetPage(FPageNo - 1));
    if (!page)
        return;
    const std::unique_ptr<TfrxPageSettingsForm> form(CreateBaseForm<TfrxPageSettingsForm>(&Application()));
    form->SetPage(page);
    form->SetReport(dynamic_cast<TfrxReport*>(Report()));
    if (form->ShowModal() != mrOk)
        return;
    // When the change needs a rebuild, the settings are copied to every report page and the report
    // is prepared again. Otherwise only the shown prepared page is replaced, under the lock.
    if (form->NeedRebuild()) {
        ApplyPageSettingsToAllPages(*page);
        RefreshReport();
        return;
    }
    Lock();
    const TScopeExit unlock([this] { Unlock(true); });
    pages->ModifyPage(FPageNo - 1, page);
}

// Copies orientation, paper size and margins from the given page to each report page of the
// report. Pages of other kinds are skipped, and so is any call without a TfrxReport.
void TfrxPreview::ApplyPageSettingsToAllPages(const TfrxReportPage& page) {
    auto* report = dynamic_cast<TfrxReport*>(Report());
    if (!report)
        return;
    for (int i = 0; i < report->PagesCount(); ++i) {
        auto* target = dynamic_cast<TfrxReportPage*>(report->Pages(i));
        if (!target)
            continue;
        target->SetOrientation(page.Orientation());
        target->SetPaperWidth(page.PaperWidth());
        target->SetPaperHeight(page.PaperHeight());
        target->SetPaperSize(page.PaperSize());
        target->SetLeftMargin(page.LeftMargin());
        target->SetRightMargin(page.RightMargin());
        target->SetTopMargin(page.TopMargin());
        target->SetBottomMargin(page.BottomMargin());
    }
}

// Copies the shown prepared page into a temporary report, flattens it and opens the designer on
// it. If the designer reports a change, the edited page replaces the prepared one. The temporary
// report is freed on every path.
void TfrxPreview::Edit() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages)
        return;
    try {
        TfrxComponent* source = pages->GetPage(FPageNo - 1);
        if (!source)
            return;
        // A page of the same class (a dot-matrix page stays one) in a report of its own.
        const auto report = std::make_unique<TfrxReport>();
        // The copy is created with the temporary report as its owner. A class that is not a report
        // page ends the edit.
        auto* copy = dynamic_cast<TfrxReportPage*>(&source->ClassInfo().CreateComponent(*report));
        if (!copy)
            return;
        // The copy becomes the temporary report's page, so it is the one handed back as Pages(0)
        // after the designer.
        copy->SetParent(report.get());
        copy->AssignAll(source);
        // Flattening removes data bindings and bands, so the designer works on plain objects at
        // their places on the page.
        FlattenPageCopy(*copy);
        // A false result means that nothing was changed.
        if (!report->DesignPreviewPage())
            return;
        Lock();
        const TScopeExit unlock([this] { Unlock(true); });
        pages->ModifyPage(FPageNo - 1, report->Pages(0));
    } catch (const Exception&) {
        // Editing a page is offered, not required: a copy or a designer that fails changes nothing.
    }
}

// Lends the source pages to a temporary report's object list, so the designer shows them without
// copying them. This works only for TfrxPreviewPages.
void TfrxPreview::DesignSourcePages() {
    auto* pages = dynamic_cast<TfrxPreviewPages*>(PreviewPages());
    if (!pages)
        return;
    const auto report = std::make_unique<TLendingReport>();
    TfrxObjectsNotifyList& lent = report->ObjectsList();
    // The pages go back to their store before the report is freed, however the designer ends.
    const TScopeExit giveBack([&lent] { lent.Clear(); });
    for (int i = 0; i < pages->SourcePageCount(); ++i)
        lent.Add(pages->SourcePages(i));
    report->DesignReport();
}

void TfrxPreview::AddPage() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    // Passes the shown page's zero-based index, then lays the pages out again and re-selects the
    // same page number.
    pages->AddEmptyPage(FPageNo - 1);
    RelayoutPages();
    SetPageNo(FPageNo);
}

void TfrxPreview::DeletePage() {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (FRunning || !pages)
        return;
    // When the page number now reaches the count, the view moves back one page. For example, on
    // page 5 of 5 the count drops to 4 and the view moves to page 4.
    pages->DeletePage(FPageNo - 1);
    if (FPageNo >= PageCount())
        SetPageNo(FPageNo - 1);
    RelayoutPages();
    NotifyPageChanged();
}

// ---- Refreshing ------------------------------------------------------------------------------

void TfrxPreview::RefreshReport() {
    // Prepares the report again while keeping the scroll position, the zoom and the page number.
    // Nothing happens without a TfrxReport.
    auto* report = dynamic_cast<TfrxReport*>(Report());
    if (!report)
        return;
    // Saved here so they can be put back once the pages are rebuilt.
    const int horzPosition = FWorkspace->HorzPosition();
    const int vertPosition = FWorkspace->VertPosition();
    const int pageNo = FPageNo;
    // The current pages are sent a mouse-leave before they are rebuilt.
    if (TfrxCustomPreviewPages* pages = PreviewPages())
        pages->FireMouseLeave();
    Lock();
    FRefreshing = true;
    // The zoom is written back to the field directly after preparing, not through a setter.
    const long double zoom = FZoom;
    {
        // unlock is declared later, so it runs first; FRefreshing is still true during
        // Unlock(true) and is cleared after it.
        const TScopeExit notRefreshing([this] { FRefreshing = false; });
        const TScopeExit unlock([this] { Unlock(true); });
        const int current = FTabItems->CurTab();
        // Tab 0 is never treated as a detail tab: only a later tab that has a detail page and its
        // own prepared pages re-prepares just that page.
        const TfrxPreviewTabItem* tab =
            current > 0 && current < FTabItems->Count() ? FTabItems->GetItems(current) : nullptr;
        if (FTabItems->Count() > 1 && tab && !tab->DetailPage.empty() && tab->PreviewPages) {
            // A detail tab: its page alone, into the tab's own prepared pages.
            TfrxCustomPreviewPages* tabPages = tab->PreviewPages;
            tabPages->Clear();
            report->PreviewPagesList()->SetCurrent(tabPages);
            report->Engine()->SetPreviewPages(tabPages);
            auto* detailPage = dynamic_cast<TfrxReportPage*>(report->FindObject(tab->DetailPage));
            // The page is prepared only when the name resolves to a report page whose parent is
            // the report itself.
            if (detailPage && detailPage->Parent() == report)
                report->PreparePage(detailPage);
        } else {
            report->PrepareReport(true);
        }
        FZoom = zoom;
        FThumbnail->SetLocked(false);
        // The old page number is capped at the new count: page 7 with 5 pages left becomes page 5.
        SetPageNo(std::min(pageNo, PageCount()));
        RelayoutPages();
        RebuildOutline();
    }
    // The scroll positions are restored after the lock is released, outside the block.
    FWorkspace->SetHorzPosition(horzPosition);
    FWorkspace->SetVertPosition(vertPosition);
    FWorkspace->SetLocked(false);
    FWorkspace->Invalidate();
    FThumbnail->Invalidate();
    // Clamped in place: the page number is not to scroll the view just put back.
    if (FPageNo > PageCount())
        SetPageNo(PageCount());
}

// ---- Flattening a page copy ------------------------------------------------------------------

void FlattenPageCopy(TfrxComponent& page) {
    // Every view loses its data field, data set and restrictions. The children of each top-level
    // band then move onto the page at the same absolute place, and the bands are deleted.
    for (TfrxComponent* object : page.AllObjects())
        if (auto* view = dynamic_cast<TfrxView*>(object)) {
            view->SetDataField(String());
            view->SetDataSet(nullptr);
            view->SetRestrictions({});
        }
    // The bands are collected first, because moving children and deleting bands would change the
    // list while it is being walked.
    std::vector<TfrxBand*> bands;
    for (TfrxComponent* child : page.Objects().Items())
        if (auto* band = dynamic_cast<TfrxBand*>(child))
            bands.push_back(band);
    for (TfrxBand* band : bands) {
        // A copy of the children is taken, since reparenting removes each one from the band's
        // list.
        const std::vector<TfrxComponent*> children = band->Objects().Items();
        for (TfrxComponent* child : children) {
            // The position is taken before reparenting, while AbsLeft and AbsTop still go through
            // the band. For example, a band at top 100 with a child at top 20, on a page at 0,
            // gives the child a top of 120 on the page.
            const long double left = child->AbsLeft() - page.AbsLeft(), top = child->AbsTop() - page.AbsTop();
            // ParentFont is cleared before the move, so the object keeps its font instead of
            // taking the page's.
            child->SetParentFont(false);
            child->SetParent(&page);
            child->SetLeft(left);
            child->SetTop(top);
            // Bottom and client alignment would refit the object to the page, so it is set to none
            // and the object stays where it was placed.
            if (auto* view = dynamic_cast<TfrxView*>(child);
                view && (view->GetAlign() == baBottom || view->GetAlign() == baClient))
                view->SetAlign(baNone);
        }
    }
    // The bands are deleted only after every child has moved out, so no child is destroyed with
    // its band.
    for (TfrxBand* band : bands)
        std::unique_ptr<TfrxBand>(band).reset(); // the band leaves the page's list and its owner's
}

} // namespace vgl
