// The dot-matrix objects: snapping to cells, the page in whole cells, printer codes, the text
// that fits, the styles a page hands down, measuring in the cell font (checked against the font
// files), the frame half a cell outside, the engine's extra line, storage and prepared pages,
// and registration.

#include "report/model/dot_matrix_objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_page.h"
#include "report/model/engine.h"
#include "report/model/object_registries.h"
#include "report/model/outline.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// Shared fixture for every dot-matrix test; its suite setup runs once before the first test of
// each suite derived from it.
class DotMatrix : public ::testing::Test {
protected:
    // Brings up the foundation, the script engine, the report model and the label fonts. The
    // registration test finalizes the model mid-run and initializes it again before it ends, so
    // later tests still find the dot-matrix classes registered.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
};

// Creates a T owned by parent, then gives it a name, a parent and bounds, in that order. Because
// the parent is set first, SetBounds already snaps on a dot-matrix page: a band given top 40 reads
// 34. Setting the bounds before the parent leaves them off the grid.
template <class T>
T* Add(TfrxComponent* parent, const String& name, long double l, long double t, long double w, long double h) {
    auto* c = new T(parent);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
}

// ---- Geometry ----------------------------------------------------------------------------------

struct TGeometryCase {
    const char* Name;
    // Computes the value when the row runs, so each object is built inside the test, after suite
    // setup.
    std::function<long double()> Actual;
    // Compared with the actual value within 1e-9.
    long double Expected;
};

class DotMatrixGeometry : public DotMatrix, public ::testing::WithParamInterface<TGeometryCase> {};

TEST_P(DotMatrixGeometry, SnapsToCells) {
    EXPECT_NEAR(double(GetParam().Actual()), double(GetParam().Expected), 1e-9);
}

// Sets the alignment before the left edge and reads the edge back. 14 (1.46 cells) gives one cell,
// 9.6, and 19 (1.98 cells) also gives 9.6, so the left edge is cut down to whole cells with or
// without right alignment.
long double MemoLeft(long double x, TfrxAlign align) {
    TfrxDMPMemoView memo(nullptr);
    memo.SetAlign(align);
    memo.SetLeft(x);
    return memo.Left();
}

// A line's left snaps to the middle of a cell: 14 gives 1.5 cells, 14.4, and -14 gives -14.4,
// symmetric about zero.
long double LineLeft(long double x) {
    TfrxDMPLineView line(nullptr);
    line.SetLeft(x);
    return line.Left();
}

// Places a command at (14, 20); its left snaps to 9.6 and its top to one line, 17, since 20 / 17
// is about 1.18.
TfrxDMPCommand& Command(TfrxDMPCommand& command) {
    command.SetLeft(14);
    command.SetTop(20);
    return command;
}

// Reads a value from a page after SetDefaults: 82 cells by 66 lines, with one cell of margin on
// each side and one line at top and at bottom.
long double Defaulted(const std::function<long double(TfrxDMPPage&)>& read) {
    TfrxDMPPage page(nullptr);
    page.SetDefaults();
    return read(page);
}

// Reads a value from a page set to paper size 9, which is 83 cells by 66 lines and keeps 9 as its
// paper size.
long double Paper9(const std::function<long double(TfrxDMPPage&)>& read) {
    TfrxDMPPage page(nullptr);
    page.SetPaperSize(9);
    return read(page);
}

