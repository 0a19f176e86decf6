/*
 * Stores encoded pictures in append-only segments, either in memory or in temp files, and hands
 * them back by a 1-based index. TfrxInternalPictureCache appends each picture's bytes to the last
 * segment and opens a new segment once the last one reaches SegmentLimit. Each item records its
 * segment and offset, and its length follows from where the next item starts. TfrxPictureCache
 * keeps two such stores, one for originals and one for reduced thumbnails, and shares one decoded
 * TfrxAutoRefGraphic per index through weak pointers; each copy removes its own entry when it is
 * destroyed. Both stores round-trip through XML as hex text with sizes.
 */
#include "report/model/picture_cache.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/graphic_formats.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_item.h"

namespace vgl {

namespace {

// A read-only window [start, start + length) of another stream: decoders see exactly the
// item's bytes, its size and nothing behind it.
class TSegmentView : public TStream {
public:
    TSegmentView(TStream& segment, std::int64_t start, std::int64_t length)
        : FSegment(segment), FStart(start), FLength(length) {}
    String ClassName() const override { return u"TSegmentView"; }

    // The shared segment is repositioned before every read, because other views and NewItem move
    // it. The count is clipped to the window, so a read never runs into the next item; at or past
    // the end it returns 0.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (count <= 0 || FPosition >= FLength)
            return 0;
        count = std::min(count, FLength - FPosition);
        FSegment.SetPosition(FStart + FPosition);
        std::int64_t done = FSegment.Read(buffer, count);
        FPosition += done;
        return done;
    }
    // The item's bytes where a segment in memory holds them, moving both positions as Read does.
    std::optional<std::span<const std::uint8_t>> ReadRemainingInPlace() override {
        // Gives an empty span at or past the window's end. Gives nullopt when the segment cannot
        // hand out its bytes in place.
        if (FPosition >= FLength)
            return std::span<const std::uint8_t>();
        FSegment.SetPosition(FStart + FPosition);
        const auto rest = FSegment.ReadRemainingInPlace();
        if (!rest)
            return std::nullopt;
        // Clips the segment's remaining bytes to the window. For example, a window of length 500
        // at position 200, over a segment with 2000 bytes left, gives 300 bytes.
        const std::int64_t n = std::min(FLength - FPosition, std::int64_t(rest->size()));
        FSegment.SetPosition(FStart + FPosition + n);
        FPosition += n;
        return rest->first(size_t(n));
    }
    // Views are read-only: any write raises EStreamError.
    std::int64_t Write(const void*, std::int64_t) override { throw EStreamError(u"Stream write error"); }
    // A seek before the start is clamped to 0. A target past FLength is kept, and Read then
    // returns 0.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FLength;
        std::int64_t target = base + offset;
        if (target < 0)
            target = 0;
        FPosition = target;
        return FPosition;
    }
    std::int64_t GetSize() override { return FLength; }

private:
    TStream& FSegment;
    std::int64_t FStart;
    std::int64_t FLength;
    std::int64_t FPosition = 0;
};

} // namespace

// ---- TfrxInternalPictureCache ----------------------------------------------------------------

TfrxInternalPictureCache::~TfrxInternalPictureCache() {
    Clear();
}

// The file-or-memory choice and the temp directory change only while no segment exists, so the
// existing segments never mix kinds.
void TfrxInternalPictureCache::SetUseFileCache(bool value) {
    if (FCacheStreamList.empty())
        FUseFileCache = value;
}

void TfrxInternalPictureCache::SetTempDir(const String& value) {
    if (FCacheStreamList.empty())
        FTempDir = value;
}

