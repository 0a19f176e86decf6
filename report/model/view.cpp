/*
 * Implements the base of visible report objects and the small types around them. A view owns a
 * frame and a fill whose kind can change, keeps a dataset link, and carries a hyperlink and a tag
 * string. Drawing is split: BeginDraw caches the canvas, scales, offsets and device rectangle in
 * fields, and every Draw* helper reads those fields, so BeginDraw must run first. During printing,
 * BeforePrint saves the tag and the hyperlink value, GetData expands bracketed expressions in them
 * and loads data links, and AfterPrint puts the saved text back. AppendDiff writes only the
 * attributes that differ from another view.
 */
#include "report/model/view.h"

#include <cmath>
#include <typeinfo>
#include <utility>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/data_links.h"
#include "report/foundation/raster_drawing.h"
#include "report/foundation/utilities.h"
#include "report/foundation/vector_canvas.h"
#include "report/foundation/xml_escaping.h"
#include "report/model/component_editors.h"
#include "report/model/data_set.h"
#include "report/model/report.h"

namespace vgl {

// The names are listed in the order of the enum values; reflection maps each name to the value at
// the same position.
VGL_DEFINE_ENUM(TfrxShiftMode, u"smDontShift", u"smAlways", u"smWhenOverlapped")
VGL_DEFINE_ENUM(TfrxVisibilityType, u"vsPreview", u"vsExport", u"vsPrint")
VGL_DEFINE_SET(TfrxVisibilityTypes, TfrxVisibilityType)
VGL_DEFINE_ENUM(TfrxProcessAtMode, u"paDefault", u"paReportFinished", u"paReportPageFinished", u"paPageFinished",
                u"paColumnFinished", u"paDataFinished", u"paGroupFinished", u"paCustom")
VGL_DEFINE_ENUM(TfrxStretchMode, u"smDontStretch", u"smActualHeight", u"smMaxHeight")
VGL_DEFINE_ENUM(TfrxInteractiveHighlightEvent, u"ihNone", u"ihClick", u"ihEnter", u"ieLeave")
VGL_DEFINE_ENUM(TfrxFormatKind, u"fkText", u"fkNumeric", u"fkDateTime", u"fkBoolean")

VGL_DEFINE_CLASS(TfrxObjectProcessing) {
    b.Property(u"ProcessAt", &TfrxObjectProcessing::ProcessAt, &TfrxObjectProcessing::SetProcessAt).Default(paDefault);
    b.Property(u"GroupLevel", &TfrxObjectProcessing::GroupLevel, &TfrxObjectProcessing::SetGroupLevel).Default(0);
}

// Printable is not stored because it only mirrors vsPrint in Visibility, which is stored. The
// position and size are written only when the component's Is*Stored tests allow it.
VGL_DEFINE_CLASS(TfrxView) {
    b.Property(u"Anchors", &TfrxComponent::Anchors, &TfrxComponent::SetAnchors).Default(TfrxAnchors{fraLeft, fraTop});
    b.Property(u"AllowMirrorMode", &TfrxComponent::AllowMirrorMode, &TfrxComponent::SetAllowMirrorMode).Default(false);
    b.Property(u"Align", &TfrxView::GetAlign, &TfrxView::SetAlign).Default(baNone);
    b.Property(u"AllowVectorExport", &TfrxView::AllowVectorExport, &TfrxView::SetAllowVectorExport);
    b.Property(u"Printable", &TfrxView::Printable, &TfrxView::SetPrintable).Stored(false);
    b.Property(u"ShiftMode", &TfrxView::ShiftMode, &TfrxView::SetShiftMode).Default(smAlways);
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft).Stored(&TfrxComponent::IsLeftStored);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop).Stored(&TfrxComponent::IsTopStored);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth).Stored(&TfrxComponent::IsWidthStored);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight).Stored(&TfrxComponent::IsHeightStored);
    b.Property(u"GroupIndex", &TfrxComponent::GroupIndex, &TfrxComponent::SetGroupIndex).Default(0);
    b.Property(u"Editable", &TfrxComponent::Editable, &TfrxComponent::SetEditable).Default(TfrxEditableRights{});
    b.Property(u"Restrictions", &TfrxComponent::Restrictions, &TfrxComponent::SetRestrictions)
        .Default(TfrxRestrictions{});
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    b.Property(u"OnAfterData", &TfrxReportComponent::OnAfterData);
    b.Property(u"OnAfterPrint", &TfrxReportComponent::OnAfterPrint);
    b.Property(u"OnBeforePrint", &TfrxReportComponent::OnBeforePrint);
    b.Property(u"OnContentChanged", &TfrxReportComponent::OnContentChanged);
    b.Property(u"OnMouseEnter", &TfrxView::OnMouseEnter);
    b.Property(u"OnMouseLeave", &TfrxView::OnMouseLeave);
    b.Property(u"OnMouseDown", &TfrxView::OnMouseDown);
    b.Property(u"OnMouseMove", &TfrxView::OnMouseMove);
    b.Property(u"OnMouseUp", &TfrxView::OnMouseUp);
    b.Property(u"OnPreviewClick", &TfrxReportComponent::OnPreviewClick);
    b.Property(u"OnPreviewDblClick", &TfrxReportComponent::OnPreviewDblClick);
    b.Property(u"Hyperlink", &TfrxView::Hyperlink, &TfrxView::SetHyperlink);
    b.Property(u"Hint", &TfrxView::Hint, &TfrxView::SetHint);
    b.Property(u"ShowHint", &TfrxView::ShowHint, &TfrxView::SetShowHint).Default(false);
    b.Property(u"Visibility", &TfrxView::Visibility, &TfrxView::SetVisibility)
        .Default(TfrxVisibilityTypes{vsPreview, vsExport, vsPrint});
}

