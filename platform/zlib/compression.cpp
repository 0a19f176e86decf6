#include "platform/zlib/compression.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <libdeflate.h>
#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/default_init_allocator.h"
#include "platform/rtl/format.h"

namespace vgl {

static_assert(kZNeedDict == Z_NEED_DICT && kZDataError == Z_DATA_ERROR && kZBufError == Z_BUF_ERROR);
static_assert(kZDefaultLevel == Z_DEFAULT_COMPRESSION && kZRawWindowBits == -MAX_WBITS &&
              kZDefaultStrategy == Z_DEFAULT_STRATEGY);

struct TCustomZStream::TZState {
    z_stream Z{};
};

namespace {

constexpr size_t kBufferSize = 65536;
constexpr std::int64_t kCopyBlock = 1048576;
constexpr std::int64_t kStreamChunk = 32768;
/// How long a compressor thread waits awake for its next piece before it sleeps.
constexpr std::chrono::microseconds kAwakeWait{200};

/// Owns a z_stream for deflating or inflating and ends it on every path.
class TZStreamGuard {
public:
    explicit TZStreamGuard(bool deflating) : FDeflating(deflating) {}
    ~TZStreamGuard() {
        if (FActive)
            FDeflating ? deflateEnd(&Z) : inflateEnd(&Z);
    }
    TZStreamGuard(const TZStreamGuard&) = delete;
    TZStreamGuard& operator=(const TZStreamGuard&) = delete;
    /// Ends the stream and returns zlib's result.
    int End() {
        FActive = false;
        return FDeflating ? deflateEnd(&Z) : inflateEnd(&Z);
    }
    void SetActive() { FActive = true; }
    z_stream Z{};

private:
    bool FDeflating;
    bool FActive = false;
};

int LevelOf(TZCompressionLevel level) {
    switch (level) {
    case zcNone:
        return 0;
    case zcFastest:
        return 1;
    case zcMax:
        return 9;
    default:
        return -1;
    }
}

// zlib's window bits for each framing (16 added selects gzip).
int WindowBitsOf(TZFormat format) {
    switch (format) {
    case zfRaw:
        return -MAX_WBITS;
    case zfGZip:
        return MAX_WBITS + 16;
    default:
        return MAX_WBITS;
    }
}

[[noreturn]] void RaiseLimit(std::size_t maxOutput) {
    throw EZDecompressionError(u"Decompressed data exceeds the limit of %u bytes", {std::uint64_t(maxOutput)});
}

// A stream that asks for a preset dictionary cannot be inflated here (none is ever supplied);
// inflate would ask again at every call, so that request is an error like a negative result.
void CheckInflateResult(int result) {
    if (result == Z_NEED_DICT)
        throw EZDecompressionError(ZLibErrorText(result));
    ZDecompressCheck(result);
}

// Ends the inflate state on every path.
struct InflateState {
    z_stream Z{};
    explicit InflateState(int windowBits) { ZDecompressCheck(inflateInit2(&Z, windowBits)); }
    ~InflateState() { inflateEnd(&Z); }
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;
};

} // namespace

TZInflated ZInflate(std::span<const std::uint8_t> input, TZFormat format, std::size_t estimate, std::size_t maxOutput) {
    const size_t step = std::max<size_t>(256, (input.size() + 255) / 256 * 256);
    TZInflated result;
    std::vector<std::uint8_t>& out = result.Data;
    out.resize(std::min(estimate ? estimate : step, maxOutput));
    InflateState state(WindowBitsOf(format));
    z_stream& z = state.Z;
    z.next_in = const_cast<Bytef*>(input.data());
    size_t inLeft = input.size();
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxOutput) {
                // Full at the limit: one more byte of output means the limit is exceeded.
                std::uint8_t probe;
                z.next_out = &probe;
                z.avail_out = 1;
                const uInt chunk = uInt(std::min<size_t>(inLeft, 1u << 30));
                z.avail_in = chunk;
                const int code = inflate(&z, Z_NO_FLUSH);
                inLeft -= chunk - z.avail_in;
                if (z.avail_out == 0)
                    RaiseLimit(maxOutput);
                CheckInflateResult(code);
                if (code == Z_STREAM_END)
                    break;
                continue;
            }
            out.resize(std::min(out.size() + step, maxOutput));
        }
        z.next_out = out.data() + produced;
        z.avail_out = uInt(std::min<size_t>(out.size() - produced, 1u << 30));
        const uInt chunk = uInt(std::min<size_t>(inLeft, 1u << 30));
        z.avail_in = chunk;
        const uInt room = z.avail_out;
        const int code = inflate(&z, Z_NO_FLUSH);
        inLeft -= chunk - z.avail_in;
        produced += room - z.avail_out;
        CheckInflateResult(code);
        if (code == Z_STREAM_END)
            break;
    }
    out.resize(produced);
    result.Consumed = input.size() - inLeft;
    return result;
}