int TfrxInternalPictureCache::NewItem() {
    // A new segment is opened when none exists or when the last one holds SegmentLimit bytes or
    // more. Items are never split, so a segment can exceed the limit by its last item.
    if (FCacheStreamList.empty() || FCacheStreamList.back()->GetSize() >= SegmentLimit) {
        if (FUseFileCache) {
            String name = CreateTempFile(FTempDir, u"frPic");
            std::unique_ptr<TStream> file;
            try {
                file = std::make_unique<TFileStream>(name, fmOpenReadWrite);
            } catch (...) {
                DeleteFile(name);
                throw;
            }
            FTempFile.push_back(name);
            FCacheStreamList.push_back(std::move(file));
        } else {
            FCacheStreamList.push_back(std::make_unique<TMemoryStream>());
        }
    }
    TStream& segment = *FCacheStreamList.back();
    TfrxCacheItem item;
    // The item starts at the segment's current end, and the position is set there so the caller's
    // next write appends its bytes. The method returns a 0-based index.
    item.Segment = std::int32_t(FCacheStreamList.size() - 1);
    item.Offset = segment.GetSize();
    FItems.push_back(item);
    segment.SetPosition(item.Offset);
    return int(FItems.size() - 1);
}

int TfrxInternalPictureCache::AddPicture(const TGraphic* graphic) {
    // Nothing is stored for a missing graphic or for one whose width and height are both zero.
    // Index 0 means no picture, and stored pictures get 1-based indexes.
    if (!graphic || (graphic->GetWidth() == 0 && graphic->GetHeight() == 0))
        return 0;
    int index = NewItem();
    TStream& segment = *FCacheStreamList[size_t(FItems[size_t(index)].Segment)];
    graphic->SaveToStream(segment);
    TfrxCacheItem& item = FItems[size_t(index)];
    item.Width = graphic->GetWidth();
    item.Height = graphic->GetHeight();
    // Loading 0 makes the item readable (IsReadable rejects 1). The link lets GetPicture return a
    // graphic that is still alive without decoding it.
    item.Loading = 0;
    item.Link = graphic->Link();
    return index + 1;
}

bool TfrxInternalPictureCache::IsExist(int imageIndex) const {
    // Checks only the index range and that a segment exists; IsReadable adds the Loading test.
    return imageIndex >= 1 && imageIndex <= Count() && !FCacheStreamList.empty();
}

bool TfrxInternalPictureCache::IsReadable(int imageIndex) const {
    return IsExist(imageIndex) && FItems[size_t(imageIndex - 1)].Loading != 1;
}

const TfrxCacheItem& TfrxInternalPictureCache::Item(int imageIndex) const {
    if (imageIndex < 1 || imageIndex > Count())
        throw EListError(u"List index out of bounds (" + IntToStr(imageIndex) + u")");
    return FItems[size_t(imageIndex - 1)];
}

TPoint TfrxInternalPictureCache::GetSize(int imageIndex) const {
    // An index out of range gives (0, 0) rather than raising as Item does; SetSize likewise
    // ignores bad indexes.
    if (imageIndex < 1 || imageIndex > Count())
        return {};
    const TfrxCacheItem& item = FItems[size_t(imageIndex - 1)];
    return {item.Width, item.Height};
}

void TfrxInternalPictureCache::SetSize(int imageIndex, int width, int height) {
    if (imageIndex < 1 || imageIndex > Count())
        return;
    TfrxCacheItem& item = FItems[size_t(imageIndex - 1)];
    item.Width = width;
    item.Height = height;
}

std::int64_t TfrxInternalPictureCache::ItemLength(int index) {
    // Takes a 0-based index. An item ends where the next item of the same segment starts,
    // otherwise at the segment's end. For example, items at offsets 0 and 1200 in one segment give
    // the first item a length of 1200.
    const TfrxCacheItem& item = FItems[size_t(index)];
    if (size_t(index) + 1 < FItems.size() && FItems[size_t(index) + 1].Segment == item.Segment)
        return FItems[size_t(index) + 1].Offset - item.Offset;
    return FCacheStreamList[size_t(item.Segment)]->GetSize() - item.Offset;
}

