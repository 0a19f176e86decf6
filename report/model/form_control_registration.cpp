/*
 * Registers the check box, combo box and list box views once per process and withdraws them again.
 * A counter shared by both functions makes the calls nest: only the first RegisterFormControlViews
 * does any work, and only the UnregisterFormControlViews that brings the counter back to zero
 * undoes it. Unregistering runs in reverse dependency order: views and the in-place editor leave
 * the object and editor registries first, then the class registry.
 */
#include "report/model/form_control_registration.h"

#include "platform/rtl/reflection.h"
#include "report/foundation/resource_strings.h"
#include "report/model/check_box_view.h"
#include "report/model/combo_box_in_place_editor.h"
#include "report/model/list_control_view.h"
#include "report/model/object_registries.h"

namespace vgl {

namespace {

// Nesting depth shared by both functions; a function-local static, so it exists before any
// start-up code calls them.
int& RegistrationCount() {
    static int count = 0;
    return count;
}

const TClass CodelessClasses[] = {&TfrxCheckBoxObject::StaticClassInfo(), &TfrxComboBoxObject::StaticClassInfo(),
                                  &TfrxListBoxObject::StaticClassInfo()};

} // namespace

void RegisterFormControlViews() {
    // Post-increment: the first call sees 0 and registers, and every later call only raises the
    // count. Two calls followed by two unregister calls therefore register once and unregister
    // once.
    if (RegistrationCount()++ > 0)
        return;
    TfrxObjectCollection& objects = GetObjectCollection();
    RegisterClass(&TfrxCheckBoxObject::StaticClassInfo());
    objects.RegisterObject1(&TfrxCheckBoxView::StaticClassInfo(), nullptr, {}, {}, 0, 24);
    // The combo box's in-place editor is registered before its view, shown both in preview and in
    // the designer.
    frxComponentEditorsInstance().Register(&TfrxComboBoxView::StaticClassInfo(),
                                           {InPlaceEditorClass<TfrxComboBoxInPlaceEditor>()},
                                           {TfrxComponentEditorVisibility{evPreview, evDesigner}});
    RegisterClass(&TfrxComboBoxObject::StaticClassInfo());
    objects.RegisterObject1(&TfrxComboBoxView::StaticClassInfo(), nullptr, frxResourcesInstance().Get(u"obComboBox"),
                            {}, 0, 87);
    RegisterClass(&TfrxListBoxObject::StaticClassInfo());
    objects.RegisterObject1(&TfrxListBoxView::StaticClassInfo(), nullptr, frxResourcesInstance().Get(u"obListBox"), {},
                            0, 86);
}

void UnregisterFormControlViews() {
    // The zero test keeps an unmatched unregister call from driving the count below zero;
    // otherwise only the call that returns it to zero withdraws anything.
    if (RegistrationCount() == 0 || --RegistrationCount() > 0)
        return;
    TfrxObjectCollection& objects = GetObjectCollection();
    objects.Unregister(&TfrxCheckBoxView::StaticClassInfo());
    frxUnregisterComponentEditor(&TfrxComboBoxView::StaticClassInfo(), InPlaceEditorClass<TfrxComboBoxInPlaceEditor>());
    objects.Unregister(&TfrxComboBoxView::StaticClassInfo());
    objects.Unregister(&TfrxListBoxView::StaticClassInfo());
    // A name is removed from the class registry only while it still maps to this very class, so a
    // class registered later under the same name stays.
    for (TClass cls : CodelessClasses)
        if (GetClass(cls->Name()) == cls)
            UnRegisterClass(cls);
    // The view classes entered the class registry through RegisterObject1; they are withdrawn with
    // the same name check.
    for (TClass cls : {&TfrxCheckBoxView::StaticClassInfo(), &TfrxComboBoxView::StaticClassInfo(),
                       &TfrxListBoxView::StaticClassInfo()})
        if (GetClass(cls->Name()) == cls)
            UnRegisterClass(cls);
}

} // namespace vgl
