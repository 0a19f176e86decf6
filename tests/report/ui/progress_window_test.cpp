// Reports' progress windows once the user interface is started: the texts of a run, an export
// and a print job, cancelling, and no window for runs on other threads or reports that ask for
// none.

#include <gtest/gtest.h>

#include <thread>

#include "platform/controls/controls.h"
#include "platform/controls/forms.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/initialization.h"
#include "report/foundation/progress.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/ui/initialization.h"
#include "script/engine/initialization.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::TEngineDouble;

// What the engine double does in a run of the current test.
std::function<bool(TEngineDouble&)> gRun;

class ReportProgressWindow : public ::testing::Test {
protected:
    // Runs once for the suite, initializing the foundation, script engine, model and UI, then
    // installing service doubles whose engine run defers to gRun.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        InitializeReportUi();
        FDoubles = std::make_unique<test::TServiceDoubles>([](TEngineDouble& engine) {
            // The run flags and component are ignored; the result is gRun's, or true when the
            // current test set none, so PrepareReport succeeds by default.
            engine.OnRun = [](TEngineDouble& e, bool, bool, TfrxComponent*) { return gRun ? gRun(e) : true; };
        });
    }
    // Drops the doubles before finalizing the UI; the foundation, script engine and model
    // initialized above are not finalized here.
    static void TearDownTestSuite() {
        FDoubles.reset();
        FinalizeReportUi();
    }
    // Cleared after each test because gRun's lambdas capture that test's locals by reference, and
    // a later run would otherwise call into a finished test.
    void TearDown() override { gRun = nullptr; }

    // Two passes over `pages` pages through the report's progress hooks, as the engine reports
    // them, each stopping once the report is terminated; the window's text after each page.
    static std::vector<String> RunPasses(TfrxReport& report, TEngineDouble& engine, int pages) {
        std::vector<String> texts;
        // The first pass runs with the final flag false and the second with it true; the first
        // test's expectations show the text follows this flag, "First pass: page N" against
        // "Preparing page N".
        for (const bool final : {false, true}) {
            engine.SetFinalPass(final);
            report.InternalOnProgressStart(ptRunning);
            // Fetched once per pass, right after start; when no window opened, each page records
            // "(no window)" instead of dereferencing null.
            TfrxProgress* window = report.ProgressWindow();
            // Ends early once a page's hook terminated the report, so fewer than `pages` texts per
            // pass may come back.
            for (int page = 1; page <= pages && !report.Terminated(); ++page) {
                report.InternalOnProgress(ptRunning, page);
                texts.push_back(window ? window->Message() : u"(no window)");
            }
            report.InternalOnProgressStop(ptRunning);
            // Each stop must drop the window, checked after both passes.
            EXPECT_EQ(report.ProgressWindow(), nullptr);
        }
        return texts;
    }

    static inline std::unique_ptr<test::TServiceDoubles> FDoubles;
};

// While the window is open it is the active form and the user's form is disabled; stopping enables
// it again. Two pages per pass then give four texts, two per wording.
TEST_F(ReportProgressWindow, APreparedReportShowsTheRunningTextsAndDisablesTheActiveForm) {
    TForm user(nullptr);
    user.Show();
    TfrxReport report;
    // Without old-style progress a running report opens no window, as the first table row below
    // shows.
    report.SetOldStyleProgress(true);
    std::vector<String> texts;
    // Runs inside PrepareReport, called through the engine double's OnRun set up for the suite.
    gRun = [&](TEngineDouble& engine) {
        report.InternalOnProgressStart(ptRunning);
        EXPECT_EQ(ActiveForm(), report.ProgressWindow());
        EXPECT_FALSE(user.Enabled());
        report.InternalOnProgressStop(ptRunning);
        EXPECT_TRUE(user.Enabled());
        texts = RunPasses(report, engine, 2);
        return true;
    };
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(texts, (std::vector<String>{u"First pass: page 1", u"First pass: page 2", u"Preparing page 1",
                                          u"Preparing page 2"}));
    EXPECT_TRUE(user.Enabled());
    // After the run, focus goes back to the form that was active before.
    EXPECT_EQ(ActiveForm(), &user);
}

// The OnProgress handler clicks Cancel on page 2, which terminates the report: the loop stops
// after two pages and the window is hidden while it still exists.
TEST_F(ReportProgressWindow, CancellingFromOnProgressStopsTheRun) {
    TfrxReport report;
    report.SetOldStyleProgress(true);
    report.OnProgress = [&](TfrxComponent*, TfrxProgressType, int page) {
        if (page == 2)
            report.ProgressWindow()->CancelB->Click();
    };
    std::vector<String> texts;
    bool hidden = false;
    gRun = [&](TEngineDouble& engine) {
        engine.SetFinalPass(true);
        report.InternalOnProgressStart(ptRunning);
        for (int page = 1; page <= 5 && !report.Terminated(); ++page) {
            // The report's OnProgress fires inside this call, so page 2's cancel happens before
            // page 2's text is recorded.
            report.InternalOnProgress(ptRunning, page);
            texts.push_back(report.ProgressWindow()->Message());
        }
        // Read before the stop, because the stop releases the window and ProgressWindow() is null
        // afterwards.
        hidden = !report.ProgressWindow()->Visible();
        report.InternalOnProgressStop(ptRunning);
        return true;
    };
    report.PrepareReport();
    EXPECT_EQ(texts, (std::vector<String>{u"Preparing page 1", u"Preparing page 2"}));
    EXPECT_TRUE(hidden);
}

