// Forms: modal runs through a scripted runner, dialog keys, closing with its events, the posted
// freeing, and showing and hiding.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/platform/controls/controls_test_support.h"

#include "platform/controls/actions.h"
#include "platform/controls/control_work.h"
#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/menus.h"
#include "platform/controls/modal_runner.h"
#include "platform/controls/posted_calls.h"
#include "platform/controls/ui_services.h"
#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

// A dialog with a digits-only edit, an OK (default) and a Cancel (cancel) button.
struct DigitsDialog {
    // The form is declared first so it exists before the controls below are made with it as their
    // owner.
    TForm form{nullptr};
    TEdit* edit = new TEdit(&form);
    TButton* ok = new TButton(&form);
    TButton* cancel = new TButton(&form);

    DigitsDialog() {
        form.SetName(u"CopiesDialog");
        for (TWinControl* c : std::initializer_list<TWinControl*>{edit, ok, cancel})
            c->SetParent(&form);
        // Any key press that is neither a digit nor backspace (8) is set to zero, which drops it,
        // so typing "12a3" leaves "123".
        edit->OnKeyPress = [](TObject*, char16_t& key) {
            if (!(key >= u'0' && key <= u'9') && key != 8)
                key = 0;
        };
        // The default button answers Enter and the cancel button answers Escape. Clicking either
        // ends a modal run with that button's modal result.
        ok->SetDefault(true);
        ok->SetModalResult(mrOk);
        cancel->SetCancel(true);
        cancel->SetModalResult(mrCancel);
    }
};

// Each test gets a fresh runner. The steps queued with Then are taken in order by the modal loops
// while a TModalRunnerScope holds the runner.
std::shared_ptr<TScriptedModalRunner> Runner() {
    return std::make_shared<TScriptedModalRunner>();
}

TEST(ModalRun, TypingIntoADigitsOnlyEditAndEnterGivesOk) {
    DigitsDialog d;
    auto runner = Runner();
    runner->Then([&](TCustomForm& form) {
        d.edit->SetFocus();
        form.Type(u"12a3");
    });
    runner->Then([](TCustomForm& form) { form.PressKey(VK_RETURN); });
    const TModalRunnerScope scope(runner);
    // Enter clicks the default OK button, so the run ends with mrOk, the filtered text kept and
    // the form hidden.
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_EQ(d.edit->Text(), u"123");
    EXPECT_TRUE(d.edit->Modified());
    EXPECT_FALSE(d.form.Visible());
    // Every queued step was used.
    EXPECT_EQ(runner->Remaining(), 0u);
}

TEST(ModalRun, EscapeClicksTheCancelButton) {
    DigitsDialog d;
    auto runner = Runner();
    runner->Then([&](TCustomForm& form) {
        d.edit->SetFocus();
        form.PressKey(VK_ESCAPE);
    });
    const TModalRunnerScope scope(runner);
    // Escape clicks the cancel button even while the edit has the focus.
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
}

TEST(ModalRun, EnterOnAFocusedButtonClicksThatButton) {
    DigitsDialog d;
    auto runner = Runner();
    runner->Then([&](TCustomForm& form) {
        // Enter goes to the focused Cancel button rather than to the default OK button.
        d.cancel->SetFocus();
        form.PressKey(VK_RETURN);
    });
    const TModalRunnerScope scope(runner);
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
}

TEST(ModalRun, ACloseQueryAnsweringFalseKeepsTheForm) {
    DigitsDialog d;
    int queries = 0;
    // The first query refuses and the second one allows. The first click therefore leaves the form
    // shown and modal with no result, and the second click ends the run.
    d.form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
    auto runner = Runner();
    bool keptOpen = false;
    runner->Then([&](TCustomForm&) { d.ok->Click(); });
    runner->Then([&](TCustomForm& form) {
        keptOpen = form.Visible() && form.Modal() && form.ModalResult() == mrNone;
        d.ok->Click();
    });
    const TModalRunnerScope scope(runner);
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(queries, 2);
}

TEST(ModalRun, ARunnerWithNothingLeftClosesTheWindow) {
    DigitsDialog d;
    // With no steps queued, the runner closes the window, which ends the run with mrCancel.
    const TModalRunnerScope scope(Runner());
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    // A form that refuses to close ends the run with no result rather than waiting.
    d.form.OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
    EXPECT_EQ(d.form.ShowModal(), mrNone);
    EXPECT_FALSE(d.form.Visible());
}

