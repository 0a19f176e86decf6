#include "report/ui/data_tree_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "script/engine/script_host_classes.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {

// A script-visible class with one property, for the classes tree.
class TDataTreeGadget : public TComponent {
    VGL_CLASS(TDataTreeGadget, TComponent)
    explicit TDataTreeGadget(TComponent* owner) : TComponent(owner) {}
    // Registered below as a script property. It appears in the classes tree as "property Volume:
    // Integer", after the inherited Name and Tag.
    int Volume = 0;
};

VGL_DEFINE_CLASS(TDataTreeGadget) {
    b.Property(u"Volume", &TDataTreeGadget::Volume);
}

namespace {

/// A designer that counts the data and variable editors and allows what a test says.
class TStandInDesigner : public test::TRecordingDesigner {
public:
    explicit TStandInDesigner(std::vector<std::string>& log) : TRecordingDesigner(log) {}
    // Each call counts one request from a data tool button, so the tests can tell which designer
    // action a button reached.
    void ReportDataEdit() override { ++DataEdits; }
    void ReportEditVariable() override { ++VariableEdits; }
    // Refuses only "drDontEditVariables", and only while AllowVariables is false; every other
    // operation is allowed. The form enables its variables button from this answer.
    bool CheckOp(const String& op) override { return op != u"drDontEditVariables" || AllowVariables; }
    int DataEdits = 0;
    int VariableEdits = 0;
    bool AllowVariables = true;
};

/// A data set whose field list breaks after two fields.
class TBrokenDataSet : public TfrxUserDataSet {
public:
    explicit TBrokenDataSet(TComponent* owner) : TfrxUserDataSet(owner) {}
    // Adds two fields in reverse alphabetical order and then throws. The form is expected to keep
    // "Zeta" and "Alpha" as read and still sort them.
    void GetFieldList(TStringList& list) override {
        list.Add(u"Zeta");
        list.Add(u"Alpha");
        throw Exception(u"the connection went away");
    }
};

using test::Narrow;

// Looks up a resource string by its key. The tests use it to get the hints of the collapse and
// expand buttons.
String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

// Lists the direct children only, in tree order. A null node gives an empty list.
std::vector<std::string> ChildTexts(const TTreeNode* node) {
    std::vector<std::string> texts;
    for (TTreeNode* child = node ? node->GetFirstChild() : nullptr; child; child = child->GetNextSibling())
        texts.push_back(Narrow(child->Text()));
    return texts;
}

/// The node reached from the top-level nodes by `path` (texts of each level); none when absent.
TTreeNode* FindPath(TTreeView& tree, const std::vector<String>& path) {
    // Each text is searched for among the siblings of the current level, and the search then moves
    // down to that node's children. For example, {"dtData", "Customers", "City"} goes from the
    // root to its Customers child and then to that child's City field. An empty path returns
    // nullptr.
    TTreeNode* node = tree.Items().GetFirstNode();
    TTreeNode* found = nullptr;
    for (const String& text : path) {
        while (node && node->Text() != text)
            node = node->GetNextSibling();
        if (!node)
            return nullptr;
        found = node;
        node = node->GetFirstChild();
    }
    return found;
}

TfrxToolPanelButton* ButtonOf(TfrxTreePanel& panel, int tag) {
    // Separators fail the cast and are skipped. Returns the first button carrying the tag, or
    // nullptr when none does.
    for (int i = 0; i < panel.ToolPanel().ButtonCount(); ++i)
        if (auto* button = dynamic_cast<TfrxToolPanelButton*>(panel.ToolPanel().Buttons(i));
            button && button->Tag() == tag)
            return button;
    return nullptr;
}

// The script callback for the added functions; it returns an empty Variant. The tests only list
// the declarations.
Variant NoCall(TObject*, TClass, const String&, Variant&) {
    return {};
}

class DataTreeFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }

    DataTreeFormTest() {
        // Data sets are added in this order, which is also the unsorted order of the tree. "a,b"
        // and "b" let the collapse tests check a name containing a comma next to a name that is
        // part of it.
        AddDataSet(u"Customers", {u"Name", u"City"});
        AddDataSet(u"Orders", {u"Total", u"Id"});
        AddDataSet(u"a,b", {u"X"});
        AddDataSet(u"b", {u"Y"});
        TfrxVariables& variables = Report.Variables();
        // The leading blank makes " Sales" a category. The variables tree shows it as a node
        // "Sales", with "Total" beneath it.
        variables.Add()->SetName(u" Sales");
        variables.Add()->SetName(u"Total");
    }

    void AddDataSet(const String& name, std::initializer_list<const char16_t*> fields) {
        // Each data set is created with Report as its owner and is also added to DataSets, the
        // list the form reads.
        auto* ds = new TfrxUserDataSet(&Report);
        ds->SetUserName(name);
        for (const char16_t* field : fields)
            ds->Fields()->Add(field);
        Report.DataSets().Add(ds);
    }

    /// The data-set nodes below the root, with whether each is expanded.
    static std::vector<std::pair<std::string, bool>> DataSetStates(TfrxDataTreeForm& form) {
        // Reads the children of the first top-level node, the data root. An unfilled tree gives an
        // empty list.
        std::vector<std::pair<std::string, bool>> states;
        TTreeNode* root = form.DataTree().Items().GetFirstNode();
        for (TTreeNode* node = root ? root->GetFirstChild() : nullptr; node; node = node->GetNextSibling())
            states.emplace_back(Narrow(node->Text()), node->Expanded());
        return states;
    }

    TfrxReport Report{nullptr};
};

