/*
 * Implements list box and combo box views that show strings inside a frame, fill them from a data
 * field or from expressions in the item text, and let the user pick an item in preview. The shared
 * base keeps the items, the selected index and the expression settings. In it, GetData fills the
 * items, LayoutLines prepares the shared draw-text object, and FillMemo copies the view into a
 * memo view. The list box keeps its top line in an owned vertical scroll bar and records each
 * drawn line's Y in FLineY. It turns clicks, drags and wheel turns into selection or scrolling.
 * The combo box draws only its Text, which follows the selected item.
 */
#include "report/model/list_control_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/component_editors.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/vertical_scroll_bar.h"

namespace vgl {

// The properties both list controls publish, in publishing order.
#define VGL_LIST_CONTROL_PROPERTIES(b)                                                                                 \
    b.Property(u"AllowExpressions", &TfrxCustomListControlView::AllowExpressions,                                      \
               &TfrxCustomListControlView::SetAllowExpressions)                                                        \
        .Default(true);                                                                                                \
    b.Property(u"BrushStyle", &TfrxView::BrushStyle, &TfrxView::SetBrushStyle).Default(bsSolid);                       \
    b.Property(u"Color", &TfrxView::Color, &TfrxView::SetColor).Type(ColorTypeInfo());                                 \
    b.Property(u"Cursor", &TfrxView::Cursor, &TfrxView::SetCursor).Default(0);                                         \
    b.Property(u"DataField", &TfrxView::DataField, &TfrxView::SetDataField);                                           \
    b.Property(u"DataSetName", &TfrxView::DataSetName, &TfrxView::SetDataSetName);                                     \
    b.Property(u"Editable", &TfrxComponent::Editable, &TfrxComponent::SetEditable)                                     \
        .Default(TfrxEditableRights{ferAllowInPreview});                                                               \
    b.Property(u"ExpressionDelimiters", &TfrxCustomListControlView::ExpressionDelimiters,                              \
               &TfrxCustomListControlView::SetExpressionDelimiters)                                                    \
        .Stored(&TfrxCustomListControlView::IsExpressionDelimitersStored);                                             \
    b.Property(u"FillType", &TfrxView::FillType, &TfrxView::SetFillType).Default(ftBrush);                             \
    b.Property(u"Fill", &TfrxView::Fill, &TfrxView::SetFill);                                                          \
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);                                                             \
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);                                                       \
    b.Property(u"Items", &TfrxCustomListControlView::GetItems, nullptr);                                               \
    b.Property(u"ItemsText", &TfrxCustomListControlView::ItemsText, &TfrxCustomListControlView::SetItemsText);         \
    /* after the items, which its range rule needs when a template is read */                                          \
    b.Property(u"ItemIndex", &TfrxCustomListControlView::ItemIndex, &TfrxCustomListControlView::SetItemIndex)          \
        .Default(-1);                                                                                                  \
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);                \
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr)

// The custom base registers nothing itself. The list box and combo box each expand the shared
// macro, and the combo box then adds DropDownCount, with default 6, and Text.
VGL_DEFINE_CLASS(TfrxCustomListControlView) {}

VGL_DEFINE_CLASS(TfrxListBoxView) {
    VGL_LIST_CONTROL_PROPERTIES(b);
}

VGL_DEFINE_CLASS(TfrxComboBoxView) {
    VGL_LIST_CONTROL_PROPERTIES(b);
    b.Property(u"DropDownCount", &TfrxComboBoxView::DropDownCount, &TfrxComboBoxView::SetDropDownCount).Default(6);
    b.Property(u"Text", &TfrxComboBoxView::Text, &TfrxComboBoxView::SetText);
}

// Both object classes are registered without properties of their own.
VGL_DEFINE_CLASS(TfrxListBoxObject) {}
VGL_DEFINE_CLASS(TfrxComboBoxObject) {}

