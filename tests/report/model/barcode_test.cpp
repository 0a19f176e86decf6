#include "report/model/barcode.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Reads the one barcode in the bitmap with zxing-cpp (any rotation), with a white border.
std::string Decode(const TBitmap& bitmap, ZXing::BarcodeFormat format, std::string* symbology = nullptr) {
    const int border = 60;
    const int width = bitmap.GetWidth() + 2 * border, height = bitmap.GetHeight() + 2 * border;
    std::vector<std::uint8_t> image(std::size_t(width) * height, 255);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            image[std::size_t(y + border) * width + x + border] =
                std::uint8_t((GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
        }
    const ZXing::ImageView view(image.data(), width, height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(format).setTryRotate(true));
    if (!r.isValid())
        return "<no decode>";
    if (symbology)
        *symbology = r.symbologyIdentifier();
    return std::string(r.bytes().begin(), r.bytes().end());
}

struct Drawn {
    std::unique_ptr<TBitmap> Bitmap;
    TRect Area;
};

// Draws the code at 300 dpi (3.125 pixels per unit) with a band of 40 units across.
Drawn Draw(TfrxBarcode& code, double angle, bool direct, bool showText = false) {
    code.SetAngle(angle);
    const int along = int(code.GetWidth() * 3.125 + 0.5), across = 125;
    const bool vertical = angle == 90 || angle == 270;
    Drawn d;
    d.Bitmap = std::make_unique<TBitmap>(vertical ? across + 40 : along + 40, vertical ? along + 40 : across + 40);
    TCanvas canvas(d.Bitmap.get());
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, d.Bitmap->GetWidth(), d.Bitmap->GetHeight()));
    d.Area = vertical ? Rect(20, 20, 20 + across, 20 + along) : Rect(20, 20, 20 + along, 20 + across);
    code.DrawBarcode(canvas, d.Area, direct, 1, 1, showText);
    return d;
}

struct TDrawnCase {
    const char* Name;
    TfrxBarcodeType Type;
    AnsiString Text, Expected;
    ZXing::BarcodeFormat Format;
    std::string Symbology;
};

class BarcodeDrawn : public ::testing::TestWithParam<TDrawnCase> {
protected:
    static void SetUpTestSuite() { RegisterLabelFonts(); }
};

TEST_P(BarcodeDrawn, DecodesAtEveryQuarterTurn) {
    const TDrawnCase& c = GetParam();
    for (double angle : {0.0, 90.0, 180.0, 270.0})
        for (bool direct : {false, true}) {
            TfrxBarcode code;
            code.SetTyp(c.Type);
            code.SetText(c.Text);
            std::string symbology;
            EXPECT_EQ(Decode(*Draw(code, angle, direct, direct).Bitmap, c.Format, &symbology), c.Expected)
                << "at " << angle << (direct ? " direct" : " through a metafile");
            EXPECT_EQ(symbology, c.Symbology);
        }
}

const TDrawnCase kDrawnSymbols[] = {
    {"Code128Routing", bcCode128, "%0071106016320153760020000001", "%0071106016320153760020000001",
     ZXing::BarcodeFormat::Code128, "]C0"},
    {"Code128Letters", bcCode128, "ABC", "ABC", ZXing::BarcodeFormat::Code128, "]C0"},
    {"Code128ControlCharacters", bcCode128, "a\x01Z\x1fz 42", "a\x01Z\x1fz 42", ZXing::BarcodeFormat::Code128, "]C0"},
    {"Ean128", bcCodeEAN128, "10ABC", "10ABC", ZXing::BarcodeFormat::Code128, "]C1"},
    {"Gs1Code128", bcGS1Code128, "(01)12345678901234", "0112345678901234", ZXing::BarcodeFormat::Code128, "]C1"},
    {"Interleaved2Of5", bcCode_2_5_interleaved, "12345", "012345", ZXing::BarcodeFormat::ITF, "]I0"},
    {"Ean13", bcCodeEAN13, "4006381333931", "4006381333931", ZXing::BarcodeFormat::EAN13, "]E0"},
    {"UpcE0", bcCodeUPC_E0, "4252614", "04252614", ZXing::BarcodeFormat::UPCE, "]E0"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeDrawn, ::testing::ValuesIn(kDrawnSymbols), test::RowName());

TEST(Barcode, ElementsCoverTheirWidthTimesTheUnitScale) {
    // "ABC" is 70 units wide; at 4 pixels per unit the start symbol (bar 2, space 1, bar 1, ...)
    // begins after the one-unit space the recording adds.
    TfrxBarcode code;
    code.SetTyp(bcCode128);
    code.SetText("ABC");
    ASSERT_EQ(code.GetWidth(), 70);
    TBitmap bitmap(280, 40);
    TCanvas canvas(&bitmap);
    code.DrawBarcode(canvas, Rect(0, 0, 280, 40), false, 1, 1, false);
    std::string row;
    for (int x = 0; x < 40; ++x)
        row += bitmap.GetPixel(x, 20) == clBlack ? '#' : '.';
    EXPECT_EQ(row, "....########....####........####........");
    EXPECT_EQ(code.GetHeight(), 10);
}

// Under the digits of an EAN-13 a box in the space colour hides the bars, at any ratio following
// the element widths; with the space colour none nothing is filled, and the page shows between
// bars and digits.
TEST(Barcode, EanDigitBoxesTakeTheSpaceColour) {
    RegisterLabelFonts();
    for (double ratio : {2.0, 3.0})
        for (TColor space : {clWhite, clNone}) {
            TfrxBarcode code;
            code.SetTyp(bcCodeEAN13);
            code.SetCheckSum(true);
            code.SetText("400638133393");
            code.SetColor(space);
            code.SetRatio(ratio);
            const AnsiString pattern = code.MakeData();
            const int width = code.GetWidth();
            // The first group's digits: pattern elements 3 to 26, after the one-unit space ahead.
            const int digitsFrom = 1 + BarcodePatternWidth(pattern.substr(0, 3), code.Modules());
            const int digitsTo = 1 + BarcodePatternWidth(pattern.substr(0, 27), code.Modules());
            const int pixels = 4;
            TBitmap bitmap(width * pixels + 100, 170);
            TCanvas canvas(&bitmap);
            canvas.Brush().SetColor(clYellow);
            canvas.FillRect(Rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()));
            // 40 units across: the digits from unit 26 down, the bars to unit 33.
            code.DrawBarcode(canvas, Rect(50, 5, 50 + width * pixels, 165), false, 1, 1, true);
            EXPECT_EQ(code.GetText(), "4006381333931");
            int yellow = 0, white = 0, black = 0, all = 0;
            for (int y = 5 + 27 * pixels; y < 5 + 32 * pixels; ++y)
                for (int x = 50 + digitsFrom * pixels + 2; x < 50 + digitsTo * pixels - 2; ++x, ++all) {
                    const TColor c = bitmap.GetPixel(x, y);
                    yellow += c == clYellow, white += c == clWhite, black += c == clBlack;
                }
            // The digits blacken about a tenth of the band; the bars show only without a box.
            const std::string row = "ratio " + std::to_string(ratio) + (space == clNone ? " none" : " white");
            if (space == clNone) {
                EXPECT_GT(yellow, all / 5) << row;
                EXPECT_EQ(white, 0) << row;
                EXPECT_GT(black, all / 3) << row;
            } else {
                EXPECT_EQ(yellow, 0) << row;
                EXPECT_GT(black, all / 30) << row;
                EXPECT_LT(black, all / 4) << row;
            }
        }
}

