/*
 * Implements the string lists. TStrings builds its list operations (names and values, line and
 * delimited text, moves, loading and saving with encodings) on virtual primitives such as Get,
 * GetObject, PutObject, Insert and Delete. TStringList supplies those primitives over a vector of
 * text/object items. BeginUpdate and EndUpdate nest, and OnChanging and OnChange fire only outside
 * an update, so batch operations wrap themselves in a TScopeExit. Objects stored through the
 * Tracked methods are remembered with their identity, so a line whose object was freed reads as
 * null. A sorted list keeps its order by binary search in Find, and a name index, built on demand
 * for large lists, speeds up SetValue.
 */
#include "platform/rtl/string_list.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// Text ends every line with CR LF, the last line included.
constexpr StringView kLineBreak = u"\r\n";

// Lists from this many lines on index their names for IndexOfNameToChange; a search through
// fewer lines costs less than keeping an index.
constexpr int kIndexedNames = 32;

// The name part of a "name=value" line; none for a line without the separator.
std::optional<StringView> NameOf(StringView line, Char separator) {
    // Only the first separator splits a line: "a=b=c" has the name "a".
    const size_t p = line.find(separator);
    if (p == StringView::npos)
        return std::nullopt;
    return line.substr(0, p);
}

// Characters that separate items of a delimited text when StrictDelimiter is off.
bool IsBlank(Char c) {
    // Every control character and the space count as blanks.
    return c <= u' ';
}

// Bytes are paired into 16-bit units in the given byte order; a surrogate pair passes through as
// two units.
String DecodeUtf16(std::string_view bytes, bool bigEndian) {
    String result;
    result.reserve(bytes.size() / 2 + 1);
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        result.push_back(bigEndian ? Char((b0 << 8) | b1) : Char((b1 << 8) | b0));
    }
    if (i < bytes.size())
        result.push_back(u'\uFFFD'); // a lone trailing byte is no character
    return result;
}

std::string EncodeUtf16(StringView text, bool bigEndian) {
    std::string result;
    result.reserve(text.size() * 2);
    for (const Char c : text) {
        // Each unit becomes two bytes, and their order sets the endianness.
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        if (bigEndian) {
            result.push_back(hi);
            result.push_back(lo);
        } else {
            result.push_back(lo);
            result.push_back(hi);
        }
    }
    return result;
}

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

// Ansi and Default have no preamble, so an empty view is returned for them.
std::string_view Preamble(TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::UTF8:
        return kBomUtf8;
    case TTextEncoding::Unicode:
        return kBomUtf16LE;
    case TTextEncoding::BigEndianUnicode:
        return kBomUtf16BE;
    default:
        return {};
    }
}

// Default, UTF8 and any other value decode as UTF-8.
String Decode(std::string_view bytes, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Ansi:
        return AnsiToString(bytes);
    case TTextEncoding::Unicode:
        return DecodeUtf16(bytes, false);
    case TTextEncoding::BigEndianUnicode:
        return DecodeUtf16(bytes, true);
    default:
        return Utf8ToString(bytes);
    }
}

std::string Encode(StringView text, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Ansi:
        return StringToAnsi(text);
    case TTextEncoding::Unicode:
        return EncodeUtf16(text, false);
    case TTextEncoding::BigEndianUnicode:
        return EncodeUtf16(text, true);
    default:
        return StringToUtf8(text);
    }
}

} // namespace

// ---- TStrings -----------------------------------------------------------------------------

// The identities of the objects of tracked stores, by address. An address whose identity no longer
// reads that address held an object that was freed.
struct TStrings::TrackedObjects {
    // Keyed by the address a line holds. The shared identity is kept here even after its object is
    // freed, so it can still be read.
    std::unordered_map<const TObject*, std::shared_ptr<TObjectLink>> Links;
};

namespace {

// Identities are dropped for addresses no line holds once there are this many and twice as many
// as lines.
constexpr std::size_t kTrackedPrune = 64;

} // namespace

TStrings::TStrings() = default;

TStrings::~TStrings() = default;

