// Every page keeps its page header and page footer beside a band that flows on to further pages:
// a subreport's list in each band kind that runs one, a band whose memo grows past the page, and a
// band split across pages. One table crosses the flowing bands with the page's options (the title
// above or below the page header, the header and the footer left off the first page, the footer
// left off the last) and reads back, page by page, which bands printed where and in which order.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/model/outline.h"
#include "tests/report/model/layout_fixture.h"
#include "tests/support/rows.h"

// The file's names stay its own where it shares a unit with other test files.
namespace vgl::flowing_bands {
namespace {

using test::TItem;
using test::TPageItems;

// Pages 200 px high with a page header and a page footer of 20 px each; a row is 20 px high.
constexpr long double kPageHeight = 200, kFooterTop = 180;
// How many texts "C1", "C2", ... a flowing band lists: more than two pages hold.
constexpr int kItems = 25;

/// The page options of a run, one bit each.
enum TPageOption : unsigned {
    poTitleBeforeHeader = 1,
    poHeaderOnFirstPage = 2,
    poFooterOnFirstPage = 4,
    poFooterOnLastPage = 8,
};

class FlowTemplates;

/// The page's band of that class.
template <class T> T* Find(TfrxReportPage* page) {
    return dynamic_cast<T*>(page->FindBand(&T::StaticClassInfo()));
}

/// A template with a band that flows on, listing the texts "C1".."C<Items>" in order. The bands
/// of the title (its child bands and their subreports' rows) are named "Title...".
struct TFlowCase {
    const char* Name;
    void (*Build)(FlowTemplates& t, TfrxReportPage* page);
    int Items = kItems;
};

void PrintTo(const TFlowCase& c, std::ostream* os) {
    *os << c.Name;
}

/// Templates of pages 200 px high whose bands flow on.
class FlowTemplates : public test::LayoutTest {
public:
    static void SetUpTestSuite() {
        LayoutTest::SetUpTestSuite();
        RegisterLabelFonts();
    }

