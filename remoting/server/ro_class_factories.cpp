/*
 * Supplies the service object for each remote call. There are five kinds of factory: a plain one
 * that makes a new object per call, a singleton, a singleton that lets one call at a time use its
 * object, a fixed-size pool, and one object per client ID whose idle clients are dropped by a
 * background thread. A process-wide list, made on first use, finds a factory by interface name, by
 * a ZeroConf alias, or by making an RTTI factory on demand. TROInvoker::CustomHandleMessage ties
 * them together: it resolves the method from the message name, takes an instance from the factory,
 * runs the method between BeforeInvoke and AfterInvoke, and hands a non-nil instance back through
 * ReleaseInstance on every exit path.
 */
#include "remoting/server/ro_class_factories.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_strings.h"
#include "remoting/core/ro_threads.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/ro_utils.h"
#include "remoting/server/ro_event_repository.h"
#include "remoting/server/ro_rtti_server.h"

namespace vgl {

VGL_DEFINE_ENUM(TROResponseOption, u"roNoResponse", u"roDontEncrypt")
VGL_DEFINE_SET(TROResponseOptions, TROResponseOption)
VGL_DEFINE_ENUM(TROPoolBehavior, u"pbFail", u"pbWait", u"pbCreateAdditional")

VGL_DEFINE_CLASS(TRORemotable) {}

namespace {
constexpr const char16_t* SClassFactoryNotFound = u"Class factory for interface %s not found";
constexpr const char16_t* SAbstractService = u"Interface \"%s\" is declared as an abstract service.";
constexpr const char16_t* SNoInstance = u"Class factory did not return an instance of \"%s\"";
constexpr const char16_t* SMissingRoles = u"Session does not have all the required roles for this action.";
constexpr const char16_t* SInvalidPoolSize = u"Pool Size must be 1 or higher";
// %s takes the interface name and %d the pool size, in the order
// TROPooledClassFactory::CreateInstance passes them.
constexpr const char16_t* SNoFreeObjects =
    u"There are no free objects in the pool for %s, all %d instances are in use. Please try again later.";
/// How long a pbWait call waits for a freed entry before it looks again.
constexpr std::chrono::milliseconds PoolWaitStep{500};

// A suffix longer than the text never matches, and an empty suffix always does.
bool EndsWith(StringView text, StringView suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
} // namespace

// Turns a service name into its ZeroConf form. "Calc" becomes "_Calc", then "_Calc_rosvc.", then
// "_Calc_rosvc._tcp.". "_Calc._udp." is kept as it stands, and "_Calc_rosvc." only gains "_tcp.".
// An empty name becomes "__rosvc._tcp.".
String MakeZeroConfName(const String& aName) {
    String name = aName;
    if (name.empty() || name[0] != u'_')
        name = u"_" + name;
    // A name that already ends in a transport label is taken as complete and gets neither
    // "_rosvc." nor "_tcp.".
    if (!EndsWith(name, u"._tcp.") && !EndsWith(name, u"._udp.")) {
        if (!EndsWith(name, u"_rosvc."))
            name += u"_rosvc.";
        name += u"_tcp.";
    }
    return name;
}

// ---- TROClassFactory ----------------------------------------------------------------------

TROClassFactory::TROClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                                 TROInvokerClass anInvokerClass)
    : fCreatorFunc(aCreatorFunc), fInterfaceName(anInterfaceName) {
    // Made here, once: a lazily made invoker would be a race between the first calls.
    if (anInvokerClass)
        fInvoker = anInvokerClass();
}

TROClassFactory::~TROClassFactory() = default;

std::shared_ptr<TROClassFactory> TROClassFactory::Create(const String& anInterfaceName,
                                                         const TRORemotableCreatorFunc& aCreatorFunc,
                                                         TROInvokerClass anInvokerClass) {
    return Construct<TROClassFactory>(true, anInterfaceName, aCreatorFunc, anInvokerClass);
}

// Adds the factory to the process-wide list. When a factory of the same name (compared without
// regard to case) is already listed, the list keeps that one, and the factory given here is not
// added.
void TROClassFactory::Register(const std::shared_ptr<IROClassFactory>& aFactory) {
    RegisterClassFactory(aFactory);
}

void TROClassFactory::ResetCache() {
    ClearRttiClientCache();
}

// The result is reset first, so the caller sees nil when no creator is set or the creator makes
// nothing. The RTTI creator takes precedence over fCreatorFunc. The client ID plays no part here.
void TROClassFactory::CreateInstance(const TGUID&, TROServiceInstance& anInstance) {
    anInstance.reset();
    if (fRTTICreatorFunc)
        fRTTICreatorFunc(anInstance);
    else if (fCreatorFunc)
        fCreatorFunc(anInstance);
}

// Only the caller's reference is dropped; the object ends when no other holder remains.
void TROClassFactory::ReleaseInstance(const TGUID&, TROServiceInstance& anInstance) {
    anInstance.reset();
}

std::shared_ptr<IROInvoker> TROClassFactory::GetInvoker() {
    return fInvoker;
}

// Aliases are stored in their ZeroConf form, so the name asked for must be in that form too:
// "_Calc_rosvc._tcp." matches an alias registered as "Calc", but "Calc" itself does not.
bool TROClassFactory::IsInterfaceNameSupported(const String& aName) const {
    std::lock_guard lock(fAliasLock);
    return fAliasNames.IndexOf(aName) >= 0;
}

void TROClassFactory::RegisterInterfaceName(const String& aName) {
    std::lock_guard lock(fAliasLock);
    fAliasNames.Add(MakeZeroConfName(aName));
}

// Compares the name as given, with ==, against the stored ZeroConf forms, and removes only the
// first match.
void TROClassFactory::UnregisterInterfaceName(const String& aName) {
    std::lock_guard lock(fAliasLock);
    for (int i = 0; i < fAliasNames.Count(); ++i)
        if (fAliasNames.Get(i) == aName) {
            fAliasNames.Delete(i);
            return;
        }
}

// Returns a copy taken under the lock, so the caller can walk it while other threads change the
// aliases.
std::vector<String> TROClassFactory::GetAliasNames() const {
    std::lock_guard lock(fAliasLock);
    return StringListToArray(fAliasNames);
}

// ---- Singleton ----------------------------------------------------------------------------

TROSingletonClassFactory::TROSingletonClassFactory(const String& anInterfaceName,
                                                   const TRORemotableCreatorFunc& aCreatorFunc,
                                                   TROInvokerClass anInvokerClass)
    : TROClassFactory(anInterfaceName, aCreatorFunc, anInvokerClass) {}

std::shared_ptr<TROSingletonClassFactory> TROSingletonClassFactory::Create(const String& anInterfaceName,
                                                                           const TRORemotableCreatorFunc& aCreatorFunc,
                                                                           TROInvokerClass anInvokerClass) {
    return Construct<TROSingletonClassFactory>(true, anInterfaceName, aCreatorFunc, anInvokerClass);
}

// The critical section makes sure concurrent first calls create only one object, and later calls
// share it. When the creator makes nothing, fInstance stays empty and the next call tries again.
// The guard ends on return, so calls on the shared object itself may run on several threads at
// once.
void TROSingletonClassFactory::CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    anInstance.reset();
    TCriticalSectionGuard guard(fCriticalSection);
    if (!fInstance)
        TROClassFactory::CreateInstance(aClientID, fInstance);
    anInstance = fInstance;
}

