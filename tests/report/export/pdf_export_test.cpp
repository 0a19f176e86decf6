// The PDF export's options and document structure: pages without objects written through the
// export road into a memory stream, checked by qpdf and pdfinfo and against an expected file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/initialization.h"
#include "report/model/io_transport.h"
#include "report/model/page_base.h"
#include "report/model/shape_view.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::Bytes;
using vgl::test::DataPath;
using vgl::test::ExpectQpdfClean;
using vgl::test::FixClockAndId;
using vgl::test::PdfTool;
using vgl::test::ReadFile;

namespace vgl {

/// A page that publishes margins the way report pages do (millimetres).
class TMarginPage : public TfrxPage {
    // The four margins are in millimetres and the mirror flag is a plain field, so the test sets
    // them directly; the export sees them only through the properties registered below.
    VGL_CLASS(TMarginPage, TfrxPage)
    explicit TMarginPage(TComponent* owner) : TfrxPage(owner) {}
    long double LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    bool MirrorMargins = false;
    long double GetLeft() const { return LeftMargin; }
    long double GetRight() const { return RightMargin; }
    long double GetTop() const { return TopMargin; }
    long double GetBottom() const { return BottomMargin; }
    bool GetMirror() const { return MirrorMargins; }
    // Both setters drop the value they get, so writing the published margin properties changes
    // nothing and only the fields above move the margins.
    void SetNothing(long double) {}
    void SetNoFlag(bool) {}
};

// These names are what carries the margins into the export: in PageGeometryWithMargins the page
// rectangle follows LeftMargin, RightMargin, TopMargin, BottomMargin and MirrorMargins given here.
VGL_DEFINE_CLASS(TMarginPage) {
    using T = TMarginPage;
    b.Property(u"LeftMargin", &T::GetLeft, &T::SetNothing);
    b.Property(u"RightMargin", &T::GetRight, &T::SetNothing);
    b.Property(u"TopMargin", &T::GetTop, &T::SetNothing);
    b.Property(u"BottomMargin", &T::GetBottom, &T::SetNothing);
    b.Property(u"MirrorMargins", &T::GetMirror, &T::SetNoFlag);
}

} // namespace vgl

namespace {

// The length comes from GetSize, not from a terminator, so the binary header bytes and any zero
// bytes in the document are kept.
std::string Text(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), std::size_t(s.GetSize()));
}

/// Runs the export road over pages of the given sizes in report pixels; qpdf checks the document.
std::string Export(TfrxPDFExport& pdf, std::vector<std::pair<long double, long double>> sizes = {{100, 50}}) {
    TMemoryStream stream;
    // The same export object is reused across calls by some tests, so the stream is set for this
    // run and detached at the end, before the local stream is destroyed.
    pdf.SetStream(&stream);
    // A failed start is recorded as a test failure, but the pages are still driven so that the
    // rest of the test can report as well.
    EXPECT_TRUE(pdf.DoStart());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each page is a fresh unowned page sized in report pixels; StartPage and FinishPage get
        // the same index, from 0 upward.
        TfrxPage page(nullptr);
        page.SetBounds(0, 0, sizes[i].first, sizes[i].second);
        pdf.StartPage(&page, int(i));
        pdf.FinishPage(&page, int(i));
    }
    pdf.DoFinish();
    pdf.SetStream(nullptr);
    // Each document is checked by qpdf here, so every caller gets that check without asking.
    ExpectQpdfClean(Text(stream));
    return Text(stream);
}

/// The options the label service's stored form gives its filter.
void LabelOptions(TfrxPDFExport& pdf) {
    pdf.SetCompressed(false);
    pdf.SetEmbeddedFonts(true);
    pdf.SetPrintOptimized(true);
    pdf.SetQuality(100);
    pdf.SetTransparency(false);
    pdf.SetPdfA(false);
    // The standard is set to none before the version because a standard can force its own version
    // (PDF/A-1b forces 1.4), and setting it last could override the 1.7 chosen next.
    pdf.SetPDFStandard(psNone);
    pdf.SetPDFVersion(pv17);
    pdf.SetShowDialog(false);
}

class PdfExport : public test::TPdfExportTest {};

} // namespace

