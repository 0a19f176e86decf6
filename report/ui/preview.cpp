#include "report/ui/preview.h"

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

VGL_DEFINE_ENUM(TfrxPreviewTool, u"ptHand", u"ptZoom")
VGL_DEFINE_CLASS(TfrxPreviewTabItem) {}
VGL_DEFINE_CLASS(TfrxPreviewTabs) {}
VGL_DEFINE_CLASS(TfrxPreviewControl) {}
VGL_DEFINE_CLASS(TfrxPreview) {}

namespace {

String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

int Saturate(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

TfrxPreviewPagesList* PagesListOf(TfrxComponent* report) {
    IfrxReportServices* services = ReportServicesOf(report);
    return services ? services->PreviewPagesList() : nullptr;
}

TfrxCustomPreviewPages* CurrentPagesOf(TfrxComponent* report) {
    TfrxPreviewPagesList* list = PagesListOf(report);
    return list ? list->Current() : nullptr;
}

/// The name a report's tab gets: its file name without the folder, else its name.
String TabNameOf(TfrxComponent* report) {
    IfrxReportServices* services = ReportServicesOf(report);
    const String fileName = services ? services->FileName() : String();
    if (!fileName.empty())
        return ExtractFileName(fileName);
    return report ? report->Name() : String();
}

/// Sort-menu tags (the image indexes of the entries) and tool-button tags.
constexpr int kImgAscending = 31, kImgDescending = 32, kImgUnsorted = 33;
constexpr int kTagSort = 0, kTagCollapse = 13, kTagExpand = 14;

constexpr Word kF3 = VK_F1 + 2;

} // namespace

// ---- Tabs ------------------------------------------------------------------------------------

TfrxPreviewTabs::TfrxPreviewTabs(TfrxPreview* preview)
    : TCollection(&TfrxPreviewTabItem::StaticClassInfo()), FPreview(preview) {}

TfrxPreviewTabItem* TfrxPreviewTabs::AddTab(TfrxComponent* report, const String& detailPage, const String& tabName,
                                            bool freeObjects) {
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
    if (!detailPage.empty() && current >= 0 && current < Count() - 1)
        item->FreeObjects = GetItems(current)->FreeObjects;
    item->DetailPage = detailPage;
    return item;
}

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
            item->Report = nullptr;
            item->PreviewPages = nullptr;
            std::unique_ptr<TfrxComponent> owned(report);
            owned.reset();
        } else if (list && item->PreviewPages && !OtherTabShows(item->PreviewPages, index))
            list->Delete(item->PreviewPages);
    }
    Delete(index);
    FCurTab = index - 1;
}

void TfrxPreviewTabs::ClearItems() {
    while (Count() > 1)
        DeleteTab(1);
    FCurTab = 0;
}

void TfrxPreviewTabs::SetCurrentTab(int index) {
    if (Count() == 0 || index < 0 || index >= Count())
        return;
    TfrxPreviewWorkspace& workspace = FPreview->Workspace();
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
    if (tab->PageNo == 0 && FPreview->PageCount() > 0) {
        FPreview->FPageNo = 1;
        workspace.SetPageNo(1);
    }
    if (tab->ZoomMode != zmDefault)
        FPreview->SetZoomMode(tab->ZoomMode);
    else
        FPreview->SetZoom(tab->Zoom);
    workspace.UpdateScrollRanges();
    if (workspace.VertRange() - workspace.VertPage() < tab->Top)
        workspace.SetVertRange(Saturate(0LL + workspace.VertPage() + tab->Top));
    // The page number just restored stays: the layout may still be the one of the tab left.
    const bool locked = workspace.LockVScroll();
    workspace.SetLockVScroll(true);
    workspace.SetVertPosition(tab->Top);
    workspace.SetLockVScroll(locked);
    FPreview->RebuildOutline();
}

// ---- The control's window --------------------------------------------------------------------

TfrxPreviewControl::TfrxPreviewControl(TComponent* owner) : TCustomControl(owner) {
    SetColor(clBtnFace);
    SetTabStop(true);
}

void TfrxPreviewControl::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    if (key != 0 && FPreview)
        FPreview->KeyDown(key, shift);
}

void TfrxPreviewControl::Paint() {
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(ColorToRGB(Color()));
    Canvas().FillRect(ClientRect());
    TCustomControl::Paint();
}

void TfrxPreviewControl::Resize() {
    TCustomControl::Resize();
    if (FPreview)
        FPreview->Resized();
}

