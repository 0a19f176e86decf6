/*
 * Implements the check box report object: a fixed-size square that draws a symbol for its checked
 * or unchecked state. GetData sets the state from a data field or expression. Draw paints the
 * background, then DrawCheck, then the frame. Outside the designer a mouse click toggles the
 * state. SymbolOf turns the state and the two style properties into one symbol.
 */
#include "report/model/check_box_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/resource_strings.h"
#include "report/model/component_editors.h"
#include "report/model/data_set.h"
#include "report/model/fills.h"

namespace vgl {

// The property names, in enumeration order, of the checked and unchecked styles.
VGL_DEFINE_ENUM(TfrxCheckStyle, u"csCross", u"csCheck", u"csLineCross", u"csPlus")
VGL_DEFINE_ENUM(TfrxUncheckStyle, u"usEmpty", u"usCross", u"usLineCross", u"usMinus")

VGL_DEFINE_CLASS(TfrxCheckBoxView) {
    b.Property(u"BrushStyle", &TfrxView::BrushStyle, &TfrxView::SetBrushStyle).Default(bsSolid);
    b.Property(u"CheckColor", &TfrxCheckBoxView::CheckColor, &TfrxCheckBoxView::SetCheckColor)
        .Type(ColorTypeInfo())
        .Default(clBlack);
    b.Property(u"Checked", &TfrxCheckBoxView::Checked, &TfrxCheckBoxView::SetChecked).Default(true);
    b.Property(u"CheckStyle", &TfrxCheckBoxView::CheckStyle, &TfrxCheckBoxView::SetCheckStyle).Default(csCross);
    b.Property(u"Color", &TfrxView::Color, &TfrxView::SetColor).Type(ColorTypeInfo());
    b.Property(u"Cursor", &TfrxView::Cursor, &TfrxView::SetCursor).Default(0);
    b.Property(u"DataField", &TfrxView::DataField, &TfrxView::SetDataField);
    b.Property(u"DataSetName", &TfrxView::DataSetName, &TfrxView::SetDataSetName);
    b.Property(u"Editable", &TfrxComponent::Editable, &TfrxComponent::SetEditable)
        .Default(TfrxEditableRights{ferAllowInPreview});
    b.Property(u"Expression", &TfrxCheckBoxView::Expression, &TfrxCheckBoxView::SetExpression);
    b.Property(u"FillType", &TfrxView::FillType, &TfrxView::SetFillType).Default(ftBrush);
    b.Property(u"Fill", &TfrxView::Fill, &TfrxView::SetFill);
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr);
    b.Property(u"UncheckStyle", &TfrxCheckBoxView::UncheckStyle, &TfrxCheckBoxView::SetUncheckStyle).Default(usEmpty);
    b.Property(u"URL", &TfrxView::URL, &TfrxView::SetURL).Stored(false);
}

VGL_DEFINE_CLASS(TfrxCheckBoxObject) {}

namespace {

// About 18.9 pixels, the default width and height of a new box.
constexpr long double kCheckBoxSize = 5 * 3.77953L; // 5 mm in pixels

enum class TSymbol { None, Cross, Tick, LineCross, Plus, Minus };

// Maps a checked state through the check style and an unchecked one through the uncheck style.
// csCheck becomes the tick, and usEmpty or any unlisted value becomes None.
TSymbol SymbolOf(bool checked, TfrxCheckStyle on, TfrxUncheckStyle off) {
    if (checked) {
        switch (on) {
        case csCross:
            return TSymbol::Cross;
        case csCheck:
            return TSymbol::Tick;
        case csLineCross:
            return TSymbol::LineCross;
        case csPlus:
            return TSymbol::Plus;
        }
        return TSymbol::None;
    }
    switch (off) {
    case usEmpty:
        return TSymbol::None;
    case usCross:
        return TSymbol::Cross;
    case usLineCross:
        return TSymbol::LineCross;
    case usMinus:
        return TSymbol::Minus;
    }
    return TSymbol::None;
}

// Returns a point at a fraction of the rectangle. For a rectangle from 0 to 20, 0.25 gives 5,
// converted with DeviceInt.
TPoint At(const TRect& r, long double fx, long double fy) {
    return Point(DeviceInt(r.Left + (r.Right - r.Left) * fx), DeviceInt(r.Top + (r.Bottom - r.Top) * fy));
}

} // namespace

