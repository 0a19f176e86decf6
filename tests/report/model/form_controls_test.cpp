// The check box, list box and combo box views: defaults, data, the item-index rule, the list
// box's scroll bar and mouse handling, the combo box's drop-down model, registration, storage,
// and their drawing compared with committed pictures at two scales.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/check_box_view.h"
#include "report/model/combo_box_in_place_editor.h"
#include "report/model/component_editors.h"
#include "report/model/data_set.h"
#include "report/model/engine.h"
#include "report/model/fills.h"
#include "report/model/form_control_registration.h"
#include "report/model/list_control_view.h"
#include "report/model/memo_view.h"
#include "report/model/object_registries.h"
#include "report/model/outline.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/vertical_scroll_bar.h"
#include "script/engine/initialization.h"
#include "tests/report/model/engine_services.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

class FormControls : public ::testing::Test {
protected:
    // Runs once for the suite; the label fonts are registered here for the drawing tests.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
};

// The views' mouse handlers check EventSender; esPreview marks an event as coming from the
// preview.
TfrxInteractiveEventsParams PreviewEvent() {
    TfrxInteractiveEventsParams params;
    params.EventSender = esPreview;
    return params;
}

// Creates a T under `parent`, names it and sets its bounds in one step.
template <class T>
T* Add(TfrxComponent* parent, const String& name, long double l, long double t, long double w, long double h) {
    auto* view = new T(parent);
    view->SetName(name);
    view->SetBounds(l, t, w, h);
    return view;
}

// ---- Check box -------------------------------------------------------------------------------

TEST_F(FormControls, ANewCheckBoxIsACheckedFiveMillimetreCross) {
    TfrxCheckBoxView box(nullptr);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(box.CheckStyle(), csCross);
    EXPECT_EQ(box.UncheckStyle(), usEmpty);
    EXPECT_EQ(box.CheckColor(), clBlack);
    // 5 mm at 96 pixels per inch: 5 / 25.4 × 96 ≈ 18.89765.
    EXPECT_NEAR(double(box.Width()), 18.89765, 1e-9);
    EXPECT_NEAR(double(box.Height()), 18.89765, 1e-9);
    // By default the box can be edited only in the preview.
    EXPECT_EQ(box.Editable(), TfrxEditableRights{ferAllowInPreview});
    EXPECT_EQ(box.GetDescription(), u"obChBox");
}

struct TCheckDataCase {
    const char* Name;
    Variant Field;     // used when Expression is empty
    String Expression; // evaluated by the report
    bool Checked;
};

class CheckBoxData : public FormControls, public ::testing::WithParamInterface<TCheckDataCase> {};

TEST_P(CheckBoxData, SetsCheckedFromTheFieldOrTheExpression) {
    const TCheckDataCase& c = GetParam();
    TfrxReport report;
    auto* page = Add<TfrxReportPage>(&report, u"Page1", 0, 0, 0, 0);
    auto* box = Add<TfrxCheckBoxView>(page, u"Check1", 0, 0, 20, 20);
    // The box starts in the opposite state, so the check proves that GetData set it.
    box->SetChecked(!c.Checked);
    // A one-row table with the field Flag; First moves to that row so GetData can read it.
    test::TTableDataSet data(nullptr, u"Rows", {u"Flag"}, std::vector<test::TRow>{{c.Field}});
    data.First();
    // With no expression the box reads the Flag field; otherwise the report evaluates the
    // expression, which is why the box sits on a page of a report.
    if (c.Expression.empty()) {
        box->SetDataSet(&data);
        box->SetDataField(u"Flag");
    } else {
        box->SetExpression(c.Expression);
    }
    box->GetData();
    EXPECT_EQ(box->Checked(), c.Checked);
}

