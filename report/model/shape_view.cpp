/*
 * Draws a shape report object (rectangle, rounded rectangle, ellipse, triangle, diamond or one of
 * two diagonal lines) and registers its stored properties. Draw keeps the canvas tools and
 * background mode, then calls DrawShape once, or twice for a double frame with the bounds moved
 * inwards between the calls. DrawShape sets up the pen and brush from the frame and color, and
 * DrawFigure paints any non-brush fill clipped to the figure before drawing the outline.
 * AppendDiff adds the shape kind to a component's difference text.
 */
#include "report/model/shape_view.h"

#include <array>

#include "platform/graphics/canvas.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

// The names are listed in the order of the TfrxShapeKind values, which DesignCreate relies on in
// its range check from skRectangle to skDiagonal2.
VGL_DEFINE_ENUM(TfrxShapeKind, u"skRectangle", u"skRoundRectangle", u"skEllipse", u"skTriangle", u"skDiamond",
                u"skDiagonal1", u"skDiagonal2")

VGL_DEFINE_CLASS(TfrxShapeView) {
    b.Property(u"Color", &TfrxView::Color, &TfrxView::SetColor).Type(ColorTypeInfo());
    b.Property(u"Cursor", &TfrxView::Cursor, &TfrxView::SetCursor).Default(0);
    b.Property(u"Curve", &TfrxShapeView::Curve, &TfrxShapeView::SetCurve).Default(0);
    b.Property(u"FillType", &TfrxView::FillType, &TfrxView::SetFillType).Default(ftBrush);
    b.Property(u"Fill", &TfrxView::Fill, &TfrxView::SetFill);
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);
    b.Property(u"Shape", &TfrxShapeView::Shape, &TfrxShapeView::SetShape).Default(skRectangle);
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr);
    b.Property(u"URL", &TfrxView::URL, &TfrxView::SetURL).Stored(false);
}

TfrxShapeView::TfrxShapeView(TComponent* owner) : TfrxView(owner) {
    frComponentStyle().Exclude(csDefaultDiff);
}

void TfrxShapeView::DesignCreate(TComponent* owner, int flags) {
    TfrxView::DesignCreate(owner, flags);
    // A flag value naming a shape kind picks the shape for an object created in the designer; any
    // other value keeps the current shape.
    if (flags >= skRectangle && flags <= skDiagonal2)
        FShape = TfrxShapeKind(flags);
}

String TfrxShapeView::GetDescription() const {
    return frxResourcesInstance().Get(u"obShape");
}

int TfrxShapeView::CornerSize() const {
    // A Curve of 2 at ScaleX 1 gives a 20-unit corner; with Curve 0 a 100 by 40 object gets
    // min(100, 40) / 4 = 10.
    if (FCurve != 0)
        return DeviceInt(FCurve * ScaleX() * 10);
    return std::min(DX(), DY()) / 4;
}

void TfrxShapeView::DrawFigure(TCanvas& canvas) {
    const int x = X(), y = Y(), x1 = X1(), y1 = Y1(), dx = DX(), dy = DY();
    // The box reaches one past X1 and Y1, so the figure covers the last column and row.
    const TRect box = Rect(x, y, x1 + 1, y1 + 1);
    TClipFigure figure;
    switch (FShape) {
    case skRectangle:
        figure.Kind = TClipFigure::cfPolygon;
        figure.Points = {Point(box.Left, box.Top), Point(box.Right, box.Top), Point(box.Right, box.Bottom),
                         Point(box.Left, box.Bottom)};
        break;
    case skRoundRectangle:
        figure.Kind = TClipFigure::cfRoundRect;
        figure.R = box;
        figure.CornerWidth = figure.CornerHeight = CornerSize();
        break;
    case skEllipse:
        figure.Kind = TClipFigure::cfEllipse;
        figure.R = box;
        break;
    case skTriangle:
        // The triangle's apex is at the top middle, and the last point repeats the first to close
        // the outline.
        figure.Points = {Point(x1, y1), Point(x, y1), Point(x + dx / 2, y), Point(x1, y1)};
        break;
    case skDiamond:
        figure.Points = {Point(x + dx / 2, y), Point(x1, y + dy / 2), Point(x + dx / 2, y1), Point(x, y + dy / 2)};
        break;
    case skDiagonal1:
        // Diagonals are only thick lines: they get no fill and no figure outline.
        DrawThickLine(canvas, x, y1, x1, y, FrameWidth());
        return;
    case skDiagonal2:
        DrawThickLine(canvas, x, y, x1, y1, FrameWidth());
        return;
    }
    // A brush fill is drawn by the canvas brush itself; any other fill is painted by
    // DrawBackground inside the figure's clip, and the brush is then cleared so the outline does
    // not paint over that fill.
    if (!dynamic_cast<TfrxBrushFill*>(Fill())) {
        // The fill is painted clipped to the figure; the clip is restored exactly afterwards.
        canvas.SaveState();
        TScopeExit restore([&canvas] { canvas.RestoreState(); });
        if (FShape == skRectangle)
            canvas.IntersectClipRect(box);
        else
            canvas.IntersectClipFigure(figure);
        DrawBackground();
        canvas.Brush().SetStyle(bsClear);
    }
    switch (FShape) {
    case skRectangle:
        canvas.Rectangle(box);
        break;
    case skRoundRectangle:
        canvas.RoundRect(box, figure.CornerWidth, figure.CornerHeight);
        break;
    case skEllipse:
        canvas.Ellipse(box);
        break;
    default:
        canvas.Polygon(figure.Points);
        break;
    }
}

