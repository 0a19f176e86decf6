/*
 * Adds the script binding modules to the engine's list of module factories and registers the
 * placeholder component classes. FinalizeScriptBindings removes those factories again.
 * InitializeScriptBindings appends a factory from Modules only when it is not already listed, so
 * calling it twice still leaves one entry per module. Both functions do nothing when
 * fsRTTIModuleClasses returns null.
 */
#include "script/bindings/bindings.h"

#include <algorithm>

#include "platform/rtl/reflection_builder.h"
#include "script/bindings/barcode_bindings.h"
#include "script/bindings/classes_bindings.h"
#include "script/bindings/dialogs_bindings.h"
#include "script/bindings/form_control_bindings.h"
#include "script/bindings/forms_bindings.h"
#include "script/bindings/graphics_bindings.h"
#include "script/bindings/ini_bindings.h"
#include "script/bindings/report_bindings.h"

namespace vgl {

// Components standing for the binding modules at design time: a form may hold one to say which
// bindings its scripts use. They do nothing; registering them lets such a form load.
class TfsClassesRTTI : public TComponent {
    VGL_CLASS(TfsClassesRTTI, TComponent)
    explicit TfsClassesRTTI(TComponent* owner) : TComponent(owner) {}
};
class TfsGraphicsRTTI : public TComponent {
    VGL_CLASS(TfsGraphicsRTTI, TComponent)
    explicit TfsGraphicsRTTI(TComponent* owner) : TComponent(owner) {}
};
class TfsFormsRTTI : public TComponent {
    VGL_CLASS(TfsFormsRTTI, TComponent)
    explicit TfsFormsRTTI(TComponent* owner) : TComponent(owner) {}
};
class TfsDialogsRTTI : public TComponent {
    VGL_CLASS(TfsDialogsRTTI, TComponent)
    explicit TfsDialogsRTTI(TComponent* owner) : TComponent(owner) {}
};
class TfsIniRTTI : public TComponent {
    VGL_CLASS(TfsIniRTTI, TComponent)
    explicit TfsIniRTTI(TComponent* owner) : TComponent(owner) {}
};
VGL_DEFINE_CLASS(TfsClassesRTTI) {}
VGL_DEFINE_CLASS(TfsGraphicsRTTI) {}
VGL_DEFINE_CLASS(TfsFormsRTTI) {}
VGL_DEFINE_CLASS(TfsDialogsRTTI) {}
VGL_DEFINE_CLASS(TfsIniRTTI) {}

namespace {

// The binding modules in the order scripts register them.
constexpr TfsRTTIModuleFactory Modules[] = {
    &fs_classes::Make, &fs_graphics::Make, &fs_forms::Make,     &fs_report::Make,   &fs_dialogs::Make,
    &fs_ini::Make,     &fs_barcode::Make,  &fs_check_box::Make, &fs_list_box::Make, &fs_combo_box::Make,
};

} // namespace

void InitializeScriptBindings() {
    auto* list = fsRTTIModuleClasses();
    if (!list)
        return;
    for (TfsRTTIModuleFactory factory : Modules) {
        if (std::find(list->begin(), list->end(), factory) == list->end())
            list->push_back(factory);
    }
    // Only these five placeholders are registered; FinalizeScriptBindings removes factories but
    // leaves these classes registered.
    for (TClass placeholder :
         {&TfsClassesRTTI::StaticClassInfo(), &TfsGraphicsRTTI::StaticClassInfo(), &TfsFormsRTTI::StaticClassInfo(),
          &TfsDialogsRTTI::StaticClassInfo(), &TfsIniRTTI::StaticClassInfo()})
        RegisterClass(placeholder);
}

void FinalizeScriptBindings() {
    auto* list = fsRTTIModuleClasses();
    if (!list)
        return;
    for (TfsRTTIModuleFactory factory : Modules)
        list->erase(std::remove(list->begin(), list->end(), factory), list->end());
}

} // namespace vgl
