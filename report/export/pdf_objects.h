#pragma once
// Bookkeeping of the PDF writer: object numbers and their offsets (the cross-reference table),
// object references per page, image XObjects stored once per distinct content, and the helper
// that bundles them for one export.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/ustring.h"
#include "report/export/export_helpers.h"
#include "report/export/pdf_font.h"
#include "report/export/pdf_security.h"
#include "report/export/pdf_values.h"

namespace vgl {

class TGraphic;

/// The document stream as the writer sees it: what is written is kept and handed to the target in
/// blocks, since the writer puts out a document line by line and a file takes each write as a
/// call to the system. Positions count what was written; anything else (reading, seeking
/// elsewhere, the size) hands the kept bytes over first and then goes to the target. Flush hands
/// them over; the target holds every byte written once Flush returns. Bytes not handed over when
/// it is freed are dropped: the target may be gone by then.
class TPDFWriteBehind final : public TStream {
public:
    explicit TPDFWriteBehind(TStream& target);
    String ClassName() const override { return u"TPDFWriteBehind"; }
    TStream& Target() const { return FTarget; }
    void Flush();

    /// Puts here a block whose bytes are made later (a stream compressed on another thread):
    /// what is written after it is kept behind it, and whatever needs the block's length (a
    /// position, a seek, the size, a read, Flush, more kept bytes than a block) first settles it:
    /// calls `write`, which writes the block's bytes to this stream. When `write` raises, what
    /// was written after the block goes with it (the target still gets the bytes before it) and
    /// the error goes on. One block at a time: a second settles the first.
    void Defer(std::function<void(TStream&)> write);
    /// Calls `at` with the position of the next byte written: at once, or behind a deferred
    /// block once the block is written.
    void AtPosition(std::function<void(std::int64_t)> at);
    bool Deferred() const { return bool(FDeferred); }
    void Settle();

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override;
    void SetSize(std::int64_t newSize) override;

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    TStream& FTarget;
    std::int64_t FBase = 0; ///< the target's position where the kept bytes go
    std::vector<std::uint8_t> FKept;
    /// The deferred block: its writer, its place in FKept, the positions asked for behind it (as
    /// distances from it), and room for the bytes behind it while it is written.
    std::function<void(TStream&)> FDeferred;
    std::size_t FDeferredAt = 0;
    std::vector<std::pair<std::size_t, std::function<void(std::int64_t)>>> FBehind;
    std::vector<std::uint8_t> FAfter;
};

// ---- Cross-reference table -----------------------------------------------------------------

struct TCrossReferenceSubsection {
    bool Start = true; ///< this entry opens a subsection
    int Length = 1;    ///< entries in that subsection
};

class TCrossReferenceEntry {
public:
    TCrossReferenceEntry(int id, std::int64_t offset, int generation, bool freeEntry)
        : FId(id), FOffset(offset), FGenerationNumber(generation), FFreeEntry(freeEntry) {}
    /// The offset in 10 digits, a blank, the generation in 5 digits, a blank, "f" or "n", and a
    /// blank more when the writer ends lines with one character: with the line end, 20 bytes.
    AnsiString EntryStr(bool SingleCharacterEOL) const;
    /// First number and count of the subsection this entry opens ("0 12").
    AnsiString SubsectionStr() const;
    /// Joins the next entry's subsection to this one when both open one and the numbers follow
    /// each other.
    void CombiteSubsections(TCrossReferenceEntry& NextEntry);

