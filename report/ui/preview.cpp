/*
 * TfrxPreview shows a report's prepared pages in a main workspace and a thumbnail strip, with an
 * outline tree, report tabs, a search panel and a message panel, all placed inside
 * TfrxPreviewControl. The report calls Init and then the progress callbacks while it builds pages.
 * RelayoutPages derives the zoom from FZoomMode and refills both page lists from the page sizes of
 * PreviewPages. A new page number goes through SetPageNo to both workspaces and then to
 * OnPageChanged. Lock and Unlock count nesting, and RelayoutPages does nothing while locked unless
 * a refresh is under way. Keys reach KeyDown from the control or the workspace, and keys it does
 * not handle go on to CommandKey.
 */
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

VGL_DEFINE_ENUM(TfrxPreviewTool, u"ptHand", u"ptZoom")
VGL_DEFINE_CLASS(TfrxPreviewTabItem) {}
VGL_DEFINE_CLASS(TfrxPreviewTabs) {}
VGL_DEFINE_CLASS(TfrxPreviewControl) {}
VGL_DEFINE_CLASS(TfrxPreview) {}

using namespace preview_detail;

namespace {

// The function keys have consecutive virtual key codes, so F1 + 2 is F3, the find-next key
// CommandKey tests.
constexpr Word kF3 = VK_F1 + 2;

} // namespace

// ---- The control's window --------------------------------------------------------------------

TfrxPreviewControl::TfrxPreviewControl(TComponent* owner) : TCustomControl(owner) {
    SetColor(clBtnFace);
    SetTabStop(true);
}

// The base handler may consume a key by setting it to 0. Only a key still pending reaches the
// preview, and only once a preview is linked.
void TfrxPreviewControl::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    if (key != 0 && FPreview)
        FPreview->KeyDown(key, shift);
}

// The whole client area is filled with the control's own colour first, so any part no child covers
// shows that colour.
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

// Only the four arrow keys are claimed, so they come to KeyDown for scrolling.
bool TfrxPreviewControl::WantsKey(Word key) const {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

// ---- Construction ----------------------------------------------------------------------------

TfrxPreview::TfrxPreview(TComponent* owner)
    : TfrxCustomPreview(owner), FOutlineColor(clWindow), FTabItems(std::make_unique<TfrxPreviewTabs>(this)),
      FTabImgList(std::make_unique<TImageList>(16, 16)) {
    // FControl is the visible window. Each pane below is parented to it, while the preview
    // component owns them.
    SetPreviewScaleFactor(1);
    TImageList* previewImages = &frxResourcesInstance().PreviewButtonImages();
    FControl = new TfrxPreviewControl(this);

    // The outline's context menu and the sort menu.
    FOutlinePopup = new TPopupMenu(this);
    FOutlinePopup->SetImages(previewImages);
    // Each item gets a resource caption, an image from the preview button list and a click that
    // runs the captured action.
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
    // After a full expand the tree is scrolled back to its first node, so it starts at the top.
    addOutlineItem(u"600", 14, [this] {
        OutlineTree().FullExpand();
        if (TTreeNode* first = OutlineTree().Items().GetFirstNode())
            OutlineTree().SetTopItem(first);
        FocusWorkspace();
    });
    BuildSortPopup();

    // The tab strip.
    FTabs = new TTabControl(this);
    // The strip starts hidden. A tab change goes to TabSelected, and a mouse-up to TabCloseClick
    // with the button and point.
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
    // Only the sort button is kept, as a drop-down button. OutlineToolClick tells the three
    // buttons apart by their tags.
    FSortButton = tools.AddButton(kImgUnsorted, Res(u"4117"), kTagSort, fbsDropDownButton);
    tools.AddButton(13, Res(u"601"), kTagCollapse);
    tools.AddButton(14, Res(u"600"), kTagExpand);
    tools.OnBtnClick = [this](TObject* sender) { OutlineToolClick(sender); };

    FFindSplitter = new TSplitter(this);
    FFindSplitter->SetParent(FControl);
    FFindSplitter->SetAlign(alRight);
    FFindSplitter->SetVisible(false);
    // Moving a splitter changes the workspace's width, and the page-width and whole-page zooms
    // depend on that width.
    FFindSplitter->OnMoved = [this](TObject*) { RelayoutPages(); };

    // At design time no search form is made. FSearchFrm then stays null, and each use of it in
    // this file checks for that.
    if (!ComponentState().Contains(csDesigning)) {
        FSearchFrm = new TfrxSearchForm(this);
        FSearchFrm->SetAlign(alRight);
        FSearchFrm->SetVisible(false);
    }

    // The thumbnail strip starts hidden at zoom 0.1. RelayoutPages later sets its zoom to 0.1 ×
    // PreviewScaleFactor.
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
    // The splitter is placed just right of the outline, so left alignment keeps it after the
    // outline.
    FSplitter->SetBounds(FOutline->Width() + 1, 0, 4, FSplitter->Height());
    FSplitter->OnMoved = [this](TObject*) { RelayoutPages(); };

    FWorkspace = new TfrxPreviewWorkspace(this);
    FWorkspace->SetParent(FControl);
    FWorkspace->SetAlign(alClient);
    FWorkspace->SetPreview(this);
    FWorkspace->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) { KeyDown(key, shift); };

    // Zero-sized and hidden until ShowMessage sizes and shows it.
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
    // The control is linked to the preview only at the end. Until then its KeyDown and Resize
    // forward nothing while the children are still being built.
    FControl->SetBounds(0, 0, 100, 100);
    FControl->SetPreview(this);
}

