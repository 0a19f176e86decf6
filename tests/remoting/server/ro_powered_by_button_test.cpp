// The powered-by button: its size follows its bitmap, it paints that bitmap, and a click goes to
// the installed URL opener only.

#include <gtest/gtest.h>

#include <memory>

#include "platform/controls/control_types.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/resources.h"
#include "remoting/server/ro_powered_by_button.h"

namespace vgl {
namespace {

// Loads a named bitmap resource into a new bitmap. When the resource is missing it records a
// non-fatal failure that names the resource and returns the empty bitmap, so the caller's size
// checks fail instead of the test crashing.
std::unique_ptr<TBitmap> ResourceBitmap(const char16_t* name) {
    auto bitmap = std::make_unique<TBitmap>();
    const auto bytes = FindResource(name, u"BITMAP");
    EXPECT_TRUE(bytes) << StringToUtf8(name);
    if (bytes)
        bitmap->LoadFromBytes(*bytes);
    return bitmap;
}

// Records every URL it is asked to open and always reports success, so a test can count the calls
// and check the address passed.
class TOpenerSpy : public TURLOpener {
public:
    bool OpenURL(const String& url) override {
        Opened.push_back(url);
        return true;
    }
    std::vector<String> Opened;
};

TEST(PoweredByButton, TakesItsBitmapsSizeAndKeepsThePosition) {
    TROPoweredByButton button(nullptr);
    const std::unique_ptr<TBitmap> serverBitmap = ResourceBitmap(u"POWERED_BY_RO_SERVER");
    const TBitmap& server = *serverBitmap;
    ASSERT_GT(server.GetWidth(), 0);
    // The upper bound shows that the stored bitmap, not the 500 or 300 pixels requested below,
    // decides the size.
    ASSERT_LT(server.GetWidth(), 256);
    EXPECT_EQ(button.ApplicationType(), atServer);
    EXPECT_EQ(button.Cursor(), crHandPoint);
    EXPECT_EQ(button.Width(), server.GetWidth());
    EXPECT_EQ(button.Height(), server.GetHeight());

    // The requested position is taken but the requested size of 500 by 3 is ignored; width and
    // height stay those of the bitmap.
    button.SetBounds(17, 9, 500, 3);
    EXPECT_EQ(button.Left(), 17);
    EXPECT_EQ(button.Top(), 9);
    EXPECT_EQ(button.Width(), server.GetWidth());
    EXPECT_EQ(button.Height(), server.GetHeight());
    button.SetWidth(5);
    button.SetHeight(5);
    // Even calling the base class setter directly leaves the size at the bitmap's.
    button.TGraphicControl::SetWidth(300);
    EXPECT_EQ(button.Width(), server.GetWidth());
    EXPECT_EQ(button.Height(), server.GetHeight());

    // The client bitmap differs from the server's; switching loads it, position kept.
    button.SetApplicationType(atClient);
    const std::unique_ptr<TBitmap> clientBitmap = ResourceBitmap(u"POWERED_BY_RO_CLIENT");
    const TBitmap& client = *clientBitmap;
    EXPECT_EQ(button.Left(), 17);
    EXPECT_EQ(button.Width(), client.GetWidth());
    // Stops at the first differing pixel. A difference proves that the two resources are not the
    // same image, so the pixel check below can tell which bitmap the button holds.
    bool differs = false;
    for (int y = 0; y < client.GetHeight() && !differs; ++y)
        for (int x = 0; x < client.GetWidth() && !differs; ++x)
            differs = client.GetPixel(x, y) != server.GetPixel(x, y);
    EXPECT_TRUE(differs);
    EXPECT_EQ(button.Bitmap().GetPixel(20, 20), client.GetPixel(20, 20));
}

TEST(PoweredByButton, PaintsTheResourcesPixels) {
    TROPoweredByButton button(nullptr);
    const std::unique_ptr<TBitmap> expectedBitmap = ResourceBitmap(u"POWERED_BY_RO_SERVER");
    const TBitmap& expected = *expectedBitmap;
    // The target is 10 pixels larger each way and filled with fuchsia, so any pixel the button
    // does not paint keeps that colour.
    TBitmap target(expected.GetWidth() + 10, expected.GetHeight() + 10);
    target.Canvas().Brush().SetColor(clFuchsia);
    target.Canvas().FillRect(Rect(0, 0, target.GetWidth(), target.GetHeight()));
    button.PaintTo(target.Canvas(), 0, 0);
    int mismatches = 0;
    for (int y = 0; y < expected.GetHeight(); ++y)
        for (int x = 0; x < expected.GetWidth(); ++x)
            mismatches += target.GetPixel(x, y) != expected.GetPixel(x, y);
    EXPECT_EQ(mismatches, 0);
    // A point two pixels right of the bitmap is still fuchsia, so painting at 0,0 stays within the
    // bitmap's width.
    EXPECT_EQ(target.GetPixel(expected.GetWidth() + 2, 2), clFuchsia);
}

TEST(PoweredByButton, ClickOpensTheAddressOnlyThroughAnInstalledOpener) {
    TROPoweredByButton button(nullptr);
    int clicks = 0;
    button.OnClick = [&](TObject*) { ++clicks; };
    // SetURLOpener returns the opener it replaces; it is put back below so that later tests see
    // the same opener.
    auto before = SetURLOpener(nullptr);
    button.Click(); // no opener: nothing opens, no failure
    auto spy = std::make_shared<TOpenerSpy>();
    SetURLOpener(spy);
    button.Click();
    SetURLOpener(before);
    // OnClick runs on both clicks, with or without an opener, but only the click with the spy
    // installed opens an address.
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(spy->Opened.size(), 1u);
    EXPECT_EQ(spy->Opened[0], PoweredByURL);
}

} // namespace
} // namespace vgl
