// The printers of the print spooler over the test printers: the list, what Init reads from a
// destination's capabilities, view and print parameters, documents with their pages and the
// properties window.

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/rtl/exceptions.h"
#include "report/foundation/initialization.h"
#include "report/foundation/paper_sizes.h"
#include "report/foundation/printers.h"
#include "report/foundation/utilities.h"
#include "tests/report/foundation/support/test_printers.h"

namespace vgl::test {
namespace {

using TDestinations = std::vector<std::pair<TPrintDestination, TPrintCapabilities>>;

std::vector<std::pair<String, int>> Entries(const TfrxCustomPrinter& p, const TStringList& list) {
    std::vector<std::pair<String, int>> entries;
    for (int i = 0; i < list.Count(); ++i)
        entries.emplace_back(list.Get(i), &list == &p.Papers() ? p.PaperCode(i) : p.BinCode(i));
    return entries;
}

std::vector<long double> Margins(const TfrxCustomPrinter& p) {
    return {p.LeftMargin(), p.TopMargin(), p.RightMargin(), p.BottomMargin()};
}

class SpoolerPrinter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeReportFoundation(); }
    void SetUp() override { FPrinters = std::make_unique<TTestPrinters>(); }
    void TearDown() override { FPrinters.reset(); }

    // The default test printer "beta", selected and initialised.
    TfrxPrinter& Beta() {
        TfrxCustomPrinter* p = frxPrintersInstance().Printer();
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(p->Name(), u"beta");
        return dynamic_cast<TfrxPrinter&>(*p);
    }
    TTestPrinters& Printers() { return *FPrinters; }

private:
    std::unique_ptr<TTestPrinters> FPrinters;
};

TEST_F(SpoolerPrinter, ListsTheDestinationsSortedWithTheDefaultSelected) {
    TfrxPrinters& list = frxPrintersInstance();
    EXPECT_TRUE(list.HasPhysicalPrinters());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Printers().Get(0), u"Alpha");
    EXPECT_EQ(list.Printers().Get(1), u"beta");
    EXPECT_EQ(list.GetItem(1)->Name(), u"beta");
    EXPECT_EQ(list.GetDefaultPrinter(), u"beta");
    EXPECT_EQ(list.PrinterIndex(), 1);
    EXPECT_EQ(list.Printer()->ClassName(), u"TfrxPrinter");
    EXPECT_EQ(list.GetItem(1)->Port(), u"file:///dev/null");
    EXPECT_FALSE(list.GetItem(0)->Initialized()); // only the selected one reads its capabilities

    const TfrxPrinter& p = Beta();
    ASSERT_TRUE(p.Initialized());
    EXPECT_EQ(Entries(p, p.Papers()),
              (std::vector<std::pair<String, int>>{
                  {u"Custom", 256}, {u"A4", 9}, {u"US Letter", 1}, {u"Label 100 x 150 mm", 257}}));
    EXPECT_EQ(Entries(p, p.Bins()), (std::vector<std::pair<String, int>>{{u"Default", 7}, {u"tray-1", 257}}));
    EXPECT_EQ(p.PaperNameToNumber(u"Legal"), 256);
    EXPECT_EQ(p.PaperNameToNumber(u"US Letter"), 1);
    EXPECT_EQ(p.BinNameToNumber(u"tray-1"), 257);
    EXPECT_EQ(p.DPI(), Point(300, 300));
    EXPECT_EQ(p.DefPaper(), 9);
    EXPECT_EQ(p.Paper(), 9);
    EXPECT_EQ(p.DefPaperWidth(), 210);
    EXPECT_EQ(p.DefPaperHeight(), 297);
    EXPECT_EQ(Margins(p), (std::vector<long double>{4, 3, 6, 8}));
    EXPECT_EQ(p.DefOrientation(), poPortrait);
    EXPECT_EQ(p.DefBin(), 7);
    EXPECT_EQ(p.Bin(), -1);
    EXPECT_EQ(p.DefDuplex(), 2);
    EXPECT_EQ(p.Duplex(), -1);
    EXPECT_TRUE(p.IsDuplexActive());

    list.SetPrinterIndex(0);
    EXPECT_TRUE(list.Printer()->Initialized());
    list.SetPrinterIndex(-1);
    EXPECT_EQ(list.PrinterIndex(), 1);
}

