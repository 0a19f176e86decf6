/*
 * Implements the tree view in three layers. TTreeNode holds the links: the owning FChildren and a
 * raw FParent. TTreeNodes owns a hidden root whose children are the top-level nodes, and attaches,
 * detaches and deletes nodes under it. TTreeView keeps raw pointers into the nodes (FSelected,
 * FAnchor, FTopItem, FSelections), and NodeDeleting clears them before any node is freed. The rows
 * are the nodes reached from GetFirstNode by GetNextVisible, and GetNodeAt maps a y to a row in
 * steps of FItemHeight counted from TopItem.
 */
#include "platform/controls/tree_view.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_ENUM(TNodeAttachMode, u"naAdd", u"naAddFirst", u"naAddChild", u"naAddChildFirst", u"naInsert")
VGL_DEFINE_ENUM(TSortType, u"stNone", u"stData", u"stText", u"stBoth")
VGL_DEFINE_ENUM(TMultiSelectStyle, u"msControlSelect", u"msShiftSelect", u"msVisibleOnly", u"msSiblingOnly")
VGL_DEFINE_SET(TMultiSelectStyles, TMultiSelectStyle)

VGL_DEFINE_CLASS(TTreeNode) {}
VGL_DEFINE_CLASS(TTreeNodes) {}
// Each Default given here equals the matching field's initial value in TTreeView; Indent has none.
VGL_DEFINE_CLASS(TTreeView) {
    using T = TTreeView;
    b.Property(u"AutoExpand", &T::AutoExpand, &T::SetAutoExpand).Default(false);
    b.Property(u"HideSelection", &T::HideSelection, &T::SetHideSelection).Default(true);
    b.Property(u"Indent", &T::Indent, &T::SetIndent);
    b.Property(u"MultiSelect", &T::MultiSelect, &T::SetMultiSelect).Default(false);
    b.Property(u"MultiSelectStyle", &T::MultiSelectStyle, &T::SetMultiSelectStyle)
        .Default(TMultiSelectStyles{msControlSelect});
    b.Property(u"ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
    b.Property(u"RowSelect", &T::RowSelect, &T::SetRowSelect).Default(false);
    b.Property(u"ShowButtons", &T::ShowButtons, &T::SetShowButtons).Default(true);
    b.Property(u"ShowLines", &T::ShowLines, &T::SetShowLines).Default(true);
    b.Property(u"ShowRoot", &T::ShowRoot, &T::SetShowRoot).Default(true);
    b.Property(u"SortType", &T::SortType, &T::SetSortType).Default(stNone);
}

namespace {

// Reorders `children` by `less` (stable). The order is worked out on plain pointers first, so a
// comparison that raises leaves the children as they were.
template <class Less> void SortChildren(std::vector<std::unique_ptr<TTreeNode>>& children, Less less) {
    std::vector<TTreeNode*> order;
    order.reserve(children.size());
    for (const auto& child : children)
        order.push_back(child.get());
    std::stable_sort(order.begin(), order.end(), less);
    // Ownership moves only after the sort has finished. Each node is found again by a linear scan,
    // so this costs the square of the child count. Slots already moved from are null and never
    // match a node again.
    std::vector<std::unique_ptr<TTreeNode>> sorted;
    sorted.reserve(children.size());
    for (TTreeNode* node : order)
        for (auto& child : children)
            if (child.get() == node) {
                sorted.push_back(std::move(child));
                break;
            }
    children = std::move(sorted);
}

} // namespace

// ---- TTreeNode ---------------------------------------------------------------------------------

TTreeNode::TTreeNode() = default;
TTreeNode::~TTreeNode() = default;

TTreeView* TTreeNode::TreeView() const {
    // A node made but not attached has no FOwner and so no tree view.
    return FOwner ? FOwner->Owner() : nullptr;
}

TTreeNode* TTreeNode::Parent() const {
    // The hidden root is the FParent of every top-level node but is never reported, so walks over
    // Parent() stop at the top level.
    if (!FParent || (FOwner && FParent == FOwner->FRoot.get()))
        return nullptr;
    return FParent;
}

TTreeNode* TTreeNode::Item(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FChildren[size_t(index)].get();
}

int TTreeNode::Level() const {
    int level = 0;
    // Counts the parents up to the top level: a child of a top-level node is at level 1.
    for (const TTreeNode* p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

int TTreeNode::Index() const {
    // A detached node (Detach nulls FParent) and the hidden root give -1. Otherwise the position
    // is found by a linear scan of the siblings.
    if (!FParent)
        return -1;
    const auto& siblings = FParent->FChildren;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return -1;
}

int TTreeNode::AbsoluteIndex() const {
    int index = 0;
    // Walks the whole tree from the first node, so each call costs up to the node count. The
    // hidden root is never reached and gives -1.
    for (const TTreeNode* n = FOwner ? FOwner->GetFirstNode() : nullptr; n; n = n->GetNext(), ++index)
        if (n == this)
            return index;
    return -1;
}

TTreeNode* TTreeNode::GetNextSibling() const {
    const int i = Index();
    // A result of i >= 0 guarantees that FParent exists.
    return i >= 0 && i + 1 < FParent->Count() ? FParent->FChildren[size_t(i) + 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    const int i = Index();
    return i > 0 ? FParent->FChildren[size_t(i) - 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetNext() const {
    if (!FChildren.empty())
        return FChildren.front().get();
    // Climbs until it reaches the hidden root, the only attached node without FParent. Example:
    // for the last child of the last top-level node, neither it nor its parent has a next sibling,
    // the climb ends at the root, and the result is nullptr.
    for (const TTreeNode* n = this; n && n->FParent; n = n->FParent)
        if (TTreeNode* sibling = n->GetNextSibling())
            return sibling;
    return nullptr;
}

TTreeNode* TTreeNode::GetPrev() const {
    // The previous sibling's deepest last descendant, else the parent. For the first top-level
    // node Parent() hides the root, so the result is nullptr.
    TTreeNode* n = GetPrevSibling();
    if (!n)
        return Parent();
    while (!n->FChildren.empty())
        n = n->FChildren.back().get();
    return n;
}

TTreeNode* TTreeNode::GetNextVisible() const {
    // Same walk as GetNext, but it enters children only of expanded nodes. Children of collapsed
    // nodes stay in the tree and are skipped.
    if (FExpanded && !FChildren.empty())
        return FChildren.front().get();
    for (const TTreeNode* n = this; n && n->FParent; n = n->FParent)
        if (TTreeNode* sibling = n->GetNextSibling())
            return sibling;
    return nullptr;
}

bool TTreeNode::IsVisible() const {
    // Top-level nodes are always visible, because the walk never reaches the hidden root.
    for (const TTreeNode* p = Parent(); p; p = p->Parent())
        if (!p->FExpanded)
            return false;
    return true;
}

bool TTreeNode::HasAsParent(const TTreeNode* node) const {
    // Starts at the node itself, so a node counts as its own parent; MoveTo relies on this to
    // refuse a move onto itself.
    for (const TTreeNode* n = this; n; n = n->FParent)
        if (n == node)
            return true;
    return false;
}

void TTreeNode::SetExpanded(bool value) {
    if (value)
        Expand(false);
    else
        Collapse(false);
}

void TTreeNode::Expand(bool recurse) {
    TTreeView* tree = TreeView();
    // A node with only the HasChildren flag and no children may still be expanded, and OnExpanding
    // can add its children. Without a tree the node expands with no events. The recursion runs
    // even when this node was refused or already expanded. The loop re-reads the size on each
    // pass.
    if (!FExpanded && HasChildren()) {
        if (!tree || ChangeAllowed(tree->OnExpanding, tree, this)) {
            FExpanded = true;
            if (tree)
                FireEvent(tree->OnExpanded, tree, this);
        }
    }
    if (recurse)
        for (size_t i = 0; i < FChildren.size(); ++i)
            FChildren[i]->Expand(true);
}

// Collapsing needs no children; any expanded node collapses.
void TTreeNode::Collapse(bool recurse) {
    TTreeView* tree = TreeView();
    if (FExpanded) {
        if (!tree || ChangeAllowed(tree->OnCollapsing, tree, this)) {
            FExpanded = false;
            // The current node may not hide under its collapsed parent.
            if (tree && tree->FSelected && tree->FSelected != this && tree->FSelected->HasAsParent(this))
                tree->SetSelected(this);
            // The top row moves up without events, so TopItem keeps a node that is on the rows.
            if (tree && tree->FTopItem && tree->FTopItem != this && tree->FTopItem->HasAsParent(this))
                tree->FTopItem = this;
            if (tree)
                FireEvent(tree->OnCollapsed, tree, this);
        }
    }
    if (recurse)
        for (size_t i = 0; i < FChildren.size(); ++i)
            FChildren[i]->Collapse(true);
}

void TTreeNode::MakeVisible() {
    // Each parent's OnExpanding may refuse, and then the node stays off the rows.
    for (TTreeNode* p = Parent(); p; p = p->Parent())
        p->Expand(false);
}

bool TTreeNode::Selected() const {
    const TTreeView* tree = TreeView();
    if (!tree)
        return false;
    // In a multi-selecting tree, membership in FSelections decides, not FSelected. A Ctrl click
    // can remove the current node from the selection, and then Focused is true while Selected is
    // false.
    if (tree->FMultiSelect)
        return std::find(tree->FSelections.begin(), tree->FSelections.end(), this) != tree->FSelections.end();
    return tree->FSelected == this;
}

void TTreeNode::SetSelected(bool value) {
    TTreeView* tree = TreeView();
    // Nothing happens when the state is already as asked.
    if (!tree || value == Selected())
        return;
    if (!tree->FMultiSelect) {
        tree->SetSelected(value ? this : nullptr);
        return;
    }
    // Changes only the list, with no OnChanging or OnChange, and FSelected is left as it is.
    if (value)
        tree->FSelections.push_back(this);
    else
        std::erase(tree->FSelections, this);
}

bool TTreeNode::Focused() const {
    const TTreeView* tree = TreeView();
    return tree && tree->FSelected == this;
}

void TTreeNode::Delete() {
    // A node that was never attached does nothing here.
    if (FOwner)
        FOwner->Delete(this);
}

void TTreeNode::DeleteChildren() {
    // Each Delete removes the last child from FChildren, so the loop ends once all are gone.
    while (!FChildren.empty())
        FChildren.back()->Delete();
}

void TTreeNode::MoveTo(TTreeNode* destination, TNodeAttachMode mode) {
    if (!FOwner)
        return;
    // Both checks raise before anything is detached, so a refused move leaves the tree as it was.
    if (destination && destination->HasAsParent(this))
        throw EInvalidOperation(u"Cannot move a node into itself");
    if (destination && destination->FOwner != FOwner)
        throw EInvalidOperation(u"The destination node belongs to another tree");
    // Detach runs first, so for naInsert the destination's Index() no longer counts this node.
    // With stText or stBoth, Attach sorts the new parent's children.
    FOwner->Attach(FOwner->Detach(this), destination, mode);
    FOwner->FOwner->NodeAttached(this, destination, mode, true);
}

void TTreeNode::AlphaSort(bool recurse) {
    const TTreeView* tree = TreeView();
    // The tree is looked up once. A node outside any tree compares by text only.
    SortChildren(FChildren, [tree](TTreeNode* a, TTreeNode* b) {
        return tree ? tree->CompareNodes(a, b) < 0 : AnsiCompareText(a->FText, b->FText) < 0;
    });
    if (recurse)
        for (auto& child : FChildren)
            child->AlphaSort(true);
}

void TTreeNode::CustomSort(const TTVCompare& compare, std::intptr_t data, bool recurse) {
    // An empty compare falls back to AlphaSort with the same recurse.
    if (!compare) {
        AlphaSort(recurse);
        return;
    }
    SortChildren(FChildren, [&](TTreeNode* a, TTreeNode* b) { return compare(a, b, data) < 0; });
    if (recurse)
        for (auto& child : FChildren)
            child->CustomSort(compare, data, true);
}

// ---- TTreeNodes --------------------------------------------------------------------------------

TTreeNodes::TTreeNodes(TTreeView* owner) : FOwner(owner), FRoot(std::make_unique<TTreeNode>()) {
    // FOwner lets the root reach the tree view, so TTreeView::AlphaSort on the root uses
    // OnCompare.
    FRoot->FOwner = this;
    FRoot->FExpanded = true;
}

TTreeNodes::~TTreeNodes() = default;

int TTreeNodes::Count() const {
    // Walks every node, so each call costs the node count, and a loop over Item(i) costs its
    // square.
    int count = 0;
    for (const TTreeNode* n = GetFirstNode(); n; n = n->GetNext())
        ++count;
    return count;
}

TTreeNode* TTreeNodes::Item(int index) const {
    int i = 0;
    for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext(), ++i)
        if (i == index)
            return n;
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    return FRoot->GetFirstChild();
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const String& text, void* data) {
    // CreateNode may raise EInvalidCast before the tree changes.
    return AddNode(FOwner->CreateNode(), sibling, text, data, naAdd);
}

TTreeNode* TTreeNodes::AddObjectFirst(TTreeNode* sibling, const String& text, void* data) {
    return AddNode(FOwner->CreateNode(), sibling, text, data, naAddFirst);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const String& text, void* data) {
    return AddNode(FOwner->CreateNode(), parent, text, data, naAddChild);
}

TTreeNode* TTreeNodes::AddChildObjectFirst(TTreeNode* parent, const String& text, void* data) {
    return AddNode(FOwner->CreateNode(), parent, text, data, naAddChildFirst);
}

TTreeNode* TTreeNodes::InsertObject(TTreeNode* sibling, const String& text, void* data) {
    return AddNode(FOwner->CreateNode(), sibling, text, data, naInsert);
}

TTreeNode* TTreeNodes::AddNode(std::unique_ptr<TTreeNode> node, TTreeNode* relative, const String& text, void* data,
                               TNodeAttachMode mode) {
    // Both checks run before any change. Text and data are set before Attach so that a sort by
    // text sees the new text.
    if (!node)
        throw EInvalidOperation(u"No node to add");
    if (relative && relative->FOwner != this)
        throw EInvalidOperation(u"The relative node belongs to another tree");
    node->FText = text;
    node->FData = data;
    TTreeNode* added = Attach(std::move(node), relative, mode);
    // The order is Attach (with any sort), then NodeAttached, then OnAddition.
    FOwner->NodeAttached(added, relative, mode, false);
    FireEvent(FOwner->OnAddition, FOwner, added);
    return added;
}

TTreeNode* TTreeNodes::Attach(std::unique_ptr<TTreeNode> node, TTreeNode* relative, TNodeAttachMode mode) {
    // The mode picks the parent and the position. naAdd and naAddFirst go under the parent of
    // relative (the hidden root for a top-level relative or for none), at the end or the start.
    // The child modes go under relative itself. naInsert goes at relative's own index: inserting
    // before a node at index 2 puts the new node at 2 and moves relative to 3.
    TTreeNode* parent = FRoot.get();
    size_t at = 0;
    switch (mode) {
    case naAdd:
    case naAddFirst:
        parent = relative ? relative->FParent : FRoot.get();
        at = mode == naAdd ? parent->FChildren.size() : 0;
        break;
    case naAddChild:
    case naAddChildFirst:
        parent = relative ? relative : FRoot.get();
        at = mode == naAddChild ? parent->FChildren.size() : 0;
        break;
    case naInsert:
        parent = relative ? relative->FParent : FRoot.get();
        at = relative ? size_t(relative->Index()) : parent->FChildren.size();
        break;
    }
    TTreeNode* raw = node.get();
    raw->FOwner = this;
    raw->FParent = parent;
    parent->FChildren.insert(parent->FChildren.begin() + std::ptrdiff_t(at), std::move(node));
    // With sorting by text the whole parent is re-sorted, so `at` holds only in unsorted trees;
    // stData does not sort here.
    if (FOwner->FSortType == stText || FOwner->FSortType == stBoth)
        parent->AlphaSort(false);
    return raw;
}

std::unique_ptr<TTreeNode> TTreeNodes::Detach(TTreeNode* node) {
    // The node must be attached. It keeps FOwner, so MoveTo can attach it again in the same tree.
    auto& siblings = node->FParent->FChildren;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == node) {
            std::unique_ptr<TTreeNode> held = std::move(*it);
            siblings.erase(it);
            held->FParent = nullptr;
            return held;
        }
    throw EInvalidOperation(u"The node is not in its tree");
}

void TTreeNodes::Deleting(TTreeNode* node) {
    // Walks the children last to first, depth first, before the node itself. Every OnDeletion
    // therefore comes children first while the whole subtree is still in place.
    for (size_t i = node->FChildren.size(); i-- > 0;)
        Deleting(node->FChildren[i].get());
    FOwner->NodeDeleting(node);
}

void TTreeNodes::Delete(TTreeNode* node) {
    // Null, foreign and root nodes are ignored.
    if (!node || node->FOwner != this || node == FRoot.get())
        return;
    Deleting(node);
    // Frees only after every NodeDeleting has dropped the view's pointers to the subtree.
    Detach(node).reset();
}

void TTreeNodes::Clear() {
    while (TTreeNode* last = FRoot->GetLastChild())
        Delete(last);
}

// ---- TTreeView ---------------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner), FItems(std::make_unique<TTreeNodes>(this)) {
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView() {
    // With FDestroying set, NodeDeleting returns at once, so freeing FItems fires no OnDeletion.
    // The pointers are cleared beforehand so none is left pointing at a freed node.
    FDestroying = true;
    FSelected = FAnchor = FTopItem = nullptr;
    FSelections.clear();
    FItems.reset();
}

std::unique_ptr<TTreeNode> TTreeView::CreateNode() {
    // OnCreateNodeClass may replace the class. A null class or one that is not a descendant of
    // TTreeNode raises.
    TClass nodeClass = &TTreeNode::StaticClassInfo();
    FireEvent(OnCreateNodeClass, this, nodeClass);
    if (!nodeClass || !nodeClass->InheritsFrom(&TTreeNode::StaticClassInfo()))
        throw EInvalidCast(u"Invalid class typecast");
    std::unique_ptr<TObject> made = nodeClass->Create();
    auto* node = dynamic_cast<TTreeNode*>(made.get());
    if (!node)
        throw EInvalidCast(u"Invalid class typecast");
    // Released only after the cast succeeded, so on the raise path `made` frees the object. The
    // cast pointer, not made.get(), becomes the owner.
    made.release();
    return std::unique_ptr<TTreeNode>(node);
}

void TTreeView::NodeAttached(TTreeNode*, TTreeNode*, TNodeAttachMode, bool) {}

void TTreeView::NodeDeleting(TTreeNode* node) {
    // During destruction nothing is cleared and no event fires.
    if (FDestroying)
        return;
    // Every pointer of the view to the node is dropped before it is freed. OnDeletion comes last,
    // while the node is still in the tree.
    std::erase(FSelections, node);
    if (FSelected == node)
        FSelected = nullptr;
    if (FAnchor == node)
        FAnchor = nullptr;
    if (FTopItem == node)
        FTopItem = nullptr;
    FireEvent(OnDeletion, this, node);
}

bool TTreeView::CanChange(TTreeNode* node) {
    return ChangeAllowed(OnChanging, this, node);
}

void TTreeView::Change(TTreeNode* node) {
    FireEvent(OnChange, this, node);
}

void TTreeView::SetSelected(TTreeNode* node) {
    // A node of another tree raises before any event.
    if (node && node->FOwner != FItems.get())
        throw EInvalidOperation(u"The node belongs to another tree");
    // In a multi-selecting tree with FSelected == node but three nodes selected, this is not the
    // same, so selecting collapses the selection to this node alone. In a single-selecting tree,
    // reselecting the current node fires nothing.
    const bool same = node == FSelected && (!FMultiSelect || FSelections.size() == (node ? 1u : 0u));
    if (same)
        return;
    // A refusal by OnChanging leaves the selection, the anchor and the top row unchanged.
    if (!CanChange(node))
        return;
    FSelected = node;
    // The anchor becomes the start of the next Shift range.
    FAnchor = node;
    FSelections.clear();
    if (node && FMultiSelect)
        FSelections.push_back(node);
    Change(node);
}

void TTreeView::SetMultiSelect(bool value) {
    // Switching either way drops the multiple selection. Turning it on seeds the list with the
    // current node, so Selected() stays true for that node.
    FMultiSelect = value;
    FSelections.clear();
    if (value && FSelected)
        FSelections.push_back(FSelected);
}

int TTreeView::SelectionCount() const {
    if (FMultiSelect)
        return int(FSelections.size());
    return FSelected ? 1 : 0;
}

TTreeNode* TTreeView::Selections(int index) const {
    if (index < 0 || index >= SelectionCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    // Without MultiSelect only index 0 is valid, and it gives the current node.
    return FMultiSelect ? FSelections[size_t(index)] : FSelected;
}

void TTreeView::ClearSelection() {
    // No events fire, and FAnchor is kept.
    FSelections.clear();
    FSelected = nullptr;
}

void TTreeView::Select(TTreeNode* node, TShiftState shift) {
    if (!node)
        return;
    // A single-selecting tree ignores the shift state.
    if (!FMultiSelect) {
        SetSelected(node);
        return;
    }
    // Ctrl toggles the node's membership. It becomes the current node and the anchor even when it
    // was just removed from the selection.
    if (shift.Contains(ssCtrl) && FMultiSelectStyle.Contains(msControlSelect)) {
        if (!CanChange(node))
            return;
        if (std::find(FSelections.begin(), FSelections.end(), node) == FSelections.end())
            FSelections.push_back(node);
        else
            std::erase(FSelections, node);
        FSelected = node;
        FAnchor = node;
        Change(node);
        return;
    }
    // Shift needs an anchor; without one the node is selected alone by the last line.
    if (shift.Contains(ssShift) && FMultiSelectStyle.Contains(msShiftSelect) && FAnchor) {
        if (!CanChange(node))
            return;
        std::vector<TTreeNode*> order;
        // With msSiblingOnly only the anchor's siblings stay on the list. A clicked node that is
        // not one of them is missing from the list and gets selected alone.
        if (FMultiSelectStyle.Contains(msVisibleOnly))
            order = VisibleNodes();
        else
            for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNext())
                order.push_back(n);
        if (FMultiSelectStyle.Contains(msSiblingOnly))
            std::erase_if(order, [this](TTreeNode* n) { return n->FParent != FAnchor->FParent; });
        const auto a = std::find(order.begin(), order.end(), FAnchor);
        const auto b = std::find(order.begin(), order.end(), node);
        FSelections.clear();
        if (a != order.end() && b != order.end())
            FSelections.assign(std::min(a, b), std::max(a, b) + 1);
        else
            FSelections.push_back(node);
        FSelected = node;
        Change(node);
        return;
    }
    // Without a matching modifier, or when the style lacks it, the node becomes the only selected
    // node.
    SetSelected(node);
}

std::vector<TTreeNode*> TTreeView::VisibleNodes() const {
    std::vector<TTreeNode*> rows;
    for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNextVisible())
        rows.push_back(n);
    return rows;
}

TTreeNode* TTreeView::TopItem() const {
    // A null top row, or one hidden under a collapsed parent, falls back to the first node.
    if (FTopItem && FTopItem->IsVisible())
        return FTopItem;
    return FItems->GetFirstNode();
}

void TTreeView::SetTopItem(TTreeNode* node) {
    // A node of another tree is ignored with no error; null is allowed.
    if (node && node->FOwner != FItems.get())
        return;
    if (node)
        node->MakeVisible();
    FTopItem = node;
}

TTreeNode* TTreeView::GetNodeAt(int, int y) const {
    // Only y is used. Example: FItemHeight 16, TopItem on row 3 and y 40 give row 3 + 40 / 16 = 5.
    // TopItem is always on the rows, and in an empty tree the index is 0 of 0 rows, so the result
    // is nullptr.
    if (y < 0)
        return nullptr;
    const std::vector<TTreeNode*> rows = VisibleNodes();
    const auto top = std::find(rows.begin(), rows.end(), TopItem());
    const size_t index = size_t(top - rows.begin()) + size_t(y / FItemHeight);
    return index < rows.size() ? rows[index] : nullptr;
}

void TTreeView::FullExpand() {
    // Walks the top-level nodes only; Expand(true) reaches the rest. A refusal stops only that one
    // node.
    for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNextSibling())
        n->Expand(true);
}

void TTreeView::FullCollapse() {
    for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNextSibling())
        n->Collapse(true);
}

int TTreeView::CompareNodes(TTreeNode* a, TTreeNode* b) const {
    // `compare` starts at 0, so a handler that leaves it unset makes the nodes equal, and the
    // stable sort keeps their order.
    if (OnCompare) {
        int compare = 0;
        FireEvent(OnCompare, const_cast<TTreeView*>(this), a, b, 0, compare);
        return compare;
    }
    return AnsiCompareText(a->Text(), b->Text());
}

void TTreeView::AlphaSort(bool recurse) {
    FItems->FRoot->AlphaSort(recurse);
}

void TTreeView::CustomSort(const TTVCompare& compare, std::intptr_t data, bool recurse) {
    FItems->FRoot->CustomSort(compare, data, recurse);
}

void TTreeView::SetSortType(TSortType value) {
    // Only stText and stBoth sort, over the whole tree. The other types keep the present order.
    FSortType = value;
    if (value == stText || value == stBoth)
        AlphaSort(true);
}

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Only a left click on a node acts here. A double click toggles the expansion without
    // selecting. The base MouseDown runs in every case.
    if (button == mbLeft)
        if (TTreeNode* node = GetNodeAt(x, y)) {
            if (shift.Contains(ssDouble)) {
                if (node->Expanded())
                    node->Collapse(false);
                else
                    node->Expand(false);
            } else {
                Select(node, shift);
            }
        }
    TWinControl::MouseDown(button, shift, x, y);
}

