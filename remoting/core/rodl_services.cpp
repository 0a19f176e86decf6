/*
 * Covers operations, service interfaces, and the services and event sinks that own them. An
 * operation keeps its ordinary parameters as items and holds its result parameter apart, along
 * with code bodies keyed by lower-cased language name. An interface finds operations first among
 * its own items and then follows the owner service's ancestor names through the library, looking
 * in each ancestor's Default interface. A new service starts with one interface named "Default".
 * Validation reports empty interfaces, unknown or circular ancestors, and own names that an
 * ancestor already uses.
 */
#include "remoting/core/rodl_model.h"

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/rodl_model_detail.h"

namespace vgl {

using rodl_detail::CheckAncestorItems;
using rodl_detail::LibraryOrNone;
using rodl_detail::NewItemList;
using rodl_detail::SInvalidIndex;

// ---- Operations ---------------------------------------------------------------------------

TRODLOperation::~TRODLOperation() = default;

void TRODLOperation::NewItemCreated(TRODLEntity& e) {
    e.SetName(u"Param" + IntToStr(Count() + 1));
}

namespace {
// Only an operation parameter flagged fResult is refused; other entities and null pass through, so
// the item-class check is left to the base Add.
void RefuseResult(const TRODLEntity* anEntity) {
    if (auto* param = dynamic_cast<const TRODLOperationParam*>(anEntity))
        if (param->Flag() == fResult)
            throw EROException(u"Cannot add Result parameter to collection. Use AddResult instead");
}
} // namespace

// The check runs before the base Add, so a result parameter can only live in fOperationResult and
// never among the indexed items.
int TRODLOperation::Add(std::unique_ptr<TRODLEntity> anEntity) {
    RefuseResult(anEntity.get());
    return TRODLComplexEntity::Add(std::move(anEntity));
}

void TRODLOperation::Insert(int index, std::unique_ptr<TRODLEntity> anEntity) {
    RefuseResult(anEntity.get());
    TRODLComplexEntity::Insert(index, std::move(anEntity));
}

// Repeated calls answer the same parameter, even if it has been renamed since. Setting the owner
// lets the parameter reach the library through the owner chain.
TRODLOperationParam* TRODLOperation::AddResult() {
    if (!fOperationResult) {
        fOperationResult = std::make_unique<TRODLOperationParam>();
        fOperationResult->SetName(u"Result");
        fOperationResult->SetFlag(fResult);
        fOperationResult->SetOwner(this);
    }
    return fOperationResult.get();
}

// Frees the result parameter; after this, Result answers none.
void TRODLOperation::RemoveResult() {
    fOperationResult.reset();
}

// ItemByName searches only the ordinary parameters, so the result parameter is never found here.
TRODLOperationParam* TRODLOperation::GetParameter(StringView aName) const {
    if (auto* param = static_cast<TRODLOperationParam*>(ItemByName(aName)))
        return param;
    throw EROUnknownItem(u"Cannot find parameter %s", {String(aName)});
}

// The key is lower-cased, so "Pascal" and "pascal" name the same body.
const TStrings* TRODLOperation::GetCodeBody(StringView aLanguage) const {
    auto it = fCodeBodies.find(LowerCase(aLanguage));
    return it == fCodeBodies.end() ? nullptr : it->second.get();
}

// An existing list for the language is reused and overwritten. The caller's lines are copied into
// a list owned by the operation.
void TRODLOperation::SetCodeBody(const String& aLanguage, const TStrings* aLines) {
    const String key = LowerCase(aLanguage);
    if (!aLines) {
        fCodeBodies.erase(key);
        return;
    }
    auto& lines = fCodeBodies[key];
    if (!lines)
        lines = std::make_unique<TStringList>();
    lines->Assign(*aLines);
}

// The text is split into lines through a temporary list, which SetCodeBody then copies.
void TRODLOperation::SetCodeBodyAsString(const String& aLanguage, const String* aText) {
    if (!aText) {
        SetCodeBody(aLanguage, nullptr);
        return;
    }
    TStringList lines;
    lines.SetText(*aText);
    SetCodeBody(aLanguage, &lines);
}

// The map is ordered by key, so an index follows the sorted lower-cased languages. Reaching the
// index costs a linear walk.
String TRODLOperation::CodeBodyLanguages(int index) const {
    if (index < 0 || index >= CodeBodyCount())
        throw EROException(SInvalidIndex, {index});
    auto it = fCodeBodies.begin();
    std::advance(it, index);
    return it->first;
}

// The result's type is checked only when the operation sits in a library; a detached operation
// gets no type check.
void TRODLOperation::Validate(IROPluginMessages& aMessages) {
    TRODLComplexEntity::Validate(aMessages);
    TRODLLibrary* library = LibraryOrNone(*this);
    if (library && fOperationResult && !library->IsValidType(fOperationResult->DataType()))
        aMessages.AddMessage(RODLError, Name(), this, -1,
                             Format(u"Invalid or undefined data type \"%s\".", {fOperationResult->DataType()}));
}

// ---- Service interfaces and services ------------------------------------------------------

void TRODLServiceInterface::NewItemCreated(TRODLEntity& e) {
    // Unlike parameters, a new operation also receives a fresh UID.
    e.SetName(u"Operation" + IntToStr(Count() + 1));
    e.SetUID(NewRODLGuid());
}

namespace {
// Answers none when the owner is not a service or event sink, for example for a detached
// interface.
const TRODLBaseService* OwnerService(const TRODLEntity& e) {
    return dynamic_cast<const TRODLBaseService*>(e.Owner());
}
} // namespace

// With ancestor C→B→A, this looks at C's own items, then B's Default, then A's Default. GetService
// raises when an ancestor name names no service, and ancestors are looked up among services only.
// The loop stops after library Count()+1 steps, which ends a circular chain.
TRODLOperation* TRODLServiceInterface::FindOperation(StringView aName, bool aIncludeAncestors) const {
    if (auto* own = static_cast<TRODLOperation*>(ItemByName(aName)))
        return own;
    const TRODLBaseService* service = OwnerService(*this);
    if (!aIncludeAncestors || !service)
        return nullptr;
    TRODLLibrary* library = LibraryOrNone(*this);
    String ancestor = service->GetAncestor();
    for (int step = 0; library && !ancestor.empty() && step <= library->Count(); ++step) {
        TRODLService* next = library->GetService(ancestor);
        if (TRODLServiceInterface* def = next->Default())
            if (TRODLOperation* op = def->FindOperation(aName, false))
                return op;
        ancestor = next->GetAncestor();
    }
    return nullptr;
}

TRODLOperation* TRODLServiceInterface::GetOperation(StringView aName) const {
    if (TRODLOperation* op = FindOperation(aName))
        return op;
    throw EROUnknownItem(u"Cannot find operation %s", {String(aName)});
}

// Unlike FindOperation, an ancestor name that names no service ends the list quietly, because
// FindService is used here.
void TRODLServiceInterface::GetOperationsList(std::vector<TRODLOperation*>& aList) const {
    aList.clear();
    for (int i = 0; i < Count(); ++i)
        aList.push_back(Items(i));
    const TRODLBaseService* service = OwnerService(*this);
    TRODLLibrary* library = LibraryOrNone(*this);
    if (!service || !library)
        return;
    String ancestor = service->GetAncestor();
    for (int step = 0; !ancestor.empty() && step <= library->Count(); ++step) {
        TRODLService* next = library->FindService(ancestor);
        if (!next)
            break;
        if (TRODLServiceInterface* def = next->Default())
            for (int i = 0; i < def->Count(); ++i)
                aList.push_back(def->Items(i));
        ancestor = next->GetAncestor();
    }
}

// The walk starts at the owner service's Default, or at this interface when there is no owner or
// no default. Each level's items are added last to first, and the step bound is the count of
// services and event sinks plus one.
std::unique_ptr<TStringList> TRODLServiceInterface::CalcItems(bool aIncludeAncestors, bool aIgnoreDuplicates) const {
    auto list = NewItemList(aIgnoreDuplicates);
    const TRODLBaseService* service = OwnerService(*this);
    TRODLLibrary* library = LibraryOrNone(*this);
    const TRODLServiceInterface* current = service ? service->Default() : this;
    if (!current)
        current = this;
    const int steps = library ? library->ServiceCount() + library->EventSinkCount() + 1 : 1;
    for (int step = 0; current && step < steps; ++step) {
        for (int i = current->Count() - 1; i >= 0; --i)
            list->AddObject(current->Items(i)->Name(), current->Items(i));
        if (!aIncludeAncestors || !service || !library || service->GetAncestor().empty())
            break;
        const TRODLBaseService* ancestor = library->FindService(service->GetAncestor());
        if (!ancestor)
            break;
        // If the ancestor's chain leads back to the current service, the ancestry is circular, so
        // this raises instead of looping.
        if (ancestor->DescendsFrom(service))
            throw EROCircularReference(SCircularReference, {service->Name(), ancestor->Name()});
        service = ancestor;
        current = ancestor->Default();
    }
    return list;
}

// Calls the base Add directly to create the first interface.
TRODLBaseService::TRODLBaseService() {
    TRODLEntity* def = TRODLComplexEntity::Add();
    def->SetName(u"Default");
    def->SetUID(NewRODLGuid());
}

// A lone interface is the default whatever its name.
TRODLServiceInterface* TRODLBaseService::Default() const {
    if (Count() == 1)
        return Items(0);
    return static_cast<TRODLServiceInterface*>(ItemByName(u"Default"));
}

void TRODLBaseService::SetAncestor(const String& value) {
    fAncestor = Trim(value);
}

TRODLBaseService* TRODLBaseService::AncestorService() const {
    if (fAncestor.empty())
        return nullptr;
    return OwnerLibrary()->GetService(fAncestor);
}

// An event sink resolves ancestors among both services and sinks; a service resolves them among
// services only. The step bound stops a circular chain.
bool TRODLBaseService::DescendsFrom(const TRODLEntity* anEntity) const {
    TRODLLibrary* library = LibraryOrNone(*this);
    if (!library)
        return false;
    const TRODLBaseService* current = this;
    const int steps = library->ServiceCount() + library->EventSinkCount() + 1;
    for (int i = 0; i < steps && current && !current->fAncestor.empty(); ++i) {
        current = dynamic_cast<const TRODLEventSink*>(this) ? library->FindBaseService(current->fAncestor)
                                                            : library->FindService(current->fAncestor);
        if (current == anEntity)
            return true;
    }
    return false;
}

// Empty interfaces are only warned about when there is no ancestor. A sink's ancestor is looked up
// among event sinks only. The ancestor's items are computed lazily, only once both default
// interfaces exist.
void TRODLBaseService::Validate(IROPluginMessages& aMessages) {
    TRODLComplexEntity::Validate(aMessages);
    TRODLLibrary* library = LibraryOrNone(*this);
    if (!library)
        return;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Count() == 0 && fAncestor.empty())
            aMessages.AddMessage(RODLWarning, Name() + u"." + Items(i)->Name(), Items(i), -1,
                                 u"Service interface does not contain any elements.");
    if (fAncestor.empty())
        return;
    const bool isSink = dynamic_cast<TRODLEventSink*>(this) != nullptr;
    const TRODLBaseService* ancestor =
        isSink ? static_cast<TRODLBaseService*>(library->FindEventSink(fAncestor)) : library->FindService(fAncestor);
    if (!ancestor) {
        aMessages.AddMessage(RODLError, Name(), this, -1,
                             Format(u"Invalid or undefined ancestor type \"%s\".", {fAncestor}));
        return;
    }
    if (ancestor->DescendsFrom(this)) {
        aMessages.AddMessage(RODLError, Name(), this, -1, Format(SCircularReference, {Name(), ancestor->Name()}));
        return;
    }
    TRODLServiceInterface* def = Default();
    TRODLServiceInterface* ancestorDefault = ancestor->Default();
    if (!def || !ancestorDefault)
        return;
    std::vector<TRODLEntity*> own;
    for (int i = 0; i < def->Count(); ++i)
        own.push_back(def->Items(i));
    CheckAncestorItems(
        aMessages, *this, own, [&] { return ancestorDefault->CalcItems(true, true); }, ancestor->Name());
}

} // namespace vgl
