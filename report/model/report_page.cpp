/*
 * Implements the printed report page and the dialog page. TfrxReportPage keeps its paper sides and
 * margins in millimetres and derives its Width and Height in pixels from them (millimetres times
 * fr01cm). While bands are aligned it shrinks to the printable area, and a scope guard restores
 * the full paper size afterwards. Its colour and frame live in the back-picture view that Draw
 * paints. TfrxDialogPage copies its properties onto a form when the installed maker built one,
 * converting between 96-per-inch units and window pixels. Initialize routes the form's events to
 * the report's script, and ShowModal runs on the GUI thread when the engine is thread-safe.
 */
#include "report/model/report_page.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <utility>

#include "platform/controls/forms.h"
#include "platform/controls/modal_runner.h"
#include "platform/controls/ui_services.h"
#include "platform/printing/print_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/guarded_value.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/paper_sizes.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/dialog_controls.h"
#include "report/model/report.h"

namespace vgl {

// Registers the stored names of the two orientations, in enum order, for reflection and streaming.
VGL_DEFINE_ENUM(TPrinterOrientation, u"poPortrait", u"poLandscape")

long double RoundHalfEven(long double value) {
    // std::nearbyint follows the rounding mode; the default mode rounds halves to even.
    return std::nearbyintl(value);
}

// The declared order matters: a stored template sets the paper sizes before PaperSize, so a
// custom size (256) keeps them while a standard code read after them replaces them.
VGL_DEFINE_CLASS(TfrxReportPage) {
    // Orientation is read before the sides. Loading a landscape page first swaps the current
    // sides, then the stored PaperWidth and PaperHeight overwrite them. A standard PaperSize read
    // last is looked up and swapped to landscape.
    b.Property(u"Orientation", &TfrxReportPage::Orientation, &TfrxReportPage::SetOrientation).Default(poPortrait);
    b.Property(u"PaperWidth", &TfrxReportPage::PaperWidth, &TfrxReportPage::SetPaperWidth);
    b.Property(u"PaperHeight", &TfrxReportPage::PaperHeight, &TfrxReportPage::SetPaperHeight);
    // NoDefault makes every stored page carry PaperSize, so the rule in the comment above always
    // runs on load.
    b.Property(u"PaperSize", &TfrxReportPage::PaperSize, &TfrxReportPage::SetPaperSize).NoDefault();
    b.Property(u"LeftMargin", &TfrxReportPage::LeftMargin, &TfrxReportPage::SetLeftMargin);
    b.Property(u"RightMargin", &TfrxReportPage::RightMargin, &TfrxReportPage::SetRightMargin);
    b.Property(u"TopMargin", &TfrxReportPage::TopMargin, &TfrxReportPage::SetTopMargin);
    b.Property(u"BottomMargin", &TfrxReportPage::BottomMargin, &TfrxReportPage::SetBottomMargin);
    b.Property(u"BackPicture", &TfrxReportPage::BackPicture, &TfrxReportPage::SetBackPicture);
    b.Property(u"BackPictureVisible", &TfrxReportPage::BackPictureVisible, &TfrxReportPage::SetBackPictureVisible)
        .Default(true);
    b.Property(u"BackPicturePrintable", &TfrxReportPage::BackPicturePrintable, &TfrxReportPage::SetBackPicturePrintable)
        .Default(true);
    b.Property(u"BackPictureStretched", &TfrxReportPage::BackPictureStretched, &TfrxReportPage::SetBackPictureStretched)
        .Default(true);
    b.Property(u"Bin", &TfrxReportPage::Bin, &TfrxReportPage::SetBin).Default(7);
    b.Property(u"BinOtherPages", &TfrxReportPage::BinOtherPages, &TfrxReportPage::SetBinOtherPages).Default(7);
    b.Property(u"Color", &TfrxReportPage::Color, &TfrxReportPage::SetColor).Type(ColorTypeInfo());
    // Columns is read before ColumnWidth and ColumnPositions: SetColumns computes both, and the
    // stored values read next replace the computed ones.
    b.Property(u"Columns", &TfrxReportPage::Columns, &TfrxReportPage::SetColumns).Default(0);
    b.Property(u"ColumnWidth", &TfrxReportPage::ColumnWidth, &TfrxReportPage::SetColumnWidth);
    b.Property(u"ColumnPositions", &TfrxReportPage::ColumnPositions, &TfrxReportPage::SetColumnPositions);
    b.Property(u"DataSetName", &TfrxReportPage::DataSetName, &TfrxReportPage::SetDataSetName);
    b.Property(u"Duplex", &TfrxReportPage::Duplex, &TfrxReportPage::SetDuplex).Default(dmNone);
    b.Property(u"EndlessHeight", &TfrxReportPage::EndlessHeight, &TfrxReportPage::SetEndlessHeight).Default(false);
    b.Property(u"EndlessWidth", &TfrxReportPage::EndlessWidth, &TfrxReportPage::SetEndlessWidth).Default(false);
    // A getter with no setter: the stream fills the page's existing font in place.
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);
    b.Property(u"Frame", &TfrxReportPage::Frame, &TfrxReportPage::SetFrame);
    b.Property(u"LargeDesignHeight", &TfrxReportPage::LargeDesignHeight, &TfrxReportPage::SetLargeDesignHeight)
        .Default(false);
    b.Property(u"MirrorMargins", &TfrxReportPage::MirrorMargins, &TfrxReportPage::SetMirrorMargins).Default(false);
    b.Property(u"MirrorMode", &TfrxReportPage::MirrorMode, &TfrxReportPage::SetMirrorMode)
        .Default(TfrxMirrorControlModes{});
    b.Property(u"OutlineText", &TfrxReportPage::OutlineText, &TfrxReportPage::SetOutlineText);
    b.Property(u"PageCount", &TfrxReportPage::PageCount, &TfrxReportPage::SetPageCount).Default(1);
    b.Property(u"PrintIfEmpty", &TfrxReportPage::PrintIfEmpty, &TfrxReportPage::SetPrintIfEmpty).Default(true);
    b.Property(u"PrintOnPreviousPage", &TfrxReportPage::PrintOnPreviousPage, &TfrxReportPage::SetPrintOnPreviousPage)
        .Default(false);
    b.Property(u"ResetPageNumbers", &TfrxReportPage::ResetPageNumbers, &TfrxReportPage::SetResetPageNumbers)
        .Default(false);
    b.Property(u"ShowTitleOnPreviousPage", &TfrxReportPage::ShowTitleOnPreviousPage,
               &TfrxReportPage::SetShowTitleOnPreviousPage)
        .Default(true);
    b.Property(u"TitleBeforeHeader", &TfrxReportPage::TitleBeforeHeader, &TfrxReportPage::SetTitleBeforeHeader)
        .Default(true);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    b.Property(u"OnAfterPrint", &TfrxReportPage::OnAfterPrint);
    b.Property(u"OnBeforePrint", &TfrxReportPage::OnBeforePrint);
    b.Property(u"OnManualBuild", &TfrxReportPage::OnManualBuild);
}

