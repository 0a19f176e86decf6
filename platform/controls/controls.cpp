/*
 * Registers the published properties of the standard controls (label, edit, memo, combo box,
 * buttons, check and radio boxes, list box, scroll box) and implements their behaviour:
 * constructors set default styles and bounds, and the default key and mouse handlers edit text,
 * move carets and change selections. Edit and memo keep a TTextSelection whose raw start and
 * length are clamped to the current text on every read, and every text change goes through SetText
 * or Replace, which then fire OnChange through FireEvent. Combo and list boxes watch their item
 * lists through OnChange lambdas that pull the item index, and the list box's selection flags,
 * back into range. Owner-drawn items of both go through DrawListItem.
 */
#include "platform/controls/controls.h"

#include <algorithm>
#include <optional>

#include "platform/controls/text_size.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

using controls_detail::MeasureText;
using controls_detail::SplitLines;
using controls_detail::TryMeasure;

VGL_DEFINE_ENUM(TTextLayout, u"tlTop", u"tlCenter", u"tlBottom")
VGL_DEFINE_ENUM(TEditCharCase, u"ecNormal", u"ecUpperCase", u"ecLowerCase")
VGL_DEFINE_ENUM(TScrollStyle, u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth")
VGL_DEFINE_ENUM(TComboBoxStyle, u"csDropDown", u"csSimple", u"csDropDownList", u"csOwnerDrawFixed",
                u"csOwnerDrawVariable")
VGL_DEFINE_ENUM(TCheckBoxState, u"cbUnchecked", u"cbChecked", u"cbGrayed")
VGL_DEFINE_ENUM(TListBoxStyle, u"lbStandard", u"lbOwnerDrawFixed", u"lbOwnerDrawVariable")

namespace {

// The type info shared by the TNotifyEvent properties below, looked up under that name.
const TypeInfo& Notify() {
    return EventTypeInfo<TNotifyEvent>(u"TNotifyEvent");
}

} // namespace

VGL_DEFINE_CLASS(TGroupBox) {}
VGL_DEFINE_CLASS(TLabel) {
    using T = TLabel;
    b.Property(u"Alignment", &T::Alignment, &T::SetAlignment).Default(taLeftJustify);
    b.Property(u"AutoSize", &T::AutoSize, &T::SetAutoSize).Default(true);
    b.Property(u"FocusControl", &T::FocusControl, &T::SetFocusControl);
    b.Property(u"Layout", &T::Layout, &T::SetLayout).Default(tlTop);
    b.Property(u"Transparent", &T::Transparent, &T::SetTransparent).Default(false);
    b.Property(u"WordWrap", &T::WordWrap, &T::SetWordWrap).Default(false);
}
VGL_DEFINE_CLASS(TEdit) {
    using T = TEdit;
    b.Property(u"AutoSelect", &T::AutoSelect, &T::SetAutoSelect).Default(true);
    b.Property(u"CharCase", &T::CharCase, &T::SetCharCase).Default(ecNormal);
    b.Property(u"MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
    // A zero character is the default PasswordChar.
    b.Property(u"PasswordChar", &T::PasswordChar, &T::SetPasswordChar).Default(char16_t(0));
    b.Property(u"ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
    b.Property(u"Text", &T::Text, &T::SetText);
    b.Property(u"OnChange", &T::OnChange).Type(Notify());
}
VGL_DEFINE_CLASS(TMemo) {
    using T = TMemo;
    b.Property(u"Alignment", &T::Alignment, &T::SetAlignment).Default(taLeftJustify);
    // Lines is published through the LinesObject accessors, not through FLines itself.
    b.Property(u"Lines", &T::LinesObject, &T::SetLinesObject);
    b.Property(u"MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
    b.Property(u"ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
    b.Property(u"ScrollBars", &T::ScrollBars, &T::SetScrollBars).Default(ssNone);
    b.Property(u"WantReturns", &T::WantReturns, &T::SetWantReturns).Default(true);
    b.Property(u"WantTabs", &T::WantTabs, &T::SetWantTabs).Default(false);
    b.Property(u"WordWrap", &T::WordWrap, &T::SetWordWrap).Default(true);
    b.Property(u"OnChange", &T::OnChange).Type(Notify());
}
VGL_DEFINE_CLASS(TCustomComboBox) {
    using T = TCustomComboBox;
    b.Property(u"DropDownCount", &T::DropDownCount, &T::SetDropDownCount).Default(8);
    b.Property(u"ItemHeight", &T::ItemHeight, &T::SetItemHeight);
    b.Property(u"Items", &T::ItemsObject, &T::SetItemsObject);
    b.Property(u"MaxLength", &T::MaxLength, &T::SetMaxLength).Default(0);
    b.Property(u"Sorted", &T::Sorted, &T::SetSorted).Default(false);
    b.Property(u"Style", &T::Style, &T::SetStyle).Default(csDropDown);
    b.Property(u"Text", &T::Text, &T::SetText);
    b.Property(u"OnDrawItem", &T::OnDrawItem).Type(EventTypeInfo<TDrawItemEvent>(u"TDrawItemEvent"));
    b.Property(u"OnMeasureItem", &T::OnMeasureItem).Type(EventTypeInfo<TMeasureItemEvent>(u"TMeasureItemEvent"));
    b.Property(u"OnSelect", &T::OnSelect).Type(Notify());
    b.Property(u"OnDropDown", &T::OnDropDown).Type(Notify());
    b.Property(u"OnCloseUp", &T::OnCloseUp).Type(Notify());
}
VGL_DEFINE_CLASS(TComboBox) {}
VGL_DEFINE_CLASS(TButton) {
    using T = TButton;
    b.Property(u"Cancel", &T::Cancel, &T::SetCancel).Default(false);
    b.Property(u"Default", &T::Default, &T::SetDefault).Default(false);
    // ModalResultTypeInfo makes the property's type TModalResult instead of a plain integer.
    b.Property(u"ModalResult", &T::ModalResult, &T::SetModalResult).Type(ModalResultTypeInfo()).Default(0);
}
VGL_DEFINE_CLASS(TCheckBox) {
    using T = TCheckBox;
    b.Property(u"Alignment", &T::Alignment, &T::SetAlignment).Default(taRightJustify);
    b.Property(u"AllowGrayed", &T::AllowGrayed, &T::SetAllowGrayed).Default(false);
    b.Property(u"Checked", &T::Checked, &T::SetChecked).Default(false);
    b.Property(u"State", &T::State, &T::SetState).Default(cbUnchecked);
}
VGL_DEFINE_CLASS(TRadioButton) {
    using T = TRadioButton;
    b.Property(u"Alignment", &T::Alignment, &T::SetAlignment).Default(taRightJustify);
    b.Property(u"Checked", &T::Checked, &T::SetChecked).Default(false);
}
VGL_DEFINE_CLASS(TCustomListBox) {
    using T = TCustomListBox;
    b.Property(u"ExtendedSelect", &T::ExtendedSelect, &T::SetExtendedSelect).Default(true);
    b.Property(u"ItemHeight", &T::ItemHeight, &T::SetItemHeight);
    b.Property(u"Items", &T::ItemsObject, &T::SetItemsObject);
    b.Property(u"MultiSelect", &T::MultiSelect, &T::SetMultiSelect).Default(false);
    b.Property(u"Sorted", &T::Sorted, &T::SetSorted).Default(false);
    b.Property(u"Style", &T::Style, &T::SetStyle).Default(lbStandard);
    b.Property(u"OnDrawItem", &T::OnDrawItem).Type(EventTypeInfo<TDrawItemEvent>(u"TDrawItemEvent"));
    b.Property(u"OnMeasureItem", &T::OnMeasureItem).Type(EventTypeInfo<TMeasureItemEvent>(u"TMeasureItemEvent"));
}
VGL_DEFINE_CLASS(TListBox) {}
VGL_DEFINE_CLASS(TScrollBox) {
    b.Property(u"BorderStyle", &TScrollBox::BorderStyle, &TScrollBox::SetBorderStyle).Default(bsSingle);
}

namespace {

// The caret position a key moves to in `text` (Left, Right, Home, End), or -1 for other keys.
int CaretMove(Word key, StringView text, int caret) {
    // Left and Right stop at the ends: caret 0 stays 0 on Left, and on "abc" caret 3 stays 3 on
    // Right.
    switch (key) {
    case VK_LEFT:
        return std::max(caret - 1, 0);
    case VK_RIGHT:
        return std::min(caret + 1, int(text.size()));
    case VK_HOME:
        return 0;
    case VK_END:
        return int(text.size());
    default:
        return -1;
    }
}

// Item `index` of a combo or list box: the owner-drawing handler, or the item's text on the
// brush colour without one.
void DrawListItem(const TDrawItemEvent& onDrawItem, TWinControl* control, TCanvas& canvas, const TStringList& items,
                  int index, TRect rect, TOwnerDrawState state) {
    // A handler draws every index it is given, including -1 from a combo box with no item, and
    // nothing else is painted. Without a handler an index outside the list draws nothing, not even
    // the background.
    if (onDrawItem) {
        onDrawItem(control, index, rect, state);
        return;
    }
    if (index >= 0 && index < items.Count()) {
        canvas.FillRect(rect);
        // The text goes over the rectangle just filled with the brush colour, 2 pixels in from its
        // left edge.
        canvas.SetBkMode(TRANSPARENT);
        canvas.TextOut(rect.Left + 2, rect.Top, items.Get(index));
    }
}

} // namespace

// ---- Group box, label --------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    SetControlStyle(ControlStyle().Include(csAcceptsControls));
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 105);
}

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 65, 17);
}

// Each setter re-measures at once, so the bounds follow the new setting.
void TLabel::SetAutoSize(bool value) {
    FAutoSize = value;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool value) {
    FWordWrap = value;
    AdjustBounds();
}

// Does nothing while AutoSize is off or the component is loading. When MeasureText gives no size,
// the bounds stay as they are.
void TLabel::AdjustBounds() {
    if (!FAutoSize || ComponentState().Contains(csLoading))
        return;
    const std::optional<TSize> size = MeasureText(Font(), Caption());
    if (!size)
        return;
    // A wrapping label keeps its width; the right-aligned one grows to the left.
    const int width = FWordWrap ? Width() : size->cx;
    // The right edge stays put: Left 100, Width 65 and a caption measuring 40 give left 100 + 65 -
    // 40 = 125, still ending at 165.
    const int left = FAlignment == taRightJustify && !FWordWrap ? Left() + Width() - width : Left();
    SetBounds(left, Top(), width, size->cy);
}

void TLabel::SetFocusControl(TWinControl* value) {
    // Notification below clears this pointer when the focus control is removed.
    ReplaceFreeNotified(FFocusControl, value);
}

void TLabel::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    if (operation == opRemove && component == FFocusControl)
        FFocusControl = nullptr;
}

