/*
 * Reads and writes GIF images. LoadFromBytes parses the signature, the screen descriptor and the
 * global colour table, then a run of image descriptors and extensions; each frame's data
 * sub-blocks are joined and expanded by GifLzwDecode into one byte per pixel. Extensions read
 * before a frame are attached to that frame. SaveToBytes writes the same structures back out,
 * re-encoding each frame's pixels with GifLzwEncode and cutting the codes into 255-byte
 * sub-blocks. Both coders visit pixels in file order through TGifPixelCursor, which follows the
 * four-pass interlace, and MakeBitmaps builds 24-bit bitmaps on demand and caches them in the
 * const descriptors.
 */
#include "report/foundation/gif_codec.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// Indexed by the codes given to GifError, 0 to 27, which is the bound GifErrorText checks;
// GifError replaces entry 6 with a text that names the extension label.
const char16_t* const kErrorTexts[] = {u"no error",
                                       u"Invalid GIF Signature Code",
                                       u"No Local or Global Color Table for Image",
                                       u"Unknown Graphics Extension Type",
                                       u"Unknown Graphics Operation Code",
                                       u"Invalid Extension Block Size",
                                       u"[special message]",
                                       u"Invalid Extension Block Terminator",
                                       u"Invalid Integer Size",
                                       u"No GIF Terminator Found",
                                       u"Extension Block Out-Of-Order With Image Data",
                                       u"Invalid Image Descriptor Index",
                                       u"Invalid LZW Code Size",
                                       u"Invalid LZW Data Format",
                                       u"LZW Code Overflow",
                                       u"Value Out Of Range",
                                       u"NIL Pointer assigned",
                                       u"Invalid Color Table Size",
                                       u"No Image Description",
                                       u"Invalid Bitmap Image",
                                       u"Invalid Color Table Index",
                                       u"Invalid Interlace Pass",
                                       u"Invalid Bitmap",
                                       u"Too Many Colors In Bitmap",
                                       u"Unexpected end of file",
                                       u"Animated GIF too large",
                                       u"Zero width or height",
                                       u"next message"};

// 4096 is the number of 12-bit codes, the widest LZW code GIF allows: the size of the decoder's
// prefix and suffix tables, and the slot count at which the encoder's dictionary is full.
constexpr int kMaxCodes = 4096;

/// Bits of a colour table's size code: 0 for up to 2 entries ... 7 above 128.
int SizeCode(int size) {
    // Finds the smallest code with 2 << code >= size, capped at 7. Size 16: 2, 4 and 8 are each
    // below 16, so the code is 3 (16 entries); size 17 gives 4 (32 entries); sizes 0 to 2 give 0.
    int code = 0;
    while (code < 7 && (2 << code) < size)
        ++code;
    return code;
}

} // namespace

String GifErrorText(int code) {
    // Codes outside the table give an empty text instead of reading past its end.
    if (code < 0 || code > 27)
        return u"";
    return kErrorTexts[code];
}

void GifError(int code, int label) {
    // Always throws; `label` is used only for code 6, where it is printed as four hex digits.
    String text = code == 6 ? u"unknown extension: " + IntToHex(label, 4) : GifErrorText(code);
    throw EInvalidGraphicOperation(u"TGif: " + text);
}

// ---- pixel cursor ----

void TGifPixelCursor::Advance() {
    // Moves one pixel along the row; a finished row either steps one row down or, when interlaced,
    // jumps by the present pass's stride.
    if (++FX < FWidth)
        return;
    FX = 0;
    if (!FInterlaced) {
        ++FY;
        return;
    }
    // Passes 1 and 2 step 8 rows, pass 3 steps 4 and pass 4 steps 2; the passes start at rows 0,
    // 4, 2 and 1.
    FY += FPass <= 2 ? 8 : FPass == 3 ? 4 : 2;
    // A pass that starts below the frame is skipped; pass 1 always starts at row 0.
    while (FY >= FHeight) {
        // After pass 4 the cursor wraps to pass 1 at row 0, which ends the loop. Height 1: pass 2
        // starts at 4, pass 3 at 2 and pass 4 at 1, all at or below the frame, so the cursor
        // returns to row 0 of pass 1.
        FPass = FPass == 4 ? 1 : FPass + 1;
        FY = FPass == 1 ? 0 : FPass == 2 ? 4 : FPass == 3 ? 2 : 1;
        if (FPass == 1)
            break;
    }
}

// ---- LZW ----

