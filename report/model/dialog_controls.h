#pragma once
// The visible controls of dialog pages. TfrxDialogControl is a report object that wraps a control
// of the form model and mirrors its properties into it: texts, colour, state and font go to the
// control at once, positions scaled to the control's resolution (CurrentPPI). The control's
// parent follows the object's: the parent dialog control's control, the dialog page's form, or,
// for an object on anything else or on nothing, the one hidden form of the process
// (HiddenParentForm) where such controls are parked. No concrete control class exists; the base
// is the contract that one would follow.
//
// Changing a control's parent and freeing it are control operations (RunControlOperation): they
// run on the GUI thread when the object's report asks for thread safety or there is no report,
// else on the calling thread; either way one at a time in the process, since the hidden form is
// shared by every report.

#include <memory>

#include "platform/controls/forms.h"
#include "report/model/report_component.h"

namespace vgl {

class TfrxDialogControl : public TfrxReportComponent {
    VGL_CLASS(TfrxDialogControl, TfrxReportComponent)
    /// CurrentPPI from the owner: a dialog control's, a dialog page form's, else the screen's.
    explicit TfrxDialogControl(TComponent* owner);
    /// The object goes first (its children, its place in the tree), then its control, freed
    /// through RunControlOperation.
    ~TfrxDialogControl() override;

    /// The wrapped control (owned), or none before a descendant gives it one.
    TControl* Control() const { return FControl.get(); }

    // ---- What the control holds --------------------------------------------------------------
    String Caption() const;
    void SetCaption(const String& value);
    TColor Color() const;
    void SetColor(TColor value);
    bool Enabled() const;
    void SetEnabled(bool value);
    String Hint() const;
    void SetHint(const String& value);
    bool ShowHint() const;
    void SetShowHint(bool value);
    /// A window control's tab stop; True for any other control.
    bool TabStop() const;
    /// Changes window controls only.
    void SetTabStop(bool value);
    bool IsFontStored() const { return !ParentFont(); }

    /// The class name without its first "Tfrx" and then its first "Control".
    String BaseName() const override;
    int CurrentPPI() const { return FCurrentPPI; }
    /// Passes the resolution to every child dialog control first, then stores it.
    virtual void ChangeCurrentPPI(int ppi);

    // ---- Mirrored into the control -------------------------------------------------------------
    /// The new name; a control showing its caption whose caption was the old name takes the new
    /// one too (not while the object is read).
    void SetName(const String& value) override;
    /// The report object's move, then the control's window parent (see the file comment) through
    /// RunControlOperation, and ControlMoved when the object has a parent.
    void SetParent(TfrxComponent* value) override;
    /// Each sets the value, then the control's coordinate at the control's resolution:
    /// rnd(CurrentPPI × value / 96); Left and Top then call ControlMoved.
    void SetLeft(long double value) override;
    void SetTop(long double value) override;
    void SetWidth(long double value) override;
    void SetHeight(long double value) override;
    void SetVisible(bool value) override;
    void SetAnchors(TfrxAnchors value) override;
    void SetParentFont(bool value) override;
    /// The object's rule, then the font copied into the control.
    void FontChanged() override;

    /// A child of a dialog page or of another dialog control, never of its own child.
    bool IsAcceptAsChild(TfrxComponent* parent) const override;
    /// When the control accepts child controls.
    bool IsAcceptControls() const override;
    /// The parent dialog control's answer; False on anything else.
    bool IsOwnerDraw() const override;
    /// Called after Left, Top or the parent change; nothing in the base.
    virtual void ControlMoved() {}
    /// Where the control's client area starts inside it: (0, 0) in the base.
    virtual TPoint GetClientOffset() const { return Point(0, 0); }

    /// The control painted onto a button-face bitmap of the object's size at ScaleX, drawn at the
    /// object's place (ScaleX × AbsLeft, ScaleY × AbsTop). The offsets are not used.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;

    String OnClick, OnDblClick, OnEnter, OnExit, OnKeyDown, OnKeyPress, OnKeyUp, OnMouseDown, OnMouseMove, OnMouseUp,
        OnActivate;

    /// The most pixels Draw paints into its bitmap; a larger control is not drawn.
    static constexpr long long kMaxDrawPixels = 1LL << 26;

protected:
    /// Gives the object its control (a descendant's constructor does), with the object's font.
    void InitControl(std::unique_ptr<TControl> control);

private:
    /// The window control the control goes into for the object's parent.
    TWinControl* WindowParent() const;

    std::unique_ptr<TControl> FControl;
    int FCurrentPPI;
};

/// The hidden form on which controls without a dialog form are parked. Made once per process
/// through RunInGuiThread, at the report model's start-up or on first use before it.
class TParentForm : public TForm {
    VGL_CLASS(TParentForm, TForm)
    explicit TParentForm(TComponent* owner) : TForm(owner) {}
};

/// The process's hidden parent form (made on first use, exactly once, on the GUI thread).
TParentForm* HiddenParentForm();
/// Takes every control off the hidden form, one by one, until it holds none.
void EmptyParentForm();
/// Empties the hidden form and frees it on the GUI thread (the report model's shut-down);
/// nothing when it does not exist.
void FreeHiddenParentForm();

} // namespace vgl
