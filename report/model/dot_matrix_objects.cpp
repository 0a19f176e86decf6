/*
 * Dot-matrix report objects and their page, laid out on a grid of character cells CW wide and CH
 * high. The memo, line and command setters pass positions and sizes through Cells before the base
 * setters store them, and the page snaps its paper to the same grid. CellFont rebuilds their fonts
 * as the cell font at 12 points, with only bold, italic and underline shown on screen. A page's
 * FontStyle reaches each object that keeps ParentFont through SetParentFont(true). The start-up
 * functions register the cell font faces from resources and the object classes, the latter counted
 * so that nested calls pair up.
 */
#include "report/model/dot_matrix_objects.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/engine.h"
#include "report/model/fills.h"
#include "report/model/object_registries.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxDMPFontStyle, u"fsxBold", u"fsxItalic", u"fsxUnderline", u"fsxSuperScript", u"fsxSubScript",
                u"fsxCondensed", u"fsxWide", u"fsx12cpi", u"fsx15cpi")
VGL_DEFINE_SET(TfrxDMPFontStyles, TfrxDMPFontStyle)

VGL_DEFINE_CLASS(TfrxDMPMemoView) {
    using T = TfrxDMPMemoView;
    b.Property(u"AutoWidth", &T::AutoWidth, &T::SetAutoWidth).Default(false);
    b.Property(u"AllowExpressions", &T::AllowExpressions, &T::SetAllowExpressions).Default(true);
    b.Property(u"DataField", &TfrxView::DataField, &TfrxView::SetDataField);
    b.Property(u"DataSetName", &TfrxView::DataSetName, &TfrxView::SetDataSetName);
    b.Property(u"DisplayFormat", &T::DisplayFormat, &T::SetDisplayFormat).Stored(&T::IsDisplayFormatStored);
    b.Property(u"ExpressionDelimiters", &T::ExpressionDelimiters, &T::SetExpressionDelimiters)
        .Stored(&T::IsExpressionDelimitersStored);
    b.Property(u"FontStyle", &T::FontStyle, &T::SetFontStyle).Stored(&T::IsFontStyleStored);
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);
    b.Property(u"HAlign", &T::HAlign, &T::SetHAlign).Default(haLeft);
    b.Property(u"HideZeros", &T::HideZeros, &T::SetHideZeros).Default(false);
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
    b.Property(u"RTLReading", &T::RTLReading, &T::SetRTLReading).Default(false);
    b.Property(u"SuppressRepeated", &T::SuppressRepeated, &T::SetSuppressRepeated).Default(false);
    b.Property(u"WordWrap", &T::WordWrap, &T::SetWordWrap).Default(true);
    b.Property(u"TruncOutboundText", &T::TruncOutboundText, &T::SetTruncOutboundText);
    b.Property(u"VAlign", &T::VAlign, &T::SetVAlign).Default(vaTop);
}

VGL_DEFINE_CLASS(TfrxDMPLineView) {
    b.Property(u"FontStyle", &TfrxDMPLineView::FontStyle, &TfrxDMPLineView::SetFontStyle)
        .Stored(&TfrxDMPLineView::IsFontStyleStored);
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
}

VGL_DEFINE_CLASS(TfrxDMPCommand) {
    b.Property(u"Command", &TfrxDMPCommand::Command, &TfrxDMPCommand::SetCommand);
}

VGL_DEFINE_CLASS(TfrxDMPPage) {
    b.Property(u"FontStyle", &TfrxDMPPage::FontStyle, &TfrxDMPPage::SetFontStyle);
}