namespace {

// Reads codes packed least significant bit first across byte boundaries, as GIF packs them; FPos
// counts bits.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : FData(data) {}
    /// The next code of `bits` bits, least significant first; false when fewer bits remain.
    bool Read(int bits, int& code) {
        // Returns false without using up any bits when fewer than `bits` remain; the 64-bit
        // product cannot overflow on large data.
        if (std::int64_t(FData.size()) * 8 - FPos < bits)
            return false;
        code = 0;
        for (int i = 0; i < bits; ++i, ++FPos)
            code |= ((FData[size_t(FPos >> 3)] >> (FPos & 7)) & 1) << i;
        return true;
    }

private:
    std::span<const std::uint8_t> FData;
    std::int64_t FPos = 0;
};

// Collects codes least significant bit first in FBuffer and sends out each whole byte at once.
// Fewer than 8 bits stay behind after a write, so a code of up to 12 bits keeps the buffer within
// 20 bits.
class BitWriter {
public:
    void Write(int code, int bits) {
        FBuffer |= std::uint32_t(code) << FBits;
        FBits += bits;
        while (FBits >= 8) {
            FOut.push_back(std::uint8_t(FBuffer & 0xFF));
            FBuffer >>= 8;
            FBits -= 8;
        }
    }
    // Pads the last partial byte with zero bits and resets the writer before moving the bytes out.
    std::vector<std::uint8_t> Finish() {
        if (FBits > 0)
            FOut.push_back(std::uint8_t(FBuffer & 0xFF));
        FBits = 0;
        FBuffer = 0;
        return std::move(FOut);
    }

private:
    std::vector<std::uint8_t> FOut;
    std::uint32_t FBuffer = 0;
    int FBits = 0;
};

} // namespace

// Stops at an End code, when the data runs out, or once width × height pixels are placed. Pixels
// the codes never reach keep their earlier values; ReadImage passes a zero-filled buffer.
void GifLzwDecode(std::span<const std::uint8_t> data, int minCodeSize, int width, int height, bool interlaced,
                  std::span<std::uint8_t> pixels) {
    // Accepts minimum code sizes 0 to 11, since the first code width is one more and must fit 12
    // bits.
    if (minCodeSize < 0 || minCodeSize + 1 > 12)
        GifError(12);
    // With minCodeSize 8, Clear is 256, End is 257, literals are 0 to 255 and the first dictionary
    // slot is 258.
    const int clearCode = 1 << minCodeSize, endCode = clearCode + 1, highCode = clearCode - 1;
    // For a dictionary code, prefix holds the code of its string without the last pixel and suffix
    // holds that last pixel.
    std::vector<std::uint16_t> prefix(kMaxCodes), suffix(kMaxCodes);
    // One slot more than the codes, for the extra pixel that the case of the next free code shifts
    // in.
    std::vector<std::uint8_t> stack(kMaxCodes + 1);
    const std::int64_t total = std::int64_t(width) * height;
    std::int64_t placed = 0;
    TGifPixelCursor cursor(width, height, interlaced);
    auto put = [&](std::uint8_t v) {
        std::int64_t at = cursor.Position();
        // Positions outside `pixels` are skipped but still counted, so the loop still ends when
        // `total` is reached.
        if (at >= 0 && at < std::int64_t(pixels.size()))
            pixels[size_t(at)] = v;
        cursor.Advance();
        ++placed;
    };
    // The string of a code, first pixel first; returns its length in `stack` (reversed there).
    auto expand = [&](int code) {
        int n = 0;
        // Follows the prefix links from the last pixel back to a literal; the n < kMaxCodes bound
        // keeps the walk within the stack.
        while (code > highCode && n < kMaxCodes) {
            stack[size_t(n++)] = std::uint8_t(suffix[size_t(code)]);
            code = prefix[size_t(code)];
        }
        // The code left at the end is a literal: the string's first pixel, stored last.
        stack[size_t(n++)] = std::uint8_t(code);
        return n;
    };
    auto output = [&](int n) {
        // Reads the stack from the top down so pixels come out first pixel first, and stops at
        // `total`, cutting a string that runs past the frame's end.
        for (int i = n - 1; i >= 0 && placed < total; --i)
            put(stack[size_t(i)]);
    };

    BitReader in(data);
    // With minCodeSize 2: codes start 3 bits wide, the first free slot is 6, and the width grows
    // when slot 8 is reached.
    int curSize = minCodeSize + 1, curSlot = endCode + 1, topSlot = 1 << curSize;
    bool full = false;
    int code;
    // Empty data, or an End as the first code, leaves the frame untouched; any other first code
    // except Clear is error 13.
    if (!in.Read(curSize, code) || code == endCode)
        return;
    if (code != clearCode)
        GifError(13);
    int old = 0;
    bool afterClear = true;
    while (placed < total) {
        if (afterClear) {
            curSize = minCodeSize + 1;
            curSlot = endCode + 1;
            topSlot = 1 << curSize;
            full = false;
            // Repeated Clears are skipped.
            do {
                if (!in.Read(curSize, code))
                    return;
            } while (code == clearCode);
            if (code == endCode) // an empty frame (Clear, End), as every reader takes it
                return;
            // A first code after Clear that has no entry yet is taken as pixel 0.
            if (code >= curSlot)
                code = 0;
            // A code right after Clear adds no entry; it only becomes `old`.
            output(expand(code));
            old = code;
            afterClear = false;
            continue;
        }
        if (!in.Read(curSize, code) || code == endCode)
            return;
        if (code == clearCode) {
            afterClear = true;
            continue;
        }
        int n;
        // For a known code, the new entry is old's string plus the first pixel of this code's
        // string; that pixel is stack[n - 1] because the stack is reversed.
        if (code < curSlot) {
            n = expand(code);
            if (!full) {
                prefix[size_t(curSlot)] = std::uint16_t(old);
                suffix[size_t(curSlot)] = stack[size_t(n - 1)];
                ++curSlot;
            }
        } else {
            // Only the next free slot may be used before it is defined; any higher code is error
            // 13.
            if (code != curSlot)
                GifError(13);
            // The string of the next free slot is old's string followed by old's first pixel. Old
            // = A, string "A": the new code reads "AA".
            const int m = expand(old);
            const std::uint8_t first = stack[size_t(m - 1)];
            if (!full) {
                prefix[size_t(curSlot)] = std::uint16_t(old);
                suffix[size_t(curSlot)] = first;
                ++curSlot;
            }
            // Old's string followed by its first pixel: shift the reversed string up by one.
            std::memmove(stack.data() + 1, stack.data(), size_t(m));
            stack[0] = first;
            n = m + 1;
        }
        // The width grows when the next slot reaches 2^curSize; at 12 bits the table stops growing
        // and codes stay 12 bits wide until a Clear. minCodeSize 2: once slot 7 is filled, curSlot
        // is 8, so codes become 4 bits and topSlot becomes 16.
        if (!full && curSlot >= topSlot) {
            if (curSize < 12) {
                ++curSize;
                topSlot <<= 1;
            } else {
                full = true;
            }
        }
        output(n);
        old = code;
    }
}

