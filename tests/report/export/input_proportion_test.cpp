// Small inputs that once cost memory or time out of all proportion to them, through the report
// road, each in a child process of its own: a template page of 2^31 - 1 columns (2 GB and still
// growing after 60 s) and of the bound's neighbours, prepared files of 1,000,000 pages of one
// empty item (456 MB, an export past 150 s), of one empty band the dictionary names (457 MB, an
// export past 120 s) and of one element of an attribute naming nothing (465 MB, 7 s, refused only
// once read whole), the export's page-number text "1-100," written
// 100,000 times over 100 pages (40 s, 671 MB), paper sizes of 0 and -100 mm (exported "ok"
// inside out), page selections that name none of 100 pages (a document of no page reported as
// exported), a prepared file of 1,000,000 pages of an empty memo (685 MB, 49 s to load), a store
// of 10,001 blank pages the engine added (saved, and refused on loading), and a picture of
// 8192 x 8192 pixels, the decode cap (1.9 GB, 72 s). Each ends with a clear error or a correct
// document, the picture's road below 2.5 times the cap, the others below 300 MB (the latest rows
// 200 MB), both bounds blocks measured the same way in this build; a prepared page of a 1 MB memo
// (an export past 120 s) is refused, one of 60 KB prints. Times are measured by
// bench/input_proportion_bench.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "tests/report/export/report_road.h"
#include "tests/support/cap_pictures.h"
#include "tests/support/child_peak.h"
#include "tests/support/flat_png.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

constexpr std::int64_t MB = 1 << 20;

/// What a run in the child gives back besides its cost.
struct TOutcome {
    bool Exported = false;
    char Error[384] = {};
};

void Note(TOutcome& out, const String& error) {
    if (out.Error[0] == 0 && !error.empty())
        std::strncpy(out.Error, StringToUtf8(error).c_str(), sizeof out.Error - 1);
}

/// Exports the report's prepared pages named by `pageNumbers` (all for none) to PDF into `file`.
void ExportTo(TfrxReport& report, const std::string& file, TOutcome& out, const String& pageNumbers = {}) {
    TFileStream stream(Utf8ToString(file), fmCreate);
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    pdf.SetOpenAfterExport(false);
    pdf.SetPageNumbers(pageNumbers);
    pdf.SetStream(&stream);
    out.Exported = report.Export(&pdf);
    pdf.SetStream(nullptr);
    Note(out, report.Errors().Text());
}

/// Loads a template; prepares and exports it when it loads without errors.
void TemplateRoad(const std::string& xml, const std::string& file, TOutcome& out, const String& pageNumbers = {}) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    TMemoryStream in;
    in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    in.SetPosition(0);
    report.LoadFromStream(in);
    Note(out, report.Errors().Text());
    if (out.Error[0] != 0)
        return;
    if (!report.PrepareReport()) {
        Note(out, report.Errors().Text());
        return;
    }
    ExportTo(report, file, out, pageNumbers);
}

/// A template of one page with the given attributes and a data band of three rows.
std::string PageTemplate(const std::string& pageAttributes) {
    return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?><TfrxReport>)"
           R"(<TfrxReportPage Name="Page1" )" +
           pageAttributes +
           R"(><TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="0" Width="300" RowCount="3">)"
           R"(<TfrxMemoView Name="Memo1" Left="0" Top="0" Width="30" Height="18" Text="[Line]"/>)"
           R"(</TfrxMasterData></TfrxReportPage></TfrxReport>)";
}

const std::string kA4 = R"(PaperWidth="210" PaperHeight="297" PaperSize="9" )";

/// A prepared file of `count` copies of the page item `item`, beside the source page, dictionary
/// and settings that a prepared one-page report saves (its band is "b1", its memo "m1").
std::string PreparedFileOfPages(int count, const std::string& item) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    const std::string xml = PageTemplate(kA4);
    TMemoryStream in;
    in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    in.SetPosition(0);
    report.LoadFromStream(in);
    EXPECT_TRUE(report.PrepareReport());
    TMemoryStream saved;
    report.PreviewPages()->SaveToStream(saved);
    const std::string file(reinterpret_cast<const char*>(saved.Memory()), std::size_t(saved.GetSize()));
    const std::size_t open = file.find("<previewpages>") + std::strlen("<previewpages>");
    std::string pages;
    pages.reserve(std::size_t(count) * item.size());
    for (int i = 0; i < count; ++i)
        pages += item;
    return file.substr(0, open) + pages + file.substr(file.find("</previewpages>"));
}

