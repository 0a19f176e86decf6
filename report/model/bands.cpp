/*
 * Registers the published properties of every band kind and of the subreport object, and
 * implements how they behave in the designer. The band kinds share groups of role options through
 * small template helpers, so the order of the helper calls in each class body sets the order in
 * which that kind publishes its properties. TfrxBand owns its fill, fill gaps and frame. It snaps
 * its position and height to a grid when it sits on a dot-matrix page, and it keeps a child-band
 * link that refuses cycles and is cleared by free notification. TfrxDataBand links to a data set
 * by name or by pointer and passes RowCount on to a virtual data set whose range ends by count;
 * TfrxSubreport and its report page point at each other.
 */
#include "report/model/bands.h"

#include <array>
#include <cmath>

#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_escaping.h"
#include "report/model/data_set.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxShiftEngine, u"seLinear", u"seTree", u"seDontShift")
VGL_DEFINE_ENUM(TfrxToNRowsMode, u"rmCount", u"rmAddToCount", u"rmTillPageEnds")

VGL_DEFINE_CLASS(TfrxFillGaps) {
    b.Property(u"Top", &TfrxFillGaps::Top, &TfrxFillGaps::SetTop).Default(0);
    b.Property(u"Left", &TfrxFillGaps::Left, &TfrxFillGaps::SetLeft).Default(0);
    b.Property(u"Bottom", &TfrxFillGaps::Bottom, &TfrxFillGaps::SetBottom).Default(0);
    b.Property(u"Right", &TfrxFillGaps::Right, &TfrxFillGaps::SetRight).Default(0);
}

// Copies the four gaps straight into the fields, bypassing the setters; a source of any other
// class is passed to TPersistent::Assign.
void TfrxFillGaps::Assign(const TPersistent* source) {
    if (const auto* gaps = dynamic_cast<const TfrxFillGaps*>(source)) {
        FTop = gaps->FTop;
        FLeft = gaps->FLeft;
        FBottom = gaps->FBottom;
        FRight = gaps->FRight;
        return;
    }
    TPersistent::Assign(source);
}

// Left, Top and Height are published through the band's own setters, so loaded values are snapped
// on dot-matrix pages as well, while Width uses the plain component setter; Font has no setter, so
// it is read-only here.
VGL_DEFINE_CLASS(TfrxBand) {
    b.Property(u"AllowMirrorMode", &TfrxComponent::AllowMirrorMode, &TfrxComponent::SetAllowMirrorMode).Default(false);
    b.Property(u"Fill", &TfrxBand::Fill, &TfrxBand::SetFill);
    b.Property(u"FillGap", &TfrxBand::FillGap, &TfrxBand::SetFillGap);
    b.Property(u"FillType", &TfrxBand::FillType, &TfrxBand::SetFillType).Default(ftBrush);
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);
    b.Property(u"Frame", &TfrxBand::Frame, &TfrxBand::SetFrame);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxBand::SetHeight);
    b.Property(u"Left", &TfrxComponent::Left, &TfrxBand::SetLeft);
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
    b.Property(u"Restrictions", &TfrxComponent::Restrictions, &TfrxComponent::SetRestrictions)
        .Default(TfrxRestrictions{});
    b.Property(u"Top", &TfrxComponent::Top, &TfrxBand::SetTop);
    b.Property(u"Vertical", &TfrxBand::Vertical, &TfrxBand::SetVertical).Default(false);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    b.Property(u"OnAfterCalcHeight", &TfrxBand::OnAfterCalcHeight);
    b.Property(u"OnAfterPrint", &TfrxReportComponent::OnAfterPrint);
    b.Property(u"OnBeforePrint", &TfrxReportComponent::OnBeforePrint);
}

