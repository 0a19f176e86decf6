/*
 * Tests for the barcode view: each test builds views through Make, draws them on white bitmaps at
 * 300 dpi and reads them back with zxing-cpp, or measures their bounds and pixels. The cases cover
 * how widths follow zoom and module counts, decoding at every rotation for many symbologies,
 * add-on symbols beside an EAN-13, room for the digits beside EAN and UPC bars, pixel-exact
 * pictures, refused texts, alignment, registration with sample texts, and data binding. Fonts are
 * registered once per suite, and the parameterized fixtures inherit that set-up and Make from
 * BarcodeView.
 */
#include "report/model/barcode_view.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/exceptions.h"
#include "report/foundation/initialization.h"
#include "report/model/data_set.h"
#include "report/model/object_registries.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class BarcodeView : public ::testing::Test {
protected:
    // Runs once before any test of this fixture or of the fixtures derived from it, so the label
    // fonts exist before any text is drawn.
    static void SetUpTestSuite() { RegisterLabelFonts(); }
    // Every view starts without text, with a wide-bar ratio of 2 and bounds 10,10,100,40 at zoom
    // 1.6 unless told otherwise; tests change only what they need after this.
    std::unique_ptr<TfrxBarCodeView> Make(TfrxBarcodeType type, const String& text, long double zoom = 1.6L) {
        auto view = std::make_unique<TfrxBarCodeView>(nullptr);
        view->SetBarType(type);
        view->SetText(text);
        view->SetShowText(false);
        view->SetWideBarRatio(2);
        view->SetZoom(zoom);
        view->SetBounds(10, 10, 100, 40);
        return view;
    }
};

// A white square page of `units` at 300 dpi (3.125 pixels per unit).
constexpr long double kScale = 3.125L;
// The side is truncated to whole pixels: 400 units give int(1250.0) = 1250 pixels.
std::unique_ptr<TBitmap> WhitePage(int units = 400) {
    auto page = std::make_unique<TBitmap>(int(kScale * units), int(kScale * units));
    TCanvas canvas(page.get());
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, page->GetWidth(), page->GetHeight()));
    return page;
}

