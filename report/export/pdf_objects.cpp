/*
 * Produces the parts of a PDF document that a report export shares between pages. TPDFWriteBehind
 * keeps written bytes in a block before passing them to a target stream. It can also run one
 * deferred writer whose bytes land ahead of what was written after it, and it tells waiting
 * callbacks their final offsets. TPDFObjectsHelper gives each new object a number at the current
 * output position through a TCrossReferenceSection, which later sorts its entries and writes them
 * in subsections. It also picks document fonts from TPDFGLobalFonts, records them per page, and
 * writes JPEG image objects, using TfrxPDFXObjectArray to find repeated images by MD5. The output
 * stream, font lists and image list must be set first, since several calls throw when they are
 * missing.
 */
#include "report/export/pdf_objects.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/graphic.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/streams.h"
#include "report/export/md5.h"

namespace vgl {

// ---- The document stream ----------------------------------------------------------------------

TPDFWriteBehind::TPDFWriteBehind(TStream& target) : FTarget(target), FBase(target.GetPosition()) {
    // Reserving one block up front lets Write append until the block limit without reallocating.
    FKept.reserve(kBlock);
}

// Any earlier deferral is run first, so at most one writer is pending; its bytes will be inserted
// at the current end of the kept buffer, ahead of everything written after this call, when Settle
// runs.
void TPDFWriteBehind::Defer(std::function<void(TStream&)> write) {
    Settle();
    FDeferred = std::move(write);
    FDeferredAt = FKept.size();
}

// While a writer is pending the final offset is unknown, so the callback is stored with its
// distance past the deferral point and told later by Settle; otherwise it is told the logical
// offset at once, the base plus the bytes kept.
void TPDFWriteBehind::AtPosition(std::function<void(std::int64_t)> at) {
    if (FDeferred)
        FBehind.emplace_back(FKept.size() - FDeferredAt, std::move(at));
    else
        at(FBase + std::int64_t(FKept.size()));
}

void TPDFWriteBehind::Settle() {
    if (!FDeferred)
        return;
    // The writer and the waiting callbacks are taken out before writing, so a Settle reached
    // through Write during the deferred writer finds nothing pending and returns.
    const std::function<void(TStream&)> write = std::move(FDeferred);
    FDeferred = nullptr;
    auto behind = std::move(FBehind);
    FBehind.clear();
    // Bytes written after the deferral point are set aside and the buffer is cut back, so the
    // deferred bytes land in their place and the set-aside bytes follow them.
    FAfter.assign(FKept.begin() + std::ptrdiff_t(FDeferredAt), FKept.end());
    FKept.resize(FDeferredAt);
    write(*this);
    // Example: base 1000, deferral at kept size 50, deferred writer adds 30 bytes: at is 1080, and
    // a callback recorded 12 bytes past the deferral point is told 1092; a flush during the writer
    // moves bytes from kept to base, leaving the sum the same.
    const std::int64_t at = FBase + std::int64_t(FKept.size());
    for (const auto& [distance, tell] : behind)
        tell(at + std::int64_t(distance));
    if (!FAfter.empty())
        WriteBuffer(FAfter.data(), std::int64_t(FAfter.size()));
}

void TPDFWriteBehind::Flush() {
    // A pending deferral is settled first so the deferred bytes reach the target in their place.
    Settle();
    if (FKept.empty())
        return;
    // Kept bytes that did not reach the target are dropped: they are not written twice.
    std::vector<std::uint8_t> kept;
    kept.swap(FKept);
    FKept.reserve(kBlock);
    FTarget.WriteBuffer(kept.data(), std::int64_t(kept.size()));
    // The base advances only after the target accepted the bytes, so logical offsets stay
    // continuous.
    FBase += std::int64_t(kept.size());
}

std::int64_t TPDFWriteBehind::Read(void* buffer, std::int64_t count) {
    // Reading needs the target up to date, so kept bytes are written out first; the base is then
    // re-read because the read moved the target.
    Flush();
    const std::int64_t read = FTarget.Read(buffer, count);
    FBase = FTarget.GetPosition();
    return read;
}

std::int64_t TPDFWriteBehind::Write(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return 0;
    // When the new bytes would overflow the block, the pending deferral is settled and everything
    // kept goes to the target; a write of a whole block or more then bypasses the buffer. Example:
    // with k bytes kept and a write of kBlock - k + 1 bytes (k > 1), the k bytes are flushed and
    // the new bytes are kept alone. A deferral therefore ends early once the block fills.
    if (FKept.size() + std::size_t(count) > kBlock) {
        Settle();
        Flush();
        if (std::size_t(count) >= kBlock) {
            const std::int64_t written = FTarget.Write(buffer, count);
            FBase += written;
            return written;
        }
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    FKept.insert(FKept.end(), bytes, bytes + count);
    return count;
}

std::int64_t TPDFWriteBehind::Seek(std::int64_t offset, TSeekOrigin origin) {
    // A zero move from the current position is only a position query: it settles the deferral so
    // the deferred size is known, but keeps the buffer and returns the logical offset; any other
    // seek flushes and moves the target.
    if (origin == soCurrent && offset == 0) {
        Settle();
        return FBase + std::int64_t(FKept.size());
    }
    Flush();
    FBase = FTarget.Seek(offset, origin);
    return FBase;
}

std::int64_t TPDFWriteBehind::GetSize() {
    // Size and resize act on the target, so kept bytes are written first; after a resize the base
    // follows whatever position the target reports.
    Flush();
    return FTarget.GetSize();
}

void TPDFWriteBehind::SetSize(std::int64_t newSize) {
    Flush();
    FTarget.SetSize(newSize);
    FBase = FTarget.GetPosition();
}

namespace {

// Pads with leading zeros to the width but never truncates: 1234 at width 10 gives 0000001234, and
// a longer value is returned whole.
AnsiString ZeroPadded(std::int64_t value, std::size_t width) {
    AnsiString s = IntToAnsi(value);
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s;
}

} // namespace

// ---- Cross-reference table -----------------------------------------------------------------

AnsiString TCrossReferenceEntry::EntryStr(bool SingleCharacterEOL) const {
    // Builds the fixed-width xref line: offset in ten digits, generation in five, then f or n. PDF
    // requires each entry line to be 20 bytes with its end-of-line, so a one-byte end-of-line gets
    // an extra space. Example: offset 1234, generation 0, in use gives 0000001234 00000 n.
    return ZeroPadded(FOffset, 10) + " " + ZeroPadded(FGenerationNumber, 5) + " " + (FFreeEntry ? "f" : "n") +
           (SingleCharacterEOL ? " " : "");
}

AnsiString TCrossReferenceEntry::SubsectionStr() const {
    // Subsection header: the first object number and how many consecutive entries follow it.
    return IntToAnsi(FId) + " " + IntToAnsi(FSubsection.Length);
}

void TCrossReferenceEntry::CombiteSubsections(TCrossReferenceEntry& NextEntry) {
    // Two entries merge only when both still start a subsection and their numbers are consecutive;
    // the next one then stops being a header and its count moves here.
    if (FSubsection.Start && NextEntry.FSubsection.Start && NextEntry.FId == FId + 1) {
        FSubsection.Length += NextEntry.FSubsection.Length;
        NextEntry.FSubsection.Start = false;
    }
}

TCrossReferenceSection::TCrossReferenceSection(bool singleCharacterEOL, std::int64_t sectionOffset)
    : TOwnObjList(true), FSingleCharacterEOL(singleCharacterEOL), FSectionOffset(sectionOffset) {
    // Every section starts with entry 0, the head of the free list, with generation 65535.
    Init();
}

int TCrossReferenceSection::AddNext(std::int64_t Offset) {
    // Numbers are handed out in order from FNextId, which Clear resets to 1 because 0 is the free
    // entry.
    const int id = FNextId++;
    AddId(id, Offset);
    return id;
}

void TCrossReferenceSection::AddId(int Id, std::int64_t Offset) {
    Remember(Id, std::size_t(Add(std::make_unique<TCrossReferenceEntry>(Id, Offset, 0, false))));
}

// FPlaceOf maps an object number to its index in FItems, a fast path for SetOffset; it grows to at
// least double its size, unknown places hold SIZE_MAX, and negative numbers are not indexed.
void TCrossReferenceSection::Remember(int Id, std::size_t Place) {
    if (Id < 0)
        return;
    const std::size_t id = std::size_t(Id);
    if (id >= FPlaceOf.size())
        FPlaceOf.resize(std::max(id + 1, FPlaceOf.size() * 2), SIZE_MAX);
    const std::size_t known = FPlaceOf[id];
    if (known < FItems.size() && known < Place && FItems[known]->FId == Id)
        return; // an earlier entry of the number stays the first
    FPlaceOf[id] = Place;
}

void TCrossReferenceSection::SetOffset(int Id, std::int64_t Offset) {
    // The remembered index is only a hint, trusted when the entry there still has this number,
    // which can stop being true after PrepareToOut sorts the list; otherwise the list is scanned
    // and the hint renewed, and an unknown number gets a new entry.
    if (Id >= 0 && std::size_t(Id) < FPlaceOf.size()) {
        const std::size_t place = FPlaceOf[std::size_t(Id)];
        if (place < FItems.size() && FItems[place]->FId == Id) {
            FItems[place]->FOffset = Offset;
            return;
        }
    }
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FId == Id) {
            FItems[i]->FOffset = Offset;
            Remember(Id, i);
            return;
        }
    AddId(Id, Offset);
}

void TCrossReferenceSection::Init() {
    Add(std::make_unique<TCrossReferenceEntry>(0, FSectionOffset, 65535, true));
}

// Clearing leaves the section without entry 0; TPDFObjectsHelper::Clear runs Init afterwards to
// put it back.
void TCrossReferenceSection::Clear() {
    TOwnObjList::Clear();
    FPlaceOf.clear();
    FNextId = 1;
}

void TCrossReferenceSection::PrepareToOut() {
    // Subsection headers need the entries in number order; a number that occurs twice throws.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->FId < b->FId; });
    for (std::size_t i = 1; i < FItems.size(); ++i)
        if (FItems[i]->FId == FItems[i - 1]->FId)
            throw Exception(u"Cross Reference Error: Entries with the same Id's");
    // Merging runs from the end so each entry has already absorbed its followers before its
    // predecessor absorbs it. With numbers 3, 4, 5, each starting a one-entry subsection, 4 takes
    // 5 (count 2), then 3 takes 4 (count 3), giving one header 3 3; front to back, 4 would lose
    // its header on joining 3 and could no longer take 5.
    for (std::size_t i = FItems.size(); i-- > 1;)
        FItems[i - 1]->CombiteSubsections(*FItems[i]);
}

bool TCrossReferenceSection::IsSubsection(int Index, AnsiString& SubsectionStr) const {
    const TCrossReferenceEntry& entry = *GetItem(Index);
    // The header string is emptied for entries inside a subsection, so the caller can test either
    // the result or the string.
    SubsectionStr = entry.FSubsection.Start ? entry.SubsectionStr() : AnsiString();
    return entry.FSubsection.Start;
}

AnsiString TCrossReferenceSection::OutLine(int Index) const {
    return GetItem(Index)->EntryStr(FSingleCharacterEOL);
}

// ---- Reference arrays ----------------------------------------------------------------------

void TReferenceArray::Add(int ObjNo) {
    // Each object number is kept once, in first-added order; the check is a linear scan.
    if (std::find(FData.begin(), FData.end(), ObjNo) == FData.end())
        FData.push_back(ObjNo);
}

void TReferenceArray::WriteToStream(TStream& Stream, const AnsiString& Caption) const {
    // An empty array writes nothing, not even the caption.
    if (FData.empty())
        return;
    AnsiString s = Caption + " [";
    for (std::size_t i = 0; i < FData.size(); ++i)
        s += (i ? " " : "") + ObjectRef(FData[i]);
    PutRawLine(Stream, s + "]");
}

void TPageByPageReferenceArray::Grow(int Index) {
    // Negative indices throw; a larger index grows both lists together so data and contents stay
    // the same length, with new slots empty or 0.
    if (Index < 0)
        throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
    if (std::size_t(Index) >= FData.size()) {
        FData.resize(std::size_t(Index) + 1);
        FContents.resize(std::size_t(Index) + 1, 0);
    }
}

TReferenceArray* TPageByPageReferenceArray::GetData(int Index) const {
    // Out-of-range reads return null here and 0 in GetContents instead of throwing, so unset pages
    // read as empty.
    return Index >= 0 && std::size_t(Index) < FData.size() ? FData[std::size_t(Index)].get() : nullptr;
}

void TPageByPageReferenceArray::SetData(int Index, std::unique_ptr<TReferenceArray> Value) {
    Grow(Index);
    FData[std::size_t(Index)] = std::move(Value);
}

int TPageByPageReferenceArray::GetContents(int Index) const {
    return Index >= 0 && std::size_t(Index) < FContents.size() ? FContents[std::size_t(Index)] : 0;
}

void TPageByPageReferenceArray::SetContents(int Index, int Value) {
    Grow(Index);
    FContents[std::size_t(Index)] = Value;
}

// ---- Image XObjects ------------------------------------------------------------------------

int TfrxPDFXObjectArray::Add(int AId, const TfrxPDFXObjectHash& Hash) {
    // Entries added with a known hash have an unknown length, so FindData can never skip them by
    // size and must compare their hash.
    FEntries.push_back(TEntry{AId, Hash, kUnknownLength, {}});
    return int(FEntries.size()) - 1;
}

int TfrxPDFXObjectArray::AddData(int AId, std::span<const std::uint8_t> Data) {
    // Data beyond the whole budget (a large picture's mask) is digested at once, never copied.
    if (Data.size() > kPendingBytes) {
        FEntries.push_back(TEntry{AId, DigestOf(Data), Data.size(), {}});
        return int(FEntries.size()) - 1;
    }
    // Smaller data is kept raw and hashed only when a search needs it; the pending total counts
    // the kept bytes.
    FEntries.push_back(TEntry{AId, std::nullopt, Data.size(), {Data.begin(), Data.end()}});
    FPendingBytes += Data.size();
    // Beyond the budget the oldest kept data are digested and let go.
    while (FPendingBytes > kPendingBytes && FOldestPending < FEntries.size())
        Digest(FEntries[FOldestPending++]);
    return int(FEntries.size()) - 1;
}

TfrxPDFXObjectHash TfrxPDFXObjectArray::DigestOf(std::span<const std::uint8_t> Data) {
    TfrxPDFXObjectHash hash{};
    MD5Buf(Data.data(), Data.size(), hash.data());
    // FDigests counts every hash computed; Clear does not reset it.
    ++FDigests;
    return hash;
}

const TfrxPDFXObjectHash& TfrxPDFXObjectArray::Digest(TEntry& Entry) {
    // Each entry is digested at most once; its kept bytes leave the pending total, and swapping
    // with an empty vector releases their memory.
    if (!Entry.Hash) {
        Entry.Hash = DigestOf(Entry.Data);
        FPendingBytes -= Entry.Data.size();
        std::vector<std::uint8_t>().swap(Entry.Data);
    }
    return *Entry.Hash;
}

int TfrxPDFXObjectArray::Find(const TfrxPDFXObjectHash& Hash) {
    // Searching by hash digests every entry it passes, so their kept data are released; the result
    // is the list index, or -1.
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (Digest(FEntries[i]) == Hash)
            return int(i);
    return -1;
}

int TfrxPDFXObjectArray::FindData(std::span<const std::uint8_t> Data) {
    std::optional<TfrxPDFXObjectHash> hash;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        TEntry& entry = FEntries[i];
        // Entries of a different known length cannot match, so the searched data is hashed only
        // when some entry has the same or an unknown length, and then only once. Example:
        // searching 5000 bytes among entries of 4000 and 6000 bytes computes no hash.
        if (entry.Length != kUnknownLength && entry.Length != Data.size())
            continue;
        if (!hash)
            hash = DigestOf(Data);
        if (Digest(entry) == *hash)
            return int(i);
    }
    return -1;
}