// A Null field counts as false, and any non-zero number counts as true.
const TCheckDataCase kCheckData[] = {
    {"TrueField", Variant(true), u"", true},       {"FalseField", Variant(false), u"", false},
    {"NullFieldIsFalse", Null(), u"", false},      {"NonZeroNumber", Variant(5), u"", true},
    {"TrueExpression", Variant(), u"1 = 1", true}, {"FalseExpression", Variant(), u"1 = 2", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, CheckBoxData, ::testing::ValuesIn(kCheckData), test::RowName());

TEST_F(FormControls, ACheckBoxFieldThatIsNoBooleanRaises) {
    TfrxCheckBoxView box(nullptr);
    test::TTableDataSet data(nullptr, u"Rows", {u"Flag"}, std::vector<test::TRow>{{Variant(u"maybe")}});
    data.First();
    box.SetDataSet(&data);
    box.SetDataField(u"Flag");
    // The string "maybe" cannot be read as a boolean, so GetData must throw.
    EXPECT_ANY_THROW(box.GetData());
}

TEST_F(FormControls, TwoPreviewClicksRestoreTheFirstStateAndTheDesignerChangesNothing) {
    TfrxCheckBoxView box(nullptr);
    TfrxInteractiveEventsParams params = PreviewEvent();
    // A new box is checked, so the first preview click unchecks it. MouseDown returns false and
    // sets Refresh and Modified.
    EXPECT_FALSE(box.MouseDown(5, 5, mbLeft, {}, params));
    EXPECT_FALSE(box.Checked());
    EXPECT_TRUE(params.Refresh);
    EXPECT_TRUE(params.Modified);
    box.MouseDown(5, 5, mbLeft, {}, params);
    EXPECT_TRUE(box.Checked());

    TfrxCheckBoxView designed(nullptr);
    // In design mode, with default event parameters, a click leaves the box checked and does not
    // set Modified.
    designed.SetIsDesigning(true);
    TfrxInteractiveEventsParams designer;
    designed.MouseDown(5, 5, mbLeft, {}, designer);
    EXPECT_TRUE(designed.Checked());
    EXPECT_FALSE(designer.Modified);
}

// ---- Item index and data ---------------------------------------------------------------------

struct TIndexCase {
    const char* Name;
    int Items;
    int Start;
    int Set;
    int Expected;
};

class ItemIndexRule : public FormControls, public ::testing::WithParamInterface<TIndexCase> {};

// SetItemIndex takes only an index from 0 to Items − 1. Any other value keeps the previous index,
// and with no items the index stays at −1.
TEST_P(ItemIndexRule, TakesOnlyAnExistingItem) {
    const TIndexCase& c = GetParam();
    TfrxListBoxView list(nullptr);
    for (int i = 0; i < c.Items; ++i)
        list.Items().Add(u"item" + IntToStr(i));
    list.SetItemIndex(c.Start);
    list.SetItemIndex(c.Set);
    EXPECT_EQ(list.ItemIndex(), c.Expected);
}

// For example, with three items, 5 and −1 are refused and 2 is taken.
const TIndexCase kIndexCases[] = {
    {"FiveOfThreeKeepsTheOld", 3, 1, 5, 1},
    {"MinusOneOfThreeKeepsTheOld", 3, 2, -1, 2},
    {"LastIsTaken", 3, 0, 2, 2},
    {"NoItemsGiveMinusOne", 0, -1, 0, -1},
};
INSTANTIATE_TEST_SUITE_P(Rows, ItemIndexRule, ::testing::ValuesIn(kIndexCases), test::RowName());

TEST_F(FormControls, ComboIndexSetsTheTextAndDropDownCountStaysAtLeastTwo) {
    TfrxComboBoxView combo(nullptr);
    combo.SetItemsText(u"a\r\nb\r\nc");
    // Setting the index also sets Text; the out-of-range 7 keeps both index 1 and "b".
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.Text(), u"b");
    combo.SetItemIndex(7);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(combo.Text(), u"b");
    // A drop-down count below two is raised to two. A new combo box has six.
    combo.SetDropDownCount(1);
    EXPECT_EQ(combo.DropDownCount(), 2);
    combo.SetDropDownCount(9);
    EXPECT_EQ(combo.DropDownCount(), 9);
    EXPECT_EQ(TfrxComboBoxView(nullptr).DropDownCount(), 6);
}

// A data set whose field "Blob" is a BLOB holding two lines.
class TBlobDataSet : public test::TTableDataSet {
public:
    using TTableDataSet::TTableDataSet;
    // Matches "Blob" ignoring letter case.
    bool IsBlobField(const String& field) override { return SameText(field, u"Blob"); }
    // Fills only a TStrings target, replacing its text with two lines; any other target is left
    // untouched.
    void AssignBlobTo(const String&, TObject* target) override {
        if (auto* lines = dynamic_cast<TStrings*>(target))
            lines->SetText(u"first\r\nsecond");
    }
};

struct TItemsDataCase {
    const char* Name;
    String Field;     // empty: no data field
    String ItemsText; // before
    int Instances;    // GetData calls
    String Expected;  // ItemsText after
};

class ListItemsData : public FormControls, public ::testing::WithParamInterface<TItemsDataCase> {};

TEST_P(ListItemsData, FillsTheItems) {
    const TItemsDataCase& c = GetParam();
    TfrxReport report;
    auto* page = Add<TfrxReportPage>(&report, u"Page1", 0, 0, 0, 0);
    // The list sits on a page of a report so that bracketed expressions in its items can be
    // evaluated.
    auto* list = Add<TfrxListBoxView>(page, u"List1", 0, 0, 100, 60);
    list->SetItemsText(c.ItemsText);
    // The rows give only Name values; the Blob field's text comes from AssignBlobTo.
    TBlobDataSet data(nullptr, u"Rows", {u"Name", u"Blob"},
                      std::vector<test::TRow>{{Variant(u"Ann")}, {Variant(u"Bo")}, {Variant(u"Cy")}});
    data.First();
    if (!c.Field.empty()) {
        list->SetDataSet(&data);
        list->SetDataField(c.Field);
    }
    // Each GetData is followed by Next, so each call reads the next row.
    for (int i = 0; i < c.Instances; ++i) {
        list->GetData();
        data.Next();
    }
    EXPECT_EQ(list->ItemsText(), c.Expected);
}

