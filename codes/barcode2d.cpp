/*
 * Draws two-dimensional barcodes, with TBarcodeCore2D encoding into a TCoreWorkArea in stages and
 * TBarcode2D drawing the result onto pictures, canvases, the clipboard and printers. The work area
 * caches each stage behind a flag, so unchanged input skips re-encoding while position, angle,
 * module and quiet zones are recomputed on every call. Symbologies override the virtual hooks for
 * length and character checks, first- and second-level encoding, dimensions, row heights, quiet
 * zones and dot placement. PrepareWorkArea must run before EncodeWorkArea, and EncodeWorkArea
 * before DrawWorkArea, whose rectangles Rotate turns about an origin that keeps the turned drawing
 * right of and below the position. TBarcode2D redraws its linked picture after each property
 * change unless locked. Calls given their own text or data use a fresh work area so the cached one
 * stays intact, and failures reach the error events and come back as integer codes.
 */
#include "codes/barcode2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/clipboard.h"
#include "platform/printing/printer.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

// Registers the four orientation names in declaration order; OrientationToAngle maps them to 0,
// 180, 270 and 90 degrees.
VGL_DEFINE_ENUM(TBarcodeOrientation, u"boLeftRight", u"boRightLeft", u"boTopBottom", u"boBottomTop")

VGL_DEFINE_CLASS(TBarcodeCore2D) {}

// Publishes the properties for reflection; Default marks values that need not be stored, and
// Version has no setter and is never stored.
VGL_DEFINE_CLASS(TBarcode2D) {
    b.Property(u"Barcode", &TBarcode2D::GetBarcode, &TBarcode2D::SetBarcode);
    b.Property(u"Data", &TBarcode2D::GetData, &TBarcode2D::SetData);
    b.Property(u"BarColor", &TBarcode2D::GetBarColor, &TBarcode2D::SetBarColor);
    b.Property(u"SpaceColor", &TBarcode2D::GetSpaceColor, &TBarcode2D::SetSpaceColor);
    b.Property(u"Inversed", &TBarcode2D::GetInversed, &TBarcode2D::SetInversed).Default(false);
    b.Property(u"Mirrored", &TBarcode2D::GetMirrored, &TBarcode2D::SetMirrored).Default(false);
    b.Property(u"Orientation", &TBarcode2D::GetOrientation, &TBarcode2D::SetOrientation).Default(boLeftRight);
    b.Property(u"ShowQuietZone", &TBarcode2D::GetShowQuietZone, &TBarcode2D::SetShowQuietZone).Default(false);
    b.Property(u"LeadingQuietZone", &TBarcode2D::GetLeadingQuietZone, &TBarcode2D::SetLeadingQuietZone);
    b.Property(u"TopQuietZone", &TBarcode2D::GetTopQuietZone, &TBarcode2D::SetTopQuietZone);
    b.Property(u"TrailingQuietZone", &TBarcode2D::GetTrailingQuietZone, &TBarcode2D::SetTrailingQuietZone);
    b.Property(u"BottomQuietZone", &TBarcode2D::GetBottomQuietZone, &TBarcode2D::SetBottomQuietZone);
    b.Property(u"Stretch", &TBarcode2D::GetStretch, &TBarcode2D::SetStretch).Default(false);
    b.Property(u"LeftMargin", &TBarcode2D::GetLeftMargin, &TBarcode2D::SetLeftMargin).Default(0);
    b.Property(u"TopMargin", &TBarcode2D::GetTopMargin, &TBarcode2D::SetTopMargin).Default(0);
    b.Property(u"BarcodeWidth", &TBarcode2D::GetBarcodeWidth, &TBarcode2D::SetBarcodeWidth).Default(0);
    b.Property(u"BarcodeHeight", &TBarcode2D::GetBarcodeHeight, &TBarcode2D::SetBarcodeHeight).Default(0);
    b.Property(u"Locked", &TBarcode2D::GetLocked, &TBarcode2D::SetLocked).Default(false);
    b.Property(u"Module", &TBarcode2D::GetModule, &TBarcode2D::SetModule).Default(1);
    b.Property(u"Version", &TBarcode2D::GetVersion, nullptr).Stored(false);
}

namespace {

// Message of each EBarcode2DError raised in this file for an out-of-range property or derived
// size.
const String InvalidPropertyValue = u"Ungültiger Eigenschaftswert";

// Brings any angle into 0..359, negative ones included: -90 gives 270, 450 gives 90.
constexpr int Angle90(int angle) {
    return ((angle % 360) + 360) % 360;
}

// True for multiples of 90, negative ones too; only these get exact pixel rectangles and the
// bitmap fast path.
bool IsQuarterTurn(int angle) {
    return angle % 90 == 0;
}

// True when the symbol lies across, so callers swap widths and heights.
bool IsSideways(int angle) {
    const int a = Angle90(angle);
    return a == 90 || a == 270;
}

// To the nearest integer, halves to even (the default floating-point rounding mode, as Round).
int RoundToInt(double v) {
    return static_cast<int>(std::lrint(v));
}

// Device pixels of a length in millimetres: dpi × mm / 25.4, rounded as Round. Positions beyond
// any page raise rather than overflow.
int MillimetresToDevice(double mm, int dpi) {
    // Example: 10 mm at 600 dpi is 6000 / 25.4 = 236.2, so 236 pixels.
    const double pixels = std::nearbyint(dpi * mm / 25.4);
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(std::fabs(pixels) <= 1e8))
        throw EArgumentOutOfRangeException(u"%g mm lie beyond any page", {mm});
    return static_cast<int>(pixels);
}

// Inverse of MillimetresToDevice without rounding: 236 pixels at 600 dpi give 9.99 mm.
double DeviceToMillimetres(int pixels, int dpi) {
    return pixels * 25.4 / dpi;
}

// The origin adjustment of the platform's polygon rendering (which covers its corner points):
// the origin moves up and/or left by one pixel for the angles that turn the right or bottom edge
// outwards. Exact pixel rectangles undo it.
TPoint OriginAdjustment(int angle) {
    // Example: 90 gives {0, -1}, 180 gives {-1, -1}, 270 gives {-1, 0}; angles from 316 round to
    // 44 need none.
    const int a = Angle90(angle);
    if (a >= 45 && a <= 135)
        return {0, -1};
    if (a >= 136 && a <= 225)
        return {-1, -1};
    if (a >= 226 && a <= 315)
        return {-1, 0};
    return {0, 0};
}

// Turns a point of the unrotated drawing (pixels, y downwards) by WAngle about WOrigin; vertical
// results are divided by the density rate to become vertical pixels.
TPoint Rotate(const TCoreWorkArea& area, int x, int y) {
    const double s = area.WSine;
    const double c = area.WCosine;
    const double r = area.WCanvasDensityRate;
    // At 90 degrees (sine 1, cosine about 0) (x, y) maps to (y, -x / r) from the origin, so the
    // symbol runs upward; at 270 it maps to (-y, x / r) and runs downward.
    return {RoundToInt(x * c + y * s) + area.WOrigin.X, RoundToInt((y * c - x * s) / r) + area.WOrigin.Y};
}

// Saves the canvas's brush, pen and background mode and puts them back.
class TCanvasStateSaver {
public:
    // Copies brush data, pen data and background mode; the destructor writes them back, during
    // unwinding too.
    explicit TCanvasStateSaver(TCanvas& canvas)
        : FCanvas(canvas), FBrush(canvas.Brush().Data()), FPen(canvas.Pen().Data()), FBkMode(canvas.GetBkMode()) {}
    ~TCanvasStateSaver() {
        FCanvas.Brush().SetData(FBrush);
        FCanvas.Pen().SetData(FPen);
        FCanvas.SetBkMode(FBkMode);
    }
    TCanvasStateSaver(const TCanvasStateSaver&) = delete;
    TCanvasStateSaver& operator=(const TCanvasStateSaver&) = delete;

private:
    TCanvas& FCanvas;
    TBrushData FBrush;
    TPenData FPen;
    int FBkMode;
};

// The saver puts the caller's brush back once the fill is done.
void FillWithColor(TCanvas& canvas, const TRect& rect, TColor color) {
    TCanvasStateSaver saver(canvas);
    canvas.Brush().SetData({color, bsSolid});
    canvas.FillRect(rect);
}

} // namespace

// Values outside the enum give 0.
int OrientationToAngle(TBarcodeOrientation orientation) {
    switch (orientation) {
    case boLeftRight:
        return 0;
    case boRightLeft:
        return 180;
    case boTopBottom:
        return 270;
    case boBottomTop:
        return 90;
    }
    return 0;
}

