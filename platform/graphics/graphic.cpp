/*
 * Holds what every graphic shares: size limits, stream and clipboard transfer, and a registry
 * mapping file extensions and byte detectors to factories. TPicture owns one graphic, takes a
 * clone of any graphic handed in, and forwards that graphic's OnChange as its own. Its "Data"
 * property is a one-byte-length class name followed by the graphic's file bytes; reading skips the
 * name and finds the format from the bytes alone. While a TStoredPictures lives on a thread, each
 * picture written is remembered, so reading the same bytes back on that thread reuses the
 * remembered graphic instead of decoding.
 */
#include "platform/graphics/graphic.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/clipboard.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile_files.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TGraphic) {}
VGL_DEFINE_CLASS(TPicture) {}

void CheckGraphicSize(std::int64_t width, std::int64_t height) {
    // Negative sides are rejected before the limits; the product is taken in 64 bits and compared
    // with MaxGraphicPixels.
    if (width < 0 || height < 0)
        throw EInvalidGraphic(u"Image size is invalid");
    if (width > MaxGraphicSide || height > MaxGraphicSide || width * height > MaxGraphicPixels)
        throw EInvalidGraphic(u"Image is too large");
}

void CheckDecodedPictureSize(std::int64_t width, std::int64_t height) {
    CheckGraphicSize(width, height);
    // Four bytes per decoded pixel: a 1000 by 1000 picture counts 4,000,000 bytes against
    // MaxDecodedPictureBytes.
    if (width * height * 4 > MaxDecodedPictureBytes)
        throw EInvalidGraphic(u"Image is too large");
}

void TGraphic::SetWidth(int) {
    // A graphic's size cannot be set here; the message names the graphic's runtime class.
    throw EInvalidGraphicOperation(u"Cannot change the size of a " + ClassName());
}
void TGraphic::SetHeight(int) {
    throw EInvalidGraphicOperation(u"Cannot change the size of a " + ClassName());
}

void TGraphic::SetTransparent(bool value) {
    // OnChange fires only on a real change, so setting the same value notifies nobody.
    if (FTransparent != value) {
        FTransparent = value;
        Changed();
    }
}

void TGraphic::Changed() {
    if (OnChange)
        OnChange(this);
}

void TGraphic::LoadFromStream(TStream& stream) {
    // A stream in memory is decoded where its bytes are, without copying them first; the
    // position is at the end either way, also when decoding fails.
    if (const auto bytes = stream.ReadRemainingInPlace())
        return LoadFromBytes(*bytes);
    LoadFromBytes(stream.ReadRemaining());
}

void TGraphic::SaveToStream(TStream& stream) const {
    // Into a plain memory stream the file form is written where the stream keeps it, as one
    // Write of it would put it there, without a copy made first.
    if (typeid(stream) == typeid(TMemoryStream) && stream.GetPosition() >= 0) {
        auto& memory = static_cast<TMemoryStream&>(stream);
        // SaveToMemory is handed a function that reserves the asked length at the stream's
        // position; a false result, as the base class gives, falls through to SaveToBytes.
        if (SaveToMemory([&](std::size_t length) { return memory.WriteInPlace(std::int64_t(length)); }))
            return;
    }
    std::vector<std::uint8_t> bytes = SaveToBytes();
    std::size_t done = 0;
    // Write may take fewer bytes than offered, so the loop goes on from where it stopped; a result
    // of zero or less raises EWriteError instead of looping forever.
    while (done < bytes.size()) {
        std::int64_t n = stream.Write(bytes.data() + done, std::int64_t(bytes.size() - done));
        if (n <= 0)
            throw EWriteError(u"Stream write error");
        done += std::size_t(n);
    }
}

void TGraphic::Assign(const TPersistent* source) {
    // A TGraphic source goes to the typed overload, which here raises through AssignError; any
    // other source is left to TPersistent.
    if (auto* graphic = dynamic_cast<const TGraphic*>(source))
        return Assign(*graphic);
    TPersistent::Assign(source);
}

void TGraphic::Assign(const TGraphic& source) {
    AssignError(source);
}

bool TGraphic::AssignTo(TBitmap&) const {
    return false;
}

void TGraphic::SaveToClipboard(TClipboard& clipboard) const {
    clipboard.Assign(*this);
}

void TGraphic::LoadFromClipboard(const TClipboard& clipboard) {
    // Only a bitmap is taken from the clipboard; turning it into this graphic is left to Assign.
    TBitmap bitmap;
    if (!clipboard.GetBitmap(bitmap))
        throw EInvalidGraphic(u"The clipboard holds no bitmap");
    Assign(bitmap);
}

bool TGraphic::SaveToMemory(const std::function<std::span<std::uint8_t>(std::size_t)>&) const {
    return false;
}

