/*
 * Builds the PDF export settings dialog page by page in the constructor, loads every control from
 * a PDF export filter in InitControlsFromFilter, and writes them back in InitFilterFromDialog.
 * UpdateStandardStates ties the version box, the security groups and the font, transparency and
 * forms boxes to the chosen standard, both on load and on each change of the standard box. The
 * signature page works on the dialog's own TSignatureInfoList. ShowSignatures rebuilds the list
 * box and calls SignatureSelected, which fills the edit boxes while FShowingSignature is set;
 * other edits go through SignatureEdited into the selected entry. FPDFExport, set on load, is the
 * source AutoFill reads.
 */
#include "report/export/pdf_export_dialog.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/controls/dialogs.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/foundation/resource_strings.h"
#include "report/model/report.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPDFExportDialog) {}

namespace {

// The standard box is filled in this order by InitControls, so UpdateStandardStates maps the box's
// ItemIndex straight to an entry here, with index 0 as psNone.
constexpr TPDFStandard kStandards[] = {psNone, psPDFA_1a, psPDFA_1b, psPDFA_2a, psPDFA_2b, psPDFA_3a, psPDFA_3b};
// The version names go into the version box in this order.
constexpr TPDFVersion kVersions[] = {pv14, pv15, pv16, pv17};

// An enum value outside the three cases falls through to "Unknown".
String SignatureKindName(TPDFSignatureKind kind) {
    switch (kind) {
    case skInvisible:
        return u"Invisible";
    case skVisible:
        return u"Visible";
    case skEmpty:
        return u"Empty";
    }
    return u"Unknown";
}

/// The outline the export starts with: always for a filter without report, else as the
/// report's preview shows it, else as the report's preview options say; `current` for a report
/// object that has neither.
bool InitialOutline(TfrxComponent* report, bool current) {
    if (!report)
        return true;
    if (IfrxReportServices* services = ReportServicesOf(report); services && services->Preview())
        return services->Preview()->GetOutlineVisible();
    if (auto* frxReport = dynamic_cast<TfrxReport*>(report))
        return frxReport->PreviewOptions()->OutlineVisible();
    return current;
}

} // namespace

