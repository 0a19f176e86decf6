/*
 * Finds the program's services through run-time type information and serves them to the remoting
 * server: a lazily built, lock-guarded cache maps each published service name to its class and
 * roles, and for each service a table maps operation names to methods and roles. Service
 * attributes from ROCustomAttribute are kept in a process-wide registry of name=value lists keyed
 * by service name, and are filled while the cache is built. The RTTI class factory turns a cached
 * service class into instances, choosing on first use a singleton, pooled, per-client or plain
 * factory from the class's attributes. InitializeRTTIServer sets the library texts, creates the
 * cache and installs the RTTI definition reader; FinalizeRTTIServer undoes these in reverse order.
 */
#include "remoting/server/ro_rtti_server.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/server/ro_remote_data_module.h"
#include "remoting/server/ro_rtti_invoker.h"
#include "remoting/server/ro_rtti_rodl_reader.h"

namespace vgl {

namespace {

constexpr const char16_t* SAbstractService = u"Interface \"%s\" is declared as an abstract service.";
constexpr const char16_t* SErrorCreatingInstance = u"Error at creating %s instance";

/// Map key of a name compared without regard to case.
String Key(StringView name) {
    // Lower-casing makes "MyService" and "MYSERVICE" share one key in every map of this file,
    // which is how all lookups here ignore case.
    return AnsiLowerCase(name);
}

[[noreturn]] void RaiseDuplicate() {
    // Raised when two services, two published names or two operations of one service would share
    // one key.
    throw EListError(u"Duplicates not allowed");
}

// Keeps the Name of every attribute whose kind is the given kind or derives from it, in
// declaration order; empty names are kept, and CalcROServices relies on this to spot an
// ROServiceAttribute without a name.
std::vector<String> NamesOf(const TAttributes& attributes, StringView kind) {
    std::vector<String> names;
    for (const AttributeInfo& a : attributes)
        if (AttributeKindInheritsFrom(a.Kind, kind))
            names.push_back(a.Name);
    return names;
}

} // namespace

// ---- Attribute helpers --------------------------------------------------------------------

std::vector<String> GetRoleNames(const TAttributes& attributes) {
    return NamesOf(attributes, u"RORoleAttribute");
}

std::vector<String> GetServiceNames(TClass aClass) {
    return NamesOf(aClass->Attributes(), u"ROServiceAttribute");
}

std::vector<String> GetServiceGroupNames(const TAttributes& attributes) {
    return NamesOf(attributes, u"ROServiceGroupAttribute");
}

const AttributeInfo* FindServiceAttribute(TClass aClass) {
    return FindROAttribute(aClass->Attributes(), u"ROServiceAttribute");
}

const AttributeInfo* FindServiceMethodAttribute(const MethodInfo& aMethod) {
    return FindROAttribute(aMethod.Attributes, u"ROServiceMethodAttribute");
}

// The roles of the first list come first, and duplicates are kept: ({"Admin"}, {"User"}) gives
// {"Admin", "User"}.
std::vector<String> ConcatRoles(const std::vector<String>& a, const std::vector<String>& b) {
    std::vector<String> roles = a;
    roles.insert(roles.end(), b.begin(), b.end());
    return roles;
}

bool IsServiceClass(TClass aClass) {
    return aClass && (aClass->InheritsFrom(&TRORemotable::StaticClassInfo()) ||
                      aClass->InheritsFrom(&TRORemoteDataModule::StaticClassInfo()));
}

bool IsServiceInterface(TInterface anInterface) {
    return anInterface && anInterface->InheritsFrom(&IROService::StaticInterfaceInfo());
}

// Strips the prefix only when the name is longer than it and starts with it, case-sensitively:
// ("TOrders", "T") gives "Orders", while "T" and "tOrders" come back unchanged.
String RemoveNamePrefix(const String& aName, const String& aPrefix) {
    if (aName.size() > aPrefix.size() && aName.compare(0, aPrefix.size(), aPrefix) == 0)
        return aName.substr(aPrefix.size());
    return aName;
}

std::vector<const MethodInfo*> GetServiceMethods(TClass aClass, bool aDeclaredOnly) {
    std::vector<const MethodInfo*> methods;
    // Declared-only mode takes just this class's own methods that carry ROServiceMethodAttribute,
    // with no ancestors and no interfaces.
    if (aDeclaredOnly) {
        for (const MethodInfo* m : aClass->DeclaredMethods())
            if (FindServiceMethodAttribute(*m))
                methods.push_back(m);
        return methods;
    }
    // Names already taken, compared without case, so that each operation name appears at most once
    // in the result.
    std::vector<String> names;
    auto listed = [&](const String& name) {
        return std::any_of(names.begin(), names.end(), [&](const String& n) { return AnsiSameText(n, name); });
    };
    // Most derived first: a redeclared operation hides its ancestor's.
    for (TClass cls = aClass; cls; cls = cls->Parent())
        for (const MethodInfo* m : cls->DeclaredMethods())
            if (FindServiceMethodAttribute(*m) && !listed(m->Name)) {
                methods.push_back(m);
                names.push_back(m->Name);
            }
    // Then what the service interfaces declare, as the class publishes it.
    for (TInterface intf : aClass->Interfaces()) {
        // Interfaces not derived from IROService, or marked with ROSkipAttribute, add nothing.
        if (!IsServiceInterface(intf) || GetSkipAttribute(intf->Attributes()))
            continue;
        for (const MethodInfo* declared : intf->Methods()) {
            if (listed(declared->Name))
                continue;
            // An interface method is published even without ROServiceMethodAttribute, but only
            // when the class has a method of that name; the class's method is returned, and the
            // interface's spelling is recorded.
            if (const MethodInfo* m = aClass->FindMethod(declared->Name)) {
                methods.push_back(m);
                names.push_back(declared->Name);
            }
        }
    }
    return methods;
}

// ---- Service attribute registry -----------------------------------------------------------

namespace {
// Process-wide store of service attributes: one name=value list per service name, keyed by Key,
// with all access under Lock.
struct AttributeRegistry {
    std::mutex Lock;
    std::unordered_map<String, std::unique_ptr<TStringList>> Lists;
};
AttributeRegistry& Attributes() {
    static AttributeRegistry registry;
    return registry;
}
// The caller holds r.Lock. With aCreate false an unknown name gives nullptr; with aCreate true a
// new empty list is made, owned by the map.
TStringList* FindListLocked(AttributeRegistry& r, const String& aServiceName, bool aCreate) {
    auto it = r.Lists.find(Key(aServiceName));
    if (it != r.Lists.end())
        return it->second.get();
    if (!aCreate)
        return nullptr;
    auto& slot = r.Lists[Key(aServiceName)];
    slot = std::make_unique<TStringList>();
    return slot.get();
}
} // namespace

// The lock is released before the caller uses the list. The list stays allocated until
// ClearServiceAttributeLists removes every list.
TStringList* FindServiceAttributeList(const String& aServiceName, bool aCreate) {
    AttributeRegistry& r = Attributes();
    std::lock_guard lock(r.Lock);
    return FindListLocked(r, aServiceName, aCreate);
}

void SetServiceAttributeValue(const String& aServiceName, const String& anAttributeName, const String& aValue) {
    AttributeRegistry& r = Attributes();
    std::lock_guard lock(r.Lock);
    FindListLocked(r, aServiceName, true)->SetValue(anAttributeName, aValue);
}

String GetServiceAttributeValue(const String& aServiceName, const String& anAttributeName) {
    AttributeRegistry& r = Attributes();
    std::lock_guard lock(r.Lock);
    TStringList* list = FindListLocked(r, aServiceName, false);
    // An unknown service or an unknown attribute name gives an empty string.
    return list ? list->Values(anAttributeName) : String();
}

void ClearServiceAttributeLists() {
    AttributeRegistry& r = Attributes();
    std::lock_guard lock(r.Lock);
    r.Lists.clear();
}

namespace {
// Empties the list but keeps it in the map, so a pointer returned earlier by
// FindServiceAttributeList still refers to a live list.
void EmptyServiceAttributeList(const String& aServiceName) {
    AttributeRegistry& r = Attributes();
    std::lock_guard lock(r.Lock);
    if (TStringList* list = FindListLocked(r, aServiceName, false))
        list->Clear();
}
} // namespace

// ---- The cache ----------------------------------------------------------------------------

struct TRTTIServerCache::Service {
    // The published service class; Roles holds the ancestors' roles first, then the class's own.
    TClass Class = nullptr;
    std::vector<String> Roles;
};

struct TRTTIServerCache::Operation {
    // The class method that implements the operation; Roles holds the method's own roles, then the
    // service's.
    const MethodInfo* Method = nullptr;
    std::vector<String> Roles;
};

TRTTIServerCache::TRTTIServerCache() {
    // Links this cache into the client-side RTTI cache under that cache's write lock; when
    // GetRttiClientCache gives nullptr, nothing is linked.
    if (TRORttiClientCache* registry = GetRttiClientCache()) {
        TWriteGuard write(registry->Lock());
        registry->SetServerCache(this);
    }
}

TRTTIServerCache::~TRTTIServerCache() {
    if (TRORttiClientCache* registry = GetRttiClientCache()) {
        TWriteGuard write(registry->Lock());
        // Unlinks only when the registry still points here, so a cache registered later is left in
        // place.
        if (registry->ServerCache() == this)
            registry->SetServerCache(nullptr);
    }
    TWriteGuard write(fRWS);
    ClearLocked();
}

void TRTTIServerCache::Clear() {
    TWriteGuard write(fRWS);
    ClearLocked();
}

void TRTTIServerCache::ClearLocked() {
    // Callers hold fRWS for writing. Setting the flag makes the next lookup search the RTTI again;
    // the attribute lists of the filed names are emptied before the names are dropped.
    fCalcROServices = true;
    for (const String& name : fAllServicesOrder)
        EmptyServiceAttributeList(name);
    fAllServices.clear();
    fAllServicesOrder.clear();
    fServices.clear();
    fServiceMethods.clear();
}

void TRTTIServerCache::EnsureServices() {
    // The flag is tested without the lock, so once the services are computed a lookup takes no
    // write guard; CalcROServices tests it again under the guard, because another thread may have
    // finished the search in between.
    if (!fCalcROServices)
        return;
    TWriteGuard write(fRWS);
    CalcROServices();
}

void TRTTIServerCache::RegisterCustomAttributes(const String& aServiceName, TClass aClass) {
    for (const ROCustomAttribute& a : GetROCustomAttributes(aClass->Attributes())) {
        // Names starting with "httpapi", in any case, are not copied into the service's attribute
        // list.
        if (AnsiLowerCase(a.Name()).compare(0, 7, u"httpapi") == 0)
            continue;
        SetServiceAttributeValue(aServiceName, a.Name(), a.Value());
    }
}

void TRTTIServerCache::CalcROServices() {
    if (!fCalcROServices)
        return;
    ClearLocked();
    // A failed search leaves the cache empty and the search due.
    try {
        // A type becomes a service when it is a class derived from TRORemotable or
        // TRORemoteDataModule, carries ROServiceAttribute and has no ROSkipAttribute.
        for (const TypeInfo* type : RttiContextTypes()) {
            TClass cls = type->Kind == tkClass ? type->ClassType : nullptr;
            if (!IsServiceClass(cls) || !FindServiceAttribute(cls) || GetSkipAttribute(cls->Attributes()))
                continue;
            auto service = std::make_unique<Service>();
            service->Class = cls;
            service->Roles = GetRoleNames(cls->Attributes());
            // Each service-class ancestor's roles are put in front: grandparent {"A"}, parent
            // {"B"} and class {"C"} give {"B","C"}, then {"A","B","C"}.
            for (TClass base = cls->Parent(); base && IsServiceClass(base); base = base->Parent())
                service->Roles = ConcatRoles(GetRoleNames(base->Attributes()), service->Roles);
            Service* entry = service.get();
            const String className = cls->Name();
            // A second class with the same name, compared without case, throws, and the catch
            // below empties the cache again.
            if (!fServices.emplace(Key(className), std::move(service)).second)
                RaiseDuplicate();
            // Files a published name with its spelling as given and keeps the filing order; a name
            // already taken by any service, this one included, throws.
            auto file = [&](const String& name) {
                if (!fAllServices.emplace(Key(name), std::make_pair(name, entry)).second)
                    RaiseDuplicate();
                fAllServicesOrder.push_back(name);
            };
            // The class name is always published, so "TOrders" with ROServiceAttribute "Orders"
            // answers to both names.
            file(className);
            for (const String& name : GetServiceNames(cls)) {
                // An ROServiceAttribute with an empty name publishes no extra name; its custom
                // attributes are stored under the class name without a leading "T".
                if (name.empty()) {
                    RegisterCustomAttributes(RemoveNamePrefix(className, u"T"), cls);
                    continue;
                }
                file(name);
                RegisterCustomAttributes(name, cls);
            }
        }
    } catch (...) {
        ClearLocked();
        throw;
    }
    // Cleared only after the whole search succeeded, so a throw leaves the search due for the next
    // call.
    fCalcROServices = false;
}

int TRTTIServerCache::ROServiceCount() {
    TReadGuard read(fRWS);
    EnsureServices();
    // Counts published names, not classes: a class with two named ROServiceAttributes counts
    // three.
    return int(fAllServices.size());
}

std::vector<TRTTIServiceEntry> TRTTIServerCache::GetAllServices() {
    TReadGuard read(fRWS);
    EnsureServices();
    std::vector<TRTTIServiceEntry> entries;
    // Entries follow the filing order and keep the filed spelling, not the lower-case key.
    for (const String& name : fAllServicesOrder) {
        const Service* s = fAllServices.at(Key(name)).second;
        entries.push_back({name, s->Class, s->Roles});
    }
    return entries;
}

bool TRTTIServerCache::FindService(const String& aName, TRTTIServiceEntry& anEntry) {
    TReadGuard read(fRWS);
    EnsureServices();
    // On success anEntry carries the name as filed, whatever case aName used.
    auto it = fAllServices.find(Key(aName));
    if (it == fAllServices.end())
        return false;
    anEntry = {it->second.first, it->second.second->Class, it->second.second->Roles};
    return true;
}

const MethodInfo* TRTTIServerCache::FindROServiceMethod(const String& aServiceName, const String& aMethodName,
                                                        std::vector<String>& aRoles) {
    TReadGuard read(fRWS);
    EnsureServices();
    // Operation tables are built per published name on the first request for that name, not by
    // CalcROServices.
    auto table = fServiceMethods.find(Key(aServiceName));
    if (table == fServiceMethods.end()) {
        // A name the cache doesn't know returns nullptr without taking the write guard.
        if (!fAllServices.count(Key(aServiceName)))
            return nullptr;
        // Promotion: another writer may have run in between, so both conditions are tested again.
        TWriteGuard write(fRWS);
        CalcROServices();
        table = fServiceMethods.find(Key(aServiceName));
        if (table == fServiceMethods.end()) {
            auto service = fAllServices.find(Key(aServiceName));
            if (service == fAllServices.end())
                return nullptr;
            const Service& entry = *service->second.second;
            auto built = std::make_unique<OperationTable>();
            for (const MethodInfo* m : GetServiceMethods(entry.Class, false)) {
                auto op = std::make_unique<Operation>();
                op->Method = m;
                op->Roles = ConcatRoles(GetRoleNames(m->Attributes), entry.Roles);
                const AttributeInfo* attribute = FindServiceMethodAttribute(*m);
                // The operation key is the ROServiceMethodAttribute's Name when that is not empty,
                // else the method name: method "GetOrders" named "Orders" is found only as
                // "Orders".
                const String name = attribute && !attribute->Name.empty() ? attribute->Name : m->Name;
                // Two methods that map to one operation name throw, and no table is stored for
                // this service.
                if (!built->emplace(Key(name), std::move(op)).second)
                    RaiseDuplicate();
            }
            // Each published name gets its own table, so "TOrders" and "Orders" build two tables
            // from one class.
            table = fServiceMethods.emplace(Key(aServiceName), std::move(built)).first;
            ++fTableBuilds;
        }
    }
    auto op = table->second->find(Key(aMethodName));
    if (op == table->second->end())
        return nullptr;
    // aRoles is assigned only when the operation is found; on nullptr it keeps what the caller
    // passed.
    aRoles = op->second->Roles;
    return op->second->Method;
}

namespace {
std::mutex CacheMutex;
std::atomic<TRTTIServerCache*> CachePtr{nullptr};
/// Made on first use, so that at the program's end it goes before the type registry, which it
/// unlinks itself from.
std::unique_ptr<TRTTIServerCache>& CacheOwner() {
    static std::unique_ptr<TRTTIServerCache> owner;
    return owner;
}
} // namespace

TRTTIServerCache& RTTIServerCache() {
    // The acquire load returns an existing cache without the mutex; otherwise one thread creates
    // it under CacheMutex.
    if (TRTTIServerCache* p = CachePtr.load(std::memory_order_acquire))
        return *p;
    std::lock_guard lock(CacheMutex);
    std::unique_ptr<TRTTIServerCache>& owner = CacheOwner();
    if (!owner) {
        owner = std::make_unique<TRTTIServerCache>();
        // The release store pairs with the acquire load above, so another thread never sees the
        // pointer before the cache is constructed.
        CachePtr.store(owner.get(), std::memory_order_release);
    }
    return *owner;
}

// ---- Factory-kind attributes --------------------------------------------------------------

namespace {
constexpr const char16_t* SInvalidAttributeValue = u"Invalid %s value \"%s\"";
// Info indexes this by the TROPoolBehavior value and From turns the matching position back into
// one, so position i stands for behaviour i both ways.
constexpr const char16_t* PoolBehaviorNames[] = {u"pbFail", u"pbWait", u"pbCreateAdditional"};

std::int32_t AttributeNumber(const AttributeInfo& info, StringView text) {
    int value = 0;
    // Empty or non-integer text raises an error naming the attribute kind and its whole value, for
    // example "abc;pbWait;true".
    if (text.empty() || !TryStrToInt(text, value))
        RaiseError(SInvalidAttributeValue, {info.Kind, info.Value});
    return value;
}
} // namespace

AttributeInfo ROPooledAttribute::Info() const {
    // PoolSize 10, pbWait and PreInitializePool true give "10;pbWait;true".
    return {Kind(),
            {},
            IntToStr(PoolSize) + u";" + PoolBehaviorNames[PoolBehavior] + (PreInitializePool ? u";true" : u";false")};
}

ROPooledAttribute ROPooledAttribute::From(const AttributeInfo& info) {
    const StringView value = info.Value;
    const size_t first = value.find(u';');
    const size_t second = first == StringView::npos ? first : value.find(u';', first + 1);
    // Fewer than two semicolons raise: "10;pbWait" fails here, before any part is parsed.
    if (second == StringView::npos)
        RaiseError(SInvalidAttributeValue, {info.Kind, info.Value});
    const std::int32_t size = AttributeNumber(info, value.substr(0, first));
    const StringView behavior = value.substr(first + 1, second - first - 1);
    const StringView pre = value.substr(second + 1);
    int kind = 0;
    // Behaviour names compare without case: "5;PBFAIL;False" gives size 5, kind 0 (pbFail) and no
    // pre-initialisation.
    while (kind < 3 && !SameText(behavior, PoolBehaviorNames[kind]))
        ++kind;
    // An unknown behaviour name, or a last part that is neither "true" nor "false" in any case,
    // raises the same error.
    if (kind == 3 || !(SameText(pre, u"true") || SameText(pre, u"false")))
        RaiseError(SInvalidAttributeValue, {info.Kind, info.Value});
    return ROPooledAttribute(size, TROPoolBehavior(kind), SameText(pre, u"true"));
}

AttributeInfo ROPerClientAttribute::Info() const {
    return {Kind(), {}, IntToStr(TimeoutSeconds)};
}

ROPerClientAttribute ROPerClientAttribute::From(const AttributeInfo& info) {
    // The whole value must be a decimal integer, as written by Info.
    return ROPerClientAttribute(AttributeNumber(info, info.Value));
}

// ---- The RTTI factory ---------------------------------------------------------------------

TRORTTIClassFactory::TRORTTIClassFactory(const String& anInterfaceName, TClass aServiceClass)
    : TROClassFactory(anInterfaceName, nullptr, InvokerClassOf<TRORTTIInvoker>()), fServiceClass(aServiceClass) {
    // When the class carries a named ROZeroConfAttribute, the factory also answers to that name.
    if (const AttributeInfo* zero = FindROAttribute(aServiceClass->Attributes(), u"ROZeroConfAttribute"))
        if (!zero->Name.empty())
            RegisterInterfaceName(zero->Name);
}

TRORTTIClassFactory::~TRORTTIClassFactory() = default;

std::shared_ptr<TRORTTIClassFactory> TRORTTIClassFactory::Create(const String& anInterfaceName, TClass aServiceClass) {
    return Construct<TRORTTIClassFactory>(false, anInterfaceName, aServiceClass);
}

std::shared_ptr<IROClassFactory> TRORTTIClassFactory::RealFactory() {
    // Runs once per factory even under concurrent calls; if the body throws, for example on a
    // malformed pool text, std::call_once lets a later call try again.
    std::call_once(fRealFactoryOnce, [this] {
        // The service class is already known to the type registry, so the real factory leaves
        // the registry's caches as they are.
        const TAttributes& attributes = fServiceClass->Attributes();
        const String name = GetInterfaceName();
        const TROInvokerClass invoker = InvokerClassOf<TRORTTIInvoker>();
        std::shared_ptr<TROClassFactory> real;
        // The first attribute found wins, in the order singleton, synchronized singleton, pooled,
        // per-client; a class with none of them gets a plain factory.
        if (FindROAttribute(attributes, ROSingletonAttribute().Kind()))
            real = Construct<TROSingletonClassFactory>(false, name, nullptr, invoker);
        else if (FindROAttribute(attributes, ROSynchronizedSingletonAttribute().Kind()))
            real = Construct<TROSynchronizedSingletonClassFactory>(false, name, nullptr, invoker);
        else if (const AttributeInfo* pooled = FindROAttribute(attributes, u"ROPooledAttribute")) {
            const ROPooledAttribute pool = ROPooledAttribute::From(*pooled);
            real = Construct<TROPooledClassFactory>(false, name, nullptr, invoker, pool.PoolSize, pool.PoolBehavior,
                                                    pool.PreInitializePool);
        } else if (const AttributeInfo* perClient = FindROAttribute(attributes, u"ROPerClientAttribute"))
            real = Construct<TROPerClientClassFactory>(false, name, nullptr, invoker,
                                                       ROPerClientAttribute::From(*perClient).TimeoutSeconds);
        else
            real = Construct<TROClassFactory>(false, name, nullptr, invoker);
        // A weak pointer keeps the real factory from holding this one alive; once this factory is
        // gone, the creator does nothing and leaves anInstance as it was.
        std::weak_ptr<TROClassFactory> self = shared_from_this();
        real->SetRTTICreatorFunc([self](TROServiceInstance& anInstance) {
            if (auto factory = std::static_pointer_cast<TRORTTIClassFactory>(self.lock()))
                factory->CreateServiceInstance(anInstance);
        });
        fClassFactory = real;
        // Set after fClassFactory, with release order, so MadeRealFactory sees a finished factory
        // or nullptr.
        fRealFactoryMade.store(true, std::memory_order_release);
    });
    return fClassFactory;
}

std::shared_ptr<IROClassFactory> TRORTTIClassFactory::MadeRealFactory() const {
    // Never builds the real factory; it gives nullptr until RealFactory has finished once.
    return fRealFactoryMade.load(std::memory_order_acquire) ? fClassFactory : nullptr;
}

void TRORTTIClassFactory::CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    // Resetting first means any failure below leaves anInstance empty.
    anInstance.reset();
    // An abstract service raises before a real factory is ever built for it.
    if (FindROAttribute(fServiceClass->Attributes(), u"ROAbstractAttribute"))
        RaiseError(SAbstractService, {GetInterfaceName()});
    RealFactory()->CreateInstance(aClientID, anInstance);
}

