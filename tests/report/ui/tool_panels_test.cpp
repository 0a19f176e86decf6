/*
 * Tests for the tool panels: button groups and styles, the fixed sizes an image list imposes, the
 * search box sharing a row with the tools, and the tree panel whose search text filters the tree.
 * Images builds the image lists the panels draw from. The picture tests paint a combo box or a
 * tool row into a bitmap, check a few known pixels, and then compare the whole picture with a
 * reference through ExpectLikeReference, which skips when ImageMagick's compare is absent.
 */
#include "report/ui/tool_panels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/png_image.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/report/ui/reference_picture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::HasTool;
using test::Shell;

/// An image list of `count` 16 × 16 images, each a square of its own colour on olive.
std::unique_ptr<TImageList> Images(int count) {
    auto images = std::make_unique<TImageList>(16, 16);
    for (int i = 0; i < count; ++i) {
        TBitmap tile(16, 16);
        // The background colour is also the mask colour given to AddMasked, so the 2-pixel border
        // is transparent and only the inner 12 × 12 square shows.
        tile.Canvas().Brush().SetColor(TColor(32896));
        tile.Canvas().FillRect(Rect(0, 0, 16, 16));
        // Each index shifts the colour by 0x102040, so the images can be told apart.
        tile.Canvas().Brush().SetColor(TColor(0x3020F0 + i * 0x102040));
        tile.Canvas().FillRect(Rect(2, 2, 14, 14));
        images->AddMasked(tile, TColor(32896));
    }
    return images;
}

struct TGroupCase {
    const char* Name;
    TfrxToolButttonStyle Style;
    int Group;
    bool FirstStaysDown;
};

class ToolPanelButtonGroup : public ::testing::TestWithParam<TGroupCase> {};

// Radio buttons of one group release each other; a group of −1 or check buttons leave the first
// down; both clicks reach OnBtnClick in order.
TEST_P(ToolPanelButtonGroup, RadioButtonsOfAGroupReleaseEachOther) {
    const TGroupCase& c = GetParam();
    TfrxToolPanel panel(nullptr);
    panel.SetBounds(0, 0, 300, 24);
    TfrxToolPanelButton* first = panel.AddButton(0, {}, 1, c.Style, c.Group);
    TfrxToolPanelButton* second = panel.AddButton(1, {}, 2, c.Style, c.Group);
    std::vector<TObject*> clicked;
    panel.OnBtnClick = [&](TObject* sender) { clicked.push_back(sender); };
    first->ClickAt(3, 3);
    EXPECT_TRUE(first->IsDown());
    second->ClickAt(3, 3);
    EXPECT_TRUE(second->IsDown());
    EXPECT_EQ(first->IsDown(), c.FirstStaysDown);
    EXPECT_EQ(clicked, (std::vector<TObject*>{first, second}));
}

const TGroupCase kGroups[] = {
    {"RadioButtonsOfGroup1", fbsRadioButton, 1, false},
    {"RadioButtonsOfNoGroup", fbsRadioButton, -1, true},
    {"CheckButtons", fbsCheckButton, 1, true},
};
INSTANTIATE_TEST_SUITE_P(Styles, ToolPanelButtonGroup, ::testing::ValuesIn(kGroups), test::RowName());

TEST(ToolPanel, APlainButtonIsDownWhilePressedACheckButtonToggles) {
    TfrxToolPanel panel(nullptr);
    TfrxToolPanelButton* plain = panel.AddButton(0);
    // A plain button is down only between mouse down and up, while a check button toggles on each
    // click, so two clicks leave it up.
    plain->SendMouseDown(mbLeft, {}, 2, 2);
    EXPECT_TRUE(plain->IsDown());
    plain->SendMouseUp(mbLeft, {}, 2, 2);
    EXPECT_FALSE(plain->IsDown());
    TfrxToolPanelButton* check = panel.AddButton(0, u"hint", 0, fbsCheckButton);
    // Giving a hint turns ShowHint on.
    EXPECT_TRUE(check->ShowHint());
    check->ClickAt(2, 2);
    check->ClickAt(2, 2);
    EXPECT_FALSE(check->IsDown());
}

