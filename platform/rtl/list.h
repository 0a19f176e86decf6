#pragma once
// TList: a list of object references that owns nothing.

#include <memory>
#include <vector>

#include "platform/rtl/object.h"

namespace vgl {

/// Each entry keeps its object's identity (TObject::Identity) rather than its address, so an
/// entry whose object was freed reads as nil: never as freed memory, nor as an object made later
/// at the same address.
class TList : public TObject {
    VGL_CLASS(TList, TObject)

    TList() = default;

    int Count() const { return int(FItems.size()); }
    /// Appends `item` (nil allowed); the index it got.
    int Add(TObject* item);
    void Clear() { FItems.clear(); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
    void Delete(int index);
    /// Index of the first entry that reads as `item`, -1 when none.
    int IndexOf(const TObject* item) const;
    /// Inserts at 0..Count; EListError outside.
    void Insert(int index, TObject* item);
    /// Removes the first entry that reads as `item`; the index it had, -1 when none.
    int Remove(const TObject* item);
    /// The object of the entry: nil for nil and for an object freed since. EListError outside
    /// 0..Count-1.
    TObject* Get(int index) const;
    void Put(int index, TObject* item);
    /// Its slots (the objects are not its own).
    void TallyHeap(THeapTally& tally) const override;

private:
    void CheckIndex(int index) const;
    static std::shared_ptr<TObjectLink> Entry(const TObject* item) { return item ? item->Identity() : nullptr; }
    static TObject* Read(const std::shared_ptr<TObjectLink>& entry) {
        return entry ? entry->Object.load(std::memory_order_acquire) : nullptr;
    }
    std::vector<std::shared_ptr<TObjectLink>> FItems;
};

} // namespace vgl
