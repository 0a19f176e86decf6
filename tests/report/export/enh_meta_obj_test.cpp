// Metafile record objects: the stock table against its committed form, and records read from
// streams and copied from bytes, with the sizes that cannot frame a record refused.

#include "report/export/enh_meta_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A record of the type whose size field says `sizeField`, `length` bytes long in all.
Bytes Record(std::uint32_t type, std::uint32_t sizeField, std::size_t length) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = std::uint8_t(i * 7 + 1);
    for (int i = 0; i < 4 && std::size_t(i) < length; ++i)
        b[std::size_t(i)] = std::uint8_t(type >> (8 * i));
    for (int i = 0; i < 4 && std::size_t(4 + i) < length; ++i)
        b[std::size_t(4 + i)] = std::uint8_t(sizeField >> (8 * i));
    return b;
}

struct TStockRow {
    int Number;
    std::uint32_t Type, Size;
    std::uint32_t Style;  // brushes and pens
    std::uint32_t Color;  // brushes and pens: 0x00bbggrr
    const char* Face;     // fonts
    std::uint8_t Charset; // fonts
};

// The committed table: number, record type, size, style, colour, face name, character set.
const TStockRow StockTable[] = {
    {0, 39, 24, 0, 0xFFFFFF, nullptr, 0},  {1, 39, 24, 0, 0xC0C0C0, nullptr, 0}, {2, 39, 24, 0, 0x808080, nullptr, 0},
    {3, 39, 24, 0, 0x404040, nullptr, 0},  {4, 39, 24, 0, 0x000000, nullptr, 0}, {5, 39, 24, 1, 0x000000, nullptr, 0},
    {6, 38, 28, 0, 0xFFFFFF, nullptr, 0},  {7, 38, 28, 0, 0x000000, nullptr, 0}, {8, 38, 28, 5, 0x000000, nullptr, 0},
    {10, 82, 332, 0, 0, "Terminal", 255},  {11, 82, 332, 0, 0, "Courier", 0},    {12, 82, 332, 0, 0, "Serif", 0},
    {13, 82, 332, 0, 0, "System", 0},      {14, 82, 332, 0, 0, "System", 0},     {15, 49, 96, 0, 0, nullptr, 0},
    {16, 82, 332, 0, 0, "Fixedsys", 0},    {17, 82, 332, 0, 0, "Serif", 1},      {18, 39, 24, 0, 0xFFFFFF, nullptr, 0},
    {19, 38, 28, 0, 0x000000, nullptr, 0},
};

TEST(EnhMetaObj, StockNumbersAreTheCommittedOnes) {
    std::vector<int> numbers;
    for (std::uint32_t n = 0; n < 32; ++n)
        if (StockEnhMetaObj(n))
            numbers.push_back(int(n));
    ASSERT_EQ(numbers.size(), std::size(StockTable));
    EXPECT_EQ(StockEnhMetaObj(9), nullptr);
    EXPECT_EQ(StockEnhMetaObj(0x80000009u), nullptr);
    EXPECT_EQ(StockEnhMetaObj(20), nullptr);
    EXPECT_EQ(StockEnhMetaObj(0xFFFFFFFFu), nullptr);
    EXPECT_THROW(StockEnhMetaObj(0)->Word(21), ERangeError);
}

class EnhMetaObjStock : public ::testing::TestWithParam<TStockRow> {};