void TStrings::TallyHeap(THeapTally& tally) const {
    TPersistent::TallyHeap(tally);
    // The tracked store is created on first use, so a list that never tracks objects costs only a
    // null pointer.
    if (FTracked) {
        const auto& links = FTracked->Links;
        // A node per entry (its link, key and identity; an identity whose object is gone is the
        // list's own), a slot per bucket.
        tally.AddBlock(sizeof(TrackedObjects));
        // Estimates the hash map's nodes and buckets, whose allocations the container does not
        // report.
        tally.Add(links.size() * THeapTally::BlockBytes(4 * sizeof(void*)) + links.bucket_count() * sizeof(void*));
        for (const auto& [address, link] : links)
            if (link->Object.load(std::memory_order_acquire) != address)
                tally.AddBlock(sizeof(TObjectLink) + 2 * sizeof(void*));
    }
}

void TStrings::TrackObject(TObject* obj) {
    // A null object needs no identity: LiveObject returns null for it anyway.
    if (!obj)
        return;
    if (!FTracked)
        FTracked = std::make_unique<TrackedObjects>();
    auto& links = FTracked->Links;
    const std::shared_ptr<TObjectLink>& identity = obj->Identity();
    // A new address is recorded with the object's current identity. A known address with the same
    // identity needs nothing more.
    const auto [it, added] = links.try_emplace(obj, identity);
    // The address is known under another identity, so the object tracked there was freed and a new
    // one lives at that address now. Lines still holding the old pointer are cleared before they
    // can be read as the new object.
    if (!added && it->second != identity) {
        for (int i = 0, n = Count(); i < n; ++i)
            if (GetObject(i) == obj)
                PutObject(i, nullptr);
        it->second = identity;
    }
    // Entries for addresses no line holds pile up as objects are replaced. Once there are at least
    // 64 entries and more than twice as many as lines (a 20-line list prunes from 64), only
    // addresses that some line holds are kept.
    if (links.size() >= kTrackedPrune && links.size() > 2 * std::size_t(Count())) {
        std::unordered_set<const TObject*> held;
        for (int i = 0, n = Count(); i < n; ++i)
            held.insert(GetObject(i));
        // obj may not be in any line yet (AddTrackedObject and InsertTrackedObject track before
        // storing), so it is kept explicitly.
        held.insert(obj);
        std::erase_if(links, [&held](const auto& entry) { return !held.contains(entry.first); });
    }
}

void TStrings::PutTrackedObject(int index, TObject* obj) {
    // Tracking comes first, so lines holding a freed object at the same address are cleared before
    // obj is stored.
    TrackObject(obj);
    PutObject(index, obj);
}

int TStrings::AddTrackedObject(const String& s, TObject* obj) {
    TrackObject(obj);
    return AddObject(s, obj);
}

void TStrings::InsertTrackedObject(int index, const String& s, TObject* obj) {
    TrackObject(obj);
    InsertObject(index, s, obj);
}

// Returns the stored pointer unless it was tracked and its identity no longer names that address;
// then the object was freed and null is returned. Untracked pointers are returned unchanged.
TObject* TStrings::LiveObject(int index) const {
    TObject* obj = GetObject(index);
    if (obj && FTracked) {
        const auto it = FTracked->Links.find(obj);
        if (it != FTracked->Links.end() && it->second->Object.load(std::memory_order_acquire) != obj)
            return nullptr;
    }
    return obj;
}

void TStrings::IndexError(int index) {
    // Raises instead of returning; every index check of the lists goes through here.
    throw EStringListError(u"List index out of bounds (%d)", {index});
}

int TStrings::CompareStrings(const String& a, const String& b) const {
    // The base compares without case; TStringList overrides this to follow CaseSensitive.
    return AnsiCompareText(a, b);
}

