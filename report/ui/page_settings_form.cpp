/*
 * Implements the dialog that edits one report page's paper size, orientation and margins. FormShow
 * fills the controls from FPage and the current printer's paper list with FUpdating set, so the
 * change handlers those updates trigger return early. Afterwards, choosing a paper or orientation
 * runs PaperChanged, which asks the printer for the resulting size and shows it; typing a width or
 * height moves the paper list to entry 0. Lengths are kept in millimetres and shown in centimetres
 * or inches by FUnits, loaded from stored preferences. FormHide writes to FPage only after OK and
 * only once every edit has passed validation.
 */
#include "report/ui/page_settings_form.h"

#include <utility>

#include "platform/printing/print_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/printers.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPageSettingsForm) {}

namespace {

String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

// Paper code treated as the custom size: the list fallback in FormShow, the case where
// PaperChanged keeps typed sides, and the size stored when there is no printer.
constexpr int kPaperCustom = 256;
// Millimetres per inch; centimetres use a factor of 10 in ToDisplay and FromDisplay.
constexpr long double kMillimetresPerInch = 25.4L;

} // namespace

TfrxPageSettingsForm::TfrxPageSettingsForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetClientWidth(426);
    SetClientHeight(292);

    SizeL = MakeControl<TGroupBox>(this, this, u"SizeL", 8, 8, 201, 117);
    SizeCB = MakeControl<TComboBox>(this, SizeL, u"SizeCB", 12, 20, 177, 21);
    SizeCB->SetStyle(csDropDownList);
    WidthL = MakeControl<TLabel>(this, SizeL, u"WidthL", 12, 56, 60, 13);
    WidthE = MakeControl<TEdit>(this, SizeL, u"WidthE", 80, 52, 73, 21);
    UnitL1 = MakeControl<TLabel>(this, SizeL, u"UnitL1", 160, 56, 30, 13);
    HeightL = MakeControl<TLabel>(this, SizeL, u"HeightL", 12, 84, 60, 13);
    HeightE = MakeControl<TEdit>(this, SizeL, u"HeightE", 80, 80, 73, 21);
    UnitL2 = MakeControl<TLabel>(this, SizeL, u"UnitL2", 160, 84, 30, 13);

    OrientationL = MakeControl<TGroupBox>(this, this, u"OrientationL", 8, 132, 201, 73);
    PortraitRB = MakeControl<TRadioButton>(this, OrientationL, u"PortraitRB", 56, 20, 133, 17);
    LandscapeRB = MakeControl<TRadioButton>(this, OrientationL, u"LandscapeRB", 56, 44, 133, 17);
    PortraitImg = MakeControl<TPaintBox>(this, OrientationL, u"PortraitImg", 12, 24, 26, 32);
    LandscapeImg = MakeControl<TPaintBox>(this, OrientationL, u"LandscapeImg", 12, 28, 32, 26);
    // Portrait is the initial state, so the constructor's ShowOrientationPicture shows the
    // portrait picture.
    PortraitRB->SetChecked(true);

    MarginsL = MakeControl<TGroupBox>(this, this, u"MarginsL", 216, 8, 201, 117);
    LeftL = MakeControl<TLabel>(this, MarginsL, u"LeftL", 12, 24, 40, 13);
    MarginLeftE = MakeControl<TEdit>(this, MarginsL, u"MarginLeftE", 56, 20, 41, 21);
    UnitL3 = MakeControl<TLabel>(this, MarginsL, u"UnitL3", 100, 24, 20, 13);
    TopL = MakeControl<TLabel>(this, MarginsL, u"TopL", 12, 52, 40, 13);
    MarginTopE = MakeControl<TEdit>(this, MarginsL, u"MarginTopE", 56, 48, 41, 21);
    UnitL4 = MakeControl<TLabel>(this, MarginsL, u"UnitL4", 100, 52, 20, 13);
    RightL = MakeControl<TLabel>(this, MarginsL, u"RightL", 124, 24, 40, 13);
    MarginRightE = MakeControl<TEdit>(this, MarginsL, u"MarginRightE", 128, 20, 41, 21);
    UnitL5 = MakeControl<TLabel>(this, MarginsL, u"UnitL5", 172, 24, 20, 13);
    BottomL = MakeControl<TLabel>(this, MarginsL, u"BottomL", 124, 52, 40, 13);
    MarginBottomE = MakeControl<TEdit>(this, MarginsL, u"MarginBottomE", 128, 48, 41, 21);
    UnitL6 = MakeControl<TLabel>(this, MarginsL, u"UnitL6", 172, 52, 20, 13);

    OtherL = MakeControl<TGroupBox>(this, this, u"OtherL", 216, 132, 201, 73);
    ApplyToCurRB = MakeControl<TRadioButton>(this, OtherL, u"ApplyToCurRB", 12, 20, 181, 17);
    ApplyToAllRB = MakeControl<TRadioButton>(this, OtherL, u"ApplyToAllRB", 12, 44, 181, 17);
    ApplyToCurRB->SetChecked(true);

    OKB = MakeControl<TButton>(this, this, u"OKB", 262, 260, 75, 25);
    OKB->SetModalResult(mrOk);
    OKB->SetDefault(true);
    CancelB = MakeControl<TButton>(this, this, u"CancelB", 342, 260, 75, 25);
    CancelB->SetModalResult(mrCancel);
    CancelB->SetCancel(true);

    // The orientation buttons pass true, so the picture is refreshed and custom sides are swapped;
    // the paper list passes false.
    SizeCB->OnClick = [this](TObject*) { PaperChanged(false); };
    PortraitRB->OnClick = [this](TObject*) { PaperChanged(true); };
    LandscapeRB->OnClick = [this](TObject*) { PaperChanged(true); };
    // Typing a width or height resets the paper choice through SizeEdited unless FUpdating is set.
    WidthE->OnChange = [this](TObject*) { SizeEdited(); };
    HeightE->OnChange = [this](TObject*) { SizeEdited(); };
    // All six length edits share one key filter.
    for (TEdit* edit : {WidthE, HeightE, MarginLeftE, MarginTopE, MarginRightE, MarginBottomE})
        edit->OnKeyPress = [](TObject*, char16_t& key) { FilterLengthKey(key); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnKeyDown = [this](TObject* sender, Word& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    ShowOrientationPicture();
}

void TfrxPageSettingsForm::UpdateResouces() {
    SetCaption(Res(u"400"));
    WidthL->SetCaption(Res(u"401"));
    HeightL->SetCaption(Res(u"402"));
    SizeL->SetCaption(Res(u"403"));
    OrientationL->SetCaption(Res(u"404"));
    LeftL->SetCaption(Res(u"405"));
    TopL->SetCaption(Res(u"406"));
    RightL->SetCaption(Res(u"407"));
    BottomL->SetCaption(Res(u"408"));
    MarginsL->SetCaption(Res(u"409"));
    PortraitRB->SetCaption(Res(u"410"));
    LandscapeRB->SetCaption(Res(u"411"));
    OKB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
    OtherL->SetCaption(Res(u"412"));
    ApplyToCurRB->SetCaption(Res(u"413"));
    ApplyToAllRB->SetCaption(Res(u"414"));
}

void TfrxPageSettingsForm::LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile*) {
    if (!storage)
        return;
    const int units = storage->ReadInteger(u"Form5.TfrxDesignerForm", u"Units", 0);
    // An out-of-range stored value falls back to duCM; a null storage leaves FUnits as it was.
    FUnits = units >= duCM && units <= duChars ? TfrxDesignerUnits(units) : duCM;
}

