/*
 * Tests the picture cache, which stores report pictures as encoded bytes in memory or file
 * segments, hands them back as decoded graphics or shared copies, writes them to XML and reads
 * them back, and can keep reduced originals and thumbnails. The helpers build blank bitmaps and
 * PNGs, turn a cache into XML text, and pass stored bytes to the external identify and xxd tools,
 * so checks rest on what the bytes really are rather than on the cache's own decoder. Each test
 * uses a fresh cache. The fixture registers the picture formats only when none are registered, and
 * unregisters only what it registered itself. Indexes handed out by AddPicture start at 1, and 0
 * means nothing was stored.
 */
#include "report/model/picture_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "report/foundation/graphic_formats.h"
#include "report/foundation/picture_formats.h"
#include "report/foundation/png_jpeg_formats.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::Shell;

namespace fs = std::filesystem;

// Copies each UTF-16 code unit into one char, so only text whose units fit in a byte, such as hex
// digits and ASCII paths, comes through unchanged.
std::string Narrow(const String& s) {
    return std::string(s.begin(), s.end());
}

// What ImageMagick says about bytes: "<format> <w>x<h>".
std::string Identify(const std::vector<std::uint8_t>& bytes) {
    // The process id keeps this file name apart from other test processes running at the same
    // time; the file is removed once identify has read it.
    fs::path path = fs::temp_directory_path() / ("k1_pc_" + std::to_string(::getpid()));
    // The temporary ofstream is flushed and closed at the end of this statement, before identify
    // opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // 2>&1 folds any error text into the result, so a failed identification shows up in the
    // comparison message instead of being lost.
    std::string out = Shell("identify -format '%m %wx%h' " + path.string() + " 2>&1");
    fs::remove(path);
    return out;
}

// The same, with the hex text turned back into bytes by xxd.
std::string IdentifyHex(const String& hex) {
    fs::path path = fs::temp_directory_path() / ("k1_pc_hex_" + std::to_string(::getpid()));
    // The hex is written as plain text; xxd -r -p turns it back into bytes and pipes them to
    // identify, which reads standard input when given "-".
    std::ofstream(path) << Narrow(hex);
    std::string out = Shell("xxd -r -p " + path.string() + " | identify -format '%m %wx%h' - 2>&1");
    fs::remove(path);
    return out;
}

std::unique_ptr<TBitmap> Bitmap(int w, int h) {
    return std::make_unique<TBitmap>(w, h);
}

// Goes through the format registry rather than building a PNG directly, so it depends on the
// fixture's registration having run.
std::unique_ptr<TGraphic> Png(int w, int h) {
    TBitmap b(w, h);
    return frxGraphicFormatsInstance().Convert(b, u"PNG", pf24bit, 100);
}

// Wraps the cache's XML under a root named preparedreport and returns the whole document as text,
// so two caches can be compared as plain strings.
String SaveText(TfrxPictureCache& cache) {
    TfrxXMLDocument doc;
    doc.Root()->SetName(u"preparedreport");
    cache.SaveToXML(*doc.Root());
    TStringStream out(u"");
    doc.SaveToStream(out);
    return out.DataString();
}

class PictureCacheTest : public ::testing::Test {
protected:
    // A count of zero means nothing registered the formats yet; FRegistered records that this test
    // did, so TearDown removes only its own registration.
    void SetUp() override {
        if (frxGraphicFormatsInstance().Count() == 0) {
            RegisterPictureFormats();
            FRegistered = true;
        }
    }
    void TearDown() override {
        if (FRegistered)
            UnregisterPictureFormats();
    }
    bool FRegistered = false;
};

