#pragma once
// Actions: a command with its caption, state and short cut, shared by the controls and menu
// items linked to it. A change of the action reaches every linked client; executing runs
// OnExecute.

#include <vector>

#include "platform/controls/control_types.h"
#include "platform/rtl/component.h"

namespace vgl {

class TActionList;
class TImageList;

class TAction : public TComponent {
    VGL_CLASS(TAction, TComponent)
    friend class TActionList;
    explicit TAction(TComponent* owner) : TComponent(owner) {}
    /// Unlinks its clients and leaves its action list.
    ~TAction() override;

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value);
    const String& Hint() const { return FHint; }
    void SetHint(const String& value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    /// Checking an action of a group (GroupIndex > 0) unchecks the others of its list's group.
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut value);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value) { FGroupIndex = value; }
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }

    TActionList* ActionList() const { return FActionList; }
    /// Moves the action into `list` (last) or out of any.
    void SetActionList(TActionList* list);

    /// Runs the action: nothing for a disabled one (false); AutoCheck toggles Checked; then
    /// OnExecute. True when a handler ran.
    virtual bool Execute();
    /// Fires OnUpdate (which sets the state); true when there is one.
    virtual bool Update();

    /// Links (unlinks) a control or menu item; called by their SetAction.
    void RegisterClient(TComponent* client);
    void UnregisterClient(TComponent* client);
    /// Moves `client`'s link from the action in `link` to `value` (either may be none); true when
    /// the client now links to another action, whose values it then takes.
    static bool Relink(TAction*& link, TAction* value, TComponent* client);

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

private:
    void Changed();

    String FCaption;
    String FHint;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    bool FAutoCheck = false;
    int FImageIndex = -1;
    int FGroupIndex = 0;
    TShortCut FShortCut = scNone;
    TActionList* FActionList = nullptr;
    std::vector<TComponent*> FClients; // controls and menu items linked to the action
};

class TActionList : public TComponent {
    VGL_CLASS(TActionList, TComponent)
    explicit TActionList(TComponent* owner) : TComponent(owner) {}
    /// Lets go of its actions (their owner frees them).
    ~TActionList() override;
    int ActionCount() const { return int(FActions.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..ActionCount-1.
    TAction* Actions(int index) const;
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* value) { FImages = value; }
    /// Executes the enabled action with that short cut; true when one exists.
    bool IsShortCut(TShortCut shortCut);

private:
    friend class TAction;
    std::vector<TAction*> FActions;
    TImageList* FImages = nullptr;
};

} // namespace vgl