// The factory keeps fInstance, so the singleton lives as long as the factory does.
void TROSingletonClassFactory::ReleaseInstance(const TGUID&, TROServiceInstance& anInstance) {
    anInstance.reset();
}

std::shared_ptr<TROSynchronizedSingletonClassFactory>
TROSynchronizedSingletonClassFactory::Create(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                                             TROInvokerClass anInvokerClass) {
    return Construct<TROSynchronizedSingletonClassFactory>(true, anInterfaceName, aCreatorFunc, anInvokerClass);
}

// fCallLock is held from here until ReleaseInstance runs on the same thread, so only one call at a
// time uses the singleton. fHolder records the thread, and fDepth counts how many times it has
// entered, so each Enter has its own Leave.
void TROSynchronizedSingletonClassFactory::CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    fCallLock.Enter();
    fHolder.store(std::this_thread::get_id());
    ++fDepth;
    try {
        TROSingletonClassFactory::CreateInstance(aClientID, anInstance);
    } catch (...) {
        // Without this, a creator that throws would leave the lock held, and every later call
        // would block.
        ReleaseCallLock();
        throw;
    }
    // No object, no call and no ReleaseInstance: the lock goes back now.
    if (!anInstance)
        ReleaseCallLock();
}

// The lock goes back only when this thread holds it. A release from another thread, or after
// CreateInstance already returned the lock for a nil instance and fDepth reached 0, leaves it
// alone.
void TROSynchronizedSingletonClassFactory::ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    TROSingletonClassFactory::ReleaseInstance(aClientID, anInstance);
    if (fHolder.load() == std::this_thread::get_id())
        ReleaseCallLock();
}

// The holder is cleared only when the outermost entry ends, so while an inner call is unwinding,
// the thread still counts as the holder.
void TROSynchronizedSingletonClassFactory::ReleaseCallLock() {
    if (--fDepth == 0)
        fHolder.store(std::thread::id());
    fCallLock.Leave();
}

// ---- Pool ---------------------------------------------------------------------------------

TROPooledClassFactory::TROPooledClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                                             TROInvokerClass anInvokerClass, std::int32_t aPoolSize,
                                             TROPoolBehavior aPoolBehavior, bool aPreInitializePool)
    : TROClassFactory(anInterfaceName, aCreatorFunc, anInvokerClass), fPoolBehavior(aPoolBehavior),
      fPoolSize(aPoolSize) {
    // Checked before anything is made, so a bad size leaves no objects behind.
    if (aPoolSize < 1)
        throw EROException(SInvalidPoolSize);
    // Preinitializing makes every object now. Otherwise TakeFreeEntry adds entries one at a time
    // as calls need them, up to fPoolSize. An entry whose creator made nothing stays empty and is
    // tried again when it is next taken.
    if (aPreInitializePool) {
        fInstances.resize(size_t(aPoolSize));
        for (TROPoolInterfaceEntry& entry : fInstances)
            TROClassFactory::CreateInstance(TGUID{}, entry.fInterface);
    }
}

