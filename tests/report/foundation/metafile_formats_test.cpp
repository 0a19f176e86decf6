/*
 * Tests how the picture format registry handles placeable and enhanced metafiles and icons. It
 * checks which format claims a byte stream by its header, and lookups by constant, extension,
 * graphic class and name. It also covers conversion to and from bitmaps, rasterising and scaling,
 * and loading icon and metafile files. Each test starts from a registry emptied and refilled by
 * RegisterPictureFormats, so only those formats take part, and TearDown unregisters them. Pixel
 * results are checked against ImageMagick's convert, compare and identify run through Shell, and
 * against emf2svg and rsvg-convert when both are installed.
 */
#include "report/foundation/metafile_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/graphics/png_image.h"
#include "report/foundation/drawing_helpers.h"
#include "report/foundation/picture_formats.h"
#include "report/foundation/png_jpeg_formats.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using namespace test;

// Builds the path of a file in the ico subfolder of the test data folder.
std::string Fixture(const char* name) {
    return std::string(VGL_TEST_DATA_DIR) + "/ico/" + name;
}

// Writes the bytes to a temporary file tagged _mf_ so the shell tools can read them, and gives
// back the path that the callers pass to those tools.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    return test::WriteTempFile("_mf_", name, bytes);
}

/// ImageMagick's pixels of `spec` as (colour, alpha) row by row.
std::vector<std::pair<TColor, int>> Oracle(const std::string& spec) {
    // Asks convert to print every pixel as a line of text at 8 bits per channel. Its errors are
    // discarded, so a spec convert cannot read yields no matching lines, and the callers' size
    // checks fail.
    std::string txt = Shell("convert '" + spec + "' -depth 8 txt:- 2>/dev/null");
    std::vector<std::pair<TColor, int>> out;
    // Matches lines such as "3,4: (...)  #RRGGBB" or "#RRGGBBAA". Group 1 is the six hex digits of
    // the colour and group 2 the optional alpha pair.
    std::regex line(R"(\d+,\d+: \([^)]*\)\s+#([0-9A-F]{6})([0-9A-F]{2})?)");
    for (auto it = std::sregex_iterator(txt.begin(), txt.end(), line); it != std::sregex_iterator(); ++it) {
        unsigned v = std::stoul((*it)[1].str(), nullptr, 16);
        // A line without an alpha pair counts as fully opaque, 255.
        int a = (*it)[2].matched ? int(std::stoul((*it)[2].str(), nullptr, 16)) : 255;
        // Splits the 24-bit value into its red, green and blue bytes; for example FF8000 gives
        // RGB(255, 128, 0).
        out.push_back({RGB(int(v >> 16), int((v >> 8) & 255), int(v & 255)), a});
    }
    return out;
}

// Fixture giving each test a registry that holds only what RegisterPictureFormats adds.
class MetafileFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Always removes index 0 while the list shrinks, until nothing registered before the test
        // is left to take part in lookups.
        while (R().Count() > 0)
            R().UnregisterFormat(R().GetItem(0));
        RegisterPictureFormats();
    }
    void TearDown() override { UnregisterPictureFormats(); }
    // The process-wide registry that every test here works on.
    static TfrxGraphicFormats& R() { return frxGraphicFormatsInstance(); }
};

/// The first bytes of a placeable metafile (its key) in a buffer of `size` bytes.
Bytes PlaceableMetafile(std::size_t size) {
    // Everything after the four key bytes stays zero, so only the key and the buffer length decide
    // the outcome. The sniff rows show 18 bytes is claimed as WMF and 17 is not.
    Bytes b(size, 0);
    b[0] = 0xD7, b[1] = 0xCD, b[2] = 0xC6, b[3] = 0x9A;
    return b;
}

/// An enhanced metafile's header: " EMF" at offset 40 of 108 bytes.
Bytes EnhancedMetafile() {
    // The other bytes stay zero; the sniff rows show a buffer one byte shorter than 108 is no
    // longer claimed as EMF.
    Bytes b(108, 0);
    b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
    return b;
}

