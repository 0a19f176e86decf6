#pragma once
// The standard controls: group box, label, edit, memo, combo box, button, check box, radio button,
// list box and scroll box, with the forms, data modules and the application object
// (platform/controls/forms.h) that scripts and stored forms name beside them.
//
// Texts are UTF-16 and positions count code units. An edit or memo selection is SelStart (the
// caret's position when SelLength is 0) and SelLength; typing replaces the selection.

#include "platform/controls/control.h"
#include "platform/controls/forms.h"
#include "platform/rtl/component.h"
#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/string_list.h"

namespace vgl {

enum TTextLayout { tlTop, tlCenter, tlBottom };
VGL_DECLARE_ENUM(TTextLayout);
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
VGL_DECLARE_ENUM(TEditCharCase);
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
VGL_DECLARE_ENUM(TScrollStyle);
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
VGL_DECLARE_ENUM(TComboBoxStyle);
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
VGL_DECLARE_ENUM(TCheckBoxState);
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
VGL_DECLARE_ENUM(TListBoxStyle);

class TGroupBox : public TWinControl {
    VGL_CLASS(TGroupBox, TWinControl)
    explicit TGroupBox(TComponent* owner);
};

/// A text on its parent. With AutoSize (the default) its size follows the caption in its font:
/// the widest line by the font's advances, and one line height per line (no size while no font
/// is registered to measure with).
class TLabel : public TControl {
    VGL_CLASS(TLabel, TControl)
    explicit TLabel(TComponent* owner);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value) { FLayout = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }
    /// The control a click on the label's accelerator focuses.
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* value);
    /// Sizes the label to its caption (what AutoSize does on every change).
    void AdjustBounds();

protected:
    void TextChanged() override { AdjustBounds(); }
    void Notification(TComponent* component, TOperation operation) override;

private:
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = false;
    TWinControl* FFocusControl = nullptr;
};

/// The selection of an edit or memo, read clamped to the text it lies in: the caret's position
/// (Start) when Length is 0.
class TTextSelection {
public:
    int Start(int size) const;
    int Length(int size) const;
    /// Moves the caret (clamped to the text); the selection becomes empty.
    void SetStart(int value, int size);
    void SetLength(int value, int size);
    void SelectAll(int size);
    /// `text` with `length` units from `start` (clamped to it) replaced by `with`; the caret
    /// goes after `with`.
    String Replace(String text, int start, int length, const String& with);

private:
    int FStart = 0;
    int FLength = 0;
};

/// A one-line text box.
class TEdit : public TWinControl {
    VGL_CLASS(TEdit, TWinControl)
    explicit TEdit(TComponent* owner);

    /// Setting the text clears Modified, puts the caret at the start and fires OnChange.
    void SetText(const String& value) override;
    int MaxLength() const { return FMaxLength; }
    /// The most code units typing may make the text (0: no limit).
    void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    char16_t PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char16_t value) { FPasswordChar = value; }
    TEditCharCase CharCase() const { return FCharCase; }
    /// Upper or lower case applies to the text at once and to what is typed after.
    void SetCharCase(TEditCharCase value);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    int SelStart() const;
    /// Moves the caret (clamped to the text); the selection becomes empty.
    void SetSelStart(int value);
    int SelLength() const;
    /// Selects that many code units from SelStart (clamped to the text).
    void SetSelLength(int value);
    String SelText() const;
    /// Replaces the selection by `value` (the caret after it), sets Modified, fires OnChange.
    void SetSelText(const String& value);
    void SelectAll();
    void ClearSelection() { SetSelText(String()); }
    void Clear() { SetText(String()); }

    TNotifyEvent OnChange;

protected:
    void DefaultKeyPress(char16_t key) override;
    void DefaultKeyDown(Word& key, TShiftState shift) override;
    void DoEnter() override;
    /// Fires OnChange.
    virtual void Change();

private:
    void Replace(int start, int length, const String& with);
    String Cased(const String& s) const;

    TTextSelection FSelection;
    int FMaxLength = 0;
    bool FReadOnly = false;
    bool FModified = false;
    bool FAutoSelect = true;
    char16_t FPasswordChar = 0;
    TEditCharCase FCharCase = ecNormal;
};

/// A multi-line text box. Its text is its lines joined by CR LF: setting the text splits it at
/// every line break (CR LF, CR or LF), so a text ending in a break ends in an empty line and
/// the two always give each other back.
class TMemo : public TWinControl {
    VGL_CLASS(TMemo, TWinControl)
    explicit TMemo(TComponent* owner);
    /// Its lines, besides what a control holds.
    void TallyHeap(THeapTally& tally) const override;

