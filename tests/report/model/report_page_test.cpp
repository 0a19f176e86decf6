/*
 * Unit tests for the report page model, the dialog page, the bands and the subreports. Each test
 * builds objects directly or reads them from XML text, then checks the resulting properties. The
 * page tests trace how paper sizes in millimetres become pixel sizes, and how orientation, paper
 * codes, columns and margins interact. They also check which settings are refused, either with
 * EPropertyError or, when a template is read, with a line in the report's Errors. The band tests
 * cover numbers and names by class, child chains, dot-matrix grid snapping, column placement, data
 * set links that survive renames and frees, and hit testing. Objects made with new are never
 * deleted by the tests; they are left to the page, band or report they are attached to.
 */
#include "report/model/report_page.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/report/model/model_test_support.h"
#include "tests/report/model/service_doubles.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Reading creates objects by class name: the report classes are registered first.
void Load(TfrxComponent& c, std::string text) {
    InitializeReportModel();
    // rfind with position 0 matches only at the start, so this is a prefix test: fragments written
    // without an XML declaration get one, while saved text that already starts with it is read
    // unchanged.
    if (text.rfind("<?xml", 0) != 0)
        text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text;
    TMemoryStream in;
    in.WriteBuffer(text.data(), std::int64_t(text.size()));
    // The stream is rewound so that reading starts at the first byte rather than at the end, where
    // writing left it.
    in.SetPosition(0);
    c.LoadFromStream(in);
}

// ---- Page geometry ----------------------------------------------------------------------------

TEST(ReportPage, NewPageIsA4PortraitInPixels) {
    // A page made with no owner takes paper code 9 at 210 by 297 mm, and its pixel sizes follow at
    // about 3.78 px per mm: 210 × 3.77953 ≈ 793.7 rounds to 794, and 297 × 3.77953 ≈ 1122.5 rounds
    // to 1123.
    TfrxReportPage page(nullptr);
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 297);
    EXPECT_EQ(page.Width(), 794);
    EXPECT_EQ(page.Height(), 1123);
    EXPECT_EQ(page.Orientation(), poPortrait);
    EXPECT_EQ(page.Bin(), 7);
    EXPECT_EQ(page.Color(), clNone);
}

TEST(ReportPage, LabelSizesMakeACustomPaper) {
    TfrxReportPage page(nullptr);
    // Sizes that match no listed paper switch the code to 256: 103.99977083 mm × 3.77953 ≈ 393.07
    // gives 393 px, and 152.6 mm ≈ 576.76 gives 577 px.
    page.SetPaperWidth(103.99977083L);
    page.SetPaperHeight(152.6L);
    EXPECT_EQ(page.PaperSize(), 256);
    EXPECT_EQ(page.Width(), 393);
    EXPECT_EQ(page.Height(), 577);
    // Eight decimals are kept.
    page.SetPaperWidth(100.123456789L);
    // 100.123456789 is stored rounded to 100.12345679, so comparing against the full input would
    // fail.
    EXPECT_NEAR(double(page.PaperWidth()), 100.12345679, 1e-12);
}

TEST(ReportPage, HalfPixelsRoundToEven) {
    // Exact halves go to the even neighbour: 392.5 to 392, 393.5 to 394, and -0.5 to 0 rather than
    // -1.
    EXPECT_EQ(RoundHalfEven(392.5L), 392);
    EXPECT_EQ(RoundHalfEven(393.5L), 394);
    EXPECT_EQ(RoundHalfEven(-0.5L), 0);
}

TEST(ReportPage, OrientationTurnsSizesAndMargins) {
    TfrxReportPage page(nullptr);
    page.SetLeftMargin(10);
    page.SetRightMargin(20);
    page.SetTopMargin(30);
    page.SetBottomMargin(40);
    // Turning to landscape swaps the paper sides and turns the margins a quarter: the old top 30
    // becomes left, bottom 40 becomes right, right 20 becomes top and left 10 becomes bottom.
    page.SetOrientation(poLandscape);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperHeight(), 210);
    EXPECT_EQ(page.Width(), 1123);
    EXPECT_EQ(page.LeftMargin(), 30);
    EXPECT_EQ(page.RightMargin(), 40);
    EXPECT_EQ(page.TopMargin(), 20);
    EXPECT_EQ(page.BottomMargin(), 10);
    page.SetOrientation(poLandscape); // no change
    EXPECT_EQ(page.PaperWidth(), 297);
    // Going back to portrait undoes the turn, so every margin returns to the value first set.
    page.SetOrientation(poPortrait);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.LeftMargin(), 10);
    EXPECT_EQ(page.RightMargin(), 20);
    EXPECT_EQ(page.TopMargin(), 30);
    EXPECT_EQ(page.BottomMargin(), 40);
}

