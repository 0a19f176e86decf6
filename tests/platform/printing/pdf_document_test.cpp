// Document jobs written to a named file (no scheduler): per-page sizes, repeated pages, the page
// canvas against the bitmap canvas, and the job's rules for its caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font_fallback.h"
#include "platform/printing/cups_print_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/platform/printing/sample_page.h"
#include "tests/support/rows.h"

namespace vgl::test {
namespace {

struct PageSpec {
    double WidthMm, HeightMm;
    int Times = 1;
};

// Writes the sample pages of `pages` into `file`; answers End's outcome.
TPrintOutcome WriteDocument(const std::string& file, const std::vector<PageSpec>& pages) {
    // The source is asked for a document with an empty destination name and an OutputFile;
    // EveryPageHasItsOwnSize checks that such a job is written to the file and answers JobId 0.
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.OutputFile = Utf8ToString(file);
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"", settings);
    // The canvas starts with no page surface. BeginPage points it at each page and EndPage takes
    // it off again, so one canvas serves every page in turn.
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    int number = 0;
    for (const PageSpec& p : pages) {
        job->BeginPage(canvas, p.WidthMm, p.HeightMm);
        // Pages are numbered from 1 in the order of `pages`, not by repeat. With {{210, 297, 3},
        // {210, 297, 1}}, sample pages 1 and 2 are drawn, and EndPage repeats the first one three
        // times.
        DrawSamplePage(canvas, ++number);
        job->EndPage(canvas, p.Times);
    }
    // An empty `pages` reaches End with no page, which answers a refusal and writes no file
    // (EndingWithoutADocumentLeavesNoFile).
    return job->End();
}

// The page sizes in points that pdfinfo reports for pages 1 to `count`.
std::vector<std::pair<double, double>> PageSizes(const std::string& file, int count) {
    std::vector<std::pair<double, double>> sizes;
    // Only pdfinfo's output is parsed and its exit status is ignored. A failed run just yields
    // fewer sizes, which callers catch by checking the count first.
    std::istringstream lines(Shell("pdfinfo -f 1 -l " + std::to_string(count) + " " + file).second);
    for (std::string line; std::getline(lines, line);) {
        // "Page    1 size: 595.276 x 841.89 pts (A4)"
        double width = 0, height = 0;
        // The search for " size:" starts sscanf there, so the padded page number before it never
        // has to be parsed.
        const std::size_t at = line.find(" size:");
        // Both numbers must convert, or the line is skipped. The sample line gives 595.276 and
        // 841.89. Lines not starting with "Page " never count.
        if (line.starts_with("Page ") && at != std::string::npos &&
            std::sscanf(line.c_str() + at, " size: %lf x %lf", &width, &height) == 2)
            sizes.emplace_back(width, height);
    }
    return sizes;
}

// Both sides are compared in points, to within a hundredth of a point.
void ExpectSize(const std::pair<double, double>& size, double width, double height) {
    EXPECT_NEAR(size.first, width, 0.01);
    EXPECT_NEAR(size.second, height, 0.01);
}

TEST(PdfDocument, EveryPageHasItsOwnSize) {
    const TTempFolder temp;
    const std::string file = temp.File("sizes.pdf");
    // The sizes are A4 portrait, A4 landscape and Letter in millimetres. At 72 points per inch,
    // 210 mm is 210 / 25.4 * 72 = 595.28 and 215.9 mm is 612, which gives the expected values
    // below.
    const TPrintOutcome outcome = WriteDocument(file, {{210, 297}, {297, 210}, {215.9, 279.4}});
    ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
    EXPECT_EQ(outcome.JobId, 0) << "nothing is submitted";
    // An exit status of 0 from qpdf --check means the file's structure passed.
    EXPECT_EQ(Shell("qpdf --check " + file).first, 0);
    const std::vector<std::pair<double, double>> sizes = PageSizes(file, 3);
    ASSERT_EQ(sizes.size(), 3u);
    ExpectSize(sizes[0], 595.28, 841.89);
    ExpectSize(sizes[1], 841.89, 595.28);
    ExpectSize(sizes[2], 612, 792);
}

TEST(PdfDocument, PageEmittedThreeTimesAppearsThreeTimes) {
    const TTempFolder temp;
    const std::string file = temp.File("times.pdf");
    // The first spec is emitted three times, then the second once, so the document has four pages.
    ASSERT_TRUE(WriteDocument(file, {{210, 297, 3}, {210, 297, 1}}).Accepted);
    EXPECT_EQ(Shell("qpdf --show-npages " + file).second, "4\n");
    for (int page = 1; page <= 4; ++page) {
        const std::string text =
            Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + file + " -").second;
        // Pages 1 to 3 must carry the first sample page's line and page 4 the second's, each
        // checked through pdftotext on that page alone.
        EXPECT_NE(text.find(StringToUtf8(SampleLine(page <= 3 ? 1 : 2))), std::string::npos) << page << ": " << text;
    }
}

