/*
 * Tests for the drop-down data-field editor of memos. They cover the button size by screen density
 * and object height, where the popup is placed, and the rule that it opens only in the right-hand
 * strip of a memo inside a data band. They also cover the list rows and their field images,
 * binding the chosen field to the memo and to selected memos of the same class, and closing the
 * popup when another form is activated. Further tests drop data-tree nodes onto memos and pictures
 * and check their text or binding, and two pictures are compared with reference images.
 */
#include "report/ui/in_place_choice_editors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/image_list.h"
#include "report/foundation/resource_strings.h"
#include "report/ui/popup_form.h"
#include "tests/report/ui/in_place_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::InPlaceEditorsTest;

// Fixture that puts the memo at a known screen rectangle before its editor is entered.
class DataFieldEditorTest : public InPlaceEditorsTest {
protected:
    /// Gives the memo the screen rectangle whose right edge is `right` and top `top`.
    void PlaceMemo(int right, int top) {
        TBitmap bitmap(1, 1);
        // The offsets shift the memo so that its absolute right edge lands on `right` and its top
        // on `top`, at scale 1.
        Memo->BeginDraw(bitmap.Canvas(), 1, 1, right - (Memo->AbsLeft() + Memo->Width()), top - Memo->AbsTop());
    }
    // The density is set before entering, so the editor takes its sizes from it. The memo's right
    // edge ends at x 300 and its top at y 50.
    TfrxInPlaceDataFiledEditor& EnterMemo(int ppi) {
        Params.DevicePPI = ppi;
        PlaceMemo(300, 50);
        return Enter<TfrxInPlaceDataFiledEditor>(*Memo);
    }
};

struct TButtonCase {
    const char* Name;
    int PPI;
    long double Height;
    int Size;
};

class DataFieldButton : public DataFieldEditorTest, public ::testing::WithParamInterface<TButtonCase> {};

TEST_P(DataFieldButton, FollowsTheDensityAndALowObject) {
    Memo->SetHeight(GetParam().Height);
    EXPECT_EQ(EnterMemo(GetParam().PPI).GetButtonSize(), GetParam().Size);
}

// The button is 16 at 96 PPI and 24 at 144 PPI, and a low object does not shrink it at 96. At 114
// PPI, 16 × 114 / 96 gives 19, and the row expects it made even as 18.
const TButtonCase kButtonCases[] = {
    {"HighDensity", 144, 30, 24},   {"HighDensityLowObject", 144, 19, 18},
    {"Standard", 96, 30, 16},       {"StandardLowObjectKeeps16", 96, 9, 16},
    {"ExactlyAsHigh", 144, 24, 24}, {"OddSizeMadeEven", 114, 30, 18},
};
INSTANTIATE_TEST_SUITE_P(Rows, DataFieldButton, ::testing::ValuesIn(kButtonCases), test::RowName());

TEST_F(DataFieldEditorTest, ThePopupGoesBelowTheButtonAtTheRightEdge) {
    // The popup's right edge meets the memo's right edge at 300, so x = 300 − width: 160 and 90.
    // From 96 to 144 PPI the size grows by 1.5, and the top moves down by the 8 pixels the button
    // grows.
    for (const auto& [ppi, position, width, height] :
         {std::tuple{96, Point(160, 68), 140, 162}, std::tuple{144, Point(90, 76), 210, 243}}) {
        TfrxInPlaceDataFiledEditor& editor = EnterMemo(ppi);
        TPoint at;
        int w = 0, h = 0;
        editor.UpdateEditorRect();
        editor.GetPopupPlacement(at, w, h);
        EXPECT_EQ(at, position) << ppi;
        EXPECT_EQ(w, width) << ppi;
        EXPECT_EQ(h, height) << ppi;
    }
}