void TfrxPDFXObjectArray::Clear() {
    FEntries.clear();
    FPendingBytes = 0;
    FOldestPending = 0;
}

int JpegComponentCount(std::span<const std::uint8_t> jpeg) {
    // Walks the JPEG marker segments; each is FF, a marker byte, then a two-byte big-endian length
    // that counts itself but not the marker.
    std::size_t p = 2; // after the start-of-image marker
    while (p + 4 <= jpeg.size()) {
        if (jpeg[p] != 0xFF)
            return 0;
        const std::uint8_t marker = jpeg[p + 1];
        if (marker == 0xFF) { // fill byte
            ++p;
            continue;
        }
        const std::size_t length = (std::size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
        // Start-of-frame markers are C0 to CF except C4, C8 and CC, which share that range but are
        // not frames. The component count follows marker (2), length (2), precision (1), height
        // (2) and width (2), at p + 9.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return p + 9 < jpeg.size() ? jpeg[p + 9] : 0;
        // A length under 2 would not move past the segment, so the walk ends there.
        if (marker == 0xDA || length < 2)
            return 0; // image data before any frame header
        p += 2 + length;
    }
    // 0 means the count is unknown; WriteImageObject then writes the image as RGB.
    return 0;
}

// ---- Document fonts ------------------------------------------------------------------------

int TPDFGLobalFonts::AddFont(const TFont& Font) {
    // Metrics are computed once when a font is added; the resource name uses the count before
    // adding, so names run /F0, /F1 and so on in list order.
    auto font = std::make_unique<TfrxPDFFont>(Font);
    font->PrepareMetrics();
    font->Name = "/F" + IntToAnsi(Count());
    return Add(std::move(font));
}

int TPDFGLobalFonts::IndexOfFont(StringView Name, TFontStyles Style) const {
    for (int i = 0; i < Count(); ++i) {
        const TFont& font = GetItem(i)->Font();
        // Only fonts added by AddFont match; fallback faces are found through IndexOfFallbackFont
        // even when name and style agree.
        if (font.GetName() == Name && font.GetStyle() == Style && !GetItem(i)->IsFallback())
            return i;
    }
    return -1;
}

int TPDFGLobalFonts::AddFallbackFont(const TFont& Font, const TFontMatch& Face) {
    // The fallback copy keeps the other settings of the asked font but takes family name, bold and
    // italic from the matched face; underline and strike-out are dropped.
    TFont face;
    face.Assign(Font);
    face.SetName(Face.Face->FamilyName());
    TFontStyles style;
    if (Face.Face->IsBold())
        style.Include(fsBold);
    if (Face.Face->IsItalic())
        style.Include(fsItalic);
    face.SetStyle(style);
    auto font = std::make_unique<TfrxPDFFont>(face, Face);
    font->PrepareMetrics();
    font->Name = "/F" + IntToAnsi(Count());
    return Add(std::move(font));
}

int TPDFGLobalFonts::IndexOfFallbackFont(const TFontFace& Face) const {
    // Faces match by identity, the same TFontFace object, not by name.
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->IsFallback() && &GetItem(i)->Face() == &Face)
            return i;
    return -1;
}

