// Long memo texts on the export road: a memo keeps, lays out and writes only what its box shows,
// a text over the length limit is refused with an error that names the memo, and running out of
// memory ends as the report's error line. Costs are measured in a child process.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/initialization.h"
#include "report/model/engine.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_road.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

constexpr std::int64_t MB = 1 << 20;

/// What a run in the child gives back besides its cost.
struct TMemoOutcome {
    std::int64_t Bytes = -1;  // the size of the document
    char Error[512] = {};     // the report's error line, if any
    char LoadError[512] = {}; // the error line of loading a template, if any
};

using test::RunInChild;

class LongMemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    /// A report with one memo of 45.5 x 4.5 mm holding `text`.
    static std::unique_ptr<TfrxReport> MemoReport(const String& text, bool wordWrap = true) {
        auto report = LongMemoTemplateBase(wordWrap);
        static_cast<TfrxMemoView*>(report->FindObject(String(u"CODPurpose")))->SetText(text);
        return report;
    }

    /// The same report with the text "@".
    static std::unique_ptr<TfrxReport> LongMemoTemplateBase(bool wordWrap) {
        auto report = std::make_unique<TfrxReport>();
        report->EngineOptions()->SetNewSilentMode(simSilent);
        auto* page = new TfrxReportPage(report.get());
        page->SetName(u"Page1");
        page->SetPaperWidth(100);
        page->SetPaperHeight(50);
        auto* memo = new TfrxMemoView(page);
        memo->SetName(u"CODPurpose");
        memo->SetBounds(10, 10, 45.5L * 96 / 25.4L, 4.5L * 96 / 25.4L);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetWordWrap(wordWrap);
        memo->SetText(u"@");
        return report;
    }

    /// The stored form of MemoReport(text): the text goes in as written, escaped where it must be.
    static std::string TemplateWithText(const std::string& text, bool wordWrap) {
        auto report = LongMemoTemplateBase(wordWrap);
        TMemoryStream stream;
        report->SaveToStream(stream);
        std::string xml(std::size_t(stream.GetSize()), '\0');
        stream.SetPosition(0);
        stream.ReadBuffer(xml.data(), std::int64_t(xml.size()));
        const std::string marker = "Text=\"@\"";
        const std::size_t at = xml.find(marker);
        if (at == std::string::npos)
            return {};
        return xml.substr(0, at) + "Text=\"" + text + "\"" + xml.substr(at + marker.size());
    }

    /// Prepares and exports to PDF; the document's size, or the error line in `run`.
    static void Export(TfrxReport& report, TMemoOutcome& run) {
        TMemoryStream stream;
        bool done = report.PrepareReport();
        if (done) {
            TfrxPDFExport pdf(nullptr);
            pdf.SetShowDialog(false);
            pdf.SetShowProgress(false);
            pdf.SetOverwritePrompt(false);
            pdf.SetEmbeddedFonts(true);
            pdf.SetOpenAfterExport(false);
            pdf.SetStream(&stream);
            done = report.Export(&pdf);
            pdf.SetStream(nullptr);
        }
        run.Bytes = done ? stream.GetSize() : -1;
        const std::string error = StringToUtf8(report.Errors().Text());
        error.copy(run.Error, sizeof run.Error - 1);
    }
};

String Words(std::size_t length) {
    String text;
    text.reserve(length);
    while (text.size() < length)
        text += u"Purpose of the payment ";
    text.resize(length);
    return text;
}

struct TLimitCase {
    const char* Name;
    std::size_t Length;
    bool WordWrap;
    bool Prints;
};

class LongMemoLimit : public LongMemo, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(LongMemoLimit, TextsUpToItPrintLongerOnesAreRefusedNamingTheMemo) {
    const TLimitCase& c = GetParam();
    const std::string refusal = "The text of CODPurpose has ";
    const auto run = RunInChild<TMemoOutcome>([&](TMemoOutcome& r) {
        auto report = MemoReport(Words(c.Length), c.WordWrap);
        Export(*report, r);
    });
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    if (c.Prints) {
        EXPECT_GT(run.Result.Bytes, 0) << run.Result.Error;
        EXPECT_STREQ(run.Result.Error, "");
    } else {
        EXPECT_EQ(run.Result.Bytes, -1);
        EXPECT_EQ(std::string(run.Result.Error).rfind(refusal + std::to_string(c.Length) + " characters", 0), 0u)
            << run.Result.Error;
    }
}

const TLimitCase kLimits[] = {
    {"AtTheLimitWrapped", TfrxCustomMemoView::kMaxTextLength, true, true},
    {"AtTheLimitOneLine", TfrxCustomMemoView::kMaxTextLength, false, true},
    {"OneMore", TfrxCustomMemoView::kMaxTextLength + 1, true, false},
    {"ThreePointNineMillion", 3900000, false, false},
};
INSTANTIATE_TEST_SUITE_P(Lengths, LongMemoLimit, ::testing::ValuesIn(kLimits), test::RowName());

