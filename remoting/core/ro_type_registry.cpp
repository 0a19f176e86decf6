/*
 * Keeps a process-wide registry that maps wire names to the classes, exception classes and
 * enumerations the remoting layer serializes, and reads and writes structure fields through
 * reflection. TRORttiClientCache holds two layers: a persistent one filled only by the
 * Register/Unregister calls, and a live one that EnsureBuilt rebuilds on the next lookup after
 * Clear. The rebuild copies the persistent maps and then files every suitable type from the RTTI
 * context list into the default namespace. Every lookup takes the read guard and then calls
 * EnsureBuilt, so callers never see a half-built layer. The same object caches property lists,
 * field lists and custom attribute maps, and the free functions below reach it through one lazily
 * created instance.
 */
#include "remoting/core/ro_type_registry.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/ro_serializer.h"
#include "remoting/core/ro_types.h"

namespace vgl {

// ---- RTTI context -------------------------------------------------------------------------

namespace {

// The list of type descriptions that EnsureBuilt walks, compared by pointer. It starts with the
// structure, array and date-time base types, the framework exception classes and two service
// interfaces. Mutex guards Types only.
struct RttiContext {
    std::mutex Mutex;
    std::vector<const TypeInfo*> Types;

    RttiContext() {
        Types.push_back(&TROComplexType::StaticClassInfo().Type());
        Types.push_back(&TROArray::StaticClassInfo().Type());
        Types.push_back(&XsDateTime::StaticClassInfo().Type());
        for (TClass cls : ROExceptionClasses())
            Types.push_back(&cls->Type());
        Types.push_back(&IROService::StaticInterfaceInfo().Type());
        Types.push_back(&IROEventSink::StaticInterfaceInfo().Type());
    }
};

// A function-local static, so it is built once on first use; C++ makes that first construction
// thread-safe.
RttiContext& Context() {
    static RttiContext context;
    return context;
}

} // namespace

// Adds a type only when the same pointer is not already listed. A cache that is already built sees
// the type only after its next rebuild, since EnsureBuilt reads this list only when fNeedRebuild
// is set.
void RegisterRttiType(const TypeInfo& type) {
    RttiContext& c = Context();
    std::lock_guard lock(c.Mutex);
    if (std::find(c.Types.begin(), c.Types.end(), &type) == c.Types.end())
        c.Types.push_back(&type);
}

// Removes every entry equal to the pointer; an absent type is a no-op.
void UnregisterRttiType(const TypeInfo& type) {
    RttiContext& c = Context();
    std::lock_guard lock(c.Mutex);
    c.Types.erase(std::remove(c.Types.begin(), c.Types.end(), &type), c.Types.end());
}

// Returns a copy taken under the mutex, so the caller can iterate without holding the lock.
std::vector<const TypeInfo*> RttiContextTypes() {
    RttiContext& c = Context();
    std::lock_guard lock(c.Mutex);
    return c.Types;
}

const TypeInfo& RttiGetType(TClass cls) {
    return cls->Type();
}

// ---- Maps ---------------------------------------------------------------------------------

namespace {

/// Keys compare ASCII case-insensitively.
String Key(StringView name) {
    // For example, "Order", "order" and "ORDER" all become the key "ORDER".
    return UpperCase(name);
}

// Raised when one enumeration's names collide during a rebuild, or when two custom attributes
// share a name.
[[noreturn]] void RaiseDuplicate() {
    throw EListError(u"Duplicates not allowed");
}

/// Namespace to an inner map from name to value; namespaces keep the order of their first use.
template <class V> class NamespaceMap {
public:
    using Inner = std::unordered_map<String, V>;

    // A linear scan comparing stored keys. It returns null for a namespace that was never Ensured,
    // which differs from one that exists but is empty.
    Inner* Find(StringView ns) {
        for (auto& s : FSpaces)
            if (s.Key == Key(ns))
                return &s.Items;
        return nullptr;
    }
    // Appends new namespaces at the end, which gives the first-use order. The push_back can
    // reallocate FSpaces, so an Inner pointer or reference from an earlier Find or Ensure is
    // invalid after an Ensure that adds a namespace.
    Inner& Ensure(StringView ns) {
        if (Inner* inner = Find(ns))
            return *inner;
        // Key is used for comparison; Name keeps the spelling the caller gave, so ForEach reports
        // the namespace as first written.
        FSpaces.push_back({Key(ns), String(ns), {}});
        return FSpaces.back().Items;
    }
    void Clear() { FSpaces.clear(); }

    /// The namespace search.
    V Search(StringView name, const TStrings* namespaces) {
        // The order is: the listed namespaces in list order, then the default namespace "", then
        // every other non-empty namespace in first-use order. For example, with the list {"urn:a"}
        // and "Order" filed only in "urn:b", the first two steps miss and the fallback finds it. A
        // null V means "not found", so a null value filed under a name counts as missing.
        String key = Key(name);
        auto lookIn = [&](Inner* inner) -> V {
            if (!inner)
                return V{};
            auto it = inner->find(key);
            return it == inner->end() ? V{} : it->second;
        };
        // With a null list this step is skipped, and the search starts at the default namespace.
        if (namespaces)
            for (int i = 0; i < namespaces->Count(); ++i)
                if (V v = lookIn(Find(namespaces->Get(i))))
                    return v;
        if (V v = lookIn(Find(u"")))
            return v;
        // The default namespace has an empty key, so this fallback skips it rather than searching
        // it twice.
        for (auto& s : FSpaces)
            if (!s.Key.empty())
                if (V v = lookIn(&s.Items))
                    return v;
        return V{};
    }

    // Visits every filed entry with its namespace's original name. Inner maps are unordered, and a
    // class filed under two names is visited twice.
    template <class F> void ForEach(F&& f) const {
        for (const auto& s : FSpaces)
            for (const auto& [k, v] : s.Items)
                f(s.Name, v);
    }
    template <class F> void ForEachSpace(F&& f) const {
        for (const auto& s : FSpaces)
            f(s.Name, s.Items);
    }

private:
    struct Space {
        String Key;
        String Name;
        Inner Items;
    };
    std::vector<Space> FSpaces;
};

/// Value name to SOAP name and back, of one enumeration type.
struct EnumNames {
    // Both directions are keyed by the uppercased form of their source name, and the mapped value
    // keeps its original spelling.
    std::unordered_map<String, String> ValueToSoap;
    std::unordered_map<String, String> SoapToValue;
};
using EnumNameMaps = std::unordered_map<const TypeInfo*, EnumNames>;

/// The names a class or enumeration is filed under: its own, and its valid-identifier form
/// when that differs.
std::vector<String> FilingNames(StringView name) {
    // Gives one name when GetValidElementName returns the text unchanged, and two otherwise. Both
    // names point at the same class or type.
    std::vector<String> names{String(name)};
    String valid = TROSerializer::GetValidElementName(name);
    if (valid != name)
        names.push_back(valid);
    return names;
}

template <class V> void AddUnique(std::vector<V>& list, V v) {
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}
template <class V> void RemoveValue(std::vector<V>& list, V v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

bool IsComplexClass(TClass cls) {
    return cls && cls->InheritsFrom(&TROComplexType::StaticClassInfo());
}
bool IsArrayClass(TClass cls) {
    return cls && cls->InheritsFrom(&TROArray::StaticClassInfo());
}
bool IsExceptionClass(TClass cls) {
    return cls && cls->InheritsFrom(&EROException::StaticClassInfo());
}

} // namespace

/// One layer of the registry (persistent or live).
struct Layer {
    // The All* lists hold each filed item once, whatever namespace it is in. The IsRegistered
    // queries and GetComplexTypes read them, while the namespace maps serve lookups by name.
    std::vector<TClass> AllComplexTypes, AllExceptions;
    std::vector<const TypeInfo*> AllEnums;
    NamespaceMap<TClass> ComplexTypes, Arrays, Exceptions;
    NamespaceMap<const TypeInfo*> Enums;
    EnumNameMaps EnumNames;

