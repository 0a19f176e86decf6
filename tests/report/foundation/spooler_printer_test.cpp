// The printers of the print spooler over the test printers: the list, what Init reads from a
// destination's capabilities, view and print parameters, documents with their pages and the
// properties window.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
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

// A custom size on a destination: the medium the job asks for, the page it gets, the margins and
// where the page lies on it; or the refusal when no medium holds what the page prints.
using TSizeMm = std::pair<double, double>;
using Ink = TPrintExtent;
struct TCustomMediumCase {
    const char* Name;
    void (*Caps)(TPrintCapabilities&); // what the test capabilities become
    TSizeMm Size;                      // as given, mm
    std::optional<Ink> Printed;        // what the page prints (filled black), as PlacePage measures it
    const char16_t* Media;             // none: refused
    TSizeMm Sheet;                     // the job's page, as it lies
    std::vector<long double> Margins;
    TSizeMm Place; // PageLeft, PageTop
    TPrinterOrientation Orientation = poPortrait;
};

// The test capabilities as they are, and without custom sizes.
void Custom(TPrintCapabilities&) {}
void Fixed(TPrintCapabilities& c) {
    c.CustomSizes.reset();
}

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

// 4 x 6 inch labels (the default) and 4 x 4 inch ones, with 1 mm margins.
void FourBySix(TPrintCapabilities& c) {
    c.Media = {{u"na_index-4x6_4x6in", u"4x6", 10160, 15240, 100, 100, 100, 100},
               {u"oe_square-photo_4x4in", u"4x4", 10160, 10160, 100, 100, 100, 100}};
    c.DefaultMedia = c.Media[0];
    c.CustomSizes.reset();
}

class SpoolerCustomMedium : public ::testing::TestWithParam<TCustomMediumCase> {
protected:
    static void SetUpTestSuite() { InitializeReportFoundation(); }
};

TEST_P(SpoolerCustomMedium, IsAListedMediumTheCustomOneOrOneThatHoldsThePage) {
    const TCustomMediumCase& c = GetParam();
    TPrintCapabilities caps = TestCapabilities();
    c.Caps(caps);
    TTestPrinters printers(TDestinations{{TPrintDestination{u"labels", true, u"file:///dev/null", u"Test"}, caps}});
    auto& p = dynamic_cast<TfrxPrinter&>(*frxPrintersInstance().Printer());
    p.SetPrintParams(256, c.Size.first, c.Size.second, c.Orientation, 7, 0, 1);
    EXPECT_EQ(p.Paper(), 256);
    String refusal;
    if (c.Printed)
        refusal = p.PlacePage([&](TCanvas& canvas) {
            const auto px = [](double mm) { return int(std::lround(mm * 300 / 25.4)); };
            const Ink& ink = *c.Printed;
            canvas.Brush().SetColor(clBlack);
            canvas.FillRect(Rect(px(ink.Left), px(ink.Top), px(ink.Right), px(ink.Bottom)));
        });
    EXPECT_EQ(Margins(p), c.Margins);
    p.BeginDoc();
    if (!c.Media) {
        EXPECT_FALSE(p.Printing());
        if (c.Printed) {
            EXPECT_EQ(p.LastError(), refusal);
        }
        EXPECT_NE(p.LastError().find(u"No medium of the printer \"labels\" holds the page"), String::npos)
            << StringToUtf8(p.LastError());
        EXPECT_TRUE(printers.Jobs().empty());
        return;
    }
    EXPECT_EQ(refusal, u"");
    // To within the whole device pixels the ink was drawn at.
    EXPECT_NEAR(double(p.PageLeft()), c.Place.first, 0.1);
    EXPECT_NEAR(double(p.PageTop()), c.Place.second, 0.1);
    p.BeginPage();
    p.EndDoc();
    const std::vector<TRecordedJob> jobs = printers.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Settings.Media, c.Media);
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    EXPECT_NEAR(jobs[0].Pages[0].WidthMm, c.Sheet.first, 1e-9);
    EXPECT_NEAR(jobs[0].Pages[0].HeightMm, c.Sheet.second, 1e-9);
}

constexpr const char16_t *A4 = u"iso_a4_210x297mm", *Label = u"w295h433", *Short = u"w295h170",
                         *Inches = u"na_index-4x6_4x6in";
constexpr TSizeMm LabelSheet{104.07, 152.75}, ShortSheet{104.07, 59.97}, InchesSheet{101.6, 152.4};
const std::vector<long double> Beta{4, 3, 6, 8}, None{0, 0, 0, 0}, OneMm{1, 1, 1, 1};

