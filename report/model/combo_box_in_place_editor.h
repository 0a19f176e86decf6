#pragma once
// TfrxComboBoxInPlaceEditor: the drop-down list of a combo box in a preview or designer, as a
// model: which items it lists, how tall its lines are and how many it shows, in which colour, and
// what choosing an item and closing the list do to the combo box. Drawing the list in a window is
// the host control's part.

#include "platform/graphics/color.h"
#include "report/foundation/wide_strings.h"
#include "report/model/component_editors.h"

namespace vgl {

class TfrxComboBoxView;

class TfrxComboBoxInPlaceEditor : public TfrxInPlaceEditor {
public:
    TfrxComboBoxInPlaceEditor(TClass componentClass, TWinControl* owner) : TfrxInPlaceEditor(componentClass, owner) {}
    static String StaticEditorClassName() { return u"TfrxComboBoxInPlaceEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    bool HasInPlaceEditor() override { return true; }
    /// Opens the list for the edited combo box: its items, a line height of (content height + 3)
    /// × scale rounded up, 1 to DropDownCount lines, its colour (white for clNone). Nothing for
    /// another object.
    void EditInPlace(TComponent* parent, const TRect& rect) override;
    /// Closes the list: the combo box redraws on the next preview move, and the finish event
    /// reports refresh and modified. False when no list is open.
    bool EditInPlaceDone() override;
    /// A left press on the combo box opens its list.
    bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                     TfrxInteractiveEventsParams& params) override;

    /// Chooses the list's item `index`: the combo box's ItemIndex (and so its Text) follows. True
    /// (modified) when the combo box took it.
    bool ChooseItem(int index);

    bool DroppedDown() const { return FDroppedDown; }
    const TfrxWideStrings& ListItems() const { return FItems; }
    int ItemHeight() const { return FItemHeight; }
    int LineCount() const { return FLineCount; }
    TColor ListColor() const { return FColor; }
    /// The list's height in device pixels.
    int ListHeight() const { return FItemHeight * FLineCount; }

private:
    TfrxComboBoxView* Combo() const;

    bool FDroppedDown = false;
    TfrxWideStrings FItems;
    int FItemHeight = 0;
    int FLineCount = 0;
    TColor FColor = clWhite;
};

} // namespace vgl
