#include "platform/graphics/font_registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

struct Entry {
    String Family;
    std::shared_ptr<const TFontFace> Face;
};

struct Registry {
    std::shared_mutex Lock;
    std::vector<Entry> Entries;
    String Fallback;
    /// Counts the changes of the entries and the fallback (made under the lock): an answer of
    /// FindFont given at one count holds while the count stays.
    std::atomic<std::uint64_t> Generation{1};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

int AddFontMemResource(std::span<const std::uint8_t> data, StringView familyAlias) {
    int count = TFontFace::FaceCount(data);
    if (count <= 0)
        throw EArgumentException(u"Font data is not a TrueType or OpenType font");
    // Each face keeps tables of its own, so a small collection naming one face many times
    // would otherwise cost memory far beyond its size.
    if (count > MaxFontFaces)
        throw EArgumentException(u"Font collection holds too many faces");
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    std::vector<std::shared_ptr<const TFontFace>> faces;
    for (int i = 0; i < count; ++i)
        faces.push_back(TFontFace::Load(bytes, i));
    Registry& r = TheRegistry();
    std::unique_lock guard(r.Lock);
    for (auto& face : faces) {
        r.Entries.push_back({face->FamilyName(), face});
        if (!familyAlias.empty() && !SameText(familyAlias, face->FamilyName()))
            r.Entries.push_back({String(familyAlias), face});
    }
    if (r.Fallback.empty())
        r.Fallback = familyAlias.empty() ? faces.front()->FamilyName() : String(familyAlias);
    ++r.Generation;
    return count;
}

namespace {

TFontMatch MatchFont(Registry& r, StringView family, bool bold, bool italic) {
    std::shared_lock guard(r.Lock);
    if (r.Entries.empty())
        throw EInvalidOperation(u"No font is registered");
    std::vector<const Entry*> candidates;
    for (const auto& e : r.Entries)
        if (SameText(e.Family, family))
            candidates.push_back(&e);
    TFontMatch match;
    match.FamilyFound = !candidates.empty();
    if (candidates.empty())
        for (const auto& e : r.Entries)
            if (SameText(e.Family, r.Fallback))
                candidates.push_back(&e);
    if (candidates.empty())
        candidates.push_back(&r.Entries.front());
    // Score: a matching weight counts more than a matching slant; a face heavier or more
    // slanted than asked is still better than none (it cannot be thinned or straightened).
    const Entry* best = nullptr;
    int bestScore = -1;
    for (const Entry* e : candidates) {
        int score = (e->Face->IsBold() == bold ? 4 : 0) + (e->Face->IsItalic() == italic ? 2 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = e;
        }
    }
    match.Face = best->Face;
    match.SimulatedBold = bold && !best->Face->IsBold();
    match.SimulatedItalic = italic && !best->Face->IsItalic();
    return match;
}

} // namespace

TFontMatch FindFont(StringView family, bool bold, bool italic) {
    // Measuring and exporting ask for the same few fonts once per line or object: each thread
    // keeps its last answers, taken while the registry has not changed since they were given.
    struct TRecent {
        std::uint64_t Generation = 0;
        String Family;
        bool Bold = false, Italic = false;
        std::weak_ptr<const TFontFace> Face; // the registry holds it while the count stays
        bool SimulatedBold = false, SimulatedItalic = false, FamilyFound = false;
    };
    thread_local std::array<TRecent, 4> recent;
    thread_local std::size_t next = 0;
    Registry& r = TheRegistry();
    const std::uint64_t generation = r.Generation.load(std::memory_order_acquire);
    for (const TRecent& e : recent)
        if (e.Generation == generation && e.Bold == bold && e.Italic == italic && e.Family == family)
            if (std::shared_ptr<const TFontFace> face = e.Face.lock())
                return TFontMatch{std::move(face), e.SimulatedBold, e.SimulatedItalic, e.FamilyFound};
    TFontMatch match = MatchFont(r, family, bold, italic);
    if (family.size() <= 64) {
        TRecent& e = recent[next];
        next = (next + 1) % recent.size();
        e.Generation = generation;
        e.Family.assign(family);
        e.Bold = bold;
        e.Italic = italic;
        e.Face = match.Face;
        e.SimulatedBold = match.SimulatedBold;
        e.SimulatedItalic = match.SimulatedItalic;
        e.FamilyFound = match.FamilyFound;
    }
    return match;
}

TFontMatch FindFont(const TFontData& font) {
    return FindFont(font.Name, font.Style.Contains(fsBold), font.Style.Contains(fsItalic));
}

bool FontFamilyExists(StringView family) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.Lock);
    return std::any_of(r.Entries.begin(), r.Entries.end(), [&](const Entry& e) { return SameText(e.Family, family); });
}

std::vector<String> RegisteredFontFamilies() {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.Lock);
    std::vector<String> families;
    for (const auto& e : r.Entries)
        if (std::none_of(families.begin(), families.end(), [&](const String& f) { return SameText(f, e.Family); }))
            families.push_back(e.Family);
    return families;
}

void SetFallbackFontFamily(StringView family) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.Lock);
    r.Fallback = String(family);
    ++r.Generation;
}

String FallbackFontFamily() {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.Lock);
    return r.Fallback;
}

std::uint64_t FontRegistryGeneration() {
    return TheRegistry().Generation.load(std::memory_order_acquire);
}

void ClearFontRegistry() {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.Lock);
    r.Entries.clear();
    r.Fallback.clear();
    ++r.Generation;
}

} // namespace vgl
