/*
 * Defines three fill kinds (brush, gradient, glass) and a frame made of four per-side lines,
 * together with their published properties, defaults and stored-tests for the reflection layer.
 * Each fill draws itself onto a canvas inside guards that restore the pen, brush, background mode
 * or clip. The Diff methods append XML attributes only for values that differ from a reference
 * object, or for all values when the reference is missing or of another class. The frame's colour,
 * style and width setters push their value into all four lines. A line stores a property only when
 * it departs from its frame, and Diff compares against the frame in the same way.
 */
#include "report/model/fills.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxFillType, u"ftBrush", u"ftGradient", u"ftGlass")
VGL_DEFINE_ENUM(TfrxGradientStyle, u"gsHorizontal", u"gsVertical", u"gsElliptic", u"gsRectangle", u"gsVertCenter",
                u"gsHorizCenter")
VGL_DEFINE_ENUM(TfrxGlassFillOrientation, u"foVertical", u"foHorizontal", u"foVerticalMirror", u"foHorizontalMirror")
VGL_DEFINE_ENUM(TfrxFrameStyle, u"fsSolid", u"fsDash", u"fsDot", u"fsDashDot", u"fsDashDotDot", u"fsDouble",
                u"fsAltDot", u"fsSquare")
VGL_DEFINE_ENUM(TfrxFrameType, u"ftLeft", u"ftRight", u"ftTop", u"ftBottom")
VGL_DEFINE_SET(TfrxFrameTypes, TfrxFrameType)

VGL_DEFINE_CLASS(TfrxCustomFill) {}
// A clNone background makes Draw skip the background fill altogether.
VGL_DEFINE_CLASS(TfrxBrushFill) {
    b.Property(u"BackColor", &TfrxBrushFill::BackColor, &TfrxBrushFill::SetBackColor)
        .Type(ColorTypeInfo())
        .Default(clNone);
    b.Property(u"ForeColor", &TfrxBrushFill::ForeColor, &TfrxBrushFill::SetForeColor)
        .Type(ColorTypeInfo())
        .Default(clBlack);
    b.Property(u"Style", &TfrxBrushFill::Style, &TfrxBrushFill::SetStyle).Default(bsSolid);
}
VGL_DEFINE_CLASS(TfrxGradientFill) {
    b.Property(u"StartColor", &TfrxGradientFill::StartColor, &TfrxGradientFill::SetStartColor)
        .Type(ColorTypeInfo())
        .Default(clWhite);
    b.Property(u"EndColor", &TfrxGradientFill::EndColor, &TfrxGradientFill::SetEndColor)
        .Type(ColorTypeInfo())
        .Default(clBlack);
    b.Property(u"GradientStyle", &TfrxGradientFill::GradientStyle, &TfrxGradientFill::SetGradientStyle)
        .Default(gsHorizontal);
}
// The glass colour is always stored: its published default (white) differs from the
// constructor's grey, so a white fill left out of a file would read back grey.
VGL_DEFINE_CLASS(TfrxGlassFill) {
    b.Property(u"Color", &TfrxGlassFill::Color, &TfrxGlassFill::SetColor).Type(ColorTypeInfo());
    b.Property(u"Blend", &TfrxGlassFill::Blend, &TfrxGlassFill::SetBlend);
    b.Property(u"Hatch", &TfrxGlassFill::Hatch, &TfrxGlassFill::SetHatch).Default(false);
    b.Property(u"Orientation", &TfrxGlassFill::Orientation, &TfrxGlassFill::SetOrientation).Default(foHorizontal);
}
// A line's colour, style and width are written only when it has no frame or differs from the
// frame's value, so lines that simply follow the frame add nothing to a file.
VGL_DEFINE_CLASS(TfrxFrameLine) {
    b.Property(u"Color", &TfrxFrameLine::Color, &TfrxFrameLine::SetColor)
        .Type(ColorTypeInfo())
        .Stored(&TfrxFrameLine::IsColorStored);
    b.Property(u"Style", &TfrxFrameLine::Style, &TfrxFrameLine::SetStyle).Stored(&TfrxFrameLine::IsStyleStored);
    b.Property(u"Width", &TfrxFrameLine::Width, &TfrxFrameLine::SetWidth).Stored(&TfrxFrameLine::IsWidthStored);
}
VGL_DEFINE_CLASS(TfrxFrame) {
    b.Property(u"Color", &TfrxFrame::Color, &TfrxFrame::SetColor).Type(ColorTypeInfo()).Default(clBlack);
    b.Property(u"DropShadow", &TfrxFrame::DropShadow, &TfrxFrame::SetDropShadow).Default(false);
    b.Property(u"ShadowColor", &TfrxFrame::ShadowColor, &TfrxFrame::SetShadowColor)
        .Type(ColorTypeInfo())
        .Default(clBlack);
    b.Property(u"ShadowWidth", &TfrxFrame::ShadowWidth, &TfrxFrame::SetShadowWidth)
        .Stored(&TfrxFrame::IsShadowWidthStored);
    b.Property(u"Style", &TfrxFrame::Style, &TfrxFrame::SetStyle).Default(fsSolid);
    b.Property(u"Typ", &TfrxFrame::Typ, &TfrxFrame::SetTyp).NoDefault();
    b.Property(u"Width", &TfrxFrame::Width, &TfrxFrame::SetWidth).Stored(&TfrxFrame::IsWidthStored);
    b.Property(u"LeftLine", &TfrxFrame::LeftLine, &TfrxFrame::SetLeftLine);
    b.Property(u"TopLine", &TfrxFrame::TopLine, &TfrxFrame::SetTopLine);
    b.Property(u"RightLine", &TfrxFrame::RightLine, &TfrxFrame::SetRightLine);
    b.Property(u"BottomLine", &TfrxFrame::BottomLine, &TfrxFrame::SetBottomLine);
}

