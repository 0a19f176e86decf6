/*
 * Tests the report designer's editor forms: the system memo editor in its aggregate and
 * incoming-text modes, the editor base that embeds the data tree beside a form's own controls, and
 * the hyperlink editor. Every test builds on the EditorFormsTest report, whose designer is given
 * the report and Log and returns its Answer field from the expression dialog. Modal forms are
 * driven by a TScriptedModalRunner: the callback queued with Then runs once ShowModal starts,
 * reads or sets controls and closes with OK or Cancel. TModalRunnerScope makes that runner the one
 * ShowModal uses. Parameterised suites take one test per row of a constant case table.
 */
#include "report/ui/editor_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/modal_runner.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/report_variables.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/hyperlink.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::Narrow;

using test::TExpressionDesigner;

/// A database data set with one field.
class TStockDataSet : public TfrxCustomDBDataSet {
public:
    explicit TStockDataSet(TComponent* owner) : TfrxCustomDBDataSet(owner) {}
    // Clears the list first, so callers get exactly the one field Qty whatever they passed in; the
    // band test expects DataFieldCB to hold only Qty.
    void GetFieldList(TStringList& list) override {
        list.Clear();
        list.Add(u"Qty");
    }
};

/// A report with the data sets Orders (user data: Amount, Id) and Stock (a database set: Qty),
/// the pages Page1 (the designer's, with the data bands MasterData1 and StockData) and Page2,
/// and the variables Customer and Region under a category.
class EditorFormsTest : public ::testing::Test {
protected:
    // Runs once before any fixture of the suite is built, so every test sees the foundation,
    // script engine and report model already set up.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }

    EditorFormsTest() {
        // Each data set and page is created with the report as owner; bands are owned by Page1.
        auto* orders = new TfrxUserDataSet(&Report);
        orders->SetUserName(u"Orders");
        orders->Fields()->Add(u"Amount");
        orders->Fields()->Add(u"Id");
        Report.DataSets().Add(orders);
        auto* stock = new TStockDataSet(&Report);
        stock->SetUserName(u"Stock");
        Report.DataSets().Add(stock);
        Page1 = new TfrxReportPage(&Report);
        Page1->SetParent(&Report);
        Page1->SetName(u"Page1");
        Page2 = new TfrxReportPage(&Report);
        Page2->SetParent(&Report);
        Page2->SetName(u"Page2");
        auto* master = new TfrxDataBand(Page1);
        master->SetParent(Page1);
        master->SetName(u"MasterData1");
        master->SetDataSet(orders);
        auto* stockBand = new TfrxDataBand(Page1);
        stockBand->SetParent(Page1);
        stockBand->SetName(u"StockData");
        stockBand->SetDataSet(stock);
        // The designer's page and object list are the sources of the band list, so both bands
        // appear in DataBandCB, and the hyperlink editor leaves Page1 out of its page list.
        Designer.SetPage(Page1);
        Designer.Objects() = {Page1, master, stockBand};
        // The leading space marks a category entry; the hyperlink test expects only Customer and
        // Region in the variable list.
        Report.Variables().Add()->SetName(u" Sales");
        Report.Variables().Add()->SetName(u"Customer");
        Report.Variables().Add()->SetName(u"Region");
    }

    // Has no owner; it is destroyed with the fixture and takes the data sets and pages with it as
    // their owner.
    TfrxReport Report{nullptr};
    TfrxReportPage* Page1;
    TfrxReportPage* Page2;
    std::vector<std::string> Log;
    // Declared after Report and Log so both exist when it is constructed.
    TExpressionDesigner Designer{Log, &Report};
};

// ---- System memo editor -----------------------------------------------------------------------

struct AggregateCase {
    const char* Name;
    const char16_t* Function;
    const char16_t* Band; // chosen in the band list; empty: none
    bool Field;           // Orders."Amount" chosen
    const char16_t* Expression;
    bool CountInvisible;
    bool RunningTotal;
    // The expected memo text; the sample caption must equal it without the outer brackets.
    const char* Text;
};

class SysMemoAggregate : public EditorFormsTest, public ::testing::WithParamInterface<AggregateCase> {};