// Null, empty and zero-size bitmaps are refused with 0 and leave neither an item nor a segment, so
// the first stored picture still gets index 1.
TEST_F(PictureCacheTest, IndexesAndUnreadableItems) {
    TfrxPictureCache cache;
    EXPECT_EQ(cache.AddPicture(nullptr), 0);
    TBitmap empty;
    EXPECT_EQ(cache.AddPicture(&empty), 0);
    auto zero = Bitmap(0, 0);
    EXPECT_EQ(cache.AddPicture(zero.get()), 0);
    EXPECT_EQ(cache.Originals().Count(), 0);
    EXPECT_EQ(cache.Originals().SegmentCount(), 0);

    // Width i makes each returned graphic identify the index it came from.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(cache.AddPicture(Bitmap(i, 2).get()), i);
    for (int i = 1; i <= 3; ++i) {
        std::unique_ptr<TGraphic> g = cache.GetGraphic(i);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GetWidth(), i);
        EXPECT_EQ(cache.GetImageSize(cgOriginal, i), (TPoint{i, 2}));
    }
    // 0 and -1 lie below the first index and 4 is one past the last, so each gives no graphic.
    for (int bad : {0, -1, 4})
        EXPECT_FALSE(cache.GetGraphic(bad)) << bad;

    // A given graphic stays untouched for an unreadable index; a picture container is filled.
    TBitmap given(5, 5);
    EXPECT_FALSE(cache.GetGraphic(given, 4));
    EXPECT_EQ(given.GetWidth(), 5);
    EXPECT_TRUE(cache.GetGraphic(given, 2));
    EXPECT_EQ(given.GetWidth(), 2);
    TPicture picture;
    EXPECT_TRUE(cache.GetPicture(picture, 3));
    EXPECT_EQ(picture.GetWidth(), 3);

    // Items lie end to end in the one segment.
    const TfrxInternalPictureCache& store = cache.Originals();
    // Offsets start at 0 and each item begins where the previous picture's saved bytes end, so the
    // segment holds no gaps or headers between items.
    EXPECT_EQ(store.SegmentCount(), 1);
    EXPECT_EQ(store.Item(1).Offset, 0);
    EXPECT_EQ(store.Item(2).Offset, store.Item(1).Offset + std::int64_t(Bitmap(1, 2)->SaveToBytes().size()));
    EXPECT_EQ(store.Item(3).Offset, store.Item(2).Offset + std::int64_t(Bitmap(2, 2)->SaveToBytes().size()));
}

// A picture that fails to write itself.
class TUnsavableBitmap : public TBitmap {
public:
    using TBitmap::TBitmap;
    // Throws from the save step, so AddPicture's failure path can be tested.
    std::vector<std::uint8_t> SaveToBytes() const override { throw EInvalidGraphic(u"cannot save"); }
};

// The general read: into the graphic (the picture holding a copy) or into the picture alone,
// pixel for pixel what GetGraphic decodes; an unreadable index leaves both untouched.
TEST_F(PictureCacheTest, GetPictureToReadsTheOriginalIntoGraphicAndPicture) {
    TfrxPictureCache cache;
    TBitmap source(5, 3);
    source.SetPixelFormat(pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source.SetPixel(x, y, TColor(0x203040 * (x + 1) + 0x11 * y));
    // The PNG at index 1 puts the item under test second, so reading index 2 has to start past the
    // first item's bytes.
    ASSERT_EQ(cache.AddPicture(Png(7, 4).get()), 1);
    ASSERT_EQ(cache.AddPicture(&source), 2);
    std::unique_ptr<TGraphic> expected = cache.GetGraphic(2);
    ASSERT_TRUE(expected);
    // Draws both graphics onto 24-bit bitmaps before comparing, so a PNG and a bitmap compare by
    // colour alone; differing sizes fail before any pixel is compared.
    const auto samePixels = [](TGraphic& a, TGraphic& b) {
        TBitmap x(a.GetWidth(), a.GetHeight()), y(b.GetWidth(), b.GetHeight());
        x.SetPixelFormat(pf24bit);
        y.SetPixelFormat(pf24bit);
        x.Canvas().Draw(0, 0, a);
        y.Canvas().Draw(0, 0, b);
        if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
            return false;
        for (int row = 0; row < a.GetHeight(); ++row)
            for (int col = 0; col < a.GetWidth(); ++col)
                if (x.GetPixel(col, row) != y.GetPixel(col, row))
                    return false;
        return true;
    };

    TBitmap graphic;
    TPicture picture;
    // Given both targets, the call returns the graphic the picture now owns, and the separate
    // graphic receives the same pixels.
    TGraphic* both = cache.GetPictureTo(&picture, &graphic, 2);
    ASSERT_EQ(both, picture.GetGraphic());
    EXPECT_TRUE(samePixels(*both, *expected));
    EXPECT_TRUE(samePixels(graphic, *expected));

    TPicture alone;
    TGraphic* read = cache.GetPictureTo(&alone, nullptr, 2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read, alone.GetGraphic());
    EXPECT_TRUE(samePixels(*read, *expected));

    TBitmap only;
    // With no picture, the given graphic itself is filled and returned.
    EXPECT_EQ(cache.GetPictureTo(nullptr, &only, 2), &only);
    EXPECT_TRUE(samePixels(only, *expected));

    TBitmap untouched(2, 2);
    TPicture kept;
    kept.SetGraphic(&untouched);
    // Index 9 does not exist: the given graphic comes back unchanged and the picture keeps it.
    EXPECT_EQ(cache.GetPictureTo(&kept, &untouched, 9), &untouched);
    EXPECT_EQ(untouched.GetWidth(), 2);
    EXPECT_EQ(kept.GetWidth(), 2);
    EXPECT_EQ(cache.GetPictureTo(&kept, nullptr, 0), nullptr);
    // Passing neither target is an argument error, even for an index that is readable.
    EXPECT_THROW(cache.GetPictureTo(nullptr, nullptr, 1), EArgumentException);
}

TEST_F(PictureCacheTest, FailedSaveLeavesTheRestIntact) {
    TfrxPictureCache cache;
    EXPECT_EQ(cache.AddPicture(Bitmap(2, 2).get()), 1);
    TUnsavableBitmap bad(3, 3);
    // The throw leaves AddPicture, yet index 2 is still used up: the next picture gets 3, and 2
    // remains an unreadable item, so indexes already handed out keep pointing at their own
    // pictures.
    EXPECT_THROW(cache.AddPicture(&bad), EInvalidGraphic);
    EXPECT_EQ(cache.AddPicture(Bitmap(4, 4).get()), 3);
    EXPECT_FALSE(cache.Originals().IsReadable(2));
    EXPECT_FALSE(cache.GetGraphic(2));
    for (int i : {1, 3}) {
        std::unique_ptr<TGraphic> g = cache.GetGraphic(i);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GetWidth(), i + 1);
    }
}

