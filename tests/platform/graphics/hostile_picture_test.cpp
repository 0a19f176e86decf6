// Pictures made to exhaust memory or time: each must end with the reader's error quickly and
// without allocating what its headers declare; valid pictures load with one decoded copy.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/png_image.h"
#include "tests/support/child_peak.h"
#include "tests/support/cpu_time.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

std::vector<std::uint8_t> CorpusFile(const std::string& name) {
    std::ifstream in(std::string(VGL_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::PeakRssBytes;

// Runs `load` and returns how far it raised the process's peak resident memory.
std::int64_t PeakGrowth(const std::function<void()>& load) {
    const std::int64_t before = PeakRssBytes();
    load();
    return PeakRssBytes() - before;
}

constexpr std::int64_t MB = 1 << 20;

struct THugeFileRow {
    const char* Name;
    const char* File;
    bool Png;
};

class HostilePictureDeclaredSize : public ::testing::TestWithParam<THugeFileRow> {};

TEST_P(HostilePictureDeclaredSize, WithoutDataEndsWithTheReadersError) {
    const THugeFileRow& c = GetParam();
    const std::vector<std::uint8_t> bytes = CorpusFile(c.File);
    ASSERT_FALSE(bytes.empty());
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = test::ThreadCpuSeconds();
    const std::int64_t growth = PeakGrowth([&] {
        try {
            if (c.Png)
                TPngImage().LoadFromBytes(bytes);
            else
                TJPEGImage().LoadFromBytes(bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message().substr(0, 4), c.Png ? u"PNG " : u"JPEG");
        }
    });
    // a generous bound: the refusal takes milliseconds, the old allocation took seconds
    EXPECT_LT(test::ThreadCpuSeconds() - cpuStart, 2.0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), test::HangSeconds);
    EXPECT_LT(growth, 64 * MB);
}

const THugeFileRow kHugeFiles[] = {
    {"PngText", "png/huge_text.png", true},
    {"PngCompressedText", "png/huge_ztxt.png", true},
    {"PngInternationalText", "png/huge_itxt.png", true},
    {"PngSuggestedPalette", "png/huge_splt.png", true},
    {"PngTextAfterTime", "png/huge_text_after_time.png", true},
    {"JpegCut", "jpeg/huge_cut.jpg", false},
    {"JpegCutProgressive", "jpeg/huge_cut_progressive.jpg", false},
};

INSTANTIATE_TEST_SUITE_P(Corpus, HostilePictureDeclaredSize, ::testing::ValuesIn(kHugeFiles), test::RowName());

// A colour PNG with alpha whose pixels come from `pixel`, written a row at a time so that making
// a large one costs little memory; `interlaced` writes the seven passes of the interlaced form.
std::vector<std::uint8_t>
RgbaPng(std::uint32_t width, std::uint32_t height, bool interlaced,
        const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel) {
    std::vector<std::uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(data.size() >> shift));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(crc >> shift));
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(std::uint8_t(v >> shift));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    chunk("IHDR", ihdr);

    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<std::uint8_t> idat;
    std::vector<std::uint8_t> buffer(1 << 16);
    auto feed = [&](std::vector<std::uint8_t>& row, int flush) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            idat.insert(idat.end(), buffer.data(), z.next_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    };
    struct Pass {
        std::uint32_t X0, Y0, DX, DY;
    };
    const std::vector<Pass> passes = interlaced
                                         ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                         : std::vector<Pass>{{0, 0, 1, 1}};
    std::vector<std::uint8_t> row;
    for (const Pass& p : passes) {
        if (p.X0 >= width || p.Y0 >= height)
            continue;
        for (std::uint32_t y = p.Y0; y < height; y += p.DY) {
            row.assign(1, 0); // no filter
            for (std::uint32_t x = p.X0; x < width; x += p.DX) {
                const auto px = pixel(x, y);
                row.insert(row.end(), px.begin(), px.end());
            }
            feed(row, Z_NO_FLUSH);
        }
    }
    row.clear();
    feed(row, Z_FINISH);
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

TEST(HostilePicture, ColourWithAlphaSplitsIntoColourAndAlphaPlanes) {
    auto pixel = [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 20), std::uint8_t(y * 30), std::uint8_t(x + y),
                                           std::uint8_t(255 - x * y)};
    };
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
        TPngImage png;
        png.LoadFromBytes(RgbaPng(11, 9, interlaced, pixel));
        ASSERT_EQ(png.GetWidth(), 11);
        ASSERT_EQ(png.GetHeight(), 9);
        for (std::uint32_t y = 0; y < 9; ++y)
            for (std::uint32_t x = 0; x < 11; ++x) {
                const auto px = pixel(x, y);
                ASSERT_EQ(png.GetPixelColor(int(x), int(y)), RGB(px[0], px[1], px[2])) << x << "," << y;
                ASSERT_EQ(png.GetPixelAlpha(int(x), int(y)), px[3]) << x << "," << y;
            }
    }
}

