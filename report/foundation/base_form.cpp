/*
 * Gives forms a shared life cycle: creation steps that run once, pixel-density tracking,
 * preference storage and lending their controls to another host. Density changes arrive through
 * ChangeScale, ScaleForPPI or DPIChanged. They are pushed to density-aware controls and the image
 * resources, and a value that arrives before the first show is stored and replayed once the form
 * is visible. Preferences are read from and written to an ini storage that a form finds through
 * its base-form parent or owner. When they load or save depends on FPrefEvent: at creation, on
 * each show, or once.
 */
#include "report/foundation/base_form.h"

#include <algorithm>

#include "platform/controls/ui_services.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/dpi_aware_panel.h"
#include "report/foundation/drag_dock_object.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxPreferencesType, u"frPtFormPos", u"frPtFormSize", u"frPtFormVisibility", u"frPtFormDockInfo",
                u"frPtFormDockPos", u"frPtFormDockSize", u"frPtFormCustom")
VGL_DEFINE_SET(TfrxPreferencesTypes, TfrxPreferencesType)
VGL_DEFINE_ENUM(TfrxPreferencesLoadEvent, u"peAtCreate", u"peAtShowOnce", u"peAtShow")
VGL_DEFINE_CLASS(TfrxBaseForm) {}
VGL_DEFINE_CLASS(TfrxBaseLoadSavePrefForm) {}
VGL_DEFINE_CLASS(TfrxDockForm) {}

namespace {

// Falls back to 96 when the screen reports no positive density.
int ScreenPPI() {
    const int ppi = Screen()->PixelsPerInch();
    return ppi > 0 ? ppi : 96;
}

// Computes value * ppi / by in long double so the product cannot overflow int, then rounds; 200
// scaled to 144 from 96 gives 300.
int Scaled(int value, int ppi, int by) {
    return int(Round((long double)value * ppi / by));
}

// Calls `f` with every control inside `parent`, depth first; `enter` decides whether the walk
// goes into a windowed control's children.
template <class F, class E> void ForEachControl(const TWinControl& parent, F f, E enter) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* control = parent.Controls(i);
        f(control);
        if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed && enter(*windowed))
            ForEachControl(*windowed, f, enter);
    }
}

} // namespace

TfrxBaseForm::TfrxBaseForm(TComponent* owner) : TForm(owner) {}

// BeforeDestruction guards itself with FDestructing, so calling it here is harmless if it has
// already run.
TfrxBaseForm::~TfrxBaseForm() {
    BeforeDestruction();
}

// FConstructed makes this run once, since SetVisible also calls it for a form not yet constructed.
// Default preference types are set before the creation-time load reads them.
void TfrxBaseForm::AfterConstruction() {
    if (FConstructed)
        return;
    FConstructed = true;
    FPreferences = GetDefaultPreferences();
    BeginPPIChange();
    {
        // Clears the changing flag if ApplyPPI leaves by an exception, so the form is not stuck
        // mid-change.
        const TScopeFail stop([this] { FIsPPIChanging = false; });
        ApplyPPI(ScreenPPI());
    }
    EndPPIChange();
    if (FPrefEvent == peAtCreate)
        ProcessPreferences(frPaLoad);
    UpdateResouces();
}

void TfrxBaseForm::BeforeDestruction() noexcept {
    if (FDestructing)
        return;
    FDestructing = true;
    // Saving at destruction covers the creation and show-once modes; the show mode saves in
    // DoClose instead.
    if ((FPrefEvent == peAtCreate || FPrefEvent == peAtShowOnce) && !FPrefIsSaved) {
        try {
            ProcessPreferences(frPaSave);
        } catch (...) {
            // A form being freed has nobody to report to; the save already ran its restore hook.
        }
    }
    // Drops the notifications so hosted controls no longer report back to a form being freed.
    for (TControl* control : FHostedControls)
        control->RemoveFreeNotification(this);
    FHostedControls.clear();
}

// ---- Density ---------------------------------------------------------------------------------

int TfrxBaseForm::CurrentFormPPI() const {
    // Zero means no density has been applied yet, so the screen's value stands in.
    return FCurrentFormPPI != 0 ? FCurrentFormPPI : ScreenPPI();
}

void TfrxBaseForm::BeginPPIChange() {
    FIsPPIChanging = true;
}

void TfrxBaseForm::EndPPIChange() {
    FIsPPIChanging = false;
}