// The back-picture view has no owner component and is freed with the page. clNone leaves the page
// unfilled until Color is set. UpdateDimensions makes Width and Height agree with the paper fields
// from the start.
TfrxReportPage::TfrxReportPage(TComponent* owner)
    : TfrxPage(owner), FColumnPositions(std::make_unique<TStringList>()),
      FBackPictureView(std::make_unique<TfrxPictureView>(nullptr)) {
    FBackPictureView->SetColor(clNone);
    FBackPictureView->SetKeepAspectRatio(false);
    UpdateDimensions();
}

// FParentReport is set directly, so the page reaches the report whatever its owner is.
TfrxReportPage* TfrxReportPage::CreateInPreview(TComponent* owner, TfrxComponent* report) {
    auto* page = new TfrxReportPage(owner);
    page->FParentReport = report;
    return page;
}

TfrxReportPage::~TfrxReportPage() {
    // Drops the page's link to its data set before the page is gone.
    FDataSet.Unlink(this);
    // The page's own subreport must not keep pointing at a freed page.
    if (FSubReport && FSubReport->Page() == this)
        FSubReport->SetPage(nullptr);
    // Another subreport may show this page too. One among the page's own objects is freed after
    // the page's part of this object is gone, and must not reach into it then: it lets go now.
    for (TfrxComponent* object : AllObjects())
        if (object->ClassTest(kIsSubreport)) {
            // The ClassTest on kIsSubreport is what allows the static_cast.
            auto* subreport = static_cast<TfrxSubreport*>(object);
            if (subreport->Page() == this)
                subreport->SetPage(nullptr);
        }
}

// The localized text for this object kind, read from the resource table.
String TfrxReportPage::GetDescription() const {
    return frxResourcesInstance().Get(u"obRepPage");
}