void TStrings::Put(int index, const String& s) {
    // The base replaces a line by deleting and reinserting it, and carries the line's object over.
    TObject* obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

// The base stores no objects: GetObject gives null and PutObject drops the pointer, so AddObject
// on such a list keeps only the text.
TObject* TStrings::GetObject(int) const {
    return nullptr;
}

void TStrings::PutObject(int, TObject*) {}

int TStrings::Add(const String& s) {
    // The line is appended, so its index is the old count.
    const int result = Count();
    Insert(result, s);
    return result;
}

int TStrings::AddObject(const String& s, TObject* obj) {
    const int result = Add(s);
    // The object is stored at the index Add returned.
    PutObject(result, obj);
    return result;
}

void TStrings::InsertObject(int index, const String& s, TObject* obj) {
    Insert(index, s);
    PutObject(index, obj);
}

int TStrings::IndexOf(const String& s) const {
    // A linear scan with CompareStrings, so case handling follows the list's comparison.
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const String& name) const {
    for (int i = 0, n = Count(); i < n; ++i) {
        const String s = Get(i);
        // A line without the separator has no name and never matches.
        const size_t p = s.find(NameValueSeparator);
        if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
    // Compares live objects, so a line whose tracked object was freed does not match a new object
    // at the reused address.
    for (int i = 0, n = Count(); i < n; ++i)
        if (LiveObject(i) == obj)
            return i;
    return -1;
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex)
        return;
    // Everything that could refuse the move is asked before the line leaves its place, so a move
    // that fails leaves the list as it was: both places (the line goes to an index of the list it
    // was taken from), and the order of a sorted list.
    const int count = Count();
    if (curIndex < 0 || curIndex >= count)
        IndexError(curIndex);
    if (newIndex < 0 || newIndex >= count)
        IndexError(newIndex);
    if (const auto* list = dynamic_cast<const TStringList*>(this); list && list->Sorted())
        throw EStringListError(u"Operation not allowed on sorted list");
    BeginUpdate();
    // Delete and InsertObject together notify once, when the scope ends, even if the insertion
    // throws.
    const TScopeExit endUpdate([&] { EndUpdate(); });
    const String s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    // Detach the object first so that a list owning its objects does not free it on Delete.
    PutObject(curIndex, nullptr);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
}

void TStrings::Exchange(int index1, int index2) {
    BeginUpdate();
    const TScopeExit endUpdate([&] { EndUpdate(); });
    const String s = Get(index1);
    TObject* obj = GetObject(index1);
    Put(index1, Get(index2));
    // The objects are set after the texts because the base Put deletes and reinserts a line with
    // its old object; the explicit PutObject then stores the right one.
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, obj);
}

void TStrings::AddStrings(const TStrings& strings) {
    BeginUpdate();
    const TScopeExit endUpdate([&] { EndUpdate(); });
    // The count is taken once, so adding a list to itself doubles it instead of looping.
    for (int i = 0, n = strings.Count(); i < n; ++i) {
        // From an untracked list, objects are copied as stored pointers.
        if (!strings.FTracked) {
            AddObject(strings.Get(i), strings.GetObject(i));
            continue;
        }
        // From a tracked list the live pointer is taken (null for a freed object), and tracked
        // objects stay tracked in this list too.
        TObject* obj = strings.LiveObject(i);
        if (obj && strings.FTracked->Links.contains(obj))
            AddTrackedObject(strings.Get(i), obj);
        else
            AddObject(strings.Get(i), obj);
    }
}

VGL_DEFINE_CLASS(TStrings) {}
VGL_DEFINE_CLASS(TStringList) {}

void TStrings::Assign(const TPersistent* source) {
    if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
        Assign(*strings);
        return;
    }
    TPersistent::Assign(source);
}

void TStrings::Assign(const TStrings& source) {
    // Assigning a list to itself would clear the source before copying it, so it does nothing.
    if (&source == this)
        return;
    BeginUpdate();
    const TScopeExit endUpdate([&] { EndUpdate(); });
    Clear();
    FTracked.reset(); // no line holds what the list tracked
    NameValueSeparator = source.NameValueSeparator;
    QuoteChar = source.QuoteChar;
    Delimiter = source.Delimiter;
    StrictDelimiter = source.StrictDelimiter;
    // Only separators and quoting are copied; Sorted, Duplicates and CaseSensitive are not, so a
    // sorted target puts the received lines into its own order.
    AddStrings(source);
}

bool TStrings::Equals(const TStrings& other) const {
    const int n = Count();
    // Compares the count and each line exactly, case included, whatever CompareStrings does.
    // Objects are not compared.
    if (n != other.Count())
        return false;
    for (int i = 0; i < n; ++i)
        if (Get(i) != other.Get(i))
            return false;
    return true;
}