// Reads the page with zxing-cpp (any rotation).
std::string Decode(const TBitmap& page, ZXing::DecodeHints hints, std::string* symbology = nullptr) {
    // One luminance byte per pixel, the mean of red, green and blue; no border is added, so the
    // view must be drawn away from the page edge.
    std::vector<std::uint8_t> gray(std::size_t(page.GetWidth()) * page.GetHeight());
    for (int y = 0; y < page.GetHeight(); ++y)
        for (int x = 0; x < page.GetWidth(); ++x) {
            const TColor c = page.GetPixel(x, y);
            gray[std::size_t(y) * page.GetWidth() + x] = std::uint8_t((GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
        }
    const ZXing::ImageView image(gray.data(), page.GetWidth(), page.GetHeight(), ZXing::ImageFormat::Lum);
    // Trying rotations lets the reader find codes drawn at 90 and 270 degrees.
    const ZXing::Result r = ZXing::ReadBarcode(image, hints.setTryRotate(true));
    // A fixed marker instead of an empty string makes a failed read show plainly in EXPECT_EQ
    // output.
    if (!r.isValid())
        return "<no decode>";
    if (symbology)
        *symbology = r.symbologyIdentifier();
    return std::string(r.bytes().begin(), r.bytes().end());
}

// Draws the view at 300 dpi onto a white page and reads it.
std::string DrawAndDecode(TfrxBarCodeView& view, std::string* symbology = nullptr,
                          ZXing::BarcodeFormats formats = ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::ITF,
                          int pageUnits = 400) {
    auto page = WhitePage(pageUnits);
    TCanvas canvas(page.get());
    // Equal scales on both axes with no offset, so unit (x, y) lands on pixel (3.125x, 3.125y).
    view.Draw(canvas, kScale, kScale, 0, 0);
    // Returning Codabar start and stop letters is what lets the Codabar rows compare against
    // "A1234B" and "C1234D".
    return Decode(*page, ZXing::DecodeHints().setFormats(formats).setReturnCodabarStartEnd(true), symbology);
}

const String kRoutingText = u"%007110601632015376002000000"; // "%" and 27 digits, as on the label

// The width is zoom times (modules + 2); for "ABCDEFGHI" that is start, nine data symbols and
// check at 11 modules each plus a 13-module stop, 134 + 2 = 136, and 136 × 1.6 = 217.6.
TEST_F(BarcodeView, WidthsFollowZoomAndModules) {
    auto view = Make(bcCode128, kRoutingText);
    view->GetRealBounds();
    // 358.4 / 1.6 = 224 units of routing code, so the next two zooms give 224 × 1.58 = 353.92 and
    // 224 × 1.5 = 336.
    EXPECT_NEAR(double(view->Width()), 358.4, 1e-9);
    view->SetZoom(1.58L);
    view->GetRealBounds();
    EXPECT_NEAR(double(view->Width()), 353.92, 1e-9);
    view->SetZoom(1.5L);
    view->GetRealBounds();
    EXPECT_NEAR(double(view->Width()), 336, 1e-9);

    auto eleven = Make(bcCode128, u"ABCDEFGHI"); // start, nine data symbols, check
    eleven->GetRealBounds();
    EXPECT_NEAR(double(eleven->Width()), 217.6, 1e-9);

    // With ratio 2, each ITF digit takes 2 × 2 + 3 = 7 modules; ten pairs take 140, start and stop
    // 4 each, plus 2 gives 150.
    auto fitted = Make(bcCode_2_5_interleaved, u"12345678901234567890"); // 150 modules
    fitted->SetAutoSize(false);
    fitted->SetWidth(300);
    fitted->GetRealBounds();
    // With autosize off, the width stays fixed and the zoom is derived from it: 300 / 150 = 2.
    EXPECT_NEAR(double(fitted->Zoom()), 2.0, 1e-12);
    EXPECT_EQ(fitted->Width(), 300);
}

struct TDrawnCodeCase {
    const char* Name;
    TfrxBarcodeType Type;
    String Text;
    // Expected is the decoded bytes; Symbology is zxing's identifier, "]C0" for plain Code 128,
    // "]C1" for GS1 data and "]I0" for interleaved 2 of 5.
    std::string Expected, Symbology;
};

// Mixing the fixture with the parameter interface shares Make and the suite's font set-up with
// every row.
class BarcodeViewDrawnCode : public BarcodeView, public ::testing::WithParamInterface<TDrawnCodeCase> {};

TEST_P(BarcodeViewDrawnCode, DecodesAtEveryRotation) {
    const TDrawnCodeCase& c = GetParam();
    for (int rotation : {0, 90, 180, 270}) {
        // A fresh view for each rotation, so no bounds computed at an earlier angle carry over.
        auto view = Make(c.Type, c.Text);
        view->SetRotation(rotation);
        std::string symbology;
        EXPECT_EQ(DrawAndDecode(*view, &symbology), c.Expected) << "at " << rotation;
        EXPECT_EQ(symbology, c.Symbology) << "at " << rotation;
    }
}

// The decoded form can differ from the text: GS1 brackets are dropped ("(01)…" reads "01…"), and
// the odd-length "12345" in interleaved 2 of 5 reads "012345" with a leading zero.
const TDrawnCodeCase kDrawnCodes[] = {
    {"Code128Routing", bcCode128, kRoutingText, "%007110601632015376002000000", "]C0"},
    {"Code128Letters", bcCode128, u"ABC", "ABC", "]C0"},
    {"Code128ControlCharacters", bcCode128, u"Ab\x0001z\x001f 42x", "Ab\x01z\x1f 42x", "]C0"},
    {"Ean128", bcCodeEAN128, u"10ABC", "10ABC", "]C1"},
    {"Gs1Code128", bcGS1Code128, u"(01)12345678901234", "0112345678901234", "]C1"},
    {"Interleaved2Of5", bcCode_2_5_interleaved, u"12345", "012345", "]I0"},
    {"Itf14", bcCode_ITF_14, u"12345678912345", "12345678912345", "]I0"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewDrawnCode, ::testing::ValuesIn(kDrawnCodes), test::RowName());

// EAN, UPC and Codabar views with the check digit computed, each read back at every rotation,
// with and without the human-readable text.
struct TEanUpcCodabarCase {
    const char* Name;
    TfrxBarcodeType Type;
    String Text;
    std::string Expected;
    ZXing::BarcodeFormat Format;
};

class BarcodeViewEanUpcCodabar : public BarcodeView, public ::testing::WithParamInterface<TEanUpcCodabarCase> {};

TEST_P(BarcodeViewEanUpcCodabar, DecodesAtEveryRotation) {
    const TEanUpcCodabarCase& c = GetParam();
    for (bool showText : {false, true})
        for (int rotation : {0, 90, 180, 270}) {
            auto view = Make(c.Type, c.Text);
            // With the check digit computed, a given check digit is replaced: "96385070" reads
            // back as "96385074".
            view->SetCalcCheckSum(true);
            view->SetShowText(showText);
            view->SetRotation(rotation);
            // A 200-unit page, 625 pixels square, restricted to the row's one format.
            EXPECT_EQ(DrawAndDecode(*view, nullptr, c.Format, 200), c.Expected)
                << "at " << rotation << (showText ? " with text" : "");
        }
}

// Codabar text without start and stop letters reads as "A…B"; "&C;" and "&D;" pick the letters
// themselves.
const TEanUpcCodabarCase kEanUpcCodabar[] = {
    {"Ean8", bcCodeEAN8, u"9638507", "96385074", ZXing::BarcodeFormat::EAN8},
    {"Ean8GivenCheckDigit", bcCodeEAN8, u"96385070", "96385074", ZXing::BarcodeFormat::EAN8},
    {"Ean13", bcCodeEAN13, u"400638133393", "4006381333931", ZXing::BarcodeFormat::EAN13},
    {"UpcA", bcCodeUPC_A, u"04210000526", "042100005264", ZXing::BarcodeFormat::UPCA},
    {"UpcE0", bcCodeUPC_E0, u"425261", "04252614", ZXing::BarcodeFormat::UPCE},
    {"UpcE1", bcCodeUPC_E1, u"425261", "14252611", ZXing::BarcodeFormat::UPCE},
    {"Codabar", bcCodeCodabar, u"1234", "A1234B", ZXing::BarcodeFormat::Codabar},
    {"CodabarTokens", bcCodeCodabar, u"&C;1234&D;", "C1234D", ZXing::BarcodeFormat::Codabar},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewEanUpcCodabar, ::testing::ValuesIn(kEanUpcCodabar), test::RowName());

// Code 39, Code 93, their full-ASCII forms and the Deutsche Post codes (read as interleaved 2 of
// 5), each read back at every rotation, with and without the human-readable text.
struct TCode39ViewCase {
    const char* Name;
    TfrxBarcodeType Type;
    String Text;
    bool CheckSum;
    std::string Expected;
    // Hints differ per row, because Code 39 needs check-digit validation or extended mode switched
    // on to decode as expected.
    ZXing::DecodeHints Hints;
};

class BarcodeViewCode39Code93 : public BarcodeView, public ::testing::WithParamInterface<TCode39ViewCase> {};

TEST_P(BarcodeViewCode39Code93, DecodesAtEveryRotation) {
    const TCode39ViewCase& c = GetParam();
    for (bool showText : {false, true})
        for (int rotation : {0, 90, 180, 270}) {
            auto view = Make(c.Type, c.Text);
            view->SetCalcCheckSum(c.CheckSum);
            view->SetShowText(showText);
            view->SetRotation(rotation);
            // Drawn directly rather than through DrawAndDecode, so each row's own hints reach the
            // reader.
            auto page = WhitePage(300);
            TCanvas canvas(page.get());
            view->Draw(canvas, kScale, kScale, 0, 0);
            EXPECT_EQ(Decode(*page, c.Hints), c.Expected) << "at " << rotation << (showText ? " with text" : "");
        }
}

// The base hints are copied and extended per row, so these constants are never changed themselves.
const ZXing::DecodeHints kCode39Hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code39);
const ZXing::DecodeHints kCode93Hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code93);
const ZXing::DecodeHints kItfHints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::ITF);
// The Deutsche Post codes gain a check digit: 11 digits become 12 and 13 become 14, both read as
// interleaved 2 of 5.
const TCode39ViewCase kCode39Code93[] = {
    {"Code39", bcCode39, u"CODE39", true, "CODE39", ZXing::DecodeHints(kCode39Hints).setValidateCode39CheckSum(true)},
    {"Code39Extended", bcCode39Extended, u"abc", false, "abc",
     ZXing::DecodeHints(kCode39Hints).setTryCode39ExtendedMode(true)},
    {"Code93", bcCode93, u"CODE 93", false, "CODE 93", kCode93Hints},
    {"Code93Extended", bcCode93Extended, u"abc", false, "abc", kCode93Hints},
    {"Identcode", bcDeutsche_Post_Identcode, u"12345678901", true, "123456789016", kItfHints},
    {"Leitcode", bcDeutsche_Post_Leitcode, u"1234567890123", true, "12345678901236", kItfHints},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewCode39Code93, ::testing::ValuesIn(kCode39Code93), test::RowName());