// ---- Edit --------------------------------------------------------------------------------------

int TTextSelection::Start(int size) const {
    // Reads clamp the stored values to the current size, so a shrunk text cannot leave the
    // selection past its end. With FStart 10 and FLength 5 on a 7-character text, Start gives 7
    // and Length gives 0.
    return std::clamp(FStart, 0, size);
}

int TTextSelection::Length(int size) const {
    return std::clamp(FLength, 0, size - Start(size));
}

void TTextSelection::SetStart(int value, int size) {
    // Setting the start collapses the selection to a caret.
    FStart = std::clamp(value, 0, size);
    FLength = 0;
}

void TTextSelection::SetLength(int value, int size) {
    // Pins the start first so that the stored length fits what Start later returns.
    FStart = Start(size);
    FLength = std::clamp(value, 0, size - FStart);
}

void TTextSelection::SelectAll(int size) {
    FStart = 0;
    FLength = size;
}

// Clamps the range, splices `with` in, and leaves a caret just after the inserted text. For
// "hello" with start 1, length 3 and "X", the result is "hXo" with the caret at 2.
String TTextSelection::Replace(String text, int start, int length, const String& with) {
    start = std::clamp(start, 0, int(text.size()));
    length = std::clamp(length, 0, int(text.size()) - start);
    text.replace(size_t(start), size_t(length), with);
    FStart = start + int(with.size());
    FLength = 0;
    return text;
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
    SetControlStyle(ControlStyle().Exclude(csSetCaption));
    SetTabStop(true);
    SetBounds(0, 0, 121, 21);
}

