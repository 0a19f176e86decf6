/*
 * Tests TfrxTreeView, a tree view that filters its shown nodes while keeping every node in a
 * separate tree of TfrxDataNode objects under RootNode. Each node carries an integer id in its
 * Data pointer so it can be matched with the plain TTreeView that receives the same edits. Visible
 * renders the shown nodes, Complete the data node tree and Reference the plain tree, each as
 * nested text, so a whole tree is compared in one string. ExpectLinked checks that each shown node
 * and its data node point at each other and share parents.
 */
#include "report/ui/filter_tree_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {
namespace {

// Stores an integer in a node's Data pointer; it is only compared, never dereferenced.
void* Id(std::intptr_t id) {
    return reinterpret_cast<void*>(id);
}

std::intptr_t IdOf(const void* data) {
    return reinterpret_cast<std::intptr_t>(data);
}

/// "text(child,child)" for a level of visible nodes.
std::string Visible(const TTreeNode* first) {
    std::string out;
    for (const TTreeNode* n = first; n; n = n->GetNextSibling()) {
        if (!out.empty())
            out += ",";
        out += StringToUtf8(n->Text());
        if (n->Count())
            out += "(" + Visible(n->GetFirstChild()) + ")";
    }
    return out;
}

/// The same for the complete tree, with the ids: "1:text(...)".
std::string Complete(const TfrxDataNode& parent) {
    std::string out;
    for (int i = 0; i < parent.Count(); ++i) {
        const TfrxDataNode& n = *parent.Child(i);
        if (!out.empty())
            out += ",";
        out += std::to_string(IdOf(n.Data())) + ":" + StringToUtf8(n.Text());
        if (n.Count())
            out += "(" + Complete(n) + ")";
    }
    return out;
}

/// The same for a plain tree.
std::string Reference(const TTreeNode* first) {
    std::string out;
    for (const TTreeNode* n = first; n; n = n->GetNextSibling()) {
        if (!out.empty())
            out += ",";
        out += std::to_string(IdOf(n->Data())) + ":" + StringToUtf8(n->Text());
        if (n->Count())
            out += "(" + Reference(n->GetFirstChild()) + ")";
    }
    return out;
}

/// Every visible node and its data node point at each other, and a visible child's data node
/// lies below its visible parent's.
void ExpectLinked(const TTreeNode* first) {
    for (const TTreeNode* n = first; n; n = n->GetNextSibling()) {
        // Each shown node must be a TfrxTreeNode with a data node.
        const auto* node = dynamic_cast<const TfrxTreeNode*>(n);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->DataNode(), nullptr);
        EXPECT_EQ(node->DataNode()->OriginalNode(), node);
        // Top-level nodes have no tree node parent, so the parent check only applies below them.
        if (const auto* parent = dynamic_cast<const TfrxTreeNode*>(n->Parent())) {
            EXPECT_EQ(node->DataNode()->Parent(), parent->DataNode());
        }
        ExpectLinked(n->GetFirstChild());
    }
}

// GetNext walks depth first through every level, so the id is found anywhere in the tree; nullptr
// if absent.
TTreeNode* FindById(const TTreeView& tree, std::intptr_t id) {
    for (TTreeNode* n = tree.Items().GetFirstNode(); n; n = n->GetNext())
        if (IdOf(n->Data()) == id)
            return n;
    return nullptr;
}

TEST(FilterTreeView, AFilterHidesTheNodesWithoutTheTextAndBringsThemBackLast) {
    TfrxTreeView tree(nullptr);
    TTreeNode* x = tree.Items().Add(nullptr, u"xAByz");
    TTreeNode* ef = tree.Items().AddFirst(nullptr, u"ef"); // first, to come back last
    TTreeNode* cd = tree.Items().Add(nullptr, u"cd");
    tree.Items().AddChild(cd, u"abc");
    (void)x;
    (void)ef;
    tree.Select(cd);
    std::vector<TTreeNode*> changes;
    tree.OnChange = [&](TObject*, TTreeNode* node) { changes.push_back(node); };

    // The match ignores case, so "xAByz" stays, and "cd" stays because its child "abc" matches.
    tree.Filter(u"ab");
    EXPECT_EQ(Visible(tree.Items().GetFirstNode()), "xAByz,cd(abc)");
    EXPECT_EQ(tree.LastFilter(), u"ab");
    EXPECT_EQ(tree.Selected(), cd); // the selection survived and is selected again
    EXPECT_TRUE(cd->Expanded());    // ExpandLevel -1: every node
    EXPECT_EQ(tree.RootNode().Count(), 3);
    // RootNode keeps the insertion order ef, xAByz, cd, so the hidden "ef" is its first child.
    EXPECT_EQ(tree.RootNode().Child(0)->OriginalNode(), nullptr); // 'ef' is hidden, not lost
    EXPECT_EQ(tree.RootNode().Child(0)->Text(), u"ef");

    tree.Filter(u"");
    // Nodes brought back are added after the shown ones, so "ef" now comes last among the
    // siblings.
    EXPECT_EQ(Visible(tree.Items().GetFirstNode()), "xAByz,cd(abc),ef");
    ExpectLinked(tree.Items().GetFirstNode());

    // A filter's own compare decides instead of the text.
    tree.OnFilterCompare = [](TObject*, TfrxTreeNode*, TfrxDataNode* node, const String&) {
        return node->Text().size() == 2;
    };
    tree.Filter(u"anything");
    EXPECT_EQ(Visible(tree.Items().GetFirstNode()), "cd,ef");
    tree.OnFilterCompare = nullptr;
    tree.ResetFilter();
    EXPECT_EQ(tree.LastFilter(), u"");
    // ResetFilter brings "xAByz" back after the nodes the length-two compare left shown, again
    // reordering the siblings.
    EXPECT_EQ(Visible(tree.Items().GetFirstNode()), "cd(abc),ef,xAByz");
}