namespace {

// Whether `fill` is of the class of `self`; the same type settles it without the two virtual
// class lookups.
bool OfClassOf(const TfrxCustomFill& self, const TfrxCustomFill* fill) {
    // Comparing typeid settles the common case; the ClassType comparison covers the rest.
    return fill && (typeid(*fill) == typeid(self) || fill->ClassType() == self.ClassType());
}

// The colour is written as its integer value.
void AppendColor(String& out, StringView prefix, StringView name, TColor c) {
    AppendXMLIntAttribute(out, prefix, name, std::int64_t(c));
}
bool WidthDiffers(long double a, long double b) {
    // Widths within 0.0001 count as equal: 1 and 1.00005 match, 1 and 1.001 differ.
    return std::fabs(double(a - b)) > 0.0001;
}

// Restores the pen, brush and background mode of a canvas when a drawing step ends.
class CanvasToolsGuard {
public:
    // Pen, brush and background mode are copied here, and the destructor puts them back even when
    // a drawing step throws, so the code in between may change them freely.
    explicit CanvasToolsGuard(TCanvas& canvas)
        : FCanvas(canvas), FPen(canvas.Pen().Data()), FBrush(canvas.Brush().Data()), FBkMode(canvas.GetBkMode()) {}
    ~CanvasToolsGuard() {
        FCanvas.Pen().SetData(FPen);
        FCanvas.Brush().SetData(FBrush);
        FCanvas.SetBkMode(FBkMode);
    }
    CanvasToolsGuard(const CanvasToolsGuard&) = delete;
    CanvasToolsGuard& operator=(const CanvasToolsGuard&) = delete;

private:
    TCanvas& FCanvas;
    TPenData FPen;
    TBrushData FBrush;
    int FBkMode;
};

// Saved canvas state (clip, transform, background) restored on every path.
class CanvasStateGuard {
public:
    explicit CanvasStateGuard(TCanvas& canvas) : FCanvas(canvas) { FCanvas.SaveState(); }
    ~CanvasStateGuard() { FCanvas.RestoreState(); }
    CanvasStateGuard(const CanvasStateGuard&) = delete;
    CanvasStateGuard& operator=(const CanvasStateGuard&) = delete;

private:
    TCanvas& FCanvas;
};

void FillSolid(TCanvas& canvas, int x, int y, int x1, int y1, TColor color) {
    // Leaves the brush solid in `color`; callers that need the previous brush hold a
    // CanvasToolsGuard.
    canvas.Brush().SetData({color, bsSolid});
    canvas.FillRect(Rect(x, y, x1, y1));
}

// A hatch in `color` over (x, y)–(x1, y1) with a transparent background and no outline.
void PaintHatch(TCanvas& canvas, int x, int y, int x1, int y1, TBrushStyle style, TColor color) {
    CanvasToolsGuard keep(canvas);
    // A transparent background lets the gaps between the hatch lines keep what was painted
    // underneath.
    canvas.SetBkMode(TRANSPARENT);
    canvas.Brush().SetData({ColorToRGB(color), style});
    canvas.FillRect(Rect(x, y, x1, y1));
}

// The device extent drawing can reach: the target bitmap, else the clip, else everything.
TRect ReachableArea(const TCanvas& canvas) {
    if (canvas.HasClip())
        return canvas.ClipRect();
    if (TBitmap* b = canvas.Target())
        return Rect(0, 0, b->GetWidth(), b->GetHeight());
    return Rect(-kDeviceLimit, -kDeviceLimit, kDeviceLimit, kDeviceLimit);
}

// fsAltDot and fsSquare: dots (w < 2: single pixels every other pixel; else filled circles or
// squares of size w every 2w pixels) in `color` along the segment.
void DrawDots(TCanvas& canvas, int x, int y, int x1, int y1, int w, TColor color, bool circles) {
    CanvasToolsGuard keep(canvas);
    // The step between dots is 2 pixels when w < 2, else 2w: w = 3 puts a dot every 6 pixels.
    const int step = w < 2 ? 2 : 2 * w;
    const int dx = x1 - x, dy = y1 - y;
    // The longer axis sets the length, and each dot is placed by linear interpolation with a
    // 64-bit product. For example, (0,0) to (10,0) with w = 3 gives dots at x = 0 and 6; a
    // zero-length segment gets one dot at (x, y).
    const int length = std::max(std::abs(dx), std::abs(dy));
    const TRect area = ReachableArea(canvas);
    // A clear pen keeps circles from getting an outline; the solid brush fills them.
    canvas.Pen().SetData({ColorToRGB(color), 1, psClear});
    canvas.Brush().SetData({ColorToRGB(color), bsSolid});
    for (int t = 0; t <= length; t += step) {
        const int px = length ? x + int(std::int64_t(dx) * t / length) : x;
        const int py = length ? y + int(std::int64_t(dy) * t / length) : y;
        // A dot lying wholly outside the reachable area, allowing a margin of w, is skipped.
        if (px + w < area.Left || px - w > area.Right || py + w < area.Top || py - w > area.Bottom)
            continue;
        if (w < 2)
            canvas.SetPixel(px, py, ColorToRGB(color));
        else if (circles)
            canvas.Ellipse(Rect(px - w / 2, py - w / 2, px - w / 2 + w, py - w / 2 + w));
        else
            canvas.FillRect(Rect(px - w / 2, py - w / 2, px - w / 2 + w, py - w / 2 + w));
    }
}

} // namespace

