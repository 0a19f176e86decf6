/*
 * Builds a dockable panel with four tabbed trees: report data sets with their fields, report and
 * system variables, script functions, and script classes. It also answers the designer's questions
 * about the selected node. ShowTab shows one panel and, the first time a report is present, builds
 * the script's contents into FXML. The function and class trees are each filled once from that
 * XML, while UpdateItems rebuilds the data and variable trees. Tree nodes hold raw pointers in
 * Data: data-set and field nodes hold the TfrxDataSet, and function leaves and unexpanded class
 * nodes hold their TfsXMLItem. FUpdating silences tree events during builds, and a process-wide
 * set carries collapsed data-set names to the next form.
 */
#include "report/ui/data_tree_form.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/graphics/image_list.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/report.h"
#include "report/model/report_services.h"
#include "script/engine/script.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxDataTreeFlag, u"dtfInsField", u"dtfInsCaption")
VGL_DEFINE_SET(TfrxDataTreeFlags, TfrxDataTreeFlag)
VGL_DEFINE_ENUM(TfrxTreeSortType, u"dtsUnsorted", u"dtsAscending", u"dtsDescending")
VGL_DEFINE_CLASS(TfrxDataTreeForm) {}

namespace {

// Tool-button tags (also their image indexes).
constexpr int kTagDataEdit = 53;
// The sort button shows the image of the current sort type, so this tag only tells the click
// handler which button was pressed.
constexpr int kTagSort = 60;
constexpr int kTagCollapse = 117;
constexpr int kTagExpand = 118;
constexpr int kTagInsField = 124;
constexpr int kTagInsCaption = 123;
constexpr int kTagEditVariable = 52;

// The sort menu items also carry these as their tags, and SortMenuClick maps the tag back to a
// sort type.
constexpr int kImgUnsorted = 127;
constexpr int kImgAscending = 125;
constexpr int kImgDescending = 126;

// This is the only child a class node has until it is first expanded; the filter recognises it by
// this text.
const String kPlaceholder = u"more...";
// Leaf texts longer than this are cut to 255 characters.
constexpr std::size_t kMaxFunctionText = 255;

String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

// The data sets a designer's data tree had collapsed, for the first build of the next one.
// A set of whole names: a name may hold any character.
struct TCollapsedDataSets {
    // Guards Names between the destructor that replaces it and the first FillDataTree that copies
    // it.
    std::mutex Lock;
    std::set<String> Names;
};
TCollapsedDataSets& CollapsedDataSets() {
    // A function-local static is created on first use and shared by every form.
    static TCollapsedDataSets instance;
    return instance;
}

// Using one index for the normal, state and selected images keeps the icon the same when a node is
// selected.
void SetImages(TTreeNode* node, int index) {
    node->SetImageIndex(index);
    node->SetStateIndex(index);
    node->SetSelectedIndex(index);
}

// Types not listed get 54, the same image FillDataTree uses when the type cannot be read.
int FieldImage(TfrxFieldType type) {
    switch (type) {
    case fftNumeric:
        return 104;
    case fftString:
        return 102;
    case fftBoolean:
        return 107;
    case fftDateTime:
        return 106;
    }
    return 54;
}

// The image is chosen by the text's leading word: "property Caption" gives 73, "event OnClick"
// gives 79, and any other text gives 74.
int MemberImage(const String& text) {
    if (text.starts_with(u"property"))
        return 73;
    if (text.starts_with(u"event"))
        return 79;
    return 74;
}

bool ContainsText(const String& text, const String& part) {
    // Both sides are upper-cased, so "property Caption" contains "capt".
    return AnsiUpperCase(text).find(AnsiUpperCase(part)) != String::npos;
}

// The current collapsed data-set nodes of a data tree (the children of its root).
std::set<String> CollapsedNodes(TfrxTreeView& tree) {
    // Only the root's direct children are checked, so only data-set nodes are recorded, by their
    // text, which is the alias.
    std::set<String> names;
    if (TTreeNode* root = tree.Items().GetFirstNode())
        for (TTreeNode* node = root->GetFirstChild(); node; node = node->GetNextSibling())
            if (!node->Expanded())
                names.insert(node->Text());
    return names;
}

} // namespace

