/*
 * Implements the inspector's editors for integer, text, class, colour, font, character set, modal
 * result, short cut, cursor and date or time properties. Each editor converts between the stored
 * value and the text shown, through the ReadOrdValue, ReadStrValue and ReadFloatValue accessors
 * and the matching Write calls. Several editors also offer a list of names through GetValues and
 * AppendValue, after the base editor's GetValues. Named editors first try their name lookup and
 * otherwise fall back to the integer editor's StrToInt. The colour and font dialogs run inside
 * TDialogDPISwitch, and the property is written only when the dialog is confirmed.
 */
#include "report/ui/property_editors.h"

#include <array>
#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/cursors.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/forms.h"
#include "platform/controls/short_cuts.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_charsets.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/drawing_helpers.h"
#include "report/model/report_services.h"

namespace vgl {

namespace {

// The DPI-awareness context the engine runs its dialogs in.
constexpr TfrxDpiContext DialogDPIContext = -1;

/// Runs a dialog in the engine's DPI-awareness context and puts the thread's own context back
/// however the dialog ends.
class TDialogDPISwitch {
public:
    // The thread's context is saved before the dialog's is set, and the destructor restores it
    // even when Execute raises.
    TDialogDPISwitch() : FPrevious(GetThreadDPIContext()) { SetThreadDPIContext(DialogDPIContext); }
    ~TDialogDPISwitch() { SetThreadDPIContext(FPrevious); }
    TDialogDPISwitch(const TDialogDPISwitch&) = delete;
    TDialogDPISwitch& operator=(const TDialogDPISwitch&) = delete;

private:
    TfrxDpiContext FPrevious;
};

// Returns Execute's result: true when the user confirmed the dialog.
bool RunDialog(TCommonDialog& dialog) {
    const TDialogDPISwitch dpi;
    return dialog.Execute();
}

// A modal result's value is its index in this table. GetValue and SetValue convert both ways
// through it, and any value outside 0 to 14 is shown as a plain number.
constexpr std::array<const char16_t*, 15> ModalResultNames = {
    u"mrNone",  u"mrOk",   u"mrCancel",   u"mrAbort",    u"mrRetry", u"mrIgnore",  u"mrYes",      u"mrNo",
    u"mrClose", u"mrHelp", u"mrTryAgain", u"mrContinue", u"mrAll",   u"mrNoToAll", u"mrYesToAll",
};

/// The short cuts a short-cut list offers after "no short cut", in their fixed order.
std::vector<TShortCut> OfferedShortCuts() {
    // The list holds 108 entries: Ctrl and Ctrl+Alt with each letter (52), F1 to F12 bare and with
    // Ctrl, Shift and Shift+Ctrl (48), Insert and Delete bare and with Shift and Ctrl (6), and Alt
    // or Shift+Alt with Backspace (2).
    std::vector<TShortCut> list;
    for (Word key = 'A'; key <= 'Z'; ++key)
        list.push_back(scCtrl | key);
    for (Word key = 'A'; key <= 'Z'; ++key)
        list.push_back(scCtrl | scAlt | key);
    for (TShortCut modifiers : {TShortCut(0), scCtrl, scShift, TShortCut(scShift | scCtrl)})
        for (Word key = VK_F1; key <= VK_F12; ++key)
            list.push_back(modifiers | key);
    for (Word key : {VK_INSERT, VK_DELETE})
        for (TShortCut modifiers : {TShortCut(0), scShift, scCtrl})
            list.push_back(modifiers | key);
    list.push_back(scAlt | VK_BACK);
    list.push_back(scShift | scAlt | VK_BACK);
    return list;
}

} // namespace

// ---- Integers and texts ------------------------------------------------------------------

String TfrxIntegerProperty::GetValue() {
    return IntToStr(ReadOrdValue());
}

void TfrxIntegerProperty::SetValue(const String& value) {
    // StrToInt raises on text that is not a whole number, and nothing is written in that case.
    WriteOrdValue(StrToInt(value));
}

String TfrxStringProperty::GetValue() {
    return ReadStrValue();
}

void TfrxStringProperty::SetValue(const String& value) {
    WriteStrValue(value);
}

TfrxPropertyAttributes TfrxClassProperty::GetAttributes() {
    return {paMultiSelect, paSubProperties, paReadOnly};
}

String TfrxClassProperty::GetValue() {
    const ::vgl::PropInfo* prop = PropInfo();
    // Shows the property's type name in parentheses, or just "()" when the property has no
    // information.
    return u"(" + (prop ? prop->PropType->Name : String()) + u")";
}

TfrxPropertyAttributes TfrxNameProperty::GetAttributes() {
    return {};
}

TfrxPropertyAttributes TfrxClassNameProperty::GetAttributes() {
    return {paValueList, paSortList, paReadOnly};
}

void TfrxClassNameProperty::SetValue(const String& value) {
    WriteStrValue(value);
    // The inspector is refreshed after a class-name change, when a designer is attached.
    if (Designer())
        Designer()->UpdateInspector();
}

// ---- Colours -----------------------------------------------------------------------------

bool TfrxColorProperty::Edit() {
    const auto dialog = std::make_unique<TColorDialog>(&Application());
    dialog->Color = TColor(ReadOrdValue());
    // The colour is written only when the dialog is confirmed. Cancelling leaves the property as
    // it was.
    const bool confirmed = RunDialog(*dialog);
    if (confirmed)
        WriteOrdValue(dialog->Color);
    return confirmed;
}

TfrxPropertyAttributes TfrxColorProperty::GetAttributes() {
    return {paValueList, paMultiSelect, paOwnerDraw};
}

String TfrxColorProperty::GetValue() {
    return ColorToString(TColor(ReadOrdValue()));
}

void TfrxColorProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    GetColorValues([this](const String& name) { AppendValue(name); });
}

