#include "platform/rtl/component.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_ENUM(TComponentStateItem, u"csLoading", u"csReading", u"csWriting", u"csDestroying", u"csDesigning",
                u"csAncestor", u"csInline")
VGL_DEFINE_SET(TComponentState, TComponentStateItem)

const TypeInfo& ComponentNameTypeInfo() {
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<String>{}), u"TComponentName");
    return info;
}

VGL_DEFINE_CLASS(TComponent) {
    b.Property(u"Name", &TComponent::FName, &TComponent::SetName).Type(ComponentNameTypeInfo()).Stored(false);
    b.Property(u"Tag", &TComponent::FTag, &TComponent::SetTag).Default(0);
}

bool IsValidIdent(StringView ident) {
    return !ident.empty() && IsIdentStart(ident[0]) && std::all_of(ident.begin() + 1, ident.end(), IsIdentChar);
}

namespace {

// The free-notification lists of components that a process-wide look-up links across threads (a
// data set of the application's data module, made on the main thread, bound by the reports of
// worker threads) are changed from several threads at once: each list is guarded by one of a
// fixed set of locks chosen by the component's address. A link touches two lists and takes both
// locks, in the set's order.
class TNotifyLocks {
public:
    std::mutex& Of(const TComponent* c) {
        const auto bits = reinterpret_cast<std::uintptr_t>(c);
        return FLocks[(bits >> 4 ^ bits >> 12) % FLocks.size()].Mutex;
    }

private:
    struct alignas(64) TPadded {
        std::mutex Mutex;
    };
    std::array<TPadded, 64> FLocks;
};

TNotifyLocks& NotifyLocks() {
    static TNotifyLocks locks;
    return locks;
}

// Holds the locks of two components' lists (one lock when both share it).
class TPairLock {
public:
    TPairLock(const TComponent* a, const TComponent* b) {
        std::mutex* first = &NotifyLocks().Of(a);
        std::mutex* second = &NotifyLocks().Of(b);
        if (std::less<std::mutex*>()(second, first))
            std::swap(first, second);
        FFirst = std::unique_lock(*first);
        if (second != first)
            FSecond = std::unique_lock(*second);
    }

private:
    std::unique_lock<std::mutex> FFirst, FSecond;
};

} // namespace

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

void TComponent::TallyHeap(THeapTally& tally) const {
    TPersistent::TallyHeap(tally);
    tally.AddText(FName);
    tally.AddVector(FComponents);
    tally.AddVector(FNewsChildren);
    {
        const std::lock_guard lock(NotifyLocks().Of(this));
        tally.AddVector(FFreeNotifies);
    }
    tally.AddBlock(FNames.HeapBytes());
    for (const TComponent* component : FComponents)
        tally.AddOwned(component);
}

TComponent::~TComponent() {
    // Partners and owned components may hold Variants naming this component: from here on they
    // read as freed.
    ReleaseIdentity();
    FComponentState.Include(csDestroying);
    // Partners are told last-linked first; each one's Notification unlinks it. The lists are
    // changed under their locks, a partner is told without them.
    for (;;) {
        TComponent* partner = nullptr;
        {
            std::unique_lock lock(NotifyLocks().Of(this));
            if (FFreeNotifies.empty())
                break;
            partner = FFreeNotifies.back();
            FFreeNotifies.pop_back();
        }
        partner->RemoveNotification(this);
        partner->Notification(this, opRemove);
    }
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        Remove(child);
        delete child;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const String& newName) {
    if (FName == newName)
        return;
    if (!newName.empty() && !IsValidIdent(newName))
        throw EComponentError(u"'%s' is not a valid component name", {newName});
    if (FOwner)
        FOwner->ValidateRename(this, FName, newName);
    else
        ValidateRename(nullptr, FName, newName);
    if (FOwner)
        FOwner->UnindexName(this, FName);
    FName = newName;
    if (FOwner)
        FOwner->IndexName(this);
}

