#pragma once
// Tab controls, tab sets, tool bars with their buttons, status bars with their panels, and
// up-down controls.
//
// Tabs lie in one row from the left edge: each as wide as its text in the control's font plus
// 12 pixels (plus the image width and 4 with an image list; TabWidth when set), as high as a
// line of the font plus 6 (TabHeight when set). Their look is not drawn.

#include <vector>

#include "platform/controls/control.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/string_list.h"

namespace vgl {

class TImageList;
class TPopupMenu;

using TTabChangingEvent = std::function<void(TObject* sender, bool& allowChange)>;

/// Tabs above a client area (the client area for docking lies below the tab row).
class TTabControl : public TWinControl {
    VGL_CLASS(TTabControl, TWinControl)
    explicit TTabControl(TComponent* owner);
    /// The tab texts; each tab's object is the caller's (not owned).
    TStringList& Tabs() { return FTabs; }
    const TStringList& Tabs() const { return FTabs; }
    int TabIndex() const { return FTabIndex; }
    /// Selects a tab (-1: none; others outside count as -1) without events.
    void SetTabIndex(int value);
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* value) { FImages = value; }
    int TabHeight() const { return FTabHeight; }
    void SetTabHeight(int value);
    int TabWidth() const { return FTabWidth; }
    void SetTabWidth(int value) { FTabWidth = value < 0 ? 0 : value; }
    /// The tab's rectangle in the client area (empty outside the tabs).
    TRect TabRect(int index) const;
    /// The tab at a point, -1 for none.
    int IndexOfTabAt(int x, int y) const;
    /// The user picks tab `index`: OnChanging may refuse, else TabIndex and OnChange.
    bool SelectTab(int index);

    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    void AdjustClientRect(TRect& rect) const override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    std::vector<TRect> Layout() const;
    int RowHeight() const;

    TStringList FTabs;
    int FTabIndex = -1;
    int FTabHeight = 0;
    int FTabWidth = 0;
    TImageList* FImages = nullptr;
};

enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
VGL_DECLARE_ENUM(TTabPosition);

using TTabChangeEvent = std::function<void(TObject* sender, int newTab, bool& allowChange)>;

/// A row of tabs without a client area of its own. Changing TabIndex (by a click or a call)
/// asks OnChange, which may refuse, then fires OnClick.
class TTabSet : public TCustomControl {
    VGL_CLASS(TTabSet, TCustomControl)
    explicit TTabSet(TComponent* owner);
    TStringList& Tabs() { return FTabs; }
    const TStringList& Tabs() const { return FTabs; }
    int TabIndex() const { return FTabIndex; }
    void SetTabIndex(int value);
    TTabPosition TabPosition() const { return FTabPosition; }
    void SetTabPosition(TTabPosition value) { FTabPosition = value; }
    bool SoftTop() const { return FSoftTop; }
    void SetSoftTop(bool value) { FSoftTop = value; }
    bool ShrinkToFit() const { return FShrinkToFit; }
    void SetShrinkToFit(bool value) { FShrinkToFit = value; }
    /// The tab's rectangle (empty outside the tabs) and the tab at a point (-1: none).
    TRect ItemRect(int index) const;
    int ItemAtPos(TPoint pos) const;

    TTabChangeEvent OnChange;

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    TStringList FTabs;
    int FTabIndex = -1;
    TTabPosition FTabPosition = tpBottom;
    bool FSoftTop = false;
    bool FShrinkToFit = false;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
VGL_DECLARE_ENUM(TToolButtonStyle);

class TToolBar;

/// A button of a tool bar. A check button toggles Down on a click (a grouped one releases the
/// others of its group: the neighbouring grouped check buttons); a drop-down button opens its
/// menu through DropDown.
class TToolButton : public TGraphicControl {
    VGL_CLASS(TToolButton, TGraphicControl)
    explicit TToolButton(TComponent* owner);
    ~TToolButton() override;
    TToolButtonStyle Style() const { return FStyle; }
    void SetStyle(TToolButtonStyle value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { FImageIndex = value; }
    bool Down() const { return FDown; }
    void SetDown(bool value);
    bool Grouped() const { return FGrouped; }
    void SetGrouped(bool value) { FGrouped = value; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value) { FAllowAllUp = value; }
    TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(TPopupMenu* value);
    /// The tool bar it sits on, or none.
    TToolBar* ToolBar() const;
    /// The user opens the drop-down menu (at the button's bottom left on the screen); false
    /// without one.
    bool DropDown();
    void Click() override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TToolButtonStyle FStyle = tbsButton;
    int FImageIndex = -1;
    bool FDown = false;
    bool FGrouped = false;
    bool FAllowAllUp = false;
    TPopupMenu* FDropdownMenu = nullptr;
};

/// A row of tool buttons and other controls, placed from the left in child order: buttons
/// ButtonWidth wide (drop-down buttons 15 more; separators and dividers keep their width),
/// ButtonHeight high; other controls keep their size. AutoSize makes the bar as high as its
/// buttons and border.
class TToolBar : public TWinControl {
    VGL_CLASS(TToolBar, TWinControl)
    explicit TToolBar(TComponent* owner);
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int value);
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int value);
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* value) { FImages = value; }
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool value) { FShowCaptions = value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool value) { FFlat = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    int Indent() const { return FIndent; }
    void SetIndent(int value);
    /// The tool buttons in their order on the bar.
    int ButtonCount() const;
    TToolButton* Buttons(int index) const;

protected:
    void AlignControls(TRect& rect) override;
    bool AlignsAllChildren() const override { return true; }

private:
    int FButtonHeight = 22;
    int FButtonWidth = 23;
    int FIndent = 0;
    bool FShowCaptions = false;
    bool FFlat = true;
    bool FAutoSize = false;
    TImageList* FImages = nullptr;
};

