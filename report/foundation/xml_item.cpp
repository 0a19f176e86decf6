/*
 * Keeps a tree of XML items in which each item owns its children. An item's children may instead
 * be held packed in one string of records, written in depth-first order. Each record is its depth,
 * the name length, the name, the text length as two units, then the text, and Tops holds the
 * offsets of the depth-1 records. Count, ChildRecord and the packed-record walk read that string
 * directly, while Add, AddItem, Find, Items and IndexOf call Unpack to rebuild real items first.
 * Properties live in an item's text as escaped name="value" pairs.
 */
#include "report/foundation/xml_item.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

TfrxXMLItem::~TfrxXMLItem() {
    DestroyChildren();
    // An item deleted on its own also unlinks itself from its parent, which is what lets
    // DeleteItemsFrom delete children one at a time.
    if (FParent)
        FParent->RemoveChild(this);
}

void TfrxXMLItem::DestroyChildren() {
    FPacked.reset();
    std::vector<TfrxXMLItem*> items;
    // The list is swapped out so it is already empty while the children are deleted.
    items.swap(FItems);
    for (TfrxXMLItem* item : items) {
        // Cleared so the child's destructor does not call RemoveChild on this item.
        item->FParent = nullptr;
        delete item; // the tree owns its nodes
    }
}

void TfrxXMLItem::RemoveChild(TfrxXMLItem* item) {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it != FItems.end())
        FItems.erase(it);
}

void TfrxXMLItem::Clear() {
    DestroyChildren();
    // Only an unloadable item goes back to unloaded; any other item keeps FLoaded as it was.
    if (FUnloadable)
        FLoaded = false;
}

TfrxXMLItem* TfrxXMLItem::Add() {
    Unpack();
    auto* item = new TfrxXMLItem;
    AddItem(item);
    return item;
}

TfrxXMLItem* TfrxXMLItem::Add(const String& name) {
    TfrxXMLItem* item = Add();
    item->FName = name;
    return item;
}

void TfrxXMLItem::AddItem(TfrxXMLItem* item) {
    if (!item)
        throw EArgumentException(u"TfrxXMLItem.AddItem: no item");
    // Walks up from this item: if `item` is this item or one of its ancestors, adding it would
    // make a cycle.
    for (TfrxXMLItem* p = this; p; p = p->FParent)
        if (p == item)
            throw EInvalidOperation(u"TfrxXMLItem.AddItem: a node cannot become its own descendant");
    Unpack();
    TfrxXMLItem* oldParent = item->FParent;
    FItems.push_back(item);
    // Removed from the previous parent after appending: find() meets the old place first, so
    // re-adding a child to its own parent moves it to the end.
    if (oldParent) {
        auto& siblings = oldParent->FItems;
        siblings.erase(std::find(siblings.begin(), siblings.end(), item));
    }
    item->FParent = this;
}

void TfrxXMLItem::InsertItem(int index, TfrxXMLItem* item) {
    AddItem(item);
    // Checked after AddItem, so Count() already includes the item: valid indexes run from 0 to the
    // old count, and the old count means the end.
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    // AddItem put the item last, so popping it and inserting it places it at `index`.
    FItems.pop_back();
    FItems.insert(FItems.begin() + index, item);
}

int TfrxXMLItem::Find(const String& name) const {
    // Names compare with AnsiSameText, so case is ignored and the first match wins.
    Unpack();
    for (size_t i = 0; i < FItems.size(); ++i)
        if (AnsiSameText(FItems[i]->FName, name))
            return int(i);
    return -1;
}

TfrxXMLItem* TfrxXMLItem::FindItem(const String& name) {
    const int i = Find(name);
    // A missing name is not an error: a new child with that name is appended and returned.
    return i >= 0 ? FItems[i] : Add(name);
}

int TfrxXMLItem::IndexOf(const TfrxXMLItem* item) const {
    Unpack();
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TfrxXMLItem* TfrxXMLItem::Root() {
    TfrxXMLItem* p = this;
    while (p->FParent)
        p = p->FParent;
    return p;
}

void TfrxXMLItem::SetData(const String& name, const String& text, const String& value) {
    FName = name;
    FText = text;
    FValue = value;
}

TfrxXMLItem* TfrxXMLItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    Unpack();
    return FItems[index];
}

int TfrxXMLItem::Count() const {
    // One child per depth-1 record, so counting never unpacks.
    return FPacked ? int(FPacked->Tops.size()) : int(FItems.size());
}