// ---- Lengths ---------------------------------------------------------------------------------

String TfrxPageSettingsForm::ToDisplay(long double millimetres) const {
    // Every unit but duInches shows centimetres: 210 mm shows as 21 in centimetres and about 8.27
    // in inches.
    return FloatToDisplayText(FUnits == duInches ? millimetres / kMillimetresPerInch : millimetres / 10);
}

long double TfrxPageSettingsForm::FromDisplay(const String& text) const {
    // Inverse of ToDisplay: "21" in centimetres gives 210 mm, "1" in inches 25.4 mm. PaperChanged
    // catches EConvertError around these calls; FormHide lets it escape.
    const long double value = TextToFloat(text);
    return FUnits == duInches ? value * kMillimetresPerInch : value * 10;
}

// ---- Showing ---------------------------------------------------------------------------------

void TfrxPageSettingsForm::FormShow(TObject*) {
    // FUpdating stays set for the whole fill, so the OnClick and OnChange handlers fired by the
    // updates below return early; the guard clears it even if something throws.
    FUpdating = true;
    const TScopeExit updated([this] { FUpdating = false; });
    if (UseRightToLeftAlignment())
        FlipChildren(true);
    // Unit labels follow the same rule as ToDisplay: inches only for duInches.
    const String unit = Res(FUnits == duInches ? u"uInch" : u"uCm");
    for (TLabel* label : {UnitL1, UnitL2, UnitL3, UnitL4, UnitL5, UnitL6})
        label->SetCaption(unit);

    TfrxPrinters& printers = frxPrintersInstance();
    {
        // The printer lock covers only reading the paper list; it is released before the page
        // values are loaded.
        const TfrxPrintersLock lock(printers);
        SizeCB->Items().Clear();
        if (const TfrxCustomPrinter* printer = printers.Printer()) {
            // The list mirrors the printer's papers, so a list index is also the index PaperCode
            // takes in PaperChanged.
            SizeCB->Items().Assign(printer->Papers());
            if (FPage) {
                const int index = printer->PaperIndex(FPage->PaperSize());
                // A paper size the printer does not list falls back to the printer's index for
                // kPaperCustom.
                SizeCB->SetItemIndex(index >= 0 ? index : printer->PaperIndex(kPaperCustom));
            }
        }
    }
    // Without FPage the edits and orientation keep their current state.
    if (FPage) {
        WidthE->SetText(ToDisplay(FPage->PaperWidth()));
        HeightE->SetText(ToDisplay(FPage->PaperHeight()));
        if (FPage->Orientation() == poPortrait)
            PortraitRB->SetChecked(true);
        else
            LandscapeRB->SetChecked(true);
        MarginLeftE->SetText(ToDisplay(FPage->LeftMargin()));
        MarginTopE->SetText(ToDisplay(FPage->TopMargin()));
        MarginRightE->SetText(ToDisplay(FPage->RightMargin()));
        MarginBottomE->SetText(ToDisplay(FPage->BottomMargin()));
    }
    ShowOrientationPicture();
}

