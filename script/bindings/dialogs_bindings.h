#pragma once
// The dialog bindings: the option sets and enumerations of the common dialogs, the dialog
// classes and the message-box and input functions, answered by the form model's dialog provider.
// Without a provider nothing waits: Execute and InputQuery answer False, InputBox its default,
// MessageDlg is logged and answered with its default button.

#include "script/bindings/binding_module.h"

namespace vgl::fs_dialogs {

class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);

    Variant MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name, TfsMethodHelper* caller);
};

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

} // namespace vgl::fs_dialogs
