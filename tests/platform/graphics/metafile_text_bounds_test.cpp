// The box a recorded text covers: the text cell as drawn (advances, rotation, transform, clip),
// in device pixels.

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/metafile.h"
#include "tests/platform/controls/controls_test_support.h"

namespace vgl {
namespace {

TEST(MetafileTextBounds, RecordKeepsTheCellItCovers) {
    RegisterLabelFonts();
    TMetafile mf(400, 300);
    TMetafileCanvas recorder(mf);
    recorder.Font().SetName(u"Arial Narrow");
    recorder.Font().SetSize(12);
    // Width and height are measured on the recording canvas, so the expected boxes use the same
    // metrics as the records.
    const int width = recorder.TextWidth(u"Parcel"), height = recorder.GetTextMetrics().tmHeight;
    ASSERT_GT(width, 20);

    recorder.TextOut(10, 20, u"Parcel");
    const int dx[] = {10, 10, 10};
    // Three advances of 10 give a cell from x 10 to 40, whatever the glyphs' own widths.
    recorder.ExtTextOut(10, 20, 0, nullptr, u"abc", dx);
    const TRect narrow = Rect(12, 0, 30, 100);
    // The clip cuts the cell to x 12 to 30. Its y range of 0 to 100 covers the cell, so the height
    // is kept.
    recorder.ExtTextOut(10, 20, ETO_CLIPPED, &narrow, u"Parcel", {});
    // A shift by (100, 50) moves the cell from (10, 20) to (110, 70).
    recorder.SetWorldTransform(TXForm{1, 0, 0, 1, 100, 50});
    recorder.TextOut(10, 20, u"Parcel");
    recorder.SetWorldTransform(TXForm{});
    recorder.Font().SetOrientation(900); // upwards
    // Turned upward, the cell reaches width pixels up and height pixels right from (200, 200).
    recorder.TextOut(200, 200, u"Parcel");

    std::vector<TRect> boxes;
    for (const TMetafileRecord& r : mf.Records())
        if (r.Kind == mrExtTextOut)
            boxes.push_back(r.Bounds);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0], Rect(10, 20, 10 + width, 20 + height));
    EXPECT_EQ(boxes[1], Rect(10, 20, 40, 20 + height)) << "the advances given";
    EXPECT_EQ(boxes[2], Rect(12, 20, 30, 20 + height)) << "clipped";
    EXPECT_EQ(boxes[3], Rect(110, 70, 110 + width, 70 + height)) << "transformed";
    EXPECT_EQ(boxes[4], Rect(200, 200 - width, 200 + height, 200)) << "rotated";

    // The drawn text lies inside its box.
    TBitmap drawn(400, 300, pf24bit);
    drawn.Canvas().Brush().SetColor(clWhite);
    drawn.Canvas().FillRect(Rect(0, 0, 400, 300));
    drawn.Canvas().Font().SetName(u"Arial Narrow");
    drawn.Canvas().Font().SetSize(12);
    drawn.Canvas().SetBkMode(TRANSPARENT);
    drawn.Canvas().TextOut(10, 20, u"Parcel");
    int inside = 0, outside = 0;
    // Every non-white pixel is counted, so any text drawn outside the first box shows as a nonzero
    // outside count.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (drawn.GetPixel(x, y) != clWhite)
                (x >= boxes[0].Left && x < boxes[0].Right && y >= boxes[0].Top && y < boxes[0].Bottom ? inside
                                                                                                      : outside)++;
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace vgl
