/*
 * Tests the items editor for list-box and combo-box views. The fixture builds a report with one
 * user data set, a page, a data band and both views. Each test then drives the modal editor
 * through a scripted runner, whose steps act on the forms in the order they are shown. After the
 * editor closes, the view's Items text is read back: OK must write the memo and Cancel must leave
 * the items as set up. The later tests check that report UI start-up registers the component and
 * property editors, that finalizing removes them, and that Edit raises without a runner.
 */
#include "report/ui/list_control_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/modal_runner.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/list_control_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/ui/initialization.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::Narrow;

using test::TExpressionDesigner;

/// A report with the data set Customers (Name, City) and a page with the data band MasterData1,
/// a list box and a combo box view whose items are "one" and "two".
class ListControlEditorTest : public ::testing::Test {
protected:
    // Runs once before any fixture is built; the constructor's data sets, pages and views need the
    // foundation, script engine and model initialized first.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }

    ListControlEditorTest() {
        auto* customers = new TfrxUserDataSet(&Report);
        customers->SetUserName(u"Customers");
        // Fields are added as Name then City; the drop test walks to the second field under the
        // data set and relies on this order.
        customers->Fields()->Add(u"Name");
        customers->Fields()->Add(u"City");
        Report.DataSets().Add(customers);
        auto* page = new TfrxReportPage(&Report);
        page->SetParent(&Report);
        page->SetName(u"Page1");
        auto* band = new TfrxDataBand(page);
        band->SetParent(page);
        band->SetName(u"MasterData1");
        List = new TfrxListBoxView(page);
        List->SetParent(page);
        Combo = new TfrxComboBoxView(page);
        Combo->SetParent(page);
        // Both views get the same items, so a test that edits only the list box can check that the
        // combo box still holds "one\r\ntwo\r\n".
        for (TfrxCustomListControlView* view : std::initializer_list<TfrxCustomListControlView*>{List, Combo})
            view->SetItemsText(u"one\r\ntwo\r\n");
        Designer.SetPage(page);
        // The band named MasterData1 in this list is the one the aggregate test picks by name in
        // the memo editor's band combo.
        Designer.Objects() = {page, band, List, Combo};
    }

    /// Runs the items editor of the list box through `steps` (one runner step each).
    bool RunEditor(std::vector<TScriptedModalRunner::TStep> steps) {
        // Each queued step receives the next form shown modally, and a nested modal run takes the
        // following step. The runner is active only while `scope` lives, so the editor must be
        // called inside it.
        auto runner = std::make_shared<TScriptedModalRunner>();
        for (auto& step : steps)
            runner->Then(std::move(step));
        TModalRunnerScope scope(runner);
        // The editor returns true on OK and false on Cancel, as
        // OkWritesTheLinesAndCancelLeavesThem checks.
        return EditListControlItems(*List, &Designer, u"Items");
    }

    static TfrxListControlEditorForm& EditorOf(TCustomForm& form) {
        // A reference dynamic_cast throws std::bad_cast if a step receives another form, so the
        // test fails instead of touching the wrong controls.
        return dynamic_cast<TfrxListControlEditorForm&>(form);
    }

    // Declared before Log and Designer: members are initialized in declaration order, and Designer
    // takes both Log and Report's address.
    TfrxReport Report{nullptr};
    TfrxListBoxView* List;
    TfrxComboBoxView* Combo;
    std::vector<std::string> Log;
    TExpressionDesigner Designer{Log, &Report};
};

// One row. Answer is what the expression designer double returns, Delimiters is the view's
// "open,close" pair and Inserted is the text expected right after "two". For example, "[,]" with
// "1 + 1" gives "[1 + 1]".
struct InsertCase {
    const char* Name;
    const char16_t* Answer;
    const char16_t* Delimiters;
    const char* Inserted;
};

