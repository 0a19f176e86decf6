#pragma once
// TfrxPreview: the control that shows a report's prepared pages — page area and thumbnail strip
// (TfrxPreviewWorkspace), the outline pane with its sort and collapse/expand buttons, the search
// panel, the message panel and the tab strip for several reports or detail pages at once.
//
// The preview base (TfrxCustomPreview) has no window; the control's window is Control(), a
// custom control that holds the parts docked in this order: tab strip at the top, outline pane,
// thumbnail strip and splitter at the left, search splitter and search panel at the right, the
// page area in the rest. Its size, alignment, parent and painting are the control's.
//
// What the control does to the preview window around it (buttons, zoom box, status bar, command
// states) goes through IfrxPreviewWindow, found as the control's owner or parent.
//
// Tabs (TfrxPreviewTabs) remember report, prepared pages and view of each tab. A tab given its
// report to free (FreeObjects) frees it when it is removed, unless another tab still shows it.

#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/menus.h"
#include "platform/rtl/collection.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"
#include "report/ui/data_tree_form.h"
#include "report/ui/preview_workspace.h"
#include "report/ui/tool_panels.h"

namespace vgl {

class IfrxPreviewWindow;
class TImageList;
class TTreeNode;
class TfrxCustomExportFilter;
class TfrxPreview;
class TfrxReportPage;
class TfrxSearchForm;

enum TfrxPreviewTool { ptHand, ptZoom };
VGL_DECLARE_ENUM(TfrxPreviewTool);

using TfrxPageChangedEvent = std::function<void(TObject* sender, int pageNo)>;

// ---- Tabs ------------------------------------------------------------------------------------

/// One tab: what it shows and the view it had when the reader left it.
class TfrxPreviewTabItem : public TCollectionItem {
    VGL_CLASS(TfrxPreviewTabItem, TCollectionItem)
    explicit TfrxPreviewTabItem(TCollection* collection) : TCollectionItem(collection) {}
    String Name;
    int Top = 0;
    int Left = 0;
    int PageNo = 1;
    int ThumbTop = 0;
    int OutlineItem = 0;
    TfrxComponent* Report = nullptr;
    TfrxCustomPreviewPages* PreviewPages = nullptr;
    /// A detail tab's report page (by name); empty otherwise.
    String DetailPage;
    long double Zoom = 1;
    TfrxZoomMode ZoomMode = zmDefault;
    /// Removing the tab frees the report (unless it has other prepared pages or another tab
    /// shows it).
    bool FreeObjects = false;
};

class TfrxPreviewTabs : public TCollection {
    VGL_CLASS(TfrxPreviewTabs, TCollection)
    explicit TfrxPreviewTabs(TfrxPreview* preview);
    TfrxPreviewTabItem* GetItems(int index) const { return static_cast<TfrxPreviewTabItem*>(Items(index)); }
    /// Appends a tab for the report's current prepared pages at the control's zoom, page 1. A
    /// detail tab takes FreeObjects from the current tab when there is one.
    TfrxPreviewTabItem* AddTab(TfrxComponent* report, const String& detailPage, const String& tabName,
                               bool freeObjects);
    /// Removes tab `index`: its report gets no preview; the report is freed when the tab frees
    /// objects, the report holds one prepared-pages object and no other tab shows it; otherwise
    /// the tab's prepared pages leave the report's list (when no other tab shows them). The
    /// current tab becomes index − 1. Nothing for an index outside the tabs.
    void DeleteTab(int index);
    /// Removes every tab but the first; the first becomes current.
    void ClearItems();
    /// Makes tab `index` current: the tab left records the view; the new tab's prepared pages
    /// become its report's current ones and its page, zoom and vertical position are shown.
    /// Nothing without tabs or for an index outside them.
    void SetCurrentTab(int index);
    int CurTab() const { return FCurTab; }
    void SetCurTab(int value) { FCurTab = value; }
    /// Another tab than `except` shows the report (the prepared pages).
    bool OtherTabShows(const TfrxComponent* report, int except) const;
    bool OtherTabShows(const TfrxCustomPreviewPages* previewPages, int except) const;

private:
    TfrxPreview* FPreview;
    int FCurTab = -1;
};

// ---- The control's window ----------------------------------------------------------------------

/// The window of a TfrxPreview: it hands keys and size changes to the control and paints the
/// control's colour under the parts.
class TfrxPreviewControl : public TCustomControl {
    VGL_CLASS(TfrxPreviewControl, TCustomControl)
    explicit TfrxPreviewControl(TComponent* owner);
    TfrxPreview* Preview() const { return FPreview; }
    void SetPreview(TfrxPreview* value) { FPreview = value; }
    void KeyDown(Word& key, TShiftState shift) override;

protected:
    void Paint() override;
    void Resize() override;
    /// The arrow keys reach the control (not the dialog navigation).
    bool WantsKey(Word key) const override;

private:
    TfrxPreview* FPreview = nullptr;
};

// ---- The preview control -----------------------------------------------------------------------

class TfrxPreview : public TfrxCustomPreview, public IfrxPreviewControl {
    VGL_CLASS(TfrxPreview, TfrxCustomPreview)
    /// The parts (see the file comment), border single, page 1, zoom 1, zmDefault, outline in
    /// the window colour, report hints on, the in-place editors of the preview, 100 × 100.
    explicit TfrxPreview(TComponent* owner);
    /// Removes the tabs (their reports get no preview; reports given to tabs are freed).
    ~TfrxPreview() override;

