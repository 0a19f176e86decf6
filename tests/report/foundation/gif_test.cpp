/*
 * Checks the GIF codec and the picture class built on it, using hand-made files and ImageMagick
 * fixtures. GifBuilder writes the records of a GIF byte by byte, so a test can plant exactly the
 * screen, table, extension or frame it probes. ImageMagick's convert (through Oracle) and giftext
 * give a second reading of the same bytes. Codec tests compare decoded pixels, error texts caught
 * by Message, and re-saved files. The picture tests check the strip that lays the frames side by
 * side, its mask, drawing, clipboard, bitmap conversion and the streamed Data property.
 */
#include "report/foundation/gif_codec.h"
#include "report/foundation/gif_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "platform/graphics/clipboard.h"
#include "platform/rtl/property_encoding.h"
#include "report/foundation/picture_formats.h"
#include "tests/platform/graphics/picture_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using namespace test;

// Fixtures live under the build's test data directory in a gif subfolder; the name is appended as
// given.
std::string Fixture(const char* name) {
    return std::string(VGL_TEST_DATA_DIR) + "/gif/" + name;
}

std::string WriteTemp(const char* name, const Bytes& bytes) {
    return test::WriteTempFile("_", name, bytes);
}

/// The pixels ImageMagick decodes (frame `frame`), as colours, row by row.
std::vector<TColor> Oracle(const std::string& path, int frame = 0) {
    // ImageMagick's txt output lists one pixel per line with its colour in hex; the frame index in
    // brackets picks one frame of a multi-frame file, and stderr is dropped.
    std::string txt = Shell("convert '" + path + "[" + std::to_string(frame) + "]' txt:- 2>/dev/null");
    std::vector<TColor> out;
    // Captures only the six hex digits after '#'. Each matched line yields one pixel, in the order
    // convert prints them, which is row by row.
    std::regex line(R"(\d+,\d+: \([^)]*\)\s+#([0-9A-F]{6}))");
    for (auto it = std::sregex_iterator(txt.begin(), txt.end(), line); it != std::sregex_iterator(); ++it) {
        unsigned v = std::stoul((*it)[1].str(), nullptr, 16);
        // The hex value is 0xRRGGBB; for example 0xFF8000 gives RGB(255, 128, 0).
        out.push_back(RGB(int(v >> 16), int((v >> 8) & 255), int(v & 255)));
    }
    return out;
}

// Walks the frame's own size, not the screen's, and maps each palette index through that frame's
// colour table. This is the same row-by-row order as Oracle, so the two vectors compare directly.
std::vector<TColor> Decoded(const TGif& gif, int frame = 0) {
    std::vector<TColor> out;
    for (int y = 0; y < gif.ImageHeight(frame); ++y)
        for (int x = 0; x < gif.ImageWidth(frame); ++x)
            out.push_back(gif.FrameColor(frame, gif.FramePixel(frame, x, y)));
    return out;
}

