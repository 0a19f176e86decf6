// Keeping bands together and splitting tall bands, as a reader sees it: templates on a short page
// (60 mm, 226.77 px printable, bands of 22 px), prepared, exported to PDF and read back with
// pdftotext page by page.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/view.h"
#include "script/engine/initialization.h"
#include "tests/report/export/report_pdf_text.h"
#include "tests/report/export/report_road.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/cpu_time.h"

namespace vgl {
namespace {

using test::PagesLines;
using TLines = std::vector<std::string>;
using TPages = std::vector<TLines>;

/// The template builder the keep and split tests share.
struct KeepSplitBase {
    static void InitializeAll() {
        test::InitializeReportRoad();
        RegisterLabelFonts();
    }

    /// A page 100 mm wide and `heightMm` high without margins.
    void NewReport(long double heightMm = 60) {
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        Page->SetPaperWidth(100);
        Page->SetPaperHeight(heightMm);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (Page->*set)(0);
    }

    template <class T> T& Band(const String& name, long double top, long double height = 22) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 378, height);
        return *band;
    }
    /// A band with one line of text.
    template <class T> T& TextBand(const String& name, long double top, const String& text) {
        T& band = Band<T>(name, top);
        Text(band, name + u"Text", text);
        return band;
    }
    static TfrxMemoView& Text(TfrxBand& band, const String& name, const String& text, long double left = 0,
                              long double top = 1, long double width = 200, long double height = 20) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(name);
        memo->SetBounds(left, top, width, height);
        memo->Font().SetName(u"Arial Narrow");
        memo->SetText(text);
        return *memo;
    }
    /// A master band of `rows` rows reading "<prefix> <Line>".
    TfrxMasterData& RowsBand(const String& name, long double top, int rows, const String& prefix) {
        auto& band = TextBand<TfrxMasterData>(name, top, prefix + u" [Line]");
        band.SetRowCount(rows);
        return band;
    }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
    TfrxReportPage* Page = nullptr;
};

// ---- Keeping together --------------------------------------------------------------------------

/// A template and the pages it must give; `Apart` what the pages are without the keep option
/// (so that each case shows the option changes the layout).
struct TKeepCase {
    const char* Name;
    std::function<void(KeepSplitBase&, bool keep)> Build;
    TPages Kept;
    TPages Apart;
};

class Keeping : public KeepSplitBase, public ::testing::TestWithParam<TKeepCase> {
protected:
    static void SetUpTestSuite() { InitializeAll(); }
    void SetUp() override { NewReport(); }
};

TEST_P(Keeping, PagesAreAsKept) {
    GetParam().Build(*this, true);
    EXPECT_EQ(PagesLines(*Report), GetParam().Kept);
}

TEST_P(Keeping, PagesWithoutTheOptionBreakElsewhere) {
    GetParam().Build(*this, false);
    EXPECT_EQ(PagesLines(*Report), GetParam().Apart);
}

/// Three groups "A", "B", "C" of three rows each.
test::TTableDataSet* ThreeGroups(KeepSplitBase& t) {
    std::vector<test::TRow> rows;
    for (const char16_t* group : {u"A", u"B", u"C"})
        for (int i = 0; i < 3; ++i)
            rows.push_back({Variant(group)});
    auto* data = new test::TTableDataSet(t.Module.get(), u"Items", {u"G"}, rows);
    data->Types[u"G"] = fftString;
    t.Report->DataSets().Add(data);
    return data;
}