    int FId;
    std::int64_t FOffset;
    TCrossReferenceSubsection FSubsection;
    int FGenerationNumber;
    bool FFreeEntry;
};

class TCrossReferenceSection : public TOwnObjList<TCrossReferenceEntry> {
public:
    explicit TCrossReferenceSection(bool singleCharacterEOL = false, std::int64_t sectionOffset = 0);
    /// Adds an in-use entry numbered FNextId at the offset; returns the number.
    int AddNext(std::int64_t Offset);
    /// Adds an in-use entry of that number, generation 0.
    void AddId(int Id, std::int64_t Offset);
    /// Sets the offset of the first entry of that number, or adds one. Found by the number's
    /// remembered place, so a document of many objects is not searched once per object.
    void SetOffset(int Id, std::int64_t Offset);
    /// Adds entry 0: free, generation 65535, at the section offset.
    void Init();
    /// Frees every entry; the next number is 1 again (entry 0 is not re-added).
    void Clear();
    /// Sorts the entries by number and groups runs of numbers into subsections. Raises
    /// Exception "Cross Reference Error: Entries with the same Id's" for a number used twice.
    void PrepareToOut();
    /// True when the entry opens a subsection; its header text is then in SubsectionStr.
    bool IsSubsection(int Index, AnsiString& SubsectionStr) const;
    /// The entry line text (without the line end).
    AnsiString OutLine(int Index) const;
    int NextId() const { return FNextId; }

private:
    /// Remembers where the entry of `Id` was added unless a first one is known.
    void Remember(int Id, std::size_t Place);

    bool FSingleCharacterEOL;
    std::int64_t FSectionOffset;
    int FNextId = 1;
    /// Per number the place of its first entry, when it was added here; checked before use, as
    /// sorting or the list's own operations move entries.
    std::vector<std::size_t> FPlaceOf;
};

// ---- Reference arrays ----------------------------------------------------------------------

/// Object numbers (or indices) without duplicates, in the order added.
class TReferenceArray {
public:
    /// Appends unless present.
    void Add(int ObjNo);
    void Clear() { FData.clear(); }
    int Count() const { return int(FData.size()); }
    int GetNo(int Index) const { return FData.at(std::size_t(Index)); }
    /// "<n> 0 R".
    AnsiString GetRef(int Index) const { return ObjectRef(GetNo(Index)); }
    /// When not empty: the caption, " [", the references separated by blanks, "]" and CR LF
    /// ("/Annots [5 0 R 6 0 R]").
    void WriteToStream(TStream& Stream, const AnsiString& Caption) const;

private:
    std::vector<int> FData;
};

/// One reference array and one content-stream number per page index; the arrays are owned.
class TPageByPageReferenceArray {
public:
    /// The page's array; nullptr beyond the storage or where none was set.
    TReferenceArray* GetData(int Index) const;
    /// Stores the page's array; one stored before at that index is freed.
    void SetData(int Index, std::unique_ptr<TReferenceArray> Value);
    /// 0 beyond the storage.
    int GetContents(int Index) const;
    void SetContents(int Index, int Value);

private:
    void Grow(int Index);
    std::vector<std::unique_ptr<TReferenceArray>> FData;
    std::vector<int> FContents;
};

// ---- Image XObjects ------------------------------------------------------------------------

/// The MD5 digest of an XObject's image data.
using TfrxPDFXObjectHash = std::array<std::uint8_t, 16>;

/// The document's image XObjects: object number and the MD5 digest of the image's data; an index
/// is the "/Im" number. An image added with its data (AddData) is digested only when a lookup
/// needs its digest, which a lookup by data does only for images of the data's length: until then
/// the image keeps its data (kPendingBytes in all at most; beyond that the oldest are digested and
/// let go; data longer than kPendingBytes is digested at once, never copied). So a document whose
/// images all differ in length digests none of them but the longest, and a lookup finds what a
/// lookup by every image's digest finds.
class TfrxPDFXObjectArray {
public:
    static constexpr std::size_t kPendingBytes = std::size_t(16) << 20;

