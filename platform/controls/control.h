#pragma once
// The base of the headless control model. No window exists: a control is a component that holds
// what a window would show (parent, bounds, visibility, texts, font, colours, focus), fires the
// events a window would fire, and offers user actions as calls (SendMouseDown, PressKey, Type...).
// Painting goes onto a canvas the caller gives (PaintTo).
//
// Coordinates: a control's Left and Top are in its parent's client area; a control without a
// parent has them on the screen. There is no non-client area, so the client area of a control
// is its whole size less its border width (panels also less their bevels).
//
// Children are kept in the order they were given their parent; the dock pass (Realign) places
// aligned children in that order: every alTop child, then alBottom, alLeft, alRight and alClient
// ones. Hidden children take no room.

#include <memory>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/graphics/font.h"
#include "platform/rtl/component.h"

namespace vgl {

class TAction;
class TCanvas;
class TCustomForm;
class TPopupMenu;
class TWinControl;

/// What a control is to a designer: it accepts child controls dropped on it (group boxes,
/// panels, scroll boxes, forms); its text is a caption that follows its name while it is designed
/// (every control but the ones whose text is their content: edits, memos, combo and list boxes).
enum TControlStyleItem { csAcceptsControls, csSetCaption };
using TControlStyle = TSet<TControlStyleItem>;

class TControl : public TComponent {
    VGL_CLASS(TControl, TComponent)
    explicit TControl(TComponent* owner);
    /// Leaves the parent (which re-docks its other children).
    ~TControl() override;
    /// Its texts, font and own canvas, besides what a component holds.
    void TallyHeap(THeapTally& tally) const override;

    // ---- Parent -------------------------------------------------------------------------
    TWinControl* Parent() const { return FParent; }
    /// Moves the control into `parent`'s children (last) or out of any (none). Raises
    /// EInvalidOperation "A control cannot have itself as its parent" for the control itself or
    /// one of its children. A control entering a parent of another pixels-per-inch value is scaled
    /// to it.
    virtual void SetParent(TWinControl* parent);

    // ---- Bounds -------------------------------------------------------------------------
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    /// Moves and sizes the control. A size change first asks OnCanResize (which may change the
    /// size or refuse it), then re-docks and re-anchors the children and fires OnResize. Negative
    /// sizes count as 0. An aligned control has its parent re-dock.
    virtual void SetBounds(int left, int top, int width, int height);
    /// Sets the bounds as the parent's layout places the control: the parent is not asked to
    /// re-dock (layout code of parents calls it).
    void SetBoundsFromParent(int left, int top, int width, int height);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    /// The client area in the control's own coordinates: (0, 0) to the size.
    virtual TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    /// Sizes the control so that its client area gets the width or height.
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    /// A point of the client area on the screen (through the parents' origins) and back.
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    // ---- State --------------------------------------------------------------------------
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    /// Visible, and every parent visible.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors value) { FAnchors = value; }

    // ---- Texts --------------------------------------------------------------------------
    /// The control's text; Caption and Text are the same value, as on the platform.
    virtual String GetText() const { return FText; }
    /// Stores the text and tells the control (TextChanged: edits fire OnChange).
    virtual void SetText(const String& value);
    String Caption() const { return GetText(); }
    void SetCaption(const String& value) { SetText(value); }
    String Text() const { return GetText(); }
    const String& Hint() const { return FHint; }
    void SetHint(const String& value) { FHint = value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }

    // ---- Look ---------------------------------------------------------------------------
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& value) { FFont.Assign(value); }
    /// Whether the control takes its parent's font: on a change to true and whenever it gets a
    /// parent. False by default.
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value) { FControlStyle = value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value) { FCursor = value; }
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    /// The menu shown on a right click; the link is dropped when the menu is freed.
    void SetPopupMenu(TPopupMenu* value);

    // ---- Right to left ------------------------------------------------------------------
    /// The reading order; with ParentBiDiMode the parent's (the application's at the top).
    TBiDiMode BiDiMode() const;
    void SetBiDiMode(TBiDiMode value);
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool value) { FParentBiDiMode = value; }
    /// BiDiMode is bdRightToLeft (alignment mirrored).
    bool UseRightToLeftAlignment() const { return BiDiMode() == bdRightToLeft; }
    /// BiDiMode reads right to left (any mode but bdLeftToRight).
    bool UseRightToLeftReading() const { return BiDiMode() != bdLeftToRight; }

    // ---- Pixels per inch ----------------------------------------------------------------
    /// The control's pixels per inch: the screen's when it was made, changed by ScaleForPPI.
    int CurrentPPI() const { return FCurrentPPI; }
    /// Rescales the control (and its children) from CurrentPPI to `newPPI`: bounds (position only
    /// inside a parent) and font height in proportion; then CurrentPPI is `newPPI`. Nothing when
    /// the value is the same or not positive.
    virtual void ScaleForPPI(int newPPI);

    // ---- Actions ------------------------------------------------------------------------
    TAction* Action() const { return FAction; }
    /// Links the control to an action: it takes the action's caption, hint, enabled and visible
    /// state now and whenever they change, and a click without OnClick executes the action.
    void SetAction(TAction* value);
    /// Takes the linked action's values (called by the action when they change).
    virtual void ActionChanged();

    // ---- Painting -----------------------------------------------------------------------
    /// Paints the control with its top left at (x, y) of `canvas`, then its visible children
    /// (each clipped to its own bounds and its parent's client area; non-windowed children
    /// first, then windowed ones, each group in child order). The canvas's clip, transform,
    /// font, pen and brush are as before afterwards.
    void PaintTo(TCanvas& canvas, int x, int y);
    /// Nothing to redraw without a window; kept for callers that ask for it.
    void Invalidate() {}
    void Repaint() {}
    void Update() {}
    void Refresh() {}

    // ---- User actions -------------------------------------------------------------------
    /// A press of `button` at (x, y) of the client area: a windowed control that can take the
    /// focus takes it (left button), then OnMouseDown; ssDouble in `shift` is a double click
    /// (DblClick follows).
    void SendMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void SendMouseMove(TShiftState shift, int x, int y);
    /// The release: a click (Click) when the left button went down on this control and comes up
    /// inside it, then OnMouseUp (the platform's order); a right release inside it with a popup
    /// menu pops the menu up.
    void SendMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    /// A wheel turn: MouseWheelMessage of the control, then OnMouseWheel of the control and of
    /// each parent until one handles it. True when handled.
    bool SendMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    /// The mouse entering and leaving the control.
    void SendMouseEnter() { MouseEnter(); }
    void SendMouseLeave() { MouseLeave(); }
    /// A left click at (x, y): down, up and the click.
    void ClickAt(int x, int y, TShiftState shift = {});

    // ---- Hooks (events fire here; descendants override) ---------------------------------
    /// Fires OnClick, or executes the linked action when OnClick is not assigned. The plain
    /// user click of controls without a mouse position.
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    /// Fires OnMouseWheel; true when it handled the wheel.
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    virtual void MouseEnter();
    virtual void MouseLeave();
    /// The wheel message reaches the control (SendMouseWheel): it may change the pointer position
    /// that every handler then hears. Nothing by default.
    virtual void MouseWheelMessage(TPoint& /*mousePos*/) {}

    // ---- Events -------------------------------------------------------------------------
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;
    TCanResizeEvent OnCanResize;

protected:
    /// Draws the control's own look on Canvas() (the canvas's origin at the control's top left,
    /// its font the control's, its brush the control's colour). Nothing by default.
    virtual void Paint() {}
    /// The canvas of the current painting; outside painting a canvas of the control's own on a
    /// one-pixel bitmap (for measuring text in the control's font).
    TCanvas& ControlCanvas();
    /// The text changed (SetText).
    virtual void TextChanged() {}
    /// Asks OnCanResize; false keeps the old size.
    virtual bool CanResize(int& newWidth, int& newHeight);
    /// Fires OnResize.
    virtual void Resize();
    /// Scales the control by m / d (ScaleForPPI).
    virtual void ChangeScale(int m, int d);
    /// Mirrors the control inside a parent client area of width `parentWidth` (FlipChildren).
    virtual void Flip(int parentWidth);
    void Notification(TComponent* component, TOperation operation) override;
    /// True while PaintTo paints this control.
    bool Painting() const { return FPaintCanvas != nullptr; }