    // ---- Window --------------------------------------------------------------------------------
    TfrxPreviewControl& Control() const { return *FControl; }
    TWinControl* Parent() const { return FControl->Parent(); }
    void SetParent(TWinControl* parent) { FControl->SetParent(parent); }
    TAlign Align() const { return FControl->Align(); }
    void SetAlign(TAlign value) { FControl->SetAlign(value); }
    void SetBounds(int left, int top, int width, int height) { FControl->SetBounds(left, top, width, height); }
    int Width() const { return FControl->Width(); }
    int Height() const { return FControl->Height(); }
    bool Visible() const { return FControl->Visible(); }
    void SetVisible(bool value) { FControl->SetVisible(value); }
    bool Enabled() const { return FControl->Enabled(); }
    void SetEnabled(bool value) { FControl->SetEnabled(value); }
    TAnchors Anchors() const { return FControl->Anchors(); }
    void SetAnchors(TAnchors value) { FControl->SetAnchors(value); }
    int BorderWidth() const { return FControl->BorderWidth(); }
    void SetBorderWidth(int value) { FControl->SetBorderWidth(value); }
    TPopupMenu* PopupMenu() const { return FControl->PopupMenu(); }
    void SetPopupMenu(TPopupMenu* value) { FControl->SetPopupMenu(value); }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value) { FBorderStyle = value; }
    /// Paints the control and its parts with its top left at (x, y).
    void PaintTo(TCanvas& canvas, int x, int y) { FControl->PaintTo(canvas, x, y); }
    int DevicePPI() const override { return FControl->CurrentPPI(); }