TEST(ReportPage, PaperCodes) {
    TfrxReportPage page(nullptr);
    page.SetOrientation(poLandscape);
    // The page is already landscape, so a standard code applies its sizes in the current
    // orientation: code 9 gives 297 wide and 210 high.
    page.SetPaperSize(9);
    EXPECT_EQ(page.PaperWidth(), 297);
    EXPECT_EQ(page.PaperHeight(), 210);
    // A code missing from the table keeps the sizes.
    page.SetPaperSize(48);
    EXPECT_EQ(page.PaperSize(), 48);
    EXPECT_EQ(page.PaperWidth(), 297);
    // A custom code keeps them too.
    page.SetPaperSize(256);
    EXPECT_EQ(page.PaperWidth(), 297);
    // SetSizeAndDimensions sets the code and both sides at once; a height of 60 mm is 60 × 3.77953
    // ≈ 226.8, so 227 px.
    page.SetSizeAndDimensions(256, 104, 60);
    EXPECT_EQ(page.PaperWidth(), 104);
    EXPECT_EQ(page.Height(), 227);
}

TEST(ReportPage, ColumnsSplitThePrintableWidth) {
    TfrxReportPage page(nullptr);
    page.SetLeftMargin(10);
    page.SetRightMargin(20);
    // The printable width, 210 - 10 - 20 = 180 mm, is split into three columns of 60 mm, and their
    // positions are kept as text one column width apart: 0, 60 and 120.
    page.SetColumns(3);
    EXPECT_EQ(page.ColumnWidth(), 60);
    ASSERT_EQ(page.ColumnPositions()->Count(), 3);
    EXPECT_EQ(page.ColumnPositions()->Get(0), u"0");
    EXPECT_EQ(page.ColumnPositions()->Get(1), u"60");
    EXPECT_EQ(page.ColumnPositions()->Get(2), u"120");
    // Zero columns leave no positions at all, not a single one.
    page.SetColumns(0);
    EXPECT_EQ(page.ColumnPositions()->Count(), 0);
}

// A page holds as many columns as its paper is pixels wide: each column has a position text, and
// 2^31 - 1 of them once took 2 GB while the template was read.
TEST(ReportPage, ColumnsUpToThePaperWidthInPixels) {
    TfrxReportPage page(nullptr);
    page.SetName(u"Page1");
    // The limit is the paper width in pixels: 794 for 210 mm.
    EXPECT_EQ(page.MaxColumns(), 794); // A4
    page.SetColumns(794);
    EXPECT_EQ(page.ColumnPositions()->Count(), 794);
    // One past the limit and the int maximum are both refused, and after each refusal the page
    // still holds its 794 columns and their positions.
    for (const int refused : {795, 2147483647}) {
        try {
            page.SetColumns(refused);
            ADD_FAILURE() << refused << " columns taken";
        } catch (const EPropertyError& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), "Page \"Page1\" cannot have " + std::to_string(refused) +
                                                     " columns: at most 794 fit, each a pixel of its paper's width");
        }
        EXPECT_EQ(page.Columns(), 794);
        EXPECT_EQ(page.ColumnPositions()->Count(), 794);
    }
    page.SetPaperWidth(0.2L); // less than a pixel: one column still fits
    EXPECT_EQ(page.MaxColumns(), 1);
    page.SetPaperWidth(1e6L); // counted up to the widest page printed, 5080 mm
    // 5080 mm at 96 px per inch is 200 × 96 = 19200 px, so any wider paper allows 19200 columns.
    EXPECT_EQ(page.MaxColumns(), 19200);
}

