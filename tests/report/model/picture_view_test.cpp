/*
 * Exercises the picture view of the report model: its indexed drawing flags, loading from a stream
 * with or without a length prefix, the empty state after bad data, auto size, the written
 * difference, a page saved and loaded, proportional drawing, data from a blob field or a file, the
 * digital signature view and the picture cache. The fixture initialises the foundation and the
 * model once for the suite and reads a 400 by 100 PNG from the test data folder. LoadBytes feeds
 * any byte vector to LoadPictureFromStream, and two parameterised tables drive the bad-data and
 * format-query cases.
 */
#include "report/model/picture_view.h"

#include <gtest/gtest.h>

#include "tests/report/model/model_test_support.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/streams.h"
#include "report/foundation/initialization.h"
#include "report/foundation/png_jpeg_formats.h"
#include "report/model/data_set.h"
#include "report/model/picture_cache.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class PictureView : public ::testing::Test {
protected:
    // Runs once for the suite and for each suite derived from it, so foundation and model are
    // initialised before any view is made.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeReportModel();
    }
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which
    // the first load test asserts against.
    static std::vector<std::uint8_t> Png() {
        std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/view_fixture_1.png", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Returns the status of LoadPictureFromStream, which the tests expect as 0 on success and
    // E_INVALIDARG_CODE on data no format can read; an empty vector reaches the view as a
    // zero-length stream.
    static std::int32_t LoadBytes(TfrxPictureView& view, const std::vector<std::uint8_t>& bytes) {
        TMemoryStream stream;
        if (!bytes.empty())
            stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        return view.LoadPictureFromStream(stream, true);
    }
    // Builds a length-prefixed stream: four fixed leading bytes, then the length as four bytes
    // with the least significant first, then the data; a length of 0x01020304, for example, is
    // written as 04 03 02 01.
    static std::vector<std::uint8_t> Prefixed(const std::vector<std::uint8_t>& data, std::uint32_t length) {
        std::vector<std::uint8_t> out = {1,
                                         0,
                                         0,
                                         1,
                                         std::uint8_t(length),
                                         std::uint8_t(length >> 8),
                                         std::uint8_t(length >> 16),
                                         std::uint8_t(length >> 24)};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

TEST_F(PictureView, DrawFlagsBehindIndexedProperties) {
    TfrxPictureView view(nullptr);
    EXPECT_FALSE(view.AutoSize());
    EXPECT_TRUE(view.KeepAspectRatio());
    EXPECT_TRUE(view.Stretched());
    EXPECT_TRUE(view.DrawProps().Contains(fgdClip));
    EXPECT_EQ(view.TransparentColor(), clWhite);
    // Index 8 holds no flag: setting it is ignored and reading it gives false, as does the far-out
    // index 105.
    view.SetPictureProp(8, true);
    EXPECT_FALSE(view.GetPictureProp(8));
    EXPECT_FALSE(view.GetPictureProp(5 + 100));
    // SetHightQuality and flag 7 are the same switch, so the named setter shows through the
    // indexed getter.
    view.SetHightQuality(true);
    EXPECT_TRUE(view.GetPictureProp(7));
}

TEST_F(PictureView, LoadsPlainAndPrefixedStreams) {
    const auto png = Png();
    ASSERT_FALSE(png.empty());
    TfrxPictureView view(nullptr);
    EXPECT_EQ(LoadBytes(view, png), 0);
    EXPECT_EQ(view.GraphicWidth(), 400);
    EXPECT_EQ(view.GraphicHeight(), 100);
    EXPECT_TRUE(view.PictureChanged());

    TfrxPictureView prefixed(nullptr);
    // With the right length the prefix is stripped and the same PNG loads, giving the same 400
    // pixel width.
    EXPECT_EQ(LoadBytes(prefixed, Prefixed(png, std::uint32_t(png.size()))), 0);
    EXPECT_EQ(prefixed.GraphicWidth(), 400);
    // A wrong length: the whole stream goes to the formats, which know no such data.
    EXPECT_EQ(LoadBytes(prefixed, Prefixed(png, std::uint32_t(png.size() + 1))), E_INVALIDARG_CODE);
    // The failed load also empties the view instead of keeping the picture that loaded just
    // before.
    EXPECT_TRUE(prefixed.IsEmpty());
}

// One row of the bad-data table: a test name and a function that derives the bytes from the good
// PNG.
struct TBadDataCase {
    const char* Name;
    std::vector<std::uint8_t> (*Bytes)(const std::vector<std::uint8_t>& png);
};

class PictureViewBadData : public PictureView, public ::testing::WithParamInterface<TBadDataCase> {};

TEST_P(PictureViewBadData, ClearsThePicture) {
    const auto png = Png();
    const std::vector<std::uint8_t> bytes = GetParam().Bytes(png);
    TfrxPictureView view(nullptr);
    // A good picture goes in first, so each row proves a failed load drops an existing picture,
    // not only that none was ever loaded.
    ASSERT_EQ(LoadBytes(view, png), 0);
    // The byte count is printed on failure to tell the rows apart.
    EXPECT_EQ(LoadBytes(view, bytes), E_INVALIDARG_CODE) << bytes.size();
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_EQ(view.GetGraphic(), nullptr);
}

const TBadDataCase kBadData[] = {
    {"Empty", [](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; }},
    {"ThreeBytes",
     [](const std::vector<std::uint8_t>&) {
         // Three bytes, too few for any picture header.
         return std::vector<std::uint8_t>{1, 2, 3};
     }},
    {"BitmapHeaderOnly",
     [](const std::vector<std::uint8_t>&) {
         // A bitmap signature and header fields with no pixel data after them.
         return std::vector<std::uint8_t>{'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 54, 0, 0, 0};
     }},
    {"TruncatedPng",
     [](const std::vector<std::uint8_t>& png) {
         // The first half of the PNG, cut off mid-file.
         return std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
     }},
    {"DamagedPng",
     [](const std::vector<std::uint8_t>& png) {
         std::vector<std::uint8_t> damaged = png;
         // Flips bits of every seventh byte from offset 40 on and leaves the first 40 bytes as
         // they were; a 1000-byte file gets 138 bytes changed (offsets 40, 47, ... 999).
         for (std::size_t i = 40; i < damaged.size(); i += 7)
             damaged[i] ^= 0x5A;
         return damaged;
     }},
};
// Each table row becomes its own test case.
INSTANTIATE_TEST_SUITE_P(Rows, PictureViewBadData, ::testing::ValuesIn(kBadData), test::RowName());

TEST_F(PictureView, AutoSizeTakesThePictureSize) {
    TfrxPictureView view(nullptr);
    view.SetBounds(0, 0, 10, 10);
    // With no picture, switching AutoSize on keeps the 10 by 10 bounds.
    view.SetAutoSize(true);
    EXPECT_EQ(view.Width(), 10); // no picture: nothing changes
    view.SetAutoSize(false);
    ASSERT_EQ(LoadBytes(view, Png()), 0);
    // Switched on after the load, AutoSize takes the picture's 400 by 100.
    view.SetAutoSize(true);
    EXPECT_EQ(view.Width(), 400);
    EXPECT_EQ(view.Height(), 100);
}

// Two default views: the difference always carries ImageIndex="0" but leaves TransparentColor out
// while it matches the other view; once Transparent is set and the colour is clRed, both are
// written, the colour as 255.
TEST_F(PictureView, DiffAlwaysWritesTheImageIndex) {
    TfrxPictureView a(nullptr), b(nullptr);
    String diff = a.Diff(&b);
    EXPECT_NE(diff.find(u" ImageIndex=\"0\""), String::npos);
    EXPECT_EQ(diff.find(u"TransparentColor"), String::npos);
    a.SetTransparent(true);
    a.SetTransparentColor(clRed);
    diff = a.Diff(&b);
    EXPECT_NE(diff.find(u" Transparent=\"1\""), String::npos);
    EXPECT_NE(diff.find(u" TransparentColor=\"255\""), String::npos);
}

// A page with a loaded PNG and a drawn bitmap is saved, checked as well formed and holding
// Picture.PropData, loaded into a new page and saved again; the second save has to equal the first
// byte for byte.
TEST_F(PictureView, TemplateWithPicturesSavesLoadsAndSavesIdentically) {
    TfrxReportPage page(nullptr);
    page.SetName(u"Page1");
    auto* logo = new TfrxPictureView(&page);
    logo->SetParent(&page);
    logo->SetName(u"Picture1");
    ASSERT_EQ(LoadBytes(*logo, Png()), 0);
    auto* big = new TfrxPictureView(&page);
    big->SetParent(&page);
    big->SetName(u"picAztec");
    big->SetCenter(true);
    TBitmap square(600, 600);
    TCanvas canvas(&square);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 600, 600));
    canvas.Brush().SetData({clBlack, bsSolid});
    // Black 20-pixel squares every 40 pixels down the diagonal, fifteen in all (i from 0 to 560),
    // so the picture is not one flat colour.
    for (int i = 0; i < 600; i += 40)
        canvas.FillRect(Rect(i, i, i + 20, i + 20));
    big->Picture()->SetGraphic(&square);

    const std::string first = test::Saved(page);
    EXPECT_EQ(test::XmlLint(first), "");
    EXPECT_NE(first.find("Picture.PropData"), std::string::npos);
    TfrxReportPage loaded(nullptr);
    TMemoryStream in;
    in.WriteBuffer(first.data(), std::int64_t(first.size()));
    // Rewound so LoadFromStream reads from the first byte.
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    // dynamic_cast gives null if the found object is of another class, which the next assertion
    // catches.
    auto* back = dynamic_cast<TfrxPictureView*>(loaded.FindObject(String(u"picAztec")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GraphicWidth(), 600);
    EXPECT_TRUE(back->Center());
    EXPECT_EQ(test::Saved(loaded), first);
}

TEST_F(PictureView, DrawsKeepingProportionsCentred) {
    TfrxPictureView view(nullptr);
    TBitmap black(10, 20);
    {
        TCanvas c(&black);
        c.Brush().SetData({clBlack, bsSolid});
        c.FillRect(Rect(0, 0, 10, 20));
    }
    view.Picture()->SetGraphic(&black);
    view.SetCenter(true);
    view.SetBounds(0, 0, 40, 40);
    TBitmap page(40, 40);
    TCanvas canvas(&page);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 40, 40));
    // KeepAspectRatio and Stretched are on by default, so the 10 by 20 picture scales by 2 to fill
    // the 40 pixel height and becomes 20 wide; Center puts it mid-width.
    view.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(20, 20), clBlack);
    EXPECT_EQ(canvas.GetPixel(5, 20), clWhite); // 20 wide, centred: columns 10..29
    // A pixel two rows from the top is already black: the picture spans the whole height.
    EXPECT_EQ(canvas.GetPixel(12, 2), clBlack);
}