TEST(ModalRun, WithoutARunnerRaisesAtOnceNamingTheForm) {
    DigitsDialog d;
    // No scope is active here, so ShowModal has no runner to drive it.
    ASSERT_EQ(ModalRunner(), nullptr);
    try {
        d.form.ShowModal();
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"CopiesDialog"), String::npos) << StringToUtf8(e.Message());
    }
    // The failed run leaves the form neither shown nor modal.
    EXPECT_FALSE(d.form.Visible());
    EXPECT_FALSE(d.form.Modal());
    d.form.Show();
    const TModalRunnerScope scope(Runner());
    EXPECT_THROW(d.form.ShowModal(), EInvalidOperation); // already visible
}

TEST(ModalRun, NestedRunsTakeTheFollowingSteps) {
    DigitsDialog outer, inner;
    auto runner = Runner();
    TModalResult innerResult = mrNone;
    // This step opens the inner dialog's modal run, which takes the next step for itself. The
    // third step goes back to the outer run once the inner one has ended.
    runner->Then([&](TCustomForm&) { innerResult = inner.form.ShowModal(); });
    runner->Then([&](TCustomForm& form) {
        EXPECT_EQ(&form, &inner.form);
        inner.cancel->Click();
    });
    runner->Then([&](TCustomForm& form) {
        EXPECT_EQ(&form, &outer.form);
        outer.ok->Click();
    });
    const TModalRunnerScope scope(runner);
    EXPECT_EQ(outer.form.ShowModal(), mrOk);
    EXPECT_EQ(innerResult, mrCancel);
}

// With KeyPreview on, the form sees each key down and key press before the focused edit, and
// setting the key to zero in its handler stops the key there. F1 (112) therefore never reaches the
// edit, and "x" is dropped from "bx", leaving "ab".
TEST(KeyFlow, PreviewSwallowingAndTabOrder) {
    TForm form(nullptr);
    TEdit first(nullptr), second(nullptr);
    first.SetParent(&form);
    second.SetParent(&form);
    form.Show();
    std::vector<std::string> log;
    form.OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        log.push_back("form down " + std::to_string(key));
        if (key == VK_F1)
            key = 0;
    };
    form.OnKeyPress = [&](TObject*, char16_t& key) {
        log.push_back(std::string("form press ") + char(key));
        if (key == u'x')
            key = 0;
    };
    first.OnKeyDown = [&](TObject*, Word& key, TShiftState) { log.push_back("edit down " + std::to_string(key)); };
    first.OnEnter = [&](TObject*) { log.push_back("enter first"); };
    first.OnExit = [&](TObject*) { log.push_back("exit first"); };
    second.OnEnter = [&](TObject*) { log.push_back("enter second"); };
    // The focus is set before KeyPreview is turned on, so the log opens with the enter alone.
    first.SetFocus();
    form.SetKeyPreview(true);
    form.PressKey('A');
    form.PressKey(VK_F1);
    // Type sends only key presses, so the log has no key down for b, x or z.
    form.Type(u"bx");
    EXPECT_EQ(first.Text(), u"ab");
    // Tab moves the focus on, logging exit then enter. Shift+Tab comes back, and because second
    // has no OnExit handler only "enter first" is logged.
    form.PressKey(VK_TAB);
    EXPECT_TRUE(second.Focused());
    form.Type(u"z");
    EXPECT_EQ(second.Text(), u"z");
    form.PressKey(VK_TAB, {ssShift});
    EXPECT_TRUE(first.Focused());
    const std::vector<std::string> expected = {"enter first",   "form down 65", "edit down 65", "form press a",
                                               "form down 112", "form press b", "form press x", "exit first",
                                               "enter second",  "form press z", "enter first"};
    EXPECT_EQ(log, expected);
}

TEST(KeyFlow, ShortCutsRunTheFormsActionsAndMenus) {
    TForm form(nullptr);
    TEdit edit(nullptr);
    edit.SetParent(&form);
    auto* actions = new TActionList(&form);
    auto* copy = new TAction(&form);
    copy->SetActionList(actions);
    copy->SetShortCut(ShortCut('C', {ssCtrl}));
    int copied = 0;
    copy->OnExecute = [&](TObject*) { ++copied; };
    form.Show();
    edit.SetFocus();
    // Ctrl+C is taken by the enabled action and is never typed into the edit, which stays empty.
    form.PressKey('C', {ssCtrl});
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(edit.Text(), u"");
    // A disabled action does not run on its short cut.
    copy->SetEnabled(false);
    form.PressKey('C', {ssCtrl});
    EXPECT_EQ(copied, 1);
}

