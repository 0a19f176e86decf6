/*
 * Panels, speed buttons, splitters, paint boxes and bevels are registered for reflection here and
 * given their sizing, grouping and dragging behaviour. A panel's bevel setters realign it, and
 * AdjustClientRect shrinks the rectangle its children dock into. A grouped speed button releases
 * its siblings when it goes down. A splitter tracks a left-button drag across MouseDown, MouseMove
 * and MouseUp, resizes its docked neighbour through MoveBy, and fires OnMoved only after a drag
 * that changed a size. The paint box delegates all drawing to its OnPaint handler.
 */
#include "platform/controls/extra_controls.h"

#include <algorithm>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

// Names are listed in the enum's declaration order, so each string lines up with the enumerator of
// the same position.
VGL_DEFINE_ENUM(TBevelShape, u"bsBox", u"bsFrame", u"bsTopLine", u"bsBottomLine", u"bsLeftLine", u"bsRightLine",
                u"bsSpacer")
VGL_DEFINE_ENUM(TBevelStyle, u"bsLowered", u"bsRaised")

VGL_DEFINE_CLASS(TCustomPanel) {
    using T = TCustomPanel;
    // Each Default here matches the member initialiser in the header.
    b.Property(u"Alignment", &T::Alignment, &T::SetAlignment).Default(taCenter);
    b.Property(u"BevelInner", &T::BevelInner, &T::SetBevelInner).Default(bvNone);
    b.Property(u"BevelOuter", &T::BevelOuter, &T::SetBevelOuter).Default(bvRaised);
    b.Property(u"BevelWidth", &T::BevelWidth, &T::SetBevelWidth).Default(1);
    b.Property(u"BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsNone);
    b.Property(u"ParentBackground", &T::ParentBackground, &T::SetParentBackground).Default(false);
    b.Property(u"ShowCaption", &T::ShowCaption, &T::SetShowCaption).Default(true);
}
VGL_DEFINE_CLASS(TPanel) {}
VGL_DEFINE_CLASS(TSpeedButton) {
    using T = TSpeedButton;
    b.Property(u"AllowAllUp", &T::AllowAllUp, &T::SetAllowAllUp).Default(false);
    b.Property(u"Down", &T::Down, &T::SetDown).Default(false);
    b.Property(u"Flat", &T::Flat, &T::SetFlat).Default(false);
    b.Property(u"GroupIndex", &T::GroupIndex, &T::SetGroupIndex).Default(0);
    b.Property(u"NumGlyphs", &T::NumGlyphs, &T::SetNumGlyphs).Default(1);
}
VGL_DEFINE_CLASS(TSplitter) {
    b.Property(u"MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Default(30);
    b.Property(u"OnMoved", &TSplitter::OnMoved).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
VGL_DEFINE_CLASS(TPaintBox) {
    b.Property(u"OnPaint", &TPaintBox::OnPaint).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
VGL_DEFINE_CLASS(TBevel) {
    b.Property(u"Shape", &TBevel::Shape, &TBevel::SetShape).Default(bsBox);
    b.Property(u"Style", &TBevel::Style, &TBevel::SetStyle).Default(bsLowered);
}

// ---- Panel -------------------------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
    // A panel accepts child controls and starts at 185 by 41 in the button-face colour.
    SetControlStyle(ControlStyle().Include(csAcceptsControls));
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
    FBevelInner = value;
    // Realign is needed because the bevels change the client rectangle that AdjustClientRect hands
    // to docked children.
    Realign();
}

void TCustomPanel::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    Realign();
}

void TCustomPanel::SetBevelWidth(int value) {
    // Zero or negative widths become 1, so a bevel that is not bvNone always takes at least one
    // pixel per side.
    FBevelWidth = std::max(value, 1);
    Realign();
}

void TCustomPanel::AdjustClientRect(TRect& rect) const {
    TCustomControl::AdjustClientRect(rect);
    // Each bevel that is not bvNone adds one BevelWidth. For example, both bevels at width 1 turn
    // the rectangle 0,0,185,41 into 2,2,183,39.
    int inset = 0;
    if (FBevelOuter != bvNone)
        inset += FBevelWidth;
    if (FBevelInner != bvNone)
        inset += FBevelWidth;
    rect.Left += inset;
    rect.Top += inset;
    // The clamp keeps Right and Bottom from passing Left and Top, so a panel smaller than its
    // bevels gets an empty rectangle instead of an inverted one.
    rect.Right = std::max(rect.Left, rect.Right - inset);
    rect.Bottom = std::max(rect.Top, rect.Bottom - inset);
}

void TCustomPanel::Paint() {
    if (!FParentBackground)
        Canvas().FillRect(ClientRect());
    TCustomControl::Paint();
}

// ---- Speed button ------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), FGlyph(std::make_unique<TBitmap>()) {
    // The glyph bitmap is created empty in the constructor, so Glyph() always has a bitmap to
    // return.
    SetColor(clBtnFace);
    SetBounds(0, 0, 23, 22);
}

// The destructor is defaulted here, where TBitmap is a complete type, because the header only
// forward-declares it for the unique_ptr.
TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(const TBitmap& value) {
    // Assign writes into the button's own bitmap, so FGlyph keeps pointing at the same object.
    FGlyph->Assign(value);
}

void TSpeedButton::SetDown(bool value) {
    // An ungrouped button can never be down. Forcing the value to false also makes the early
    // return below apply to it.
    if (FGroupIndex == 0)
        value = false;
    if (value == FDown)
        return;
    FDown = value;
    // Siblings are released by writing their FDown directly rather than through SetDown, which
    // avoids re-entering this loop. Only buttons on the same parent with the same GroupIndex are
    // affected.
    if (value && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
                other && other != this && other->FGroupIndex == FGroupIndex)
                other->FDown = false;
}

void TSpeedButton::Click() {
    // On a grouped button, the first click puts it down. A click on a button that is already down
    // lifts it only with AllowAllUp; otherwise it stays down. Ungrouped buttons skip this step.
    if (FGroupIndex != 0) {
        if (!FDown)
            SetDown(true);
        else if (FAllowAllUp)
            FDown = false;
    }
    TGraphicControl::Click();
}

// ---- Splitter ----------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
    // A new splitter is a 3-pixel-wide bar docked left, with the horizontal-split cursor.
    SetBounds(0, 0, 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
}

TControl* TSplitter::FindControl() const {
    // The control docked on the same side whose far edge touches the splitter.
    if (!Parent())
        return nullptr;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        switch (Align()) {
        case alLeft:
            // An alLeft neighbour qualifies when its right edge equals the splitter's left edge.
            // For alRight the neighbour's left edge must equal the splitter's right edge, and the
            // vertical cases compare the same way.
            if (c->Left() + c->Width() == Left())
                return c;
            break;
        case alRight:
            if (c->Left() == Left() + Width())
                return c;
            break;
        case alTop:
            if (c->Top() + c->Height() == Top())
                return c;
            break;
        case alBottom:
            if (c->Top() == Top() + Height())
                return c;
            break;
        // Any other alignment, such as alClient or alNone, never finds a neighbour.
        default:
            break;
        }
    }
    return nullptr;
}

