/*
 * Tests the in-place memo editor in two ways: its static helpers CoverRect and TextForEditing are
 * checked directly, and a live edit is run on the shared fixture with the host form shown. The
 * live tests cover how the text tool opens an edit box over the memo, how Ctrl+Enter, Esc, focus
 * loss and the mouse leaving end the edit, and when a preview may start one. StartEdit has to run
 * before the box is inspected. Every OnFinish call the editor makes is recorded in Finished, so a
 * test can count how often the memo was written back.
 */
#include "report/ui/in_place_memo_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/report/ui/in_place_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::InPlaceEditorsTest;

TEST(InPlaceMemoEditor, TheBoxCoversTheObjectRoundingHalvesToEven) {
    TfrxMemoView memo(nullptr);
    // Where the halves come from: the left edge 5 × 1.5 = 7.5 and the x offset 2.5 round apart and
    // add to 10. The right edge is (5 + 100) × 1.5 + 1 = 158.5, plus the offset 2, giving 160. The
    // bottom is (20 + 30) × 1.5 + 1 = 76 plus 4, giving 80.
    memo.SetBounds(5, 20, 100, 30);
    // 7.5 goes to 8 and 2.5 to 2; 158.5 to 158 and 3.5 to 4.
    EXPECT_EQ(TfrxInPlaceMemoEditorBase::CoverRect(memo, 2.5, 3.5, 1.5), Rect(10, 34, 160, 80));
    // At scale 1 with no offsets the box is the memo's bounds plus one pixel to the right and
    // below: 5 + 100 + 1 = 106 and 20 + 30 + 1 = 51.
    EXPECT_EQ(TfrxInPlaceMemoEditorBase::CoverRect(memo, 0, 0, 1), Rect(5, 20, 106, 51));
}

// One row: Name labels the instance, Text is what the memo holds, and Shown is what the edit box
// must start with.
struct TLoadCase {
    const char* Name;
    const char16_t* Text;
    const char16_t* Shown;
};

class InPlaceMemoText : public ::testing::TestWithParam<TLoadCase> {};

// A final line break goes, nothing more: "ab" and a bare LF keeps its "b".
TEST_P(InPlaceMemoText, LosesOnlyItsFinalLineBreak) {
    EXPECT_EQ(StringToUtf8(TfrxInPlaceMemoEditor::TextForEditing(GetParam().Text)), StringToUtf8(GetParam().Shown));
}