int TPDFGLobalFonts::IndexByReference(int No) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Reference == No)
            return i;
    return -1;
}

// ---- TPDFObjectsHelper ---------------------------------------------------------------------

TPDFObjectsHelper::TPDFObjectsHelper() : FCRS(std::make_unique<TCrossReferenceSection>(false)) {}

TPDFObjectsHelper::~TPDFObjectsHelper() = default;

// The object's offset is the stream position now, so this must be called just before the object's
// first byte is written; the number is also kept as FLastRequestedXRef.
int TPDFObjectsHelper::UpdateXRef() {
    if (!FpdfStream)
        throw EInvalidOperation(u"No PDF output stream");
    FLastRequestedXRef = FCRS->AddNext(FpdfStream->GetPosition());
    return FLastRequestedXRef;
}

// Clearing the section removes entry 0, so Init puts it back; the FontIndex cache is not reset,
// but it is checked against the font list before use.
void TPDFObjectsHelper::Clear() {
    FAcroFonts.clear();
    FBBoxFonts.clear();
    FIsBBoxReleative = false;
    FCRS->Clear();
    FCRS->Init();
}

int TPDFObjectsHelper::FontIndex(const TFont& Font) {
    if (!FFonts)
        throw EInvalidOperation(u"No document font list");
    // Underline and strike-out are lines the text writer draws; the glyphs are the same, so
    // they share the document font of the plain style.
    // Memo after memo asks for the font of the one before: that answer stands while its entry
    // is still the font found then (the list holds one entry per name and style).
    const String& name = Font.GetName();
    // The cached index is reused only when the asked style and name match the last call and the
    // list entry there still has the stored style and name, so a cleared or changed list falls
    // through to a fresh lookup.
    if (FLastFontIndex >= 0 && FLastFontIndex < FFonts->Count() && Font.GetStyle() == FLastFontAsked &&
        SameUnits(name, FLastFontName)) {
        const TFont& found = FFonts->Get(FLastFontIndex)->Font();
        if (found.GetStyle() == FLastFontStyle && SameUnits(found.GetName(), name))
            return FLastFontIndex;
    }
    // Example: Arial asked bold and underlined looks up Arial bold and shares that entry with
    // plain bold Arial; SimulatedStyle settles the base style first.
    TFontStyles style = SimulatedStyle(Font);
    style.Exclude(fsUnderline);
    style.Exclude(fsStrikeOut);
    int index = FFonts->IndexOfFont(name, style);
    if (index < 0) {
        TFont face;
        face.Assign(Font);
        face.SetStyle(style);
        index = FFonts->AddFont(face);
    }
    FLastFontIndex = index;
    FLastFontAsked = Font.GetStyle();
    FLastFontStyle = style;
    FLastFontName = name;
    return index;
}