namespace {

// This is a half-open test: a point on the right or bottom edge counts as outside, so a rectangle
// from 0 to 10 holds 0 through 9.
bool Holds(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

} // namespace

// ---- TfrxCustomListControlView ---------------------------------------------------------------

TfrxCustomListControlView::TfrxCustomListControlView(TComponent* owner) : TfrxView(owner) {
    // Editable in preview from the start, which is the same value the Editable property declares
    // as its default.
    SetEditable(TfrxEditableRights{ferAllowInPreview});
}

TfrxCustomListControlView::~TfrxCustomListControlView() = default;

// An empty list always gets -1. When items exist, an out-of-range value, including -1, is ignored
// and the old index stays. With 3 items, 5 or -1 changes nothing, while 2 selects the third item.
void TfrxCustomListControlView::SetItemIndex(int value) {
    if (FItems.Count() == 0)
        FItemIndex = -1;
    else if (value >= 0 && value < FItems.Count())
        FItemIndex = value;
}

void TfrxCustomListControlView::GetData() {
    TfrxView::GetData();
    if (IsDataField()) {
        TfrxDataSet* dataSet = DataSet();
        // A blob field fills the items through AssignBlobTo; any other field adds its value as one
        // string item.
        if (dataSet->IsBlobField(DataField()))
            dataSet->AssignBlobTo(DataField(), &FItems);
        else
            FItems.Add(VarToStr(dataSet->GetValue(DataField())));
        // Above kMaxItems the items are emptied before the exception, so the view never keeps the
        // oversized list.
        if (FItems.Count() > kMaxItems) {
            FItems.Clear();
            throw Exception(Format(u"%s would hold more than the %d items a list control holds",
                                   {Name(), std::int64_t(kMaxItems)}));
        }
    } else if (FAllowExpressions) {
        // Expressions are expanded only for views that are not bound to a data field.
        ExpandItemExpressions();
    }
}

void TfrxCustomListControlView::ExpandItemExpressions() {
    // The delimiters split at the first comma, so "[,]" gives "[" and "]". Without a comma the
    // closing text is empty and nothing is expanded.
    const std::size_t comma = FExpressionDelimiters.find(u',');
    const String open = comma == String::npos ? FExpressionDelimiters : FExpressionDelimiters.substr(0, comma);
    const String close = comma == String::npos ? String() : FExpressionDelimiters.substr(comma + 1);
    // All items are handled as one text, which is written back once through SetItemsText at the
    // end.
    String s = ItemsText();
    if (open.empty() || close.empty() || s.find(open) == String::npos)
        return;
    // i and j are 1-based positions. i marks the start of the opening text, and
    // ExtractBracketedExpression sets j to the end of the closing text.
    int i = 1, j = 0;
    do {
        // Advances i until the text at 0-based index i-1 starts with the opening text, or until
        // the end is reached.
        while (i < int(s.size()) && s.compare(std::size_t(i - 1), open.size(), open) != 0)
            ++i;
        // An opening text without its closing text is no expression: the walk ends there.
        const String inner = ExtractBracketedExpression(s, open, close, i, j);
        if (i != j) {
            // Example: in "a[1+1]b" with "[" and "]", i=2 and j=6. Erasing five characters from
            // index 1 leaves "ab", and inserting "2" gives "a2b".
            s.erase(std::size_t(i - 1), std::size_t(j - i + 1));
            const String value = VarToStr(Calc(inner));
            s.insert(std::size_t(i - 1), value);
            // i moves past the inserted value, so a value that itself contains the opening text is
            // not expanded again. Setting j to 0 keeps the loop going.
            i += int(value.size());
            j = 0;
        }
    } while (i != j);
    SetItemsText(s);
}

String TfrxCustomListControlView::FieldReference() const {
    // Example: data set user name Customers and field Name give [Customers."Name"].
    return u"[" + DataSet()->UserName() + u".\"" + DataField() + u"\"]";
}

TRect TfrxCustomListControlView::ContentRect(const TRect& r, long double scale) const {
    TRect result = r;
    // Reserves the scroll strip's width, at the given scale, on the right edge.
    result.Right -= TfrxRightEdge::StripWidth(scale);
    return result;
}

TRect TfrxCustomListControlView::ItemsRect(long double scaleX, long double scaleY, long double offsetX,
                                           long double offsetY) const {
    // The text area inside the frame for the given scale and offsets, narrowed by ContentRect.
    return ContentRect(TextRectInFrame(*this, scaleX, scaleY, offsetX, offsetY, 1, 1), scaleY);
}

long double TfrxCustomListControlView::LayoutLines(TfrxDrawText& dt, const TStrings& lines, int topLine) {
    dt.SetFont(Font());
    dt.SetUseDefaultCharset(false);
    // Drawing as a mask switches to the mono font.
    dt.SetUseMonoFont(DrawAsMask());
    dt.SetOptions(false, false, false, false, true, true, 0);
    dt.SetGaps(0, 0, kLineSpacing);
    // Passes the unscaled text area, at scale 1 with no offset, beside the area on the current
    // canvas.
    dt.SetDimensions(ScaleX(), ScaleY(), 1, ItemsRect(1, 1, 0, 0), ItemsRect(ScaleX(), ScaleY(), OffsetX(), OffsetY()));
    dt.SetText(lines, false, topLine);
    dt.SetParaBreaks(false, false);
    return dt.CalcHeight();
}

// The view's own settings are copied first. After them comes a fixed plain layout: no wrap, no
// HTML, clipped, top-aligned, and the same kLineSpacing as LayoutLines, so the memo shows the
// lines the way the list draws them.
void TfrxCustomListControlView::FillMemo(TfrxCustomMemoView& memo) {
    memo.SetParent(Parent());
    memo.SetAlign(GetAlign());
    memo.SetAllowExpressions(FAllowExpressions);
    memo.SetAllowMirrorMode(AllowMirrorMode());
    memo.SetAllowVectorExport(AllowVectorExport());
    memo.SetAnchors(Anchors());
    memo.SetFill(Fill());
    memo.SetBrushStyle(BrushStyle());
    memo.SetColor(Color());
    memo.SetDataField(DataField());
    // A resolved data set is passed directly; otherwise only its name is passed.
    if (DataSet())
        memo.SetDataSet(DataSet());
    else
        memo.SetDataSetName(DataSetName());
    memo.SetEditable(Editable());
    memo.SetExpressionDelimiters(FExpressionDelimiters);
    memo.SetFont(Font());
    memo.SetFrame(Frame());
    memo.SetHyperlink(Hyperlink());
    memo.SetLeft(Left());
    memo.SetTop(Top());
    memo.SetWidth(Width());
    memo.SetHeight(Height());
    memo.SetLineSpacing(kLineSpacing);
    memo.SetURL(URL());
    memo.SetVisibility(Visibility());
    memo.SetVisible(Visible());
    memo.SetAllowHTMLTags(false);
    memo.SetAutoWidth(false);
    memo.SetClipped(true);
    memo.SetGapX(1);
    memo.SetGapY(0);
    memo.SetParentFont(false);
    memo.SetRotation(0);
    memo.SetRTLReading(false);
    memo.SetStretchMode(smDontStretch);
    memo.SetUnderlines(false);
    memo.SetUseDefaultCharset(true);
    memo.SetVAlign(vaTop);
    memo.SetWordBreak(false);
    memo.SetWordWrap(false);
    // The text is set last, after every layout setting, and comes from MemoText.
    memo.SetText(MemoText());
}

// ---- TfrxListBoxView -------------------------------------------------------------------------

TfrxListBoxView::TfrxListBoxView(TComponent* owner)
    : TfrxCustomListControlView(owner), FScrollBar(std::make_unique<TfrxVerticalScrollBar>()) {}

TfrxListBoxView::~TfrxListBoxView() = default;

String TfrxListBoxView::GetDescription() const {
    return frxResourcesInstance().Get(u"obListBox");
}

// The top line lives in the scroll bar, so moving the bar changes where MemoText and Draw start.
int TfrxListBoxView::TopLineIndex() const {
    return FScrollBar->TopLineIndex();
}

void TfrxListBoxView::SetTopLineIndex(int value) {
    FScrollBar->SetTopLineIndex(value);
}

bool TfrxListBoxView::ScrollBarActive() const {
    // During export the bar counts only when interactive forms are exported and ferAllowInExport
    // is set. Otherwise it counts outside the designer when ferAllowInPreview is set.
    const TfrxComponentState& state = frComponentState();
    if (state.Contains(csFrxExporting))
        return state.Contains(csFrxInteractiveForms) && Editable().Contains(ferAllowInExport);
    return !IsDesigning() && Editable().Contains(ferAllowInPreview);
}

TRect TfrxListBoxView::ContentRect(const TRect& r, long double scale) const {
    // The strip is reserved only while the bar is active and visible; otherwise the full width
    // stays.
    if (ScrollBarActive() && FScrollBar->IsVisible())
        return TfrxCustomListControlView::ContentRect(r, scale);
    return r;
}

String TfrxListBoxView::MemoText() const {
    const int top = TopLineIndex();
    String text;
    for (int i = std::max(top, 0); i < Items().Count(); ++i)
        text += Items().Get(i) + u"\r\n";
    return text;
}

void TfrxListBoxView::InitScrollBar(TfrxDrawText& dt) {
    // The bar measures every item, so the thumb stays the same size wherever the list is scrolled.
    const long double contentHeight = LayoutLines(dt, Items(), 0);
    // Passes the device rectangle of the whole view, the item count, the unscaled height and the
    // measured content height.
    FScrollBar->Init(Rect(X(), Y(), X1(), Y1()), Items().Count(), Height(), contentHeight, ScaleX(), ScaleY());
}

void TfrxListBoxView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                           long double offsetY) {
    const TCanvasToolsKeeper keepTools(canvas);
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    const bool active = ScrollBarActive();
    // The bar is set up before layout so its visibility is known when ContentRect sizes the text
    // area.
    if (active)
        InitScrollBar(dt);
    DrawBackground();
    DrawFrame();
    // A data-field view shows its field reference; the items themselves stay as they are.
    TfrxWideStrings reference;
    const bool showsField = IsDataField();
    if (showsField)
        reference.Add(FieldReference());
    // The cast gives both branches one type. reference stays alive on the stack for the rest of
    // Draw.
    const TStrings& lines = showsField ? static_cast<const TStrings&>(reference) : Items();
    const int top = showsField ? 0 : TopLineIndex();
    FContentHeight = LayoutLines(dt, lines, top);
    dt.DrawText(canvas, haLeft, vaTop, ulmNone, showsField ? -1 : ItemIndex() - top);
    // The drawn line positions are kept for SelectAt.
    FLineY = dt.GetLineY();
    if (active) {
        // The bar is set up again and drawn after the items, in the view's colour and its font
        // colour.
        InitScrollBar(dt);
        FScrollBar->Draw(canvas, Color(), Font().GetColor());
    }
}

