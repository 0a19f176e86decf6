// Reports prepared on several threads at once with the real engine: each thread prepares its
// own report over its own data set of a name every thread uses, with the default options (the
// global data-set list among them) and with others, and gets what one thread alone gets; and
// reports of several threads over the one data set of the application's data module take turns.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/forms.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/model/table_data_set.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TRow;
using test::TTableDataSet;

/// The report options of a row; what is not named keeps its default.
struct TThreadCase {
    const char* Name;
    bool ThreadSafe;
    bool GlobalDataSetList;
    int Runs; // each thread's preparations
};

class ThreadedPrepare : public ::testing::TestWithParam<TThreadCase> {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
};

/// The rows of thread `id`: groups of three, quantities and notes of several lines that
/// differ from thread to thread.
std::vector<TRow> RowsOf(int id) {
    std::vector<TRow> rows;
    for (int n = 0; n < 12; ++n) {
        String note = u"note " + IntToStr(id) + u"." + IntToStr(n);
        for (int line = 0; line < (n + id) % 4; ++line)
            note += u"\r\nline " + IntToStr(line);
        rows.push_back({Variant(u"G" + IntToStr(n / 3)), Variant(u"Item " + IntToStr(id * 100 + n)),
                        Variant(n % 7 + id), Variant(note)});
    }
    return rows;
}

TfrxMemoView* Memo(TfrxComponent* band, const String& name, long double top, const String& text) {
    auto* memo = new TfrxMemoView(band);
    memo->SetName(name);
    memo->SetBounds(0, top, 200, 16);
    memo->SetText(text);
    return memo;
}

/// Every object of every prepared page: its class, name, place and text.
std::vector<std::string> PreparedObjects(TfrxReport& report) {
    std::vector<std::string> lines;
    auto& pages = dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages());
    for (int i = 0; i < pages.Count(); ++i) {
        TfrxComponent* page = pages.GetPage(i);
        if (!page) {
            lines.push_back("no page " + std::to_string(i));
            continue;
        }
        for (TfrxComponent* c : page->AllObjects()) {
            String line =
                c->ClassName() + u" " + c->Name() + u" " + FloatToStr(c->Top()) + u" " + FloatToStr(c->Height());
            if (auto* memo = dynamic_cast<TfrxMemoView*>(c))
                line += u" " + memo->GetText();
            lines.push_back(StringToUtf8(line));
        }
    }
    return lines;
}

/// Thread `id`'s work: a report and a data set owned by nothing, the data set named "Rows" as in
/// every thread, prepared `runs` times (groups, aggregates, IIF, stretching texts); what each
/// run prepared.
std::vector<std::vector<std::string>> PrepareOwnReport(const TThreadCase& options, int id, int runs) {
    TTableDataSet rows(nullptr, u"Rows", {u"Group", u"Name", u"Qty", u"Note"}, RowsOf(id));
    rows.Types[u"Group"] = fftString;
    rows.Types[u"Name"] = fftString;
    rows.Types[u"Note"] = fftString;
    TfrxReport report(nullptr);
    report.EngineOptions()->SetEnableThreadSafe(options.ThreadSafe);
    report.EngineOptions()->SetSilentMode(true);
    if (!options.GlobalDataSetList) {
        report.EngineOptions()->SetUseGlobalDataSetList(false);
        report.EnabledDataSets().Add(&rows); // what its names may find
    }
    report.DataSets().Add(&rows);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    page->SetPaperHeight(120);

    auto* group = new TfrxGroupHeader(page);
    group->SetName(u"GroupHeader1");
    group->SetBounds(0, 0, 300, 18);
    group->Condition = u"<Rows.\"Group\">";
    Memo(group, u"GroupName", 0, u"Group [Rows.\"Group\"]");
    auto* data = new TfrxMasterData(page);
    data->SetName(u"MasterData1");
    data->SetBounds(0, 40, 300, 18);
    data->SetDataSet(&rows);
    data->Stretched = true;
    Memo(data, u"Name", 0, u"[Rows.\"Name\"] [IIF(<Rows.\"Qty\"> > 4, 'many', 'few')]");
    TfrxMemoView* note = Memo(data, u"Note", 16, u"[Rows.\"Note\"]");
    note->SetStretchMode(smActualHeight);
    auto* footer = new TfrxGroupFooter(page);
    footer->SetName(u"GroupFooter1");
    footer->SetBounds(0, 80, 300, 18);
    Memo(footer, u"GroupSum", 0, u"Sum [SUM(<Rows.\"Qty\">, MasterData1)]");
    auto* summary = new TfrxReportSummary(page);
    summary->SetName(u"ReportSummary1");
    summary->SetBounds(0, 120, 300, 18);
    Memo(summary, u"Total", 0, u"Total [SUM(<Rows.\"Qty\">, MasterData1)] of [COUNT(MasterData1)]");

    std::vector<std::vector<std::string>> results;
    for (int run = 0; run < runs; ++run) {
        if (!report.PrepareReport())
            results.push_back({"not prepared: " + StringToUtf8(report.Errors().Text())});
        else
            results.push_back(PreparedObjects(report));
    }
    return results;
}