std::shared_ptr<TROPooledClassFactory>
TROPooledClassFactory::Create(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                              TROInvokerClass anInvokerClass, std::int32_t aPoolSize, TROPoolBehavior aPoolBehavior,
                              bool aPreInitializePool) {
    return Construct<TROPooledClassFactory>(true, anInterfaceName, aCreatorFunc, anInvokerClass, aPoolSize,
                                            aPoolBehavior, aPreInitializePool);
}

// The caller must hold fCriticalSection. Free entries are used first, including empty ones. When
// there are none, a new entry is appended while the pool has fewer than fPoolSize entries. False
// means every one of the fPoolSize entries is in use: with size 2 and both busy, it returns false.
// True with a nil instance means the creator made nothing.
bool TROPooledClassFactory::TakeFreeEntry(TROServiceInstance& anInstance) {
    TROPoolInterfaceEntry* entry = nullptr;
    for (TROPoolInterfaceEntry& e : fInstances)
        if (!e.fInUse) {
            entry = &e;
            break;
        }
    if (!entry) {
        if (fInstances.size() >= size_t(fPoolSize))
            return false;
        entry = &fInstances.emplace_back();
    }
    if (!entry->fInterface)
        TROClassFactory::CreateInstance(TGUID{}, entry->fInterface);
    // An entry whose object could not be made stays free: no call would ever give it back.
    entry->fInUse = entry->fInterface != nullptr;
    anInstance = entry->fInterface;
    return true;
}

void TROPooledClassFactory::CreateInstance(const TGUID&, TROServiceInstance& anInstance) {
    anInstance.reset();
    std::unique_lock lock(fCriticalSection);
    // The loop rechecks after every wait, so a wakeup with no freed entry, or one taken by another
    // thread first, simply waits again.
    while (!TakeFreeEntry(anInstance)) {
        switch (fPoolBehavior) {
        case pbFail:
            throw EROPoolNoFreeObjects(SNoFreeObjects, {GetInterfaceName(), fPoolSize});
        case pbWait:
            // Waits at most 500 ms for a release, then looks again. There is no overall limit, so
            // a pool that stays busy keeps the caller waiting.
            fEntryFreed.wait_for(lock, PoolWaitStep);
            break;
        case pbCreateAdditional:
            // The extra object is made outside the lock and outside fInstances. ReleaseInstance
            // then finds no entry for it, and it ends with the caller's reference.
            lock.unlock();
            TROClassFactory::CreateInstance(TGUID{}, anInstance);
            return;
        }
    }
}

// Entries are matched by object identity, and only entries in use are freed. notify_one wakes one
// pbWait caller for the entry just freed.
void TROPooledClassFactory::ReleaseInstance(const TGUID&, TROServiceInstance& anInstance) {
    {
        std::lock_guard lock(fCriticalSection);
        for (TROPoolInterfaceEntry& entry : fInstances)
            if (entry.fInUse && entry.fInterface && entry.fInterface == anInstance) {
                entry.fInUse = false;
                fEntryFreed.notify_one();
                break;
            }
    }
    // An object outside the pool goes with the caller's reference, outside the lock.
    anInstance.reset();
}

// Moving the objects into dropped makes them end when the function returns, after the lock is
// released. The entries stay but become empty and are refilled on demand. An object that is in use
// stays with its caller; its later release matches no entry.
void TROPooledClassFactory::ClearPool() {
    std::vector<TROServiceInstance> dropped;
    {
        std::lock_guard lock(fCriticalSection);
        for (TROPoolInterfaceEntry& entry : fInstances) {
            dropped.push_back(std::move(entry.fInterface));
            entry.fInterface.reset();
            entry.fInUse = false;
        }
        // Waiting callers wake at once, because every entry is now free.
        fEntryFreed.notify_all();
    }
}

// ---- One object per client ----------------------------------------------------------------

class TROPerClientClassFactory::TimeoutThread : public TROThread {
public:
    // fOwner is a reference, so the thread must end before the factory does; the factory's
    // destructor sees to that.
    TimeoutThread(TROPerClientClassFactory& anOwner, std::chrono::milliseconds anInterval)
        : TROThread(u"TROPerClientClassFactory_TimeoutThread"), fOwner(anOwner), fInterval(anInterval) {}
    ~TimeoutThread() override {
        // fStop is set under fMutex, so RunBody cannot miss it between checking the flag and
        // starting its wait.
        StopAndWait([this] {
            std::lock_guard lock(fMutex);
            fStop = true;
            fWakeUp.notify_all();
        });
    }
    String ClassName() const override { return u"TROPerClientClassFactory_TimeoutThread"; }