String TEdit::Cased(const String& s) const {
    switch (FCharCase) {
    case ecUpperCase:
        return AnsiUpperCase(s);
    case ecLowerCase:
        return AnsiLowerCase(s);
    default:
        return s;
    }
}

void TEdit::SetText(const String& value) {
    // Casing comes first, so setting "abc" on an upper-case edit that shows "ABC" changes nothing
    // and fires no event.
    const String text = Cased(value);
    if (text == GetText())
        return;
    // A set made by a call clears Modified and puts the caret at 0, while Replace sets Modified.
    FModified = false;
    FSelection = TTextSelection();
    TControl::SetText(text);
    Change();
}

// Recases the current text and fires Change only when the casing altered it. The selection is left
// as it was.
void TEdit::SetCharCase(TEditCharCase value) {
    FCharCase = value;
    const String text = Cased(GetText());
    if (text != GetText()) {
        TControl::SetText(text);
        Change();
    }
}

int TEdit::SelStart() const {
    return FSelection.Start(int(GetText().size()));
}

int TEdit::SelLength() const {
    return FSelection.Length(int(GetText().size()));
}

void TEdit::SetSelStart(int value) {
    FSelection.SetStart(value, int(GetText().size()));
}

void TEdit::SetSelLength(int value) {
    FSelection.SetLength(value, int(GetText().size()));
}

String TEdit::SelText() const {
    // substr stays within the text because SelStart and SelLength are clamped.
    return GetText().substr(size_t(SelStart()), size_t(SelLength()));
}

void TEdit::SetSelText(const String& value) {
    Replace(SelStart(), SelLength(), Cased(value));
}