// Picks the function, an optional band and field, types an expression and ticks the boxes, then
// compares both the memo text and the live sample against the row.
TEST_P(SysMemoAggregate, BuildsTheCallText) {
    const AggregateCase& c = GetParam();
    std::unique_ptr<TfrxSysMemoEditorForm> form(CreateBaseForm<TfrxSysMemoEditorForm>(&Designer));
    form->SetAggregateOnly(true);
    std::string sample;
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm&) {
        TfrxSysMemoEditorForm& f = *form;
        f.FunctionCB->SelectItem(f.FunctionCB->Items().IndexOf(c.Function));
        // An empty Band leaves the band list with no selection, so the call has no band argument.
        if (*c.Band)
            f.DataBandCB->SelectItem(f.DataBandCB->Items().IndexOf(c.Band));
        if (c.Field) {
            f.DataSetCB->SelectItem(f.DataSetCB->Items().IndexOf(u"Orders"));
            f.DataFieldCB->SelectItem(f.DataFieldCB->Items().IndexOf(u"Amount"));
        }
        f.ExpressionE->Type(c.Expression);
        if (c.CountInvisible)
            f.CountInvisibleCB->Click();
        if (c.RunningTotal)
            f.RunningTotalCB->Click();
        // Read before OK, since it is the form's preview of the call it is about to write.
        sample = Narrow(f.SampleL->Caption());
        f.OKB->Click();
    });
    TModalRunnerScope scope(runner);
    ASSERT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(Narrow(form->MemoText()), c.Text);
    EXPECT_EQ("[" + sample + "]", c.Text);
}

// The rows show the rules: the flag argument is 1 with Count invisible alone and 3 with both
// boxes, Running total alone without a band adds nothing, a missing band still leaves an empty
// slot before the flag as in "COUNT(,1)", and a typed expression is used instead of the chosen
// field.
const AggregateCase kAggregateCases[] = {
    {"CountOverABand", u"COUNT", u"MasterData1", false, u"", false, false, "[COUNT(MasterData1)]"},
    {"CountInvisibleWithoutBand", u"COUNT", u"", false, u"", true, false, "[COUNT(,1)]"},
    {"SumWithBandAndBothBoxes", u"SUM", u"MasterData1", true, u"", true, true,
     "[SUM(<Orders.\"Amount\">,MasterData1,3)]"},
    {"AvgRunningTotalWithoutBand", u"AVG", u"", true, u"", false, true, "[AVG(<Orders.\"Amount\">)]"},
    {"ExpressionBeforeTheField", u"MAX", u"MasterData1", true, u"<Orders.\"Id\"> * 2", false, false,
     "[MAX(<Orders.\"Id\"> * 2,MasterData1)]"},
};
INSTANTIATE_TEST_SUITE_P(Rows, SysMemoAggregate, ::testing::ValuesIn(kAggregateCases), test::RowName());

struct IncomingCase {
    const char* Name;
    const char16_t* Text;
    bool SystemVariable; // else the text field is chosen
    // Expected ItemIndex of SysVariableCB, -1 when no entry is chosen.
    int Item;
    const char* Result; // Text after OK
};

class SysMemoIncoming : public EditorFormsTest, public ::testing::WithParamInterface<IncomingCase> {};

// The incoming text loses its final line break only; what it then names decides the choice.
TEST_P(SysMemoIncoming, ChoosesTheKindOfText) {
    const IncomingCase& c = GetParam();
    std::unique_ptr<TfrxSysMemoEditorForm> form(CreateBaseForm<TfrxSysMemoEditorForm>(&Designer));
    form->SetMemoText(c.Text);
    bool systemVariable = false, text = false;
    // Starts at -2, a value the combo box does not report, so a callback that never ran fails the
    // check.
    int item = -2;
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm&) {
        systemVariable = form->SysVariableRB->Checked();
        text = form->TextRB->Checked();
        item = form->SysVariableCB->ItemIndex();
        form->OKB->Click();
    });
    TModalRunnerScope scope(runner);
    ASSERT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(systemVariable, c.SystemVariable);
    EXPECT_EQ(text, !c.SystemVariable);
    EXPECT_EQ(item, c.Item);
    EXPECT_EQ(Narrow(form->MemoText()), c.Result);
}

