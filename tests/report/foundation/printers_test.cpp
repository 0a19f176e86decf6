/*
 * Tests the paper size table and the printer list. LookupPaperSize is checked against the table's
 * codes and sizes. The virtual printer's papers, bins, defaults and view and print parameters are
 * checked before and after Init. The printer canvas is checked rescaling fonts to the printer's
 * resolution. The list is checked holding one virtual printer and being shared between threads
 * behind its lock.
 */
#include "report/foundation/printers.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "report/foundation/initialization.h"
#include "report/foundation/paper_sizes.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class PrintersTest : public ::testing::Test {
protected:
    // Initialises the report foundation once for the suite, before any printer is made.
    static void SetUpTestSuite() { InitializeReportFoundation(); }
};

// The table's shape: codes 1 to 68 without 48 and 49, in code order, and each row found by
// LookupPaperSize with its size in millimetres.
TEST(PaperSizes, CodesOneToSixtyEightWithoutFortyEightAndFortyNine) {
    std::vector<int> codes;
    for (int code = 1; code <= 68; ++code)
        if (code != 48 && code != 49)
            codes.push_back(code);
    std::vector<int> listed;
    for (const TPaperInfo& row : PaperInfo()) {
        listed.push_back(row.Typ);
        // The table stores tenths of a millimetre and LookupPaperSize gives millimetres, so 2100
        // becomes 210.
        long double w = 0, h = 0;
        ASSERT_TRUE(LookupPaperSize(row.Typ, w, h)) << row.Typ;
        EXPECT_EQ(w, row.X / 10.0L) << row.Typ;
        EXPECT_EQ(h, row.Y / 10.0L) << row.Typ;
    }
    EXPECT_EQ(listed, codes);
    // Codes outside the table, including the gaps 48 and 49, the custom 256 and negatives, return
    // false and leave w and h as they were.
    for (int missing : {0, 48, 49, 69, 256, -1}) {
        long double w = 1, h = 2;
        EXPECT_FALSE(LookupPaperSize(missing, w, h)) << missing;
        EXPECT_EQ(w, 1) << missing; // untouched
        EXPECT_EQ(h, 2) << missing;
    }
}

// Papers of the table by their standard sizes: metric ones in millimetres, the American ones in
// inches (converted here to tenths of a millimetre).
struct TPaperCase {
    const char* Name;
    int Code;
    int Width; // tenths of a millimetre
    int Height;
};

// Converts inches to tenths of a millimetre, rounded to nearest: 4.125 × 254 = 1047.75, which
// gives 1048.
constexpr int Inches(double inches) {
    return int(inches * 254 + 0.5);
}

class NamedPapers : public ::testing::TestWithParam<TPaperCase> {};

TEST_P(NamedPapers, HaveTheirStandardSizes) {
    const TPaperCase& c = GetParam();
    long double w = 0, h = 0;
    ASSERT_TRUE(LookupPaperSize(c.Code, w, h));
    EXPECT_EQ(w, c.Width / 10.0L);
    EXPECT_EQ(h, c.Height / 10.0L);
}

const TPaperCase kPapers[] = {
    {"Letter", 1, Inches(8.5), Inches(11)},
    {"Tabloid", 3, Inches(11), Inches(17)},
    {"LedgerLandscape", 4, Inches(17), Inches(11)},
    {"Legal", 5, Inches(8.5), Inches(14)},
    {"Statement", 6, Inches(5.5), Inches(8.5)},
    {"Executive", 7, Inches(7.25), Inches(10.5)},
    {"A3", 8, 2970, 4200},
    {"A4", 9, 2100, 2970},
    {"A5", 11, 1480, 2100},
    {"B4", 12, 2570, 3640},
    {"B5", 13, 1820, 2570},
    {"Folio", 14, Inches(8.5), Inches(13)},
    {"Envelope10", 20, Inches(4.125), Inches(9.5)},
    {"EnvelopeDL", 27, 1100, 2200},
    {"EnvelopeC5", 28, 1620, 2290},
    {"EnvelopeC3", 29, 3240, 4580},
    {"EnvelopeC4", 30, 2290, 3240},
    {"EnvelopeC6", 31, 1140, 1620},
    {"EnvelopeB5", 34, 1760, 2500},
    {"Postcard", 43, 1000, 1480},
    {"A2", 66, 4200, 5940},
    {"A3Transverse", 67, 2970, 4200},
};
INSTANTIATE_TEST_SUITE_P(Rows, NamedPapers, ::testing::ValuesIn(kPapers), test::RowName());

TEST(PaperSizes, AFourIsTheDefault) {
    long double w = 1, h = 2;
    EXPECT_TRUE(LookupPaperSize(PaperA4, w, h));
    EXPECT_EQ(w, 210);
    EXPECT_EQ(h, 297);
}