bool TfrxInternalPictureCache::ReadItem(int imageIndex, const std::function<void(TStream&)>& body) {
    // The whole read runs under FCrit, because the view moves the position of a segment that other
    // readers and NewItem also move.
    std::lock_guard lock(FCrit);
    if (!IsReadable(imageIndex))
        return false;
    int index = imageIndex - 1;
    const TfrxCacheItem& item = FItems[size_t(index)];
    TSegmentView view(*FCacheStreamList[size_t(item.Segment)], item.Offset, ItemLength(index));
    body(view);
    return true;
}

std::unique_ptr<TGraphic> TfrxInternalPictureCache::GetPicture(int imageIndex) {
    {
        // The lock is held only for the link check, and its scope ends before ReadItem, which
        // takes FCrit itself. A linked graphic that is still alive is returned without decoding.
        std::lock_guard lock(FCrit);
        if (IsReadable(imageIndex))
            if (const std::shared_ptr<const TGraphicLink>& link = FItems[size_t(imageIndex - 1)].Link)
                if (std::unique_ptr<TGraphic> held = link->Lock())
                    return held;
    }
    std::unique_ptr<TGraphic> result;
    // Decoding errors derived from Exception give none instead of propagating. The overloads below
    // let such errors propagate and return false only for an unreadable index.
    try {
        ReadItem(imageIndex, [&](TStream& view) { result = frxGraphicFormatsInstance().LoadFromStream(view); });
    } catch (const Exception&) {
        result.reset();
    }
    return result;
}

bool TfrxInternalPictureCache::GetPicture(TGraphic& graphic, int imageIndex) {
    return ReadItem(imageIndex, [&](TStream& view) { graphic.LoadFromStream(view); });
}

bool TfrxInternalPictureCache::GetPicture(TPicture& picture, int imageIndex) {
    return ReadItem(imageIndex, [&](TStream& view) { frxGraphicFormatsInstance().LoadFromStream(picture, view); });
}

std::vector<std::uint8_t> TfrxInternalPictureCache::GetBytes(int imageIndex) {
    std::vector<std::uint8_t> bytes;
    // Stays empty for an unreadable index.
    ReadItem(imageIndex, [&](TStream& view) { bytes = view.ReadRemaining(); });
    return bytes;
}

void TfrxInternalPictureCache::Clear() {
    FCacheStreamList.clear(); // closes the files before they are deleted
    for (const String& name : FTempFile)
        DeleteFile(name);
    FTempFile.clear();
    FItems.clear();
}

void TfrxInternalPictureCache::SaveToXML(TfrxXMLItem& node) {
    // Each item becomes an "item" node whose text holds its bytes as hex, with a "size" child
    // holding the recorded width and height. Items are written in index order, so loading restores
    // the same indexes.
    for (int i = 0; i < Count(); ++i) {
        const TfrxCacheItem& item = FItems[size_t(i)];
        TMemoryStream bytes;
        TSegmentView view(*FCacheStreamList[size_t(item.Segment)], item.Offset, ItemLength(i));
        bytes.CopyFrom(view, 0);
        TfrxXMLItem* child = node.Add(u"item");
        child->SetText(u"stream=\"" + StreamToHexText(bytes) + u"\"");
        TfrxXMLItem* size = child->Add(u"size");
        size->SetText(u"w=\"" + IntToStr(item.Width) + u"\" h=\"" + IntToStr(item.Height) + u"\"");
    }
}

