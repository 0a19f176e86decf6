// Script procedures bound to a host component's events: what each adapter passes to the procedure
// and what it gives the host back, binding and unbinding, and the lifetimes of host and script.
#include <gtest/gtest.h>

#include "platform/rtl/reflection_builder.h"
#include "tests/script/bindings/event_host.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl::test {

// Reflection data for the host: each event property with type info named after its signature.
VGL_DEFINE_CLASS(TEventHost) {
    b.Property(u"OnClick", &TEventHost::OnClick).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnMouseDown", &TEventHost::OnMouseDown).Type(EventTypeInfo<TMouseEvent>(u"TMouseEvent"));
    b.Property(u"OnMouseMove", &TEventHost::OnMouseMove).Type(EventTypeInfo<TMouseMoveEvent>(u"TMouseMoveEvent"));
    b.Property(u"OnKeyDown", &TEventHost::OnKeyDown).Type(EventTypeInfo<TKeyEvent>(u"TKeyEvent"));
    b.Property(u"OnKeyPress", &TEventHost::OnKeyPress).Type(EventTypeInfo<TKeyPressEvent>(u"TKeyPressEvent"));
    b.Property(u"OnClose", &TEventHost::OnClose).Type(EventTypeInfo<TCloseEvent>(u"TCloseEvent"));
    b.Property(u"OnCloseQuery", &TEventHost::OnCloseQuery).Type(EventTypeInfo<TCloseQueryEvent>(u"TCloseQueryEvent"));
    b.Property(u"OnCanResize", &TEventHost::OnCanResize).Type(EventTypeInfo<TCanResizeEvent>(u"TCanResizeEvent"));
}

// Registers the host's class under TComponent, attaches one adapter class per event, and exposes
// the host object to scripts.
void AddEventHost(TfsScript& script, TEventHost& host) {
    TfsClassVariable* c = script.AddClass(&TEventHost::StaticClassInfo(), u"TComponent");
    c->AddEvent(u"OnClick", &TfsNotifyEvent::StaticClassInfo());
    c->AddEvent(u"OnMouseDown", &TfsMouseEvent::StaticClassInfo());
    c->AddEvent(u"OnMouseMove", &TfsMouseMoveEvent::StaticClassInfo());
    c->AddEvent(u"OnKeyDown", &TfsKeyEvent::StaticClassInfo());
    c->AddEvent(u"OnKeyPress", &TfsKeyPressEvent::StaticClassInfo());
    c->AddEvent(u"OnClose", &TfsCloseEvent::StaticClassInfo());
    // Registered with the adapter of another signature than its property's.
    c->AddEvent(u"OnCloseQuery", &TfsNotifyEvent::StaticClassInfo());
    c->AddEvent(u"OnCanResize", &TfsCanResizeEvent::StaticClassInfo());
    // Scripts reach the host by the name Host.
    script.AddObject(u"Host", &host);
}

// TQueryHost is registered with no properties of its own.
VGL_DEFINE_CLASS(TQueryHost) {}

namespace {

// Writes a flag as "True" or "False", the words the scripts' Log gives for a Boolean, so host
// notes and script logs read alike.
String Bool(bool value) {
    return value ? u"True" : u"False";
}

struct EventCase {
    const char* Name;
    const char16_t* Source;
    // Null when the script's run alone produces the log. Otherwise it fires host events after the
    // run.
    void (*Fire)(TEventScripted& s);
    const char* Logged;
};

class EventsFromAScript : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventsFromAScript, Logs) {
    TEventScripted s;
    // The main program only binds, and any error in it fails the row here.
    ASSERT_EQ(s.Run(GetParam().Source), "");
    if (GetParam().Fire)
        GetParam().Fire(s);
    EXPECT_EQ(s.Log(), GetParam().Logged);
}