// Greedy longest-match LZW over the pixels in cursor order, opened by Clear and closed by End. A
// Clear restarts the dictionary whenever it reaches 4096 entries and pixels remain.
std::vector<std::uint8_t> GifLzwEncode(std::span<const std::uint8_t> pixels, int minCodeSize, int width, int height,
                                       bool interlaced) {
    if (minCodeSize < 0 || minCodeSize + 1 > 12)
        GifError(12);
    const int clearCode = 1 << minCodeSize, endCode = clearCode + 1, firstSlot = clearCode + 2;
    // Pixel values are cut to the code size, at most 8 bits: with minCodeSize 2 the mask is 3, so
    // pixel 5 is written as 1.
    const int mask = clearCode - 1 > 255 ? 255 : clearCode - 1;
    const std::int64_t total = std::int64_t(width) * height;
    std::int64_t taken = 0;
    TGifPixelCursor cursor(width, height, interlaced);
    auto take = [&]() -> int {
        std::int64_t at = cursor.Position();
        int v = at >= 0 && at < std::int64_t(pixels.size()) ? pixels[size_t(at)] : 0;
        cursor.Advance();
        ++taken;
        return v & mask; // an index the code size cannot hold would read as a special code
    };
    // Entry (prefix, pixel) → its code; entries are unique, so a direct table finds the lowest.
    std::vector<std::uint16_t> child(size_t(kMaxCodes) * 256, 0);
    // The keys set since the last reset, so that reset clears only those and not the whole table
    // of 4096 × 256 entries. Stored codes are at least firstSlot, so 0 in `child` means no entry.
    std::vector<std::uint32_t> used;
    used.reserve(kMaxCodes);
    BitWriter out;
    int curSize = 0, nextSlot = 0;
    auto reset = [&] {
        for (std::uint32_t key : used)
            child[key] = 0;
        used.clear();
        curSize = minCodeSize + 1;
        nextSlot = firstSlot;
    };
    reset();
    // The stream opens with a Clear at minCodeSize + 1 bits.
    out.Write(clearCode, curSize);
    // Without pixels the stream is only Clear and End, the form SaveToBytes writes for a frame
    // whose pixels were never read.
    if (total <= 0) {
        out.Write(endCode, curSize);
        return out.Finish();
    }
    // The first pixel goes out as a literal and adds no entry, as in the decoder.
    int previous = take();
    out.Write(previous, curSize);
    // The pixel that ended the previous match, read but not yet encoded; -1 when there is none.
    int pushedBack = -1;
    while (taken < total || pushedBack >= 0) {
        int c = pushedBack >= 0 ? pushedBack : take();
        pushedBack = -1;
        const std::uint32_t key = std::uint32_t(previous) * 256 + std::uint32_t(c);
        // The entry for the previous code plus the first pixel of the coming string is added
        // before that string is matched. minCodeSize 2: slots 6 and 7 leave the width at 3; adding
        // slot 8 makes nextSlot 9, which exceeds 8, so the width becomes 4.
        child[key] = std::uint16_t(nextSlot);
        used.push_back(key);
        ++nextSlot;
        const bool full = nextSlot >= kMaxCodes;
        if (!full && nextSlot > (1 << curSize))
            ++curSize;
        int current = c;
        // Extends the match while (current, d) has an entry; the first missing pair leaves d
        // pushed back for the next round.
        while (taken < total) {
            int d = take();
            std::uint16_t found = child[std::uint32_t(current) * 256 + std::uint32_t(d)];
            if (found == 0) {
                pushedBack = d;
                break;
            }
            current = found;
        }
        out.Write(current, curSize);
        previous = current;
        // Once the table is full, a Clear follows the written code only if pixels remain; the next
        // pixel then goes out as a literal at the reset width.
        if (full && (taken < total || pushedBack >= 0)) {
            out.Write(clearCode, curSize);
            reset();
            previous = pushedBack >= 0 ? pushedBack : take();
            pushedBack = -1;
            out.Write(previous, curSize);
        }
    }
    out.Write(endCode, curSize);
    return out.Finish();
}

