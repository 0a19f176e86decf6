// The 2D barcode component's outputs beyond a canvas: the process clipboard (read back through
// a PNG file by ImageMagick and zxing-cpp), the process printer (a recording destination and a
// CUPS scheduler of the test's own, checked with qpdf, pdftoppm and zxing-cpp), measuring for the
// printer, and encoding without drawing.

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codes/aztec_barcode.h"
#include "codes/aztec_encoder.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/clipboard.h"
#include "platform/graphics/png_image.h"
#include "platform/printing/printer.h"
#include "tests/platform/printing/support/recording_print_source.h"
#include "tests/platform/printing/support/test_scheduler.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// Encodes to the smallest symbol, 15 x 15 modules.
const char* const kText = "AZTEC 108";

// A binary grey map (P5, 8 bits) as pdftoppm and ImageMagick write it.
struct TGreyMap {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
};

TGreyMap ReadPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    TGreyMap map;
    in >> magic >> map.Width >> map.Height >> maxValue;
    in.get();
    if (magic != "P5" || maxValue != 255 || map.Width <= 0 || map.Height <= 0)
        return {};
    map.Pixels.resize(std::size_t(map.Width) * std::size_t(map.Height));
    in.read(reinterpret_cast<char*>(map.Pixels.data()), std::streamsize(map.Pixels.size()));
    return map;
}

// The bounding box of the dark pixels (below mid grey).
TRect DarkArea(const TGreyMap& map) {
    TRect box{map.Width, map.Height, 0, 0};
    for (int y = 0; y < map.Height; ++y)
        for (int x = 0; x < map.Width; ++x)
            if (map.Pixels[std::size_t(y) * std::size_t(map.Width) + std::size_t(x)] < 128) {
                box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

// The text zxing-cpp reads as an Aztec symbol in the grey map, within `crop` when it is not
// empty.
std::string Decode(TGreyMap map, TRect crop = {}) {
    if (map.Pixels.empty())
        return "<no grey map>";
    ZXing::ImageView view(map.Pixels.data(), map.Width, map.Height, ZXing::ImageFormat::Lum);
    if (!crop.IsEmpty())
        view = view.cropped(crop.Left, crop.Top, crop.Width(), crop.Height());
    const ZXing::Result result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Aztec).setTryHarder(true));
    return result.isValid() ? std::string(result.bytes().begin(), result.bytes().end()) : "<no decode>";
}

// The clipboard's bitmap saved as a PNG file, and what zxing-cpp reads in it once ImageMagick
// gave it a white border (the symbol has no quiet zone of its own).
std::string DecodeClipboardAsPng() {
    TBitmap bitmap;
    if (!Clipboard().GetBitmap(bitmap))
        return "<no bitmap>";
    TPngImage png;
    png.Assign(bitmap);
    const std::vector<std::uint8_t> bytes = png.SaveToBytes();
    const test::TTempFile file(std::span<const std::uint8_t>(bytes), ".png");
    const test::TTempFile grey(".pgm");
    test::Shell("convert " + file.Quoted() +
                " -bordercolor white -border 40 -colorspace Gray -depth 8 'pgm:" + grey.Path().string() + "' 2>&1");
    return Decode(ReadPgm(grey.Path().string()));
}

std::unique_ptr<TBitmap> ClipboardBitmap() {
    auto bitmap = std::make_unique<TBitmap>();
    EXPECT_TRUE(Clipboard().GetBitmap(*bitmap));
    return bitmap;
}

// ---- The clipboard ----

enum TForm { fmOwn, fmText, fmData };

struct TClipboardCase {
    const char* Name;
    TForm Form;
    int Angle;
};

class Barcode2DClipboard : public ::testing::TestWithParam<TClipboardCase> {};

