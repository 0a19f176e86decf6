/*
 * Gives views that load their content through a data link a reload button drawn in their centre.
 * InitializeUI and FinalizeUI switch FDrawButton, which gates both drawing and clicks, so the
 * button works only between those two calls. DrawCustomEditor and DoMouseUp share ButtonRect, so
 * the image drawn and the area that reacts to a click stay the same. A click reads the link text
 * again and hands it to the data-link protocols, keeping a copy of the picture or memo text to put
 * back if the load fails.
 */
#include "report/ui/in_place_data_link_editor.h"

#include <memory>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/image_list.h"
#include "report/foundation/data_links.h"
#include "report/foundation/resource_strings.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"

namespace vgl {

namespace {
// Index into the preview button images; drawing is skipped when the list is shorter than this.
constexpr int kLinkImage = 35;
// Half the button's side: the button spans 2 × 8 = 16 pixels each way.
constexpr int kHalfButton = 8;
} // namespace

// Null for a component that does not implement the data-link interface; every caller checks for
// that.
IfrxDataLinkObject* TfrxInPlaceDataLinkEditor::LinkObject() const {
    return dynamic_cast<IfrxDataLinkObject*>(Component());
}

void TfrxInPlaceDataLinkEditor::InitializeUI(TfrxInteractiveEventsParams& params) {
    TfrxInPlaceEditor::InitializeUI(params);
    const IfrxDataLinkObject* object = LinkObject();
    // The link text is read once here, so a link set later shows no button until the next
    // InitializeUI.
    FDrawButton = object && !object->GetLink(dlmGetLink).empty();
    params.Refresh = true;
}

void TfrxInPlaceDataLinkEditor::FinalizeUI(TfrxInteractiveEventsParams& params) {
    FDrawButton = false;
    params.Refresh = true;
}

TRect TfrxInPlaceDataLinkEditor::ButtonRect() const {
    const auto* view = dynamic_cast<const TfrxView*>(Component());
    if (!view)
        return TRect{};
    // Integer centre of the view's rectangle, e.g. X 100 and X1 151 give 125, so the button runs
    // from 117 to 133.
    const int x = (view->X() + view->X1()) / 2, y = (view->Y() + view->Y1()) / 2;
    return Rect(x - kHalfButton, y - kHalfButton, x + kHalfButton, y + kHalfButton);
}

void TfrxInPlaceDataLinkEditor::DrawCustomEditor(TCanvas& canvas, const TRect&) {
    if (!FDrawButton || !dynamic_cast<const TfrxView*>(Component()))
        return;
    const TRect button = ButtonRect();
    const TImageList& images = frxResourcesInstance().PreviewButtonImages();
    // A resource list without image 35 draws nothing rather than failing.
    if (kLinkImage < images.Count())
        images.Draw(canvas, button.Left, button.Top, kLinkImage);
}

void TfrxInPlaceDataLinkEditor::Reload(const String& link) {
    IfrxDataLinkObject* object = LinkObject();
    // A protocol may deliver bytes the object cannot read, which would leave it emptied: its
    // content is kept aside and put back when the load fails.
    std::unique_ptr<TGraphic> savedGraphic;
    auto* picture = dynamic_cast<TfrxPictureView*>(Component());
    if (picture)
        if (const TGraphic* graphic = picture->Picture()->GetGraphic())
            savedGraphic = graphic->Clone();
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(Component());
    const String savedText = memo ? memo->Text() : String();
    // On success the loaded content stays and nothing is restored.
    if (frxDataLinkProtocolsInstance().LoadToObject(link, object))
        return;
    if (picture)
        picture->Picture()->SetGraphic(std::move(savedGraphic));
    if (memo)
        memo->SetText(savedText);
}

bool TfrxInPlaceDataLinkEditor::DoMouseUp(int x, int y, TMouseButton button, TShiftState shift,
                                          TfrxInteractiveEventsParams& params) {
    const bool result = TfrxInPlaceEditor::DoMouseUp(x, y, button, shift, params);
    const TRect r = ButtonRect();
    // Half-open hit test: Right and Bottom themselves lie outside, matching the 16-pixel span.
    if (!FDrawButton || x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom)
        return result;
    if (const IfrxDataLinkObject* object = LinkObject()) {
        const String link = object->GetLink(dlmGetLink);
        if (!link.empty())
            Reload(link);
    }
    params.Refresh = true;
    return result;
}

} // namespace vgl