// A Name field adds one item for each call, so three calls give "Ann\r\nBo\r\nCy\r\n". A Blob
// field replaces the old items with its lines. With no field, "[1+1]" becomes "2", and an unclosed
// bracket is kept as text. ItemsText always ends with a line break.
const TItemsDataCase kItemsData[] = {
    {"FieldAddsOneItemPerInstance", u"Name", u"", 3, u"Ann\r\nBo\r\nCy\r\n"},
    {"BlobIsCopied", u"Blob", u"old", 1, u"first\r\nsecond\r\n"},
    {"ExpressionBecomesItsValue", u"", u"[1+1]\r\nplain", 1, u"2\r\nplain\r\n"},
    {"UnclosedBracketStays", u"", u"a [1+1", 1, u"a [1+1\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ListItemsData, ::testing::ValuesIn(kItemsData), test::RowName());

TEST_F(FormControls, FillMemoCopiesTheLookAndFixesTheTextSettings) {
    TfrxReportPage page(nullptr);
    auto* list = Add<TfrxListBoxView>(&page, u"List1", 12, 14, 90, 60);
    list->SetItemsText(u"a\r\nb\r\nc");
    list->SetColor(clYellow);
    list->Font().SetSize(14);
    list->SetTopLineIndex(0);
    TfrxMemoView memo(nullptr);
    // FillMemo copies the parent, position, colour and font into the memo. It also sets fixed text
    // settings: a font of its own, no word wrap, gaps of 1 and 0, and the default character set.
    list->FillMemo(memo);
    EXPECT_EQ(memo.Parent(), &page);
    EXPECT_EQ(memo.Left(), 12);
    EXPECT_EQ(memo.Top(), 14);
    EXPECT_EQ(memo.Color(), clYellow);
    EXPECT_EQ(memo.Font().GetSize(), 14);
    EXPECT_FALSE(memo.ParentFont());
    EXPECT_FALSE(memo.WordWrap());
    EXPECT_EQ(memo.GapX(), 1);
    EXPECT_EQ(memo.GapY(), 0);
    EXPECT_TRUE(memo.UseDefaultCharset());
    EXPECT_EQ(memo.Text(), u"a\r\nb\r\nc\r\n");
    // Removes the parent that FillMemo set, so the stack memo is not a child of the stack page
    // when both go out of scope.
    memo.SetParent(nullptr);

    TfrxComboBoxView combo(nullptr);
    combo.SetText(u"shown");
    TfrxMemoView comboMemo(nullptr);
    // A combo box fills the memo with its Text, not with its items.
    combo.FillMemo(comboMemo);
    EXPECT_EQ(comboMemo.Text(), u"shown\r\n");
}

// ---- Scroll bar ------------------------------------------------------------------------------

// 20 lines of which 5 fit: a 100-pixel box whose lines need 400; the thumb is 25 pixels tall and
// moves 5 pixels per line over 15 top positions.
TfrxVerticalScrollBar TwentyInFive(int top = 0) {
    TfrxVerticalScrollBar bar;
    // Arguments: the box rectangle, 20 items, 100 pixels visible and 400 pixels of content, then 1
    // and 1.
    bar.Init(Rect(0, 0, 100, 100), 20, 100, 400, 1, 1);
    bar.SetTopLineIndex(top);
    return bar;
}

TEST_F(FormControls, ScrollBarThumbForTwentyItemsInFiveLines) {
    TfrxVerticalScrollBar bar = TwentyInFive(3);
    EXPECT_TRUE(bar.IsVisible());
    // The strip is the right-most 20 pixels of the box.
    EXPECT_EQ(bar.StripRect(), Rect(80, 0, 100, 100));
    EXPECT_DOUBLE_EQ(double(bar.ThumbHeight()), 25);
    EXPECT_EQ(bar.MaxTopIndex(), 15);
    EXPECT_DOUBLE_EQ(double(bar.Step()), 5);
    EXPECT_DOUBLE_EQ(double(bar.ThumbTop()), 15);
    TfrxVerticalScrollBar fits;
    // 60 pixels of content fit in 100, so there is no scroll bar.
    fits.Init(Rect(0, 0, 100, 100), 3, 100, 60, 1, 1);
    EXPECT_FALSE(fits.IsVisible());
}

struct TScrollCase {
    // Name is the test name; Start is the first top line; Act drives the bar; Top is the top line
    // expected afterwards.
    const char* Name;
    int Start;
    std::function<void(TfrxVerticalScrollBar&)> Act;
    int Top;
};

class ScrollBarRules : public FormControls, public ::testing::WithParamInterface<TScrollCase> {};

TEST_P(ScrollBarRules, MoveTheTopLine) {
    TfrxVerticalScrollBar bar = TwentyInFive(GetParam().Start);
    GetParam().Act(bar);
    EXPECT_EQ(bar.TopLineIndex(), GetParam().Top);
}

// The thumb of top line 4 spans y 20 … 45.
const TScrollCase kScrollCases[] = {
    {"PressAboveTheThumb", 4, [](auto& b) { b.DoMouseDown(90, 5); }, 3},
    {"PressBelowTheThumb", 4, [](auto& b) { b.DoMouseDown(90, 80); }, 5},
    {"PressBelowRepeatsWhileStayingBelow", 4,
     [](auto& b) {
         // The press moves the top line from 4 to 5, with the thumb at 25…50. Each move that stays
         // below the thumb repeats the step: y 81 gives 6 (thumb 30…55), and y 82 gives 7.
         b.DoMouseDown(90, 80);
         b.DoMouseMove(90, 81);
         b.DoMouseMove(90, 82);
     },
     7},
    {"DragByTwoSteps", 4,
     [](auto& b) {
         // Dragging the thumb from y 30 to 40 is 10 pixels, or two steps of 5, so the top line
         // goes from 4 to 6.
         b.DoMouseDown(90, 30);
         b.DoMouseMove(90, 40);
     },
     6},
    {"DragUpByTwoSteps", 4,
     [](auto& b) {
         b.DoMouseDown(90, 30);
         b.DoMouseMove(90, 20);
     },
     2},
    {"DragAfterReleaseDoesNothing", 4,
     [](auto& b) {
         // After DoMouseUp the bar no longer follows the pointer.
         b.DoMouseDown(90, 30);
         b.DoMouseUp();
         b.DoMouseMove(90, 60);
     },
     4},
    {"WheelActsOnEveryThirdEvent", 4,
     [](auto& b) {
         // Only every third wheel event moves the bar, so two events leave the top line at 4.
         b.DoMouseWheel(-120);
         b.DoMouseWheel(-120);
     },
     4},
    {"ThirdWheelEventMovesDown", 4,
     [](auto& b) {
         for (int i = 0; i < 3; ++i)
             b.DoMouseWheel(-120);
     },
     5},
    {"SixWheelEventsUpMoveTwo", 4,
     [](auto& b) {
         // Six events upwards act twice: 4 → 2.
         for (int i = 0; i < 6; ++i)
             b.DoMouseWheel(120);
     },
     2},
    {"ClampedAtTheTop", 0,
     [](auto& b) {
         b.DoMouseDown(90, 5);
         b.SetTopLineIndex(-3);
     },
     0},
    {"ClampedAtTheBottom", 15,
     [](auto& b) {
         // At top 15, a press below the thumb and a top line of 40 both stay at MaxTopIndex 15.
         b.DoMouseDown(90, 99);
         b.SetTopLineIndex(40);
     },
     15},
    {"DragClampedAtTheBottom", 4,
     [](auto& b) {
         b.DoMouseDown(90, 30);
         b.DoMouseMove(90, 400);
     },
     15},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScrollBarRules, ::testing::ValuesIn(kScrollCases), test::RowName());

TEST_F(FormControls, ADraggedThumbFollowsThePointerWithinTheStrip) {
    TfrxVerticalScrollBar bar = TwentyInFive(4);
    bar.DoMouseDown(90, 30);
    // The thumb moves by the pointer's offset: it starts at 20, and a move of 7 pixels puts it at
    // 27.
    bar.DoMouseMove(90, 37);
    EXPECT_DOUBLE_EQ(double(bar.ThumbTop()), 27);
    bar.DoMouseMove(90, -50);
    EXPECT_DOUBLE_EQ(double(bar.ThumbTop()), 0);
    // The thumb is held between 0 and 100 − 25 = 75.
    bar.DoMouseMove(90, 500);
    EXPECT_DOUBLE_EQ(double(bar.ThumbTop()), 75);
}

// ---- List box interaction --------------------------------------------------------------------

// A list box of 20 items drawn at scale 1 on a scratch canvas, so that its line bands are stored.
struct TDrawnList {
    // A 120×80 box cannot show 20 lines, so the scroll bar appears. Drawing in the constructor
    // stores the line bands that the mouse tests hit.
    explicit TDrawnList(TfrxEditableRights editable = {ferAllowInPreview}) {
        List.SetBounds(10, 10, 120, 80);
        for (int i = 0; i < 20; ++i)
            List.Items().Add(u"Item " + IntToStr(i));
        List.SetEditable(editable);
        Draw();
    }
    void Draw() {
        TCanvas canvas(&Bitmap);
        List.Draw(canvas, 1, 1, 0, 0);
    }
    // 200×120 pixels holds the box at (10, 10) with size 120×80.
    TBitmap Bitmap{200, 120};
    TfrxListBoxView List{nullptr};
};

TEST_F(FormControls, APressSelectsTheLineWhoseStoredBandHoldsIt) {
    TDrawnList drawn;
    TfrxListBoxView& list = drawn.List;
    ASSERT_TRUE(list.ScrollBar().IsVisible());
    // The list is drawn again so the stored bands start at the new top line, 2.
    list.SetTopLineIndex(2);
    drawn.Draw();
    const std::vector<int> bands = list.LineY();
    ASSERT_EQ(bands.size(), 19u); // the 18 lines from the top line on, and the closing entry
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
        // Both the first and the last pixel row of band i select item i + 2, the top line's
        // offset.
        for (int y : {bands[i], bands[i + 1] - 1}) {
            TfrxInteractiveEventsParams params = PreviewEvent();
            // The index is reset to 0 before each press, so each selection shows as a change.
            list.SetItemIndex(0);
            EXPECT_TRUE(list.MouseDown(20, y, mbLeft, {}, params));
            EXPECT_EQ(list.ItemIndex(), int(i) + 2) << y;
            EXPECT_TRUE(params.Modified);
            list.MouseUp(20, y, mbLeft, {}, params);
        }
    }
    // Outside the stored bands nothing is selected.
    for (int y : {bands.front() - 1, bands.back()}) {
        TfrxInteractiveEventsParams params = PreviewEvent();
        list.SetItemIndex(19);
        list.MouseDown(20, y, mbLeft, {}, params);
        EXPECT_EQ(list.ItemIndex(), 19) << y;
        EXPECT_FALSE(params.Modified);
        list.MouseUp(20, y, mbLeft, {}, params);
    }
}

TEST_F(FormControls, ListBoxPressesOnTheBarScrollAndTheWheelActsOnEveryThirdTurn) {
    TDrawnList drawn;
    TfrxListBoxView& list = drawn.List;
    const TRect strip = list.ScrollBar().StripRect();
    TfrxInteractiveEventsParams params = PreviewEvent();
    // A press near the bottom of the strip lies below the thumb, so the top line moves one step,
    // to 1, and the bar takes the mouse capture.
    list.MouseDown(strip.Left + 5, strip.Bottom - 2, mbLeft, {}, params);
    EXPECT_EQ(list.TopLineIndex(), 1);
    EXPECT_TRUE(list.ScrollBar().MouseCaptured());
    // A move without the button held acts as the release.
    list.MouseMove(strip.Left + 5, strip.Bottom - 2, {}, params);
    EXPECT_FALSE(list.ScrollBar().MouseCaptured());
    // A press on the bar selects no item.
    EXPECT_EQ(list.ItemIndex(), -1);
    // Five wheel events act only once, on the third, so the top line goes from 1 to 2 and the memo
    // text starts at "Item 2".
    for (int i = 0; i < 5; ++i)
        list.MouseWheel({}, -120, Point(0, 0), params);
    EXPECT_EQ(list.TopLineIndex(), 2);
    EXPECT_EQ(list.MemoText().substr(0, 6), u"Item 2");
}

TEST_F(FormControls, APreviewEventWithoutPreviewEditingChangesNothing) {
    // Empty editable rights: preview events must change neither the selection nor the scroll
    // position.
    TDrawnList drawn(TfrxEditableRights{});
    TfrxListBoxView& list = drawn.List;
    TfrxInteractiveEventsParams params = PreviewEvent();
    EXPECT_FALSE(list.MouseDown(20, list.LineY()[1], mbLeft, {}, params));
    // Three wheel events would be enough to move one line if editing were allowed.
    for (int i = 0; i < 3; ++i)
        list.MouseWheel({}, -120, Point(0, 0), params);
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.TopLineIndex(), 0);
    EXPECT_FALSE(params.Refresh);
    EXPECT_FALSE(params.Modified);
}

