// The designer's drawing of bands: fill and frame in the box, the caption strip with the band's
// name and note, column outlines of a data band; compared with committed pictures at two scales.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/fills.h"
#include "report/model/report_page.h"
#include "tests/report/ui/reference_picture.h"

namespace vgl {
namespace {

// Device coordinates: halves to even on both sides of zero, the values next to each half, the
// ends of the range and beyond it, the same as the general rounding clamped; NaN is refused.
TEST(DeviceCoordinates, RoundHalvesToEvenAndClampToTheRange) {
    const long double limit = kDeviceLimit;
    const long double below = std::nextafter(0.5L, 0.0L), above = std::nextafter(0.5L, 1.0L);
    const struct {
        long double Value;
        int Expected;
    } cases[] = {
        {0, 0},
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {below, 0},
        {above, 1},
        {-above, -1},
        {std::nextafter(2.5L, 3.0L), 3},
        {std::nextafter(-3.5L, 0.0L), -3},
        {1e-4000L, 0},
        {limit, kDeviceLimit},
        {limit - 0.5L, kDeviceLimit},
        {limit - 1.5L, kDeviceLimit - 2},
        {limit + 0.5L, kDeviceLimit},
        {-limit - 0.5L, -kDeviceLimit},
        {1e30L, kDeviceLimit},
        {-INFINITY, -kDeviceLimit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceInt(c.Value), c.Expected) << double(c.Value);
    for (long double v = -40; v <= 40; v += 0.125L) {
        const long double w = v * 1.0000001L;
        EXPECT_EQ(DeviceInt(v), Round(v)) << double(v);
        EXPECT_EQ(DeviceInt(w), Round(w)) << double(w);
    }
    EXPECT_THROW(DeviceInt(NAN), EInvalidOp);
}

/// A band drawn with its caption strip at its left.
class TVerticalTestBand : public TfrxBand {
public:
    explicit TVerticalTestBand(TComponent* owner) : TfrxBand(owner) {}
    bool Vertical() const override { return true; }
};

class BandDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        RegisterLabelFonts();
    }
    void SetUp() override {
        Page.SetPaperWidth(80);
        Page.SetPaperHeight(60);
    }
    template <class T> T* AddBand(const String& name, long double top, long double height) {
        auto* band = new T(&Page);
        band->SetName(name);
        band->SetBounds(25, top, 260, height);
        band->BandDesignHeader = 16;
        band->Font().SetName(u"Arial Narrow");
        band->Font().SetSize(8);
        band->SetIsDesigning(true);
        return band;
    }
    /// The page's bands drawn on white at `scale`.
    std::unique_ptr<TBitmap> Drawn(long double scale) {
        auto bitmap = std::make_unique<TBitmap>(DeviceInt(300 * scale), DeviceInt(230 * scale));
        TCanvas canvas(bitmap.get());
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()));
        for (int i = 0; i < Page.Objects().Count(); ++i)
            static_cast<TfrxBand*>(Page.Objects()[i])->Draw(canvas, scale, scale, 0, 0);
        return bitmap;
    }
    TfrxReportPage Page{nullptr};
};

TEST_F(BandDrawing, BandsDrawTheirCaptionFillAndColumnsOnlyWhileDesigning) {
    auto* header = AddBand<TfrxPageHeader>(u"PageHeader1", 20, 30);
    static_cast<TfrxBrushFill*>(header->Fill())->SetBackColor(TColor(0xE0E0E0));
    header->FillGap()->SetLeft(10);
    header->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    auto* data = AddBand<TfrxMasterData>(u"MasterData1", 75, 30);
    data->SetColumns(3);
    data->SetColumnWidth(80);
    data->SetColumnGap(10);
    data->SetRowCount(3);
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 130, 25);
    group->Condition = u"Orders.Country";
    auto* vertical = AddBand<TVerticalTestBand>(u"Side1", 180, 40);
    vertical->SetBounds(40, 180, 100, 40);
    vertical->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});

    EXPECT_EQ(header->DesignCaption(), u"PageHeader: PageHeader1");
    EXPECT_EQ(data->DesignCaptionColor(), TColor(0x30A7E0));
    EXPECT_EQ(header->DesignCaptionColor(), clBtnFace);

    const auto bitmap = Drawn(1);
    // A horizontal band moved to the page's left edge; the vertical one stayed.
    EXPECT_EQ(header->Left(), 0);
    EXPECT_EQ(vertical->Left(), 40);
    TCanvas canvas(bitmap.get());
    EXPECT_EQ(canvas.GetPixel(1, 5), ColorToRGB(clBtnFace)); // the header's caption strip
    EXPECT_EQ(canvas.GetPixel(180, 60), TColor(0x30A7E0));   // the data band's
    EXPECT_EQ(canvas.GetPixel(5, 35), clWhite);              // inside the fill gap
    EXPECT_EQ(canvas.GetPixel(15, 35), TColor(0xE0E0E0));    // the fill
    test::ExpectLikeReference(*bitmap, "band_drawing_1");
    test::ExpectLikeReference(*Drawn(1.5), "band_drawing_1.5");

    // Not designing: nothing is drawn, and the band keeps its place.
    for (int i = 0; i < Page.Objects().Count(); ++i)
        static_cast<TfrxBand*>(Page.Objects()[i])->SetIsDesigning(false);
    header->SetLeft(25);
    const auto blank = Drawn(1);
    EXPECT_EQ(header->Left(), 25);
    TCanvas blankCanvas(blank.get());
    for (int y = 0; y < blank->GetHeight(); y += 7)
        for (int x = 0; x < blank->GetWidth(); x += 7)
            ASSERT_EQ(blankCanvas.GetPixel(x, y), clWhite) << x << "," << y;
}

} // namespace
} // namespace vgl
