#pragma once
// TCanvas: drawing on a bitmap, or on a page of a print job, with the platform's rules. Lines
// and fills are not antialiased by default (barcodes stay crisp); a rectangle, ellipse or round
// rectangle covers its left and top edges but not its right and bottom ones; a line does not draw
// its last pixel. Text is drawn with the registered fonts at the font's pixel height, glyph by
// glyph at integer advances (or the advances the caller gives). On a page the same drawing
// becomes vector output in device pixels: shapes stay shapes, text stays text in the embedded
// face, pictures are embedded; pixel reads there answer clNone.
//
// Every drawing operation is virtual, so that a recording canvas (TMetafileCanvas) can keep the
// calls instead of drawing them.

#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/brush.h"
#include "platform/graphics/font.h"
#include "platform/graphics/pen.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/persistent.h"

namespace vgl {

class TBitmap;
class TGraphic;
class TPageSurface; // a print job's page (platform/graphics/canvas_page.h, made by platform/printing)

/// Options of ExtTextOut (the platform's values).
constexpr int ETO_OPAQUE = 2;
constexpr int ETO_CLIPPED = 4;
constexpr int ETO_RTLREADING = 128;

/// Background modes of text output and hatched brushes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

/// An affine transform from logical to device coordinates: x' = eM11·x + eM21·y + eDx,
/// y' = eM12·x + eM22·y + eDy.
struct TXForm {
    double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
    friend bool operator==(const TXForm&, const TXForm&) = default;
    /// A rotation by `degrees` counter-clockwise (as seen on the page) about (cx, cy).
    static TXForm Rotation(double degrees, double cx = 0, double cy = 0);
    /// First `this`, then `next`.
    TXForm Then(const TXForm& next) const;
};

/// Mapping modes: how logical units become device pixels (the platform's numbers). The metric
/// and English modes count y upwards.
constexpr int MM_TEXT = 1;        ///< a unit is a device pixel
constexpr int MM_LOMETRIC = 2;    ///< 0.1 mm
constexpr int MM_HIMETRIC = 3;    ///< 0.01 mm
constexpr int MM_LOENGLISH = 4;   ///< 0.01 inch
constexpr int MM_HIENGLISH = 5;   ///< 0.001 inch
constexpr int MM_TWIPS = 6;       ///< 1/1440 inch
constexpr int MM_ISOTROPIC = 7;   ///< the window onto the viewport, one scale on both axes
constexpr int MM_ANISOTROPIC = 8; ///< the window onto the viewport

/// A mapping mode with its window and viewport: the page transform from logical units to device
/// pixels. Origins apply in every mode; extents only in MM_ISOTROPIC (the smaller of the two
/// scales on both axes, each keeping its sign) and MM_ANISOTROPIC. An unknown mode maps as
/// MM_TEXT.
struct TCanvasMapping {
    int MapMode = MM_TEXT;
    double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
    double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
    friend bool operator==(const TCanvasMapping&, const TCanvasMapping&) = default;
    /// Logical units to device pixels on a device of `devPerMmX` × `devPerMmY` pixels per
    /// millimetre (used by the metric and English modes). An extent of 0 scales by 1.
    TXForm PageTransform(double devPerMmX, double devPerMmY) const;
};

/// How a stretched bitmap is sampled.
enum TStretchFilter { sfNearest, sfSmooth };

/// A figure drawing can be clipped to, in device pixels, covering what filling the same figure
/// covers: a polygon (alternate rule), or the ellipse or rounded rectangle in R.
struct TClipFigure {
    enum TKind { cfPolygon, cfEllipse, cfRoundRect };
    TKind Kind = cfPolygon;
    std::vector<TPoint> Points;
    TRect R;
    int CornerWidth = 0, CornerHeight = 0;
};

class TCanvas : public TPersistent {
    VGL_CLASS(TCanvas, TPersistent)
    /// A canvas drawing on `target` (not owned; the bitmap outlives its canvas).
    explicit TCanvas(TBitmap* target);
    /// A canvas drawing on a print job's page (not owned), or on nothing when null.
    explicit TCanvas(TPageSurface* page);
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont& Font() { return FFont; }
    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    const TFont& Font() const { return FFont; }
    const TPen& Pen() const { return FPen; }
    const TBrush& Brush() const { return FBrush; }
    TPoint PenPos() const { return FPenPos; }
    /// Font, pen and brush as the published properties of the same names (scripts set a
    /// canvas's colours through them).
    TFont* FontObject() { return &FFont; }
    TPen* PenObject() { return &FPen; }
    TBrush* BrushObject() { return &FBrush; }