void TRORTTIClassFactory::ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    RealFactory()->ReleaseInstance(aClientID, anInstance);
}

TROServiceInstance MakeServiceInstance(std::unique_ptr<TObject> anObject, const String& anInterfaceName) {
    // A data module's ownership moves from the unique_ptr to its reference count: _AddRef now, and
    // the instance's deleter calls _Release.
    if (auto* module = dynamic_cast<TRORemoteDataModule*>(anObject.get())) {
        anObject.release();
        module->_AddRef();
        return TROServiceInstance(module, [](TObject* obj) { static_cast<TRORemoteDataModule*>(obj)->_Release(); });
    }
    if (auto* counted = dynamic_cast<TROInterfacedObject*>(anObject.get())) {
        anObject.release();
        // The reference is taken before AfterConstruction, and the deleter's copy keeps the object
        // alive until the instance resets it.
        TROIntf<TROInterfacedObject> ref(counted);
        counted->AfterConstruction();
        return TROServiceInstance(counted, [ref](TObject*) mutable { ref.Reset(); });
    }
    // Any other class is destroyed at once and reported as a failure to create the interface's
    // instance.
    anObject.reset();
    RaiseError(SErrorCreatingInstance, {anInterfaceName});
}

void TRORTTIClassFactory::CreateServiceInstance(TROServiceInstance& anInstance) {
    std::unique_ptr<TObject> made = fServiceClass->Create();
    // RequiresSession is set on a data module before the module is wrapped and handed out.
    if (auto* module = dynamic_cast<TRORemoteDataModule*>(made.get()))
        if (FindROAttribute(fServiceClass->Attributes(), u"RORequiresSessionAttribute"))
            module->SetRequiresSession(true);
    anInstance = MakeServiceInstance(std::move(made), GetInterfaceName());
}