namespace {

// One character cell in report units; memo and command positions are whole numbers of cells, while
// lines sit half a cell off them.
constexpr long double CW = frxDMPCharWidth;
constexpr long double CH = frxDMPCharHeight;

long double Rnd(long double v) {
    // Under the default rounding mode: 2.5 gives 2, 3.5 gives 4, −2.5 gives −2.
    return std::nearbyintl(v); // halves to even
}

/// The whole cells of `value`, rounded (halves to even) or truncated toward zero.
long double Cells(long double value, long double cell, bool truncate) {
    // With a cell of 10: 25 gives 20 (2.5 cells round to 2) and 27 gives 30; truncated, 27 gives
    // 20 and −27 gives −20.
    const long double n = value / cell;
    return (truncate ? std::trunc(n) : Rnd(n)) * cell;
}

/// The screen font of the styles: the cell font at 12 points, bold, italic and underline.
TFontData CellFont(const TFontData& data, TfrxDMPFontStyles styles) {
    // Starts from the given data, so attributes other than name, size and style carry over;
    // condensed, wide, pitch and script styles get no screen form here.
    TFont font;
    font.SetData(data);
    font.SetName(frxDMPFontName);
    font.SetSize(12);
    TFontStyles screen;
    if (styles.Contains(fsxBold))
        screen.Include(fsBold);
    if (styles.Contains(fsxItalic))
        screen.Include(fsItalic);
    if (styles.Contains(fsxUnderline))
        screen.Include(fsUnderline);
    font.SetStyle(screen);
    return font.Data();
}

TfrxDMPPage* DMPPageOf(const TfrxComponent& component) {
    // Null when the component has no page or its page is not a dot-matrix page.
    return dynamic_cast<TfrxDMPPage*>(component.Page());
}

} // namespace

// ---- TfrxDMPMemoView --------------------------------------------------------------------------

TfrxDMPMemoView::TfrxDMPMemoView(TComponent* owner) : TfrxCustomMemoView(owner) {
    ResetFontOptions();
}

String TfrxDMPMemoView::GetDescription() const {
    return frxResourcesInstance().Get(u"obDMPText");
}

void TfrxDMPMemoView::ResetFontOptions() {
    // With the handler cleared, the SetData below calls back into nothing.
    Font().OnChange = nullptr;
    Font().SetData(CellFont(Font().Data(), FFontStyle));
    // Spacing and gaps are reset on every call, so a style change also undoes any that were set by
    // hand.
    SetCharSpacing(0);
    SetLineSpacing(1);
    SetGapX(0);
    SetGapY(0);
}

void TfrxDMPMemoView::SetLeft(long double value) {
    // Right-aligned memos truncate toward zero and others round: 2.6 cells becomes 2 cells when
    // right-aligned and 3 otherwise.
    TfrxCustomMemoView::SetLeft(Cells(value, CW, GetAlign() == baRight));
}

void TfrxDMPMemoView::SetTop(long double value) {
    TfrxCustomMemoView::SetTop(Cells(value, CH, false));
}

void TfrxDMPMemoView::SetWidth(long double value) {
    // Rounded to the nearest cell, so half a cell or less becomes 0.
    TfrxCustomMemoView::SetWidth(Cells(value, CW, false));
}

void TfrxDMPMemoView::SetHeight(long double value) {
    TfrxCustomMemoView::SetHeight(Cells(value, CH, false));
}

void TfrxDMPMemoView::SetBoundsDirect(long double left, long double top, long double width, long double height) {
    // The base setters directly, so the values are kept as given rather than snapped to cells.
    TfrxCustomMemoView::SetLeft(left);
    TfrxCustomMemoView::SetTop(top);
    TfrxCustomMemoView::SetWidth(width);
    TfrxCustomMemoView::SetHeight(height);
}

void TfrxDMPMemoView::SetFontStyle(TfrxDMPFontStyles value) {
    FFontStyle = value;
    // The base setter, not this class's override: a memo with its own style stops following its
    // parent's font.
    TfrxCustomMemoView::SetParentFont(false);
    ResetFontOptions();
}

void TfrxDMPMemoView::SetParentFont(bool value) {
    TfrxCustomMemoView::SetParentFont(value);
    if (!value)
        return;
    // Whatever font the base call left, ResetFontOptions rebuilds the cell font from it; on a page
    // that is not a dot-matrix page, the memo keeps its own styles.
    if (const TfrxDMPPage* page = DMPPageOf(*this)) {
        // The page's styles without ending ParentFont, which the FontStyle setter would do.
        FFontStyle = page->FontStyle();
        ResetFontOptions();
    }
}

long double TfrxDMPMemoView::CalcHeight() {
    // Measured text rounded to whole cells: 1.4 cells of text gives 1 cell, and 1.6 gives 2.
    return Cells(TfrxCustomMemoView::CalcHeight(), CH, false);
}

long double TfrxDMPMemoView::CalcWidth() {
    return Cells(TfrxCustomMemoView::CalcWidth(), CW, false);
}

