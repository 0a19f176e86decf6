/*
 * Reads TrueType faces from a single font file or a collection, turns each face's table directory
 * into typed table objects, and packs a subset font that keeps only the used glyphs.
 * TrueTypeCollection::Initialize splits the bytes into faces that share one buffer, and LoadFont
 * or get_Item prepares the faces and picks one by name. PrepareFont must run before SharedCopy,
 * glyph queries or PackFont. PackFont rewrites glyph data, table layout and directory inside the
 * buffer, working on a private copy when the bytes are shared. It can run only once per face.
 */
#include "report/export/truetype_font.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <typeinfo>
#include <unordered_set>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

using H = TTF_Helpers;

// Report font names whose face carries another name in the file.
const std::vector<std::pair<String, String>>& NameMap() {
    // LoadFont looks names up here by exact equality. A mapped name replaces the wanted name
    // whole, so no bold or italic suffix is added to it.
    static const std::vector<std::pair<String, String>> map = {
        {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"MS Gothic"},
        {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", u"MS PGothic"},
        {u"\uFF2D\uFF33 \u660E\u671D", u"MS Mincho"},
        {u"\uFF2D\uFF33 \uFF30\u660E\u671D", u"MS PMincho"},
        {u"\u30E1\u30A4\u30EA\u30AA", u"Meiryo"},
        {u"Tahoma Bold", u"Tahoma Negreta"},
    };
    return map;
}

// Families whose files carry wrong table checksums; theirs are never verified.
bool IsChecksumExempt(StringView family) {
    // SameText compares without regard to case. The list is only consulted when the face's
    // checksum action asks for verification.
    static const std::vector<String> exempt = {u"EanGniv?", u"Roboto Cn"};
    return std::any_of(exempt.begin(), exempt.end(), [&](const String& e) { return SameText(e, family); });
}

// Chooses the table class by tag. An unknown tag stays a plain TrueTypeTable, which PrepareFont
// still loads and PackFont still moves and writes.
std::unique_ptr<TrueTypeTable> MakeTable(const TrueTypeTable& plain) {
    const auto is = [&](const char* tag) { return plain.HasTag(tag); };
    if (is("cmap"))
        return std::make_unique<CmapTableClass>(plain);
    if (is("head"))
        return std::make_unique<FontHeaderClass>(plain);
    if (is("glyf"))
        return std::make_unique<GlyphTableClass>(plain);
    if (is("GSUB"))
        return std::make_unique<GlyphSubstitutionClass>(plain);
    if (is("hhea"))
        return std::make_unique<HorizontalHeaderClass>(plain);
    if (is("hmtx"))
        return std::make_unique<HorizontalMetrixClass>(plain);
    if (is("loca"))
        return std::make_unique<IndexToLocationClass>(plain);
    if (is("kern"))
        return std::make_unique<KerningTableClass>(plain);
    if (is("name"))
        return std::make_unique<NameTableClass>(plain);
    if (is("post"))
        return std::make_unique<PostScriptClass>(plain);
    if (is("maxp"))
        return std::make_unique<MaximumProfileClass>(plain);
    if (is("OS/2"))
        return std::make_unique<OS2WindowsMetricsClass>(plain);
    if (is("prep"))
        return std::make_unique<PreProgramClass>(plain);
    return std::make_unique<TrueTypeTable>(plain);
}

// A table of the same kind with the same contents.
std::unique_ptr<TrueTypeTable> CopyTable(const TrueTypeTable& table) {
    // typeid gives the exact dynamic type, so a class derived from a listed one matches none of
    // the branches and ends in the exception. Every kind that MakeTable creates has a branch here.
    const std::type_info& kind = typeid(table);
    // The pointer argument only carries T; the table is copy-constructed as that class.
    const auto as = [&]<class T>(const T*) -> std::unique_ptr<TrueTypeTable> {
        return std::make_unique<T>(static_cast<const T&>(table));
    };
    if (kind == typeid(CmapTableClass))
        return as(static_cast<const CmapTableClass*>(nullptr));
    if (kind == typeid(FontHeaderClass))
        return as(static_cast<const FontHeaderClass*>(nullptr));
    if (kind == typeid(GlyphTableClass))
        return as(static_cast<const GlyphTableClass*>(nullptr));
    if (kind == typeid(GlyphSubstitutionClass))
        return as(static_cast<const GlyphSubstitutionClass*>(nullptr));
    if (kind == typeid(HorizontalHeaderClass))
        return as(static_cast<const HorizontalHeaderClass*>(nullptr));
    if (kind == typeid(HorizontalMetrixClass))
        return as(static_cast<const HorizontalMetrixClass*>(nullptr));
    if (kind == typeid(IndexToLocationClass))
        return as(static_cast<const IndexToLocationClass*>(nullptr));
    if (kind == typeid(NameTableClass))
        return as(static_cast<const NameTableClass*>(nullptr));
    if (kind == typeid(PostScriptClass))
        return as(static_cast<const PostScriptClass*>(nullptr));
    if (kind == typeid(MaximumProfileClass))
        return as(static_cast<const MaximumProfileClass*>(nullptr));
    if (kind == typeid(OS2WindowsMetricsClass))
        return as(static_cast<const OS2WindowsMetricsClass*>(nullptr));
    if (kind == typeid(PreProgramClass))
        return as(static_cast<const PreProgramClass*>(nullptr));
    if (kind == typeid(KerningTableClass)) {
        // The subtables are owned one by one.
        const auto& kern = static_cast<const KerningTableClass&>(table);
        // Built through the same plain-entry constructor MakeTable uses. The header and a fresh
        // copy of each subtable are then set, so the copy owns subtables separate from the
        // original's.
        auto copy = std::make_unique<KerningTableClass>(static_cast<const TrueTypeTable&>(kern));
        copy->kerning_table_header = kern.kerning_table_header;
        for (const auto& sub : kern.kerning_subtables_collection)
            copy->kerning_subtables_collection.push_back(std::make_unique<KerningSubtableClass>(*sub));
        return copy;
    }
    if (kind == typeid(TrueTypeTable))
        return std::make_unique<TrueTypeTable>(table);
    throw EInvalidOperation(u"Unknown table kind " + table.TagText());
}

} // namespace