class ListItemsInsertExpression : public ListControlEditorTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(ListItemsInsertExpression, GoesBetweenTheDelimiters) {
    const InsertCase& c = GetParam();
    List->SetExpressionDelimiters(c.Delimiters);
    ASSERT_TRUE(RunEditor({[&](TCustomForm& form) {
        TfrxListControlEditorForm& editor = EditorOf(form);
        // The memo shows "one\r\ntwo" without the trailing break, so the caret lands right after
        // "two" and the expected text ends with the "\r\n" that Items adds back.
        editor.ItemsMemo->SetSelStart(int(editor.ItemsMemo->Text().size()));
        // An empty Answer stands for a cancelled expression dialog, which leaves the memo as it
        // was.
        Designer.Answer = c.Answer;
        editor.ExprB->Click();
        editor.OKB->Click();
    }}));
    EXPECT_EQ(Narrow(List->Items().Text()), "one\r\ntwo" + std::string(c.Inserted) + "\r\n");
}

// A single <tag> answer is unwrapped and put between the delimiters, several tags stay as typed,
// and "<%,%>" shows that both halves of the pair are used.
const InsertCase kInsertCases[] = {
    {"SingleTagLosesItsAngleBrackets", u"<Customers.\"City\">", u"[,]", "[Customers.\"City\"]"},
    {"SeveralTagsKeepThem", u"<A> + <B>", u"[,]", "[<A> + <B>]"},
    {"PlainExpression", u"1 + 1", u"[,]", "[1 + 1]"},
    {"OtherDelimiters", u"<Page>", u"<%,%>", "<%Page%>"},
    {"CancelledExpressionInsertsNothing", u"", u"[,]", ""},
};
// RowName names each instantiation after the row's Name field.
INSTANTIATE_TEST_SUITE_P(Rows, ListItemsInsertExpression, ::testing::ValuesIn(kInsertCases), test::RowName());

TEST_F(ListControlEditorTest, ADataTreeDropInsertsAtThePoint) {
    ASSERT_TRUE(RunEditor({[&](TCustomForm& form) {
        TfrxListControlEditorForm& editor = EditorOf(form);
        TfrxTreeView& tree = editor.DataTree().DataTree();
        EXPECT_EQ(editor.DataTree().Report(), &Report);
        // Walks from the first root to its first child, takes that node's first child and then the
        // sibling after it, which is City given the fixture's field order.
        TTreeNode* city = tree.Items().GetFirstNode()->GetFirstChild()->GetFirstChild()->GetNextSibling();
        ASSERT_NE(city, nullptr);
        tree.Select(city);
        bool accept = false;
        // Only a drag whose source is the data tree is accepted; the second call with the OK
        // button as source sets accept back to false.
        editor.MemoDragOver(editor.ItemsMemo, &tree, 0, 0, accept);
        EXPECT_TRUE(accept);
        editor.MemoDragOver(editor.ItemsMemo, editor.OKB, 0, 0, accept);
        EXPECT_FALSE(accept);
        editor.MemoDragDrop(editor.ItemsMemo, editor.OKB, 0, 0); // not from the tree: nothing
        // The caret is still at the start of the memo, so the field goes before "one", wrapped in
        // the view's delimiters as the expected text shows.
        editor.MemoDragDrop(editor.ItemsMemo, &tree, 0, 0);
        editor.OKB->Click();
    }}));
    EXPECT_EQ(Narrow(List->Items().Text()), "[Customers.\"City\"]one\r\ntwo\r\n");
}

// Aggregate runs the system memo editor in aggregate-only mode (a nested modal run) and inserts
// its text.
TEST_F(ListControlEditorTest, AggregateInsertsTheSystemMemoEditorsText) {
    // Three steps: the items editor, the nested system memo editor opened by AggregateB, and the
    // items editor again once the nested run returns.
    ASSERT_TRUE(RunEditor({
        [&](TCustomForm& form) {
            TfrxListControlEditorForm& editor = EditorOf(form);
            // Selecting all makes the inserted aggregate replace both lines, so the result is the
            // aggregate alone.
            editor.ItemsMemo->SelectAll();
            editor.AggregateB->Click();
        },
        [&](TCustomForm& form) {
            auto& memoEditor = dynamic_cast<TfrxSysMemoEditorForm&>(form);
            EXPECT_TRUE(memoEditor.AggregateOnly());
            // COUNT over MasterData1 gives the text COUNT(MasterData1), which the items editor
            // wraps in "[" and "]".
            memoEditor.FunctionCB->SelectItem(memoEditor.FunctionCB->Items().IndexOf(u"COUNT"));
            memoEditor.DataBandCB->SelectItem(memoEditor.DataBandCB->Items().IndexOf(u"MasterData1"));
            memoEditor.OKB->Click();
        },
        [&](TCustomForm& form) { EditorOf(form).OKB->Click(); },
    }));
    EXPECT_EQ(Narrow(List->Items().Text()), "[COUNT(MasterData1)]\r\n");
}