void TfrxColorProperty::SetValue(const String& value) {
    // A colour name is written as its colour. Any other text is parsed as a number and raises when
    // it is not one.
    if (const auto color = IdentToColor(value))
        WriteOrdValue(*color);
    else
        TfrxIntegerProperty::SetValue(value);
}

void TfrxColorProperty::OnDrawLBItem(TWinControl* control, int index, TOwnerDrawState state, const TRect& rect) {
    TfrxPropertyEditor::OnDrawLBItem(control, index, state, rect);
    TCanvas* canvas = nullptr;
    String text;
    // The swatch is drawn only for list boxes and combo boxes, only for an index inside their
    // items, and only when the item's text names a colour.
    if (auto* list = dynamic_cast<TCustomListBox*>(control); list && index >= 0 && index < list->Count()) {
        canvas = &list->Canvas();
        text = list->Items().Get(index);
    } else if (auto* combo = dynamic_cast<TCustomComboBox*>(control);
               combo && index >= 0 && index < combo->Items().Count()) {
        canvas = &combo->Canvas();
        text = combo->Items().Get(index);
    }
    const auto color = IdentToColor(text);
    if (!canvas || !color)
        return;
    const int height = rect.Bottom - rect.Top;
    canvas->Brush().SetColor(*color);
    // The swatch is a square inset 2 pixels, whose side is the row height minus 4.
    canvas->Rectangle(Rect(rect.Left + 2, rect.Top + 2, rect.Left + height - 2, rect.Bottom - 2));
}

void TfrxColorProperty::OnDrawItem(TCanvas& canvas, const TRect& rect) {
    TfrxPropertyEditor::OnDrawItem(canvas, rect);
    const int height = rect.Bottom - rect.Top;
    canvas.Brush().SetColor(TColor(ReadOrdValue()));
    // Draws the current value's swatch at the left of the inspector cell, with both sides equal to
    // the cell height minus 5.
    canvas.Rectangle(Rect(rect.Left, rect.Top + 1, rect.Left + height - 5, rect.Bottom - 4));
}

// ---- Fonts -------------------------------------------------------------------------------

bool TfrxFontProperty::Edit() {
    TObject* object = Component();
    const ::vgl::PropInfo* prop = PropInfo();
    // The dialog starts from the edited font only when the property holds a TFont. Otherwise it
    // keeps its own default font.
    auto* font = object && prop ? dynamic_cast<TFont*>(GetObjectProp(*object, *prop)) : nullptr;
    const auto dialog = std::make_unique<TFontDialog>(&Application());
    if (font)
        dialog->Font().Assign(*font);
    dialog->Options.Include(fdForceFontExist);
    dialog->Device = fdBoth;
    // The character set is read after the assignment, so it is the edited font's own.
    const TFontCharset charset = dialog->Font().GetCharset();
    const bool confirmed = RunDialog(*dialog);
    // A symbol font chosen in the dialog keeps the character set the font had.
    if (dialog->Font().GetCharset() == SYMBOL_CHARSET)
        dialog->Font().SetCharset(charset);
    // The character-set correction above runs even on cancel, but the font is written only when
    // the dialog is confirmed.
    if (confirmed)
        WriteObjValue(&dialog->Font());
    return confirmed;
}

TfrxPropertyAttributes TfrxFontProperty::GetAttributes() {
    return {paDialog, paMultiSelect, paSubProperties, paReadOnly};
}

TfrxPropertyAttributes TfrxFontNameProperty::GetAttributes() {
    return {paValueList, paSortList, paMultiSelect};
}

void TfrxFontNameProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    for (const String& name : Screen()->Fonts())
        AppendValue(name);
}

