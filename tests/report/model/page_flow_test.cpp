// Page breaks as the prepared-pages store records them: which band lands on which page and where,
// for templates built in code over pages whose printable height is known to the pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/xml_item.h"
#include "report/model/bands.h"
#include "report/model/dictionary.h"
#include "report/model/engine.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// One band as the store holds it.
struct TPlaced {
    std::string Name;
    long double Top = 0;
    long double Height = 0;
};

class PageFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    void SetUp() override {
        Report = std::make_unique<TfrxReport>();
        Report->EngineOptions()->SetSilentMode(true);
        Report->EngineOptions()->SetDestroyForms(false); // the template objects stay themselves
        Page = AddPage(u"Page1");
    }

    /// A report page 100 mm wide, `heightMm` high, without margins.
    TfrxReportPage* AddPage(const String& name, long double heightMm = 100) {
        auto* page = new TfrxReportPage(Report.get());
        page->SetName(name);
        page->SetPaperWidth(100);
        page->SetPaperHeight(heightMm);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (page->*set)(0);
        return page;
    }
    /// The printable height of a page (as the engine computes it).
    static long double Printable(const TfrxReportPage* page) {
        return (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * fr01cm;
    }

    template <class T>
    T* Band(const String& name, long double top, long double height, TfrxReportPage* page = nullptr) {
        auto* band = new T(page ? page : Page);
        band->SetName(name);
        band->SetBounds(0, top, 300, height);
        return band;
    }
    /// A master band of `rows` rows without a data set.
    TfrxMasterData* Rows(const String& name, long double top, long double height, int rows,
                         TfrxReportPage* page = nullptr) {
        auto* band = Band<TfrxMasterData>(name, top, height, page);
        band->SetRowCount(rows);
        return band;
    }

    /// The bands of every prepared page, in store order, without their page prefix.
    std::vector<std::vector<TPlaced>> Placed() {
        auto& store = dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages());
        TfrxXMLItem* pages = store.XMLDoc().Root()->FindItem(u"previewpages");
        std::vector<std::vector<TPlaced>> result;
        for (int p = 0; p < pages->Count(); ++p) {
            std::vector<TPlaced> bands;
            TfrxXMLItem* page = pages->Items(p);
            for (int i = 0; i < page->Count(); ++i) {
                TfrxXMLItem* item = page->Items(i);
                const String source = store.Dictionary().GetSourceName(item->Name());
                if (source.empty())
                    continue; // the band of the views lying on the page
                TfrxComponent* band = store.Dictionary().GetObject(item->Name());
                TPlaced placed;
                placed.Name = StringToUtf8(source.substr(source.find(u'.') + 1));
                placed.Top = item->PropExists(u"t") ? StrToFloat(item->GetProp(u"t")) : 0;
                placed.Height = item->PropExists(u"h") ? StrToFloat(item->GetProp(u"h")) : band ? band->Height() : 0;
                bands.push_back(placed);
            }
            result.push_back(bands);
        }
        return result;
    }
    /// The band names of every page.
    std::vector<std::vector<std::string>> Names() {
        std::vector<std::vector<std::string>> result;
        for (const auto& page : Placed()) {
            result.emplace_back();
            for (const TPlaced& band : page)
                result.back().push_back(band.Name);
        }
        return result;
    }
    void Prepare() { ASSERT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text()); }
    TfrxEngine& Engine() { return dynamic_cast<TfrxEngine&>(*Report->Engine()); }

    std::unique_ptr<TfrxReport> Report;
    TfrxReportPage* Page = nullptr;
};

using TNames = std::vector<std::vector<std::string>>;

// ---- The fit test ------------------------------------------------------------------------------

struct TFitCase {
    const char* Name;
    long double Excess; // the second band's height beyond the space left under the first
    int Pages;
};

class FitTolerance : public PageFlow, public ::testing::WithParamInterface<TFitCase> {};