    void Clear() {
        AllComplexTypes.clear();
        AllExceptions.clear();
        AllEnums.clear();
        ComplexTypes.Clear();
        Arrays.Clear();
        Exceptions.Clear();
        Enums.Clear();
        EnumNames.clear();
    }

    // Files each filing name in the namespace. A later class with the same name in the same
    // namespace replaces the earlier one there, though both stay in AllComplexTypes. Array classes
    // also go into Arrays, so GetROArrayClass finds only those.
    void FileComplex(TClass cls, StringView ns) {
        for (const String& name : FilingNames(cls->Name())) {
            ComplexTypes.Ensure(ns)[Key(name)] = cls;
            if (IsArrayClass(cls))
                Arrays.Ensure(ns)[Key(name)] = cls;
        }
        AddUnique(AllComplexTypes, cls);
    }
    void FileException(TClass cls, StringView ns) {
        for (const String& name : FilingNames(cls->Name()))
            Exceptions.Ensure(ns)[Key(name)] = cls;
        AddUnique(AllExceptions, cls);
    }
    void FileEnum(StringView name, const TypeInfo& type, StringView ns) {
        for (const String& n : FilingNames(name))
            Enums.Ensure(ns)[Key(n)] = &type;
        AddUnique(AllEnums, &type);
    }
    // Erases whatever is filed under the class's own name in that namespace. It drops the class
    // from AllComplexTypes whatever other namespaces it is still filed in. A namespace that was
    // never used is skipped.
    void UnfileComplex(TClass cls, StringView ns) {
        if (auto* inner = ComplexTypes.Find(ns))
            inner->erase(Key(cls->Name()));
        if (auto* inner = Arrays.Find(ns))
            inner->erase(Key(cls->Name()));
        RemoveValue(AllComplexTypes, cls);
    }
    // Same rule as UnfileComplex, applied to the exception map and list.
    void UnfileException(TClass cls, StringView ns) {
        if (auto* inner = Exceptions.Find(ns))
            inner->erase(Key(cls->Name()));
        RemoveValue(AllExceptions, cls);
    }
    /// The enumeration filed under the name in exactly that namespace.
    const TypeInfo* EnumIn(StringView name, StringView ns) {
        // No fallback to other namespaces, unlike Search: registration changes act only on the
        // namespace the caller names.
        auto* inner = Enums.Find(ns);
        if (!inner)
            return nullptr;
        auto it = inner->find(Key(name));
        return it == inner->end() ? nullptr : it->second;
    }
};

// Properties and Fields are keyed by class, in sorted and in strict (declaration) order.
// CustomAttributes is keyed by the address of the TypeInfo or PropInfo it describes.
struct TRORttiClientCache::Impl {
    Layer Persistent;
    Layer Live;
    std::unordered_map<TClass, TRttiProperties> Properties, PropertiesStrict;
    std::unordered_map<const void*, TRttiAttributeMap> CustomAttributes;
    std::unordered_map<TClass, TRttiFields> Fields, FieldsStrict;

    // Drops the live layer and every derived cache and leaves the persistent layer intact, so a
    // rebuild can restore the registrations.
    void ClearLive() {
        Live.Clear();
        Properties.clear();
        PropertiesStrict.clear();
        CustomAttributes.clear();
        Fields.clear();
        FieldsStrict.clear();
    }

