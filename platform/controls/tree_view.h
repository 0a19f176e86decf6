#pragma once
// The tree view: nodes with text, a data pointer and image indexes, kept in TTreeNodes; expanding
// and collapsing with their events, single and multiple selection, sorting, and rows for hit
// tests (every visible node one ItemHeight-high row from TopItem down). Its look is the
// platform's: nothing is painted.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/control.h"

namespace vgl {

class TImageList;
class TTreeNode;
class TTreeNodes;
class TTreeView;

enum TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };
VGL_DECLARE_ENUM(TNodeAttachMode);
enum TSortType { stNone, stData, stText, stBoth };
VGL_DECLARE_ENUM(TSortType);
enum TMultiSelectStyle { msControlSelect, msShiftSelect, msVisibleOnly, msSiblingOnly };
VGL_DECLARE_ENUM(TMultiSelectStyle);
VGL_DECLARE_SET(TMultiSelectStyles, TMultiSelectStyle);

/// Compares two nodes for CustomSort: negative, 0 or positive.
using TTVCompare = std::function<int(TTreeNode* node1, TTreeNode* node2, std::intptr_t data)>;

/// One node. Its children are owned by it; the tree's nodes by TTreeNodes. A node class of a
/// program derives from it (with a class table and a default constructor) and is made through
/// the tree view's OnCreateNodeClass or CreateNode.
class TTreeNode : public TPersistent {
    VGL_CLASS(TTreeNode, TPersistent)
    TTreeNode();
    ~TTreeNode() override;
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    const String& Text() const { return FText; }
    void SetText(const String& value) { FText = value; }
    /// The caller's pointer (not owned; the tree never frees it).
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { FImageIndex = value; }
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int value) { FSelectedIndex = value; }
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int value) { FStateIndex = value; }
    int OverlayIndex() const { return FOverlayIndex; }
    void SetOverlayIndex(int value) { FOverlayIndex = value; }

    // ---- Place in the tree --------------------------------------------------------------
    TTreeNodes* Owner() const { return FOwner; }
    TTreeView* TreeView() const;
    /// The parent node; none for a top-level node.
    TTreeNode* Parent() const;
    int Count() const { return int(FChildren.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
    TTreeNode* Item(int index) const;
    /// Children exist, or HasChildren was set (a node whose children come on expanding).
    bool HasChildren() const { return FHasChildren || !FChildren.empty(); }
    void SetHasChildren(bool value) { FHasChildren = value; }
    /// Depth: 0 for a top-level node.
    int Level() const;
    /// Position among its siblings.
    int Index() const;
    /// Position in the whole tree walked depth first.
    int AbsoluteIndex() const;
    TTreeNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
    TTreeNode* GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back().get(); }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    /// The next node depth first (first child, else next sibling, else a parent's next sibling).
    TTreeNode* GetNext() const;
    TTreeNode* GetPrev() const;
    /// The next node on the rows (depth first through expanded nodes only).
    TTreeNode* GetNextVisible() const;
    /// Every parent is expanded.
    bool IsVisible() const;
    /// `node` is this node or lies below it.
    bool HasAsParent(const TTreeNode* node) const;

    // ---- Expanding ----------------------------------------------------------------------
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);
    /// OnExpanding may refuse; then Expanded and OnExpanded; with `recurse` the children too.
    void Expand(bool recurse);
    /// OnCollapsing may refuse; a selection inside moves to this node; OnCollapsed.
    void Collapse(bool recurse);
    /// Expands the parents so that the node is on the rows.
    void MakeVisible();

    // ---- Selection ----------------------------------------------------------------------
    /// The node is selected (in a multi-selecting tree: one of the selection).
    bool Selected() const;
    void SetSelected(bool value);
    /// The node is the tree's current node.
    bool Focused() const;

    // ---- Changes ------------------------------------------------------------------------
    /// Frees the node and its children (OnDeletion for each, children first).
    void Delete();
    void DeleteChildren();
    /// Moves the node (with its children) relative to `destination`. Raises EInvalidOperation
    /// "Cannot move a node into itself" for a destination inside the node.
    void MoveTo(TTreeNode* destination, TNodeAttachMode mode);
    /// Sorts the children by the tree's OnCompare, else by text (AnsiCompareText); stable.
    void AlphaSort(bool recurse = false);
    /// Sorts the children by `compare` (stable); with `recurse` every level below too.
    void CustomSort(const TTVCompare& compare, std::intptr_t data, bool recurse = false);

private:
    friend class TTreeNodes;
    friend class TTreeView;
    String FText;
    void* FData = nullptr;
    int FImageIndex = 0;
    int FSelectedIndex = 0;
    int FStateIndex = -1;
    int FOverlayIndex = -1;
    bool FExpanded = false;
    bool FHasChildren = false;
    TTreeNodes* FOwner = nullptr;
    TTreeNode* FParent = nullptr; // the hidden root for a top-level node
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

