/*
 * Tests for the report's own controls: the colour blend, the scroll window, the search box, the
 * combo boxes and the combo edit. Each test builds a control with a null owner, drives it with
 * simulated clicks, keys and setters, and checks positions, sizes, states and event counts.
 * Results that depend on screen density run under a TScreenAt, which swaps in a screen of a given
 * pixels per inch and puts the previous one back on destruction. Parameterised tables cover the
 * blend amounts; the scroll tests step through positions in one sequence, so each expectation
 * depends on the steps before it.
 */
#include "report/ui/report_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/forms.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/font_registry.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// Installs a screen of `ppi` pixels per inch for its lifetime.
class TScreenAt {
public:
    // SetScreen returns the screen it replaces, which is kept and reinstalled by the destructor;
    // the 1080 height is the screen bottom that the drop-down direction is measured against.
    explicit TScreenAt(int ppi) : FPrevious(SetScreen(std::make_shared<TScreen>(TScreenMetrics{ppi, 1920, 1080}))) {}
    ~TScreenAt() { SetScreen(FPrevious); }

private:
    std::shared_ptr<const TScreen> FPrevious;
};

// ---- Colour blend ----------------------------------------------------------------------------

struct TBlendCase {
    const char* Name;
    TColor First, Second;
    // The rows read small amounts as percent and larger ones as per mille, so 355 is 35.5 % and
    // 1500 is 150 %; a negative amount yields the second colour.
    int Amount;
    TColor Expected;
};

class BlendColorsOf : public ::testing::TestWithParam<TBlendCase> {};

TEST_P(BlendColorsOf, MixesEachChannelAndStaysInRange) {
    const TBlendCase& c = GetParam();
    EXPECT_EQ(BlendColors(c.First, c.Second, c.Amount), c.Expected);
}

// The first colour is weighted by the amount and the second by the rest, channel by channel: black
// at 30 % leaves 70 % of white, 255 × 0.7 = 178.5, rounded to 179 = 0xB3.
const TBlendCase kBlends[] = {
    {"Percent", clWhite, clBlack, 30, 0x4D4D4D},                  // 30 %: (255 × 30 + 50) div 100 = 77
    {"PerMille", clWhite, clBlack, 355, 0x5B5B5B},                // 35.5 %: 91
    {"OfTheSecond", clBlack, clWhite, 30, 0xB3B3B3},              // 70 % of white
    {"ChannelByChannel", 0x0000FF, 0xFF0000, 50, 0x800080},       // halves up
    {"BeyondTheScaleKeptAt255", clWhite, clBlack, 1500, clWhite}, // 383 is kept at 255
    {"BelowZeroNotBorrowed", clBlack, clWhite, 1500, clBlack},    // -127 at 0, not from the next channel
    {"NegativeAmount", clWhite, clBlack, -20, clBlack},
};
INSTANTIATE_TEST_SUITE_P(Amounts, BlendColorsOf, ::testing::ValuesIn(kBlends), test::RowName());

TEST(BlendColors, SystemColoursBlendAsTheirRgb) {
    // System colours are turned into RGB before mixing, so both sides must agree.
    EXPECT_EQ(BlendColors(clHighlight, clWindow, 30), BlendColors(ColorToRGB(clHighlight), ColorToRGB(clWindow), 30));
}

// ---- Scroll window ---------------------------------------------------------------------------

class TRecordingScrollWin : public TfrxScrollWin {
public:
    using TfrxScrollWin::TfrxScrollWin;
    // Records the position seen at each HorzPositionChanged call, to show when the hook runs.
    std::vector<int> Hooks;

protected:
    void HorzPositionChanged() override { Hooks.push_back(HorzPosition()); }
};

TEST(ScrollWin, PositionsStayWithinRangeLessPage) {
    TRecordingScrollWin win(nullptr);
    std::vector<int> maxima;
    win.OnScrollMaxChange = [&](TObject*, TfrxScrollerOrientation, int value) { maxima.push_back(value); };
    // The largest position is reported as range less page, 100 − 20 = 80, while the scroll bar
    // itself keeps Max at the range and Page at the page.
    win.SetHorzPage(20);
    win.SetHorzRange(100);
    EXPECT_EQ(maxima, (std::vector<int>{80}));
    EXPECT_EQ(win.HorzScrollBar().Max, 100);
    EXPECT_EQ(win.HorzScrollBar().Page, 20);
    struct TStep {
        int Set;
        int Position;
    };
    // 95 is held at 80 and −5 at 0; setting the position it already has (0, then 80 a second time)
    // runs no hook, leaving four hooks from six steps.
    for (const TStep step : {TStep{50, 50}, {95, 80}, {-5, 0}, {0, 0}, {80, 80}, {80, 80}}) {
        win.SetHorzPosition(step.Set);
        EXPECT_EQ(win.HorzPosition(), step.Position) << step.Set;
    }
    EXPECT_EQ(win.Hooks, (std::vector<int>{50, 80, 0, 80})); // the same position runs no hook
    EXPECT_EQ(win.HorzScrollBar().Position, 80);

    // Commands move by a line, a page, the thumb, or to the ends.
    win.Scroll(frsHorizontal, scLineUp);
    EXPECT_EQ(win.HorzPosition(), 79);
    win.Scroll(frsHorizontal, scPageUp);
    EXPECT_EQ(win.HorzPosition(), 69);
    win.Scroll(frsHorizontal, scTrack, 12);
    EXPECT_EQ(win.HorzPosition(), 12);
    win.Scroll(frsHorizontal, scBottom);
    EXPECT_EQ(win.HorzPosition(), 80);
    win.Scroll(frsHorizontal, scTop);
    EXPECT_EQ(win.HorzPosition(), 0);

    // The handler may change a position before it is kept in range.
    win.OnScrollPosChange = [](TObject*, TfrxScrollerOrientation, int& value) { value *= 2; };
    win.SetHorzPosition(30);
    EXPECT_EQ(win.HorzPosition(), 60);
}