private:
    friend class TWinControl;
    TFont* FontObject() { return &FFont; }
    void SetFontObject(TFont* value) {
        if (value)
            FFont.Assign(*value);
    }
    void ApplyBounds(int left, int top, int width, int height, bool fromParent);
    void PaintOne(TCanvas& canvas, TPoint origin, const TRect& clip);
    void RequestRealign();

    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FShowHint = false;
    bool FParentBiDiMode = true;
    bool FParentFont = false;
    TControlStyle FControlStyle{csSetCaption};
    bool FLeftDown = false; // the left button went down here and is not up yet
    TAlign FAlign = alNone;
    TAnchors FAnchors{akLeft, akTop};
    TBiDiMode FBiDiMode = bdLeftToRight;
    String FText;
    String FHint;
    TFont FFont;
    TColor FColor;
    TCursor FCursor = crDefault;
    int FCurrentPPI;
    TPopupMenu* FPopupMenu = nullptr;
    TAction* FAction = nullptr;
    TCanvas* FPaintCanvas = nullptr;
    std::unique_ptr<TCanvas> FOwnCanvas;
    std::unique_ptr<class TBitmap> FOwnCanvasBitmap;
};

/// A control that can hold children and take the focus and the keyboard.
class TWinControl : public TControl {
    VGL_CLASS(TWinControl, TControl)
    explicit TWinControl(TComponent* owner);
    /// Lets go of its children (their owner frees them).
    ~TWinControl() override;

