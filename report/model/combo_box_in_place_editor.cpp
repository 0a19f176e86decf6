/*
 * Models a combo box's drop-down list. EditInPlace copies the combo box's items and sizes the
 * list, and ChooseItem writes a choice back while the list is open. EditInPlaceDone closes the
 * list and fires the finish event. A left press reaches EditInPlace through DoMouseDown, which
 * first keeps the caller's finish event.
 */
#include "report/model/combo_box_in_place_editor.h"

#include <algorithm>
#include <cmath>

#include "report/model/list_control_view.h"

namespace vgl {

TfrxComboBoxView* TfrxComboBoxInPlaceEditor::Combo() const {
    return dynamic_cast<TfrxComboBoxView*>(Component());
}

void TfrxComboBoxInPlaceEditor::EditInPlace(TComponent*, const TRect&) {
    TfrxComboBoxView* combo = Combo();
    if (!combo)
        return;
    FItems.Assign(combo->Items());
    // Content height 14 at scale 1.5 gives ceil(17 × 1.5) = ceil(25.5) = 26 pixels per line.
    FItemHeight = int(std::ceil((combo->ContentHeight() + 3) * Scale()));
    // An empty item list still gets one line.
    FLineCount = std::clamp(FItems.Count(), 1, combo->DropDownCount());
    FColor = combo->Color() == clNone ? clWhite : combo->Color();
    FDroppedDown = true;
}

bool TfrxComboBoxInPlaceEditor::ChooseItem(int index) {
    TfrxComboBoxView* combo = Combo();
    if (!combo || !FDroppedDown)
        return false;
    combo->SetItemIndex(index);
    // The answer is read back from the combo box, so an index it refuses gives false.
    return combo->ItemIndex() == index;
}

bool TfrxComboBoxInPlaceEditor::EditInPlaceDone() {
    if (!FDroppedDown)
        return false;
    FDroppedDown = false;
    TfrxComboBoxView* combo = Combo();
    if (combo)
        combo->SetNeedsRedraw(true);
    DoFinishInPlace(combo, true, true);
    return true;
}

bool TfrxComboBoxInPlaceEditor::DoMouseDown(int, int, TMouseButton button, TShiftState,
                                            TfrxInteractiveEventsParams& params) {
    if (button != mbLeft || !Combo())
        return false;
    if (params.OnFinish)
        OnFinishInPlace = params.OnFinish;
    EditInPlace(nullptr, TRect());
    params.Refresh = true;
    return true;
}

} // namespace vgl