/// Hand-made GIF files.
class GifBuilder {
public:
    // Writes the signature, the screen size, a packed byte, a background index of 0 and an aspect
    // ratio of 0, then the global table. The signature must have at least six characters.
    GifBuilder(const char* signature, int width, int height, std::vector<TColor> global = {clBlack, clWhite}) {
        for (int i = 0; i < 6; ++i)
            B.push_back(std::uint8_t(signature[i]));
        Word(width);
        Word(height);
        // The table size code is the smallest n with 2 << n at least the colour count. Two colours
        // give n = 0 (two entries), three give n = 1 (four entries), and 256 give n = 7.
        int code = 0;
        while ((2 << code) < int(global.size()))
            ++code;
        // 0xF0 sets the global-table flag and the highest colour resolution. With no colours the
        // whole byte is 0, so no table and no resolution bits are written.
        B.push_back(std::uint8_t(global.empty() ? 0 : 0xF0 | code));
        B.push_back(0);
        B.push_back(0);
        Table(global, code);
    }
    GifBuilder& Raw(Bytes bytes) {
        B.insert(B.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Introducer, label, announced block size, packed byte, a delay of 0, the transparent index
    // and a zero terminator. Disposal sits in bits 2 to 4 and transparency in bit 0. Four payload
    // bytes are written whatever blockSize says, so a blockSize of 5 announces more than is there.
    GifBuilder& GraphicControl(int disposal, bool transparent, int index, int blockSize = 4) {
        return Raw({0x21, 0xF9, std::uint8_t(blockSize), std::uint8_t((disposal << 2) | (transparent ? 1 : 0)), 0, 0,
                    std::uint8_t(index), 0});
    }
    /// A frame with LZW data as given (split into sub-blocks).
    GifBuilder& Image(int left, int top, int w, int h, int minCode, const Bytes& data, std::vector<TColor> local = {},
                      bool interlaced = false) {
        // Image separator, then left, top, width and height as 16-bit little-endian words.
        B.push_back(0x2C);
        Word(left);
        Word(top);
        Word(w);
        Word(h);
        int code = 0;
        while ((2 << code) < int(local.size()))
            ++code;
        // 0x80 marks a local table and 0x40 an interlaced frame; the size code uses the same rule
        // as the constructor.
        B.push_back(std::uint8_t((local.empty() ? 0 : 0x80 | code) | (interlaced ? 0x40 : 0)));
        Table(local, code);
        B.push_back(std::uint8_t(minCode));
        // LZW bytes go out in sub-blocks of at most 255, each preceded by its length. For example,
        // 600 bytes become blocks of 255, 255 and 90, followed by the zero terminator.
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = std::min<size_t>(255, data.size() - at);
            B.push_back(std::uint8_t(n));
            B.insert(B.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        }
        B.push_back(0);
        return *this;
    }
    /// A frame of only Clear and End (minimum code size 2): every pixel index 0.
    GifBuilder& Empty(int left, int top, int w, int h, std::vector<TColor> local = {}) {
        // Same data as the decoder test of Clear followed by End, so every pixel keeps index 0.
        return Image(left, top, w, h, 2, {0x2C}, std::move(local));
    }
    Bytes Done(bool trailer = true) {
        // Leaving the trailer out lets a test check that the reader accepts a file that just ends.
        if (trailer)
            B.push_back(0x3B);
        return B;
    }

private:
    void Word(int v) {
        // Little-endian; values above 65535 keep only their low 16 bits.
        B.push_back(std::uint8_t(v & 255));
        B.push_back(std::uint8_t(v >> 8));
    }
    void Table(const std::vector<TColor>& colors, int code) {
        if (colors.empty())
            return;
        // The table always holds 2 << code entries; colours past the given ones are padded with 0,
        // which is black.
        for (int i = 0; i < (2 << code); ++i) {
            TColor c = i < int(colors.size()) ? colors[size_t(i)] : 0;
            B.push_back(std::uint8_t(GetRValue(c)));
            B.push_back(std::uint8_t(GetGValue(c)));
            B.push_back(std::uint8_t(GetBValue(c)));
        }
    }
    Bytes B;
};

// Returns the text of an Exception, or an empty string when f returns normally. The case tables
// use the empty string to mean "loads". Exceptions of other types are not caught here.
String Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"";
}

// Needs ImageMagick's convert on the path: each fixture must decode to exactly the pixels convert
// reports, including the interlaced one.
TEST(GifCodecTest, DecodesImageMagickFilesToTheirPixels) {
    for (const char* name : {"two.gif", "c16.gif", "c256.gif", "interlaced.gif"}) {
        TGif gif;
        gif.LoadFromBytes(ReadFile(Fixture(name)));
        ASSERT_EQ(gif.ImageCount(), 1) << name;
        std::vector<TColor> expected = Oracle(Fixture(name));
        ASSERT_EQ(expected.size(), size_t(gif.Width() * gif.Height())) << name;
        EXPECT_EQ(Decoded(gif), expected) << name;
    }
    TGif gif;
    gif.LoadFromBytes(ReadFile(Fixture("interlaced.gif")));
    // The interlaced flag read from the descriptor is kept on the frame.
    EXPECT_TRUE(gif.ImageDescriptor(0).rInterlaced);
}

TEST(GifCodecTest, LzwDecoderKeepsTheLastCodesAndRefusesBadOnes) {
    // Clear, 0, 1, 7, End in 3-bit codes: the last code is whole in the bit buffer.
    std::vector<std::uint8_t> px(4, 9);
    // Arguments are the data, the minimum code size, the width, the height and the interlace flag.
    // The pixels are prefilled with 9 so any pixel left undecoded stays visible.
    GifLzwDecode(Bytes{0x44, 0x5E}, 2, 4, 1, false, px);
    EXPECT_EQ(px, (Bytes{0, 1, 1, 1}));
    // Data that runs out without an end code decodes what is there.
    px.assign(4, 9);
    GifLzwDecode(Bytes{0x04}, 2, 4, 1, false, px); // Clear, then 0 and too few bits for more
    // Only the first pixel is written; the rest keep their 9.
    EXPECT_EQ(px, (Bytes{0, 9, 9, 9}));
    // A first code that is no Clear, a code past the next free slot, End right after Clear.
    px.assign(4, 0);
    EXPECT_EQ(Message([&] { GifLzwDecode(Bytes{0x01}, 2, 4, 1, false, px); }), u"TGif: Invalid LZW Data Format");
    EXPECT_EQ(Message([&] {
                  GifLzwDecode(Bytes{0xC4, 0x01}, 2, 4, 1, false, px);
              }), // Clear, 0, code 7
              u"TGif: Invalid LZW Data Format");
    // Clear followed by End decodes no pixels, yet raises no error.
    EXPECT_EQ(Message([&] { GifLzwDecode(Bytes{0x2C}, 2, 4, 1, false, px); }), u""); // Clear, End: nothing
    EXPECT_EQ(Message([&] { GifLzwDecode(Bytes{0x2C, 0x2C}, 2, 4, 1, false, px); }), u"");
    // Twelve is refused as a minimum code size by both the decoder and the encoder.
    EXPECT_EQ(Message([&] { GifLzwDecode(Bytes{0, 0}, 12, 4, 1, false, px); }), u"TGif: Invalid LZW Code Size");
    EXPECT_EQ(Message([&] { GifLzwEncode(px, 12, 4, 1, false); }), u"TGif: Invalid LZW Code Size");
}

TEST(GifCodecTest, TwelveBitCodesAfterAFullTable) {
    // 5000 pixels of index 0 fill the table; then codes keep 12 bits without a Clear.
    const int n = 9000;
    // Random indices 0 to 3 over 9000 pixels give the encoder enough distinct strings to fill the
    // 4096-entry table. The round trip then checks the codes sent after that point.
    Bytes pixels(n, 0);
    std::mt19937 rng(7);
    for (auto& p : pixels)
        p = std::uint8_t(rng() % 4);
    Bytes data = GifLzwEncode(pixels, 2, n, 1, false);
    Bytes back(n, 9);
    GifLzwDecode(data, 2, n, 1, false, back);
    EXPECT_EQ(back, pixels);
    // A hand-written stream: root codes only, the table fills at 4096 and 12-bit codes follow.
    // Codes: Clear, then 4094 times "0"; code widths grow 3..12 as the decoder adds entries.
    struct Writer {
        // Packs codes least significant bit first, as GIF does, and flushes whole bytes as soon as
        // eight bits are waiting.
        Bytes out;
        std::uint32_t buf = 0;
        int bits = 0;
        void Put(int code, int size) {
            buf |= std::uint32_t(code) << bits;
            bits += size;
            while (bits >= 8) {
                out.push_back(std::uint8_t(buf));
                buf >>= 8;
                bits -= 8;
            }
        }
    } w;
    // With a minimum code size of 2, the roots are 0 to 3, Clear is 4, End is 5, and the first
    // free slot is 6. Codes start at 3 bits.
    int size = 3, slot = 6, codes = 0;
    w.Put(4, 3);
    // The first code after Clear adds no table entry, so slot stays at 6.
    w.Put(0, 3); // first code after Clear: no entry
    codes = 1;
    while (slot < 4096 + 50) { // 50 codes after the table is full
        // Roots 0 and 1 alternate, so the decoded pixel at i must equal i % 2.
        w.Put(codes % 2, size);
        ++codes;
        if (slot < 4096) {
            ++slot;
            // The width grows once the next slot no longer fits. For example, slot 7 becomes 8
            // while at 3 bits, so the following codes use 4 bits. Growth stops at 12.
            if (slot >= (1 << size) && size < 12)
                ++size;
        } else {
            // Past 4096 the slot counter only ends the loop after 50 more 12-bit codes; the width
            // stays at 12.
            ++slot; // only counts the codes past the full table
        }
    }
    // End, written at the 12-bit width in force after the table fills.
    w.Put(5, 12);
    // Sixteen zero bits push any bits still in the buffer out as whole bytes.
    w.Put(0, 16);
    // One pixel per code written, as a single row codes wide.
    Bytes decoded(size_t(codes), 9);
    GifLzwDecode(w.out, 2, codes, 1, false, decoded);
    for (int i = 0; i < codes; ++i)
        ASSERT_EQ(decoded[size_t(i)], i % 2) << i;
}

// Needs convert on the path. A full 256-entry palette is used, so the size code is 7 and the
// minimum code size is 8.
TEST(GifCodecTest, EncoderOutputReadsBackInImageMagick) {
    std::vector<TColor> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = RGB(i, 255 - i, (i * 7) & 255);
    for (bool interlaced : {false, true}) {
        const int w = 200, h = 200;
        Bytes pixels(size_t(w * h));
        std::mt19937 rng(interlaced ? 2 : 1);
        for (auto& p : pixels)
            p = std::uint8_t(rng() % 256);
        // The pixels are in picture order; an interlaced frame takes them in pass order.
        Bytes data = GifLzwEncode(pixels, 8, w, h, interlaced);
        Bytes file = GifBuilder("GIF89a", w, h, palette).Image(0, 0, w, h, 8, data, {}, interlaced).Done();
        // The file is written to disk so that ImageMagick can read it too.
        std::string path = WriteTemp(interlaced ? "i.gif" : "r.gif", file);
        std::vector<TColor> expected;
        for (std::uint8_t p : pixels)
            expected.push_back(palette[p]);
        EXPECT_EQ(Oracle(path), expected) << interlaced;
        TGif gif;
        gif.LoadFromBytes(file);
        EXPECT_EQ(Decoded(gif), expected);
        // Saving re-encodes the same stream.
        Bytes again = gif.SaveToBytes();
        TGif reloaded;
        reloaded.LoadFromBytes(again);
        EXPECT_EQ(Decoded(reloaded), expected);
        std::string savedPath = WriteTemp(interlaced ? "is.gif" : "rs.gif", again);
        EXPECT_EQ(Oracle(savedPath), expected) << interlaced;
        // The removals run only if no earlier ASSERT ended the test; failed EXPECTs do not stop
        // it.
        std::filesystem::remove(path);
        std::filesystem::remove(savedPath);
    }
}

TEST(GifCodecTest, WritingKeepsEveryRecord) {
    // One 1 × 1 frame of index 0, minimum code size 2, no extensions: "GIF87a" and 02 02 44 01 00.
    Bytes one = GifBuilder("GIF89a", 1, 1).Image(0, 0, 1, 1, 2, {0x44, 0x01}).Done();
    TGif gif;
    gif.LoadFromBytes(one);
    Bytes saved = gif.SaveToBytes();
    // A single frame without extensions is written as GIF87a even though it was read as GIF89a.
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF87a");
    // signature 6, screen 7, table 6, descriptor 10
    EXPECT_EQ(Bytes(saved.begin() + 29, saved.end()), (Bytes{0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}));

    // ImageMagick's animations: giftext lists the same blocks for the file and for our copy.
    for (const char* name : {"anim.gif", "transparent2.gif", "c256.gif"}) {
        TGif g;
        g.LoadFromBytes(ReadFile(Fixture(name)));
        Bytes copy = g.SaveToBytes();
        std::string path = WriteTemp(name, copy);
        // The first two lines of giftext's output are dropped; the rest, block by block, must
        // match for the fixture and our copy.
        std::string ours = Shell("giftext " + path + " | tail -n +3");
        std::string theirs = Shell("giftext " + Fixture(name) + " | tail -n +3");
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, theirs) << name;
        TGif again;
        again.LoadFromBytes(copy);
        // A second save of the copy must reproduce it byte for byte.
        EXPECT_EQ(again.SaveToBytes(), copy) << name;
        for (int i = 0; i < g.ImageCount(); ++i)
            EXPECT_EQ(Decoded(again, i), Decoded(g, i));
        std::string sig = std::string(copy.begin(), copy.begin() + 6);
        // The signature rule: only one frame with an empty extension list gives GIF87a; anything
        // else gives GIF89a.
        EXPECT_EQ(sig, g.ImageCount() == 1 && g.ImageDescriptor(0).rExtensionList.empty() ? "GIF87a" : "GIF89a");
        std::filesystem::remove(path);
    }
    // A graphic-control extension makes a single frame GIF89a.
    TGif gc;
    gc.LoadFromBytes(GifBuilder("GIF87a", 1, 1).GraphicControl(0, false, 0).Image(0, 0, 1, 1, 2, {0x44, 1}).Done());
    Bytes gcSaved = gc.SaveToBytes();
    EXPECT_EQ(std::string(gcSaved.begin(), gcSaved.begin() + 6), "GIF89a");
}