namespace {

// The role options a band kind publishes, in the order it publishes them.
template <class B> void PubAllowSplit(ClassBuilder<B>& b) {
    b.Property(u"AllowSplit", &TfrxBand::AllowSplit).Default(false);
}
template <class B> void PubChild(ClassBuilder<B>& b) {
    b.Property(u"Child", &TfrxBand::Child, &TfrxBand::SetChild);
}
template <class B> void PubKeepChild(ClassBuilder<B>& b) {
    b.Property(u"KeepChild", &TfrxBand::KeepChild).Default(false);
}
template <class B> void PubPrintChildIfInvisible(ClassBuilder<B>& b) {
    b.Property(u"PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible).Default(false);
}
template <class B> void PubStartNewPage(ClassBuilder<B>& b) {
    b.Property(u"StartNewPage", &TfrxBand::StartNewPage).Default(false);
}
template <class B> void PubStretchedAndShift(ClassBuilder<B>& b) {
    // Stretched and ShiftEngine are always published together, and ShiftEngine defaults to seTree
    // rather than to the enum's first value.
    b.Property(u"Stretched", &TfrxBand::Stretched).Default(false);
    b.Property(u"ShiftEngine", &TfrxBand::ShiftEngine).Default(seTree);
}
// AllowSplit, Child, KeepChild, PrintChildIfInvisible, StartNewPage, Stretched, ShiftEngine.
template <class B> void PubTitleOptions(ClassBuilder<B>& b) {
    PubAllowSplit(b);
    PubChild(b);
    PubKeepChild(b);
    PubPrintChildIfInvisible(b);
    PubStartNewPage(b);
    PubStretchedAndShift(b);
}

} // namespace

// The null band publishes only what TfrxBand publishes.
VGL_DEFINE_CLASS(TfrxNullBand) {}
VGL_DEFINE_CLASS(TfrxReportTitle) {
    PubTitleOptions(b);
}
VGL_DEFINE_CLASS(TfrxReportSummary) {
    PubTitleOptions(b);
    b.Property(u"PrintAtBottom", &TfrxReportSummary::PrintAtBottom).Default(false);
}
VGL_DEFINE_CLASS(TfrxPageHeader) {
    PubChild(b);
    PubPrintChildIfInvisible(b);
    // A page header publishes no AllowSplit, KeepChild or StartNewPage, only the child and stretch
    // options around its PrintOnFirstPage.
    b.Property(u"PrintOnFirstPage", &TfrxPageHeader::PrintOnFirstPage).Default(true);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxPageFooter) {
    // A page footer publishes no child or stretch options; PrintOnSinglePage defaults to false,
    // while the other two default to true.
    b.Property(u"PrintOnFirstPage", &TfrxPageFooter::PrintOnFirstPage).Default(true);
    b.Property(u"PrintOnLastPage", &TfrxPageFooter::PrintOnLastPage).Default(true);
    b.Property(u"PrintOnSinglePage", &TfrxPageFooter::PrintOnSinglePage).Default(false);
}
VGL_DEFINE_CLASS(TfrxHeader) {
    PubAllowSplit(b);
    PubChild(b);
    PubKeepChild(b);
    PubPrintChildIfInvisible(b);
    // ReprintOnNewPage sits between PrintChildIfInvisible and StartNewPage, so the header's list
    // keeps the same order the helpers follow.
    b.Property(u"ReprintOnNewPage", &TfrxHeader::ReprintOnNewPage).Default(false);
    PubStartNewPage(b);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxFooter) {
    PubAllowSplit(b);
    PubChild(b);
    PubKeepChild(b);
    PubPrintChildIfInvisible(b);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxDataBand) {
    PubTitleOptions(b);
    b.Property(u"ColumnGap", &TfrxDataBand::ColumnGap, &TfrxDataBand::SetColumnGap);
    b.Property(u"ColumnWidth", &TfrxDataBand::ColumnWidth, &TfrxDataBand::SetColumnWidth);
    b.Property(u"Columns", &TfrxDataBand::Columns, &TfrxDataBand::SetColumns).Default(0);
    b.Property(u"DataSetName", &TfrxDataBand::DataSetName, &TfrxDataBand::SetDataSetName);
    b.Property(u"Filter", &TfrxDataBand::Filter);
    b.Property(u"FooterAfterEach", &TfrxDataBand::FooterAfterEach).Default(false);
    b.Property(u"KeepFooter", &TfrxDataBand::KeepFooter).Default(false);
    b.Property(u"KeepHeader", &TfrxDataBand::KeepHeader).Default(false);
    b.Property(u"KeepTogether", &TfrxDataBand::KeepTogether).Default(false);
    b.Property(u"PrintIfDetailEmpty", &TfrxDataBand::PrintIfDetailEmpty).Default(false);
    // RowCount is set through SetRowCount, so a loaded value also reaches the virtual data set.
    b.Property(u"RowCount", &TfrxDataBand::RowCount, &TfrxDataBand::SetRowCount).Default(0);
    b.Property(u"OnMasterDetail", &TfrxDataBand::OnMasterDetail);
}
VGL_DEFINE_CLASS(TfrxMasterData) {}
VGL_DEFINE_CLASS(TfrxDetailData) {}
VGL_DEFINE_CLASS(TfrxSubdetailData) {}
VGL_DEFINE_CLASS(TfrxDataBand4) {}
VGL_DEFINE_CLASS(TfrxDataBand5) {}
VGL_DEFINE_CLASS(TfrxDataBand6) {}
// The group header interleaves its own options with the shared helpers instead of calling
// PubTitleOptions, which keeps its own property order.
VGL_DEFINE_CLASS(TfrxGroupHeader) {
    PubAllowSplit(b);
    PubChild(b);
    b.Property(u"Condition", &TfrxGroupHeader::Condition);
    b.Property(u"DrillDown", &TfrxGroupHeader::DrillDown).Default(false);
    b.Property(u"DrillName", &TfrxGroupHeader::DrillName);
    b.Property(u"ExpandDrillDown", &TfrxGroupHeader::ExpandDrillDown).Default(false);
    PubKeepChild(b);
    b.Property(u"KeepTogether", &TfrxGroupHeader::KeepTogether).Default(false);
    b.Property(u"ReprintOnNewPage", &TfrxGroupHeader::ReprintOnNewPage).Default(false);
    b.Property(u"OutlineText", &TfrxBand::OutlineText);
    PubPrintChildIfInvisible(b);
    b.Property(u"ResetPageNumbers", &TfrxGroupHeader::ResetPageNumbers).Default(false);
    b.Property(u"ShowFooterIfDrillDown", &TfrxGroupHeader::ShowFooterIfDrillDown).Default(false);
    b.Property(u"ShowChildIfDrillDown", &TfrxGroupHeader::ShowChildIfDrillDown).Default(false);
    PubStartNewPage(b);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxGroupFooter) {
    PubAllowSplit(b);
    PubChild(b);
    b.Property(u"HideIfSingleDataRecord", &TfrxGroupFooter::HideIfSingleDataRecord).Default(false);
    PubKeepChild(b);
    PubPrintChildIfInvisible(b);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxChild) {
    PubTitleOptions(b);
    // ToNRows defaults to 0, and ToNRowsMode defaults to rmCount.
    b.Property(u"ToNRows", &TfrxChild::ToNRows).Default(0);
    b.Property(u"ToNRowsMode", &TfrxChild::ToNRowsMode).Default(rmCount);
}
VGL_DEFINE_CLASS(TfrxColumnHeader) {
    PubChild(b);
    PubStretchedAndShift(b);
}
VGL_DEFINE_CLASS(TfrxColumnFooter) {}
VGL_DEFINE_CLASS(TfrxOverlay) {
    b.Property(u"PrintOnTop", &TfrxOverlay::PrintOnTop).Default(false);
}

namespace {

// The band kinds in the order of their kind numbers.
constexpr std::array<const char16_t*, 18> BandKinds = {
    u"TfrxReportTitle",  u"TfrxReportSummary", u"TfrxPageHeader",  u"TfrxPageFooter",    u"TfrxHeader",
    u"TfrxFooter",       u"TfrxMasterData",    u"TfrxDetailData",  u"TfrxSubdetailData", u"TfrxDataBand4",
    u"TfrxDataBand5",    u"TfrxDataBand6",     u"TfrxGroupHeader", u"TfrxGroupFooter",   u"TfrxChild",
    u"TfrxColumnHeader", u"TfrxColumnFooter",  u"TfrxOverlay"};

// Asked by every move of a band (a run places and restores each band it prints).
bool OnDotMatrixPage(const TfrxComponent& band) {
    // A band's page is its parent, so a band without a parent is never snapped.
    const TfrxComponent* page = band.Parent();
    return page && page->ClassTest(TfrxComponent::kIsDMPPage);
}

// Rounds to the nearest multiple of step, with ties going to the even multiple. For example, 30
// with step 17 gives 30/17 ≈ 1.76, which rounds to 2, giving 34; 20 with step 9.6 gives 19.2.
long double Snap(long double value, long double step) {
    return RoundHalfEven(value / step) * step;
}

} // namespace

// TfrxNullBand comes first, followed by the 18 kinds in BandKinds order, so a kind's index here is
// one more than the number BandNumber returns for it (TfrxReportTitle is 1 here and 0 there).
std::vector<TClass> BandClasses() {
    return {&TfrxNullBand::StaticClassInfo(),      &TfrxReportTitle::StaticClassInfo(),
            &TfrxReportSummary::StaticClassInfo(), &TfrxPageHeader::StaticClassInfo(),
            &TfrxPageFooter::StaticClassInfo(),    &TfrxHeader::StaticClassInfo(),
            &TfrxFooter::StaticClassInfo(),        &TfrxMasterData::StaticClassInfo(),
            &TfrxDetailData::StaticClassInfo(),    &TfrxSubdetailData::StaticClassInfo(),
            &TfrxDataBand4::StaticClassInfo(),     &TfrxDataBand5::StaticClassInfo(),
            &TfrxDataBand6::StaticClassInfo(),     &TfrxGroupHeader::StaticClassInfo(),
            &TfrxGroupFooter::StaticClassInfo(),   &TfrxChild::StaticClassInfo(),
            &TfrxColumnHeader::StaticClassInfo(),  &TfrxColumnFooter::StaticClassInfo(),
            &TfrxOverlay::StaticClassInfo()};
}

// ---- TfrxBand ---------------------------------------------------------------------------------

TfrxBand::TfrxBand(TComponent* owner)
    : TfrxReportComponent(owner), FFill(NewFillOfKind(ftBrush)), FFillGap(std::make_unique<TfrxFillGaps>()),
      FFrame(std::make_unique<TfrxFrame>()) {
    frComponentStyle().Include(csAcceptsFrxComponents);
}

// Drops the free notification that SetChild registered on the child.
TfrxBand::~TfrxBand() {
    if (FChild)
        RemoveFreeNotification(FChild);
}

String TfrxBand::GetDescription() const {
    return frxResourcesInstance().Get(u"obBand");
}

// Scans from the last kind to the first, so when one listed kind inherits from another, the later
// kind's number wins. A TfrxGroupHeader gives 12. A band matching no kind also gives 0, the same
// number as a report title.
int TfrxBand::BandNumber() const {
    for (int i = int(BandKinds.size()) - 1; i >= 0; --i)
        if (InheritsFromClassName(this, BandKinds[size_t(i)]))
            return i;
    return 0;
}

// Removes the first "Tfrx" and the first "Band" wherever they occur, so TfrxMasterData becomes
// MasterData and TfrxDataBand4 becomes Data4. DesignCaption uses the result as a resource key.
String TfrxBand::BandName() const {
    String name = ClassName();
    if (const auto at = name.find(u"Tfrx"); at != String::npos)
        name.erase(at, 4);
    if (const auto at = name.find(u"Band"); at != String::npos)
        name.erase(at, 4);
    return name;
}

// On dot-matrix pages, Left snaps to multiples of 9.6, while Top and Height snap to multiples of
// 17.
void TfrxBand::SetLeft(long double value) {
    TfrxReportComponent::SetLeft(OnDotMatrixPage(*this) ? Snap(value, 9.6L) : value);
}

void TfrxBand::SetTop(long double value) {
    TfrxReportComponent::SetTop(OnDotMatrixPage(*this) ? Snap(value, 17) : value);
}

void TfrxBand::SetHeight(long double value) {
    TfrxReportComponent::SetHeight(OnDotMatrixPage(*this) ? Snap(value, 17) : value);
}

void TfrxBand::SetChild(TfrxChild* value) {
    // The walk starts at the new child itself, so a band given as its own child is refused too:
    // the engine would otherwise print that child without end.
    for (const TfrxBand* band = value; band; band = band->FChild)
        if (band == this)
            throw Exception(frxResourcesInstance().Get(u"clCirRefNotAllow"));
    if (FChild == value)
        return;
    // The free notification moves with the link, so Notification can clear FChild when the child
    // is destroyed.
    if (FChild)
        RemoveFreeNotification(FChild);
    FChild = value;
    if (FChild)
        FreeNotification(FChild);
}

// Only the child link is cleared here; every notification is passed to the base class first.
void TfrxBand::Notification(TComponent* component, TOperation operation) {
    TfrxReportComponent::Notification(component, operation);
    if (operation == opRemove && component == FChild)
        FChild = nullptr;
}

// A null fill is ignored. The kind is switched before Assign, so the copy goes into a fill of the
// source's kind.
void TfrxBand::SetFill(TfrxCustomFill* value) {
    if (!value)
        return;
    SetFillType(FillKindOf(value));
    FFill->Assign(value);
}

// When NewFillOfKind returns no fill, the current fill stays as it is. The object inspector is
// refreshed only while designing.
void TfrxBand::SetFillType(TfrxFillType value) {
    if (FillType() == value)
        return;
    if (auto fill = NewFillOfKind(value))
        FFill = std::move(fill);
    if (IsDesigning())
        if (TfrxComponent* report = GetReport())
            report->ReportUpdateInspector();
}

// The hit area reaches BandDesignHeader above the band to take in the caption strip, 2 units past
// the right edge and 1 below the bottom, or 5 below when the height is 0. A band of width 0 at
// left 100 is hit for x between 96 and 104.
bool TfrxBand::IsContain(long double x, long double y) const {
    const long double left = AbsLeft(), top = AbsTop();
    long double l = left, r = left + Width() + 2;
    if (Width() == 0) {
        l = left - 4;
        r = left + 4;
    }
    const long double t = top - BandDesignHeader;
    const long double b = top + Height() + 1 + (Height() == 0 ? 4 : 0);
    return x >= l && x <= r && y >= t && y <= b;
}

String TfrxBand::DesignCaption() const {
    return frxResourcesInstance().Get(BandName()) + u": " + Name();
}

// Paints only in the designer. A horizontal band is moved to left 0 on every paint through
// SetLeft. The layers go in this order: fill inset by the scaled gaps, column guides, frame, then
// a caption strip outside the box, above it or to its left for vertical bands.
void TfrxBand::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX, long double offsetY) {
    if (!IsDesigning())
        return;
    const bool vertical = Vertical();
    if (!vertical)
        SetLeft(0);
    const long double left = AbsLeft(), top = AbsTop();
    const TRect box =
        Rect(DeviceInt(offsetX + left * scaleX), DeviceInt(offsetY + top * scaleY),
             DeviceInt(offsetX + (left + Width()) * scaleX), DeviceInt(offsetY + (top + Height()) * scaleY));
    FFill->Draw(canvas, box.Left + DeviceInt(FFillGap->Left() * scaleX), box.Top + DeviceInt(FFillGap->Top() * scaleY),
                box.Right - DeviceInt(FFillGap->Right() * scaleX), box.Bottom - DeviceInt(FFillGap->Bottom() * scaleY),
                scaleX, scaleY);
    DrawDesignContent(canvas, box, scaleX);
    FFrame->Draw(canvas, box.Left, box.Top, box.Right, box.Bottom, scaleX, scaleY);

    const TRect strip = vertical ? Rect(box.Left - DeviceInt(BandDesignHeader * scaleX), box.Top, box.Left, box.Bottom)
                                 : Rect(box.Left, box.Top - DeviceInt(BandDesignHeader * scaleY), box.Right, box.Top);
    // A strip with no area, such as one drawn with a zero scale, gets no caption.
    if (strip.Width() <= 0 || strip.Height() <= 0)
        return;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(DesignCaptionColor());
    canvas.FillRect(strip);
    TFont font;
    font.Assign(&Font());
    // The font height is scaled with the drawing: a height of -11 at scaleY 2 becomes -22. The
    // orientation is given in tenths of a degree, so 900 turns the text by 90 degrees.
    font.SetHeight(int(std::lround(font.GetHeight() * scaleY)));
    font.SetOrientation(vertical ? 900 : 0);
    canvas.Font().Assign(&font);
    canvas.SetBkMode(TRANSPARENT);
    const String caption = DesignCaption(), note = DesignNote();
    const int textHeight = canvas.TextHeight(caption);
    if (vertical) {
        // Turned by 90 degrees the text runs upwards from the strip's bottom.
        const int x = strip.Left + (strip.Width() - textHeight) / 2;
        canvas.ExtTextOut(x, strip.Bottom - 2, ETO_CLIPPED, &strip, caption, {});
        if (!note.empty())
            canvas.ExtTextOut(x, strip.Top + 2 + canvas.TextWidth(note), ETO_CLIPPED, &strip, note, {});
    } else {
        const int y = strip.Top + (strip.Height() - textHeight) / 2;
        canvas.ExtTextOut(strip.Left + 2, y, ETO_CLIPPED, &strip, caption, {});
        if (!note.empty())
            canvas.ExtTextOut(strip.Right - 2 - canvas.TextWidth(note), y, ETO_CLIPPED, &strip, note, {});
    }
}

