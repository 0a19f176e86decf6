/*
 * Keeps report variables in one flat ordered collection, where a category header is an entry whose
 * name starts with a blank and its members are the entries after it up to the next header. Name
 * lookups scan the list in order, ignore case and return the first match; setters reuse a found
 * entry or append or insert a new one. Loading clears the list and rebuilds it from the "item"
 * children of an XML root, and saving writes the same shape back. TfrxArray holds the same item
 * type but looks entries up by the text of a Variant key.
 */
#include "report/foundation/report_variables.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_serializer.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxVariable) {
    b.Property(u"Name", &TfrxVariable::FName);
    b.Property(u"Value", &TfrxVariable::FValue);
}
VGL_DEFINE_CLASS(TfrxVariables) {}
VGL_DEFINE_CLASS(TfrxArray) {}

// ---- TfrxVariable --------------------------------------------------------------------------

TfrxVariable::TfrxVariable(TCollection* collection) : TfrxCollectionItem(collection), FValue(Null()) {}

void TfrxVariable::TallyHeap(THeapTally& tally) const {
    TfrxCollectionItem::TallyHeap(tally);
    tally.AddText(FName);
    tally.AddVariant(FValue);
}

// A named variable such as "Total" gives "Total"; only an empty name falls back to the base class.
String TfrxVariable::GetInheritedName() const {
    return FName.empty() ? TfrxCollectionItem::GetInheritedName() : FName;
}

void TfrxVariable::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TfrxVariable*>(source)) {
        FName = other->FName;
        FValue = other->FValue;
        // The inherited flag is copied as well; a source that is not a variable leaves this one
        // unchanged.
        FIsInherited = other->FIsInherited;
    }
}

// Only the first character counts: " Sales" is a header, while "Sales" and an empty name are not.
bool IsVariableCategory(const String& name) {
    return !name.empty() && name[0] == u' ';
}

// ---- TfrxVariables -------------------------------------------------------------------------

TfrxVariables::TfrxVariables() : TfrxCollection(&TfrxVariable::StaticClassInfo()) {}

TfrxVariable* TfrxVariables::Items(int index) const {
    return static_cast<TfrxVariable*>(TCollection::Items(index));
}

TfrxVariable* TfrxVariables::Add() {
    return static_cast<TfrxVariable*>(TCollection::Add());
}

TfrxVariable* TfrxVariables::Insert(int index) {
    return static_cast<TfrxVariable*>(TCollection::Insert(index));
}

// Headers are matched too, so " Sales" finds the header of Sales. A duplicate name later in the
// list is never reached.
int TfrxVariables::IndexOf(const String& name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), name))
            return i;
    return -1;
}

Variant TfrxVariables::GetVariable(const String& name) const {
    const int i = IndexOf(name);
    return i < 0 ? Null() : Items(i)->Value();
}

void TfrxVariables::SetVariable(const String& name, const Variant& value) {
    const int i = IndexOf(name);
    // Only a new entry gets the name; a found one keeps its stored spelling. Appending places the
    // entry after the last header, so it joins the last category, or the uncategorised entries
    // when there is no header.
    TfrxVariable* v = i < 0 ? Add() : Items(i);
    if (i < 0)
        v->SetName(name);
    v->SetValue(value);
}

int TfrxVariables::IndexOfCategory(const String& category) const {
    const String header = u" " + category;
    for (int i = 0; i < Count(); ++i)
        if (IsVariableCategory(Items(i)->Name()) && AnsiSameText(Items(i)->Name(), header))
            return i;
    return -1;
}

int TfrxVariables::CategoryEnd(int header) const {
    // Passing -1 starts at index 0. With [a, " X", b, c, " Y"], CategoryEnd(1) is 4 and
    // CategoryEnd(-1) is 1.
    int i = header + 1;
    while (i < Count() && !IsVariableCategory(Items(i)->Name()))
        ++i;
    return i;
}

void TfrxVariables::GetCategoriesList(TStrings& list, bool clearList) const {
    if (clearList)
        list.Clear();
    for (int i = 0; i < Count(); ++i)
        if (const String& name = Items(i)->Name(); IsVariableCategory(name))
            list.Add(name.substr(1, 255));
}