    // ---- Published -----------------------------------------------------------------------------
    TColor ActiveFrameColor() const { return FWorkspace->ActiveFrameColor(); }
    void SetActiveFrameColor(TColor value) { FWorkspace->SetActiveFrameColor(value); }
    TColor BackColor() const { return FWorkspace->BackColor(); }
    void SetBackColor(TColor value) { FWorkspace->SetBackColor(value); }
    TColor FrameColor() const { return FWorkspace->FrameColor(); }
    void SetFrameColor(TColor value) { FWorkspace->SetFrameColor(value); }
    bool EachReportInTab() const { return FEachReportInTab; }
    void SetEachReportInTab(bool value) { FEachReportInTab = value; }
    TColor OutlineColor() const { return FOutlineColor; }
    /// Also the outline pane's colour.
    void SetOutlineColor(TColor value);
    bool OutlineVisible() const { return GetOutlineVisible(); }
    bool GetOutlineVisible() const override;
    /// The splitter shows with the outline or the thumbnails; showing the outline hides the
    /// thumbnails; the window's outline button follows; a change lays the pages out again.
    void SetOutlineVisible(bool value);
    bool ThumbnailVisible() const;
    void SetThumbnailVisible(bool value);
    int OutlineWidth() const;
    /// The outline pane's width (and, unless designing, the thumbnail strip's and the search
    /// panel's).
    void SetOutlineWidth(int value);
    /// The search panel's visibility: the panel and its splitter show or hide, the pages are
    /// laid out again.
    bool FindFmVisible() const;
    void SetFindFmVisible(bool value) override;
    TfrxTreeSortType OutlineTreeSortType() const { return FOutlineTreeSortType; }
    /// A change sorts the outline (ApplyOutlineSort).
    void SetOutlineTreeSortType(TfrxTreeSortType value);
    bool HideScrolls() const { return FWorkspace->HideScrolls(); }
    void SetHideScrolls(bool value) { FWorkspace->SetHideScrolls(value); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TfrxPageChangedEvent OnPageChanged;
    /// The page area's mouse-down and scroll events.
    TMouseEvent& OnMouseDown() { return FWorkspace->OnMouseDown; }
    TfrxScrollMaxChangeEvent& OnScrollMaxChange() { return FWorkspace->OnScrollMaxChange; }
    TfrxScrollPosChangeEvent& OnScrollPosChange() { return FWorkspace->OnScrollPosChange; }

    // ---- Public --------------------------------------------------------------------------------
    /// Pages of the current prepared pages (0 without).
    int PageCount() const;
    int PageNo() const override { return FPageNo; }
    /// Clamped to 1 .. PageCount (0 without pages); both workspaces scroll to the page and
    /// OnPageChanged fires. The page area's vertical scrolling does not move the page meanwhile.
    void SetPageNo(int value) override;
    TfrxPreviewTool Tool() const { return FTool; }
    void SetTool(TfrxPreviewTool value) { FTool = value; }
    long double Zoom() const { return FZoom; }
    /// Raised to 0.25 (also for NaN), mode zmDefault, pages laid out again. ERangeError when the
    /// layout does not fit at that zoom: zoom and mode stay as they were.
    void SetZoom(long double value);
    TfrxZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TfrxZoomMode value);
    bool Locked() const { return FLocks > 0; }
    TfrxTreeView& OutlineTree() const { return FOutline->TreeView(); }
    TfrxTreePanel& Outline() const { return *FOutline; }
    TSplitter& Splitter() const { return *FSplitter; }
    TSplitter& FindSplitter() const { return *FFindSplitter; }
    TfrxPreviewTabs& TabItems() const { return *FTabItems; }
    TTabControl& Tabs() const { return *FTabs; }
    TImageList& TabImgList() const { return *FTabImgList; }
    TfrxSearchForm* SearchFrm() const { return FSearchFrm; }
    TfrxPreviewWorkspace& Thumbnail() const { return *FThumbnail; }
    TfrxPreviewWorkspace& Workspace() const { return *FWorkspace; }
    bool HighlightEditable() const { return FWorkspace->HighlightEditable(); }
    void SetHighlightEditable(bool value);
    TPopupMenu& OutlinePopup() const { return *FOutlinePopup; }
    TPopupMenu& SortPopUp() const { return *FSortPopUp; }
    TfrxToolPanelButton& SortButton() const { return *FSortButton; }
    TPanel& MessagePanel() const { return *FMessagePanel; }
    TLabel& MessageLabel() const { return *FMessageLabel; }
    bool Initialized() const { return FInitialized; }
    bool Running() const { return FRunning; }
    /// Pages between display updates while a report is prepared into the control.
    std::uint32_t Tick() const { return FTick; }
    /// The preview window the control sits in (its parent), or none.
    TComponent* PreviewForm() const { return FPreviewForm; }

    // ---- The preview base ---------------------------------------------------------------------
    /// The report of the current tab (none without tabs).
    TfrxComponent* Report() const override;
    TfrxCustomPreviewPages* PreviewPages() const override { return TfrxCustomPreview::PreviewPages(); }
    /// The base's handling; then the object's OnContentChanged script event runs through the
    /// report, the objects it lists are stored as well, and with `refresh` the control repaints.
    void ContentChanged(TfrxComponent* object, bool refresh, bool modified) override;
    bool Init(TfrxComponent* report, TfrxCustomPreviewPages* previewPages) override;
    void UnInit(TfrxComponent* report) override;
    /// The first lock freezes both workspaces and answers true.
    bool Lock() override;
    /// The last unlock hides the message panel and releases the workspaces; with `doUpdate` the
    /// pages are laid out again. Nothing without a lock.
    void Unlock(bool doUpdate = true) override;
    /// Prepares the report again and keeps the view: page, zoom and scroll positions stay (the
    /// page clamped to a shorter result). A detail tab (not the first) prepares its report page
    /// alone into its own prepared pages; otherwise the whole report is prepared. The lock and
    /// the refreshing state end also when the preparation raises. Nothing without a report.
    void RefreshReport() override;
    /// A RefreshReport is running.
    bool Refreshing() const { return FRefreshing; }
    void InternalOnProgressStart(TObject* sender, int progressType, int progress) override;
    void InternalOnProgress(TObject* sender, int progressType, int progress) override;
    void InternalOnProgressStop(TObject* sender, int progressType, int progress) override;
    void AddPreviewTab(TfrxComponent* report, const String& tabName, const String& tabCaption, bool freeObjects,
                       TObject* detailPage) override;
    void AddPreviewTabOrSwitch(TfrxComponent* report, const String& tabName, const String& tabCaption, bool freeObjects,
                               TObject* detailPage) override;
    void RemoveTab(int tabIndex) override;
    bool HasTab(const String& tabName) override;
    bool HasTab(TfrxComponent* report) override;
    bool HasVisibleTabs() override;
    void PreviewPagesChanged() override;
    void SwitchToTab(const String& tabName) override;
    void SwitchToTab(TfrxComponent* report) override;
    // What pointer events over the pages change.
    void SetHint(const String& value) override;
    void SetShowHint(bool value) override;
    void SetStatusText(const String& value, bool isHint) override;
    void SetPosition(int pageNo, int top) override;
    void Repaint() override;
    void RefreshThumbnails() override;