/// An icon directory of `size` bytes whose type word is `type`.
Bytes IconDirectory(std::size_t size, std::uint8_t type) {
    Bytes b(size, 0);
    // Only the type byte is set, and only when the buffer reaches past offset 2.
    if (size > 2)
        b[2] = type;
    return b;
}

// One sniff row. The bytes and the expected format are functions, so the format singletons are
// fetched when the row runs rather than when the static table is built.
struct TSniffCase {
    const char* Name;
    Bytes (*Data)();
    TfrxGraphicFormatClass (*Expected)(); // null: no format claims the bytes
};

class MetafileFormatSniffing : public MetafileFormatsTest, public ::testing::WithParamInterface<TSniffCase> {};

TEST_P(MetafileFormatSniffing, FindsTheFormatAndLeavesThePosition) {
    const TSniffCase& c = GetParam();
    TBytesStream s(c.Data());
    // Starting at 0 lets the second check see whether sniffing moved the position. FindByFormat
    // must restore it, because LoadFromStream reads the same stream next.
    s.SetPosition(0);
    EXPECT_EQ(R().FindByFormat(s), c.Expected ? c.Expected() : nullptr);
    EXPECT_EQ(s.GetPosition(), 0);
}

// The rows probe each sniffer at its edge. A placeable metafile needs at least 18 bytes and an EMF
// header all 108. An icon directory needs 6 bytes with type 0 or 1, and type 2 is claimed by no
// format.
const TSniffCase kSniffCases[] = {
    {"PlaceableMetafileOf17Bytes", [] { return PlaceableMetafile(17); }, nullptr},
    {"PlaceableMetafileOf18Bytes", [] { return PlaceableMetafile(18); },
     []() -> TfrxGraphicFormatClass { return &TfrxWMFGraphicFormat::Instance(); }},
    {"EnhancedMetafile", &EnhancedMetafile,
     []() -> TfrxGraphicFormatClass { return &TfrxEMFGraphicFormat::Instance(); }},
    {"EnhancedMetafileOneByteShort",
     [] {
         // The header's first six bytes are zero. Without the change to byte 0 they would match
         // the type-0 icon row, and ICO would claim the buffer.
         Bytes b = EnhancedMetafile();
         b.pop_back();
         b[0] = 1; // not an icon either
         return b;
     },
     nullptr},
    {"Icon", [] { return IconDirectory(6, 1); },
     []() -> TfrxGraphicFormatClass { return &TfrxICOGraphicFormat::Instance(); }},
    {"IconWithTypeZero", [] { return IconDirectory(6, 0); }, // word 1 may be 0
     []() -> TfrxGraphicFormatClass { return &TfrxICOGraphicFormat::Instance(); }},
    {"Cursor", [] { return IconDirectory(6, 2); }, nullptr},
    {"IconOf5Bytes", [] { return IconDirectory(5, 1); }, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Sniff, MetafileFormatSniffing, ::testing::ValuesIn(kSniffCases), test::RowName());

TEST_F(MetafileFormatsTest, StreamsAndLookupsFindTheirFormat) {
    const Bytes emf = EnhancedMetafile();
    TBytesStream emfStream(emf);
    // This only fails if FREMF both accepts the EMF bytes and is the format the registry returns
    // for them.
    EXPECT_FALSE(TfrxFREMFGraphicFormat::Instance().IsSupportedFormat(emfStream) &&
                 R().FindByFormat(emfStream) == &TfrxFREMFGraphicFormat::Instance());

    // The format constants map 2 to EMF and 3 to ICO.
    EXPECT_EQ(R().FindByConst(2), &TfrxEMFGraphicFormat::Instance());
    EXPECT_EQ(R().FindByConst(3), &TfrxICOGraphicFormat::Instance());
    EXPECT_EQ(R().FindByExt(u".emf"), &TfrxEMFGraphicFormat::Instance());
    // Extension lookup ignores case, as the upper-case .WMF shows.
    EXPECT_EQ(R().FindByExt(u".WMF"), &TfrxWMFGraphicFormat::Instance());
    // The TfrxMetafile class maps to WMF rather than EMF.
    EXPECT_EQ(R().FindByGraphic(&TfrxMetafile::StaticClassInfo()), &TfrxWMFGraphicFormat::Instance());
    EXPECT_EQ(R().FindByGraphic(&TIcon::StaticClassInfo()), &TfrxICOGraphicFormat::Instance());
    // Asking for ICO with the gcConvert capability gives null, so a matching name is not enough
    // when the format lacks the capability.
    EXPECT_EQ(R().FindByName(u"ICO", {gcConvert}), nullptr);

    TfrxGraphicFormatClass fremf = R().FindByName(u"FREMF");
    ASSERT_EQ(fremf, &TfrxFREMFGraphicFormat::Instance());
    // FREMF makes a TfrxMetafile in enhanced form at the requested 30 by 20, while WMF below makes
    // a plain TMetafile that is not enhanced.
    std::unique_ptr<TGraphic> made = fremf->CreateNew(30, 20, pf24bit, false, 100);
    ASSERT_EQ(made->ClassName(), u"TfrxMetafile");
    EXPECT_TRUE(dynamic_cast<TMetafile&>(*made).GetEnhanced());
    EXPECT_EQ(made->GetWidth(), 30);
    EXPECT_EQ(made->GetHeight(), 20);
    std::unique_ptr<TGraphic> wmf = R().FindByName(u"WMF")->CreateNew(5, 6, pf24bit, false, 100);
    EXPECT_EQ(wmf->ClassName(), u"TMetafile");
    EXPECT_FALSE(dynamic_cast<TMetafile&>(*wmf).GetEnhanced());
    std::unique_ptr<TGraphic> copy = wmf->Clone(); // Assign copies the form
    dynamic_cast<TMetafile&>(*made).Assign(*copy);
    EXPECT_FALSE(dynamic_cast<TMetafile&>(*made).GetEnhanced());

    // Even when asked through the EMF format about a non-enhanced metafile, the props report no
    // alpha, the device pixel format and no transparent colour.
    TfrxGraphicProps p = TfrxEMFGraphicFormat::Instance().GetGraphicProps(*wmf);
    EXPECT_FALSE(p.HasAlpha);
    EXPECT_EQ(p.PixelFormat, pfDevice);
    EXPECT_EQ(p.TransparentColor, clNone);
}

TEST_F(MetafileFormatsTest, BitmapConvertedToEmfPlaysBackTheSamePixels) {
    // Each pixel gets its own colour, so any shift or scaling on playback shows up. For example,
    // pixel (3, 2) is RGB(33, 30, 6). The factors keep every channel below 256 (22 × 11 = 242, 16
    // × 15 = 240).
    TBitmap source(23, 17, pf24bit);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            source.SetPixel(x, y, RGB(x * 11, y * 15, (x * y) % 256));
    std::unique_ptr<TGraphic> converted = R().Convert(source, u"EMF", pf24bit, 100);
    ASSERT_TRUE(converted);
    auto& mf = dynamic_cast<TMetafile&>(*converted);
    EXPECT_TRUE(mf.GetEnhanced());
    EXPECT_EQ(mf.GetWidth(), 23);
    EXPECT_EQ(mf.GetHeight(), 17);
    // The registry's IsTransparent must agree with the metafile's own flag.
    EXPECT_TRUE(R().IsTransparent(mf) == mf.GetTransparent());

    TBitmap played(23, 17, pf24bit);
    played.Canvas().Draw(0, 0, mf);
    const std::string a = WriteTemp("src.bmp", source.SaveToBytes()), b = WriteTemp("played.bmp", played.SaveToBytes());
    // compare -metric AE writes the count of differing pixels to stderr, hence 2>&1. "0" means
    // playback matches the source pixel for pixel.
    EXPECT_EQ(Shell("compare -metric AE '" + a + "' '" + b + "' null: 2>&1"), "0");

    // a metafile source is copied and takes the form of the format asked for
    std::unique_ptr<TGraphic> asWmf = R().Convert(mf, u"WMF", pf24bit, 100);
    ASSERT_TRUE(asWmf);
    EXPECT_FALSE(dynamic_cast<TMetafile&>(*asWmf).GetEnhanced());
    // Equal record counts show the records were carried over to the WMF rather than the bitmap
    // being drawn again.
    EXPECT_EQ(dynamic_cast<TMetafile&>(*asWmf).Records().size(), mf.Records().size());

    // a graphic no format claims leaves the metafile empty
    TIcon unclaimedIcon;
    UnregisterMetafileFormats();
    RegisterMetafileFormats(); // back at the end of the list: ICO still claims icons
    TfrxGraphicFormats& r = R();
    // With ICO removed, no registered format claims a TIcon, so EMF's ConvertFrom has no way to
    // draw it.
    r.UnregisterFormat(&TfrxICOGraphicFormat::Instance());
    unclaimedIcon.SetWidth(4);
    unclaimedIcon.SetHeight(4);
    // The result keeps the icon's 4 by 4 size but holds no drawing.
    std::unique_ptr<TGraphic> empty = TfrxEMFGraphicFormat::Instance().ConvertFrom(unclaimedIcon, pf24bit, 100);
    EXPECT_TRUE(empty->GetEmpty());
    EXPECT_EQ(empty->GetWidth(), 4);
    // Re-registers ICO before TearDown unregisters the picture formats.
    r.RegisterFormat(&TfrxICOGraphicFormat::Instance());
}

TEST_F(MetafileFormatsTest, VectorBaseRasterisesAndScalesAMetafile) {
    TMetafile mf(20, 10);
    {
        // The helper records into mf and hands out one canvas for its whole life.
        std::unique_ptr<TfrxGraphicCanvasHelper> helper = TfrxEMFGraphicFormat::Instance().CreateCanvasHelper(mf);
        TCanvas& c = helper->GetCanvas();
        EXPECT_EQ(&c, &helper->GetCanvas()); // made once
        c.Brush().SetColor(clRed);
        c.FillRect(Rect(5, 2, 15, 8));
        EXPECT_TRUE(IsMetafileCanvasClass(c));
    } // released: the recording is complete
    // The single FillRect becomes exactly one record.
    ASSERT_EQ(mf.Records().size(), 1u);

    // Rasterising leaves white wherever nothing was drawn. Pixel (0, 0) lies outside the red rect
    // from (5, 2) to (15, 8), while (10, 5) lies inside it.
    std::unique_ptr<TBitmap> rgb = R().ConvertToBitmap(mf, pf24bit);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(ColorToRGB(rgb->GetPixel(0, 0)), ColorToRGB(clWhite));
    EXPECT_EQ(ColorToRGB(rgb->GetPixel(10, 5)), ColorToRGB(clRed));
    std::unique_ptr<TBitmap> argb = R().ConvertToBitmap(mf, pf32bit);
    // Byte 3 of each 4-byte pixel is alpha, so offset 10 * 4 + 3 = 43 of row 5 is pixel (10, 5).
    // Undrawn pixels get alpha 0 and drawn ones 255, while their colour stays white.
    EXPECT_EQ(argb->ScanLine(0)[3], 0);
    EXPECT_EQ(argb->ScanLine(5)[10 * 4 + 3], 255);
    EXPECT_EQ(ColorToRGB(argb->GetPixel(19, 9)), ColorToRGB(clWhite));

    // Scaling to 40 by 20 doubles both axes, so the rect (5, 2)-(15, 8) becomes (10, 4)-(30, 16)
    // with exclusive right and bottom edges. That is why (29, 15) is red and (30, 16) and (9, 4)
    // are white.
    std::unique_ptr<TGraphic> scaled = R().ScaleGraphicToNew(mf, 40, 20);
    ASSERT_TRUE(scaled);
    TBitmap out(40, 20, pf24bit);
    // A white fill first, so the pixels the scaled metafile leaves untouched read as white.
    out.Canvas().Brush().SetColor(clWhite);
    out.Canvas().FillRect(Rect(0, 0, 40, 20));
    out.Canvas().Draw(0, 0, *scaled);
    EXPECT_EQ(ColorToRGB(out.GetPixel(10, 4)), ColorToRGB(clRed));
    EXPECT_EQ(ColorToRGB(out.GetPixel(29, 15)), ColorToRGB(clRed));
    EXPECT_EQ(ColorToRGB(out.GetPixel(9, 4)), ColorToRGB(clWhite));
    EXPECT_EQ(ColorToRGB(out.GetPixel(30, 16)), ColorToRGB(clWhite));
}

TEST_F(MetafileFormatsTest, PngDrawsWithAlphaIntoAMetafileOnlyWhileTheFormatsAreRegistered) {
    TPngImage png;
    // A 4 by 4 RGBA PNG whose first column has alpha 128, so drawing it calls for blending.
    png.CreateBlank(COLOR_RGBALPHA, 8, 4, 4);
    for (int y = 0; y < 4; ++y)
        png.AlphaScanline(y)[0] = 128; // partial alpha
    // Draws the PNG into a fresh metafile canvas and reports whether the last record was stretched
    // with the smooth filter.
    auto drawnSmooth = [&] {
        TMetafile mf(4, 4);
        TMetafileCanvas c(mf);
        TfrxPNGGraphicFormat::Instance().Draw(c, png, Rect(0, 0, 4, 4), gqDefault);
        // the alpha-blend path stretches with the smooth (HALFTONE) filter; the plain draw does not
        return !mf.Records().empty() && mf.Records().back().Filter == sfSmooth;
    };
    // Registering the metafile formats sets the global MetafileCanvasClass and unregistering
    // clears it. The PNG takes the smooth blending path only while it is set.
    EXPECT_NE(MetafileCanvasClass, nullptr);
    EXPECT_TRUE(drawnSmooth());
    UnregisterMetafileFormats();
    EXPECT_EQ(MetafileCanvasClass, nullptr);
    EXPECT_FALSE(drawnSmooth());
    // Re-registers them so TearDown finds the registry as SetUp left it.
    RegisterMetafileFormats();
}

TEST_F(MetafileFormatsTest, IconsLoadTheLargestEntryAndDrawWithTheirAlpha) {
    const std::string multi = Fixture("multi.ico");
    TBytesStream stream(ReadFile(multi));
    ASSERT_EQ(R().FindByFormat(stream), &TfrxICOGraphicFormat::Instance());
    std::unique_ptr<TGraphic> g = R().LoadFromStream(stream);
    ASSERT_TRUE(g);
    auto& icon = dynamic_cast<TIcon&>(*g);
    // Of the file's three entries (16, 32 and 48 pixels square, per identify), the icon shows
    // index 2, the 48 by 48 one.
    EXPECT_EQ(icon.EntryCount(), 3);
    EXPECT_EQ(icon.ShownEntry(), 2);
    EXPECT_EQ(icon.GetWidth(), 48);
    EXPECT_EQ(icon.GetHeight(), 48);
    // Saving gives the file back byte for byte, so the entries that are not shown are kept as
    // well.
    EXPECT_EQ(icon.SaveToBytes(), ReadFile(multi));
    EXPECT_EQ(Shell("identify -format '%w %h ' '" + multi + "' 2>/dev/null"), "16 16 32 32 48 48 ");

    // The [2] suffix makes convert read the third image of the file, the one the icon shows.
    const auto oracle = Oracle(multi + "[2]");
    ASSERT_EQ(oracle.size(), 48u * 48u);
    std::unique_ptr<TBitmap> rgb = R().ConvertToBitmap(icon, pf24bit);
    std::unique_ptr<TBitmap> argb = R().ConvertToBitmap(icon, pf32bit);
    ASSERT_EQ(rgb->GetPixelFormat(), pf24bit);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const auto& [colour, alpha] = oracle[y * 48 + x];
            // Alpha must match ImageMagick everywhere. Colour is compared only where the pixel is
            // fully opaque, because the 24-bit bitmap carries no alpha.
            EXPECT_EQ(argb->ScanLine(y)[x * 4 + 3], alpha) << x << "," << y;
            if (alpha == 255) {
                ++opaque;
                EXPECT_EQ(rgb->GetPixel(x, y), colour) << x << "," << y;
            } else if (alpha == 0) {
                ++clear;
            }
        }
    // Together the two counts cover all 48 × 48 pixels: a 40 by 40 opaque area with the rest fully
    // clear and no partial alpha.
    EXPECT_EQ(opaque, 40 * 40);
    EXPECT_EQ(clear, 48 * 48 - 40 * 40);

    // drawn stretched over a background: transparent parts leave it
    TBitmap target(96, 96, pf24bit);
    target.Canvas().Brush().SetColor(clFuchsia);
    target.Canvas().FillRect(Rect(0, 0, 96, 96));
    // Stretched 2× onto fuchsia, target pixel (2, 2) maps to icon pixel (1, 1), which is clear, so
    // fuchsia remains. Pixels (20, 20) and (70, 70) map to (10, 10) and (35, 35).
    R().Draw(target.Canvas(), icon, Rect(0, 0, 96, 96), gqDefault);
    EXPECT_EQ(ColorToRGB(target.GetPixel(2, 2)), ColorToRGB(clFuchsia));
    EXPECT_EQ(ColorToRGB(target.GetPixel(20, 20)), ColorToRGB(clRed));
    EXPECT_EQ(ColorToRGB(target.GetPixel(70, 70)), ColorToRGB(clYellow));
}

