#include "script/engine/script_xml.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/xml_escape.h"

namespace vgl {

VGL_DEFINE_CLASS(TfsXMLItem) {}
VGL_DEFINE_CLASS(TfsXMLDocument) {}

namespace {

constexpr size_t kBlockSize = 4096;
// Deeper nesting than any grammar or program needs; bounds the reader's recursion.
constexpr int kMaxDepth = 1000;

const String kInvalidFileFormat = u"Invalid file format";

} // namespace

// ---- Escaping --------------------------------------------------------------------------------

String fsXMLEscapeText(StringView text) {
    // Every '&', so that a literal "&#65;" survives a round trip.
    return XmlEscape(text, xeLf | xeCr | xeQuot | xeAmp | xeLt | xeGt | xeDecimal);
}

String fsXMLUnescapeText(StringView text) {
    if (text.find(u'&') == StringView::npos)
        return String(text);
    String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const Char c = text[i];
        if (c != u'&' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        if (text[i + 1] == u'#' && i + 3 < text.size()) {
            // The reference runs to the next ';' searched from the third character after '&';
            // without one the text is kept as it stands.
            const size_t semi = text.find(u';', i + 3);
            if (semi != StringView::npos) {
                const std::int64_t code = StrToInt64(text.substr(i + 2, semi - i - 2));
                if (code >= 0 && code <= 0x10FFFF) {
                    AppendCodePoint(out, static_cast<char32_t>(code));
                } else {
                    out += u'\uFFFD';
                }
                i = semi + 1;
                continue;
            }
        } else if (text.substr(i + 1, 5) == u"quot;") {
            out += u'"';
            i += 6;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// ---- TfsXMLItem ------------------------------------------------------------------------------

void TfsXMLItem::TallyHeap(THeapTally& tally) const {
    TObject::TallyHeap(tally);
    tally.AddText(FName);
    tally.AddText(FText);
    tally.AddVector(FItems);
    for (const TfsXMLItem* item : FItems)
        tally.AddOwned(item);
}

TfsXMLItem::~TfsXMLItem() {
    Clear();
    SetParent(nullptr);
}

TfsXMLItem* TfsXMLItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (%d)", {index});
    return FItems[size_t(index)];
}

void TfsXMLItem::SetParent(TfsXMLItem* parent) {
    if (FParent) {
        auto& list = FParent->FItems;
        const auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
    FParent = parent;
}

void TfsXMLItem::Clear() {
    if (FItems.empty())
        return;
    // The subtree goes from a list threaded through the items' parent links, first child first:
    // no recursion and no allocation, so a tree of any depth is freed, and a freed item's own
    // destructor finds neither children nor a parent list to search.
    TfsXMLItem* pending = nullptr;
    const auto push = [&pending](std::vector<TfsXMLItem*>& items) {
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            (*it)->FParent = pending;
            pending = *it;
        }
        items.clear();
    };
    push(FItems);
    std::vector<TfsXMLItem*>().swap(FItems);
    while (pending) {
        TfsXMLItem* item = pending;
        pending = item->FParent;
        item->FParent = nullptr;
        push(item->FItems);
        delete item;
    }
}

TfsXMLItem* TfsXMLItem::Add() {
    auto item = std::make_unique<TfsXMLItem>();
    AddItem(item.get());
    return item.release();
}

void TfsXMLItem::AddItem(TfsXMLItem* item) {
    FItems.push_back(nullptr); // reserve the slot before detaching, so a failure loses nothing
    item->SetParent(this);
    FItems.back() = item;
}

void TfsXMLItem::InsertItem(int index, TfsXMLItem* item) {
    AddItem(item);
    auto& list = FItems;
    const int last = int(list.size()) - 1;
    index = std::clamp(index, 0, last);
    std::rotate(list.begin() + index, list.begin() + last, list.end());
}

int TfsXMLItem::Find(StringView name) const {
    for (int i = 0; i < Count(); ++i) {
        if (AnsiSameText(FItems[size_t(i)]->FName, name))
            return i;
    }
    return -1;
}

TfsXMLItem* TfsXMLItem::FindItem(StringView name) {
    const int i = Find(name);
    if (i >= 0)
        return FItems[size_t(i)];
    TfsXMLItem* item = Add();
    item->FName = String(name);
    return item;
}

int TfsXMLItem::IndexOf(const TfsXMLItem* item) const {
    for (int i = 0; i < Count(); ++i) {
        if (FItems[size_t(i)] == item)
            return i;
    }
    return -1;
}

bool TfsXMLItem::IsAncestorOf(const TfsXMLItem* item) const {
    for (const TfsXMLItem* p = item ? item->FParent : nullptr; p; p = p->FParent) {
        if (p == this)
            return true;
    }
    return false;
}

TfsXMLItem* TfsXMLItem::Root() {
    TfsXMLItem* item = this;
    while (item->FParent)
        item = item->FParent;
    return item;
}

size_t TfsXMLItem::FindPropValue(StringView name) const {
    // The first ` NAME="` in the text with a blank in front, compared without case; the text's
    // start counts as a blank. Upper-casing is 1:1, so no upper-cased copies are needed.
    const auto upper = [](Char c) { return c < 0x80 ? Char(c >= u'a' && c <= u'z' ? c - 32 : c) : AnsiUpperChar(c); };
    const StringView text = FText;
    const size_t n = name.size();
    if (text.size() < n + 2)
        return String::npos;
    const size_t last = text.size() - n - 2; // the last start that leaves room for `NAME="`
    for (size_t at = 0; at <= last; ++at) {
        if (at > 0 && text[at - 1] != u' ')
            continue;
        size_t i = 0;
        while (i < n && upper(text[at + i]) == upper(name[i]))
            ++i;
        if (i == n && text[at + n] == u'=' && text[at + n + 1] == u'"')
            return at + n + 2;
    }
    return String::npos;
}

StringView TfsXMLItem::RawProp(StringView name) const {
    const size_t start = FindPropValue(name);
    if (start == String::npos)
        return {};
    size_t end = FText.find(u'"', start);
    if (end == String::npos)
        end = FText.size();
    return StringView(FText).substr(start, end - start);
}

String TfsXMLItem::GetProp(StringView name) const {
    return fsXMLUnescapeText(RawProp(name));
}

bool TfsXMLItem::PropExists(StringView name) const {
    return FindPropValue(name) != String::npos;
}

void TfsXMLItem::SetProp(StringView name, StringView value) {
    size_t insertAt = FText.size();
    const size_t start = FindPropValue(name);
    if (start != String::npos) {
        const size_t nameStart = start - name.size() - 2;
        size_t end = FText.find(u'"', start);
        end = end == String::npos ? FText.size() : end + 1;
        FText.erase(nameStart, end - nameStart);
        insertAt = nameStart;
    }
    String pair = String(name) + u"=\"" + fsXMLEscapeText(value) + u"\"";
    if (insertAt > 0 && FText[insertAt - 1] != u' ')
        pair.insert(pair.begin(), u' ');
    FText.insert(insertAt, pair);
}

void TfsXMLItem::Assign(const TfsXMLItem* item) {
    if (item && item != this && (IsAncestorOf(item) || item->IsAncestorOf(this))) {
        // Clearing would free a source inside this subtree, and copying an ancestor would copy
        // into the tree being read: copy the source aside first.
        TfsXMLItem copy;
        copy.Assign(item);
        Clear();
        FName = std::move(copy.FName);
        FText = std::move(copy.FText);
        FData = copy.FData;
        FItems.swap(copy.FItems);
        for (TfsXMLItem* child : FItems)
            child->FParent = this;
        return;
    }
    Clear();
    if (!item || item == this)
        return;
    FName = item->FName;
    FText = item->FText;
    FData = item->FData;
    // Level by level from a work list, so that a tree of any depth copies without recursion.
    std::vector<std::pair<const TfsXMLItem*, TfsXMLItem*>> pending{{item, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const TfsXMLItem* child : from->FItems) {
            TfsXMLItem* copy = to->Add();
            copy->FName = child->FName;
            copy->FText = child->FText;
            copy->FData = child->FData;
            if (!child->FItems.empty())
                pending.emplace_back(child, copy);
        }
    }
}

// ---- TfsXMLDocument --------------------------------------------------------------------------

TfsXMLDocument::TfsXMLDocument() : FRoot(std::make_unique<TfsXMLItem>()) {}
TfsXMLDocument::~TfsXMLDocument() = default;

void TfsXMLDocument::TallyHeap(THeapTally& tally) const {
    TObject::TallyHeap(tally);
    tally.AddOwned(FRoot.get());
}

void TfsXMLDocument::Clear() {
    FRoot->Clear();
}

void TfsXMLDocument::LoadFromStream(TStream& stream) {
    Clear();
    TfsXMLReader reader(stream);
    reader.ReadHeader();
    reader.ReadRootItem(*FRoot);
}

void TfsXMLDocument::SaveToStream(TStream& stream) const {
    TfsXMLWriter writer(stream);
    writer.SetAutoIndent(FAutoIndent);
    writer.WriteHeader();
    writer.WriteRootItem(*FRoot);
}

void TfsXMLDocument::LoadFromFile(const String& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TfsXMLDocument::SaveToFile(const String& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

// ---- TfsXMLReader ----------------------------------------------------------------------------

TfsXMLReader::TfsXMLReader(TStream& stream) : FBuffer(kBlockSize), FStream(stream) {
    FPosition = stream.GetPosition();
    FSize = stream.GetSize();
}

TfsXMLReader::~TfsXMLReader() {
    try {
        FStream.SetPosition(FPosition);
    } catch (...) {
        // A stream that cannot seek back keeps its position; nothing else to restore.
    }
}

void TfsXMLReader::SetPosition(std::int64_t value) {
    FPosition = value;
    FStream.SetPosition(value);
    FBufPos = FBufEnd = 0;
}

void TfsXMLReader::RaiseException() const {
    throw Exception(kInvalidFileFormat);
}

bool TfsXMLReader::Fill() {
    if (FPosition >= FSize)
        return false;
    if (FBufPos >= FBufEnd) {
        FBufEnd = size_t(FStream.Read(FBuffer.data(), std::int64_t(kBlockSize)));
        FBufPos = 0;
        if (FBufEnd == 0)
            return false;
    }
    return true;
}

void TfsXMLReader::ReadItem(String& name, String& text) {
    enum { Outside, InTag, InComment } state = Outside;
    std::string& tag = FTag;
    tag.clear();
    int dashes = 0;
    bool done = false;
    while (!done) {
        if (!Fill()) {
            if (state == InTag)
                RaiseException();
            FAtEnd = true;
            name.clear();
            text.clear();
            return;
        }
        // The bytes of the block that belong to the data.
        const std::uint8_t* const from = FBuffer.data() + FBufPos;
        const size_t avail = std::min(FBufEnd - FBufPos, size_t(FSize - FPosition));
        size_t used = 0;
        if (state == Outside) {
            const void* open = std::memchr(from, '<', avail);
            used = open ? size_t(static_cast<const std::uint8_t*>(open) - from) + 1 : avail;
            if (open)
                state = InTag;
        } else if (state == InTag && tag.size() >= 3) {
            // Past the point where a comment is recognised: the tag runs to the next '>'.
            const void* close = std::memchr(from, '>', avail);
            const size_t run = close ? size_t(static_cast<const std::uint8_t*>(close) - from) : avail;
            if (std::memchr(from, '<', run))
                RaiseException();
            tag.append(reinterpret_cast<const char*>(from), run);
            used = close ? run + 1 : run;
            done = close != nullptr;
        } else {
            const int b = from[0];
            used = 1;
            if (state == InTag) {
                if (b == '>') {
                    done = true;
                } else if (b == '<') {
                    RaiseException();
                } else {
                    tag += char(b);
                    if (tag == "!--") {
                        state = InComment;
                        tag.clear();
                        dashes = 0;
                    }
                }
            } else if (dashes == 2) {
                if (b == '>')
                    state = Outside;
                dashes = 0;
            } else {
                dashes = b == '-' ? dashes + 1 : 0;
            }
        }
        FBufPos += used;
        FPosition += std::int64_t(used);
    }
    // Blanks around the attribute text only separate it from the name and from the tag's end:
    // none of them belongs to the text, so "/" followed by blanks still closes an empty element
    // and what the writer makes of the item reads back the same.
    while (!tag.empty() && tag.back() == ' ')
        tag.pop_back();
    const size_t blank = tag.find(' ');
    if (blank != std::string::npos) {
        const std::string_view bytes = std::string_view(tag).substr(tag.find_first_not_of(' ', blank));
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            text.resize(bytes.size());
            std::copy(bytes.begin(), bytes.end(), text.begin());
        } else {
            text = Utf8ToString(bytes);
        }
        tag.resize(blank);
    } else {
        text.clear();
    }
    name = AnsiToString(tag);
}

void TfsXMLReader::ReadHeader() {
    String name, text;
    ReadItem(name, text);
    if (name.rfind(u"?xml", 0) != 0)
        RaiseException();
}

void TfsXMLReader::ReadRootItem(TfsXMLItem& item) {
    bool open = false;
    if (ReadItemStart(item, 0, open) && open)
        ReadChildren(item, 0);
}

bool TfsXMLReader::ReadItemStart(TfsXMLItem& item, int depth, bool& open) {
    open = false;
    if (depth > kMaxDepth)
        RaiseException();
    String name, text;
    ReadItem(name, text);
    FLastName = name;
    if (name.empty() || name[0] == u'/') {
        // A closing tag inside open elements is checked by the caller; the end of the data
        // inside an open element is a document cut short.
        if (FAtEnd && depth > 0)
            RaiseException();
        return false;
    }
    if (name.back() == u'/') {
        // Every '/' goes: the writer puts one after the attribute text, not after the name, so a
        // name that kept one would lose it on the next reading.
        while (name.back() == u'/')
            name.pop_back();
        item.SetName(std::move(name));
        item.SetText(std::move(text));
        return true;
    }
    bool leaf = false;
    if (!text.empty() && text.back() == u'/') {
        text.pop_back();
        leaf = true;
    }
    item.SetName(std::move(name));
    item.SetText(std::move(text));
    open = !leaf;
    return true;
}

bool TfsXMLReader::ReadChildStart(const TfsXMLItem& parent, int depth, TfsXMLItem& child, bool& open) {
    if (ReadItemStart(child, depth + 1, open))
        return true;
    if (!FLastName.empty() && (FLastName[0] != u'/' || !AnsiSameText(StringView(FLastName).substr(1), parent.Name())))
        RaiseException();
    return false;
}

bool TfsXMLReader::ReadChild(const TfsXMLItem& parent, int depth, TfsXMLItem& child) {
    bool open = false;
    if (!ReadChildStart(parent, depth, child, open))
        return false;
    if (open)
        ReadChildren(child, depth + 1);
    return true;
}

void TfsXMLReader::ReadChildren(TfsXMLItem& item, int depth) {
    // The open elements below `item`, innermost last, from a list rather than by recursion. An
    // element joins its parent once it is read whole, so an error leaves out the one being read.
    std::vector<std::unique_ptr<TfsXMLItem>> open;
    for (;;) {
        TfsXMLItem& parent = open.empty() ? item : *open.back();
        const int at = depth + int(open.size());
        auto child = std::make_unique<TfsXMLItem>();
        bool childOpen = false;
        if (ReadChildStart(parent, at, *child, childOpen)) {
            if (childOpen)
                open.push_back(std::move(child));
            else
                parent.AddItem(child.release());
            continue;
        }
        if (open.empty())
            break;
        std::unique_ptr<TfsXMLItem> done = std::move(open.back());
        open.pop_back();
        (open.empty() ? item : *open.back()).AddItem(done.release());
    }
}

// ---- TfsXMLWriter ----------------------------------------------------------------------------

void TfsXMLWriter::WriteLn(const std::string& line) {
    FBuffer += line;
    if (FAutoIndent)
        FBuffer += "\r\n";
    if (FBuffer.size() > kBlockSize)
        Flush();
}

void TfsXMLWriter::Flush() {
    FStream.WriteBuffer(FBuffer.data(), std::int64_t(FBuffer.size()));
    FBuffer.clear();
}

void TfsXMLWriter::WriteHeader() {
    WriteLn("<?xml version=\"1.0\"?>");
}

void TfsXMLWriter::WriteRootItem(const TfsXMLItem& item) {
    // The open elements with the index of their next child, from a list rather than by recursion,
    // so that a tree of any depth is written.
    std::vector<std::pair<const TfsXMLItem*, int>> open;
    WriteStart(item, 0);
    if (item.Count() > 0)
        open.emplace_back(&item, 0);
    while (!open.empty()) {
        auto& [parent, index] = open.back();
        if (index < parent->Count()) {
            const TfsXMLItem* child = parent->Items(index++);
            WriteStart(*child, int(open.size()));
            if (child->Count() > 0)
                open.emplace_back(child, 0);
            continue;
        }
        const TfsXMLItem* done = parent;
        open.pop_back();
        WriteLn(Indent(int(open.size())) + "</" + StringToAnsi(done->Name()) + ">");
    }
    Flush();
}

std::string TfsXMLWriter::Indent(int depth) const {
    // Past the depth a document may have to be read back, lines stay at that indent: the
    // indentation of a deeper chain would grow with the square of its length.
    return FAutoIndent ? std::string(size_t(std::min(depth, kMaxDepth)) * 2, ' ') : std::string();
}

void TfsXMLWriter::WriteStart(const TfsXMLItem& item, int depth) {
    std::string line = Indent(depth) + "<" + StringToAnsi(item.Name());
    if (!item.Text().empty()) {
        if (item.Text()[0] != u' ')
            line += ' ';
        line += StringToUtf8(item.Text());
    }
    line += item.Count() == 0 ? "/>" : ">";
    WriteLn(line);
}

} // namespace vgl
