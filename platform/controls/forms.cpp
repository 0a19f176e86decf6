/*
 * Forms are shown, hidden, closed, run modally and freed later here, alongside the application
 * object. Showing and hiding a top-level form keeps a process-wide, mutex-guarded list whose last
 * entry is the active form, and each change of front form fires OnDeactivate on the one it
 * replaces. Close and the modal loop both go through CloseQuery and OnClose. ShowModal alternates
 * posted calls with steps of the installed TModalRunner until a ModalResult survives closing.
 * Release posts a call that deletes the form once it is neither modal nor inside an event handler.
 * An OnDestroy error from that deletion reaches the caller through a thread-local stack kept by
 * FreeHearingDestroyErrors.
 */
#include "platform/controls/forms.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/controls/actions.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/menus.h"
#include "platform/controls/modal_runner.h"
#include "platform/controls/posted_calls.h"
#include "platform/controls/service_slot.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

// The defaults match the member initialisers in the header. One TNotifyEvent type info is reused
// for every plain notify event.
VGL_DEFINE_CLASS(TCustomForm) {
    using T = TCustomForm;
    b.Property(u"BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSizeable);
    b.Property(u"KeyPreview", &T::KeyPreview, &T::SetKeyPreview).Default(false);
    b.Property(u"Position", &T::Position, &T::SetPosition).Default(poDesigned);
    b.Property(u"WindowState", &T::WindowState, &T::SetWindowState).Default(wsNormal);
    const auto& notify = EventTypeInfo<TNotifyEvent>(u"TNotifyEvent");
    b.Property(u"OnActivate", &T::OnActivate).Type(notify);
    b.Property(u"OnClose", &T::OnClose).Type(EventTypeInfo<TCloseEvent>(u"TCloseEvent"));
    b.Property(u"OnCloseQuery", &T::OnCloseQuery).Type(EventTypeInfo<TCloseQueryEvent>(u"TCloseQueryEvent"));
    b.Property(u"OnCreate", &T::OnCreate).Type(notify);
    b.Property(u"OnDeactivate", &T::OnDeactivate).Type(notify);
    b.Property(u"OnDestroy", &T::OnDestroy).Type(notify);
    b.Property(u"OnHide", &T::OnHide).Type(notify);
    b.Property(u"OnPaint", &T::OnPaint).Type(notify);
    b.Property(u"OnShow", &T::OnShow).Type(notify);
}
VGL_DEFINE_CLASS(TForm) {}
VGL_DEFINE_CLASS(TDataModule) {}
VGL_DEFINE_CLASS(TApplication) {}

namespace {

controls_detail::TServiceSlot<TModalRunner>& RunnerSlot() {
    // The function-local static is created on first use; ModalRunner and SetModalRunner read and
    // replace it.
    static controls_detail::TServiceSlot<TModalRunner> slot;
    return slot;
}

// The shown top-level forms, the active one last. A form leaves the list when it is hidden or
// freed, so the list never holds a freed form.
struct TShownForms {
    // Mutex guards Forms; ActiveForm takes the same lock to read the last entry.
    std::mutex Mutex;
    std::vector<TCustomForm*> Forms;

    void Remove(TCustomForm* form) {
        std::lock_guard lock(Mutex);
        std::erase(Forms, form);
    }
    /// Makes the form the active one; answers the form that was active before when that was
    /// another (none otherwise).
    TCustomForm* Activate(TCustomForm* form) {
        std::lock_guard lock(Mutex);
        // Example: with [A, B], Activate(A) answers B and leaves [B, A]. Activate(B) on [A, B]
        // answers null and leaves the list unchanged, and an empty list also answers null.
        TCustomForm* previous = Forms.empty() || Forms.back() == form ? nullptr : Forms.back();
        // Erasing before pushing keeps each form in the list at most once.
        std::erase(Forms, form);
        Forms.push_back(form);
        return previous;
    }
};

// A form that stops being the active one hears of it, as a window losing the activation does.
void Deactivated(TCustomForm* previous) {
    if (previous)
        FireEvent(previous->OnDeactivate, previous);
}

TShownForms& ShownForms() {
    static TShownForms* const forms = new TShownForms; // never freed: forms may outlive statics
    return *forms;
}

// Visible and enabled up to, not including, the form.
bool Usable(const TControl* control, const TCustomForm* form) {
    // The walk stops before the form, so the form's own visibility does not count. Controls of a
    // hidden form can still be usable, and a null control counts as usable.
    for (const TControl* c = control; c && c != form; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

// The search is depth-first in child order and returns the first usable button the predicate
// accepts. It recurses into every windowed control, and Usable then rejects buttons under hidden
// or disabled containers.
template <class P> TButton* FindButton(const TWinControl& parent, const TCustomForm* form, P wanted) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Controls(i);
        if (auto* button = dynamic_cast<TButton*>(c); button && wanted(*button) && Usable(button, form))
            return button;
        if (auto* windowed = dynamic_cast<TWinControl*>(c))
            if (TButton* found = FindButton(*windowed, form, wanted))
                return found;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<TModalRunner> ModalRunner() {
    return RunnerSlot().Get();
}

std::shared_ptr<TModalRunner> SetModalRunner(std::shared_ptr<TModalRunner> runner) {
    return RunnerSlot().Set(std::move(runner));
}

// ---- TCustomForm -----------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner) {
    // The qualified TControl::SetVisible bypasses this class's override. Construction therefore
    // fires no OnDeactivate or OnHide and leaves the shown-form list untouched.
    SetControlStyle(ControlStyle().Include(csAcceptsControls));
    SetColor(clBtnFace);
    TControl::SetVisible(false);
    SetBounds(0, 0, 320, 240);
}

namespace {

// The first OnDestroy error of each FreeHearingDestroyErrors running on the thread, the innermost
// last.
thread_local std::vector<std::exception_ptr> tDestroyErrors;

} // namespace

void FreeHearingDestroyErrors(const std::function<void()>& free) {
    // Each call pushes its own empty slot, so nested calls collect errors separately. A destructor
    // fills only the innermost slot, and only while it is still empty.
    tDestroyErrors.emplace_back();
    std::exception_ptr first;
    {
        // The slot is popped even when free itself throws. In that case the exception from free
        // propagates and any collected OnDestroy error is dropped.
        const TScopeExit pop([&first] {
            first = std::move(tDestroyErrors.back());
            tDestroyErrors.pop_back();
        });
        free();
    }
    if (first)
        std::rethrow_exception(first);
}

TCustomForm::~TCustomForm() {
    // The form leaves the shown list before OnDestroy, so ActiveForm never answers a form that is
    // being destroyed.
    ShownForms().Remove(this);
    FActiveControl = nullptr;
    try {
        FireEvent(OnDestroy, this);
    } catch (...) {
        // The form goes all the same; whoever freed it hears of the error, if it listens.
        if (!tDestroyErrors.empty() && !tDestroyErrors.back())
            tDestroyErrors.back() = std::current_exception();
    }
}

void TCustomForm::DoCreate() {
    FireEvent(OnCreate, this);
}

// Bounds are saved only when maximising from wsNormal. Going from wsMinimized to wsMaximized
// therefore keeps the bounds saved earlier.
void TCustomForm::SetWindowState(TWindowState value) {
    if (value == FWindowState)
        return;
    if (value == wsMaximized) {
        if (FWindowState == wsNormal)
            FRestoreBounds = BoundsRect();
        FWindowState = value;
        SetBoundsRect(Screen()->WorkAreaRect());
        return;
    }
    const TWindowState old = FWindowState;
    FWindowState = value;
    // Only a return from wsMaximized to wsNormal restores the bounds; leaving wsMinimized moves
    // nothing.
    if (value == wsNormal && old == wsMaximized)
        SetBoundsRect(FRestoreBounds);
}

void TCustomForm::PlaceForShow() {
    // A form with a parent is docked rather than placed.
    if (Parent())
        return;
    TRect area = Screen()->WorkAreaRect();
    if (FPosition == poMainFormCenter || FPosition == poOwnerFormCenter)
        if (auto* owner = dynamic_cast<TCustomForm*>(Owner()))
            area = owner->BoundsRect();
    // The owner-centred positions use the owner's bounds only when the owner is a form, and
    // otherwise fall back to the work area. Example: a 320 by 240 form in a 1920 by 1040 area at
    // the origin goes to 800, 400. Other positions leave the bounds as they are.
    if (FPosition == poScreenCenter || FPosition == poDesktopCenter || FPosition == poMainFormCenter ||
        FPosition == poOwnerFormCenter)
        SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(),
                  Height());
}

void TCustomForm::SetVisible(bool value) {
    if (value == Visible())
        return;
    if (value) {
        if (!FShown)
            PlaceForShow();
        FShown = true;
        TControl::SetVisible(true);
        // Activation happens before OnShow, so the replaced form hears OnDeactivate first and this
        // form's OnShow handler already sees it as ActiveForm.
        if (!Parent())
            Deactivated(ShownForms().Activate(this));
        FireEvent(OnShow, this);
        FireEvent(OnActivate, this);
        if (FActiveControl)
            FActiveControl->DoEnter();
    } else {
        // OnDeactivate fires while the form is still visible and listed. The form that comes to
        // the front of the list fires no OnActivate.
        FireEvent(OnDeactivate, this);
        TControl::SetVisible(false);
        ShownForms().Remove(this);
        FireEvent(OnHide, this);
    }
}

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    // The handler may set canClose to false to refuse.
    FireEvent(OnCloseQuery, this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
    FireEvent(OnClose, this, action);
}

void TCustomForm::Close() {
    // In a modal run, Close only requests cancellation. The loop in ShowModal calls CloseModal,
    // which asks CloseQuery and OnClose.
    if (FModal) {
        FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    switch (action) {
    case caHide:
        Hide();
        break;
    case caMinimize:
        SetWindowState(wsMinimized);
        break;
    case caFree:
        Hide();
        // Release only posts the deletion, so the form still exists when Close returns.
        Release();
        break;
    default:
        break;
    }
}

void TCustomForm::CloseModal() {
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        DoClose(action);
    }
    // caHide and caMinimize leave ModalResult set, which ends the run, and the run's exit hides
    // the form. caFree does the same but also posts the deletion.
    if (action == caNone)
        FModalResult = mrNone;
    else if (action == caFree)
        Release();
}

TModalResult TCustomForm::ShowModal() {
    if (Visible() || !Enabled() || FModal)
        throw EInvalidOperation(u"Cannot make a visible window modal");
    const std::shared_ptr<TModalRunner> runner = ModalRunner();
    if (!runner)
        throw EInvalidOperation(u"Cannot show form " + (Name().empty() ? ClassName() : Name()) +
                                u" modally: no modal runner is installed");
    // The loop works on the form until it ends: nothing that would take the form along may go
    // meanwhile (control_work.h).
    const TControlWork loop(true);
    FModal = true;
    FModalResult = mrNone;
    // The scope guard clears FModal and hides the form even when a posted call or the runner
    // throws.
    const TScopeExit end([this] {
        FModal = false;
        Hide();
    });
    Show();
    for (;;) {
        // Posted calls run first because they may set ModalResult.
        ProcessPostedCalls();
        if (FModalResult != mrNone) {
            CloseModal();
            // A result that CloseModal cleared keeps the loop going.
            if (FModalResult != mrNone)
                break;
        }
        if (!runner->Step(*this)) {
            // Nothing more to play: the user closes the window.
            FModalResult = mrCancel;
            // The loop ends here even if CloseQuery refuses, and then the answer is mrNone.
            CloseModal();
            break;
        }
    }
    return FModalResult;
}

void TCustomForm::Release() {
    // The identity link is cleared when the form is freed otherwise, so a late call finds nil.
    std::shared_ptr<TObjectLink> link = Identity();
    struct Free {
        std::shared_ptr<TObjectLink> Link;
        void operator()() const {
            auto* form = static_cast<TCustomForm*>(Link->Object.load(std::memory_order_acquire));
            if (!form)
                return;
            // Still running, or an event handler is (one of this form's may have released it
            // and then processed the messages): free it once that is over.
            if (form->Modal() || ControlEventsRunning()) {
                // Reposting retries on each later processing of posted calls until the form is no
                // longer modal and no event handler is running.
                PostCall(*this);
                return;
            }
            // The form's owner, if any, lets go of it as it is freed.
            FreeHearingDestroyErrors([form] { delete form; });
        }
    };
    PostCall(Free{std::move(link)});
}

void TCustomForm::SetActiveControl(TWinControl* control) {
    // A null control is allowed and clears the focus. A non-null one must belong to this form, not
    // be the form itself, and be usable.
    if (control && (control == this || GetParentForm(control) != this || !Usable(control, this)))
        throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    FocusControl(control);
}

void TCustomForm::FocusControl(TWinControl* control) {
    if (control == FActiveControl)
        return;
    TWinControl* old = FActiveControl;
    FActiveControl = control;
    // On a hidden form the new active control is only recorded. SetVisible fires its DoEnter when
    // the form is shown.
    if (!Visible())
        return;
    if (old)
        old->DoExit();
    // The re-check matters because old's OnExit handler may have moved the focus again; then this
    // DoEnter is skipped.
    if (control && control == FActiveControl)
        control->DoEnter();
}

void TCustomForm::DefocusControl(TControl* control) {
    if (!FActiveControl || !control)
        return;
    // The focus is cleared without DoExit. It is also cleared when the leaving control is a
    // container that holds the focused control.
    if (control == FActiveControl)
        FActiveControl = nullptr;
    else if (auto* windowed = dynamic_cast<TWinControl*>(control);
             windowed && windowed->ContainsControl(FActiveControl))
        FActiveControl = nullptr;
}

TButton* TCustomForm::DefaultButton() const {
    return FindButton(*this, this, [](const TButton& b) { return b.Default(); });
}

TButton* TCustomForm::CancelButton() const {
    return FindButton(*this, this, [](const TButton& b) { return b.Cancel(); });
}

bool TCustomForm::IsShortCut(Word key, TShiftState shift) {
    const TShortCut shortCut = ShortCut(key, shift);
    if (shortCut == scNone)
        return false;
    // New components are classified only now, because their class cannot be told apart while they
    // are being made. Each one is checked once and then forgotten.
    for (TComponent* c : FNewComponents)
        if (dynamic_cast<TMenu*>(c) || dynamic_cast<TActionList*>(c))
            FShortCutOwners.push_back(c);
    FNewComponents.clear();
    // In the order the form owns them: the first that knows the short cut runs it.
    std::vector<TComponent*> owners = FShortCutOwners;
    // The copy is sorted by ComponentIndex on every key. For one component, a menu is tried before
    // an action list.
    std::sort(owners.begin(), owners.end(),
              [](const TComponent* a, const TComponent* b) { return a->ComponentIndex() < b->ComponentIndex(); });
    for (TComponent* c : owners) {
        if (auto* menu = dynamic_cast<TMenu*>(c); menu && menu->IsShortCut(shortCut))
            return true;
        if (auto* actions = dynamic_cast<TActionList*>(c); actions && actions->IsShortCut(shortCut))
            return true;
    }
    return false;
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TScrollingWinControl::Notification(component, operation);
    // Only components this form owns are queued. Removal clears a component from both collections
    // so neither keeps a freed pointer.
    if (operation == opInsert && component && component->Owner() == this) {
        FNewComponents.insert(component);
    } else if (operation == opRemove) {
        FNewComponents.erase(component);
        std::erase(FShortCutOwners, component);
    }
}

bool TCustomForm::DialogKey(Word key, TShiftState shift) {
    // Alt combinations are never treated as dialog keys, and Ctrl+Tab is left to the control.
    if (shift.Contains(ssAlt))
        return false;
    switch (key) {
    case VK_TAB:
        if (shift.Contains(ssCtrl))
            return false;
        SelectNext(FActiveControl, !shift.Contains(ssShift));
        return true;
    case VK_RETURN:
        // Enter and Esc count only with no modifiers. A focused button takes precedence over the
        // default button.
        if (!shift.Empty())
            return false;
        if (auto* focused = dynamic_cast<TButton*>(FActiveControl)) {
            focused->Click();
            return true;
        }
        if (TButton* button = DefaultButton()) {
            button->Click();
            return true;
        }
        return false;
    case VK_ESCAPE:
        if (!shift.Empty())
            return false;
        if (TButton* button = CancelButton()) {
            button->Click();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TCustomForm::Paint() {
    TCanvas& canvas = Canvas();
    canvas.FillRect(ClientRect());
    FireEvent(OnPaint, this);
}

// ---- TApplication ----------------------------------------------------------------------------

String TApplication::ExeName() const {
    return ProgramFileName();
}

void TApplication::ProcessMessages() {
    ProcessPostedCalls();
}

int TApplication::MessageBox(const String& text, const String& caption, int flags) {
    return vgl::MessageBox(text, caption, flags);
}

bool TApplication::HelpContext(int context) {
    const auto help = HelpSystem();
    // Without an installed help system the answer is false, and no request is made.
    return help && help->ShowHelp(THelpRequest{hrContext, context, {}});
}

bool TApplication::HelpKeyword(const String& keyword) {
    const auto help = HelpSystem();
    return help && help->ShowHelp(THelpRequest{hrKeyword, 0, keyword});
}

bool TApplication::HelpJump(const String& topic) {
    const auto help = HelpSystem();
    return help && help->ShowHelp(THelpRequest{hrTopic, 0, topic});
}

TCustomForm* TApplication::MainForm() const {
    std::lock_guard lock(FMainFormMutex);
    // The link's object becomes null when the form is freed, so a stale main form reads as none.
    return FMainForm ? static_cast<TCustomForm*>(FMainForm->Object.load(std::memory_order_acquire)) : nullptr;
}

void TApplication::SetMainForm(TCustomForm* form) {
    std::lock_guard lock(FMainFormMutex);
    FMainForm = form ? form->Identity() : nullptr;
}

TCustomForm* ActiveForm() {
    TShownForms& shown = ShownForms();
    std::lock_guard lock(shown.Mutex);
    return shown.Forms.empty() ? nullptr : shown.Forms.back();
}

void ActivateForm(TCustomForm* form) {
    // Hidden forms and forms with a parent are ignored.
    if (!form || !form->Visible() || form->Parent())
        return;
    TCustomForm* previous = ShownForms().Activate(form);
    // No events fire when the form was already active.
    if (!previous)
        return;
    Deactivated(previous);
    FireEvent(form->OnActivate, form);
}

TApplication& Application() {
    // Never freed: scripts of every thread may hold it until the process ends.
    static TApplication* const app = new TApplication(nullptr);
    return *app;
}

} // namespace vgl
