#pragma once
// The progress window of report runs, exports and print jobs: a message, a bar and a cancel
// button on a borderless 271 × 101 form. While it exists the form that was active when it was
// made is disabled, so the user cannot start anything else there.

#include "report/foundation/base_form.h"

namespace vgl {

class TButton;
class TLabel;
class TPanel;
class TProgressBar;

class TfrxProgress : public TfrxBaseForm {
    VGL_CLASS(TfrxProgress, TfrxBaseForm)
    /// Remembers the active form (ActiveForm) and disables it; bar 0..100, Position 0; the
    /// controls mirrored when the form reads right to left.
    explicit TfrxProgress(TComponent* owner);
    /// Enables the remembered form again, unless it was freed meanwhile.
    ~TfrxProgress() override;

    /// Starts a run: Terminated false; the cancel button shown when `canceled`; ShowProgress
    /// `progress`; bar 0..maxValue at 0; Message `msg`; shown. With two or more monitors the
    /// window is centred on the remembered form, else on the work area of the monitor of a
    /// visible main form, else on the primary monitor's work area.
    void Execute(int maxValue, const String& msg, bool canceled, bool progress);
    /// Position + 1 while Position lies in the bar's range below its maximum.
    void Tick();
    /// Position 0.
    void Reset() { SetPosition(0); }

    /// The run's position (the bar shows it within its range). Hides the form's placement of
    /// the same name: the window is placed by Execute.
    int Position() const { return FPosition; }
    void SetPosition(int value);
    const String& Message() const { return FMessage; }
    void SetMessage(const String& value);
    /// The bar shows; the message's top is 15 with the bar, 35 without.
    bool ShowProgress() const { return FProgress; }
    void SetShowProgress(bool value);
    /// The user cancelled; setting it true closes (hides) the window.
    bool Terminated() const { return FTerminated; }
    void SetTerminated(bool value);
    /// The form disabled at creation; none when there was none or it was freed.
    TCustomForm* RememberedForm() const { return FActiveForm; }

    /// Hiding enables the remembered form again.
    void SetVisible(bool value) override;
    /// The cancel button reads resource text 2.
    void UpdateResouces() override;

    TPanel* Panel1;
    TLabel* LMessage;
    TProgressBar* Bar;
    TButton* CancelB;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void EnableRememberedForm();

    TCustomForm* FActiveForm = nullptr;
    bool FTerminated = false;
    int FPosition = 0;
    String FMessage;
    bool FProgress = true;
};

} // namespace vgl