const TKeepCase kKeepCases[] = {
    // The title leaves room for the header but not for the first row: the header goes along.
    {"KeepHeader",
     [](KeepSplitBase& t, bool keep) {
         t.Text(t.Band<TfrxReportTitle>(u"Title", 0, 200), u"TitleText", u"Title");
         t.TextBand<TfrxHeader>(u"Header", 220, u"Header");
         t.RowsBand(u"Rows", 250, 3, u"Row").KeepHeader = keep;
     },
     {{"Title"}, {"Header", "Row 1", "Row 2", "Row 3"}},
     {{"Title", "Header"}, {"Row 1", "Row 2", "Row 3"}}},
    // Ten rows fill the page; the footer takes the last one along.
    {"KeepFooter",
     [](KeepSplitBase& t, bool keep) {
         t.RowsBand(u"Rows", 20, 10, u"Row").KeepFooter = keep;
         t.TextBand<TfrxFooter>(u"Footer", 50, u"Footer");
     },
     {{"Row 1", "Row 2", "Row 3", "Row 4", "Row 5", "Row 6", "Row 7", "Row 8", "Row 9"}, {"Row 10", "Footer"}},
     {{"Row 1", "Row 2", "Row 3", "Row 4", "Row 5", "Row 6", "Row 7", "Row 8", "Row 9", "Row 10"}, {"Footer"}}},
    // Rows of 22 with children of 40: the fourth row fits, its child does not.
    {"KeepChild",
     [](KeepSplitBase& t, bool keep) {
         auto& rows = t.RowsBand(u"Rows", 20, 4, u"Row");
         rows.KeepChild = keep;
         auto& child = t.Band<TfrxChild>(u"Child", 100, 40);
         t.Text(child, u"ChildText", u"Child [Line]");
         rows.SetChild(&child);
     },
     {{"Row 1", "Child 1", "Row 2", "Child 2", "Row 3", "Child 3"}, {"Row 4", "Child 4"}},
     {{"Row 1", "Child 1", "Row 2", "Child 2", "Row 3", "Child 3", "Row 4"}, {"Child 4"}}},
    // A master with three details takes 88: the third master's second detail does not fit.
    {"KeepTogetherMasterDetail",
     [](KeepSplitBase& t, bool keep) {
         t.RowsBand(u"Master", 20, 3, u"Master").KeepTogether = keep;
         auto& detail = t.TextBand<TfrxDetailData>(u"Detail", 50, u"Detail [Line]");
         detail.SetRowCount(3);
     },
     {{"Master 1", "Detail 1", "Detail 2", "Detail 3", "Master 2", "Detail 1", "Detail 2", "Detail 3"},
      {"Master 3", "Detail 1", "Detail 2", "Detail 3"}},
     {{"Master 1", "Detail 1", "Detail 2", "Detail 3", "Master 2", "Detail 1", "Detail 2", "Detail 3", "Master 3",
       "Detail 1"},
      {"Detail 2", "Detail 3"}}},
    // A group of a header and three rows takes 88: the third group moves whole, and its header,
    // printed again on new pages, is not printed twice on the page it moved to.
    {"KeepTogetherGroup",
     [](KeepSplitBase& t, bool keep) {
         auto* items = ThreeGroups(t);
         auto& group = t.TextBand<TfrxGroupHeader>(u"Group", 20, u"Group [Items.\"G\"]");
         group.Condition = u"Items.\"G\"";
         group.KeepTogether = keep;
         group.ReprintOnNewPage = true;
         t.RowsBand(u"Rows", 50, 0, u"Row").SetDataSet(items);
     },
     {{"Group A", "Row 1", "Row 2", "Row 3", "Group B", "Row 1", "Row 2", "Row 3"},
      {"Group C", "Row 1", "Row 2", "Row 3"}},
     {{"Group A", "Row 1", "Row 2", "Row 3", "Group B", "Row 1", "Row 2", "Row 3", "Group C", "Row 1"},
      {"Group C", "Row 2", "Row 3"}}},
};