// The data set answers that only "Logo" is a blob field and writes the PNG into the stream it is
// given, so GetData on a view bound to Parcel.Logo loads the 400 pixel picture.
TEST_F(PictureView, GetDataFromAFileOrABlobField) {
    InitializeScriptEngine();
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    auto* set = new TfrxUserDataSet(&report);
    set->SetUserName(u"Parcel");
    set->OnIsBlobField = [](TObject*, const String& field) { return field == u"Logo"; };
    const auto png = Png();
    set->OnGetBlobValue = [&png](TObject*, const String&, TObject* obj) {
        if (auto* stream = dynamic_cast<TStream*>(obj))
            stream->WriteBuffer(png.data(), std::int64_t(png.size()));
    };
    auto* page = new TfrxReportPage(&report);
    page->SetParent(&report);
    auto* view = new TfrxPictureView(page);
    view->SetParent(page);
    view->SetDataSetName(u"Parcel");
    view->SetDataField(u"Logo");
    view->GetData();
    EXPECT_EQ(view->GraphicWidth(), 400);

    // Once a FileLink is set, GetData reads that file: a missing file leaves the view empty, the
    // real file loads the picture again.
    view->SetFileLink(Utf8ToString(std::string(VGL_TEST_DATA_DIR) + "/no_such_picture.png"));
    view->GetData();
    EXPECT_TRUE(view->IsEmpty());
    view->SetFileLink(Utf8ToString(std::string(VGL_TEST_DATA_DIR) + "/view_fixture_1.png"));
    view->GetData();
    EXPECT_EQ(view->GraphicWidth(), 400);
}

