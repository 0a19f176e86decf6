/*
 * Tests THttpAdmission's rules for places in work. TryEnter and Enter take a free place, and Leave
 * hands a freed place to the oldest waiter instead of freeing it. A waiter's outcome comes later
 * through the callback, called with its waiter pointer. Enter refuses at once when full and there
 * is no wait or the admission is closed.
 */
#include "platform/net/http_admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace vgl {
namespace {

using namespace std::chrono_literals;

/// The decisions in the order they came, as (waiter number, admitted).
struct TDecisions {
    std::mutex Lock;
    std::vector<std::pair<int, bool>> Made;
    // Each waiter passed to Enter must point to a live int; the nullptr at the first Enter is
    // admitted at once, so it never reaches here.
    THttpAdmission::TDecided Callback() {
        return [this](void* waiter, bool admitted) {
            std::lock_guard guard(Lock);
            Made.emplace_back(*static_cast<int*>(waiter), admitted);
        };
    }
    // Returns a copy under the lock, since a timed-out refusal can come from another thread.
    std::vector<std::pair<int, bool>> Taken() {
        std::lock_guard guard(Lock);
        return Made;
    }
};

TEST(HttpAdmission, PlacesPassToTheWaitersInTheOrderTheyCame) {
    TDecisions decisions;
    THttpAdmission admission(2, 10s, decisions.Callback());
    EXPECT_TRUE(admission.TryEnter());
    EXPECT_EQ(admission.Enter(nullptr), THttpAdmission::TEntry::Admitted);
    EXPECT_FALSE(admission.TryEnter());
    int waiters[] = {0, 1, 2};
    for (int& waiter : waiters)
        EXPECT_EQ(admission.Enter(&waiter), THttpAdmission::TEntry::Waiting);
    EXPECT_EQ(admission.InWork(), 2u);
    // Two places are held and three wait: these two Leaves hand their places to waiters 0 and 1.
    admission.Leave();
    admission.Leave();
    EXPECT_EQ(decisions.Taken(), (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
    EXPECT_EQ(admission.InWork(), 2u); // the places went on
    // While one waits, a newcomer finds no place, even one that is free.
    EXPECT_FALSE(admission.TryEnter());
    // Hands the place to waiter 2; the next two Leaves empty the admission.
    admission.Leave();
    EXPECT_EQ(admission.InWork(), 2u);
    EXPECT_EQ(decisions.Taken().back(), std::make_pair(2, true));
    admission.Leave();
    admission.Leave();
    EXPECT_EQ(admission.InWork(), 0u);
    EXPECT_TRUE(admission.TryEnter());
}

TEST(HttpAdmission, AWaiterIsRefusedWhenItsWaitIsOver) {
    TDecisions decisions;
    THttpAdmission admission(1, 300ms, decisions.Callback());
    ASSERT_TRUE(admission.TryEnter());
    int first = 1, second = 2;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(admission.Enter(&first), THttpAdmission::TEntry::Waiting);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(admission.Enter(&second), THttpAdmission::TEntry::Waiting);
    while (decisions.Taken().size() < 2 && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(10ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(decisions.Taken(), (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));
    // The second waiter comes at 100 ms and waits 300 ms, so the last refusal comes at about 400
    // ms.
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(admission.InWork(), 1u);
}

TEST(HttpAdmission, WithoutAWaitOrOnceClosedAFullAdmissionRefusesAtOnce) {
    TDecisions decisions;
    int waiter = 7;
    {
        THttpAdmission atOnce(1, 0ms, decisions.Callback());
        ASSERT_TRUE(atOnce.TryEnter());
        // A zero wait refuses without the callback, so only waiter 7's refusal at Close is
        // recorded.
        EXPECT_EQ(atOnce.Enter(&waiter), THttpAdmission::TEntry::Refused);
    }
    THttpAdmission admission(1, 10s, decisions.Callback());
    ASSERT_TRUE(admission.TryEnter());
    ASSERT_EQ(admission.Enter(&waiter), THttpAdmission::TEntry::Waiting);
    admission.Close();
    EXPECT_EQ(decisions.Taken(), (std::vector<std::pair<int, bool>>{{7, false}}));
    EXPECT_EQ(admission.Enter(&waiter), THttpAdmission::TEntry::Refused);
    admission.Leave();
    // Closing refuses only a full admission: a freed place still admits.
    EXPECT_EQ(admission.Enter(&waiter), THttpAdmission::TEntry::Admitted);
}

} // namespace
} // namespace vgl