// ---- Creation -------------------------------------------------------------------------------

/// The tool row of a panel: "image/tag/style/group hint" per button, "|" per separator.
std::vector<std::string> ToolRow(TfrxTreePanel& panel) {
    std::vector<std::string> row;
    for (int i = 0; i < panel.ToolPanel().ButtonCount(); ++i) {
        TfrxToolPanelCustomButton* custom = panel.ToolPanel().Buttons(i);
        auto* button = dynamic_cast<TfrxToolPanelButton*>(custom);
        if (!button) {
            row.push_back("|");
            continue;
        }
        // The style is written by its enum name through reflection. For example, the data edit
        // button formats as "53/53/fbsButton/-1 3100".
        row.push_back(std::to_string(button->ImageIndex()) + "/" + std::to_string(button->Tag()) + "/" +
                      Narrow(GetEnumName(TypeInfoFor(TypeTag<TfrxToolButttonStyle>{}), button->ButtonStyle())) + "/" +
                      std::to_string(button->Group()) + " " + Narrow(button->Hint()));
    }
    return row;
}

// Built without a report. By default only the insert-field flag is set, the data panel shows its
// tool row and the variables panel hides its own. The sort menu holds three radio items whose
// images match the sort button's images for unsorted, ascending and descending.
TEST_F(DataTreeFormTest, CreateBuildsTabsToolRowsAndTheSortMenu) {
    TfrxDataTreeForm form(nullptr);
    EXPECT_EQ(Narrow(form.Caption()), "Data Fields");
    EXPECT_EQ(form.Width(), 327);
    EXPECT_EQ(form.Height(), 427);
    EXPECT_EQ(form.BorderStyle(), bsSizeToolWin);
    EXPECT_TRUE(form.KeyPreview());
    EXPECT_EQ(Narrow(form.Font().GetName()), "Tahoma");
    EXPECT_EQ(form.Font().GetHeight(), -11);
    // The tab set holds four tabs, each followed by CR LF.
    EXPECT_EQ(form.Tabs().Tabs().Text(), u"2101\r\n2102\r\n2103\r\n2106\r\n");
    EXPECT_EQ(form.GetActivePage(), 0);
    EXPECT_TRUE(form.DataPanel().Visible());
    EXPECT_FALSE(form.FunctionsPn().Visible());
    EXPECT_EQ(form.FunctionsPanel().Parent(), &form.FunctionsPn());
    EXPECT_EQ(form.HintPanel().Height(), 96);
    EXPECT_EQ(form.DataTreeFlags(), TfrxDataTreeFlags{dtfInsField});

    // Every panel's row has the collapse (117) and expand (118) buttons, with hints from the
    // resource keys "601" and "600".
    const std::string collapse = "117/117/fbsButton/-1 " + Narrow(Res(u"601"));
    const std::string expand = "118/118/fbsButton/-1 " + Narrow(Res(u"600"));
    EXPECT_EQ(
        ToolRow(form.DataPanel()),
        (std::vector<std::string>{"53/53/fbsButton/-1 3100", "127/60/fbsDropDownButton/-1 4117", "|", collapse, expand,
                                  "|", "124/124/fbsCheckButton/0 2104", "123/123/fbsCheckButton/0 2105"}));
    EXPECT_EQ(ToolRow(form.VariablesPanel()), (std::vector<std::string>{collapse, expand, "52/52/fbsButton/-1 2425"}));
    EXPECT_EQ(ToolRow(form.FunctionsPanel()), (std::vector<std::string>{collapse, expand}));
    EXPECT_EQ(ToolRow(form.ClassesPanel()), (std::vector<std::string>{collapse, expand}));
    EXPECT_FALSE(form.VariablesPanel().ToolVisible());
    EXPECT_TRUE(form.DataPanel().ToolVisible());

    std::vector<std::string> menu;
    for (int i = 0; i < form.SortPopUp().Items().Count(); ++i) {
        TMenuItem* item = form.SortPopUp().Items().Items(i);
        menu.push_back(Narrow(item->Caption()) + " " + std::to_string(item->ImageIndex()) +
                       (item->RadioItem() ? " radio" : ""));
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"4330 127 radio", "4328 125 radio", "4329 126 radio"}));
}

// While updates are disabled, UpdateItems leaves both trees empty. After EnableUpdate the same
// call fills them, with the data sets in insertion order.
TEST_F(DataTreeFormTest, DisabledUpdatesLeaveTheTreesAsTheyAre) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.DisableUpdate();
    form.UpdateItems();
    EXPECT_EQ(form.DataTree().Items().Count(), 0);
    EXPECT_EQ(form.VariablesTree().Items().Count(), 0);
    form.EnableUpdate();
    form.UpdateItems();
    EXPECT_EQ(ChildTexts(form.DataTree().Items().GetFirstNode()),
              (std::vector<std::string>{"Customers", "Orders", "a,b", "b"}));
    EXPECT_NE(form.VariablesTree().Items().GetFirstNode(), nullptr);
}

// ---- GetFieldName ---------------------------------------------------------------------------