TEST(PdfDocument, PageCanvasDrawsWhatTheBitmapCanvasDraws) {
    const TTempFolder temp;
    const std::string file = temp.File("page.pdf");
    ASSERT_TRUE(WriteDocument(file, {{210, 297}}).Accepted);

    // The same drawing on a bitmap of the page's size at 300 dpi.
    TBitmap bitmap(MillimetresToPixels(210, 300), MillimetresToPixels(297, 300));
    {
        // This canvas lives only in this block, which ends before the bitmap is saved and read.
        TCanvas canvas(&bitmap);
        canvas.Brush().SetColor(clWhite);
        // The bitmap is painted white first, the paper colour pdftoppm gives an unpainted page, so
        // only the drawing can differ.
        canvas.FillRect(Rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()));
        DrawSamplePage(canvas, 1);
    }
    // The bitmap is saved as BMP so that ImageMagick's compare can read it next to the rasterised
    // page.
    TFileStream out(temp.Name() + u"/bitmap.bmp", fmCreate);
    bitmap.SaveToStream(out);
    // Page 1 is rendered at the same 300 dpi as the bitmap. With -singlefile, pdftoppm writes
    // page.png without a page-number suffix.
    ASSERT_EQ(Shell("pdftoppm -r 300 -f 1 -l 1 -singlefile -png " + file + " " + temp.File("page")).first, 0);
    // Both images are cropped to the bitmap's size from the top-left corner so compare sees two
    // images of one size. +repage drops the offset the crop leaves behind.
    const std::string crop =
        " -crop " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight()) + "+0+0 +repage ";
    // This answers the number of pixels that differ by more than the 10% fuzz. If the answer is
    // not a number, ADD_FAILURE has already failed the test and -1 is returned.
    const auto differing = [&](const std::string& reference) {
        // compare answers the count on standard error, and 1 for images that differ.
        const std::string command = "compare -metric AE -fuzz 10% \\( " + temp.File("page.png") + crop + "\\) \\( " +
                                    temp.File(reference) + crop + "\\) null:";
        const std::string answer = Shell(command, true).second;
        try {
            return std::stod(answer);
        } catch (const std::exception&) {
            ADD_FAILURE() << command << ": " << answer;
            return -1.0;
        }
    };
    // No more than 1% of the page's pixels may differ.
    const double pixels = double(bitmap.GetWidth()) * bitmap.GetHeight();
    EXPECT_LT(differing("bitmap.bmp"), 0.01 * pixels);
    // Sampling every second pixel on both axes reads a quarter of the pixels, so 4 * inked
    // estimates the whole count.
    int inked = 0;
    for (int y = 0; y < bitmap.GetHeight(); y += 2)
        for (int x = 0; x < bitmap.GetWidth(); x += 2)
            inked += bitmap.GetPixel(x, y) != clWhite;
    // Requiring more than 5% ink keeps a nearly blank page from passing the 1% comparison by
    // default.
    EXPECT_GT(4 * inked, 0.05 * pixels) << "the drawing is large enough for the comparison to tell";

    // Text stays text, in the face it was drawn with.
    const std::string fonts = Shell("pdffonts " + file).second;
    // Text must be embedded as a font under this face name, not drawn as pixels.
    EXPECT_NE(fonts.find("LiberationSansNarrow"), std::string::npos) << fonts;
    EXPECT_NE(Shell("pdftotext " + file + " -").second.find(StringToUtf8(SampleLine(1))), std::string::npos);
}

