/*
 * Implements the heap tally: texts count only beyond the small-string buffer, and Total drains the
 * pending list of owned objects.
 */
#include "platform/rtl/heap_tally.h"

#include <malloc.h>

#include "platform/rtl/variant.h"

namespace vgl {

void THeapTally::AddText(const String& text) {
    // A short text lives in the String's own bytes (its small-string buffer).
    if (text.capacity() > String().capacity())
        AddBlock((text.capacity() + 1) * sizeof(Char));
}

void THeapTally::AddVariant(const Variant& value) {
    Add(VarPayloadBytes(value));
}

std::size_t THeapTally::ObjectBlockBytes(const TObject& obj) {
    // dynamic_cast to const void* gives the start of the most-derived object, the address new
    // returned, which malloc_usable_size needs; 8 covers the header.
    return malloc_usable_size(const_cast<void*>(dynamic_cast<const void*>(&obj))) + 8;
}

std::size_t THeapTally::Total() {
    // Each pass pops the last entry and lets that object tally itself, which may push more
    // entries; the loop ends once none is left.
    while (!FPending.empty()) {
        const Pending next = FPending.back();
        FPending.pop_back();
        if (next.Block)
            FTotal += ObjectBlockBytes(*next.Object);
        next.Object->TallyHeap(*this);
    }
    return FTotal;
}

std::size_t HeapHeldBy(const TObject& obj) {
    THeapTally tally;
    obj.TallyHeap(tally);
    return tally.Total();
}

} // namespace vgl
