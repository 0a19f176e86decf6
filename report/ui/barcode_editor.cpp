/*
 * Gives barcode views in the designer a double-click editor and two checkable context-menu
 * commands. Edit opens the barcode editor form on the editor's component. GetMenuItems adds the
 * checksum and text toggles ahead of the view editor's items. Execute applies a toggle to every
 * selected barcode view rather than to the component alone.
 */
#include "report/ui/barcode_editor.h"

#include <memory>

#include "report/foundation/resource_strings.h"
#include "report/model/barcode_view.h"
#include "report/model/report_services.h"
#include "report/model/selected_objects.h"
#include "report/ui/barcode_editor_form.h"

namespace vgl {

bool TfrxBarcodeEditor::Edit() {
    // Any other component type ends here with false, so no form is created.
    auto* barcode = dynamic_cast<TfrxBarCodeView*>(Component());
    if (!barcode)
        return false;
    // The unique_ptr destroys the form once ShowModal returns, whether it ended with OK, Cancel or
    // an exception.
    std::unique_ptr<TfrxBarcodeEditorForm> form(CreateBaseForm<TfrxBarcodeEditorForm>(Designer()));
    form->Barcode = barcode;
    return form->ShowModal() == mrOk;
}

void TfrxBarcodeEditor::GetMenuItems() {
    const auto* barcode = dynamic_cast<const TfrxBarCodeView*>(Component());
    const TfrxResources& res = frxResourcesInstance();
    // A component that is not a barcode view still gets both items, shown unchecked.
    AddMenuItem(res.Get(u"bcCalcChecksum"), becCalcCheckSum, barcode && barcode->CalcCheckSum());
    AddMenuItem(res.Get(u"bcShowText"), becShowText, barcode && barcode->ShowText());
    TfrxViewEditor::GetMenuItems();
}

bool TfrxBarcodeEditor::Execute(int tag, bool checked) {
    // The base editor always runs first, so its own tags keep working and its answer is kept as
    // the starting result.
    bool result = TfrxViewEditor::Execute(tag, checked);
    if ((tag != becCalcCheckSum && tag != becShowText) || !Designer())
        return result;
    const TfrxSelectedObjectsList& selection = Designer()->SelectedObjects();
    for (int i = 0; i < selection.Count(); ++i) {
        auto* barcode = dynamic_cast<TfrxBarCodeView*>(selection.Items(i));
        // Views locked with rfDontModify, and selected objects of other types, are skipped and do
        // not turn the result true.
        if (!barcode || barcode->Restrictions().Contains(rfDontModify))
            continue;
        if (tag == becCalcCheckSum)
            barcode->SetCalcCheckSum(checked);
        else
            barcode->SetShowText(checked);
        result = true;
    }
    return result;
}

} // namespace vgl
