// Groups, drill-down and filler rows as the prepared-pages store records them: which bands land
// where, the group headers' drill names, the outline and the anchors, for templates built in code
// over pages whose printable height is known to the pixel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/xml_item.h"
#include "report/model/bands.h"
#include "report/model/dictionary.h"
#include "report/model/engine.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using TNames = std::vector<std::string>;

/// One band as the store holds it.
struct TPlaced {
    std::string Name;
    long double Top = 0;
    long double Height = 0;
    String DrillName;
};

class GroupFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    void SetUp() override {
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetSilentMode(true);
        Report->EngineOptions()->SetDestroyForms(false); // the template objects stay themselves
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        Page->SetPaperWidth(100);
        Page->SetPaperHeight(100);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (Page->*set)(0);
    }

    /// The printable height of the page (as the engine computes it).
    long double Printable() const { return Page->PaperHeight() * fr01cm; }

    template <class T> T* Band(const String& name, long double top, long double height = 20) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 300, height);
        return band;
    }
    /// A master band of `rows` rows without a data set.
    TfrxMasterData* Rows(const String& name, long double top, int rows, long double height = 20) {
        auto* band = Band<TfrxMasterData>(name, top, height);
        band->SetRowCount(rows);
        return band;
    }
    /// A data set of one field "G" with a record per value.
    test::TTableDataSet* Values(const String& name, const std::vector<const char16_t*>& values) {
        std::vector<test::TRow> rows;
        for (const char16_t* value : values)
            rows.push_back({Variant(value)});
        auto* dataSet = new test::TTableDataSet(Module.get(), name, {u"G"}, rows);
        dataSet->Types[u"G"] = fftString;
        Report->DataSets().Add(dataSet);
        return dataSet;
    }

    TfrxPreviewPages& Store() { return dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()); }
    /// The bands of every prepared page, in store order.
    std::vector<std::vector<TPlaced>> Placed() {
        TfrxXMLItem* pages = Store().XMLDoc().Root()->FindItem(u"previewpages");
        std::vector<std::vector<TPlaced>> result;
        for (int p = 0; p < pages->Count(); ++p) {
            std::vector<TPlaced> bands;
            TfrxXMLItem* page = pages->Items(p);
            for (int i = 0; i < page->Count(); ++i) {
                TfrxXMLItem* item = page->Items(i);
                const String source = Store().Dictionary().GetSourceName(item->Name());
                if (source.empty())
                    continue; // the band of the views lying on the page
                TfrxComponent* band = Store().Dictionary().GetObject(item->Name());
                TPlaced placed;
                placed.Name = StringToUtf8(source.substr(source.find(u'.') + 1));
                placed.Top = item->PropExists(u"t") ? StrToFloat(item->GetProp(u"t")) : 0;
                placed.Height = item->PropExists(u"h") ? StrToFloat(item->GetProp(u"h")) : band ? band->Height() : 0;
                placed.DrillName = item->GetProp(u"DrillName");
                bands.push_back(placed);
            }
            result.push_back(bands);
        }
        return result;
    }
    /// The band names of the only page.
    TNames Names() {
        const auto placed = Placed();
        EXPECT_EQ(placed.size(), 1u);
        TNames names;
        if (!placed.empty())
            for (const TPlaced& band : placed[0])
                names.push_back(band.Name);
        return names;
    }
    std::string Document() {
        TMemoryStream stream;
        Store().XMLDoc().SaveToStream(stream);
        const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
        return std::string(bytes, bytes + stream.GetSize());
    }
    void Prepare() { ASSERT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text()); }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
    TfrxReportPage* Page = nullptr;
};

TNames Repeat(TNames names, const std::string& name, int count) {
    names.insert(names.end(), std::size_t(count), name);
    return names;
}

