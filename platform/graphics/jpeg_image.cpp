#include "platform/graphics/jpeg_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include <jerror.h>
#include <jpeglib.h>
// The library's module interfaces: the scan of a grey block picture is written here in place of
// its coefficient controller and Huffman coder (GreyBlockScan).
#include <jpegint.h>

#include "platform/graphics/bitmap_surface.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_blocks.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TJPEGImage) {}

namespace {

struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->Message);
    std::longjmp(err->Jump, 1);
}

void OnMessage(j_common_ptr, int) {} // trace messages and harmless warnings are not reported

// The library's error handler over `err`: an error jumps to err.Jump with its text in
// err.Message; `onMessage` takes the warnings and trace messages.
jpeg_error_mgr* ErrorHandler(ErrorManager& err, void (*onMessage)(j_common_ptr, int)) {
    jpeg_error_mgr* handler = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnError;
    err.Base.emit_message = onMessage;
    return handler;
}

// Warnings that mean scan data is missing or damaged end the load: libjpeg would otherwise fill
// the rest of the picture with grey and report success, so a cut-off file of a few hundred bytes
// would load as a huge blank picture.
void OnDecodeMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        OnError(info);
        break;
    default:
        break;
    }
}

// Every 8 x 8 block of the full-resolution component costs a Huffman-coded file at least one bit
// (its DC difference), so a file holds at least one byte for every 512 pixels it declares.
constexpr std::int64_t MinPixelsPerByte = 512;

// An arithmetic coder has no such floor (a blank picture costs next to nothing), so this is a
// limit against hostile files only: pictures with any content stay far below it, while a file of
// a few bytes no longer makes libjpeg set up a progressive picture's coefficient buffer (two bytes
// a sample) for the largest picture allowed.
constexpr std::int64_t MaxArithmeticPixelsPerByte = 32768;

// Every scan of a progressive file passes over the whole coefficient buffer; ordinary files have
// ten scans or fewer. Scans times pixels is bounded so a short file of many scans cannot make
// the decoder's work grow with the product (the largest picture may have 16 scans).
constexpr std::int64_t MaxScanPixels = std::int64_t(1) << 32;

struct ScanLimit {
    jpeg_progress_mgr Base;
    std::int64_t MaxScans;
};

void OnProgress(j_common_ptr info) {
    const auto* limit = reinterpret_cast<ScanLimit*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > limit->MaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(info->err);
        std::snprintf(err->Message, sizeof err->Message, "The image has too many scans for its size");
        std::longjmp(err->Jump, 1);
    }
}

// Working memory libjpeg may take beyond the decoded picture: a progressive file keeps a
// coefficient buffer of about the decoded size, which this allows; more ends the load.
constexpr long WorkingMemorySlack = 16L << 20;

// A JPEG file decoded a row at a time into the caller's rows: blue-green-red, or 8-bit grey. A
// refused size or damaged data raises EInvalidGraphic "JPEG error: ..."; the library's objects
// are C structures, so its long jumps out of them to the calls here leave nothing unreleased.
class TJpegDecoder {
public:
    explicit TJpegDecoder(std::span<const std::uint8_t> data) {
        FInfo.err = ErrorHandler(FErr, OnDecodeMessage);
        if (setjmp(FErr.Jump)) {
            jpeg_destroy_decompress(&FInfo);
            throw EInvalidGraphic(u"JPEG error: " + Utf8ToString(FErr.Message));
        }
        jpeg_create_decompress(&FInfo);
        jpeg_mem_src(&FInfo, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&FInfo, TRUE);
        FInfo.out_color_space = FInfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
        const std::int64_t pixels = std::int64_t(FInfo.image_width) * FInfo.image_height;
        const char* refusal = nullptr;
        if (std::int64_t(FInfo.image_width) > MaxGraphicSide || std::int64_t(FInfo.image_height) > MaxGraphicSide ||
            pixels > MaxGraphicPixels || pixels * 4 > MaxDecodedPictureBytes)
            refusal = "Image is too large";
        else if (pixels >
                 std::int64_t(data.size()) * (FInfo.arith_code ? MaxArithmeticPixelsPerByte : MinPixelsPerByte))
            refusal = "The image data is too short for the image size";
        if (refusal) {
            jpeg_destroy_decompress(&FInfo);
            throw EInvalidGraphic(u"JPEG error: " + Utf8ToString(refusal));
        }
        FInfo.mem->max_memory_to_use = long(pixels * FInfo.num_components * 2) + WorkingMemorySlack;
        FScans.Base.progress_monitor = OnProgress;
        FScans.MaxScans = std::max<std::int64_t>(1, MaxScanPixels / std::max<std::int64_t>(1, pixels));
        FInfo.progress = &FScans.Base;
        jpeg_start_decompress(&FInfo);
    }
    ~TJpegDecoder() { jpeg_destroy_decompress(&FInfo); }
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    int Width() const { return int(FInfo.output_width); }
    int Height() const { return int(FInfo.output_height); }
    bool Grey() const { return FInfo.output_components == 1; }
    /// The row the next ReadRow gives.
    int NextRow() const { return int(FInfo.output_scanline); }
    /// Decodes the next row into `row` (three bytes a pixel, or one for grey).
    void ReadRow(std::uint8_t* row) {
        if (setjmp(FErr.Jump))
            Fail();
        JSAMPROW sample = row;
        jpeg_read_scanlines(&FInfo, &sample, 1);
    }
    /// Reads what follows the last row.
    void Finish() {
        if (setjmp(FErr.Jump))
            Fail();
        jpeg_finish_decompress(&FInfo);
    }

private:
    [[noreturn]] void Fail() const { throw EInvalidGraphic(u"JPEG error: " + Utf8ToString(FErr.Message)); }

    jpeg_decompress_struct FInfo{};
    ErrorManager FErr{};
    ScanLimit FScans{};
};

// The rest of the picture into a bitmap's own rows (pf24bit, or pf8bit with a grey palette).
std::unique_ptr<TBitmap> DecodeToBitmap(TJpegDecoder& decoder) {
    auto bitmap = std::make_unique<TBitmap>(decoder.Width(), decoder.Height(), decoder.Grey() ? pf8bit : pf24bit);
    while (decoder.NextRow() < decoder.Height())
        decoder.ReadRow(bitmap->ScanLine(decoder.NextRow()));
    decoder.Finish();
    if (decoder.Grey()) {
        std::vector<TColor> grey;
        for (int i = 0; i < 256; ++i)
            grey.push_back(RGB(i, i, i));
        bitmap->SetPalette(std::move(grey));
    }
    return bitmap;
}

