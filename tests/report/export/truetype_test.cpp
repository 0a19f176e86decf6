// TrueType reader and subsetter: byte fixtures for the table readers and their errors, subsets
// of the label faces checked by fontTools and FreeType, and the fixtures of data/make_fixtures.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "platform/graphics/font_face.h"
#include "report/export/truetype_font.h"
#include "tests/report/export/font_test_support.h"
#include "tests/support/rows.h"

using namespace vgl;
using namespace vgl::test;

namespace {

// Runs the action and gives the text of a project Exception it raises, or "no error" when it
// returns normally; an exception of any other type is not caught here and fails the calling test.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

// The prepared single face of a font file.
struct Face {
    // Checksums are ignored by default, so fixtures whose directory sums were never computed still
    // load; the error-text rows pass the other actions explicitly.
    explicit Face(const Bytes& bytes, ChecksumFaultAction action = ChecksumFaultAction_IgnoreChecksum)
        : Font(std::make_shared<TFontBuffer>(bytes), 0, action) {
        // Preparing in the constructor means every test that builds a Face sees the tables already
        // read, and a faulty font raises here, which is what Prepare relies on.
        Font.PrepareFont(ExportSkipList());
    }
    TrueTypeFont Font;
};

// Builds a composite glyph record: a header with numberOfContours -1 and a zero bounding box, then
// one component per pair, with zero bytes standing in for the arguments and the transform.
Bytes CompositeGlyph(std::vector<std::pair<unsigned, unsigned>> componentsWithFlags) {
    Bytes g;
    Put16(g, 0xFFFF); // numberOfContours -1
    // Ten bytes are the two-byte contour count plus the four 16-bit bounding box values.
    g.resize(10, 0);
    for (std::size_t i = 0; i < componentsWithFlags.size(); ++i) {
        auto [glyph, flags] = componentsWithFlags[i];
        // MORE_COMPONENTS is set on every component but the last, so a reader stops after the
        // final pair whatever flags the caller passed.
        if (i + 1 < componentsWithFlags.size())
            flags |= 1 << 5; // MORE_COMPONENTS
        Put16(g, flags);
        Put16(g, glyph);
        // Arguments take 4 bytes when bit 0 (words) is set, else 2; then a scale adds 2 (bit 3),
        // an x and y scale 4 (bit 6) or a 2x2 matrix 8 (bit 7), tested in that order. Example:
        // flags 1|8 give 4 + 2 bytes after the flags and glyph id.
        g.resize(g.size() + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0), 0);
    }
    return g;
}

// Builds a format 0 name table with one Windows record per entry, all strings stored as UTF-16
// code units after the records in the order given.
Bytes NameTable(const std::vector<std::pair<int, std::u16string>>& records) {
    Bytes t, strings;
    Put16(t, 0);
    Put16(t, unsigned(records.size()));
    // The string storage starts after the 6-byte header and the 12-byte records; for three records
    // that is 6 + 36 = 42.
    Put16(t, unsigned(6 + 12 * records.size()));
    for (const auto& [id, text] : records) {
        // Platform 3, encoding 1 and language 0x409 are Windows, Unicode BMP and US English in the
        // name table standard.
        Put16(t, 3);
        Put16(t, 1);
        Put16(t, 0x409);
        Put16(t, unsigned(id));
        // Length is in bytes, two per UTF-16 unit, and the offset is relative to the start of the
        // string storage, which grows as each text is appended.
        Put16(t, unsigned(2 * text.size()));
        Put16(t, unsigned(strings.size()));
        for (char16_t c : text)
            Put16(strings, c);
    }
    t.insert(t.end(), strings.begin(), strings.end());
    return t;
}

// Builds a cmap with a single Windows Unicode BMP encoding record whose subtable has only its
// format word and ten zero bytes, enough for the reader to branch on the format.
Bytes CmapOfFormat(unsigned format) {
    Bytes t;
    Put16(t, 0);
    Put16(t, 1);
    Put16(t, 3);
    Put16(t, 1);
    // The subtable starts at 12: the 4-byte cmap header plus one 8-byte encoding record.
    Put32(t, 12);
    Put16(t, format);
    t.resize(t.size() + 10, 0);
    return t;
}

} // namespace