// What Init makes of a destination's capabilities.
struct TInitCase {
    const char* Name;
    void (*Change)(TPrintCapabilities&);
    bool Listed; // the spooler lists the destination
    bool Initialized;
    int Papers, DefPaper, DefBin, DefDuplex;
    TPrinterOrientation DefOrientation;
    long double DefWidth, DefHeight;
    TPoint DPI;
    std::vector<long double> Margins;
};

void PrintTo(const TInitCase& c, std::ostream* out) {
    *out << c.Name;
}

class SpoolerPrinterInit : public ::testing::TestWithParam<TInitCase> {
protected:
    static void SetUpTestSuite() { InitializeReportFoundation(); }
};

TEST_P(SpoolerPrinterInit, ReadsTheCapabilities) {
    const TInitCase& c = GetParam();
    TPrintCapabilities caps = TestCapabilities();
    c.Change(caps);
    auto source = std::make_shared<TRecordingPrintSource>();
    if (c.Listed)
        source->AddDestination({u"p", true, {}, {}}, caps);
    TfrxPrinter p(u"p", u"", source);
    p.Init();
    ASSERT_EQ(p.Initialized(), c.Initialized);
    EXPECT_EQ(p.Papers().Count(), c.Papers);
    EXPECT_EQ(p.PaperCode(0), 256);
    if (!c.Initialized) {
        EXPECT_EQ(p.Bins().Count(), 1);
        EXPECT_EQ(p.DPI(), Point(0, 0));
        return;
    }
    EXPECT_EQ(p.DefPaper(), c.DefPaper);
    EXPECT_EQ(p.DefBin(), c.DefBin);
    EXPECT_EQ(p.DefDuplex(), c.DefDuplex);
    EXPECT_EQ(p.DefOrientation(), c.DefOrientation);
    EXPECT_EQ(p.Orientation(), c.DefOrientation);
    EXPECT_EQ(p.DefPaperWidth(), c.DefWidth);
    EXPECT_EQ(p.DefPaperHeight(), c.DefHeight);
    EXPECT_EQ(p.DPI(), c.DPI);
    EXPECT_EQ(Margins(p), c.Margins);
    EXPECT_EQ(p.Canvas().Resolution(), c.DPI);
}

