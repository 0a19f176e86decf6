/*
 * Implements a remote service module that keeps one call state per thread (client id, transport,
 * session, new and destroy flags) in a map keyed by thread id, so one module can serve calls side
 * by side. GetDispatchInfo stores the transport and _OnActivate the client id and the looked-up
 * session; _OnDeactivate releases or deletes that session and erases the state. GetSession may
 * create a session lazily, ServiceValidateRoles checks roles with "!" negation, and event-client
 * registration forwards to the attached event repository. Reference counting is off while
 * designing.
 */
#include "remoting/server/ro_remote_data_module.h"

#include <algorithm>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_type_registry.h"

namespace vgl {

VGL_DEFINE_CLASS(TRORemoteDataModule) {
    // RequiresSession is declared with the default false; LegacyEvents has no default.
    b.Property(u"RequiresSession", &TRORemoteDataModule::RequiresSession, &TRORemoteDataModule::SetRequiresSession)
        .Default(false);
    b.Property(u"LegacyEvents", &TRORemoteDataModule::LegacyEvents, &TRORemoteDataModule::SetLegacyEvents);
}

namespace {
constexpr const char16_t* SMissingRoles = u"Session does not have all the required roles for this action.";
constexpr const char16_t* SSessionManagerRequired = u"SessionManager required, but not assigned";
constexpr const char16_t* SSessionNotInitialized = u"The session has not been initialized.";
constexpr const char16_t* SSessionManagerNil = u"SessionManager property is set to nil.";
constexpr const char16_t* SSessionNotFound = u"Session %s could not be found";
} // namespace

TRORemoteDataModule::TRORemoteDataModule(TComponent* aOwner) : TComponent(aOwner) {}

TRORemoteDataModule::~TRORemoteDataModule() {
    // Passing null through both setters drops the links to the shared components before the module
    // goes.
    SetSessionManager(nullptr);
    SetEventRepository(nullptr);
}

bool TRORemoteDataModule::Designing() const {
    return ComponentState().Contains(csDesigning);
}

// While designing, counting is off: -1 is returned and _Release never deletes the module, so its
// owner keeps it.
std::int32_t TRORemoteDataModule::_AddRef() {
    if (Designing())
        return -1;
    // fetch_add returns the old value, so adding one gives the new count (0 becomes 1).
    return fRefCount.fetch_add(1) + 1;
}

std::int32_t TRORemoteDataModule::_Release() {
    if (Designing())
        return -1;
    const std::int32_t count = fRefCount.fetch_sub(1) - 1;
    // The last reference deletes the module; nothing may touch members after this.
    if (count == 0)
        delete this;
    return count;
}

TRORemoteDataModule::TCallState& TRORemoteDataModule::Call() {
    std::lock_guard lock(fCallsLock);
    // Each thread gets its own entry, made empty on first access; FindCall never creates one.
    return fCalls[std::this_thread::get_id()];
}

const TRORemoteDataModule::TCallState* TRORemoteDataModule::FindCall() const {
    std::lock_guard lock(fCallsLock);
    auto it = fCalls.find(std::this_thread::get_id());
    return it == fCalls.end() ? nullptr : &it->second;
}

void TRORemoteDataModule::EndCall() {
    TCallState ended;
    {
        std::lock_guard lock(fCallsLock);
        auto it = fCalls.find(std::this_thread::get_id());
        if (it == fCalls.end())
            return;
        ended = std::move(it->second);
        fCalls.erase(it);
    }
    // What the call held goes outside the lock.
}

TGUID TRORemoteDataModule::ClientID() const {
    const TCallState* call = FindCall();
    // A thread without a call gets a default-constructed TGUID.
    return call ? call->ClientID : TGUID{};
}

std::shared_ptr<IROTransport> TRORemoteDataModule::Transport() const {
    const TCallState* call = FindCall();
    return call ? call->Transport : nullptr;
}

void TRORemoteDataModule::SetSessionManager(TROCustomSessionManager* aManager) {
    // Modules made for calls side by side link to one manager: its list of partners changes
    // under one lock.
    RelinkSharedComponent(*this, fSessionManager, aManager);
}

void TRORemoteDataModule::SetEventRepository(TROEventRepository* aRepository) {
    RelinkSharedComponent(*this, fEventRepository, aRepository);
}

void TRORemoteDataModule::RegisterEventClient(const String& aClientID, const String& anEventTypes) {
    TGUID id{};
    // The id is parsed only when the event or the repository will use it.
    if (OnBeforeRegisterEventClient || EventRepository())
        id = StringToGUID(aClientID);
    if (OnBeforeRegisterEventClient)
        OnBeforeRegisterEventClient(id, anEventTypes);
    TROEventRepository* repository = EventRepository();
    if (!repository)
        return;
    // A transport that also implements IROActiveEventServer is handed to the repository with the
    // session; any other is left out.
    if (auto* active = dynamic_cast<IROActiveEventServer*>(Transport().get()))
        repository->AddSession(id, active, anEventTypes);
    else
        repository->AddSession(id, anEventTypes);
}

void TRORemoteDataModule::RegisterEventClient(const TGUID& aClientID, const String& anEventTypes) {
    RegisterEventClient(GUIDToString(aClientID), anEventTypes);
}

void TRORemoteDataModule::RegisterEventClient(const TROSession& aSession, const String& anEventTypes) {
    RegisterEventClient(GUIDToString(aSession.SessionID()), anEventTypes);
}

void TRORemoteDataModule::UnregisterEventClient(const String& aClientID, const String& anEventTypes) {
    TGUID id{};
    if (OnBeforeUnregisterEventClient || EventRepository())
        id = StringToGUID(aClientID);
    if (OnBeforeUnregisterEventClient)
        OnBeforeUnregisterEventClient(id, anEventTypes);
    if (TROEventRepository* repository = EventRepository())
        repository->RemoveSession(id, anEventTypes);
}

void TRORemoteDataModule::UnregisterEventClient(const TGUID& aClientID, const String& anEventTypes) {
    UnregisterEventClient(GUIDToString(aClientID), anEventTypes);
}

void TRORemoteDataModule::UnregisterEventClient(const TROSession& aSession, const String& anEventTypes) {
    UnregisterEventClient(GUIDToString(aSession.SessionID()), anEventTypes);
}

std::int32_t TRORemoteDataModule::GetEventsData(const String&, std::unique_ptr<TROBinaryMemoryStream>& oEventsData) {
    TROEventRepository* repository = EventRepository();
    // Without a repository 0 is returned and oEventsData is left as passed; otherwise a fresh
    // stream replaces it, and GetSession may create a session or raise.
    if (!repository)
        return 0;
    oEventsData = std::make_unique<TROBinaryMemoryStream>();
    return repository->GetEventData(GetSession()->SessionID(), *oEventsData);
}

void TRORemoteDataModule::Notification(TComponent* aComponent, TOperation anOperation) {
    TComponent::Notification(aComponent, anOperation);
    if (anOperation != opRemove)
        return;
    TROEventRepository* repository = fEventRepository.load();
    // compare_exchange nulls the field only if it still holds the removed component, so one set
    // meanwhile by another thread is kept.
    if (repository && aComponent == repository)
        fEventRepository.compare_exchange_strong(repository, nullptr);
    TROCustomSessionManager* manager = fSessionManager.load();
    if (manager && aComponent == manager)
        fSessionManager.compare_exchange_strong(manager, nullptr);
}

void TRORemoteDataModule::_OnActivate(const TGUID& aClientID, const std::shared_ptr<IROMessage>& aMessage) {
    TCallState& call = Call();
    // The client id is stored before DoOnActivate because the session look-up reads it from the
    // call state.
    call.ClientID = aClientID;
    DoOnActivate(aMessage);
    if (OnActivate)
        OnActivate(aClientID, call.Session.get(), aMessage);
}

void TRORemoteDataModule::_OnDeactivate(const TGUID& aClientID) {
    // The call ends here whatever deactivation raises.
    const TScopeExit end([this] { EndCall(); });
    // FindCall rather than Call, so the event does not create state just to report a null session.
    if (OnDeactivate) {
        const TCallState* call = FindCall();
        OnDeactivate(aClientID, call ? call->Session.get() : nullptr);
    }
    DoOnDeactivate();
}

void TRORemoteDataModule::DoOnActivate(const std::shared_ptr<IROMessage>& aMessage) {
    if (Designing())
        return;
    TCallState& call = Call();
    // A session left from an earlier call on this thread is dropped before the look-up.
    call.Session.reset();
    // When CustomRequireSession says no, neither the look-up nor the RequiresSession check runs.
    if (!CustomRequireSession(aMessage))
        return;
    if (TROCustomSessionManager* manager = SessionManager()) {
        call.NewSession = false;
        call.DestroySession = false;
        call.Session = manager->FindSession(call.ClientID, true);
        if (!call.Session) {
            // A missing session raises SessionNotFoundException naming the client id when sessions
            // are required; otherwise NewSession marks that GetSession may create one, which
            // deactivation then treats as new.
            if (fRequiresSession)
                throw SessionNotFoundException(SSessionNotFound, {GUIDToString(call.ClientID)});
            call.NewSession = true;
        }
    } else if (fRequiresSession)
        throw EROException(SSessionManagerRequired);
}

void TRORemoteDataModule::DoOnDeactivate() {
    if (Designing())
        return;
    TCallState& call = Call();
    TROCustomSessionManager* manager = SessionManager();
    // Three outcomes: a kept session is released with its NewSession flag, a destroyed new one is
    // deleted as temporary, a destroyed existing one is released and then deleted by the id taken
    // before the release.
    if (manager && call.Session) {
        if (!call.DestroySession)
            manager->ReleaseSession(call.Session, call.NewSession);
        else if (call.NewSession)
            manager->DeleteTemporarySession(call.Session);
        else {
            const TGUID id = call.Session->SessionID();
            manager->ReleaseSession(call.Session, false);
            manager->DeleteSession(id, false);
        }
    }
    call.Session.reset();
    call.Transport.reset();
}

void TRORemoteDataModule::GetDispatchInfo(const std::shared_ptr<IROTransport>& aTransport,
                                          const std::shared_ptr<IROMessage>& aMessage) {
    if (OnGetDispatchInfo)
        OnGetDispatchInfo(aTransport, aMessage);
    // The transport is stored after the event, for this thread only; DoOnDeactivate clears it.
    Call().Transport = aTransport;
}

bool TRORemoteDataModule::CustomRequireSession(const std::shared_ptr<IROMessage>& aMessage) {
    // Only a message named GetDescriptor (any case) skips the session; a null message still
    // requires one.
    return !aMessage || !SameText(aMessage->GetMessageName(), u"GetDescriptor");
}

// Example: required {"Admin", " !Guest"} with session {"admin"} gives true; with {"Admin",
// "GUEST"} the negated role is held, giving false. Blank entries are skipped, so no required roles
// gives true.
bool TRORemoteDataModule::RolesMatch(const std::vector<String>& aRequiredRoles,
                                     const std::vector<String>& aSessionRoles) {
    auto held = [&](const String& role) {
        return std::any_of(aSessionRoles.begin(), aSessionRoles.end(),
                           [&](const String& s) { return SameText(s, role); });
    };
    for (const String& required : aRequiredRoles) {
        String role = Trim(required);
        if (role.empty())
            continue;
        if (role[0] == u'!') {
            if (held(TrimLeft(role.substr(1))))
                return false;
        } else if (!held(role))
            return false;
    }
    return true;
}

void TRORemoteDataModule::ServiceValidateRoles(const std::vector<String>& aRoles) {
    bool allowed = true;
    // No required roles allows the call even without a session; otherwise this thread's call must
    // have a session holding them.
    if (!aRoles.empty()) {
        const TCallState* call = FindCall();
        allowed = call && call->Session && RolesMatch(aRoles, call->Session->GetRoles());
    }
    // The event sees the computed result and may overturn it either way before the check.
    if (OnValidateRoles)
        OnValidateRoles(aRoles, allowed);
    if (!allowed)
        throw SessionDoesNotHaveRequiredRolesException(SMissingRoles);
}

TROSession* TRORemoteDataModule::GetSession() {
    if (Designing())
        return nullptr;
    TCallState& call = Call();
    TROCustomSessionManager* manager = SessionManager();
    // A session is created lazily only when sessions are not required and a manager exists.
    if (!call.Session && !fRequiresSession && manager)
        call.Session = manager->CreateSession(call.ClientID);
    if (!call.Session) {
        if (manager)
            throw EROException(SSessionNotInitialized);
        // Without a manager the message names the module and the missing SessionManager.
        throw EROException(u"%s %s.%s", {String(SSessionNotInitialized), Name(), String(SSessionManagerNil)});
    }
    return call.Session.get();
}

void TRORemoteDataModule::DestroySession() {
    // Only a flag: DoOnDeactivate acts on it when the call ends.
    Call().DestroySession = true;
}

bool TRORemoteDataModule::IsSessionPresent() {
    TROCustomSessionManager* manager = SessionManager();
    if (!manager)
        throw EROException(u"%s.%s", {Name(), String(SSessionManagerNil)});
    // Asks about the client id of this thread's call.
    return manager->IsSessionPresent(ClientID());
}

void TRORemoteDataModule::RetainObject(TObject* anObject) {
    fRetained.Add(anObject);
}

void TRORemoteDataModule::ReleaseObject(TObject* anObject) {
    fRetained.Remove(anObject);
}

bool TRORemoteDataModule::IsRetained(const TObject* anObject) const {
    return fRetained.Contains(anObject);
}

void RegisterServiceClass(TClass aServiceClass) {
    if (!aServiceClass)
        return;
    RegisterRttiType(aServiceClass->Type());
    // The next look-up searches the services again.
    ClearRttiClientCache();
}

} // namespace vgl