TEST_F(PictureCacheTest, BitmapItemAsHexText) {
    TfrxPictureCache cache;
    ASSERT_EQ(cache.AddPicture(Bitmap(2, 1).get()), 1);
    TfrxXMLItem root;
    cache.SaveToXML(root);
    // With thumbnails off, the root receives only the picturecache node.
    ASSERT_EQ(root.Count(), 1); // no thumbnails with tbtNone
    TfrxXMLItem* pictures = root.Items(0);
    EXPECT_EQ(pictures->Name(), u"picturecache");
    ASSERT_EQ(pictures->Count(), 1);
    TfrxXMLItem* item = pictures->Items(0);
    EXPECT_EQ(item->Name(), u"item");
    String hex = item->GetProp(u"stream");
    EXPECT_EQ(hex.substr(0, 4), u"424D");
    // The stream property is the item's only attribute, and the hex is upper-case digits with no
    // separators.
    EXPECT_EQ(item->Text(), u"stream=\"" + hex + u"\"");
    EXPECT_EQ(hex.find_first_not_of(u"0123456789ABCDEF"), String::npos);
    ASSERT_EQ(item->Count(), 1);
    EXPECT_EQ(item->Items(0)->Name(), u"size");
    // The size child records the width and height given to AddPicture, here 2 and 1.
    EXPECT_EQ(item->Items(0)->Text(), u"w=\"2\" h=\"1\"");
    // identify checks that the stored bytes really are a 2x1 BMP file.
    EXPECT_EQ(IdentifyHex(hex), "BMP3 2x1");
}

// The original-quality reducer shrinks the stored bytes only when a thumbnail build type is set
// (400x200 becomes 200x100 at 50); GetImageSize still reports the size given to AddPicture in
// every case.
TEST_F(PictureCacheTest, ReductionOnlyWhenThumbnailsAreOn) {
    for (TfrxThumbnailBuildType build : {tbtNone, tbtOriginal, tbtAtSave}) {
        TfrxPictureCache cache;
        cache.PictureCacheOptions().SetCachedImagesBuildType(build);
        cache.PictureCacheOptions().OriginalQualityReducer()->SetReducePercent(50);
        ASSERT_EQ(cache.AddPicture(Png(400, 200).get()), 1);
        EXPECT_EQ(cache.GetImageSize(cgOriginal, 1), (TPoint{400, 200}));
        std::string stored = Identify(cache.Originals().GetBytes(1));
        EXPECT_EQ(stored, build == tbtNone ? "PNG 400x200" : "PNG 200x100") << build;
    }
}