TZInflatedInto ZInflateRawInto(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor)
        throw EZDecompressionError(ZLibErrorText(Z_MEM_ERROR));
    TZInflatedInto done;
    switch (libdeflate_deflate_decompress_ex(decompressor.get(), input.data(), input.size(), output.data(),
                                             output.size(), &done.Consumed, &done.Written)) {
    case LIBDEFLATE_SUCCESS:
        return done;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        throw EZOutputLimitError(u"Decompressed data exceeds the limit of %d bytes", {std::int64_t(output.size())});
    default:
        throw EZDecompressionError(ZLibErrorText(Z_DATA_ERROR));
    }
}

std::vector<std::uint8_t> ZDecompressBuffer(std::span<const std::uint8_t> input, std::size_t estimate,
                                            std::size_t maxOutput) {
    return ZInflate(input, zfZLib, estimate, maxOutput).Data;
}

String ZLibErrorText(int code) {
    switch (code) {
    case Z_NEED_DICT:
        return u"need dictionary";
    case Z_STREAM_END:
        return u"stream end";
    case Z_OK:
        return u"";
    case Z_ERRNO:
        return u"file error";
    case Z_STREAM_ERROR:
        return u"stream error";
    case Z_DATA_ERROR:
        return u"data error";
    case Z_MEM_ERROR:
        return u"insufficient memory";
    case Z_BUF_ERROR:
        return u"buffer error";
    case Z_VERSION_ERROR:
        return u"incompatible version";
    default:
        return String();
    }
}

int ZCompressCheck(int code) {
    if (code < 0)
        throw EZCompressionError(ZLibErrorText(code));
    return code;
}

int ZDecompressCheck(int code) {
    if (code < 0)
        throw EZDecompressionError(ZLibErrorText(code));
    return code;
}

// ---- TCustomZStream / TZCompressionStream ----------------------------------------------------

TCustomZStream::TCustomZStream(TStream& stream)
    : FStream(stream), FStreamPos(stream.GetPosition()), FZ(std::make_unique<TZState>()), FBuffer(kBufferSize) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress() {
    if (OnProgress)
        OnProgress(*this);
}

TZCompressionStream::TZCompressionStream(TStream& dest, TZCompressionLevel level, TZFormat format)
    : TCustomZStream(dest) {
    ZCompressCheck(deflateInit2(&FZ->Z, LevelOf(level), Z_DEFLATED, WindowBitsOf(format), 8, Z_DEFAULT_STRATEGY));
    FZ->Z.next_out = FBuffer.data();
    FZ->Z.avail_out = uInt(FBuffer.size());
}

TZCompressionStream::~TZCompressionStream() {
    try {
        Finish();
    } catch (...) {
        // A destructor must not throw; callers that need the error call Finish themselves.
    }
    deflateEnd(&FZ->Z);
}

