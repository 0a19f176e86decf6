// The standard controls as a user drives them: mouse and wheel, edits and memos, check and radio
// buttons, list and combo boxes, menus and actions, tabs and up-downs.

#include <gtest/gtest.h>

#include "tests/platform/controls/controls_test_support.h"
#include "tests/support/rows.h"

#include "platform/controls/actions.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/menus.h"
#include "platform/graphics/label_fonts.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

TEST(Mouse, DownUpMakeAClickInsideAndTheShiftStateTravels) {
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, 100, 50);
    std::vector<std::string> log;
    panel.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(b) + " " + std::to_string(s.Bits()) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    };
    panel.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
    panel.OnClick = [&](TObject*) { log.push_back("click"); };
    panel.OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
    panel.SendMouseDown(mbRight, {ssShift, ssCtrl}, 3, 4);
    panel.SendMouseUp(mbRight, {}, 3, 4); // no click for the right button
    panel.ClickAt(10, 10);
    panel.SendMouseDown(mbLeft, {}, 10, 10);
    panel.SendMouseUp(mbLeft, {}, 200, 10); // released outside: no click
    panel.SendMouseDown(mbLeft, {ssDouble}, 10, 10);
    panel.SendMouseUp(mbLeft, {}, 10, 10); // the up of a double click is no further click
    panel.SetEnabled(false);
    panel.ClickAt(10, 10);
    const std::vector<std::string> expected = {"down 1 5 3,4",   "up", "down 0 0 10,10", "click",           "up",
                                               "down 0 0 10,10", "up", "dblclick",       "down 0 64 10,10", "up"};
    EXPECT_EQ(log, expected);
}

TEST(Mouse, TheWheelRisesToTheFirstParentThatHandlesIt) {
    TForm form(nullptr);
    TPanel panel(nullptr);
    panel.SetParent(&form);
    TMemo memo(nullptr);
    memo.SetParent(&panel);
    int formDelta = 0;
    form.OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        formDelta = delta;
        handled = true;
    };
    EXPECT_TRUE(memo.SendMouseWheel({ssCtrl}, -120, Point(5, 5)));
    EXPECT_EQ(formDelta, -120);
    form.OnMouseWheel = nullptr;
    EXPECT_FALSE(memo.SendMouseWheel({}, 120, Point(5, 5)));
}

TEST(Mouse, ARightClickPopsUpTheMenuAtTheScreenPoint) {
    TForm form(nullptr);
    form.SetBounds(100, 50, 300, 200);
    auto* menu = new TPopupMenu(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 20, 50, 50);
    panel->SetPopupMenu(menu);
    int popups = 0;
    menu->OnPopup = [&](TObject*) { ++popups; };
    panel->SendMouseDown(mbRight, {}, 5, 6);
    panel->SendMouseUp(mbRight, {}, 5, 6);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(menu->PopupPoint(), Point(115, 76));
    delete menu; // the control lets go of a freed menu
    EXPECT_EQ(panel->PopupMenu(), nullptr);
    panel->SendMouseUp(mbRight, {}, 5, 6);
}

// Selection "ell" (start 1, length 3) is replaced by the typed "a", giving "h" + "a" + "o", and
// the caret lands just after the inserted character, at 2.
TEST(Edit, TypingEditsTheSelectionWithinItsLimits) {
    TEdit edit(nullptr);
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.SetText(u"hello");
    // A text set by the program leaves Modified false; only the user's edits further down set it,
    // and it stays set once the edit turns read-only.
    EXPECT_FALSE(edit.Modified());
    edit.SetSelStart(1);
    edit.SetSelLength(3);
    EXPECT_EQ(edit.SelText(), u"ell");
    edit.Type(u"a");
    EXPECT_EQ(edit.Text(), u"hao");
    EXPECT_EQ(edit.SelStart(), 2);
    edit.PressKey(VK_BACK);
    edit.PressKey(VK_HOME);
    edit.PressKey(VK_DELETE);
    // Backspace at caret 2 takes the "a" ("ho"), Home moves to 0, and Delete takes the "h".
    EXPECT_EQ(edit.Text(), u"o");
    edit.SetMaxLength(3);
    edit.PressKey(VK_END);
    edit.Type(u"pqrs");
    // With MaxLength 3 and "o" already present, only "p" and "q" fit; "r" and "s" are dropped.
    EXPECT_EQ(edit.Text(), u"opq");
    edit.SetCharCase(ecUpperCase);
    EXPECT_EQ(edit.Text(), u"OPQ");
    edit.SetReadOnly(true);
    edit.Type(u"z");
    EXPECT_EQ(edit.Text(), u"OPQ");
    EXPECT_TRUE(edit.Modified());
    EXPECT_EQ(changes, 7);
}

