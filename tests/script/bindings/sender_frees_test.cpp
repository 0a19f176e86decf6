// An event handler that frees the control or form whose event it handles: the form or control goes
// on with its own work after the handler (a key's default handling, Hide after a close, the
// activation after OnShow), so the free waits until that work is done, and no handler can make
// the host touch a freed object. Each program makes a form with an edit, binds one event to a
// procedure that frees the sender (or the form around it) and fires the event: from the script
// itself (Show, Close) or as the user would (a key pressed on the edit). Also the error of a form's
// OnDestroy handler, which reaches whoever freed the form, and the frees kept while events nest,
// which cost the same however many wait.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/controls/control_work.h"
#include "platform/controls/controls.h"
#include "platform/controls/forms.h"
#include "platform/controls/posted_calls.h"
#include "script/engine/script_host_classes.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/cpu_time.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TSenderFreeCase {
    const char* Name;
    // The handler's declaration and the statements that bind it and fire it; F is the form, E the
    // edit (on F), Gone logs 'gone' when F is destroyed.
    const char16_t* Handler;
    const char16_t* Body;
    // What the host does with the edit after the run, as the user would (none: nothing).
    void (*Fire)(TWinControl& edit);
    const char* Logged;
};

// The identity of the object a script variable holds; none when it holds none or a freed one.
std::shared_ptr<TObjectLink> LinkOf(TfsScript& script, const char16_t* name) {
    TfsCustomVariable* var = script.Find(name);
    try {
        TObject* obj = var ? fsScriptValueToObject(var->GetValue()) : nullptr;
        return obj ? obj->Identity() : nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
}

void PressA(TWinControl& edit) {
    edit.PressKey('A');
}

void ClickIt(TWinControl& edit) {
    edit.ClickAt(1, 1);
}

const TSenderFreeCase kSenderFreeCases[] = {
    {"KeyPressFreesTheEdit", u"procedure Pressed(Sender: TObject; var Key: Char); begin E.Free; Log('pressed') end; ",
     u"E.OnKeyPress := 'Pressed';", PressA, "pressed"},
    {"KeyDownFreesTheEdit",
     u"procedure Down(Sender: TObject; var Key: Word; Shift: Integer); begin E.Free; Log('down') end; ",
     u"E.OnKeyDown := 'Down';", PressA, "down"},
    {"KeyDownFreesTheForm",
     u"procedure Down(Sender: TObject; var Key: Word; Shift: Integer); begin F.Free; Log('down') end; ",
     u"E.OnKeyDown := 'Down';", PressA, "down gone"},
    // The form sees the key first and frees the edit, which then goes on with the key.
    {"PreviewedKeyFreesTheEdit",
     u"procedure Down(Sender: TObject; var Key: Word; Shift: Integer); begin E.Free; Log('previewed') end; ",
     u"F.KeyPreview := True; F.OnKeyDown := 'Down';", PressA, "previewed"},
    {"ClickFreesTheForm", u"procedure Clicked(Sender: TObject); begin F.Free; Log('clicked') end; ",
     u"E.OnClick := 'Clicked';", ClickIt, "clicked gone"},
    // The form a key's handler closes with caFree goes when the messages are processed, not while
    // the handler processes them itself and the edit still has the key to handle.
    {"ReleasedFormWaitsForTheKeyHandler",
     u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caFree end; "
     u"procedure Pressed(Sender: TObject; var Key: Char); begin F.Close; Application.ProcessMessages; "
     u"Log('pressed') end; ",
     u"F.OnClose := 'Closing'; E.OnKeyPress := 'Pressed';", PressA, "pressed gone"},
    {"CloseFreesTheForm",
     u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin F.Free; Log('closing') end; ",
     u"F.Show; F.OnClose := 'Closing'; F.Close; Log('closed');", nullptr, "closing gone closed"},
    {"CloseQueryFreesTheForm",
     u"procedure Query(Sender: TObject; var CanClose: Boolean); begin F.Free; Log('query') end; ",
     u"F.Show; F.OnCloseQuery := 'Query'; F.Close; Log('closed');", nullptr, "query gone closed"},
    // A made form its close action frees: it goes once the messages are processed, and the
    // script's end does not free it a second time.
    {"CloseActionFreesAMadeForm",
     u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caFree; Log('closing') end; ",
     u"F.Show; F.OnClose := 'Closing'; F.Close; Application.ProcessMessages; Log('closed');", nullptr,
     "closing gone closed"},
    {"ShowFreesTheForm", u"procedure Shown(Sender: TObject); begin F.Free; Log('shown') end; ",
     u"F.OnShow := 'Shown'; F.Show; Log('after');", nullptr, "shown gone after"},
    {"ActivateFreesTheForm", u"procedure Activated(Sender: TObject); begin F.Free; Log('activated') end; ",
     u"F.OnActivate := 'Activated'; F.Show; Log('after');", nullptr, "activated gone after"},
};

class SenderFreedByItsHandler : public ::testing::TestWithParam<TSenderFreeCase> {};

TEST_P(SenderFreedByItsHandler, IsFreedOnceTheEventIsOver) {
    const TSenderFreeCase& c = GetParam();
    test::TScripted s;
    const String source = u"var F: TForm; E: TEdit; procedure Gone(Sender: TObject); begin Log('gone') end; " +
                          String(c.Handler) +
                          u"begin F := TForm.Create(nil); F.OnDestroy := 'Gone'; E := TEdit.Create(F); E.Parent := F; "
                          u"F.Show; E.SetFocus; F.Hide; " +
                          String(c.Body) + u" end.";
    ASSERT_EQ(s.Run(source), "");
    const std::shared_ptr<TObjectLink> edit = LinkOf(s.Script, u"E");
    if (c.Fire) {
        ASSERT_TRUE(edit && edit->Object.load());
        c.Fire(*static_cast<TWinControl*>(edit->Object.load()));
        ProcessPostedCalls();
    }
    EXPECT_EQ(s.Log(), c.Logged);
    EXPECT_TRUE(!edit || !edit->Object.load()) << "the edit was not freed";
}
INSTANTIATE_TEST_SUITE_P(Rows, SenderFreedByItsHandler, ::testing::ValuesIn(kSenderFreeCases), test::RowName());

// A form the script made and left goes with the script, its OnDestroy still naming one of the
// script's procedures: the script's adapters go first, so the form's destruction calls into no
// script that is half gone.
TEST(SenderFreedByItsHandler, AFormLeftToTheScriptsEndGoesWithoutItsHandler) {
    std::shared_ptr<TObjectLink> form;
    {
        test::TScripted s;
        ASSERT_EQ(s.Run(u"var F: TForm; procedure Gone(Sender: TObject); begin Log('gone') end; "
                        u"begin F := TForm.Create(nil); F.OnDestroy := 'Gone'; F.Show end."),
                  "");
        form = LinkOf(s.Script, u"F");
        ASSERT_TRUE(form && form->Object.load());
    }
    EXPECT_FALSE(form->Object.load());
}

// A form freed inside a handler, whose free waits for the event to end, and then left to the
// script's end: the script runs the free before its handlers go, so the form's OnDestroy runs
// once, from the procedure the script gave it. The log outlives the script.
struct TLeftToTheEndCase {
    const char* Name;
    const char16_t* Body; // binds Down, which frees F, to a key event of F or E
};

class FreedInAHandler : public ::testing::TestWithParam<TLeftToTheEndCase> {};

TEST_P(FreedInAHandler, HearsItsOnDestroyAtTheScriptsEnd) {
    test::StartScriptBindings();
    String logged;
    std::shared_ptr<TObjectLink> form;
    {
        TfsScript script(nullptr);
        script.AddRTTI();
        script.MainProg = true;
        test::AddLog(script, logged);
        script.Lines().SetText(u"var F: TForm; E: TEdit; procedure Gone(Sender: TObject); begin Log('gone') end; "
                               u"procedure Down(Sender: TObject; var Key: Word; Shift: Integer); begin F.Free; "
                               u"Log('down') end; "
                               u"begin F := TForm.Create(nil); F.OnDestroy := 'Gone'; E := TEdit.Create(F); "
                               u"E.Parent := F; F.Show; E.SetFocus; " +
                               String(GetParam().Body) + u" end.");
        ASSERT_TRUE(script.Run()) << StringToUtf8(script.ErrorMsg);
        form = LinkOf(script, u"F");
        const std::shared_ptr<TObjectLink> edit = LinkOf(script, u"E");
        ASSERT_TRUE(edit && edit->Object.load());
        PressA(*static_cast<TWinControl*>(edit->Object.load()));
        EXPECT_EQ(StringToUtf8(logged), "down");
        ASSERT_TRUE(form && form->Object.load()) << "freed before the event was over";
    }
    EXPECT_EQ(StringToUtf8(logged), "down gone");
    EXPECT_FALSE(form->Object.load());
    EXPECT_EQ(IdleFreesWaiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, FreedInAHandler,
                         ::testing::Values(TLeftToTheEndCase{"ByItsEditsHandler", u"E.OnKeyDown := 'Down';"},
                                           TLeftToTheEndCase{"ByItsOwnHandler",
                                                             u"F.KeyPreview := True; F.OnKeyDown := 'Down';"}),
                         test::RowName());

// The error of a form's OnDestroy handler reaches the statement that freed the form, once the form
// is gone: a Free of the form or of its owner, the messages that free a form closed with caFree,
// and a Close whose handler freed the form (the free waits for the close to end).
struct TDestroyErrorCase {
    const char* Name;
    const char16_t* Body; // F is a form O owns; Closing answers caFree, FreeIt frees F
};

class OnDestroyError : public ::testing::TestWithParam<TDestroyErrorCase> {};

TEST_P(OnDestroyError, ReachesWhoeverFreedTheForm) {
    test::TScripted s;
    ASSERT_EQ(s.Run(u"var F, O: TForm; "
                    u"procedure Gone(Sender: TObject); begin Log('gone'); RaiseException('destroy failed') end; "
                    u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caFree end; "
                    u"procedure FreeIt(Sender: TObject; var Action: TCloseAction); begin F.Free end; "
                    u"begin O := TForm.Create(nil); F := TForm.Create(O); F.OnDestroy := 'Gone'; try " +
                    String(GetParam().Body) + u"; Log('no error') except Log(ExceptionMessage) end end."),
              "");
    EXPECT_EQ(s.Log(), "gone destroy failed");
    EXPECT_FALSE(LinkOf(s.Script, u"F")) << "the form is still there";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OnDestroyError,
    ::testing::Values(TDestroyErrorCase{"FreeOfTheForm", u"F.Free"}, TDestroyErrorCase{"FreeOfItsOwner", u"O.Free"},
                      TDestroyErrorCase{"CloseWithCaFree",
                                        u"F.OnClose := 'Closing'; F.Show; F.Close; Application.ProcessMessages"},
                      TDestroyErrorCase{"FreedByItsCloseHandler", u"F.OnClose := 'FreeIt'; F.Show; F.Close"}),
    test::RowName());

// Key events whose handlers free their edit, fired inside another event: every free waits until
// that event is over, and keeping one costs the same however many wait. CPU time of 40,000 such
// events against 10,000 in the same run, with room for a loaded machine.
TEST(SenderFreedByItsHandler, KeptFreesCostInProportionToTheirNumber) {
    const auto cost = [](int edits) {
        test::TScripted s;
        EXPECT_EQ(s.Run(u"var F: TForm; E: TEdit; i: Integer; "
                        u"procedure Pressed(Sender: TObject; var Key: Char); begin Sender.Free end; "
                        u"begin F := TForm.Create(nil); for i := 1 to " +
                        IntToStr(edits) +
                        u" do begin E := TEdit.Create(F); E.Parent := F; E.OnKeyPress := 'Pressed' end end."),
                  "");
        const std::shared_ptr<TObjectLink> link = LinkOf(s.Script, u"F");
        auto* form = static_cast<TForm*>(link->Object.load());
        std::vector<TWinControl*> keyed;
        for (int i = 0; i < form->ControlCount(); ++i)
            keyed.push_back(static_cast<TWinControl*>(form->Controls(i)));
        const double start = test::ThreadCpuSeconds();
        TNotifyEvent outer = [&](TObject*) {
            for (TWinControl* edit : keyed)
                edit->PressKey('A');
        };
        FireEvent(outer, form);
        EXPECT_EQ(IdleFreesWaiting(), std::size_t(edits));
        ProcessPostedCalls();
        const double spent = test::ThreadCpuSeconds() - start;
        EXPECT_EQ(form->ControlCount(), 0);
        return spent;
    };
    const double small = cost(10000), large = cost(40000);
    EXPECT_LT(large, 8 * small) << "10,000: " << small << " s, 40,000: " << large << " s";
}

} // namespace
} // namespace vgl