/// The nodes of a tree view.
class TTreeNodes : public TPersistent {
    VGL_CLASS(TTreeNodes, TPersistent)
    explicit TTreeNodes(TTreeView* owner);
    ~TTreeNodes() override;
    TTreeView* Owner() const { return FOwner; }

    /// The number of nodes at every level.
    int Count() const;
    /// The node at a position depth first; raises EListError outside 0..Count-1.
    TTreeNode* Item(int index) const;
    TTreeNode* GetFirstNode() const;
    /// The top-level nodes.
    int TopCount() const { return FRoot->Count(); }

    /// A new node after the last sibling of `sibling` (top level for none).
    TTreeNode* Add(TTreeNode* sibling, const String& text) { return AddObject(sibling, text, nullptr); }
    TTreeNode* AddObject(TTreeNode* sibling, const String& text, void* data);
    /// A new node before the first sibling of `sibling`.
    TTreeNode* AddFirst(TTreeNode* sibling, const String& text) { return AddObjectFirst(sibling, text, nullptr); }
    TTreeNode* AddObjectFirst(TTreeNode* sibling, const String& text, void* data);
    /// A new last (first) child of `parent` (top level for none).
    TTreeNode* AddChild(TTreeNode* parent, const String& text) { return AddChildObject(parent, text, nullptr); }
    TTreeNode* AddChildObject(TTreeNode* parent, const String& text, void* data);
    TTreeNode* AddChildFirst(TTreeNode* parent, const String& text) {
        return AddChildObjectFirst(parent, text, nullptr);
    }
    TTreeNode* AddChildObjectFirst(TTreeNode* parent, const String& text, void* data);
    /// A new node just before `sibling` (last top-level node for none).
    TTreeNode* Insert(TTreeNode* sibling, const String& text) { return InsertObject(sibling, text, nullptr); }
    TTreeNode* InsertObject(TTreeNode* sibling, const String& text, void* data);
    /// Places `node` (made by the caller, of any node class) relative to `relative`.
    TTreeNode* AddNode(std::unique_ptr<TTreeNode> node, TTreeNode* relative, const String& text, void* data,
                       TNodeAttachMode mode);
    /// Frees `node` with its children.
    void Delete(TTreeNode* node);
    /// Frees every node.
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0)
            --FUpdateCount;
    }
    bool Updating() const { return FUpdateCount > 0; }

private:
    friend class TTreeNode;
    friend class TTreeView;
    TTreeNode* Attach(std::unique_ptr<TTreeNode> node, TTreeNode* relative, TNodeAttachMode mode);
    std::unique_ptr<TTreeNode> Detach(TTreeNode* node);
    void Deleting(TTreeNode* node);

    TTreeView* FOwner;
    std::unique_ptr<TTreeNode> FRoot; // hidden: its children are the top-level nodes
    int FUpdateCount = 0;
};

using TTVChangedEvent = std::function<void(TObject* sender, TTreeNode* node)>;
using TTVChangingEvent = std::function<void(TObject* sender, TTreeNode* node, bool& allowChange)>;
using TTVExpandingEvent = std::function<void(TObject* sender, TTreeNode* node, bool& allow)>;
using TTVExpandedEvent = std::function<void(TObject* sender, TTreeNode* node)>;
using TTVCompareEvent =
    std::function<void(TObject* sender, TTreeNode* node1, TTreeNode* node2, std::intptr_t data, int& compare)>;
/// Chooses the class of the nodes the tree makes (a descendant of TTreeNode).
using TTVCreateNodeClassEvent = std::function<void(TObject* sender, TClass& nodeClass)>;

class TTreeView : public TWinControl {
    VGL_CLASS(TTreeView, TWinControl)
    explicit TTreeView(TComponent* owner);
    /// Frees the nodes without OnDeletion (the form around may be half gone).
    ~TTreeView() override;

    TTreeNodes& Items() { return *FItems; }
    const TTreeNodes& Items() const { return *FItems; }

