#pragma once
// Class factories, the process-wide factory list and the invoker base.
//
// A class factory stands for one service: it knows the service's interface name, makes the
// object that serves one call and releases it afterwards, and owns the invoker that calls the
// service's operations. Every factory of the process is in one list, keyed by interface name
// without regard to case; a name the list does not know is offered to the RTTI support, which
// makes a factory for a service class it finds (ro_rtti_server.h).
//
// Service objects travel as TROServiceInstance, a shared reference over the object's own count
// (TRORemotable and TRORemoteDataModule count themselves); "offers X" is a dynamic_cast of the
// object to X.
//
// Besides the per-call factory there are four kinds that keep service objects between calls: a
// singleton, a synchronized singleton (one call at a time), a pool and one object per client.
// The RTTI factory picks one of them by the service class's factory-kind attribute
// (ro_rtti_server.h).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/guid.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/synchronize.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_interfaced_object.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/server/ro_clock.h"

namespace vgl {

class IROMessage;
class IROStrings;

enum TROResponseOption { roNoResponse, roDontEncrypt };
VGL_DECLARE_ENUM(TROResponseOption);
/// What a dispatch reports about its answer: not to be sent, or not to be encrypted.
VGL_DECLARE_SET(TROResponseOptions, TROResponseOption);

/// A service object held for one call.
using TROServiceInstance = std::shared_ptr<TObject>;

// ---- Interfaces a service object may offer -------------------------------------------------

class IROObjectActivation {
public:
    virtual ~IROObjectActivation() = default;
    virtual void _OnActivate(const TGUID& aClientID, const std::shared_ptr<IROMessage>& aMessage) = 0;
    virtual void _OnDeactivate(const TGUID& aClientID) = 0;
};

class IRODispatchNotifier {
public:
    virtual ~IRODispatchNotifier() = default;
    virtual void GetDispatchInfo(const std::shared_ptr<IROTransport>& aTransport,
                                 const std::shared_ptr<IROMessage>& aMessage) = 0;
};

class IRORolesAwareService {
public:
    virtual ~IRORolesAwareService() = default;
    /// Raises SessionDoesNotHaveRequiredRolesException when the roles do not match.
    virtual void ServiceValidateRoles(const std::vector<String>& aRoles) = 0;
};

/// Objects a service keeps beyond its call: the invoker does not free them.
class IROObjectRetainer {
public:
    virtual ~IROObjectRetainer() = default;
    virtual void RetainObject(TObject* anObject) = 0;
    virtual void ReleaseObject(TObject* anObject) = 0;
    virtual bool IsRetained(const TObject* anObject) const = 0;
};

/// The retained objects of one service, under their own lock (services run on request threads).
class TRORetainedObjects {
public:
    void Add(TObject* anObject);
    /// Removes one entry of the object; nothing when it is not held.
    void Remove(TObject* anObject);
    bool Contains(const TObject* anObject) const;

private:
    mutable std::mutex fLock;
    std::vector<TObject*> fObjects;
};

// ---- Factories and invokers ----------------------------------------------------------------

class IROClassFactory;

class IROInvoker {
public:
    virtual ~IROInvoker() = default;
    /// Calls the operation the message names; true when the call produced its answer.
    virtual bool HandleMessage(const std::shared_ptr<IROClassFactory>& aFactory,
                               const std::shared_ptr<IROMessage>& aMessage,
                               const std::shared_ptr<IROTransport>& aTransport,
                               TROResponseOptions& oResponseOptions) = 0;
};

class IROClassFactory {
public:
    virtual ~IROClassFactory() = default;
    virtual void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) = 0;
    virtual void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) = 0;
    virtual String GetInterfaceName() const = 0;
    virtual std::shared_ptr<IROInvoker> GetInvoker() = 0;
};

class IROClassFactory_ZeroConfig {
public:
    virtual ~IROClassFactory_ZeroConfig() = default;
    virtual bool IsInterfaceNameSupported(const String& aName) const = 0;
    virtual void RegisterInterfaceName(const String& aName) = 0;
    virtual void UnregisterInterfaceName(const String& aName) = 0;
    /// A copy of the alias names.
    virtual std::vector<String> GetAliasNames() const = 0;
};

/// Makes a service object; the instance stays empty when the routine makes none.
using TRORemotableCreatorFunc = std::function<void(TROServiceInstance& anInstance)>;

class TROInvoker;
/// Makes the invoker of a factory (InvokerClassOf<T>).
using TROInvokerClass = std::shared_ptr<TROInvoker> (*)();
template <class T> std::shared_ptr<TROInvoker> InvokerClassOfImpl() {
    return std::make_shared<T>();
}
template <class T> constexpr TROInvokerClass InvokerClassOf() {
    return &InvokerClassOfImpl<T>;
}