// PrepareFont drops tables with these tags, so they never become table objects and never appear in
// a packed font.
const TTableSkipList& ExportSkipList() {
    static const TTableSkipList list = {
        {'E', 'B', 'L', 'C'}, {'E', 'B', 'D', 'T'}, {'h', 'd', 'm', 'x'}, {'V', 'D', 'M', 'X'}, {'D', 'S', 'I', 'G'}};
    return list;
}

// ---- TrueTypeFont --------------------------------------------------------------------------

TrueTypeFont::TrueTypeFont(std::shared_ptr<TFontBuffer> bgn, std::size_t font, ChecksumFaultAction action)
    : beginfile_ptr(std::move(bgn)), selector_ptr(font), checksum_action(action) {}

// Only the first call does any work. It reads the offset table at selector_ptr, makes a table
// object for every directory entry not in the skip list, and raises a format error on a repeated
// tag.
void TrueTypeFont::PrepareFont(const TTableSkipList& skip_list) {
    if (FPrepared)
        return;
    TFontBuffer& data = Data();
    // selector_ptr is 0 for a single font file and the face's offset inside a collection.
    dir.sfntversion = H::ReadUInt32(data, selector_ptr);
    dir.numTables = H::ReadUInt16(data, selector_ptr + 4);
    dir.searchRange = H::ReadUInt16(data, selector_ptr + 6);
    dir.entrySelector = H::ReadUInt16(data, selector_ptr + 8);
    dir.rangeShift = H::ReadUInt16(data, selector_ptr + 10);
    const std::size_t entries = selector_ptr + 12;
    // Confirms that all 16-byte directory entries lie inside the buffer before any of them is
    // read.
    H::Check(data, entries, 16 * std::size_t(dir.numTables));
    for (std::size_t i = 0; i < dir.numTables; ++i) {
        const TrueTypeTable plain(std::span<const std::uint8_t, 16>(data.data() + entries + 16 * i, 16));
        if (std::find(skip_list.begin(), skip_list.end(), plain.entry.tag) != skip_list.end())
            continue;
        // A tag occurs once in a face; repeats would multiply what the tables read.
        for (const auto& t : ListOfTables)
            if (t->entry.tag == plain.entry.tag)
                H::RaiseFormatError();
        ListOfTables.push_back(MakeTable(plain));
    }
    // Counts only the kept tables, so the directory PackFont writes matches ListOfTables.
    dir.numTables = std::uint16_t(ListOfTables.size());

    // These are non-owning aliases into ListOfTables and stay valid only while the list holds its
    // tables.
    for (auto& t : ListOfTables) {
        TrueTypeTable* p = t.get();
        if (auto* x = dynamic_cast<CmapTableClass*>(p))
            cmap_table = x;
        else if (auto* x = dynamic_cast<FontHeaderClass*>(p))
            font_header = x;
        else if (auto* x = dynamic_cast<GlyphTableClass*>(p))
            glyph_table = x;
        else if (auto* x = dynamic_cast<GlyphSubstitutionClass*>(p))
            gsub_table = x;
        else if (auto* x = dynamic_cast<HorizontalHeaderClass*>(p))
            horizontal_header = x;
        else if (auto* x = dynamic_cast<HorizontalMetrixClass*>(p))
            horizontal_metrix_table = x;
        else if (auto* x = dynamic_cast<IndexToLocationClass*>(p))
            index_to_location = x;
        else if (auto* x = dynamic_cast<KerningTableClass*>(p))
            kerning_table = x;
        else if (auto* x = dynamic_cast<NameTableClass*>(p))
            name_table = x;
        else if (auto* x = dynamic_cast<PostScriptClass*>(p))
            postscript = x;
        else if (auto* x = dynamic_cast<MaximumProfileClass*>(p))
            profile = x;
        else if (auto* x = dynamic_cast<OS2WindowsMetricsClass*>(p))
            windows_metrix = x;
        else if (auto* x = dynamic_cast<PreProgramClass*>(p))
            preprogram_table = x;
    }
    // head and hhea first: loca needs head's format and hmtx hhea's metric count.
    if (font_header)
        font_header->LoadHead(data);
    if (horizontal_header)
        horizontal_header->Load(data);
    for (auto& t : ListOfTables) {
        TrueTypeTable* p = t.get();
        if (p == font_header || p == horizontal_header)
            continue;
        // Loading loca needs head, and loading hmtx needs hhea's metric count, so a face missing
        // either is rejected here.
        if (p == index_to_location) {
            if (!font_header)
                H::RaiseFormatError();
            index_to_location->LoadIndexToLocation(data, *font_header);
        } else if (p == horizontal_metrix_table) {
            if (!horizontal_header)
                H::RaiseFormatError();
            horizontal_metrix_table->NumberOfMetrics = horizontal_header->horizontal_header.numberOfHMetrics;
            horizontal_metrix_table->Load(data);
        } else {
            // Every other table, including unknown ones, loads from its own directory entry in
            // directory order.
            p->Load(data);
        }
    }
    // The flag is set before verification, so if VerifyChecksums throws, a second call returns
    // early and does not verify again.
    FPrepared = true;
    // FamilyName needs the name table, which is loaded by this point. Faces made by
    // TrueTypeCollection::Initialize use IgnoreChecksum, so they skip this step.
    if (checksum_action != ChecksumFaultAction_IgnoreChecksum && !IsChecksumExempt(FamilyName()))
        VerifyChecksums();
}