// ---- reading ----

class TGifReader {
public:
    // A byte cursor over the file. Reads past the end give 0 and still advance, so a truncated
    // file reads zeros, and LoadFromBytes takes a 0 introducer as the end.
    explicit TGifReader(std::span<const std::uint8_t> data) : FData(data) {}
    /// The next byte; 0 past the end.
    int Byte() { return FPos < FData.size() ? FData[FPos++] : (FPos++, 0); }
    int Word() {
        // Words are little-endian: low byte first.
        int lo = Byte();
        return lo | (Byte() << 8);
    }
    // May move past the end; later reads then give 0.
    void Skip(size_t n) { FPos += n; }
    /// One sub-block into `block`; false at the terminator. Error 24 when it is short.
    bool SubBlock(TGifSubBlock& block) {
        // A length byte of 0 is the terminator; a block longer than the bytes left is error 24,
        // checked before copying.
        const int n = Byte();
        if (n == 0)
            return false;
        if (FPos + size_t(n) > FData.size())
            GifError(24);
        block.rSize = n;
        std::memcpy(block.rData.data(), FData.data() + FPos, size_t(n));
        FPos += size_t(n);
        return true;
    }
    void SubBlocks(std::vector<TGifSubBlock>& list) {
        TGifSubBlock b;
        while (SubBlock(b))
            list.push_back(b);
    }
    /// Concatenated data sub-blocks.
    void Data(std::vector<std::uint8_t>& out) {
        // Joins data sub-blocks until the zero-length terminator; a block that runs past the end
        // is error 24.
        while (true) {
            const int n = Byte();
            if (n == 0)
                return;
            if (FPos + size_t(n) > FData.size())
                GifError(24);
            out.insert(out.end(), FData.begin() + std::ptrdiff_t(FPos), FData.begin() + std::ptrdiff_t(FPos + n));
            FPos += size_t(n);
        }
    }

private:
    std::span<const std::uint8_t> FData;
    size_t FPos = 0;
};

TGif::TGif() {
    // Starts in the empty state FreeImage sets.
    FreeImage();
}

TGif::~TGif() = default;

std::unique_ptr<TGif> TGif::CreateCopy(const TGif& gif) {
    // Copies by saving and reloading, so the pixels are encoded and decoded again and no cached
    // bitmaps are carried over.
    auto copy = std::make_unique<TGif>();
    copy->LoadFromBytes(gif.SaveToBytes());
    return copy;
}

void TGif::FreeImage() {
    // Clears the signature to dashes and drops every frame, every colour table and any extensions
    // waiting for a frame.
    std::fill(std::begin(FSignature), std::end(FSignature), u'-');
    FScreenDescriptor = TGifScreenDescriptor();
    FImageDescriptorList.clear();
    FColorTableList.clear();
    FExtension.clear();
}

String TGif::Signature() const {
    return String(FSignature, 6);
}

void TGif::ReadColorTable(TGifReader& r, int size) {
    TGifColorTable t;
    t.rSize = size;
    // Reads `size` RGB triples; bytes missing at the end of the file read as 0, that is black.
    for (int i = 0; i < size; ++i) {
        int red = r.Byte(), green = r.Byte(), blue = r.Byte();
        t.rColors[size_t(i)] = RGB(red, green, blue);
    }
    FColorTableList.push_back(t);
}