TEST_P(Barcode2DClipboard, PutsTheSymbolAsABitmapOfItsSize) {
    const TClipboardCase& k = GetParam();
    ASSERT_EQ(EncodeAztec(kText).Side(), 15);
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarcode(k.Form == fmOwn ? Utf8ToString(kText) : u"OWN");
    int result = 0;
    switch (k.Form) {
    case fmOwn:
        result = code.CopyToClipboard(4, k.Angle);
        break;
    case fmText:
        result = code.CopyToClipboard(Utf8ToString(kText), 4, k.Angle);
        break;
    case fmData:
        result = code.CopyToClipboard(AnsiString(kText), 4, k.Angle);
        break;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Clipboard().Formats(), (std::vector<TClipboardFormat>{CF_BITMAP}));
    const std::unique_ptr<TBitmap> bitmap = ClipboardBitmap();
    EXPECT_EQ(bitmap->GetWidth(), 60);
    EXPECT_EQ(bitmap->GetHeight(), 60);
    EXPECT_EQ(DecodeClipboardAsPng(), kText);

    if (k.Form != fmOwn) {
        // The explicit forms leave the component's own text and its encoding alone.
        EXPECT_EQ(code.GetBarcode(), u"OWN");
        ASSERT_EQ(code.CopyToClipboard(4, 0), 0);
        EXPECT_EQ(DecodeClipboardAsPng(), "OWN");
    }
}

const TClipboardCase kClipboardCases[] = {
    {"OwnText", fmOwn, 0},    {"OwnTextAt90", fmOwn, 90}, {"Text", fmText, 0},
    {"TextAt90", fmText, 90}, {"Data", fmData, 0},        {"DataAt270", fmData, 270},
};
INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DClipboard, ::testing::ValuesIn(kClipboardCases), test::RowName());

TEST(Barcode2DClipboard, InvalidDataFiresItsEventAndLeavesTheClipboard) {
    TBarcode2D_AztecCode code(nullptr);
    code.SetAllowEscape(true);
    std::vector<std::string> events;
    code.OnInvalidChar = [&](TObject*, int index, Char c, bool) {
        events.push_back("char " + std::to_string(index) + " " + char(c));
    };
    code.OnInvalidDataLength = [&](TObject*, const AnsiString&, bool) { events.push_back("data length"); };
    Clipboard().SetAsText(u"before");

    EXPECT_EQ(code.CopyToClipboard(u"AB\\xC", 4, 0), 4);
    EXPECT_EQ(code.CopyToClipboard(AnsiString(4000, '\xe9'), 4, 0), -1);
    code.SetBarcode(u"A\\q");
    EXPECT_EQ(code.CopyToClipboard(4, 0), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"char 4 x", "data length", "char 3 q"}));
    EXPECT_EQ(Clipboard().Formats(), (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT}));
    EXPECT_EQ(Clipboard().AsText(), u"before");

    EXPECT_THROW(code.CopyToClipboard(u"A", 0, 0), EBarcode2DError);
}

// ---- Encoding only ----

TEST(Barcode2DEncodeOnly, AnswersTheCodeAndPaintsNothing) {
    TImage image;
    image.Width = image.Height = 40;
    TBarcode2D_AztecCode code(nullptr);
    code.SetImage(&image);
    code.SetBarcode(u"A");
    auto* bitmap = dynamic_cast<TBitmap*>(image.Picture().GetGraphic());
    ASSERT_NE(bitmap, nullptr);
    bitmap->SetPixel(7, 7, clRed); // the centre of the finder, black as drawn
    int lengthEvents = 0;
    code.OnInvalidLength = [&](TObject*, const String&, bool) { ++lengthEvents; };

    EXPECT_EQ(code.EncodeOnly(), 0);
    EXPECT_EQ(bitmap->GetPixel(7, 7), clRed) << "the picture is untouched";
    EXPECT_EQ(lengthEvents, 0);

    code.SetLocked(true); // no redraw of its own to fire the event first
    code.SetBarcode(String(4000, u'a'));
    EXPECT_EQ(code.EncodeOnly(), -1);
    EXPECT_EQ(lengthEvents, 1);
    EXPECT_EQ(bitmap->GetPixel(7, 7), clRed);
}