// The copy shares the same byte buffer but holds its own copies of every table object, so glyph
// lists and table entries can change independently.
std::unique_ptr<TrueTypeFont> TrueTypeFont::SharedCopy() const {
    if (!FPrepared)
        throw EInvalidOperation(u"Font is not prepared");
    if (FPacked)
        throw EInvalidOperation(u"Font is already packed");
    auto copy = std::make_unique<TrueTypeFont>(beginfile_ptr, selector_ptr, checksum_action);
    copy->dir = dir;
    copy->ListOfUsedGlyphs = ListOfUsedGlyphs;
    copy->GlyphWidths = GlyphWidths;
    copy->Indices = Indices;
    copy->Glyphs = Glyphs;
    copy->FSubstitutionName = FSubstitutionName;
    copy->ListOfTables.reserve(ListOfTables.size());
    for (const auto& t : ListOfTables)
        copy->ListOfTables.push_back(CopyTable(*t));
    // The copy's named tables are the copies of this face's.
    const auto same = [&]<class T>(T* mine, T*& theirs) {
        theirs = nullptr;
        for (std::size_t i = 0; i < ListOfTables.size(); ++i)
            if (ListOfTables[i].get() == mine)
                theirs = static_cast<T*>(copy->ListOfTables[i].get());
    };
    same(cmap_table, copy->cmap_table);
    same(font_header, copy->font_header);
    same(glyph_table, copy->glyph_table);
    same(gsub_table, copy->gsub_table);
    same(horizontal_header, copy->horizontal_header);
    same(horizontal_metrix_table, copy->horizontal_metrix_table);
    same(index_to_location, copy->index_to_location);
    same(kerning_table, copy->kerning_table);
    same(name_table, copy->name_table);
    same(postscript, copy->postscript);
    same(profile, copy->profile);
    same(windows_metrix, copy->windows_metrix);
    same(preprogram_table, copy->preprogram_table);
    // Marking the copy prepared keeps its PrepareFont from reading the directory again into an
    // already filled list.
    copy->FPrepared = true;
    // Both faces are flagged, so whichever one packs first clones the buffer before writing into
    // it.
    copy->FSharesData = true;
    FGaveCopies = true;
    return copy;
}