// A list box bound to a data field shows the field reference in every drawing and keeps its items.
TEST_F(FormControls, ADataFieldListBoxDrawsItsFieldReferenceAndKeepsItsItems) {
    test::TTableDataSet data(nullptr, u"Orders", {u"Item"}, std::vector<test::TRow>{{Variant(u"x")}});
    TfrxListBoxView list(nullptr);
    list.SetBounds(10, 10, 150, 60);
    list.SetItemsText(u"kept 1\r\nkept 2\r\nkept 3");
    list.SetDataSet(&data);
    list.SetDataField(u"Item");
    TBitmap bitmap(200, 100);
    TCanvas canvas(&bitmap);
    list.Draw(canvas, 1, 1, 0, 0);
    // A list bound to a field draws a single line, the field reference. Its own items stay
    // unchanged.
    EXPECT_EQ(list.LineY().size(), 2u); // one line and the closing entry
    EXPECT_EQ(list.ItemsText(), u"kept 1\r\nkept 2\r\nkept 3\r\n");
}

// ---- Combo drop-down -------------------------------------------------------------------------

TEST_F(FormControls, TheDropDownListsItsItemsAndChoosingAndFinishingUpdateTheCombo) {
    TfrxComboBoxView combo(nullptr);
    combo.SetBounds(10, 10, 120, 22);
    for (int i = 0; i < 10; ++i)
        combo.Items().Add(u"Choice " + IntToStr(i));
    TBitmap bitmap(200, 60);
    TCanvas canvas(&bitmap);
    // Drawing first makes ContentHeight known, and the editor's item height depends on it.
    combo.Draw(canvas, 1, 1, 0, 0);
    ASSERT_GT(combo.ContentHeight(), 0);

    TfrxComboBoxInPlaceEditor editor(&TfrxComboBoxView::StaticClassInfo(), nullptr);
    editor.SetComponent(&combo);
    // The last argument, 1.5, is the scale used for the drop-down's sizes.
    editor.SetOffset(0, 0, 1.5L);
    editor.EditInPlace(nullptr, TRect());
    ASSERT_TRUE(editor.DroppedDown());
    // Six lines: the combo box's DropDownCount of 6 out of its ten items.
    EXPECT_EQ(editor.LineCount(), 6);
    // Item height = ceil((ContentHeight + 3) × 1.5).
    EXPECT_EQ(editor.ItemHeight(), int(std::ceil((combo.ContentHeight() + 3) * 1.5L)));
    EXPECT_EQ(editor.ListHeight(), 6 * editor.ItemHeight());
    EXPECT_EQ(editor.ListItems().Count(), 10);
    EXPECT_EQ(editor.ListColor(), clWhite); // the view's clNone

    // Choosing an item sets both ItemIndex and Text on the combo box.
    EXPECT_TRUE(editor.ChooseItem(4));
    EXPECT_EQ(combo.ItemIndex(), 4);
    EXPECT_EQ(combo.Text(), u"Choice 4");
    int finished = 0;
    editor.OnFinishInPlace = [&](TfrxComponent* sender, bool refresh, bool modified) {
        ++finished;
        EXPECT_EQ(sender, &combo);
        EXPECT_TRUE(refresh);
        EXPECT_TRUE(modified);
    };
    // Finishing calls OnFinishInPlace once and marks the combo box for redrawing.
    EXPECT_TRUE(editor.EditInPlaceDone());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(combo.NeedsRedraw());

    // Preview positions are moved by the offsets of the last drawing.
    combo.Draw(canvas, 1, 1, 5, 7);
    // The offsets of this drawing are added, then rounded: 10.4 + 5 → 15 and 3.6 + 7 → 11.
    EXPECT_EQ(combo.PreviewCoordinates(10.4L, 3.6L), Point(15, 11));
    TfrxInteractiveEventsParams params = PreviewEvent();
    // The first move after the edit requests a refresh and clears NeedsRedraw; the next move
    // requests none.
    combo.MouseMove(15, 15, {}, params);
    EXPECT_TRUE(params.Refresh);
    EXPECT_FALSE(combo.NeedsRedraw());
    TfrxInteractiveEventsParams next = PreviewEvent();
    combo.MouseMove(16, 15, {}, next);
    EXPECT_FALSE(next.Refresh);
    // The editor is detached before it is pointed at another view.
    editor.SetComponent(nullptr);

    TfrxComboBoxView few(nullptr);
    few.SetColor(clAqua);
    editor.SetComponent(&few);
    editor.EditInPlace(nullptr, TRect());
    // A combo box with no items still gets one line, and its own colour is used when it is not
    // clNone.
    EXPECT_EQ(editor.LineCount(), 1);
    EXPECT_EQ(editor.ListColor(), clAqua);
    editor.SetComponent(nullptr);
}