// A larger picture is checked whole when read but decoded again when drawn, not kept at first:
// a JPEG at the decode cap is a file of a few hundred KB. Its decoded copy is kept once a second
// drawing asks for its rows, or one drawing for all of it, within a budget for all the large
// pictures of the process (the decoded-size cap unless a test sets another).
constexpr std::int64_t kKeptDecodedPixels = std::int64_t(1) << 22;

} // namespace

namespace graphics_detail {

// A JPEG file and its decoded copy, shared by every picture holding these bytes. The bytes and
// the size are not changed once made; the decoded copy is made, kept and let go under Lock, and
// the bitmap is only read (drawing reads it too, and may give it a drawing surface), under Lock.
struct TJpegFile {
    TUninitializedBytes Data;
    std::size_t Hash = 0;
    int Width = 0, Height = 0;
    bool Grey = false;
    std::mutex Lock;
    // A small picture's decoded copy, kept as long as the file.
    std::shared_ptr<const TBitmap> Kept;
    // A large picture's, while the process's budget of large decoded copies holds it.
    std::weak_ptr<const TBitmap> Held;
    // The drawings that asked for the rows of a large picture without a decoded copy held.
    int RowDrawings = 0;

    bool Large() const { return std::int64_t(Width) * Height > kKeptDecodedPixels; }
    /// The decoded copy held now, or (with `decode`) one decoded now and kept; none otherwise.
    /// Lock is held.
    std::shared_ptr<const TBitmap> Decoded(bool decode);
    ~TJpegFile();
};

} // namespace graphics_detail

namespace {

using graphics_detail::TJpegFile;

std::size_t HashBytes(std::span<const std::uint8_t> bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The live files of the process by the hash of their bytes. An entry goes with its file; the
// files found are let go only after the lock, since the last of them ends its file, which takes
// the lock to leave the table.
class TJpegFiles {
public:
    std::shared_ptr<TJpegFile> Find(std::span<const std::uint8_t> bytes, std::size_t hash) {
        std::vector<std::shared_ptr<TJpegFile>> candidates;
        {
            std::lock_guard lock(FLock);
            for (auto [at, end] = FLive.equal_range(hash); at != end; ++at)
                if (std::shared_ptr<TJpegFile> file = at->second.lock())
                    candidates.push_back(std::move(file));
        }
        for (std::shared_ptr<TJpegFile>& file : candidates)
            if (file->Data.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), file->Data.begin()))
                return std::move(file);
        return nullptr;
    }
    void Add(const std::shared_ptr<TJpegFile>& file) {
        std::lock_guard lock(FLock);
        FLive.emplace(file->Hash, file);
    }
    // Drops the entries of files that have ended (the caller's among them).
    void Forget(std::size_t hash) {
        std::lock_guard lock(FLock);
        for (auto [at, end] = FLive.equal_range(hash); at != end;)
            at = at->second.expired() ? FLive.erase(at) : std::next(at);
    }

private:
    std::mutex FLock;
    std::unordered_multimap<std::size_t, std::weak_ptr<TJpegFile>> FLive;
};

TJpegFiles& LiveJpegFiles() {
    static auto* files = new TJpegFiles; // outlives every picture, also those of static objects
    return *files;
}

// The decoded copies of large pictures kept in the process, the newest first: one that brings
// them past the budget lets the oldest go (a file decodes its picture again when next drawn).
class TLargePixels {
public:
    void Hold(std::shared_ptr<const TBitmap> pixels) {
        std::vector<std::shared_ptr<const TBitmap>> dropped; // freed after the lock
        std::lock_guard lock(FLock);
        FBytes += Bytes(*pixels);
        FHeld.push_front(std::move(pixels));
        while (FBytes > FLimit && FHeld.size() > 1) {
            FBytes -= Bytes(*FHeld.back());
            dropped.push_back(std::move(FHeld.back()));
            FHeld.pop_back();
        }
    }
    void SetLimit(std::int64_t bytes) {
        std::lock_guard lock(FLock);
        FLimit = bytes;
    }
    void Forget(const TBitmap* pixels) {
        std::shared_ptr<const TBitmap> dropped;
        std::lock_guard lock(FLock);
        for (auto at = FHeld.begin(); at != FHeld.end(); ++at)
            if (at->get() == pixels) {
                FBytes -= Bytes(**at);
                dropped = std::move(*at);
                FHeld.erase(at);
                return;
            }
    }

private:
    static std::int64_t Bytes(const TBitmap& pixels) { return std::int64_t(pixels.RowBytes()) * pixels.GetHeight(); }
    std::mutex FLock;
    std::list<std::shared_ptr<const TBitmap>> FHeld;
    std::int64_t FBytes = 0;
    std::int64_t FLimit = MaxDecodedPictureBytes;
};

TLargePixels& HeldLargePixels() {
    static auto* held = new TLargePixels;
    return *held;
}

// A new file of `data` (its hash `hash`), entered among the live files.
std::shared_ptr<TJpegFile> NewJpegFile(TUninitializedBytes data, std::size_t hash, int width, int height, bool grey,
                                       std::shared_ptr<const TBitmap> kept) {
    auto file = std::make_shared<TJpegFile>();
    file->Data = std::move(data);
    file->Hash = hash;
    file->Width = width;
    file->Height = height;
    file->Grey = grey;
    file->Kept = std::move(kept);
    LiveJpegFiles().Add(file);
    return file;
}

} // namespace

namespace graphics_detail {

std::shared_ptr<const TBitmap> TJpegFile::Decoded(bool decode) {
    if (Kept)
        return Kept;
    if (std::shared_ptr<const TBitmap> held = Held.lock())
        return held;
    if (!decode)
        return nullptr;
    TJpegDecoder decoder(Data);
    std::shared_ptr<const TBitmap> pixels = DecodeToBitmap(decoder);
    if (!Large()) {
        Kept = pixels;
    } else {
        Held = pixels;
        HeldLargePixels().Hold(pixels);
    }
    return pixels;
}

TJpegFile::~TJpegFile() {
    if (const std::shared_ptr<const TBitmap> held = Held.lock())
        HeldLargePixels().Forget(held.get());
    LiveJpegFiles().Forget(Hash);
}

} // namespace graphics_detail

