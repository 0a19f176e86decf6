#include "platform/rtl/list.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

// An entry outlives its object: from then on it reads nil, and an object made later (perhaps at
// the same address) is neither read through it nor found at its index.
TEST(List, AnEntryWhoseObjectWasFreedReadsNil) {
    TList list;
    auto first = std::make_unique<TObject>();
    list.Add(first.get());
    list.Add(nullptr);
    first.reset();
    auto later = std::make_unique<TObject>();
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.IndexOf(later.get()), -1);
    EXPECT_EQ(list.IndexOf(nullptr), 0);
    EXPECT_EQ(list.Remove(nullptr), 0);
    EXPECT_EQ(list.Count(), 1);
    list.Insert(1, later.get());
    EXPECT_EQ(list.Get(1), later.get());
    EXPECT_EQ(list.IndexOf(later.get()), 1);
    EXPECT_THROW(list.Get(2), EListError);
}

} // namespace
} // namespace vgl
