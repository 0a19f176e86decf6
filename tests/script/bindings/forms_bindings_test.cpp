// The form, control, application and dialog bindings as compiled scripts use them: a test form of
// the headless model driven from a script, the modal runner and the dialog provider playing the
// user, and the application object shared by scripts on many threads.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/forms.h"
#include "platform/controls/modal_runner.h"
#include "platform/controls/posted_calls.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection.h"
#include "report/model/report_page.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"

namespace vgl {

namespace {

// A script with a test form named Form holding a group box Box, a list box List (items a, b, c),
// a combo box Combo and a button OkButton whose ModalResult is mrOk. The form is made with new, as
// caFree needs; it is freed at the end unless a close freed it.
struct FormScripted : test::TScripted {
    // Every child is created with Form as its owner and parent, and the destructor deletes only
    // Form. The children therefore depend on their owner to go away with it.
    FormScripted() {
        Form = new TForm(nullptr);
        Form->SetName(u"TestForm");
        // Destroyed is the one record of whether a close (caFree) already released the form. The
        // destructor and the CloseFree test both read it.
        Form->OnDestroy = [this](TObject*) { Destroyed = true; };
        Box = new TGroupBox(Form);
        Box->SetParent(Form);
        List = new TListBox(Form);
        List->SetParent(Form);
        for (const char16_t* item : {u"a", u"b", u"c"})
            List->Items().Add(item);
        Combo = new TComboBox(Form);
        Combo->SetParent(Form);
        Button = new TButton(Form);
        Button->SetParent(Form);
        Button->SetModalResult(mrOk);
        // 300 × 200 is the size the RefusedResizeKeepsTheSize row expects to find again after its
        // SetBounds is refused.
        Form->SetBounds(0, 0, 300, 200);
        Script.AddObject(u"Form", Form);
        Script.AddObject(u"Box", Box);
        Script.AddObject(u"List", List);
        Script.AddObject(u"Combo", Combo);
        Script.AddObject(u"OkButton", Button);
    }
    ~FormScripted() {
        // Posted calls run first, so a release posted by a caFree close frees the form and sets
        // Destroyed now. The branch below then skips the delete instead of deleting the form a
        // second time.
        ProcessPostedCalls();
        if (!Destroyed) {
            // The handler is cleared so that deleting the form runs no callback into this fixture
            // while it is being torn down.
            Form->OnDestroy = nullptr;
            delete Form;
        }
    }