    // ---- Shapes (brush fills the inside, pen strokes the outline) ----
    virtual void MoveTo(int x, int y);
    /// A line from the pen position to (x, y), without the end pixel; the pen moves there.
    virtual void LineTo(int x, int y);
    virtual void Polyline(std::span<const TPoint> points);
    /// A closed figure filled with the alternate (even-odd) rule.
    virtual void Polygon(std::span<const TPoint> points);
    virtual void Rectangle(const TRect& r);
    virtual void RoundRect(const TRect& r, int cornerWidth, int cornerHeight);
    virtual void Ellipse(const TRect& r);
    /// Fills with the brush, no outline.
    virtual void FillRect(const TRect& r);
    /// A one-pixel frame in the brush colour.
    virtual void FrameRect(const TRect& r);
    virtual void SetPixel(int x, int y, TColor color);
    TColor GetPixel(int x, int y) const;

    // ---- Text ----
    /// Draws `text` with the reference point (x, y) at the top left of its cell, rotated by the
    /// font's Orientation about that point. `dx` gives the advance after each code unit (none:
    /// the font's advances). ETO_CLIPPED clips to `rect`, ETO_OPAQUE fills `rect` with the
    /// background colour first; in OPAQUE background mode the text cell is filled too.
    virtual void ExtTextOut(int x, int y, int options, const TRect* rect, StringView text, std::span<const int> dx);
    void TextOut(int x, int y, StringView text);
    /// Measuring in the current font.
    TSize TextExtent(StringView text) const;
    int TextWidth(StringView text) const { return TextExtent(text).cx; }
    int TextHeight(StringView text) const { return TextExtent(text).cy; }
    TTextMetric GetTextMetrics() const;
    virtual void SetBkMode(int mode);
    int GetBkMode() const { return FBkMode; }
    /// Background colour of opaque text and hatch gaps (the brush colour by default).
    virtual void SetBkColor(TColor color);
    TColor GetBkColor() const { return FBkColor; }

    // ---- Pictures ----
    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    /// Copies `source` (part `sourceRect`) into `dest`. Bitmaps with an alpha format are blended
    /// over the canvas (premultiplied source-over); a bitmap marked Transparent leaves its
    /// transparent colour out.
    virtual void DrawBitmap(const TRect& dest, const TBitmap& source, const TRect& sourceRect);
    TStretchFilter GetStretchFilter() const { return FStretchFilter; }
    virtual void SetStretchFilter(TStretchFilter filter);

    // ---- State ----
    /// Restricts drawing to the intersection of the current clip and `r` (device pixels).
    virtual void IntersectClipRect(const TRect& r);
    /// Restricts drawing further to the inside of a figure (device pixels); SaveState and
    /// RestoreState keep and restore it, ResetClip removes it.
    virtual void IntersectClipFigure(const TClipFigure& figure);
    /// The figures the clip is restricted to, in the order given.
    const std::vector<TClipFigure>& ClipFigures() const { return FClipFigures; }
    /// Saves clip, transform, mapping and background mode; returns the nesting level.
    virtual int SaveState();
    /// Restores the last saved state (nothing when none is saved).
    virtual void RestoreState();
    virtual void ResetClip();
    bool HasClip() const { return FHasClip; }
    /// The clip rectangle in device pixels (meaningful when HasClip).
    TRect ClipRect() const { return FClip; }
    virtual void SetWorldTransform(const TXForm& xform);
    const TXForm& GetWorldTransform() const { return FXForm; }

    // ---- Mapping (logical units to device pixels, after the world transform) ----
    /// Sets the whole mapping: mode, window and viewport. Raises EArgumentOutOfRangeException for
    /// a mode outside 1 to 8 and EArgumentException for an extent of 0 or one that is not finite.
    virtual void SetMapping(const TCanvasMapping& mapping);
    const TCanvasMapping& Mapping() const { return FMapping; }
    /// Switches the mode; origins stay. A mode other than MM_ISOTROPIC and MM_ANISOTROPIC fixes
    /// the extents (they read 1 × 1 from then on); those two keep the extents they find.
    void SetMapMode(int mode);
    int GetMapMode() const { return FMapping.MapMode; }
    void SetWindowOrg(int x, int y);
    TPoint GetWindowOrg() const;
    void SetViewportOrg(int x, int y);
    TPoint GetViewportOrg() const;
    /// The extents count in MM_ISOTROPIC and MM_ANISOTROPIC only; in the other modes a call
    /// changes nothing. An extent of 0 raises EArgumentException.
    void SetWindowExt(int cx, int cy);
    TSize GetWindowExt() const;
    void SetViewportExt(int cx, int cy);
    TSize GetViewportExt() const;
    /// Logical coordinates to device pixels: the world transform, then the mapping at the
    /// canvas's resolution.
    TXForm DeviceTransform() const;
    /// Antialiasing of shapes (off by default; text is always smoothed).
    virtual void SetAntialias(bool on);