VGL_DEFINE_CLASS(TfrxStretcheable) {
    b.Property(u"StretchMode", &TfrxStretcheable::StretchMode, &TfrxStretcheable::SetStretchMode)
        .Default(smDontStretch);
    b.Property(u"CanShrink", &TfrxStretcheable::CanShrink, &TfrxStretcheable::SetCanShrink).Default(false);
}

VGL_DEFINE_CLASS(TfrxHighlight) {
    b.Property(u"Active", &TfrxHighlight::Active, &TfrxHighlight::SetActive).Stored(false);
    b.Property(u"ApplyFont", &TfrxHighlight::ApplyFont, &TfrxHighlight::SetApplyFont).Default(true);
    b.Property(u"ApplyFill", &TfrxHighlight::ApplyFill, &TfrxHighlight::SetApplyFill).Default(true);
    b.Property(u"ApplyFrame", &TfrxHighlight::ApplyFrame, &TfrxHighlight::SetApplyFrame).Default(false);
    b.Property(u"Font", &TfrxHighlight::Font, &TfrxHighlight::SetFont);
    // Color is not stored because it is read from and written to the fill, which is stored through
    // FillType and Fill.
    b.Property(u"Color", &TfrxHighlight::Color, &TfrxHighlight::SetColor).Type(ColorTypeInfo()).Stored(false);
    b.Property(u"Condition", &TfrxHighlight::Condition, &TfrxHighlight::SetCondition);
    b.Property(u"InteractiveType", &TfrxHighlight::InteractiveType, &TfrxHighlight::SetInteractiveType).Default(ihNone);
    b.Property(u"FillType", &TfrxHighlight::FillType, &TfrxHighlight::SetFillType).Default(ftBrush);
    b.Property(u"Fill", &TfrxHighlight::Fill, &TfrxHighlight::SetFill);
    b.Property(u"Frame", &TfrxHighlight::Frame, &TfrxHighlight::SetFrame);
    b.Property(u"Visible", &TfrxHighlight::Visible, &TfrxHighlight::SetVisible).Default(true);
}
VGL_DEFINE_CLASS(TfrxHighlightCollection) {}

VGL_DEFINE_CLASS(TfrxFormat) {
    b.Property(u"DecimalSeparator", &TfrxFormat::DecimalSeparator);
    b.Property(u"ThousandSeparator", &TfrxFormat::ThousandSeparator);
    b.Property(u"FormatStr", &TfrxFormat::FormatStr);
    b.Property(u"Kind", &TfrxFormat::Kind).Default(fkText);
}
VGL_DEFINE_CLASS(TfrxFormatCollection) {}

namespace {

// Only these three variant types count as text. Everything else reaches the caller's VarToStr
// unquoted.
bool IsTextVariant(const Variant& v) {
    const TVarType t = v.VType();
    return t == varString || t == varUString || t == varOleStr;
}

} // namespace