// Builds 8-bit data one UTF-16 unit at a time; a unit up to 0xFF becomes the byte of the same
// value.
AnsiString BarcodeTextToAnsi(StringView text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const Char c = text[k];
        if (c <= 0xFF) {
            out += static_cast<char>(c);
        } else if (IsSurrogatePairAt(text, k)) {
            out += '?';
            ++k;
        } else {
            // Any other unit goes through code page 1252, with '?' for what that page lacks.
            out += StringToCodePage(StringView(&text[k], 1), 1252, '?');
        }
    }
    return out;
}

// Folds an encoding result into the integer the public calls return: 0 for success, -1 for a bad
// length, -2 for a bad character at no known position.
int TEncodeResult::Code() const {
    switch (Kind) {
    case Encoded:
        return 0;
    case InvalidLength:
        return -1;
    case InvalidChar:
        break;
    }
    if (!Index)
        return -2;
    // Otherwise the 1-based position, capped below InvalidLinearFlag, with that flag ORed in when
    // the fault lies in the linear part.
    return std::min(*Index, InvalidLinearFlag - 1) | (Linear ? InvalidLinearFlag : 0);
}

// Maps a 1-based position in data made by BarcodeTextToAnsi to a count of UTF-16 units, a
// surrogate pair counting two. Example: text a, a pair, b with byteCount 3 steps to 1, 3, then 4,
// the position of b.
int AnsiPrefixToTextLength(StringView text, int byteCount) {
    int units = 0;
    // Stops at the text's end, so a count past the data gives the text length.
    for (int bytes = 0; bytes < byteCount && static_cast<std::size_t>(units) < text.size(); ++bytes) {
        units += IsSurrogatePairAt(text, static_cast<std::size_t>(units)) ? 2 : 1;
    }
    return units;
}

// ---------------------------------------------------------------------------------------------
// TBarcodeCore2D

TBarcodeCore2D::TBarcodeCore2D(TComponent* owner) : TComponent(owner) {}

TBarcodeCore2D::~TBarcodeCore2D() = default;

TCoreWorkArea& TBarcodeCore2D::WorkArea() {
    // Created on first use rather than in the constructor, so that the symbology's
    // InitCustomArea (a virtual of the derived class) takes part.
    if (!FWorkArea)
        FWorkArea = NewWorkArea();
    // The same area comes back each time, so its stage flags carry the encoding from call to call.
    return *FWorkArea;
}

// A fresh area set up by InitCustomArea; the overloads with their own text or data draw through
// one so the cached area keeps its state.
std::unique_ptr<TCoreWorkArea> TBarcodeCore2D::NewWorkArea() {
    auto area = std::make_unique<TCoreWorkArea>();
    InitCustomArea(*area);
    return area;
}

void TBarcodeCore2D::InitCustomArea(TCoreWorkArea&) {}

// Copies the drawing parameters on every call but resets the encoding stages only when the content
// changed.
void TBarcodeCore2D::PrepareWorkArea(TCoreWorkArea& area, const TDrawParams& params) {
    area.WCanvas = params.Canvas;
    area.WBarColor = params.BarColor;
    area.WSpaceColor = params.SpaceColor;
    area.WModule = params.Module;
    area.WLeftInPixels = params.Left;
    area.WTopInPixels = params.Top;
    area.WAngle = params.Angle;
    area.WShowQuietZone = params.ShowQuietZone;
    area.WMirror = params.Mirror;
    area.WCustomPrintSizeMode = params.PrintSizeMode;
    area.WCustomPrintSizeValue = params.PrintSizeValue;
    area.WCustomPrintSizeDPI = params.PrintSizeDPI;

    // With text given only the text is compared; the 8-bit data counts only when the text is
    // empty. A first call or WForceReEncode always re-encodes.
    const bool changed = !area.WPrepared || area.WForceReEncode || params.Barcode != area.WBarcode ||
                         (params.Barcode.empty() && params.Data != area.WData);
    if (changed) {
        area.WBarcode = params.Barcode;
        area.WData = params.Data;
        AnsiString data;
        // Text takes precedence over data; OnEncode is handed the converted bytes and the text
        // before they are stored.
        if (!params.Barcode.empty()) {
            data = BarcodeTextToAnsi(params.Barcode);
            if (OnEncode)
                OnEncode(this, data, params.Barcode);
        } else {
            data = params.Data;
        }
        area.WAnsiBarcode = std::move(data);
        // Capped at INT32_MAX so the length fits the int counters of the stages.
        area.WBarcodeLength = static_cast<int>(std::min<std::size_t>(area.WAnsiBarcode.size(), INT32_MAX));
        // Clearing every stage flag makes the next EncodeWorkArea start again at length
        // verification.
        area.WLengthVerified = area.WAllCharsVerified = area.WLevelOneEncoded = false;
        area.WDimensionCalculated = area.WLevelTwoEncoded = area.WDotsPlacemented = false;
        area.WInvalidLength = false;
        area.WInvalidIndex.reset();
        area.WInvalidLinear = false;
        area.WForceReEncode = false;
        area.WPrepared = true;
    }

    // The given resolution, else the canvas device's, else 1 (without a canvas the rate is 1).
    const TPoint device = params.Canvas ? params.Canvas->Resolution() : Point(1, 1);
    int hdpi = params.HDPI > 0 ? params.HDPI : device.X;
    int vdpi = params.VDPI > 0 ? params.VDPI : device.Y;
    if (hdpi <= 0)
        hdpi = 1;
    if (vdpi <= 0)
        hdpi = vdpi = 1;
    area.WCanvasHDPI = hdpi;
    area.WCanvasVDPI = vdpi;
    // The rate is horizontal over vertical resolution: 600 by 300 dpi gives 2, and Rotate halves
    // vertical distances.
    area.WCanvasDensityRate = static_cast<double>(hdpi) / vdpi;
}

// Runs the stages in order, each only while its flag is clear, and returns at the first failure;
// GetSymbolZoneSize and CalculateGeometry run every time because drawing parameters change without
// re-encoding.
TEncodeResult TBarcodeCore2D::EncodeWorkArea(TCoreWorkArea& area) {
    // Marks the area as too long or short and keeps the last linear flag in the result.
    const auto invalidLength = [&] {
        area.WInvalidLength = true;
        return TEncodeResult{TEncodeResult::InvalidLength, std::nullopt, area.WInvalidLinear};
    };
    if (!area.WLengthVerified) {
        if (!VerifyLength(area))
            return invalidLength();
        area.WLengthVerified = true;
    }
    if (!area.WAllCharsVerified) {
        // The area keeps the position as the data counts it; the result carries it translated into
        // the text.
        if (const std::optional<TInvalidPosition> position = FindInvalidChar(area)) {
            area.WInvalidLinear = position->Linear;
            area.WInvalidIndex = position->Index;
            return {TEncodeResult::InvalidChar, InvalidIndexToBarcodeIndex(area, position->Index), position->Linear};
        }
        area.WAllCharsVerified = true;
    }
    if (!area.WLevelOneEncoded) {
        EncodeLevelOne(area);
        area.WLevelOneEncoded = true;
        // New first-level output makes every later stage stale.
        area.WDimensionCalculated = area.WLevelTwoEncoded = area.WDotsPlacemented = false;
    }
    if (!area.WDimensionCalculated) {
        const int oldWidth = area.WSymbolZoneWidthInModules;
        const int oldHeight = area.WSymbolZoneHeightInModules;
        // A rejected dimension is reported as a length failure.
        if (!CalculateDimension(area))
            return invalidLength();
        area.WDimensionCalculated = true;
        GetSymbolZoneSize(area);
        // Only a change of symbol size forces second-level encoding and dot placement again.
        if (area.WSymbolZoneWidthInModules != oldWidth || area.WSymbolZoneHeightInModules != oldHeight)
            area.WLevelTwoEncoded = area.WDotsPlacemented = false;
    }
    GetSymbolZoneSize(area);
    if (!area.WLevelTwoEncoded) {
        EncodeLevelTwo(area);
        area.WLevelTwoEncoded = true;
        area.WDotsPlacemented = false;
    }
    // Module, angle, position and quiet zones take effect here on every call.
    CalculateGeometry(area);
    return {};
}