const TInitCase kInitCases[] = {
    {"TestDestination",
     [](TPrintCapabilities&) {},
     true,
     true,
     4,
     9,
     7,
     2,
     poPortrait,
     210,
     297,
     {300, 300},
     {4, 3, 6, 8}},
    // A raw queue answers as the virtual printer: the paper table, A4, 600 dpi, 5 mm margins.
    {"RawQueue",
     [](TPrintCapabilities& c) { c = TPrintCapabilities{}; },
     true,
     true,
     67,
     9,
     7,
     1,
     poPortrait,
     210,
     297,
     {600, 600},
     {5, 5, 5, 5}},
    {"NoResolution",
     [](TPrintCapabilities& c) { c.DefaultResolution.reset(); },
     true,
     true,
     67,
     9,
     7,
     2,
     poPortrait,
     210,
     297,
     {600, 600},
     {5, 5, 5, 5}},
    {"NotListed", [](TPrintCapabilities&) {}, false, false, 1, 0, 0, 0, poPortrait, 0, 0, {0, 0}, {}},
    // Landscape by default: the default sheet is turned, its margins with it.
    {"LandscapeLetterFromTray",
     [](TPrintCapabilities& c) {
         c.DefaultOrientation = oriLandscape;
         c.DefaultMedia = c.Media[1];
         c.DefaultSource = u"tray-1";
         c.DefaultSides = u"one-sided";
     },
     true,
     true,
     4,
     1,
     257,
     1,
     poLandscape,
     279,
     216,
     {300, 300},
     {6, 6, 6, 7}},
    {"ReverseLandscapeIsPortrait",
     [](TPrintCapabilities& c) { c.DefaultOrientation = oriReverseLandscape; },
     true,
     true,
     4,
     9,
     7,
     2,
     poPortrait,
     210,
     297,
     {300, 300},
     {4, 3, 6, 8}},
    // A medium within 1 mm of A4 is A4 (once); a second one of that size and one 2 mm off take
    // codes of their own; a medium of no size is left out.
    {"NearAndDuplicateMedia",
     [](TPrintCapabilities& c) {
         c.Media = {{u"a4-ish", u"", 20910, 29790, 400, 300, 600, 800},
                    {u"a4-again", u"A4 again", 21000, 29700, 0, 0, 0, 0},
                    {u"a5-off", u"A5 off", 14800, 21200, 0, 0, 0, 0},
                    {u"empty", u"Empty", 0, 29700, 0, 0, 0, 0}};
         c.DefaultMedia = c.Media[2];
     },
     true,
     true,
     4,
     258,
     7,
     2,
     poPortrait,
     148,
     212,
     {300, 300},
     {0, 0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Rows, SpoolerPrinterInit, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SpoolerPrinter, NearMediaTakeTheTableCodeAndTheirNames) {
    TPrintCapabilities caps = TestCapabilities();
    caps.Media = {{u"a4-ish", u"", 20910, 29790, 0, 0, 0, 0}, {u"a4-again", u"A4 again", 21000, 29700, 0, 0, 0, 0}};
    auto source = std::make_shared<TRecordingPrintSource>();
    source->AddDestination({u"p", true, {}, {}}, caps);
    TfrxPrinter p(u"p", u"", source);
    p.Init();
    // No localized name: the medium's own name.
    EXPECT_EQ(Entries(p, p.Papers()),
              (std::vector<std::pair<String, int>>{{u"Custom", 256}, {u"a4-ish", 9}, {u"A4 again", 257}}));
}

TEST_F(SpoolerPrinter, ViewParamsGiveTheMediumsSizeAndMargins) {
    TfrxPrinter& p = Beta();
    p.SetViewParams(9, 0, 0, poLandscape);
    EXPECT_EQ(p.Paper(), 9);
    EXPECT_EQ(p.PaperWidth(), 297);
    EXPECT_EQ(p.PaperHeight(), 210);
    EXPECT_EQ(p.Orientation(), poLandscape);
    EXPECT_EQ(Margins(p), (std::vector<long double>{8, 4, 3, 6})); // turned with the sheet

    // Letter, 215.9 x 279.4 mm with 6.35 mm margins: each rounded to whole millimetres, the
    // right and bottom margins what the rounded printable area leaves.
    p.SetViewParams(1, 0, 0, poPortrait);
    EXPECT_EQ(p.PaperWidth(), 216);
    EXPECT_EQ(p.PaperHeight(), 279);
    EXPECT_EQ(Margins(p), (std::vector<long double>{6, 6, 7, 6}));

    // A custom size and a size the printer does not list keep the given size on the base paper.
    for (int code : {256, 11}) {
        SCOPED_TRACE(code);
        p.SetViewParams(code, 100, 150, poPortrait);
        EXPECT_EQ(p.Paper(), 256);
        EXPECT_EQ(p.PaperWidth(), 100);
        EXPECT_EQ(p.PaperHeight(), 150);
        EXPECT_EQ(p.Mode().PaperSize, 9);
        EXPECT_EQ(Margins(p), (std::vector<long double>{4, 3, 6, 8}));
    }
}

// The source and duplex SetPrintParams chooses for the next document.
struct TPrintParamsCase {
    const char* Name;
    int ChosenBin; // the properties window's choice (-1 none)
    int Bin, Duplex;
    int Source;      // Mode().DefaultSource
    int ModeDuplex;  // Mode().Duplex
    String Sides;    // the job's option
    String MediaSrc; // the job's option
};

void PrintTo(const TPrintParamsCase& c, std::ostream* out) {
    *out << c.Name;
}

class SpoolerPrintParams : public SpoolerPrinter, public ::testing::WithParamInterface<TPrintParamsCase> {};

TEST_P(SpoolerPrintParams, ChooseSourceAndSides) {
    const TPrintParamsCase& c = GetParam();
    TfrxPrinter& p = Beta();
    if (c.ChosenBin != -1)
        p.SetBin(c.ChosenBin);
    p.SetPrintParams(9, 0, 0, poPortrait, c.Bin, c.Duplex, 1);
    EXPECT_EQ(p.Mode().DefaultSource, c.Source);
    EXPECT_EQ(p.Mode().Duplex, c.ModeDuplex);
    p.BeginDoc();
    p.BeginPage();
    p.EndDoc();
    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Settings.Sides, c.Sides);
    EXPECT_EQ(jobs[0].Settings.MediaSource, c.MediaSrc);
}

const TPrintParamsCase kPrintParamsCases[] = {
    {"DuplexDefault", -1, 7, 0, 7, 2, u"two-sided-long-edge", u"auto"},
    {"DuplexVertical", -1, 7, 1, 7, 2, u"two-sided-long-edge", u"auto"},
    {"DuplexHorizontal", -1, 7, 2, 7, 3, u"two-sided-short-edge", u"auto"},
    {"DuplexSimplex", -1, 7, 3, 7, 1, u"one-sided", u"auto"},
    {"UnknownDuplexSendsNoSides", -1, 7, 5, 7, 6, u"", u"auto"},
    {"AutomaticBinTakesTheChosenBin", 257, 7, 0, 257, 2, u"two-sided-long-edge", u"tray-1"},
    {"GivenBin", -1, 257, 0, 257, 2, u"two-sided-long-edge", u"tray-1"},
    {"UnlistedBinSendsNoSource", -1, 3, 0, 3, 2, u"two-sided-long-edge", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, SpoolerPrintParams, ::testing::ValuesIn(kPrintParamsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SpoolerPrinter, PrintParamsOfACustomSize) {
    TfrxPrinter& p = Beta();
    p.SetPrintParams(256, 150, 100, poLandscape, 7, 0, 1);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_EQ(p.Mode().PaperWidth, 1000); // the medium is portrait
    EXPECT_EQ(p.Mode().PaperLength, 1500);
    EXPECT_EQ(p.PaperWidth(), 150);
    EXPECT_EQ(p.PaperHeight(), 100);
    p.SetPrintParams(48, 120.4, 150, poPortrait, 7, 0, 1); // not listed: a custom size
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_EQ(p.PaperWidth(), 120);
    p.BeginDoc();
    p.BeginPage();
    p.EndDoc();
    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Settings.Media, u"custom_120.4x150mm_120.4x150mm");
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    EXPECT_NEAR(jobs[0].Pages[0].WidthMm, 120.4, 1e-9);
    EXPECT_EQ(jobs[0].Pages[0].HeightMm, 150);

    EXPECT_THROW(p.SetPrintParams(256, 0, 100, poPortrait, 7, 0, 1), EArgumentOutOfRangeException);
    EXPECT_THROW(p.SetPrintParams(256, 100, 6000, poPortrait, 7, 0, 1), EArgumentOutOfRangeException);
    EXPECT_THROW(p.SetPrintParams(9, 0, 0, poPortrait, 7, 0, kMaxPrintCopies + 1), EArgumentOutOfRangeException);
}

// A custom size on a destination: the medium the job asks for, the page it gets and the margins.
struct TCustomMediumCase {
    const char* Name;
    bool TakesCustomSizes;
    long double Width, Height; // portrait, mm
    const char16_t* Media;
    double PageWidth, PageHeight;
    std::vector<long double> Margins;
    void (*Change)(TPrintCapabilities&) = nullptr; // of the test capabilities
};

// A label printer's stock: 104 x 60 mm, 104 x 152 mm (the default) and A4, no custom sizes.
void LabelStock(TPrintCapabilities& c) {
    c.Media = {{u"w295h170", u"104 x 60 mm", 10407, 5997, 0, 0, 0, 0},
               {u"w295h433", u"104 x 153 mm", 10407, 15275, 0, 0, 0, 0},
               {u"iso_a4_210x297mm", u"A4", 20990, 29704, 0, 0, 0, 0}};
    c.DefaultMedia = c.Media[1];
    c.CustomSizes.reset();
}

// The same stock with 104 x 60 mm the default, or no default reported.
void ShortDefault(TPrintCapabilities& c) {
    LabelStock(c);
    c.DefaultMedia = c.Media[0];
}

void NoDefault(TPrintCapabilities& c) {
    LabelStock(c);
    c.DefaultMedia.reset();
}

class SpoolerCustomMedium : public ::testing::TestWithParam<TCustomMediumCase> {
protected:
    static void SetUpTestSuite() { InitializeReportFoundation(); }
};

TEST_P(SpoolerCustomMedium, IsAListedMediumTheCustomOneOrTheDefault) {
    const TCustomMediumCase& c = GetParam();
    TPrintCapabilities caps = TestCapabilities();
    if (!c.TakesCustomSizes)
        caps.CustomSizes.reset();
    if (c.Change)
        c.Change(caps);
    TTestPrinters printers(TDestinations{{TPrintDestination{u"labels", true, u"file:///dev/null", u"Test"}, caps}});
    auto& p = dynamic_cast<TfrxPrinter&>(*frxPrintersInstance().Printer());
    p.SetPrintParams(256, c.Width, c.Height, poPortrait, 7, 0, 1);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_EQ(Margins(p), c.Margins);
    p.BeginDoc();
    p.BeginPage();
    p.EndDoc();
    const std::vector<TRecordedJob> jobs = printers.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Settings.Media, c.Media);
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    EXPECT_NEAR(jobs[0].Pages[0].WidthMm, c.PageWidth, 1e-9);
    EXPECT_NEAR(jobs[0].Pages[0].HeightMm, c.PageHeight, 1e-9);
}

const TCustomMediumCase kCustomMediumCases[] = {
    // The listed label stock, as it is: nothing is moved onto it.
    {"WithinAMillimetreOfAListedMedium", true, 100.4, 150.9, u"om_label_100x150mm", 100, 150, {0, 0, 0, 0}},
    {"TakenAsACustomMedium", true, 104, 60, u"custom_104x60mm_104x60mm", 104, 60, {4, 3, 6, 8}},
    // Neither listed nor taken: the default medium when it holds the page (Letter is smaller),
    // the page at its top left corner.
    {"NotTakenPrintsOnTheDefaultMedium", false, 104, 60, u"iso_a4_210x297mm", 210, 297, {4, 3, 6, 8}},
    {"DefaultLabelHoldsIt", false, 103.7, 150, u"w295h433", 104.07, 152.75, {0, 0, 0, 0}, LabelStock},
    {"DefaultLabelHoldsItToWithinAMillimetre", false, 105, 140, u"w295h433", 104.07, 152.75, {0, 0, 0, 0}, LabelStock},
    // Else the smallest that holds it: nothing of the page is cut off.
    {"TooWideForTheLabelsPrintsOnA4", false, 107.4, 150, u"iso_a4_210x297mm", 209.9, 297.04, {0, 0, 0, 0}, LabelStock},
    {"TooLongForTheDefaultLabel", false, 103.7, 150, u"w295h433", 104.07, 152.75, {0, 0, 0, 0}, ShortDefault},
    {"SmallerThanEveryLabel", false, 50, 15, u"w295h433", 104.07, 152.75, {0, 0, 0, 0}, LabelStock},
    {"SmallerThanEveryLabelNoDefault", false, 50, 15, u"w295h170", 104.07, 59.97, {0, 0, 0, 0}, NoDefault},
    // Held by none: the default medium, else the largest.
    {"BeyondTheCustomSizesPrintsOnTheDefaultMedium", true, 1200, 60, u"iso_a4_210x297mm", 210, 297, {4, 3, 6, 8}},
    {"HeldByNoneTheDefault", false, 300, 400, u"w295h170", 104.07, 59.97, {0, 0, 0, 0}, ShortDefault},
    {"HeldByNoneNoDefaultTheLargest", false, 300, 400, u"iso_a4_210x297mm", 209.9, 297.04, {0, 0, 0, 0}, NoDefault},
};
INSTANTIATE_TEST_SUITE_P(Rows, SpoolerCustomMedium, ::testing::ValuesIn(kCustomMediumCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SpoolerPrinter, DocumentPagesAreThePaperAtThePrintersResolution) {
    TfrxPrinter& p = Beta();
    TFont screenFont; // 96 dpi
    screenFont.SetName(u"Arial Narrow");
    screenFont.SetSize(10);
    p.SetPrintParams(9, 0, 0, poPortrait, 7, 0, 3);
    p.BeginDoc();
    ASSERT_TRUE(p.Printing()) << StringToUtf8(p.LastError());
    for (int page = 0; page < 2; ++page) {
        p.BeginPage();
        TCanvas& c = p.Canvas();
        ASSERT_NE(c.Target(), nullptr);
        c.Font().Assign(screenFont);
        EXPECT_EQ(c.Font().GetHeight(), -42); // 10 pt at 300 dpi
        c.Pen().SetColor(clBlack);
        c.Pen().SetWidth(1);
        c.MoveTo(300, 300 + page);
        c.LineTo(600, 300 + page);
        p.EndPage();
        EXPECT_EQ(c.Target(), nullptr); // between pages the canvas draws on nothing
        EXPECT_EQ(c.PageTarget(), nullptr);
    }
    p.SetPrintParams(9, 0, 0, poLandscape, 7, 0, 1); // the next page turns
    p.BeginPage();
    p.EndPage();
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(p.LastError(), u"");

    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const TRecordedJob& job = jobs[0];
    EXPECT_TRUE(job.Ended);
    EXPECT_EQ(job.Destination, u"beta");
    EXPECT_EQ(job.Settings.Title, u"Dude Zirare Document");
    EXPECT_EQ(job.Settings.Media, u"iso_a4_210x297mm");
    EXPECT_EQ(job.Settings.Resolution, Point(300, 300));
    EXPECT_EQ(job.Settings.Copies, 1); // copies come out page by page instead
    ASSERT_EQ(job.Pages.size(), 3u);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const TBitmap& b = *job.Pages[size_t(page)].Bitmap;
        EXPECT_EQ(b.GetWidth(), 2480);
        EXPECT_EQ(b.GetHeight(), 3508);
        EXPECT_EQ(job.Pages[size_t(page)].Times, 3);
        EXPECT_EQ(b.GetPixel(300, 300 + page), clBlack);
        EXPECT_EQ(b.GetPixel(300, 299 + page), clWhite);
        EXPECT_EQ(b.GetPixel(299, 300 + page), clWhite);
        EXPECT_EQ(b.GetPixel(300, 301 + page), clWhite);
    }
    EXPECT_EQ(job.Pages[2].Bitmap->GetWidth(), 3508);
    EXPECT_EQ(job.Pages[2].Bitmap->GetHeight(), 2480);
    EXPECT_EQ(job.Pages[2].Times, 1);
}

TEST_F(SpoolerPrinter, EndDocKeepsTheSpoolersAnswerAndResetsTheChoices) {
    TfrxPrinter& p = Beta();
    p.SetTitle(u"Refused");
    p.SetFileName(u"/tmp/out.pdf");
    p.SetBin(257);
    p.SetPrintParams(9, 0, 0, poPortrait, 7, 0, 1);
    EXPECT_EQ(p.Mode().DefaultSource, 257);
    Printers().Source().SetRefusal(u"The printer is not accepting jobs.");
    p.BeginDoc();
    p.BeginPage();
    EXPECT_THROW(p.BeginDoc(), EInvalidOperation);
    EXPECT_THROW(p.BeginPage(), EInvalidOperation); // a page is open
    EXPECT_NO_THROW(p.EndDoc());
    EXPECT_EQ(p.LastError(), u"The printer is not accepting jobs.");
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(p.Bin(), -1);
    EXPECT_EQ(p.Duplex(), -1);
    EXPECT_EQ(p.Mode().DefaultSource, 7);
    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Settings.Title, u"Refused");
    EXPECT_EQ(jobs[0].Settings.OutputFile, u"/tmp/out.pdf");

    // Accepted again: the next document clears the error. Pages need a document.
    Printers().Source().SetRefusal(std::nullopt);
    EXPECT_THROW(p.BeginPage(), EInvalidOperation);
    EXPECT_THROW(p.EndPage(), EInvalidOperation);
    p.BeginDoc();
    p.BeginPage();
    p.EndPage();
    p.EndDoc();
    EXPECT_EQ(p.LastError(), u"");
    EXPECT_NO_THROW(p.EndDoc()); // nothing open: nothing happens
}

