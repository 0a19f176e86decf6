#pragma once
// The component editor of views: the context-menu commands for shifting, visibility and
// printability, and the hyperlink command, applied to every view of the designer's selection
// that may be modified.

#include "report/model/object_registries.h"

namespace vgl {

/// The command tags of the view editor.
enum TfrxViewEditorCommand {
    vecHyperlink = 50,
    vecShiftAlways = 51,
    vecShiftWhenOverlapped = 52,
    vecVisible = 53,
    vecPrintable = 54,
};

class TfrxViewEditor : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TfrxViewEditor"; }

    /// Adds, in this order: "mvShift" (tag 51, checked when the view's ShiftMode is smAlways),
    /// "mvShiftOver" (52, smWhenOverlapped), "mvVisible" (53, visible), "mvPrintable" (54,
    /// printable), the captions through the string table. The hyperlink command (50) has no
    /// item here.
    void GetMenuItems() override;
    /// `checked` is the item's new state. Tag 50 first runs the hyperlink editor (owned by the
    /// designer) on the editor's view: nothing opens and the answer is False when that view is
    /// not a view or may not be modified (rfDontModify); Cancel answers False. Then every view
    /// of the designer's selection without rfDontModify takes the command: 50 the edited
    /// hyperlink, 51 ShiftMode smAlways (smDontShift when unchecked), 52 smWhenOverlapped
    /// (smDontShift), 53 Visible, 54 Printable. True when a view took it; other tags answer
    /// False.
    bool Execute(int tag, bool checked) override;
};

} // namespace vgl