// Halves round to even: a side of 2.5 pixels becomes 2 and one of 3.5 becomes 4.
void TfrxReportPage::UpdateDimensions() {
    TfrxPage::SetWidth(RoundHalfEven(FPaperWidth * fr01cm));
    TfrxPage::SetHeight(RoundHalfEven(FPaperHeight * fr01cm));
}

// The comparison is written as !(rounded > 0) so that a NaN also fails and throws. A side of
// 0.000000001 rounds to 0 at eight places and is refused. The message shows the value as it was
// given, before rounding.
long double TfrxReportPage::CheckedPaperSide(const char16_t* side, long double value) const {
    // The rounding refuses what is no finite number; a side of 0 or less would make a page of
    // no area, or one drawn and exported inside out.
    const long double rounded = RoundTo8Places(value);
    if (!(rounded > 0))
        throw EPropertyError(u"The paper " + String(side) + u" of page \"" + Name() + u"\" is " + FloatToStr(value) +
                             u" mm: it must be above 0");
    return rounded;
}

// Any explicit side marks the size as custom (256). A standard PaperSize set afterwards replaces
// both sides.
void TfrxReportPage::SetPaperWidth(long double value) {
    FPaperWidth = CheckedPaperSide(u"width", value);
    FPaperSize = 256;
    UpdateDimensions();
}

void TfrxReportPage::SetPaperHeight(long double value) {
    FPaperHeight = CheckedPaperSide(u"height", value);
    FPaperSize = 256;
    UpdateDimensions();
}

// Codes of 256 and above keep the current sides. A code the lookup does not know also keeps the
// sides, but is still stored. The lookup answers in portrait: with a result of 210 by 297 on a
// landscape page, the width becomes 297 and the height 210.
void TfrxReportPage::SetPaperSize(int value) {
    FPaperSize = value;
    if (value >= 256)
        return;
    long double width = 0, height = 0;
    if (LookupPaperSize(value, width, height)) {
        if (FOrientation == poLandscape)
            std::swap(width, height);
        FPaperWidth = width;
        FPaperHeight = height;
    }
    // Reached only for codes below 256; the early return above leaves dimensions alone because the
    // sides did not change.
    UpdateDimensions();
}

// Both sides are checked before either is stored, so a bad width or height throws with the page
// unchanged. A standard code then overrides the given sides; a custom code keeps them. The last
// UpdateDimensions covers codes of 256 and above, for which SetPaperSize returns early.
void TfrxReportPage::SetSizeAndDimensions(int paperSize, long double paperWidth, long double paperHeight) {
    const long double width = CheckedPaperSide(u"width", paperWidth);
    FPaperHeight = CheckedPaperSide(u"height", paperHeight);
    FPaperWidth = width;
    SetPaperSize(paperSize);
    UpdateDimensions();
}

// Rotates the margins along with the sides. Portrait margins left 10, right 20, top 30, bottom 40
// become landscape left 30, right 40, top 20, bottom 10. Turning back gives 10, 20, 30, 40 again.
// Setting the same orientation changes nothing.
void TfrxReportPage::SetOrientation(TPrinterOrientation value) {
    if (FOrientation != value) {
        std::swap(FPaperWidth, FPaperHeight);
        const long double l = FLeftMargin, r = FRightMargin, t = FTopMargin, b = FBottomMargin;
        if (value == poLandscape) {
            FLeftMargin = t;
            FRightMargin = b;
            FTopMargin = r;
            FBottomMargin = l;
        } else {
            FLeftMargin = b;
            FRightMargin = t;
            FTopMargin = l;
            FBottomMargin = r;
        }
        FOrientation = value;
        UpdateDimensions();
    }
    FOrientation = value;
}

// Margins become 10 mm each. Without a current printer the sides and orientation keep their
// values. FOrientation is assigned directly, so the margins are not rotated.
void TfrxReportPage::SetDefaults() {
    FLeftMargin = FRightMargin = FTopMargin = FBottomMargin = 10;
    TfrxPrinters& printers = frxPrintersInstance();
    TfrxPrintersLock lock(printers);
    if (TfrxCustomPrinter* printer = printers.Printer()) {
        FPaperWidth = RoundTo8Places(printer->DefPaperWidth());
        FPaperHeight = RoundTo8Places(printer->DefPaperHeight());
        FOrientation = printer->DefOrientation();
        // Called after the orientation is set, so a standard code's sides come out in the
        // printer's orientation and replace the printer's default sides.
        SetPaperSize(printer->DefPaper());
    }
    UpdateDimensions();
}