/// "_" in front when missing; a name that ends neither with "._tcp." nor "._udp." gets
/// "_rosvc." (unless it ends with it) and then "_tcp." (both ends compared with case).
String MakeZeroConfName(const String& aName);

/// The per-call factory: every CreateInstance makes a new object.
class TROClassFactory : public IROClassFactory,
                        public IROClassFactory_ZeroConfig,
                        public std::enable_shared_from_this<TROClassFactory> {
public:
    /// Makes the factory and offers it to the factory list (which keeps the first factory of a
    /// name). ResetCache runs before the factory is listed.
    static std::shared_ptr<TROClassFactory>
    Create(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc, TROInvokerClass anInvokerClass);
    ~TROClassFactory() override;

    /// Flags the type registry for rebuilding (it re-reads the RTTI context on its next use).
    virtual void ResetCache();
    /// Calls the RTTI creator when one is set, else the creator routine; the client ID is not
    /// used.
    void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Drops the caller's reference.
    void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    String GetInterfaceName() const override { return fInterfaceName; }
    /// The invoker, made once with the factory.
    std::shared_ptr<IROInvoker> GetInvoker() override;

    bool IsInterfaceNameSupported(const String& aName) const override;
    /// Adds MakeZeroConfName(aName).
    void RegisterInterfaceName(const String& aName) override;
    /// Deletes the first alias equal to aName exactly as passed.
    void UnregisterInterfaceName(const String& aName) override;
    std::vector<String> GetAliasNames() const override;

    /// Used instead of the creator routine when set (the RTTI factories set it).
    void SetRTTICreatorFunc(TRORemotableCreatorFunc aFunc) { fRTTICreatorFunc = std::move(aFunc); }

protected:
    TROClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                    TROInvokerClass anInvokerClass);
    /// Makes a factory of class F, runs its ResetCache when asked and offers it to the list.
    template <class F, class... A> static std::shared_ptr<F> Construct(bool resetCache, A&&... args) {
        std::shared_ptr<F> made(new F(std::forward<A>(args)...));
        if (resetCache)
            made->ResetCache();
        Register(made);
        return made;
    }

private:
    static void Register(const std::shared_ptr<IROClassFactory>& aFactory);

    TRORemotableCreatorFunc fCreatorFunc;
    String fInterfaceName;
    std::shared_ptr<IROInvoker> fInvoker;
    mutable std::mutex fAliasLock;
    TStringList fAliasNames;
    TRORemotableCreatorFunc fRTTICreatorFunc;
};

// ---- Factory kinds that keep their objects ---------------------------------------------------

/// A pool whose every object is in use refuses the call (pbFail).
VGL_DECLARE_EXCEPTION(EROPoolNoFreeObjects, EROException);

/// What a pool does for a call when every object is in use: fail, wait (in steps of 500 ms,
/// without limit), or make one more object that lives for that call only.
enum TROPoolBehavior { pbFail, pbWait, pbCreateAdditional };
VGL_DECLARE_ENUM(TROPoolBehavior);

class IROPooledClassFactory {
public:
    virtual ~IROPooledClassFactory() = default;
    /// Frees every entry and drops its object (a call that holds one keeps it until it ends).
    virtual void ClearPool() = 0;
};

class IROPerClientClassFactory {
public:
    virtual ~IROPerClientClassFactory() = default;
    /// Drops the object of that client, busy or not.
    virtual void TimeoutSession(const TGUID& aClientID) = 0;
    /// Drops the object of every client that is idle and was last served longer ago than the
    /// factory's timeout.
    virtual void TimeoutSessions() = 0;
};

/// Offered by a service object of a per-client factory that may ask to be dropped as its call
/// ends (for instance when the client logged out).
class IROPerClientReleaseCheck {
public:
    virtual ~IROPerClientReleaseCheck() = default;
    /// True: the factory forgets the client when the call releases the object.
    virtual bool DropAfterCall() = 0;
};

/// Offered by a service object of a per-client factory that wants to hear that its client
/// timed out, just before the factory drops it.
class IROPerClientTimeoutNotice {
public:
    virtual ~IROPerClientTimeoutNotice() = default;
    virtual void ClientTimedOut() = 0;
};

/// One object for every call, made on the first call; the calls run on it concurrently.
class TROSingletonClassFactory : public TROClassFactory {
public:
    /// Makes the factory and offers it to the factory list.
    static std::shared_ptr<TROSingletonClassFactory>
    Create(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc, TROInvokerClass anInvokerClass);
    TROSingletonClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                             TROInvokerClass anInvokerClass);

    /// Makes the object under the factory's lock when there is none yet; hands it out.
    void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Drops only the caller's reference: the object lives as long as the factory.
    void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;

