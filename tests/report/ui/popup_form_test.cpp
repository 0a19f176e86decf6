/*
 * Checks the popup form: which points inside its 100 × 50 bounds count as sizing borders, how it
 * looks by default, and when it frees itself. A table of hit cases drives one parameterized test.
 * The remaining tests show two things. Leaving the popup, by activating another form or by hiding
 * it, hides it at once but frees it only once the message queue is processed. A close with a modal
 * result leaves it alive for the caller to delete.
 */
#include "report/ui/popup_form.h"

#include <gtest/gtest.h>

#include "platform/controls/forms.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// One hit-test row: the row's label, whether the popup may be resized, a point in the form's own
// coordinates and the hit code expected there.
struct THitCase {
    const char* Name;
    bool Resizable;
    int X, Y;
    int Answer;
};

class PopupHitTest : public ::testing::TestWithParam<THitCase> {};

// The popup is 100 × 50.
TEST_P(PopupHitTest, SizesAtTheRightAndBottomEdgesWhenResizable) {
    const THitCase& c = GetParam();
    TfrxPopupForm* popup = CreateBaseForm<TfrxPopupForm>(nullptr);
    // The form sits at 10,10, but the table's points are relative to the form: X 99 is its last
    // column and X 100 is already outside.
    popup->SetBounds(10, 10, 100, 50);
    popup->SetResizable(c.Resizable);
    EXPECT_EQ(popup->HitTest(c.X, c.Y), c.Answer);
    delete popup;
}

// The rows show a 4-pixel sizing band on the right and bottom only: X 96..99 give HTRIGHT while 95
// is client, Y 46 gives HTBOTTOM, and 97,48 lies in both bands, so it gives HTBOTTOMRIGHT.
const THitCase kHitCases[] = {
    {"Inside", true, 50, 20, HTCLIENT},
    {"RightBorder", true, 96, 20, HTRIGHT},
    {"LastColumn", true, 99, 20, HTRIGHT},
    {"JustLeftOfTheBorder", true, 95, 20, HTCLIENT},
    {"BottomBorder", true, 50, 46, HTBOTTOM},
    {"Corner", true, 97, 48, HTBOTTOMRIGHT},
    {"LeftAndTopEdgesDoNotSize", true, 0, 0, HTCLIENT},
    {"NotResizable", false, 97, 48, HTCLIENT},
    {"Outside", true, 100, 20, HTNOWHERE},
};
INSTANTIATE_TEST_SUITE_P(Rows, PopupHitTest, ::testing::ValuesIn(kHitCases), test::RowName());

TEST(PopupForm, IsBorderlessWithItsFontAndResizingRunsTheResizeHandling) {
    TfrxPopupForm* popup = CreateBaseForm<TfrxPopupForm>(nullptr);
    EXPECT_EQ(popup->BorderStyle(), bsNone);
    EXPECT_EQ(popup->Font().GetName(), u"Tahoma");
    EXPECT_EQ(popup->Font().GetHeight(), -11);
    EXPECT_FALSE(popup->Resizable());
    int resized = 0;
    popup->OnResize = [&](TObject*) { ++resized; };
    // Switching to resizable must raise OnResize exactly once, so the resize handling runs a
    // single time.
    popup->SetResizable(true);
    EXPECT_EQ(resized, 1);
    delete popup;
}

TEST(PopupForm, WorkingElsewhereClosesAndFreesIt) {
    TForm main(nullptr);
    main.Show();
    TfrxPopupForm* popup = CreateBaseForm<TfrxPopupForm>(&main);
    bool freed = false;
    popup->OnDestroy = [&](TObject*) { freed = true; };
    int hidden = 0;
    popup->OnHide = [&](TObject*) { ++hidden; };
    popup->Show();
    ActivateForm(&main); // a click into the main window
    EXPECT_FALSE(popup->Visible());
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(freed); // never inside the event that closed it
    // The release was only queued while the popup was hidden; processing messages runs it.
    Application().ProcessMessages();
    EXPECT_TRUE(freed);
    // The popup was main's only owned component, so freeing it takes it out of main's list.
    EXPECT_EQ(main.ComponentCount(), 0);

    popup = CreateBaseForm<TfrxPopupForm>(&main);
    freed = false;
    popup->OnDestroy = [&](TObject*) { freed = true; };
    popup->Show();
    popup->Hide(); // hiding it is leaving it as well
    Application().ProcessMessages();
    EXPECT_TRUE(freed);
    main.Hide();
}

TEST(PopupForm, ClosedWithAModalResultItStays) {
    TfrxPopupForm* popup = CreateBaseForm<TfrxPopupForm>(nullptr);
    bool freed = false;
    popup->OnDestroy = [&](TObject*) { freed = true; };
    popup->Show();
    // With a modal result set, Close hides the popup but does not free it, so the test deletes it
    // itself.
    popup->SetModalResult(mrOk);
    popup->Close();
    Application().ProcessMessages();
    EXPECT_FALSE(freed);
    EXPECT_FALSE(popup->Visible());
    delete popup;
}

} // namespace
} // namespace vgl
