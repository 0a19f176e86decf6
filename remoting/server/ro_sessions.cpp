/*
 * Implements sessions that keep named variant values under a per-session mutex, and the base
 * manager that wraps a concrete store's Do steps. Each public manager operation first calls
 * EnsureTimer. It then runs its storage step through Read or Write, which take the
 * many-readers-or-one-writer lock inside Retry. Events and listeners run only after that lock is
 * released. A thread timer calls TimerTick, which counts running ticks under fTimerLock so
 * StopTimer can wait for them, and marks the thread through TickingManager so a stop from inside a
 * tick does not wait on itself. The thread-local DeletingManagers tells FindSession that a delete
 * of this manager is in progress on the thread.
 */
#include "remoting/server/ro_sessions.h"

#include <algorithm>
#include <climits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "remoting/core/ro_binary_helpers.h"
#include "remoting/core/ro_datetime.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_threads.h"
#include "remoting/core/ro_types.h"

namespace vgl {

// The texts follow the enum's declaration order in the header, saAdd first, so each text maps to
// the value at the same position.
VGL_DEFINE_ENUM(TROSessionsActions, u"saAdd", u"saRemove", u"saTemporarySessionRemoved", u"saReleaseSession")

VGL_DEFINE_CLASS(TROCustomSessionManager) {
    // The check interval is published with SetSessionCheckInterval as its setter, so assigning it
    // through reflection also starts, retimes or stops the timer.
    b.Property(u"MaxSessions", &TROCustomSessionManager::MaxSessions, &TROCustomSessionManager::SetMaxSessions);
    b.Property(u"SessionDuration", &TROCustomSessionManager::SessionDuration,
               &TROCustomSessionManager::SetSessionDuration);
    b.Property(u"SessionCheckInterval", &TROCustomSessionManager::SessionCheckInterval,
               &TROCustomSessionManager::SetSessionCheckInterval);
}

namespace {
// SetRoles and GetRoles keep the roles in the ordinary value map under this name, so it shows in
// GetNames and is saved and loaded with the other values.
constexpr const char16_t* SRolesValue = u"___Roles";
constexpr const char16_t* SInvalidStream = u"Invalid stream";
// The %d receives SessionDuration, not a count of sessions.
constexpr const char16_t* STooManySessions = u"Too many sessions. Try again in %d minute(s)";
constexpr const char16_t* SSessionExpired = u"Session %s is expired";

// The managers this thread is deleting a session of, and the one whose timer runs on it.
thread_local std::vector<const TROCustomSessionManager*> DeletingManagers;
// TimerTick sets this only while DoTimerTick runs, and StopTimer compares it with this to see
// whether it is called from that manager's own tick.
thread_local const TROCustomSessionManager* TickingManager = nullptr;

// Pushes on construction and pops on destruction, so nested deletes of the same or of other
// managers stack, and each scope removes exactly the entry it added.
class TDeletingScope {
public:
    explicit TDeletingScope(const TROCustomSessionManager* aManager) { DeletingManagers.push_back(aManager); }
    ~TDeletingScope() { DeletingManagers.pop_back(); }
    TDeletingScope(const TDeletingScope&) = delete;
    TDeletingScope& operator=(const TDeletingScope&) = delete;
};
} // namespace

// ---- TROSession ---------------------------------------------------------------------------

TROSession::TROSession(const TGUID& aSessionID) : TROSession(aSessionID, UtcNow()) {}

// Both times start at aNowUtc; DoCreateSession passes the manager's clock here, so a clock set for
// tests also governs creation times.
TROSession::TROSession(const TGUID& aSessionID, TDateTime aNowUtc)
    : fCreated_UTC(aNowUtc), fLastAccessed_UTC(aNowUtc), fSessionID(aSessionID) {}

TDateTime TROSession::CreatedUTC() const {
    // fLock guards the times, values and change flag; SessionID returns fSessionID without taking
    // it.
    std::lock_guard lock(fLock);
    return fCreated_UTC;
}

TDateTime TROSession::LastAccessedUTC() const {
    std::lock_guard lock(fLock);
    return fLastAccessed_UTC;
}

void TROSession::SetLastAccessedUTC(TDateTime aValue) {
    std::lock_guard lock(fLock);
    fLastAccessed_UTC = aValue;
}

TDateTime TROSession::Created() const {
    // The conversion runs on a copy taken through CreatedUTC, outside the lock.
    return UtcToLocalDateTime(CreatedUTC());
}

void TROSession::SetCreated(TDateTime aLocal) {
    // Converted before locking, so the lock covers only the assignment.
    const TDateTime utc = LocalToUtcDateTime(aLocal);
    std::lock_guard lock(fLock);
    fCreated_UTC = utc;
}

TDateTime TROSession::LastAccessed() const {
    return UtcToLocalDateTime(LastAccessedUTC());
}

void TROSession::SetLastAccessed(TDateTime aLocal) {
    SetLastAccessedUTC(LocalToUtcDateTime(aLocal));
}

int TROSession::GetCount() const {
    std::lock_guard lock(fLock);
    return int(fValues.size());
}

std::vector<String> TROSession::GetNames() const {
    std::lock_guard lock(fLock);
    std::vector<String> names;
    names.reserve(fValues.size());
    for (const auto& [name, value] : fValues)
        names.push_back(name);
    return names;
}

Variant TROSession::GetValues(const String& aName) const {
    std::lock_guard lock(fLock);
    auto it = fValues.find(aName);
    // An absent name and a stored unassigned Variant both come back unassigned; callers cannot
    // tell them apart.
    return it == fValues.end() ? Variant() : it->second;
}

void TROSession::SetValues(const String& aName, const Variant& aValue) {
    std::lock_guard lock(fLock);
    // operator[] adds or overwrites; the flag is set even when the new value equals the old one.
    fValues[aName] = aValue;
    fAreValuesChanged = true;
}

void TROSession::Remove(const String& aName) {
    std::lock_guard lock(fLock);
    // Erasing an absent name also marks the values changed.
    fValues.erase(aName);
    fAreValuesChanged = true;
}

bool TROSession::AreValuesChanged() const {
    std::lock_guard lock(fLock);
    return fAreValuesChanged;
}

void TROSession::SetValuesChanged(bool aValue) {
    std::lock_guard lock(fLock);
    fAreValuesChanged = aValue;
}

std::vector<String> TROSession::GetRoles() const {
    // Reads through GetValues, which takes the lock; only the first dimension of the array is
    // read.
    const Variant roles = GetValues(SRolesValue);
    std::vector<String> result;
    if (!VarIsArray(roles))
        return result;
    // The bounds come from the array itself, so a stored array with bounds 1..3 yields three texts
    // as well.
    for (int i = VarArrayLowBound(roles, 1); i <= VarArrayHighBound(roles, 1); ++i)
        result.push_back(VarToStr(VarArrayGet(roles, {i})));
    return result;
}

void TROSession::SetRoles(const std::vector<String>& aRoles) {
    if (aRoles.empty()) {
        // An unassigned Variant stays stored under the roles name; GetRoles reads it as no array
        // and returns none.
        SetValues(SRolesValue, Variant());
        return;
    }
    // For {"admin", "user"} this makes an array of bounds 0..1 of varOleStr, element 0 "admin" and
    // element 1 "user".
    Variant roles = VarArrayCreate({0, int(aRoles.size()) - 1}, varOleStr);
    for (size_t i = 0; i < aRoles.size(); ++i)
        VarArrayPut(roles, Variant(aRoles[i]), {int(i)});
    SetValues(SRolesValue, roles);
}

void TROSession::SaveStruct(const TROComplexType& aStruct) {
    // Each SetValues locks on its own, so another thread may see the structure's fields only
    // partly stored.
    for (int i = 0; i < aStruct.FieldCount(); ++i) {
        const String name = aStruct.GetFieldName(i);
        SetValues(name, aStruct.GetFieldValue(name));
    }
}

void TROSession::SaveToStream(TStream* aDest, bool aOnlyValues) const {
    if (!aDest)
        throw EROException(SInvalidStream);
    // Copying under the lock and writing afterwards keeps the session lock free during stream I/O.
    std::map<String, Variant> values;
    TGUID id;
    TDateTime created = 0, accessed = 0;
    {
        std::lock_guard lock(fLock);
        values = fValues;
        id = fSessionID;
        created = fCreated_UTC;
        accessed = fLastAccessed_UTC;
    }
    // Writing starts at position 0 and the stream is not truncated, so bytes beyond the written
    // end of a longer stream remain.
    aDest->SetPosition(0);
    if (!aOnlyValues) {
        WriteVariantToStream(Variant(GUIDToString(id)), *aDest);
        WriteVariantToStream(Variant::FromDate(created), *aDest);
        WriteVariantToStream(Variant::FromDate(accessed), *aDest);
    }
    // With aOnlyValues false and two values the stream holds eight variants: ID, created,
    // accessed, 2, then name and value twice.
    WriteVariantToStream(Variant(std::int32_t(values.size())), *aDest);
    for (const auto& [name, value] : values) {
        WriteVariantToStream(Variant(name), *aDest);
        WriteVariantToStream(value, *aDest);
    }
}

void TROSession::LoadFromStream(TStream* aSource, bool aOnlyValues) {
    {
        std::lock_guard lock(fLock);
        // The values are emptied before the stream is checked, so a call with no stream also
        // leaves the session empty.
        fValues.clear();
    }
    if (!aSource)
        throw EROException(SInvalidStream);
    // For an empty stream the values stay empty and the ID and times are kept.
    if (aSource->GetSize() == 0)
        return;
    aSource->SetPosition(0);
    if (!aOnlyValues) {
        // All three are read before locking, so a read failure leaves the ID and times unchanged
        // and the lock is never held during stream reads.
        const TGUID id = StringToGUID(ReadVariantFromStream(*aSource).AsString());
        const TDateTime created = ReadVariantFromStream(*aSource).AsDate();
        const TDateTime accessed = ReadVariantFromStream(*aSource).AsDate();
        std::lock_guard lock(fLock);
        fSessionID = id;
        fCreated_UTC = created;
        fLastAccessed_UTC = accessed;
    }
    // A zero or negative count reads no values.
    const int count = ReadVariantFromStream(*aSource).AsInteger();
    // Each value reads at least a byte, so a count the stream cannot hold ends at its end.
    for (int i = 0; i < count; ++i) {
        const String name = ReadVariantFromStream(*aSource).AsString();
        // Each SetValues marks the values changed, so any load that reads a value leaves
        // AreValuesChanged true.
        SetValues(name, ReadVariantFromStream(*aSource));
    }
}

// ---- TROCustomSessionManager --------------------------------------------------------------

TROCustomSessionManager::TROCustomSessionManager(TComponent* aOwner) : TComponent(aOwner) {}

TROCustomSessionManager::~TROCustomSessionManager() {
    // StopTimer may have run already in a concrete manager's destructor; it then finds no timer
    // and no counted tick.
    StopTimer();
    std::lock_guard lock(fListenersLock);
    fSessionChangesListeners.clear();
}

// Returns aStep's result. On an Exception, OnException may set retry to run the step again, with
// no limit on attempts; without a handler, or when retry stays false, the original exception is
// rethrown. Exceptions not derived from Exception pass through without reaching the handler.
template <class F> auto TROCustomSessionManager::Retry(const TGUID& anID, F&& aStep) {
    for (;;) {
        try {
            return aStep();
        } catch (const Exception& e) {
            bool retry = false;
            if (OnException)
                OnException(anID, e, retry);
            if (!retry)
                throw;
        }
    }
}

template <class F> auto TROCustomSessionManager::Read(const TGUID& anID, F&& aStep) {
    // The guard lives inside the retried lambda, so unwinding releases the lock before OnException
    // runs, and every attempt takes it anew.
    return Retry(anID, [&] {
        TReadGuard guard(fMW);
        return aStep();
    });
}

template <class F> auto TROCustomSessionManager::Write(const TGUID& anID, F&& aStep) {
    return Retry(anID, [&] {
        TWriteGuard guard(fMW);
        return aStep();
    });
}

// -- The timer --

int TROCustomSessionManager::TimerPeriodMs() const {
    // An explicit period wins. Otherwise minutes become milliseconds in 64 bits and are capped: 15
    // gives 900000, while 40000 gives 2400000000, capped to INT_MAX (2147483647).
    if (fTimerPeriodMs > 0)
        return fTimerPeriodMs;
    return int(std::min<std::int64_t>(std::int64_t(fSessionCheckInterval.load()) * 60000, INT_MAX));
}

void TROCustomSessionManager::EnsureTimer() {
    // Made once: the flag is read without the lock, the timer is made under it.
    if (fTimerMade.load(std::memory_order_acquire))
        return;
    // No timer is made at design time or while the component is destroyed.
    if (ComponentState().Contains(csDesigning) || ComponentState().Contains(csDestroying))
        return;
    std::lock_guard lock(fTimerLock);
    // Checked again under the lock: another thread may have made the timer, StopTimer may have set
    // fDestroying, or the interval may have become 0 or less.
    if (fTimer || fDestroying || fSessionCheckInterval.load() <= 0)
        return;
    // The callback captures this, so the timer must be gone and its ticks ended before the manager
    // is destroyed; StopTimer ensures that.
    fTimer = TROThreadTimer::Create([this](std::uint32_t) { TimerTick(); }, TimerPeriodMs());
    fTimerMade.store(true, std::memory_order_release);
}

void TROCustomSessionManager::TimerTick() {
    {
        // fDestroying is tested and fTicks is raised under one lock, so once StopTimer sets the
        // flag no new tick starts, and its wait covers every tick already counted.
        std::lock_guard lock(fTimerLock);
        if (fDestroying)
            return;
        ++fTicks;
    }
    // Runs on every exit; the count is lowered and the waiters are woken under the lock, so
    // StopTimer's predicate sees the final count.
    const TScopeExit ended([this] {
        TickingManager = nullptr;
        std::lock_guard lock(fTimerLock);
        --fTicks;
        fTickEnded.notify_all();
    });
    TickingManager = this;
    try {
        DoTimerTick();
    } catch (...) {
        // Nobody waits for the timer: a failed clearing is tried again at the next tick.
    }
}

std::unique_ptr<TROThreadTimer> TROCustomSessionManager::TakeTimer() {
    std::lock_guard lock(fTimerLock);
    // Clearing the flag lets EnsureTimer make a new timer later, unless fDestroying has been set.
    fTimerMade.store(false, std::memory_order_release);
    return std::move(fTimer);
}

void TROCustomSessionManager::SetSessionCheckInterval(std::int32_t aValue) {
    fSessionCheckInterval.store(aValue);
    // While loading only the value is stored; the timer is made on first use through EnsureTimer.
    if (ComponentState().Contains(csDesigning) || ComponentState().Contains(csLoading))
        return;
    if (aValue <= 0) {
        // The timer ends on its own, so this returns at once also when it runs in the timer's
        // own clearing; a clearing under way finishes.
        if (std::unique_ptr<TROThreadTimer> timer = TakeTimer())
            TROThreadTimer::AsyncFree(std::move(timer));
        return;
    }
    {
        std::lock_guard lock(fTimerLock);
        // An existing timer is retimed rather than replaced.
        if (fTimer) {
            fTimer->SetTimeout(TimerPeriodMs());
            return;
        }
    }
    EnsureTimer();
}

void TROCustomSessionManager::SetTimerPeriod(std::chrono::milliseconds aPeriod) {
    std::lock_guard lock(fTimerLock);
    // A negative period clamps to 0, which means the period comes from the check interval again.
    fTimerPeriodMs = int(std::clamp<std::int64_t>(aPeriod.count(), 0, INT_MAX));
    if (fTimer)
        fTimer->SetTimeout(TimerPeriodMs());
}

void TROCustomSessionManager::StopTimer() {
    std::unique_ptr<TROThreadTimer> timer;
    {
        std::lock_guard lock(fTimerLock);
        // Set first and never cleared, so no new timer or tick starts on this manager from here
        // on.
        fDestroying = true;
    }
    timer = TakeTimer();
    if (TickingManager == this) {
        // Called from the timer's own clearing: the thread cannot wait for itself.
        if (timer)
            TROThreadTimer::AsyncFree(std::move(timer));
        return;
    }
    // The wait below ends only when every counted tick has returned, so the derived storage may go
    // once StopTimer returns.
    timer.reset();
    // A timer handed to AsyncFree earlier may still be in a clearing.
    std::unique_lock lock(fTimerLock);
    fTickEnded.wait(lock, [this] { return fTicks == 0; });
}

void TROCustomSessionManager::DoTimerTick() {
    // Clears only expired sessions, under the write lock taken by ClearSessions.
    ClearSessions(true);
}

// -- Listeners --

void TROCustomSessionManager::RegisterSessionsChangesListener(
    const std::shared_ptr<IROSessionsChangesListener>& aListener) {
    if (!aListener)
        return;
    std::lock_guard lock(fListenersLock);
    // A listener already listed (the same pointer) is not added twice.
    if (std::find(fSessionChangesListeners.begin(), fSessionChangesListeners.end(), aListener) ==
        fSessionChangesListeners.end())
        fSessionChangesListeners.push_back(aListener);
}

void TROCustomSessionManager::UnRegisterSessionsChangesListener(
    const std::shared_ptr<IROSessionsChangesListener>& aListener) {
    std::lock_guard lock(fListenersLock);
    auto it = std::find(fSessionChangesListeners.begin(), fSessionChangesListeners.end(), aListener);
    if (it != fSessionChangesListeners.end())
        fSessionChangesListeners.erase(it);
}

void TROCustomSessionManager::DoNotifySessionsChangesListener(const TGUID& aSessionID,
                                                              TROSessionsActions aSessionAction,
                                                              const Variant& aSender) {
    std::vector<std::shared_ptr<IROSessionsChangesListener>> listeners;
    {
        std::lock_guard lock(fListenersLock);
        // The copy lets a listener register or unregister during a notification without blocking
        // on fListenersLock; one removed meanwhile still hears this notification.
        listeners = fSessionChangesListeners;
    }
    for (const auto& listener : listeners)
        listener->SessionsChangedNotification(aSessionID, aSessionAction, aSender);
}

// -- Steps of the base --

TROSessionRef TROCustomSessionManager::DoCreateSession(const TGUID& aSessionID) {
    TROSessionRef session;
    // The handler may leave the reference empty; a plain TROSession is then made with the
    // manager's clock time.
    if (OnCustomCreateSession)
        OnCustomCreateSession(aSessionID, session);
    if (!session)
        session = std::make_shared<TROSession>(aSessionID, Now());
    return session;
}

bool TROCustomSessionManager::DoCheckSessionIsExpired(const TROSession& aSession) {
    const std::int32_t duration = SessionDuration();
    // With a duration of 0 or less, no session expires.
    if (duration < 1)
        return false;
    // Whole minutes between two UTC times: a change of the local time does not count.
    const std::int64_t minutes =
        (DateTimeToMilliseconds(Now()) - DateTimeToMilliseconds(aSession.LastAccessedUTC())) / 60000;
    // With a duration of 15, 14 min 59 s since the last access truncates to 14 and is not expired;
    // 15 min 0 s gives 15 and is.
    return minutes >= duration;
}

void TROCustomSessionManager::DoReleaseSession(TROSession& aSession, bool) {
    // Expiry counts from this release, on the manager's clock.
    aSession.SetLastAccessedUTC(Now());
}

void TROCustomSessionManager::DoGetAllSessions(TStrings&) {}

bool TROCustomSessionManager::InDeleteSession() const {
    // A linear search over this thread's stack of deleting managers.
    return std::find(DeletingManagers.begin(), DeletingManagers.end(), this) != DeletingManagers.end();
}

void TROCustomSessionManager::RaiseExpired(const TGUID& aSessionID) {
    throw EROSessionExpired(SSessionExpired, {GUIDToString(aSessionID)});
}

// -- Public operations --

TROSessionRef TROCustomSessionManager::CreateSession(const TGUID& aSessionID) {
    EnsureTimer();
    TROSessionRef session;
    bool full = false;
    // Counting and creating under one write lock: threads at once cannot pass the cap.
    Write(aSessionID, [&] {
        const std::int32_t max = MaxSessions();
        // A cap of 0 or less means no limit; with a cap of 10 and 10 sessions stored, the store
        // counts as full.
        full = max > 0 && DoGetSessionCount() >= max;
        if (!full)
            session = DoCreateSession(aSessionID);
    });
    if (full) {
        bool fail = true;
        if (OnMaxSessionsReached)
            OnMaxSessionsReached(fail);
        if (fail)
            throw EROException(STooManySessions, {SessionDuration()});
        // The handler allowed going past the cap, so the session is made in a fresh write lock
        // without counting again.
        Write(aSessionID, [&] { session = DoCreateSession(aSessionID); });
    }
    DoNotifySessionsChangesListener(aSessionID, saAdd, Variant());
    if (OnSessionCreated)
        OnSessionCreated(session.get());
    return session;
}

TROSessionRef TROCustomSessionManager::FindSession(const TGUID& aSessionID, bool aUpdateTime) {
    EnsureTimer();
    // True inside this manager's DeleteSession or DeleteTemporarySession on this thread, for
    // example from OnBeforeDeleteSession; an expired session is then returned instead of being
    // deleted again.
    const bool deleting = InDeleteSession();
    // The optional check by ID runs only when the access time is not being updated.
    if (fUseCheckSessionInFindSession.load() && !deleting && !aUpdateTime &&
        Read(aSessionID, [&] { return DoCheckSessionIsExpiredID(aSessionID); })) {
        DeleteSession(aSessionID, true);
        RaiseExpired(aSessionID);
    }
    TROSessionRef session = Read(aSessionID, [&] { return DoFindSession(aSessionID, aUpdateTime); });
    // The reference is dropped before the delete, so this call keeps no hold on the expired
    // session.
    if (session && !deleting && DoCheckSessionIsExpired(*session)) {
        session.reset();
        DeleteSession(aSessionID, true);
        RaiseExpired(aSessionID);
    }
    return session;
}

void TROCustomSessionManager::ReleaseSession(TROSessionRef& aSession, bool NewSession) {
    EnsureTimer();
    if (!aSession)
        return;
    // The caller's reference is cleared on every exit, including an exception from the release
    // step.
    const TScopeExit clear([&] { aSession.reset(); });
    const TGUID id = aSession->SessionID();
    Write(id, [&] { DoReleaseSession(*aSession, NewSession); });
    DoNotifySessionsChangesListener(id, saReleaseSession, Variant());
}

void TROCustomSessionManager::DeleteSession(const TGUID& aSessionID, bool IsExpired) {
    EnsureTimer();
    // The scope spans the events and notifications, so a FindSession from them skips the expiry
    // handling.
    const TDeletingScope deleting(this);
    if (OnBeforeDeleteSession)
        OnBeforeDeleteSession(aSessionID, IsExpired);
    Write(aSessionID, [&] { DoDeleteSession(aSessionID, IsExpired); });
    DoNotifySessionsChangesListener(aSessionID, saRemove, Variant());
    if (OnSessionDeleted)
        OnSessionDeleted(aSessionID, IsExpired);
}

void TROCustomSessionManager::DeleteTemporarySession(TROSessionRef& aSession) {
    EnsureTimer();
    if (!aSession)
        return;
    const TDeletingScope deleting(this);
    const TGUID id = aSession->SessionID();
    if (OnBeforeDeleteSession)
        OnBeforeDeleteSession(id, false);
    {
        const TScopeExit clear([&] { aSession.reset(); });
        // A manager keeps what it creates: the session leaves the store with the call that made
        // it, unless the store holds another session of that ID by now.
        Write(id, [&] {
            // Compares the object pointers, not the IDs: a newer session stored under the same ID
            // stays.
            if (DoFindSession(id, false) == aSession)
                DoDeleteSession(id, false);
        });
    }
    DoNotifySessionsChangesListener(id, saTemporarySessionRemoved, Variant());
    if (OnSessionDeleted)
        OnSessionDeleted(id, false);
}

void TROCustomSessionManager::ClearSessions(bool OnlyExpired) {
    EnsureTimer();
    // Clearing() reads this count from any thread; the scope exit lowers it even when
    // DoClearSessions throws. The empty GUID reaches OnException as the session ID.
    ++fClearing;
    const TScopeExit done([this] { --fClearing; });
    Write(TGUID{}, [&] { DoClearSessions(OnlyExpired); });
}

bool TROCustomSessionManager::CheckSessionIsExpired(const TROSession& aSession) {
    EnsureTimer();
    return DoCheckSessionIsExpired(aSession);
}

bool TROCustomSessionManager::CheckSessionIsExpired(const TGUID& aSessionID) {
    EnsureTimer();
    // Takes the read lock, which the ID check of a concrete manager runs under.
    return Read(aSessionID, [&] { return DoCheckSessionIsExpiredID(aSessionID); });
}

std::int32_t TROCustomSessionManager::GetSessionCount() {
    EnsureTimer();
    return Read(TGUID{}, [&] { return DoGetSessionCount(); });
}

bool TROCustomSessionManager::IsSessionPresent(const TGUID& aSessionID) {
    EnsureTimer();
    return Read(aSessionID, [&] { return DoIsSessionPresent(aSessionID); });
}

void TROCustomSessionManager::GetAllSessions(TStrings& aDest) {
    EnsureTimer();
    // The base step adds nothing; a concrete manager supplies the IDs.
    Read(TGUID{}, [&] { DoGetAllSessions(aDest); });
}

std::vector<TGUID> TROCustomSessionManager::GetAllSessions() {
    TStringList list;
    // Collects the IDs through the locked overload and converts each text back to a GUID.
    GetAllSessions(list);
    std::vector<TGUID> result;
    result.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        result.push_back(StringToGUID(list.Get(i)));
    return result;
}

void TROCustomSessionManager::Assign(const TPersistent* Source) {
    // A source that is not a session manager is left to TComponent::Assign.
    const auto* source = dynamic_cast<const TROCustomSessionManager*>(Source);
    if (!source) {
        TComponent::Assign(Source);
        return;
    }
    SetMaxSessions(source->MaxSessions());
    SetSessionDuration(source->SessionDuration());
    // Goes through the setter, so the timer is started, retimed or stopped to match the source.
    SetSessionCheckInterval(source->SessionCheckInterval());
    // The handlers are copied, so any state they capture is shared with the source manager.
    OnSessionCreated = source->OnSessionCreated;
    OnBeforeDeleteSession = source->OnBeforeDeleteSession;
    OnSessionDeleted = source->OnSessionDeleted;
    OnCustomCreateSession = source->OnCustomCreateSession;
    OnMaxSessionsReached = source->OnMaxSessionsReached;
    OnException = source->OnException;
}

} // namespace vgl