// A mismatch throws only under ChecksumFaultAction_ThrowException; under any other action it is
// passed over.
void TrueTypeFont::VerifyChecksums() {
    for (const auto& t : ListOfTables) {
        const std::uint32_t sum = TableChecksum(Data(), t->entry.offset, t->entry.length);
        if (sum == t->entry.checkSum)
            continue;
        // The message gives the computed sum first and then the stored one.
        const Exception error(u"Table ID \"" + t->TagText() + u"\" checksum error." + UIntToStr(sum) + u" " +
                              UIntToStr(t->entry.checkSum));
        if (checksum_action == ChecksumFaultAction_ThrowException)
            throw error;
    }
}

// Keeps the first occurrence; the linear search makes each add proportional to the list's length.
void TrueTypeFont::AddCharacterToKeepList(std::uint32_t ch) {
    if (std::find(ListOfUsedGlyphs.begin(), ListOfUsedGlyphs.end(), ch) == ListOfUsedGlyphs.end())
        ListOfUsedGlyphs.push_back(ch);
}

// Converts font units to thousandths of an em: 1024 units at unitsPerEm 2048 give 500. The 64-bit
// product keeps large widths from overflowing before the division.
int TrueTypeFont::ScaledWidth(int units) const {
    if (!font_header)
        H::RaiseFormatError();
    return int(std::int64_t(units) * 1000 / font_header->font_header.unitsPerEm);
}

int TrueTypeFont::AdvanceWidth(std::uint32_t glyph) const {
    if (!horizontal_metrix_table)
        H::RaiseFormatError();
    return ScaledWidth(horizontal_metrix_table->GetItem(glyph).advanceWidth);
}

// Uses the OS/2 average character width, or 0 when the face has no OS/2 table.
int TrueTypeFont::AverageWidth() const {
    return ScaledWidth(windows_metrix ? windows_metrix->GetAvgCharWidth() : 0);
}

// Indices and GlyphWidths grow together, so position i of each describes the same glyph.
void TrueTypeFont::AddGlyph(std::uint32_t glyph, int width, std::vector<bool>& present) {
    present[glyph] = true;
    Indices.push_back(glyph);
    GlyphWidths.push_back(width);
}

// Walks a composite glyph's components depth first and adds each one before its parent, so every
// component appears in Indices earlier than the glyph that uses it. An empty glyph has nothing to
// walk.
void TrueTypeFont::AddComponents(std::uint32_t glyph, int depth, std::vector<bool>& present) {
    if (depth > MaxComponentDepth)
        H::RaiseFormatError();
    std::uint32_t location = 0;
    const std::uint32_t length = index_to_location->GetGlyph(glyph, *font_header, location);
    if (length == 0)
        return;
    for (std::uint16_t component : glyph_table->CheckGlyph(Data(), location, length)) {
        if (component + std::size_t(1) >= present.size())
            H::RaiseFormatError();
        // A component shared by several glyphs is added only once.
        if (present[component])
            continue;
        AddComponents(component, depth + 1, present);
        // The recursion adds only the component's own descendants, so finding it marked afterwards
        // means it was reached through itself.
        if (present[component])
            H::RaiseFormatError(); // the component contains itself
        // A component past numberOfHMetrics gets the average width rather than an advance width.
        const bool hasMetric = horizontal_header && component < horizontal_header->horizontal_header.numberOfHMetrics;
        AddGlyph(component, hasMetric ? AdvanceWidth(component) : AverageWidth(), present);
    }
}