void TZCompressionStream::WriteBufferToDest(size_t count) {
    if (FStream.GetPosition() != FStreamPos)
        FStream.SetPosition(FStreamPos); // someone else moved the target between writes
    FStream.WriteBuffer(FBuffer.data(), std::int64_t(count));
    FStreamPos = FStream.GetPosition();
    FZ->Z.next_out = FBuffer.data();
    FZ->Z.avail_out = uInt(FBuffer.size());
}

std::int64_t TZCompressionStream::Read(void*, std::int64_t) {
    throw EZCompressionError(u"Invalid ZStream operation!");
}

std::int64_t TZCompressionStream::Write(const void* buffer, std::int64_t count) {
    if (FFinished)
        throw EZCompressionError(u"Invalid ZStream operation!");
    if (count <= 0)
        return 0;
    z_stream& z = FZ->Z;
    const auto* in = static_cast<const Bytef*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
        const uInt chunk = uInt(std::min<std::int64_t>(left, 1 << 30));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = chunk;
        while (z.avail_in > 0) {
            ZCompressCheck(deflate(&z, Z_NO_FLUSH));
            if (z.avail_out == 0) {
                WriteBufferToDest(FBuffer.size());
                Progress();
            }
        }
        in += chunk;
        left -= chunk;
    }
    return count;
}

std::int64_t TZCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == soCurrent)
        return std::int64_t(FZ->Z.total_in);
    throw EZCompressionError(u"Invalid ZStream operation!");
}

std::int64_t TZCompressionStream::GetSize() {
    return std::int64_t(FZ->Z.total_in);
}

void TZCompressionStream::Finish() {
    if (FFinished)
        return;
    FFinished = true;
    z_stream& z = FZ->Z;
    z.next_in = nullptr;
    z.avail_in = 0;
    int result;
    do {
        result = ZCompressCheck(deflate(&z, Z_FINISH));
        const size_t filled = FBuffer.size() - z.avail_out;
        if (filled > 0)
            WriteBufferToDest(filled);
    } while (result != Z_STREAM_END);
}

float TZCompressionStream::CompressionRate() const {
    const z_stream& z = FZ->Z;
    if (z.total_in == 0)
        return 0;
    return float((1.0 - double(z.total_out) / double(z.total_in)) * 100.0);
}

// ---- TZDeflater ------------------------------------------------------------------------------

namespace {

/// The Adler-32 sum of `data` continued from `adler`, as zlib's adler32 gives it; with SSE2 it
/// takes 32 bytes a step.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t kBase = 65521; // the largest prime below 2^16
    constexpr std::size_t kMaxRun = 5552;  // bytes after which the sums must be reduced
    std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
#if defined(__SSE2__)
    // Per step of 32 bytes x0..x31: a grows by their sum, b by 32·a plus the sum of (32 − i)·xi.
    // The lanes hold partial sums; `before` adds up the sums of the steps before each step, for
    // the 32·a parts. Within kMaxRun bytes no 32-bit lane overflows.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights[4] = {_mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25),
                                _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17),
                                _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)};
    while (size >= 32) {
        const std::size_t steps = std::min(size, kMaxRun) / 32;
        size -= steps * 32;
        b += a * 32 * std::uint32_t(steps);
        __m128i sums = zero, before = zero, weighted = zero;
        for (std::size_t k = 0; k < steps; ++k, data += 32) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
            before = _mm_add_epi32(before, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero)));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights[0]));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights[1]));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights[2]));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights[3]));
        }
        weighted = _mm_add_epi32(weighted, _mm_slli_epi32(before, 5));
        const auto total = [](__m128i v) {
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
            return std::uint32_t(_mm_cvtsi128_si32(v));
        };
        a = (a + total(sums)) % kBase;
        b = (b + total(weighted)) % kBase;
    }