void TEdit::SelectAll() {
    FSelection.SelectAll(int(GetText().size()));
}

void TEdit::Replace(int start, int length, const String& with) {
    // Writes through TControl::SetText, not TEdit::SetText, so Modified stays true and the caret
    // stays after the inserted text.
    const String text = FSelection.Replace(GetText(), start, length, with);
    FModified = true;
    TControl::SetText(text);
    Change();
}

void TEdit::DefaultKeyPress(char16_t key) {
    if (FReadOnly)
        return;
    const int start = SelStart(), length = SelLength();
    // Character 8 is backspace: it removes the selection, or else the character before the caret.
    // At position 0 with no selection it does nothing.
    if (key == 8) {
        if (length > 0)
            Replace(start, length, String());
        else if (start > 0)
            Replace(start - 1, 1, String());
        return;
    }
    // Other control characters are not inserted.
    if (key < 32)
        return;
    // The selection's length is discounted, since typing replaces it. With MaxLength 5 and 5
    // characters, a 2-character selection leaves 3, so the key is accepted, but with no selection
    // it is refused.
    if (FMaxLength > 0 && int(GetText().size()) - length >= FMaxLength)
        return;
    Replace(start, length, Cased(String(1, key)));
}

void TEdit::DefaultKeyDown(Word& key, TShiftState) {
    // Only Delete is blocked by ReadOnly; the caret keys still move.
    if (key == VK_DELETE) {
        if (FReadOnly)
            return;
        const int start = SelStart(), length = SelLength();
        if (length > 0)
            Replace(start, length, String());
        else if (start < int(GetText().size()))
            Replace(start, 1, String());
        return;
    }
    // With a selection, Right counts from its last character, so the caret lands at its end: start
    // 2 and length 3 give 4, and Right moves to 5. Left counts from the start and so lands one
    // before it.
    const int to =
        CaretMove(key, GetText(), SelLength() > 0 && key == VK_RIGHT ? SelStart() + SelLength() - 1 : SelStart());
    if (to >= 0)
        SetSelStart(to);
}

void TEdit::DoEnter() {
    // The whole text is selected before TWinControl::DoEnter runs.
    if (FAutoSelect)
        SelectAll();
    TWinControl::DoEnter();
}

void TEdit::Change() {
    // Fires through FireEvent, so the handler counts as the thread's control work.
    FireEvent(OnChange, this);
}

// ---- Memo --------------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TWinControl(owner) {
    SetControlStyle(ControlStyle().Exclude(csSetCaption));
    SetTabStop(true);
    SetBounds(0, 0, 185, 89);
    // Changes made by StoreText are silenced by FUpdating because SetText and Replace fire Change
    // once themselves. Edits made to Lines directly fire Change here.
    FLines.OnChange = [this](TStringList&) {
        if (!FUpdating)
            Change();
    };
}

// Joins the lines with CR LF and adds no trailing break; an empty list gives an empty text. Every
// position in the memo counts the 2 characters of each break.
String TMemo::GetText() const {
    String text;
    for (int i = 0; i < FLines.Count(); ++i) {
        if (i > 0)
            text += u"\r\n";
        text += FLines.Get(i);
    }
    return text;
}

void TMemo::StoreText(const String& value) {
    FUpdating = true;
    // The guards run in reverse order, so FLines.EndUpdate runs while FUpdating is still set. Any
    // OnChange it raises is then still silenced, and both guards also run on an exception.
    const TScopeExit done([this] { FUpdating = false; });
    FLines.BeginUpdate();
    const TScopeExit endUpdate([this] { FLines.EndUpdate(); });
    FLines.Clear();
    for (const String& line : SplitLines(value))
        FLines.Add(line);
}

// Compares against the joined text, so a value that joins to the current lines fires nothing.
void TMemo::SetText(const String& value) {
    if (value == GetText())
        return;
    FModified = false;
    FSelection = TTextSelection();
    StoreText(value);
    Change();
}

// Positions are offsets into the joined text, which each call rebuilds from the lines.
int TMemo::SelStart() const {
    return FSelection.Start(int(GetText().size()));
}

int TMemo::SelLength() const {
    return FSelection.Length(int(GetText().size()));
}

void TMemo::SetSelStart(int value) {
    FSelection.SetStart(value, int(GetText().size()));
}

void TMemo::SetSelLength(int value) {
    FSelection.SetLength(value, int(GetText().size()));
}

String TMemo::SelText() const {
    return GetText().substr(size_t(SelStart()), size_t(SelLength()));
}

void TMemo::SetSelText(const String& value) {
    Replace(SelStart(), SelLength(), value);
}

void TMemo::SelectAll() {
    FSelection.SelectAll(int(GetText().size()));
}

