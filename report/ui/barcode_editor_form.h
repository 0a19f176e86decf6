#pragma once
// TfrxBarcodeEditorForm: the designer's editor of a barcode view: expression, bar type, options,
// zoom and rotation, with a sample of the code drawn as it would print. Barcode is set before
// ShowModal; OK writes the form's values into it, Cancel leaves it as it was.

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/base_form.h"
#include "report/model/barcode_encoder.h"
#include "report/ui/report_controls.h"

namespace vgl {

class TfrxBarCodeView;
class TfrxCustomDesigner;

class TfrxBarcodeEditorForm : public TfrxBaseForm {
    VGL_CLASS(TfrxBarcodeEditorForm, TfrxBaseForm)
    /// Dialog border, caption "Barcode editor", centred, key preview, hints, client area
    /// 526 × 273, and the controls below with their design texts.
    explicit TfrxBarcodeEditorForm(TComponent* owner);

    /// The edited view.
    TfrxBarCodeView* Barcode = nullptr;
    /// The owner, when it is a designer.
    TfrxCustomDesigner* Designer() const;

    // Handlers (wired to the form's and the controls' events).
    /// Fills the form from Barcode (the 32 type names through the string table; the rotation
    /// button of 90, 180 or 270 degrees, else 0°) and paints the sample.
    void FormShow(TObject* sender);
    /// After OK: the zoom is read first (blanks ignored, "." or "," as decimal separator; a text
    /// that is no number raises EConvertError, with the type and text the sample changed put
    /// back and nothing written), then Expression, BarType, CalcCheckSum, ShowText, Zoom and
    /// Rotation (90, 180, 270 or 0) are written. Otherwise the type and text the sample changed
    /// are put back.
    void FormHide(TObject* sender);
    /// Paints the sample: a temporary view with Barcode's properties, then the chosen type, zoom
    /// 1, the options and rotation of the form, at 0, 0; the paint box is filled white and the
    /// view drawn at scale 1 with its centre at the paint box's centre. EditText shows the
    /// view's text before and after the drawing. Also run by the check boxes and the rotation
    /// buttons.
    void ExamplePBPaint(TObject* sender);
    /// Another type than Barcode's: Barcode takes it, and the sample is painted again.
    void TypeCBChange(TObject* sender);
    /// Barcode's text := the sample text; the sample is painted again.
    void EditTextClick(TObject* sender);
    void EditTextKeyUp(TObject* sender, Word& key, TShiftState shift);
    /// The designer's expression editor on CodeE's text; a non-empty answer replaces it.
    void ExprBtnClick(TObject* sender);
    /// F1 asks for help.
    void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
    /// The texts of keys 3500 to 3511, "1" and "2".
    void UpdateResouces() override;

    TLabel* CodeLbl;
    TfrxComboEdit* CodeE;
    TLabel* TypeLbl;
    TComboBox* TypeCB;
    TBevel* ExampleBvl;
    TPaintBox* ExamplePB;
    TLabel* OptionsLbl;
    TCheckBox* CalcCheckSumCB;
    TCheckBox* ViewTextCB;
    TLabel* ZoomLbl;
    TEdit* ZoomE;
    TUpDown* UpDown1;
    TEdit* EditText;
    TLabel* RotationLbl;
    TRadioButton* Rotation0RB;
    TRadioButton* Rotation90RB;
    TRadioButton* Rotation180RB;
    TRadioButton* Rotation270RB;
    TButton* OkB;
    TButton* CancelB;

private:
    /// The rotation of the checked button: 90, 180, 270 or 0.
    int CheckedRotation() const;

    // Barcode's type and text as FormShow found them: the sample writes both at once.
    TfrxBarcodeType FShownBarType = bcCode39;
    String FShownText;
};

} // namespace vgl