// Derives quiet zones, the module in a print-size mode, total pixel size, symbol offset and the
// turned origin, in that order since each step uses the ones before.
void TBarcodeCore2D::CalculateGeometry(TCoreWorkArea& area) {
    GetQuietZones(area);
    if (area.WCustomPrintSizeMode == PrintSizeFitWidth || area.WCustomPrintSizeMode == PrintSizeFitHeight) {
        // The module that makes the total width (or height) the given millimetres at the
        // printer's resolution; a height counts in vertical pixels, so it goes through the rate.
        const bool width = area.WCustomPrintSizeMode == PrintSizeFitWidth;
        const double modules = width ? double(area.WQuietZoneWidthInModules_Left) + area.WSymbolZoneWidthInModules +
                                           area.WQuietZoneWidthInModules_Right
                                     : double(area.WQuietZoneWidthInModules_Top) + area.WSymbolZoneHeightInModules +
                                           area.WQuietZoneWidthInModules_Bottom;
        // Example: 25 mm over 25 modules at 600 dpi is 600 × 1 / 25.4 = 23.6, so 24 pixels per
        // module.
        double module = std::nearbyint(area.WCustomPrintSizeDPI * (area.WCustomPrintSizeValue / modules) / 25.4);
        // In height mode the module comes out in vertical pixels; times the rate it is in
        // horizontal pixels, the unit WModule is kept in. At 600 by 300 dpi, 12 become 24.
        if (!width)
            module = std::nearbyint(module * area.WCanvasDensityRate);
        // A size that leaves no whole pixel per module, or more than any picture holds.
        if (!(modules > 0 && area.WCustomPrintSizeDPI > 0 && module >= 1 && module <= MaxGraphicSide))
            throw EBarcode2DError(InvalidPropertyValue);
        area.WModule = static_cast<int>(module);
    }
    GetTotalSize(area);
    // The symbol starts after the leading and top quiet zones: 4 modules at 3 pixels put it 12
    // pixels in.
    area.WSymbolZoneOffsetInPixels_Left = area.WQuietZoneWidthInModules_Left * area.WModule;
    area.WSymbolZoneOffsetInPixels_Top = area.WQuietZoneWidthInModules_Top * area.WModule;

    area.WAlpha = area.WAngle * std::numbers::pi / 180.0;
    area.WSine = std::sin(area.WAlpha);
    area.WCosine = std::cos(area.WAlpha);
    const double s = area.WSine;
    const double c = area.WCosine;
    const double w = area.WTotalWidthInPixels;
    const double h = area.WTotalHeightInPixels;
    const double r = area.WCanvasDensityRate;
    // Keep the rotated total area to the right of and below the drawing position.
    int x = 0, y = 0;
    // Each branch is one quadrant and shifts the origin by how far the turned rectangle would
    // reach left of or above it. At 90 degrees a 100 by 40 drawing gets y = 100, putting its
    // turned far end on the position.
    if (s >= 0 && c >= 0) {
        y = RoundToInt(w * s / r);
    } else if (s >= 0) {
        x = RoundToInt(-w * c);
        y = RoundToInt((w * s - h * c) / r);
    } else if (c >= 0) {
        x = RoundToInt(-h * s);
    } else {
        x = RoundToInt(-w * c - h * s);
        y = RoundToInt(-h * c / r);
    }
    // The polygon adjustment is folded into the origin; RotatedPixelRect takes it out again for
    // exact rectangles.
    const TPoint adjust = OriginAdjustment(area.WAngle);
    area.WOrigin = {area.WLeftInPixels + x + adjust.X, area.WTopInPixels + y + adjust.Y};
}