// A paper side of 0 or less is refused as one that is no finite number is: the page keeps its
// size (a page of -100 mm once prepared and exported with a MediaBox inside out).
TEST(ReportPage, PaperSidesAboveZeroOnly) {
    TfrxReportPage page(nullptr);
    page.SetName(u"Page1");
    // 1e-9 mm is refused too, though it is above zero; both setters and SetSizeAndDimensions
    // refuse the same values.
    for (const long double bad : {0.0L, -100.0L, 1e-9L}) {
        EXPECT_THROW(page.SetPaperWidth(bad), EPropertyError);
        EXPECT_THROW(page.SetPaperHeight(bad), EPropertyError);
        EXPECT_THROW(page.SetSizeAndDimensions(256, 100, bad), EPropertyError);
    }
    // An infinite width raises EInvalidOp rather than EPropertyError, and the page still keeps its
    // A4 sizes and 794 px width.
    EXPECT_THROW(page.SetPaperWidth(std::numeric_limits<long double>::infinity()), EInvalidOp);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.PaperHeight(), 297);
    EXPECT_EQ(page.Width(), 794);
    try {
        // The message carries the page name and the value as it was given.
        page.SetPaperHeight(-100);
    } catch (const EPropertyError& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "The paper height of page \"Page1\" is -100 mm: it must be above 0");
    }
}

// Attributes is one template attribute added to an A4 page, and Error is the exact Errors line it
// must produce.
struct TRefusedPageCase {
    const char* Name;
    const char* Attributes;
    const char* Error;
};

class RefusedPageSettings : public ::testing::TestWithParam<TRefusedPageCase> {};

// A template's page setting beyond these bounds is a line in the report's Errors, as the other
// template bounds are, and the page keeps what it had.
TEST_P(RefusedPageSettings, AreALineInErrors) {
    InitializeReportModel();
    TfrxReport report;
    // In silent mode a refused setting ends up in Errors, as the expectations below show, rather
    // than stopping the load.
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // The page starts as A4, and the tested attribute comes after the three paper attributes, so
    // it is the last one read.
    const std::string xml = std::string(R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport>)") +
                            R"(<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" )" +
                            GetParam().Attributes + "/></TfrxReport>";
    TMemoryStream in;
    in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    in.SetPosition(0);
    report.LoadFromStream(in);
    // Errors holds exactly one line, so its text is the message followed by CRLF.
    EXPECT_EQ(StringToUtf8(report.Errors().Text()), std::string(GetParam().Error) + "\r\n");
    auto* page = dynamic_cast<TfrxReportPage*>(report.FindObject(String(u"Page1")));
    ASSERT_NE(page, nullptr);
    // A refused setting leaves the page as the earlier attributes made it: no columns and the A4
    // pixel sizes.
    EXPECT_EQ(page->Columns(), 0);
    EXPECT_EQ(page->Width(), 794);
    EXPECT_EQ(page->Height(), 1123);
}

// Columns and paper sides refused while reading give the same messages that SetColumns and the
// paper setters raise when called directly.
const TRefusedPageCase kRefusedPageCases[] = {
    {"ColumnsOfIntMax", R"(Columns="2147483647")",
     "Page \"Page1\" cannot have 2147483647 columns: at most 794 fit, each a pixel of its paper's width"},
    {"ColumnsOneBeyondTheWidth", R"(Columns="795")",
     "Page \"Page1\" cannot have 795 columns: at most 794 fit, each a pixel of its paper's width"},
    {"PaperWidthOfZero", R"(PaperWidth="0")", "The paper width of page \"Page1\" is 0 mm: it must be above 0"},
    {"NegativePaperHeight", R"(PaperHeight="-100")",
     "The paper height of page \"Page1\" is -100 mm: it must be above 0"},
};
INSTANTIATE_TEST_SUITE_P(Rows, RefusedPageSettings, ::testing::ValuesIn(kRefusedPageCases), test::RowName());

TEST(ReportPage, MarginOffsetAndPageCount) {
    TfrxReportPage page(nullptr);
    page.SetLeftMargin(10);
    page.SetRightMargin(20);
    page.SetTopMargin(5);
    // With mirrored margins, the horizontal offset depends on the number passed: 1 puts Left at
    // the right margin, 20 × 3.77953 ≈ 75.59 px, and 2 puts it at the left margin, 10 mm; Top is
    // the top margin in pixels in both cases.
    page.SetMirrorMargins(true);
    page.SetMarginOffset(1);
    EXPECT_NEAR(double(page.Left()), 20 * 3.77953, 1e-9);
    EXPECT_NEAR(double(page.Top()), 5 * 3.77953, 1e-9);
    page.SetMarginOffset(2);
    EXPECT_NEAR(double(page.Left()), 10 * 3.77953, 1e-9);
    // ClearMarginOffset sets both offsets back to zero.
    page.ClearMarginOffset();
    EXPECT_EQ(page.Left(), 0);
    EXPECT_EQ(page.Top(), 0);
    // A page count of 0 is read back as 1.
    page.SetPageCount(0);
    EXPECT_EQ(page.PageCount(), 1);
    page.SetPageCount(3);
    EXPECT_EQ(page.PageCount(), 3);
}