// Rebuilds Indices and GlyphWidths from scratch. With uniscribe the entries are glyph ids;
// otherwise they are character codes mapped through cmap after truncation to 16 bits, and glyph 0
// is used when there is no cmap. The two unnamed flags are ignored.
void TrueTypeFont::BuildGlyphIndexList(const std::vector<std::uint32_t>& used_glyphs, bool uniscribe, bool, bool,
                                       bool use_kerning) {
    if (!font_header || !index_to_location)
        H::RaiseFormatError();
    if (!glyph_table)
        throw Exception(u"Glyph table not found");
    Indices.clear();
    GlyphWidths.clear();
    std::vector<bool> present(index_to_location->Count(*font_header));
    const auto glyphOf = [&](std::uint32_t entry) -> std::uint32_t {
        if (uniscribe)
            return entry;
        return cmap_table ? cmap_table->GetGlyphIndex(std::uint16_t(entry)) : 0;
    };
    for (std::size_t i = 0; i < used_glyphs.size(); ++i) {
        const std::uint32_t glyph = glyphOf(used_glyphs[i]);
        // A glyph needs both its own loca entry and the next one, which bounds its length, so its
        // id must be below Count − 1.
        if (std::size_t(glyph) + 1 >= present.size())
            H::RaiseFormatError(); // no such glyph in the face
        int kern = 0;
        // The pair key puts the next glyph in the high 16 bits: next glyph 5 after glyph 3 gives
        // 0x50003. A scaled kern of 20 turns an advance of 600 into 580.
        if (use_kerning && kerning_table && i + 1 < used_glyphs.size())
            kern = ScaledWidth(kerning_table->get_Item((glyphOf(used_glyphs[i + 1]) << 16) + glyph));
        std::uint32_t location = 0;
        const std::uint32_t length = index_to_location->GetGlyph(glyph, *font_header, location);
        // A glyph is added only once, so its width carries the kern of the first pair it was seen
        // in.
        if (present[glyph])
            continue;
        if (length != 0) {
            AddComponents(glyph, 0, present);
            AddGlyph(glyph, AdvanceWidth(glyph) - kern, present);
        } else {
            // An empty glyph has no components to walk. A nonzero location takes its advance
            // width, and location 0 falls back to the average width.
            int width = used_glyphs[i] == 1639 ? 0 : location != 0 ? AdvanceWidth(glyph) : AverageWidth();
            AddGlyph(glyph, width - kern, present);
        }
    }
}

// Linear search; an id not in Indices gives 0, the same result as a listed glyph of width 0.
int TrueTypeFont::get_GlyphWidth(std::uint32_t glph) const {
    for (std::size_t i = 0; i < Indices.size(); ++i)
        if (Indices[i] == glph)
            return GlyphWidths[i];
    return 0;
}

const TTrueTypeGlyph& TrueTypeFont::ParseSingleGlyph(std::uint32_t glyph) {
    if (!FPrepared || !font_header || !index_to_location)
        H::RaiseFormatError();
    if (!glyph_table)
        throw Exception(u"Glyph table not found");
    std::uint32_t location = 0;
    const std::uint32_t length = index_to_location->GetGlyph(glyph, *font_header, location);
    TTrueTypeGlyph parsed = glyph_table->ParseGlyph(Data(), location, length);
    parsed.Index = glyph;
    // The parsed glyph replaces any earlier entry stored for the same id.
    return Glyphs[glyph] = std::move(parsed);
}

const TTrueTypeGlyph& TrueTypeFont::get_Glyph(std::uint32_t glyph) {
    if (const auto found = Glyphs.find(glyph); found != Glyphs.end())
        return found->second;
    return ParseSingleGlyph(glyph);
}

// Replaces the list with the given ids in first-seen order and drops repeats.
void TrueTypeFont::set_UsedGlyphs(const std::vector<std::uint32_t>& glyphs) {
    ListOfUsedGlyphs.clear();
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t glyph : glyphs)
        if (seen.insert(glyph).second)
            ListOfUsedGlyphs.push_back(glyph);
}

