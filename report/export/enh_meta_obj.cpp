/*
 * Reads enhanced-metafile records into TEnhMetaObj objects, checking their sizes, and builds a
 * fixed table of stock objects as records of its own. A record's bytes are kept in FP. Both the
 * stream constructor and CreateRec require a size of at least 8, a multiple of 4, within the bytes
 * available, before copying anything. Word then bounds-checks each later read. The stock table is
 * assembled with TRecordBytes on the first call to StockEnhMetaObj, which accepts either a plain
 * number or a number with the stock bit set.
 */
#include "report/export/enh_meta_obj.h"

#include <algorithm>
#include <array>

#include "platform/graphics/color.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

constexpr std::uint32_t MinRecordSize = 8; // the type and the size

// Does no bounds check; every caller has already ensured that offset + 4 lies within bytes.
std::uint32_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// A record size that cannot frame a record of the bytes at hand raises.
void CheckRecordSize(std::int64_t size, std::int64_t available) {
    // The comparison is in 64 bits, so a 32-bit size near 4 GB is compared at its full value.
    if (size < MinRecordSize || size % 4 != 0)
        throw EReadError(u"Invalid metafile record size " + IntToStr(size));
    if (size > available)
        throw EReadError(u"Metafile record of " + IntToStr(size) + u" bytes where " + IntToStr(available) +
                         u" are left");
}

} // namespace

TEnhMetaObj::TEnhMetaObj(TStream& Stream, std::int64_t Size) {
    // Clamped to 0 when the position lies past the end, so any size then fails the check.
    const std::int64_t available = std::max<std::int64_t>(0, Stream.GetSize() - Stream.GetPosition());
    CheckRecordSize(Size, available);
    FP.resize(std::size_t(Size));
    Stream.ReadBuffer(FP.data(), Size);
    // The record's own size field at offset 4 must agree with Size. Since Size is at least 8, this
    // read is in range.
    if (ReadWord(FP, 4) != std::uint64_t(Size))
        throw EReadError(u"Metafile record of " + IntToStr(Size) + u" bytes says it has " + UIntToStr(ReadWord(FP, 4)));
}

std::unique_ptr<TEnhMetaObj> TEnhMetaObj::CreateRec(std::span<const std::uint8_t> EMR) {
    // Eight bytes are needed to read the type and the size field.
    if (EMR.size() < MinRecordSize)
        throw EReadError(u"Metafile record of " + IntToStr(std::int64_t(EMR.size())) + u" bytes has no size");
    const std::uint32_t size = ReadWord(EMR, 4);
    CheckRecordSize(size, std::int64_t(EMR.size()));
    // Only size bytes are copied; any bytes after them are left to later records.
    return std::unique_ptr<TEnhMetaObj>(new TEnhMetaObj(std::vector<std::uint8_t>(EMR.begin(), EMR.begin() + size)));
}

std::uint32_t TEnhMetaObj::Word(std::size_t offset) const {
    // Two tests, so that offset + 4 is never computed and cannot overflow. For example, 8 bytes
    // allow offsets 0 to 4, and offset 5 leaves only 3.
    if (offset > FP.size() || FP.size() - offset < 4)
        throw ERangeError(u"Metafile record word at " + UIntToStr(offset) + u" is past its " + UIntToStr(FP.size()) +
                          u" bytes");
    return ReadWord(FP, offset);
}

// ---- Stock objects ----------------------------------------------------------------------------