// "vt3" found after its line break is removed selects the system variable radio at index 2; other
// texts select the text radio with no item; only the last line break is dropped, and an empty text
// falls to the system variable radio with no entry.
const IncomingCase kIncomingCases[] = {
    {"SystemVariableWithLineBreak", u"vt3\r\n", true, 2, "vt3"},
    {"ShortTextKeepsItsEnd", u"Page", false, -1, "Page"},
    {"FinalLineFeedOnly", u"Page\n", false, -1, "Page"},
    {"InnerLineBreakKept", u"a\r\nb\r\n", false, -1, "a\r\nb"},
    {"Empty", u"", true, -1, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, SysMemoIncoming, ::testing::ValuesIn(kIncomingCases), test::RowName());

TEST_F(EditorFormsTest, AggregateOnlyLayoutAndCancel) {
    std::unique_ptr<TfrxSysMemoEditorForm> form(CreateBaseForm<TfrxSysMemoEditorForm>(&Designer));
    form->SetAggregateOnly(true);
    form->SetMemoText(u"kept\r\n");
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm&) {
        TfrxSysMemoEditorForm& f = *form;
        EXPECT_EQ(Narrow(f.Caption()), "agAggregate");
        EXPECT_TRUE(f.AggregateRB->Checked());
        // In aggregate-only mode the mode radios and the other two group boxes are hidden, leaving
        // only the aggregate panel.
        for (TControl* hidden :
             std::initializer_list<TControl*>{f.SysVariableRB, f.AggregateRB, f.TextRB, f.GroupBox1, f.GroupBox2})
            EXPECT_FALSE(hidden->Visible()) << Narrow(hidden->Name());
        // The layout follows the panel: with a panel height of 200 the OK button sits at 218,
        // Cancel beside it, and the client height is 251.
        EXPECT_EQ(f.AggregatePanel->Top(), 4);
        EXPECT_EQ(f.OKB->Top(), f.AggregatePanel->Height() + 18);
        EXPECT_EQ(f.CancelB->Top(), f.OKB->Top());
        EXPECT_EQ(f.ClientHeight(), f.CancelB->Top() + 33);
        // The band and data set lists: the data bands of the designer's page, the report's sets.
        EXPECT_EQ(f.DataBandCB->Items().Text(), u"MasterData1\r\nStockData\r\n");
        EXPECT_EQ(f.DataSetCB->Items().Text(), u"Orders\r\nStock\r\n");
        f.CancelB->Click();
    });
    TModalRunnerScope scope(runner);
    // Even after Cancel the memo text has lost its final line break, so SetMemoText trims it on
    // entry rather than on OK.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(Narrow(form->MemoText()), "kept");
}

TEST_F(EditorFormsTest, BandsDataSetsAndTheExpressionEditor) {
    std::unique_ptr<TfrxSysMemoEditorForm> form(CreateBaseForm<TfrxSysMemoEditorForm>(&Designer));
    form->SetAggregateOnly(true);
    // Shown without a modal loop so the test can call the handlers and read controls directly.
    form->Show();
    TfrxSysMemoEditorForm& f = *form;
    // A band over a database set names it and lists its fields; a user data set changes nothing.
    f.DataBandCB->SelectItem(f.DataBandCB->Items().IndexOf(u"MasterData1"));
    // MasterData1 is over Orders, a user data set, so the data set box stays empty.
    EXPECT_EQ(Narrow(f.DataSetCB->Text()), "");
    f.DataBandCB->SelectItem(f.DataBandCB->Items().IndexOf(u"StockData"));
    EXPECT_EQ(Narrow(f.DataSetCB->Text()), "Stock");
    EXPECT_EQ(f.DataFieldCB->Items().Text(), u"Qty\r\n");

    // Answer is what the expression dialog returns; Asked collects the text it was opened with.
    Designer.Answer = u"<Stock.\"Qty\"> + 1";
    f.ExpressionE->SetText(u"old");
    f.ExpressionEButtonClick(f.ExpressionE);
    EXPECT_EQ(Designer.Asked, (std::vector<std::string>{"old"}));
    EXPECT_EQ(Narrow(f.ExpressionE->Text()), "<Stock.\"Qty\"> + 1");
    // The sample uses the function list's initial choice, the new expression and the band chosen
    // last.
    EXPECT_EQ(Narrow(f.SampleL->Caption()), "SUM(<Stock.\"Qty\"> + 1,StockData)");
    Designer.Answer.clear(); // a cancelled expression dialog leaves the edit
    f.ExpressionEButtonClick(f.ExpressionE);
    EXPECT_EQ(Narrow(f.ExpressionE->Text()), "<Stock.\"Qty\"> + 1");
    // Choosing a field clears the expression.
    f.DataFieldCB->SelectItem(0);
    EXPECT_EQ(Narrow(f.ExpressionE->Text()), "");
    form->Hide();
}

