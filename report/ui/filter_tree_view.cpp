/*
 * Keeps a complete tree of data nodes behind a tree view, so a text filter can delete visible
 * nodes and bring them back later without losing their text, data or image indexes. Each visible
 * TfrxTreeNode and its TfrxDataNode point at each other, and the view's FRootNode owns every data
 * node through its children. Outside filtering, NodeAttached creates or moves data nodes as
 * visible nodes are added or moved, and a visible node's destructor frees its data node. While
 * FIsUpdating is set, Filter walks the data tree, recreates matching nodes with ShowDataNode and
 * deletes non-matching leaves, whose data nodes keep their values. The view also paints a
 * PPI-scaled expand button in the client area's right corner and toggles its state on a click.
 */
#include "report/ui/filter_tree_view.h"

#include <cmath>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/button_glyphs.h"

namespace vgl {

// Registers the enum under the two names in declaration order.
VGL_DEFINE_ENUM(TfrxToolAlign, u"ftaTop", u"ftaBottom")
VGL_DEFINE_CLASS(TfrxTreeNode) {}
VGL_DEFINE_CLASS(TfrxTreeView) {
    using T = TfrxTreeView;
    // Each Default matches the field's initial value in the class.
    b.Property(u"ExpandLevel", &T::ExpandLevel, &T::SetExpandLevel).Default(-1);
    b.Property(u"DrawExpandButton", &T::DrawExpandButton, &T::SetDrawExpandButton).Default(false);
    b.Property(u"ExpandButtonState", &T::ExpandButtonState, &T::SetExpandButtonState).Default(false);
    b.Property(u"ExpandButtonAlign", &T::ExpandButtonAlign, &T::SetExpandButtonAlign).Default(ftaTop);
}

// ---- TfrxDataNode ----------------------------------------------------------------------------

TfrxDataNode::~TfrxDataNode() {
    // Clearing first runs each child's destructor, so every descendant unlinks its own visible
    // node before this one does.
    FChildren.clear();
    // Without this, the visible node's destructor would later read a freed data node.
    if (FOriginalNode)
        FOriginalNode->FDataNode = nullptr;
}

TfrxDataNode* TfrxDataNode::Child(int index) const {
    // Both -1 and Count() raise EListError, with the index in the message.
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FChildren[size_t(index)].get();
}

// Linear search over the parent's children; the root and detached nodes give -1.
int TfrxDataNode::Index() const {
    if (!FParent)
        return -1;
    for (size_t i = 0; i < FParent->FChildren.size(); ++i)
        if (FParent->FChildren[i].get() == this)
            return int(i);
    return -1;
}

TfrxDataNode* TfrxDataNode::NextSibling() const {
    const int index = Index();
    // Index() is -1 without a parent, so FParent is only read when it exists. Example: index 2 of
    // 3 children gives 3 < 3, which is false, so nullptr.
    return index >= 0 && index + 1 < FParent->Count() ? FParent->Child(index + 1) : nullptr;
}

TfrxDataNode* TfrxDataNode::PrevSibling() const {
    const int index = Index();
    // A first child, or a node without a parent, gives nullptr.
    return index > 0 ? FParent->Child(index - 1) : nullptr;
}

String TfrxDataNode::Text() const {
    // While shown, the visible node is read, so its current text counts even if it changed after
    // FText was taken.
    return FOriginalNode ? FOriginalNode->Text() : FText;
}

void* TfrxDataNode::Data() const {
    return FOriginalNode ? FOriginalNode->Data() : FData;
}

std::unique_ptr<TfrxDataNode> TfrxDataNode::Detach() {
    const int index = Index();
    if (index < 0)
        throw EInvalidOperation(u"The data node has no parent");
    // Ownership is moved out before erasing; erasing first would destroy the node.
    std::unique_ptr<TfrxDataNode> held = std::move(FParent->FChildren[size_t(index)]);
    FParent->FChildren.erase(FParent->FChildren.begin() + index);
    FParent = nullptr;
    return held;
}

void TfrxDataNode::Insert(int index, std::unique_ptr<TfrxDataNode> child) {
    // Clamping makes INT32_MAX mean "append" and negatives mean "first". Example: Count() 3 and
    // index 7 give 3. `child` must not be null and must already be out of any other parent's list.
    index = std::clamp(index, 0, Count());
    child->FParent = this;
    FChildren.insert(FChildren.begin() + index, std::move(child));
}

// Copies only the four values; the link to the visible node is left as it is.
void TfrxDataNode::TakeFrom(const TTreeNode& node) {
    FText = node.Text();
    FData = node.Data();
    FImageIndex = node.ImageIndex();
    FSelectedIndex = node.SelectedIndex();
}

// ---- TfrxTreeNode ----------------------------------------------------------------------------

TfrxTreeNode::~TfrxTreeNode() {
    // During ShowDataNode the new visible node has no data node until it is linked, so it lands
    // here.
    if (!FDataNode)
        return;
    // A node in a view of another class, or in none, is treated as not filtering.
    auto* tree = dynamic_cast<TfrxTreeView*>(TreeView());
    if (tree && tree->IsUpdating()) {
        // Hidden by a filter: the data node keeps the node's values and waits.
        FDataNode->TakeFrom(*this);
        // A null OriginalNode marks the data node as hidden, and ShowDataNode will then build a
        // new visible node for it.
        FDataNode->FOriginalNode = nullptr;
        return;
    }
    // The data nodes below let go of the visible children before these are freed.
    TfrxDataNode* dataNode = FDataNode;
    // Unlinked first, so the data node's destructor does not write back into this node while it is
    // being destroyed.
    dataNode->FOriginalNode = nullptr;
    FDataNode = nullptr;
    // Detach throws for a node without a parent, hence the check. Freeing the subtree clears each
    // descendant's visible node's link, so their destructors then return at once.
    if (dataNode->Parent())
        dataNode->Detach().reset();
}

// ---- TfrxTreeView ----------------------------------------------------------------------------

TfrxTreeView::TfrxTreeView(TComponent* owner)
    : TTreeView(owner), FRootNode(std::make_unique<TfrxDataNode>()), FCurrentPPI(CurrentPPI()),
      FExpandButtonWidth(int(std::nearbyint(16.0 * CurrentPPI() / 96))) {}

TfrxTreeView::~TfrxTreeView() {
    // The visible nodes lose their data nodes first, so freeing them (in the base) keeps
    // nothing and frees nothing here.
    FIsUpdating = true;
    // Each freed data node nulls its visible node's FDataNode, so the base's later freeing of
    // visible nodes finds no data node; FIsUpdating also keeps NodeAttached and Change quiet
    // meanwhile.
    FRootNode.reset();
}

std::unique_ptr<TTreeNode> TfrxTreeView::CreateNode() {
    // The default class; OnCreateNodeClass may swap it for another.
    TClass nodeClass = &TfrxTreeNode::StaticClassInfo();
    if (OnCreateNodeClass)
        OnCreateNodeClass(this, nodeClass);
    // A null class or one outside TfrxTreeNode's hierarchy throws before any object is made.
    if (!nodeClass || !nodeClass->InheritsFrom(&TfrxTreeNode::StaticClassInfo()))
        throw EInvalidCast(u"Invalid class typecast");
    std::unique_ptr<TObject> made = nodeClass->Create();
    // Checks the object Create actually returned; on failure `made` still owns it and frees it.
    auto* node = dynamic_cast<TfrxTreeNode*>(made.get());
    if (!node)
        throw EInvalidCast(u"Invalid class typecast");
    // Ownership passes from the TObject pointer to the TTreeNode pointer of the same object, so it
    // is held only once.
    made.release();
    return std::unique_ptr<TTreeNode>(node);
}

void TfrxTreeView::LinkDataNode(std::unique_ptr<TfrxDataNode> dataNode, TTreeNode* relative, TNodeAttachMode mode) {
    auto* relativeNode = dynamic_cast<TfrxTreeNode*>(relative);
    TfrxDataNode* relativeData = relativeNode ? relativeNode->FDataNode : nullptr;
    // Siblings are found in the complete tree, so hidden siblings are counted too; with no
    // relative, or a relative without a data node, the siblings are the top-level nodes.
    TfrxDataNode* siblingsParent = relativeData && relativeData->Parent() ? relativeData->Parent() : FRootNode.get();
    switch (mode) {
    case naAdd:
        // Last among the relative's siblings.
        siblingsParent->Insert(siblingsParent->Count(), std::move(dataNode));
        break;
    case naAddFirst:
        siblingsParent->Insert(0, std::move(dataNode));
        break;
    case naAddChild:
        (relativeData ? relativeData : FRootNode.get())->Insert(INT32_MAX, std::move(dataNode));
        break;
    case naAddChildFirst:
        (relativeData ? relativeData : FRootNode.get())->Insert(0, std::move(dataNode));
        break;
    case naInsert:
        // Placed at the relative's index, so the relative moves one on. Example: relative at 2
        // puts the new node at 2 and the relative at 3. For a move, the index is read after the
        // moved node was detached.
        siblingsParent->Insert(relativeData ? relativeData->Index() : siblingsParent->Count(), std::move(dataNode));
        break;
    }
}

void TfrxTreeView::NodeAttached(TTreeNode* node, TTreeNode* relative, TNodeAttachMode mode, bool moved) {
    // Base first, so the visible node is already in place.
    TTreeView::NodeAttached(node, relative, mode, moved);
    auto* treeNode = dynamic_cast<TfrxTreeNode*>(node);
    // While filtering, ShowDataNode makes the links itself.
    if (FIsUpdating || !treeNode)
        return;
    // Detaching and relinking moves the whole data subtree, hidden children included.
    if (moved && treeNode->FDataNode && treeNode->FDataNode->Parent()) {
        LinkDataNode(treeNode->FDataNode->Detach(), relative, mode);
        return;
    }
    // A node that already has a data node and is not moved keeps it.
    if (treeNode->FDataNode)
        return;
    auto dataNode = std::make_unique<TfrxDataNode>();
    dataNode->TakeFrom(*node);
    dataNode->FOriginalNode = treeNode;
    // Linked both ways before LinkDataNode takes ownership; the raw pointer stays valid after the
    // move.
    treeNode->FDataNode = dataNode.get();
    LinkDataNode(std::move(dataNode), relative, mode);
}

bool TfrxTreeView::CanChange(TTreeNode* node) {
    // While filtering, the base check is skipped, so the deletions and additions that shift the
    // selection are not vetoed.
    return FIsUpdating || TTreeView::CanChange(node);
}

void TfrxTreeView::Change(TTreeNode* node) {
    // Changes caused by filtering are not reported; Filter selects again afterwards, once the flag
    // is cleared.
    if (!FIsUpdating)
        TTreeView::Change(node);
}

TfrxTreeNode* TfrxTreeView::ShowDataNode(TfrxDataNode& dataNode) {
    if (dataNode.FOriginalNode)
        return dataNode.FOriginalNode;
    TfrxDataNode* parent = dataNode.Parent();
    // Recursing up shows the ancestors first, so a shown node always has its chain of parents; the
    // root itself is never shown, so its children become top-level nodes.
    TfrxTreeNode* visibleParent = parent && parent != FRootNode.get() ? ShowDataNode(*parent) : nullptr;
    // Both calls append, so a node brought back goes last among its visible siblings. NodeAttached
    // returns early here because FIsUpdating is set.
    TTreeNode* added = visibleParent ? Items().AddChildObject(visibleParent, dataNode.FText, dataNode.FData)
                                     : Items().AddObject(nullptr, dataNode.FText, dataNode.FData);
    auto* node = static_cast<TfrxTreeNode*>(added); // CreateNode makes only TfrxTreeNode descendants
    // The Add calls take only the text and data, so the image indexes come back from the data
    // node.
    node->SetImageIndex(dataNode.FImageIndex);
    node->SetSelectedIndex(dataNode.FSelectedIndex);
    node->FDataNode = &dataNode;
    dataNode.FOriginalNode = node;
    return node;
}

void TfrxTreeView::HideNode(TfrxTreeNode& node) {
    // Only called for nodes without visible children, so no visible descendant is deleted with it.
    node.Delete(); // the data node keeps the node's values (FIsUpdating is set)
}

void TfrxTreeView::WalkFilter(TfrxDataNode& parent, const String& upperFilter, const String& filter) {
    // Show and hide leave the data tree unchanged while FIsUpdating is set, so the indexes stay
    // stable during the loop.
    for (int i = 0; i < parent.Count(); ++i) {
        TfrxDataNode& node = *parent.Child(i);
        // Children first, so a parent sees whether any child stayed visible.
        WalkFilter(node, upperFilter, filter);
        // Read after the recursion, because a matching child may have just created this visible
        // node through ShowDataNode.
        TfrxTreeNode* visible = node.FOriginalNode;
        // OnFilterCompare gets the filter as typed; the default test looks for the upper-cased
        // filter inside the upper-cased text.
        const bool matches = OnFilterCompare ? OnFilterCompare(this, visible, &node, filter)
                                             : AnsiUpperCase(node.Text()).find(upperFilter) != String::npos;
        // Example: with filter "ab", a child "Cab" matches and shows its parent "X"; "X" does not
        // match but has one visible child, so it stays.
        if (upperFilter.empty() || matches)
            ShowDataNode(node);
        else if (visible && visible->Count() == 0)
            HideNode(*visible);
    }
}

void TfrxTreeView::Filter(const String& aFilter) {
    // Filter cannot run again from inside itself.
    if (FIsUpdating)
        return;
    const String upperFilter = AnsiUpperCase(aFilter);
    std::vector<TTreeNode*> selected;
    {
        Items().BeginUpdate();
        FIsUpdating = true;
        // The exit guard runs on normal exit and on exceptions alike. It collects the selection
        // that survived, ends the update, and clears the selection while changes are still not
        // reported, then clears the flag.
        const TScopeExit done([&] {
            for (int i = 0; i < SelectionCount(); ++i)
                selected.push_back(Selections(i));
            Items().EndUpdate();
            ClearSelection();
            FIsUpdating = false;
        });
        WalkFilter(*FRootNode, upperFilter, aFilter);
    }
    // Only reached when the walk did not throw.
    FLastFilter = aFilter;
    // Only the sign of ExpandLevel is used here: below 0 expands everything, otherwise only the
    // first top-level node is expanded, without its children.
    if (FExpandLevel < 0)
        FullExpand();
    else if (TTreeNode* first = Items().GetFirstNode())
        first->Expand(false);
    // Selecting again after the flag is cleared, so these changes are reported; with MultiSelect,
    // Ctrl adds each node instead of replacing the selection.
    for (TTreeNode* node : selected) {
        if (MultiSelect())
            Select(node, {ssCtrl});
        else
            SetSelected(node);
    }
}

void TfrxTreeView::ResetFilter() {
    // An empty filter shows every node.
    if (!FLastFilter.empty())
        Filter(String());
    // Also forgets the filter when Filter returned early because it was already filtering.
    FLastFilter.clear();
}

void TfrxTreeView::UpdateFilter() {
    // Nothing happens when no filter is set.
    if (!FLastFilter.empty())
        Filter(FLastFilter);
}

TRect TfrxTreeView::ExpandButtonRect() const {
    const TRect client = ClientRect();
    const int side = FExpandButtonWidth;
    const int left = client.Right - 4 - side;
    // Example: client 0,0,200,300 and side 16 give left 180; top is 2 for ftaTop and 282 for
    // ftaBottom.
    const int top = FExpandButtonAlign == ftaTop ? client.Top + 2 : client.Bottom - 2 - side;
    return Rect(left, top, left + side, top + side);
}

void TfrxTreeView::DoPPIChanged(int newPPI) {
    // Example: 120 PPI gives 20 and 144 PPI gives 24.
    FExpandButtonWidth = int(std::nearbyint(16.0 * newPPI / 96));
    FCurrentPPI = newPPI;
}

void TfrxTreeView::ScaleForPPI(int newPPI) {
    // Zero, negative or unchanged densities leave the width alone; the base scaling always runs.
    if (newPPI > 0 && newPPI != FCurrentPPI)
        DoPPIChanged(newPPI);
    TTreeView::ScaleForPPI(newPPI);
}

void TfrxTreeView::Paint() {
    // The base paints first, so the button is drawn over the nodes.
    TTreeView::Paint();
    if (!FDrawExpandButton)
        return;
    // Pointing towards the tool panel while it is shown, away from it while it is hidden.
    const bool reversed = FExpandButtonState == (FExpandButtonAlign == ftaTop);
    DrawChevrons(ControlCanvas(), ExpandButtonRect(), FExpandButtonActive ? clWindowText : clActiveBorder, 2, 3, 2, 2,
                 reversed, true);
}

void TfrxTreeView::MouseMove(TShiftState shift, int x, int y) {
    const TRect r = ExpandButtonRect();
    // Half-open bounds, the same test MouseDown uses.
    FExpandButtonActive = FDrawExpandButton && x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    TTreeView::MouseMove(shift, x, y);
}

void TfrxTreeView::MouseLeave() {
    FExpandButtonActive = false;
    TTreeView::MouseLeave();
}

void TfrxTreeView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const TRect r = ExpandButtonRect();
    // A press on the button is consumed: the base never sees it, so no node is selected.
    if (FDrawExpandButton && x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
        FExpandButtonActive = true;
        // Toggled before the handler runs, so the handler reads the new state.
        FExpandButtonState = !FExpandButtonState;
        if (OnExpandButtonClick)
            OnExpandButtonClick(this);
        return;
    }
    TTreeView::MouseDown(button, shift, x, y);
}

} // namespace vgl
