// Metafile records read one after another from any bytes, each asked for the size its own head
// says, and the same bytes copied as records: what is accepted holds exactly that many bytes,
// and nothing is read past the input.
// links: vgl_report_export
#include "fuzz/fuzz_input.h"
#include "platform/rtl/streams.h"
#include "report/export/enh_meta_obj.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    fuzz::Guarded([&] {
        TMemoryStream stream;
        stream.WriteBuffer(data, std::int64_t(size));
        stream.SetPosition(0);
        while (stream.GetPosition() + 8 <= stream.GetSize()) {
            const std::int64_t at = stream.GetPosition();
            const std::uint32_t recordSize = std::uint32_t(data[at + 4]) | std::uint32_t(data[at + 5]) << 8 |
                                             std::uint32_t(data[at + 6]) << 16 | std::uint32_t(data[at + 7]) << 24;
            TEnhMetaObj record(stream, recordSize);
            fuzz::Require(record.Size() == recordSize && stream.GetPosition() == at + recordSize);
        }
    });
    for (std::size_t at = 0; at < size; at += 4)
        fuzz::Guarded([&] {
            const auto record = TEnhMetaObj::CreateRec(bytes.subspan(at));
            fuzz::Require(record->Size() <= size - at && record->Size() >= 8 && record->Size() % 4 == 0);
        });
    return 0;
}