    // ---- Children -----------------------------------------------------------------------
    int ControlCount() const { return int(FControls.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..ControlCount-1.
    TControl* Controls(int index) const;
    /// `control` is this control or lies inside it.
    bool ContainsControl(const TControl* control) const;
    /// The direct child of that name (ASCII case-insensitive), or none.
    TControl* FindChildControl(StringView name) const;
    /// Mirrors the children: alLeft and alRight swap, unaligned children move to the mirrored
    /// position, akLeft and akRight swap; with `allLevels` inside windowed children too.
    void FlipChildren(bool allLevels);

    // ---- Dock pass ----------------------------------------------------------------------
    /// Places the aligned children (see the file comment) in the client area less
    /// AdjustClientRect. Deferred while DisableAlign holds or while loading.
    void Realign();
    void DisableAlign() { ++FAlignLock; }
    /// Re-docks when the last DisableAlign ends and a pass was asked for meanwhile.
    void EnableAlign();
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);

    // ---- Focus and tab order ------------------------------------------------------------
    int TabOrder() const;
    /// Moves the control to that place among its parent's windowed children (clamped).
    void SetTabOrder(int value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value) { FTabStop = value; }
    /// Visible and enabled, and so are its parents up to a visible form.
    bool CanFocus() const;
    /// The control is its form's active control.
    bool Focused() const;
    /// Makes the control its form's active control (OnExit of the one before, then OnEnter).
    /// Raises EInvalidOperation "Cannot focus a disabled or invisible window" when it cannot take
    /// the focus.
    virtual void SetFocus();
    /// The windowed children in tab order, walked depth first (SelectNext's order).
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    /// Focuses the next (or previous) tab stop after `current` among this control's descendants,
    /// wrapping around. False when none can take the focus.
    bool SelectNext(TWinControl* current, bool goForward);

    // ---- User actions -------------------------------------------------------------------
    /// The key going down with this control focused: the form's OnKeyDown first when it previews
    /// keys, then the control's; a key left unswallowed that is a dialog key (Tab, Enter, Esc)
    /// the control does not want goes to the form (next control, default button, cancel
    /// button). Returns the key as the handlers left it (0: swallowed or handled).
    Word SendKeyDown(Word key, TShiftState shift = {});
    /// A character typed with this control focused: the form's OnKeyPress first when it previews
    /// keys, then the control's; a character left unswallowed takes effect (edits insert it).
    /// Returns the character as the handlers left it (0: swallowed).
    char16_t SendKeyPress(char16_t key);
    Word SendKeyUp(Word key, TShiftState shift = {});
    /// A whole keystroke: down, the key's character (Enter, Esc, Backspace, Tab, Space, letters
    /// and digits) when the down was not handled, and up.
    void PressKey(Word key, TShiftState shift = {});
    /// Types `text`, each code unit a key press (line breaks and tabs as the keys Enter and Tab).
    virtual void Type(StringView text);

    // ---- Hooks --------------------------------------------------------------------------
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyPress(char16_t& key);
    virtual void KeyUp(Word& key, TShiftState shift);
    /// Fires OnEnter / OnExit.
    virtual void DoEnter();
    virtual void DoExit();

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

protected:
    /// Whether the control takes `key` itself instead of leaving it to the form as a dialog key
    /// (a memo wants Enter). None by default.
    virtual bool WantsKey(Word key) const;
    /// What an unswallowed typed character does (edits insert it); nothing by default.
    virtual void DefaultKeyPress(char16_t key);
    /// What an unswallowed key-down does (edits move the caret); nothing by default.
    virtual void DefaultKeyDown(Word& key, TShiftState shift);
    /// The client area the dock pass fills: ClientRect less the border width.
    virtual void AdjustClientRect(TRect& rect) const;
    /// The dock pass over `rect` (the adjusted client area); controls that lay out their children
    /// otherwise (a tool bar) replace it.
    virtual void AlignControls(TRect& rect);
    void ChangeScale(int m, int d) override;
    void Flip(int parentWidth) override;
    /// A child came or went, or changed what docking depends on.
    virtual void ControlsChanged() {}
    /// The control places every child itself (a tool bar): any child's size or visibility
    /// asks for a pass, not only an aligned one's.
    virtual bool AlignsAllChildren() const { return false; }

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void ClientResized(int oldWidth, int oldHeight);

    std::vector<TControl*> FControls;   // children, in the order they came
    std::vector<TWinControl*> FTabList; // windowed children in tab order
    int FAlignLock = 0;
    bool FAlignPending = false;
    bool FAligning = false;
    bool FScaling = false;
    bool FTabStop = false;
    int FBorderWidth = 0;
};

/// A windowed control that draws itself: its Paint fires OnPaint on Canvas.
class TCustomControl : public TWinControl {
    VGL_CLASS(TCustomControl, TWinControl)
    explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
    TCanvas& Canvas() { return ControlCanvas(); }
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

/// A control without a window of its own, drawn on its parent.
class TGraphicControl : public TControl {
    VGL_CLASS(TGraphicControl, TControl)
    explicit TGraphicControl(TComponent* owner) : TControl(owner) {}
    TCanvas& Canvas() { return ControlCanvas(); }
};

/// The scroll bar settings of a scrolling control.
class TControlScrollBar : public TPersistent {
    VGL_CLASS(TControlScrollBar, TPersistent)
    TControlScrollBar() = default;
    int Position = 0;
    int Range = 0;
    int Increment = 8;
    bool Visible = true;
    void Assign(const TPersistent* source) override;
};

/// A windowed control with scroll bars (the base of scroll boxes and forms).
class TScrollingWinControl : public TWinControl {
    VGL_CLASS(TScrollingWinControl, TWinControl)
    explicit TScrollingWinControl(TComponent* owner) : TWinControl(owner) {}
    TControlScrollBar& HorzScrollBar() { return FHorzScrollBar; }
    TControlScrollBar& VertScrollBar() { return FVertScrollBar; }
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value) { FAutoScroll = value; }

private:
    TControlScrollBar FHorzScrollBar;
    TControlScrollBar FVertScrollBar;
    bool FAutoScroll = true;
};

/// The form that holds `control` (the control itself when it is a form), or none.
TCustomForm* GetParentForm(const TControl* control);

/// The character a key gives when typed without a handler in between (Enter #13, Esc #27,
/// Backspace #8, Tab #9, Space, letters as upper or lower case by Shift, digits); 0 for other
/// keys.
char16_t KeyToChar(Word key, TShiftState shift);

} // namespace vgl