// Turns a 1-based position in the encoded data into one in the text, or nothing when none can be
// found.
std::optional<int> TBarcodeCore2D::InvalidIndexToBarcodeIndex(TCoreWorkArea& area, int index) {
    if (area.WBarcode.empty())
        return index; // 8-bit data was given: the position is already the data's
    // Without OnEncode the bytes follow the text character by character, which
    // AnsiPrefixToTextLength retraces.
    if (!OnEncode)
        return AnsiPrefixToTextLength(area.WBarcode, index);
    // A ParseBarcodeIndex handler decides instead; a result of 0 or less means no position.
    if (ParseBarcodeIndex) {
        const int position = ParseBarcodeIndex(this, area.WBarcode, area.WAnsiBarcode, index);
        return position > 0 ? std::optional<int>(position) : std::nullopt;
    }
    // The shortest prefix of the text whose encoding reaches the position.
    auto encodedLength = [&](int prefix) {
        const String text = area.WBarcode.substr(0, static_cast<std::size_t>(prefix));
        AnsiString data = BarcodeTextToAnsi(text);
        OnEncode(this, data, text);
        return static_cast<std::int64_t>(data.size());
    };
    // Binary search for the shortest prefix whose encoding reaches the index, relying on a longer
    // prefix never encoding shorter; each probe reruns OnEncode. With 8 characters the first probe
    // is prefix 4.
    int low = 1, high = static_cast<int>(area.WBarcode.size());
    // If even the whole text encodes shorter than the index, no character of the text is named.
    if (encodedLength(high) < index)
        return std::nullopt;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (encodedLength(middle) >= index)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

bool TBarcodeCore2D::VerifyLength(TCoreWorkArea&) {
    return true;
}

// Asks IsValidChar about each byte in turn and reports the first failure 1-based and not linear.
std::optional<TInvalidPosition> TBarcodeCore2D::FindInvalidChar(TCoreWorkArea& area) {
    // WBarcodeLength caps the data at what an int can count.
    for (int k = 0; k < area.WBarcodeLength; ++k)
        if (!IsValidChar(area, static_cast<unsigned char>(area.WAnsiBarcode[static_cast<std::size_t>(k)])))
            return TInvalidPosition{k + 1, false};
    return std::nullopt;
}

bool TBarcodeCore2D::IsValidChar(TCoreWorkArea&, unsigned char) {
    return true;
}

// The base stages only clear the error state; symbologies override them to do the encoding.
void TBarcodeCore2D::EncodeLevelOne(TCoreWorkArea& area) {
    area.WInvalidLength = false;
    area.WInvalidIndex.reset();
    area.WInvalidLinear = false;
}

bool TBarcodeCore2D::CalculateDimension(TCoreWorkArea& area) {
    area.WInvalidLength = false;
    area.WInvalidIndex.reset();
    area.WInvalidLinear = false;
    return true;
}

void TBarcodeCore2D::EncodeLevelTwo(TCoreWorkArea&) {}

// Allocates symbol width by row count, negative counts taken as 0, lets PlaceSymbolDots fill it,
// and marks the area ready to paint over a cleared background.
void TBarcodeCore2D::PlaceDots(TCoreWorkArea& area) {
    const int rows = std::max(0, GetRowCount(area));
    const int columns = std::max(0, area.WSymbolZoneWidthInModules);
    area.WDotsMatrix = TModuleMatrix(columns, rows);
    PlaceSymbolDots(area);
    area.WDotsPlacemented = true;
    area.WClearTargetAera = true;
    area.WContinueToDraw = true;
}

void TBarcodeCore2D::PlaceSymbolDots(TCoreWorkArea&) {}

// No quiet zones here; TBarcode2D overrides this with its properties.
void TBarcodeCore2D::GetQuietZones(TCoreWorkArea& area) {
    area.WQuietZoneWidthInModules_Left = area.WQuietZoneWidthInModules_Top = 0;
    area.WQuietZoneWidthInModules_Right = area.WQuietZoneWidthInModules_Bottom = 0;
}

void TBarcodeCore2D::GetSymbolZoneSize(TCoreWorkArea&) {}

// Rows may differ in height, so the height sums GetRowHeight over all rows.
void TBarcodeCore2D::GetTotalSize(TCoreWorkArea& area) {
    std::int64_t rowModules = 0;
    for (int row = 0; row < GetRowCount(area); ++row)
        rowModules += GetRowHeight(area, row);
    // 64-bit sums keep large zones or modules from wrapping before the size check. Example: 2 + 21
    // + 2 modules at module 4 give 100 pixels.
    const std::int64_t width = (std::int64_t(area.WQuietZoneWidthInModules_Left) + area.WSymbolZoneWidthInModules +
                                area.WQuietZoneWidthInModules_Right) *
                               area.WModule;
    const std::int64_t height =
        (std::int64_t(area.WQuietZoneWidthInModules_Top) + rowModules + area.WQuietZoneWidthInModules_Bottom) *
        area.WModule;
    // Module size and quiet zones are property values; a drawing larger than any picture this
    // layer can hold means one of them is out of range for this symbol.
    if (area.WModule <= 0 || width > MaxGraphicSide || height > MaxGraphicSide)
        throw EBarcode2DError(InvalidPropertyValue);
    area.WTotalWidthInPixels = static_cast<int>(width);
    area.WTotalHeightInPixels = static_cast<int>(height);
}

// Places the dots again whenever encoding has changed since the last placement, then paints only
// with a canvas and while WContinueToDraw is set.
void TBarcodeCore2D::DrawWorkArea(TCoreWorkArea& area) {
    if (!area.WDotsPlacemented)
        PlaceDots(area);
    if (area.WContinueToDraw && area.WCanvas)
        PaintDots(area);
}

// One row per module of symbol height unless a symbology overrides it.
int TBarcodeCore2D::GetRowCount(TCoreWorkArea& area) {
    return area.WSymbolZoneHeightInModules;
}

// Works in the unrotated drawing's pixel space; PaintModules turns each rectangle onto the canvas.
void TBarcodeCore2D::PaintDots(TCoreWorkArea& area) {
    if (!area.WCanvas)
        return;
    TCanvasStateSaver saver(*area.WCanvas);
    // Paints the whole total area in the space colour first, so quiet zones and anything the rows
    // leave come out light.
    if (area.WClearTargetAera)
        PaintModules(area, Rect(0, 0, area.WTotalWidthInPixels, area.WTotalHeightInPixels), area.WSpaceColor);
    const int module = area.WModule;
    const TModuleMatrix& matrix = area.WDotsMatrix;
    const int columns = area.WSymbolZoneWidthInModules;
    // A symbology reporting more rows than the matrix holds gets the extra rows skipped.
    const int rows = std::min(GetRowCount(area), matrix.Height());
    for (int column = 0; column < columns; ++column) {
        // Mirroring reads the matrix from the right while painting from the left.
        const int source = area.WMirror ? columns - 1 - column : column;
        const int x = area.WSymbolZoneOffsetInPixels_Left + column * module;
        // Runs of equal modules down a column are painted as one rectangle: the same pixels,
        // far fewer canvas calls.
        int y = area.WSymbolZoneOffsetInPixels_Top;
        int runTop = y;
        TColor runColor = clNone;
        for (int row = 0; row < rows; ++row) {
            // Columns beyond the matrix width paint as light.
            const bool dark = source < matrix.Width() && matrix.IsDark(source, row);
            const TColor color = dark ? area.WBarColor : area.WSpaceColor;
            // Example: a column dark, dark, light, dark paints three rectangles, 2, 1 and 1
            // modules tall.
            if (color != runColor) {
                if (y > runTop)
                    PaintModules(area, Rect(x, runTop, x + module, y), runColor);
                runTop = y;
                runColor = color;
            }
            // Row heights count in modules, so each row adds that many modules of pixels.
            y += GetRowHeight(area, row) * module;
        }
        // Paints the last run, which no colour change closes.
        if (y > runTop)
            PaintModules(area, Rect(x, runTop, x + module, y), runColor);
    }
}

// One module per row unless a symbology overrides it.
int TBarcodeCore2D::GetRowHeight(TCoreWorkArea&, int) {
    return 1;
}

// Bounding box of a rectangle after Rotate. At quarter turns it undoes OriginAdjustment for exact
// pixels: 100 by 40 at 90 degrees from position (L, T) covers L..L+40 by T..T+100.
TRect TBarcodeCore2D::RotatedPixelRect(const TCoreWorkArea& area, const TRect& rect) {
    const TPoint corners[4] = {Rotate(area, rect.Left, rect.Top), Rotate(area, rect.Right, rect.Top),
                               Rotate(area, rect.Right, rect.Bottom), Rotate(area, rect.Left, rect.Bottom)};
    TRect box{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const TPoint& p : corners) {
        box.Left = std::min(box.Left, p.X);
        box.Top = std::min(box.Top, p.Y);
        box.Right = std::max(box.Right, p.X);
        box.Bottom = std::max(box.Bottom, p.Y);
    }
    if (IsQuarterTurn(area.WAngle)) {
        const TPoint adjust = OriginAdjustment(area.WAngle);
        return {box.Left - adjust.X, box.Top - adjust.Y, box.Right - adjust.X, box.Bottom - adjust.Y};
    }
    // Other angles include the bottom-right corner points, which the polygon painting covers.
    return {box.Left, box.Top, box.Right + 1, box.Bottom + 1};
}

// Where the whole turned drawing, quiet zones included, lands on the canvas; valid only after
// CalculateGeometry.
TRect TBarcodeCore2D::DrawingRect(const TCoreWorkArea& area) {
    return RotatedPixelRect(area, Rect(0, 0, area.WTotalWidthInPixels, area.WTotalHeightInPixels));
}

namespace {

// Fills the rectangle (clipped to the bitmap) of a 24 or 32 bit bitmap with the colour, row by
// row in its scan lines. False for other formats, which the canvas paints instead.
bool FillBitmapRect(TBitmap& bitmap, const TRect& rect, TColor color) {
    // Handles 3 and 4 bytes per pixel in blue, green, red order; the fourth byte of a 32-bit pixel
    // is left as it was.
    const TPixelFormat format = bitmap.GetPixelFormat();
    if (format != pf24bit && format != pf32bit)
        return false;
    // Normalises a reversed rectangle and clips it to the bitmap.
    const int left = std::max(0, std::min(rect.Left, rect.Right));
    const int right = std::min(bitmap.GetWidth(), std::max(rect.Left, rect.Right));
    const int top = std::max(0, std::min(rect.Top, rect.Bottom));
    const int bottom = std::min(bitmap.GetHeight(), std::max(rect.Top, rect.Bottom));
    // Nothing left after clipping still counts as handled, so the canvas is not asked to paint it.
    if (left >= right || top >= bottom)
        return true;
    // ColorToRGB resolves system colours before the bytes are split out.
    const TColor rgb = ColorToRGB(color);
    const std::uint8_t b = static_cast<std::uint8_t>(GetBValue(rgb));
    const std::uint8_t g = static_cast<std::uint8_t>(GetGValue(rgb));
    const std::uint8_t r = static_cast<std::uint8_t>(GetRValue(rgb));
    const int bytes = format == pf32bit ? 4 : 3;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* px = bitmap.ScanLine(y) + static_cast<std::ptrdiff_t>(left) * bytes;
        for (int x = left; x < right; ++x, px += bytes) {
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
    }
    return true;
}

} // namespace

// Paints one rectangle of the unrotated drawing. It changes the brush, and for other angles the
// pen and background mode, without restoring them; the saver in PaintDots does.
void TBarcodeCore2D::PaintModules(TCoreWorkArea& area, const TRect& rect, TColor color) {
    if (!area.WCanvas || rect.IsEmpty())
        return;
    TCanvas& canvas = *area.WCanvas;
    if (IsQuarterTurn(area.WAngle)) {
        const TRect pixels = RotatedPixelRect(area, rect);
        // Into a known 24 or 32 bit bitmap the scan lines are written directly.
        if (area.WBitmap && FillBitmapRect(*area.WBitmap, pixels, color))
            return;
        // A single pixel is set directly rather than filled.
        if (pixels.Width() == 1 && pixels.Height() == 1) {
            canvas.SetPixel(pixels.Left, pixels.Top, color);
            return;
        }
        canvas.Brush().SetData({color, bsSolid});
        canvas.FillRect(pixels);
        return;
    }
    // Any other angle draws a polygon through the four turned corners; a pen of the same colour
    // keeps its outline from showing.
    const TPoint corners[4] = {Rotate(area, rect.Left, rect.Top), Rotate(area, rect.Right, rect.Top),
                               Rotate(area, rect.Right, rect.Bottom), Rotate(area, rect.Left, rect.Bottom)};
    canvas.Brush().SetData({color, bsSolid});
    TPenData pen;
    pen.Color = color;
    canvas.Pen().SetData(pen);
    canvas.SetBkMode(OPAQUE);
    canvas.Polygon(corners);
}

// ---------------------------------------------------------------------------------------------
// TBarcode2D

TBarcode2D::TBarcode2D(TComponent* owner) : TBarcodeCore2D(owner) {
    GetDefaultQuietZones(FQuietZone[0], FQuietZone[1], FQuietZone[2], FQuietZone[3]);
}

TBarcode2D::~TBarcode2D() {
    try {
        if (FImage)
            Erase();
    } catch (...) {
        // Freeing must not fail because the picture could not be painted.
    }
}

// Always throws; the message names the source class, or nil, and this class.
void TBarcode2D::AssignError(const TPersistent* source) const {
    const String sourceName = source ? source->ClassName() : String(u"nil");
    throw EBarcode2DError(Format(u"%s kann nicht zu %s zugewiesen werden", {sourceName, ClassName()}));
}

// Only an object of exactly this class can be assigned. The old drawing is erased, the properties
// are copied and drawn again; Locked, the linked picture and the events stay this object's own.
void TBarcode2D::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TBarcode2D*>(source);
    if (!other || other->ClassType() != ClassType())
        AssignError(source);
    if (other == this)
        return;
    Erase();
    FBarcode = other->FBarcode;
    FData = other->FData;
    FBarColor = other->FBarColor;
    FSpaceColor = other->FSpaceColor;
    FInversed = other->FInversed;
    FMirrored = other->FMirrored;
    FOrientation = other->FOrientation;
    FShowQuietZone = other->FShowQuietZone;
    std::copy(std::begin(other->FQuietZone), std::end(other->FQuietZone), std::begin(FQuietZone));
    FStretch = other->FStretch;
    FLeftMargin = other->FLeftMargin;
    FTopMargin = other->FTopMargin;
    FBarcodeWidth = other->FBarcodeWidth;
    FBarcodeHeight = other->FBarcodeHeight;
    FModule = other->FModule;
    Changed(true);
}

