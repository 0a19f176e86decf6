#pragma once
// Forms, data modules and the application object. A form is shown, hidden and closed by calls;
// closing asks OnCloseQuery, then OnClose decides what happens to the form (hide, nothing,
// free later, minimise). A modal run hands the form to the installed modal runner
// (modal_runner.h), which plays the user's part; without one ShowModal raises at once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/controls/control.h"

namespace vgl {

class TButton;

class TCustomForm : public TScrollingWinControl {
    VGL_CLASS(TCustomForm, TScrollingWinControl)
    /// Hidden, border bsSizeable, colour clBtnFace, position poDesigned.
    explicit TCustomForm(TComponent* owner);
    /// Fires OnDestroy. The handler's error goes to whoever freed the form through
    /// FreeHearingDestroyErrors; without one around, it is dropped.
    ~TCustomForm() override;

    /// Fires OnCreate. The form's maker calls it once the form is built (the platform does so
    /// after reading the form resource).
    void DoCreate();

    // ---- Window -------------------------------------------------------------------------
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value) { FBorderStyle = value; }
    TWindowState WindowState() const { return FWindowState; }
    /// wsMaximized takes the screen's work area, wsNormal gives back the bounds from before.
    void SetWindowState(TWindowState value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value) { FKeyPreview = value; }
    TCanvas& Canvas() { return ControlCanvas(); }

    // ---- Showing and closing ------------------------------------------------------------
    /// Showing fires OnShow and OnActivate (and OnEnter of the active control), placing the form
    /// by Position first; a form without a parent becomes the active form (ActiveForm), and the
    /// form active before hears OnDeactivate first. Hiding fires OnDeactivate and OnHide, and the
    /// form shown before it is active again.
    void SetVisible(bool value) override;
    /// Closes the form: in a modal run it sets ModalResult to mrCancel (the run closes it);
    /// otherwise, when CloseQuery agrees, OnClose chooses the action (caHide by default): caHide
    /// hides, caMinimize minimises, caFree hides and frees the form later (Release), caNone
    /// keeps it.
    void Close();
    /// Asks OnCloseQuery whether the form may close (true without a handler).
    virtual bool CloseQuery();
    /// Runs the form modally: shows it, lets the modal runner act on it until ModalResult is set
    /// and closing is allowed, hides it and answers ModalResult. Raises EInvalidOperation
    /// "Cannot make a visible window modal" for a shown, disabled or already modal form, and
    /// "Cannot show form <name> modally: no modal runner is installed" without a runner (never
    /// waits).
    virtual TModalResult ShowModal();
    bool Modal() const { return FModal; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    /// Frees the form through a posted call (Application().ProcessMessages on this thread), never
    /// while it is modal or while an event handler runs on the thread (a handler that processes
    /// the messages would otherwise free the form under the event that released it). The form
    /// must be one nobody else frees: made with new, held by an owner or by nobody. Freed
    /// meanwhile, nothing happens. An error of its OnDestroy handler goes on from the call.
    void Release();

    // ---- Focus and dialog keys ----------------------------------------------------------
    TWinControl* ActiveControl() const { return FActiveControl; }
    /// Makes `control` (a usable control of this form, or none) the active one; on a shown form
    /// OnExit of the one before and OnEnter of the new one fire. Raises EInvalidOperation
    /// "Cannot focus a disabled or invisible window" for a control of another form or one that
    /// cannot take the focus.
    void SetActiveControl(TWinControl* control);
    /// Moves the focus to `control` (none: no control), firing OnExit and OnEnter.
    void FocusControl(TWinControl* control);
    /// `control` is leaving, being hidden or disabled: when it holds the focus, nothing does.
    void DefocusControl(TControl* control);
    /// A dialog key of the focused control: Tab (Shift+Tab) moves to the next (previous) tab
    /// stop; Enter clicks the focused button or else the default button; Esc clicks the cancel
    /// button. True when handled.
    virtual bool DialogKey(Word key, TShiftState shift);
    /// Runs the menu item or action of the form's own menus and action lists whose short cut the
    /// key makes; true when one ran.
    virtual bool IsShortCut(Word key, TShiftState shift);
    /// The usable button marked Default (Cancel), first in child order, or none.
    TButton* DefaultButton() const;
    TButton* CancelButton() const;

    // ---- Events -------------------------------------------------------------------------
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnCreate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnHide;
    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;

protected:
    /// Fills the client area with the form's colour, then fires OnPaint.
    void Paint() override;
    /// Fires OnClose.
    virtual void DoClose(TCloseAction& action);
    /// Closes a modal run once ModalResult is set: CloseQuery, then OnClose (caHide by default);
    /// caNone or a refused query clears ModalResult and the run goes on, caFree releases the form.
    void CloseModal();
    /// Keeps track of the menus and action lists the form owns, for IsShortCut.
    void Notification(TComponent* component, TOperation operation) override;

private:
    void PlaceForShow();

    TFormBorderStyle FBorderStyle = bsSizeable;
    TWindowState FWindowState = wsNormal;
    TPosition FPosition = poDesigned;
    TRect FRestoreBounds;
    bool FKeyPreview = false;
    bool FModal = false;
    bool FShown = false; // shown once: Position places only the first showing
    TModalResult FModalResult = mrNone;
    TWinControl* FActiveControl = nullptr;
    // The components the form came to own since IsShortCut last looked (their class is not known
    // yet while they are made), and of the others the menus and action lists: a key costs the same
    // however many controls the form owns.
    std::unordered_set<TComponent*> FNewComponents;
    std::vector<TComponent*> FShortCutOwners;
};

/// Runs `free`, which frees objects (forms among them, or objects that take forms along), then
/// raises the first error an OnDestroy handler of those forms raised, once they are gone: a form's
/// destructor cannot pass its handler's error on, so whoever frees it hears of it here. An error
/// `free` raises itself goes on instead.
void FreeHearingDestroyErrors(const std::function<void()>& free);

class TForm : public TCustomForm {
    VGL_CLASS(TForm, TCustomForm)
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

class TDataModule : public TComponent {
    VGL_CLASS(TDataModule, TComponent)
    explicit TDataModule(TComponent* owner) : TComponent(owner) {}
};

/// The application object: process-wide settings of the user interface and the message
/// processing of the calling thread.
class TApplication : public TComponent {
    VGL_CLASS(TApplication, TComponent)
    explicit TApplication(TComponent* owner) : TComponent(owner) {}

