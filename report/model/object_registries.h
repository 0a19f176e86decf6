#pragma once
// Process-wide registries of report object classes (with their palette categories), component
// editors and property editors, and the bases of both editor kinds. Object units fill them at start-up; they are
// read-only afterwards, but a late registration is allowed: each registry takes a lock that its readers take too, so a
// registration never tears a list that another thread reads. Items stay where they are until they are unregistered (at
// shut-down), so pointers to them stay valid.

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/rtl/reflection.h"

namespace vgl {

class TBitmap;
class TCanvas;
class TMenu;
class TMenuItem;
class TPersistent;
class TStringList;
class TWinControl;
class TfrxComponent;
class TfrxCustomDesigner;

enum TfrxObjectCategory { ctData, ctReport, ctDialog, ctDMP, ctNone };
VGL_DECLARE_ENUM(TfrxObjectCategory);
VGL_DECLARE_SET(TfrxObjectCategories, TfrxObjectCategory);

/// True when the class or one of its ancestors has that name.
bool ClassInheritsFromName(TClass cls, StringView className);

struct TfrxObjectItem {
    TClass ClassRef = nullptr; ///< none for a category entry
    TBitmap* ButtonBmp = nullptr;
    int ButtonImageIndex = -1;
    String ButtonHint;
    String CategoryName;
    std::uint16_t Flags = 0;
    TfrxObjectCategories Category;
};

class TfrxObjectCollection {
public:
    /// Appends an item unless one with the same class and flags exists; the class is also
    /// registered with the class registry by name. Without categories a class gets {ctData} for
    /// data sets and databases, {ctDialog} for dialog controls and components, else {ctReport}.
    void RegisterObject1(TClass classRef, TBitmap* buttonBmp, const String& buttonHint = {},
                         const String& categoryName = {}, std::uint16_t flags = 0, int imageIndex = -1,
                         TfrxObjectCategories category = {});
    void RegisterObject(TClass classRef, TBitmap* buttonBmp, const String& categoryName = {});
    void RegisterCategory(const String& categoryName, TBitmap* buttonBmp, const String& buttonHint,
                          int imageIndex = -1);
    /// Removes every item of the class.
    void Unregister(TClass classRef);
    int Count() const;
    /// Raises EListError outside 0..Count-1.
    const TfrxObjectItem& GetObjectItem(int index) const;
    /// A copy of the items, in registration order.
    std::vector<TfrxObjectItem> Items() const;

private:
    mutable std::shared_mutex FLock;
    std::vector<std::unique_ptr<TfrxObjectItem>> FItems;
};

/// A component editor: the context-menu commands and the double-click editor of a report
/// object in a designer. A designer makes one per object when its menu opens or when it is
/// double-clicked, and frees it afterwards; the service makes none.
class TfrxComponentEditor : public TObject {
public:
    TfrxComponentEditor(TfrxComponent* component, TfrxCustomDesigner* designer, TMenu* menu)
        : FComponent(component), FDesigner(designer), FMenu(menu) {}
    String ClassName() const override { return u"TfrxComponentEditor"; }
    TfrxComponent* Component() const { return FComponent; }
    TfrxCustomDesigner* Designer() const { return FDesigner; }
    TMenu* Menu() const { return FMenu; }

    /// Opens the object's editor; true when the object was modified. False here.
    virtual bool Edit();
    /// Whether a double click opens an editor. False here.
    virtual bool HasEditor();
    /// Fills the context menu (through AddMenuItem). Nothing here.
    virtual void GetMenuItems();
    /// Runs the command of the menu item with `tag`, `checked` its new state; true when the report
    /// was modified. False here.
    virtual bool Execute(int tag, bool checked);