// In its default kind the signature view draws nothing even with a black colour; after skVisible
// the centre pixel turns black.
TEST_F(PictureView, InvisibleSignatureDrawsNothing) {
    TfrxDigitalSignatureView view(nullptr);
    view.SetBounds(0, 0, 20, 20);
    view.SetColor(clBlack);
    TBitmap page(20, 20);
    TCanvas canvas(&page);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 20, 20));
    view.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(10, 10), clWhite);
    view.SetKind(skVisible);
    view.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(10, 10), clBlack);
}

TEST_F(PictureView, CachedPictureThroughThePictureCache) {
    TfrxPictureCache cache;
    {
        TfrxPictureView view(nullptr);
        ASSERT_EQ(LoadBytes(view, Png()), 0);
        ASSERT_TRUE(view.PictureChanged());
        // Storing the changed picture puts its original into the cache as entry 1 and clears
        // PictureChanged.
        view.SetCachedGraphic(cache);
        EXPECT_EQ(view.ImageIndex(), 1);
        EXPECT_FALSE(view.PictureChanged());
        view.SetCachedGraphic(cache); // unchanged: not stored again
        EXPECT_EQ(cache.Originals().Count(), 1);
    }

    // A view read back from prepared pages knows only its index.
    TfrxPictureView view(nullptr);
    view.SetBounds(0, 0, 40, 10);
    view.SetImageIndex(1);
    EXPECT_TRUE(view.IsEmpty());
    // A view with only an index has nothing loaded, so it needs an update of any kind.
    EXPECT_TRUE(view.IsUpdateRequired(cgThumbnail));
    // Takes a shared thumbnail copy from the cache, which counts it as one copy.
    view.GetCachedGraphic(cgThumbnail, cache);
    ASSERT_NE(view.CachedGraphic(), nullptr);
    EXPECT_EQ(cache.CachedCopyCount(), 1);
    EXPECT_FALSE(view.IsEmpty());
    EXPECT_EQ(view.GraphicWidth(), 400);
    EXPECT_FALSE(view.IsUpdateRequired(cgThumbnail));
    EXPECT_TRUE(view.IsUpdateRequired(cgOriginal)) << "a copy of another kind";
    // The format comes from the cached original, a PNG.
    EXPECT_EQ(view.GraphicFormat(), &TfrxPNGGraphicFormat::Instance());
    TBitmap page(40, 10);
    TCanvas canvas(&page);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 40, 10));
    view.Draw(canvas, 1, 1, 0, 0);
    // The canvas starts all white, so two differing pixels show the picture was drawn.
    EXPECT_NE(page.GetPixel(5, 5), page.GetPixel(35, 9)) << "the cached picture is drawn";

    // Reading Picture copies the original in without counting as a change.
    EXPECT_EQ(view.Picture()->GetWidth(), 400);
    EXPECT_EQ(view.ImageIndex(), 1);
    EXPECT_FALSE(view.PictureChanged());
    EXPECT_NE(view.CachedGraphic(), nullptr);

    // A new picture drops the copy and the index.
    TPicture other;
    other.SetGraphic(std::make_unique<TBitmap>(8, 8));
    // SetPicture releases the shared copy, dropping the cache's count to 0, resets the index to 0,
    // marks the view changed and gives the bitmap format.
    view.SetPicture(&other);
    EXPECT_EQ(view.CachedGraphic(), nullptr);
    EXPECT_EQ(view.ImageIndex(), 0);
    EXPECT_TRUE(view.PictureChanged());
    EXPECT_EQ(cache.CachedCopyCount(), 0);
    EXPECT_EQ(view.GraphicFormat(), &TfrxBitmapGraphicFormat::Instance());

    TfrxPictureView released(nullptr);
    released.SetImageIndex(1);
    // An original copy counts like a thumbnail; ReleaseCachedGraphic returns it, bringing the
    // count to 0, and the view needs an update again.
    released.GetCachedGraphic(cgOriginal, cache);
    EXPECT_EQ(cache.CachedCopyCount(), 1);
    released.ReleaseCachedGraphic();
    EXPECT_EQ(cache.CachedCopyCount(), 0);
    EXPECT_TRUE(released.IsUpdateRequired(cgOriginal));
}