    /// The full file name of the program.
    String ExeName() const;
    /// The reading order controls take unless they set their own.
    TBiDiMode BiDiMode() const { return FBiDiMode.load(std::memory_order_relaxed); }
    void SetBiDiMode(TBiDiMode value) { FBiDiMode.store(value, std::memory_order_relaxed); }
    /// The application window is minimised (nothing else happens without a desktop).
    void Minimize() { FMinimized.store(true, std::memory_order_relaxed); }
    void Restore() { FMinimized.store(false, std::memory_order_relaxed); }
    bool Minimized() const { return FMinimized.load(std::memory_order_relaxed); }
    /// Runs the calls posted on the calling thread (posted_calls.h).
    void ProcessMessages();
    /// A message box (dialogs.h): `flags` are the platform's MB_ values (buttons in the low four
    /// bits, the default button in bits 8 and 9); the answer is the default button's ID.
    int MessageBox(const String& text, const String& caption, int flags = 0);
    /// The application's main form: none until one is set, and none again once it is freed.
    TCustomForm* MainForm() const;
    void SetMainForm(TCustomForm* form);
    /// Asks the installed help system for a help context, a keyword or a topic; false when none
    /// showed it.
    bool HelpContext(int context);
    bool HelpKeyword(const String& keyword);
    bool HelpJump(const String& topic);

private:
    std::atomic<TBiDiMode> FBiDiMode{bdLeftToRight};
    std::atomic<bool> FMinimized{false};
    mutable std::mutex FMainFormMutex;
    std::shared_ptr<TObjectLink> FMainForm; // the main form's identity: reads as none once freed
};

/// The form the user works in (the screen's active form): the top-level form shown or activated
/// last that is still shown; none when no top-level form is shown. Process-wide, like the
/// desktop it stands for.
TCustomForm* ActiveForm();
/// Makes a shown top-level form the active one (what a click into its window does): when the
/// active form changes, the one active before hears OnDeactivate, then this one OnActivate.
/// Nothing for another form.
void ActivateForm(TCustomForm* form);

/// The process's one application object: made on first use (thread-safe) and kept for the
/// whole process, so every script that names it sees the same object.
TApplication& Application();

} // namespace vgl