// ---- Packed children ---------------------------------------------------------------------------

namespace {

// Depth and name length must each fit one 16-bit unit, and the whole string must fit the 32-bit
// offsets in Tops.
constexpr std::size_t kMaxPackedName = 0xFFFF;
constexpr int kMaxPackedDepth = 0xFFFF;
constexpr std::size_t kMaxPackedUnits = 0xFFFFFFFFu;

// The record at `at`, and where the next one starts.
TfrxPackedRecord RecordAt(const String& units, std::size_t& at) {
    TfrxPackedRecord record;
    record.Depth = int(units[at]);
    const std::size_t nameLength = units[at + 1];
    // Name and Text view `units`, so they are valid only while that string is unchanged.
    record.Name = StringView(units).substr(at + 2, nameLength);
    at += 2 + nameLength;
    // Low unit first. Example: a text of 70000 units is stored as 4464, then 1, because 70000 =
    // 65536 + 4464.
    const std::size_t textLength = std::size_t(units[at]) | (std::size_t(units[at + 1]) << 16);
    record.Text = StringView(units).substr(at + 2, textLength);
    at += 2 + textLength;
    return record;
}

void AppendRecord(String& units, int depth, StringView name, StringView text) {
    const std::size_t at = units.size();
    // Throws before writing anything, so a refused record leaves the string as it was.
    if (at + name.size() + text.size() + 4 > kMaxPackedUnits)
        throw EInvalidOperation(u"Too much text under one XML node");
    // The record's room is made at once and written in place, not grown part by part.
    units.resize(at + name.size() + text.size() + 4);
    Char* p = units.data() + at;
    *p++ = Char(depth);
    *p++ = Char(name.size());
    p = std::copy(name.begin(), name.end(), p);
    *p++ = Char(text.size() & 0xFFFF);
    *p++ = Char(text.size() >> 16);
    std::copy(text.begin(), text.end(), p);
}

// Whether `item`'s subtree below it can be packed at `depth` (its children at depth + 1).
bool PackableBelow(const TfrxXMLItem& item, int depth);

bool PackableItem(const TfrxXMLItem& item, int depth) {
    // A record keeps only depth, name and text, so items with a value, Data or an offset, and
    // items that are unloadable or not loaded, stay items.
    if (depth > kMaxPackedDepth || item.Name().size() > kMaxPackedName || !item.Value().empty() || item.Unloadable() ||
        !item.Loaded() || item.Data() || item.Offset() != 0)
        return false;
    return PackableBelow(item, depth);
}

bool PackableBelow(const TfrxXMLItem& item, int depth) {
    // An already packed subtree is accepted as it stands; PackChildren copies its records.
    if (item.IsPacked())
        return true;
    for (int i = 0; i < item.Count(); ++i)
        if (!PackableItem(*item.Items(i), depth + 1))
            return false;
    return true;
}

} // namespace

bool TfrxXMLItem::Pack() {
    return FPacked || PackChildren();
}

bool TfrxXMLItem::PackChildren() {
    if (FPacked)
        return true;
    // The whole subtree is checked before anything is written, so a refusal leaves the items
    // untouched.
    if (!PackableBelow(*this, 0))
        return false;
    auto packed = std::make_unique<TPacked>();
    // Depth first, without recursion: the items still to write, each with its depth.
    std::vector<std::pair<const TfrxXMLItem*, int>> pending;
    // Pushed in reverse so the first child pops first and each parent is written before its
    // descendants.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        pending.emplace_back(*it, 1);
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        if (depth == 1)
            packed->Tops.push_back(std::uint32_t(packed->Units.size()));
        AppendRecord(packed->Units, depth, item->FName, item->FText);
        packed->LastDepth = depth;
        if (item->FPacked) {
            std::size_t at = 0;
            while (at < item->FPacked->Units.size()) {
                const TfrxPackedRecord record = RecordAt(item->FPacked->Units, at);
                // A packed child's records start at depth 1, so they are shifted by the child's
                // depth: a depth-1 record under a child at depth 2 lands at depth 3.
                AppendRecord(packed->Units, depth + record.Depth, record.Name, record.Text);
                packed->LastDepth = depth + record.Depth;
            }
        } else {
            for (auto it = item->FItems.rbegin(); it != item->FItems.rend(); ++it)
                pending.emplace_back(*it, depth + 1);
        }
    }
    // DestroyChildren resets FPacked, so the new records are stored only after the items are gone.
    DestroyChildren();
    FPacked = std::move(packed);
    return true;
}