struct FieldNameCase {
    // Name gives the row its test name. Tab selects both the tab and the tree the path is looked
    // up in.
    const char* Name;
    int Tab;
    std::vector<String> Path;
    String NodeText; // replaces the text of the node found (empty: kept)
    // What GetFieldName must return when this single node is selected.
    String Expected;
};

class DataTreeFieldName : public DataTreeFormTest, public ::testing::WithParamInterface<FieldNameCase> {};

// The two functions and the class are added before the form is created, so the functions and
// classes tabs list them when shown. With one node selected, index 0 and index -1 must give the
// same text.
TEST_P(DataTreeFieldName, GivesTheTextToInsert) {
    const FieldNameCase& c = GetParam();
    Report.Script().AddMethod(u"function Copy(s: String; Index, Count: Integer): String", NoCall, u"ctTestString");
    Report.Script().AddMethod(u"function Pi: Extended", NoCall, u"ctTestMath");
    Report.Script().AddClass(&TDataTreeGadget::StaticClassInfo(), u"TComponent");
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    form.ShowTab(c.Tab);
    TfrxTreeView* trees[] = {&form.DataTree(), &form.VariablesTree(), &form.FunctionsTree(), &form.ClassesTree()};
    TfrxTreeView& tree = *trees[c.Tab];
    TTreeNode* node = FindPath(tree, c.Path);
    ASSERT_NE(node, nullptr);
    if (!c.NodeText.empty())
        node->SetText(c.NodeText);
    tree.Select(node);
    EXPECT_EQ(Narrow(form.GetFieldName(0)), Narrow(c.Expected));
    EXPECT_EQ(Narrow(form.GetFieldName(-1)), Narrow(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataTreeFieldName,
    ::testing::Values(
        FieldNameCase{"Field", 0, {u"dtData", u"Customers", u"City"}, {}, u"<Customers.\"City\">"},
        FieldNameCase{"DataSetNode", 0, {u"dtData", u"Customers"}, {}, u""},
        FieldNameCase{"FunctionWithParameters",
                      2,
                      {u"dtFunc", u"ctTestString", u"Copy(s: String; Index, Count: Integer): String"},
                      {},
                      u"Copy(,,)"},
        FieldNameCase{"FunctionWithoutParameters", 2, {u"dtFunc", u"ctTestMath", u"Pi: Extended"}, {}, u"Pi"},
        FieldNameCase{
            "CommaWithoutParentheses", 2, {u"dtFunc", u"ctTestMath", u"Pi: Extended"}, u"A, B: Integer", u"A, B"},
        FieldNameCase{"NoColonNoParentheses", 2, {u"dtFunc", u"ctTestMath", u"Pi: Extended"}, u"Beep", u""},
        FieldNameCase{"FunctionCategory", 2, {u"dtFunc", u"ctTestMath"}, {}, u""},
        FieldNameCase{"SystemVariable", 1, {u"dtVar", u"dtSysVar", u"Page"}, {}, u"<Page>"},
        FieldNameCase{"ReportVariable", 1, {u"dtVar", u"Sales", u"Total"}, {}, u"<Total>"},
        FieldNameCase{"VariableCategory", 1, {u"dtVar", u"Sales"}, {}, u""},
        FieldNameCase{"Class", 3, {u"2106"}, {}, u""}),
    test::RowName());

// ---- Data tree ------------------------------------------------------------------------------

struct CollapsedCase {
    const char* Name;
    const char16_t* DataSet;
};

class DataTreeCollapsed : public DataTreeFormTest, public ::testing::WithParamInterface<CollapsedCase> {};

// A collapsed data set stays collapsed when sorting rebuilds the tree and when a later form opens
// the same report. The expected list has every data set expanded except the one collapsed, in
// ascending or insertion order. The comma row also shows that collapsing "a,b" leaves "b"
// expanded.
TEST_P(DataTreeCollapsed, StaysCollapsedAcrossRebuildsAndForms) {
    const String name = GetParam().DataSet;
    const auto expected = [&](bool descending) {
        std::vector<std::pair<std::string, bool>> states;
        std::vector<String> names{u"Customers", u"Orders", u"a,b", u"b"};
        if (descending)
            names = {u"Orders", u"Customers", u"b", u"a,b"};
        for (const String& n : names)
            states.emplace_back(Narrow(n), n != name);
        return states;
    };
    std::vector<std::string> log;
    TStandInDesigner designer(log);
    {
        TfrxDataTreeForm form(nullptr);
        form.SetReport(&Report);
        form.UpdateItems();
        FindPath(form.DataTree(), {u"dtData", name})->Collapse(false);
        form.SetDataTreeSortType(dtsDescending);
        EXPECT_EQ(DataSetStates(form), expected(true));
        form.SetDataTreeSortType(dtsUnsorted);
        EXPECT_EQ(DataSetStates(form), expected(false));
    }
    // This form has the designer as its owner and is deleted directly. The next form must still
    // see the collapse.
    auto* owned = new TfrxDataTreeForm(&designer);
    owned->SetReport(&Report);
    owned->UpdateItems();
    FindPath(owned->DataTree(), {u"dtData", name})->Collapse(false);
    delete owned;
    {
        TfrxDataTreeForm next(nullptr);
        next.SetReport(&Report);
        next.UpdateItems();
        EXPECT_EQ(DataSetStates(next), expected(false));
    }
    // Leave nothing remembered, then let a designer free the form it owns.
    delete new TfrxDataTreeForm(&designer);
    // The owner is deleted while its form is still alive, so the form is freed along with it. The
    // next form must still find the data set collapsed.
    auto* owner = new TStandInDesigner(log);
    auto* ownedByFreed = new TfrxDataTreeForm(owner);
    ownedByFreed->SetReport(&Report);
    ownedByFreed->UpdateItems();
    FindPath(ownedByFreed->DataTree(), {u"dtData", name})->Collapse(false);
    delete owner;
    {
        TfrxDataTreeForm next(nullptr);
        next.SetReport(&Report);
        next.UpdateItems();
        EXPECT_EQ(DataSetStates(next), expected(false));
    }
    // Leave nothing remembered for the other tests.
    delete new TfrxDataTreeForm(&designer);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataTreeCollapsed,
                         ::testing::Values(CollapsedCase{"PlainName", u"Orders"},
                                           CollapsedCase{"NameWithComma", u"a,b"}),
                         test::RowName());

// Unsorted follows insertion order. Descending gives Orders, Customers, b, a,b, so the comparison
// ignores case: ordinal order would put lowercase "b" ahead of "Orders". Fields are sorted too,
// and the sort button's image follows the order: 127 unsorted, 126 descending, 125 ascending.
TEST_F(DataTreeFormTest, SortOrdersDataSetsAndFields) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    TTreeNode* root = form.DataTree().Items().GetFirstNode();
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Customers", "Orders", "a,b", "b"}));
    EXPECT_EQ(ChildTexts(FindPath(form.DataTree(), {u"dtData", u"Orders"})), (std::vector<std::string>{"Total", "Id"}));
    EXPECT_EQ(form.SortButton().ImageIndex(), 127);

    form.SetDataTreeSortType(dtsDescending);
    root = form.DataTree().Items().GetFirstNode();
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Orders", "Customers", "b", "a,b"}));
    EXPECT_EQ(ChildTexts(FindPath(form.DataTree(), {u"dtData", u"Customers"})),
              (std::vector<std::string>{"Name", "City"}));
    EXPECT_EQ(form.SortButton().ImageIndex(), 126);

    form.SetDataTreeSortType(dtsAscending);
    EXPECT_EQ(ChildTexts(FindPath(form.DataTree(), {u"dtData", u"Orders"})), (std::vector<std::string>{"Id", "Total"}));
    EXPECT_EQ(form.SortButton().ImageIndex(), 125);
}

// Checks the image indexes of the root, data set and field nodes, and that a field carries the
// same index in all three image slots. GetDataSet resolves a selected field to its data set.
// ActiveDS is filled only when a data set node itself is selected. Showing another tab clears
// both.
TEST_F(DataTreeFormTest, NodesCarryTheirDataSetAndImages) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    TTreeNode* ds = FindPath(form.DataTree(), {u"dtData", u"Customers"});
    TTreeNode* field = FindPath(form.DataTree(), {u"dtData", u"Customers", u"City"});
    TTreeNode* root = form.DataTree().Items().GetFirstNode();
    EXPECT_EQ(root->ImageIndex(), 53);
    EXPECT_EQ(ds->ImageIndex(), 72);
    EXPECT_EQ(field->ImageIndex(), 104);
    EXPECT_EQ(field->SelectedIndex(), 104);
    EXPECT_EQ(field->StateIndex(), 104);
    form.DataTree().Select(field);
    EXPECT_EQ(form.GetDataSet(), Report.DataSets().Items(0)->DataSet());
    EXPECT_EQ(Narrow(form.ActiveDS()), "");
    form.DataTree().Select(ds);
    EXPECT_EQ(Narrow(form.ActiveDS()), "Customers");
    EXPECT_TRUE(TfrxDataTreeForm::DataTreeCustomDrawItem(*ds));
    EXPECT_FALSE(TfrxDataTreeForm::DataTreeCustomDrawItem(*field));
    EXPECT_EQ(form.GetSelectionCount(), 1);
    form.ShowTab(1);
    EXPECT_EQ(form.GetDataSet(), nullptr);
    EXPECT_EQ(Narrow(form.ActiveDS()), "");
}