// Changed does nothing while loading, so the first drawing waits until every property is read.
void TBarcode2D::Loaded() {
    TBarcodeCore2D::Loaded();
    Changed();
}

// All four zones default to 0 modules, which are also the lowest values SetQuietZone accepts.
void TBarcode2D::GetDefaultQuietZones(int& left, int& top, int& right, int& bottom) const {
    left = top = right = bottom = 0;
}

// Zones are kept as left, top, right, bottom and count only while ShowQuietZone is on.
void TBarcode2D::GetQuietZones(TCoreWorkArea& area) {
    const bool show = area.WShowQuietZone;
    area.WQuietZoneWidthInModules_Left = show ? FQuietZone[0] : 0;
    area.WQuietZoneWidthInModules_Top = show ? FQuietZone[1] : 0;
    area.WQuietZoneWidthInModules_Right = show ? FQuietZone[2] : 0;
    area.WQuietZoneWidthInModules_Bottom = show ? FQuietZone[3] : 0;
}

// OnDrawBarcode sees the finished symbol and a copy of the layout values, so it can draw on top in
// the same coordinates.
void TBarcode2D::PaintDots(TCoreWorkArea& area) {
    TBarcodeCore2D::PaintDots(area);
    if (!OnDrawBarcode || !area.WCanvas)
        return;
    TUserWorkArea user;
    user.WCanvas = area.WCanvas;
    user.WBarcode = area.WBarcode;
    user.WBarColor = area.WBarColor;
    user.WSpaceColor = area.WSpaceColor;
    user.WModule = area.WModule;
    user.WLeftInPixels = area.WLeftInPixels;
    user.WTopInPixels = area.WTopInPixels;
    user.WAngle = area.WAngle;
    user.WShowQuietZone = area.WShowQuietZone;
    user.WMirror = area.WMirror;
    user.WAnsiBarcode = area.WAnsiBarcode;
    user.WBarcodeLength = area.WBarcodeLength;
    user.WQuietZoneWidthInModules_Left = area.WQuietZoneWidthInModules_Left;
    user.WQuietZoneWidthInModules_Top = area.WQuietZoneWidthInModules_Top;
    user.WQuietZoneWidthInModules_Right = area.WQuietZoneWidthInModules_Right;
    user.WQuietZoneWidthInModules_Bottom = area.WQuietZoneWidthInModules_Bottom;
    user.WSymbolZoneWidthInModules = area.WSymbolZoneWidthInModules;
    user.WSymbolZoneHeightInModules = area.WSymbolZoneHeightInModules;
    user.WTotalWidthInPixels = area.WTotalWidthInPixels;
    user.WTotalHeightInPixels = area.WTotalHeightInPixels;
    user.WSymbolZoneOffsetInPixels_Left = area.WSymbolZoneOffsetInPixels_Left;
    user.WSymbolZoneOffsetInPixels_Top = area.WSymbolZoneOffsetInPixels_Top;
    user.WAlpha = area.WAlpha;
    user.WOrigin = area.WOrigin;
    user.WDensityRate = area.WCanvasDensityRate;
    OnDrawBarcode(this, *area.WCanvas, user);
}

// Goes to the text event when text was given, else to the one for 8-bit data.
void TBarcode2D::DoInvalidLength(const TCoreWorkArea& area, bool linearFlag) {
    if (!area.WBarcode.empty()) {
        if (OnInvalidLength)
            OnInvalidLength(this, area.WBarcode, linearFlag);
    } else if (OnInvalidDataLength) {
        OnInvalidDataLength(this, area.WData, linearFlag);
    }
}

// Positions are 1-based; one outside the text or data is passed as -3 with a NUL character.
void TBarcode2D::DoInvalidChar(const TCoreWorkArea& area, int index, bool linearFlag) {
    if (!area.WBarcode.empty()) {
        if (!OnInvalidChar)
            return;
        if (index >= 1 && static_cast<std::size_t>(index) <= area.WBarcode.size())
            OnInvalidChar(this, index, area.WBarcode[index - 1], linearFlag);
        else
            OnInvalidChar(this, -3, u'\0', linearFlag);
        return;
    }
    if (!OnInvalidDataChar)
        return;
    // For 8-bit data the position kept in the area is already a data position.
    const int position = area.WInvalidIndex.value_or(-3);
    if (position >= 1 && static_cast<std::size_t>(position) <= area.WAnsiBarcode.size())
        OnInvalidDataChar(this, position, area.WAnsiBarcode[position - 1], linearFlag);
    else
        OnInvalidDataChar(this, -3, '\0', linearFlag);
}

// Success reaches neither event.
void TBarcode2D::ReportError(const TCoreWorkArea& area, const TEncodeResult& result) {
    if (result.Kind == TEncodeResult::InvalidLength)
        DoInvalidLength(area, result.Linear);
    else if (result.Kind == TEncodeResult::InvalidChar)
        DoInvalidChar(area, result.Index.value_or(-3), result.Linear);
}

// While locked the picture stays as it is; OnChange fires only when dataChanged is set, not for
// appearance changes.
void TBarcode2D::Changed(bool dataChanged) {
    if (Loading())
        return;
    if (!FLocked)
        RedrawImage();
    if (dataChanged && OnChange)
        OnChange(this);
}

// Paints over the last drawing's rectangle with the bitmap canvas's current brush; the rectangle
// is forgotten in every case.
void TBarcode2D::EraseLocked() {
    if (!FImage || FLockedRect.IsEmpty()) {
        FLockedRect = {};
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(FImage->Picture().GetGraphic()); bitmap && !bitmap->GetEmpty()) {
        TCanvas& canvas = bitmap->Canvas();
        canvas.FillRect(FLockedRect);
    }
    FLockedRect = {};
}

// While locked the old drawing stays in the picture.
void TBarcode2D::Erase() {
    if (!Loading() && !FLocked)
        EraseLocked();
}

// The extents are kept only for the two scalable mapping modes, the only ones that use them.
TSavedMapMode TBarcode2D::SaveMapMode(const TCanvas& canvas) const {
    const TCanvasMapping& m = canvas.Mapping();
    TSavedMapMode saved;
    saved.MapMode = m.MapMode;
    if (m.MapMode == MM_ISOTROPIC || m.MapMode == MM_ANISOTROPIC) {
        saved.WinExtX = m.WinExtX, saved.WinExtY = m.WinExtY;
        saved.VpExtX = m.VpExtX, saved.VpExtY = m.VpExtY;
    }
    return saved;
}

void TBarcode2D::RestoreMapMode(TCanvas& canvas, const TSavedMapMode& saved) const {
    TCanvasMapping m = canvas.Mapping();
    m.MapMode = saved.MapMode;
    m.WinExtX = saved.WinExtX, m.WinExtY = saved.WinExtY;
    m.VpExtX = saved.VpExtX, m.VpExtY = saved.VpExtY;
    canvas.SetMapping(m);
}

// ---- Properties ----