    // ---- Navigation ----------------------------------------------------------------------------
    void First() { SetPageNo(1); }
    void Prior() { SetPageNo(FPageNo - 1); }
    void Next() { SetPageNo(FPageNo + 1); }
    void Last() { SetPageNo(PageCount()); }
    /// Stores the page number in the control and both workspaces; a new number repaints their
    /// frames.
    void ApplyPageNo(int value);
    void NotifyPageChanged();
    int GetTopPosition() const { return FWorkspace->GetTopPosition(); }
    /// The page of the current match, the view staying where it is.
    void GoToFoundPage();
    /// The navigation keys (arrows, Page Up/Down with or without Ctrl, Home, End) and the
    /// command keys, each only with its preview button: F3 FindNext and Ctrl+F Find (pbFind),
    /// Ctrl+P Print (pbPrint), Ctrl+S SaveToFile (pbSave), Ctrl+O LoadFromFile (pbLoad).
    void KeyDown(Word& key, TShiftState shift);
    /// The preview window's wheel: the page area's handling first; unless it took the wheel,
    /// Ctrl zooms by a tenth per notch (not below 0.3), otherwise the page area scrolls 20
    /// pixels per notch (horizontally with `horz`).
    void MouseWheelScroll(int delta, TShiftState shift, TPoint mousePos, bool horz = false);

    // ---- Layout and messages -------------------------------------------------------------------
    /// Lays the pages out for the zoom, the zoom mode and the sizes (nothing while locked outside
    /// a refresh, or without pages). ERangeError when the layout does not fit.
    void RelayoutPages();
    /// The message panel centred a third of the way down, showing `s`.
    void ShowMessage(const String& s);
    void HideMessage();
    /// While a report is prepared into the control: the report stops.
    void Cancel();
    /// Empties the prepared pages (under a lock), both layouts and the outline; page 1.
    void Clear();

    // ---- Text search (preview_commands.cpp) -----------------------------------------------------
    // The page area searches (TfrxPreviewWorkspace::FindTextOnPages); PreviewSearchState is the
    // search's state. AllowF3 is set by a match of a single search and cleared by a failed one,
    // a find-all search and every relayout.
    /// The search panel shows or hides: through the preview window's find button when the
    /// control sits in a preview window (its parent), otherwise directly.
    void Find();
    /// The search goes on from the current match (F3): from page PageNo − 1 after the current
    /// record, or from the first page when nothing is found. Nothing while a match is current
    /// that the search did not reach itself (a result chosen from the list).
    void FindNext();
    /// Searches for `searchString` from the first page (with `fromTop`, or when AllowF3 is off)
    /// or from the current page; a match becomes the current page. Answers whether it found one.
    bool FindText(const String& searchString, bool fromTop, bool isCaseSensitive);
    bool FindTextFound() const;
    /// Forgets the current match.
    void FindTextClear();
    /// The search panel's Find button (and Enter in its text): takes the panel's text and
    /// options and searches (see FindNext); with "show all found" every match goes into the
    /// panel's tree, unless the same text and options are shown there already.
    void SearchButtonClick();
    /// A node of the search panel's tree was selected: a match becomes the current one and is
    /// scrolled into view on its page; a page node shows the page it carries.
    void SearchResultSelect(TTreeNode* node);