TEST_F(SpoolerPrinter, AbortSubmitsNothing) {
    TfrxPrinter& p = Beta();
    p.BeginDoc();
    p.BeginPage();
    p.Abort();
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(p.Canvas().Target(), nullptr);
    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].Aborted);
    EXPECT_FALSE(jobs[0].Ended);
    EXPECT_EQ(Printers().CallNames(),
              (std::vector<String>{u"Init", u"BeginDoc", u"BeginPage", u"Abort"})); // Abort calls no EndDoc
}

TEST_F(SpoolerPrinter, AnUninitialisedPrinterOpensNoDocument) {
    std::vector<String> messages;
    SetErrorMessageLog([&](const String&, const String& text) { messages.push_back(text); });
    TfrxPrinter p(u"gone", u"", Printers().SharedSource());
    p.Init();
    ASSERT_FALSE(p.Initialized());
    p.SetPrintParams(9, 210, 297, poPortrait, 7, 0, 1);
    SetErrorMessageLog(nullptr);
    EXPECT_EQ(messages, (std::vector<String>{u"Printer selected is not valid"}));
    EXPECT_EQ(p.Paper(), 0);
    p.BeginDoc();
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(p.LastError(), u"Printer selected is not valid");
    EXPECT_TRUE(Printers().Jobs().empty());
}