// A source of any other class is ignored; the base Assign is not called.
void TfrxObjectProcessing::Assign(const TPersistent* source) {
    if (const auto* s = dynamic_cast<const TfrxObjectProcessing*>(source)) {
        FProcessAt = s->FProcessAt;
        FGroupLevel = s->FGroupLevel;
    }
}

String ScriptStringLiteral(const String& text, const String& language) {
    String r;
    if (SameText(language, u"DoveziVorude")) {
        r = u"'";
        for (Char c : text) {
            if (c == u'\'')
                r += u'\'';
            r += c;
        }
        return r + u"'";
    }
    // A backslash is escaped as well, so data ending in one cannot end the literal early.
    r = u"\"";
    for (Char c : text) {
        if (c == u'"' || c == u'\\')
            r += u'\\';
        r += c;
    }
    return r + u"\"";
}

// ---- TfrxView -------------------------------------------------------------------------------

TfrxView::TfrxView(TComponent* owner) : TfrxReportComponent(owner), FFill(std::make_unique<TfrxBrushFill>()) {
    frComponentStyle().Include(csDefaultDiff);
}

TfrxView::~TfrxView() {
    FDataSet.Unlink(this);
}

void TfrxView::SetDataSet(TfrxDataSet* value) {
    FDataSet.Set(value, this);
}

String TfrxView::DataSetName() const {
    return FDataSet.Name();
}

// The name is resolved through the report's FindDataSet. Without a report it is stored with no
// dataset, and BindDataSet tries to resolve it again later.
void TfrxView::SetDataSetName(const String& value) {
    auto* report = CachedCast<TfrxReport>(GetReport());
    FDataSet.SetName(value, report ? report->FindDataSet(nullptr, value) : nullptr, this);
}

void TfrxView::BindDataSet() {
    // Runs at BeforePrint and GetData. It resolves the stored name only when no dataset is linked
    // and a name exists.
    if (!FDataSet.DataSet() && !FDataSet.StoredName().empty())
        SetDataSetName(FDataSet.StoredName());
}

void TfrxView::Notification(TComponent* component, TOperation operation) {
    TfrxReportComponent::Notification(component, operation);
    // Drops the link when the linked component is removed.
    if (operation == opRemove)
        FDataSet.Forget(component);
}

void TfrxView::SetURL(const String& v) {
    if (v.empty())
        return;
    FURL = v;
    // "@12" becomes a page-number link with value "12", and "#top" an anchor link with value
    // "top"; the value after the prefix is capped at 254 characters. Any other text is a URL kept
    // whole. An empty value leaves the previous link unchanged.
    if (v[0] == u'@' || v[0] == u'#') {
        FHyperlink->SetKind(v[0] == u'@' ? hkPageNumber : hkAnchor);
        FHyperlink->SetValue(v.substr(1, 254));
    } else {
        FHyperlink->SetKind(hkURL);
        FHyperlink->SetValue(v);
    }
}

void TfrxView::SetFill(TfrxCustomFill* v) {
    if (!v)
        return;
    // The kind is switched before copying so that Assign targets a fill of the same class. A null
    // is ignored.
    SetFillType(FillKindOf(v));
    FFill->Assign(v);
}

void TfrxView::SetFillType(TfrxFillType v) {
    if (FillType() == v)
        return;
    if (auto fill = NewFillOfKind(v))
        FFill = std::move(fill);
    // Only while designing is the report asked to update its inspector after the fill was
    // replaced.
    if (IsDesigning())
        if (TfrxComponent* report = GetReport())
            report->ReportUpdateInspector();
}

// Any fill other than a brush reports bsClear, and SetBrushStyle ignores it.
TBrushStyle TfrxView::BrushStyle() const {
    if (const auto* f = CachedCast<const TfrxBrushFill>(FFill.get()))
        return f->Style();
    return bsClear;
}

void TfrxView::SetBrushStyle(TBrushStyle v) {
    if (auto* f = CachedCast<TfrxBrushFill>(FFill.get()))
        f->SetStyle(v);
}