private:
    TCriticalSection fCriticalSection;
    TROServiceInstance fInstance;
};

/// A singleton whose calls run one at a time: CreateInstance takes the call lock, ReleaseInstance
/// (on the same thread) gives it back; a call on another thread waits in CreateInstance.
class TROSynchronizedSingletonClassFactory : public TROSingletonClassFactory {
public:
    static std::shared_ptr<TROSynchronizedSingletonClassFactory>
    Create(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc, TROInvokerClass anInvokerClass);
    using TROSingletonClassFactory::TROSingletonClassFactory;

    /// Takes the call lock, then hands out the object; a failure to make it (or no object) gives
    /// the lock back.
    void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Gives the call lock back; nothing on a thread that does not hold it.
    void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;

private:
    void ReleaseCallLock();

    TCriticalSection fCallLock;
    std::atomic<std::thread::id> fHolder{};
    int fDepth = 0; // changed only by the holder
};

/// A pool entry: the object (none until first needed) and whether a call holds it.
struct TROPoolInterfaceEntry {
    TROServiceInstance fInterface;
    bool fInUse = false;
};

/// Up to PoolSize objects shared by the calls, one call per object at a time; objects are made
/// with the null client ID when first needed (all at once with aPreInitializePool).
class TROPooledClassFactory : public TROClassFactory, public IROPooledClassFactory {
public:
    static std::shared_ptr<TROPooledClassFactory> Create(const String& anInterfaceName,
                                                         const TRORemotableCreatorFunc& aCreatorFunc,
                                                         TROInvokerClass anInvokerClass, std::int32_t aPoolSize,
                                                         TROPoolBehavior aPoolBehavior, bool aPreInitializePool);
    /// Raises EROException "Pool Size must be 1 or higher" for a size below 1.
    TROPooledClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                          TROInvokerClass anInvokerClass, std::int32_t aPoolSize, TROPoolBehavior aPoolBehavior,
                          bool aPreInitializePool);

    /// The first free entry's object. With none free: EROPoolNoFreeObjects "There are no free
    /// objects in the pool for <interface>, all <size> instances are in use. Please try again
    /// later." (pbFail), another try every 500 ms or as soon as an entry is freed (pbWait,
    /// without limit), or an object outside the pool (pbCreateAdditional).
    void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Frees the entry that holds the object; an object outside the pool just loses the caller's
    /// reference.
    void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    void ClearPool() override;

    std::int32_t PoolSize() const { return fPoolSize; }
    TROPoolBehavior PoolBehavior() const { return fPoolBehavior; }

private:
    /// Hands out the object of a free entry (made when the entry has none); false when every
    /// entry is in use. Under the lock.
    bool TakeFreeEntry(TROServiceInstance& anInstance);

    // Entries are added as they are first needed, up to fPoolSize, so a large pool costs
    // nothing until its objects are.
    std::vector<TROPoolInterfaceEntry> fInstances;
    std::mutex fCriticalSection;
    /// Signalled when an entry is freed, so that a waiting call tries again at once.
    std::condition_variable fEntryFreed;
    TROPoolBehavior fPoolBehavior;
    std::int32_t fPoolSize;
};

/// One object per client ID, kept between the client's calls until the client has been idle for
/// the timeout. A thread of the factory ("TROPerClientClassFactory_TimeoutThread") drops timed-out
/// clients every timeout / 10 seconds (at least every 10 seconds).
class TROPerClientClassFactory : public TROClassFactory, public IROPerClientClassFactory {
public:
    static std::shared_ptr<TROPerClientClassFactory> Create(const String& anInterfaceName,
                                                            const TRORemotableCreatorFunc& aCreatorFunc,
                                                            TROInvokerClass anInvokerClass,
                                                            std::int32_t aTimeoutSeconds);
    /// Starts the timeout thread. A timeout below 0 counts as 0.
    TROPerClientClassFactory(const String& anInterfaceName, const TRORemotableCreatorFunc& aCreatorFunc,
                             TROInvokerClass anInvokerClass, std::int32_t aTimeoutSeconds);
    /// Wakes the timeout thread and waits for its end before the clients' objects go.
    ~TROPerClientClassFactory() override;