// Reads name ID 1 here, ID 6 in PostScriptName and ID 4 in FullName; all three return an empty
// string without a name table.
String TrueTypeFont::FamilyName() const {
    return name_table ? name_table->get_Item(Data(), 1) : String();
}

String TrueTypeFont::PostScriptName() const {
    return name_table ? name_table->get_Item(Data(), 6) : String();
}

String TrueTypeFont::FullName() const {
    return name_table ? name_table->get_Item(Data(), 4) : String();
}

// Throws when the face is not prepared or is already packed. FPacked is set before any step, so a
// call that throws partway still blocks a second attempt.
std::vector<std::uint8_t> TrueTypeFont::PackFont() {
    if (!FPrepared)
        throw EInvalidOperation(u"Font is not prepared");
    if (FPacked)
        throw EInvalidOperation(u"Font is already packed");
    FPacked = true;
    if (FSharesData || FGaveCopies) {
        // The subset is assembled in the bytes: in a copy of them when other faces read them.
        beginfile_ptr = std::make_shared<TFontBuffer>(*beginfile_ptr);
        FSharesData = false;
    }
    TFontBuffer& data = Data();

    // 1. The tables in the order of their data in the source file.
    std::vector<TrueTypeTable*> order;
    for (auto& t : ListOfTables)
        order.push_back(t.get());
    // The stable sort keeps directory order among tables with equal offsets.
    std::stable_sort(order.begin(), order.end(),
                     [](const TrueTypeTable* a, const TrueTypeTable* b) { return a->entry.offset < b->entry.offset; });

    // 2. Glyph data: the kept glyphs end to end in ascending id order, the others empty.
    std::sort(ListOfUsedGlyphs.begin(), ListOfUsedGlyphs.end());
    // uniscribe is true here, so ListOfUsedGlyphs is read as glyph ids. Components of composite
    // glyphs are added to Indices as well.
    BuildGlyphIndexList(ListOfUsedGlyphs, true, true, true, true);
    // The glyphs and their locations are rewritten in place: a table sharing those bytes (only a
    // damaged file has one) would change with them.
    const auto overlap = [](const TableEntry& a, const TableEntry& b) {
        // Compares half-open byte ranges in 64 bits, so the sums cannot wrap, and an empty range
        // never overlaps. Offset 100 with length 50 overlaps offset 140 with length 10, because
        // 100 < 150 and 140 < 150.
        return a.length != 0 && b.length != 0 && std::uint64_t(a.offset) < std::uint64_t(b.offset) + b.length &&
               std::uint64_t(b.offset) < std::uint64_t(a.offset) + a.length;
    };
    for (const TrueTypeTable* rewritten :
         {static_cast<const TrueTypeTable*>(glyph_table), static_cast<const TrueTypeTable*>(index_to_location)})
        for (const TrueTypeTable* t : order)
            if (t != rewritten && overlap(t->entry, rewritten->entry))
                H::RaiseFormatError();
    std::vector<std::uint32_t> kept = Indices;
    std::sort(kept.begin(), kept.end());
    const int format = font_header->font_header.indexToLocFormat;
    if (format != 0 && format != 1)
        throw Exception(u"Unknown IndexToLoc value");
    const std::size_t entries = index_to_location->Count(*font_header);
    std::vector<std::uint32_t> loca(entries, 0);
    std::vector<std::uint8_t> glyphs;
    std::size_t next = 0;
    for (std::uint32_t glyph : kept) {
        std::uint32_t location = 0;
        const std::uint32_t length = index_to_location->GetGlyph(glyph, *font_header, location);
        H::Check(data, H::Increment(glyph_table->entry.offset, location), length);
        if (std::size_t(location) + length > glyph_table->entry.length)
            H::RaiseFormatError();
        // Every id up to and including this glyph takes the current end of the new data, so
        // skipped ids get zero length. With kept {0, 3}, glyph 0 of 40 bytes gives loca[0] = 0,
        // and glyph 3 of 60 bytes then gives loca[1..3] = 40 and ends at 100.
        for (; next <= glyph; ++next)
            loca[next] = std::uint32_t(glyphs.size());
        glyphs.insert(glyphs.end(), data.begin() + std::ptrdiff_t(glyph_table->entry.offset + location),
                      data.begin() + std::ptrdiff_t(glyph_table->entry.offset + location + length));
    }
    // The entries after the last kept glyph take the final end, 100 in that example, which closes
    // the last glyph.
    for (; next < entries; ++next)
        loca[next] = std::uint32_t(glyphs.size());
    // The kept glyphs are written over the start of the old table, never past it; a short loca
    // holds offsets / 2 in 16 bits.
    if (glyphs.size() > glyph_table->entry.length || (format == 0 && glyphs.size() > 0x1FFFE))
        H::RaiseFormatError();
    // The new glyph data overwrites the old table's start. loca keeps its size, since the entry
    // count is unchanged, and is rewritten in place.
    std::copy(glyphs.begin(), glyphs.end(), data.begin() + std::ptrdiff_t(glyph_table->entry.offset));
    glyph_table->entry.length = std::uint32_t(glyphs.size());
    for (std::size_t i = 0; i < entries; ++i) {
        if (format == 0)
            H::WriteUInt16(data, index_to_location->entry.offset + 2 * i, std::uint16_t(loca[i] / 2));
        else
            H::WriteUInt32(data, index_to_location->entry.offset + 4 * i, loca[i]);
    }

    // 3. Each table moves to the running offset, in source order. A table may only land where no
    // table still to be moved has its data.
    const std::size_t count = order.size();
    // The first table lands after the 12-byte offset table and the 16-byte directory entries. For
    // 10 tables that is 172; 12 + 16 × count is always a multiple of 4.
    std::size_t offset = 12 + 16 * count;
    for (std::size_t i = 0; i < count; ++i) {
        if (offset % 4 != 0)
            throw Exception(u"Align error");
        const std::size_t written = order[i]->SavedLength();
        // The end rounds the written length up to a multiple of 4: 13 bytes at offset 172 end at
        // 188.
        const std::size_t end = H::Increment(offset, H::Increment(written, (4 - written % 4) % 4));
        // Tables move toward the start of the same buffer in source order. A later table whose
        // data still begins before this end would be overwritten before it is moved.
        for (std::size_t j = i + 1; j < count; ++j)
            if (order[j]->entry.length != 0 && order[j]->entry.offset < end)
                H::RaiseFormatError();
        offset = order[i]->Save(data, offset);
    }
    // The buffer grows when the new layout ends past its current size.
    if (data.size() < offset)
        data.resize(offset);

    // 4. Offset table and directory sorted by tag, every checksum taken anew.
    for (TrueTypeTable* t : order)
        t->entry.checkSum = TableChecksum(data, t->entry.offset, t->entry.length);
    std::sort(order.begin(), order.end(), [](const TrueTypeTable* a, const TrueTypeTable* b) {
        // Orders tags bytewise, as the directory's binary search expects.
        return std::memcmp(a->entry.tag.data(), b->entry.tag.data(), 4) < 0;
    });
    int selector = 0;
    // Finds the largest power of two not above count: for 10 tables the selector becomes 3,
    // searchRange 16 << 3 = 128 and rangeShift 160 − 128 = 32. For one table they are 0, 16 and 0.
    while ((2u << selector) <= count)
        ++selector;
    const std::uint16_t searchRange = std::uint16_t(count == 0 ? 0 : 16u << selector);
    // The packed font is standalone, so its offset table goes at byte 0 even for a face taken from
    // a collection; selector_ptr follows it there.
    H::WriteUInt32(data, 0, dir.sfntversion);
    H::WriteUInt16(data, 4, std::uint16_t(count));
    H::WriteUInt16(data, 6, searchRange);
    H::WriteUInt16(data, 8, std::uint16_t(count == 0 ? 0 : selector));
    H::WriteUInt16(data, 10, std::uint16_t(16 * count - searchRange));
    std::size_t at = 12;
    // Each call writes one 16-byte entry and returns the next position.
    for (const TrueTypeTable* t : order)
        at = t->StoreDescriptor(data, at);
    dir.numTables = std::uint16_t(count);
    selector_ptr = 0;

    // 5. The whole file sums to B1B0AFBA with the head's adjustment.
    font_header->SaveFontHeader(data, 0xB1B0AFBAu - TableChecksum(data, 0, offset));
    // Only the bytes up to the last table's end are returned, even when the buffer is longer.
    return std::vector<std::uint8_t>(data.begin(), data.begin() + std::ptrdiff_t(offset));
}

