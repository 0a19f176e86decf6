/*
 * Small helpers that forms use to create, name, parent and place a control in one call, to make a
 * modal-result button, and to build a key-press filter.
 */
#include "report/ui/form_controls.h"

#include "platform/controls/controls.h"

namespace vgl {

TButton* MakeButton(TComponent* owner, TWinControl* parent, const String& name, const String& caption, int left,
                    int top, TModalResult result, int width) {
    auto* button = MakeControl<TButton>(owner, parent, name, left, top, width, 25);
    button->SetCaption(caption);
    button->SetModalResult(result);
    // Only mrOk makes a default button and only mrCancel makes a cancel button.
    button->SetDefault(result == mrOk);
    button->SetCancel(result == mrCancel);
    return button;
}

TKeyPressEvent KeyFilter(const char16_t* allowed) {
    return [allowed](TObject*, char16_t& key) {
        if (key == char16_t(VK_BACK))
            return;
        for (const char16_t* c = allowed; *c; ++c)
            if (*c == key)
                return;
        // Setting the key to zero refuses it.
        key = 0;
    };
}

} // namespace vgl
