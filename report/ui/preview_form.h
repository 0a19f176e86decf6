#pragma once
// TfrxPreviewForm: the preview window — one preview control (TfrxPreview) with a tool bar, a
// status bar and menus around it. The report's preview buttons decide which tool buttons show;
// the form offers saving the prepared pages through every output transport visible for the
// preview and export through every registered export filter, shows the page number and the
// progress of a report being prepared, and toggles a full-screen mode.
//
// The tool bar is data (PreviewToolButtons): each button's image, style and resource keys; Init
// applies the visibility rules. A report shows its prepared pages in this form through the
// preview-form hook that InitializeReportUi installs (ShowPreviewForm).

#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/controls/actions.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/menus.h"
#include "report/foundation/base_form.h"
#include "report/ui/preview.h"
#include "report/ui/preview_window_interface.h"
#include "report/ui/report_controls.h"

namespace vgl {

class TfrxCustomExportFilter;
class TfrxCustomIOTransport;
class TfrxReport;
class TfrxTBPanel;

/// One tool button of the preview window: name, image, style and the resource keys of its
/// caption and hint (none for separators).
struct TfrxPreviewToolButtonInfo {
    const char16_t* Name;
    int ImageIndex;
    TToolButtonStyle Style;
    const char16_t* CaptionKey;
    const char16_t* HintKey;
};

/// The tool buttons, left to right (the zoom and page panels sit after ZoomPlusB and PriorB).
std::span<const TfrxPreviewToolButtonInfo> PreviewToolButtons();

class TfrxPreviewForm : public TfrxBaseForm, public IfrxPreviewWindow {
    VGL_CLASS(TfrxPreviewForm, TfrxBaseForm)
    /// The components (caption "Preview", 819 × 622, centred, keyboard preview, hints shown), then
    /// FormCreate: the preview control, client-aligned without border, its page-changed and
    /// double-click events; the zoom box and page edit key filters; no full screen.
    explicit TfrxPreviewForm(TComponent* owner);
    /// Empties the search panel's result tree (unless designing).
    ~TfrxPreviewForm() override;

    /// Prepares the window for the control's report: the transports visible for the preview,
    /// the control initialised with the report's current prepared pages, the buttons shown by the
    /// preview options, maximized by them, their zoom (mode), the zoom entries, the caption,
    /// BuildExportMenus, UpdateCommandStates, RightMenu as the context menu.
    void Init(TfrxReport* report);
    /// The save and export menus, the all-tabs copy and the context menu's mirror of the tool bar.
    void BuildExportMenus();
    void ExportMenuClick(TMenuItem* item);
    void ExportAllTabsMenuClick(TMenuItem* item);
    /// Saves the prepared pages through a clone of the listed transport at the item's tag.
    void SaveToTransportClick(TMenuItem* item);
    void PreviewPageChanged(TObject* sender, int pageNo);
    /// Enter in the page edit: its number, or the current page when it holds none.
    void PageEClick();
    /// Selection or Enter in the zoom box and after the zoom buttons. The control's saved page
    /// number is reset to -1 on every path, also when the zoom raises.
    void ZoomCBClick();
    void SwitchToFullScreen();
    void SetMessageText(const String& text, bool isHint) override;
    void RightMenuPopup();
    void CollapseAllClick() { CollapseExpand(false); }
    void ExpandAllClick() { CollapseExpand(true); }
    void FormResize();
    void UpdateFormPPI(int newPPI) override;
    void UpdateResouces() override;

    // ---- IfrxPreviewWindow ----------------------------------------------------------------------
    void SetOutlineButtonDown(bool down) override { OutlineB->SetDown(down); }
    void SetThumbnailButtonDown(bool down) override { ThumbB->SetDown(down); }
    bool FindButtonDown() const override { return FindB->Down(); }
    void SetFindButtonDown(bool down) override { FindB->SetDown(down); }
    void ReleaseFindButton() override;
    void ClearCopyPasteShortCuts() override;
    /// The zoom box shows Rnd(Zoom × 100) "%".
    void UpdateZoom() override;
    /// PrintB, OpenB, SaveB, PdfB, EmailB, FindB, PageSettingsB: enabled when the report is not
    /// being prepared and has a page; OpenB when not prepared; DesignerB also by the options;
    /// the drill-down menu items shown when the report has a drill-down group header.
    void UpdateCommandStates() override;
    void SetCloseCaption(const String& caption) override { CancelB->SetCaption(caption); }
    void SetStatusPanelText(int index, const String& text) override;
    void SetSaveAllTabsVisible(bool visible) override;