namespace {

struct FormatRegistry {
    std::shared_mutex Lock;
    std::vector<TGraphicClassInfo> Classes;
    // FindGraphicClass takes the first detector that accepts the bytes, so these built-in formats
    // are tried before any registered later; JPEG bytes always resolve to the "jpg" entry, and
    // both metafile entries make a TMetafile.
    FormatRegistry() {
        Classes.push_back({u"bmp", u"Bitmaps", [](std::span<const std::uint8_t> b) { return IsBmpData(b); },
                           [] { return std::make_unique<TBitmap>(); }});
        Classes.push_back({u"png", u"Portable Network Graphics",
                           [](std::span<const std::uint8_t> b) { return IsPngData(b); },
                           [] { return std::make_unique<TPngImage>(); }});
        Classes.push_back({u"jpg", u"JPEG Image File", [](std::span<const std::uint8_t> b) { return IsJpegData(b); },
                           [] { return std::make_unique<TJPEGImage>(); }});
        Classes.push_back({u"jpeg", u"JPEG Image File", [](std::span<const std::uint8_t> b) { return IsJpegData(b); },
                           [] { return std::make_unique<TJPEGImage>(); }});
        Classes.push_back({u"ico", u"Icons", [](std::span<const std::uint8_t> b) { return IsIconData(b); },
                           [] { return std::make_unique<TIcon>(); }});
        Classes.push_back({u"emf", u"Enhanced Metafiles",
                           [](std::span<const std::uint8_t> b) { return graphics_detail::IsEmfData(b); },
                           [] { return std::make_unique<TMetafile>(); }});
        Classes.push_back({u"wmf", u"Metafiles",
                           [](std::span<const std::uint8_t> b) { return graphics_detail::IsPlaceableWmfData(b); },
                           [] { return std::make_unique<TMetafile>(); }});
    }
};

FormatRegistry& Formats() {
    static FormatRegistry registry;
    return registry;
}

} // namespace

void RegisterFileFormat(TGraphicClassInfo info) {
    FormatRegistry& r = Formats();
    std::unique_lock guard(r.Lock);
    r.Classes.push_back(std::move(info));
}

// The pointer returned points into the vector and holds only until the next RegisterFileFormat or
// UnregisterFileFormat, either of which may move or remove entries.
const TGraphicClassInfo* FindGraphicClass(std::span<const std::uint8_t> bytes) {
    FormatRegistry& r = Formats();
    std::shared_lock guard(r.Lock);
    for (const auto& c : r.Classes)
        if (c.Detect && c.Detect(bytes))
            return &c;
    return nullptr;
}

void UnregisterFileFormat(StringView extension) {
    // Only the argument is lowered, so it matches entries stored in lower case as the built-in
    // ones are; "JPG" removes every "jpg" entry but leaves "jpeg".
    if (!extension.empty() && extension[0] == u'.')
        extension.remove_prefix(1);
    FormatRegistry& r = Formats();
    std::unique_lock guard(r.Lock);
    std::erase_if(r.Classes, [&](const TGraphicClassInfo& c) {
        if (c.Extension.size() != extension.size())
            return false;
        for (size_t i = 0; i < extension.size(); ++i)
            if (AsciiLowerChar(extension[i]) != c.Extension[i])
                return false;
        return true;
    });
}

const TGraphicClassInfo* FindGraphicClassByExtension(StringView extension) {
    if (!extension.empty() && extension[0] == u'.')
        extension.remove_prefix(1);
    FormatRegistry& r = Formats();
    std::shared_lock guard(r.Lock);
    for (const auto& c : r.Classes) {
        if (c.Extension.size() != extension.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < extension.size() && same; ++i)
            same = AsciiLowerChar(extension[i]) == c.Extension[i];
        if (same)
            return &c;
    }
    return nullptr;
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(this);
}

void TPicture::Assign(const TPersistent* source) {
    // A null source clears the picture; the cast picks the overload that clones.
    if (!source)
        return SetGraphic(static_cast<const TGraphic*>(nullptr));
    if (auto* picture = dynamic_cast<const TPicture*>(source))
        return Assign(*picture);
    if (auto* graphic = dynamic_cast<const TGraphic*>(source))
        return SetGraphic(graphic);
    TPersistent::Assign(source);
}

void TPicture::TallyHeap(THeapTally& tally) const {
    TPersistent::TallyHeap(tally);
    tally.AddOwned(FGraphic.get());
}

