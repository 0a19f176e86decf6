/*
 * Builds the password dialog's controls in code and runs it as a modal question. The constructor
 * places the hidden-text edit, its label, the OK and Cancel buttons and the picture placeholder,
 * with English captions. UpdateResouces then swaps those captions for resource texts.
 * AskReportPassword creates the form through CreateBaseForm, shows it modally and reads the edit
 * only when OK closed it.
 */
#include "report/ui/password_form.h"

#include <memory>

#include "platform/rtl/reflection_builder.h"
#include "report/foundation/resource_strings.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPasswordForm) {}

namespace {

// Looks a text up by key in the shared resource store, for the captions UpdateResouces sets.
String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

} // namespace

TfrxPasswordForm::TfrxPasswordForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetName(u"frxPasswordForm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetCaption(u"Password");
    SetClientWidth(252);
    SetClientHeight(92);

    PasswordE = new TEdit(this);
    PasswordE->SetName(u"PasswordE");
    PasswordE->SetParent(this);
    PasswordE->SetBounds(48, 28, 193, 21);
    PasswordE->SetPasswordChar(u'*');
    PasswordE->SetTabOrder(0);

    PasswordL = new TLabel(this);
    PasswordL->SetName(u"PasswordL");
    PasswordL->SetParent(this);
    PasswordL->SetBounds(48, 10, 193, 13);
    PasswordL->SetCaption(u"Enter the password:");

    // The buttons carry mrOk and mrCancel as their results, and AskReportPassword returns text
    // only for mrOk.
    OkB = MakeButton(this, this, u"OkB", u"OK", 86, 60, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 166, 60, mrCancel);

    Image1 = new TPaintBox(this);
    Image1->SetName(u"Image1");
    Image1->SetParent(this);
    Image1->SetBounds(8, 10, 32, 32);

    // FormCreate
    if (Application().BiDiMode() == bdRightToLeft)
        FlipChildren(true);
}

void TfrxPasswordForm::UpdateResouces() {
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"5000"));
    PasswordL->SetCaption(Res(u"5001"));
    OkB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
}

std::optional<String> AskReportPassword(TfrxReport&) {
    // The unique_ptr frees the form on both returns, so the edit's text is read before the form
    // goes.
    std::unique_ptr<TfrxPasswordForm> form(CreateBaseForm<TfrxPasswordForm>(nullptr));
    if (form->ShowModal() != mrOk)
        return std::nullopt;
    return form->PasswordE->Text();
}

} // namespace vgl