const TGeometryCase kGeometry[] = {
    {"MemoLeft", [] { return MemoLeft(14, baNone); }, 9.6L},
    {"MemoLeftRightAligned", [] { return MemoLeft(14, baRight); }, 9.6L},
    {"MemoLeftRightAlignedTruncates", [] { return MemoLeft(19, baRight); }, 9.6L},
    {"MemoTopAndSize",
     [] {
         // Top 30 (1.76 lines) becomes 34, width 100 (10.4 cells) becomes 96 and height 30 becomes
         // 34. The three are packed as Top * 10000 + Width * 100 + Height, which keeps them apart
         // while width and height stay under 100.
         TfrxDMPMemoView memo(nullptr);
         memo.SetBounds(0, 30, 100, 30);
         return memo.Top() * 10000 + memo.Width() * 100 + memo.Height();
     },
     34 * 10000 + 96 * 100 + 34},
    {"LineLeft", [] { return LineLeft(14); }, 14.4L},
    {"LineLeftNegative", [] { return LineLeft(-14); }, -14.4L},
    {"LineTopAndWidth",
     [] {
         // Top 20 snaps to 25.5, the middle of the second line (1.5 * 17), and width 14 to one
         // cell, 9.6; packed as Top * 1000 + Width, that is 25509.6.
         TfrxDMPLineView line(nullptr);
         line.SetTop(20);
         line.SetWidth(14);
         return line.Top() * 1000 + line.Width();
     },
     25.5L * 1000 + 9.6L},
    {"CommandLeft",
     [] {
         TfrxDMPCommand c(nullptr);
         return Command(c).Left();
     },
     9.6L},
    {"CommandTop",
     [] {
         TfrxDMPCommand c(nullptr);
         return Command(c).Top();
     },
     17},
    {"DefaultPaperIs82Cells", [] { return Defaulted([](TfrxDMPPage& p) { return p.PaperWidth() * fr01cm / 9.6L; }); },
     82},
    {"DefaultPaperWidth", [] { return Defaulted([](TfrxDMPPage& p) { return p.PaperWidth(); }); }, 82 * 9.6L / fr01cm},
    {"DefaultPaperIs66Lines", [] { return Defaulted([](TfrxDMPPage& p) { return p.PaperHeight() * fr01cm / 17; }); },
     66},
    {"DefaultSideMargins", [] { return Defaulted([](TfrxDMPPage& p) { return p.LeftMargin() + p.RightMargin(); }); },
     2 * 9.6L / fr01cm},
    {"DefaultTopAndBottomMargins",
     [] { return Defaulted([](TfrxDMPPage& p) { return p.TopMargin() + p.BottomMargin(); }); }, 2 * 17 / fr01cm},
    {"PaperSize9Width", [] { return Paper9([](TfrxDMPPage& p) { return p.PaperWidth(); }); }, 83 * 9.6L / fr01cm},
    {"PaperSize9Height", [] { return Paper9([](TfrxDMPPage& p) { return p.PaperHeight(); }); }, 66 * 17 / fr01cm},
    {"PaperSize9StaysStandard", [] { return Paper9([](TfrxDMPPage& p) { return p.PaperSize(); }); }, 9},
    {"BandTopOnADotMatrixPage",
     [] {
         // The band is added with the page as its parent, so SetTop(40) snaps: 40 / 17 is about
         // 2.35 lines, giving 2 lines, 34.
         TfrxDMPPage page(nullptr);
         auto* band = Add<TfrxMasterData>(&page, u"Band1", 0, 0, 100, 17);
         band->SetTop(40);
         return band->Top();
     },
     34},
};
INSTANTIATE_TEST_SUITE_P(Rows, DotMatrixGeometry, ::testing::ValuesIn(kGeometry), test::RowName());

// A printed band gets back every bound the print moved, however little (1 and 2 differ in their
// exponent alone, -1 in its sign alone); on a dot-matrix page every bound is set again, so that
// one left off the grid is snapped as before.
TEST_F(DotMatrix, APrintedBandGetsItsBoundsBack) {
    // Every bound is moved alone to each value, and EXPECT_EQ compares exactly. The last value
    // stays distinct from 1 only where long double carries a 64-bit mantissa.
    for (const long double moved : {2.0L, -1.0L, 1.0L + 0x1p-63L})
        for (int bound = 0; bound < 4; ++bound) {
            SCOPED_TRACE(testing::Message() << "bound " << bound << " moved to " << double(moved));
            // An ordinary report page, where nothing snaps, so the bounds read back must be
            // exactly 1.
            TfrxReportPage page(nullptr);
            auto* band = Add<TfrxMasterData>(&page, u"Band1", 1, 1, 1, 1);
            band->BeforePrint();
            const long double b[4] = {bound == 0 ? moved : 1, bound == 1 ? moved : 1, bound == 2 ? moved : 1,
                                      bound == 3 ? moved : 1};
            band->SetBounds(b[0], b[1], b[2], b[3]);
            band->AfterPrint();
            EXPECT_EQ(band->Left(), 1);
            EXPECT_EQ(band->Top(), 1);
            EXPECT_EQ(band->Width(), 1);
            EXPECT_EQ(band->Height(), 1);
        }
    // The bounds are set before the parent, so top 40 stays 40 until AfterPrint sets it again on
    // the dot-matrix page and it snaps to 2 lines, 34.
    TfrxDMPPage page(nullptr);
    auto* band = new TfrxMasterData(nullptr);
    band->SetBounds(0, 40, 96, 17); // off the grid: no page snapped it
    band->SetParent(&page);
    band->BeforePrint();
    band->AfterPrint();
    EXPECT_EQ(band->Top(), 34);
}

