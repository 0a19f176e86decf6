/*
 * TMetafile holds a list of drawing records, their frame size and, after loading, the bytes they
 * were read from. TMetafileCanvas turns each drawing call into a record that carries the pen,
 * brush, font and other attributes current at that moment. Play replays the records onto any
 * canvas under a given transform, then puts back the target's own state. Every change to the
 * records or the frame drops the kept bytes, so SaveToBytes writes EMF or WMF again instead of
 * returning a file that no longer matches.
 */
#include "platform/graphics/metafile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/graphics/metafile_files.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TMetafile) {}
VGL_DEFINE_CLASS(TMetafileCanvas) {}

// Dropping the kept bytes only when the format really changes means the next save is written in
// the chosen format; setting the same value keeps a loaded file as it is.
void TMetafile::SetEnhanced(bool value) {
    if (value != FEnhanced)
        FSource.clear();
    FEnhanced = value;
}

// The size is checked before the kept bytes are dropped or the width is stored.
void TMetafile::SetWidth(int width) {
    CheckGraphicSize(width, FHeight);
    FSource.clear();
    FWidth = width;
    Changed();
}

void TMetafile::SetHeight(int height) {
    CheckGraphicSize(FWidth, height);
    FSource.clear();
    FHeight = height;
    Changed();
}

// Each record's bitmap copy is counted once per record that holds it, along with the heap parts of
// its points, text, advances and font name.
void TMetafile::TallyHeap(THeapTally& tally) const {
    TGraphic::TallyHeap(tally);
    tally.AddVector(FRecords);
    tally.AddVector(FSource);
    for (const TMetafileRecord& r : FRecords) {
        tally.AddVector(r.Points);
        tally.AddText(r.Text);
        tally.AddVector(r.Dx);
        tally.AddText(r.Font.Name);
        if (r.Bitmap) {
            // The copy lies in one block with its share count.
            tally.AddBlock(sizeof(TBitmap) + 2 * sizeof(long));
            tally.AddPart(*r.Bitmap);
        }
    }
}

// Any added record makes the loaded bytes stale, so they are dropped before the record is
// appended.
void TMetafile::AddRecord(TMetafileRecord record) {
    FSource.clear();
    FRecords.push_back(std::move(record));
    Changed();
}

void TMetafile::Clear() {
    FSource.clear();
    FRecords.clear();
    Changed();
}

// The frame is stretched onto rect; for example, a 100 x 50 frame drawn into (10, 20, 210, 70)
// gives scales 2 and 1 and offsets 10 and 20. A frame that is not positive draws nothing, which
// also avoids dividing by zero.
void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
    if (FWidth <= 0 || FHeight <= 0)
        return;
    TXForm place{
        double(rect.Width()) / FWidth, 0, 0, double(rect.Height()) / FHeight, double(rect.Left), double(rect.Top)};
    Play(canvas, place);
}