TEST(TrueTypeTables, ReadersOverByteFixtures) {
    // Short loca: the word 16 stands for byte 32 of glyf.
    {
        Face f(BuildFont(MinimalTables({SimpleGlyph(32), SimpleGlyph(12)}, 2)));
        std::uint32_t location = 0;
        // GetGlyph returns the length and writes the byte offset; with short loca the stored word
        // is the offset halved, so 16 means byte 32, just after the 32-byte glyph 0.
        EXPECT_EQ(12u, f.Font.index_to_location->GetGlyph(1, *f.Font.font_header, location));
        EXPECT_EQ(32u, location);
        EXPECT_EQ(16, f.Font.index_to_location->ShortIndexToLocation[1]);
    }
    // Long loca: a glyph longer than 64 KiB keeps its full length.
    {
        Face f(BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(70000)}, 2, 1)));
        std::uint32_t location = 0;
        EXPECT_EQ(70000u, f.Font.index_to_location->GetGlyph(1, *f.Font.font_header, location));
    }
    // A composite with word arguments and a scale, then byte arguments: both ids, and the
    // record is read to its end (a byte less fails).
    {
        // The first component uses word arguments and a scale, the second byte arguments;
        // MORE_COMPONENTS is added to the first by CompositeGlyph.
        const Bytes composite = CompositeGlyph({{1, 1 | 8}, {2, 0}});
        // Header 10, then flags 2 and glyph id 2 for each component, plus 4 + 2 argument and scale
        // bytes for the first and 2 argument bytes for the second: 26 bytes.
        EXPECT_EQ(10u + 4 + 4 + 2 + 4 + 2, composite.size());
        Face f(BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(12), SimpleGlyph(12), composite}, 4)));
        std::uint32_t location = 0;
        const std::uint32_t length = f.Font.index_to_location->GetGlyph(3, *f.Font.font_header, location);
        // CheckGlyph walks the component chain and returns the referenced glyph ids; given one
        // byte less than the record, reading the last argument runs past the end and raises.
        EXPECT_EQ((std::vector<std::uint16_t>{1, 2}), f.Font.glyph_table->CheckGlyph(f.Font.Data(), location, length));
        EXPECT_EQ("TrueType font format error",
                  Message([&] { f.Font.glyph_table->CheckGlyph(f.Font.Data(), location, length - 1); }));
    }
    // hmtx beyond numberOfHMetrics gives the last entry.
    {
        Face f(BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(12), SimpleGlyph(12)}, 2)));
        // Index 2 and index 500 are both at or past the end of the long metrics, and both report
        // the advance of the last stored entry.
        EXPECT_EQ(200, f.Font.horizontal_metrix_table->GetItem(2).advanceWidth);
        EXPECT_EQ(200, f.Font.horizontal_metrix_table->GetItem(500).advanceWidth);
    }
    // Name probes: the first record for an empty probe, the matching one otherwise, the last one
    // when none matches.
    {
        auto tables = MinimalTables({SimpleGlyph(12)}, 1);
        // Two records share name id 4 so the probe has to choose between them; the id 1 record is
        // the family name.
        tables["name"] = NameTable({{4, u"Gothic Regular"}, {4, u"\u30B4\u30B7\u30C3\u30AF"}, {1, u"Gothic"}});
        Face f(BuildFont(tables));
        const NameTableClass& name = *f.Font.name_table;
        String found;
        // An empty probe accepts the first record of the id.
        EXPECT_TRUE(name.IsHasFontName(f.Font.Data(), 4, u"", found));
        EXPECT_EQ(u"Gothic Regular", found);
        EXPECT_TRUE(name.IsHasFontName(f.Font.Data(), 4, u"\u30B4\u30B7\u30C3\u30AF", found));
        EXPECT_EQ(u"\u30B4\u30B7\u30C3\u30AF", found);
        // The match ignores letter case: this probe differs from the stored text only in case and
        // is still found.
        EXPECT_TRUE(name.IsHasFontName(f.Font.Data(), 4, u"gothic REGULAR", found));
        // With no match the call returns false but still leaves the text of the last id 4 record
        // in `found`.
        EXPECT_FALSE(name.IsHasFontName(f.Font.Data(), 4, u"Other", found));
        EXPECT_EQ(u"\u30B4\u30B7\u30C3\u30AF", found);
        EXPECT_EQ(u"Gothic", f.Font.FamilyName());
        // The table has no id 6 record, the PostScript name id in the name table standard, so the
        // name is empty.
        EXPECT_EQ(u"", f.Font.PostScriptName());
    }
}