// LZW data of a one-pixel frame at minimum code size 2, the same bytes as in the writing test.
const Bytes kOneFrame = {0x44, 0x01};

/// Two frames of four pixels, the second with a bad code after its Clear.
Bytes CorruptSecondFrame() {
    // The first frame uses the decoder test's data, which gives 0, 1, 1, 1 and so black, white,
    // white, white with the default two-colour table.
    return GifBuilder("GIF89a", 4, 1)
        .Image(0, 0, 4, 1, 2, {0x44, 0x5E})
        .Image(0, 0, 4, 1, 2, {0xC4, 0x01}) // Clear, 0, then code 7: bad
        .Done();
}

// One loading case: File builds the bytes, and Error is the expected message. When Error is empty,
// the load must succeed and ImageCount must equal Frames.
struct TReadingCase {
    const char* Name;
    Bytes (*File)();
    const char16_t* Error; // empty: loads
    int Frames;
};

class GifCodecReading : public ::testing::TestWithParam<TReadingCase> {};

TEST_P(GifCodecReading, LoadsTheFramesOrNamesTheFault) {
    const TReadingCase& c = GetParam();
    TGif gif;
    EXPECT_EQ(Message([&] { gif.LoadFromBytes(c.File()); }), c.Error);
    // Frames is checked only for the cases that load; a failed load leaves no count to compare.
    if (String(c.Error).empty()) {
        EXPECT_EQ(gif.ImageCount(), c.Frames);
    }
}