void TStrings::BeginUpdate() {
    // Only the outermost BeginUpdate calls SetUpdateState(true), so nested batches notify once.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
    if (FUpdateCount <= 0)
        return;
    --FUpdateCount;
    if (FUpdateCount == 0)
        SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

String TStrings::Names(int index) const {
    const String s = Get(index);
    const size_t p = s.find(NameValueSeparator);
    // A line without the separator has an empty name.
    return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::Values(const String& name) const {
    // Gives the value of the first line with that name. A missing name gives an empty value, the
    // same as an empty one.
    const int i = IndexOfName(name);
    return i >= 0 ? ValueFromIndex(i) : String();
}

void TStrings::SetValue(const String& name, const String& value) {
    // For a large list this may build the name index.
    int i = IndexOfNameToChange(name);
    // An empty value removes the line with that name instead of storing "name=".
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    String line = name;
    line += NameValueSeparator;
    line += value;
    const auto* list = dynamic_cast<const TStringList*>(this);
    if (list != nullptr && list->Sorted()) {
        // A sorted list cannot change a line in place: the line is replaced by a sorted add.
        TObject* obj = nullptr;
        if (i >= 0) {
            obj = GetObject(i);
            PutObject(i, nullptr);
            Delete(i);
        }
        // The old line's object moves to the new line, which AddObject puts in its sorted place.
        AddObject(line, obj);
        return;
    }
    // A missing name first gets an empty line, which Put then fills, so both cases end in Put.
    if (i < 0)
        i = Add(String());
    Put(i, line);
}

String TStrings::ValueFromIndex(int index) const {
    // A negative index gives an empty value instead of an index error.
    if (index < 0)
        return {};
    const String s = Get(index);
    const size_t p = s.find(NameValueSeparator);
    // The value is everything after the first separator.
    return p == String::npos ? String() : s.substr(p + 1);
}

String TStrings::Text() const {
    String result;
    for (int i = 0, n = Count(); i < n; ++i) {
        // Example: lines "a" and "b" give "a\r\nb\r\n", and an empty list gives an empty text.
        result += Get(i);
        result += kLineBreak;
    }
    return result;
}

void TStrings::SetText(StringView text) {
    BeginUpdate();
    const TScopeExit endUpdate([&] { EndUpdate(); });
    Clear();
    // CR LF, a lone CR and a lone LF each end a line. A final break adds no empty line, so
    // "a\r\nb\r\n" reads back as two lines.
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        const size_t start = p;
        while (p < n && text[p] != u'\r' && text[p] != u'\n')
            ++p;
        Add(String(text.substr(start, p - start)));
        if (p < n && text[p] == u'\r')
            ++p;
        if (p < n && text[p] == u'\n')
            ++p;
    }
}

String TStrings::CommaText() const {
    // The delimiter settings are changed for the call on a const list, hence the const_cast. The
    // guard restores them even if DelimitedText throws.
    auto& self = const_cast<TStrings&>(*this);
    const Char oldDelimiter = Delimiter, oldQuote = QuoteChar;
    const bool oldStrict = StrictDelimiter;
    self.Delimiter = u',';
    self.QuoteChar = u'"';
    self.StrictDelimiter = false;
    String result;
    const TScopeExit restore([&] {
        self.Delimiter = oldDelimiter;
        self.QuoteChar = oldQuote;
        self.StrictDelimiter = oldStrict;
    });
    result = DelimitedText();
    return result;
}

void TStrings::SetCommaText(StringView text) {
    // The same temporary switch as CommaText, restored however SetDelimitedText ends.
    const Char oldDelimiter = Delimiter, oldQuote = QuoteChar;
    const bool oldStrict = StrictDelimiter;
    Delimiter = u',';
    QuoteChar = u'"';
    StrictDelimiter = false;
    const TScopeExit restore([&] {
        Delimiter = oldDelimiter;
        QuoteChar = oldQuote;
        StrictDelimiter = oldStrict;
    });
    SetDelimitedText(text);
}

String TStrings::DelimitedText() const {
    const int n = Count();
    // A single empty line gives two quote characters, because an empty result would read back as
    // no lines at all.
    if (n == 1 && Get(0).empty())
        return String(2, QuoteChar);
    String result;
    for (int i = 0; i < n; ++i) {
        const String s = Get(i);
        bool quote = false;
        // A line is quoted when it holds the quote character, the delimiter or, outside strict
        // mode, a blank. Example: lines "a b" and "c" give "\"a b\",c".
        for (const Char c : s)
            if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && IsBlank(c))) {
                quote = true;
                break;
            }
        if (i > 0)
            result += Delimiter;
        result += quote ? AnsiQuotedStr(s, QuoteChar) : s;
    }
    return result;
}