// ---- The printer ----

// A recording print source with the default destination "office" (A4, 300 dpi) as the
// process's; the process printer prints there. The printer canvas's mapping is reset after.
class Barcode2DPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        TPrintCapabilities office;
        office.Media = {TPrintMedia{u"iso_a4_210x297mm", u"A4", 21000, 29700}};
        office.DefaultMedia = office.Media[0];
        office.DefaultResolution = Point(300, 300);
        source->AddDestination(TPrintDestination{u"office", true, u"file:///dev/null", u"Office"}, office);
        previous = SetPrintSource(source);
        Printer().SetPrinterName(u"");
    }
    void TearDown() override {
        Printer().Abort();
        Printer().Canvas().SetMapping(TCanvasMapping{});
        SetPrintSource(previous);
        Printer().SetPrinterName(u"");
    }
    // The page the one job printed.
    std::shared_ptr<TBitmap> PrintedPage() const {
        const std::vector<test::TRecordedJob> jobs = source->Jobs();
        if (jobs.size() != 1 || jobs[0].Pages.size() != 1)
            return nullptr;
        return jobs[0].Pages[0].Bitmap;
    }

    std::shared_ptr<test::TRecordingPrintSource> source = std::make_shared<test::TRecordingPrintSource>();
    std::shared_ptr<TPrintSource> previous;
};

// Every module of the symbol of kText, `module` pixels each, at (left, top) of the page, and a
// white pixel just outside each side.
void ExpectSymbolAt(const TBitmap& page, int left, int top, int module) {
    const TAztecSymbol symbol = EncodeAztec(kText);
    const int side = symbol.Side() * module;
    for (int row = 0; row < symbol.Side(); ++row)
        for (int column = 0; column < symbol.Side(); ++column) {
            const TColor expected = symbol.IsDark(row, column) ? clBlack : clWhite;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {module - 1, module - 1}})
                ASSERT_EQ(page.GetPixel(left + column * module + dx, top + row * module + dy), expected)
                    << "module " << row << "," << column;
        }
    for (int t = 0; t < side; t += 7) {
        EXPECT_EQ(page.GetPixel(left - 1, top + t), clWhite);
        EXPECT_EQ(page.GetPixel(left + side, top + t), clWhite);
        EXPECT_EQ(page.GetPixel(left + t, top - 1), clWhite);
        EXPECT_EQ(page.GetPixel(left + t, top + side), clWhite);
    }
}

// The page as a grey map for zxing-cpp.
std::string DecodePage(const TBitmap& page, TRect crop) {
    TPngImage png;
    png.Assign(page);
    const std::vector<std::uint8_t> bytes = png.SaveToBytes();
    const test::TTempFile file(std::span<const std::uint8_t>(bytes), ".png"), grey(".pgm");
    test::Shell("convert " + file.Quoted() + " -colorspace Gray -depth 8 'pgm:" + grey.Path().string() + "' 2>&1");
    return Decode(ReadPgm(grey.Path().string()), crop);
}

TEST_F(Barcode2DPrinter, PrintFitsTheWidthAtTheGivenPlaceOfThePage) {
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarcode(u"OWN");
    TPrinter& printer = Printer();
    printer.BeginDoc();
    // 10 and 20 mm at 300 dpi: (118, 236); 25.4 mm over 15 modules: 20 pixels a module.
    EXPECT_EQ(code.Print(Utf8ToString(kText), 10, 20, 1, 0, 25.4), 0);
    EXPECT_EQ(code.Print(AnsiString(kText), 50, 20, 7, 0, 0, 25.4), 0) << "the height decides";
    EXPECT_EQ(code.Print(AnsiString(kText), 10, 80, 7, 0), 0) << "the module decides";
    printer.EndDoc();
    const std::shared_ptr<TBitmap> page = PrintedPage();
    ASSERT_NE(page, nullptr);
    ExpectSymbolAt(*page, 118, 236, 20);
    ExpectSymbolAt(*page, 591, 236, 20);
    ExpectSymbolAt(*page, 118, 945, 7);
    EXPECT_EQ(DecodePage(*page, Rect(0, 0, 560, 700)), kText);
    EXPECT_EQ(code.GetBarcode(), u"OWN");
}

