#pragma once
// A stream over memory that is no memory stream and lends no memory: a reader that takes a faster
// road for memory streams takes its general one for this, so the two can be held against each
// other on the same bytes.

#include <cstdint>
#include <span>

#include "platform/rtl/streams.h"

namespace vgl::test {

class TStreamedMemory : public TStream {
public:
    explicit TStreamedMemory(std::span<const std::uint8_t> bytes = {}) : FBytes(bytes) {}
    std::int64_t Read(void* buffer, std::int64_t count) override { return FBytes.Read(buffer, count); }
    std::int64_t Write(const void* buffer, std::int64_t count) override { return FBytes.Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FBytes.Seek(offset, origin); }

private:
    TBytesStream FBytes;
};

} // namespace vgl::test