TColor TfrxView::Color() const {
    if (const auto* f = CachedCast<const TfrxBrushFill>(FFill.get()))
        return f->BackColor();
    if (const auto* f = CachedCast<const TfrxGradientFill>(FFill.get()))
        return f->GetColor();
    if (const auto* f = CachedCast<const TfrxGlassFill>(FFill.get()))
        return f->GetColor();
    return clNone;
}

// Gradient fills are left unchanged, although Color reads their colour.
void TfrxView::SetColor(TColor v) {
    if (auto* f = CachedCast<TfrxBrushFill>(FFill.get()))
        f->SetBackColor(v);
    else if (auto* f = CachedCast<TfrxGlassFill>(FFill.get()))
        f->SetColor(v);
}

void TfrxView::SetPrintable(bool v) {
    // Printable is only the vsPrint member of Visibility.
    if (v)
        FVisibility.Include(vsPrint);
    else
        FVisibility.Exclude(vsPrint);
}

// Example: AbsLeft 10, width 50, scaleX 2, offsetX 5 gives FX 25, FX1 125 and FDX 100. The frame
// width is scaled by the horizontal scale only.
void TfrxView::BeginDraw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                         long double offsetY) {
    FCanvas = &canvas;
    FScaleX = scaleX;
    FScaleY = scaleY;
    FOffsetX = offsetX;
    FOffsetY = offsetY;
    const TRect r = DeviceRect(scaleX, scaleY, offsetX, offsetY);
    FX = r.Left;
    FY = r.Top;
    FX1 = r.Right;
    FY1 = r.Bottom;
    FDX = FX1 - FX;
    FDY = FY1 - FY;
    FFrameWidth = DeviceInt(scaleX * FFrame->Width());
}

TRect TfrxView::DeviceRect(long double scaleX, long double scaleY, long double offsetX, long double offsetY) const {
    const long double left = AbsLeft(), top = AbsTop();
    TRect r = Rect(DeviceInt(offsetX + scaleX * left), DeviceInt(offsetY + scaleY * top),
                   DeviceInt(offsetX + scaleX * (left + Width())), DeviceInt(offsetY + scaleY * (top + Height())));
    // Shadow space is taken off the right and bottom, so the drawn body excludes the shadow. A
    // ShadowWidth of 4 at scale 2 trims 8 px.
    if (FFrame->DropShadow()) {
        r.Right -= DeviceInt(scaleX * FFrame->ShadowWidth());
        r.Bottom -= DeviceInt(scaleY * FFrame->ShadowWidth());
    }
    return r;
}

void TfrxView::DrawBackground() {
    // Skipped with no canvas, or when drawing into a metafile without a request for the fill.
    if (!FCanvas || (FObjAsMetafile && !FDrawFillOnMetaFile))
        return;
    const long double w = FFrame->Width();
    const TfrxFrameTypes typ = FFrame->Typ();
    int left = FX, top = FY, right = FX1, bottom = FY1;
    // The fill reaches under the framed sides: half the scaled width outward on the left and top,
    // and on the right and bottom half plus any odd remainder. A 3-unit frame at scale 2 grows the
    // fill by 3 px on each framed side.
    if (typ.Contains(ftLeft))
        left -= DeviceInt(w * FScaleX / 2);
    if (typ.Contains(ftTop))
        top -= DeviceInt(w * FScaleY / 2);
    if (typ.Contains(ftRight))
        right += DeviceInt(w * FScaleX / 2) + DeviceInt(w * FScaleX) % 2;
    if (typ.Contains(ftBottom))
        bottom += DeviceInt(w * FScaleY / 2) + DeviceInt(w * FScaleY) % 2;
    FFill->Draw(*FCanvas, left, top, right, bottom, FScaleX, FScaleY);
}

void TfrxView::DrawFrame() {
    // The frame is never drawn into a metafile. The component editors' overlay is drawn after it,
    // on the same rectangle.
    if (!FCanvas || FObjAsMetafile)
        return;
    FFrame->Draw(*FCanvas, FX, FY, FX1, FY1, FScaleX, FScaleY);
    if (TfrxComponentEditorsManager* editors = ComponentEditors())
        editors->DrawCustomEditor(*FCanvas, Rect(FX, FY, FX1, FY1));
}