TEST_P(EnhMetaObjStock, IsTheCommittedObject) {
    const TStockRow& row = GetParam();
    const TEnhMetaObj* obj = StockEnhMetaObj(std::uint32_t(row.Number));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(StockEnhMetaObj(0x80000000u | std::uint32_t(row.Number)), obj); // by handle too
    EXPECT_EQ(obj->RecordType(), row.Type);
    EXPECT_EQ(obj->Size(), row.Size);
    EXPECT_EQ(obj->Word(4), row.Size);
    EXPECT_EQ(obj->Word(8), 0x80000000u | std::uint32_t(row.Number));
    if (row.Type == 39) {
        EXPECT_EQ(obj->Word(12), row.Style);
        EXPECT_EQ(obj->Word(16), row.Color);
        EXPECT_EQ(obj->Word(20), 0u);
    } else if (row.Type == 38) {
        EXPECT_EQ(obj->Word(12), row.Style);
        EXPECT_EQ(obj->Word(16), 1u); // width
        EXPECT_EQ(obj->Word(24), row.Color);
    } else if (row.Type == 82) {
        EXPECT_EQ(obj->Word(12), 12u);  // height
        EXPECT_EQ(obj->Word(28), 400u); // weight
        EXPECT_EQ(obj->P()[35], row.Charset);
        std::string face;
        for (std::size_t at = 40; obj->P()[at] != 0; at += 2)
            face += char(obj->P()[at]);
        EXPECT_EQ(face, row.Face);
    } else {
        EXPECT_EQ(obj->Word(12), 0x300u | 20u << 16); // version and count
        // The twenty standard colours, each once, red first in each entry.
        std::vector<std::uint32_t> colours;
        for (std::size_t i = 0; i < 20; ++i)
            colours.push_back(obj->Word(16 + 4 * i));
        EXPECT_EQ(colours,
                  (std::vector<std::uint32_t>{0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                              0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                              0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, EnhMetaObjStock, ::testing::ValuesIn(StockTable),
                         [](const ::testing::TestParamInfo<TStockRow>& info) {
                             return "Object" + std::to_string(info.param.Number);
                         });

TEST(EnhMetaObj, RecordsAreCopiedWhole) {
    const Bytes bytes = Record(27, 16, 24); // a record of 16 bytes, then 8 of the next
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    TEnhMetaObj read(stream, 16);
    EXPECT_EQ(stream.GetPosition(), 16);
    EXPECT_EQ(Bytes(read.P().begin(), read.P().end()), Bytes(bytes.begin(), bytes.begin() + 16));
    const auto copied = TEnhMetaObj::CreateRec(bytes);
    EXPECT_EQ(Bytes(copied->P().begin(), copied->P().end()), Bytes(bytes.begin(), bytes.begin() + 16));
    EXPECT_EQ(copied->RecordType(), 27u);

    // Asked for another size than the record's own, or for none at all.
    for (std::int64_t size : {std::int64_t(12), std::int64_t(24), std::int64_t(-8)}) {
        stream.SetPosition(0);
        EXPECT_THROW(TEnhMetaObj(stream, size), EReadError) << size;
    }
}

struct TBadRecord {
    const char* Name;
    std::uint32_t SizeField; // the record's own size
    std::size_t Length;      // the bytes at hand
};

class EnhMetaObjBadSize : public ::testing::TestWithParam<TBadRecord> {};

// Both ways of making a record refuse a size that cannot frame one, and a stream is not read past
// the bytes it holds.
TEST_P(EnhMetaObjBadSize, IsRefused) {
    const TBadRecord& c = GetParam();
    const Bytes bytes = Record(27, c.SizeField, c.Length);
    EXPECT_THROW(TEnhMetaObj::CreateRec(bytes), EReadError);
    TMemoryStream stream;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    const std::int64_t size = std::int64_t(c.SizeField);
    EXPECT_THROW(TEnhMetaObj(stream, size), EReadError);
    EXPECT_EQ(stream.GetPosition(), 0); // refused before reading
}

INSTANTIATE_TEST_SUITE_P(Cases, EnhMetaObjBadSize,
                         ::testing::Values(TBadRecord{"Empty", 0, 0}, TBadRecord{"ShorterThanItsHead", 8, 6},
                                           TBadRecord{"SizeZero", 0, 16}, TBadRecord{"SizeFour", 4, 16},
                                           TBadRecord{"SizeNotAMultipleOfFour", 14, 16},
                                           TBadRecord{"SizeBeyondTheBytes", 20, 16},
                                           TBadRecord{"SizeHuge", 0xFFFFFFFCu, 16}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vgl