// A memo's Text and its Lines are the same content seen two ways: setting one reshapes the other,
// and Text always rejoins the lines with CR LF.
TEST(Memo, TextIsItsLinesAndSelTextReplacesTheSelection) {
    TMemo memo(nullptr);
    memo.SetText(u"one\r\ntwo\nthree\r\n");
    // Both CR LF and a bare LF split lines, and the trailing CR LF leaves an empty fourth line.
    ASSERT_EQ(memo.Lines().Count(), 4);
    EXPECT_EQ(memo.Lines()[1], u"two");
    EXPECT_EQ(memo.Lines()[3], u"");
    EXPECT_EQ(memo.Text(), u"one\r\ntwo\r\nthree\r\n");
    EXPECT_FALSE(memo.Modified());
    memo.SetSelStart(5); // the start of "two"
    // Eight code units: "two" (3), the CR LF (2) and "thr" (3).
    memo.SetSelLength(8);
    EXPECT_EQ(memo.SelText(), u"two\r\nthr");
    memo.SetSelText(u"2\r\n3");
    EXPECT_EQ(memo.Text(), u"one\r\n2\r\n3ee\r\n");
    EXPECT_TRUE(memo.Modified());
    EXPECT_EQ(memo.CaretPos(), Point(1, 2));
    // Enter types a line break in a memo; Backspace takes a whole CR LF.
    memo.PressKey(VK_RETURN);
    EXPECT_EQ(memo.Lines().Count(), 5);
    memo.PressKey(VK_BACK);
    EXPECT_EQ(memo.Text(), u"one\r\n2\r\n3ee\r\n");
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    memo.Lines().Add(u"four"); // a change of the lines is a change of the memo
    EXPECT_EQ(changes, 1);
    // The added line goes after the empty last line, so Text gains one CR LF before "four" and
    // none after it.
    EXPECT_EQ(memo.Text(), u"one\r\n2\r\n3ee\r\n\r\nfour");
}

/// A memo of three lines in a 20-pixel Arial Narrow, and the advances of its second line.
struct TMeasuredMemo {
    TMemo Memo{nullptr};
    int LineHeight = 0;
    std::vector<int> Extents; // of "Wide iW"

    // The memo's own font data is measured here, so LineHeight and Extents match the memo's
    // layout. The fonts are registered before the name is set.
    TMeasuredMemo() {
        RegisterLabelFonts();
        Memo.Font().SetName(u"Arial Narrow");
        Memo.Font().SetHeight(-20);
        Memo.SetText(u"first line\r\nWide iW\r\nlast");
        const TFontMeasure measure(Memo.Font().Data());
        LineHeight = measure.TextMetric().tmHeight;
        // Extents[i] is taken as the right edge of character i from the line's start, which is how
        // the cases below use it.
        Extents = measure.TextExtentEx(u"Wide iW");
    }
};

struct TCharAtCase {
    const char* Name;
    // Derives the x coordinate of the probe from the measured extents, so the cases hold whatever
    // the font's widths turn out to be.
    int (*X)(const std::vector<int>& extents); // on the second line
    TPoint Expected;
};

class MemoCharacterAt : public ::testing::TestWithParam<TCharAtCase> {};

TEST_P(MemoCharacterAt, APointOfTheSecondLine) {
    const TCharAtCase& c = GetParam();
    TMeasuredMemo m;
    // Halfway down the second row of LineHeight pixels, away from both line boundaries.
    const int y = m.LineHeight + m.LineHeight / 2; // inside line 2 (index 1)
    EXPECT_EQ(m.Memo.CharFromPos(c.X(m.Extents), y), c.Expected);
}