// The scale, offset and colour parameters are ignored; the rectangle comes from the fields of the
// last BeginDraw.
void TfrxView::DrawHighlight(TCanvas& canvas, long double, long double, long double, long double, TColor) {
    canvas.Pen().SetColor(clRed);
    canvas.Pen().SetStyle(psDash);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetStyle(bsClear);
    if (ComponentState().Contains(csDesigning))
        canvas.Rectangle(Rect(FX, FY, FX1, FY1));
    else
        DrawHatchedRect(canvas, FX + 1, FY + 1, FX1 - 1, FY1 - 1, TColor(0xF0CAA6));
    if (!IsDesigning())
        return;
    // The side is the smaller dimension, scaled. Example: width 100, height 20, scaleY 1.5 gives
    // side 30, and a box from FX1−28 to FX1−2 and from FY+2 to FY+28.
    const int side = Height() < Width() ? int(Round(Height() * FScaleY)) : int(Round(Width() * FScaleX));
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    canvas.Pen().SetColor(TColor(0x808080));
    canvas.Pen().SetStyle(psDot);
    const TRect box = Rect(FX1 - side + 2, FY + 2, FX1 - 2, FY + side - 2);
    canvas.Rectangle(box);
    if (IndexTag() != 0) {
        canvas.Font().SetColor(clRed);
        canvas.Brush().SetStyle(bsClear);
        canvas.TextOut(box.Left + 2, box.Top + 1, IntToStr(IndexTag()));
    }
}

// Draws a temporary solid frame of width 1 on all four sides, then hatches one pixel past the
// right and bottom edges.
void TfrxView::Highlighting(TCanvas& canvas, TColor color) {
    TfrxFrame frame;
    frame.SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    frame.SetStyle(fsSolid);
    frame.SetWidth(1);
    frame.SetColor(TColor(color + 0x202020));
    frame.Draw(canvas, FX, FY, FX1, FY1, FScaleX, FScaleY);
    DrawHatchedRect(canvas, FX, FY, FX1 + 1, FY1 + 1, color);
}

void TfrxView::DrawDesignCorners() {
    const TfrxFrameTypes all{ftLeft, ftRight, ftTop, ftBottom};
    // Corners are skipped outside design mode, and when the frame already shows all four sides.
    if (!IsDesigning() || FFrame->Typ() == all)
        return;
    if (TfrxComponent* page = Page(); page && InheritsFromClassName(page, u"TfrxDataPage"))
        return;
    TCanvas& c = *FCanvas;
    const TPenData saved = c.Pen().Data();
    c.Pen().SetData({clBlack, 1, psSolid});
    auto line = [&](int x, int y, int x1, int y1) {
        c.MoveTo(x, y);
        c.LineTo(x1, y1);
    };
    // Short ticks, 3 to 4 px long, along both edges at each of the four corners; the pen is
    // restored after them.
    line(FX, FY, FX, FY + 3);
    line(FX, FY, FX + 4, FY);
    line(FX, FY1, FX, FY1 - 3);
    line(FX, FY1, FX + 4, FY1);
    line(FX1, FY, FX1 - 3, FY);
    line(FX1, FY, FX1, FY + 4);
    line(FX1, FY1, FX1 - 3, FY1);
    line(FX1, FY1, FX1, FY1 - 4);
    c.Pen().SetData(saved);
}

// BeginDraw must come first because every later step reads its fields. The background is drawn
// before the frame so the frame lines stay on top of the fill.
void TfrxView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX, long double offsetY) {
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    DrawDesignCorners();
    DrawFrame();
}

// Both vector paths below call this, so a subclass that overrides it changes what they record.
void TfrxView::DrawClipped(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                           long double offsetY) {
    Draw(canvas, scaleX, scaleY, offsetX, offsetY);
}

std::unique_ptr<TMetafile> TfrxView::GetVectorGraphic(bool drawFill) {
    // The headless screen is 96 dpi: the display scale is 1.
    const int extra = InheritsFromClassName(this, u"TfrxShapeView") ? 1 : 0;
    // At scale 1 the metafile is the object's size, at least 1 px each way; shape views get one
    // extra pixel each way.
    const int w = std::max(DeviceInt(Width()) + extra, 1);
    const int h = std::max(DeviceInt(Height()) + extra, 1);
    auto metafile = std::make_unique<TMetafile>(w, h);
    FObjAsMetafile = true;
    FDrawFillOnMetaFile = drawFill;
    // The scope guard resets the metafile flags and the cached canvas even if drawing raises.
    TScopeExit clear([this] {
        FObjAsMetafile = false;
        FDrawFillOnMetaFile = false;
        FCanvas = nullptr;
    });
    TMetafileCanvas canvas(*metafile);
    // The negative offsets put the object's top-left corner at the metafile's origin.
    DrawClipped(canvas, 1, 1, -AbsLeft(), -AbsTop());
    return metafile;
}

