/*
 * Draws a line view either as one straight frame edge or as a diagonal, adds arrow heads at its
 * ends, and answers hit tests and selection tests for it. Draw picks the path. A straight line
 * collapses its smaller side to zero and paints a single frame edge, while a diagonal goes through
 * DrawDiagonal. Both paths then call DrawArrow, which takes its three points from ArrowPoints.
 * IsContain and GetVectorGraphic treat a negative width or height as a box running the other way,
 * and AppendDiff writes the line options after the base attributes.
 */
#include "report/model/line_view.h"

#include <cmath>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

// The custom class publishes only the fill colour, kept in FColor, and TagStr; TfrxLineView below
// adds the arrow, frame and diagonal options.
VGL_DEFINE_CLASS(TfrxCustomLineView) {
    b.Property(u"Color", &TfrxCustomLineView::LineColor, &TfrxCustomLineView::SetLineColor).Type(ColorTypeInfo());
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr);
}

VGL_DEFINE_CLASS(TfrxLineView) {
    b.Property(u"ArrowEnd", &TfrxLineView::ArrowEnd).Default(false);
    // The defaults of 20 and 5 match the field initialisers in the header.
    b.Property(u"ArrowLength", &TfrxLineView::ArrowLength).Default(20);
    b.Property(u"ArrowSolid", &TfrxLineView::ArrowSolid).Default(false);
    b.Property(u"ArrowStart", &TfrxLineView::ArrowStart).Default(false);
    b.Property(u"ArrowWidth", &TfrxLineView::ArrowWidth).Default(5);
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);
    b.Property(u"Diagonal", &TfrxLineView::Diagonal).Default(false);
}

// The view starts with no fill colour, so DrawDiagonal leaves the brush clear until LineColor is
// set.
TfrxCustomLineView::TfrxCustomLineView(TComponent* owner) : TfrxStretcheable(owner), FColor(clNone) {
    frComponentStyle().Exclude(csDefaultDiff);
}

void TfrxCustomLineView::DesignCreate(TComponent* owner, int flags) {
    TfrxStretcheable::DesignCreate(owner, flags);
    Diagonal = flags != 0;
    ArrowEnd = flags == 2 || flags == 4;
    ArrowStart = flags == 3 || flags == 4;
}

String TfrxCustomLineView::GetDescription() const {
    return frxResourcesInstance().Get(u"obLine");
}

namespace {

// Rounds a computed coordinate through DeviceInt; it is used for every arrow point and for the
// scaled arrow pen width.
int Rnd(long double v) {
    return DeviceInt(v);
}

} // namespace

void TfrxCustomLineView::ArrowPoints(long double x1, long double y1, long double x2, long double y2, long double length,
                                     long double halfWidth, TPoint& wing1, TPoint& wing2, TPoint& base) {
    long double bx, by;
    // Within 8 units horizontally the line counts as vertical, which keeps the slope below from
    // dividing by a zero or tiny x difference.
    const bool vertical = std::fabs(x2 - x1) <= 8;
    long double k = 0;
    if (vertical) {
        // The base lies length units from the tip, toward the start. For y1=100, y2=0, length 20,
        // the test 100 > -20 holds and the base lands at y=20. For y1=0, y2=100 it lands at 80.
        bx = x2;
        by = y1 > y2 - length ? y2 + length : y2 - length;
    } else {
        // The point of the line at distance `length` from the tip, inside the segment.
        k = (y2 - y1) / (x2 - x1);
        // c is the line's y-intercept, so every point of the line satisfies y = k*x + c.
        const long double c = (x2 * y1 - y2 * x1) / (x2 - x1);
        // a, bq and cq are the coefficients of (x - x2)^2 + (k*x + c - y2)^2 = length^2, which
        // intersects the line with a circle of radius length around the tip.
        const long double a = k * k + 1;
        const long double bq = 2 * (k * (c - y2) - x2);
        const long double cq = c * c + x2 * x2 + y2 * y2 - length * length - 2 * y2 * c;
        // The discriminant is clamped at zero so sqrt never gets a negative value; in that case
        // both roots coincide.
        const long double d = std::sqrt(std::max<long double>(0, bq * bq - 4 * a * cq));
        // Example: from (0,0) to (40,0) with length 20, a=1, bq=-80, cq=1200 and d=40. The first
        // root, 60, lies outside 0..40, so the check below picks 20.
        bx = (-bq + d) / (2 * a);
        // A root outside the segment's x range lies beyond the tip, away from the start.
        if (bx < std::min(x1, x2) || bx > std::max(x1, x2))
            bx = (-bq - d) / (2 * a);
        by = k * bx + c;
    }
    long double w1x, w1y, w2x, w2y;
    // For a vertical line the wings sit halfWidth to the left and right of the base.
    if (vertical) {
        w1x = bx - halfWidth;
        w1y = by;
        w2x = bx + halfWidth;
        w2y = by;
    } else if (y1 != y2) {
        // t is the line's angle, and (sin t, -cos t) is a unit vector perpendicular to it, so the
        // wings lie halfWidth on either side of the base.
        const long double t = std::atan(k);
        w1x = bx + halfWidth * std::sin(t);
        w1y = by - halfWidth * std::cos(t);
        w2x = bx - halfWidth * std::sin(t);
        w2y = by + halfWidth * std::cos(t);
    } else {
        // For a horizontal line the wings sit straight above and below the base.
        w1x = bx;
        w1y = by - halfWidth;
        w2x = bx;
        w2y = by + halfWidth;
    }
    // Rounding happens only after all the arithmetic is done in long double.
    wing1 = Point(Rnd(w1x), Rnd(w1y));
    wing2 = Point(Rnd(w2x), Rnd(w2y));
    base = Point(Rnd(bx), Rnd(by));
}

