#pragma once
// The event adapters that event members name when they are registered: one class per host event
// signature. A host event calls DoEvent, which hands the event's values to the script procedure
// (Sender as an object reference, buttons, shift states and keys as integers, a key character as
// a one-character text, flags as Booleans) and writes back what the procedure left in the
// positions of the host's var parameters. A procedure that declares fewer parameters leaves the
// host's values of the positions it lacks as they were.

#include "platform/controls/control_types.h"
#include "script/engine/script_events.h"

namespace vgl {

/// The integer a script sees for a shift state: bits 0 to 7 are ssShift .. ssTouch; ssPen,
/// ssCommand and the horizontal-wheel member are not passed.
int fsShiftValue(TShiftState shift);

#define VGL_FS_EVENT_KIND(Name, HostEvent, ...)                                                                        \
    class Name : public TfsCustomEvent {                                                                               \
        VGL_CLASS(Name, TfsCustomEvent)                                                                                \
        Name() = default;                                                                                              \
        std::any GetMethod() override { return MakeMethod<HostEvent>(*this); }                                         \
        const std::type_info* Signature() const override { return &typeid(HostEvent); }                                \
        void DoEvent(__VA_ARGS__);                                                                                     \
    };

VGL_FS_EVENT_KIND(TfsNotifyEvent, TNotifyEvent, TObject* sender)
VGL_FS_EVENT_KIND(TfsMouseEvent, TMouseEvent, TObject* sender, TMouseButton button, TShiftState shift, int x, int y)
VGL_FS_EVENT_KIND(TfsMouseMoveEvent, TMouseMoveEvent, TObject* sender, TShiftState shift, int x, int y)
/// Key: the procedure's integer, its low 16 bits.
VGL_FS_EVENT_KIND(TfsKeyEvent, TKeyEvent, TObject* sender, Word& key, TShiftState shift)
/// Key: the first character of the procedure's text, #0 for the empty text.
VGL_FS_EVENT_KIND(TfsKeyPressEvent, TKeyPressEvent, TObject* sender, char16_t& key)
/// Action: the procedure's integer, caNone to caMinimize; any other raises and the host keeps its
/// action.
VGL_FS_EVENT_KIND(TfsCloseEvent, TCloseEvent, TObject* sender, TCloseAction& action)
VGL_FS_EVENT_KIND(TfsCloseQueryEvent, TCloseQueryEvent, TObject* sender, bool& canClose)
VGL_FS_EVENT_KIND(TfsCanResizeEvent, TCanResizeEvent, TObject* sender, int& newWidth, int& newHeight, bool& resize)

#undef VGL_FS_EVENT_KIND

} // namespace vgl