TEST_F(ListControlEditorTest, OkWritesTheLinesAndCancelLeavesThem) {
    EXPECT_FALSE(RunEditor({[&](TCustomForm& form) {
        TfrxListControlEditorForm& editor = EditorOf(form);
        // The memo shows the items without the final line break; on OK, Items stores "x\r\ny\r\nz"
        // as "x\r\ny\r\nz\r\n".
        EXPECT_EQ(Narrow(editor.ItemsMemo->Text()), "one\r\ntwo");
        editor.ItemsMemo->SetText(u"changed");
        editor.CancelB->Click();
    }}));
    EXPECT_EQ(Narrow(List->Items().Text()), "one\r\ntwo\r\n");

    // Ctrl+A selects everything, so typing replaces it.
    EXPECT_TRUE(RunEditor({[&](TCustomForm& form) {
        TfrxListControlEditorForm& editor = EditorOf(form);
        editor.ItemsMemo->SetFocus();
        // The test expects 0 back from SendKeyDown, followed by a selection that covers the whole
        // memo text.
        EXPECT_EQ(editor.ItemsMemo->SendKeyDown(u'A', TShiftState{ssCtrl}), 0);
        EXPECT_EQ(editor.ItemsMemo->SelLength(), int(editor.ItemsMemo->Text().size()));
        editor.ItemsMemo->SetSelText(u"x\r\ny\r\nz");
        editor.OKB->Click();
    }}));
    EXPECT_EQ(Narrow(List->Items().Text()), "x\r\ny\r\nz\r\n");
}

TEST_F(ListControlEditorTest, LoadReadsAChosenFile) {
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "list_items.txt";
    {
        TStringList lines;
        lines.SetText(u"alpha\r\nbeta\r\n");
        // The file holds two CRLF lines and is written before the editor opens, so the scripted
        // open dialog can name it.
        lines.SaveToFile(Utf8ToString(file.string()));
    }
    // The dialog double sets the chosen file name and returns true as an accepted Open, and it
    // counts its calls in Calls.
    test::TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        static_cast<TOpenDialog&>(dialog).FileName = Utf8ToString(file.string());
        return true;
    });
    ASSERT_TRUE(RunEditor({[&](TCustomForm& form) {
        TfrxListControlEditorForm& editor = EditorOf(form);
        // The expected text holds only alpha and beta, so loading replaces the memo instead of
        // appending to "one" and "two".
        editor.LoadB->Click();
        editor.OKB->Click();
    }}));
    EXPECT_EQ(dialogs.Calls, 1);
    EXPECT_EQ(Narrow(List->Items().Text()), "alpha\r\nbeta\r\n");
}

// ---- Registrations and editors ------------------------------------------------------------------

/// The class name of the editor an inspector would make for the property; "(hidden)" or "(none)".
std::string PropertyEditorOf(const TObject* object, const String& name) {
    // A negative index means that nothing is registered for the property. A registration with a
    // null EditorClass is reported as "(hidden)".
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    // prop is null when the object publishes no such property, and a null type is then passed to
    // the lookup.
    const PropInfo* prop = GetPropInfo(*object, name);
    const int index = editors.GetPropertyEditor(prop ? prop->PropType : nullptr, object, name);
    if (index < 0)
        return "(none)";
    const TfrxPropertyEditorClass editor = editors.GetPropertyEditorItem(index).EditorClass;
    return editor ? Narrow(editor(nullptr)->ClassName()) : "(hidden)";
}

