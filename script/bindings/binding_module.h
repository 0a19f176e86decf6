#pragma once
// The common ground of the binding modules: the objects a script made through them, and the
// conversions of values crossing between script and host.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "script/engine/script.h"
#include "script/engine/script_object_store.h"

namespace vgl {

/// A binding module. Besides registering, it keeps the objects that scripts create through its
/// constructors without an owner: they live until the module (and so the script's bindings) goes,
/// or until the script frees them.
class TfsBindingModule : public TfsRTTIModule {
public:
    using TfsRTTIModule::TfsRTTIModule;
    ~TfsBindingModule() override;

    /// Takes `obj` over; the object itself.
    TObject* Keep(std::unique_ptr<TObject> obj);
    /// Whether this module keeps `obj`.
    bool Keeps(const TObject* obj) const;
    /// Frees `obj` when this module keeps it; false when it does not.
    bool Release(TObject* obj);
    /// Stops keeping `obj` without freeing it, because another owner took it over; false when
    /// this module did not keep it.
    bool Disown(const TObject* obj);
    /// Whether a script must not free `obj` although an owner holds it (the object that runs the
    /// script, for instance). None by default.
    virtual bool Protects(const TObject* obj) const;
    /// Raises when a script must not free `obj` yet (another object it made still uses it);
    /// nothing by default. fsScriptFree asks every module before it frees.
    virtual void CheckFree(const TObject* obj) const;
    /// The heap bytes of the objects the module keeps with everything they hold, for the memory
    /// budget of script runs.
    std::size_t HeldBytes() const override;
    /// The frees the script asked for that still wait for the controls' work run now
    /// (fsRunFreesWaitingFor), so that a form freed in a handler hears its OnDestroy.
    void ProgramEnding() override;

private:
    TfsObjectStore FMade;
};

/// The module of `script` (or of a parent script) that keeps `obj`; none when no module does.
TfsBindingModule* fsModuleKeeping(TfsScript* script, TObject* obj);

/// Frees an object on a script's behalf: an object the engine (for a constructor registered
/// without a handler) or one of the script's binding modules made, a component that has an owner
/// or that one of the script's constructors made, whatever holds it (the owner lets go of it
/// first, a parent as it goes) unless a module protects it or it owns the script, or a script
/// XML item inside another item (it leaves its parent's list). Any other object - one the host
/// owns or runs, such as the running report or a report's variable list - raises a script error.
/// The cost does not grow with the items the script holds.
///
/// While a control's event handler or a modal loop is at work on the thread (an event adapter runs
/// the script, control_work.h), an object whose free would take a control or a form along (one of
/// them, a component owning one, a dialog page or control) is freed once that work is over
/// (FreeWhenControlsIdle): the control that fired the event goes on with its own work after the
/// handler, and may touch anything from the form around it to the form active before. It stays
/// as it is until then; a refusal still raises at once. The frees waiting go first when the script
/// frees again, when a form or control member it called returns, and when posted calls are
/// processed, each time outside every control's work.
void fsScriptFree(TfsScript* script, TObject* obj);

/// Runs the frees `script` asked for that wait for the controls' work (fsScriptFree), unless such
/// work is in progress on the thread: the script is about to lose its program, and a form freed
/// inside one of its handlers is to hear its OnDestroy once, from the handler the script gave it.
/// Raises the first error of those frees once they ran.
void fsRunFreesWaitingFor(TfsScript* script);

/// Whether `obj` is one of the script's own objects: one a binding module of `script` (or of a
/// parent script) keeps, or a component such an object owns, directly or further down.
bool fsScriptOwns(TfsScript* script, const TObject* obj);

/// Counts that `target` is about to grow by about `bytes`, before a handler makes it grow. A
/// large growth of one of the script's own objects counts as what the run is about to make
/// (fsChargeMemory), so that a run that could not hold it stops before it is made; any other
/// growth counts as a host call's guess (fsChargeHostCall).
void fsChargeGrowth(TfsScript* script, const TObject* target, std::int64_t bytes);

/// The block a memory stream makes when `count` bytes are written at `position` and do not fit
/// the room it has: the end rounded up to the stream's 8 KiB step, and twice its size at least
/// (the old block goes only after the copy, so the run needs the new one besides what it holds).
/// 0 for other streams and for writes that fit.
std::int64_t fsStreamGrowth(const TStream& stream, std::int64_t position, std::int64_t count);

/// Has `save` write into `target` on a script's behalf. Into a memory stream the bytes are made
/// apart first, so that the stream's growth counts (fsChargeGrowth) before the stream grows:
/// saving a list or a document into a stream again and again grows it by far more than the call's
/// texts. Other streams are written to directly.
void fsSaveIntoStream(TfsScript* script, TStream& target, const std::function<void(TStream&)>& save);

/// The size of a regular file, for the growth that loading it makes; 0 when there is none.
std::int64_t fsFileSizeForGrowth(const String& fileName);

/// Objects that every script of the process shares (the global report variables) are used only
/// under their lock: the report bindings name the object and its lock here, and every handler that
/// touches the object through a runtime class takes that lock. None named: no lock.
void fsSetSharedObject(const TObject* obj, std::shared_mutex* mutex);
/// The lock of `obj` when it is the shared object, else none.
std::shared_mutex* fsSharedObjectLock(const TObject* obj);

/// The object a script value stands for, of class T or a descendant; none for nil. Raises a
/// script error ("Invalid class typecast") for an object of another class.
template <class T> T* fsArgObject(const Variant& value) {
    TObject* obj = fsScriptValueToObject(value);
    if (!obj)
        return nullptr;
    auto* typed = dynamic_cast<T*>(obj);
    if (!typed)
        throw EInvalidCast(u"Invalid class typecast");
    return typed;
}

/// Raises EInvalidCast "Invalid class typecast" (fsCheckInstance).
[[noreturn]] void fsRaiseInvalidInstance();

/// Checks that the object a member was reached through is of the class the member was registered
/// on (or a descendant), before a handler treats it as one: a typecast or a variant can hand a
/// script member any object. Raises EInvalidCast "Invalid class typecast" otherwise; no object or
/// no class passes.
inline void fsCheckInstance(const TObject* instance, TClass classType) {
    if (instance && classType) {
        const TClass actual = instance->ClassType();
        if (actual != classType && !actual->InheritsFrom(classType))
            fsRaiseInvalidInstance();
    }
}

/// As fsArgObject, raising "Object expected" for nil too.
template <class T> T& fsArgRef(const Variant& value) {
    T* obj = fsArgObject<T>(value);
    if (!obj)
        throw Exception(u"Object expected");
    return *obj;
}

/// Raises ENotSupportedException "<class>.<member> is not available in this system yet" for a
/// registered member whose handler branch is not built (so a script never takes a call that did
/// nothing for one that worked); the class part is left out for a global function. `name` is the
/// member's name as registered (an upper-case handler name also serves; ".GET"/".SET" are cut).
[[noreturn]] void fsNotBuilt(TClass classType, StringView name);

/// The member registered under the upper-case `name` in the class item of `classType` in `script`
/// (its own members, not its ancestors') or, for no class, the script's global function of that
/// name; none when there is no such member. ".GET" and ".SET" of an indexed property count as its
/// name.
const TfsCustomVariable* fsRegisteredMember(const TfsScript* script, TClass classType, StringView name);

/// A module that registers members before their handler branches are built: each of its three
/// handlers raises fsNotBuilt for a member fsRegisteredMember finds, and gives integer 0 and does
/// nothing for any other name.
class TfsPendingModule : public TfsBindingModule {
public:
    using TfsBindingModule::TfsBindingModule;