void TfrxInternalPictureCache::LoadFromXML(TfrxXMLItem& node) {
    // Restores the items in node order, each through NewItem, so they get indexes 1 to n again. A
    // missing w or h leaves that dimension as NewItem set it.
    Clear();
    for (int i = 0; i < node.Count(); ++i) {
        TfrxXMLItem* child = node.Items(i);
        int index = NewItem();
        TMemoryStream decoded;
        bool complete = true;
        try {
            HexTextToStream(child->GetProp(u"stream"), decoded);
        } catch (const EConvertError&) {
            complete = false; // a damaged text stores nothing; the item stays unreadable
        }
        // The decoded bytes are written at the position NewItem set, which is the new item's
        // start.
        if (complete && decoded.GetSize() > 0)
            FCacheStreamList[size_t(FItems[size_t(index)].Segment)]->WriteBuffer(decoded.Bytes());
        if (child->Count() > 0) {
            TfrxXMLItem* size = child->Items(0);
            String w = size->GetProp(u"w");
            String h = size->GetProp(u"h");
            if (!w.empty())
                FItems[size_t(index)].Width = StrToInt(w);
            if (!h.empty())
                FItems[size_t(index)].Height = StrToInt(h);
        }
        if (complete)
            FItems[size_t(index)].Loading = 0;
    }
}

// ---- TfrxAutoRefGraphic ----------------------------------------------------------------------

TfrxAutoRefGraphic::TfrxAutoRefGraphic(TfrxPictureCache* cache, int imageIndex, TfrxCachedGraphicType cacheType,
                                       std::unique_ptr<TGraphic> graphic, TPoint originalSize)
    : FGraphic(std::move(graphic)), FOriginalSize(originalSize), FIndex(imageIndex), FCacheType(cacheType),
      FPictureCache(cache) {}

TfrxAutoRefGraphic::~TfrxAutoRefGraphic() {
    // The copy is being destroyed, so its own map entry has already expired. A live entry under
    // the same index belongs to a newer copy and is kept. A null cache means DetachCopies has
    // already cut the link.
    if (FPictureCache) {
        auto it = FPictureCache->FCachedBitmap.find(FIndex);
        if (it != FPictureCache->FCachedBitmap.end() && it->second.expired())
            FPictureCache->FCachedBitmap.erase(it);
    }
    FIndex = -1;
}

// ---- TfrxPictureCache ------------------------------------------------------------------------

TfrxPictureCache::TfrxPictureCache() : FPictureCacheOptions(std::make_unique<TfrxPictureCacheOptions>()) {}

TfrxPictureCache::~TfrxPictureCache() {
    DetachCopies();
}

void TfrxPictureCache::DetachCopies() {
    // Live copies lose their back pointer, so their destructors no longer touch this cache's map;
    // the map is then emptied.
    for (auto& [index, weak] : FCachedBitmap)
        if (auto copy = weak.lock())
            copy->FPictureCache = nullptr;
    FCachedBitmap.clear();
}

void TfrxPictureCache::SetPictureCacheOptions(const TfrxPictureCacheOptions& options) {
    FPictureCacheOptions->Assign(&options);
}

bool TfrxPictureCache::ThumbnailsEnabled() const {
    return FPictureCacheOptions->CachedImagesBuildType() != tbtNone;
}

int TfrxPictureCache::AddToStore(TfrxInternalPictureCache& store, TfrxCachedGraphicType cacheType,
                                 const TGraphic& graphic) {
    int width = graphic.GetWidth();
    int height = graphic.GetHeight();
    // The percent is how much to reduce by. For example, 75 for an 800×600 picture keeps 25% and
    // gives 200×150, while a width of 3 at 25% would become 0 and so stays 3. The 64-bit products
    // avoid overflow.
    std::int64_t keep = 100 - FPictureCacheOptions->GetPercentFor(cacheType, width, height);
    int newWidth = int(std::int64_t(width) * keep / 100);
    int newHeight = int(std::int64_t(height) * keep / 100);
    if (newWidth == 0)
        newWidth = width;
    if (newHeight == 0)
        newHeight = height;
    std::unique_ptr<TGraphic> reduced;
    // Scaling happens only with thumbnails enabled and a changed size. A reduced item then records
    // the original size, so GetSize reports the picture's real size.
    if (ThumbnailsEnabled() && (newWidth != width || newHeight != height))
        reduced = frxGraphicFormatsInstance().ScaleGraphicToNew(graphic, newWidth, newHeight);
    int index = store.AddPicture(reduced ? reduced.get() : &graphic);
    if (reduced && index > 0)
        store.SetSize(index, width, height);
    return index;
}