// ---- TfrxDataBand -----------------------------------------------------------------------------

TfrxDataBand::TfrxDataBand(TComponent* owner)
    : TfrxBand(owner), FVirtualDataSet(std::make_unique<TfrxUserDataSet>(nullptr)) {
    // The virtual data set ends after a count of records, and SetRowCount sets that count.
    FVirtualDataSet->SetRangeEnd(reCount);
}

TfrxDataBand::~TfrxDataBand() {
    FDataSet.Unlink(this);
}

void TfrxDataBand::SetDataSet(TfrxDataSet* value) {
    FDataSet.Set(value, this);
}

String TfrxDataBand::DataSetName() const {
    return FDataSet.Name();
}

void TfrxDataBand::SetDataSetName(const String& value) {
    auto* report = dynamic_cast<TfrxReport*>(GetReport());
    // The name is resolved through FindDataSet only when the band belongs to a TfrxReport;
    // otherwise the link gets the name with no data set.
    FDataSet.SetName(value, report ? report->FindDataSet(nullptr, value) : nullptr, this);
}

void TfrxDataBand::SetRowCount(int value) {
    FRowCount = value;
    FVirtualDataSet->SetRangeEndCount(value);
}

void TfrxDataBand::Notification(TComponent* component, TOperation operation) {
    TfrxBand::Notification(component, operation);
    // Every removed component is passed to the link, which drops it if it is the linked data set.
    if (operation == opRemove)
        FDataSet.Forget(component);
}