// The drop strip covers x 284 to 299. The memo's bottom is at 80, so y 79 is the last row inside
// it.
TEST_F(DataFieldEditorTest, ThePopupOpensOnlyInTheDropStrip) {
    Memo->SetDataSet(A);
    Memo->SetDataField(u"f2");
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    EXPECT_TRUE(editor.DrawButton());
    EXPECT_FALSE(Memo->MouseDown(283, 60, mbLeft, {}, Params)); // left of the 16-pixel strip
    EXPECT_EQ(editor.PopupForm(), nullptr);
    EXPECT_FALSE(Memo->MouseDown(299, 80, mbLeft, {}, Params)); // below the memo
    EXPECT_TRUE(Memo->MouseDown(284, 79, mbLeft, {}, Params));
    TfrxPopupForm* popup = editor.PopupForm();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Visible());
    EXPECT_EQ(popup->Owner(), Display);
    EXPECT_TRUE(editor.Locked());
    EXPECT_TRUE(editor.DrawDropDown());
    EXPECT_EQ(popup->BoundsRect(), Rect(180, 98, 320, 260)); // (160, 68) through the display's origin
    // The active rectangle is the popup's rectangle in the memo's screen coordinates, before the
    // display's origin is added.
    EXPECT_EQ(editor.GetActiveRect(), Rect(160, 68, 300, 230));
    TListBox* list = editor.ListBox();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items().Text(), u"f1\r\nf2\r\nf3\r\n");
    // The memo is bound to f2, so the list opens with the second row selected.
    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(list->ItemHeight(), 16);
    EXPECT_TRUE(Memo->MouseDown(284, 79, mbLeft, {}, Params)); // locked: nothing more opens
    EXPECT_EQ(editor.PopupForm(), popup);
}

// Paints the opened list and samples the centre of each row's image. The rows are 16 pixels high,
// so the image centres sit at y 8, 24 and 40.
TEST_F(DataFieldEditorTest, EachRowShowsTheFieldImage) {
    const test::TMainButtonImages images;
    RegisterLabelFonts(); // the rows' texts
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    ASSERT_TRUE(Memo->MouseDown(290, 60, mbLeft, {}, Params));
    TListBox& list = *editor.ListBox();
    ASSERT_EQ(list.BoundsRect(), Rect(0, 0, 140, 162));
    TBitmap bitmap(140, 162);
    list.PaintTo(bitmap.Canvas(), 0, 0);
    const TColor tile54 = TColor(0x102030 * (54 % 7 + 1) + 54); // the square inside tile 54
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(ColorToRGB(bitmap.GetPixel(8, row * 16 + 8)), ColorToRGB(tile54)) << row;
    EXPECT_NE(ColorToRGB(bitmap.GetPixel(8, 3 * 16 + 8)), ColorToRGB(tile54)); // no fourth field
}

// The selection mixes the memo, another memo of the same class, a system memo and a picture. Only
// memos of the memo's own class take the chosen field.
TEST_F(DataFieldEditorTest, AChosenFieldBindsTheMemoAndTheSelectedMemosOfItsClass) {
    auto* other = new TfrxMemoView(Band);
    other->SetParent(Band);
    auto* system = new TfrxSysMemoView(Band);
    system->SetParent(Band);
    for (TObject* object : std::initializer_list<TObject*>{Memo, other, system, Picture})
        Selection.Add(object);
    std::vector<std::string> finished;
    // Records each finish call as the sender's name followed by the flags that were set.
    Params.OnFinish = [&](TfrxComponent* sender, bool refresh, bool modified) {
        finished.push_back(StringToUtf8(sender->Name()) + (refresh ? " refresh" : "") + (modified ? " modified" : ""));
    };
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    ASSERT_TRUE(Memo->MouseDown(290, 60, mbLeft, {}, Params));
    TListBox& list = *editor.ListBox();
    const TRect row = list.ItemRect(2);
    // A click just inside the third row chooses f3.
    list.ClickAt(row.Left + 2, row.Top + 2);
    EXPECT_EQ(Memo->DataSet(), A);
    EXPECT_EQ(Memo->DataField(), u"f3");
    EXPECT_EQ(other->DataField(), u"f3");
    EXPECT_EQ(system->DataField(), u""); // another class
    EXPECT_EQ(Picture->DataField(), u"");
    EXPECT_TRUE(finished.empty()); // the popup is freed after the click's event
    // Processing messages runs the deferred release of the popup, which then reports the finish
    // once.
    Application().ProcessMessages();
    EXPECT_EQ(finished, std::vector<std::string>{"Memo1 refresh modified"});
    EXPECT_EQ(editor.PopupForm(), nullptr);
    EXPECT_FALSE(editor.Locked());
    EXPECT_FALSE(editor.DrawDropDown());
    EXPECT_TRUE(editor.GetActiveRect().IsEmpty());
}

