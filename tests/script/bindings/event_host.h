#pragma once
// A component that publishes one event of each adapter kind, standing in for a control or a form:
// scripts bind their procedures to it and the tests fire its events as a host would.

#include "platform/controls/control_types.h"
#include "platform/rtl/component.h"
#include "script/bindings/event_kinds.h"
#include "script/engine/script.h"
#include "tests/script/bindings/scripted.h"

namespace vgl::test {

class TEventHost : public TComponent {
    VGL_CLASS(TEventHost, TComponent)
    explicit TEventHost(TComponent* owner) : TComponent(owner) {}

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TCanResizeEvent OnCanResize;
};

/// Registers TEventHost in `script` with its events and their adapter kinds (the close-query event
/// with the notify adapter, whose signature is another), and adds `host` as the object "Host".
void AddEventHost(TfsScript& script, TEventHost& host);

/// A TEventHost whose class registers the close-query event with its own adapter.
class TQueryHost : public TEventHost {
    VGL_CLASS(TQueryHost, TEventHost)
    explicit TQueryHost(TComponent* owner) : TEventHost(owner) {}
};

/// A script with Host (a TQueryHost named Host1) and FireCloseQuery, which fires the close query
/// from inside the script and logs what the host got.
struct TEventScripted : TScripted {
    TEventScripted() : Host(nullptr) {
        Host.SetName(u"Host1");
        AddEventHost(Script, Host);
        Script.AddClass(&TQueryHost::StaticClassInfo(), u"TEventHost")
            ->AddEvent(u"OnCloseQuery", &TfsCloseQueryEvent::StaticClassInfo());
        Script.AddMethod(u"procedure FireCloseQuery",
                         TfsCallMethodEvent([this](TObject*, TClass, const String&, Variant&) {
                             bool canClose = true;
                             Host.OnCloseQuery(&Host, canClose);
                             Note(canClose ? u"fired True" : u"fired False");
                             return Variant();
                         }));
    }
    /// Fires an event as the host does; an error it raises is logged as "host: <message>".
    template <class F> void Fire(F fire) {
        try {
            fire(Host);
        } catch (const std::exception& e) {
            Note(u"host: " + Utf8ToString(e.what()));
        }
    }
    void Note(const String& text) { Logged += (Logged.empty() ? u"" : u" ") + text; }
    TQueryHost Host;
};

} // namespace vgl::test