// The need flag is cleared before updating, so the same density is applied only once until
// ChangeScale sets the flag again.
void TfrxBaseForm::ApplyPPI(int ppi) {
    if (!FNeedUpdatePPI)
        return;
    FNeedUpdatePPI = false;
    UpdateFormPPI(ppi);
    FCurrentFormPPI = ppi;
}

void TfrxBaseForm::UpdateFormPPI(int newPPI) {
    // Skips the children of nested base forms, since they update themselves through their own
    // ScaleForPPI.
    ForEachControl(
        *this,
        [newPPI](TControl* control) {
            if (auto* aware = dynamic_cast<IfrxDPIAwareControl*>(control))
                aware->DoPPIChanged(newPPI);
        },
        [](const TWinControl& control) { return dynamic_cast<const TfrxBaseForm*>(&control) == nullptr; });
    frxResourcesInstance().SetImagesPPI(newPPI);
}

void TfrxBaseForm::ChangeScale(int m, int d) {
    TForm::ChangeScale(m, d);
    // Here m is taken as the new density. The update is skipped while HandlePPIMessage is scaling,
    // which does its own update afterwards.
    if (m != d && !FInPPIMessage) {
        FNeedUpdatePPI = true;
        ApplyPPI(m);
    }
}

void TfrxBaseForm::ScaleForPPI(int newPPI) {
    TForm::ScaleForPPI(newPPI);
    // Ignores an unchanged density and scaling done while the form is loading from its resource.
    if (newPPI > 0 && newPPI != CurrentFormPPI() && !ComponentState().Contains(csLoading)) {
        UpdateFormPPI(newPPI);
        FCurrentFormPPI = newPPI;
    }
}

void TfrxBaseForm::DPIChanged(int newPPI, const TRect& suggestedBounds) {
    if (newPPI < 1)
        return;
    // A message arriving while another is handled replaces any parked one, so only the newest
    // waits. With 144 in progress, 120 then 168 arriving leaves just 168 to handle after 144.
    if (FUpdatingPPI) {
        FWaitingPPI = TPPIMessage{newPPI, suggestedBounds};
        return;
    }
    std::optional<TPPIMessage> next = TPPIMessage{newPPI, suggestedBounds};
    while (next) {
        FUpdatingPPI = next;
        FWaitingPPI.reset();
        const TScopeExit done([this] { FUpdatingPPI.reset(); });
        HandlePPIMessage(*next);
        next = std::exchange(FWaitingPPI, std::nullopt);
    }
}

void TfrxBaseForm::HandlePPIMessage(const TPPIMessage& message) {
    // Before the first show the value is only stored; SetVisible replays it through
    // SendPPIMessage.
    if (!FShowed) {
        FSavedPPI = message.PPI;
        return;
    }
    const int ppi = message.PPI;
    const bool changing = ppi != CurrentFormPPI();
    if (changing)
        BeginPPIChange();
    const TScopeFail stop([this] { FIsPPIChanging = false; });
    {
        FInPPIMessage = true;
        const TScopeExit scaled([this] { FInPPIMessage = false; });
        // Scales the controls; child base forms and density-aware panels hear of the value
        // through their own ScaleForPPI.
        TForm::ScaleForPPI(ppi);
        SetBoundsRect(message.Bounds);
    }
    // The bounds are applied even when the density is unchanged.
    if (!changing)
        return;
    // Controls and resources are updated only when no stored value is waiting to be replayed.
    if (FSavedPPI == 0) {
        UpdateFormPPI(ppi);
        FCurrentFormPPI = ppi;
        UpdateResouces();
    }
    EndPPIChange();
    AfterPPIChange();
}

void TfrxBaseForm::SendPPIMessage(TControl* control, int newPPI) {
    auto* form = dynamic_cast<TfrxBaseForm*>(control);
    if (!form || newPPI < 1)
        return;
    // Marks the form shown so HandlePPIMessage handles the message rather than storing it again.
    form->FShowed = true;
    const int screen = ScreenPPI();
    const int left = form->Left(), top = form->Top();
    // Rescales the size from screen density to the new one: a width of 400 at screen 96 becomes
    // 600 for 144.
    form->DPIChanged(newPPI, Rect(left, top, left + Scaled(form->Width(), newPPI, screen),
                                  top + Scaled(form->Height(), newPPI, screen)));
}

// ---- Showing and closing ---------------------------------------------------------------------

