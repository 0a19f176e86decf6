#include "report/ui/password_form.h"

#include <memory>

#include "platform/rtl/reflection_builder.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPasswordForm) {}

namespace {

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

    OkB = new TButton(this);
    OkB->SetName(u"OkB");
    OkB->SetParent(this);
    OkB->SetBounds(86, 60, 75, 25);
    OkB->SetCaption(u"OK");
    OkB->SetDefault(true);
    OkB->SetModalResult(mrOk);

    CancelB = new TButton(this);
    CancelB->SetName(u"CancelB");
    CancelB->SetParent(this);
    CancelB->SetBounds(166, 60, 75, 25);
    CancelB->SetCaption(u"Cancel");
    CancelB->SetCancel(true);
    CancelB->SetModalResult(mrCancel);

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
    std::unique_ptr<TfrxPasswordForm> form(CreateBaseForm<TfrxPasswordForm>(nullptr));
    if (form->ShowModal() != mrOk)
        return std::nullopt;
    return form->PasswordE->Text();
}

} // namespace vgl