std::unique_ptr<TVectorCanvas> TfrxView::GetVectorCanvas() {
    // FVC must exist during DrawClipped. The return value is taken from it before the guard runs,
    // so the guard's reset matters only when drawing raises.
    FVC = std::make_unique<TVectorCanvas>();
    TScopeExit clear([this] {
        FCanvas = nullptr;
        FVC.reset();
    });
    TBitmap bitmap(std::max(DeviceInt(Width()), 1), std::max(DeviceInt(Height()), 1), pf24bit);
    TCanvas canvas(&bitmap);
    DrawClipped(canvas, 1, 1, -AbsLeft(), -AbsTop());
    return std::move(FVC);
}

// Uses the full size, without the shadow trimming that DeviceRect applies.
TfrxRect TfrxView::GetExportBounds() {
    const long double l = AbsLeft(), t = AbsTop();
    return MakeFrxRect(l, t, l + Width(), t + Height());
}

// Acts only when exactly one side of a pair is set. That side moves to the opposite one, and the
// two lines' settings are swapped. For example, left-only under RTL becomes right-only with the
// left line's style. A pair with both sides set or neither is untouched.
void TfrxView::MirrorContent(TfrxMirrorControlModes mirrorModes) {
    TfrxFrameTypes typ = FFrame->Typ();
    auto swapSides = [&](TfrxFrameType a, TfrxFrameType b, TfrxFrameLine* la, TfrxFrameLine* lb) {
        if (typ.Contains(a) == typ.Contains(b))
            return;
        if (typ.Contains(a)) {
            typ.Exclude(a);
            typ.Include(b);
        } else {
            typ.Exclude(b);
            typ.Include(a);
        }
        TfrxFrameLine keep;
        keep.Assign(la);
        la->Assign(lb);
        lb->Assign(&keep);
    };
    if (mirrorModes.Contains(mcmRTLAppearance))
        swapSides(ftLeft, ftRight, FFrame->LeftLine(), FFrame->RightLine());
    if (mirrorModes.Contains(mcmBTTAppearance))
        swapSides(ftTop, ftBottom, FFrame->TopLine(), FFrame->BottomLine());
    FFrame->SetTyp(typ);
}

// Without a report the result is an empty Variant.
Variant TfrxView::Calc(const String& expr) {
    if (TfrxComponent* report = GetReport())
        return report->ReportCalc(expr);
    return Variant();
}

namespace {

// The tag and link are kept and restored for every object of every printed band: most have
// neither, and an empty text needs no copy.
void KeepText(String& to, const String& from) {
    if (!to.empty() || !from.empty())
        to = from;
}

} // namespace

// GetReport is cached and looked up again only when the parent-change counter differs from the one
// seen last time.
TfrxComponent* TfrxView::PrintReport() {
    const std::uint64_t changes = ParentChanges();
    if (changes != FPrintReportAt) {
        FPrintReport = GetReport();
        FPrintReportAt = changes;
    }
    return FPrintReport;
}

void TfrxView::BeforePrint() {
    // Taken first, so that a step that raises leaves no word for a later BeforePrint.
    const bool selfFromGetData = std::exchange(FSelfFromGetData, false);
    BindDataSet();
    TfrxReportComponent::BeforePrint();
    // The template tag and link are saved so AfterPrint can restore them once GetData has replaced
    // them with expanded values.
    KeepText(FTempTag, FTagStr);
    KeepText(FTempHyperlink, FHyperlink->Value());
    if (selfFromGetData)
        return;
    if (TfrxComponent* report = PrintReport())
        report->ReportSetSelfValue(this);
}

void TfrxView::AfterPrint() {
    TfrxReportComponent::AfterPrint();
    KeepText(FTagStr, FTempTag);
    // Written back only when either text is non-empty, which also clears a value GetData produced
    // from an empty template.
    if (!FHyperlink->Value().empty() || !FTempHyperlink.empty())
        FHyperlink->SetValue(FTempHyperlink);
}

