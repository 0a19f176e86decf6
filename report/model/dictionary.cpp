/*
 * Keeps the short names in FNames, sorted without letter case, each pointing by index into
 * FSourceNames, which only grows at its end until Clear. Find binary-searches FNames, and
 * InsertName is where names go in, so the sorted order holds. Every change of either list draws a
 * fresh Generation from one counter shared by the process.
 */
#include "report/model/dictionary.h"

#include <algorithm>
#include <atomic>

#include "platform/rtl/sysutils.h"

namespace vgl {

std::uint64_t TfrxDictionary::NewGeneration() {
    // Shared by every dictionary; fetch_add hands each caller a distinct value even with relaxed
    // ordering, and the first value handed out is 1.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TfrxDictionary::Clear() {
    FNames.clear();
    FSourceNames.clear();
    FGeneration = NewGeneration();
}

bool TfrxDictionary::Find(const String& name, std::size_t& index) const {
    auto it =
        std::lower_bound(FNames.begin(), FNames.end(), name, [](const std::pair<String, int>& item, const String& key) {
            // Case-insensitive order, matching the order InsertName keeps; the binary search
            // depends on it.
            return AnsiCompareText(item.first, key) < 0;
        });
    index = std::size_t(it - FNames.begin());
    return it != FNames.end() && AnsiCompareText(it->first, name) == 0;
}

std::size_t TfrxDictionary::InsertName(const String& name, int sourceIndex) {
    std::size_t index = 0;
    if (!Find(name, index)) {
        FNames.insert(FNames.begin() + std::ptrdiff_t(index), {name, sourceIndex});
        FGeneration = NewGeneration();
    }
    return index;
}

void TfrxDictionary::Add(const String& name, const String& sourceName, TfrxComponent* obj) {
    // The source is appended even when `name` is already listed; it then stays unnamed, and the
    // generation is still renewed.
    FSourceNames.emplace_back(sourceName, obj);
    FGeneration = NewGeneration();
    InsertName(name, int(FSourceNames.size()) - 1);
}

String TfrxDictionary::AddUnique(const String& base, const String& sourceName, TfrxComponent* obj) {
    String name = CreateUniqueName(base);
    Add(name, sourceName, obj);
    return name;
}

String TfrxDictionary::CreateUniqueName(const String& base) {
    std::size_t index = 0;
    long long n = 1;
    if (FNames.size() >= 4) {
        // The names sorting between base + "0" and base + "A" are (mostly) base + number; their
        // count is a good first guess at the highest number in use.
        std::size_t first = InsertName(base + u"0", 0);
        const std::size_t before = FNames.size();
        const std::size_t last = InsertName(base + u"A", 0);
        if (FNames.size() > before && last <= first)
            ++first; // the second probe went in before the first
        // With b1, b2, b3 and m1 listed and base "b": b0 goes in at 0 and bA after b3 at 4 (digits
        // sorting before A), so n = 4 − 0 − 1 = 3; b3 is found, n becomes 4, and the loop below
        // returns "b4".
        n = (long long)last - (long long)first - 1;
        while (n > 0 && !Find(base + IntToStr(n), index))
            --n;
        // base + n is listed now (base + "0" is a probe): the search goes on after it.
        if (n >= 0)
            ++n;
    }
    while (Find(base + IntToStr(n), index))
        ++n;
    return base + IntToStr(n);
}

const std::pair<String, TfrxComponent*>* TfrxDictionary::SourceOf(const String& name) const {
    std::size_t index = 0;
    if (!Find(name, index))
        return nullptr;
    // Probes from CreateUniqueName carry source 0, so they answer the first source.
    int source = FNames[index].second;
    if (source < 0 || std::size_t(source) >= FSourceNames.size())
        return nullptr;
    return &FSourceNames[std::size_t(source)];
}

TfrxComponent* TfrxDictionary::GetObject(const String& name) const {
    auto* source = SourceOf(name);
    return source ? source->second : nullptr;
}

String TfrxDictionary::GetSourceName(const String& name) const {
    auto* source = SourceOf(name);
    return source ? source->first : String();
}

} // namespace vgl