// Only a form owned by a designer hands its collapsed data sets on to the next form (see the
// destructor).
TfrxDataTreeForm::TfrxDataTreeForm(TComponent* owner)
    : TfrxDockForm(owner), FXML(std::make_unique<TfsXMLDocument>()),
      FOwnerIsDesigner(dynamic_cast<TfrxCustomDesigner*>(owner) != nullptr) {
    SetBorderStyle(bsSizeToolWin);
    SetKeyPreview(true);
    SetCaption(u"Data Fields");
    // The position is kept; only the size becomes 327×427.
    SetBounds(Left(), Top(), 327, 427);
    Font().SetName(u"Tahoma");
    Font().SetHeight(-11);

    // FFunctionsPn stacks the functions tree above a splitter and a 96-pixel hint panel. The hint
    // panel holds a bold 42-pixel name label with the description below it.
    FFunctionsPn = new TPanel(this);
    FFunctionsPn->SetParent(this);
    FFunctionsPn->SetVisible(false);
    FFunctionsPn->SetBevelOuter(bvNone);
    FHintPanel = new TPanel(this);
    FHintPanel->SetParent(FFunctionsPn);
    FHintPanel->SetHeight(96);
    FHintPanel->SetAlign(alBottom);
    FSplitter1 = new TSplitter(this);
    FSplitter1->SetParent(FFunctionsPn);
    FSplitter1->SetAlign(alBottom);
    FFunctionNameL = new TLabel(this);
    FFunctionNameL->SetParent(FHintPanel);
    FFunctionNameL->SetAlign(alTop);
    FFunctionNameL->SetHeight(42);
    FFunctionNameL->SetWordWrap(true);
    FFunctionNameL->Font().SetStyle({fsBold});
    FFunctionNameL->SetColor(clInfoBk);
    FFunctionDescL = new TLabel(this);
    FFunctionDescL->SetParent(FHintPanel);
    FFunctionDescL->SetAlign(alClient);
    FFunctionDescL->SetWordWrap(true);
    // The panel gets its parent at FDataTree once the tree exists, so it lies over the data tree.
    FNoDataPn = new TScrollBox(this);
    FNoDataPn->SetVisible(false);
    FNoDataL = new TLabel(this);
    FNoDataL->SetParent(FNoDataPn);
    FNoDataL->SetAlign(alClient);
    FNoDataL->SetAlignment(taCenter);
    FNoDataL->SetWordWrap(true);
    // A double-click on the no-data message is passed on like one on a tree.
    FNoDataL->OnDblClick = [this](TObject* sender) { DataTreeDblClick(sender); };

    // Data panel.
    FDataPanel = CreateTreePanel();
    FDataTree = &FDataPanel->TreeView();
    TfrxToolPanel& dataTools = FDataPanel->ToolPanel();
    dataTools.AddButton(kTagDataEdit, Res(u"3100"), kTagDataEdit, fbsButton, -1);
    // This drop-down button opens the sort menu, and FillDataTree swaps its image to match the
    // sort type.
    FSortButton = dataTools.AddButton(kImgUnsorted, Res(u"4117"), kTagSort, fbsDropDownButton, -1);
    dataTools.AddCustomButton(fbkSeparator);
    dataTools.AddButton(kTagCollapse, Res(u"601"), kTagCollapse, fbsButton, -1);
    dataTools.AddButton(kTagExpand, Res(u"600"), kTagExpand, fbsButton, -1);
    dataTools.AddCustomButton(fbkSeparator);
    // Both check buttons get their down state from SetDataTreeFlags at the end of the constructor.
    FInsFieldButton = dataTools.AddButton(kTagInsField, Res(u"2104"), kTagInsField, fbsCheckButton, 0);
    FInsCaptionButton = dataTools.AddButton(kTagInsCaption, Res(u"2105"), kTagInsCaption, fbsCheckButton, 0);

    // Sort menu.
    FSortPopUp = new TPopupMenu(this);
    const struct {
        const char16_t* Key;
        int Image;
    } sortItems[] = {{u"4330", kImgUnsorted}, {u"4328", kImgAscending}, {u"4329", kImgDescending}};
    // Each item's tag is its own image index; SortMenuClick reads it back.
    for (const auto& entry : sortItems) {
        auto* item = new TMenuItem(FSortPopUp);
        item->SetCaption(Res(entry.Key));
        item->SetImageIndex(entry.Image);
        item->SetRadioItem(true);
        item->SetTag(entry.Image);
        item->OnClick = [this](TObject* sender) { SortMenuClick(sender); };
        FSortPopUp->Items().Add(item);
    }

    // Classes panel.
    FClassesPanel = CreateTreePanel();
    FClassesTree = &FClassesPanel->TreeView();
    FClassesPanel->ToolPanel().AddButton(kTagCollapse, Res(u"601"), kTagCollapse, fbsButton, -1);
    FClassesPanel->ToolPanel().AddButton(kTagExpand, Res(u"600"), kTagExpand, fbsButton, -1);
    // Class members are loaded only when a class node is first expanded.
    FClassesTree->OnExpanding = [this](TObject* sender, TTreeNode* node, bool& allow) {
        ClassesTreeExpanding(sender, node, allow);
    };
    // The filter also looks at a class's members before they are loaded; see ClassesFilterCompare.
    FClassesTree->OnFilterCompare = [this](TObject* sender, TfrxTreeNode* node, TfrxDataNode* dataNode,
                                           const String& filter) {
        return ClassesFilterCompare(sender, node, dataNode, filter);
    };

    // Variables panel.
    FVariablesPanel = CreateTreePanel();
    FVariablesTree = &FVariablesPanel->TreeView();
    FVariablesPanel->ToolPanel().AddButton(kTagCollapse, Res(u"601"), kTagCollapse, fbsButton, -1);
    FVariablesPanel->ToolPanel().AddButton(kTagExpand, Res(u"600"), kTagExpand, fbsButton, -1);
    FVariablesButton =
        FVariablesPanel->ToolPanel().AddButton(kTagEditVariable, Res(u"2425"), kTagEditVariable, fbsButton, -1);
    // The variables toolbar starts hidden; LoadFormPreferences may show it.
    FVariablesPanel->SetToolVisible(false);

    // Functions panel.
    FFunctionsPanel = CreateTreePanel();
    // This panel lives inside FFunctionsPn, so ShowTab toggles FFunctionsPn for tab 2.
    FFunctionsPanel->SetParent(FFunctionsPn);
    FFunctionsPanel->SetAlign(alClient);
    FFunctionsPanel->SetVisible(true);
    FFunctionsTree = &FFunctionsPanel->TreeView();
    FFunctionsPanel->ToolPanel().AddButton(kTagCollapse, Res(u"601"), kTagCollapse, fbsButton, -1);
    FFunctionsPanel->ToolPanel().AddButton(kTagExpand, Res(u"600"), kTagExpand, fbsButton, -1);
    FFunctionsTree->OnChange = [this](TObject* sender, TTreeNode* node) { FunctionsTreeChange(sender, node); };

    FNoDataPn->SetParent(FDataTree);
    FMultiSelectAllowed = false;
    // FFirstTime stays true until the first UpdateItems, so the first data-tree fill takes its
    // collapsed names from the shared set.
    FFirstTime = true;

    FTabs = new TTabSet(this);
    FTabs->SetParent(this);
    FTabs->SetShrinkToFit(true);
    FTabs->SetSoftTop(true);
    FTabs->SetTabPosition(tpTop);
    FTabs->Font().SetSize(8);
    // The tab height is the font height plus 8; a font height of −11 gives 19 pixels.
    FTabs->SetHeight(std::abs(FTabs->Font().GetHeight()) + 8);
    // The tabs are added in the order of ShowTab's indexes 0 to 3.
    for (const char16_t* key : {u"2101", u"2102", u"2103", u"2106"})
        FTabs->Tabs().Add(Res(key));
    FTabs->SetTabIndex(0);
    FTabs->OnClick = [this](TObject*) { ShowTab(FTabs->TabIndex()); };

    SetDataTreeFlags({dtfInsField});
    ShowTab(0);
    // Layout runs last, once the tabs exist, because UpdateSize uses their parent as the
    // container.
    UpdateSize();
}