    /// The client's object, made with its client ID on its first call; stamps the access.
    void CreateInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Stamps the access and marks the call ended. An object that offers
    /// IROPerClientReleaseCheck and answers true is dropped with its client.
    void ReleaseInstance(const TGUID& aClientID, TROServiceInstance& anInstance) override;
    /// Objects that offer IROPerClientTimeoutNotice hear of it first (outside the lock).
    void TimeoutSession(const TGUID& aClientID) override;
    void TimeoutSessions() override;
    /// TimeoutSession for every per-client factory of the factory list, also those that the RTTI
    /// factories made.
    static void TimeoutAllSessions(const TGUID& aClientID);

    std::int32_t TimeoutSeconds() const { return fTimeoutSeconds; }
    /// The timeout thread's wake-up interval in seconds.
    std::uint32_t TimeoutThreadInterval() const { return fTimeoutThreadInterval; }
    /// Changes the thread's wake-up interval (the next pass comes a full interval later).
    void SetWakeUpInterval(std::chrono::milliseconds anInterval);
    /// The clock that stamps accesses and decides time-outs (UtcNow when empty).
    void SetClock(TROUtcClock aClock) { fClock.Set(std::move(aClock)); }
    /// The number of clients that have an object.
    int ClientCount();

private:
    class TimeoutThread;
    struct TClientInstance {
        TROServiceInstance ServerObject;
        std::int64_t LastAccessMs; // UTC, DateTimeToMilliseconds
        /// Calls that hold the object: a client may run calls side by side, and the client is
        /// busy until the last of them ends.
        int BusyCalls;
    };
    /// Takes the entries out (under the lock) that `take` selects, then tells their objects.
    void DropClients(const std::function<bool(const TGUID&, const TClientInstance&)>& take);

    struct GuidLess {
        bool operator()(const TGUID& a, const TGUID& b) const;
    };
    /// By client ID, so that many clients cost no linear searches.
    std::map<TGUID, TClientInstance, GuidLess> fInstances;
    TCriticalSection fCriticalSection;
    TROClockSlot fClock;
    std::int32_t fTimeoutSeconds;
    std::uint32_t fTimeoutThreadInterval;
    std::unique_ptr<TimeoutThread> fTimeoutThread;
};

/// The process's factories under a multi-reader/exclusive-writer lock.
class TROClassFactoryList : public TObject {
public:
    TROClassFactoryList() = default;
    String ClassName() const override { return u"TROClassFactoryList"; }

    /// The index of the listed factory of that interface name (without regard to case); a new
    /// name is appended.
    int Add(const std::shared_ptr<IROClassFactory>& aClassFactory);
    /// By interface name, then by a zero-configuration alias; else (outside the lock) a factory
    /// made by the RTTI support, which is then listed. None when nothing answers.
    std::shared_ptr<IROClassFactory> FindClassFactoryByInterfaceName(const String& anInterfaceName);
    /// As above; EROException "Class factory for interface %s not found" when none.
    std::shared_ptr<IROClassFactory> GetClassFactoryByInterfaceName(const String& anInterfaceName);
    /// The interface names of all factories, then GetZeroConfNames.
    std::shared_ptr<IROStrings> GetNames();
    /// Sorted, without duplicates: the aliases of the listed factories and the
    /// zero-configuration names of the RTTI service cache.
    std::shared_ptr<IROStrings> GetZeroConfNames();
    /// The aliases of the factory of that name; none without such a factory.
    std::unique_ptr<TStringList> GetRegisteredZeroConfNames(const String& anInterfaceName);
    int Count();
    /// A copy of the listed factories, in their order.
    std::vector<std::shared_ptr<IROClassFactory>> Items();

private:
    int IndexOfInterfaceName(const String& anInterfaceName) const;

    TMultiReadExclusiveWriteSynchronizer fMRW;
    std::vector<std::shared_ptr<IROClassFactory>> fItems;
};

/// The process's factory list (made when missing).
TROClassFactoryList& ClassFactoryList();
/// Whether the list exists.
bool ClassFactoryListExists();
/// Frees the list (the server's finalization).
void FreeClassFactoryList();

/// The factory of the name; EROException "Class factory for interface %s not found" when none.
std::shared_ptr<IROClassFactory> GetClassFactory(const String& anInterfaceName);
/// False when the list does not exist yet; may make the RTTI factory.
bool HasClassFactory(const String& anInterfaceName);
int RegisterClassFactory(const std::shared_ptr<IROClassFactory>& aClassFactory);
std::shared_ptr<IROStrings> GetClassFactoryNames();

/// A method of an invoker that handles one message.
using TMessageInvokeMethod = void (TROInvoker::*)(const TROServiceInstance& anInstance,
                                                  const std::shared_ptr<IROMessage>& aMessage,
                                                  const std::shared_ptr<IROTransport>& aTransport,
                                                  TROResponseOptions& oResponseOptions);