void TfrxXMLItem::Unpack() const {
    if (!FPacked)
        return;
    // Moved out first, so FPacked is already null while the items are made.
    std::unique_ptr<TPacked> packed = std::move(FPacked);
    auto* self = const_cast<TfrxXMLItem*>(this);
    // The last item made at each depth: the parent of a record one deeper.
    std::vector<TfrxXMLItem*> open{self};
    std::size_t at = 0;
    const TScopeFail dropMade([&] { self->DestroyChildren(); });
    FItems.reserve(packed->Tops.size());
    while (at < packed->Units.size()) {
        const TfrxPackedRecord record = RecordAt(packed->Units, at);
        // open[d - 1] is the parent of a depth-d record. Example: depths 1, 2, 2, 1 put A under
        // this item, B and C under A, and D under this item, because each record trims `open` to
        // its own depth before pushing itself.
        TfrxXMLItem* parent = open[std::size_t(record.Depth) - 1];
        auto* item = new TfrxXMLItem;
        item->FParent = parent;
        // Linked directly rather than through AddItem, which would unpack and check for cycles on
        // every record.
        parent->FItems.push_back(item);
        item->FName = String(record.Name);
        item->FText = String(record.Text);
        open.resize(std::size_t(record.Depth));
        open.push_back(item);
    }
}

void TfrxXMLItem::AddPacked(int depth, StringView name, StringView text) {
    // Packs the existing items if they allow it; if they do not, FItems stays non-empty and the
    // record becomes an item.
    if (!FPacked && !FItems.empty())
        PackChildren();
    // Example: after records of depths 1 and 2, the next may have depth 1 to 3. The value is 0
    // with no children, and -1 skips this check for items that could not be packed.
    const int last = FPacked ? FPacked->LastDepth : FItems.empty() ? 0 : -1;
    if (depth < 1 || (last >= 0 && depth > last + 1))
        throw EArgumentException(Format(u"No packed parent at depth %d", {depth - 1}));
    // With no items, the record is appended in place; too deep a depth or too long a name falls
    // through to items.
    if (FItems.empty() && depth <= kMaxPackedDepth && name.size() <= kMaxPackedName) {
        if (!FPacked)
            FPacked = std::make_unique<TPacked>();
        if (depth == 1)
            FPacked->Tops.push_back(std::uint32_t(FPacked->Units.size()));
        AppendRecord(FPacked->Units, depth, name, text);
        FPacked->LastDepth = depth;
        return;
    }
    // Items that cannot be packed: the descendant becomes an item, below the last item of each
    // depth.
    Unpack();
    // Walks down the last child at each depth, where a packed record would hang: depth 3 goes
    // under the last child of the last child.
    TfrxXMLItem* parent = this;
    for (int d = 1; d < depth; ++d) {
        if (parent->Count() == 0)
            throw EArgumentException(Format(u"No packed parent at depth %d", {depth - 1}));
        parent = parent->Items(parent->Count() - 1);
    }
    TfrxXMLItem* item = parent->Add(String(name));
    item->FText = String(text);
}

String* TfrxXMLItem::BeginPackedRecord(int depth, StringView name) {
    // Same checks as AddPacked; a null result means nothing was written.
    if (!FPacked && !FItems.empty())
        PackChildren();
    const int last = FPacked ? FPacked->LastDepth : FItems.empty() ? 0 : -1;
    if (depth < 1 || (last >= 0 && depth > last + 1))
        throw EArgumentException(Format(u"No packed parent at depth %d", {depth - 1}));
    if (!FItems.empty() || depth > kMaxPackedDepth || name.size() > kMaxPackedName)
        return nullptr;
    // Remembered so DropPackedRecord can remove the whole packed form when this record was its
    // first.
    const bool made = !FPacked;
    if (made)
        FPacked = std::make_unique<TPacked>();
    String& units = FPacked->Units;
    const std::size_t at = units.size();
    if (at + name.size() + 4 > kMaxPackedUnits)
        throw EInvalidOperation(u"Too much text under one XML node");
    if (depth == 1)
        FPacked->Tops.push_back(std::uint32_t(at));
    FPacked->OpenAt = at;
    FPacked->OpenDepth = depth;
    FPacked->OpenedFirst = made;
    // The two length units stay zero until EndPackedRecord; the caller appends the text straight
    // to the returned string.
    units.resize(at + name.size() + 4);
    Char* p = units.data() + at;
    *p++ = Char(depth);
    *p++ = Char(name.size());
    std::copy(name.begin(), name.end(), p); // the text's length follows, filled in at the end
    return &units;
}

