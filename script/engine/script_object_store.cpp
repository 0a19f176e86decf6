#include "script/engine/script_object_store.h"

#include <utility>

namespace vgl {

TObject* TfsObjectStore::Add(std::unique_ptr<TObject> obj) {
    TObject* raw = obj.get();
    if (!raw)
        return nullptr;
    if (const auto at = FAt.find(raw); at != FAt.end()) {
        if (FItems[at->second].Alive()) {
            (void)obj.release(); // held already, and owned once
            return raw;
        }
        // A freed object's entry: the new object at its address is another.
        FItems[at->second].Drop();
        FItems[at->second] = THeld();
        FAt.erase(at);
    }
    std::shared_ptr<TObjectLink> link = raw->Identity();
    // Room first, so that nothing fails once the store holds the object.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(FItems.empty() ? 8 : FItems.size() * 2);
    FAt.emplace(raw, FItems.size());
    FItems.push_back(THeld{std::move(obj), std::move(link)});
    return raw;
}

std::unordered_map<const TObject*, std::size_t>::iterator TfsObjectStore::Find(const TObject* obj) {
    const auto at = obj ? FAt.find(obj) : FAt.end();
    if (at == FAt.end() || FItems[at->second].Alive())
        return at;
    FItems[at->second].Drop();
    FItems[at->second] = THeld();
    FAt.erase(at);
    return FAt.end();
}

bool TfsObjectStore::Holds(const TObject* obj) const {
    const auto at = obj ? FAt.find(obj) : FAt.end();
    return at != FAt.end() && FItems[at->second].Alive();
}

std::unique_ptr<TObject> TfsObjectStore::Take(const TObject* obj) {
    const auto at = Find(obj);
    if (at == FAt.end())
        return nullptr;
    std::unique_ptr<TObject> taken = std::move(FItems[at->second].Object);
    FItems[at->second] = THeld();
    FAt.erase(at);
    while (!FItems.empty() && !FItems.back().Object)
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
        THeld last = std::move(FItems.back());
        FItems.pop_back();
        if (!last.Object)
            continue;
        FAt.erase(last.Object.get());
        if (!last.Alive())
            last.Drop();
        last.Object.reset();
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
        if (!FItems[from].Object)
            continue;
        if (!FItems[from].Alive()) {
            FAt.erase(FItems[from].Object.get());
            FItems[from].Drop();
            FItems[from] = THeld();
            continue;
        }
        if (to != from) {
            FItems[to] = std::move(FItems[from]);
            FAt[FItems[to].Object.get()] = to;
        }
        ++to;
    }
    FItems.resize(to);
}

} // namespace vgl
