/*
 * Loads the server or client "powered by" bitmap from the BITMAP resources, keeps the control
 * exactly the bitmap's size and paints it at the top-left corner; a click runs the base click
 * handling and then opens PoweredByURL.
 */
#include "remoting/server/ro_powered_by_button.h"

#include "platform/controls/control_types.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/resources.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {

VGL_DEFINE_CLASS(TROPoweredByButton) {}

TROPoweredByButton::TROPoweredByButton(TComponent* owner) : TGraphicControl(owner) {
    SetCursor(crHandPoint);
    LoadBitmap();
}

void TROPoweredByButton::SetApplicationType(TROApplicationType value) {
    // An unchanged type returns early, so no resource look-up, resize or repaint happens.
    if (value == FApplicationType)
        return;
    FApplicationType = value;
    LoadBitmap();
}

void TROPoweredByButton::LoadBitmap() {
    const char16_t* name = FApplicationType == atServer ? u"POWERED_BY_RO_SERVER" : u"POWERED_BY_RO_CLIENT";
    const auto bytes = FindResource(name, u"BITMAP");
    // A missing resource raises EROException naming it, before FBitmap is touched.
    if (!bytes)
        throw EROException(u"Resource %s not found", {String(name)});
    FBitmap.LoadFromBytes(*bytes);
    // The zero width and height are ignored by the SetBounds override, so this resizes the control
    // to the new bitmap while keeping its position.
    SetBounds(Left(), Top(), 0, 0);
    Invalidate();
}

void TROPoweredByButton::SetBounds(int left, int top, int, int) {
    TGraphicControl::SetBounds(left, top, FBitmap.GetWidth(), FBitmap.GetHeight());
}

void TROPoweredByButton::Click() {
    // The base handling runs before the address opens.
    TGraphicControl::Click();
    OpenURL(PoweredByURL);
}

void TROPoweredByButton::Paint() {
    Canvas().Draw(0, 0, FBitmap);
}

} // namespace vgl
