/*
 * Implements TfrxBarcode: property registration, encoding through the barcode encoder, and
 * painting. MakeData is the single encoding step: it clamps the ratio, recomputes FModules and
 * replaces FText with the encoded text. GetWidth and DrawBarcode both call it first, so every
 * width query or drawing re-encodes. DrawBarcode maps code units onto the target through the local
 * CodeSpace and fills one rectangle per pattern element. It then lays out the human-readable text,
 * either as EAN/UPC digit groups positioned by element edges or as centred text groups, and stores
 * the resulting bar height in FHeight.
 */
#include "report/model/barcode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

// Checksum, CheckSumMethod and Typ get defaults equal to the field initialisers in the header
// (false, csmModulo10, bcCodeEAN13); the two colour properties are typed through ColorTypeInfo.
VGL_DEFINE_CLASS(TfrxBarcode) {
    b.Property(u"Angle", &TfrxBarcode::GetAngle, &TfrxBarcode::SetAngle);
    b.Property(u"Checksum", &TfrxBarcode::GetCheckSum, &TfrxBarcode::SetCheckSum).Default(false);
    b.Property(u"CheckSumMethod", &TfrxBarcode::GetCheckSumMethod, &TfrxBarcode::SetCheckSumMethod)
        .Default(csmModulo10);
    b.Property(u"Color", &TfrxBarcode::GetColor, &TfrxBarcode::SetColor).Type(ColorTypeInfo());
    b.Property(u"ColorBar", &TfrxBarcode::GetColorBar, &TfrxBarcode::SetColorBar).Type(ColorTypeInfo());
    b.Property(u"Height", &TfrxBarcode::GetHeight, &TfrxBarcode::SetHeight);
    b.Property(u"Modul", &TfrxBarcode::GetModul, &TfrxBarcode::SetModul);
    b.Property(u"Ratio", &TfrxBarcode::GetRatio, &TfrxBarcode::SetRatio);
    b.Property(u"Text", &TfrxBarcode::GetText, &TfrxBarcode::SetText);
    b.Property(u"Typ", &TfrxBarcode::GetTyp, &TfrxBarcode::SetTyp).Default(bcCodeEAN13);
}

// The font's Height later sets the text band in DrawBarcode as 2 minus Height; with a Height of
// -12 the text band is 14 units.
TfrxBarcode::TfrxBarcode(TComponent* owner) : TComponent(owner), FFont(std::make_unique<TFont>()) {
    FFont->SetName(u"Arial");
    FFont->SetPixelsPerInch(96);
    FFont->SetSize(9);
}

TfrxBarcode::~TfrxBarcode() = default;

// Overwrites any module width already set, so calling SetTyp after SetModul discards that Modul.
void TfrxBarcode::SetTyp(TfrxBarcodeType value) {
    FTyp = value;
    FModul = value == bcCodeUSPSIntelligentMail ? 3 : 1;
}

AnsiString TfrxBarcode::MakeData() {
    // The ratio is clamped and written back before the modules are derived, because the element
    // sizes depend on it; the stored Ratio can therefore change here.
    FRatio = ClampBarcodeRatio(FTyp, FRatio);
    FModules = BarcodeModules(FModul, FRatio);
    TBarcodeEncoding encoding = EncodeBarcode(FTyp, FText, FCheckSum, FCheckSumMethod);
    FText = std::move(encoding.Text);
    return std::move(encoding.Pattern);
}

// The extra 2 units are the narrow space DrawBarcode adds at each end of the pattern on a
// recording canvas.
int TfrxBarcode::GetWidth() {
    const AnsiString pattern = MakeData();
    return 2 + BarcodePatternWidth(pattern, FModules);
}

// A source of any other class goes to TComponent::Assign. The font and FModules are not copied;
// FModules is rebuilt by the next MakeData.
void TfrxBarcode::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TfrxBarcode*>(source);
    if (!other) {
        TComponent::Assign(source);
        return;
    }
    FHeight = other->FHeight;
    FText = other->FText;
    FTop = other->FTop;
    FLeft = other->FLeft;
    FModul = other->FModul;
    FRatio = other->FRatio;
    FTyp = other->FTyp;
    FCheckSum = other->FCheckSum;
    FAngle = other->FAngle;
    FColor = other->FColor;
    FColorBar = other->FColorBar;
    FCheckSumMethod = other->FCheckSumMethod;
}