namespace fills_detail {

// NaN, values out of the range and those a double cannot hold: kept apart so that the common
// path needs no saved registers.
int DeviceIntBeyondDouble(long double v) {
    // NaN throws, values beyond ±kDeviceLimit are clamped to the limit, and all others are
    // rounded.
    if (std::isnan(v))
        throw EInvalidOp(u"Invalid floating point operation");
    if (v > kDeviceLimit)
        return kDeviceLimit;
    if (v < -kDeviceLimit)
        return -kDeviceLimit;
    return int(Round(v));
}

} // namespace fills_detail

int MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
    // A zero divisor gives 0 rather than a division fault.
    if (c == 0)
        return 0;
    const std::int64_t p = a * b;
    std::int64_t q = p / c, r = p % c;
    // The remainder decides rounding, half away from zero: (1, 3, 2) gives p = 3, q = 1, r = 1,
    // and 2 ≥ 2 makes it 2; (-1, 3, 2) gives -2.
    if (2 * std::llabs(r) >= std::llabs(c))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    return int(q);
}

void DrawThickLine(TCanvas& canvas, int x, int y, int x1, int y1, int w) {
    if (w <= 0)
        w = 1;
    // A line that runs more across than down is thickened by shifting it up and down; otherwise it
    // is shifted left and right.
    const bool offsetVertical = std::abs(x1 - x) > std::abs(y1 - y);
    // Offsets cover exactly w lines around the segment: w = 1 gives 0..0, w = 4 gives -2..1, w = 5
    // gives -2..2.
    int lo = -(w / 2), hi = w - 1 - w / 2;
    const TRect area = ReachableArea(canvas);
    // Offsets whose whole line lies outside the reachable area draw nothing; skip them.
    if (offsetVertical) {
        // For example, with area.Top = 0, y = y1 = 10 and w = 40, lo becomes max(-20, -11) = -11,
        // because offsets below that would put the whole line above the area.
        lo = std::max(lo, area.Top - std::max(y, y1) - 1);
        hi = std::min(hi, area.Bottom - std::min(y, y1));
    } else {
        lo = std::max(lo, area.Left - std::max(x, x1) - 1);
        hi = std::min(hi, area.Right - std::min(x, x1));
    }
    // Each offset is drawn with the canvas's current pen, which the caller sets.
    for (int o = lo; o <= hi; ++o) {
        if (offsetVertical) {
            canvas.MoveTo(x, y + o);
            canvas.LineTo(x1, y1 + o);
        } else {
            canvas.MoveTo(x + o, y);
            canvas.LineTo(x1 + o, y1);
        }
    }
}

// ---- Fills ----------------------------------------------------------------------------------

String TfrxCustomFill::Diff(const TfrxCustomFill* fill, StringView add) const {
    String r;
    DiffTo(r, fill, add);
    return r;
}

