#pragma once
// TfrxInheritErrorForm: asks what to do when a report made to inherit a template has objects
// with the same names as the template (the inheritance question InitializeReportUi installs).

#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/graphics/image_list.h"
#include "report/foundation/base_form.h"
#include "report/model/report_inheritance.h"

namespace vgl {

class TfrxInheritErrorForm : public TfrxBaseForm {
    VGL_CLASS(TfrxInheritErrorForm, TfrxBaseForm)
    /// Dialog border, centred on the screen, caption "Error", client area 256 × 152; the
    /// controls below, DeleteRB checked. Mirrored for right-to-left reading when the application
    /// reads so.
    explicit TfrxInheritErrorForm(TComponent* owner);

    /// Caption: key "6000"; OkB: "1"; CancelB: "2"; MessageL: "6001"; DeleteRB: "6002";
    /// RenameRB: "6003".
    void UpdateResouces() override;
    /// Fills the paint box with its colour and draws image 0 of ImageList1 centred in it.
    void PaintBox1Paint(TObject* sender);

    /// Word-wrapped.
    TLabel* MessageL;
    TRadioButton* DeleteRB;
    TRadioButton* RenameRB;
    TButton* OkB;
    TButton* CancelB;
    /// 32 × 32.
    TPaintBox* PaintBox1;
    /// 32 × 32 images; image 0 is the error symbol (a placeholder picture).
    std::unique_ptr<TImageList> ImageList1;
};

/// The inheritance question: the inherit-error form, owned by nobody, run modally. Cancel (or a
/// run closed otherwise) answers Cancel; OK deletes the duplicates when DeleteRB is checked and
/// renames them otherwise. Raises EInvalidOperation without a modal runner.
TfrxInheritAnswer AskInheritDuplicates(TfrxReport& report);

} // namespace vgl
