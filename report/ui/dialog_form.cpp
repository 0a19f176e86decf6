/*
 * Builds the window behind a dialog page and keeps a record of its window state. The constructor
 * reads the thread-safe mark and the dialog page from the owner, but the base form itself gets no
 * owner. CreateHandle and DestroyHandle hand DoCreateHandle and DoDestroyHandle to RunInGuiThread
 * only when the Allocated flag has to change. SetVisible makes that state before showing.
 */
#include "report/ui/dialog_form.h"

#include "platform/rtl/reflection_builder.h"
#include "report/foundation/gui_thread.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxDialogForm) {}

// The owner is only read, for its Tag and to find the dialog page. The base form is made with no
// owner, so no component tree owns the form.
TfrxDialogForm::TfrxDialogForm(TComponent* owner) : TfrxBaseForm(nullptr) {
    if (owner) {
        FThreadSafe = owner->Tag() == frxThreadSafeDialogTag;
        FDialogPageControl = dynamic_cast<TfrxDialogPage*>(owner);
    }
    // A thread-safe form is built without its design values.
    if (!FThreadSafe) {
        SetCaption(u" ");
        SetClientWidth(116);
        SetClientHeight(59);
        Font().SetName(u"Tahoma");
        Font().SetHeight(-11);
        SetKeyPreview(true);
        OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    }
    CreateHandle();
}

TfrxDialogForm::~TfrxDialogForm() {
    try {
        DestroyHandle();
    } catch (...) {
        // Nothing to report to from a destructor; the window state goes with the form.
    }
}

void TfrxDialogForm::CreateHandle() {
    // Allocated is tested on the calling thread, before the GUI thread is asked to do anything, so
    // a second call does no work.
    if (!FWindow.Allocated)
        RunInGuiThread([this] { DoCreateHandle(); });
}

void TfrxDialogForm::DestroyHandle() {
    if (FWindow.Allocated)
        RunInGuiThread([this] { DoDestroyHandle(); });
}

void TfrxDialogForm::DoCreateHandle() {
    FWindow.Allocated = true;
    FWindow.Thread = std::this_thread::get_id();
}

void TfrxDialogForm::DoDestroyHandle() {
    FWindow.Allocated = false;
    FWindow.Thread = std::this_thread::get_id();
}

void TfrxDialogForm::WMExitSizeMove() {
    if (OnModify)
        OnModify(this);
}

void TfrxDialogForm::FormCloseQuery(TObject*, bool& canClose) {
    canClose = false;
}

void TfrxDialogForm::SetParent(TWinControl* parent) {
    // The bounds are taken before the base SetParent and put back after it, so the change of
    // parent leaves the form's rectangle as it was.
    const TRect bounds = BoundsRect();
    TfrxBaseForm::SetParent(parent);
    SetBoundsRect(bounds);
}

void TfrxDialogForm::SetVisible(bool value) {
    if (value)
        CreateHandle();
    TfrxBaseForm::SetVisible(value);
}

void TfrxDialogForm::UpdateFormPPI(int newPPI) {
    TfrxBaseForm::UpdateFormPPI(newPPI);
    if (FDialogPageControl)
        FDialogPageControl->UpdateDialogPPI(newPPI);
}

std::unique_ptr<TForm> MakeDialogForm(TfrxDialogPage& page) {
    return std::unique_ptr<TForm>(CreateBaseForm<TfrxDialogForm>(&page));
}

} // namespace vgl