void TfrxCustomFill::Assign(const TPersistent* source) {
    // Only a source of exactly the same class is copied, and any other source is ignored;
    // AssignFill's static_cast depends on this check.
    if (source && source->ClassType() == ClassType())
        AssignFill(static_cast<const TfrxCustomFill&>(*source));
}

void TfrxBrushFill::AssignFill(const TfrxCustomFill& source) {
    const auto& s = static_cast<const TfrxBrushFill&>(source);
    FBackColor = s.FBackColor;
    FForeColor = s.FForeColor;
    FStyle = s.FStyle;
}

void TfrxBrushFill::Draw(TCanvas& canvas, int x, int y, int x1, int y1, long double, long double) {
    canvas.Brush().SetStyle(FStyle);
    if (FBackColor != clNone)
        FillSolid(canvas, x, y, x1, y1, FBackColor);
    // bsSolid and bsClear paint only the background; hatch styles are then drawn over it in the
    // fore colour.
    if (FStyle != bsSolid && FStyle != bsClear)
        PaintHatch(canvas, x, y, x1, y1, FStyle, FForeColor);
}

void TfrxBrushFill::DiffTo(String& out, const TfrxCustomFill* fill, StringView add) const {
    // With no reference, or one of another class, s is null and all three properties are written.
    const auto* s = OfClassOf(*this, fill) ? static_cast<const TfrxBrushFill*>(fill) : nullptr;
    if (!s || s->FBackColor != FBackColor)
        AppendColor(out, add, u".BackColor", FBackColor);
    if (!s || s->FForeColor != FForeColor)
        AppendColor(out, add, u".ForeColor", FForeColor);
    if (!s || s->FStyle != FStyle)
        AppendXMLIntAttribute(out, add, u".Style", int(FStyle));
}

void TfrxGradientFill::AssignFill(const TfrxCustomFill& source) {
    const auto& s = static_cast<const TfrxGradientFill&>(source);
    FStartColor = s.FStartColor;
    FEndColor = s.FEndColor;
    FGradientStyle = s.FGradientStyle;
}

// Each channel goes linearly from the start colour at i = 0 to the end colour at i = n, rounded by
// MulDiv64; n = 0 gives the start colour.
TColor TfrxGradientFill::StepColor(int i, int n) const {
    const int r0 = GetRValue(FStartColor), g0 = GetGValue(FStartColor), b0 = GetBValue(FStartColor);
    const int dr = GetRValue(FEndColor) - r0, dg = GetGValue(FEndColor) - g0, db = GetBValue(FEndColor) - b0;
    return RGB(r0 + MulDiv64(i, dr, n), g0 + MulDiv64(i, dg, n), b0 + MulDiv64(i, db, n));
}

TColor TfrxGradientFill::GetColor() const {
    // The middle step: from white to black, 255 + MulDiv64(127, -255, 255) = 128 in each channel.
    return StepColor(127, 255);
}

void TfrxGradientFill::Draw(TCanvas& canvas, int x, int y, int x1, int y1, long double, long double) {
    CanvasToolsGuard keep(canvas);
    const int w = x1 - x, h = y1 - y;
    switch (FGradientStyle) {
    case gsHorizontal:
        // Band i spans x + i·w/256 to x + (i+1)·w/256, rounded, so bands touch without gaps; for w
        // = 100 the first band is empty because both of its ends round to x.
        for (int i = 0; i < 256; ++i)
            FillSolid(canvas, x + MulDiv64(i, w, 256), y, x + MulDiv64(i + 1, w, 256), y1, StepColor(i, 255));
        break;
    case gsVertical:
        for (int i = 0; i < 256; ++i)
            FillSolid(canvas, x, y + MulDiv64(i, h, 256), x1, y + MulDiv64(i + 1, h, 256), StepColor(i, 255));
        break;
    case gsElliptic: {
        // The clip is restored exactly as it was (a canvas without clip stays without).
        CanvasStateGuard state(canvas);
        canvas.IntersectClipRect(Rect(x, y, x1, y1));
        canvas.Pen().SetStyle(psClear);
        // The first box lies w/4 beyond each side, and every step moves each side 3w/4/155 inward:
        // for w = 100 that is 25 pixels out and about 0.48 per step, with colours running from the
        // start colour outside to the end colour toward the centre.
        double l = x - w / 4.0, t = y - h / 4.0, r = x1 + w / 4.0, b = y1 + h / 4.0;
        const double sx = (w / 4.0 + w / 2.0) / 155, sy = (h / 4.0 + h / 2.0) / 155;
        for (int i = 0; i <= 155; ++i) {
            l += sx;
            t += sy;
            r -= sx;
            b -= sy;
            canvas.Brush().SetData({StepColor(i, 155), bsSolid});
            canvas.Ellipse(Rect(int(l), int(t), int(r), int(b)));
        }
        break;
    }
    case gsRectangle: {
        double l = x, t = y, r = x1, b = y1;
        // 256 nested rectangles, each w/510 and h/510 smaller on every side than the one before,
        // go from the full rectangle in the start colour to the middle in the end colour;
        // coordinates are truncated.
        const double sx = w / 2.0 / 255, sy = h / 2.0 / 255;
        for (int i = 0; i < 256; ++i) {
            FillSolid(canvas, int(l), int(t), int(r), int(b), StepColor(i, 255));
            l += sx;
            t += sy;
            r -= sx;
            b -= sy;
        }
        break;
    }
    case gsVertCenter: {
        const int half = h / 2;
        // Rows are painted from the top and bottom edges inward at once, in the start colour at
        // the edges and the end colour at row half; for h = 10, half is 5.
        for (int i = 0; i <= half; ++i) {
            const TColor c = StepColor(i, half);
            FillSolid(canvas, x, y + i, x1, y + i + 1, c);
            FillSolid(canvas, x, y + h - i - 1, x1, y + h - i, c);
        }
        break;
    }
    case gsHorizCenter: {
        const int half = w / 2;
        for (int i = 0; i <= half; ++i) {
            const TColor c = StepColor(i, half);
            FillSolid(canvas, x + i, y, x + i + 1, y1, c);
            FillSolid(canvas, x + w - i - 1, y, x + w - i, y1, c);
        }
        break;
    }
    }
}