// The form keeps its menus and action lists at hand instead of walking every component it owns
// for every key. What a key runs is what that walk would run (the first owner in component order
// that knows the short cut), while menus, action lists and edits are made, freed, moved to another
// owner and back, and reordered at random.
TEST(KeyFlow, ShortCutsRunWhatAWalkOverTheComponentsWouldRun) {
    TForm form(nullptr), other(nullptr);
    // A fixed seed makes every run take the same 400 steps, so a failure repeats at the same step.
    std::mt19937 random(208);
    const auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    const TShortCut keys[] = {ShortCut('A', {ssCtrl}), ShortCut('B', {ssCtrl}), ShortCut('C', {ssCtrl})};
    int ran = 0, made = 0;
    // This is the reference walk: the first menu or action list in component order whose
    // IsShortCut answers true stops the scan, and its handler sets ran.
    const auto walk = [&form](TShortCut shortCut) {
        for (int i = 0; i < form.ComponentCount(); ++i) {
            TComponent* c = form.Components(i);
            if (auto* menu = dynamic_cast<TMenu*>(c); menu && menu->IsShortCut(shortCut))
                return true;
            if (auto* actions = dynamic_cast<TActionList*>(c); actions && actions->IsShortCut(shortCut))
                return true;
        }
        return false;
    };
    for (int step = 0; step < 400; ++step) {
        // Each step gets a new id, so ran tells which handler a key has run.
        const int id = ++made;
        switch (pick(6)) {
        case 0: {
            auto* menu = new TMainMenu(&form);
            auto* item = new TMenuItem(menu);
            menu->Items().Add(item);
            item->SetShortCut(keys[pick(3)]);
            item->OnClick = [&ran, id](TObject*) { ran = id; };
            break;
        }
        case 1: {
            auto* list = new TActionList(&form);
            auto* action = new TAction(list);
            action->SetActionList(list);
            action->SetShortCut(keys[pick(3)]);
            action->OnExecute = [&ran, id](TObject*) { ran = id; };
            break;
        }
        case 2:
            new TEdit(&form);
            break;
        case 3:
            // Deleting a random owned component must also drop it from whatever the form keeps at
            // hand.
            if (form.ComponentCount() > 0)
                delete form.Components(int(pick(std::size_t(form.ComponentCount()))));
            break;
        case 4:
            // Half the time a component moves to the other form; otherwise one is brought back, so
            // ownership changes in both directions.
            if (form.ComponentCount() > 0 && pick(2) == 0)
                other.InsertComponent(form.Components(int(pick(std::size_t(form.ComponentCount())))));
            else if (other.ComponentCount() > 0)
                form.InsertComponent(other.Components(int(pick(std::size_t(other.ComponentCount())))));
            break;
        default:
            // Reordering changes which owner comes first for a given short cut.
            if (form.ComponentCount() > 1)
                form.Components(int(pick(std::size_t(form.ComponentCount()))))
                    ->SetComponentIndex(int(pick(std::size_t(form.ComponentCount()))));
            break;
        }
        for (TShortCut key : keys) {
            // The walk's handler id is kept, then ran is cleared so that the form's own lookup is
            // judged on its own.
            ran = 0;
            const bool walked = walk(key);
            const int byWalk = ran;
            ran = 0;
            // The key code is taken from the short cut's low byte and Ctrl is passed separately.
            // The form must find the key exactly when the walk does, and run the same handler.
            EXPECT_EQ(form.IsShortCut(Word(key & 0xFF), {ssCtrl}), walked) << "step " << step;
            EXPECT_EQ(ran, byWalk) << "step " << step;
        }
    }
}

// The close is logged three times. caNone keeps the form shown, caMinimize keeps it visible but
// minimized, and only caHide hides it, logging deactivate and then hide.
TEST(Closing, OnCloseChoosesWhatHappens) {
    TForm form(nullptr);
    std::vector<std::string> log;
    form.OnShow = [&](TObject*) { log.push_back("show"); };
    form.OnActivate = [&](TObject*) { log.push_back("activate"); };
    form.OnDeactivate = [&](TObject*) { log.push_back("deactivate"); };
    form.OnHide = [&](TObject*) { log.push_back("hide"); };
    TCloseAction next = caNone;
    form.OnClose = [&](TObject*, TCloseAction& action) {
        log.push_back("close");
        action = next;
    };
    form.Show();
    form.Close(); // caNone keeps it
    EXPECT_TRUE(form.Visible());
    next = caMinimize;
    form.Close();
    EXPECT_EQ(form.WindowState(), wsMinimized);
    next = caHide;
    form.Close();
    EXPECT_FALSE(form.Visible());
    const std::vector<std::string> expected = {"show", "activate", "close", "close", "close", "deactivate", "hide"};
    EXPECT_EQ(log, expected);
}

