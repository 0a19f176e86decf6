// The services the user interface asks for: posted calls, dialogs, message and input boxes,
// clock, screen and help, each with its test double.

#include <gtest/gtest.h>

#include <thread>

#include "platform/controls/dialogs.h"
#include "platform/controls/forms.h"
#include "platform/controls/posted_calls.h"
#include "platform/controls/ui_services.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

TEST(PostedCalls, RunInOrderOnlyWhenTheirThreadProcessesMessages) {
    std::vector<int> ran;
    // Posting only queues the call; nothing runs until this thread processes the queue.
    PostCall([&] { ran.push_back(1); });
    PostCall([&] {
        ran.push_back(2);
        PostCall([&] { ran.push_back(4); }); // waits for the next round
    });
    PostCall([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    // The round runs the three calls that were queued when it began, in order, and returns that
    // count. Call 4, queued during the round, is left for the next round.
    EXPECT_EQ(ProcessPostedCalls(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // ProcessMessages also runs posted calls, here call 4.
    Application().ProcessMessages();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(PostedCallCount(), 0u);
}

TEST(PostedCalls, ACallThatRaisesLeavesTheRestQueued) {
    std::vector<int> ran;
    PostCall([&] { ran.push_back(1); });
    PostCall([] { throw EAbort(u"stop"); });
    PostCall([&] { ran.push_back(3); });
    // Call 1 runs, then call 2 throws out of ProcessPostedCalls. Call 3 stays queued, giving a
    // count of 1, for the next round.
    EXPECT_THROW(ProcessPostedCalls(), EAbort);
    EXPECT_EQ(PostedCallCount(), 1u);
    ProcessPostedCalls();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(PostedCalls, ACallPostedOnAnotherThreadRunsOnlyThere) {
    std::thread::id mainRan, workerRan;
    int workerProcessed = -1;
    PostCall([&] { mainRan = std::this_thread::get_id(); });
    std::thread worker([&] {
        PostCall([&] { workerRan = std::this_thread::get_id(); });
        // The main thread's call is not this thread's to run.
        workerProcessed = int(ProcessPostedCalls());
    });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    // The worker ran only its own call, so it counts 1. The main thread's call has not run, so
    // mainRan still holds the default id.
    EXPECT_EQ(workerProcessed, 1);
    EXPECT_EQ(workerRan, workerId);
    EXPECT_EQ(mainRan, std::thread::id());
    // The main thread's round then runs the one remaining call, on this thread.
    EXPECT_EQ(ProcessPostedCalls(), 1u);
    EXPECT_EQ(mainRan, std::this_thread::get_id());
}

// Routes message boxes into Lines while alive and restores the earlier log when destroyed. This
// way no later box writes through this object after it is gone.
struct MessageLog {
    std::vector<std::pair<String, String>> Lines;
    TMessageBoxLog Previous;
    MessageLog() {
        Previous =
            SetMessageBoxLog([this](const String& caption, const String& text) { Lines.emplace_back(caption, text); });
    }
    ~MessageLog() { SetMessageBoxLog(Previous); }
};

struct TDefaultButtonCase {
    const char* Name;
    TMsgDlgButtons Buttons;
    TModalResult Expected;
};

class MessageBoxDefault : public ::testing::TestWithParam<TDefaultButtonCase> {};

// Each row gives the button a message box answers with when nobody clicks.
TEST_P(MessageBoxDefault, LogsItsTextAndAnswersTheDefaultButton) {
    const TDefaultButtonCase& c = GetParam();
    MessageLog log;
    EXPECT_EQ(MessageDlg(u"Save changes?", mtConfirmation, c.Buttons), c.Expected);
    ASSERT_EQ(log.Lines.size(), 1u);
    // For mtConfirmation the log gets the caption Confirm, together with the text as given.
    EXPECT_EQ(log.Lines[0], (std::pair<String, String>(u"Confirm", u"Save changes?")));
}

// The rows set the expected default: Yes over No, OK over both Cancel and Yes, and Retry among
// Abort, Retry and Ignore. NoToAll wins over YesToAll, and no buttons give mrNone.
const TDefaultButtonCase kDefaultButtons[] = {
    {"YesNo", {mbYes, mbNo}, mrYes},
    {"OkCancel", {mbOK, mbCancel}, mrOk},
    {"YesAndOk", {mbYes, mbOK}, mrOk},
    {"AbortRetryIgnore", {mbAbort, mbRetry, mbIgnore}, mrRetry},
    {"NoToAllYesToAll", {mbNoToAll, mbYesToAll}, mrNoToAll},
    {"Nothing", {}, mrNone},
};
INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxDefault, ::testing::ValuesIn(kDefaultButtons), test::RowName());

TEST(MessageBoxes, CaptionsAndTheDefaultOfTheOldStyleBoxes) {
    MessageLog log;
    MessageDlg(u"Disk full", mtError, {mbOK});
    ASSERT_FALSE(log.Lines.empty());
    EXPECT_EQ(log.Lines.back().first, u"Error");
    // MB_DEFBUTTON2 picks the second of Retry and Cancel, so the answer is IDCANCEL.
    EXPECT_EQ(MessageBox(u"Retry?", u"Printer", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    // Yes, No and Cancel have no fourth button, and the answer is the first one, IDYES.
    EXPECT_EQ(MessageBox(u"Go on?", u"Printer", MB_YESNOCANCEL | MB_DEFBUTTON4), IDYES);
    // With only text and caption the box answers IDOK and logs the caption Export.
    EXPECT_EQ(Application().MessageBox(u"Done", u"Export"), IDOK);
    EXPECT_EQ(log.Lines.back(), (std::pair<String, String>(u"Export", u"Done")));
}

TEST(Dialogs, ExecuteAnswersFalseWithoutAProviderAndWhatTheProviderSaysWithOne) {
    TOpenDialog open(nullptr);
    TColorDialog color(nullptr);
    TFontDialog font(nullptr);
    TPrintDialog print(nullptr);
    int shows = 0;
    // OnShow counts showings, to prove that Execute raises it even when there is no provider.
    open.OnShow = [&](TObject*) { ++shows; };
    ASSERT_EQ(DialogProvider(), nullptr);
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(shows, 1);
    String value = u"kept";
    // Without a provider, InputQuery answers false and leaves value unchanged, and InputBox
    // returns the default.
    EXPECT_FALSE(InputQuery(u"Caption", u"Prompt", value));
    EXPECT_EQ(value, u"kept");
    EXPECT_EQ(InputBox(u"Caption", u"Prompt", u"default"), u"default");

    // The provider checks each dialog in turn. Any file dialog gets a file name, the colour and
    // font dialogs get a value, and anything else is cancelled. The earlier provider is kept so it
    // can be put back.
    const auto previous = SetDialogProvider(std::make_shared<TDialogProviderFunction>([](TCommonDialog& dialog) {
        if (auto* file = dynamic_cast<TFileDialogFields*>(&dialog)) {
            file->FileName = u"/tmp/report.fp3";
            return true;
        }
        if (auto* c = dynamic_cast<TColorDialog*>(&dialog)) {
            c->Color = clNavy;
            return true;
        }
        if (auto* f = dynamic_cast<TFontDialog*>(&dialog)) {
            f->Font().SetName(u"Arial Narrow");
            return true;
        }
        return false; // the print dialog is cancelled
    }));
    // Execute now answers whatever the provider returns, and each dialog keeps the values the
    // provider wrote.
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, u"/tmp/report.fp3");
    EXPECT_TRUE(color.Execute());
    EXPECT_EQ(color.Color, clNavy);
    EXPECT_TRUE(font.Execute());
    EXPECT_EQ(font.Font().GetName(), u"Arial Narrow");
    EXPECT_FALSE(print.Execute());
    SetDialogProvider(previous);
}

TEST(ClockScreenHelp, DefaultsAndDoubles) {
    // The default clock reports a double-click time of 500.
    EXPECT_EQ(UIClock()->DoubleClickTime(), 500u);
    const auto clock = std::make_shared<TManualClock>(1000);
    SetUIClock(clock);
    // A manual clock started at 1000 and advanced by 250 reads 1250. SetUIClock(nullptr) then
    // brings back the default clock.
    clock->Advance(250);
    EXPECT_EQ(UIClock()->TickCount(), 1250u);
    SetUIClock(nullptr);

    EXPECT_EQ(Screen()->PixelsPerInch(), 96);
    EXPECT_EQ(Screen()->ScrollBarWidth(), 17);
    // A system colour such as clBtnFace maps to its RGB value, while a plain colour like clRed
    // comes back unchanged.
    EXPECT_EQ(Screen()->SystemColor(clBtnFace), ColorToRGB(clBtnFace));
    EXPECT_EQ(Screen()->SystemColor(clRed), clRed);
    // Metrics of 144, 800, 600 give 144 pixels per inch and a work area 800 wide.
    // SetScreen(nullptr) later returns to the 96 default.
    SetScreen(std::make_shared<TScreen>(TScreenMetrics{144, 800, 600}));
    EXPECT_EQ(Screen()->PixelsPerInch(), 144);
    EXPECT_EQ(Screen()->WorkAreaRect().Right, 800);
    SetScreen(nullptr);
    EXPECT_EQ(Screen()->PixelsPerInch(), 96);

    EXPECT_FALSE(Application().HelpContext(12)); // no help system: nothing shown
    const auto help = std::make_shared<TRecordingHelpSystem>();
    SetHelpSystem(help);
    // A recording help system answers each request true and keeps the requests in order: context
    // 12, then keyword Preview.
    EXPECT_TRUE(Application().HelpContext(12));
    EXPECT_TRUE(Application().HelpKeyword(u"Preview"));
    SetHelpSystem(nullptr);
    EXPECT_EQ(help->Requests(), (std::vector<THelpRequest>{{hrContext, 12, {}}, {hrKeyword, 0, u"Preview"}}));
}

TEST(Screen, MonitorsWithTheirBoundsAndWorkAreas) {
    const TScreen standard;
    // The default screen is one primary 1920 × 1080 monitor whose work area is the whole monitor.
    ASSERT_EQ(standard.MonitorCount(), 1);
    EXPECT_EQ(standard.PrimaryMonitor().BoundsRect, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(standard.PrimaryMonitor().WorkareaRect, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(standard.Monitors(0).Primary);

    // A laptop panel on the left, the primary monitor right of it with a task bar at the bottom.
    const TScreen two(TScreenMetrics{}, {TMonitor{Rect(-1280, 0, 0, 800), Rect(-1280, 0, 0, 800)},
                                         TMonitor{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040), true}});
    // The primary flag makes the second monitor primary, so the screen's work area is that
    // monitor's, 1040 high.
    ASSERT_EQ(two.MonitorCount(), 2);
    EXPECT_EQ(&two.PrimaryMonitor(), &two.Monitors(1));
    EXPECT_FALSE(two.Monitors(0).Primary);
    EXPECT_EQ(two.WorkAreaRect(), Rect(0, 0, 1920, 1040));
    // A monitor includes its Left and Top edges but not its Right and Bottom. So -1, 799 is on the
    // panel and 0, 0 is on the primary. -1, 800 and 1920, 10 are on neither.
    EXPECT_EQ(two.MonitorFromPoint(TPoint{-1, 799}), &two.Monitors(0));
    EXPECT_EQ(two.MonitorFromPoint(TPoint{0, 0}), &two.Monitors(1));
    EXPECT_EQ(two.MonitorFromPoint(TPoint{-1, 800}), nullptr); // below the panel
    EXPECT_EQ(two.MonitorFromPoint(TPoint{1920, 10}), nullptr);
    // A rect goes to the monitor it overlaps most. -300 to 100 has 300 columns on the panel and
    // only 100 on the primary; -100 to 300 is the reverse. A rect below the panel overlaps no
    // monitor.
    EXPECT_EQ(two.MonitorFromRect(Rect(-300, 100, 100, 200)), &two.Monitors(0)); // mostly on the panel
    EXPECT_EQ(two.MonitorFromRect(Rect(-100, 100, 300, 200)), &two.Monitors(1));
    EXPECT_EQ(two.MonitorFromRect(Rect(-1280, 900, 0, 1000)), nullptr);
    // Index 2 is past the two monitors and throws.
    EXPECT_THROW(two.Monitors(2), EListError);

    const TScreen unmarked(TScreenMetrics{}, {TMonitor{Rect(0, 0, 800, 600), Rect(0, 0, 800, 600)},
                                              TMonitor{Rect(800, 0, 1600, 600), Rect(800, 0, 1600, 600)}});
    // With no monitor marked primary, the first monitor is taken.
    EXPECT_EQ(&unmarked.PrimaryMonitor(), &unmarked.Monitors(0));
}

} // namespace
} // namespace vgl