void TPicture::SetGraphic(const TGraphic* graphic) {
    // The picture owns a clone, never the caller's graphic.
    SetGraphic(graphic ? graphic->Clone() : nullptr);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    FGraphic = std::move(graphic);
    if (FGraphic)
        FGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

std::unique_ptr<TGraphic> TPicture::ReleaseGraphic() {
    std::unique_ptr<TGraphic> graphic = std::move(FGraphic);
    // Unhooking the released graphic keeps it from calling back into this picture after the
    // picture has let it go.
    if (graphic)
        graphic->OnChange = nullptr;
    Changed();
    return graphic;
}

namespace {

// The scopes of TStoredPictures alive on this thread, the innermost last.
thread_local std::vector<std::vector<TStoredPictures::TStored>*> storedScopes;

// Remembers a picture stored while a scope lives, once for the same bytes.
void RememberStored(const TGraphic& graphic, const std::vector<std::uint8_t>& bytes) {
    // Outside every scope nothing is remembered; bytes already remembered by any live scope are
    // not added twice.
    if (storedScopes.empty())
        return;
    for (const std::vector<TStoredPictures::TStored>* scope : storedScopes)
        for (const TStoredPictures::TStored& stored : *scope)
            if (stored.Bytes == bytes)
                return;
    std::unique_ptr<TGraphicLink> link = graphic.Link();
    // A graphic that gives no link is not remembered, so its bytes are always decoded.
    if (!link)
        return;
    // The entry goes to the innermost scope, holding a copy of the bytes, a clone and the link.
    storedScopes.back()->push_back({bytes, graphic.Clone(), std::move(link)});
}

// The graphic that stored bytes decode to, made of the remembered pixels; none for bytes no scope
// remembers.
std::unique_ptr<TGraphic> StoredGraphic(std::span<const std::uint8_t> bytes) {
    // The innermost scope is searched first; the graphic handed back comes from the remembered
    // link.
    for (auto scope = storedScopes.rbegin(); scope != storedScopes.rend(); ++scope)
        for (const TStoredPictures::TStored& stored : **scope)
            if (std::equal(stored.Bytes.begin(), stored.Bytes.end(), bytes.begin(), bytes.end()))
                return stored.Link->Lock();
    return nullptr;
}

} // namespace

TStoredPictures::TStoredPictures() {
    storedScopes.push_back(&FStored);
}

TStoredPictures::~TStoredPictures() {
    // The scope is removed by its address, so scopes ending out of order each remove their own
    // list.
    storedScopes.erase(std::find(storedScopes.begin(), storedScopes.end(), &FStored));
}

void TPicture::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    const TGraphicClassInfo* info = FindGraphicClass(bytes);
    if (!info)
        throw EInvalidGraphic(u"Unknown picture format");
    std::unique_ptr<TGraphic> graphic = info->Create();
    // Bytes stored in a live scope give their graphic made of its pixels, when it is of the class
    // that decoding them makes.
    if (std::unique_ptr<TGraphic> stored = StoredGraphic(bytes);
        stored && &stored->ClassInfo() == &graphic->ClassInfo())
        return SetGraphic(std::move(stored));
    graphic->LoadFromBytes(bytes);
    SetGraphic(std::move(graphic));
}

void TPicture::LoadFromStream(TStream& stream) {
    if (const auto bytes = stream.ReadRemainingInPlace())
        return LoadFromBytes(*bytes);
    LoadFromBytes(stream.ReadRemaining());
}

void TPicture::SaveToStream(TStream& stream) const {
    if (FGraphic)
        FGraphic->SaveToStream(stream);
}

void TPicture::DefineProperties(TFiler& filer) {
    std::vector<std::uint8_t> bytes;
    // Bytes are made only when writing a non-empty graphic; a graphic with no file form leaves
    // them empty, and then the property is not stored at all.
    if (dynamic_cast<TWriter*>(&filer) && FGraphic && !FGraphic->GetEmpty()) {
        try {
            bytes = FGraphic->SaveToBytes();
            RememberStored(*FGraphic, bytes);
        } catch (const EInvalidGraphicOperation&) {
            // no file form: nothing to store
        }
    }
    const std::string name = StringToUtf8(FGraphic ? FGraphic->ClassName() : String());
    filer.DefineBinaryProperty(
        u"Data", [this](TStream& s) { ReadData(s); },
        [&](TStream& s) {
            // The class name's length must fit one byte, so a longer name is cut to 255 bytes.
            const std::uint8_t length = std::uint8_t(std::min<size_t>(name.size(), 255));
            s.WriteBuffer(&length, 1);
            s.WriteBuffer(name.data(), length);
            s.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        },
        !bytes.empty());
}

void TPicture::ReadData(TStream& stream) {
    const std::vector<std::uint8_t> data = stream.ReadRemaining();
    // data[0] is the name's length: for {3, 'a', 'b', 'c', ...} the file bytes start at index 4,
    // and fewer than four bytes in all is invalid.
    if (data.empty() || size_t(data[0]) + 1 > data.size())
        throw EInvalidGraphic(u"Invalid picture data");
    const std::span<const std::uint8_t> bytes = std::span(data).subspan(size_t(data[0]) + 1);
    // A name with no file bytes after it clears the picture; the name itself is never read.
    if (bytes.empty())
        return SetGraphic(static_cast<const TGraphic*>(nullptr));
    LoadFromBytes(bytes);
}

} // namespace vgl