TEST_F(LongMemo, AWrappedParagraphAtTheLimitCostsAboutItsSize) {
    // Each wrapped line kept room for the styles of the whole rest of the paragraph: 2.7 GB for
    // 64 K characters. The bound is a 128 MB block measured the same way in this build, plus what
    // the sanitizer's quarantine of freed blocks may hold.
    const std::int64_t reference = test::BlockGrowthInChild(std::size_t(128 * MB)) + test::SanitizerQuarantineBytes;
    const auto run = RunInChild<TMemoOutcome>([&](TMemoOutcome& r) {
        auto report = MemoReport(Words(TfrxCustomMemoView::kMaxTextLength), true);
        Export(*report, r);
    });
    ASSERT_GT(reference, 64 * MB) << "the reference measurement failed";
    ASSERT_GT(run.Result.Bytes, 0) << run.Result.Error;
    EXPECT_LT(run.Growth, reference) << "a 128 MB block: " << reference;
}

// The text is made by the test from its unit: every process of this test program registers the
// rows, and 50 MB texts made there would cost each of them seconds.
struct TTemplateCase {
    const char* Name;
    const char* Unit; ///< repeated to 50 MB
    bool WordWrap;
};

std::string Repeated(const std::string& unit, std::size_t length) {
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    text.resize(length);
    return text;
}

class LongMemoTemplate : public LongMemo, public ::testing::WithParamInterface<TTemplateCase> {};

TEST_P(LongMemoTemplate, IsRefusedWhileReadAndPreparingFailsNamingTheMemo) {
    // 50 MB of text in a template took 0.57 GB to load, 1 GB to prepare and 5 GB to export; the
    // bound is 256 MB measured the same way in this build, the template itself included.
    const std::string xml = TemplateWithText(Repeated(GetParam().Unit, 50 * MB), GetParam().WordWrap);
    ASSERT_FALSE(xml.empty()) << "no memo text in the template";
    const std::int64_t reference = test::BlockGrowthInChild(std::size_t(256 * MB)) + test::SanitizerQuarantineBytes;
    const auto run = RunInChild<TMemoOutcome>([&](TMemoOutcome& r) {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        {
            TMemoryStream stream;
            stream.WriteBuffer(xml.data(), std::int64_t(xml.size()));
            stream.SetPosition(0);
            report.LoadFromStream(stream);
        }
        const std::string loadError = StringToUtf8(report.Errors().Text());
        loadError.copy(r.LoadError, sizeof r.LoadError - 1);
        Export(report, r);
    });
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    const std::string refusal = "The text of CODPurpose has 52428800 characters, more than the 65536 a memo prints";
    EXPECT_EQ(std::string(run.Result.LoadError).rfind(refusal, 0), 0u) << run.Result.LoadError;
    EXPECT_EQ(run.Result.Bytes, -1);
    EXPECT_EQ(std::string(run.Result.Error).rfind(refusal, 0), 0u) << run.Result.Error;
    EXPECT_LT(run.Growth, reference) << "a 256 MB block: " << reference;
}

