/*
 * Builds the dialog that asks whether duplicate objects between a base report and an inherited one
 * are deleted or renamed. The constructor lays out the label, two radio buttons, OK and Cancel,
 * and a paint box. It draws an error symbol into a masked image list, which PaintBox1Paint centres
 * in the box. UpdateResouces replaces the built-in English texts with the resource strings.
 * AskInheritDuplicates runs the form modally and maps the closing result and the checked button to
 * an answer.
 */
#include "report/ui/inherit_error_form.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/resource_strings.h"
#include "report/ui/form_controls.h"

namespace vgl {

// Registers the form class with the reflection system, with no published properties of its own.
VGL_DEFINE_CLASS(TfrxInheritErrorForm) {}

namespace {

// Resource text for a key of the report resource table.
String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

constexpr int kImageSize = 32;

// Colour painted around the symbol and given to AddMasked, so those pixels draw as transparent.
constexpr TColor kMask = clFuchsia;

/// The error symbol: a red disc with a white cross, transparent around it.
std::unique_ptr<TBitmap> ErrorSymbol() {
    auto bitmap = std::make_unique<TBitmap>(kImageSize, kImageSize);
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().SetColor(kMask);
    // The whole bitmap is filled with the mask colour first; only the disc and cross remain
    // opaque.
    canvas.FillRect(Rect(0, 0, kImageSize, kImageSize));
    canvas.Brush().SetColor(clRed);
    canvas.Pen().SetColor(clMaroon);
    // Inset by one pixel so the maroon outline fits inside the 32-pixel bitmap.
    canvas.Ellipse(Rect(1, 1, kImageSize - 1, kImageSize - 1));
    canvas.Pen().SetColor(clWhite);
    canvas.Pen().SetWidth(4);
    // Two 4-pixel white diagonals from 10 to 22 on each axis form the cross.
    canvas.MoveTo(10, 10);
    canvas.LineTo(kImageSize - 10, kImageSize - 10);
    canvas.MoveTo(kImageSize - 10, 10);
    canvas.LineTo(10, kImageSize - 10);
    return bitmap;
}

} // namespace

TfrxInheritErrorForm::TfrxInheritErrorForm(TComponent* owner)
    : TfrxBaseForm(owner), ImageList1(std::make_unique<TImageList>(kImageSize, kImageSize)) {
    SetName(u"frxInheritErrorForm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetCaption(u"Error");
    SetClientWidth(256);
    SetClientHeight(152);

    // Controls are created with the form as owner and parent; only the image list is held by a
    // smart pointer.
    MessageL = new TLabel(this);
    MessageL->SetName(u"MessageL");
    MessageL->SetParent(this);
    MessageL->SetBounds(52, 12, 196, 42);
    MessageL->SetWordWrap(true);
    MessageL->SetCaption(u"Base and inherited reports have duplicate objects. What should we do?");

    DeleteRB = new TRadioButton(this);
    DeleteRB->SetName(u"DeleteRB");
    DeleteRB->SetParent(this);
    DeleteRB->SetBounds(52, 62, 196, 17);
    DeleteRB->SetCaption(u"Delete duplicates");
    // Delete is the default, so OK without any other choice deletes the duplicates.
    DeleteRB->SetChecked(true);

    RenameRB = new TRadioButton(this);
    RenameRB->SetName(u"RenameRB");
    RenameRB->SetParent(this);
    RenameRB->SetBounds(52, 84, 196, 17);
    RenameRB->SetCaption(u"Rename duplicates");

    OkB = MakeButton(this, this, u"OkB", u"OK", 92, 118, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 173, 118, mrCancel);

    PaintBox1 = new TPaintBox(this);
    PaintBox1->SetName(u"PaintBox1");
    PaintBox1->SetParent(this);
    PaintBox1->SetBounds(10, 12, kImageSize, kImageSize);
    PaintBox1->OnPaint = [this](TObject* sender) { PaintBox1Paint(sender); };

    // The temporary bitmap is copied into the list as image 0 and then freed.
    ImageList1->AddMasked(*ErrorSymbol(), kMask);

    // FormCreate
    if (Application().BiDiMode() == bdRightToLeft)
        FlipChildren(true);
}

void TfrxInheritErrorForm::UpdateResouces() {
    // The base runs first, then each caption is replaced by its resource key.
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"6000"));
    OkB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
    MessageL->SetCaption(Res(u"6001"));
    DeleteRB->SetCaption(Res(u"6002"));
    RenameRB->SetCaption(Res(u"6003"));
}

void TfrxInheritErrorForm::PaintBox1Paint(TObject*) {
    TCanvas& canvas = PaintBox1->Canvas();
    canvas.Brush().SetColor(PaintBox1->Color());
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(Rect(0, 0, PaintBox1->Width(), PaintBox1->Height()));
    // Centring offset is (32 − 32) / 2 = 0 at the sizes set here, and it still centres if the box
    // is resized.
    ImageList1->Draw(canvas, (PaintBox1->Width() - ImageList1->Width()) / 2,
                     (PaintBox1->Height() - ImageList1->Height()) / 2, 0);
}

TfrxInheritAnswer AskInheritDuplicates(TfrxReport&) {
    std::unique_ptr<TfrxInheritErrorForm> form(CreateBaseForm<TfrxInheritErrorForm>(nullptr));
    // Any result other than OK, including closing the window, is taken as Cancel.
    if (form->ShowModal() != mrOk)
        return TfrxInheritAnswer::Cancel;
    return form->DeleteRB->Checked() ? TfrxInheritAnswer::DeleteDuplicates : TfrxInheritAnswer::RenameDuplicates;
}

} // namespace vgl
