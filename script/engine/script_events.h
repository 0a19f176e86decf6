#pragma once
// Event adapters: the object between a host object's event property and the script procedure a
// script assigned to it. The host's event calls the adapter, the adapter hands the event's values
// to the procedure, runs it and gives the host back what the procedure left in its var
// parameters. Assigning a procedure to an event member (TfsEventHelper) makes the adapter of the
// member's adapter class and puts it among the script's items; descendants of TfsCustomEvent,
// one per host event signature, live with the bindings that publish the events.

#include <any>
#include <memory>
#include <span>
#include <typeinfo>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/variant.h"

namespace vgl {

class TfsProcVariable;

class TfsCustomEvent : public TObject {
    VGL_CLASS(TfsCustomEvent, TObject)
    TfsCustomEvent() = default;
    /// A host that still lives and whose event still holds this adapter's handler gets its event
    /// cleared: the script's items (and so the adapter) may go before the host does.
    ~TfsCustomEvent() override;
    TfsCustomEvent(const TfsCustomEvent&) = delete;
    TfsCustomEvent& operator=(const TfsCustomEvent&) = delete;

    /// Binds the adapter to the host object, its event property and the script procedure; once,
    /// before GetMethod.
    void Bind(TObject& instance, const PropInfo& event, TfsProcVariable& handler);

    /// The script procedure to run; none once it is freed.
    TfsProcVariable* Handler() const;
    /// The host object whose event the adapter serves; none once the host is freed.
    TObject* Instance() const;

    /// The handler for the host's event property: a callable of the host event's signature that
    /// runs this adapter's event routine, and does nothing once the adapter is freed. The base
    /// class serves no event and raises EAbstractError.
    virtual std::any GetMethod();
    /// The host event signature (the type of the event property's callable) the adapter serves;
    /// none for the base class.
    virtual const std::type_info* Signature() const { return nullptr; }

    /// Runs Handler with `args` (raising when the procedure is gone): parameter i gets args[i], a parameter beyond them
    /// Null. Returns the value each of the procedure's parameters holds after the run (var parameters among them), one
    /// per declared parameter. When the procedure is already running further up the stack, its locals and parameters
    /// are restored in full afterwards, also when it fails, so the outer activation goes on with its own values.
    std::vector<Variant> InvokeHandler(std::span<const Variant> args);

protected:
    /// The callable that GetMethod of an adapter class A hands out for the host signature F: it
    /// calls A::DoEvent with the host's arguments while the adapter lives.
    template <class F, class A> std::any MakeMethod(A& self) {
        FHolds = [](const std::any& value, const TObjectLink* link) {
            const F* f = std::any_cast<F>(&value);
            const auto* call = f ? f->template target<Call<A>>() : nullptr;
            return call && call->Link.get() == link;
        };
        return std::any(F(Call<A>{self.Identity()}));
    }

private:
    template <class A> struct Call {
        std::shared_ptr<TObjectLink> Link;
        template <class... Args> void operator()(Args&&... args) const {
            if (TObject* adapter = Link->Object.load(std::memory_order_acquire))
                static_cast<A*>(adapter)->DoEvent(std::forward<Args>(args)...);
        }
    };

    std::shared_ptr<TObjectLink> FHandler;
    std::shared_ptr<TObjectLink> FInstance;
    const PropInfo* FEvent = nullptr;
    // Whether an event property's value is the callable this adapter handed out.
    bool (*FHolds)(const std::any& value, const TObjectLink* link) = nullptr;
};

} // namespace vgl