// The signature list is created and initialised before any control exists, because
// ShowSignatures(0) at the end of the constructor reads its Count. Each Add call takes a parent, a
// caption or text, and left, top, width and height.
TfrxPDFExportDialog::TfrxPDFExportDialog(TComponent* owner)
    : TfrxBaseExportDialog(owner), FSignatureInfoList(std::make_unique<TSignatureInfoList>()) {
    FSignatureInfoList->Init();

    // Export page: the document settings.
    QualityL = Add<TLabel>(GroupQuality, u"JPEG Quality", 8, 20, 72, 17);
    // "100" stays the text only until a PDF filter is loaded.
    QualityEdit = Add<TEdit>(GroupQuality, u"100", 84, 18, 40, 21);
    PDFVersionL = Add<TLabel>(GroupQuality, u"PDF Version:", 140, 20, 76, 17);
    PDFVersionComboBox = Add<TComboBox>(GroupQuality, {}, 220, 18, 88, 21);
    PDFVersionComboBox->SetStyle(csDropDownList);
    PDFStandardL = Add<TLabel>(GroupQuality, u"PDF Standard:", 8, 44, 76, 17);
    PDFStandardComboBox = Add<TComboBox>(GroupQuality, {}, 84, 42, 224, 21);
    PDFStandardComboBox->SetStyle(csDropDownList);
    // Picking a standard re-applies the states that depend on it at once.
    PDFStandardComboBox->OnChange = [this](TObject*) { UpdateStandardStates(); };
    CompressedCB = Add<TCheckBox>(GroupQuality, u"Compressed", 8, 68, 148, 17);
    EmbeddedCB = Add<TCheckBox>(GroupQuality, u"Embedded fonts", 160, 68, 148, 17);
    PrintOptCB = Add<TCheckBox>(GroupQuality, u"Print optimized", 8, 86, 148, 17);
    OutlineCB = Add<TCheckBox>(GroupQuality, u"Outline", 160, 86, 148, 17);
    BackgrCB = Add<TCheckBox>(GroupQuality, u"Background", 8, 104, 148, 17);
    TransparencyCB = Add<TCheckBox>(GroupQuality, u"Transparency", 160, 104, 148, 17);
    IFormsCB = Add<TCheckBox>(GroupQuality, u"Interactive forms", 8, 124, 110, 17);
    // The glyph box follows the check state directly; UpdateStandardStates applies the same rule
    // on load.
    IFormsCB->OnClick = [this](TObject*) { FSubsetED->SetEnabled(IFormsCB->Checked()); };
    FSubsetL = Add<TLabel>(GroupQuality, u"Used glyphs", 120, 126, 66, 17);
    FSubsetED = Add<TEdit>(GroupQuality, {}, 190, 122, 118, 21);
    FSubsetED->SetShowHint(true);

    // "Information"
    InfoPage = AddPage(u"Information");
    // Each information row is a label and an edit, 28 pixels below the row before. Row 2
    // ("Subject") puts the label at top 70 and the edit at 68.
    const auto infoEdit = [this](const String& caption, int row) {
        Add<TLabel>(InfoPage, caption, 8, 14 + row * 28, 80, 17);
        return Add<TEdit>(InfoPage, {}, 92, 12 + row * 28, 224, 21);
    };
    TitleE = infoEdit(u"Title", 0);
    AuthorE = infoEdit(u"Author", 1);
    SubjectE = infoEdit(u"Subject", 2);
    KeywordsE = infoEdit(u"Keywords", 3);
    CreatorE = infoEdit(u"Creator", 4);
    ProducerE = infoEdit(u"Producer", 5);

    // "Security"
    SecurityPage = AddPage(u"Security");
    SecGB = Add<TGroupBox>(SecurityPage, u"Authentification", 4, 4, 316, 80);
    Add<TLabel>(SecGB, u"Owner password", 8, 22, 100, 17);
    OwnPassE = Add<TEdit>(SecGB, {}, 112, 20, 192, 21);
    OwnPassE->SetPasswordChar(u'*');
    Add<TLabel>(SecGB, u"User password", 8, 50, 100, 17);
    UserPassE = Add<TEdit>(SecGB, {}, 112, 48, 192, 21);
    UserPassE->SetPasswordChar(u'*');
    PermGB = Add<TGroupBox>(SecurityPage, u"Permissions", 4, 90, 316, 100);
    PrintCB = Add<TCheckBox>(PermGB, u"Print the document", 8, 20, 296, 17);
    ModCB = Add<TCheckBox>(PermGB, u"Modify the document", 8, 38, 296, 17);
    CopyCB = Add<TCheckBox>(PermGB, u"Copy of text and graphics", 8, 56, 296, 17);
    AnnotCB = Add<TCheckBox>(PermGB, u"Add or modify text annotations", 8, 74, 296, 17);

    // "Viewer"
    ViewerPage = AddPage(u"Viewer");
    // The boxes are 22 pixels apart, so row 5 ("Print scaling") sits at top 118.
    const auto viewerBox = [this](const String& caption, int row) {
        return Add<TCheckBox>(ViewerPage, caption, 8, 8 + row * 22, 300, 17);
    };
    HideToolbarCB = viewerBox(u"Hide toolbar", 0);
    HideMenubarCB = viewerBox(u"Hide menubar", 1);
    HideWindowUICB = viewerBox(u"Hide window user interface", 2);
    FitWindowCB = viewerBox(u"Fit window", 3);
    CenterWindowCB = viewerBox(u"Center window", 4);
    PrintScalingCB = viewerBox(u"Print scaling", 5);

    // "Signature"
    SignaturePage = AddPage(u"Signature");
    DescriptionListBox = Add<TListBox>(SignaturePage, {}, 4, 4, 240, 120);
    // Clicking a line loads that entry into the boxes below it.
    DescriptionListBox->OnClick = [this](TObject*) { SignatureSelected(); };
    AddB = Add<TButton>(SignaturePage, u"+", 250, 4, 32, 25);
    AddB->OnClick = [this](TObject*) { AddSignatureClick(); };
    RemoveB = Add<TButton>(SignaturePage, u"-", 286, 4, 32, 25);
    RemoveB->OnClick = [this](TObject*) { RemoveSignatureClick(); };
    AutoFillB = Add<TButton>(SignaturePage, u"AutoFill", 250, 34, 68, 25);
    AutoFillB->OnClick = [this](TObject*) { AutoFillClick(); };
    // Rows start at top 132. Each edit's OnChange runs SignatureEdited, which writes all the boxes
    // back into the selected entry.
    const auto signatureEdit = [this](const String& caption, int row, int width) {
        Add<TLabel>(SignaturePage, caption, 8, 134 + row * 28, 60, 17);
        TEdit* edit = Add<TEdit>(SignaturePage, {}, 72, 132 + row * 28, width, 21);
        edit->OnChange = [this](TObject*) { SignatureEdited(); };
        return edit;
    };
    LocationE = signatureEdit(u"Location", 0, 244);
    ReasonE = signatureEdit(u"Reason", 1, 244);
    ContactE = signatureEdit(u"Contact", 2, 244);
    // This edit is only 212 wide, so it ends at 284, just left of the "..." button at 288.
    CertificateE = signatureEdit(u"File:", 3, 212);
    CertificateB = Add<TButton>(SignaturePage, u"...", 288, 215, 28, 23);
    // The open dialog starts at the current path, and only a confirmed choice replaces it. SetText
    // then raises OnChange, which stores the path in the selected entry.
    CertificateB->OnClick = [this](TObject*) {
        TOpenDialog dialog(nullptr);
        dialog.Filter = u"All Supported Certificates|*.pfx;*.p12|PFX Certificate File|*.pfx|P12 Certificate File|*.p12";
        dialog.FileName = CertificateE->Text();
        if (dialog.Execute())
            CertificateE->SetText(dialog.FileName);
    };
    PasswordE = signatureEdit(u"Password", 4, 244);
    PasswordE->SetPasswordChar(u'*');
    // The list is filled and entry 0 selected, so the boxes start in a consistent state.
    ShowSignatures(0);
}

