// Prepared pages stored whole, as merging another report's pages and editing a page store them:
// every object of such a page reads back as its own object, in its order and with its name,
// also where many objects of a page share a name (a band's rows), through the file cache and
// through saving and loading the store; and the PDF export of the pages shows every row.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_document.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using TSnapshot = std::vector<std::vector<std::string>>; // per page, one line per object

/// The templates: 20 rows "Row 1".."Row 20", each row a master band "MD" with a text "M" (as a
/// prepared page holds them: many objects of one name).
enum class TTemplate {
    OneBand,      ///< the master band alone
    SeveralBands, ///< a page header, groups of three rows with their sums, a page footer
    Nested,       ///< with a shape in the band holding a text of its own
};

/// A report of a module of its own, prepared from one of the templates over `rows` rows named
/// `prefix` + number.
class TPreparedReport {
public:
    TPreparedReport(TTemplate kind, const String& prefix, int rows, bool fileCache)
        : Module(std::make_unique<TComponent>(nullptr)) {
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetSilentMode(true);
        UseFileCache(*Report, fileCache);
        std::vector<test::TRow> values;
        for (int n = 1; n <= rows; ++n)
            values.push_back({Variant(prefix + u" " + IntToStr(n)), Variant((n - 1) / 3 + 1), Variant(n)});
        Rows = new test::TTableDataSet(Module.get(), u"Rows", {u"Text", u"Group", u"N"}, values);
        Rows->Types[u"Text"] = fftString;
        Report->DataSets().Add(Rows);
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (Page->*set)(0);
        // Five rows of 40 pixels fit a page, not six; with the other bands, a group of three rows
        // and the start of the next (six pages).
        Page->SetPaperHeight(kind == TTemplate::SeveralBands ? 66 : 55);
        long double top = 0;
        if (kind == TTemplate::SeveralBands) {
            Memo(Band<TfrxPageHeader>(u"PH", top, 20), u"Title", u"Rows of the list");
            auto& group = Band<TfrxGroupHeader>(u"GH", top += 30, 20);
            group.Condition = u"<Rows.\"Group\">";
            Memo(group, u"G", u"Group [Rows.\"Group\"]");
        }
        auto& data = Band<TfrxMasterData>(u"MD", top += 30, 40);
        data.SetDataSet(Rows);
        Memo(data, u"M", u"[Rows.\"Text\"]");
        if (kind == TTemplate::Nested) {
            auto* box = new TfrxShapeView(&data);
            box->SetName(u"Box");
            box->SetBounds(260, 0, 40, 36);
            Memo(*box, u"Tag", u"tag");
        }
        if (kind == TTemplate::SeveralBands) {
            Memo(Band<TfrxGroupFooter>(u"GF", top += 50, 20), u"S", u"Sum [SUM(<Rows.\"N\">, MD)]");
            Memo(Band<TfrxPageFooter>(u"PF", top += 30, 20), u"P", u"Page [Page#]");
        }
        EXPECT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text());
    }

    /// Pages of the file cache go to the temporary file as soon as they may.
    static void UseFileCache(TfrxReport& report, bool on) {
        report.EngineOptions()->SetUseFileCache(on);
        report.EngineOptions()->SetMaxMemSize(1);
        report.PreviewOptions()->SetPagesInCache(1);
    }

    TfrxPreviewPages& Store() { return dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()); }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
    test::TTableDataSet* Rows = nullptr;
    TfrxReportPage* Page = nullptr;

private:
    template <class T> T& Band(const String& name, long double top, long double height) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 300, height);
        return *band;
    }
    static void Memo(TfrxComponent& parent, const String& name, const String& text) {
        auto* memo = new TfrxMemoView(&parent);
        memo->SetName(name);
        memo->SetBounds(4, 2, 250, 16);
        memo->Font().SetName(u"Arial Narrow");
        memo->Font().SetSize(9);
        memo->SetText(text);
    }
};

/// Each object of the page: its class, name, parent (the page itself unnamed: a page stored whole
/// has no name), bounds and a text's lines.
std::vector<std::string> PageSnapshot(TfrxComponent* page) {
    std::vector<std::string> lines;
    if (!page)
        return {"(no page)"};
    for (TfrxComponent* c : page->AllObjects()) {
        String line = c->ClassName() + u" " + c->Name() + u" in " +
                      (c->Parent() == page ? String(u"(page)") : c->Parent()->Name()) + u" " + FloatToStr(c->Left()) +
                      u"," + FloatToStr(c->Top()) + u"," + FloatToStr(c->Width()) + u"," + FloatToStr(c->Height());
        if (auto* memo = dynamic_cast<TfrxMemoView*>(c))
            line += u" " + Trim(memo->GetText());
        lines.push_back(StringToUtf8(line));
    }
    return lines;
}

TSnapshot StoreSnapshot(TfrxPreviewPages& store) {
    store.ClearPageCache();
    TSnapshot pages;
    for (int i = 0; i < store.Count(); ++i)
        pages.push_back(PageSnapshot(store.GetPage(i)));
    return pages;
}

/// The texts of the memos named `name` on every page, in page order.
std::vector<std::string> Texts(const TSnapshot& pages, const std::string& name) {
    std::vector<std::string> texts;
    const std::string marker = "TfrxMemoView " + name + " in ";
    for (const auto& page : pages)
        for (const std::string& line : page)
            if (line.starts_with(marker))
                texts.push_back(line.substr(line.find(' ', line.find(' ', marker.size()) + 1) + 1));
    return texts;
}