// ---- Registration and storage ----------------------------------------------------------------

int Entries(TClass cls) {
    // Counts how many entries in the object registry belong to `cls`.
    int n = 0;
    for (const TfrxObjectItem& item : GetObjectCollection().Items())
        n += item.ClassRef == cls;
    return n;
}

TEST_F(FormControls, TheViewsAreRegisteredOnceAndASecondStartRegistersNothingMore) {
    // Expected button image, hint and category for each view; the check box has no hint.
    struct {
        TClass Class;
        int Image;
        const char16_t* Hint;
    } const views[] = {{&TfrxCheckBoxView::StaticClassInfo(), 24, u""},
                       {&TfrxComboBoxView::StaticClassInfo(), 87, u"obComboBox"},
                       {&TfrxListBoxView::StaticClassInfo(), 86, u"obListBox"}};
    const int count = GetObjectCollection().Count();
    // The views are already registered, so starting a second time adds no entries.
    RegisterFormControlViews();
    EXPECT_EQ(GetObjectCollection().Count(), count);
    UnregisterFormControlViews(); // the second start's end leaves the first start's registrations
    for (const auto& v : views) {
        EXPECT_EQ(Entries(v.Class), 1) << StringToUtf8(v.Class->Name());
        for (const TfrxObjectItem& item : GetObjectCollection().Items())
            if (item.ClassRef == v.Class) {
                EXPECT_EQ(item.ButtonImageIndex, v.Image);
                EXPECT_EQ(item.ButtonHint, v.Hint);
                EXPECT_EQ(item.Category, TfrxObjectCategories{ctReport});
            }
        EXPECT_EQ(GetClass(v.Class->Name()), v.Class);
    }
    // These class names resolve as well.
    for (const char16_t* name : {u"TfrxCheckBoxObject", u"TfrxComboBoxObject", u"TfrxListBoxObject"})
        EXPECT_NE(GetClass(name), nullptr) << StringToUtf8(name);
    std::vector<TfrxInPlaceEditorClass> editors;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    // The combo box has exactly one in-place editor, used in both the preview and the designer.
    ASSERT_TRUE(frxComponentEditorsInstance().GetItem(u"TfrxComboBoxView", editors, visibilities));
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0], InPlaceEditorClass<TfrxComboBoxInPlaceEditor>());
    EXPECT_EQ(visibilities[0], (TfrxComponentEditorVisibility{evPreview, evDesigner}));
}