const TCustomMediumCase kCustomMediumCases[] = {
    // The listed label stock, or a custom size the destination takes: as it is, at the corner.
    {"WithinAMillimetreOfAListedMedium", Custom, {100.4, 150.9}, {}, u"om_label_100x150mm", {100, 150}, None, {0, 0}},
    {"TakenAsACustomMedium", Custom, {104, 60}, {}, u"custom_104x60mm_104x60mm", {104, 60}, Beta, {0, 0}},
    // Neither listed nor taken: the default medium when it holds the page (Letter is smaller),
    // the page inside its printable area.
    {"NotTakenPrintsInsideTheDefaultMedium", Fixed, {104, 60}, Ink{3.7, 0, 100, 58}, A4, {210, 297}, Beta, {4, 3}},
    {"TurnedOntoTheDefault", Fixed, {150, 90}, Ink{0, 0, 150, 90}, A4, {297, 210}, {8, 4, 3, 6}, {8, 4}, poLandscape},
    // A page wider than the printable area: what it prints goes to the middle of the area.
    {"WhatItPrintsMovesToTheMiddle", Fixed, {209, 150}, Ink{2, 0, 190, 140}, A4, {210, 297}, Beta, {8, 3}},
    {"DefaultLabelHoldsIt", LabelStock, {103.7, 150}, Ink{3.7, 0, 101.8, 150}, Label, LabelSheet, None, {0, 0}},
    // What a wider page prints fits the default stock, where it stays; unmeasured, the page needs A4.
    {"WiderPageFitsTheLabel", LabelStock, {107.4, 150}, Ink{3.7, 0, 101.3, 150}, Label, LabelSheet, None, {0, 0}},
    {"WiderPageUnmeasuredPrintsOnA4", LabelStock, {107.4, 150}, {}, A4, {209.9, 297.04}, None, {0, 0}},
    {"TooLongForTheDefaultLabel", ShortDefault, {103.7, 150}, Ink{3.7, 0, 101.8, 150}, Label, LabelSheet, None, {0, 0}},
    {"SmallerThanEveryLabel", LabelStock, {50, 15}, Ink{0, 0, 50, 15}, Label, LabelSheet, None, {0, 0}},
    {"SmallerThanEveryLabelNoDefault", NoDefault, {50, 15}, Ink{0, 0, 50, 15}, Short, ShortSheet, None, {0, 0}},
    {"FitsFourBySix", FourBySix, {107.4, 150}, Ink{3.7, 0, 101.3, 150}, Inches, InchesSheet, OneMm, {-1.7, 1}},
    // Held by none: refused, whatever the default or the custom sizes.
    {"WiderThanFourBySix", FourBySix, {107.4, 150}, Ink{3.7, 0, 104, 150}, nullptr, {}, OneMm, {}},
    {"BeyondTheCustomSizes", Custom, {1200, 60}, {}, nullptr, {}, Beta, {}},
    {"HeldByNoneWithADefault", ShortDefault, {300, 400}, {}, nullptr, {}, None, {}},
    {"HeldByNoneWithoutADefault", NoDefault, {300, 400}, {}, nullptr, {}, None, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, SpoolerCustomMedium, ::testing::ValuesIn(kCustomMediumCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A page on a medium of its own size prints as it was laid out for that stock: it is not measured.
TEST(SpoolerPlacement, APageOnItsOwnSizeIsNotMeasured) {
    InitializeReportFoundation();
    TTestPrinters printers;
    auto& p = dynamic_cast<TfrxPrinter&>(*frxPrintersInstance().Printer());
    for (const auto& [width, height] : {std::pair{100.4L, 150.9L}, std::pair{104.0L, 60.0L}}) {
        p.SetPrintParams(256, width, height, poPortrait, 7, 0, 1);
        int draws = 0;
        EXPECT_EQ(p.PlacePage([&](TCanvas&) { ++draws; }), u"");
        EXPECT_EQ(draws, 0);
        EXPECT_EQ(p.PageLeft(), 0);
        EXPECT_EQ(p.PageTop(), 0);
    }
}

// The refusal names the printer, what the page prints and every printable area, as the page lies.
TEST(SpoolerRefusal, NamesThePrinterAndTheSizes) {
    InitializeReportFoundation();
    TPrintCapabilities caps = TestCapabilities();
    FourBySix(caps);
    TTestPrinters printers(TDestinations{{TPrintDestination{u"4x6", true, u"file:///dev/null", u"Test"}, caps}});
    auto& p = dynamic_cast<TfrxPrinter&>(*frxPrintersInstance().Printer());
    p.SetPrintParams(256, 210, 297, poPortrait, 7, 0, 1);
    EXPECT_EQ(p.PlacePage([](TCanvas& canvas) {
        canvas.Brush().SetColor(clBlack);
        canvas.FillRect(Rect(300, 600, 1500, 1800)); // 1 to 5 inches across, 2 to 6 down
    }),
              u"No medium of the printer \"4x6\" holds the page: it prints 101.6 x 101.6 mm of a page of 210.0 x "
              u"297.0 mm, and the printable areas are 99.6 x 150.4 mm on 4x6 and 99.6 x 99.6 mm on 4x4");
    // A page that prints nothing fits anywhere.
    p.SetPrintParams(256, 297, 210, poLandscape, 7, 0, 1);
    EXPECT_EQ(p.PlacePage([](TCanvas&) {}), u"");
    p.SetPrintParams(256, 297, 210, poLandscape, 7, 0, 1); // no longer measured: the whole page
    const String refused = u"No medium of the printer \"4x6\" holds the page: the page is 297.0 x 210.0 mm, and "
                           u"the printable areas are 150.4 x 99.6 mm on 4x6 and 99.6 x 99.6 mm on 4x4";
    p.BeginDoc();
    EXPECT_EQ(p.LastError(), refused);
    EXPECT_FALSE(p.Printing());
    EXPECT_TRUE(printers.Jobs().empty());

    // Within a document, a page that no medium holds is not begun.
    p.SetPrintParams(256, 99, 150, poPortrait, 7, 0, 1);
    p.BeginDoc();
    ASSERT_TRUE(p.Printing()) << StringToUtf8(p.LastError());
    p.BeginPage();
    EXPECT_THROW(p.PlacePage([](TCanvas&) {}), EInvalidOperation); // a page is open
    p.EndPage();
    p.SetPrintParams(256, 297, 210, poLandscape, 7, 0, 1);
    try {
        p.BeginPage();
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), refused);
    }
    p.Abort();
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_TRUE(printers.Jobs()[0].Aborted);
}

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