void TTreeView::DefaultKeyDown(Word& key, TShiftState shift) {
    TTreeNode* current = FSelected;
    if (!current) {
        // Without a current node, only Down and Home act, and they select the first node.
        if ((key == VK_DOWN || key == VK_HOME) && FItems->GetFirstNode())
            Select(FItems->GetFirstNode(), shift);
        return;
    }
    // A current node hidden under a collapsed parent is not on the rows, so Up and Down do nothing
    // for it. The rows are never empty here, since a current node exists.
    const std::vector<TTreeNode*> rows = VisibleNodes();
    const auto at = std::find(rows.begin(), rows.end(), current);
    switch (key) {
    case VK_DOWN:
        if (at != rows.end() && at + 1 != rows.end())
            Select(*(at + 1), shift);
        break;
    case VK_UP:
        if (at != rows.end() && at != rows.begin())
            Select(*(at - 1), shift);
        break;
    case VK_HOME:
        Select(rows.front(), shift);
        break;
    case VK_END:
        Select(rows.back(), shift);
        break;
    case VK_LEFT:
        // Going to the parent passes an empty shift state, so no Shift range grows.
        if (current->Expanded())
            current->Collapse(false);
        else if (current->Parent())
            Select(current->Parent(), {});
        break;
    case VK_RIGHT:
        // HasChildren counts the flag too, so Right expands a node whose children come on
        // expanding; else it moves to an existing first child.
        if (current->HasChildren() && !current->Expanded())
            current->Expand(false);
        else if (current->GetFirstChild())
            Select(current->GetFirstChild(), {});
        break;
    default:
        break;
    }
}

} // namespace vgl