// Activating another form hides the popup. After messages are processed it is freed and the finish
// reports it unmodified.
TEST_F(DataFieldEditorTest, WorkingElsewhereClosesThePopupUnmodified) {
    Host.Show();
    std::vector<bool> modified;
    Params.OnFinish = [&](TfrxComponent*, bool, bool m) { modified.push_back(m); };
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    ASSERT_TRUE(Memo->MouseDown(290, 60, mbLeft, {}, Params));
    EXPECT_EQ(ActiveForm(), editor.PopupForm());
    ActivateForm(&Host);
    EXPECT_FALSE(editor.PopupForm()->Visible());
    Application().ProcessMessages();
    EXPECT_EQ(editor.PopupForm(), nullptr);
    EXPECT_EQ(modified, std::vector<bool>{false});
    Host.Hide();
}

TEST_F(DataFieldEditorTest, NoDataBandNoButtonAndNoPopup) {
    // Put straight on the page, the memo has no data band around it.
    Memo->SetParent(Page);
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    EXPECT_FALSE(editor.DrawButton());
    EXPECT_FALSE(Memo->MouseDown(290, 60, mbLeft, {}, Params));
    EXPECT_EQ(editor.PopupForm(), nullptr);
    EXPECT_FALSE(editor.Locked());
}

// ---- Drops -----------------------------------------------------------------------------------

struct TDropCase {
    const char* Name;
    bool OntoMemo;
    // The nodes are selected in this order with Ctrl held.
    std::vector<int> Selected; // 0: the data set node, 1..3: f1..f3, 4: Var, 5: a node of another kind
    bool Answer;
    const char* Text; // the memo's text afterwards
    const char* DataSet;
    const char* Field;
};

class DataFieldDrop : public DataFieldEditorTest, public ::testing::WithParamInterface<TDropCase> {};

TEST_P(DataFieldDrop, BindsOrWritesReferences) {
    const TDropCase& c = GetParam();
    TDataTree tree(A);
    // The foreign node carries this data set, which the report does not list.
    TfrxUserDataSet unlisted(nullptr); // a data set the report does not list
    TTreeNode* foreign = tree.Tree.Items().AddChildObject(nullptr, u"X", &unlisted);
    std::vector<TTreeNode*> nodes;
    for (int i : c.Selected)
        nodes.push_back(i == 0 ? tree.Set : i <= 3 ? tree.Fields[std::size_t(i - 1)] : i == 4 ? tree.Var : foreign);
    tree.Tree.ClearSelection();
    for (TTreeNode* node : nodes)
        tree.Tree.Select(node, {ssCtrl});
    TfrxView* target = c.OntoMemo ? static_cast<TfrxView*>(Memo) : Picture;
    Memo->SetText(u"old");
    Memo->SetDataSet(A);
    Memo->SetDataField(u"f1");
    Picture->SetDataSet(A);
    Picture->SetDataField(u"f1");
    Params.Refresh = Params.Modified = false;
    bool accept = false;
    // DragOver accepts every row's selection at (0, 0), even those whose drop then fails.
    EXPECT_TRUE(target->DragOver(&tree.Tree, 0, 0, dsDragMove, accept, Params));
    EXPECT_TRUE(accept);
    Params.Refresh = false;
    EXPECT_EQ(target->DragDrop(&tree.Tree, 0, 0, Params), c.Answer);
    EXPECT_EQ(Params.Modified, c.Answer);
    EXPECT_EQ(StringToUtf8(Memo->Text()), c.Text);
    EXPECT_EQ(StringToUtf8(target->DataSetName()), c.DataSet);
    EXPECT_EQ(StringToUtf8(target->DataField()), c.Field);
}