// Broken fonts and the texts of the errors they raise.
using TFontAction = std::function<void()>;

// Puts `bytes` in place of (or next to) the tables of a two-glyph font, for the faults that lie in
// a single table.
Bytes WithTable(const char* tag, Bytes bytes) {
    auto tables = MinimalTables({SimpleGlyph(12), SimpleGlyph(12)}, 2);
    tables[tag] = std::move(bytes);
    return BuildFont(tables);
}

// The bytes are captured by value so the action can be built before the test body and run inside
// Message.
TFontAction Prepare(Bytes bytes, ChecksumFaultAction action = ChecksumFaultAction_IgnoreChecksum) {
    return [bytes, action] { Face f(bytes, action); };
}

// Initialize alone classifies the data, so these actions test only the collection header checks.
TFontAction Collection(Bytes bytes) {
    return [bytes] {
        TrueTypeCollection c;
        c.Initialize(bytes);
    };
}

// A font of two glyphs with the stored sum of glyf, the first entry, off by one.
Bytes BadChecksum() {
    Bytes font = BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(12)}, 2));
    // The table directory starts after the 12-byte offset table, and each 16-byte record begins
    // with the 4-byte tag then the 4-byte checksum; byte 12 + 4 + 3 is the last, least significant
    // byte of the first record's checksum, so flipping bit 0 changes the sum by one.
    font[12 + 4 + 3] ^= 1;
    return font;
}

// Keeps glyph `glyph` of the font and packs it.
TFontAction Pack(Bytes font, std::uint32_t glyph) {
    // PackFont writes the subset, so faults in glyph lookups and composite chains only show at
    // this step.
    return [font, glyph] {
        Face f(font);
        f.Font.AddCharacterToKeepList(glyph);
        f.Font.PackFont();
    };
}

// maxp, the last entry, moved onto the bytes of glyf (the first) or loca (the fifth), which a
// subset rewrites: packing would change its glyph count.
TFontAction MaxpOnto(int entry) {
    Bytes font = BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(12)}, 2));
    // Byte 8 of a directory record is the table offset; copying the chosen entry's offset into
    // maxp's record makes maxp's data start at the first byte of glyf or loca.
    std::copy_n(font.begin() + 12 + 16 * entry + 8, 4, font.begin() + 12 + 16 * 5 + 8);
    return Pack(font, 1);
}

// Parses glyph `glyph` of the font.
TFontAction Parse(Bytes font, std::uint32_t glyph) {
    return [font, glyph] {
        Face f(font);
        f.Font.ParseSingleGlyph(glyph);
    };
}

// A simple glyph record with these contour ends, no instructions, then `rest` (flags and
// coordinates).
Bytes OutlineGlyph(const std::vector<unsigned>& ends, const Bytes& rest) {
    // A simple glyph record: contour count, zero bounding box, the contour end indices, an
    // instruction length of zero, then the caller's flag and coordinate bytes unchanged.
    Bytes g;
    Put16(g, unsigned(ends.size()));
    g.resize(10, 0);
    for (unsigned end : ends)
        Put16(g, end);
    Put16(g, 0);
    g.insert(g.end(), rest.begin(), rest.end());
    return g;
}

// Parses glyph 1 of a font whose glyph 1 is `record`.
TFontAction ParseRecord(Bytes record) {
    return Parse(BuildFont(MinimalTables({SimpleGlyph(12), std::move(record)}, 2)), 1);
}

Bytes SelfCompositeFont() {
    // Glyph 1 is a composite whose only component is glyph 1 itself, so resolving its components
    // never reaches a simple glyph.
    return BuildFont(MinimalTables({SimpleGlyph(12), CompositeGlyph({{1, 0}})}, 2));
}

// One row of the error-text suite: a name for the test, a factory for the failing action, and the
// exact text Message must return.
struct TFontFault {
    const char* Name;
    TFontAction (*Make)();
    const char* Expected;
};