/// What the measured load reports about its result.
struct TLoaded {
    int Width = 0;
    int Alpha = -1;
};

// Loads a 4096 x 4096 colour PNG with alpha, all zeros, and checks the peak memory it added
// against the peak of holding one decoded copy and the file, measured the same way in this build
// (so a sanitizer's shadow memory and allocator overhead count on both sides).
void ExpectAboutOneDecodedCopy(bool interlaced) {
    constexpr std::uint32_t side = 4096;
    const std::int64_t decoded = std::int64_t(side) * side * 4; // colour rows and the alpha plane
    const std::vector<std::uint8_t> bytes = RgbaPng(side, side, interlaced, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    const std::int64_t oneCopy = test::BlockGrowthInChild(std::size_t(decoded) + bytes.size());
    const auto load = test::RunInChild<TLoaded>([&](TLoaded& result) {
        TPngImage png;
        png.LoadFromBytes(bytes);
        result.Width = png.GetWidth();
        result.Alpha = png.GetPixelAlpha(int(side) - 1, int(side) - 1);
    });
    ASSERT_GT(oneCopy, decoded / 2) << "the reference measurement failed";
    ASSERT_GE(load.Growth, 0) << "the load failed in the child";
    EXPECT_EQ(load.Result.Width, int(side));
    EXPECT_EQ(load.Result.Alpha, 0);
    // the earlier reader kept the rows as libpng delivered them besides the split planes (a
    // second copy, 64 MB more)
    EXPECT_LT(load.Growth, oneCopy + 24 * MB) << "one decoded copy: " << oneCopy;
}

TEST(HostilePicture, LargeValidPngPeaksAtAboutOneDecodedCopy) {
    ExpectAboutOneDecodedCopy(false);
}

TEST(HostilePicture, LargeInterlacedPngPeaksAtAboutOneDecodedCopy) {
    ExpectAboutOneDecodedCopy(true);
}

/// What the measured pictures report: how many drew again as they drew first.
struct TKeptCopies {
    int Same = 0;
};

// Large JPEGs (more than 4 M pixels) keep a decoded copy once drawn whole, all of them together
// within the process's budget: eight distinct pictures of 12 MB each, all held, each drawn twice,
// peak at about the budget and one copy more, not at eight copies, and a picture whose copy was
// let go draws the same again.
TEST(HostilePicture, LargeJpegsKeepDecodedCopiesWithinTheBudget) {
    constexpr int kPictures = 8, width = 2049, height = 2048;
    constexpr std::int64_t budget = 40 * MB, decoded = std::int64_t(width) * 3 * height;
    std::vector<std::vector<std::uint8_t>> files;
    std::size_t fileBytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        TJPEGImage jpeg;
        std::vector<std::uint8_t> row(std::size_t(width) * 4);
        jpeg.AssignBgrxRows(width, height, [&](int y) -> const std::uint8_t* {
            for (int x = 0; x < width; ++x) {
                row[std::size_t(x) * 4] = std::uint8_t(x / 8 + i * 40);
                row[std::size_t(x) * 4 + 1] = std::uint8_t(y / 8);
                row[std::size_t(x) * 4 + 2] = std::uint8_t(i * 30);
            }
            return row.data();
        });
        files.push_back(jpeg.SaveToBytes());
        fileBytes += files.back().size();
    }
    // The budget, a copy being decoded and a bitmap it is copied into, and the files.
    const std::int64_t bound = test::BlockGrowthInChild(std::size_t(budget + 2 * decoded) + 2 * fileBytes) + 8 * MB +
                               test::SanitizerQuarantineBytes;
    const auto run = test::RunInChild<TKeptCopies>([&](TKeptCopies& result) {
        TJPEGImage::SetLargePictureBudget(budget);
        // A digest of the pixels a picture gives, copied into a bitmap.
        const auto pixels = [](const TJPEGImage& picture) {
            TBitmap bitmap;
            picture.AssignTo(bitmap);
            std::size_t digest = 0;
            for (int y = 0; y < bitmap.GetHeight(); ++y)
                digest = digest * 31 + std::hash<std::string_view>{}(std::string_view(
                                           reinterpret_cast<const char*>(bitmap.ScanLine(y)), std::size_t(width) * 3));
            return digest;
        };
        std::vector<TJPEGImage> pictures(kPictures);
        std::vector<std::size_t> first;
        for (int i = 0; i < kPictures; ++i) {
            pictures[std::size_t(i)].LoadFromBytes(files[std::size_t(i)]);
            first.push_back(pixels(pictures[std::size_t(i)]));
        }
        for (int i = 0; i < kPictures; ++i)
            result.Same += pixels(pictures[std::size_t(i)]) == first[std::size_t(i)];
    });
    ASSERT_GT(bound, budget) << "the reference measurement failed";
    ASSERT_GE(run.Growth, 0) << "the run failed in the child";
    EXPECT_EQ(run.Result.Same, kPictures);
    EXPECT_LT(run.Growth, bound) << "the budget and a copy measured the same way: " << bound;
}

} // namespace
} // namespace vgl
