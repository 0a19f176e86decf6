// Exporting the preview's tabs as one document: the pages in tab order, hyperlinks pointing into
// the merged document, the PDF and BMP read back by outside tools, and the report's stores as
// they were afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/model/hyperlink.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/ui/preview_commands_fixture.h"

namespace vgl {
namespace {

// Copies the stream's whole buffer into a string, from its first byte to GetSize, whatever the
// stream's current position is.
std::string Bytes(TMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
}

/// Three tabs: the report with 3 pages ("Tab1 page n"), then two detail reports with 2 and 4.
/// Hyperlinks on the memos: tab 2 page 1 to page "2", tab 2 page 2 to the detail page "Tab3",
/// tab 3 page 1 to the detail report "Nowhere", tab 3 page 2 to page "abc".
class PreviewMergedExportTest : public test::PreviewCommandsTest {
protected:
    // The order matters: the main report's three pages are made and the preview is attached before
    // any tab is added, so the detail tabs land in the same preview after the report's own tab.
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        InitializeReportExport();
        RunNumbered(*Page, Pages(), 3, "Tab1");
        Report().SetPreview(Preview);
        // In the merged document Tab2 starts at page 4, so this link to its page "2" is expected
        // to read "5" (4 + 2 - 1).
        AddDetailTab(u"Tab2", 2, [](int page, TfrxHyperlink& link) {
            if (page == 0) {
                link.SetKind(hkPageNumber);
                link.SetValue(u"2");
            } else {
                link.SetKind(hkDetailPage);
                link.SetDetailPage(u"Tab3");
                link.SetReportVariable(u"Customer");
                link.SetValue(u"17");
                link.SetExpression(u"<Id>");
            }
        });
        // Tab3 starts at merged page 6. Its first link names a detail report that no tab has, and
        // pages 3 and 4 carry URL links with an empty value.
        AddDetailTab(u"Tab3", 4, [](int page, TfrxHyperlink& link) {
            if (page == 0) {
                link.SetKind(hkDetailReport);
                link.SetDetailReport(u"Nowhere");
            } else if (page == 1) {
                link.SetKind(hkPageNumber);
                link.SetValue(u"abc");
            } else {
                link.SetKind(hkURL);
                link.SetValue(String());
            }
        });
    }
    void TearDown() override {
        FinalizeReportExport();
        PreviewCommandsTest::TearDown();
    }

    // Builds a detail report's prepared pages by hand: register the source page, begin a pass,
    // then add a page per count. Each page gets its own memo text and link before the header and
    // band are added, and the tests read each page's own text back.
    void AddDetailTab(const String& name, int count, const std::function<void(int, TfrxHyperlink&)>& link) {
        auto detail = std::make_unique<TfrxReport>();
        Fixture f(*detail);
        auto& pages = dynamic_cast<TfrxPreviewPages&>(*detail->PreviewPages());
        pages.AddSourcePage(f.Page);
        pages.BeginPass();
        for (int i = 0; i < count; ++i) {
            pages.AddPage(f.Page);
            f.Memo->SetText(name + u" page " + IntToStr(i + 1));
            link(i, *f.Memo->Hyperlink());
            pages.AddObject(f.Header);
            pages.AddObject(f.Band);
        }
        // The pointer is released because the tab takes ownership, as the trailing comment says;
        // keeping it in the unique_ptr would free the report twice.
        Preview->AddPreviewTab(detail.release(), name, u"", true, nullptr); // the tab frees it
    }

    /// The memo of page `index` of `pages`.
    static TfrxMemoView& MemoOf(TfrxCustomPreviewPages& pages, int index) {
        // The dynamic_cast of a reference throws std::bad_cast if "Memo1" is not a memo view.
        TfrxComponent* page = pages.GetPage(index);
        EXPECT_NE(page, nullptr) << index;
        return dynamic_cast<TfrxMemoView&>(*page->FindObject(String(u"Memo1")));
    }

