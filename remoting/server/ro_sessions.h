#pragma once
// Sessions and session managers.
//
// A session keeps named values for one client between its calls; it is identified by the
// client ID that travels with every message. TROCustomSessionManager is the base of the
// components that store sessions: it caps their number, expires them after a time without
// access (a timer thread clears the expired ones), tells listeners of changes and fires its
// events. Where the sessions are kept is the business of a concrete manager, which supplies the
// storage steps. Sessions are shared: a call holds its session while it runs, even when the
// manager deletes it meanwhile.
//
// Times are kept in UTC and read from the manager's clock (UtcNow unless a clock of one's own is
// set, ro_clock.h).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/variant.h"
#include "remoting/server/ro_clock.h"

namespace vgl {

class Exception;
class TROComplexType;
class TROThreadTimer;
class TStream;
class TStrings;

/// What happened to a session, as listeners hear it.
enum TROSessionsActions { saAdd, saRemove, saTemporarySessionRemoved, saReleaseSession };
VGL_DECLARE_ENUM(TROSessionsActions);

class IROSessionsChangesListener {
public:
    virtual ~IROSessionsChangesListener() = default;
    /// aSender is empty: nothing more is told.
    virtual void SessionsChangedNotification(const TGUID& aSessionID, TROSessionsActions aSessionAction,
                                             const Variant& aSender) = 0;
};

class IROSessionsChangesNotifier {
public:
    virtual ~IROSessionsChangesNotifier() = default;
    /// Adds the listener unless it is listed.
    virtual void RegisterSessionsChangesListener(const std::shared_ptr<IROSessionsChangesListener>& aListener) = 0;
    /// Removes the listener when it is listed.
    virtual void UnRegisterSessionsChangesListener(const std::shared_ptr<IROSessionsChangesListener>& aListener) = 0;
};

/// The values of one client. Safe to use from several threads at once.
class TROSession : public TObject {
public:
    /// Empty values; created and last access now (UtcNow).
    explicit TROSession(const TGUID& aSessionID);
    /// Created and last access at aNowUtc.
    TROSession(const TGUID& aSessionID, TDateTime aNowUtc);
    String ClassName() const override { return u"TROSession"; }

    const TGUID& SessionID() const { return fSessionID; }
    TDateTime CreatedUTC() const;
    TDateTime LastAccessedUTC() const;
    void SetLastAccessedUTC(TDateTime aValue);
    /// The times in local time (kept in UTC).
    TDateTime Created() const;
    void SetCreated(TDateTime aLocal);
    TDateTime LastAccessed() const;
    void SetLastAccessed(TDateTime aLocal);

    virtual int GetCount() const;
    /// The value names (compared with case), in their order.
    virtual std::vector<String> GetNames() const;
    /// The value, unassigned when absent.
    virtual Variant GetValues(const String& aName) const;
    /// Sets or adds the value; marks the values changed.
    virtual void SetValues(const String& aName, const Variant& aValue);
    /// Removes the value when present; marks the values changed.
    void Remove(const String& aName);
    bool AreValuesChanged() const;
    void SetValuesChanged(bool aValue);

    /// The texts of the "___Roles" array, from its low to its high bound; none when the value is
    /// no array.
    std::vector<String> GetRoles() const;
    /// Stores the roles as an array of texts (indices 0..n-1), or removes the value for none.
    void SetRoles(const std::vector<String>& aRoles);

    /// Every field of the structure as a value of its name.
    void SaveStruct(const TROComplexType& aStruct);