TEST_P(ThreadedPrepare, EightThreadsGetWhatOneThreadGets) {
    const TThreadCase& options = GetParam();
    constexpr int threadCount = 8;
    std::vector<std::vector<std::vector<std::string>>> expected, actual(threadCount);
    for (int id = 0; id < threadCount; ++id)
        expected.push_back(PrepareOwnReport(options, id, 1));
    // The rows of a thread show on its pages: a total of its own quantities, its own items.
    ASSERT_FALSE(expected[3][0].empty());
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : expected[3][0])
            text += line + "\n";
        return text;
    }();
    EXPECT_NE(all.find("Item 311"), std::string::npos) << all;
    EXPECT_NE(all.find("Total 67 of 12"), std::string::npos) << all;
    EXPECT_NE(all.find("Group G3"), std::string::npos) << all;

    std::vector<std::thread> threads;
    for (int id = 0; id < threadCount; ++id)
        threads.emplace_back([&, id] { actual[std::size_t(id)] = PrepareOwnReport(options, id, options.Runs); });
    for (std::thread& t : threads)
        t.join();
    for (int id = 0; id < threadCount; ++id)
        for (int run = 0; run < options.Runs; ++run)
            EXPECT_EQ(actual[std::size_t(id)][std::size_t(run)], expected[std::size_t(id)][0])
                << "thread " << id << ", run " << run;
}