TNames Concat(TNames names, const TNames& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// ---- Filler rows -------------------------------------------------------------------------------

struct TFillerCase {
    const char* Name;
    TfrxToNRowsMode Mode;
    int Children;
};

class FillerRows : public GroupFlow, public ::testing::WithParamInterface<TFillerCase> {};

// ToNRows 10 after 4 records: rmCount fills up to 10 rows, rmAddToCount adds 10; the footer
// follows the last one.
TEST_P(FillerRows, FillUpToTheirCount) {
    auto* rows = Rows(u"Rows", 20, 4);
    auto* child = Band<TfrxChild>(u"Child1", 200, 10);
    child->ToNRows = 10;
    child->ToNRowsMode = GetParam().Mode;
    rows->SetChild(child);
    Band<TfrxFooter>(u"Footer1", 100);
    Prepare();
    EXPECT_EQ(Names(), Concat(Repeat(Repeat({}, "Rows", 4), "Child1", GetParam().Children), {"Footer1"}));
    const auto placed = Placed();
    ASSERT_FALSE(placed.empty());
    EXPECT_NEAR(double(placed[0].back().Top), 80 + 10 * GetParam().Children, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Modes, FillerRows,
                         ::testing::Values(TFillerCase{"Count", rmCount, 6},
                                           TFillerCase{"AddToCount", rmAddToCount, 10}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Rows till the page ends stop above the footers; the footer, and the outline entry and the anchor
// it made, move below the last row.
TEST_F(GroupFlow, RowsTillThePageEndsLeaveRoomForTheFooters) {
    auto* rows = Rows(u"Rows", 20, 4);
    auto* child = Band<TfrxChild>(u"Child1", 200);
    child->ToNRowsMode = rmTillPageEnds;
    rows->SetChild(child);
    Band<TfrxFooter>(u"Footer1", 100);
    Band<TfrxPageFooter>(u"PageFooter1", 300);
    Report->OnBeforePrint = [this](TfrxReportComponent* c) {
        if (c->Name() == u"Footer1") {
            Store().AddAnchor(u"total");
            Store().Outline()->AddItem(u"Total", int(Report->Engine()->CurY()));
        }
    };
    Prepare();
    // 377.95 px less the footers' 40 leave room for 4 rows and 12 filler rows of 20.
    EXPECT_EQ(Names(), Concat(Repeat(Repeat({}, "Rows", 4), "Child1", 12), {"Footer1", "PageFooter1"}));
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    const TPlaced& footer = placed[0][16];
    EXPECT_NEAR(double(footer.Top), 320, 1e-6);
    EXPECT_LE(double(footer.Top + footer.Height), double(placed[0][17].Top) + 1e-6);
    TfrxXMLItem* anchor = Store().FindAnchor(u"total");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->GetProp(u"top"), u"320");
    EXPECT_EQ(anchor->GetProp(u"page"), u"0");
    TfrxCustomOutline& outline = *Store().Outline();
    outline.LevelRoot();
    ASSERT_EQ(outline.Count(), 1);
    String text;
    int page = -1, top = -1;
    outline.GetItem(0, text, page, top);
    EXPECT_EQ(text, u"Total");
    EXPECT_EQ(page, 0);
    EXPECT_EQ(top, 320);
}

struct TEndlessFillCase {
    const char* Name;
    bool Visible;
    long double Height;
    bool EndlessPage;
    int Children;
};

class EndlessFill : public GroupFlow, public ::testing::WithParamInterface<TEndlessFillCase> {};

// Rows that take no room, and rows on a page without an end, stop the filling at once.
TEST_P(EndlessFill, Ends) {
    Page->SetEndlessHeight(GetParam().EndlessPage);
    auto* rows = Rows(u"Rows", 20, 2);
    auto* child = Band<TfrxChild>(u"Child1", 200, GetParam().Height);
    child->SetVisible(GetParam().Visible);
    child->ToNRowsMode = rmTillPageEnds;
    rows->SetChild(child);
    Band<TfrxFooter>(u"Footer1", 100);
    Prepare();
    EXPECT_EQ(Names(), Concat(Repeat(Repeat({}, "Rows", 2), "Child1", GetParam().Children), {"Footer1"}));
}

INSTANTIATE_TEST_SUITE_P(Children, EndlessFill,
                         ::testing::Values(TEndlessFillCase{"Invisible", false, 20, false, 0},
                                           TEndlessFillCase{"NoHeight", true, 0, false, 1},
                                           TEndlessFillCase{"EndlessPage", true, 20, true, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Drill-down --------------------------------------------------------------------------------

struct TDrillCase {
    const char* Name;
    std::vector<const char16_t*> DrillState;
    bool Expand, ShowFooter;
    TNames Bands;
};

class DrillDown : public GroupFlow, public ::testing::WithParamInterface<TDrillCase> {};

// Groups A (two rows) and B (one row): collapsed unless DrillState names them (ExpandDrillDown
// inverts that); a collapsed group shows its header, and its footer with ShowFooterIfDrillDown.
TEST_P(DrillDown, ShowsTheExpandedGroups) {
    auto* header = Band<TfrxGroupHeader>(u"GroupHeader1", 20);
    header->Condition = u"Items.\"G\"";
    header->DrillDown = true;
    header->ExpandDrillDown = GetParam().Expand;
    header->ShowFooterIfDrillDown = GetParam().ShowFooter;
    auto* rows = Band<TfrxMasterData>(u"Rows", 50);
    rows->SetDataSet(Values(u"Items", {u"A", u"A", u"B"}));
    auto* footer = Band<TfrxGroupFooter>(u"GroupFooter1", 80);
    for (const char16_t* name : GetParam().DrillState)
        Report->DrillState().Add(name);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    EXPECT_EQ(Names(), GetParam().Bands);
    // Every header item carries its group's drill name; the template's bands are visible again.
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    TNames drillNames;
    for (const TPlaced& band : placed[0])
        if (band.Name == "GroupHeader1")
            drillNames.push_back(StringToUtf8(band.DrillName));
    EXPECT_EQ(drillNames, (TNames{"GroupHeader1.1", "GroupHeader1.2"}));
    EXPECT_TRUE(rows->Visible());
    EXPECT_TRUE(footer->Visible());
}

const TNames kExpanded = {"GroupHeader1", "Rows", "Rows", "GroupFooter1", "GroupHeader1", "Rows", "GroupFooter1"};

INSTANTIATE_TEST_SUITE_P(
    States, DrillDown,
    ::testing::Values(TDrillCase{"CollapsedByDefault", {}, false, false, {"GroupHeader1", "GroupHeader1"}},
                      TDrillCase{"NamedGroupExpands",
                                 {u"GroupHeader1.2"},
                                 false,
                                 false,
                                 {"GroupHeader1", "GroupHeader1", "Rows", "GroupFooter1"}},
                      TDrillCase{"ExpandedByDefault", {}, true, false, kExpanded},
                      TDrillCase{"NamedGroupCollapses",
                                 {u"GroupHeader1.1"},
                                 true,
                                 false,
                                 {"GroupHeader1", "GroupHeader1", "Rows", "GroupFooter1"}},
                      TDrillCase{"FooterOfCollapsedGroup",
                                 {},
                                 false,
                                 true,
                                 {"GroupHeader1", "GroupFooter1", "GroupHeader1", "GroupFooter1"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Under master rows the drill name starts with each master band's name and row number.
TEST_F(GroupFlow, DrillNamesStartWithTheMasterRows) {
    Rows(u"Customers", 10, 2);
    auto* header = Band<TfrxGroupHeader>(u"GroupHeader1", 40);
    header->Condition = u"Items.\"G\"";
    header->DrillDown = true;
    Band<TfrxDetailData>(u"Orders", 70)->SetDataSet(Values(u"Items", {u"A", u"B", u"B"}));
    Report->DrillState().Add(u"Customers.2.GroupHeader1.2");
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    TNames drillNames;
    for (const TPlaced& band : placed[0])
        drillNames.push_back(band.Name + (band.DrillName.empty() ? "" : " " + StringToUtf8(band.DrillName)));
    EXPECT_EQ(drillNames,
              (TNames{"Customers", "GroupHeader1 Customers.1.GroupHeader1.1", "GroupHeader1 Customers.1.GroupHeader1.2",
                      "Customers", "GroupHeader1 Customers.2.GroupHeader1.1", "GroupHeader1 Customers.2.GroupHeader1.2",
                      "Orders", "Orders"}));
}

// ---- Outline -----------------------------------------------------------------------------------

// A group's entry holds the entries of its rows, each with its page and top.
TEST_F(GroupFlow, GroupEntriesHoldTheirRowsEntries) {
    auto* header = Band<TfrxGroupHeader>(u"GroupHeader1", 20);
    header->Condition = u"Items.\"G\"";
    header->OutlineText = u"Items.\"G\"";
    auto* rows = Band<TfrxMasterData>(u"Rows", 50);
    rows->SetDataSet(Values(u"Items", {u"A", u"A", u"B"}));
    rows->OutlineText = u"Line";
    Prepare();
    const std::vector<std::string> xpaths = {
        "count(/preparedreport/outline/item)",
        "string(/preparedreport/outline/item[1]/@text)",
        "string(/preparedreport/outline/item[1]/@top)",
        "count(/preparedreport/outline/item[1]/item)",
        "concat(/preparedreport/outline/item[1]/item[1]/@text, \" \", /preparedreport/outline/item[1]/item[1]/@page, "
        "\" \", /preparedreport/outline/item[1]/item[1]/@top)",
        "concat(/preparedreport/outline/item[1]/item[2]/@text, \" \", /preparedreport/outline/item[1]/item[2]/@page, "
        "\" \", /preparedreport/outline/item[1]/item[2]/@top)",
        "concat(/preparedreport/outline/item[2]/@text, \" \", /preparedreport/outline/item[2]/@top)",
        "concat(/preparedreport/outline/item[2]/item[1]/@text, \" \", /preparedreport/outline/item[2]/item[1]/@top)",
    };
    EXPECT_EQ(test::XmlLintXPathEach(Document(), xpaths),
              (std::vector<std::string>{"2", "A", "0", "2", "1 0 20", "2 0 40", "B 60", "1 80"}));
}

// ---- Keeping together --------------------------------------------------------------------------

// A master row kept with its details moves to the next page whole; the outline entry and the
// anchor it made move with it, to the new page and top.
TEST_F(GroupFlow, AMovedKeepBlockTakesItsOutlineEntryAndAnchor) {
    auto* master = Rows(u"Master", 20, 2);
    master->KeepTogether = true;
    master->OutlineText = u"Line";
    auto* detail = Band<TfrxDetailData>(u"Detail", 50);
    detail->SetRowCount(10);
    Report->OnBeforePrint = [this](TfrxReportComponent* c) {
        if (c->Name() == u"Master")
            Store().AddAnchor(u"m" + IntToStr(int(Report->Engine()->CurLine())));
    };
    Prepare();
    // The second master would start at 220 and its seventh detail no longer fit.
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].size(), 11u);
    ASSERT_EQ(placed[1].size(), 11u);
    EXPECT_EQ(placed[1][0].Name, "Master");
    EXPECT_NEAR(double(placed[1][0].Top), 0, 1e-6);
    EXPECT_NEAR(double(placed[1][10].Top), 200, 1e-6);
    const std::vector<std::string> xpaths = {
        "concat(/preparedreport/outline/item[1]/@page, \" \", /preparedreport/outline/item[1]/@top)",
        "concat(/preparedreport/outline/item[2]/@page, \" \", /preparedreport/outline/item[2]/@top)",
        "concat(/preparedreport/anchors/item[1]/@page, \" \", /preparedreport/anchors/item[1]/@top)",
        "concat(/preparedreport/anchors/item[2]/@page, \" \", /preparedreport/anchors/item[2]/@top)",
    };
    EXPECT_EQ(test::XmlLintXPathEach(Document(), xpaths), (std::vector<std::string>{"0 0", "1 0", "0 0", "1 0"}));
}

// A block that would not fit on an empty page either is given up where it is and breaks like any
// other band.
TEST_F(GroupFlow, AKeepBlockTallerThanAPageBreaksNormally) {
    Rows(u"Master", 20, 2)->KeepTogether = true;
    Band<TfrxDetailData>(u"Detail", 50)->SetRowCount(20);
    Prepare();
    // 18 bands of 20 fill a page of 377.95 px. Master 2 starts below the last 3 details of
    // master 1; at its 15th detail its block moves to a page of its own, and at the 18th, now
    // higher than a page, it is given up and breaks there.
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0].size(), 18u);
    EXPECT_EQ(placed[1].size(), 3u);
    ASSERT_EQ(placed[2].size(), 18u);
    EXPECT_EQ(placed[2][0].Name, "Master");
    EXPECT_NEAR(double(placed[2][0].Top), 0, 1e-6);
    EXPECT_EQ(placed[3].size(), 3u);
}

// ---- Splitting ---------------------------------------------------------------------------------

// StopReport while a band is split ends the run with the parts written so far.
TEST_F(GroupFlow, StopReportEndsALongSplit) {
    auto* tall = Rows(u"Tall", 20, 1, Printable() * 10);
    tall->AllowSplit = true;
    for (int i = 0; i < 40; ++i) {
        auto* shape = new TfrxShapeView(tall);
        shape->SetName(u"Shape" + IntToStr(i));
        shape->SetBounds(0, i * Printable() / 4, 50, 20);
    }
    // The third page is where the run is stopped.
    int pages = 0;
    Report->OnProgress = [&](TfrxComponent*, TfrxProgressType, int) {
        if (++pages == 3)
            Report->Engine()->StopReport();
    };
    ASSERT_TRUE(Report->PrepareReport()) << StringToUtf8(Report->Errors().Text());
    EXPECT_EQ(Store().Count(), 3);
}

} // namespace
} // namespace vgl
