/*
 * Exercises three registries: the object collection (duplicate entries, categories taken from a
 * class's ancestors, removal), the component-editor collection (lookup by the nearest registered
 * ancestor) and the property-editor collection (match by type, owning class, property name or an
 * event type name). The classes below exist only as inputs whose ancestry the registries test. The
 * last test reads the process-wide object collection from eight threads while one thread keeps
 * appending to it.
 */
#include "report/model/object_registries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/rtl/reflection_builder.h"
#include "report/model/report_component.h"

namespace vgl {
// A namespace of its own: its stand-in TfrxDataSet must not meet the real one of the files
// compiled beside it.
namespace object_registries_test {
namespace {

// Classes standing for data sets, dialog controls and views, recognised by class name.
class TfrxDataSet : public TfrxComponent {
    VGL_CLASS(TfrxDataSet, TfrxComponent)
    explicit TfrxDataSet(TComponent* owner) : TfrxComponent(owner) {}
};
class TTestDataSet : public TfrxDataSet {
    VGL_CLASS(TTestDataSet, TfrxDataSet)
    explicit TTestDataSet(TComponent* owner) : TfrxDataSet(owner) {}
};
class TfrxDialogControl : public TfrxComponent {
    VGL_CLASS(TfrxDialogControl, TfrxComponent)
    explicit TfrxDialogControl(TComponent* owner) : TfrxComponent(owner) {}
};
class TTestButton : public TfrxDialogControl {
    VGL_CLASS(TTestButton, TfrxDialogControl)
    explicit TTestButton(TComponent* owner) : TfrxDialogControl(owner) {}
};
// Has no data-set or dialog-control ancestor, so its item falls to ctReport.
class TTestMemo : public TfrxComponent {
    VGL_CLASS(TTestMemo, TfrxComponent)
    explicit TTestMemo(TComponent* owner) : TfrxComponent(owner) {}
};
// Gives the editor lookup a class that has its own entry and a registered parent as well.
class TTestRichMemo : public TTestMemo {
    VGL_CLASS(TTestRichMemo, TTestMemo)
    explicit TTestRichMemo(TComponent* owner) : TTestMemo(owner) {}
};
// Used only by the concurrent test, so its registrations are added and then taken out without
// touching the other classes.
class TTestLateView : public TfrxComponent {
    VGL_CLASS(TTestLateView, TfrxComponent)
    explicit TTestLateView(TComponent* owner) : TfrxComponent(owner) {}
};
VGL_DEFINE_CLASS(TfrxDataSet) {}
VGL_DEFINE_CLASS(TTestDataSet) {}
VGL_DEFINE_CLASS(TfrxDialogControl) {}
VGL_DEFINE_CLASS(TTestButton) {}
VGL_DEFINE_CLASS(TTestMemo) {}
VGL_DEFINE_CLASS(TTestRichMemo) {}
VGL_DEFINE_CLASS(TTestLateView) {}

// The three editors differ only in ClassName, which the lookup test compares to tell which factory
// was chosen.
class TEditorA : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TEditorA"; }
};
class TEditorB : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TEditorB"; }
};
class TEditorC : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TEditorC"; }
};
// Each editor class yields its own MakePropertyEditor instantiation, so UnRegister by factory
// takes out only the entries made with that one.
class TPropEditor : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
};
class TEventEditor : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
};

TEST(ObjectRegistries, ObjectsAndCategories) {
    TfrxObjectCollection objects;
    const TClass memo = &TTestMemo::StaticClassInfo();
    objects.RegisterObject(memo, nullptr);
    // Same class and flags, so the count stays at 1.
    objects.RegisterObject(memo, nullptr); // same class and flags: one item
    EXPECT_EQ(objects.Count(), 1);
    // Different flags (2) and a hint make a second item for the same class.
    objects.RegisterObject1(memo, nullptr, u"hint", {}, 2);
    EXPECT_EQ(objects.Count(), 2);
    objects.RegisterObject(&TTestDataSet::StaticClassInfo(), nullptr);
    objects.RegisterObject(&TTestButton::StaticClassInfo(), nullptr);
    // A category entry has no ClassRef; it lands at index 4 after the four class items.
    objects.RegisterCategory(u"Barcode", nullptr, u"obBarC", 23);
    EXPECT_EQ(objects.GetObjectItem(0).Category, TfrxObjectCategories{ctReport});
    EXPECT_EQ(objects.GetObjectItem(2).Category, TfrxObjectCategories{ctData});
    EXPECT_EQ(objects.GetObjectItem(3).Category, TfrxObjectCategories{ctDialog});
    EXPECT_EQ(objects.GetObjectItem(4).ClassRef, nullptr);
    EXPECT_EQ(objects.GetObjectItem(4).ButtonImageIndex, 23);
    EXPECT_TRUE(objects.GetObjectItem(4).Category.Empty());
    EXPECT_EQ(GetClass(u"TTestMemo"), memo); // found by name after registration
    // Takes out both memo entries, indices 0 and 1, leaving 5 - 2 = 3 items.
    objects.Unregister(memo);
    EXPECT_EQ(objects.Count(), 3);
    // With 3 items, index 3 is past the end.
    EXPECT_THROW(objects.GetObjectItem(3), EListError);
}

