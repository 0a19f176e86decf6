#pragma once
// The base of the report engine's forms: a form model that keeps itself and its controls at the
// form's pixels per inch as it moves between screens of other densities, and that loads and
// saves its place, size, visibility and docking in an ini-file preferences store.
//
// No window system exists: a change of density arrives as a call (DPIChanged) with the bounds
// the window would be given, just as the system's message would bring them. Showing, closing
// and freeing are the form model's (platform/controls/forms.h).
//
// The steps that call overridden operations cannot run in the constructors of C++ (a
// descendant's overrides are not in place yet, nor any longer in its destructor): they are
// AfterConstruction and BeforeDestruction, which CreateBaseForm runs at the right moments.

#include <memory>
#include <optional>
#include <vector>

#include "platform/controls/forms.h"
#include "platform/rtl/ini_files.h"

namespace vgl {

class TfrxDragDockObject;

/// What a form keeps in its preferences.
enum TfrxPreferencesType {
    frPtFormPos,
    frPtFormSize,
    frPtFormVisibility,
    frPtFormDockInfo,
    frPtFormDockPos,
    frPtFormDockSize,
    frPtFormCustom
};
VGL_DECLARE_ENUM(TfrxPreferencesType);
VGL_DECLARE_SET(TfrxPreferencesTypes, TfrxPreferencesType);

/// When a form loads its preferences: once at creation (and saves them before it is freed), at
/// the first show (and saves them at the first close, else before it is freed), or at every show
/// (saving them at every close).
enum TfrxPreferencesLoadEvent { peAtCreate, peAtShowOnce, peAtShow };
VGL_DECLARE_ENUM(TfrxPreferencesLoadEvent);

enum TfrxPreferencesAction { frPaLoad, frPaSave, frPaRestore };

class TfrxBaseForm : public TForm {
    VGL_CLASS(TfrxBaseForm, TForm)
    /// CurrentFormPPI unset (the screen's), preferences at the first show. The rest of the
    /// creation steps are AfterConstruction's.
    explicit TfrxBaseForm(TComponent* owner);
    /// Runs BeforeDestruction when nobody did (only this class's operations take part then).
    ~TfrxBaseForm() override;

    /// The creation steps, once: the preference types become GetDefaultPreferences; the screen's
    /// density is applied between BeginPPIChange and EndPPIChange; with peAtCreate the
    /// preferences are loaded; then UpdateResouces. A form not made by CreateBaseForm runs them
    /// at its first show at the latest; a form whose steps ran is not given them again there.
    virtual void AfterConstruction();
    /// The steps before the form is freed, once: with peAtCreate or peAtShowOnce the preferences
    /// are saved unless they were; the hosted controls are forgotten. Never raises.
    virtual void BeforeDestruction() noexcept;

    // ---- Density ------------------------------------------------------------------------
    /// The form's pixels per inch; the screen's while none was applied.
    int CurrentFormPPI() const;
    bool IsPPIChanging() const { return FIsPPIChanging; }
    /// The form has been shown (or was told it counts as shown).
    bool Showed() const { return FShowed; }
    /// The window system's news of a new density `newPPI`, with the bounds the window should
    /// take. Before the first show the value is kept and applied once at the show. One arriving
    /// while another is handled waits until that one is done (only the last waiting one is
    /// handled). A shown form whose density changes: BeginPPIChange; the form and its controls
    /// are scaled (child forms and density-aware panels are told through their own scaling) and
    /// take the bounds; UpdateFormPPI; CurrentFormPPI; UpdateResouces; EndPPIChange;
    /// AfterPPIChange. Values below 1 are ignored.
    void DPIChanged(int newPPI, const TRect& suggestedBounds);
    /// Tells a base form (others are left alone) of density `newPPI` as the window system would:
    /// it counts as shown, and its bounds are its place with its size scaled by newPPI / the
    /// screen's density (rounded).
    static void SendPPIMessage(TControl* control, int newPPI);
    /// The model's scaling, then UpdateFormPPI and CurrentFormPPI unless the value is the form's
    /// already or the form is loading.
    void ScaleForPPI(int newPPI) override;