void TfrxGradientFill::DiffTo(String& out, const TfrxCustomFill* fill, StringView add) const {
    const auto* s = OfClassOf(*this, fill) ? static_cast<const TfrxGradientFill*>(fill) : nullptr;
    if (!s || s->FStartColor != FStartColor)
        AppendColor(out, add, u".StartColor", FStartColor);
    if (!s || s->FEndColor != FEndColor)
        AppendColor(out, add, u".EndColor", FEndColor);
    if (!s || s->FGradientStyle != FGradientStyle)
        AppendXMLIntAttribute(out, add, u".GradientStyle", int(FGradientStyle));
}

void TfrxGlassFill::AssignFill(const TfrxCustomFill& source) {
    const auto& s = static_cast<const TfrxGlassFill&>(source);
    FColor = s.FColor;
    FBlend = s.FBlend;
    FHatch = s.FHatch;
    FOrientation = s.FOrientation;
}

TColor TfrxGlassFill::BlendColor() const {
    // ColorToRGB first, so that a system colour gives real channel values.
    const TColor c = ColorToRGB(FColor);
    // Each channel moves toward 255 by the fraction FBlend and is capped at 255: channel 100 with
    // blend 0.2 gives 100 + 31 = 131.
    auto blend = [this](int v) { return int(std::min<std::int64_t>(v + Round((255 - v) * FBlend), 255)); };
    return RGB(blend(GetRValue(c)), blend(GetGValue(c)), blend(GetBValue(c)));
}

void TfrxGlassFill::Draw(TCanvas& canvas, int x, int y, int x1, int y1, long double, long double) {
    // A clNone colour draws nothing, not even the hatch.
    if (FColor == clNone)
        return;
    {
        // The block ends before the hatch, so the pen and brush are restored before PaintHatch
        // takes its own copy.
        CanvasToolsGuard keep(canvas);
        FillSolid(canvas, x, y, x1, y1, ColorToRGB(FColor));
        const TColor blend = BlendColor();
        switch (FOrientation) {
        case foVertical:
            // For a width of 11, x1 - 5 blends the left 6 pixels; foVerticalMirror blends from x +
            // 5 to the right edge.
            FillSolid(canvas, x, y, x1 - (x1 - x) / 2, y1, blend);
            break;
        case foHorizontal:
            FillSolid(canvas, x, y, x1, y1 - (y1 - y) / 2, blend);
            break;
        case foVerticalMirror:
            FillSolid(canvas, x + (x1 - x) / 2, y, x1, y1, blend);
            break;
        case foHorizontalMirror:
            FillSolid(canvas, x, y + (y1 - y) / 2, x1, y1, blend);
            break;
        }
    }
    if (FHatch)
        PaintHatch(canvas, x, y, x1, y1, bsBDiagonal, HatchColor());
}