// Example: if the capped width measures 793.7 pixels, up to 794 columns are allowed. A paper
// narrower than one pixel still allows one column.
int TfrxReportPage::MaxColumns() const {
    // A column is a pixel of the paper's width at least (the paper counted up to the widest page
    // printed): narrower ones would show nothing, and each costs a position text.
    const long double pixels = RoundHalfEven(std::min(FPaperWidth, (long double)kMaxPageSideMm) * fr01cm);
    return pixels >= 1 ? int(pixels) : 1;
}

// A value above MaxColumns throws with nothing changed. Zero or a negative value is stored, clears
// the positions and keeps ColumnWidth.
void TfrxReportPage::SetColumns(int value) {
    if (value > MaxColumns())
        throw EPropertyError(u"Page \"" + Name() + u"\" cannot have " + IntToStr(value) + u" columns: at most " +
                             IntToStr(MaxColumns()) + u" fit, each a pixel of its paper's width");
    FColumns = value;
    FColumnPositions->Clear();
    if (value <= 0)
        return;
    // Columns share the printable width in millimetres. On a 210 mm paper with margins of 10 and
    // 10, two columns are 95 wide, at positions "0" and "95".
    FColumnWidth = (FPaperWidth - FLeftMargin - FRightMargin) / value;
    for (int i = 0; i < value; ++i)
        FColumnPositions->Add(FloatToStr(i * FColumnWidth));
}

// Null empties the list. Passing the page's own list changes nothing.
void TfrxReportPage::SetColumnPositions(TStringList* value) {
    if (!value)
        FColumnPositions->Clear();
    else if (value != FColumnPositions.get())
        FColumnPositions->Assign(*value);
}

// The page is passed as the holder so the link can be tracked for it.
void TfrxReportPage::SetDataSet(TfrxDataSet* value) {
    FDataSet.Set(value, this);
}

String TfrxReportPage::DataSetName() const {
    return FDataSet.Name();
}

// The name is resolved through the owning TfrxReport. Without one the lookup gives null, and
// FDataSet receives the name with no data set.
void TfrxReportPage::SetDataSetName(const String& value) {
    auto* report = dynamic_cast<TfrxReport*>(GetReport());
    FDataSet.SetName(value, report ? report->FindDataSet(nullptr, value) : nullptr, this);
}

// A removed data set is forgotten so the page keeps no link to it.
void TfrxReportPage::Notification(TComponent* component, TOperation operation) {
    TfrxPage::Notification(component, operation);
    if (operation == opRemove)
        FDataSet.Forget(component);
}

// Values below 1 are ignored, so PageCount stays at 1 or above.
void TfrxReportPage::SetPageCount(int value) {
    if (value >= 1)
        FPageCount = value;
}

// Colour and frame belong to the back-picture view, so Draw paints them together with the picture.
TColor TfrxReportPage::Color() const {
    return FBackPictureView->Color();
}

void TfrxReportPage::SetColor(TColor value) {
    FBackPictureView->SetColor(value);
}

TfrxFrame* TfrxReportPage::Frame() const {
    return FBackPictureView->Frame();
}

void TfrxReportPage::SetFrame(TfrxFrame* value) {
    FBackPictureView->SetFrame(value);
}

// Vertical bands stretch from their top down to the given height. On a page with more than one
// column, ordinary bands take the column width, converted from millimetres to pixels. The
// page-wide kinds listed here, and every band on a single-column page, span from their left to the
// given width. Mirroring runs before the band aligns its own children.
[[gnu::always_inline]] inline void TfrxReportPage::AlignBand(TfrxBand& band, long double width, long double height,
                                                             bool ignoreInvisible, TfrxMirrorControlModes mirrorModes) {
    if (band.Vertical())
        band.SetHeight(height - band.Top());
    else if (FColumns > 1 && !dynamic_cast<TfrxNullBand*>(&band) && !dynamic_cast<TfrxReportSummary*>(&band) &&
             !dynamic_cast<TfrxPageHeader*>(&band) && !dynamic_cast<TfrxPageFooter*>(&band) &&
             !dynamic_cast<TfrxReportTitle*>(&band) && !dynamic_cast<TfrxOverlay*>(&band))
        band.SetWidth(FColumnWidth * fr01cm);
    else
        band.SetWidth(width - band.Left());
    band.MirrorPosition(mirrorModes);
    band.AlignChildren(ignoreInvisible, mirrorModes);
}