    // ---- Device ----
    /// The device's pixels per inch across and down (LOGPIXELSX, LOGPIXELSY): 96 × 96 for bitmaps
    /// and recorders unless set; a printer canvas reports its printer's.
    virtual TPoint Resolution() const { return FResolution; }
    /// Sets what Resolution reports (a test canvas may stand for any device).
    void SetResolution(int dpiX, int dpiY) { FResolution = Point(dpiX, dpiY); }

    /// The bitmap drawn on; none on a page or on nothing.
    TBitmap* Target() const { return FTarget; }
    /// The page drawn on; none on a bitmap or on nothing.
    TPageSurface* PageTarget() const { return FPage; }
    /// Draws from now on on `target` (not owned), or on nothing when null. Font, pen, brush,
    /// clip, transform and resolution stay as they are.
    void SetTarget(TBitmap* target);
    /// Draws from now on on `page` (not owned), or on nothing when null; a page sets the
    /// resolution to its own. Font, pen, brush, clip and transform stay as they are. On a page
    /// the bitmap's drawing rules hold without its pixel shortcuts: text is written with its
    /// characters (extraction gives them back), a drawn bitmap is copied into the page (it may
    /// change or go before the job ends), and pixel reads answer clNone. A drawing that fails on
    /// a page (the drawing library stops drawing it) is noted on the page (TPageSurface::Failure).
    void SetPageTarget(TPageSurface* page);

protected:
    /// For recording canvases: no drawing target.
    TCanvas();

    struct State {
        bool HasClip = false;
        TRect Clip;
        std::vector<TClipFigure> ClipFigures;
        TXForm XForm;
        TCanvasMapping Mapping;
        int BkMode = OPAQUE;
        TColor BkColor = clWhite;
    };
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    int FBkMode = OPAQUE;
    TColor FBkColor = clWhite;
    bool FBkColorSet = false;
    bool FHasClip = false;
    TRect FClip;
    std::vector<TClipFigure> FClipFigures;
    TXForm FXForm;
    TCanvasMapping FMapping;
    bool FAntialias = false;
    TStretchFilter FStretchFilter = sfNearest;
    std::vector<State> FSaved;
    TPoint FResolution{96, 96};

private:
    TBitmap* FTarget = nullptr;
    TPageSurface* FPage = nullptr;
    mutable std::unique_ptr<TFontMeasure> FMeasure;
    mutable TFontData FMeasureFont;
    const TFontMeasure& Measure() const;
    friend struct CanvasDraw;
};

/// Keeps the pen and the brush a canvas has now and gives them back to it when it ends, however
/// the drawing in between ends: a view draws with its own tools and leaves the canvas's alone.
class TCanvasToolsKeeper {
public:
    explicit TCanvasToolsKeeper(TCanvas& canvas)
        : FCanvas(canvas), FPen(canvas.Pen().Data()), FBrush(canvas.Brush().Data()) {}
    ~TCanvasToolsKeeper() {
        FCanvas.Pen().SetData(FPen);
        FCanvas.Brush().SetData(FBrush);
    }
    TCanvasToolsKeeper(const TCanvasToolsKeeper&) = delete;
    TCanvasToolsKeeper& operator=(const TCanvasToolsKeeper&) = delete;

private:
    TCanvas& FCanvas;
    TPenData FPen;
    TBrushData FBrush;
};

/// The source column that each device column of `visible` takes, and the source row that each
/// device row takes, when a canvas without transform or clip (a new bitmap's) draws a picture of
/// `sourceWidth` x `sourceHeight` pixels stretched into `dest` with the nearest-pixel filter, as
/// DrawBitmap draws a whole bitmap; learnt from the drawing library itself, so that a reader of
/// the picture's rows makes the drawing's pixels without drawing (TDrawnRows). False when they
/// are not known; `visible` lies within the drawing's clip.
bool NearestStretchSamples(const TRect& dest, int sourceWidth, int sourceHeight, const TRect& visible,
                           std::vector<int>& columns, std::vector<int>& rows);

} // namespace vgl