void TStrings::SetDelimitedText(StringView text) {
    BeginUpdate();
    const TScopeExit endUpdate([&] { EndUpdate(); });
    Clear();
    const size_t n = text.size();
    size_t p = 0;
    // Outside strict mode, blanks around items are skipped and also end an unquoted item, so "a b"
    // gives two items.
    auto skipBlanks = [&] {
        if (!StrictDelimiter)
            while (p < n && IsBlank(text[p]))
                ++p;
    };
    skipBlanks();
    while (p < n) {
        if (text[p] == QuoteChar) {
            // A quoted item is read by AnsiExtractQuotedStr, starting at p.
            Add(AnsiExtractQuotedStr(text, p, QuoteChar));
        } else {
            const size_t start = p;
            while (p < n && text[p] != Delimiter && (StrictDelimiter || !IsBlank(text[p])))
                ++p;
            // Nothing between two delimiters gives an empty item: "a,,b" gives "a", "" and "b".
            Add(String(text.substr(start, p - start)));
        }
        skipBlanks();
        if (p < n && text[p] == Delimiter) {
            // A delimiter at the very end stands before one more, empty item.
            if (p + 1 == n)
                Add(String());
            ++p;
            skipBlanks();
        }
    }
}

void TStrings::LoadFromStream(TStream& stream, TTextEncoding encoding) {
    // Reads from the stream's current position to its end, not from its start.
    const std::vector<std::uint8_t> buffer = stream.ReadRemaining();
    std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    TTextEncoding used = encoding;
    if (encoding == TTextEncoding::Default) {
        // Only under Default does a preamble choose the encoding, and FEncoding remembers the
        // choice for SaveToStream.
        if (bytes.starts_with(kBomUtf8))
            used = TTextEncoding::UTF8;
        else if (bytes.starts_with(kBomUtf16LE))
            used = TTextEncoding::Unicode;
        else if (bytes.starts_with(kBomUtf16BE))
            used = TTextEncoding::BigEndianUnicode;
        if (used != TTextEncoding::Default) {
            bytes.remove_prefix(Preamble(used).size());
            FEncoding = used;
        } else {
            // Without a preamble, valid UTF-8 is decoded as UTF-8 and anything else as Ansi.
            // FEncoding stays Default, so a later save writes UTF-8 without a preamble.
            used = IsValidUtf8(bytes) ? TTextEncoding::UTF8 : TTextEncoding::Ansi;
            FEncoding = TTextEncoding::Default;
        }
    } else {
        // With an explicit encoding, a matching preamble is dropped; any other leading bytes are
        // decoded as text.
        if (const std::string_view bom = Preamble(encoding); !bom.empty() && bytes.starts_with(bom))
            bytes.remove_prefix(bom.size());
        FEncoding = encoding;
    }
    SetText(Decode(bytes, used));
}

void TStrings::SaveToStream(TStream& stream, TTextEncoding encoding) const {
    bool bom = WriteBOM;
    if (encoding == TTextEncoding::Default) {
        // Default saves in the encoding the last load found.
        encoding = FEncoding;
        if (encoding == TTextEncoding::Default) {
            encoding = TTextEncoding::UTF8;
            // An encoding that was never found saves as UTF-8 without a preamble, whatever
            // WriteBOM says.
            bom = false;
        }
    }
    std::string bytes;
    // Ansi has an empty preamble, so WriteBOM adds nothing for it.
    if (bom)
        bytes = Preamble(encoding);
    bytes += Encode(Text(), encoding);
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

void TStrings::LoadFromFile(const String& fileName, TTextEncoding encoding) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream, encoding);
}

void TStrings::SaveToFile(const String& fileName, TTextEncoding encoding) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream, encoding);
}

// ---- TStringList --------------------------------------------------------------------------

struct TStringList::NameIndex {
    // The separator the index was built with. Once NameValueSeparator differs, CurrentNameIndex
    // ignores the index.
    Char Separator = u'=';
    // Maps the hash of each name to the index of its first line. It is a multimap because
    // different names can share a hash; lookups compare the line's actual name.
    std::unordered_multimap<std::uint64_t, int> First;
};

TStringList::TStringList() = default;

TStringList::~TStringList() {
    // The handlers are cleared first, so nothing done during destruction reaches them.
    OnChange = nullptr;
    OnChanging = nullptr;
    FreeObjects();
}