// The signature check ignores case but refuses versions other than 87a and 89a. A fault in a later
// frame keeps the frames read so far, while a malformed graphic-control block before the first
// frame aborts the load.
const TReadingCase kReadings[] = {
    {"LowerCaseSignature", [] { return GifBuilder("gif89a", 1, 1).Image(0, 0, 1, 1, 2, kOneFrame).Done(); }, u"", 1},
    {"GIF90a", [] { return GifBuilder("GIF90a", 1, 1).Image(0, 0, 1, 1, 2, kOneFrame).Done(); },
     u"TGif: Invalid GIF Signature Code", 0},
    {"NoTrailer", [] { return GifBuilder("GIF89a", 1, 1).Image(0, 0, 1, 1, 2, kOneFrame).Done(false); }, u"", 1},
    {"CorruptSecondFrame", CorruptSecondFrame, u"", 2},
    {"Error5BeforeTheFirstFrame",
     [] { return GifBuilder("GIF89a", 1, 1).GraphicControl(0, false, 0, 5).Image(0, 0, 1, 1, 2, kOneFrame).Done(); },
     u"TGif: Invalid Extension Block Size", 0},
    {"UnknownExtension",
     [] {
         // 0xAB is an extension label the reader does not know; the message prints it as four hex
         // digits.
         return GifBuilder("GIF89a", 1, 1).Raw({0x21, 0xAB, 0}).Done();
     },
     u"TGif: unknown extension: 00AB", 0},
    {"UnknownBlock", [] { return GifBuilder("GIF89a", 1, 1).Raw({0x99}).Done(); },
     u"TGif: Unknown Graphics Operation Code", 0},
    {"ShortSubBlock",
     [] {
         // The comment block announces 9 bytes but only one follows and the file ends, so the
         // reader runs out of input.
         return GifBuilder("GIF89a", 1, 1).Raw({0x21, 0xFE, 9, 1}).Done(false);
     },
     u"TGif: Unexpected end of file", 0},
    {"NoColourTable", [] { return GifBuilder("GIF89a", 1, 1, {}).Image(0, 0, 1, 1, 2, kOneFrame).Done(); }, u"", 1},
    {"ZeroWidthThenAFrame", [] { return GifBuilder("GIF89a", 1, 1).Empty(0, 0, 0, 1).Empty(0, 0, 1, 1).Done(); }, u"",
     1},
    {"BadTerminatorAfterAFrame",
     [] {
         // The trailing graphic-control block ends in 7 rather than a zero terminator, yet the
         // frame before it is kept.
         return GifBuilder("GIF89a", 1, 1).Image(0, 0, 1, 1, 2, kOneFrame).Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 7}).Done();
     },
     u"", 1},
};
INSTANTIATE_TEST_SUITE_P(Files, GifCodecReading, ::testing::ValuesIn(kReadings), test::RowName());