TEST_F(DotMatrix, PageSizesInMillimetres) {
    TfrxDMPPage page(nullptr);
    page.SetDefaults();
    EXPECT_NEAR(double(page.PaperWidth()), 208.3, 0.03);
    EXPECT_NEAR(double(page.LeftMargin()), 2.54, 0.001);
    EXPECT_NEAR(double(page.TopMargin()), 4.498, 0.001);
    // Size 9 is 83 cells, 796.8 units or about 210.82 mm, and 66 lines, 1122 units or about 296.86
    // mm.
    page.SetPaperSize(9);
    EXPECT_NEAR(double(page.PaperWidth()), 210.82, 0.005);
    EXPECT_NEAR(double(page.PaperHeight()), 296.86, 0.005);
    // The page's own Width is the paper width in units rounded half to even, here 796.8 to 797.
    EXPECT_EQ(page.Width(), RoundHalfEven(page.PaperWidth() * fr01cm));
    // A memo's bounds given directly are not snapped.
    TfrxDMPMemoView memo(nullptr);
    // SetBoundsDirect goes around the snapping setters; otherwise left 14 would become 9.6 and
    // height 40 would become 34.
    memo.SetBoundsDirect(14, 20, 30, 40);
    EXPECT_EQ(memo.Left(), 14);
    EXPECT_EQ(memo.Height(), 40);
}

// ---- Printer codes -----------------------------------------------------------------------------

struct TCodeCase {
    const char* Name;
    // Printer-code text, as #-prefixed decimal numbers or as pairs of hexadecimal digits.
    String Command;
    String Expected; // "!" for EConvertError
};

class DotMatrixCodes : public DotMatrix, public ::testing::WithParamInterface<TCodeCase> {};

// ToChr turns the command text into a string of byte-valued characters or throws EConvertError;
// the "!" marker selects which check applies.
TEST_P(DotMatrixCodes, ToChr) {
    TfrxDMPCommand command(nullptr);
    command.SetCommand(GetParam().Command);
    if (GetParam().Expected == u"!")
        EXPECT_THROW(command.ToChr(), EConvertError);
    else
        EXPECT_EQ(command.ToChr(), GetParam().Expected);
}