TEST_F(EditorFormsTest, F1OpensTheHelpTopicOfTheForm) {
    auto help = std::make_shared<TRecordingHelpSystem>();
    const std::shared_ptr<THelpSystem> before = SetHelpSystem(help);
    std::unique_ptr<TfrxSysMemoEditorForm> form(CreateBaseForm<TfrxSysMemoEditorForm>(&Designer));
    // 112 is the Windows virtual key code of F1; the empty set passes no shift keys.
    Word key = 112;
    form->FormKeyDown(form.get(), key, {});
    // Restored before the assertions so a failing ASSERT cannot leave the recording help system
    // installed for later tests.
    SetHelpSystem(before);
    ASSERT_EQ(help->Requests().size(), 1u);
    EXPECT_TRUE(Narrow(help->Requests()[0].Keyword).ends_with("::/Inserting_aggregate_function.htm"));
}

// ---- Editor base with the data tree -------------------------------------------------------------

struct BracketCase {
    const char* Name;
    const char16_t* Field;
    const char16_t* Line;
    // An open and a close delimiter separated by a comma; empty means none.
    const char16_t* Brackets;
    // Position in Line before which the open delimiters are counted.
    int Column;
    const char* Expected;
};

class AdjustFieldBrackets : public ::testing::TestWithParam<BracketCase> {};

TEST_P(AdjustFieldBrackets, FollowsTheOpenExpressionBeforeTheColumn) {
    const BracketCase& c = GetParam();
    // Seeded with a value no row expects, which shows the call always writes the result.
    String result = u"untouched";
    TfrxBaseFormEditorDataTree::AdjustFieldBrackets(c.Field, c.Line, c.Brackets, result, c.Column);
    EXPECT_EQ(Narrow(result), c.Expected);
}

// A field in angle brackets keeps them when an open delimiter before Column has no close, and
// otherwise takes the delimiters instead; "[a] " at column 4 closes its bracket, giving
// "[Orders.\"Amount\"]". A column past the end scans the whole line, a negative one scans nothing,
// and a text without angle brackets or an empty delimiter pair is returned as it is.
const BracketCase kBracketCases[] = {
    {"OutsideABracket", u"<Orders.\"Amount\">", u"Sum: ", u"[,]", 5, "[Orders.\"Amount\"]"},
    {"AfterAnUnclosedBracket", u"<Orders.\"Amount\">", u"[1 + ", u"[,]", 5, "<Orders.\"Amount\">"},
    {"AfterAClosedBracket", u"<Orders.\"Amount\">", u"[a] ", u"[,]", 4, "[Orders.\"Amount\"]"},
    {"BracketAfterTheColumnIgnored", u"<A>", u"x [", u"[,]", 1, "[A]"},
    {"ColumnPastTheLineEnd", u"<A>", u"[1 + ", u"[,]", 400, "<A>"},
    {"ColumnPastAnEmptyLine", u"<A>", u"", u"[,]", 12, "[A]"},
    {"NegativeColumn", u"<A>", u"[", u"[,]", -3, "[A]"},
    {"LongDelimiters", u"<A>", u"<%x", u"<%,%>", 3, "<A>"},
    {"LongDelimitersClosed", u"<A>", u"<%x%> ", u"<%,%>", 6, "<%A%>"},
    {"WithoutAngleBrackets", u"Page", u"", u"[,]", 0, "Page"},
    {"NoBrackets", u"<A>", u"", u"", 0, "<A>"},
    {"NoClosingDelimiter", u"<A>", u"", u"[", 0, "[A"},
};
INSTANTIATE_TEST_SUITE_P(Rows, AdjustFieldBrackets, ::testing::ValuesIn(kBracketCases), test::RowName());