struct TAddOnCase {
    const char* Name;
    TfrxBarcodeType Type;
    const char16_t* Text;
    bool ShowText;
    int Rotation;
};

class BarcodeViewAddOn : public BarcodeView, public ::testing::WithParamInterface<TAddOnCase> {};

// An add-on symbol 9 modules beyond the end of an EAN-13, at every rotation.
TEST_P(BarcodeViewAddOn, ReadsBesideItsMainSymbol) {
    const TfrxBarcodeType type = GetParam().Type;
    const String text = GetParam().Text;
    const bool showText = GetParam().ShowText;
    const int rotation = GetParam().Rotation;
    const long double zoom = 1.6L;
    auto ean = Make(bcCodeEAN13, u"400638133393", zoom);
    auto addOn = Make(type, text, zoom);
    // Both views share zoom, check digit, text setting, rotation and bounds, so only the add-on's
    // position differs.
    for (TfrxBarCodeView* v : {ean.get(), addOn.get()}) {
        v->SetCalcCheckSum(true);
        v->SetShowText(showText);
        v->SetRotation(rotation);
        v->SetBounds(100, 100, 60, 60);
        v->GetRealBounds(); // the extent along the code
    }
    // The EAN-13 ends 8 + 1 + 95 modules from the start of its view (on the far side
    // at 90 and 180 degrees); the add-on's first bar lies 1 module into its view.
    const bool ahead = rotation == 0 || rotation == 270;
    // The add-on's extent along the code axis: its width when horizontal, its height at 90 and 270
    // degrees.
    const long double along = rotation == 0 || rotation == 180 ? addOn->Width() : addOn->Height();
    // At 0 degrees, 8 + 1 + 95 modules to the EAN's end, plus the 9-module gap, less the add-on's
    // 1-module lead, gives 112; 100 + 112 × 1.6 = 279.2. Behind, at 180 degrees, the add-on's
    // start is 100 − 7 × 1.6 − along = 88.8 − along.
    const long double at = ahead ? 100 + 112 * zoom : 100 - 7 * zoom - along;
    if (rotation == 0 || rotation == 180)
        addOn->SetLeft(at);
    else
        addOn->SetTop(at);
    auto page = WhitePage();
    TCanvas canvas(page.get());
    ean->Draw(canvas, kScale, kScale, 0, 0);
    addOn->Draw(canvas, kScale, kScale, 0, 0);
    const ZXing::DecodeHints hints =
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::EAN13).setEanAddOnSymbol(ZXing::EanAddOnSymbol::Require);
    // zxing returns the main and add-on digits separated by one space.
    EXPECT_EQ(Decode(*page, hints), "4006381333931 " + StringToUtf8(text));
}

