#pragma once
// The bindings of the form-control views: the check box (its two style enumerations and the
// class), the list box and the combo box (their item index, and the combo box's text).

#include "script/bindings/binding_module.h"

namespace vgl {

namespace fs_check_box {
/// Registers only; its members are the view's published properties.
class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);
};
std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);
} // namespace fs_check_box

namespace fs_list_box {
/// ItemIndex goes through the view's own setter, so its range rule holds for scripts too.
class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName);
    void PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName, const Variant& value);
};
std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);
} // namespace fs_list_box

namespace fs_combo_box {
/// ItemIndex as for the list box; Text is stored as it is, leaving ItemIndex.
class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName);
    void PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName, const Variant& value);
};
std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);
} // namespace fs_combo_box

} // namespace vgl