    Variant MethodHandler(TObject* instance, TClass classType, const TfsMemberName& methodName,
                          TfsMethodHelper* caller);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName);
    void PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName, const Variant& value);

protected:
    /// The handlers bound to this module, for registration.
    TfsCallMethodNewEvent Method();
    TfsGetValueEvent Getter();
    TfsSetValueEvent Setter();
};

/// The runtime class of T, as the handlers compare the class a member was registered on.
template <class T> TClass Cls() {
    return &T::StaticClassInfo();
}

/// For a name a handler has no branch for: a member registered under it raises fsNotBuilt (it
/// must not pass for one that worked); any other name gives integer 0.
Variant fsUnhandled(const TfsScript* script, TClass classType, StringView name);

/// A module's handlers (its MethodHandler, PropertyGetter and PropertySetter) bound to it, for
/// registering its members.
template <class Module> TfsCallMethodNewEvent fsMethodEvent(Module* module) {
    return [module](TObject* i, TClass c, const TfsMemberName& n, TfsMethodHelper* h) {
        return module->MethodHandler(i, c, n, h);
    };
}
template <class Module> TfsGetValueEvent fsGetterEvent(Module* module) {
    return [module](TObject* i, TClass c, const TfsMemberName& n) { return module->PropertyGetter(i, c, n); };
}
template <class Module> TfsSetValueEvent fsSetterEvent(Module* module) {
    return [module](TObject* i, TClass c, const TfsMemberName& n, const Variant& v) {
        module->PropertySetter(i, c, n, v);
    };
}

/// An object as a script value (nil for none).
inline Variant fsObjectValue(const TObject* obj) {
    return obj ? Variant::FromObject(obj) : Variant(0);
}

} // namespace vgl