TEST_F(PrintersTest, VirtualPrinterInit) {
    TfrxVirtualPrinter p(u"Virtual", u"");
    // Before Init: the starting entries only, no resolution.
    EXPECT_EQ(p.Papers().Count(), 1);
    EXPECT_EQ(p.Papers().Get(0), u"Custom");
    EXPECT_EQ(p.PaperCode(0), 256);
    EXPECT_EQ(p.Bins().Count(), 1);
    EXPECT_EQ(p.Bins().Get(0), u"Default");
    EXPECT_EQ(p.BinCode(0), 7);
    EXPECT_EQ(p.DPI(), Point(0, 0));
    EXPECT_FALSE(p.Initialized());

    p.Init();
    EXPECT_TRUE(p.Initialized());
    EXPECT_EQ(p.DPI(), Point(600, 600));
    EXPECT_EQ(p.DefPaper(), 9);
    EXPECT_EQ(p.DefOrientation(), poPortrait);
    EXPECT_EQ(p.DefPaperWidth(), 210);
    EXPECT_EQ(p.DefPaperHeight(), 297);
    EXPECT_EQ(p.Bin(), -1);
    EXPECT_EQ(p.Duplex(), -1);
    // Init appends the 66 table papers after Custom, each with an empty name and its table code in
    // table order.
    ASSERT_EQ(p.Papers().Count(), 67);
    for (int i = 1; i < 67; ++i) {
        EXPECT_EQ(p.Papers().Get(i), u"");
        EXPECT_EQ(p.PaperCode(i), PaperInfo()[size_t(i - 1)].Typ);
    }
    // Custom sits at index 0 and codes 48 and 49 are missing, so code 9 is at index 9 but code 50
    // is at index 48, and 48 has no index.
    EXPECT_EQ(p.PaperIndex(9), 9);
    EXPECT_EQ(p.PaperIndex(50), 48);
    EXPECT_EQ(p.PaperIndex(48), -1);
    EXPECT_EQ(p.BinIndex(7), 0);
    EXPECT_EQ(p.BinIndex(1), -1);
    EXPECT_FALSE(p.IsDuplexActive());

    p.Init(); // once: the papers are not added again
    EXPECT_EQ(p.Papers().Count(), 67);
}

TEST_F(PrintersTest, VirtualPrinterViewAndPrintParams) {
    TfrxVirtualPrinter p(u"Virtual", u"");
    p.Init();
    // With sizes of 0 the table size is used, and landscape swaps A4's 210 by 297 into 297 by 210.
    // Each margin is 5.
    p.SetViewParams(9, 0, 0, poLandscape);
    EXPECT_EQ(p.Paper(), 9);
    EXPECT_EQ(p.PaperWidth(), 297);
    EXPECT_EQ(p.PaperHeight(), 210);
    EXPECT_EQ(p.Orientation(), poLandscape);
    for (long double m : {p.LeftMargin(), p.TopMargin(), p.RightMargin(), p.BottomMargin()})
        EXPECT_EQ(m, 5);

    // The custom code and codes the table lacks keep the given size.
    for (int code : {256, 48}) {
        p.SetViewParams(code, 100, 150, poPortrait);
        // Both the custom code and the missing 48 are stored as 256.
        EXPECT_EQ(p.Paper(), 256) << code;
        EXPECT_EQ(p.PaperWidth(), 100);
        EXPECT_EQ(p.PaperHeight(), 150);
        EXPECT_EQ(p.Orientation(), poPortrait);
    }

    // A5 gives 148 by 210 in portrait. The bin takes 3, while Duplex stays -1.
    p.SetPrintParams(11, 0, 0, poPortrait, 3, 2, 1);
    EXPECT_EQ(p.Paper(), 11);
    EXPECT_EQ(p.PaperWidth(), 148);
    EXPECT_EQ(p.PaperHeight(), 210);
    EXPECT_EQ(p.Bin(), 3);
    EXPECT_EQ(p.Duplex(), -1);

    EXPECT_EQ(p.PaperNameToNumber(u"Letter"), 256); // not listed: the first entry's code
    EXPECT_EQ(p.PaperNameToNumber(u"custom"), 256);
    EXPECT_EQ(p.PaperNameToNumber(u""), 1); // the first table paper (papers have no names)
    // An unknown bin name falls back to the Default bin's code, 7.
    EXPECT_EQ(p.BinNameToNumber(u"Upper tray"), 7);
}

