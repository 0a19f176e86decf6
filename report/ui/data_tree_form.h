#pragma once
// TfrxDataTreeForm: the panel listing what an author can insert into an expression — the
// report's data sets with their fields, the report's and the system variables, the script's
// functions by category and the script-visible classes with their members — and the text to
// insert for the selected entry.

#include <memory>

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/menus.h"
#include "report/foundation/base_form.h"
#include "report/ui/tool_panels.h"

namespace vgl {

class TfrxReport;
class TfrxDataSet;
class TfsXMLDocument;
class TfsXMLItem;

enum TfrxDataTreeFlag { dtfInsField, dtfInsCaption };
VGL_DECLARE_ENUM(TfrxDataTreeFlag);
VGL_DECLARE_SET(TfrxDataTreeFlags, TfrxDataTreeFlag);
enum TfrxTreeSortType { dtsUnsorted, dtsAscending, dtsDescending };
VGL_DECLARE_ENUM(TfrxTreeSortType);

class TfrxDataTreeForm : public TfrxDockForm {
    VGL_CLASS(TfrxDataTreeForm, TfrxDockForm)
    /// The four tree panels, the sort menu, the tab set (tab 0 active) and the hint and no-data
    /// areas; inserting fields is switched on.
    explicit TfrxDataTreeForm(TComponent* owner);
    /// With a designer as owner, the data sets collapsed in the data tree are remembered for the
    /// first build of the next data tree of the process.
    ~TfrxDataTreeForm() override;

    // ---- Tabs and trees -----------------------------------------------------------------------
    /// Shows tab `index` (0 data, 1 variables, 2 functions, 3 classes; others are ignored).
    /// The script contents are read once; the functions and classes trees are built at the first
    /// showing of their tabs.
    void ShowTab(int index);
    /// Rebuilds the data and variables trees (unless updates are disabled).
    void UpdateItems();
    void DisableUpdate() { FUpdateLocked = true; }
    void EnableUpdate() { FUpdateLocked = false; }
    /// The text to insert for the node at `selectionIndex` of the selection (the current node
    /// outside it); empty when nothing applies.
    String GetFieldName(int selectionIndex = -1) const;
    /// On tab 0, the data set of the node at `selectionIndex` (the current node outside it).
    TfrxDataSet* GetDataSet(int selectionIndex = -1) const;
    /// On tab 0, the alias of a selected data-set node; otherwise empty.
    String ActiveDS() const;
    bool IsDataField() const { return GetActivePage() == 0; }
    bool IsDataTree(const TObject* source) const { return source == FDataTree; }
    int GetActivePage() const { return FTabs->TabIndex(); }
    int GetSelectionCount() const;
    /// The data tree selects many nodes exactly while the data panel shows and
    /// MultiSelectAllowed is set.
    void CheclMultiSelection();
    /// X: the active tab, Y: the absolute index of its tree's top node (0 when none).
    TPoint GetLastPosition() const;
    /// Shows tab p.X (0 to 3 only) and scrolls its tree so that node p.Y is at the top.
    void SetLastPosition(TPoint p);
    /// On tab 0, selects the first node of the data set that is the designer's only selection.
    void UpdateSelection();

    TfrxReport* Report() const { return FReport; }
    /// The variables button is enabled only for a report whose designer allows editing them.
    /// The form forgets a report freed before it.
    void SetReport(TfrxReport* value);
    TfrxDataTreeFlags DataTreeFlags() const { return FDataTreeFlags; }
    void SetDataTreeFlags(TfrxDataTreeFlags value);
    TfrxTreeSortType DataTreeSortType() const { return FDataTreeSortType; }
    /// A change rebuilds the data tree.
    void SetDataTreeSortType(TfrxTreeSortType value);
    bool MultiSelectAllowed() const { return FMultiSelectAllowed; }
    void SetMultiSelectAllowed(bool value) { FMultiSelectAllowed = value; }

    TfrxTreeView& DataTree() const { return *FDataTree; }
    TfrxTreeView& VariablesTree() const { return *FVariablesTree; }
    TfrxTreeView& FunctionsTree() const { return *FFunctionsTree; }
    TfrxTreeView& ClassesTree() const { return *FClassesTree; }
    TfrxTreePanel& DataPanel() const { return *FDataPanel; }
    TfrxTreePanel& VariablesPanel() const { return *FVariablesPanel; }
    TfrxTreePanel& FunctionsPanel() const { return *FFunctionsPanel; }
    TfrxTreePanel& ClassesPanel() const { return *FClassesPanel; }
    TTabSet& Tabs() const { return *FTabs; }
    TPopupMenu& SortPopUp() const { return *FSortPopUp; }
    TfrxToolPanelButton& SortButton() const { return *FSortButton; }
    TfrxToolPanelButton& VariablesButton() const { return *FVariablesButton; }
    TPanel& FunctionsPn() const { return *FFunctionsPn; }
    TScrollBox& NoDataPn() const { return *FNoDataPn; }
    TLabel& NoDataL() const { return *FNoDataL; }
    TLabel& FunctionNameL() const { return *FFunctionNameL; }
    TLabel& FunctionDescL() const { return *FFunctionDescL; }
    /// The hint area below the functions tree (96 high; editor forms make it smaller).
    TPanel& HintPanel() const { return *FHintPanel; }

