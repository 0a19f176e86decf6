// The view and barcode component editors: their menus and commands over a designer's selection.

#include "report/ui/view_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/menus.h"
#include "platform/controls/modal_runner.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/barcode_view.h"
#include "report/model/hyperlink.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/selected_objects.h"
#include "report/ui/barcode_editor.h"
#include "report/ui/editor_forms.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A page with the memos Memo1 and Memo2 and the barcode view BarCode1, all three selected in a
/// designer; a barcode editor of BarCode1.
class ViewEditorTest : public ::testing::Test {
protected:
    // The three initializers run once for the whole suite, before any fixture builds a report
    // object: foundation first, then the script engine, then the report model.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }

    // The report is the page's parent and the page is each view's parent. All three views are
    // selected before the editor is built, so every command the editor executes has the whole
    // selection to act on.
    ViewEditorTest() {
        auto* page = new TfrxReportPage(&Report);
        page->SetName(u"Page1");
        Memo1 = Add<TfrxMemoView>(page, u"Memo1");
        Memo2 = Add<TfrxMemoView>(page, u"Memo2");
        Barcode = Add<TfrxBarCodeView>(page, u"BarCode1");
        Designer.SetPage(page);
        for (TfrxView* view : Views())
            Designer.SelectedObjects().Add(view);
        // The editor is bound to BarCode1 alone but also takes the designer and the popup menu.
        // Its menu items go into Menu, and its commands reach the designer's selection.
        Editor = std::make_unique<TfrxBarcodeEditor>(Barcode, &Designer, &Menu);
    }

    template <class T> static T* Add(TfrxComponent* parent, const String& name) {
        auto* view = new T(parent);
        view->SetName(name);
        return view;
    }
    // This order is the order of the letters States writes: Memo1, Memo2, BarCode1.
    std::vector<TfrxView*> Views() const { return {Memo1, Memo2, Barcode}; }

    /// Every view's state for `tag`, one letter each: "1"/"0" for a flag, the shift mode's number.
    std::string States(int tag) const {
        std::string text;
        for (const TfrxView* view : Views()) {
            // Both shift tags write the same ShiftMode number. The two barcode tags write "-" for
            // views that are not barcodes. Any other tag, such as 99 in UnknownTag, falls through
            // to the hyperlink, written "." while empty, so three untouched views give "...".
            switch (tag) {
            case vecShiftAlways:
            case vecShiftWhenOverlapped:
                text += std::to_string(int(view->ShiftMode()));
                break;
            case vecVisible:
                text += view->Visible() ? "1" : "0";
                break;
            case vecPrintable:
                text += view->Printable() ? "1" : "0";
                break;
            case becCalcCheckSum:
                text += dynamic_cast<const TfrxBarCodeView*>(view) ? (Barcode->CalcCheckSum() ? "1" : "0") : "-";
                break;
            case becShowText:
                text += dynamic_cast<const TfrxBarCodeView*>(view) ? (Barcode->ShowText() ? "1" : "0") : "-";
                break;
            default:
                text += view->Hyperlink()->Value().empty() ? "." : StringToUtf8(view->Hyperlink()->Value());
            }
        }
        return text;
    }

    /// Runs the hyperlink editor steps: OK with `url` typed, or Cancel; counts the forms shown.
    std::unique_ptr<TModalRunnerScope> HyperlinkAnswer(bool confirm, const String& url = {}) {
        // While the runner is active, each modal form shown runs this step. It counts the form and
        // casts it to the hyperlink editor form, so any other form makes the cast throw. It then
        // types url and clicks OK or Cancel.
        auto runner = std::make_shared<TScriptedModalRunner>();
        runner->Then([this, confirm, url](TCustomForm& form) {
            ++Shown;
            auto& editor = dynamic_cast<TfrxHyperlinkEditorForm&>(form);
            editor.UrlE->SetText(url);
            (confirm ? editor.OKB : editor.CancelB)->Click();
        });
        // The caller keeps the returned scope alive for as long as the step should answer forms.
        return std::make_unique<TModalRunnerScope>(runner);
    }

    // Members are initialized in declaration order, so Log and Report exist before the Designer
    // that takes both. Editor is declared last, so it is destroyed first, while the designer and
    // menu it points to still exist.
    TfrxReport Report{nullptr};
    TfrxMemoView* Memo1;
    TfrxMemoView* Memo2;
    TfrxBarCodeView* Barcode;
    std::vector<std::string> Log;
    test::TRecordingDesigner Designer{Log, &Report};
    TPopupMenu Menu{nullptr};
    std::unique_ptr<TfrxBarcodeEditor> Editor;
    // Incremented by the hyperlink step once for each form shown.
    int Shown = 0;
};

std::vector<std::string> MenuLines(const TMenu& menu) {
    // Each line holds the caption, the tag and " x" when the item is checked, e.g. "mvShiftOver 52
    // x".
    std::vector<std::string> lines;
    for (int i = 0; i < menu.Items().Count(); ++i) {
        const TMenuItem& item = *menu.Items().Items(i);
        lines.push_back(StringToUtf8(item.Caption()) + " " + std::to_string(item.Tag()) + (item.Checked() ? " x" : ""));
    }
    return lines;
}