void TMemo::Replace(int start, int length, const String& with) {
    // Splices the joined text, then StoreText splits it back into lines.
    const String text = FSelection.Replace(GetText(), start, length, with);
    FModified = true;
    StoreText(text);
    Change();
}

// Maps an offset to a column and line. For lines "ab" and "cde", offset 4 gives (0,1) and offset 6
// gives (2,1). An offset past the end lands on the last line, clamped to its length, and an empty
// list gives (0,0).
TPoint TMemo::PosToCaret(int pos) const {
    pos = std::max(pos, 0);
    int lineStart = 0;
    for (int line = 0; line < FLines.Count(); ++line) {
        const int length = int(FLines.Get(line).size());
        if (pos <= lineStart + length || line + 1 == FLines.Count())
            return Point(std::min(pos - lineStart, length), line);
        lineStart += length + 2;
    }
    return Point(0, 0);
}

// The inverse of PosToCaret, with the line and column clamped. On "ab" and "cde", (5,1) gives 4 +
// 3 = 7.
int TMemo::CaretToPos(TPoint caret) const {
    if (FLines.Count() == 0)
        return 0;
    const int line = std::clamp(caret.Y, 0, FLines.Count() - 1);
    int pos = 0;
    for (int i = 0; i < line; ++i)
        pos += int(FLines.Get(i).size()) + 2;
    return pos + std::clamp(caret.X, 0, int(FLines.Get(line).size()));
}

TPoint TMemo::CharFromPos(int x, int y) const {
    const auto measure = TryMeasure(Font());
    if (!measure || FLines.Count() == 0)
        return Point(0, 0);
    // The line height is at least 1 so that the division cannot be by zero; y below 0 and rows
    // past the last clamp to the first and last lines.
    const int lineHeight = std::max(1, measure->TextMetric().tmHeight);
    const int line = std::clamp(y < 0 ? 0 : y / lineHeight, 0, FLines.Count() - 1);
    const String text = FLines.Get(line);
    // The character whose advance holds x: the first whose right edge lies beyond x.
    const std::vector<int> extents = measure->TextExtentEx(text);
    int column = 0;
    // The extents are right edges: with 7, 14 and 21, an x of 10 passes the first, so the column
    // is 1.
    while (column < int(extents.size()) && extents[size_t(column)] <= x)
        ++column;
    return Point(column, line);
}

// Tab is wanted only with WantTabs; Return and Escape both follow WantReturns, and every other key
// is refused.
bool TMemo::WantsKey(Word key) const {
    if (key == VK_TAB)
        return FWantTabs;
    if (key == VK_RETURN || key == VK_ESCAPE)
        return FWantReturns;
    return false;
}

void TMemo::DefaultKeyPress(char16_t key) {
    if (FReadOnly)
        return;
    const int start = SelStart(), length = SelLength();
    if (key == 8) {
        if (length > 0) {
            Replace(start, length, String());
        } else if (start > 0) {
            const String text = GetText();
            // Backspace right after a line break removes the whole CR LF: in "ab\r\ncd" with the
            // caret at 4, characters 2 and 3 go.
            const bool lineBreak = start >= 2 && text[size_t(start) - 2] == u'\r' && text[size_t(start) - 1] == u'\n';
            Replace(lineBreak ? start - 2 : start - 1, lineBreak ? 2 : 1, String());
        }
        return;
    }
    String with;
    // Return inserts a full CR LF and Tab a tab only when wanted; otherwise, like other control
    // characters, they are ignored.
    if (key == u'\r' && FWantReturns)
        with = u"\r\n";
    else if (key == u'\t' && FWantTabs)
        with = u"\t";
    else if (key >= 32)
        with = String(1, key);
    else
        return;
    // Unlike the edit, this counts the resulting length, including the 2 characters of an inserted
    // break.
    if (FMaxLength > 0 && int(GetText().size()) - length + int(with.size()) > FMaxLength)
        return;
    Replace(start, length, with);
}

void TMemo::DefaultKeyDown(Word& key, TShiftState) {
    // The text and selection are read once, before any change.
    const String text = GetText();
    const int start = SelStart(), length = SelLength();
    if (key == VK_DELETE) {
        if (FReadOnly)
            return;
        if (length > 0)
            Replace(start, length, String());
        else if (start < int(text.size()))
            Replace(start, text.compare(size_t(start), 2, u"\r\n") == 0 ? 2 : 1, String());
        return;
    }
    // Up, Down, Home and End work on the line and column of the selection start.
    const TPoint caret = PosToCaret(start);
    switch (key) {
    case VK_UP:
        SetCaretPos(Point(caret.X, caret.Y - 1));
        return;
    case VK_DOWN:
        SetCaretPos(Point(caret.X, caret.Y + 1));
        return;
    case VK_HOME:
        SetCaretPos(Point(0, caret.Y));
        return;
    case VK_END:
        // End asks for the largest column and leaves the clamping to SetCaretPos.
        SetCaretPos(Point(INT32_MAX, caret.Y));
        return;
    case VK_LEFT:
        // Left and Right step over a CR LF as one unit; SetSelStart clamps, so Left at 0 stays at
        // 0.
        SetSelStart(start >= 2 && text.compare(size_t(start) - 2, 2, u"\r\n") == 0 ? start - 2 : start - 1);
        return;
    case VK_RIGHT:
        SetSelStart(text.compare(size_t(start), 2, u"\r\n") == 0 ? start + 2 : start + 1);
        return;
    default:
        return;
    }
}