bool TfrxPreviewControl::WantsKey(Word key) const {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

// ---- Construction ----------------------------------------------------------------------------

TfrxPreview::TfrxPreview(TComponent* owner)
    : TfrxCustomPreview(owner), FOutlineColor(clWindow), FTabItems(std::make_unique<TfrxPreviewTabs>(this)),
      FTabImgList(std::make_unique<TImageList>(16, 16)) {
    SetPreviewScaleFactor(1);
    TImageList* previewImages = &frxResourcesInstance().PreviewButtonImages();
    FControl = new TfrxPreviewControl(this);

    // The outline's context menu and the sort menu.
    FOutlinePopup = new TPopupMenu(this);
    FOutlinePopup->SetImages(previewImages);
    const auto addOutlineItem = [this](const char16_t* key, int image, std::function<void()> action) {
        auto* item = new TMenuItem(FOutlinePopup);
        item->SetCaption(Res(key));
        item->SetImageIndex(image);
        item->OnClick = [action = std::move(action)](TObject*) { action(); };
        FOutlinePopup->Items().Add(item);
    };
    addOutlineItem(u"601", 13, [this] {
        OutlineTree().FullCollapse();
        FocusWorkspace();
    });
    addOutlineItem(u"600", 14, [this] {
        OutlineTree().FullExpand();
        if (TTreeNode* first = OutlineTree().Items().GetFirstNode())
            OutlineTree().SetTopItem(first);
        FocusWorkspace();
    });
    BuildSortPopup();

    // The tab strip.
    FTabs = new TTabControl(this);
    FTabs->SetParent(FControl);
    FTabs->SetAlign(alTop);
    FTabs->SetHeight(22);
    FTabs->SetVisible(false);
    FTabs->SetImages(FTabImgList.get());
    FTabs->OnChange = [this](TObject*) { TabSelected(); };
    FTabs->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
        TabCloseClick(button, x, y);
    };

    // The outline pane with its sort, collapse and expand buttons.
    FOutline = new TfrxTreePanel(this);
    FOutline->SetParent(FControl);
    FOutline->SetAlign(alLeft);
    FOutline->SetBevelOuter(bvNone);
    FOutline->SetBorderStyle(bsNone);
    OutlineTree().SetHideSelection(false);
    OutlineTree().OnClick = [this](TObject*) { OutlineNodeClick(); };
    FOutline->SetPopupMenu(FOutlinePopup);
    OutlineTree().SetPopupMenu(FOutlinePopup);
    FOutline->SetToolImageList(previewImages);
    TfrxToolPanel& tools = FOutline->ToolPanel();
    tools.SetParentBackground(false);
    FSortButton = tools.AddButton(kImgUnsorted, Res(u"4117"), kTagSort, fbsDropDownButton);
    tools.AddButton(13, Res(u"601"), kTagCollapse);
    tools.AddButton(14, Res(u"600"), kTagExpand);
    tools.OnBtnClick = [this](TObject* sender) { OutlineToolClick(sender); };

    FFindSplitter = new TSplitter(this);
    FFindSplitter->SetParent(FControl);
    FFindSplitter->SetAlign(alRight);
    FFindSplitter->SetVisible(false);
    FFindSplitter->OnMoved = [this](TObject*) { RelayoutPages(); };

    if (!ComponentState().Contains(csDesigning)) {
        FSearchFrm = new TfrxSearchForm(this);
        FSearchFrm->SetAlign(alRight);
        FSearchFrm->SetVisible(false);
    }

    FThumbnail = new TfrxPreviewWorkspace(this);
    FThumbnail->SetParent(FControl);
    FThumbnail->SetAlign(alLeft);
    FThumbnail->SetVisible(false);
    FThumbnail->SetZoom(0.1L);
    FThumbnail->SetIsThumbnail(true);
    FThumbnail->SetPreview(this);

    FSplitter = new TSplitter(this);
    FSplitter->SetParent(FControl);
    FSplitter->SetAlign(alLeft);
    FSplitter->SetBounds(FOutline->Width() + 1, 0, 4, FSplitter->Height());
    FSplitter->OnMoved = [this](TObject*) { RelayoutPages(); };

    FWorkspace = new TfrxPreviewWorkspace(this);
    FWorkspace->SetParent(FControl);
    FWorkspace->SetAlign(alClient);
    FWorkspace->SetPreview(this);
    FWorkspace->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) { KeyDown(key, shift); };

    FMessagePanel = new TPanel(this);
    FMessagePanel->SetParent(FControl);
    FMessagePanel->SetVisible(false);
    FMessagePanel->SetBounds(0, 0, 0, 0);
    FMessageLabel = new TLabel(this);
    FMessageLabel->SetParent(FMessagePanel);
    FMessageLabel->SetAutoSize(false);
    FMessageLabel->SetAlignment(taCenter);
    FMessageLabel->SetBounds(4, 20, 255, 20);

    SetOutlineColor(clWindow);
    SetUseReportHints(true);
    SetInPlaceEditorsList(frxComponentEditorsInstance().CreateEditorsInstances(evPreview, FWorkspace));
    FControl->SetBounds(0, 0, 100, 100);
    FControl->SetPreview(this);
}

TfrxPreview::~TfrxPreview() {
    FControl->SetPreview(nullptr);
    try {
        ClearAllTabs();
        // A first tab that was given its report frees it too.
        if (FTabItems->Count() > 0)
            if (TfrxPreviewTabItem* first = FTabItems->GetItems(0); first->FreeObjects && first->Report) {
                std::unique_ptr<TfrxComponent> owned(std::exchange(first->Report, nullptr));
                owned.reset();
            }
    } catch (...) {
        // Nothing may leave a destructor; the tabs go with the control either way.
    }
    FWorkspace->SetPreview(nullptr);
    FThumbnail->SetPreview(nullptr);
}

// ---- Window helpers --------------------------------------------------------------------------

IfrxPreviewWindow* TfrxPreview::OwnerWindow() const {
    return dynamic_cast<IfrxPreviewWindow*>(Owner());
}

