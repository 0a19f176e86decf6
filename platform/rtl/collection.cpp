/*
 * Keeps an ordered vector of owned item pointers and each item's back pointer in step: every entry
 * into or out of a collection goes through InsertItem and RemoveItem, which update both sides,
 * notify, and report a change. Freeing an item removes it through its destructor, so Delete and
 * Clear only notify cnDeleting and delete. BeginUpdate and EndUpdate keep a counter that holds
 * back Update until the outermost EndUpdate.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

VGL_DEFINE_CLASS(TCollectionItem) {}
VGL_DEFINE_CLASS(TCollection) {}

void TCollection::TallyHeap(THeapTally& tally) const {
    TPersistent::TallyHeap(tally);
    tally.AddVector(FItems);
    for (const TCollectionItem* item : FItems)
        tally.AddOwned(item);
}
VGL_DEFINE_CLASS(TOwnedCollection) {}

// ---- TCollectionItem ----------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) {
    // The class check of SetCollection cannot run here: the object is not yet of its final class.
    if (collection)
        collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
    if (FCollection)
        FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == FCollection)
        return;
    // The class check runs before the item leaves its old collection, so a rejected move changes
    // nothing.
    if (collection && !InheritsFrom(collection->ItemClass()))
        throw EListError(u"Invalid item class %s", {ClassName()});
    if (FCollection)
        FCollection->RemoveItem(this);
    if (collection)
        collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!FCollection)
        return -1;
    auto& items = FCollection->FItems;
    // Linear search; an item with a collection is always in its vector, so the result is a valid
    // position.
    return int(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
    int cur = Index();
    if (cur < 0 || cur == index)
        return;
    auto& items = FCollection->FItems;
    if (index < 0 || index >= int(items.size()))
        throw EListError(u"List index out of bounds (%d)", {index});
    // Erase, then insert at the target: moving the item at 0 to 2 in [a,b,c] gives [b,c,a].
    items.erase(items.begin() + cur);
    items.insert(items.begin() + index, this);
    Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const {
    return FCollection;
}

String TCollectionItem::GetDisplayName() const {
    return ClassName();
}

String TCollectionItem::GetNamePath() const {
    if (FCollection)
        return FCollection->GetNamePath() + u"[" + ToString(std::to_string(Index())) + u"]";
    return ClassName();
}

void TCollectionItem::Changed(bool allItems) {
    if (FCollection && FCollection->FUpdateCount == 0)
        FCollection->Update(allItems ? nullptr : this);
}

// ---- TCollection --------------------------------------------------------------------------

TCollection::TCollection(TClass itemClass) : FItemClass(itemClass) {
    if (!itemClass || !itemClass->InheritsFrom(&TCollectionItem::StaticClassInfo()))
        throw EInvalidOperation(u"A collection needs a collection item class");
}

TCollection::~TCollection() {
    FUpdateCount = 1; // no Update calls while the items go
    // Clear's own BeginUpdate and EndUpdate then go from 2 to 1, so EndUpdate never calls Changed.
    Clear();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    return FItems[size_t(index)];
}

TCollectionItem* TCollection::Add() {
    std::unique_ptr<TObject> obj = FItemClass->Create();
    auto* item = dynamic_cast<TCollectionItem*>(obj.get());
    if (!item)
        throw EListError(u"Invalid item class %s", {FItemClass->Name()});
    // If SetCollection raises, obj still owns the new object and frees it.
    item->SetCollection(this);
    obj.release(); // the collection holds it now
    return item;
}

TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    TCollectionItem* item = Add();
    // SetIndex moves it from the end; with index equal to the old Count it is already there and
    // SetIndex returns without a change.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index) {
    TCollectionItem* item = Items(index);
    // Deleting the item runs its destructor, which removes it through RemoveItem with
    // cnExtracting.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear() {
    if (FItems.empty())
        return;
    BeginUpdate();
    while (!FItems.empty()) {
        // Last first, so each erase from the vector moves no other entry.
        TCollectionItem* item = FItems.back();
        Notify(item, cnDeleting);
        delete item;
    }
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == id)
            return item;
    return nullptr;
}

void TCollection::BeginUpdate() {
    ++FUpdateCount;
}

void TCollection::EndUpdate() {
    // An unmatched EndUpdate at zero does nothing; only the step back to zero calls Changed.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

void TCollection::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TCollection*>(source);
    if (!other)
        return TPersistent::Assign(source);
    // Without this check Clear would empty the source before its items are copied.
    if (other == this)
        return;
    BeginUpdate();
    // EndUpdate runs even when an item's Assign raises, so the counter stays balanced.
    const TScopeExit endUpdate([&] { EndUpdate(); });
    Clear();
    for (TCollectionItem* item : other->FItems)
        Add()->Assign(item);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed(TCollectionItem* item) {
    if (FUpdateCount == 0)
        Update(item);
}

void TCollection::InsertItem(TCollectionItem* item) {
    FItems.push_back(item);
    item->FCollection = this;
    // IDs come from a counter that only grows, so an ID freed by removal is never given again,
    // even to an item that returns.
    item->FID = FNextID++;
    Notify(item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    // Notifies before the item leaves, while it is still in FItems and Index still finds it.
    Notify(item, cnExtracting);
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it != FItems.end())
        FItems.erase(it);
    item->FCollection = nullptr;
    Changed();
}

} // namespace vgl
