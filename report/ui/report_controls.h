#pragma once
// The small controls the interactive report forms share: a search box with a clear cross
// (TfrxFilterEdit), a flat combo box (TfrxComboBox), a text box with a side button
// (TfrxComboEdit) and the scrollable drawing surface of the preview (TfrxScrollWin), with the
// colour blend they paint with. They are headless models on the control layer: what a window
// would compute (layout, states, scroll ranges) is kept and painting goes onto a given canvas;
// scroll bars, list windows and the non-client frame exist only as the values they would show.
// Sizes are designed for 96 pixels per inch and follow the control's pixels per inch.

#include <functional>
#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/dpi_aware_panel.h"

namespace vgl {

/// Mixes two colours channel by channel: system colours are resolved first (ColorToRGB); with a
/// scale s of 100 for `amount` below 100 (per cent) and 1000 otherwise (per mille), each channel
/// is (c1 × amount + c2 × (s − amount) + s / 2) div s, kept within 0 to 255 (an amount outside
/// 0 to s would otherwise spill into the next channel).
TColor BlendColors(TColor color1, TColor color2, int amount);

// ---- Search box ------------------------------------------------------------------------------

/// A search box: an inner borderless edit whose text is the filter, a clear cross on the left
/// (shown while there is text) and a search glyph on the right; the frame is in the highlight
/// colour while the edit has the focus or the mouse is over the box.
class TfrxCustomFilterEdit : public TfrxDPIAwareBasePanel {
    VGL_CLASS(TfrxCustomFilterEdit, TfrxDPIAwareBasePanel)
    explicit TfrxCustomFilterEdit(TComponent* owner);
    ~TfrxCustomFilterEdit() override;

    TEdit* EditControl() const { return FEdit; }
    TColor FilterColor() const { return FFilterColor; }
    /// The box and its edit take the colour.
    void SetFilterColor(TColor value);
    /// The glyph shown while the frame is active (and while it is not).
    TBitmap& BitmapActive() { return *FBitmapActive; }
    TBitmap& BitmapUnactive() { return *FBitmapUnactive; }
    bool FrameIsActive() const { return FFrameIsActive; }
    /// The clear cross is in sight: the edit holds text.
    bool ClearBtnActive() const { return FClearBtnActive; }
    /// Fires on every change of the edit's text.
    TNotifyEvent OnFilterChanged;

protected:
    void Paint() override;
    void Resize() override;
    void MouseEnter() override;
    void MouseLeave() override;
    /// A release inside the cross square (x from 2 to the height − 1) empties the edit.
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    void Layout();
    void EditChanged();

    TEdit* FEdit; // owned through the component tree
    std::unique_ptr<TBitmap> FBitmapActive;
    std::unique_ptr<TBitmap> FBitmapUnactive;
    TColor FFilterColor;
    bool FFrameIsActive = false;
    bool FClearBtnActive = false;
};

class TfrxFilterEdit : public TfrxCustomFilterEdit {
    VGL_CLASS(TfrxFilterEdit, TfrxCustomFilterEdit)
    explicit TfrxFilterEdit(TComponent* owner) : TfrxCustomFilterEdit(owner) {}
};

// ---- Combo box -------------------------------------------------------------------------------

/// The states a flat combo box's button is painted in.
enum TfrxComboButtonState { cbsNormal, cbsHot, cbsPressed, cbsDisabled };

/// A flat combo box with an owner-drawn frame and drop-down button: the frame turns to the
/// highlight colour while the box is hot (dropped down, focused, hovered or designed), the button
/// is pressed while the list is open.
class TfrxCustomComboBox : public TCustomComboBox {
    VGL_CLASS(TfrxCustomComboBox, TCustomComboBox)
    explicit TfrxCustomComboBox(TComponent* owner);

    /// The drop-down list's width (0: the box's), stored at the control's pixels per inch.
    int ListWidth() const { return FListWidth; }
    /// Takes a width designed for 96 pixels per inch.
    void SetListWidth(int value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    int ButtonWidth() const { return FButtonWidth; }
    int EditOffset() const { return FEditOffset; }
    /// Where the edit part sits.
    TRect EditRect() const;
    /// The state the button is painted in now.
    TfrxComboButtonState ButtonState() const;
    /// What the open list measures, worked out whenever the list opens: its width and height,
    /// and whether it opens upwards because it would reach below the screen.
    int DropDownWidth() const { return FDropDownWidth; }
    int DropDownHeight() const { return FDropDownHeight; }
    bool UpDropdown() const { return FUpDropdown; }
    /// A new density: the button width and the list width follow it.
    void ScaleForPPI(int newPPI) override;

protected:
    void Paint() override;
    void Resize() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void DropDown() override;
    /// After the key's own effect, a selected item's text is shown again.
    void DefaultKeyPress(char16_t key) override;
    int FEditOffset = 0;

private:
    void PPIChanged(int ppi);

    int FButtonWidth;
    int FCurrentPPI;
    int FListWidth = 0;
    int FDropDownWidth = 0;
    int FDropDownHeight = 0;
    bool FUpDropdown = false;
    bool FReadOnly = false;
    bool msMouseInControl = false;
};

class TfrxComboBox : public TfrxCustomComboBox {
    VGL_CLASS(TfrxComboBox, TfrxCustomComboBox)
    explicit TfrxComboBox(TComponent* owner) : TfrxCustomComboBox(owner) {}
};

// ---- Text box with a button ------------------------------------------------------------------

/// A one-line box (a combo box without list) with a speed button on a small panel at its right
/// edge. Enter and Esc reach the form as dialog keys first; a click on the button focuses the
/// box and fires OnButtonClick.
class TfrxComboEdit : public TCustomComboBox {
    VGL_CLASS(TfrxComboEdit, TCustomComboBox)
    explicit TfrxComboEdit(TComponent* owner);