void TBarcode2D::SetBarcode(const String& value) {
    // Text and data exclude each other: setting one clears the other, so PrepareWorkArea encodes
    // the one just set.
    if (value == FBarcode)
        return;
    // Erased before the change, while the old drawing's rectangle is still known.
    Erase();
    FBarcode = value;
    FData.clear();
    Changed(true);
}

void TBarcode2D::SetData(const AnsiString& value) {
    if (value == FData)
        return;
    Erase();
    FData = value;
    FBarcode.clear();
    Changed(true);
}

void TBarcode2D::SetBarColor(TColor value) {
    SetRedrawing(FBarColor, value);
}
void TBarcode2D::SetSpaceColor(TColor value) {
    SetRedrawing(FSpaceColor, value);
}
void TBarcode2D::SetInversed(bool value) {
    SetRedrawing(FInversed, value);
}
void TBarcode2D::SetMirrored(bool value) {
    SetRedrawing(FMirrored, value);
}

// A cast integer outside the enum raises instead of being stored.
void TBarcode2D::SetOrientation(TBarcodeOrientation value) {
    if (value < boLeftRight || value > boBottomTop)
        throw EBarcode2DError(InvalidPropertyValue);
    SetMoving(FOrientation, value);
}

void TBarcode2D::SetShowQuietZone(bool value) {
    SetMoving(FShowQuietZone, value);
}

// index picks the zone in left, top, right, bottom order; a value below that zone's default is
// rejected.
void TBarcode2D::SetQuietZone(int index, int value) {
    int defaults[4];
    GetDefaultQuietZones(defaults[0], defaults[1], defaults[2], defaults[3]);
    if (value < defaults[index])
        throw EBarcode2DError(InvalidPropertyValue);
    SetMoving(FQuietZone[index], value);
}

void TBarcode2D::SetStretch(bool value) {
    SetMoving(FStretch, value);
}
void TBarcode2D::SetLeftMargin(int value) {
    SetMoving(FLeftMargin, value);
}
void TBarcode2D::SetTopMargin(int value) {
    SetMoving(FTopMargin, value);
}
void TBarcode2D::SetBarcodeWidth(int value) {
    SetMoving(FBarcodeWidth, value);
}
void TBarcode2D::SetBarcodeHeight(int value) {
    SetMoving(FBarcodeHeight, value);
}

// Locking freezes the picture; unlocking clears the last drawing and draws again with the current
// properties.
void TBarcode2D::SetLocked(bool value) {
    if (value == FLocked)
        return;
    FLocked = value;
    if (!FLocked) {
        Erase();
        Changed();
    }
}

// Erases from the old picture, forgets its rectangle and draws into the new one.
void TBarcode2D::SetImage(TImage* value) {
    if (value == FImage)
        return;
    Erase();
    FImage = value;
    FLockedRect = {};
    Changed();
}

// The module is in pixels and must be at least 1.
void TBarcode2D::SetModule(int value) {
    if (value <= 0)
        throw EBarcode2DError(InvalidPropertyValue);
    SetMoving(FModule, value);
}

String TBarcode2D::GetVersion() const {
    return u"1.0";
}

// ---- Drawing into the picture ----

TDrawParams TBarcode2D::OwnParams(int module, int angle) const {
    TDrawParams params;
    params.Barcode = FBarcode;
    params.Data = FData;
    // Inversed swaps the two colours for everything drawn from the component's own settings.
    params.BarColor = FInversed ? FSpaceColor : FBarColor;
    params.SpaceColor = FInversed ? FBarColor : FSpaceColor;
    params.Module = module;
    params.Angle = angle;
    params.ShowQuietZone = FShowQuietZone;
    params.Mirror = FMirrored;
    return params;
}

// The linked picture's bitmap, replacing any other graphic by an empty bitmap and sizing an empty
// one to the control. Null without a picture or when the control has no area.
TBitmap* TBarcode2D::ImageBitmap() {
    if (!FImage)
        return nullptr;
    TPicture& picture = FImage->Picture();
    auto* bitmap = dynamic_cast<TBitmap*>(picture.GetGraphic());
    if (!bitmap) {
        picture.SetGraphic(std::make_unique<TBitmap>());
        bitmap = dynamic_cast<TBitmap*>(picture.GetGraphic());
    }
    if (bitmap->GetEmpty()) {
        if (FImage->Width <= 0 || FImage->Height <= 0)
            return nullptr;
        bitmap->SetSize(FImage->Width, FImage->Height);
        // A new bitmap starts in the canvas's brush colour, not black.
        bitmap->Canvas().FillRect(Rect(0, 0, FImage->Width, FImage->Height));
    }
    return bitmap;
}

// Prepares and encodes for the picture and returns through target where the drawing goes: its own
// rectangle at the margins, or in stretch mode the rectangle it is scaled into.
TEncodeResult TBarcode2D::PrepareImage(TCanvas& canvas, TRect& target) {
    TCoreWorkArea& area = WorkArea();
    TDrawParams params = OwnParams(FModule, OrientationToAngle(FOrientation));
    params.Canvas = &canvas;
    if (!FStretch) {
        params.Left = FLeftMargin;
        params.Top = FTopMargin;
    }
    PrepareWorkArea(area, params);
    const TEncodeResult result = EncodeWorkArea(area);
    if (!result.Ok())
        return result;
    if (!FStretch) {
        target = DrawingRect(area);
        return result;
    }
    // A size of 0 or less is measured from the picture: its side plus that value minus the margin.
    // A picture 200 wide, BarcodeWidth -10 and margin 5 give 185.
    int width = FBarcodeWidth > 0 ? FBarcodeWidth : FImage->Width + FBarcodeWidth - FLeftMargin;
    int height = FBarcodeHeight > 0 ? FBarcodeHeight : FImage->Height + FBarcodeHeight - FTopMargin;
    // An explicit size is the symbol's own width and height, which turn with it; a size taken
    // from the picture already lies along the picture's axes.
    if (IsSideways(params.Angle) && FBarcodeWidth > 0 && FBarcodeHeight > 0)
        std::swap(width, height);
    // Negative sizes give an empty target, which RedrawImage treats as nothing to draw.
    target = Rect(FLeftMargin, FTopMargin, FLeftMargin + std::max(0, width), FTopMargin + std::max(0, height));
    return result;
}

// Draws into the picture's bitmap and remembers the rectangle for a later erase; false without a
// bitmap or on an encoding error.
bool TBarcode2D::RedrawImage() {
    TBitmap* bitmap = ImageBitmap();
    if (!bitmap)
        return false;
    TCanvas& canvas = bitmap->Canvas();
    TRect target;
    TCoreWorkArea& area = WorkArea();
    const TEncodeResult result = PrepareImage(canvas, target);
    if (!result.Ok()) {
        ReportError(area, result);
        return false;
    }
    if (!FStretch) {
        DrawWorkArea(area);
        FLockedRect = target;
        return true;
    }
    if (target.IsEmpty()) {
        FLockedRect = {};
        return true;
    }
    // In stretch mode the symbol is drawn unscaled into a bitmap reaching the drawing rectangle's
    // right and bottom edges, then scaled into the target.
    const TRect source = DrawingRect(area);
    TBitmap symbol(std::max(1, source.Right), std::max(1, source.Bottom));
    // Under inversion FBarColor is the light colour; it fills the bitmap so uncovered parts come
    // out light.
    if (FInversed)
        FillWithColor(symbol.Canvas(), Rect(0, 0, symbol.GetWidth(), symbol.GetHeight()), FBarColor);
    {
        // The area points at the temporary bitmap only for this draw; the guard puts the picture's
        // canvas back even if drawing throws, so no pointer to the destroyed bitmap remains.
        area.WCanvas = &symbol.Canvas();
        area.WBitmap = &symbol;
        const TScopeExit restore([&] {
            area.WBitmap = nullptr;
            area.WCanvas = &canvas;
        });
        DrawWorkArea(area);
    }
    // The target is cleared with the canvas brush, then the drawing rectangle of the bitmap is
    // scaled onto it.
    canvas.FillRect(target);
    canvas.DrawBitmap(target, symbol, source);
    FLockedRect = target;
    return true;
}

// True only when something was drawn into a non-empty rectangle; reEncode makes the next
// preparation rerun every stage, even without a picture.
bool TBarcode2D::Draw(bool reEncode) {
    if (reEncode)
        WorkArea().WForceReEncode = true;
    if (!FImage)
        return false;
    return RedrawImage() && !FLockedRect.IsEmpty();
}