TEST_F(PictureCacheTest, ThumbnailsAtPrepareAndAtSave) {
    TfrxPictureCache prepare;
    prepare.PictureCacheOptions().SetCachedImagesBuildType(tbtAtPrepare);
    // ReducePercent is the share taken off each side: 75 leaves a quarter, so 400x200 becomes
    // 100x50.
    prepare.PictureCacheOptions().ThumbnailQualityReducer()->SetReducePercent(75);
    EXPECT_EQ(prepare.AddPicture(Png(400, 200).get()), 1);
    EXPECT_EQ(prepare.AddPicture(Png(100, 100).get()), 2);
    EXPECT_EQ(prepare.Thumbnails().Count(), 2);
    EXPECT_EQ(Identify(prepare.Thumbnails().GetBytes(1)), "PNG 100x50");
    // A thumbnail records its original's size, not its own.
    EXPECT_EQ(prepare.Thumbnails().GetSize(1), (TPoint{400, 200}));
    // Originals stay at full size because only the thumbnail reducer was set.
    EXPECT_EQ(Identify(prepare.Originals().GetBytes(1)), "PNG 400x200");

    TfrxPictureCache save;
    save.PictureCacheOptions().SetCachedImagesBuildType(tbtAtSave);
    save.PictureCacheOptions().ThumbnailQualityReducer()->SetReducePercent(50);
    save.AddPicture(Png(400, 200).get());
    save.AddPicture(Bitmap(64, 64).get());
    // With tbtAtSave nothing is built while adding; SaveToXML builds the thumbnails and writes
    // them as a second node, thumbnailcache, with one entry per picture.
    EXPECT_EQ(save.Thumbnails().Count(), 0);
    TfrxXMLItem root;
    save.SaveToXML(root);
    ASSERT_EQ(root.Find(u"thumbnailcache"), 1);
    EXPECT_EQ(root.Items(1)->Count(), 2);
    EXPECT_EQ(Identify(save.Thumbnails().GetBytes(1)), "PNG 200x100");
    // The 64x64 bitmap halves to 32x32 and stays a BMP, so each thumbnail keeps its picture's
    // format.
    EXPECT_EQ(Identify(save.Thumbnails().GetBytes(2)), "BMP3 32x32");

    // Loading thumbnails into a cache without a build type turns them on.
    TfrxPictureCache loaded;
    loaded.LoadFromXML(root);
    // The build type becomes tbtOriginal, not the tbtAtSave of the cache that wrote the XML.
    EXPECT_EQ(loaded.PictureCacheOptions().CachedImagesBuildType(), tbtOriginal);
    EXPECT_EQ(loaded.Thumbnails().Count(), 2);
}

// Saving, loading and saving again must give identical text, with every item back in a single
// segment.
TEST_F(PictureCacheTest, SaveLoadSaveIsStable) {
    TfrxPictureCache cache;
    cache.AddPicture(Bitmap(3, 2).get());
    cache.AddPicture(Png(7, 5).get());
    cache.AddPicture(Bitmap(1, 1).get());
    String first = SaveText(cache);

    TfrxXMLDocument doc;
    TStringStream in(first);
    doc.LoadFromStream(in);
    TfrxPictureCache loaded;
    loaded.LoadFromXML(*doc.Root());
    EXPECT_EQ(SaveText(loaded), first);
    const TfrxInternalPictureCache& store = loaded.Originals();
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.SegmentCount(), 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(store.Item(i).Segment, 0);
        EXPECT_EQ(store.Item(i).Loading, 0);
        EXPECT_EQ(loaded.Originals().GetBytes(i), cache.Originals().GetBytes(i));
        EXPECT_EQ(store.GetSize(i), cache.Originals().GetSize(i));
    }
    // Item 2 starts right after item 1's bytes, because offsets are rebuilt from the loaded byte
    // lengths.
    EXPECT_EQ(store.Item(2).Offset, std::int64_t(cache.Originals().GetBytes(1).size()));
    std::unique_ptr<TGraphic> png = loaded.GetGraphic(2);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->GetWidth(), 7);
}

