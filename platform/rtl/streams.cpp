/*
 * Implements the runtime's byte streams. TStream builds exact-count reads and writes, copying and
 * reading to the end on three virtual primitives: Read, Write and Seek. TMemoryStream keeps its
 * bytes in a vector whose length is the capacity, with FSize as the logical end and FPosition as
 * the cursor, and grows that vector through Realloc and SetCapacity. TBytesStream and
 * TStringStream fill the block at construction through AdoptData; the string stream encodes text
 * in its code page on the way in and decodes it on the way out. TFileStream maps the same
 * primitives onto a POSIX file descriptor and retries calls a signal interrupts. Failures are
 * raised as the platform's stream exceptions, not returned as codes.
 */
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TStream) {}
VGL_DEFINE_CLASS(TMemoryStream) {}
VGL_DEFINE_CLASS(TFileStream) {}

namespace {

// The largest position. Counts are checked against it before they are added to a position, so a
// sum can never wrap.
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
// Must be a power of two: Realloc rounds with the mask ~(kMemoryDelta - 1), which rounds up
// correctly only for powers of two.
constexpr std::int64_t kMemoryDelta = 0x2000; // the memory stream's block size

// Turns an errno value into the system's message as a platform String, for the file stream's error
// texts.
String SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return Utf8ToString(text);
}

[[noreturn]] void RaiseOutOfMemory() {
    throw EStreamError(u"Out of memory while expanding memory stream");
}

[[noreturn]] void RaiseInvalidPosition() {
    throw EStreamError(u"Stream position out of range");
}

// The new position for a seek, or an error when the sum leaves 64 bits.
std::int64_t SeekTarget(std::int64_t offset, TSeekOrigin origin, std::int64_t current, std::int64_t size) {
    // The origin picks the base and the offset is added to it. The result may be negative, and it
    // is accepted: offset -5 from soCurrent at position 3 gives -2, and a memory stream then reads
    // and writes nothing until it is moved back.
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning:
        base = 0;
        break;
    case soCurrent:
        base = current;
        break;
    case soEnd:
        base = size;
        break;
    default:
        throw EStreamError(u"Invalid seek origin");
    }
    std::int64_t result;
    // Only an overflowing sum is refused. For example, offset INT64_MAX from soEnd with size 10
    // raises instead of wrapping to a negative position.
    if (__builtin_add_overflow(base, offset, &result))
        RaiseInvalidPosition();
    return result;
}

} // namespace

// ---- TStream ------------------------------------------------------------------------------

std::int64_t TStream::GetSize() {
    // Remembers the position, seeks to the end to learn the size, then returns, so the caller's
    // position is unchanged. A stream that cannot seek fails here.
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t result = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return result;
}