TEST_F(SpoolerPrinter, RawDocumentsPassTheBytes) {
    TfrxPrinter& p = Beta();
    EXPECT_THROW(p.WriteRAWDoc("x"), EInvalidOperation);
    p.SetTitle(u"Raw");
    p.BeginRAWDoc();
    p.WriteRAWDoc(std::string("\x1b@abc", 5));
    p.WriteRAWDoc("\r\n");
    EXPECT_THROW(p.BeginDoc(), EInvalidOperation);
    p.EndRAWDoc();
    EXPECT_EQ(p.LastError(), u"");
    const std::vector<TRecordedJob> jobs = Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].Raw);
    EXPECT_EQ(jobs[0].Settings.Title, u"Raw");
    EXPECT_EQ(std::string(jobs[0].Bytes.begin(), jobs[0].Bytes.end()), std::string("\x1b@abc\r\n", 7));
}

TEST_F(SpoolerPrinter, PropertiesWindowChangesBinAndDuplex) {
    TfrxPrinter& p = Beta();
    try {
        p.PropertiesDlg();
        FAIL() << "no window installed";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"\"beta\""), String::npos) << StringToUtf8(e.Message());
    }

    struct THookGuard {
        TfrxPrinterPropertiesHook Previous;
        ~THookGuard() { SetPrinterPropertiesHook(std::move(Previous)); }
    } guard;
    int seenBin = 0, seenDuplex = 0;
    bool confirm = false;
    guard.Previous = SetPrinterPropertiesHook([&](TfrxCustomPrinter& printer, int& bin, int& duplex) {
        EXPECT_EQ(&printer, &p);
        seenBin = bin;
        seenDuplex = duplex;
        bin = 257;
        duplex = 2;
        return confirm;
    });
    p.SetPrintParams(9, 0, 0, poPortrait, 7, 3, 1); // one-sided
    p.PropertiesDlg();                              // cancelled
    EXPECT_EQ(seenBin, 7);
    EXPECT_EQ(seenDuplex, 1);
    EXPECT_EQ(p.Bin(), -1);
    EXPECT_EQ(p.Duplex(), -1);

    confirm = true;
    p.PropertiesDlg();
    EXPECT_EQ(p.Bin(), 257);
    EXPECT_EQ(p.DefBin(), 257);
    EXPECT_EQ(p.Duplex(), 2);
    p.SetPrintParams(9, 0, 0, poPortrait, 7, 3, 1); // the window's choices win
    EXPECT_EQ(p.Mode().DefaultSource, 257);
    EXPECT_EQ(p.Mode().Duplex, 2);

    SetPrinterPropertiesHook([](TfrxCustomPrinter&, int& bin, int&) {
        bin = 99;
        return true;
    });
    EXPECT_THROW(p.PropertiesDlg(), EArgumentOutOfRangeException);
    EXPECT_EQ(p.Bin(), 257);
}