// A cache that keeps no shared copies: the picture is loaded into the view.
class TLoadingCache : public IfrxPictureCache {
public:
    explicit TLoadingCache(std::vector<std::uint8_t> png) : FPng(std::move(png)) {}
    int AddPicture(const TGraphic*) override { return 0; }
    bool GetGraphic(TGraphic&, int) override { return false; }
    std::unique_ptr<TGraphic> GetGraphic(int) override { return nullptr; }
    // Only index 7 loads; every other index reports failure.
    bool GetPicture(TPicture& picture, int imageIndex) override {
        if (imageIndex != 7)
            return false;
        picture.LoadFromBytes(FPng);
        return true;
    }
    // Offers no shared copy, so the view's picture can only come through GetPicture, as the test
    // below checks.
    std::shared_ptr<IfrxCachedGraphic> GetCachedBitmap(TfrxCachedGraphicType, int) override { return nullptr; }
    bool ThumbnailsEnabled() const override { return false; }
    TPoint GetImageSize(TfrxCachedGraphicType, int) const override { return {}; }

private:
    std::vector<std::uint8_t> FPng;
};

TEST_F(PictureView, CacheWithoutSharedCopiesLoadsThePicture) {
    TLoadingCache cache(Png());
    TfrxPictureView view(nullptr);
    view.SetImageIndex(7);
    view.GetCachedGraphic(cgOriginal, cache);
    EXPECT_EQ(view.CachedGraphic(), nullptr);
    EXPECT_EQ(view.GraphicWidth(), 400);
    EXPECT_EQ(view.ImageIndex(), 7);
    // A picture loaded from the cache counts as no change, and the view keeps index 7 and needs no
    // further update.
    EXPECT_FALSE(view.PictureChanged());
    EXPECT_FALSE(view.IsUpdateRequired(cgOriginal));
}