TEST(ReportPage, DefaultsComeFromTheVirtualPrinter) {
    // No destination, whatever the machine's scheduler holds: the virtual printer.
    const test::TTestPrinters none(std::vector<std::pair<TPrintDestination, TPrintCapabilities>>{});
    TfrxReportPage page(nullptr);
    page.SetSizeAndDimensions(256, 104, 60);
    // SetDefaults replaces the custom 104 by 60 mm paper with code 9 and with 10 mm left and
    // bottom margins.
    page.SetDefaults();
    EXPECT_EQ(page.LeftMargin(), 10);
    EXPECT_EQ(page.BottomMargin(), 10);
    EXPECT_EQ(page.PaperSize(), 9);
    EXPECT_EQ(page.PaperWidth(), 210);
    EXPECT_EQ(page.Height(), 1123);
}

TEST(ReportPage, StoredSizesAndCodesLoadInDeclaredOrder) {
    TfrxReportPage label(nullptr);
    label.SetPaperWidth(103.99977083L);
    label.SetPaperHeight(152.6L);
    label.SetLeftMargin(3.7L);
    // The saved label must be well-formed XML; reading it back restores the custom code and pixel
    // sizes, and a second save must give the same text, so no value changed on the way through.
    const std::string saved = test::Saved(label);
    EXPECT_EQ(test::XmlLint(saved), "");
    TfrxReportPage loaded(nullptr);
    Load(loaded, saved);
    EXPECT_EQ(loaded.PaperSize(), 256);
    EXPECT_EQ(loaded.Width(), 393);
    EXPECT_EQ(loaded.Height(), 577);
    // 3.7 compares exactly, so the margin text keeps enough digits to read back the same long
    // double.
    EXPECT_EQ(loaded.LeftMargin(), 3.7L);
    EXPECT_EQ(test::Saved(loaded), saved);

    // A standard code read after the sizes replaces them.
    TfrxReportPage standard(nullptr);
    Load(standard, R"(<TfrxReportPage Name="Page1" PaperWidth="104" PaperHeight="60" PaperSize="9"/>)");
    EXPECT_EQ(standard.PaperWidth(), 210);
    EXPECT_EQ(standard.Height(), 1123);
}

TEST(ReportPage, AlignChildrenSizesBandsToThePrintableArea) {
    TfrxReportPage page(nullptr);
    page.SetLeftMargin(10);
    page.SetRightMargin(10);
    page.SetColumns(2);
    auto* header = new TfrxPageHeader(&page);
    header->SetParent(&page);
    auto* data = new TfrxMasterData(&page);
    data->SetParent(&page);
    data->SetLeft(5);
    // Each band is widened to the printable width, 210 - 10 - 10 = 190 mm; the data band takes one
    // of the two columns, 95 mm, while the page header spans the full width.
    page.AlignChildren();
    EXPECT_NEAR(double(header->Width()), 190 * 3.77953, 1e-9);
    EXPECT_NEAR(double(data->Width()), 95 * 3.77953, 1e-9);
    EXPECT_EQ(page.Width(), 794); // back to the paper size
    // Looking up the data band class finds the master data band, and a class with no band on the
    // page gives nullptr.
    EXPECT_EQ(page.FindBand(&TfrxDataBand::StaticClassInfo()), data);
    EXPECT_EQ(page.FindBand(&TfrxPageHeader::StaticClassInfo()), header);
    EXPECT_EQ(page.FindBand(&TfrxOverlay::StaticClassInfo()), nullptr);
}

