/*
 * Drives a list box's scroll bar thumb. Init turns the line count and the two heights into a thumb
 * height, a highest top line index and a pixel step per line. The mouse and wheel handlers then
 * move the top line index within 0..MaxTopIndex. While a drag is held, the thumb follows the
 * pointer pixel by pixel and the index follows in whole steps. Nothing is drawn until Init has
 * run.
 */
#include "report/model/vertical_scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/canvas.h"
#include "report/model/fills.h"

namespace vgl {

// At scale 1.5 the strip is DeviceInt(30), that is 30 pixels wide.
int TfrxRightEdge::StripWidth(long double scale) {
    return DeviceInt(scale * 20);
}

void TfrxRightEdge::SetBox(const TRect& box, long double scaleX) {
    FRect = Rect(box.Right - StripWidth(scaleX), box.Top, box.Right, box.Bottom);
}

void TfrxVerticalScrollBar::Init(const TRect& box, int lineCount, long double controlHeight, long double contentHeight,
                                 long double scaleX, long double scaleY) {
    SetBox(box, scaleX);
    FLineCount = std::max(lineCount, 0);
    FControlHeight = controlHeight;
    FContentHeight = contentHeight;
    FThumbHeight = 0;
    FStep = 0;
    FMaxTopIndex = 0;
    // Example: control 100, content 400, 40 lines, scaleY 1. Then f is 0.25, the thumb is 25 px,
    // 10 lines are shown, MaxTopIndex is 30 and the step is (100 − 25) / 30 = 2.5 px per line.
    // Content that fits leaves every value 0.
    if (contentHeight > 0 && controlHeight > 0 && contentHeight > controlHeight) {
        const long double f = controlHeight / contentHeight;
        FThumbHeight = scaleY * f * controlHeight;
        const int shown = int(std::floor(f * FLineCount));
        FMaxTopIndex = std::max(FLineCount - shown, 0);
        if (FMaxTopIndex > 0)
            FStep = (scaleY * controlHeight - FThumbHeight) / FMaxTopIndex;
    }
    FInitialized = true;
    // Re-clamps the index kept from before to the new range; a bar that no longer scrolls returns
    // to 0.
    SetTopLineIndex(FTopLineIndex);
}

void TfrxVerticalScrollBar::SetTopLineIndex(int value) {
    FTopLineIndex = std::clamp(value, 0, FMaxTopIndex);
}

long double TfrxVerticalScrollBar::ThumbTop() const {
    const long double top = FRect.Top;
    if (FMouseCaptured && FMousePlace == cpCenter) {
        // FPressY − FCurrentY is positive when the pointer has moved up, so the thumb moves up
        // from where it sat at the press.
        const long double dragged = top + FPressTopIndex * FStep - (FPressY - FCurrentY);
        // The std::max keeps the upper bound from falling below the lower one when the thumb is
        // taller than the strip, as std::clamp requires.
        return std::clamp(dragged, top, std::max(top, FRect.Bottom - FThumbHeight));
    }
    return top + FTopLineIndex * FStep;
}

TScrollBoxMousePlace TfrxVerticalScrollBar::PlaceOf(int y) const {
    if (y < ThumbTop())
        return cpAbove;
    if (y >= ThumbBottom())
        return cpBelow;
    return cpCenter;
}

void TfrxVerticalScrollBar::DoMouseDown(int, int y) {
    FMousePlace = PlaceOf(y);
    FPressTopIndex = FTopLineIndex;
    FPressY = FCurrentY = y;
    FMouseCaptured = true;
    // The press point and index are recorded before the step, so a later drag measures from this
    // press.
    if (FMousePlace == cpAbove)
        SetTopLineIndex(FTopLineIndex - 1);
    else if (FMousePlace == cpBelow)
        SetTopLineIndex(FTopLineIndex + 1);
}

void TfrxVerticalScrollBar::DoMouseMove(int, int y) {
    if (!FMouseCaptured)
        return;
    switch (FMousePlace) {
    case cpCenter:
        FCurrentY = y;
        if (FStep > 0)
            SetTopLineIndex(FPressTopIndex - DeviceInt((FPressY - FCurrentY) / FStep));
        break;
    case cpAbove:
    case cpBelow:
        FCurrentY = y;
        // Steps one line per move event while the pointer is still on the pressed side of the
        // thumb, so scrolling stops once the thumb reaches the pointer.
        if (PlaceOf(y) == FMousePlace)
            SetTopLineIndex(FTopLineIndex + (FMousePlace == cpAbove ? -1 : 1));
        break;
    }
}

void TfrxVerticalScrollBar::DoMouseUp() {
    FMouseCaptured = false;
}

void TfrxVerticalScrollBar::DoMouseWheel(int wheelDelta) {
    // Only the wheel delta's sign matters. Calls 1 and 2 return; call 3 moves one line and resets
    // the counter.
    if (++FWheelCounter % 3 != 0)
        return;
    FWheelCounter = 0;
    if (wheelDelta > 0)
        SetTopLineIndex(FTopLineIndex - 1);
    else if (wheelDelta < 0)
        SetTopLineIndex(FTopLineIndex + 1);
}

void TfrxVerticalScrollBar::Draw(TCanvas& canvas, TColor brushColor, TColor fontColor) const {
    if (!IsVisible())
        return;
    const TColor font = ColorToRGB(fontColor);
    TColor color = font;
    if (!FMouseCaptured) {
        // A clNone brush is treated as white. `mid` averages one byte channel: brush 0xC8C8C8 with
        // font 0x000000 gives 100 per channel, that is 0x646464.
        const TColor brush = ColorToRGB(brushColor == clNone ? clWhite : brushColor);
        auto mid = [&](int shift) {
            return TColor(DeviceInt(((brush >> shift & 0xFF) + (font >> shift & 0xFF)) / 2.0L) << shift);
        };
        color = mid(0) | mid(8) | mid(16);
    }
    // Returns when the strip is 4 px wide or less, or when the thumb is 4 px tall or less.
    const int width = FRect.Right - FRect.Left - 4;
    const int top = DeviceInt(ThumbTop()) + 2, bottom = DeviceInt(ThumbBottom()) - 2;
    if (width <= 0 || bottom <= top)
        return;
    const TPenData saved = canvas.Pen().Data();
    // The pen's width is the line thickness, and the ends are flat, so a vertical line through the
    // strip's centre fills the thumb's width without rounded caps. The saved pen is put back
    // afterwards.
    canvas.Pen().SetData({color, width, psSolid, pecFlat, pjsMiter, pmCopy});
    const int x = FRect.Left + (FRect.Right - FRect.Left) / 2;
    canvas.MoveTo(x, top);
    canvas.LineTo(x, bottom);
    canvas.Pen().SetData(saved);
}

} // namespace vgl