// Called after the 0x21 introducer. Each extension is held in FExtension until the next image
// descriptor takes it over; an unknown label is error 6.
void TGif::ReadExtension(TGifReader& r) {
    TGifExtension e;
    e.eLabel = std::uint8_t(r.Byte());
    switch (e.eLabel) {
    case GifLabelGraphicControl: {
        e.gcBlockSize = r.Byte();
        if (e.gcBlockSize != 4)
            GifError(5);
        const int packed = r.Byte();
        // Packed byte: bits 2 to 4 hold the disposal, bit 1 the user-input flag and bit 0 the
        // transparency flag.
        e.gcDisposal = (packed >> 2) & 7;
        e.gcUserInput = (packed & 2) != 0;
        e.gcTransparent = (packed & 1) != 0;
        e.gcDelay = r.Word();
        e.gcTransparentIndex = r.Byte();
        if (r.Byte() != 0)
            GifError(7);
        break;
    }
    case GifLabelComment:
        r.SubBlocks(e.SubBlocks);
        break;
    case GifLabelPlainText:
        e.ptBlockSize = r.Byte();
        if (e.ptBlockSize != 12)
            GifError(5);
        e.ptLeft = r.Word();
        e.ptTop = r.Word();
        e.ptWidth = r.Word();
        e.ptHeight = r.Word();
        e.ptCellWidth = r.Byte();
        e.ptCellHeight = r.Byte();
        e.ptForeground = r.Byte();
        e.ptBackground = r.Byte();
        r.SubBlocks(e.SubBlocks);
        break;
    case GifLabelApplication:
        e.apBlockSize = r.Byte();
        if (e.apBlockSize == 11) {
            for (auto& b : e.apIdentifier)
                b = std::uint8_t(r.Byte());
            for (auto& b : e.apAuthentication)
                b = std::uint8_t(r.Byte());
            r.SubBlocks(e.SubBlocks);
            static const std::uint8_t netscape[8] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'};
            // A NETSCAPE application block whose first sub-block has 3 bytes carries the loop
            // count in its bytes 1 and 2, little-endian.
            if (std::equal(e.apIdentifier.begin(), e.apIdentifier.end(), netscape) && !e.SubBlocks.empty() &&
                e.SubBlocks[0].rSize == 3)
                FLoopCount = e.SubBlocks[0].rData[1] | (e.SubBlocks[0].rData[2] << 8);
        } else {
            // Any other block size is skipped along with its sub-blocks; the identifier then keeps
            // its default bytes.
            r.Skip(size_t(e.apBlockSize));
            r.SubBlocks(e.SubBlocks);
        }
        break;
    default:
        GifError(6, e.eLabel);
    }
    FExtension.push_back(std::move(e));
}

// Reads one frame, checks its size against the pixel budget shared by all frames, and decodes its
// pixels at once.
void TGif::ReadImage(TGifReader& r, std::int64_t& pixelsLeft) {
    FImageDescriptorList.push_back(std::make_unique<TGifImageDescriptor>());
    TGifImageDescriptor& d = *FImageDescriptorList.back();
    d.rIndex = int(FImageDescriptorList.size()) - 1;
    // The extensions read since the previous frame belong to this one.
    d.rExtensionList = std::move(FExtension);
    FExtension.clear();
    d.rLeft = r.Word();
    d.rTop = r.Word();
    d.rWidth = r.Word();
    d.rHeight = r.Word();
    // A frame taller than the screen is cut to the screen's height; the decoder then stops after
    // width × height pixels.
    if (d.rHeight > FScreenDescriptor.rHeight)
        d.rHeight = FScreenDescriptor.rHeight;
    const int packed = r.Byte();
    d.rLocalColorValid = (packed & 0x80) != 0;
    d.rInterlaced = (packed & 0x40) != 0;
    d.rSorted = (packed & 0x20) != 0;
    if (d.rLocalColorValid) {
        // Size code n gives 2 << n entries: 0 gives 2 and 7 gives 256.
        d.rLocalColorSize = 2 << (packed & 7);
        ReadColorTable(r, d.rLocalColorSize);
        d.rLocalColorTable = int(FColorTableList.size()) - 1;
    } else if (FScreenDescriptor.rGlobalColorTable >= 0) {
        d.rLocalColorTable = FScreenDescriptor.rGlobalColorTable;
    } else {
        GifError(2);
    }
    d.rLZWSize = r.Byte();
    std::vector<std::uint8_t> data;
    r.Data(data);
    const std::int64_t count = std::int64_t(d.rWidth) * d.rHeight;
    // A zero width or height is error 26; a frame larger than the remaining budget is error 25.
    if (count == 0)
        GifError(26);
    if (count > pixelsLeft)
        GifError(25);
    pixelsLeft -= count;
    // Zero-filled, so pixels the codes never reach read as index 0.
    d.rPixelList.assign(size_t(count), 0);
    d.rPixelCount = count;
    GifLzwDecode(data, d.rLZWSize, d.rWidth, d.rHeight, d.rInterlaced, d.rPixelList);
}