    // ---- Commands (preview_commands.cpp) ---------------------------------------------------------
    // Print, SaveToFile, LoadFromFile, Export, PageSetupDlg, AddPage, DeletePage and Clear do
    // nothing while a report is being prepared into the control (Running). Each leaves the lock
    // depth as it found it, also when it raises; errors of the prepared pages pass on.
    /// Prints the prepared pages (CurPreviewPage = PageNo), through the print dialog when the
    /// report's print options ask for it.
    void Print();
    /// Saves the prepared pages through a transport that asks for the file: one of the
    /// dialog-transport class when set, else the file transport (".fp3", "Prepared Report").
    void SaveToFile();
    /// Saves the prepared pages to the file, showing "Saving file...".
    void SaveToFile(const String& fileName);
    /// Asks for a prepared-report file with the open dialog and loads it; nothing when no file
    /// is chosen (also without a dialog provider).
    void LoadFromFile();
    /// Loads the prepared pages from the file, showing "Loading file..."; a missing file raises
    /// nothing. Page 1 and the outline are shown afterwards, also when the load raises.
    void LoadFromFile(const String& fileName);
    /// Exports the prepared pages through the filter (which shows its own dialogs), with
    /// CurPreviewPage = PageNo during the export; with `exportsAllTabs` the tabs' pages as one
    /// document (CompositeExport). Nothing without a filter or prepared pages.
    void Export(TfrxCustomExportFilter* filter, bool exportsAllTabs = false);
    /// Edits the paper, orientation and margins of the page shown in the page settings form,
    /// run modally (without a modal runner it raises and changes nothing). OK with "apply to
    /// all pages" copies the settings onto every report page of the template and prepares the
    /// report again; OK otherwise replaces the prepared page. Nothing without the page.
    void PageSetupDlg();
    void PageSetupDialog() { PageSetupDlg(); }
    /// Copies orientation, paper width, paper height, paper size and the four margins, in this
    /// order, from `page` onto every report page of the report's template.
    void ApplyPageSettingsToAllPages(const TfrxReportPage& page);
    /// Hands a standalone copy of the page shown (flattened, in a report of its own) to the
    /// report's prepared-page designer; a change it reports replaces the prepared page. Errors
    /// of the copy and the designer are swallowed.
    void Edit();
    /// Opens the report designer on the prepared pages' source pages (lent to a temporary
    /// report, never owned by it).
    void DesignSourcePages();
    /// Inserts an empty page before the page shown.
    void AddPage();
    /// Deletes the page shown; the page before it is shown when the page number is no longer
    /// below the page count.
    void DeletePage();

    // ---- Merged export of the tabs (preview_merged_export.cpp) -----------------------------------
    /// Exports every tab's prepared pages as one document (ExportMergedTabs).
    void CompositeExport(TfrxCustomExportFilter* filter);
    /// The first tab's pages are copied into a temporary store of the current report, the other
    /// tabs' pages are appended (MergeTabPages) and the store exports through the filter. The
    /// temporary store leaves the report's list on every path; the current store stays current.
    void ExportMergedTabs(TfrxCustomExportFilter* filter);
    /// Appends the pages of every tab after the first to `pages` (which holds the first tab's)
    /// and makes each page's hyperlinks point into the merged document (RetargetHyperlinks).
    void MergeTabPages(TfrxCustomPreviewPages& pages);
    /// For `obj` and its children: Visible is cleared (exports select by Visibility); a page
    /// number link moves by `offset` (a value that is no integer stays); a detail link becomes
    /// a page-number link to the first page of the tab it opens (the tab named by its detail
    /// page or report, else by its value), or an empty address when no tab has that name.
    void RetargetHyperlinks(TfrxComponent* obj, int offset);
    /// The merged document's first page (1-based) of the first tab named `name` (case-sensitive);
    /// 0 when no tab has that name.
    int FirstPageOfTab(const String& name) const;

    // ---- Outline -------------------------------------------------------------------------------
    /// The outline of the current prepared pages as the tree, each node with its page (1-based)
    /// and top; expanded when the report's options say so.
    void RebuildOutline();
    /// Goes to the selected node's page and top.
    void OutlineNodeClick();
    /// A sort-menu item (by tag 31, 32, other) or a tool button (tag 0: the sort menu; 13:
    /// collapse all; 14: expand all).
    void OutlineToolClick(TObject* sender);
    void BuildSortPopup();
    void ApplyOutlineSort();
    /// The page (1-based) and top a node of the outline stands for.
    struct TOutlineTarget {
        int PageNo = 0;
        int Top = 0;
    };
    static const TOutlineTarget* OutlineTargetOf(const TTreeNode* node);