bool TfrxListBoxView::Interactive(const TfrxInteractiveEventsParams& params) const {
    // Only preview events count, and only while the view is editable in preview; all other events
    // go to the base class.
    return params.EventSender == esPreview && Editable().Contains(ferAllowInPreview);
}

TPoint TfrxListBoxView::DevicePoint(int x, int y) const {
    // Event coordinates are shifted by the view's offsets and rounded, so they can be compared
    // with FLineY and the strip rectangle.
    return Point(DeviceInt(x + OffsetX()), DeviceInt(y + OffsetY()));
}

bool TfrxListBoxView::SelectAt(int y) {
    for (std::size_t i = 0; i + 1 < FLineY.size(); ++i) {
        if (y >= FLineY[i] && y < FLineY[i + 1]) {
            const int old = ItemIndex();
            SetItemIndex(int(i) + TopLineIndex());
            // Returns true only when the selection really changed; SetItemIndex ignores indices
            // out of range.
            return ItemIndex() != old;
        }
    }
    return false;
}

bool TfrxListBoxView::DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                                  TfrxInteractiveEventsParams& params) {
    if (!Interactive(params) || button != mbLeft)
        return TfrxCustomListControlView::DoMouseDown(x, y, button, shift, params);
    const TPoint p = DevicePoint(x, y);
    // A click on the strip goes to the bar for scrolling and leaves the selection alone.
    if (ScrollBarActive() && FScrollBar->IsVisible() && Holds(FScrollBar->StripRect(), p)) {
        FScrollBar->DoMouseDown(p.X, p.Y);
        params.Refresh = true;
        return true;
    }
    // Modified is set only when the selection actually moved.
    if (SelectAt(p.Y)) {
        params.Refresh = true;
        params.Modified = true;
    }
    // The capture lets later moves keep selecting while the button is held. The click counts as
    // handled even when nothing changed.
    FMouseCaptured = true;
    return true;
}