TEST(PdfDocument, CanvasFollowsThePage) {
    RegisterLabelFonts();
    const TTempFolder temp;
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.OutputFile = Utf8ToString(temp.File("follow.pdf"));
    // Unequal resolutions on the two axes check that width and height are each converted with
    // their own resolution.
    settings.Resolution = Point(600, 300);
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"", settings);
    // The canvas starts on a bitmap, so the test can show that BeginPage moves it off the bitmap
    // and that SetTarget later moves it back.
    TBitmap bitmap(10, 10);
    TCanvas canvas(&bitmap);
    job->BeginPage(canvas, 100, 100);
    EXPECT_NE(canvas.PageTarget(), nullptr);
    EXPECT_EQ(canvas.Target(), nullptr);
    EXPECT_EQ(canvas.Resolution(), Point(600, 300));
    canvas.Brush().SetColor(clRed);
    canvas.FillRect(Rect(0, 0, 100, 100));
    // Reading a pixel from a page answers clNone and does not throw.
    EXPECT_EQ(canvas.GetPixel(5, 5), clNone) << "a page has no pixels to read";
    job->EndPage(canvas);
    EXPECT_EQ(canvas.PageTarget(), nullptr);
    // Between pages it draws on nothing.
    canvas.FillRect(Rect(0, 0, 10, 10));
    canvas.TextOut(0, 0, u"nowhere");
    EXPECT_EQ(canvas.GetPixel(5, 5), clNone);
    // And back on a bitmap it draws there again.
    canvas.SetTarget(&bitmap);
    // The brush is still red from the page, so this fill shows the bitmap is drawn on again.
    canvas.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(bitmap.GetPixel(5, 5), clRed);
    ASSERT_TRUE(job->End().Accepted);
    // 100 mm across at 600 dpi and down at 300 dpi are both 283.46 points.
    const std::vector<std::pair<double, double>> sizes = PageSizes(temp.File("follow.pdf"), 1);
    ASSERT_EQ(sizes.size(), 1u);
    ExpectSize(sizes[0], 283.46, 283.46);
}

TEST(PdfDocument, EndingWithoutADocumentLeavesNoFile) {
    const TTempFolder temp;
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.OutputFile = Utf8ToString(temp.File("none.pdf"));
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));

    // A document ended with no page is refused with kPrintStatusLocal, and the folder stays empty,
    // so no file was created.
    std::unique_ptr<TPrintDocument> empty = source.OpenDocument(u"", settings);
    const TPrintOutcome noPages = empty->End();
    EXPECT_FALSE(noPages.Accepted);
    EXPECT_EQ(noPages.Status, kPrintStatusLocal);
    EXPECT_EQ(noPages.Message, u"The print job has no pages");
    EXPECT_TRUE(temp.Empty());

    std::unique_ptr<TPrintDocument> aborted = source.OpenDocument(u"", settings);
    aborted->BeginPage(canvas, 210, 297);
    // An abort after a begun page must delete the file that was already opened.
    aborted->Abort();
    EXPECT_TRUE(temp.Empty()) << "a half-written document is removed";
}

TEST(PdfDocument, FileThatCannotBeWrittenIsAnsweredNotRaised) {
    TCupsPrintSource source;
    TPrintJobSettings settings;
    // Opening /dev/full succeeds but writing to it fails with ENOSPC. That failure must come back
    // in End's outcome message rather than as an exception.
    settings.OutputFile = u"/dev/full";
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"", settings);
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    job->BeginPage(canvas, 210, 297);
    DrawSamplePage(canvas, 1);
    TPrintOutcome outcome;
    ASSERT_NO_THROW(outcome = job->End());
    EXPECT_FALSE(outcome.Accepted);
    EXPECT_NE(StringToUtf8(outcome.Message).find("No space left on device"), std::string::npos)
        << StringToUtf8(outcome.Message);
}

// A line of right-to-left text whose characters take unlike numbers of bytes in UTF-8 (the
// document maps its glyphs back to the text by bytes), drawn on a page and on a bitmap.
struct RightToLeftLine {
    // Name is what PrintTo shows when gtest prints the parameter, and it is also used to name each
    // case.
    const char* Name;
    const char16_t* Text;
    // Without PrintTo, gtest would print the structure's bytes in failure messages.
    friend void PrintTo(const RightToLeftLine& r, std::ostream* os) { *os << r.Name; }
};

class PdfDocumentRightToLeft : public ::testing::TestWithParam<RightToLeftLine> {};

// The dark pixels (below half grey) of a grey PGM file; -1 when it cannot be read.
long DarkPixels(const std::string& pgm) {
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // This consumes the single whitespace byte that ends the header, so the binary data starts at
    // the first pixel.
    in.get();
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    if (magic != "P5" || !in)
        return -1;
    // The threshold of 128 is fixed and does not scale with maxValue.
    return long(std::count_if(pixels.begin(), pixels.end(), [](unsigned char v) { return v < 128; }));
}