    /// From position 0 (the stream is not truncated): unless aOnlyValues the ID as GUID text and
    /// both times (UTC), then the number of values and each name and value, all as binary
    /// variants. EROException "Invalid stream" without a stream.
    virtual void SaveToStream(TStream* aDest, bool aOnlyValues = false) const;
    /// Empties the values and reads what SaveToStream wrote; an empty stream loads nothing.
    /// EROException "Invalid stream" without a stream; a malformed stream raises the binary
    /// reader's errors (the values read before stay).
    virtual void LoadFromStream(TStream* aSource, bool aOnlyValues = false);

private:
    mutable std::mutex fLock;
    TDateTime fCreated_UTC;
    TDateTime fLastAccessed_UTC;
    TGUID fSessionID;
    std::map<String, Variant> fValues;
    bool fAreValuesChanged = false;
};

using TROSessionRef = std::shared_ptr<TROSession>;

using TROSessionCreatedEvent = std::function<void(TROSession* aSession)>;
using TRODeleteSessionEvent = std::function<void(const TGUID& aSessionID, bool IsExpired)>;
/// May supply the session object of a new session (left empty: a plain TROSession).
using TROCustomCreateSessionEvent = std::function<void(const TGUID& aSessionID, TROSessionRef& aSession)>;
/// Clearing aFail lets one more session be made beyond MaxSessions.
using TROMaxSessionsReachedEvent = std::function<void(bool& aFail)>;
/// Setting aRetry runs the failed step again; otherwise the failure passes on.
using TROSessionExceptionEvent =
    std::function<void(const TGUID& aSessionID, const Exception& anException, bool& aRetry)>;

/// The base of session managers. Public operations are safe from any thread; the storage steps
/// run under the manager's lock (many readers or one writer); events and listeners run outside
/// it, on the calling thread. A concrete manager's destructor must call StopTimer first.
class TROCustomSessionManager : public TComponent, public IROSessionsChangesNotifier {
    VGL_CLASS(TROCustomSessionManager, TComponent)
    explicit TROCustomSessionManager(TComponent* aOwner = nullptr);
    ~TROCustomSessionManager() override;

    /// -1 (or any value below 1): no limit.
    std::int32_t MaxSessions() const { return fMaxSessions.load(); }
    void SetMaxSessions(std::int32_t aValue) { fMaxSessions.store(aValue); }
    /// Minutes without access after which a session expires; below 1 never.
    std::int32_t SessionDuration() const { return fSessionDuration.load(); }
    void SetSessionDuration(std::int32_t aValue) { fSessionDuration.store(aValue); }
    /// Minutes between the timer's clearings of expired sessions. 0 or less stops the timer (it
    /// ends on its own, also when set from the timer's own clearing); a positive value starts it
    /// or gives it the new period.
    std::int32_t SessionCheckInterval() const { return fSessionCheckInterval.load(); }
    void SetSessionCheckInterval(std::int32_t aValue);

    TROSessionCreatedEvent OnSessionCreated;
    TRODeleteSessionEvent OnBeforeDeleteSession;
    TRODeleteSessionEvent OnSessionDeleted;
    TROCustomCreateSessionEvent OnCustomCreateSession;
    TROMaxSessionsReachedEvent OnMaxSessionsReached;
    TROSessionExceptionEvent OnException;

    /// Counts and creates under one write lock. At MaxSessions, OnMaxSessionsReached decides;
    /// refused: EROException "Too many sessions. Try again in <duration> minute(s)". Then
    /// listeners (saAdd) and OnSessionCreated.
    TROSessionRef CreateSession(const TGUID& aSessionID);
    /// The session, none when absent. An expired session is deleted (as expired) and
    /// EROSessionExpired "Session {…} is expired" is raised (not while this thread deletes).
    TROSessionRef FindSession(const TGUID& aSessionID, bool aUpdateTime = true);
    /// Runs the release step (the last access becomes now); the reference is cleared in every
    /// case; listeners hear saReleaseSession. Nothing for none.
    void ReleaseSession(TROSessionRef& aSession, bool NewSession);
    /// OnBeforeDeleteSession, the delete step, listeners (saRemove), OnSessionDeleted.
    void DeleteSession(const TGUID& aSessionID, bool IsExpired);
    /// For a session made during a call that asked for its end: OnBeforeDeleteSession, the
    /// session leaves the store (when the store holds this very object) and the reference is
    /// cleared, listeners (saTemporarySessionRemoved), OnSessionDeleted.
    void DeleteTemporarySession(TROSessionRef& aSession);
    void ClearSessions(bool OnlyExpired);
    /// Whether the session's last access lies SessionDuration minutes or more in the past.
    bool CheckSessionIsExpired(const TROSession& aSession);
    bool CheckSessionIsExpired(const TGUID& aSessionID);
    std::int32_t GetSessionCount();
    bool IsSessionPresent(const TGUID& aSessionID);
    /// Adds the session IDs as GUID texts.
    void GetAllSessions(TStrings& aDest);
    std::vector<TGUID> GetAllSessions();