// Decimal codes are #-prefixed numbers from 0 to 255, and hexadecimal codes are digit pairs. An
// odd final hex digit is dropped, so "1B4" gives the one byte 27, and an empty command gives an
// empty string. A non-digit, a value above 255 or a negative number throws.
const TCodeCase kCodes[] = {
    {"Decimal", u"#27#64", String{27, 64}},
    {"Hexadecimal", u"1B40", String{27, 64}},
    {"HexadecimalLastDigitDropped", u"1B4", String{27}},
    {"HighestByte", u"#255", String{255}},
    {"Empty", u"", u""},
    {"MalformedDecimal", u"#2x#", u"!"},
    {"DecimalAboveAByte", u"#300#", u"!"},
    {"NegativeDecimal", u"#-1", u"!"},
    {"MalformedHexadecimal", u"1G", u"!"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DotMatrixCodes, ::testing::ValuesIn(kCodes), test::RowName());

// ---- Text ----------------------------------------------------------------------------------------

TEST_F(DotMatrix, OutBoundTextIsTheLinesThatFit) {
    // A memo three cells wide and two lines high holds three lines of six characters.
    // GetoutBoundText keeps the first three characters of the first two lines, each ended with CR
    // LF.
    TfrxDMPMemoView memo(nullptr);
    memo.SetText(u"abcdef\r\nghijkl\r\nmnopqr");
    memo.SetBounds(0, 0, 3 * 9.6L, 34);
    EXPECT_EQ(memo.GetoutBoundText(), u"abc\r\nghi\r\n");
    // Five lines of room take all three text lines, still cut to three characters each.
    memo.SetHeight(5 * 17);
    EXPECT_EQ(memo.GetoutBoundText(), u"abc\r\nghi\r\nmno\r\n");
}

TEST_F(DotMatrix, WidthsAreWholeCellsInEveryStyle) {
    // The cell faces advance 1229/2048 em in every style, by the font files themselves.
    const test::TShellResult advances =
        test::RunShell(std::string("/usr/bin/python3 ") + VGL_TEST_DATA_DIR + "/cell_font_advances.py 2>&1");
    ASSERT_TRUE(advances.Ok()) << advances.Output;
    EXPECT_EQ(advances.Output, "LiberationMono-Regular.ttf 1229/2048\nLiberationMono-Bold.ttf 1229/2048\n"
                               "LiberationMono-Italic.ttf 1229/2048\nLiberationMono-BoldItalic.ttf 1229/2048\n");
    // The four combinations of bold and italic, the empty set being the regular face.
    const TfrxDMPFontStyles styles[] = {{}, {fsxBold}, {fsxItalic}, {fsxBold, fsxItalic}};
    for (const TfrxDMPFontStyles style : styles) {
        TfrxDMPMemoView memo(nullptr);
        memo.SetFontStyle(style);
        // A real face of that style, not a simulated one.
        const TFontMatch match = FindFont(memo.Font().Data());
        EXPECT_TRUE(match.FamilyFound && !match.SimulatedBold && !match.SimulatedItalic) << style.Bits();
        // A width of n characters is n cells, within 1e-9, in every style, from one character up
        // to a full 80-cell line.
        for (int n : {1, 10, 80}) {
            memo.SetText(String(std::size_t(n), u'W'));
            EXPECT_NEAR(double(memo.CalcWidth()), n * 9.6, 1e-9) << style.Bits() << " " << n;
        }
    }
    // The height counts text lines at 17 each: three lines give 51, beyond the memo's one-line
    // height of 17.
    TfrxDMPMemoView memo(nullptr);
    memo.SetBounds(0, 0, 96, 17);
    memo.SetText(u"one\r\ntwo\r\nthree");
    EXPECT_EQ(memo.CalcHeight(), 51);
}

// ---- Styles --------------------------------------------------------------------------------------

TEST_F(DotMatrix, APagesStylesReachItsObjectsThatFollowTheirParent) {
    // The memo and line follow the page's style as it changes. The memo whose style was set on
    // itself has stopped following, with ParentFont false, and keeps underline through both page
    // styles.
    TfrxDMPPage page(nullptr);
    auto* band = Add<TfrxMasterData>(&page, u"Band1", 0, 0, 300, 34);
    auto* memo = Add<TfrxDMPMemoView>(band, u"Memo1", 0, 0, 96, 17);
    auto* line = Add<TfrxDMPLineView>(band, u"Line1", 0, 0, 96, 0);
    auto* own = Add<TfrxDMPMemoView>(band, u"Own", 0, 17, 96, 17);
    own->SetFontStyle({fsxUnderline});
    EXPECT_FALSE(own->ParentFont());
    // Two different styles in turn show that the followers take each change, not only the first.
    for (const TfrxDMPFontStyles style : {TfrxDMPFontStyles{fsxBold, fsxCondensed}, TfrxDMPFontStyles{fsxItalic}}) {
        page.SetFontStyle(style);
        EXPECT_EQ(memo->FontStyle(), style);
        EXPECT_EQ(line->FontStyle(), style);
        EXPECT_TRUE(memo->ParentFont());
        // The style bits map onto the display font's bold and italic, while the face name stays
        // Courier New whatever the style.
        EXPECT_EQ(memo->Font().GetStyle().Contains(fsBold), style.Contains(fsxBold));
        EXPECT_EQ(memo->Font().GetStyle().Contains(fsItalic), style.Contains(fsxItalic));
        EXPECT_EQ(memo->Font().GetName(), u"Courier New");
        EXPECT_EQ(own->FontStyle(), TfrxDMPFontStyles{fsxUnderline});
    }
    // FontStyle is stored only for an object that does not follow its parent.
    EXPECT_EQ(test::Saved(*memo).find("FontStyle"), std::string::npos);
    // The memo with its own style stores its style bits, 4 for underline alone, and ParentFont
    // False.
    EXPECT_NE(test::Saved(*own).find("FontStyle=\"4\""), std::string::npos) << test::Saved(*own);
    EXPECT_NE(test::Saved(*own).find("ParentFont=\"False\""), std::string::npos);
}

// ---- Drawing -------------------------------------------------------------------------------------

TEST_F(DotMatrix, TheFrameLiesHalfACellOutside) {
    // A white 260 by 180 bitmap, so that drawn frame pixels show black against it.
    TBitmap bitmap(260, 180);
    TCanvas canvas(&bitmap);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 260, 180));
    TfrxDMPMemoView memo(nullptr);
    // Two cells in, one line down, four cells wide and one line high, drawn at scale 3.125. The
    // box runs from 19.2 * 3.125 = 60 to 57.6 * 3.125 = 180 across, and from 53 to 106 down.
    memo.SetBounds(19.2L, 17, 38.4L, 17);
    memo.Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    // No fill colour, so pixels at the box's own edges can be checked to be white.
    memo.SetColor(clNone);
    memo.Draw(canvas, 3.125L, 3.125L, 0, 0);
    // The box is (60, 53)-(180, 106); the frame (45, 27)-(195, 133).
    const int middleY = 80, middleX = 120;
    // Half a cell is 4.8 * 3.125 = 15 units across, putting the side frame lines at 45 and 195.
    // Half a line is 8.5 * 3.125 = 26.56 down, putting the top and bottom lines at 27 and 133.
    EXPECT_EQ(canvas.GetPixel(45, middleY), clBlack);
    EXPECT_EQ(canvas.GetPixel(195, middleY), clBlack);
    EXPECT_EQ(canvas.GetPixel(middleX, 27), clBlack);
    EXPECT_EQ(canvas.GetPixel(middleX, 133), clBlack);
    // The box's own edges stay white, as do points just outside the frame (40 across, 139 down).
    for (const TPoint p : {Point(60, middleY), Point(180, middleY), Point(middleX, 53), Point(middleX, 106),
                           Point(40, middleY), Point(middleX, 139)})
        EXPECT_EQ(canvas.GetPixel(p.X, p.Y), clWhite) << p.X << "," << p.Y;
    // The object keeps its own device rectangle.
    EXPECT_EQ(memo.X(), 60);
    EXPECT_EQ(memo.Y1(), 106);
}

