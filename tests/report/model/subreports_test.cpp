// Subreports as the prepared-pages store records them: two side by side, after which output goes
// on below the one that ended latest; one printed on its parent, whose band grows by its content;
// subreports that would run their own page inside themselves, refused before any page is made;
// subreports inside subreports, bounded in depth also on a request thread's small stack; bands
// that would walk a data set another walk is reading, refused; and subreports in a report title,
// printing their whole list.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "report/model/engine.h"
#include "tests/report/model/layout_fixture.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/rows.h"
#include "tests/support/stack_thread.h"

namespace vgl {
namespace {

using test::TItem;
using test::TPageItems;
using test::TRow;
using test::TTableDataSet;

class Subreports : public test::LayoutTest {
protected:
    /// A subreport page with `rows` rows of 20 px, each showing `label` and its line number.
    TfrxReportPage* SubPage(const String& name, int rows, const String& label) {
        TfrxReportPage* page = AddPage(name, 400, 200);
        auto* band = Band<TfrxMasterData>(page, name + u"Rows", 0, 20, 0, 150);
        band->SetRowCount(rows);
        Text(band, name + u"Text", label + u" [Line]", 0, 0, 100, 20);
        return page;
    }
    static TfrxSubreport* Subreport(TfrxComponent* parent, const String& name, TfrxReportPage* page, long double left,
                                    long double top) {
        auto* subreport = new TfrxSubreport(parent);
        subreport->SetName(name);
        subreport->SetBounds(left, top, 150, 20);
        subreport->SetPage(page);
        return subreport;
    }
};

/// Rows of the left and right subreport on a page 200 px high below a 10 px host band.
struct TSideBySideCase {
    const char* Name;
    int LeftRows, RightRows;
    /// Where the band after the host lands: page index and top.
    int AfterPage;
    long double AfterTop;
};

class SideBySide : public Subreports, public ::testing::WithParamInterface<TSideBySideCase> {};

TEST_P(SideBySide, OutputGoesOnBelowTheOneThatEndsLatest) {
    const TSideBySideCase& c = GetParam();
    TfrxReportPage* page = AddPage(u"Page1", 400, 200);
    auto* host = Band<TfrxMasterData>(page, u"Host", 0, 10);
    host->SetRowCount(1);
    Subreport(host, u"LeftSub", SubPage(u"Left", c.LeftRows, u"L"), 0, 10);
    Subreport(host, u"RightSub", SubPage(u"Right", c.RightRows, u"R"), 200, 10);
    auto* after = Band<TfrxMasterData>(page, u"After", 30, 20);
    after->SetRowCount(1);
    Prepare();
    const auto pages = Pages();
    ASSERT_GT(int(pages.size()), c.AfterPage);
    int found = 0;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const TItem& item : test::LayoutTest::Named(pages[p], "After")) {
            ++found;
            EXPECT_EQ(int(p), c.AfterPage);
            EXPECT_NEAR(double(item.Top), double(c.AfterTop), 1e-6);
        }
    EXPECT_EQ(found, 1);
    // Each subreport's rows stand in its own column, from the top of the host band's subreport.
    for (const TItem& item : test::LayoutTest::Named(pages[0], "RightRows"))
        EXPECT_NEAR(double(item.Left), 200, 1e-6);
    const auto rights = test::LayoutTest::Named(pages[0], "RightRows");
    ASSERT_FALSE(rights.empty());
    EXPECT_NEAR(double(rights.front().Top), 10, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, SideBySide,
                         ::testing::Values(
                             // Both on the first page: below the lower one.
                             TSideBySideCase{"RightEndsLower", 2, 5, 0, 10 + 5 * 20},
                             TSideBySideCase{"LeftEndsLower", 6, 3, 0, 10 + 6 * 20},
                             // The left one goes on to a second page (9 rows fit below the host band), the right one
                             // ends on the first: the second page counts.
                             TSideBySideCase{"LeftEndsOnTheNextPage", 12, 8, 1, 3 * 20},
                             TSideBySideCase{"RightEndsOnTheNextPage", 4, 11, 1, 2 * 20}),
                         test::RowName());

// The host row is kept together with what follows it: when the left subreport's rows break the page,
// the block moves to the next page, and the right subreport starts beside it there.
TEST_F(Subreports, AfterAKeepBlockMovedTheNextSubreportStartsOnItsPage) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 200);
    Band<TfrxMasterData>(page, u"Lead", 0, 150)->SetRowCount(1);
    auto* host = Band<TfrxMasterData>(page, u"Host", 160, 10);
    host->SetRowCount(1);
    host->KeepTogether = true;
    Subreport(host, u"LeftSub", SubPage(u"Left", 3, u"L"), 0, 10);
    Subreport(host, u"RightSub", SubPage(u"Right", 2, u"R"), 200, 10);
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(test::LayoutTest::Named(pages[0], "Host").empty());
    const auto tops = [&](const char* name) {
        std::vector<int> result;
        for (const TItem& item : test::LayoutTest::Named(pages[1], name))
            result.push_back(int(std::lround(double(item.Top))));
        return result;
    };
    EXPECT_EQ(tops("Host"), std::vector<int>{0});
    EXPECT_EQ(tops("LeftRows"), (std::vector<int>{10, 30, 50}));
    EXPECT_EQ(tops("RightRows"), (std::vector<int>{10, 30}));
}