/// Loads a prepared file of `count` copies of the page item; exports it when it loads.
void PreparedFileRoad(const std::string& item, const std::string& document, TOutcome& out, int count = 1000000) {
    const std::string file = PreparedFileOfPages(count, item);
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    try {
        TBytesStream in(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
        report.PreviewPages()->LoadFromStream(in, false);
    } catch (const EReadError& e) {
        Note(out, e.Message());
        return;
    }
    ExportTo(report, document, out);
}

/// A prepared one-page report and `blank` pages AddEmptyPage put before its page, saved; when the
/// store saves, loaded back and exported.
void BlankPagesTheEngineAddsRoad(int blank, const std::string& document, TOutcome& out) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    const std::string xml = PageTemplate(kA4);
    TMemoryStream in;
    in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    in.SetPosition(0);
    report.LoadFromStream(in);
    if (!report.PrepareReport())
        return Note(out, report.Errors().Text());
    for (int i = 0; i < blank; ++i)
        report.PreviewPages()->AddEmptyPage(0);
    TMemoryStream saved;
    try {
        report.PreviewPages()->SaveToStream(saved);
    } catch (const EWriteError& e) {
        return Note(out, e.Message());
    }
    TfrxReport other;
    other.EngineOptions()->SetNewSilentMode(simSilent);
    saved.SetPosition(0);
    try {
        other.PreviewPages()->LoadFromStream(saved, false);
    } catch (const EReadError& e) {
        return Note(out, u"saved, then refused: " + e.Message());
    }
    if (other.PreviewPages()->Count() != blank + 1)
        return Note(out, u"saved " + IntToStr(blank + 1) + u" pages, read " + IntToStr(other.PreviewPages()->Count()));
    ExportTo(other, document, out);
}

/// A page item of the memo holding `characters` characters of words.
std::string MemoPageItem(std::size_t characters) {
    std::string text;
    while (text.size() < characters)
        text += "Purpose of the payment ";
    text.resize(characters);
    return R"(<page0><b1 t="60"><m1 u=")" + text + R"("/></b1></page0>)";
}

struct TInputCase {
    const char* Name;
    /// Runs the road, writing a document (if any) into the given file.
    std::function<void(const std::string&, TOutcome&)> Road;
    const char* Error; // a line of the report's errors; none: a document of `Pages` pages
    int Pages;
    std::int64_t BoundMB = 300; // the most the road may raise the process's blocks, measured alike
};

class ReportRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }
};

class InputProportion : public ReportRoad, public ::testing::WithParamInterface<TInputCase> {};