    TStringList& Lines() { return FLines; }
    const TStringList& Lines() const { return FLines; }
    String GetText() const override;
    /// Replaces the lines, clears Modified, puts the caret at the start and fires OnChange.
    void SetText(const String& value) override;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
    /// Enter types a line break (true) or goes to the form's default button (false).
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool value) { FWantReturns = value; }
    /// Tab types a tab (true) or moves the focus (false).
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool value) { FWantTabs = value; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value) { FWordWrap = value; }
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value) { FScrollBars = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    String SelText() const;
    /// Replaces the selection by `value` (the caret after it), sets Modified, fires OnChange.
    void SetSelText(const String& value);
    void SelectAll();
    void Clear() { SetText(String()); }

    /// The caret as column (X) and line (Y), both from 0.
    TPoint CaretPos() const { return PosToCaret(SelStart()); }
    void SetCaretPos(TPoint value) { SetSelStart(CaretToPos(value)); }
    /// A text position as column and line, and back (both clamped to the text).
    TPoint PosToCaret(int pos) const;
    int CaretToPos(TPoint caret) const;
    /// The character at a point of the client area, as column and line: the line is y divided
    /// by the font's line height (the text metric height), the column the first character whose
    /// advance holds x (the line's end when x lies beyond it). Lines are not wrapped here. Points
    /// above or left of the text give the first line or column; no font registered: (0, 0).
    TPoint CharFromPos(int x, int y) const;

    TNotifyEvent OnChange;

protected:
    bool WantsKey(Word key) const override;
    void DefaultKeyPress(char16_t key) override;
    void DefaultKeyDown(Word& key, TShiftState shift) override;
    virtual void Change();

private:
    TStringList* LinesObject() { return &FLines; }
    void SetLinesObject(TStringList* value) {
        if (value)
            FLines.Assign(*value);
    }
    void Replace(int start, int length, const String& with);
    void StoreText(const String& value);

    TStringList FLines;
    TTextSelection FSelection;
    int FMaxLength = 0;
    bool FReadOnly = false;
    bool FModified = false;
    bool FWantReturns = true;
    bool FWantTabs = false;
    bool FWordWrap = true;
    bool FUpdating = false; // the memo itself is changing its lines
    TScrollStyle FScrollBars = ssNone;
    TAlignment FAlignment = taLeftJustify;
};

/// A list of texts to pick one from, with an edit part (csDropDown, csSimple) or without
/// (csDropDownList and the owner-drawn styles). Setting ItemIndex shows the item without
/// OnChange; a user's choice (SelectItem, arrow keys, typing) fires OnClick and OnSelect (or
/// OnChange without OnSelect), typing into the edit part OnChange.
class TCustomComboBox : public TWinControl {
    VGL_CLASS(TCustomComboBox, TWinControl)
    explicit TCustomComboBox(TComponent* owner);
    /// Its items, besides what a control holds.
    void TallyHeap(THeapTally& tally) const override;

    TStringList& Items() { return FItems; }
    const TStringList& Items() const { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    /// Selects an item (-1: none; other values outside the items count as -1) and shows its text.
    void SetItemIndex(int value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle value) { FStyle = value; }
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int value) { FDropDownCount = value; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { FItemHeight = value > 0 ? value : FItemHeight; }
    bool Sorted() const { return FItems.Sorted(); }
    void SetSorted(bool value) { FItems.SetSorted(value); }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
    bool DroppedDown() const { return FDroppedDown; }
    /// Opens (OnDropDown) or closes (OnCloseUp) the list.
    void SetDroppedDown(bool value);
    bool HasEditPart() const { return FStyle == csDropDown || FStyle == csSimple; }

    /// The user picks item `index` from the list: ItemIndex, text, OnClick, then OnSelect (or
    /// OnChange without OnSelect); the list closes.
    void SelectItem(int index);
    /// Draws item `index` into `rect` of Canvas: OnDrawItem, or the item's text on the brush
    /// colour without one. Painting an owner-drawn combo box draws the selected item so, with
    /// odComboBoxEdit.
    virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
    /// The canvas owner-drawing handlers draw on (the painting one while painting).
    TCanvas& Canvas() { return ControlCanvas(); }

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    void Paint() override;
    void TextChanged() override;
    void DefaultKeyPress(char16_t key) override;
    void DefaultKeyDown(Word& key, TShiftState shift) override;
    virtual void Change();
    virtual void Select();
    /// The list opens: OnDropDown.
    virtual void DropDown();
    /// The list closes: OnCloseUp.
    virtual void CloseUp();

private:
    TStringList* ItemsObject() { return &FItems; }
    void SetItemsObject(TStringList* value) {
        if (value)
            FItems.Assign(*value);
    }
    void ItemsChanged();

    TStringList FItems;
    int FItemIndex = -1;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
    int FItemHeight = 16;
    int FMaxLength = 0;
    bool FDroppedDown = false;
    bool FShowingItem = false; // the text is being set from the selected item
};

class TComboBox : public TCustomComboBox {
    VGL_CLASS(TComboBox, TCustomComboBox)
    explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
};

/// A push button. A click sets its form's ModalResult to the button's (when not mrNone) before
/// OnClick; Enter clicks the Default button and Esc the Cancel button of the form.
class TButton : public TWinControl {
    VGL_CLASS(TButton, TWinControl)
    explicit TButton(TComponent* owner);
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool value) { FDefault = value; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }
    void Click() override;

protected:
    void DefaultKeyPress(char16_t key) override;

private:
    TModalResult FModalResult = mrNone;
    bool FDefault = false;
    bool FCancel = false;
};

