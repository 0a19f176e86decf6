#pragma once
// The form and control bindings: modal results, cursors, border styles, virtual-key codes and
// alignments, the control enumerations and sets, the control, form, data-module and application
// classes with their events, and the named object Application. Every member forwards to the
// headless form model (platform/controls): ShowModal through the modal runner, Close through the
// close query and actions, caFree through a posted call. The application object's state is
// atomic and ProcessMessages runs only the calling thread's posted calls, so scripts on many
// threads share it. A method or a property written that returns outside every control's work runs
// the frees that waited for it (fsScriptFree): a form its own close event freed goes as Close
// returns.

#include "script/bindings/binding_module.h"

namespace vgl::fs_forms {

class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);

    Variant MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name, TfsMethodHelper* caller);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name);
    void PropertySetter(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value);

private:
    Variant CallMethod(TObject* instance, TClass classType, const TfsMemberName& name, TfsMethodHelper* caller);
    void SetProperty(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value);
};

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

} // namespace vgl::fs_forms