    void RegisterSessionsChangesListener(const std::shared_ptr<IROSessionsChangesListener>& aListener) override;
    void UnRegisterSessionsChangesListener(const std::shared_ptr<IROSessionsChangesListener>& aListener) override;

    /// From another session manager: MaxSessions, SessionDuration, the check interval and the six
    /// events.
    void Assign(const TPersistent* Source) override;

    /// The clock of expiry and access times (UtcNow when empty).
    void SetClock(TROUtcClock aClock) { fClock.Set(std::move(aClock)); }
    TDateTime Now() const { return fClock.Now(); }
    /// The timer's period, normally the check interval; a shorter one lets tests see it fire.
    void SetTimerPeriod(std::chrono::milliseconds aPeriod);
    bool TimerRunning() const { return fTimerMade.load(); }
    /// Whether a clearing runs (on any thread).
    bool Clearing() const { return fClearing.load() > 0; }

protected:
    // Steps of a concrete manager. Those marked "under the write lock" or "under the read lock"
    // run so; each runs again when OnException asks for it.

    /// OnCustomCreateSession, else a plain TROSession (under the write lock). A concrete manager
    /// calls this and stores the result.
    virtual TROSessionRef DoCreateSession(const TGUID& aSessionID);
    /// Expired when SessionDuration is 1 or more and that many whole minutes (UTC) lie between
    /// the last access and now.
    virtual bool DoCheckSessionIsExpired(const TROSession& aSession);
    virtual bool DoCheckSessionIsExpiredID(const TGUID& aSessionID) = 0;                // read lock
    virtual TROSessionRef DoFindSession(const TGUID& aSessionID, bool aUpdateTime) = 0; // read lock
    virtual void DoDeleteSession(const TGUID& aSessionID, bool IsExpired) = 0;          // write lock
    /// The last access becomes now (under the write lock).
    virtual void DoReleaseSession(TROSession& aSession, bool NewSession);
    virtual void DoClearSessions(bool OnlyExpired) = 0; // write lock
    virtual std::int32_t DoGetSessionCount() = 0;       // read lock
    /// Nothing in the base (under the read lock).
    virtual void DoGetAllSessions(TStrings& aDest);
    virtual bool DoIsSessionPresent(const TGUID& aSessionID) = 0; // read lock
    /// ClearSessions(true); runs on the timer's thread.
    virtual void DoTimerTick();
    virtual void DoNotifySessionsChangesListener(const TGUID& aSessionID, TROSessionsActions aSessionAction,
                                                 const Variant& aSender);

    /// Ends the timer and waits for a clearing of the timer under way. A concrete manager's
    /// destructor calls it before its storage goes.
    void StopTimer();
    /// When set, FindSession asks the ID check first (outside deletions and when not updating).
    void SetUseCheckSessionInFindSession(bool aValue) { fUseCheckSessionInFindSession = aValue; }

private:
    template <class F> auto Retry(const TGUID& anID, F&& aStep);
    template <class F> auto Read(const TGUID& anID, F&& aStep);
    template <class F> auto Write(const TGUID& anID, F&& aStep);
    void EnsureTimer();
    void TimerTick();
    int TimerPeriodMs() const;
    bool InDeleteSession() const;
    std::unique_ptr<TROThreadTimer> TakeTimer();
    [[noreturn]] void RaiseExpired(const TGUID& aSessionID);

    std::atomic<std::int32_t> fMaxSessions{-1};
    std::atomic<std::int32_t> fSessionDuration{15};
    std::atomic<std::int32_t> fSessionCheckInterval{15};
    std::atomic<int> fClearing{0};
    std::atomic<bool> fUseCheckSessionInFindSession{false};
    TMultiReadExclusiveWriteSynchronizer fMW;
    TROClockSlot fClock;

    std::mutex fListenersLock;
    std::vector<std::shared_ptr<IROSessionsChangesListener>> fSessionChangesListeners;

    std::mutex fTimerLock; // guards fTimer, fTimerPeriodMs, fDestroying, fTicks
    std::condition_variable fTickEnded;
    std::unique_ptr<TROThreadTimer> fTimer;
    std::atomic<bool> fTimerMade{false};
    int fTimerPeriodMs = 0; // 0: from the check interval
    bool fDestroying = false;
    int fTicks = 0;
};

} // namespace vgl
