#include "script/engine/script_object_store.h"

#include <utility>

namespace vgl {

TObject* TfsObjectStore::Add(std::unique_ptr<TObject> obj) {
    TObject* raw = obj.get();
    if (!raw)
        return nullptr;
    // Room first, so that nothing fails once the store holds the object.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(FItems.empty() ? 8 : FItems.size() * 2);
    const auto [at, added] = FAt.emplace(raw, FItems.size());
    if (!added) {
        (void)obj.release(); // held already, and owned once
        return raw;
    }
    FItems.push_back(std::move(obj));
    return raw;
}

std::unique_ptr<TObject> TfsObjectStore::Take(const TObject* obj) {
    const auto at = obj ? FAt.find(obj) : FAt.end();
    if (at == FAt.end())
        return nullptr;
    std::unique_ptr<TObject> taken = std::move(FItems[at->second]);
    FAt.erase(at);
    while (!FItems.empty() && !FItems.back())
        FItems.pop_back();
    if (FItems.size() >= 64 && FItems.size() >= 2 * FAt.size())
        Compact();
    return taken;
}

bool TfsObjectStore::Free(const TObject* obj) {
    std::unique_ptr<TObject> gone = Take(obj);
    if (!gone)
        return false;
    gone.reset();
    return true;
}

void TfsObjectStore::Clear() {
    while (!FItems.empty()) {
        std::unique_ptr<TObject> last = std::move(FItems.back());
        FItems.pop_back();
        if (!last)
            continue;
        FAt.erase(last.get());
        last.reset();
    }
    FAt.clear();
}

std::size_t TfsObjectStore::TableBytes() const {
    // A node of the map holds a link, the key and the position in a block of malloc's smallest
    // size (32 bytes with its header); a bucket is one pointer.
    constexpr std::size_t kNodeBytes = 32;
    return FItems.capacity() * sizeof(FItems[0]) + FAt.size() * kNodeBytes + FAt.bucket_count() * sizeof(void*);
}

void TfsObjectStore::Compact() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < FItems.size(); ++from) {
        if (!FItems[from])
            continue;
        if (to != from) {
            FItems[to] = std::move(FItems[from]);
            FAt[FItems[to].get()] = to;
        }
        ++to;
    }
    FItems.resize(to);
}

} // namespace vgl