// Names are exact and case-sensitive: "pdf/a-1b" is refused just as an unknown version is, each
// with an Exception whose message quotes the input.
TEST_F(PdfExport, NamesOfVersionsAndStandards) {
    EXPECT_EQ(StrToPDFVersion(u"1.7"), pv17);
    EXPECT_EQ(StrToPDFVersion(u"1.4"), pv14);
    EXPECT_EQ(StrToPDFStandard(u"PDF/A-1b"), psPDFA_1b);
    EXPECT_EQ(StrToPDFStandard(u"None"), psNone);
    EXPECT_EQ(PDFStandardName(psPDFA_3a), u"PDF/A-3a");
    // ADD_FAILURE is reached only when no exception is thrown, so a conversion that silently
    // accepts the name fails the test.
    try {
        StrToPDFVersion(u"1.8");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Unknown/unsupported PDF version: \"1.8\"");
    }
    try {
        StrToPDFStandard(u"pdf/a-1b");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Unknown/unsupported PDF standard: \"pdf/a-1b\"");
    }
    // StandardVersion returns an optional: PDF/A-1a gives 1.4, PDF/A-3b gives 1.7, and no standard
    // gives no value.
    EXPECT_EQ(StandardVersion(psPDFA_1a), pv14);
    EXPECT_EQ(StandardVersion(psPDFA_3b), pv17);
    EXPECT_FALSE(StandardVersion(psNone).has_value());
}

TEST_F(PdfExport, DefaultsAndSetterInterplay) {
    TfrxPDFExport pdf(nullptr);
    EXPECT_TRUE(pdf.Compressed());
    EXPECT_TRUE(pdf.Transparency());
    EXPECT_EQ(pdf.Quality(), 95);
    EXPECT_EQ(pdf.Author(), u"DudeZirare");
    EXPECT_EQ(pdf.Subject(), u"DudeZirare PDF export");
    EXPECT_EQ(pdf.InteractiveFormsFontSubset(), u"A-Z,a-z,0-9,#43-#47 ");
    EXPECT_EQ(pdf.PDFVersion(), pv17);
    EXPECT_EQ(pdf.FilterDesc(), u"Adobe PDF file (*.pdf)|*.pdf");
    EXPECT_EQ(pdf.DefaultExt(), u".pdf");
    EXPECT_EQ(pdf.GetDescription(), u"PDF file");
    EXPECT_EQ(pdf.ExportDialogClass(), u"TfrxPDFExportDialog");
    // The constructor runs the ProtectionFlags setter with its four flags: P allows what they say.
    EXPECT_EQ(pdf.ProtectionFlags(), TfrxPDFEncBits({ePrint, eModify, eCopy, eAnnot}));
    // With print and copy only, the value drops from -4 to -44, which the next check writes as -64
    // + 4 * 5.
    EXPECT_EQ(pdf.EncBits(), -4);
    pdf.SetProtectionFlags({ePrint, eCopy});
    EXPECT_EQ(pdf.EncBits(), -64 + 4 * 5);

    pdf.SetInteractiveForms(true);
    EXPECT_TRUE(pdf.InteractiveForms());
    // Once the version is 1.4, asking again for interactive forms leaves them off.
    pdf.SetPDFVersion(pv14);
    pdf.SetInteractiveForms(true);
    EXPECT_FALSE(pdf.InteractiveForms());

    // PDF/A-1b brings its constraints with it: version 1.4, embedded fonts, no transparency and
    // the PdfA flag.
    pdf.SetPDFStandard(psPDFA_1b);
    EXPECT_EQ(pdf.PDFVersion(), pv14);
    EXPECT_TRUE(pdf.EmbeddedFonts());
    EXPECT_FALSE(pdf.Transparency());
    EXPECT_TRUE(pdf.PdfA());
    // While the standard is set, later requests for 1.7, transparency, no embedded fonts or forms
    // are all overridden, so the standard wins whatever the order of the calls.
    pdf.SetPDFVersion(pv17);
    pdf.SetTransparency(true);
    pdf.SetEmbeddedFonts(false);
    pdf.SetInteractiveForms(true);
    EXPECT_EQ(pdf.PDFVersion(), pv14);
    EXPECT_FALSE(pdf.Transparency());
    EXPECT_TRUE(pdf.EmbeddedFonts());
    EXPECT_FALSE(pdf.InteractiveForms());

    // Turning PdfA on picks PDF/A-2a and version 1.7; turning it off resets the standard to none,
    // and at 1.7 forms can be enabled again.
    pdf.SetPdfA(true);
    EXPECT_EQ(pdf.PDFStandard(), psPDFA_2a);
    EXPECT_EQ(pdf.PDFVersion(), pv17);
    pdf.SetPdfA(false);
    EXPECT_EQ(pdf.PDFStandard(), psNone);
    pdf.SetInteractiveForms(true);
    EXPECT_TRUE(pdf.InteractiveForms());

    // Picture DPI and keeping the original images exclude each other: once a DPI is set the flag
    // reads false, and turning the flag on brings the DPI to 0.
    pdf.SetPictureDPI(150);
    EXPECT_FALSE(pdf.SaveOriginalImages());
    pdf.SetSaveOriginalImages(true);
    EXPECT_EQ(pdf.PictureDPI(), 0);
    // The precision is clamped: 7 reads back as 2 and -1 as 0.
    pdf.SetCurvePrecision(7);
    EXPECT_EQ(pdf.CurvePrecision(), 2);
    pdf.SetCurvePrecision(-1);
    EXPECT_EQ(pdf.CurvePrecision(), 0);

    // The stored form streams the options through the published setters.
    TfrxPDFExport stored(nullptr);
    // Through the property system the standard still wins: version "pv17" set after "psPDFA_1a"
    // leaves 1.4 and transparency stays off.
    SetPropValue(stored, u"PDFStandard", Variant(String(u"psPDFA_1a")));
    SetPropValue(stored, u"PDFVersion", Variant(String(u"pv17")));
    EXPECT_EQ(stored.PDFVersion(), pv14);
    EXPECT_FALSE(stored.Transparency());
}