TEST_F(PictureCacheTest, DamagedStreamLeavesOnlyThatItemUnreadable) {
    // Hex text of a graphic's saved stream, in the same form the cache's items carry.
    auto hexOf = [](const TGraphic& g) {
        TMemoryStream s;
        g.SaveToStream(s);
        return StreamToHexText(s);
    };
    String good1 = hexOf(*Bitmap(2, 1));
    String good2 = hexOf(*Bitmap(4, 3));
    // Three kinds of damage: a non-hex pair inside the text, an odd digit count from one extra
    // digit, and text containing a space.
    for (const String& damaged :
         std::vector<String>{good2.substr(0, 20) + u"ZZ" + good2.substr(22), good2 + u"4", u"42 4D"}) {
        TfrxXMLItem root;
        TfrxXMLItem* pictures = root.Add(u"picturecache");
        pictures->Add(u"item")->SetProp(u"stream", good1);
        TfrxXMLItem* bad = pictures->Add(u"item");
        bad->SetProp(u"stream", damaged);
        // The size is given, so the item's dimensions stay known even after its bytes are dropped.
        bad->Add(u"size")->SetText(u"w=\"4\" h=\"3\"");
        pictures->Add(u"item")->SetProp(u"stream", good2);

        TfrxPictureCache cache;
        cache.LoadFromXML(root);
        ASSERT_EQ(cache.Originals().Count(), 3);
        EXPECT_FALSE(cache.Originals().IsReadable(2));
        EXPECT_FALSE(cache.GetGraphic(2));
        EXPECT_FALSE(cache.GetCachedBitmap(cgOriginal, 2));
        EXPECT_EQ(cache.GetImageSize(cgOriginal, 2), (TPoint{4, 3}));
        std::unique_ptr<TGraphic> first = cache.GetGraphic(1);
        std::unique_ptr<TGraphic> third = cache.GetGraphic(3);
        ASSERT_TRUE(first && third);
        EXPECT_EQ(first->GetWidth(), 2);
        EXPECT_EQ(third->GetWidth(), 4);
        // The damaged item took no bytes: the third follows the first directly.
        EXPECT_EQ(cache.Originals().Item(3).Offset, cache.Originals().Item(2).Offset);
    }

    // A malformed size raises the conversion error; bytes that no format reads decode to none.
    TfrxXMLItem root;
    TfrxXMLItem* item = root.Add(u"picturecache")->Add(u"item");
    item->SetProp(u"stream", u"00112233");
    item->Add(u"size")->SetText(u"w=\"x1\"");
    TfrxPictureCache cache;
    // "x1" fails number conversion and the exception leaves LoadFromXML; the same root is then
    // loaded again into the same cache once the text is fixed.
    EXPECT_THROW(cache.LoadFromXML(root), EConvertError);
    item->Items(0)->SetText(u"w=\"9\"");
    cache.LoadFromXML(root);
    // A size with only w gives a height of 0.
    EXPECT_EQ(cache.GetImageSize(cgNone, 1), (TPoint{9, 0}));
    EXPECT_FALSE(cache.GetGraphic(1));
    TBitmap given(1, 1);
    // For bytes no registered format reads, the overload that returns a graphic gives null, while
    // the one that fills a given graphic throws.
    EXPECT_THROW(cache.GetGraphic(given, 1), Exception);
}

TEST_F(PictureCacheTest, AnItemIsDecodedFromItsOwnBytesOnly) {
    // A picture cut in two items: decoding the first must not read on into the second (whose
    // bytes would complete it), whether the segment is in memory (decoded where it lies) or a
    // file (read out first).
    TMemoryStream whole;
    Bitmap(5, 4)->SaveToStream(whole);
    const std::vector<std::uint8_t> bytes(whole.Bytes().begin(), whole.Bytes().end());
    // Cutting 7 bytes off the end leaves item 1 as an incomplete bitmap and item 2 as exactly the
    // missing tail.
    const std::size_t cut = bytes.size() - 7;
    for (const bool file : {false, true}) {
        TfrxInternalPictureCache store;
        if (file) {
            // File caching is set before LoadFromXML creates the first segment, because these
            // settings are fixed once a segment exists.
            store.SetUseFileCache(true);
            store.SetTempDir(String(fs::temp_directory_path().u16string()));
        }
        TfrxXMLItem node;
        for (const auto& part : {std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)),
                                 std::vector<std::uint8_t>(bytes.begin() + std::ptrdiff_t(cut), bytes.end())}) {
            TBytesStream stream(part);
            node.Add(u"item")->SetProp(u"stream", StreamToHexText(stream));
        }
        node.Add(u"item")->SetProp(u"stream", StreamToHexText(whole));
        store.LoadFromXML(node);
        EXPECT_FALSE(store.GetPicture(1)) << file;
        TBitmap given(1, 1);
        // The overloads that fill a target throw EInvalidGraphic for the cut item rather than
        // returning false.
        EXPECT_THROW(store.GetPicture(given, 1), EInvalidGraphic) << file;
        TPicture picture;
        EXPECT_THROW(store.GetPicture(picture, 1), EInvalidGraphic) << file;
        // The tail alone is not a picture either.
        EXPECT_FALSE(store.GetPicture(2)) << file;
        // The whole picture after them decodes, read twice from the same segment.
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<TGraphic> third = store.GetPicture(3);
            ASSERT_TRUE(third) << file;
            // Saving the decoded picture again gives back exactly the original bytes.
            EXPECT_EQ(third->SaveToBytes(), bytes) << file;
            EXPECT_TRUE(store.GetPicture(given, 3)) << file;
            EXPECT_EQ(given.SaveToBytes(), bytes) << file;
        }
        // GetBytes returns only the item's own part, cut bytes long.
        EXPECT_EQ(store.GetBytes(1).size(), cut) << file;
    }
}