namespace {

// A JPEG's rows as its drawing takes them (opaque), decoded as they are asked for: rows from the
// top down decode the file once; an earlier row starts it again.
class TJpegRows : public TDrawnRows {
public:
    explicit TJpegRows(std::shared_ptr<const TJpegFile> file) : FFile(std::move(file)) {}
    void Row(int y, std::uint32_t* words) override {
        if (!FDecoder || y < FRowAt) {
            FDecoder.reset();
            FDecoder = std::make_unique<TJpegDecoder>(FFile->Data);
            FRow.resize(std::size_t(FDecoder->Width()) * (FDecoder->Grey() ? 1 : 3));
            FRowAt = -1;
        }
        while (FRowAt < y) {
            FDecoder->ReadRow(FRow.data());
            ++FRowAt;
        }
        const std::size_t width = std::size_t(FDecoder->Width());
        const std::uint8_t* in = FRow.data();
        if (FDecoder->Grey()) {
            for (std::size_t x = 0; x < width; ++x)
                words[x] = 0xFF000000u | std::uint32_t(in[x]) * 0x010101u;
            return;
        }
        for (std::size_t x = 0; x < width; ++x, in += 3)
            words[x] = 0xFF000000u | std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
    }

private:
    std::shared_ptr<const TJpegFile> FFile;
    std::unique_ptr<TJpegDecoder> FDecoder;
    std::vector<std::uint8_t> FRow;
    int FRowAt = -1; // the row FRow holds
};

// The rows of a file's decoded copy, read under the file's lock (a drawing on another thread
// may be reading the same copy).
class TDecodedRows : public TDrawnRows {
public:
    TDecodedRows(std::shared_ptr<TJpegFile> file, std::shared_ptr<const TBitmap> pixels)
        : FFile(std::move(file)), FPixels(std::move(pixels)) {
        std::lock_guard lock(FFile->Lock);
        FRows = FPixels->DrawnRows();
    }
    ~TDecodedRows() override {
        std::lock_guard lock(FFile->Lock);
        FRows.reset();
    }
    void Row(int y, std::uint32_t* words) override {
        std::lock_guard lock(FFile->Lock);
        FRows->Row(y, words);
    }

private:
    std::shared_ptr<TJpegFile> FFile;
    std::shared_ptr<const TBitmap> FPixels;
    std::unique_ptr<TDrawnRows> FRows;
};

// The library's output written straight into a byte vector, which grows by doubling without
// clearing what the library writes next; the vector holds exactly the file when the encoding ends.
struct VectorDestination {
    jpeg_destination_mgr Base;
    TUninitializedBytes* Out;
    std::size_t Initial;

    static void Init(j_compress_ptr info) {
        auto* d = reinterpret_cast<VectorDestination*>(info->dest);
        d->Grow(info, d->Initial);
    }
    static boolean Empty(j_compress_ptr info) {
        auto* d = reinterpret_cast<VectorDestination*>(info->dest);
        d->Grow(info, d->Out->size() * 2);
        return TRUE;
    }
    static void Term(j_compress_ptr info) {
        auto* d = reinterpret_cast<VectorDestination*>(info->dest);
        d->Out->resize(d->Out->size() - d->Base.free_in_buffer);
    }
    // The whole of the current vector is written when this is called.
    void Grow(j_compress_ptr info, std::size_t size) {
        const std::size_t used = Out->size();
        bool failed = false;
        try {
            if (size > Out->capacity()) { // the written bytes moved in one block copy
                TUninitializedBytes larger(size);
                if (used > 0)
                    std::memcpy(larger.data(), Out->data(), used);
                Out->swap(larger);
            } else {
                Out->resize(size);
            }
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) // outside the handler: the error exit jumps away
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        Base.next_output_byte = Out->data() + used;
        Base.free_in_buffer = Out->size() - used;
    }
};

// A first guess of the file's size: a tenth of the picture's samples, at least 16 KiB.
VectorDestination MakeDestination(TUninitializedBytes& out, int width, int height, bool grey) {
    VectorDestination destination{
        {},
        &out,
        std::max<std::size_t>(std::size_t(16) << 10, std::size_t(width) * std::size_t(height) * (grey ? 1 : 3) / 10)};
    destination.Base.init_destination = &VectorDestination::Init;
    destination.Base.empty_output_buffer = &VectorDestination::Empty;
    destination.Base.term_destination = &VectorDestination::Term;
    return destination;
}

// The settings of every encoding: the library's defaults for `components` samples per pixel in
// `space`, its grey colour space when `grey`, and its tables scaled for `quality`.
void SetUpEncoding(jpeg_compress_struct& info, int width, int height, int components, J_COLOR_SPACE space, bool grey,
                   int quality) {
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    if (grey && space != JCS_GRAYSCALE)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, quality, TRUE);
}

