#pragma once
// The drop indicator of a docking drag: while a dock form (TfrxDockForm) is dragged, a
// translucent window in the highlight colour shows the rectangle it would dock into. The window
// is a form model (TBlueForm) that a test or host paints onto a canvas of the screen's pixels.

#include <memory>

#include "platform/controls/forms.h"

namespace vgl {

class TCanvas;

/// The indicator window: borderless, always on top, the highlight colour at alpha 140, and with
/// the transparent extended style, so mouse events pass through it to the windows below.
class TBlueForm : public TForm {
    VGL_CLASS(TBlueForm, TForm)
    explicit TBlueForm(TComponent* owner);

    bool AlphaBlend() const { return true; }
    int AlphaBlendValue() const { return 140; }
    bool StayOnTop() const { return true; }
    bool TransparentExStyle() const { return true; }
    /// Shows and hides the window without activating it: the form being dragged stays the
    /// active one. OnShow and OnHide fire.
    void SetVisible(bool value) override;
    /// Paints the window, when shown, onto `screen` (a canvas of the screen's pixels) where its
    /// bounds lie: its colour blended over what is there at AlphaBlendValue / 255.
    void PaintOnScreen(TCanvas& screen);
};

/// The drag object of a docking drag of `control`: it owns the indicator window, which hides
/// and goes with it.
class TfrxDragDockObject {
public:
    explicit TfrxDragDockObject(TControl* control);
    ~TfrxDragDockObject();
    TfrxDragDockObject(const TfrxDragDockObject&) = delete;
    TfrxDragDockObject& operator=(const TfrxDragDockObject&) = delete;

    TControl* Control() const { return FControl; }
    /// Where the control would dock, in screen pixels.
    const TRect& DockRect() const { return FDockRect; }
    void SetDockRect(const TRect& value) { FDockRect = value; }
    /// Shows the indicator over the dock rectangle; a rectangle without width grows by 10 pixels
    /// on the left and on the right, one without height by 10 above and below.
    void DrawDragDockImage();
    /// Nothing: the indicator stays until the drag object goes.
    void EraseDragDockImage() {}
    TBlueForm& Indicator() const { return *FIndicator; }

private:
    TControl* FControl;
    TRect FDockRect;
    std::unique_ptr<TBlueForm> FIndicator;
};

} // namespace vgl