TEST_F(SpoolerPrinter, CallsAreRecordedWithTheirArguments) {
    TfrxPrinter& p = Beta();
    Printers().ClearCalls();
    p.SetPrintParams(9, 210, 297, poLandscape, 7, 1, 2);
    p.SetViewParams(256, 100, 150, poPortrait);
    p.BeginRAWDoc();
    p.WriteRAWDoc("abc");
    p.EndRAWDoc();
    EXPECT_EQ(Printers().Calls(), (std::vector<TPrinterCall>{
                                      {u"beta", u"SetPrintParams", {9, 210, 297, 1, 7, 1, 2}},
                                      {u"beta", u"SetViewParams", {256, 100, 150, 0}},
                                      {u"beta", u"BeginRAWDoc", {}},
                                      {u"beta", u"WriteRAWDoc", {3}},
                                      {u"beta", u"EndRAWDoc", {}},
                                  }));
}

TEST(SpoolerPrinters, NoDestinationLeavesTheVirtualPrinter) {
    InitializeReportFoundation();
    TTestPrinters none(TDestinations{});
    TfrxPrinters& list = frxPrintersInstance();
    EXPECT_FALSE(list.HasPhysicalPrinters());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Printer()->ClassName(), u"TfrxVirtualPrinter");
    EXPECT_TRUE(none.Calls().empty());
}

} // namespace
} // namespace vgl::test