TfrxDataTreeForm::~TfrxDataTreeForm() {
    // The whole shared set is replaced, not merged, so the most recently destroyed designer form
    // decides.
    if (FOwnerIsDesigner) {
        std::set<String> names = CollapsedNodes(*FDataTree);
        TCollapsedDataSets& shared = CollapsedDataSets();
        std::lock_guard lock(shared.Lock);
        shared.Names = std::move(names);
    }
}

TfrxTreePanel* TfrxDataTreeForm::CreateTreePanel() {
    // Panels start hidden until ShowTab shows one. Every toolbar reports to ToolButtonClick, which
    // dispatches by tag, so the same tags work on every panel.
    auto* panel = new TfrxTreePanel(this);
    panel->SetParent(this);
    panel->SetBorderStyle(bsNone);
    panel->SetBevelOuter(bvNone);
    panel->SetBevelInner(bvNone);
    panel->SetBevelWidth(1);
    panel->ToolPanel().SetBevelOuter(bvNone);
    panel->SetToolImageList(&frxResourcesInstance().MainButtonImages());
    panel->SetFilterActiveImageIndex(121);
    panel->SetFilterUnactiveImageIndex(122);
    panel->SetFilterColor(clWindow);
    panel->ToolPanel().OnBtnClick = [this](TObject* sender) { ToolButtonClick(sender); };
    panel->SetVisible(false);
    TfrxTreeView& tree = panel->TreeView();
    tree.SetAlign(alClient);
    tree.SetTabOrder(2);
    // Read-only, so node texts cannot be edited in place.
    tree.SetReadOnly(true);
    tree.SetHideSelection(false);
    tree.SetShowLines(false);
    tree.SetDrawExpandButton(true);
    tree.SetImages(&frxResourcesInstance().MainButtonImages());
    tree.SetStateImages(&frxResourcesInstance().MainButtonImages());
    tree.OnDblClick = [this](TObject* sender) { DataTreeDblClick(sender); };
    return panel;
}

// ---- Tabs -----------------------------------------------------------------------------------

void TfrxDataTreeForm::ShowTab(int index) {
    // Out-of-range indexes and a call made while another ShowTab is running return at once; the
    // scope guard clears FInShowTab even if a build throws.
    if (index < 0 || index >= FTabs->Tabs().Count() || FInShowTab)
        return;
    FInShowTab = true;
    TScopeExit done([this] { FInShowTab = false; });
    if (FTabs->TabIndex() != index)
        FTabs->SetTabIndex(index);
    // Exactly one of the four containers is visible for any index from 0 to 3.
    FDataPanel->SetVisible(index == 0);
    FVariablesPanel->SetVisible(index == 1);
    FFunctionsPn->SetVisible(index == 2);
    FClassesPanel->SetVisible(index == 3);
    // Multi-selection is allowed only while the data panel is visible.
    CheclMultiSelection();
    // The script's RTTI is added before the contents tree is built. Without a report the root
    // stays empty, and a later call tries again.
    if (FXML->Root()->Count() == 0 && FReport) {
        FReport->Script().AddRTTI();
        fsBuildContentsTree(FReport->Script(), *FXML->Root(), false);
    }
    // Built once, but not before there are contents to build from (a report to read).
    const bool haveContents = FXML->Root()->Count() > 0;
    // The flag is set before filling, so each tree is built at most once per form.
    if (index == 2 && !FFunctionsBuilt && haveContents) {
        FFunctionsBuilt = true;
        FillFunctionsTree();
    }
    if (index == 3 && !FClassesBuilt && haveContents) {
        FClassesBuilt = true;
        FillClassesTree();
    }
}