TEST_F(MetafileFormatsTest, HandMadeIconEntriesDrawByPixel) {
    // the palette of make_icons.py; pixel (x, y) has index (x + y) % colours, columns 0 and 1 are masked
    const TColor palette[] = {clBlack,  clWhite, clRed,  clLime,  clBlue, clYellow, clAqua,   clFuchsia,
                              clMaroon, clGreen, clNavy, clOlive, clTeal, clPurple, clSilver, clGray};
    // Each bit depth is a 10 by 6 paletted icon with the same pattern.
    for (int bits : {1, 4, 8}) {
        const std::string path = Fixture(("dib" + std::to_string(bits) + ".ico").c_str());
        TIcon icon;
        icon.LoadFromBytes(ReadFile(path));
        ASSERT_EQ(icon.GetWidth(), 10) << bits;
        ASSERT_EQ(icon.GetHeight(), 6) << bits;
        EXPECT_EQ(Shell("identify -format '%w %h' '" + path + "' 2>/dev/null"), "10 6");
        TBitmap target(10, 6, pf24bit);
        target.Canvas().Brush().SetColor(RGB(1, 2, 3));
        target.Canvas().FillRect(Rect(0, 0, 10, 6));
        icon.Draw(target.Canvas(), Rect(0, 0, 10, 6));
        // 1, 4 and 8 bits give 2, 16 and 256 palette entries.
        const int colours = 1 << bits;
        for (auto [x, y] : {std::pair{0, 0}, {1, 5}, {2, 0}, {5, 3}, {9, 5}, {7, 1}}) {
            const int index = (x + y) % colours;
            // Columns 0 and 1 keep the RGB(1, 2, 3) background. Other pixels use index (x + y) %
            // colours; for example, at 1 bit (5, 3) gives index 0, black. An index of 16 or more
            // has no listed colour and is skipped.
            const TColor expected = x < 2 ? RGB(1, 2, 3) : (index < 16 ? ColorToRGB(palette[index]) : clNone);
            if (expected != clNone) {
                EXPECT_EQ(target.GetPixel(x, y), expected) << bits << " bits at " << x << "," << y;
            }
        }
    }
    // An entry stored as PNG. Its probes expect opaque red at (2, 2) and the blue background
    // showing through at (9, 9).
    TIcon png;
    png.LoadFromBytes(ReadFile(Fixture("png.ico")));
    ASSERT_EQ(png.GetWidth(), 12);
    TBitmap target(12, 12, pf24bit);
    target.Canvas().Brush().SetColor(clBlue);
    target.Canvas().FillRect(Rect(0, 0, 12, 12));
    png.Draw(target.Canvas(), Rect(0, 0, 12, 12));
    EXPECT_EQ(ColorToRGB(target.GetPixel(2, 2)), ColorToRGB(clRed));
    EXPECT_EQ(ColorToRGB(target.GetPixel(9, 9)), ColorToRGB(clBlue));
}

