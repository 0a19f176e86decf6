// The image exports driven through their hooks in the export road's order, on pages built here,
// with the images read back by ImageMagick.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include <ZXing/ReadBarcode.h>
#include <vector>

#include "codes/dpd_aztec.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/label_fonts.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/export/image_export.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/foundation/utilities.h"
#include "report/model/barcode_view.h"
#include "report/model/io_transport.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/report_services.h"
#include "report/model/shape_view.h"
#include "tests/report/export/font_test_support.h"
#include "tests/support/rows.h"

using namespace vgl;
using vgl::test::Bytes;
using vgl::test::ReadFile;

namespace {

/// A report page of the given size in report pixels (its paper in millimetres) with its views
/// (not owned by the page).
struct TTestPage {
    // Report pixels are 96 per inch, so each size becomes millimetres as px × 25.4 / 96; for
    // example 100 px gives about 26.46 mm. UpdateDimensions then recomputes the page's sizes from
    // that paper.
    TTestPage(long double width, long double height) : Page(nullptr) {
        Page.SetPaperWidth(width * 25.4L / 96);
        Page.SetPaperHeight(height * 25.4L / 96);
        Page.UpdateDimensions();
    }
    /// Adds a black rectangle at report pixels (left, top) of that size.
    TfrxShapeView& Box(long double left, long double top, long double width, long double height) {
        // Views are created without an owner and kept in Views, so they live as long as the
        // TTestPage and are not children of the page.
        Views.push_back(std::make_unique<TfrxShapeView>(nullptr));
        Views.back()->SetBounds(left, top, width, height);
        Views.back()->SetColor(clBlack);
        return *Views.back();
    }
    TfrxReportPage Page;
    std::vector<std::unique_ptr<TfrxShapeView>> Views;
};

/// Runs the export road: Start, then per page StartPage, ExportObject, FinishPage, then Finish.
bool RunExport(TfrxCustomExportFilter& filter, std::vector<TTestPage*> pages) {
    // If Start fails, no page hook and no Finish runs.
    if (!filter.DoStart())
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages are numbered from 0 in the order they are given.
        filter.StartPage(&pages[i]->Page, int(i));
        for (auto& view : pages[i]->Views)
            filter.ExportObject(view.get());
        filter.FinishPage(&pages[i]->Page, int(i));
    }
    // Finish runs once, after the last page.
    filter.DoFinish();
    return true;
}

std::string WriteTemp(const Bytes& bytes, const std::string& suffix) {
    // The process id and rand() keep names apart between runs; the suffix lets ImageMagick tell
    // the format from the name.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vgl_image_export_" + std::to_string(getpid()) + "_" + std::to_string(rand()) + suffix))
                                 .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Copies the whole stream contents, whatever its current position is.
Bytes StreamBytes(TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.GetSize());
}

/// identify's answer for the file (warnings included).
std::string Identify(const std::string& path, const std::string& format = "%m %w %h;") {
    // The default format prints one "format width height;" group per image, for example "BMP3 312
    // 156;", so a multi-image TIFF gives several groups; stderr is merged, so any warning makes
    // the comparison fail.
    return test::Shell("identify -format '" + format + "' '" + path + "' 2>&1");
}

/// The grey value ImageMagick decodes at (x, y).
int GreyAt(const std::string& path, int x, int y) {
    // Takes the first image, converts it to 8-bit grey, crops the single pixel at (x, y) and
    // prints its byte as a decimal number.
    const std::string out = test::Shell("/usr/bin/convert '" + path + "[0]' -colorspace Gray -depth 8 -crop 1x1+" +
                                        std::to_string(x) + "+" + std::to_string(y) + " gray:- | od -An -tu1");
    EXPECT_FALSE(out.empty()) << path;
    // Empty output has already failed the EXPECT above; 1000 lies outside the 0..255 grey range.
    return out.empty() ? 1000 : std::stoi(out);
}

class ImageExport : public ::testing::Test {
protected:
    // Foundation is set up before export, and TearDown undoes them in reverse order; the hook
    // collects every error message into Log so tests can check what was reported.
    void SetUp() override {
        InitializeReportFoundation();
        InitializeReportExport();
        SetErrorMessageLog([this](const String&, const String& text) { Log.push_back(text); });
    }
    void TearDown() override {
        SetErrorMessageLog(nullptr);
        FinalizeReportExport();
        FinalizeReportFoundation();
    }
    std::vector<String> Log;
};

} // namespace