std::string ComponentEditorOf(TfrxComponent* component) {
    // Null means that no component editor is registered for the component's class.
    const std::unique_ptr<TfrxComponentEditor> editor =
        GetComponentEditorCollection().GetComponentEditor(component, nullptr, nullptr);
    return editor ? Narrow(editor->ClassName()) : "(none)";
}

TEST_F(ListControlEditorTest, StartUpRegistersTheEditorsAndShutDownRemovesThem) {
    // After Finalize, all three names give "(none)" instead of "(hidden)", so the hidden
    // registrations are removed as well.
    InitializeReportUi();
    EXPECT_EQ(ComponentEditorOf(Combo), "TfrxComboBoxEditor");
    EXPECT_EQ(ComponentEditorOf(List), "TfrxListBoxEditor");
    for (TObject* view : std::initializer_list<TObject*>{List, Combo}) {
        EXPECT_EQ(PropertyEditorOf(view, u"Items"), "TfrxItemsProperty");
        EXPECT_EQ(PropertyEditorOf(view, u"ItemIndex"), "(hidden)");
        EXPECT_EQ(PropertyEditorOf(view, u"ItemsText"), "(hidden)");
    }
    TfrxItemsProperty items(nullptr);
    EXPECT_EQ(items.GetAttributes(), (TfrxPropertyAttributes{paDialog, paReadOnly}));
    FinalizeReportUi();
    EXPECT_EQ(ComponentEditorOf(Combo), "(none)");
    EXPECT_EQ(ComponentEditorOf(List), "(none)");
    for (TObject* view : std::initializer_list<TObject*>{List, Combo})
        for (const char16_t* name : {u"Items", u"ItemIndex", u"ItemsText"})
            EXPECT_EQ(PropertyEditorOf(view, name), "(none)") << Narrow(name);
}

TEST_F(ListControlEditorTest, EditorsAnswerTrueOnOkFalseOnCancelAndRaiseWithoutARunner) {
    // The editors are built directly, without InitializeReportUi. The property editor needs
    // AddComponent to know which object and property to edit.
    TfrxComboBoxEditor comboEditor(Combo, &Designer, nullptr);
    TfrxListBoxEditor listEditor(List, &Designer, nullptr);
    TfrxItemsProperty itemsEditor(&Designer);
    itemsEditor.AddComponent(Combo, GetPropInfo(*Combo, u"Items"));
    EXPECT_TRUE(comboEditor.HasEditor());
    EXPECT_TRUE(listEditor.HasEditor());

    std::vector<std::string> captions;
    // Queues three steps, one for each Edit in a block, since each Edit shows one form. Each step
    // records the form's caption and closes it with `result`.
    const auto play = [&](TModalResult result) {
        auto runner = std::make_shared<TScriptedModalRunner>();
        for (int i = 0; i < 3; ++i)
            runner->Then([&captions, result](TCustomForm& form) {
                captions.push_back(Narrow(form.Caption()));
                form.SetModalResult(result);
            });
        return runner;
    };
    {
        TModalRunnerScope scope(play(mrOk));
        EXPECT_TRUE(comboEditor.Edit());
        EXPECT_TRUE(listEditor.Edit());
        EXPECT_TRUE(itemsEditor.Edit());
    }
    {
        TModalRunnerScope scope(play(mrCancel));
        EXPECT_FALSE(comboEditor.Edit());
        EXPECT_FALSE(listEditor.Edit());
        EXPECT_FALSE(itemsEditor.Edit());
    }
    // Each block records its captions in the order combo, list, items, and the combo and items
    // editors show the same caption.
    EXPECT_EQ(captions, (std::vector<std::string>{"3941", "3940", "3941", "3941", "3940", "3941"}));
    // Outside any TModalRunnerScope, Edit raises EInvalidOperation, and the combo's items keep
    // their initial text.
    EXPECT_THROW(comboEditor.Edit(), EInvalidOperation);
    EXPECT_THROW(itemsEditor.Edit(), EInvalidOperation);
    EXPECT_EQ(Narrow(Combo->Items().Text()), "one\r\ntwo\r\n");
}

} // namespace
} // namespace vgl