void TfrxDataTreeForm::UpdateItems() {
    // While updates are locked, nothing is rebuilt.
    if (FUpdateLocked)
        return;
    FillDataTree();
    FillVariablesTree();
    // Clearing FFirstTime here makes later data fills keep the tree's own collapsed state instead
    // of the shared one.
    FFirstTime = false;
}

TfrxTreeView* TfrxDataTreeForm::ActiveTree() const {
    switch (GetActivePage()) {
    case 0:
        return FDataTree;
    case 1:
        return FVariablesTree;
    case 2:
        return FFunctionsTree;
    case 3:
        return FClassesTree;
    default:
        return nullptr;
    }
}

TTreeNode* TfrxDataTreeForm::NodeAt(int selectionIndex) const {
    // An index of −1, or one past the selection count, falls back to the focused node.
    if (selectionIndex >= 0 && selectionIndex < FDataTree->SelectionCount())
        return FDataTree->Selections(selectionIndex);
    return FDataTree->Selected();
}

String TfrxDataTreeForm::GetFieldName(int selectionIndex) const {
    switch (GetActivePage()) {
    case 0: {
        TTreeNode* node = NodeAt(selectionIndex);
        // Only field nodes pass, since they have no children and carry their data set. Alias
        // "Customers" and field "Name" give <Customers."Name">.
        if (!node || node->HasChildren() || !node->Data() || !FReport)
            return {};
        auto* dataSet = static_cast<TfrxDataSet*>(node->Data());
        return u"<" + FReport->GetAlias(dataSet) + u".\"" + node->Text() + u"\">";
    }
    case 1: {
        TTreeNode* node = FVariablesTree->Selected();
        // Category and system roots have children and are rejected. The nodes built here carry no
        // Data, so "Page" becomes <Page>.
        if (!node || node->HasChildren())
            return {};
        return node->Data() ? node->Text() : u"<" + node->Text() + u">";
    }
    case 2: {
        TTreeNode* node = FFunctionsTree->Selected();
        // Only function leaves pass; category nodes and the root carry no Data.
        if (!node || node->HasChildren() || !node->Data())
            return {};
        const String& text = node->Text();
        const std::size_t open = text.find(u'(');
        if (open == String::npos) {
            // A prototype without parameters list: the name(s) before the type.
            const std::size_t colon = text.find(u':');
            // A text with neither '(' nor ':' yields an empty name.
            return colon == String::npos ? String() : text.substr(0, colon);
        }
        // Separators are counted over the whole text: "Copy(s: String; i: Integer; c: Integer):
        // String" has 2, giving "Copy(,,)"; "Abs(e: Extended): Extended" gives "Abs()".
        int commas = 0;
        for (char16_t c : text)
            if (c == u',' || c == u';')
                ++commas;
        return text.substr(0, open + 1) + String(std::size_t(commas), u',') + u")";
    }
    default:
        return {};
    }
}

TfrxDataSet* TfrxDataTreeForm::GetDataSet(int selectionIndex) const {
    if (GetActivePage() != 0)
        return nullptr;
    TTreeNode* node = NodeAt(selectionIndex);
    // Both data-set and field nodes carry the data set; the root carries none and gives null.
    return node ? static_cast<TfrxDataSet*>(node->Data()) : nullptr;
}

String TfrxDataTreeForm::ActiveDS() const {
    if (GetActivePage() != 0 || !FReport)
        return {};
    TTreeNode* node = FDataTree->Selected();
    // Only data-set nodes pass (with children and data), and the alias is returned only when the
    // node text equals the data set's UserName.
    if (!node || !node->HasChildren() || !node->Data())
        return {};
    auto* dataSet = static_cast<TfrxDataSet*>(node->Data());
    return node->Text() == dataSet->UserName() ? FReport->GetAlias(dataSet) : String();
}

int TfrxDataTreeForm::GetSelectionCount() const {
    if (GetActivePage() == 0)
        return FDataTree->SelectionCount();
    TfrxTreeView* tree = ActiveTree();
    // The other trees are single-select, so the count is 1 or 0.
    return tree && tree->Selected() ? 1 : 0;
}

void TfrxDataTreeForm::CheclMultiSelection() {
    FDataTree->SetMultiSelect(FDataPanel->Visible() && FMultiSelectAllowed);
}

TPoint TfrxDataTreeForm::GetLastPosition() const {
    TfrxTreeView* tree = ActiveTree();
    TTreeNode* top = tree ? tree->TopItem() : nullptr;
    // For example, the classes tab scrolled so that its 40th node is on top gives (3, 39).
    return TPoint{GetActivePage(), top ? top->AbsoluteIndex() : 0};
}