    /// A band of one row; a data band prints `rows` rows.
    template <class T> T* Add(TfrxReportPage* page, const String& name, long double top, long double height = 20) {
        T* band = Band<T>(page, name, top, height);
        if constexpr (std::is_base_of_v<TfrxDataBand, T>)
            band->SetRowCount(1);
        return band;
    }
    /// A subreport at the bottom of `host` listing the texts "<prefix>1".."<prefix><rows>".
    TfrxMasterData* ListIn(TfrxBand* host, int rows = kItems, const String& prefix = u"C") {
        TfrxReportPage* sub = AddPage(host->Name() + u"List", 400, kPageHeight);
        auto* list = Band<TfrxMasterData>(sub, host->Name() + u"Rows", 0, 20);
        list->SetRowCount(rows);
        Text(list, host->Name() + u"RowText", prefix + u"[Line]", 0);
        auto* subreport = new TfrxSubreport(host);
        subreport->SetName(host->Name() + u"Sub");
        subreport->SetBounds(0, host->Height(), 150, 20);
        subreport->SetPage(sub);
        return list;
    }
    /// A memo in `host` holding the texts "C1".."C25" one a line, growing with them.
    static void Grow(TfrxBand* host) {
        String lines;
        for (int i = 1; i <= kItems; ++i)
            lines += u"C" + IntToStr(i) + (i < kItems ? u"\r\n" : u"");
        TfrxMemoView* memo = Text(host, host->Name() + u"Memo", lines, 0, 0, 150, host->Height());
        memo->Font().SetName(u"Arial Narrow");
        memo->SetStretchMode(smActualHeight);
        host->Stretched = true;
    }
    /// Memos of 20 px in `host`, which may split between them and is as high as they are: nine
    /// are as high as a page's room above its footer, higher than what is left below a page
    /// header or with one to come; ten are higher than a page.
    static void Stack(TfrxBand* host, int parts) {
        host->SetHeight(parts * 20);
        for (int i = 1; i <= parts; ++i)
            Text(host, host->Name() + u"Part" + IntToStr(i), u"C" + IntToStr(i), 0, (i - 1) * 20, 150, 20);
        host->AllowSplit = true;
    }
    /// Rows "C1".."C25" of a master band.
    TfrxMasterData* Items(TfrxReportPage* page, long double top) {
        auto* rows = Add<TfrxMasterData>(page, u"Items", top);
        rows->SetRowCount(kItems);
        Text(rows, u"ItemText", u"C[Line]", 0);
        return rows;
    }
    /// The flowing texts "C<n>" a band shows, one a line of its texts, in order.
    static void AddItems(const TItem& band, std::vector<std::string>& items) {
        for (const std::string& text : Texts(band))
            for (const String& line : SplitString(Utf8ToString(text), u'\n'))
                if (const String item = Trim(line); !item.empty() && item[0] == u'C')
                    items.push_back(StringToUtf8(item));
    }
    static std::vector<std::string> ExpectedItems(int count) {
        std::vector<std::string> items;
        for (int i = 1; i <= count; ++i)
            items.push_back("C" + std::to_string(i));
        return items;
    }
};

// What a band named "Host" holds: the list, a growing memo, nine memos it may split between.
void List(FlowTemplates& t, TfrxBand* host) {
    t.ListIn(host);
}
void Grow(FlowTemplates&, TfrxBand* host) {
    FlowTemplates::Grow(host);
}
void Stack(FlowTemplates&, TfrxBand* host) {
    FlowTemplates::Stack(host, 9);
}
using TFill = void (*)(FlowTemplates&, TfrxBand*);

/// The band of class T alone, below a data row, or above one.
template <class T, TFill Fill> void Alone(FlowTemplates& t, TfrxReportPage* page) {
    Fill(t, t.Add<T>(page, u"Host", 150));
}
template <class T, TFill Fill> void BelowARow(FlowTemplates& t, TfrxReportPage* page) {
    t.Add<TfrxMasterData>(page, u"Master", 150);
    Fill(t, t.Add<T>(page, u"Host", 180));
}
template <class T, TFill Fill> void AboveARow(FlowTemplates& t, TfrxReportPage* page) {
    Fill(t, t.Add<T>(page, u"Host", 150));
    t.Add<TfrxMasterData>(page, u"Master", 180);
}

class FlowingBands : public FlowTemplates, public ::testing::WithParamInterface<std::tuple<TFlowCase, unsigned>> {};

const TFlowCase kFlowCases[] = {
    // The report title, printed once at the first page's start.
    {"TitleSubreport", [](FlowTemplates& t, TfrxReportPage* p) { t.ListIn(Find<TfrxReportTitle>(p)); }},
    // Each row kept together with its child: the block that meets the page's end moves on.
    {"TitleSubreportKeepsRowsWhole",
     [](FlowTemplates& t, TfrxReportPage* p) {
         TfrxMasterData* rows = t.ListIn(Find<TfrxReportTitle>(p));
         auto* child = t.Add<TfrxChild>(dynamic_cast<TfrxReportPage*>(rows->Parent()), u"TitleRowsChild", 30, 30);
         rows->SetChild(child);
         rows->KeepChild = true;
     }},
    {"TitleChildSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         auto* child = t.Add<TfrxChild>(p, u"TitleChild", 150);
         Find<TfrxReportTitle>(p)->SetChild(child);
         t.ListIn(child);
     }},
    {"TitleGrows", [](FlowTemplates&, TfrxReportPage* p) { FlowTemplates::Grow(Find<TfrxReportTitle>(p)); }},
    {"TitleSplits", [](FlowTemplates&, TfrxReportPage* p) { FlowTemplates::Stack(Find<TfrxReportTitle>(p), 10); }, 10},
    {"TitleChildSplits",
     [](FlowTemplates& t, TfrxReportPage* p) {
         auto* child = t.Add<TfrxChild>(p, u"TitleChild", 150);
         Find<TfrxReportTitle>(p)->SetChild(child);
         FlowTemplates::Stack(child, 9);
     },
     9},
    // Bands printed on every page whose short lists stand where they are, beside rows that flow.
    {"PageHeaderSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         t.ListIn(Find<TfrxPageHeader>(p), 2, u"H");
         t.Items(p, 150);
     }},
    {"PageFooterSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         t.ListIn(Find<TfrxPageFooter>(p), 2, u"F");
         t.Items(p, 150);
     }},
    {"ColumnHeaderSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         t.ListIn(t.Add<TfrxColumnHeader>(p, u"ColumnHeader", 150), 2, u"K");
         t.Items(p, 180);
     }},
    // The data bands and their headers, footers and children.
    {"RowSubreport", Alone<TfrxMasterData, List>},
    {"RowGrows", Alone<TfrxMasterData, Grow>},
    {"RowSplits", BelowARow<TfrxMasterData, Stack>, 9},
    {"DetailSubreport", BelowARow<TfrxDetailData, List>},
    {"HeaderSubreport", AboveARow<TfrxHeader, List>},
    {"FooterSubreport", BelowARow<TfrxFooter, List>},
    {"GroupHeaderSubreport", AboveARow<TfrxGroupHeader, List>},
    {"GroupFooterSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         t.Add<TfrxGroupHeader>(p, u"Group", 150);
         t.Add<TfrxMasterData>(p, u"Master", 180);
         t.ListIn(t.Add<TfrxGroupFooter>(p, u"Host", 210));
     }},
    {"ChildSubreport",
     [](FlowTemplates& t, TfrxReportPage* p) {
         auto* child = t.Add<TfrxChild>(p, u"Host", 180);
         t.Add<TfrxMasterData>(p, u"Master", 150)->SetChild(child);
         t.ListIn(child);
     }},
    // The report summary, below the rows or on a page of its own.
    {"SummarySubreport", BelowARow<TfrxReportSummary, List>},
    {"SummaryOnItsOwnPage",
     [](FlowTemplates& t, TfrxReportPage* p) {
         BelowARow<TfrxReportSummary, List>(t, p);
         Find<TfrxReportSummary>(p)->StartNewPage = true;
     }},
    {"SummaryGrows", BelowARow<TfrxReportSummary, Grow>},
    {"SummarySplits", BelowARow<TfrxReportSummary, Stack>, 9},
};