INSTANTIATE_TEST_SUITE_P(Options, Keeping, ::testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Splitting ---------------------------------------------------------------------------------

class Splitting : public KeepSplitBase, public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeAll(); }
    void SetUp() override { NewReport(); }

    /// "<prefix> 1" to "<prefix> <count>", one a line.
    static String Numbered(const String& prefix, int count) {
        String text;
        for (int i = 1; i <= count; ++i)
            text += prefix + u" " + IntToStr(i) + (i < count ? u"\r\n" : u"");
        return text;
    }
    static TLines NumberedLines(const std::string& prefix, int count) {
        TLines lines;
        for (int i = 1; i <= count; ++i)
            lines.push_back(prefix + " " + std::to_string(i));
        return lines;
    }
    /// A stretched band of `rows` rows holding a memo of `lines` lines that grows with its text.
    TfrxMasterData& MemoBand(int rows, const String& text, bool allowSplit) {
        auto& band = Band<TfrxMasterData>(u"Rows", 20, 22);
        band.SetRowCount(rows);
        band.Stretched = true;
        band.AllowSplit = allowSplit;
        Memo = &Text(band, u"Long", text, 0, 1, 378, 20);
        Memo->SetStretchMode(smActualHeight);
        return band;
    }
    static TLines Joined(const TPages& pages) {
        TLines all;
        for (const TLines& page : pages)
            all.insert(all.end(), page.begin(), page.end());
        return all;
    }

    TfrxMemoView* Memo = nullptr;
};

// A memo of 120 lines goes over several pages: each line once, in order.
TEST_F(Splitting, AMemoOfManyLinesSplitsWithoutLosingOrDoublingALine) {
    MemoBand(1, Numbered(u"Line", 120), true);
    const TPages pages = PagesLines(*Report);
    EXPECT_GT(pages.size(), 5u);
    EXPECT_EQ(Joined(pages), NumberedLines("Line", 120));
}

// The objects below the memo follow it into the last part; the one aligned to the bottom ends at
// that part's bottom (below the taller one beside it).
TEST_F(Splitting, ObjectsBelowTheMemoFollowIntoTheLastPart) {
    auto& band = MemoBand(1, Numbered(u"Line", 32), true);
    Text(band, u"Below", u"Below", 0, 25, 150, 40);
    Text(band, u"Bottom", u"Bottom", 200, 25, 150, 20).SetAlign(baBottom);
    band.SetHeight(45);
    const TPages pages = PagesLines(*Report);
    ASSERT_GT(pages.size(), 1u);
    TLines expected = NumberedLines("Line", 32);
    expected.push_back("Below");
    expected.push_back("Bottom");
    EXPECT_EQ(Joined(pages), expected);
    // 14 lines a page: the last part holds 4 lines and the two objects, the one aligned to the
    // bottom below "Below" (it would stand beside it otherwise).
    EXPECT_EQ(pages.back(), (TLines{"Line 29", "Line 30", "Line 31", "Line 32", "Below", "Bottom"}));
}

// A band that may not split but is taller than any page starts a new page (after the first row)
// and is split all the same.
TEST_F(Splitting, ABandTallerThanAPageStartsANewPageAndSplits) {
    MemoBand(2, u"Row [Line]\r\n" + Numbered(u"Line", 30), false);
    const TPages pages = PagesLines(*Report);
    TLines expected = {"Row 1"};
    const TLines lines = NumberedLines("Line", 30);
    expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("Row 2");
    expected.insert(expected.end(), lines.begin(), lines.end());
    EXPECT_EQ(Joined(pages), expected);
    std::size_t secondRow = 0;
    while (secondRow < pages.size() && (pages[secondRow].empty() || pages[secondRow][0] != "Row 2"))
        ++secondRow;
    ASSERT_LT(secondRow, pages.size()) << "the second row does not start a page";
}

// A memo whose first line is higher than the page cannot be split line by line: the rest of it is
// output whole on a page of its own instead of page after page without end.
TEST_F(Splitting, ALineHigherThanThePageEndsTheSplit) {
    MemoBand(1, Numbered(u"Big", 5), true);
    Memo->Font().SetSize(300);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = test::ThreadCpuSeconds();
    ASSERT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text());
    EXPECT_LT(test::ThreadCpuSeconds() - cpuStart, 1.0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), test::HangSeconds);
    EXPECT_LE(Report->PreviewPages()->Count(), 3);
}

} // namespace
} // namespace vgl