// The page takes the printable size so that base alignment and band widths measure from the
// margins. The guard puts back the full paper size even if alignment throws.
void TfrxReportPage::AlignChildren(bool ignoreInvisible, TfrxMirrorControlModes mirrorModes) {
    TfrxPage::SetWidth((FPaperWidth - FLeftMargin - FRightMargin) * fr01cm);
    TfrxPage::SetHeight((FPaperHeight - FTopMargin - FBottomMargin) * fr01cm);
    TScopeExit restore([this] { UpdateDimensions(); });
    TfrxPage::AlignChildren(ignoreInvisible, mirrorModes);
    // Bands are aligned after the base class has aligned every child; null entries are skipped.
    for (int i = 0; i < Objects().Count(); ++i)
        if (TfrxComponent* child = Objects().Get(i); child && child->ClassTest(kIsBandObject))
            AlignBand(*static_cast<TfrxBand*>(child), Width(), Height(), ignoreInvisible, mirrorModes);
}

void TfrxReportPage::AlignChild(TfrxComponent& object, bool ignoreInvisible, TfrxMirrorControlModes mirrorModes) {
    const long double width = (FPaperWidth - FLeftMargin - FRightMargin) * fr01cm;
    const long double height = (FPaperHeight - FTopMargin - FBottomMargin) * fr01cm;
    auto* band = CachedCast<TfrxBand>(&object);
    // The page takes the printable size while it aligns, as in AlignChildren, which moves the
    // children anchored to its right or bottom and those mirrored within it: a child anchored to
    // its left and top alone and not mirrored is aligned without it.
    if (!IsDesigning() && mirrorModes.Empty() && object.Anchors() == TfrxAnchors{fraLeft, fraTop}) {
        if (band)
            AlignBand(*band, width, height, ignoreInvisible, mirrorModes);
        return;
    }
    // The printable size holds only while the band is aligned; the guard restores the paper size
    // on exit.
    TfrxPage::SetWidth(width);
    TfrxPage::SetHeight(height);
    TScopeExit restore([this] { UpdateDimensions(); });
    if (band)
        AlignBand(*band, width, height, ignoreInvisible, mirrorModes);
}

// With MirrorMargins set, odd indexes take the right margin as their left offset. With left 10 and
// right 25, page index 1 starts 25 mm in and page index 2 starts 10 mm in.
void TfrxReportPage::SetMarginOffset(int pageIndex) {
    const long double left = FMirrorMargins && pageIndex % 2 == 1 ? FRightMargin : FLeftMargin;
    TfrxPage::SetLeft(left * fr01cm);
    TfrxPage::SetTop(FTopMargin * fr01cm);
}

// Puts the page back at the origin after the margin offset used while building.
void TfrxReportPage::ClearMarginOffset() {
    TfrxPage::SetLeft(0);
    TfrxPage::SetTop(0);
}

// The base page is drawn first. The picture's bounds are set even when it is hidden. When
// stretched it fills the printable area; otherwise it keeps its own size. Its origin moves inward
// by the scaled left and top margins.
void TfrxReportPage::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                          long double offsetY) {
    TfrxPage::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    if (FBackPictureStretched)
        FBackPictureView->SetBounds(0, 0, (FPaperWidth - FLeftMargin - FRightMargin) * fr01cm,
                                    (FPaperHeight - FTopMargin - FBottomMargin) * fr01cm);
    else
        FBackPictureView->SetBounds(0, 0, FBackPictureView->Picture()->GetWidth(),
                                    FBackPictureView->Picture()->GetHeight());
    if (!FBackPictureVisible || (IsPrinting() && !FBackPicturePrintable))
        return;
    FBackPictureView->Draw(canvas, scaleX, scaleY, offsetX + FLeftMargin * fr01cm * scaleX,
                           offsetY + FTopMargin * fr01cm * scaleY);
}

// Gives the first direct child whose class inherits from bandClass. A null class gives null, and
// so does a matching child that is not a band.
TfrxBand* TfrxReportPage::FindBand(TClass bandClass) const {
    for (int i = 0; i < Objects().Count(); ++i) {
        TfrxComponent* child = Objects().Get(i);
        if (bandClass && child->InheritsFrom(bandClass))
            return dynamic_cast<TfrxBand*>(child);
    }
    return nullptr;
}

// ---- TfrxDialogPage ---------------------------------------------------------------------------