void TGif::LoadFromStream(TStream& source) {
    TMemoryStream copy;
    // Reads from the stream's present position to its end.
    const std::int64_t size = source.GetSize() - source.GetPosition();
    if (size > 0)
        copy.CopyFrom(source, size);
    LoadFromBytes(copy.Bytes());
}

void TGif::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    FreeImage();
    TGifReader r(bytes);
    String upper;
    // Six signature bytes, compared in upper case, so a lower-case "gif89a" is accepted too.
    for (int i = 0; i < 6; ++i) {
        FSignature[i] = char16_t(r.Byte());
        upper += FSignature[i];
    }
    upper = UpperCase(upper);
    if (upper != u"GIF87A" && upper != u"GIF89A")
        GifError(1);
    TGifScreenDescriptor& s = FScreenDescriptor;
    s.rWidth = r.Word();
    s.rHeight = r.Word();
    // Frames are composed on the screen: one larger than a decoded picture may be is refused
    // before any frame is decoded.
    if (std::int64_t(s.rWidth) * s.rHeight * 4 > MaxDecodedPictureBytes)
        throw EInvalidGraphicOperation(u"TGif: Image is too large");
    const int packed = r.Byte();
    s.rGlobalColorValid = (packed & 0x80) != 0;
    s.rColorResolution = ((packed >> 4) & 7) + 1;
    s.rSorted = (packed & 8) != 0;
    s.rGlobalColorSize = 2 << (packed & 7);
    s.rBackgroundIndex = r.Byte();
    s.rAspectRatio = r.Byte();
    if (s.rGlobalColorValid) {
        ReadColorTable(r, s.rGlobalColorSize);
        s.rGlobalColorTable = int(FColorTableList.size()) - 1;
    }
    // The pixel budget for all frames together: the smaller of MaxGraphicPixels and
    // MaxDecodedPictureBytes at 4 bytes a pixel.
    std::int64_t pixelsLeft = std::min(MaxGraphicPixels, MaxDecodedPictureBytes / 4);
    try {
        while (true) {
            // 0x2C starts an image, 0x21 an extension and 0x3B ends the file; 0, which is also
            // what reads past the end give, ends it too.
            const int introducer = r.Byte();
            if (introducer == 0x2C)
                ReadImage(r, pixelsLeft);
            else if (introducer == 0x21)
                ReadExtension(r);
            else if (introducer == 0x3B || introducer == 0x00)
                break;
            else
                GifError(4);
        }
    } catch (const EInvalidGraphicOperation&) {
        // Before any frame exists the error reaches the caller, and the partly read state stays.
        if (FImageDescriptorList.empty())
            throw;
        // Once a frame exists the file ends at the fault; what was read stays.
    }
    // Extensions after the last frame have no frame to join, so they are dropped and SaveToBytes
    // does not write them.
    FExtension.clear();
}

// ---- writing ----

namespace {

// The low 16 bits, little-endian.
void PutWord(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

void PutTable(std::vector<std::uint8_t>& out, const TGifColorTable* table, int size) {
    // Writes the 2 << SizeCode(size) entries that the packed size code announces; indexes past
    // 255, and every entry when there is no table, are written black.
    const int entries = 2 << SizeCode(size);
    for (int i = 0; i < entries; ++i) {
        TColor c = table && i < 256 ? table->rColors[size_t(i)] : 0;
        out.push_back(std::uint8_t(GetRValue(c)));
        out.push_back(std::uint8_t(GetGValue(c)));
        out.push_back(std::uint8_t(GetBValue(c)));
    }
}

void PutSubBlocks(std::vector<std::uint8_t>& out, const std::vector<TGifSubBlock>& blocks) {
    for (const TGifSubBlock& b : blocks) {
        // Sizes are clamped to 0..255 and empty blocks are skipped, since a 0 length byte would
        // end the list early; the closing 0 is always written.
        const int n = std::clamp(b.rSize, 0, 255);
        if (n == 0)
            continue;
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), b.rData.begin(), b.rData.begin() + n);
    }
    out.push_back(0);
}