// Each record overwrites pen, brush, font, background, filter and antialias, so the attributes are
// captured first and set back once playing ends. base puts xform before the canvas's own
// transform, so the recorded transforms land where the caller placed the picture.
void TMetafile::Play(TCanvas& canvas, const TXForm& xform) const {
    const TXForm base = xform.Then(canvas.GetWorldTransform());
    const TPenData pen = canvas.Pen().Data();
    const TBrushData brush = canvas.Brush().Data();
    const TFontData font = canvas.Font().Data();
    const int bkMode = canvas.GetBkMode();
    const TColor bkColor = canvas.GetBkColor();
    const TStretchFilter filter = canvas.GetStretchFilter();
    const bool startHasClip = canvas.HasClip();
    const TRect startClip = canvas.ClipRect();
    canvas.SaveState();
    canvas.SetWorldTransform(base);
    int depth = 0; // states saved by the records, never more restored than saved
    for (const TMetafileRecord& r : FRecords) {
        canvas.Pen().SetData(r.Pen);
        canvas.Brush().SetData(r.Brush);
        canvas.Font().SetData(r.Font);
        canvas.SetBkMode(r.BkMode);
        // Without a recorded background colour, the target keeps whatever background colour it
        // has.
        if (r.BkColorSet)
            canvas.SetBkColor(r.BkColor);
        canvas.SetStretchFilter(r.Filter);
        canvas.SetAntialias(r.Antialias);
        switch (r.Kind) {
        // The start point is stored in the record, because the target's pen position need not
        // match where the recording canvas had it.
        case mrLineTo:
            canvas.MoveTo(r.From.X, r.From.Y);
            canvas.LineTo(r.Points[0].X, r.Points[0].Y);
            break;
        case mrPolyline:
            canvas.Polyline(r.Points);
            break;
        case mrPolygon:
            canvas.Polygon(r.Points);
            break;
        case mrRectangle:
            canvas.Rectangle(r.R);
            break;
        case mrRoundRect:
            canvas.RoundRect(r.R, r.A, r.B);
            break;
        case mrEllipse:
            canvas.Ellipse(r.R);
            break;
        case mrFillRect:
            canvas.FillRect(r.R);
            break;
        case mrFrameRect:
            canvas.FrameRect(r.R);
            break;
        case mrSetPixel:
            canvas.SetPixel(r.A, r.B, r.Color);
            break;
        case mrExtTextOut:
            canvas.ExtTextOut(r.A, r.B, r.Options, r.HasRect ? &r.R : nullptr, r.Text, r.Dx);
            break;
        case mrDrawBitmap:
            canvas.DrawBitmap(r.R, *r.Bitmap, r.SourceRect);
            break;
        case mrIntersectClipRect:
            canvas.IntersectClipRect(r.R);
            break;
        // Saves made by records are counted so that every one of them is undone before the outer
        // save is restored.
        case mrSaveState:
            canvas.SaveState();
            ++depth;
            break;
        case mrRestoreState:
            // A surplus restore is ignored, so records can never pop the state saved before
            // playing began.
            if (depth > 0) {
                canvas.RestoreState();
                --depth;
            }
            break;
        case mrResetClip: {
            // back to the clip the target had when playing began
            canvas.ResetClip();
            // Without a starting clip, ResetClip alone brings back the unclipped state the target
            // began with.
            if (startHasClip) {
                // The clip is in device pixels: neither transform nor mapping applies to it.
                const TXForm current = canvas.GetWorldTransform();
                const TCanvasMapping mapping = canvas.Mapping();
                canvas.SetWorldTransform(TXForm{});
                canvas.SetMapping(TCanvasMapping{});
                canvas.IntersectClipRect(startClip);
                canvas.SetMapping(mapping);
                canvas.SetWorldTransform(current);
            }
            break;
        }
        case mrSetWorldTransform:
            // The recorded matrix already includes the recording canvas's mapping; composing it
            // with base puts it under the caller's placement.
            canvas.SetWorldTransform(r.XForm.Then(base));
            break;
        }
    }
    // Saves that the records left open are closed first, so that the final RestoreState matches
    // the SaveState taken before the loop.
    for (; depth > 0; --depth)
        canvas.RestoreState();
    canvas.RestoreState();
    canvas.Pen().SetData(pen);
    canvas.Brush().SetData(brush);
    canvas.Font().SetData(font);
    canvas.SetBkMode(bkMode);
    canvas.SetBkColor(bkColor);
    canvas.SetStretchFilter(filter);
}

// The whole file is parsed before any member is set, so a reader that raises leaves the picture as
// it was. EMF is tried before placeable WMF.
void TMetafile::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    using namespace graphics_detail;
    bool enhanced;
    TMetafileContent content;
    if (IsEmfData(bytes)) {
        content = ReadEmf(bytes);
        enhanced = true;
    } else if (IsPlaceableWmfData(bytes)) {
        content = ReadWmf(bytes);
        enhanced = false;
    } else {
        throw EInvalidGraphic(u"The data is neither an enhanced nor a placeable metafile");
    }
    FWidth = content.Width;
    FHeight = content.Height;
    FRecords = std::move(content.Records);
    FEnhanced = enhanced;
    // The loaded bytes are kept so that saving without changes gives back the same file.
    FSource.assign(bytes.begin(), bytes.end());
    Changed();
}

std::vector<std::uint8_t> TMetafile::SaveToBytes() const {
    if (!FSource.empty())
        return FSource;
    // With no kept bytes, the records are written in the format FEnhanced selects.
    return FEnhanced ? graphics_detail::WriteEmf(*this) : graphics_detail::WriteWmf(*this);
}