TEST(GifCodecTest, CorruptAndOddFramesAndLoopCounts) {
    const Bytes corruptSecond = CorruptSecondFrame();
    // The corrupt second frame keeps what was decoded before the fault.
    TGif gif;
    // Frame 1 decoded Clear and then index 0 before its bad code, so pixel 0 keeps index 0.
    gif.LoadFromBytes(corruptSecond);
    EXPECT_EQ(gif.FramePixel(1, 0, 0), 0);
    EXPECT_EQ(Decoded(gif, 0), (std::vector<TColor>{clBlack, clWhite, clWhite, clWhite}));
    // A frame taller than the screen is cut; a wider one is not.
    gif.LoadFromBytes(GifBuilder("GIF89a", 2, 2).Empty(0, 0, 5, 9).Done());
    EXPECT_EQ(gif.ImageHeight(0), 2);
    EXPECT_EQ(gif.ImageWidth(0), 5);
    // A frame read without its colour table draws black.
    gif.LoadFromBytes(GifBuilder("GIF89a", 1, 1, {}).Image(0, 0, 1, 1, 2, kOneFrame).Done());
    // With neither a global nor a local table, the frame's colour lookup returns black and its
    // pixel list stays empty.
    EXPECT_EQ(gif.FrameColor(0, 0), clBlack);
    EXPECT_TRUE(gif.ImageDescriptor(0).rPixelList.empty());
    // Loop counts.
    const Bytes netscape = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    // The application extension carries a loop sub-block whose count bytes are 0, and LoopCount
    // reports that 0.
    gif.LoadFromBytes(GifBuilder("GIF89a", 1, 1).Raw(netscape).Image(0, 0, 1, 1, 2, kOneFrame).Done());
    EXPECT_EQ(gif.LoopCount(), 0);
    TGif fresh;
    fresh.LoadFromBytes(GifBuilder("GIF89a", 1, 1).Image(0, 0, 1, 1, 2, kOneFrame).Done());
    // Without such an extension, LoopCount is -1.
    EXPECT_EQ(fresh.LoopCount(), -1);
    // Frame indices start at 0, so index 1 of a one-frame file is out of range.
    EXPECT_EQ(Message([&] { fresh.ImageDescriptor(1); }), u"TGif: Value Out Of Range");
}

TEST(GifCodecTest, OddBlocksAreWrittenSoundly) {
    // An application extension of block size 10 is written announcing the 11 bytes it writes.
    Bytes app = {0x21, 0xFF, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 0xAA, 0xBB, 0};
    TGif gif;
    gif.LoadFromBytes(GifBuilder("GIF89a", 1, 1).Raw(app).Image(0, 0, 1, 1, 2, {0x44, 1}).Done());
    Bytes saved = gif.SaveToBytes();
    // Finds the first application-extension header in the saved bytes; the next byte is its
    // announced size.
    auto at = std::search(saved.begin(), saved.end(), app.begin(), app.begin() + 2);
    ASSERT_NE(at, saved.end());
    EXPECT_EQ(at[2], 11);
    TGif again;
    again.LoadFromBytes(saved);
    EXPECT_EQ(again.ImageCount(), 1);
    // The sub-block holding 0xAA and 0xBB survives the rewrite as the extension's single
    // sub-block.
    EXPECT_EQ(again.ImageDescriptor(0).rExtensionList[0].SubBlocks.size(), 1u);
    // A fresh codec writes a valid screen descriptor (no global-table bit from a colour
    // resolution of 0).
    TGif empty;
    Bytes e = empty.SaveToBytes();
    // Byte 10 is the screen's packed byte (6 signature bytes plus two 16-bit sizes); bit 0x80 is
    // the global-table flag.
    EXPECT_EQ(e[10] & 0x80, 0);

    // A transparent index shared with a later frame: the key colour stays out of the table.
    Bytes shared = GifBuilder("GIF89a", 2, 1, {clRed, clBlue})
                       .GraphicControl(0, true, 1)
                       .Image(0, 0, 2, 1, 2, GifLzwEncode(Bytes{0, 1}, 2, 2, 1, false))
                       .Image(0, 0, 2, 1, 2, GifLzwEncode(Bytes{1, 1}, 2, 2, 1, false))
                       .Done();
    gif.LoadFromBytes(shared);
    // Index 1 is transparent in frame 0, so its pixel there takes the transparent key colour and
    // the bitmap is marked transparent.
    EXPECT_EQ(gif.Bitmap(0).GetPixel(1, 0), frxGifTransparentColor);
    EXPECT_TRUE(gif.Bitmap(0).GetTransparent());
    // Frame 1 has no graphic-control block, so index 1 draws as the real blue.
    EXPECT_EQ(gif.Bitmap(1).GetPixel(0, 0), clBlue);
    // The colour table keeps blue at index 1, not the key colour.
    EXPECT_EQ(gif.ColorTable(0).rColors[1], clBlue);
    TGif copy;
    copy.LoadFromBytes(gif.SaveToBytes());
    EXPECT_EQ(copy.FrameColor(1, 1), clBlue);
}

class GifPictureTest : public ::testing::Test {
protected:
    // Loads through a stream, the way the picture machinery hands files to the graphic.
    static std::unique_ptr<TfrxGIFGraphic> Load(const Bytes& bytes) {
        auto g = std::make_unique<TfrxGIFGraphic>();
        TBytesStream s(bytes);
        g->LoadFromStream(s);
        return g;
    }
};

TEST_F(GifPictureTest, AnimationStripAndFirstFrame) {
    auto g = Load(ReadFile(Fixture("anim.gif")));
    const TfrxGIFImage& image = g->Image();
    EXPECT_EQ(image.NumFrames(), 3);
    // The strip places the three 10 x 10 frames side by side, 30 wide, and the three sample points
    // fall in frames 1, 2 and 3.
    ASSERT_NE(image.Strip(), nullptr);
    EXPECT_EQ(image.Strip()->Width(), 30);
    EXPECT_EQ(image.Strip()->Height(), 10);
    EXPECT_EQ(image.Strip()->GetPixel(5, 5), clRed);
    EXPECT_EQ(image.Strip()->GetPixel(15, 5), clLime);
    EXPECT_EQ(image.Strip()->GetPixel(25, 5), clBlue);
    // The graphic reports the size of one frame, not the strip.
    EXPECT_EQ(g->GetWidth(), 10);
    EXPECT_EQ(g->GetHeight(), 10);
    TBitmap canvas(20, 20, pf24bit);
    g->Draw(canvas.Canvas(), Rect(0, 0, 20, 20));
    // Drawing into a 20 x 20 rectangle stretches frame 1, so even the far corner is red.
    EXPECT_EQ(canvas.GetPixel(19, 19), clRed);
    // GetFrame counts from 1: frame 3 is the last, and both 0 and 4 fail an assertion.
    EXPECT_EQ(image.Frames().GetFrame(3).frWidth, 10);
    EXPECT_THROW(image.Frames().GetFrame(0), EAssertionFailed);
    EXPECT_THROW(image.Frames().GetFrame(4), EAssertionFailed);
}

