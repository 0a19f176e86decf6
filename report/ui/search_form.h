#pragma once
// The search panel of a preview control (TfrxSearchForm): a borderless form docked at the
// control's right edge with the text to find, three options, the Find button and, while "show
// all found" is ticked, a tree of every match. The preview control wires the button to its
// search; the workspace's find-all search fills the tree through AddPageNode and AddResultNode.
//
// Each node of the tree carries data of its own kind (TfrxSearchNodeData, owned by the form):
// a page node its page index, a match node its TextSearchResult.

#include <memory>
#include <optional>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/tree_view.h"
#include "report/foundation/base_form.h"
#include "report/ui/preview_workspace.h"

namespace vgl {

/// The result tree: a wheel turn over it reaches every handler with the pointer at (32767,
/// 32767), so that the preview window knows the wheel is the tree's and leaves it alone.
class TTView : public TTreeView {
    VGL_CLASS(TTView, TTreeView)
    explicit TTView(TComponent* owner) : TTreeView(owner) {}

protected:
    void MouseWheelMessage(TPoint& mousePos) override;
};

class TfrxSearchForm : public TfrxBaseForm {
    VGL_CLASS(TfrxSearchForm, TfrxBaseForm)
    /// No border, 183 × 416 client pixels, keyboard preview on; the top panel with the text,
    /// options and button, and the hidden result tree below it.
    explicit TfrxSearchForm(TComponent* owner);
    ~TfrxSearchForm() override;

    /// The texts of the labels, options and button from the resources.
    void UpdateResouces() override;
    /// Showing focuses the text with all of it selected.
    void SetVisible(bool value) override;

    // ---- Results -------------------------------------------------------------------------------
    /// Empties the tree and frees what its nodes carried.
    void CleartrvFind();
    /// The page node of a page (0-based), or none.
    TTreeNode* FindPageNode(int pageIndex) const;
    /// A top-level node for the page: resource text "202", a blank and the 1-based number.
    TTreeNode* AddPageNode(int pageIndex);
    /// A node with `text` under `pageNode` carrying `result`.
    TTreeNode* AddResultNode(TTreeNode* pageNode, const String& text, std::unique_ptr<TextSearchResult> result);
    /// The match a node carries (none for a page node or a foreign node).
    static const TextSearchResult* ResultOf(const TTreeNode* node);
    /// The page (0-based) a page node stands for (nothing for other nodes).
    static std::optional<int> PageOf(const TTreeNode* node);
    /// Node data held (one per node added since the last CleartrvFind).
    int NodeDataCount() const { return int(FNodeData.size()); }

    // ---- Components ----------------------------------------------------------------------------
    TPanel* pnlSearch() const { return FPnlSearch; }
    TLabel* lblFind() const { return FLblFind; }
    TEdit* edtFind() const { return FEdtFind; }
    TButton* btnFind() const { return FBtnFind; }
    TGroupBox* gbSearch() const { return FGbSearch; }
    TCheckBox* chkBeg() const { return FChkBeg; }
    TCheckBox* chkCase() const { return FChkCase; }
    TCheckBox* chkFindAll() const { return FChkFindAll; }
    TTView* trvFind() const { return FTrvFind; }

protected:
    /// The Ctrl keys while the form has the focus (see FormKeyDown).
    void KeyDown(Word& key, TShiftState shift) override;

private:
    /// With Ctrl held: the copy and paste short cuts of the preview window around (the form's
    /// parent's parent) go, so that Ctrl+C and Ctrl+V edit the text; Ctrl+F closes the panel
    /// (the window's find button up, the preview's search panel hidden, the preview focused).
    void FormKeyDown(Word& key, TShiftState shift);
    TTreeNode* AddNode(TTreeNode* parent, const String& text, std::unique_ptr<TfrxSearchNodeData> data);

    TPanel* FPnlSearch; // the controls are owned through the component tree
    TLabel* FLblFind;
    TEdit* FEdtFind;
    TButton* FBtnFind;
    TGroupBox* FGbSearch;
    TCheckBox* FChkBeg;
    TCheckBox* FChkCase;
    TCheckBox* FChkFindAll;
    TTView* FTrvFind;
    std::vector<std::unique_ptr<TfrxSearchNodeData>> FNodeData;
};

} // namespace vgl