    TForm* Form;
    TGroupBox* Box;
    TListBox* List;
    TComboBox* Combo;
    TButton* Button;
    bool Destroyed = false;
};

// Name labels the row, Source is the whole script, and Logged is the space-joined log the script
// must leave.
struct FormCase {
    const char* Name;
    const char16_t* Source;
    const char* Logged;
};

class FormsFromAScript : public ::testing::TestWithParam<FormCase> {};

// A row passes only when Run reports no error (an empty string) and the log matches exactly.
TEST_P(FormsFromAScript, Logs) {
    FormScripted s;
    EXPECT_EQ(s.Run(GetParam().Source), "");
    EXPECT_EQ(s.Log(), GetParam().Logged);
}

// In the first row CanResize sees the requested width 400 and lowers it to 250, giving "5 250
// 100". Setting Resize to False keeps 300 × 200 and fires no OnResize. Form.Parent := Box is
// refused because Box already sits inside Form. On the list, ItemIndex 3 is past the last of three
// items and reads back as -1. SelCount stays -1 until MultiSelect is on, after which it counts the
// two selected items. ModalResult mrCancel logs as 2.
const FormCase kFormCases[] = {
    {"SetBoundsAsksCanResizeThenFiresResize",
     u"procedure CanResize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean); "
     u"begin Log('can ' + IntToStr(NewWidth)); NewWidth := 250 end; "
     u"procedure Resized(Sender: TObject); begin Log('resized') end; "
     u"begin Form.OnCanResize := 'CanResize'; Form.OnResize := 'Resized'; Form.SetBounds(5, 6, 400, 100); "
     u"Log(Form.Left); Log(Form.Width); Log(Form.Height) end.",
     "can 400 resized 5 250 100"},
    {"RefusedResizeKeepsTheSize",
     u"procedure CanResize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean); "
     u"begin Resize := False end; "
     u"procedure Resized(Sender: TObject); begin Log('resized') end; "
     u"begin Form.OnCanResize := 'CanResize'; Form.OnResize := 'Resized'; Form.SetBounds(0, 0, 10, 10); "
     u"Log(Form.Width); Log(Form.Height) end.",
     "300 200"},
    {"ParentMovesAControlAndRefusesACycle",
     u"begin OkButton.Parent := Box; Log(OkButton.Parent = Box); "
     u"try Box.Parent := Box except Log(ExceptionMessage) end; "
     u"try Form.Parent := Box except Log(ExceptionMessage) end; Log(Form.Parent = nil); Log(Box.Parent = Form) end.",
     "True A control cannot have itself as its parent A control cannot have itself as its parent True True"},
    // SelCount counts with MultiSelect only (-1 without).
    {"ListSelectionAndItsIndexError",
     u"begin List.ItemIndex := 1; Log(List.Selected[1]); Log(List.SelCount); List.ItemIndex := 3; "
     u"Log(List.ItemIndex); Log(List.SelCount); List.MultiSelect := True; List.Selected[0] := True; "
     u"List.Selected[2] := True; Log(List.SelCount); try Log(List.Selected[3]) except Log(ExceptionMessage) end; "
     u"try List.Selected[-1] := True except Log(ExceptionMessage) end end.",
     "True -1 -1 -1 2 List index out of bounds (3) List index out of bounds (-1)"},
    {"DroppedDownFiresDropDownAndCloseUp",
     u"procedure Down(Sender: TObject); begin Log('down') end; procedure Up(Sender: TObject); begin Log('up') end; "
     u"begin Combo.OnDropDown := 'Down'; Combo.OnCloseUp := 'Up'; Combo.DroppedDown := True; "
     u"Log(Combo.DroppedDown); Combo.DroppedDown := False; Log(Combo.DroppedDown) end.",
     "down True up False"},
    {"RefusingCloseQueryKeepsTheForm",
     u"procedure Query(Sender: TObject; var CanClose: Boolean); begin CanClose := False end; "
     u"begin Form.Show; Form.OnCloseQuery := 'Query'; Form.Close; Log(Form.Visible) end.",
     "True"},
    {"CloseMinimiseLeavesTheFormMinimised",
     u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caMinimize end; "
     u"begin Form.Show; Form.OnClose := 'Closing'; Form.Close; Log(Form.WindowState = wsMinimized) end.",
     "True"},
    {"ShowModalWithoutARunnerNamesTheForm",
     u"begin try Form.ShowModal except Log(ExceptionMessage) end; Log(Form.Visible) end.",
     "Cannot show form TestForm modally: no modal runner is installed False"},
    {"ShowHideAndFocusReachTheModel",
     u"procedure Entered(Sender: TObject); begin Log('enter ' + TComponent(Sender).ClassName) end; "
     u"begin OkButton.Hide; Log(OkButton.Visible); OkButton.Show; Log(OkButton.Visible); Form.Show; "
     u"OkButton.OnEnter := 'Entered'; OkButton.SetFocus; Box.Invalidate; Form.Hide; Log(Form.Visible) end.",
     "False True enter TButton False"},
    {"ModalResultAndCanvas",
     u"begin Form.ModalResult := mrCancel; Log(Form.ModalResult); Log(Form.Canvas.ClassName) end.", "2 TCanvas"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FormsFromAScript, ::testing::ValuesIn(kFormCases), test::RowName());

} // namespace

// The caFree close hides the form at once but only posts its release, so Destroyed is still false
// after the run. Once the posted call runs, the fixture's destructor finds Destroyed set and
// leaves the form alone.
TEST(FormsBindings, CloseFreeFreesTheFormOnceThePostedCallsRun) {
    FormScripted s;
    ASSERT_EQ(s.Run(u"procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caFree end; "
                    u"begin Form.Show; Form.OnClose := 'Closing'; Form.Close; Log(Form.Visible) end."),
              "");
    EXPECT_EQ(s.Log(), "False");
    EXPECT_FALSE(s.Destroyed);
    test::TScripted other; // another script's ProcessMessages runs this thread's calls
    ASSERT_EQ(other.Run(u"begin Application.ProcessMessages end."), "");
    EXPECT_TRUE(s.Destroyed);
}

// The runner's queued step clicks OkButton, whose ModalResult is mrOk. That ends the modal run, so
// ShowModal returns 1 and the form is no longer visible, giving "1 False".
TEST(FormsBindings, ShowModalRunsThroughTheRunner) {
    FormScripted s;
    auto runner = std::make_shared<TScriptedModalRunner>();
    TButton* button = s.Button;
    runner->Then([button](TCustomForm&) { button->Click(); });
    TModalRunnerScope scope(runner);
    ASSERT_EQ(s.Run(u"begin Log(Form.ShowModal); Log(Form.Visible) end."), "");
    EXPECT_EQ(s.Log(), "1 False");
}

// ---- Dialogs -------------------------------------------------------------------------------

namespace {

// Answers message boxes with No, confirms open dialogs with a file and input queries with "typed".
class TAnsweringProvider : public TDialogProvider {
public:
    // Only file dialogs are answered, with a fixed file name and true. Any other dialog gets
    // false.
    bool Execute(TCommonDialog& dialog) override {
        if (auto* file = dynamic_cast<TFileDialogFields*>(&dialog)) {
            file->FileName = u"/tmp/chosen.txt";
            return true;
        }
        return false;
    }
    // Caption and prompt are ignored. The value is always replaced with "typed" and the query is
    // always confirmed.
    bool InputQuery(const String&, const String&, String& value) override {
        value = u"typed";
        return true;
    }
    // Every message box gets No, whatever the buttons offered; the ProviderAnswersNo row expects
    // it to log as 7.
    std::optional<TModalResult> MessageDlg(const String&, TMsgDlgType, TMsgDlgButtons) override { return mrNo; }
};

// WithProvider decides whether TAnsweringProvider is installed for the row. MessageLog is
// everything the message-box log hook must have received, in the form "caption: text".
struct DialogCase {
    const char* Name;
    bool WithProvider;
    const char16_t* Source;
    const char* Logged;
    const char* MessageLog;
};

class DialogsFromAScript : public ::testing::TestWithParam<DialogCase> {};

// The previous message-box log and dialog provider are restored after the run, even when an EXPECT
// fails, because EXPECT does not return early. The script sits in an inner scope so it is
// destroyed before the restore. The captured messages are compared only after the globals are
// back.
TEST_P(DialogsFromAScript, Logs) {
    std::string messages;
    // Each call appends "caption: text" with no separator, so a row expecting one message fails if
    // two boxes were shown.
    TMessageBoxLog before = SetMessageBoxLog(
        [&messages](const String& caption, const String& text) { messages += StringToUtf8(caption + u": " + text); });
    std::shared_ptr<TDialogProvider> provider;
    if (GetParam().WithProvider)
        provider = std::make_shared<TAnsweringProvider>();
    // Without WithProvider, a null provider is installed, so these rows test the built-in answers
    // rather than whatever an earlier test left behind.
    std::shared_ptr<TDialogProvider> previous = SetDialogProvider(provider);
    {
        test::TScripted s;
        EXPECT_EQ(s.Run(GetParam().Source), "");
        EXPECT_EQ(s.Log(), GetParam().Logged);
    }
    SetDialogProvider(previous);
    SetMessageBoxLog(before);
    EXPECT_EQ(messages, GetParam().MessageLog);
}

// Without a provider, MessageDlg logs its type's caption and answers with the first button
// offered, or 0 when only Help is offered. The logged number is that answer's modal result.
// InputQuery returns False and keeps the variable, InputBox returns its default, and an open
// dialog returns False with an empty FileName.
const DialogCase kDialogCases[] = {
    {"YesNoWithoutProviderAnswersYes", false,
     u"begin Log(MessageDlg('Save changes?', mtConfirmation, mbYes + mbNo, 0)) end.", "6", "Confirm: Save changes?"},
    {"OkCancelWithoutProviderAnswersOk", false, u"begin Log(MessageDlg('Go on?', mtWarning, mbOK + mbCancel, 0)) end.",
     "1", "Warning: Go on?"},
    {"AbortRetryIgnoreWithoutProviderAnswersTheFirst", false,
     u"begin Log(MessageDlg('Disk', mtError, mbAbort + mbRetry + mbIgnore, 0)) end.", "3", "Error: Disk"},
    {"ToAllButtonsAnswerTheFirstOffered", false,
     u"begin Log(MessageDlg('All?', mtConfirmation, [mbYesToAll, mbNoToAll], 0)) end.", "13", "Confirm: All?"},
    {"HelpAloneAnswersNone", false, u"begin Log(MessageDlg('x', mtInformation, [mbHelp], 0)) end.", "0",
     "Information: x"},
    {"InputWithoutProviderKeepsTheValue", false,
     u"var v: String; begin v := 'old'; Log(InputQuery('c', 'p', v)); Log(v); Log(InputBox('c', 'p', 'dflt')) end.",
     "False old dflt", ""},
    {"OpenDialogWithoutProviderAnswersFalse", false,
     u"var d: TOpenDialog; begin d := TOpenDialog.Create(nil); Log(d.Execute); Log(d.FileName = ''); d.Free end.",
     "False True", ""},
    {"ProviderAnswersNo", true, u"begin Log(MessageDlg('Delete?', mtConfirmation, mbYes + mbNo, 0)) end.", "7",
     "Confirm: Delete?"},
    {"ProviderChoosesAFile", true,
     u"var d: TOpenDialog; begin d := TOpenDialog.Create(nil); Log(d.Execute); Log(d.FileName); d.Free end.",
     "True /tmp/chosen.txt", ""},
    {"ProviderConfirmsAnInput", true,
     u"var v: String; begin v := 'old'; Log(InputQuery('c', 'p', v)); Log(v); Log(InputBox('c', 'p', 'dflt')) end.",
     "True typed typed", ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, DialogsFromAScript, ::testing::ValuesIn(kDialogCases), test::RowName());

} // namespace

// The modal result written from the script is visible both to the script and to the C++ getter, as
// 2.
TEST(FormsBindings, DialogPageModalResultIsWritten) {
    test::TScripted s;
    TfrxDialogPage page(nullptr);
    s.Script.AddObject(u"Page", &page);
    ASSERT_EQ(s.Run(u"begin Page.ModalResult := mrCancel; Log(Page.ModalResult) end."), "");
    EXPECT_EQ(s.Log(), "2");
    EXPECT_EQ(page.ModalResult(), 2);
}

namespace {

struct TPlaceholderCase {
    const char* Name; // the component's class
};

// Each name must be registered as a class once the bindings have started, even though these
// scripts never create it.
const TPlaceholderCase kPlaceholderCases[] = {
    {"TfsClassesRTTI"}, {"TfsGraphicsRTTI"}, {"TfsFormsRTTI"}, {"TfsDialogsRTTI"}, {"TfsIniRTTI"},
    {"TfsPascal"},      {"TfsCPP"},          {"TfsBasic"},     {"TfsJScript"},     {"TfsScript"},
};

class FormsBindingsPlaceholder : public ::testing::TestWithParam<TPlaceholderCase> {};

// Bindings are started before the lookup. The ASCII name is widened one char at a time into a
// String, which is correct only for ASCII names like these. The found class must report exactly
// that name.
TEST_P(FormsBindingsPlaceholder, IsRegisteredAtStartUp) {
    test::StartScriptBindings();
    const std::string ascii = GetParam().Name;
    const String name(ascii.begin(), ascii.end());
    const TClass found = GetClass(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), name);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormsBindingsPlaceholder, ::testing::ValuesIn(kPlaceholderCases), test::RowName());

} // namespace

// Scripts on eight threads share the one application object: each posts calls of its own and
// processes its messages, minimising and restoring meanwhile; none runs another thread's calls.
TEST(FormsBindings, ApplicationIsSharedSafelyByScriptsOnManyThreads) {
    // Each thread owns its own TScripted. Calls a thread posts and then runs itself are counted in
    // its local mine; a call run on any other thread increments that thread's slot in foreign.
    constexpr int Threads = 8, Rounds = 20;
    std::vector<std::string> logs(Threads), errors(Threads);
    std::vector<int> foreign(Threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t, &logs, &errors, &foreign] {
            test::TScripted s;
            const std::thread::id me = std::this_thread::get_id();
            int mine = 0;
            s.Script.AddMethod(u"procedure PostMine",
                               TfsCallMethodEvent([&](TObject*, TClass, const String&, Variant&) {
                                   // The posting thread's id is captured by value. The posted call
                                   // compares it with the thread it actually runs on to decide
                                   // which counter to bump.
                                   PostCall([&, me] {
                                       if (std::this_thread::get_id() == me)
                                           ++mine;
                                       else
                                           ++foreign[size_t(t)];
                                   });
                                   return Variant();
                               }));
            // Each of the 20 rounds posts one call and then runs ProcessMessages on the same
            // thread. If every posted call runs on its own thread, mine ends at Rounds, and the
            // log ends with the shared application's ExeName.
            errors[size_t(t)] = s.Run(u"var i: Integer; begin for i := 1 to " + IntToStr(Rounds) +
                                      u" do begin PostMine; Application.Minimize; Application.Restore; "
                                      u"Application.ProcessMessages end; Log(Application.ExeName) end.");
            logs[size_t(t)] = s.Log() + " " + std::to_string(mine);
        });
    for (std::thread& w : workers)
        w.join();
    // Every thread must log the program file name followed by 20, return no script error, and have
    // run none of its calls on another thread.
    const std::string exe = StringToUtf8(ProgramFileName());
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(errors[size_t(t)], "") << t;
        EXPECT_EQ(logs[size_t(t)], exe + " " + std::to_string(Rounds)) << t;
        EXPECT_EQ(foreign[size_t(t)], 0) << t;
    }
}

} // namespace vgl
