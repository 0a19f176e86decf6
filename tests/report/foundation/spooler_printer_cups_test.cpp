// The program's printer list over the CUPS scheduler: a scheduler of the test's own, whose
// queue the printers print to, and no scheduler at all.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "report/foundation/initialization.h"
#include "report/foundation/printers.h"
#include "tests/platform/printing/sample_page.h"
#include "tests/platform/printing/support/scheduler_suite.h"
#include "tests/platform/printing/support/test_scheduler.h"
#include "tests/report/foundation/support/test_printers.h"

namespace vgl::test {
namespace {

// Prints the sample pages through `p`, titled `title`; answers whether a document was opened.
bool PrintSamplePages(TfrxCustomPrinter& p, const String& title, int pages = 2) {
    p.SetTitle(title);
    p.SetPrintParams(9, 0, 0, poPortrait, 7, 0, 1);
    p.BeginDoc();
    if (!p.Printing())
        return false;
    for (int page = 1; page <= pages; ++page) {
        p.BeginPage();
        DrawSamplePage(p.Canvas(), page);
        p.EndPage();
    }
    p.EndDoc();
    return true;
}

class SpoolerPrinterCups : public SchedulerSuite<SpoolerPrinterCups> {
public:
    static void AddQueues(TTestScheduler& s) {
        s.AddPdfQueue("q");
        s.SetDefault("q");
        s.AddPdfQueue("closed");
        s.Run({"cupsreject", "-r", "closed for the test", "closed"});
    }

protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        SchedulerSuite::SetUpTestSuite();
    }

    TProgramPrinters FPrinters;
};

TEST_F(SpoolerPrinterCups, TheQueuePrintsTheDocument) {
    TfrxPrinters& list = frxPrintersInstance();
    EXPECT_TRUE(list.HasPhysicalPrinters());
    EXPECT_EQ(list.Count(), 2);
    ASSERT_NE(list.Printer(), nullptr);
    TfrxCustomPrinter& p = *list.Printer();
    EXPECT_EQ(p.Name(), u"q");
    ASSERT_TRUE(p.Initialized());
    ASSERT_EQ(p.Papers().Count(), 3);
    EXPECT_EQ(p.PaperCode(0), 256);
    EXPECT_EQ(p.PaperCode(1), 9);
    EXPECT_EQ(p.PaperCode(2), 1);
    EXPECT_EQ(p.PaperNameToNumber(p.Papers().Get(1)), 9);
    EXPECT_EQ(p.DPI(), Point(300, 300));
    EXPECT_EQ(p.PaperWidth(), 210);
    EXPECT_EQ(p.PaperHeight(), 297);
    EXPECT_EQ(p.LeftMargin(), 5); // 14 points

    ASSERT_TRUE(PrintSamplePages(p, u"Two pages")) << StringToUtf8(p.LastError());
    EXPECT_EQ(p.LastError(), u"");
    const std::vector<TTestScheduler::TJob> jobs = scheduler->Jobs("q");
    const auto job = std::find_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.Title == "Two pages"; });
    ASSERT_NE(job, jobs.end());
    ASSERT_EQ(scheduler->WaitForJob(job->Id), IPP_JSTATE_COMPLETED) << scheduler->ErrorLog();

    const std::string file = scheduler->OutputFile("q");
    ASSERT_TRUE(std::filesystem::exists(file)) << scheduler->ErrorLog();
    ExpectTwoSamplePages(file);
}

TEST_F(SpoolerPrinterCups, ARefusingQueueLeavesItsMessage) {
    TfrxPrinters& list = frxPrintersInstance();
    const int index = list.IndexOf(u"closed");
    ASSERT_GE(index, 0);
    list.SetPrinterIndex(index);
    TfrxCustomPrinter& p = *list.Printer();
    bool opened = false;
    ASSERT_NO_THROW(opened = PrintSamplePages(p, u"Refused", 1));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(p.Printing());
    EXPECT_NE(StringToUtf8(p.LastError()).find("not accepting jobs"), std::string::npos) << StringToUtf8(p.LastError());
    EXPECT_TRUE(scheduler->Jobs("closed").empty());
}

TEST(SpoolerPrinterWithoutScheduler, TheListHoldsTheVirtualPrinterAlone) {
    InitializeReportFoundation();
    const TNoScheduler noScheduler;
    const TProgramPrinters program;
    TfrxPrinters& list = frxPrintersInstance();
    EXPECT_FALSE(list.HasPhysicalPrinters());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Printers().Get(0), u"Virtual");
    EXPECT_EQ(list.Printer()->ClassName(), u"TfrxVirtualPrinter");
    EXPECT_EQ(list.GetDefaultPrinter(), u"");
}

} // namespace
} // namespace vgl::test