// Example: an expression yielding Hello for an anchor link gives "Hello" quoted by
// ScriptStringLiteral. For a URL link, or any non-text value, VarToStr is used unquoted.
String TfrxView::HyperlinkValueText(const String& expr) {
    const Variant v = Calc(expr);
    if (IsTextVariant(v) && FHyperlink->Kind() != hkURL) {
        TfrxComponent* report = GetReport();
        return ScriptStringLiteral(v.AsString(), report ? report->ReportScriptLanguage() : String());
    }
    return VarToStr(v);
}

void TfrxView::GetData() {
    BindDataSet();
    FSelfFromGetData = false;
    if (TfrxComponent* report = PrintReport())
        report->ReportSetSelfValue(this);
    if (FTagStr.find(u'[') != String::npos)
        ExpandBracketedExpressions(FTagStr);

    const String& separator = FHyperlink->ValuesSeparator();
    // Parts are rejoined with the separator's first character only. With separator ";;", parts a
    // and b become "a;b".
    const String joiner = separator.empty() ? String() : separator.substr(0, 1);
    auto join = [&](const std::vector<String>& parts) {
        String r;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i)
                r += joiner;
            r += parts[i];
        }
        return r;
    };
    // Only a value containing '[' is expanded. When SplitAtSeparator returns no parts, the whole
    // value is expanded as one.
    if (FHyperlink->Value().find(u'[') != String::npos) {
        std::vector<String> parts = SplitAtSeparator(FHyperlink->Value(), separator);
        if (parts.empty()) {
            String whole = FHyperlink->Value();
            ExpandBracketedExpressions(whole);
            FHyperlink->SetValue(whole);
        } else {
            for (String& p : parts)
                ExpandBracketedExpressions(p);
            FHyperlink->SetValue(join(parts));
        }
    }
    // A non-empty Expression then replaces whatever Value the step above produced.
    if (!FHyperlink->Expression().empty()) {
        std::vector<String> parts = SplitAtSeparator(FHyperlink->Expression(), separator);
        if (parts.empty())
            FHyperlink->SetValue(HyperlinkValueText(FHyperlink->Expression()));
        else {
            for (String& p : parts)
                p = HyperlinkValueText(p);
            FHyperlink->SetValue(join(parts));
        }
    }
    // Only linked views answer a link (the others an empty one, no expression): the cast to the
    // linked object waits for a link to load.
    bool isExpression = false;
    String link = DataLinkForGetData(isExpression);
    if (isExpression)
        ExpandBracketedExpressions(link);
    if (!link.empty())
        if (auto* linked = CachedCast<IfrxDataLinkObject>(this))
            frxDataLinkProtocolsInstance().LoadToObject(link, linked);
}

// Example: "Total: [Sum] items" with Sum calculated as 5 becomes "Total: 5 items". The search
// resumes after the inserted text, so brackets inside a result are not evaluated again. The loop
// stops at a '[' for which nothing is extracted, and the rest stays unchanged.
void TfrxView::ExpandBracketedExpressions(String& expr) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = expr.find(u'[', from);
        if (open == String::npos)
            return;
        int start = int(open) + 1, end = 0;
        const String inner = ExtractBracketedExpression(expr, u"[", u"]", start, end);
        if (end == start)
            return;
        const String value = VarToStr(Calc(inner));
        const std::size_t first = std::size_t(start - 1);
        expr.replace(first, std::size_t(end) - first, value);
        from = first + value.size();
    }
}