    /// A new item owned by the menu, with the caption, tag and checked state, appended to the
    /// menu's items. Raises EInvalidOperation when the editor has no menu.
    TMenuItem* AddMenuItem(const String& caption, int tag, bool checked);

private:
    TfrxComponent* FComponent;
    TfrxCustomDesigner* FDesigner;
    TMenu* FMenu;
};

/// An editor class: makes an editor for a component, a designer and a menu. The function
/// itself is the class's identity (MakeComponentEditor<E> gives one per editor type).
using TfrxComponentEditorClass = std::unique_ptr<TfrxComponentEditor> (*)(TfrxComponent*, TfrxCustomDesigner*, TMenu*);
template <class E>
std::unique_ptr<TfrxComponentEditor> MakeComponentEditor(TfrxComponent* c, TfrxCustomDesigner* d, TMenu* m) {
    return std::make_unique<E>(c, d, m);
}

struct TfrxComponentEditorItem {
    TClass ComponentClass = nullptr;
    TfrxComponentEditorClass ComponentEditor = nullptr;
};

class TfrxComponentEditorCollection {
public:
    /// Appends an item (no duplicate test).
    void Register(TClass componentClass, TfrxComponentEditorClass componentEditor);
    /// Removes every item of that editor class.
    void UnRegister(TfrxComponentEditorClass componentEditor);
    /// The editor of the item whose class is the component's own, else of the last item whose
    /// class is an ancestor of it; none when no item fits. The caller owns the editor.
    std::unique_ptr<TfrxComponentEditor> GetComponentEditor(TfrxComponent* component, TfrxCustomDesigner* designer,
                                                            TMenu* menu) const;
    int Count() const;
    const TfrxComponentEditorItem& GetComponentEditorItem(int index) const;

private:
    mutable std::shared_mutex FLock;
    std::vector<std::unique_ptr<TfrxComponentEditorItem>> FItems;
};

enum TfrxPropertyAttribute {
    paValueList,
    paSortList,
    paDialog,
    paMultiSelect,
    paSubProperties,
    paReadOnly,
    paOwnerDraw
};
VGL_DECLARE_ENUM(TfrxPropertyAttribute);
/// What an inspector offers for a property (bit n for ordinal n).
VGL_DECLARE_SET(TfrxPropertyAttributes, TfrxPropertyAttribute);

/// A property editor: turns the value of one published property of the edited objects into text
/// and back, offers a value list and may open a dialog. An inspector makes one per property row
/// and selection, fills the edited objects with their property descriptors (AddComponent) and
/// sets ItemHeight; the service makes none. Everything runs on the GUI thread.
class TfrxPropertyEditor : public TObject {
public:
    explicit TfrxPropertyEditor(TfrxCustomDesigner* designer);
    ~TfrxPropertyEditor() override;
    TfrxPropertyEditor(const TfrxPropertyEditor&) = delete;
    TfrxPropertyEditor& operator=(const TfrxPropertyEditor&) = delete;
    String ClassName() const override { return u"TfrxPropertyEditor"; }

    /// The inspector's double click: the value after the current one in the value list (the
    /// first after the last, and for a value not in the list); false when the list is empty.
    virtual bool Edit();
    /// {paMultiSelect} here.
    virtual TfrxPropertyAttributes GetAttributes();
    /// The property's name.
    virtual String GetName();
    /// The extra width of the drop-down list: ItemHeight + 2.
    virtual int GetExtraLBSize();
    /// "(Unknown)" here.
    virtual String GetValue();
    /// Empties Values and makes it sorted exactly with paSortList; editors with a list call this
    /// first, then fill it.
    virtual void GetValues();
    /// Nothing here.
    virtual void SetValue(const String& value);
    /// Draws item `index` of a list box or combo box into `rect` of its canvas: the rectangle
    /// filled, the text at (left + ItemHeight + 4, top + 1); leaves the pen grey for a sample
    /// frame. Nothing for other controls.
    virtual void OnDrawLBItem(TWinControl* control, int index, TOwnerDrawState state, const TRect& rect);
    /// Draws the value at (left + ItemHeight - 2, top); leaves the pen grey.
    virtual void OnDrawItem(TCanvas& canvas, const TRect& rect);