    /// A registration change: to the persistent layer always, and to the live one when it is
    /// built (otherwise the rebuild copies it from the persistent one).
    template <class Change> void ChangeLayers(bool liveBuilt, Change&& change) {
        // liveBuilt is !fNeedRebuild. While a rebuild is pending only the persistent layer
        // changes, because the rebuild copies it.
        change(Persistent);
        if (liveBuilt)
            change(Live);
    }
};

TRORttiClientCache::TRORttiClientCache() : FImpl(std::make_unique<Impl>()) {}

TRORttiClientCache::~TRORttiClientCache() = default;

// Runs under the write guard, so no lookup sees the emptied layer. A server-side cache, when
// attached, is cleared in the same step.
void TRORttiClientCache::Clear() {
    TWriteGuard write(fRWS);
    fNeedRebuild = true;
    FImpl->ClearLive();
    if (fServerCache)
        fServerCache->Clear();
}

// The unlocked check skips the common already-built case. The second check under the write guard
// skips a rebuild that another thread finished in the meantime.
void TRORttiClientCache::EnsureBuilt() {
    if (!fNeedRebuild)
        return;
    TWriteGuard write(fRWS);
    if (!fNeedRebuild)
        return;
    Impl& d = *FImpl;
    d.ClearLive();
    // The persistent namespace maps and value maps are copied; the lists are not.
    d.Live.ComplexTypes = d.Persistent.ComplexTypes;
    d.Live.Arrays = d.Persistent.Arrays;
    d.Live.Exceptions = d.Persistent.Exceptions;
    d.Live.Enums = d.Persistent.Enums;
    d.Live.EnumNames = d.Persistent.EnumNames;
    // Context types are filed into the default namespace after the copy, so a context class
    // replaces a persistent entry with the same name in "".
    for (const TypeInfo* type : RttiContextTypes()) {
        // A skip attribute excludes a type here, and for classes the class's own attributes are
        // checked as well.
        if (GetSkipAttribute(type->Attributes))
            continue;
        if (type->Kind == tkClass && type->ClassType) {
            TClass cls = type->ClassType;
            if (GetSkipAttribute(cls->Attributes()))
                continue;
            if (IsComplexClass(cls))
                d.Live.FileComplex(cls, u"");
            else if (IsExceptionClass(cls))
                d.Live.FileException(cls, u"");
        } else if (type->Kind == tkEnumeration) {
            // An enumeration is filed only when it carries at least one SOAP-name attribute;
            // otherwise it stays unknown to the live layer.
            std::vector<ROEnumSoapNameAttribute> soapNames = GetEnumSoapNameAttributes(type->Attributes);
            if (soapNames.empty())
                continue;
            d.Live.FileEnum(type->Name, *type, u"");
            EnumNames& names = d.Live.EnumNames[type];
            for (const ROEnumSoapNameAttribute& a : soapNames) {
                // If two attributes give the same value name or the same SOAP name, EListError is
                // raised. fNeedRebuild is still true at that point, so the next lookup starts the
                // rebuild over from ClearLive.
                if (!names.ValueToSoap.emplace(Key(a.Name()), a.SoapName()).second ||
                    !names.SoapToValue.emplace(Key(a.SoapName()), a.Name()).second)
                    RaiseDuplicate();
            }
        }
    }
    // The default namespace then exists in every map after each rebuild, so Find(u"") in Search is
    // never null afterwards.
    d.Live.ComplexTypes.Ensure(u"");
    d.Live.Arrays.Ensure(u"");
    d.Live.Exceptions.Ensure(u"");
    d.Live.Enums.Ensure(u"");
    // Set only after every step succeeded, so a failed rebuild is retried.
    fNeedRebuild = false;
}

// ---- Lookups ------------------------------------------------------------------------------

TClass TRORttiClientCache::GetROComplexClass(StringView aClassName, const TStrings* aNamespaceList) {
    // All lookups follow this pattern: read guard, rebuild if needed, then search the live layer.
    // The result is null when no namespace has the name.
    TReadGuard read(fRWS);
    EnsureBuilt();
    return FImpl->Live.ComplexTypes.Search(aClassName, aNamespaceList);
}

TClass TRORttiClientCache::GetROArrayClass(StringView aClassName, const TStrings* aNamespaceList) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return FImpl->Live.Arrays.Search(aClassName, aNamespaceList);
}

TClass TRORttiClientCache::GetExceptionClass(StringView aClassName, const TStrings* aNamespaceList) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return FImpl->Live.Exceptions.Search(aClassName, aNamespaceList);
}

const TypeInfo* TRORttiClientCache::GetROEnumType(StringView aEnumName, const TStrings* aNamespaceList) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return FImpl->Live.Enums.Search(aEnumName, aNamespaceList);
}

// Compares by class pointer against the live list, so a subclass of a registered class is not
// itself registered.
bool TRORttiClientCache::IsRegisteredROClass(TClass cls) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    auto& l = FImpl->Live.AllComplexTypes;
    return std::find(l.begin(), l.end(), cls) != l.end();
}

bool TRORttiClientCache::IsRegisteredException(TClass cls) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    auto& l = FImpl->Live.AllExceptions;
    return std::find(l.begin(), l.end(), cls) != l.end();
}

bool TRORttiClientCache::IsRegisteredEnum(const TypeInfo& type) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    auto& l = FImpl->Live.AllEnums;
    return std::find(l.begin(), l.end(), &type) != l.end();
}

std::vector<TClass> TRORttiClientCache::GetComplexTypes() {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return FImpl->Live.AllComplexTypes;
}

// The key is the type's own name for the default namespace and "namespace.name" otherwise. For
// example, Color in "urn:x" gives "urn:x.Color". Because the key uses type->Name rather than the
// filing name, a type filed under two names gives one entry. std::map returns the entries sorted
// by key.
std::map<String, const TypeInfo*> TRORttiClientCache::GetROEnumList() {
    TReadGuard read(fRWS);
    EnsureBuilt();
    std::map<String, const TypeInfo*> result;
    FImpl->Live.Enums.ForEach([&](const String& ns, const TypeInfo* type) {
        result[ns.empty() ? type->Name : ns + u"." + type->Name] = type;
    });
    return result;
}

