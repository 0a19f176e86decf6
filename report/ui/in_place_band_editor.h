#pragma once
// The band editor of a designer: data fields dragged from the data tree onto a band's header strip
// go to the band's objects, each node to the object whose IndexTag is the node's place in the
// tree's selection plus one.

#include "report/model/component_editors.h"

namespace vgl {

class TfrxBand;

class TfrxInPlaceBandEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    static String StaticEditorClassName() { return u"TfrxInPlaceBandEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// Whether (x, y) lies strictly inside the band's header strip: x between AbsLeft × Scale
    /// and (AbsLeft + Width) × Scale, y between (AbsTop − BandDesignHeader) × Scale and
    /// AbsTop × Scale, edges excluded.
    bool InHeaderStrip(int x, int y);
    /// A drag from a tree view is accepted over the header strip; the answer is shown
    /// (Refresh) and returned.
    bool DoCustomDragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                          TfrxInteractiveEventsParams& params) override;
    /// The tree's selected nodes, the last selected first: the drop of each node whose data set
    /// the report lists under an alias goes to the band's object with IndexTag = its selection
    /// index + 1, as a TfrxEventObject (the tree and the index). True when an object took one.
    bool DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params) override;
    /// While a drag is accepted: main tool image 112 and a grey hatch over the header strip.
    void DrawCustomEditor(TCanvas& canvas, const TRect& rect) override;
    /// Asks for a refresh exactly when a drag was shown, and forgets it.
    void FinalizeUI(TfrxInteractiveEventsParams& params) override;

    bool DrawDragDrop() const { return FDrawDragDrop; }

private:
    TfrxBand* Band() const;
    bool FDrawDragDrop = false;
};

} // namespace vgl
