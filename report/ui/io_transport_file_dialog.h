#pragma once
// TfrxIOTransportFileDialog: the file transport that first asks the user for the target file
// through a save (or open) dialog of the installed dialog provider. The dialog's file-type list
// offers this transport's own type first, then every registered transport that shows itself in
// the matching file-filter state; choosing one of those hands the work to a clone of it.
//
// Export filters that show the save dialog get one of these as their default transport once the
// user interface's start-up has set the dialog-transport class; without a dialog provider every
// dialog is cancelled, so such an export writes nothing and answers false. Paths are split at
// "/" and at "\".

#include <memory>

#include "report/model/io_transport.h"

namespace vgl {

class TCommonDialog;

class TfrxIOTransportFileDialog : public TfrxIOTransportFile {
    VGL_CLASS(TfrxIOTransportFileDialog, TfrxIOTransportFile)
    /// Registered; Visibility {fvDesigner, fvPreview, fvExport}, CreatedFrom fvOther.
    explicit TfrxIOTransportFileDialog(TComponent* owner);
    /// The same, never registered by itself.
    explicit TfrxIOTransportFileDialog(TfrxNoRegister);
    ~TfrxIOTransportFileDialog() override;
    std::unique_ptr<TfrxCustomIOTransport> NewNoRegister() const override;

    /// Stores the value (the file transport would keep its visibility empty).
    void SetVisibility(TfrxFilterVisibility value) override;
    /// The resource text "163" ("File").
    String GetDescription() const override;
    /// The chosen transport's stream when one was chosen, else a file of this one's tree.
    TStream* GetStream(const String& fileName = {}) override;
    void FreeStream(TStream* stream, const String& fileName = {}) override;
    /// The file transport's answer, replaced by the chosen transport's when there is one.
    bool DoFilterProcessStream(TStream& stream, TObject* processingObject) override;
    /// Asks for the file (see the file comment). True when the user confirmed and, when another
    /// transport was chosen, that transport opened too; false when the user cancelled. A second
    /// call first frees the dialog and the transport of the one before.
    bool OpenFilter() override;
    /// The file transport's CloseFilter, then frees the chosen transport and the dialog.
    void CloseFilter() override;

    /// The transport chosen in the dialog's file-type list (none for this one's own type).
    TfrxCustomIOTransport* ChosenFilter() const { return FFilter.get(); }
    /// The dialog of the current OpenFilter (none before it and after CloseFilter).
    TCommonDialog* Dialog() const { return FSaveDialog.get(); }

private:
    void Init();

    std::unique_ptr<TCommonDialog> FSaveDialog;
    std::unique_ptr<TfrxCustomIOTransport> FFilter;
};

} // namespace vgl