bool TfrxListBoxView::DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) {
    if (!Interactive(params))
        return TfrxCustomListControlView::DoMouseMove(x, y, shift, params);
    const bool barHeld = FScrollBar->MouseCaptured();
    // A move with nothing captured is returned as unhandled.
    if (!FMouseCaptured && !barHeld)
        return false;
    // If the left button is no longer down, the release was missed, so the move is handled as a
    // mouse-up that drops both captures.
    if (!shift.Contains(ssLeft))
        return DoMouseUp(x, y, mbLeft, shift, params);
    const TPoint p = DevicePoint(x, y);
    // A drag that started on the bar takes precedence over selecting items.
    if (barHeld) {
        FScrollBar->DoMouseMove(p.X, p.Y);
        params.Refresh = true;
    } else if (SelectAt(p.Y)) {
        params.Refresh = true;
        params.Modified = true;
    }
    return true;
}

bool TfrxListBoxView::DoMouseUp(int x, int y, TMouseButton button, TShiftState shift,
                                TfrxInteractiveEventsParams& params) {
    if (!Interactive(params) || button != mbLeft)
        return TfrxCustomListControlView::DoMouseUp(x, y, button, shift, params);
    // Both captures are released, whichever one was held, and a refresh is always asked for.
    FScrollBar->DoMouseUp();
    FMouseCaptured = false;
    params.Refresh = true;
    return true;
}