void TPDFObjectsHelper::TakeFont(int index) {
    TfrxPDFFont& pdfFont = *FFonts->Get(index);
    // A font object gets its number and is saved on first use only; later pages just refer to it.
    if (!pdfFont.IsSaved())
        pdfFont.Save(UpdateXRef());
    FPageFonts->Add(pdfFont.Reference);
}

int TPDFObjectsHelper::GetFallbackFontNumber(const TFont& Font, const TFontMatch& Face) {
    if (!FFonts || !FPageFonts)
        throw EInvalidOperation(u"No document font list");
    int index = FFonts->IndexOfFallbackFont(*Face.Face);
    if (index < 0)
        index = FFonts->AddFallbackFont(Font, Face);
    TakeFont(index);
    TfrxPDFFont& pdfFont = *FFonts->Get(index);
    // In bounding-box-relative mode the fallback font is also listed among the form fonts and the
    // current box's fonts, once each.
    if (FIsBBoxReleative) {
        if (std::find(FAcroFonts.begin(), FAcroFonts.end(), &pdfFont) == FAcroFonts.end())
            FAcroFonts.push_back(&pdfFont);
        if (std::find(FBBoxFonts.begin(), FBBoxFonts.end(), &pdfFont) == FBBoxFonts.end())
            FBBoxFonts.push_back(&pdfFont);
    }
    return index;
}

