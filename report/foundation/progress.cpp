/*
 * Builds the progress window's controls in code and disables the form that was active at creation,
 * enabling it again when the window hides or is destroyed; a free notification clears that form's
 * pointer if it is freed first. Execute resets the state for a run and centres the window,
 * SetPosition and Tick move the bar, and cancelling sets Terminated and closes the window.
 */
#include "report/foundation/progress.h"

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxProgress) {}

namespace {

constexpr int kMessageTopWithBar = 15;
constexpr int kMessageTopAlone = 35;

} // namespace

TfrxProgress::TfrxProgress(TComponent* owner) : TfrxBaseForm(owner) {
    SetBorderStyle(bsNone);
    TCustomForm::SetPosition(poScreenCenter);
    SetBounds(0, 0, 271, 101);
    Panel1 = new TPanel(this);
    Panel1->SetName(u"Panel1");
    Panel1->SetParent(this);
    Panel1->SetAlign(alClient);
    LMessage = new TLabel(this);
    LMessage->SetName(u"LMessage");
    LMessage->SetAutoSize(false);
    LMessage->SetParent(Panel1);
    // The message starts at the top used with the bar, because the bar shows by default;
    // SetShowProgress moves it to 35 when the bar is hidden.
    LMessage->SetBounds(12, kMessageTopWithBar, 180, 13);
    Bar = new TProgressBar(this);
    Bar->SetName(u"Bar");
    Bar->SetParent(Panel1);
    Bar->SetBounds(12, 36, 247, 16);
    CancelB = new TButton(this);
    CancelB->SetName(u"CancelB");
    CancelB->SetParent(Panel1);
    CancelB->SetBounds(98, 64, 75, 25);
    CancelB->SetCaption(u"Cancel");
    CancelB->SetCancel(true);
    // Clicking Cancel, or pressing Escape since it is the cancel button, sets Terminated, which
    // closes the window.
    CancelB->OnClick = [this](TObject*) { SetTerminated(true); };

    FActiveForm = ActiveForm();
    // When this window is already the active form, nothing is remembered, so the window never
    // disables itself.
    if (FActiveForm == this)
        FActiveForm = nullptr;
    if (FActiveForm) {
        // Freed before this window, the form must not be touched again: the notification
        // forgets it.
        FActiveForm->FreeNotification(this);
        FActiveForm->SetEnabled(false);
    }
    Bar->SetMin(0);
    Bar->SetMax(100);
    SetPosition(0);
    if (UseRightToLeftAlignment())
        FlipChildren(true);
}

TfrxProgress::~TfrxProgress() {
    // FActiveForm is null once the remembered form has been freed, so a freed form is never
    // enabled or unregistered.
    EnableRememberedForm();
    if (FActiveForm)
        FActiveForm->RemoveFreeNotification(this);
    FActiveForm = nullptr;
}

void TfrxProgress::EnableRememberedForm() {
    if (FActiveForm)
        FActiveForm->SetEnabled(true);
}

void TfrxProgress::Notification(TComponent* component, TOperation operation) {
    TfrxBaseForm::Notification(component, operation);
    if (operation == opRemove && component == FActiveForm)
        FActiveForm = nullptr;
}

void TfrxProgress::Execute(int maxValue, const String& msg, bool canceled, bool progress) {
    FTerminated = false;
    CancelB->SetVisible(canceled);
    SetShowProgress(progress);
    Bar->SetMin(0);
    Bar->SetMax(maxValue);
    SetPosition(0);
    SetMessage(msg);
    Show();
    const auto screen = Screen();
    TRect area = screen->PrimaryMonitor().WorkareaRect;
    if (screen->MonitorCount() >= 2 && FActiveForm) {
        // Example: a remembered form at (100,100)-(900,700) puts the window's left at 100 + (800 -
        // 271) / 2 = 364 and its top at 100 + (600 - 101) / 2 = 349.
        area = FActiveForm->BoundsRect();
    } else if (TCustomForm* main = Application().MainForm(); main && main->Visible()) {
        if (const TMonitor* monitor = screen->MonitorFromRect(main->BoundsRect()))
            area = monitor->WorkareaRect;
    }
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
}

void TfrxProgress::SetPosition(int value) {
    FPosition = value;
    Bar->SetPosition(value);
}

void TfrxProgress::Tick() {
    // Example: with bar 0..10, position 9 becomes 10 and then stays there; a position below Min
    // never advances.
    if (FPosition >= Bar->Min() && FPosition < Bar->Max())
        SetPosition(FPosition + 1);
}

void TfrxProgress::SetMessage(const String& value) {
    FMessage = value;
    LMessage->SetCaption(value);
}

void TfrxProgress::SetShowProgress(bool value) {
    FProgress = value;
    Bar->SetVisible(value);
    LMessage->SetTop(value ? kMessageTopWithBar : kMessageTopAlone);
}

void TfrxProgress::SetTerminated(bool value) {
    FTerminated = value;
    if (value)
        Close();
}

void TfrxProgress::SetVisible(bool value) {
    // Visible() is read before the base call changes it, so only a real change from shown to
    // hidden enables the form again; showing does not disable it again.
    const bool hiding = !value && Visible();
    TfrxBaseForm::SetVisible(value);
    if (hiding)
        EnableRememberedForm();
}

void TfrxProgress::UpdateResouces() {
    // Replaces the fixed "Cancel" caption set in the constructor.
    CancelB->SetCaption(frxResourceText(2));
}

} // namespace vgl
