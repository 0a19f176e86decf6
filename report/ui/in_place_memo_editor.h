#pragma once
// The memo text editor of a preview or designer: a borderless multi-line text box laid over a
// memo where it stands. The edit starts on a mouse release (with the text tool, or in a preview
// with Alt held over a memo that allows editing there) and ends when the box loses the focus, on
// Ctrl+Enter, on Esc (which writes nothing) or when the display ends it (EditInPlaceDone). A
// changed text is written back and the display hears of it through the finish callback.

#include <memory>

#include "platform/controls/controls.h"
#include "report/model/component_editors.h"

namespace vgl {

/// The plain multi-line Unicode text box of the in-place editors: the form model's memo.
using TUnicodeMemo = TMemo;

/// The base of editors that edit in a text box: the box, its keys and the edit's start and end.
class TfrxInPlaceMemoEditorBase : public TfrxInPlaceEditor {
public:
    TfrxInPlaceMemoEditorBase(TClass componentClass, TWinControl* owner);
    /// Frees the text box without ending the edit (nothing is written).
    ~TfrxInPlaceMemoEditorBase() override;
    String ClassName() const override { return u"TfrxInPlaceMemoEditorBase"; }

    bool HasCustomEditor() override { return true; }
    /// Lays the box over the object (see the rectangle below), fills it (LoadMemoText), gives it
    /// the view's colour (white for clNone), shows and focuses it and selects all its text.
    void EditInPlace(TComponent* parent, const TRect& rect) override;
    /// Ends the edit in progress; true when an edit wrote its text since the last EditInPlace.
    bool EditInPlaceDone() override;
    /// Ends an edit in progress, adopts the parameters' finish callback and starts an edit with
    /// the text tool, or from the preview with Alt held over an object that allows editing there.
    /// Answers the base's result (false).
    bool DoMouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params) override;
    /// True while the box is shown, so that the display does not scroll under an open edit.
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos, TfrxInteractiveEventsParams& params) override;
    /// Ends an edit in progress unless a refresh is asked for already; asks for one when the edit
    /// wrote its text.
    void FinalizeUI(TfrxInteractiveEventsParams& params) override;

    /// Writes a changed text back (SaveMemoText), tells the finish callback (refresh and
    /// modified) and hides the box; an unchanged text is only hidden.
    void EndMemoEdit();

    /// The box over the object for offsets and scale: left Round(AbsLeft × Scale), top
    /// Round(AbsTop × Scale), right Round((AbsLeft + Width) × Scale + 1), bottom
    /// Round((AbsTop + Height) × Scale + 1), all moved by Round(OffsetX) and Round(OffsetY)
    /// (halves to even).
    static TRect CoverRect(const TfrxComponent& object, long double offsetX, long double offsetY, long double scale);

    /// The text box, made by CreateMemoControl on first need: hidden, not wrapping, a child of
    /// the owner control.
    TMemo& InPlaceMemo();
    bool Edited() const { return FEdited; }

protected:
    /// Fills the box from the object; nothing here.
    virtual void LoadMemoText() {}
    /// Writes the box back to the object; nothing here.
    virtual void SaveMemoText() {}
    /// A new text box (owned by the editor).
    virtual std::unique_ptr<TMemo> CreateMemoControl() = 0;

private:
    std::unique_ptr<TMemo> FInPlaceMemo;
    bool FEdited = false;
    bool FEnding = false;
};

/// The editors whose box is a plain Unicode text box.
class TfrxInPlaceTextEditorBase : public TfrxInPlaceMemoEditorBase {
public:
    using TfrxInPlaceMemoEditorBase::TfrxInPlaceMemoEditorBase;
    String ClassName() const override { return u"TfrxInPlaceTextEditorBase"; }

protected:
    std::unique_ptr<TMemo> CreateMemoControl() override;
};

/// The text of memo views.
class TfrxInPlaceMemoEditor : public TfrxInPlaceTextEditorBase {
public:
    using TfrxInPlaceTextEditorBase::TfrxInPlaceTextEditorBase;
    static String StaticEditorClassName() { return u"TfrxInPlaceMemoEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// The memo's text as the box shows it: without one final CR LF, or one final LF; nothing
    /// else is removed.
    static String TextForEditing(const String& memoText);

protected:
    /// For a memo: its word wrap, its alignment (left, right, centred for centre and block), its
    /// text without the final line break, its font with the height times Scale (rounded).
    void LoadMemoText() override;
    /// The memo's text becomes the box's.
    void SaveMemoText() override;
};

} // namespace vgl