std::string OptionsName(unsigned options) {
    std::string name;
    name += options & poTitleBeforeHeader ? "TitleAbove" : "TitleBelow";
    name += options & poHeaderOnFirstPage ? "" : "_NoHeaderOnFirst";
    name += options & poFooterOnFirstPage ? "" : "_NoFooterOnFirst";
    name += options & poFooterOnLastPage ? "" : "_NoFooterOnLast";
    return name;
}

// On every page the page header comes first (on the first page only after the title, when the
// title goes before it) and the page footer last, at the page's bottom, each where its options
// print it; nothing else reaches into the footer's room or over another band, and the flowing
// band's texts are all there, once each, in order.
TEST_P(FlowingBands, EveryPageKeepsItsHeaderAndFooter) {
    const auto& [flow, options] = GetParam();
    TfrxReportPage* page = AddPage(u"Page1", 400, kPageHeight);
    page->SetTitleBeforeHeader((options & poTitleBeforeHeader) != 0);
    auto* header = Band<TfrxPageHeader>(page, u"PH", 0, 20);
    Text(header, u"HeaderText", u"Head", 0);
    header->PrintOnFirstPage = (options & poHeaderOnFirstPage) != 0;
    auto* footer = Band<TfrxPageFooter>(page, u"PF", 300, 20);
    Text(footer, u"FooterText", u"Foot", 0);
    footer->PrintOnFirstPage = (options & poFooterOnFirstPage) != 0;
    footer->PrintOnLastPage = (options & poFooterOnLastPage) != 0;
    auto* title = Band<TfrxReportTitle>(page, u"Title", 30, 20);
    Text(title, u"TitleText", u"Title", 200);
    page->SetOutlineText(u"Page#");
    flow.Build(*this, page);
    Prepare();

    const std::vector<TPageItems> pages = Pages();
    ASSERT_GE(pages.size(), 2u) << "nothing flowed";
    std::vector<std::string> items;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        TPageItems bands;
        for (const TItem& band : pages[p])
            if (!band.Name.empty()) // not the band of the objects lying on the page
                bands.push_back(band);
        const bool first = p == 0, last = p + 1 == pages.size();
        const bool headerDue = !first || (options & poHeaderOnFirstPage);
        const bool footerDue =
            !(first && !(options & poFooterOnFirstPage)) && !(last && !(options & poFooterOnLastPage));
        std::vector<std::string> names; // with their tops, for the messages
        for (const TItem& band : bands)
            names.push_back(band.Name + "@" + std::to_string(double(band.Top)));
        ASSERT_EQ(Named(bands, "PH").size(), headerDue ? 1u : 0u) << ::testing::PrintToString(names);
        ASSERT_EQ(Named(bands, "PF").size(), footerDue ? 1u : 0u) << ::testing::PrintToString(names);
        // The title's part of the page comes before the header; all else after it.
        std::size_t at = 0;
        if (first && (options & poTitleBeforeHeader))
            while (at < bands.size() && bands[at].Name.rfind("Title", 0) == 0)
                ++at;
        if (headerDue) {
            ASSERT_LT(at, bands.size());
            EXPECT_EQ(bands[at].Name, "PH") << ::testing::PrintToString(names);
        }
        if (footerDue) {
            EXPECT_EQ(bands.back().Name, "PF") << ::testing::PrintToString(names);
            EXPECT_NEAR(double(bands.back().Top), double(kFooterTop), 1e-6);
        }
        long double bottom = 0;
        for (const TItem& band : bands) {
            if (band.Name == "PF")
                continue;
            EXPECT_GE(double(band.Top), double(bottom) - 1e-6) << band.Name << " overlaps the band above it";
            bottom = band.Top + band.Height;
            EXPECT_LE(double(bottom), double(kFooterTop) + 1e-6) << band.Name << " reaches into the footer's room";
            AddItems(band, items);
        }
    }
    EXPECT_EQ(items, ExpectedItems(flow.Items));
    // Each page has its outline entry, in page order.
    TfrxCustomOutline& outline = *Store().Outline();
    outline.LevelRoot();
    ASSERT_EQ(outline.Count(), int(pages.size()));
    for (int i = 0; i < outline.Count(); ++i) {
        String text;
        int pageNo = -1, top = -1;
        outline.GetItem(i, text, pageNo, top);
        EXPECT_EQ(pageNo, i);
        EXPECT_EQ(text, IntToStr(i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowingBands,
                         ::testing::Combine(::testing::ValuesIn(kFlowCases), ::testing::Range(0u, 16u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    OptionsName(std::get<1>(info.param));
                         });

/// A page header or footer of `Header` and `Footer` px, one of them higher than the page, beside
/// a title that flows on with the header to come below it.
struct TOversizeCase {
    const char* Name;
    long double Header, Footer;
    bool Grows; // the title's memo grows, else its subreport lists
};

void PrintTo(const TOversizeCase& c, std::ostream* os) {
    *os << c.Name;
}

class OversizedPageEnds : public FlowTemplates, public ::testing::WithParamInterface<TOversizeCase> {};

// No page has room for a row: the run still ends, a row or a part on each page, every page with
// its header and footer, and nothing is lost.
TEST_P(OversizedPageEnds, AndEveryItemPrintsOnce) {
    const TOversizeCase& c = GetParam();
    TfrxReportPage* page = AddPage(u"Page1", 400, kPageHeight);
    Band<TfrxPageHeader>(page, u"PH", 0, c.Header);
    Band<TfrxPageFooter>(page, u"PF", 300, c.Footer);
    auto* title = Band<TfrxReportTitle>(page, u"Title", 30, 20);
    if (c.Grows)
        Grow(title);
    else
        ListIn(title);
    Prepare();
    const std::vector<TPageItems> pages = Pages();
    EXPECT_LE(pages.size(), std::size_t(2 * kItems + 2));
    std::vector<std::string> items;
    for (const TPageItems& bands : pages) {
        EXPECT_EQ(Named(bands, "PH").size(), 1u);
        EXPECT_EQ(Named(bands, "PF").size(), 1u);
        for (const TItem& band : bands)
            AddItems(band, items);
    }
    EXPECT_EQ(items, ExpectedItems(kItems));
}

INSTANTIATE_TEST_SUITE_P(Cases, OversizedPageEnds,
                         ::testing::Values(TOversizeCase{"HeaderBesideASubreport", 250, 20, false},
                                           TOversizeCase{"HeaderBesideAGrowingMemo", 250, 20, true},
                                           TOversizeCase{"FooterBesideASubreport", 20, 250, false},
                                           TOversizeCase{"FooterBesideAGrowingMemo", 20, 250, true}),
                         test::RowName());

} // namespace
} // namespace vgl::flowing_bands