enum TStep {
    sMerge, ///< the 20 rows' pages added to a report of three rows of its own ("Own 1"..)
    sEdit,  ///< page 2 of the store read, its first row's text changed, stored again
};

struct TMergeCase {
    const char* Name;
    TTemplate Kind;
    std::vector<TStep> Steps;
    bool FileCache;
    bool SavedAndLoaded;
};

class MergedPages : public ::testing::TestWithParam<TMergeCase> {
protected:
    static void SetUpTestSuite() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }
};

TEST_P(MergedPages, KeepEveryObject) {
    const TMergeCase& param = GetParam();
    TPreparedReport rows(param.Kind, u"Row", 20, param.FileCache);
    ASSERT_EQ(rows.Store().Count(), param.Kind == TTemplate::SeveralBands ? 6 : 4);
    std::unique_ptr<TPreparedReport> own;
    TfrxReport* report = rows.Report;
    TSnapshot expected = StoreSnapshot(rows.Store());
    ASSERT_EQ(Texts(expected, "M").size(), 20u);
    int edits = 0;
    for (TStep step : param.Steps) {
        auto& store = dynamic_cast<TfrxPreviewPages&>(*report->PreviewPages());
        if (step == sMerge) {
            own = std::make_unique<TPreparedReport>(param.Kind, u"Own", 3, param.FileCache);
            TSnapshot merged = StoreSnapshot(own->Store());
            merged.insert(merged.end(), expected.begin(), expected.end());
            own->Store().AddFromPreviewPages(&store);
            report = own->Report;
            expected = merged;
        } else {
            TfrxComponent* page = store.GetPage(2);
            ASSERT_NE(page, nullptr);
            // The page as stored so far (once edited: as the edit stored it whole).
            ASSERT_EQ(PageSnapshot(page), expected[2]) << "before edit " << edits + 1;
            auto* memo = dynamic_cast<TfrxMemoView*>(page->FindObject(String(u"M")));
            ASSERT_NE(memo, nullptr);
            memo->SetText(u"Edited " + IntToStr(++edits));
            expected[2] = PageSnapshot(page);
            store.ModifyPage(2, page);
        }
    }
    std::unique_ptr<TfrxReport> loaded;
    if (param.SavedAndLoaded) {
        TMemoryStream stream;
        report->PreviewPages()->SaveToStream(stream);
        loaded = std::make_unique<TfrxReport>();
        TPreparedReport::UseFileCache(*loaded, param.FileCache);
        stream.SetPosition(0);
        loaded->PreviewPages()->LoadFromStream(stream);
        report = loaded.get();
    }

    auto& store = dynamic_cast<TfrxPreviewPages&>(*report->PreviewPages());
    const TSnapshot actual = StoreSnapshot(store);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "page " << i;
    // Read again, after the pages read last went back to the file cache.
    EXPECT_EQ(StoreSnapshot(store), actual);
    if (param.FileCache && param.SavedAndLoaded) {
        // A loaded store gives its pages to the temporary file: page 2, stored whole, went there.
        const TfrxXMLItem& item = *store.XMLDoc().Root()->FindItem(u"previewpages")->Items(2);
        EXPECT_EQ(item.Name(), u"TfrxReportPage");
        EXPECT_FALSE(item.Loaded());
    }

    // The export shows every row, each once, on its page.
    const std::vector<std::string> pdfPages = test::PdfPagesText(test::ExportedPdf(*report));
    ASSERT_EQ(pdfPages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string> lines = test::Lines(pdfPages[i]);
        for (const std::string& text : Texts({expected[i]}, "M"))
            EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << "page " << i << ": " << text << "\n"
                                                                       << pdfPages[i];
    }
}

const TMergeCase kMergeCases[] = {
    {"MergeOneBand", TTemplate::OneBand, {sMerge}, false, false},
    {"MergeOneBandFileCache", TTemplate::OneBand, {sMerge}, true, false},
    {"MergeOneBandSavedAndLoaded", TTemplate::OneBand, {sMerge}, false, true},
    {"MergeSeveralBands", TTemplate::SeveralBands, {sMerge}, false, false},
    {"MergeSeveralBandsFileCacheSavedAndLoaded", TTemplate::SeveralBands, {sMerge}, true, true},
    {"MergeNested", TTemplate::Nested, {sMerge}, false, false},
    {"EditOneBand", TTemplate::OneBand, {sEdit}, false, false},
    {"EditOneBandFileCache", TTemplate::OneBand, {sEdit}, true, false},
    {"EditSeveralBandsSavedAndLoaded", TTemplate::SeveralBands, {sEdit}, false, true},
    {"EditNestedFileCache", TTemplate::Nested, {sEdit}, true, false},
    {"EditedPageEditedAgain", TTemplate::SeveralBands, {sEdit, sEdit}, false, false},
    {"EditedPageEditedAgainFileCacheSavedAndLoaded", TTemplate::OneBand, {sEdit, sEdit}, true, true},
    {"MergedPageEdited", TTemplate::OneBand, {sMerge, sEdit}, false, false},
    {"MergedPageEditedTwiceFileCache", TTemplate::Nested, {sMerge, sEdit, sEdit}, true, false},
    {"MergedPageEditedSavedAndLoaded", TTemplate::SeveralBands, {sMerge, sEdit}, false, true},
};

INSTANTIATE_TEST_SUITE_P(PreviewPages, MergedPages, ::testing::ValuesIn(kMergeCases), test::RowName());

} // namespace
} // namespace vgl