// A band as high as the free space, or higher by no more than 1e-4 px, stays on the page.
TEST_P(FitTolerance, DecidesTheBandsPage) {
    Rows(u"First", 10, 40, 1);
    Rows(u"Second", 60, Printable(Page) - 40 + GetParam().Excess, 1);
    Prepare();
    const auto placed = Placed();
    ASSERT_EQ(int(placed.size()), GetParam().Pages);
    const TPlaced& second = placed.back().back();
    EXPECT_EQ(second.Name, "Second");
    EXPECT_NEAR(double(second.Top), GetParam().Pages == 1 ? 40 : 0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Heights, FitTolerance,
                         ::testing::Values(TFitCase{"Exact", 0, 1}, TFitCase{"WithinTolerance", 0.00005L, 1},
                                           TFitCase{"ThousandthHigher", 0.001L, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Rows go on on the next page below the page header and the header printed again; the page
// footer closes every page at its bottom.
TEST_F(PageFlow, RowsThatDoNotFitGoToTheNextPageBelowTheHeaders) {
    // 377.95 px printable: 20 page header + 20 header + 20 page footer leave room for 15 rows of
    // 20 px on a page.
    Band<TfrxPageHeader>(u"PageHeader1", 10, 20);
    Band<TfrxHeader>(u"Header1", 40, 20)->ReprintOnNewPage = true;
    Rows(u"Rows", 70, 20, 20);
    Band<TfrxFooter>(u"Footer1", 100, 20);
    Band<TfrxPageFooter>(u"PageFooter1", 130, 20);
    Prepare();
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 2u);
    std::vector<std::string> first = {"PageHeader1", "Header1"};
    first.insert(first.end(), 15, "Rows");
    first.push_back("PageFooter1");
    std::vector<std::string> second = {"PageHeader1", "Header1"};
    second.insert(second.end(), 5, "Rows");
    second.insert(second.end(), {"Footer1", "PageFooter1"});
    EXPECT_EQ(Names(), (TNames{first, second}));
    for (const auto& page : placed) {
        EXPECT_NEAR(double(page[1].Top), 20, 1e-9);                               // below the page header
        EXPECT_NEAR(double(page.back().Top), double(Printable(Page) - 20), 1e-6); // at the bottom
        for (std::size_t i = 0; i + 1 < page.size(); ++i)
            EXPECT_LE(double(page[i].Top + page[i].Height), double(Printable(Page) - 20) + 1e-6);
    }
}

// A header that does not fit at the bottom of a page is printed once, at the top of the next page,
// not a second time there as the header printed again on new pages.
TEST_F(PageFlow, AHeaderThatDoesNotFitAppearsOnceOnTheNextPage) {
    Rows(u"Filler", 10, Printable(Page) - 30, 1);
    Band<TfrxHeader>(u"Header1", 400, 40)->ReprintOnNewPage = true;
    Rows(u"Rows", 500, 20, 2);
    Prepare();
    EXPECT_EQ(Names(), (TNames{{"Filler"}, {"Header1", "Rows", "Rows"}}));
}

struct TFirstPageCase {
    const char* Name;
    bool PrintChildIfInvisible;
    std::vector<std::string> FirstPage;
};

void PrintTo(const TFirstPageCase& c, std::ostream* os) {
    *os << c.Name;
}

class PageHeaderOnFirstPage : public PageFlow, public ::testing::WithParamInterface<TFirstPageCase> {};

// A page header kept off the first page leaves its place to its child when the child prints
// without it; from the second page on both print.
TEST_P(PageHeaderOnFirstPage, LeavesThePlaceToItsChild) {
    auto* header = Band<TfrxPageHeader>(u"PageHeader1", 10, 20);
    header->PrintOnFirstPage = false;
    header->PrintChildIfInvisible = GetParam().PrintChildIfInvisible;
    header->SetChild(Band<TfrxChild>(u"Child1", 40, 15));
    Rows(u"Rows", 70, 200, 2);
    Prepare();
    std::vector<std::string> first = GetParam().FirstPage;
    first.push_back("Rows");
    EXPECT_EQ(Names(), (TNames{first, {"PageHeader1", "Child1", "Rows"}}));
}

INSTANTIATE_TEST_SUITE_P(Child, PageHeaderOnFirstPage,
                         ::testing::Values(TFirstPageCase{"PrintedAlone", true, {"Child1"}},
                                           TFirstPageCase{"LeftOutWithIt", false, {}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- StartNewPage -------------------------------------------------------------------------------

// The first row of a data band with StartNewPage stays where it is; every further row starts a
// page. A header with StartNewPage that is also printed again on new pages appears once.
TEST_F(PageFlow, StartNewPageOnADataBandAndOnAHeader) {
    Rows(u"Intro", 10, 20, 1);
    Rows(u"Each", 40, 20, 3)->StartNewPage = true;
    auto* header = Band<TfrxHeader>(u"Header2", 70, 20);
    header->StartNewPage = true;
    header->ReprintOnNewPage = true;
    Rows(u"After", 100, 20, 1);
    Prepare();
    EXPECT_EQ(Names(), (TNames{{"Intro", "Each"}, {"Each"}, {"Each"}, {"Header2", "After"}}));
}

// ---- Bands at the page's ends ---------------------------------------------------------------------

TEST_F(PageFlow, ASummaryPrintedAtBottomEndsAboveTheFooters) {
    Rows(u"Rows", 10, 20, 3);
    Band<TfrxReportSummary>(u"Summary", 40, 30)->PrintAtBottom = true;
    Band<TfrxColumnFooter>(u"ColumnFooter1", 80, 15);
    Band<TfrxPageFooter>(u"PageFooter1", 100, 25);
    Prepare();
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    const auto summary = std::find_if(placed[0].begin(), placed[0].end(), [](auto& b) { return b.Name == "Summary"; });
    ASSERT_NE(summary, placed[0].end());
    EXPECT_NEAR(double(summary->Top + summary->Height), double(Printable(Page) - 40), 1e-6);
}

struct TOverlayCase {
    const char* Name;
    bool PrintOnTop;
};

class Overlay : public PageFlow, public ::testing::WithParamInterface<TOverlayCase> {};

// The overlay lies under every page's content (the first item) or over it (the last).
TEST_P(Overlay, IsOnEveryPageUnderOrOverTheContent) {
    auto* overlay = Band<TfrxOverlay>(u"Overlay1", 10, 100);
    overlay->PrintOnTop = GetParam().PrintOnTop;
    Band<TfrxPageHeader>(u"PageHeader1", 120, 20);
    Rows(u"Rows", 150, 100, 7);
    Band<TfrxPageFooter>(u"PageFooter1", 260, 20);
    Prepare();
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 3u);
    for (const auto& page : placed) {
        const TPlaced& overlayItem = GetParam().PrintOnTop ? page.back() : page.front();
        EXPECT_EQ(overlayItem.Name, "Overlay1");
        EXPECT_NEAR(double(overlayItem.Top), 0, 1e-9);
        EXPECT_EQ(std::count_if(page.begin(), page.end(), [](auto& b) { return b.Name == "Overlay1"; }), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Placement, Overlay,
                         ::testing::Values(TOverlayCase{"Under", false}, TOverlayCase{"OnTop", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Endless pages --------------------------------------------------------------------------------

// Each page of an endless page copy is as high as its content and footers, with both margins.
TEST_F(PageFlow, EndlessPagesAreAsHighAsTheirContent) {
    Page->SetEndlessHeight(true);
    Page->SetTopMargin(5);
    Page->SetBottomMargin(7.5L);
    Band<TfrxReportTitle>(u"Title", 10, 30);
    Rows(u"Rows", 50, 25, 3)->StartNewPage = true;
    // Not a million pixels down, where the endless page's free space would put it.
    Band<TfrxReportSummary>(u"Summary", 80, 45)->PrintAtBottom = true;
    Band<TfrxPageFooter>(u"PageFooter1", 140, 15);
    Prepare();
    const long double contents[] = {30 + 25 + 15, 25 + 15, 25 + 45 + 15};
    auto& store = dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages());
    ASSERT_EQ(store.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* page = dynamic_cast<TfrxReportPage*>(store.GetPage(i));
        ASSERT_NE(page, nullptr);
        EXPECT_NEAR(double(page->PaperHeight()), double(contents[i] / fr01cm + 12.5L), 0.005);
        EXPECT_NEAR(double(page->PaperWidth()), 100, 1e-9);
    }
    // The page footer follows the content.
    const auto placed = Placed();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(double(placed[std::size_t(i)].back().Top), double(contents[i] - 15), 1e-6) << i;
}

// ---- Continuing on the previous page ----------------------------------------------------------------

// A second report page with PrintOnPreviousPage goes on below the last band of the first; with a
// page footer printed on the last page its bands end above that footer.
TEST_F(PageFlow, PrintOnPreviousPageContinuesBelowTheLastBand) {
    Band<TfrxReportTitle>(u"Title1", 10, 20);
    Rows(u"Rows1", 40, 20, 3);
    Band<TfrxPageFooter>(u"PageFooter1", 70, 40);
    TfrxReportPage* second = AddPage(u"Page2");
    second->SetPrintOnPreviousPage(true);
    Band<TfrxReportTitle>(u"Title2", 10, 20, second);
    // The fourth row would end at 340 px, within the page but in the footer's space.
    Rows(u"Rows2", 40, 60, 4, second);
    Prepare();
    const auto placed = Placed();
    EXPECT_EQ(
        Names(),
        (TNames{{"Title1", "Rows1", "Rows1", "Rows1", "PageFooter1", "Title2", "Rows2", "Rows2", "Rows2"}, {"Rows2"}}));
    // Below the first page's last row.
    EXPECT_NEAR(double(placed[0][5].Top), 80, 1e-9);
    EXPECT_NEAR(double(placed[0][8].Top), 220, 1e-9);
}

// ---- Chains of child bands ------------------------------------------------------------------------

/// `band`'s child, its child and so on: `links` child bands "<prefix>1" to "<prefix><links>".
template <class TMake> void Chain(TfrxBand* band, std::size_t links, const char* prefix, TMake make) {
    for (std::size_t i = 1; i <= links; ++i) {
        TfrxChild* child = make(prefix + std::to_string(i));
        band->SetChild(child);
        band = child;
    }
}

// A data row heading the longest chain allowed goes over pages link by link, each once and in
// order, below the page header and its own chain, which head every page once.
TEST_F(PageFlow, AChainAtTheBoundPrintsEachLinkOnceAcrossPages) {
    const auto make = [this](long double height) {
        return [this, height](const std::string& name) {
            return Band<TfrxChild>(String(name.begin(), name.end()), 300, height);
        };
    };
    Chain(Band<TfrxPageHeader>(u"PageHeader1", 10, 20), 3, "H", make(10));
    Chain(Rows(u"Rows", 40, 10, 1), TfrxEngine::kMaxChildChain, "L", make(10));
    Prepare();
    const auto pages = Placed();
    std::vector<std::string> flow, expected{"Rows"};
    for (std::size_t i = 1; i <= TfrxEngine::kMaxChildChain; ++i)
        expected.push_back("L" + std::to_string(i));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        ASSERT_GE(pages[p].size(), 5u) << p;
        for (std::size_t i = 0; i < pages[p].size(); ++i) {
            if (i < 4) {
                EXPECT_EQ(pages[p][i].Name, (std::vector<std::string>{"PageHeader1", "H1", "H2", "H3"}[i])) << p;
            } else {
                flow.push_back(pages[p][i].Name);
            }
            if (i > 0) {
                EXPECT_NEAR(double(pages[p][i].Top), double(pages[p][i - 1].Top + pages[p][i - 1].Height), 1e-6);
            }
        }
        EXPECT_LE(double(pages[p].back().Top + pages[p].back().Height), double(Printable(Page)) + 1e-4) << p;
    }
    EXPECT_EQ(flow, expected);
}

// 100,000 links (which took hours) are refused before the run with one line, and preparing the
// template raises the peak memory by less than a 256 MB block does: what remains is saving and
// restoring the template. All of it happens in the child, where the template is made too.
TEST_F(PageFlow, AHundredThousandLinksAreRefusedCheaply) {
    Report->EngineOptions()->SetDestroyForms(true);
    struct TResult {
        bool Prepared = true;
        std::int64_t Growth = -1;
        char Errors[200] = {};
    };
    const auto run = test::RunInChild<TResult>([this](TResult& result) {
        Chain(Rows(u"Rows", 10, 10, 1), 100000, "L", [this](const std::string& name) {
            auto* band = new TfrxChild(Page);
            band->SetName(String(name.begin(), name.end()));
            band->SetBounds(0, 300, 300, 10);
            return band;
        });
        const std::int64_t before = test::PeakRssBytes();
        result.Prepared = Report->PrepareReport();
        result.Growth = test::PeakRssBytes() - before;
        const std::string errors = StringToUtf8(Report->Errors().Text());
        errors.copy(result.Errors, sizeof result.Errors - 1);
    });
    ASSERT_GE(run.Result.Growth, 0);
    EXPECT_FALSE(run.Result.Prepared);
    EXPECT_EQ(std::string(run.Result.Errors), "Band \"Rows\" heads a chain of more than 1000 child bands\r\n");
    if (!VGL_TEST_SANITIZED_HEAP) { // redzones make each small block cost several times its size
        EXPECT_LT(run.Result.Growth, test::BlockGrowthInChild(std::size_t(256) << 20));
    }
}

// ---- Mended faults ----------------------------------------------------------------------------------

// A header printed again on every page that does not fit below the page header is placed where it
// stands: the report ends, with a page for each row, instead of breaking pages without end.
TEST_F(PageFlow, AReprintedHeaderThatDoesNotFitIsPlacedWhereItStands) {
    Page->SetPaperHeight(100 / fr01cm); // 100 px printable
    Band<TfrxPageHeader>(u"PageHeader1", 10, 60);
    Band<TfrxHeader>(u"Header1", 80, 50)->ReprintOnNewPage = true;
    Rows(u"Rows", 140, 10, 25);
    Prepare();
    const auto names = Names();
    // The header moves to the second page, where the first row finds no room either.
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names[0], (std::vector<std::string>{"PageHeader1"}));
    EXPECT_EQ(names[1], (std::vector<std::string>{"PageHeader1", "Header1"}));
    for (std::size_t i = 2; i < names.size(); ++i)
        EXPECT_EQ(names[i], (std::vector<std::string>{"PageHeader1", "Header1", "Rows"})) << i;
}

// Out of a run the operations that scripts reach refuse to work on the last run's page.
struct TOutOfRunCall {
    const char* Name; // the operation, as the message names it
    void (*Call)(TfrxEngine& engine);
};

class PageFlowOutOfARun : public PageFlow, public ::testing::WithParamInterface<TOutOfRunCall> {};

TEST_P(PageFlowOutOfARun, RaisesNamingTheOperation) {
    Rows(u"Rows", 10, 20, 2);
    Prepare();
    // The template the last run worked on is gone.
    Report->EngineOptions()->SetDestroyForms(true);
    Prepare();
    const int count = Report->PreviewPages()->Count();
    try {
        GetParam().Call(Engine());
        ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(StringToUtf8(e.Message()),
                  std::string("Engine.") + GetParam().Name + " is only possible while a report is being prepared");
    }
    EXPECT_EQ(Report->PreviewPages()->Count(), count);
    // What scripts may still ask reads no page of the last run.
    EXPECT_GT(double(Engine().FreeSpace()), -1e9);
    EXPECT_GE(double(Engine().PageHeight()), 0);
}

const TOutOfRunCall kOutOfRunCalls[] = {
    {"NewPage", [](TfrxEngine& engine) { engine.NewPage(); }},
    {"NewColumn", [](TfrxEngine& engine) { engine.NewColumn(); }},
    {"ShowBand", [](TfrxEngine& engine) { engine.ShowBand(&TfrxPageHeader::StaticClassInfo()); }},
};
INSTANTIATE_TEST_SUITE_P(Rows, PageFlowOutOfARun, ::testing::ValuesIn(kOutOfRunCalls), test::RowName());

// A handler that breaks the page while the page footer prints would break pages without end; the
// run ends with the engine's error instead.
TEST_F(PageFlow, APageBreakInsideAPageBreakEndsTheRun) {
    Band<TfrxPageHeader>(u"PageHeader1", 10, 20);
    Rows(u"Rows", 40, 20, 3);
    Band<TfrxPageFooter>(u"PageFooter1", 70, 20);
    Report->OnBeforePrint = [this](TfrxReportComponent* c) {
        if (c->Name() == u"PageFooter1" || c->Name() == u"PageHeader1")
            Engine().NewPage();
    };
    EXPECT_FALSE(Report->PrepareReport());
    EXPECT_NE(Report->Errors().Text().find(u"Engine.NewPage cannot start a page while a page break is being made"),
              String::npos)
        << StringToUtf8(Report->Errors().Text());
    EXPECT_FALSE(Engine().Running());
}

// ---- What is not built yet --------------------------------------------------------------------------

// A band higher than a page is split: each part holds the objects that fit in the room left, the
// next part goes on below the next page's top, and no part is higher than its room.
TEST_F(PageFlow, ABandHigherThanAPageIsSplitOverPages) {
    Rows(u"Rows", 10, 20, 1);
    TfrxMasterData* tall = Rows(u"Tall", 40, Printable(Page) * 1.5L, 1);
    const long double step = Printable(Page) / 4;
    for (int i = 0; i < 6; ++i) {
        auto* shape = new TfrxShapeView(tall);
        shape->SetName(u"Shape" + IntToStr(i));
        shape->SetBounds(0, i * step, 100, step - 10);
    }
    Prepare();
    const auto pages = Placed();
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].size(), 2u);
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[0][1].Name, "Tall");
    EXPECT_NEAR(double(pages[0][1].Top), 20, 1e-6);
    // Page 1 has room for three shapes below the 20 px row; page 2 takes the other three.
    EXPECT_NEAR(double(pages[0][1].Height), double(3 * step - 10), 1e-6);
    EXPECT_NEAR(double(pages[1][0].Top), 0, 1e-6);
    EXPECT_NEAR(double(pages[1][0].Height), double(3 * step - 10), 1e-6);
    // The template band has its objects back.
    EXPECT_EQ(tall->Objects().Count(), 6);
    EXPECT_FALSE(Engine().Running());
}

} // namespace
} // namespace vgl