void TfrxDMPMemoView::DrawFrame() {
    // Widening the rectangle by half a cell on each side puts the frame through the centres of the
    // surrounding cells, where DMP lines also sit.
    const int x = X(), y = Y(), x1 = X1(), y1 = Y1();
    const long double left = AbsLeft(), top = AbsTop();
    SetDeviceRect(DeviceInt((left - CW / 2) * ScaleX() + OffsetX()), DeviceInt((top - CH / 2) * ScaleY() + OffsetY()),
                  DeviceInt((left + Width() + CW / 2) * ScaleX() + OffsetX()),
                  DeviceInt((top + Height() + CH / 2) * ScaleY() + OffsetY()));
    // The text, the highlight and the exports keep the object's own rectangle.
    const TScopeExit restore([&] { SetDeviceRect(x, y, x1, y1); });
    TfrxCustomMemoView::DrawFrame();
}

String TfrxDMPMemoView::GetoutBoundText() const {
    // Height 2.4 cells, width 5 cells and the lines "Hello world", "b", "c" give "Hello" and "b",
    // each followed by CR LF.
    const long double lines = Rnd(Height() / CH);
    const long double columns = Rnd(Width() / CW);
    const TfrxWideStrings& memo = Memo();
    // A zero or negative size gives an empty result; the column count is capped before it becomes
    // a size.
    const int count = lines <= 0 ? 0 : int(std::min<long double>(lines, memo.Count()));
    const std::size_t width = columns <= 0 ? 0 : std::size_t(std::min<long double>(columns, 1e9L));
    String result;
    for (int i = 0; i < count; ++i)
        result += memo.Get(i).substr(0, width) + u"\r\n";
    return result;
}

// ---- TfrxDMPLineView --------------------------------------------------------------------------

String TfrxDMPLineView::GetDescription() const {
    return frxResourcesInstance().Get(u"obDMPLine");
}

void TfrxDMPLineView::SetLeft(long double value) {
    // Lines run along cell centres: half a cell after the cell the value falls into.
    long double left;
    // In cells: 2.3 gives 2.5, or 1.5 when right-aligned (2 − 0.5); −2.7 gives −2.5 (truncated
    // toward zero, then half a cell back).
    if (value < 0)
        left = Cells(value, CW, true) - CW / 2;
    else if (GetAlign() == baRight)
        left = Cells(value, CW, false) - CW / 2;
    else
        left = Cells(value, CW, true) + CW / 2;
    TfrxCustomLineView::SetLeft(left);
}

void TfrxDMPLineView::SetTop(long double value) {
    // 3.9 cells gives 3.5; truncation toward zero makes −0.3 cells give 0.5.
    TfrxCustomLineView::SetTop(Cells(value, CH, true) + CH / 2);
}

void TfrxDMPLineView::SetWidth(long double value) {
    // Truncated for baWidth alignment, rounded otherwise.
    TfrxCustomLineView::SetWidth(Cells(value, CW, GetAlign() == baWidth));
}

void TfrxDMPLineView::SetFontStyle(TfrxDMPFontStyles value) {
    FFontStyle = value;
    // Only stored: unlike the memo, a line rebuilds no font when its style changes.
    TfrxCustomLineView::SetParentFont(false);
}

void TfrxDMPLineView::SetParentFont(bool value) {
    TfrxCustomLineView::SetParentFont(value);
    if (value)
        if (const TfrxDMPPage* page = DMPPageOf(*this))
            FFontStyle = page->FontStyle();
}

// ---- TfrxDMPCommand ---------------------------------------------------------------------------

String TfrxDMPCommand::GetDescription() const {
    return frxResourcesInstance().Get(u"obDMPCmd");
}

void TfrxDMPCommand::SetLeft(long double value) {
    // Commands sit on the nearest cell in both directions.
    TfrxView::SetLeft(Cells(value, CW, false));
}

void TfrxDMPCommand::SetTop(long double value) {
    TfrxView::SetTop(Cells(value, CH, false));
}

