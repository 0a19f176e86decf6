// The vector writers of the PDF export: object frames with their shadows, dash patterns, fills
// (brush, gradient, glass and hatch), shape paths and shape views. Everything goes into the
// current content stream; coordinates are points with y growing upwards.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_cast.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_values.h"
#include "report/model/fills.h"
#include "report/model/line_view.h"
#include "report/model/shape_view.h"
#include "report/model/view.h"

namespace vgl {

namespace {

// 0.75 points per pixel: a 100 px wide view is 75 pt wide.
constexpr long double kPoints = 0.75L; // points per report pixel
// The distance of a cubic Bézier control point from its arc's end, as a fraction of the radius,
// that approximates a quarter circle: 4(√2 − 1)/3.
constexpr long double kBezier = 0.5522847498L;
const char* const kCRLF = "\r\n";

AnsiString Fixed2(long double v) {
    return FloatToFixedAnsi(v, 2);
}

AnsiString Trim3(long double v) {
    return FloatToTrimmedText(v, 3);
}

AnsiString Pt(long double x, long double y) {
    return PointText(x, y, 3);
}

// A TColor holds red in the lowest byte, then green, then blue: 0x0000FF is pure red.
int Red(TColor c) {
    return int(c & 0xFF);
}
int Green(TColor c) {
    return int((c >> 8) & 0xFF);
}
int Blue(TColor c) {
    return int((c >> 16) & 0xFF);
}

bool LinePresent(const TfrxFrame& frame, TfrxFrameType side) {
    return frame.Typ().Contains(side);
}

// A value outside the four sides gives nullptr. Callers first check that the side is present.
TfrxFrameLine* LineOf(const TfrxFrame& frame, TfrxFrameType side) {
    switch (side) {
    case ftLeft:
        return frame.LeftLine();
    case ftRight:
        return frame.RightLine();
    case ftTop:
        return frame.TopLine();
    case ftBottom:
        return frame.BottomLine();
    }
    return nullptr;
}

} // namespace

// Widths below 0.01 always give a solid pattern. The fixed patterns do not scale with the width,
// while the dotted and square patterns do.
AnsiString DashPattern(TfrxFrameStyle style, long double width) {
    if (width < 0.01L)
        return "[] 0 d";
    switch (style) {
    case fsSolid:
    case fsDouble:
        return "[] 0 d";
    case fsDash:
        return "[13.5 4.5] 0 d";
    case fsDot:
        return "[2.25 2.25] 0 d";
    case fsDashDot:
        return "[6.75 4.5 2.25 4.5] 0 d";
    case fsDashDotDot:
        return "[6.75 2.25 2.25 2.25 2.25 2.25] 0 d";
    case fsAltDot:
        // Round caps on zero-length dashes give round dots. Width 2 gives a gap of 3.
        return AnsiString("1 J") + kCRLF + "[0 " + Trim3(width * 1.5L) + "] 0 d";
    case fsSquare: {
        // Butt caps with dash equal to gap give squares one line width long: width 2 gives 1.5.
        const AnsiString side = Trim3(width * kPoints);
        return AnsiString("0 J") + kCRLF + "[" + side + " " + side + "] 0 d";
    }
    }
    return "[] 0 d";
}

// The result is in points with y growing upwards, so Top > Bottom, and the shadow is cut from the
// right and bottom. Example: left 10, top 20, 100×40 px, shadow 4, zero margins, FHeight 842 give
// left 7.5, top 827, right 79.5, bottom 800.
TfrxRect TfrxPDFExport::ObjectRect(const TfrxView& view) const {
    const auto [absLeft, absTop] = AbsPlace(view);
    const long double shadow = view.ShadowSize(); // after the place: not held across its call
    return MakeFrxRect(absLeft * kPoints + FMarginLeft, FHeight - FMarginTop - absTop * kPoints,
                       (absLeft + view.Width() - shadow) * kPoints + FMarginLeft,
                       FHeight - FMarginTop - (absTop + view.Height() - shadow) * kPoints);
}

TfrxRect TfrxPDFExport::ObjectRectWithFrame(const TfrxView& view, bool inner) const {
    const auto [absLeft, absTop] = AbsPlace(view);
    const long double left = absLeft * kPoints + FMarginLeft;
    const long double top = FHeight - FMarginTop - absTop * kPoints;
    TfrxRect r = MakeFrxRect(left, top, left + view.Width() * kPoints, top - view.Height() * kPoints);
    const TfrxFrame& frame = *view.Frame();
    // Outward, a single line adds half its width and a double line adds 1.5·width + 0.3 px. Inward
    // (inner), the edge moves in by the half width plus that extent. A 2 px single left line moves
    // the left edge 0.75 pt out, or 1.5 pt in; a 2 px double one moves it 2.475 pt out, or 3.225
    // pt in.
    auto extent = [&](TfrxFrameType side) -> long double {
        if (!LinePresent(frame, side))
            return 0;
        const TfrxFrameLine& line = *LineOf(frame, side);
        // Line widths are pixels; the extents are points like the rectangle.
        const long double half = line.Width() / 2 * kPoints;
        const long double ext = line.Style() == fsDouble ? (1.5L * line.Width() + 0.3L) * kPoints : half;
        return inner ? -(half + ext) : ext;
    };
    r.Left -= extent(ftLeft);
    r.Right += extent(ftRight);
    r.Top += extent(ftTop);
    r.Bottom -= extent(ftBottom);
    // The shadow is read last: held across the steps above, it would be spilled through the FPU.
    const long double shadow = view.ShadowSize();
    r.Right -= shadow * kPoints;
    r.Bottom += shadow * kPoints;
    return r;
}

// Invisible (clNone) or thinner than 0.01 lines write nothing, not even a dash pattern.
void TfrxPDFExport::WriteFrameLine(const TfrxFrameLine& line, TfrxFrameType side, const TfrxRect& rect) {
    if (line.Color() == clNone || line.Width() < 0.01L)
        return;
    TStream& out = *OutStream;
    // stroke(v) moves the side's line outward by v and lengthens it by v at both ends, or shortens
    // it when v is negative.
    auto stroke = [&](long double v) {
        long double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        switch (side) {
        case ftBottom:
            x1 = rect.Left - v, y1 = rect.Bottom - v, x2 = rect.Right + v, y2 = rect.Bottom - v;
            break;
        case ftLeft:
            x1 = rect.Left - v, y1 = rect.Bottom - v, x2 = rect.Left - v, y2 = rect.Top + v;
            break;
        case ftTop:
            x1 = rect.Left - v, y1 = rect.Top + v, x2 = rect.Right + v, y2 = rect.Top + v;
            break;
        case ftRight:
            x1 = rect.Right + v, y1 = rect.Bottom - v, x2 = rect.Right + v, y2 = rect.Top + v;
            break;
        }
        // Each stroke sets its own width, projecting square caps and colour, so the two strokes of
        // a double line stand alone.
        PutRaw(out, LineWidthLine(line.Width()) + "2 J" + kCRLF + StrokeColorLine(line.Color()) + MoveToLine(x1, y1) +
                        LineToLine(x2, y2) + StrokeLine());
    };
    PutRawLine(out, DashPattern(line.Style(), line.Width()));
    if (line.Style() == fsDouble) {
        // A 2 px double bottom line gives strokes at Bottom + 1 (shortened by 1 at each end) and
        // Bottom − 2 (lengthened by 2).
        stroke(-(line.Width() * 0.5L));
        stroke(line.Width());
    } else {
        stroke(0);
    }
}

void TfrxPDFExport::WriteFrame(const TfrxFrame& frame, const TfrxRect& rect) {
    const bool anyLine = !frame.Typ().Empty();
    if (!frame.DropShadow() && !anyLine)
        return;
    TStream& out = *OutStream;
    // q … Q keeps the line width, colours and dash pattern set here from reaching the objects
    // drawn next.
    PutRawLine(out, "q");
    if (frame.DropShadow()) {
        const long double shadowWidth = frame.ShadowWidth();
        const long double sw = (shadowWidth - 1) * kPoints;
        const AnsiString color = ColorText(frame.ShadowColor(), FColorCache);
        PutRaw(out, LineWidthLine(1) + color + " rg" + kCRLF + color + " RG" + kCRLF);
        // The right strip starts 0.75 pt right of the object and shadowWidth below its top. Its
        // height is Bottom − Top, which is negative, so it runs down to the bottom. Shadow width 4
        // makes it 2.25 pt wide, starting 3 pt below the top.
        PutRaw(out, Fixed2(rect.Right + kPoints) + " " + Fixed2(rect.Top - shadowWidth * kPoints) + " " + Fixed2(sw) +
                        " " + Fixed2(rect.Bottom - rect.Top) + " re" + kCRLF + "B" + kCRLF);
        // The bottom strip starts shadowWidth right of the left edge and spans Bottom − 3 … Bottom
        // − 0.75 for shadow width 4. Both strips are filled and outlined with width 1 in the
        // shadow colour.
        PutRaw(out, Fixed2(rect.Left + shadowWidth * kPoints) + " " + Fixed2(rect.Bottom - kPoints - sw) + " " +
                        Fixed2(rect.Right - rect.Left) + " " + Fixed2(sw) + " re" + kCRLF + "B" + kCRLF);
    }
    // The sides are drawn in this order, so at the corners the later sides (top, right) lie over
    // the earlier ones.
    for (TfrxFrameType side : {ftBottom, ftLeft, ftTop, ftRight})
        if (LinePresent(frame, side))
            WriteFrameLine(*LineOf(frame, side), side, rect);
    PutRawLine(out, "Q");
}

// Only the path is written, with no painting operator, so callers fill, stroke or clip it. A view
// that is not a shape takes the rectangle.
void TfrxPDFExport::WriteShapePath(const TfrxView& view) {
    TStream& out = *OutStream;
    const auto* shape = dynamic_cast<const TfrxShapeView*>(&view);
    const TfrxShapeKind kind = shape ? shape->Shape() : skRectangle;
    const TfrxRect r = ObjectRect(view);
    const long double l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
    const long double cx = (l + rt) / 2, cy = (t + b) / 2;
    auto line = [&](const AnsiString& s) { PutRawLine(out, s); };
    switch (kind) {
    case skRoundRectangle: {
        // shape is not null here, since only a shape view gives a kind other than the rectangle.
        // Curve 0 counts as 2, which gives a corner radius of 2 × 3.74 × 0.75 = 5.61 pt, with
        // control points at half the radius.
        const long double rad = (shape->Curve() == 0 ? 2 : shape->Curve()) * 3.74L * kPoints;
        const long double h = rad / 2;
        // The outline runs counterclockwise in y-up space, from the bottom edge after the
        // lower-left corner, with one cubic curve per corner.
        line(Pt(l + rad, b) + " m");
        line(Pt(rt - rad, b) + " l");
        line(Pt(rt - h, b) + " " + Pt(rt, b + h) + " " + Pt(rt, b + rad) + " c");
        line(Pt(rt, t - rad) + " l");
        line(Pt(rt, t - h) + " " + Pt(rt - h, t) + " " + Pt(rt - rad, t) + " c");
        line(Pt(l + rad, t) + " l");
        line(Pt(l + h, t) + " " + Pt(l, t - h) + " " + Pt(l, t - rad) + " c");
        line(Pt(l, b + rad) + " l");
        line(Pt(l, b + h) + " " + Pt(l + h, b) + " " + Pt(l + rad, b) + " c");
        break;
    }
    case skEllipse: {
        const long double a = (rt - l) / 2, e = (t - b) / 2;
        const long double ka = kBezier * a, ke = kBezier * e;
        // Four cubic arcs from the right middle, counterclockwise, with control points at kBezier
        // times each half-axis.
        line(Pt(rt, cy) + " m");
        line(Pt(rt, cy + ke) + " " + Pt(cx + ka, t) + " " + Pt(cx, t) + " c");
        line(Pt(cx - ka, t) + " " + Pt(l, cy + ke) + " " + Pt(l, cy) + " c");
        line(Pt(l, cy - ke) + " " + Pt(cx - ka, b) + " " + Pt(cx, b) + " c");
        line(Pt(cx + ka, b) + " " + Pt(rt, cy - ke) + " " + Pt(rt, cy) + " c");
        break;
    }
    case skTriangle:
        line(Pt(cx, t) + " m");
        line(Pt(rt, b) + " l");
        line(Pt(l, b) + " l");
        // The path is closed by a line back to the apex, not by a close-path operator.
        line(Pt(cx, t) + " l");
        break;
    case skDiamond:
        line(Pt(cx, t) + " m");
        line(Pt(rt, cy) + " l");
        line(Pt(cx, b) + " l");
        line(Pt(l, cy) + " l");
        line(Pt(cx, t) + " l");
        break;
    default:
        // Here the rectangle includes the frame lines (the outer mode), unlike the other shapes,
        // which use ObjectRect.
        line(RectText(ObjectRectWithFrame(view, false), 3) + " re");
        break;
    }
}

void TfrxPDFExport::WriteHatch(const TfrxView& view, TColor color, TBrushStyle style) {
    TStream& out = *OutStream;
    PutRawLine(out, "[] 0 d");
    PutRawLine(out, ColorTextShort(color) + " RG");
    PutRawLine(out, Trim3(0.75L * kPoints) + " w");
    PutRawLine(out, "0 J");
    WriteShapePath(view);
    // The clip stays in force until the caller's Q. Each caller here wraps the hatch in q … Q.
    PutRawLine(out, "W");
    PutRawLine(out, "n");
    const TfrxRect r = ObjectRect(view);
    const long double widthPx = (r.Right - r.Left) / kPoints, heightPx = (r.Top - r.Bottom) / kPoints;
    // Hatch lines 8 pixels apart, centred by half of what is left over at each side.
    const long double rows = std::trunc(heightPx / 8), columns = std::trunc(widthPx / 8);
    // Above four million cells the method throws before any hatch line is written, though the clip
    // is already in the stream.
    if (rows * columns > 4.0e6L)
        throw EInvalidOperation(u"The hatch of a view is too large to write");
    // Example: 100×50 px gives 12 columns and 6 rows, offX (100 − 96)/2 × 0.75 = 1.5 pt and offY
    // 0.75 pt. There are then 7 horizontal and 13 vertical lines.
    const long double offX = (widthPx - columns * 8) / 2 * kPoints, offY = (heightPx - rows * 8) / 2 * kPoints;
    const long double step = 8 * kPoints, height = r.Top - r.Bottom;
    auto segment = [&](long double x1, long double y1, long double x2, long double y2) {
        PutRawLine(out, Pt(x1, y1) + " m");
        PutRawLine(out, Pt(x2, y2) + " l");
    };
    if (style == bsHorizontal || style == bsCross)
        for (int i = 0; i <= int(rows); ++i)
            segment(r.Left, r.Top - offY - i * step, r.Right, r.Top - offY - i * step);
    if (style == bsVertical || style == bsCross)
        for (int i = 0; i <= int(columns); ++i)
            segment(r.Left + offX + i * step, r.Top, r.Left + offX + i * step, r.Bottom);
    const bool forward = style == bsFDiagonal || style == bsDiagCross;
    const bool backward = style == bsBDiagonal || style == bsDiagCross;
    // The diagonals start rows·step left of the box and rise at 45° over its full height. rows +
    // columns + 1 of them cover it, and the clip trims what lies outside.
    for (int i = 0; i <= int(rows + columns) && (forward || backward); ++i) {
        const long double x = r.Left + offX - rows * step + i * step;
        if (forward)
            segment(x, r.Bottom, x + height, r.Top);
        if (backward)
            segment(x + height, r.Bottom, x, r.Top);
    }
    PutRawLine(out, "S");
}

// The caller sets FGradientSpan, the length of each stroke across the run, before each call.
void TfrxPDFExport::WriteGradientRun(long double x1, long double y1, long double dx, long double dy,
                                     long double extentPx, TColor start, TColor end, int n) {
    TStream& out = *OutStream;
    // Each stroke is 1.8 times the spacing of the strokes, so neighbouring strokes overlap and
    // leave no gaps.
    PutRawLine(out, Trim3(extentPx / n * 1.8L * kPoints) + " w");
    const int dr = Red(end) - Red(start), dg = Green(end) - Green(start), db = Blue(end) - Blue(start);
    // (dx, dy) is the step from one stroke to the next; each stroke runs across the run's
    // direction over the whole shape.
    for (int k = 0; k <= n; ++k) {
        const long double offX = dx * k / n, offY = dy * k / n;
        // A run with an x step draws vertical strokes hanging down from y1. Otherwise it draws
        // horizontal strokes going right from x1.
        if (dx != 0) {
            PutRawLine(out, Pt(x1 + offX, y1) + " m");
            PutRawLine(out, Pt(x1 + offX, y1 - FGradientSpan) + " l");
        } else {
            PutRawLine(out, Pt(x1, y1 + offY) + " m");
            PutRawLine(out, Pt(x1 + FGradientSpan, y1 + offY) + " l");
        }
        auto channel = [&](int from, int diff) { return from + int(std::lround(double(k) * diff / n)); };
        const TColor c =
            TColor(channel(Red(start), dr) | (channel(Green(start), dg) << 8) | (channel(Blue(start), db) << 16));
        PutRawLine(out, ColorTextShort(c) + " RG");
        PutRawLine(out, "S");
    }
}

void TfrxPDFExport::WriteFill(const TfrxView& view) {
    TStream& out = *OutStream;
    const TfrxCustomFill* fill = view.Fill();
    if (const auto* brush = CachedCast<const TfrxBrushFill>(fill)) {
        // A brush with no back colour writes nothing unless it has a hatch style, which is then
        // drawn alone.
        if (brush->BackColor() == clNone && (brush->Style() == bsSolid || brush->Style() == bsClear))
            return;
        PutRawLine(out, "q");
        if (brush->BackColor() != clNone) {
            PutRawLine(out, ColorTextShort(brush->BackColor()) + " rg");
            WriteShapePath(view);
            PutRawLine(out, "f");
        }
        if (brush->Style() > bsClear)
            WriteHatch(view, brush->ForeColor(), brush->Style());
        PutRawLine(out, "Q");
    } else if (const auto* gradient = dynamic_cast<const TfrxGradientFill*>(fill)) {
        if (gradient->StartColor() == clNone && gradient->EndColor() == clNone)
            return;
        // A missing colour counts as white. Both colours missing write nothing.
        const TColor start = gradient->StartColor() == clNone ? clWhite : gradient->StartColor();
        const TColor end = gradient->EndColor() == clNone ? clWhite : gradient->EndColor();
        // One step per unit of the largest channel difference, at least 1: red to blue gives n =
        // 255, so 256 strokes per run.
        const int n = std::max({1, std::abs(Red(end) - Red(start)), std::abs(Green(end) - Green(start)),
                                std::abs(Blue(end) - Blue(start))});
        PutRawLine(out, "q");
        WriteShapePath(view);
        for (const char* op : {"W", "n", "[] 0 d", "0 J"})
            PutRawLine(out, op);
        const TfrxRect r = ObjectRect(view);
        const long double w = r.Right - r.Left, h = r.Top - r.Bottom;
        TfrxGradientStyle style = gradient->GradientStyle();
        // Elliptic and rectangle gradients are drawn as centred ones: a box that is taller or
        // square takes the horizontal centre style, and a wider box the vertical one.
        if (style == gsElliptic || style == gsRectangle)
            style = h >= w ? gsHorizCenter : gsVertCenter;
        switch (style) {
        case gsHorizontal:
            FGradientSpan = h;
            WriteGradientRun(r.Left, r.Top, w, 0, w / kPoints, start, end, n);
            break;
        case gsVertical:
            FGradientSpan = w;
            WriteGradientRun(r.Left, r.Top, 0, -h, h / kPoints, start, end, n);
            break;
        case gsVertCenter:
            FGradientSpan = w;
            // The two runs start at the top and the bottom edges and meet in the middle, so the
            // start colour lies at both edges and the end colour at the centre.
            WriteGradientRun(r.Left, r.Top, 0, -h / 2, h / 2 / kPoints, start, end, n);
            WriteGradientRun(r.Left, r.Bottom, 0, h / 2, h / 2 / kPoints, start, end, n);
            break;
        default: // gsHorizCenter
            FGradientSpan = h;
            // Here the runs come from the left and the right edges towards the middle.
            WriteGradientRun(r.Left, r.Top, w / 2, 0, w / 2 / kPoints, start, end, n);
            WriteGradientRun(r.Right, r.Top, -w / 2, 0, w / 2 / kPoints, start, end, n);
            break;
        }
        PutRawLine(out, "Q");
    } else if (const auto* glass = dynamic_cast<const TfrxGlassFill*>(fill)) {
        if (glass->Color() == clNone)
            return;
        PutRawLine(out, "q");
        PutRawLine(out, ColorTextShort(glass->Color()) + " rg");
        // The whole shape is filled first. The hatch colour then covers one half, clipped to the
        // shape.
        WriteShapePath(view);
        PutRawLine(out, "f");
        TfrxRect half = ObjectRect(view);
        const long double midX = (half.Left + half.Right) / 2, midY = (half.Top + half.Bottom) / 2;
        switch (glass->Orientation()) {
        // With y growing upwards, Bottom = midY keeps the upper half and Top = midY the lower one.
        // Right = midX keeps the left half.
        case foVertical:
            half.Right = midX;
            break;
        case foHorizontal:
            half.Bottom = midY;
            break;
        case foVerticalMirror:
            half.Left = midX;
            break;
        case foHorizontalMirror:
            half.Top = midY;
            break;
        }
        WriteShapePath(view);
        PutRawLine(out, "W");
        PutRawLine(out, "n");
        PutRawLine(out, ColorTextShort(glass->HatchColor()) + " rg");
        PutRawLine(out, RectText(half, 3) + " re");
        PutRawLine(out, "f");
        if (glass->Hatch())
            WriteHatch(view, glass->HatchColor(), bsFDiagonal);
        PutRawLine(out, "Q");
    }
}

void TfrxPDFExport::WriteShape(const TfrxShapeView& shape) {
    TStream& out = *OutStream;
    const TfrxFrame& frame = *shape.Frame();
    switch (shape.Shape()) {
    // A diagonal has no fill. skDiagonal1 runs from the bottom-left to the top-right corner of the
    // st coordinates, and skDiagonal2 from the top-left to the bottom-right.
    case skDiagonal1:
    case skDiagonal2: {
        PutRawLine(out, DashPattern(frame.Style(), frame.Width()));
        const bool first = shape.Shape() == skDiagonal1;
        PutRaw(out, ColorText(frame.Color(), FColorCache) + " RG" + kCRLF + Fixed2(frame.Width() * kPoints) + " w" +
                        kCRLF + stLeft() + " " + (first ? stBottom() : stTop()) + " m" + kCRLF + stRight() + " " +
                        (first ? stTop() : stBottom()) + " l" + kCRLF + "S" + kCRLF);
        break;
    }
    default:
        WriteFill(shape);
        // The outline is drawn only when the frame has a colour, and it follows the same path as
        // the fill.
        if (frame.Color() != clNone) {
            PutRawLine(out, DashPattern(frame.Style(), frame.Width()));
            PutRawLine(out, ColorTextShort(frame.Color()) + " RG");
            PutRawLine(out, Trim3(frame.Width() * kPoints) + " w");
            WriteShapePath(shape);
            PutRawLine(out, "S");
        }
        break;
    }
}

void TfrxPDFExport::WriteArrow(const TfrxCustomLineView& line, long double x1, long double y1, long double x2,
                               long double y2) {
    // (x1, y1) is the tip, and the base lies towards (x2, y2). Length and half-width come in
    // pixels and are turned into points.
    const long double length = line.ArrowLength * kPoints, half = line.ArrowWidth * kPoints;
    long double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    // On a vertical line the base goes length below the tip, unless the other end lies above that
    // base line; then it goes length above. Tip y 100, other end y 50, length 7.5: the base stays
    // at 92.5.
    if (x1 == x2) {
        long double baseY = y1 - length;
        if ((y1 > baseY) == (y2 > baseY))
            baseY = y1 + length;
        bx1 = x1 - half, by1 = baseY, bx2 = x1 + half, by2 = baseY;
    } else {
        // The base centre lies on the line at the arrow's length from the tip, towards the other
        // end; the base points on the perpendicular through it.
        const long double dx = x2 - x1, dy = y2 - y1, d = std::hypot(dx, dy);
        const long double ux = dx / d, uy = dy / d;
        const long double cx = x1 + ux * length, cy = y1 + uy * length;
        bx1 = cx - uy * half, by1 = cy + ux * half, bx2 = cx + uy * half, by2 = cy - ux * half;
    }
    TStream& out = *OutStream;
    const TfrxFrame& frame = *line.Frame();
    PutRawLine(out, DashPattern(frame.Style(), frame.Width()));
    // The path runs base → tip → base. The stroke colour and width are those the line's own stroke
    // set just before.
    PutRawLine(out, Fixed2(bx1) + " " + Fixed2(by1) + " m" + kCRLF + Fixed2(x1) + " " + Fixed2(y1) + " l" + kCRLF +
                        Fixed2(bx2) + " " + Fixed2(by2) + " l");
    // A solid head uses round joins and is closed, filled in the frame colour and stroked.
    // Otherwise only the two open sides are stroked.
    if (line.ArrowSolid)
        PutRawLine(out, AnsiString("1 j") + kCRLF + ColorText(frame.Color(), FColorCache) + " rg" + kCRLF + "b");
    else
        PutRawLine(out, "S");
}

void TfrxPDFExport::WriteLine(const TfrxCustomLineView& line) {
    TStream& out = *OutStream;
    const TfrxFrame& frame = *line.Frame();
    // The dash pattern comes from the frame for a diagonal line, from the left line for a line
    // that is taller than wide or square, and from the top line otherwise.
    if (line.Diagonal)
        PutRawLine(out, DashPattern(fsSolid, frame.Width()));
    else if (line.Width() <= line.Height())
        PutRawLine(out, DashPattern(frame.LeftLine()->Style(), frame.LeftLine()->Width()));
    else
        PutRawLine(out, DashPattern(frame.TopLine()->Style(), frame.TopLine()->Width()));

    // The ends come from AbsLeft and AbsTop directly, with no shadow taken off.
    const long double left = line.AbsLeft() * kPoints + FMarginLeft;
    const long double top = FHeight - FMarginTop - line.AbsTop() * kPoints;
    const long double right = (line.AbsLeft() + line.Width()) * kPoints + FMarginLeft;
    const long double bottom = FHeight - FMarginTop - (line.AbsTop() + line.Height()) * kPoints;
    auto stroke = [&](const AnsiString& x1, const AnsiString& y1, const AnsiString& x2, const AnsiString& y2) {
        PutRaw(out, ColorText(frame.Color(), FColorCache) + " RG" + kCRLF + Fixed2(frame.Width() * kPoints) + " w" +
                        kCRLF + x1 + " " + y1 + " m" + kCRLF + x2 + " " + y2 + " l" + kCRLF + "S" + kCRLF);
    };
    // A line of no length counts as horizontal.
    const bool vertical = line.Width() == 0 && line.Height() != 0, horizontal = line.Height() == 0;
    if (frame.Style() == fsDouble && vertical) {
        // The two strokes of a double vertical line lie 1 pt to either side of its x.
        stroke(Fixed2(left + 1), stTop(), Fixed2(left + 1), stBottom());
        stroke(Fixed2(left - 1), stTop(), Fixed2(left - 1), stBottom());
    } else if (frame.Style() == fsDouble && horizontal) {
        stroke(stLeft(), Fixed2(top + 1), stRight(), Fixed2(top + 1));
        stroke(stLeft(), Fixed2(top - 1), stRight(), Fixed2(top - 1));
    } else {
        // A double diagonal is drawn as one plain stroke.
        stroke(stLeft(), stTop(), stRight(), stBottom());
    }
    // A line of no length gets no arrows. The end arrow's tip is (right, bottom), pointing away
    // from (left, top).
    if (line.ArrowStart && (left != right || top != bottom))
        WriteArrow(line, left, top, right, bottom);
    if (line.ArrowEnd && (left != right || top != bottom))
        WriteArrow(line, right, bottom, left, top);
}

} // namespace vgl