    // fRestart ends the current wait, and a new wait starts with the new interval. A shorter
    // interval therefore takes effect at once instead of after the old one runs out.
    void SetInterval(std::chrono::milliseconds anInterval) {
        std::lock_guard lock(fMutex);
        fInterval = anInterval;
        fRestart = true;
        fWakeUp.notify_all();
    }

protected:
    // The mutex is held except during a pass. wait_for with the predicate returns true for stop or
    // restart, and then the loop rechecks fStop. It returns false only when the full interval has
    // passed.
    void RunBody() override {
        std::unique_lock lock(fMutex);
        while (!fStop) {
            fRestart = false;
            if (fWakeUp.wait_for(lock, fInterval, [this] { return fStop || fRestart; }))
                continue;
            // The pass runs with the mutex released, so SetInterval and the destructor never wait
            // behind TimeoutSessions.
            lock.unlock();
            try {
                fOwner.TimeoutSessions();
            } catch (...) {
                // A notice that fails must not end the thread; its client is dropped all the same.
            }
            lock.lock();
        }
    }

private:
    TROPerClientClassFactory& fOwner;
    std::mutex fMutex;
    std::condition_variable fWakeUp;
    std::chrono::milliseconds fInterval;
    bool fStop = false;
    bool fRestart = false;
};

// A negative timeout counts as 0. The thread wakes every tenth of the timeout, but at least every
// 10 seconds: 600 s gives 60 s, and 30 s gives 3 s, which is raised to 10 s.
TROPerClientClassFactory::TROPerClientClassFactory(const String& anInterfaceName,
                                                   const TRORemotableCreatorFunc& aCreatorFunc,
                                                   TROInvokerClass anInvokerClass, std::int32_t aTimeoutSeconds)
    : TROClassFactory(anInterfaceName, aCreatorFunc, anInvokerClass), fTimeoutSeconds(std::max(aTimeoutSeconds, 0)),
      fTimeoutThreadInterval(std::max<std::uint32_t>(std::uint32_t(fTimeoutSeconds) / 10, 10)) {
    fTimeoutThread = std::make_unique<TimeoutThread>(*this, std::chrono::seconds(fTimeoutThreadInterval));
    fTimeoutThread->Start();
}

TROPerClientClassFactory::~TROPerClientClassFactory() {
    // The thread may be in a pass over the list: it ends before the list and its lock go.
    fTimeoutThread.reset();
}

std::shared_ptr<TROPerClientClassFactory> TROPerClientClassFactory::Create(const String& anInterfaceName,
                                                                           const TRORemotableCreatorFunc& aCreatorFunc,
                                                                           TROInvokerClass anInvokerClass,
                                                                           std::int32_t aTimeoutSeconds) {
    return Construct<TROPerClientClassFactory>(true, anInterfaceName, aCreatorFunc, anInvokerClass, aTimeoutSeconds);
}

// Raised to at least 1 ms: with 0, wait_for would time out at once and the thread would run passes
// without pause.
void TROPerClientClassFactory::SetWakeUpInterval(std::chrono::milliseconds anInterval) {
    fTimeoutThread->SetInterval(std::max(anInterval, std::chrono::milliseconds(1)));
}

int TROPerClientClassFactory::ClientCount() {
    TCriticalSectionGuard guard(fCriticalSection);
    return int(fInstances.size());
}

// Orders GUIDs by their raw bytes. That is a strict order, which is all the map needs, and need
// not match their text order.
bool TROPerClientClassFactory::GuidLess::operator()(const TGUID& a, const TGUID& b) const {
    return std::memcmp(&a, &b, sizeof(TGUID)) < 0;
}

// The time is taken before the lock. A known client gets its shared object, a fresh access time
// and one more busy call. A new client's object is made while the lock is held, so two calls from
// one client can never make two objects. When the creator makes nothing, no entry is recorded.
void TROPerClientClassFactory::CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    anInstance.reset();
    const std::int64_t now = DateTimeToMilliseconds(fClock.Now());
    TCriticalSectionGuard guard(fCriticalSection);
    auto it = fInstances.find(aClientID);
    if (it != fInstances.end()) {
        it->second.LastAccessMs = now;
        ++it->second.BusyCalls;
        anInstance = it->second.ServerObject;
        return;
    }
    TROServiceInstance made;
    TROClassFactory::CreateInstance(aClientID, made);
    if (!made)
        return;
    fInstances.emplace(aClientID, TClientInstance{made, now, 1});
    anInstance = std::move(made);
}