// The third character's right edge, e[2], already belongs to the fourth character (column 3),
// while one pixel left of it stays at column 2. Any x past the line gives column 7, the length of
// "Wide iW".
const TCharAtCase kCharactersAt[] = {
    {"FirstCharacter", [](const std::vector<int>&) { return 0; }, Point(0, 1)},
    {"InsideTheThird", [](const std::vector<int>& e) { return (e[1] + e[2]) / 2; }, Point(2, 1)},
    {"OnTheThirdsRightEdge", [](const std::vector<int>& e) { return e[2]; }, Point(3, 1)},
    {"JustLeftOfThatEdge", [](const std::vector<int>& e) { return e[2] - 1; }, Point(2, 1)},
    {"BeyondTheLine", [](const std::vector<int>& e) { return e.back() + 50; }, Point(7, 1)},
};
INSTANTIATE_TEST_SUITE_P(Points, MemoCharacterAt, ::testing::ValuesIn(kCharactersAt), test::RowName());

TEST(Memo, TheCharacterBelowOrBeforeTheTextAndTheCaretPosition) {
    TMeasuredMemo m;
    // A point below the text clamps to the last line, and a point above and left of it clamps to
    // the origin.
    EXPECT_EQ(m.Memo.CharFromPos(0, 10 * m.LineHeight), Point(0, 2)); // below the text: the last line
    EXPECT_EQ(m.Memo.CharFromPos(-5, -5), Point(0, 0));
    EXPECT_EQ(m.Memo.CaretToPos(Point(2, 1)), 14);
}

// Radio buttons exclude each other only among siblings of one parent. A check box with AllowGrayed
// cycles through three states. OnClick fires only when the state actually changes.
TEST(Buttons, CheckAndRadioStatesFireClicksAndRadiosStayWithinTheirParent) {
    TForm form(nullptr);
    TGroupBox left(nullptr), right(nullptr);
    left.SetParent(&form);
    right.SetParent(&form);
    TRadioButton a(nullptr), b(nullptr), c(nullptr);
    a.SetParent(&left);
    b.SetParent(&left);
    c.SetParent(&right);
    int clicks = 0;
    b.OnClick = [&](TObject*) { ++clicks; };
    a.SetChecked(true);
    c.SetChecked(true);
    // Clicking b checks it and unchecks a, its sibling in the left group box.
    b.ClickAt(1, 1);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    EXPECT_TRUE(c.Checked()); // another parent: independent
    b.Click();                // already checked: no change, no click
    // The one click is the ClickAt above; the repeated Click on the already-checked b adds none.
    EXPECT_EQ(clicks, 1);

    TCheckBox check(nullptr);
    check.SetAllowGrayed(true);
    std::vector<TCheckBoxState> states;
    check.OnClick = [&](TObject*) { states.push_back(check.State()); };
    // Space, Click and Click walk Unchecked to Checked to Grayed and back to Unchecked.
    check.PressKey(VK_SPACE);
    check.Click();
    check.Click();
    check.SetChecked(false); // already unchecked: nothing
    // A program's SetChecked that changes the state fires OnClick as well, giving the fourth
    // entry.
    check.SetChecked(true);
    EXPECT_EQ(states, (std::vector<TCheckBoxState>{cbChecked, cbGrayed, cbUnchecked, cbChecked}));
}

// Rows are ItemHeight pixels tall from the top, so y = k * ItemHeight + 1 falls in row k.
TEST(ListBox, ClicksSelectWithCtrlAndShiftInAMultiSelectList) {
    TListBox list(nullptr);
    list.SetBounds(0, 0, 100, 100);
    for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"})
        list.Items().Add(s);
    int clicks = 0;
    list.OnClick = [&](TObject*) { ++clicks; };
    list.ClickAt(5, 2 * list.ItemHeight() + 1);
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(clicks, 1);
    list.SetMultiSelect(true);
    // The Ctrl click adds row 0 to row 2 without dropping row 2.
    list.ClickAt(5, 1, {ssCtrl});
    EXPECT_EQ(list.SelCount(), 2);
    // The Shift range runs from row 0, the last row clicked, to row 4, so all five rows end up
    // selected and the item index follows to 4.
    list.ClickAt(5, 4 * list.ItemHeight() + 1, {ssShift});
    std::vector<bool> selected;
    for (int i = 0; i < list.Count(); ++i)
        selected.push_back(list.Selected(i));
    EXPECT_EQ(selected, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(list.ItemIndex(), 4);
    // A second Ctrl click on a selected row deselects it.
    list.ClickAt(5, 3 * list.ItemHeight() + 1, {ssCtrl});
    EXPECT_FALSE(list.Selected(3));
    EXPECT_EQ(list.ItemAtPos(Point(5, 50 * list.ItemHeight()), true), -1);
    EXPECT_THROW(list.Selected(5), EListError);
    list.Items().Delete(0); // the items changed: no stale selection stays
    EXPECT_EQ(list.SelCount(), 0);
}

// The expected log: SetItemIndex, SetText and Clear log nothing. A user's pick while the list is
// dropped logs closeup, click and then change, with Text already updated. A typed character logs
// only a change.
TEST(ComboBox, AUsersChoiceFiresEventsAProgramsDoesNot) {
    TComboBox combo(nullptr);
    for (const char16_t* s : {u"25%", u"50%", u"100%"})
        combo.Items().Add(s);
    std::vector<std::string> log;
    combo.OnChange = [&](TObject*) { log.push_back("change " + StringToUtf8(combo.Text())); };
    combo.OnClick = [&](TObject*) { log.push_back("click"); };
    combo.OnDropDown = [&](TObject*) { log.push_back("dropdown"); };
    combo.OnCloseUp = [&](TObject*) { log.push_back("closeup"); };
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.Text(), u"50%");
    combo.SetDroppedDown(true);
    combo.SelectItem(2);
    combo.Type(u"5");
    // "100%5" matches no item, so the index drops to -1. The next line's "25%" matches item 0 and
    // selects it.
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetText(u"25%");
    EXPECT_EQ(combo.ItemIndex(), 0);
    combo.Items().Clear();
    EXPECT_EQ(combo.ItemIndex(), -1);
    const std::vector<std::string> expected = {"dropdown", "closeup", "click", "change 100%", "change 100%5"};
    EXPECT_EQ(log, expected);
}