TEST_P(InputProportion, EndsWithAnErrorOrADocumentAtTheCostOfItsSize) {
    const TInputCase& c = GetParam();
    const std::int64_t reference =
        test::BlockGrowthInChild(std::size_t(c.BoundMB * MB)) + test::SanitizerQuarantineBytes;
    const test::TTempFile document(".pdf");
    const auto run = test::RunInChild<TOutcome>([&](TOutcome& out) { c.Road(document.Path().string(), out); });
    ASSERT_GT(reference, c.BoundMB / 2 * MB) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    EXPECT_LT(run.Growth, reference) << c.BoundMB << " MB measured the same way: " << reference;
    if (c.Error) {
        EXPECT_FALSE(run.Result.Exported);
        EXPECT_NE(std::string(run.Result.Error).find(c.Error), std::string::npos) << run.Result.Error;
        return;
    }
    ASSERT_TRUE(run.Result.Exported) << run.Result.Error;
    const std::string check = test::Shell("qpdf --check " + document.Quoted() + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(test::Shell("qpdf --show-npages " + document.Quoted() + " 2>&1"), std::to_string(c.Pages) + "\n");
}

std::string Columns(std::int64_t columns) {
    return PageTemplate(kA4 + "Columns=\"" + std::to_string(columns) + "\"");
}

const TInputCase kInputs[] = {
    {"ColumnsOfIntMax", [](const std::string& f, TOutcome& o) { TemplateRoad(Columns(2147483647), f, o); },
     "Page \"Page1\" cannot have 2147483647 columns: at most 794 fit", 0},
    {"ColumnsBelowTheBound", [](const std::string& f, TOutcome& o) { TemplateRoad(Columns(793), f, o); }, nullptr, 1},
    {"ColumnsAtTheBound", [](const std::string& f, TOutcome& o) { TemplateRoad(Columns(794), f, o); }, nullptr, 1},
    {"ColumnsBeyondTheBound", [](const std::string& f, TOutcome& o) { TemplateRoad(Columns(795), f, o); },
     "Page \"Page1\" cannot have 795 columns: at most 794 fit", 0},
    {"PaperOfZero",
     [](const std::string& f, TOutcome& o) {
         TemplateRoad(PageTemplate(R"(PaperWidth="0" PaperHeight="0" PaperSize="256")"), f, o);
     },
     "The paper width of page \"Page1\" is 0 mm: it must be above 0", 0},
    {"PaperOfMinus100",
     [](const std::string& f, TOutcome& o) {
         TemplateRoad(PageTemplate(R"(PaperWidth="-100" PaperHeight="-100" PaperSize="256")"), f, o);
     },
     "The paper width of page \"Page1\" is -100 mm: it must be above 0", 0},
    {"PageNumberTextOf600KB",
     [](const std::string& f, TOutcome& o) {
         String text;
         for (int i = 0; i < 100000; ++i)
             text += u"1-100,";
         TemplateRoad(PageTemplate(kA4 + R"(PageCount="100")"), f, o, text);
     },
     nullptr, 100},
    {"PageSelectionOfZero",
     [](const std::string& f, TOutcome& o) { TemplateRoad(PageTemplate(kA4 + R"(PageCount="100")"), f, o, u"0"); },
     "The page numbers \"0\" name none of the 100 pages", 0},
    {"PageSelectionOfZeroToZero",
     [](const std::string& f, TOutcome& o) { TemplateRoad(PageTemplate(kA4 + R"(PageCount="100")"), f, o, u"0-0"); },
     "The page numbers \"0-0\" name none of the 100 pages", 0},
    {"PageSelectionOfIntMax",
     [](const std::string& f, TOutcome& o) {
         TemplateRoad(PageTemplate(kA4 + R"(PageCount="100")"), f, o, u"2147483647");
     },
     "The page numbers \"2147483647\" name none of the 100 pages", 0},
    {"PreparedFileOfAMillionEmptyItemPages",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad("<page0><a/></page0>", f, o); },
     "The prepared report holds more than 10000 pages with nothing to print", 0},
    {"PreparedFileOfAMillionEmptyBandPages",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad(R"(<page0><b1 t="0"/></page0>)", f, o); },
     "The prepared report holds more than 10000 pages with nothing to print", 0},
    {"PreparedFileOfAMillionUnnamedAttributePages",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad(R"(<page0><zz a="1"/></page0>)", f, o); },
     "The prepared report holds more than 10000 pages with nothing to print", 0},
    // A memo given an empty text draws nothing: a million such pages (41 MB) once loaded in 49 s
    // and 685 MB, and their export ran past 200 s.
    {"PreparedFileOfAMillionEmptyMemoPages",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad(R"(<page0><b1 t="60"><m1 u=""/></b1></page0>)", f, o); },
     "The prepared report holds more than 10000 pages with nothing to print", 0, 200},
    // A page of a memo 30 pixels wide holding 1 MB of text once loaded, and its export ran past
    // 120 s (every line break copied the styles of the rest of the text): such a text is refused
    // when the file is read. One of 60 KB (61,440 characters) prints.
    {"PreparedFileOfAPageOfA1MBMemo",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad(MemoPageItem(1 << 20), f, o, 1); },
     "Prepared page 1: the text of Memo1 has 1048576 characters, more than the 65536 a memo prints", 0, 200},
    {"PreparedFileOfAPageOfA60KBMemo",
     [](const std::string& f, TOutcome& o) { PreparedFileRoad(MemoPageItem(61440), f, o, 1); }, nullptr, 1, 200},
    // The engine writes no store it refuses to read: one page past the bound of blank pages
    // AddEmptyPage added once saved, and the load refused it.
    {"StoreOfMoreBlankPagesThanTheBound",
     [](const std::string& f, TOutcome& o) { BlankPagesTheEngineAddsRoad(10001, f, o); },
     "The prepared report holds more than 10000 pages with nothing to print: at most 10000 are saved", 0, 200},
};
INSTANTIATE_TEST_SUITE_P(Rows, InputProportion, ::testing::ValuesIn(kInputs), test::RowName());