void TfrxPageSettingsForm::ShowOrientationPicture() {
    PortraitImg->SetVisible(!Landscape());
    LandscapeImg->SetVisible(Landscape());
}

void TfrxPageSettingsForm::FilterLengthKey(char16_t& key) {
    // Any other key becomes 0 and is dropped; both ',' and '.' pass, leaving the separator to
    // TextToFloat, and '\b' keeps Backspace working.
    if (!((key >= u'0' && key <= u'9') || key == u',' || key == u'.' || key == u'\b'))
        key = 0;
}

// ---- Reactions -------------------------------------------------------------------------------

void TfrxPageSettingsForm::PaperChanged(bool orientationSwitched) {
    // Guards re-entry: the SetText calls at the end fire SizeEdited, which would otherwise reset
    // the paper list to entry 0.
    if (FUpdating)
        return;
    FUpdating = true;
    const TScopeExit updated([this] { FUpdating = false; });
    if (orientationSwitched)
        ShowOrientationPicture();
    TfrxPrinters& printers = frxPrintersInstance();
    // The lock is held to the end of the method, covering SetViewParams and the reads of the
    // resulting size.
    const TfrxPrintersLock lock(printers);
    TfrxCustomPrinter* printer = printers.Printer();
    const int index = SizeCB->ItemIndex();
    // Without a printer or a valid selection nothing more changes, though the picture was already
    // refreshed.
    if (!printer || index < 0 || index >= printer->Papers().Count())
        return;
    const int code = printer->PaperCode(index);
    // Both start at 0: if the width parses and the height throws, the width keeps its value and
    // the height stays 0.
    long double width = 0, height = 0;
    try {
        width = FromDisplay(WidthE->Text());
        height = FromDisplay(HeightE->Text());
    } catch (const EConvertError&) {
        // A half-typed size: a standard paper brings its own, a custom one waits for the edits.
        if (code == kPaperCustom)
            return;
    }
    // A standard paper comes in the printer's size for the orientation; a custom size keeps the
    // typed sides, turned with the page.
    if (code == kPaperCustom && orientationSwitched)
        std::swap(width, height);
    // With custom paper, edits of 10 × 20 cm and a switch to landscape send 200 × 100 mm.
    printer->SetViewParams(code, width, height, Landscape() ? poLandscape : poPortrait);
    // The edits show the sides the printer settled on, not the typed values.
    WidthE->SetText(ToDisplay(printer->PaperWidth()));
    HeightE->SetText(ToDisplay(printer->PaperHeight()));
}