#endif
    while (size > 0) {
        const std::size_t run = std::min(size, kMaxRun);
        size -= run;
        for (const std::uint8_t* end = data + run; data != end; ++data) {
            a += *data;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

// The two bytes zlib starts a stream with for a 32 KiB window at `level`.
std::array<std::uint8_t, 2> ZLibHeader(int level) {
    const int effective = level < 0 ? 6 : level; // the default level is 6
    const int flags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned header = ((Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8) | unsigned(flags << 6);
    header += 31 - header % 31;
    return {std::uint8_t(header >> 8), std::uint8_t(header)};
}

} // namespace

struct TZDeflater::TState {
    z_stream Z{};
    TUninitializedBytes Output; ///< room deflate fills needs no zeroing first
    /// A zlib stream is deflated raw between the header and the Adler-32 sum written here, which
    /// are the bytes zlib would write around the same deflated data.
    bool ZLibFrame = false;
    std::array<std::uint8_t, 2> Header{};
};

TZDeflater::TZDeflater(TZCompressionLevel level, TZFormat format) : FState(std::make_unique<TState>()) {
    FState->ZLibFrame = format == zfZLib;
    FState->Header = ZLibHeader(LevelOf(level));
    ZCompressCheck(deflateInit2(&FState->Z, LevelOf(level), Z_DEFLATED,
                                FState->ZLibFrame ? -MAX_WBITS : WindowBitsOf(format), 8, Z_DEFAULT_STRATEGY));
}

TZDeflater::~TZDeflater() {
    deflateEnd(&FState->Z);
}

std::span<const std::uint8_t> TZDeflater::Compress(std::span<const std::uint8_t> input) {
    z_stream& z = FState->Z;
    TUninitializedBytes& output = FState->Output;
    // The state is reset also when a piece fails, so the next one starts clean.
    struct TReset {
        z_stream& Z;
        ~TReset() { deflateReset(&Z); }
    } reset{z};
    constexpr std::size_t kChunk = std::size_t(1) << 30; // zlib counts in 32 bits
    output.clear();
    if (FState->ZLibFrame) {
        output.insert(output.end(), FState->Header.begin(), FState->Header.end());
    }
    std::size_t done = 0;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t piece = std::min(input.size() - done, kChunk);
        z.next_in = const_cast<Bytef*>(input.data() + done);
        z.avail_in = uInt(piece);
        done += piece;
        flush = done == input.size() ? Z_FINISH : Z_NO_FLUSH;
        int code;
        do {
            const std::size_t used = output.size();
            const std::size_t room = std::max<std::size_t>(deflateBound(&z, uLong(z.avail_in)), 64);
            output.resize(used + room);
            z.next_out = output.data() + used;
            z.avail_out = uInt(room);
            code = ZCompressCheck(deflate(&z, flush));
            output.resize(output.size() - z.avail_out);
        } while (z.avail_in > 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    } while (flush != Z_FINISH);
    if (FState->ZLibFrame) {
        const std::uint32_t sum = Adler32(1, input.data(), input.size());
        const std::uint8_t tail[4] = {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16), std::uint8_t(sum >> 8),
                                      std::uint8_t(sum)};
        output.insert(output.end(), std::begin(tail), std::end(tail));
    }
    return output;
}

// ---- TZDeflateThread -------------------------------------------------------------------------

struct TZDeflateThread::TState {
    std::unique_ptr<TZDeflater> Deflater;
    TCompress Compress;
    std::mutex Lock;
    std::condition_variable Changed;
    std::thread Thread;
    // Under Lock: a piece handed over and not yet taken by the thread, a piece done, the end.
    bool Queued = false, Done = false, Stop = false;
    bool InHand = false;  ///< started and not finished (the owner's thread alone)
    bool Retired = false; ///< Retire asked the thread to end (the owner's thread alone)
    std::span<const std::uint8_t> Input, Output;
    std::exception_ptr Failure;
    std::function<void()> Preparation;
    bool Ready = true; ///< under Lock: Preparation has run (Finish may compress a piece itself)
    /// Counts the pieces handed over and the requests to end, also outside Lock: the thread
    /// watches it while it waits awake.
    std::atomic<std::uint64_t> Calls{0};
    /// The processor the thread ran on last, or its maker's before it ran (-1 when not known):
    /// see KeepApart.
    std::atomic<int> ThreadCpu{-1};

    /// Waits awake, for a while, for a piece or the end after `seen` calls: a writer hands its
    /// pieces over one after another, and one that finds the thread awake need not wake it (a
    /// system call on the writer's side for each piece, dearer still on a busy machine). The
    /// processor is offered to other threads now and then meanwhile.
    void AwaitAwake(std::uint64_t seen) const {
        const auto until = std::chrono::steady_clock::now() + kAwakeWait;
        for (unsigned k = 1; Calls.load(std::memory_order_acquire) == seen; ++k) {
#if defined(__SSE2__)
            _mm_pause();
#endif
            if (k % 64 == 0) {
                if (std::chrono::steady_clock::now() >= until)
                    return;
                std::this_thread::yield();
            }
        }
    }

    void KeepApart() {
        // A thread made by a process just started or forked is often put on its maker's processor,
        // and the scheduler may leave it there, waiting, while the owner keeps that processor busy:
        // then the owner gets every piece back untaken and compresses it itself. The owner, which
        // runs, moves the thread off its own processor when it finds it there (the thread's last
        // processor is the one it waits for).
        const int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !Thread.joinable() || ThreadCpu.load(std::memory_order_relaxed) != cpu)
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2 || !CPU_ISSET(cpu, &set))
            return;
        CPU_CLR(cpu, &set);
        if (pthread_setaffinity_np(Thread.native_handle(), sizeof set, &set) == 0)
            ThreadCpu.store(-1, std::memory_order_relaxed);
    }

    void Run() {
        ThreadCpu.store(sched_getcpu(), std::memory_order_relaxed);
        if (Preparation) {
            try {
                Preparation();
            } catch (...) {
                // A piece sets up what it needs itself.
            }
            const std::lock_guard lock(Lock);
            Ready = true;
        }
        std::unique_lock lock(Lock);
        for (;;) {
            if (!Queued && !Stop) {
                const std::uint64_t seen = Calls.load(std::memory_order_relaxed);
                lock.unlock();
                AwaitAwake(seen);
                lock.lock();
            }
            Changed.wait(lock, [this] { return Queued || Stop; });
            ThreadCpu.store(sched_getcpu(), std::memory_order_relaxed);
            if (!Queued)
                return;
            Queued = false;
            const std::span<const std::uint8_t> input = Input;
            lock.unlock();
            std::span<const std::uint8_t> output;
            std::exception_ptr failure;
            try {
                output = Compress(input);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            Output = output;
            Failure = failure;
            Done = true;
            Changed.notify_all();
        }
    }
};