VGL_DEFINE_CLASS(TfrxDialogPage) {
    b.Property(u"BorderStyle", &TfrxDialogPage::BorderStyle, &TfrxDialogPage::SetBorderStyle).Default(bsSizeable);
    b.Property(u"Caption", &TfrxDialogPage::Caption, &TfrxDialogPage::SetCaption);
    b.Property(u"Color", &TfrxDialogPage::Color, &TfrxDialogPage::SetColor).Type(ColorTypeInfo());
    b.Property(u"DoubleBuffered", &TfrxDialogPage::DoubleBuffered, &TfrxDialogPage::SetDoubleBuffered).Default(false);
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    // ClientWidth and ClientHeight are read after Width and Height. With a window, their setters
    // recompute the page size from the form, replacing the stored outer size.
    b.Property(u"ClientWidth", &TfrxDialogPage::ClientWidth, &TfrxDialogPage::SetClientWidth).Default(0);
    b.Property(u"ClientHeight", &TfrxDialogPage::ClientHeight, &TfrxDialogPage::SetClientHeight).Default(0);
    b.Property(u"Position", &TfrxDialogPage::Position, &TfrxDialogPage::SetPosition).Default(poScreenCenter);
    b.Property(u"Scaled", &TfrxDialogPage::Scaled, &TfrxDialogPage::SetScaled).Default(false);
    b.Property(u"WindowState", &TfrxDialogPage::WindowState, &TfrxDialogPage::SetWindowState).Default(wsNormal);
    b.Property(u"OnActivate", &TfrxDialogPage::OnActivate);
    b.Property(u"OnClick", &TfrxDialogPage::OnClick);
    b.Property(u"OnCloseQuery", &TfrxDialogPage::OnCloseQuery);
    b.Property(u"OnDeactivate", &TfrxDialogPage::OnDeactivate);
    b.Property(u"OnHide", &TfrxDialogPage::OnHide);
    b.Property(u"OnKeyDown", &TfrxDialogPage::OnKeyDown);
    b.Property(u"OnKeyPress", &TfrxDialogPage::OnKeyPress);
    b.Property(u"OnKeyUp", &TfrxDialogPage::OnKeyUp);
    b.Property(u"OnShow", &TfrxDialogPage::OnShow);
    b.Property(u"OnResize", &TfrxDialogPage::OnResize);
}

namespace {

// One process-wide slot shared by every dialog page; TGuardedValue wraps its reads and exchanges.
TGuardedValue<TfrxDialogFormMaker>& DialogFormMakerSlot() {
    static TGuardedValue<TfrxDialogFormMaker> slot;
    return slot;
}

TfrxDialogFormMaker DialogFormMaker() {
    return DialogFormMakerSlot().Get();
}

/// Window coordinates stay far inside int, whatever a stored page says.
constexpr long double kWindowLimit = 1 << 28;

} // namespace

// Returns the maker installed before, so a caller can put it back.
TfrxDialogFormMaker SetDialogFormMaker(TfrxDialogFormMaker maker) {
    return DialogFormMakerSlot().Exchange(std::move(maker));
}

// While the maker runs, Tag carries frxThreadSafeDialogTag if the report's engine is thread-safe,
// and 0 otherwise. The guard restores the old Tag even if the maker throws. Without a maker, or
// when it returns null, a windowless TForm is kept so FForm is never null. FHasWindow then stays
// false, and the setters only store fields.
TfrxDialogPage::TfrxDialogPage(TComponent* owner)
    : TfrxPage(owner), FColor(clBtnFace), FCurrentPPI(Screen()->PixelsPerInch()) {
    Font().SetName(u"Tahoma");
    Font().SetSize(8);
    if (const TfrxDialogFormMaker maker = DialogFormMaker()) {
        const auto* report = dynamic_cast<const TfrxReport*>(GetReport());
        const bool threadSafe = report && report->EngineOptions()->EnableThreadSafe();
        const std::intptr_t tag = Tag();
        const TScopeExit restoreTag([&] { SetTag(tag); });
        SetTag(threadSafe ? frxThreadSafeDialogTag : 0);
        FForm = maker(*this);
    }
    FHasWindow = FForm != nullptr;
    if (FHasWindow) {
        FForm->SetKeyPreview(true);
        FForm->SetShowHint(true);
    } else {
        FForm = std::make_unique<TForm>(nullptr);
    }
}