// DropAfterCall is asked before the lock is taken. A drop removes the client whatever its busy
// count: other calls still holding the object keep it alive, and no ClientTimedOut notice is sent.
// dropped ends after the guard, outside the lock.
void TROPerClientClassFactory::ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) {
    auto* check = dynamic_cast<IROPerClientReleaseCheck*>(anInstance.get());
    const bool drop = check && check->DropAfterCall();
    const std::int64_t now = DateTimeToMilliseconds(fClock.Now());
    TROServiceInstance dropped;
    {
        TCriticalSectionGuard guard(fCriticalSection);
        auto it = fInstances.find(aClientID);
        if (it != fInstances.end()) {
            if (drop) {
                dropped = std::move(it->second.ServerObject);
                fInstances.erase(it);
            } else {
                // Keeps the count from going below zero when releases outnumber creations.
                if (it->second.BusyCalls > 0)
                    --it->second.BusyCalls;
                it->second.LastAccessMs = now;
            }
        }
    }
    anInstance.reset();
}

// The predicate runs under the lock for each entry, so it must not call back into the factory.
void TROPerClientClassFactory::DropClients(const std::function<bool(const TGUID&, const TClientInstance&)>& take) {
    std::vector<TROServiceInstance> dropped;
    {
        TCriticalSectionGuard guard(fCriticalSection);
        for (auto it = fInstances.begin(); it != fInstances.end();)
            if (take(it->first, it->second)) {
                dropped.push_back(std::move(it->second.ServerObject));
                it = fInstances.erase(it);
            } else
                ++it;
    }
    // The objects hear of it outside the lock, so a notice may call the factory; every object
    // goes even when a notice fails, and the first failure is passed on.
    std::exception_ptr failure;
    for (TROServiceInstance& object : dropped) {
        if (auto* notice = dynamic_cast<IROPerClientTimeoutNotice*>(object.get())) {
            try {
                notice->ClientTimedOut();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        object.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A client is dropped only with no call running and once idle longer than the timeout. With a 60 s
// timeout and last access at 1000 ms, it goes at the first pass where now is past 61000 ms. With
// timeout 0, any idle client goes at the next pass after its last access.
void TROPerClientClassFactory::TimeoutSessions() {
    const std::int64_t now = DateTimeToMilliseconds(fClock.Now());
    const std::int64_t timeoutMs = std::int64_t(fTimeoutSeconds) * 1000;
    DropClients(
        [&](const TGUID&, const TClientInstance& e) { return e.BusyCalls == 0 && now > e.LastAccessMs + timeoutMs; });
}

// Drops the client even while a call is still using its object.
void TROPerClientClassFactory::TimeoutSession(const TGUID& aClientID) {
    DropClients([&](const TGUID& id, const TClientInstance&) { return id == aClientID; });
}

// Returns early rather than create the list. Items() gives a copy, so each TimeoutSession, and the
// notices it sends, runs without the list's lock.
void TROPerClientClassFactory::TimeoutAllSessions(const TGUID& aClientID) {
    if (!ClassFactoryListExists())
        return;
    for (const std::shared_ptr<IROClassFactory>& factory : ClassFactoryList().Items()) {
        auto perClient = std::dynamic_pointer_cast<IROPerClientClassFactory>(factory);
        // The factory an RTTI factory made is not listed under its own name.
        if (!perClient)
            if (auto rtti = std::dynamic_pointer_cast<TRORTTIClassFactory>(factory))
                perClient = std::dynamic_pointer_cast<IROPerClientClassFactory>(rtti->MadeRealFactory());
        if (perClient)
            perClient->TimeoutSession(aClientID);
    }
}

// ---- The factory list ---------------------------------------------------------------------

int TROClassFactoryList::IndexOfInterfaceName(const String& anInterfaceName) const {
    // The caller must hold fMRW. Names are compared without regard to case.
    for (size_t i = 0; i < fItems.size(); ++i)
        if (AnsiSameText(fItems[i]->GetInterfaceName(), anInterfaceName))
            return int(i);
    return -1;
}

// The second check under the write lock covers a factory of the same name added between the two
// guards, so each name appears once. When the name is already listed, the existing index is
// returned and aClassFactory is not kept.
int TROClassFactoryList::Add(const std::shared_ptr<IROClassFactory>& aClassFactory) {
    if (!aClassFactory)
        throw EROException(u"No class factory to add");
    const String name = aClassFactory->GetInterfaceName();
    {
        TReadGuard read(fMRW);
        int index = IndexOfInterfaceName(name);
        if (index >= 0)
            return index;
    }
    TWriteGuard write(fMRW);
    int index = IndexOfInterfaceName(name);
    if (index >= 0)
        return index;
    fItems.push_back(aClassFactory);
    return int(fItems.size()) - 1;
}

// Looks in this order: listed name, then the aliases of ZeroConfig factories, then a new RTTI
// factory. The RTTI factory is made outside the lock. Add only appends, so the index it returns
// still names that factory when read under the new read lock.
std::shared_ptr<IROClassFactory> TROClassFactoryList::FindClassFactoryByInterfaceName(const String& anInterfaceName) {
    {
        TReadGuard read(fMRW);
        int index = IndexOfInterfaceName(anInterfaceName);
        if (index >= 0)
            return fItems[size_t(index)];
        for (const auto& factory : fItems)
            if (auto zero = std::dynamic_pointer_cast<IROClassFactory_ZeroConfig>(factory))
                if (zero->IsInterfaceNameSupported(anInterfaceName))
                    return factory;
    }
    std::shared_ptr<IROClassFactory> made = CreateRTTIClassFactory(anInterfaceName);
    if (!made)
        return nullptr;
    // The list keeps the first factory of a name; a thread that lost the race uses the listed one.
    int index = Add(made);
    TReadGuard read(fMRW);
    return fItems[size_t(index)];
}

// The same lookup, including RTTI creation, but an unknown name raises instead of returning nil.
std::shared_ptr<IROClassFactory> TROClassFactoryList::GetClassFactoryByInterfaceName(const String& anInterfaceName) {
    std::shared_ptr<IROClassFactory> factory = FindClassFactoryByInterfaceName(anInterfaceName);
    if (!factory)
        throw EROException(SClassFactoryNotFound, {anInterfaceName});
    return factory;
}

// Listed names come first, in list order, then the ZeroConf names. The two parts are not merged or
// deduplicated against each other.
std::shared_ptr<IROStrings> TROClassFactoryList::GetNames() {
    std::shared_ptr<IROStrings> names = NewROStrings();
    {
        TReadGuard read(fMRW);
        for (const auto& factory : fItems)
            names->Add(factory->GetInterfaceName());
    }
    names->AddStrings(*GetZeroConfNames());
    return names;
}

// Sorted with duplicates ignored, so an alias given by several factories or services appears once.
std::shared_ptr<IROStrings> TROClassFactoryList::GetZeroConfNames() {
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->Duplicates = dupIgnore;
    {
        TReadGuard read(fMRW);
        for (const auto& factory : fItems)
            if (auto zero = std::dynamic_pointer_cast<IROClassFactory_ZeroConfig>(factory))
                for (const String& alias : zero->GetAliasNames())
                    list->Add(alias);
    }
    GetServiceZeroConfNames(list.get(), String());
    return NewROStringsFromList(list.release(), true);
}

// Looks only at the listed names, not at aliases, and makes no RTTI factory. Nil for an unlisted
// name or a factory without aliases; otherwise the caller owns the list.
std::unique_ptr<TStringList> TROClassFactoryList::GetRegisteredZeroConfNames(const String& anInterfaceName) {
    TReadGuard read(fMRW);
    int index = IndexOfInterfaceName(anInterfaceName);
    if (index < 0)
        return nullptr;
    auto zero = std::dynamic_pointer_cast<IROClassFactory_ZeroConfig>(fItems[size_t(index)]);
    if (!zero)
        return nullptr;
    auto list = std::make_unique<TStringList>();
    for (const String& alias : zero->GetAliasNames())
        list->Add(alias);
    return list;
}

int TROClassFactoryList::Count() {
    TReadGuard read(fMRW);
    return int(fItems.size());
}

// A copy taken under the read lock, which callers can walk while the list changes.
std::vector<std::shared_ptr<IROClassFactory>> TROClassFactoryList::Items() {
    TReadGuard read(fMRW);
    return fItems;
}

namespace {
// ListPtr is the lock-free fast path for reads; ListOwner owns the list; ListMutex guards making
// and freeing it.
std::mutex ListMutex;
std::unique_ptr<TROClassFactoryList> ListOwner;
std::atomic<TROClassFactoryList*> ListPtr{nullptr};
} // namespace

// Double-checked creation. The acquire load pairs with the release store, so a thread that sees
// the pointer also sees a fully built list.
TROClassFactoryList& ClassFactoryList() {
    if (TROClassFactoryList* p = ListPtr.load(std::memory_order_acquire))
        return *p;
    std::lock_guard lock(ListMutex);
    if (!ListOwner) {
        ListOwner = std::make_unique<TROClassFactoryList>();
        ListPtr.store(ListOwner.get(), std::memory_order_release);
    }
    return *ListOwner;
}

bool ClassFactoryListExists() {
    return ListPtr.load(std::memory_order_acquire) != nullptr;
}

// The pointer is cleared before the list is destroyed. A later ClassFactoryList call makes a new,
// empty list.
void FreeClassFactoryList() {
    std::lock_guard lock(ListMutex);
    ListPtr.store(nullptr, std::memory_order_release);
    ListOwner.reset();
}

std::shared_ptr<IROClassFactory> GetClassFactory(const String& anInterfaceName) {
    return ClassFactoryList().GetClassFactoryByInterfaceName(anInterfaceName);
}

// Does not create the list. When the list exists, though, the lookup may create and register an
// RTTI factory.
bool HasClassFactory(const String& anInterfaceName) {
    if (!ClassFactoryListExists())
        return false;
    return ClassFactoryList().FindClassFactoryByInterfaceName(anInterfaceName) != nullptr;
}

int RegisterClassFactory(const std::shared_ptr<IROClassFactory>& aClassFactory) {
    return ClassFactoryList().Add(aClassFactory);
}

std::shared_ptr<IROStrings> GetClassFactoryNames() {
    return ClassFactoryList().GetNames();
}

// ---- TROInvoker ---------------------------------------------------------------------------

bool TROInvoker::HandleMessage(const std::shared_ptr<IROClassFactory>& aFactory,
                               const std::shared_ptr<IROMessage>& aMessage,
                               const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions& oResponseOptions) {
    return CustomHandleMessage(aFactory, aMessage, aTransport, oResponseOptions);
}

// A message named "RegisterEventClient" gives "Invoke_RegisterEventClient".
String TROInvoker::GetInvokeMethodName(const std::shared_ptr<IROMessage>& aMessage) {
    return u"Invoke_" + aMessage->GetMessageName();
}

// Only these five names resolve, compared without regard to case. RegisterClient and
// UnregisterClient run the same methods as the event-client calls. Any other name gives nullptr,
// which CustomHandleMessage raises as an unknown method.
TMessageInvokeMethod TROInvoker::MethodAddress(const String& aName) const {
    static const struct {
        const char16_t* Name;
        TMessageInvokeMethod Method;
    } methods[] = {
        {u"Invoke_RegisterEventClient", &TROInvoker::Invoke_RegisterEventClient},
        {u"Invoke_UnregisterEventClient", &TROInvoker::Invoke_UnregisterEventClient},
        {u"Invoke_RegisterClient", &TROInvoker::Invoke_RegisterEventClient},
        {u"Invoke_UnregisterClient", &TROInvoker::Invoke_UnregisterEventClient},
        {u"Invoke_GetEventsData", &TROInvoker::Invoke_GetEventsData},
    };
    for (const auto& m : methods)
        if (SameText(aName, m.Name))
            return m.Method;
    return nullptr;
}

namespace {

constexpr const char16_t* SEventsLibrary = u"Library";
constexpr const char16_t* SEventsService = u"Service";

// An instance that is not an events broker raises EInvalidCast before anything is read from the
// message.
IROServerEventsBroker& EventsBroker(const TROServiceInstance& anInstance) {
    auto* broker = dynamic_cast<IROServerEventsBroker*>(anInstance.get());
    if (!broker)
        throw EInvalidCast(u"Invalid class typecast");
    return *broker;
}

/// Reads "ClientID" and "EventTypes", runs the step when registration is allowed and answers
/// without a response.
template <class Step>
void EventClientCall(const TROServiceInstance& anInstance, IROMessage& aMessage,
                     const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions& oResponseOptions,
                     const String& anAnswerName, Step aStep) {
    // Both values are read and the answer is built even when registration is refused, so the
    // client sees the same outcome either way. roNoResponse marks that no reply is sent.
    IROServerEventsBroker& broker = EventsBroker(anInstance);
    String clientID, eventTypes;
    aMessage.ReadUnicodeString(u"ClientID", clientID, -1);
    aMessage.ReadUnicodeString(u"EventTypes", eventTypes, -1);
    if (broker.AllowRemoteEventsRegistration())
        aStep(broker, clientID, eventTypes);
    aMessage.InitializeResponseMessage(aTransport, SEventsLibrary, SEventsService, anAnswerName);
    aMessage.Finalize();
    oResponseOptions.Include(roNoResponse);
}

} // namespace

void TROInvoker::Invoke_RegisterEventClient(const TROServiceInstance& anInstance,
                                            const std::shared_ptr<IROMessage>& aMessage,
                                            const std::shared_ptr<IROTransport>& aTransport,
                                            TROResponseOptions& oResponseOptions) {
    EventClientCall(anInstance, *aMessage, aTransport, oResponseOptions, u"RegisterEventClientResponse",
                    [](IROServerEventsBroker& broker, const String& id, const String& types) {
                        broker.RegisterEventClient(id, types);
                    });
}

void TROInvoker::Invoke_UnregisterEventClient(const TROServiceInstance& anInstance,
                                              const std::shared_ptr<IROMessage>& aMessage,
                                              const std::shared_ptr<IROTransport>& aTransport,
                                              TROResponseOptions& oResponseOptions) {
    EventClientCall(anInstance, *aMessage, aTransport, oResponseOptions, u"UnregisterEventClientResponse",
                    [](IROServerEventsBroker& broker, const String& id, const String& types) {
                        broker.UnregisterEventClient(id, types);
                    });
}

// Unlike the register calls, it leaves the response options alone, so the result and event data
// reach the client.
void TROInvoker::Invoke_GetEventsData(const TROServiceInstance& anInstance, const std::shared_ptr<IROMessage>& aMessage,
                                      const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions&) {
    IROServerEventsBroker& broker = EventsBroker(anInstance);
    String clientID;
    aMessage->ReadUnicodeString(u"ClientID", clientID, -1);
    std::unique_ptr<TROBinaryMemoryStream> events;
    const std::int32_t result = broker.GetEventsData(clientID, events);
    aMessage->InitializeResponseMessage(aTransport, SEventsLibrary, SEventsService, u"GetEventsDataResponse");
    aMessage->WriteInteger(u"Result", otSLong, result, -1);
    aMessage->WriteBinary(u"EventsData", events.get(), -1);
    aMessage->Finalize();
}

// The abstract check and method lookup run before any instance exists, so a rejected call never
// takes an object from the factory.
bool TROInvoker::CustomHandleMessage(const std::shared_ptr<IROClassFactory>& aFactory,
                                     const std::shared_ptr<IROMessage>& aMessage,
                                     const std::shared_ptr<IROTransport>& aTransport,
                                     TROResponseOptions& oResponseOptions) {
    if (fAbstract)
        throw EROException(SAbstractService, {aFactory->GetInterfaceName()});
    TMessageInvokeMethod method = MethodAddress(GetInvokeMethodName(aMessage));
    if (!method)
        throw EROUnknownServiceMethod(aMessage->GetMessageName(), aFactory->GetInterfaceName());

    TROServiceInstance instance;
    // Declared before CreateInstance, so every exit after a non-nil instance is made hands it
    // back, whether the method or AfterInvoke throws. A nil instance is not released, which a
    // synchronized singleton needs because it has already returned its lock.
    const TScopeExit release([&] {
        if (instance) {
            TGUID clientID = aMessage->GetClientID();
            aFactory->ReleaseInstance(clientID, instance);
            instance.reset();
        }
    });
    aFactory->CreateInstance(aMessage->GetClientID(), instance);
    if (!instance)
        throw EROException(SNoInstance, {aMessage->GetInterfaceName()});
    // Only exceptions derived from Exception reach AfterInvoke before being rethrown. Any other
    // exception skips AfterInvoke, but the instance is still released.
    try {
        BeforeInvoke(method, instance, aFactory, aMessage, aTransport);
        (this->*method)(instance, aMessage, aTransport, oResponseOptions);
    } catch (const Exception& e) {
        AfterInvoke(method, instance, aFactory, aMessage, aTransport, &e);
        throw;
    }
    AfterInvoke(method, instance, aFactory, aMessage, aTransport, nullptr);
    return true;
}

// Activation runs before the dispatch information is passed, so the object is activated for this
// client first.
void TROInvoker::BeforeInvoke(TMessageInvokeMethod, const TROServiceInstance& anInstance,
                              const std::shared_ptr<IROClassFactory>&, const std::shared_ptr<IROMessage>& aMessage,
                              const std::shared_ptr<IROTransport>& aTransport) {
    if (auto* activation = dynamic_cast<IROObjectActivation*>(anInstance.get()))
        activation->_OnActivate(aMessage->GetClientID(), aMessage);
    if (auto* notifier = dynamic_cast<IRODispatchNotifier*>(anInstance.get()))
        notifier->GetDispatchInfo(aTransport, aMessage);
}

// Deactivation runs whether or not the call failed; the exception argument goes unused here.
void TROInvoker::AfterInvoke(TMessageInvokeMethod, const TROServiceInstance& anInstance,
                             const std::shared_ptr<IROClassFactory>&, const std::shared_ptr<IROMessage>& aMessage,
                             const std::shared_ptr<IROTransport>&, const Exception*) {
    if (auto* activation = dynamic_cast<IROObjectActivation*>(anInstance.get()))
        activation->_OnDeactivate(aMessage->GetClientID());
}

// An empty role list lets any service through. When roles are required, a service without
// IRORolesAwareService is refused; otherwise ServiceValidateRoles decides.
void TROInvoker::CheckRoles(const TROServiceInstance& anInstance, const std::vector<String>& aRoles) {
    if (aRoles.empty())
        return;
    auto* aware = dynamic_cast<IRORolesAwareService*>(anInstance.get());
    if (!aware)
        throw SessionDoesNotHaveRequiredRolesException(SMissingRoles);
    aware->ServiceValidateRoles(aRoles);
}

// ---- TRORemotable -------------------------------------------------------------------------

void TRORetainedObjects::Add(TObject* anObject) {
    // Pointers are recorded, not owned, and duplicates are kept. An object added twice needs two
    // Removes before Contains reports false.
    std::lock_guard lock(fLock);
    fObjects.push_back(anObject);
}

// Removes only the first occurrence; an unknown pointer is ignored.
void TRORetainedObjects::Remove(TObject* anObject) {
    std::lock_guard lock(fLock);
    auto it = std::find(fObjects.begin(), fObjects.end(), anObject);
    if (it != fObjects.end())
        fObjects.erase(it);
}

bool TRORetainedObjects::Contains(const TObject* anObject) const {
    std::lock_guard lock(fLock);
    return std::find(fObjects.begin(), fObjects.end(), anObject) != fObjects.end();
}

// Only records the pointer in fRetained; no ownership is taken here.
void TRORemotable::RetainObject(TObject* anObject) {
    fRetained.Add(anObject);
}

void TRORemotable::ReleaseObject(TObject* anObject) {
    fRetained.Remove(anObject);
}

bool TRORemotable::IsRetained(const TObject* anObject) const {
    return fRetained.Contains(anObject);
}

} // namespace vgl