    /// The merged pages as ExportMergedTabs builds them.
    std::unique_ptr<TfrxPreviewPages> Merged() {
        // The current tab's pages are saved and loaded into a new store owned by the report.
        // MergeTabPages then adds the other tabs, so the result should match the merged export's
        // page list.
        TMemoryStream stream;
        Pages().SaveToStream(stream);
        // Rewinds so LoadFromStream reads from the first byte rather than from the end where
        // SaveToStream left off.
        stream.SetPosition(0);
        auto merged = std::make_unique<TfrxPreviewPages>(&Report());
        merged->LoadFromStream(stream, false);
        Preview->MergeTabPages(*merged);
        return merged;
    }

    // The second argument of Export asks for all tabs. Dialog and progress are off so nothing
    // waits for input. The filter is detached before the local stream goes out of scope.
    std::string ExportAllTabs(TfrxCustomExportFilter& filter) {
        TMemoryStream stream;
        filter.SetStream(&stream);
        filter.SetShowDialog(false);
        filter.SetShowProgress(false);
        Preview->Export(&filter, true);
        filter.SetStream(nullptr);
        return Bytes(stream);
    }
};

TEST_F(PreviewMergedExportTest, TabsFollowEachOtherAndLinksPointIntoTheDocument) {
    // FirstPageOfTab gives a 1-based page number and 0 when no tab has the name. Tab1 answers 0
    // because the first tab is named after the report.
    EXPECT_EQ(Preview->FirstPageOfTab(u"Tab1"), 0) << "the first tab's name is the report's";
    EXPECT_EQ(Preview->FirstPageOfTab(u"Tab2"), 4);
    EXPECT_EQ(Preview->FirstPageOfTab(u"Tab3"), 6);
    // The name lookup is case-sensitive, so "tab3" finds no tab.
    EXPECT_EQ(Preview->FirstPageOfTab(u"tab3"), 0);

    const std::unique_ptr<TfrxPreviewPages> merged = Merged();
    // 3 + 2 + 4 pages from the three tabs.
    ASSERT_EQ(merged->Count(), 9);
    const char* const texts[] = {"Tab1 page 1", "Tab1 page 2", "Tab1 page 3", "Tab2 page 1", "Tab2 page 2",
                                 "Tab3 page 1", "Tab3 page 2", "Tab3 page 3", "Tab3 page 4"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(StringToUtf8(Trim(MemoOf(*merged, i).Text())), texts[i]) << i;

    const TfrxHyperlink& pageLink = *MemoOf(*merged, 3).Hyperlink();
    EXPECT_EQ(pageLink.Kind(), hkPageNumber);
    EXPECT_EQ(pageLink.Value(), u"5");
    const TfrxHyperlink& detailLink = *MemoOf(*merged, 4).Hyperlink();
    // The detail-page link becomes a plain page link to Tab3's first page (6), and its detail
    // fields are emptied.
    EXPECT_EQ(detailLink.Kind(), hkPageNumber);
    EXPECT_EQ(detailLink.Value(), u"6");
    EXPECT_EQ(detailLink.DetailPage(), u"");
    EXPECT_EQ(detailLink.ReportVariable(), u"");
    EXPECT_EQ(detailLink.Expression(), u"");
    const TfrxHyperlink& unknown = *MemoOf(*merged, 5).Hyperlink();
    // A link to a detail report that no tab has becomes an empty URL.
    EXPECT_EQ(unknown.Kind(), hkURL);
    EXPECT_EQ(unknown.Value(), u"");
    const TfrxHyperlink& text = *MemoOf(*merged, 6).Hyperlink();
    EXPECT_EQ(text.Kind(), hkPageNumber);
    EXPECT_EQ(text.Value(), u"abc") << "no page number to move";
    EXPECT_FALSE(MemoOf(*merged, 6).Visible()) << "exports select by Visibility";
}

TEST_F(PreviewMergedExportTest, MergedPdfHasEveryPageInTabOrder) {
    // The temporary store belongs to the report of the current tab.
    TfrxPreviewPagesList& list = *dynamic_cast<TfrxReport&>(*Preview->Report()).PreviewPagesList();
    TfrxCustomPreviewPages* current = list.Current();
    const int count = list.Count();

    TfrxPDFExport pdf(TfrxNoRegister{});
    test::FixClockAndId(pdf);
    int during = 0;
    // Counts the store list while the export runs. The merged pages are expected to sit in the
    // list as one extra store only during the export.
    pdf.OnBeginExport = [&](TObject*) { during = list.Count(); };
    const std::string document = ExportAllTabs(pdf);
    EXPECT_EQ(during, count + 1);
    test::ExpectQpdfClean(document);
    // pdfinfo pads its "Pages:" label with spaces, so the search string keeps them.
    EXPECT_NE(test::PdfTool(document, "pdfinfo").find("Pages:           9"), std::string::npos);
    const std::string text = test::PdfTool(document, "pdftotext {} -");
    std::size_t at = 0;
    for (const char* page : {"Tab1 page 1", "Tab1 page 2", "Tab1 page 3", "Tab2 page 1", "Tab2 page 2", "Tab3 page 1",
                             "Tab3 page 2", "Tab3 page 3", "Tab3 page 4"}) {
        // Each text is searched for from the previous match onwards, so the loop fails if the
        // pages come out of tab order.
        const std::size_t found = text.find(page, at);
        ASSERT_NE(found, std::string::npos) << page << " after " << at << " in\n" << text;
        at = found;
    }
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.Current(), current);
    EXPECT_FALSE(Preview->Locked());
    // After AddPreviewTab the last tab, Tab3 with 4 pages, is the shown one. The workspace is
    // expected to list its 4 pages again after the export.
    EXPECT_EQ(Preview->PageCount(), 4);
    EXPECT_EQ(Preview->Workspace().PageList().Count(), 4) << "the shown tab laid out again";

    // A filter that raises leaves the stores as they were too.
    dynamic_cast<TfrxReport&>(*Preview->Report()).EngineOptions()->SetNewSilentMode(simReThrow);
    TfrxPDFExport failing(TfrxNoRegister{});
    failing.OnBeginExport = [](TObject*) { throw EInvalidOperation(u"The export stops"); };
    EXPECT_THROW(ExportAllTabs(failing), Exception);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.Current(), current);
    EXPECT_FALSE(Preview->Locked());
}