TZDeflateThread::TZDeflateThread(TZCompressionLevel level, TZFormat format) : FState(std::make_unique<TState>()) {
    FState->Deflater = std::make_unique<TZDeflater>(level, format);
    FState->Compress = [deflater = FState->Deflater.get()](std::span<const std::uint8_t> input) {
        return deflater->Compress(input);
    };
}

TZDeflateThread::TZDeflateThread(TCompress compress) : FState(std::make_unique<TState>()) {
    FState->Compress = std::move(compress);
}

TZDeflateThread::~TZDeflateThread() {
    TState& s = *FState;
    if (!s.Thread.joinable())
        return;
    {
        // A piece in hand is done before the thread ends: its bytes are the caller's.
        std::unique_lock lock(s.Lock);
        s.Changed.wait(lock, [&s] { return !s.Queued && (s.Done || !s.InHand); });
        s.Stop = true;
        s.Calls.fetch_add(1, std::memory_order_release);
    }
    s.Changed.notify_all();
    s.Thread.join();
}

void TZDeflateThread::Start(std::span<const std::uint8_t> input) {
    TState& s = *FState;
    if (s.InHand)
        throw EInvalidOperation(u"A piece is being compressed already");
    if (s.Retired) {
        // The retired thread has no piece: it ends, or has ended, by itself.
        if (s.Thread.joinable())
            s.Thread.join();
        s.Stop = s.Retired = false;
        s.Preparation = nullptr;
    }
    if (!s.Thread.joinable()) {
        s.ThreadCpu.store(sched_getcpu(), std::memory_order_relaxed); // where a new thread starts
        s.Thread = std::thread([&s] { s.Run(); });
    }
    {
        const std::lock_guard lock(s.Lock);
        s.Input = input;
        s.Output = {};
        s.Failure = nullptr;
        s.Done = false;
        s.Queued = true;
        s.Calls.fetch_add(1, std::memory_order_release);
    }
    s.InHand = true;
    s.Changed.notify_all();
    s.KeepApart();
}