std::shared_ptr<IROClassFactory> CreateRTTIClassFactory(const String& aName) {
    TRTTIServerCache& cache = RTTIServerCache();
    TRTTIServiceEntry entry;
    // A published name is tried first; only when it fails are the zero-configuration names
    // compared.
    if (cache.FindService(aName, entry))
        return TRORTTIClassFactory::Create(aName, entry.ServiceClass);
    for (const TRTTIServiceEntry& e : cache.GetAllServices()) {
        const AttributeInfo* zero = FindROAttribute(e.ServiceClass->Attributes(), u"ROZeroConfAttribute");
        if (!zero || zero->Name.empty() || MakeZeroConfName(zero->Name) != aName)
            continue;
        const AttributeInfo* service = FindServiceAttribute(e.ServiceClass);
        // The factory takes the ROServiceAttribute's name when that is not empty, else the name
        // the service was filed under.
        return TRORTTIClassFactory::Create(service && !service->Name.empty() ? service->Name : e.Name, e.ServiceClass);
    }
    // No published name and no zero-configuration name matches.
    return nullptr;
}

// ---- Zero-configuration names -------------------------------------------------------------

void AddServiceZeroConfName(TStrings& aList, TClass aClass) {
    const AttributeInfo* zero = FindROAttribute(aClass->Attributes(), u"ROZeroConfAttribute");
    if (zero && !zero->Name.empty())
        aList.Add(MakeZeroConfName(zero->Name));
}

