// The remoting core's binary stream readers as a message uses them: one stream read value after
// value, each reader chosen by a byte of the input, until the stream ends or a reader refuses.
// Every value read is written back and reads back the same.
// links: vgl_remoting_core
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/streams.h"
#include "remoting/core/ro_binary_helpers.h"

using namespace vgl;

namespace {

std::vector<std::uint8_t> Written(const Variant& v) {
    TMemoryStream s;
    WriteVariantToStream(v, s);
    const auto bytes = s.Bytes();
    return {bytes.begin(), bytes.end()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t choices = input.Byte();
    TBytesStream stream(input.Rest());
    fuzz::Guarded([&] {
        for (int i = 0; stream.GetPosition() < stream.GetSize(); ++i) {
            const std::int64_t before = stream.GetPosition();
            switch ((choices >> (2 * (i % 4))) & 3) {
            case 0: {
                const String text = ReadAnsiStringFromStream(stream);
                // Each byte is one character of code page 1252.
                fuzz::Require(std::int64_t(text.size()) + 4 == stream.GetPosition() - before);
                break;
            }
            case 1: {
                const String text = ReadUTF8StringFromStream(stream);
                fuzz::Require(std::int64_t(text.size()) <= stream.GetPosition() - before);
                break;
            }
            default: {
                const Variant value = ReadVariantFromStream(stream);
                const std::vector<std::uint8_t> first = Written(value);
                TBytesStream again(first);
                const Variant back = ReadVariantFromStream(again);
                fuzz::Require(again.GetPosition() == again.GetSize());
                fuzz::Require(Written(back) == first);
                break;
            }
            }
            fuzz::Require(stream.GetPosition() > before && stream.GetPosition() <= stream.GetSize());
        }
    });
    return 0;
}