TEST_F(MetafileFormatsTest, IconsOfASizeOnlyDrawNothingAndOthersRaise) {
    // ICO's CreateNew gives an icon with a size but no image, and drawing it leaves the green fill
    // untouched.
    std::unique_ptr<TGraphic> sized = TfrxICOGraphicFormat::Instance().CreateNew(8, 8, pf24bit, false, 100);
    EXPECT_EQ(sized->GetWidth(), 8);
    EXPECT_TRUE(sized->GetEmpty());
    TBitmap target(8, 8, pf24bit);
    target.Canvas().Brush().SetColor(clGreen);
    target.Canvas().FillRect(Rect(0, 0, 8, 8));
    sized->Draw(target.Canvas(), Rect(0, 0, 8, 8));
    EXPECT_EQ(ColorToRGB(target.GetPixel(4, 4)), ColorToRGB(clGreen));
    TIcon again; // an empty icon file reads back empty
    again.LoadFromBytes(sized->SaveToBytes());
    EXPECT_TRUE(again.GetEmpty());

    TBitmap b(2, 2);
    // ICO can neither convert from another graphic nor give a canvas helper; both raise, and its
    // capabilities are only the base set.
    EXPECT_THROW(TfrxICOGraphicFormat::Instance().ConvertFrom(b, pf24bit, 100), EAbstractGraphicFormatException);
    EXPECT_THROW(TfrxICOGraphicFormat::Instance().GetCanvasHelperClass(), EAbstractGraphicFormatException);
    EXPECT_EQ(TfrxICOGraphicFormat::Instance().GetFormatCapabilities(), frxBaseGraphicCaps);

    // damaged icons raise the graphics layer's error
    Bytes good = ReadFile(Fixture("dib8.ico"));
    struct Damage {
        const char* Name;
        std::size_t Offset;
        std::uint8_t Value;
    };
    for (const Damage& d : {Damage{"entry count past the data", 4, 200}, Damage{"offset past the data", 21, 9},
                            Damage{"size past the data", 17, 0xFF}, Damage{"no room for the mask", 30, 0x40},
                            Damage{"bits per pixel", 36, 7}, Damage{"compression", 38, 1}}) {
        Bytes bad = good;
        bad[d.Offset] = d.Value;
        TIcon icon;
        EXPECT_THROW(icon.LoadFromBytes(bad), EInvalidGraphic) << d.Name;
    }
    TIcon icon;
    // A file cut to its first 40 bytes is too short to load and raises as well.
    EXPECT_THROW(icon.LoadFromBytes(Bytes(good.begin(), good.begin() + 40)), EInvalidGraphic);
}