TfrxCheckBoxView::TfrxCheckBoxView(TComponent* owner) : TfrxView(owner) {
    SetWidth(kCheckBoxSize);
    SetHeight(kCheckBoxSize);
    SetEditable(TfrxEditableRights{ferAllowInPreview});
}

String TfrxCheckBoxView::GetDescription() const {
    return frxResourcesInstance().Get(u"obChBox");
}

// A null field value counts as unchecked; a data field wins over an expression.
void TfrxCheckBoxView::GetData() {
    TfrxView::GetData();
    if (IsDataField()) {
        const Variant value = DataSet()->GetValue(DataField());
        FChecked = value.IsNull() ? false : value.AsBoolean();
    } else if (!FExpression.empty()) {
        FChecked = Calc(FExpression).AsBoolean();
    }
}

void TfrxCheckBoxView::DrawCheck(TCanvas& canvas, const TRect& r) {
    const TSymbol symbol = SymbolOf(FChecked, FCheckStyle, FUncheckStyle);
    // Nothing is drawn, not even a clip change, when the state shows no symbol.
    if (symbol == TSymbol::None)
        return;
    canvas.SaveState();
    // The scope guard restores the clip even if drawing throws, so the symbol never clips the
    // frame drawn afterwards.
    TScopeExit restore([&canvas] { canvas.RestoreState(); });
    canvas.IntersectClipRect(r);
    const TColor color = ColorToRGB(FCheckColor);
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    switch (symbol) {
    case TSymbol::Cross: {
        // Strokes as wide as the vector exports draw them: six frame widths.
        const int w = std::max(1, DeviceInt(Frame()->Width() * 6 * ScaleX()));
        canvas.Pen().SetData({color, w, psSolid, pecSquare, pjsMiter, pmCopy});
        canvas.MoveTo(At(r, 0.25L, 0.25L).X, At(r, 0.25L, 0.25L).Y);
        canvas.LineTo(At(r, 0.75L, 0.75L).X, At(r, 0.75L, 0.75L).Y);
        canvas.MoveTo(At(r, 0.75L, 0.25L).X, At(r, 0.75L, 0.25L).Y);
        canvas.LineTo(At(r, 0.25L, 0.75L).X, At(r, 0.25L, 0.75L).Y);
        break;
    }
    case TSymbol::Tick: {
        // The tick thickens with the box: frame 1 and height 18.9 at scale 1 give about 1.9 before
        // DeviceInt.
        const int w = std::max(1, DeviceInt(Frame()->Width() * Height() / 10 * ScaleY()));
        canvas.Pen().SetData({color, w, psSolid, pecSquare, pjsMiter, pmCopy});
        const TPoint points[] = {At(r, 1.0L / 5, 1.0L / 2), At(r, 1.0L / 3, 3.0L / 4), At(r, 4.0L / 5, 1.0L / 7)};
        canvas.Polyline(points);
        break;
    }
    case TSymbol::LineCross:
        canvas.Pen().SetData({color, 1, psSolid});
        DrawThickLine(canvas, L, T, R, B, FrameWidth());
        DrawThickLine(canvas, L, B, R, T, FrameWidth());
        break;
    case TSymbol::Plus:
    case TSymbol::Minus:
        canvas.Pen().SetData({color, 1, psSolid});
        // The bar runs through the vertical middle, inset 3 pixels on the left and 2 on the right;
        // Plus adds the same bar across the horizontal middle.
        DrawThickLine(canvas, L + 3, T + (B - T) / 2, R - 2, T + (B - T) / 2, FrameWidth());
        if (symbol == TSymbol::Plus)
            DrawThickLine(canvas, L + (R - L) / 2, T + 3, L + (R - L) / 2, B - 2, FrameWidth());
        break;
    case TSymbol::None:
        break;
    }
}

void TfrxCheckBoxView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                            long double offsetY) {
    // The keeper saves the canvas tools, so the pens set in DrawCheck do not leak out to the
    // caller.
    const TCanvasToolsKeeper keepTools(canvas);
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    DrawCheck(canvas, Rect(X(), Y(), X1(), Y1()));
    DrawFrame();
}

bool TfrxCheckBoxView::DoMouseDown(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams& params) {
    // In the designer a click leaves the state alone; in preview it flips it and asks for a
    // refresh and marks the report modified. Returns false either way.
    if (!IsDesigning()) {
        FChecked = !FChecked;
        params.Refresh = true;
        params.Modified = true;
    }
    return false;
}

} // namespace vgl
