#pragma once
// The component editor of barcode views (registered at start-up for TfrxBarCodeView): the view
// editor's commands after two of its own, and the barcode editor form as its double-click
// editor.

#include "report/ui/view_editor.h"

namespace vgl {

/// The command tags of the barcode editor besides the view editor's.
enum TfrxBarcodeEditorCommand { becCalcCheckSum = 1, becShowText = 2 };

class TfrxBarcodeEditor : public TfrxViewEditor {
public:
    using TfrxViewEditor::TfrxViewEditor;
    String ClassName() const override { return u"TfrxBarcodeEditor"; }

    bool HasEditor() override { return true; }
    /// Runs the barcode editor form (owned by the designer) on the editor's barcode view; true
    /// when it was confirmed with OK. False for another object. Raises EInvalidOperation without
    /// a modal runner, and the form's conversion error for a zoom that is no number.
    bool Edit() override;
    /// "bcCalcChecksum" (tag 1, checked when CalcCheckSum), "bcShowText" (tag 2, checked when
    /// ShowText), then the view editor's items.
    void GetMenuItems() override;
    /// The view editor's Execute first; then tag 1 sets CalcCheckSum and tag 2 ShowText of every
    /// selected barcode view without rfDontModify to `checked`. True when the view editor
    /// answered True or such a barcode view took tag 1 or 2.
    bool Execute(int tag, bool checked) override;
};

} // namespace vgl
