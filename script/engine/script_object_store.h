#pragma once
// The objects a script made and the objects its modules keep on its behalf: finding one, taking
// it out and freeing it cost the same however many there are, and the ones left go last made
// first (a later object may refer to an earlier one). An object that something else freed (a
// form a close action released) is no longer held: the store frees it no second time and never
// reads it, and an object made later at its address is another.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtl/object.h"

namespace vgl {

/// Objects held in the order they came, each found by its address.
class TfsObjectStore {
public:
    TfsObjectStore() = default;
    /// Frees what is left (Clear).
    ~TfsObjectStore() { Clear(); }
    TfsObjectStore(const TfsObjectStore&) = delete;
    TfsObjectStore& operator=(const TfsObjectStore&) = delete;

    /// Takes `obj` over; the object itself.
    TObject* Add(std::unique_ptr<TObject> obj);
    /// Whether the store holds `obj`.
    bool Holds(const TObject* obj) const;
    /// Hands `obj` back to the caller; none when the store does not hold it.
    std::unique_ptr<TObject> Take(const TObject* obj);
    /// Frees `obj`; false when the store does not hold it. The store no longer holds it while
    /// its destructor runs.
    bool Free(const TObject* obj);
    /// Frees every object, the last added first; each is out of the store while it goes.
    void Clear();
    /// The objects held, those freed elsewhere since they came among them until the store next
    /// looks at them.
    std::size_t Count() const { return FAt.size(); }
    /// Calls `f` with each object held, in the order they came.
    template <class F> void ForEach(F&& f) const {
        for (const THeld& held : FItems)
            if (held.Alive())
                f(held.Object.get());
    }
    /// The heap bytes of the store's own tables (not of the objects).
    std::size_t TableBytes() const;
    /// What the tables grow by with each object added at most, room to grow included (an entry of
    /// the list and its room, a node of the map and two buckets): the count a run's memory budget
    /// takes for the entry before the object is added.
    static constexpr std::size_t kEntryBytes = 2 * 24 + 32 + 2 * 8;

private:
    struct THeld {
        std::unique_ptr<TObject> Object;
        // Its identity: cleared when the object is freed, by the store or elsewhere.
        std::shared_ptr<TObjectLink> Link;
        bool Alive() const { return Object && Link->Object.load(std::memory_order_acquire) == Object.get(); }
        // Lets go of an object freed elsewhere without freeing it again.
        void Drop() { (void)Object.release(); }
    };
    static_assert(2 * sizeof(THeld) + 32 + 2 * sizeof(void*) <= kEntryBytes);

    // Closes up the holes that taken objects left, once they are as many as the objects held.
    void Compact();
    // The entry of `obj`, when the store holds it alive; an entry of a freed object at that
    // address goes.
    std::unordered_map<const TObject*, std::size_t>::iterator Find(const TObject* obj);

    // In the order of adding; a taken object leaves a hole (none) until the next compaction.
    std::vector<THeld> FItems;
    std::unordered_map<const TObject*, std::size_t> FAt;
};

} // namespace vgl
