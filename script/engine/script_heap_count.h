#pragma once
// Sums what scripts hold on the heap for the memory budget of a run: the values of their
// variables (a value shared by several variables or array elements counts once) and the objects
// they made.

#include <cstddef>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/rtl/variant.h"

namespace vgl {

class TfsHeapCount {
public:
    /// A value with everything it holds: a text's characters, an array's slots and elements.
    void Add(const Variant& value);
    /// Bytes counted as they are (an object, a frame).
    void AddBytes(std::size_t bytes) { FTotal += bytes; }
    std::size_t Total() const { return FTotal; }

private:
    // Counts the payload of `value` unless it was counted before; true when it is new.
    bool Counted(const Variant& value);

    std::size_t FTotal = 0;
    // The arrays being walked, innermost last, with the next element to look at: the walk goes
    // as deep as arrays nest, without recursion.
    struct Frame {
        std::span<const Variant> Elements;
        std::size_t Next = 0;
    };
    std::vector<Frame> FWork;
    // Payloads counted so far. Small ones are not remembered: a value shared many times that is
    // smaller than this counts once per holder, which keeps the set small.
    static constexpr std::size_t kRemembered = 512;
    std::unordered_set<const void*> FSeen;
};

} // namespace vgl