    // ---- Selection ----------------------------------------------------------------------
    /// The current node (none: nothing selected).
    TTreeNode* Selected() const { return FSelected; }
    /// Makes `node` the current node (OnChanging may refuse; OnChange follows); in a
    /// multi-selecting tree it becomes the only selected node.
    void SetSelected(TTreeNode* node);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool value);
    TMultiSelectStyles MultiSelectStyle() const { return FMultiSelectStyle; }
    void SetMultiSelectStyle(TMultiSelectStyles value) { FMultiSelectStyle = value; }
    /// The selected nodes in the order they were selected (the current node alone without
    /// MultiSelect).
    int SelectionCount() const;
    TTreeNode* Selections(int index) const;
    void ClearSelection();
    /// A user's selection of `node`: with MultiSelect, Ctrl (msControlSelect) adds or removes it
    /// and Shift (msShiftSelect) selects the range from the last clicked node, over the rows with
    /// msVisibleOnly, among the siblings only with msSiblingOnly; otherwise it becomes the only
    /// selected node. It becomes the current node.
    void Select(TTreeNode* node, TShiftState shift = {});

    // ---- Rows ---------------------------------------------------------------------------
    /// The first row's node.
    TTreeNode* TopItem() const;
    /// Scrolls so that `node` is the first row (it is made visible first).
    void SetTopItem(TTreeNode* node);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { FItemHeight = value > 0 ? value : FItemHeight; }
    /// The node on the row at a client point, none below the rows.
    TTreeNode* GetNodeAt(int x, int y) const;

    // ---- Whole tree ---------------------------------------------------------------------
    void FullExpand();
    void FullCollapse();
    /// Sorts the top level (and below with `recurse`) as TTreeNode::AlphaSort.
    void AlphaSort(bool recurse = true);
    void CustomSort(const TTVCompare& compare, std::intptr_t data, bool recurse = true);
    TSortType SortType() const { return FSortType; }
    /// Sorting by text (stText, stBoth) sorts now and keeps new nodes sorted.
    void SetSortType(TSortType value);

    // ---- Look (stored) ------------------------------------------------------------------
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* value) { FImages = value; }
    TImageList* StateImages() const { return FStateImages; }
    void SetStateImages(TImageList* value) { FStateImages = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value) { FHideSelection = value; }
    bool ShowRoot() const { return FShowRoot; }
    void SetShowRoot(bool value) { FShowRoot = value; }
    bool ShowLines() const { return FShowLines; }
    void SetShowLines(bool value) { FShowLines = value; }
    bool ShowButtons() const { return FShowButtons; }
    void SetShowButtons(bool value) { FShowButtons = value; }
    bool AutoExpand() const { return FAutoExpand; }
    void SetAutoExpand(bool value) { FAutoExpand = value; }
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool value) { FRowSelect = value; }
    int Indent() const { return FIndent; }
    void SetIndent(int value) { FIndent = value; }

    TTVChangingEvent OnChanging;
    TTVChangedEvent OnChange;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVExpandingEvent OnCollapsing;
    TTVExpandedEvent OnCollapsed;
    TTVCompareEvent OnCompare;
    TTVExpandedEvent OnDeletion;
    TTVExpandedEvent OnAddition;
    TTVCreateNodeClassEvent OnCreateNodeClass;

protected:
    /// A new node: of the class OnCreateNodeClass chooses, else TTreeNode. Raises
    /// EInvalidCast "Invalid class typecast" for a class that is no node class.
    virtual std::unique_ptr<TTreeNode> CreateNode();
    /// Selects the node on the clicked row (Select with the shift state), then OnMouseDown;
    /// a double click toggles the node's expansion.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    /// Up and Down move the current node over the rows, Left collapses (or goes to the parent),
    /// Right expands (or goes to the first child).
    void DefaultKeyDown(Word& key, TShiftState shift) override;
    /// `node` was placed in the tree relative to `relative` by `mode`: a new node (before
    /// OnAddition) or, with `moved`, one that MoveTo moved. Nothing here.
    virtual void NodeAttached(TTreeNode* node, TTreeNode* relative, TNodeAttachMode mode, bool moved);
    /// Whether the current node may become `node`: OnChanging.
    virtual bool CanChange(TTreeNode* node);
    /// The current node became `node`: OnChange.
    virtual void Change(TTreeNode* node);

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    void NodeDeleting(TTreeNode* node);
    std::vector<TTreeNode*> VisibleNodes() const;
    int CompareNodes(TTreeNode* a, TTreeNode* b) const;

    std::unique_ptr<TTreeNodes> FItems;
    TTreeNode* FSelected = nullptr;
    TTreeNode* FAnchor = nullptr;
    TTreeNode* FTopItem = nullptr;
    std::vector<TTreeNode*> FSelections;
    TMultiSelectStyles FMultiSelectStyle{msControlSelect};
    TSortType FSortType = stNone;
    TImageList* FImages = nullptr;
    TImageList* FStateImages = nullptr;
    int FItemHeight = 16;
    int FIndent = 19;
    bool FMultiSelect = false;
    bool FReadOnly = false;
    bool FHideSelection = true;
    bool FShowRoot = true;
    bool FShowLines = true;
    bool FShowButtons = true;
    bool FAutoExpand = false;
    bool FRowSelect = false;
    bool FDestroying = false;
};

} // namespace vgl
