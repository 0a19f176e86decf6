/*
 * The drop indicator of a docking drag is an unowned borderless form. It is sized to the dock
 * rectangle, shown, and painted onto the screen's canvas as one premultiplied pixel stretched and
 * alpha-blended over its bounds.
 */
#include "report/foundation/drag_dock_object.h"

#include <algorithm>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/raster_drawing.h"

namespace vgl {

VGL_DEFINE_CLASS(TBlueForm) {}

TBlueForm::TBlueForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsNone);
    SetColor(clHighlight);
}

void TBlueForm::SetVisible(bool value) {
    // A call that does not change visibility returns early, so OnShow and OnHide never fire twice.
    if (value == Visible())
        return;
    TControl::SetVisible(value);
    if (value && OnShow)
        OnShow(this);
    if (!value && OnHide)
        OnHide(this);
}

void TBlueForm::PaintOnScreen(TCanvas& screen) {
    if (!Visible() || Width() <= 0 || Height() <= 0)
        return;
    // One premultiplied pixel of the colour at the window's alpha, stretched over its bounds.
    const TColor rgb = ColorToRGB(Color());
    const int alpha = AlphaBlendValue();
    // Rounds to nearest: channel 255 at alpha 140 gives 35827 / 255 = 140.
    auto premultiplied = [alpha](int channel) { return std::uint8_t((channel * alpha + 127) / 255); };
    TBitmap pixel(1, 1, pf32bit);
    pixel.SetAlphaFormat(afPremultiplied);
    std::uint8_t* p = pixel.ScanLine(0);
    p[0] = premultiplied(GetBValue(rgb));
    p[1] = premultiplied(GetGValue(rgb));
    p[2] = premultiplied(GetRValue(rgb));
    p[3] = std::uint8_t(alpha);
    AlphaBlendBitmap(screen, BoundsRect(), pixel);
}

TfrxDragDockObject::TfrxDragDockObject(TControl* control)
    : FControl(control), FIndicator(std::make_unique<TBlueForm>(nullptr)) {}

TfrxDragDockObject::~TfrxDragDockObject() {
    FIndicator->Hide();
}

void TfrxDragDockObject::DrawDragDockImage() {
    TRect r = FDockRect;
    // Example: a dock rectangle from (100, 50) to (100, 300) becomes (90, 50) to (110, 300), 20
    // pixels wide.
    if (r.Width() == 0) {
        r.Left -= 10;
        r.Right += 10;
    }
    if (r.Height() == 0) {
        r.Top -= 10;
        r.Bottom += 10;
    }
    FIndicator->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    FIndicator->Show();
}

} // namespace vgl