/// A check box. Changing its state (by a click or a call) fires OnClick.
class TCheckBox : public TWinControl {
    VGL_CLASS(TCheckBox, TWinControl)
    explicit TCheckBox(TComponent* owner);
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState value);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    /// The user's click: unchecked → checked → (grayed when allowed) → unchecked.
    void Click() override;

protected:
    void DefaultKeyPress(char16_t key) override;

private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
    TAlignment FAlignment = taRightJustify;
};

/// A radio button: checking it unchecks the other radio buttons of the same parent. Checking it
/// (by a click or a call) fires OnClick.
class TRadioButton : public TWinControl {
    VGL_CLASS(TRadioButton, TWinControl)
    explicit TRadioButton(TComponent* owner);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    /// The user's click: checks the button.
    void Click() override;

protected:
    void DefaultKeyPress(char16_t key) override;

private:
    bool FChecked = false;
    TAlignment FAlignment = taRightJustify;
};

/// A list of texts. Rows are ItemHeight high from TopIndex on. Changing the items keeps
/// ItemIndex while it is still an item and clears the selection of a multi-selecting list.
class TCustomListBox : public TWinControl {
    VGL_CLASS(TCustomListBox, TWinControl)
    explicit TCustomListBox(TComponent* owner);
    /// Its items, besides what a control holds.
    void TallyHeap(THeapTally& tally) const override;

    TStringList& Items() { return FItems; }
    const TStringList& Items() const { return FItems; }
    /// The focused item (-1: none); setting it selects that item alone.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int value);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool value);
    /// With MultiSelect, Shift extends the selection from the last clicked item.
    bool ExtendedSelect() const { return FExtendedSelect; }
    void SetExtendedSelect(bool value) { FExtendedSelect = value; }
    /// Raises EListError "List index out of bounds (%d)" outside the items.
    bool Selected(int index) const;
    void SetSelected(int index, bool value);
    int SelCount() const;
    void ClearSelection();
    int TopIndex() const { return FTopIndex; }
    void SetTopIndex(int value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { FItemHeight = value > 0 ? value : FItemHeight; }
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle value) { FStyle = value; }
    bool Sorted() const { return FItems.Sorted(); }
    void SetSorted(bool value) { FItems.SetSorted(value); }
    int Count() const { return FItems.Count(); }

    /// The item shown at a point of the client area; -1 outside the items (with `existing`),
    /// else the last item for a point below them.
    int ItemAtPos(TPoint pos, bool existing) const;
    /// The row of item `index` in the client area (above it for items before TopIndex).
    TRect ItemRect(int index) const;
    /// Draws item `index` into `rect` of Canvas: OnDrawItem, or the text on the brush colour.
    /// Painting an owner-drawn list draws each visible row so.
    virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
    /// The canvas owner-drawing handlers draw on (the painting one while painting).
    TCanvas& Canvas() { return ControlCanvas(); }

    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    void Paint() override;
    /// Selects the clicked item (Ctrl toggles, Shift extends with MultiSelect), then OnMouseDown.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void DefaultKeyDown(Word& key, TShiftState shift) override;

private:
    TStringList* ItemsObject() { return &FItems; }
    void SetItemsObject(TStringList* value) {
        if (value)
            FItems.Assign(*value);
    }
    void ItemsChanged();
    void UserSelect(int index, TShiftState shift);

    TStringList FItems;
    std::vector<bool> FSelected;
    int FItemIndex = -1;
    int FAnchor = -1; // where a Shift selection starts
    int FTopIndex = 0;
    int FItemHeight = 13;
    bool FMultiSelect = false;
    bool FExtendedSelect = true;
    TListBoxStyle FStyle = lbStandard;
};

class TListBox : public TCustomListBox {
    VGL_CLASS(TListBox, TCustomListBox)
    explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

class TScrollBox : public TScrollingWinControl {
    VGL_CLASS(TScrollBox, TScrollingWinControl)
    explicit TScrollBox(TComponent* owner);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value) { FBorderStyle = value; }

private:
    TBorderStyle FBorderStyle = bsSingle;
};

} // namespace vgl