class TrueTypeErrorTexts : public ::testing::TestWithParam<TFontFault> {};

TEST_P(TrueTypeErrorTexts, NameTheFault) {
    // Make is called inside the test, so each row builds its own font bytes and nothing is shared
    // between rows.
    EXPECT_EQ(GetParam().Expected, Message(GetParam().Make()));
}

// Rows expecting "no error" check that an unsupported cmap format 12 subtable and a warned
// checksum are passed over instead of raised.
const TFontFault kFontFaults[] = {
    {"CmapFormat0", [] { return Prepare(WithTable("cmap", CmapOfFormat(0))); },
     "TO DO: ByteEncoding cmap format not implemented"},
    {"CmapFormat2", [] { return Prepare(WithTable("cmap", CmapOfFormat(2))); },
     "TO DO: HighByteMapping cmap format not implemented"},
    {"CmapFormat6", [] { return Prepare(WithTable("cmap", CmapOfFormat(6))); },
     "TO DO: TrimmedTable cmap format not implemented"},
    {"CmapFormat12PassedOver", [] { return Prepare(WithTable("cmap", CmapOfFormat(12))); }, "no error"},
    {"LocaFormat2",
     [] {
         auto tables = MinimalTables({SimpleGlyph(12)}, 1);
         // Bytes 50-51 of head hold indexToLocFormat; only 0 (short) and 1 (long) are defined by
         // the format, so 2 is rejected.
         tables["head"][51] = 2;
         return Prepare(BuildFont(tables));
     },
     "Unsupported Index to Location format"},
    {"NoFont",
     [] {
         // A WOFF signature is neither a TrueType face nor a collection, so classification fails.
         return Collection(Bytes{'w', 'O', 'F', 'F', 0, 0});
     },
     "TrueType font format error"},
    {"TooShortToClassify",
     [] {
         // Two bytes are too few to hold a four-byte signature.
         return Collection(Bytes{0, 1});
     },
     "TrueType font format error"},
    {"CollectionVersion3",
     [] {
         // A ttcf header whose major version, bytes 4-5, is 3; collection versions 1 and 2 are the
         // defined ones.
         return Collection(Bytes{'t', 't', 'c', 'f', 0, 3, 0, 0, 0, 0, 0, 0});
     },
     "Unknown font collection version"},
    {"ChecksumThrowException", [] { return Prepare(BadChecksum(), ChecksumFaultAction_ThrowException); },
     "Table ID \"glyf\" checksum error.1145464422 1145464423"},
    {"ChecksumWarn", [] { return Prepare(BadChecksum(), ChecksumFaultAction_Warn); }, "no error"},
    {"NoGlyf",
     [] {
         auto tables = MinimalTables({SimpleGlyph(12)}, 1);
         tables.erase("glyf");
         // Packing glyph 0 needs glyf, which is missing, so the error names it.
         return Pack(BuildFont(tables), 0);
     },
     "Glyph table not found"},
    {"CompositeContainingItself", [] { return Pack(SelfCompositeFont(), 1); }, "TrueType font format error"},
    {"ParseWithoutGlyf",
     [] {
         auto tables = MinimalTables({SimpleGlyph(12)}, 1);
         tables.erase("glyf");
         return Parse(BuildFont(tables), 0);
     },
     "Glyph table not found"},
    {"ParseBeyondTheFace", [] { return Parse(BuildFont(MinimalTables({SimpleGlyph(12)}, 1)), 1); },
     "TrueType font format error"},
    {"ParseContourEndsBackwards",
     [] {
         // Contour ends must rise; 3 then 1 would make the second contour end before the first.
         return ParseRecord(OutlineGlyph({3, 1}, {0x01, 0x01, 0x01, 0x01}));
     },
     "TrueType font format error"},
    {"ParseFlagsRepeatPastTheLastPoint",
     [] {
         // One contour ending at point 1 means two points; flag 0x09 is on-curve plus repeat, and
         // the repeat count 5 gives six flags, more than the two points.
         return ParseRecord(OutlineGlyph({1}, {0x09, 5}));
     },
     "TrueType font format error"},
    {"ParseMorePointsThanTheRecordHolds", [] { return ParseRecord(OutlineGlyph({0xFFFE}, {})); },
     "TrueType font format error"},
    {"ParseCoordinatesCutShort",
     [] {
         // Two points with flags 0x01 (on-curve, neither short nor same) need a 2-byte x and y
         // delta each, 8 bytes, but the record ends after the flags.
         return ParseRecord(OutlineGlyph({1}, {0x01, 0x01}));
     },
     "TrueType font format error"},
    {"GlyphIdBeyondTheFace", [] { return Pack(SelfCompositeFont(), 2); }, "TrueType font format error"},
    {"ATagTwice",
     [] {
         Bytes font = BuildFont(MinimalTables({SimpleGlyph(12), SimpleGlyph(12)}, 2));
         // Overwriting the tag of the sixth record, maxp, gives two directory records with the tag
         // "loca".
         std::copy_n("loca", 4, font.begin() + 12 + 16 * 5); // maxp, the last entry, becomes a second loca
         return Prepare(font);
     },
     "TrueType font format error"},
    {"ATableInsideGlyf", [] { return MaxpOnto(0); }, "TrueType font format error"},
    {"ATableInsideLoca", [] { return MaxpOnto(4); }, "TrueType font format error"},
    {"TablePastTheEnd",
     [] {
         const Bytes font = BadChecksum();
         // Dropping the last four bytes leaves a directory entry whose range runs past the end of
         // the data.
         return Prepare(Bytes(font.begin(), font.end() - 4));
     },
     "TrueType font format error"},
};
INSTANTIATE_TEST_SUITE_P(Rows, TrueTypeErrorTexts, ::testing::ValuesIn(kFontFaults), test::RowName());