void TMemo::TallyHeap(THeapTally& tally) const {
    TWinControl::TallyHeap(tally);
    tally.AddPart(FLines);
}

void TMemo::Change() {
    FireEvent(OnChange, this);
}

// ---- Combo box ---------------------------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner) {
    SetControlStyle(ControlStyle().Exclude(csSetCaption));
    SetTabStop(true);
    SetBounds(0, 0, 145, 21);
    // Every change to the items goes through ItemsChanged, which keeps the item index in range.
    FItems.OnChange = [this](TStringList&) { ItemsChanged(); };
}

void TCustomComboBox::ItemsChanged() {
    // An index past the end becomes -1, and SetItemIndex then clears the text.
    if (FItemIndex >= FItems.Count())
        SetItemIndex(-1);
}

// An out-of-range value becomes -1, which shows empty text.
void TCustomComboBox::SetItemIndex(int value) {
    if (value < 0 || value >= FItems.Count())
        value = -1;
    FItemIndex = value;
    // FShowingItem stays set for the write, so TextChanged does not search the list again; the
    // guard clears it even if the write raises.
    FShowingItem = true;
    const TScopeExit shown([this] { FShowingItem = false; });
    TControl::SetText(value < 0 ? String() : FItems.Get(value));
}

void TCustomComboBox::TextChanged() {
    if (FShowingItem)
        return;
    // Text set by a call: the item of that text, if any, becomes the selection.
    const int index = FItems.IndexOf(GetText());
    FItemIndex = index;
}

void TCustomComboBox::SetDroppedDown(bool value) {
    // DropDown and CloseUp fire only when the state actually changes.
    if (value == FDroppedDown)
        return;
    FDroppedDown = value;
    if (value)
        DropDown();
    else
        CloseUp();
}

void TCustomComboBox::TallyHeap(THeapTally& tally) const {
    TWinControl::TallyHeap(tally);
    tally.AddPart(FItems);
}

void TCustomComboBox::DropDown() {
    FireEvent(OnDropDown, this);
}

void TCustomComboBox::CloseUp() {
    FireEvent(OnCloseUp, this);
}

void TCustomComboBox::SelectItem(int index) {
    // Out-of-range indexes are ignored. Otherwise the item is shown, the list closes, and then
    // Click and Select fire in that order.
    if (index < 0 || index >= FItems.Count())
        return;
    SetItemIndex(index);
    SetDroppedDown(false);
    Click();
    Select();
}

void TCustomComboBox::Select() {
    // Only one of the two fires: OnSelect when it is set, or else OnChange through Change.
    if (OnSelect)
        FireEvent(OnSelect, this);
    else
        Change();
}

void TCustomComboBox::Change() {
    FireEvent(OnChange, this);
}

void TCustomComboBox::DefaultKeyPress(char16_t key) {
    if (!HasEditPart()) {
        // Without an edit part a typed character picks the next item that starts with it.
        if (key < 32 || FItems.Count() == 0)
            return;
        const String wanted = AnsiUpperCase(String(1, key));
        for (int step = 1; step <= FItems.Count(); ++step) {
            // The search starts after the current item and wraps, trying it last. With 3 items and
            // index 2, step 1 looks at item 0; with index -1, the search starts at item 0.
            const int i = (std::max(FItemIndex, -1) + step) % FItems.Count();
            if (AnsiUpperCase(FItems.Get(i).substr(0, 1)) == wanted) {
                SelectItem(i);
                return;
            }
        }
        return;
    }
    // With an edit part, typing appends at the end and backspace removes the last character; there
    // is no caret here.
    String text = GetText();
    if (key == 8) {
        if (!text.empty())
            text.pop_back();
    } else if (key >= 32) {
        if (FMaxLength > 0 && int(text.size()) >= FMaxLength)
            return;
        text += key;
    } else {
        return;
    }
    // TControl::SetText goes through TextChanged, so typing an item's exact text selects it.
    TControl::SetText(text);
    Change();
}