void TfrxGlassFill::DiffTo(String& out, const TfrxCustomFill* fill, StringView add) const {
    const auto* s = OfClassOf(*this, fill) ? static_cast<const TfrxGlassFill*>(fill) : nullptr;
    if (!s || s->FColor != FColor)
        AppendColor(out, add, u".Color", FColor);
    if (!s || s->FBlend != FBlend)
        AppendXMLAttribute(out, add, u".Blend", FloatToStr(FBlend));
    if (!s || s->FHatch != FHatch)
        AppendXMLAttribute(out, add, u".Hatch", FHatch ? u"1" : u"0");
    if (!s || s->FOrientation != FOrientation)
        AppendXMLIntAttribute(out, add, u".Orientation", int(FOrientation));
}

std::unique_ptr<TfrxCustomFill> NewFillOfKind(TfrxFillType kind) {
    switch (kind) {
    case ftBrush:
        return std::make_unique<TfrxBrushFill>();
    case ftGradient:
        return std::make_unique<TfrxGradientFill>();
    case ftGlass:
        return std::make_unique<TfrxGlassFill>();
    }
    // Reached only by a value outside the three kinds.
    return nullptr;
}

TfrxFillType FillKindOf(const TfrxCustomFill* fill) {
    if (CachedCast<const TfrxGradientFill>(fill))
        return ftGradient;
    if (CachedCast<const TfrxGlassFill>(fill))
        return ftGlass;
    // Anything that is neither gradient nor glass, null included, counts as a brush.
    return ftBrush;
}

// ---- Frame lines and frames -----------------------------------------------------------------

bool TfrxFrameLine::IsColorStored() const {
    return !FFrame || FColor != FFrame->Color();
}
bool TfrxFrameLine::IsStyleStored() const {
    return !FFrame || FStyle != FFrame->Style();
}
bool TfrxFrameLine::IsWidthStored() const {
    return !FFrame || FWidth != FFrame->Width();
}

void TfrxFrameLine::Assign(const TPersistent* source) {
    // A source that is not a frame line is ignored, and the line keeps its own frame.
    if (const auto* s = dynamic_cast<const TfrxFrameLine*>(source)) {
        FColor = s->FColor;
        FStyle = s->FStyle;
        FWidth = s->FWidth;
    }
}

void TfrxFrameLine::DiffTo(String& out, const TfrxFrameLine* line, StringView lineName, bool colorChanged,
                           bool styleChanged, bool widthChanged) const {
    if (!line)
        return;
    const TfrxFrame* f = FFrame;
    // When the frame's own value changed, the line compares with the frame, so a line that just
    // follows it writes nothing. For example, a frame recoloured black to red with a blue left
    // line writes Frame.Color and Frame.LeftLine.Color only. Otherwise it compares with the
    // reference line.
    const bool color = colorChanged ? (f && FColor != f->Color()) : FColor != line->FColor;
    const bool style = styleChanged ? (f && FStyle != f->Style()) : FStyle != line->FStyle;
    const bool width = widthChanged ? (f && FWidth != f->Width()) : WidthDiffers(FWidth, line->FWidth);
    if (color)
        AppendColor(out, lineName, u".Color", FColor);
    if (style)
        AppendXMLIntAttribute(out, lineName, u".Style", int(FStyle));
    if (width)
        AppendXMLAttribute(out, lineName, u".Width", FloatToStr(FWidth));
}

TfrxFrame::TfrxFrame() = default;

TfrxFrame::~TfrxFrame() = default;

void TfrxFrame::TallyHeap(THeapTally& tally) const {
    TPersistent::TallyHeap(tally);
    // The four lines are tallied as parts of the frame.
    for (const TfrxFrameLine* line : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine})
        tally.AddPart(*line);
}

void TfrxFrame::SetColor(TColor v) {
    FColor = v;
    // Every line takes the new colour, overriding its own; the same holds for style and width
    // below.
    for (auto* l : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine})
        l->SetColor(v);
}

void TfrxFrame::SetStyle(TfrxFrameStyle v) {
    FStyle = v;
    for (auto* l : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine})
        l->SetStyle(v);
}

void TfrxFrame::SetWidth(long double v) {
    FWidth = v;
    for (auto* l : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine})
        l->SetWidth(v);
}

void TfrxFrame::Assign(const TPersistent* source) {
    const auto* s = dynamic_cast<const TfrxFrame*>(source);
    if (!s)
        return;
    // The frame setters run before the lines are copied, so that the source's per-line values are
    // not overwritten by the pushed frame values.
    SetColor(s->FColor);
    FDropShadow = s->FDropShadow;
    FShadowColor = s->FShadowColor;
    FShadowWidth = s->FShadowWidth;
    SetStyle(s->FStyle);
    FTyp = s->FTyp;
    SetWidth(s->FWidth);
    FLeftLine.Assign(&s->FLeftLine);
    FTopLine.Assign(&s->FTopLine);
    FRightLine.Assign(&s->FRightLine);
    FBottomLine.Assign(&s->FBottomLine);
}

