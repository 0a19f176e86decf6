// A page stream's memo texts left to the compressor's thread: Expand gives, byte for byte, what
// the writer's own path writes for them, whichever numbers and glyphs they hold and in whatever
// order they come again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "report/export/export_helpers.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_page_content.h"
#include "report/export/pdf_values.h"

using namespace vgl;

namespace {

struct TLine {
    long double X, Y;
    String Glyphs;
};
struct TMemo {
    TfrxRect Clip;
    std::vector<TLine> Lines;
};

/// The memos written into `stream` between bytes of its own, and the text the writer's own path
/// gives for the same: each memo's clip, its lines' starts, places and glyphs.
std::string WriteAndExpect(TPageContentStream& stream, const std::vector<TMemo>& memos) {
    std::string expected;
    const AnsiString starts[] = {"BT\r\n/F0 8 Tf\r\n", "BT\r\n/F1 10 Tf\r\n1 0 0 rg\r\n"};
    std::uint64_t version = 0;
    for (std::size_t m = 0; m < memos.size(); ++m) {
        const std::string between = "0.5 w\r\n" + std::to_string(m) + " 0 m\r\n";
        stream.WriteBuffer(between.data(), std::int64_t(between.size()));
        expected += between;
        stream.BeginMemoText() = memos[m].Clip;
        expected += "q\r\n" + RectText(memos[m].Clip, 3) + " re\r\nW\r\nn\r\n";
        for (std::size_t k = 0; k < memos[m].Lines.size(); ++k) {
            const TLine& line = memos[m].Lines[k];
            const AnsiString& start = starts[(m + k) % 2];
            stream.AddMemoLine(start, ++version, line.X, line.Y, line.Glyphs);
            expected += start + FloatToFixedAnsi(line.X, 2) + " " + FloatToFixedAnsi(line.Y, 2) + " Td\r\n<" +
                        GlyphHex(line.Glyphs) + "> Tj\r\nET\r\n";
        }
        expected += "Q\r\n";
    }
    stream.WriteBuffer("S\r\n", 3);
    return expected + "S\r\n";
}

std::string Expanded(const TPageContentStream& stream, AnsiString& into) {
    stream.Expand(into);
    return into;
}

// Numbers that share their significand and differ in exponent or sign, zeros of both signs,
// halves of the last decimal, values beyond the integer range readers take and texts of the
// greatest length; glyph runs of every length up to two blocks of eight and every digit. Each page
// is expanded twice into the same string (the second time from the kept texts), after a longer
// page first (the string shrinks to fit).
TEST(PageContentStream, ExpandsMemosAsTheWriterWritesThem) {
    const long double numbers[] = {1.5L,   3.0L,    -1.5L,         -3.0L,       0.0L,        -0.0L,
                                   0.125L, 0.0125L, 2.675L,        1e-30L,      123.456789L, -2147483646.999L,
                                   3e12L,  -3e12L,  2147483647.0L, 1048576.75L, 96.0L,       96.000000001L,
                                   0.005L, -0.005L};
    const std::size_t n = std::size(numbers);
    String glyphs;
    for (int u : {0x0000, 0xFFFF, 0x9A0F, 0xA09F, 0x0003, 0x1234, 0x5678, 0xBCDE, 0xF0E1, 0x000A, 0x00FF, 0x0F00,
                  0x8001, 0x7FFE, 0x4C3D, 0xD2B3, 0x6E95})
        glyphs += Char(u);
    std::vector<TMemo> memos;
    for (std::size_t i = 0; i < n; ++i) {
        TMemo memo{{numbers[i], numbers[(i + 3) % n], numbers[(i + 7) % n], numbers[(i + 11) % n]}, {}};
        for (std::size_t k = 0; k <= i % 3; ++k) {
            const std::size_t count = (i * 3 + k) % (glyphs.size() + 1);
            memo.Lines.push_back({numbers[(i + k) % n], numbers[(i + 5 * k + 1) % n], glyphs.substr(k, count)});
        }
        memos.push_back(memo);
    }
    // A memo without lines, and one whose only line has no glyphs.
    memos.push_back({{10, 20, 30, 5}, {}});
    memos.push_back({{10, 20, 30, 5}, {{1, 2, String()}}});

    AnsiString into;
    TPageContentStream longer;
    const std::vector<TMemo> twice = [&] {
        std::vector<TMemo> all = memos;
        all.insert(all.end(), memos.begin(), memos.end());
        return all;
    }();
    const std::string longerText = WriteAndExpect(longer, twice);
    EXPECT_EQ(Expanded(longer, into), longerText);
    TPageContentStream stream;
    const std::string expected = WriteAndExpect(stream, memos);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(Expanded(stream, into), expected) << "round " << round;

    // Nothing left to format: the stream's bytes as they are.
    stream.Reset();
    stream.WriteBuffer("q\r\nQ\r\n", 6);
    EXPECT_EQ(Expanded(stream, into), "q\r\nQ\r\n");
}

// Many more clips and places than the thread keeps texts of, and numbers that differ only in
// their exponent or sign, written and written again in another order: the texts that are dropped
// and made again stay those of their own numbers.
TEST(PageContentStream, KeepsEachTextToItsOwnNumbers) {
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> cents(-200000, 200000);
    std::vector<TMemo> memos;
    for (int e = -12; e <= 24; ++e)
        for (const long double sign : {1.0L, -1.0L}) {
            const long double v = sign * std::ldexp(1.5L, e), w = sign * std::ldexp(1.5L, -e);
            memos.push_back({{v, w, w, v}, {{v, w, String(u"\u0024")}}});
        }
    for (int i = 0; i < 6000; ++i) {
        const long double left = cents(random) / 100.0L, top = cents(random) / 400.0L;
        const long double x = cents(random) / 100.0L, y = cents(random) / 3.0L;
        memos.push_back({{left, top, left + cents(random) / 1000.0L, top - 12.75L}, {{x, y, String(u"\u0024")}}});
    }
    AnsiString into;
    for (int round = 0; round < 2; ++round) {
        TPageContentStream stream;
        const std::string expected = WriteAndExpect(stream, memos);
        EXPECT_TRUE(Expanded(stream, into) == expected) << "round " << round;
        std::shuffle(memos.begin(), memos.end(), random);
    }
}

// A place that is no finite number raises as the writer's path does, and leaves nothing behind
// that a later page would take.
TEST(PageContentStream, ANonFinitePlaceRaises) {
    for (const long double bad :
         {std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::quiet_NaN()}) {
        TPageContentStream stream;
        stream.BeginMemoText() = TfrxRect{1, 2, 3, 4};
        stream.AddMemoLine("BT\r\n", 1, 5, bad, u"\u0003");
        AnsiString into;
        for (int round = 0; round < 2; ++round)
            EXPECT_THROW(stream.Expand(into), EConvertError) << "round " << round;
        TPageContentStream next;
        const std::string expected = WriteAndExpect(next, {{{1, 2, 3, 4}, {{5, 6, String(u"\u0003")}}}});
        EXPECT_EQ(Expanded(next, into), expected);
    }
}

} // namespace