void TCustomComboBox::DefaultKeyDown(Word& key, TShiftState) {
    // Down from -1 picks item 0, and Up from -1 or 0 does nothing. Neither key moves past the
    // ends.
    if (key == VK_DOWN && FItemIndex + 1 < FItems.Count())
        SelectItem(FItemIndex + 1);
    else if (key == VK_UP && FItemIndex > 0)
        SelectItem(FItemIndex - 1);
}

void TCustomComboBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
    DrawListItem(OnDrawItem, this, ControlCanvas(), FItems, index, rect, state);
}

void TCustomComboBox::Paint() {
    // Only the owner-drawn styles paint here. The item goes 3 pixels inside the client area, and
    // the index may be -1.
    if (FStyle != csOwnerDrawFixed && FStyle != csOwnerDrawVariable)
        return;
    TOwnerDrawState state{odComboBoxEdit};
    if (Focused())
        state.Include(odFocused).Include(odSelected);
    const TRect r = ClientRect();
    DrawItem(FItemIndex, Rect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3), state);
}

// ---- Buttons -----------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    SetTabStop(true);
    SetColor(clBtnFace);
    SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
    // A nonzero ModalResult is handed to the parent form before the base Click. Without a parent
    // form, only the click happens.
    if (TCustomForm* form = GetParentForm(this); form && FModalResult != mrNone)
        form->SetModalResult(FModalResult);
    TWinControl::Click();
}