TEST(ObjectRegistries, ComponentEditors) {
    TfrxComponentEditorCollection editors;
    // Registered for the root class, so any component without a closer entry gets TEditorA.
    editors.Register(&TfrxComponent::StaticClassInfo(), &MakeComponentEditor<TEditorA>);
    editors.Register(&TTestMemo::StaticClassInfo(), &MakeComponentEditor<TEditorB>);
    editors.Register(&TTestRichMemo::StaticClassInfo(), &MakeComponentEditor<TEditorC>);
    TTestRichMemo rich(nullptr);
    TTestMemo memo(nullptr);
    TTestButton button(nullptr);
    EXPECT_EQ(editors.GetComponentEditor(&rich, nullptr, nullptr)->ClassName(), u"TEditorC"); // its own
    EXPECT_EQ(editors.GetComponentEditor(&memo, nullptr, nullptr)->ClassName(), u"TEditorB");
    // The button's only registered ancestor is TfrxComponent.
    EXPECT_EQ(editors.GetComponentEditor(&button, nullptr, nullptr)->ClassName(), u"TEditorA");
    editors.UnRegister(&MakeComponentEditor<TEditorC>);
    // Two ancestor entries: the one registered last.
    EXPECT_EQ(editors.GetComponentEditor(&rich, nullptr, nullptr)->ClassName(), u"TEditorB");
    // A null component gets no editor.
    EXPECT_EQ(editors.GetComponentEditor(nullptr, nullptr, nullptr), nullptr);
}

TEST(ObjectRegistries, PropertyEditors) {
    TfrxPropertyEditorCollection props;
    // Alias types give the property type names; the first ends in "Event", which is what sends a
    // property to the event editor.
    static const TypeInfo notifyEvent = AliasTypeInfo(TypeInfoFor(TypeTag<int>{}), u"TfrxNotifyEvent");
    static const TypeInfo eventful = AliasTypeInfo(TypeInfoFor(TypeTag<int>{}), u"TfrxEventSource");
    const TypeInfo* text = &TypeInfoFor(TypeTag<String>{});
    props.Register(text, nullptr, {}, &MakePropertyEditor<TPropEditor>);           // 0: generic
    props.Register(text, nullptr, u"DataField", &MakePropertyEditor<TPropEditor>); // 1: by name
    // A null editor class for TTestMemo's Text hides that property; the lookup still returns this
    // entry's index.
    props.Register(nullptr, &TTestMemo::StaticClassInfo(), u"Text", nullptr);      // 2: hides
    props.RegisterEventEditor(&MakePropertyEditor<TEventEditor>);                  // 3
    TTestRichMemo rich(nullptr);
    TTestButton button(nullptr);
    EXPECT_EQ(props.GetPropertyEditor(&notifyEvent, &rich, u"OnClick"), 3);
    EXPECT_EQ(props.GetPropertyEditor(&eventful, &rich, u"Source"), -1); // "event" not at the end
    EXPECT_EQ(props.GetPropertyEditor(text, &rich, u"Name"), 0);
    // The name matches "DataField" despite the different case.
    EXPECT_EQ(props.GetPropertyEditor(text, &rich, u"datafield"), 1);
    EXPECT_EQ(props.GetPropertyEditor(text, &rich, u"Text"), 2); // class-specific wins
    // The button is no TTestMemo, so only the generic entry applies.
    EXPECT_EQ(props.GetPropertyEditor(text, &button, u"Text"), 0);
    EXPECT_EQ(props.GetPropertyEditorItem(2).EditorClass, nullptr);
    // Removes entries 0 and 1, so the event editor moves from index 3 to 1 and no generic string
    // entry is left.
    props.UnRegister(&MakePropertyEditor<TPropEditor>);
    EXPECT_EQ(props.Count(), 2);
    EXPECT_EQ(props.EventEditorItem(), 1);
    EXPECT_EQ(props.GetPropertyEditor(text, &rich, u"Name"), -1);
}

TEST(ObjectRegistries, LateRegistrationWhileOthersRead) {
    // The process-wide collection may already hold items, hence the lower bound on the count
    // below.
    TfrxObjectCollection& objects = GetObjectCollection();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const int n = objects.Count();
                // Reads the current last item while the main thread may be appending after it.
                if (n > 0 && objects.GetObjectItem(n - 1).ClassRef)
                    GetClass(objects.GetObjectItem(n - 1).ClassRef->Name());
                GetClass(u"TTestLateView");
                std::this_thread::yield();
            }
        });
    for (int i = 0; i < 64; ++i) {
        // A different flags value on each pass (0 to 63) keeps the entries from being merged as
        // duplicates, so 64 items are added.
        objects.RegisterObject1(&TTestLateView::StaticClassInfo(), nullptr, {}, {}, std::uint16_t(i));
        objects.Count();
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_GE(objects.Count(), 64);
    // Registering an object also makes its class findable by name.
    EXPECT_EQ(GetClass(u"TTestLateView"), &TTestLateView::StaticClassInfo());
    // Removes all 64 entries for the class.
    objects.Unregister(&TTestLateView::StaticClassInfo());
}

} // namespace
} // namespace object_registries_test
} // namespace vgl
