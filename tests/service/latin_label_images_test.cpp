// The service's fixture record (Latin text) printed to each image type at a fixed time, byte for
// byte against committed MD5 digests: text in Latin script is drawn character by character as it
// always was, so a change of the text road that reaches these pictures shows up here. A digest
// moves only with a reason, given where it moves.

#include <gtest/gtest.h>

#include <string>

#include "labels/dpd_label_print.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/datetime.h"
#include "report/export/md5.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TLatinImageCase {
    const char* Name;
    TPrintTo Target;
    const char* Digest;
};

class LatinLabelImages : public ::testing::TestWithParam<TLatinImageCase> {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }
    test::TLabelFonts FFonts;
};

TEST_P(LatinLabelImages, KeepTheirBytes) {
    const TLatinImageCase& c = GetParam();
    const auto request = test::FixtureRequest();
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*request, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    ASSERT_TRUE(module.PrintGeoLabel(c.Target));
    auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(MD5String(RawByteString(stream->Bytes().begin(), stream->Bytes().end())), c.Digest);
}

const TLatinImageCase kLatinImages[] = {
    {"Bmp", prnBMP, "48e194fe2903e8f2c68955a383220ad5"},
    {"Jpeg", prnJPEG, "29ba574937d11e9945011a60f4f20dd5"},
    {"Tiff", prnTIFF, "4f7981efce70ed80cb9164c0466c35e7"},
    {"Gif", prnGIF, "a3550e314f141373422a9362ad050a78"},
};
INSTANTIATE_TEST_SUITE_P(Types, LatinLabelImages, ::testing::ValuesIn(kLatinImages), test::RowName());

// A BMP or JPEG label copies no whole page: the canvas draws on the page's surface, and the writer
// reads the picture from there. What bitmaps copy during the label is less than one page: the
// pictures drawn onto it (the Aztec symbol, the logo) are taken into surfaces of their own.
struct TLabelCopiesCase {
    const char* Name;
    TPrintTo Target;
};

class LabelImageCopies : public ::testing::TestWithParam<TLabelCopiesCase> {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }
    test::TLabelFonts FFonts;
};

TEST_P(LabelImageCopies, NoWholePage) {
    const auto request = test::FixtureRequest();
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*request, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    const std::uint64_t before = BitmapCopiedPixels();
    ASSERT_TRUE(module.PrintGeoLabel(GetParam().Target));
    const std::uint64_t copied = BitmapCopiedPixels() - before;
    constexpr std::uint64_t kPagePixels = 1228 * 1803; // 4 × 6 inches at 300 dpi
    EXPECT_LT(copied, kPagePixels) << double(copied) / kPagePixels << " pages copied";
}

const TLabelCopiesCase kLabelCopies[] = {{"Bmp", prnBMP}, {"Jpeg", prnJPEG}};
INSTANTIATE_TEST_SUITE_P(Types, LabelImageCopies, ::testing::ValuesIn(kLabelCopies), test::RowName());

} // namespace
} // namespace vgl