TEST_F(PrintersTest, PrinterCanvasKeepsFontsAtThePrinterResolution) {
    TfrxVirtualPrinter p(u"Virtual", u"");
    TFont font;
    font.SetName(u"Arial Narrow");
    font.SetSize(10);
    // At 96 pixels per inch, 10 points is 10 × 96 / 72 = 13.3 pixels, which is why the height on
    // the unset canvas reads -13.
    ASSERT_EQ(font.GetPixelsPerInch(), 96);
    TfrxPrinterCanvas& c = p.Canvas();
    EXPECT_TRUE(IsPrinterCanvas(c));
    EXPECT_EQ(c.Resolution(), Point(0, 0)); // not set up yet: the font is left alone
    c.Font().Assign(font);
    EXPECT_EQ(c.Font().GetHeight(), -13);

    p.Init();
    EXPECT_EQ(c.Resolution(), Point(600, 600));
    EXPECT_EQ(c.Font().GetPixelsPerInch(), 600);
    // Init rescales the canvas font to 600 dpi: 10 × 600 / 72 = 83.3 gives a height of -83.
    EXPECT_EQ(c.Font().GetHeight(), -83);
    c.Font().Assign(font);
    // Assigning the 96-dpi font again still yields the 600-dpi height and keeps the point size of
    // 10.
    EXPECT_EQ(c.Font().GetHeight(), -83);
    EXPECT_EQ(c.Font().GetSize(), 10);
    // A height set at the printer's resolution stays.
    c.Font().SetHeight(-100);
    EXPECT_EQ(c.Font().GetHeight(), -100);

    TBitmap bmp(1, 1);
    EXPECT_FALSE(IsPrinterCanvas(bmp.Canvas()));
}

TEST_F(PrintersTest, TheListHoldsOneVirtualPrinter) {
    TfrxPrinters printers(std::make_shared<test::TRecordingPrintSource>()); // a spooler without printers
    EXPECT_FALSE(printers.HasPhysicalPrinters());
    ASSERT_EQ(printers.Count(), 1);
    EXPECT_EQ(printers.Printers().Get(0), u"Virtual");
    EXPECT_EQ(printers.PrinterIndex(), 0);
    ASSERT_NE(printers.Printer(), nullptr);
    EXPECT_EQ(printers.Printer()->ClassName(), u"TfrxVirtualPrinter");
    EXPECT_TRUE(printers.Printer()->Initialized()); // selecting a printer initialises it
    // Name lookup ignores case.
    EXPECT_EQ(printers.IndexOf(u"VIRTUAL"), 0);
    EXPECT_EQ(printers.IndexOf(u"Other"), -1);
    // Indices outside the list give null.
    EXPECT_EQ(printers.GetItem(-1), nullptr);
    EXPECT_EQ(printers.GetItem(1), nullptr);

    printers.SetPrinterIndex(-1); // the default printer has no name here: none is selected
    EXPECT_EQ(printers.PrinterIndex(), -1);
    EXPECT_EQ(printers.Printer(), nullptr);
    printers.SetPrinterIndex(5); // stored as given, selects nothing
    EXPECT_EQ(printers.PrinterIndex(), 5);
    EXPECT_EQ(printers.Printer(), nullptr);
    printers.SetPrinterIndex(0);
    EXPECT_NE(printers.Printer(), nullptr);
    printers.Clear();
    EXPECT_EQ(printers.Count(), 0);
    EXPECT_EQ(printers.Printer(), nullptr);
}

TEST_F(PrintersTest, ConcurrentUsersShareOneList) {
    const test::TTestPrinters none(std::vector<std::pair<TPrintDestination, TPrintCapabilities>>{});
    TfrxPrinters* seen[2] = {};
    {
        // Two threads ask for the instance at once; both, and the main thread afterwards, must get
        // the same object.
        std::thread a([&] { seen[0] = &frxPrintersInstance(); });
        std::thread b([&] { seen[1] = &frxPrintersInstance(); });
        a.join();
        b.join();
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &frxPrintersInstance());

    // Changes of the shared printer are serialised by the list's lock; a reader holds it too.
    auto view = [&](int code, TPrinterOrientation o, long double& w, long double& h) {
        for (int i = 0; i < 200; ++i) {
            TfrxPrinters& list = frxPrintersInstance();
            // The lock is held across setting and reading, so the other thread cannot change the
            // paper in between and mix the two settings in w and h.
            TfrxPrintersLock lock(list);
            list.Printer()->SetViewParams(code, 0, 0, o);
            w = list.Printer()->PaperWidth();
            h = list.Printer()->PaperHeight();
        }
    };
    long double w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::thread a([&] { view(9, poPortrait, w1, h1); });
    std::thread b([&] { view(11, poLandscape, w2, h2); });
    a.join();
    b.join();
    // A4 in portrait reads 210 by 297 and A5 in landscape reads 210 by 148.
    EXPECT_EQ(w1, 210);
    EXPECT_EQ(h1, 297);
    EXPECT_EQ(w2, 210);
    EXPECT_EQ(h2, 148);
    // Frees the shared printer list the test used.
    FreePrintersInstance();
}

} // namespace
} // namespace vgl
