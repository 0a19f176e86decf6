// PaintTo: a form with a coloured panel and a paint box, saved as PNG and read back by
// ImageMagick, and owner drawing of list and combo boxes.

#include <gtest/gtest.h>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "tests/platform/controls/controls_test_support.h"
#include "tests/platform/graphics/picture_test_support.h"

namespace vgl {
namespace {

using test::HasTool;
using test::Shell;

// The pixel as ImageMagick names it, neutral colours written as srgb too.
std::string Pixel(const std::string& path, int x, int y) {
    // Runs ImageMagick's convert to print one pixel as a colour function and returns what it
    // writes, error output included.
    std::string p = Shell("convert '" + path + "' -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                          "}]' info: 2>&1");
    // Neutral pixels come back as gray(v). For gray(255), which has size 9, substr(5, 3) takes
    // 255, and the result becomes srgb(255,255,255). This lets every probe be written in srgb
    // form.
    if (p.rfind("gray(", 0) == 0) {
        const std::string v = p.substr(5, p.size() - 6);
        p = "srgb(" + v + "," + v + "," + v + ")";
    }
    return p;
}

TEST(PaintTo, AFormWithAColouredPanelAndAPaintBox) {
    // Without both tools the test is skipped rather than failed.
    if (!HasTool("convert") || !HasTool("identify"))
        GTEST_SKIP() << "ImageMagick is not installed";
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    form.SetColor(clWhite);
    TPanel panel(nullptr);
    panel.SetParent(&form);
    panel.SetBounds(20, 20, 80, 60);
    panel.SetColor(clRed);
    TPaintBox box(nullptr);
    box.SetParent(&form);
    box.SetBounds(110, 20, 80, 80);
    box.OnPaint = [&](TObject*) {
        TCanvas& c = box.Canvas();
        c.Brush().SetColor(clLime);
        c.FillRect(Rect(-100, -100, 300, 300)); // all of it outside the box is clipped away
        c.Brush().SetColor(clBlue);
        c.FillRect(Rect(10, 10, 50, 50)); // in the box's own coordinates
    };
    // This hidden paint box covers the whole form. The white probes below hold only if PaintTo
    // does not run its OnPaint.
    TPaintBox hidden(nullptr);
    hidden.SetParent(&form);
    hidden.SetBounds(0, 0, 200, 150);
    hidden.Hide();
    hidden.OnPaint = [&](TObject*) { hidden.Canvas().FillRect(Rect(0, 0, 200, 150)); };

    // The form is drawn at 10, 10 on a black 220 × 170 bitmap. That leaves a 10-pixel black margin
    // on the left and top, and black beyond the form's 200 × 150.
    TBitmap bitmap(220, 170);
    bitmap.Canvas().Brush().SetColor(clBlack);
    bitmap.Canvas().FillRect(Rect(0, 0, 220, 170));
    // A marker font name and the black brush let the test check whether PaintTo restores the
    // canvas.
    bitmap.Canvas().Font().SetName(u"Before");
    form.PaintTo(bitmap.Canvas(), 10, 10);
    EXPECT_EQ(bitmap.Canvas().Font().GetName(), u"Before"); // the canvas is as it was
    EXPECT_EQ(bitmap.Canvas().Brush().GetColor(), clBlack);
    TPngImage png;
    png.Assign(bitmap);
    const std::string path = test::WriteTempFile("_paint_to", ".png", png.SaveToBytes());
    EXPECT_EQ(Shell("identify -format '%w %h' '" + path + "'"), "220 170");
    // Probes are in bitmap coordinates, with the form offset by 10. The panel at 20, 20, 80 × 60
    // covers 30 to 109 by 30 to 89. The box covers 120 to 199 by 30 to 109, and its blue square
    // covers 130 to 169 by 40 to 79.
    const struct {
        const char* Name;
        int X, Y;
        const char* Colour;
    } probes[] = {
        {"outside the form", 5, 5, "srgb(0,0,0)"},
        {"the form's colour", 15, 15, "srgb(255,255,255)"},
        {"the panel, first pixel", 30, 30, "srgb(255,0,0)"},
        {"the panel, last pixel", 109, 89, "srgb(255,0,0)"},
        {"right of the panel", 110, 50, "srgb(255,255,255)"},
        {"the box's fill", 125, 35, "srgb(0,255,0)"},
        {"the box's rectangle", 150, 70, "srgb(0,0,255)"},
        {"left of the box", 119, 60, "srgb(255,255,255)"},
        {"below the box", 150, 110, "srgb(255,255,255)"},
        {"right of the box", 205, 60, "srgb(255,255,255)"},
        {"the form's bottom right", 209, 159, "srgb(255,255,255)"},
        {"beyond the form", 212, 162, "srgb(0,0,0)"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(Pixel(path, p.X, p.Y), p.Colour) << p.Name;
    std::remove(path.c_str());
}

TEST(PaintTo, OwnerDrawnListsDrawTheirVisibleRowsAndCombosTheirSelection) {
    TListBox list(nullptr);
    list.SetBounds(0, 0, 100, 40);
    list.SetItemHeight(16);
    list.SetStyle(lbOwnerDrawFixed);
    for (const char16_t* s : {u"a", u"b", u"c", u"d"})
        list.Items().Add(s);
    // The top row is 1 and rows are 16 high in a 40-high box. Rows 1, 2 and 3 therefore sit at y
    // 0, 16 and 32, with the last cut off at 40. Row 2 is the selected one.
    list.SetTopIndex(1);
    list.SetItemIndex(2);
    std::vector<std::pair<int, TRect>> drawn;
    std::vector<bool> selected;
    list.OnDrawItem = [&](TWinControl*, int index, TRect rect, TOwnerDrawState state) {
        drawn.emplace_back(index, rect);
        selected.push_back(state.Contains(odSelected));
    };
    TBitmap bitmap(100, 40);
    list.PaintTo(bitmap.Canvas(), 0, 0);
    ASSERT_EQ(drawn.size(), 3u); // rows 1 to 3; the third only partly in sight
    EXPECT_EQ(drawn[0], (std::pair<int, TRect>(1, Rect(0, 0, 100, 16))));
    EXPECT_EQ(drawn[2], (std::pair<int, TRect>(3, Rect(0, 32, 100, 48))));
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false}));

    TComboBox combo(nullptr);
    combo.SetStyle(csOwnerDrawFixed);
    combo.Items().Add(u"x");
    combo.SetItemIndex(0);
    // The combo's state and index are captured to show that it draws its selected item in the edit
    // part.
    TOwnerDrawState comboState;
    int comboIndex = -1;
    combo.OnDrawItem = [&](TWinControl*, int index, TRect, TOwnerDrawState state) {
        comboIndex = index;
        comboState = state;
    };
    combo.PaintTo(bitmap.Canvas(), 0, 0);
    EXPECT_EQ(comboIndex, 0);
    EXPECT_TRUE(comboState.Contains(odComboBoxEdit));
}

} // namespace
} // namespace vgl
