#include "script/engine/script_events.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "script/engine/script_items.h"

namespace vgl {

VGL_DEFINE_CLASS(TfsCustomEvent) {}

TfsCustomEvent::~TfsCustomEvent() {
    if (!FEvent || !FHolds)
        return;
    TObject* host = Instance();
    if (!host)
        return;
    try {
        if (FHolds(GetMethodProp(*host, *FEvent), Identity().get()))
            SetMethodProp(*host, *FEvent, std::any());
    } catch (...) {
        // A host whose event cannot be read or cleared keeps it: the handler does nothing from
        // now on, as it finds the adapter gone.
    }
}

void TfsCustomEvent::Bind(TObject& instance, const PropInfo& event, TfsProcVariable& handler) {
    FInstance = instance.Identity();
    FEvent = &event;
    FHandler = handler.Identity();
}

TfsProcVariable* TfsCustomEvent::Handler() const {
    return FHandler ? static_cast<TfsProcVariable*>(FHandler->Object.load(std::memory_order_acquire)) : nullptr;
}

TObject* TfsCustomEvent::Instance() const {
    return FInstance ? FInstance->Object.load(std::memory_order_acquire) : nullptr;
}

std::any TfsCustomEvent::GetMethod() {
    throw EAbstractError(u"Abstract error");
}

std::vector<Variant> TfsCustomEvent::InvokeHandler(std::span<const Variant> args) {
    TfsProcVariable* proc = Handler();
    if (!proc)
        throw Exception(u"The script procedure of this event is gone");
    // An activation in progress keeps its values: the nested run gets a frame of its own.
    const int frame = proc->Executing ? proc->SaveLocalVariables() : -1;
    std::vector<Variant> result;
    try {
        for (int i = 0; i < proc->Count(); ++i)
            proc->GetParam(i)->SetValue(size_t(i) < args.size() ? args[size_t(i)] : Null());
        proc->GetValue();
        result.reserve(size_t(proc->Count()));
        for (int i = 0; i < proc->Count(); ++i)
            result.push_back(proc->GetParam(i)->GetValue());
    } catch (...) {
        proc->RestoreLocalVariables(frame, false, nullptr);
        throw;
    }
    proc->RestoreLocalVariables(frame, false, nullptr);
    return result;
}

} // namespace vgl
