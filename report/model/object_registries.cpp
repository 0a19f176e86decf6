/*
 * Keeps three registries for the report designer: one of report object classes and category
 * entries, one of component editors and one of property editors. Each registry is a function-local
 * static that is created on first use and guards its item list with FLock, taking a unique lock to
 * change it and a shared lock to read it. Registration appends items. Component and property
 * editor lookups return the matching entry, a factory result or an item index. TfrxPropertyEditor
 * reads a property from the first selected component and writes a new value to every selected
 * component whose property can be written.
 */
#include "report/model/object_registries.h"

#include <algorithm>
#include <mutex>

#include "platform/controls/controls.h"
#include "platform/controls/menus.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/model/report_component.h"
#include "report/model/report_services.h"

namespace vgl {

// The string lists give each enumerator's name in declaration order.
VGL_DEFINE_ENUM(TfrxObjectCategory, u"ctData", u"ctReport", u"ctDialog", u"ctDMP", u"ctNone")
VGL_DEFINE_SET(TfrxObjectCategories, TfrxObjectCategory)
VGL_DEFINE_ENUM(TfrxPropertyAttribute, u"paValueList", u"paSortList", u"paDialog", u"paMultiSelect", u"paSubProperties",
                u"paReadOnly", u"paOwnerDraw")
VGL_DEFINE_SET(TfrxPropertyAttributes, TfrxPropertyAttribute)

bool ClassInheritsFromName(TClass cls, StringView className) {
    // Names are compared exactly, from the class itself up through each parent until the chain
    // ends, so a null class yields false.
    for (; cls; cls = cls->Parent())
        if (cls->Name() == className)
            return true;
    return false;
}

namespace {

// An index of 3 on a three-item list throws "List index out of bounds (3)", and so does any
// negative index.
template <class Item> const Item& ItemAt(const std::vector<std::unique_ptr<Item>>& items, int index) {
    if (index < 0 || index >= int(items.size()))
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return *items[std::size_t(index)];
}

// A class counts as data when it or any ancestor bears one of these three names.
bool IsDataClass(TClass cls) {
    for (StringView name : {u"TfrxDataSet", u"TfrxCustomDatabase", u"TDataSet"})
        if (ClassInheritsFromName(cls, name))
            return true;
    return false;
}

bool IsDialogClass(TClass cls) {
    return ClassInheritsFromName(cls, u"TfrxDialogControl") || ClassInheritsFromName(cls, u"TfrxDialogComponent");
}

} // namespace

// ---- Report objects -----------------------------------------------------------------------

void TfrxObjectCollection::RegisterObject1(TClass classRef, TBitmap* buttonBmp, const String& buttonHint,
                                           const String& categoryName, std::uint16_t flags, int imageIndex,
                                           TfrxObjectCategories category) {
    // The one exclusive lock covers the duplicate check, the class registration and the append, so
    // two callers cannot both pass the check for the same entry.
    std::unique_lock lock(FLock);
    // Duplicates are judged by class and flags together, so the same class with other flags is
    // added again; category entries have no class and are never treated as duplicates.
    if (classRef && std::any_of(FItems.begin(), FItems.end(),
                                [&](const auto& item) { return item->ClassRef == classRef && item->Flags == flags; }))
        return;
    // Category entries have no class, so only object entries go to RegisterClass.
    if (classRef)
        RegisterClass(classRef);
    auto item = std::make_unique<TfrxObjectItem>();
    item->ClassRef = classRef;
    item->ButtonBmp = buttonBmp; // bitmaps here have no screen handle to release
    item->ButtonImageIndex = imageIndex;
    item->ButtonHint = buttonHint;
    item->CategoryName = categoryName;
    item->Flags = flags;
    item->Category = category;
    // A category given by the caller is kept; an empty one is derived, with data tested before
    // dialog and report as the fallback. Category entries keep an empty set.
    if (classRef && category.Empty())
        item->Category = IsDataClass(classRef)     ? TfrxObjectCategories{ctData}
                         : IsDialogClass(classRef) ? TfrxObjectCategories{ctDialog}
                                                   : TfrxObjectCategories{ctReport};
    FItems.push_back(std::move(item));
}

void TfrxObjectCollection::RegisterObject(TClass classRef, TBitmap* buttonBmp, const String& categoryName) {
    // No hint, flags 0, image index -1 and a category derived from the class.
    RegisterObject1(classRef, buttonBmp, {}, categoryName, 0, -1, {});
}

void TfrxObjectCollection::RegisterCategory(const String& categoryName, TBitmap* buttonBmp, const String& buttonHint,
                                            int imageIndex) {
    // A null class is what marks this entry as a category rather than an object.
    RegisterObject1(nullptr, buttonBmp, buttonHint, categoryName, 0, imageIndex, {});
}

void TfrxObjectCollection::Unregister(TClass classRef) {
    std::unique_lock lock(FLock);
    // Removes every entry for the class, whatever its flags; passing null removes all category
    // entries.
    std::erase_if(FItems, [&](const auto& item) { return item->ClassRef == classRef; });
}

int TfrxObjectCollection::Count() const {
    std::shared_lock lock(FLock);
    return int(FItems.size());
}

const TfrxObjectItem& TfrxObjectCollection::GetObjectItem(int index) const {
    std::shared_lock lock(FLock);
    return ItemAt(FItems, index);
}

// Copies the items under the lock, so the caller gets a snapshot that later registrations do not
// change.
std::vector<TfrxObjectItem> TfrxObjectCollection::Items() const {
    std::shared_lock lock(FLock);
    std::vector<TfrxObjectItem> out;
    out.reserve(FItems.size());
    for (const auto& item : FItems)
        out.push_back(*item);
    return out;
}

// ---- Component editors --------------------------------------------------------------------

bool TfrxComponentEditor::Edit() {
    // The base editor cannot edit and reports false.
    return false;
}

bool TfrxComponentEditor::HasEditor() {
    return false;
}

void TfrxComponentEditor::GetMenuItems() {}

bool TfrxComponentEditor::Execute(int, bool) {
    return false;
}

TMenuItem* TfrxComponentEditor::AddMenuItem(const String& caption, int tag, bool checked) {
    // Menu items can only be added when the editor was created with a menu.
    if (!FMenu)
        throw EInvalidOperation(u"The component editor has no menu");
    auto* item = new TMenuItem(FMenu); // owned by the menu
    item->SetCaption(caption);
    item->SetTag(tag);
    item->SetChecked(checked);
    FMenu->Items().Add(item);
    return item;
}

void TfrxComponentEditorCollection::Register(TClass componentClass, TfrxComponentEditorClass componentEditor) {
    std::unique_lock lock(FLock);
    // Pairs are not deduplicated, so registering the same pair twice leaves two entries.
    FItems.push_back(
        std::make_unique<TfrxComponentEditorItem>(TfrxComponentEditorItem{componentClass, componentEditor}));
}

void TfrxComponentEditorCollection::UnRegister(TfrxComponentEditorClass componentEditor) {
    std::unique_lock lock(FLock);
    std::erase_if(FItems, [&](const auto& item) { return item->ComponentEditor == componentEditor; });
}

std::unique_ptr<TfrxComponentEditor> TfrxComponentEditorCollection::GetComponentEditor(TfrxComponent* component,
                                                                                       TfrxCustomDesigner* designer,
                                                                                       TMenu* menu) const {
    // A null component gets no editor.
    if (!component)
        return nullptr;
    // Only the factory is chosen under the lock; the editor is built after the lock is released.
    TfrxComponentEditorClass editor = nullptr;
    {
        std::shared_lock lock(FLock);
        const TClass own = component->ClassType();
        // An exact class match stops the search at once; otherwise the last entry whose class is
        // an ancestor wins. With entries [TfrxView→A, TfrxMemoView→B], a subclass of TfrxMemoView
        // gets B because B comes later, and with the entries in the other order it would get A.
        for (const auto& item : FItems) {
            if (item->ComponentClass == own) {
                editor = item->ComponentEditor;
                break;
            }
            if (item->ComponentClass && component->InheritsFrom(item->ComponentClass))
                editor = item->ComponentEditor;
        }
    }
    return editor ? editor(component, designer, menu) : nullptr;
}

int TfrxComponentEditorCollection::Count() const {
    std::shared_lock lock(FLock);
    return int(FItems.size());
}

const TfrxComponentEditorItem& TfrxComponentEditorCollection::GetComponentEditorItem(int index) const {
    std::shared_lock lock(FLock);
    return ItemAt(FItems, index);
}

// ---- Property editors ---------------------------------------------------------------------

TfrxPropertyEditor::TfrxPropertyEditor(TfrxCustomDesigner* designer)
    : FDesigner(designer), FValues(std::make_unique<TStringList>()) {}

TfrxPropertyEditor::~TfrxPropertyEditor() = default;

// Reads use the first component added; later ones only receive writes.
TPersistent* TfrxPropertyEditor::Component() const {
    return FCompList.empty() ? nullptr : FCompList.front();
}

// Yields null when the first component is not a TfrxComponent.
TfrxComponent* TfrxPropertyEditor::frComponent() const {
    return dynamic_cast<TfrxComponent*>(Component());
}

const PropInfo* TfrxPropertyEditor::PropInfo() const {
    return FPropList.empty() ? nullptr : FPropList.front();
}

// The two lists run in parallel: index i in each describes one component and its property.
void TfrxPropertyEditor::AddComponent(TPersistent* component, const ::vgl::PropInfo* prop) {
    FCompList.push_back(component);
    FPropList.push_back(prop);
}

// GetValues refills the list first. With values "a", "b" and "c" and a current value of "c", the
// index is (2 + 1) % 3 = 0, so "a" is set.
bool TfrxPropertyEditor::Edit() {
    GetValues();
    const int count = FValues->Count();
    if (count == 0)
        return false;
    // A value not in the list (-1) moves to the first entry, the last one wraps to it.
    const int next = (FValues->IndexOf(GetValue()) + 1) % count;
    SetValue(FValues->Get(next));
    return true;
}

TfrxPropertyAttributes TfrxPropertyEditor::GetAttributes() {
    // By default the editor allows several components to be selected at once.
    return {paMultiSelect};
}

String TfrxPropertyEditor::GetName() {
    const ::vgl::PropInfo* prop = PropInfo();
    return prop ? prop->Name : String();
}

int TfrxPropertyEditor::GetExtraLBSize() {
    // Two pixels more than the item height.
    return FItemHeight + 2;
}

String TfrxPropertyEditor::GetValue() {
    // OnDrawItem paints this text unless GetValue yields another.
    return u"(Unknown)";
}

void TfrxPropertyEditor::GetValues() {
    FValues->Clear();
    // Sorting is set before any value is added, so AppendValue inserts in order only when
    // paSortList is among the attributes.
    FValues->SetSorted(GetAttributes().Contains(paSortList));
}

void TfrxPropertyEditor::SetValue(const String&) {}

void TfrxPropertyEditor::OnDrawLBItem(TWinControl* control, int index, TOwnerDrawState, const TRect& rect) {
    TCanvas* canvas = nullptr;
    const TStringList* items = nullptr;
    // Only list boxes and combo boxes are drawn; any other control is left untouched.
    if (auto* list = dynamic_cast<TCustomListBox*>(control)) {
        canvas = &list->Canvas();
        items = &list->Items();
    } else if (auto* combo = dynamic_cast<TCustomComboBox*>(control)) {
        canvas = &combo->Canvas();
        items = &combo->Items();
    }
    if (!canvas)
        return;
    canvas->FillRect(rect);
    // The background is filled for any index, but text is drawn only for an index inside the
    // items; the text starts FItemHeight + 4 pixels from the left edge.
    if (index >= 0 && index < items->Count())
        canvas->TextOut(rect.Left + FItemHeight + 4, rect.Top + 1, items->Get(index));
    // The pen is left gray for whatever draws next on this canvas.
    canvas->Pen().SetColor(clGray);
}

void TfrxPropertyEditor::OnDrawItem(TCanvas& canvas, const TRect& rect) {
    canvas.TextOut(rect.Left + FItemHeight - 2, rect.Top, GetValue());
    canvas.Pen().SetColor(clGray);
}

const PropInfo& TfrxPropertyEditor::FirstProp(TObject*& object) const {
    // The component is handed back through the reference so each reader gets the object and the
    // property in one checked call.
    object = Component();
    const ::vgl::PropInfo* prop = PropInfo();
    if (!object || !prop)
        throw EInvalidOperation(u"The property editor edits no component");
    return *prop;
}

std::int64_t TfrxPropertyEditor::ReadOrdValue() const {
    TObject* object;
    const ::vgl::PropInfo& prop = FirstProp(object);
    // Ordinal, string and float reads all take the value from the first component only.
    return GetOrdProp(*object, prop);
}

String TfrxPropertyEditor::ReadStrValue() const {
    TObject* object;
    const ::vgl::PropInfo& prop = FirstProp(object);
    return GetStrProp(*object, prop);
}

long double TfrxPropertyEditor::ReadFloatValue() const {
    TObject* object;
    const ::vgl::PropInfo& prop = FirstProp(object);
    return GetFloatProp(*object, prop);
}

void TfrxPropertyEditor::WriteEach(bool bracket, const std::function<void(TObject&, const ::vgl::PropInfo&)>& write) {
    const int count = int(FCompList.size());
    // A pair is written only when the component is non-null, a property exists at the same index
    // and that property is writable; the size check covers a property list shorter than the
    // component list.
    const auto writable = [&](int i) {
        return FCompList[size_t(i)] && i < int(FPropList.size()) && FPropList[size_t(i)] &&
               FPropList[size_t(i)]->Writable();
    };
    // Remembers the last writable index. With three components where index 1 is read-only, last is
    // 2: updates are disabled, index 0 is written, updates are enabled, then index 2 is written.
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (writable(i))
            last = i;
    // The inspector is enabled again exactly once: before the last write that happens, or on the
    // way out when a write fails or nothing is written, so it never stays disabled.
    const bool disabled = bracket && FDesigner && count > 0;
    bool enabled = false;
    const auto enable = [&] {
        if (disabled && !enabled) {
            enabled = true;
            FDesigner->EnableInspectorUpdate();
        }
    };
    if (disabled)
        FDesigner->DisableInspectorUpdate();
    // If a write throws, or no pair is writable (last stays -1), the scope exit re-enables the
    // inspector; otherwise the flag turns this call into a no-op.
    const TScopeExit enableOnExit(enable);
    for (int i = 0; i < count; ++i) {
        if (!writable(i))
            continue;
        // The inspector is updating again by the time the final write happens.
        if (i == last)
            enable();
        write(*FCompList[size_t(i)], *FPropList[size_t(i)]);
    }
}

void TfrxPropertyEditor::WriteStrValue(const String& text) {
    // String and float writes do not disable inspector updates; ordinal and object writes do.
    WriteEach(false, [&](TObject& object, const ::vgl::PropInfo& prop) { SetStrProp(object, prop, text); });
}

void TfrxPropertyEditor::WriteFloatValue(long double value) {
    WriteEach(false, [&](TObject& object, const ::vgl::PropInfo& prop) { SetFloatProp(object, prop, value); });
}

void TfrxPropertyEditor::WriteOrdValue(std::int64_t value) {
    WriteEach(true, [&](TObject& object, const ::vgl::PropInfo& prop) { SetOrdProp(object, prop, value); });
}

void TfrxPropertyEditor::WriteObjValue(TObject* value) {
    WriteEach(true, [&](TObject& object, const ::vgl::PropInfo& prop) { SetObjectProp(object, prop, value); });
}

void TfrxPropertyEditor::AppendValue(const String& text) {
    // Adds to the list that GetValues has just cleared.
    FValues->Add(text);
}

void TfrxPropertyEditorCollection::Register(const TypeInfo* propertyType, TClass componentClass,
                                            const String& propertyName, TfrxPropertyEditorClass editorClass) {
    std::unique_lock lock(FLock);
    // Entries are appended without a duplicate check.
    FItems.push_back(std::make_unique<TfrxPropertyEditorItem>(
        TfrxPropertyEditorItem{propertyType, componentClass, propertyName, editorClass}));
}

void TfrxPropertyEditorCollection::RegisterEventEditor(TfrxPropertyEditorClass editorClass) {
    std::unique_lock lock(FLock);
    // The event editor is a plain entry with no type, class or name. Only its index is remembered,
    // so a second call moves the index to the new entry and leaves the old one in the list.
    FItems.push_back(
        std::make_unique<TfrxPropertyEditorItem>(TfrxPropertyEditorItem{nullptr, nullptr, {}, editorClass}));
    FEventEditorItem = int(FItems.size()) - 1;
}

void TfrxPropertyEditorCollection::UnRegister(TfrxPropertyEditorClass editorClass) {
    RemoveItems([editorClass](const TfrxPropertyEditorItem& item) { return item.EditorClass == editorClass; });
}

void TfrxPropertyEditorCollection::UnRegister(TClass componentClass, const String& propertyName,
                                              TfrxPropertyEditorClass editorClass) {
    RemoveItems([&](const TfrxPropertyEditorItem& item) {
        return item.ComponentClass == componentClass && item.PropertyName == propertyName &&
               item.EditorClass == editorClass;
    });
}

void TfrxPropertyEditorCollection::RemoveItems(const std::function<bool(const TfrxPropertyEditorItem&)>& match) {
    std::unique_lock lock(FLock);
    // Walking backward means an erase shifts only entries that have already been visited.
    for (int i = int(FItems.size()) - 1; i >= 0; --i) {
        if (!match(*FItems[std::size_t(i)]))
            continue;
        FItems.erase(FItems.begin() + i);
        // The event editor's index follows its item (and is forgotten with it).
        if (FEventEditorItem == i)
            FEventEditorItem = -1;
        else if (FEventEditorItem > i)
            --FEventEditorItem;
    }
}

int TfrxPropertyEditorCollection::GetPropertyEditor(const TypeInfo* propertyType, const TObject* component,
                                                    const String& propertyName) const {
    std::shared_lock lock(FLock);
    if (propertyType) {
        // A type name such as TfrxNotifyEvent, lowercased to "tfrxnotifyevent", returns the event
        // editor's index, which is -1 when none is registered.
        const String name = LowerCase(propertyType->Name);
        if (name.starts_with(u"tfrx") && name.size() >= 5 && name.find(u"event") == name.size() - 5)
            return FEventEditorItem;
    }
    int generic = -1;
    // The scan runs from the newest entry, so later specific entries win. The generic match keeps
    // being overwritten, so the earliest type-only entry is the one returned.
    for (int i = int(FItems.size()) - 1; i >= 0; --i) {
        const TfrxPropertyEditorItem& item = *FItems[std::size_t(i)];
        if (!item.ComponentClass && item.PropertyName.empty() && item.PropertyType == propertyType) {
            generic = i;
            continue;
        }
        // A class-less entry with both a type and a name needs the exact type and a
        // case-insensitive name match.
        if (!item.ComponentClass && item.PropertyType == propertyType && SameText(item.PropertyName, propertyName))
            return i;
        // A class entry matches by inheritance and name, whatever the property type. This is how
        // HideProperties entries, whose editor class is null, are found.
        if (item.ComponentClass && component && component->InheritsFrom(item.ComponentClass) &&
            SameText(item.PropertyName, propertyName))
            return i;
    }
    // Returns -1 when nothing matched.
    return generic;
}

int TfrxPropertyEditorCollection::Count() const {
    std::shared_lock lock(FLock);
    return int(FItems.size());
}

const TfrxPropertyEditorItem& TfrxPropertyEditorCollection::GetPropertyEditorItem(int index) const {
    std::shared_lock lock(FLock);
    return ItemAt(FItems, index);
}

int TfrxPropertyEditorCollection::EventEditorItem() const {
    std::shared_lock lock(FLock);
    return FEventEditorItem;
}

namespace {

// Every ";" splits: "a;;b" names "a", "" and "b", and a text without ";" is one name.
template <class F> void ForEachPropertyName(const String& names, F f) {
    size_t start = 0;
    for (;;) {
        const size_t end = names.find(u';', start);
        // The last piece takes the rest of the text after the final ";".
        f(names.substr(start, end == String::npos ? String::npos : end - start));
        if (end == String::npos)
            break;
        start = end + 1;
    }
}

} // namespace

void UnhideProperties(TClass componentClass, const String& names) {
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    // Removes only entries with this class, the exact name and a null editor class, which are the
    // ones HideProperties adds. Names are compared with ==, unlike the case-insensitive lookup.
    ForEachPropertyName(names, [&](const String& name) { editors.UnRegister(componentClass, name, nullptr); });
}

void HideProperties(TClass componentClass, const String& names) {
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    // Adds an entry with no type and a null editor class for each name, so GetPropertyEditor
    // returns an index whose editor class is null.
    ForEachPropertyName(names, [&](const String& name) { editors.Register(nullptr, componentClass, name, nullptr); });
}

const TypeInfo& StringClassNameTypeInfo() {
    // Built once on first call, as an alias of the String type info under its own type name.
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<String>{}), u"TfrxStringClassName");
    return info;
}

// ---- Accessors ----------------------------------------------------------------------------

TfrxObjectCollection& GetObjectCollection() {
    // Function-local statics are initialised once on first use; the language makes that step
    // thread-safe.
    static TfrxObjectCollection collection;
    return collection;
}

TfrxComponentEditorCollection& GetComponentEditorCollection() {
    static TfrxComponentEditorCollection collection;
    return collection;
}

TfrxPropertyEditorCollection& GetPropertyEditorCollection() {
    static TfrxPropertyEditorCollection collection;
    return collection;
}

} // namespace vgl