std::size_t TfrxXMLItem::EndPackedRecord() {
    TPacked& packed = *FPacked;
    String& units = packed.Units;
    // Example: a record opened at 100 with a 3-unit name has its length at 105 and its text from
    // 107; at 117 units the text is 10 long.
    const std::size_t lengthAt = packed.OpenAt + 2 + std::size_t(units[packed.OpenAt + 1]);
    const std::size_t length = units.size() - lengthAt - 2;
    if (units.size() > kMaxPackedUnits) {
        DropPackedRecord();
        throw EInvalidOperation(u"Too much text under one XML node");
    }
    units[lengthAt] = Char(length & 0xFFFF);
    units[lengthAt + 1] = Char(length >> 16);
    // LastDepth moves only here, so a dropped record never changes which depths may follow.
    packed.LastDepth = packed.OpenDepth;
    return length;
}

void TfrxXMLItem::DropPackedRecord() noexcept {
    TPacked& packed = *FPacked;
    if (packed.OpenedFirst) {
        FPacked.reset();
        return;
    }
    // Tops gained an entry only for a depth-1 record; truncating to OpenAt removes the header and
    // any text appended after it.
    if (packed.OpenDepth == 1 && !packed.Tops.empty())
        packed.Tops.pop_back();
    packed.Units.resize(packed.OpenAt);
}

TfrxPackedRecord TfrxXMLItem::ChildRecord(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    if (!FPacked)
        return {1, FItems[std::size_t(index)]->FName, FItems[std::size_t(index)]->FText};
    std::size_t at = FPacked->Tops[std::size_t(index)];
    // Only the child's own record is read; its descendants follow it in Units.
    return RecordAt(FPacked->Units, at);
}

std::vector<TfrxPackedRecord> TfrxXMLItem::PackedRecords() const {
    std::vector<TfrxPackedRecord> records;
    std::size_t at = 0;
    TfrxPackedRecord record;
    // NextPackedRecord advances `at` past each record; the records view Units and are invalid once
    // records change.
    while (NextPackedRecord(at, record))
        records.push_back(record);
    return records;
}

bool TfrxXMLItem::NextPackedRecord(std::size_t& at, TfrxPackedRecord& record) const {
    if (!FPacked || at >= FPacked->Units.size())
        return false;
    record = RecordAt(FPacked->Units, at);
    return true;
}

void TfrxXMLItem::DeleteItemsFrom(int index) {
    index = std::max(index, 0);
    if (FPacked) {
        if (std::size_t(index) >= FPacked->Tops.size())
            return;
        // A top record's descendants run up to the next top, so cutting at Tops[index] removes
        // child `index` and every later child with their subtrees.
        FPacked->Units.resize(FPacked->Tops[std::size_t(index)]);
        FPacked->Tops.resize(std::size_t(index));
        if (FPacked->Tops.empty()) {
            FPacked.reset();
            return;
        }
        std::size_t at = 0;
        int depth = 0;
        // LastDepth becomes the depth of the last record left, found by walking every record from
        // the start.
        while (at < FPacked->Units.size())
            depth = RecordAt(FPacked->Units, at).Depth;
        FPacked->LastDepth = depth;
        return;
    }
    while (Count() > index) {
        // Its destructor removes it from FItems, so Count drops by one on each pass.
        std::unique_ptr<TfrxXMLItem> last(FItems.back()); // it leaves the list as it goes
    }
}

void TfrxXMLItem::MoveItemsTo(int index, TfrxXMLItem& target) {
    index = std::max(index, 0);
    if (index >= Count())
        return;
    if (FPacked) {
        // Only the moved records become items.
        target.Unpack();
        // Rebuilt as in Unpack but through Add, so the moved items land after the target's
        // existing children.
        std::vector<TfrxXMLItem*> open{&target};
        std::size_t at = FPacked->Tops[std::size_t(index)];
        const std::size_t end = FPacked->Units.size();
        while (at < end) {
            const TfrxPackedRecord record = RecordAt(FPacked->Units, at);
            TfrxXMLItem* parent = open[std::size_t(record.Depth) - 1];
            TfrxXMLItem* item = parent->Add(String(record.Name));
            item->FText = String(record.Text);
            open.resize(std::size_t(record.Depth));
            open.push_back(item);
        }
        DeleteItemsFrom(index);
        return;
    }
    while (Count() > index)
        target.AddItem(FItems[std::size_t(index)]);
}

