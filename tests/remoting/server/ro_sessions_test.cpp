// Sessions and the session manager base, through the in-memory manager of the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "remoting/core/ro_datetime.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_types.h"
#include "tests/remoting/server/ro_memory_session_manager.h"

namespace vgl::srvtest {
namespace {

// Builds a distinct session ID from a small number by setting only D1, to n + 1, and leaving the
// other fields zero. Id(3), for example, has D1 = 4. Two different n give different IDs as long as
// n + 1 fits in 32 bits.
TGUID Id(int n) {
    TGUID id{};
    id.D1 = std::uint32_t(n + 1);
    return id;
}

/// A session object that counts the live ones.
class TCountedSession : public TROSession {
public:
    // Counts construction here and destruction in the destructor, so Live always equals the number
    // of TCountedSession objects still alive. The concurrent test uses it to prove that clearing
    // really frees the sessions and does not just drop them from a list.
    TCountedSession(const TGUID& anID, TDateTime aNow) : TROSession(anID, aNow) { ++Live; }
    ~TCountedSession() override { --Live; }
    // Shared by every instance. It is atomic because sessions are created from many threads at
    // once in the cap test.
    static inline std::atomic<int> Live = 0;
};

class SessionsTest : public ::testing::Test {
protected:
    // Starts the test clock at a fixed instant and hands its function to the manager. From then
    // on, expiry and last-access stamps follow fClock and not the wall clock, so tests move time
    // with AddMinutes or Set.
    SessionsTest() : fClock(EncodeDateTime(2026, 3, 2, 9, 0, 0, 0)) {
        fManager.SetClock(fClock.Fn());
        fManager.SetSessionCheckInterval(0); // no timer unless a test wants one
    }

    // Runs f and returns the message of an exception of type E. Any other exception type
    // propagates out of the test. If nothing is thrown it returns a marker text, so EXPECT_EQ
    // prints a readable mismatch instead of passing.
    template <class E, class F> static String Raised(F&& f) {
        try {
            f();
        } catch (const E& e) {
            return e.Message();
        }
        return u"<no exception>";
    }

