/*
 * Makes the spacer panel of tool bars. The constructor sets it up as an 8 × 8 panel with no bevels
 * and no caption, aligned left, and each reparenting picks its alignment from the new parent's.
 */
#include "report/foundation/tool_bar_spacer.h"

#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxTBPanel) {}

TfrxTBPanel::TfrxTBPanel(TComponent* owner) : TCustomPanel(owner) {
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetParentBackground(false);
    SetShowCaption(false);
    SetBounds(0, 0, 8, 8);
    SetAlign(alLeft);
}

void TfrxTBPanel::SetParent(TWinControl* parent) {
    TCustomPanel::SetParent(parent);
    // The alignment is set after the base call; a parent that isn't a TCustomPanel, or no parent,
    // keeps the alignment it had.
    if (auto* panel = dynamic_cast<TCustomPanel*>(parent))
        SetAlign(panel->Align() == alLeft || panel->Align() == alRight ? alTop : alLeft);
}

} // namespace vgl