TEST_F(GifPictureTest, TransparencyAndDisposal) {
    auto g = Load(ReadFile(Fixture("transparent2.gif")));
    ASSERT_TRUE(g->IsTransparent());
    const TfrxGIFStrip& strip = *g->Image().Strip();
    ASSERT_TRUE(strip.HasMask());
    // Frame 1: all red and opaque.
    EXPECT_EQ(strip.GetPixel(4, 4), clRed);
    EXPECT_FALSE(strip.IsMasked(4, 4));
    // Frame 2: its transparent pixel shows frame 1's colour; disposal 2 of frame 1 makes its area
    // transparent in the mask, except where frame 2 paints.
    EXPECT_EQ(strip.GetPixel(14, 4), clRed);
    // Frame 2 occupies strip x 10 to 19. Its transparent pixel shows frame 1's red through it, but
    // the mask marks it transparent, because frame 1's disposal 2 cleared that area.
    EXPECT_TRUE(strip.IsMasked(14, 4));
    EXPECT_EQ(strip.GetPixel(13, 3), clBlue);
    EXPECT_FALSE(strip.IsMasked(13, 3));
    EXPECT_EQ(strip.GetPixel(10, 0), clRed);
    EXPECT_TRUE(strip.IsMasked(10, 0));

    // The format draws it transparently (frame 1 is opaque); the bitmap conversion gives frame 1.
    frxGraphicFormatsInstance();
    RegisterPictureFormats();
    TfrxGraphicFormats& formats = frxGraphicFormatsInstance();
    // Searching for GIF by name with the gcConvert capability finds nothing, while searching by
    // the graphic class finds the GIF format.
    EXPECT_EQ(formats.FindByName(u"GIF", {gcConvert}), nullptr);
    EXPECT_EQ(formats.FindByGraphic(g->ClassType()), &TfrxGIFGraphicFormat::Instance());
    // Conversion gives frame 1 at the single-frame size of 10.
    std::unique_ptr<TBitmap> b = formats.ConvertToBitmap(*g, pf24bit);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 10);
    EXPECT_EQ(b->GetPixel(4, 4), clRed);
    UnregisterPictureFormats();
}

TEST_F(GifPictureTest, ClipboardTakesTheFirstFrameAndGivesBackOnlyTheBitmap) {
    auto g = Load(ReadFile(Fixture("anim.gif")));
    TClipboard clipboard;
    g->SaveToClipboard(clipboard);
    // Only a bitmap is put on the clipboard: frame 1, at 10 x 10.
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_BITMAP}));
    TBitmap shown;
    ASSERT_TRUE(clipboard.GetBitmap(shown));
    EXPECT_EQ(shown.GetWidth(), 10);
    EXPECT_EQ(shown.GetHeight(), 10);
    EXPECT_EQ(shown.GetPixel(5, 5), clRed);
    // The image class is a bitmap whose file form is a GIF: it goes as its pixels all the same.
    clipboard.Assign(g->Image());
    ASSERT_TRUE(clipboard.GetBitmap(shown));
    EXPECT_EQ(shown.GetPixel(9, 9), clRed);

    TBitmap yellow(4, 3, pf24bit);
    yellow.Canvas().Brush().SetColor(clYellow);
    yellow.Canvas().FillRect(Rect(0, 0, 4, 3));
    clipboard.Assign(yellow);
    // Loading from the clipboard changes the picture size and pixels to the yellow bitmap's, but
    // the frame count and the strip keep the GIF's three frames.
    g->LoadFromClipboard(clipboard);
    EXPECT_EQ(g->GetWidth(), 4);
    EXPECT_EQ(g->GetHeight(), 3);
    EXPECT_EQ(g->Image().GetPixel(3, 2), clYellow);
    EXPECT_EQ(g->Image().NumFrames(), 3);
    ASSERT_NE(g->Image().Strip(), nullptr);
    EXPECT_EQ(g->Image().Strip()->GetPixel(15, 5), clLime);

    clipboard.SetAsText(u"no picture");
    // Text on the clipboard is refused with EInvalidGraphic and leaves the picture as it was.
    EXPECT_THROW(g->LoadFromClipboard(clipboard), EInvalidGraphic);
    EXPECT_EQ(g->GetWidth(), 4);
}

TEST_F(GifPictureTest, BitmapConversionOfATransparentFirstFrame) {
    Bytes file = GifBuilder("GIF89a", 2, 1, {clRed, clBlue})
                     .GraphicControl(0, true, 1)
                     .Image(0, 0, 2, 1, 2, GifLzwEncode(Bytes{0, 1}, 2, 2, 1, false))
                     .Done();
    auto g = Load(file);
    TBitmap alpha(1, 1, pf32bit);
    alpha.Assign(*g);
    EXPECT_EQ(alpha.GetPixelFormat(), pf32bit);
    // In a 32-bit target the alpha bytes of pixels 0 and 1 sit at offsets 3 and 7. The opaque red
    // pixel gets 255, and transparent index 1 gets 0.
    EXPECT_EQ(alpha.ScanLine(0)[3], 255);
    EXPECT_EQ(alpha.ScanLine(0)[7], 0);
    TBitmap plain;
    plain.Assign(*g);
    EXPECT_EQ(plain.GetPixel(0, 0), clRed);
    // Without an alpha channel, the transparent pixel becomes white.
    EXPECT_EQ(plain.GetPixel(1, 0), clWhite);
}

