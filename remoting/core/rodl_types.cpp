/*
 * Implements the structure, exception and enum parts of the RODL model: default item names,
 * ancestor chains, item collection, copying and validation. An ancestor is kept only as a trimmed
 * name and is resolved through the owning library on every walk. Each walk is capped at the
 * library's structure count plus exception count plus one steps, so a cyclic chain still ends.
 * CalcItems raises EROCircularReference when it meets a cycle, and CheckAncestorItems turns that
 * into a warning. Validate reports a cycle as an error and otherwise checks own item names against
 * the ancestor's items. An entity outside any library skips all ancestor work.
 */
#include "remoting/core/rodl_model.h"

#include <functional>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/rodl_model_detail.h"

namespace vgl {

using rodl_detail::CheckAncestorItems;
using rodl_detail::LibraryOrNone;
using rodl_detail::NewItemList;
using rodl_detail::TNameSet;

// ---- Structures ---------------------------------------------------------------------------

void TRODLBaseStruct::SetAncestor(const String& value) {
    // Trimming makes " Base " resolve like "Base" in FindBaseStruct, and makes a whitespace-only
    // value count as having no ancestor.
    fAncestor = Trim(value);
}

void TRODLBaseStruct::NewItemCreated(TRODLEntity& e) {
    // The number is the count at the time of the call plus one, so a count of 2 gives "Field3".
    e.SetName(u"Field" + IntToStr(Count() + 1));
}

// Compares each resolved ancestor with anEntity by pointer. This struct itself is never compared,
// so it counts as its own descendant only when a cycle leads back to it.
bool TRODLBaseStruct::DescendsFrom(const TRODLEntity* anEntity) const {
    TRODLLibrary* library = LibraryOrNone(*this);
    if (!library)
        return false;
    const TRODLBaseStruct* current = this;
    // A chain without a cycle has no more links than there are structures and exceptions. For
    // example, 3 structs and 1 exception allow 5 steps. An ancestor name that does not resolve
    // makes current null and ends the loop.
    const int steps = library->StructCount() + library->ExceptionCount() + 1;
    for (int i = 0; i < steps && current && !current->fAncestor.empty(); ++i) {
        current = library->FindBaseStruct(current->fAncestor);
        if (current == anEntity)
            return true;
    }
    return false;
}

namespace rodl_detail {
// With aIgnoreDuplicates the list is sorted and case-insensitive and keeps the first of equal
// names, so "name" added after "Name" is dropped. Otherwise the list keeps insertion order and
// every duplicate.
std::unique_ptr<TStringList> NewItemList(bool aIgnoreDuplicates) {
    auto list = std::make_unique<TStringList>();
    if (aIgnoreDuplicates) {
        list->SetCaseSensitive(false);
        list->Duplicates = dupIgnore;
        list->SetSorted(true);
    }
    return list;
}
} // namespace rodl_detail

std::unique_ptr<TStringList> TRODLBaseStruct::CalcItems(bool aIncludeAncestors, bool aIgnoreDuplicates) const {
    auto list = NewItemList(aIgnoreDuplicates);
    TRODLLibrary* library = LibraryOrNone(*this);
    const TRODLBaseStruct* current = this;
    // Without a library only this struct's own items are gathered.
    const int steps = library ? library->StructCount() + library->ExceptionCount() + 1 : 1;
    for (int step = 0; current && step < steps; ++step) {
        // A level is added before its ancestor's, so under duplicate-ignoring a field redeclared
        // in the derived struct wins over the ancestor's field of the same name.
        for (int i = current->Count() - 1; i >= 0; --i)
            list->AddObject(current->Items(i)->Name(), current->Items(i));
        if (current->fAncestor.empty() || !library)
            break;
        TRODLBaseStruct* ancestor = library->FindBaseStruct(current->fAncestor);
        if (!ancestor)
            break;
        // The cycle check runs before the walk moves on, so the error names the pair where the
        // cycle was found.
        if (ancestor->DescendsFrom(current))
            throw EROCircularReference(SCircularReference, {current->Name(), ancestor->Name()});
        // Even when ancestors are excluded, the direct ancestor is resolved and checked first, so
        // a cyclic direct ancestor still raises.
        if (!aIncludeAncestors)
            break;
        current = ancestor;
    }
    return list;
}

std::unique_ptr<TStringList> TRODLBaseStruct::CalcItemsMarshalingOrder(bool aIncludeAncestors) const {
    // The deduplicated set is taken off the sorted flag and ordered by CompareText of the names,
    // so the order is alphabetical, ignoring case and declaration order.
    std::unique_ptr<TStringList> list = CalcItems(aIncludeAncestors, true);
    list->SetSorted(false);
    list->CustomSort([](const TStringList& l, int a, int b) { return CompareText(l.Get(a), l.Get(b)); });
    return list;
}

void TRODLBaseStruct::Assign(const TRODLEntity& aSource) {
    TRODLEntity::Assign(aSource);
    auto* source = dynamic_cast<const TRODLBaseStruct*>(&aSource);
    if (!source)
        return;
    fAncestor = source->fAncestor;
    // Copies the ancestor name and flags. Each source element is then copied into a new
    // TRODLTypedEntity, so the two structs share no element objects.
    SetAutoCreateParams(source->AutoCreateParams());
    SetAbstract(source->Abstract());
    for (int i = 0; i < source->Count(); ++i) {
        auto element = std::make_unique<TRODLTypedEntity>();
        element->Assign(*source->Items(i));
        Add(std::move(element));
    }
}

namespace rodl_detail {

/// Reports own items whose names an ancestor already uses.
void CheckAncestorItems(IROPluginMessages& aMessages, TRODLEntity& self, const std::vector<TRODLEntity*>& own,
                        const std::function<std::unique_ptr<TStringList>()>& ancestorItems, const String& ancestor) {
    // ancestorItems is called inside the try, so a circular reference raised while collecting
    // becomes the warning below instead of an exception.
    try {
        std::unique_ptr<TStringList> inherited = ancestorItems();
        TNameSet names;
        for (int i = 0; i < inherited->Count(); ++i)
            names.insert(inherited->Get(i));
        for (TRODLEntity* item : own)
            if (names.count(item->Name()))
                aMessages.AddMessage(
                    RODLError, self.Name() + u"." + item->Name(), item, -1,
                    Format(u"An item named \"%s\" already exists in ancestor \"%s\".", {item->Name(), ancestor}));
    } catch (const EROCircularReference&) {
        aMessages.AddMessage(RODLWarning, self.Name(), &self, -1,
                             u"Contained items have been not checked for name duplicates in ancestors because of "
                             u"the ancestors' circularity");
    }
}

} // namespace rodl_detail

// Order matters here: base checks, then the empty-struct warning, then ancestor validity, a cycle
// check and finally duplicate names. Exceptions must name an exception ancestor, while structs
// accept any valid type.
void TRODLBaseStruct::Validate(IROPluginMessages& aMessages) {
    TRODLComplexEntity::Validate(aMessages);
    TRODLLibrary* library = LibraryOrNone(*this);
    if (!library)
        return;
    const bool isException = dynamic_cast<TRODLException*>(this) != nullptr;
    if (!isException && Count() == 0 && fAncestor.empty())
        aMessages.AddMessage(RODLWarning, Name(), this, -1, u"Struct does not contain any elements.");
    if (fAncestor.empty())
        return;
    const bool valid = isException ? library->IsValidException(fAncestor) : library->IsValidType(fAncestor);
    if (!valid) {
        aMessages.AddMessage(RODLError, Name(), this, -1,
                             Format(u"Invalid or undefined ancestor type \"%s\".", {fAncestor}));
        return;
    }
    TRODLBaseStruct* ancestor = library->FindBaseStruct(fAncestor);
    // A valid ancestor that is not a base struct has no items to compare, so checking stops here.
    if (!ancestor)
        return;
    // Reported as an error with an early return, so CalcItems is never called on the cycle.
    if (ancestor->DescendsFrom(this)) {
        aMessages.AddMessage(RODLError, Name(), this, -1, Format(SCircularReference, {Name(), ancestor->Name()}));
        return;
    }
    std::vector<TRODLEntity*> own;
    for (int i = 0; i < Count(); ++i)
        own.push_back(Items(i));
    CheckAncestorItems(
        aMessages, *this, own, [&] { return ancestor->CalcItems(true, true); }, ancestor->Name());
}

// ---- Enumerations -------------------------------------------------------------------------

void TRODLEnum::NewItemCreated(TRODLEntity& e) {
    // The count-plus-one rule works as in the struct case, so 3 values give "Value4".
    e.SetName(u"Value" + IntToStr(Count() + 1));
}

void TRODLEnum::Validate(IROPluginMessages& aMessages) {
    TRODLComplexEntity::Validate(aMessages);
    // Unlike an empty struct, which only gets a warning, an empty enum is an error.
    if (Count() == 0)
        aMessages.AddMessage(RODLError, Name(), this, -1, u"Enum does not contain any values.");
}

} // namespace vgl