TEST_F(PictureCacheTest, ARunLengthItemEndsWithItsOwnBytes) {
    // A 4 x 2 RLE8 bitmap (black, red, lime, blue, yellow) whose last literal run lacks its pad
    // byte, stored before an item of run codes that would paint yellow if the reader went on
    // into them: the picture is the three pixels of its own run, in memory and file segments.
    const std::vector<std::uint8_t> rle = {
        'B', 'M', 79, 0, 0, 0, 0,   0, 0, 0,   74, 0, 0,   0, // file header, pixels at 74
        40,  0,   0,  0, 4, 0, 0,   0, 2, 0,   0,  0, 1,   0, 8, 0, 1, 0,   0,   0, 5, 0, 0, 0, // 4 x 2, RLE8
        0,   0,   0,  0, 0, 0, 0,   0, 5, 0,   0,  0, 0,   0, 0, 0,                             // 5 colours
        0,   0,   0,  0, 0, 0, 255, 0, 0, 255, 0,  0, 255, 0, 0, 0, 0, 255, 255, 0,             // palette
        0,   3,   1,  2, 3};                                                                    // no pad byte
    const std::vector<std::uint8_t> runs(64, 4);
    for (const bool file : {false, true}) {
        TfrxInternalPictureCache store;
        if (file) {
            store.SetUseFileCache(true);
            store.SetTempDir(String(fs::temp_directory_path().u16string()));
        }
        TfrxXMLItem node;
        for (const auto* bytes : {&rle, &runs}) {
            TBytesStream stream(*bytes);
            node.Add(u"item")->SetProp(u"stream", StreamToHexText(stream));
        }
        store.LoadFromXML(node);
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<TGraphic> picture = store.GetPicture(1);
            // The decoder has to produce a TBitmap, because the checks read pixels through
            // GetPixel.
            auto* bitmap = dynamic_cast<TBitmap*>(picture.get());
            ASSERT_TRUE(bitmap) << file;
            // Row 1 is the one the run paints: three coloured pixels, then black where the run
            // stopped.
            const TColor bottom[] = {clRed, clLime, clBlue, clBlack};
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(bitmap->GetPixel(x, 0), clBlack) << file << " " << x;
                EXPECT_EQ(bitmap->GetPixel(x, 1), bottom[x]) << file << " " << x;
            }
        }
    }
}

TEST_F(PictureCacheTest, FileSegmentsLiveInTempDir) {
    // A directory for this process only lets the frPic count see just this test's files.
    fs::path dir = fs::temp_directory_path() / ("k1_pc_dir_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto frPicFiles = [&] {
        int n = 0;
        for (auto& entry : fs::directory_iterator(dir))
            n += entry.path().filename().string().rfind("frPic", 0) == 0;
        return n;
    };
    String tempDir = String(dir.u16string());
    {
        TfrxPictureCache cache;
        cache.SetUseFileCache(true);
        cache.SetTempDir(tempDir);
        EXPECT_EQ(frPicFiles(), 0);
        cache.AddPicture(Bitmap(2, 2).get());
        cache.AddPicture(Png(3, 3).get());
        // Both pictures share one temp file, whose size is the sum of the two items' bytes.
        EXPECT_EQ(frPicFiles(), 1);
        ASSERT_EQ(cache.Originals().TempFiles().size(), 1u);
        EXPECT_EQ(fs::file_size(Narrow(cache.Originals().TempFiles()[0])),
                  cache.Originals().GetBytes(1).size() + cache.Originals().GetBytes(2).size());
        // Fixed once a segment exists.
        cache.SetUseFileCache(false);
        // Once a segment exists, the setters change nothing, as the next two checks show.
        cache.SetTempDir(u"/nonexistent");
        EXPECT_TRUE(cache.UseFileCache());
        EXPECT_EQ(cache.TempDir(), tempDir);
        std::unique_ptr<TGraphic> png = cache.GetGraphic(2);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->GetWidth(), 3);

        int cleared = 0;
        // Counts clear notifications; Clear sends one and deletes the temp file, and the next
        // AddPicture opens a fresh one.
        cache.OnThumbnailUpdated = [&](TObject*, TfrxThumbnailsUpdateState s) { cleared += s == tusClear; };
        cache.Clear();
        EXPECT_EQ(cleared, 1);
        EXPECT_EQ(frPicFiles(), 0);
        cache.AddPicture(Bitmap(2, 2).get());
        EXPECT_EQ(frPicFiles(), 1);
    }
    EXPECT_EQ(frPicFiles(), 0); // destruction deletes them too
    fs::remove_all(dir);
}