TEST_F(GifPictureTest, StripLimits) {
    // Builds n frames of w x h on a w x h screen, each optionally marked transparent at index 1.
    auto frames = [](int w, int h, int n, bool transparent) {
        GifBuilder b("GIF89a", w, h);
        for (int i = 0; i < n; ++i) {
            if (transparent)
                b.GraphicControl(0, true, 1);
            b.Empty(0, 0, w, h);
        }
        return b.Done();
    };
    TfrxGIFImage image;
    // 3 frames of 5000 x 5000 make a 15000-wide strip, which is refused, and no strip is left
    // behind.
    EXPECT_EQ(Message([&] { image.LoadFromBytes(frames(5000, 5000, 3, false)); }), u"TGif: Animated GIF too large");
    EXPECT_EQ(image.Strip(), nullptr);
    // At 4000 x 4000, the same three frames load when opaque but are refused when transparent,
    // since a transparent strip also needs a mask.
    EXPECT_EQ(Message([&] { image.LoadFromBytes(frames(4000, 4000, 3, true)); }), u"TGif: Animated GIF too large");
    EXPECT_EQ(Message([&] { image.LoadFromBytes(frames(4000, 4000, 3, false)); }), u"");
    EXPECT_EQ(image.Strip()->Width(), 12000);
    // The graphic hides the error; without a strip it draws nothing.
    auto g = Load(frames(5000, 5000, 3, false));
    EXPECT_EQ(g->Image().Strip(), nullptr);
    TBitmap untouched(4, 4, pf24bit);
    g->Draw(untouched.Canvas(), Rect(0, 0, 4, 4));
    EXPECT_EQ(untouched.GetPixel(2, 2), clBlack);

    // 40 frames of 1000 × 100: wider in total than any bitmap, still drawn (first frame red).
    GifBuilder wide("GIF89a", 1000, 100, {clBlue, clBlue});
    wide.Empty(0, 0, 1000, 100, {clRed, clRed});
    for (int i = 1; i < 40; ++i)
        wide.Empty(0, 0, 1000, 100);
    auto w = Load(wide.Done());
    EXPECT_EQ(w->Image().NumFrames(), 40);
    // 40 frames of 1000 give a 40000-wide strip, which still draws frame 1.
    EXPECT_EQ(w->Image().Strip()->Width(), 40000);
    TBitmap canvas(100, 10, pf24bit);
    w->Draw(canvas.Canvas(), Rect(0, 0, 100, 10));
    EXPECT_EQ(canvas.GetPixel(50, 5), clRed);
    EXPECT_EQ(w->Image().Strip()->GetPixel(39999, 99), clBlue);
}

TEST_F(GifPictureTest, FramesStayInTheirBlocks) {
    // Frame 1 (red) at x = 8 is 5 wide on a 10-wide screen; frame 2 (blue) covers x 0..1.
    Bytes file = GifBuilder("GIF89a", 10, 2, {clBlack, clBlack})
                     .Empty(8, 0, 5, 2, {clRed, clRed})
                     .Empty(0, 0, 2, 2, {clBlue, clBlue})
                     .Done();
    auto g = Load(file);
    const TfrxGIFStrip& s = *g->Image().Strip();
    // Frame 1 starts at screen x 8, so its red shows at strip x 8 and 9, and its overhang past the
    // screen stays out of block 2.
    EXPECT_EQ(s.GetPixel(9, 1), clRed);
    EXPECT_EQ(s.GetPixel(7, 1), clBlack);
    EXPECT_EQ(s.GetPixel(10, 0), clBlue); // block 2 starts blue, not red spilled from block 1
    EXPECT_EQ(s.GetPixel(12, 0), clBlack);
    // Strip x 19 is block 2's screen x 9. Frame 2 covers only x 0 and 1, so that column comes from
    // the composed frame 1.
    EXPECT_EQ(s.GetPixel(19, 0), clRed); // copied from the composed first frame
}

struct TEmptyScreenCase {
    const char* Name;
    Bytes (*File)();
};

class GifPictureEmptyScreen : public GifPictureTest, public ::testing::WithParamInterface<TEmptyScreenCase> {};

TEST_P(GifPictureEmptyScreen, LoadsAsAnEmptyPicture) {
    const Bytes file = GetParam().File();
    TfrxGIFImage image;
    // A screen with a zero side loads without an error; the image then holds one frame and an
    // empty strip, and reports a size of 0 x 0.
    ASSERT_EQ(Message([&] { image.LoadFromBytes(file); }), u"");
    EXPECT_EQ(image.NumFrames(), 1);
    ASSERT_NE(image.Strip(), nullptr);
    EXPECT_EQ(image.Strip()->Count(), 0);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    TBitmap untouched(4, 4, pf24bit);
    image.Draw(untouched.Canvas(), Rect(0, 0, 4, 4));
    // Drawing an empty picture leaves the canvas black.
    EXPECT_EQ(untouched.GetPixel(2, 2), clBlack);
    // The codec keeps the frame: what it writes loads to the same empty picture.
    TfrxGIFImage again;
    ASSERT_EQ(Message([&] { again.LoadFromBytes(image.SaveToBytes()); }), u"");
    EXPECT_EQ(again.NumFrames(), 1);
    // Saving the empty picture and loading it again gives back the same bytes.
    EXPECT_EQ(again.SaveToBytes(), image.SaveToBytes());
    auto g = Load(file);
    EXPECT_EQ(g->GetWidth(), 0);
    TBitmap converted(1, 1, pf32bit);
    // Assigning an empty graphic to a bitmap must not throw.
    converted.Assign(*g);
}

