#include "report/foundation/xml_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TPropCase {
    const char* Name;
    String Prop, Value;
};

class XmlItemGetProp : public ::testing::TestWithParam<TPropCase> {};

TEST_P(XmlItemGetProp, MatchesWholeNamesOnly) {
    TfrxXMLItem item;
    item.SetText(u"Name=\"A\" xname=\"B\" TextLeft=\"5\" Left=\"10\" \u00C4rger=\"7\" Memo.Text=\"a&#60;b\" Open=\"x");
    EXPECT_EQ(item.GetProp(GetParam().Prop), GetParam().Value);
}

const TPropCase kProps[] = {
    {"LowerCaseName", u"name", u"A"},
    {"NameWithPrefix", u"xname", u"B"},
    {"Left", u"Left", u"10"},
    {"UpperCaseLeft", u"LEFT", u"10"},
    {"Missing", u"Top", u""},
    {"DottedNameWithEntity", u"Memo.Text", u"a<b"},
    {"UnterminatedValue", u"Open", u""},
    {"EndOfAName", u"ame", u""},
    {"UpperCaseBeyondAscii", u"\u00E4RGER", u"7"},
};
INSTANTIATE_TEST_SUITE_P(Names, XmlItemGetProp, ::testing::ValuesIn(kProps), test::RowName());

TEST(TfrxXMLItem, PropExistsMatchesWholeNames) {
    TfrxXMLItem item;
    item.SetText(u"Name=\"A\" TextLeft=\"5\" Left=\"10\"");
    EXPECT_TRUE(item.PropExists(u"textleft"));
    EXPECT_FALSE(item.PropExists(u"Text"));
}

struct TEditCase {
    const char* Name;
    String Text;
    void (*Edit)(TfrxXMLItem&);
    String Expected;
};

class XmlItemEdit : public ::testing::TestWithParam<TEditCase> {};

TEST_P(XmlItemEdit, SetPropAndDeleteProp) {
    TfrxXMLItem item;
    item.SetText(GetParam().Text);
    GetParam().Edit(item);
    EXPECT_EQ(item.Text(), GetParam().Expected);
}

const TEditCase kEdits[] = {
    {"SetReplacesAnyCase", u"a=\"1\" b=\"2\"", [](TfrxXMLItem& i) { i.SetProp(u"A", u"x\"y"); },
     u"A=\"x&#34;y\" b=\"2\""},
    {"SetAppends", u"a=\"1\"", [](TfrxXMLItem& i) { i.SetProp(u"c", u"3"); }, u"a=\"1\" c=\"3\""},
    {"SetAppendsAfterABlank", u"a=\"1\" ", [](TfrxXMLItem& i) { i.SetProp(u"c", u"3"); }, u"a=\"1\" c=\"3\""},
    {"SetIntoEmpty", u"", [](TfrxXMLItem& i) { i.SetProp(u"c", u"3"); }, u"c=\"3\""},
    {"SetReplacesUnterminated", u"a=\"open", [](TfrxXMLItem& i) { i.SetProp(u"a", u"2"); }, u"a=\"2\""},
    {"DeleteInTheMiddle", u"a=\"1\" b=\"2\" c=\"3\"", [](TfrxXMLItem& i) { i.DeleteProp(u"b"); }, u"a=\"1\" c=\"3\""},
    {"DeleteTheLast", u"a=\"1\" b=\"2\"", [](TfrxXMLItem& i) { i.DeleteProp(u"b"); }, u"a=\"1\" "},
    {"DeleteMissing", u"a=\"1\"", [](TfrxXMLItem& i) { i.DeleteProp(u"zz"); }, u"a=\"1\""},
};
INSTANTIATE_TEST_SUITE_P(Edits, XmlItemEdit, ::testing::ValuesIn(kEdits), test::RowName());

