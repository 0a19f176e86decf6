// The page area over a real store: what it paints (checked against the BMP export with
// ImageMagick), the inverted match, the frozen picture while locked, and the rubber band.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/ui/preview_workspace.h"
#include "tests/platform/controls/controls_test_support.h"
#include "tests/report/model/preview_pages_fixture.h"
#include "tests/report/ui/preview_test_support.h"

namespace vgl {
namespace {

class PreviewPaintTest : public test::PreviewPagesTest {
protected:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        // The search state is shared beyond one test, so it is cleared both before and after each
        // test; otherwise a match set by one test would be painted in the next.
        PreviewSearchState() = TfrxPreviewSearchState();
        Page = std::make_unique<Fixture>(Report());
        Page->Run(Pages(), 2);
        Preview.Pages = &Pages();
        // Both pages fit, one under the other.
        Workspace.SetBounds(0, 0, kWidth, kHeight);
        for (int i = 0; i < Pages().Count(); ++i) {
            const TfrxPoint size = Pages().GetPageSize(i);
            Workspace.AddPage(size.X, size.Y);
        }
        Workspace.CalcPageBounds(Workspace.ClientWidth() - 43);
        Workspace.UpdateScrollRanges();
        // Makes page 1 current, which is why only the first page gets the current-page frame.
        Preview.Page = 1;
        Workspace.SetPageNo(1);
    }
    void TearDown() override {
        PreviewSearchState() = TfrxPreviewSearchState();
        PreviewPagesTest::TearDown();
    }