const TThreadCase kThreadCases[] = {
    {"DefaultOptionsThreadSafe", true, true, 25},
    {"DefaultOptions", false, true, 4},
    {"EnabledDataSetsOnly", true, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Reports, ThreadedPrepare, ::testing::ValuesIn(kThreadCases), test::RowName());

// The application's data module holds a data set made on the main thread; a report that a
// worker thread loads, prepares and prepares again (the template read back after each run) binds
// it by its name, with no owner in common.
TEST_F(ThreadedPrepare, AWorkerFindsADataSetOfTheApplicationsDataModule) {
    TDataModule module(nullptr);
    TTableDataSet customers(&module, u"Customers", {u"Name"},
                            std::vector<TRow>{{Variant(u"Ada")}, {Variant(u"Brook")}, {Variant(u"Cyd")}});
    customers.Types[u"Name"] = fftString;
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
                            R"(<TfrxReport><Datasets><item DataSetName="Customers"/></Datasets>)"
                            R"(<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9">)"
                            R"(<TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="0" Width="300" )"
                            R"(DataSetName="Customers"><TfrxMemoView Name="Memo1" Left="0" Top="0" Width="200" )"
                            R"(Height="18" Text="[Customers.&#34;Name&#34;]"/></TfrxMasterData></TfrxReportPage>)"
                            R"(</TfrxReport>)";
    std::vector<std::string> errors;
    std::vector<std::vector<std::string>> runs;
    std::thread worker([&] {
        TfrxReport report(nullptr);
        report.EngineOptions()->SetSilentMode(true);
        TMemoryStream in;
        in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
        in.SetPosition(0);
        report.LoadFromStream(in);
        for (int run = 0; run < 2; ++run) {
            if (!report.PrepareReport())
                errors.push_back(StringToUtf8(report.Errors().Text()));
            runs.push_back(PreparedObjects(report));
        }
    });
    worker.join();
    EXPECT_EQ(errors, std::vector<std::string>{});
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> memos;
    for (const std::string& line : runs[0])
        if (line.rfind("TfrxMemoView", 0) == 0)
            memos.push_back(line.substr(line.rfind(' ') + 1, line.find_last_not_of("\r\n") - line.rfind(' ')));
    EXPECT_EQ(memos, (std::vector<std::string>{"Ada", "Brook", "Cyd"}));
    EXPECT_EQ(runs[1], runs[0]);
}

// ---- One data set of the application's data module ------------------------------------------

/// A report over "Rows" by name: groups with a header, rows, and a footer summing and counting
/// the group's rows.
const std::string kGroupedRowsXml =
    R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
    R"(<TfrxReport><Datasets><item DataSetName="Rows"/></Datasets>)"
    R"(<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9">)"
    R"(<TfrxGroupHeader Name="GroupHeader1" Height="18" Left="0" Top="0" Width="300" )"
    R"(Condition="&#60;Rows.&#34;Group&#34;&#62;"><TfrxMemoView Name="GroupName" Left="0" Top="0" Width="200" )"
    R"(Height="16" Text="Group [Rows.&#34;Group&#34;]"/></TfrxGroupHeader>)"
    R"(<TfrxMasterData Name="MasterData1" Height="18" Left="0" Top="40" Width="300" DataSetName="Rows">)"
    R"(<TfrxMemoView Name="Name" Left="0" Top="0" Width="200" Height="16" Text="[Rows.&#34;Name&#34;]"/>)"
    R"(</TfrxMasterData><TfrxGroupFooter Name="GroupFooter1" Height="18" Left="0" Top="80" Width="300">)"
    R"(<TfrxMemoView Name="GroupSum" Left="0" Top="0" Width="200" Height="16" )"
    R"(Text="Sum [SUM(&#60;Rows.&#34;Qty&#34;&#62;,MasterData1)] of [COUNT(MasterData1)]"/>)"
    R"(</TfrxGroupFooter></TfrxReportPage></TfrxReport>)";

/// Sixteen groups of five rows, their quantities.
std::vector<TRow> GroupedRows() {
    std::vector<TRow> rows;
    for (int n = 0; n < 80; ++n)
        rows.push_back({Variant(u"G" + IntToStr(n / 5)), Variant(u"Item " + IntToStr(n)), Variant(n % 7)});
    return rows;
}

/// What preparing the grouped-rows report `runs` times gives, each run's objects or its errors.
std::vector<std::vector<std::string>> PrepareGroupedRows(int runs, const std::function<void(TfrxReport&)>& setUp = {}) {
    TfrxReport report(nullptr);
    report.EngineOptions()->SetSilentMode(true);
    TMemoryStream in;
    in.WriteBuffer(kGroupedRowsXml.data(), std::int64_t(kGroupedRowsXml.size()));
    in.SetPosition(0);
    report.LoadFromStream(in);
    if (setUp)
        setUp(report);
    std::vector<std::vector<std::string>> results;
    for (int run = 0; run < runs; ++run) {
        if (!report.PrepareReport())
            results.push_back({"not prepared: " + StringToUtf8(report.Errors().Text())});
        else
            results.push_back(PreparedObjects(report));
    }
    return results;
}

class ModuleRows : public ThreadedPrepare {
protected:
    ModuleRows() {
        Rows.Types[u"Group"] = fftString;
        Rows.Types[u"Name"] = fftString;
    }
    TDataModule Module{nullptr};
    TTableDataSet Rows{&Module, u"Rows", {u"Group", u"Name", u"Qty"}, GroupedRows()};
};

// Eight worker threads each prepare a report of their own three times over the one data set of
// the main thread's data module, found by its name. Their runs once moved its cursor at once:
// footers summed another thread's rows, and linking the reports to the data set corrupted its
// notification list. Each run now gets what one run alone gets.
TEST_F(ModuleRows, EightThreadsOverOneDataSetTakeTurns) {
    const std::vector<std::string> alone = PrepareGroupedRows(1)[0];
    ASSERT_GT(alone.size(), 80u);
    std::string text;
    for (const std::string& line : alone)
        text += line + "\n";
    ASSERT_NE(text.find("Sum 10 of 5"), std::string::npos) << text;
    ASSERT_NE(text.find("Item 79"), std::string::npos) << text;

    constexpr int threadCount = 8, runs = 3;
    std::vector<std::vector<std::vector<std::string>>> results(threadCount);
    std::vector<std::thread> threads;
    for (int id = 0; id < threadCount; ++id)
        threads.emplace_back([&, id] { results[std::size_t(id)] = PrepareGroupedRows(runs); });
    for (std::thread& t : threads)
        t.join();
    for (int id = 0; id < threadCount; ++id)
        for (int run = 0; run < runs; ++run)
            EXPECT_EQ(results[std::size_t(id)][std::size_t(run)], alone) << "thread " << id << ", run " << run;
}

// A report prepared while another prepares on the same thread, before that one reads its rows or
// after, may use the same data set: the inner run does not wait for the outer one (see NestedRun
// for one prepared while the outer run reads them).
TEST_F(ModuleRows, AReportInsideAnotherOnTheSameThreadTakesTheDataSetToo) {
    const std::vector<std::string> alone = PrepareGroupedRows(1)[0];
    std::vector<std::vector<std::string>> before, after;
    const auto outer = PrepareGroupedRows(1, [&](TfrxReport& report) {
        report.OnBeginDoc = [&](TObject*) { before = PrepareGroupedRows(1); };
        report.OnEndDoc = [&](TObject*) { after = PrepareGroupedRows(1); };
    });
    EXPECT_EQ(before, std::vector<std::vector<std::string>>{alone});
    EXPECT_EQ(after, std::vector<std::vector<std::string>>{alone});
    EXPECT_EQ(outer, std::vector<std::vector<std::string>>{alone});
}

// A data set that another thread's preparation holds is waited for; a thread that holds data sets
// itself does not wait (the holder may be waiting for them) and its report fails with a line
// naming the data set.
TEST_F(ModuleRows, AHeldDataSetIsWaitedForOrRefusedByName) {
    TTableDataSet other(&Module, u"Other", {u"Name"}, std::vector<TRow>{});
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        const TfrxDataSetsInUse inUse({&Rows});
        EXPECT_TRUE(inUse.Taken());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();

    // Taken by this thread's own run already, Other is held here while Rows is asked for.
    {
        const TfrxDataSetsInUse mine({&other});
        ASSERT_TRUE(mine.Taken());
        EXPECT_EQ(PrepareGroupedRows(1)[0],
                  std::vector<std::string>{
                      "not prepared: Data set \"Rows\" is in use by a report being prepared on another thread\r\n"});
        const TfrxDataSetsInUse again({&other, &other});
        EXPECT_TRUE(again.Taken());
    }
    const TfrxDataSetsInUse briefly({&Rows, &other}, std::chrono::milliseconds(0));
    EXPECT_FALSE(briefly.Taken());
    EXPECT_EQ(StringToUtf8(briefly.Refusal()),
              "Data set \"Rows\" is in use by a report being prepared on another thread");

    // Holding nothing, this thread waits until the holder lets go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    const std::vector<std::string> waited = PrepareGroupedRows(1)[0];
    releaser.join();
    holder.join();
    EXPECT_EQ(waited, PrepareGroupedRows(1)[0]);
    EXPECT_GT(waited.size(), 80u);
}

// A report prepared from an event of a running report on the same thread, while that run reads
// the data set the inner report binds too. The inner run once moved the cursor under the outer
// one, which then printed a few of its rows and answered success. It is refused now as another
// thread's report would be, and the outer run prints all its rows; an inner report over another
// data set still prepares.
struct TNestedCase {
    const char* Name;
    /// Calls `inner` once, from an event the outer run raises while it reads its rows.
    std::function<void(TfrxReport& outer, std::function<void()> inner)> Hook;
};

class NestedRun : public ::testing::TestWithParam<TNestedCase> {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    NestedRun() {
        Rows.Types[u"Group"] = fftString;
        Rows.Types[u"Name"] = fftString;
    }
    TDataModule Module{nullptr};
    TTableDataSet Rows{&Module, u"Rows", {u"Group", u"Name", u"Qty"}, GroupedRows()};
};

const std::string kInUseHere =
    "not prepared: Data set \"Rows\" is in use by a report being prepared on the same thread\r\n";

TEST_P(NestedRun, OverTheDataSetTheOuterReadsIsRefused) {
    const std::vector<std::string> alone = PrepareGroupedRows(1)[0];
    std::vector<std::vector<std::string>> inner;
    const auto outer = PrepareGroupedRows(
        1, [&](TfrxReport& report) { GetParam().Hook(report, [&] { inner = PrepareGroupedRows(1); }); });
    EXPECT_EQ(outer, std::vector<std::vector<std::string>>{alone});
    EXPECT_EQ(inner, std::vector<std::vector<std::string>>{{kInUseHere}});
}

TEST_P(NestedRun, OverAnotherDataSetPrepares) {
    const std::vector<std::string> alone = PrepareGroupedRows(1)[0];
    TTableDataSet other(&Module, u"Other", {u"Name"},
                        std::vector<TRow>{{Variant(u"Ada")}, {Variant(u"Brook")}, {Variant(u"Cyd")}});
    other.Types[u"Name"] = fftString;
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
                            R"(<TfrxReport><Datasets><item DataSetName="Other"/></Datasets>)"
                            R"(<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9">)"
                            R"(<TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="0" Width="300" )"
                            R"(DataSetName="Other"><TfrxMemoView Name="Memo1" Left="0" Top="0" Width="200" )"
                            R"(Height="18" Text="[Other.&#34;Name&#34;]"/></TfrxMasterData></TfrxReportPage>)"
                            R"(</TfrxReport>)";
    std::vector<std::string> inner;
    const auto outer = PrepareGroupedRows(1, [&](TfrxReport& report) {
        GetParam().Hook(report, [&] {
            TfrxReport nested(nullptr);
            nested.EngineOptions()->SetSilentMode(true);
            TMemoryStream in;
            in.WriteBuffer(xml.data(), std::int64_t(xml.size()));
            in.SetPosition(0);
            nested.LoadFromStream(in);
            if (!nested.PrepareReport())
                inner.push_back("not prepared: " + StringToUtf8(nested.Errors().Text()));
            for (const std::string& line : PreparedObjects(nested))
                if (line.rfind("TfrxMemoView", 0) == 0)
                    inner.push_back(line.substr(line.rfind(' ') + 1, line.find_last_not_of("\r\n") - line.rfind(' ')));
        });
    });
    EXPECT_EQ(outer, std::vector<std::vector<std::string>>{alone});
    EXPECT_EQ(inner, (std::vector<std::string>{"Ada", "Brook", "Cyd"}));
}

/// Calls `inner` the `n`th time `event` is raised.
template <class TEvent> void OnNth(TEvent& event, int n, std::function<void()> inner) {
    auto count = std::make_shared<int>(0);
    event = [count, n, inner](auto&&...) {
        if (++*count == n)
            inner();
    };
}

const TNestedCase kNestedCases[] = {
    {"BeforeTheSixthRow",
     [](TfrxReport& outer, std::function<void()> inner) {
         auto count = std::make_shared<int>(0);
         outer.OnBeforePrint = [count, inner](TfrxReportComponent* c) {
             if (c->Name() == u"MasterData1" && ++*count == 6)
                 inner();
         };
     }},
    {"AfterAGroupFooter",
     [](TfrxReport& outer, std::function<void()> inner) {
         auto count = std::make_shared<int>(0);
         outer.OnAfterPrint = [count, inner](TfrxReportComponent* c) {
             if (c->Name() == u"GroupSum" && ++*count == 2)
                 inner();
         };
     }},
    {"OnTheSecondPage", [](TfrxReport& outer, std::function<void()> inner) { OnNth(outer.OnProgress, 2, inner); }},
};

INSTANTIATE_TEST_SUITE_P(Events, NestedRun, ::testing::ValuesIn(kNestedCases), test::RowName());

} // namespace
} // namespace vgl