// Memos take references in reverse selection order, one per line, and their binding is cleared. A
// single field binds the memo instead and leaves its text alone. A picture binds the node handled
// first, which is the last one selected. If that node is a variable or belongs to an unlisted data
// set, the drop fails and the binding f1 stays.
const TDropCase kDropCases[] = {
    {"ThreeFieldsOntoAMemo", true, {1, 2, 3}, true, "[A.\"f3\"]\r\n[A.\"f2\"]\r\n[A.\"f1\"]\r\n", "", ""},
    {"OneFieldOntoAMemoBindsIt", true, {2}, true, "old\r\n", "A", "f2"},
    {"ADataSetNodeAndAVariable", true, {0, 4}, true, "[Var]\r\n[A.\"A\"]\r\n", "", ""},
    {"OneFieldOntoAPicture", false, {3}, true, "old\r\n", "A", "f3"},
    {"SeveralOntoAPictureTheLastSelectedBinds", false, {1, 2}, true, "old\r\n", "A", "f2"},
    {"AVariableProcessedFirstOntoAPicture", false, {2, 4}, false, "old\r\n", "A", "f1"},
    {"AVariableOntoAPicture", false, {4}, false, "old\r\n", "A", "f1"},
    {"AnUnlistedDataSetOntoAPicture", false, {5}, false, "old\r\n", "A", "f1"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DataFieldDrop, ::testing::ValuesIn(kDropCases), test::RowName());

// Outside a data band the drop is refused. The text reads back as "old" with the line break that
// SetText adds.
TEST_F(DataFieldEditorTest, ADropOutsideADataBandChangesNothing) {
    Memo->SetParent(Page);
    TDataTree tree(A);
    tree.Select({tree.Fields[0], tree.Fields[1]});
    Memo->SetText(u"old");
    EXPECT_FALSE(Memo->DragDrop(&tree.Tree, 0, 0, Params));
    EXPECT_EQ(Memo->Text(), u"old\r\n");
}

// ---- Pictures --------------------------------------------------------------------------------

/// A grey page with the memo drawn on it (filled and framed) at (20, 20) and the editors' marks.
std::unique_ptr<TBitmap> DrawnMemo(TfrxMemoView& memo) {
    auto bitmap = std::make_unique<TBitmap>(160, 70);
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().SetColor(TColor(0xE0E0E0));
    canvas.FillRect(Rect(0, 0, 160, 70));
    memo.Draw(canvas, 1, 1, 20 - memo.AbsLeft(), 20 - memo.AbsTop());
    return bitmap;
}

TEST_F(DataFieldEditorTest, TheDropButtonAndTheDragHatchOverAPage) {
    const test::TMainButtonImages images;
    Memo->SetColor(TColor(0xC0FFFF));
    Memo->Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    Memo->SetText(u"");
    TfrxInPlaceDataFiledEditor& editor = EnterMemo(96);
    DrawnMemo(*Memo); // places the memo
    TDataTree tree(A);
    bool accept = false;
    // A drag over the memo turns on the drag hatch that is drawn with the drop button.
    Memo->DragOver(&tree.Tree, 0, 0, dsDragMove, accept, Params);
    ASSERT_TRUE(editor.DrawDragDrop());
    test::ExpectLikeReference(*DrawnMemo(*Memo), "drop_button_normal");
    // Two pixels left of the editor's right edge and three below its top lie on the button, so the
    // redraw shows it pressed.
    ASSERT_TRUE(Memo->MouseDown(editor.EditorRect().Right - 2, editor.EditorRect().Top + 3, mbLeft, {}, Params));
    test::ExpectLikeReference(*DrawnMemo(*Memo), "drop_button_pressed");
}

} // namespace
} // namespace vgl