// A subreport printed on its parent: its rows become objects of the host band at their places
// (the subreport's offset plus the row's), the band grows to hold them, and they are gone again
// after the run, so that a second run gives the same document.
TEST_F(Subreports, AnInlineSubreportGrowsItsBandByItsContent) {
    TfrxReportPage* page = AddPage(u"Page1", 400, 400);
    auto* host = Band<TfrxMasterData>(page, u"Host", 0, 30);
    host->SetRowCount(1);
    host->Stretched = true;
    Text(host, u"HostText", u"Host", 0, 0, 40, 20);
    Subreport(host, u"Inline", SubPage(u"Sub", 3, u"S"), 50, 10)->PrintOnParent = true;
    auto* after = Band<TfrxMasterData>(page, u"After", 60, 20);
    after->SetRowCount(1);
    const int templateObjects = host->Objects().Count();
    Prepare();
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto hosts = test::LayoutTest::Named(pages[0], "Host");
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_NEAR(double(hosts[0].Height), 10 + 3 * 20, 1e-6);
    EXPECT_EQ(test::LayoutTest::Texts(hosts[0]), (std::vector<std::string>{"Host", "S 1", "S 2", "S 3"}));
    for (int i = 0; i < 3; ++i) {
        const TItem& row = hosts[0].Children[std::size_t(i + 1)];
        EXPECT_NEAR(double(row.Left), 50, 1e-6) << i;
        EXPECT_NEAR(double(row.Top), 10 + 20 * i, 1e-6) << i;
    }
    // The subreport's bands were not written themselves, and the next band follows the grown one.
    EXPECT_TRUE(test::LayoutTest::Named(pages[0], "SubRows").empty());
    const auto afters = test::LayoutTest::Named(pages[0], "After");
    ASSERT_EQ(afters.size(), 1u);
    EXPECT_NEAR(double(afters[0].Top), 70, 1e-6);

    EXPECT_EQ(host->Objects().Count(), templateObjects);
    const std::string first = PagesDocument();
    Prepare();
    EXPECT_EQ(PagesDocument(), first);
}

/// How subreports point back at the pages they print inside.
struct TCycleCase {
    const char* Name;
    /// For each subreport: the page it lies on (0 the report page, 1 and 2 subreport pages) and
    /// the page it prints.
    std::vector<std::pair<int, int>> Subreports;
    /// The subreports named in the error list.
    std::vector<std::string> Refused;
};

class SubreportCycles : public Subreports, public ::testing::WithParamInterface<TCycleCase> {};

