// The service's fixture record (Latin text) printed to each image type at a fixed time, byte for
// byte against committed MD5 digests: text in Latin script is drawn character by character as it
// always was, so a change of the text road that reaches these pictures shows up here. A digest
// moves only with a reason, given where it moves.

#include <gtest/gtest.h>

#include <string>

#include "labels/dpd_label_print.h"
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

} // namespace
} // namespace vgl