void TfrxDataTreeForm::SetLastPosition(TPoint p) {
    // Pages outside 0 to 3 and rows outside the tree are ignored, leaving the view as it was.
    if (p.X < 0 || p.X > 3)
        return;
    ShowTab(p.X);
    TfrxTreeView* tree = ActiveTree();
    if (tree && p.Y >= 0 && p.Y < tree->Items().Count())
        tree->SetTopItem(tree->Items().Item(p.Y));
}

void TfrxDataTreeForm::UpdateSelection() {
    // Selection syncs from the designer only on the data page, and only for exactly one selected
    // data set.
    if (GetActivePage() != 0)
        return;
    FDataTree->ClearSelection();
    TfrxCustomDesigner* designer = FReport ? FReport->Designer() : nullptr;
    if (!designer || designer->SelectedObjects().Count() != 1)
        return;
    auto* dataSet = dynamic_cast<TfrxDataSet*>(designer->SelectedObjects().Items(0));
    if (!dataSet)
        return;
    // Depth-first order reaches the data-set node before its field nodes, which carry the same
    // pointer, so the data-set node is the one selected.
    for (TTreeNode* node = FDataTree->Items().GetFirstNode(); node; node = node->GetNext())
        if (node->Data() == dataSet) {
            FDataTree->Select(node);
            return;
        }
}

void TfrxDataTreeForm::SetReport(TfrxReport* value) {
    // The free notification moves only when the report changes, so Notification still hears when
    // the current report is removed.
    if (FReport != value) {
        if (FReport)
            FReport->RemoveFreeNotification(this);
        if (value)
            value->FreeNotification(this);
    }
    FReport = value;
    TfrxCustomDesigner* designer = FReport ? FReport->Designer() : nullptr;
    FVariablesButton->SetEnabled(designer && designer->CheckOp(u"drDontEditVariables"));
}

void TfrxDataTreeForm::SetDataTreeFlags(TfrxDataTreeFlags value) {
    // The two check buttons always mirror the stored flags.
    FDataTreeFlags = value;
    FInsFieldButton->SetIsDown(value.Contains(dtfInsField));
    FInsCaptionButton->SetIsDown(value.Contains(dtfInsCaption));
}

void TfrxDataTreeForm::SetDataTreeSortType(TfrxTreeSortType value) {
    // Setting the current sort again does not rebuild the tree.
    if (value == FDataTreeSortType)
        return;
    FDataTreeSortType = value;
    FillDataTree();
}

void TfrxDataTreeForm::Notification(TComponent* component, TOperation operation) {
    TfrxDockForm::Notification(component, operation);
    if (operation == opRemove && component == FReport && FReport) {
        // Its data sets go with it: the trees must not keep them.
        FReport = nullptr;
        FDataTree->Items().Clear();
    }
}

// ---- Builds ---------------------------------------------------------------------------------

void TfrxDataTreeForm::FillDataTree() {
    // The sort button's image follows the sort type: ascending, descending, or anything else as
    // unsorted.
    FSortButton->SetImageIndex(FDataTreeSortType == dtsAscending    ? kImgAscending
                               : FDataTreeSortType == dtsDescending ? kImgDescending
                                                                    : kImgUnsorted);
    FSortButton->Invalidate();
    FUpdating = true;
    // The scope guard clears FUpdating even when a fill throws.
    TScopeExit done([this] { FUpdating = false; });

    TStringList dataSets;
    if (FReport)
        FReport->GetDataSetList(dataSets);
    const bool sorted = FDataTreeSortType != dtsUnsorted;
    // Sort is ascending. Descending reads the sorted list from the end: "Orders", "Customers",
    // "Items" give Orders, Items, Customers.
    if (sorted)
        dataSets.Sort();

    std::set<String> collapsed;
    if (FFirstTime) {
        TCollapsedDataSets& shared = CollapsedDataSets();
        std::lock_guard lock(shared.Lock);
        collapsed = shared.Names;
    } else {
        // These names are read before Clear destroys the nodes.
        collapsed = CollapsedNodes(*FDataTree);
    }

    FDataTree->Items().Clear();
    // With no data sets, only the message panel shows; no root node is made.
    if (dataSets.Count() == 0) {
        FNoDataL->SetCaption(Res(u"dtNoData") + u"\r\n\r\n" + Res(u"dtNoData1"));
        FNoDataPn->SetVisible(true);
        return;
    }
    FNoDataPn->SetVisible(false);

    TTreeNode* root = FDataTree->Items().AddChild(nullptr, Res(u"dtData"));
    SetImages(root, 53);
    const bool descending = FDataTreeSortType == dtsDescending;
    const int count = dataSets.Count();
    for (int n = 0; n < count; ++n) {
        // Entries whose object is not a data set are skipped.
        auto* dataSet = dynamic_cast<TfrxDataSet*>(dataSets.GetObject(descending ? count - 1 - n : n));
        if (!dataSet)
            continue;
        TStringList fields;
        try {
            dataSet->GetFieldList(fields);
        } catch (const std::exception&) {
            // The fields read before the failure are shown.
        }
        if (sorted)
            fields.Sort();
        TTreeNode* dsNode = FDataTree->Items().AddChildObject(root, FReport->GetAlias(dataSet), dataSet);
        SetImages(dsNode, 72);
        const int fieldCount = fields.Count();
        for (int f = 0; f < fieldCount; ++f) {
            const String field = fields.Get(descending ? fieldCount - 1 - f : f);
            // Field nodes carry the data set too; GetFieldName tells them apart from data-set
            // nodes because they have no children.
            TTreeNode* fieldNode = FDataTree->Items().AddChildObject(dsNode, field, dataSet);
            int image = 54; // a type that cannot be read shows as "other"
            try {
                image = FieldImage(dataSet->GetFieldType(field));
            } catch (const std::exception&) {
            }
            SetImages(fieldNode, image);
        }
    }
    // The root always opens, and so does each data set not in the collapsed set, so data sets new
    // since the last fill start expanded.
    root->Expand(false);
    for (TTreeNode* node = root->GetFirstChild(); node; node = node->GetNextSibling())
        if (!collapsed.contains(node->Text()))
            node->Expand(false);
}

