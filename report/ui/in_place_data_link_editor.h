#pragma once
// The data-link editor: over a view whose content comes through a data link, a button in the
// middle of the view loads the linked content again.

#include "report/model/component_editors.h"

namespace vgl {

class IfrxDataLinkObject;

class TfrxInPlaceDataLinkEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    static String StaticEditorClassName() { return u"TfrxInPlaceDataLinkEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// The button shows for an object with a data link whose link text is not empty; a refresh
    /// is asked for.
    void InitializeUI(TfrxInteractiveEventsParams& params) override;
    /// The button goes; a refresh is asked for.
    void FinalizeUI(TfrxInteractiveEventsParams& params) override;
    /// Preview tool image 35 centred on the view's screen rectangle while the button shows.
    void DrawCustomEditor(TCanvas& canvas, const TRect& rect) override;
    /// A release on the button reads the link again and, when it is not empty, loads the linked
    /// content through the data-link protocols; any failure leaves the object as it was. Asks for
    /// a refresh and answers the base's result (false).
    bool DoMouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params) override;

    /// The button's rectangle: 16 × 16 pixels centred on the view's screen rectangle.
    TRect ButtonRect() const;
    bool DrawButton() const { return FDrawButton; }

private:
    IfrxDataLinkObject* LinkObject() const;
    /// Loads the link into the object, putting the object's content back when the load fails.
    void Reload(const String& link);

    bool FDrawButton = false;
};

} // namespace vgl