// The metafile fixtures of the graphics layer: written by a script from the published layouts
// (mapped.*) and drawn through libEMF (libemf.emf); see their folder.
std::string MetafileFixtures() {
    // The metafile data folder of the graphics layer, reached from the test data folder.
    return std::string(VGL_TEST_DATA_DIR) + "/../../../platform/graphics/data/metafile/";
}

// A foreign metafile, the format expected to claim it, and pixels to probe after rasterising at 24
// bits.
struct TForeignMetafileCase {
    const char* Name;
    const char* File;
    TfrxGraphicFormatClass (*Format)();
    std::vector<std::pair<TPoint, TColor>> Probes;
};

const TForeignMetafileCase kForeignMetafiles[] = {
    {"MappedEmf",
     "mapped.emf",
     []() -> TfrxGraphicFormatClass { return &TfrxEMFGraphicFormat::Instance(); },
     {{Point(25, 20), clRed}, {Point(55, 15), clBlue}, {Point(70, 25), clWhite}, {Point(55, 50), clYellow}}},
    {"MappedWmf",
     "mapped.wmf",
     []() -> TfrxGraphicFormatClass { return &TfrxWMFGraphicFormat::Instance(); },
     {{Point(25, 20), clRed}, {Point(55, 15), clBlue}, {Point(70, 25), clWhite}, {Point(85, 66), clGray}}},
    {"LibEmf",
     "libemf.emf",
     []() -> TfrxGraphicFormatClass { return &TfrxEMFGraphicFormat::Instance(); },
     {{Point(25, 20), clRed}, {Point(69, 25), clBlue}, {Point(25, 50), clLime}, {Point(5, 5), clWhite}}},
};