// Aligning one child alone gives it what aligning all of them does, for the children that the
// others do not move: bands in one column and in two, a view anchored to the page's right (the
// page takes the printable size while it aligns), on a page with its bands mirrored or not.
TEST(ReportPage, AlignChildAlignsAsAlignChildrenDoes) {
    // A fresh page is built for each way of aligning so that both start equal; the view at 600 is
    // anchored top and right, so it moves with the page width.
    const auto page = [](bool columns) {
        auto made = std::make_unique<TfrxReportPage>(nullptr);
        made->SetLeftMargin(10);
        made->SetRightMargin(15);
        made->SetTopMargin(5);
        if (columns)
            made->SetColumns(2);
        auto* header = new TfrxPageHeader(made.get());
        header->SetParent(made.get());
        auto* data = new TfrxMasterData(made.get());
        data->SetParent(made.get());
        data->SetBounds(5, 40, 300, 20);
        auto* anchored = new TfrxView(made.get());
        anchored->SetParent(made.get());
        anchored->SetBounds(600, 700, 50, 20);
        anchored->SetAnchors({fraTop, fraRight});
        return made;
    };
    for (const bool columns : {false, true})
        for (const TfrxMirrorControlModes mirror : {TfrxMirrorControlModes{}, TfrxMirrorControlModes{mcmRTLBands}}) {
            SCOPED_TRACE(std::string(columns ? "columns" : "one column") + (mirror.Empty() ? "" : ", mirrored"));
            // all is aligned in one call and alone child by child in object order; afterwards
            // every child's bounds and the page size must match.
            const auto all = page(columns), alone = page(columns);
            all->AlignChildren(false, mirror);
            for (TfrxComponent* child : alone->Objects().Items())
                alone->AlignChild(*child, false, mirror);
            for (int i = 0; i < all->Objects().Count(); ++i) {
                const TfrxComponent& a = *all->Objects().Get(i);
                const TfrxComponent& b = *alone->Objects().Get(i);
                EXPECT_EQ(a.Left(), b.Left()) << i;
                EXPECT_EQ(a.Top(), b.Top()) << i;
                EXPECT_EQ(a.Width(), b.Width()) << i;
                EXPECT_EQ(a.Height(), b.Height()) << i;
            }
            // The page must end at the same size both ways, since it takes the printable size only
            // while it aligns.
            EXPECT_EQ(alone->Width(), all->Width());
            EXPECT_EQ(alone->Height(), all->Height());
        }
}

// Views are aligned at any depth: inside a view that is not aligned itself but holds others,
// while a band of plain views is left as it is.
TEST(ReportPage, AlignChildrenReachesViewsInsidePlainViews) {
    TfrxReportPage page(nullptr);
    auto* band = new TfrxMasterData(&page);
    band->SetParent(&page);
    auto* box = new TfrxView(band);
    box->SetParent(band);
    // box has no Align of its own, but inner fills it with baClient, so inner becomes 0, 0, 100,
    // 40 while box keeps its Left of 10 and its width of 100.
    box->SetBounds(10, 5, 100, 40);
    auto* inner = new TfrxView(box);
    inner->SetParent(box);
    inner->SetBounds(1, 2, 3, 4);
    inner->SetAlign(baClient);
    auto* plainBand = new TfrxMasterData(&page);
    plainBand->SetParent(&page);
    auto* plain = new TfrxView(plainBand);
    plain->SetParent(plainBand);
    plain->SetBounds(7, 8, 9, 10);
    page.AlignChildren();
    EXPECT_EQ(inner->Left(), 0);
    EXPECT_EQ(inner->Top(), 0);
    EXPECT_EQ(inner->Width(), 100);
    EXPECT_EQ(inner->Height(), 40);
    EXPECT_EQ(box->Left(), 10);
    EXPECT_EQ(box->Width(), 100);
    EXPECT_EQ(plain->Left(), 7);
    EXPECT_EQ(plain->Top(), 8);
    EXPECT_EQ(plain->Width(), 9);
    EXPECT_EQ(plain->Height(), 10);
}