// A report without data sets leaves the data tree with no nodes at all and shows the no-data panel
// inside the tree. Its caption joins two texts with an empty line between them. Setting a report
// that has data sets hides the panel again.
TEST_F(DataTreeFormTest, WithoutDataSetsShowsTheNoDataBox) {
    TfrxReport empty(nullptr);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&empty);
    form.UpdateItems();
    EXPECT_TRUE(form.NoDataPn().Visible());
    EXPECT_EQ(form.NoDataPn().Parent(), &form.DataTree());
    EXPECT_EQ(Narrow(form.NoDataL().Caption()), "dtNoData\r\n\r\ndtNoData1");
    EXPECT_EQ(form.DataTree().Items().Count(), 0);
    form.SetReport(&Report);
    form.UpdateItems();
    EXPECT_FALSE(form.NoDataPn().Visible());
}

// The two fields read before the exception still appear, in the order read, and ascending sort
// reorders them.
TEST_F(DataTreeFormTest, AFieldListThatRaisesKeepsTheFieldsRead) {
    auto* broken = new TBrokenDataSet(&Report);
    broken->SetUserName(u"Broken");
    Report.DataSets().Add(broken);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    EXPECT_EQ(ChildTexts(FindPath(form.DataTree(), {u"dtData", u"Broken"})),
              (std::vector<std::string>{"Zeta", "Alpha"}));
    form.SetDataTreeSortType(dtsAscending);
    EXPECT_EQ(ChildTexts(FindPath(form.DataTree(), {u"dtData", u"Broken"})),
              (std::vector<std::string>{"Alpha", "Zeta"}));
}