void TfrxVariables::GetVariablesList(const String& category, TStrings& list) const {
    list.Clear();
    int first = 0;
    if (!category.empty()) {
        const int header = IndexOfCategory(category);
        if (header < 0)
            return;
        first = header + 1;
    }
    // With first = 0 the bound is the first header, so for the list above an empty category gives
    // [a] and "X" gives [b, c].
    for (int i = first; i < CategoryEnd(first - 1); ++i)
        list.Add(Items(i)->Name());
}

void TfrxVariables::DeleteCategory(const String& name) {
    const int header = IndexOfCategory(name);
    if (header < 0)
        return;
    const int end = CategoryEnd(header);
    BeginUpdate();
    // Deleting from the end keeps the lower indices valid; the header at `header` is removed last.
    for (int i = end - 1; i >= header; --i)
        Delete(i);
    EndUpdate();
}

void TfrxVariables::DeleteVariable(const String& name) {
    if (const int i = IndexOf(name); i >= 0)
        Delete(i);
}

void TfrxVariables::AddVariable(const String& category, const String& name, const Variant& value) {
    const int header = IndexOfCategory(category);
    if (header < 0)
        return;
    // A name found in another category is only updated there, not moved.
    if (const int i = IndexOf(name); i >= 0) {
        Items(i)->SetValue(value);
        return;
    }
    // CategoryEnd is the next header's index, so the entry becomes the last of its category.
    TfrxVariable* v = Insert(CategoryEnd(header));
    v->SetName(name);
    v->SetValue(value);
}

void TfrxVariables::LoadFromFile(const String& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TfrxVariables::LoadFromStream(TStream& stream) {
    // Clearing comes first, so a document that fails to load leaves the list empty.
    Clear();
    TfrxXMLDocument document;
    document.LoadFromStream(stream);
    if (SameText(document.Root()->Name(), u"variables"))
        LoadFromXMLItem(*document.Root(), document.OldVersion());
}

void TfrxVariables::LoadFromXMLItem(TfrxXMLItem& item, bool oldXMLFormat) {
    Clear();
    TfrxXMLSerializer serializer;
    serializer.OldFormat = oldXMLFormat;
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        if (SameText(child.Name(), u"item"))
            serializer.XMLToObj(child.Text(), *Add());
    }
}

void TfrxVariables::SaveToFile(const String& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TfrxVariables::SaveToStream(TStream& stream) const {
    TfrxXMLDocument document;
    document.AutoIndent = true;
    document.Root()->SetName(u"variables");
    SaveToXMLItem(*document.Root());
    document.SaveToStream(stream);
}

void TfrxVariables::SaveToXMLItem(TfrxXMLItem& item) const {
    TfrxXMLSerializer serializer;
    // Headers are saved as ordinary items in list order, so categories regroup the same way on
    // reload.
    for (int i = 0; i < Count(); ++i)
        item.Add(u"item")->SetText(serializer.ObjToXML(Items(i)));
}

// ---- TfrxArray -----------------------------------------------------------------------------

TfrxArray::TfrxArray() : TCollection(&TfrxVariable::StaticClassInfo()) {}

TfrxVariable* TfrxArray::Items(int index) const {
    return static_cast<TfrxVariable*>(TCollection::Items(index));
}

int TfrxArray::IndexOf(const Variant& key) const {
    // The key becomes text once; a numeric key 5 matches an item named "5".
    const String name = VarToStr(key);
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), name))
            return i;
    return -1;
}

Variant TfrxArray::GetVariable(const Variant& key) const {
    const int i = IndexOf(key);
    return i < 0 ? Null() : Items(i)->Value();
}

void TfrxArray::SetVariable(const Variant& key, const Variant& value) {
    const int i = IndexOf(key);
    // The base Add returns a collection item, so the cast is needed here.
    TfrxVariable* v = i < 0 ? static_cast<TfrxVariable*>(Add()) : Items(i);
    if (i < 0)
        v->SetName(VarToStr(key));
    v->SetValue(value);
}

} // namespace vgl