namespace {

// Maps the code's own units (x along the code from its start, y across it from the bar tops)
// onto a target: rotated counter-clockwise by the angle, moved so that the rotated code box
// starts at (0, 0), scaled and placed at an origin.
class CodeSpace {
public:
    CodeSpace(double angle, double along, double across) {
        // Normalises into [0, 360) for negative angles too: -90 gives fmod -90, plus 360 is 270.
        const double a = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
        // Exact quarter turns use exact cosine and sine, so the box and pixel edges carry no
        // rounding error and Fill can use FillRect.
        if (a == 0 || a == 90 || a == 180 || a == 270) {
            FQuarter = true;
            FCos = a == 0 ? 1 : a == 180 ? -1 : 0;
            FSin = a == 90 ? 1 : a == 270 ? -1 : 0;
        } else {
            FCos = std::cos(a * std::numbers::pi / 180);
            FSin = std::sin(a * std::numbers::pi / 180);
        }
        // The minimum and maximum start at 0, which counts the corner (0, 0). At 90 degrees Rx = y
        // and Ry = -x, so the box is across wide and along high. OffY = along, so the code's start
        // lands at the bottom and the code runs upward.
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (auto [x, y] : {std::pair{along, 0.0}, std::pair{0.0, across}, std::pair{along, across}}) {
            const double rx = Rx(x, y), ry = Ry(x, y);
            minX = std::min(minX, rx), minY = std::min(minY, ry);
            maxX = std::max(maxX, rx), maxY = std::max(maxY, ry);
        }
        FOffX = -minX, FOffY = -minY;
        FBoxW = maxX - minX, FBoxH = maxY - minY;
    }
    // Must be called before X, Y or Fill; until then the origin is 0 and the scale is 1.
    void Place(double originX, double originY, double scaleX, double scaleY) {
        FOriginX = originX, FOriginY = originY, FScaleX = scaleX, FScaleY = scaleY;
    }
    bool Quarter() const { return FQuarter; }
    double BoxWidth() const { return FBoxW; }
    double BoxHeight() const { return FBoxH; }
    double X(double x, double y) const { return FOriginX + (Rx(x, y) + FOffX) * FScaleX; }
    double Y(double x, double y) const { return FOriginY + (Ry(x, y) + FOffY) * FScaleY; }

    // Fills the code rectangle [x0, x1) × [y0, y1): an exact pixel rectangle at quarter turns,
    // a polygon otherwise.
    void Fill(TCanvas& canvas, TColor color, double x0, double y0, double x1, double y1) const {
        // A clNone colour or an empty or inverted rectangle paints nothing, which also drops
        // elements when the bar height is 0.
        if (color == clNone || x1 <= x0 || y1 <= y0)
            return;
        const double xs[4] = {X(x0, y0), X(x1, y0), X(x1, y1), X(x0, y1)};
        const double ys[4] = {Y(x0, y0), Y(x1, y0), Y(x1, y1), Y(x0, y1)};
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(color);
        // At quarter turns the rectangle is built from the rounded extreme corners, so
        // neighbouring elements share their edges exactly.
        if (FQuarter) {
            canvas.FillRect(
                Rect(int(std::lround(*std::min_element(xs, xs + 4))), int(std::lround(*std::min_element(ys, ys + 4))),
                     int(std::lround(*std::max_element(xs, xs + 4))), int(std::lround(*std::max_element(ys, ys + 4)))));
            return;
        }
        // The pen is cleared so that no outline widens a rotated element.
        canvas.Pen().SetStyle(psClear);
        TPoint points[4];
        for (int k = 0; k < 4; ++k)
            points[k] = Point(int(std::lround(xs[k])), int(std::lround(ys[k])));
        canvas.Polygon(points);
    }

private:
    double Rx(double x, double y) const { return x * FCos + y * FSin; }
    double Ry(double x, double y) const { return -x * FSin + y * FCos; }