// ---- Layout --------------------------------------------------------------------------------------

class TEngineScope {
public:
    // Installs the real engine, preview-pages store and outline factories, keeping each factory
    // the setter hands back.
    TEngineScope() {
        FEngine = SetEngineClass([](TfrxComponent* report) -> std::unique_ptr<TfrxCustomEngine> {
            return std::make_unique<TfrxEngine>(report);
        });
        FPages = SetPreviewPagesClass(CreateTfrxPreviewPages);
        FOutline = SetOutlineClass([](TfrxCustomPreviewPages* pages) -> std::unique_ptr<TfrxCustomOutline> {
            return std::make_unique<TfrxOutline>(pages);
        });
    }
    // Puts the kept factories back, so a test leaves the global services as it found them.
    ~TEngineScope() {
        SetEngineClass(std::move(FEngine));
        SetPreviewPagesClass(std::move(FPages));
        SetOutlineClass(std::move(FOutline));
    }
    // Copying is deleted, because two copies would each restore the same saved factories.
    TEngineScope(const TEngineScope&) = delete;
    TEngineScope& operator=(const TEngineScope&) = delete;

private:
    TfrxEngineFactory FEngine;
    TfrxPreviewPagesFactory FPages;
    TfrxOutlineFactory FOutline;
};

/// A dot-matrix report: a page of cells with a data band holding two memos (one framed below,
/// one that reaches the band's bottom), a line and a printer command.
struct TDotMatrixReport {
    // Builds the report in code: silent mode, a dot-matrix report with a data page, and a cell
    // page with the default 82 by 66 size.
    TDotMatrixReport() {
        Report.EngineOptions()->SetSilentMode(true);
        Report.SetDotMatrixReport(true);
        Add<TfrxDataPage>(&Report, u"Data", 0, 0, 1000, 1000);
        Page = new TfrxDMPPage(&Report);
        Page->SetName(u"Page1");
        Page->SetParent(&Report);
        Page->SetDefaults();
        // A band two lines high (34), printed once and Stretched, so it can grow to fit its lowest
        // object and that object's frame.
        Band = Add<TfrxMasterData>(Page, u"Band1", 0, 0, 700, 34);
        Band->SetRowCount(1);
        Band->Stretched = true;
        // Memo1 at cell 2 on the band's second line ends at 34, the band's bottom, and has a frame
        // below it.
        Memo = Add<TfrxDMPMemoView>(Band, u"Memo1", 19.2L, 17, 96, 17);
        Memo->SetText(u"Parcel 0815");
        Memo->Frame()->SetTyp({ftBottom});
        // Tall starts at cell 20 with smMaxHeight, so it is stretched down toward the band's
        // bottom.
        Tall = Add<TfrxDMPMemoView>(Band, u"Tall", 192, 0, 96, 17);
        Tall->SetText(u"Side");
        Tall->Frame()->SetTyp({ftBottom});
        Tall->SetStretchMode(smMaxHeight);
        // The line at 0,0 snaps to the middle of the first cell and the first line, 4.8 and 8.5,
        // as the prepared pages show.
        Add<TfrxDMPLineView>(Band, u"Line1", 0, 0, 288, 0);
        // The command at 300 snaps to 31 cells, 297.6; its code uses the decimal form from the
        // codes table.
        Add<TfrxDMPCommand>(Band, u"Cmd1", 300, 0, 20, 17)->SetCommand(u"#27#64");
    }
    TfrxReport Report;
    TfrxDMPPage* Page;
    TfrxMasterData* Band;
    TfrxDMPMemoView* Memo;
    TfrxDMPMemoView* Tall;
};

