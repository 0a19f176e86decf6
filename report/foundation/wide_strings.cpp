#include "report/foundation/wide_strings.h"

#include <algorithm>
#include <bit>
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

/// The index of the first unit at or after `from` that ends a line (NUL, CR, LF or U+2028), or
/// the text's size when there is none: eight units at a time where SSE2 is there, as most texts
/// are a single short line.
size_t FindLineEnd(StringView text, size_t from) {
    const Char* const data = text.data();
    const size_t size = text.size();
    size_t at = from;
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const __m128i ls = _mm_set1_epi16(short(0x2028));
    for (; at + 8 <= size; at += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, nul), _mm_cmpeq_epi16(block, cr)),
                                          _mm_or_si128(_mm_cmpeq_epi16(block, lf), _mm_cmpeq_epi16(block, ls)));
        if (const int found = _mm_movemask_epi8(hits))
            return at + size_t(std::countr_zero(unsigned(found))) / 2;
    }
#endif
    for (; at < size; ++at) {
        // Every unit that ends a line but U+2028 is at most CR.
        const Char c = data[at];
        if (c <= u'\r' ? c == 0 || c == u'\r' || c == u'\n' : c == u'\u2028')
            return at;
    }
    return size;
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

const String& TfrxWideStrings::Line(int index) const {
    static const String none;
    if (index < 0 || index >= Count())
        return none;
    return FWideStringList[index].Text;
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
    for (const Entry& e : FWideStringList)
        if (e.Text.find(c) != String::npos)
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