IfrxPreviewWindow* TfrxPreview::ParentWindow() const {
    return dynamic_cast<IfrxPreviewWindow*>(FControl->Parent());
}

void TfrxPreview::AssignReportPreview(TfrxComponent* report, bool toThis) {
    auto* r = dynamic_cast<TfrxReport*>(report);
    if (!r || (!toThis && r->Preview() != this))
        return;
    const bool saved = std::exchange(FCalledFromPreview, true);
    const TScopeExit restore([this, saved] { FCalledFromPreview = saved; });
    r->SetPreview(toThis ? this : nullptr);
}

int TfrxPreview::LayoutWidth(const TfrxPreviewWorkspace& workspace) const {
    return workspace.Width() - Screen()->ScrollBarWidth() - 26;
}

void TfrxPreview::Resized() {
    if (PreviewPages() && PageCount() > 0)
        RelayoutPages();
}

void TfrxPreview::FocusWorkspace() {
    if (FWorkspace->CanFocus())
        FWorkspace->SetFocus();
}

void TfrxPreview::FocusPreview() {
    if (FControl->CanFocus())
        FControl->SetFocus();
}

void TfrxPreview::PreviewClick() {
    if (OnClick)
        OnClick(this);
}

void TfrxPreview::PreviewDblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

TfrxPreviewButtons TfrxPreview::PreviewButtons() const {
    const auto* report = dynamic_cast<const TfrxReport*>(Report());
    return report ? report->PreviewOptions()->Buttons() : TfrxPreviewButtons{};
}

// ---- Properties ------------------------------------------------------------------------------

void TfrxPreview::SetOutlineColor(TColor value) {
    FOutlineColor = value;
    FOutline->SetColor(value);
    OutlineTree().SetColor(value);
}

bool TfrxPreview::GetOutlineVisible() const {
    return FOutline->Visible();
}

void TfrxPreview::SetOutlineVisible(bool value) {
    const bool changed = FOutline->Visible() != value;
    FOutline->SetVisible(value);
    if (FControl->UseRightToLeftAlignment())
        FOutline->SetLeft(FControl->Width());
    if (value)
        FThumbnail->SetVisible(false);
    FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
    if (IfrxPreviewWindow* window = OwnerWindow())
        window->SetOutlineButtonDown(value);
    if (changed)
        RelayoutPages();
}

bool TfrxPreview::ThumbnailVisible() const {
    return FThumbnail->Visible();
}

void TfrxPreview::SetThumbnailVisible(bool value) {
    const bool changed = FThumbnail->Visible() != value;
    FThumbnail->SetVisible(value);
    if (FControl->UseRightToLeftAlignment())
        FThumbnail->SetLeft(FControl->Width());
    if (value) {
        FOutline->SetVisible(false);
        FThumbnail->SetHorzPosition(FThumbnail->HorzPosition());
        FThumbnail->SetVertPosition(FThumbnail->VertPosition());
    }
    FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
    if (IfrxPreviewWindow* window = OwnerWindow())
        window->SetThumbnailButtonDown(value);
    if (changed)
        RelayoutPages();
}

int TfrxPreview::OutlineWidth() const {
    return FOutline->Width();
}

void TfrxPreview::SetOutlineWidth(int value) {
    FOutline->SetWidth(value);
    if (ComponentState().Contains(csDesigning))
        return;
    FThumbnail->SetWidth(value);
    if (FSearchFrm)
        FSearchFrm->SetWidth(value);
}

bool TfrxPreview::FindFmVisible() const {
    return FSearchFrm && FSearchFrm->Visible();
}

void TfrxPreview::SetFindFmVisible(bool value) {
    if (!FSearchFrm)
        return;
    const bool changed = FSearchFrm->Visible() != value;
    if (value) {
        PreviewSearchState().SearchText.clear();
        if (FSearchFrm->Parent() != FControl) {
            // The panel docks at the right edge, its splitter just left of it.
            FSearchFrm->SetParent(FControl);
            FFindSplitter->SetParent(nullptr);
            FFindSplitter->SetParent(FControl);
        }
    }
    FSearchFrm->CleartrvFind();
    FSearchFrm->trvFind()->OnChange = [this](TObject*, TTreeNode* node) { SearchResultSelect(node); };
    FSearchFrm->btnFind()->OnClick = [this](TObject*) { SearchButtonClick(); };
    FSearchFrm->SetVisible(value);
    FFindSplitter->SetVisible(value);
    if (!value)
        PreviewSearchState().Found = false;
    if (IfrxPreviewWindow* window = OwnerWindow())
        window->SetFindButtonDown(value);
    if (changed)
        RelayoutPages();
}

void TfrxPreview::SetHighlightEditable(bool value) {
    FWorkspace->SetHighlightEditable(value);
    FWorkspace->Invalidate();
}

int TfrxPreview::PageCount() const {
    TfrxCustomPreviewPages* pages = PreviewPages();
    return pages ? pages->Count() : 0;
}

TfrxComponent* TfrxPreview::Report() const {
    const int current = FTabItems->CurTab();
    return current >= 0 && current < FTabItems->Count() ? FTabItems->GetItems(current)->Report : nullptr;
}

// ---- Navigation ------------------------------------------------------------------------------

