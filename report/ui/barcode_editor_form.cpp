/*
 * Builds the barcode editor dialog in code and keeps a live sample of the edited barcode view.
 * FormShow copies Barcode's properties into the controls and records its type and text. The type
 * list and the sample-text box then write into Barcode at once, and every option change repaints a
 * throw-away copy of the view. FormHide either writes all the form's values back after OK or
 * restores the recorded type and text. Barcode must be set before ShowModal, and every handler
 * does nothing while it is null.
 */
#include "report/ui/barcode_editor_form.h"

#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/barcode_view.h"
#include "report/model/report_services.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxBarcodeEditorForm) {}

namespace {

// Looks the key up in the shared string table.
String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

constexpr Word kF1 = 112;

// Creates a control owned and parented by the form, with the given bounds; the caption is set only
// when one is given.
template <class C>
C* Make(TfrxBarcodeEditorForm* form, const char16_t* name, int left, int top, int width, int height,
        const char16_t* caption = nullptr) {
    auto* control = MakeControl<C>(form, form, name, left, top, width, height);
    if (caption)
        control->SetCaption(caption);
    return control;
}

} // namespace

TfrxBarcodeEditorForm::TfrxBarcodeEditorForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetName(u"frxBarcodeEditorForm");
    SetBorderStyle(bsDialog);
    SetCaption(u"Barcode editor");
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetShowHint(true);
    SetClientWidth(526);
    SetClientHeight(273);

    // The left column spans x 8 to 268; the sample area starts at x 276.
    CodeLbl = Make<TLabel>(this, u"CodeLbl", 8, 8, 260, 13, u"Code");
    CodeE = Make<TfrxComboEdit>(this, u"CodeE", 8, 24, 260, 21);
    CodeE->SetText(u"0");
    TypeLbl = Make<TLabel>(this, u"TypeLbl", 8, 52, 260, 13, u"Type of Bar");
    TypeCB = Make<TComboBox>(this, u"TypeCB", 8, 68, 260, 21);
    TypeCB->SetStyle(csDropDownList);

    OptionsLbl = Make<TLabel>(this, u"OptionsLbl", 8, 100, 130, 13, u"Options");
    CalcCheckSumCB = Make<TCheckBox>(this, u"CalcCheckSumCB", 8, 118, 130, 17, u"Calc Checksum ");
    ViewTextCB = Make<TCheckBox>(this, u"ViewTextCB", 8, 138, 130, 17, u"Text");
    ZoomLbl = Make<TLabel>(this, u"ZoomLbl", 8, 164, 40, 13, u"Zoom:");
    ZoomE = Make<TEdit>(this, u"ZoomE", 50, 160, 50, 21);
    // The up-down steps the number in ZoomE, which both start at 1.
    UpDown1 = Make<TUpDown>(this, u"UpDown1", 100, 160, 17, 21);
    UpDown1->SetAssociate(ZoomE);
    UpDown1->SetPosition(1);
    ZoomE->SetText(u"1");
    EditText = Make<TEdit>(this, u"EditText", 8, 190, 260, 21);
    EditText->SetText(u"123456");

    RotationLbl = Make<TLabel>(this, u"RotationLbl", 150, 100, 118, 13, u"Rotation");
    Rotation0RB = Make<TRadioButton>(this, u"Rotation0RB", 150, 118, 118, 17, u"0\u00b0");
    Rotation90RB = Make<TRadioButton>(this, u"Rotation90RB", 150, 138, 118, 17, u"90\u00b0");
    Rotation180RB = Make<TRadioButton>(this, u"Rotation180RB", 150, 158, 118, 17, u"180\u00b0");
    Rotation270RB = Make<TRadioButton>(this, u"Rotation270RB", 150, 178, 118, 17, u"270\u00b0");

    ExampleBvl = Make<TBevel>(this, u"ExampleBvl", 276, 8, 245, 227);
    // The paint box sits 2 pixels inside the bevel: 276+2, 8+2, 245−4 wide, 227−4 high.
    ExamplePB = Make<TPaintBox>(this, u"ExamplePB", 278, 10, 241, 223);

    OkB = MakeButton(this, this, u"OkB", u"OK", 362, 242, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 446, 242, mrCancel);

    // Events are bound through lambdas that capture the form, so the handlers run on this
    // instance.
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnKeyDown = [this](TObject* sender, Word& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    ExamplePB->OnPaint = [this](TObject* sender) { ExamplePBPaint(sender); };
    TypeCB->OnChange = [this](TObject* sender) { TypeCBChange(sender); };
    EditText->OnClick = [this](TObject* sender) { EditTextClick(sender); };
    EditText->OnKeyUp = [this](TObject* sender, Word& key, TShiftState shift) { EditTextKeyUp(sender, key, shift); };
    CodeE->OnButtonClick = [this](TObject* sender) { ExprBtnClick(sender); };
    // Options and rotation do not touch Barcode; they only repaint the sample, which reads them
    // from the controls.
    for (TWinControl* option : std::initializer_list<TWinControl*>{CalcCheckSumCB, ViewTextCB, Rotation0RB,
                                                                   Rotation90RB, Rotation180RB, Rotation270RB})
        option->OnClick = [this](TObject* sender) { ExamplePBPaint(sender); };

    // FormCreate
    if (Application().BiDiMode() == bdRightToLeft)
        FlipChildren(true);
}

