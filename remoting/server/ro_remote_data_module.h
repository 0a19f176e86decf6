#pragma once
// TRORemoteDataModule: the component base of service implementations. It takes part in every
// call (activation, dispatch information, deactivation), binds the caller's session when it has
// a session manager, validates roles, keeps the objects the service retains beyond the call and
// frees itself when its last reference goes.
//
// A module made by a singleton or per-client factory serves calls side by side, so what belongs
// to a call (client ID, session, transport) is kept for the calling thread from activation to
// deactivation, never in the module itself. The label service has no session manager: its calls
// run without a session.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/guid.h"
#include "remoting/server/ro_class_factories.h"
#include "remoting/server/ro_event_repository.h"
#include "remoting/server/ro_sessions.h"

namespace vgl {

class IROMessage;

using TActivateEvent =
    std::function<void(const TGUID& aClientID, TROSession* aSession, const std::shared_ptr<IROMessage>& aMessage)>;
using TDeactivateEvent = std::function<void(const TGUID& aClientID, TROSession* aSession)>;
using TGetDispatchInfoEvent =
    std::function<void(const std::shared_ptr<IROTransport>& aTransport, const std::shared_ptr<IROMessage>& aMessage)>;
using TValidateRolesEvent = std::function<void(const std::vector<String>& aRequiredRoles, bool& aAllowed)>;
using TEventClientEvent = std::function<void(const TGUID& aClientID, const String& anEventTypes)>;

class TRORemoteDataModule : public TComponent,
                            public virtual IROService,
                            public IRORolesAwareService,
                            public IROObjectRetainer,
                            public IRODispatchNotifier,
                            public IROObjectActivation,
                            public IROServerEventsBroker {
    VGL_CLASS(TRORemoteDataModule, TComponent)

    /// LegacyEvents set, reference count 0.
    explicit TRORemoteDataModule(TComponent* aOwner = nullptr);
    ~TRORemoteDataModule() override;

    /// Atomic; -1 without effect at design time. _Release frees the module at 0.
    std::int32_t _AddRef();
    std::int32_t _Release();
    std::int32_t RefCount() const { return fRefCount.load(); }

    bool RequiresSession() const { return fRequiresSession; }
    void SetRequiresSession(bool value) { fRequiresSession = value; }
    bool LegacyEvents() const { return fLegacyEvents; }
    void SetLegacyEvents(bool value) { fLegacyEvents = value; }
    /// The client ID of the calling thread's call (null outside a call).
    TGUID ClientID() const;
    /// The transport of the calling thread's call, from dispatch to deactivation.
    std::shared_ptr<IROTransport> Transport() const;

    /// Where calls find their sessions; none: calls run without one. The module hears when the
    /// manager is freed and forgets it.
    TROCustomSessionManager* SessionManager() const { return fSessionManager.load(); }
    void SetSessionManager(TROCustomSessionManager* aManager);

    /// Where event clients are registered and their events fetched; the module hears when it
    /// is freed and forgets it.
    TROEventRepository* EventRepository() const { return fEventRepository.load(); }
    void SetEventRepository(TROEventRepository* aRepository);

    TActivateEvent OnActivate;
    TEventClientEvent OnBeforeRegisterEventClient;
    TEventClientEvent OnBeforeUnregisterEventClient;
    TDeactivateEvent OnDeactivate;
    TGetDispatchInfoEvent OnGetDispatchInfo;
    TValidateRolesEvent OnValidateRoles;

    /// Stores the client ID, runs DoOnActivate, then fires OnActivate.
    void _OnActivate(const TGUID& aClientID, const std::shared_ptr<IROMessage>& aMessage) override;
    /// Fires OnDeactivate, then runs DoOnDeactivate.
    void _OnDeactivate(const TGUID& aClientID) override;
    /// Fires OnGetDispatchInfo, then keeps the transport.
    void GetDispatchInfo(const std::shared_ptr<IROTransport>& aTransport,
                         const std::shared_ptr<IROMessage>& aMessage) override;
    /// Allowed without required roles; otherwise only with a session whose roles match
    /// (RolesMatch). OnValidateRoles may change the verdict; a refusal raises
    /// SessionDoesNotHaveRequiredRolesException.
    void ServiceValidateRoles(const std::vector<String>& aRoles) override;

    /// Reads the client ID as a GUID (only with the event or a repository), fires
    /// OnBeforeRegisterEventClient, then adds the session to the repository (with the call's
    /// transport when it is an active event server), the event types as event sink.
    void RegisterEventClient(const String& aClientID, const String& anEventTypes) override;
    void RegisterEventClient(const TGUID& aClientID, const String& anEventTypes);
    void RegisterEventClient(const TROSession& aSession, const String& anEventTypes);
    /// The same with OnBeforeUnregisterEventClient and RemoveSession.
    void UnregisterEventClient(const String& aClientID, const String& anEventTypes) override;
    void UnregisterEventClient(const TGUID& aClientID, const String& anEventTypes);
    void UnregisterEventClient(const TROSession& aSession, const String& anEventTypes);
    /// 0 without a repository; otherwise the repository's events of the call's session
    /// (GetSession) in a new stream.
    std::int32_t GetEventsData(const String& aClientID, std::unique_ptr<TROBinaryMemoryStream>& oEventsData) override;
    /// LegacyEvents.
    bool AllowRemoteEventsRegistration() override { return fLegacyEvents; }

    void RetainObject(TObject* anObject) override;
    void ReleaseObject(TObject* anObject) override;
    bool IsRetained(const TObject* anObject) const override;

    /// The session of the calling thread's call; without one, a module that does not require a
    /// session asks its manager to create it. Still none: EROException "The session has not been
    /// initialized." (followed by " <name>.SessionManager property is set to nil." without a
    /// manager).
    TROSession* GetSession();
    /// GetSession, result discarded.
    void CreateSession() { GetSession(); }
    /// The call's session is deleted at deactivation.
    void DestroySession();
    /// Whether the manager has a session of the call's client; EROException "<name>.SessionManager
    /// property is set to nil." without a manager.
    bool IsSessionPresent();

    /// Runs the method on the thread that serves the application's queue and waits for it
    /// (platform/rtl/synchronize.h); directly when no thread serves it.
    void Synchronize(const TThreadMethod& aMethod) { ::vgl::Synchronize(aMethod); }
    /// Whether the call would bind a session: true without a message, else unless the message
    /// name is "GetDescriptor".
    virtual bool CustomRequireSession(const std::shared_ptr<IROMessage>& aMessage);

    /// The role walk of ServiceValidateRoles: each required role trimmed (empty ones skipped);
    /// "!" marks a forbidden role; roles compare ASCII case-insensitively. True when every
    /// needed role is held and no forbidden one.
    static bool RolesMatch(const std::vector<String>& aRequiredRoles, const std::vector<String>& aSessionRoles);

protected:
    /// Binds the call's session when the message needs one (CustomRequireSession): the
    /// manager's session of the client ID, or a new one made on the first GetSession.
    /// RequiresSession without a session: SessionNotFoundException "Session {…} could not be
    /// found"; without a manager: EROException "SessionManager required, but not assigned".
    virtual void DoOnActivate(const std::shared_ptr<IROMessage>& aMessage);
    /// Releases the session (deletes it after DestroySession) and the transport.
    virtual void DoOnDeactivate();
    void Notification(TComponent* aComponent, TOperation anOperation) override;

private:
    /// What belongs to one call.
    struct TCallState {
        TGUID ClientID{};
        TROSessionRef Session;
        bool NewSession = false;
        bool DestroySession = false;
        std::shared_ptr<IROTransport> Transport;
    };
    bool Designing() const;
    /// The calling thread's call state (made when missing); stable until EndCall.
    TCallState& Call();
    /// The calling thread's call state, none outside a call.
    const TCallState* FindCall() const;
    void EndCall();

    std::atomic<std::int32_t> fRefCount{0};
    bool fRequiresSession = false;
    bool fLegacyEvents = true;
    std::atomic<TROCustomSessionManager*> fSessionManager{nullptr};
    std::atomic<TROEventRepository*> fEventRepository{nullptr};
    mutable std::mutex fCallsLock;
    std::unordered_map<std::thread::id, TCallState> fCalls;
    TRORetainedObjects fRetained;
};

/// Keeps a service class in the program for the service search: adds it to the RTTI context.
void RegisterServiceClass(TClass aServiceClass);

} // namespace vgl