int TPDFObjectsHelper::GetObjFontNumber(const TFont& Font) {
    if (!FFonts || !FPageFonts)
        throw EInvalidOperation(u"No document font list");
    const int index = FontIndex(Font);
    TakeFont(index);
    // On a font's first use in the current box, its form font is updated from the asked font and
    // saved if not yet saved; later uses in the same box skip this until EndBBox clears the list.
    if (FIsBBoxReleative) {
        TfrxPDFFont& acro = GetAcroFont(Font);
        if (std::find(FBBoxFonts.begin(), FBBoxFonts.end(), &acro) == FBBoxFonts.end()) {
            acro.Update(acro, Font);
            FBBoxFonts.push_back(&acro);
            if (!acro.IsSaved())
                acro.Save(UpdateXRef());
        }
    }
    return index;
}

TfrxPDFFont& TPDFObjectsHelper::GetAcroFont(const TFont& Font) {
    // Returns the same document font FontIndex finds and adds it once to the form font list.
    TfrxPDFFont& font = *FFonts->Get(FontIndex(Font));
    if (std::find(FAcroFonts.begin(), FAcroFonts.end(), &font) == FAcroFonts.end())
        FAcroFonts.push_back(&font);
    return font;
}

void TPDFObjectsHelper::EndBBox() {
    // The form font list is kept until Clear; only the per-box list is emptied, so the next box
    // updates its fonts again.
    FIsBBoxReleative = false;
    FBBoxFonts.clear();
}

