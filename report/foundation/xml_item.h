#pragma once
// TfrxXMLItem: one node of the report engine's XML item tree.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/ustring.h"

namespace vgl {

class TStream;

/// One packed child (or deeper descendant) of a node: its depth below the node (1 for a child,
/// 2 for a grandchild, ...), its name and its attribute text. The views point into the node's
/// packed records and are valid until its children next change.
struct TfrxPackedRecord {
    int Depth = 0;
    StringView Name;
    StringView Text;
};

/// The unescaped value of attribute `name` in an attribute text, found as TfrxXMLItem::GetProp
/// finds it; the empty text when it is missing or unterminated.
String XMLTextProp(StringView text, StringView name);
/// Whether the attribute text has attribute `name` (as TfrxXMLItem::PropExists).
bool XMLTextPropExists(StringView text, StringView name);

/// A node: an element name, the raw attribute text of its start tag (values kept escaped), a
/// content Value (written, never read back) and owned children. Destroying a node destroys its
/// subtree and removes it from its parent's list. An unloadable node may have its children moved
/// out to a stream (its "source") and read back on demand; it is then not Loaded.
///
/// Packed children: a node may hold its subtree as records (name, attribute text and depth of
/// each descendant, in document order) in one block instead of a node object per descendant,
/// as the prepared-pages store keeps thousands of small objects per page. Such descendants have
/// nothing but a name and a text. Count and the packed accessors read the records as they are;
/// every other access to the children (Items, Find, Add, ...) first makes node objects of them
/// (Unpack), after which the node holds items as usual; Pack makes records of plain children
/// again. Writing gives the same bytes either way.
class TfrxXMLItem : public TObject {
public:
    TfrxXMLItem() = default;
    ~TfrxXMLItem() override;
    TfrxXMLItem(const TfrxXMLItem&) = delete;
    TfrxXMLItem& operator=(const TfrxXMLItem&) = delete;
    String ClassName() const override { return u"TfrxXMLItem"; }

    /// Destroys all children; an unloadable node becomes not loaded.
    void Clear();
    /// Appends a new child (with the given Name) and returns it; the parent owns it.
    TfrxXMLItem* Add();
    TfrxXMLItem* Add(const String& name);
    /// Takes `item` (a new node or one of another parent) as the last child. Adding a child to its
    /// own parent moves it to the end.
    virtual void AddItem(TfrxXMLItem* item);
    /// AddItem, then moves the item to `index`.
    void InsertItem(int index, TfrxXMLItem* item);
    /// Index of the first child whose Name equals `name` without regard to case; -1 when none.
    int Find(const String& name) const;
    /// That child, or a new child named `name` appended when there is none.
    TfrxXMLItem* FindItem(const String& name);
    int IndexOf(const TfrxXMLItem* item) const;
    /// The topmost ancestor (this node when it has no parent).
    TfrxXMLItem* Root();
    virtual void SetData(const String& name, const String& text, const String& value);

    /// The unescaped value of attribute `name` (whole-name match without regard to case); the
    /// empty text when it is missing or unterminated. Raises EConvertError for a malformed
    /// numeric reference in the value.
    String GetProp(const String& name) const;
    /// Replaces the attribute in place or appends it; the value is escaped.
    void SetProp(const String& name, const String& value);
    bool PropExists(const String& name) const;
    /// Removes the attribute with the one character after it (the separating blank).
    void DeleteProp(const String& name);
    String Prop(const String& name) const { return GetProp(name); }

    int Count() const;
    /// The child at `index` (children are unpacked first); raises EListError outside 0..Count-1.
    TfrxXMLItem* Items(int index) const;