TEST(Closing, CaFreeFreesThroughAPostedCallAfterTheEvent) {
    auto* form = new TForm(nullptr);
    TButton* button = new TButton(form);
    button->SetParent(form);
    bool alive = true;
    form->OnDestroy = [&](TObject*) { alive = false; };
    form->OnClose = [&](TObject* sender, TCloseAction& action) {
        action = caFree;
        // Still whole inside its own event.
        EXPECT_EQ(static_cast<TForm*>(sender)->ControlCount(), 1);
    };
    button->OnClick = [form](TObject*) { form->Close(); };
    form->Show();
    button->Click();
    // Right after the click the form is still alive and one posted call is waiting. Processing the
    // messages runs that call, which frees the form.
    EXPECT_TRUE(alive);
    EXPECT_EQ(PostedCallCount(), 1u);
    Application().ProcessMessages();
    EXPECT_FALSE(alive);
    EXPECT_EQ(PostedCallCount(), 0u);
}

TEST(Closing, APostedFreeOfAFormFreedMeanwhileDoesNothing) {
    TForm owner(nullptr);
    auto* form = new TForm(&owner);
    form->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    form->Show();
    form->Close();
    // The form is freed before its posted free runs, and after processing no posted call remains.
    delete form; // its owner lets go of it
    EXPECT_EQ(owner.ComponentCount(), 0);
    Application().ProcessMessages();
    EXPECT_EQ(PostedCallCount(), 0u);
}

// A handler that closes its form with caFree and then processes the messages itself: the form
// goes once the key it handles is done with, not under the edit that still handles it.
TEST(Closing, CaFreeWaitsForTheEventHandlersOnTheThread) {
    auto* form = new TForm(nullptr);
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    bool alive = true;
    form->OnDestroy = [&](TObject*) { alive = false; };
    form->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    edit->OnKeyPress = [&](TObject*, char16_t&) {
        form->Close();
        // Processing the messages inside the key press must not free the form while the edit is
        // still handling the key.
        Application().ProcessMessages();
        EXPECT_TRUE(alive);
    };
    form->Show();
    edit->PressKey('A');
    EXPECT_TRUE(alive);
    // Only after PressKey has returned does processing the messages run the free.
    Application().ProcessMessages();
    EXPECT_FALSE(alive);
}

// A free left for the controls' idle time waits for the handlers and the modal loops on the
// thread, runs when the messages are processed outside them, and is dropped when its object goes
// otherwise.
TEST(Closing, FreesWaitForTheControlsWorkToEnd) {
    auto* form = new TForm(nullptr);
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetModalResult(mrOk);
    bool alive = true;
    form->OnDestroy = [&](TObject*) { alive = false; };
    form->OnShow = [&](TObject*) {
        // The free is registered while the form is being shown, so it has to wait through the
        // whole modal run.
        FreeWhenControlsIdle(*form, [form] { delete form; });
        EXPECT_EQ(IdleFreesWaiting(), 1u);
    };
    auto runner = Runner();
    runner->Then([button](TCustomForm&) {
        Application().ProcessMessages(); // inside the modal loop: the form stays
        button->Click();
    });
    {
        TModalRunnerScope scope(runner);
        EXPECT_EQ(form->ShowModal(), mrOk);
    }
    // The modal run has ended, but no messages have been processed since, so the form is still
    // alive.
    EXPECT_TRUE(alive);
    Application().ProcessMessages();
    EXPECT_FALSE(alive);
    EXPECT_EQ(IdleFreesWaiting(), 0u);

    TForm other(nullptr);
    auto* edit = new TEdit(&other);
    // This free is registered during the key press, and its object is deleted before any
    // processing. The free is therefore dropped and its callback never runs.
    edit->OnKeyPress = [&](TObject*, char16_t&) { FreeWhenControlsIdle(*edit, [] { ADD_FAILURE(); }); };
    edit->PressKey('A');
    delete edit;
    Application().ProcessMessages();
    EXPECT_EQ(IdleFreesWaiting(), 0u);
}