void TfrxFrame::Draw(TCanvas& canvas, int fx, int fy, int fx1, int fy1, long double scaleX, long double scaleY) const {
    CanvasToolsGuard keep(canvas);
    // The shadow is drawn first, in solid pen of the shadow colour: a thick vertical line s/2
    // right of fx1, starting s below the top, and a thick horizontal line t/2 below fy1, shifted t
    // right.
    if (FDropShadow) {
        TPenData pen = canvas.Pen().Data();
        pen.Color = ColorToRGB(FShadowColor);
        pen.Style = psSolid;
        canvas.Pen().SetData(pen);
        const int s = DeviceInt(FShadowWidth * scaleX);
        DrawThickLine(canvas, fx1 + s / 2, fy + s, fx1 + s / 2, fy1, s);
        const int t = DeviceInt(FShadowWidth * scaleY);
        DrawThickLine(canvas, fx + t, fy1 + t / 2, fx1 + t, fy1 + t / 2, t);
    }
    // The shadow is drawn even when these checks stop the lines, which test the frame's colour and
    // width rather than each line's.
    if (FTyp.Empty() || FColor == clNone || FWidth == 0)
        return;
    canvas.Brush().SetStyle(FStyle == fsSolid ? bsSolid : bsClear);

    enum Side { sLeft, sRight, sTop, sBottom };
    // Both arrays follow the Side order (left, right, top, bottom), not the order of the published
    // properties.
    const TfrxFrameType types[4] = {ftLeft, ftRight, ftTop, ftBottom};
    const TfrxFrameLine* lines[4] = {&FLeftLine, &FRightLine, &FTopLine, &FBottomLine};
    for (int side = sLeft; side <= sBottom; ++side) {
        if (!FTyp.Contains(types[side]))
            continue;
        const TfrxFrameLine& line = *lines[side];
        const TColor color = ColorToRGB(line.Color());
        // Every side takes its width from scaleX.
        const int w = DeviceInt(line.Width() * scaleX);
        const bool solid = line.Style() == fsSolid || line.Style() == fsDouble;
        // The alternating dots and the squares are drawn apart from the pen, which stays solid.
        const bool drawnApart = line.Style() == fsAltDot || line.Style() == fsSquare;
        // Solid and double lines use a pen of width w; dashed styles use a width-1 pen in their
        // pen style and are thickened by DrawThickLine; dots and squares keep a solid width-1 pen
        // because DrawDots sets its own.
        TPenData pen{color, solid ? w : 1, solid || drawnApart ? psSolid : FramePenStyle(line.Style())};
        canvas.Pen().SetData(pen);
        const bool vertical = side == sLeft || side == sRight;
        // Whether the sides at the start and at the end of this one are drawn.
        const bool startDrawn = FTyp.Contains(vertical ? ftTop : ftLeft);
        const bool endDrawn = FTyp.Contains(vertical ? ftBottom : ftRight);
        // The segment starts as the left edge, fx,fy to fx,fy1, and the switch moves it to the
        // chosen side.
        int x = fx, y = fy, x1 = fx, y1 = fy1;
        switch (side) {
        case sLeft:
            if (pen.Width == 2 && FStyle != fsSolid)
                y = fy - 1;
            break;
        case sRight:
            x = x1 = fx1;
            break;
        case sTop:
            x1 = fx1;
            y1 = fy;
            break;
        case sBottom:
            y = y1 = fy1;
            x1 = fx1;
            if (pen.Width == 1 && FStyle != fsSolid)
                x1 = fx1 + 1;
            break;
        }
        if (solid) {
            // A square cap reaches w/2 past each end, so where no neighbouring side meets this one
            // the end is pulled in by w/2 to keep the cap inside the rectangle; for w = 4 and only
            // the left side, y runs from fy + 2 to fy1 - 2.
            if (!startDrawn)
                (vertical ? y : x) += w / 2;
            if (!endDrawn)
                (vertical ? y1 : x1) -= w / 2;
        }
        switch (line.Style()) {
        case fsSolid:
            canvas.Pen().SetEndCap(pecSquare);
            canvas.MoveTo(x, y);
            canvas.LineTo(x1, y1);
            break;
        case fsDouble: {
            // The outer line lies away from the rectangle, the inner one inside it.
            const int outward = (side == sLeft || side == sTop) ? -1 : 1;
            for (int k : {1, -1}) {
                const int shift = outward * k * w;
                const int grow = k * w;
                int ax = x, ay = y, bx = x1, by = y1;
                if (vertical) {
                    ax += shift;
                    bx += shift;
                    if (startDrawn)
                        ay -= grow;
                    if (endDrawn)
                        by += grow;
                } else {
                    ay += shift;
                    by += shift;
                    if (startDrawn)
                        ax -= grow;
                    if (endDrawn)
                        bx += grow;
                }
                canvas.MoveTo(ax, ay);
                canvas.LineTo(bx, by);
            }
            break;
        }
        case fsAltDot:
        case fsSquare:
            // Circles for fsAltDot and squares for fsSquare; DrawDots converts the colour itself.
            DrawDots(canvas, x, y, x1, y1, w, line.Color(), line.Style() == fsAltDot);
            break;
        default:
            // The remaining dashed styles build the width from w one-pixel lines drawn with the
            // dashed pen.
            DrawThickLine(canvas, x, y, x1, y1, w);
            break;
        }
    }
}