    int Add(int AId, const TfrxPDFXObjectHash& Hash);
    /// Adds an image by its data, to be digested when a lookup needs it.
    int AddData(int AId, std::span<const std::uint8_t> Data);
    /// The index of the first entry with that digest, or -1.
    int Find(const TfrxPDFXObjectHash& Hash);
    /// The index of the first entry whose digest is the data's, or -1. Entries of another length
    /// are passed over (equal digests of different lengths are MD5 collisions), so the data and
    /// the entries are digested only when an entry of the data's length is there.
    int FindData(std::span<const std::uint8_t> Data);
    int GetId(int Index) const { return FEntries.at(std::size_t(Index)).Id; }
    void Clear();
    int Count() const { return int(FEntries.size()); }
    /// How many images have been digested so far (a test hook for the lookup's laziness).
    int DigestCount() const { return FDigests; }

private:
    static constexpr std::size_t kUnknownLength = std::size_t(-1);
    struct TEntry {
        int Id = 0;
        std::optional<TfrxPDFXObjectHash> Hash;
        std::size_t Length = kUnknownLength; ///< of the data; unknown for an entry added by digest
        std::vector<std::uint8_t> Data;      ///< kept until the entry is digested
    };
    const TfrxPDFXObjectHash& Digest(TEntry& Entry);
    TfrxPDFXObjectHash DigestOf(std::span<const std::uint8_t> Data);
    std::vector<TEntry> FEntries;
    std::size_t FPendingBytes = 0;
    std::size_t FOldestPending = 0; ///< no entry before it keeps data
    int FDigests = 0;
};

/// The number of colour components a JPEG stream's frame header names (1 for greyscale, 3 for
/// colour); 0 when no frame header is found.
int JpegComponentCount(std::span<const std::uint8_t> jpeg);

// ---- Document fonts ------------------------------------------------------------------------

/// The document's fonts, owned; a font's resource name is "/F" and its index.
class TPDFGLobalFonts : public TOwnObjList<TfrxPDFFont> {
public:
    /// Creates the PDF font of a report font, prepares its metrics, names it and returns its index.
    int AddFont(const TFont& Font);
    TfrxPDFFont* Get(int Index) const { return GetItem(Index); }
    /// The first font whose report font has exactly this name (case-sensitive) and style, or -1.
    /// Fonts of fallback faces are not among them.
    int IndexOfFont(StringView Name, TFontStyles Style) const;
    /// Creates the PDF font of a fallback face standing in for characters of the report font
    /// `Font` (named and styled as the face is), prepares its metrics, names it and returns its
    /// index.
    int AddFallbackFont(const TFont& Font, const TFontMatch& Face);
    /// The font of that fallback face, or -1.
    int IndexOfFallbackFont(const TFontFace& Face) const;
    /// The first font whose object number is No, or -1.
    int IndexByReference(int No) const;
};

// ---- The helper of one export --------------------------------------------------------------

class TPDFObjectsHelper {
public:
    TPDFObjectsHelper();
    ~TPDFObjectsHelper();

