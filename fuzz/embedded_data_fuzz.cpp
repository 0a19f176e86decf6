// The stored form of embedded data (the label module's data kept inside its stored forms): any
// bytes read as the component's stored properties. What loads saves, and what it saves loads
// back to the same held data and saves to the same bytes.
// links: vgl_labels
#include <vector>

#include "fuzz/fuzz_input.h"
#include "labels/embedded_data.h"
#include "platform/rtl/streams.h"

using namespace vgl;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Held(TDataEmbedded& d) {
    const auto span = d.Data().Bytes();
    return Bytes(span.begin(), span.end());
}

Bytes Saved(TDataEmbedded& d) {
    TMemoryStream stream;
    d.SaveToStream(stream);
    const auto span = stream.Bytes();
    return Bytes(span.begin(), span.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool loaded = false;
    Bytes held, saved;
    fuzz::Guarded([&] {
        TDataEmbedded d(nullptr);
        TBytesStream stream(std::span<const std::uint8_t>(data, size));
        d.LoadFromStream(stream);
        held = Held(d);
        saved = Saved(d);
        loaded = true;
    });
    if (!loaded)
        return 0;
    TDataEmbedded again(nullptr);
    try {
        TBytesStream stream(saved);
        again.LoadFromStream(stream);
    } catch (const Exception&) {
        fuzz::Require(false); // the writer made something its reader refuses
    }
    fuzz::Require(Held(again) == held);
    fuzz::Require(Saved(again) == saved);
    return 0;
}
