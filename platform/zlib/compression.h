#pragma once
// Deflate compression and bounded inflation over zlib (and libdeflate for inflating in one piece),
// behind types of this project only: a write-only compressing stream, one-shot compression and
// decompression with an output limit, the error family with zlib's texts, and the CRC-32 and
// Adler-32 checksums.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace vgl {

VGL_DECLARE_EXCEPTION(EZLibError, Exception);
VGL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
VGL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

/// zcNone, zcFastest, zcDefault, zcMax are the zlib levels 0, 1, -1 (zlib's default), 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

/// The framing around deflate data: a zlib stream (RFC 1950), raw deflate data (RFC 1951) or a
/// gzip member (RFC 1952, with a minimal header; its trailer is checked when inflating).
enum TZFormat { zfZLib, zfRaw, zfGZip };

/// Output limit of the decompression routines unless the caller sets one.
constexpr std::size_t kDefaultMaxDecompressedSize = std::size_t(256) << 20;

/// zlib's parameters that callers name: the default level, the window bits of raw deflate data
/// with the largest window, the default strategy.
constexpr int kZDefaultLevel = -1;
constexpr int kZRawWindowBits = -15;
constexpr int kZDefaultStrategy = 0;

/// zlib's result codes that callers name ("need dictionary", "data error", "buffer error").
constexpr int kZNeedDict = 2;
constexpr int kZDataError = -3;
constexpr int kZBufError = -5;

/// The text of a zlib result: 2 "need dictionary", 1 "stream end", 0 "", -1 "file error",
/// -2 "stream error", -3 "data error", -4 "insufficient memory", -5 "buffer error",
/// -6 "incompatible version"; "" for other values.
String ZLibErrorText(int code);
/// A negative result raises EZCompressionError / EZDecompressionError with its text; otherwise
/// the result is returned.
int ZCompressCheck(int code);
int ZDecompressCheck(int code);

/// The base of the zlib streams: the target stream (not owned), the position in it where the
/// next output goes, and a 64 KiB output buffer.
class TCustomZStream : public TStream {
public:
    ~TCustomZStream() override;
    String ClassName() const override { return u"TCustomZStream"; }
    std::function<void(TCustomZStream&)> OnProgress;

protected:
    explicit TCustomZStream(TStream& stream);
    virtual void Progress();

    /// The zlib state, kept out of this header.
    struct TZState;
    TStream& FStream;
    std::int64_t FStreamPos;
    std::unique_ptr<TZState> FZ;
    std::vector<std::uint8_t> FBuffer;
};

/// Compresses everything written to it into `format` data in the target. The output is complete
/// after Finish (which the destructor calls when the owner did not; errors there are lost, so call
/// Finish to see them). Reading raises; seeking is only Seek(0, soCurrent), which gives the number
/// of bytes taken in.
class TZCompressionStream : public TCustomZStream {
public:
    explicit TZCompressionStream(TStream& dest, TZCompressionLevel level = zcDefault, TZFormat format = zfZLib);
    ~TZCompressionStream() override;
    String ClassName() const override { return u"TZCompressionStream"; }

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override;
    /// Flushes the rest of the compressed data; later writes raise.
    void Finish();
    /// (1 - bytes out / bytes in) * 100; 0 before any input.
    float CompressionRate() const;

private:
    void WriteBufferToDest(size_t count);
    bool FFinished = false;
};

/// One compressor for many separate pieces of data, as a document writer deflates its page
/// streams one after the other: each Compress gives the complete stream of `format` that a fresh
/// compressor of the same level would give (byte for byte at a compressing level; zcNone may cut
/// its stored blocks elsewhere), but zlib's state and its buffers are made once and only reset
/// between pieces. EZCompressionError with zlib's text when zlib fails.
class TZDeflater {
public:
    explicit TZDeflater(TZCompressionLevel level = zcDefault, TZFormat format = zfZLib);
    ~TZDeflater();
    TZDeflater(const TZDeflater&) = delete;
    TZDeflater& operator=(const TZDeflater&) = delete;

    /// `input` compressed; the bytes stay valid until the next Compress or the end of the
    /// deflater (the buffer behind them is kept for the next piece).
    std::span<const std::uint8_t> Compress(std::span<const std::uint8_t> input);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

/// A compressor on a thread of its own, for a writer that has other work to do while a piece is
/// compressed: Start hands a piece over and returns at once, Finish waits for it and gives its
/// compressed bytes, valid until the next Start, or raises what compressing it raised. One piece
/// at a time, whose bytes must stay put until Finish. The thread is made by the first Start; the
/// destructor waits for a piece in hand and joins it. After a piece the thread waits awake for a
/// fraction of a millisecond (a writer that hands the next piece over meanwhile need not wake
/// it), then sleeps until the next.
class TZDeflateThread {
public:
    using TCompress = std::function<std::span<const std::uint8_t>(std::span<const std::uint8_t>)>;
    /// Each piece compressed as TZDeflater::Compress gives it.
    explicit TZDeflateThread(TZCompressionLevel level = zcDefault, TZFormat format = zfZLib);
    /// Each piece given to `compress` (on the thread), whose bytes Finish gives.
    explicit TZDeflateThread(TCompress compress);
    ~TZDeflateThread();
    TZDeflateThread(const TZDeflateThread&) = delete;
    TZDeflateThread& operator=(const TZDeflateThread&) = delete;

