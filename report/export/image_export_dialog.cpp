/*
 * Builds the settings dialog of the image exports on top of the base export dialog and moves
 * values both ways between its controls and an image export filter. The constructor adds the image
 * settings controls and the "Separate files" box, then moves the lower groups down to make room.
 * InitControlsFromFilter fills the controls from a filter. InitFilterFromDialog reads them back,
 * converting both number texts before anything of the filter is changed.
 */
#include "report/export/image_export_dialog.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/export/image_export.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxIMGExportDialog) {}

TfrxIMGExportDialog::TfrxIMGExportDialog(TComponent* owner) : TfrxBaseExportDialog(owner) {
    SetCaption(u"Export to Images");
    GroupQuality->SetCaption(u" Image settings ");
    GroupQuality->SetHeight(96);
    QualityL = Add<TLabel>(GroupQuality, u"JPEG quality", 8, 22, 110, 17);
    QualityE = Add<TEdit>(GroupQuality, {}, 124, 20, 60, 21);
    ResolutionL = Add<TLabel>(GroupQuality, u"Resolution (dpi)", 8, 48, 110, 17);
    ResolutionE = Add<TEdit>(GroupQuality, {}, 124, 46, 60, 21);
    CropPagesCB = Add<TCheckBox>(GroupQuality, u"Crop pages", 196, 22, 112, 17);
    MonochromeCB = Add<TCheckBox>(GroupQuality, u"Monochrome", 196, 48, 112, 17);
    // The page range group makes room for the box below the hint.
    GroupPageRange->SetHeight(136);
    SeparateCB = Add<TCheckBox>(GroupPageRange, u"Separate files", 12, 114, 200, 17);
    // The groups below follow the taller page range group: the quality group spans 144 to 240 (96
    // high), so the save group at 246 sits 6 pixels under it.
    GroupQuality->SetTop(144);
    SaveToGB->SetTop(246);
    OpenCB->SetTop(300);
}

void TfrxIMGExportDialog::InitControlsFromFilter(TfrxBaseDialogExportFilter& filter) {
    TfrxBaseExportDialog::InitControlsFromFilter(filter);
    auto* image = dynamic_cast<TfrxCustomImageExport*>(&filter);
    if (!image)
        return;
    QualityE->SetText(IntToStr(image->JPEGQuality()));
    CropPagesCB->SetChecked(image->CropImages());
    MonochromeCB->SetChecked(image->Monochrome());
    ResolutionE->SetText(IntToStr(image->Resolution()));
    // The quality box shows the filter's value for every image export, but only a JPEG export lets
    // it be edited.
    QualityE->SetEnabled(dynamic_cast<TfrxJPEGExport*>(image) != nullptr);
    MonochromeCB->SetEnabled(dynamic_cast<TfrxGIFExport*>(image) == nullptr);
    // A slave export has its box cleared before it is hidden, so InitFilterFromDialog later stores
    // false in SeparateFiles.
    if (image->SlaveExport()) {
        SeparateCB->SetChecked(false);
        SeparateCB->Hide();
    } else
        SeparateCB->SetChecked(image->SeparateFiles());
}

void TfrxIMGExportDialog::InitFilterFromDialog(TfrxBaseDialogExportFilter& filter) {
    // Whatever can fail comes first, so that a failure leaves the filter as it was.
    auto* image = dynamic_cast<TfrxCustomImageExport*>(&filter);
    int quality = 0;
    int resolution = 0;
    if (image) {
        quality = StrToInt(QualityE->Text());
        resolution = StrToInt(ResolutionE->Text());
        // StrToInt has already raised for text that is no number; this adds the lower bound, so
        // "0" converts but is refused here.
        if (resolution < 1)
            throw EConvertError(u"'" + ResolutionE->Text() + u"' is not a valid resolution: it must be at least 1 dpi");
    }
    // The base part runs only after both conversions succeeded. For a filter that is not an image
    // export nothing is converted and only the base part applies.
    TfrxBaseExportDialog::InitFilterFromDialog(filter);
    if (!image)
        return;
    image->SetJPEGQuality(quality);
    image->SetResolution(resolution);
    image->SetCropImages(CropPagesCB->Checked());
    image->SetMonochrome(MonochromeCB->Checked());
    image->SetSeparateFiles(SeparateCB->Checked());
}

} // namespace vgl