const TAddOnCase kAddOns[] = {
    {"Supp5_0", bcCodeUPC_Supp5, u"12345", false, 0},
    {"Supp5_90", bcCodeUPC_Supp5, u"12345", false, 90},
    {"Supp5_180", bcCodeUPC_Supp5, u"12345", false, 180},
    {"Supp5_270", bcCodeUPC_Supp5, u"12345", false, 270},
    {"Supp5WithText_0", bcCodeUPC_Supp5, u"12345", true, 0},
    {"Supp5WithText_90", bcCodeUPC_Supp5, u"12345", true, 90},
    {"Supp5WithText_180", bcCodeUPC_Supp5, u"12345", true, 180},
    {"Supp5WithText_270", bcCodeUPC_Supp5, u"12345", true, 270},
    {"Supp2_0", bcCodeUPC_Supp2, u"12", false, 0},
    {"Supp2_90", bcCodeUPC_Supp2, u"12", false, 90},
    {"Supp2_180", bcCodeUPC_Supp2, u"12", false, 180},
    {"Supp2_270", bcCodeUPC_Supp2, u"12", false, 270},
    {"Supp2WithText_0", bcCodeUPC_Supp2, u"12", true, 0},
    {"Supp2WithText_90", bcCodeUPC_Supp2, u"12", true, 90},
    {"Supp2WithText_180", bcCodeUPC_Supp2, u"12", true, 180},
    {"Supp2WithText_270", bcCodeUPC_Supp2, u"12", true, 270},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewAddOn, ::testing::ValuesIn(kAddOns), test::RowName());