void TfrxBaseForm::SetVisible(bool value) {
    // Hiding, an already visible form and a nested show pass straight to the base.
    if (!value || Visible() || FShowing) {
        TForm::SetVisible(value);
        return;
    }
    // Only a form whose creation steps never ran takes them here: an override that sets more up
    // after the base's steps (the export dialogs fill their lists) must not run a second time.
    if (!FConstructed)
        AfterConstruction();
    {
        FShowing = true; // a preference load that shows the form leaves the showing to this call
        const TScopeExit showing([this] { FShowing = false; });
        DoBeforeShow();
        if (FPrefEvent == peAtShow || (FPrefEvent == peAtShowOnce && !FPrefIsLoaded))
            ProcessPreferences(frPaLoad);
        // When a stored density waits, applying the current one now would be undone by the replay
        // below.
        if (FNeedUpdatePPI && FSavedPPI == 0)
            ApplyPPI(CurrentFormPPI());
        DoOnShow();
    }
    TForm::SetVisible(true);
    FShowed = true;
    if (FSavedPPI >= 1) {
        // The stored value is cleared before the replay so HandlePPIMessage does not treat it as
        // still waiting.
        const int saved = std::exchange(FSavedPPI, 0);
        SendPPIMessage(this, saved);
    }
}

void TfrxBaseForm::DoClose(TCloseAction& action) {
    if (FPrefEvent == peAtShow || (FPrefEvent == peAtShowOnce && !FPrefIsSaved))
        ProcessPreferences(frPaSave);
    TForm::DoClose(action);
}

// ---- Preferences -----------------------------------------------------------------------------

void TfrxBaseForm::ProcessPreferences(TfrxPreferencesAction action) {
    // The lock stops re-entry, for example when a load sets Visible and the show path asks for
    // another load.
    if (FPreferences.Empty() || FPrefIsLocked)
        return;
    std::unique_ptr<TCustomIniFile> storage = GetPreferencesStorage(false);
    std::unique_ptr<TCustomIniFile> defaultStorage = GetPreferencesStorage(true);
    // Without main storage nothing happens; the default storage is optional.
    if (!storage)
        return;
    FPrefIsLocked = true;
    const TScopeExit unlock([this] { FPrefIsLocked = false; });
    switch (action) {
    case frPaLoad:
        LoadFormPreferences(storage.get(), defaultStorage.get());
        FPrefIsLoaded = true;
        break;
    case frPaSave:
        try {
            SaveFormPreferences(storage.get(), defaultStorage.get());
            // Only storage backed by a file is flushed.
            if (!storage->FileName().empty())
                storage->UpdateFile();
            FPrefIsSaved = true;
        } catch (const std::exception&) {
            RestorePreferences();
        }
        break;
    case frPaRestore:
        RestorePreferences();
        break;
    }
}

void TfrxBaseForm::ProcessPreferences(TfrxPreferencesAction action, TfrxPreferencesTypes types) {
    // The given types apply only for this call and are put back afterwards, even on an exception.
    const TfrxPreferencesTypes saved = std::exchange(FPreferences, types);
    const TScopeExit restore([this, saved] { FPreferences = saved; });
    ProcessPreferences(action);
}

String TfrxBaseForm::GetFormSectionName() const {
    return u"Form5." + ClassName();
}

std::unique_ptr<TCustomIniFile> TfrxBaseForm::GetPreferencesStorage(bool aDefault) const {
    // Breaks cycles among parents and owners. The base gives null when there is no base-form
    // parent or owner, so storage must come from an override.
    if (FFindingStorage)
        return nullptr; // the parents and owners came back here
    FFindingStorage = true;
    const TScopeExit found([this] { FFindingStorage = false; });
    if (auto* parent = dynamic_cast<const TfrxBaseForm*>(Parent()))
        return parent->GetPreferencesStorage(aDefault);
    if (auto* owner = dynamic_cast<const TfrxBaseForm*>(Owner()))
        return owner->GetPreferencesStorage(aDefault);
    return nullptr;
}