int TfrxPictureCache::AddPicture(const TGraphic* graphic) {
    // Empty graphics are rejected here as well, giving 0.
    if (!graphic || graphic->GetEmpty() || (graphic->GetWidth() == 0 && graphic->GetHeight() == 0))
        return 0;
    int index = AddToStore(FPictureCache, cgOriginal, *graphic);
    // With tbtAtPrepare the thumbnail is stored at once, and its index is returned instead of the
    // original's.
    if (FPictureCacheOptions->CachedImagesBuildType() == tbtAtPrepare)
        index = AddToStore(FThumbnailCache, cgThumbnail, *graphic);
    return index;
}

bool TfrxPictureCache::GetGraphic(TGraphic& graphic, int imageIndex) {
    return FPictureCache.GetPicture(graphic, imageIndex);
}

std::unique_ptr<TGraphic> TfrxPictureCache::GetGraphic(int imageIndex) {
    return FPictureCache.GetPicture(imageIndex);
}

bool TfrxPictureCache::GetPicture(TPicture& picture, int imageIndex) {
    return FPictureCache.GetPicture(picture, imageIndex);
}

TGraphic* TfrxPictureCache::GetPictureTo(TPicture* picture, TGraphic* graphic, int imageIndex) {
    if (!picture && !graphic)
        throw EArgumentException(u"GetPictureTo needs a picture or a graphic to read into");
    // With only a picture, it reads into the picture and returns the picture's graphic, or none
    // when the index is unreadable. With a graphic, it reads into that graphic and returns it even
    // when nothing was read; a picture given as well is set to the graphic only after a successful
    // read.
    if (!graphic)
        return FPictureCache.GetPicture(*picture, imageIndex) ? picture->GetGraphic() : nullptr;
    if (!FPictureCache.GetPicture(*graphic, imageIndex))
        return graphic;
    if (!picture)
        return graphic;
    picture->SetGraphic(graphic);
    return picture->GetGraphic();
}

// The type is ignored: the size always comes from the original store.
TPoint TfrxPictureCache::GetImageSize(TfrxCachedGraphicType, int imageIndex) const {
    return FPictureCache.GetSize(imageIndex);
}

std::unique_ptr<TGraphic> TfrxPictureCache::DecodeFor(TfrxCachedGraphicType cacheType, int imageIndex) {
    // No thumbnail is decoded while FIsUpdating is set, so GetCachedBitmap falls back to the
    // original.
    if (cacheType == cgThumbnail)
        return FIsUpdating ? nullptr : FThumbnailCache.GetPicture(imageIndex);
    return FPictureCache.GetPicture(imageIndex);
}

std::shared_ptr<IfrxCachedGraphic> TfrxPictureCache::GetCachedBitmap(TfrxCachedGraphicType cacheType, int imageIndex) {
    // Keeps one shared copy per index, whatever its type, tracked weakly so it lives only while
    // callers hold it.
    if (imageIndex <= 0)
        return nullptr;
    auto it = FCachedBitmap.find(imageIndex);
    std::shared_ptr<TfrxAutoRefGraphic> existing = it != FCachedBitmap.end() ? it->second.lock() : nullptr;
    if (!existing) {
        if (std::unique_ptr<TGraphic> graphic = DecodeFor(cacheType, imageIndex)) {
            auto copy = std::make_shared<TfrxAutoRefGraphic>(this, imageIndex, cacheType, std::move(graphic),
                                                             FPictureCache.GetSize(imageIndex));
            FCachedBitmap[imageIndex] = copy;
            return copy;
        }
        // When a thumbnail cannot be decoded, the original copy is handed out with the requested
        // type passed to SetCacheType. An original that cannot be decoded gives none.
        if (cacheType == cgOriginal)
            return nullptr;
        std::shared_ptr<IfrxCachedGraphic> original = GetCachedBitmap(cgOriginal, imageIndex);
        if (original)
            original->SetCacheType(cacheType);
        return original;
    }
    // An existing copy of another type is decoded again in place, so every holder sees the new
    // graphic. If that decoding fails, the copy keeps its graphic and type.
    if (existing->FCacheType != cacheType) {
        if (std::unique_ptr<TGraphic> graphic = DecodeFor(cacheType, imageIndex)) {
            existing->FGraphic = std::move(graphic);
            existing->FCacheType = cacheType;
        }
    }
    return existing;
}