TfrxPDFExportDialog::~TfrxPDFExportDialog() = default;

void TfrxPDFExportDialog::InitControls() {
    TfrxBaseExportDialog::InitControls();
    // The order of these names is what the index lookup into kStandards depends on.
    for (TPDFStandard standard : kStandards)
        PDFStandardComboBox->Items().Add(PDFStandardName(standard));
    for (TPDFVersion version : kVersions)
        PDFVersionComboBox->Items().Add(PDFVersionName(version));
    FSubsetED->SetHint(frxResourcesInstance().Get(u"8715"));
}

void TfrxPDFExportDialog::InitControlsFromFilter(TfrxBaseDialogExportFilter& filter) {
    TfrxBaseExportDialog::InitControlsFromFilter(filter);
    // FPDFExport stays null for a filter that is not a TfrxPDFExport, which makes AutoFill do
    // nothing.
    FPDFExport = dynamic_cast<TfrxPDFExport*>(&filter);
    if (TfrxPDFExport* pdf = FPDFExport) {
        // The filter's Outline is replaced before OutlineCB reads it further down, so the box
        // shows the value taken from the report.
        pdf->SetOutline(InitialOutline(filter.Report(), pdf->Outline()));
        // IndexOf gives -1 for a name the box does not hold, which leaves no selection;
        // UpdateStandardStates treats that as psNone.
        PDFStandardComboBox->SetItemIndex(PDFStandardComboBox->Items().IndexOf(PDFStandardName(pdf->PDFStandard())));
        // For a PDF/A filter the version box is left to UpdateStandardStates, which selects the
        // standard's own version.
        if (!pdf->IsPDFA())
            PDFVersionComboBox->SetItemIndex(PDFVersionComboBox->Items().IndexOf(PDFVersionName(pdf->PDFVersion())));
        CompressedCB->SetChecked(pdf->Compressed());
        EmbeddedCB->SetChecked(pdf->EmbeddedFonts());
        PrintOptCB->SetChecked(pdf->PrintOptimized());
        OutlineCB->SetChecked(pdf->Outline());
        BackgrCB->SetChecked(pdf->Background());
        QualityEdit->SetText(IntToStr(pdf->Quality()));
        OwnPassE->SetText(AnsiToString(pdf->OwnerPassword()));
        UserPassE->SetText(AnsiToString(pdf->UserPassword()));
        const TfrxPDFEncBits flags = pdf->ProtectionFlags();
        PrintCB->SetChecked(flags.Contains(ePrint));
        ModCB->SetChecked(flags.Contains(eModify));
        CopyCB->SetChecked(flags.Contains(eCopy));
        AnnotCB->SetChecked(flags.Contains(eAnnot));
        TitleE->SetText(pdf->Title());
        AuthorE->SetText(pdf->Author());
        SubjectE->SetText(pdf->Subject());
        KeywordsE->SetText(pdf->Keywords());
        CreatorE->SetText(pdf->Creator());
        ProducerE->SetText(pdf->Producer());
        HideToolbarCB->SetChecked(pdf->HideToolbar());
        HideMenubarCB->SetChecked(pdf->HideMenubar());
        HideWindowUICB->SetChecked(pdf->HideWindowUI());
        FitWindowCB->SetChecked(pdf->FitWindow());
        CenterWindowCB->SetChecked(pdf->CenterWindow());
        PrintScalingCB->SetChecked(pdf->PrintScaling());
        TransparencyCB->SetChecked(pdf->Transparency());
        IFormsCB->SetChecked(pdf->InteractiveForms());
        FSubsetED->SetText(pdf->InteractiveFormsFontSubset());
    }
    // The tab is hidden whatever the filter is, including a PDF export.
    SignaturePage->SetTabVisible(false);
    // This runs last so the standard's rules win over the values just loaded. Under PDF/A,
    // "Embedded fonts" ends up checked even when the filter's EmbeddedFonts was false.
    UpdateStandardStates();
}