String TfrxDMPCommand::ToChr() const {
    // A printer control code is one byte: a number above 255 is as wrong as one that is no
    // number, and both raise the conversion error.
    const auto code = [](StringView text) {
        const int value = StrToInt(text);
        if (value < 0 || value > 255)
            throw EConvertError(u"'" + String(text) + u"' is not a valid printer code (0 to 255)");
        return char16_t(value);
    };
    String result;
    // There are two forms. "#27#64" lists decimal codes after each #, giving characters 27 and 64;
    // any other text is hexadecimal pairs, and "1B40" gives the same two.
    if (FCommand.starts_with(u"#")) {
        // The appended # closes the last code, so each code is read when the # after it is
        // reached.
        const String text = FCommand + u"#";
        std::size_t start = 1;
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == u'#') {
                result += code(StringView(text).substr(start, i - start));
                start = i + 1;
            }
        return result;
    }
    // An odd last character has no pair and is ignored; an empty command gives an empty result.
    for (std::size_t i = 0; i + 1 < FCommand.size(); i += 2)
        result += code(u"$" + FCommand.substr(i, 2));
    return result;
}

// ---- TfrxDMPPage ------------------------------------------------------------------------------

TfrxDMPPage::TfrxDMPPage(TComponent* owner) : TfrxReportPage(owner) {
    ResetFontOptions();
}

TfrxDMPPage* TfrxDMPPage::CreateInPreview(TComponent* owner, TfrxComponent* report) {
    auto* page = new TfrxDMPPage(owner);
    page->SetParentReport(report);
    return page;
}

void TfrxDMPPage::ResetFontOptions() {
    Font().SetData(CellFont(Font().Data(), FFontStyle));
}

void TfrxDMPPage::SetFontStyle(TfrxDMPFontStyles value) {
    FFontStyle = value;
    ResetFontOptions();
    // Parents before their children, so that each takes the font its parent has just taken.
    for (TfrxComponent* object : AllObjects())
        if (object->ParentFont())
            object->SetParentFont(true);
}

void TfrxDMPPage::SetPaperWidth(long double value) {
    // The base stores the value first. With FRoundPaper on, the width is then rounded to whole
    // cells in report units and stored back through StorePaperSizes, with the height left as it
    // is.
    TfrxReportPage::SetPaperWidth(value);
    if (FRoundPaper)
        StorePaperSizes(Cells(PaperWidth() * fr01cm, CW, false) / fr01cm, PaperHeight());
}

void TfrxDMPPage::SetPaperHeight(long double value) {
    TfrxReportPage::SetPaperHeight(value);
    if (FRoundPaper)
        StorePaperSizes(PaperWidth(), Cells(PaperHeight() * fr01cm, CH, false) / fr01cm);
}

void TfrxDMPPage::SetPaperSize(int value) {
    TfrxReportPage::SetPaperSize(value);
    if (FRoundPaper)
        StorePaperSizes(Cells(PaperWidth() * fr01cm, CW, false) / fr01cm,
                        Cells(PaperHeight() * fr01cm, CH, false) / fr01cm);
}

void TfrxDMPPage::SetDefaults() {
    // The printer's paper as it is: it is cut down to whole cells below, not rounded first.
    FRoundPaper = false;
    {
        // FRoundPaper becomes true on leaving the block, even if the base throws, whatever its
        // value was before.
        const TScopeExit round([this] { FRoundPaper = true; });
        TfrxReportPage::SetDefaults();
    }
    // One cell of margin on each side, converted from report units by the same fr01cm factor that
    // the paper setters use.
    SetLeftMargin(CW / fr01cm);
    SetRightMargin(CW / fr01cm);
    SetTopMargin(CH / fr01cm);
    SetBottomMargin(CH / fr01cm);
    // Through the setters: the paper becomes custom (256), so that a stored page reads back the
    // same size instead of its standard paper rounded to the nearest cell.
    SetPaperWidth(Cells(PaperWidth() * fr01cm, CW, true) / fr01cm);
    SetPaperHeight(Cells(PaperHeight() * fr01cm, CH, true) / fr01cm);
    UpdateDimensions();
}

// ---- The engine's dot-matrix rule -------------------------------------------------------------

long double TfrxEngine::DotMatrixBottomExtra(TfrxComponent* component) const {
    // One extra cell height for a dot-matrix memo with a bottom frame line, which DrawFrame draws
    // half a cell below the memo; other objects get 0.
    const auto* memo = CachedCast<const TfrxDMPMemoView>(component);
    return memo && memo->Frame()->Typ().Contains(ftBottom) ? CH : 0;
}