const TEmptyScreenCase kEmptyScreens[] = {
    // "GIF89a", a screen 0 wide and 11,520 high, then an image separator and the end.
    {"ZeroWidthCutAfterSeparator",
     [] { return Bytes{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0, 0, 0, 0x2D, 0, 0x23, 0xFB, 0x2C}; }},
    {"ZeroWidthWholeFrame", [] { return GifBuilder("GIF89a", 0, 4).Empty(0, 0, 2, 2).Done(); }},
    {"ZeroHeightTransparentFrame",
     [] { return GifBuilder("GIF89a", 3, 0).GraphicControl(0, true, 1).Empty(0, 0, 2, 2).Done(); }},
};
INSTANTIATE_TEST_SUITE_P(Files, GifPictureEmptyScreen, ::testing::ValuesIn(kEmptyScreens), test::RowName());

/// A filer that hands the binary property's callbacks to the test.
class CapturingFiler : public TFiler {
public:
    explicit CapturingFiler(TStream& s) : TFiler(s) {}
    // Plain properties are ignored; only the binary property's name, callbacks and hasData flag
    // are captured for the test to call.
    void DefineProperty(const String&, const TReaderProc&, const TWriterProc&, bool) override {}
    void DefineBinaryProperty(const String& name, const TStreamProc& read, const TStreamProc& write,
                              bool hasData) override {
        Name = name;
        Read = read;
        Write = write;
        HasData = hasData;
    }
    String Name;
    TStreamProc Read, Write;
    bool HasData = false;
};

TEST_F(GifPictureTest, DataPropertyAndNonGifInput) {
    auto g = Load(ReadFile(Fixture("anim.gif")));
    TMemoryStream dummy;
    CapturingFiler filer(dummy);
    g->DefineProperties(filer);
    EXPECT_EQ(filer.Name, u"Data");
    EXPECT_TRUE(filer.HasData);
    TMemoryStream data;
    filer.Write(data);
    const Bytes gifBytes = g->SaveToBytes();
    // The Data property is a 4-byte length followed by the GIF bytes; the low two bytes of the
    // length are checked against the GIF's size.
    ASSERT_EQ(data.GetSize(), std::int64_t(gifBytes.size()) + 4);
    EXPECT_EQ(data.Bytes()[0] | (data.Bytes()[1] << 8), int(gifBytes.size()));

    TfrxGIFGraphic back;
    CapturingFiler reader(dummy);
    back.DefineProperties(reader);
    data.SetPosition(0);
    // A graphic reading the captured stream gets back all three frames and saves the same bytes.
    reader.Read(data);
    EXPECT_EQ(back.Image().NumFrames(), 3);
    EXPECT_EQ(back.SaveToBytes(), gifBytes);
    // A length beyond the data is refused.
    Bytes cut(data.Bytes().begin(), data.Bytes().begin() + 20);
    TBytesStream shortData(cut);
    // A 20-byte cut keeps the length field, but the data falls short of it, so the read fails with
    // EReadError.
    EXPECT_THROW(reader.Read(shortData), EReadError);

    // Assigning copies the frames; a non-GIF leaves an empty graphic without an error.
    TfrxGIFGraphic copy;
    copy.Assign(*g);
    EXPECT_EQ(copy.Image().NumFrames(), 3);
    EXPECT_EQ(copy.Image().Strip()->GetPixel(25, 5), clBlue);
    // A bitmap header is no GIF, so loading it leaves an empty graphic and raises no exception.
    auto notGif = Load(Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(notGif->GetEmpty());

    // Signatures the format claims.
    TBytesStream lower(Bytes{'g', 'i', 'f', '8', '7', 'A'});
    // The signature check ignores case, needs all six bytes, and accepts only versions 87a and
    // 89a.
    EXPECT_TRUE(TfrxGIFGraphicFormat::Instance().IsSupportedFormat(lower));
    TBytesStream five(Bytes{'G', 'I', 'F', '8', '9'});
    EXPECT_FALSE(TfrxGIFGraphicFormat::Instance().IsSupportedFormat(five));
    TBytesStream gif90(Bytes{'G', 'I', 'F', '9', '0', 'a'});
    EXPECT_FALSE(TfrxGIFGraphicFormat::Instance().IsSupportedFormat(gif90));
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

TEST(GifRegistrationTest, PictureContainerKnowsGifOnlyWhileRegistered) {
    const Bytes file = ReadFile(Fixture("anim.gif"));
    RegisterPictureFormats();
    TPicture picture;
    // While the formats are registered, a TPicture picks the GIF graphic class from the file's
    // contents.
    picture.LoadFromBytes(file);
    ASSERT_NE(picture.GetGraphic(), nullptr);
    EXPECT_EQ(picture.GetGraphic()->ClassName(), u"TfrxGIFGraphic");
    EXPECT_EQ(picture.GetWidth(), 10);
    // Extension lookup accepts the name with or without a leading dot.
    ASSERT_NE(FindGraphicClassByExtension(u".png_old"), nullptr);
    EXPECT_EQ(FindGraphicClassByExtension(u"png_old")->Create()->ClassName(), u"TPNGObject");
    UnregisterPictureFormats();
    EXPECT_EQ(FindGraphicClassByExtension(u"gif"), nullptr);
    EXPECT_EQ(FindGraphicClassByExtension(u"png_old"), nullptr);
    // Once the formats are unregistered, the same bytes can no longer be loaded.
    EXPECT_THROW(picture.LoadFromBytes(file), EInvalidGraphic);
}

} // namespace
} // namespace vgl