TfrxPropertyAttributes TfrxFontCharsetProperty::GetAttributes() {
    return {paValueList, paSortList, paMultiSelect};
}

String TfrxFontCharsetProperty::GetValue() {
    const std::int64_t value = ReadOrdValue();
    // A known character set is shown by name, any other value as its decimal number.
    if (const auto name = CharsetToIdent(int(value)))
        return *name;
    return Format(u"%d", {int(value)});
}

void TfrxFontCharsetProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    GetCharsetValues([this](const String& name) { AppendValue(name); });
}

void TfrxFontCharsetProperty::SetValue(const String& value) {
    if (const auto charset = IdentToCharset(value))
        WriteOrdValue(*charset);
    else
        TfrxIntegerProperty::SetValue(value);
}

// ---- Modal results, short cuts, cursors --------------------------------------------------

TfrxPropertyAttributes TfrxModalResultProperty::GetAttributes() {
    return {paValueList, paMultiSelect};
}

String TfrxModalResultProperty::GetValue() {
    const std::int64_t value = ReadOrdValue();
    if (value >= 0 && value < std::int64_t(ModalResultNames.size()))
        return ModalResultNames[size_t(value)];
    return IntToStr(value);
}

void TfrxModalResultProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    for (const char16_t* name : ModalResultNames)
        AppendValue(name);
}

void TfrxModalResultProperty::SetValue(const String& value) {
    // An empty value becomes "0". The names are compared without regard to case, so "MROK" writes
    // 1, and text that matches no name is parsed as a number.
    const String text = value.empty() ? String(u"0") : value;
    for (size_t i = 0; i < ModalResultNames.size(); ++i)
        if (SameText(text, ModalResultNames[i])) {
            WriteOrdValue(std::int64_t(i));
            return;
        }
    TfrxIntegerProperty::SetValue(text);
}

TfrxPropertyAttributes TfrxShortCutProperty::GetAttributes() {
    return {paValueList, paMultiSelect};
}

String TfrxShortCutProperty::GetValue() {
    const auto value = TShortCut(ReadOrdValue());
    // Value 0 is shown as the "no short cut" text, which GetValues also lists first.
    return value ? ShortCutToText(value) : NoShortCutText();
}

void TfrxShortCutProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    AppendValue(NoShortCutText());
    for (TShortCut shortCut : OfferedShortCuts())
        AppendValue(ShortCutToText(shortCut));
}

void TfrxShortCutProperty::SetValue(const String& value) {
    // Empty text and the "no short cut" text both store 0. Any other text is converted by
    // TextToShortCut.
    if (value.empty() || AnsiSameText(value, NoShortCutText()))
        WriteOrdValue(0);
    else
        WriteOrdValue(TextToShortCut(value));
}

TfrxPropertyAttributes TfrxCursorProperty::GetAttributes() {
    return {paValueList, paSortList, paMultiSelect};
}

String TfrxCursorProperty::GetValue() {
    const std::int64_t value = ReadOrdValue();
    if (const auto name = CursorToIdent(TCursor(value)))
        return *name;
    return IntToStr(value);
}

void TfrxCursorProperty::GetValues() {
    TfrxPropertyEditor::GetValues();
    GetCursorValues([this](const String& name) { AppendValue(name); });
}

void TfrxCursorProperty::SetValue(const String& value) {
    // A cursor name is written as its cursor value. Any other text must parse as an integer.
    if (const auto cursor = IdentToCursor(value))
        WriteOrdValue(*cursor);
    else
        TfrxIntegerProperty::SetValue(value);
}

// ---- Dates and times ---------------------------------------------------------------------

String TfrxDateTimeProperty::GetValue() {
    const auto value = TDateTime(ReadFloatValue());
    // A stored 0 is shown as an empty text, and SetValue writes an empty text as 0, so the two
    // round-trip. The date and time editors below do the same.
    return value == 0 ? String() : DateTimeToStr(value);
}

void TfrxDateTimeProperty::SetValue(const String& value) {
    WriteFloatValue(value.empty() ? 0 : StrToDateTime(value));
}

String TfrxDateProperty::GetValue() {
    const auto value = TDateTime(ReadFloatValue());
    return value == 0 ? String() : DateToStr(value);
}

void TfrxDateProperty::SetValue(const String& value) {
    WriteFloatValue(value.empty() ? 0 : StrToDate(value));
}

String TfrxTimeProperty::GetValue() {
    const auto value = TDateTime(ReadFloatValue());
    return value == 0 ? String() : TimeToStr(value);
}

void TfrxTimeProperty::SetValue(const String& value) {
    WriteFloatValue(value.empty() ? 0 : StrToTime(value));
}

} // namespace vgl