    TBitmap& Glyph();
    void SetGlyph(const TBitmap& value);
    bool ButtonEnabled() const { return FButtonEnabled; }
    void SetButtonEnabled(bool value);
    const String& ButtonHint() const;
    void SetButtonHint(const String& value);
    void SetEnabled(bool value) override;
    TSpeedButton* Button() const { return FButton; }
    TPanel* ButtonPanel() const { return FPanel; }
    /// The edit part: width − height − 4 wide, the item height high.
    TRect EditRect() const;
    TNotifyEvent OnButtonClick;

protected:
    void Resize() override;
    /// Enter and Esc: the form's dialog handling first, then the box's own.
    void KeyDown(Word& key, TShiftState shift) override;
    /// Enter and Esc come to the box (which passes them to the form itself).
    bool WantsKey(Word key) const override;

private:
    void PlaceButton();
    void ButtonClick();

    TPanel* FPanel;        // owned through the component tree
    TSpeedButton* FButton; // the same
    bool FButtonEnabled = true;
};

// ---- Scrollable surface ----------------------------------------------------------------------

enum TfrxScrollerOrientation { frsHorizontal, frsVertical };
VGL_DECLARE_ENUM(TfrxScrollerOrientation);

/// The scroll commands of a scroll bar.
enum TfrxScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom };

/// One scroll bar as it would be shown.
struct TfrxScrollBarState {
    int Min = 0;
    int Max = 0;
    int Page = 0;
    int Position = 0;
    bool Visible = true;
};

using TfrxScrollMaxChangeEvent = std::function<void(TObject* sender, TfrxScrollerOrientation orientation, int value)>;
using TfrxScrollPosChangeEvent = std::function<void(TObject* sender, TfrxScrollerOrientation orientation, int& value)>;

/// A surface with two scroll bars: positions kept within 0 .. range − page (0 when the range is
/// below the page), a hook for each direction, and the whole client area in its colour.
class TfrxScrollWin : public TCustomControl {
    VGL_CLASS(TfrxScrollWin, TCustomControl)
    explicit TfrxScrollWin(TComponent* owner);

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value) { FBorderStyle = value; }
    int HorzPage() const { return FHorzPage; }
    void SetHorzPage(int value);
    int HorzPosition() const { return FHorzPosition; }
    /// OnScrollPosChange may change the value first; the value is then kept within 0 .. range −
    /// page; a new position is stored, shown and runs HorzPositionChanged.
    void SetHorzPosition(int value);
    int HorzRange() const { return FHorzRange; }
    /// OnScrollMaxChange hears range − page when that is not negative; the scroll bar then shows
    /// the range (maximum 0 when the range is below the page), the page and the position.
    void SetHorzRange(int value);
    int VertPage() const { return FVertPage; }
    void SetVertPage(int value);
    int VertPosition() const { return FVertPosition; }
    void SetVertPosition(int value);
    int VertRange() const { return FVertRange; }
    void SetVertRange(int value);
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int value) { FLargeChange = value; }
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int value) { FSmallChange = value; }
    bool HideScrolls() const { return FHideScrolls; }
    /// Shows or hides both scroll bars.
    void SetHideScrolls(bool value);
    const TfrxScrollBarState& HorzScrollBar() const { return FHorzBar; }
    const TfrxScrollBarState& VertScrollBar() const { return FVertBar; }
    /// A scroll bar's command: a line (SmallChange) or a page (LargeChange) up or down, the thumb's
    /// `trackPosition`, the top (0) or the bottom (the range); then set as a position.
    void Scroll(TfrxScrollerOrientation orientation, TfrxScrollCode code, int trackPosition = 0);
    /// The font's size in points as it is at the control's pixels per inch, and back.
    int GetScaledFontSize() const;
    void SetScaledFontSize(int value);
    int frCurrentPPI() const { return FfrCurrentPPI; }
    /// A new density runs DoPPIChanged (with the old value still current), then stores it.
    void ScaleForPPI(int newPPI) override;

    TfrxScrollMaxChangeEvent OnScrollMaxChange;
    TfrxScrollPosChangeEvent OnScrollPosChange;

protected:
    virtual void HorzPositionChanged() {}
    virtual void VertPositionChanged() {}
    virtual void DoPPIChanged(int) {}
    /// Fills the client area with the control's colour.
    void Paint() override;
    /// The surface takes every key.
    bool WantsKey(Word key) const override;

private:
    void SetPosition(TfrxScrollerOrientation orientation, int value);
    void SetRange(TfrxScrollerOrientation orientation, int value);

    TBorderStyle FBorderStyle = bsSingle;
    int FHorzPage = 0, FHorzPosition = 0, FHorzRange = 0;
    int FVertPage = 0, FVertPosition = 0, FVertRange = 0;
    int FLargeChange = 10;
    int FSmallChange = 1;
    bool FHideScrolls = false;
    TfrxScrollBarState FHorzBar, FVertBar;
    int FfrCurrentPPI;
};

} // namespace vgl
