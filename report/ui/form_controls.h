#pragma once
// What the forms of the report's user interface build their controls with: a control made,
// named and placed in one call, a button likewise, and a key filter for edits that take only
// some characters.

#include "platform/controls/control.h"
#include "platform/controls/control_types.h"

namespace vgl {

/// A control of class T owned by `owner` (which frees it), named `name`, on `parent` at the
/// given bounds.
template <class T>
T* MakeControl(TComponent* owner, TWinControl* parent, const String& name, int left, int top, int width, int height) {
    auto* control = new T(owner);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

class TButton;

/// A button made like MakeControl (`width` × 25) with its caption; it closes its form with
/// `result`: an OK button (mrOk) is the Default button and a Cancel button (mrCancel) the Cancel
/// button.
TButton* MakeButton(TComponent* owner, TWinControl* parent, const String& name, const String& caption, int left,
                    int top, TModalResult result = mrNone, int width = 75);

/// A key-press handler that lets Backspace and the characters of `allowed` (kept by the caller,
/// usually a literal) through and refuses every other key.
TKeyPressEvent KeyFilter(const char16_t* allowed);

} // namespace vgl
