#pragma once
// TfrxPopupForm: the borderless window a drop-down editor opens beside a report object. It goes
// away as soon as the user works elsewhere: deactivating it (another form shown or activated, or
// the popup hidden) closes it, and closing it without a modal result frees it (through a posted
// call, after the event that closed it).

#include "report/foundation/base_form.h"

namespace vgl {

// The answers of a window's hit test that the popup gives.
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTRIGHT = 11;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMRIGHT = 17;

class TfrxPopupForm : public TfrxBaseForm {
    VGL_CLASS(TfrxPopupForm, TfrxBaseForm)
    /// No border, font Tahoma of height -11, not resizable.
    explicit TfrxPopupForm(TComponent* owner);

    /// The outer 4 pixels at the right and bottom edges size the window.
    bool Resizable() const { return FResizable; }
    /// Stores the value and runs the form's resize handling.
    void SetResizable(bool value);
    /// What the window answers for a point of its client area: with Resizable, HTRIGHT in the
    /// rightmost 4 pixels, HTBOTTOM in the lowest 4 and HTBOTTOMRIGHT where they meet; HTCLIENT
    /// elsewhere inside, HTNOWHERE outside.
    int HitTest(int x, int y) const;

    /// Hiding a shown popup deactivates it, and so closes it.
    void SetVisible(bool value) override;

protected:
    /// After OnClose: a form closed without a modal result is freed.
    void DoClose(TCloseAction& action) override;

private:
    void Deactivated();

    bool FResizable = false;
    bool FClosing = false;       // a hide or close of the form's own is under way
    bool FHideFromClose = false; // the next hide is the one Close makes
};

} // namespace vgl