void TfrxBaseForm::LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) {
    if (!storage)
        return;
    const String section = GetFormSectionName();
    // Falls back to the default storage when the main one has no section for this form.
    const TCustomIniFile* ini = defaultStorage && !storage->SectionExists(section) ? defaultStorage : storage;
    if (ini->ReadBool(section, u"Maximized", false)) {
        SetWindowState(wsMaximized);
    } else {
        const int ppi = CurrentFormPPI();
        // Size is always stored in 96-based units. The position is rescaled only when the form's
        // density differs from the screen's. A value equal to the current one is left unscaled, so
        // a missing key keeps the present bounds.
        const bool placeScaled = ppi != ScreenPPI();
        auto read = [&](const char16_t* key, int current, bool scale) {
            const int value = ini->ReadInteger(section, key, current);
            return scale && value != current ? Scaled(value, ppi, 96) : value;
        };
        int left = Left(), top = Top(), width = Width(), height = Height();
        if (FPreferences.Contains(frPtFormPos)) {
            left = read(u"Left", left, placeScaled);
            top = read(u"Top", top, placeScaled);
        }
        if (FPreferences.Contains(frPtFormSize)) {
            width = read(u"Width", width, true);
            height = read(u"Height", height, true);
        }
        const auto screen = Screen();
        // Bounds are applied only if the top-left or bottom-right corner lies on a monitor, so a
        // form is not placed off every screen.
        if (screen->MonitorFromPoint(TPoint{left, top}) ||
            screen->MonitorFromPoint(TPoint{left + width - 1, top + height - 1}))
            SetBounds(left, top, width, height);
    }
    if (FPreferences.Contains(frPtFormDockInfo)) {
        const String hostName = ini->ReadString(section, u"Dock5", String());
        if (!hostName.empty() && Owner())
            if (auto* host = dynamic_cast<TWinControl*>(Owner()->FindComponent(hostName));
                host && !ContainsControl(host))
                SetParent(host);
    }
    if (FPreferences.Contains(frPtFormVisibility))
        SetVisible(ini->ReadBool(section, u"Visible", true));
}

void TfrxBaseForm::SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile*) {
    if (!storage)
        return;
    const String section = GetFormSectionName();
    storage->WriteInteger(section, u"Left", Left());
    storage->WriteInteger(section, u"Top", Top());
    storage->WriteBool(section, u"Maximized", WindowState() == wsMaximized);
    storage->WriteBool(section, u"Visible", Visible());
    storage->WriteString(section, u"Dock5", Parent() ? Parent()->Name() : String());
    const int ppi = CurrentFormPPI();
    // Stores the size at 96: a width of 600 at 144 is written as 400. The position is written
    // unscaled.
    storage->WriteInteger(section, u"Width", Scaled(Width(), 96, ppi));
    storage->WriteInteger(section, u"Height", Scaled(Height(), 96, ppi));
}

// ---- Lending controls ------------------------------------------------------------------------

void TfrxBaseForm::HostControls(TWinControl* host) {
    if (!host)
        return;
    // Collects the direct children without duplicates. Repeated hosting keeps the list unique, and
    // the free notifications let Notification drop controls freed while lent.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* control = Controls(i);
        if (std::find(FHostedControls.begin(), FHostedControls.end(), control) == FHostedControls.end())
            FHostedControls.push_back(control);
    }
    for (TControl* control : FHostedControls) {
        control->FreeNotification(this);
        control->SetParent(host);
    }
    ProcessPreferences(frPaLoad);
    DoBeforeShow();
    if (OnShow)
        OnShow(this);
}

void TfrxBaseForm::UnhostControls(TModalResult modalResult) {
    SetModalResult(modalResult);
    // The list is emptied before reparenting, so a notification during the moves does not alter
    // the loop's copy.
    const std::vector<TControl*> controls = std::exchange(FHostedControls, {});
    for (TControl* control : controls) {
        control->RemoveFreeNotification(this);
        control->SetParent(this);
    }
    if (OnHide)
        OnHide(this);
}

void TfrxBaseForm::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation == opRemove)
        std::erase(FHostedControls, component);
}

void TfrxBaseForm::TranslateCaptions() {
    ForEachControl(
        *this,
        [](TControl* control) {
            // A positive Tag is taken as a resource string id, clamped to the int range.
            if (control->Tag() > 0)
                control->SetText(frxResourceText(int(std::min<std::intptr_t>(control->Tag(), INT32_MAX))));
        },
        [](const TWinControl&) { return true; });
}

std::unique_ptr<TfrxDragDockObject> TfrxDockForm::DoStartDock() {
    return std::make_unique<TfrxDragDockObject>(this);
}

// Position, size and custom data are handled; visibility and docking are not.
TfrxPreferencesTypes TfrxBaseLoadSavePrefForm::GetDefaultPreferences() const {
    return TfrxPreferencesTypes{frPtFormPos, frPtFormSize, frPtFormCustom};
}

} // namespace vgl