namespace {

/// `value` through one way (`way`) of the names of the enumeration found under `aEnumName`; the
/// value itself when there is no such enumeration or it maps no such value.
String MapEnumValue(Layer& live, StringView aEnumName, const TStrings* aNamespaceList,
                    std::unordered_map<String, String> EnumNames::*way, StringView value) {
    // Finds the enumeration by the namespace search, then maps the uppercased value. For example,
    // with SoapToValue holding "RED" mapped to "clRed", FindROEnumValue("Color", "red") returns
    // "clRed", and an unmapped "blue" comes back as "blue".
    if (const TypeInfo* type = live.Enums.Search(aEnumName, aNamespaceList)) {
        auto names = live.EnumNames.find(type);
        if (names != live.EnumNames.end()) {
            // `way` is a pointer to member, so one routine serves both directions.
            const std::unordered_map<String, String>& map = names->second.*way;
            auto it = map.find(Key(value));
            if (it != map.end())
                return it->second;
        }
    }
    return String(value);
}

} // namespace

String TRORttiClientCache::FindROEnumValue(StringView aEnumName, StringView aSoapValue,
                                           const TStrings* aNamespaceList) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return MapEnumValue(FImpl->Live, aEnumName, aNamespaceList, &EnumNames::SoapToValue, aSoapValue);
}

String TRORttiClientCache::FindSOAPEnumValue(StringView aEnumName, StringView aEnumValue,
                                             const TStrings* aNamespaceList) {
    TReadGuard read(fRWS);
    EnsureBuilt();
    return MapEnumValue(FImpl->Live, aEnumName, aNamespaceList, &EnumNames::ValueToSoap, aEnumValue);
}

// ---- Registration -------------------------------------------------------------------------

void TRORttiClientCache::RegisterROClass(TClass aComplexTypeClass, StringView aNamespace) {
    // Rejects a null or non-structure class before taking the lock; a null class is named "nil" in
    // the message.
    if (!IsComplexClass(aComplexTypeClass))
        throw EArgumentException(u"Class %s is no structured type",
                                 {aComplexTypeClass ? aComplexTypeClass->Name() : String(u"nil")});
    TWriteGuard write(fRWS);
    FImpl->ChangeLayers(!fNeedRebuild, [&](Layer& layer) { layer.FileComplex(aComplexTypeClass, aNamespace); });
}

void TRORttiClientCache::UnregisterROClass(TClass aComplexTypeClass, StringView aNamespace) {
    // A null class is ignored without raising, unlike registration.
    if (!aComplexTypeClass)
        return;
    TWriteGuard write(fRWS);
    FImpl->ChangeLayers(!fNeedRebuild, [&](Layer& layer) { layer.UnfileComplex(aComplexTypeClass, aNamespace); });
}

void TRORttiClientCache::RegisterExceptionClass(TClass anExceptionClass, StringView aNamespace) {
    if (!IsExceptionClass(anExceptionClass))
        throw EArgumentException(u"Class %s is no framework exception class",
                                 {anExceptionClass ? anExceptionClass->Name() : String(u"nil")});
    TWriteGuard write(fRWS);
    FImpl->ChangeLayers(!fNeedRebuild, [&](Layer& layer) { layer.FileException(anExceptionClass, aNamespace); });
}

void TRORttiClientCache::UnregisterExceptionClass(TClass anExceptionClass, StringView aNamespace) {
    if (!anExceptionClass)
        return;
    TWriteGuard write(fRWS);
    FImpl->ChangeLayers(!fNeedRebuild, [&](Layer& layer) { layer.UnfileException(anExceptionClass, aNamespace); });
}

void TRORttiClientCache::RegisterROEnum(StringView aEnumName, const TypeInfo& aTypeInfo, StringView aNamespace) {
    // aEnumName is the name the enumeration is filed under; it may differ from aTypeInfo.Name, and
    // GetROEnumList still reports the latter.
    if (aTypeInfo.Kind != tkEnumeration)
        throw EArgumentException(u"Type %s is no enumeration", {aTypeInfo.Name});
    TWriteGuard write(fRWS);
    FImpl->ChangeLayers(!fNeedRebuild, [&](Layer& layer) { layer.FileEnum(aEnumName, aTypeInfo, aNamespace); });
}

void TRORttiClientCache::UnregisterROEnum(StringView aEnumName, StringView aNamespace) {
    TWriteGuard write(fRWS);
    // Works only in exactly the named namespace. It removes the name's entry, the type's SOAP
    // names and its list entry, even if the type is still filed elsewhere.
    auto drop = [&](Layer& layer) {
        const TypeInfo* type = layer.EnumIn(aEnumName, aNamespace);
        if (!type)
            return;
        // Cannot be null here, because EnumIn just found the type in that namespace.
        layer.Enums.Find(aNamespace)->erase(Key(aEnumName));
        layer.EnumNames.erase(type);
        RemoveValue(layer.AllEnums, type);
    };
    FImpl->ChangeLayers(!fNeedRebuild, drop);
}

void TRORttiClientCache::RegisterEnumMapping(StringView aEnumName, StringView aEnumValue, StringView aSoapValue,
                                             StringView aNameSpace) {
    TWriteGuard write(fRWS);
    // Ignored without raising when the enumeration is not filed in exactly that namespace. It
    // overwrites existing entries, unlike the rebuild, which raises on duplicates. Remapping value
    // A from "x" to "y" still leaves "X" mapped back to A.
    auto add = [&](Layer& layer) {
        const TypeInfo* type = layer.EnumIn(aEnumName, aNameSpace);
        if (!type)
            return;
        EnumNames& names = layer.EnumNames[type];
        names.ValueToSoap[Key(aEnumValue)] = String(aSoapValue);
        names.SoapToValue[Key(aSoapValue)] = String(aEnumValue);
    };
    FImpl->ChangeLayers(!fNeedRebuild, add);
}

void TRORttiClientCache::UnRegisterEnumMappings(StringView aEnumName, StringView aNameSpace) {
    TWriteGuard write(fRWS);
    // Drops both directions for the enumeration and keeps the enumeration itself filed.
    auto drop = [&](Layer& layer) {
        if (const TypeInfo* type = layer.EnumIn(aEnumName, aNameSpace))
            layer.EnumNames.erase(type);
    };
    FImpl->ChangeLayers(!fNeedRebuild, drop);
}

// ---- Caches -------------------------------------------------------------------------------