void TfrxCustomLineView::DrawArrow(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    TPoint wing1, wing2, base;
    // Both sizes scale by ScaleX only. ArrowWidth is passed as the half-width, so the head spans
    // twice ArrowWidth across.
    ArrowPoints(x1, y1, x2, y2, ArrowLength * ScaleX(), ArrowWidth * ScaleX(), wing1, wing2, base);
    // A frame with no colour still gets black arrows.
    const TColor color = ColorToRGB(Frame()->Color() == clNone ? clBlack : Frame()->Color());
    if (ArrowSolid) {
        canvas.Brush().SetData({color, bsSolid});
        canvas.Pen().SetData({color, 1, psSolid});
        // The tip both starts and ends the outline, which closes the triangle.
        const std::vector<TPoint> points = {Point(x2, y2), wing1, wing2, Point(x2, y2)};
        canvas.Polygon(points);
    } else {
        // An open head uses the frame width scaled by ScaleX, and never less than one pixel.
        canvas.Pen().SetData({color, std::max(1, Rnd(Frame()->Width() * ScaleX())), psSolid});
        const std::vector<TPoint> points = {wing1, Point(x2, y2), wing2};
        canvas.Polyline(points);
    }
}

void TfrxCustomLineView::DrawDiagonal(TCanvas& canvas) {
    // Nothing is drawn when the frame has no colour or zero width.
    if (Frame()->Color() == clNone || Frame()->Width() == 0)
        return;
    if (FColor == clNone)
        canvas.Brush().SetStyle(bsClear);
    else
        canvas.Brush().SetData({ColorToRGB(FColor), bsSolid});
    // The pen is one pixel wide in the frame's style; the line's thickness comes from the parallel
    // strokes drawn below.
    canvas.Pen().SetData({ColorToRGB(Frame()->Color()), 1, FramePenStyle(Frame()->Style())});
    const int width = std::max(1, FrameWidth());
    // flat means the line runs further across than down. Its strokes are then stacked vertically,
    // otherwise side by side.
    const bool flat = std::abs(Y1() - Y()) < std::abs(X1() - X());
    // The offsets are centred on the line. Width 3 draws at -1, 0 and 1. Width 4 draws at -2 to 1,
    // so the extra stroke falls on the negative side.
    for (int i = -(width / 2); i <= (width - 1) / 2; ++i) {
        if (flat) {
            canvas.MoveTo(X(), Y() + i);
            canvas.LineTo(X1(), Y1() + i);
        } else {
            canvas.MoveTo(X() + i, Y());
            canvas.LineTo(X1() + i, Y1());
        }
    }
}

void TfrxCustomLineView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                              long double offsetY) {
    const TCanvasToolsKeeper keepTools(canvas);
    if (!Diagonal) {
        // Ties go vertical, so a 10 by 10 box becomes a zero-width line drawn as its left edge.
        // The new size stays on the view after drawing.
        if (Height() >= Width()) {
            SetWidth(0);
            Frame()->SetTyp(TfrxFrameTypes{ftLeft});
        } else {
            SetHeight(0);
            Frame()->SetTyp(TfrxFrameTypes{ftTop});
        }
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        DrawFrame();
    } else {
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        // This return also skips the arrows. In the straight case, by contrast, arrows are drawn
        // in black when the frame has no colour.
        if (Frame()->Color() == clNone || Frame()->Width() == 0)
            return;
        DrawDiagonal(canvas);
    }
    // The start arrow has its tip at (X, Y), coming from (X1, Y1); the end arrow has its tip at
    // (X1, Y1).
    if (ArrowStart)
        DrawArrow(canvas, X1(), Y1(), X(), Y());
    if (ArrowEnd)
        DrawArrow(canvas, X(), Y(), X1(), Y1());
}