// Blanks where the current barcode would go, in the light colour (inversion-aware) or the canvas's
// brush.
bool TBarcode2D::Clear(bool useSpaceColor) {
    TBitmap* bitmap = ImageBitmap();
    if (!bitmap)
        return false;
    TCanvas& canvas = bitmap->Canvas();
    TRect target;
    const TEncodeResult result = PrepareImage(canvas, target);
    if (!result.Ok()) {
        ReportError(WorkArea(), result);
        return false;
    }
    if (useSpaceColor)
        FillWithColor(canvas, target, FInversed ? FBarColor : FSpaceColor);
    else
        canvas.FillRect(target);
    return true;
}

// Total and symbol size in pixels along the screen axes; sideways orientations swap them. Symbol
// sizes count modules of symbol height, not row heights.
bool TBarcode2D::Size(int& width, int& height, int& symbolWidth, int& symbolHeight) {
    TCoreWorkArea& area = WorkArea();
    const int angle = OrientationToAngle(FOrientation);
    PrepareWorkArea(area, OwnParams(FModule, angle));
    const TEncodeResult result = EncodeWorkArea(area);
    if (!result.Ok()) {
        ReportError(area, result);
        return false;
    }
    width = area.WTotalWidthInPixels;
    height = area.WTotalHeightInPixels;
    symbolWidth = area.WSymbolZoneWidthInModules * area.WModule;
    symbolHeight = area.WSymbolZoneHeightInModules * area.WModule;
    if (IsSideways(angle)) {
        std::swap(width, height);
        std::swap(symbolWidth, symbolHeight);
    }
    return true;
}

// Encodes with the component's settings without drawing and returns the result code; failures also
// fire the error events.
int TBarcode2D::EncodeOnly() {
    TCoreWorkArea& area = WorkArea();
    PrepareWorkArea(area, OwnParams(FModule, OrientationToAngle(FOrientation)));
    const TEncodeResult result = EncodeWorkArea(area);
    if (!result.Ok())
        ReportError(area, result);
    return result.Code();
}

// ---- Output operations ----

TEncodeResult TBarcode2D::DrawToArea(TCoreWorkArea& area, const TDrawParams& params) {
    // A module below 1 raises before anything is prepared; encoding errors are reported and
    // returned, not raised.
    if (params.Module <= 0)
        throw EBarcode2DError(InvalidPropertyValue);
    PrepareWorkArea(area, params);
    const TEncodeResult result = EncodeWorkArea(area);
    if (!result.Ok()) {
        ReportError(area, result);
        return result;
    }
    DrawWorkArea(area);
    return result;
}

TDrawParams TBarcode2D::OutputParams(int module, int angle, TCanvas* canvas, int left, int top, int hdpi,
                                     int vdpi) const {
    // An angle of -1 means the component's own orientation; any other value is used as given, in
    // degrees.
    TDrawParams params = OwnParams(module, angle == -1 ? OrientationToAngle(FOrientation) : angle);
    params.Canvas = canvas;
    params.Left = left;
    params.Top = top;
    params.HDPI = hdpi;
    params.VDPI = vdpi;
    return params;
}

// Replaces the content by the given text and clears the data, so PrepareWorkArea encodes the text.
TDrawParams TBarcode2D::WithText(TDrawParams params, const String& barcode) {
    params.Barcode = barcode;
    params.Data.clear();
    return params;
}

TDrawParams TBarcode2D::WithData(TDrawParams params, const AnsiString& data) {
    params.Barcode.clear();
    params.Data = data;
    return params;
}

// Draws the component's own content through its cached work area.
int TBarcode2D::DrawTo(TCanvas& canvas, int left, int top, int module, int angle, int hdpi, int vdpi) {
    return DrawToArea(WorkArea(), OutputParams(module, angle, &canvas, left, top, hdpi, vdpi)).Code();
}

int TBarcode2D::DrawTo(const String& barcode, TCanvas& canvas, int left, int top, int module, int angle, int hdpi,
                       int vdpi) {
    const TDrawParams params = WithText(OutputParams(module, angle, &canvas, left, top, hdpi, vdpi), barcode);
    // The fresh area lives to the end of this statement, long enough for the draw.
    return DrawToArea(*NewWorkArea(), params).Code();
}

int TBarcode2D::DrawTo(const AnsiString& data, TCanvas& canvas, int left, int top, int module, int angle, int hdpi,
                       int vdpi) {
    const TDrawParams params = WithData(OutputParams(module, angle, &canvas, left, top, hdpi, vdpi), data);
    return DrawToArea(*NewWorkArea(), params).Code();
}

// Encodes and measures the turned drawing's bounding box in canvas pixels. A negative module is
// used by its size but measured at a density rate of 1.
TEncodeResult TBarcode2D::MeasureArea(TCoreWorkArea& area, TDrawParams params, int module, int& width, int& height,
                                      int& symbolWidth, int& symbolHeight) {
    // INT32_MIN is rejected because its negation does not fit an int.
    if (module == 0 || module == INT32_MIN)
        throw EBarcode2DError(InvalidPropertyValue);
    params.Module = module < 0 ? -module : module;
    PrepareWorkArea(area, params);
    const TEncodeResult result = EncodeWorkArea(area);
    if (!result.Ok()) {
        ReportError(area, result);
        return result;
    }
    if (module < 0) {
        // A negative module measures without the density rate.
        area.WCanvasDensityRate = 1;
        // The rate only affects geometry, so recomputing that suffices; the encoding stays.
        CalculateGeometry(area);
    }
    const TRect box = DrawingRect(area);
    width = box.Width();
    height = box.Height();
    symbolWidth = area.WSymbolZoneWidthInModules * area.WModule;
    // Symbol height in vertical pixels: 21 rows at module 4 with a rate of 2 give 42.
    symbolHeight =
        RoundToInt(static_cast<double>(area.WSymbolZoneHeightInModules) * area.WModule / area.WCanvasDensityRate);
    return result;
}

int TBarcode2D::DrawToSize(int& width, int& height, int& symbolWidth, int& symbolHeight, int module, int angle,
                           TCanvas* canvas, int hdpi, int vdpi) {
    // Position 0, 0, as only sizes are wanted.
    const TDrawParams params = OutputParams(module, angle, canvas, 0, 0, hdpi, vdpi);
    return MeasureArea(WorkArea(), params, module, width, height, symbolWidth, symbolHeight).Code();
}

int TBarcode2D::DrawToSize(const String& barcode, int& width, int& height, int& symbolWidth, int& symbolHeight,
                           int module, int angle, TCanvas* canvas, int hdpi, int vdpi) {
    const TDrawParams params = WithText(OutputParams(module, angle, canvas, 0, 0, hdpi, vdpi), barcode);
    return MeasureArea(*NewWorkArea(), params, module, width, height, symbolWidth, symbolHeight).Code();
}

int TBarcode2D::DrawToSize(const AnsiString& data, int& width, int& height, int& symbolWidth, int& symbolHeight,
                           int module, int angle, TCanvas* canvas, int hdpi, int vdpi) {
    const TDrawParams params = WithData(OutputParams(module, angle, canvas, 0, 0, hdpi, vdpi), data);
    return MeasureArea(*NewWorkArea(), params, module, width, height, symbolWidth, symbolHeight).Code();
}

// ---- The clipboard ----

TEncodeResult TBarcode2D::CopyAreaToClipboard(TCoreWorkArea& area, TDrawParams params) {
    // The module must be at least 1, so MeasureArea's negative measuring mode is not reached from
    // here.
    if (params.Module <= 0)
        throw EBarcode2DError(InvalidPropertyValue);
    // Measured first: a failed encoding leaves the clipboard alone.
    int width = 0, height = 0, symbolWidth = 0, symbolHeight = 0;
    const TEncodeResult result = MeasureArea(area, params, params.Module, width, height, symbolWidth, symbolHeight);
    if (!result.Ok())
        return result;
    // Bounding box of the drawing placed at 0, 0.
    const TRect box = DrawingRect(area);
    TBitmap bitmap(std::max(1, width), std::max(1, height));
    // The light colour under the corners a turned symbol leaves.
    FillWithColor(bitmap.Canvas(), Rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()), area.WSpaceColor);
    params.Canvas = &bitmap.Canvas();
    // Shifting by the box's negative corner puts the box at the bitmap's top-left; at quarter
    // turns that corner is already 0, 0.
    params.Left = -box.Left;
    params.Top = -box.Top;
    // The same content keeps its encoding; only canvas, position and resolution change, and
    // EncodeWorkArea recomputes the geometry.
    PrepareWorkArea(area, params);
    const TEncodeResult drawn = EncodeWorkArea(area);
    if (!drawn.Ok()) {
        ReportError(area, drawn);
        return drawn;
    }
    {
        // The guard drops both pointers to the local bitmap, which dies with this function.
        area.WBitmap = &bitmap;
        const TScopeExit forget([&] {
            area.WBitmap = nullptr;
            area.WCanvas = nullptr;
        });
        DrawWorkArea(area);
    }
    // The clipboard gets the bitmap only after a successful draw.
    Clipboard().Assign(bitmap);
    return drawn;
}

