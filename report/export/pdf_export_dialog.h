#pragma once
// TfrxPDFExportDialog: the settings dialog of the PDF export. Five pages: "Export" (the base's
// page range and transports, and the document settings), "Information" (the six document
// information texts), "Security" (passwords and permissions), "Viewer" (how a reader shows the
// document) and "Signature" (signature requests: its tab is hidden once the dialog is loaded,
// and what is edited there stays in the dialog's own list).
//
// Applying converts every number text before it changes anything, so a text that is no number
// raises EConvertError with the filter as it was.

#include <memory>

#include "report/export/export_dialog.h"
#include "report/export/pdf_signatures.h"

namespace vgl {

class TfrxPDFExport;

class TfrxPDFExportDialog : public TfrxBaseExportDialog {
    VGL_CLASS(TfrxPDFExportDialog, TfrxBaseExportDialog)
    /// The five pages and their controls; the signature list made (empty, of no export).
    explicit TfrxPDFExportDialog(TComponent* owner);
    ~TfrxPDFExportDialog() override;

    /// The base's set-up; the standard box gets the seven standard names, the version box the
    /// four version names, and the glyph box its hint (resource text 8715).
    void InitControls() override;
    /// The base part; then the filter's Outline (see below); then every control from the
    /// filter (a filter that is no PDF export fills no more); the "Signature" tab hidden; the
    /// standard-dependent states. Outline: True without a report; else the outline pane of the
    /// report's preview when it has one; else the report's PreviewOptions.OutlineVisible. It is
    /// set in the filter even when the dialog is then cancelled.
    void InitControlsFromFilter(TfrxBaseDialogExportFilter& filter) override;
    /// Converts the quality text and the chosen standard and version names first (EConvertError
    /// or the name conversion's Exception, with nothing changed), then the base part and every
    /// setting through the filter's setters.
    void InitFilterFromDialog(TfrxBaseDialogExportFilter& filter) override;

    /// The states the chosen standard gives: the version box shows the standard's version and
    /// is enabled only for "None"; the security and permission groups hide under PDF/A, where
    /// "Embedded fonts" is checked and disabled; under PDF/A-1 "Transparency" is unchecked and
    /// disabled; "Interactive forms" is enabled only for "None"; the glyph box only while
    /// "Interactive forms" is checked. Runs on load and whenever the user picks a standard.
    void UpdateStandardStates();

    // ---- Signature page ---------------------------------------------------------------------
    /// The dialog's own list of signature requests.
    TSignatureInfoList& SignatureInfoList() { return *FSignatureInfoList; }
    /// "+": asks for a name through the input query (caption "SignatureObjectName", prompt
    /// "Input", default "DigitalSignature"); selects the entry of that name, or adds and selects
    /// a new one (CreateUnknown). Nothing when the query is not confirmed.
    void AddSignatureClick();
    /// "-": deletes the selected entry (never entry 0) and selects its neighbour.
    void RemoveSignatureClick();
    /// "AutoFill": the list filled anew from the loaded PDF export's report; nothing without one.
    void AutoFillClick();
    /// An entry was selected: its texts go into the boxes, which are disabled for an skEmpty
    /// entry; "-" is disabled for entry 0 and without a selection.
    void SignatureSelected();
    /// The list box's line of entry `index`: "Default" for entry 0, else the description (or
    /// the name when it has none) and " (" + the kind's name + ")".
    String SignatureLine(int index) const;
    /// Fills the list box from the list and selects `index` (clamped).
    void ShowSignatures(int index);

    // ---- Controls (owned by the form) -------------------------------------------------------
    // Export page: the settings group of the base.
    TLabel* QualityL;
    TEdit* QualityEdit;
    TLabel* PDFStandardL;
    TComboBox* PDFStandardComboBox;
    TLabel* PDFVersionL;
    TComboBox* PDFVersionComboBox;
    TCheckBox* CompressedCB;
    TCheckBox* EmbeddedCB;
    TCheckBox* PrintOptCB;
    TCheckBox* OutlineCB;
    TCheckBox* BackgrCB;
    TCheckBox* TransparencyCB;
    TCheckBox* IFormsCB;
    TLabel* FSubsetL;
    TEdit* FSubsetED;
    // "Information"
    TTabSheet* InfoPage;
    TEdit* TitleE;
    TEdit* AuthorE;
    TEdit* SubjectE;
    TEdit* KeywordsE;
    TEdit* CreatorE;
    TEdit* ProducerE;
    // "Security"
    TTabSheet* SecurityPage;
    TGroupBox* SecGB;
    TEdit* OwnPassE;
    TEdit* UserPassE;
    TGroupBox* PermGB;
    TCheckBox* PrintCB;
    TCheckBox* ModCB;
    TCheckBox* CopyCB;
    TCheckBox* AnnotCB;
    // "Viewer"
    TTabSheet* ViewerPage;
    TCheckBox* HideToolbarCB;
    TCheckBox* HideMenubarCB;
    TCheckBox* HideWindowUICB;
    TCheckBox* FitWindowCB;
    TCheckBox* CenterWindowCB;
    TCheckBox* PrintScalingCB;
    // "Signature"
    TTabSheet* SignaturePage;
    TListBox* DescriptionListBox;
    TButton* AddB;
    TButton* RemoveB;
    TButton* AutoFillB;
    TEdit* LocationE;
    TEdit* ReasonE;
    TEdit* ContactE;
    TEdit* CertificateE;
    /// "...": the certificate file through an open dialog of the dialog provider.
    TButton* CertificateB;
    TEdit* PasswordE;

private:
    /// The boxes' texts into the selected entry, unless it is of kind skEmpty.
    void SignatureEdited();

    std::unique_ptr<TSignatureInfoList> FSignatureInfoList;
    /// The PDF export the dialog was loaded from (for AutoFill); none before.
    TfrxPDFExport* FPDFExport = nullptr;
    /// Set while the boxes are filled from an entry: no write-back then.
    bool FShowingSignature = false;
};

} // namespace vgl