void GetServiceZeroConfNames(TStrings* aList, const String& aServiceName) {
    // A null list does nothing, and does not touch the cache.
    if (!aList)
        return;
    std::vector<TRTTIServiceEntry> all = RTTIServerCache().GetAllServices();
    // An empty service name collects the zero-configuration name of every filed entry; a class
    // filed under two names adds its name twice.
    if (aServiceName.empty()) {
        for (const TRTTIServiceEntry& e : all)
            AddServiceZeroConfName(*aList, e.ServiceClass);
        return;
    }
    for (const TRTTIServiceEntry& e : all)
        for (const String& name : GetServiceNames(e.ServiceClass))
            if (AnsiSameText(name, aServiceName)) {
                AddServiceZeroConfName(*aList, e.ServiceClass);
                return;
            }
    TRTTIServiceEntry entry;
    // Falls back to a filed name, then to the name with "T" in front: "Orders" finds class
    // "TOrders".
    if (RTTIServerCache().FindService(aServiceName, entry) || RTTIServerCache().FindService(u"T" + aServiceName, entry))
        AddServiceZeroConfName(*aList, entry.ServiceClass);
}

// ---- Library name and id ------------------------------------------------------------------

namespace {
struct LibraryTexts {
    std::mutex Lock;
    String Name;
    String ID;
    String Documentation;
    String Namespace;
};
// The four library texts, all read and written under one mutex.
LibraryTexts& Library() {
    static LibraryTexts texts;
    return texts;
}
String DefaultLibraryName() {
    // Drops the directory and the extension: "Server.exe" gives "Server".
    return ChangeFileExt(ExtractFileName(ProgramFileName()), u"");
}
// The member pointer picks which text to read, so each getter and setter shares the one locking
// path.
String LibraryText(String LibraryTexts::*text) {
    LibraryTexts& l = Library();
    std::lock_guard lock(l.Lock);
    return l.*text;
}
void SetLibraryText(String LibraryTexts::*text, const String& value) {
    LibraryTexts& l = Library();
    std::lock_guard lock(l.Lock);
    l.*text = value;
}
} // namespace