void TfrxPageSettingsForm::SizeEdited() {
    if (FUpdating)
        return;
    // A typed side moves the list to entry 0; FormHide later maps that entry's text back to a
    // paper number.
    SizeCB->SetItemIndex(0);
}

void TfrxPageSettingsForm::FormKeyDown(TObject*, Word& key, TShiftState) {
    if (key == VK_F1)
        frxResourcesInstance().Help(this);
}

// ---- Closing ---------------------------------------------------------------------------------

void TfrxPageSettingsForm::FormHide(TObject*) {
    // Cancel or a missing page leaves FPage untouched.
    if (ModalResult() != mrOk || !FPage)
        return;
    // Every edit is read before the page changes: one bad text leaves the page as it was.
    const auto read = [this](const TEdit* edit, const char16_t* what, bool paperSide, long double empty) {
        const String text = Trim(edit->Text());
        // An empty edit takes the fallback: the page's current side for width and height, 0 for
        // margins.
        if (text.empty())
            return empty;
        const long double value = FromDisplay(text);
        // Paper sides must be above 0, margins may be 0, and both are capped at kMaxPageSideMm: a
        // margin of "0" passes, a width of "0" throws.
        const bool valid = paperSide ? value > 0 && value <= kMaxPageSideMm : value >= 0 && value <= kMaxPageSideMm;
        if (!valid)
            throw EConvertError(String(what) + u" " + edit->Text() + u" is out of range");
        return value;
    };
    // The read order decides which bad edit is reported first: width, height, left, right, top,
    // bottom.
    const long double width = read(WidthE, u"Paper width", true, FPage->PaperWidth());
    const long double height = read(HeightE, u"Paper height", true, FPage->PaperHeight());
    const long double left = read(MarginLeftE, u"Left margin", false, 0);
    const long double right = read(MarginRightE, u"Right margin", false, 0);
    const long double top = read(MarginTopE, u"Top margin", false, 0);
    const long double bottom = read(MarginBottomE, u"Bottom margin", false, 0);
    // Without a printer the page gets kPaperCustom.
    int paperSize = kPaperCustom;
    {
        TfrxPrinters& printers = frxPrintersInstance();
        const TfrxPrintersLock lock(printers);
        if (const TfrxCustomPrinter* printer = printers.Printer())
            paperSize = printer->PaperNameToNumber(SizeCB->Text());
    }

    FPage->SetOrientation(Landscape() ? poLandscape : poPortrait);
    FPage->SetPaperWidth(width);
    FPage->SetPaperHeight(height);
    FPage->SetPaperSize(paperSize);
    FPage->SetLeftMargin(left);
    FPage->SetRightMargin(right);
    FPage->SetTopMargin(top);
    FPage->SetBottomMargin(bottom);
    // Children are realigned once, after every paper and margin value is in place.
    FPage->AlignChildren(false, {});
}

} // namespace vgl
