/*
 * Lets a band in the designer accept data-tree drags on its header strip. Drag-over sets
 * FDrawDragDrop, which makes DrawCustomEditor hatch the strip, and FinalizeUI asks for one more
 * refresh to erase it. A drop hands each selected node that has an aliased data set to the band
 * object tagged for it, as an event object.
 */
#include "report/ui/in_place_band_editor.h"

#include "platform/controls/tree_view.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/rounding.h"
#include "report/foundation/raster_drawing.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/report.h"
#include "report/ui/in_place_choice_editors.h"

namespace vgl {

namespace {
// An index into the main tool images; DrawCustomEditor checks it against the list's count.
constexpr int kBandDropImage = 112;
constexpr TColor kHatchColor = 0x808080;
} // namespace

TfrxBand* TfrxInPlaceBandEditor::Band() const {
    return dynamic_cast<TfrxBand*>(Component());
}

bool TfrxInPlaceBandEditor::InHeaderStrip(int x, int y) {
    const TfrxBand* band = Band();
    if (!band)
        return false;
    const long double s = Scale(), left = band->AbsLeft(), top = band->AbsTop();
    // Example: AbsLeft 10, Width 100, AbsTop 50, BandDesignHeader 20 and scale 2 accept x strictly
    // between 20 and 220 and y strictly between 60 and 100.
    return x > left * s && x < (left + band->Width()) * s && y > (top - band->BandDesignHeader) * s && y < top * s;
}

bool TfrxInPlaceBandEditor::DoCustomDragOver(TObject* source, int x, int y, TDragState, bool& accept,
                                             TfrxInteractiveEventsParams& params) {
    // False leaves `accept` untouched for drags not from a tree view.
    if (!dynamic_cast<TTreeView*>(source) || !Band())
        return false;
    accept = InHeaderStrip(x, y);
    FDrawDragDrop = accept;
    // Refreshes on every answer, so the hatch appears and disappears as the pointer crosses the
    // strip.
    params.Refresh = true;
    return accept;
}

bool TfrxInPlaceBandEditor::DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params) {
    auto* tree = dynamic_cast<TTreeView*>(source);
    TfrxBand* band = Band();
    if (!tree || !band)
        return false;
    const auto* report = dynamic_cast<const TfrxReport*>(band->GetReport());
    if (!report)
        return false;
    bool result = false;
    // Goes from the last selection down; index i is paired with the object whose IndexTag is i +
    // 1.
    for (int i = tree->SelectionCount() - 1; i >= 0; --i) {
        TfrxDataSet* dataSet = DroppedNodeDataSet(*tree->Selections(i), *band);
        // Nodes whose data set is unknown or has no alias in the report are skipped.
        if (!dataSet || report->GetAlias(dataSet).empty())
            continue;
        const TfrxObjectsNotifyList& children = band->Objects();
        for (int c = 0; c < children.Count(); ++c) {
            TfrxComponent* child = children.Get(c);
            if (child->IndexTag() != i + 1)
                continue;
            TfrxEventObject event(tree, i);
            // DragDrop is called before the OR, so it runs even after an earlier success.
            result = child->DragDrop(&event, x, y, params) || result;
            // Only the first object with a matching tag gets the node.
            break;
        }
    }
    return result;
}

void TfrxInPlaceBandEditor::DrawCustomEditor(TCanvas& canvas, const TRect&) {
    const TfrxBand* band = Band();
    if (!FDrawDragDrop || !band)
        return;
    const long double s = Scale(), left = band->AbsLeft(), top = band->AbsTop();
    const int stripTop = int(Round((top - band->BandDesignHeader) * s));
    const TImageList& images = frxResourcesInstance().MainButtonImages();
    // The image is skipped when the list is shorter.
    if (kBandDropImage < images.Count())
        images.Draw(canvas, int(Round((left + band->Width()) * s / 2)), stripTop, kBandDropImage);
    DrawHatchedRect(canvas, int(Round(left * s)), stripTop, int(Round((left + band->Width()) * s)), int(Round(top * s)),
                    kHatchColor);
}

void TfrxInPlaceBandEditor::FinalizeUI(TfrxInteractiveEventsParams& params) {
    // A refresh is only needed if the hatch was drawn.
    params.Refresh = FDrawDragDrop;
    FDrawDragDrop = false;
}

} // namespace vgl