void TPDFObjectsHelper::OutPageFonts() {
    if (!FPageFonts || FPageFonts->Count() == 0)
        return;
    // Writes one /Font dictionary for the page, pairing each resource name with its object
    // reference; references missing from the document list are skipped.
    AnsiString s = "/Font << ";
    for (int i = 0; i < FPageFonts->Count(); ++i) {
        const int no = FPageFonts->GetNo(i);
        const int index = FFonts ? FFonts->IndexByReference(no) : -1;
        if (index >= 0)
            s += FFonts->Get(index)->Name + " " + ObjectRef(no) + " ";
    }
    PutRawLine(*FpdfStream, s + ">>");
}

int TPDFObjectsHelper::FindXObject(const TfrxPDFXObjectHash& Hash) {
    // Returns the list index of the matching image, or -1 with no list or no match, and stores it
    // as FLastRequestedXRef.
    FLastRequestedXRef = FXObjects ? FXObjects->Find(Hash) : -1;
    return FLastRequestedXRef;
}

int TPDFObjectsHelper::FindXObjectData(std::span<const std::uint8_t> Data) {
    FLastRequestedXRef = FXObjects ? FXObjects->FindData(Data) : -1;
    return FLastRequestedXRef;
}

int TPDFObjectsHelper::OutXObjectImage(const TfrxPDFXObjectHash& XObjectHash, const TGraphic& Image,
                                       TStream& XObjectStream, bool IsTransparent, int MaskId) {
    if (!FXObjects)
        throw EInvalidOperation(u"No XObject list");
    // Encryption is checked before a number is taken, so a failing call leaves the cross-reference
    // table unchanged.
    if (FProtection && !FStreamEncryption)
        throw EInvalidOperation(u"No stream encryption for a protected document");
    // The whole image stream is read into memory from its start, which moves its position.
    std::vector<std::uint8_t> data(std::size_t(XObjectStream.GetSize()));
    XObjectStream.SetPosition(0);
    XObjectStream.ReadBuffer(data.data(), std::int64_t(data.size()));
    const int id = UpdateXRef();
    WriteImageObject(id, data, Image.GetWidth(), Image.GetHeight(), IsTransparent, MaskId);
    // The result is the image's index in the XObject list, not its object number.
    return FXObjects->Add(id, XObjectHash);
}