enum TStatusPanelStyle { psText, psOwnerDraw };
VGL_DECLARE_ENUM(TStatusPanelStyle);

class TStatusPanel : public TCollectionItem {
    VGL_CLASS(TStatusPanel, TCollectionItem)
    explicit TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}
    String Text;
    int Width = 50;
    TAlignment Alignment = taLeftJustify;
    TStatusPanelStyle Style = psText;
    void Assign(const TPersistent* source) override;
};

class TStatusPanels : public TCollection {
    VGL_CLASS(TStatusPanels, TCollection)
    TStatusPanels();
    TStatusPanel* Items(int index) const { return static_cast<TStatusPanel*>(TCollection::Items(index)); }
    TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
};

using TDrawPanelEvent = std::function<void(class TStatusBar* statusBar, TStatusPanel* panel, TRect rect)>;

/// A bar of text panels docked at the bottom. Each panel is its Width wide, from the left; the
/// last reaches the right edge. Painting draws the owner-drawn panels through OnDrawPanel.
class TStatusBar : public TWinControl {
    VGL_CLASS(TStatusBar, TWinControl)
    explicit TStatusBar(TComponent* owner);
    TStatusPanels& Panels() { return FPanels; }
    const TStatusPanels& Panels() const { return FPanels; }
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool value) { FSimplePanel = value; }
    const String& SimpleText() const { return FSimpleText; }
    void SetSimpleText(const String& value) { FSimpleText = value; }
    /// The panel's rectangle in the client area (empty outside the panels).
    TRect PanelRect(int index) const;
    TCanvas& Canvas() { return ControlCanvas(); }
    TDrawPanelEvent OnDrawPanel;

protected:
    void Paint() override;

private:
    TStatusPanels FPanels;
    bool FSimplePanel = false;
    String FSimpleText;
};

enum TUDBtnType { btNext, btPrev };
VGL_DECLARE_ENUM(TUDBtnType);
enum TUDOrientation { udVertical, udHorizontal };
VGL_DECLARE_ENUM(TUDOrientation);

using TUDClickEvent = std::function<void(TObject* sender, TUDBtnType button)>;

/// Two arrow buttons stepping a number between Min and Max, shown in the Associate control's
/// text (with thousands separators when Thousands is set).
class TUpDown : public TWinControl {
    VGL_CLASS(TUpDown, TWinControl)
    explicit TUpDown(TComponent* owner);
    int Min() const { return FMin; }
    void SetMin(int value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Position() const { return FPosition; }
    /// Clamped to Min..Max; the associate shows it.
    void SetPosition(int value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int value) { FIncrement = value; }
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value) { FWrap = value; }
    bool Thousands() const { return FThousands; }
    void SetThousands(bool value) { FThousands = value; }
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool value) { FArrowKeys = value; }
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation value) { FOrientation = value; }
    TWinControl* Associate() const { return FAssociate; }
    void SetAssociate(TWinControl* value);
    /// The user clicks an arrow: the associate's number (when it holds one) is taken first;
    /// OnChanging may refuse; then Position steps by Increment (wrapping with Wrap) and
    /// OnClick(button) fires.
    void ClickButton(TUDBtnType button);

    TTabChangingEvent OnChanging;
    /// The platform's OnClick of an up-down (which arrow); OnClick fires too.
    TUDClickEvent OnClickButton;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void UpdateAssociate();

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FIncrement = 1;
    bool FWrap = false;
    bool FThousands = true;
    bool FArrowKeys = true;
    TUDOrientation FOrientation = udVertical;
    TWinControl* FAssociate = nullptr;
};

/// A bar showing how far a task is: Position between Min and Max (always clamped into the
/// range, also when the range moves). Its look is not drawn.
class TProgressBar : public TWinControl {
    VGL_CLASS(TProgressBar, TWinControl)
    /// 150 × 16, range 0..100, Position 0.
    explicit TProgressBar(TComponent* owner);
    int Min() const { return FMin; }
    void SetMin(int value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Position() const { return FPosition; }
    void SetPosition(int value);

private:
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
};

} // namespace vgl
