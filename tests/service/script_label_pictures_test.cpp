// A parcel label whose receiver writes in a script that shaping places (joined, reordered,
// stacked), compared as pictures: the BMP and the JPEG the label prints to and the sheet a CUPS
// queue prints from it, each field the receiver's text lands in against the same field of the
// label's PDF rendered at the same resolution by poppler, by its share of ink and by how high and
// how deep each line's ink reaches along it. The PDF keeps its text as text in embedded fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "labels/dpd_label_print.h"
#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/labels/label_output_support.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/service/script_records.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

constexpr int kDpi = 300;

/// The dark pixels of a grey picture (below half grey).
bool Dark(const test::TGrey& g, int x, int y) {
    return g.At(x, y) < 128;
}

/// The share of the dark pixels of `a` that have a dark pixel of `b` within `reach` pixels, and
/// the count of them; 1 for a picture without ink.
double InkFoundIn(const test::TGrey& a, const test::TGrey& b, int reach, int& inked) {
    inked = 0;
    int found = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            if (!Dark(a, x, y))
                continue;
            ++inked;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx)
                    near = Dark(b, x + dx, y + dy);
            found += near ? 1 : 0;
        }
    return inked == 0 ? 1 : double(found) / inked;
}

/// Whether a field's picture draws what the PDF's draws: each one's ink lies within two pixels
/// (a sixth of a millimetre) of the other's, `share` of it at least, and there is as much of it
/// within a third. A reversed or unjoined word, a letter and its vowel sign drawn apart or
/// unstacked, a face for part of a syllable, or a cut word fails; what the layout's rounding to
/// whole pixels moves along a line (a pixel or two) does not.
std::string Disagreement(const test::TGrey& pdf, const test::TGrey& other, double share) {
    int pdfInk = 0, otherInk = 0;
    const double there = InkFoundIn(pdf, other, 2, pdfInk);
    const double back = InkFoundIn(other, pdf, 2, otherInk);
    if (pdfInk == 0)
        return "no ink in the PDF's field";
    if (there >= share && back >= share && otherInk > pdfInk * 2 / 3 && otherInk < pdfInk * 3 / 2)
        return "";
    return "ink found " + std::to_string(there) + " / " + std::to_string(back) + ", dark pixels " +
           std::to_string(pdfInk) + " / " + std::to_string(otherInk);
}