TRttiProperties TRORttiClientCache::GetProperties_OriginalSort(TClass aType, bool aStrictOrder) {
    {
        // Fast path under the read guard; it returns a copy of the shared pointer, so the list
        // outlives a later Clear.
        TReadGuard read(fRWS);
        auto& cache = aStrictOrder ? FImpl->PropertiesStrict : FImpl->Properties;
        auto it = cache.find(aType);
        if (it != cache.end())
            return it->second;
    }
    // The strict list is needed for either order, because the sorted one is copied from it. Each
    // find checks first, so a list that another thread built between the two guards is kept rather
    // than rebuilt. Only properties that are both readable and writable are listed.
    TWriteGuard write(fRWS);
    auto strict = FImpl->PropertiesStrict.find(aType);
    if (strict == FImpl->PropertiesStrict.end()) {
        auto list = std::make_shared<std::vector<const PropInfo*>>();
        for (const PropInfo* p : aType->Properties())
            if (p->Readable() && p->Writable())
                list->push_back(p);
        strict = FImpl->PropertiesStrict.emplace(aType, std::move(list)).first;
    }
    if (aStrictOrder)
        return strict->second;
    auto sorted = FImpl->Properties.find(aType);
    if (sorted == FImpl->Properties.end()) {
        auto list = std::make_shared<std::vector<const PropInfo*>>(*strict->second);
        // stable_sort keeps declaration order among names that ComparePropNames reports as equal.
        std::stable_sort(list->begin(), list->end(),
                         [](const PropInfo* a, const PropInfo* b) { return ComparePropNames(a->Name, b->Name) < 0; });
        sorted = FImpl->Properties.emplace(aType, std::move(list)).first;
    }
    return sorted->second;
}

TRttiFields TRORttiClientCache::GetFields(TClass aType, bool aStrictOrder) {
    {
        TReadGuard read(fRWS);
        auto& cache = aStrictOrder ? FImpl->FieldsStrict : FImpl->Fields;
        if (auto it = cache.find(aType); it != cache.end())
            return it->second;
    }
    // Made outside the lock from the two caches it stands on, each of which takes it itself. The
    // properties are held here: a Clear or a first type pass meanwhile frees the cache's copy.
    auto fields = std::make_shared<std::vector<TRttiField>>();
    const TRttiProperties props = GetProperties_OriginalSort(aType, aStrictOrder);
    for (const PropInfo* prop : *props) {
        TRttiAttributeMap attributes = GetCustomAttributes(*prop);
        // Matches the "SoapName" attribute in any spelling, because CachedAttributes stores
        // attribute names lowercased.
        auto soapName = attributes->find(u"soapname");
        fields->push_back({prop, soapName == attributes->end() ? prop->Name : soapName->second});
    }
    TWriteGuard write(fRWS);
    auto& cache = aStrictOrder ? FImpl->FieldsStrict : FImpl->Fields;
    // If another thread inserted a list for this class meanwhile, emplace keeps that one and
    // returns it, and this one is discarded.
    return cache.emplace(aType, std::move(fields)).first->second;
}

// Double-checked like the other caches. Names are lowercased, so "Foo" and "foo" on one item raise
// the duplicate error. An item without custom attributes gets an empty map, which is cached too.
TRttiAttributeMap TRORttiClientCache::CachedAttributes(const void* key, const TAttributes& attributes) {
    {
        TReadGuard read(fRWS);
        auto it = FImpl->CustomAttributes.find(key);
        if (it != FImpl->CustomAttributes.end())
            return it->second;
    }
    TWriteGuard write(fRWS);
    auto it = FImpl->CustomAttributes.find(key);
    if (it != FImpl->CustomAttributes.end())
        return it->second;
    auto map = std::make_shared<std::unordered_map<String, String>>();
    for (const ROCustomAttribute& a : GetROCustomAttributes(attributes))
        if (!map->emplace(LowerCase(a.Name()), a.Value()).second)
            RaiseDuplicate();
    FImpl->CustomAttributes.emplace(key, map);
    return map;
}

TRttiAttributeMap TRORttiClientCache::GetCustomAttributes(const TypeInfo& aType) {
    // For class types the class's attributes are used rather than those on the TypeInfo.
    if (aType.Kind == tkClass && aType.ClassType)
        return CachedAttributes(&aType, aType.ClassType->Attributes());
    return CachedAttributes(&aType, aType.Attributes);
}

TRttiAttributeMap TRORttiClientCache::GetCustomAttributes(const PropInfo& aMember) {
    return CachedAttributes(&aMember, aMember.Attributes);
}

// ---- The process-wide instance ------------------------------------------------------------

namespace {

// The mutex orders creation and freeing; the atomic pointer lets readers find the instance without
// locking.
std::mutex InstanceMutex;
std::unique_ptr<TRORttiClientCache> InstanceOwner;
std::atomic<TRORttiClientCache*> InstancePtr{nullptr};

// Release on store and acquire on load make sure a thread that sees the pointer also sees the
// fully constructed cache.
TRORttiClientCache& Instance() {
    if (TRORttiClientCache* p = InstancePtr.load(std::memory_order_acquire))
        return *p;
    std::lock_guard lock(InstanceMutex);
    if (!InstanceOwner) {
        InstanceOwner = std::make_unique<TRORttiClientCache>();
        InstancePtr.store(InstanceOwner.get(), std::memory_order_release);
    }
    return *InstanceOwner;
}

} // namespace

// Never creates the instance: it is null before the first Instance() call and after
// FreeRttiClientCache.
TRORttiClientCache* GetRttiClientCache() {
    return InstancePtr.load(std::memory_order_acquire);
}

// A no-op when no instance exists yet.
void ClearRttiClientCache() {
    if (TRORttiClientCache* p = GetRttiClientCache())
        p->Clear();
}

// A later Instance() call creates a fresh, empty cache, so every earlier registration is gone.
void FreeRttiClientCache() {
    std::lock_guard lock(InstanceMutex);
    InstancePtr.store(nullptr, std::memory_order_release);
    InstanceOwner.reset();
}

