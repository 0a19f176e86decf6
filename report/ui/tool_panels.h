#pragma once
// Rows of flat tool buttons (TfrxToolPanel), a tool row with a search box
// (TfrxToolWithFilterPanel) and both over a filtered tree (TfrxTreePanel): the panels the
// preview's outline and the data tree use. Buttons draw their images from the panel's image
// list; an image the list lacks draws nothing.

#include <vector>

#include "report/foundation/dpi_aware_panel.h"
#include "report/ui/filter_tree_view.h"
#include "report/ui/report_controls.h"

namespace vgl {

class TImageList;
class TfrxToolPanel;

enum TfrxToolButttonKind { fbkButton, fbkSeparator };
VGL_DECLARE_ENUM(TfrxToolButttonKind);
enum TfrxToolButttonStyle { fbsButton, fbsCheckButton, fbsRadioButton, fbsDropDownButton };
VGL_DECLARE_ENUM(TfrxToolButttonStyle);
// Its names live in a namespace of their own: the report's anchors use fraLeft and fraRight too.
namespace filter_align {
enum TfrxFilterAlign { fraLeft, fraRight, fraWidth };
} // namespace filter_align
using filter_align::TfrxFilterAlign;
VGL_DECLARE_ENUM(TfrxFilterAlign);

/// A control of a tool row, aligned left.
class TfrxToolPanelCustomButton : public TGraphicControl {
    VGL_CLASS(TfrxToolPanelCustomButton, TGraphicControl)
    explicit TfrxToolPanelCustomButton(TComponent* owner);
    /// The tool panel it lies on (none on another parent).
    TfrxToolPanel* ToolPanel() const;
};

/// A flat button: a square of its row's height, 16 pixels wider with a drop-down arrow.
class TfrxToolPanelButton : public TfrxToolPanelCustomButton {
    VGL_CLASS(TfrxToolPanelButton, TfrxToolPanelCustomButton)
    explicit TfrxToolPanelButton(TComponent* owner);

    bool IsDown() const { return FIsDown; }
    void SetIsDown(bool value) { FIsDown = value; }
    bool IsActive() const { return FIsActive; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { FImageIndex = value; }
    TfrxToolButttonStyle ButtonStyle() const { return FButtonStyle; }
    /// A drop-down button is 16 pixels wider than the square.
    void SetButtonStyle(TfrxToolButttonStyle value);
    /// Radio buttons of one group (not -1) on one panel release each other.
    int Group() const { return FGroup; }
    void SetGroup(int value) { FGroup = value; }
    /// The square side plus the drop-down strip.
    void SetSquare(int side);

protected:
    /// A radio button first releases the pressed buttons of its group; a check button toggles;
    /// any other goes down.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    /// Buttons other than check and radio buttons come up; the panel's OnBtnClick fires.
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Paint() override;

private:
    bool FIsActive = false;
    bool FIsDown = false;
    int FImageIndex = -1;
    TfrxToolButttonStyle FButtonStyle = fbsButton;
    int FGroup = -1;
};

/// A thin line between buttons: a third of the row's height wide.
class TfrxToolPanelSeparator : public TfrxToolPanelCustomButton {
    VGL_CLASS(TfrxToolPanelSeparator, TfrxToolPanelCustomButton)
    explicit TfrxToolPanelSeparator(TComponent* owner);

protected:
    void Paint() override;
};

/// A row of tool buttons without border or bevels.
class TfrxToolPanel : public TfrxDPIAwareBasePanel {
    VGL_CLASS(TfrxToolPanel, TfrxDPIAwareBasePanel)
    explicit TfrxToolPanel(TComponent* owner);

    /// A new button (appended) with the image, hint (shown when not empty), tag, style and group.
    TfrxToolPanelButton* AddButton(int imageIndex, const String& hintText = {}, int tag = 0,
                                   TfrxToolButttonStyle buttonStyle = fbsButton, int group = -1);
    /// A new button or separator, on the panel and appended to the buttons.
    TfrxToolPanelCustomButton* AddCustomButton(TfrxToolButttonKind kind);
    int ButtonCount() const { return int(FButtons.size()); }
    TfrxToolPanelCustomButton* Buttons(int index) const;
    /// Half the panel's height: the drop-down strip of a button.
    int GetArrowWidth() const { return Height() / 2; }
    /// Not owned: the list must outlive the panel or be taken away first.
    TImageList* ImageList() const { return FImageList; }
    /// The panel becomes the image height + 8 high (and stays so), every button a square of it.
    void SetImageList(TImageList* value);
    /// With an image list: every button sized to the panel's height, one after the other from 0.
    void RealignButtons();

