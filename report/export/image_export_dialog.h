#pragma once
// TfrxIMGExportDialog: the settings dialog of the image exports (BMP, JPEG, TIFF, GIF). One page
// only, so its controls sit on the form itself (see TfrxBaseExportDialog::InitControls).
//
// Applying converts both number texts before it changes anything: a text that is no number, or
// a resolution below 1 dpi (an image of no pixels), raises EConvertError with the filter as it
// was.

#include "report/export/export_dialog.h"

namespace vgl {

class TfrxIMGExportDialog : public TfrxBaseExportDialog {
    VGL_CLASS(TfrxIMGExportDialog, TfrxBaseExportDialog)
    /// Caption "Export to Images"; the image settings group and "Separate files" in the page
    /// range group.
    explicit TfrxIMGExportDialog(TComponent* owner);

    /// The base part; then, for an image export, its JPEGQuality, CropImages, Monochrome and
    /// Resolution; the quality box enabled only for a JPEG export, the monochrome box for every
    /// export but GIF; "Separate files" unchecked and hidden for a slave export, else showing
    /// SeparateFiles.
    void InitControlsFromFilter(TfrxBaseDialogExportFilter& filter) override;
    /// Converts the quality and resolution texts first (see the file comment), then the base
    /// part, then JPEGQuality, Resolution, CropImages, Monochrome and SeparateFiles.
    void InitFilterFromDialog(TfrxBaseDialogExportFilter& filter) override;

    // ---- Controls (owned by the form) -------------------------------------------------------
    TLabel* QualityL;
    TEdit* QualityE;
    TLabel* ResolutionL;
    TEdit* ResolutionE;
    TCheckBox* CropPagesCB;
    TCheckBox* MonochromeCB;
    TCheckBox* SeparateCB;
};

} // namespace vgl