INSTANTIATE_TEST_SUITE_P(FiftyMegabytes, LongMemoTemplate,
                         ::testing::Values(TTemplateCase{"Words", "Purpose of the payment ", true},
                                           TTemplateCase{"OneWord", "W", true},
                                           TTemplateCase{"OneLine", "Purpose of the payment ", false},
                                           // References without their ';' were each searched to the end of the text.
                                           TTemplateCase{"OpenReferences", "&#1", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

/// Which part of the long text shows in the box, so that a short text of that part looks the same.
enum class TShownPart { Start, Unknown };

struct TBoxCase {
    const char* Name;
    bool WordWrap;
    TfrxHAlign HAlign;
    TfrxVAlign VAlign;
    bool OneWord; // one unbreakable word instead of words
    TShownPart Shown;
};

class LongMemoInItsBox : public LongMemo, public ::testing::WithParamInterface<TBoxCase> {
protected:
    /// The document of the memo holding `text` on a page without margins, uncompressed.
    static std::string Document(const String& text) {
        const TBoxCase& c = GetParam();
        auto report = MemoReport(text, c.WordWrap);
        auto* page = static_cast<TfrxReportPage*>(report->FindObject(String(u"Page1")));
        page->SetLeftMargin(0);
        page->SetTopMargin(0);
        page->SetRightMargin(0);
        page->SetBottomMargin(0);
        auto* memo = static_cast<TfrxMemoView*>(report->FindObject(String(u"CODPurpose")));
        memo->SetHAlign(c.HAlign);
        memo->SetVAlign(c.VAlign);
        if (!report->PrepareReport()) {
            ADD_FAILURE() << StringToUtf8(report->Errors().Text());
            return {};
        }
        TfrxPDFExport pdf(nullptr);
        pdf.SetShowDialog(false);
        pdf.SetShowProgress(false);
        pdf.SetOverwritePrompt(false);
        pdf.SetEmbeddedFonts(true);
        pdf.SetCompressed(false);
        pdf.SetOpenAfterExport(false);
        TMemoryStream stream;
        pdf.SetStream(&stream);
        const bool exported = report->Export(&pdf);
        pdf.SetStream(nullptr);
        if (!exported) {
            ADD_FAILURE() << StringToUtf8(report->Errors().Text());
            return {};
        }
        return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    }
    String Text(std::size_t length) const { return GetParam().OneWord ? String(length, u'W') : Words(length); }
};

TEST_P(LongMemoInItsBox, WritesWhatTheBoxShowsAsAShortTextWould) {
    // A text at the limit was written whole: 64 K glyphs in a box that shows one line of about
    // forty. The words the document holds must lie in the box, give or take the glyph at each edge,
    // and reach its edges where the text runs on.
    const TBoxCase& c = GetParam();
    const String text = Text(TfrxCustomMemoView::kMaxTextLength);
    const std::string document = Document(text);
    ASSERT_FALSE(document.empty());
    const test::TTempFile file(document, ".pdf");
    const std::string boxes = test::Shell("pdftotext -bbox " + file.Quoted() + " - 2>&1");
    constexpr double em = 10; // the font's size in points: wider than any of its glyphs
    const double left = 10 * 0.75, right = left + 45.5 / 25.4 * 72;
    const double top = 10 * 0.75, bottom = top + 4.5 / 25.4 * 72;
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re");
    int words = 0;
    double leftmost = 1e9, rightmost = -1e9;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
        const double x0 = std::stod((*it)[1]), y0 = std::stod((*it)[2]), x1 = std::stod((*it)[3]),
                     y1 = std::stod((*it)[4]);
        ++words;
        leftmost = std::min(leftmost, x0);
        rightmost = std::max(rightmost, x1);
        EXPECT_TRUE(x1 > left - em && x0 < right + em && y1 > top - 2 * em && y0 < bottom + 2 * em)
            << c.Name << ": a word at " << x0 << "," << y0 << " - " << x1 << "," << y1;
    }
    ASSERT_GT(words, 0) << c.Name << ": " << boxes;
    EXPECT_LT(words, 40) << c.Name;
    if (!c.WordWrap) {
        EXPECT_GE(rightmost, right) << c.Name << ": the line ends before the box does";
    }
    if (!c.WordWrap && c.HAlign == haCenter) {
        EXPECT_LE(leftmost, left) << c.Name << ": the line starts after the box does";
    }
    if (c.Shown == TShownPart::Unknown)
        return;

    // The same memo with 400 characters of the part that shows, more than the box holds: the same
    // document but for its dates, and the same picture.
    const String part = text.substr(0, 400);
    const std::string shortDocument = Document(part);
    EXPECT_NEAR(double(document.size()), double(shortDocument.size()), 64) << c.Name;
    const test::TTempFile shortFile(shortDocument, ".pdf");
    const auto render = [](const test::TTempFile& pdf) {
        const test::TTempFile picture;
        test::Shell("pdftoppm -r 150 -gray -singlefile " + pdf.Quoted() + " " + picture.Quoted() + " 2>&1");
        std::ifstream in(picture.Path().string() + ".pgm", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove((picture.Path().string() + ".pgm").c_str());
        return bytes;
    };
    const std::string picture = render(file);
    EXPECT_GT(picture.size(), 1000u) << c.Name;
    EXPECT_TRUE(picture == render(shortFile)) << c.Name << ": the pictures differ";
}

const TBoxCase kBoxCases[] = {
    {"WrappedWords", true, haLeft, vaTop, false, TShownPart::Start},
    {"WrappedOneWord", true, haLeft, vaTop, true, TShownPart::Start},
    {"WrappedWordsAtTheBottom", true, haLeft, vaBottom, false, TShownPart::Unknown},
    {"OneLine", false, haLeft, vaTop, false, TShownPart::Start},
    {"OneLineCentred", false, haCenter, vaCenter, false, TShownPart::Unknown},
};
INSTANTIATE_TEST_SUITE_P(Rows, LongMemoInItsBox, ::testing::ValuesIn(kBoxCases), test::RowName());

TEST_F(LongMemo, RunningOutOfMemoryIsTheReportsErrorLine) {
    auto report = MemoReport(u"Short");
    report->OnBeginDoc = [](TObject*) { throw std::bad_alloc(); };
    EXPECT_FALSE(report->PrepareReport());
    EXPECT_EQ(report->Errors().Text(), u"Out of memory\r\n");

    report->OnBeginDoc = nullptr;
    ASSERT_TRUE(report->PrepareReport()) << StringToUtf8(report->Errors().Text());
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    pdf.OnBeginExport = [](TObject*) { throw std::bad_alloc(); };
    EXPECT_FALSE(report->Export(&pdf));
    pdf.SetStream(nullptr);
    EXPECT_EQ(report->Errors().Text(), u"Out of memory\r\n");
}

} // namespace
} // namespace vgl