TEST_F(Barcode2DPrinter, PrintOutsideADocumentRaisesNamingThePrinter) {
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarcode(Utf8ToString(kText));
    try {
        code.Print(10, 20, 1, 0, 25.4);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"\"office\""), String::npos) << StringToUtf8(e.Message());
    }
    EXPECT_TRUE(source->Jobs().empty());
}

struct TPrintSizeCase {
    const char* Name;
    int Module, Angle;
    double BarcodeWidth, BarcodeHeight;
    int Hdpi, Vdpi;
    double Width, Height, SymbolWidth, SymbolHeight; // millimetres
};

class Barcode2DPrintSize : public Barcode2DPrinter, public ::testing::WithParamInterface<TPrintSizeCase> {};

TEST_P(Barcode2DPrintSize, MeasuresInMillimetres) {
    const TPrintSizeCase& k = GetParam();
    TBarcode2D_AztecCode code(nullptr);
    double width = 0, height = 0, symbolWidth = 0, symbolHeight = 0;
    ASSERT_EQ(code.PrintSize(Utf8ToString(kText), width, height, symbolWidth, symbolHeight, k.Module, k.Angle,
                             k.BarcodeWidth, k.BarcodeHeight, k.Hdpi, k.Vdpi),
              0);
    EXPECT_NEAR(width, k.Width, 1e-9);
    EXPECT_NEAR(height, k.Height, 1e-9);
    EXPECT_NEAR(symbolWidth, k.SymbolWidth, 1e-9);
    EXPECT_NEAR(symbolHeight, k.SymbolHeight, 1e-9);
}

const TPrintSizeCase kPrintSizeCases[] = {
    // 300 pixels at 300 dpi (module 20).
    {"FitWidthAtThePrintersResolution", 1, 0, 25.4, 0, 0, 0, 25.4, 25.4, 25.4, 25.4},
    {"WidthBeforeHeight", 1, 0, 25.4, 80, 300, 300, 25.4, 25.4, 25.4, 25.4},
    // Module round(round(40) x 0.5) = 20: 300 pixels across at 300 dpi, 600 down at 600 dpi.
    {"FitHeightThroughTheDensityRate", 1, 0, 0, 25.4, 300, 600, 25.4, 25.4, 25.4, 25.4},
    // 45 pixels.
    {"ModuleAlone", 3, 0, 0, 0, 0, 0, 3.81, 3.81, 3.81, 3.81},
    // 24.5 / 15 mm at 300 dpi is 19.29 pixels: module 19, 285 pixels.
    {"FitWidthRounds", 1, 0, 24.5, 0, 300, 300, 24.13, 24.13, 24.13, 24.13},
    // Turned a quarter: 300 pixels across, 600 down at half the vertical density.
    {"TurnedWithADensityRate", 1, 90, 25.4, 0, 300, 600, 25.4, 25.4, 25.4, 25.4},
};
INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DPrintSize, ::testing::ValuesIn(kPrintSizeCases), test::RowName());

