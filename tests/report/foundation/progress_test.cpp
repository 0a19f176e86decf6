// The progress window: where it is placed, its message and bar, cancelling, and the form it
// disables while it exists (also when that form is freed first).

#include "report/foundation/progress.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

std::unique_ptr<TfrxProgress> MakeProgress() {
    return std::unique_ptr<TfrxProgress>(CreateBaseForm<TfrxProgress>(nullptr));
}

// A laptop panel left of the primary monitor, which has a task bar at the bottom.
const std::vector<TMonitor> kTwoMonitors = {
    TMonitor{Rect(-1280, 0, 0, 800), Rect(-1280, 0, 0, 760)},
    TMonitor{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040), true},
};
const std::vector<TMonitor> kOneMonitor = {TMonitor{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040), true}};

struct TCentreCase {
    const char* Name;
    const std::vector<TMonitor>* Monitors;
    std::optional<TRect> ActiveForm; // a form shown before the window is made
    bool MainFormIsTheActiveOne;
    TRect Expected; // the 271 × 101 window
};

const TCentreCase kCentreCases[] = {
    {"OneMonitorAlone", &kOneMonitor, std::nullopt, false, Rect(824, 469, 1095, 570)},
    {"OneMonitorIgnoresTheActiveForm", &kOneMonitor, Rect(0, 0, 400, 300), false, Rect(824, 469, 1095, 570)},
    {"OneMonitorMainFormsWorkArea", &kOneMonitor, Rect(10, 10, 400, 300), true, Rect(824, 469, 1095, 570)},
    {"TwoMonitorsOnTheActiveForm", &kTwoMonitors, Rect(-1000, 100, -600, 400), false, Rect(-936, 199, -665, 300)},
    {"TwoMonitorsOnTheActiveMainForm", &kTwoMonitors, Rect(-1000, 100, -600, 400), true, Rect(-936, 199, -665, 300)},
    {"TwoMonitorsWithoutFormsOnThePrimary", &kTwoMonitors, std::nullopt, false, Rect(824, 469, 1095, 570)},
};

class ProgressCentring : public ::testing::TestWithParam<TCentreCase> {};

TEST_P(ProgressCentring, ExecutePlacesTheWindow) {
    const TCentreCase& row = GetParam();
    const auto before = SetScreen(std::make_shared<TScreen>(TScreenMetrics{}, *row.Monitors));
    TForm active(nullptr);
    if (row.ActiveForm) {
        active.SetBoundsRect(*row.ActiveForm);
        active.Show();
    }
    if (row.MainFormIsTheActiveOne)
        Application().SetMainForm(&active);
    {
        const auto progress = MakeProgress();
        progress->Execute(10, u"Working", true, true);
        EXPECT_EQ(progress->BoundsRect(), row.Expected);
        EXPECT_EQ(ActiveForm(), progress.get());
    }
    Application().SetMainForm(nullptr);
    SetScreen(before);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressCentring, ::testing::ValuesIn(kCentreCases), test::RowName());

TEST(Progress, TheMainFormsMonitorWithoutAnActiveForm) {
    // The main form is visible but another window is active that the progress window does not
    // know (made after it): the work area of the main form's monitor.
    const auto before = SetScreen(std::make_shared<TScreen>(TScreenMetrics{}, kTwoMonitors));
    TForm main(nullptr);
    main.SetBoundsRect(Rect(-1200, 50, -400, 600));
    Application().SetMainForm(&main);
    {
        const auto progress = MakeProgress();
        main.Show();
        progress->Execute(0, u"", false, false);
        EXPECT_EQ(progress->BoundsRect(), Rect(-776, 329, -505, 430)); // inside (-1280, 0, 0, 760)
    }
    Application().SetMainForm(nullptr);
    SetScreen(before);
}

TEST(Progress, MessageBarTickAndReset) {
    InitializeReportFoundation();
    const auto progress = MakeProgress();
    EXPECT_EQ(progress->BoundsRect().Width(), 271);
    EXPECT_EQ(progress->Height(), 101);
    EXPECT_EQ(progress->BorderStyle(), bsNone);
    EXPECT_EQ(progress->CancelB->Caption(), u"Cancel");
    frxResourcesInstance().AddW(u"2", u"Abbrechen"); // a language file loaded later
    EXPECT_EQ(MakeProgress()->CancelB->Caption(), u"Abbrechen");
    frxResourcesInstance().AddW(u"2", u"Cancel");
    progress->Execute(3, u"Exporting page 1", false, true);
    EXPECT_FALSE(progress->CancelB->Visible());
    EXPECT_TRUE(progress->Bar->Visible());
    EXPECT_EQ(progress->LMessage->Top(), 15);
    EXPECT_EQ(progress->LMessage->Caption(), u"Exporting page 1");
    EXPECT_EQ(progress->Bar->Max(), 3);
    for (int i = 0; i < 5; ++i)
        progress->Tick();
    EXPECT_EQ(progress->Position(), 3); // at the maximum Tick leaves it
    EXPECT_EQ(progress->Bar->Position(), 3);
    progress->Reset();
    EXPECT_EQ(progress->Position(), 0);
    progress->SetPosition(-2); // outside the bar's range: Tick does nothing
    progress->Tick();
    EXPECT_EQ(progress->Position(), -2);
    progress->SetShowProgress(false);
    EXPECT_FALSE(progress->Bar->Visible());
    EXPECT_EQ(progress->LMessage->Top(), 35);
    progress->SetMessage(u"Printing page 2");
    EXPECT_EQ(progress->Message(), u"Printing page 2");
}

TEST(Progress, CancelSetsTerminatedHidesAndEnablesTheRememberedForm) {
    TForm owner(nullptr);
    owner.Show();
    const auto progress = MakeProgress();
    EXPECT_EQ(progress->RememberedForm(), &owner);
    EXPECT_FALSE(owner.Enabled());
    progress->Execute(10, u"Preparing page 1", true, true);
    EXPECT_FALSE(progress->Terminated());
    ASSERT_TRUE(progress->CancelB->Visible());
    progress->CancelB->Click();
    EXPECT_TRUE(progress->Terminated());
    EXPECT_FALSE(progress->Visible());
    EXPECT_TRUE(owner.Enabled());
    EXPECT_EQ(ActiveForm(), &owner);
    progress->Execute(10, u"again", true, true); // a new run starts untouched
    EXPECT_FALSE(progress->Terminated());
}

TEST(Progress, TheRememberedFormIsEnabledAtTheEndAndMayBeFreedFirst) {
    auto* owner = new TForm(nullptr);
    owner->Show();
    {
        const auto progress = MakeProgress();
        progress->Execute(5, u"", true, true);
        EXPECT_FALSE(owner->Enabled());
    }
    EXPECT_TRUE(owner->Enabled());

    const auto progress = MakeProgress();
    EXPECT_FALSE(owner->Enabled());
    delete owner; // freed while the window runs
    EXPECT_EQ(progress->RememberedForm(), nullptr);
    progress->Execute(5, u"", true, true);
    progress->Hide(); // must not touch the freed form (AddressSanitizer watches)
}

TEST(Progress, ControlsAreMirroredForRightToLeftReading) {
    Application().SetBiDiMode(bdRightToLeft);
    const auto progress = MakeProgress();
    Application().SetBiDiMode(bdLeftToRight);
    const int width = progress->Panel1->ClientWidth();
    EXPECT_EQ(progress->LMessage->Left(), width - 12 - progress->LMessage->Width());
    const auto plain = MakeProgress();
    EXPECT_EQ(plain->LMessage->Left(), 12);
}

} // namespace
} // namespace vgl
