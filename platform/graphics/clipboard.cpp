/*
 * Each public call converts its input to bytes before locking, then takes FMutex, waits in
 * WaitTurnLocked until no other thread's group is open, and reads or changes FEntries through
 * FindLocked and PutLocked. Open and Close count nesting and record the owning thread; the last
 * Close wakes every waiter on FGroupClosed. Text is held twice, as little-endian UTF-16 bytes and
 * as code page bytes, and graphics as their saved byte forms. Registered format names live in a
 * function-local list behind a mutex of their own, apart from the clipboard's lock.
 */
#include "platform/graphics/clipboard.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// Registered numbers are this base plus the name's index, so with at most 0x4000 names the highest
// is 0xFFFF.
constexpr TClipboardFormat FirstRegisteredFormat = 0xC000;
constexpr size_t MaxRegisteredFormats = 0x4000;

// Low byte first: u'A' (0x0041) becomes 41 00, and a text of n units becomes 2n bytes.
std::vector<uint8_t> Utf16Bytes(StringView text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return bytes;
}

// The count halves rounding down, so an odd last byte is dropped: 5 bytes give 2 characters.
String Utf16Text(const std::vector<uint8_t>& bytes) {
    String text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

} // namespace

// A linear search by SameText finds an earlier registration; otherwise the name is appended, so
// the third new name gets 0xC002. The static mutex makes concurrent first registrations of one
// name agree on a number.
TClipboardFormat RegisterClipboardFormat(StringView name) {
    if (name.empty())
        throw EArgumentException(u"A clipboard format needs a name");
    static std::mutex mutex;
    static std::vector<String> names;
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name))
            return FirstRegisteredFormat + TClipboardFormat(i);
    if (names.size() >= MaxRegisteredFormats)
        throw EInvalidOperation(u"Too many clipboard formats registered");
    names.emplace_back(name);
    return FirstRegisteredFormat + TClipboardFormat(names.size() - 1);
}

// The group's owner passes straight through, so the owning thread's own calls inside its group
// never wait on themselves; wait_for returns false only when the limit ran out with the predicate
// still false.
void TClipboard::WaitTurnLocked(Lock& lock) const {
    const auto self = std::this_thread::get_id();
    const bool free =
        FGroupClosed.wait_for(lock, ClipboardWaitLimit, [&] { return FOpenCount == 0 || FOwner == self; });
    if (!free)
        throw EInvalidOperation(u"The clipboard is held open by another thread");
}

// Only the outermost Open records the owner and resets FEmptiedInBatch, so the first put of a new
// group empties the clipboard.
void TClipboard::Open() {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    if (FOpenCount++ == 0) {
        FOwner = std::this_thread::get_id();
        FEmptiedInBatch = false;
    }
}

// The lock is released before notify_all so woken threads can take FMutex at once.
void TClipboard::Close() {
    Lock lock(FMutex);
    if (FOpenCount == 0)
        return;
    if (FOwner != std::this_thread::get_id())
        throw EInvalidOperation(u"The clipboard was opened by another thread");
    if (--FOpenCount == 0) {
        FOwner = std::thread::id();
        lock.unlock();
        FGroupClosed.notify_all();
    }
}

// Inside a group the flag is set, so puts after a Clear add to the empty clipboard rather than
// clearing it again.
void TClipboard::Clear() {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    FEntries.clear();
    if (FOpenCount > 0)
        FEmptiedInBatch = true;
}

bool TClipboard::HasFormat(TClipboardFormat format) const {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    return FindLocked(format) != nullptr;
}

std::vector<TClipboardFormat> TClipboard::Formats() const {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    std::vector<TClipboardFormat> formats;
    for (const Entry& e : FEntries)
        formats.push_back(e.Format);
    return formats;
}

// The caller must hold FMutex; the pointer is valid only until FEntries next changes.
const TClipboard::Entry* TClipboard::FindLocked(TClipboardFormat format) const {
    for (const Entry& e : FEntries)
        if (e.Format == format)
            return &e;
    return nullptr;
}