// A glyph record in the line form of data/glyph_records.py.
std::string RecordLine(const TTrueTypeGlyph& g) {
    // Fields and separators must match the line printed by data/glyph_records.py exactly, since
    // the test compares whole lines as strings.
    std::ostringstream line;
    line << g.Index << ' ' << g.NumberOfContours << ' ' << g.XMin << ' ' << g.YMin << ' ' << g.XMax << ' ' << g.YMax
         << " e:";
    for (std::size_t i = 0; i < g.EndPtsOfContours.size(); ++i)
        line << (i ? "," : "") << g.EndPtsOfContours[i];
    line << " i:" << g.Instructions.size() << " p:";
    for (std::size_t i = 0; i < g.Points.size(); ++i)
        line << (i ? ";" : "") << g.Points[i].X << ',' << g.Points[i].Y << ',' << int(g.Points[i].OnCurve);
    line << " c:";
    for (std::size_t i = 0; i < g.Components.size(); ++i) {
        const TTrueTypeGlyphComponent& c = g.Components[i];
        line << (i ? ";" : "") << c.GlyphIndex << ',' << c.Argument1 << ',' << c.Argument2;
        // Every transform value is printed after the two arguments, so a composite line always
        // carries the same number of values per component.
        for (std::int16_t t : c.Transform)
            line << ',' << t;
    }
    return line.str();
}

// Every glyph record of both label faces, simple and composite, read as fontTools reads it.
TEST(TrueTypeGlyphs, EveryRecordOfTheLabelFacesReadsAsFontToolsReadsIt) {
    for (bool bold : {false, true}) {
        Face f(ReadFile(LabelFontPath(bold)));
        std::istringstream expected(
            Shell("/usr/bin/python3 " + DataPath("glyph_records.py") + " '" + LabelFontPath(bold) + "' 2>&1"));
        int composites = 0, simple = 0;
        // Glyphs are read in id order, and the script is expected to print one line per glyph in
        // the same order.
        for (int id = 0; id < f.Font.NumGlyphs(); ++id) {
            const TTrueTypeGlyph& g = f.Font.ParseSingleGlyph(std::uint32_t(id));
            composites += g.IsComposite();
            simple += g.NumberOfContours > 0;
            std::string line;
            ASSERT_TRUE(std::getline(expected, line)) << "fontTools gave no line for glyph " << id;
            ASSERT_EQ(line, RecordLine(g)) << (bold ? "bold" : "regular");
        }
        // The counts guard against a face that happens to parse but has few glyphs of either kind,
        // which would make the comparison weak.
        EXPECT_GT(composites, 100);
        EXPECT_GT(simple, 100);
        // A record is read once and kept; a glyph not asked before is read on request.
        const std::uint32_t egrave = f.Font.cmap_table->GetGlyphIndex(u'\u00C8');
        const TTrueTypeGlyph& first = f.Font.get_Glyph(egrave);
        // The same address twice shows the record is cached after the first read rather than
        // parsed again.
        EXPECT_EQ(&first, &f.Font.get_Glyph(egrave));
        ASSERT_TRUE(first.IsComposite());
        EXPECT_EQ(first.Components.front().GlyphIndex, f.Font.cmap_table->GetGlyphIndex(u'E'));
        const std::size_t components = first.Components.size();
        // Clearing the cache destroys the record `first` refers to, so only the saved component
        // count may be used after this line.
        f.Font.Glyphs.clear(); // `first` goes with the records
        EXPECT_EQ(f.Font.get_Glyph(egrave).Components.size(), components);
    }
}

