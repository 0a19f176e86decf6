#pragma once
// TfrxVerticalScrollBar: the scroll bar a list box shows in an interactive preview, a strip at
// the right edge of the box. It knows how many lines there are, how many fit, which line is on
// top, and answers presses, drags and wheel turns by moving the top line. TfrxRightEdge is the
// strip itself.

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace vgl {

class TCanvas;

enum TScrollBoxMousePlace { cpAbove, cpCenter, cpBelow };

/// A strip at the right edge of a box, rnd(scale × 20) device pixels wide.
class TfrxRightEdge {
public:
    virtual ~TfrxRightEdge() = default;
    /// The strip of the device rectangle `box` at the horizontal scale.
    void SetBox(const TRect& box, long double scaleX);
    const TRect& StripRect() const { return FRect; }
    static int StripWidth(long double scale);

protected:
    TRect FRect;
};

class TfrxVerticalScrollBar : public TfrxRightEdge {
public:
    /// Takes the view's device rectangle, its line count, its height (report units) and the
    /// height its lines need (report units), and computes the thumb. TopLineIndex is kept (and
    /// clamped to the new range).
    void Init(const TRect& box, int lineCount, long double controlHeight, long double contentHeight, long double scaleX,
              long double scaleY);
    bool Initialized() const { return FInitialized; }
    /// Visible when the lines need more height than the view has.
    bool IsVisible() const { return FInitialized && FContentHeight > FControlHeight; }
    /// The thumb: a line with flat ends, 4 pixels narrower than the strip, 2 pixels inside the
    /// thumb's ends, in the average of the two colours, or in `fontColor` while the mouse is held.
    void Draw(TCanvas& canvas, TColor brushColor, TColor fontColor) const;

    /// A press at device (x, y): above the thumb one line up, below it one line down, on it the
    /// start of a drag. The bar holds the mouse until DoMouseUp.
    void DoMouseDown(int x, int y);
    /// While held: a drag moves TopLineIndex by whole steps; a press above or below repeats while
    /// the pointer stays in the same place. Nothing when not held.
    void DoMouseMove(int x, int y);
    void DoMouseUp();
    /// Every third call moves TopLineIndex by one: up for a positive delta, down for a negative.
    void DoMouseWheel(int wheelDelta);

    int TopLineIndex() const { return FTopLineIndex; }
    /// Clamped to 0 … MaxTopIndex.
    void SetTopLineIndex(int value);
    bool MouseCaptured() const { return FMouseCaptured; }
    TScrollBoxMousePlace MousePlace() const { return FMousePlace; }
    int MaxTopIndex() const { return FMaxTopIndex; }
    long double ThumbHeight() const { return FThumbHeight; }
    long double Step() const { return FStep; }
    /// The thumb's top and bottom in device pixels.
    long double ThumbTop() const;
    long double ThumbBottom() const { return ThumbTop() + FThumbHeight; }

private:
    TScrollBoxMousePlace PlaceOf(int y) const;

    long double FControlHeight = 0, FContentHeight = 0;
    int FLineCount = 0;
    int FTopLineIndex = 0;
    int FPressTopIndex = 0;
    int FPressY = 0, FCurrentY = 0;
    bool FMouseCaptured = false;
    TScrollBoxMousePlace FMousePlace = cpCenter;
    long double FThumbHeight = 0, FStep = 0;
    int FMaxTopIndex = 0;
    int FWheelCounter = 0;
    bool FInitialized = false;
};

} // namespace vgl