// Clear frees the page's objects while the form is still alive.
TfrxDialogPage::~TfrxDialogPage() {
    // Each dialog control takes its control off the form as it goes.
    Clear();
}

String TfrxDialogPage::GetDescription() const {
    return frxResourcesInstance().Get(u"obDlgPage");
}

// The point is made relative to the page's absolute position before the base test.
bool TfrxDialogPage::IsContain(long double x, long double y) const {
    return TfrxPage::IsContain(x - AbsLeft(), y - AbsTop());
}

// Page units are 96 per inch. At 144 PPI, 100 becomes 150; at 120 PPI, 2 gives 2.5, which rounds
// to 2. Infinities clamp to the limit, and NaN, which clamp passes through, becomes 0.
int TfrxDialogPage::ToWindow(long double value) const {
    const long double scaled = std::clamp(value * FCurrentPPI / 96, -kWindowLimit, kWindowLimit);
    return int(RoundHalfEven(std::isnan(scaled) ? 0 : scaled));
}

// The reverse of ToWindow: 150 at 144 PPI gives 100. FCurrentPPI is at least 1 once
// UpdateDialogPPI has set it.
long double TfrxDialogPage::FromWindow(int value) const {
    return RoundHalfEven(static_cast<long double>(value) * 96 / FCurrentPPI);
}

// Every geometry setter stores the page value first, then mirrors it onto the form only when the
// page has a window.
void TfrxDialogPage::SetLeft(long double value) {
    TfrxPage::SetLeft(value);
    if (FHasWindow)
        FForm->SetLeft(ToWindow(value));
}

void TfrxDialogPage::SetTop(long double value) {
    TfrxPage::SetTop(value);
    if (FHasWindow)
        FForm->SetTop(ToWindow(value));
}

void TfrxDialogPage::SetWidth(long double value) {
    TfrxPage::SetWidth(value);
    // While loading with a client width already set, the form's width is left alone so the client
    // size governs.
    if (FHasWindow && !(IsLoading() && FClientWidth != 0))
        FForm->SetWidth(ToWindow(value));
}

void TfrxDialogPage::SetHeight(long double value) {
    TfrxPage::SetHeight(value);
    if (FHasWindow && !(IsLoading() && FClientHeight != 0))
        FForm->SetHeight(ToWindow(value));
}

void TfrxDialogPage::SetCaption(const String& v) {
    FCaption = v;
    if (FHasWindow)
        FForm->SetCaption(v);
}

void TfrxDialogPage::SetColor(TColor v) {
    FColor = v;
    if (FHasWindow)
        FForm->SetColor(v);
}

// With a window the value is read back from the form, so it reflects what the user or the frame
// changed.
int TfrxDialogPage::ClientWidth() const {
    return FHasWindow ? int(FromWindow(FForm->ClientWidth())) : FClientWidth;
}

int TfrxDialogPage::ClientHeight() const {
    return FHasWindow ? int(FromWindow(FForm->ClientHeight())) : FClientHeight;
}

// Without a window, a positive value becomes the page width. With a window, the form sets its
// client width and the page takes the whole form width, frame included. If the frame adds 16
// pixels at 96 PPI, a client width of 300 gives a page width of 316.
void TfrxDialogPage::SetClientWidth(int v) {
    FClientWidth = v;
    if (!FHasWindow) {
        if (v > 0)
            SetWidth(v);
        return;
    }
    FForm->SetClientWidth(ToWindow(v));
    TfrxPage::SetWidth(FromWindow(FForm->Width()));
}

void TfrxDialogPage::SetClientHeight(int v) {
    FClientHeight = v;
    if (!FHasWindow) {
        if (v > 0)
            SetHeight(v);
        return;
    }
    FForm->SetClientHeight(ToWindow(v));
    TfrxPage::SetHeight(FromWindow(FForm->Height()));
}

// With a window the form's own result is the one that counts.
int TfrxDialogPage::ModalResult() const {
    return FHasWindow ? FForm->ModalResult() : FModalResult;
}

void TfrxDialogPage::SetModalResult(int v) {
    FModalResult = v;
    if (FHasWindow)
        FForm->SetModalResult(v);
}

// Values below 1 are ignored, which keeps the division in FromWindow away from zero. Only direct
// children that are dialog controls are told.
void TfrxDialogPage::UpdateDialogPPI(int newPPI) {
    if (newPPI < 1)
        return;
    FCurrentPPI = newPPI;
    // A dialog control passes the value on to its own children.
    for (TfrxComponent* child : Objects().Items())
        if (auto* control = dynamic_cast<TfrxDialogControl*>(child))
            control->ChangeCurrentPPI(newPPI);
}