TEST_P(SubreportCycles, AreRefusedNamingTheSubreport) {
    std::vector<TfrxReportPage*> pages = {AddPage(u"Page1", 400, 200), AddPage(u"PageA", 400, 200),
                                          AddPage(u"PageB", 400, 200)};
    std::vector<TfrxMasterData*> hosts;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        hosts.push_back(Band<TfrxMasterData>(pages[i], u"Host" + IntToStr(int(i)), 0, 30));
        hosts.back()->SetRowCount(1);
    }
    int n = 0;
    for (const auto& [on, prints] : GetParam().Subreports)
        Subreport(hosts[std::size_t(on)], u"Sub" + IntToStr(++n), pages[std::size_t(prints)], 0, 0);
    const bool prepared = Report->PrepareReport();
    std::vector<std::string> refused;
    for (int i = 0; i < Report->Errors().Count(); ++i) {
        const std::string line = StringToUtf8(Report->Errors().Get(i));
        const std::size_t open = line.find("Subreport \"");
        if (open != std::string::npos)
            refused.push_back(line.substr(open + 11, line.find('"', open + 11) - open - 11));
    }
    EXPECT_EQ(refused, GetParam().Refused) << StringToUtf8(Report->Errors().Text());
    EXPECT_EQ(prepared, GetParam().Refused.empty());
    if (!prepared) {
        EXPECT_EQ(Store().Count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SubreportCycles,
                         ::testing::Values(TCycleCase{"Nested", {{0, 1}, {1, 2}}, {}},
                                           TCycleCase{"ItsOwnPage", {{0, 1}, {1, 1}}, {"Sub2"}},
                                           TCycleCase{"AnEnclosingPage", {{0, 1}, {1, 2}, {2, 1}}, {"Sub2", "Sub3"}}),
                         test::RowName());

// Subreports inside subreports: page i holds a row whose subreport prints page i + 1.
class SubreportDepth : public Subreports {
protected:
    static constexpr std::size_t kSmallStack = 1 << 20;

    /// Pages "Page0" (the report page) to "Page<levels>"; the deepest shows "Deepest".
    std::vector<TfrxReportPage*> Chain(int levels) {
        std::vector<TfrxReportPage*> pages;
        for (int i = 0; i <= levels; ++i) {
            pages.push_back(AddPage(u"Page" + IntToStr(i), 400, 200));
            auto* rows = Band<TfrxMasterData>(pages.back(), u"Rows" + IntToStr(i), 0, 20);
            rows->SetRowCount(1);
            if (i == levels)
                Text(rows, u"Deepest", u"Deepest", 0);
        }
        for (int i = 0; i < levels; ++i)
            Subreport(pages[std::size_t(i)]->Objects().Items().front(), u"Sub" + IntToStr(i), pages[std::size_t(i) + 1],
                      0, 0);
        return pages;
    }
    static std::string TooDeep(int level) {
        return "Subreport \"Sub" + std::to_string(level) + "\" prints page \"Page" + std::to_string(level + 1) +
               "\" deeper than " + std::to_string(TfrxEngine::kMaxSubreportDepth) + " subreports inside each other";
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> lines;
        for (int i = 0; i < Report->Errors().Count(); ++i)
            lines.push_back(StringToUtf8(Report->Errors().Get(i)));
        return lines;
    }
};

// The nesting the bound allows prepares on a 1 MB stack, the deepest page's row included.
TEST_F(SubreportDepth, TheDeepestAllowedPreparesOnASmallStack) {
    const int levels = int(TfrxEngine::kMaxSubreportDepth);
    Chain(levels);
    bool prepared = false;
    test::RunWithStack(kSmallStack, [&] { prepared = Report->PrepareReport(); });
    ASSERT_TRUE(prepared) << StringToUtf8(Report->Errors().Text());
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto deepest = test::LayoutTest::Named(pages[0], "Rows" + std::to_string(levels));
    ASSERT_EQ(deepest.size(), 1u);
    EXPECT_EQ(test::LayoutTest::Texts(deepest[0]), std::vector<std::string>{"Deepest"});
}

// 10,000 levels (which ran the main thread's 8 MB stack out): refused before any page, with one
// line naming the first subreport past the bound; a request thread's 1 MB stack is enough for that.
TEST_F(SubreportDepth, TenThousandLevelsAreRefusedOnASmallStack) {
    Chain(10000);
    bool prepared = true;
    test::RunWithStack(kSmallStack, [&] { prepared = Report->PrepareReport(); });
    EXPECT_FALSE(prepared);
    EXPECT_EQ(Errors(), std::vector<std::string>{TooDeep(int(TfrxEngine::kMaxSubreportDepth))});
    EXPECT_EQ(Store().Count(), 0);
}

// A page that two subreports print is counted from the one its link names (here a shallow one on a
// second report page), so the template passes; the run through the deep road stops at the bound.
TEST_F(SubreportDepth, ARunStopsAtTheBoundTheTemplateCheckCannotSee) {
    const int levels = int(TfrxEngine::kMaxSubreportDepth) + 8;
    std::vector<TfrxReportPage*> pages = Chain(levels);
    auto* side = Band<TfrxMasterData>(AddPage(u"Side", 400, 200), u"SideRows", 0, 20);
    side->SetRowCount(1);
    Subreport(side, u"SideSub", pages[10], 0, 0);
    ASSERT_EQ(pages[10]->SubReport()->Name(), u"SideSub");
    bool prepared = true;
    test::RunWithStack(kSmallStack, [&] { prepared = Report->PrepareReport(); });
    EXPECT_FALSE(prepared);
    EXPECT_EQ(Errors(), std::vector<std::string>{TooDeep(int(TfrxEngine::kMaxSubreportDepth))});
}

// ---- One cursor per data set -----------------------------------------------------------------

/// Data sets of one text field "V": "Rows" holds 1 to 5, "Other" holds A, B and C.
class SharedCursors : public Subreports {
public:
    // What the rows of the tables below build their templates with.
    TfrxReportPage* Main() { return AddPage(u"Page1", 400, 2000); }
    /// A data band of `height` px over `dataSet` showing its "V".
    template <class T>
    T* Rows(TfrxReportPage* page, const String& name, TfrxDataSet* dataSet, long double top, long double height = 20) {
        auto* band = Band<T>(page, name, top, height);
        band->SetDataSet(dataSet);
        Text(band, name + u"Text", u"[" + dataSet->UserName() + u".\"V\"]", 0, 0, 100, 20);
        return band;
    }
    template <class T> T* Plain(TfrxReportPage* page, const String& name, long double top, long double height) {
        return Band<T>(page, name, top, height);
    }
    /// A subreport 20 px down `host` printing a page whose band "SubRows" walks `dataSet`.
    void SubreportOver(TfrxComponent* host, TfrxDataSet* dataSet) {
        TfrxReportPage* sub = AddPage(u"SubPage", 400, 2000);
        Rows<TfrxMasterData>(sub, u"SubRows", dataSet, 0);
        Subreport(host, u"Sub", sub, 0, 20);
    }

    TComponent Module{nullptr};
    TTableDataSet* Numbers = Table(u"Rows", {1, 2, 3, 4, 5});
    TTableDataSet* Letters = Table(u"Other", {u"A", u"B", u"C"});

protected:
    TTableDataSet* Table(const String& name, std::initializer_list<Variant> values) {
        std::vector<TRow> rows;
        for (const Variant& v : values)
            rows.push_back({v});
        return new TTableDataSet(&Module, name, {u"V"}, rows);
    }
    void SetUp() override {
        Subreports::SetUp();
        Report->DataSets().Add(Numbers);
        Report->DataSets().Add(Letters);
    }
    // The report goes before the data sets it lists.
    void TearDown() override { Report.reset(); }
    /// The texts of the bands in the order the store holds them, each page's apart.
    std::vector<std::vector<std::string>> Printed() {
        std::vector<std::vector<std::string>> pages;
        for (const TPageItems& page : Pages()) {
            pages.emplace_back();
            for (const TItem& band : page)
                for (const std::string& text : test::LayoutTest::Texts(band))
                    pages.back().push_back(text);
        }
        return pages;
    }
};

/// A subreport that reads no data set a walk is reading, and what the store then holds.
struct TBesideCase {
    const char* Name;
    /// Arranges a subreport in the band "Host" over "Rows" (40 px, the subreport 20 px down) or in
    /// its footer "Footer" (which shows the sum of the host's rows).
    std::function<void(SharedCursors&, TfrxBand* host, TfrxBand* footer)> Arrange;
    std::vector<std::string> Printed;
};

class BesideAWalk : public SharedCursors, public ::testing::WithParamInterface<TBesideCase> {};

// Every host row printed, the footer's sum over every row.
TEST_P(BesideAWalk, PrintsEveryRow) {
    TfrxReportPage* page = Main();
    auto* host = Rows<TfrxMasterData>(page, u"Host", Numbers, 0, 40);
    auto* footer = Band<TfrxFooter>(page, u"Footer", 100, 40);
    Text(footer, u"Sum", u"[SUM(<Rows.\"V\">, Host)]", 0);
    GetParam().Arrange(*this, host, footer);
    Prepare();
    EXPECT_EQ(Printed(), std::vector<std::vector<std::string>>{GetParam().Printed});
}

std::vector<std::string> EachFollowedBy(std::vector<std::string> rows, const std::vector<std::string>& list) {
    std::vector<std::string> printed;
    for (const std::string& row : rows) {
        printed.push_back(row);
        printed.insert(printed.end(), list.begin(), list.end());
    }
    return printed;
}

const TBesideCase kBesideCases[] = {
    // Under every host row, the whole list of another data set.
    {"InTheRowOverAnotherDataSet",
     [](SharedCursors& t, TfrxBand* host, TfrxBand*) { t.SubreportOver(host, t.Letters); },
     [] {
         auto printed = EachFollowedBy({"1", "2", "3", "4", "5"}, {"A", "B", "C"});
         printed.push_back("15");
         return printed;
     }()},
    // The footer comes once the host's rows are done: it may read their data set again.
    {"InTheFooterOverTheHostsDataSet",
     [](SharedCursors& t, TfrxBand*, TfrxBand* footer) { t.SubreportOver(footer, t.Numbers); },
     {"1", "2", "3", "4", "5", "15", "1", "2", "3", "4", "5"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BesideAWalk, ::testing::ValuesIn(kBesideCases), test::RowName());

/// A second walk over "Rows" inside the first.
struct TSharedCursorCase {
    const char* Name;
    std::function<void(SharedCursors&)> Arrange;
    /// The walker reading "Rows" and the one refused, as the error line names them.
    const char* Reader;
    const char* Refused;
};

class SharedCursor : public SharedCursors, public ::testing::WithParamInterface<TSharedCursorCase> {};

// The second walk would move the cursor under the first, which would then print one row of five
// and answer success. It is refused before it moves it, naming the data set and both walkers.
TEST_P(SharedCursor, IsRefusedNamingTheDataSet) {
    GetParam().Arrange(*this);
    EXPECT_FALSE(Report->PrepareReport());
    EXPECT_EQ(StringToUtf8(Report->Errors().Text()), std::string("Data set \"Rows\" is read by ") + GetParam().Reader +
                                                         ": " + GetParam().Refused +
                                                         " cannot read it at the same time\r\n");
}

const TSharedCursorCase kSharedCursorCases[] = {
    {"SubreportOverItsHostsDataSet",
     [](SharedCursors& t) { t.SubreportOver(t.Rows<TfrxMasterData>(t.Main(), u"Host", t.Numbers, 0, 40), t.Numbers); },
     "band \"Host\"", "band \"SubRows\""},
    // Two levels down: the subreport is in a detail band over another data set.
    {"SubreportInADetailOverTheMastersDataSet",
     [](SharedCursors& t) {
         TfrxReportPage* page = t.Main();
         t.Rows<TfrxMasterData>(page, u"Host", t.Numbers, 0);
         t.SubreportOver(t.Rows<TfrxDetailData>(page, u"Detail", t.Letters, 30, 40), t.Numbers);
     },
     "band \"Host\"", "band \"SubRows\""},
    // The header comes with the first row, while the host's rows are still to come.
    {"SubreportInTheHeaderOverItsBandsDataSet",
     [](SharedCursors& t) {
         TfrxReportPage* page = t.Main();
         t.SubreportOver(t.Plain<TfrxHeader>(page, u"Header", 0, 40), t.Numbers);
         t.Rows<TfrxMasterData>(page, u"Host", t.Numbers, 50);
     },
     "band \"Host\"", "band \"SubRows\""},
    {"DetailOverItsMastersDataSet",
     [](SharedCursors& t) {
         TfrxReportPage* page = t.Main();
         t.Rows<TfrxMasterData>(page, u"Host", t.Numbers, 0);
         t.Rows<TfrxDetailData>(page, u"Detail", t.Numbers, 30);
     },
     "band \"Host\"", "band \"Detail\""},
    // The title is printed while the page's copies walk their data set.
    {"TitleSubreportOverThePagesDataSet",
     [](SharedCursors& t) {
         TfrxReportPage* page = t.Main();
         page->SetDataSet(t.Numbers);
         t.SubreportOver(t.Plain<TfrxReportTitle>(page, u"Title", 0, 40), t.Numbers);
     },
     "page \"Page1\"", "band \"SubRows\""},
};
INSTANTIATE_TEST_SUITE_P(Cases, SharedCursor, ::testing::ValuesIn(kSharedCursorCases), test::RowName());

// ---- Subreports in a report title ------------------------------------------------------------

/// A title subreport's list of `rows`, on pages 200 px high with a page header of 20 px above the
/// title.
struct TTitleCase {
    const char* Name;
    int Rows;
    /// The texts of each prepared page, in the store's order.
    std::vector<std::vector<std::string>> Pages;
};

class TitleSubreport : public SharedCursors, public ::testing::WithParamInterface<TTitleCase> {};

// The title is printed once, at the first page's start; its subreport's rows are each written,
// not taken for the title printed again, and flow on to further pages, which get their own page
// header; the data band after the title follows the last of them.
TEST_P(TitleSubreport, PrintsItsWholeList) {
    const TTitleCase& c = GetParam();
    TfrxReportPage* page = AddPage(u"Page1", 400, 200);
    page->SetTitleBeforeHeader(false);
    Text(Band<TfrxPageHeader>(page, u"Header", 0, 20), u"HeaderText", u"Head", 0);
    auto* title = Band<TfrxReportTitle>(page, u"Title", 30, 20);
    Text(title, u"TitleText", u"Title", 0);
    TfrxReportPage* sub = AddPage(u"SubPage", 400, 200);
    auto* list = Band<TfrxMasterData>(sub, u"SubRows", 0, 20);
    list->SetRowCount(c.Rows);
    Text(list, u"SubText", u"S[Line]", 0);
    Subreport(title, u"Sub", sub, 0, 20);
    Rows<TfrxMasterData>(page, u"After", Letters, 60);
    Prepare();
    EXPECT_EQ(Printed(), c.Pages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleSubreport,
    ::testing::Values(TTitleCase{"OnOnePage", 3, {{"Head", "Title", "S1", "S2", "S3", "A", "B", "C"}}},
                      // 20 px of header, 20 of title: eight rows fit on the first page.
                      TTitleCase{"OnTwoPages",
                                 9,
                                 {{"Head", "Title", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"},
                                  {"Head", "S9", "A", "B", "C"}}}),
    test::RowName());

} // namespace
} // namespace vgl
