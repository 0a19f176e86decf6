/*
 * Tests the line view's drawing, geometry and design-time behaviour: straight lines settling their
 * direction, thick and arrowed lines at the print scale 3.125, arrow point arithmetic, diagonal
 * hit testing, design-creation flags and the property diff. Each picture is drawn onto a white
 * bitmap held by WhitePage and probed pixel by pixel. One test also writes it as a PNG through
 * PngFile and asks ImageMagick for ink boxes and black pixel counts, and skips when convert is not
 * installed.
 */
#include "report/model/line_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::Shell;

struct WhitePage {
    explicit WhitePage(int w, int h) : Bitmap(w, h), Canvas(&Bitmap) {
        Canvas.Brush().SetData({clWhite, bsSolid});
        Canvas.FillRect(Rect(0, 0, w, h));
    }
    // Counts the exactly black pixels in column x, which for a horizontal line is its thickness in
    // device pixels.
    int BlackRows(int x) {
        int n = 0;
        for (int y = 0; y < Bitmap.GetHeight(); ++y)
            n += Canvas.GetPixel(x, y) == clBlack;
        return n;
    }
    // Bitmap is declared before Canvas so it is constructed first; the canvas is built on its
    // address.
    TBitmap Bitmap;
    TCanvas Canvas;
};