    static constexpr int kWidth = 840, kHeight = 2320;
    std::unique_ptr<Fixture> Page;
    // Preview is declared after Workspace, so it is constructed after it. Its constructor calls
    // Workspace.SetPreview, which needs the workspace to exist already.
    TfrxPreviewWorkspace Workspace{nullptr};
    test::TStandInPreview Preview{Workspace};
};

TEST_F(PreviewPaintTest, PagesArePaintedAsTheBmpExportDrawsThem) {
    const auto png = test::WritePng(*test::Snapshot(Workspace, kWidth, kHeight));
    const TRect first = Workspace.PageBounds(0), second = Workspace.PageBounds(1);
    ASSERT_LT(second.Bottom, kHeight);
    EXPECT_EQ(test::PixelHex(*png, 2, 2), "808080") << "background";
    EXPECT_EQ(test::PixelHex(*png, first.Right + 5, first.Top + 50), "808080") << "beside the page";
    EXPECT_EQ(test::PixelHex(*png, second.Right - 1, second.Top + 50), "606060") << "page frame";
    EXPECT_EQ(test::PixelHex(*png, second.Left + 400, second.Bottom - 1), "606060") << "page frame";
    EXPECT_EQ(test::PixelHex(*png, first.Left - 2, first.Top + 50), "FFC73C") << "current-page frame";
    EXPECT_EQ(test::PixelHex(*png, first.Left + 400, first.Bottom), "FFC73C") << "current-page frame";
    EXPECT_EQ(test::PixelHex(*png, second.Left - 2, second.Top + 50), "808080") << "no frame on other pages";

    const auto bmp = test::ExportedBmp(Pages());
    ASSERT_TRUE(bmp);
    int exportTop = 0;
    for (const TRect& page : {first, second}) {
        const int width = page.Right - page.Left, height = page.Bottom - page.Top;
        // The regions are inset by one pixel on each side so the frames are left out, and up to
        // 300 differing pixels are allowed. exportTop advances by each page's height because the
        // BMP stacks pages with no gap.
        EXPECT_LE(test::DifferingPixels(png->Path().string(), page.Left + 1, page.Top + 1, bmp->Path().string(), 1,
                                        exportTop + 1, width - 2, height - 2),
                  300)
            << "page at " << page.Top;
        // DifferingPixels returns -1 when compare printed no count, and -1 would also pass the
        // check above, so this proves a real count came back.
        EXPECT_NE(test::DifferingPixels(png->Path().string(), page.Left + 1, page.Top + 1, bmp->Path().string(), 1,
                                        exportTop + 1, width - 2, height - 2),
                  -1);
        exportTop += height;
    }
}

TEST_F(PreviewPaintTest, CurrentMatchIsInvertedInsideItsBounds) {
    const auto plain = test::Snapshot(Workspace, kWidth, kHeight);
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.Found = true;
    search.FoundBounds = Rect(40, 60, 260, 110);
    Workspace.SetLastFoundPage(0);
    const auto found = test::Snapshot(Workspace, kWidth, kHeight);
    // Each line of the box is drawn from one pixel left of it to one pixel right of it.
    const TRect page = Workspace.PageBounds(0);
    // The inverted area is 222 × 51 pixels (261 - 39 by 111 - 60). The scanned window is 250 × 80,
    // and everything else in it must be unchanged.
    const TRect lines = Rect(page.Left + 39, page.Top + 60, page.Left + 261, page.Top + 111);
    int inverted = 0, kept = 0;
    for (int y = page.Top + 50; y < page.Top + 130; ++y)
        for (int x = page.Left + 30; x < page.Left + 280; ++x) {
            const TColor before = plain->GetPixel(x, y), after = found->GetPixel(x, y);
            if (x >= lines.Left && x < lines.Right && y >= lines.Top && y < lines.Bottom)
                inverted += after == (before ^ 0xFFFFFF);
            else
                kept += after == before;
        }
    EXPECT_EQ(inverted, 222 * 51);
    EXPECT_EQ(kept, 250 * 80 - 222 * 51);
}

TEST_F(PreviewPaintTest, LockedWorkspacePaintsItsSnapshot) {
    // Locking captures a cached picture. Changing the back colour afterwards must not show until
    // the workspace is unlocked.
    Workspace.SetLocked(true);
    ASSERT_NE(Workspace.CachedView(), nullptr);
    Workspace.SetBackColor(clRed);
    const auto frozen = test::Snapshot(Workspace, kWidth, kHeight);
    EXPECT_EQ(frozen->GetPixel(2, 2), TColor(0x808080));
    Workspace.SetLocked(false);
    // Unlocking drops the cache, so the next paint uses the new red background.
    EXPECT_EQ(Workspace.CachedView(), nullptr);
    EXPECT_EQ(test::Snapshot(Workspace, kWidth, kHeight)->GetPixel(2, 2), clRed);
}

TEST_F(PreviewPaintTest, ShiftDragSelectsTheViewsInsideAndNoContainer) {
    // The band's views in client pixels: the paper's corner plus the margins plus their place.
    const TRect page = Workspace.PageBounds(0);
    // The margins are converted with fr01cm and added to the page's corner on screen.
    const int x0 = page.Left + int(Page->Page->LeftMargin() * fr01cm);
    const int y0 = page.Top + int(Page->Page->TopMargin() * fr01cm);
    const auto drag = [&](TRect r) {
        // The selection is cleared before each drag so each result holds only that drag's picks.
        Preview.Selection.Clear();
        Workspace.SendMouseDown(mbLeft, {ssShift}, x0 + r.Left, y0 + r.Top);
        Workspace.SendMouseMove({ssShift, ssLeft}, x0 + r.Right, y0 + r.Bottom);
        Workspace.SendMouseUp(mbLeft, {ssShift}, x0 + r.Right, y0 + r.Bottom);
        std::vector<std::string> names;
        for (int i = 0; i < Preview.Selection.Count(); ++i)
            names.push_back(StringToUtf8(dynamic_cast<TComponent*>(Preview.Selection.Items(i))->Name()));
        return names;
    };
    // While the button is down the band is drawn dotted over the pages.
    const auto plain = test::Snapshot(Workspace, kWidth, kHeight);
    // The snapshot is taken while the button is still down; after the mouse-up the band is gone.
    Workspace.SendMouseDown(mbLeft, {ssShift}, x0 + 5, y0 + 300);
    Workspace.SendMouseMove({ssShift, ssLeft}, x0 + 405, y0 + 400);
    const auto banded = test::Snapshot(Workspace, kWidth, kHeight);
    Workspace.SendMouseUp(mbLeft, {ssShift}, x0 + 405, y0 + 400);
    int dots = 0, inside = 0;
    for (int x = x0 + 5; x < x0 + 405; ++x) {
        dots += banded->GetPixel(x, y0 + 300) != plain->GetPixel(x, y0 + 300);
        inside += banded->GetPixel(x, y0 + 350) != plain->GetPixel(x, y0 + 350);
    }
    // Of the 400 pixels along the band's top edge, more than 100 but fewer than 400 change, so the
    // line is dotted. The row at y0 + 350 is unchanged, so the band is not filled.
    EXPECT_GT(dots, 100);
    EXPECT_LT(dots, 400) << "dotted";
    EXPECT_EQ(inside, 0) << "a clear brush";

    // Memo1 lies at (10, 70) to (210, 90) of the band's page.
    EXPECT_EQ(drag(Rect(5, 65, 215, 95)), std::vector<std::string>{"Memo1"});
    // Over the whole band: its views, not the band.
    EXPECT_EQ(drag(Rect(-5, 55, 800, 270)), (std::vector<std::string>{"Memo1", "Line1", "Shape1", "Picture1"}));
    // Dragged up and to the left, the same rectangle.
    EXPECT_EQ(drag(Rect(215, 95, 5, 65)), std::vector<std::string>{"Memo1"});
    // Without the selection button nothing is selected.
    Preview.Buttons.Exclude(pbSelection);
    // With pbSelection removed from the buttons, the same drag that picked Memo1 selects nothing.
    EXPECT_TRUE(drag(Rect(5, 65, 215, 95)).empty());
}

} // namespace
} // namespace vgl