TEST(ReportPage, BackgroundDrawsInsideTheMargins) {
    TfrxReportPage page(nullptr);
    // A 20 mm square is 20 × 3.77953 ≈ 75.6, so 76 px, matching the bitmap; the 5 mm margins are
    // about 18.9 px.
    page.SetSizeAndDimensions(256, 20, 20);
    page.SetLeftMargin(5);
    page.SetTopMargin(5);
    page.SetColor(clBlack);
    auto bitmap = std::make_unique<TBitmap>(76, 76);
    TCanvas canvas(bitmap.get());
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 76, 76));
    // The page is drawn at scale 1 with no offset: pixel 10 lies within the 18.9 px margin and
    // stays white, while pixel 40 is in the coloured area.
    page.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(10, 10), clWhite); // inside the top-left margin
    EXPECT_EQ(canvas.GetPixel(40, 40), clBlack);
    // With the back picture hidden the page colour is not drawn either, so the refilled white
    // stays.
    page.SetBackPictureVisible(false);
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 76, 76));
    page.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(40, 40), clWhite);
}

TEST(DialogPage, ModelWithoutAWindow) {
    // A dialog page keeps form-like defaults, but ShowModal raises EInvalidOperation because there
    // is no window.
    TfrxDialogPage page(nullptr);
    EXPECT_EQ(page.BorderStyle(), bsSizeable);
    EXPECT_EQ(page.Color(), clBtnFace);
    EXPECT_EQ(page.Position(), poScreenCenter);
    EXPECT_EQ(page.Font().GetName(), u"Tahoma");
    EXPECT_TRUE(page.IsSupportsGuidlines());
    EXPECT_THROW(page.ShowModal(), EInvalidOperation);
}

// ---- Bands ------------------------------------------------------------------------------------

template <class T> TClass ClassOf() {
    return &T::StaticClassInfo();
}

struct TBandCase {
    const char* Name;
    TClass (*cls)(); // called when the test runs, not while the program starts
    int number;
    const char16_t* name;
};

class BandOfClass : public ::testing::TestWithParam<TBandCase> {};

TEST_P(BandOfClass, HasItsNumberAndName) {
    const TBandCase& c = GetParam();
    // Each band is made through its class info, then must report its number and name; the null
    // band shares number 0 with the report title.
    std::unique_ptr<TObject> object(c.cls()->Create());
    auto* band = dynamic_cast<TfrxBand*>(object.get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->BandNumber(), c.number);
    EXPECT_EQ(band->BandName(), c.name);
}

const TBandCase kBands[] = {{"ReportTitle", ClassOf<TfrxReportTitle>, 0, u"ReportTitle"},
                            {"PageHeader", ClassOf<TfrxPageHeader>, 2, u"PageHeader"},
                            {"MasterData", ClassOf<TfrxMasterData>, 6, u"MasterData"},
                            {"DataBand4", ClassOf<TfrxDataBand4>, 9, u"Data4"},
                            {"GroupFooter", ClassOf<TfrxGroupFooter>, 13, u"GroupFooter"},
                            {"Overlay", ClassOf<TfrxOverlay>, 17, u"Overlay"},
                            {"NullBand", ClassOf<TfrxNullBand>, 0, u"Null"}};
INSTANTIATE_TEST_SUITE_P(Rows, BandOfClass, ::testing::ValuesIn(kBands), test::RowName());

TEST(Band, PageFooterPrintsOnTheLastPageOnly) {
    TfrxPageFooter footer(nullptr);
    // PrintOnLastPage and PrintOnSinglePage are plain fields, set by the constructor.
    EXPECT_TRUE(footer.PrintOnLastPage);
    EXPECT_FALSE(footer.PrintOnSinglePage);
}