/// The least editor on the base: a memo that takes the data tree's text.
class TMemoEditorForm : public TfrxBaseFormEditorDataTree {
public:
    // AdoptFormControls runs after the memo exists, which is how the memo ends up inside the right
    // panel.
    explicit TMemoEditorForm(TComponent* owner) : TfrxBaseFormEditorDataTree(owner) {
        Memo = new TMemo(this);
        Memo->SetParent(this);
        AdoptFormControls();
    }
    String ClassName() const override { return u"TMemoEditorForm"; }
    // Writes the tree's field name over the memo's selection; the double-click check below depends
    // on it.
    void InsertSelectedField() override { Memo->SetSelText(DataTree().GetFieldName(-1)); }
    TMemo* Memo;
};

TEST_F(EditorFormsTest, TheBaseEmbedsTheDataTreeBesideTheFormsControls) {
    TMemoEditorForm form(&Designer);
    EXPECT_EQ(form.Memo->Parent(), &form.RPanel());
    EXPECT_EQ(form.RPanel().Name(), u"FRPanel");
    EXPECT_EQ(form.LPanel().Name(), u"FLPanel");
    EXPECT_EQ(form.Splitter().Name(), u"FSplitter");
    EXPECT_EQ(form.RPanel().Align(), alClient);
    EXPECT_EQ(form.LPanel().Align(), alRight);
    // 300 is also the width restored when the ini file has no entry.
    EXPECT_EQ(form.LPanel().Width(), 300);
    TfrxDataTreeForm& tree = form.DataTree();
    EXPECT_EQ(tree.Name(), u"FDataTreeEditors");
    EXPECT_EQ(tree.Owner(), &form.LPanel());
    EXPECT_EQ(tree.Tabs().Parent(), &form.LPanel());
    EXPECT_EQ(tree.HintPanel().Height(), 64);
    EXPECT_EQ(tree.Report(), &Report);

    // Filled at once; a double click inserts the selection, a drag is accepted only with one.
    TTreeNode* orders = tree.DataTree().Items().GetFirstNode()->GetFirstChild();
    ASSERT_NE(orders, nullptr);
    // Starts true so that false afterwards proves FieldDragOver wrote it; a data set node is
    // refused and a field node accepted.
    bool accept = true;
    tree.DataTree().Select(orders);
    form.FieldDragOver(form.Memo, &tree.DataTree(), 0, 0, accept);
    EXPECT_FALSE(accept);
    tree.DataTree().Select(orders->GetFirstChild());
    form.FieldDragOver(form.Memo, &tree.DataTree(), 0, 0, accept);
    EXPECT_TRUE(accept);
    tree.DataTreeDblClick(&tree.DataTree());
    EXPECT_EQ(Narrow(form.Memo->Text()), "<Orders.\"Amount\">");
}

TEST_F(EditorFormsTest, AFieldDroppedAtAPointLandsAtTheCharacterThere) {
    // Registers the fonts so that Arial Narrow can be measured and the memo lays out with the same
    // widths.
    RegisterLabelFonts();
    TMemoEditorForm form(&Designer);
    TMemo& memo = *form.Memo;
    memo.Font().SetName(u"Arial Narrow");
    memo.Font().SetHeight(-20);
    memo.SetText(u"first\r\nab[cd\r\nlast");
    const TFontMeasure measure(memo.Font().Data());
    const int lineHeight = measure.TextMetric().tmHeight;
    // Widths of "ab[cd" up to the end of each character, so the midpoint of two neighbours lies
    // inside the character between them.
    const std::vector<int> extents = measure.TextExtentEx(u"ab[cd");
    TfrxDataTreeForm& tree = form.DataTree();
    tree.DataTree().Select(tree.DataTree().Items().GetFirstNode()->GetFirstChild()->GetFirstChild());
    // Inside line 2 (index 1) on the fourth character: after the open "[", the field stays.
    form.InsertFieldAtPoint(memo, tree, (extents[2] + extents[3]) / 2, lineHeight + lineHeight / 2, u"[,]");
    EXPECT_EQ(Narrow(memo.Lines().Get(1)), "ab[<Orders.\"Amount\">cd");
    // On the second character, before the "[": between the delimiters instead.
    form.InsertFieldAtPoint(memo, tree, (extents[0] + extents[1]) / 2, lineHeight + lineHeight / 2, u"[,]");
    EXPECT_EQ(Narrow(memo.Lines().Get(1)), "a[Orders.\"Amount\"]b[<Orders.\"Amount\">cd");
    // Only the line under the point is changed.
    EXPECT_EQ(Narrow(memo.Lines().Get(0)), "first");
}