TfrxPreview::~TfrxPreview() {
    // The link is cut first, so key and resize events during teardown no longer reach this
    // preview.
    FControl->SetPreview(nullptr);
    try {
        ClearAllTabs();
        // A first tab that was given its report frees it too.
        if (FTabItems->Count() > 0)
            if (TfrxPreviewTabItem* first = FTabItems->GetItems(0); first->FreeObjects && first->Report) {
                // The pointer is taken out of the tab before the report is deleted, so the tab
                // never holds a freed report.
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
    // The owner counts only when it implements IfrxPreviewWindow. Otherwise this is null, and each
    // caller checks for that.
    return dynamic_cast<IfrxPreviewWindow*>(Owner());
}

IfrxPreviewWindow* TfrxPreview::ParentWindow() const {
    return dynamic_cast<IfrxPreviewWindow*>(FControl->Parent());
}

// With toThis the report is attached to this preview. Otherwise it is detached, but only if it
// uses this preview now. FCalledFromPreview is set during the call, so Init and UnInit return at
// once if SetPreview calls them back. The old value is restored even on an exception.
void TfrxPreview::AssignReportPreview(TfrxComponent* report, bool toThis) {
    auto* r = dynamic_cast<TfrxReport*>(report);
    if (!r || (!toThis && r->Preview() != this))
        return;
    const bool saved = std::exchange(FCalledFromPreview, true);
    const TScopeExit restore([this, saved] { FCalledFromPreview = saved; });
    r->SetPreview(toThis ? this : nullptr);
}

// Example: a workspace 800 wide with a 17-pixel scroll bar lays pages out in 800 − 17 − 26 = 757
// pixels.
int TfrxPreview::LayoutWidth(const TfrxPreviewWorkspace& workspace) const {
    return workspace.Width() - Screen()->ScrollBarWidth() - 26;
}

// Relayout follows a resize only when pages exist, so the width-based zooms track the new size.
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

// Without a TfrxReport the set is empty, and CommandKey then ignores every command key.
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

// The outline and the thumbnails share the left side: showing one hides the other, and the
// splitter shows while either does. In right-to-left layout the pane is moved to the control's
// right edge. Pages are laid out again only when the visibility really changed.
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
        // Each position is set to its current value again now that the hidden thumbnail strip
        // shows.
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

// At design time only the outline's width is set. At run time the thumbnails and the search panel
// get the same width.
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
    // Each call, showing or hiding, empties the result tree and binds its change and the find
    // button to this preview again.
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
    // The current tab's report, or null when there is no tab or the index is out of range.
    return current >= 0 && current < FTabItems->Count() ? FTabItems->GetItems(current)->Report : nullptr;
}

// ---- Navigation ------------------------------------------------------------------------------

void TfrxPreview::SetPageNo(int value) {
    // Example: with 5 pages, 9 becomes 5 and 0 becomes 1. With no pages the result is 0. Vertical
    // scrolling stays locked while both workspaces scroll to the page, and the earlier lock state
    // is restored on every exit.
    value = std::min(std::max(value, 1), PageCount());
    const bool locked = FWorkspace->LockVScroll();
    FWorkspace->SetLockVScroll(true);
    const TScopeExit unlock([this, locked] { FWorkspace->SetLockVScroll(locked); });
    ApplyPageNo(value);
    FWorkspace->ScrollToPage(value);
    FThumbnail->ScrollToPage(value);
    NotifyPageChanged();
}

// Both workspaces always receive the number, but they repaint only when it changed.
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
    // The bounds are applied the other way round from SetPageNo: with no pages, any page number
    // becomes 1, not 0.
    pageNo = std::max(std::min(pageNo, PageCount()), 1);
    FWorkspace->SetPosition(pageNo, top);
}