TEST_P(PdfDocumentRightToLeft, PageDrawsTheWholeLine) {
    RegisterLabelFonts();
    const String text = GetParam().Text;
    // The case is skipped, not failed, when no installed face can draw some character of the line.
    // The character's code point is given in hex.
    if (const auto missing = FirstUndrawnCharacter(FindFont(u"Arial Narrow", false, false), text))
        GTEST_SKIP() << "no installed face draws U+" << std::hex << int(*missing);
    // One lambda draws on both the page and the bitmap, so font, size, position and the
    // right-to-left flag are the same on each.
    const auto draw = [&](TCanvas& c) {
        c.Font().SetName(u"Arial Narrow");
        c.Font().SetHeight(-80);
        c.Font().SetColor(clBlack);
        c.SetBkMode(TRANSPARENT);
        c.ExtTextOut(100, 100, ETO_RTLREADING, nullptr, text, {});
    };
    const TTempFolder temp;
    TCupsPrintSource source;
    TPrintJobSettings settings;
    settings.OutputFile = Utf8ToString(temp.File("line.pdf"));
    std::unique_ptr<TPrintDocument> job = source.OpenDocument(u"", settings);
    TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    job->BeginPage(canvas, 200, 30);
    draw(canvas);
    job->EndPage(canvas);
    const TPrintOutcome outcome = job->End();
    ASSERT_TRUE(outcome.Accepted) << StringToUtf8(outcome.Message);
    // With -gray and no format option, pdftoppm writes a PGM file, and -singlefile names it
    // page.pgm, the file DarkPixels reads.
    ASSERT_EQ(Shell("pdftoppm -r 300 -gray -singlefile " + temp.File("line.pdf") + " " + temp.File("page")).first, 0);

    // The bitmap matches the 200 x 30 mm page at the 300 dpi used to render the PDF.
    TBitmap bitmap(MillimetresToPixels(200, 300), MillimetresToPixels(30, 300));
    {
        TCanvas c(&bitmap);
        c.Brush().SetColor(clWhite);
        c.FillRect(Rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()));
        draw(c);
    }
    long drawn = 0;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            drawn += GetGValue(bitmap.GetPixel(x, y)) < 128;
    // At least 1000 dark pixels are needed for the ten-percent bounds to mean something.
    ASSERT_GT(drawn, 1000);
    // The same glyphs at the same size: as much ink, give or take the edges' rounding.
    const long printed = DarkPixels(temp.File("page.pgm"));
    // The bounds use integer division: 5000 pixels on the bitmap allows 4501 to 5499 printed.
    EXPECT_GT(printed, drawn * 9 / 10) << "of " << drawn << " on the bitmap";
    EXPECT_LT(printed, drawn * 11 / 10) << "of " << drawn << " on the bitmap";
}

const RightToLeftLine kRightToLeftLines[] = {
    // ZWNJ (three bytes) inside words of two-byte letters.
    {"PersianWithZwnj", u"علی\u200Cرضا محمدی\u200Cنژاد"},
    {"PersianStreet", u"ولی\u200Cعصر، کوچهٔ بهار"},
    // A right-to-left mark (three bytes) after a word.
    {"ArabicWithRlm", u"شارع\u200F الملك فهد"},
    // One-byte punctuation among two-byte letters in one face.
    // A Hebrew presentation form (shin with its dot, three bytes) among plain letters.
    {"HebrewPresentationForm", u"משה \uFB2Aלום"},
    // A lam-alef presentation form (three bytes) among plain letters.
    {"ArabicPresentationForm", u"مكتبة \uFEFBسكندرية"},
};

INSTANTIATE_TEST_SUITE_P(PdfDocument, PdfDocumentRightToLeft, ::testing::ValuesIn(kRightToLeftLines), test::RowName());

// A caller's mistake and the exception it raises.
struct Misuse {
    // Run performs the mistake. ExceptionClass is compared with the caught exception's
    // ClassName().
    const char* Name;
    std::function<void(TPrintSource&, const TTempFolder&)> Run;
    const char* ExceptionClass;
};

// Opens a document that writes misuse.pdf in the case's own temporary folder.
std::unique_ptr<TPrintDocument> OpenInFolder(TPrintSource& source, const TTempFolder& temp) {
    TPrintJobSettings settings;
    settings.OutputFile = Utf8ToString(temp.File("misuse.pdf"));
    return source.OpenDocument(u"", settings);
}

TCanvas& ScratchCanvas() {
    // This function-local static is shared by every case, so Raises can check what each failed
    // call left on it.
    static TCanvas canvas(static_cast<TPageSurface*>(nullptr));
    return canvas;
}

class PdfDocumentMisuse : public ::testing::TestWithParam<Misuse> {};