    // ---- Packed children ----------------------------------------------------------------------
    /// Whether the children are held as packed records.
    bool IsPacked() const { return FPacked != nullptr; }
    /// Appends a packed descendant: at depth 1 a new last child, at depth d a new last child of the
    /// last record of depth d - 1. Children held as items are packed first; when they cannot be
    /// (an item with more than a name and a text), the new descendant is made a node object at the
    /// same place. EArgumentException for a depth below 1 or more than one below the last record.
    void AddPacked(int depth, StringView name, StringView text);
    /// AddPacked of the text that `write` appends to the String it is given (it adds only, and
    /// reads nothing there): where the record can be packed, the text is written in place. When
    /// `write` raises, nothing is added. Returns the text's length.
    template <class F> std::size_t AddPackedWritten(int depth, StringView name, F&& write) {
        if (String* units = BeginPackedRecord(depth, name)) {
            try {
                write(*units);
            } catch (...) {
                DropPackedRecord();
                throw;
            }
            return EndPackedRecord();
        }
        String text;
        write(text);
        AddPacked(depth, name, text);
        return text.size();
    }
    /// Makes packed records of the children when every descendant has only a name and a text (no
    /// content value, no children of its own unloaded or unloadable, no data); true when the
    /// children are packed afterwards (also for a node without children).
    bool Pack();
    /// Makes node objects of packed records (nothing for children that are items).
    void Unpack() const;
    /// Child `index` (0..Count-1) as a record, packed or not, without unpacking anything;
    /// EListError outside.
    TfrxPackedRecord ChildRecord(int index) const;
    /// Every packed record in document order (none when the children are items).
    std::vector<TfrxPackedRecord> PackedRecords() const;
    /// The packed record at `at` (0 for the first) into `record`, and `at` moved to the next one;
    /// false past the last record (or when the children are items). Walks the records without
    /// gathering them.
    bool NextPackedRecord(std::size_t& at, TfrxPackedRecord& record) const;
    /// Frees the children from `index` on (none for an index at or past Count; all from a
    /// negative one), packed or not.
    void DeleteItemsFrom(int index);
    /// Moves the children from `index` on to the end of `target`'s children, as items.
    void MoveItemsTo(int index, TfrxXMLItem& target);
    TfrxXMLItem* operator[](int index) const { return Items(index); }

    void* Data() const { return FData; }
    void SetData(void* data) { FData = data; }
    std::int64_t Offset() const { return FOffset; }
    void SetOffset(std::int64_t offset) { FOffset = offset; }
    bool Loaded() const { return FLoaded; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    const String& Name() const { return FName; }
    void SetName(const String& name) { FName = name; }
    TfrxXMLItem* Parent() const { return FParent; }
    const String& Text() const { return FText; }
    void SetText(const String& text) { FText = text; }
    bool Unloadable() const { return FUnloadable; }
    void SetUnloadable(bool value) { FUnloadable = value; }
    const String& Value() const { return FValue; }
    void SetValue(const String& value) { FValue = value; }

private:
    friend class TfrxXMLReader;
    friend class TfrxXMLWriter;
    friend class TfrxXMLDocument;

    void DestroyChildren();
    void RemoveChild(TfrxXMLItem* item);
    /// Packs the children when they are items and packable; false when they cannot be.
    bool PackChildren();
    // Position of the attribute name in FText (0-based), or npos.
    size_t FindProp(const String& name) const;
    // Marks the node unloaded with its children kept in `source` at `offset`.
    void MarkUnloaded(TStream* source, bool sourceOldFormat, std::int64_t offset);

    void* FData = nullptr;
    std::int64_t FOffset = 0;
    bool FLoaded = true;
    bool FModified = false;
    String FName;
    TfrxXMLItem* FParent = nullptr;
    String FText;
    bool FUnloadable = false;
    String FValue;
    // Owned children; mutable as reading them may unpack packed records first.
    mutable std::vector<TfrxXMLItem*> FItems;
    // The packed records: per record its depth, the name's length, the name, the text's length
    // (two units, low first) and the text; Tops holds where each child's record starts.
    struct TPacked {
        String Units;
        std::vector<std::uint32_t> Tops;
        int LastDepth = 0;
        // The record being written in place (AddPackedWritten): where it starts and its depth.
        std::size_t OpenAt = 0;
        int OpenDepth = 0;
        bool OpenedFirst = false; // the records were made for it
    };
    mutable std::unique_ptr<TPacked> FPacked;
    // The record AddPackedWritten writes in place: its head, with the text's length left open,
    // appended to the units returned (null when the record cannot be packed); its length filled
    // in; or the record taken away again.
    String* BeginPackedRecord(int depth, StringView name);
    std::size_t EndPackedRecord();
    void DropPackedRecord() noexcept;

    // Where an unloaded node's children live (owned by the document), and whether that stream
    // holds attribute text in the ANSI code page.
    TStream* FSource = nullptr;
    bool FSourceOldFormat = false;
};

} // namespace vgl
