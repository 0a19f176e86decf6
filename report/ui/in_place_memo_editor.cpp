/*
 * Puts a text box over a memo so its text can be edited where it stands. InPlaceMemo creates the
 * box lazily and wires its exit and key events to EndMemoEdit, which writes a modified text back
 * through SaveMemoText and reports it through DoFinishInPlace. EditInPlace positions and fills the
 * box and clears FEdited. EndMemoEdit sets it when a text was written, and EditInPlaceDone returns
 * it. The FEnding flag and the destroying checks stop the nested exit event, raised by hiding a
 * focused box, from writing twice or touching a control being freed.
 */
#include "report/ui/in_place_memo_editor.h"

#include "platform/graphics/color.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "report/model/memo_view.h"
#include "report/model/report_component.h"

namespace vgl {

namespace {
// The Esc character code as delivered by the key-press event.
constexpr char16_t kEscape = 27;
} // namespace

// ---- TfrxInPlaceMemoEditorBase -------------------------------------------------------------

TfrxInPlaceMemoEditorBase::TfrxInPlaceMemoEditorBase(TClass componentClass, TWinControl* owner)
    : TfrxInPlaceEditor(componentClass, owner) {}

TfrxInPlaceMemoEditorBase::~TfrxInPlaceMemoEditorBase() {
    if (FInPlaceMemo) {
        // Leaving the focus while the box goes must not write into the object.
        FInPlaceMemo->OnExit = nullptr;
        // Each handler captures this, so none may run once the editor is gone.
        FInPlaceMemo->OnKeyDown = nullptr;
        FInPlaceMemo->OnKeyPress = nullptr;
        FInPlaceMemo.reset();
    }
}

TMemo& TfrxInPlaceMemoEditorBase::InPlaceMemo() {
    if (FInPlaceMemo)
        return *FInPlaceMemo;
    FInPlaceMemo = CreateMemoControl();
    TMemo& memo = *FInPlaceMemo;
    // Hidden until EditInPlace; a box that is never edited is never seen.
    memo.Hide();
    memo.SetWordWrap(false);
    memo.OnExit = [this](TObject*) { EndMemoEdit(); };
    memo.OnKeyDown = [this](TObject*, Word& key, TShiftState shift) {
        if (key == VK_RETURN && shift.Contains(ssCtrl)) {
            key = 0; // the edit ends here: no line break is typed into the hidden box
            EndMemoEdit();
        }
    };
    memo.OnKeyPress = [this](TObject*, char16_t& key) {
        if (key != kEscape)
            return;
        // Clearing the modified flag first makes the EndMemoEdit below only hide the box,
        // discarding the typed text.
        key = 0;
        FInPlaceMemo->SetModified(false);
        EndMemoEdit();
    };
    // Parented to the owner control so that it is drawn over the display at that control's
    // coordinates.
    memo.SetParent(Owner());
    return memo;
}

TRect TfrxInPlaceMemoEditorBase::CoverRect(const TfrxComponent& object, long double offsetX, long double offsetY,
                                           long double scale) {
    const long double left = object.AbsLeft(), top = object.AbsTop();
    // Offsets are rounded separately from the scaled edges. With AbsLeft 10, AbsTop 20, Width 50,
    // Height 30, scale 2 and offsets 5.4 and 3.6, the box is 25, 44, 126, 105.
    const int dx = int(Round(offsetX)), dy = int(Round(offsetY));
    return Rect(int(Round(left * scale)) + dx, int(Round(top * scale)) + dy,
                int(Round((left + object.Width()) * scale + 1)) + dx,
                int(Round((top + object.Height()) * scale + 1)) + dy);
}

void TfrxInPlaceMemoEditorBase::EditInPlace(TComponent*, const TRect&) {
    TfrxComponent* object = Component();
    if (!object)
        return;
    TMemo& memo = InPlaceMemo();
    memo.SetBoundsRect(CoverRect(*object, OffsetX(), OffsetY(), Scale()));
    LoadMemoText();
    const auto* view = dynamic_cast<const TfrxView*>(object);
    const TColor color = view ? view->Color() : clNone;
    memo.SetColor(color == clNone ? clWhite : color);
    memo.Show();
    // SetFocus is attempted only when the control can take focus, so a box on an unfocusable
    // parent is still shown and selected.
    if (memo.CanFocus())
        memo.SetFocus();
    memo.SelectAll();
    // Reset after the box is shown, so only an EndMemoEdit from this edit can set it.
    FEdited = false;
}

void TfrxInPlaceMemoEditorBase::EndMemoEdit() {
    if (!FInPlaceMemo || FEnding)
        return;
    TMemo& memo = *FInPlaceMemo;
    // A box or parent being freed is left alone: neither the text nor the callback is touched.
    if (memo.ComponentState().Contains(csDestroying) ||
        (memo.Parent() && memo.Parent()->ComponentState().Contains(csDestroying)))
        return;
    // Hiding a focused box moves the focus away, which ends the edit once more.
    FEnding = true;
    const TScopeExit done([&] {
        memo.Hide();
        FEnding = false;
    });
    // An unmodified box leaves FEdited as it was; the scope guard still hides it.
    if (!memo.Modified())
        return;
    TfrxComponent* object = Component();
    if (object) {
        SaveMemoText();
        DoFinishInPlace(object, true, true);
    }
    memo.SetModified(false);
    // Without an object nothing was written, so the edit does not count as done.
    FEdited = object != nullptr;
}

bool TfrxInPlaceMemoEditorBase::EditInPlaceDone() {
    EndMemoEdit();
    return FEdited;
}

bool TfrxInPlaceMemoEditorBase::DoMouseUp(int x, int y, TMouseButton button, TShiftState shift,
                                          TfrxInteractiveEventsParams& params) {
    const bool result = TfrxInPlaceEditor::DoMouseUp(x, y, button, shift, params);
    // An edit still open is finished with the callback it started with, before this event's
    // callback is adopted for the next one.
    EditInPlaceDone();
    OnFinishInPlace = params.OnFinish;
    const TfrxComponent* object = Component();
    if (!object)
        return result;
    if (params.EditMode == dtText ||
        (params.EventSender == esPreview && shift.Contains(ssAlt) && object->Editable().Contains(ferAllowInPreview)))
        EditInPlace(Owner(), TRect());
    return result;
}

bool TfrxInPlaceMemoEditorBase::DoMouseWheel(TShiftState, int, TPoint, TfrxInteractiveEventsParams&) {
    // A true answer consumes the wheel event while the box is visible.
    return FInPlaceMemo && FInPlaceMemo->Visible();
}

void TfrxInPlaceMemoEditorBase::FinalizeUI(TfrxInteractiveEventsParams& params) {
    // When a refresh was already requested, the open edit is not ended here.
    if (!params.Refresh)
        params.Refresh = EditInPlaceDone();
}

// ---- TfrxInPlaceTextEditorBase ---------------------------------------------------------------

std::unique_ptr<TMemo> TfrxInPlaceTextEditorBase::CreateMemoControl() {
    return std::make_unique<TUnicodeMemo>(nullptr);
}

// ---- TfrxInPlaceMemoEditor -------------------------------------------------------------------

String TfrxInPlaceMemoEditor::TextForEditing(const String& memoText) {
    // Only one final break goes: "ab\r\n\r\n" becomes "ab\r\n", and a lone final "\r" stays.
    String text = memoText;
    if (text.ends_with(u"\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with(u'\n'))
        text.pop_back();
    return text;
}

void TfrxInPlaceMemoEditor::LoadMemoText() {
    auto* view = dynamic_cast<TfrxCustomMemoView*>(Component());
    if (!view)
        return;
    TMemo& memo = InPlaceMemo();
    memo.SetWordWrap(view->WordWrap());
    switch (view->HAlign()) {
    case haLeft:
        memo.SetAlignment(taLeftJustify);
        break;
    case haRight:
        memo.SetAlignment(taRightJustify);
        break;
    case haCenter:
    // Block justification has no text-box equivalent and is shown centred; any other HAlign value
    // keeps the box's previous alignment.
    case haBlock:
        memo.SetAlignment(taCenter);
        break;
    }
    memo.SetText(TextForEditing(view->Text()));
    memo.Font().Assign(view->Font());
    // The font height follows the display scale: 13 at scale 1.5 gives 19.5, rounded to 20.
    memo.Font().SetHeight(int(Round(view->Font().GetHeight() * Scale())));
}

void TfrxInPlaceMemoEditor::SaveMemoText() {
    if (auto* view = dynamic_cast<TfrxCustomMemoView*>(Component()))
        view->SetText(InPlaceMemo().Text());
}

} // namespace vgl
