#pragma once
// A tree view that can be filtered by a text without losing the nodes it hides. Behind the
// visible nodes it keeps the complete tree of data nodes: every visible node has its data node,
// hidden nodes have only theirs. Adding, moving and deleting visible nodes (outside filtering)
// keep the complete tree in step, so that after any of them it holds exactly the nodes and
// places a tree without filtering would hold; Filter rebuilds the visible tree from it.
//
// A new or moved node's data node takes the place that the attach mode gives relative to the
// relative node's data node (last or first sibling, last or first child, just before), so hidden
// siblings never change where a data node goes. Nodes a filter brings back join their visible
// parent as its last children.

#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/tree_view.h"
#include "report/foundation/dpi_aware_panel.h"

namespace vgl {

class TfrxTreeNode;

/// One node of the complete tree; owns its children.
class TfrxDataNode {
public:
    TfrxDataNode() = default;
    /// Frees the children; the visible node showing it (if any) loses its link to it.
    ~TfrxDataNode();
    TfrxDataNode(const TfrxDataNode&) = delete;
    TfrxDataNode& operator=(const TfrxDataNode&) = delete;

    TfrxDataNode* Parent() const { return FParent; }
    int Count() const { return int(FChildren.size()); }
    /// Raises EListError outside 0..Count-1.
    TfrxDataNode* Child(int index) const;
    /// Position among its siblings (-1 without parent).
    int Index() const;
    TfrxDataNode* FirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
    TfrxDataNode* NextSibling() const;
    TfrxDataNode* PrevSibling() const;
    /// The visible node showing it; none while it is hidden.
    TfrxTreeNode* OriginalNode() const { return FOriginalNode; }
    /// The text (the visible node's while shown, else the one kept when it was hidden), and
    /// likewise the data.
    String Text() const;
    void* Data() const;
    int ImageIndex() const { return FImageIndex; }
    int SelectedIndex() const { return FSelectedIndex; }

private:
    friend class TfrxTreeView;
    friend class TfrxTreeNode;
    /// Takes the node out of its parent's children; the caller owns it then.
    std::unique_ptr<TfrxDataNode> Detach();
    /// Makes `child` the child at `index` (clamped).
    void Insert(int index, std::unique_ptr<TfrxDataNode> child);
    /// Keeps the visible node's text, data and indexes.
    void TakeFrom(const TTreeNode& node);

    TfrxDataNode* FParent = nullptr;
    std::vector<std::unique_ptr<TfrxDataNode>> FChildren;
    void* FData = nullptr;
    int FImageIndex = 0;
    int FSelectedIndex = 0;
    TfrxTreeNode* FOriginalNode = nullptr;
    String FText;
};

/// A visible node with its data node.
class TfrxTreeNode : public TTreeNode {
    VGL_CLASS(TfrxTreeNode, TTreeNode)
    TfrxTreeNode() = default;
    /// Outside filtering, frees its data node (and with it the data nodes below); while the
    /// tree filters, the data node stays, hidden.
    ~TfrxTreeNode() override;
    TfrxDataNode* DataNode() const { return FDataNode; }

private:
    friend class TfrxTreeView;
    friend class TfrxDataNode;
    TfrxDataNode* FDataNode = nullptr;
};

enum TfrxToolAlign { ftaTop, ftaBottom };
VGL_DECLARE_ENUM(TfrxToolAlign);

/// Whether a node counts as matching `filter`: `node` is the visible node (none while hidden),
/// `dataNode` the node of the complete tree.
using TfrxFilterCompareEvent =
    std::function<bool(TObject* sender, TfrxTreeNode* node, TfrxDataNode* dataNode, const String& filter)>;

class TfrxTreeView : public TTreeView, public IfrxDPIAwareControl {
    VGL_CLASS(TfrxTreeView, TTreeView)
    explicit TfrxTreeView(TComponent* owner);
    /// Frees the visible nodes and then the complete tree.
    ~TfrxTreeView() override;

    /// Shows the nodes whose text holds `filter` (ignoring case, in the user's locale), or that
    /// OnFilterCompare accepts, with their parents; hides the others that have no shown children.
    /// An empty filter shows every node. Expands every node (ExpandLevel below 0) or the first;
    /// the selection that survives is selected again. Nothing while already filtering.
    void Filter(const String& aFilter);
    /// Filters with an empty text when a filter is set, then forgets it.
    void ResetFilter();
    /// Applies the last filter again when one is set.
    void UpdateFilter();
    const String& LastFilter() const { return FLastFilter; }
    bool IsUpdating() const { return FIsUpdating; }
    /// The root of the complete tree (no text; its children are the top-level data nodes).
    TfrxDataNode& RootNode() const { return *FRootNode; }

    int ExpandLevel() const { return FExpandLevel; }
    void SetExpandLevel(int value) { FExpandLevel = value; }

    // ---- Expand button --------------------------------------------------------------------
    bool DrawExpandButton() const { return FDrawExpandButton; }
    void SetDrawExpandButton(bool value) { FDrawExpandButton = value; }
    bool ExpandButtonState() const { return FExpandButtonState; }
    void SetExpandButtonState(bool value) { FExpandButtonState = value; }
    TfrxToolAlign ExpandButtonAlign() const { return FExpandButtonAlign; }
    void SetExpandButtonAlign(TfrxToolAlign value) { FExpandButtonAlign = value; }
    /// The button's square: side 16 × PPI / 96, 4 pixels from the client area's right edge and 2
    /// from its top (ftaTop) or bottom (ftaBottom).
    TRect ExpandButtonRect() const;
    bool ExpandButtonActive() const { return FExpandButtonActive; }
    int ExpandButtonWidth() const { return FExpandButtonWidth; }

    /// A new density: the expand button's side follows it.
    void DoPPIChanged(int newPPI) override;
    void ScaleForPPI(int newPPI) override;

    TfrxFilterCompareEvent OnFilterCompare;
    TNotifyEvent OnExpandButtonClick;

protected:
    /// Node classes other than TfrxTreeNode descendants raise EInvalidCast.
    std::unique_ptr<TTreeNode> CreateNode() override;
    /// A new node gets its data node, a moved node's data node moves with it.
    void NodeAttached(TTreeNode* node, TTreeNode* relative, TNodeAttachMode mode, bool moved) override;
    /// While filtering, every selection is allowed and tells nobody.
    bool CanChange(TTreeNode* node) override;
    void Change(TTreeNode* node) override;
    /// Draws the expand button.
    void Paint() override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseLeave() override;
    /// A press on the expand button toggles ExpandButtonState and fires OnExpandButtonClick.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    void LinkDataNode(std::unique_ptr<TfrxDataNode> dataNode, TTreeNode* relative, TNodeAttachMode mode);
    void WalkFilter(TfrxDataNode& parent, const String& upperFilter, const String& filter);
    TfrxTreeNode* ShowDataNode(TfrxDataNode& dataNode);
    void HideNode(TfrxTreeNode& node);

    std::unique_ptr<TfrxDataNode> FRootNode;
    bool FIsUpdating = false;
    String FLastFilter;
    int FExpandLevel = -1;
    bool FDrawExpandButton = false;
    bool FExpandButtonState = false;
    bool FExpandButtonActive = false;
    TfrxToolAlign FExpandButtonAlign = ftaTop;
    int FCurrentPPI;
    int FExpandButtonWidth;
};

} // namespace vgl