// Only CRLF or LF count as a final break: a lone CR stays. Of two trailing CRLFs only the last
// goes, and the empty text stays empty.
const TLoadCase kLoadCases[] = {
    {"CrLf", u"ab\r\n", u"ab"},
    {"BareLf", u"ab\n", u"ab"},
    {"BareCr", u"ab\r", u"ab\r"},
    {"NoBreak", u"ab", u"ab"},
    {"OnlyTheLastOfTwo", u"a\r\n\r\n", u"a\r\n"},
    {"Empty", u"", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, InPlaceMemoText, ::testing::ValuesIn(kLoadCases), test::RowName());

class InPlaceMemoEditorTest : public InPlaceEditorsTest {
protected:
    // The memo gets two CRLF-ended lines, word wrap, block alignment and a 10-pixel font, which
    // the opened box is checked against.
    InPlaceMemoEditorTest() {
        Host.Show();
        // Records each finish in call order, with its refresh and modified flags.
        Params.OnFinish = [this](TfrxComponent* sender, bool refresh, bool modified) {
            Finished.push_back({sender, refresh, modified});
        };
        Memo->SetText(u"one\r\ntwo\r\n");
        Memo->SetWordWrap(true);
        Memo->SetHAlign(haBlock);
        Memo->Font().SetHeight(-10);
    }
    ~InPlaceMemoEditorTest() override { Host.Hide(); }

    /// Starts an edit of the memo with the text tool, at scale 2.
    TfrxInPlaceMemoEditor& StartEdit() {
        // Scale 2 doubles both the box and the font height: the font's -10 is expected as -20.
        Params.Scale = 2;
        Params.EditMode = dtText;
        // Enter must come first, so the memo has its editors when the mouse-up reaches them.
        TfrxInPlaceMemoEditor& editor = Enter<TfrxInPlaceMemoEditor>(*Memo);
        Memo->MouseUp(20, 20, mbLeft, {}, Params);
        return editor;
    }

    struct TFinish {
        TfrxComponent* Sender;
        bool Refresh, Modified;
    };
    std::vector<TFinish> Finished;
};

TEST_F(InPlaceMemoEditorTest, TheTextToolOpensTheBoxOverTheMemo) {
    TfrxInPlaceMemoEditor& editor = StartEdit();
    TMemo& box = editor.InPlaceMemo();
    EXPECT_TRUE(box.Visible());
    EXPECT_TRUE(box.Focused());
    EXPECT_EQ(box.Parent(), Display);
    EXPECT_EQ(box.BoundsRect(), TfrxInPlaceMemoEditorBase::CoverRect(*Memo, 0, 0, 2));
    // The memo's trailing CRLF is gone, as TextForEditing drops it.
    EXPECT_EQ(box.Text(), u"one\r\ntwo");
    // The whole text starts selected, so typing replaces it.
    EXPECT_EQ(box.SelLength(), int(box.Text().size()));
    EXPECT_TRUE(box.WordWrap());
    // The memo's block alignment shows as centred text in the box.
    EXPECT_EQ(box.Alignment(), taCenter);
    EXPECT_EQ(box.Font().GetHeight(), -20);
    EXPECT_EQ(box.Color(), clWhite);                             // the memo has no colour
    EXPECT_TRUE(Memo->MouseWheel({}, 120, Point(0, 0), Params)); // no scrolling under the edit
}

TEST_F(InPlaceMemoEditorTest, CtrlEnterWritesTheTextAndFinishesOnce) {
    TfrxInPlaceMemoEditor& editor = StartEdit();
    TMemo& box = editor.InPlaceMemo();
    box.Type(u"new");
    box.PressKey(VK_RETURN, {ssCtrl});
    EXPECT_FALSE(box.Visible());
    // Typing replaced the selected text, and the write-back ends it with a CRLF again.
    EXPECT_EQ(Memo->Text(), u"new\r\n");
    ASSERT_EQ(Finished.size(), 1u);
    EXPECT_EQ(Finished[0].Sender, Memo);
    EXPECT_TRUE(Finished[0].Refresh);
    EXPECT_TRUE(Finished[0].Modified);
    EXPECT_TRUE(editor.EditInPlaceDone()); // ended already: nothing more is written or told
    EXPECT_EQ(Finished.size(), 1u);
    EXPECT_EQ(Memo->Text(), u"new\r\n");
}

TEST_F(InPlaceMemoEditorTest, EscWritesNothing) {
    TfrxInPlaceMemoEditor& editor = StartEdit();
    TMemo& box = editor.InPlaceMemo();
    box.Type(u"new");
    // Esc hides the box without writing or calling OnFinish; EditInPlaceDone afterwards answers
    // false.
    box.PressKey(VK_ESCAPE);
    EXPECT_FALSE(box.Visible());
    EXPECT_EQ(Memo->Text(), u"one\r\ntwo\r\n");
    EXPECT_TRUE(Finished.empty());
    EXPECT_FALSE(editor.EditInPlaceDone());
}

TEST_F(InPlaceMemoEditorTest, LeavingTheBoxOrLeavingTheMemoEndsTheEdit) {
    TfrxInPlaceMemoEditor& editor = StartEdit();
    editor.InPlaceMemo().Type(u"left");
    Host.FocusControl(nullptr); // the focus goes elsewhere
    EXPECT_EQ(Memo->Text(), u"left\r\n");
    EXPECT_EQ(Finished.size(), 1u);

    // The second edit reuses the same editor object the first one returned.
    StartEdit();
    editor.InPlaceMemo().Type(u"out");
    // Refresh is cleared first, so the following check shows that MouseLeave set it.
    Params.Refresh = false;
    Memo->MouseLeave(0, 0, nullptr, Params);
    EXPECT_TRUE(Params.Refresh);
    EXPECT_EQ(Memo->Text(), u"out\r\n");
    EXPECT_EQ(Finished.size(), 2u);
}

TEST_F(InPlaceMemoEditorTest, ThePreviewEditsOnlyWithAltOverAnEditableMemo) {
    UseEditors(evPreview);
    // In a preview the hand tool is active, and the memo is made editable in previews.
    Params.EditMode = dtHand;
    Memo->SetEditable({ferAllowInPreview});
    TfrxInPlaceMemoEditor& editor = Enter<TfrxInPlaceMemoEditor>(*Memo);
    // A plain click does not open the box; only the Alt-click after it does.
    Memo->MouseUp(20, 20, mbLeft, {}, Params);
    EXPECT_FALSE(editor.InPlaceMemo().Visible());
    Memo->MouseUp(20, 20, mbLeft, {ssAlt}, Params);
    EXPECT_TRUE(editor.InPlaceMemo().Visible());
    editor.InPlaceMemo().PressKey(VK_ESCAPE);

    Params.EventSender = esDesigner; // Alt alone is no text tool in a designer
    Memo->MouseUp(20, 20, mbLeft, {ssAlt}, Params);
    EXPECT_FALSE(editor.InPlaceMemo().Visible());
}

} // namespace
} // namespace vgl