int TBarcode2D::CopyToClipboard(int module, int angle) {
    return CopyAreaToClipboard(WorkArea(), OutputParams(module, angle, nullptr, 0, 0, 0, 0)).Code();
}

int TBarcode2D::CopyToClipboard(const String& barcode, int module, int angle) {
    return CopyAreaToClipboard(*NewWorkArea(), WithText(OutputParams(module, angle, nullptr, 0, 0, 0, 0), barcode))
        .Code();
}

int TBarcode2D::CopyToClipboard(const AnsiString& data, int module, int angle) {
    return CopyAreaToClipboard(*NewWorkArea(), WithData(OutputParams(module, angle, nullptr, 0, 0, 0, 0), data)).Code();
}

// ---- The printer ----

namespace {

// The module from a physical size: a width above 0 first, then a height above 0, else the
// module in pixels. In a print-size mode the module given takes no part.
void ChoosePrintSize(TDrawParams& params, int module, double barcodeWidth, double barcodeHeight, int hdpi, int vdpi) {
    // Example: a width of 30 mm wins over any height and selects fit-width at the horizontal
    // resolution; CalculateGeometry derives the module from it.
    params.Module = module;
    params.PrintSizeMode = PrintSizeNone;
    if (barcodeWidth > 0) {
        params.PrintSizeMode = PrintSizeFitWidth;
        params.PrintSizeValue = barcodeWidth;
        params.PrintSizeDPI = hdpi;
    } else if (barcodeHeight > 0) {
        params.PrintSizeMode = PrintSizeFitHeight;
        params.PrintSizeValue = barcodeHeight;
        params.PrintSizeDPI = vdpi;
    }
    // Module 1 passes DrawToArea's positive-module check; CalculateGeometry replaces it.
    if (params.PrintSizeMode != PrintSizeNone)
        params.Module = 1;
}

} // namespace

// Draws on the printer's canvas at a position in millimetres, the module given in pixels or
// derived from a physical width or height.
TEncodeResult TBarcode2D::PrintArea(TCoreWorkArea& area, TDrawParams params, double left, double top, int module,
                                    double barcodeWidth, double barcodeHeight) {
    TPrinter& printer = Printer();
    if (!printer.Printing()) {
        // Painting outside a document would paint on nothing and pass for printed.
        String name = printer.DestinationName();
        if (name.empty())
            name = printer.PrinterName();
        throw EInvalidOperation(u"The printer \"%s\" has no document open: print the barcode between its BeginDoc "
                                u"and EndDoc",
                                {name});
    }
    TCanvas& canvas = printer.Canvas();
    const TPoint dpi = printer.Resolution();
    params.Canvas = &canvas;
    params.HDPI = dpi.X;
    params.VDPI = dpi.Y;
    // Millimetres become device pixels at the printer's resolution on each axis.
    params.Left = MillimetresToDevice(left, dpi.X);
    params.Top = MillimetresToDevice(top, dpi.Y);
    ChoosePrintSize(params, module, barcodeWidth, barcodeHeight, dpi.X, dpi.Y);
    // The mapping is saved and set to MM_TEXT so one logical unit is one device pixel; the guard
    // restores it and drops the area's canvas pointer, even when drawing throws.
    const TSavedMapMode saved = SaveMapMode(canvas);
    const TScopeExit restore([&] {
        area.WCanvas = nullptr;
        RestoreMapMode(canvas, saved);
    });
    canvas.SetMapMode(MM_TEXT);
    return DrawToArea(area, params);
}

// Returns the result code; the error events fire as for DrawTo.
int TBarcode2D::Print(double left, double top, int module, int angle, double barcodeWidth, double barcodeHeight) {
    return PrintArea(WorkArea(), OutputParams(module, angle, nullptr, 0, 0, 0, 0), left, top, module, barcodeWidth,
                     barcodeHeight)
        .Code();
}

int TBarcode2D::Print(const String& barcode, double left, double top, int module, int angle, double barcodeWidth,
                      double barcodeHeight) {
    return PrintArea(*NewWorkArea(), WithText(OutputParams(module, angle, nullptr, 0, 0, 0, 0), barcode), left, top,
                     module, barcodeWidth, barcodeHeight)
        .Code();
}

int TBarcode2D::Print(const AnsiString& data, double left, double top, int module, int angle, double barcodeWidth,
                      double barcodeHeight) {
    return PrintArea(*NewWorkArea(), WithData(OutputParams(module, angle, nullptr, 0, 0, 0, 0), data), left, top,
                     module, barcodeWidth, barcodeHeight)
        .Code();
}

// Measures in millimetres what a print would take, with no open document needed; resolutions above
// 0 replace the printer's.
TEncodeResult TBarcode2D::PrintSizeArea(TCoreWorkArea& area, TDrawParams params, double& width, double& height,
                                        double& symbolWidth, double& symbolHeight, int module, double barcodeWidth,
                                        double barcodeHeight, int hdpi, int vdpi) {
    TPrinter& printer = Printer();
    TCanvas& canvas = printer.Canvas();
    const TPoint dpi = printer.Resolution();
    params.HDPI = hdpi > 0 ? hdpi : dpi.X;
    params.VDPI = vdpi > 0 ? vdpi : dpi.Y;
    ChoosePrintSize(params, module, barcodeWidth, barcodeHeight, params.HDPI, params.VDPI);
    // Measured under the same MM_TEXT mapping PrintArea draws with; the guard restores the
    // canvas's mapping.
    const TSavedMapMode saved = SaveMapMode(canvas);
    const TScopeExit restore([&] { RestoreMapMode(canvas, saved); });
    canvas.SetMapMode(MM_TEXT);
    int w = 0, h = 0, sw = 0, sh = 0;
    // MeasureArea gets the module ChoosePrintSize chose, 1 in a print-size mode.
    const TEncodeResult result = MeasureArea(area, params, params.Module, w, h, sw, sh);
    if (result.Ok()) {
        // Converted back at the resolutions PrepareWorkArea settled on.
        width = DeviceToMillimetres(w, area.WCanvasHDPI);
        height = DeviceToMillimetres(h, area.WCanvasVDPI);
        symbolWidth = DeviceToMillimetres(sw, area.WCanvasHDPI);
        symbolHeight = DeviceToMillimetres(sh, area.WCanvasVDPI);
    }
    return result;
}

// Outputs are written only on success; on failure they keep their previous values.
int TBarcode2D::PrintSize(double& width, double& height, double& symbolWidth, double& symbolHeight, int module,
                          int angle, double barcodeWidth, double barcodeHeight, int hdpi, int vdpi) {
    return PrintSizeArea(WorkArea(), OutputParams(module, angle, nullptr, 0, 0, 0, 0), width, height, symbolWidth,
                         symbolHeight, module, barcodeWidth, barcodeHeight, hdpi, vdpi)
        .Code();
}

int TBarcode2D::PrintSize(const String& barcode, double& width, double& height, double& symbolWidth,
                          double& symbolHeight, int module, int angle, double barcodeWidth, double barcodeHeight,
                          int hdpi, int vdpi) {
    return PrintSizeArea(*NewWorkArea(), WithText(OutputParams(module, angle, nullptr, 0, 0, 0, 0), barcode), width,
                         height, symbolWidth, symbolHeight, module, barcodeWidth, barcodeHeight, hdpi, vdpi)
        .Code();
}

int TBarcode2D::PrintSize(const AnsiString& data, double& width, double& height, double& symbolWidth,
                          double& symbolHeight, int module, int angle, double barcodeWidth, double barcodeHeight,
                          int hdpi, int vdpi) {
    return PrintSizeArea(*NewWorkArea(), WithData(OutputParams(module, angle, nullptr, 0, 0, 0, 0), data), width,
                         height, symbolWidth, symbolHeight, module, barcodeWidth, barcodeHeight, hdpi, vdpi)
        .Code();
}

} // namespace vgl