    bool FQuarter = false;
    double FCos = 1, FSin = 0, FOffX = 0, FOffY = 0, FBoxW = 0, FBoxH = 0;
    double FOriginX = 0, FOriginY = 0, FScaleX = 1, FScaleY = 1;
};

bool IsEanUpc(TfrxBarcodeType type) {
    return type == bcCodeEAN8 || type == bcCodeEAN13 || type == bcCodeUPC_A || type == bcCodeUPC_E0 ||
           type == bcCodeUPC_E1;
}

// The groups of the human-readable text, each with its width in code units.
std::vector<String> TextGroups(TfrxBarcodeType type, const AnsiString& text) {
    if (BarcodeTypeIsCode128(type))
        return {AnsiToString(Code128DisplayText(text))};
    if (type == bcCodeCodabar)
        return {AnsiToString(CodabarDisplayText(text))};
    // ITF-14 of exactly 14 characters shows five groups: 1, 2, 5, 5 and 1 characters. Any other
    // length falls through to one group.
    if (type == bcCode_ITF_14 && text.size() == 14)
        return {AnsiToString(text.substr(0, 1)), AnsiToString(text.substr(1, 2)), AnsiToString(text.substr(3, 5)),
                AnsiToString(text.substr(8, 5)), AnsiToString(text.substr(13, 1))};
    return {AnsiToString(text)};
}

// One group of EAN or UPC digits over its box: inside the code from the start of one pattern
// element to the start of another, or one digit cell of 7 modules before or after the code.
struct DigitGroup {
    // First and Count index the encoded text. FromElement and ToElement are pattern element
    // indices, read only for Inside groups.
    std::size_t First, Count; // characters of the text
    enum { Inside, Before, After } Where;
    std::size_t FromElement = 0, ToElement = 0; // pattern elements, for Inside
};

// The groups of an encoded EAN or UPC text. A left-half box starts after the start guard and
// ends with the last bar of its digits; a right-half box starts at the last space of the centre
// guard, so both cover exactly the bars of their digits whatever the element widths.
std::vector<DigitGroup> EanDigitGroups(TfrxBarcodeType type, std::size_t textLength) {
    // Indices count pattern elements, four per digit. For EAN-13 the 3-element start guard plus 6
    // digits give 27. The right box starts at 31, the last space of the 5-element centre guard,
    // and 24 elements later ends at 55.
    switch (type) {
    case bcCodeEAN8:
        return {{0, 4, DigitGroup::Inside, 3, 19}, {4, 4, DigitGroup::Inside, 23, 39}};
    case bcCodeEAN13:
        return {{0, 1, DigitGroup::Before}, {1, 6, DigitGroup::Inside, 3, 27}, {7, 6, DigitGroup::Inside, 31, 55}};
    case bcCodeUPC_A:
        return {{0, 1, DigitGroup::Before},
                {1, 5, DigitGroup::Inside, 7, 27},
                {6, 5, DigitGroup::Inside, 31, 51},
                {11, 1, DigitGroup::After}};
    case bcCodeUPC_E0:
    case bcCodeUPC_E1:
        // UPC-E gets its trailing digit group only when the text holds more than six characters.
        if (textLength > 6)
            return {{0, 6, DigitGroup::Inside, 3, 27}, {6, 1, DigitGroup::After}};
        return {{0, 6, DigitGroup::Inside, 3, 27}};
    default:
        return {};
    }
}

} // namespace

