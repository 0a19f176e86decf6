/*
 * Three binding modules for the form-control views. The check box module registers only its two
 * style enumerations and its class under TfrxView. The list box and combo box modules each
 * register the shared TfrxCustomListControlView base and then their own class with ItemIndex, plus
 * Text for the combo box. Those properties are answered by each module's PropertyGetter and
 * PropertySetter.
 */
#include "script/bindings/form_control_bindings.h"

#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"

namespace vgl {

namespace fs_check_box {

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    script->AddEnum(u"TfrxCheckStyle", u"csCross, csCheck, csLineCross, csPlus");
    script->AddEnum(u"TfrxUncheckStyle", u"usEmpty, usCross, usLineCross, usMinus");
    script->AddClass(&TfrxCheckBoxView::StaticClassInfo(), u"TfrxView");
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace fs_check_box

namespace fs_list_box {

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);
    // The same base is also registered by the combo box module, so it exists whichever of the two
    // modules registers first.
    script->AddClass(&TfrxCustomListControlView::StaticClassInfo(), u"TfrxView");
    // The property is added only when AddClass returns the class.
    if (auto* c = script->AddClass(&TfrxListBoxView::StaticClassInfo(), u"TfrxCustomListControlView"))
        c->AddProperty(u"ItemIndex", u"Integer", getter, setter);
}

Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName) {
    // Any other class or name reads as integer 0 instead of going to fsUnhandled.
    Variant result = 0;
    if (classType == &TfrxListBoxView::StaticClassInfo()) {
        fsCheckInstance(instance, classType);
        // Names are compared in their upper-case spelling, not as they were registered.
        if (propName == u"ITEMINDEX")
            result = static_cast<TfrxListBoxView*>(instance)->ItemIndex();
    }
    return result;
}

void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName,
                                const Variant& value) {
    // Writes for any other class or name are ignored without an error.
    if (classType == &TfrxListBoxView::StaticClassInfo()) {
        fsCheckInstance(instance, classType);
        if (propName == u"ITEMINDEX")
            static_cast<TfrxListBoxView*>(instance)->SetItemIndex(value.AsInteger());
    }
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace fs_list_box

namespace fs_combo_box {

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);
    // The list box module may have registered the common base already; then this does nothing.
    script->AddClass(&TfrxCustomListControlView::StaticClassInfo(), u"TfrxView");
    if (auto* c = script->AddClass(&TfrxComboBoxView::StaticClassInfo(), u"TfrxCustomListControlView")) {
        c->AddProperty(u"ItemIndex", u"Integer", getter, setter);
        c->AddProperty(u"Text", u"String", getter, setter);
    }
}

Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName) {
    // As in the list box getter, an unknown class or name yields 0.
    Variant result = 0;
    if (classType == &TfrxComboBoxView::StaticClassInfo()) {
        fsCheckInstance(instance, classType);
        auto* combo = static_cast<TfrxComboBoxView*>(instance);
        if (propName == u"ITEMINDEX")
            result = combo->ItemIndex();
        else if (propName == u"TEXT")
            result = combo->Text();
    }
    return result;
}

void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName,
                                const Variant& value) {
    // fsCheckInstance runs only for the combo box class, and before the cast.
    if (classType == &TfrxComboBoxView::StaticClassInfo()) {
        fsCheckInstance(instance, classType);
        auto* combo = static_cast<TfrxComboBoxView*>(instance);
        if (propName == u"ITEMINDEX")
            combo->SetItemIndex(value.AsInteger());
        else if (propName == u"TEXT")
            combo->SetText(value.AsString());
    }
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace fs_combo_box

} // namespace vgl