TEST_P(PdfDocumentMisuse, Raises) {
    const TTempFolder temp;
    TCupsPrintSource source;
    try {
        GetParam().Run(source, temp);
        FAIL() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.ClassName()), GetParam().ExceptionClass) << StringToUtf8(e.Message());
    }
    // Even when a page was begun before the mistake, as in PageBegunTwice, the shared canvas must
    // be off every page once the exception has passed and the job is gone.
    EXPECT_EQ(ScratchCanvas().PageTarget(), nullptr);
}

const Misuse kMisuses[] = {
    {"PageBegunTwice",
     [](TPrintSource& s, const TTempFolder& t) {
         auto job = OpenInFolder(s, t);
         job->BeginPage(ScratchCanvas(), 210, 297);
         // A second BeginPage before EndPage raises EInvalidOperation.
         job->BeginPage(ScratchCanvas(), 210, 297);
     },
     "EInvalidOperation"},
    {"PageEndedWithoutOne", [](TPrintSource& s, const TTempFolder& t) { OpenInFolder(s, t)->EndPage(ScratchCanvas()); },
     "EInvalidOperation"},
    {"PageAfterEnd",
     [](TPrintSource& s, const TTempFolder& t) {
         auto job = OpenInFolder(s, t);
         // End on a document with no pages answers a refusal without raising; only the later
         // BeginPage raises.
         job->End();
         job->BeginPage(ScratchCanvas(), 210, 297);
     },
     "EInvalidOperation"},
    {"PageEmittedNoTimes",
     [](TPrintSource& s, const TTempFolder& t) {
         auto job = OpenInFolder(s, t);
         job->BeginPage(ScratchCanvas(), 210, 297);
         // The repeat count must lie between 1 and kMaxPrintCopies. Here 0 fails below that range
         // and the next case fails above it.
         job->EndPage(ScratchCanvas(), 0);
     },
     "EArgumentOutOfRangeException"},
    {"PageEmittedTooOften",
     [](TPrintSource& s, const TTempFolder& t) {
         auto job = OpenInFolder(s, t);
         job->BeginPage(ScratchCanvas(), 210, 297);
         job->EndPage(ScratchCanvas(), kMaxPrintCopies + 1);
     },
     "EArgumentOutOfRangeException"},
    {"PageWithoutWidth",
     [](TPrintSource& s, const TTempFolder& t) { OpenInFolder(s, t)->BeginPage(ScratchCanvas(), 0, 297); },
     "EArgumentOutOfRangeException"},
    {"PageTooHigh",
     [](TPrintSource& s, const TTempFolder& t) {
         // A page side must be above 0 and at most kMaxPageSideMm, and a NaN width is refused as
         // well.
         OpenInFolder(s, t)->BeginPage(ScratchCanvas(), 210, kMaxPageSideMm + 1);
     },
     "EArgumentOutOfRangeException"},
    {"PageOfNaNWidth",
     [](TPrintSource& s, const TTempFolder& t) { OpenInFolder(s, t)->BeginPage(ScratchCanvas(), std::nan(""), 297); },
     "EArgumentOutOfRangeException"},
    {"NoCopies",
     [](TPrintSource& s, const TTempFolder&) {
         TPrintJobSettings settings;
         settings.Copies = 0;
         // Copies are checked when the document is opened, before any page.
         s.OpenDocument(u"q", settings);
     },
     "EArgumentOutOfRangeException"},
    {"NoResolution",
     [](TPrintSource& s, const TTempFolder&) {
         TPrintJobSettings settings;
         settings.Resolution = Point(300, 0);
         // Raw jobs check the resolution on both axes, and a zero on either is refused.
         s.OpenRawJob(u"q", settings);
     },
     "EArgumentOutOfRangeException"},
    {"FileInAMissingFolder",
     [](TPrintSource& s, const TTempFolder& t) {
         TPrintJobSettings settings;
         settings.OutputFile = Utf8ToString(t.File("missing/out.pdf"));
         // Here the output file's folder is missing, and opening raises EFCreateError.
         s.OpenDocument(u"", settings);
     },
     "EFCreateError"},
    {"TemporaryFileInAMissingFolder",
     [](TPrintSource& s, const TTempFolder& t) {
         TPrintJobSettings settings;
         settings.TempFolder = Utf8ToString(t.File("missing"));
         // A missing temporary folder, with no output file set, raises EInOutError, a different
         // class from the one raised for a missing output folder.
         s.OpenDocument(u"q", settings);
     },
     "EInOutError"},
};

// Each case is named by its Name, so the names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(PdfDocument, PdfDocumentMisuse, ::testing::ValuesIn(kMisuses),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vgl::test