void TZDeflateThread::Prepare(std::function<void()> prepare) {
    TState& s = *FState;
    if (s.Thread.joinable())
        return;
    s.Preparation = std::move(prepare);
    s.Ready = false;
    s.ThreadCpu.store(sched_getcpu(), std::memory_order_relaxed); // where a new thread starts
    s.Thread = std::thread([&s] { s.Run(); });
}

std::span<const std::uint8_t> TZDeflateThread::Finish() {
    TState& s = *FState;
    if (!s.InHand)
        throw EInvalidOperation(u"No piece is being compressed");
    std::unique_lock lock(s.Lock);
    if (s.Queued && s.Ready) {
        // The thread has not taken the piece yet (it may not have had a processor): compressing
        // it here costs no more than waiting would.
        s.Queued = false;
        lock.unlock();
        s.InHand = false;
        return s.Compress(s.Input);
    }
    s.Changed.wait(lock, [&s] { return s.Done; });
    s.InHand = false;
    s.Done = false;
    if (std::exception_ptr failure = std::exchange(s.Failure, nullptr))
        std::rethrow_exception(failure);
    return s.Output;
}

bool TZDeflateThread::Busy() const {
    return FState->InHand;
}

void TZDeflateThread::Retire() {
    TState& s = *FState;
    if (!s.Thread.joinable() || s.Retired)
        return;
    s.Retired = true;
    {
        // The thread takes a piece handed over before it looks at Stop.
        const std::lock_guard lock(s.Lock);
        s.Stop = true;
        s.Calls.fetch_add(1, std::memory_order_release);
    }
    s.Changed.notify_all();
}

bool TZDeflateThread::Worthwhile() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 1;
    return std::thread::hardware_concurrency() > 1;
}

void ZCompressStream(TStream& source, TStream& dest, TZCompressionLevel level, TZFormat format) {
    TZCompressionStream z(dest, level, format);
    source.SetPosition(0);
    std::vector<std::uint8_t> block(
        size_t(std::min<std::int64_t>(kCopyBlock, std::max<std::int64_t>(source.GetSize(), 1))));
    for (;;) {
        const std::int64_t got = source.Read(block.data(), std::int64_t(block.size()));
        if (got <= 0)
            break;
        z.WriteBuffer(block.data(), got);
    }
    z.Finish();
}

std::vector<std::uint8_t> ZCompressBuffer(std::span<const std::uint8_t> input, TZCompressionLevel level,
                                          TZFormat format) {
    TBytesStream source(input);
    TBytesStream dest;
    ZCompressStream(source, dest, level, format);
    return dest.GetBytes();
}

// ---- Checksums -------------------------------------------------------------------------------

