/*
 * Tests how a TfrxCollection numbers its items. An item kind whose IsUniqueNameStored is true gets
 * a unique index on Add and on Insert, while plain items keep 0. Items are found through the name
 * built from that index.
 */
#include "report/foundation/report_collections.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/reflection_builder.h"
#include "tests/support/rows.h"

namespace vgl {

// An item kind that keeps its unique index in stored files.
class TIndexedItem : public TfrxCollectionItem {
    VGL_CLASS(TIndexedItem, TfrxCollectionItem)
    explicit TIndexedItem(TCollection* c) : TfrxCollectionItem(c) {}
    bool IsUniqueNameStored() const override { return true; }
};
VGL_DEFINE_CLASS(TIndexedItem) {}

namespace {

// Items returns the base item type; the cast relies on every collection here being made with an
// item class that derives from TfrxCollectionItem.
TfrxCollectionItem* Item(const TCollection& c, int i) {
    return static_cast<TfrxCollectionItem*>(c.Items(i));
}

struct TIndexCase {
    const char* Name;
    std::vector<int> Existing;
    int Expected;
};

class ReportCollectionsNewItem : public ::testing::TestWithParam<TIndexCase> {};

TEST_P(ReportCollectionsNewItem, TakesTheNextFreeUniqueIndex) {
    TfrxCollection collection(&TIndexedItem::StaticClassInfo());
    // Each existing item first gets whatever index Add picks, and that index is then overwritten,
    // so the expected value is computed against the overwritten indexes only.
    for (int index : GetParam().Existing)
        Item(collection, collection.Add()->Index())->SetUniqueIndex(index);
    EXPECT_EQ(Item(collection, collection.Add()->Index())->UniqueIndex(), GetParam().Expected);
}

// The rows pin the numbering: {1, 3} gives 4 while {5} and {5, 7} give 1, and {0, 0} and {-3} give
// 2. The result is therefore neither simply the lowest free number nor the largest plus one.
const TIndexCase kIndexes[] = {
    {"None", {}, 1}, {"Five", {5}, 1},        {"FiveAndSeven", {5, 7}, 1}, {"OneAndThree", {1, 3}, 4},
    {"One", {1}, 2}, {"TwoZeros", {0, 0}, 2}, {"MinusThree", {-3}, 2},
};
INSTANTIATE_TEST_SUITE_P(Existing, ReportCollectionsNewItem, ::testing::ValuesIn(kIndexes), test::RowName());

TEST(ReportCollections, InsertGivesAnIndexAndPlainItemsNone) {
    // Insert gives an index too; items that do not store their index get none.
    TfrxCollection indexed(&TIndexedItem::StaticClassInfo());
    indexed.Add();
    // The first Add took 1, so Insert at position 0 gets 2 even though it lands in front of that
    // item.
    EXPECT_EQ(Item(indexed, indexed.Insert(0)->Index())->UniqueIndex(), 2);
    TfrxCollection plain(&TfrxCollectionItem::StaticClassInfo());
    plain.Add();
    EXPECT_EQ(Item(plain, plain.Add()->Index())->UniqueIndex(), 0);
}

TEST(ReportCollections, FindByNameMatchesTheInheritedName) {
    TfrxCollection collection(&TIndexedItem::StaticClassInfo());
    collection.Add();
    collection.Add();
    Item(collection, 1)->SetUniqueIndex(7);
    EXPECT_EQ(Item(collection, 1)->GetInheritedName(), u"frxUIN7");
    EXPECT_EQ(collection.FindByName(u"frxUIN7"), Item(collection, 1));
    EXPECT_EQ(collection.FindByName(u"FRXUIN7"), nullptr) << "case-sensitive";
    // The second item took 2 from Add before being set to 7. The name follows the current index,
    // so the old name no longer finds it.
    EXPECT_EQ(collection.FindByName(u"frxUIN2"), nullptr);
}

} // namespace
} // namespace vgl