struct TWidthCase {
    const char* Name;
    TfrxBarcodeType Type;
    int Width; // modules + 2 + the digits beside the bars
};

class BarcodeViewEanUpcWidth : public BarcodeView, public ::testing::WithParamInterface<TWidthCase> {};

TEST_P(BarcodeViewEanUpcWidth, KeepsRoomForTheDigits) {
    // Zoom 1 makes the width count modules directly; the same text "12345678" serves every type
    // here.
    auto view = Make(GetParam().Type, u"12345678", 1);
    view->GetRealBounds();
    // EAN-13 gives 95 modules + 2 + 8 digit modules ahead = 105; EAN-8 has no digits beside its
    // bars, 67 + 2 = 69.
    EXPECT_NEAR(double(view->Width()), GetParam().Width, 1e-9);
    EXPECT_EQ(view->ErrorText(), u"");
}

const TWidthCase kEanUpcWidths[] = {
    {"Ean13", bcCodeEAN13, 105}, {"UpcA", bcCodeUPC_A, 114}, {"UpcE0", bcCodeUPC_E0, 62}, {"Ean8", bcCodeEAN8, 69}};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewEanUpcWidth, ::testing::ValuesIn(kEanUpcWidths), test::RowName());

// The digits beside the bars lie inside the view at every rotation: nothing is drawn outside it,
// and the room before (EAN-13) or after (UPC-E) the bars holds the first or last digit.
struct TDigitRoomCase {
    const char* Name;
    TfrxBarcodeType Type;
    String Text;
    int Lead, Trail; // modules of room before and after the code
};

class BarcodeViewDigitRoom : public BarcodeView, public ::testing::WithParamInterface<TDigitRoomCase> {};

TEST_P(BarcodeViewDigitRoom, DigitsBesideTheBarsStayInsideTheView) {
    for (int rotation : {0, 90, 180, 270}) {
        // Zoom 2 makes the digit room wide enough in pixels to count: 8 modules are 50 pixels.
        const long double zoom = 2;
        auto view = Make(GetParam().Type, GetParam().Text, zoom);
        view->SetCalcCheckSum(true);
        view->SetShowText(true);
        view->SetRotation(rotation);
        view->SetBounds(100, 100, 60, 60);
        view->GetRealBounds();
        auto page = WhitePage();
        TCanvas canvas(page.get());
        view->Draw(canvas, kScale, kScale, 0, 0);
        // The view's bounds in page pixels, each edge truncated.
        const TRect inside =
            Rect(int(view->Left() * kScale), int(view->Top() * kScale), int((view->Left() + view->Width()) * kScale),
                 int((view->Top() + view->Height()) * kScale));
        const int length = rotation == 0 || rotation == 180 ? inside.Right - inside.Left : inside.Bottom - inside.Top;
        // Two pixels are taken off each room to keep edge pixels out of the count: EAN-13 lead
        // int(8 × 2 × 3.125) − 2 = 48, UPC-E trail int(56.25) − 2 = 54.
        const int lead = int(GetParam().Lead * zoom * kScale) - 2, trail = int(GetParam().Trail * zoom * kScale) - 2;
        int outside = 0, inRoom = 0;
        for (int y = 0; y < page->GetHeight(); ++y)
            for (int x = 0; x < page->GetWidth(); ++x) {
                if (page->GetPixel(x, y) == clWhite)
                    continue;
                // Any non-white pixel outside the view's rectangle counts as drawn outside it.
                if (x < inside.Left || x >= inside.Right || y < inside.Top || y >= inside.Bottom) {
                    ++outside;
                    continue;
                }
                // Counted from where the code starts: left, right, bottom, top.
                const int fromStart = rotation == 0     ? x - inside.Left
                                      : rotation == 180 ? inside.Right - 1 - x
                                      : rotation == 90  ? inside.Bottom - 1 - y
                                                        : y - inside.Top;
                // A dark pixel inside the lead or trail room belongs to the digit drawn beside the
                // bars.
                inRoom += fromStart < lead || fromStart >= length - trail;
            }
        EXPECT_EQ(outside, 0) << "at " << rotation;
        EXPECT_GT(inRoom, 50) << "at " << rotation;
    }
}

