/*
 * Makes the popup close itself when it loses the user. OnDeactivate closes a visible popup.
 * SetVisible(false) also closes it after hiding, unless that hide is the one Close makes; DoClose
 * marks that case in FHideFromClose. FClosing is set while the popup hides itself, so the
 * deactivation the hide causes does not close it a second time. HitTest gives sizing answers in
 * the bottom and right border while Resizable is set.
 */
#include "report/ui/popup_form.h"

#include <utility>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPopupForm) {}

namespace {
constexpr int kSizingBorder = 4;
} // namespace

TfrxPopupForm::TfrxPopupForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetBorderStyle(bsNone);
    Font().SetName(u"Tahoma");
    Font().SetHeight(-11);
    OnDeactivate = [this](TObject*) { Deactivated(); };
}

void TfrxPopupForm::SetResizable(bool value) {
    FResizable = value;
    Resize();
}

// Example: with width 100, x = 96 or more is in the border (100 − 4), so x = 97 gives HTRIGHT and
// x = 95 gives HTCLIENT.
int TfrxPopupForm::HitTest(int x, int y) const {
    const int w = Width(), h = Height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return HTNOWHERE;
    if (!FResizable)
        return HTCLIENT;
    const bool right = x >= w - kSizingBorder;
    const bool bottom = y >= h - kSizingBorder;
    if (right && bottom)
        return HTBOTTOMRIGHT;
    if (right)
        return HTRIGHT;
    return bottom ? HTBOTTOM : HTCLIENT;
}

void TfrxPopupForm::DoClose(TCloseAction& action) {
    TfrxBaseForm::DoClose(action);
    if (ModalResult() == mrNone)
        action = caFree;
    // Closing hides the form next: that hide is the closing's own.
    FHideFromClose = action == caHide || action == caFree;
}

void TfrxPopupForm::SetVisible(bool value) {
    if (value) {
        TfrxBaseForm::SetVisible(true);
        return;
    }
    const bool fromClose = std::exchange(FHideFromClose, false);
    const bool closeAfter = Visible() && !fromClose && !FClosing;
    {
        // The hide deactivates the form; that deactivation is this hide's, not another one.
        const bool closing = FClosing;
        FClosing = true;
        const TScopeExit restore([&] { FClosing = closing; });
        TfrxBaseForm::SetVisible(false);
    }
    if (closeAfter)
        Close();
}

void TfrxPopupForm::Deactivated() {
    if (!FClosing && Visible())
        Close();
}

} // namespace vgl