String RODLLibraryName() {
    return LibraryText(&LibraryTexts::Name);
}

void SetRODLLibraryName(const String& aName) {
    SetLibraryText(&LibraryTexts::Name, aName);
}

String RODLLibraryID() {
    return LibraryText(&LibraryTexts::ID);
}

void SetRODLLibraryID(const String& anID) {
    SetLibraryText(&LibraryTexts::ID, anID);
}

String RODLLibraryDocumentation() {
    return LibraryText(&LibraryTexts::Documentation);
}

String RODLLibraryNamespace() {
    return LibraryText(&LibraryTexts::Namespace);
}

void InitializeRTTIServer() {
    {
        LibraryTexts& l = Library();
        std::lock_guard lock(l.Lock);
        l.Name = DefaultLibraryName();
        // The library ID starts as the text of the null GUID, until SetRODLLibraryID replaces it.
        l.ID = GUIDToString(GUID_NULL);
        l.Documentation.clear();
        l.Namespace.clear();
    }
    // Creating the cache here also links it into the client-side RTTI cache.
    RTTIServerCache();
    // The server and every message build the service definition from the RTTI.
    SetRttiRODLReaderClass(&TRORTTIRODLReader::StaticClassInfo());
}

void FinalizeRTTIServer() {
    // The reader class is removed first, so no definition is built from a cache that is being torn
    // down.
    SetRttiRODLReaderClass(nullptr);
    {
        std::lock_guard lock(CacheMutex);
        CachePtr.store(nullptr, std::memory_order_release);
        // The pointer is cleared before the cache is destroyed, under the same mutex, so a later
        // RTTIServerCache call builds a fresh cache.
        CacheOwner().reset();
    }
    // Drops every attribute list, including any list not emptied when the cache was cleared.
    ClearServiceAttributeLists();
    LibraryTexts& l = Library();
    std::lock_guard lock(l.Lock);
    l.Name.clear();
    l.ID.clear();
    l.Documentation.clear();
    l.Namespace.clear();
}

} // namespace vgl