TEST(ScrollWin, ARangeBelowThePageLeavesNoRoomToScroll) {
    TfrxScrollWin win(nullptr);
    int calls = 0;
    win.OnScrollMaxChange = [&](TObject*, TfrxScrollerOrientation, int) { ++calls; };
    win.SetVertPage(50);
    // A range of 30 under a page of 50 gives a negative room, so no maximum is reported, Max is 0
    // and any position is held at 0.
    win.SetVertRange(30);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(win.VertScrollBar().Max, 0);
    win.SetVertPosition(10);
    EXPECT_EQ(win.VertPosition(), 0);
    // Hiding the scrolls affects both bars at once.
    win.SetHideScrolls(true);
    EXPECT_FALSE(win.HorzScrollBar().Visible);
    EXPECT_FALSE(win.VertScrollBar().Visible);
}

TEST(ScrollWin, TheFontSizeAtTheControlsDensity) {
    TScreenAt screen(144);
    TfrxScrollWin win(nullptr);
    // At 144 ppi a height of −20 pixels is 20 × 72 / 144 = 10 points, and 12 points go back to 12
    // × 144 / 72 = 24 pixels.
    win.Font().SetHeight(-20);
    EXPECT_EQ(win.GetScaledFontSize(), 10);
    win.SetScaledFontSize(12);
    EXPECT_EQ(win.Font().GetHeight(), -24);
    int hooked = 0;
    class THooked : public TfrxScrollWin {
    public:
        THooked(int& hooked) : TfrxScrollWin(nullptr), FHooked(hooked) {}

    protected:
        void DoPPIChanged(int ppi) override { FHooked = ppi; }

    private:
        int& FHooked;
    } hookedWin(hooked);
    // ScaleForPPI passes the new density to DoPPIChanged and records it as the current one.
    hookedWin.ScaleForPPI(192);
    EXPECT_EQ(hooked, 192);
    EXPECT_EQ(hookedWin.frCurrentPPI(), 192);
}

// ---- Search box ------------------------------------------------------------------------------

TEST(FilterEdit, TheCrossComesAndGoesWithTheText) {
    TfrxFilterEdit edit(nullptr);
    edit.SetBounds(0, 0, 150, 20);
    int changes = 0;
    edit.OnFilterChanged = [&](TObject*) { ++changes; };
    EXPECT_FALSE(edit.ClearBtnActive());
    // While empty, the text area runs from x 1 and covers the cross's place; with text it starts
    // at 20, leaving the left 20 pixels for the cross.
    EXPECT_EQ(edit.EditControl()->BoundsRect(), Rect(1, 2, 130, 18)); // over the cross
    edit.EditControl()->SetText(u"abc");
    EXPECT_TRUE(edit.ClearBtnActive());
    EXPECT_EQ(edit.EditControl()->BoundsRect(), Rect(20, 2, 130, 18));
    // One change event per text change; clearing through the cross raises the second, and clicking
    // an already empty cross raises none.
    EXPECT_EQ(changes, 1);
    // A release outside the cross square changes nothing, inside it empties the box.
    edit.ClickAt(25, 10);
    EXPECT_EQ(edit.EditControl()->Text(), u"abc");
    edit.ClickAt(5, 10);
    EXPECT_EQ(edit.EditControl()->Text(), u"");
    EXPECT_FALSE(edit.ClearBtnActive());
    EXPECT_EQ(changes, 2);
    edit.ClickAt(5, 10); // nothing left to empty
    EXPECT_EQ(changes, 2);

    // The filter colour goes to both the frame and the inner edit.
    edit.SetFilterColor(clInfoBk);
    EXPECT_EQ(edit.Color(), clInfoBk);
    EXPECT_EQ(edit.EditControl()->Color(), clInfoBk);
    edit.SendMouseEnter();
    EXPECT_TRUE(edit.FrameIsActive());
    edit.SendMouseLeave();
    EXPECT_FALSE(edit.FrameIsActive());
}