TfrxCustomDesigner* TfrxBarcodeEditorForm::Designer() const {
    // Null when the owner is no designer, and ExprBtnClick then does nothing.
    return dynamic_cast<TfrxCustomDesigner*>(Owner());
}

void TfrxBarcodeEditorForm::UpdateResouces() {
    // The base class runs first; these table texts then replace the design-time captions set in
    // the constructor.
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"3500"));
    CodeLbl->SetCaption(Res(u"3501"));
    TypeLbl->SetCaption(Res(u"3502"));
    ZoomLbl->SetCaption(Res(u"3503"));
    OptionsLbl->SetCaption(Res(u"3504"));
    RotationLbl->SetCaption(Res(u"3505"));
    CancelB->SetCaption(Res(u"2"));
    OkB->SetCaption(Res(u"1"));
    CalcCheckSumCB->SetCaption(Res(u"3506"));
    ViewTextCB->SetCaption(Res(u"3507"));
    Rotation0RB->SetCaption(Res(u"3508"));
    Rotation90RB->SetCaption(Res(u"3509"));
    Rotation180RB->SetCaption(Res(u"3510"));
    Rotation270RB->SetCaption(Res(u"3511"));
}

int TfrxBarcodeEditorForm::CheckedRotation() const {
    // Buttons are tested in the order 90, 180, 270, so with none checked the result is 0.
    if (Rotation90RB->Checked())
        return 90;
    if (Rotation180RB->Checked())
        return 180;
    if (Rotation270RB->Checked())
        return 270;
    return 0;
}

void TfrxBarcodeEditorForm::FormShow(TObject*) {
    if (!Barcode)
        return;
    // These are recorded before any handler can change them, so FormHide can undo what the sample
    // wrote.
    FShownBarType = Barcode->BarType();
    FShownText = Barcode->Text();
    TypeCB->Items().Clear();
    // The list is rebuilt on each show. Item i names the type with value i, so ItemIndex converts
    // back to the type with a plain cast.
    for (int type = 0; type < BarcodeTypeCount; ++type)
        TypeCB->Items().Add(Res(BarcodeTypeName(TfrxBarcodeType(type))));
    CodeE->SetText(Barcode->Expression());
    TypeCB->SetItemIndex(int(Barcode->BarType()));
    CalcCheckSumCB->SetChecked(Barcode->CalcCheckSum());
    ViewTextCB->SetChecked(Barcode->ShowText());
    ZoomE->SetText(FloatToStr(Barcode->Zoom()));
    // A rotation other than 90, 180 or 270, for example 45, shows as 0°, and confirming writes 0.
    switch (Barcode->Rotation()) {
    case 90:
        Rotation90RB->SetChecked(true);
        break;
    case 180:
        Rotation180RB->SetChecked(true);
        break;
    case 270:
        Rotation270RB->SetChecked(true);
        break;
    default:
        Rotation0RB->SetChecked(true);
        break;
    }
    // Paints now so the sample matches the values just loaded.
    ExamplePBPaint(ExamplePB);
}