    // ---- Showing ------------------------------------------------------------------------
    /// Showing runs DoBeforeShow; loads the preferences with peAtShow, or with peAtShowOnce when
    /// not yet loaded; applies the form's density when it needs it; DoOnShow; shows; and then
    /// applies a density that arrived before the show (SendPPIMessage to itself).
    void SetVisible(bool value) override;

    // ---- Preferences --------------------------------------------------------------------
    TfrxPreferencesTypes Preferences() const { return FPreferences; }
    void SetPreferences(TfrxPreferencesTypes value) { FPreferences = value; }
    TfrxPreferencesLoadEvent PrefEvent() const { return FPrefEvent; }
    void SetPrefEvent(TfrxPreferencesLoadEvent value) { FPrefEvent = value; }
    bool PrefIsLoaded() const { return FPrefIsLoaded; }
    bool PrefIsSaved() const { return FPrefIsSaved; }
    /// Loads, saves or restores the preferences through the stores of GetPreferencesStorage
    /// (false: the store, true: the default store). Nothing with no preference types, while
    /// another call runs, or without a store. A failing save runs RestorePreferences instead
    /// and leaves PrefIsSaved unset; a failing load raises. The stores are freed and the lock
    /// is released on every path.
    void ProcessPreferences(TfrxPreferencesAction action);
    /// The same with `types` in place of the preference types for the one call.
    void ProcessPreferences(TfrxPreferencesAction action, TfrxPreferencesTypes types);
    void LoadFormPrefType(TfrxPreferencesTypes types) { ProcessPreferences(frPaLoad, types); }
    void SaveFormPrefType(TfrxPreferencesTypes types) { ProcessPreferences(frPaSave, types); }

    // ---- Overridable operations -----------------------------------------------------------
    /// A density change begins (IsPPIChanging true) and ends (false).
    virtual void BeginPPIChange();
    virtual void EndPPIChange();
    /// After a density change was applied; nothing here.
    virtual void AfterPPIChange() {}
    /// Reads the form's section (GetFormSectionName) of `storage`, or of `defaultStorage` when
    /// one is given and `storage` lacks the section: "Maximized" (default false) maximises the
    /// form; otherwise "Left" and "Top" (frPtFormPos) and "Width" and "Height" (frPtFormSize),
    /// the current values by default. A read value other than the current one is scaled by
    /// CurrentFormPPI / 96 (rounded; Left and Top only when the form's density is not the
    /// screen's), and the bounds are taken only when the top-left or the bottom-right pixel lies
    /// on a monitor. With frPtFormDockInfo a non-empty "Dock5" names the component of the owner
    /// the form docks into (becomes the parent of); with frPtFormVisibility "Visible" (default
    /// true) shows or hides the form. Nothing without a store.
    virtual void LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage);
    /// Writes "Left", "Top", "Maximized", "Visible", "Dock5" (the parent's name, empty without a
    /// parent), then "Width" and "Height" divided by CurrentFormPPI / 96 (rounded), in the form's
    /// section. Nothing without a store.
    virtual void SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage);
    /// Before the form shows, and while it shows; nothing here.
    virtual void DoBeforeShow() {}
    virtual void DoOnShow() {}
    /// Puts the preferences back after a failed save (and for frPaRestore); nothing here.
    virtual void RestorePreferences() {}
    /// "Form5." and the class name.
    virtual String GetFormSectionName() const;
    /// The preference types a new form takes: none here.
    virtual TfrxPreferencesTypes GetDefaultPreferences() const { return {}; }
    /// A new store object for the preferences (`aDefault`: the default store): the parent's when
    /// the parent is a base form, else the owner's when the owner is one; none otherwise (also
    /// when the chain of parents and owners comes back to this form).
    virtual std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) const;
    /// Takes the texts of the form and its controls from the resources; nothing here.
    virtual void UpdateResouces() {}
    /// Lends the form's controls to `host` (they become its children, in their order); loads the
    /// preferences; DoBeforeShow; OnShow. Nothing without a host.
    virtual void HostControls(TWinControl* host);
    /// Sets ModalResult, takes the lent controls back (those not freed meanwhile), OnHide.
    virtual void UnhostControls(TModalResult modalResult);
    /// Tells every control of the form (depth first, not inside child base forms, which have
    /// their own density) that offers IfrxDPIAwareControl of `newPPI`, and switches the
    /// resource image lists to it.
    virtual void UpdateFormPPI(int newPPI);

    /// The lent controls, in their order.
    const std::vector<TControl*>& HostedControls() const { return FHostedControls; }