TEST_F(EditorFormsTest, SidePanelWidthRoundTripsThroughAnIniFile) {
    // An ini file with no file name, kept in memory.
    TMemIniFile ini{String()};
    {
        TMemoEditorForm form(&Designer);
        form.LPanel().SetWidth(240);
        // Saving happens explicitly here; the form is destroyed at the end of the block before the
        // value is read.
        form.SaveFormPreferences(&ini, nullptr);
    }
    // The section ends with the ClassName override and the key is the panel name followed by
    // Width.
    EXPECT_EQ(ini.ReadInteger(u"Form5.TMemoEditorForm", u"FLPanelWidth", 0), 240);
    TMemoEditorForm loaded(&Designer);
    loaded.LPanel().SetWidth(100);
    loaded.LoadFormPreferences(&ini, nullptr);
    EXPECT_EQ(loaded.LPanel().Width(), 240);
    TMemIniFile empty{String()};
    loaded.LoadFormPreferences(&empty, nullptr);
    // A missing key sets the width back to 300 rather than keeping 240.
    EXPECT_EQ(loaded.LPanel().Width(), 300);
}

// ---- Hyperlink editor ---------------------------------------------------------------------------

struct HyperlinkCase {
    const char* Name;
    TfrxHyperlinkKind Kind;
    const char16_t* Value;
    const char16_t* Expression;
    const char16_t* Variable;
    const char16_t* Detail; // the detail report or page
    // Expected caption of Hint2L for this kind.
    const char* Hint;
};

class HyperlinkRoundTrip : public EditorFormsTest, public ::testing::WithParamInterface<HyperlinkCase> {};

TEST_P(HyperlinkRoundTrip, ShowAndOkKeepTheLink) {
    const HyperlinkCase& c = GetParam();
    auto* memo = new TfrxMemoView(Page1);
    memo->SetParent(Page1);
    TfrxHyperlink& link = *memo->Hyperlink();
    link.SetKind(c.Kind);
    link.SetValue(c.Value);
    link.SetExpression(c.Expression);
    link.SetReportVariable(c.Variable);
    // Only the detail kinds store a report or page name, so the other fields stay empty.
    if (c.Kind == hkDetailReport)
        link.SetDetailReport(c.Detail);
    if (c.Kind == hkDetailPage)
        link.SetDetailPage(c.Detail);
    TfrxHyperlink before;
    // A copy taken before the editor runs, to show that OK writes back the same values.
    before.Assign(&link);

    std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(&Designer));
    form->View = memo;
    std::vector<std::string> visiblePanels;
    std::string hint;
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm&) {
        for (TPanel* panel :
             {form->UrlP, form->PageNumberP, form->AnchorP, form->ReportP, form->ReportPageP, form->CustomP})
            if (panel->Visible()) {
                visiblePanels.push_back(Narrow(panel->Name()));
                // The one visible panel sits at 12, 20.
                EXPECT_EQ(panel->Left(), 12);
                EXPECT_EQ(panel->Top(), 20);
            }
        hint = Narrow(form->Hint2L->Caption());
        form->OKB->Click();
    });
    TModalRunnerScope scope(runner);
    ASSERT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(visiblePanels.size(), 1u);
    EXPECT_EQ(hint, c.Hint);
    EXPECT_EQ(link.Kind(), before.Kind());
    EXPECT_EQ(Narrow(link.Value()), Narrow(before.Value()));
    EXPECT_EQ(Narrow(link.Expression()), Narrow(before.Expression()));
    EXPECT_EQ(Narrow(link.ReportVariable()), Narrow(before.ReportVariable()));
    EXPECT_EQ(Narrow(link.DetailReport()), Narrow(before.DetailReport()));
    EXPECT_EQ(Narrow(link.DetailPage()), Narrow(before.DetailPage()));
    // ModifyAppearanceCB is left unticked, so OK leaves the cursor alone.
    EXPECT_EQ(memo->Cursor(), 0); // the appearance is left alone
    // OK with a detail page link hides that page, Page2 here; every other kind leaves it visible.
    EXPECT_EQ(Page2->Visible(), c.Kind != hkDetailPage);
}