// The x of the last position picks the tab. An x outside 0 to 3 is ignored as a whole, so the y
// stays at 2 as well. ShowTab(7) is ignored in the same way and leaves tab 1 and its panel shown.
TEST_F(DataTreeFormTest, LastPositionOutsideTheTabsChangesNothing) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    form.SetLastPosition({1, 2});
    EXPECT_EQ(form.GetActivePage(), 1);
    EXPECT_EQ(form.GetLastPosition(), (TPoint{1, 2}));
    form.SetLastPosition({5, 0});
    EXPECT_EQ(form.GetLastPosition(), (TPoint{1, 2}));
    form.SetLastPosition({-1, 0});
    EXPECT_EQ(form.GetLastPosition(), (TPoint{1, 2}));
    form.ShowTab(7);
    EXPECT_EQ(form.GetActivePage(), 1);
    EXPECT_TRUE(form.VariablesPanel().Visible());
    EXPECT_FALSE(form.DataPanel().Visible());
}

// Categories come first, with variables outside any category listed beside them, followed by the
// system variable node with eleven entries in a fixed order. With the plain report, the
// uncategorized "Alone" sits directly before that node.
TEST_F(DataTreeFormTest, VariablesTreeListsCategoriesThenSystemVariables) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    TTreeNode* root = form.VariablesTree().Items().GetFirstNode();
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Sales", "dtSysVar"}));
    EXPECT_EQ(ChildTexts(FindPath(form.VariablesTree(), {u"dtVar", u"dtSysVar"})),
              (std::vector<std::string>{"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#",
                                        "CopyName#", "TableRow", "TableColumn"}));

    TfrxReport plain(nullptr);
    plain.Variables().Add()->SetName(u"Alone");
    form.SetReport(&plain);
    form.UpdateItems();
    EXPECT_EQ(ChildTexts(form.VariablesTree().Items().GetFirstNode()), (std::vector<std::string>{"Alone", "dtSysVar"}));
}

// ---- Functions and classes ------------------------------------------------------------------

TEST_F(DataTreeFormTest, FunctionsFollowTheScriptContents) {
    Report.Script().AddMethod(u"function Pi: Extended", NoCall, u"ctTestMath", u"the circle's ratio");
    Report.Script().AddMethod(u"function Secret: Integer", NoCall, u"hidden");
    Report.Script().AddMethod(u"function Euler: Extended", NoCall, u"ctTestMath", u"e");
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.ShowTab(2);

    // The categories of the contents, in their order, without the hidden one.
    TfsXMLDocument contents;
    // The expected categories come from the script's own contents tree, leaving out "hidden".
    // SameText makes that check ignore case.
    fsBuildContentsTree(Report.Script(), *contents.Root(), false);
    TfsXMLItem* functions = contents.Root()->FindItem(u"Functions");
    std::vector<std::string> categories;
    for (int i = 0; i < functions->Count(); ++i)
        if (!SameText(functions->Items(i)->GetProp(u"text"), u"hidden"))
            categories.push_back(Narrow(functions->Items(i)->GetProp(u"text")));
    TTreeNode* root = form.FunctionsTree().Items().GetFirstNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Narrow(root->Text()), "dtFunc");
    EXPECT_EQ(ChildTexts(root), categories);
    EXPECT_NE(std::find(categories.begin(), categories.end(), "ctTestMath"), categories.end());
    for (TTreeNode* node = root; node; node = node->GetNext())
        EXPECT_NE(Narrow(node->Text()), "Secret: Integer");

    // The functions of a category in the contents' order too.
    TfsXMLItem* math = nullptr;
    for (int i = 0; i < functions->Count() && !math; ++i)
        if (functions->Items(i)->GetProp(u"text") == u"ctTestMath")
            math = functions->Items(i);
    ASSERT_NE(math, nullptr);
    std::vector<std::string> prototypes;
    for (int i = 0; i < math->Count(); ++i) {
        const String text = math->Items(i)->GetProp(u"text");
        // Drops the first word. For example, "function Pi: Extended" becomes "Pi: Extended". If
        // there were no blank, npos + 1 would wrap to 0 and keep the whole text.
        prototypes.push_back(Narrow(text.substr(text.find(u' ') + 1)));
    }
    EXPECT_EQ(ChildTexts(FindPath(form.FunctionsTree(), {u"dtFunc", u"ctTestMath"})), prototypes);
    // Pi and Euler are in ctTestMath; Secret is in the hidden category.
    EXPECT_EQ(prototypes.size(), 2u);

    TTreeNode* pi = FindPath(form.FunctionsTree(), {u"dtFunc", u"ctTestMath", u"Pi: Extended"});
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->ImageIndex(), 52);
    form.FunctionsTree().Select(pi);
    // Selecting a function shows its full declaration and its description. Selecting the category
    // clears both labels.
    EXPECT_EQ(Narrow(form.FunctionNameL().Caption()), "function Pi: Extended");
    EXPECT_EQ(Narrow(form.FunctionDescL().Caption()), "the circle's ratio");
    form.FunctionsTree().Select(FindPath(form.FunctionsTree(), {u"dtFunc", u"ctTestMath"}));
    EXPECT_EQ(Narrow(form.FunctionNameL().Caption()), "");
    EXPECT_EQ(Narrow(form.FunctionDescL().Caption()), "");
}