TEST_F(ViewEditorTest, MenusListTheBarcodeItemsFirst) {
    Barcode->SetCalcCheckSum(true);
    Barcode->SetShowText(false);
    Barcode->SetShiftMode(smWhenOverlapped);
    Barcode->SetPrintable(false);
    // The settings are CalcCheckSum on, ShowText off, shift mode smWhenOverlapped and Printable
    // off. So only the checksum, shift-over and visible items are checked, and the barcode's own
    // items with tags 1 and 2 come before the view items 51 to 54.
    Editor->GetMenuItems();
    EXPECT_EQ(MenuLines(Menu), (std::vector<std::string>{"bcCalcChecksum 1 x", "bcShowText 2", "mvShift 51",
                                                         "mvShiftOver 52 x", "mvVisible 53 x", "mvPrintable 54"}));
    // A plain view editor on Memo1, with default properties, lists only the four view items, with
    // shift, visible and printable checked.
    TPopupMenu memoMenu(nullptr);
    TfrxViewEditor memoEditor(Memo1, &Designer, &memoMenu);
    memoEditor.GetMenuItems();
    EXPECT_EQ(MenuLines(memoMenu),
              (std::vector<std::string>{"mvShift 51 x", "mvShiftOver 52", "mvVisible 53 x", "mvPrintable 54 x"}));
    // Only the barcode editor reports an editor of its own.
    EXPECT_TRUE(Editor->HasEditor());
    EXPECT_FALSE(memoEditor.HasEditor());
}

struct TCommandCase {
    const char* Name;
    int Tag;
    bool Checked;
    bool Answer;
    const char* States; // Memo1, Memo2, BarCode1 afterwards
};

class ViewEditorCommand : public ViewEditorTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(ViewEditorCommand, AppliesToEverySelectedView) {
    const TCommandCase& c = GetParam();
    // Execute answers whether the tag was handled. States then reads the result in every view, not
    // just in BarCode1.
    EXPECT_EQ(Editor->Execute(c.Tag, c.Checked), c.Answer);
    EXPECT_EQ(States(c.Tag), c.States);
}

// The defaults: shift smAlways (1), visible, printable, CalcCheckSum off, ShowText on.
const TCommandCase kCommandCases[] = {
    {"InvisibleAll", vecVisible, false, true, "000"},
    {"NotPrintable", vecPrintable, false, true, "000"},
    {"ShiftAlwaysOff", vecShiftAlways, false, true, "000"},
    {"ShiftWhenOverlapped", vecShiftWhenOverlapped, true, true, "222"},
    {"ShiftWhenOverlappedOff", vecShiftWhenOverlapped, false, true, "000"},
    {"CalcCheckSumOnlyTheBarcode", becCalcCheckSum, true, true, "--1"},
    {"ShowTextOff", becShowText, false, true, "--0"},
    {"UnknownTag", 99, true, false, "..."},
};
// Unchecking either shift item sets every view's mode to 0, and checking shift-when-overlapped
// sets 2 everywhere. The barcode flags change only BarCode1. The unknown tag 99 is refused and
// leaves each view as it was.
INSTANTIATE_TEST_SUITE_P(Rows, ViewEditorCommand, ::testing::ValuesIn(kCommandCases), test::RowName());

TEST_F(ViewEditorTest, AHiddenSelectionThenTheBarcodeCommand) {
    // The selection is hidden first, then a barcode command runs; the second command must leave
    // all three views hidden.
    EXPECT_TRUE(Editor->Execute(vecVisible, false));
    EXPECT_EQ(States(vecVisible), "000");
    EXPECT_TRUE(Editor->Execute(becCalcCheckSum, true));
    EXPECT_EQ(States(becCalcCheckSum), "--1");
    EXPECT_EQ(States(vecVisible), "000");
}

TEST_F(ViewEditorTest, RestrictedViewsTakeNoCommand) {
    for (TfrxView* view : Views())
        view->SetRestrictions({rfDontModify});
    // The step is installed with OK and a URL, so an editor that opened would change the
    // hyperlink.
    const auto scope = HyperlinkAnswer(true, u"https://example.org");
    for (int tag : std::initializer_list<int>{becCalcCheckSum, becShowText, vecHyperlink, vecShiftAlways,
                                              vecShiftWhenOverlapped, vecVisible, vecPrintable})
        for (bool checked : {false, true}) {
            // Every tag, with both checked values, must be refused and leave its state string
            // unchanged.
            const std::string before = States(tag);
            EXPECT_FALSE(Editor->Execute(tag, checked)) << tag << " " << checked;
            EXPECT_EQ(States(tag), before) << tag << " " << checked;
        }
    EXPECT_EQ(Shown, 0); // the hyperlink editor never opened on the restricted view
    EXPECT_EQ(Barcode->Hyperlink()->Value(), u"");
}

TEST_F(ViewEditorTest, HyperlinkCommandEditsOnceAndCopiesToTheSelection) {
    // Only Memo2 is restricted, so the copy skips it while Memo1 and BarCode1 take the URL.
    Memo2->SetRestrictions({rfDontModify});
    {
        // The inner block ends this Cancel scope before the OK scope below is installed.
        const auto scope = HyperlinkAnswer(false, u"https://example.org");
        // Cancel makes Execute answer false, and no view gets a hyperlink.
        EXPECT_FALSE(Editor->Execute(vecHyperlink, false));
    }
    EXPECT_EQ(States(vecHyperlink), "...");
    const auto scope = HyperlinkAnswer(true, u"https://example.org");
    EXPECT_TRUE(Editor->Execute(vecHyperlink, false));
    // Memo2's "." sits between the two copies of the URL.
    EXPECT_EQ(States(vecHyperlink), "https://example.org.https://example.org");
    // One form is shown per command, not per view: two Execute calls, two forms.
    EXPECT_EQ(Shown, 2);
}

} // namespace
} // namespace vgl