// ---- Start-up ---------------------------------------------------------------------------------

namespace {

struct TCellFace {
    const char16_t* Resource;
    bool Bold, Italic;
};

constexpr TCellFace CellFaces[] = {{u"LiberationMono-Regular", false, false},
                                   {u"LiberationMono-Bold", true, false},
                                   {u"LiberationMono-Italic", false, true},
                                   {u"LiberationMono-BoldItalic", true, true}};

// Serialises RegisterDMPFonts, which reads and changes the font registry and the fallback family.
std::mutex& FontRegistrationLock() {
    static std::mutex lock;
    return lock;
}

// True only when a real face of that style, not a simulated one, is found under the cell font name
// and its bytes equal the resource's.
bool Registered(std::span<const std::uint8_t> data, bool bold, bool italic) {
    if (!FontFamilyExists(frxDMPFontName))
        return false;
    const TFontMatch match = FindFont(frxDMPFontName, bold, italic);
    if (!match.FamilyFound || match.SimulatedBold || match.SimulatedItalic)
        return false;
    const auto present = match.Face->FontData();
    return present.size() == data.size() && std::equal(present.begin(), present.end(), data.begin());
}

int& RegistrationCount() {
    static int count = 0;
    return count;
}

const TClass DMPObjectClasses[] = {&TfrxDMPMemoView::StaticClassInfo(), &TfrxDMPLineView::StaticClassInfo(),
                                   &TfrxDMPCommand::StaticClassInfo()};
// Paired by position with DMPObjectClasses, so the two arrays must keep the same length.
constexpr int DMPImageIndexes[] = {2, 5, 21};

} // namespace

void RegisterDMPFonts() {
    std::lock_guard guard(FontRegistrationLock());
    // The cell font joins the registry without becoming the family that stands in for unknown
    // ones (the label faces are).
    const String fallback = FallbackFontFamily();
    const TScopeExit keepFallback([&] {
        // Restored on every way out, throws included, when a fallback family was set before.
        if (!fallback.empty())
            SetFallbackFontFamily(fallback);
    });
    for (const TCellFace& face : CellFaces) {
        const auto bytes = FindResource(face.Resource, u"FONT");
        if (!bytes)
            throw EInvalidOperation(u"The cell font resource %s is missing", {String(face.Resource)});
        // A face already present with the same bytes is skipped, so repeated calls register
        // nothing twice.
        if (Registered(*bytes, face.Bold, face.Italic))
            continue;
        try {
            AddFontMemResource(*bytes, frxDMPFontName);
        } catch (const Exception& e) {
            throw EInvalidOperation(u"The cell font %s cannot be registered: %s", {String(face.Resource), e.Message()});
        }
        // Checked again after adding, since the registry may still answer another face for that
        // style; faces registered before a failure stay registered.
        if (!Registered(*bytes, face.Bold, face.Italic))
            throw EInvalidOperation(u"The cell font %s cannot be registered: another face of that style stands for it",
                                    {String(face.Resource)});
    }
}

void RegisterDMPObjects() {
    // The first call sees 0 and registers; later calls only count.
    if (RegistrationCount()++ > 0)
        return;
    RegisterClass(&TfrxDMPPage::StaticClassInfo());
    TfrxObjectCollection& objects = GetObjectCollection();
    for (std::size_t i = 0; i < std::size(DMPObjectClasses); ++i)
        objects.RegisterObject1(DMPObjectClasses[i], nullptr, {}, {}, 0, DMPImageIndexes[i],
                                TfrxObjectCategories{ctDMP});
}

void UnregisterDMPObjects() {
    // An unpaired call does nothing; after two registrations, the first unregister only brings the
    // count to 1.
    if (RegistrationCount() == 0 || --RegistrationCount() > 0)
        return;
    TfrxObjectCollection& objects = GetObjectCollection();
    for (TClass cls : DMPObjectClasses)
        objects.Unregister(cls);
    // Each class is dropped only while its name still resolves to it, so a different class
    // registered under that name since then stays.
    for (TClass cls : {&TfrxDMPPage::StaticClassInfo(), DMPObjectClasses[0], DMPObjectClasses[1], DMPObjectClasses[2]})
        if (GetClass(cls->Name()) == cls)
            UnRegisterClass(cls);
}

} // namespace vgl