String TfrxDataBand::GetDescription() const {
    return frxResourcesInstance().Get(u"obDataBand");
}

// The designer shows the data set name, or the row count (for example "0") when no name is set.
String TfrxDataBand::DesignNote() const {
    if (const String name = DataSetName(); !name.empty())
        return name;
    return IntToStr(FRowCount);
}

// Column guides are drawn only for 2 or more columns. Column i starts at (ColumnWidth + ColumnGap)
// * i, so with width 200 and gap 10 the second column spans 210 to 410.
void TfrxDataBand::DrawDesignContent(TCanvas& canvas, const TRect& box, long double scaleX) {
    if (FColumns <= 1)
        return;
    canvas.Pen().SetStyle(psDot);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetColor(clGray);
    canvas.Brush().SetStyle(bsClear);
    for (int i = 0; i < FColumns; ++i) {
        const long double columnLeft = (FColumnWidth + FColumnGap) * i;
        canvas.Rectangle(Rect(box.Left + DeviceInt(columnLeft * scaleX), box.Top,
                              box.Left + DeviceInt((columnLeft + FColumnWidth) * scaleX), box.Bottom));
    }
    canvas.Pen().SetStyle(psSolid);
}

// A column past Columns wraps back to 1, and moving to column 1 resets MaxY. The band then moves
// to its column: column 3 with width 200 and gap 10 puts it at left 420.
void TfrxDataBand::SetCurColumn(int value) {
    FCurColumn = value > FColumns ? 1 : value;
    if (FCurColumn == 1)
        MaxY = 0;
    SetLeft((FColumnWidth + FColumnGap) * (FCurColumn - 1));
}