// The last withdrawal takes the views, the code-less classes and the drop-down editor away; the
// next start brings them back once each.
TEST_F(FormControls, TheLastWithdrawalRemovesWhatTheStartRegistered) {
    const TClass views[] = {&TfrxCheckBoxView::StaticClassInfo(), &TfrxComboBoxView::StaticClassInfo(),
                            &TfrxListBoxView::StaticClassInfo()};
    std::vector<TfrxInPlaceEditorClass> editors;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    // One withdrawal here removes every entry. The test registers again at the end, so later tests
    // find the views.
    UnregisterFormControlViews();
    for (TClass cls : views) {
        EXPECT_EQ(Entries(cls), 0) << StringToUtf8(cls->Name());
        EXPECT_EQ(GetClass(cls->Name()), nullptr) << StringToUtf8(cls->Name());
    }
    for (const char16_t* name : {u"TfrxCheckBoxObject", u"TfrxComboBoxObject", u"TfrxListBoxObject"})
        EXPECT_EQ(GetClass(name), nullptr) << StringToUtf8(name);
    // The lookup either fails or returns no editor.
    EXPECT_FALSE(frxComponentEditorsInstance().GetItem(u"TfrxComboBoxView", editors, visibilities) && !editors.empty());
    UnregisterFormControlViews(); // one withdrawal too many changes nothing
    RegisterFormControlViews();
    for (TClass cls : views) {
        EXPECT_EQ(Entries(cls), 1) << StringToUtf8(cls->Name());
        EXPECT_EQ(GetClass(cls->Name()), cls);
    }
    editors.clear();
    ASSERT_TRUE(frxComponentEditorsInstance().GetItem(u"TfrxComboBoxView", editors, visibilities));
    EXPECT_EQ(editors.size(), 1u);
}