void TfrxBarcode::DrawBarcode(TCanvas& canvas, const TRect& rect, bool drawDirectly, double hScale, double vScale,
                              bool showText) {
    AnsiString pattern = MakeData();
    const int width = 2 + BarcodePatternWidth(pattern, FModules);
    const double a = std::fmod(std::fmod(FAngle, 360.0) + 360.0, 360.0);
    // Any angle other than 0 or 180, including 45, takes the rectangle's height as the length
    // along the code.
    const bool vertical = a != 0 && a != 180;
    const double along = vertical ? rect.Height() : rect.Width();
    const double across = vertical ? rect.Width() : rect.Height();
    if (along <= 0 || across <= 0)
        return;
    // For example, a pattern width of 97 units in a 194-pixel-wide rectangle gives scale 2; a
    // height of 100 then gives fullHeight 50.
    const double scale = along / width;
    const int fullHeight = int(std::lround(across / scale));
    const int textHeight = 2 - FFont->GetHeight();
    int barHeight = fullHeight;
    if (showText)
        barHeight -= IsEanUpc(FTyp) ? textHeight / 2 : textHeight + 2;
    if (FTyp == bcCodeUSPSIntelligentMail)
        barHeight -= barHeight % 3;
    FHeight = barHeight;

    // EAN-13 and UPC-A show their first digit 8 modules before the code, UPC-A and UPC-E their
    // last digit after it: at quarter turns the drawing reaches that far beyond the rectangle,
    // into the room the barcode view keeps there.
    const bool quarter = a == 0 || a == 90 || a == 180 || a == 270;
    const bool digitsOutside = showText && quarter && IsEanUpc(FTyp);
    // FModules[0] is the narrow module. EAN-13 has a lead only, EAN-8 has neither, and UPC-E has a
    // trail only.
    const double lead = digitsOutside && (FTyp == bcCodeEAN13 || FTyp == bcCodeUPC_A) ? 8.0 * FModules[0] : 0;
    const double trail = digitsOutside && FTyp != bcCodeEAN13 && FTyp != bcCodeEAN8 ? 9.0 * FModules[0] : 0;
    TRect area = rect;
    const int leadPixels = int(std::lround(lead * scale)), trailPixels = int(std::lround(trail * scale));
    // Widens the destination on the side where the rotated code starts or ends; at 90 degrees the
    // code runs upward, so the lead goes at the bottom.
    if (a == 0)
        area.Left -= leadPixels, area.Right += trailPixels;
    else if (a == 180)
        area.Left -= trailPixels, area.Right += leadPixels;
    else if (a == 90)
        area.Top -= trailPixels, area.Bottom += leadPixels;
    else if (a == 270)
        area.Top -= leadPixels, area.Bottom += trailPixels;

    CodeSpace space(FAngle, lead + width + trail, fullHeight);
    std::unique_ptr<TMetafile> metafile;
    std::unique_ptr<TMetafileCanvas> metafileCanvas;
    TCanvas* target = &canvas;
    if (drawDirectly) {
        // Draws directly in device pixels with one uniform scale. Otherwise the metafile is the
        // rotated box times hScale and vScale, and it is stretched into the area later.
        space.Place(area.Left, area.Top, scale, scale);
    } else {
        metafile = std::make_unique<TMetafile>(int(std::ceil(space.BoxWidth() * hScale)),
                                               int(std::ceil(space.BoxHeight() * vScale)));
        metafileCanvas = std::make_unique<TMetafileCanvas>(*metafile);
        target = metafileCanvas.get();
        space.Place(0, 0, hScale, vScale);
    }
    // On a recording canvas the code gets a narrow space at both ends (the 2 units of Width).
    const bool framed = dynamic_cast<TMetafileCanvas*>(target) != nullptr;
    if (framed)
        pattern = "0" + pattern + "0";

    // A text band taller than the space leaves a negative bar height; clamping it to 0 makes Fill
    // skip the elements.
    const int bars = std::max(barHeight, 0);
    std::vector<double> edges; // the start of every element along the code, and the end
    edges.reserve(pattern.size() + 1);
    double x = lead;
    for (char c : pattern) {
        edges.push_back(x);
        const TBarcodeElement e = BarcodePatternElement(c);
        const double w = FModules[e.Size];
        double top = 0, bottom = bars;
        switch (e.Kind) {
        case TBarcodeElementKind::Space:
        case TBarcodeElementKind::Bar:
            break;
        case TBarcodeElementKind::ShortBar:
            // The divisions are integer: with 48 units a short bar starts at 48 - 19 = 29, and a
            // tracker spans 16 to 32.
            top = bars - bars * 2 / 5;
            break;
        case TBarcodeElementKind::Tracker:
            top = bars / 3, bottom = bars * 2 / 3;
            break;
        case TBarcodeElementKind::Ascender:
            bottom = bars * 2 / 3;
            break;
        case TBarcodeElementKind::Descender:
            top = bars / 3;
            break;
        }
        // Spaces are painted over the full bar height in the background colour, so a background of
        // clNone leaves them unpainted.
        if (e.Kind == TBarcodeElementKind::Space)
            space.Fill(*target, FColor, x, 0, x + w, bars);
        else
            space.Fill(*target, FColorBar, x, top, x + w, bottom);
        x += w;
    }
    edges.push_back(x);

    if (showText && !FText.empty()) {
        TFont& font = target->Font();
        font.Assign(*FFont);
        // The orientation is in tenths of a degree and follows the bars' angle.
        font.SetOrientation(int(std::lround(FAngle * 10)));
        // Text is measured at the font's own size, in the code's units; drawn directly onto a
        // device it scales with the code.
        auto measure = [&](const String& s) { return double(target->TextWidth(s)); };
        auto startText = [&] {
            if (drawDirectly)
                font.SetHeight(int(std::lround(FFont->GetHeight() * scale)));
            target->Brush().SetStyle(bsClear);
            target->SetBkMode(TRANSPARENT);
        };
        auto out = [&](double tx, double ty, const String& s) {
            target->TextOut(int(std::lround(space.X(tx, ty))), int(std::lround(space.Y(tx, ty))), s);
        };
        if (IsEanUpc(FTyp)) {
            // Each group over a box in the space colour, its digits spread evenly over the box.
            const String text = AnsiToString(FText);
            const double ty = fullHeight - textHeight;
            // On a framed canvas the added end spaces shift every element index by one.
            const std::size_t first = framed ? 1 : 0;
            const double codeStart = edges[first], codeEnd = edges[edges.size() - 1 - first];
            const double cell = 7.0 * FModules[0];
            struct Placed {
                double Left, Right;
                String Digits;
                std::vector<double> Widths;
            };
            std::vector<Placed> placed;
            for (const DigitGroup& g : EanDigitGroups(FTyp, text.size())) {
                // A group is skipped when the text is shorter than the group or the pattern has
                // too few elements.
                if (g.First + g.Count > text.size() || first + g.ToElement >= edges.size())
                    continue;
                Placed p;
                switch (g.Where) {
                case DigitGroup::Inside:
                    p.Left = edges[first + g.FromElement], p.Right = edges[first + g.ToElement];
                    break;
                case DigitGroup::Before:
                    // The leading cell starts 8 modules before the code and spans 7, leaving one
                    // module of gap; the trailing cell starts one module after the code's end.
                    p.Left = codeStart - lead, p.Right = codeStart - lead + cell;
                    break;
                case DigitGroup::After:
                    p.Left = codeEnd + FModules[0], p.Right = codeEnd + FModules[0] + cell;
                    break;
                }
                // Groups outside the code are positioned first but dropped unless digitsOutside
                // holds, that is, except at quarter turns.
                if (g.Where != DigitGroup::Inside && !digitsOutside)
                    continue;
                p.Digits = text.substr(g.First, g.Count);
                for (char16_t c : p.Digits)
                    p.Widths.push_back(measure(String(1, c)));
                placed.push_back(std::move(p));
            }
            // All boxes are filled before any text, so a later box never paints over digits.
            for (const Placed& p : placed)
                space.Fill(*target, FColor, p.Left, ty, p.Right, fullHeight);
            startText();
            for (const Placed& p : placed) {
                // Digits sit in equal steps centred within the box: a 42-unit box with 6 digits
                // gives step 7, and digit k is centred at Left + 7k + 3.5.
                const double step = (p.Right - p.Left) / double(p.Digits.size());
                for (std::size_t k = 0; k < p.Digits.size(); ++k)
                    out(p.Left + step * (double(k) + 0.5) - p.Widths[k] / 2, ty, String(1, p.Digits[k]));
            }
        } else {
            const std::vector<String> groups = TextGroups(FTyp, FText);
            std::vector<double> widths;
            double total = 0;
            for (const String& g : groups)
                total += widths.emplace_back(measure(g));
            // Groups are separated by 5% of their summed widths. For five ITF-14 groups totalling
            // 100 the gap is 5 and the total becomes 120, centred over the code.
            const double gap = groups.size() > 1 ? 0.05 * total : 0;
            total += gap * double(groups.size() - 1);
            startText();
            double tx = lead + (width - total) / 2;
            const double ty = bars + 2;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                out(tx, ty, groups[g]);
                tx += widths[g] + gap;
            }
        }
    }

    if (metafile) {
        // Destroying the canvas ends the recording before the metafile is drawn. The clip and the
        // SaveState/RestoreState pair keep the stretched drawing inside the area and restore the
        // caller's clip.
        metafileCanvas.reset();
        canvas.SaveState();
        canvas.IntersectClipRect(area);
        canvas.StretchDraw(area, *metafile);
        canvas.RestoreState();
    }
}

} // namespace vgl