TClass RttiFindComplexClass(StringView aName, const TStrings* aNamespaceList) {
    return Instance().GetROComplexClass(aName, aNamespaceList);
}

TClass RttiFindExceptionClass(StringView aName, const TStrings* aNamespaceList) {
    TClass cls = Instance().GetExceptionClass(aName, aNamespaceList);
    // Never null: a name found nowhere maps to the generic unknown-exception class.
    return cls ? cls : &EROUnknownExceptionReceivedFromServer::StaticClassInfo();
}

void RttiRegisterROClass(TClass cls, StringView aNamespace) {
    Instance().RegisterROClass(cls, aNamespace);
}

void RttiRegisterExceptionClass(TClass cls, StringView aNamespace) {
    Instance().RegisterExceptionClass(cls, aNamespace);
}

// Uses GetRttiClientCache, so unregistering never creates the instance.
void RttiUnregisterExceptionClass(TClass cls, StringView aNamespace) {
    if (TRORttiClientCache* p = GetRttiClientCache())
        p->UnregisterExceptionClass(cls, aNamespace);
}

String RttiEnumValueFromSoapName(StringView aEnumName, StringView aSoapName, const TStrings* aNamespaceList) {
    return Instance().FindROEnumValue(aEnumName, aSoapName, aNamespaceList);
}

String RttiEnumSoapNameFromValue(StringView aEnumName, StringView aValue, const TStrings* aNamespaceList) {
    return Instance().FindSOAPEnumValue(aEnumName, aValue, aNamespaceList);
}

TRttiAttributeMap RttiGetCustomAttributes(const TypeInfo& aType) {
    return Instance().GetCustomAttributes(aType);
}

void RegisterROClass(TClass cls, StringView aNamespace) {
    RttiRegisterROClass(cls, aNamespace);
}

TClass FindComplexClass(StringView aName, const TStrings* aNamespaceList) {
    return RttiFindComplexClass(aName, aNamespaceList);
}

// ---- Property values ----------------------------------------------------------------------

void LoadPropValue(const TObject& obj, const PropInfo& prop, TROValue& value) {
    namespace k = valuekind;
    // Fills only the TROValue member that matches the property type's value kind. Ansi and variant
    // values go through the accessor directly, and any other kind raises EROUnknownType.
    const PropAccessor& a = *prop.Access;
    VisitValue(*prop.PropType,
               ValueVisitor{
                   [&](k::Ordinal) { value.Ord = GetOrdProp(obj, prop); },
                   [&](k::Float) { value.Float = GetFloatProp(obj, prop); },
                   [&](k::UnicodeText) { value.Text = GetStrProp(obj, prop); },
                   [&](k::AnsiText) { value.Ansi = a.GetAnsi(obj); },
                   [&](k::VariantValue) { value.Var = a.GetVariant(obj); },
                   [&](k::Object) { value.Object = GetObjectProp(obj, prop); },
                   [&](k::AnyValue) { throw EROUnknownType(STypeNotSupported, {TypeKindName(prop.Kind())}); },
               });
}

// Mirrors LoadPropValue, reading the member that matches the kind.
void StorePropValue(TObject& obj, const PropInfo& prop, TROValue& value) {
    namespace k = valuekind;
    const PropAccessor& a = *prop.Access;
    VisitValue(*prop.PropType,
               ValueVisitor{
                   [&](k::Ordinal) { SetOrdProp(obj, prop, value.Ord); },
                   [&](k::Float) { SetFloatProp(obj, prop, value.Float); },
                   [&](k::UnicodeText) { SetStrProp(obj, prop, value.Text); },
                   [&](k::AnsiText) { a.SetAnsi(obj, value.Ansi); },
                   [&](k::VariantValue) { a.SetVariant(obj, value.Var); },
                   [&](k::Object) {
                       // Without an owned object the value holds a plain reference, which is
                       // stored as it is.
                       if (!value.Owned)
                           return SetObjectProp(obj, prop, value.Object);
                       // An object read for the field: an owning field takes it (and frees the one
                       // it held); a reference field cannot keep it.
                       if (!OwnsObject(prop))
                           throw EROException(u"Field %s does not own its object", {prop.Name});
                       SetObjectProp(obj, prop, value.Owned.get());
                       (void)value.ReleaseObject().release(); // the field holds it now
                   },
                   [&](k::AnyValue) { throw EROUnknownType(STypeNotSupported, {TypeKindName(prop.Kind())}); },
               });
}

// ---- Structures ---------------------------------------------------------------------------

namespace {

// Structures and framework exceptions are walked field by field; any other object is left to the
// serializer as a whole.
bool WalksFields(const TObject& obj) {
    return obj.InheritsFrom(&TROComplexType::StaticClassInfo()) || obj.InheritsFrom(&EROException::StaticClassInfo());
}

} // namespace

// A null object reads nothing. Arrays read their own items. Fields come in the order GetFields
// gives for the serializer's strict-order setting, and each value is read and then stored, so an
// owned object passes to its field.
void RttiReadStruct(TROSerializer& aSerializer, TObject* obj) {
    if (!obj)
        return;
    if (auto* array = dynamic_cast<TROArray*>(obj))
        return array->ReadComplex(aSerializer);
    if (!WalksFields(*obj))
        return aSerializer.ReadObject(obj);
    TRttiFields fields = Instance().GetFields(obj->ClassType(), aSerializer.GetRecordStrictOrder());
    for (const TRttiField& field : *fields) {
        TROValue value;
        RttiReadValue(aSerializer, field.ElementName, *field.Prop->PropType, -1, value);
        StorePropValue(*obj, *field.Prop, value);
    }
}

// The write-side mirror of RttiReadStruct: each field is loaded into a TROValue and then written
// under its element name.
void RttiWriteStruct(TROSerializer& aSerializer, const TObject* obj) {
    if (!obj)
        return;
    if (auto* array = dynamic_cast<const TROArray*>(obj))
        return const_cast<TROArray*>(array)->WriteComplex(aSerializer);
    if (!WalksFields(*obj))
        return aSerializer.WriteObject(obj);
    TRttiFields fields = Instance().GetFields(obj->ClassType(), aSerializer.GetRecordStrictOrder());
    for (const TRttiField& field : *fields) {
        TROValue value;
        LoadPropValue(*obj, *field.Prop, value);
        RttiWriteValue(aSerializer, field.ElementName, *field.Prop->PropType, -1, value);
    }
}

