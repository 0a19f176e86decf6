// Rows filled with one byte by FillRows, which writes nothing and lets the canvas start from a
// surface of that colour, against the same byte written over every scan line, which the canvas
// copies onto its surface: generated drawings, pixel writes, copies, size and format changes on
// both, in every pixel format, leave the same BMP files (from the surface and from the rows), the
// same JPEG, the same copies and the same rows, padding and alpha bytes included.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/streams.h"
#include "tests/support/rows.h"

namespace vgl {
namespace filled_rows_test {

using TFileBytes = std::vector<std::uint8_t>;

/// A bitmap with `byte` written over every scan line, as a caller writes it.
std::unique_ptr<TBitmap> WrittenRows(int width, int height, TPixelFormat format, std::uint8_t byte) {
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    for (int y = 0; y < height; ++y)
        std::memset(bitmap->ScanLine(y), byte, std::size_t(bitmap->RowBytes()));
    return bitmap;
}

std::unique_ptr<TBitmap> FilledWithoutWriting(int width, int height, TPixelFormat format, std::uint8_t byte) {
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    bitmap->FillRows(byte);
    return bitmap;
}

TFileBytes Saved(const TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return TFileBytes(stream.Bytes().begin(), stream.Bytes().end());
}

TFileBytes Jpeg(const TBitmap& bitmap) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(90);
    jpeg.Assign(bitmap);
    return Saved(jpeg);
}

TFileBytes Rows(const TBitmap& bitmap) {
    TFileBytes rows;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        rows.insert(rows.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.RowBytes());
    return rows;
}

/// One generated step, done alike on both bitmaps of a pair.
class TSteps {
public:
    explicit TSteps(unsigned seed) : FRandom(seed) {}

    /// Draws the step `kind` with this step's numbers on `bitmap` (which `step` may replace).
    void Do(int kind, std::unique_ptr<TBitmap>& bitmap, const std::vector<unsigned>& n) {
        const int w = bitmap->GetWidth() + 4, h = bitmap->GetHeight() + 4;
        const TRect r = Rect(int(n[0] % w) - 2, int(n[1] % h) - 2, int(n[2] % w), int(n[3] % h));
        const TColor colour = TColor(n[4] & 0xFFFFFF);
        TCanvas& c = bitmap->Canvas();
        switch (kind) {
        case 0: // a solid rectangle, sometimes the whole bitmap
            c.Brush().SetColor(colour);
            c.FillRect(n[5] % 4 == 0 ? Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()) : r);
            break;
        case 1: // shapes cairo draws
            c.Pen().SetColor(colour);
            c.Brush().SetColor(TColor(n[5] & 0xFFFFFF));
            if (n[6] % 2)
                c.Ellipse(r);
            else
                c.Rectangle(r);
            c.MoveTo(r.Left, r.Bottom);
            c.LineTo(r.Right, r.Top);
            break;
        case 2:   // an opaque picture enlarged by a whole factor
        case 3: { // a picture with alpha
            const int factor = 1 + int(n[5] % 3);
            TBitmap picture(1 + int(n[6] % 6), 1 + int(n[7] % 6), kind == 2 ? pf24bit : pf32bit);
            for (int y = 0; y < picture.GetHeight(); ++y)
                for (int x = 0; x < picture.RowBytes(); ++x)
                    picture.ScanLine(y)[x] = std::uint8_t(n[8] * (x + 1) * (y + 3) >> 3);
            if (kind == 3)
                picture.SetAlphaFormat(afDefined);
            c.StretchDraw(
                Rect(r.Left, r.Top, r.Left + picture.GetWidth() * factor, r.Top + picture.GetHeight() * factor),
                picture);
            break;
        }
        case 4: // a pixel
            bitmap->SetPixel(r.Left, r.Top, colour);
            break;
        case 5: // a row read
            if (bitmap->GetHeight() > 0)
                (void)static_cast<const TBitmap&>(*bitmap).ScanLine(int(n[5] % unsigned(bitmap->GetHeight())));
            break;
        case 6: // a byte of a row written
            if (bitmap->GetHeight() > 0)
                bitmap->ScanLine(int(n[5] % unsigned(bitmap->GetHeight())))[n[6] % unsigned(bitmap->RowBytes())] =
                    std::uint8_t(n[7]);
            break;
        case 7: // a new size
            bitmap->SetSize(1 + int(n[5] % 30), 1 + int(n[6] % 20));
            break;
        case 8: { // a copy drawn on from here
            auto copy = std::make_unique<TBitmap>();
            copy->Assign(*bitmap);
            bitmap = std::move(copy);
            break;
        }
        default: { // another pixel format
            static const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit};
            bitmap->SetPixelFormat(formats[n[5] % 5]);
            break;
        }
        }
    }

    /// A step's kind (mostly drawing) and its numbers.
    int Kind() { return int(FRandom() % 16) < 10 ? int(FRandom() % 4) : 4 + int(FRandom() % 6); }
    std::vector<unsigned> Numbers() {
        std::vector<unsigned> n(9);
        for (unsigned& v : n)
            v = unsigned(FRandom());
        return n;
    }

private:
    std::mt19937 FRandom;
};

struct TFilledRowsCase {
    const char* Name;
    TPixelFormat Format;
};

class FilledRows : public ::testing::TestWithParam<TFilledRowsCase> {};

TEST_P(FilledRows, DrawAndWriteAsWrittenRows) {
    const TPixelFormat format = GetParam().Format;
    const std::uint8_t bytes[] = {0xFF, 0x00, 0x5A, 0x01};
    TSteps steps(unsigned(format) * 7919u);
    std::mt19937 random{unsigned(format) + 1};
    for (int round = 0; round < 160; ++round) {
        const int width = 1 + int(random() % 37), height = 1 + int(random() % 23);
        const std::uint8_t byte = bytes[round % 4];
        auto written = WrittenRows(width, height, format, byte),
             filled = FilledWithoutWriting(width, height, format, byte);
        const int count = int(random() % 7); // none at all in some rounds
        std::string done;
        for (int i = 0; i < count; ++i) {
            const int kind = steps.Kind();
            const std::vector<unsigned> n = steps.Numbers();
            steps.Do(kind, written, n);
            steps.Do(kind, filled, n);
            done += std::to_string(kind) + " ";
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(width) + " x " + std::to_string(height) +
                     ", byte " + std::to_string(byte) + ", steps " + done);
        // The writers first, while a drawn picture is still only on the surface.
        ASSERT_EQ(Jpeg(*filled), Jpeg(*written));
        ASSERT_EQ(Saved(*filled), Saved(*written));
        TBitmap filledCopy, writtenCopy;
        filledCopy.Assign(*filled);
        writtenCopy.Assign(*written);
        ASSERT_EQ(Saved(filledCopy), Saved(writtenCopy));
        ASSERT_EQ(filled->SaveToBytes(), written->SaveToBytes());
        ASSERT_EQ(Rows(*filled), Rows(*written));
        ASSERT_EQ(Rows(filledCopy), Rows(writtenCopy));
    }
}

const TFilledRowsCase kFilledRowsCases[] = {
    {"Bits1", pf1bit}, {"Bits4", pf4bit}, {"Bits8", pf8bit}, {"Bits24", pf24bit}, {"Bits32", pf32bit},
};
INSTANTIATE_TEST_SUITE_P(Formats, FilledRows, ::testing::ValuesIn(kFilledRowsCases), test::RowName());

} // namespace filled_rows_test
} // namespace vgl
