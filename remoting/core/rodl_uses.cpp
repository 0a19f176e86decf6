/*
 * Implements references to imported RODL files (TRODLUse) and library-wide tool operations. These
 * check whether a name is free, rename a type together with its references, prune unused types,
 * drop GUID duplicates and import another RODL file. Type references are the array element types
 * plus whatever ForEachTypeReference visits. CheckForUsableName and Rename share that walk, so
 * both see the same set of references. Names are compared through rodl_detail's Same and NameLess.
 * Rename refuses, and RemoveUnusedItems never prunes, entities that come from a used RODL.
 */
#include "remoting/core/rodl_model.h"

#include <functional>
#include <map>
#include <set>

#include "platform/rtl/file_utils.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/rodl_model_detail.h"
#include "remoting/core/xml_to_rodl.h"

namespace vgl {

using rodl_detail::kArray;
using rodl_detail::kEnum;
using rodl_detail::kStruct;
using rodl_detail::NameLess;
using rodl_detail::Same;

// ---- TRODLUse -----------------------------------------------------------------------------

TRODLUse::TRODLUse() : fIncludes(std::make_unique<TRODLIncludes>()) {}

// The loop relies on each LeaveUse(this) taking that item out of fItems; otherwise it would not
// end.
TRODLUse::~TRODLUse() {
    while (!fItems.empty())
        fItems.back()->LeaveUse(this);
}

void TRODLUse::Assign(const TRODLEntity& aSource) {
    TRODLEntity::Assign(aSource);
    auto* use = dynamic_cast<const TRODLUse*>(&aSource);
    if (!use)
        return;
    RodlFile = use->RodlFile;
    AbsoluteRodlFile = use->AbsoluteRodlFile;
    LoadedRodlLibraryName = use->LoadedRodlLibraryName;
    LoadedRodlLibraryGUID = use->LoadedRodlLibraryGUID;
    SplitMode = use->SplitMode;
    Merged = use->Merged;
    LibDontCodegen = use->LibDontCodegen;
    fIncludes->Assign(*use->fIncludes);
    // Iterates over a copy of the source's item list, so changes to that list during the calls
    // cannot disturb the loop. Each item is then marked as located in this use.
    for (TRODLEntity* item : std::vector<TRODLEntity*>(use->fItems))
        item->SetLocatedInRodlUse(this);
}

void TRODLUse::Validate(IROPluginMessages& aMessages) {
    TRODLEntity::Validate(aMessages);
    const String expanded = ExpandRodlPath(RodlFile);
    // Warns only when neither the expanded relative path nor the absolute path names an existing
    // file; an empty path counts as not found.
    if (!(!expanded.empty() && FileExists(expanded)) && !(!AbsoluteRodlFile.empty() && FileExists(AbsoluteRodlFile)))
        aMessages.AddMessage(RODLWarning, ExtractFileName(RodlFile), this, -1,
                             Format(u"The referenced RODL file \"%s\" could not be found.", {RodlFile}));
}

// ---- Tool operations ----------------------------------------------------------------------

namespace {

/// Every typed entity that names a type: array element types aside, the elements of structures
/// and exceptions and the parameters and results of the default-interface operations of
/// services and event sinks.
void ForEachTypeReference(const TRODLLibrary& library, const std::function<void(TRODLTypedEntity&)>& visit) {
    // Walks the untyped item list and picks the kind by dynamic type. A service without a Default
    // interface contributes nothing.
    for (int i = 0; i < library.Count(); ++i) {
        TRODLEntity* e = library.TRODLComplexEntity::Items(i);
        if (auto* s = dynamic_cast<TRODLBaseStruct*>(e)) {
            for (int j = 0; j < s->Count(); ++j)
                visit(*s->Items(j));
        } else if (auto* service = dynamic_cast<TRODLBaseService*>(e)) {
            if (TRODLServiceInterface* def = service->Default())
                for (int j = 0; j < def->Count(); ++j) {
                    TRODLOperation* op = def->Items(j);
                    for (int k = 0; k < op->Count(); ++k)
                        visit(*op->Items(k));
                    if (op->Result())
                        visit(*op->Result());
                }
        }
    }
}

} // namespace

bool TRODLLibrary::CheckForUsableName(StringView aName) const {
    // A name is usable only if it is non-empty, not an existing item and not a simple type. It
    // must also not be an unprefixed enum value while enums are unscoped, an array element type,
    // or any type reference. So a dangling field type "Foo" makes "Foo" unusable.
    if (aName.empty() || ItemByName(aName) || IsValidSimpleType(aName))
        return false;
    if (!ScopedEnums)
        for (int i = 0; i < EnumCount(); ++i)
            if (!Enums(i)->PrefixEnumValues() && Enums(i)->ItemByName(aName))
                return false;
    for (int i = 0; i < ArrayCount(); ++i)
        if (Same(Arrays(i)->ElementType(), aName))
            return false;
    bool used = false;
    // The lambda keeps visiting after a match, and the || skips further Same calls once one has
    // matched.
    ForEachTypeReference(*this, [&](TRODLTypedEntity& t) { used = used || Same(t.DataType(), aName); });
    return !used;
}

// The old name is captured before SetName so references can be matched. References then get the
// name as the entity stores it, not aNewName as passed. Renaming a library item to its current
// name fails, because ItemByName finds the item itself.
void TRODLLibrary::Rename(TRODLEntity* anEntity, const String& aNewName) {
    if (!anEntity)
        throw EROException(u"anEntity must be assigned");
    const String oldName = anEntity->Name();
    if (anEntity->IsFromUsedRodl() || !CheckForUsableName(aNewName))
        throw EROException(u"%s item cannot be renamed to %s.", {oldName, aNewName});
    anEntity->SetName(aNewName);
    const String newName = anEntity->Name();
    for (int i = 0; i < ArrayCount(); ++i)
        if (Same(Arrays(i)->ElementType(), oldName))
            Arrays(i)->SetElementType(newName);
    ForEachTypeReference(*this, [&](TRODLTypedEntity& t) {
        if (Same(t.DataType(), oldName))
            t.SetDataType(newName);
    });
}

// Candidates are this library's own structs, arrays and enums, keyed by name; exceptions are never
// candidates. Three sources take candidates out, together with everything they need. These are the
// default-interface operations of services, structs whose ancestor chain leaves the candidates,
// and exception elements. Whatever remains is removed.
void TRODLLibrary::RemoveUnusedItems() {
    std::map<String, TRODLEntity*, NameLess> candidates;
    for (int i = 0; i < Count(); ++i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        const int kind = KindOf(*e);
        if ((kind == kStruct || kind == kArray || kind == kEnum) && !e->IsFromUsedRodl())
            candidates.emplace(e->Name(), e);
    }
    // Taking a name out also takes out what that type needs (iteratively, so that cycles end).
    std::function<void(const String&)> takeOut = [&](const String& name) {
        // Uses a work list instead of recursion. A name no longer among the candidates is skipped,
        // so A needing B needing A ends after two removals.
        std::vector<String> work{name};
        while (!work.empty()) {
            const String current = work.back();
            work.pop_back();
            auto it = candidates.find(current);
            if (it == candidates.end())
                continue;
            TRODLEntity* e = it->second;
            candidates.erase(it);
            // Only structures and arrays lead to further types; enums need nothing.
            if (auto* s = dynamic_cast<TRODLStruct*>(e)) {
                for (int j = 0; j < s->Count(); ++j)
                    work.push_back(s->Items(j)->DataType());
                if (!s->GetAncestor().empty())
                    work.push_back(s->GetAncestor());
            } else if (auto* a = dynamic_cast<TRODLArray*>(e)) {
                work.push_back(a->ElementType());
            }
        }
    };
    for (int i = 0; i < ServiceCount(); ++i) {
        TRODLService* service = Services(i);
        if (service->IsFromUsedRodl() || !service->Default())
            continue;
        TRODLServiceInterface* def = service->Default();
        for (int j = 0; j < def->Count(); ++j) {
            TRODLOperation* op = def->Items(j);
            for (int k = 0; k < op->Count(); ++k)
                takeOut(op->Items(k)->DataType());
            if (op->Result())
                takeOut(op->Result()->DataType());
        }
    }
    for (int i = 0; i < StructCount(); ++i) {
        TRODLStruct* s = Structs(i);
        if (!candidates.count(s->Name()))
            continue;
        // An ancestor chain that leaves the candidates keeps the structure.
        String ancestor = s->GetAncestor();
        // The chain is judged against the candidates left after the service pass. An ancestor that
        // is absent, such as one already taken out or from a used RODL, keeps the struct. For
        // example, with C: B: A and A used by a service, both B and C are kept. An unresolved
        // ancestor empties the name and ends the walk, and the step cap ends cycles.
        for (int step = 0; !ancestor.empty() && step <= StructCount(); ++step) {
            if (!candidates.count(ancestor)) {
                takeOut(s->Name());
                break;
            }
            TRODLStruct* next = FindStruct(ancestor);
            ancestor = next ? next->GetAncestor() : String();
        }
    }
    for (int i = 0; i < ExceptionCount(); ++i) {
        TRODLException* e = Exceptions(i);
        if (e->IsFromUsedRodl())
            continue;
        for (int j = 0; j < e->Count(); ++j)
            takeOut(e->Items(j)->DataType());
    }
    // Removes from the end so unvisited indices stay valid. The pointer check spares a same-named
    // entity that emplace did not record.
    for (int i = Count() - 1; i >= 0; --i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        auto it = candidates.find(e->Name());
        if (it != candidates.end() && it->second == e)
            RemoveEntity(e);
    }
}

// Walks from the end, so among items sharing a GUID the last is kept and earlier ones are removed.
// Uses and null-GUID items are left alone, and GUIDs are compared by their string form.
void TRODLLibrary::ClearDuplicates() {
    std::set<String> seen;
    for (int i = Count() - 1; i >= 0; --i) {
        TRODLEntity* e = TRODLComplexEntity::Items(i);
        if (dynamic_cast<TRODLUse*>(e) || IsNullGUID(e->UID()))
            continue;
        if (!seen.insert(GUIDToString(e->UID())).second)
            RemoveEntity(e);
    }
}

// An import is skipped when a use already names the file by expanded relative path or by absolute
// path. The file is read into a temporary library before anything is added, so a load failure
// leaves this library unchanged.
void TRODLLibrary::UseRODL(const String& aFileName, IROPluginMessages* aMessages) {
    for (int i = 0; i < UseCount(); ++i)
        if (Same(ExpandRodlPath(Use(i)->RodlFile), aFileName) || Same(Use(i)->AbsoluteRodlFile, aFileName))
            return;
    TRODLLibrary read;
    TXMLToRODL reader(nullptr, false);
    reader.LoadFileToLibrary(aFileName, read, nullptr);
    auto use = std::make_unique<TRODLUse>();
    use->SetName(read.Name());
    use->SetUID(read.UID());
    use->RodlFile = read.RodlFilename;
    use->SetDontCodegen(read.GetDontCodegen());
    use->AbsoluteRodlFile = aFileName;
    Add(std::move(use));
    struct Kind {
        int kind;
        const char16_t* text;
    } kinds[] = {{kStruct, u"Structure %s was found in imported RODL %s and was removed."},
                 {kEnum, u"Enum %s was found in imported RODL %s and was removed."},
                 {kArray, u"Array %s was found in imported RODL %s and was removed."}};
    // For each kind, a local item of that kind whose name also exists in the imported library is
    // removed, with a warning when aMessages is given. This includes items from other used RODLs.
    for (const Kind& k : kinds)
        for (int i = Count() - 1; i >= 0; --i) {
            TRODLEntity* e = TRODLComplexEntity::Items(i);
            if (KindOf(*e) != k.kind)
                continue;
            const bool clash = (k.kind == kStruct && read.FindStruct(e->Name())) ||
                               (k.kind == kEnum && read.FindEnum(e->Name())) ||
                               (k.kind == kArray && read.FindArray(e->Name()));
            if (!clash)
                continue;
            const String name = e->Name();
            RemoveEntity(e);
            if (aMessages)
                aMessages->AddMessage(RODLWarning, name, nullptr, -1, Format(k.text, {name, aFileName}));
        }
}

} // namespace vgl