/// The runs of dark rows of `g` in columns [left, right) and rows [top, bottom]: the lines there,
/// a line going on over gaps of up to four rows (between a letter and a mark above it).
std::vector<std::pair<int, int>> InkRuns(const test::TGrey& g, int left, int right, int top, int bottom) {
    std::vector<std::pair<int, int>> runs; // first and last row
    for (int y = std::max(0, top); y <= std::min(bottom, g.Height - 1); ++y) {
        int dark = 0; // two at least: a lone pixel is the edge of a glyph's smoothing
        for (int x = std::max(0, left); x < std::min(right, g.Width) && dark < 2; ++x)
            dark += Dark(g, x, y) ? 1 : 0;
        if (dark < 2)
            continue;
        if (!runs.empty() && y - runs.back().second <= 5)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    return runs;
}

/// Whether every line of the picture is as high as the PDF's, a few columns at a time: a line left
/// out, or a mark cut off above or below its letter (the tilde over the circumflex of "NGUYỄN"),
/// fails. In each window of 16 columns, each line of one picture has ink of the other spanning
/// as many rows, to two rows, looked for six columns further on each side (a line drawn a little
/// longer or shorter moves its letters that far) and six rows beyond the line (the printer places
/// its lines at its own resolution, a few rows from the PDF's). The picture may reach `beyond`
/// rows further than the PDF where the PDF's clip cuts a mark (a printed page clips on whole
/// points).
std::string OutlineDisagreement(const test::TGrey& pdf, const test::TGrey& other, int beyond = 2) {
    constexpr int kWindow = 16, kWiden = 6, kRows = 2;
    for (const bool fromPdf : {true, false})
        for (int left = 0; left < pdf.Width; left += kWindow) {
            const int right = left + kWindow;
            const test::TGrey& a = fromPdf ? pdf : other;
            const test::TGrey& b = fromPdf ? other : pdf;
            for (const auto& [top, bottom] : InkRuns(a, left, right, 0, a.Height - 1)) {
                const auto there = InkRuns(b, left - kWiden, right + kWiden, top - 6, bottom + 6);
                const int highest = there.empty() ? -1 : there.front().first;
                const int lowest = there.empty() ? -1 : there.back().second;
                if (there.empty() || lowest - highest < bottom - top - (fromPdf ? kRows : beyond))
                    return std::string(fromPdf ? "the PDF's" : "the picture's") + " line in columns " +
                           std::to_string(left) + " to " + std::to_string(right) + " reaches rows " +
                           std::to_string(top) + " to " + std::to_string(bottom) + ", the " +
                           (fromPdf ? "picture's" : "PDF's") + " only " + std::to_string(highest) + " to " +
                           std::to_string(lowest);
            }
        }
    return "";
}

/// The place of a memo on the label's page at kDpi, with `room` pixels around it.
struct TFieldBox {
    std::string Name;
    int Left, Top, Width, Height;
};

/// The text lines of the first page of `pdf` as pdftotext finds them, in pixels at kDpi.
std::vector<TFieldBox> PdfLines(const std::string& pdf) {
    const std::string layout = test::Shell("pdftotext -bbox-layout -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
    std::vector<TFieldBox> lines;
    const std::regex line(R"re(<line xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), line); it != std::sregex_iterator(); ++it) {
        const auto px = [&](int k) { return int(std::stod((*it)[k].str()) * kDpi / 72); };
        lines.push_back({"line " + std::to_string(lines.size() + 1), px(1), px(2), px(3) - px(1), px(4) - px(2)});
    }
    return lines;
}

/// The dark pixels of a picture.
long Ink(const test::TGrey& g) {
    long ink = 0;
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
            ink += Dark(g, x, y) ? 1 : 0;
    return ink;
}

/// The lines of `field` on the PDF's page whose ink `other` lacks: for each line of the PDF there,
/// a band across the field as high as the line (and a little more), which holds as much ink in
/// `other` as in the PDF, give or take a fifth (rasterisers differ that much on some faces). A
/// line or a word missing fails; a word drawn a little further along its line does not.
std::string LinesMissing(const test::TGrey& pdf, const test::TGrey& other, const std::vector<TFieldBox>& lines,
                         const TFieldBox& field) {
    std::string missing;
    int found = 0;
    for (const TFieldBox& line : lines) {
        const int y = line.Top + line.Height / 2;
        if (y <= field.Top || y >= field.Top + field.Height)
            continue;
        ++found;
        const auto band = [&](const test::TGrey& g) {
            return Ink(g.Crop(field.Left, line.Top - 4, field.Width, line.Height + 8));
        };
        const long expected = band(pdf), drawn = band(other);
        if (drawn < expected * 4 / 5 || drawn > expected * 5 / 4)
            missing += line.Name + ": " + std::to_string(drawn) + " dark pixels of " + std::to_string(expected) + "\n";
    }
    return found == 0 ? "no line" : missing;
}

class ScriptLabelPictures : public test::SchedulerSuite<ScriptLabelPictures>,
                            public ::testing::WithParamInterface<test::TScriptRecord> {
public:
    static void AddQueues(test::TTestScheduler& s) {
        s.AddPdfQueue("flat", {0});
        s.SetDefault("flat");
    }

protected:
    static void SetUpTestSuite() {
        test::StartLabelLibraries();
        test::SchedulerSuite<ScriptLabelPictures>::SetUpTestSuite();
    }

    /// The module with the label of the row's receiver; false when no installed face draws it.
    bool MapRecord() {
        const test::TScriptRecord& record = GetParam();
        const TFontMatch label = FindFont(u"Arial Narrow", false, false);
        for (const String* text : {&record.Name1, &record.Name2, &record.Street, &record.Town})
            if (FirstUndrawnCharacter(label, *text))
                return false;
        const auto request = test::ScriptRequest(record);
        CheckGeoLabelCharacters(*request); // printed, not refused
        FModule.Clear();
        MapGeoLabelData(*request, FModule);
        return true;
    }
    /// The label printed to `target`, in the scratch file `name`.
    std::string Print(TPrintTo target, const std::string& name) {
        EXPECT_TRUE(FModule.PrintGeoLabel(target)) << name;
        const std::string path = FScratch.File(name);
        test::WriteFile(path, test::Printed(FModule));
        return path;
    }
    /// The sheet the queue prints of the label (empty when it printed none).
    std::string PrintSheet() {
        FModule.frxGeoLabel()->PrintOptions()->SetPrinter(u"flat");
        const std::size_t before = scheduler->Jobs("flat").size();
        const bool printed = FModule.PrintGeoLabel(prnPrinter);
        EXPECT_TRUE(printed) << StringToUtf8(FModule.frxGeoLabel()->Errors().Text());
        const auto jobs = scheduler->Jobs("flat");
        EXPECT_EQ(jobs.size(), before + (printed ? 1 : 0));
        if (!printed || jobs.size() != before + 1)
            return "";
        const auto newest =
            std::max_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        EXPECT_EQ(scheduler->WaitForJob(newest->Id), 9) << scheduler->ErrorLog();
        const std::string sheet = FScratch.File("sheet.pdf");
        std::filesystem::copy_file(scheduler->OutputFile("flat"), sheet);
        return sheet;
    }
    /// The first page of a PDF at kDpi.
    test::TGrey Render(const std::string& document, const std::string& stem) {
        test::Shell("pdftoppm -r " + std::to_string(kDpi) + " -gray -singlefile -f 1 -l 1 '" + document + "' '" +
                    FScratch.File(stem) + "' 2>&1");
        return test::ReadPgm(FScratch.File(stem) + ".pgm");
    }
    /// The fields that hold the receiver's text, on the page at kDpi.
    std::vector<TFieldBox> ReceiverFields() {
        TfrxReport& report = *FModule.frxGeoLabel();
        const auto* page = dynamic_cast<TfrxReportPage*>(report.Pages(1));
        std::vector<TFieldBox> fields;
        for (const char16_t* name : {u"txtDestAddress", u"txtDestContact"}) {
            const auto* memo = dynamic_cast<TfrxCustomMemoView*>(report.FindObject(StringView(name)));
            EXPECT_TRUE(page && memo) << StringToUtf8(name);
            if (!page || !memo)
                continue;
            const double scale = kDpi / 96.0, room = 8;
            fields.push_back(
                {StringToUtf8(name), int(page->LeftMargin() * kDpi / 25.4 + double(memo->AbsLeft()) * scale - room),
                 int(page->TopMargin() * kDpi / 25.4 + double(memo->AbsTop()) * scale - room),
                 int(double(memo->Width()) * scale + 2 * room), int(double(memo->Height()) * scale + 2 * room)});
        }
        return fields;
    }

    test::TLabelFonts FFonts;
    test::TScratch FScratch;
    const test::TProgramPrinters FProgram;
    TDMDPDLabelPrint FModule;
};

/// A word as a reader's raw text keeps it together: a right-to-left word's closing punctuation and
/// marks (the Arabic comma, the Persian ezafe's hamza) stand outside the run the reader marks as
/// right-to-left, so they are left off the word it is looked for as.
String ReaderWord(const String& word) {
    const auto rightToLeft = [](char16_t c) { return c >= 0x0590 && c <= 0x08FF; };
    if (std::none_of(word.begin(), word.end(), rightToLeft))
        return word;
    const auto trailing = [](char16_t c) {
        return c == 0x060C || c == 0x061B || c == 0x061F || c == 0x06D4 || (c >= 0x0610 && c <= 0x061A) ||
               (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) ||
               (c < 0x80 && std::ispunct(c));
    };
    std::size_t end = word.size();
    while (end > 0 && trailing(word[end - 1]))
        --end;
    return word.substr(0, end);
}

TEST_P(ScriptLabelPictures, AgreeWithThePdfFieldByField) {
    const test::TScriptRecord& record = GetParam();
    if (!MapRecord())
        GTEST_SKIP() << "no installed face draws the receiver";

    // The documents: the PDF, the BMP and the JPEG, and the sheet of the printer.
    const std::string pdf = Print(prnPDF, "label.pdf");
    const std::string bmp = Print(prnBMP, "label.bmp");
    const std::string jpeg = Print(prnJPEG, "label.jpg");
    const std::string sheet = PrintSheet();
    ASSERT_FALSE(sheet.empty());

    // The PDF's text is text, in embedded fonts.
    const std::string fonts = test::Shell("pdffonts '" + pdf + "' 2>&1");
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;
    // Each word of the receiver reads back (a reader puts right-to-left words in its own order,
    // and may see a gap inside a word whose vowel sign is drawn before its consonant).
    std::string text = test::Shell("pdftotext -raw '" + pdf + "' - 2>&1");
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    for (const String* field : {&record.Name1, &record.Street, &record.Town})
        for (const String& word : SplitString(*field, u' '))
            EXPECT_NE(text.find(StringToUtf8(ReaderWord(word))), std::string::npos) << StringToUtf8(word) << "\n"
                                                                                    << text;

    const test::TGrey pdfPage = Render(pdf, "pdf"), sheetPage = Render(sheet, "sheet");
    const test::TGrey bmpPage = test::ReadImageAsGrey(bmp), jpegPage = test::ReadImageAsGrey(jpeg);
    // (poppler rounds the page's 1228.3 pixels up, the image export down.)
    ASSERT_GT(pdfPage.Width, 0);
    ASSERT_NEAR(bmpPage.Width, pdfPage.Width, 1);
    ASSERT_NEAR(jpegPage.Width, pdfPage.Width, 1);
    if (const char* keep = std::getenv("VGL_KEEP_IMAGES"))
        for (const char* file : {"label.pdf", "label.bmp", "label.jpg", "sheet.pdf"})
            std::filesystem::copy_file(FScratch.File(file), std::string(keep) + "/" + record.Name + "_" + file,
                                       std::filesystem::copy_options::overwrite_existing);

    const std::vector<TFieldBox> lines = PdfLines(pdf);
    for (const TFieldBox& f : ReceiverFields()) {
        SCOPED_TRACE(f.Name);
        const test::TGrey expected = pdfPage.Crop(f.Left, f.Top, f.Width, f.Height);
        // The pictures are laid out at the PDF's resolution; the printer lays out at its own,
        // and its sheet drifts a little further along a line.
        EXPECT_EQ(Disagreement(expected, bmpPage.Crop(f.Left, f.Top, f.Width, f.Height), 0.945), "") << "BMP";
        EXPECT_EQ(Disagreement(expected, jpegPage.Crop(f.Left, f.Top, f.Width, f.Height), 0.945), "") << "JPEG";
        EXPECT_EQ(Disagreement(expected, sheetPage.Crop(f.Left, f.Top, f.Width, f.Height), 0.93), "") << "sheet";
        EXPECT_EQ(LinesMissing(pdfPage, sheetPage, lines, f), "") << "sheet";
        EXPECT_EQ(OutlineDisagreement(expected, bmpPage.Crop(f.Left, f.Top, f.Width, f.Height)), "") << "BMP";
        EXPECT_EQ(OutlineDisagreement(expected, jpegPage.Crop(f.Left, f.Top, f.Width, f.Height)), "") << "JPEG";
        EXPECT_EQ(OutlineDisagreement(expected, sheetPage.Crop(f.Left, f.Top, f.Width, f.Height), 5), "") << "sheet";
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptLabelPictures, ::testing::ValuesIn(test::ScriptRecords()), test::RowName());

// Receivers whose right-to-left text holds characters that take another number of bytes in UTF-8
// than its letters (a printed page maps its glyphs back to the text by bytes): joiners and marks
// that shaping hides, presentation forms. The sheet draws every line the PDF draws, and the
// printer answers True only for a sheet that does.
class JoinerLabelSheets : public ScriptLabelPictures {};

TEST_P(JoinerLabelSheets, DrawEveryLineOfThePdf) {
    if (!MapRecord())
        GTEST_SKIP() << "no installed face draws the receiver";
    const std::string pdf = Print(prnPDF, "label.pdf");
    const std::string sheet = PrintSheet();
    ASSERT_FALSE(sheet.empty());
    const test::TGrey pdfPage = Render(pdf, "pdf"), sheetPage = Render(sheet, "sheet");
    const std::vector<TFieldBox> lines = PdfLines(pdf);
    for (const TFieldBox& f : ReceiverFields())
        EXPECT_EQ(LinesMissing(pdfPage, sheetPage, lines, f), "") << f.Name;
}

// (Persian, whose names part their letters with ZWNJ inside words, is among ScriptRecords.)
const test::TScriptRecord kJoinerRecords[] = {
    // A right-to-left mark after a word, a lam-alef presentation form among plain letters.
    {"ArabicMarkAndForm", "ar", u"عبد\u200F الله محمد", u"مكتبة \uFEFBسكندرية", u"شارع\u200F الملك فهد", u"الرياض"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, JoinerLabelSheets, ::testing::ValuesIn(kJoinerRecords), test::RowName());

} // namespace
} // namespace vgl