void TfrxDataTreeForm::FillVariablesTree() {
    FUpdating = true;
    TScopeExit done([this] { FUpdating = false; });
    TTreeNodes& items = FVariablesTree->Items();
    // The tree is rebuilt from scratch on every call.
    items.Clear();
    TTreeNode* root = items.AddChild(nullptr, Res(u"dtVar"));
    SetImages(root, 66);
    if (FReport) {
        TfrxVariables& variables = FReport->Variables();
        TStringList categories;
        variables.GetCategoriesList(categories);
        const auto addVariables = [&](TTreeNode* parent, const String& category) {
            TStringList names;
            variables.GetVariablesList(category, names);
            for (int i = 0; i < names.Count(); ++i)
                SetImages(items.AddChild(parent, names.Get(i)), 80);
        };
        // With no categories, the variables listed under an empty category name go straight under
        // the root.
        if (categories.Count() == 0)
            addVariables(root, {});
        for (int i = 0; i < categories.Count(); ++i) {
            TTreeNode* node = items.AddChild(root, categories.Get(i));
            SetImages(node, 66);
            addVariables(node, categories.Get(i));
        }
    }
    // The system variables are a fixed list and appear even without a report.
    TTreeNode* system = items.AddChild(root, Res(u"dtSysVar"));
    SetImages(system, 66);
    for (const char16_t* name : {u"Date", u"Time", u"Page", u"Page#", u"TotalPages", u"TotalPages#", u"Line", u"Line#",
                                 u"CopyName#", u"TableRow", u"TableColumn"})
        SetImages(items.AddChild(system, name), 80);
    FVariablesTree->FullExpand();
    FVariablesTree->SetTopItem(root);
}

void TfrxDataTreeForm::FillFunctionsTree() {
    FUpdating = true;
    TScopeExit done([this] { FUpdating = false; });
    TTreeNodes& items = FFunctionsTree->Items();
    items.Clear();
    // Without a "Functions" element the tree stays empty, with no root.
    const int index = FXML->Root()->Find(u"Functions");
    if (index < 0)
        return;
    // The lambda recurses by passing itself as self. Items with children are categories whose text
    // attribute is a string-table key, and a category that reads "hidden" is skipped together with
    // everything under it.
    const auto add = [&](const auto& self, TfsXMLItem& item, TTreeNode* parent) -> void {
        const String attr = item.GetProp(u"text");
        if (item.Count() > 0) {
            const String text = Res(attr);
            if (SameText(text, u"hidden"))
                return;
            TTreeNode* node = items.AddChild(parent, text);
            SetImages(node, 66);
            for (int i = 0; i < item.Count(); ++i)
                self(self, *item.Items(i), node);
            return;
        }
        const std::size_t blank = attr.find(u' ');
        // Everything up to the first blank is dropped: "function Abs(e: Extended): Extended"
        // becomes "Abs(e: Extended): Extended"; a text without a blank is kept whole.
        String text = blank == String::npos ? attr : attr.substr(blank + 1);
        if (text.size() > kMaxFunctionText)
            text.resize(kMaxFunctionText);
        if (SameText(text, u"hidden"))
            return;
        // The XML item stored as Data is what GetFieldName and FunctionsTreeChange read back.
        SetImages(items.AddChildObject(parent, text, &item), 52);
    };
    TfsXMLItem* functions = FXML->Root()->Items(index);
    TTreeNode* root = items.AddChild(nullptr, Res(u"dtFunc"));
    SetImages(root, 66);
    for (int i = 0; i < functions->Count(); ++i)
        add(add, *functions->Items(i), root);
    FFunctionsTree->FullExpand();
    FFunctionsTree->SetTopItem(root);
}

void TfrxDataTreeForm::FunctionsTreeChange(TObject*, TTreeNode* node) {
    // Selection changes made during a build are ignored.
    if (FUpdating)
        return;
    auto* item = node ? static_cast<TfsXMLItem*>(node->Data()) : nullptr;
    if (!item) {
        FFunctionNameL->SetCaption({});
        FFunctionDescL->SetCaption({});
        return;
    }
    // The name label shows the full text attribute, not the shortened node text; the description
    // is looked up as a string-table key.
    FFunctionNameL->SetCaption(item->GetProp(u"text"));
    FFunctionDescL->SetCaption(Res(item->GetProp(u"description")));
}

