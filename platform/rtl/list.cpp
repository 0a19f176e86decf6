#include "platform/rtl/list.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TList) {}

namespace {

// The block of an identity: the link and its shared count (std::make_shared).
constexpr std::size_t kLinkBlock = sizeof(TObjectLink) + 2 * sizeof(void*);

} // namespace

void TList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (%d)", {index});
}

void TList::TallyHeap(THeapTally& tally) const {
    TObject::TallyHeap(tally);
    tally.AddVector(FItems);
    // The identity of a live object is the object's own; one whose object is gone is the list's.
    for (const std::shared_ptr<TObjectLink>& entry : FItems)
        if (entry && !Read(entry))
            tally.AddBlock(kLinkBlock);
}

int TList::Add(TObject* item) {
    FItems.push_back(Entry(item));
    return Count() - 1;
}

void TList::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

int TList::IndexOf(const TObject* item) const {
    for (int i = 0; i < Count(); ++i)
        if (Read(FItems[size_t(i)]) == item)
            return i;
    return -1;
}

void TList::Insert(int index, TObject* item) {
    if (index < 0 || index > Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    FItems.insert(FItems.begin() + index, Entry(item));
}

int TList::Remove(const TObject* item) {
    const int index = IndexOf(item);
    if (index >= 0)
        FItems.erase(FItems.begin() + index);
    return index;
}

TObject* TList::Get(int index) const {
    CheckIndex(index);
    return Read(FItems[size_t(index)]);
}

void TList::Put(int index, TObject* item) {
    CheckIndex(index);
    FItems[size_t(index)] = Entry(item);
}

} // namespace vgl