TEST(ToolPanel, AnImageListFixesTheHeightAndTheButtonSizes) {
    const auto images = Images(3);
    TfrxToolPanel panel(nullptr);
    panel.SetBounds(0, 0, 300, 30);
    TfrxToolPanelButton* button = panel.AddButton(0);
    TfrxToolPanelCustomButton* separator = panel.AddCustomButton(fbkSeparator);
    TfrxToolPanelButton* drop = panel.AddButton(1, {}, 0, fbsDropDownButton);
    panel.SetImageList(images.get());
    // With 16-pixel images the panel becomes 24 high and keeps that height against SetHeight; left
    // to right the buttons take 24, the separator 8 and the drop-down button 40.
    EXPECT_EQ(panel.Height(), 24);
    panel.SetHeight(50);
    EXPECT_EQ(panel.Height(), 24); // kept with an image list
    EXPECT_EQ(button->BoundsRect(), Rect(0, 0, 24, 24));
    EXPECT_EQ(separator->BoundsRect(), Rect(24, 0, 32, 24));
    EXPECT_EQ(drop->BoundsRect(), Rect(32, 0, 72, 24));
    EXPECT_EQ(panel.GetArrowWidth(), 12);
}

TEST(ToolWithFilterPanel, TheSearchBoxTakesTheFreeRoom) {
    const auto images = Images(3);
    TfrxToolWithFilterPanel panel(nullptr);
    panel.SetToolImageList(images.get());
    for (int i = 0; i < 4; ++i)
        panel.ToolPanel().AddButton(i % 3);
    // Four buttons of 24 and a reserve of 24 / 3: the room left is the width less 104.
    struct TCase {
        int Width;
        bool Shown;
        int SearchWidth;
    };
    // The room is width − 104: 250 gives 146 and 145 gives 41, 400 stops at 200, and 143 leaves
    // 39, which hides the box while it keeps its last width of 41.
    for (const TCase c :
         {TCase{400, true, 200}, {250, true, 146}, {145, true, 41}, {143, false, 41}, {300, true, 196}}) {
        panel.SetBounds(0, 0, c.Width, 100);
        EXPECT_EQ(panel.FilterVisible(), c.Shown) << c.Width;
        EXPECT_EQ(panel.FilterPanel().Width(), c.SearchWidth) << c.Width;
        EXPECT_EQ(panel.FilterEdit().Width(), c.SearchWidth - 4) << c.Width;
    }
    // Spanning the width, the box is 292 at the last width of 300.
    panel.SetFilterAlign(filter_align::fraWidth);
    EXPECT_EQ(panel.FilterPanel().Width(), 292);
    // The glyphs come from the tool row's images on the filter colour.
    panel.SetFilterActiveImageIndex(1);
    EXPECT_EQ(panel.FilterEdit().BitmapActive().GetWidth(), 16);
    EXPECT_EQ(panel.FilterEdit().BitmapActive().GetPixel(0, 0), ColorToRGB(clWindow));
}

TEST(TreePanel, TheSearchTextFiltersTheTreeAndTheExpandButtonTogglesTheToolRow) {
    TfrxTreePanel panel(nullptr);
    panel.SetBounds(0, 0, 300, 200);
    TfrxTreeView& tree = panel.TreeView();
    tree.Items().Add(nullptr, u"alpha");
    tree.Items().Add(nullptr, u"beta");
    int changes = 0;
    // The wrapper calls the previous handler so the panel's own filtering still runs while the
    // test counts the changes.
    panel.FilterEdit().OnFilterChanged = [&, previous = panel.FilterEdit().OnFilterChanged](TObject* sender) {
        ++changes;
        previous(sender);
    };
    panel.FilterEdit().EditControl()->SetText(u"ph");
    EXPECT_EQ(changes, 1);
    // "ph" matches only "alpha", so one item is left.
    EXPECT_EQ(tree.Items().Count(), 1);
    EXPECT_EQ(tree.LastFilter(), u"ph");
    EXPECT_TRUE(tree.ExpandButtonState()); // the tool row is shown
    // Moving the tool row to the bottom moves the tree's expand button with it.
    panel.SetToolPanelAlign(ftaBottom);
    EXPECT_EQ(tree.ExpandButtonAlign(), ftaBottom);
    EXPECT_EQ(panel.ToolPanel().Align(), alBottom);
    // The tree's button hides the tool row, and shows it again.
    const TRect button = tree.ExpandButtonRect();
    tree.SendMouseDown(mbLeft, {}, button.Left + 2, button.Top + 2);
    EXPECT_FALSE(panel.ToolVisible());
    EXPECT_FALSE(tree.ExpandButtonState());
    // The button's rect is read again because the tree grows into the hidden row's room and the
    // button moves.
    const TRect moved = tree.ExpandButtonRect(); // the tree took the row's room
    tree.SendMouseDown(mbLeft, {}, moved.Left + 2, moved.Top + 2);
    EXPECT_TRUE(panel.ToolVisible());
}