// Encodes rows handed out one at a time by `row` (y from the top) with `components` samples
// per pixel in `space`; libjpeg converts them to its own colour space itself, to grey when `grey`.
template <class RowFn>
bool EncodeJpeg(RowFn&& row, int width, int height, int components, J_COLOR_SPACE space, bool grey, int quality,
                TUninitializedBytes& out, char* message) {
    jpeg_compress_struct info;
    ErrorManager err;
    info.err = ErrorHandler(err, OnMessage);
    if (setjmp(err.Jump)) {
        std::strcpy(message, err.Message);
        jpeg_destroy_compress(&info);
        out.clear();
        return false;
    }
    jpeg_create_compress(&info);
    VectorDestination destination = MakeDestination(out, width, height, grey);
    info.dest = &destination.Base;
    SetUpEncoding(info, width, height, components, space, grey, quality);
    jpeg_start_compress(&info, TRUE);
    try {
        // A maker of rows may raise (rows decoded from a file as they are asked for).
        while (info.next_scanline < info.image_height) {
            JSAMPROW sample = const_cast<std::uint8_t*>(row(int(info.next_scanline)));
            jpeg_write_scanlines(&info, &sample, 1);
        }
    } catch (...) {
        jpeg_destroy_compress(&info);
        out.clear();
        throw;
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The natural (row by row) position of each coefficient in zig-zag order.
constexpr std::uint8_t kNaturalOrder[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The Huffman codes of one table as the library derives them (jpeg_make_c_derived_tbl): code and
// length of each symbol.
struct HuffmanCodes {
    std::array<std::uint16_t, 256> Code{};
    std::array<std::uint8_t, 256> Size{};

    explicit HuffmanCodes(const JHUFF_TBL& table) {
        std::uint8_t sizes[257];
        int count = 0;
        for (int length = 1; length <= 16; ++length)
            for (int i = 0; i < table.bits[length] && count < 256; ++i)
                sizes[count++] = std::uint8_t(length);
        sizes[count] = 0;
        unsigned code = 0;
        int length = sizes[0];
        for (int p = 0; p < count;) {
            while (p < count && sizes[p] == length) {
                Code[table.huffval[p]] = std::uint16_t(code++);
                Size[table.huffval[p]] = std::uint8_t(length);
                ++p;
            }
            code <<= 1;
            ++length;
        }
    }
};

// Takes the place of the library's coefficient controller and Huffman coder while it writes the
// scan of a grey block picture (baseline, one scan of every component, no restart markers, the
// library's own tables): the same blocks in the same MCU order, the dummy blocks of the last MCUs
// made as the library makes them (AC 0, DC that of the block before in the MCU), the same codes,
// packed first bit first, a 0 byte after every 0xFF byte, the last byte filled up with 1 bits.
// The whole scan is written when the library asks for its first row. Flat blocks and chroma
// blocks (all 0 in a grey picture) have no AC but the end of block; the AC codes of each
// two-level block content are made once, and made into bytes once for each number of bits that
// may be waiting before them.
class GreyBlockScan {
public:
    GreyBlockScan(const TGreyBlockGrid& grid, const std::vector<TBlockCoefficients>& coefficients, const JCOEF* flat)
        : FGrid(grid), FCoefficients(coefficients), FFlat(flat), FContents(grid.Keys.size()) {}

    /// Whether the library's settings are the ones this writes.
    static bool Covers(const jpeg_compress_struct& info) {
        return !info.progressive_mode && !info.arith_code && !info.optimize_coding && info.restart_interval == 0 &&
               info.restart_in_rows == 0 && info.num_scans == 0 && info.num_components <= MAX_COMPS_IN_SCAN;
    }

    /// Replaces the library's two modules; the library then writes headers and trailer itself.
    void TakeOver(j_compress_ptr info) {
        info->client_data = this;
        info->coef->compress_data = [](j_compress_ptr info, JSAMPIMAGE) -> boolean {
            auto* self = static_cast<GreyBlockScan*>(info->client_data);
            if (!self->FWritten) {
                self->FWritten = true;
                self->Write(info);
            }
            return TRUE;
        };
        info->entropy->finish_pass = [](j_compress_ptr) {};
    }

private:
    // The AC codes of one two-level block content: first bit first in FWords (Count bits from
    // WordsAt), and as bytes to follow 0..7 waiting bits (After: an index into FBytes, -1 while
    // not made). The words and bytes of all contents share two pools, so that making them costs
    // no allocation per content.
    struct Content {
        std::size_t WordsAt = 0;
        int Count = 0;
        std::int32_t After[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    };
    // The rest of the first byte, the whole bytes after it with their 0 bytes (WholeSize from
    // WholeAt in FWhole), the bits left over.
    struct Bytes {
        std::size_t WholeAt = 0;
        std::size_t WholeSize = 0;
        std::uint32_t Tail = 0;
        int TailCount = 0;
        std::uint8_t First = 0;
    };
    struct Component {
        std::uint16_t DcCode[16];
        std::uint8_t DcSize[16];
        std::uint32_t Eob; // the end of block
        int EobSize;
        std::uint32_t Same; // a DC difference of 0 and the end of block
        int SameSize;
        const HuffmanCodes* Ac;
        bool Luma;
        int Width, Height, LastWidth, LastHeight, Rows; // its MCU's blocks; its block rows per iMCU row
    };

    void Write(j_compress_ptr info) {
        const int components = info->comps_in_scan;
        std::optional<HuffmanCodes> acCodes[MAX_COMPS_IN_SCAN];
        Component k[MAX_COMPS_IN_SCAN] = {};
        for (int ci = 0; ci < components; ++ci) {
            const jpeg_component_info& c = *info->cur_comp_info[ci];
            const HuffmanCodes dc(*info->dc_huff_tbl_ptrs[c.dc_tbl_no]);
            acCodes[ci].emplace(*info->ac_huff_tbl_ptrs[c.ac_tbl_no]);
            for (int size = 0; size < 16; ++size) {
                k[ci].DcCode[size] = dc.Code[std::size_t(size)];
                k[ci].DcSize[size] = dc.Size[std::size_t(size)];
            }
            k[ci].Ac = &*acCodes[ci];
            k[ci].Eob = k[ci].Ac->Code[0];
            k[ci].EobSize = k[ci].Ac->Size[0];
            k[ci].Same = std::uint32_t(k[ci].DcCode[0]) << k[ci].EobSize | k[ci].Eob;
            k[ci].SameSize = k[ci].DcSize[0] + k[ci].EobSize;
            k[ci].Luma = c.component_index == 0;
            k[ci].Width = c.MCU_width;
            k[ci].Height = c.MCU_height;
            k[ci].LastWidth = c.last_col_width;
            k[ci].LastHeight = c.last_row_height;
            k[ci].Rows = c.v_samp_factor;
        }

        // The bit and byte state lives in locals, so that the byte stores cannot touch it.
        std::uint64_t bits = 0;
        int count = 0; // bits waiting, below 8 between blocks
        std::uint8_t* const buffer = FBuffer;
        std::size_t used = 0;
        const auto flush = [&] {
            Hand(info, buffer, used);
            used = 0;
        };
        const auto put = [&](std::uint32_t value, int n) {
            bits = bits << n | value;
            count += n;
            while (count >= 8) {
                count -= 8;
                const auto byte = std::uint8_t(bits >> count);
                buffer[used++] = byte;
                if (byte == 0xFF)
                    buffer[used++] = 0;
            }
        };
        JCOEF lastDc[MAX_COMPS_IN_SCAN] = {};
        const auto writeDc = [&](int ci, JCOEF dc) {
            int difference = dc - lastDc[ci];
            lastDc[ci] = dc;
            const int size = difference == 0 ? 0 : int(std::bit_width(unsigned(std::abs(difference))));
            if (difference < 0)
                --difference;
            put(k[ci].DcCode[size], k[ci].DcSize[size]);
            if (size > 0)
                put(std::uint32_t(difference) & ((1u << size) - 1), size);
        };
        const auto writeFlat = [&](int ci, JCOEF dc) {
            if (dc == lastDc[ci]) {
                put(k[ci].Same, k[ci].SameSize);
            } else {
                writeDc(ci, dc);
                put(k[ci].Eob, k[ci].EobSize);
            }
            return dc;
        };
        const auto writeLuma = [&](int ci, std::uint32_t cell) -> JCOEF {
            if (cell < 256)
                return writeFlat(ci, FFlat[cell]);
            const TBlockCoefficients& block = FCoefficients[cell - 256];
            writeDc(ci, block[0]);
            Content& ac = FContents[cell - 256];
            if (ac.Count == 0)
                MakeAcCodes(*k[ci].Ac, block, ac);
            if (ac.Count < 8 - count) { // within the byte begun
                put(FWords[ac.WordsAt] >> (32 - ac.Count), ac.Count);
                return block[0];
            }
            if (ac.After[count] < 0)
                ac.After[count] = MakeBytes(ac, count);
            const Bytes& bytes = FBytes[std::size_t(ac.After[count])];
            const std::uint8_t* const whole = FWhole.data() + bytes.WholeAt;
            const auto first = std::uint8_t(std::uint8_t(bits << (8 - count)) | bytes.First);
            buffer[used++] = first;
            if (first == 0xFF)
                buffer[used++] = 0;
            // The rest of the MCU keeps its room after the whole bytes.
            if (used + bytes.WholeSize > kBufferSize - kRoomPerMcu)
                flush();
            if (bytes.WholeSize > kBufferSize - kRoomPerMcu) {
                Hand(info, whole, bytes.WholeSize);
            } else {
                std::memcpy(buffer + used, whole, bytes.WholeSize);
                used += bytes.WholeSize;
            }
            bits = bytes.Tail;
            count = bytes.TailCount;
            return block[0];
        };

        const int lastRow = int(info->total_iMCU_rows) - 1;
        const int lastColumn = int(info->MCUs_per_row) - 1;
        if (components == 3 && k[0].Luma && k[0].Width == 2 && k[0].Height == 2 && !k[1].Luma && !k[2].Luma &&
            k[1].Width == 1 && k[1].Height == 1 && k[2].Width == 1 && k[2].Height == 1) {
            // The library's colour layout (luma 2 x 2, chroma 1 x 1 per MCU): the same walk, its
            // chroma blocks all 0, so their codes are the same in every MCU.
            const std::size_t wide = std::size_t(FGrid.BlocksWide);
            const std::uint32_t chroma = k[1].Same << k[2].SameSize | k[2].Same;
            const int chromaSize = k[1].SameSize + k[2].SameSize;
            for (int row = 0; row <= lastRow; ++row) {
                const bool secondRow = row < lastRow || k[0].LastHeight == 2;
                const std::uint32_t* top = FGrid.Cells.data() + std::size_t(2 * row) * wide;
                const std::uint32_t* bottom = top + wide;
                for (int mcu = 0; mcu <= lastColumn; ++mcu) {
                    if (used > kBufferSize - kRoomPerMcu)
                        flush();
                    const bool secondColumn = mcu < lastColumn || k[0].LastWidth == 2;
                    const std::size_t at = std::size_t(2 * mcu);
                    JCOEF dc = writeLuma(0, top[at]);
                    dc = secondColumn ? writeLuma(0, top[at + 1]) : writeFlat(0, dc);
                    if (secondRow) {
                        dc = writeLuma(0, bottom[at]);
                        if (secondColumn)
                            writeLuma(0, bottom[at + 1]);
                        else
                            writeFlat(0, dc);
                    } else {
                        writeFlat(0, dc);
                        writeFlat(0, dc);
                    }
                    put(chroma, chromaSize); // a DC of 0 like the one before (0 at the start) and the end
                }
            }
            if (count > 0)
                put((1u << (8 - count)) - 1, 8 - count);
            flush();
            return;
        }
        for (int row = 0; row <= lastRow; ++row) {
            // One iMCU row, as the library's transcoding coefficient controller walks it.
            int mcuRows = 1;
            if (components == 1)
                mcuRows = row < lastRow ? k[0].Rows : k[0].LastHeight;
            for (int yOffset = 0; yOffset < mcuRows; ++yOffset) {
                // Per component: its real block rows in this MCU row and the cells of the first.
                int realRows[MAX_COMPS_IN_SCAN];
                const std::uint32_t* cells[MAX_COMPS_IN_SCAN] = {};
                for (int ci = 0; ci < components; ++ci) {
                    realRows[ci] = 0;
                    while (realRows[ci] < k[ci].Height && (row < lastRow || realRows[ci] + yOffset < k[ci].LastHeight))
                        ++realRows[ci];
                    if (k[ci].Luma && realRows[ci] > 0)
                        cells[ci] = FGrid.Cells.data() +
                                    std::size_t(row * k[ci].Rows + yOffset) * std::size_t(FGrid.BlocksWide);
                }
                for (int mcu = 0; mcu <= lastColumn; ++mcu) {
                    if (used > kBufferSize - kRoomPerMcu)
                        flush();
                    JCOEF previousDc = 0; // the DC of the block before in the MCU
                    for (int ci = 0; ci < components; ++ci) {
                        const int startColumn = mcu * k[ci].Width;
                        const int blocks = mcu < lastColumn ? k[ci].Width : k[ci].LastWidth;
                        for (int y = 0; y < k[ci].Height; ++y) {
                            int x = 0;
                            if (y < realRows[ci]) {
                                if (k[ci].Luma) {
                                    const std::uint32_t* line =
                                        cells[ci] + std::size_t(y) * std::size_t(FGrid.BlocksWide) + startColumn;
                                    for (; x < blocks; ++x)
                                        previousDc = writeLuma(ci, line[x]);
                                } else {
                                    for (; x < blocks; ++x)
                                        previousDc = writeFlat(ci, 0);
                                }
                            }
                            for (; x < k[ci].Width; ++x) // dummy blocks
                                writeFlat(ci, previousDc);
                        }
                    }
                }
            }
        }
        if (count > 0)
            put((1u << (8 - count)) - 1, 8 - count);
        flush();
    }

    // The AC codes of a block (encode_one_block's), first bit first.
    void MakeAcCodes(const HuffmanCodes& codes, const TBlockCoefficients& block, Content& out) {
        out.WordsAt = FWords.size();
        std::uint64_t pending = 0;
        int pendingCount = 0;
        const auto put = [&](std::uint32_t value, int count) {
            pending = pending << count | (value & ((std::uint64_t(1) << count) - 1));
            pendingCount += count;
            while (pendingCount >= 32) {
                pendingCount -= 32;
                FWords.push_back(std::uint32_t(pending >> pendingCount));
            }
            out.Count += count;
        };
        int run = 0;
        for (int k = 1; k < DCTSIZE2; ++k) {
            int value = block[std::size_t(kNaturalOrder[k])];
            if (value == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16)
                put(codes.Code[0xF0], codes.Size[0xF0]);
            const int size = int(std::bit_width(unsigned(std::abs(value))));
            if (value < 0)
                --value;
            put(codes.Code[std::size_t(run << 4 | size)], codes.Size[std::size_t(run << 4 | size)]);
            put(std::uint32_t(value), size);
            run = 0;
        }
        if (run > 0)
            put(codes.Code[0], codes.Size[0]);
        if (pendingCount > 0)
            FWords.push_back(std::uint32_t(pending << (32 - pendingCount)));
    }

    // The codes of a content as bytes after `waiting` bits (0..7; the content has at least
    // 8 - waiting bits), added to FBytes; returns their index.
    std::int32_t MakeBytes(const Content& content, int waiting) {
        Bytes out;
        out.WholeAt = FWhole.size();
        const std::uint32_t* const words = FWords.data() + content.WordsAt;
        std::uint64_t pending = 0;
        int pendingCount = 0, fed = 0, firstBits = 8 - waiting;
        std::size_t next = 0;
        const auto feed = [&] { // the next word, or what is left of the bits
            const int n = std::min(32, content.Count - fed);
            pending = pending << n | (words[next++] >> (32 - n));
            pendingCount += n;
            fed += n;
        };
        while (pendingCount < firstBits)
            feed();
        pendingCount -= firstBits;
        out.First = std::uint8_t(pending >> pendingCount) & std::uint8_t((1u << firstBits) - 1);
        for (;;) {
            while (pendingCount >= 8) {
                pendingCount -= 8;
                const auto byte = std::uint8_t(pending >> pendingCount);
                FWhole.push_back(byte);
                if (byte == 0xFF)
                    FWhole.push_back(0);
            }
            if (fed == content.Count)
                break;
            feed();
        }
        out.WholeSize = FWhole.size() - out.WholeAt;
        out.Tail = std::uint32_t(pending) & ((1u << pendingCount) - 1);
        out.TailCount = pendingCount;
        FBytes.push_back(out);
        return std::int32_t(FBytes.size() - 1);
    }

    static void Hand(j_compress_ptr info, const std::uint8_t* bytes, std::size_t count) {
        jpeg_destination_mgr& dest = *info->dest;
        for (std::size_t done = 0; done < count;) {
            if (dest.free_in_buffer == 0 && !(*dest.empty_output_buffer)(info))
                ERREXIT(info, JERR_CANT_SUSPEND);
            const std::size_t n = std::min(count - done, dest.free_in_buffer);
            std::memcpy(dest.next_output_byte, bytes + done, n);
            dest.next_output_byte += n;
            dest.free_in_buffer -= n;
            done += n;
        }
    }

    // Room for one MCU whose codes are not copied in one piece: at most 10 blocks of a DC and an
    // end of block (or the first byte of a content), each byte doubled.
    static constexpr std::size_t kRoomPerMcu = 256;
    static constexpr std::size_t kBufferSize = 32768;

    const TGreyBlockGrid& FGrid;
    const std::vector<TBlockCoefficients>& FCoefficients;
    const JCOEF* FFlat;
    std::vector<Content> FContents;
    std::vector<std::uint32_t> FWords;
    std::vector<Bytes> FBytes;
    std::vector<std::uint8_t> FWhole;
    std::uint8_t FBuffer[kBufferSize];
    bool FWritten = false;
};

// Encodes a picture whose luma blocks are `grid` (the coefficients of its two-level blocks in
// `coefficients`) and whose colour is grey throughout, with the settings EncodeJpeg uses for
// blue-green-red-x rows: the same file as EncodeJpeg makes from its rows. Grey pixels convert
// to Cb = Cr = 128 exactly, so every chroma block is 0. The library writes the headers and the
// trailer; the scan between them is written here (GreyBlockScan).
bool EncodeGreyBlocks(const TGreyBlockGrid& grid, const std::vector<TBlockCoefficients>& coefficients, int width,
                      int height, bool grey, int quality, TUninitializedBytes& out) {
    jpeg_compress_struct info;
    ErrorManager err;
    std::optional<GreyBlockScan> scan; // before the jump point: released on an error too
    info.err = ErrorHandler(err, OnMessage);
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&info);
        out.clear();
        return false;
    }
    jpeg_create_compress(&info);
    VectorDestination destination = MakeDestination(out, width, height, grey);
    info.dest = &destination.Base;
    SetUpEncoding(info, width, height, 4, JCS_EXT_BGRX, grey, quality);
    if (!GreyBlockScan::Covers(info)) {
        jpeg_destroy_compress(&info);
        out.clear();
        return false;
    }
    int maxH = 1, maxV = 1;
    for (int ci = 0; ci < info.num_components; ++ci) {
        maxH = std::max(maxH, info.comp_info[ci].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[ci].v_samp_factor);
    }
    const int wide =
        int((std::int64_t(width) * info.comp_info[0].h_samp_factor + maxH * DCTSIZE - 1) / (maxH * DCTSIZE));
    const int high =
        int((std::int64_t(height) * info.comp_info[0].v_samp_factor + maxV * DCTSIZE - 1) / (maxV * DCTSIZE));
    if (wide != grid.BlocksWide || high != grid.BlocksHigh) {
        jpeg_destroy_compress(&info);
        out.clear();
        return false;
    }
    const int divisor = info.quant_tbl_ptrs[info.comp_info[0].quant_tbl_no]->quantval[0];
    JCOEF flat[256];
    for (int level = 0; level < 256; ++level)
        flat[level] = JCOEF(FlatBlockDc(level, divisor));
    // The coefficient arrays are never read: the scan is written from the grid.
    jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
    for (int ci = 0; ci < info.num_components; ++ci)
        arrays[ci] = reinterpret_cast<jvirt_barray_ptr>(&arrays[ci]);
    jpeg_write_coefficients(&info, arrays);
    scan.emplace(grid, coefficients, flat);
    scan->TakeOver(&info);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// `count` grey samples of a source row enlarged `factor` times, from source pixel `in` on, of
// whose block the first `skip` samples are cut off (as the enlargement's rows are made).
template <int Factor> void ExpandGreyRow(const std::uint32_t* in, int skip, std::uint8_t* out, std::size_t count) {
    std::size_t x = 0;
    if (skip > 0) {
        x = std::min<std::size_t>(std::size_t(Factor - skip), count);
        std::memset(out, std::uint8_t(*in++), x);
    }
    for (; x + Factor <= count; x += Factor) {
        const std::uint8_t level = std::uint8_t(*in++);
        for (int k = 0; k < Factor; ++k)
            out[x + std::size_t(k)] = level;
    }
    if (x < count)
        std::memset(out + x, std::uint8_t(*in), count - x);
}

void ExpandGreyRow(const std::uint32_t* in, int factor, int skip, std::uint8_t* out, std::size_t count) {
    static constexpr void (*expand[])(const std::uint32_t*, int, std::uint8_t*, std::size_t) = {
        ExpandGreyRow<1>, ExpandGreyRow<2>, ExpandGreyRow<3>, ExpandGreyRow<4>, ExpandGreyRow<5>,
        ExpandGreyRow<6>, ExpandGreyRow<7>, ExpandGreyRow<8>, ExpandGreyRow<9>};
    expand[factor >= 1 && factor <= 8 ? factor - 1 : 8](in, skip, out, count);
}

// Blue, green and red alike in every word.
inline bool AllGrey(const std::uint32_t* words, std::size_t count) {
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ |= words[i] ^ (words[i] >> 8);
    return (differ & 0xFFFF) == 0;
}

// The file of a picture held as a pending enlargement, made from its blocks' coefficients when
// all of it is grey and every 8 x 8 block holds at most two levels; false, and nothing made,
// otherwise.
bool EncodeEnlargedGrey(TBitmapSurfaceAccess::BgrxRowReader& reader, int width, int height, bool grey, int quality,
                        TUninitializedBytes& out) {
    const TBitmap::Surface::Blocks* pending = reader.Pending();
    if (!pending || pending->FactorX < 1 || pending->FactorX > 9 || pending->FactorY < 1)
        return false;
    const TRect& v = pending->Visible;
    // The source's words and the memory around the Visible rectangle are all that shows.
    if (!AllGrey(pending->Source.get(), std::size_t(pending->SourceWidth) * std::size_t(pending->SourceHeight)))
        return false;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* memory = reader.MemoryRow(y);
        if (y < v.Top || y >= v.Bottom) {
            if (!AllGrey(memory, std::size_t(width)))
                return false;
        } else if (!AllGrey(memory, std::size_t(v.Left)) || !AllGrey(memory + v.Right, std::size_t(width - v.Right))) {
            return false;
        }
    }
    // Rows that the enlargement covers from side to side are alike within a block of it.
    const bool wholeRows = v.Left == 0 && v.Right == width;
    // Many distinct blocks (more than an eighth of a large picture's, or than the cache keeps at
    // once) make it slower than the rows: their coefficients are copied, or made, one by one.
    const std::size_t blocks = std::size_t((width + 7) / 8) * std::size_t((height + 7) / 8);
    // A source row equal to the one above it (a symbol's module is many rows tall) is named
    // like it, so its enlarged row is made once.
    std::vector<std::int64_t> sourceNames;
    if (wholeRows) {
        const std::size_t sourceWidth = std::size_t(pending->SourceWidth);
        sourceNames.resize(std::size_t(pending->SourceHeight));
        for (std::size_t sy = 0; sy < sourceNames.size(); ++sy) {
            const std::uint32_t* row = pending->Source.get() + sy * sourceWidth;
            sourceNames[sy] = sy > 0 && std::memcmp(row, row - sourceWidth, sourceWidth * 4) == 0 ? sourceNames[sy - 1]
                                                                                                  : std::int64_t(sy);
        }
    }
    const std::optional<TGreyBlockGrid> grid = CutIntoGreyBlocks(
        width, height, std::min(GreyBlockCacheLimit / 2, std::max<std::size_t>(blocks / 8, 4096)),
        [&](int y) -> std::int64_t {
            return wholeRows && y >= v.Top && y < v.Bottom
                       ? sourceNames[std::size_t((y - pending->Top) / pending->FactorY)]
                       : -1 - std::int64_t(y);
        },
        [&](int y, std::uint8_t* samples) {
            if (wholeRows && y >= v.Top && y < v.Bottom) { // straight from the source's words
                const std::int64_t dx = v.Left - pending->Left;
                ExpandGreyRow(pending->Source.get() +
                                  std::size_t((y - pending->Top) / pending->FactorY) *
                                      std::size_t(pending->SourceWidth) +
                                  std::size_t(dx / pending->FactorX),
                              pending->FactorX, int(dx % pending->FactorX), samples, std::size_t(width));
                return;
            }
            const std::uint8_t* row = reader.Row(y);
            for (int x = 0; x < width; ++x)
                samples[x] = row[4 * x];
        });
    if (!grid)
        return false;
    const std::optional<std::vector<TBlockCoefficients>> coefficients = QuantisedGreyBlocks(quality, grid->Keys);
    if (!coefficients)
        return false;
    return EncodeGreyBlocks(*grid, *coefficients, width, height, grey, quality, out);
}

// ITU-R BT.601 luma in the library's own fixed-point form, so that grey output made here equals
// what the library makes from colour input.
inline std::uint8_t Luma(unsigned r, unsigned g, unsigned b) {
    return std::uint8_t((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
}

} // namespace

bool IsJpegData(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

namespace {

// Writes dots per inch into the density fields of the JFIF segment that opens `file`; a file
// without one stays as it is.
void SetJfifDensity(TUninitializedBytes& file, int dotsPerInch) {
    static constexpr std::uint8_t Start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (dotsPerInch <= 0 || file.size() < 18 || !std::equal(std::begin(Start), std::end(Start), file.begin()) ||
        std::memcmp(file.data() + 6, "JFIF", 5) != 0)
        return;
    file[13] = 1; // dots per inch
    for (std::size_t at : {std::size_t(14), std::size_t(16)}) {
        file[at] = std::uint8_t(dotsPerInch >> 8);
        file[at + 1] = std::uint8_t(dotsPerInch & 0xFF);
    }
}

} // namespace

void TJPEGImage::SetResolution(int dotsPerInch) {
    if (dotsPerInch < 0 || dotsPerInch > 65535)
        throw ERangeError(u"Resolution " + IntToStr(dotsPerInch) + u" is not within 0..65535 dots per inch");
    FResolution = dotsPerInch;
    if (!FFile)
        return;
    // The file's bytes are shared: the changed file is another one, decoded when it is drawn (a
    // decoded copy is read under its own file's lock only).
    TUninitializedBytes data = CopyBytes(FFile->Data);
    SetJfifDensity(data, FResolution);
    if (std::equal(data.begin(), data.end(), FFile->Data.begin()))
        return;
    const std::size_t hash = HashBytes(data);
    std::shared_ptr<TJpegFile> file = LiveJpegFiles().Find(data, hash);
    if (!file)
        file = NewJpegFile(std::move(data), hash, FFile->Width, FFile->Height, FFile->Grey, nullptr);
    FFile = std::move(file);
}

void TJPEGImage::SetCompressionQuality(int quality) {
    FQuality = quality > 100 ? 100 : quality < 1 ? 1 : quality;
}

int TJPEGImage::GetWidth() const {
    return FFile ? FFile->Width : 0;
}
int TJPEGImage::GetHeight() const {
    return FFile ? FFile->Height : 0;
}

std::span<const std::uint8_t> TJPEGImage::Bytes() const {
    return FFile ? std::span<const std::uint8_t>(FFile->Data) : std::span<const std::uint8_t>();
}

std::vector<std::uint8_t> TJPEGImage::SaveToBytes() const {
    const std::span<const std::uint8_t> bytes = Bytes();
    return {bytes.begin(), bytes.end()};
}

void TJPEGImage::SetLargePictureBudget(std::int64_t bytes) {
    HeldLargePixels().SetLimit(bytes);
}

bool TJPEGImage::SaveToMemory(const std::function<std::span<std::uint8_t>(std::size_t)>& reserve) const {
    // A descendant may give another file form through SaveToBytes: it is saved through that.
    if (typeid(*this) != typeid(TJPEGImage))
        return false;
    const std::span<const std::uint8_t> bytes = Bytes();
    const std::span<std::uint8_t> out = reserve(bytes.size());
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

void TJPEGImage::SetFile(std::shared_ptr<TJpegFile> file) {
    FFile = std::move(file);
    Changed();
}

std::unique_ptr<TDrawnRows> TJPEGImage::DrawnRows() const {
    if (!FFile)
        return nullptr;
    std::shared_ptr<const TBitmap> pixels;
    {
        std::lock_guard lock(FFile->Lock);
        // Without a decoded copy the file is decoded as its rows are read the first time; the
        // second drawing keeps a decoded copy for the drawings that follow.
        pixels = FFile->Decoded(FFile->RowDrawings++ > 0);
    }
    if (pixels)
        return std::make_unique<TDecodedRows>(FFile, std::move(pixels));
    return std::make_unique<TJpegRows>(FFile);
}

void TJPEGImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    if (!IsJpegData(bytes))
        throw EInvalidGraphic(u"JPEG error: Not a JPEG file");
    // Bytes a live picture holds decoded before: the same file, taken over.
    const std::size_t hash = HashBytes(bytes);
    if (std::shared_ptr<TJpegFile> live = LiveJpegFiles().Find(bytes, hash)) {
        FPixelFormat = live->Grey ? jf8Bit : jf24Bit;
        return SetFile(std::move(live));
    }
    // The whole file is decoded, so that damaged data fails here; only a small picture keeps
    // its pixels.
    TUninitializedBytes data = CopyBytes(bytes);
    int width = 0, height = 0;
    bool grey = false;
    std::shared_ptr<const TBitmap> bitmap;
    {
        TJpegDecoder decoder(data);
        width = decoder.Width();
        height = decoder.Height();
        grey = decoder.Grey();
        if (std::int64_t(width) * height <= kKeptDecodedPixels) {
            bitmap = DecodeToBitmap(decoder);
        } else {
            std::vector<std::uint8_t> row(std::size_t(width) * (grey ? 1 : 3));
            while (decoder.NextRow() < height)
                decoder.ReadRow(row.data());
            decoder.Finish();
        }
    }
    FPixelFormat = grey ? jf8Bit : jf24Bit;
    SetFile(NewJpegFile(std::move(data), hash, width, height, grey, std::move(bitmap)));
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const {
    if (!FFile)
        return;
    std::lock_guard lock(FFile->Lock);
    FFile->Decoded(true)->Draw(canvas, rect);
}

void TJPEGImage::Assign(const TGraphic& source) {
    if (&source == this)
        return;
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
        FPixelFormat = jpeg->FPixelFormat;
        FQuality = jpeg->FQuality;
        FResolution = jpeg->FResolution; // the file declares it
        return SetFile(jpeg->FFile);
    }
    auto* bmp = dynamic_cast<const TBitmap*>(&source);
    if (!bmp)
        AssignError(source);
    int width = bmp->GetWidth(), height = bmp->GetHeight();
    if (width == 0 || height == 0)
        return SetFile(nullptr);
    const bool grey = FPixelFormat == jf8Bit;
    const TPixelFormat format = bmp->GetPixelFormat();
    const bool direct = format == pf24bit || format == pf32bit;
    // After drawing, the canvas's surface holds the picture as blue-green-red-x rows: they are
    // read from there instead of being copied into the bitmap's rows first.
    std::optional<TBitmapSurfaceAccess::BgrxRowReader> surface;
    if (direct)
        surface.emplace(*bmp);
    const bool fromSurface = surface && surface->Active();
    const auto rowAt = [&](int y) -> const std::uint8_t* { return fromSurface ? surface->Row(y) : bmp->ScanLine(y); };
    const bool bgrx = fromSurface || format == pf32bit;
    TUninitializedBytes encoded;
    char message[JMSG_LENGTH_MAX] = {};
    // An enlargement still pending that is grey and at most two-level in every block (a symbol
    // drawn bigger) gives the same file from its blocks' coefficients, at a fraction of the time.
    // Like the rows, it leaves the bitmap's transparency and alpha out.
    bool done = fromSurface && EncodeEnlargedGrey(*surface, width, height, grey, FQuality, encoded);
    if (done) {
        // the file is made
    } else if (direct) {
        // 24- and 32-bit rows are blue-green-red(-x) already: the library takes them as they are
        // and makes grey itself.
        done = EncodeJpeg(rowAt, width, height, bgrx ? 4 : 3, bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR, grey, FQuality,
                          encoded, message);
    } else {
        // Palette and packed formats go through their colours one pixel at a time.
        const int components = grey ? 1 : 3;
        std::vector<std::uint8_t> line(std::size_t(width) * std::size_t(components));
        done = EncodeJpeg(
            [&](int y) {
                std::size_t at = 0;
                for (int x = 0; x < width; ++x) {
                    const TColor c = bmp->GetPixel(x, y);
                    if (grey) {
                        line[at++] = Luma(GetRValue(c), GetGValue(c), GetBValue(c));
                    } else {
                        line[at++] = std::uint8_t(GetRValue(c));
                        line[at++] = std::uint8_t(GetGValue(c));
                        line[at++] = std::uint8_t(GetBValue(c));
                    }
                }
                return line.data();
            },
            width, height, components, grey ? JCS_GRAYSCALE : JCS_RGB, grey, FQuality, encoded, message);
    }
    if (!done)
        throw EInvalidGraphic(u"JPEG error: " + Utf8ToString(message));
    SetEncoded(std::move(encoded), width, height);
}

void TJPEGImage::SetEncoded(TUninitializedBytes encoded, int width, int height) {
    SetJfifDensity(encoded, FResolution);
    const std::size_t hash = HashBytes(encoded);
    SetFile(NewJpegFile(std::move(encoded), hash, width, height, FPixelFormat == jf8Bit, nullptr));
}

void TJPEGImage::AssignBgrxRows(int width, int height, const std::function<const std::uint8_t*(int)>& row) {
    if (width <= 0 || height <= 0)
        return SetFile(nullptr);
    // As Assign encodes a 32-bit bitmap's rows (a grey symbol's blocks give the same file).
    TUninitializedBytes encoded;
    char message[JMSG_LENGTH_MAX] = {};
    if (!EncodeJpeg(row, width, height, 4, JCS_EXT_BGRX, FPixelFormat == jf8Bit, FQuality, encoded, message))
        throw EInvalidGraphic(u"JPEG error: " + Utf8ToString(message));
    SetEncoded(std::move(encoded), width, height);
}

bool TJPEGImage::AssignTo(TBitmap& dest) const {
    if (GetEmpty()) {
        dest.SetSize(0, 0);
        return true;
    }
    std::lock_guard lock(FFile->Lock);
    dest.Assign(*FFile->Decoded(true));
    return true;
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
    auto copy = std::make_unique<TJPEGImage>();
    copy->Assign(*this);
    return copy;
}

} // namespace vgl