String TfrxFrame::Diff(const TfrxFrame* frame) const {
    String r;
    DiffTo(r, frame);
    return r;
}

bool TfrxFrameLine::SameAs(const TfrxFrameLine& line) const {
    // Widths are compared exactly here, unlike the 0.0001 tolerance that WidthDiffers applies.
    return FColor == line.FColor && FStyle == line.FStyle && FWidth == line.FWidth;
}

void TfrxFrame::DiffTo(String& out, const TfrxFrame* frame) const {
    if (!frame)
        return;
    // A frame equal to its source in every part writes nothing: each comparison below, and each
    // line's against the source's line, finds no difference.
    if (FColor == frame->FColor && FStyle == frame->FStyle && FWidth == frame->FWidth &&
        FDropShadow == frame->FDropShadow && FShadowColor == frame->FShadowColor &&
        FShadowWidth == frame->FShadowWidth && FTyp == frame->FTyp && FLeftLine.SameAs(frame->FLeftLine) &&
        FTopLine.SameAs(frame->FTopLine) && FRightLine.SameAs(frame->FRightLine) &&
        FBottomLine.SameAs(frame->FBottomLine))
        return;
    // These flags are also handed to every line, which then compares with the frame instead of
    // with the source line.
    const bool colorChanged = FColor != frame->FColor;
    const bool styleChanged = FStyle != frame->FStyle;
    const bool widthChanged = WidthDiffers(FWidth, frame->FWidth);
    if (colorChanged)
        AppendColor(out, {}, u"Frame.Color", FColor);
    if (FDropShadow != frame->FDropShadow)
        AppendXMLAttribute(out, u"Frame.DropShadow", FDropShadow ? u"1" : u"0");
    if (FShadowColor != frame->FShadowColor)
        AppendColor(out, {}, u"Frame.ShadowColor", FShadowColor);
    if (WidthDiffers(FShadowWidth, frame->FShadowWidth))
        AppendXMLAttribute(out, u"Frame.ShadowWidth", FloatToStr(FShadowWidth));
    if (styleChanged)
        AppendXMLIntAttribute(out, u"Frame.Style", int(FStyle));
    if (FTyp != frame->FTyp) {
        // The side set is written as a bitmask with bit i for TfrxFrameType(i): types 0 and 3 give
        // 9.
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            if (FTyp.Contains(TfrxFrameType(i)))
                bits |= 1 << i;
        AppendXMLIntAttribute(out, u"Frame.Typ", bits);
    }
    if (widthChanged)
        AppendXMLAttribute(out, u"Frame.Width", FloatToStr(FWidth));
    // Constants, so that no call measures a name.
    static constexpr StringView left = u"Frame.LeftLine", top = u"Frame.TopLine", right = u"Frame.RightLine",
                                bottom = u"Frame.BottomLine";
    // Each line is compared with the matching line of the source frame.
    FLeftLine.DiffTo(out, &frame->FLeftLine, left, colorChanged, styleChanged, widthChanged);
    FTopLine.DiffTo(out, &frame->FTopLine, top, colorChanged, styleChanged, widthChanged);
    FRightLine.DiffTo(out, &frame->FRightLine, right, colorChanged, styleChanged, widthChanged);
    FBottomLine.DiffTo(out, &frame->FBottomLine, bottom, colorChanged, styleChanged, widthChanged);
}

TPenStyle FramePenStyle(TfrxFrameStyle style) {
    switch (style) {
    case fsDash:
        return psDash;
    case fsDot:
    case fsAltDot:
    case fsSquare:
        // Draw does not use this result for fsAltDot and fsSquare, which it draws apart.
        return psDot;
    case fsDashDot:
        return psDashDot;
    case fsDashDotDot:
        return psDashDotDot;
    default:
        // fsSolid and fsDouble, like any other style without a case here, give a solid pen.
        return psSolid;
    }
}

} // namespace vgl
