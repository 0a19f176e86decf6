/*
 * Registers the menu classes' published properties and keeps a tree of menu items. Each item holds
 * its sub-items in a vector and a pointer to its parent, and a menu holds one root item whose
 * FMenu points back to it. Insert takes an item from its old parent and refuses to create a cycle.
 * Delete, Clear and the destructor free items. Choices arrive through Click, either directly or
 * through TMenu::IsShortCut, which searches the tree depth first; a linked action's state is
 * copied into the item.
 */
#include "platform/controls/menus.h"

#include <algorithm>

#include "platform/controls/actions.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TMenuItem) {
    using T = TMenuItem;
    b.Property(u"AutoCheck", &T::AutoCheck, &T::SetAutoCheck).Default(false);
    b.Property(u"Caption", &T::Caption, &T::SetCaption);
    b.Property(u"Checked", &T::Checked, &T::SetChecked).Default(false);
    b.Property(u"Default", &T::Default, &T::SetDefault).Default(false);
    b.Property(u"Enabled", &T::Enabled, &T::SetEnabled).Default(true);
    b.Property(u"GroupIndex", &T::GroupIndex, &T::SetGroupIndex).Default(0);
    b.Property(u"Hint", &T::Hint, &T::SetHint);
    b.Property(u"ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
    b.Property(u"RadioItem", &T::RadioItem, &T::SetRadioItem).Default(false);
    b.Property(u"ShortCut", &T::ShortCut, &T::SetShortCut).Type(ShortCutTypeInfo()).Default(0);
    b.Property(u"Visible", &T::Visible, &T::SetVisible).Default(true);
    b.Property(u"OnClick", &T::OnClick).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
VGL_DEFINE_CLASS(TMenu) {}
VGL_DEFINE_CLASS(TMainMenu) {}
VGL_DEFINE_CLASS(TPopupMenu) {
    b.Property(u"AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(true);
    b.Property(u"OnPopup", &TPopupMenu::OnPopup).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}

// ---- TMenuItem -------------------------------------------------------------------------------

TMenuItem::~TMenuItem() {
    // Drops the action link before anything else. Clear then frees the sub-items; Delete removes
    // each one before freeing it, so a sub-item's destructor finds FParent null and leaves this
    // vector alone.
    SetAction(nullptr);
    Clear();
    if (FParent)
        FParent->Remove(this);
}

void TMenuItem::SetChecked(bool value) {
    if (value == FChecked)
        return;
    FChecked = value;
    // Radio rules apply only when checking, and only to siblings under the same parent with the
    // same GroupIndex. Siblings' FChecked is written directly, so no recursion happens. Example:
    // with three radio items in group 1, checking the second clears the first and the third.
    if (value && FRadioItem && FParent)
        for (TMenuItem* sibling : FParent->FItems)
            if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex)
                sibling->FChecked = false;
}

void TMenuItem::SetAction(TAction* value) {
    if (TAction::Relink(FAction, value, this))
        ActionChanged();
}

void TMenuItem::ActionChanged() {
    if (!FAction)
        return;
    FCaption = FAction->Caption();
    FHint = FAction->Hint();
    FEnabled = FAction->Enabled();
    FVisible = FAction->Visible();
    FImageIndex = FAction->ImageIndex();
    FShortCut = FAction->ShortCut();
    FAutoCheck = FAction->AutoCheck();
    // Checked goes through SetChecked, unlike the other fields, so radio siblings are unchecked as
    // well.
    SetChecked(FAction->Checked());
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FItems[size_t(index)];
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item)
        return;
    // Walks from this item up through every ancestor, so inserting this item or any item above it
    // throws instead of forming a loop. An item that is already a direct child does not throw; it
    // is moved.
    for (const TMenuItem* p = this; p; p = p->FParent)
        if (p == item)
            throw EInvalidOperation(u"Menu item inserted twice");
    if (item->FParent)
        item->FParent->Remove(item);
    // Count is read after the Remove above, so moving a child within this same list clamps against
    // the shortened list. Example: with 3 items, moving one to index 3 lands it at index 2.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item) {
    auto at = std::find(FItems.begin(), FItems.end(), item);
    // Removing an item that is not a direct child does nothing.
    if (at == FItems.end())
        return;
    FItems.erase(at);
    item->FParent = nullptr;
}

void TMenuItem::Delete(int index) {
    // Items throws on a bad index before anything is removed or freed.
    TMenuItem* item = Items(index);
    Remove(item);
    delete item; // sub-items are freed with their parent; an owner lets go as it goes
}

void TMenuItem::Clear() {
    // Deleting from the end means no erase has to shift the remaining items.
    while (!FItems.empty())
        Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    auto at = std::find(FItems.begin(), FItems.end(), item);
    return at == FItems.end() ? -1 : int(at - FItems.begin());
}

TMenuItem* TMenuItem::Find(StringView caption) const {
    // Drops every '&', so "&File" and "File" compare equal. Only direct sub-items are searched,
    // and the first match wins.
    const auto plain = [](StringView s) {
        String r;
        for (char16_t c : s)
            if (c != u'&')
                r += c;
        return r;
    };
    const String wanted = plain(caption);
    for (TMenuItem* item : FItems)
        if (SameText(plain(item->FCaption), wanted))
            return item;
    return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* root = this;
    // FMenu is set only on a menu's root item, so an item in a tree that no menu owns yields null.
    while (root->FParent)
        root = root->FParent;
    return root->FMenu;
}

void TMenuItem::Click() {
    if (!FEnabled)
        return;
    // The item's own toggle is skipped when the linked action has AutoCheck set itself.
    if (FAutoCheck && !(FAction && FAction->AutoCheck()))
        SetChecked(!FChecked);
    // OnClick takes precedence; the action runs only when OnClick is unassigned.
    if (OnClick)
        FireEvent(OnClick, this);
    else if (FAction)
        FAction->Execute();
}

// ---- Menus -----------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(new TMenuItem(this)) {
    // The root item is created with the menu as its owner. FMenu is the back link that
    // GetParentMenu follows.
    FItems->FMenu = this;
}

TMenu::~TMenu() {
    // Clears the back link so the root item does not point at a menu being destroyed.
    FItems->FMenu = nullptr;
}

namespace {

// Pre-order search. A hidden item is skipped together with its whole subtree. A disabled item
// still matches and ends the search.
TMenuItem* FindShortCut(TMenuItem& parent, TShortCut shortCut) {
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible())
            continue;
        if (item->ShortCut() == shortCut)
            return item;
        if (TMenuItem* found = FindShortCut(*item, shortCut))
            return found;
    }
    return nullptr;
}

} // namespace

bool TMenu::IsShortCut(TShortCut shortCut) {
    // scNone never matches, so items with no short cut are never clicked this way.
    if (shortCut == scNone)
        return false;
    TMenuItem* item = FindShortCut(*FItems, shortCut);
    // A disabled first match returns false; it is not passed over for a later item.
    if (!item || !item->Enabled())
        return false;
    item->Click();
    return true;
}

void TPopupMenu::Popup(TPoint screenPoint) {
    FPopupPoint = screenPoint;
    FireEvent(OnPopup, this);
}

} // namespace vgl