void TStringList::TallyHeap(THeapTally& tally) const {
    TStrings::TallyHeap(tally);
    tally.AddVector(FItems);
    for (const Item& item : FItems) {
        tally.AddText(item.Str);
        // Owned objects count toward the list's memory.
        if (OwnsObjects)
            tally.AddOwned(item.Obj);
    }
    if (FNameIndex) {
        // A node per entry (its links, key and value) and a slot per bucket.
        tally.AddBlock(sizeof(NameIndex));
        tally.Add(FNameIndex->First.size() * THeapTally::BlockBytes(3 * sizeof(void*)) +
                  FNameIndex->First.bucket_count() * sizeof(void*));
    }
}

void TStringList::FreeObjects() {
    // The list frees objects only when OwnsObjects is set.
    if (!OwnsObjects)
        return;
    for (Item& item : FItems) {
        // Each object is freed and its pointer cleared.
        std::unique_ptr<TObject> owned(item.Obj);
        item.Obj = nullptr;
    }
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
}

void TStringList::Changing() {
    // Events fire only outside BeginUpdate/EndUpdate; the final EndUpdate fires Changed once.
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(*this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange)
        OnChange(*this);
}

void TStringList::SetUpdateState(bool updating) {
    // Changing fires when the first BeginUpdate starts and Changed when the last EndUpdate ends.
    if (updating)
        Changing();
    else
        Changed();
}

String TStringList::Get(int index) const {
    CheckIndex(index);
    return FItems[size_t(index)].Str;
}

void TStringList::Put(int index, const String& s) {
    // A sorted list's order depends on its texts, so replacing one in place is refused.
    if (FSorted)
        throw EStringListError(u"Operation not allowed on sorted list");
    CheckIndex(index);
    Changing();
    // The index is updated before the line is overwritten, because it needs both the old name and
    // the new one.
    NameIndexReplacing(index, s);
    try {
        FItems[size_t(index)].Str = s;
    } catch (...) {
        // If the assignment throws, the index already describes the new line, so it is dropped and
        // rebuilt on demand.
        DropNameIndex();
        throw;
    }
    Changed();
}

TObject* TStringList::GetObject(int index) const {
    CheckIndex(index);
    return FItems[size_t(index)].Obj;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckIndex(index);
    Changing();
    // Objects affect neither the order nor the name index, so this works on a sorted list too.
    FItems[size_t(index)].Obj = obj;
    Changed();
}

int TStringList::Add(const String& s) {
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const String& s, TObject* obj) {
    int index = Count();
    // On a sorted list, Find gives the index of the equal line or the place the new line belongs.
    // An unsorted list appends.
    if (FSorted && Find(s, index)) {
        switch (Duplicates) {
        case dupIgnore:
            // When the list owns objects, a refused object is freed, and the caller must not use
            // it afterwards. The existing line's index is returned.
            if (OwnsObjects && obj != FItems[size_t(index)].Obj)
                std::unique_ptr<TObject> dropped(obj);
            return index;
        case dupError:
            throw EStringListError(u"String list does not allow duplicates");
        case dupAccept:
            // Under dupAccept the line goes before the first equal one, at the index Find
            // returned.
            break;
        }
    }
    InsertItem(index, s, obj);
    return index;
}

void TStringList::Insert(int index, const String& s) {
    // Inserting at a chosen index would break a sorted list's order.
    if (FSorted)
        throw EStringListError(u"Operation not allowed on sorted list");
    // Count itself is a valid index and means the end.
    if (index < 0 || index > Count())
        IndexError(index);
    InsertItem(index, s, nullptr);
}

void TStringList::InsertItem(int index, const String& s, TObject* obj) {
    Changing();
    FItems.insert(FItems.begin() + index, Item{s, obj});
    // An append shifts no line, so the index can take the new one. An insert elsewhere shifts
    // later lines, so the index is dropped.
    if (index == Count() - 1)
        NameIndexAppended(index);
    else
        DropNameIndex();
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    // Runs before the erase, because it reads the line.
    NameIndexDeleting(index);
    // The owned object is freed when the method returns, after Changed has run and the line is
    // gone.
    std::unique_ptr<TObject> owned(OwnsObjects ? FItems[size_t(index)].Obj : nullptr);
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list fires no events.
    if (FItems.empty())
        return;
    Changing();
    FreeObjects();
    FItems.clear();
    DropNameIndex();
    Changed();
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    // Swapping whole items moves texts and objects together, so no object is freed.
    std::swap(FItems[size_t(index1)], FItems[size_t(index2)]);
    DropNameIndex();
    Changed();
}