void TfrxPictureCache::BuildFinished() {
    // With tbtAtPreview, thumbnail decoding is off after building. Requests fall back to originals
    // until BuildThumbnails or Clear resets FIsUpdating.
    if (FPictureCacheOptions->CachedImagesBuildType() == tbtAtPreview)
        FIsUpdating = true;
}

void TfrxPictureCache::Clear() {
    // Copies are detached first so that none refers to entries of the emptied stores. Listeners
    // then get tusClear.
    DetachCopies();
    FPictureCache.Clear();
    FThumbnailCache.Clear();
    FIsUpdating = false;
    if (OnThumbnailUpdated)
        OnThumbnailUpdated(this, tusClear);
}

void TfrxPictureCache::BuildThumbnails() {
    // FIsUpdating blocks thumbnail reads while the store grows, and it is reset on both success
    // and failure.
    FIsUpdating = true;
    try {
        for (int i = 1; i <= FPictureCache.Count(); ++i) {
            // Existing thumbnails are kept. The loop stops at the first original that cannot be
            // decoded.
            if (FThumbnailCache.IsExist(i))
                continue;
            std::unique_ptr<TGraphic> graphic = FPictureCache.GetPicture(i);
            if (!graphic)
                break;
            AddToStore(FThumbnailCache, cgThumbnail, *graphic);
        }
    } catch (...) {
        FIsUpdating = false;
        throw;
    }
    FIsUpdating = false;
}

void TfrxPictureCache::SaveToXML(TfrxXMLItem& item) {
    TfrxXMLItem* pictures = item.FindItem(u"picturecache");
    pictures->Clear();
    FPictureCache.SaveToXML(*pictures);
    TfrxThumbnailBuildType build = FPictureCacheOptions->CachedImagesBuildType();
    // Thumbnails are written only for tbtAtPrepare and tbtAtSave, and tbtAtSave builds the missing
    // ones first.
    if (build == tbtAtPrepare || build == tbtAtSave) {
        if (build == tbtAtSave)
            BuildThumbnails();
        TfrxXMLItem* thumbnails = item.FindItem(u"thumbnailcache");
        thumbnails->Clear();
        FThumbnailCache.SaveToXML(*thumbnails);
    }
}

void TfrxPictureCache::LoadFromXML(TfrxXMLItem& item) {
    int pictures = item.Find(u"picturecache");
    if (pictures >= 0) {
        // Copies are detached before a store is replaced, because their indexes may now refer to
        // other pictures. A store whose node is absent is left as it is.
        DetachCopies();
        FPictureCache.LoadFromXML(*item.Items(pictures));
    }
    int thumbnails = item.Find(u"thumbnailcache");
    if (thumbnails >= 0) {
        DetachCopies();
        FThumbnailCache.LoadFromXML(*item.Items(thumbnails));
        // Loading thumbnails while the type is tbtNone switches the type to tbtOriginal, which
        // turns ThumbnailsEnabled on.
        if (FPictureCacheOptions->CachedImagesBuildType() == tbtNone)
            FPictureCacheOptions->SetCachedImagesBuildType(tbtOriginal);
    }
}

} // namespace vgl