    // ---- Look and place -----------------------------------------------------------------------
    /// The four trees, their search boxes and the hint area take the colour.
    void SetColor_(TColor color);
    /// Moves the tab set, the tree panels and FunctionsPn into `parent` (an embedding form).
    void SetControlsParent(TWinControl* parent);
    /// Places the tab set at the top of the container and the panels below it.
    void UpdateSize();
    void UpdateFormPPI(int newPPI) override;
    /// Whether the node is drawn bold: nodes with children (data, variables and functions
    /// trees), level-0 nodes (classes tree).
    static bool DataTreeCustomDrawItem(const TTreeNode& node) { return node.HasChildren(); }
    static bool ClassesTreeCustomDrawItem(const TTreeNode& node) { return node.Level() == 0; }

    // ---- Preferences --------------------------------------------------------------------------
    /// Besides the base values: the four "….ToolVisible" Booleans, "DataTreeFlags" and
    /// "DataTreeSortType".
    void LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override;
    void SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override;
    void UpdateResouces() override;

    // ---- Handlers -----------------------------------------------------------------------------
    /// A tool button of any panel was clicked (the button is the sender).
    void ToolButtonClick(TObject* sender);
    /// A sort menu item was chosen: its tag 125 sorts ascending, 126 descending, others none.
    void SortMenuClick(TObject* sender);
    void DataTreeDblClick(TObject* sender);
    void SortCBClick(TObject* sender);
    /// The selected function's prototype and description go into the hint labels.
    void FunctionsTreeChange(TObject* sender, TTreeNode* node);
    /// The first expansion of a class node loads its members.
    void ClassesTreeExpanding(TObject* sender, TTreeNode* node, bool& allow);
    bool ClassesFilterCompare(TObject* sender, TfrxTreeNode* node, TfrxDataNode* dataNode, const String& filter);

    /// A double click in any of the trees (the tree is the sender).
    TNotifyEvent OnDblClick;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    /// UpdateSize.
    void Resize() override;

private:
    TfrxTreePanel* CreateTreePanel();
    TfrxTreeView* ActiveTree() const;
    TTreeNode* NodeAt(int selectionIndex) const;
    void UpdateToolImages();
    void FillDataTree();
    void FillVariablesTree();
    void FillFunctionsTree();
    void FillClassesTree();

    std::unique_ptr<TfsXMLDocument> FXML;
    TfrxReport* FReport = nullptr;
    bool FUpdating = false;
    bool FFirstTime = true;
    bool FMultiSelectAllowed = false;
    bool FFunctionsBuilt = false;
    bool FClassesBuilt = false;
    bool FInShowTab = false;
    // Known at creation: while a designer is freed, its owned components no longer see it as one.
    bool FOwnerIsDesigner = false;
    // Owned through the component tree.
    TTabSet* FTabs = nullptr;
    TfrxTreeView* FDataTree = nullptr;
    TfrxTreeView* FClassesTree = nullptr;
    TfrxTreePanel* FDataPanel = nullptr;
    TfrxTreePanel* FClassesPanel = nullptr;
    TfrxTreePanel* FVariablesPanel = nullptr;
    TfrxTreeView* FVariablesTree = nullptr;
    TfrxTreePanel* FFunctionsPanel = nullptr;
    TfrxTreeView* FFunctionsTree = nullptr;
    TfrxDataTreeFlags FDataTreeFlags;
    TfrxTreeSortType FDataTreeSortType = dtsUnsorted;
    TPopupMenu* FSortPopUp = nullptr;
    TfrxToolPanelButton* FSortButton = nullptr;
    TfrxToolPanelButton* FVariablesButton = nullptr;
    TfrxToolPanelButton* FInsFieldButton = nullptr;
    TfrxToolPanelButton* FInsCaptionButton = nullptr;
    bool FUpdateLocked = false;
    TPanel* FFunctionsPn = nullptr;
    TSplitter* FSplitter1 = nullptr;
    TPanel* FHintPanel = nullptr;
    TLabel* FFunctionNameL = nullptr;
    TLabel* FFunctionDescL = nullptr;
    TScrollBox* FNoDataPn = nullptr;
    TLabel* FNoDataL = nullptr;
};

} // namespace vgl