void TfrxPreview::GoToFoundPage() {
    FWorkspace->SetDisableUpdate(true);
    const TScopeExit enable([this] { FWorkspace->SetDisableUpdate(false); });
    // The found page is stored counted from 0, hence the + 1. Updates stay disabled during the
    // jump and are enabled again on every exit.
    SetPageNo(FWorkspace->LastFoundPage() + 1);
}

void TfrxPreview::SetZoom(long double value) {
    // The negated test also catches NaN: NaN or 0.1 becomes 0.25.
    if (!(value >= 0.25L))
        value = 0.25L;
    // The A4 page every empty layout shows must fit at the zoom as well.
    FWorkspace->PageList().GetPageBounds(-1, FWorkspace->ClientWidth(), value);
    // An explicit zoom switches the mode to zmDefault, so RelayoutPages keeps the zoom as given.
    ApplyZoom(value, zmDefault);
}

void TfrxPreview::SetZoomMode(TfrxZoomMode value) {
    ApplyZoom(FZoom, value);
}

// When the layout raises ERangeError, the old zoom and mode are put back and laid out again before
// the error is rethrown. The preview therefore keeps its last working layout.
void TfrxPreview::ApplyZoom(long double zoom, TfrxZoomMode mode) {
    const long double oldZoom = FZoom;
    const TfrxZoomMode oldMode = FZoomMode;
    FZoom = zoom;
    FZoomMode = mode;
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
    // The sum is formed in long long, so it cannot overflow before Saturate is applied.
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
    // With Ctrl, Page Up and Page Down step one page, and SetPageNo keeps the result within 1 and
    // the page count. Without Ctrl they scroll by 300.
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
    // Any other key goes to the command shortcuts.
    default:
        CommandKey(key, shift);
        break;
    }
}

// F3 needs only the find button, with or without modifiers. P, S, F and O need Ctrl as well as
// their own button.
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