TEST(TfrxXMLItem, ChildrenAreOwnedAndMoved) {
    TfrxXMLItem root;
    TfrxXMLItem* a = root.Add(u"a");
    TfrxXMLItem* b = root.Add(u"B");
    TfrxXMLItem* c = a->Add(u"c");
    EXPECT_EQ(c->Root(), &root);
    EXPECT_EQ(root.Find(u"b"), 1);
    EXPECT_EQ(root.Find(u"x"), -1);
    EXPECT_EQ(root.FindItem(u"A"), a);
    TfrxXMLItem* x = root.FindItem(u"x");
    EXPECT_EQ(root.Count(), 3);
    EXPECT_EQ(x->Name(), u"x");

    root.AddItem(a); // re-adding moves to the end
    EXPECT_EQ(root.IndexOf(a), 2);
    root.InsertItem(0, c); // from another parent
    EXPECT_EQ(root.IndexOf(c), 0);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(c->Parent(), &root);

    std::unique_ptr<TfrxXMLItem> owned(root.Items(1)); // b: freeing a node leaves its parent's list
    EXPECT_EQ(owned.get(), b);
    owned.reset();
    EXPECT_EQ(root.Count(), 3);
    EXPECT_EQ(root.IndexOf(b), -1);
    EXPECT_THROW(root.Items(3), EListError);
}

// Packed children as the prepared-pages store writes them: appended by depth, counted, cut from
// a position and moved as items, and made items again by any other access.
TEST(TfrxXMLItem, PackedChildrenAreAddedCutAndUnpacked) {
    TfrxXMLItem page;
    page.AddPacked(1, u"b1", u"t=\"0\"");
    page.AddPacked(2, u"m1", u"u=\"Title\"");
    page.AddPacked(1, u"b2", u"t=\"20\"");
    page.AddPacked(2, u"m2", u"");
    page.AddPacked(3, u"x", u"y=\"1\"");
    page.AddPacked(2, u"m3", u"u=\"z\"");
    page.AddPacked(1, u"b3", u"t=\"40\"");
    EXPECT_THROW(page.AddPacked(3, u"deep", u""), EArgumentException);
    EXPECT_THROW(page.AddPacked(0, u"none", u""), EArgumentException);
    ASSERT_TRUE(page.IsPacked());
    EXPECT_EQ(page.Count(), 3);
    EXPECT_EQ(page.ChildRecord(1).Text, u"t=\"20\"");
    EXPECT_THROW(page.ChildRecord(3), EListError);

    TfrxXMLItem cut;
    cut.Add(u"before");
    page.MoveItemsTo(1, cut);
    EXPECT_EQ(page.Count(), 1);
    EXPECT_TRUE(page.IsPacked());
    ASSERT_EQ(cut.Count(), 3);
    EXPECT_EQ(cut.Items(1)->Name(), u"b2");
    EXPECT_EQ(cut.Items(1)->Items(0)->Items(0)->GetProp(u"y"), u"1");
    EXPECT_EQ(cut.Items(1)->Items(1)->Name(), u"m3");
    EXPECT_EQ(cut.Items(2)->Name(), u"b3");
    // After the cut the last record is a child: a grandchild may follow it, nothing deeper.
    page.AddPacked(3, u"m1x", u"");
    EXPECT_THROW(page.AddPacked(5, u"deep", u""), EArgumentException);

    // Any other access makes items, parents set; adding packed again packs them first.
    TfrxXMLItem* band = page.Items(0);
    EXPECT_FALSE(page.IsPacked());
    EXPECT_EQ(band->Parent(), &page);
    EXPECT_EQ(band->Items(0)->Items(0)->Name(), u"m1x");
    page.AddPacked(1, u"b4", u"");
    EXPECT_TRUE(page.IsPacked());
    EXPECT_EQ(page.Count(), 2);
    page.DeleteItemsFrom(1);
    EXPECT_EQ(page.Count(), 1);
    page.DeleteItemsFrom(0);
    EXPECT_FALSE(page.IsPacked());
    EXPECT_EQ(page.Count(), 0);
}

