#include "platform/rtl/document_opener.h"

#include <mutex>
#include <utility>

namespace vgl {

namespace {

struct TOpenerSlot {
    std::mutex Mutex;
    TDocumentOpener Opener;
};

TOpenerSlot& OpenerSlot() {
    static TOpenerSlot slot;
    return slot;
}

} // namespace

TDocumentOpener SetDocumentOpener(TDocumentOpener opener) {
    TOpenerSlot& slot = OpenerSlot();
    std::lock_guard<std::mutex> guard(slot.Mutex);
    std::swap(slot.Opener, opener);
    return opener;
}

bool OpenDocument(const String& document) {
    TDocumentOpener opener;
    {
        TOpenerSlot& slot = OpenerSlot();
        std::lock_guard<std::mutex> guard(slot.Mutex);
        opener = slot.Opener;
    }
    // Called outside the lock: an opener may take its time or install another one.
    if (!opener)
        return false;
    opener(document);
    return true;
}

} // namespace vgl
