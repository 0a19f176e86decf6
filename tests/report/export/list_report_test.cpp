// The list report (tests/report/export/list_report.h) from its rows to its PDF: what a reader sees
// in it, and the bytes of the document and of the saved prepared pages, pinned so that work on
// the speed and memory of the store and the export cannot change what they give.
// VGL_UPDATE_EXPECTED=1 writes the saved pages' file and prints the document's new digest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "platform/zlib/compression.h"
#include "report/export/md5.h"
#include "report/export/pdf_export.h"
#include "report/model/preview_pages.h"
#include "tests/report/export/list_report.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"

namespace vgl {
namespace {

using TLines = std::vector<std::string>;

// 120 rows: three groups (the last one short) on three pages.
constexpr int kRows = 120;
// The MD5 digest of the document the list report of kRows rows exports to.
constexpr const char* kPdfDigest = "fd50cbb19cacec90632b3491a2111863";
// The digest of the list report of kRows rows with the memos of MemosOfChangingShapeKeepTheirBytes.
constexpr const char* kChangingMemosDigest = "4bc8b3904a8e8c91b2e214d399979e9d";

std::string Bytes(TMemoryStream& stream) {
    const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ListReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    /// The prepared report's pages exported with the benchmark's options, clock and identifier
    /// fixed, and then `setUp`.
    static std::string Pdf(TfrxReport& report, const std::function<void(TfrxPDFExport&)>& setUp = {}) {
        TfrxPDFExport pdf(nullptr);
        pdf.SetShowDialog(false);
        pdf.SetShowProgress(false);
        pdf.SetOverwritePrompt(false);
        pdf.SetEmbeddedFonts(true);
        pdf.SetOpenAfterExport(false);
        test::FixClockAndId(pdf);
        if (setUp)
            setUp(pdf);
        TMemoryStream stream;
        pdf.SetStream(&stream);
        const bool exported = report.Export(&pdf);
        pdf.SetStream(nullptr);
        EXPECT_TRUE(exported) << StringToUtf8(report.Errors().Text());
        return Bytes(stream);
    }

    static std::string SavedPages(TfrxReport& report) {
        TMemoryStream stream;
        report.PreviewPages()->SaveToStream(stream);
        return Bytes(stream);
    }
};

// Each group footer sums the weights of its rows; the page header and footer are on every page.
TEST_F(ListReport, ReadsAsTheRowsGroupsAndTotals) {
    test::TListReport list(kRows);
    const std::vector<TLines> pages = test::PagesLines(*list.Report);
    ASSERT_EQ(pages.size(), 3u);
    TLines totals, groups;
    int rows = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        ASSERT_FALSE(pages[p].empty());
        EXPECT_EQ(pages[p].front().rfind("Parcel list", 0), 0u) << "page " << p + 1;
        EXPECT_EQ(pages[p].back(), "Page " + std::to_string(p + 1));
        for (const std::string& line : pages[p]) {
            if (line.rfind("Total weight", 0) == 0)
                totals.push_back(line);
            else if (line.rfind("Group", 0) == 0)
                groups.push_back(line);
            else if (std::regex_search(line, std::regex("^ *1[0-9]{5} Customer [0-9]")))
                ++rows;
        }
    }
    EXPECT_EQ(rows, kRows);
    TLines expectedTotals, expectedGroups;
    for (int first = 0; first < kRows; first += test::TListRow::GroupSize) {
        double sum = 0;
        for (int n = first; n < std::min(first + test::TListRow::GroupSize, kRows); ++n)
            sum += test::TListRow::Value(4, n).AsDouble();
        expectedGroups.push_back("Group " + std::to_string(first / test::TListRow::GroupSize + 1));
        expectedTotals.push_back("Total weight " + StringToUtf8(FloatToStr(sum)) + " kg");
    }
    EXPECT_EQ(groups, expectedGroups);
    EXPECT_EQ(totals, expectedTotals);
}

// The bytes of the document and of the saved pages stay what they were; the saved pages, loaded
// into a fresh report, export to the same document.
TEST_F(ListReport, TheDocumentAndTheSavedPagesKeepTheirBytes) {
    test::TListReport list(kRows);
    ASSERT_TRUE(list.Report->PrepareReport()) << StringToUtf8(list.Report->Errors().Text());
    const std::string pdf = Pdf(*list.Report);
    const std::string digest = MD5String(pdf);
    const std::string saved = SavedPages(*list.Report);

    const std::string expectedPath = std::string(VGL_SOURCE_DIR) + "/tests/report/export/data/list_report_pages.xml";
    if (std::getenv("VGL_UPDATE_EXPECTED")) {
        std::ofstream(expectedPath, std::ios::binary) << saved;
        std::printf("list report document digest: %s\n", digest.c_str());
    }
    if (digest != kPdfDigest)
        std::ofstream("/tmp/list_report_actual.pdf", std::ios::binary) << pdf;
    EXPECT_EQ(digest, kPdfDigest) << "actual document written to /tmp/list_report_actual.pdf";
    const std::string expected = ReadFile(expectedPath);
    if (saved != expected)
        std::ofstream("/tmp/list_report_pages_actual.xml", std::ios::binary) << saved;
    EXPECT_EQ(saved, expected) << "actual pages written to /tmp/list_report_pages_actual.xml";

    test::TListReport loaded(0);
    TMemoryStream stream;
    stream.WriteBuffer(saved.data(), saved.size());
    stream.SetPosition(0);
    loaded.Report->PreviewPages()->LoadFromStream(stream);
    EXPECT_EQ(loaded.Report->PreviewPages()->Count(), 3);
    EXPECT_EQ(MD5String(Pdf(*loaded.Report)), digest);
    EXPECT_EQ(SavedPages(*loaded.Report), saved);
}

// Rows whose memos change in more than their text: a memo that wraps and stretches its band on
// some rows, one whose text keeps a macro for the export, one that takes its parent's font, one
// that grows to its text. The document stays what it was, exported twice in a row as well.
TEST_F(ListReport, MemosOfChangingShapeKeepTheirBytes) {
    test::TListReport list(kRows);
    auto* data = dynamic_cast<TfrxBand*>(list.Report->FindObject(String(u"MasterData1")));
    ASSERT_NE(data, nullptr);
    data->Stretched = true;
    const auto memo = [&](const String& name, long double left, long double width, const String& text) {
        auto* m = new TfrxMemoView(data);
        m->SetName(name);
        m->SetBounds(left, 0, width, 18);
        m->SetText(text);
        return m;
    };
    TfrxMemoView* wrapped = memo(u"Wrapped", 0, 110, u"[Rows.\"Name\"] [Rows.\"Town\"]");
    wrapped->SetStretchMode(smActualHeight);
    wrapped->Font().SetName(u"Arial Narrow");
    memo(u"Pages", 80, 60, u"of [TOTALPAGES#]")->Font().SetName(u"Arial Narrow");
    memo(u"Inherited", 150, 60, u"[Rows.\"Town\"]");
    TfrxMemoView* grows = memo(u"Grows", 220, 10, u"[Rows.\"Street\"]");
    grows->SetAutoWidth(true);
    grows->Font().SetName(u"Arial Narrow");
    ASSERT_TRUE(list.Report->PrepareReport()) << StringToUtf8(list.Report->Errors().Text());
    const std::string first = Pdf(*list.Report);
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        std::printf("changing memos document digest: %s\n", MD5String(first).c_str());
    EXPECT_EQ(MD5String(first), kChangingMemosDigest);
    EXPECT_EQ(MD5String(Pdf(*list.Report)), kChangingMemosDigest);
}

// A page given to the PDF writer band by band while it is read gives the bytes of the page read
// whole first: the list report as it is, with repeated towns merged into their first copy (a
// macro that changes a copy already read), with bands whose last memo the band kept from the
// row before holds and they do not, and on a page with margins whose bands are mirrored (the
// page takes the printable size while it aligns them).
TEST_F(ListReport, PagesGivenBandByBandKeepTheirBytes) {
    struct TCase {
        const char* Name;
        std::function<void(test::TListReport&)> Change;
    };
    const auto object = [](test::TListReport& list, const char16_t* name) {
        return dynamic_cast<TfrxComponent*>(list.Report->FindObject(String(name)));
    };
    const TCase cases[] = {
        {"plain", [](test::TListReport&) {}},
        {"merged repeats",
         [&](test::TListReport& list) {
             auto* town = dynamic_cast<TfrxMemoView*>(object(list, u"Memo4"));
             town->SetDuplicates(dmMerge);
             town->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
             // Four rows in a row in each town.
             list.Rows->OnGetValue = [&list, values = list.Rows->OnGetValue](const String& field, Variant& value) {
                 values(field, value);
                 if (field == u"Town")
                     value = Variant(String(test::TListRow::Towns[list.Rows->RecNo() / 4 % 8]));
             };
         }},
        {"weight on some rows",
         [&](test::TListReport& list) {
             // Every third row leaves out its weight, the band's last memo.
             list.Report->OnBeforePrint = [&list](TfrxReportComponent* c) {
                 if (c->Name() == u"Memo5")
                     c->SetVisible(list.Rows->RecNo() % 3 != 0);
             };
         }},
        {"mirrored",
         [](test::TListReport& list) {
             list.Page->SetLeftMargin(10);
             list.Page->SetMirrorMode({mcmRTLBands, mcmRTLObjects});
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TListReport list(kRows);
        c.Change(list);
        ASSERT_TRUE(list.Report->PrepareReport()) << StringToUtf8(list.Report->Errors().Text());
        const std::string whole = Pdf(*list.Report, [](TfrxPDFExport& pdf) { pdf.ObjectsAlone = false; });
        EXPECT_EQ(Pdf(*list.Report), whole);
    }
}

// Page streams compressed on a thread beside the writer give the bytes of the document written
// in one go: plain, protected (each stream encrypted in turn), with a link on every row, whose
// annotation asks the document's place while the page before is still being compressed,
// cancelled on its fourth page (the pages so far make the document), and with memos whose text
// is written at once (underlined, justified) between plain ones left to the compressor's thread,
// the colour of their text changing from memo to memo.
TEST_F(ListReport, PagesCompressedBesideTheWriterKeepTheirBytes) {
    struct TCase {
        const char* Name;
        bool Protected, Links, Cancelled, Mixed;
    };
    for (const TCase& c : {TCase{"plain", false, false, false, false}, TCase{"protected", true, false, false, false},
                           TCase{"links", false, true, false, false}, TCase{"cancelled", false, false, true, false},
                           TCase{"mixed", false, false, false, true}}) {
        SCOPED_TRACE(c.Name);
        test::TListReport list(600);
        const auto memo = [&](const char16_t* name) {
            return dynamic_cast<TfrxMemoView*>(list.Report->FindObject(String(name)));
        };
        if (c.Links)
            memo(u"Memo2")->SetURL(u"https://example.org/parcel");
        if (c.Mixed) {
            memo(u"Memo3")->Font().SetStyle(TFontStyles{fsUnderline});
            memo(u"Memo3")->Font().SetColor(clRed);
            memo(u"Memo4")->Font().SetColor(clRed);
            memo(u"Memo2")->SetHAlign(haBlock);
        }
        ASSERT_TRUE(list.Report->PrepareReport());
        ASSERT_GE(list.Report->PreviewPages()->Count(), 10);
        if (c.Cancelled)
            list.Report->OnProgress = [&](TfrxComponent*, TfrxProgressType type, int page) {
                if (type == ptExporting && page == 4)
                    list.Report->SetTerminated(true);
            };
        const auto document = [&](bool onThread) {
            return Pdf(*list.Report, [&](TfrxPDFExport& pdf) {
                pdf.CompressPagesOnThread = onThread;
                if (c.Protected)
                    pdf.SetUserPassword("secret");
            });
        };
        const std::string inOneGo = document(false), beside = document(true);
        EXPECT_EQ(beside.size(), inOneGo.size());
        EXPECT_TRUE(beside == inOneGo);
        if (!c.Protected)
            test::ExpectQpdfClean(beside);
        if (c.Cancelled) {
            EXPECT_NE(beside.find("/Count 4\r\n"), std::string::npos);
        }
    }
}

// A compressor thread that fails fails the export with its error, whichever page's stream it was
// (the last one is written only by the document's end), and leaves the export object fit for the
// next document.
TEST_F(ListReport, AFailingPageCompressorFailsTheExport) {
    test::TListReport list(kRows);
    ASSERT_TRUE(list.Report->PrepareReport());
    const std::string whole = Pdf(*list.Report);
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetEmbeddedFonts(true);
    test::FixClockAndId(pdf);
    pdf.CompressPagesOnThread = true;
    for (const int failing : {1, 3}) {
        TZDeflater deflater(zcFastest);
        int pieces = 0;
        pdf.PageCompressorForTests = [&](std::span<const std::uint8_t> input) {
            if (++pieces == failing)
                throw EZCompressionError(u"insufficient memory");
            return deflater.Compress(input);
        };
        TMemoryStream stream;
        pdf.SetStream(&stream);
        list.Report->Errors().Clear();
        EXPECT_FALSE(list.Report->Export(&pdf)) << failing;
        pdf.SetStream(nullptr);
        EXPECT_NE(StringToUtf8(list.Report->Errors().Text()).find("insufficient memory"), std::string::npos);
    }
    pdf.PageCompressorForTests = nullptr;
    TMemoryStream stream;
    pdf.SetStream(&stream);
    EXPECT_TRUE(list.Report->Export(&pdf));
    pdf.SetStream(nullptr);
    EXPECT_TRUE(Bytes(stream) == whole);
}

/// A document stream with room for a number of bytes only: a write past them writes less.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(std::int64_t room) : FRoom(room) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        return TMemoryStream::Write(buffer, std::max<std::int64_t>(0, std::min(count, FRoom - GetPosition())));
    }

private:
    std::int64_t FRoom;
};

// A document the stream takes only in part is an export that failed, wherever the stream ends:
// at once, within the first pages, or one byte before the end; with the page streams compressed
// beside the writer or not.
TEST_F(ListReport, AStreamThatEndsEarlyFailsTheExport) {
    test::TListReport list(kRows);
    ASSERT_TRUE(list.Report->PrepareReport());
    const std::int64_t whole = std::int64_t(Pdf(*list.Report).size());
    for (const bool onThread : {false, true})
        for (const std::int64_t room : {std::int64_t(0), std::int64_t(1000), whole - 1}) {
            TfrxPDFExport pdf(nullptr);
            pdf.SetShowDialog(false);
            pdf.SetShowProgress(false);
            pdf.SetEmbeddedFonts(true);
            pdf.CompressPagesOnThread = onThread;
            test::FixClockAndId(pdf);
            TShortStream stream(room);
            pdf.SetStream(&stream);
            EXPECT_FALSE(list.Report->Export(&pdf)) << "room " << room << (onThread ? ", beside" : "");
            pdf.SetStream(nullptr);
            EXPECT_LE(stream.GetSize(), room);
        }
}

} // namespace
} // namespace vgl
