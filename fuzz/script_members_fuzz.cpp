// Script source compiled and run against a host class whose members are of every kind: published
// properties, properties and methods with handlers, an indexed and a default property, an event,
// a constructor and a component member. The first byte picks a language (as script_compile does)
// and the rest, read as UTF-8, is the source. The script holds a live probe "Probe" owning a
// component "Child", and "NilProbe", a probe variable holding nil. Every handler requires the
// object it is called on: a member reached through nil, a never-assigned variable or a typecast
// of nil must raise a script error before any handler runs, in every language. Runs are bounded
// as script_compile's are.
// links: vgl_script_engine
#include <functional>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/script_setup.h"
#include "platform/rtl/component.h"
#include "platform/rtl/reflection_builder.h"
#include "script/engine/script.h"
#include "script/engine/script_events.h"

namespace vgl {

class TFuzzProbe : public TComponent {
    VGL_CLASS(TFuzzProbe, TComponent)
    explicit TFuzzProbe(TComponent* owner) : TComponent(owner) {}
    int Count = 0;
    String Title;
    TFuzzProbe* Next = nullptr;
    std::function<void(TObject*)> OnPing;
    String Items[4];
};

VGL_DEFINE_CLASS(TFuzzProbe) {
    b.Property(u"Count", &TFuzzProbe::Count);
    b.Property(u"Title", &TFuzzProbe::Title);
    b.Property(u"Next", &TFuzzProbe::Next);
    b.Property(u"OnPing", &TFuzzProbe::OnPing);
}

// The adapter of OnPing: runs the script procedure with the sender.
class TFuzzPingEvent : public TfsCustomEvent {
    VGL_CLASS(TFuzzPingEvent, TfsCustomEvent)
    TFuzzPingEvent() = default;
    std::any GetMethod() override { return MakeMethod<std::function<void(TObject*)>>(*this); }
    const std::type_info* Signature() const override { return &typeid(std::function<void(TObject*)>); }
    void DoEvent(TObject* sender) {
        const Variant args[] = {Variant::FromObject(sender)};
        InvokeHandler(args);
    }
};

VGL_DEFINE_CLASS(TFuzzPingEvent) {}

} // namespace vgl

using namespace vgl;

namespace {

// The probe a handler is called on, which must be there.
TFuzzProbe& ProbeOf(TObject* instance) {
    fuzz::Require(instance != nullptr, "a handler was given no object");
    return *static_cast<TFuzzProbe*>(instance);
}

// A slot of Items: an index outside 0..3 raises.
String& Slot(TFuzzProbe& probe, const Variant& index) {
    const std::int64_t i = index.AsInt64();
    if (i < 0 || i > 3)
        throw Exception(u"Index %d out of bounds", {i});
    return probe.Items[i];
}

void RegisterProbe(TfsScript& script) {
    TfsClassVariable* c = script.AddClass(&TFuzzProbe::StaticClassInfo(), u"TComponent");
    c->AddConstructor(u"constructor Create(AOwner: TComponent)", TfsCallMethodEvent());
    c->AddProperty(
        u"Size", u"Integer", [](TObject* o, TClass, const String&) { return Variant(ProbeOf(o).Count * 2); },
        [](TObject* o, TClass, const String&, const Variant& v) { ProbeOf(o).Count = v.AsInteger() / 2; });
    c->AddMethod(u"function Add(S: String): Integer", [](TObject* o, TClass, const String&, Variant& args) {
        TFuzzProbe& p = ProbeOf(o);
        p.Title += VarArrayGet(args, {0}).AsString().substr(0, 16);
        return Variant(++p.Count);
    });
    c->AddMethod(u"procedure Ping", [](TObject* o, TClass, const String&, Variant&) {
        TFuzzProbe& p = ProbeOf(o);
        if (p.OnPing)
            p.OnPing(&p);
        return Variant();
    });
    const auto items = [](TObject* o, TClass, const TfsMemberName& name, TfsMethodHelper* caller) {
        String& slot = Slot(ProbeOf(o), caller->GetVParam(0));
        if (name == u"ITEMS.SET" || name == u"NAMES.SET")
            slot = caller->GetVParam(caller->Count()).AsString().substr(0, 16);
        return Variant(slot);
    };
    c->AddDefaultProperty(u"Items", u"Integer", u"String", TfsCallMethodNewEvent(items));
    c->AddIndexProperty(u"Names", u"Integer", u"String", TfsCallMethodNewEvent(items));
    c->AddEvent(u"OnPing", &TFuzzPingEvent::StaticClassInfo());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::StartScriptEngine();
    fuzz::FuzzInput in(data, size);
    const String language = fuzz::PickLanguage(in.Byte());
    const String text = Utf8ToString(in.RestAsBytes());
    TFuzzProbe probe(nullptr);
    probe.SetName(u"Probe");
    auto* child = new TFuzzProbe(&probe);
    child->SetName(u"Child");
    fuzz::Guarded([&] {
        TfsScript script(nullptr);
        fuzz::BoundedScript(script, language);
        RegisterProbe(script);
        script.AddComponent(&probe);
        script.AddVariable(u"NilProbe", u"TFuzzProbe", Variant::FromObject(nullptr));
        script.Lines().SetText(text);
        if (!script.Run())
            fuzz::Require(!script.ErrorMsg.empty());
    });
    return 0;
}
