/*
 * Builds the view editor's context menu and carries out its commands. GetMenuItems adds four
 * checkable items that mirror the editor's own view. Execute applies a command to each modifiable
 * view of the designer's selection. For the hyperlink tag it first edits the editor's own view in
 * a modal form and copies the result, so that every selected view gets the same link.
 */
#include "report/ui/view_editor.h"

#include <memory>

#include "report/foundation/resource_strings.h"
#include "report/model/hyperlink.h"
#include "report/model/report_services.h"
#include "report/model/selected_objects.h"
#include "report/model/view.h"
#include "report/ui/editor_forms.h"

namespace vgl {

namespace {

// A failed cast gives null, which counts as not modifiable, so callers pass dynamic_cast results
// straight in.
bool Modifiable(const TfrxView* view) {
    return view && !view->Restrictions().Contains(rfDontModify);
}

} // namespace

void TfrxViewEditor::GetMenuItems() {
    // When the component is not a view, all four items appear unchecked.
    const auto* view = dynamic_cast<const TfrxView*>(Component());
    const TfrxResources& res = frxResourcesInstance();
    AddMenuItem(res.Get(u"mvShift"), vecShiftAlways, view && view->ShiftMode() == smAlways);
    AddMenuItem(res.Get(u"mvShiftOver"), vecShiftWhenOverlapped, view && view->ShiftMode() == smWhenOverlapped);
    AddMenuItem(res.Get(u"mvVisible"), vecVisible, view && view->Visible());
    AddMenuItem(res.Get(u"mvPrintable"), vecPrintable, view && view->Printable());
}

bool TfrxViewEditor::Execute(int tag, bool checked) {
    std::unique_ptr<TfrxHyperlink> link;
    if (tag == vecHyperlink) {
        // A view that may not be modified is not edited, not even in the editor.
        auto* view = dynamic_cast<TfrxView*>(Component());
        if (!Modifiable(view))
            return false;
        std::unique_ptr<TfrxHyperlinkEditorForm> form(CreateBaseForm<TfrxHyperlinkEditorForm>(Designer()));
        form->View = view;
        if (form->ShowModal() != mrOk)
            return false;
        // The edited view's hyperlink is copied here and handed to each selected view in the loop,
        // the edited view included.
        link = std::make_unique<TfrxHyperlink>();
        link->Assign(view->Hyperlink());
    }
    // Without a designer there is no selection, so nothing changes even after the form returned
    // OK.
    if (!Designer())
        return false;
    bool result = false;
    const TfrxSelectedObjectsList& selection = Designer()->SelectedObjects();
    for (int i = 0; i < selection.Count(); ++i) {
        auto* view = dynamic_cast<TfrxView*>(selection.Items(i));
        if (!Modifiable(view))
            continue;
        switch (tag) {
        case vecHyperlink:
            view->SetHyperlink(link.get());
            break;
        case vecShiftAlways:
            view->SetShiftMode(checked ? smAlways : smDontShift);
            break;
        case vecShiftWhenOverlapped:
            view->SetShiftMode(checked ? smWhenOverlapped : smDontShift);
            break;
        case vecVisible:
            view->SetVisible(checked);
            break;
        case vecPrintable:
            view->SetPrintable(checked);
            break;
        default:
            // An unknown tag returns false at the first modifiable view it meets.
            return false;
        }
        result = true;
    }
    return result;
}

} // namespace vgl