TEST_F(PreviewMergedExportTest, MergedPageLooksLikeTheTabsOwnPage) {
    // Every page in one picture, 96 dots per inch: nine A4 pages of 794 × 1123 pixels.
    TfrxBMPExport merged(TfrxNoRegister{});
    merged.SetSeparateFiles(false);
    ASSERT_EQ(merged.Resolution(), 96);
    const test::TTempFile all(ExportAllTabs(merged), ".bmp");
    // 9 pages × 1123 pixels = 10107, stacked one under the other.
    EXPECT_EQ(test::Shell("identify -format '%w %h' " + all.Quoted()), "794 10107");

    Preview->SwitchToTab(u"Tab2");
    ASSERT_EQ(Preview->PageCount(), 2);
    TfrxBMPExport alone(TfrxNoRegister{});
    alone.SetShowDialog(false);
    alone.SetShowProgress(false);
    alone.SetSeparateFiles(false);
    TMemoryStream stream;
    alone.SetStream(&stream);
    // Without the all-tabs argument only the shown tab, Tab2, is exported: 2 × 1123 = 2246 pixels
    // high.
    Preview->Export(&alone);
    alone.SetStream(nullptr);
    const test::TTempFile tab(Bytes(stream), ".bmp");
    EXPECT_EQ(test::Shell("identify -format '%w %h' " + tab.Quoted()), "794 2246");

    // Page 5 of the merged document is the second tab's page 2.
    EXPECT_EQ(test::DifferingPixels(all.Path().string(), 0, 4 * 1123, tab.Path().string(), 0, 1123, 794, 1123), 0);
    // And it is not the page before it (which shows another text).
    EXPECT_GT(test::DifferingPixels(all.Path().string(), 0, 3 * 1123, tab.Path().string(), 0, 1123, 794, 1123), 0);
}

} // namespace
} // namespace vgl
