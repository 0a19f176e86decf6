#include "script/bindings/binding_module.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <unordered_set>

#include <sys/stat.h>

#include "platform/controls/control.h"
#include "platform/controls/control_work.h"
#include "platform/controls/forms.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/model/dialog_controls.h"
#include "report/model/report_page.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_xml.h"

namespace vgl {

namespace {

std::atomic<const TObject*> SharedObject{nullptr};
std::atomic<std::shared_mutex*> SharedMutex{nullptr};

} // namespace

void fsSetSharedObject(const TObject* obj, std::shared_mutex* mutex) {
    SharedMutex.store(mutex);
    SharedObject.store(obj);
}

std::shared_mutex* fsSharedObjectLock(const TObject* obj) {
    return obj && SharedObject.load() == obj ? SharedMutex.load() : nullptr;
}

TfsBindingModule::~TfsBindingModule() = default;

TObject* TfsBindingModule::Keep(std::unique_ptr<TObject> obj) {
    fsChargeMemory(TfsObjectStore::kEntryBytes);
    return FMade.Add(std::move(obj));
}

bool TfsBindingModule::Keeps(const TObject* obj) const {
    return FMade.Holds(obj);
}

bool TfsBindingModule::Protects(const TObject*) const {
    return false;
}

void TfsBindingModule::CheckFree(const TObject*) const {}

bool TfsBindingModule::Release(TObject* obj) {
    return FMade.Free(obj);
}

std::size_t TfsBindingModule::HeldBytes() const {
    std::size_t bytes = FMade.TableBytes();
    FMade.ForEach([&bytes](const TObject* obj) { bytes += fsObjectHeldBytes(obj); });
    return bytes;
}

void TfsBindingModule::ProgramEnding() {
    try {
        fsRunFreesWaitingFor(Script());
    } catch (...) {
        // The program that would hear of it is going.
    }
}

bool TfsBindingModule::Disown(const TObject* obj) {
    std::unique_ptr<TObject> taken = FMade.Take(obj);
    if (!taken)
        return false;
    (void)taken.release(); // its new owner holds it
    return true;
}

namespace {

// Calls `f` with each binding module of `script` and its parents, nearest script first, until
// it answers true; true when one did.
template <class F> bool AnyBindingModule(TfsScript* script, F&& f) {
    for (TfsScript* s = script; s; s = s->Parent) {
        for (TfsRTTIModule* m : s->Modules()) {
            auto* module = dynamic_cast<TfsBindingModule*>(m);
            if (module && f(module))
                return true;
        }
    }
    return false;
}

} // namespace

TfsBindingModule* fsModuleKeeping(TfsScript* script, TObject* obj) {
    TfsBindingModule* keeping = nullptr;
    AnyBindingModule(script, [&](TfsBindingModule* module) {
        if (module->Keeps(obj))
            keeping = module;
        return keeping != nullptr;
    });
    return keeping;
}

bool fsScriptOwns(TfsScript* script, const TObject* obj) {
    while (obj) {
        if (fsModuleKeeping(script, const_cast<TObject*>(obj)))
            return true;
        const auto* component = dynamic_cast<const TComponent*>(obj);
        obj = component ? component->Owner() : nullptr;
    }
    return false;
}

void fsChargeGrowth(TfsScript* script, const TObject* target, std::int64_t bytes) {
    // Below this a growth is left to the guesses of host calls: finding the owner costs a walk
    // through the script's modules.
    constexpr std::int64_t kLargeGrowth = std::int64_t(256) << 10;
    if (bytes <= 0)
        return;
    if (bytes >= kLargeGrowth && fsScriptOwns(script, target))
        fsChargeMemory(std::size_t(bytes));
    else
        fsChargeHostCall(std::size_t(std::min<std::int64_t>(bytes, std::int64_t(1) << 40)));
}

std::int64_t fsStreamGrowth(const TStream& stream, std::int64_t position, std::int64_t count) {
    const auto* memory = dynamic_cast<const TMemoryStream*>(&stream);
    if (!memory || count <= 0 || position < 0 || count > INT64_MAX - position)
        return 0;
    const std::int64_t end = position + count;
    if (end <= memory->BlockRoom())
        return 0;
    // The stream asks for its capacity in steps of 8 KiB, and the block grows to twice its size
    // at least.
    constexpr std::int64_t kStep = 0x2000;
    const std::int64_t asked = end > INT64_MAX / 2 ? end : (end + kStep - 1) & ~(kStep - 1);
    const std::int64_t block = std::max(asked, 2 * memory->Capacity());
    return block > INT64_MAX / 2 ? block : std::int64_t(THeapTally::BlockBytes(std::size_t(block)));
}

void fsSaveIntoStream(TfsScript* script, TStream& target, const std::function<void(TStream&)>& save) {
    if (!dynamic_cast<TMemoryStream*>(&target)) {
        save(target);
        return;
    }
    TMemoryStream bytes;
    save(bytes);
    fsChargeGrowth(script, &target, fsStreamGrowth(target, target.GetPosition(), bytes.GetSize()));
    if (bytes.GetSize() > 0)
        target.WriteBuffer(bytes.Memory(), bytes.GetSize());
}

std::int64_t fsFileSizeForGrowth(const String& fileName) {
    struct stat info;
    if (::stat(FileNameToNative(fileName).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return std::int64_t(info.st_size);
}

namespace {

// How a script frees an object, when it may.
enum class TFreeWay { None, Adopted, Module, Component, XmlItem };

// The way `script` may free `obj` (see fsScriptFree); None when it may not.
TFreeWay WayToFree(TfsScript* script, TObject* obj) {
    // An object the engine made for a constructor registered without a handler.
    if (script && script->AdoptedObject(obj))
        return TFreeWay::Adopted;
    if (fsModuleKeeping(script, obj))
        return TFreeWay::Module;
    bool isProtected = false;
    for (TfsScript* s = script; s && !isProtected; s = s->Parent) {
        for (TComponent* o = s; o && !isProtected; o = o->Owner())
            isProtected = o == obj;
    }
    isProtected = isProtected || AnyBindingModule(script, [obj](TfsBindingModule* m) { return m->Protects(obj); });
    if (isProtected)
        return TFreeWay::None;
    // A component with an owner, or one the script made whatever holds it (a report object in a
    // page, say).
    auto* component = dynamic_cast<TComponent*>(obj);
    if (component && (component->Owner() || (script && script->MadeObject(component))))
        return TFreeWay::Component;
    // An XML item inside another one.
    auto* item = dynamic_cast<TfsXMLItem*>(obj);
    if (item && item->Parent())
        return TFreeWay::XmlItem;
    return TFreeWay::None;
}

// Whether freeing `obj` takes a control or a form along: it is one, or a component that owns one
// (further down too), or a report object that holds one (a dialog page its form, a dialog control
// its control) or has such a child.
bool TakesControlAlong(const TObject* obj) {
    std::vector<const TObject*> work{obj};
    std::unordered_set<const TObject*> seen;
    while (!work.empty()) {
        const TObject* o = work.back();
        work.pop_back();
        if (!seen.insert(o).second)
            continue;
        if (dynamic_cast<const TControl*>(o) || dynamic_cast<const TfrxDialogPage*>(o) ||
            dynamic_cast<const TfrxDialogControl*>(o))
            return true;
        if (const auto* component = dynamic_cast<const TComponent*>(o))
            for (int i = 0; i < component->ComponentCount(); ++i)
                work.push_back(component->Components(i));
        if (const auto* report = dynamic_cast<const TfrxComponent*>(o))
            for (int i = 0; i < report->Objects().Count(); ++i)
                work.push_back(report->Objects().Get(i));
    }
    return false;
}

void FreeBy(TFreeWay way, TfsScript* script, TObject* obj) {
    switch (way) {
    case TFreeWay::Adopted:
        script->FreeAdoptedObject(obj);
        return;
    case TFreeWay::Module:
        fsModuleKeeping(script, obj)->Release(obj);
        return;
    case TFreeWay::Component: {
        // It leaves its owner's list, and its parent's as it goes.
        auto* component = static_cast<TComponent*>(obj);
        if (TComponent* owner = component->Owner())
            owner->RemoveComponent(component);
        std::unique_ptr<TComponent> gone(component);
        gone.reset();
        return;
    }
    case TFreeWay::XmlItem: {
        // It leaves its parent's list as it goes.
        std::unique_ptr<TfsXMLItem> gone(static_cast<TfsXMLItem*>(obj));
        gone.reset();
        return;
    }
    case TFreeWay::None:
        break;
    }
}

} // namespace

void fsScriptFree(TfsScript* script, TObject* obj) {
    if (!obj)
        return;
    // Frees that waited for the controls' work go first; one of them may take `obj` along. An
    // error of theirs goes on once `obj` is gone too.
    std::exception_ptr waited;
    if (IdleFreesWaiting() > 0 && !ControlsAtWork()) {
        const std::shared_ptr<TObjectLink> link = obj->Identity();
        try {
            RunIdleFrees();
        } catch (...) {
            waited = std::current_exception();
        }
        if (!link->Object.load(std::memory_order_acquire)) {
            if (waited)
                std::rethrow_exception(waited);
            return;
        }
    }
    AnyBindingModule(script, [obj](TfsBindingModule* module) {
        module->CheckFree(obj);
        return false;
    });
    const TFreeWay way = WayToFree(script, obj);
    if (way == TFreeWay::None)
        throw Exception(u"Cannot free %s: the script did not create it and no owner holds it", {obj->ClassName()});
    if (ControlsAtWork() && TakesControlAlong(obj)) {
        // A control's work is on the thread's stack (the handler running may be the object's own
        // event, or the event of a control inside it): the object goes once that work is over,
        // as the script would free it then.
        std::shared_ptr<TObjectLink> keeper = script ? script->Identity() : nullptr;
        FreeWhenControlsIdle(
            *obj,
            [keeper, link = obj->Identity()] {
                TObject* keeping = keeper ? keeper->Object.load(std::memory_order_acquire) : nullptr;
                TObject* object = link->Object.load(std::memory_order_acquire);
                if (object && (keeping || !keeper))
                    fsScriptFree(static_cast<TfsScript*>(keeping), object);
            },
            script);
        return;
    }
    // An OnDestroy handler's error reaches the script once the form is gone.
    FreeHearingDestroyErrors([&] { FreeBy(way, script, obj); });
    if (waited)
        std::rethrow_exception(waited);
}

void fsRunFreesWaitingFor(TfsScript* script) {
    if (!ControlsAtWork())
        RunIdleFreesOf(script);
}

void fsRaiseInvalidInstance() {
    throw EInvalidCast(u"Invalid class typecast");
}

void fsNotBuilt(TClass classType, StringView name) {
    const String member(name.substr(0, name.find(u'.')));
    if (classType)
        throw ENotSupportedException(u"%s.%s is not available in this system yet", {ClassNameOf(classType), member});
    throw ENotSupportedException(u"%s is not available in this system yet", {member});
}

const TfsCustomVariable* fsRegisteredMember(const TfsScript* script, TClass classType, StringView name) {
    StringView member = name;
    if (member.ends_with(u".GET") || member.ends_with(u".SET"))
        member.remove_suffix(4);
    if (!script)
        return nullptr;
    if (!classType)
        return dynamic_cast<const TfsMethodHelper*>(script->Find(member));
    const TfsClassVariable* c = script->FindClass(ClassNameOf(classType));
    if (!c)
        return nullptr;
    for (int i = 0; i < c->MembersCount(); ++i) {
        if (SameText(c->GetMembers(i)->Name, member))
            return c->GetMembers(i);
    }
    return nullptr;
}

Variant fsUnhandled(const TfsScript* script, TClass classType, StringView name) {
    if (const TfsCustomVariable* member = fsRegisteredMember(script, classType, name))
        fsNotBuilt(classType, member->Name);
    return 0;
}

Variant TfsPendingModule::MethodHandler(TObject*, TClass classType, const TfsMemberName& name, TfsMethodHelper*) {
    return fsUnhandled(Script(), classType, name);
}

Variant TfsPendingModule::PropertyGetter(TObject*, TClass classType, const TfsMemberName& name) {
    return fsUnhandled(Script(), classType, name);
}

void TfsPendingModule::PropertySetter(TObject*, TClass classType, const TfsMemberName& name, const Variant&) {
    fsUnhandled(Script(), classType, name);
}

TfsCallMethodNewEvent TfsPendingModule::Method() {
    return fsMethodEvent(this);
}

TfsGetValueEvent TfsPendingModule::Getter() {
    return fsGetterEvent(this);
}

TfsSetValueEvent TfsPendingModule::Setter() {
    return fsSetterEvent(this);
}

} // namespace vgl
