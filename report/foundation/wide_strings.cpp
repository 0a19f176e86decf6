#include "report/foundation/wide_strings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"

namespace vgl {

VGL_DEFINE_CLASS(TWideStrings) {}

namespace {

[[noreturn]] void OutOfBounds() {
    throw Exception(u"Wide String Out of Bounds");
}

String Utf16LeToString(const std::uint8_t* bytes, size_t size) {
    String text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = Char(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

bool EndsLine(Char c) {
    // Every unit that ends a line but U+2028 is at most CR.
    return c <= u'\r' ? c == 0 || c == u'\r' || c == u'\n' : c == u'\u2028';
}

/// Whether the four units at `units` may hold one that ends a line: true for a unit below 14 (NUL,
/// CR, LF and a few other controls) or U+2028, false only when none does.
bool MayEndLine(const Char* units) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
    std::uint64_t word;
    std::memcpy(&word, units, sizeof word);
    // The borrow of a lane below the subtrahend sets its high bit (lanes of 8000 and above have
    // it already, and are masked out by ~word).
    const std::uint64_t separator = word ^ (kOnes * 0x2028);
    return (((word - kOnes * 14) & ~word) | ((separator - kOnes) & ~separator)) & kHighs;
}

/// The index of the first unit at or after `from` (at most the size) that ends a line (NUL, CR,
/// LF or U+2028), or the text's size when there is none. Most texts are a single short line: they
/// are looked at eight units at a time where SSE2 is there, four at a time otherwise, the last
/// block or word overlapping units already looked at rather than going one by one.
size_t FindLineEnd(StringView text, size_t from) {
    const Char* const data = text.data();
    const size_t size = text.size();
    const auto oneByOne = [&](size_t at) {
        for (; at < size; ++at)
            if (EndsLine(data[at]))
                return at;
        return size;
    };
#if defined(__SSE2__)
    if (size - from >= 8) {
        const __m128i nul = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi16(short(u'\r'));
        const __m128i lf = _mm_set1_epi16(short(u'\n'));
        const __m128i ls = _mm_set1_epi16(short(0x2028));
        const auto hits = [&](size_t at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            return _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, nul), _mm_cmpeq_epi16(block, cr)),
                             _mm_or_si128(_mm_cmpeq_epi16(block, lf), _mm_cmpeq_epi16(block, ls))));
        };
        size_t at = from;
        for (; at + 8 <= size; at += 8)
            if (const int found = hits(at))
                return at + size_t(std::countr_zero(unsigned(found))) / 2;
        // The units before `at` in the last block were found clean above.
        if (at < size)
            if (const int found = hits(size - 8))
                return size - 8 + size_t(std::countr_zero(unsigned(found))) / 2;
        return size;
    }
#endif
    size_t at = from;
    for (; at + 4 <= size; at += 4)
        if (MayEndLine(data + at))
            return oneByOne(at);
    if (at < size && size - from >= 4)
        return MayEndLine(data + size - 4) ? oneByOne(at) : size;
    return oneByOne(at);
}

} // namespace

void TfrxWideStrings::TallyHeap(THeapTally& tally) const {
    TWideStrings::TallyHeap(tally);
    tally.AddVector(FWideStringList);
    for (const Entry& e : FWideStringList)
        tally.AddText(e.Text);
}

String TfrxWideStrings::Get(int index) const {
    return Line(index);
}

const String& TfrxWideStrings::NoLine() {
    static const String none;
    return none;
}

void TfrxWideStrings::Put(int index, const String& s) {
    if (index == Count())
        Add(s);
    else if (index >= 0 && index < Count())
        FWideStringList[index].Text = s;
    else
        OutOfBounds();
}

TObject* TfrxWideStrings::GetObject(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return FWideStringList[index].Object;
}

void TfrxWideStrings::PutObject(int index, TObject* obj) {
    if (index >= 0 && index < Count())
        FWideStringList[index].Object = obj;
}

int TfrxWideStrings::Add(const String& s) {
    FWideStringList.push_back({s, nullptr});
    return Count() - 1;
}

int TfrxWideStrings::Add(String&& s) {
    FWideStringList.push_back({std::move(s), nullptr});
    return Count() - 1;
}

void TfrxWideStrings::Insert(int index, const String& s) {
    if (index < 0 || index > Count())
        OutOfBounds();
    FWideStringList.insert(FWideStringList.begin() + index, Entry{s, nullptr});
}

void TfrxWideStrings::Delete(int index) {
    if (index < 0 || index >= Count())
        IndexError(index);
    FWideStringList.erase(FWideStringList.begin() + index);
}

void TfrxWideStrings::Clear() {
    FWideStringList.clear();
}

int TfrxWideStrings::IndexOf(const String& s) const {
    for (size_t i = 0; i < FWideStringList.size(); ++i)
        if (FWideStringList[i].Text == s)
            return int(i);
    return -1;
}

String TfrxWideStrings::Text() const {
    size_t size = 0;
    for (const Entry& e : FWideStringList)
        size += e.Text.size() + 2;
    String text;
    text.reserve(size);
    for (const Entry& e : FWideStringList) {
        text += e.Text;
        text += u"\r\n";
    }
    return text;
}

size_t TfrxWideStrings::TextLength() const {
    size_t size = 0;
    for (const Entry& e : FWideStringList)
        size += e.Text.size() + 2;
    return size;
}

bool TfrxWideStrings::TextContains(Char c) const {
    // Asked of every memo exported (whether it may hold a macro): the algorithm's find goes four
    // units a step, the string's one.
    for (const Entry& e : FWideStringList)
        if (std::find(e.Text.begin(), e.Text.end(), c) != e.Text.end())
            return true;
    return false;
}

void TfrxWideStrings::SetText(StringView text) {
    // The lines there are written over, so that their texts keep their room (unless a short line
    // would keep the room of a long one); the rest go.
    size_t count = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] != 0) {
        const size_t end = FindLineEnd(text, i);
        const StringView line = text.substr(i, end - i);
        if (count < FWideStringList.size()) {
            Entry& entry = FWideStringList[count];
            if (entry.Text.capacity() <= std::max<size_t>(2 * line.size(), 64))
                entry.Text.assign(line);
            else
                entry.Text = String(line);
            entry.Object = nullptr;
        } else {
            FWideStringList.push_back({String(line), nullptr});
        }
        ++count;
        i = end;
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
        if (i < n && text[i] == u'\u2028')
            ++i;
    }
    FWideStringList.erase(FWideStringList.begin() + std::ptrdiff_t(count), FWideStringList.end());
}

void TfrxWideStrings::SaveToStream(TStream& stream) const {
    const String text = Text();
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = std::uint8_t(text[i] & 0xFF);
        bytes[2 * i + 1] = std::uint8_t(text[i] >> 8);
    }
    stream.WriteBuffer(bytes);
}

void TfrxWideStrings::SaveToFile(const String& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TfrxWideStrings::LoadFromWStream(TStream& stream) {
    const std::vector<std::uint8_t> bytes = stream.ReadRemaining();
    SetText(Utf16LeToString(bytes.data(), bytes.size()));
}

void TfrxWideStrings::LoadFromStream(TStream& stream) {
    const std::vector<std::uint8_t> bytes = stream.ReadRemaining();
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        SetText(Utf16LeToString(bytes.data() + 2, bytes.size() - 2));
        return;
    }
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3);
    SetText(IsValidUtf8(raw) ? Utf8ToString(raw) : AnsiToString(raw));
}

void TfrxWideStrings::LoadFromFile(const String& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

} // namespace vgl