// Without a report, or with a thread-safe engine, the operation runs on the GUI thread; otherwise
// it runs on the calling thread.
void TfrxDialogPage::RunWindowOperation(const std::function<void()>& operation) {
    const auto* report = dynamic_cast<const TfrxReport*>(GetReport());
    if (!report || report->EngineOptions()->EnableThreadSafe())
        RunInGuiThread(operation);
    else
        operation();
}

// Uses the base setters so the converted values are not written back to the form.
void TfrxDialogPage::TakeWindowBounds() {
    TfrxPage::SetLeft(FromWindow(FForm->Left()));
    TfrxPage::SetTop(FromWindow(FForm->Top()));
    TfrxPage::SetWidth(FromWindow(FForm->Width()));
    TfrxPage::SetHeight(FromWindow(FForm->Height()));
}

// Does nothing for a windowless page. Each handler looks up the report when it fires. With no
// report, the values passed by reference come back unchanged.
void TfrxDialogPage::Initialize() {
    if (!FHasWindow)
        return;
    RunWindowOperation([this] {
        TForm& form = *FForm;
        if (form.Visible())
            form.Hide();
        form.SetPosition(FPosition);
        form.SetWindowState(FWindowState);
        // The script procedures named by the page's events run through the report.
        const auto report = [this] { return dynamic_cast<TfrxReport*>(GetReport()); };
        const auto notify = [this, report](const String TfrxDialogPage::*event) {
            return [this, report, event](TObject*) {
                if (TfrxReport* r = report())
                    r->DoNotifyEvent(this, this->*event);
            };
        };
        // The window's bounds are taken first, so the script sees where the user left the form.
        form.OnActivate = [this, report](TObject*) {
            TakeWindowBounds();
            if (TfrxReport* r = report())
                r->DoNotifyEvent(this, OnActivate);
        };
        form.OnClick = notify(&TfrxDialogPage::OnClick);
        form.OnDeactivate = notify(&TfrxDialogPage::OnDeactivate);
        form.OnHide = notify(&TfrxDialogPage::OnHide);
        form.OnShow = notify(&TfrxDialogPage::OnShow);
        form.OnResize = notify(&TfrxDialogPage::OnResize);
        // canClose goes through a Variant, so the script can veto closing by setting it to false.
        form.OnCloseQuery = [this, report](TObject*, bool& canClose) {
            Variant value{canClose};
            if (TfrxReport* r = report())
                r->DoParamEvent(OnCloseQuery, value);
            canClose = value.AsBoolean();
        };
        // The key code goes through a Variant; the script may replace it, and the result is
        // narrowed back to a Word.
        const auto key = [this, report](const String TfrxDialogPage::*event) {
            return [this, report, event](TObject*, Word& key, TShiftState) {
                Variant value{int(key)};
                if (TfrxReport* r = report())
                    r->DoParamEvent(this->*event, value);
                key = Word(value.AsInteger());
            };
        };
        form.OnKeyDown = key(&TfrxDialogPage::OnKeyDown);
        form.OnKeyUp = key(&TfrxDialogPage::OnKeyUp);
        // The character goes through an integer Variant and is narrowed back to char16_t.
        form.OnKeyPress = [this, report](TObject*, char16_t& key) {
            Variant value{int(key)};
            if (TfrxReport* r = report())
                r->DoParamEvent(OnKeyPress, value);
            key = char16_t(value.AsInteger());
        };
    });
}

// Both checks throw before any wait on the GUI thread. Initialize is called again on each show, so
// position, state and handlers are applied afresh. BorderStyle is set just before showing. The
// result stays mrNone unless the form returns one.
int TfrxDialogPage::ShowModal() {
    if (!FHasWindow)
        throw EInvalidOperation(u"The dialog page " + Name() +
                                u" cannot be shown: it has no window (the report's user interface is not started)");
    // Checked here: without a runner the run would raise on the GUI thread, after the wait.
    if (!ModalRunner())
        throw EInvalidOperation(u"Cannot show the dialog page " + Name() + u" modally: no modal runner is installed");
    int result = mrNone;
    RunWindowOperation([&] {
        Initialize();
        FForm->SetBorderStyle(FBorderStyle);
        result = FForm->ShowModal();
    });
    return result;
}

} // namespace vgl