// ---- TfrxGroupHeader --------------------------------------------------------------------------

void TfrxGroupHeader::AppendDiff(String& s, TfrxComponent* component) {
    // DrillName is written only for drill-down headers, XML-escaped inside the attribute's quotes.
    TfrxBand::AppendDiff(s, component);
    if (DrillDown)
        s += u" DrillName=\"" + XMLEscapeText(DrillName) + u"\"";
}

// ---- TfrxSubreport ----------------------------------------------------------------------------

VGL_DEFINE_CLASS(TfrxSubreport) {
    b.Property(u"Page", &TfrxSubreport::Page, &TfrxSubreport::SetPage);
    b.Property(u"PrintOnParent", &TfrxSubreport::PrintOnParent).Default(false);
}

// A subreport is left out of the preview and is drawn as a silver box framed on all four sides,
// labelled in 8-point Tahoma.
TfrxSubreport::TfrxSubreport(TComponent* owner) : TfrxView(owner) {
    frComponentStyle().Exclude(csPreviewVisible);
    Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    Font().SetName(u"Tahoma");
    Font().SetSize(8);
    SetColor(clSilver);
}

// Clears the page's link back to this subreport without checking that it still points here, unlike
// SetPage.
TfrxSubreport::~TfrxSubreport() {
    if (FPage) {
        FPage->SetSubReport(nullptr);
        RemoveFreeNotification(FPage);
    }
}

String TfrxSubreport::GetDescription() const {
    return frxResourcesInstance().Get(u"obSubRep");
}

// The old page loses its back link only while that link still points to this subreport. The new
// page gets the back link and a free notification, so Notification can clear FPage when the page
// is destroyed.
void TfrxSubreport::SetPage(TfrxReportPage* value) {
    if (FPage == value)
        return;
    if (FPage) {
        if (FPage->SubReport() == this)
            FPage->SetSubReport(nullptr);
        RemoveFreeNotification(FPage);
    }
    FPage = value;
    if (FPage) {
        FPage->SetSubReport(this);
        FreeNotification(FPage);
    }
}

void TfrxSubreport::Notification(TComponent* component, TOperation operation) {
    TfrxView::Notification(component, operation);
    if (operation == opRemove && component == FPage)
        FPage = nullptr;
}

// After the view is drawn, its name is written 2 pixels inside the top-left corner, in the font
// scaled by scaleY.
void TfrxSubreport::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                         long double offsetY) {
    TfrxView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    TFont font;
    font.Assign(&Font());
    font.SetHeight(int(std::lround(font.GetHeight() * scaleY)));
    canvas.Font().Assign(&font);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(X() + 2, Y() + 2, Name());
}

} // namespace vgl
