/*
 * Maps dialog class names to dialog forms and drives a filter's settings dialog. ShowModal builds
 * the form named by ExportDialogClass, loads it, runs it and writes it back on OK. AfterFinish
 * hands the finished file to the document opener.
 */
#include "report/export/export_dialog_filter.h"

#include <exception>

#include "platform/rtl/document_opener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/export/export_dialog.h"
#include "report/export/image_export_dialog.h"
#include "report/export/pdf_export_dialog.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxBaseDialogExportFilter) {}

std::unique_ptr<TfrxBaseExportDialog> CreateExportDialog(StringView className) {
    // SameText compares without regard to case, so "tfrxpdfexportdialog" also matches.
    if (SameText(className, u"TfrxPDFExportDialog"))
        return std::unique_ptr<TfrxBaseExportDialog>(CreateBaseForm<TfrxPDFExportDialog>(nullptr));
    if (SameText(className, u"TfrxIMGExportDialog"))
        return std::unique_ptr<TfrxBaseExportDialog>(CreateBaseForm<TfrxIMGExportDialog>(nullptr));
    if (SameText(className, u"TfrxBaseExportDialog"))
        return std::unique_ptr<TfrxBaseExportDialog>(CreateBaseForm<TfrxBaseExportDialog>(nullptr));
    throw EClassNotFound(u"Class " + String(className) + u" not found");
}

std::unique_ptr<TfrxBaseExportDialog> TfrxBaseDialogExportFilter::CreateDialogForm() const {
    return CreateExportDialog(ExportDialogClass());
}

TModalResult TfrxBaseDialogExportFilter::ShowModal() {
    if (Stream())
        return mrOk;
    const std::unique_ptr<TfrxBaseExportDialog> dialog = CreateDialogForm();
    dialog->InitControlsFromFilter(*this);
    const TModalResult result = dialog->ShowModal();
    // On Cancel nothing is written back. InitControlsFromFilter may already have changed the
    // filter's default transport, FileName or OpenAfterExport.
    if (result == mrOk)
        dialog->InitFilterFromDialog(*this);
    return result;
}

void TfrxBaseDialogExportFilter::AfterFinish() {
    if (!OpenAfterExport() || Stream() || FileName().empty())
        return;
    // A file per page leaves no file of the name itself: the first page's file stands for them.
    const String document =
        FileExists(FileName()) ? FileName() : ChangeFileExt(FileName(), u".1" + ExtractFileExt(FileName()));
    // Only std::exception is caught; anything else the opener throws passes on.
    try {
        OpenDocument(document);
    } catch (const std::exception&) {
        // The export is written; a viewer that cannot be started changes nothing about that.
    }
}

} // namespace vgl