void TComponent::ValidateRename(TComponent* component, StringView curName, StringView newName) const {
    if (component && !SameText(curName, newName) && component->FOwner == this) {
        TComponent* other = FindComponent(newName);
        if (other && other != component)
            throw EComponentError(u"A component named %s already exists", {newName});
    }
}

void TComponent::UpdateComponentState(TComponentStateItem item, bool on) {
    if (on)
        FComponentState.Include(item);
    else
        FComponentState.Exclude(item);
}

void TComponent::SetDesigning(bool value) {
    UpdateComponentState(csDesigning, value);
    for (TComponent* c : FComponents)
        c->SetDesigning(value);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError(u"List index out of bounds (%d)", {index});
    return FComponents[size_t(index)];
}

namespace {

/// The key of a name in an owner's index: names equal by SameText share it.
std::uint64_t NameKey(StringView name) {
    return AsciiFoldedHash(name);
}

} // namespace

TComponent* TComponent::FindComponent(StringView name) const {
    if (name.empty())
        return nullptr;
    // Equal keys may hold other names: the first in the list of those named so is the answer.
    TComponent* found = nullptr;
    FNames.ForEach(NameKey(name), [&](TComponent* c) {
        if (SameText(c->FName, name) && (!found || c->FIndex < found->FIndex))
            found = c;
    });
    return found;
}

void TComponent::IndexName(TComponent* component) {
    if (!component->FName.empty())
        FNames.Add(NameKey(component->FName), component);
}

void TComponent::UnindexName(TComponent* component, StringView name) {
    if (!name.empty())
        FNames.Remove(NameKey(name), component);
}

void TComponentNameIndex::Add(std::uint64_t key, TComponent* component) {
    if ((FCount + 1) * 2 > FSlots.size()) {
        std::vector<Slot> old = std::move(FSlots);
        FSlots.assign(old.empty() ? 16 : old.size() * 2, Slot());
        FCount = 0;
        for (const Slot& slot : old)
            if (slot.Item)
                Add(slot.Key, slot.Item);
    }
    const size_t mask = FSlots.size() - 1;
    size_t i = size_t(key) & mask;
    while (FSlots[i].Item)
        i = (i + 1) & mask;
    FSlots[i] = {key, component};
    ++FCount;
}

void TComponentNameIndex::Remove(std::uint64_t key, TComponent* component) {
    if (FSlots.empty())
        return;
    const size_t mask = FSlots.size() - 1;
    size_t i = size_t(key) & mask;
    while (FSlots[i].Item && !(FSlots[i].Key == key && FSlots[i].Item == component))
        i = (i + 1) & mask;
    if (!FSlots[i].Item)
        return;
    // Backward-shift deletion: move up every later entry of the run whose home lies at or before
    // the freed slot, so no probe sequence is broken and no marker is needed.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; FSlots[j].Item; j = (j + 1) & mask) {
        const size_t home = size_t(FSlots[j].Key) & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            FSlots[hole] = FSlots[j];
            hole = j;
        }
    }
    FSlots[hole] = Slot();
    --FCount;
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->FOwner == this)
        return;
    if (component == this)
        throw EComponentError(u"A component cannot own itself");
    for (const TComponent* o = this; o; o = o->FOwner)
        if (o == component)
            throw EComponentError(u"A component cannot own its owner");
    if (!component->FName.empty() && FindComponent(component->FName))
        throw EComponentError(u"A component named %s already exists", {component->FName});
    if (component->FOwner)
        component->FOwner->RemoveComponent(component);
    Insert(component);
    Notification(component, opInsert);
}