TEST(Band, CircularChildChainsAreRefused) {
    // The expected text is taken from the resource strings rather than written out.
    const String message = frxResourcesInstance().Get(u"clCirRefNotAllow");
    TfrxChild a(nullptr), b(nullptr), c(nullptr);
    a.SetChild(&b);
    b.SetChild(&c);
    try {
        // Closing a → b → c back to a is caught along the whole chain, not just one step, and the
        // refused call leaves c without a child.
        c.SetChild(&a);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(c.Child(), nullptr);
    // A loop of two bands is refused in the same way.
    TfrxChild d(nullptr), e(nullptr);
    d.SetChild(&e);
    EXPECT_THROW(e.SetChild(&d), Exception);
    EXPECT_EQ(e.Child(), nullptr);
    // A band as its own child would be printed for ever.
    EXPECT_THROW(b.SetChild(&b), Exception);
    // The refused self-link leaves b's existing child c in place.
    EXPECT_EQ(b.Child(), &c);
}

TEST(Band, FreedChildIsForgotten) {
    TfrxMasterData master(nullptr);
    {
        // The child is freed at the end of this block, after which the master's link must read
        // nullptr rather than point at the freed band.
        TfrxChild child(nullptr);
        master.SetChild(&child);
        EXPECT_EQ(master.Child(), &child);
    }
    EXPECT_EQ(master.Child(), nullptr);
}

TEST(Band, DotMatrixGridAndColumns) {
    TfrxDMPPage dotPage(nullptr);
    auto* band = new TfrxMasterData(&dotPage);
    band->SetParent(&dotPage);
    // On a dot-matrix page, band positions snap to a grid: 40 becomes 34 and 25 becomes 17, which
    // are two and one multiples of 17, and 20 becomes 19.2, two multiples of 9.6.
    band->SetTop(40);
    band->SetHeight(25);
    band->SetLeft(20);
    EXPECT_EQ(band->Top(), 34);
    EXPECT_EQ(band->Height(), 17);
    EXPECT_NEAR(double(band->Left()), 19.2, 1e-12);

    TfrxReportPage page(nullptr);
    auto* data = new TfrxMasterData(&page);
    data->SetParent(&page);
    // On a plain report page no snapping happens.
    data->SetTop(40);
    EXPECT_EQ(data->Top(), 40);
    data->SetColumns(2);
    data->SetColumnWidth(100);
    data->SetColumnGap(10);
    // Column 2 of 2 starts one column width plus the gap along: (100 + 10) × (2 - 1) = 110.
    data->SetCurColumn(2);
    EXPECT_EQ(data->Left(), 110);
    data->MaxY = 50;
    // Column 3 is beyond the two columns, so it wraps to column 1 at Left 0 and resets MaxY to 0.
    data->SetCurColumn(3);
    EXPECT_EQ(data->CurColumn(), 1);
    EXPECT_EQ(data->Left(), 0);
    EXPECT_EQ(data->MaxY, 0);
}

TEST(Band, StoredBandsReadBackHorizontalWithTheirChild) {
    TfrxReportPage page(nullptr);
    page.SetName(u"Page1");
    // The header is stored with Vertical True but reads back false; Child names Child1, which
    // comes later in the text, yet the link is in place after loading.
    Load(page, R"(<TfrxReportPage Name="Page1" PaperWidth="104" PaperHeight="60" PaperSize="256">)"
               R"(<TfrxPageHeader Name="PageHeader1" Top="10" Height="20" Vertical="True" Child="Child1"/>)"
               R"(<TfrxChild Name="Child1" Top="40" Height="10"/>)"
               R"(<TfrxMasterData Name="MasterData1" Top="60" Height="20" RowCount="1"/></TfrxReportPage>)");
    auto* header = dynamic_cast<TfrxPageHeader*>(page.FindObject(String(u"PageHeader1")));
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->Vertical());
    ASSERT_NE(header->Child(), nullptr);
    EXPECT_EQ(header->Child()->Name(), u"Child1");
    auto* master = dynamic_cast<TfrxMasterData*>(page.FindObject(String(u"MasterData1")));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->RowCount(), 1);
    EXPECT_EQ(master->Top(), 60);
}