void RttiReadValue(TROSerializer& s, const String& aName, const TypeInfo& aType, int id, TROValue& v) {
    namespace k = valuekind;
    // GUIDs are recognized by type identity before the kind dispatch, and their text form is kept
    // in v.Text.
    if (&aType == &GuidTypeInfo())
        return s.ReadGuid(aName, v.Text, id);
    VisitValue(aType, ValueVisitor{
                          [&](k::Integer) { s.ReadInteger(aName, otSLong, v.Ord, id); },
                          [&](k::Enumeration) { s.ReadEnumerated(aName, aType, v.Ord, id); },
                          [&](k::Int64) { s.ReadInt64(aName, v.Ord, id); },
                          [&](k::Float) {
                              // The current v.Float seeds the date, and the value read replaces
                              // it.
                              if (&aType == &DateTimeTypeInfo()) {
                                  TDateTime d = TDateTime(v.Float);
                                  s.ReadDateTime(aName, d, id);
                                  v.Float = d;
                                  return;
                              }
                              s.ReadDouble(aName, ftDouble, v.Float, id);
                          },
                          [&](k::Currency) { s.Read(aName, aType, v, id); },
                          [&](k::AnsiText) {
                              // Code page 65001 selects UTF-8 reading and conversion; any other
                              // code page converts through the ANSI form.
                              bool utf8 = aType.CodePage == 65001;
                              String text;
                              s.ReadLegacyString(aName, text, {utf8 ? paAsUTF8String : paAsAnsiString}, id, -1);
                              v.Ansi = utf8 ? AnsiString(StringToUtf8(text)) : StringToAnsi(text);
                          },
                          [&](k::UnicodeText) { s.ReadUnicodeString(aName, v.Text, id, -1); },
                          [&](k::VariantValue) {
                              if (&aType == &DecimalTypeInfo())
                                  return s.ReadDecimal(aName, v.Var, id);
                              s.ReadVariant(aName, v.Var, id);
                          },
                          [&](k::Interface) {
                              if (&aType == &XmlNodeTypeInfo())
                                  return s.ReadXml(aName, v.Xml, id);
                              throw EROUnknownType(STypeNotSupported, {TypeKindName(aType.Kind)});
                          },
                          [&](k::Object) {
                              TClass cls = aType.ClassType;
                              auto is = [&](TClass base) { return cls && cls->InheritsFrom(base); };
                              // On a failing read this clears v, so no partly read object is left
                              // in it.
                              const TScopeFail dropObject([&] {
                                  v.Owned.reset();
                                  v.Object = nullptr;
                              });
                              // The first matching base wins, in this order; a class matching
                              // none, or a null class, goes to ReadStreamObject.
                              if (is(&TROArray::StaticClassInfo()))
                                  s.ReadArray(aName, cls, v.Owned, id);
                              else if (is(&TROComplexType::StaticClassInfo()))
                                  s.ReadStruct(aName, cls, v.Owned, id);
                              else if (is(&TROBinaryMemoryStream::StaticClassInfo()))
                                  s.ReadBinary(aName, v.Owned, id);
                              else if (is(&Exception::StaticClassInfo()))
                                  s.ReadException(aName, v.Owned, id);
                              else
                                  s.ReadStreamObject(aName, cls, v.Owned, id);
                              // Object only aliases the result. Ownership stays in Owned until
                              // StorePropValue hands the object to an owning field.
                              v.Object = v.Owned.get();
                          },
                          [&](k::AnyValue) { RaiseError(STypeNotSupported, {TypeKindName(aType.Kind)}); },
                      });
}

// Unlike reading, unsupported interfaces and other kinds do not raise inside the visitor; they
// return false, and the check after the visit raises.
void RttiWriteValue(TROSerializer& s, const String& aName, const TypeInfo& aType, int id, const TROValue& v) {
    namespace k = valuekind;
    if (&aType == &GuidTypeInfo())
        return s.WriteGuid(aName, v.Text, id);
    // True when written; anything else is refused below.
    const bool written =
        VisitValue(aType, ValueVisitor{
                              [&](k::Integer) { return s.WriteInteger(aName, otSLong, v.Ord, id), true; },
                              [&](k::Enumeration) { return s.WriteEnumerated(aName, aType, v.Ord, id), true; },
                              [&](k::Int64) { return s.WriteInt64(aName, v.Ord, id), true; },
                              [&](k::Float) {
                                  if (&aType == &DateTimeTypeInfo())
                                      s.WriteDateTime(aName, TDateTime(v.Float), id);
                                  else
                                      s.WriteDouble(aName, ftDouble, v.Float, id);
                                  return true;
                              },
                              [&](k::Currency) { return s.Write(aName, aType, v, id), true; },
                              [&](k::AnsiText) {
                                  bool utf8 = aType.CodePage == 65001;
                                  String text = utf8 ? Utf8ToString(v.Ansi) : AnsiToString(v.Ansi);
                                  s.WriteLegacyString(aName, text, {utf8 ? paAsUTF8String : paAsAnsiString}, id);
                                  return true;
                              },
                              [&](k::UnicodeText) { return s.WriteUnicodeString(aName, v.Text, id), true; },
                              [&](k::VariantValue) {
                                  if (&aType == &DecimalTypeInfo())
                                      s.WriteDecimal(aName, v.Var, id);
                                  else
                                      s.WriteVariant(aName, v.Var, id);
                                  return true;
                              },
                              [&](k::Interface) {
                                  if (&aType != &XmlNodeTypeInfo())
                                      return false;
                                  s.WriteXml(aName, v.Xml, id);
                                  return true;
                              },
                              [&](k::Object) {
                                  TClass cls = aType.ClassType;
                                  auto is = [&](TClass base) { return cls && cls->InheritsFrom(base); };
                                  if (is(&TROArray::StaticClassInfo()))
                                      s.WriteArray(aName, v.Object, cls, id);
                                  else if (is(&TROComplexType::StaticClassInfo()))
                                      s.WriteStruct(aName, v.Object, cls, id);
                                  else if (is(&TROBinaryMemoryStream::StaticClassInfo()))
                                      s.WriteBinary(aName, v.Object, id);
                                  else if (is(&Exception::StaticClassInfo()))
                                      s.WriteException(aName, v.Object, id);
                                  else
                                      s.WriteStreamObject(aName, cls, v.Object, id);
                                  return true;
                              },
                              [](k::AnyValue) { return false; },
                          });
    if (!written)
        throw EROUnknownType(STypeNotSupported, {TypeKindName(aType.Kind)});
}

