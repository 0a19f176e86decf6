#include "platform/rtl/recent_table.h"

#include "platform/rtl/reflection_cast.h"

#include <gtest/gtest.h>

#include <array>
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

// Three keys that the table of that size puts into the same pair.
template <unsigned Bits> std::array<TNumberKey, 3> KeysOfOnePair() {
    using T = TRecentTable<TNumberKey, int, Bits>;
    const std::size_t pair = T::PairOf(1);
    std::array<TNumberKey, 3> keys{TNumberKey{1}};
    std::size_t found = 1;
    for (std::uint64_t v = 2; found < keys.size(); ++v)
        if (T::PairOf(v) == pair)
            keys[found++] = TNumberKey{v};
    return keys;
}

// A small table is held in place, a large one on the heap from its first look-up: both keep
// their answers alike.
template <class Table> void CheckAnswersAreComputedOnceAndKeptPerKey() {
    Table table;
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
    for (std::uint64_t v = 0; v < 64; ++v)
        EXPECT_EQ(square(v), int(v * v));
}

TEST(RecentTable, AnswersAreComputedOnceAndKeptPerKey) {
    using TSmall = TRecentTable<TNumberKey, int, 4>;
    using TLarge = TRecentTable<TNumberKey, int, 12>;
    static_assert(!TSmall::OnHeap && TLarge::OnHeap);
    CheckAnswersAreComputedOnceAndKeptPerKey<TSmall>();
    CheckAnswersAreComputedOnceAndKeptPerKey<TLarge>();
}

TEST(RecentTable, KeysOfOnePairNeverTakeEachOthersAnswer) {
    const auto [a, b, c] = KeysOfOnePair<3>();
    TRecentTable<TNumberKey, std::uint64_t, 3> table;
    int calls = 0;
    const auto ask = [&](const TNumberKey& key) {
        return table.Get(key, [&] {
            ++calls;
            return key.Value;
        });
    };
    for (int round = 0; round < 3; ++round)
        for (const TNumberKey& key : {a, b}) {
            SCOPED_TRACE(key.Value);
            EXPECT_EQ(ask(key), key.Value);
        }
    EXPECT_EQ(calls, 2); // both kept
    EXPECT_EQ(ask(c), c.Value);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ask(b), b.Value); // the third replaced the older, a
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ask(a), a.Value);
    EXPECT_EQ(calls, 4);
}

TEST(RecentTable, ARaisingComputationKeepsNothing) {
    const auto [a, b, c] = KeysOfOnePair<2>();
    TRecentTable<TNumberKey, int, 2> table;
    EXPECT_EQ(table.Get(a, [] { return 1; }), 1);
    EXPECT_THROW(table.Get(b, []() -> int { throw std::runtime_error("no answer"); }), std::runtime_error);
    EXPECT_EQ(table.Get(a, []() -> int { throw std::runtime_error("asked again"); }), 1);
    EXPECT_EQ(table.Get(b, [] { return 2; }), 2);
    EXPECT_EQ(table.Get(a, []() -> int { throw std::runtime_error("asked again"); }), 1);
}

// The pair rule is the table's own: every hash lands inside the table of every size, and keys
// that differ only in a few low or high bits (addresses 16 bytes apart, a number's exponent)
// spread over it.
template <unsigned Bits> void CheckPairs() {
    using T = TRecentTable<TNumberKey, int, Bits>;
    std::set<std::size_t> low, high;
    for (std::uint64_t i = 0; i < T::Pairs; ++i) {
        const std::uint64_t address = 0x7f0000001000ull + 16 * i;
        const std::uint64_t exponent = (0x3FFFull - i) << 48;
        ASSERT_LT(T::PairOf(address), T::Pairs);
        ASSERT_LT(T::PairOf(exponent), T::Pairs);
        ASSERT_LT(T::PairOf(~i), T::Pairs);
        low.insert(T::PairOf(address));
        high.insert(T::PairOf(exponent));
    }
    EXPECT_GE(low.size(), T::Pairs / 2) << Bits << " bits";
    EXPECT_GE(high.size(), T::Pairs / 2) << Bits << " bits";
}

TEST(RecentTable, PairsStayInsideAndSpreadForEverySize) {
    CheckPairs<2>();
    CheckPairs<5>();
    CheckPairs<9>();
    CheckPairs<12>();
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

struct TCastBase {
    virtual ~TCastBase() = default;
};
struct TCastSide {
    virtual ~TCastSide() = default;
    int Side = 0;
};
struct TCastA : TCastBase {};
struct TCastB : TCastBase, TCastSide {};
struct TCastC : TCastA, TCastSide {};

// CachedCast answers as dynamic_cast whatever order the objects come in: runs of one class (its
// last answer), classes taking turns, and one class reached from different bases (another place
// in the object), whose adjusted pointers must not be mixed up.
TEST(CachedCast, AnswersAsDynamicCastInAnyOrder) {
    TCastA a;
    TCastB b;
    TCastC c;
    TCastBase* bases[] = {&a, &a, &b, &b, &c, &a, &c, &b, &c, &c};
    TCastSide* sides[] = {&b, &c, &c, &b, &b};
    for (int round = 0; round < 2; ++round) {
        for (TCastBase* base : bases) {
            EXPECT_EQ(CachedCast<TCastSide>(base), dynamic_cast<TCastSide*>(base));
            EXPECT_EQ(CachedCast<TCastA>(base), dynamic_cast<TCastA*>(base));
        }
        for (TCastSide* side : sides) {
            EXPECT_EQ(CachedCast<TCastBase>(side), dynamic_cast<TCastBase*>(side));
            EXPECT_EQ(CachedCast<TCastC>(side), dynamic_cast<TCastC*>(side));
        }
    }
    EXPECT_EQ(CachedCast<TCastA>(static_cast<TCastBase*>(nullptr)), nullptr);
}

} // namespace
} // namespace vgl