TEST_F(PdfExport, EmptyPageDocument) {
    for (bool compressed : {false, true}) {
        TfrxPDFExport pdf(nullptr);
        FixClockAndId(pdf);
        pdf.SetCompressed(compressed);
        const std::string doc = Export(pdf);
        // The first 17 bytes are the version line followed by a comment line of four bytes, each
        // line ending CR LF.
        EXPECT_EQ(doc.substr(0, 17), "%PDF-1.7\r\n\x25\xE2\xE3\xCF\xD3\r\n");
        // A page without objects has a resource dictionary with only the ProcSet, and no font or
        // image entries.
        EXPECT_NE(doc.find("/Resources << /ProcSet [/PDF /Text /ImageC ]\r\n>>\r\n"), std::string::npos);
        EXPECT_EQ(doc.find("/Font"), std::string::npos);
        EXPECT_EQ(doc.find("/XObject"), std::string::npos);
        // FlateDecode appears exactly when compression is on.
        EXPECT_EQ(doc.find("/FlateDecode") != std::string::npos, compressed);
        const std::string check = PdfTool(doc, "qpdf --check");
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        const std::string info = PdfTool(doc, "pdfinfo");
        EXPECT_NE(info.find("PDF version:     1.7"), std::string::npos) << info;
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        // Only the uncompressed run is compared byte for byte with the stored file; this repeats
        // from run to run because FixClockAndId fixes the date and the identifier.
        if (!compressed) {
            const Bytes expected = ReadFile(DataPath("empty_page.pdf"));
            EXPECT_TRUE(doc == std::string(expected.begin(), expected.end()));
        }
    }
}