void PutExtension(std::vector<std::uint8_t>& out, const TGifExtension& e) {
    out.push_back(0x21);
    out.push_back(e.eLabel);
    switch (e.eLabel) {
    case GifLabelGraphicControl:
        out.push_back(4);
        // Rebuilds the packed byte that ReadExtension split up.
        out.push_back(std::uint8_t(((e.gcDisposal & 7) << 2) | (e.gcUserInput ? 2 : 0) | (e.gcTransparent ? 1 : 0)));
        PutWord(out, e.gcDelay);
        out.push_back(std::uint8_t(e.gcTransparentIndex));
        out.push_back(0);
        break;
    case GifLabelComment:
        PutSubBlocks(out, e.SubBlocks);
        break;
    case GifLabelPlainText:
        out.push_back(12);
        PutWord(out, e.ptLeft);
        PutWord(out, e.ptTop);
        PutWord(out, e.ptWidth);
        PutWord(out, e.ptHeight);
        out.push_back(std::uint8_t(e.ptCellWidth));
        out.push_back(std::uint8_t(e.ptCellHeight));
        out.push_back(std::uint8_t(e.ptForeground));
        out.push_back(std::uint8_t(e.ptBackground));
        PutSubBlocks(out, e.SubBlocks);
        break;
    case GifLabelApplication:
        // Always the 11 bytes that follow, whatever block size was read.
        out.push_back(11);
        out.insert(out.end(), e.apIdentifier.begin(), e.apIdentifier.end());
        out.insert(out.end(), e.apAuthentication.begin(), e.apAuthentication.end());
        PutSubBlocks(out, e.SubBlocks);
        break;
    default:
        GifError(6, e.eLabel);
    }
}

} // namespace