bool TSplitter::MoveBy(int delta) {
    TControl* c = FindControl();
    // Parent() is non-null past this check, because FindControl returns null without a parent.
    if (!c || delta == 0)
        return false;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    // A positive delta moves the splitter right or down. That grows a left or top neighbour and
    // shrinks a right or bottom one.
    const int grow = (Align() == alLeft || Align() == alTop) ? delta : -delta;
    const int current = horizontal ? c->Width() : c->Height();
    // What the client-aligned neighbour (or the rest of the parent) has to spare.
    int spare = 0;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* other = Parent()->Controls(i);
        if (other->Visible() && other->Align() == alClient)
            spare = std::max(spare, (horizontal ? other->Width() : other->Height()) - FMinSize);
    }
    // Example: current 100, MinSize 30, client width 200 gives spare 170. A delta of 50 then
    // yields 150, and a delta of -90 yields max(30, 10), which is 30.
    const int wanted = std::max(FMinSize, current + std::min(grow, spare));
    if (wanted == current)
        return false;
    if (horizontal)
        c->SetWidth(wanted);
    else
        c->SetHeight(wanted);
    return true;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) {
        // Only the left button starts a drag. FMoved is reset so that OnMoved reports this drag
        // alone.
        FDragging = true;
        FMoved = false;
        FDownPoint = Point(x, y);
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
    // The point is in the splitter's own coordinates: once it moved with the drag, the
    // pointer's offset from where it went down is what is left to move.
    if (FDragging && MoveBy(Align() == alLeft || Align() == alRight ? x - FDownPoint.X : y - FDownPoint.Y))
        FMoved = true;
    TGraphicControl::MouseMove(shift, x, y);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    // The drag flag is cleared before the base handler runs. OnMoved fires after it, and only for
    // a left-button drag that changed a size.
    const bool ended = FDragging && button == mbLeft;
    if (ended)
        FDragging = false;
    TGraphicControl::MouseUp(button, shift, x, y);
    if (ended && FMoved)
        FireEvent(OnMoved, this);
}

// ---- Paint box, bevel --------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint() {
    // The paint box draws nothing itself; all drawing comes from the OnPaint handler.
    FireEvent(OnPaint, this);
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
    // A bevel only sets its default 50 by 50 size; shape and style are plain stored values.
    SetBounds(0, 0, 50, 50);
}

} // namespace vgl