void TButton::DefaultKeyPress(char16_t key) {
    if (key == u' ')
        Click();
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    SetTabStop(true);
    SetColor(clBtnFace);
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetState(TCheckBoxState value) {
    // Fires the base Click only on a real change, going round TCheckBox::Click, which would move
    // the state on again.
    if (value == FState)
        return;
    FState = value;
    TWinControl::Click();
}

void TCheckBox::Click() {
    // Unchecked goes to checked; checked goes to grayed when AllowGrayed is set, else to
    // unchecked; grayed goes back to unchecked.
    switch (FState) {
    case cbUnchecked:
        SetState(cbChecked);
        break;
    case cbChecked:
        SetState(FAllowGrayed ? cbGrayed : cbUnchecked);
        break;
    default:
        SetState(cbUnchecked);
        break;
    }
}

void TCheckBox::DefaultKeyPress(char16_t key) {
    if (key == u' ')
        Click();
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) {
    SetTabStop(true);
    SetColor(clBtnFace);
    SetBounds(0, 0, 113, 17);
}

void TRadioButton::SetChecked(bool value) {
    if (value == FChecked)
        return;
    FChecked = value;
    // Checking one button unchecks every other radio button under the same parent. Those calls set
    // false, so they go no further, and the base Click fires only for the button that became
    // checked.
    if (value && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
                other->SetChecked(false);
    if (value)
        TWinControl::Click();
}

void TRadioButton::Click() {
    SetChecked(true);
}

void TRadioButton::DefaultKeyPress(char16_t key) {
    if (key == u' ')
        Click();
}

// ---- List box ----------------------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner) {
    SetControlStyle(ControlStyle().Exclude(csSetCaption));
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
    FItems.OnChange = [this](TStringList&) { ItemsChanged(); };
}

// Selection flags are rebuilt only when the count changes: all selections are cleared, an index
// past the end becomes -1, and in single select the item index is marked again. Changes that keep
// the count keep the flags.
void TCustomListBox::ItemsChanged() {
    const size_t count = size_t(FItems.Count());
    if (FSelected.size() != count) {
        FSelected.assign(count, false);
        if (FItemIndex >= int(count))
            FItemIndex = -1;
        if (FItemIndex >= 0 && !FMultiSelect)
            FSelected[size_t(FItemIndex)] = true;
        FAnchor = FItemIndex;
    }
    // TopIndex stays between 0 and the last item, or 0 when the list is empty.
    FTopIndex = std::clamp(FTopIndex, 0, std::max(0, int(count) - 1));
}

// Selects just `value`, which also becomes the anchor for shift-ranges. Out-of-range values become
// -1 with nothing selected.
void TCustomListBox::SetItemIndex(int value) {
    if (value < -1 || value >= FItems.Count())
        value = -1;
    std::fill(FSelected.begin(), FSelected.end(), false);
    FItemIndex = value;
    FAnchor = value;
    if (value >= 0)
        FSelected[size_t(value)] = true;
}

void TCustomListBox::SetMultiSelect(bool value) {
    FMultiSelect = value;
    // Leaving multi-select keeps only the item index selected.
    if (!value)
        SetItemIndex(FItemIndex);
}

bool TCustomListBox::Selected(int index) const {
    if (index < 0 || index >= FItems.Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FSelected[size_t(index)];
}

void TCustomListBox::SetSelected(int index, bool value) {
    Selected(index); // the index check
    // In single select, deselecting an item that is not the item index changes nothing.
    if (!FMultiSelect) {
        if (value)
            SetItemIndex(index);
        else if (index == FItemIndex)
            SetItemIndex(-1);
        return;
    }
    FSelected[size_t(index)] = value;
}

int TCustomListBox::SelCount() const {
    // -1 in single-select mode, where only ItemIndex tells the selection.
    if (!FMultiSelect)
        return -1;
    return int(std::count(FSelected.begin(), FSelected.end(), true));
}

void TCustomListBox::ClearSelection() {
    std::fill(FSelected.begin(), FSelected.end(), false);
    // In multi-select the item index stays as it was.
    if (!FMultiSelect)
        FItemIndex = -1;
}

void TCustomListBox::SetTopIndex(int value) {
    FTopIndex = std::clamp(value, 0, std::max(0, FItems.Count() - 1));
}

int TCustomListBox::ItemAtPos(TPoint pos, bool existing) const {
    // The row is y divided by the item height, counted from TopIndex: with height 16 and TopIndex
    // 3, y 40 is row 2, so index 5.
    const int row = pos.Y < 0 ? -1 : pos.Y / FItemHeight;
    const int index = row < 0 ? -1 : FTopIndex + row;
    const bool inside = pos.X >= 0 && pos.X < ClientWidth() && index >= 0 && index < FItems.Count();
    if (inside)
        return index;
    // Outside the items, `existing` gives -1. Otherwise points above the list give -1 and any
    // other point gives the last item, even when it lies beside a real row.
    if (existing)
        return -1;
    return index < 0 ? -1 : FItems.Count() - 1;
}

TRect TCustomListBox::ItemRect(int index) const {
    // Rows above TopIndex get negative tops.
    const int top = (index - FTopIndex) * FItemHeight;
    return Rect(0, top, ClientWidth(), top + FItemHeight);
}

void TCustomListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
    DrawListItem(OnDrawItem, this, ControlCanvas(), FItems, index, rect, state);
}

void TCustomListBox::TallyHeap(THeapTally& tally) const {
    TWinControl::TallyHeap(tally);
    tally.AddPart(FItems);
    // The selection flags are packed as bits, so their capacity divided by 8 gives bytes.
    tally.AddBlock(FSelected.capacity() / 8);
}

void TCustomListBox::Paint() {
    // Only owner-drawn styles paint here; the loop stops at the first row that starts below the
    // client area.
    if (FStyle == lbStandard)
        return;
    for (int i = FTopIndex; i < FItems.Count(); ++i) {
        const TRect r = ItemRect(i);
        if (r.Top >= ClientHeight())
            break;
        TOwnerDrawState state;
        if (FSelected[size_t(i)])
            state.Include(odSelected);
        if (i == FItemIndex && Focused())
            state.Include(odFocused);
        DrawItem(i, r, state);
    }
}

void TCustomListBox::UserSelect(int index, TShiftState shift) {
    if (index < 0)
        return;
    // Shift with extended select selects the range from the anchor to `index` and keeps the
    // anchor: anchor 2 and index 5 select items 2 to 5.
    if (FMultiSelect && FExtendedSelect && shift.Contains(ssShift) && FAnchor >= 0) {
        std::fill(FSelected.begin(), FSelected.end(), false);
        for (int i = std::min(FAnchor, index); i <= std::max(FAnchor, index); ++i)
            FSelected[size_t(i)] = true;
        FItemIndex = index;
    } else if (FMultiSelect && shift.Contains(ssCtrl)) {
        FSelected[size_t(index)] = !FSelected[size_t(index)];
        FItemIndex = index;
        FAnchor = index;
    } else {
        SetItemIndex(index);
    }
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Only a left click on an existing item changes the selection; the base MouseDown runs either
    // way.
    if (button == mbLeft)
        UserSelect(ItemAtPos(Point(x, y), true), shift);
    TWinControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::DefaultKeyDown(Word& key, TShiftState shift) {
    int to = -1;
    // From -1, both Down and Up go to item 0. On an empty list `to` may be -1 or 0, which the
    // count check then refuses.
    if (key == VK_DOWN)
        to = std::min(FItemIndex + 1, FItems.Count() - 1);
    else if (key == VK_UP)
        to = std::max(FItemIndex - 1, 0);
    else if (key == VK_HOME)
        to = 0;
    else if (key == VK_END)
        to = FItems.Count() - 1;
    // Click fires only when the item index actually moves.
    if (to < 0 || to == FItemIndex || FItems.Count() == 0)
        return;
    UserSelect(to, shift);
    Click();
}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner) {
    SetControlStyle(ControlStyle().Include(csAcceptsControls));
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

} // namespace vgl