// Rows without a Fire step check binding itself. Nil unbinds and reads back as ''. The name of a
// variable, or of nothing, is refused.
const EventCase kEventCases[] = {
    {"ClickRunsWithTheHostAsSender",
     u"procedure Click(Sender: TObject); begin Log(TComponent(Sender).Name) end; begin Host.OnClick := 'Click' end.",
     [](TEventScripted& s) { s.Fire([](TEventHost& h) { h.OnClick(&h); }); }, "Host1"},
    {"NotifyProcedureWithoutParameters", u"procedure Click; begin Log('ran') end; begin Host.OnClick := 'Click' end.",
     [](TEventScripted& s) { s.Fire([](TEventHost& h) { h.OnClick(&h); }); }, "ran"},
    {"NilUnbinds",
     u"procedure Click; begin Log('ran') end; begin Host.OnClick := 'Click'; Host.OnClick := nil; Log(Host.OnClick = "
     u"'') "
     u"end.",
     [](TEventScripted& s) { s.Note(s.Host.OnClick ? u"bound" : u"unbound"); }, "True unbound"},
    {"NameOfNoProcedureIsRefused",
     u"var V: Integer; begin try Host.OnClick := 'V' except Log(ExceptionMessage) end; "
     u"try Host.OnClick := 'Missing' except Log(ExceptionMessage) end end.",
     nullptr, "Event handler must be a procedure Event handler must be a procedure"},
    {"AdapterOfAnotherSignatureIsRefused",
     u"procedure Click; begin end; begin try TEventHost(Host).OnCloseQuery := 'Click' except Log(ExceptionMessage) end "
     u"end.",
     nullptr, "Event OnCloseQuery of TQueryHost is no TfsNotifyEvent event"},
    {"MouseDownPassesButtonShiftAndPlace",
     u"procedure Down(Sender: TObject; Button, Shift, X, Y: Integer); begin Log(Button); Log(Shift); Log(X); Log(Y) "
     u"end; "
     u"begin Host.OnMouseDown := 'Down' end.",
     [](TEventScripted& s) { s.Fire([](TEventHost& h) {
                                 // Button mbRight arrives as 1 and Shift {ssShift, ssCtrl} as 5,
                                 // followed by the place 3, 4.
                                 h.OnMouseDown(&h, mbRight, {ssShift, ssCtrl}, 3, 4);
                             }); },
     "1 5 3 4"},
    {"MouseMoveLeavesTheUpperShiftMembersOut",
     u"procedure Move(Sender: TObject; Shift, X, Y: Integer); begin Log(Shift) end; begin Host.OnMouseMove := 'Move' "
     u"end.",
     [](TEventScripted& s) {
         // Four members go in, but the procedure logs 130: the upper members never reach the
         // script.
         s.Fire([](TEventHost& h) { h.OnMouseMove(&h, {ssAlt, ssTouch, ssPen, ssCommand}, 0, 0); });
     },
     "130"},
    {"KeyDownGivesTheLow16Bits",
     u"procedure Key(Sender: TObject; var Key: Integer; Shift: Integer); begin Log(Key); Log(Shift); "
     u"if Key = 13 then Key := 0 else Key := 65536 + 13 end; begin Host.OnKeyDown := 'Key' end.",
     [](TEventScripted& s) {
         // Key 13 with Ctrl logs 13 and 4, and the script's 0 comes back. Key 9 logs 9 and 0, and
         // the script's 65536 + 13 = 65549 comes back as its low 16 bits, 13.
         Word key = 13;
         s.Fire([&key](TEventHost& h) { h.OnKeyDown(&h, key, {ssCtrl}); });
         s.Note(IntToStr(key));
         key = 9;
         s.Fire([&key](TEventHost& h) { h.OnKeyDown(&h, key, {}); });
         s.Note(IntToStr(key));
     },
     "13 4 0 9 0 13"},
    {"KeyPressGivesTheFirstCharacterOrNone",
     u"procedure Press(Sender: TObject; var Key: Char); begin Log(Key); if Key = 'a' then Key := 'xyz' else Key := '' "
     u"end; begin Host.OnKeyPress := 'Press' end.",
     [](TEventScripted& s) {
         // 'a' is logged, and the script's 'xyz' returns its first character, 'x', noted as 120.
         // 'b' gets '' back, which the host sees as 0.
         for (char16_t key : {u'a', u'b'}) {
             s.Fire([&key](TEventHost& h) { h.OnKeyPress(&h, key); });
             s.Note(IntToStr(int(key)));
         }
     },
     "a 120 b 0"},
    {"CloseGivesTheActionBack",
     u"procedure Cl(Sender: TObject; var Action: Integer); begin Log(Action); Action := 2 end; "
     u"begin Host.OnClose := 'Cl' end.",
     [](TEventScripted& s) {
         // caHide arrives as 1, and the script's 2 is written back.
         TCloseAction action = caHide;
         s.Fire([&action](TEventHost& h) { h.OnClose(&h, action); });
         s.Note(IntToStr(int(action)));
     },
     "1 2"},
    {"CloseQueryLeftUntouchedGivesBackWhatItGot",
     u"procedure Q(Sender: TObject; var CanClose: Boolean); begin Log(CanClose) end; "
     u"begin Host.OnCloseQuery := 'Q' end.",
     [](TEventScripted& s) {
         // With no assignment, both True and False come back just as they went in.
         for (bool canClose : {true, false}) {
             s.Fire([&canClose](TEventHost& h) { h.OnCloseQuery(&h, canClose); });
             s.Note(Bool(canClose));
         }
     },
     "True True False False"},
    {"CloseQuerySetToFalseRefusesTheClose",
     u"procedure Q(Sender: TObject; var CanClose: Boolean); begin CanClose := False end; "
     u"begin Host.OnCloseQuery := 'Q' end.",
     [](TEventScripted& s) {
         // The False the script sets is written back and refuses the close.
         bool canClose = true;
         s.Fire([&canClose](TEventHost& h) { h.OnCloseQuery(&h, canClose); });
         s.Note(Bool(canClose));
     },
     "False"},
    {"CanResizeGivesSizeAndFlagBack",
     u"procedure R(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean); "
     u"begin NewWidth := NewWidth + 10; Resize := False end; begin Host.OnCanResize := 'R' end.",
     [](TEventScripted& s) {
         // The two var integers and the flag are written back: width 100 becomes 110, height stays
         // 50, and Resize becomes False.
         int width = 100, height = 50;
         bool resize = true;
         s.Fire([&](TEventHost& h) { h.OnCanResize(&h, width, height, resize); });
         s.Note(IntToStr(width) + u" " + IntToStr(height) + u" " + Bool(resize));
     },
     "110 50 False"},
    {"ErrorOfTheProcedureReachesTheHostWithoutWriteBack",
     u"procedure Q(Sender: TObject; var CanClose: Boolean); begin CanClose := False; RaiseException('no') end; "
     u"begin Host.OnCloseQuery := 'Q' end.",
     [](TEventScripted& s) {
         // The raised error reaches the host, logged with "host: ". The False set before the raise
         // is not written back, so CanClose stays True.
         bool canClose = true;
         s.Fire([&canClose](TEventHost& h) { h.OnCloseQuery(&h, canClose); });
         s.Note(Bool(canClose));
     },
     "host: no True"},
};
// One test runs for each row of kEventCases.
INSTANTIATE_TEST_SUITE_P(Rows, EventsFromAScript, ::testing::ValuesIn(kEventCases), RowName());

} // namespace

