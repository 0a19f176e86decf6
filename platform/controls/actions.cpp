/*
 * Actions share one command's caption and state among the controls and menu items linked to them.
 * Every setter that changes a value calls Changed, which passes the new state to each linked
 * client through its ActionChanged. Clients link through Relink, which maintains each action's
 * client list. An action joins a TActionList through SetActionList, and the list uses its members
 * for grouped checking and short-cut dispatch. Destroying either side clears the other's pointer
 * to it.
 */
#include "platform/controls/actions.h"

#include <algorithm>

#include "platform/controls/control.h"
#include "platform/controls/menus.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TAction) {
    using T = TAction;
    b.Property(u"AutoCheck", &T::AutoCheck, &T::SetAutoCheck).Default(false);
    b.Property(u"Caption", &T::Caption, &T::SetCaption);
    b.Property(u"Checked", &T::Checked, &T::SetChecked).Default(false);
    b.Property(u"Enabled", &T::Enabled, &T::SetEnabled).Default(true);
    b.Property(u"GroupIndex", &T::GroupIndex, &T::SetGroupIndex).Default(0);
    b.Property(u"Hint", &T::Hint, &T::SetHint);
    b.Property(u"ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
    b.Property(u"ShortCut", &T::ShortCut, &T::SetShortCut).Type(ShortCutTypeInfo()).Default(0);
    b.Property(u"Visible", &T::Visible, &T::SetVisible).Default(true);
    b.Property(u"OnExecute", &T::OnExecute).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnUpdate", &T::OnUpdate).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
VGL_DEFINE_CLASS(TActionList) {}

TAction::~TAction() {
    SetActionList(nullptr);
    // The clients are moved out first, so any call back into this action during their
    // SetAction(nullptr) finds an empty list rather than the one being walked.
    const std::vector<TComponent*> clients = std::move(FClients);
    FClients.clear();
    for (TComponent* client : clients) {
        if (auto* control = dynamic_cast<TControl*>(client))
            control->SetAction(nullptr);
        else if (auto* item = dynamic_cast<TMenuItem*>(client))
            item->SetAction(nullptr);
    }
}

void TAction::SetCaption(const String& value) {
    if (value != FCaption) {
        FCaption = value;
        Changed();
    }
}

void TAction::SetHint(const String& value) {
    if (value != FHint) {
        FHint = value;
        Changed();
    }
}

void TAction::SetEnabled(bool value) {
    if (value != FEnabled) {
        FEnabled = value;
        Changed();
    }
}

void TAction::SetVisible(bool value) {
    if (value != FVisible) {
        FVisible = value;
        Changed();
    }
}

void TAction::SetChecked(bool value) {
    if (value == FChecked)
        return;
    FChecked = value;
    // Only checking spreads to the group. With A and B in group 1 of one list, checking B unchecks
    // A, and A's clients hear of it before B's. The recursive SetChecked(false) returns at once on
    // actions that are already unchecked.
    if (value && FGroupIndex > 0 && FActionList)
        for (TAction* other : FActionList->FActions)
            if (other != this && other->FGroupIndex == FGroupIndex)
                other->SetChecked(false);
    Changed();
}

void TAction::SetImageIndex(int value) {
    if (value != FImageIndex) {
        FImageIndex = value;
        Changed();
    }
}

void TAction::SetShortCut(TShortCut value) {
    if (value != FShortCut) {
        FShortCut = value;
        Changed();
    }
}

void TAction::SetActionList(TActionList* list) {
    if (list == FActionList)
        return;
    if (FActionList)
        std::erase(FActionList->FActions, this);
    FActionList = list;
    if (list)
        list->FActions.push_back(this);
}

bool TAction::Execute() {
    if (!FEnabled)
        return false;
    // The toggle happens even without an OnExecute handler, in which case Execute still returns
    // false.
    if (FAutoCheck)
        SetChecked(!FChecked);
    if (!OnExecute)
        return false;
    FireEvent(OnExecute, this);
    return true;
}

bool TAction::Update() {
    if (!OnUpdate)
        return false;
    FireEvent(OnUpdate, this);
    return true;
}

void TAction::RegisterClient(TComponent* client) {
    // Null and repeated clients are ignored, so each client hears each change once.
    if (client && std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TAction::UnregisterClient(TComponent* client) {
    std::erase(FClients, client);
}

bool TAction::Relink(TAction*& link, TAction* value, TComponent* client) {
    if (link == value)
        return false;
    if (link)
        link->UnregisterClient(client);
    link = value;
    if (value)
        value->RegisterClient(client);
    return value != nullptr;
}

void TAction::Changed() {
    // A client may unlink itself while it takes the new values.
    for (TComponent* client : std::vector<TComponent*>(FClients)) {
        // The loop walks a copy of the list; a client dropped by an earlier client's ActionChanged
        // is skipped.
        if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
            continue;
        if (auto* control = dynamic_cast<TControl*>(client))
            control->ActionChanged();
        else if (auto* item = dynamic_cast<TMenuItem*>(client))
            item->ActionChanged();
    }
}

TActionList::~TActionList() {
    // The actions outlive the list because their owner frees them, so their back pointer is
    // cleared. This stops a later SetActionList or action destructor from touching the freed list.
    for (TAction* action : FActions)
        action->FActionList = nullptr;
}

TAction* TActionList::Actions(int index) const {
    if (index < 0 || index >= ActionCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FActions[size_t(index)];
}

bool TActionList::IsShortCut(TShortCut shortCut) {
    if (shortCut == scNone)
        return false;
    // Only the first action with this short cut counts. Its OnUpdate runs first so it can disable
    // the action, and a disabled action ends the search with false. A copy of the list is walked
    // because handlers may change the list.
    for (TAction* action : std::vector<TAction*>(FActions))
        if (action->ShortCut() == shortCut) {
            action->Update();
            if (!action->Enabled())
                return false;
            action->Execute();
            return true;
        }
    return false;
}

} // namespace vgl