    /// Makes the thread now and has it run `prepare` first, to set up what its pieces will use
    /// while the owner does other work; a piece handed over meanwhile waits for it (Finish does
    /// not compress it in its place). What `prepare` raises is dropped. Nothing when the thread
    /// is made already.
    void Prepare(std::function<void()> prepare);
    /// Raises EInvalidOperation while a piece is in hand.
    void Start(std::span<const std::uint8_t> input);
    /// Raises EInvalidOperation when no piece is in hand.
    std::span<const std::uint8_t> Finish();
    /// A piece was started and not finished.
    bool Busy() const;
    /// Lets the thread end as soon as it has no piece, without waiting for it: for an owner that
    /// starts no more pieces, so that the destructor finds the thread ended instead of waking it
    /// and waiting. A piece in hand is still compressed and finished as before; a later Start
    /// makes a new thread.
    void Retire();
    /// This process may run on more than one processor: a compressor beside the writer pays
    /// only then.
    static bool Worthwhile();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

/// Compresses the whole of `source` (from position 0) into `dest` as one stream of `format`.
void ZCompressStream(TStream& source, TStream& dest, TZCompressionLevel level = zcDefault, TZFormat format = zfZLib);
/// Convenience: the compressed form of `input`.
std::vector<std::uint8_t> ZCompressBuffer(std::span<const std::uint8_t> input, TZCompressionLevel level = zcDefault,
                                          TZFormat format = zfZLib);

/// Inflates a zlib stream. The output starts at `estimate` bytes (or the input size rounded up to
/// 256 when 0) and grows by that step. Raises EZDecompressionError with zlib's text ("data error"
/// for corrupt input, "buffer error" for truncated input, "need dictionary" for a stream that
/// asks for a preset dictionary) or when the output would exceed `maxOutput` bytes. Input after
/// the end of the stream is ignored.
std::vector<std::uint8_t> ZDecompressBuffer(std::span<const std::uint8_t> input, std::size_t estimate = 0,
                                            std::size_t maxOutput = kDefaultMaxDecompressedSize);

/// The result of ZInflate: the output and the number of input bytes the compressed data took.
struct TZInflated {
    std::vector<std::uint8_t> Data;
    std::size_t Consumed = 0;
};
/// Inflates data of `format` from the start of `input` with the rules of ZDecompressBuffer;
/// input after the end of the compressed data is left alone and counted out of Consumed.
TZInflated ZInflate(std::span<const std::uint8_t> input, TZFormat format, std::size_t estimate = 0,
                    std::size_t maxOutput = kDefaultMaxDecompressedSize);

/// Raised by ZInflateStream when the output would pass its limit.
VGL_DECLARE_EXCEPTION(EZOutputLimitError, EZDecompressionError);

/// Deflates `input` from its position to its end and appends the result to `output`, with
/// zlib's parameters (level, window bits: negative for raw deflate data, memory level, strategy).
/// Raises EZCompressionError with zlib's text for a negative zlib result.
void ZDeflateStream(TStream& input, TStream& output, int level, int windowBits, int memLevel, int strategy);

/// Inflates data of zlib's window bits (negative for raw deflate data) from the position of
/// `input` and appends the bytes to `output`. When the compressed data ends before the input
/// does, the input is moved back to stand right after it; input that ends before the compressed
/// data is no error here. Raises EZDecompressionError with zlib's text for a negative zlib result
/// (a buffer error while inflating excepted) and EZOutputLimitError, before writing, as soon as
/// the output would pass `maxOutput` bytes. Returns the number of bytes appended.
std::int64_t ZInflateStream(TStream& input, TStream& output, int windowBits,
                            std::int64_t maxOutput = std::int64_t(kDefaultMaxDecompressedSize));

/// The result of ZInflateRawInto: the bytes written and the input bytes the data took.
struct TZInflatedInto {
    std::size_t Written = 0;
    std::size_t Consumed = 0;
};
/// Inflates raw deflate data from the start of `input` into `output` in one piece, several times
/// as fast as zlib's stream on long matches (libdeflate); input after the end of the data is left
/// alone. The bytes of `output` past what was written may be overwritten. Raises
/// EZOutputLimitError when the data holds more than `output` has room for, and
/// EZDecompressionError "data error" for damaged data or data the input ends inside of.
TZInflatedInto ZInflateRawInto(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

/// CRC-32 (the gzip and PNG checksum) of `data`, continuing from `crc` (0 to start).
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);
/// Adler-32 (the zlib stream checksum) of `data`, continuing from `adler` (1 to start).
std::uint32_t Adler32(std::span<const std::uint8_t> data, std::uint32_t adler = 1);

} // namespace vgl