    /// Records the output stream's position as the offset of a new object and returns its number.
    int UpdateXRef();
    /// Empties the own lists and the cross-reference table, then adds entry 0 again.
    void Clear();
    /// The index of the stored image with that digest, or -1 (also kept as FLastRequestedXRef).
    int FindXObject(const TfrxPDFXObjectHash& Hash);
    /// The same for an image of that data (TfrxPDFXObjectArray::FindData).
    int FindXObjectData(std::span<const std::uint8_t> Data);
    /// Writes a JPEG image XObject (its bytes are XObjectStream's, from the start) and returns its
    /// index. The colour space is /DeviceGray for a one-component JPEG and /DeviceRGB otherwise.
    /// With FProtection the data goes through FStreamEncryption (EInvalidOperation without one).
    int OutXObjectImage(const TfrxPDFXObjectHash& XObjectHash, const TGraphic& Image, TStream& XObjectStream,
                        bool IsTransparent, int MaskId);
    /// The same for a JPEG of that size given by its bytes, stored by its data
    /// (TfrxPDFXObjectArray::AddData): written straight from the bytes, digested when needed.
    int OutXObjectImageData(std::span<const std::uint8_t> Jpeg, int Width, int Height, bool IsTransparent, int MaskId);
    /// Writes a graphic with transparency as a JPEG image XObject (quality FQuality) with a soft
    /// mask of its alpha (its coverage for a vector graphic; opaque without either) and returns
    /// its index. The mask is written once per distinct content, the image once per distinct
    /// mask and JPEG, so the same graphic again gives the same index. The colours are those
    /// over black, as the mask's /Matte says. EInvalidGraphic for an empty graphic or one without
    /// a picture format; the protection rules of OutXObjectImage.
    int OutTransparentGraphic(const TGraphic& Graphic);
    /// The index in FFonts of the font for a report font (its face chosen with the simulated
    /// style; underline and strike-out share the plain style's font): added when missing, given
    /// an object number at first use, and recorded in FPageFonts. Inside a bounding-box form the
    /// font is also taken as a form font and recorded among the box's fonts.
    int GetObjFontNumber(const TFont& Font);
    /// The index in FFonts of the font of a fallback face that draws characters of the report font
    /// `Font` (font_fallback.h): added when missing, and numbered, recorded and taken into a
    /// bounding-box form as GetObjFontNumber does.
    int GetFallbackFontNumber(const TFont& Font, const TFontMatch& Face);
    /// The document font of a report font that form fields use (the entry of FFonts found as
    /// GetObjFontNumber finds it, added when missing, without an object number), listed once in
    /// FAcroFonts.
    TfrxPDFFont& GetAcroFont(const TFont& Font);
    int GetAcroFontsCount() const { return int(FAcroFonts.size()); }
    TfrxPDFFont& GetAcroFonts(int Index) const { return *FAcroFonts.at(std::size_t(Index)); }
    /// The fonts used inside the current bounding-box form, each once, in order of first use.
    int GetBBoxFontsCount() const { return int(FBBoxFonts.size()); }
    TfrxPDFFont& GetBBoxFonts(int Index) const { return *FBBoxFonts.at(std::size_t(Index)); }
    /// Enters a bounding-box form: until EndBBox every font GetObjFontNumber hands out is also a
    /// form font and one of the box's fonts. EndBBox leaves it and empties the box's fonts.
    void StartBBox() { FIsBBoxReleative = true; }
    void EndBBox();
    bool IsBBoxReleative() const { return FIsBBoxReleative; }
    /// "/Font << /F0 12 0 R ... >>" and CR LF for the fonts of FPageFonts; nothing when it is empty.
    void OutPageFonts();
    int LastRequestedXRef() const { return FLastRequestedXRef; }
    TCrossReferenceSection& CRS() { return *FCRS; }

    TStream* FpdfStream = nullptr;            ///< assigned by the export
    TfrxPDFXObjectArray* FXObjects = nullptr; ///< assigned by the export
    TReferenceArray* FPageXObjects = nullptr; ///< assigned by the export
    TReferenceArray* FPageFonts = nullptr;    ///< assigned by the export
    TPDFGLobalFonts* FFonts = nullptr;        ///< assigned by the export
    bool FProtection = false;
    TPDFDocumentKey FEncKey{}; ///< the document key while FProtection
    bool FEmbedded = false;
    int FQuality = 95;
    /// The security handler's encryption of an object's strings and streams (not set: none).
    TPDFStringEncryption FStreamEncryption;

private:
    /// The index in FFonts of the font for a report font, added (without a number) when missing.
    int FontIndex(const TFont& Font);
    /// Numbers the font at `index` at its first use and records it among the page's fonts.
    void TakeFont(int index);
    /// Writes the image object of a JPEG with the number `Id`.
    void WriteImageObject(int Id, std::span<const std::uint8_t> Jpeg, int Width, int Height, bool IsTransparent,
                          int MaskId);
    std::unique_ptr<TCrossReferenceSection> FCRS;
    int FLastRequestedXRef = 0;
    /// Entries of FFonts, not owned.
    std::vector<TfrxPDFFont*> FAcroFonts, FBBoxFonts;
    bool FIsBBoxReleative = false;
    /// The last font FontIndex answered: the name and style asked, the style of its entry, its index.
    String FLastFontName;
    TFontStyles FLastFontAsked, FLastFontStyle;
    int FLastFontIndex = -1;
};

} // namespace vgl