// A self-assignment returns at once, before anything is copied. Copying the records copies their
// shared bitmap pointers, so both pictures share the same bitmap copies.
void TMetafile::Assign(const TGraphic& source) {
    if (&source == this)
        return;
    auto* mf = dynamic_cast<const TMetafile*>(&source);
    if (!mf)
        AssignError(source);
    FWidth = mf->FWidth;
    FHeight = mf->FHeight;
    FRecords = mf->FRecords;
    FEnhanced = mf->FEnhanced;
    FSource = mf->FSource;
    FTransparent = mf->FTransparent;
    Changed();
}

std::unique_ptr<TGraphic> TMetafile::Clone() const {
    auto copy = std::make_unique<TMetafile>();
    copy->Assign(*this);
    return copy;
}

// Gives the device-space box that the text covers, for the record's Bounds. The width is the given
// advances plus the font's width for the remaining code units: "abcd" with dx {5, 6} gives 11 plus
// TextWidth("cd"). The orientation is in tenths of a degree and negated for a y axis that points
// down, so 900 turns the box by -pi/2.
TRect TMetafileCanvas::TextBounds(int x, int y, int options, const TRect* rect, StringView text,
                                  std::span<const int> dx) const {
    // The advances the text is drawn with: the given ones, the font's for the code units after.
    const std::size_t given = std::min(dx.size(), text.size());
    double width = 0;
    for (std::size_t i = 0; i < given; ++i)
        width += dx[i];
    if (given < text.size())
        width += TextWidth(text.substr(given));
    const double height = GetTextMetrics().tmHeight;
    const double angle = -FFont.GetOrientation() * std::numbers::pi / 1800.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const TXForm device = DeviceTransform();
    struct TBox {
        // Starting at plus and minus infinity lets the first corner taken set all four sides.
        double Left = HUGE_VAL, Top = HUGE_VAL, Right = -HUGE_VAL, Bottom = -HUGE_VAL;
    };
    const auto take = [&device](TBox& box, double px, double py) {
        const double deviceX = device.eM11 * px + device.eM21 * py + device.eDx;
        const double deviceY = device.eM12 * px + device.eM22 * py + device.eDy;
        box = {std::min(box.Left, deviceX), std::min(box.Top, deviceY), std::max(box.Right, deviceX),
               std::max(box.Bottom, deviceY)};
    };
    TBox box;
    // The four corners of the unrotated text box are turned about (x, y) and then mapped to device
    // space.
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {width, 0.0}, {0.0, height}, {width, height}})
        take(box, x + u * c - v * s, y + u * s + v * c);
    // A clipped rectangle limits the box; if the two boxes do not overlap, the result is an empty
    // rectangle.
    if (rect && (options & ETO_CLIPPED)) {
        TBox clip;
        take(clip, rect->Left, rect->Top);
        take(clip, rect->Right, rect->Top);
        take(clip, rect->Left, rect->Bottom);
        take(clip, rect->Right, rect->Bottom);
        box = {std::max(box.Left, clip.Left), std::max(box.Top, clip.Top), std::min(box.Right, clip.Right),
               std::min(box.Bottom, clip.Bottom)};
        if (box.Right < box.Left || box.Bottom < box.Top)
            return TRect();
    }
    // The box is rounded outward, clamped to plus or minus 1e9 so the int conversion cannot
    // overflow, and non-finite values become 0.
    const auto whole = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0; };
    return Rect(whole(std::floor(box.Left)), whole(std::floor(box.Top)), whole(std::ceil(box.Right)),
                whole(std::ceil(box.Bottom)));
}

// Each record carries the full set of attributes, so playback needs no earlier record to set them.
TMetafileRecord TMetafileCanvas::Make(TMetafileRecordKind kind) const {
    TMetafileRecord r;
    r.Kind = kind;
    r.Pen = FPen.Data();
    r.Brush = FBrush.Data();
    r.Font = FFont.Data();
    r.BkMode = FBkMode;
    r.BkColor = FBkColor;
    r.BkColorSet = FBkColorSet;
    r.Filter = FStretchFilter;
    r.Antialias = FAntialias;
    return r;
}