// Switching tabs through the tab set shows the matching panel and hides the others. Without a
// report the functions tree stays empty. Once a report is set, showing the classes tab and then
// the functions tab fills each tree.
TEST_F(DataTreeFormTest, TabsShowTheirPanelsAndBuildOnceThereAreContents) {
    TfrxDataTreeForm form(nullptr);
    form.Tabs().SetTabIndex(2);
    EXPECT_TRUE(form.FunctionsPn().Visible());
    EXPECT_FALSE(form.DataPanel().Visible());
    EXPECT_EQ(form.FunctionsTree().Items().Count(), 0);
    form.SetReport(&Report);
    form.Tabs().SetTabIndex(3);
    EXPECT_TRUE(form.ClassesPanel().Visible());
    EXPECT_FALSE(form.FunctionsPn().Visible());
    EXPECT_GT(form.ClassesTree().Items().Count(), 0);
    form.Tabs().SetTabIndex(2);
    ASSERT_NE(form.FunctionsTree().Items().GetFirstNode(), nullptr);
    EXPECT_EQ(Narrow(form.FunctionsTree().Items().GetFirstNode()->Text()), "dtFunc");
    EXPECT_EQ(form.GetActivePage(), 2);
}

// An unexpanded class node holds a single "more..." child. The first expansion replaces it with
// the members: published properties (inherited ones included) with image 73, then methods with 74,
// then events with 79. Collapsing and expanding again keeps five children, so the members are not
// added twice.
TEST_F(DataTreeFormTest, ClassMembersLoadOnceAtTheFirstExpansion) {
    TfsClassVariable* gadget = Report.Script().AddClass(&TDataTreeGadget::StaticClassInfo(), u"TComponent");
    ASSERT_NE(gadget, nullptr);
    gadget->AddMethod(u"procedure Shake(Times: Integer)", NoCall);
    gadget->AddEvent(u"OnRattle", nullptr);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.ShowTab(3);
    const String declaration = u"TDataTreeGadget = class(TComponent)";
    TTreeNode* node = FindPath(form.ClassesTree(), {u"2106", declaration});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ChildTexts(node), (std::vector<std::string>{"more..."}));
    // Custom drawing applies to the classes root but not to a class node.
    EXPECT_TRUE(TfrxDataTreeForm::ClassesTreeCustomDrawItem(*node->Parent()));
    EXPECT_FALSE(TfrxDataTreeForm::ClassesTreeCustomDrawItem(*node));

    node->Expand(false);
    std::vector<std::pair<std::string, int>> members;
    for (TTreeNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
        members.emplace_back(Narrow(child->Text()), child->ImageIndex());
    // The published properties (the inherited ones too) come first.
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{{"property Name: String", 73},
                                                                 {"property Tag: Int64", 73},
                                                                 {"property Volume: Integer", 73},
                                                                 {"procedure Shake(Times: Integer)", 74},
                                                                 {"event OnRattle", 79}}));
    node->Collapse(false);
    node->Expand(false);
    EXPECT_EQ(node->Count(), 5);
}

TEST_F(DataTreeFormTest, AFilterMatchingAMemberKeepsItsClass) {
    TfsClassVariable* gadget = Report.Script().AddClass(&TDataTreeGadget::StaticClassInfo(), u"TComponent");
    ASSERT_NE(gadget, nullptr);
    gadget->AddMethod(u"procedure Wobblify", NoCall);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.ShowTab(3);
    // The upper-case filter matches "Wobblify", so matching ignores case. Among the level-1 class
    // nodes, only the class owning the member is left.
    form.ClassesTree().Filter(u"WOBBLIF");
    std::vector<std::string> shown;
    for (TTreeNode* node = form.ClassesTree().Items().GetFirstNode(); node; node = node->GetNext())
        if (node->Level() == 1)
            shown.push_back(Narrow(node->Text()));
    EXPECT_EQ(shown, (std::vector<std::string>{"TDataTreeGadget = class(TComponent)"}));
    // Clears the filter on the classes tree before the form is destroyed.
    form.ClassesTree().ResetFilter();
}

// ---- Tool buttons ---------------------------------------------------------------------------