// ---- TrueTypeCollection --------------------------------------------------------------------

void TrueTypeCollection::Initialize(std::span<const std::uint8_t> FD) {
    // All faces share one copy of the bytes, and any earlier faces are dropped first.
    fonts_collection.clear();
    auto data = std::make_shared<TFontBuffer>(FD.begin(), FD.end());
    const std::uint32_t tag = H::ReadUInt32(*data, 0);
    // Faces made here never verify checksums. An "OTTO" file leaves the collection empty, so
    // LoadFont then returns nullptr.
    if (tag == 0x00010000) {
        fonts_collection.push_back(std::make_unique<TrueTypeFont>(data, 0, ChecksumFaultAction_IgnoreChecksum));
    } else if (tag == 0x74746366) { // "ttcf"
        const std::uint32_t version = H::ReadUInt32(*data, 4);
        if (version != 0x00010000 && version != 0x00020000)
            throw Exception(u"Unknown font collection version");
        // The face count is bounded before any face offset is read.
        const std::uint32_t faces = H::ReadUInt32(*data, 8);
        if (faces > std::uint32_t(MaxFontFaces))
            H::RaiseFormatError();
        for (std::uint32_t i = 0; i < faces; ++i)
            fonts_collection.push_back(std::make_unique<TrueTypeFont>(data, H::ReadUInt32(*data, 12 + 4 * i),
                                                                      ChecksumFaultAction_IgnoreChecksum));
    } else if (tag != 0x4F54544F) { // "OTTO" makes no face
        H::RaiseFormatError();
    }
}