void TfrxPreview::SetPageNo(int value) {
    value = std::min(std::max(value, 1), PageCount());
    const bool locked = FWorkspace->LockVScroll();
    FWorkspace->SetLockVScroll(true);
    const TScopeExit unlock([this, locked] { FWorkspace->SetLockVScroll(locked); });
    ApplyPageNo(value);
    FWorkspace->ScrollToPage(value);
    FThumbnail->ScrollToPage(value);
    NotifyPageChanged();
}

void TfrxPreview::ApplyPageNo(int value) {
    const bool changed = value != FPageNo;
    FPageNo = value;
    FWorkspace->SetPageNo(value);
    FThumbnail->SetPageNo(value);
    if (changed) {
        FWorkspace->Invalidate();
        FThumbnail->Invalidate();
    }
}

void TfrxPreview::NotifyPageChanged() {
    if (OnPageChanged)
        OnPageChanged(this, FPageNo);
}

void TfrxPreview::SetPosition(int pageNo, int top) {
    pageNo = std::max(std::min(pageNo, PageCount()), 1);
    FWorkspace->SetPosition(pageNo, top);
}

void TfrxPreview::GoToFoundPage() {
    FWorkspace->SetDisableUpdate(true);
    const TScopeExit enable([this] { FWorkspace->SetDisableUpdate(false); });
    SetPageNo(FWorkspace->LastFoundPage() + 1);
}

void TfrxPreview::SetZoom(long double value) {
    if (!(value >= 0.25L))
        value = 0.25L;
    // The A4 page every empty layout shows must fit at the zoom as well.
    FWorkspace->PageList().GetPageBounds(-1, FWorkspace->ClientWidth(), value);
    const long double oldZoom = FZoom;
    const TfrxZoomMode oldMode = FZoomMode;
    FZoom = value;
    FZoomMode = zmDefault;
    try {
        RelayoutPages();
    } catch (const ERangeError&) {
        FZoom = oldZoom;
        FZoomMode = oldMode;
        RelayoutPages();
        throw;
    }
}

void TfrxPreview::SetZoomMode(TfrxZoomMode value) {
    const long double oldZoom = FZoom;
    const TfrxZoomMode oldMode = FZoomMode;
    FZoomMode = value;
    try {
        RelayoutPages();
    } catch (const ERangeError&) {
        FZoom = oldZoom;
        FZoomMode = oldMode;
        RelayoutPages();
        throw;
    }
}

void TfrxPreview::KeyDown(Word& key, TShiftState shift) {
    TfrxPreviewWorkspace& w = *FWorkspace;
    const bool ctrl = shift.Contains(ssCtrl);
    const auto vert = [&w](long long by) { w.SetVertPosition(Saturate(0LL + w.VertPosition() + by)); };
    const auto horz = [&w](long long by) { w.SetHorzPosition(Saturate(0LL + w.HorzPosition() + by)); };
    switch (key) {
    case VK_UP:
        vert(-8);
        break;
    case VK_DOWN:
        vert(8);
        break;
    case VK_LEFT:
        horz(-8);
        break;
    case VK_RIGHT:
        horz(8);
        break;
    case VK_PRIOR:
        if (ctrl)
            SetPageNo(FPageNo - 1);
        else
            vert(-300);
        break;
    case VK_NEXT:
        if (ctrl)
            SetPageNo(FPageNo + 1);
        else
            vert(300);
        break;
    case VK_HOME:
        SetPageNo(1);
        break;
    case VK_END:
        SetPageNo(PageCount());
        break;
    default:
        CommandKey(key, shift);
        break;
    }
}

void TfrxPreview::CommandKey(Word key, TShiftState shift) {
    const TfrxPreviewButtons buttons = PreviewButtons();
    if (key == kF3 && buttons.Contains(pbFind)) {
        FindNext();
        return;
    }
    if (!shift.Contains(ssCtrl))
        return;
    switch (key) {
    case 'P':
        if (buttons.Contains(pbPrint))
            Print();
        break;
    case 'S':
        if (buttons.Contains(pbSave))
            SaveToFile();
        break;
    case 'F':
        if (buttons.Contains(pbFind))
            Find();
        break;
    case 'O':
        if (buttons.Contains(pbLoad))
            LoadFromFile();
        break;
    default:
        break;
    }
}

void TfrxPreview::MouseWheelScroll(int delta, TShiftState shift, TPoint mousePos, bool horz) {
    if (FWorkspace->HandleMouseWheel(shift, delta, mousePos) || delta == 0)
        return;
    const int notch = delta > 0 ? 1 : -1;
    if (shift.Contains(ssCtrl)) {
        long double zoom = FZoom + notch / 10.0L;
        if (zoom < 0.3L)
            zoom = 0.3L;
        SetZoom(zoom);
    } else if (horz)
        FWorkspace->SetHorzPosition(Saturate(0LL + FWorkspace->HorzPosition() - notch * 20LL));
    else
        FWorkspace->SetVertPosition(Saturate(0LL + FWorkspace->VertPosition() - notch * 20LL));
}

// ---- Layout ----------------------------------------------------------------------------------

