// The tree view: building, sorting, selecting, expanding and deleting nodes, and node classes.

#include <gtest/gtest.h>

#include "platform/controls/tree_view.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

/// A node class of a program: made by the tree through the node-class event.
class TPageNode : public TTreeNode {
    // Registers the class so that the tree can create it from the class info that the node-class
    // event hands back.
    VGL_CLASS(TPageNode, TTreeNode)
    TPageNode() = default;
    // Program data carried on each node and set by the test once the tree has made the node.
    int PageNo = 0;
};
VGL_DEFINE_CLASS(TPageNode) {}

namespace {

// The texts of the nodes depth first, each indented by its level ("a b .c" for a, b, b's child c).
std::string Outline(const TTreeView& tree) {
    std::string out;
    // GetNext visits every node depth first whether or not its parent is expanded; the building
    // test below never expands b.
    for (TTreeNode* n = tree.Items().GetFirstNode(); n; n = n->GetNext()) {
        if (!out.empty())
            out += ' ';
        out += std::string(size_t(n->Level()), '.') + StringToUtf8(n->Text());
    }
    return out;
}

std::string Selection(const TTreeView& tree) {
    std::string out;
    // Selections come in the order the nodes were selected, not tree order: the Ctrl-added "a"
    // ends the string.
    for (int i = 0; i < tree.SelectionCount(); ++i)
        out += StringToUtf8(tree.Selections(i)->Text());
    return out;
}

// AddFirst(b) puts "a" first among b's siblings. AddChild appends under b, and AddChildFirst puts
// "x" before b's other children. Insert(c) places "y" before c, and Add(c) places "z" after c's
// last sibling.
TEST(TreeView, BuildsWhereTheAttachModesSay) {
    TTreeView tree(nullptr);
    TTreeNodes& items = tree.Items();
    TTreeNode* b = items.Add(nullptr, u"b");
    items.AddFirst(b, u"a");
    TTreeNode* c = items.AddChild(b, u"c");
    items.AddChildFirst(b, u"x");
    items.Insert(c, u"y");
    items.Add(c, u"z");
    EXPECT_EQ(Outline(tree), "a b .x .y .c .z");
    EXPECT_EQ(items.Count(), 6);
    // Item and AbsoluteIndex count depth first over all nodes: a0 b1 x2 y3 c4. Index counts only
    // among c's siblings: x0 y1 c2.
    EXPECT_EQ(items.Item(4), c);
    EXPECT_EQ(c->AbsoluteIndex(), 4);
    EXPECT_EQ(c->Parent(), b);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(c->GetPrev()->Text(), u"y");
    EXPECT_EQ(b->GetLastChild()->GetNext(), nullptr);
    c->MoveTo(nullptr, naAddChild); // to the end of the top level
    EXPECT_EQ(Outline(tree), "a b .x .y .z c");
    // A node cannot move under its own child.
    EXPECT_THROW(b->MoveTo(b->GetFirstChild(), naAddChild), EInvalidOperation);
    EXPECT_THROW(items.Item(6), EListError);
}

TEST(TreeView, SortsByTextByOnCompareAndByACustomFunction) {
    TTreeView tree(nullptr);
    for (const char16_t* s : {u"pear", u"Apple", u"fig"}) {
        TTreeNode* n = tree.Items().Add(nullptr, s);
        tree.Items().AddChild(n, u"2");
        tree.Items().AddChild(n, u"10");
    }
    tree.AlphaSort(true);
    // The recursive AlphaSort orders the children too, and as text "10" comes before "2".
    EXPECT_EQ(Outline(tree), "Apple .10 .2 fig .10 .2 pear .10 .2");
    // Descending by ordinal code units, as the outline's descending sort does.
    tree.CustomSort([](TTreeNode* a, TTreeNode* b, std::intptr_t) { return -CompareStr(a->Text(), b->Text()); }, 0,
                    false);
    // With false, only the top level is re-sorted; the children keep ".10 .2".
    EXPECT_EQ(Outline(tree), "pear .10 .2 fig .10 .2 Apple .10 .2");
    tree.OnCompare = [](TObject*, TTreeNode* a, TTreeNode* b, std::intptr_t, int& compare) {
        compare = StrToIntDef(a->Text(), 0) - StrToIntDef(b->Text(), 0);
    };
    tree.Items().GetFirstNode()->AlphaSort();
    // A node's AlphaSort now goes through OnCompare, which compares numerically, and sorts only
    // pear's children.
    EXPECT_EQ(Outline(tree), "pear .2 .10 fig .10 .2 Apple .10 .2");
    // A comparison that raises leaves the nodes as they were.
    const std::string before = Outline(tree);
    EXPECT_THROW(tree.CustomSort([](TTreeNode*, TTreeNode*, std::intptr_t) -> int { throw EAbort(u"stop"); }, 0),
                 EAbort);
    EXPECT_EQ(Outline(tree), before);
}

TEST(TreeView, ShiftClicksSelectRangesAndCtrlClicksToggle) {
    TTreeView tree(nullptr);
    tree.SetBounds(0, 0, 200, 400);
    for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"})
        tree.Items().Add(nullptr, s);
    TTreeNode* c = tree.Items().Item(2);
    tree.Items().AddChild(c, u"c1");
    c->Expand(false);
    tree.SetMultiSelect(true);
    tree.SetMultiSelectStyle({msControlSelect, msShiftSelect, msVisibleOnly});
    const int h = tree.ItemHeight();
    int changes = 0;
    tree.OnChange = [&](TObject*, TTreeNode*) { ++changes; };
    // Visible rows are a0 b1 c2 c1 3 d4 e5, since c is expanded. Each of the six clicks in this
    // test fires one OnChange.
    tree.ClickAt(5, 1 * h + 1);            // b
    tree.ClickAt(5, 4 * h + 1, {ssShift}); // d (row 4: a b c c1 d)
    EXPECT_EQ(Selection(tree), "bcc1d");
    tree.ClickAt(5, 0 * h + 1, {ssCtrl}); // add a
    tree.ClickAt(5, 2 * h + 1, {ssCtrl}); // remove c
    EXPECT_EQ(Selection(tree), "bc1da");
    // The Ctrl click that took c out of the selections still leaves c as the Selected node.
    EXPECT_EQ(tree.Selected()->Text(), u"c");
    EXPECT_TRUE(tree.Items().Item(0)->Selected());
    EXPECT_FALSE(c->Selected());
    tree.SetMultiSelectStyle({msControlSelect, msShiftSelect, msSiblingOnly});
    tree.ClickAt(5, 1 * h + 1);
    tree.ClickAt(5, 5 * h + 1, {ssShift}); // e: siblings only, so c1 stays out
    EXPECT_EQ(Selection(tree), "bcde");
    EXPECT_EQ(changes, 6);
    // Row 6 lies past the last visible row, e, so no node is found.
    EXPECT_EQ(tree.GetNodeAt(5, 6 * h + 1), nullptr);
}

TEST(TreeView, DataAndIndexesStayAcrossCollapseAndTheSelectionMovesUp) {
    TTreeView tree(nullptr);
    int payload = 42;
    TTreeNode* root = tree.Items().Add(nullptr, u"root");
    TTreeNode* leaf = tree.Items().AddChildObject(root, u"leaf", &payload);
    leaf->SetImageIndex(5);
    leaf->SetSelectedIndex(6);
    leaf->SetStateIndex(7);
    std::vector<std::string> log;
    tree.OnExpanding = [&](TObject*, TTreeNode* n, bool&) { log.push_back("expanding " + StringToUtf8(n->Text())); };
    tree.OnCollapsing = [&](TObject*, TTreeNode* n, bool& allow) {
        log.push_back("collapsing " + StringToUtf8(n->Text()));
        // The log holds 2 entries at the first collapse and 3 at the second, so only the second is
        // allowed.
        allow = log.size() > 2; // the first collapse is refused
    };
    root->Expand(false);
    // A node without children neither expands nor fires OnExpanding, which is why the log holds
    // one "expanding".
    leaf->Expand(false); // a leaf does not expand
    tree.SetSelected(leaf);
    root->Collapse(false);
    EXPECT_TRUE(root->Expanded());
    root->Collapse(false);
    EXPECT_FALSE(root->Expanded());
    // Collapsing hid the selected leaf, so the selection moved to its parent.
    EXPECT_EQ(tree.Selected(), root);
    EXPECT_FALSE(leaf->IsVisible());
    EXPECT_EQ(leaf->Data(), &payload);
    EXPECT_EQ(leaf->ImageIndex(), 5);
    EXPECT_EQ(leaf->SelectedIndex(), 6);
    EXPECT_EQ(leaf->StateIndex(), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"expanding root", "collapsing root", "collapsing root"}));
    tree.SetTopItem(leaf); // showing it expands its parent
    EXPECT_TRUE(root->Expanded());
    EXPECT_EQ(tree.TopItem(), leaf);
    // Rows are counted from TopItem, so the point 0,0 is on the leaf.
    EXPECT_EQ(tree.GetNodeAt(0, 0), leaf);
}