TEST_F(PdfExport, LabelPageSizeIdentifierAndDates) {
    TfrxPDFExport pdf(nullptr);
    FixClockAndId(pdf);
    LabelOptions(pdf);
    // A page of 393 × 577 pixels at 0.75 points per pixel gives 294.75 × 432.75 points.
    const std::string doc = Export(pdf, {{393, 577}});
    EXPECT_NE(doc.find("/MediaBox [0 0 294.75 432.75 ]"), std::string::npos);
    EXPECT_NE(PdfTool(doc, "pdfinfo").find("Page size:       294.75 x 432.75 pts"), std::string::npos);
    // Both halves of the identifier are equal, and with the clock and identifier fixed the value
    // is the same on every run.
    EXPECT_NE(doc.find("/ID [<d95b92fca4405ad6f765cae2693d593f><d95b92fca4405ad6f765cae2693d593f>]"),
              std::string::npos);
    EXPECT_NE(doc.find("/Version /1.7\r\n"), std::string::npos);
    EXPECT_NE(doc.find("/PageMode /UseNone\r\n"), std::string::npos);
    EXPECT_NE(doc.find("/ViewerPreferences <<\r\n/PrintScaling /None\r\n>>"), std::string::npos);
    // With transparency off, no page carries a transparency group; the default export in
    // CatalogOptionsAndNumberingPerExport does carry one.
    EXPECT_EQ(doc.find("/Group"), std::string::npos);
    EXPECT_EQ(doc.find("/Annots"), std::string::npos);
    // An empty title is written as the UTF-16 byte-order mark alone, and DisplayDocTitle is left
    // out.
    EXPECT_NE(doc.find("/Title <FEFF>"), std::string::npos);
    EXPECT_EQ(doc.find("/DisplayDocTitle"), std::string::npos);

    struct Zone {
        const char* TZ;
        const char* Pdf;
        const char* Meta;
    } zones[] = {{"UTC", "20260115102030+00'00'", "2026-01-15T10:20:30+00:00"},
                 {"Europe/Berlin", "20260115102030+01'00'", "2026-01-15T10:20:30+01:00"},
                 {"America/New_York", "20260115102030-05'00'", "2026-01-15T10:20:30-05:00"}};
    // The fixed clock time 10:20:30 stays the same in every zone and only the offset follows TZ:
    // +01'00' for Berlin and -05'00' for New York in January.
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.TZ);
        // TZ is changed and tzset called before each export; the fixture sets UTC again at the
        // start of the next test.
        setenv("TZ", z.TZ, 1);
        tzset();
        Export(pdf);
        EXPECT_EQ(pdf.CreationDateTime(), z.Pdf);
        EXPECT_EQ(pdf.CreationDateTimeMeta(), z.Meta);
    }
}

TEST_F(PdfExport, CatalogOptionsAndNumberingPerExport) {
    TfrxPDFExport pdf(nullptr);
    FixClockAndId(pdf);
    pdf.SetTitle(u"Label");
    pdf.SetPrintScaling(true);
    pdf.SetFitWindow(true);
    // Two runs on one export object give the same numbering, so object numbers start again with
    // each export: object 1 is the page tree, with pages 2 and 4.
    for (int run = 0; run < 2; ++run) {
        const std::string doc = Export(pdf, {{100, 50}, {60, 40}});
        // A title with PrintScaling on gives DisplayDocTitle and FitWindow, and no PrintScaling
        // /None.
        EXPECT_NE(doc.find("/ViewerPreferences <<\r\n/DisplayDocTitle true\r\n/FitWindow true\r\n>>"),
                  std::string::npos);
        EXPECT_NE(doc.find("1 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [2 0 R 4 0 R]\r\n/Count 2"), std::string::npos);
        EXPECT_NE(doc.find("2 0 obj\r\n<<\r\n/Type /Page\r\n"), std::string::npos);
        EXPECT_NE(doc.find("/Group << /Type /Group /S /Transparency /CS /DeviceRGB >>"), std::string::npos);
        // "Label" is written as UTF-16BE hex after the FEFF mark.
        EXPECT_NE(doc.find("/Title <FEFF004C006100620065006C>"), std::string::npos);
        EXPECT_EQ(PdfTool(doc, "qpdf --check").find("WARNING"), std::string::npos);
    }
}

