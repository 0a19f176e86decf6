/*
 * Implements DoEvent for each event adapter. Each one packs the host event's values into a Variant
 * array and calls InvokeHandler. From the values it gets back, it copies only the positions of the
 * host's var parameters that the procedure declares, converting each one to the host's type.
 */
#include "script/bindings/event_kinds.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

// Registered with empty bodies, so the adapters add no script members of their own.
VGL_DEFINE_CLASS(TfsNotifyEvent) {}
VGL_DEFINE_CLASS(TfsMouseEvent) {}
VGL_DEFINE_CLASS(TfsMouseMoveEvent) {}
VGL_DEFINE_CLASS(TfsKeyEvent) {}
VGL_DEFINE_CLASS(TfsKeyPressEvent) {}
VGL_DEFINE_CLASS(TfsCloseEvent) {}
VGL_DEFINE_CLASS(TfsCloseQueryEvent) {}
VGL_DEFINE_CLASS(TfsCanResizeEvent) {}

int fsShiftValue(TShiftState shift) {
    // Only the low byte survives: a state with bits 0 and 8 set gives 1.
    return int(shift.Bits() & 0xFF);
}

namespace {

Variant SenderValue(const TObject* sender) {
    // A null sender reaches the script as Null rather than as an object reference.
    return sender ? Variant::FromObject(sender) : Null();
}

// Whether the procedure declares the parameter at `index` (a handler may declare fewer than its
// event passes).
bool Has(const std::vector<Variant>& values, size_t index) {
    return index < values.size();
}

} // namespace

void TfsNotifyEvent::DoEvent(TObject* sender) {
    const Variant args[] = {SenderValue(sender)};
    InvokeHandler(args);
}

void TfsMouseEvent::DoEvent(TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
    const Variant args[] = {SenderValue(sender), int(button), fsShiftValue(shift), x, y};
    InvokeHandler(args);
}

void TfsMouseMoveEvent::DoEvent(TObject* sender, TShiftState shift, int x, int y) {
    const Variant args[] = {SenderValue(sender), fsShiftValue(shift), x, y};
    InvokeHandler(args);
}

void TfsKeyEvent::DoEvent(TObject* sender, Word& key, TShiftState shift) {
    const Variant args[] = {SenderValue(sender), int(key), fsShiftValue(shift)};
    const std::vector<Variant> values = InvokeHandler(args);
    // Index 0 is Sender, so position 1 is the key; a procedure that declares only Sender leaves
    // key untouched.
    if (Has(values, 1))
        key = Word(values[1].AsInt64() & 0xFFFF);
}

void TfsKeyPressEvent::DoEvent(TObject* sender, char16_t& key) {
    const Variant args[] = {SenderValue(sender), String(1, key)};
    const std::vector<Variant> values = InvokeHandler(args);
    if (Has(values, 1)) {
        const String text = values[1].AsString();
        // Only the first character is kept: the text "ab" gives 'a'.
        key = text.empty() ? u'\0' : text[0];
    }
}

void TfsCloseEvent::DoEvent(TObject* sender, TCloseAction& action) {
    const Variant args[] = {SenderValue(sender), int(action)};
    const std::vector<Variant> values = InvokeHandler(args);
    if (Has(values, 1)) {
        const std::int64_t value = values[1].AsInt64();
        // The range is checked before assigning, so a raised range error leaves action as the host
        // passed it.
        if (value < caNone || value > caMinimize)
            throw ERangeError(u"Close action %d is out of range (0..3)", {static_cast<long long>(value)});
        action = TCloseAction(value);
    }
}

void TfsCloseQueryEvent::DoEvent(TObject* sender, bool& canClose) {
    const Variant args[] = {SenderValue(sender), canClose};
    const std::vector<Variant> values = InvokeHandler(args);
    if (Has(values, 1))
        canClose = values[1].AsBoolean();
}

void TfsCanResizeEvent::DoEvent(TObject* sender, int& newWidth, int& newHeight, bool& resize) {
    const Variant args[] = {SenderValue(sender), newWidth, newHeight, resize};
    const std::vector<Variant> values = InvokeHandler(args);
    // Converted first, written after: a value that does not convert leaves all three as they were.
    const int width = Has(values, 1) ? values[1].AsInteger() : newWidth;
    const int height = Has(values, 2) ? values[2].AsInteger() : newHeight;
    const bool resizeValue = Has(values, 3) ? values[3].AsBoolean() : resize;
    newWidth = width;
    newHeight = height;
    resize = resizeValue;
}

} // namespace vgl