TEST_F(DotMatrix, AFramedMemoEndingABandAddsALine) {
    TEngineScope engine;
    // The same report twice, once with bottom frames on both memos and once with none, each built
    // fresh.
    for (const bool framed : {true, false}) {
        TDotMatrixReport dmp;
        if (!framed) {
            dmp.Memo->Frame()->SetTyp({});
            dmp.Tall->Frame()->SetTyp({});
        }
        ASSERT_TRUE(dmp.Report.PrepareReport()) << StringToUtf8(dmp.Report.Errors().Text());
        // The first prepared page, from the concrete store that the engine scope installed.
        TfrxComponent* prepared = dynamic_cast<TfrxPreviewPages&>(*dmp.Report.PreviewPages()).GetPage(0);
        ASSERT_NE(prepared, nullptr);
        // The lowest object ends at 34; its bottom line takes one more line, and a memo reaching
        // the band's bottom ends that line above it.
        EXPECT_EQ(prepared->FindObject(String(u"Band1"))->Height(), framed ? 51 : 34);
        // Framed, Tall reaches the band's bottom less its top (0) and one line for its frame, 51 -
        // 0 - 17 = 34; unframed, it reaches the unchanged band bottom, also 34.
        EXPECT_EQ(prepared->FindObject(String(u"Tall"))->Height(), framed ? 51 - 0 - 17 : 34);
    }
}