TEST(TrueTypeGlyphs, UsedGlyphsFromAListKeepEachOnceInOrder) {
    Face f(ReadFile(LabelFontPath()));
    f.Font.AddCharacterToKeepList(9);
    // The list replaces the keep list (9 added above is gone), drops repeats and keeps first
    // appearances in order: {7, 3, 7, 0, 3} becomes {7, 3, 0}.
    f.Font.set_UsedGlyphs({7, 3, 7, 0, 3});
    EXPECT_EQ(f.Font.ListOfUsedGlyphs, (std::vector<std::uint32_t>{7, 3, 0}));
    f.Font.set_UsedGlyphs({});
    EXPECT_TRUE(f.Font.ListOfUsedGlyphs.empty());
}

TEST(TrueTypeSubset, LabelFaceSubsetLoadsAndKeepsTheGlyphsAskedFor) {
    // Each check records the source path, face index, subset bytes and kept glyph ids;
    // CheckSubsets runs fontTools once for all of them.
    std::vector<TSubsetCheck> checks; // checked by one fontTools run at the end
    for (bool bold : {false, true}) {
        const Bytes source = ReadFile(LabelFontPath(bold));
        TrueTypeCollection c;
        c.Initialize(source);
        TrueTypeFont& ttf = *c.LoadFont(u"Arial Narrow", bold, false);
        const std::uint32_t E = ttf.cmap_table->GetGlyphIndex(u'E');
        const std::uint32_t egrave = ttf.cmap_table->GetGlyphIndex(u'\u00C8');
        const std::uint32_t ie = ttf.cmap_table->GetGlyphIndex(u'\u0400');
        const std::uint32_t a = ttf.cmap_table->GetGlyphIndex(u'a');
        // Glyph 3 is asked for by id, not by character; the component glyphs of the others are
        // added by the packer.
        const Bytes subset = c.PackFont(ttf, {ie, a, 3});
        // U+0400 is "Egrave" (E and the unmapped grave 673): all three are kept.
        std::vector<std::uint32_t> kept = ttf.Indices;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ((std::vector<std::uint32_t>{3, E, a, egrave, ie, 673}), kept);
        checks.push_back({LabelFontPath(bold), 0, subset, kept});
        // FreeType reads the subset too, with the source's advances.
        auto face = TFontFace::Load(subset);
        auto full = TFontFace::Load(source);
        // The subset keeps the source's glyph count, so glyph ids keep their meaning and each kept
        // glyph's advance can be compared by id.
        EXPECT_EQ(full->GlyphCount(), face->GlyphCount());
        for (std::uint32_t g : kept)
            EXPECT_EQ(full->GlyphAdvance(g), face->GlyphAdvance(g));
        // Widths: hmtx advance × 1000 / unitsPerEm, the remainder dropped.
        EXPECT_EQ(full->GlyphAdvance(a) * 1000 / 2048, ttf.get_GlyphWidth(a));
        // Glyph 5 is not among the kept glyphs, and its width reads as 0.
        EXPECT_EQ(0, ttf.get_GlyphWidth(5));
        // A face may be packed once; a second PackFont throws.
        EXPECT_THROW(ttf.PackFont(), EInvalidOperation);
    }
    for (const std::string& result : CheckSubsets(checks))
        EXPECT_EQ("OK\n", result);
}