void TfrxShapeView::DrawShape(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                              long double offsetY) {
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    const TfrxFrame& frame = *Frame();
    // A frame color of clNone gives a clear pen, so no outline is drawn, and black is used as the
    // color of any hatch pattern.
    const TPenStyle style = frame.Color() == clNone ? psClear : FramePenStyle(frame.Style());
    const TColor frameColor = frame.Color() == clNone ? clBlack : ColorToRGB(frame.Color());
    canvas.Pen().SetData({frameColor, FrameWidth(), style});
    canvas.SetBkMode(OPAQUE);
    const TColor color = Color();
    // A solid brush draws the figure once, with a clear brush when the color is clNone.
    if (BrushStyle() == bsSolid) {
        if (color == clNone)
            canvas.Brush().SetStyle(bsClear);
        else
            canvas.Brush().SetData({ColorToRGB(color), bsSolid});
        DrawFigure(canvas);
    } else {
        // With a hatch style, a set color is first painted solid, then the hatch is drawn over it
        // in the frame color.
        if (color != clNone) {
            canvas.Brush().SetData({ColorToRGB(color), bsSolid});
            DrawFigure(canvas);
        }
        canvas.Brush().SetData({frameColor, BrushStyle()});
        DrawFigure(canvas);
    }
}

void TfrxShapeView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                         long double offsetY) {
    // The canvas tools and the background mode come back when Draw returns, since DrawShape sets
    // the mode to OPAQUE.
    const TCanvasToolsKeeper keepTools(canvas);
    const int bkMode = canvas.GetBkMode();
    const TScopeExit restoreBkMode([&] { canvas.SetBkMode(bkMode); });
    if (Frame()->Style() != fsDouble) {
        DrawShape(canvas, scaleX, scaleY, offsetX, offsetY);
        return;
    }
    // A double outline: the figure at the full bounds, then inside them; the style and the bounds
    // come back on every path, so an error leaves the template object as it was.
    const long double left = Left(), top = Top(), width = Width(), height = Height();
    Frame()->SetStyle(fsSolid);
    TScopeExit restore([&] {
        Frame()->SetStyle(fsDouble);
        SetLeft(left);
        SetTop(top);
        SetWidth(width);
        SetHeight(height);
    });
    DrawShape(canvas, scaleX, scaleY, offsetX, offsetY);
    const long double w = Frame()->Width();
    switch (FShape) {
    case skRectangle:
    case skRoundRectangle:
    case skEllipse:
        // With a frame width of 1, a rectangle, rounded rectangle or ellipse moves 2 in and loses
        // 4 from each size.
        SetLeft(left + 2 * w);
        SetTop(top + 2 * w);
        SetWidth(width - 4 * w);
        SetHeight(height - 4 * w);
        break;
    case skTriangle:
        // The triangle needs a larger inset so its sloping sides keep the gap; the diagonals are
        // only moved right by 2w, and their width stays the same.
        SetLeft(left + 4 * w);
        SetTop(top + 4 * w);
        SetWidth(width - 8 * w);
        SetHeight(height - 6 * w);
        break;
    case skDiamond:
        SetLeft(left + 3 * w);
        SetTop(top + 3 * w);
        SetWidth(width - 6 * w);
        SetHeight(height - 6 * w);
        break;
    case skDiagonal1:
    case skDiagonal2:
        SetLeft(left + 2 * w);
        break;
    }
    DrawShape(canvas, scaleX, scaleY, offsetX, offsetY);
}

void TfrxShapeView::AppendDiff(String& s, TfrxComponent* component) {
    TfrxView::AppendDiff(s, component);
    // The shape is added only when it differs from the compared component, for example Shape="2"
    // for an ellipse compared with a rectangle.
    if (auto* shape = dynamic_cast<TfrxShapeView*>(component); shape && shape->FShape != FShape)
        s += u" Shape=\"" + IntToStr(int(FShape)) + u"\"";
}

} // namespace vgl
