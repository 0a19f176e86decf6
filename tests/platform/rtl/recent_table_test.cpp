#include "platform/rtl/recent_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace vgl {
namespace {

struct TNumberKey {
    std::uint64_t Value = 0;
    bool operator==(const TNumberKey&) const = default;
    std::uint64_t Hash() const { return Value; }
};

// Two keys that the table of that size puts into the same slot.
template <unsigned Bits> std::pair<TNumberKey, TNumberKey> CollidingKeys() {
    using T = TRecentTable<TNumberKey, int, Bits>;
    const std::size_t first = T::SlotOf(1);
    for (std::uint64_t v = 2;; ++v)
        if (T::SlotOf(v) == first)
            return {TNumberKey{1}, TNumberKey{v}};
}

TEST(RecentTable, AnswersAreComputedOnceAndKeptPerKey) {
    TRecentTable<TNumberKey, int, 4> table;
    int calls = 0;
    const auto square = [&](std::uint64_t v) {
        return table.Get(TNumberKey{v}, [&] {
            ++calls;
            return int(v * v);
        });
    };
    EXPECT_EQ(square(3), 9);
    EXPECT_EQ(square(3), 9);
    EXPECT_EQ(calls, 1);
    // The zero key is a key like any other: an unused slot never answers for it.
    EXPECT_EQ(square(0), 0);
    EXPECT_EQ(calls, 2);
}

TEST(RecentTable, KeysSharingASlotNeverTakeEachOthersAnswer) {
    const auto [a, b] = CollidingKeys<3>();
    TRecentTable<TNumberKey, std::uint64_t, 3> table;
    int calls = 0;
    for (int round = 0; round < 3; ++round)
        for (const TNumberKey& key : {a, b})
            EXPECT_EQ(table.Get(key,
                                [&] {
                                    ++calls;
                                    return key.Value;
                                }),
                      key.Value);
    EXPECT_EQ(calls, 6); // each replaces the other
}

TEST(RecentTable, ARaisingComputationKeepsNothing) {
    const auto [a, b] = CollidingKeys<2>();
    TRecentTable<TNumberKey, int, 2> table;
    EXPECT_EQ(table.Get(a, [] { return 1; }), 1);
    EXPECT_THROW(table.Get(b, []() -> int { throw std::runtime_error("no answer"); }), std::runtime_error);
    EXPECT_EQ(table.Get(a, []() -> int { throw std::runtime_error("asked again"); }), 1);
    EXPECT_EQ(table.Get(b, [] { return 2; }), 2);
}

// The slot rule is the table's own: every hash lands inside the table of every size, and keys
// that differ only in a few low or high bits (addresses 16 bytes apart, a number's exponent)
// spread over it.
template <unsigned Bits> void CheckSlots() {
    using T = TRecentTable<TNumberKey, int, Bits>;
    std::set<std::size_t> low, high;
    for (std::uint64_t i = 0; i < T::Size; ++i) {
        const std::uint64_t address = 0x7f0000001000ull + 16 * i;
        const std::uint64_t exponent = (0x3FFFull - i) << 48;
        ASSERT_LT(T::SlotOf(address), T::Size);
        ASSERT_LT(T::SlotOf(exponent), T::Size);
        ASSERT_LT(T::SlotOf(~i), T::Size);
        low.insert(T::SlotOf(address));
        high.insert(T::SlotOf(exponent));
    }
    EXPECT_GE(low.size(), T::Size / 2) << Bits << " bits";
    EXPECT_GE(high.size(), T::Size / 2) << Bits << " bits";
}

TEST(RecentTable, SlotsStayInsideAndSpreadForEverySize) {
    CheckSlots<1>();
    CheckSlots<5>();
    CheckSlots<9>();
    CheckSlots<12>();
}

TEST(RecentText, ProbesMatchTextAndTagExactly) {
    using TName = TRecentText<8>;
    EXPECT_FALSE(TName::Fits(u""));
    EXPECT_TRUE(TName::Fits(u"12345678"));
    EXPECT_FALSE(TName::Fits(u"123456789"));

    TName kept;
    kept = TName::TProbe{u"TfrxMemo", 7};
    EXPECT_TRUE(kept == (TName::TProbe{u"TfrxMemo", 7}));
    EXPECT_FALSE(kept == (TName::TProbe{u"TfrxMemo", 8})); // another tag
    EXPECT_FALSE(kept == (TName::TProbe{u"TfrxMem", 7}));  // a prefix
    EXPECT_FALSE(kept == (TName::TProbe{u"TFRXMEMO", 7})); // case counts
    kept = TName::TProbe{u"ab", 7};                        // a shorter text replaces all of it
    EXPECT_TRUE(kept == (TName::TProbe{u"ab", 7}));
    EXPECT_FALSE(kept == (TName::TProbe{u"abxxMemo", 7}));

    TRecentTable<TName, int, 4> table;
    int calls = 0;
    const auto length = [&](std::u16string_view text, std::uint64_t tag) {
        return table.Get(TName::TProbe{text, tag}, [&] {
            ++calls;
            return int(text.size());
        });
    };
    EXPECT_EQ(length(u"Memo", 1), 4);
    EXPECT_EQ(length(std::u16string(u"Memo"), 1), 4); // another string of the same text
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(length(u"Memo", 2), 4);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace vgl