// Copies of one prepared face, as the exports share a parsed font file: each packs its own subset,
// equal to the face's own, and the face's bytes stay as they were.
TEST(TrueTypeSubset, SharedCopiesPackAloneAndLeaveTheFaceUnchanged) {
    std::vector<TSubsetCheck> checks; // checked by one fontTools run at the end
    for (const std::string& path : {LabelFontPath(false), LabelFontPath(true), DataPath("two_faces.ttc")}) {
        const Bytes source = ReadFile(path);
        TrueTypeCollection c;
        c.Initialize(source);
        TrueTypeFont& face = *c.LoadFont(u"Name", true, false);
        // A copy of the face's bytes taken before any packing, to show that packing the shared
        // copies leaves them as they were.
        const TFontBuffer before = face.Data();
        const std::uint32_t E = face.cmap_table->GetGlyphIndex(u'E');
        const std::uint32_t a = face.cmap_table->GetGlyphIndex(u'a');
        auto first = face.SharedCopy();
        auto second = face.SharedCopy();
        EXPECT_EQ(face.FullName(), first->FullName()) << path;
        EXPECT_EQ(face.SubstitutionName(), first->SubstitutionName()) << path;
        // Each copy packs a different set, so a shared state between copies would make `one` and
        // `two` mix.
        const Bytes one = c.PackFont(*first, {E, 3});
        const Bytes two = c.PackFont(*second, {a});
        EXPECT_TRUE(face.Data() == before) << path;
        // The face index for fontTools follows from which slot of the collection LoadFont
        // returned.
        checks.push_back({path, &face == &c.Font(0) ? 0 : 1, two, {a}});
        // Packing the face itself after its copies gives byte-identical output to the first copy's
        // pack of the same glyphs.
        EXPECT_EQ(c.PackFont(face, {E, 3}), one) << path; // the face itself packs the same subset
        EXPECT_NE(one, two) << path;
        EXPECT_THROW(face.SharedCopy(), EInvalidOperation); // a packed face gives no copy
    }
    const std::vector<std::string> results = CheckSubsets(checks);
    for (std::size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ("OK\n", results[i]) << checks[i].SourcePath;
}

TEST(TrueTypeSubset, KeptGlyphsZeroAndThreeGiveTheLoca) {
    const Bytes source = ReadFile(LabelFontPath());
    TrueTypeCollection c;
    c.Initialize(source);
    TrueTypeFont& ttf = *c.LoadFont(u"Arial Narrow", false, false);
    std::uint32_t location = 0;
    // Only the lengths are needed; the location written by each call is overwritten and not used.
    const std::uint32_t len0 = ttf.index_to_location->GetGlyph(0, *ttf.font_header, location);
    const std::uint32_t len3 = ttf.index_to_location->GetGlyph(3, *ttf.font_header, location);
    const Bytes subset = c.PackFont(ttf, {3, 0});

    Face packed(subset);
    const auto& loca = packed.Font.index_to_location->ShortIndexToLocation;
    // loca has one entry per glyph plus the end offset, so 682 entries mean the subset still has
    // all 681 glyphs.
    ASSERT_EQ(682u, loca.size());
    EXPECT_EQ(0u, loca[0]);
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(len0 / 2, loca[i]) << i;
    for (std::size_t i = 4; i < loca.size(); ++i)
        ASSERT_EQ((len0 + len3) / 2, loca[i]) << i;
    // glyf holds only the two kept records back to back.
    EXPECT_EQ(len0 + len3, packed.Font.glyph_table->entry.length);
    EXPECT_EQ(32u, packed.Font.postscript->entry.length);
    EXPECT_EQ("OK\n", CheckSubset(LabelFontPath(), 0, subset, {0, 3}));
}

TEST(TrueTypeSubset, FixturesOfDroppedTablesAndLongOS2) {
    std::vector<TSubsetCheck> checks; // checked by one fontTools run at the end
    for (const char* name : {"extra_tables.ttf", "os2_v5.ttf"}) {
        const Bytes source = ReadFile(DataPath(name));
        TrueTypeCollection c;
        c.Initialize(source);
        TrueTypeFont& ttf = *c.LoadFont(u"Arial Narrow", false, false);
        const std::uint32_t E = ttf.cmap_table->GetGlyphIndex(u'E');
        // The two fixtures differ in their OS/2 table, and the OS/2 data read from each has a
        // different size.
        EXPECT_EQ(std::string(name) == "os2_v5.ttf" ? 100u : 86u, ttf.windows_metrix->win_metrix.size());
        EXPECT_EQ(741, ttf.windows_metrix->GetAvgCharWidth());
        EXPECT_EQ(1888, ttf.windows_metrix->GetWinAscent());
        const Bytes subset = c.PackFont(ttf, {E});
        checks.push_back({DataPath(name), 0, subset, {E}});
    }
    const std::vector<std::string> results = CheckSubsets(checks);
    for (std::size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ("OK\n", results[i]) << checks[i].SourcePath;
    // A version 0 OS/2 of 78 bytes has no default character: the getter reads nothing past it.
    auto tables = MinimalTables({SimpleGlyph(12)}, 1);
    // A zeroed version 0 OS/2 of 78 bytes, too short to hold the default character field.
    tables["OS/2"] = Bytes(78, 0);
    Face f(BuildFont(tables));
    EXPECT_EQ(0, f.Font.windows_metrix->GetDefaultChar());
}

TEST(TrueTypeSubset, CollectionFacesByName) {
    const Bytes source = ReadFile(DataPath("two_faces.ttc"));
    {
        TrueTypeCollection c;
        c.Initialize(source);
        ASSERT_EQ(2, c.Count());
        TrueTypeFont* bold = c.LoadFont(u"Name", true, false);
        EXPECT_EQ(&c.Font(1), bold);
        EXPECT_FALSE(bold->IsSubstitute());
        EXPECT_EQ(&c.Font(0), c.LoadFont(u"Name Regular", false, false));
        EXPECT_EQ(&c.Font(0), &c.get_Item(u"Name")); // both faces are of the family
        EXPECT_EQ("Font not found in collection", Message([&] { c.get_Item(u"Other"); }));
        const std::uint32_t E = bold->cmap_table->GetGlyphIndex(u'E');
        EXPECT_EQ("OK\n", CheckSubset(DataPath("two_faces.ttc"), 1, c.PackFont(*bold, {E}), {E}));
    }
    TrueTypeCollection c;
    c.Initialize(source);
    // A name matching no face gives face 0 as a substitute and a substitution name joining the
    // asked and found names.
    TrueTypeFont* unknown = c.LoadFont(u"Unknown", false, false);
    EXPECT_EQ(&c.Font(0), unknown);
    EXPECT_EQ(u"Unknown - Name Regular", unknown->SubstitutionName());
    EXPECT_EQ(u"Name", unknown->FamilyName());

    TrueTypeCollection otto;
    // OTTO marks a CFF-flavoured OpenType face; LoadFont gives null for it instead of raising.
    otto.Initialize(Bytes{'O', 'T', 'T', 'O', 0, 0});
    EXPECT_EQ(nullptr, otto.LoadFont(u"Any", false, false));
}

TEST(TrueTypeSubset, EveryTruncationRaisesOnlyTheProjectsExceptions) {
    const Bytes source = ReadFile(LabelFontPath());
    // Every prefix of the file, from empty up to one byte short, must raise; packing four glyphs
    // makes the glyph data of a truncated file be read too.
    for (std::size_t length = 0; length < source.size(); ++length) {
        try {
            TrueTypeCollection c;
            // The span covers only `length` bytes of the file data, so reads past it must be
            // caught by the reader's own bounds checks.
            c.Initialize(std::span<const std::uint8_t>(source.data(), length));
            if (TrueTypeFont* ttf = c.LoadFont(u"Arial Narrow", false, false))
                c.PackFont(*ttf, {0, 3, 36, 412});
            // Reached only when nothing raised, LoadFont gave null, or packing worked on a cut
            // file; each counts as a failure.
            ADD_FAILURE() << "a font cut at " << length << " was accepted";
        } catch (const Exception&) {
        }
    }
}