TEST(FilterTreeView, DeletingAVisibleNodeFreesItsHiddenChildrenToo) {
    TfrxTreeView tree(nullptr);
    TTreeNode* a = tree.Items().Add(nullptr, u"a");
    tree.Items().AddChild(a, u"keep");
    tree.Items().AddChild(a, u"drop");
    tree.Filter(u"keep");
    EXPECT_EQ(Visible(tree.Items().GetFirstNode()), "a(keep)");
    // The data node still has both children although only "keep" is shown.
    EXPECT_EQ(tree.RootNode().Child(0)->Count(), 2);
    tree.Items().GetFirstNode()->Delete();
    // Deleting the shown node removes its hidden child from the data tree too, so clearing the
    // filter brings nothing back.
    EXPECT_EQ(tree.RootNode().Count(), 0);
    tree.Filter(u"");
    EXPECT_EQ(tree.Items().Count(), 0);
}

TEST(FilterTreeView, TheExpandButton) {
    TfrxTreeView tree(nullptr);
    tree.SetBounds(0, 0, 200, 100);
    // The button is 16 wide at 96 pixels per inch, 4 from the right edge and 2 from the top: 200 -
    // 20 gives 180. At 144 it scales to 16 * 144 / 96 = 24.
    EXPECT_EQ(tree.ExpandButtonRect(), Rect(180, 2, 196, 18));
    tree.SetExpandButtonAlign(ftaBottom);
    EXPECT_EQ(tree.ExpandButtonRect(), Rect(180, 82, 196, 98));
    tree.ScaleForPPI(144);
    EXPECT_EQ(tree.ExpandButtonWidth(), 24);
    tree.ScaleForPPI(96);
    tree.SetExpandButtonAlign(ftaTop);
    int clicks = 0;
    tree.OnExpandButtonClick = [&](TObject*) { ++clicks; };
    tree.SendMouseDown(mbLeft, {}, 185, 5); // not drawn: an ordinary press
    EXPECT_EQ(clicks, 0);
    tree.SetDrawExpandButton(true);
    // A move over the button makes it active; only then does a press count as a click and set its
    // state.
    tree.SendMouseMove({}, 185, 5);
    EXPECT_TRUE(tree.ExpandButtonActive());
    tree.SendMouseDown(mbLeft, {}, 185, 5);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(tree.ExpandButtonState());
    tree.SendMouseMove({}, 50, 50);
    EXPECT_FALSE(tree.ExpandButtonActive());
}

TEST(FilterTreeView, NodeClassesMustBeFilterTreeNodes) {
    TfrxTreeView tree(nullptr);
    tree.OnCreateNodeClass = [](TObject*, TClass& cls) { cls = &TTreeNode::StaticClassInfo(); };
    // The node class hook may only choose TfrxTreeNode classes; a plain TTreeNode raises
    // EInvalidCast.
    EXPECT_THROW(tree.Items().Add(nullptr, u"x"), EInvalidCast);
}

// Random adds, deletes, moves in every attach mode and filters on the filtered tree, the same
// adds, deletes and moves on a plain tree: the complete tree always equals the plain one.
TEST(FilterTreeView, TheCompleteTreeFollowsEveryChange) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Draws 0 to n - 1 from the seeded generator, so every run of a seed repeats the same
        // edits.
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        TfrxTreeView tree(nullptr);
        TTreeView reference(nullptr);
        std::intptr_t nextId = 1;
        const TNodeAttachMode modes[] = {naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert};
        const char16_t* filters[] = {u"", u"a", u"b", u"ab", u"c"};
        for (int step = 0; step < 60; ++step) {
            std::vector<TTreeNode*> visible;
            for (TTreeNode* n = tree.Items().GetFirstNode(); n; n = n->GetNext())
                visible.push_back(n);
            TTreeNode* relative =
                visible.empty() || pick(5) == 0 ? nullptr : visible[size_t(pick(int(visible.size())))];
            // The same node in the plain tree is found by its id.
            TTreeNode* referenceRelative = relative ? FindById(reference, IdOf(relative->Data())) : nullptr;
            const TNodeAttachMode mode = modes[pick(5)];
            const int action = pick(10);
            if (action < 5 || visible.empty()) {
                String text;
                for (int i = 0; i < 3; ++i)
                    text += char16_t(u'a' + pick(3));
                const std::intptr_t id = nextId++;
                tree.Items().AddNode(std::make_unique<TfrxTreeNode>(), relative, text, Id(id), mode);
                reference.Items().AddNode(std::make_unique<TTreeNode>(), referenceRelative, text, Id(id), mode);
            } else if (action < 6) {
                TTreeNode* victim = visible[size_t(pick(int(visible.size())))];
                FindById(reference, IdOf(victim->Data()))->Delete();
                victim->Delete();
            } else if (action < 8) {
                TTreeNode* moved = visible[size_t(pick(int(visible.size())))];
                // Moving a node under itself is skipped, and so is that step's comparison.
                if (relative && relative->HasAsParent(moved))
                    continue;
                FindById(reference, IdOf(moved->Data()))->MoveTo(referenceRelative, mode);
                moved->MoveTo(relative, mode);
            } else
                tree.Filter(filters[pick(5)]);
            ASSERT_EQ(Complete(tree.RootNode()), Reference(reference.Items().GetFirstNode())) << "step " << step;
            ExpectLinked(tree.Items().GetFirstNode());
        }
        // With the filter cleared every node is shown again, so the shown count equals the plain
        // tree's.
        tree.Filter(u"");
        EXPECT_EQ(tree.Items().Count(), reference.Items().Count());
    }
}

} // namespace
} // namespace vgl