TEST_F(ReportProgressWindow, ReportsOnOtherThreadsGetTheEventsWithoutAWindow) {
    // Precondition: the test body runs on the GUI thread, so the worker below is surely another
    // thread.
    ASSERT_EQ(frxGuiThreadId(), std::this_thread::get_id());
    TForm user(nullptr);
    user.Show();
    std::vector<int> events;
    bool windowSeen = false, userDisabled = false;
    // A report made and driven on this worker gets its OnProgress events for each kind of job but
    // must open no window and leave the user's form enabled.
    std::thread worker([&] {
        TfrxReport report;
        report.SetOldStyleProgress(true);
        report.OnProgress = [&](TfrxComponent*, TfrxProgressType, int page) {
            events.push_back(page);
            windowSeen = windowSeen || report.ProgressWindow() != nullptr;
            userDisabled = userDisabled || !user.Enabled();
        };
        for (const TfrxProgressType type : {ptRunning, ptExporting, ptPrinting}) {
            report.InternalOnProgressStart(type);
            report.InternalOnProgress(type, 1);
            report.InternalOnProgressStop(type);
        }
    });
    worker.join();
    // One event per job type, each for page 1.
    EXPECT_EQ(events, (std::vector<int>{1, 1, 1}));
    EXPECT_FALSE(windowSeen);
    EXPECT_FALSE(userDisabled);
    EXPECT_EQ(ActiveForm(), &user);
}

// One row: the job type, the report's settings, and the window text expected after page 4.
struct TWindowCase {
    const char* Name;
    TfrxProgressType Type;
    bool OldStyle;
    bool ShowProgress;
    bool ThreadSafe;
    const char16_t* Text; // after page 4; none: no window
};

// Only exporting, printing, or running with old-style progress opens a window; turning off
// ShowProgress or enabling thread-safe running suppresses it.
const TWindowCase kWindowCases[] = {
    {"RunningShowsNoWindowByDefault", ptRunning, false, true, false, nullptr},
    {"RunningOldStyle", ptRunning, true, true, false, u"First pass: page 4"},
    {"Exporting", ptExporting, false, true, false, u"Exporting page 4"},
    {"Printing", ptPrinting, false, true, false, u"Printing page 4"},
    {"WithoutShowProgress", ptExporting, true, false, false, nullptr},
    {"ThreadSafe", ptPrinting, true, true, true, nullptr},
};

// Derives from the fixture so the suite setup and the gRun reset also apply to the table rows.
class ReportProgressWindowRows : public ReportProgressWindow, public ::testing::WithParamInterface<TWindowCase> {};

TEST_P(ReportProgressWindowRows, OpensAWindowOnlyWhenAskedFor) {
    const TWindowCase& row = GetParam();
    TfrxReport report;
    report.SetOldStyleProgress(row.OldStyle);
    report.SetShowProgress(row.ShowProgress);
    report.EngineOptions()->SetEnableThreadSafe(row.ThreadSafe);
    int events = 0;
    report.OnProgress = [&](TfrxComponent*, TfrxProgressType, int) { ++events; };
    report.InternalOnProgressStart(row.Type);
    report.InternalOnProgress(row.Type, 4);
    TfrxProgress* window = report.ProgressWindow();
    if (row.Text) {
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Message(), row.Text);
        EXPECT_TRUE(window->CancelB->Visible());
        // The window's own progress display stays off for every row that opens one.
        EXPECT_FALSE(window->ShowProgress());
    } else {
        EXPECT_EQ(window, nullptr);
    }
    report.InternalOnProgressStop(row.Type);
    EXPECT_EQ(report.ProgressWindow(), nullptr);
    // OnProgress fires exactly once whether or not a window opened.
    EXPECT_EQ(events, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportProgressWindowRows, ::testing::ValuesIn(kWindowCases), test::RowName());

// SetProgressWindowMaker returns the maker it replaces. The UI's initialization installs its own
// maker, and finalizing must put back the test's maker; setting `before` back then returns that
// maker, whose call yields null and sets `made`.
TEST(ReportProgressWindowMaker, FinalizingPutsTheMakerBefore) {
    bool made = false;
    const TfrxProgressWindowMaker before = SetProgressWindowMaker([&] {
        made = true;
        return std::unique_ptr<TfrxProgress>();
    });
    InitializeReportUi();
    FinalizeReportUi();
    const TfrxProgressWindowMaker back = SetProgressWindowMaker(before);
    ASSERT_TRUE(back);
    EXPECT_EQ(back(), nullptr);
    EXPECT_TRUE(made);
}

} // namespace
} // namespace vgl