TEST_F(Barcode2DPrinter, PrinterFormsLeaveTheCanvasMappingAsTheyFoundIt) {
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarcode(Utf8ToString(kText));
    int invalid = 0;
    code.OnInvalidLength = [&](TObject*, const String&, bool) { ++invalid; };
    TPrinter& printer = Printer();
    printer.BeginDoc();
    TCanvas& canvas = printer.Canvas();
    canvas.SetMapMode(MM_ANISOTROPIC);
    canvas.SetWindowExt(1000, 1000);
    canvas.SetViewportExt(500, 500);
    const TCanvasMapping mapping = canvas.Mapping();
    const auto expectKept = [&](const char* what) {
        EXPECT_EQ(canvas.GetMapMode(), MM_ANISOTROPIC) << what;
        EXPECT_EQ(canvas.GetWindowExt(), (TSize{1000, 1000})) << what;
        EXPECT_EQ(canvas.GetViewportExt(), (TSize{500, 500})) << what;
        EXPECT_EQ(canvas.Mapping(), mapping) << what;
    };
    double w = 0, h = 0, sw = 0, sh = 0;

    EXPECT_EQ(code.Print(10, 20, 1, 0, 25.4), 0);
    expectKept("Print");
    EXPECT_EQ(code.PrintSize(w, h, sw, sh, 1, 0, 25.4), 0);
    expectKept("PrintSize");
    EXPECT_EQ(code.Print(String(4000, u'a'), 10, 20, 1, 0, 25.4), -1);
    expectKept("Print of invalid data");
    EXPECT_EQ(code.PrintSize(String(4000, u'a'), w, h, sw, sh, 1, 0, 25.4), -1);
    expectKept("PrintSize of invalid data");
    EXPECT_EQ(invalid, 2);
    // Less than a pixel a module: the size is refused.
    EXPECT_THROW(code.Print(10, 20, 1, 0, 0.5), EBarcode2DError);
    expectKept("Print of a size too small");
    EXPECT_THROW(code.PrintSize(w, h, sw, sh, 1, 0, 0, 1e12), EBarcode2DError);
    expectKept("PrintSize of a size too large");

    // The symbol went to the page in device pixels, as in the text mode.
    printer.EndDoc();
    const std::shared_ptr<TBitmap> page = PrintedPage();
    ASSERT_NE(page, nullptr);
    ExpectSymbolAt(*page, 118, 236, 20);
}

// ---- Through a CUPS scheduler ----

TEST(Barcode2DCupsPrinter, PrintsAReadableSymbolThroughTheQueueWhateverItsMargins) {
    if (!test::TTestScheduler::Available())
        GTEST_SKIP() << "cupsd is not installed";
    test::TTestScheduler scheduler;
    scheduler.AddPdfQueue("flat", {0});
    scheduler.AddPdfQueue("margins", {14});
    const std::shared_ptr<TPrintSource> previous = SetPrintSource(nullptr);
    for (const char* queue : {"flat", "margins"}) {
        SCOPED_TRACE(queue);
        TPrinter& printer = Printer();
        printer.SetPrinterName(Utf8ToString(queue));
        printer.SetTitle(u"Aztec");
        TBarcode2D_AztecCode code(nullptr);
        code.SetBarcode(Utf8ToString(kText));
        printer.BeginDoc();
        EXPECT_EQ(code.Print(10, 20, 1, 0, 25.4), 0);
        const TPrintOutcome outcome = printer.EndDoc();
        ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
        ASSERT_EQ(scheduler.WaitForJob(outcome.JobId), 9) << scheduler.ErrorLog();
        const std::string file = scheduler.OutputFile(queue);
        EXPECT_EQ(test::RunShell("qpdf --check '" + file + "' >/dev/null 2>&1").Status, 0);
        const test::TTempFile stem;
        test::Shell("pdftoppm -r 300 -gray -singlefile '" + file + "' '" + stem.Path().string() + "' 2>&1");
        const std::string pgm = stem.Path().string() + ".pgm";
        const TGreyMap page = ReadPgm(pgm);
        std::remove(pgm.c_str());
        // The symbol of 300 x 300 pixels at (118, 236), 10 and 20 mm from the sheet's corner, as
        // on the recorded page.
        const TRect symbol = DarkArea(page);
        EXPECT_NEAR(symbol.Left, 118, 1);
        EXPECT_NEAR(symbol.Top, 236, 1);
        EXPECT_NEAR(symbol.Width(), 300, 1);
        EXPECT_NEAR(symbol.Height(), 300, 1);
        EXPECT_EQ(Decode(page, Rect(0, 0, 600, 800)), kText);
    }
    Printer().SetPrinterName(u"");
    SetPrintSource(previous);
}

} // namespace
} // namespace vgl