    /// A button was clicked (the button is the sender).
    TNotifyEvent OnBtnClick;

protected:
    bool CanResize(int& newWidth, int& newHeight) override;

private:
    std::vector<TfrxToolPanelCustomButton*> FButtons; // owned through the component tree
    TImageList* FImageList = nullptr;
};

/// A tool row with a search box at its right (or left, or over its whole width).
class TfrxToolWithFilterPanel : public TfrxDPIAwareBasePanel {
    VGL_CLASS(TfrxToolWithFilterPanel, TfrxDPIAwareBasePanel)
    explicit TfrxToolWithFilterPanel(TComponent* owner);

    TfrxToolPanel& ToolPanel() const { return *FToolPanel; }
    TfrxFilterEdit& FilterEdit() const { return *FFilterEdit; }
    TfrxDPIAwarePanel& FilterPanel() const { return *FFilterPanel; }
    /// The search box's least and greatest width (40 and 200 at 96 pixels per inch).
    int FileterMinWidth() const { return FFileterMinWidth; }
    void SetFileterMinWidth(int value);
    int FileterMaxWidth() const { return FFileterMaxWidth; }
    void SetFileterMaxWidth(int value);
    int FilterActiveImageIndex() const { return FFilterActiveImageIndex; }
    void SetFilterActiveImageIndex(int value);
    int FilterUnactiveImageIndex() const { return FFilterUnactiveImageIndex; }
    void SetFilterUnactiveImageIndex(int value);
    TfrxFilterAlign FilterAlign() const { return FFilterAlign; }
    void SetFilterAlign(TfrxFilterAlign value);
    TfrxToolAlign ToolPanelAlign() const { return FToolPanelAlign; }
    virtual void SetToolPanelAlign(TfrxToolAlign value);
    TColor FilterColor() const { return FFilterEdit->FilterColor(); }
    void SetFilterColor(TColor value);
    bool FilterVisible() const { return FFilterPanel->Visible(); }
    void SetFilterVisible(bool value);
    bool ToolVisible() const { return FToolPanel->Visible(); }
    void SetToolVisible(bool value) { FToolPanel->SetVisible(value); }
    TImageList* ToolImageList() const { return FToolPanel->ImageList(); }
    void SetToolImageList(TImageList* value);
    /// The search box's change event.
    void SetOnFilterChanged(TNotifyEvent value) { FFilterEdit->OnFilterChanged = std::move(value); }

    /// Places the tool row and the search box (see the class comment); on resizing too.
    virtual void UpdateSize();

protected:
    /// The expand button of a tree asks for the tool row: it is shown.
    virtual void ExpandButtonClick(TObject* sender);
    void Resize() override;
    void DoPPIChanged(int newPPI) override;

private:
    void UpdateGlyphs();

    TfrxToolPanel* FToolPanel = nullptr;       // owned through the component tree
    TfrxDPIAwarePanel* FFilterPanel = nullptr; // the same
    TfrxFilterEdit* FFilterEdit = nullptr;     // the same
    int FFileterMinWidth;
    int FFileterMaxWidth;
    int FFilterActiveImageIndex = -1;
    int FFilterUnactiveImageIndex = -1;
    TfrxFilterAlign FFilterAlign = filter_align::fraRight;
    TfrxToolAlign FToolPanelAlign = ftaTop;
};

/// The tool row with its search box over a filtered tree: the search text filters the tree, and
/// the tree's expand button shows or hides the tool row.
class TfrxTreePanel : public TfrxToolWithFilterPanel {
    VGL_CLASS(TfrxTreePanel, TfrxToolWithFilterPanel)
    explicit TfrxTreePanel(TComponent* owner);

    TfrxTreeView& TreeView() const { return *FTreeView; }
    void SetToolPanelAlign(TfrxToolAlign value) override;
    void UpdateSize() override;

protected:
    void ExpandButtonClick(TObject* sender) override;
    /// Filters the tree with the search text.
    virtual void FilterChanged(TObject* sender);

private:
    TfrxTreeView* FTreeView = nullptr; // owned through the component tree
};

} // namespace vgl