// ---- Pictures --------------------------------------------------------------------------------

using test::ExpectLikeReference;

struct TComboCase {
    const char* Name; // also the reference picture's name
    // Prepare puts the combo into its state before painting; Frame and ButtonFill are the colours
    // expected at the sampled pixels.
    void (*Prepare)(TfrxComboBox&);
    TColor Frame;      // the outer frame
    TColor ButtonFill; // inside the button
};

class ControlPicturesComboBox : public ::testing::TestWithParam<TComboCase> {};

TEST_P(ControlPicturesComboBox, InItsState) {
    const TComboCase& c = GetParam();
    TfrxComboBox combo(nullptr);
    combo.SetBounds(0, 0, 100, 21);
    c.Prepare(combo);
    TBitmap bitmap(100, 21);
    combo.PaintTo(bitmap.Canvas(), 0, 0);
    // The button spans x 86 to 98 (11 wide plus its frame); the edit part is window white.
    EXPECT_EQ(bitmap.GetPixel(0, 0), ColorToRGB(c.Frame));
    EXPECT_EQ(bitmap.GetPixel(88, 3), ColorToRGB(c.ButtonFill));
    EXPECT_EQ(bitmap.GetPixel(40, 10), ColorToRGB(clWindow));
    ExpectLikeReference(bitmap, c.Name);
}

// The hot button mixes 30 % highlight into window white, and the pressed one 50 %.
const TComboCase kComboStates[] = {
    {"combo_normal", [](TfrxComboBox&) {}, clBtnFace, clBtnFace},
    {"combo_hot", [](TfrxComboBox& c) { c.SendMouseEnter(); }, clHighlight, BlendColors(clHighlight, clWindow, 30)},
    {"combo_pressed", [](TfrxComboBox& c) { c.SetDroppedDown(true); }, clHighlight,
     BlendColors(clHighlight, clWindow, 50)},
    {"combo_disabled", [](TfrxComboBox& c) { c.SetEnabled(false); }, clBtnFace, clBtnFace},
};
INSTANTIATE_TEST_SUITE_P(States, ControlPicturesComboBox, ::testing::ValuesIn(kComboStates), test::RowName());

TEST(ControlPictures, AToolButtonDownAndHot) {
    const auto images = Images(3);
    TfrxToolPanel panel(nullptr);
    panel.SetImageList(images.get());
    panel.SetBounds(0, 0, 100, 24);
    panel.SetColor(clBtnFace);
    TfrxToolPanelButton* down = panel.AddButton(1, {}, 0, fbsCheckButton);
    TfrxToolPanelButton* hot = panel.AddButton(2, {}, 0, fbsDropDownButton);
    panel.AddCustomButton(fbkSeparator);
    // One down check button, one hovered drop-down button and a separator are painted together
    // into one reference picture.
    down->ClickAt(2, 2);
    hot->SendMouseEnter();
    TBitmap bitmap(100, 24);
    panel.PaintTo(bitmap.Canvas(), 0, 0);
    ExpectLikeReference(bitmap, "tool_buttons");
}

} // namespace
} // namespace vgl