// The page written as a PNG file through the project's PNG encoder; ImageMagick reads it back.
struct PngFile {
    // The process id plus the per-process counter keep several files in one run, and parallel
    // runs, from sharing a path; the destructor deletes the file.
    explicit PngFile(const TBitmap& bitmap)
        : Path("/tmp/line_view_" + std::to_string(getpid()) + "_" + std::to_string(++Count) + ".png") {
        TPngImage png;
        png.Assign(bitmap);
        const std::vector<std::uint8_t> bytes = png.SaveToBytes();
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~PngFile() { std::filesystem::remove(Path); }
    /// The box of everything that is not the white background, "WxH+X+Y".
    std::string InkBox() const { return Shell("convert '" + Path + "' -format '%@' info: 2>&1"); }
    /// The same for the part of the page inside `crop` ("WxH+X+Y").
    std::string InkBox(const std::string& crop) const {
        // +repage drops the crop offset, so the returned box is relative to the crop: "+282+0" for
        // the crop starting at row 66 means absolute row 66.
        return Shell("convert '" + Path + "' -crop " + crop + " +repage -format '%@' info: 2>&1");
    }
    /// The number of black pixels in a crop.
    std::string BlackPixels(const std::string& crop) const {
        // Non-black pixels turn white and black ones red, so each white pixel adds 1 - 1 = 0 and
        // each red one 1 - 0 = 1 to mean.r*w*h - mean.g*w*h; the + 0.5 makes int() round the
        // count.
        return Shell("convert '" + Path + "' -crop " + crop +
                     " +repage -fill white +opaque black -fill red -opaque black -format '%[fx:int(mean.r*w*h "
                     "- mean.g*w*h + 0.5)]' info: 2>&1");
    }
    std::string Path;
    static inline int Count = 0;
};

// A 100 x 100 box ends up with width 0 and a left frame, while a box of height 0 keeps its width
// of 371 and takes a top frame.
TEST(LineView, StraightLinesSettleTheirDirectionWhenDrawn) {
    WhitePage page(200, 200);
    TfrxLineView square(nullptr);
    square.SetBounds(10, 10, 100, 100);
    square.Draw(page.Canvas, 1, 1, 0, 0);
    EXPECT_EQ(square.Width(), 0);
    EXPECT_EQ(square.Frame()->Typ(), TfrxFrameTypes{ftLeft});

    TfrxLineView flat(nullptr);
    flat.SetBounds(0, 150, 371, 0);
    flat.Draw(page.Canvas, 1, 1, 0, 0);
    EXPECT_EQ(flat.Width(), 371);
    EXPECT_EQ(flat.Frame()->Typ(), TfrxFrameTypes{ftTop});
}

TEST(LineView, ThickHorizontalLineAtPrintScale) {
    const long double scale = 3.125L;
    WhitePage page(400, 100);
    TfrxLineView line(nullptr);
    line.SetBounds(10, 10, 100, 0);
    line.Frame()->SetWidth(3);
    // At this scale the start is 10 * 3.125 = 31.25, about device x 31, and the thickness is 3 *
    // 3.125 = 9.375, so 9 or 10 rows.
    line.Draw(page.Canvas, scale, scale, 0, 0);
    // 3 pixels at 96 dpi become about 9 device pixels around y = 31.
    const int rows = page.BlackRows(100);
    EXPECT_GE(rows, 9);
    EXPECT_LE(rows, 10);
    EXPECT_EQ(page.Canvas.GetPixel(100, 31), clBlack);
    EXPECT_EQ(page.Canvas.GetPixel(100, 45), clWhite);
    EXPECT_EQ(page.Canvas.GetPixel(20, 31), clWhite); // left of the start at x = 31
}

TEST(LineView, ArrowBasePoints) {
    TPoint w1, w2, base;
    // The second point is the tip: 20 back from (10, 10) towards (10, 100) is the base (10, 30),
    // with wings 5 to each side. For (0, 0) to (30, 40), a line of length 50, going 10 back from
    // the tip subtracts 6 and 8, giving (24, 32).
    TfrxCustomLineView::ArrowPoints(10, 100, 10, 10, 20, 5, w1, w2, base);
    EXPECT_EQ(base, Point(10, 30));
    EXPECT_EQ(w1, Point(5, 30));
    EXPECT_EQ(w2, Point(15, 30));
    TfrxCustomLineView::ArrowPoints(0, 50, 100, 50, 20, 5, w1, w2, base);
    EXPECT_EQ(base, Point(80, 50));
    EXPECT_EQ(w1, Point(80, 45));
    TfrxCustomLineView::ArrowPoints(0, 0, 30, 40, 10, 0, w1, w2, base);
    EXPECT_EQ(base, Point(24, 32));
}

TEST(LineView, SolidArrowHeadAtPrintScale) {
    const long double scale = 3.125L;
    WhitePage page(400, 200);
    TfrxLineView line(nullptr);
    line.SetBounds(10, 20, 100, 0);
    line.ArrowEnd = true;
    line.ArrowSolid = true;
    line.Draw(page.Canvas, scale, scale, 0, 0);
    // Tip at x = 344, base 62.5 pixels back, wings 15.6 pixels above and below y = 62.
    EXPECT_EQ(page.Canvas.GetPixel(300, 62 - 8), clBlack);
    EXPECT_EQ(page.Canvas.GetPixel(300, 62 + 8), clBlack);
    // At x 300 the tip is 44 pixels away, so the half-width is about 15.6 * 44 / 62.5, about 11:
    // row 62 - 8 lies inside the head and row 62 - 14 outside it. x 250 lies behind the base at
    // 282.
    EXPECT_EQ(page.Canvas.GetPixel(300, 62 - 14), clWhite);
    EXPECT_EQ(page.Canvas.GetPixel(250, 62 - 8), clWhite);
}

TEST(LineView, PrintScalePicturesProbedWithImageMagick) {
    if (Shell("command -v convert").empty())
        GTEST_SKIP() << "ImageMagick is not installed";
    const long double scale = 3.125L;
    {
        // Frame.Width 3 from (10, 10) to (110, 10): device x 31..343, 9 rows centred on y 31.
        WhitePage page(400, 100);
        TfrxLineView line(nullptr);
        line.SetBounds(10, 10, 100, 0);
        line.Frame()->SetWidth(3);
        line.Draw(page.Canvas, scale, scale, 0, 0);
        const PngFile file(page.Bitmap);
        const std::string box = file.InkBox();
        int w = 0, h = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
        EXPECT_EQ(x, 31) << box;
        // The end is 110 * 3.125 = 343.75, so the last inked column may be 343 or 344.
        EXPECT_NEAR(x + w - 1, 343, 1) << box;
        EXPECT_GE(h, 9) << box;
        EXPECT_LE(h, 10) << box;
        EXPECT_LE(y, 27) << box;
        EXPECT_GE(y + h - 1, 35) << box;
        EXPECT_EQ(file.BlackPixels(std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                   std::to_string(y)),
                  std::to_string(w * h))
            << "the whole box is black";
    }
    {
        // A solid arrow at the end of a line from (10, 20) to (110, 20): tip (344, 62), base
        // 62.5 device pixels back (x 282 rounded), wings 15.6 pixels above and below y 62. Each
        // column of the head is one black run whose length shrinks linearly towards the tip.
        WhitePage page(400, 200);
        TfrxLineView line(nullptr);
        line.SetBounds(10, 20, 100, 0);
        line.ArrowEnd = true;
        line.ArrowSolid = true;
        line.Draw(page.Canvas, scale, scale, 0, 0);
        const PngFile file(page.Bitmap);
        struct Column {
            int x;
            double run;
        };
        // Each crop is one column covering rows 12 to 111, which include the whole head. Column
        // 278 lies before the base and crosses only the line itself, about 3 pixels thick. Column
        // 285, just past the base, spans nearly both wings, about 2 * 15.6.
        for (const Column c : {Column{278, 3}, Column{285, 31}, Column{300, 23}, Column{320, 13}})
            EXPECT_NEAR(std::stoi(file.BlackPixels("1x100+" + std::to_string(c.x) + "+12")), c.run, 1.5)
                << "column " << c.x;
        // The wings: above the line the head starts at (282, 46), below it ends on row 78.
        EXPECT_EQ(file.InkBox("400x59+0+0"), "49x13+282+46");
        EXPECT_EQ(file.InkBox("400x134+0+66"), "49x13+282+0");
    }
}

TEST(LineView, DiagonalLines) {
    WhitePage page(100, 100);
    TfrxLineView line(nullptr);
    line.Diagonal = true;
    line.SetBounds(10, 10, 80, 40);
    line.Frame()->SetWidth(0);
    line.Draw(page.Canvas, 1, 1, 0, 0);
    // A frame width of 0 leaves column 50 white.
    EXPECT_EQ(page.BlackRows(50), 0);
    line.Frame()->SetWidth(3);
    line.Draw(page.Canvas, 1, 1, 0, 0);
    EXPECT_EQ(page.BlackRows(50), 3); // three parallel one-pixel lines, offset vertically
    EXPECT_EQ(line.Width(), 80);      // diagonals keep their box

    // The diagonal runs from (10, 10) to (90, 50), so at x 50 it passes y 30. A point at y 31 hits
    // it, while y 45 does not.
    EXPECT_TRUE(line.IsContain(50, 31));
    EXPECT_FALSE(line.IsContain(50, 45));
    // Over x 60 to 80 the line lies at y 35 to 45, below the first rectangle. It passes through
    // the second, where x 40 to 60 gives y 25 to 35.
    EXPECT_FALSE(line.IsInRect(MakeFrxRect(60, 10, 80, 20)));
    EXPECT_TRUE(line.IsInRect(MakeFrxRect(40, 20, 60, 40)));
}

struct TDesignFlagCase {
    const char* Name;
    int Flags;
    bool Diagonal, Start, End;
};

class LineViewDesignFlags : public ::testing::TestWithParam<TDesignFlagCase> {};

TEST_P(LineViewDesignFlags, ChooseDiagonalAndArrows) {
    const TDesignFlagCase& c = GetParam();
    TfrxLineView line(nullptr);
    line.DesignCreate(nullptr, c.Flags);
    EXPECT_EQ(line.Diagonal, c.Diagonal);
    EXPECT_EQ(line.ArrowStart, c.Start);
    EXPECT_EQ(line.ArrowEnd, c.End);
}

// Flag 0 gives a straight line. Flags 1 to 4 all give a diagonal: 1 has no arrows, 2 an end arrow,
// 3 a start arrow and 4 both.
const TDesignFlagCase kDesignFlags[] = {{"Straight", 0, false, false, false},
                                        {"Diagonal", 1, true, false, false},
                                        {"ArrowAtTheEnd", 2, true, false, true},
                                        {"ArrowAtTheStart", 3, true, true, false},
                                        {"ArrowsAtBothEnds", 4, true, true, true}};
INSTANTIATE_TEST_SUITE_P(Flags, LineViewDesignFlags, ::testing::ValuesIn(kDesignFlags), test::RowName());

TEST(LineView, DiffNamesOnlyChangedProperties) {
    TfrxLineView a(nullptr), b(nullptr);
    a.ArrowEnd = true;
    a.ArrowLength = 30;
    a.SetLineColor(clRed);
    // b is a default line, so the diff has to list the two arrow properties that a changed.
    const String diff = a.Diff(&b);
    EXPECT_NE(diff.find(u" ArrowEnd=\"1\""), String::npos);
    EXPECT_NE(diff.find(u" ArrowLength=\"30\""), String::npos);
    EXPECT_EQ(diff.find(u"Color"), String::npos);
    EXPECT_EQ(diff.find(u"Diagonal"), String::npos);
}

} // namespace
} // namespace vgl