void TfrxPDFExportDialog::InitFilterFromDialog(TfrxBaseDialogExportFilter& filter) {
    // Whatever can fail comes first, so that a failure leaves the filter as it was.
    const int quality = StrToInt(QualityEdit->Text());
    const TPDFStandard standard = StrToPDFStandard(PDFStandardComboBox->Text());
    const TPDFVersion version = StrToPDFVersion(PDFVersionComboBox->Text());

    // The base part is written only after all three conversions have succeeded.
    TfrxBaseExportDialog::InitFilterFromDialog(filter);
    auto* pdf = dynamic_cast<TfrxPDFExport*>(&filter);
    // A filter that is not a PDF export gets only the base part.
    if (!pdf)
        return;
    pdf->SetOwnerPassword(StringToAnsi(OwnPassE->Text()));
    pdf->SetUserPassword(StringToAnsi(UserPassE->Text()));
    // The flags start empty and each checked box adds its bit, so an all-unchecked permission
    // group gives an empty set.
    TfrxPDFEncBits flags;
    if (PrintCB->Checked())
        flags.Include(ePrint);
    if (ModCB->Checked())
        flags.Include(eModify);
    if (CopyCB->Checked())
        flags.Include(eCopy);
    if (AnnotCB->Checked())
        flags.Include(eAnnot);
    pdf->SetProtectionFlags(flags);
    // The version is written even under PDF/A, where the box shows the standard's version.
    pdf->SetPDFStandard(standard);
    pdf->SetPDFVersion(version);
    pdf->SetCompressed(CompressedCB->Checked());
    pdf->SetEmbeddedFonts(EmbeddedCB->Checked());
    pdf->SetPrintOptimized(PrintOptCB->Checked());
    pdf->SetOutline(OutlineCB->Checked());
    pdf->SetBackground(BackgrCB->Checked());
    pdf->SetQuality(quality);
    pdf->SetTitle(TitleE->Text());
    pdf->SetAuthor(AuthorE->Text());
    pdf->SetSubject(SubjectE->Text());
    pdf->SetKeywords(KeywordsE->Text());
    pdf->SetCreator(CreatorE->Text());
    pdf->SetProducer(ProducerE->Text());
    pdf->SetHideToolbar(HideToolbarCB->Checked());
    pdf->SetHideMenubar(HideMenubarCB->Checked());
    pdf->SetHideWindowUI(HideWindowUICB->Checked());
    pdf->SetFitWindow(FitWindowCB->Checked());
    pdf->SetCenterWindow(CenterWindowCB->Checked());
    pdf->SetPrintScaling(PrintScalingCB->Checked());
    pdf->SetTransparency(TransparencyCB->Checked());
    pdf->SetInteractiveForms(IFormsCB->Checked());
    pdf->SetInteractiveFormsFontSubset(FSubsetED->Text());
}