void TfrxPreview::RelayoutPages() {
    if ((FLocks > 0 && !FRefreshing) || PageCount() == 0)
        return;
    FAllowF3 = false;
    FWorkspace->InvalidateEMFImage();
    TfrxCustomPreviewPages* pages = PreviewPages();
    const TfrxPoint size = pages->GetPageSize(FPageNo - 1);
    if (size.Y == 0)
        return;
    const int scrollBar = Screen()->ScrollBarWidth();
    switch (FZoomMode) {
    case zmWholePage: {
        const int v = PageCount() > 1 ? scrollBar : 0;
        const long double w = std::max(1, FWorkspace->Width() - v - 26);
        const long double h = std::max(1, FWorkspace->Height() - 26);
        FZoom = size.X / w > size.Y / h || std::isnan(size.X / w) ? w / size.X : h / size.Y;
        break;
    }
    case zmPageWidth:
        // As for the whole page, the width used is at least 1; a page without width keeps the zoom.
        if (size.X > 0)
            FZoom = std::max(1, FWorkspace->Width() - scrollBar - 26) / size.X;
        break;
    default:
        break;
    }
    FWorkspace->SetZoom(FZoom);
    FThumbnail->SetZoom(0.1L * PreviewScaleFactor());
    FWorkspace->ClearPageList();
    FThumbnail->ClearPageList();
    const int count = PageCount();
    for (int i = 0; i < count; ++i) {
        const TfrxPoint pageSize = pages->GetPageSize(i);
        FWorkspace->AddPage(pageSize.X, pageSize.Y);
        if (!FRunning)
            FThumbnail->AddPage(pageSize.X, pageSize.Y);
    }
    FWorkspace->CalcPageBounds(LayoutWidth(*FWorkspace));
    if (!FRunning)
        FThumbnail->CalcPageBounds(LayoutWidth(*FThumbnail));
    FWorkspace->UpdateScrollRanges();
    FThumbnail->UpdateScrollRanges();
    FWorkspace->SetHorzPosition(FWorkspace->HorzPosition());
    FWorkspace->SetVertPosition(FWorkspace->VertPosition());
    // The whole page is shown from its top, as the new layout places it.
    if (FZoomMode == zmWholePage)
        FWorkspace->SetPosition(std::max(1, std::min(FPageNo, count)), 0);
    if (!FRefreshing) {
        FWorkspace->Invalidate();
        FThumbnail->Invalidate();
    }
    if (IfrxPreviewWindow* window = OwnerWindow())
        window->UpdateZoom();
}

void TfrxPreview::ShowMessage(const String& s) {
    FMessagePanel->SetBounds((Width() - 260) / 2, (Height() - 75) / 3, 260, 75);
    FMessageLabel->SetCaption(s);
    FMessagePanel->Show();
}

void TfrxPreview::HideMessage() {
    FMessagePanel->Hide();
}

void TfrxPreview::Cancel() {
    if (!FRunning)
        return;
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        services->SetTerminated(true);
}

void TfrxPreview::Clear() {
    if (FRunning)
        return;
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages)
        return;
    Lock();
    try {
        pages->Clear();
    } catch (...) {
        try {
            Unlock(true);
        } catch (...) {
        }
        throw;
    }
    Unlock(true);
    FWorkspace->ClearPageList();
    FThumbnail->ClearPageList();
    RebuildOutline();
    SetPageNo(1);
    FWorkspace->SetHorzRange(0);
    FWorkspace->SetVertRange(0);
    if (FThumbnail->Visible()) {
        FThumbnail->SetHorzRange(0);
        FThumbnail->SetVertRange(0);
    }
}

// ---- The preview base ------------------------------------------------------------------------

void TfrxPreview::ContentChanged(TfrxComponent* object, bool refresh, bool modified) {
    TfrxCustomPreview::ContentChanged(object, refresh, modified);
    auto* report = dynamic_cast<TfrxReport*>(Report());
    auto* component = dynamic_cast<TfrxReportComponent*>(object);
    if (report && component && !component->OnContentChanged.empty()) {
        TList more;
        Variant params = VarArrayOf({Variant::FromObject(object), Variant::FromObject(&more), Variant(true)});
        report->DoParamEvent(component->OnContentChanged, params);
        if (TfrxCustomPreviewPages* pages = PreviewPages())
            for (int i = 0; i < more.Count(); ++i)
                if (auto* view = dynamic_cast<TfrxView*>(more.Get(i)))
                    pages->ModifyObject(view);
    }
    if (refresh)
        Repaint();
}

