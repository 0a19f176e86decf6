#pragma once
// What objects hold on the heap, for memory budgets: a script run counts the objects it made with
// everything they hold (script/engine/script_limits.h).
//
// A class that holds more than its own block says what in TObject::TallyHeap: the texts, buffers
// and blocks it holds itself, the objects it owns in blocks of their own (AddOwned: their block
// and what they hold) and the objects that are part of it (AddPart: what they hold). The tally
// walks owned objects from a list, not by recursion, so that a deep tree of owned components
// cannot exhaust the stack. What an object only refers to (the objects of a list that does not
// own them, a control's parent, a shared picture) is not its own and is left out. The figures are
// what the blocks take from malloc, headers included, so that a budget compares with the memory a
// process really spends.

#include <cstddef>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/ustring.h"

namespace vgl {

class Variant;

class THeapTally {
public:
    /// Bytes held on the heap that the caller has figured whole.
    void Add(std::size_t bytes) { FTotal += bytes; }
    /// A block of `bytes` of its own (nothing for none), with malloc's header and rounding.
    void AddBlock(std::size_t bytes) {
        if (bytes > 0)
            FTotal += BlockBytes(bytes);
    }
    /// The element block of a vector (its capacity).
    template <class V> void AddVector(const V& v) { AddBlock(v.capacity() * sizeof(typename V::value_type)); }
    /// The block of a text; nothing for a short text kept inside the String itself.
    void AddText(const String& text);
    /// What a Variant's text, array or other payload takes.
    void AddVariant(const Variant& value);
    /// An owned object in a block of its own, made with new: the block and what the object holds.
    void AddOwned(const TObject* obj) {
        if (obj)
            FPending.push_back({obj, true});
    }
    /// An owned object that is part of another object's block (a member): what it holds.
    void AddPart(const TObject& obj) { FPending.push_back({&obj, false}); }
    /// The total, after walking every object handed in.
    std::size_t Total();

    /// What malloc takes for a block of `bytes`: its header and its rounding to 16 bytes.
    static std::size_t BlockBytes(std::size_t bytes) { return (bytes + 8 + 15) & ~std::size_t(15); }
    /// What the block of an object made with new takes (malloc's own size of it and its header).
    static std::size_t ObjectBlockBytes(const TObject& obj);

private:
    struct Pending {
        const TObject* Object;
        bool Block;
    };
    std::size_t FTotal = 0;
    std::vector<Pending> FPending;
};

/// What `obj` holds on the heap besides its own block, with everything it owns.
std::size_t HeapHeldBy(const TObject& obj);

} // namespace vgl