// ---- The name index ----------------------------------------------------------------------------

bool TStringList::SameName(StringView a, StringView b) const {
    // CompareStrings gives 0 exactly for these.
    return FCaseSensitive ? a == b : AnsiSameText(a, b);
}

std::uint64_t TStringList::NameHash(StringView name) const {
    // A case-insensitive list hashes the folded name. Names that SameName calls equal must hash
    // alike, or the index misses them.
    return FCaseSensitive ? std::uint64_t(std::hash<StringView>()(name)) : AnsiFoldedHash(name);
}

void TStringList::DropNameIndex() noexcept {
    FNameIndex.reset();
}

const TStringList::NameIndex* TStringList::CurrentNameIndex() const {
    // After the separator changes, the index no longer matches the lines and is ignored until it
    // is rebuilt.
    return FNameIndex && FNameIndex->Separator == NameValueSeparator ? FNameIndex.get() : nullptr;
}

int TStringList::IndexedName(const NameIndex& index, StringView name) const {
    // Walks the entries with an equal hash and checks each line's real name; returns the first
    // match's index, or -1.
    const auto [from, to] = index.First.equal_range(NameHash(name));
    for (auto it = from; it != to; ++it) {
        const std::optional<StringView> found = NameOf(FItems[size_t(it->second)].Str, index.Separator);
        if (found && SameName(*found, name))
            return it->second;
    }
    return -1;
}

int TStringList::IndexOfName(const String& name) const {
    // With a current index the lookup goes by hash; otherwise it is a linear scan using the
    // current separator.
    if (const NameIndex* index = CurrentNameIndex())
        return IndexedName(*index, name);
    for (size_t i = 0; i < FItems.size(); ++i) {
        const std::optional<StringView> found = NameOf(FItems[i].Str, NameValueSeparator);
        if (found && SameName(*found, name))
            return int(i);
    }
    return -1;
}

int TStringList::IndexOfNameToChange(const String& name) {
    // Below 32 lines the index is not built.
    if (Count() < kIndexedNames)
        return IndexOfName(name);
    if (!CurrentNameIndex()) {
        auto index = std::make_unique<NameIndex>();
        index->Separator = NameValueSeparator;
        index->First.reserve(FItems.size());
        // A name already indexed keeps its first line: lines "a=1", "b=2" and "a=3" give a→0 and
        // b→1.
        for (size_t i = 0; i < FItems.size(); ++i) {
            const std::optional<StringView> found = NameOf(FItems[i].Str, index->Separator);
            if (found && IndexedName(*index, *found) < 0)
                index->First.emplace(NameHash(*found), int(i));
        }
        FNameIndex = std::move(index);
    }
    return IndexedName(*FNameIndex, name);
}

void TStringList::NameIndexAppended(int index) {
    if (!FNameIndex)
        return;
    if (!CurrentNameIndex())
        return DropNameIndex();
    // Only the first line of a name is indexed: a later one changes nothing.
    const std::optional<StringView> name = NameOf(FItems[size_t(index)].Str, NameValueSeparator);
    if (!name || IndexedName(*FNameIndex, *name) >= 0)
        return;
    try {
        FNameIndex->First.emplace(NameHash(*name), index);
    } catch (...) {
        DropNameIndex(); // the list is whole; the index is made again when needed
    }
}

void TStringList::NameIndexReplacing(int index, StringView line) {
    if (!FNameIndex)
        return;
    if (!CurrentNameIndex())
        return DropNameIndex();
    const std::optional<StringView> before = NameOf(FItems[size_t(index)].Str, NameValueSeparator);
    const std::optional<StringView> after = NameOf(line, NameValueSeparator);
    // When the name stays the same, its entry (this line or an earlier one) is still right.
    if (before && after && SameName(*before, *after))
        return;
    // The line was the first of its name: which line of that name comes next is not known.
    if (before && IndexedName(*FNameIndex, *before) == index)
        return DropNameIndex();
    if (!after)
        return;
    const auto [from, to] = FNameIndex->First.equal_range(NameHash(*after));
    for (auto it = from; it != to; ++it) {
        const std::optional<StringView> found = NameOf(FItems[size_t(it->second)].Str, NameValueSeparator);
        if (found && SameName(*found, *after)) {
            it->second = std::min(it->second, index);
            return;
        }
    }
    try {
        FNameIndex->First.emplace(NameHash(*after), index);
    } catch (...) {
        DropNameIndex();
    }
}

