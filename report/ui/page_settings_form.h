#pragma once
// The page settings form of the preview (TfrxPageSettingsForm): paper size, orientation and
// margins of one prepared page, and whether the preview applies them to that page or to every
// page of the report's template (NeedRebuild). The preview control runs it modally
// (TfrxPreview::PageSetupDlg).
//
// Lengths are kept in millimetres and shown in centimetres, or in inches when the designer's
// units (the "Units" key of section "Form5.TfrxDesignerForm" in the preference store of the
// form's parent or owner) say so. The paper list is the current printer's; choosing a paper or
// an orientation asks the printer for the paper's size in that orientation.
//
// Closing with OK reads every edit first and only then writes the page: a text that is no
// number, or a length out of range, raises EConvertError and the page stays as it was.

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/base_form.h"

namespace vgl {

class TfrxReport;
class TfrxReportPage;

/// The designer's length units.
enum TfrxDesignerUnits { duCM, duInches, duPixels, duChars };

class TfrxPageSettingsForm : public TfrxBaseForm {
    VGL_CLASS(TfrxPageSettingsForm, TfrxBaseForm)
    /// The groups and controls, "Page Settings", a dialog border, centred on the screen,
    /// keyboard preview on; portrait and "apply to the current page" selected.
    explicit TfrxPageSettingsForm(TComponent* owner);

    TfrxReportPage* Page() const { return FPage; }
    /// The page edited (not owned).
    void SetPage(TfrxReportPage* value) { FPage = value; }
    TfrxReport* Report() const { return FReport; }
    void SetReport(TfrxReport* value) { FReport = value; }
    /// "Apply to all pages" is selected.
    bool NeedRebuild() const { return ApplyToAllRB->Checked(); }
    TfrxDesignerUnits Units() const { return FUnits; }

    void UpdateResouces() override;
    /// Only the units are kept: "Units" of the designer's section.
    TfrxPreferencesTypes GetDefaultPreferences() const override { return {frPtFormCustom}; }
    void LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override;
    /// Nothing: the units are the designer's and the form does not change them.
    void SaveFormPreferences(TCustomIniFile*, TCustomIniFile*) override {}

    // ---- Handlers (wired to the form's and the controls' events) ----------------------------
    /// Fills the controls from the page and the current printer (see the file comment); the
    /// paper list selects the page's paper, or the custom size (256) when the printer lacks it.
    void FormShow(TObject* sender);
    /// After OK: orientation, paper width and height (empty: the page's), paper size by name,
    /// margins (empty: 0), then the page aligns its children. Nothing after Cancel.
    void FormHide(TObject* sender);
    /// A paper or an orientation was chosen: the printer's size for it goes into the edits. An
    /// orientation switch of the custom size exchanges width and height.
    void PaperChanged(bool orientationSwitched);
    /// Typing a width or height selects the custom size.
    void SizeEdited();
    /// Only digits, comma, full stop and Backspace may be typed into the length edits.
    static void FilterLengthKey(char16_t& key);
    /// F1 asks for the form's help.
    void FormKeyDown(TObject* sender, Word& key, TShiftState shift);

    /// A length in millimetres as the form shows it, and a shown length back in millimetres.
    String ToDisplay(long double millimetres) const;
    long double FromDisplay(const String& text) const;

    TButton* OKB;
    TButton* CancelB;
    TGroupBox* SizeL;
    TComboBox* SizeCB;
    TLabel* WidthL;
    TEdit* WidthE;
    TLabel* HeightL;
    TEdit* HeightE;
    TLabel* UnitL1;
    TLabel* UnitL2;
    TGroupBox* OrientationL;
    TRadioButton* PortraitRB;
    TRadioButton* LandscapeRB;
    /// Placeholders of the orientation pictures; the one of the selected orientation shows.
    TPaintBox* PortraitImg;
    TPaintBox* LandscapeImg;
    TGroupBox* MarginsL;
    TLabel* LeftL;
    TEdit* MarginLeftE;
    TLabel* TopL;
    TEdit* MarginTopE;
    TLabel* RightL;
    TEdit* MarginRightE;
    TLabel* BottomL;
    TEdit* MarginBottomE;
    TLabel* UnitL3;
    TLabel* UnitL4;
    TLabel* UnitL5;
    TLabel* UnitL6;
    TGroupBox* OtherL;
    TRadioButton* ApplyToCurRB;
    TRadioButton* ApplyToAllRB;

private:
    /// The orientation the radio buttons show.
    bool Landscape() const { return LandscapeRB->Checked(); }
    void ShowOrientationPicture();

    TfrxReportPage* FPage = nullptr;
    TfrxReport* FReport = nullptr;
    TfrxDesignerUnits FUnits = duCM;
    bool FUpdating = false;
};

} // namespace vgl
