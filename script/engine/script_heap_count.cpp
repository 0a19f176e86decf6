/*
 * Adds a value's heap payload to a running total and walks nested arrays with an explicit stack.
 * Counted skips payloads already seen, and Add descends only into arrays that are newly counted.
 */
#include "script/engine/script_heap_count.h"

namespace vgl {

bool TfsHeapCount::Counted(const Variant& value) {
    const void* id = VarPayloadId(value);
    if (!id)
        return false;
    const std::size_t bytes = VarPayloadBytes(value);
    // Arrays are remembered at any size, so a shared array is counted and walked only once.
    if ((bytes >= kRemembered || value.IsArray()) && !FSeen.insert(id).second)
        return false;
    FTotal += bytes;
    return true;
}

void TfsHeapCount::Add(const Variant& value) {
    if (!Counted(value) || !value.IsArray())
        return;
    FWork.push_back({VarArrayElements(value), 0});
    while (!FWork.empty()) {
        Frame& top = FWork.back();
        if (top.Next == top.Elements.size()) {
            FWork.pop_back();
            continue;
        }
        const Variant& element = top.Elements[top.Next++];
        if (Counted(element) && element.IsArray())
            FWork.push_back({VarArrayElements(element), 0});
    }
}

} // namespace vgl