bool TfrxListBoxView::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos,
                                   TfrxInteractiveEventsParams& params) {
    if (!Interactive(params))
        return TfrxCustomListControlView::DoMouseWheel(shift, wheelDelta, mousePos, params);
    const int old = TopLineIndex();
    FScrollBar->DoMouseWheel(wheelDelta);
    // A refresh is asked for only if the top line moved, but the wheel counts as handled either
    // way.
    if (TopLineIndex() != old)
        params.Refresh = true;
    return true;
}

// ---- TfrxComboBoxView ------------------------------------------------------------------------

TfrxComboBoxView::TfrxComboBoxView(TComponent* owner) : TfrxCustomListControlView(owner) {}

String TfrxComboBoxView::GetDescription() const {
    return frxResourcesInstance().Get(u"obComboBox");
}

void TfrxComboBoxView::SetItemIndex(int value) {
    // The base rule runs first. FText follows only when the value was accepted, meaning it is
    // non-negative and now equals the index. An out-of-range value leaves both index and text
    // unchanged.
    TfrxCustomListControlView::SetItemIndex(value);
    if (ItemIndex() >= 0 && ItemIndex() == value)
        FText = Items().Get(value);
}

TPoint TfrxComboBoxView::PreviewCoordinates(long double x, long double y) const {
    // Uses the same mapping as the list box's DevicePoint.
    return Point(DeviceInt(x + OffsetX()), DeviceInt(y + OffsetY()));
}

void TfrxComboBoxView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                            long double offsetY) {
    const TCanvasToolsKeeper keepTools(canvas);
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    DrawFrame();
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    TfrxWideStrings line;
    // Empty text is drawn as a single space, so the layout still has one line.
    line.Add(FText.empty() ? String(u" ") : FText);
    FContentHeight = LayoutLines(dt, line, 0);
    // No row is highlighted in the combo box.
    dt.DrawText(canvas, haLeft, vaTop, ulmNone, -1);
    FLineY = dt.GetLineY();
    // When an editors manager exists, its custom editor is drawn over the whole view rectangle.
    if (TfrxComponentEditorsManager* editors = ComponentEditors())
        editors->DrawCustomEditor(canvas, Rect(X(), Y(), X1(), Y1()));
}

bool TfrxComboBoxView::DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) {
    // Applies only while FRedraw is set, for a preview event, with no Shift, Ctrl or Alt held.
    if (FRedraw && params.EventSender == esPreview && !shift.Contains(ssShift) && !shift.Contains(ssCtrl) &&
        !shift.Contains(ssAlt)) {
        // The control draws the view again at the event's offsets and scale: the canvas of the last
        // drawing may be gone by now.
        FRedraw = false;
        // A refresh is requested even though the method returns false. Clearing FRedraw makes this
        // happen once each time the flag is set.
        params.Refresh = true;
        return false;
    }
    return TfrxCustomListControlView::DoMouseMove(x, y, shift, params);
}

} // namespace vgl