TEST_F(DataTreeFormTest, ToolButtonsReachTheDesignerAndSwitchFlags) {
    std::vector<std::string> log;
    TStandInDesigner designer(log);
    // The designer is reached through the report, so it is set before the form gets the report.
    Report.SetDesigner(&designer);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    EXPECT_EQ(form.DataTreeFlags(), TfrxDataTreeFlags{dtfInsField});

    // Tag 53 asks the designer to edit data, both through ToolButtonClick and through a click on
    // the tool row. Tag 52 on the variables panel asks it to edit variables.
    form.ToolButtonClick(ButtonOf(form.DataPanel(), 53));
    EXPECT_EQ(designer.DataEdits, 1);
    ButtonOf(form.DataPanel(), 53)->ClickAt(1, 1); // through the tool row's click event
    EXPECT_EQ(designer.DataEdits, 2);
    form.ToolButtonClick(ButtonOf(form.VariablesPanel(), 52));
    EXPECT_EQ(designer.VariableEdits, 1);

    // 124 starts down because insert-field is set, and clicking it clears every flag. Clicking 123
    // then sets insert-caption alone, leaving 123 down and 124 up.
    form.ToolButtonClick(ButtonOf(form.DataPanel(), 124));
    EXPECT_EQ(form.DataTreeFlags(), TfrxDataTreeFlags{});
    form.ToolButtonClick(ButtonOf(form.DataPanel(), 123));
    EXPECT_EQ(form.DataTreeFlags(), TfrxDataTreeFlags{dtfInsCaption});
    EXPECT_TRUE(ButtonOf(form.DataPanel(), 123)->IsDown());
    EXPECT_FALSE(ButtonOf(form.DataPanel(), 124)->IsDown());

    // 117 collapses the data root and 118 expands it.
    form.ToolButtonClick(ButtonOf(form.DataPanel(), 117));
    EXPECT_FALSE(form.DataTree().Items().GetFirstNode()->Expanded());
    form.ToolButtonClick(ButtonOf(form.DataPanel(), 118));
    EXPECT_TRUE(form.DataTree().Items().GetFirstNode()->Expanded());

    struct {
        int Tag;
        TfrxTreeSortType Expected;
    } const menu[] = {{125, dtsAscending}, {126, dtsDescending}, {127, dtsUnsorted}};
    for (const auto& entry : menu)
        for (int i = 0; i < form.SortPopUp().Items().Count(); ++i)
            if (TMenuItem* item = form.SortPopUp().Items().Items(i); item->Tag() == entry.Tag) {
                item->Click();
                EXPECT_EQ(form.DataTreeSortType(), entry.Expected) << entry.Tag;
            }
    // The designer is a local, while Report is a fixture member that lives on after the test body.
    Report.SetDesigner(nullptr);
}

TEST_F(DataTreeFormTest, VariablesButtonFollowsTheDesignersPermission) {
    std::vector<std::string> log;
    TStandInDesigner designer(log);
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    // With no designer, the variables button stays disabled. Each SetReport reads the permission
    // again through CheckOp.
    EXPECT_FALSE(form.VariablesButton().Enabled());
    Report.SetDesigner(&designer);
    for (bool allow : {true, false}) {
        designer.AllowVariables = allow;
        form.SetReport(&Report);
        EXPECT_EQ(form.VariablesButton().Enabled(), allow);
    }
    EXPECT_FALSE(form.VariablesPanel().ToolVisible());
    Report.SetDesigner(nullptr);
}

TEST_F(DataTreeFormTest, DesignerSelectionAndMultiSelection) {
    std::vector<std::string> log;
    TfrxDataTreeForm form(nullptr);
    {
        TStandInDesigner designer(log);
        Report.SetDesigner(&designer);
        form.SetReport(&Report);
        form.UpdateItems();
        TfrxDataSet* orders = Report.DataSets().Items(1)->DataSet();
        designer.SelectedObjects().Add(orders);
        // A data set selected in the designer selects its node and makes it the active data set.
        // Two selected objects leave no node selected.
        form.UpdateSelection();
        ASSERT_NE(form.DataTree().Selected(), nullptr);
        EXPECT_EQ(Narrow(form.DataTree().Selected()->Text()), "Orders");
        EXPECT_EQ(Narrow(form.ActiveDS()), "Orders");
        designer.SelectedObjects().Add(Report.DataSets().Items(0)->DataSet());
        form.UpdateSelection();
        EXPECT_EQ(form.GetSelectionCount(), 0);

        TObject* popupSender = nullptr;
        form.SortPopUp().OnPopup = [&](TObject* sender) { popupSender = sender; };
        // Tag 60 is the sort drop-down button, and clicking it pops up the sort menu.
        form.ToolButtonClick(ButtonOf(form.DataPanel(), 60));
        EXPECT_EQ(popupSender, &form.SortPopUp());
    }
    // Once the designer's scope has ended, the report no longer refers to it.
    EXPECT_EQ(Report.Designer(), nullptr);

    // Multi-select needs both the permission and the data tab. Ctrl adds a second field, and
    // GetFieldName and GetDataSet then index the selection in the order of selecting. Moving to
    // the variables tab turns multi-select off and empties the selection.
    form.SetMultiSelectAllowed(true);
    form.ShowTab(0);
    EXPECT_TRUE(form.DataTree().MultiSelect());
    form.DataTree().Select(FindPath(form.DataTree(), {u"dtData", u"Customers", u"City"}));
    form.DataTree().Select(FindPath(form.DataTree(), {u"dtData", u"Orders", u"Id"}), TShiftState{ssCtrl});
    EXPECT_EQ(form.GetSelectionCount(), 2);
    EXPECT_EQ(Narrow(form.GetFieldName(0)), "<Customers.\"City\">");
    EXPECT_EQ(Narrow(form.GetFieldName(1)), "<Orders.\"Id\">");
    EXPECT_EQ(form.GetDataSet(1), Report.DataSets().Items(1)->DataSet());
    form.ShowTab(1);
    EXPECT_FALSE(form.DataTree().MultiSelect());
    EXPECT_EQ(form.GetSelectionCount(), 0);

    std::vector<TObject*> clicks;
    form.OnDblClick = [&](TObject* sender) { clicks.push_back(sender); };
    // The double-click handler passes on the tree it was given as the sender.
    form.DataTreeDblClick(&form.FunctionsTree());
    EXPECT_EQ(clicks, (std::vector<TObject*>{&form.FunctionsTree()}));
}