const TDigitRoomCase kDigitRooms[] = {{"Ean13", bcCodeEAN13, u"400638133393", 8, 0},
                                      {"UpcE0", bcCodeUPC_E0, u"425261", 0, 9}};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewDigitRoom, ::testing::ValuesIn(kDigitRooms), test::RowName());

// EAN-13 and UPC-A with their text at 300 dpi, against committed pictures (VGL_UPDATE_EXPECTED=1
// writes them anew); the pictures still read.
struct TPictureCase {
    const char* Name;
    const char* File;
    TfrxBarcodeType Type;
    String Text;
    std::string Expected;
};

class BarcodeViewPicture : public BarcodeView, public ::testing::WithParamInterface<TPictureCase> {};

TEST_P(BarcodeViewPicture, EqualsItsExpectedFile) {
    // Without the compare tool, the test is skipped rather than failed.
    if (!test::HasTool("compare"))
        GTEST_SKIP() << "ImageMagick compare is not installed";
    const TPictureCase& c = GetParam();
    auto view = Make(c.Type, c.Text, 2);
    view->SetCalcCheckSum(true);
    view->SetShowText(true);
    view->SetBounds(4, 4, 100, 60);
    view->GetRealBounds();
    // Four units of white on each side: the view sits at 4,4 and the page is 8 units wider, 68
    // high for 60.
    TBitmap page(int((view->Width() + 8) * kScale), int(68 * kScale));
    TCanvas canvas(&page);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, page.GetWidth(), page.GetHeight()));
    view->Draw(canvas, kScale, kScale, 0, 0);
    // Default hints accept any format, so the picture must read as its own symbology unprompted.
    EXPECT_EQ(Decode(page, ZXing::DecodeHints()), c.Expected) << c.File;

    const std::vector<std::uint8_t> bytes = page.SaveToBytes();
    // The process id in the name keeps concurrent runs from sharing a temporary file.
    const std::string actual = "/tmp/barcode_view_" + std::to_string(getpid()) + ".bmp";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/" + c.File;
    // With the variable set, the committed picture is rewritten from this run first, so the
    // comparison that follows passes.
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        test::Shell("convert '" + actual + "' '" + expected + "'");
    // The AE metric counts differing pixels; compare writes it to standard error, hence 2>&1, and
    // "0" means identical.
    const std::string metric = test::Shell("compare -metric AE '" + actual + "' '" + expected + "' null: 2>&1");
    // Removed before the assertion, so a failure leaves no file behind.
    std::filesystem::remove(actual);
    EXPECT_EQ(metric, "0") << c.File;
}

const TPictureCase kPictures[] = {{"Ean13", "barcode_ean13_3.125.png", bcCodeEAN13, u"400638133393", "4006381333931"},
                                  {"UpcA", "barcode_upc_a_3.125.png", bcCodeUPC_A, u"04210000526", "042100005264"}};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeViewPicture, ::testing::ValuesIn(kPictures), test::RowName());