namespace {

// The library's running checksum `sum` continued from `value` over `data`, in pieces its 32-bit
// length takes.
template <class Sum> std::uint32_t Checksum(Sum sum, std::span<const std::uint8_t> data, uLong value) {
    while (!data.empty()) {
        const uInt chunk = uInt(std::min<size_t>(data.size(), 1u << 30));
        value = sum(value, data.data(), chunk);
        data = data.subspan(chunk);
    }
    return std::uint32_t(value);
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    return Checksum(crc32, data, crc);
}

std::uint32_t Adler32(std::span<const std::uint8_t> data, std::uint32_t adler) {
    return Checksum(adler32, data, adler);
}

void ZDeflateStream(TStream& input, TStream& output, int level, int windowBits, int memLevel, int strategy) {
    TZStreamGuard guard(true);
    ZCompressCheck(deflateInit2(&guard.Z, level, Z_DEFLATED, windowBits, memLevel, strategy));
    guard.SetActive();
    // A stream that holds its bytes in memory is deflated from there, without copies of them
    // (in pieces that zlib's counts can hold); the output is the same for any pieces.
    const std::optional<std::span<const std::uint8_t>> inPlace = input.ReadRemainingInPlace();
    std::size_t inPlaceDone = 0;
    std::vector<std::uint8_t> in(inPlace ? 0 : kStreamChunk), out(kStreamChunk);
    int flush = Z_NO_FLUSH;
    do {
        std::int64_t got = 0;
        if (inPlace) {
            got = std::int64_t(std::min<std::size_t>(inPlace->size() - inPlaceDone, std::size_t(1) << 30));
            guard.Z.next_in = const_cast<Bytef*>(inPlace->data() + inPlaceDone);
            inPlaceDone += std::size_t(got);
        } else {
            got = input.Read(in.data(), kStreamChunk);
            guard.Z.next_in = in.data();
        }
        if (got <= 0) {
            got = 0;
            flush = Z_FINISH;
        }
        guard.Z.avail_in = uInt(got);
        int rc;
        do {
            guard.Z.next_out = out.data();
            guard.Z.avail_out = uInt(kStreamChunk);
            rc = deflate(&guard.Z, flush);
            if (rc != Z_BUF_ERROR)
                ZCompressCheck(rc);
            output.WriteBuffer(out.data(), kStreamChunk - guard.Z.avail_out);
        } while (guard.Z.avail_out == 0 && rc != Z_STREAM_END);
        if (rc == Z_STREAM_END)
            break;
    } while (true);
    ZCompressCheck(guard.End());
}

std::int64_t ZInflateStream(TStream& input, TStream& output, int windowBits, std::int64_t maxOutput) {
    TZStreamGuard guard(false);
    ZDecompressCheck(inflateInit2(&guard.Z, windowBits));
    guard.SetActive();
    std::vector<std::uint8_t> in(kStreamChunk), out(kStreamChunk);
    std::int64_t written = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        std::int64_t got = input.Read(in.data(), kStreamChunk);
        if (got <= 0)
            break;
        guard.Z.next_in = in.data();
        guard.Z.avail_in = uInt(got);
        do {
            guard.Z.next_out = out.data();
            guard.Z.avail_out = uInt(kStreamChunk);
            rc = inflate(&guard.Z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT)
                rc = Z_DATA_ERROR;
            if (rc != Z_BUF_ERROR)
                ZDecompressCheck(rc);
            std::int64_t have = kStreamChunk - guard.Z.avail_out;
            if (have > maxOutput - written)
                throw EZOutputLimitError(u"Decompressed data exceeds the limit of %d bytes", {maxOutput});
            output.WriteBuffer(out.data(), have);
            written += have;
        } while (guard.Z.avail_out == 0 && rc != Z_STREAM_END);
        if (rc == Z_STREAM_END && guard.Z.avail_in > 0)
            input.Seek(-std::int64_t(guard.Z.avail_in), soCurrent);
    }
    ZDecompressCheck(guard.End());
    return written;
}

} // namespace vgl
