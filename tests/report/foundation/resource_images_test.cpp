// The image lists, SetGlyph and Help of TfrxResources.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/button_glyphs.h"
#include "report/foundation/resource_strings.h"

namespace vgl {
namespace {

constexpr TColor Olive = 32896;

/// The pixels of image `index` of the list on `background`, row by row.
std::vector<TColor> ImagePixels(const TImageList& images, int index, TColor background = clFuchsia) {
    TBitmap bitmap;
    ImageListToBitmap(images, bitmap, index, background);
    std::vector<TColor> pixels;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            pixels.push_back(bitmap.GetPixel(x, y));
    return pixels;
}

class ResourceImages : public ::testing::Test {
protected:
    void SetUp() override { frxResourcesInstance().SetImagesPPI(96); }
    TfrxResources& res = frxResourcesInstance();
};

TEST_F(ResourceImages, ThePreviewStripGivesFiftySixDistinctGlyphs) {
    TImageList& preview = res.PreviewButtonImages();
    EXPECT_EQ(&preview, &res.GetPreviewButtonImages());
    ASSERT_EQ(preview.Count(), 56);
    EXPECT_EQ(preview.Width(), 16);
    EXPECT_EQ(preview.Height(), 16);
    std::set<std::vector<TColor>> distinct;
    for (int i = 0; i < preview.Count(); ++i)
        distinct.insert(ImagePixels(preview, i));
    EXPECT_EQ(distinct.size(), 56u);
    // The olive background is transparent: a corner shows what lies under the glyph.
    EXPECT_EQ(ImagePixels(preview, 0).front(), clFuchsia);
}

TEST_F(ResourceImages, ListsAreKeptPerDensity) {
    TImageList& at96 = res.PreviewButtonImages();
    res.SetImagesPPI(150);
    EXPECT_EQ(res.ImagesPPI(), 144);
    TImageList& at144 = res.PreviewButtonImages();
    EXPECT_NE(&at144, &at96);
    EXPECT_EQ(at144.Width(), 24);
    EXPECT_EQ(at144.Height(), 24);
    EXPECT_EQ(at144.Count(), 56);
    res.SetImagesPPI(96);
    EXPECT_EQ(&res.PreviewButtonImages(), &at96); // found again, not made again
    for (auto [given, kept] : {std::pair{95, 72}, {10, 24}, {5000, 960}}) {
        res.SetImagesPPI(given);
        EXPECT_EQ(res.ImagesPPI(), kept) << given;
    }
}

TEST_F(ResourceImages, StripsThatAreNotInTheProgramLeaveTheirListsEmpty) {
    EXPECT_EQ(res.MainButtonImages().Count(), 0);
    EXPECT_EQ(res.GetMainButtonImages().Count(), 0);
    EXPECT_EQ(res.ObjectImages().Count(), 0);
    EXPECT_EQ(res.WizardImages().Width(), 32);
    EXPECT_EQ(res.WizardImages().Count(), 0);
    // Drawing an image the list lacks draws nothing.
    const std::vector<TColor> pixels = ImagePixels(res.MainButtonImages(), 111, clLime);
    EXPECT_EQ(std::set<TColor>(pixels.begin(), pixels.end()), std::set<TColor>{clLime});
}

TEST_F(ResourceImages, SetGlyphPutsTheImageAndItsGreyedCopySideBySide) {
    // Four tiles of 16 × 16 on olive, each with a square of its own colour.
    const TColor colours[] = {clRed, clBlue, clWhite, clNavy}; // white stays apart from olive when greyed
    TBitmap strip(64, 16);
    strip.Canvas().Brush().SetColor(Olive);
    strip.Canvas().FillRect(Rect(0, 0, 64, 16));
    for (int i = 0; i < 4; ++i) {
        strip.Canvas().Brush().SetColor(colours[i]);
        strip.Canvas().FillRect(Rect(i * 16 + 3, 3, i * 16 + 13, 13));
    }
    res.SetButtonImages(strip, true);
    ASSERT_EQ(res.MainButtonImages().Count(), 4);
    ASSERT_EQ(res.DisabledButtonImages().Count(), 4);

    TSpeedButton button(nullptr);
    res.SetGlyph(button, 2);
    const TBitmap& glyph = button.Glyph();
    ASSERT_EQ(glyph.GetWidth(), 32);
    ASSERT_EQ(glyph.GetHeight(), 16);
    EXPECT_EQ(glyph.GetTransparentColor(), Olive);
    const std::vector<TColor> disabled = ImagePixels(res.DisabledButtonImages(), 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inMain = x >= 3 && x < 13 && y >= 4 && y < 14;
            const bool inDisabled = x >= 19 && x < 29 && y >= 4 && y < 14;
            const TColor expected = inMain ? clWhite : inDisabled ? disabled[size_t((y - 1) * 16 + x - 16)] : Olive;
            ASSERT_EQ(glyph.GetPixel(x, y), expected) << x << "," << y;
        }
    EXPECT_NE(disabled[size_t(5 * 16 + 5)], clWhite); // the copy is greyed

    // An index the lists lack leaves the background alone.
    res.SetGlyph(button, 40);
    EXPECT_EQ(button.Glyph().GetPixel(8, 8), Olive);
}

// A sender that calls itself what a form class of the table is called.
class TNamedSender : public TObject {
public:
    explicit TNamedSender(String name) : FName(std::move(name)) {}
    String ClassName() const override { return FName; }

private:
    String FName;
};

TEST_F(ResourceImages, HelpOpensTheTopicOfTheSendersClass) {
    auto help = std::make_shared<TRecordingHelpSystem>();
    const auto previous = SetHelpSystem(help);
    res.Help(nullptr); // no sender: nothing
    const TNamedSender memo(u"tfrxsysmemoeditorform"), unknown(u"TfrxUnknownForm");
    res.Help(&memo);
    res.Help(&unknown);
    const std::vector<THelpRequest> requests = help->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, hrTopic);
    const String topic = requests[0].Keyword;
    EXPECT_TRUE(topic.ends_with(u"/RAZodi.chm::/Inserting_aggregate_function.htm")) << StringToUtf8(topic);
    SetHelpSystem(nullptr);
    res.Help(&memo); // no help system: nothing happens
    SetHelpSystem(previous);
}

} // namespace
} // namespace vgl
