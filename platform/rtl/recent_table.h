#pragma once
// TRecentTable: a small table of one thread's recent answers to a question that is asked again
// and again with the same few keys (a class by name, a property's declarer, a number's text).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vgl {

/// A table of 2^Bits answers in pairs: a key picks one pair, and either entry of the pair
/// answers when it holds that very key; else the answer is computed and replaces the older entry
/// of the pair (so two keys that meet in one pair are both kept). The table owns the pair rule
/// (the key's hash is mixed and its top bits pick the pair), so its size and the entries it
/// reads can never disagree.
///
/// `Key` is a small value type. A look-up is asked with a probe: the key itself or a cheaper
/// view of it (TRecentText's TProbe), which has a member `std::uint64_t Hash() const` (see
/// RecentHash below), compares equal to the key it stands for and can be assigned to a Key.
/// Keep a table `thread_local` in the function that asks: it takes no lock, and it is valid as
/// long as the answer depends on the key alone (put a generation into the key when the answer
/// may change).
///
/// A table of more than kInlineBytes keeps its entries on the heap, made at its first look-up:
/// every new thread gets a zeroed copy of all thread-local data in its stack, so large tables
/// held in place would cost each thread their size (and its first touches of that memory) even
/// when it never asks them.
template <class Key, class Value, unsigned Bits> class TRecentTable {
    static_assert(Bits >= 2 && Bits <= 12, "a recent table is small: 4 to 4096 entries");

public:
    static constexpr std::size_t Size = std::size_t(1) << Bits;
    static constexpr std::size_t Pairs = Size / 2;

    /// The pair a key's hash picks, 0 .. Pairs-1.
    static constexpr std::size_t PairOf(std::uint64_t hash) {
        // The high half is folded into the low one first (keys that differ in a few high bits,
        // as numbers' exponents do), then a multiply by the golden ratio spreads keys a fixed
        // stride apart (addresses) over all pairs; its top bits pick the pair.
        hash ^= hash >> 32;
        hash *= 0x9E3779B97F4A7C15ull;
        return std::size_t(hash >> (64 - (Bits - 1)));
    }

    /// The answer for the key `probe` stands for: the kept one, or `compute()`'s (kept for the
    /// next time). When compute raises, nothing changes. The reference is valid until the next
    /// call on this table.
    template <class Probe, class Compute> const Value& Get(const Probe& probe, Compute&& compute) {
        TPair& pair = Pair(PairOf(probe.Hash()));
        for (TEntry& entry : pair.Entries)
            if (entry.Used && entry.Held == probe)
                return entry.Answer;
        Value answer = compute();
        TEntry& entry = pair.Entries[pair.Older];
        pair.Older ^= 1;
        entry.Answer = std::move(answer);
        entry.Held = probe;
        entry.Used = true;
        return entry.Answer;
    }

private:
    struct TEntry {
        bool Used = false;
        Key Held{};
        Value Answer{};
    };
    struct TPair {
        std::array<TEntry, 2> Entries{};
        std::uint8_t Older = 0; // the entry the next new answer replaces
    };
    using TPairs = std::array<TPair, Pairs>;

public:
    /// Tables up to this size are held in place.
    static constexpr std::size_t kInlineBytes = 4096;
    static constexpr bool OnHeap = sizeof(TPairs) > kInlineBytes;

private:
    TPair& Pair(std::size_t index) {
        if constexpr (OnHeap) {
            if (!FPairs)
                FPairs = std::make_unique<TPairs>();
            return (*FPairs)[index];
        } else {
            return FPairs[index];
        }
    }

    std::conditional_t<OnHeap, std::unique_ptr<TPairs>, TPairs> FPairs{};
};

/// Hashes for building keys: an address, two values combined, a text.
inline constexpr std::uint64_t RecentHash(std::uint64_t a, std::uint64_t b) {
    return a ^ (b << 29) ^ (b >> 3); // two addresses, or an address and a small number
}
inline std::uint64_t RecentHash(const void* p) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(p));
}
inline std::uint64_t RecentHash(const void* a, const void* b) {
    return RecentHash(RecentHash(a), RecentHash(b));
}
inline constexpr std::uint64_t RecentHash(std::u16string_view text) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (char16_t c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

/// A key of a short text (at most N code units, held in place so that a key does not allocate)
/// and a 64-bit tag beside it (a type's address, a generation; 0 when the text is all). A text
/// that does not fit is asked without the table (`Fits`). Look-ups probe with a TProbe, which
/// views the text instead of copying it.
template <std::size_t N> struct TRecentText {
    static_assert(N >= 1 && N <= 255);
    static constexpr bool Fits(std::u16string_view text) { return !text.empty() && text.size() <= N; }

    struct TProbe {
        std::u16string_view Text; // must fit
        std::uint64_t Tag = 0;
        std::uint64_t Hash() const { return RecentHash(Tag, RecentHash(Text)); }
    };

    bool operator==(const TProbe& probe) const {
        return Tag == probe.Tag && Length == probe.Text.size() &&
               std::equal(probe.Text.begin(), probe.Text.end(), Chars.begin());
    }
    TRecentText& operator=(const TProbe& probe) {
        Tag = probe.Tag;
        Length = std::uint8_t(probe.Text.size());
        std::copy(probe.Text.begin(), probe.Text.end(), Chars.begin());
        return *this;
    }

    std::uint64_t Tag = 0;
    std::uint8_t Length = 0;
    std::array<char16_t, N> Chars{}; // the first Length hold the text
};

} // namespace vgl