namespace {

// No character but the blank has the blank as its upper case (checked once), so a blank before a
// name is found without case mapping.
bool OnlyBlankUppersToBlank() {
    static const bool only = [] {
        // All 65536 units are checked on the first call only; the static keeps the result.
        for (unsigned c = 0; c <= 0xFFFF; ++c)
            if (c != u' ' && AnsiUpperChar(Char(c)) == u' ')
                return false;
        return true;
    }();
    return only;
}

} // namespace

namespace {

size_t FindXMLTextProp(StringView text, StringView name) {
    // The first place where the text holds the name and =" without regard to case (upper case
    // unit by unit), with a blank (or the text start) before it, so "Left" never matches inside
    // "TextLeft". Compared in place: the text is not copied.
    String key = AnsiUpperCase(String(name));
    key += u"=\"";
    const size_t n = text.size();
    const size_t m = key.size();
    const bool plainBlank = OnlyBlankUppersToBlank();
    // Example: in `TextLeft="1" Left="2"`, the name "left" gives the key `LEFT="`. At 4 the unit
    // before is 't', so the match is at 13.
    for (size_t pos = 0; pos + m <= n; ++pos) {
        if (pos > 0) {
            const Char before = text[pos - 1];
            // If some other unit upper-cases to a blank, that unit also counts as a blank before a
            // name.
            if (before != u' ' && (plainBlank || AnsiUpperChar(before) != u' '))
                continue;
        }
        size_t j = 0;
        while (j < m && AnsiUpperChar(text[pos + j]) == key[j])
            ++j;
        if (j == m)
            return pos;
    }
    return String::npos;
}

} // namespace

String XMLTextProp(StringView text, StringView name) {
    const size_t pos = FindXMLTextProp(text, name);
    if (pos == String::npos)
        return String();
    // Skips the name and `="`. SetProp escapes quotes in values, so the next quote closes the
    // value, and without one the result is empty.
    const size_t start = pos + name.size() + 2;
    const size_t end = text.find(u'"', start);
    if (end == String::npos)
        return String();
    return XMLUnescapeText(text.substr(start, end - start));
}

bool XMLTextPropExists(StringView text, StringView name) {
    return FindXMLTextProp(text, name) != String::npos;
}

size_t TfrxXMLItem::FindProp(const String& name) const {
    return FindXMLTextProp(FText, name);
}

String TfrxXMLItem::GetProp(const String& name) const {
    return XMLTextProp(FText, name);
}

void TfrxXMLItem::SetProp(const String& name, const String& value) {
    size_t pos = FindProp(name);
    if (pos != String::npos) {
        // Erases the old pair through its closing quote, or to the end without one, keeping its
        // place so the properties keep their order.
        const size_t quote = FText.find(u'"', pos + name.size() + 2);
        FText.erase(pos, quote == String::npos ? String::npos : quote - pos + 1);
    } else {
        pos = FText.size();
    }
    String pair = name + u"=\"" + XMLEscapeText(value) + u"\"";
    // Example: on `A="1"`, SetProp("B", "x<y") appends ` B="x&#60;y"`; the blank is added only
    // when the text before does not already end in one.
    if (pos > 0 && FText[pos - 1] != u' ')
        pair.insert(0, 1, u' ');
    FText.insert(pos, pair);
}

bool TfrxXMLItem::PropExists(const String& name) const {
    return FindProp(name) != String::npos;
}

void TfrxXMLItem::DeleteProp(const String& name) {
    if (!PropExists(name))
        return;
    // Rewrites the pair as `name=""` in place, so its length is the name plus three units, plus
    // one for the blank after it.
    SetProp(name, String());
    const size_t pos = FindProp(name);
    // Example: `A="1" B="2"` becomes `A="" B="2"`, and erasing 1 + 4 units leaves `B="2"`.
    FText.erase(pos, std::min(FText.size() - pos, name.size() + 4));
}

void TfrxXMLItem::MarkUnloaded(TStream* source, bool sourceOldFormat, std::int64_t offset) {
    DestroyChildren();
    FSource = source;
    FSourceOldFormat = sourceOldFormat;
    FOffset = offset;
    // An unloadable, unloaded item fails PackableItem, so neither it nor any ancestor holding it
    // can be packed.
    FUnloadable = true;
    FLoaded = false;
}

} // namespace vgl