void TfrxDataTreeForm::FillClassesTree() {
    FUpdating = true;
    TScopeExit done([this] { FUpdating = false; });
    TTreeNodes& items = FClassesTree->Items();
    items.Clear();
    const int index = FXML->Root()->Find(u"Classes");
    if (index < 0)
        return;
    TfsXMLItem* classes = FXML->Root()->Items(index);
    // The root carries the classes item but sits at level 0, so the expanding handler ignores it.
    TTreeNode* root = items.AddChildObject(nullptr, Res(u"2106"), classes);
    SetImages(root, 66);
    for (int i = 0; i < classes->Count(); ++i) {
        TfsXMLItem* item = classes->Items(i);
        TTreeNode* node = items.AddChildObject(root, item->GetProp(u"text"), item);
        SetImages(node, 78);
        // The placeholder gives each class an expand button and stands in for its members in the
        // filter.
        items.AddChild(node, kPlaceholder);
    }
    root->Expand(false);
}

void TfrxDataTreeForm::ClassesTreeExpanding(TObject*, TTreeNode* node, bool&) {
    // Only level-1 nodes that still carry their item act, which means their first expansion;
    // clearing Data below makes later expansions skip.
    if (FUpdating || !node || node->Level() != 1 || !node->Data())
        return;
    auto* item = static_cast<TfsXMLItem*>(node->Data());
    FUpdating = true;
    TScopeExit done([this] { FUpdating = false; });
    // The placeholder is replaced by the real members.
    node->DeleteChildren();
    node->SetData(nullptr);
    for (int i = 0; i < item->Count(); ++i) {
        const String text = item->Items(i)->GetProp(u"text");
        SetImages(FClassesTree->Items().AddChild(node, text), MemberImage(text));
    }
    // The filter runs again because new nodes were added.
    FClassesTree->UpdateFilter();
}

bool TfrxDataTreeForm::ClassesFilterCompare(TObject*, TfrxTreeNode*, TfrxDataNode* dataNode, const String& filter) {
    if (!dataNode)
        return false;
    // A placeholder matches when any of its class's still-unloaded members matches, so a class
    // whose member fits stays visible before it is expanded.
    if (dataNode->Text() == kPlaceholder && dataNode->Parent() && dataNode->Parent()->Data()) {
        auto* item = static_cast<TfsXMLItem*>(dataNode->Parent()->Data());
        for (int i = 0; i < item->Count(); ++i)
            if (ContainsText(item->Items(i)->GetProp(u"text"), filter))
                return true;
        return false;
    }
    return ContainsText(dataNode->Text(), filter);
}

// ---- Handlers -------------------------------------------------------------------------------

void TfrxDataTreeForm::ToolButtonClick(TObject* sender) {
    auto* button = dynamic_cast<TfrxToolPanelButton*>(sender);
    if (!button)
        return;
    TfrxCustomDesigner* designer = FReport ? FReport->Designer() : nullptr;
    switch (button->Tag()) {
    case kTagDataEdit:
        if (designer)
            designer->ReportDataEdit();
        break;
    case kTagSort:
        // The menu opens below the button, at its bottom-left corner in screen coordinates.
        FSortPopUp->Popup(button->ClientToScreen(TPoint{0, button->Height()}));
        break;
    case kTagCollapse:
    case kTagExpand:
        if (TfrxTreeView* tree = ActiveTree())
            for (TTreeNode* node = tree->Items().GetFirstNode(); node; node = node->GetNextSibling()) {
                if (button->Tag() == kTagExpand)
                    node->Expand(false);
                else
                    node->Collapse(false);
            }
        break;
    case kTagInsField:
    case kTagInsCaption: {
        // One flag is toggled; SetDataTreeFlags then updates both buttons.
        const TfrxDataTreeFlag flag = button->Tag() == kTagInsField ? dtfInsField : dtfInsCaption;
        TfrxDataTreeFlags flags = FDataTreeFlags;
        if (flags.Contains(flag))
            flags.Exclude(flag);
        else
            flags.Include(flag);
        SetDataTreeFlags(flags);
        break;
    }
    case kTagEditVariable:
        if (designer)
            designer->ReportEditVariable();
        break;
    default:
        break;
    }
}

void TfrxDataTreeForm::SortMenuClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (!item)
        return;
    item->SetChecked(true);
    // Any tag other than the two sorted images means unsorted.
    SetDataTreeSortType(item->Tag() == kImgAscending    ? dtsAscending
                        : item->Tag() == kImgDescending ? dtsDescending
                                                        : dtsUnsorted);
}

void TfrxDataTreeForm::DataTreeDblClick(TObject* sender) {
    // Double-clicks from any tree or from the no-data label go to the form's OnDblClick, if it is
    // assigned.
    if (OnDblClick)
        OnDblClick(sender);
}

void TfrxDataTreeForm::SortCBClick(TObject*) {
    FillDataTree();
}

// ---- Look and place -------------------------------------------------------------------------

void TfrxDataTreeForm::SetColor_(TColor color) {
    // The filter fields and the hint panel take the same colour as the trees.
    for (TfrxTreePanel* panel : {FDataPanel, FVariablesPanel, FFunctionsPanel, FClassesPanel}) {
        panel->TreeView().SetColor(color);
        panel->SetFilterColor(color);
    }
    FHintPanel->SetColor(color);
}