TEST_F(BarcodeView, RefusedTextsAreShownAndRaisedOutsideTheDesigner) {
    // As after loading a template: the stored type differs from the initial one.
    auto view = Make(bcCode128C, u"12345");
    TBitmap page(800, 200);
    TCanvas canvas(&page);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 800, 200));
    // Drawn at scale 1, so the view's bounds 10,10 to 110,50 are the pixels searched below.
    view->Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(view->ErrorText(), u"Invalid Barcode");
    EXPECT_EQ(view->Text(), u"12345"); // never replaced by a sample outside the designer
    // Red means a non-white pixel with red above 128 and green below 100.
    bool red = false;
    for (int y = 10; y < 50 && !red; ++y)
        for (int x = 10; x < 110 && !red; ++x)
            red = page.GetPixel(x, y) != clWhite && GetRValue(page.GetPixel(x, y)) > 128 &&
                  GetGValue(page.GetPixel(x, y)) < 100;
    EXPECT_TRUE(red);
    try {
        // Outside the designer, the same refusal that was drawn as a message is thrown from the
        // bounds computation.
        view->GetRealBounds();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid Barcode");
    }
    EXPECT_THROW(view->GetVectorGraphic(), Exception);

    // While designing, the first failure after a type change shows the sample; the next the message.
    auto designed = Make(bcCode128C, u"12345");
    designed->SetIsDesigning(true);
    designed->GetRealBounds();
    EXPECT_EQ(designed->Text(), u"12345678");
    EXPECT_EQ(designed->ErrorText(), u"");
    designed->SetText(u"123");
    designed->GetRealBounds();
    EXPECT_EQ(designed->ErrorText(), u"Invalid Barcode");

    // Empty text is refused for Code 128, while interleaved 2 of 5 encodes just start and stop: 4
    // + 4 + 2 = 10 at zoom 1.
    auto empty = Make(bcCode128, u"");
    EXPECT_THROW(empty->GetRealBounds(), Exception);
    auto emptyItf = Make(bcCode_2_5_interleaved, u"");
    emptyItf->SetZoom(1);
    emptyItf->GetRealBounds();
    EXPECT_EQ(emptyItf->Width(), 10); // 2 + start + stop
}

TEST_F(BarcodeView, FontAlignmentAndSpaces) {
    auto view = Make(bcCode128, u"ABC", 1);
    // The size stays 9 whatever is asked for.
    view->Font().SetSize(12);
    EXPECT_EQ(view->Font().GetSize(), 9);

    view->SetHAlign(haCenter);
    view->SetBounds(100, 10, 100, 40);
    // Bounds 100 to 200 put the centre at 150; at width 70 the left edge moves to 115.
    view->GetRealBounds(); // 70 wide: the centre stays at 150
    EXPECT_NEAR(double(view->Left() + view->Width() / 2), 150, 1e-9);
    view->SetHAlign(haRight);
    view->SetZoom(2);
    // The right edge 115 + 70 = 185 is kept; at width 140 the left edge moves to 45.
    view->GetRealBounds(); // 140 wide: the right edge stays at 185
    EXPECT_NEAR(double(view->Left() + view->Width()), 185, 1e-9);

    // A transparent view still paints white spaces between its bars.
    auto clear = Make(bcCode128, u"ABC", 4);
    clear->SetColor(clNone);
    TBitmap page(400, 100);
    TCanvas canvas(&page);
    canvas.Brush().SetColor(clYellow);
    canvas.FillRect(Rect(0, 0, 400, 100));
    clear->SetBounds(0, 0, 280, 60);
    // At zoom 4 and scale 1, the one-module leading space covers pixels 0 to 3 and the start
    // symbol's 2-module bar covers 4 to 11.
    clear->Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(page.GetPixel(2, 30), clWhite); // the leading narrow space
    EXPECT_EQ(page.GetPixel(6, 30), clBlack); // the start symbol's first bar
}