void TStream::SetSize(std::int64_t) {
    // Streams that cannot change their size inherit this. The class name in the message tells
    // which stream refused.
    throw EStreamError(Format(u"%s does not support SetSize", {ClassName()}));
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    // A zero count succeeds without calling Read, so an empty request never fails, even at the end
    // of the stream.
    if (count == 0)
        return;
    // A short read is an error here, while Read itself only reports the count. A negative count is
    // refused before Read sees it.
    if (count < 0 || Read(buffer, count) != count)
        throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count == 0)
        return;
    // As in ReadBuffer: a write that moves fewer bytes than asked, or a negative count, raises.
    if (count < 0 || Write(buffer, count) != count)
        throw EWriteError(u"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count <= 0) {
        // A count of zero or less means the whole source: it is rewound and its full size is
        // copied, whatever its position was.
        source.SetPosition(0);
        count = source.GetSize();
    }
    const std::int64_t result = count;
    constexpr std::int64_t kBufferSize = 0xF000;
    // The buffer takes the smaller of the count and 60 KiB, so copying 100 bytes allocates 100
    // bytes, not 0xF000.
    std::vector<std::uint8_t> buffer(size_t(std::min(count, kBufferSize)));
    while (count > 0) {
        const std::int64_t n = std::min(count, kBufferSize);
        // Each chunk is read exactly or raises EReadError. A source shorter than the count
        // therefore stops with an error after the chunks already written.
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

std::optional<std::span<const std::uint8_t>> TStream::ReadRemainingInPlace() {
    // The base has no memory to hand out, so ReadRemaining falls back to reading chunk by chunk.
    return std::nullopt;
}

std::vector<std::uint8_t> TStream::ReadRemaining() {
    // A memory stream gives its bytes in place, and they are copied once into the result.
    if (const auto bytes = ReadRemainingInPlace())
        return {bytes->begin(), bytes->end()};
    std::vector<std::uint8_t> result;
    const std::int64_t pos = GetPosition();
    const std::int64_t size = GetSize();
    // The size is only a hint for the reservation. A position past the size, or a negative one,
    // skips the reservation, and reading still goes on until Read returns nothing.
    if (size > pos && pos >= 0)
        result.reserve(size_t(size - pos));
    std::uint8_t chunk[0x4000];
    for (;;) {
        // Reads 16 KiB at a time until Read returns 0 or less, so the result ends at the true end
        // even if GetSize was wrong.
        const std::int64_t n = Read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        result.insert(result.end(), chunk, chunk + n);
    }
    return result;
}

// ---- TMemoryStream ------------------------------------------------------------------------

std::int64_t TMemoryStream::Realloc(std::int64_t newCapacity) {
    // Zero, and a request equal to the current size, are returned unchanged; anything else is
    // rounded up. For example, 1 gives 0x2000 and 0x2001 gives 0x4000.
    if (newCapacity > 0 && newCapacity != FSize) {
        // A request within kMemoryDelta of the maximum would overflow in the rounding, so it is
        // refused instead.
        if (newCapacity > kMaxInt64 - (kMemoryDelta - 1))
            RaiseOutOfMemory();
        newCapacity = (newCapacity + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
    }
    return newCapacity;
}

void TMemoryStream::TallyHeap(THeapTally& tally) const {
    TStream::TallyHeap(tally);
    tally.AddVector(FData);
}

void TMemoryStream::SetCapacity(std::int64_t newCapacity) {
    const std::int64_t capacity = Realloc(newCapacity);
    // A descendant's Realloc may add to the request but never hand out less than asked for.
    if (capacity < 0 || capacity < newCapacity)
        RaiseOutOfMemory();
    // When the rounded capacity equals the vector's length, nothing is reallocated. Repeated small
    // writes inside one 8 KiB step therefore allocate nothing.
    if (capacity == std::int64_t(FData.size()))
        return;
    // Either kind of allocation failure becomes the stream's EStreamError. In the growing branch
    // FData is swapped only after the new block is complete, so a failure leaves the old block,
    // size and position as they were.
    try {
        if (capacity == 0) {
            // Swapping with an empty vector releases the memory; resizing to 0 would keep it.
            TUninitializedBytes().swap(FData);
        } else if (size_t(capacity) > FData.capacity()) {
            // A new block, twice the old at least as the vector grows, the old bytes copied in
            // one go (the vector would move them byte by byte through its allocator).
            TUninitializedBytes larger;
            larger.reserve(std::max(size_t(capacity), 2 * FData.size()));
            // Bytes above the old length are left unset here. WriteInPlace and SetSize write or
            // zero them before they fall below the size.
            larger.resize(size_t(capacity));
            if (!FData.empty())
                std::memcpy(larger.data(), FData.data(), FData.size());
            FData.swap(larger);
        } else {
            // Within the block's room only the length changes. When less than half of the room is
            // used, the vector is asked to give the rest back: for example, a capacity of 0x2000
            // in a 0x10000 room.
            FData.resize(size_t(capacity));
            if (capacity * 2 < std::int64_t(FData.capacity()))
                FData.shrink_to_fit();
        }
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
}

void TMemoryStream::TakeBlock(TMemoryStream& source) {
    // Taking its own block would move FData into itself and then clear it, so a self-take only
    // rewinds.
    if (&source == this) {
        FPosition = 0;
        return;
    }
    const std::int64_t size = source.FSize;
    // The size is read before the move; AdoptData clamps it to the length of the block it
    // receives.
    AdoptData(std::move(source.FData), size);
    // Clear gives the moved-from source an empty block with size and position 0.
    source.Clear();
}

void TMemoryStream::AdoptData(TUninitializedBytes data, std::int64_t size) {
    FData = std::move(data);
    // A size larger than the block is cut to the block's length, and a negative size becomes 0.
    FSize = std::clamp<std::int64_t>(size, 0, std::int64_t(FData.size()));
    FPosition = 0;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // A negative position, a position at or past the end, or a count of zero or less reads nothing
    // and leaves the position where it is.
    if (FPosition < 0 || count <= 0 || FPosition >= FSize)
        return 0;
    // Reads at most what lies between position and size: asking for 10 bytes at position 95 of 100
    // gives 5.
    const std::int64_t n = std::min(FSize - FPosition, count);
    std::memmove(buffer, FData.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

std::optional<std::span<const std::uint8_t>> TMemoryStream::ReadRemainingInPlace() {
    // At or past the end an empty view is returned, not none, so ReadRemaining does not fall back
    // to Read.
    if (FPosition < 0 || FPosition >= FSize)
        return std::span<const std::uint8_t>();
    // The view points into FData, so any later write that reallocates the block invalidates it.
    const std::span<const std::uint8_t> bytes(FData.data() + FPosition, size_t(FSize - FPosition));
    FPosition = FSize;
    return bytes;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    // WriteInPlace does all the growing and gap filling; Write only copies into the span it
    // returns.
    const std::span<std::uint8_t> bytes = WriteInPlace(count);
    if (!bytes.empty())
        std::memmove(bytes.data(), buffer, bytes.size());
    return std::int64_t(bytes.size());
}

std::span<std::uint8_t> TMemoryStream::WriteInPlace(std::int64_t count) {
    if (FPosition < 0 || count <= 0)
        return {};
    // The check comes before the addition, so position plus count cannot overflow.
    if (count > kMaxInt64 - FPosition)
        RaiseOutOfMemory();
    const std::int64_t end = FPosition + count;
    if (end > FSize) {
        // New capacity is asked for only when the end passes the block's length. If SetCapacity
        // raises, the size and position are unchanged.
        if (end > std::int64_t(FData.size()))
            SetCapacity(end);
        // A gap between the old end and the position reads as zeros, never as stale bytes.
        if (FPosition > FSize)
            std::memset(FData.data() + FSize, 0, size_t(FPosition - FSize));
        // The size grows only when a write goes past the end; overwriting bytes inside the stream
        // keeps it.
        FSize = end;
    }
    const std::span<std::uint8_t> bytes(FData.data() + FPosition, size_t(count));
    // Example: writing 4 bytes at position 10 of a 6-byte stream zeros bytes 6 to 9, then sets
    // both size and position to 14.
    FPosition = end;
    return bytes;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Any target that does not overflow is stored, including positions past the end and negative
    // ones.
    FPosition = SeekTarget(offset, origin, FPosition, FSize);
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0)
        throw EStreamError(Format(u"Invalid stream size (%d)", {newSize}));
    const std::int64_t oldPosition = FPosition;
    const std::int64_t oldSize = FSize;
    // SetCapacity rounds the request up, so after a shrink up to 8 KiB of room can remain beyond
    // the new size.
    SetCapacity(newSize);
    // Growth zero-fills the new bytes, so they never expose unset memory.
    if (newSize > oldSize)
        std::memset(FData.data() + oldSize, 0, size_t(newSize - oldSize));
    FSize = newSize;
    // A position past the new end is pulled back to it; a position inside the new size stays.
    if (oldPosition > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // The source is rewound first, so its whole content is loaded whatever its position. SetSize
    // then makes room that ReadBuffer overwrites.
    source.SetPosition(0);
    const std::int64_t count = source.GetSize();
    SetSize(count);
    // This stream's own position is not reset; SetSize only pulls it back if it lies past the new
    // size.
    if (count != 0)
        source.ReadBuffer(FData.data(), count);
}

void TMemoryStream::SaveToStream(TStream& dest) {
    // An empty stream writes nothing, not even a zero-length call on dest.
    if (FSize == 0)
        return;
    if (&dest == this) {
        // Writing its own bytes may move the block they are read from.
        const std::vector<std::uint8_t> copy(FData.data(), FData.data() + FSize);
        WriteBuffer(copy.data(), FSize);
        return;
    }
    // The bytes go to dest's current position, and this stream's position does not move.
    dest.WriteBuffer(FData.data(), FSize);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
    // Opened read-only; the share flag is ignored on this platform.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TMemoryStream::SaveToFile(const String& fileName) {
    // fmCreate empties an existing file before anything is written.
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

// ---- TBytesStream -------------------------------------------------------------------------

TBytesStream::TBytesStream(std::span<const std::uint8_t> bytes) {
    // The span is copied into a block of exactly its length, with size equal to that length and
    // position 0.
    AdoptData(TUninitializedBytes(bytes.begin(), bytes.end()), std::int64_t(bytes.size()));
}

std::vector<std::uint8_t> TBytesStream::GetBytes() const {
    // Copies only the Size bytes, never the spare capacity behind them.
    const auto bytes = Bytes();
    return {bytes.begin(), bytes.end()};
}

// ---- TStringStream ------------------------------------------------------------------------

namespace {

RawByteString EncodeText(StringView text, int codePage) {
    // UTF-8 needs no support check.
    if (codePage == CP_UTF8)
        return StringToUtf8(text);
    // Any other code page is checked first, so an unsupported one raises EEncodingError before any
    // conversion.
    if (!IsSupportedCodePage(codePage))
        throw EEncodingError(Format(u"Code page %d is not supported", {codePage}));
    return StringToCodePage(text, codePage);
}

String DecodeText(std::string_view bytes, int codePage) {
    if (codePage == CP_UTF8)
        return Utf8ToString(bytes);
    return CodePageToString(bytes, codePage);
}

} // namespace

TStringStream::TStringStream(StringView text, int codePage) : FCodePage(codePage) {
    // The text is encoded once and copied into a block of the encoded length, with no rounding.
    const RawByteString bytes = EncodeText(text, codePage);
    AdoptData(TUninitializedBytes(bytes.begin(), bytes.end()), std::int64_t(bytes.size()));
}

TStringStream::TStringStream(const RawByteString& bytes) {
    // The raw bytes are kept as they are. FCodePage keeps its default, so DataString decodes them
    // as UTF-8.
    AdoptData(TUninitializedBytes(bytes.begin(), bytes.end()), std::int64_t(bytes.size()));
}

String TStringStream::DataString() const {
    const auto bytes = Bytes();
    // Decodes all Size bytes, whatever the position.
    return DecodeText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, FCodePage);
}

void TStringStream::WriteString(StringView text) {
    const RawByteString bytes = EncodeText(text, FCodePage);
    // Writes at the position, overwriting or extending like any Write. The position moves by the
    // encoded byte count, which can differ from the text's length in units.
    WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

String TStringStream::ReadString(std::int64_t count) {
    const std::int64_t pos = GetPosition();
    const std::int64_t size = GetSize();
    // Nothing is read for a count of zero or less, or for a position outside [0, size).
    if (count <= 0 || pos < 0 || pos >= size)
        return {};
    // The count is in bytes, not characters: a count of 10 at position 95 of 100 decodes 5 bytes.
    const std::int64_t n = std::min(count, size - pos);
    // Decodes straight from Memory() without an intermediate buffer, then moves the position past
    // the bytes read.
    const String result = DecodeText({reinterpret_cast<const char*>(Memory()) + pos, size_t(n)}, FCodePage);
    SetPosition(pos + n);
    return result;
}

// ---- TFileStream --------------------------------------------------------------------------

std::string FileNameToNative(StringView fileName) {
    // The file-system calls take UTF-8 names.
    return StringToUtf8(fileName);
}

TFileStream::TFileStream(const String& fileName, unsigned mode) : FFileName(fileName) {
    const std::string native = FileNameToNative(fileName);
    // fmCreate is the whole value 0xFF00 and is tested as a whole, so a mode that sets only some
    // of those bits is not a create.
    const bool create = (mode & fmCreate) == fmCreate;
    // O_CLOEXEC keeps the descriptor from being inherited across exec.
    int flags = O_CLOEXEC;
    if (create) {
        // Create always opens for reading and writing and empties an existing file.
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the low two bits choose the access, and the share bits above them are ignored. The
        // value 3 matches no mode and is refused as EINVAL.
        switch (mode & 3) {
        case fmOpenRead:
            flags |= O_RDONLY;
            break;
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            throw EFOpenError(u"Cannot open file \"%s\". %s", {fileName, SystemErrorText(EINVAL)});
        }
    }
    int error = 0;
    // A NUL inside the name would cut the C string short and name a different path, so it is
    // refused with EINVAL.
    if (native.find('\0') != std::string::npos) {
        error = EINVAL;
    } else {
        // open is retried while a signal interrupts it. 0666 is the mode of a created file before
        // the process umask applies.
        do
            FHandle = ::open(native.c_str(), flags, 0666);
        while (FHandle < 0 && errno == EINTR);
        if (FHandle < 0) {
            error = errno;
        } else {
            struct stat info;
            // Opening a directory read-only succeeds, so it is checked afterwards: the descriptor
            // is closed and EISDIR is reported.
            if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(FHandle);
                FHandle = -1;
                error = EISDIR;
            }
        }
    }
    if (error != 0) {
        // The same failure is reported as a create error or an open error, depending on the mode.
        if (create)
            throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, SystemErrorText(error)});
        throw EFOpenError(u"Cannot open file \"%s\". %s", {fileName, SystemErrorText(error)});
    }
}

TFileStream::~TFileStream() {
    // The constructor either leaves a valid descriptor or throws, and this check guards the -1
    // default. A failed close is not reported.
    if (FHandle >= 0)
        ::close(FHandle);
}

namespace {

// Moves `count` bytes by calls of `io(done, size)`, each at most 1 GiB from byte `done` on,
// again after an interruption; stops at the first call that moves nothing or fails. The bytes
// moved.
template <class Io> std::int64_t Transfer(std::int64_t count, Io io) {
    std::int64_t done = 0;
    while (done < count) {
        // Each call moves at most 1 GiB, so a larger count is split over several calls, with the
        // buffer offset advanced by done.
        const ssize_t n = io(done, size_t(std::min<std::int64_t>(count - done, 1 << 30)));
        // An interrupted call moved nothing, so it is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) or an error stops the loop and returns the bytes moved so far, which the
        // caller sees as a short count.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // A count of zero or less moves nothing and returns 0. Short counts are returned as they are,
    // and ReadBuffer turns them into EReadError.
    return Transfer(count, [&](std::int64_t done, size_t size) { return ::read(FHandle, out + done, size); });
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    return Transfer(count, [&](std::int64_t done, size_t size) { return ::write(FHandle, in + done, size); });
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    switch (origin) {
    case soBeginning:
        whence = SEEK_SET;
        break;
    case soCurrent:
        whence = SEEK_CUR;
        break;
    case soEnd:
        whence = SEEK_END;
        break;
    default:
        throw EStreamError(u"Invalid seek origin");
    }
    // lseek refuses a negative resulting offset, so unlike a memory stream a file position cannot
    // go before the start; positions past the end are allowed.
    const off_t result = ::lseek(FHandle, off_t(offset), whence);
    if (result < 0)
        throw EStreamError(Format(u"Cannot seek in file \"%s\". %s", {FFileName, SystemErrorText(errno)}));
    return result;
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0)
        throw EStreamError(Format(u"Invalid stream size (%d)", {newSize}));
    // Seeking first leaves the position at the new end after the call. ftruncate fills a file that
    // grows with zeros.
    Seek(newSize, soBeginning);
    if (::ftruncate(FHandle, off_t(newSize)) != 0)
        throw EWriteError(Format(u"Cannot resize file \"%s\". %s", {FFileName, SystemErrorText(errno)}));
}

} // namespace vgl
