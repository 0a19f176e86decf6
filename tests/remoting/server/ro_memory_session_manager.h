#pragma once
// A session manager that keeps its sessions in memory, for the tests: the system has no
// concrete manager of its own. It counts the most sessions it ever held, and a test may hook
// into its clearing.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "platform/rtl/string_list.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/server/ro_sessions.h"

namespace vgl::srvtest {

class TMemorySessionManager : public TROCustomSessionManager {
public:
    using TROCustomSessionManager::TROCustomSessionManager;
    ~TMemorySessionManager() override { StopTimer(); }

    /// The most sessions held at once.
    int Peak() const { return fPeak.load(); }
    /// Runs at the start of every clearing (under the write lock).
    std::function<void(bool OnlyExpired)> OnClear;
    /// Raised by the next find steps while above 0 (counted down), to try OnException.
    std::atomic<int> FailFinds{0};
    using TROCustomSessionManager::SetUseCheckSessionInFindSession;

protected:
    TROSessionRef DoCreateSession(const TGUID& aSessionID) override {
        TROSessionRef session = TROCustomSessionManager::DoCreateSession(aSessionID);
        fSessions[aSessionID] = session;
        fPeak.store(std::max(fPeak.load(), int(fSessions.size())));
        return session;
    }
    bool DoCheckSessionIsExpiredID(const TGUID& aSessionID) override {
        auto it = fSessions.find(aSessionID);
        return it != fSessions.end() && DoCheckSessionIsExpired(*it->second);
    }
    TROSessionRef DoFindSession(const TGUID& aSessionID, bool) override {
        if (FailFinds.load() > 0) {
            --FailFinds;
            throw EROException(u"store unavailable");
        }
        auto it = fSessions.find(aSessionID);
        return it == fSessions.end() ? nullptr : it->second;
    }
    void DoDeleteSession(const TGUID& aSessionID, bool) override { fSessions.erase(aSessionID); }
    void DoClearSessions(bool OnlyExpired) override {
        if (OnClear)
            OnClear(OnlyExpired);
        for (auto it = fSessions.begin(); it != fSessions.end();)
            if (!OnlyExpired || DoCheckSessionIsExpired(*it->second))
                it = fSessions.erase(it);
            else
                ++it;
    }
    std::int32_t DoGetSessionCount() override { return std::int32_t(fSessions.size()); }
    void DoGetAllSessions(TStrings& aDest) override {
        for (const auto& [id, session] : fSessions)
            aDest.Add(GUIDToString(id));
    }
    bool DoIsSessionPresent(const TGUID& aSessionID) override { return fSessions.count(aSessionID) > 0; }

private:
    struct GuidLess {
        bool operator()(const TGUID& a, const TGUID& b) const { return std::memcmp(&a, &b, sizeof(TGUID)) < 0; }
    };
    std::map<TGUID, TROSessionRef, GuidLess> fSessions;
    std::atomic<int> fPeak{0};
};

/// A clock a test moves by hand.
class TTestClock {
public:
    explicit TTestClock(TDateTime aStart) : fNow(aStart) {}
    TROUtcClock Fn() {
        return [this] { return fNow.load(); };
    }
    void Set(TDateTime aValue) { fNow.store(aValue); }
    void AddMinutes(double aMinutes) { fNow.store(fNow.load() + aMinutes / 1440.0); }
    TDateTime Now() const { return fNow.load(); }

private:
    std::atomic<TDateTime> fNow;
};

} // namespace vgl::srvtest