/// The invoker base: finds the method that handles a message by name, gets the service object
/// from the factory and calls the method between BeforeInvoke and AfterInvoke.
class TROInvoker : public IROInvoker, public std::enable_shared_from_this<TROInvoker> {
public:
    TROInvoker() = default;
    /// CustomHandleMessage.
    bool HandleMessage(const std::shared_ptr<IROClassFactory>& aFactory, const std::shared_ptr<IROMessage>& aMessage,
                       const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions& oResponseOptions) final;

    /// An abstract service refuses every call.
    bool Abstract() const { return fAbstract; }
    void SetAbstract(bool value) { fAbstract = value; }

    /// An empty role list passes; otherwise the instance must offer IRORolesAwareService, or
    /// SessionDoesNotHaveRequiredRolesException is raised.
    static void CheckRoles(const TROServiceInstance& anInstance, const std::vector<String>& aRoles);

    // Event clients of a service that offers IROServerEventsBroker; any other service raises
    // EInvalidCast before a parameter is read. Each answers with "<name>Response" of library
    // "Library" and interface "Service".
    /// Reads "ClientID" and "EventTypes"; registers when the service allows remote
    /// registration. No answer is sent (roNoResponse).
    void Invoke_RegisterEventClient(const TROServiceInstance& anInstance, const std::shared_ptr<IROMessage>& aMessage,
                                    const std::shared_ptr<IROTransport>& aTransport,
                                    TROResponseOptions& oResponseOptions);
    /// The same for unregistering.
    void Invoke_UnregisterEventClient(const TROServiceInstance& anInstance, const std::shared_ptr<IROMessage>& aMessage,
                                      const std::shared_ptr<IROTransport>& aTransport,
                                      TROResponseOptions& oResponseOptions);
    /// Reads "ClientID"; answers "Result" (the number of events) and "EventsData" (binary).
    void Invoke_GetEventsData(const TROServiceInstance& anInstance, const std::shared_ptr<IROMessage>& aMessage,
                              const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions& oResponseOptions);

protected:
    /// "Invoke_" followed by the message name.
    virtual String GetInvokeMethodName(const std::shared_ptr<IROMessage>& aMessage);
    /// The handling method of that name (ASCII case-insensitive), searched in this class and
    /// its ancestors; none when there is none. The base knows the event-client methods below.
    virtual TMessageInvokeMethod MethodAddress(const String& aName) const;
    virtual bool CustomHandleMessage(const std::shared_ptr<IROClassFactory>& aFactory,
                                     const std::shared_ptr<IROMessage>& aMessage,
                                     const std::shared_ptr<IROTransport>& aTransport,
                                     TROResponseOptions& oResponseOptions);
    /// Activation (IROObjectActivation) with the message's client ID, then dispatch
    /// information (IRODispatchNotifier).
    virtual void BeforeInvoke(TMessageInvokeMethod aMethodPtr, const TROServiceInstance& anInstance,
                              const std::shared_ptr<IROClassFactory>& aFactory,
                              const std::shared_ptr<IROMessage>& aMessage,
                              const std::shared_ptr<IROTransport>& aTransport);
    /// Deactivation (IROObjectActivation); anException is none after a call that succeeded.
    virtual void AfterInvoke(TMessageInvokeMethod aMethodPtr, const TROServiceInstance& anInstance,
                             const std::shared_ptr<IROClassFactory>& aFactory,
                             const std::shared_ptr<IROMessage>& aMessage,
                             const std::shared_ptr<IROTransport>& aTransport, const Exception* anException);
    virtual std::vector<String> GetDefaultServiceRoles() const { return {}; }

private:
    bool fAbstract = false;
};

/// The base of service classes that are plain reference-counted objects.
class TRORemotable : public TROInterfacedObject, public virtual IROService, public IROObjectRetainer {
    VGL_CLASS(TRORemotable, TROInterfacedObject)
    TRORemotable() = default;
    explicit TRORemotable(TComponent*) {}

    /// Appends the object (an object may be listed more than once).
    void RetainObject(TObject* anObject) override;
    /// Removes its first occurrence without freeing it.
    void ReleaseObject(TObject* anObject) override;
    bool IsRetained(const TObject* anObject) const override;

    /// Runs the method on the thread that serves the application's queue and waits for it
    /// (platform/rtl/synchronize.h); directly when no thread serves it.
    void Synchronize(const TThreadMethod& aMethod) { ::vgl::Synchronize(aMethod); }

protected:
    ~TRORemotable() override = default;

private:
    TRORetainedObjects fRetained;
};

} // namespace vgl