// A host freed before the script that bound its events: the adapters go with the script without
// touching it.
TEST(EventAdapters, HostFreedBeforeTheScript) {
    // The host is freed while the script still holds the adapter bound to it. The script's
    // destruction at the end of the block must not touch the freed host.
    auto host = std::make_unique<TEventHost>(nullptr);
    {
        TScripted s;
        AddEventHost(s.Script, *host);
        ASSERT_EQ(s.Run(u"procedure Click; begin Log('ran') end; begin Host.OnClick := 'Click' end."), "");
        // Firing once before the free shows the binding worked and gives the log "ran".
        host->OnClick(host.get());
        host.reset();
        EXPECT_EQ(s.Log(), "ran");
    }
}

// Items a report removes by their owner take the adapters of their procedures with them.
TEST(EventAdapters, AdaptersGoWithTheirProceduresItems) {
    TEventHost host(nullptr);
    TScripted s;
    AddEventHost(s.Script, host);
    // Items the run adds are tagged with owner 7, among them the adapter for Click.
    s.Script.AddedBy = TfsOwnerTag(7);
    ASSERT_EQ(s.Run(u"procedure Click; begin Log('ran') end; begin Host.OnClick := 'Click' end."), "");
    const TNotifyEvent kept = host.OnClick;
    // Removing tag 7's items unbinds the host's OnClick.
    s.Script.ClearItems(TfsOwnerTag(7));
    EXPECT_FALSE(host.OnClick);
    kept(&host); // a copy the host kept does nothing once the adapter is gone
    EXPECT_EQ(s.Log(), "");
}

} // namespace vgl::test