    TTestClock fClock;
    TMemorySessionManager fManager;
};

// Elapsed time is compared in whole minutes. 14.99 minutes against 15 stays alive, while exactly
// 15 expires. A duration of 0 disables expiry, and a negative elapsed time (the clock moved back)
// never expires a session.
TEST_F(SessionsTest, ExpiryCountsWholeMinutesAndDurationZeroNeverExpires) {
    struct Row {
        const char* Name;
        int Duration;
        double MinutesLater;
        bool Expired;
    } rows[] = {
        {"just under the duration", 15, 14.99, false},
        {"at the duration", 15, 15, true},
        {"long after, duration 0", 0, 100000, false},
        {"clock moved back", 15, -30, false},
    };
    // Each row makes a fresh session at the current clock, moves the clock, checks, then moves it
    // back by the same amount, so every row starts from the same instant.
    for (const Row& r : rows) {
        fManager.SetSessionDuration(r.Duration);
        TROSession session(Id(1), fClock.Now());
        fClock.AddMinutes(r.MinutesLater);
        EXPECT_EQ(fManager.CheckSessionIsExpired(session), r.Expired) << r.Name;
        fClock.AddMinutes(-r.MinutesLater);
    }
}

// -1 means no cap. With a cap of 1, the second create is refused and the text quotes the session
// duration, 20. Once OnMaxSessionsReached sets fail to false, the create goes through and the
// count reaches 2, past the cap.
TEST_F(SessionsTest, MaxSessionsRefusesUnlessTheEventAllows) {
    EXPECT_EQ(fManager.MaxSessions(), -1);
    fManager.SetMaxSessions(1);
    fManager.SetSessionDuration(20);
    EXPECT_TRUE(fManager.CreateSession(Id(1)));
    EXPECT_EQ(Raised<EROException>([&] { fManager.CreateSession(Id(2)); }),
              u"Too many sessions. Try again in 20 minute(s)");
    // Counts how often the manager asks, to prove the event runs once per refused create.
    int asked = 0;
    fManager.OnMaxSessionsReached = [&](bool& fail) {
        ++asked;
        fail = false;
    };
    EXPECT_TRUE(fManager.CreateSession(Id(2)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fManager.GetSessionCount(), 2);
}

// Names are kept case-sensitively and listed in ordinal order. "Name" (N = 78) comes before
// "___Roles" (_ = 95), which comes before "name" (n = 110). The roles are stored as the value
// "___Roles", so they travel with the other values.
TEST_F(SessionsTest, StreamFormRoundTripsValuesRolesAndTimes) {
    TROSession source(Id(7), EncodeDateTime(2026, 1, 2, 3, 4, 5, 0));
    source.SetLastAccessedUTC(EncodeDateTime(2026, 1, 2, 4, 0, 0, 0));
    source.SetValues(u"Name", Variant(String(u"Ünal")));
    source.SetValues(u"name", Variant(42));
    source.SetRoles({u"admin", u"clerk"});
    TMemoryStream stream;

    // With onlyValues, the target keeps its own ID and times and takes only the values. Without
    // it, the ID and both times come from the source.
    for (bool onlyValues : {false, true}) {
        SCOPED_TRACE(onlyValues ? "only values" : "whole session");
        source.SaveToStream(&stream, onlyValues);
        // The target starts with a value "stale" and other IDs and times. The stale name is
        // missing from the expected list, so a load replaces the values instead of merging them.
        TROSession target(Id(9), EncodeDateTime(2020, 5, 5, 0, 0, 0, 0));
        target.SetValues(u"stale", Variant(1));
        target.LoadFromStream(&stream, onlyValues);
        EXPECT_EQ(target.GetNames(), (std::vector<String>{u"Name", u"___Roles", u"name"}));
        EXPECT_EQ(target.GetValues(u"Name").AsString(), u"Ünal");
        EXPECT_EQ(target.GetValues(u"name").AsInteger(), 42);
        EXPECT_EQ(target.GetRoles(), (std::vector<String>{u"admin", u"clerk"}));
        const TROSession& keeps = onlyValues ? target : source;
        EXPECT_EQ(target.SessionID(), onlyValues ? Id(9) : Id(7));
        EXPECT_EQ(target.CreatedUTC(), keeps.CreatedUTC());
        EXPECT_EQ(target.LastAccessedUTC(), keeps.LastAccessedUTC());
    }

    // Clearing the roles also removes the "___Roles" value, so GetValues gives an empty variant
    // for it.
    source.SetRoles({});
    EXPECT_TRUE(source.GetRoles().empty());
    EXPECT_TRUE(source.GetValues(u"___Roles").IsEmpty());
    EXPECT_EQ(Raised<EROException>([&] { source.SaveToStream(nullptr); }), u"Invalid stream");
    EXPECT_EQ(Raised<EROException>([&] { source.LoadFromStream(nullptr); }), u"Invalid stream");
    // An empty stream loads as a session without values, and the values set before are dropped.
    TMemoryStream empty;
    source.LoadFromStream(&empty);
    EXPECT_EQ(source.GetCount(), 0);

    // A stream cut short fails with the reader's error instead of inventing values.
    source.SetValues(u"a", Variant(String(u"long enough text")));
    // Cutting the last 4 bytes leaves the final value incomplete, so the read fails partway
    // through the string.
    TMemoryStream shortStream;
    source.SaveToStream(&shortStream);
    shortStream.SetSize(shortStream.GetSize() - 4);
    TROSession cut(Id(1));
    EXPECT_THROW(cut.LoadFromStream(&shortStream), Exception);
}

// A complex type with two reflected properties and non-default initial values ("ada", 3). The
// saved values can therefore only have come from the object.
class TSessionStruct : public TROComplexType {
    VGL_CLASS(TSessionStruct, TROComplexType)
    String User() const { return fUser; }
    void SetUser(String v) { fUser = std::move(v); }
    int Level() const { return fLevel; }
    void SetLevel(int v) { fLevel = v; }

private:
    String fUser = u"ada";
    int fLevel = 3;
};
VGL_DEFINE_CLASS(TSessionStruct) {
    b.Property(u"User", &TSessionStruct::User, &TSessionStruct::SetUser);
    b.Property(u"Level", &TSessionStruct::Level, &TSessionStruct::SetLevel);
}

// A new session reports no changes. SaveStruct writes each reflected property under its own name
// and sets the changed flag.
TEST_F(SessionsTest, SaveStructStoresEveryFieldAndMarksTheValuesChanged) {
    TROSession session(Id(1));
    EXPECT_FALSE(session.AreValuesChanged());
    TSessionStruct data;
    session.SaveStruct(data);
    EXPECT_TRUE(session.AreValuesChanged());
    EXPECT_EQ(session.GetValues(u"User").AsString(), u"ada");
    EXPECT_EQ(session.GetValues(u"Level").AsInteger(), 3);
}

// The default duration is 15 minutes, the same figure the cap test's refusal text quotes, so 15
// minutes later the session is expired. The first find deletes it, reports expired = true to
// OnSessionDeleted and raises. The second find no longer sees the session and returns null without
// raising.
TEST_F(SessionsTest, FindingAnOldSessionDeletesItAndRaises) {
    std::vector<std::pair<TGUID, bool>> deleted;
    fManager.OnSessionDeleted = [&](const TGUID& id, bool expired) { deleted.emplace_back(id, expired); };
    fManager.CreateSession(Id(3));
    fClock.AddMinutes(15);
    EXPECT_EQ(Raised<EROSessionExpired>([&] { fManager.FindSession(Id(3)); }),
              u"Session " + GUIDToString(Id(3)) + u" is expired");
    EXPECT_FALSE(fManager.IsSessionPresent(Id(3)));
    EXPECT_EQ(deleted, (std::vector<std::pair<TGUID, bool>>{{Id(3), true}}));
    EXPECT_EQ(fManager.FindSession(Id(3)), nullptr);

    // The ID check runs first when asked for.
    fManager.SetUseCheckSessionInFindSession(true);
    fManager.CreateSession(Id(4));
    fClock.AddMinutes(15);
    EXPECT_THROW(fManager.FindSession(Id(4), false), EROSessionExpired);
    EXPECT_FALSE(fManager.IsSessionPresent(Id(4)));
}

// The deleter thread parks inside OnBeforeDeleteSession for Id(1) until done is set, and done is
// only set after the main thread's FindSession(Id(2)) returns. If the find waited on the deletion
// in progress, both threads would wait for ever. Afterwards both sessions are gone: one deleted by
// the thread, one by the find.
TEST_F(SessionsTest, DeletionOnOneThreadLeavesTheExpiryCheckOfAnotherOn) {
    fManager.CreateSession(Id(1));
    fManager.CreateSession(Id(2));
    fClock.AddMinutes(20);
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, done = false;
    fManager.OnBeforeDeleteSession = [&](const TGUID& id, bool) {
        if (id != Id(1))
            return;
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    };
    std::thread deleter([&] { fManager.DeleteSession(Id(1), false); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    EXPECT_THROW(fManager.FindSession(Id(2)), EROSessionExpired);
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    deleter.join();
    EXPECT_EQ(fManager.GetSessionCount(), 0);
}

// FailFinds makes that many attempts of the find step fail with "store unavailable". With again =
// true each failure is retried, so two failures are reported and the third attempt finds the
// session. With again = false the single failure reaches the caller.
TEST_F(SessionsTest, OnExceptionRetriesTheStepOrLetsTheFailurePass) {
    fManager.CreateSession(Id(5));
    std::vector<String> seen;
    bool retry = true;
    fManager.OnException = [&](const TGUID& id, const Exception& e, bool& again) {
        EXPECT_EQ(id, Id(5));
        seen.push_back(e.Message());
        again = retry;
    };
    fManager.FailFinds = 2;
    EXPECT_TRUE(fManager.FindSession(Id(5)));
    EXPECT_EQ(seen.size(), 2u);
    retry = false;
    fManager.FailFinds = 1;
    EXPECT_EQ(Raised<EROException>([&] { fManager.FindSession(Id(5)); }), u"store unavailable");
    EXPECT_EQ(seen.size(), 3u);
}

// Records every notification in order and checks that the manager passes no sender.
class TRecordingListener : public IROSessionsChangesListener {
public:
    void SessionsChangedNotification(const TGUID& aSessionID, TROSessionsActions anAction,
                                     const Variant& aSender) override {
        EXPECT_TRUE(aSender.IsEmpty());
        Heard.emplace_back(aSessionID, anAction);
    }
    std::vector<std::pair<TGUID, TROSessionsActions>> Heard;
};

// Registering the same listener twice still yields one notification per change. ReleaseSession
// with true and DeleteTemporarySession both null the caller's reference. The create after
// unregistering is not heard, so the list ends with Id(2)'s removal.
TEST_F(SessionsTest, ListenersHearEveryChangeOnceEach) {
    auto listener = std::make_shared<TRecordingListener>();
    fManager.RegisterSessionsChangesListener(listener);
    fManager.RegisterSessionsChangesListener(listener); // listed once
    TROSessionRef session = fManager.CreateSession(Id(1));
    fManager.ReleaseSession(session, true);
    EXPECT_EQ(session, nullptr);
    fManager.DeleteSession(Id(1), false);
    TROSessionRef temporary = fManager.CreateSession(Id(2));
    fManager.DeleteTemporarySession(temporary);
    EXPECT_EQ(temporary, nullptr);
    EXPECT_FALSE(fManager.IsSessionPresent(Id(2)));
    fManager.UnRegisterSessionsChangesListener(listener);
    fManager.CreateSession(Id(3));
    EXPECT_EQ(listener->Heard, (std::vector<std::pair<TGUID, TROSessionsActions>>{{Id(1), saAdd},
                                                                                  {Id(1), saReleaseSession},
                                                                                  {Id(1), saRemove},
                                                                                  {Id(2), saAdd},
                                                                                  {Id(2), saTemporarySessionRemoved}}));
}

// The release stamps the last access with the clock, 10 minutes after creation. Another 10 minutes
// gives 20 since creation but only 10 since the release, under the default 15, so the session is
// still found.
TEST_F(SessionsTest, ReleaseStampsTheAccessAndAssignCopiesSettingsAndEvents) {
    TROSessionRef session = fManager.CreateSession(Id(1));
    TROSession* raw = session.get();
    fClock.AddMinutes(10);
    fManager.ReleaseSession(session, false);
    EXPECT_EQ(raw->LastAccessedUTC(), fClock.Now());
    fClock.AddMinutes(10); // 10 minutes after the release: alive
    EXPECT_TRUE(fManager.FindSession(Id(1)));

    int created = 0;
    fManager.SetMaxSessions(7);
    fManager.SetSessionDuration(3);
    fManager.OnSessionCreated = [&](TROSession*) { ++created; };
    // Assign copies the cap, the duration, the check interval and the events, as OnSessionCreated
    // firing for the copy shows. It does not copy the sessions: the copy lists only Id(2).
    TMemorySessionManager copy;
    copy.SetSessionCheckInterval(0);
    copy.Assign(&fManager);
    EXPECT_EQ(copy.MaxSessions(), 7);
    EXPECT_EQ(copy.SessionDuration(), 3);
    EXPECT_EQ(copy.SessionCheckInterval(), 0);
    copy.CreateSession(Id(2));
    EXPECT_EQ(created, 1);
    std::vector<TGUID> all = copy.GetAllSessions();
    EXPECT_EQ(all, std::vector<TGUID>{Id(2)});
}

/// Sets TZ for the test's lifetime.
class TZone {
public:
    // Keeps any existing TZ so the destructor can restore it, or unset it if there was none. tzset
    // makes the C library reread TZ after each change.
    explicit TZone(const char* zone) {
        if (const char* tz = std::getenv("TZ"))
            fSaved = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TZone() {
        if (fSaved)
            setenv("TZ", fSaved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> fSaved;
};

// Uses the zoneinfo file when it is installed, and a POSIX TZ rule string otherwise.
TEST_F(SessionsTest, ExpiryAcrossTheAutumnClockChangeCountsUtcMinutes) {
    const TZone zone(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin") ? "Europe/Berlin"
                                                                                  : "CET-1CEST,M3.5.0,M10.5.0/3");
    // 00:30 UTC on 25 October 2026 is 02:30 summer time, the first of the two 02:30s that night.
    const TDateTime touched = EncodeDateTime(2026, 10, 25, 0, 30, 0, 0);
    // LastAccessed is the local form of the UTC stamp given here, and expiry compares the UTC
    // values.
    TROSession session(Id(1), touched);
    EXPECT_EQ(DateTimeToMilliseconds(session.LastAccessed()),
              DateTimeToMilliseconds(EncodeDateTime(2026, 10, 25, 2, 30, 0, 0)));
    fManager.SetSessionDuration(15);
    // 61 minutes later by UTC the local clock reads 02:31 (winter time): expired all the same.
    fClock.Set(touched + 61.0 / 1440);
    EXPECT_EQ(DateTimeToMilliseconds(UtcToLocalDateTime(fClock.Now())),
              DateTimeToMilliseconds(EncodeDateTime(2026, 10, 25, 2, 31, 0, 0)));
    // 61 UTC minutes exceed the duration of 15 even though the local reading moved by only one
    // minute.
    EXPECT_TRUE(fManager.CheckSessionIsExpired(session));
    fClock.Set(touched + 14.0 / 1440);
    EXPECT_FALSE(fManager.CheckSessionIsExpired(session));
}

// 16 threads make 150 attempts each, 2400 in all, against a cap of 1000. So exactly 1000 creates
// succeed and 1400 are refused, each with the default-duration text. Peak shows the count never
// went past the cap.
TEST_F(SessionsTest, ConcurrentCreatorsNeverPassTheCapAndClearingFreesEverySession) {
    constexpr int Threads = 16, PerThread = 150, Cap = 1000;
    fManager.SetMaxSessions(Cap);
    // Makes every session a TCountedSession, so Live tracks them.
    fManager.OnCustomCreateSession = [this](const TGUID& id, TROSessionRef& session) {
        session = std::make_shared<TCountedSession>(id, fClock.Now());
    };
    std::atomic<int> made{0}, refused{0}, wrongText{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                try {
                    fManager.CreateSession(Id(t * PerThread + i));
                    ++made;
                } catch (const EROException& e) {
                    ++refused;
                    if (e.Message() != u"Too many sessions. Try again in 15 minute(s)")
                        ++wrongText;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made, Cap);
    EXPECT_EQ(refused, Threads * PerThread - Cap);
    EXPECT_EQ(wrongText, 0);
    EXPECT_EQ(fManager.Peak(), Cap);
    EXPECT_EQ(TCountedSession::Live, Cap);

    // Clearing only expired sessions removes none right after creation. Once 15 minutes have
    // passed all 1000 are expired, and the second clearing frees every session object, so Live
    // drops to 0.
    fManager.ClearSessions(true);
    EXPECT_EQ(fManager.GetSessionCount(), Cap);
    fClock.AddMinutes(15);
    fManager.ClearSessions(true);
    EXPECT_EQ(fManager.GetSessionCount(), 0);
    EXPECT_EQ(TCountedSession::Live, 0);
}

// The single session is 30 minutes old, so the first timer clearing finds it expired.
TEST_F(SessionsTest, TimerClearsExpiredSessionsAndItsOwnClearingMayStopIt) {
    fManager.CreateSession(Id(1));
    fClock.AddMinutes(30);
    std::mutex m;
    std::condition_variable cv;
    int clearings = 0;
    fManager.OnClear = [&](bool onlyExpired) {
        EXPECT_TRUE(onlyExpired);
        // Stopping the timer from its own clearing returns at once.
        fManager.SetSessionCheckInterval(0);
        std::lock_guard lock(m);
        ++clearings;
        cv.notify_all();
    };
    // The timer fires every 100 ms, and it starts only once the check interval is non-zero.
    fManager.SetTimerPeriod(std::chrono::milliseconds(100));
    fManager.SetSessionCheckInterval(1);
    EXPECT_TRUE(fManager.TimerRunning());
    {
        std::unique_lock lock(m);
        // Waits up to 30 seconds, so a timer that never fires fails the test instead of hanging
        // it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return clearings > 0; }));
    }
    EXPECT_FALSE(fManager.TimerRunning());
    // The clearing finishes after the handler; the manager waits for it when it is freed.
    while (fManager.Clearing())
        std::this_thread::yield();
    EXPECT_EQ(fManager.GetSessionCount(), 0);
    EXPECT_FALSE(fManager.TimerRunning()); // an interval of 0 starts no timer
}

TEST_F(SessionsTest, FreeingAManagerWhileItsTimerClearsWaitsForTheClearing) {
    // Unlike the fixture's manager, this one keeps its default check interval, so the 100 ms timer
    // runs and calls OnClear.
    auto manager = std::make_unique<TMemorySessionManager>();
    std::atomic<bool> entered{false}, leave{false};
    // Holds the clearing inside the handler until leave is set, so the reset on the other thread
    // can overlap a clearing in progress.
    manager->OnClear = [&](bool) {
        entered = true;
        while (!leave)
            std::this_thread::yield();
    };
    manager->SetTimerPeriod(std::chrono::milliseconds(100));
    manager->CreateSession(Id(1));
    while (!entered)
        std::this_thread::yield();
    std::thread freeing([&] { manager.reset(); });
    leave = true;
    freeing.join();
    EXPECT_EQ(manager, nullptr);
}

} // namespace
} // namespace vgl::srvtest