std::vector<std::tuple<int, String, String>> PackedRecords(const TfrxXMLItem& item) {
    std::vector<std::tuple<int, String, String>> records;
    std::size_t at = 0;
    TfrxPackedRecord record;
    while (item.NextPackedRecord(at, record))
        records.emplace_back(record.Depth, String(record.Name), String(record.Text));
    return records;
}

// A record whose text is written in place holds what AddPacked of that text would (a text
// longer than 0xFFFF units too); a writer that raises leaves no trace, on a new item and among
// records alike; where the children cannot be packed the text joins them as an item.
TEST(TfrxXMLItem, RecordsWrittenInPlaceAreThoseAdded) {
    const String longText(70000, u'y');
    const std::tuple<int, const char16_t*, String> kRecords[] = {
        {1, u"b1", u"t=\"0\""}, {2, u"m1", u""}, {3, u"x", longText}, {2, u"m2", u"u=\"z\""}, {1, u"b2", u""}};
    const auto raise = [](String& out) {
        out += u"half";
        throw EInvalidOperation(u"no text today");
    };
    TfrxXMLItem added, written;
    EXPECT_THROW(written.AddPackedWritten(1, u"b0", raise), EInvalidOperation);
    EXPECT_FALSE(written.IsPacked());
    for (const auto& [depth, name, text] : kRecords) {
        added.AddPacked(depth, name, text);
        EXPECT_THROW(written.AddPackedWritten(depth, u"gone", raise), EInvalidOperation);
        const auto& record = text; // a lambda takes no structured binding in every compiler
        EXPECT_EQ(written.AddPackedWritten(depth, name, [&](String& out) { out += record; }), text.size());
    }
    EXPECT_THROW(written.AddPackedWritten(4, u"deep", [](String&) {}), EArgumentException);
    ASSERT_TRUE(written.IsPacked());
    EXPECT_EQ(PackedRecords(written), PackedRecords(added));
    EXPECT_EQ(written.Count(), 2);
    EXPECT_EQ(written.Items(1)->Name(), u"b2");

    TfrxXMLItem items;
    items.Add(u"a")->SetValue(u"content");
    EXPECT_EQ(items.AddPackedWritten(2, u"c", [](String& out) { out += u"x=\"1\""; }), 5u);
    EXPECT_FALSE(items.IsPacked());
    EXPECT_EQ(items.Items(0)->Items(0)->GetProp(u"x"), u"1");
}

// Children with more than a name and a text stay items; a descendant added packed joins them
// as an item at its place.
TEST(TfrxXMLItem, ChildrenThatCannotBePackedStayItems) {
    TfrxXMLItem page;
    page.Add(u"a")->SetValue(u"content");
    page.Add(u"b");
    EXPECT_FALSE(page.Pack());
    page.AddPacked(2, u"c", u"x=\"1\"");
    EXPECT_FALSE(page.IsPacked());
    EXPECT_EQ(page.Items(1)->Items(0)->GetProp(u"x"), u"1");
    TfrxXMLItem unloadable;
    unloadable.Add(u"p")->SetUnloadable(true);
    EXPECT_FALSE(unloadable.Pack());
    TfrxXMLItem empty;
    EXPECT_TRUE(empty.Pack());
}

TEST(TfrxXMLItem, RefusesCycles) {
    TfrxXMLItem root;
    TfrxXMLItem* a = root.Add(u"a");
    TfrxXMLItem* b = a->Add(u"b");
    EXPECT_THROW(b->AddItem(a), EInvalidOperation);
    EXPECT_THROW(a->AddItem(a), EInvalidOperation);
    EXPECT_EQ(b->Parent(), a);
}

TEST(TfrxXMLItem, ClearUnloadsAnUnloadableNode) {
    TfrxXMLItem item;
    item.Add(u"x");
    item.Clear();
    EXPECT_TRUE(item.Loaded());
    item.SetUnloadable(true);
    item.Add(u"x");
    item.Clear();
    EXPECT_EQ(item.Count(), 0);
    EXPECT_FALSE(item.Loaded());
}

} // namespace
} // namespace vgl