// The detail report row names a file that does not exist, so the form has to show and save without
// loading it.
const HyperlinkCase kHyperlinkCases[] = {
    {"Url", hkURL, u"https://example.org/track", u"<Orders.\"Id\">", u"", u"", "6223"},
    {"PageNumber", hkPageNumber, u"3", u"<Page> + 1", u"", u"", "6224"},
    {"Anchor", hkAnchor, u"totals", u"'a' + <Line>", u"", u"", "6225"},
    {"DetailReport", hkDetailReport, u"42", u"<Orders.\"Id\">", u"Customer", u"/nonexistent/detail.fr3", "6226"},
    {"DetailPage", hkDetailPage, u"7", u"<Orders.\"Amount\">", u"Region", u"Page2", "6227"},
    {"Custom", hkCustom, u"open", u"[x]", u"", u"", "6228"},
};
INSTANTIATE_TEST_SUITE_P(Rows, HyperlinkRoundTrip, ::testing::ValuesIn(kHyperlinkCases), test::RowName());

TEST_F(EditorFormsTest, HyperlinkListsTheReportsPagesAndVariables) {
    auto* memo = new TfrxMemoView(Page1);
    memo->SetParent(Page1);
    memo->Hyperlink()->SetKind(hkDetailReport);
    // A detail report that loads lists its variables; one that does not, none.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "hyperlink_editor";
    std::filesystem::create_directories(dir);
    const String detail = Utf8ToString((dir / "detail.fr3").string());
    {
        TfrxReport saved(nullptr);
        // Another category entry, which is left out of the listed variables just as " Sales" is.
        saved.Variables().Add()->SetName(u" Group");
        saved.Variables().Add()->SetName(u"Parcel");
        saved.SaveToFile(detail);
    }
    const String broken = Utf8ToString((dir / "broken.fr3").string());
    {
        TStringList junk;
        // A file that does not load as a report.
        junk.Add(u"<not a report");
        junk.SaveToFile(broken);
    }
    memo->Hyperlink()->SetDetailReport(detail);
    std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(&Designer));
    form->View = memo;
    form->Show();
    EXPECT_EQ(form->ReportPageCB->Items().Text(), u"Page2\r\n"); // the designer's page is left out
    EXPECT_EQ(form->ReportPageParamCB->Items().Text(), u"Customer\r\nRegion\r\n");
    EXPECT_EQ(form->ReportParamCB->Items().Text(), u"Parcel\r\n");
    form->Hide();

    // A file that fails to load and one that is missing both leave the variable list empty without
    // an error escaping Show.
    for (const String& file : {broken, String(u"/nonexistent/detail.fr3")}) {
        memo->Hyperlink()->SetDetailReport(file);
        form->Show();
        EXPECT_EQ(form->ReportParamCB->Items().Count(), 0) << Narrow(file);
        form->Hide();
    }

    // The open dialog chooses another file: its variables are offered, the parameter is cleared.
    test::TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        static_cast<TOpenDialog&>(dialog).FileName = detail;
        return true;
    });
    form->Show();
    // A stale parameter that choosing a new file must clear.
    form->ReportParamCB->SetText(u"stale");
    form->ReportNameE->Button()->Click();
    EXPECT_EQ(dialogs.Calls, 1);
    EXPECT_EQ(form->ReportNameE->Text(), detail);
    EXPECT_EQ(Narrow(form->ReportParamCB->Text()), "");
    EXPECT_EQ(form->ReportParamCB->Items().Text(), u"Parcel\r\n");
    EXPECT_TRUE(form->OpenDialog->Options.Contains(ofNoChangeDir));
    EXPECT_EQ(Narrow(form->OpenDialog->Filter), "2471");
    form->Hide();
}

