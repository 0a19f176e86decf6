// The process printer over a recording print source: destination, resolution and page size,
// the document brackets, refusals and aborts; and raw jobs as the recording source keeps them.

#include <gtest/gtest.h>

#include <memory>

#include "platform/printing/printer.h"
#include "tests/platform/printing/sample_page.h"
#include "tests/platform/printing/support/recording_print_source.h"

namespace vgl::test {
namespace {

TPrintMedia Media(const char16_t* name, int width, int length) {
    // The name is given twice, the sizes are in hundredths of a millimetre (21000 is 210 mm), and
    // the same value is set on all four margins.
    return TPrintMedia{name, name, width, length, 494, 494, 494, 494};
}

// A recording source with "office" (the default: A4 at 300 dpi) and "lab" (Letter at 600 dpi)
// installed as the process's for the test's time.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        TPrintCapabilities office;
        office.Media = {Media(u"iso_a4_210x297mm", 21000, 29700)};
        office.DefaultMedia = office.Media[0];
        office.DefaultResolution = Point(300, 300);
        // The true flag marks "office" as the default, the one an empty printer name selects.
        source->AddDestination(TPrintDestination{u"office", true, u"file:///dev/null", u"Office"}, office);
        TPrintCapabilities lab;
        lab.Media = {Media(u"na_letter_8.5x11in", 21590, 27940)};
        lab.DefaultMedia = lab.Media[0];
        lab.DefaultResolution = Point(600, 600);
        source->AddDestination(TPrintDestination{u"lab", false, u"file:///dev/null", u"Lab"}, lab);
        // SetPrintSource answers the source it replaces, which TearDown puts back so later tests
        // do not see the recording source.
        previous = SetPrintSource(source);
    }
    void TearDown() override { SetPrintSource(previous); }

    std::shared_ptr<TRecordingPrintSource> source = std::make_shared<TRecordingPrintSource>();
    std::shared_ptr<TPrintSource> previous;
};

TEST_F(PrinterTest, ProcessPrinterPrintsOnTheDefaultDestination) {
    TPrinter& printer = Printer();
    printer.SetPrinterName(u"");
    EXPECT_EQ(printer.DestinationName(), u"office");
    EXPECT_EQ(printer.Resolution(), Point(300, 300));
    // Page sizes are pixels at the resolution, rounded to the nearest: 210 mm at 300 dpi is
    // 2480.3, giving 2480, and 297 mm is 3507.9, giving 3508.
    EXPECT_EQ(printer.PageWidth(), 2480);
    EXPECT_EQ(printer.PageHeight(), 3508);

    printer.SetTitle(u"Two pages");
    printer.Canvas().Font().SetSize(10);
    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    EXPECT_EQ(printer.PageNumber(), 1);
    // BeginDoc keeps the font's size in points and sets its pixels per inch to the printer's
    // resolution.
    EXPECT_EQ(printer.Canvas().Font().GetSize(), 10) << "the size in points stays";
    EXPECT_EQ(printer.Canvas().Font().GetPixelsPerInch(), 300);
    // The title cannot change once a document is begun.
    EXPECT_THROW(printer.SetTitle(u"changed"), EPrinter);
    DrawSamplePage(printer.Canvas(), 1);
    printer.NewPage();
    EXPECT_EQ(printer.PageNumber(), 2);
    DrawSamplePage(printer.Canvas(), 2);
    const TPrintOutcome outcome = printer.EndDoc();
    EXPECT_TRUE(outcome.Accepted);
    EXPECT_EQ(outcome.JobId, 1);
    EXPECT_FALSE(printer.Printing());
    // After EndDoc the canvas is on neither a bitmap nor a page.
    EXPECT_EQ(printer.Canvas().Target(), nullptr);
    EXPECT_EQ(printer.Canvas().PageTarget(), nullptr);

    const std::vector<TRecordedJob> jobs = source->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Destination, u"office");
    EXPECT_EQ(jobs[0].Settings.Title, u"Two pages");
    EXPECT_EQ(jobs[0].Settings.Resolution, Point(300, 300));
    ASSERT_EQ(jobs[0].Pages.size(), 2u);
    // Each page is recorded as a bitmap of the page's size in pixels, emitted once. The probed
    // colours come from DrawSamplePage.
    for (const TRecordedPage& page : jobs[0].Pages) {
        EXPECT_EQ(page.Bitmap->GetWidth(), 2480);
        EXPECT_EQ(page.Bitmap->GetHeight(), 3508);
        EXPECT_EQ(page.Times, 1);
        EXPECT_EQ(page.Bitmap->GetPixel(900, 900), TColor(0x00C08040)) << "inside the filled rectangle";
        EXPECT_EQ(page.Bitmap->GetPixel(302, 900), clBlack) << "on its frame";
        EXPECT_EQ(page.Bitmap->GetPixel(100, 100), clWhite);
    }
    EXPECT_EQ(jobs[0].Pages[0].Bitmap->GetPixel(1650, 650), clBlue) << "the picture on the first page only";
    EXPECT_EQ(jobs[0].Pages[1].Bitmap->GetPixel(1650, 650), clWhite);
}