void TMetafileCanvas::LineTo(int x, int y) {
    TMetafileRecord r = Make(mrLineTo);
    r.From = FPenPos;
    r.Points = {Point(x, y)};
    FMetafile.AddRecord(std::move(r));
    // The pen moves only after the record has taken the old position as its start.
    FPenPos = Point(x, y);
}

void TMetafileCanvas::Polyline(std::span<const TPoint> points) {
    TMetafileRecord r = Make(mrPolyline);
    r.Points.assign(points.begin(), points.end());
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::Polygon(std::span<const TPoint> points) {
    TMetafileRecord r = Make(mrPolygon);
    r.Points.assign(points.begin(), points.end());
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::Rectangle(const TRect& rect) {
    TMetafileRecord r = Make(mrRectangle);
    r.R = rect;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::RoundRect(const TRect& rect, int cornerWidth, int cornerHeight) {
    TMetafileRecord r = Make(mrRoundRect);
    r.R = rect;
    r.A = cornerWidth;
    r.B = cornerHeight;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::Ellipse(const TRect& rect) {
    TMetafileRecord r = Make(mrEllipse);
    r.R = rect;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::FillRect(const TRect& rect) {
    TMetafileRecord r = Make(mrFillRect);
    r.R = rect;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::FrameRect(const TRect& rect) {
    TMetafileRecord r = Make(mrFrameRect);
    r.R = rect;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::SetPixel(int x, int y, TColor color) {
    TMetafileRecord r = Make(mrSetPixel);
    r.A = x;
    r.B = y;
    r.Color = color;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::ExtTextOut(int x, int y, int options, const TRect* rect, StringView text,
                                 std::span<const int> dx) {
    TMetafileRecord r = Make(mrExtTextOut);
    r.A = x;
    r.B = y;
    r.Options = options;
    r.HasRect = rect != nullptr;
    if (rect)
        r.R = *rect;
    r.Text = String(text);
    r.Dx.assign(dx.begin(), dx.end());
    // The bounds are worked out now, with the font and transform in force at this call.
    r.Bounds = TextBounds(x, y, options, rect, text, dx);
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::DrawBitmap(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
    TMetafileRecord r = Make(mrDrawBitmap);
    r.R = dest;
    // Copying the bitmap keeps later changes to the caller's bitmap out of the recording.
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(source);
    r.Bitmap = std::move(copy);
    r.SourceRect = sourceRect;
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::IntersectClipRect(const TRect& rect) {
    // The clip is applied to this canvas as well, so its own clip state follows what has been
    // recorded.
    TCanvas::IntersectClipRect(rect);
    TMetafileRecord r = Make(mrIntersectClipRect);
    r.R = rect;
    FMetafile.AddRecord(std::move(r));
}

int TMetafileCanvas::SaveState() {
    // The record comes before the state is saved, and RestoreState below writes nothing when no
    // state is saved, so the recorded saves and restores stay balanced.
    FMetafile.AddRecord(Make(mrSaveState));
    return TCanvas::SaveState();
}

void TMetafileCanvas::RestoreState() {
    if (FSaved.empty())
        return;
    TCanvas::RestoreState();
    FMetafile.AddRecord(Make(mrRestoreState));
}

void TMetafileCanvas::ResetClip() {
    TCanvas::ResetClip();
    FMetafile.AddRecord(Make(mrResetClip));
}

void TMetafileCanvas::SetWorldTransform(const TXForm& xform) {
    TCanvas::SetWorldTransform(xform);
    TMetafileRecord r = Make(mrSetWorldTransform);
    // DeviceTransform folds in the mapping, so playback only has to set a world transform.
    r.XForm = DeviceTransform();
    FMetafile.AddRecord(std::move(r));
}

void TMetafileCanvas::SetMapping(const TCanvasMapping& mapping) {
    TCanvas::SetMapping(mapping);
    // The records keep logical coordinates: the mapping goes with the transform they are drawn
    // under.
    TMetafileRecord r = Make(mrSetWorldTransform);
    r.XForm = DeviceTransform();
    FMetafile.AddRecord(std::move(r));
}

} // namespace vgl