TEST(Band, DataBandDataSets) {
    TfrxMasterData band(nullptr);
    // A band with no data set uses a virtual one, and a RowCount of 3 becomes a count range of 3.
    EXPECT_EQ(band.VirtualDataSet()->RangeEnd(), reCount);
    band.SetRowCount(3);
    EXPECT_EQ(band.VirtualDataSet()->RangeEndCount(), 3);
    {
        TfrxUserDataSet set(nullptr);
        set.SetUserName(u"Parcels");
        // The band reads its name from the set's user name, so a rename shows at once; once the
        // set is freed, the band drops the pointer but keeps the name it had when linked, Parcels,
        // not the later rename.
        band.SetDataSet(&set);
        EXPECT_EQ(band.DataSetName(), u"Parcels");
        set.SetUserName(u"Renamed");
        EXPECT_EQ(band.DataSetName(), u"Renamed");
    }
    EXPECT_EQ(band.DataSet(), nullptr);
    EXPECT_EQ(band.DataSetName(), u"Parcels");

    // The lookup by name is done inside a report, after the foundation, the script engine and the
    // model are set up.
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    auto* set = new TfrxUserDataSet(&report);
    set->SetUserName(u"Lines");
    auto* page = new TfrxReportPage(&report);
    page->SetParent(&report);
    auto* data = new TfrxMasterData(page);
    data->SetParent(page);
    // SetDataSetName finds the set in the report by its user name, and the page follows a rename
    // just as a band does.
    data->SetDataSetName(u"Lines");
    EXPECT_EQ(data->DataSet(), set);
    page->SetDataSetName(u"Lines");
    EXPECT_EQ(page->DataSet(), set);
    set->SetUserName(u"Lines2");
    EXPECT_EQ(page->DataSetName(), u"Lines2");
    // An unknown name gives no set but keeps the name as it was given.
    data->SetDataSetName(u"Missing");
    EXPECT_EQ(data->DataSet(), nullptr);
    EXPECT_EQ(data->DataSetName(), u"Missing");
    // Deleting the set clears the page's pointer, and its name falls back to Lines, the name it
    // was linked by.
    delete set;
    EXPECT_EQ(page->DataSet(), nullptr);
    EXPECT_EQ(page->DataSetName(), u"Lines");
}

TEST(Band, HitTestWidensTheBox) {
    TfrxMasterData band(nullptr);
    band.SetBounds(0, 100, 200, 20);
    // BandDesignHeader extends the hit area above the top of 100: y 86 is inside and 84 is not; to
    // the right, x 202 still hits at one past the bottom edge, while x 203 does not.
    band.BandDesignHeader = 15;
    EXPECT_TRUE(band.IsContain(100, 86));
    EXPECT_FALSE(band.IsContain(100, 84));
    EXPECT_TRUE(band.IsContain(202, 121));
    EXPECT_FALSE(band.IsContain(203, 110));
    // A band of zero size still has a small hit area around its corner.
    band.SetBounds(0, 100, 0, 0);
    EXPECT_TRUE(band.IsContain(-4, 105));
    EXPECT_FALSE(band.IsContain(0, 106));
}

TEST(Band, GroupHeaderDiffWritesTheDrillName) {
    TfrxGroupHeader a(nullptr), b(nullptr);
    // With DrillDown off, DrillName is not written at all; once it is on, the value is written
    // with < escaped as a numeric entity.
    EXPECT_EQ(a.Diff(&b).find(u"DrillName"), String::npos);
    a.DrillDown = true;
    a.DrillName = u"a<b";
    const String diff = a.Diff(&b);
    EXPECT_NE(diff.find(u" DrillName=\"a&#60;b\""), String::npos) << StringToUtf8(diff);
}

TEST(Subreport, PageLinkBothWays) {
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    {
        TfrxSubreport sub(nullptr);
        // A new subreport is silver and is not visible in preview.
        EXPECT_EQ(sub.Color(), clSilver);
        EXPECT_FALSE(sub.frComponentStyle().Contains(csPreviewVisible));
        // SetPage links both ways: destroying the subreport at the end of the block clears the
        // page's side, and freeing the page clears the subreport's side.
        sub.SetPage(page.get());
        EXPECT_EQ(page->SubReport(), &sub);
        EXPECT_TRUE(page->IsSubReport());
    }
    EXPECT_FALSE(page->IsSubReport());
    TfrxSubreport sub(nullptr);
    sub.SetPage(page.get());
    page.reset();
    EXPECT_EQ(sub.Page(), nullptr);
}

// Two subreports among a page's own objects both show that page: the page is freed with them, and
// neither reaches into the freed page on its way out.
TEST(Subreport, PageFreedWithTwoOfItsOwnSubreportsShowingIt) {
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    auto* band = new TfrxMasterData(nullptr);
    band->SetParent(page.get());
    // Each subreport linked to the page becomes its SubReport, replacing the previous one.
    for (int i = 0; i < 2; ++i) {
        auto* sub = new TfrxSubreport(nullptr);
        sub->SetParent(band);
        sub->SetPage(page.get());
        EXPECT_EQ(page->SubReport(), sub);
    }
    // outside is not among the page's objects, so it outlives the page and must find its Page
    // cleared.
    TfrxSubreport outside(nullptr);
    outside.SetPage(page.get());
    page.reset();
    EXPECT_EQ(outside.Page(), nullptr);
}

} // namespace
} // namespace vgl