    /// The first edited object (none before AddComponent).
    TPersistent* Component() const;
    /// The first edited object when it is a report component.
    TfrxComponent* frComponent() const;
    TfrxCustomDesigner* Designer() const { return FDesigner; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { FItemHeight = value; }
    /// The property descriptor of the first edited object (none before AddComponent).
    const ::vgl::PropInfo* PropInfo() const;
    String Value() { return GetValue(); }
    TStringList& Values() { return *FValues; }
    /// Adds an edited object with the descriptor of the property on it.
    void AddComponent(TPersistent* component, const ::vgl::PropInfo* prop);
    int ComponentCount() const { return int(FCompList.size()); }

    /// The property's value on the first edited object. Raise EInvalidOperation when none is
    /// edited, and EPropertyError for a property of another kind.
    std::int64_t ReadOrdValue() const;
    String ReadStrValue() const;
    long double ReadFloatValue() const;
    /// Write the value to every edited object in list order, skipping an object whose property
    /// has no write access.
    void WriteStrValue(const String& text);
    void WriteFloatValue(long double value);
    /// As above; with a designer and at least one object, the inspector's updates are disabled
    /// before the first write and enabled once, just before the last write that happens (or
    /// when a write fails, or when nothing is written), so the inspector refreshes once.
    void WriteOrdValue(std::int64_t value);
    /// WriteOrdValue for a class property: each object takes over the settings of `value`.
    void WriteObjValue(TObject* value);
    /// Appends a text to Values (the callback of the identifier enumerations).
    void AppendValue(const String& text);

private:
    void WriteEach(bool bracket, const std::function<void(TObject&, const ::vgl::PropInfo&)>& write);
    const ::vgl::PropInfo& FirstProp(TObject*& object) const;

    TfrxCustomDesigner* FDesigner;
    std::vector<const ::vgl::PropInfo*> FPropList;
    int FItemHeight = 0;
    std::unique_ptr<TStringList> FValues;
    std::vector<TPersistent*> FCompList;
};

/// A property-editor class; none hides the property.
using TfrxPropertyEditorClass = std::unique_ptr<TfrxPropertyEditor> (*)(TfrxCustomDesigner*);
template <class E> std::unique_ptr<TfrxPropertyEditor> MakePropertyEditor(TfrxCustomDesigner* designer) {
    return std::make_unique<E>(designer);
}

struct TfrxPropertyEditorItem {
    const TypeInfo* PropertyType = nullptr;
    TClass ComponentClass = nullptr;
    String PropertyName;
    TfrxPropertyEditorClass EditorClass = nullptr;
};

class TfrxPropertyEditorCollection {
public:
    /// Appends an item (no duplicate test).
    void Register(const TypeInfo* propertyType, TClass componentClass, const String& propertyName,
                  TfrxPropertyEditorClass editorClass);
    /// Registers the editor of every event property ("Tfrx…Event" types).
    void RegisterEventEditor(TfrxPropertyEditorClass editorClass);
    void UnRegister(TfrxPropertyEditorClass editorClass);
    /// Removes the items of exactly that component class, property name (same text) and editor
    /// class (none: the entries that hide a property).
    void UnRegister(TClass componentClass, const String& propertyName, TfrxPropertyEditorClass editorClass);
    /// The index of the item that edits the property of `component` (a report component or any
    /// other persistent such as a font), or -1.
    int GetPropertyEditor(const TypeInfo* propertyType, const TObject* component, const String& propertyName) const;
    int Count() const;
    const TfrxPropertyEditorItem& GetPropertyEditorItem(int index) const;
    int EventEditorItem() const;

private:
    void RemoveItems(const std::function<bool(const TfrxPropertyEditorItem&)>& match);

    mutable std::shared_mutex FLock;
    std::vector<std::unique_ptr<TfrxPropertyEditorItem>> FItems;
    int FEventEditorItem = -1;
};

/// Registers, for each piece of `names` split at every ";" (no trimming: empty pieces count),
/// an entry without property type and without editor class for `componentClass`, which hides
/// that property from an inspector.
void HideProperties(TClass componentClass, const String& names);
/// Withdraws what HideProperties(componentClass, names) registered.
void UnhideProperties(TClass componentClass, const String& names);

/// "TfrxStringClassName": a string naming a class, the type of properties that a designer
/// offers a list of class names for.
const TypeInfo& StringClassNameTypeInfo();

/// The registries, each made on first use.
TfrxObjectCollection& GetObjectCollection();
TfrxComponentEditorCollection& GetComponentEditorCollection();
TfrxPropertyEditorCollection& GetPropertyEditorCollection();

} // namespace vgl
