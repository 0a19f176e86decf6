#pragma once
// TfrxBaseDialogExportFilter: the base of the exports that have a settings dialog (the PDF and
// image exports). With doShowExportSettings the export road asks ShowModal: a filter that
// writes into a Stream answers mrOk at once (the service's filters all do); otherwise the
// filter's dialog form runs modally, which needs a modal runner (platform/controls/
// modal_runner.h): without one ShowModal raises EInvalidOperation naming the form, so an export
// asked to show its dialog fails at once instead of waiting for a user.
//
// After a file export with OpenAfterExport the written file goes to the process's document
// opener (platform/rtl/document_opener.h), which opens nothing unless a desktop host installed
// one.

#include <memory>

#include "platform/rtl/ustring.h"
#include "report/model/export_filter.h"

namespace vgl {

class TfrxBaseExportDialog;

class TfrxBaseDialogExportFilter : public TfrxCustomExportFilter {
    VGL_CLASS(TfrxBaseDialogExportFilter, TfrxCustomExportFilter)
    explicit TfrxBaseDialogExportFilter(TComponent* owner) : TfrxCustomExportFilter(owner) {}
    explicit TfrxBaseDialogExportFilter(TfrxNoRegister n) : TfrxCustomExportFilter(n) {}

    /// The class name of the settings dialog form of this export ("TfrxBaseExportDialog" here;
    /// each export with a dialog of its own answers that one's name).
    virtual String ExportDialogClass() const { return u"TfrxBaseExportDialog"; }
    /// mrOk at once with Stream set. Otherwise makes the form (CreateDialogForm), loads it from
    /// the filter, shows it modally and on mrOk writes it back into the filter; the form is
    /// freed on every path. Answers the modal result; what the form raises passes on.
    TModalResult ShowModal() override;
    /// With OpenAfterExport, no Stream and a FileName: opens FileName when it names an existing
    /// file, else the first file of a one-file-per-page export (the name with ".1" before its
    /// extension). A failure of the opener is ignored.
    void AfterFinish() override;

protected:
    /// The dialog form named by ExportDialogClass, made with its creation steps.
    virtual std::unique_ptr<TfrxBaseExportDialog> CreateDialogForm() const;
};

/// A new dialog form of `className` ("TfrxBaseExportDialog", "TfrxPDFExportDialog" or
/// "TfrxIMGExportDialog"), without owner, its creation steps run. Raises EClassNotFound
/// "Class <name> not found" for another name.
std::unique_ptr<TfrxBaseExportDialog> CreateExportDialog(StringView className);

} // namespace vgl