void TfrxPDFExportDialog::UpdateStandardStates() {
    const int index = PDFStandardComboBox->ItemIndex();
    // An index of -1 (nothing chosen) or one outside the table counts as psNone. Index 3, for
    // example, gives psPDFA_2a.
    const TPDFStandard standard = index >= 0 && index < int(std::size(kStandards)) ? kStandards[index] : psNone;
    // The box is moved only when StandardVersion yields a version; otherwise it keeps the user's
    // choice.
    if (const std::optional<TPDFVersion> version = StandardVersion(standard))
        PDFVersionComboBox->SetItemIndex(PDFVersionComboBox->Items().IndexOf(PDFVersionName(*version)));
    PDFVersionComboBox->SetEnabled(standard == psNone);
    SecGB->SetVisible(!IsPDFA(standard));
    PermGB->SetVisible(!IsPDFA(standard));
    // The box is checked before it is disabled, so the disabled box shows the value that
    // InitFilterFromDialog will write.
    if (IsPDFA(standard))
        EmbeddedCB->SetChecked(true);
    EmbeddedCB->SetEnabled(!IsPDFA(standard));
    if (IsPDFA_1(standard))
        TransparencyCB->SetChecked(false);
    TransparencyCB->SetEnabled(!IsPDFA_1(standard));
    IFormsCB->SetEnabled(standard == psNone);
    // This follows the check state alone, even while IFormsCB itself is disabled.
    FSubsetED->SetEnabled(IFormsCB->Checked());
}

// ---- Signature page ----------------------------------------------------------------------------

String TfrxPDFExportDialog::SignatureLine(int index) const {
    // Entry 0 always reads "Default", whatever its data holds.
    if (index == 0)
        return u"Default";
    const TSignatureData data = FSignatureInfoList->GetData(index);
    // With an empty description, the name "Sig1" and the kind skVisible, the line is "Sig1
    // (Visible)".
    return (data.Description.empty() ? data.Name : data.Description) + u" (" + SignatureKindName(data.Kind) + u")";
}

void TfrxPDFExportDialog::ShowSignatures(int index) {
    TStringList& items = DescriptionListBox->Items();
    // The clear and refill are batched into one update of the list box.
    items.BeginUpdate();
    items.Clear();
    for (int i = 0; i < FSignatureInfoList->Count(); ++i)
        items.Add(SignatureLine(i));
    items.EndUpdate();
    // The clamp covers an index past the end. With three entries, removing entry 2 leaves Count 2,
    // so index 2 becomes 1. An empty list gives -1, which means no selection.
    DescriptionListBox->SetItemIndex(std::min(index, FSignatureInfoList->Count() - 1));
    // The boxes and the state of "-" are refreshed here explicitly for the new selection.
    SignatureSelected();
}