TEST(TreeView, DeletingTellsAndLeavesNoStaleSelection) {
    TTreeView tree(nullptr);
    TTreeNode* a = tree.Items().Add(nullptr, u"a");
    TTreeNode* a1 = tree.Items().AddChild(a, u"a1");
    tree.Items().AddChild(a1, u"a11");
    tree.Items().Add(nullptr, u"b");
    std::vector<std::string> deleted;
    tree.OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(StringToUtf8(n->Text())); };
    tree.SetMultiSelect(true);
    tree.SetSelected(a1);
    tree.SetTopItem(a1);
    a->Delete();
    // Descendants are reported before their parent, deepest first.
    EXPECT_EQ(deleted, (std::vector<std::string>{"a11", "a1", "a"}));
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(tree.SelectionCount(), 0);
    // The top item was deleted, so TopItem moves on to the next remaining node, b.
    EXPECT_EQ(tree.TopItem()->Text(), u"b");
    tree.Items().Clear();
    EXPECT_EQ(tree.Items().Count(), 0);
    EXPECT_EQ(deleted.back(), "b");
}

TEST(TreeView, TheNodeClassEventMakesDerivedNodes) {
    TTreeView tree(nullptr);
    tree.OnCreateNodeClass = [](TObject*, TClass& nodeClass) { nodeClass = &TPageNode::StaticClassInfo(); };
    TTreeNode* n = tree.Items().Add(nullptr, u"Page 1");
    auto* page = dynamic_cast<TPageNode*>(n);
    ASSERT_NE(page, nullptr);
    page->PageNo = 1;
    EXPECT_EQ(n->ClassName(), u"TPageNode");
    tree.OnCreateNodeClass = [](TObject*, TClass& nodeClass) { nodeClass = &TTreeView::StaticClassInfo(); };
    // A class that is not a tree node is refused with EInvalidCast, and no node is added.
    EXPECT_THROW(tree.Items().Add(nullptr, u"bad"), EInvalidCast);
    EXPECT_EQ(tree.Items().Count(), 1);
}

TEST(TreeView, KeysWalkTheRows) {
    TTreeView tree(nullptr);
    TTreeNode* a = tree.Items().Add(nullptr, u"a");
    tree.Items().AddChild(a, u"a1");
    tree.Items().Add(nullptr, u"b");
    // With nothing selected, Down selects the first row. Right expands a, and Left on a child
    // selects its parent.
    tree.PressKey(VK_DOWN);
    EXPECT_EQ(tree.Selected(), a);
    tree.PressKey(VK_RIGHT);
    EXPECT_TRUE(a->Expanded());
    tree.PressKey(VK_DOWN);
    EXPECT_EQ(tree.Selected()->Text(), u"a1");
    tree.PressKey(VK_LEFT);
    EXPECT_EQ(tree.Selected(), a);
    // Left on an expanded node that is already selected collapses it. End then selects the last
    // visible row.
    tree.PressKey(VK_LEFT);
    EXPECT_FALSE(a->Expanded());
    tree.PressKey(VK_END);
    EXPECT_EQ(tree.Selected()->Text(), u"b");
}

} // namespace
} // namespace vgl
