/*
 * Panels that track their own pixels per inch and run a descendant's hook before they rescale.
 */
#include "report/foundation/dpi_aware_panel.h"

#include "platform/controls/ui_services.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxDPIAwareBasePanel) {}
VGL_DEFINE_CLASS(TfrxDPIAwarePanel) {}

float TfrxDPIAwareBasePanel::GetScale() const {
    return float(CurrentPPI()) / 96.0f;
}

float TfrxDPIAwareBasePanel::GetReleativeScale() const {
    const int screen = Screen()->PixelsPerInch();
    // A screen value of 0 or less gives 1 rather than a division by zero.
    return screen > 0 ? float(CurrentPPI()) / float(screen) : 1.0f;
}

void TfrxDPIAwareBasePanel::ScaleForPPI(int newPPI) {
    if (newPPI <= 0 || newPPI == CurrentPPI())
        return;
    // The hook runs before the model's scaling, so CurrentPPI still holds the old value inside it.
    DoPPIChanged(newPPI);
    TCustomPanel::ScaleForPPI(newPPI);
}

void TfrxDPIAwareBasePanel::DoPPIChanged(int) {}

} // namespace vgl