std::unique_ptr<TMetafile> TfrxCustomLineView::GetVectorGraphic(bool drawFill) {
    const long double left = Left(), top = Top(), width = Width(), height = Height();
    // restore runs on every exit, including an exception from the base call, so the original,
    // possibly negative, bounds come back.
    TScopeExit restore([&] { SetBounds(left, top, width, height); });
    // Example: left 100 and width -30 become left 70 and width 30 for the drawing.
    if (width < 0) {
        SetLeft(left + width);
        SetWidth(-width);
    }
    if (height < 0) {
        SetTop(top + height);
        SetHeight(-height);
    }
    return TfrxStretcheable::GetVectorGraphic(drawFill);
}

bool TfrxCustomLineView::IsContain(long double x, long double y) const {
    long double l = AbsLeft(), t = AbsTop(), w = Width(), h = Height();
    if (w < 0) {
        l += w;
        w = -w;
    }
    if (h < 0) {
        t += h;
        h = -h;
    }
    long double r = l + w, b = t + h;
    // A zero-width line gets 4 units of slack on each side, and a zero-height line gets it above
    // and below. When both are zero, only the horizontal slack applies.
    if (w == 0) {
        l -= 4;
        r += 4;
    } else if (h == 0) {
        t -= 4;
        b += 4;
    }
    // The box test decides for straight lines and for diagonals with a zero side. A non-diagonal
    // line with two non-zero sides is hit anywhere in its box.
    if (x >= l && x <= r && y >= t && y <= b && (!Diagonal || w == 0 || h == 0))
        return true;
    if (Diagonal && Width() != 0 && Height() != 0) {
        // Points more than 5 units outside the box are rejected before any trigonometry.
        if (x < l - 5 || x > r + 5 || y < t - 5 || y > b + 5)
            return false;
        const long double slope = Height() / Width();
        // cos(atan(slope)) equals 1/sqrt(1+slope^2), so this is the perpendicular distance to the
        // line through the view's top-left corner. Example: in a 100 by 100 box, a point 10 right
        // and 7 down gives |10-7|*0.707, about 2.1, which is a hit.
        const long double distance = std::fabs(std::cos(std::atan(slope)) * (slope * (x - AbsLeft()) - (y - AbsTop())));
        return distance < 5;
    }
    return false;
}

bool TfrxCustomLineView::IsInRect(const TfrxRect& rect) const {
    // The sign of the cross product tells on which side of the infinite line through the view's
    // corners each rectangle corner lies.
    if (Diagonal && Width() != 0 && Height() != 0) {
        const long double x0 = AbsLeft(), y0 = AbsTop(), dx = Width(), dy = Height();
        auto side = [&](long double px, long double py) {
            const long double v = dx * (py - y0) - dy * (px - x0);
            return v > 0 ? 1 : v < 0 ? -1 : 0;
        };
        const int s1 = side(rect.Left, rect.Top), s2 = side(rect.Right, rect.Top), s3 = side(rect.Left, rect.Bottom),
                  s4 = side(rect.Right, rect.Bottom);
        // Only when all four corners lie strictly on one side does the line miss the rectangle. A
        // corner exactly on the line gives 0 and is not a miss; every other case goes to the base
        // test.
        if (s1 != 0 && s1 == s2 && s1 == s3 && s1 == s4)
            return false;
    }
    return TfrxStretcheable::IsInRect(rect);
}

void TfrxCustomLineView::AppendDiff(String& s, TfrxComponent* component) {
    // The base attributes come first. The line options are appended only when component is also a
    // line view, each as a space, Name="value", with booleans written as 1 or 0.
    TfrxStretcheable::AppendDiff(s, component);
    auto* line = dynamic_cast<TfrxCustomLineView*>(component);
    if (!line)
        return;
    auto flag = [](bool v) { return String(v ? u"1" : u"0"); };
    if (Diagonal != line->Diagonal)
        s += u" Diagonal=\"" + flag(Diagonal) + u"\"";
    if (ArrowEnd != line->ArrowEnd)
        s += u" ArrowEnd=\"" + flag(ArrowEnd) + u"\"";
    if (ArrowLength != line->ArrowLength)
        s += u" ArrowLength=\"" + IntToStr(ArrowLength) + u"\"";
    if (ArrowSolid != line->ArrowSolid)
        s += u" ArrowSolid=\"" + flag(ArrowSolid) + u"\"";
    if (ArrowStart != line->ArrowStart)
        s += u" ArrowStart=\"" + flag(ArrowStart) + u"\"";
    if (ArrowWidth != line->ArrowWidth)
        s += u" ArrowWidth=\"" + IntToStr(ArrowWidth) + u"\"";
}

} // namespace vgl