void TClipboard::PutLocked(TClipboardFormat format, std::vector<uint8_t> bytes) {
    // Outside a batch every put starts afresh; inside one only the first does.
    if (FOpenCount == 0 || !FEmptiedInBatch) {
        FEntries.clear();
        if (FOpenCount > 0)
            FEmptiedInBatch = true;
    }
    // One entry per format: re-putting a format moves it to the end, so a group putting A, B, A
    // leaves Formats() as B, A.
    std::erase_if(FEntries, [format](const Entry& e) { return e.Format == format; });
    FEntries.push_back(Entry{format, std::move(bytes)});
}

void TClipboard::SetAsText(StringView text) {
    std::vector<uint8_t> unicode = Utf16Bytes(text);
    const AnsiString ansi = StringToAnsi(text);
    std::vector<uint8_t> ansiBytes(ansi.begin(), ansi.end());
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    // Both forms go in as one group, so the second does not replace the first.
    const int depth = FOpenCount++;
    if (depth == 0)
        FEmptiedInBatch = false;
    PutLocked(CF_UNICODETEXT, std::move(unicode));
    PutLocked(CF_TEXT, std::move(ansiBytes));
    --FOpenCount;
}

String TClipboard::AsText() const {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    // Unicode text wins when both forms are held.
    if (const Entry* e = FindLocked(CF_UNICODETEXT))
        return Utf16Text(e->Bytes);
    if (const Entry* e = FindLocked(CF_TEXT))
        return AnsiToString(std::string_view(reinterpret_cast<const char*>(e->Bytes.data()), e->Bytes.size()));
    return String();
}

void TClipboard::Assign(const TGraphic& graphic) {
    // Metafiles are tested first, then bitmaps.
    if (dynamic_cast<const TMetafile*>(&graphic)) {
        SetAsBytes(CF_METAFILEPICT, graphic.SaveToBytes());
        return;
    }
    if (auto* source = dynamic_cast<const TBitmap*>(&graphic)) {
        // typeid matches only TBitmap itself, not a derived class.
        if (typeid(*source) == typeid(TBitmap)) {
            SetAsBytes(CF_BITMAP, graphic.SaveToBytes());
            return;
        }
        // A bitmap class with a file form of its own (a GIF image) goes as its plain pixels.
        TBitmap plain;
        plain.Assign(*source);
        SetAsBytes(CF_BITMAP, plain.SaveToBytes());
        return;
    }
    // Any other graphic must draw itself into a bitmap; a false AssignTo raises EInvalidGraphic.
    TBitmap bitmap;
    if (!graphic.AssignTo(bitmap))
        throw EInvalidGraphic(u"Cannot put a " + graphic.ClassName() + u" on the clipboard");
    SetAsBytes(CF_BITMAP, bitmap.SaveToBytes());
}

bool TClipboard::GetBitmap(TBitmap& bitmap) const {
    const auto bytes = GetAsBytes(CF_BITMAP);
    if (!bytes)
        return false;
    bitmap.LoadFromBytes(*bytes);
    return true;
}

bool TClipboard::GetMetafile(TMetafile& metafile) const {
    const auto bytes = GetAsBytes(CF_METAFILEPICT);
    if (!bytes)
        return false;
    metafile.LoadFromBytes(*bytes);
    return true;
}

// A fresh object is made for each attempt and handed to `picture` only on success, so `picture` is
// untouched when neither format is held.
bool TClipboard::AssignTo(TPicture& picture) const {
    if (auto metafile = std::make_unique<TMetafile>(); GetMetafile(*metafile)) {
        picture.SetGraphic(std::move(metafile));
        return true;
    }
    if (auto bitmap = std::make_unique<TBitmap>(); GetBitmap(*bitmap)) {
        picture.SetGraphic(std::move(bitmap));
        return true;
    }
    return false;
}

void TClipboard::SetAsBytes(TClipboardFormat format, std::span<const uint8_t> bytes) {
    // The copy is made before locking, so the lock is not held during the allocation.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    PutLocked(format, std::move(copy));
}

std::optional<std::vector<uint8_t>> TClipboard::GetAsBytes(TClipboardFormat format) const {
    Lock lock(FMutex);
    WaitTurnLocked(lock);
    // Returns a copy of the held bytes, not a view into FEntries.
    if (const Entry* e = FindLocked(format))
        return e->Bytes;
    return std::nullopt;
}

TClipboard& Clipboard() {
    // Built on first call; the language makes that construction thread-safe.
    static TClipboard clipboard;
    return clipboard;
}

} // namespace vgl