// ---- Combo boxes -----------------------------------------------------------------------------

TEST(ComboBox, TheButtonFollowsTheDensity) {
    TScreenAt screen(144);
    TfrxComboBox combo(nullptr);
    // The 11-pixel button times 1.5 at 144 ppi is 16.5, which rounds to 16; the list width is
    // stored scaled, 100 becoming 150, and both return to their 96-ppi values.
    EXPECT_EQ(combo.ButtonWidth(), 16); // 16.5 goes to the even neighbour
    combo.SetListWidth(100);
    EXPECT_EQ(combo.ListWidth(), 150);
    combo.ScaleForPPI(96);
    EXPECT_EQ(combo.ButtonWidth(), 11);
    EXPECT_EQ(combo.ListWidth(), 100);
}

TEST(ComboBox, TheOpenListIsMeasuredWhenItOpens) {
    TfrxComboBox combo(nullptr);
    combo.SetBounds(10, 1000, 120, 21);
    combo.SetItemHeight(15);
    combo.SetDropDownCount(4);
    for (const char16_t* item : {u"a", u"b", u"c", u"d", u"e", u"f"})
        combo.Items().Add(item);
    EXPECT_EQ(combo.EditRect(), Rect(3, 3, 104, 18));
    combo.SetDroppedDown(true);
    // With no list width set, the list is as wide as the combo, and its height is item height ×
    // drop-down count + 2 = 62 even with six items.
    EXPECT_EQ(combo.DropDownWidth(), 120);
    EXPECT_EQ(combo.DropDownHeight(), 15 * 4 + 2);
    EXPECT_TRUE(combo.UpDropdown()); // 1021 + 62 reaches below 1080
    combo.SetDroppedDown(false);
    combo.Items().Clear();
    // Without items the list is 17 high and uses the 200 set; at top 10 it opens downward.
    combo.SetListWidth(200);
    combo.SetTop(10);
    combo.SetDroppedDown(true);
    EXPECT_EQ(combo.DropDownWidth(), 200);
    EXPECT_EQ(combo.DropDownHeight(), 17);
    EXPECT_FALSE(combo.UpDropdown());
}

TEST(ComboBox, TheButtonStates) {
    TfrxComboBox combo(nullptr);
    // Disabled wins over pressed and pressed over hot: the combo stays hovered and dropped down
    // while the later states are checked.
    EXPECT_EQ(combo.ButtonState(), cbsNormal);
    combo.SendMouseEnter();
    EXPECT_EQ(combo.ButtonState(), cbsHot);
    combo.SetDroppedDown(true);
    EXPECT_EQ(combo.ButtonState(), cbsPressed);
    combo.SetEnabled(false);
    EXPECT_EQ(combo.ButtonState(), cbsDisabled);
}

TEST(ComboEdit, TheButtonSitsAtTheRightAndTheFormHearsEnterFirst) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    TButton ok(&form);
    ok.SetParent(&form);
    ok.SetDefault(true);
    int okClicks = 0;
    ok.OnClick = [&](TObject*) { ++okClicks; };
    TfrxComboEdit edit(&form);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 121, 21);
    EXPECT_EQ(edit.Height(), 21);
    // At height 21 the button is inset by 2 and is 17 wide at the right edge, and the edit area is
    // 121 − 21 − 4 = 96 wide.
    EXPECT_EQ(edit.ButtonPanel()->BoundsRect(), Rect(102, 2, 119, 19));
    EXPECT_EQ(edit.EditRect().Width(), 121 - 21 - 4);
    form.Show();
    int buttonClicks = 0;
    edit.OnButtonClick = [&](TObject*) { ++buttonClicks; };
    // Clicking the button raises OnButtonClick once and moves the focus to the edit.
    edit.Button()->Click();
    EXPECT_EQ(buttonClicks, 1);
    EXPECT_TRUE(edit.Focused());
    std::vector<Word> keys;
    edit.OnKeyDown = [&](TObject*, Word& key, TShiftState) { keys.push_back(key); };
    // Enter first clicks the form's default button and then still reaches the box's own OnKeyDown.
    edit.SendKeyDown(VK_RETURN);
    EXPECT_EQ(okClicks, 1);     // the default button first
    EXPECT_EQ(keys.size(), 1u); // then the box as usual
    // Disabling the edit disables its button; SetButtonEnabled disables only the button and leaves
    // the edit enabled.
    edit.SetEnabled(false);
    EXPECT_FALSE(edit.Button()->Enabled());
    edit.SetEnabled(true);
    edit.SetButtonEnabled(false);
    EXPECT_FALSE(edit.Button()->Enabled());
}

} // namespace
} // namespace vgl