namespace {

constexpr std::uint32_t EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_CREATEPALETTE = 49,
                        EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr std::uint32_t BS_SOLID = 0, BS_NULL = 1, PS_SOLID = 0, PS_NULL = 5;
constexpr std::uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, OEM_CHARSET = 255;
// Stock handles carry this bit; StockEnhMetaObj clears it again.
constexpr std::uint32_t StockHandle = 0x80000000u;

// A record being built: its type, its size and the object's handle first.
class TRecordBytes {
public:
    // The vector starts zeroed, so every field not Put stays 0.
    TRecordBytes(std::uint32_t type, std::uint32_t size, std::uint32_t number) : FBytes(size) {
        Put(0, type);
        Put(4, size);
        Put(8, StockHandle | number);
    }
    // Little-endian, with no bounds check: offset + 4 must not exceed the record size.
    void Put(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            FBytes[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
    void PutByte(std::size_t offset, std::uint8_t value) { FBytes[offset] = value; }
    std::vector<std::uint8_t> Take() { return std::move(FBytes); }

private:
    std::vector<std::uint8_t> FBytes;
};

std::vector<std::uint8_t> Brush(std::uint32_t number, std::uint32_t style, TColor color) {
    // 24 bytes: type, size, handle, style at 12, colour at 16, and hatch at 20 left 0.
    TRecordBytes r(EMR_CREATEBRUSHINDIRECT, 24, number);
    r.Put(12, style);
    r.Put(16, std::uint32_t(color));
    return r.Take(); // hatch 0
}

std::vector<std::uint8_t> Pen(std::uint32_t number, std::uint32_t style, TColor color) {
    // 28 bytes: style at 12, width at 16 and 20, colour at 24.
    TRecordBytes r(EMR_CREATEPEN, 28, number);
    r.Put(12, style);
    r.Put(16, 1); // width 1 (its y unused)
    r.Put(24, std::uint32_t(color));
    return r.Take();
}

std::vector<std::uint8_t> Font(std::uint32_t number, const char16_t* face, std::uint8_t charset) {
    // 332 bytes: height at 12, weight at 28, charset as byte 35, and a UTF-16 little-endian face
    // name from 40.
    TRecordBytes r(EMR_EXTCREATEFONTINDIRECTW, 332, number);
    r.Put(12, 12);  // height
    r.Put(28, 400); // weight
    r.PutByte(35, charset);
    // The face name: at most 31 characters and the closing 0 in its 32 places.
    std::size_t at = 40;
    // at < 102 stops after 31 characters (offsets 40 to 100), and the zeroed bytes after them
    // supply the terminator.
    for (const char16_t* c = face; *c && at < 40 + 62; ++c, at += 2) {
        r.PutByte(at, std::uint8_t(*c & 0xFF));
        r.PutByte(at + 1, std::uint8_t(*c >> 8));
    }
    return r.Take();
}

// The default palette: the twenty distinct standard colours in the order of their names.
constexpr std::array<TColor, 20> DefaultPalette = {
    clBlack, clMaroon, clGreen, clOlive,   clNavy, clPurple, clTeal,       clGray,    clSilver, clRed,
    clLime,  clYellow, clBlue,  clFuchsia, clAqua, clWhite,  clMoneyGreen, clSkyBlue, clCream,  clMedGray};

std::vector<std::uint8_t> Palette(std::uint32_t number) {
    // 16 header bytes plus 4 per entry: 96 bytes for 20 colours.
    TRecordBytes r(EMR_CREATEPALETTE, 16 + 4 * std::uint32_t(DefaultPalette.size()), number);
    r.Put(12, 0x300 | std::uint32_t(DefaultPalette.size()) << 16); // version, then the count
    for (std::size_t i = 0; i < DefaultPalette.size(); ++i) {
        const TColor c = DefaultPalette[i];
        // Each entry is red, green, blue, then a flag byte left 0.
        r.PutByte(16 + 4 * i, std::uint8_t(GetRValue(c)));
        r.PutByte(17 + 4 * i, std::uint8_t(GetGValue(c)));
        r.PutByte(18 + 4 * i, std::uint8_t(GetBValue(c)));
    }
    return r.Take();
}

} // namespace

struct TStockEnhMetaObjs {
    std::array<std::unique_ptr<TEnhMetaObj>, StockEnhMetaObjCount> Objects;

    // Slot 9 is never filled, so it stays null.
    TStockEnhMetaObjs() {
        // number indexes Objects directly, so it must be below StockEnhMetaObjCount.
        const auto set = [this](std::uint32_t number, std::vector<std::uint8_t> bytes) {
            Objects[number].reset(new TEnhMetaObj(std::move(bytes)));
        };
        set(0, Brush(0, BS_SOLID, clWhite));
        set(1, Brush(1, BS_SOLID, RGB(192, 192, 192)));
        set(2, Brush(2, BS_SOLID, RGB(128, 128, 128)));
        set(3, Brush(3, BS_SOLID, RGB(64, 64, 64)));
        set(4, Brush(4, BS_SOLID, clBlack));
        set(5, Brush(5, BS_NULL, clBlack));
        set(6, Pen(6, PS_SOLID, clWhite));
        set(7, Pen(7, PS_SOLID, clBlack));
        set(8, Pen(8, PS_NULL, clBlack));
        set(10, Font(10, u"Terminal", OEM_CHARSET));
        set(11, Font(11, u"Courier", ANSI_CHARSET));
        set(12, Font(12, u"Serif", ANSI_CHARSET));
        set(13, Font(13, u"System", ANSI_CHARSET));
        set(14, Font(14, u"System", ANSI_CHARSET));
        set(15, Palette(15));
        set(16, Font(16, u"Fixedsys", ANSI_CHARSET));
        set(17, Font(17, u"Serif", DEFAULT_CHARSET));
        set(18, Brush(18, BS_SOLID, clWhite));
        set(19, Pen(19, PS_SOLID, clBlack));
    }
};

const TEnhMetaObj* StockEnhMetaObj(std::uint32_t numberOrHandle) {
    // A function-local static, built on the first call and kept for the rest of the program.
    static const TStockEnhMetaObjs table;
    // Clearing the stock bit makes 0x80000007 and 7 give the same object. Numbers out of range,
    // and the empty slot 9, give nullptr.
    const std::uint32_t number = numberOrHandle & ~StockHandle;
    return number < StockEnhMetaObjCount ? table.Objects[number].get() : nullptr;
}

} // namespace vgl