TEST(Barcode, TextBandAndSettings) {
    RegisterLabelFonts();
    TfrxBarcode code;
    EXPECT_EQ(code.GetTyp(), bcCodeEAN13);
    EXPECT_EQ(code.Font().GetSize(), 9);
    code.SetTyp(bcCodeUSPSIntelligentMail);
    EXPECT_EQ(code.GetModul(), 3);
    code.SetTyp(bcCode128);
    EXPECT_EQ(code.GetModul(), 1);
    code.SetText("ABC");
    TBitmap bitmap(280, 100);
    TCanvas canvas(&bitmap);
    code.DrawBarcode(canvas, Rect(0, 0, 280, 100), false, 1, 1, true);
    // 100 / 4 = 25 units across; the text band takes 2 - Height + 2 = 16 of them.
    EXPECT_EQ(code.GetHeight(), 25 - 16);

    // EAN and UPC draw with a ratio of 2 to 3; a lower one is raised.
    code.SetTyp(bcCodeEAN13);
    code.SetText("400638133393");
    code.SetRatio(1.5);
    code.MakeData();
    EXPECT_EQ(code.GetRatio(), 2.0);
    EXPECT_EQ(code.Modules(), (TBarcodeModules{1, 2, 3, 4}));

    TfrxBarcode copy;
    copy.SetRatio(2.5);
    copy.SetAngle(90);
    code.Assign(&copy);
    EXPECT_EQ(code.GetAngle(), 90);
    EXPECT_EQ(code.GetText(), "");
    code.SetText("12(3");
    code.SetTyp(bcCode_2_5_interleaved);
    try {
        code.DrawBarcode(canvas, Rect(0, 0, 280, 100), false, 1, 1, true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Barcode must be numeric");
    }
}

// The standard's Intelligent Mail example drawn directly: bars 3 units wide every 6 units, the
// height cut to a multiple of 3, and each bar's kind read back from its upper, middle and lower
// third.
TEST(Barcode, IntelligentMailBarsDrawAtTheirHeights) {
    TfrxBarcode code;
    code.SetTyp(bcCodeUSPSIntelligentMail);
    code.SetText("01234567094987654321");
    ASSERT_EQ(code.GetWidth(), 2 + 131 * 3);
    TBitmap bitmap(400, 101);
    TCanvas canvas(&bitmap);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 400, 101));
    code.DrawBarcode(canvas, Rect(0, 0, code.GetWidth(), 101), true, 1, 1, false);
    EXPECT_EQ(code.GetHeight(), 99);
    std::string bars;
    for (int i = 0; i < 65; ++i) {
        const int x = 3 + 6 * i + 1;
        const bool up = bitmap.GetPixel(x, 10) == clBlack, middle = bitmap.GetPixel(x, 50) == clBlack,
                   down = bitmap.GetPixel(x, 90) == clBlack;
        EXPECT_TRUE(middle) << "bar " << i;
        EXPECT_EQ(bitmap.GetPixel(x + 3, 50), clWhite) << "space after bar " << i;
        bars += up ? (down ? 'F' : 'A') : (down ? 'D' : 'T');
    }
    EXPECT_EQ(bars, "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT");
}

} // namespace
} // namespace vgl