using test::TEngineServices;

TEST_F(FormControls, ATemplateWithTheThreeViewsSavesLoadsAndPrepares) {
    TEngineServices services;
    TfrxReport report;
    // Silent mode is set for the report.
    report.EngineOptions()->SetSilentMode(true);
    auto* page = Add<TfrxReportPage>(&report, u"Page1", 0, 0, 0, 0);
    page->SetPaperWidth(100);
    page->SetPaperHeight(100);
    auto* box = Add<TfrxCheckBoxView>(page, u"Check1", 10, 10, 20, 20);
    box->SetCheckStyle(csPlus);
    box->SetUncheckStyle(usMinus);
    box->SetChecked(false);
    box->SetCheckColor(clRed);
    auto* list = Add<TfrxListBoxView>(page, u"List1", 10, 40, 120, 60);
    // "&" and "<>" check escaping in the saved XML; XmlLint prints nothing for a well-formed
    // document.
    list->SetItemsText(u"one\r\ntwo & <three>\r\n[1+1]");
    list->SetItemIndex(1);
    // With "<%" and "%>" as delimiters, "[1+1]" is not an expression, so the prepared list keeps
    // it as literal text.
    list->SetExpressionDelimiters(u"<%,%>");
    auto* combo = Add<TfrxComboBoxView>(page, u"Combo1", 10, 110, 120, 22);
    combo->SetItemsText(u"a\r\nb");
    combo->SetItemIndex(1);
    combo->SetDropDownCount(8);

    // The page saves, loads and saves again byte for byte.
    TMemoryStream first;
    report.SaveToStream(first);
    EXPECT_EQ(test::XmlLint(std::string(reinterpret_cast<const char*>(first.Memory()), std::size_t(first.GetSize()))),
              "");
    // The page is saved again after loading and must match this text byte for byte.
    const std::string savedPage = test::Saved(*page);
    TfrxReport loaded;
    first.SetPosition(0);
    loaded.LoadFromStream(first);
    auto* loadedPage = dynamic_cast<TfrxReportPage*>(loaded.FindObject(String(u"Page1")));
    ASSERT_NE(loadedPage, nullptr);
    EXPECT_EQ(test::Saved(*loadedPage), savedPage);
    auto* listBack = dynamic_cast<TfrxListBoxView*>(loaded.FindObject(String(u"List1")));
    ASSERT_NE(listBack, nullptr);
    EXPECT_EQ(listBack->Items().Count(), 3);
    EXPECT_EQ(listBack->ItemIndex(), 1);
    auto* comboBack = dynamic_cast<TfrxComboBoxView*>(loaded.FindObject(String(u"Combo1")));
    ASSERT_NE(comboBack, nullptr);
    EXPECT_EQ(comboBack->Text(), u"b");
    EXPECT_EQ(comboBack->DropDownCount(), 8);

    loaded.EngineOptions()->SetSilentMode(true);
    // Any preparation errors are shown in the failure message.
    ASSERT_TRUE(loaded.PrepareReport()) << StringToUtf8(loaded.Errors().Text());
    auto& pages = dynamic_cast<TfrxPreviewPages&>(*loaded.PreviewPages());
    TfrxComponent* prepared = pages.GetPage(0);
    ASSERT_NE(prepared, nullptr);
    auto* checkPrinted = dynamic_cast<TfrxCheckBoxView*>(prepared->FindObject(String(u"Check1")));
    ASSERT_NE(checkPrinted, nullptr);
    EXPECT_FALSE(checkPrinted->Checked());
    EXPECT_EQ(checkPrinted->CheckStyle(), csPlus);
    EXPECT_EQ(checkPrinted->CheckColor(), clRed);
    auto* listPrinted = dynamic_cast<TfrxListBoxView*>(prepared->FindObject(String(u"List1")));
    ASSERT_NE(listPrinted, nullptr);
    EXPECT_EQ(listPrinted->ItemsText(), u"one\r\ntwo & <three>\r\n[1+1]\r\n");
    EXPECT_EQ(listPrinted->ItemIndex(), 1);
    auto* comboPrinted = dynamic_cast<TfrxComboBoxView*>(prepared->FindObject(String(u"Combo1")));
    ASSERT_NE(comboPrinted, nullptr);
    EXPECT_EQ(comboPrinted->Text(), u"b");
}

// ---- Drawing ---------------------------------------------------------------------------------