void TComponent::SetComponentIndex(int index) {
    if (!FOwner)
        return;
    std::vector<TComponent*>& list = FOwner->FComponents;
    index = std::clamp(index, 0, int(list.size()) - 1);
    const int from = FIndex;
    if (index == from)
        return;
    list.erase(list.begin() + from);
    list.insert(list.begin() + index, this);
    for (int i = std::min(from, index); i <= std::max(from, index); ++i)
        list[size_t(i)]->FIndex = i;
    // The children to tell stay in list order.
    std::vector<TComponent*>& news = FOwner->FNewsChildren;
    if (std::find(news.begin(), news.end(), this) != news.end()) {
        std::stable_sort(news.begin(), news.end(),
                         [](const TComponent* a, const TComponent* b) { return a->FIndex < b->FIndex; });
        ++FOwner->FNewsChanges;
    }
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->FOwner != this)
        return;
    Notification(component, opRemove);
    Remove(component);
}

void TComponent::Insert(TComponent* component) {
    component->FIndex = int(FComponents.size());
    FComponents.push_back(component);
    component->FOwner = this;
    IndexName(component);
    if (component->NeedsNews()) {
        const bool before = NeedsNews();
        FNewsChildren.push_back(component);
        ++FNewsChanges;
        NewsNeedChanged(before);
    }
}

void TComponent::Remove(TComponent* component) {
    if (component->FOwner != this)
        return;
    const int index = component->FIndex;
    if (index >= 0 && index < ComponentCount() && FComponents[size_t(index)] == component) {
        // Removal from the end (an owner freeing its children, last first) moves nothing.
        FComponents.erase(FComponents.begin() + index);
        for (size_t i = size_t(index); i < FComponents.size(); ++i)
            FComponents[i]->FIndex = int(i);
    }
    UnindexName(component, component->FName);
    auto it = std::find(FNewsChildren.begin(), FNewsChildren.end(), component);
    if (it != FNewsChildren.end()) {
        const bool before = NeedsNews();
        FNewsChildren.erase(it);
        ++FNewsChanges;
        NewsNeedChanged(before);
    }
    component->FOwner = nullptr;
    component->FIndex = -1;
}

void TComponent::RequestInsertRemoveNews(bool on) {
    const bool before = NeedsNews();
    FWantsNews = on;
    NewsNeedChanged(before);
}

void TComponent::NewsNeedChanged(bool before) {
    const bool now = NeedsNews();
    if (now == before || !FOwner)
        return;
    TComponent* owner = FOwner;
    const bool ownerBefore = owner->NeedsNews();
    auto& list = owner->FNewsChildren;
    if (now) {
        auto at = std::lower_bound(list.begin(), list.end(), FIndex,
                                   [](const TComponent* c, int index) { return c->FIndex < index; });
        list.insert(at, this);
    } else {
        list.erase(std::find(list.begin(), list.end(), this));
    }
    ++owner->FNewsChanges;
    owner->NewsNeedChanged(ownerBefore);
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this)
        return;
    const TPairLock lock(this, component);
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) != FFreeNotifies.end())
        return;
    FFreeNotifies.push_back(component);
    auto& theirs = component->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end())
        theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component)
        return;
    RemoveNotification(component);
    component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
    const std::lock_guard lock(NotifyLocks().Of(this));
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component);
    if (it != FFreeNotifies.end())
        FFreeNotifies.erase(it);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component)
        RemoveFreeNotification(component);
    if (FComponentState.Contains(csDestroying) || (operation == opInsert && FComponentState.Contains(csLoading)))
        return;
    // Only the owned components that asked (or own one that did) are told, last first. A child
    // may free siblings while it is told: walk a copy, and only once the list has changed look
    // each further child up before telling it.
    if (FNewsChildren.empty())
        return;
    std::vector<TComponent*> children = FNewsChildren;
    const std::uint64_t changes = FNewsChanges;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (FNewsChanges == changes ||
            std::find(FNewsChildren.begin(), FNewsChildren.end(), *it) != FNewsChildren.end())
            (*it)->Notification(component, operation);
}

void TComponent::Loaded() {
    UpdateComponentState(csLoading, false);
}

} // namespace vgl