class MetafileFormatsForeign : public MetafileFormatsTest,
                               public ::testing::WithParamInterface<TForeignMetafileCase> {};

TEST_P(MetafileFormatsForeign, LoadThroughTheRegistry) {
    const TForeignMetafileCase& c = GetParam();
    TBytesStream stream(ReadFile(MetafileFixtures() + c.File));
    ASSERT_EQ(R().FindByFormat(stream), c.Format());
    std::unique_ptr<TGraphic> g = R().LoadFromStream(stream);
    ASSERT_TRUE(g);
    // Each fixture has a 100 by 75 frame, which is the size the probe points assume.
    EXPECT_EQ(g->GetWidth(), 100);
    EXPECT_EQ(g->GetHeight(), 75);
    std::unique_ptr<TBitmap> bmp = R().ConvertToBitmap(*g, pf24bit);
    ASSERT_TRUE(bmp);
    for (const auto& [p, colour] : c.Probes)
        EXPECT_EQ(bmp->GetPixel(p.X, p.Y), ColorToRGB(colour)) << "at " << p.X << "," << p.Y;
}

INSTANTIATE_TEST_SUITE_P(Files, MetafileFormatsForeign, ::testing::ValuesIn(kForeignMetafiles), test::RowName());

// libEMF's file as emf2svg renders it has the colours our drawing has at the probes.
TEST_F(MetafileFormatsTest, LibEmfDrawsAsAnotherRendererDrawsIt) {
    // The echo prints "yes" and a newline only when both tools are found; otherwise the test is
    // skipped.
    if (Shell("command -v emf2svg-conv >/dev/null && command -v rsvg-convert >/dev/null && echo yes") != "yes\n")
        GTEST_SKIP() << "emf2svg or librsvg2-bin is missing";
    const std::string dir = MetafileFixtures();
    // Empty temporary files provide paths for the tools' output.
    const std::string svg = WriteTemp("libemf.svg", {}), png = WriteTemp("libemf.png", {});
    // Converts the EMF to SVG, then renders that at the fixture's 100 by 75 so the probe points
    // line up.
    Shell("emf2svg-conv -i '" + dir + "libemf.emf' -o '" + svg + "' 2>/dev/null; rsvg-convert -w 100 -h 75 '" + svg +
          "' -o '" + png + "'");
    TPngImage rendered;
    rendered.LoadFromBytes(ReadFile(png));
    // Reuses the probes of the LibEmf row, index 2 of the table.
    for (const auto& [p, colour] : kForeignMetafiles[2].Probes) {
        // Pixels less than half opaque are read as white, the same white our rasterising leaves
        // where nothing is drawn.
        const TColor got = rendered.GetPixelAlpha(p.X, p.Y) < 128 ? clWhite : rendered.GetPixelColor(p.X, p.Y);
        EXPECT_EQ(got, ColorToRGB(colour)) << "emf2svg at " << p.X << "," << p.Y;
    }
}

} // namespace
} // namespace vgl