void TfrxPDFExportDialog::SignatureSelected() {
    const int index = DescriptionListBox->ItemIndex();
    const bool selected = index >= 0 && index < FSignatureInfoList->Count();
    RemoveB->SetEnabled(selected && index > 0);
    // A default-constructed entry clears every box when nothing is selected.
    TSignatureData data;
    if (selected)
        data = FSignatureInfoList->GetData(index);
    // Each SetText below can raise OnChange and so SignatureEdited. The flag stops that from
    // writing half-filled boxes into the entry, and the guard clears the flag on every exit,
    // including an exception.
    FShowingSignature = true;
    const TScopeExit shown([this] { FShowingSignature = false; });
    LocationE->SetText(data.Location);
    ReasonE->SetText(data.Reason);
    ContactE->SetText(data.ContactInfo);
    CertificateE->SetText(data.CertificatePath);
    PasswordE->SetText(AnsiToString(data.CertificatePassword));
    // Without a selection, or for an skEmpty entry, all six controls are disabled.
    const bool editable = selected && data.Kind != skEmpty;
    for (TControl* control : {static_cast<TControl*>(LocationE), static_cast<TControl*>(ReasonE),
                              static_cast<TControl*>(ContactE), static_cast<TControl*>(CertificateE),
                              static_cast<TControl*>(CertificateB), static_cast<TControl*>(PasswordE)})
        control->SetEnabled(editable);
}

void TfrxPDFExportDialog::SignatureEdited() {
    if (FShowingSignature)
        return;
    const int index = DescriptionListBox->ItemIndex();
    if (index < 0 || index >= FSignatureInfoList->Count())
        return;
    TSignatureData data = FSignatureInfoList->GetData(index);
    // An skEmpty entry is never overwritten, even if a box changes.
    if (data.Kind == skEmpty)
        return;
    data.Location = LocationE->Text();
    data.Reason = ReasonE->Text();
    data.ContactInfo = ContactE->Text();
    data.CertificatePath = CertificateE->Text();
    data.CertificatePassword = StringToAnsi(PasswordE->Text());
    FSignatureInfoList->SetData(index, data);
}

void TfrxPDFExportDialog::AddSignatureClick() {
    String name = u"DigitalSignature";
    const TfrxResources& resources = frxResourcesInstance();
    // A cancelled query leaves the list unchanged; on confirmation, name holds the text the user
    // typed.
    if (!InputQuery(resources.Get(u"SignatureObjectName"), resources.Get(u"Input"), name))
        return;
    int index = -1;
    // IsFind sets index to an existing entry of that name, so a duplicate name selects that entry
    // instead of adding another.
    if (!FSignatureInfoList->IsFind(name, index)) {
        FSignatureInfoList->Add(TSignatureInfo::CreateUnknown(nullptr, name));
        index = FSignatureInfoList->Count() - 1;
    }
    ShowSignatures(index);
}

void TfrxPDFExportDialog::RemoveSignatureClick() {
    const int index = DescriptionListBox->ItemIndex();
    // Entry 0 and the case of no selection are never deleted.
    if (index <= 0 || index >= FSignatureInfoList->Count())
        return;
    FSignatureInfoList->Delete(index);
    // The same index now names the entry after the deleted one, or, after ShowSignatures clamps
    // it, the new last entry.
    ShowSignatures(index);
}

void TfrxPDFExportDialog::AutoFillClick() {
    if (!FPDFExport)
        return;
    // The export fills the dialog's list, and entry 0 is selected again afterwards.
    FPDFExport->FillSignatureInfoList(*FSignatureInfoList);
    ShowSignatures(0);
}

} // namespace vgl