// ---- Field copy ---------------------------------------------------------------------------

namespace {

/// The nearest class at or above `from` (below TROComplexType) that `other` descends from.
TClass NearestSharedAncestor(TClass from, TClass other) {
    // Walks up from `from` and stops before TROComplexType. For example, X and Y both derived from
    // B: X fails because Y does not descend from it, then B succeeds. The result is null when they
    // share only TROComplexType.
    TClass base = &TROComplexType::StaticClassInfo();
    for (TClass c = from; c && c != base; c = c->Parent())
        if (other->InheritsFrom(c))
            return c;
    return nullptr;
}

// Only methods declared by the class itself are counted, and the name is compared
// case-insensitively.
bool DeclaresAssign(TClass cls) {
    for (const MethodInfo* m : cls->DeclaredMethods())
        if (SameText(m->Name, u"Assign"))
            return true;
    return false;
}

/// A new copy of an object that a structure field owns.
std::unique_ptr<TObject> CopyOwnedObject(const TObject& source) {
    // Structures and binary streams use their Clone. Other persistent objects get a new instance
    // of the same class, filled through Assign. Anything else raises EConvertError.
    if (auto* complex = dynamic_cast<const TROComplexType*>(&source))
        return complex->Clone();
    if (auto* stream = dynamic_cast<const TROBinaryMemoryStream*>(&source))
        return const_cast<TROBinaryMemoryStream*>(stream)->Clone();
    if (auto* persistent = dynamic_cast<const TPersistent*>(&source)) {
        std::unique_ptr<TObject> made = source.ClassType()->Create();
        if (auto* copy = dynamic_cast<TPersistent*>(made.get())) {
            copy->Assign(persistent);
            return made;
        }
    }
    throw EConvertError(u"Cannot assign a %s to a %s.", {source.ClassName(), source.ClassName()});
}

// Streams copy from a stream source, and other persistent targets use Assign. Any other target
// raises EConvertError.
void AssignObject(TObject& to, const TObject& from) {
    if (auto* stream = dynamic_cast<TROBinaryMemoryStream*>(&to)) {
        auto& source = const_cast<TObject&>(from);
        if (auto* fromStream = dynamic_cast<TStream*>(&source))
            return stream->Assign(*fromStream);
    }
    if (auto* persistent = dynamic_cast<TPersistent*>(&to))
        return persistent->Assign(dynamic_cast<const TPersistent*>(&from));
    throw EConvertError(u"Cannot assign a %s to a %s.", {from.ClassName(), to.ClassName()});
}

// Same object, or both null: nothing to do. A reference field shares the source's object. An
// owning field frees its object when the source has none, copies into its existing object, or else
// takes a new copy.
void CopyObjectField(TROComplexType& dest, const TObject& source, const PropInfo& prop) {
    TObject* from = GetObjectProp(source, prop);
    TObject* to = GetObjectProp(dest, prop);
    if (from == to)
        return;
    if (!OwnsObject(prop))
        return SetObjectProp(dest, prop, from); // a reference: both name the same object
    if (!from)
        return SetObjectProp(dest, prop, nullptr); // the owning field frees its object
    if (to)
        return AssignObject(*to, *from);
    std::unique_ptr<TObject> copy = CopyOwnedObject(*from);
    SetObjectProp(dest, prop, copy.get());
    (void)copy.release(); // the owning field holds it now
}

} // namespace

// Does nothing for a null source or one that is not a structure. It copies the fields of the most
// specific class both objects share. For example, with a source of class B and a destination of
// class X derived from B, B's fields are copied. When they share only TROComplexType, cls is null
// and nothing is copied.
void RttiAssignComplex(TROComplexType& aDestination, const TObject* aSource) {
    if (!aSource || !aSource->InheritsFrom(&TROComplexType::StaticClassInfo()))
        return;
    TClass destClass = aDestination.ClassType();
    TClass sourceClass = aSource->ClassType();
    TClass cls = nullptr;
    if (destClass->InheritsFrom(sourceClass))
        cls = sourceClass;
    else if (sourceClass->InheritsFrom(destClass))
        cls = destClass;
    else if (TClass c = NearestSharedAncestor(sourceClass, destClass))
        cls = c;
    else
        cls = NearestSharedAncestor(destClass, sourceClass);
    TClass base = &TROComplexType::StaticClassInfo();
    // Each level copies only the properties it declares itself. A level that declares its own
    // Assign is skipped entirely, including its fields, while the levels above it are still
    // copied.
    for (TClass c = cls; c && c != base; c = c->Parent()) {
        if (DeclaresAssign(c))
            continue;
        for (const PropInfo* prop : c->Properties()) {
            if (prop->Declarer != c || !prop->Readable() || !prop->Writable())
                continue;
            // Class-typed fields follow the ownership rules of CopyObjectField; all others pass
            // through a TROValue.
            if (prop->Kind() == tkClass) {
                CopyObjectField(aDestination, *aSource, *prop);
                continue;
            }
            TROValue value;
            LoadPropValue(*aSource, *prop, value);
            StorePropValue(aDestination, *prop, value);
        }
    }
}

} // namespace vgl