void TStringList::NameIndexDeleting(int index) {
    if (!FNameIndex)
        return;
    // Deleting the last line shifts no other: only its own entry may go.
    if (!CurrentNameIndex() || index != Count() - 1)
        return DropNameIndex();
    const std::optional<StringView> name = NameOf(FItems[size_t(index)].Str, NameValueSeparator);
    if (!name)
        return;
    const auto [from, to] = FNameIndex->First.equal_range(NameHash(*name));
    for (auto it = from; it != to; ++it) {
        // Only an entry that points at this line is removed; if an earlier line has the same name,
        // its entry stays.
        if (it->second == index) {
            FNameIndex->First.erase(it);
            return;
        }
    }
}

int TStringList::IndexOf(const String& s) const {
    if (!FSorted) {
        // As TStrings::IndexOf, comparing the lines where they are instead of copies of them;
        // both comparisons find texts of different lengths unequal.
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Str.size() == s.size() && CompareStrings(FItems[i].Str, s) == 0)
                return int(i);
        return -1;
    }
    int index;
    // A sorted list uses the binary search.
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const String& s, int& index) const {
    bool result = false;
    // Binary search: on return, index is where an equal line stands, or where s would be inserted
    // to keep the order.
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const int i = lo + (hi - lo) / 2;
        const int c = CompareStrings(FItems[size_t(i)].Str, s);
        if (c < 0) {
            lo = i + 1;
        } else {
            hi = i - 1;
            if (c == 0) {
                result = true;
                // Under dupAccept the search goes on to the first of the equal lines.
                if (Duplicates != dupAccept)
                    lo = i;
            }
        }
    }
    // Example: searching "b" in ["a","c"]: i=0 gives lo=1, i=1 gives hi=0, so the result is index
    // 1 and false. Under dupAccept, searching "b" in ["a","b","b"] ends at 1.
    index = lo;
    return result;
}

int TStringList::CompareStrings(const String& a, const String& b) const {
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::QuickSort(int lo, int hi, const TStringListSortCompare& compare) {
    // Recursion goes into the smaller part only, so the depth stays logarithmic. The index
    // checks keep a comparison that is not a consistent order from running off the list.
    while (lo < hi) {
        if (hi - lo == 1) {
            // Two elements need one comparison and at most one swap.
            if (compare(*this, lo, hi) > 0)
                std::swap(FItems[size_t(lo)], FItems[size_t(hi)]);
            break;
        }
        // A Hoare partition around the element at p, compared by index. When that element is
        // swapped, p follows it, so later comparisons still use the pivot.
        int i = lo, j = hi, p = lo + (hi - lo) / 2;
        do {
            while (i < hi && compare(*this, i, p) < 0)
                ++i;
            while (j > lo && compare(*this, j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    std::swap(FItems[size_t(i)], FItems[size_t(j)]);
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // After partitioning, [lo, j] and [i, hi] remain. The smaller part is sorted by recursion
        // and the larger by the loop.
        if (j - lo > hi - i) {
            if (i < hi)
                QuickSort(i, hi, compare);
            hi = j;
        } else {
            if (lo < j)
                QuickSort(lo, j, compare);
            lo = i;
        }
    }
}

void TStringList::Sort() {
    // Sort orders by the list's own comparison through CustomSort.
    CustomSort([](TStringList& list, int a, int b) {
        return list.CompareStrings(list.FItems[size_t(a)].Str, list.FItems[size_t(b)].Str);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    // A sorted list is taken as already in order; for that reason SetSorted sorts before it sets
    // FSorted.
    if (FSorted || Count() <= 1)
        return;
    Changing();
    // Sorting reorders the lines, so the name index is dropped.
    DropNameIndex();
    QuickSort(0, Count() - 1, compare);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (FSorted == value)
        return;
    // Switching sorting off keeps the current order.
    if (value)
        Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (FCaseSensitive == value)
        return;
    // Names that are equal under one comparison can differ under the other, so the index is
    // dropped.
    DropNameIndex();
    FCaseSensitive = value;
    if (FSorted) {
        // Sort does nothing on a sorted list, so the order is rebuilt by switching sorting off and on.
        FSorted = false;
        SetSorted(true);
    }
}

} // namespace vgl