// Every check style checked and every uncheck style unchecked; a list box of 20 items with its
// scroll bar, highlighted line and thumb; the same with the scroll bar held; a combo box.
std::unique_ptr<TBitmap> FormControlsPicture(long double scale) {
    // Every size is multiplied by the scale; DeviceInt turns the result into whole pixels.
    auto bitmap = std::make_unique<TBitmap>(DeviceInt(420 * scale), DeviceInt(150 * scale));
    TCanvas canvas(bitmap.get());
    canvas.Brush().SetData({TColor(0xE0E0E0), bsSolid});
    canvas.FillRect(Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()));
    // Check and uncheck styles are paired by index, one column per pair, 30 pixels apart. Checked
    // boxes sit at y 10, unchecked ones at y 40.
    const TfrxCheckStyle on[] = {csCross, csCheck, csLineCross, csPlus};
    const TfrxUncheckStyle off[] = {usEmpty, usCross, usLineCross, usMinus};
    for (int i = 0; i < 4; ++i) {
        for (bool checked : {true, false}) {
            TfrxCheckBoxView box(nullptr);
            box.SetLeft(10 + i * 30);
            box.SetTop(checked ? 10 : 40);
            box.SetCheckStyle(on[i]);
            box.SetUncheckStyle(off[i]);
            box.SetChecked(checked);
            box.SetCheckColor(checked ? clNavy : clMaroon);
            box.SetColor(clWhite);
            box.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
            box.Draw(canvas, scale, scale, 0, 0);
        }
    }
    for (bool held : {false, true}) {
        TfrxListBoxView list(nullptr);
        list.SetBounds(held ? 280 : 140, 10, 125, 80);
        for (int i = 0; i < 20; ++i)
            list.Items().Add(u"Item " + IntToStr(i));
        list.SetColor(clWhite);
        list.Font().SetName(u"Arial");
        list.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
        list.SetItemIndex(held ? 6 : 2);
        list.Draw(canvas, scale, scale, 0, 0);
        if (held) {
            list.SetTopLineIndex(4);
            list.ScrollBar().DoMouseDown(list.ScrollBar().StripRect().Left + 2,
                                         DeviceInt(list.ScrollBar().ThumbTop()) + 1);
        }
        list.Draw(canvas, scale, scale, 0, 0);
    }
    TfrxComboBoxView combo(nullptr);
    combo.SetBounds(10, 100, 160, 22);
    combo.SetItemsText(u"Standard\r\nExpress");
    combo.SetItemIndex(1);
    combo.SetColor(clWhite);
    combo.Font().SetName(u"Arial");
    combo.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    combo.Draw(canvas, scale, scale, 0, 0);
    return bitmap;
}

using test::ShellWithErrors;

TEST_F(FormControls, DrawingEqualsTheExpectedPictures) {
    // The test is skipped when ImageMagick's compare cannot be found.
    if (ShellWithErrors("command -v compare").empty())
        GTEST_SKIP() << "ImageMagick compare is not installed";
    // The scales are given as strings so they also name the picture files.
    for (const char* name : {"1", "3.125"}) {
        const long double scale = std::stold(name);
        auto picture = FormControlsPicture(scale);
        const std::vector<std::uint8_t> bytes = picture->SaveToBytes();
        // The process id in the file name keeps parallel runs from writing the same file.
        const std::string actual = "/tmp/form_controls_" + std::to_string(getpid()) + "_" + name + ".bmp";
        std::ofstream(actual, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/form_controls_" + name + ".png";
        // When VGL_UPDATE_EXPECTED is set, this run's picture replaces the expected one before the
        // comparison.
        if (std::getenv("VGL_UPDATE_EXPECTED"))
            ShellWithErrors("convert '" + actual + "' '" + expected + "'");
        // The AE metric counts pixels that differ; "0" means the pictures are identical.
        const std::string metric = ShellWithErrors("compare -metric AE '" + actual + "' '" + expected + "' null:");
        std::filesystem::remove(actual);
        EXPECT_EQ(metric, "0") << "scale " << name;
    }
}

// An unchecked box with usEmpty shows only its fill and frame.
TEST_F(FormControls, AnEmptyUncheckStyleDrawsOnlyFillAndFrame) {
    // Both bitmaps start with the same silver fill.
    TBitmap plain(40, 40), box(40, 40);
    for (TBitmap* b : {&plain, &box}) {
        TCanvas canvas(b);
        canvas.Brush().SetData({clSilver, bsSolid});
        canvas.FillRect(Rect(0, 0, 40, 40));
    }
    TfrxCheckBoxView check(nullptr);
    check.SetBounds(5, 5, 20, 20);
    check.SetChecked(false);
    check.SetColor(clWhite);
    check.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    TCanvas boxCanvas(&box);
    check.Draw(boxCanvas, 1, 1, 0, 0);
    // A plain view with the same bounds, colour and frame is the reference drawing.
    TfrxView bare(nullptr);
    bare.SetBounds(5, 5, 20, 20);
    bare.SetColor(clWhite);
    bare.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    TCanvas plainCanvas(&plain);
    bare.Draw(plainCanvas, 1, 1, 0, 0);
    EXPECT_EQ(box.SaveToBytes(), plain.SaveToBytes());
    // Once checked, the cross must change the picture.
    check.SetChecked(true);
    check.Draw(boxCanvas, 1, 1, 0, 0);
    EXPECT_NE(box.SaveToBytes(), plain.SaveToBytes());
}

} // namespace
} // namespace vgl
