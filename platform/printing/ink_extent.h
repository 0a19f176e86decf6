#pragma once
// What a page prints: a page that keeps what a canvas draws on it instead of printing it, and
// answers the box its ink covers. A printer measures a page this way before it prints it, to
// choose a medium that holds everything the page prints.

#include <memory>
#include <optional>

#include "platform/graphics/geometry.h"

namespace vgl {

class TCanvas;

/// A box on a page in millimetres from the page's top left corner.
struct TPrintExtent {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    friend bool operator==(const TPrintExtent&, const TPrintExtent&) = default;
};

class TInkExtentPage {
public:
    /// Points `canvas` at a page of unlimited size that records what is drawn on it, in device
    /// pixels at `resolution` (each 1 to kMaxPrintResolution, else EArgumentOutOfRangeException).
    TInkExtentPage(TCanvas& canvas, TPoint resolution);
    /// Points the canvas back at what it drew on before.
    ~TInkExtentPage();
    TInkExtentPage(const TInkExtentPage&) = delete;
    TInkExtentPage& operator=(const TInkExtentPage&) = delete;

    /// The box that everything drawn so far covers (text with its cell, the font's ascent and
    /// descent around the glyphs; strokes with their width; fills; pictures), each clipped as it
    /// was drawn, rounded out to whole device pixels; it may reach beyond any page. None when
    /// nothing covers anything.
    std::optional<TPrintExtent> Extent() const;

private:
    struct TRecording;
    TCanvas& FCanvas;
    std::unique_ptr<TRecording> FRecording;
};

} // namespace vgl