namespace {

template <class T> std::unique_ptr<TfrxCustomImageExport> MakeExport() {
    return std::make_unique<T>(nullptr);
}

// One row per format: its name, a factory, and the filter text, default extension and description
// it must report.
struct TImageExportTexts {
    const char* Name;
    std::unique_ptr<TfrxCustomImageExport> (*Make)();
    const char16_t *Filter, *Ext, *Description;
};

class ImageExportOfFormat : public ImageExport, public ::testing::WithParamInterface<TImageExportTexts> {};

const TImageExportTexts kImageExportTexts[] = {
    {"Bmp", MakeExport<TfrxBMPExport>, u"BMP image (*.bmp)|*.bmp", u".bmp", u"BMP image"},
    {"Jpeg", MakeExport<TfrxJPEGExport>, u"Jpeg image (*.jpg)|*.jpg", u".jpg", u"JPEG image"},
    {"Tiff", MakeExport<TfrxTIFFExport>, u"Tiff image (*.tif)|*.tif", u".tif", u"TIFF image"},
    {"Gif", MakeExport<TfrxGIFExport>, u"Gif file (*.gif)|*.gif", u".gif", u"Gif image"},
};

} // namespace

// Every format starts at 96 dpi, quality 90 and separate files, and uses the same dialog class.
TEST_P(ImageExportOfFormat, TextsDefaultsAndPublishedOptions) {
    const TImageExportTexts& c = GetParam();
    const std::unique_ptr<TfrxCustomImageExport> filter = c.Make();
    EXPECT_EQ(filter->FilterDesc(), c.Filter);
    EXPECT_EQ(filter->DefaultExt(), c.Ext);
    EXPECT_EQ(filter->GetDescription(), c.Description);
    EXPECT_EQ(filter->Resolution(), 96);
    EXPECT_EQ(filter->JPEGQuality(), 90);
    EXPECT_TRUE(filter->SeparateFiles());
    EXPECT_FALSE(filter->OpenAfterExport());
    EXPECT_FALSE(filter->IsProcessInternal());
    EXPECT_EQ(filter->ExportDialogClass(), u"TfrxIMGExportDialog");
    // CropImages and Monochrome are published properties on every format in the rows.
    EXPECT_NE(filter->ClassType()->FindProperty(u"CropImages"), nullptr);
    EXPECT_NE(filter->ClassType()->FindProperty(u"Monochrome"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageExportOfFormat, ::testing::ValuesIn(kImageExportTexts), test::RowName());

// JPEGQuality is published only where it applies (JPEG, not BMP), and MultiImage is published on
// TIFF.
TEST_F(ImageExport, FormatsPublishTheirOwnOptions) {
    TfrxBMPExport bmp(nullptr);
    TfrxJPEGExport jpeg(nullptr);
    TfrxTIFFExport tiff(nullptr);
    EXPECT_NE(jpeg.ClassType()->FindProperty(u"JPEGQuality"), nullptr);
    EXPECT_EQ(bmp.ClassType()->FindProperty(u"JPEGQuality"), nullptr);
    EXPECT_NE(tiff.ClassType()->FindProperty(u"MultiImage"), nullptr);
    // The image exports' own ExportNotPrintable is apart from the filter base's.
    bmp.SetExportNotPrintable(true);
    // Setting the image export's ExportNotPrintable leaves the same-named property of the base
    // filter false.
    EXPECT_FALSE(static_cast<TfrxCustomExportFilter&>(bmp).ExportNotPrintable());
}

TEST_F(ImageExport, EveryFormatWritesThePageAtItsResolution) {
    // 100 x 50 report pixels at 300 dpi: 312.5 rounds to the even 312, 156.25 to 156.
    TTestPage page(100, 50);
    // The box covers report pixels 20..60 horizontally and 10..30 vertically.
    page.Box(20, 10, 40, 20);
    TfrxBMPExport bmp(nullptr);
    TfrxJPEGExport jpeg(nullptr);
    TfrxTIFFExport tiff(nullptr);
    TfrxGIFExport gif(nullptr);
    // The same page goes through each format, each time into a new stream.
    for (auto [filter, suffix] : std::vector<std::pair<TfrxCustomImageExport*, std::string>>{
             {&bmp, ".bmp"}, {&jpeg, ".jpg"}, {&tiff, ".tif"}, {&gif, ".gif"}}) {
        TMemoryStream stream;
        filter->SetResolution(300);
        filter->SetStream(&stream);
        ASSERT_TRUE(RunExport(*filter, {&page}));
        // The export's bitmap is released by the time Finish returns.
        EXPECT_EQ(filter->Bitmap(), nullptr);
        const std::string path = WriteTemp(StreamBytes(stream), suffix);
        // These are the format names identify prints; a BMP is reported as BMP3.
        const std::string format = suffix == ".jpg"            ? "JPEG"
                                   : suffix == ".tif"          ? "TIFF"
                                   : suffix.substr(1) == "bmp" ? "BMP3"
                                                               : "GIF";
        EXPECT_EQ(Identify(path), format + " 312 156;") << suffix;
        // Report (40, 20) × 3.125 gives image pixel (125, 62.5); row 62 lies inside the box's
        // 31..94.
        EXPECT_LT(GreyAt(path, 125, 62), 40) << suffix; // inside the box (report 40, 20)
        // Image pixel (20, 20) is report (6.4, 6.4), left of and above the box.
        EXPECT_GT(GreyAt(path, 20, 20), 215) << suffix; // white outside it
        if (suffix == ".tif") {
            // A TIFF carries 300 × 300 pixels per inch and a software tag with this text.
            EXPECT_EQ(Identify(path, "%x %y %U %[tiff:software]"), "300 300 PixelsPerInch DudeZirare");
        }
        // The resolution goes into the file, so that the page prints at its size.
        if (suffix != ".gif") {
            // Asking for PixelsPerInch converts the BMP's per-metre values; 300 dpi must come back
            // for BMP, JPEG and TIFF.
            EXPECT_EQ(test::Shell("identify -units PixelsPerInch -format '%x %y' '" + path + "' 2>&1"), "300 300")
                << suffix;
        }
        if (suffix == ".bmp") {
            const Bytes file = StreamBytes(stream);
            // Bytes 38 and 42 are the little-endian horizontal and vertical resolution of the BMP
            // info header: 300 / 0.0254 m = 11811.02, stored as 11811.
            for (std::size_t at : {38u, 42u}) // the pels per metre, both ways
                EXPECT_EQ(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24, 11811) << at;
        }
        std::remove(path.c_str());
    }
    // No format reported an error while writing.
    EXPECT_TRUE(Log.empty());
}

TEST_F(ImageExport, CropBoundsAndSkippedViews) {
    // At 96 dpi one report pixel is one bitmap pixel; an object spanning 10..20 gives 11 pixels.
    TTestPage page(100, 60);
    // The box spans report pixels 10..20 and 5..25, so a crop keeps 11 × 21 pixels.
    page.Box(10, 5, 10, 20);
    TTestPage hidden(100, 60);
    hidden.Box(10, 5, 10, 20).SetPrintable(false);
    TTestPage empty(100, 60);
    TfrxBMPExport bmp(nullptr);
    // One export serves every case, so a case can only pass if bounds from the previous page do
    // not carry over.
    bmp.SetCropImages(true);
    // One export for all rows: each page starts its bounds afresh.
    struct Case {
        const char* Name;
        TTestPage* Page;
        bool NotPrintable;
        const char* Expected;
    } cases[] = {
        {"Printable", &page, false, "BMP3 11 21;"},
        {"NotPrintableSkipped", &hidden, false, "BMP3 100 60;"}, // nothing widened the bounds: not cropped
        {"NotPrintableExported", &hidden, true, "BMP3 11 21;"},
        {"Empty", &empty, false, "BMP3 100 60;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream;
        bmp.SetStream(&stream);
        // With ExportNotPrintable off the hidden box is skipped, so the hidden page comes out at
        // its full 100 × 60, like the empty one.
        bmp.SetExportNotPrintable(c.NotPrintable);
        ASSERT_TRUE(RunExport(bmp, {c.Page}));
        const std::string path = WriteTemp(StreamBytes(stream), ".bmp");
        EXPECT_EQ(Identify(path), c.Expected);
        std::remove(path.c_str());
    }

    // The page background picture is drawn but does not widen the bounds; a picture of another
    // name in its place does (10..70 × 5..50).
    TBitmap grey(4, 4, pf24bit);
    // A 4 × 4 mid-grey bitmap, so the picture's pixels can be told apart from the black box and
    // the white page.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grey.SetPixel(x, y, RGB(128, 128, 128));
    // The two runs differ only in the picture's name.
    for (const bool background : {true, false}) {
        TfrxPictureView picture(nullptr);
        // A picture named _pagebackground is drawn but excluded from the crop bounds.
        picture.SetName(background ? u"_pagebackground" : u"Logo");
        picture.Picture()->SetGraphic(&grey);
        picture.SetBounds(30, 30, 40, 20);
        TMemoryStream stream;
        bmp.SetStream(&stream);
        bmp.SetExportNotPrintable(false);
        // The hooks are called by hand because the picture is not in page.Views; it is exported
        // before the box.
        ASSERT_TRUE(bmp.DoStart());
        bmp.StartPage(&page.Page, 0);
        bmp.ExportObject(&picture);
        bmp.ExportObject(page.Views[0].get());
        bmp.FinishPage(&page.Page, 0);
        bmp.DoFinish();
        const std::string path = WriteTemp(StreamBytes(stream), ".bmp");
        // With the background only the box counts: 11 × 21. With Logo the bounds join the box
        // (10..20 × 5..25) and the picture (30..70 × 30..50) into 10..70 × 5..50, which is 61 × 46
        // pixels.
        EXPECT_EQ(Identify(path), background ? "BMP3 11 21;" : "BMP3 61 46;");
        if (background) {
            // Cropped pixel (5, 5) is report (15, 10), inside the box.
            EXPECT_LT(GreyAt(path, 5, 5), 40); // the box
        } else {
            // Cropped pixel (25, 30) is report (35, 35), inside the square part of the picture
            // drawn from x 30.
            EXPECT_NEAR(GreyAt(path, 25, 30), 128, 3); // the picture (kept square at its left)
        }
        std::remove(path.c_str());
    }
}

TEST_F(ImageExport, PagesStackIntoOneImageWithoutSeparateFiles) {
    // The prepared pages' sizes stand in for a report's store: the widest page and all heights.
    struct TProbe : TfrxBMPExport {
        TProbe() : TfrxBMPExport(nullptr) {}
        TfrxPoint AllPagesSize(TfrxComponent*) override { return TfrxPoint{100, 600}; }
        void StartPage(TfrxComponent* page, int index) override {
            TfrxBMPExport::StartPage(page, index);
            Offsets.push_back(YOffset());
        }
        std::vector<int> Offsets;
    } bmp;
    TTestPage a(100, 100), b(100, 200), c(100, 300);
    // Only page c has a view, a box filling it, so white and black mark where b ends and c begins.
    c.Box(0, 0, 100, 300);
    bmp.SetSeparateFiles(false);
    TMemoryStream stream;
    bmp.SetStream(&stream);
    ASSERT_TRUE(RunExport(bmp, {&a, &b, &c}));
    // Each page starts at the sum of the heights before it: 0, then 100, then 100 + 200.
    EXPECT_EQ(bmp.Offsets, (std::vector<int>{0, 100, 300}));
    const std::string path = WriteTemp(StreamBytes(stream), ".bmp");
    EXPECT_EQ(Identify(path), "BMP3 100 600;");
    // Row 290 falls in page b's rows 100..300, which hold no views.
    EXPECT_GT(GreyAt(path, 50, 290), 215); // page b
    EXPECT_LT(GreyAt(path, 50, 310), 40);  // page c's box, drawn at its offset
    std::remove(path.c_str());

    // Pages beyond 30000 pixels are cut off.
    struct THuge : TfrxBMPExport {
        THuge() : TfrxBMPExport(nullptr) {}
        TfrxPoint AllPagesSize(TfrxComponent*) override { return TfrxPoint{10, 40000}; }
    } huge;
    huge.SetSeparateFiles(false);
    TMemoryStream hugeStream;
    huge.SetStream(&hugeStream);
    TTestPage tall(10, 40000);
    ASSERT_TRUE(RunExport(huge, {&tall}));
    // ImageMagick's policy refuses images this high; the BMP header says the size.
    const Bytes header = StreamBytes(hugeStream);
    ASSERT_GT(header.size(), 26u);
    // In the BMP info header the width is the little-endian value at byte 18 and the height the
    // one at byte 22.
    EXPECT_EQ(header[18] | header[19] << 8, 10);
    EXPECT_EQ(header[22] | header[23] << 8 | header[24] << 16, 30000);
}

// With separate files the extension of the given name is replaced and the page number, counted
// from 1, is put in front of it: label.pdf gives label.1.bmp.
TEST_F(ImageExport, FileNamesCarryThePageNumber) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vgl_image_names_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Registers the transports, so a file name given to an export is written to disk.
    SetTransportClassesAtStartUp(); // files go through the file transport
    TTestPage p1(20, 10), p2(30, 10), p3(40, 10);
    {
        TfrxBMPExport bmp(nullptr);
        bmp.SetFileName(Utf8ToString((dir / "label.pdf").string()));
        ASSERT_TRUE(RunExport(bmp, {&p1, &p2, &p3}));
    }
    EXPECT_EQ(Identify((dir / "label.1.bmp").string()), "BMP3 20 10;");
    EXPECT_EQ(Identify((dir / "label.2.bmp").string()), "BMP3 30 10;");
    EXPECT_EQ(Identify((dir / "label.3.bmp").string()), "BMP3 40 10;");
    {
        TfrxBMPExport bmp(nullptr);
        bmp.SetSeparateFiles(false);
        bmp.SetFileName(Utf8ToString((dir / "label.pdf").string()));
        ASSERT_TRUE(RunExport(bmp, {&p2}));
    }
    // Without separate files the name has no page number.
    EXPECT_EQ(Identify((dir / "label.bmp").string()), "BMP3 30 10;");
    {
        TfrxTIFFExport tiff(nullptr);
        tiff.SetSeparateFiles(false);
        tiff.SetMultiImage(true);
        tiff.SetFileName(Utf8ToString((dir / "label.pdf").string()));
        ASSERT_TRUE(RunExport(tiff, {&p1, &p2, &p1}));
        // With a file name the export leaves its Stream null.
        EXPECT_EQ(tiff.Stream(), nullptr);
    }
    // Three images in one file, in page order, with p1 appearing twice.
    EXPECT_EQ(Identify((dir / "label.tif").string()), "TIFF 20 10;TIFF 30 10;TIFF 20 10;");
    std::filesystem::remove_all(dir);
}

TEST_F(ImageExport, TiffPagesInOneStream) {
    TTestPage p1(20, 10), p2(30, 15), p3(40, 20);
    // MultiImage: one file, three chained images.
    TfrxTIFFExport multi(nullptr);
    multi.SetSeparateFiles(false);
    multi.SetMultiImage(true);
    TMemoryStream one;
    // All three pages go into one stream as one TIFF with three chained images.
    multi.SetStream(&one);
    ASSERT_TRUE(RunExport(multi, {&p1, &p2, &p3}));
    std::string path = WriteTemp(StreamBytes(one), ".tif");
    EXPECT_EQ(Identify(path), "TIFF 20 10;TIFF 30 15;TIFF 40 20;");
    std::remove(path.c_str());

    // Separate files appended to one stream (MultiImage is ignored with them): each file keeps
    // its offsets from its own header, so each reads back on its own.
    TfrxTIFFExport separate(nullptr);
    // SeparateFiles stays at its default true, so MultiImage has no effect and each page is a
    // whole TIFF file of its own.
    separate.SetMultiImage(true);
    TMemoryStream both;
    separate.SetStream(&both);
    ASSERT_TRUE(RunExport(separate, {&p1, &p2}));
    const Bytes all = StreamBytes(both);
    // Exports p1 alone to learn how long the first file is.
    const Bytes first = [&] {
        TMemoryStream s;
        TfrxTIFFExport single(nullptr);
        single.SetStream(&s);
        RunExport(single, {&p1});
        return StreamBytes(s);
    }();
    ASSERT_GT(all.size(), first.size());
    // The bytes after the first file read back alone as page p2's 30 × 15 image.
    path = WriteTemp(Bytes(all.begin() + std::ptrdiff_t(first.size()), all.end()), ".tif");
    EXPECT_EQ(Identify(path), "TIFF 30 15;");
    std::remove(path.c_str());
    path = WriteTemp(Bytes(all.begin(), all.begin() + std::ptrdiff_t(first.size())), ".tif");
    EXPECT_EQ(Identify(path), "TIFF 20 10;");
    std::remove(path.c_str());
    // The first file is byte for byte what exporting p1 on its own gives, so nothing that follows
    // changes it.
    EXPECT_EQ(Bytes(all.begin(), all.begin() + std::ptrdiff_t(first.size())), first);
}

namespace {

/// A stream every write to fails.
class TBrokenStream : public TMemoryStream {
public:
    // Reports that no byte was written; the tests below expect every export through this stream to
    // end in EWriteError.
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

/// A stand-in report with engine options and an error list.
class TStandInReport : public TfrxComponent, public IfrxReportServices {
public:
    TStandInReport() : TfrxComponent(nullptr) {}
    TfrxEngineOptions* EngineOptions() const override { return &Options; }
    TfrxReportOptions* ReportOptions() const override { return nullptr; }
    const String& FileName() const override { return Name; }
    void SetTerminated(bool) override {}
    TfrxCustomEngine* Engine() const override { return nullptr; }
    TfrxPreviewPagesList* PreviewPagesList() const override { return nullptr; }
    TfrxCustomPreview* Preview() const override { return nullptr; }
    void RepublishServiceScriptNames() override {}
    bool PrepareReport(bool) override { return false; }
    void ShowReport(bool) override {}
    void RefreshActivePreviewedReport() override {}
    void SetModified(bool) override {}
    TStringList* ReportErrors() override { return &Errors; }
    // mutable because EngineOptions is a const method that returns a pointer the caller may
    // change.
    mutable TfrxEngineOptions Options;
    String Name;
    TStringList Errors;
};

} // namespace

TEST_F(ImageExport, FailedWritesFollowTheSilentMode) {
    TTestPage page(20, 10);
    TBrokenStream broken;
    TfrxBMPExport bmp(nullptr);
    bmp.SetStream(&broken);
    // Without a report and under simMessageBoxes the message is logged and the export fails.
    try {
        // With no report the message goes to the log once and the EWriteError still reaches the
        // caller.
        RunExport(bmp, {&page});
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(Log, std::vector<String>{e.Message()});
    }
    // The bitmap is released even when the write failed.
    EXPECT_EQ(bmp.Bitmap(), nullptr);

    TStandInReport report;
    bmp.SetReport(&report);
    report.Options.SetNewSilentMode(simMessageBoxes);
    // With a report in simMessageBoxes mode the message is logged again, bringing Log to 2, and
    // the error is rethrown.
    EXPECT_THROW(RunExport(bmp, {&page}), EWriteError);
    EXPECT_EQ(Log.size(), 2u);
    report.Options.SetNewSilentMode(simReThrow);
    // simReThrow rethrows without logging, so Log stays at 2.
    EXPECT_THROW(RunExport(bmp, {&page}), EWriteError);
    EXPECT_EQ(Log.size(), 2u);
    report.Options.SetNewSilentMode(simSilent);
    // simSilent swallows the error and the export succeeds; each of the two pages, written as
    // separate files, adds one entry to the report's errors and nothing to the log.
    EXPECT_TRUE(RunExport(bmp, {&page, &page}));
    EXPECT_EQ(report.Errors.Count(), 2);
    EXPECT_EQ(Log.size(), 2u);
}

TEST_F(ImageExport, StartRefusesAMissingPictureFormat) {
    struct TNoFormat : TfrxBMPExport {
        using TfrxBMPExport::TfrxBMPExport;
        // A picture format name with no registered format.
        TNoFormat() : TfrxBMPExport(nullptr) { FPicFormatName = u"XYZ"; }
    } filter;
    TMemoryStream stream;
    filter.SetStream(&stream);
    try {
        filter.DoStart();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // Start raises this message, and the stream stays empty, so nothing was written before the
        // check.
        EXPECT_EQ(e.Message(), u"Picture format XYZ not found.");
    }
    EXPECT_EQ(stream.GetSize(), 0);
}

namespace {

/// The text zxing-cpp reads in ImageMagick's grey pixels of the file, within `area` (image
/// pixels) when given, as a scanner aimed at one symbol sees it.
std::string Decode(const std::string& path, int width, int height, ZXing::BarcodeFormat format,
                   std::optional<TRect> area = std::nullopt) {
    // ImageMagick writes one grey byte per pixel to a side file, which is read back and then
    // removed.
    const std::string raw = path + ".gray";
    test::Shell("/usr/bin/convert '" + path + "' -colorspace Gray -depth 8 'gray:" + raw + "' 2>&1");
    Bytes gray = ReadFile(raw);
    std::remove(raw.c_str());
    // If the byte count does not match width × height, the count is returned in place of a text so
    // the comparison shows it.
    if (gray.size() != std::size_t(width) * std::size_t(height))
        return "<" + std::to_string(gray.size()) + " grey bytes>";
    ZXing::ImageView image(gray.data(), width, height, ZXing::ImageFormat::Lum);
    // Cropping to one symbol keeps the other codes on the page out of the reader's view.
    if (area)
        image = image.cropped(area->Left, area->Top, area->Width(), area->Height());
    const ZXing::Result r = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(format));
    // Only the requested format is tried; a failed read returns "<no decode>".
    return r.isValid() ? std::string(r.bytes().begin(), r.bytes().end()) : "<no decode>";
}

} // namespace

TEST_F(ImageExport, LabelPageAtThreeHundredDpiInEveryFormat) {
    // Registers the fonts, so the memo's Arial Narrow can be drawn.
    RegisterLabelFonts();
    // A page of the label's size with its routing barcode, picture, memo, line and frame.
    TTestPage page(393, 577);
    TfrxBarCodeView barcode(nullptr);
    barcode.SetBarType(bcCode128);
    barcode.SetText(u"%007110601632015376002000000");
    barcode.SetShowText(false);
    barcode.SetWideBarRatio(2);
    barcode.SetZoom(1.0L);
    barcode.SetBounds(20, 300, 100, 60);
    page.Box(5, 5, 383, 2);
    page.Box(5, 200, 383, 1);
    // The symbol's fields are filled, and the text it encodes, taken below from AsString, is what
    // must be decoded back.
    TDPDAztec aztec;
    aztec.ISO_DestZipCode()->SetFieldValue(u"01067");
    aztec.ISO_DestCountryCode()->SetFieldValue(u"276");
    aztec.ISO_ParcelNumber()->SetFieldValue(u"01905002345615");
    aztec.ISO_RecTown()->SetFieldValue(u"Dresden");
    TfrxPictureView picture(nullptr);
    picture.Picture()->Assign(aztec.AsImage().Picture());
    picture.SetBounds(240, 20, 128, 128);
    TfrxMemoView memo(nullptr);
    memo.SetBounds(12, 20, 200, 40);
    memo.Font().SetName(u"Arial Narrow");
    memo.Font().SetSize(12);
    memo.SetText(u"Muster GmbH\r\nD-01067 Dresden");
    TfrxLineView line(nullptr);
    line.SetBounds(5, 250, 383, 0);
    const Latin1String content = aztec.AsString();
    TfrxBMPExport bmp(nullptr);
    TfrxJPEGExport jpeg(nullptr);
    TfrxTIFFExport tiff(nullptr);
    TfrxGIFExport gif(nullptr);
    jpeg.SetJPEGQuality(100);
    for (auto [filter, suffix] : std::vector<std::pair<TfrxCustomImageExport*, std::string>>{
             {&bmp, ".bmp"}, {&jpeg, ".jpg"}, {&tiff, ".tif"}, {&gif, ".gif"}}) {
        TMemoryStream stream;
        filter->SetResolution(300);
        filter->SetStream(&stream);
        ASSERT_TRUE(filter->DoStart());
        // The hooks are called by hand because the barcode, picture, memo and line are not in
        // page.Views; they are drawn after the two boxes.
        filter->StartPage(&page.Page, 0);
        for (auto& view : page.Views)
            filter->ExportObject(view.get());
        filter->ExportObject(&barcode);
        filter->ExportObject(&picture);
        filter->ExportObject(&memo);
        filter->ExportObject(&line);
        filter->FinishPage(&page.Page, 0);
        filter->DoFinish();
        const std::string path = WriteTemp(StreamBytes(stream), suffix);
        EXPECT_EQ(Identify(path, "%w %h;"), "1228 1803;") << suffix; // Round(393 x 3.125), Round(577 x 3.125)
        if (suffix == ".tif") {
            EXPECT_EQ(Identify(path, "%x %y %U %[tiff:software]"), "300 300 PixelsPerInch DudeZirare");
        }
        // "arning" matches both "Warning" and "warning" in any message identify adds.
        EXPECT_EQ(Identify(path, "%w").find("arning"), std::string::npos) << suffix;
        EXPECT_EQ(Decode(path, 1228, 1803, ZXing::BarcodeFormat::Code128), "%007110601632015376002000000") << suffix;
        // The picture's place at 300 dpi (240..368 × 20..148 report pixels) with some margin.
        EXPECT_EQ(Decode(path, 1228, 1803, ZXing::BarcodeFormat::Aztec, Rect(700, 20, 1180, 500)),
                  std::string(content.begin(), content.end()))
            << suffix;
        std::remove(path.c_str());
    }
}

namespace {

/// A BMP export that also writes each image as the picture format converts it (a copy of the page
/// saved), the way every image was written before the page was written as it stands.
class TBothWaysBMPExport : public TfrxBMPExport {
public:
    TBothWaysBMPExport() : TfrxBMPExport(nullptr) {}
    std::vector<Bytes> Direct, Converted;

protected:
    // The base SaveImage writes into a memory stream first, so its bytes can be kept and then
    // passed on.
    void SaveImage(TStream& stream) override {
        TMemoryStream direct;
        TfrxBMPExport::SaveImage(direct);
        Direct.push_back(StreamBytes(direct));
        // The copy gets the export's resolution, so its header carries the same per-metre values
        // as the direct bytes.
        const std::unique_ptr<TGraphic> copy = FGHelper->ConvertFrom(*FBitmap, pf24bit, JPEGQuality());
        dynamic_cast<TBitmap&>(*copy).SetResolution(Resolution());
        TMemoryStream converted;
        copy->SaveToStream(converted);
        Converted.push_back(StreamBytes(converted));
        // Only the direct bytes reach the export's stream; the converted copy is kept for
        // comparison alone.
        stream.WriteBuffer(direct.Bytes());
    }
};

} // namespace

TEST_F(ImageExport, BmpPagesWrittenAsTheyStandMatchTheirConvertedCopies) {
    // Generated pages of boxes, ellipses and lines at resolutions that give rows with and without
    // padding, black-and-white, cropped and stacked as well.
    std::mt19937 random(199);
    for (int round = 0; round < 24; ++round) {
        // Pages from 20 to 109 report pixels wide and 10 to 69 high.
        TTestPage page(20 + random() % 90, 10 + random() % 60);
        for (int i = int(random() % 5); i > 0; --i) {
            TfrxShapeView& shape = page.Box(random() % 80, random() % 50, 1 + random() % 30, 1 + random() % 20);
            // Shape kinds 0..6, each in a random colour.
            shape.SetShape(TfrxShapeKind(random() % 7));
            shape.SetColor(TColor(random() & 0xFFFFFF));
        }
        TBothWaysBMPExport bmp;
        const int resolutions[] = {96, 97, 150, 300};
        // About one round in five is monochrome, one in four cropped and one in three stacked into
        // one image.
        bmp.SetResolution(resolutions[random() % 4]);
        bmp.SetMonochrome(random() % 5 == 0);
        bmp.SetCropImages(random() % 4 == 0);
        bmp.SetSeparateFiles(random() % 3 != 0);
        TMemoryStream stream;
        bmp.SetStream(&stream);
        // The same page twice gives two images with separate files and one stacked image
        // otherwise.
        ASSERT_TRUE(RunExport(bmp, {&page, &page}));
        ASSERT_EQ(bmp.Direct.size(), bmp.SeparateFiles() ? 2u : 1u);
        for (std::size_t i = 0; i < bmp.Direct.size(); ++i)
            ASSERT_EQ(bmp.Direct[i], bmp.Converted[i]) << "round " << round << ", image " << i;
    }
    EXPECT_TRUE(Log.empty());
}
