#pragma once
// The value types of the control layer: alignments, shift states, mouse buttons, cursors, modal
// results, virtual-key codes, and the signatures of the events controls and forms fire. Light on
// purpose: the script event adapters and every control header include it.

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/controls/control_work.h"
#include "platform/graphics/geometry.h"
#include "platform/rtl/reflection.h"

namespace vgl {

class TControl;
class TWinControl;

using Word = std::uint16_t;

// ---- Shift state, mouse buttons ----------------------------------------------------------

/// The last member is the platform's ssHorizontal (a horizontal wheel turn); its C++ name differs
/// because the scroll-bar style TScrollStyle has an ssHorizontal of its own.
enum TShiftStateItem {
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble,
    ssTouch,
    ssPen,
    ssCommand,
    ssHorizontalWheel
};
VGL_DECLARE_ENUM(TShiftStateItem);
/// Keys and buttons held during an input event.
VGL_DECLARE_SET(TShiftState, TShiftStateItem);

enum TMouseButton { mbLeft, mbRight, mbMiddle };
VGL_DECLARE_ENUM(TMouseButton);

// ---- Layout --------------------------------------------------------------------------------

/// Where a control docks inside its parent's client area (alNone: where its bounds put it).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
VGL_DECLARE_ENUM(TAlign);

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
VGL_DECLARE_ENUM(TAnchorKind);
/// The edges of its parent a control keeps its distance to when the parent is resized.
VGL_DECLARE_SET(TAnchors, TAnchorKind);

/// Reading order and alignment of a control; bdRightToLeft mirrors alignment and reading.
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
VGL_DECLARE_ENUM(TBiDiMode);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
VGL_DECLARE_ENUM(TAlignment);

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
VGL_DECLARE_ENUM(TBevelCut);

// ---- Cursors and modal results (integers with their own type names) ------------------------

/// A cursor identifier; the platform's cursors are negative, 0 is the default.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;
constexpr TCursor crSize = -22; // the platform gives it crSizeAll's value
/// "TCursor": an Integer, the type of published cursor properties.
const TypeInfo& CursorTypeInfo();

/// What a modal run answered.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrTryAgain = 10;
constexpr TModalResult mrContinue = 11;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;
/// "TModalResult": an Integer, the type of published modal-result properties.
const TypeInfo& ModalResultTypeInfo();

/// A key with its modifiers in one Word: the virtual-key code in the low byte, scShift, scCtrl
/// and scAlt above it.
using TShortCut = Word;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;
/// The short cut of `key` with the Shift, Ctrl and Alt members of `shift`.
TShortCut ShortCut(Word key, TShiftState shift);
/// "TShortCut": a Word, the type of published short-cut properties.
const TypeInfo& ShortCutTypeInfo();

// ---- Virtual-key codes (the platform's values) -------------------------------------------

constexpr Word VK_LBUTTON = 1;
constexpr Word VK_RBUTTON = 2;
constexpr Word VK_CANCEL = 3;
constexpr Word VK_MBUTTON = 4;
constexpr Word VK_BACK = 8;
constexpr Word VK_TAB = 9;
constexpr Word VK_RETURN = 13;
constexpr Word VK_SHIFT = 16;
constexpr Word VK_CONTROL = 17;
constexpr Word VK_MENU = 18;
constexpr Word VK_PAUSE = 19;
constexpr Word VK_CAPITAL = 20;
constexpr Word VK_ESCAPE = 27;
constexpr Word VK_SPACE = 32;
constexpr Word VK_PRIOR = 33;
constexpr Word VK_NEXT = 34;
constexpr Word VK_END = 35;
constexpr Word VK_HOME = 36;
constexpr Word VK_LEFT = 37;
constexpr Word VK_UP = 38;
constexpr Word VK_RIGHT = 39;
constexpr Word VK_DOWN = 40;
constexpr Word VK_INSERT = 45;
constexpr Word VK_DELETE = 46;
constexpr Word VK_HELP = 47;
constexpr Word VK_LWIN = 91;
constexpr Word VK_RWIN = 92;
constexpr Word VK_APPS = 93;
constexpr Word VK_NUMPAD0 = 96;
constexpr Word VK_MULTIPLY = 106;
constexpr Word VK_ADD = 107;
constexpr Word VK_SEPARATOR = 108;
constexpr Word VK_SUBTRACT = 109;
constexpr Word VK_DECIMAL = 110;
constexpr Word VK_DIVIDE = 111;
constexpr Word VK_F1 = 112;
constexpr Word VK_F12 = 123;
constexpr Word VK_NUMLOCK = 144;
constexpr Word VK_SCROLL = 145;
// Letters and digits are their upper-case ASCII codes ('A' 65, '0' 48).

// ---- Forms -------------------------------------------------------------------------------

enum TCloseAction { caNone, caHide, caFree, caMinimize };
VGL_DECLARE_ENUM(TCloseAction);

/// The border of a form; controls with a border use the first two (TBorderStyle).
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
VGL_DECLARE_ENUM(TFormBorderStyle);
using TBorderStyle = TFormBorderStyle;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
VGL_DECLARE_ENUM(TWindowState);

/// Where Show places a form: poScreenCenter and poDesktopCenter centre it on the screen,
/// poMainFormCenter and poOwnerFormCenter on its owner form (the screen without one).
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
VGL_DECLARE_ENUM(TPosition);

// ---- Owner drawing -----------------------------------------------------------------------

enum TOwnerDrawStateItem {
    odSelected,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odDefault,
    odHotLight,
    odInactive,
    odNoAccel,
    odNoFocusRect,
    odReserved1,
    odReserved2,
    odComboBoxEdit
};
VGL_DECLARE_ENUM(TOwnerDrawStateItem);
VGL_DECLARE_SET(TOwnerDrawState, TOwnerDrawStateItem);

// ---- Event signatures --------------------------------------------------------------------
// TNotifyEvent (Sender) comes from platform/graphics/geometry.h.

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
/// Sets `handled` to stop the wheel from reaching the parent.
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, int wheelDelta, TPoint mousePos, bool& handled)>;
/// Setting `key` to 0 swallows the key.
using TKeyEvent = std::function<void(TObject* sender, Word& key, TShiftState shift)>;
/// Setting `key` to 0 swallows the character.
using TKeyPressEvent = std::function<void(TObject* sender, char16_t& key)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
using TCanResizeEvent = std::function<void(TObject* sender, int& newWidth, int& newHeight, bool& resize)>;
/// Owner drawing of item `index` of a list or combo box into `rect` of the control's canvas.
using TDrawItemEvent = std::function<void(TWinControl* control, int index, TRect rect, TOwnerDrawState state)>;
/// The height of item `index` of a variable owner-drawn list.
using TMeasureItemEvent = std::function<void(TWinControl* control, int index, int& height)>;

/// Calls an event of a control (or of any object of this layer) with `args` when it is set, counted
/// as the thread's control work while the handler runs (control_work.h): every event of the layer
/// fires through it.
template <class Event, class... Args> void FireEvent(const Event& event, Args&&... args) {
    if (!event)
        return;
    const TControlWork work;
    event(std::forward<Args>(args)...);
}

/// Asks a refusable event (one whose last argument is `bool& allow`), when it is set, whether a
/// change may go ahead: true unless the handler clears `allow`.
template <class Event, class... Args> bool ChangeAllowed(const Event& event, Args&&... args) {
    bool allow = true;
    FireEvent(event, std::forward<Args>(args)..., allow);
    return allow;
}
} // namespace vgl
