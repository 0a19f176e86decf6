/*
 * Tests the picture cache options. GetPercentFor picks a reduce percent from the original or the
 * thumbnail reducer according to the picture's size. The reducer setters clamp minimums and
 * range-check percents. Assign copies the options, and the XML serializer writes and reads them,
 * recording out-of-range values as errors.
 */
#include "report/foundation/picture_cache_options.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "report/foundation/xml_serializer.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TPercentCase {
    const char* Name;
    TfrxCachedGraphicType Type;
    int Width, Height, Expected;
};

class PictureCachePercent : public ::testing::TestWithParam<TPercentCase> {};

TEST_P(PictureCachePercent, FollowsTheReducerBounds) {
    TfrxPictureCacheOptions options;
    // The original reducer has a percent but no maximum, while the thumbnail reducer has both a
    // percent and a 100 by 100 maximum.
    options.OriginalQualityReducer()->SetReducePercent(40);
    options.ThumbnailQualityReducer()->SetReducePercent(70);
    options.ThumbnailQualityReducer()->SetMaxWidth(100);
    options.ThumbnailQualityReducer()->SetMaxHeight(100);
    const TPercentCase& c = GetParam();
    EXPECT_EQ(options.GetPercentFor(c.Type, c.Width, c.Height), c.Expected);
}

// The rows show a reduction applies when at least one side lies between 32 and the reducer's
// maximum, inclusive. cgNone follows the original reducer. So 20 by 20 and 31 by 31 get 0, and 40
// by 20 gets 40. For thumbnails, 50 by 500 and 500 by 100 get 70, while 500 by 500 and 101 by 31
// have no qualifying side and get 0.
const TPercentCase kPercents[] = {
    {"Original20x20", cgOriginal, 20, 20, 0},
    {"Original40x20", cgOriginal, 40, 20, 40},
    {"Original20x32", cgOriginal, 20, 32, 40},
    {"None31x31", cgNone, 31, 31, 0},
    {"None32x10", cgNone, 32, 10, 40},
    {"Thumbnail50x500", cgThumbnail, 50, 500, 70},
    {"Thumbnail500x500", cgThumbnail, 500, 500, 0},
    {"Thumbnail101x31", cgThumbnail, 101, 31, 0},
    {"Thumbnail500x100", cgThumbnail, 500, 100, 70},
};
INSTANTIATE_TEST_SUITE_P(Sizes, PictureCachePercent, ::testing::ValuesIn(kPercents), test::RowName());

TEST(PictureCacheOptions, MinimumsAndPercentAreChecked) {
    TfrxPictureConverterOptions reducer;
    EXPECT_EQ(reducer.MinWidth(), 0);
    // The minimum starts at 0, but the setters raise any value below 32, negatives included, up to
    // 32.
    reducer.SetMinWidth(10);
    EXPECT_EQ(reducer.MinWidth(), 32);
    reducer.SetMinHeight(-5);
    EXPECT_EQ(reducer.MinHeight(), 32);
    reducer.SetMinHeight(64);
    EXPECT_EQ(reducer.MinHeight(), 64);
    // A percent of 101 or -1 raises ERangeError, whether set directly or by name through
    // reflection.
    EXPECT_THROW(reducer.SetReducePercent(101), ERangeError);
    EXPECT_THROW(SetOrdProp(reducer, u"ReducePercent", -1), ERangeError);
}

TEST(PictureCacheOptions, AssignCopiesEveryValue) {
    TfrxPictureCacheOptions source, target;
    source.OriginalQualityReducer()->SetMaxWidth(800);
    source.OriginalQualityReducer()->SetReducePercent(25);
    source.ThumbnailQualityReducer()->SetMinHeight(48);
    source.SetCachedImagesBuildType(tbtAtSave);
    // Assign goes through the setters, so the unset minimum of 0 arrives as 32.
    target.Assign(&source);
    EXPECT_EQ(target.OriginalQualityReducer()->MaxWidth(), 800);
    EXPECT_EQ(target.OriginalQualityReducer()->ReducePercent(), 25);
    EXPECT_EQ(target.OriginalQualityReducer()->MinWidth(), 32) << "copied through the setter";
    EXPECT_EQ(target.ThumbnailQualityReducer()->MinHeight(), 48);
    EXPECT_EQ(target.CachedImagesBuildType(), tbtAtSave);
    target.Assign(target.OriginalQualityReducer()); // another kind of source is ignored
    EXPECT_EQ(target.CachedImagesBuildType(), tbtAtSave);
}

TEST(PictureCacheOptions, SerializerWritesAndReadsTheOptions) {
    TfrxPictureCacheOptions options;
    TfrxXMLSerializer serializer;
    // The minimums start at 0, not at their declared default 32; ReducePercent has no default.
    EXPECT_EQ(serializer.ObjToXML(&options),
              u" OriginalQualityReducer.MinWidth=\"0\" OriginalQualityReducer.MinHeight=\"0\""
              u" OriginalQualityReducer.ReducePercent=\"0\" ThumbnailQualityReducer.MinWidth=\"0\""
              u" ThumbnailQualityReducer.MinHeight=\"0\" ThumbnailQualityReducer.ReducePercent=\"0\"");
    TfrxPictureCacheOptions read;
    // The serializer reads each value through its setter. The percent of 101 fails the range
    // check, leaving that field at 0, while the other values are still read and one error is
    // recorded.
    serializer.XMLToObj(u" CachedImagesBuildType=\"tbtAtPreview\" ThumbnailQualityReducer.ReducePercent=\"55\""
                        u" OriginalQualityReducer.MaxHeight=\"600\" OriginalQualityReducer.ReducePercent=\"101\"",
                        read);
    EXPECT_EQ(read.CachedImagesBuildType(), tbtAtPreview);
    EXPECT_EQ(read.ThumbnailQualityReducer()->ReducePercent(), 55);
    EXPECT_EQ(read.OriginalQualityReducer()->MaxHeight(), 600);
    EXPECT_EQ(read.OriginalQualityReducer()->ReducePercent(), 0);
    EXPECT_EQ(serializer.Errors().Count(), 1) << "101 is out of range";
}

} // namespace
} // namespace vgl
