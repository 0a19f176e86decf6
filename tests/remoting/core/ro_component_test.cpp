/*
 * Tests the two-way free-notification links of TROComponent, the service-group handling of the
 * RODL reader base, and the interlocked counter helpers. A link made with ROFreeNotification shows
 * in both partners' ROFreeNotifies lists and is dropped from the survivor when either partner is
 * destroyed or either side removes it. TTestReader records the service-group text that the base
 * ReadRODLResource passes down, so the tests can check how the asked group and the default group
 * are joined and that the before and after events fire around the read.
 */
#include "remoting/core/ro_component.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// A minimal reader whose hook only stores the group it receives, so the base class's joining of
// groups can be checked.
class TTestReader : public TROCustomRODLReader {
public:
    using TROCustomRODLReader::TROCustomRODLReader;
    String Asked;

protected:
    void DoReadRODLResource(TStream&, const String& aServiceGroup) override { Asked = aServiceGroup; }
};

TEST(ROComponentTest, LinksGoBothWaysAndEndWithEitherPartner) {
    auto a = std::make_unique<TROComponent>(nullptr);
    auto b = std::make_unique<TROComponent>(nullptr);
    // Linking twice leaves one entry on each side, so a duplicate link is ignored.
    a->ROFreeNotification(b.get());
    a->ROFreeNotification(b.get());
    EXPECT_EQ(a->ROFreeNotifies(), (std::vector<TComponent*>{b.get()}));
    EXPECT_EQ(b->ROFreeNotifies(), (std::vector<TComponent*>{a.get()}));
    // Destroying b removes it from a's list, and a drops the list object itself once it is empty.
    b.reset();
    EXPECT_TRUE(a->ROFreeNotifies().empty());
    EXPECT_FALSE(a->HasROFreeNotifyList());
    a.reset(); // nothing left to tell

    TROComponent c(nullptr), d(nullptr);
    c.ROFreeNotification(&d);
    // Removal works from either partner: d removing c undoes c's link, leaving no list on either
    // side.
    d.RORemoveFreeNotification(&c);
    EXPECT_FALSE(c.HasROFreeNotifyList());
    EXPECT_FALSE(d.HasROFreeNotifyList());
}

TEST(ROComponentTest, LinkingFromBothSidesOnTwoThreads) {
    TROComponent a(nullptr), b(nullptr);
    // Each thread links and unlinks 2000 times in the opposite direction to the other, so both
    // lists change at once; a stale or duplicate entry left by the race would show in the final
    // single-entry check.
    auto churn = [](TROComponent& from, TROComponent& to) {
        for (int i = 0; i < 2000; ++i) {
            from.ROFreeNotification(&to);
            from.RORemoveFreeNotification(&to);
        }
    };
    std::thread one(churn, std::ref(a), std::ref(b));
    std::thread two(churn, std::ref(b), std::ref(a));
    one.join();
    two.join();
    a.ROFreeNotification(&b);
    EXPECT_EQ(b.ROFreeNotifies(), (std::vector<TComponent*>{&a}));
}

TEST(ROComponentTest, PlainComponentsHearOfTheEndToo) {
    auto plain = std::make_unique<TComponent>(nullptr);
    {
        TROComponent ro(nullptr);
        // A plain TComponent can be a partner: destroying it clears the entry held by the
        // TROComponent.
        ro.ROFreeNotification(plain.get());
        plain.reset();
        EXPECT_TRUE(ro.ROFreeNotifies().empty());
    }
    TComponent other(nullptr);
    {
        TROComponent ro(nullptr);
        ro.ROFreeNotification(&other);
    }
    // `other` was told: freeing it now touches no freed component (the sanitizer build checks).
}

TEST(ROComponentTest, LinkingWithADestroyedComponentFails) {
    TROComponent a(nullptr);
    a.SetName(u"Message");
    TROComponent b(nullptr);
    // Once b is marked csDestroying, linking raises EAssertionFailed with a message ending in the
    // caller's name, and no link is recorded.
    b.UpdateComponentState(csDestroying, true);
    try {
        a.ROFreeNotification(&b);
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"Component already destroyed: Message");
    }
    EXPECT_TRUE(a.ROFreeNotifies().empty());
}

// One row: fallback is the default group, asked is the group requested, and passed is the text the
// reader hook must receive.
struct TServiceGroupCase {
    const char* Name;
    const char16_t* fallback;
    const char16_t* asked;
    const char16_t* passed;
};

class ROComponentReaderGroups : public ::testing::TestWithParam<TServiceGroupCase> {};

TEST_P(ROComponentReaderGroups, JoinsServiceGroups) {
    const TServiceGroupCase& c = GetParam();
    TTestReader reader(nullptr);
    std::vector<String> events;
    reader.OnBeforeReadRODL = [&](TROCustomRODLReader*, TStream&) { events.push_back(u"before"); };
    reader.OnAfterReadRODL = [&](TROCustomRODLReader*, TStream&) { events.push_back(u"after"); };
    TMemoryStream out;
    reader.SetDefaultServiceGroup(c.fallback);
    reader.ReadRODLResource(out, c.asked);
    EXPECT_EQ(reader.Asked, c.passed);
    EXPECT_EQ(events, (std::vector<String>{u"before", u"after"}));
}

// The asked group comes first and the default is appended after a comma; when either side is empty
// it is left out with no stray comma.
const TServiceGroupCase kServiceGroupCases[] = {
    {"AskedThenDefault", u"main", u"extra", u"extra,main"},
    {"DefaultOnly", u"main", u"", u"main"},
    {"AskedOnly", u"", u"extra", u"extra"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROComponentReaderGroups, ::testing::ValuesIn(kServiceGroupCases), test::RowName());

TEST(ROComponentTest, ReaderAssignCopiesTheDefaultGroupAndEvents) {
    TTestReader reader(nullptr);
    reader.OnBeforeReadRODL = [](TROCustomRODLReader*, TStream&) {};
    reader.SetDefaultServiceGroup(u"");
    TTestReader copy(nullptr);
    // Assign copies the default group even when it is empty, and copies the event handlers too.
    copy.Assign(&reader);
    EXPECT_EQ(copy.DefaultServiceGroup(), u"");
    reader.SetDefaultServiceGroup(u"main");
    copy.Assign(&reader);
    EXPECT_EQ(copy.DefaultServiceGroup(), u"main");
    EXPECT_TRUE(bool(copy.OnBeforeReadRODL));
    TComponent plain(nullptr);
    copy.Assign(&plain); // never fails
}

// Each helper returns the counter's new value: 0 to 1 and back to 0.
TEST(ROComponentTest, InterlockedCounters) {
    std::atomic<std::int32_t> counter{0};
    EXPECT_EQ(InterlockedIncrementInt(counter), 1);
    EXPECT_EQ(InterlockedDecrementInt(counter), 0);
}

} // namespace
} // namespace vgl