TEST(ComboBox, WithoutAnEditPartATypedCharacterPicksAnItem) {
    TComboBox combo(nullptr);
    combo.SetStyle(csDropDownList);
    for (const char16_t* s : {u"Apple", u"banana", u"Berry"})
        combo.Items().Add(s);
    // In this style a typed character selects an item rather than editing text: "b" gives banana
    // (1), then "B" gives Berry (2).
    combo.Type(u"b");
    EXPECT_EQ(combo.ItemIndex(), 1);
    combo.Type(u"B");
    EXPECT_EQ(combo.ItemIndex(), 2);
    // Up moves to the previous item, and Text follows the selection.
    combo.PressKey(VK_UP);
    EXPECT_EQ(combo.Text(), u"banana");
}

TEST(Menus, ItemsCheckRadioGroupsAndRunTheirActions) {
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* sort = new TMenuItem(&form);
    menu->Items().Add(sort);
    TMenuItem* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new TMenuItem(&form);
        radios[i]->SetRadioItem(true);
        radios[i]->SetAutoCheck(true);
        radios[i]->SetTag(31 + i);
        sort->Add(radios[i]);
    }
    std::intptr_t lastTag = 0;
    for (TMenuItem* item : radios)
        item->OnClick = [&](TObject* sender) { lastTag = static_cast<TMenuItem*>(sender)->Tag(); };
    // With AutoCheck, clicking a RadioItem checks it and unchecks the other radio items under the
    // same parent, sort. OnClick still runs, so lastTag ends at 31 + 2 = 33.
    radios[1]->Click();
    radios[2]->Click();
    EXPECT_EQ(lastTag, 33);
    EXPECT_FALSE(radios[1]->Checked());
    EXPECT_TRUE(radios[2]->Checked());
    // The parent menu is found through sort, up to the popup menu that holds it.
    EXPECT_EQ(radios[2]->GetParentMenu(), menu);

    auto* copy = new TAction(&form);
    copy->SetCaption(u"Copy");
    copy->SetShortCut(ShortCut('C', {ssCtrl}));
    int executed = 0;
    copy->OnExecute = [&](TObject*) { ++executed; };
    auto* item = new TMenuItem(&form);
    menu->Items().Add(item);
    // Linking an action copies its caption to the item and the button; enabling or disabling it
    // later carries to both.
    item->SetAction(copy);
    auto* button = new TButton(&form);
    button->SetAction(copy);
    EXPECT_EQ(item->Caption(), u"Copy");
    EXPECT_EQ(button->Caption(), u"Copy");
    copy->SetEnabled(false);
    EXPECT_FALSE(item->Enabled());
    EXPECT_FALSE(button->Enabled());
    copy->SetEnabled(true);
    item->Click();
    button->Click();
    EXPECT_TRUE(menu->IsShortCut(ShortCut('C', {ssCtrl})));
    // Three executions: the item's click, the button's click, and the Ctrl+C short cut that
    // IsShortCut recognises on the menu.
    EXPECT_EQ(executed, 3);
    delete copy; // its clients let go of it
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(button->Action(), nullptr);
    sort->Clear(); // sub-items are freed with their parent
    EXPECT_EQ(sort->Count(), 0);
    // The form owned eight components. Deleting copy leaves seven, and Clear frees the three
    // radios, leaving menu, sort, item and button.
    EXPECT_EQ(form.ComponentCount(), 4);
}

