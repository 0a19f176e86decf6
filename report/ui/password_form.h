#pragma once
// TfrxPasswordForm: asks for a report's password when a password-protected report is opened
// interactively (the password question InitializeReportUi installs).

#include <optional>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/base_form.h"

namespace vgl {

class TfrxReport;

class TfrxPasswordForm : public TfrxBaseForm {
    VGL_CLASS(TfrxPasswordForm, TfrxBaseForm)
    /// Dialog border, centred on the screen, caption "Password", client area 252 × 92; the
    /// controls below. Mirrored for right-to-left reading when the application reads so.
    explicit TfrxPasswordForm(TComponent* owner);

    /// Caption: key "5000"; PasswordL: "5001"; OkB: "1"; CancelB: "2".
    void UpdateResouces() override;

    TLabel* PasswordL;
    /// Shows "*" for every character; first in tab order.
    TEdit* PasswordE;
    TButton* OkB;
    TButton* CancelB;
    /// Where the key picture stands; the picture itself is not drawn.
    TPaintBox* Image1;
};

/// The password question: the password form, owned by nobody, run modally; the text entered when
/// confirmed with OK, none otherwise. Raises EInvalidOperation without a modal runner.
std::optional<String> AskReportPassword(TfrxReport& report);

} // namespace vgl