TEST_F(DotMatrix, AReportSavesLoadsAndPreparesAsDotMatrixPages) {
    TEngineScope engine;
    TDotMatrixReport dmp;
    // Bold on the page is checked on both prepared copies at the end, so the style must survive
    // saving, loading and preparing.
    dmp.Page->SetFontStyle({fsxBold});
    const std::string saved = test::Saved(dmp.Report);
    // The saved template must be well-formed XML and contain a TfrxDMPPage element.
    EXPECT_EQ(test::XmlLint(saved), "");
    EXPECT_NE(saved.find("<TfrxDMPPage "), std::string::npos);
    TfrxReport loaded;
    loaded.EngineOptions()->SetSilentMode(true);
    TMemoryStream in;
    // The template is loaded from the saved bytes and must save to exactly the same text.
    in.WriteBuffer(saved.data(), std::int64_t(saved.size()));
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    EXPECT_EQ(test::Saved(loaded), saved);

    ASSERT_TRUE(loaded.PrepareReport()) << StringToUtf8(loaded.Errors().Text());
    auto& pages = dynamic_cast<TfrxPreviewPages&>(*loaded.PreviewPages());
    TMemoryStream prepared;
    // The prepared pages are saved to a stream and read into a second report's store.
    pages.SaveToStream(prepared);
    // Read back from the store and from a stored prepared report alike.
    TfrxReport other;
    other.EngineOptions()->SetSilentMode(true);
    prepared.SetPosition(0);
    auto& otherPages = dynamic_cast<TfrxPreviewPages&>(*other.PreviewPages());
    otherPages.LoadFromStream(prepared);
    // Both stores must give a dot-matrix page in bold with 82 cells, its objects at their snapped
    // places, the memo's text ending in a line break, and the command's two bytes.
    for (TfrxPreviewPages* store : {&pages, &otherPages}) {
        auto* page = dynamic_cast<TfrxDMPPage*>(store->GetPage(0));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->FontStyle(), TfrxDMPFontStyles{fsxBold});
        EXPECT_NEAR(double(page->PaperWidth() * fr01cm / 9.6L), 82, 1e-9);
        auto* memo = dynamic_cast<TfrxDMPMemoView*>(page->FindObject(String(u"Memo1")));
        ASSERT_NE(memo, nullptr);
        EXPECT_NEAR(double(memo->Left()), 19.2, 1e-9);
        EXPECT_EQ(memo->Text(), u"Parcel 0815\r\n");
        auto* line = dynamic_cast<TfrxDMPLineView*>(page->FindObject(String(u"Line1")));
        ASSERT_NE(line, nullptr);
        EXPECT_NEAR(double(line->Left()), 4.8, 1e-9);
        EXPECT_EQ(line->Top(), 8.5);
        auto* command = dynamic_cast<TfrxDMPCommand*>(page->FindObject(String(u"Cmd1")));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->ToChr(), (String{27, 64}));
        EXPECT_NEAR(double(command->Left()), 297.6, 1e-9);
    }
}

// ---- Registration --------------------------------------------------------------------------------

TEST_F(DotMatrix, RegisteredOnceWithTheDotMatrixCategory) {
    // The three dot-matrix object classes, matched by position with their expected button image
    // indexes.
    const TClass classes[] = {&TfrxDMPMemoView::StaticClassInfo(), &TfrxDMPLineView::StaticClassInfo(),
                              &TfrxDMPCommand::StaticClassInfo()};
    const int images[] = {2, 5, 21};
    // Counts each class's entries in the object collection: exactly one, in the dot-matrix
    // category, with no flags and its own image. The page class must also be found by name.
    auto check = [&] {
        for (std::size_t i = 0; i < std::size(classes); ++i) {
            int found = 0;
            for (const TfrxObjectItem& item : GetObjectCollection().Items())
                if (item.ClassRef == classes[i]) {
                    ++found;
                    EXPECT_EQ(item.Category, TfrxObjectCategories{ctDMP});
                    EXPECT_EQ(item.Flags, 0);
                    EXPECT_EQ(item.ButtonImageIndex, images[i]);
                }
            EXPECT_EQ(found, 1) << StringToUtf8(classes[i]->Name());
        }
        EXPECT_EQ(GetClass(u"TfrxDMPPage"), &TfrxDMPPage::StaticClassInfo());
    };
    check();
    // Initializing again and registering again each leave every class listed once, and so does
    // UnregisterDMPObjects.
    InitializeReportModel();
    RegisterDMPObjects();
    check();
    UnregisterDMPObjects();
    check();
    // Shut-down takes them out; the next start-up puts them back once.
    FinalizeReportModel();
    for (const TfrxObjectItem& item : GetObjectCollection().Items())
        for (TClass cls : classes)
            EXPECT_NE(item.ClassRef, cls);
    // After shutdown, the page class no longer resolves by name either.
    EXPECT_EQ(GetClass(u"TfrxDMPPage"), nullptr);
    InitializeReportModel();
    check();
    // Registering the cell font again adds no face.
    const auto face = FindFont(u"Courier New", true, true).Face;
    RegisterDMPFonts();
    EXPECT_EQ(FindFont(u"Courier New", true, true).Face, face);
    // The fallback family reads Arial Narrow once the fonts are registered.
    EXPECT_EQ(FallbackFontFamily(), u"Arial Narrow");
    // The descriptions are their resource keys while the resources hold no text for them.
    EXPECT_EQ(TfrxDMPMemoView(nullptr).GetDescription(), u"obDMPText");
    EXPECT_EQ(TfrxDMPLineView(nullptr).GetDescription(), u"obDMPLine");
    EXPECT_EQ(TfrxDMPCommand(nullptr).GetDescription(), u"obDMPCmd");
}

} // namespace
} // namespace vgl
