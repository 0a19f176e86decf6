#pragma once
// TEnhMetaObj: one enhanced-metafile record as an owned copy of its bytes, read from a stream or
// copied from a record at hand, and the records that stand for the stock objects.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/rtl/streams.h"

namespace vgl {

class TEnhMetaObj {
public:
    /// Reads one record of `Size` bytes at the stream's position. Raises EReadError without
    /// reading anything when Size is below 8, not a multiple of 4 or more than the stream holds
    /// after its position, and after reading when the record's own size field (its second 32-bit
    /// word) is not Size.
    TEnhMetaObj(TStream& Stream, std::int64_t Size);
    /// Copies the record at the start of `EMR`, whose size is its own second 32-bit word; the
    /// same EReadError when fewer than 8 bytes are given, or that size is below 8, not a
    /// multiple of 4 or beyond the bytes given.
    static std::unique_ptr<TEnhMetaObj> CreateRec(std::span<const std::uint8_t> EMR);

    /// The record's bytes: type, size, then its parameters (little-endian words).
    std::span<const std::uint8_t> P() const { return FP; }
    std::uint32_t RecordType() const { return Word(0); }
    std::uint32_t Size() const { return std::uint32_t(FP.size()); }
    /// The 32-bit word at byte `offset` of the record; raises ERangeError past its end.
    std::uint32_t Word(std::size_t offset) const;

private:
    explicit TEnhMetaObj(std::vector<std::uint8_t> bytes) : FP(std::move(bytes)) {}
    friend struct TStockEnhMetaObjs;
    std::vector<std::uint8_t> FP;
};

/// The number of stock-object slots: 0 to 19.
inline constexpr std::uint32_t StockEnhMetaObjCount = 20;
/// The record standing for a stock object, found by its number (0 to 19) or by its handle, the
/// number with the high bit set: brushes 0 to 5 and 18, pens 6 to 8 and 19, fonts 10 to 14, 16
/// and 17, the default palette 15. Slot 9 has no record, and nothing else has one either: both
/// give nullptr. The table is built once, at first use, and read-only after that.
const TEnhMetaObj* StockEnhMetaObj(std::uint32_t numberOrHandle);

} // namespace vgl