TEST(Showing, PositionCentresAndMaximizingRestores) {
    TForm owner(nullptr), centred(nullptr);
    TForm& onOwner = *new TForm(&owner);
    // The screen is 1920 by 1080, as the maximized bounds show. Centring a 400 by 300 form gives a
    // left of (1920 - 400) / 2 = 760 and a top of (1080 - 300) / 2 = 390.
    centred.SetBounds(0, 0, 400, 300);
    centred.SetPosition(poScreenCenter);
    centred.Show();
    EXPECT_EQ(centred.BoundsRect(), Rect(760, 390, 1160, 690));
    // SetBounds takes left, top, width and height. The owner's centre is (100 + 300, 100 + 200) =
    // (400, 300), so a 200 by 100 form starts at (300, 250).
    owner.SetBounds(100, 100, 600, 400);
    onOwner.SetBounds(0, 0, 200, 100);
    onOwner.SetPosition(poOwnerFormCenter);
    onOwner.Show();
    EXPECT_EQ(onOwner.BoundsRect(), Rect(300, 250, 500, 350));
    centred.SetWindowState(wsMaximized);
    EXPECT_EQ(centred.BoundsRect(), Rect(0, 0, 1920, 1080));
    // Going back to normal restores the bounds the form had before it was maximized.
    centred.SetWindowState(wsNormal);
    EXPECT_EQ(centred.BoundsRect(), Rect(760, 390, 1160, 690));
}

TEST(Focus, FollowsTheControlsAndCannotReachUnusableOnes) {
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    auto* edit = new TEdit(&form);
    edit->SetParent(panel);
    EXPECT_THROW(edit->SetFocus(), EInvalidOperation); // the form is hidden
    form.SetActiveControl(edit);                       // allowed: the focus comes with the showing
    int entered = 0;
    edit->OnEnter = [&](TObject*) { ++entered; };
    form.Show();
    // Showing the form gives the focus to the edit chosen while it was hidden, and the edit's
    // OnEnter runs once.
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(edit->Focused());
    // Hiding the panel makes its edit unusable: the form drops it as the active control and
    // refuses it until the panel is shown again.
    panel->Hide();
    EXPECT_EQ(form.ActiveControl(), nullptr);
    EXPECT_THROW(form.SetActiveControl(edit), EInvalidOperation);
    panel->Show();
    edit->SetFocus();
    delete panel; // the focused control's parent goes: the form holds no freed control
    EXPECT_EQ(form.ActiveControl(), nullptr);
    // Deleting the edit itself also leaves no active control.
    delete edit;
    EXPECT_EQ(form.ActiveControl(), nullptr);
}

TEST(Showing, TheActiveFormIsTheLastShownThatIsStillShown) {
    TForm first(nullptr), child(nullptr);
    auto* second = new TForm(nullptr);
    TPanel host(nullptr);
    host.Show();
    EXPECT_EQ(ActiveForm(), nullptr);
    first.Show();
    second->Show();
    EXPECT_EQ(ActiveForm(), second);
    ActivateForm(&first); // a click into the first window
    EXPECT_EQ(ActiveForm(), &first);
    // Hiding the active first form hands the activation to second. A later ActivateForm call on
    // the hidden form changes nothing.
    first.Hide();
    EXPECT_EQ(ActiveForm(), second);
    ActivateForm(&first); // hidden: stays behind
    EXPECT_EQ(ActiveForm(), second);
    child.SetParent(&host); // a form inside another control is no window of its own
    child.Show();
    EXPECT_EQ(ActiveForm(), second);
    delete second; // freed while shown
    // With second freed and first hidden, no form is shown, so there is no active form.
    EXPECT_EQ(ActiveForm(), nullptr);
}

TEST(Showing, AFormLosingTheActivationHearsOfIt) {
    TForm first(nullptr), second(nullptr);
    std::vector<std::string> log;
    for (const auto& entry : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
        TForm* form = entry.first;
        const char* name = entry.second;
        form->OnActivate = [&log, name](TObject*) { log.push_back(std::string(name) + " activate"); };
        form->OnDeactivate = [&log, name](TObject*) { log.push_back(std::string(name) + " deactivate"); };
    }
    first.Show();
    second.Show();
    // Activating first by hand deactivates second. Hiding the active first logs only its own
    // deactivate, with no activate logged for second.
    ActivateForm(&first);
    ActivateForm(&first); // already active: nothing
    first.Hide();
    EXPECT_EQ(log, (std::vector<std::string>{"first activate", "first deactivate", "second activate",
                                             "second deactivate", "first activate", "first deactivate"}));
    // This runs after the check, so whatever it logs is not compared.
    second.Hide();
}

TEST(Showing, TheMainFormReadsAsNoneOnceFreed) {
    EXPECT_EQ(Application().MainForm(), nullptr);
    auto* main = new TForm(nullptr);
    Application().SetMainForm(main);
    EXPECT_EQ(Application().MainForm(), main);
    delete main;
    // Freeing the main form clears the application's reference to it.
    EXPECT_EQ(Application().MainForm(), nullptr);
    // The test starts with no main form and sets it back to none, because the one application is
    // shared by every test.
    Application().SetMainForm(nullptr);
}

} // namespace
} // namespace vgl