// A TTabControl asks through OnChanging before a click moves the tab, and fires OnChange only on a
// move. A TTabSet asks through its OnChange, with the new index, even for a program's SetTabIndex.
TEST(Tabs, SelectingAskedThroughTheChangingEvents) {
    TTabControl tabs(nullptr);
    tabs.Tabs().Add(u"First");
    tabs.Tabs().Add(u"Second");
    EXPECT_EQ(tabs.TabIndex(), 0);
    bool allow = false;
    int changes = 0;
    tabs.OnChanging = [&](TObject*, bool& a) { a = allow; };
    tabs.OnChange = [&](TObject*) { ++changes; };
    const TRect second = tabs.TabRect(1);
    // Tabs are laid side by side: the second starts at the first one's right edge.
    EXPECT_EQ(second.Left, tabs.TabRect(0).Right);
    tabs.ClickAt(second.Left + 2, second.Top + 2);
    // OnChanging refused the click, so the index stays 0 and OnChange does not fire.
    EXPECT_EQ(tabs.TabIndex(), 0);
    allow = true;
    tabs.ClickAt(second.Left + 2, second.Top + 2);
    EXPECT_EQ(tabs.TabIndex(), 1);
    EXPECT_EQ(changes, 1);

    TTabSet set(nullptr);
    set.Tabs().Add(u"Data");
    set.Tabs().Add(u"Variables");
    std::vector<int> asked;
    set.OnChange = [&](TObject*, int newTab, bool& a) {
        asked.push_back(newTab);
        a = newTab != 0;
    };
    set.SetTabIndex(1);
    set.SetTabIndex(0);
    // Index 0 was refused, so the set stays on 1, although both requests were asked.
    EXPECT_EQ(set.TabIndex(), 1);
    EXPECT_EQ(asked, (std::vector<int>{1, 0}));
}

TEST(UpDown, StepsWithinItsRangeAndShowsTheNumberInItsAssociate) {
    TEdit copies(nullptr);
    TUpDown updown(nullptr);
    updown.SetMin(1);
    updown.SetMax(1000);
    updown.SetAssociate(&copies);
    // Attaching the associate writes the current position, which is the minimum 1, into the edit.
    EXPECT_EQ(copies.Text(), u"1");
    copies.SetText(u"999");
    std::vector<TUDBtnType> clicks;
    updown.OnClickButton = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
    updown.ClickButton(btNext);
    // The step starts from the edit's own "999", and the result 1000 is written back with a
    // thousands separator.
    EXPECT_EQ(copies.Text(), u"1,000");
    updown.ClickButton(btNext);
    // Without Wrap, Next at the maximum stays at 1000. With Wrap on, Next at the maximum goes to
    // 1, and Prev at 1 goes back to 1000.
    EXPECT_EQ(updown.Position(), 1000);
    updown.SetWrap(true);
    updown.ClickButton(btNext);
    EXPECT_EQ(updown.Position(), 1);
    updown.ClickButton(btPrev);
    EXPECT_EQ(updown.Position(), 1000);
    // All four button clicks reach OnClickButton, including the one that left the position at
    // 1000.
    EXPECT_EQ(clicks.size(), 4u);
}

TEST(ProgressBar, PositionStaysInsideTheRangeAsTheRangeMoves) {
    TProgressBar bar(nullptr);
    EXPECT_EQ(bar.Max(), 100);
    // Positions outside the range clamp to it: 150 becomes Max (100) and -5 becomes the default
    // minimum 0.
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(60);
    bar.SetMax(40); // the range shrinks under the position
    EXPECT_EQ(bar.Position(), 40);
    bar.SetMin(50); // a range given the other way round still holds it
    EXPECT_EQ(bar.Position(), 40);
    bar.SetMax(60);
    // With Min 50 and Max 60, the old position 40 is pulled up to 50.
    EXPECT_EQ(bar.Position(), 50);
}

} // namespace
} // namespace vgl