TEST_F(BarcodeView, RegistrationAndSampleTexts) {
    // Each barcode type is registered as its own item, so the count equals BarcodeTypeCount; the
    // Flags field carries the type.
    RegisterBarcodeView();
    int views = 0;
    for (const TfrxObjectItem& item : GetObjectCollection().Items())
        if (item.ClassRef == &TfrxBarCodeView::StaticClassInfo())
            ++views;
    EXPECT_EQ(views, BarcodeTypeCount);
    const auto items = GetObjectCollection().Items();
    const auto plessey = std::find_if(items.begin(), items.end(), [](const TfrxObjectItem& item) {
        return item.ClassRef == &TfrxBarCodeView::StaticClassInfo() && item.Flags == bcCodePlessey;
    });
    ASSERT_NE(plessey, items.end());
    EXPECT_EQ(plessey->ButtonHint, u"Plessey");
    EXPECT_EQ(GetClass(u"TfrxBarCodeView"), &TfrxBarCodeView::StaticClassInfo());
    // Unregistered again so the items do not stay in the collection after this test.
    UnregisterBarcodeView();

    TfrxBarCodeView view(nullptr);
    // Creating with a type sets that type and its sample text.
    view.DesignCreate(nullptr, bcCode_ITF_14);
    EXPECT_EQ(view.BarType(), bcCode_ITF_14);
    EXPECT_EQ(view.Text(), u"12345678912345");
    // The Leitcode sample asks for a computed check digit.
    view.SetSampleText(bcDeutsche_Post_Leitcode);
    EXPECT_TRUE(view.CalcCheckSum());

    // The sample text of every type encodes, with the check digit the sample asks for; outside the
    // Code 128 family (where a check digit makes the EAN-128 samples odd in code set C) and the
    // Deutsche Post codes (whose samples are a check digit short of an even count) also with the
    // check digit switched the other way.
    for (int t = 0; t < BarcodeTypeCount; ++t) {
        const auto type = TfrxBarcodeType(t);
        for (bool flip : {false, true}) {
            // Flipped rows are skipped for the Code 128 family and the Deutsche Post codes, whose
            // samples stop encoding with the check digit switched.
            if (flip &&
                (BarcodeTypeIsCode128(type) || type == bcDeutsche_Post_Identcode || type == bcDeutsche_Post_Leitcode))
                continue;
            // Created with empty text; DesignCreate supplies the sample for the type.
            auto sample = Make(type, u"", 1);
            sample->DesignCreate(nullptr, t);
            const String text = sample->Text();
            if (flip)
                sample->SetCalcCheckSum(!sample->CalcCheckSum());
            sample->GetRealBounds();
            EXPECT_EQ(sample->ErrorText(), u"") << StringToUtf8(BarcodeTypeName(type)) << (flip ? " flipped" : "");
            // Outside the designer the text is never replaced, so it must match the sample taken
            // before drawing.
            EXPECT_EQ(sample->Text(), text) << StringToUtf8(BarcodeTypeName(type));
        }
    }
    // CalcCheckSum is cleared before each call to show that SetSampleText itself switches it on
    // for these three types.
    for (TfrxBarcodeType type : {bcDeutsche_Post_Identcode, bcDeutsche_Post_Leitcode, bcCodePlessey}) {
        view.SetCalcCheckSum(false);
        view.SetSampleText(type);
        EXPECT_TRUE(view.CalcCheckSum()) << StringToUtf8(BarcodeTypeName(type));
    }
}

TEST_F(BarcodeView, GetDataTakesTheFieldBeforeTheExpression) {
    // The foundation, script engine and report model are initialized in this order before a report
    // is built.
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    // The service doubles stay alive for the whole test, while the report is used.
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    // The report resolves the expression "route" to "EXPR"; other names are left unset.
    report.OnGetValue = [](const String& name, Variant& value) {
        if (name == u"route")
            value = Variant(u"EXPR");
    };
    auto* set = new TfrxUserDataSet(&report);
    set->SetUserName(u"Parcel");
    set->OnGetValue = [](const String& name, Variant& value) {
        if (name == u"Routing")
            value = Variant(kRoutingText);
    };
    auto* view = new TfrxBarCodeView(&report);
    view->SetParent(&report);
    view->SetBarType(bcCode128);
    view->SetExpression(u"route");
    // With only an expression set, the text comes from the report's value.
    view->GetData();
    EXPECT_EQ(view->Text(), u"EXPR");

    view->SetDataSetName(u"Parcel");
    view->SetDataField(u"Routing");
    // Once a data set and field are named, the field's value replaces the expression's.
    view->GetData();
    EXPECT_EQ(view->Text(), kRoutingText);
}

} // namespace
} // namespace vgl