TEST_F(PdfExport, PageGeometryWithMargins) {
    TfrxPDFExport pdf(nullptr);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    TMarginPage page(nullptr);
    // 400 × 200 pixels make a page of 300 × 150 points.
    page.SetBounds(0, 0, 400, 200);
    page.LeftMargin = 10;
    page.RightMargin = 5;
    page.TopMargin = 20;
    page.BottomMargin = 4;
    // Mirrored margins swap left and right on the page with index 1: that page has 5 mm on the
    // left and 10 mm on the right.
    page.MirrorMargins = true;
    for (int index : {0, 1}) {
        pdf.StartPage(&page, index);
        EXPECT_DOUBLE_EQ(double(pdf.PageWidth()), 300);
        EXPECT_DOUBLE_EQ(double(pdf.PageHeight()), 150);
        EXPECT_DOUBLE_EQ(double(pdf.MarginLeft()), 0.5);
        EXPECT_DOUBLE_EQ(double(pdf.MarginTop()), 1);
        // Points per millimetre, 72 / 25.4.
        const long double mm = 2.8346456692913384L;
        // For index 0 the left edge is 10 × 2.8346 + 0.5 ≈ 28.85 and for index 1 it is 5 × 2.8346
        // + 0.5 ≈ 14.67; top = 150 − 56.69 ≈ 93.31 and bottom ≈ 11.34, with y counted upward.
        EXPECT_NEAR(double(pdf.PageRect().Left), double((index ? 5 : 10) * mm + 0.5L), 1e-9);
        EXPECT_NEAR(double(pdf.PageRect().Right), double(300 - (index ? 10 : 5) * mm + 0.5L), 1e-9);
        EXPECT_NEAR(double(pdf.PageRect().Top), double(150 - 20 * mm), 1e-9);
        EXPECT_NEAR(double(pdf.PageRect().Bottom), double(4 * mm), 1e-9);
        pdf.FinishPage(&page, index);
    }
    pdf.DoFinish();
    ExpectQpdfClean(Text(stream));
}

TEST_F(PdfExport, ViewsAreFilteredAndTheirRectanglesComputed) {
    TfrxPDFExport pdf(nullptr);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 200, 100);
    pdf.StartPage(&page, 0);

    TfrxShapeView shape(nullptr);
    shape.SetBounds(10, 20, 40, 8);
    // Without vsExport the object is skipped and no rectangle is computed.
    shape.SetVisibility({vsPreview, vsPrint});
    EXPECT_NO_THROW(pdf.ExportObject(&shape)); // not for export
    EXPECT_EQ(pdf.stRect(), "");
    shape.SetVisibility({vsPreview, vsExport, vsPrint});
    EXPECT_NO_THROW(pdf.ExportObject(&shape));
    // At 0.75: x 10..50 becomes 7.5..37.5, y 20..28 becomes 75 − 15 = 60 at the top and 75 − 21 =
    // 54 at the bottom.
    EXPECT_EQ(pdf.stRect(), "7.50 54.00 37.50 60.00"); // left bottom right top, y up from 75
    EXPECT_FALSE(shape.frComponentState().Contains(csFrxExporting));
    // A zero width still exports without an exception.
    shape.SetBounds(10, 20, 0, 8);
    EXPECT_NO_THROW(pdf.ExportObject(&shape)); // nothing to draw
    pdf.FinishPage(&page, 0);
    pdf.DoFinish();
    ExpectQpdfClean(Text(stream));
}

TEST_F(PdfExport, DoesNotStartWithoutAFileNameOrAStream) {
    TfrxPDFExport none(nullptr);
    EXPECT_FALSE(none.DoStart()); // neither a file name nor a stream
}

TEST_F(PdfExport, WritesAFileThroughTheTransport) {
    // Transports are registered first so that an export given only a file name can write through
    // one.
    SetTransportClassesAtStartUp();
    // The process id keeps runs at the same time from sharing a file.
    const std::string path = "/tmp/vgl_pdf_export_file_" + std::to_string(getpid()) + ".pdf";
    {
        // The export is destroyed at the closing brace, before qpdf reads the file.
        TfrxPDFExport pdf(nullptr);
        pdf.SetFileName(Utf8ToString(path));
        ASSERT_TRUE(pdf.DoStart());
        TfrxPage page(nullptr);
        page.SetBounds(0, 0, 393, 577);
        pdf.StartPage(&page, 0);
        pdf.FinishPage(&page, 0);
        pdf.DoFinish();
    }
    const std::string check = test::Shell("qpdf --check '" + path + "' 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    std::remove(path.c_str());
}