// The PNG of 261 KB decodes to 256 MB, the cap; preparing once kept a second copy (536 MB) and
// the export drew it into two raster bitmaps besides decoding it again (1.9 GB). Now the picture
// keeps one decoded copy on its whole road: the prepared page's picture shares the template's
// pixels, and the export lays them into the JPEG and the mask a row at a time.
TEST_F(ReportRoad, APictureAtTheDecodeCapCostsAboutTheCap) {
    const std::vector<std::uint8_t> png = test::FlatPng(8192, 6);
    const std::int64_t cap = test::BlockGrowthInChild(std::size_t(256 * MB));
    const test::TTempFile document(".pdf");
    const auto run = test::RunInChild<TOutcome>([&](TOutcome& out) {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        TMemoryStream in;
        in.WriteBuffer(png.data(), std::int64_t(png.size()));
        if (!test::AddPicturePage(report, in))
            return Note(out, u"the picture view refused the picture");
        if (!report.PrepareReport())
            return Note(out, report.Errors().Text());
        ExportTo(report, document.Path().string(), out);
    });
    ASSERT_GT(cap, 128 * MB) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    ASSERT_TRUE(run.Result.Exported) << run.Result.Error;
    EXPECT_LT(run.Growth, cap * 5 / 2 + test::SanitizerQuarantineBytes) << "the cap measured the same way: " << cap;
    const std::string check = test::Shell("qpdf --check " + document.Quoted() + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // The picture at its own size, with its alpha as the soft mask.
    const std::string images = test::Shell("pdfimages -list " + document.Quoted() + " 2>&1");
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(image +8192 +8192 +rgb +3 +8 +jpeg)"))) << images;
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(smask +8192 +8192 +gray +1 +8 +image)"))) << images;
}

// A picture at the decode cap in each format, read through the view's file link while the report
// prepares, in a view of 300 x 200 pixels and in one of the picture's own size, then exported:
// the whole road costs below 640 MB (2.5 times the cap) measured the same way. An 8192 x 8192 PNG
// in the small view once cost 1,353 MB, a JPEG 718 MB, an icon 777 MB, a GIF 1,216 MB, a WMF of
// 134 bytes claiming 16384 x 16384 pixels 1,038 MB; RLE bitmaps were not read. The rows of a few
// seconds each run with VGL_LONG_TESTS=1 (ctest -L long); the default run keeps four.
struct TPictureCase {
    const char* Name;
    std::vector<std::uint8_t> (*File)();
    const char* Suffix;
    int Width, Height; // of the view, in pixels
    bool Long = true;
};

class PictureAtTheCap : public ReportRoad, public ::testing::WithParamInterface<TPictureCase> {};

TEST_P(PictureAtTheCap, PreparesAndExportsBelowTwoAndAHalfCaps) {
    const TPictureCase& c = GetParam();
    if (c.Long && !std::getenv("VGL_LONG_TESTS"))
        GTEST_SKIP() << "set VGL_LONG_TESTS=1";
    const std::vector<std::uint8_t> bytes = c.File();
    const test::TTempFile picture(std::span<const std::uint8_t>(bytes), c.Suffix);
    const test::TTempFile document(".pdf");
    const std::int64_t bound = test::BlockGrowthInChild(std::size_t(640 * MB)) + test::SanitizerQuarantineBytes;
    const auto run = test::RunInChild<TOutcome>([&](TOutcome& out) {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = new TfrxReportPage(&report);
        page->SetName(u"Page1");
        // A page that holds the view: its side in millimetres at 96 pixels an inch, and a margin.
        page->SetPaperWidth(std::max<long double>(210, (c.Width + 100) * 25.4L / 96));
        page->SetPaperHeight(std::max<long double>(297, (c.Height + 100) * 25.4L / 96));
        auto* view = new TfrxPictureView(page);
        view->SetName(u"Picture1");
        view->SetBounds(10, 10, c.Width, c.Height);
        view->SetFileLink(Utf8ToString(picture.Path().string()));
        if (!report.PrepareReport())
            return Note(out, report.Errors().Text());
        ExportTo(report, document.Path().string(), out);
    });
    ASSERT_GT(bound, 320 * MB) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    ASSERT_TRUE(run.Result.Exported) << run.Result.Error;
    EXPECT_LT(run.Growth, bound) << "640 MB measured the same way: " << bound;
    const std::string check = test::Shell("qpdf --check " + document.Quoted() + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // The picture is drawn: the page holds an image.
    const std::string images = test::Shell("pdfimages -list " + document.Quoted() + " 2>&1");
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(image +[0-9]+ +[0-9]+ +rgb)"))) << images;
}

constexpr int kSide = test::kCapSide;
const TPictureCase kPictureCases[] = {
    {"PngInASmallView", test::CapPng, ".png", 300, 200, false},
    {"PngAtOneToOne", test::CapPng, ".png", kSide, kSide},
    {"JpegInASmallView", test::CapJpeg, ".jpg", 300, 200, false},
    {"JpegAtOneToOne", test::CapJpeg, ".jpg", kSide, kSide},
    {"IconInASmallView", test::CapIco, ".ico", 300, 200},
    {"IconAtOneToOne", test::CapIco, ".ico", kSide, kSide},
    {"Rle8BitmapInASmallView", test::CapRle8, ".bmp", 300, 200, false},
    {"Rle8BitmapAtOneToOne", test::CapRle8, ".bmp", kSide, kSide},
    {"Rle4BitmapInASmallView", test::CapRle4, ".bmp", 300, 200},
    {"Rle4BitmapAtOneToOne", test::CapRle4, ".bmp", kSide, kSide},
    {"GifInASmallView", test::CapGif, ".gif", 300, 200},
    {"GifAtOneToOne", test::CapGif, ".gif", test::kGifCapSide, test::kGifCapSide},
    {"WmfInASmallView", test::CapWmf, ".wmf", 300, 200},
    {"WmfAtOneToOne", test::CapWmf, ".wmf", kSide, kSide},
    {"EmfInASmallView", test::CapEmf, ".emf", 300, 200},
    {"EmfAtOneToOne", test::CapEmf, ".emf", kSide, kSide},
    // A metafile of 134 bytes claiming the largest picture size, 16384 x 16384 pixels.
    {"WmfOfTheLargestSizeInASmallView", test::CapWmfOfTheLargestSize, ".wmf", 300, 200, false},
};
INSTANTIATE_TEST_SUITE_P(Formats, PictureAtTheCap, ::testing::ValuesIn(kPictureCases), test::RowName());

// A JPEG in 50 views of one page, each reading the same file through its file link: the views
// share the file and one decoded copy of it, so that the road costs about what one view's costs.
// A JPEG of 4 M pixels, the most one keeps decoded when read, once took 1,432 MB in 50 views (the
// picture of each view and of each picture-cache copy kept a decoded copy of its own), one of a
// column more 17 MB (its pixels decoded again at every drawing), and one of 20 M pixels 52 MB.
// Times are measured by bench/input_proportion_bench.cpp.
struct TViewsCase {
    const char* Name;
    int Width, Height;
};

class PictureInFiftyViews : public ReportRoad, public ::testing::WithParamInterface<TViewsCase> {};

TEST_P(PictureInFiftyViews, PreparesAndExportsBelow200MBWithEveryPictureDrawn) {
    const TViewsCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = test::GradientJpeg(c.Width, c.Height);
    const test::TTempFile picture(std::span<const std::uint8_t>(bytes), ".jpg");
    const test::TTempFile document(".pdf");
    const std::int64_t bound = test::BlockGrowthInChild(std::size_t(200 * MB)) + test::SanitizerQuarantineBytes;
    const auto run = test::RunInChild<TOutcome>([&](TOutcome& out) {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        test::AddPictureViewsOfAFile(report, Utf8ToString(picture.Path().string()), 50);
        if (!report.PrepareReport())
            return Note(out, report.Errors().Text());
        ExportTo(report, document.Path().string(), out);
    });
    ASSERT_GT(bound, 100 * MB) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    ASSERT_TRUE(run.Result.Exported) << run.Result.Error;
    EXPECT_LT(run.Growth, bound) << "200 MB measured the same way: " << bound;
    const std::string check = test::Shell("qpdf --check " + document.Quoted() + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // Every view draws its picture: 50 images drawn on the page.
    const std::string images = test::Shell("pdfimages -list " + document.Quoted() + " 2>&1");
    const std::regex image(R"(\n +1 +[0-9]+ image +[0-9]+ +[0-9]+ +rgb)");
    const std::ptrdiff_t drawn =
        std::distance(std::sregex_iterator(images.begin(), images.end(), image), std::sregex_iterator());
    EXPECT_EQ(drawn, 50) << images;
}

const TViewsCase kViewsCases[] = {
    {"FourMegapixelJpeg", 2048, 2048},
    {"JpegOfOneColumnMore", 2049, 2048},
    {"TwentyMegapixelJpeg", 5000, 4000},
};
INSTANTIATE_TEST_SUITE_P(Sizes, PictureInFiftyViews, ::testing::ValuesIn(kViewsCases), test::RowName());

} // namespace
} // namespace vgl
