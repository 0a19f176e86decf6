#pragma once
// Panels, speed buttons, splitters, paint boxes and bevels.

#include <memory>

#include "platform/controls/control.h"

namespace vgl {

class TBitmap;

/// A container with bevels. Its client area for docking lies inside the border width and the
/// bevels (each bevel that is not bvNone takes BevelWidth on every side); it paints its colour.
class TCustomPanel : public TCustomControl {
    VGL_CLASS(TCustomPanel, TCustomControl)
    explicit TCustomPanel(TComponent* owner);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value) { FBorderStyle = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    /// Draw the parent's background instead of the panel's colour (nothing is painted then).
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool value) { FParentBackground = value; }
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool value) { FShowCaption = value; }

protected:
    void AdjustClientRect(TRect& rect) const override;
    /// Fills the client area with the panel's colour (unless ParentBackground), then OnPaint.
    void Paint() override;

private:
    TBevelCut FBevelInner = bvNone;
    TBevelCut FBevelOuter = bvRaised;
    int FBevelWidth = 1;
    TBorderStyle FBorderStyle = bsNone;
    TAlignment FAlignment = taCenter;
    bool FParentBackground = false;
    bool FShowCaption = true;
};

class TPanel : public TCustomPanel {
    VGL_CLASS(TPanel, TCustomPanel)
    explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
};

/// A flat button without focus. With a GroupIndex it stays down when clicked and releases the
/// other buttons of its group on the same parent (a second click lifts it only with AllowAllUp).
class TSpeedButton : public TGraphicControl {
    VGL_CLASS(TSpeedButton, TGraphicControl)
    explicit TSpeedButton(TComponent* owner);
    ~TSpeedButton() override;
    /// The picture on the button (an empty bitmap at first; owned).
    TBitmap& Glyph() { return *FGlyph; }
    void SetGlyph(const TBitmap& value);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int value) { FNumGlyphs = value < 1 ? 1 : value; }
    bool Down() const { return FDown; }
    /// Down only with a GroupIndex; going down releases the group's other buttons.
    void SetDown(bool value);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value) { FGroupIndex = value; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value) { FAllowAllUp = value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool value) { FFlat = value; }
    /// A click: a grouped button goes down (or up with AllowAllUp), then OnClick.
    void Click() override;

private:
    std::unique_ptr<TBitmap> FGlyph;
    int FNumGlyphs = 1;
    int FGroupIndex = 0;
    bool FDown = false;
    bool FAllowAllUp = false;
    bool FFlat = false;
};

/// A bar between docked controls. Dragging it (mouse down, moves, up) resizes the control
/// docked before it on the same side, kept at MinSize at least and so that MinSize remains for
/// the client-aligned control; OnMoved fires when the drag ends after a change.
class TSplitter : public TGraphicControl {
    VGL_CLASS(TSplitter, TGraphicControl)
    explicit TSplitter(TComponent* owner);
    int MinSize() const { return FMinSize; }
    void SetMinSize(int value) { FMinSize = value < 1 ? 1 : value; }
    /// Moves the splitter by `delta` pixels (towards the right or bottom when positive), as a
    /// drag does; true when the size of the control before it changed.
    bool MoveBy(int delta);
    TNotifyEvent OnMoved;

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    TControl* FindControl() const;

    int FMinSize = 30;
    bool FDragging = false;
    bool FMoved = false;
    TPoint FDownPoint;
};

/// A drawing surface: its OnPaint draws on Canvas.
class TPaintBox : public TGraphicControl {
    VGL_CLASS(TPaintBox, TGraphicControl)
    explicit TPaintBox(TComponent* owner);
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
VGL_DECLARE_ENUM(TBevelShape);
enum TBevelStyle { bsLowered, bsRaised };
VGL_DECLARE_ENUM(TBevelStyle);

/// A bevelled frame or line (its look is the platform's: nothing is painted).
class TBevel : public TGraphicControl {
    VGL_CLASS(TBevel, TGraphicControl)
    explicit TBevel(TComponent* owner);
    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape value) { FShape = value; }
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle value) { FStyle = value; }

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

} // namespace vgl
