#pragma once
// Menus and menu items. Nothing is shown: a popup menu's Popup fires OnPopup and remembers where
// it opened, and a user's choice is a call to the item's Click. An item frees its sub-items with
// itself, as on the platform.

#include <vector>

#include "platform/controls/control_types.h"
#include "platform/rtl/component.h"

namespace vgl {

class TAction;
class TImageList;
class TMenu;

class TMenuItem : public TComponent {
    VGL_CLASS(TMenuItem, TComponent)
    explicit TMenuItem(TComponent* owner) : TComponent(owner) {}
    /// Frees its sub-items and leaves its parent item.
    ~TMenuItem() override;

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value) { FCaption = value; }
    /// A separator: the caption "-".
    bool IsLine() const { return FCaption == u"-"; }
    const String& Hint() const { return FHint; }
    void SetHint(const String& value) { FHint = value; }
    bool Checked() const { return FChecked; }
    /// Checking a radio item unchecks the radio items of the same group under the same parent.
    void SetChecked(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool value) { FRadioItem = value; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value) { FGroupIndex = value; }
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool value) { FDefault = value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { FImageIndex = value; }
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut value) { FShortCut = value; }

    TAction* Action() const { return FAction; }
    /// Links the item to an action: it takes the action's caption, hint, state, image and short
    /// cut now and whenever they change; a click without OnClick executes the action.
    void SetAction(TAction* value);
    void ActionChanged();

    // ---- Sub-items ----------------------------------------------------------------------
    int Count() const { return int(FItems.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return FParent; }
    /// Appends `item` (taking it from a parent it had). Raises EInvalidOperation "Menu item
    /// inserted twice" for an item that contains this one.
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    /// Takes the item out without freeing it.
    void Remove(TMenuItem* item);
    /// Frees the sub-item at `index`.
    void Delete(int index);
    /// Frees every sub-item.
    void Clear();
    int IndexOf(const TMenuItem* item) const;
    /// The sub-item of that caption (ASCII case-insensitive, "&" ignored), or none.
    TMenuItem* Find(StringView caption) const;
    /// The menu whose root this item is (through the parents), or none.
    TMenu* GetParentMenu() const;

    /// The user chose the item: AutoCheck toggles Checked, then OnClick, or the action when
    /// OnClick is not assigned. Nothing for a disabled item.
    virtual void Click();

    TNotifyEvent OnClick;

private:
    friend class TMenu;
    String FCaption;
    String FHint;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    bool FRadioItem = false;
    bool FAutoCheck = false;
    bool FDefault = false;
    int FGroupIndex = 0;
    int FImageIndex = -1;
    TShortCut FShortCut = scNone;
    TAction* FAction = nullptr;
    TMenuItem* FParent = nullptr;
    TMenu* FMenu = nullptr; // set on a menu's root item
    std::vector<TMenuItem*> FItems;
};

class TMenu : public TComponent {
    VGL_CLASS(TMenu, TComponent)
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    /// The root item: the menu's items are its sub-items.
    TMenuItem& Items() { return *FItems; }
    const TMenuItem& Items() const { return *FItems; }
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* value) { FImages = value; }
    /// Clicks the enabled, visible item with that short cut (depth first); true when one exists.
    bool IsShortCut(TShortCut shortCut);

private:
    TMenuItem* FItems; // owned through the component tree
    TImageList* FImages = nullptr;
};

class TMainMenu : public TMenu {
    VGL_CLASS(TMainMenu, TMenu)
    explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
};

class TPopupMenu : public TMenu {
    VGL_CLASS(TPopupMenu, TMenu)
    explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
    /// Opens the menu at a screen point: fires OnPopup and remembers the point. Nothing is
    /// shown; the items are chosen by calls.
    virtual void Popup(TPoint screenPoint);
    TPoint PopupPoint() const { return FPopupPoint; }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool value) { FAutoPopup = value; }
    TNotifyEvent OnPopup;

private:
    TPoint FPopupPoint{-1, -1};
    bool FAutoPopup = true;
};

} // namespace vgl