// An empty or unknown page name hides no page; a known one hides only itself.
TEST_F(EditorFormsTest, HyperlinkHidesOnlyAPageThatExists) {
    for (const char16_t* name : {u"", u"Ghost", u"Page2"}) {
        // Both pages are made visible again each round, since a known name hides its page on OK.
        Page1->SetVisible(true);
        Page2->SetVisible(true);
        auto* shape = new TfrxShapeView(Page1);
        shape->SetParent(Page1);
        shape->Hyperlink()->SetKind(hkDetailPage);
        std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(&Designer));
        form->View = shape;
        auto runner = std::make_shared<TScriptedModalRunner>();
        runner->Then([&](TCustomForm&) {
            form->ReportPageCB->SetText(name);
            form->OKB->Click();
        });
        TModalRunnerScope scope(runner);
        ASSERT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(Narrow(shape->Hyperlink()->DetailPage()), Narrow(name));
        EXPECT_TRUE(Page1->Visible());
        // Only "Page2" hides a page; the empty and unknown names leave every page visible.
        EXPECT_EQ(Page2->Visible(), String(name) != u"Page2") << Narrow(name);
    }
}

TEST_F(EditorFormsTest, HyperlinkAppearanceExpressionsAndCancel) {
    auto* memo = new TfrxMemoView(Page1);
    memo->SetParent(Page1);
    auto* shape = new TfrxShapeView(Page1);
    shape->SetParent(Page1);
    // Kept to show that the shape's font is not changed even with ModifyAppearanceCB ticked.
    const TColor shapeColor = shape->Font().GetColor();
    for (TfrxView* view : std::initializer_list<TfrxView*>{memo, shape}) {
        std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(&Designer));
        form->View = view;
        auto runner = std::make_shared<TScriptedModalRunner>();
        runner->Then([&](TCustomForm&) {
            form->CustomRB->Click();
            form->CustomE->SetText(u"go");
            Designer.Answer = u"<Orders.\"Id\">";
            // The button opens the expression dialog, whose Answer becomes the custom expression.
            form->CustomExprE->Button()->Click();
            form->ModifyAppearanceCB->SetChecked(true);
            form->OKB->Click();
        });
        TModalRunnerScope scope(runner);
        ASSERT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(view->Hyperlink()->Kind(), hkCustom);
        EXPECT_EQ(Narrow(view->Hyperlink()->Value()), "go");
        EXPECT_EQ(Narrow(view->Hyperlink()->Expression()), "<Orders.\"Id\">");
        // Both views get the hand cursor when the appearance box is ticked.
        EXPECT_EQ(view->Cursor(), crHandPoint);
    }
    // The colour and underline are given only to the memo; the shape's font keeps its colour and
    // style.
    EXPECT_EQ(memo->Font().GetColor(), TColor(0x800000));
    EXPECT_TRUE(memo->Font().GetStyle().Contains(fsUnderline));
    EXPECT_EQ(shape->Font().GetColor(), shapeColor);
    EXPECT_FALSE(shape->Font().GetStyle().Contains(fsUnderline));

    // Cancel leaves the link as it was, whatever was typed.
    std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(&Designer));
    form->View = memo;
    auto runner = std::make_shared<TScriptedModalRunner>();
    // Typed changes to another kind are dropped by Cancel, so the link keeps the custom kind
    // written above.
    runner->Then([&](TCustomForm&) {
        form->UrlRB->Click();
        form->UrlE->SetText(u"elsewhere");
        form->ModifyAppearanceCB->SetChecked(true);
        form->CancelB->Click();
    });
    TModalRunnerScope scope(runner);
    ASSERT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(memo->Hyperlink()->Kind(), hkCustom);
    EXPECT_EQ(Narrow(memo->Hyperlink()->Value()), "go");
}

} // namespace
} // namespace vgl