TEST_F(PrinterTest, DestinationChosenByName) {
    TPrinter printer;
    printer.SetPrinterName(u"lab");
    EXPECT_EQ(printer.Resolution(), Point(600, 600));
    // Letter is 8.5 x 11 inches, so at 600 dpi it is 5100 x 6600 pixels.
    EXPECT_EQ(printer.PageWidth(), 5100);
    EXPECT_EQ(printer.PageHeight(), 6600);
    printer.BeginDoc();
    EXPECT_EQ(printer.Canvas().Resolution(), Point(600, 600));
    EXPECT_TRUE(printer.EndDoc().Accepted);
    ASSERT_EQ(source->Jobs().size(), 1u);
    EXPECT_EQ(source->Jobs()[0].Destination, u"lab");
    // The page begun by BeginDoc is recorded even with nothing drawn on it.
    EXPECT_EQ(source->Jobs()[0].Pages[0].Bitmap->GetWidth(), 5100);

    // An unknown name leaves no destination chosen, so BeginDoc raises and nothing is printing.
    printer.SetPrinterName(u"attic");
    EXPECT_EQ(printer.DestinationName(), u"");
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    EXPECT_FALSE(printer.Printing());
}

TEST_F(PrinterTest, RefusedJobIsAnsweredNotRaised) {
    // The refusal set on the recording source comes back as the outcome's message, and the printer
    // ends up not printing.
    source->SetRefusal(u"Destination \"office\" is not accepting jobs.");
    TPrinter printer;
    printer.BeginDoc();
    TPrintOutcome outcome;
    ASSERT_NO_THROW(outcome = printer.EndDoc());
    EXPECT_FALSE(outcome.Accepted);
    EXPECT_EQ(outcome.Message, u"Destination \"office\" is not accepting jobs.");
    EXPECT_FALSE(printer.Printing());
}

TEST_F(PrinterTest, AbortDropsTheJob) {
    TPrinter printer;
    printer.BeginDoc();
    DrawSamplePage(printer.Canvas(), 1);
    // Abort passes the abort to the job, which is recorded as aborted, not ended. It also resets
    // the page number to 0 and takes the canvas off the page.
    printer.Abort();
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(printer.Aborted());
    EXPECT_EQ(printer.PageNumber(), 0);
    EXPECT_EQ(printer.Canvas().Target(), nullptr);
    ASSERT_EQ(source->Jobs().size(), 1u);
    EXPECT_TRUE(source->Jobs()[0].Aborted);
    EXPECT_FALSE(source->Jobs()[0].Ended);
    // Brackets out of order.
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    EXPECT_THROW(printer.NewPage(), EPrinter);
    // Abort with no document raises nothing. After it, the next BeginDoc clears Aborted.
    printer.Abort(); // nothing to abort
    printer.BeginDoc();
    EXPECT_FALSE(printer.Aborted());
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    // The destination cannot change while a document is being printed.
    EXPECT_THROW(printer.SetPrinterName(u"lab"), EPrinter);
}

TEST(PrinterWithoutDestinations, HasDefaultsButPrintsNothing) {
    auto empty = std::make_shared<TRecordingPrintSource>();
    // This printer takes its source directly, not the process's, and the source has no
    // destinations.
    TPrinter printer(empty);
    EXPECT_EQ(printer.DestinationName(), u"");
    // Without a destination the printer still answers 300 dpi and a page 2480 pixels wide, but
    // BeginDoc raises and no job is recorded.
    EXPECT_EQ(printer.Resolution(), Point(300, 300));
    EXPECT_EQ(printer.PageWidth(), 2480);
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    EXPECT_TRUE(empty->Jobs().empty());
}

TEST(RecordingPrintSource, KeepsTheBytesOfRawJobs) {
    TRecordingPrintSource source;
    source.AddDestination(TPrintDestination{u"labels", true, u"usb://labels", u"Label printer"});
    TPrintJobSettings settings;
    settings.Title = u"Raw";
    settings.Copies = 2;
    std::unique_ptr<TRawPrintJob> job = source.OpenRawJob(u"labels", settings);
    const std::uint8_t first[] = {0x1B, '@', 'A'}, second[] = {'B', '\r', '\n'};
    // The written bytes are kept in the order they were written, so the recorded job holds both
    // arrays end to end.
    job->Write(first);
    job->Write(second);
    EXPECT_TRUE(job->End().Accepted);
    // Once the job has ended, further writes raise EInvalidOperation.
    EXPECT_THROW(job->Write(first), EInvalidOperation);
    const std::vector<TRecordedJob> jobs = source.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].Raw);
    EXPECT_EQ(jobs[0].Bytes, (std::vector<std::uint8_t>{0x1B, '@', 'A', 'B', '\r', '\n'}));
    EXPECT_EQ(jobs[0].Settings, settings);
}

} // namespace
} // namespace vgl::test
