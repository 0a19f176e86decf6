#pragma once
// The process clipboard. No desktop clipboard exists here: the clipboard is this process's own
// store of data by format, shared by every thread (a lock guards it). The standard formats keep
// the platform's numbers; other formats are registered by name and numbered from 0xC000.
//
// Each put replaces the clipboard's contents, except inside Open ... Close, where the first put
// empties it and later ones add formats (as the platform's clipboard does). A group belongs to the
// thread that opened it: until its last Close, every other thread's call waits (at most
// ClipboardWaitLimit, then EInvalidOperation), so nobody sees or joins half a group.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/rtl/ustring.h"

namespace vgl {

class TBitmap;
class TGraphic;
class TMetafile;
class TPicture;

using TClipboardFormat = unsigned;
constexpr TClipboardFormat CF_TEXT = 1;         ///< ANSI text (code page 1252), no terminating zero
constexpr TClipboardFormat CF_BITMAP = 2;       ///< a bitmap (held in its BMP file form)
constexpr TClipboardFormat CF_METAFILEPICT = 3; ///< a metafile picture (held in its file form)
constexpr TClipboardFormat CF_UNICODETEXT = 13; ///< UTF-16 text, no terminating zero

/// How long a call waits for a group another thread holds open.
constexpr std::chrono::seconds ClipboardWaitLimit{5};

/// The number of a format registered by name: the same name (ASCII case-insensitive) gives the
/// same number for the whole process, from 0xC000 on. Raises EArgumentException for an empty
/// name and EInvalidOperation when 0x4000 names are registered.
TClipboardFormat RegisterClipboardFormat(StringView name);

class TClipboard {
public:
    TClipboard() = default;
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;

    /// Starts a group of puts owned by the calling thread (nested Opens count; each needs its
    /// Close). Raises EInvalidOperation when another thread's group stays open too long.
    void Open();
    /// Ends one Open. Raises EInvalidOperation when another thread holds the group; does nothing
    /// without a group.
    void Close();
    /// Empties the clipboard.
    void Clear();
    bool HasFormat(TClipboardFormat format) const;
    /// The formats held, in the order they were put.
    std::vector<TClipboardFormat> Formats() const;

    /// Puts text as Unicode text and, converted to code page 1252, as ANSI text.
    void SetAsText(StringView text);
    /// The Unicode text, else the ANSI text converted from code page 1252; empty without text.
    String AsText() const;

    /// Puts a graphic: a metafile as a metafile picture, a bitmap as a bitmap, any other graphic
    /// drawn into a bitmap of its size. Raises EInvalidGraphic for a graphic that cannot be drawn
    /// into a bitmap.
    void Assign(const TGraphic& graphic);
    /// Takes the bitmap held (false without one; `bitmap` unchanged then).
    bool GetBitmap(TBitmap& bitmap) const;
    /// Takes the metafile picture held (false without one).
    bool GetMetafile(TMetafile& metafile) const;
    /// Takes the picture held into `picture`: the metafile picture, else the bitmap (false
    /// without either).
    bool AssignTo(TPicture& picture) const;

    /// Puts the bytes of any format (a registered one, or a standard one in its held form).
    void SetAsBytes(TClipboardFormat format, std::span<const std::uint8_t> bytes);
    /// The bytes held for a format; none when the format is not held.
    std::optional<std::vector<std::uint8_t>> GetAsBytes(TClipboardFormat format) const;

private:
    struct Entry {
        TClipboardFormat Format;
        std::vector<std::uint8_t> Bytes;
    };
    using Lock = std::unique_lock<std::mutex>;
    /// Waits until no other thread holds a group open.
    void WaitTurnLocked(Lock& lock) const;
    void PutLocked(TClipboardFormat format, std::vector<std::uint8_t> bytes);
    const Entry* FindLocked(TClipboardFormat format) const;

    mutable std::mutex FMutex;
    mutable std::condition_variable FGroupClosed;
    std::thread::id FOwner;
    std::vector<Entry> FEntries;
    int FOpenCount = 0;
    bool FEmptiedInBatch = false;
};

/// The process clipboard.
TClipboard& Clipboard();

} // namespace vgl
