/*
 * Tests for the preview's data-link button on a picture view. A stub protocol, registered for the
 * suite under "stub", answers each load as a static setting tells it and counts the calls. A
 * release on the button loads the link again. Refusal, an exception or bytes that are no picture
 * leave the picture's bytes unchanged and still ask for a refresh. There is no button without a
 * link or after the mouse leaves, and one test compares the drawn button with a reference image.
 */
#include "report/ui/in_place_data_link_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/foundation/data_links.h"
#include "report/foundation/resource_strings.h"
#include "tests/report/ui/in_place_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::InPlaceEditorsTest;

enum TStubAnswer { saRefuses, saRaises, saNoPicture, saPicture };

/// The protocol "stub://": answers as told and counts its calls.
class TStubProtocol : public TfrxCustomDatalinkProtocol {
public:
    // On saPicture the stub writes a 4 × 4 blue PNG. The other answers return false, throw, or
    // write ten bytes that are not a picture.
    bool LoadBy(String&, TStream& stream, TObject*) const override {
        ++Calls;
        switch (Answer) {
        case saRefuses:
            return false;
        case saRaises:
            throw EInOutError(u"The linked file is gone");
        case saNoPicture:
            stream.WriteBuffer("no picture", 10);
            return true;
        case saPicture:
            break;
        }
        TBitmap blue(4, 4);
        blue.Canvas().Brush().SetColor(clBlue);
        blue.Canvas().FillRect(Rect(0, 0, 4, 4));
        TPngImage png;
        png.Assign(blue);
        const auto bytes = png.SaveToBytes();
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        return true;
    }
    // These are static so the tests can set and read them through the shared protocol instance.
    // The fixture's constructor resets Calls to zero for each test.
    static inline TStubAnswer Answer = saRefuses;
    static inline int Calls = 0;
};

class DataLinkEditorTest : public InPlaceEditorsTest {
protected:
    // The protocol is registered once per suite. Teardown removes it before the base teardown
    // runs, in the reverse order of setup.
    static void SetUpTestSuite() {
        InPlaceEditorsTest::SetUpTestSuite();
        frxDataLinkProtocolsInstance().Register(std::make_shared<TStubProtocol>(), u"stub");
    }
    static void TearDownTestSuite() {
        frxDataLinkProtocolsInstance().Unregister(u"stub");
        InPlaceEditorsTest::TearDownTestSuite();
    }

    DataLinkEditorTest() {
        TStubProtocol::Calls = 0;
        UseEditors(evPreview);
        Picture->SetEditable({ferAllowInPreview});
        TBitmap red(8, 8);
        red.Canvas().Brush().SetColor(clRed);
        red.Canvas().FillRect(Rect(0, 0, 8, 8));
        Picture->Picture()->SetGraphic(&red);
        Picture->DataLink()->SetLink(u"stub://picture");
    }

    /// The picture drawn at its place on a grey page, with the editors' marks.
    std::unique_ptr<TBitmap> DrawnPicture() {
        auto bitmap = std::make_unique<TBitmap>(300, 150);
        TCanvas& canvas = bitmap->Canvas();
        canvas.Brush().SetColor(TColor(0xE0E0E0));
        canvas.FillRect(Rect(0, 0, 300, 150));
        // Drawing also gives the editor the picture's screen place, so the tests draw before they
        // release the mouse on the button.
        Picture->Draw(canvas, 1, 1, 0, 0);
        return bitmap;
    }

    // The whole graphic's saved bytes, compared before and after a failed load.
    std::vector<std::uint8_t> PictureBytes() const { return Picture->Picture()->GetGraphic()->SaveToBytes(); }
};

struct TFailCase {
    const char* Name;
    TStubAnswer Answer;
};

class FailingDataLink : public DataLinkEditorTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(FailingDataLink, LeavesThePictureAsItWas) {
    TStubProtocol::Answer = GetParam().Answer;
    TfrxInPlaceDataLinkEditor& editor = Enter<TfrxInPlaceDataLinkEditor>(*Picture);
    ASSERT_TRUE(editor.DrawButton());
    DrawnPicture();
    const std::vector<std::uint8_t> before = PictureBytes();
    Params.Refresh = false;
    // (240, 120) is the button's centre, so exactly one load is tried. The release reports false
    // and still asks for a refresh.
    EXPECT_FALSE(Picture->MouseUp(240, 120, mbLeft, {}, Params));
    EXPECT_EQ(TStubProtocol::Calls, 1);
    EXPECT_TRUE(Params.Refresh);
    EXPECT_EQ(PictureBytes(), before);
}

const TFailCase kFailCases[] = {{"Refuses", saRefuses}, {"Raises", saRaises}, {"DeliversNoPicture", saNoPicture}};
INSTANTIATE_TEST_SUITE_P(Rows, FailingDataLink, ::testing::ValuesIn(kFailCases), test::RowName());

TEST_F(DataLinkEditorTest, AReleaseOnTheButtonLoadsTheLinkAgain) {
    TStubProtocol::Answer = saPicture;
    TfrxInPlaceDataLinkEditor& editor = Enter<TfrxInPlaceDataLinkEditor>(*Picture);
    DrawnPicture();
    EXPECT_EQ(editor.ButtonRect(), Rect(232, 112, 248, 128)); // centred on (200, 105)-(280, 135)
    // The button's left and top are included and its right and bottom excluded. That puts (231,
    // 120) and (240, 128) outside it and (232, 112) inside.
    Picture->MouseUp(231, 120, mbLeft, {}, Params);
    Picture->MouseUp(240, 128, mbLeft, {}, Params);
    EXPECT_EQ(TStubProtocol::Calls, 0); // beside the button
    Picture->MouseUp(232, 112, mbLeft, {}, Params);
    EXPECT_EQ(TStubProtocol::Calls, 1);
    EXPECT_EQ(Picture->Picture()->GetWidth(), 4);

    // Leaving the picture hides the button, so a later release loads nothing.
    Picture->MouseLeave(0, 0, nullptr, Params);
    EXPECT_FALSE(editor.DrawButton());
    Picture->MouseUp(240, 120, mbLeft, {}, Params);
    EXPECT_EQ(TStubProtocol::Calls, 1); // no button, no load
}

TEST_F(DataLinkEditorTest, NoLinkNoButton) {
    Picture->DataLink()->SetLink(u"");
    EXPECT_FALSE(Enter<TfrxInPlaceDataLinkEditor>(*Picture).DrawButton());
}

TEST_F(DataLinkEditorTest, TheButtonOverAPage) {
    // The drawn button takes its image from the preview's button images, so the list must hold
    // more than 35 before drawing.
    ASSERT_GT(frxResourcesInstance().PreviewButtonImages().Count(), 35);
    Enter<TfrxInPlaceDataLinkEditor>(*Picture);
    test::ExpectLikeReference(*DrawnPicture(), "data_link_button");
}

} // namespace
} // namespace vgl
