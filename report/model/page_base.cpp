/*
 * Defines the page base: both guide lists are published properties with setters that copy, and
 * drawing is left to the in-place editors manager. The constructor makes both lists, so the
 * getters never return none.
 */
#include "report/model/page_base.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/string_list.h"
#include "report/model/component_editors.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPage) {
    b.Property(u"HGuides", &TfrxPage::HGuides, &TfrxPage::SetHGuides);
    b.Property(u"VGuides", &TfrxPage::VGuides, &TfrxPage::SetVGuides);
}

TfrxPage::TfrxPage(TComponent* owner)
    : TfrxComponent(owner), FHGuides(std::make_unique<TStringList>()), FVGuides(std::make_unique<TStringList>()) {
    frComponentStyle().Include(csAcceptsFrxComponents);
}

TfrxPage::~TfrxPage() = default;

void TfrxPage::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX, long double offsetY) {
    // Without an editors manager nothing is drawn. With offset 10, width 100 and scale 1.5, the
    // left edge is 15 and the right edge is 165.
    TfrxComponentEditorsManager* editors = ComponentEditors();
    if (!editors)
        return;
    const TRect r = Rect(int(Round(offsetX * scaleX)), int(Round(offsetY * scaleY)),
                         int(Round((offsetX + Width()) * scaleX)), int(Round((offsetY + Height()) * scaleY)));
    editors->DrawCustomEditor(canvas, r);
}

namespace {

void CopyLines(TStringList& target, TStringList* value) {
    // None empties the target. A list passed back to its own setter is left as it is.
    if (!value)
        target.Clear();
    else if (value != &target)
        target.Assign(*value);
}

} // namespace

void TfrxPage::SetHGuides(TStringList* value) {
    CopyLines(*FHGuides, value);
}

void TfrxPage::SetVGuides(TStringList* value) {
    CopyLines(*FVGuides, value);
}

void TfrxPage::ClearGuides() {
    FHGuides->Clear();
    FVGuides->Clear();
}

} // namespace vgl
