#pragma once
// CachedCast: dynamic_cast for casts asked again and again of objects of the same few classes.

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "platform/rtl/recent_table.h"

namespace vgl {

/// dynamic_cast<T*>(obj); none for none. The cast of an object depends only on its dynamic type
/// and on where `obj` lies in it, so the adjustment found once is kept in a small table of each
/// thread's recent types (one table per pair of types) and reused without walking the type's
/// bases again. The table has room for 128 (on the heap, made at a thread's first cast): with 32,
/// the classes of the sub-objects a report writer saves, cast in turn, missed about every second
/// time in one program and seldom in another, as the layout of each put their type records into
/// the same pairs or not.
template <class T, class Source> T* CachedCast(Source* obj) {
    if (!obj)
        return nullptr;
    struct TKey {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t From = 0; // obj's place in the complete object
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(RecentHash(Type), std::uint64_t(From)); }
    };
    thread_local TRecentTable<TKey, std::ptrdiff_t, 7> recent; // the result's place, or -1 for none
    // Loops cast objects of one class in a row (the memos of a band): the last answer is asked
    // first. No key of a real object has a null type, so the empty one never answers.
    thread_local struct {
        TKey Key;
        std::ptrdiff_t To = -1;
    } last;
    auto* top = static_cast<const volatile char*>(dynamic_cast<const volatile void*>(obj));
    const TKey key{&typeid(*obj), reinterpret_cast<const volatile char*>(obj) - top};
    std::ptrdiff_t to = last.To;
    if (!(last.Key == key)) {
        to = recent.Get(key, [&] {
            T* result = dynamic_cast<T*>(obj);
            return result ? reinterpret_cast<const volatile char*>(result) - top : std::ptrdiff_t(-1);
        });
        last.Key = key;
        last.To = to;
    }
    return to < 0 ? nullptr : reinterpret_cast<T*>(const_cast<char*>(top) + to);
}

} // namespace vgl