bool TfrxPreview::Init(TfrxComponent* report, TfrxCustomPreviewPages* previewPages) {
    if (FCalledFromPreview)
        return false;
    if (FInitialized && FEachReportInTab) {
        AddPreviewTabOrSwitch(report, String(), String(), false, nullptr);
        return false;
    }
    FPreviewForm = ParentWindow() ? FControl->Parent() : nullptr;
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.Found = false;
    search.LastFoundRecord = -1;
    FWorkspace->SetLastFoundPage(0);
    FAllowF3 = false;
    if (FInitialized) {
        const int current = FTabItems->CurTab();
        if (current >= 0 && current < FTabItems->Count()) {
            FTabItems->GetItems(current)->Report = report;
            FTabItems->GetItems(current)->PreviewPages = previewPages;
        }
        SwitchToTab(report);
        return true;
    }
    auto* r = dynamic_cast<TfrxReport*>(report);
    TfrxPreviewOptions* options = r ? r->PreviewOptions() : nullptr;
    if (options) {
        if (options->ZoomMode() != zmDefault)
            SetZoomMode(options->ZoomMode());
        else
            SetZoom(options->Zoom());
    }
    const String name = TabNameOf(report);
    AddPreviewTab(report, name, name, false, nullptr);
    FInitialized = true;
    if (options) {
        const long double width = options->OutlineWidth() * PreviewScaleFactor();
        SetOutlineWidth(std::isfinite(width) ? int(Round(std::clamp<long double>(width, 0, kLayoutLimit))) : 0);
        SetOutlineVisible(options->OutlineVisible());
        SetThumbnailVisible(options->ThumbnailVisible());
    }
    if (FControl->UseRightToLeftAlignment()) {
        if (!OwnerWindow())
            FControl->FlipChildren(true);
        if (options)
            options->SetRTLPreview(true);
        FWorkspace->SetRTLLanguage(true);
    }
    RelayoutPages();
    RebuildOutline();
    SetPageNo(1);
    return true;
}

void TfrxPreview::UnInit(TfrxComponent* report) {
    if (FCalledFromPreview)
        return;
    // The report goes to another preview or is being freed: its tabs go without freeing it.
    for (int i = FTabItems->Count() - 1; i >= 0 && i < FTabItems->Count(); --i)
        if (TfrxPreviewTabItem* item = FTabItems->GetItems(i); item->Report == report) {
            item->FreeObjects = false;
            RemoveTab(i);
        }
}

bool TfrxPreview::Lock() {
    if (++FLocks != 1)
        return false;
    FWorkspace->SetLocked(true);
    FThumbnail->SetLocked(true);
    return true;
}

void TfrxPreview::Unlock(bool doUpdate) {
    if (FLocks == 0 || --FLocks > 0)
        return;
    HideMessage();
    FWorkspace->SetLocked(false);
    FThumbnail->SetLocked(false);
    if (!doUpdate)
        return;
    RelayoutPages();
    FWorkspace->Invalidate();
    FThumbnail->Invalidate();
}

void TfrxPreview::PreviewPagesChanged() {
    Repaint();
}

void TfrxPreview::SetHint(const String& value) {
    TfrxCustomPreview::SetHint(value);
    FWorkspace->SetHint(value);
}

void TfrxPreview::SetShowHint(bool value) {
    TfrxCustomPreview::SetShowHint(value);
    FWorkspace->SetShowHint(value);
}

void TfrxPreview::SetStatusText(const String& value, bool isHint) {
    IfrxPreviewWindow* window = OwnerWindow();
    if (!window)
        window = ParentWindow();
    if (window)
        window->SetMessageText(value, isHint);
}

void TfrxPreview::Repaint() {
    FControl->Invalidate();
}

void TfrxPreview::RefreshThumbnails() {
    FThumbnail->Invalidate();
}

// ---- Progress --------------------------------------------------------------------------------

void TfrxPreview::InternalOnProgressStart(TObject*, int, int) {
    if (FRefreshing)
        return;
    Clear();
    if (auto* report = dynamic_cast<TfrxReport*>(Report()))
        report->DrillState().Clear();
    FRunning = true;
    if (IfrxPreviewWindow* window = OwnerWindow())
        window->UpdateCommandStates();
}

void TfrxPreview::InternalOnProgress(TObject*, int, int progress) {
    if (FRefreshing) {
        NotifyPageChanged();
        return;
    }
    IfrxReportServices* services = ReportServicesOf(Report());
    TfrxCustomEngine* engine = services ? services->Engine() : nullptr;
    const bool finalPass = engine && engine->FinalPass();
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (finalPass && pages && progress >= 0 && progress < 50 && progress < pages->Count()) {
        const TfrxPoint size = pages->GetPageSize(progress);
        FWorkspace->AddPage(size.X, size.Y);
        FWorkspace->CalcPageBounds(LayoutWidth(*FWorkspace));
    }
    const std::uint32_t now = UIClock()->TickCount();
    if (progress == 0) {
        SetPageNo(1);
        if (finalPass)
            RelayoutPages();
        if (IfrxPreviewWindow* window = OwnerWindow())
            window->SetCloseCaption(Res(u"clCancel"));
        FTick = now;
    } else if (progress == 1) {
        const std::uint32_t elapsed = now - FTick;
        FTick = elapsed < 5 ? 50 : elapsed < 10 ? 20 : 5;
        SetPageNo(1);
        if (finalPass)
            RelayoutPages();
    } else if (FTick != 0 && progress % FTick == 0) {
        NotifyPageChanged();
        if (finalPass)
            FWorkspace->UpdateScrollRanges();
    }
    Application().ProcessMessages();
}

void TfrxPreview::InternalOnProgressStop(TObject*, int, int) {
    if (FRefreshing)
        return;
    FRunning = false;
    NotifyPageChanged();
    FWorkspace->UpdateScrollRanges();
    FThumbnail->UpdateScrollRanges();
    RelayoutPages();
    RebuildOutline();
    if (IfrxPreviewWindow* window = OwnerWindow()) {
        window->SetCloseCaption(Res(u"clClose"));
        window->SetStatusPanelText(1, String());
        window->UpdateCommandStates();
    }
}