// Writes an attribute only where this view differs from `component`, after the base class's
// differences. The fill and the hyperlink add their own differences under the prefixes "Fill" and
// "Hyperlink".
void TfrxView::AppendDiff(String& s, TfrxComponent* component) {
    TfrxReportComponent::AppendDiff(s, component);
    // Asked for every written object: its class tests tell a view without a cast.
    if (!component || !component->ClassTest(kIsView))
        return;
    auto* v = static_cast<TfrxView*>(component);
    if (FAlign != v->FAlign)
        AppendXMLIntAttribute(s, u"Align", int(FAlign));
    FFrame->DiffTo(s, v->FFrame.get());
    if (FCursor != v->FCursor)
        AppendXMLIntAttribute(s, u"Cursor", FCursor);
    if (FVisibility != v->FVisibility)
        AppendXMLIntAttribute(s, u"Visibility", std::int64_t(FVisibility.Bits()));
    if (StringView(FTagStr) != StringView(v->FTagStr)) // lengths first
        AppendXMLEscapedAttribute(s, u"TagStr", FTagStr);
    // The kind of a fill follows from its type alone.
    if (typeid(*FFill) != typeid(*v->FFill) && FillType() != v->FillType())
        AppendXMLIntAttribute(s, u"FillType", int(FillType()));
    static constexpr StringView fill = u"Fill", hyperlink = u"Hyperlink";
    FFill->DiffTo(s, v->FFill.get(), fill);
    FHyperlink->DiffTo(s, v->FHyperlink.get(), hyperlink);
    if (Editable() != v->Editable())
        AppendXMLIntAttribute(s, u"Editable", std::int64_t(Editable().Bits()));
}

// ---- TfrxStretcheable -----------------------------------------------------------------------

TfrxStretcheable::TfrxStretcheable(TComponent* owner) : TfrxView(owner) {}

// ---- TfrxHighlight --------------------------------------------------------------------------

TfrxHighlight::TfrxHighlight(TCollection* collection)
    : TfrxCollectionItem(collection), FFont(std::make_unique<TFont>()), FFill(std::make_unique<TfrxBrushFill>()),
      FFrame(std::make_unique<TfrxFrame>()) {
    FFont->SetName(u"Arial");
    FFont->SetPixelsPerInch(96);
    FFont->SetSize(10);
    FFont->SetColor(255);
    FFont->SetCharset(1);
}

TfrxHighlight::~TfrxHighlight() = default;

void TfrxHighlight::SetFill(TfrxCustomFill* v) {
    if (!v)
        return;
    SetFillType(FillKindOf(v));
    FFill->Assign(v);
}

void TfrxHighlight::SetFillType(TfrxFillType v) {
    if (FillType() != v)
        if (auto fill = NewFillOfKind(v))
            FFill = std::move(fill);
}

TColor TfrxHighlight::Color() const {
    if (const auto* f = CachedCast<const TfrxBrushFill>(FFill.get()))
        return f->BackColor();
    return clNone;
}

void TfrxHighlight::SetColor(TColor v) {
    if (auto* f = CachedCast<TfrxBrushFill>(FFill.get()))
        f->SetBackColor(v);
}

void TfrxHighlight::Assign(const TPersistent* source) {
    const auto* s = dynamic_cast<const TfrxHighlight*>(source);
    if (!s) {
        TfrxCollectionItem::Assign(source);
        return;
    }
    // SetFill switches the fill kind before copying its values; the other fields are copied
    // directly.
    FActive = s->FActive;
    FApplyFont = s->FApplyFont;
    FApplyFill = s->FApplyFill;
    FApplyFrame = s->FApplyFrame;
    FCondition = s->FCondition;
    FFont->Assign(s->FFont.get());
    SetFill(s->FFill.get());
    FFrame->Assign(s->FFrame.get());
    FVisible = s->FVisible;
    FInteractiveType = s->FInteractiveType;
}

TfrxHighlightCollection::TfrxHighlightCollection() : TfrxCollection(&TfrxHighlight::StaticClassInfo()) {}

TfrxHighlight* TfrxHighlightCollection::Items(int index) const {
    return static_cast<TfrxHighlight*>(TCollection::Items(index));
}

// ---- TfrxFormat -----------------------------------------------------------------------------

TfrxFormat::TfrxFormat(TCollection* collection) : TCollectionItem(collection) {}

// A source of any other class is ignored.
void TfrxFormat::Assign(const TPersistent* source) {
    if (const auto* s = dynamic_cast<const TfrxFormat*>(source)) {
        DecimalSeparator = s->DecimalSeparator;
        ThousandSeparator = s->ThousandSeparator;
        FormatStr = s->FormatStr;
        Kind = s->Kind;
    }
}

TfrxFormatCollection::TfrxFormatCollection() : TCollection(&TfrxFormat::StaticClassInfo()) {}

TfrxFormat* TfrxFormatCollection::Items(int index) const {
    return static_cast<TfrxFormat*>(TCollection::Items(index));
}

} // namespace vgl