// Without a mapping, the suffixes are added in order: "Arial" with bold and italic is looked for
// as "Arial Bold Italic". Faces are prepared one by one until a match, so the faces after it stay
// unprepared.
TrueTypeFont* TrueTypeCollection::LoadFont(StringView name, bool bold, bool italic) {
    if (fonts_collection.empty())
        return nullptr;
    const TTableSkipList& skip = ExportSkipList();
    String wanted(name);
    const auto& map = NameMap();
    const auto mapped = std::find_if(map.begin(), map.end(), [&](const auto& pair) { return pair.first == name; });
    if (mapped != map.end()) {
        wanted = mapped->second;
    } else {
        if (bold)
            wanted += u" Bold";
        if (italic)
            wanted += u" Italic";
    }
    String probe;
    for (auto& face : fonts_collection) {
        face->PrepareFont(skip);
        if (!face->name_table) {
            probe.clear();
            continue;
        }
        String found;
        // probe carries the previous lookup's result into the next call; it is cleared for a face
        // that has no name table.
        face->name_table->IsHasFontName(face->Data(), 4, probe, found);
        probe = found;
        if (probe == wanted)
            return face.get();
        face->name_table->IsHasFontName(face->Data(), 1, probe, found);
        probe = found;
        if (probe == wanted)
            return face.get();
    }
    // With no match the first face is returned anyway, with FSubstitutionName recording the wanted
    // name and the face's full name.
    TrueTypeFont& first = *fonts_collection.front();
    first.FSubstitutionName = wanted + u" - " + first.FullName();
    return &first;
}

std::vector<std::uint8_t> TrueTypeCollection::PackFont(TrueTypeFont& ttf,
                                                       const std::vector<std::uint32_t>& UsedAlphabet) {
    // Repeated entries are skipped. Since PackFont runs once per face, this call also works only
    // once for a given face.
    for (std::uint32_t glyph : UsedAlphabet)
        ttf.AddCharacterToKeepList(glyph);
    return ttf.PackFont();
}

// Prepares faces in order and compares family names exactly, with case; it throws when no face
// matches.
TrueTypeFont& TrueTypeCollection::get_Item(StringView FamilyName) {
    for (auto& face : fonts_collection) {
        face->PrepareFont(ExportSkipList());
        if (face->FamilyName() == FamilyName)
            return *face;
    }
    throw Exception(u"Font not found in collection");
}

} // namespace vgl