// ---- Outline ---------------------------------------------------------------------------------

const TfrxPreview::TOutlineTarget* TfrxPreview::OutlineTargetOf(const TTreeNode* node) {
    return node ? static_cast<const TOutlineTarget*>(node->Data()) : nullptr;
}

void TfrxPreview::RebuildOutline() {
    TfrxTreeView& tree = OutlineTree();
    TTreeNodes& items = tree.Items();
    items.BeginUpdate();
    const TScopeExit endUpdate([&items] { items.EndUpdate(); });
    // Every node shows while the tree is rebuilt (hidden nodes would keep their old targets).
    const String filter = tree.LastFilter();
    tree.ResetFilter();
    items.Clear();
    FOutlineTargets.clear();
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (pages && pages->Outline()) {
        TfrxCustomOutline& outline = *pages->Outline();
        outline.LevelRoot();
        AddOutlineLevel(outline, nullptr);
        outline.LevelRoot();
    }
    if (!filter.empty())
        tree.Filter(filter);
    if (!pages)
        return;
    const auto* report = dynamic_cast<const TfrxReport*>(Report());
    if (report && report->PreviewOptions()->OutlineExpand())
        tree.FullExpand();
    if (TTreeNode* first = items.GetFirstNode())
        tree.SetTopItem(first);
}

void TfrxPreview::AddOutlineLevel(TfrxCustomOutline& outline, TTreeNode* parent) {
    const int count = outline.Count();
    for (int i = 0; i < count; ++i) {
        String text;
        int page = 0, top = 0;
        outline.GetItem(i, text, page, top);
        auto target = std::make_unique<TOutlineTarget>();
        target->PageNo = Saturate(page + 1LL);
        target->Top = top;
        TTreeNode* node = OutlineTree().Items().AddChildObject(parent, text, target.get());
        FOutlineTargets.push_back(std::move(target));
        outline.LevelDown(i);
        AddOutlineLevel(outline, node);
        outline.LevelUp();
    }
}

void TfrxPreview::OutlineNodeClick() {
    const TOutlineTarget* target = OutlineTargetOf(OutlineTree().Selected());
    if (!target)
        return;
    SetPosition(target->PageNo, target->Top);
    ApplyPageNo(std::max(std::min(target->PageNo, PageCount()), 1));
    FocusPreview();
}

void TfrxPreview::OutlineToolClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) {
        const TfrxTreeSortType sortType = item->Tag() == kImgAscending    ? dtsAscending
                                          : item->Tag() == kImgDescending ? dtsDescending
                                                                          : dtsUnsorted;
        if (sortType != FOutlineTreeSortType)
            SetOutlineTreeSortType(sortType);
        return;
    }
    auto* button = dynamic_cast<TControl*>(sender);
    if (!button)
        return;
    TTreeNodes& items = OutlineTree().Items();
    switch (button->Tag()) {
    case kTagSort:
        FSortPopUp->Popup(button->ClientToScreen(Point(0, button->Height())));
        break;
    case kTagCollapse: {
        items.BeginUpdate();
        const TScopeExit endUpdate([&items] { items.EndUpdate(); });
        OutlineTree().FullCollapse();
        break;
    }
    case kTagExpand: {
        items.BeginUpdate();
        const TScopeExit endUpdate([&items] { items.EndUpdate(); });
        OutlineTree().FullExpand();
        break;
    }
    default:
        break;
    }
}

void TfrxPreview::BuildSortPopup() {
    FSortPopUp = new TPopupMenu(this);
    FSortPopUp->SetImages(&frxResourcesInstance().PreviewButtonImages());
    const struct {
        const char16_t* Key;
        int Image;
    } entries[] = {{u"4330", kImgUnsorted}, {u"4328", kImgAscending}, {u"4329", kImgDescending}};
    for (const auto& entry : entries) {
        auto* item = new TMenuItem(FSortPopUp);
        item->SetCaption(Res(entry.Key));
        item->SetImageIndex(entry.Image);
        item->SetRadioItem(true);
        item->SetTag(entry.Image);
        item->SetChecked(entry.Image == kImgUnsorted);
        item->OnClick = [this](TObject* sender) { OutlineToolClick(sender); };
        FSortPopUp->Items().Add(item);
    }
}

void TfrxPreview::SetOutlineTreeSortType(TfrxTreeSortType value) {
    if (value == FOutlineTreeSortType)
        return;
    FOutlineTreeSortType = value;
    ApplyOutlineSort();
}

void TfrxPreview::ApplyOutlineSort() {
    const int image = FOutlineTreeSortType == dtsAscending    ? kImgAscending
                      : FOutlineTreeSortType == dtsDescending ? kImgDescending
                                                              : kImgUnsorted;
    FSortButton->SetImageIndex(image);
    for (int i = 0; i < FSortPopUp->Items().Count(); ++i)
        if (TMenuItem* item = FSortPopUp->Items().Items(i); item->Tag() == image)
            item->SetChecked(true);
    switch (FOutlineTreeSortType) {
    case dtsAscending:
        OutlineTree().AlphaSort(true);
        break;
    case dtsDescending:
        // Code-unit order, reversed.
        OutlineTree().CustomSort(
            [](TTreeNode* a, TTreeNode* b, std::intptr_t) {
                const int order = b->Text().compare(a->Text());
                return order < 0 ? -1 : order > 0 ? 1 : 0;
            },
            0, true);
        break;
    default:
        RebuildOutline();
        break;
    }
}

