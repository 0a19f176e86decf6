// The preview's tabs: one per report or drill-down page shown, each remembering its pages, zoom
// and page number; the tab strip shows while more than one is open, and a detail tab can be
// closed with its button.

#include "report/ui/preview.h"

#include "report/ui/preview_detail.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/list.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/resource_strings.h"
#include "report/model/component_editors.h"
#include "report/model/report.h"
#include "report/model/view.h"
#include "report/ui/preview_window_interface.h"
#include "report/ui/search_form.h"

namespace vgl {

using namespace preview_detail;

namespace {

TfrxPreviewPagesList* PagesListOf(TfrxComponent* report) {
    // A report without services has no pages list; null then.
    IfrxReportServices* services = ReportServicesOf(report);
    return services ? services->PreviewPagesList() : nullptr;
}

TfrxCustomPreviewPages* CurrentPagesOf(TfrxComponent* report) {
    TfrxPreviewPagesList* list = PagesListOf(report);
    return list ? list->Current() : nullptr;
}

} // namespace

namespace preview_detail {

String TabNameOf(TfrxComponent* report) {
    IfrxReportServices* services = ReportServicesOf(report);
    // A tab is named by the report's file name without its directory, else by the component name,
    // and is empty for a null report.
    const String fileName = services ? services->FileName() : String();
    if (!fileName.empty())
        return ExtractFileName(fileName);
    return report ? report->Name() : String();
}

} // namespace preview_detail

// ---- Tabs ------------------------------------------------------------------------------------

TfrxPreviewTabs::TfrxPreviewTabs(TfrxPreview* preview)
    : TCollection(&TfrxPreviewTabItem::StaticClassInfo()), FPreview(preview) {}

TfrxPreviewTabItem* TfrxPreviewTabs::AddTab(TfrxComponent* report, const String& detailPage, const String& tabName,
                                            bool freeObjects) {
    // The current index is read before Add, which makes the new item the last one.
    const int current = FCurTab;
    auto* item = static_cast<TfrxPreviewTabItem*>(Add());
    item->Name = tabName;
    if (FPreview->ZoomMode() != zmDefault)
        item->ZoomMode = FPreview->ZoomMode();
    else
        item->Zoom = FPreview->Zoom();
    item->Report = report;
    item->PreviewPages = CurrentPagesOf(report);
    item->PageNo = 1;
    item->FreeObjects = freeObjects;
    // After Add, current < Count() - 1 means the current tab is an existing one, not the new item;
    // a detail tab then takes that tab's FreeObjects instead of the argument.
    if (!detailPage.empty() && current >= 0 && current < Count() - 1)
        item->FreeObjects = GetItems(current)->FreeObjects;
    item->DetailPage = detailPage;
    return item;
}

// Whether any tab other than index except shows report.
bool TfrxPreviewTabs::OtherTabShows(const TfrxComponent* report, int except) const {
    for (int i = 0; i < Count(); ++i)
        if (i != except && GetItems(i)->Report == report)
            return true;
    return false;
}

bool TfrxPreviewTabs::OtherTabShows(const TfrxCustomPreviewPages* previewPages, int except) const {
    for (int i = 0; i < Count(); ++i)
        if (i != except && GetItems(i)->PreviewPages == previewPages)
            return true;
    return false;
}

void TfrxPreviewTabs::DeleteTab(int index) {
    if (index < 0 || index >= Count())
        return;
    TfrxPreviewTabItem* item = GetItems(index);
    TfrxComponent* report = item->Report;
    if (report) {
        FPreview->AssignReportPreview(report, false);
        TfrxPreviewPagesList* list = PagesListOf(report);
        // A report another tab shows stays, whoever was to free it.
        if (item->FreeObjects && (!list || list->Count() == 1) && !OtherTabShows(report, index)) {
            // The fields are cleared before the delete so the item never holds a freed pointer.
            item->Report = nullptr;
            item->PreviewPages = nullptr;
            std::unique_ptr<TfrxComponent> owned(report);
            owned.reset();
        } else if (list && item->PreviewPages && !OtherTabShows(item->PreviewPages, index))
            list->Delete(item->PreviewPages);
    }
    Delete(index);
    // The current index moves to the left neighbour; deleting tab 0 leaves -1.
    FCurTab = index - 1;
}

void TfrxPreviewTabs::ClearItems() {
    // Tab 0 stays: the others are deleted from index 1, which shifts the rest down each time.
    while (Count() > 1)
        DeleteTab(1);
    FCurTab = 0;
}

void TfrxPreviewTabs::SetCurrentTab(int index) {
    if (Count() == 0 || index < 0 || index >= Count())
        return;
    TfrxPreviewWorkspace& workspace = FPreview->Workspace();
    // The tab being left stores its view (zoom mode, zoom only in default mode, scroll positions,
    // page number) so coming back restores it; nothing is stored when index is already current.
    if (index != FCurTab && FCurTab >= 0 && FCurTab < Count()) {
        TfrxPreviewTabItem* left = GetItems(FCurTab);
        left->ZoomMode = FPreview->ZoomMode();
        if (left->ZoomMode == zmDefault)
            left->Zoom = FPreview->Zoom();
        left->Left = workspace.HorzPosition();
        left->Top = workspace.VertPosition();
        left->PageNo = FPreview->PageNo();
    }
    FCurTab = index;
    TfrxPreviewTabItem* tab = GetItems(index);
    if (tab->Report) {
        TfrxPreviewPagesList* list = PagesListOf(tab->Report);
        if (list && tab->PreviewPages && list->IndexOf(tab->PreviewPages) >= 0)
            list->SetCurrent(tab->PreviewPages);
        FPreview->AssignReportPreview(tab->Report, true);
    }
    FPreview->SetPageNo(tab->PageNo);
    // A tab stored with page 0 opens at page 1 when pages exist, set directly rather than through
    // SetPageNo.
    if (tab->PageNo == 0 && FPreview->PageCount() > 0) {
        FPreview->FPageNo = 1;
        workspace.SetPageNo(1);
    }
    if (tab->ZoomMode != zmDefault)
        FPreview->SetZoomMode(tab->ZoomMode);
    else
        FPreview->SetZoom(tab->Zoom);
    workspace.UpdateScrollRanges();
    // The range grows so the stored Top is reachable: range 1000, page 600 and Top 700 give 400 <
    // 700, so the range becomes 1300.
    if (workspace.VertRange() - workspace.VertPage() < tab->Top)
        workspace.SetVertRange(Saturate(0LL + workspace.VertPage() + tab->Top));
    // The page number just restored stays: the layout may still be the one of the tab left.
    const bool locked = workspace.LockVScroll();
    workspace.SetLockVScroll(true);
    workspace.SetVertPosition(tab->Top);
    workspace.SetLockVScroll(locked);
    FPreview->RebuildOutline();
}

// ---- Tabs ------------------------------------------------------------------------------------

void TfrxPreview::AddPreviewTab(TfrxComponent* report, const String& tabName, const String& tabCaption,
                                bool freeObjects, TObject* detailPage) {
    // The close image is made first so the image list has one entry per tab, the new one included.
    AddTabCloseImage();
    Lock();
    const TScopeExit unlock([&] { Unlock(true); });
    FTabs->Tabs().AddObject(tabCaption.empty() ? tabName : tabCaption, report);
    const auto* page = dynamic_cast<const TComponent*>(detailPage);
    FTabItems->AddTab(report, page ? page->Name() : String(), tabName, freeObjects);
    ShowTabStrip(FTabs->Tabs().Count() > 1);
    FTabs->SetTabIndex(FTabs->Tabs().Count() - 1);
    TabSelected();
}

void TfrxPreview::AddPreviewTabOrSwitch(TfrxComponent* report, const String& tabName, const String& tabCaption,
                                        bool freeObjects, TObject* detailPage) {
    // A tab that already shows this report with its current pages is reused.
    if (HasTab(report)) {
        SwitchToTab(report);
        return;
    }
    AddPreviewTab(report, tabName.empty() ? TabNameOf(report) : tabName, tabCaption, freeObjects, detailPage);
}

void TfrxPreview::RemoveTab(int tabIndex) {
    if (tabIndex < 0 || tabIndex >= FTabItems->Count())
        return;
    const int count = FTabItems->Count();
    // selected is a neighbour of the tab going: the left one, or tab 1 when tab 0 goes; count is
    // taken before anything is deleted.
    const int selected = tabIndex == 0 ? 1 : tabIndex - 1;
    // The strip moves off the tab before it is deleted; -1 when no neighbour exists.
    FTabs->SetTabIndex(selected < count ? selected : -1);
    Lock();
    {
        const TScopeExit unlock([&] { Unlock(true); });
        if (tabIndex < FTabs->Tabs().Count())
            FTabs->Tabs().Delete(tabIndex);
        FTabItems->DeleteTab(tabIndex);
        // The neighbour's index after the deletion: with 3 tabs, removing 0 selects 1, which
        // becomes 0; removing 2 selects 1, which stays 1.
        const int now = selected >= count ? -1 : selected > tabIndex ? selected - 1 : selected;
        FTabs->SetTabIndex(now);
        if (now >= 0 && now < FTabItems->Count()) {
            AssignReportPreview(FTabItems->GetItems(now)->Report, true);
            // FCurTab is set to the new index first, so SetCurrentTab does not store the removed
            // tab's view into it.
            FTabItems->SetCurTab(now);
            FTabItems->SetCurrentTab(now);
        }
    }
    ShowTabStrip(FTabs->Tabs().Count() > 1);
    if (FTabItems->Count() > 0)
        return;
    // With no tab left, pages, outline and scroll ranges are emptied and the preview counts as not
    // initialized.
    FWorkspace->ClearPageList();
    FThumbnail->ClearPageList();
    RebuildOutline();
    FWorkspace->UpdateScrollRanges();
    FThumbnail->UpdateScrollRanges();
    FInitialized = false;
    Repaint();
}

bool TfrxPreview::HasTab(const String& tabName) {
    for (int i = 0; i < FTabItems->Count(); ++i)
        if (FTabItems->GetItems(i)->Name == tabName)
            return true;
    return false;
}

bool TfrxPreview::HasTab(TfrxComponent* report) {
    // A tab matches only with the report and the pages its list currently shows; the same report
    // showing other pages does not count.
    TfrxCustomPreviewPages* pages = CurrentPagesOf(report);
    for (int i = 0; i < FTabItems->Count(); ++i)
        if (const TfrxPreviewTabItem* item = FTabItems->GetItems(i);
            item->Report == report && item->PreviewPages == pages)
            return true;
    return false;
}

bool TfrxPreview::HasVisibleTabs() {
    return FTabs->Tabs().Count() > 1;
}

void TfrxPreview::SwitchToTab(const String& tabName) {
    for (int i = 0; i < FTabItems->Count(); ++i)
        if (FTabItems->GetItems(i)->Name == tabName) {
            FTabs->SetTabIndex(i);
            TabSelected();
            return;
        }
}

void TfrxPreview::SwitchToTab(TfrxComponent* report) {
    TfrxCustomPreviewPages* pages = CurrentPagesOf(report);
    for (int i = 0; i < FTabItems->Count(); ++i)
        if (const TfrxPreviewTabItem* item = FTabItems->GetItems(i);
            item->Report == report && item->PreviewPages == pages) {
            // TabSelected runs only when the tab changes, so the current view is not reloaded.
            if (i != FTabs->TabIndex()) {
                FTabs->SetTabIndex(i);
                TabSelected();
            }
            return;
        }
}

void TfrxPreview::ClearAllTabs() {
    // FCalledFromPreview is true for the whole clear and gets its old value back through the
    // guard, even when a step throws.
    const bool saved = std::exchange(FCalledFromPreview, true);
    const TScopeExit restore([this, saved] { FCalledFromPreview = saved; });
    // Each report showing in this preview is detached from it: the current one here, the first
    // tab's below.
    if (auto* report = dynamic_cast<TfrxReport*>(Report()); report && report->Preview() == this)
        report->SetPreview(nullptr);
    if (FTabItems->Count() > 0)
        if (TfrxPreviewTabItem* first = FTabItems->GetItems(0); first->Report) {
            TfrxPreviewPagesList* list = PagesListOf(first->Report);
            // The first tab's pages become the list's current ones again before the tabs go.
            if (list && first->PreviewPages && list->IndexOf(first->PreviewPages) >= 0)
                list->SetCurrent(first->PreviewPages);
            if (auto* report = dynamic_cast<TfrxReport*>(first->Report); report && report->Preview() == this)
                report->SetPreview(nullptr);
        }
    FTabItems->ClearItems();
    // The strip is cut back to the items left, which ClearItems makes at most one.
    while (FTabs->Tabs().Count() > FTabItems->Count())
        FTabs->Tabs().Delete(FTabs->Tabs().Count() - 1);
}

void TfrxPreview::TabSelected() {
    if (TfrxCustomPreviewPages* pages = PreviewPages())
        pages->FireMouseLeave();
    if (FTabs->TabIndex() < 0)
        return;
    Lock();
    const TScopeExit unlock([&] { Unlock(true); });
    FTabItems->SetCurrentTab(FTabs->TabIndex());
    // A search panel still open for the previous tab is closed by releasing the find button.
    if (IfrxPreviewWindow* window = OwnerWindow(); window && window->FindButtonDown())
        window->ReleaseFindButton();
}

void TfrxPreview::TabCloseClick(TMouseButton button, int x, int y) {
    const int index = FTabs->TabIndex();
    // Tab 0 has no close button; only the selected tab's button is tested.
    if (index <= 0)
        return;
    const TRect r = FTabs->TabRect(index);
    // The close glyph's hit box runs from 8 to 18 pixels right of the tab's left edge and from 6
    // to 18 pixels down.
    if (button == mbLeft && x >= r.Left + 8 && x <= r.Left + 18 && y >= 6 && y <= 18)
        RemoveTab(index);
}

void TfrxPreview::AddTabCloseImage() {
    // An image is added only while the list has no more entries than the strip has tabs, so each
    // tab gets one.
    if (FTabImgList->Count() > FTabs->Tabs().Count())
        return;
    constexpr TColor kMask = TColor(0x008080);
    TBitmap glyph(16, 16, pf24bit);
    glyph.Canvas().Brush().SetStyle(bsSolid);
    glyph.Canvas().Brush().SetColor(kMask);
    // The glyph is filled with the mask colour first, so every pixel the button image leaves
    // undrawn turns transparent in AddMasked.
    glyph.Canvas().FillRect(Rect(0, 0, 16, 16));
    const TImageList& images = frxResourcesInstance().PreviewButtonImages();
    if (images.Count() > 17)
        images.Draw(glyph.Canvas(), 0, 1, 17);
    FTabImgList->AddMasked(glyph, kMask);
}

void TfrxPreview::ShowTabStrip(bool value) {
    FTabs->SetVisible(value);
    // The save-all-tabs button shows only with the strip and with the export button enabled.
    if (IfrxPreviewWindow* window = ParentWindow())
        window->SetSaveAllTabsVisible(value && PreviewButtons().Contains(pbExport));
}

} // namespace vgl