// The workspace gets the wheel first. The preview acts only when the workspace does not handle it
// and the delta is not zero.
void TfrxPreview::MouseWheelScroll(int delta, TShiftState shift, TPoint mousePos, bool horz) {
    if (FWorkspace->HandleMouseWheel(shift, delta, mousePos) || delta == 0)
        return;
    // Only the sign of the delta counts: each event is one notch, whatever its size.
    const int notch = delta > 0 ? 1 : -1;
    if (shift.Contains(ssCtrl)) {
        // Example: zoom 0.35 with the wheel turned down gives 0.25, which is raised to 0.3.
        // SetZoom then switches the mode to zmDefault. Without Ctrl a positive delta scrolls back
        // by 20 pixels, horizontally or vertically.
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
    // Layout is skipped while locked, unless a refresh runs, and when there are no pages. A
    // current page of height 0 also ends it before anything changes.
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
    // Example: workspace 800 × 600, several pages, scroll bar 17: w = 757, h = 574. A 794 × 1123
    // page has the ratios 1.049 and 1.956. The height limits, so the zoom is 574 / 1123 ≈ 0.511. A
    // NaN width ratio picks the width branch.
    case zmWholePage: {
        const int v = PageCount() > 1 ? scrollBar : 0;
        const long double w = std::max(1, FWorkspace->Width() - v - 26);
        const long double h = std::max(1, FWorkspace->Height() - 26);
        FZoom = size.X / w > size.Y / h || std::isnan(size.X / w) ? w / size.X : h / size.Y;
        break;
    }
    // Example: the same 800-wide workspace and 794-wide page give 757 / 794 ≈ 0.953.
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
    // Both page lists are rebuilt from the current page sizes. While a report runs, the thumbnail
    // list stays empty and is not laid out.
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
    // The panel is 260 × 75, centred across and placed a third of the way down. Example: in an 800
    // × 600 preview it stands at 270, 175.
    FMessagePanel->SetBounds((Width() - 260) / 2, (Height() - 75) / 3, 260, 75);
    FMessageLabel->SetCaption(s);
    FMessagePanel->Show();
}

void TfrxPreview::HideMessage() {
    FMessagePanel->Hide();
}

void TfrxPreview::Cancel() {
    // Only a running report can be cancelled. Its services are told to terminate.
    if (!FRunning)
        return;
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        services->SetTerminated(true);
}

void TfrxPreview::Clear() {
    // Ignored while a report runs. The pages are cleared under a lock, and unlocking returns on
    // every exit. The relayout that unlocking asks for finds no pages, so the lists, outline, page
    // number and scroll ranges are reset here by hand.
    if (FRunning)
        return;
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages)
        return;
    Lock();
    {
        const TScopeExit unlock([&] { Unlock(true); });
        pages->Clear();
    }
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
    // The component's OnContentChanged event gets the object, an empty list and true. Each
    // TfrxView the handler puts into the list is then updated in the preview pages as well.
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
    // Returns false when called back during AssignReportPreview, or when each report gets its own
    // tab after the first one. In that case the report's tab is added or switched to.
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
    // A later Init puts the report and pages into the current tab and switches to it, keeping the
    // zoom and panes.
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
        // Example: an outline width of 180 at scale factor 1.5 becomes 270. A non-finite width
        // becomes 0, and others are kept within 0 and kLayoutLimit before rounding.
        SetOutlineWidth(std::isfinite(width) ? int(Round(std::clamp<long double>(width, 0, kLayoutLimit))) : 0);
        SetOutlineVisible(options->OutlineVisible());
        SetThumbnailVisible(options->ThumbnailVisible());
    }
    if (FControl->UseRightToLeftAlignment()) {
        // Children are flipped here only when the owner is no preview window.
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

// The loop runs backwards because RemoveTab shifts the later tabs. The i < Count test stops it if
// a removal took more than one tab.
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
    // Only the first of nested locks locks the workspaces and returns true.
    if (++FLocks != 1)
        return false;
    FWorkspace->SetLocked(true);
    FThumbnail->SetLocked(true);
    return true;
}

void TfrxPreview::Unlock(bool doUpdate) {
    // An unlock with no lock held is ignored. Only the last unlock hides the message, unlocks the
    // workspaces and, with doUpdate, lays the pages out again.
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
    // The owner window comes first, then the parent window. With neither, the text is dropped.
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
    // A refresh keeps its pages. A fresh run clears the pages and the drill state, and FRunning
    // keeps the thumbnail list empty until the run stops.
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
    // During the final pass each of the first 50 pages is added to the workspace as it arrives, so
    // it can be viewed before the report ends.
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
        // The ticks between progress 0 and 1 turn FTick from a time into a step. Under 5 ticks the
        // page number is reported every 50 pages, under 10 every 20, otherwise every 5. Example: 7
        // ticks gives every 20th page. Unsigned subtraction keeps the difference right across a
        // counter wrap.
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
    // Pending messages are handled between pages, so the windows stay responsive during the run.
    Application().ProcessMessages();
}

void TfrxPreview::InternalOnProgressStop(TObject*, int, int) {
    if (FRefreshing)
        return;
    // With FRunning cleared, the final relayout also fills the thumbnails. The close caption
    // returns, and status panel 1 is emptied.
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

} // namespace vgl