protected:
    /// With peAtShow, or peAtShowOnce and not yet saved, saves the preferences; then OnClose.
    void DoClose(TCloseAction& action) override;
    /// A scaling by the model: the density `m` is applied when it differs from `d`.
    void ChangeScale(int m, int d) override;
    void Notification(TComponent* component, TOperation operation) override;
    /// Gives every control with a positive Tag (depth first) the resource text of that number.
    void TranslateCaptions();

private:
    struct TPPIMessage {
        int PPI = 0;
        TRect Bounds;
    };
    /// Applies `ppi` when the form needs it (NeedUpdatePPI).
    void ApplyPPI(int ppi);
    void HandlePPIMessage(const TPPIMessage& message);

    int FCurrentFormPPI = 0;
    bool FShowed = false;
    int FSavedPPI = 0;
    bool FNeedUpdatePPI = true;
    std::optional<TPPIMessage> FUpdatingPPI; // the change being handled
    std::optional<TPPIMessage> FWaitingPPI;  // one that arrived meanwhile
    bool FInPPIMessage = false;              // the model scales for a message: no density applied
    TfrxPreferencesTypes FPreferences;
    bool FIsPPIChanging = false;
    bool FPrefIsLoaded = false;
    bool FPrefIsSaved = false;
    bool FPrefIsLocked = false;
    mutable bool FFindingStorage = false;
    TfrxPreferencesLoadEvent FPrefEvent = peAtShowOnce;
    std::vector<TControl*> FHostedControls;
    bool FConstructed = false;
    bool FDestructing = false;
    bool FShowing = false;
};

/// A base form that keeps its place, its size and its own values (preference types 67).
class TfrxBaseLoadSavePrefForm : public TfrxBaseForm {
    VGL_CLASS(TfrxBaseLoadSavePrefForm, TfrxBaseForm)
    explicit TfrxBaseLoadSavePrefForm(TComponent* owner) : TfrxBaseForm(owner) {}
    TfrxPreferencesTypes GetDefaultPreferences() const override;
};

/// A base form that docks into a component of its owner (the "Dock5" preference).
class TfrxDockForm : public TfrxBaseForm {
    VGL_CLASS(TfrxDockForm, TfrxBaseForm)
    explicit TfrxDockForm(TComponent* owner) : TfrxBaseForm(owner) {}
    /// A docking drag of the form begins: its drag object, which shows the drop indicator
    /// (drag_dock_object.h) and hides it again when it goes.
    virtual std::unique_ptr<TfrxDragDockObject> DoStartDock();
};

/// The most derived class of every form made by CreateBaseForm: its constructor runs
/// AfterConstruction and its destructor BeforeDestruction, with all of T's overrides in place.
template <class T> class TfrxFinishedForm final : public T {
public:
    template <class... Args> explicit TfrxFinishedForm(Args&&... args) : T(std::forward<Args>(args)...) {
        this->AfterConstruction();
    }
    ~TfrxFinishedForm() override { this->BeforeDestruction(); }
};

/// Makes a base form of class T (constructor arguments `args`, the owner first) and runs its
/// creation steps. With an owner the owner frees it; without one the caller does.
template <class T, class... Args> T* CreateBaseForm(Args&&... args) {
    return new TfrxFinishedForm<T>(std::forward<Args>(args)...);
}

} // namespace vgl