int TPDFObjectsHelper::OutXObjectImageData(std::span<const std::uint8_t> Jpeg, int Width, int Height,
                                           bool IsTransparent, int MaskId) {
    if (!FXObjects)
        throw EInvalidOperation(u"No XObject list");
    if (FProtection && !FStreamEncryption)
        throw EInvalidOperation(u"No stream encryption for a protected document");
    const int id = UpdateXRef();
    WriteImageObject(id, Jpeg, Width, Height, IsTransparent, MaskId);
    // Raw data goes to AddData, so its hash is computed only if a later search needs it.
    return FXObjects->AddData(id, Jpeg);
}

void TPDFObjectsHelper::WriteImageObject(int Id, std::span<const std::uint8_t> Jpeg, int Width, int Height,
                                         bool IsTransparent, int MaskId) {
    // A one-component JPEG is written as gray; any other count, including 0 for an unreadable
    // header, as RGB.
    const bool gray = JpegComponentCount(Jpeg) == 1;
    RawByteString encrypted;
    // Each stream is encrypted with its own object number, and /Length gives the size of the bytes
    // actually written.
    if (FProtection)
        encrypted = FStreamEncryption(RawByteString(Jpeg.begin(), Jpeg.end()), Id);
    const std::span<const std::uint8_t> written =
        FProtection ? std::span(reinterpret_cast<const std::uint8_t*>(encrypted.data()), encrypted.size()) : Jpeg;
    TStream& out = *FpdfStream;
    PutRawLine(out, ObjectLine(Id));
    PutRawLine(out, "<<");
    PutRawLine(out, "/Type /XObject");
    PutRawLine(out, "/Subtype /Image");
    PutRawLine(out, gray ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB");
    PutRawLine(out, "/BitsPerComponent 8");
    PutRawLine(out, "/Filter /DCTDecode");
    PutRawLine(out, "/Width " + IntToAnsi(Width));
    PutRawLine(out, "/Height " + IntToAnsi(Height));
    // The mask reference is written only for transparent images; MaskId is used only then.
    if (IsTransparent)
        PutRawLine(out, "/SMask " + ObjectRef(MaskId));
    PutRawLine(out, "/Length " + IntToAnsi(std::int64_t(written.size())));
    PutRawLine(out, ">>");
    PutRawLine(out, "stream");
    out.WriteBuffer(written.data(), std::int64_t(written.size()));
    // The empty line ends the stream data with an end-of-line before the endstream keyword.
    PutRawLine(out, "");
    PutRawLine(out, "endstream");
    PutRawLine(out, "endobj");
}

} // namespace vgl