// Makes a blank RGB PNG, lets the caller add a colour key or an alpha channel, and returns it as a
// plain TGraphic.
std::unique_ptr<TGraphic> PngGraphic(void (*prepare)(TPngImage&)) {
    auto image = std::make_unique<TPngImage>();
    image->CreateBlank(COLOR_RGB, 8, 4, 4);
    prepare(*image);
    return std::unique_ptr<TGraphic>(std::move(image));
}

std::unique_ptr<TGraphic> MetafileGraphic() {
    // The canvas lives in its own block, so it is done recording before the metafile is returned.
    auto m = std::make_unique<TMetafile>(10, 10);
    {
        TMetafileCanvas c(*m);
        c.Rectangle(Rect(0, 0, 5, 5));
    }
    return std::unique_ptr<TGraphic>(std::move(m));
}

// One row: name, graphic maker, the view's Transparent switch, then the expected vector, alpha,
// mask, transparency and EMF answers and the expected transparent colour.
struct TFormatQueryCase {
    const char* Name;
    std::unique_ptr<TGraphic> (*Graphic)();
    bool Transparent;
    bool IsVector, HasAlpha, HasMask, Transparency, Emf;
    TColor TransparentColor;
};

class PictureViewFormatQueries : public PictureView, public ::testing::WithParamInterface<TFormatQueryCase> {};

TEST_P(PictureViewFormatQueries, FollowTheGraphic) {
    const TFormatQueryCase& c = GetParam();
    TfrxPictureView view(nullptr);
    // Starts from clNone instead of the default clWhite, so each row expects clNone unless its
    // graphic carries a colour key.
    view.SetTransparentColor(clNone);
    view.SetTransparent(c.Transparent);
    view.Picture()->SetGraphic(c.Graphic());
    EXPECT_EQ(view.GraphicIsVector(), c.IsVector);
    EXPECT_EQ(view.GraphicHasAlpha(), c.HasAlpha);
    EXPECT_EQ(view.GraphicHasMaskColor(), c.HasMask);
    EXPECT_EQ(view.GraphicTransparency(), c.Transparency);
    EXPECT_EQ(view.IsEMFExportable(), c.Emf);
    EXPECT_EQ(view.GraphicTransparentColor(), c.TransparentColor);
}

// With no graphic only Transparency follows the switch; the colour key gives a mask and red; the
// alpha PNG answers alpha and transparency with Transparent off; the metafile is vector and
// EMF-exportable.
const TFormatQueryCase kFormatQueries[] = {
    {"None", [] { return std::unique_ptr<TGraphic>(); }, false, false, false, false, false, false, clNone},
    {"NoneTransparent", [] { return std::unique_ptr<TGraphic>(); }, true, false, false, false, true, false, clNone},
    {"Png", [] { return PngGraphic([](TPngImage&) {}); }, false, false, false, false, false, false, clNone},
    {"PngWithColourKey", [] { return PngGraphic([](TPngImage& p) { p.SetTransparentColor(clRed); }); }, false, false,
     false, true, false, false, clRed},
    {"PngWithAlpha", [] { return PngGraphic([](TPngImage& p) { p.CreateAlpha(); }); }, false, false, true, false, true,
     false, clNone},
    {"Metafile", MetafileGraphic, false, true, false, false, false, true, clNone},
};
INSTANTIATE_TEST_SUITE_P(Rows, PictureViewFormatQueries, ::testing::ValuesIn(kFormatQueries), test::RowName());

TEST_F(PictureView, FormatQueriesFollowTheSwitches) {
    // HightQuality without Transparent does not ask for an alpha channel.
    TfrxPictureView view(nullptr);
    view.Picture()->SetGraphic(PngGraphic([](TPngImage& p) { p.CreateAlpha(); }));
    view.SetHightQuality(true);
    EXPECT_FALSE(view.GraphicHasAlpha());
    view.SetTransparent(true);
    EXPECT_TRUE(view.GraphicHasAlpha());
    // A view that may not export vectors keeps its metafile a picture.
    TfrxPictureView vector(nullptr);
    vector.Picture()->SetGraphic(MetafileGraphic());
    vector.SetAllowVectorExport(false);
    EXPECT_FALSE(vector.IsEMFExportable());
}

} // namespace
} // namespace vgl
