#pragma once
// TfrxCheckBoxView: a box that is ticked or not. Its state comes from a data field, an expression
// or the template; in an interactive preview a click toggles it.

#include "platform/rtl/reflection_tags.h"
#include "report/model/view.h"

namespace vgl {

enum TfrxCheckStyle { csCross, csCheck, csLineCross, csPlus };
VGL_DECLARE_ENUM(TfrxCheckStyle);
enum TfrxUncheckStyle { usEmpty, usCross, usLineCross, usMinus };
VGL_DECLARE_ENUM(TfrxUncheckStyle);

class TfrxCheckBoxView : public TfrxView {
    VGL_CLASS(TfrxCheckBoxView, TfrxView)
    /// Checked, csCross, usEmpty, clBlack, 5 mm square, editable in a preview.
    explicit TfrxCheckBoxView(TComponent* owner);

    String GetDescription() const override;

    bool Checked() const { return FChecked; }
    void SetChecked(bool v) { FChecked = v; }
    TfrxCheckStyle CheckStyle() const { return FCheckStyle; }
    void SetCheckStyle(TfrxCheckStyle v) { FCheckStyle = v; }
    TfrxUncheckStyle UncheckStyle() const { return FUncheckStyle; }
    void SetUncheckStyle(TfrxUncheckStyle v) { FUncheckStyle = v; }
    TColor CheckColor() const { return FCheckColor; }
    void SetCheckColor(TColor v) { FCheckColor = v; }
    const String& Expression() const { return FExpression; }
    void SetExpression(const String& v) { FExpression = v; }

    /// The view's step, then Checked from the data field (Null counts as False) or, without one,
    /// from a non-empty Expression. A value that is no Boolean raises the conversion error.
    void GetData() override;
    /// Fill, symbol, frame.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;
    /// The symbol of the current state inside `r`, in CheckColor, clipped to `r`. The cross and
    /// the tick are strokes with the geometry of the vector exports.
    void DrawCheck(TCanvas& canvas, const TRect& r);

protected:
    /// Outside the designer a press toggles Checked and reports refresh and modified; the answer
    /// is always false.
    bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                     TfrxInteractiveEventsParams& params) override;

private:
    bool FChecked = true;
    TfrxCheckStyle FCheckStyle = csCross;
    TfrxUncheckStyle FUncheckStyle = usEmpty;
    TColor FCheckColor = clBlack;
    String FExpression;
};

/// A class without code of its own that names the check box for the class registry.
class TfrxCheckBoxObject : public TComponent {
    VGL_CLASS(TfrxCheckBoxObject, TComponent)
    explicit TfrxCheckBoxObject(TComponent* owner) : TComponent(owner) {}
};

} // namespace vgl