TEST_F(PictureCacheTest, SharedCopies) {
    TfrxPictureCache cache;
    cache.AddPicture(Bitmap(6, 4).get());
    // Indexes outside the stored range give no shared copy.
    EXPECT_FALSE(cache.GetCachedBitmap(cgOriginal, 0));
    EXPECT_FALSE(cache.GetCachedBitmap(cgOriginal, 2));

    std::shared_ptr<IfrxCachedGraphic> a = cache.GetCachedBitmap(cgOriginal, 1);
    std::shared_ptr<IfrxCachedGraphic> b = cache.GetCachedBitmap(cgOriginal, 1);
    ASSERT_TRUE(a);
    // Both requests get the same object while any holder lives; CachedCopyCount counts distinct
    // copies, not holders.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetGraphic(cgNone)->GetWidth(), 6);
    EXPECT_EQ(a->GetOriginalSize(), (TPoint{6, 4}));
    EXPECT_EQ(cache.CachedCopyCount(), 1);
    a.reset();
    EXPECT_EQ(cache.CachedCopyCount(), 1);
    b.reset();
    EXPECT_EQ(cache.CachedCopyCount(), 0); // the next request decodes again
    std::shared_ptr<IfrxCachedGraphic> c = cache.GetCachedBitmap(cgOriginal, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(cache.CachedCopyCount(), 1);

    // No thumbnails: the originals' copy, marked as a thumbnail.
    c.reset();
    std::shared_ptr<IfrxCachedGraphic> t = cache.GetCachedBitmap(cgThumbnail, 1);
    ASSERT_TRUE(t);
    // With no thumbnails, the copy is built from the original but reports cgThumbnail.
    EXPECT_EQ(t->GetCacheType(), cgThumbnail);
    EXPECT_EQ(t->GetGraphic(cgThumbnail)->GetWidth(), 6);

    // Clear detaches live copies; they stay usable.
    auto* copy = dynamic_cast<TfrxAutoRefGraphic*>(t.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->PictureCache(), &cache);
    cache.Clear();
    EXPECT_EQ(copy->PictureCache(), nullptr);
    EXPECT_EQ(cache.CachedCopyCount(), 0);
    EXPECT_EQ(t->GetGraphic(cgNone)->GetWidth(), 6);
}

// A copy of a picture whose graphic still holds the pixels it was stored with is made of them (no
// decoding, no second copy); once the graphic has changed them, or is gone, it is decoded from
// the stored bytes, which hold the picture as it was stored.
TEST_F(PictureCacheTest, APictureStillHeldIsMadeOfItsPixels) {
    TfrxPictureCache cache;
    // Takes ownership as a TPngImage, so its scanlines can be written directly.
    auto png = std::unique_ptr<TPngImage>(dynamic_cast<TPngImage*>(Png(6, 4).release()));
    ASSERT_NE(png, nullptr);
    // Changes one byte, so row 1 of the stored picture differs from a blank one and the later row
    // comparisons mean something.
    png->Scanline(1)[2] = 0x5A;
    ASSERT_EQ(cache.AddPicture(png.get()), 1);
    const TColor stored = png->GetPixelColor(0, 1);
    const auto pixelsOf = [](IfrxCachedGraphic& copy) {
        return dynamic_cast<const TPngImage&>(*copy.GetGraphic(cgNone)).Scanline(1);
    };
    {
        std::shared_ptr<IfrxCachedGraphic> held = cache.GetCachedBitmap(cgOriginal, 1);
        ASSERT_TRUE(held);
        // While the source is unchanged, the copy's row 1 equals the source's.
        EXPECT_EQ(pixelsOf(*held), static_cast<const TPngImage&>(*png).Scanline(1));
    }
    png->Scanline(1)[2] = 0x11; // the template's picture changes after it was stored
    {
        std::shared_ptr<IfrxCachedGraphic> decoded = cache.GetCachedBitmap(cgOriginal, 1);
        ASSERT_TRUE(decoded);
        // After the change, the copy comes from the stored bytes: its row differs from the changed
        // source, and pixel (0,1) keeps the colour read before the change.
        EXPECT_NE(pixelsOf(*decoded), static_cast<const TPngImage&>(*png).Scanline(1));
        EXPECT_EQ(dynamic_cast<const TPngImage&>(*decoded->GetGraphic(cgNone)).GetPixelColor(0, 1), stored);
    }
    png.reset();
    std::shared_ptr<IfrxCachedGraphic> decoded = cache.GetCachedBitmap(cgOriginal, 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(dynamic_cast<const TPngImage&>(*decoded->GetGraphic(cgNone)).GetPixelColor(0, 1), stored);
}

TEST_F(PictureCacheTest, ExistingCopyTakesTheRequestedKind) {
    TfrxPictureCache cache;
    cache.PictureCacheOptions().SetCachedImagesBuildType(tbtAtPrepare);
    cache.PictureCacheOptions().ThumbnailQualityReducer()->SetReducePercent(50);
    ASSERT_EQ(cache.AddPicture(Png(400, 200).get()), 1);
    std::shared_ptr<IfrxCachedGraphic> original = cache.GetCachedBitmap(cgOriginal, 1);
    EXPECT_EQ(original->GetGraphic(cgNone)->GetWidth(), 400);
    // With thumbnails built at prepare, the thumbnail request returns the same shared object, now
    // switched to a 200-wide thumbnail (from the 50 percent reducer) that still reports 400x200 as
    // its original size.
    std::shared_ptr<IfrxCachedGraphic> thumb = cache.GetCachedBitmap(cgThumbnail, 1);
    EXPECT_EQ(thumb, original);
    EXPECT_EQ(thumb->GetCacheType(), cgThumbnail);
    EXPECT_EQ(thumb->GetGraphic(cgNone)->GetWidth(), 200);
    EXPECT_EQ(thumb->GetOriginalSize(), (TPoint{400, 200}));

    // With tbtAtPreview, once preparation ended thumbnails come from the originals.
    TfrxPictureCache preview;
    preview.PictureCacheOptions().SetCachedImagesBuildType(tbtAtPreview);
    preview.AddPicture(Png(40, 20).get());
    // BuildFinished ends preparation, so the thumbnail request is then served from the 40-wide
    // original.
    preview.BuildFinished();
    std::shared_ptr<IfrxCachedGraphic> p = preview.GetCachedBitmap(cgThumbnail, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetCacheType(), cgThumbnail);
    EXPECT_EQ(p->GetGraphic(cgNone)->GetWidth(), 40);
}

TEST_F(PictureCacheTest, CopyOutlivesItsCache) {
    std::shared_ptr<IfrxCachedGraphic> copy;
    {
        // Held in a shared_ptr and destroyed at the end of the block, while the copy lives on.
        auto cache = std::make_shared<TfrxPictureCache>();
        cache->AddPicture(Bitmap(3, 3).get());
        copy = cache->GetCachedBitmap(cgOriginal, 1);
        ASSERT_TRUE(copy);
    }
    // Destroying the cache detaches the copy, as Clear does.
    EXPECT_EQ(dynamic_cast<TfrxAutoRefGraphic&>(*copy).PictureCache(), nullptr);
    EXPECT_EQ(copy->GetGraphic(cgNone)->GetWidth(), 3);
    copy.reset(); // must not reach the dead cache (checked under AddressSanitizer)
}

TEST_F(PictureCacheTest, ConcurrentReads) {
    TfrxPictureCache cache;
    for (int i = 1; i <= 8; ++i)
        cache.AddPicture(i % 2 ? static_cast<TGraphic*>(Bitmap(i, i).get()) : Png(i, i).get());
    std::vector<std::thread> threads;
    // One counter per thread, and each thread writes only its own slot, so counting needs no lock.
    std::vector<int> failures(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (int i = 1; i <= 8; ++i) {
                    std::unique_ptr<TGraphic> g = cache.GetGraphic(i);
                    failures[size_t(t)] += !g || g->GetWidth() != i;
                }
        });
    for (auto& thread : threads)
        thread.join();
    // Four zeros means no thread ever got a missing or wrong graphic.
    EXPECT_EQ(failures, std::vector<int>(4));
}

} // namespace
} // namespace vgl