    // ---- State -----------------------------------------------------------------------------
    TfrxPreview* Preview() const { return FPreview; }
    TfrxReport* Report() const;
    bool IsClosing() const { return FIsClosing; }
    bool FreeOnClose() const { return FFreeOnClose; }
    void SetFreeOnClose(bool value) { FFreeOnClose = value; }
    bool FullScreen() const { return FFullScreen; }
    /// The (description, transport) pairs saving offers.
    const std::vector<std::pair<String, TfrxCustomIOTransport*>>& FilterList() const { return FFilterList; }
    TfrxCustomExportFilter* PDFExport() const { return FPDFExport; }
    TfrxCustomExportFilter* EmailExport() const { return FEmailExport; }
    /// A tool button by name (none for another name).
    TToolButton* Button(StringView name) const;

    // ---- Components ----------------------------------------------------------------------------
    TToolBar* ToolBar;
    TToolButton *PrintB, *OpenB, *SaveB, *SaveAllTabsB, *PdfB, *EmailB, *FindB, *Sep1, *ZoomPlusB, *ZoomMinusB,
        *FullScreenBtn, *Sep2, *OutlineB, *ThumbB, *PageSettingsB, *DesignerB, *Sep5, *FirstB, *PriorB, *NextB, *LastB,
        *HighlightEditableTB;
    TfrxTBPanel* Sep3;
    TfrxComboBox* ZoomCB;
    TfrxTBPanel* Sep4;
    TEdit* PageE;
    TLabel* OfNL;
    TfrxTBPanel* frTBPanel1;
    TSpeedButton* CancelB;
    TStatusBar* StatusBar;
    TPopupMenu* ExportPopup;
    TPopupMenu* ExportAllTabsPopup;
    TPopupMenu* HiddenMenu;
    TMenuItem* Showtemplate1;
    TPopupMenu* RightMenu;
    TMenuItem *CopyCmd1, *PasteCmd1, *CollapseMI, *ExpandMI, *N1;
    TActionList* PreviewActionList;
    TAction *CopyCmd, *PasteCmd;

protected:
    bool CloseQuery() override;
    void DoClose(TCloseAction& action) override;

private:
    TfrxPreviewButtons Buttons() const;
    void CancelBClick();
    void CollapseExpand(bool expand);
    void FormKeyDown(Word& key, TShiftState shift);
    void FormMouseWheel(int wheelDelta, TShiftState shift, TPoint mousePos, bool& handled);
    void AddMirrorItems(TMenuItem* target, const TMenuItem& source, bool allTabs);
    void EnableButton(TToolButton* button, bool enabled);
    /// Shows the zoom in the box once the posted call runs.
    void ShowZoomPosted();

    std::vector<std::pair<String, TfrxCustomIOTransport*>> FFilterList;
    bool FFreeOnClose = false;
    bool FIsClosing = false;
    TfrxPreview* FPreview = nullptr;
    TFormBorderStyle FOldBS = bsSizeable;
    TWindowState FOldState = wsNormal;
    bool FFullScreen = false;
    TfrxCustomExportFilter* FPDFExport = nullptr;
    TfrxCustomExportFilter* FEmailExport = nullptr;
    /// The context-menu item that mirrors each tool button (and each separator).
    std::map<TToolButton*, TMenuItem*> FMirrorItems;
};

/// The preview-form hook of the report: creates the form, attaches the control to the report,
/// Init, OnPreview; with Maximized the designed position; Modal: ShowModal and free (no modal
/// runner: EInvalidOperation naming the form), else Show and freed when closed.
void ShowPreviewForm(TfrxReport& report);

} // namespace vgl