void TfrxBarcodeEditorForm::FormHide(TObject*) {
    if (!Barcode)
        return;
    // The sample wrote the type and the text at once; an edit that is not confirmed changes
    // nothing.
    const auto putBack = [this] {
        Barcode->SetBarType(FShownBarType);
        Barcode->SetText(FShownText);
    };
    // Cancel, closing the window or any result other than OK ends here, keeping only the undo.
    if (ModalResult() != mrOk) {
        putBack();
        return;
    }
    // Read before anything is written: a zoom that is no number leaves the view as it was.
    long double zoom = 0;
    try {
        zoom = TextToFloat(ZoomE->Text());
    } catch (...) {
        putBack();
        throw;
    }
    Barcode->SetExpression(CodeE->Text());
    // With no type chosen (index −1), the view keeps its type.
    if (TypeCB->ItemIndex() >= 0)
        Barcode->SetBarType(TfrxBarcodeType(TypeCB->ItemIndex()));
    Barcode->SetCalcCheckSum(CalcCheckSumCB->Checked());
    Barcode->SetShowText(ViewTextCB->Checked());
    Barcode->SetZoom(zoom);
    Barcode->SetRotation(CheckedRotation());
}

void TfrxBarcodeEditorForm::ExamplePBPaint(TObject*) {
    if (!Barcode)
        return;
    // The sample has no owner and is freed on return. Drawing it never changes Barcode.
    auto sample = std::make_unique<TfrxBarCodeView>(nullptr);
    sample->Assign(Barcode);
    if (TypeCB->ItemIndex() >= 0)
        sample->SetBarType(TfrxBarcodeType(TypeCB->ItemIndex()));
    // The sample always draws at zoom 1, whatever ZoomE holds.
    sample->SetZoom(1);
    sample->SetShowText(ViewTextCB->Checked());
    // The text comes from Barcode because EditTextClick stores the typed text there.
    sample->SetText(Barcode->Text());
    sample->SetLeft(0);
    sample->SetTop(0);
    sample->SetRotation(CheckedRotation());
    sample->SetCalcCheckSum(CalcCheckSumCB->Checked());
    EditText->SetText(sample->Text());

    TCanvas& canvas = ExamplePB->Canvas();
    const int width = ExamplePB->Width(), height = ExamplePB->Height();
    canvas.Brush().SetColor(clWhite);
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(Rect(0, 0, width, height));
    // The view takes its size as it draws: a drawing aside gives it, then the centred one.
    {
        // The 1×1 scratch bitmap keeps the sizing pass off screen.
        TBitmap scratch(1, 1);
        TCanvas measure(&scratch);
        sample->Draw(measure, 1, 1, 0, 0);
    }
    // Worked example: in the 241×223 box, a view 121 wide and 60 high is drawn at left (241−121)/2
    // = 60 and top (223−60)/2 = 81.
    sample->Draw(canvas, 1, 1, (width - sample->Width()) / 2, (height - sample->Height()) / 2);
    EditText->SetText(sample->Text());
}

void TfrxBarcodeEditorForm::TypeCBChange(TObject*) {
    // When the chosen type already matches Barcode's, such as after FormShow sets the index,
    // nothing is written or repainted.
    if (!Barcode || TypeCB->ItemIndex() < 0 || TypeCB->ItemIndex() == int(Barcode->BarType()))
        return;
    Barcode->SetBarType(TfrxBarcodeType(TypeCB->ItemIndex()));
    ExamplePBPaint(ExamplePB);
}

void TfrxBarcodeEditorForm::EditTextClick(TObject*) {
    if (!Barcode)
        return;
    // This writes straight into Barcode; FormHide restores the recorded text unless the dialog
    // ends with OK.
    Barcode->SetText(EditText->Text());
    ExamplePBPaint(ExamplePB);
}

void TfrxBarcodeEditorForm::EditTextKeyUp(TObject* sender, Word&, TShiftState) {
    // Each key release re-reads the whole box, so the sample follows typing as it happens.
    EditTextClick(sender);
}

void TfrxBarcodeEditorForm::ExprBtnClick(TObject*) {
    TfrxCustomDesigner* designer = Designer();
    if (!designer)
        return;
    // The designer's expression editor starts from the current code text; an empty answer keeps
    // that text.
    const String expression = designer->InsertExpression(CodeE->Text());
    if (!expression.empty())
        CodeE->SetText(expression);
}

void TfrxBarcodeEditorForm::FormKeyDown(TObject*, Word& key, TShiftState) {
    // Other keys pass through untouched.
    if (key == kF1)
        frxResourcesInstance().Help(this);
}

} // namespace vgl
