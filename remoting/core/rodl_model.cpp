/*
 * Holds a service definition in memory as a tree of entities. Each entity has a name, a UID,
 * lazily created attributes and two-way links: to one group (the group keeps a member list) and to
 * uses (each use keeps an item list). Destructors and removals undo both sides of these links, so
 * no list keeps a pointer to a freed entity. Complex entities own their children through
 * unique_ptr and set each child's owner when it is added. The library also keeps a count per
 * entity kind that its own Add, Insert and RemoveEntity keep in step, and it derives the order in
 * which code generators emit each kind.
 */
#include "remoting/core/rodl_model.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/rodl_model_detail.h"

namespace vgl {

using rodl_detail::kArray;
using rodl_detail::kEnum;
using rodl_detail::kEventSink;
using rodl_detail::kException;
using rodl_detail::kGroup;
using rodl_detail::kService;
using rodl_detail::kStruct;
using rodl_detail::kUse;
using rodl_detail::LibraryOrNone;
using rodl_detail::Same;
using rodl_detail::SInvalidIndex;
using rodl_detail::TNameSet;

const char16_t* const RODLSimpleTypeNames[16] = {
    u"Integer", u"DateTime", u"Double", u"Currency", u"WideString", u"AnsiString", u"Int64",      u"Boolean",
    u"Variant", u"Binary",   u"Xml",    u"Guid",     u"Decimal",    u"Utf8String", u"XsDateTime", u"???"};

// Only fIn and fInOut count as inputs; fOut and fResult do not.
bool IsInputParamFlag(TRODLParamFlag aFlag) {
    return aFlag == fIn || aFlag == fInOut;
}

namespace {

// Guards both the setter and the read in NewRODLGuid.
std::mutex GuidSourceLock;
// While empty, NewRODLGuid falls back to NewGuid.
std::function<TGUID()> GuidSource;
} // namespace

// Replaces the generator behind every new entity UID; passing an empty function restores NewGuid.
void SetRODLGuidSource(std::function<TGUID()> aSource) {
    std::lock_guard lock(GuidSourceLock);
    GuidSource = std::move(aSource);
}

TGUID NewRODLGuid() {
    std::function<TGUID()> source;
    {
        std::lock_guard lock(GuidSourceLock);
        // The function is copied under the lock and called after it is released, so a source that
        // calls SetRODLGuidSource does not deadlock.
        source = GuidSource;
    }
    return source ? source() : NewGuid();
}

String MakeValidIdentifier(StringView text) {
    // Both SetName and SetDataType normalize their input through here.
    return MakeValidIdent(text);
}

// Only a leading "$(NAME)" is expanded: with ROOT set to "/r", "$(ROOT)/a.rodl" gives "/r/a.rodl".
// An unset variable or "$()" leaves just the rest, so "$()/a" gives "/a". Text without ")" is
// returned unchanged.
String ExpandRodlPath(StringView text) {
    if (!text.starts_with(u"$("))
        return String(text);
    const size_t close = text.find(u')');
    if (close == StringView::npos)
        return String(text);
    // getenv takes a narrow string, so the name is passed as UTF-8.
    const std::string name = StringToUtf8(text.substr(2, close - 2));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    return (value ? Utf8ToString(value) : String()) + String(text.substr(close + 1));
}

void TRODLMessageList::AddMessage(int aKind, const String& anItemPath, TRODLEntity*, int, const String& aMessage) {
    // The entity and position arguments are ignored; each message becomes one line
    // "kind|path|message", with the kind written as its number.
    Lines.push_back(IntToStr(aKind) + u"|" + anItemPath + u"|" + aMessage);
}

// ---- TRODLEntity --------------------------------------------------------------------------

TRODLEntity::TRODLEntity() : fUID(NewRODLGuid()) {}

TRODLEntity::~TRODLEntity() {
    // Removes this entity from its group's member list and from each use's item list, so neither
    // keeps a dangling pointer.
    SetGroupUnder(nullptr);
    LeaveAllUses();
}

void TRODLEntity::SetName(const String& aName) {
    // Every stored name passes through MakeValidIdentifier; fOriginalName is not touched here.
    fName = MakeValidIdentifier(aName);
}

TRODLLibrary* TRODLEntity::OwnerLibrary() const {
    // The walk starts at the entity itself, so a library is its own owner library. Unlike
    // LibraryOrNone, a detached entity raises EAssertionFailed here.
    for (const TRODLEntity* e = this; e; e = e->fOwner)
        if (auto* library = dynamic_cast<const TRODLLibrary*>(e))
            return const_cast<TRODLLibrary*>(library);
    throw EAssertionFailed(u"The entity %s belongs to no library", {fName});
}

void TRODLEntity::SetGroupUnder(TRODLGroup* aGroup) {
    // Joining the current group again is a no-op, which keeps duplicate entries out of the group's
    // member list.
    if (aGroup == fGroupUnder)
        return;
    if (fGroupUnder) {
        auto& members = fGroupUnder->fMembers;
        members.erase(std::remove(members.begin(), members.end(), this), members.end());
    }
    fGroupUnder = aGroup;
    if (aGroup)
        aGroup->fMembers.push_back(this);
}

TStrings& TRODLEntity::Attributes() {
    // Created on first use; AttributeValue and HasAttribute never create it.
    if (!fAttributes)
        fAttributes = std::make_unique<TStringList>();
    return *fAttributes;
}

// Returns the value of the first name that matches by Same. A missing attribute and an empty value
// both give empty text, so HasAttribute is needed to tell them apart.
String TRODLEntity::AttributeValue(const String& aName) const {
    if (!fAttributes)
        return {};
    for (int i = 0; i < fAttributes->Count(); ++i)
        if (Same(fAttributes->Names(i), aName))
            return fAttributes->ValueFromIndex(i);
    return {};
}

bool TRODLEntity::HasAttribute(const String& aName) const {
    if (!fAttributes)
        return false;
    for (int i = 0; i < fAttributes->Count(); ++i)
        if (Same(fAttributes->Names(i), aName))
            return true;
    return false;
}

void TRODLEntity::SetLocatedInRodlUse(TRODLUse* aUse) {
    // A null use, or one already listed, is ignored, so each use appears once here and this entity
    // appears once in that use's fItems.
    if (!aUse || std::find(fInUse.begin(), fInUse.end(), aUse) != fInUse.end())
        return;
    fInUse.push_back(aUse);
    aUse->fItems.push_back(this);
}

void TRODLEntity::LeaveUse(TRODLUse* aUse) {
    // Unlinks both sides; a use this entity is not in is ignored.
    auto it = std::find(fInUse.begin(), fInUse.end(), aUse);
    if (it == fInUse.end())
        return;
    fInUse.erase(it);
    auto& items = aUse->fItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void TRODLEntity::LeaveAllUses() {
    // LeaveUse erases the entry it is given, so each pass shrinks fInUse until it is empty.
    while (!fInUse.empty())
        LeaveUse(fInUse.back());
}

void TRODLEntity::Assign(const TRODLEntity& aSource) {
    if (&aSource == this)
        return;
    // Copies the owner pointer, but the owner's item list does not get this entity.
    fOwner = aSource.fOwner;
    Data = aSource.Data;
    fName = aSource.fName;
    fOriginalName = aSource.fOriginalName;
    if (aSource.HasAttributes())
        Attributes().Assign(*aSource.fAttributes);
    else if (fAttributes)
        fAttributes->Clear();
    fDontCodegen = aSource.fDontCodegen;
    fDocumentation = aSource.fDocumentation;
    fUID = aSource.fUID;
    if (aSource.fGroupUnder) {
        // A copy of the group's own data only: group chains may be circular.
        const TRODLGroup& source = *aSource.fGroupUnder;
        // The copy has no owner and no group of its own, and this entity becomes its only member.
        auto group = std::make_unique<TRODLGroup>();
        group->fName = source.fName;
        group->fOriginalName = source.fOriginalName;
        group->fDocumentation = source.fDocumentation;
        group->fUID = source.fUID;
        group->Data = source.Data;
        if (source.HasAttributes())
            group->Attributes().Assign(*source.fAttributes);
        // Joining the new group before fOwnGroup is replaced matters. When a previously owned
        // group is destroyed, this entity is already off its member list, so that group's
        // destructor does not clear fGroupUnder.
        SetGroupUnder(group.get());
        fOwnGroup = std::move(group);
    } else {
        SetGroupUnder(nullptr);
    }
    // The old uses are left first so that only the source's uses remain; SetLocatedInRodlUse also
    // links back from each use.
    LeaveAllUses();
    for (TRODLUse* use : aSource.fInUse)
        SetLocatedInRodlUse(use);
}

void TRODLEntity::Validate(IROPluginMessages& aMessages) {
    // A blank name is reported with a path that depends on the owner. Items of a struct or enum
    // use the owner's name. A parameter of an operation uses the name of the entity two levels
    // above the operation, then a dot and the operation's name. Anything else gets an empty path.
    if (Trim(fName).empty()) {
        if (dynamic_cast<TRODLBaseStruct*>(fOwner) || dynamic_cast<TRODLEnum*>(fOwner)) {
            aMessages.AddMessage(RODLError, fOwner->Name(), this, -1, u"Empty item is detected");
        } else if (dynamic_cast<TRODLOperation*>(fOwner)) {
            const TRODLEntity* service = fOwner->Owner() ? fOwner->Owner()->Owner() : nullptr;
            aMessages.AddMessage(RODLError, (service ? service->Name() : String()) + u"." + fOwner->Name(), this, -1,
                                 u"Empty param is detected");
        } else {
            aMessages.AddMessage(RODLError, String(), this, -1, u"No Name specified");
        }
    }
    // A null UID is only a warning.
    if (IsNullGUID(fUID))
        aMessages.AddMessage(RODLWarning, fName, this, -1, u"No UID specified");
}

// ---- Groups, includes, typed entities -----------------------------------------------------

TRODLGroup::~TRODLGroup() {
    for (TRODLEntity* member : fMembers)
        member->fGroupUnder = nullptr;
}

String TRODLIncludes::Value(TROIncludePlatform aPlatform) const {
    // plUnknown never holds a value: it reads as empty text and SetValue ignores it.
    return aPlatform == plUnknown ? String() : fValues[aPlatform];
}

void TRODLIncludes::SetValue(TROIncludePlatform aPlatform, const String& value) {
    if (aPlatform != plUnknown)
        fValues[aPlatform] = value;
}

bool TRODLIncludes::IsNotEmpty() const {
    // Checks the platforms from plNative through plCocoa.
    for (int p = plNative; p <= plCocoa; ++p)
        if (!fValues[p].empty())
            return true;
    return false;
}

void TRODLIncludes::Assign(const TRODLEntity& aSource) {
    TRODLEntity::Assign(aSource);
    // Per-platform values are copied only from another TRODLIncludes; from any other source only
    // the base entity data is copied. The other Assign overrides follow the same pattern.
    if (auto* includes = dynamic_cast<const TRODLIncludes*>(&aSource))
        for (int p = plNative; p <= plCocoa; ++p)
            fValues[p] = includes->fValues[p];
}

void TRODLTypedEntity::SetDataType(const String& value) {
    // Normalized like names, whereas an array's element type in SetElementType is only trimmed.
    fDataType = MakeValidIdentifier(value);
}

void TRODLTypedEntity::Assign(const TRODLEntity& aSource) {
    TRODLEntity::Assign(aSource);
    if (auto* typed = dynamic_cast<const TRODLTypedEntity*>(&aSource))
        fDataType = typed->fDataType;
}

namespace {
String OwnerDotName(const TRODLEntity& e) {
    // Gives "Owner.Name", or ".Name" when there is no owner.
    return (e.Owner() ? e.Owner()->Name() : String()) + u"." + e.Name();
}
} // namespace

namespace rodl_detail {
TRODLLibrary* LibraryOrNone(const TRODLEntity& e) {
    // Like OwnerLibrary, but returns null instead of throwing, so validation of a detached entity
    // skips the type lookup.
    for (const TRODLEntity* p = &e; p; p = p->Owner())
        if (auto* library = dynamic_cast<const TRODLLibrary*>(p))
            return const_cast<TRODLLibrary*>(library);
    return nullptr;
}
} // namespace rodl_detail

void TRODLTypedEntity::Validate(IROPluginMessages& aMessages) {
    TRODLEntity::Validate(aMessages);
    TRODLLibrary* library = LibraryOrNone(*this);
    // The type is only checked against the library's types when the entity sits in a library; an
    // empty type is always reported.
    if (fDataType.empty())
        aMessages.AddMessage(RODLError, OwnerDotName(*this), this, -1, u"No data type specified.");
    else if (library && !library->IsValidType(fDataType))
        aMessages.AddMessage(RODLError, OwnerDotName(*this), this, -1,
                             Format(u"Invalid or undefined data type \"%s\".", {fDataType}));
    // A field whose type has its owner's name gets a warning: a field F of type "Node" inside Node
    // gives the path "Node & Node.F". Operation parameters are exempt.
    if (Owner() && !dynamic_cast<TRODLOperation*>(Owner()) && Same(fDataType, Owner()->Name()))
        aMessages.AddMessage(RODLWarning, Owner()->Name() + u" & " + OwnerDotName(*this), this, -1,
                             u"Struct contains itself recursively.");
}

String TRODLOperationParam::FlagAsString() const {
    switch (fFlag) {
    case fIn:
        return u"in";
    case fOut:
        return u"out";
    case fInOut:
        return u"in/out";
    case fResult:
        return u"result";
    }
    // A flag outside the four cases gives empty text.
    return {};
}

void TRODLOperationParam::SetFlagAsString(const String& value) {
    static const std::pair<const char16_t*, TRODLParamFlag> flags[] = {
        {u"in", fIn}, {u"out", fOut}, {u"in/out", fInOut}, {u"result", fResult}};
    // Matches by Same. When nothing matches, EROException is raised and fFlag keeps its old value.
    for (const auto& [text, flag] : flags)
        if (Same(value, text)) {
            fFlag = flag;
            return;
        }
    throw EROException(u"Invalid Parameter Flag \"%s\"", {value});
}

void TRODLOperationParam::Assign(const TRODLEntity& aSource) {
    TRODLTypedEntity::Assign(aSource);
    if (auto* param = dynamic_cast<const TRODLOperationParam*>(&aSource))
        fFlag = param->fFlag;
}

void TRODLArray::SetElementType(const String& value) {
    // Only blanks are trimmed; no identifier normalization is done.
    fElementType = Trim(value);
}

void TRODLArray::Assign(const TRODLEntity& aSource) {
    TRODLEntity::Assign(aSource);
    if (auto* array = dynamic_cast<const TRODLArray*>(&aSource))
        fElementType = array->fElementType;
}

void TRODLArray::Validate(IROPluginMessages& aMessages) {
    TRODLEntity::Validate(aMessages);
    TRODLLibrary* library = LibraryOrNone(*this);
    // Same checks as for typed entities, but the path is the array's own name.
    if (fElementType.empty())
        aMessages.AddMessage(RODLError, Name(), this, -1, u"No data type specified.");
    else if (library && !library->IsValidType(fElementType))
        aMessages.AddMessage(RODLError, Name(), this, -1,
                             Format(u"Invalid or undefined data type \"%s\".", {fElementType}));
}

// ---- TRODLComplexEntity -------------------------------------------------------------------

TRODLComplexEntity::~TRODLComplexEntity() {
    // Last first, so that entities that refer to earlier ones (groups, uses) unlink in order.
    while (!fItems.empty())
        fItems.pop_back();
}

TRODLEntity* TRODLComplexEntity::Items(int index) const {
    // The bounds check that Exchange, Delete and Extract call this for; a bad index raises
    // EROException with SInvalidIndex.
    if (index < 0 || index >= Count())
        throw EROException(SInvalidIndex, {index});
    return fItems[size_t(index)].get();
}

void TRODLComplexEntity::CheckItemClass(const TRODLEntity& anEntity) const {
    // Which classes are accepted is decided by IsItemClass; the message names the class given and
    // the class expected.
    if (!IsItemClass(anEntity))
        throw EROException(u"Invalid type \"%s. Expected \"%s\"\"", {anEntity.ClassName(), ItemClassName()});
}

int TRODLComplexEntity::Add(std::unique_ptr<TRODLEntity> anEntity) {
    // A null entity is rejected with the same message form as a wrong class, before any change.
    // The owner is set before the push, and the result is the new last index.
    if (!anEntity)
        throw EROException(u"Invalid type \"nil. Expected \"%s\"\"", {ItemClassName()});
    CheckItemClass(*anEntity);
    anEntity->SetOwner(this);
    fItems.push_back(std::move(anEntity));
    return Count() - 1;
}

TRODLEntity* TRODLComplexEntity::Add() {
    std::unique_ptr<TRODLEntity> item = CreateItem();
    // NewItemCreated runs before the item is added, so it sees the item without an owner. The
    // returned pointer stays owned by this list.
    NewItemCreated(*item);
    TRODLEntity* raw = item.get();
    Add(std::move(item));
    return raw;
}

void TRODLComplexEntity::Insert(int index, std::unique_ptr<TRODLEntity> anEntity) {
    // index may equal Count(), which appends. The range is checked before the null and class
    // checks.
    if (index < 0 || index > Count())
        throw EROException(SInvalidIndex, {index});
    if (!anEntity)
        throw EROException(u"Invalid type \"nil. Expected \"%s\"\"", {ItemClassName()});
    CheckItemClass(*anEntity);
    anEntity->SetOwner(this);
    fItems.insert(fItems.begin() + index, std::move(anEntity));
}

TRODLEntity* TRODLComplexEntity::Insert(int index) {
    std::unique_ptr<TRODLEntity> item = CreateItem();
    NewItemCreated(*item);
    TRODLEntity* raw = item.get();
    Insert(index, std::move(item));
    return raw;
}

void TRODLComplexEntity::Exchange(int index1, int index2) {
    // Both indices are checked before anything moves, so a bad one throws with the list unchanged.
    Items(index1);
    Items(index2);
    std::swap(fItems[size_t(index1)], fItems[size_t(index2)]);
}

int TRODLComplexEntity::IndexOf(const TRODLEntity* anEntity) const {
    // Matches by pointer identity; returns -1 when the entity is absent.
    for (int i = 0; i < Count(); ++i)
        if (fItems[size_t(i)].get() == anEntity)
            return i;
    return -1;
}

void TRODLComplexEntity::Remove(TRODLEntity* anEntity) {
    const int index = IndexOf(anEntity);
    // An entity that is not in the list is ignored.
    if (index >= 0)
        Delete(index);
}

void TRODLComplexEntity::Delete(int index) {
    Items(index);
    // Ownership moves to a local first, so the entity is destroyed when the call returns, after it
    // has already left fItems.
    std::unique_ptr<TRODLEntity> gone = std::move(fItems[size_t(index)]);
    fItems.erase(fItems.begin() + index);
}

void TRODLComplexEntity::Clear() {
    // Destroys the items last first, as the destructor does.
    while (!fItems.empty())
        fItems.pop_back();
}

// Ownership and the entity pass to the caller with its owner cleared. Its group and use links stay
// as they are.
std::unique_ptr<TRODLEntity> TRODLComplexEntity::Extract(int index) {
    Items(index);
    std::unique_ptr<TRODLEntity> item = std::move(fItems[size_t(index)]);
    fItems.erase(fItems.begin() + index);
    item->SetOwner(nullptr);
    return item;
}

TRODLEntity* TRODLComplexEntity::ItemByName(StringView aName) const {
    // Returns the first match in item order, or null.
    for (const auto& item : fItems)
        if (Same(item->Name(), aName))
            return item.get();
    return nullptr;
}

TRODLEntity* TRODLComplexEntity::ItemByUID(const TGUID& aUID) const {
    for (const auto& item : fItems)
        if (IsEqualGUID(item->UID(), aUID))
            return item.get();
    return nullptr;
}

bool TRODLComplexEntity::ContainsEntity(const TRODLEntity* anEntity, bool aRecurse) const {
    // With aRecurse, each complex child is searched depth-first before the next sibling is
    // checked.
    for (const auto& item : fItems) {
        if (item.get() == anEntity)
            return true;
        if (aRecurse)
            if (auto* complex = dynamic_cast<const TRODLComplexEntity*>(item.get()))
                if (complex->ContainsEntity(anEntity, true))
                    return true;
    }
    return false;
}

void TRODLComplexEntity::Sort() {
    // Stable, so names that compare equal under CompareText keep their relative order.
    std::stable_sort(fItems.begin(), fItems.end(),
                     [](const auto& a, const auto& b) { return CompareText(a->Name(), b->Name()) < 0; });
}

String TRODLComplexEntity::UniqueName(const String& aBase) const {
    // If aBase is free it is used as is; otherwise 1, 2, ... are appended, and each candidate is
    // tested with exact ==. With "Struct" and "Struct1" taken, the result is "Struct2".
    if (!ItemByName(aBase))
        return aBase;
    for (int i = 1;; ++i) {
        const String candidate = aBase + IntToStr(i);
        bool taken = false;
        for (const auto& item : fItems)
            taken = taken || item->Name() == candidate;
        if (!taken)
            return candidate;
    }
}

void TRODLComplexEntity::Validate(IROPluginMessages& aMessages) {
    TRODLEntity::Validate(aMessages);
    // Names compared in a sorted index, so that large libraries validate in n log n.
    std::vector<TRODLEntity*> named;
    // Use entries are left out of the duplicate check.
    for (const auto& item : fItems)
        if (!dynamic_cast<TRODLUse*>(item.get()))
            named.push_back(item.get());
    std::stable_sort(named.begin(), named.end(),
                     [](const TRODLEntity* a, const TRODLEntity* b) { return CompareText(a->Name(), b->Name()) < 0; });
    // Equal names sit next to each other after the sort, so each later duplicate is reported once:
    // three items named "A" give two messages. Every item is validated afterwards.
    for (size_t i = 1; i < named.size(); ++i)
        if (Same(named[i - 1]->Name(), named[i]->Name()))
            aMessages.AddMessage(RODLError, Name() + u"." + named[i]->Name(), named[i], -1, u"Duplicate name.");
    for (const auto& item : fItems)
        item->Validate(aMessages);
}

// ---- TRODLLibrary -------------------------------------------------------------------------

TRODLLibrary::TRODLLibrary() {
    SetName(u"NewLibrary");
}

int TRODLLibrary::KindOf(const TRODLEntity& e) {
    // Maps an entity to its slot in fCounts; the first matching test wins, and other classes give
    // -1 and are not counted.
    if (dynamic_cast<const TRODLArray*>(&e))
        return kArray;
    if (dynamic_cast<const TRODLEnum*>(&e))
        return kEnum;
    if (dynamic_cast<const TRODLStruct*>(&e))
        return kStruct;
    if (dynamic_cast<const TRODLService*>(&e))
        return kService;
    if (dynamic_cast<const TRODLUse*>(&e))
        return kUse;
    if (dynamic_cast<const TRODLException*>(&e))
        return kException;
    if (dynamic_cast<const TRODLEventSink*>(&e))
        return kEventSink;
    if (dynamic_cast<const TRODLGroup*>(&e))
        return kGroup;
    return -1;
}

int TRODLLibrary::Add(std::unique_ptr<TRODLEntity> anEntity) {
    // The kind is taken before the move empties anEntity. The count rises only after the base Add
    // succeeds, so a rejected entity leaves the counts unchanged.
    const int kind = anEntity ? KindOf(*anEntity) : -1;
    const int index = TRODLComplexEntity::Add(std::move(anEntity));
    if (kind >= 0)
        ++fCounts[kind];
    return index;
}

void TRODLLibrary::Insert(int index, std::unique_ptr<TRODLEntity> anEntity) {
    const int kind = anEntity ? KindOf(*anEntity) : -1;
    TRODLComplexEntity::Insert(index, std::move(anEntity));
    if (kind >= 0)
        ++fCounts[kind];
}

// The order is: re-home the members of a group, remove the entities that belong only to a removed
// use, then adjust the count and delete. The index is looked up again at the end because recursive
// removals shift positions.
void TRODLLibrary::RemoveEntity(TRODLEntity* anEntity) {
    const int index = IndexOf(anEntity);
    if (index < 0)
        return;
    if (auto* group = dynamic_cast<TRODLGroup*>(anEntity)) {
        // Members (at any level) move to the group's own group.
        TRODLGroup* target = group->GroupUnder() == group ? nullptr : group->GroupUnder();
        // The member list is copied because SetGroupUnder edits it during the loop. A member that
        // is the target itself gets no group, so it never sits under itself.
        for (TRODLEntity* member : std::vector<TRODLEntity*>(group->Members()))
            member->SetGroupUnder(member == target ? nullptr : target);
    }
    if (auto* use = dynamic_cast<TRODLUse*>(anEntity)) {
        // Walks backward so that recursive deletions do not skip items. An entity is removed only
        // if it is located in this use and belongs to no other use.
        for (int i = Count() - 1; i >= 0; --i) {
            TRODLEntity* e = TRODLComplexEntity::Items(i);
            if (e != use && e->LocatedInRodlUse() == use && e->InUseCount() == 1)
                RemoveEntity(e);
        }
    }
    const int kind = KindOf(*anEntity);
    if (kind >= 0)
        --fCounts[kind];
    TRODLComplexEntity::Delete(IndexOf(anEntity));
}

void TRODLLibrary::Remove(TRODLEntity* anEntity) {
    // Goes through RemoveEntity so that the kind counts stay correct.
    RemoveEntity(anEntity);
}

void TRODLLibrary::Delete(int index) {
    // Items checks the index; the removal then runs through RemoveEntity as well.
    RemoveEntity(TRODLComplexEntity::Items(index));
}

void TRODLLibrary::Clear() {
    TRODLComplexEntity::Clear();
    // The base Clear does not touch fCounts, so they are zeroed here along with the namespace,
    // file name and includes.
    std::fill(std::begin(fCounts), std::end(fCounts), 0);
    Namespace.clear();
    RodlFilename.clear();
    fIncludes.reset();
}

TRODLIncludes& TRODLLibrary::EnsureIncludes() {
    // Created on first use.
    if (!fIncludes)
        fIncludes = std::make_unique<TRODLIncludes>();
    return *fIncludes;
}

TRODLEntity* TRODLLibrary::NthOfKind(int kind, int index) const {
    // The index is checked against the kind's count, then a linear scan counts matches. With items
    // [Struct A, Enum E, Struct B], Structs(1) returns B.
    if (index < 0 || index >= fCounts[kind])
        throw EROException(SInvalidIndex, {index});
    int seen = 0;
    for (int i = 0; i < Count(); ++i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        if (KindOf(*e) == kind && seen++ == index)
            return e;
    }
    // Reached only when fCounts disagrees with the items.
    throw EROException(SInvalidIndex, {index});
}

TRODLArray* TRODLLibrary::Arrays(int index) const {
    return static_cast<TRODLArray*>(NthOfKind(kArray, index));
}
TRODLEnum* TRODLLibrary::Enums(int index) const {
    return static_cast<TRODLEnum*>(NthOfKind(kEnum, index));
}
TRODLStruct* TRODLLibrary::Structs(int index) const {
    return static_cast<TRODLStruct*>(NthOfKind(kStruct, index));
}
TRODLService* TRODLLibrary::Services(int index) const {
    return static_cast<TRODLService*>(NthOfKind(kService, index));
}
TRODLUse* TRODLLibrary::Use(int index) const {
    return static_cast<TRODLUse*>(NthOfKind(kUse, index));
}
TRODLException* TRODLLibrary::Exceptions(int index) const {
    return static_cast<TRODLException*>(NthOfKind(kException, index));
}
TRODLEventSink* TRODLLibrary::EventSinks(int index) const {
    return static_cast<TRODLEventSink*>(NthOfKind(kEventSink, index));
}
TRODLGroup* TRODLLibrary::Groups(int index) const {
    return static_cast<TRODLGroup*>(NthOfKind(kGroup, index));
}

template <class T> T* TRODLLibrary::FindOfKind(int kind, StringView aName) const {
    // A zero count skips the scan.
    if (fCounts[kind] == 0)
        return nullptr;
    for (int i = 0; i < Count(); ++i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        if (KindOf(*e) == kind && Same(e->Name(), aName))
            return static_cast<T*>(e);
    }
    return nullptr;
}

TRODLStruct* TRODLLibrary::FindStruct(StringView aName) const {
    return FindOfKind<TRODLStruct>(kStruct, aName);
}
TRODLEnum* TRODLLibrary::FindEnum(StringView aName) const {
    return FindOfKind<TRODLEnum>(kEnum, aName);
}
TRODLArray* TRODLLibrary::FindArray(StringView aName) const {
    return FindOfKind<TRODLArray>(kArray, aName);
}
TRODLService* TRODLLibrary::FindService(StringView aName) const {
    return FindOfKind<TRODLService>(kService, aName);
}
TRODLException* TRODLLibrary::FindException(StringView aName) const {
    return FindOfKind<TRODLException>(kException, aName);
}
TRODLEventSink* TRODLLibrary::FindEventSink(StringView aName) const {
    return FindOfKind<TRODLEventSink>(kEventSink, aName);
}
TRODLUse* TRODLLibrary::FindUse(StringView aName) const {
    return FindOfKind<TRODLUse>(kUse, aName);
}

// Uses dynamic_cast, so any subclass of TRODLBaseStruct matches whatever its kind; the first match
// in item order wins.
TRODLBaseStruct* TRODLLibrary::FindBaseStruct(StringView aName) const {
    for (int i = 0; i < Count(); ++i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        if (auto* s = dynamic_cast<TRODLBaseStruct*>(e); s && Same(e->Name(), aName))
            return s;
    }
    return nullptr;
}

TRODLBaseService* TRODLLibrary::FindBaseService(StringView aName) const {
    for (int i = 0; i < Count(); ++i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        if (auto* s = dynamic_cast<TRODLBaseService*>(e); s && Same(e->Name(), aName))
            return s;
    }
    return nullptr;
}

TRODLGroup* TRODLLibrary::FindGroup(const TGUID& aUID) const {
    for (int i = 0; i < Count(); ++i)
        if (auto* g = dynamic_cast<TRODLGroup*>(TRODLComplexEntity::Items(i)); g && IsEqualGUID(g->UID(), aUID))
            return g;
    return nullptr;
}

TRODLUse* TRODLLibrary::FindUseByUsedRodlID(const TGUID& aUID) const {
    for (int i = 0; i < Count(); ++i)
        if (auto* u = dynamic_cast<TRODLUse*>(TRODLComplexEntity::Items(i));
            u && IsEqualGUID(u->LoadedRodlLibraryGUID, aUID))
            return u;
    return nullptr;
}

TRODLUse* TRODLLibrary::FindUseByFilename(StringView aName) const {
    for (int i = 0; i < Count(); ++i)
        if (auto* u = dynamic_cast<TRODLUse*>(TRODLComplexEntity::Items(i)); u && Same(u->RodlFile, aName))
            return u;
    return nullptr;
}

TRODLService* TRODLLibrary::GetService(StringView aName) const {
    if (TRODLService* s = FindService(aName))
        return s;
    // The throwing form of FindService; FindService returns null instead.
    throw EROUnknownItem(u"Cannot find service %s", {String(aName)});
}

TRODLStruct* TRODLLibrary::GetStruct(StringView aName) const {
    if (TRODLStruct* s = FindStruct(aName))
        return s;
    throw EROUnknownItem(u"Cannot find struct %s", {String(aName)});
}

bool TRODLLibrary::IsValidSimpleType(StringView aName) {
    for (const char16_t* name : RODLSimpleTypeNames)
        if (Same(name, aName))
            return true;
    return false;
}

bool TRODLLibrary::IsValidCustomType(StringView aName) const {
    // Only arrays, structs and enums of this library count as custom types; services, sinks and
    // exceptions do not.
    return FindArray(aName) || FindStruct(aName) || FindEnum(aName);
}

bool TRODLLibrary::IsValidType(StringView aName) const {
    return IsValidSimpleType(aName) || IsValidCustomType(aName);
}

bool TRODLLibrary::IsValidService(StringView aName) const {
    return FindService(aName) != nullptr;
}

bool TRODLLibrary::IsValidEventSink(StringView aName) const {
    return FindEventSink(aName) != nullptr;
}

bool TRODLLibrary::IsValidException(StringView aName) const {
    return FindException(aName) != nullptr;
}

std::vector<TRODLArray*> TRODLLibrary::GetArraysByElement(StringView aName) const {
    std::vector<TRODLArray*> result;
    for (int i = 0; i < ArrayCount(); ++i)
        if (Same(Arrays(i)->ElementType(), aName))
            result.push_back(Arrays(i));
    return result;
}

namespace {

/// The entities of a kind a code generator writes, last to first.
template <class T>
std::vector<T*> Selection(const TRODLLibrary& library, int count, T* (TRODLLibrary::*nth)(int) const) {
    std::vector<T*> result;
    // Walks from last to first, so the result is in reverse item order. Entities from a used rodl
    // and those marked DontCodegen are left out.
    for (int i = count - 1; i >= 0; --i) {
        T* e = (library.*nth)(i);
        if (!e->IsFromUsedRodl() && !e->GetDontCodegen())
            result.push_back(e);
    }
    return result;
}

/// Puts entities after their ancestors.
template <class T> std::vector<T*> AncestryOrder(const std::vector<T*>& input) {
    // The names of the selected entities; an ancestor outside this set counts as external.
    TNameSet names;
    for (T* e : input)
        names.insert(e->Name());
    std::vector<T*> pending = input;
    std::vector<T*> result;
    // The first pass takes the roots: entities with no ancestor or with an external one.
    for (int i = int(pending.size()) - 1; i >= 0; --i) {
        const String ancestor = pending[size_t(i)]->GetAncestor();
        if (ancestor.empty() || !names.count(ancestor)) {
            result.push_back(pending[size_t(i)]);
            pending.erase(pending.begin() + i);
        }
    }
    // Each further pass inserts every entity whose ancestor is already placed directly after it.
    // Pending [C(anc B), B(anc A), A] gives [A], then [A, B], then [A, B, C].
    while (!pending.empty()) {
        bool moved = false;
        for (int i = int(pending.size()) - 1; i >= 0; --i) {
            const String ancestor = pending[size_t(i)]->GetAncestor();
            auto at = std::find_if(result.begin(), result.end(), [&](T* e) { return SameText(e->Name(), ancestor); });
            if (at != result.end()) {
                result.insert(at + 1, pending[size_t(i)]);
                pending.erase(pending.begin() + i);
                moved = true;
            }
        }
        // A pass that places nothing leaves only entities whose ancestors are never placed, such
        // as a cycle. The message lists their ancestor names, one per line.
        if (!moved) {
            String text;
            for (T* e : pending)
                text += e->GetAncestor() + u"\r\n";
            throw EROException(u"Invalid or recursive inheritance for the following entities: %s", {text});
        }
    }
    return result;
}

template <class T> std::vector<T*> SortedByName(std::vector<T*> list) {
    // Stable sort by CompareText, so equal names keep the reversed order from Selection.
    std::stable_sort(list.begin(), list.end(), [](T* a, T* b) { return CompareText(a->Name(), b->Name()) < 0; });
    return list;
}

template <class From, class To> std::vector<To*> Upcast(const std::vector<From*>& list) {
    // Converts each pointer to the base type.
    return std::vector<To*>(list.begin(), list.end());
}

} // namespace

std::vector<TRODLBaseService*> TRODLLibrary::CalcServiceOrder() const {
    // Services and event sinks are emitted with each ancestor before its descendants.
    return AncestryOrder(
        Upcast<TRODLService, TRODLBaseService>(Selection(*this, ServiceCount(), &TRODLLibrary::Services)));
}
std::vector<TRODLBaseService*> TRODLLibrary::CalcEventSinkOrder() const {
    return AncestryOrder(
        Upcast<TRODLEventSink, TRODLBaseService>(Selection(*this, EventSinkCount(), &TRODLLibrary::EventSinks)));
}
std::vector<TRODLBaseStruct*> TRODLLibrary::CalcStructOrder() const {
    // Structs and exceptions are ordered by ancestry in the same way.
    return AncestryOrder(Upcast<TRODLStruct, TRODLBaseStruct>(Selection(*this, StructCount(), &TRODLLibrary::Structs)));
}
std::vector<TRODLBaseStruct*> TRODLLibrary::CalcExceptionOrder() const {
    return AncestryOrder(
        Upcast<TRODLException, TRODLBaseStruct>(Selection(*this, ExceptionCount(), &TRODLLibrary::Exceptions)));
}
std::vector<TRODLArray*> TRODLLibrary::CalcArrayOrder() const {
    // Arrays and enums are ordered by name only.
    return SortedByName(Selection(*this, ArrayCount(), &TRODLLibrary::Arrays));
}
std::vector<TRODLEnum*> TRODLLibrary::CalcEnumOrder() const {
    return SortedByName(Selection(*this, EnumCount(), &TRODLLibrary::Enums));
}

} // namespace vgl