// ---- Tabs ------------------------------------------------------------------------------------

void TfrxPreview::AddPreviewTab(TfrxComponent* report, const String& tabName, const String& tabCaption,
                                bool freeObjects, TObject* detailPage) {
    AddTabCloseImage();
    Lock();
    try {
        FTabs->Tabs().AddObject(tabCaption.empty() ? tabName : tabCaption, report);
        const auto* page = dynamic_cast<const TComponent*>(detailPage);
        FTabItems->AddTab(report, page ? page->Name() : String(), tabName, freeObjects);
        ShowTabStrip(FTabs->Tabs().Count() > 1);
        FTabs->SetTabIndex(FTabs->Tabs().Count() - 1);
        TabSelected();
    } catch (...) {
        try {
            Unlock(true);
        } catch (...) {
        }
        throw;
    }
    Unlock(true);
}

void TfrxPreview::AddPreviewTabOrSwitch(TfrxComponent* report, const String& tabName, const String& tabCaption,
                                        bool freeObjects, TObject* detailPage) {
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
    const int selected = tabIndex == 0 ? 1 : tabIndex - 1;
    FTabs->SetTabIndex(selected < count ? selected : -1);
    Lock();
    try {
        if (tabIndex < FTabs->Tabs().Count())
            FTabs->Tabs().Delete(tabIndex);
        FTabItems->DeleteTab(tabIndex);
        const int now = selected >= count ? -1 : selected > tabIndex ? selected - 1 : selected;
        FTabs->SetTabIndex(now);
        if (now >= 0 && now < FTabItems->Count()) {
            AssignReportPreview(FTabItems->GetItems(now)->Report, true);
            FTabItems->SetCurTab(now);
            FTabItems->SetCurrentTab(now);
        }
    } catch (...) {
        try {
            Unlock(true);
        } catch (...) {
        }
        throw;
    }
    Unlock(true);
    ShowTabStrip(FTabs->Tabs().Count() > 1);
    if (FTabItems->Count() > 0)
        return;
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
            if (i != FTabs->TabIndex()) {
                FTabs->SetTabIndex(i);
                TabSelected();
            }
            return;
        }
}

void TfrxPreview::ClearAllTabs() {
    const bool saved = std::exchange(FCalledFromPreview, true);
    const TScopeExit restore([this, saved] { FCalledFromPreview = saved; });
    if (auto* report = dynamic_cast<TfrxReport*>(Report()); report && report->Preview() == this)
        report->SetPreview(nullptr);
    if (FTabItems->Count() > 0)
        if (TfrxPreviewTabItem* first = FTabItems->GetItems(0); first->Report) {
            TfrxPreviewPagesList* list = PagesListOf(first->Report);
            if (list && first->PreviewPages && list->IndexOf(first->PreviewPages) >= 0)
                list->SetCurrent(first->PreviewPages);
            if (auto* report = dynamic_cast<TfrxReport*>(first->Report); report && report->Preview() == this)
                report->SetPreview(nullptr);
        }
    FTabItems->ClearItems();
    while (FTabs->Tabs().Count() > FTabItems->Count())
        FTabs->Tabs().Delete(FTabs->Tabs().Count() - 1);
}

void TfrxPreview::TabSelected() {
    if (TfrxCustomPreviewPages* pages = PreviewPages())
        pages->FireMouseLeave();
    if (FTabs->TabIndex() < 0)
        return;
    Lock();
    try {
        FTabItems->SetCurrentTab(FTabs->TabIndex());
        if (IfrxPreviewWindow* window = OwnerWindow(); window && window->FindButtonDown())
            window->ReleaseFindButton();
    } catch (...) {
        try {
            Unlock(true);
        } catch (...) {
        }
        throw;
    }
    Unlock(true);
}

void TfrxPreview::TabCloseClick(TMouseButton button, int x, int y) {
    const int index = FTabs->TabIndex();
    if (index <= 0)
        return;
    const TRect r = FTabs->TabRect(index);
    if (button == mbLeft && x >= r.Left + 8 && x <= r.Left + 18 && y >= 6 && y <= 18)
        RemoveTab(index);
}

void TfrxPreview::AddTabCloseImage() {
    if (FTabImgList->Count() > FTabs->Tabs().Count())
        return;
    constexpr TColor kMask = TColor(0x008080);
    TBitmap glyph(16, 16, pf24bit);
    glyph.Canvas().Brush().SetStyle(bsSolid);
    glyph.Canvas().Brush().SetColor(kMask);
    glyph.Canvas().FillRect(Rect(0, 0, 16, 16));
    const TImageList& images = frxResourcesInstance().PreviewButtonImages();
    if (images.Count() > 17)
        images.Draw(glyph.Canvas(), 0, 1, 17);
    FTabImgList->AddMasked(glyph, kMask);
}

void TfrxPreview::ShowTabStrip(bool value) {
    FTabs->SetVisible(value);
    if (IfrxPreviewWindow* window = ParentWindow())
        window->SetSaveAllTabsVisible(value && PreviewButtons().Contains(pbExport));
}

} // namespace vgl