// After the report is destroyed the form holds no report, answers with an empty field and no data
// set, and on the next update shows the no-data panel.
TEST_F(DataTreeFormTest, AFreedReportIsForgotten) {
    TfrxDataTreeForm form(nullptr);
    {
        TfrxReport doomed(nullptr);
        auto* ds = new TfrxUserDataSet(&doomed);
        ds->SetUserName(u"Gone");
        ds->Fields()->Add(u"F");
        doomed.DataSets().Add(ds);
        form.SetReport(&doomed);
        form.UpdateItems();
        form.DataTree().Select(FindPath(form.DataTree(), {u"dtData", u"Gone", u"F"}));
    }
    EXPECT_EQ(form.Report(), nullptr);
    EXPECT_EQ(Narrow(form.GetFieldName()), "");
    EXPECT_EQ(form.GetDataSet(), nullptr);
    form.UpdateItems();
    EXPECT_TRUE(form.NoDataPn().Visible());
}

// ---- Preferences and sizes ------------------------------------------------------------------

TEST_F(DataTreeFormTest, PreferencesSurviveASaveAndALoad) {
    // Preferences are saved, loaded into a new form and saved again. Both files must equal the
    // stored expected file byte for byte, so a load followed by a save reproduces them exactly.
    // TMemIniFile writes to disk only at UpdateFile.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "data_tree_prefs";
    std::filesystem::create_directories(dir);
    const std::filesystem::path first = dir / "first.ini";
    const std::filesystem::path second = dir / "second.ini";
    {
        TfrxDataTreeForm form(nullptr);
        form.SetDataTreeFlags({dtfInsCaption});
        form.SetDataTreeSortType(dtsDescending);
        form.VariablesPanel().SetToolVisible(true);
        form.ClassesPanel().SetToolVisible(false);
        TMemIniFile ini(Utf8ToString(first.string()));
        form.SaveFormPreferences(&ini, nullptr);
        ini.UpdateFile();
    }
    {
        TfrxDataTreeForm form(nullptr);
        TMemIniFile in(Utf8ToString(first.string()));
        form.LoadFormPreferences(&in, nullptr);
        EXPECT_EQ(form.DataTreeFlags(), TfrxDataTreeFlags{dtfInsCaption});
        EXPECT_EQ(form.DataTreeSortType(), dtsDescending);
        EXPECT_TRUE(form.VariablesPanel().ToolVisible());
        EXPECT_FALSE(form.ClassesPanel().ToolVisible());
        TMemIniFile out(Utf8ToString(second.string()));
        form.SaveFormPreferences(&out, nullptr);
        out.UpdateFile();
    }
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string expected = read(std::filesystem::path(VGL_TEST_DATA_DIR) / "data_tree_form_prefs.ini");
    EXPECT_EQ(read(first), expected);
    EXPECT_EQ(read(second), expected);
}

TEST_F(DataTreeFormTest, DensityChangeResizesTheTabSetAndPanels) {
    TfrxDataTreeForm form(nullptr);
    form.SetReport(&Report);
    form.UpdateItems();
    // At 144 PPI the tab set is the absolute font height plus 12 pixels tall. The panels start one
    // pixel above its bottom edge and fill the rest of the client area. The no-data panel keeps a
    // 10-pixel inset on each side, from top 20 down to 160.
    form.UpdateFormPPI(144);
    EXPECT_EQ(form.Tabs().Height(), std::abs(form.Tabs().Font().GetHeight()) + 12);
    const int top = form.Tabs().Height() - 1;
    EXPECT_EQ(form.Tabs().Width(), form.ClientWidth());
    for (TControl* panel : std::initializer_list<TControl*>{&form.DataPanel(), &form.VariablesPanel(),
                                                            &form.ClassesPanel(), &form.FunctionsPn()}) {
        EXPECT_EQ(panel->Top(), top);
        EXPECT_EQ(panel->Width(), form.ClientWidth());
        EXPECT_EQ(panel->Height(), form.ClientHeight() - top);
    }
    EXPECT_EQ(form.NoDataPn().BoundsRect(), Rect(10, 20, form.DataPanel().Width() - 10, 160));
    EXPECT_EQ(form.DataTree().Images(), &frxResourcesInstance().MainButtonImages());
}

TEST_F(DataTreeFormTest, ControlsMoveIntoAnEmbeddingParent) {
    TfrxDataTreeForm form(nullptr);
    TForm host(nullptr);
    host.SetBounds(0, 0, 400, 300);
    // Moves the tab set and the panels into the host, and UpdateSize sizes them to the host's
    // client width. The colour set on the form reaches the trees.
    form.SetControlsParent(&host);
    form.UpdateSize();
    EXPECT_EQ(form.Tabs().Parent(), &host);
    EXPECT_EQ(form.DataPanel().Parent(), &host);
    EXPECT_EQ(form.FunctionsPn().Parent(), &host);
    EXPECT_EQ(form.DataPanel().Width(), host.ClientWidth());
    form.SetColor_(clYellow);
    EXPECT_EQ(form.ClassesTree().Color(), clYellow);
    // The host is declared after the form and so is destroyed first. The controls are moved back
    // to the form before that happens.
    form.SetControlsParent(&form);
}

} // namespace
} // namespace vgl
