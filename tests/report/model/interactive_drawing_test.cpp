// Drawing for the designer and the preview: highlights and selection handles, compared with
// committed pictures at two scales.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "report/model/fills.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/selected_objects.h"
#include "report/model/view.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

std::unique_ptr<TBitmap> GreyBitmap(int w, int h) {
    auto b = std::make_unique<TBitmap>(w, h);
    TCanvas c(b.get());
    c.Brush().SetData({TColor(0xE0E0E0), bsSolid});
    c.FillRect(Rect(0, 0, w, h));
    return b;
}

// The picture: a view highlighted in the preview, one in a host designer (outline and, while
// designing, the box with its index tag), one highlighted in red, and the handles of a selected
// memo and of a line.
std::unique_ptr<TBitmap> HighlightPage(long double scale) {
    RegisterLabelFonts();
    auto bitmap = GreyBitmap(DeviceInt(330 * scale), DeviceInt(80 * scale));
    TCanvas canvas(bitmap.get());
    TfrxView preview(nullptr);
    preview.SetBounds(5, 5, 60, 30);
    preview.Draw(canvas, scale, scale, 0, 0);
    preview.DrawHighlight(canvas, scale, scale, 0, 0, clNone);

    TfrxView designed(nullptr);
    designed.SetBounds(75, 5, 60, 30);
    designed.SetDesigning(true);
    designed.SetIsDesigning(true);
    designed.SetIndexTag(7);
    designed.Draw(canvas, scale, scale, 0, 0);
    designed.DrawHighlight(canvas, scale, scale, 0, 0, clNone);

    TfrxView red(nullptr);
    red.SetBounds(145, 5, 60, 30);
    red.Draw(canvas, scale, scale, 0, 0);
    red.Highlighting(canvas, clRed);

    TfrxSelectedObjectsList selection;
    TfrxMemoView memo(nullptr);
    memo.SetBounds(215, 10, 50, 25);
    memo.SetIsDesigning(true);
    selection.Add(&memo);
    memo.DrawSelectionHandles(canvas, scale, scale, 0, 0);

    TfrxLineView line(nullptr);
    line.SetBounds(280, 10, 40, 50);
    line.SetIsDesigning(true);
    selection.Add(&line);
    line.DrawSelectionHandles(canvas, scale, scale, 0, 0);
    selection.Clear();
    return bitmap;
}

using test::ShellWithErrors;

TEST(InteractiveDrawing, HighlightsAndHandlesEqualTheirExpectedPictures) {
    if (ShellWithErrors("command -v compare").empty())
        GTEST_SKIP() << "ImageMagick compare is not installed";
    for (const char* name : {"1", "3.125"}) {
        const long double scale = std::stold(name);
        auto page = HighlightPage(scale);
        const std::vector<std::uint8_t> bytes = page->SaveToBytes();
        const std::string actual = "/tmp/highlight_fixture_" + std::to_string(getpid()) + "_" + name + ".bmp";
        std::ofstream(actual, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/highlight_fixture_" + name + ".png";
        if (std::getenv("VGL_UPDATE_EXPECTED"))
            ShellWithErrors("convert '" + actual + "' '" + expected + "'");
        const std::string metric = ShellWithErrors("compare -metric AE '" + actual + "' '" + expected + "' null:");
        std::filesystem::remove(actual);
        EXPECT_EQ(metric, "0") << "scale " << name;
    }
}

// The handles of the three sizes, forced (so with the edge midpoints) and not, on a picture with
// many colours: drawn twice they leave every pixel as it was.
TEST(InteractiveDrawing, HandlesDrawnTwiceGiveTheOriginalPixelsBack) {
    for (long double scale : {0.5L, 1.0L, 3.125L}) {
        auto bitmap = std::make_unique<TBitmap>(DeviceInt(120 * scale), DeviceInt(80 * scale));
        TCanvas canvas(bitmap.get());
        for (int i = 0; i < 12; ++i) {
            canvas.Brush().SetData({TColor(0x1F3F7F + 0x150B05 * i), bsSolid});
            canvas.FillRect(Rect(DeviceInt(i * 10 * scale), 0, DeviceInt((i + 1) * 10 * scale), bitmap->GetHeight()));
        }
        const auto original = bitmap->SaveToBytes();
        TfrxMemoView memo(nullptr);
        memo.SetBounds(10, 10, 41, 33);
        memo.DrawSelectionHandles(canvas, scale, scale, 0, 0, true);
        EXPECT_NE(bitmap->SaveToBytes(), original) << double(scale);
        EXPECT_EQ(canvas.Pen().GetMode(), pmCopy);
        memo.DrawSelectionHandles(canvas, scale, scale, 0, 0, true);
        EXPECT_EQ(bitmap->SaveToBytes(), original) << double(scale);
    }
}

TEST(InteractiveDrawing, HandlesNeedASelectedDesigningObjectUnlessForced) {
    auto bitmap = GreyBitmap(60, 60);
    TCanvas canvas(bitmap.get());
    const auto original = bitmap->SaveToBytes();
    TfrxMemoView memo(nullptr);
    memo.SetBounds(10, 10, 20, 20);
    memo.DrawSelectionHandles(canvas, 1, 1, 0, 0);
    TfrxSelectedObjectsList selection;
    selection.Add(&memo);
    memo.DrawSelectionHandles(canvas, 1, 1, 0, 0); // selected, but not designing
    EXPECT_EQ(bitmap->SaveToBytes(), original);
    memo.SetIsDesigning(true);
    memo.DrawSelectionHandles(canvas, 1, 1, 0, 0);
    // A 5-pixel handle centred on the top-left corner and one on the top edge's midpoint.
    EXPECT_EQ(canvas.GetPixel(8, 8), TColor(0x1F1F1F));
    EXPECT_EQ(canvas.GetPixel(12, 12), TColor(0x1F1F1F));
    EXPECT_EQ(canvas.GetPixel(13, 13), TColor(0xE0E0E0));
    EXPECT_EQ(canvas.GetPixel(20, 10), TColor(0x1F1F1F));
}

} // namespace
} // namespace vgl