    // ---- Tabs ----------------------------------------------------------------------------------
    /// Every tab's report gets no preview; the first tab's report gets its prepared pages back;
    /// every tab but the first is removed.
    void ClearAllTabs();
    /// The strip's selection became the current tab.
    void TabSelected();
    /// A left release at (x, y) of the strip on the selected tab's close glyph (not the first
    /// tab's) removes that tab.
    void TabCloseClick(TMouseButton button, int x, int y);
    /// One more close glyph while the list holds no more than the strip's tabs.
    void AddTabCloseImage();
    /// The strip's visibility; the preview window's "save all tabs" button follows.
    void ShowTabStrip(bool value);

    // ---- The parts' view of the control (IfrxPreviewControl) ------------------------------------
    int SavedPageNo() const override { return FSavedPageNo; }
    void SetSavedPageNo(int value) { FSavedPageNo = value; }
    bool AllowF3() const override { return FAllowF3; }
    void SetAllowF3(bool value) override { FAllowF3 = value; }
    void PreviewClick() override;
    void PreviewDblClick() override;
    TfrxSelectedObjectsList& PreviewSelection() override { return SelectionList(); }
    TfrxPreviewButtons PreviewButtons() const override;
    TfrxSearchForm* SearchForm() const override { return FSearchFrm; }
    void FocusPreview() override;

    /// Set while the control itself assigns a report's preview.
    bool CalledFromPreview() const { return FCalledFromPreview; }

private:
    friend class TfrxPreviewTabs;
    friend class TfrxPreviewControl;
    /// The preview window that is the control's owner, or its parent.
    IfrxPreviewWindow* OwnerWindow() const;
    IfrxPreviewWindow* ParentWindow() const;
    /// Assigns the report's preview (none, or this control) without the report's calls back.
    void AssignReportPreview(TfrxComponent* report, bool toThis);
    /// The width the layout of a workspace may use.
    int LayoutWidth(const TfrxPreviewWorkspace& workspace) const;
    void Resized();
    void AddOutlineLevel(TfrxCustomOutline& outline, TTreeNode* parent);
    void FocusWorkspace();
    /// The command keys of KeyDown.
    void CommandKey(Word key, TShiftState shift);
    /// Unlocks until the lock depth is `depth` again (what a command took and did not give back).
    void RestoreLockDepth(int depth);
    /// Lays the pages out at `zoom` and `mode`; when the layout does not fit, both go back to
    /// what they were (laid out again) and the ERangeError passes on.
    void ApplyZoom(long double zoom, TfrxZoomMode mode);

    TfrxPreviewControl* FControl; // the parts are owned through the component tree
    bool FAllowF3 = false;
    TBorderStyle FBorderStyle = bsSingle;
    TButton* FCancelButton = nullptr;
    TLabel* FMessageLabel;
    TPanel* FMessagePanel;
    TfrxToolPanelButton* FSortButton;
    TPopupMenu* FSortPopUp;
    int FLocks = 0;
    TfrxTreePanel* FOutline;
    TColor FOutlineColor;
    TPopupMenu* FOutlinePopup;
    TfrxSearchForm* FSearchFrm = nullptr;
    TSplitter* FFindSplitter;
    int FPageNo = 1;
    int FSavedPageNo = -1;
    bool FRefreshing = false;
    bool FRunning = false;
    TSplitter* FSplitter;
    TfrxPreviewWorkspace* FThumbnail;
    TfrxPreviewWorkspace* FWorkspace;
    std::uint32_t FTick = 0;
    TfrxPreviewTool FTool = ptHand;
    long double FZoom = 1;
    TfrxZoomMode FZoomMode = zmDefault;
    TTabControl* FTabs;
    std::unique_ptr<TfrxPreviewTabs> FTabItems;
    std::unique_ptr<TImageList> FTabImgList;
    bool FEachReportInTab = false;
    bool FInitialized = false;
    bool FCalledFromPreview = false;
    TfrxTreeSortType FOutlineTreeSortType = dtsUnsorted;
    TComponent* FPreviewForm = nullptr;
    /// The outline nodes' pages and tops (the nodes point to them).
    std::vector<std::unique_ptr<TOutlineTarget>> FOutlineTargets;
};

/// Makes a copy of a prepared page standalone, as a designer would edit it: every view loses its
/// data field, data set and restrictions; every object inside a band moves onto the page at its
/// absolute position, stops inheriting its parent's font, and bottom or client alignment becomes
/// none; then the bands are freed.
void FlattenPageCopy(TfrxComponent& page);

} // namespace vgl