std::vector<std::uint8_t> TGif::SaveToBytes() const {
    std::vector<std::uint8_t> out;
    // Writes GIF87a only for a single frame without extensions; otherwise GIF89a.
    const bool gif87 = FImageDescriptorList.size() == 1 && FImageDescriptorList[0]->rExtensionList.empty();
    for (char c : std::string(gif87 ? "GIF87a" : "GIF89a"))
        out.push_back(std::uint8_t(c));
    const TGifScreenDescriptor& s = FScreenDescriptor;
    PutWord(out, s.rWidth);
    PutWord(out, s.rHeight);
    // The colour resolution is stored minus one; the table size is stored as its size code.
    out.push_back(std::uint8_t((s.rGlobalColorValid ? 0x80 : 0) | (((s.rColorResolution - 1) & 7) << 4) |
                               (s.rSorted ? 8 : 0) | SizeCode(s.rGlobalColorSize)));
    out.push_back(std::uint8_t(s.rBackgroundIndex));
    out.push_back(std::uint8_t(s.rAspectRatio));
    // A table index outside the list writes a black table of the announced size.
    if (s.rGlobalColorValid)
        PutTable(out,
                 s.rGlobalColorTable >= 0 && s.rGlobalColorTable < ColorTableCount()
                     ? &FColorTableList[size_t(s.rGlobalColorTable)]
                     : nullptr,
                 s.rGlobalColorSize);
    for (const auto& image : FImageDescriptorList) {
        const TGifImageDescriptor& d = *image;
        for (const TGifExtension& e : d.rExtensionList)
            PutExtension(out, e);
        out.push_back(0x2C);
        PutWord(out, d.rLeft);
        PutWord(out, d.rTop);
        PutWord(out, d.rWidth);
        PutWord(out, d.rHeight);
        out.push_back(std::uint8_t((d.rLocalColorValid ? 0x80 : 0) | (d.rInterlaced ? 0x40 : 0) |
                                   (d.rSorted ? 0x20 : 0) | SizeCode(d.rLocalColorSize)));
        if (d.rLocalColorValid)
            PutTable(out,
                     d.rLocalColorTable >= 0 && d.rLocalColorTable < ColorTableCount()
                         ? &FColorTableList[size_t(d.rLocalColorTable)]
                         : nullptr,
                     d.rLocalColorSize);
        out.push_back(std::uint8_t(d.rLZWSize));
        // A frame whose pixels were never read is written empty (Clear, End): readers show it as
        // index 0 too, and its size cannot make the encoder run over pixels that do not exist.
        std::vector<std::uint8_t> data =
            d.rPixelList.empty() ? GifLzwEncode({}, d.rLZWSize, 0, 0, d.rInterlaced)
                                 : GifLzwEncode(d.rPixelList, d.rLZWSize, d.rWidth, d.rHeight, d.rInterlaced);
        // Cuts the codes into sub-blocks of up to 255 bytes: 600 bytes become 255, 255 and 90,
        // followed by the terminator.
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

void TGif::SaveToStream(TStream& destination) const {
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    // Writes in pieces of 1 MiB.
    constexpr size_t chunk = size_t(1) << 20;
    for (size_t at = 0; at < bytes.size(); at += chunk)
        destination.WriteBuffer(bytes.data() + at, std::int64_t(std::min(chunk, bytes.size() - at)));
}

// ---- properties ----

const TGifImageDescriptor& TGif::ImageDescriptor(int image) const {
    // An index outside the frames is error 15.
    if (image < 0 || image >= ImageCount())
        GifError(15);
    return *FImageDescriptorList[size_t(image)];
}

const TGifColorTable& TGif::ColorTable(int table) const {
    if (table < 0 || table >= ColorTableCount())
        GifError(15);
    return FColorTableList[size_t(table)];
}

namespace {

// The frame's first graphic control extension, or null without one.
const TGifExtension* GraphicControl(const TGifImageDescriptor& d) {
    for (const TGifExtension& e : d.rExtensionList)
        if (e.eLabel == GifLabelGraphicControl)
            return &e;
    return nullptr;
}

} // namespace

int TGif::ImageDelay(int image) const {
    const TGifExtension* gc = GraphicControl(ImageDescriptor(image));
    // Missing control data and a delay of 0 both give 1.
    return gc && gc->gcDelay > 0 ? gc->gcDelay : 1;
}

int TGif::ImageDisposal(int image) const {
    const TGifExtension* gc = GraphicControl(ImageDescriptor(image));
    // Keeps only the low two bits of the stored disposal.
    return gc ? gc->gcDisposal & 3 : 0;
}

int TGif::TransparentIndex(int image) const {
    const TGifExtension* gc = GraphicControl(ImageDescriptor(image));
    // -1 when the frame has no transparent colour.
    return gc && gc->gcTransparent ? gc->gcTransparentIndex : -1;
}

int TGif::ImageDepth(int image) const {
    // The entry count of the frame's colour table, or 0 when its table index is outside the list.
    const TGifImageDescriptor& d = ImageDescriptor(image);
    return d.rLocalColorTable >= 0 && d.rLocalColorTable < ColorTableCount()
               ? FColorTableList[size_t(d.rLocalColorTable)].rSize
               : 0;
}

bool TGif::Transparent() const {
    for (const auto& d : FImageDescriptorList)
        if (const TGifExtension* gc = GraphicControl(*d); gc && gc->gcTransparent)
            return true;
    return false;
}

TColor TGif::FrameColor(int image, int v) const {
    const TGifImageDescriptor& d = ImageDescriptor(image);
    // Black for a table index outside the list or a value outside 0..255.
    if (d.rLocalColorTable < 0 || d.rLocalColorTable >= ColorTableCount() || v < 0 || v > 255)
        return clBlack;
    return FColorTableList[size_t(d.rLocalColorTable)].rColors[size_t(v)];
}

int TGif::FramePixel(int image, int x, int y) const {
    const TGifImageDescriptor& d = ImageDescriptor(image);
    // Row-major offset; positions outside the pixel list read as 0.
    const std::int64_t at = std::int64_t(y) * d.rWidth + x;
    return at >= 0 && at < std::int64_t(d.rPixelList.size()) ? d.rPixelList[size_t(at)] : 0;
}

// Builds the bitmap of each frame that has none yet; const, since it only fills the descriptors'
// cached bitmaps.
void TGif::MakeBitmaps() const {
    for (int i = 0; i < ImageCount(); ++i) {
        const TGifImageDescriptor& d = *FImageDescriptorList[size_t(i)];
        if (d.rBitmap)
            continue;
        // A copy of the table: the key colour must not leak into other frames or the saved file.
        TGifColorTable table;
        if (d.rLocalColorTable >= 0 && d.rLocalColorTable < ColorTableCount())
            table = FColorTableList[size_t(d.rLocalColorTable)];
        const int ti = TransparentIndex(i);
        // The key colour is used only when the transparent index lies inside the table's size.
        const bool key = ti >= 0 && ti < table.rSize;
        if (key)
            table.rColors[size_t(ti)] = frxGifTransparentColor;
        auto bmp = std::make_unique<TBitmap>(d.rWidth, d.rHeight, pf24bit);
        for (int y = 0; y < d.rHeight; ++y) {
            std::uint8_t* row = bmp->ScanLine(y);
            for (int x = 0; x < d.rWidth; ++x) {
                const TColor c = table.rColors[size_t(FramePixel(i, x, y))];
                // 24-bit rows store blue, green and red in that order.
                row[x * 3] = std::uint8_t(GetBValue(c));
                row[x * 3 + 1] = std::uint8_t(GetGValue(c));
                row[x * 3 + 2] = std::uint8_t(GetRValue(c));
            }
        }
        if (key) {
            bmp->SetTransparentColor(frxGifTransparentColor);
            bmp->SetTransparent(true);
        }
        d.rBitmap = std::move(bmp);
    }
}

const TBitmap& TGif::Bitmap(int image) const {
    // Checks the index first, so a bad one raises error 15 before any bitmap is built.
    ImageDescriptor(image);
    MakeBitmaps();
    return *FImageDescriptorList[size_t(image)]->rBitmap;
}

} // namespace vgl