void TfrxDataTreeForm::SetControlsParent(TWinControl* parent) {
    // A null parent is ignored. FFunctionsPanel moves with FFunctionsPn, and FNoDataPn stays on
    // the data tree.
    if (!parent)
        return;
    FTabs->SetParent(parent);
    FDataPanel->SetParent(parent);
    FVariablesPanel->SetParent(parent);
    FClassesPanel->SetParent(parent);
    FFunctionsPn->SetParent(parent);
}

void TfrxDataTreeForm::UpdateSize() {
    TWinControl* container = FTabs->Parent();
    if (!container)
        return;
    const int width = container->ClientWidth();
    FTabs->SetBounds(0, 0, width, FTabs->Height());
    // Panels start one pixel above the tabs' bottom edge. A 300×400 container with 20-pixel tabs
    // gives panels at top 19, 300 wide and 381 high.
    const int top = FTabs->Height() - 1;
    const int height = std::max(0, container->ClientHeight() - top);
    for (TControl* panel : std::initializer_list<TControl*>{FDataPanel, FVariablesPanel, FClassesPanel, FFunctionsPn})
        panel->SetBounds(0, top, width, height);
    // The message panel keeps a 10-pixel margin on each side: a data panel 300 wide gives 280.
    FNoDataPn->SetBounds(10, 20, std::max(0, FDataPanel->Width() - 20), 140);
}

void TfrxDataTreeForm::Resize() {
    TfrxDockForm::Resize();
    // FTabs is created after SetBounds in the constructor; this check lets an earlier resize skip
    // layout.
    if (FTabs)
        UpdateSize();
}

void TfrxDataTreeForm::UpdateToolImages() {
    TImageList& images = frxResourcesInstance().MainButtonImages();
    for (TfrxTreePanel* panel : {FDataPanel, FVariablesPanel, FFunctionsPanel, FClassesPanel}) {
        panel->SetToolImageList(&images);
        panel->TreeView().SetImages(&images);
        panel->TreeView().SetStateImages(&images);
    }
}

void TfrxDataTreeForm::UpdateFormPPI(int newPPI) {
    TfrxDockForm::UpdateFormPPI(newPPI);
    UpdateToolImages();
    // The extra tab height scales with the PPI: 8 pixels at 96, 12 at 144.
    FTabs->SetHeight(std::abs(FTabs->Font().GetHeight()) + int(std::lround(8.0 * newPPI / 96.0)));
    UpdateSize();
}

void TfrxDataTreeForm::UpdateResouces() {
    TfrxDockForm::UpdateResouces();
    SetCaption(Res(u"2100"));
}

// ---- Preferences ----------------------------------------------------------------------------

void TfrxDataTreeForm::LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) {
    TfrxDockForm::LoadFormPreferences(storage, defaultStorage);
    // Without storage, the current values stay. Each read defaults to the current value, so a
    // missing key changes nothing.
    if (!storage)
        return;
    const String section = GetFormSectionName();
    FDataPanel->SetToolVisible(storage->ReadBool(section, u"Data.ToolVisible", FDataPanel->ToolVisible()));
    FVariablesPanel->SetToolVisible(
        storage->ReadBool(section, u"Variables.ToolVisible", FVariablesPanel->ToolVisible()));
    FFunctionsPanel->SetToolVisible(
        storage->ReadBool(section, u"Functions.ToolVisible", FFunctionsPanel->ToolVisible()));
    FClassesPanel->SetToolVisible(storage->ReadBool(section, u"Classes.ToolVisible", FClassesPanel->ToolVisible()));
    const int flags = storage->ReadInteger(section, u"DataTreeFlags", int(FDataTreeFlags.Bits()));
    // Only the two flag bits are kept: a stored 7 becomes 3, setting both flags.
    SetDataTreeFlags(TfrxDataTreeFlags::FromBits(std::uint64_t(flags) & 3u));
    const int sortType = storage->ReadInteger(section, u"DataTreeSortType", int(FDataTreeSortType));
    // A stored sort type out of range is ignored; a valid different one rebuilds the data tree.
    if (sortType >= dtsUnsorted && sortType <= dtsDescending)
        SetDataTreeSortType(TfrxTreeSortType(sortType));
}

void TfrxDataTreeForm::SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) {
    TfrxDockForm::SaveFormPreferences(storage, defaultStorage);
    if (!storage)
        return;
    const String section = GetFormSectionName();
    // These are the same keys LoadFormPreferences reads back.
    storage->WriteBool(section, u"Data.ToolVisible", FDataPanel->ToolVisible());
    storage->WriteBool(section, u"Variables.ToolVisible", FVariablesPanel->ToolVisible());
    storage->WriteBool(section, u"Functions.ToolVisible", FFunctionsPanel->ToolVisible());
    storage->WriteBool(section, u"Classes.ToolVisible", FClassesPanel->ToolVisible());
    storage->WriteInteger(section, u"DataTreeFlags", int(FDataTreeFlags.Bits()));
    storage->WriteInteger(section, u"DataTreeSortType", int(FDataTreeSortType));
}

} // namespace vgl
