/*
 * Exercises TMemIniFile and TIniFile against real files in a fresh temporary directory for each
 * test. The fixture writes raw bytes, reads back the whole file and turns TStrings into vectors
 * for comparison. The tests cover lenient parsing, a missing file, the exact CRLF text UpdateFile
 * writes, order and case rules in large sections, non-ASCII text, TIniFile writing each change
 * through, the names and values a write refuses, and a save that fails.
 */
#include "platform/rtl/ini_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <unistd.h>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class IniFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why a mutable string and data() are used.
        std::string pattern = std::filesystem::temp_directory_path() / "vgl_ini_XXXXXX";
        FDir = mkdtemp(pattern.data());
        FPath = FDir / "settings.ini";
        FName = Utf8ToString(FPath.string());
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    void WriteFile(const std::string& bytes) { std::ofstream(FPath, std::ios::binary) << bytes; }
    std::string ReadFile() const {
        std::ifstream in(FPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Copies the entries, so a whole list can be checked with one EXPECT_EQ against an L.
    static std::vector<String> Lines(const TStrings& list) {
        std::vector<String> result;
        for (int i = 0; i < list.Count(); ++i)
            result.push_back(list[i]);
        return result;
    }

    std::filesystem::path FDir, FPath;
    String FName;
};

using L = std::vector<String>;

TEST_F(IniFiles, ParsesTheFileLeniently) {
    // A key before the first section is dropped, and spaces around keys, values and inside
    // brackets are trimmed. Names compare without case, so [general] adds to General instead of
    // starting a new section.
    WriteFile("stray=ignored\r\n"
              "; comment\n"
              "[General]\n"
              "  Dependencies =  a,b  \n"
              "Port=0x1F\n"
              "Flag=yes\n"
              "  [ Other ]  \r\n"
              "key=1\n"
              "[general]\n"
              "Late=2\n");
    TMemIniFile ini(FName);
    EXPECT_EQ(ini.ReadString(u"GENERAL", u"dependencies", u"-"), u"a,b");
    EXPECT_EQ(ini.ReadString(u"General", u"stray", u"-"), u"-");
    EXPECT_EQ(ini.ReadString(u"General", u"Late", u"-"), u"2"); // a repeated section is merged
    // 0x1F is read as hexadecimal, 31; yes is not a number, so the default 7 comes back.
    EXPECT_EQ(ini.ReadInteger(u"General", u"Port", 0), 31);
    EXPECT_EQ(ini.ReadInteger(u"General", u"Flag", 7), 7);
    EXPECT_TRUE(ini.ReadBool(u"Other", u"key", false));
    EXPECT_TRUE(ini.ReadBool(u"General", u"Flag", true)); // not a number: the default

    TStringList list;
    ini.ReadSections(list);
    // Sections keep the spelling and place they first had; the merged Late follows General's own
    // keys.
    EXPECT_EQ(Lines(list), (L{u"General", u"Other"}));
    ini.ReadSection(u"general", list);
    EXPECT_EQ(Lines(list), (L{u"Dependencies", u"Port", u"Flag", u"Late"}));
    ini.ReadSectionValues(u"Other", list);
    EXPECT_EQ(Lines(list), (L{u"key=1"}));
    EXPECT_TRUE(ini.SectionExists(u"other"));
    EXPECT_FALSE(ini.SectionExists(u"nothing"));
    EXPECT_TRUE(ini.ValueExists(u"General", u"PORT"));
    EXPECT_FALSE(ini.ValueExists(u"General", u"stray"));
}

TEST_F(IniFiles, MissingFileReadsAsEmpty) {
    TMemIniFile mem(FName);
    TIniFile file(FName);
    for (TCustomIniFile* ini : std::initializer_list<TCustomIniFile*>{&mem, &file}) {
        EXPECT_EQ(ini->ReadString(u"General", u"Dependencies", u"none"), u"none");
        TStringList sections;
        ini->ReadSections(sections);
        EXPECT_EQ(sections.Count(), 0);
    }
    // Reading through either class leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(FPath));
}

TEST_F(IniFiles, RoundTripWritesCrLfAndKeepsValues) {
    {
        TMemIniFile ini(FName);
        ini.WriteString(u"Main", u"Name", u"Grüße");
        ini.WriteInteger(u"Main", u"Count", -5);
        ini.WriteBool(u"Main", u"On", true);
        ini.WriteFloat(u"Main", u"Scale", 1.5);
        ini.WriteString(u"Second", u"x", u"1");
        // The line keeps its place but takes the new key spelling, NAME, as the file text below
        // shows; the section keeps the spelling Main.
        ini.WriteString(u"main", u"NAME", u"Hallo"); // same key, other case: the line is replaced
        const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
        TBytesStream blob(bytes);
        ini.WriteBinaryStream(u"Second", u"Blob", blob);
        EXPECT_EQ(blob.GetPosition(), 0);
        ini.UpdateFile();
    }
    // Each section ends with an empty line, true is stored as 1, and the blob is stored as
    // upper-case hex with two digits per byte.
    EXPECT_EQ(ReadFile(), "[Main]\r\nNAME=Hallo\r\nCount=-5\r\nOn=1\r\nScale=1.5\r\n\r\n"
                          "[Second]\r\nx=1\r\nBlob=00ABFF\r\n\r\n");
    TMemIniFile ini(FName);
    EXPECT_EQ(ini.ReadInteger(u"Main", u"Count", 0), -5);
    EXPECT_TRUE(ini.ReadBool(u"Main", u"On", false));
    EXPECT_EQ(ini.ReadFloat(u"Main", u"Scale", 0), 1.5);
    EXPECT_EQ(ini.ReadFloat(u"Main", u"Name", 2.5), 2.5);
    TMemoryStream blob;
    // The count returned is the number of bytes read back, three here.
    EXPECT_EQ(ini.ReadBinaryStream(u"Second", u"Blob", blob), 3);
    EXPECT_EQ(blob.Bytes()[1], 0xAB);

    ini.DeleteKey(u"MAIN", u"count");
    ini.EraseSection(u"second");
    TStringList lines;
    ini.GetStrings(lines);
    // Deletion ignores case too, and the section's trailing empty line stays in the text.
    EXPECT_EQ(Lines(lines), (L{u"[Main]", u"NAME=Hallo", u"On=1", u"Scale=1.5", u""}));
    ini.Clear();
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Count(), 0);
}

// Enough sections and keys that both are found through their indexes: file order, the case
// rule and the first line of a repeated key hold as in a small file.
TEST_F(IniFiles, ManyKeysAndSectionsKeepOrderAndCaseRules) {
    std::string file = "[Big]\r\n";
    for (int i = 0; i < 100; ++i)
        file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    file += "K5=again\r\n";
    WriteFile(file);
    TMemIniFile ini(FName);
    EXPECT_EQ(ini.ReadString(u"big", u"k5", u"-"), u"5"); // the first line of a key wins
    // Writing updates that first line, k5, and leaves the later K5 line alone.
    ini.WriteString(u"BIG", u"k5", u"five");
    EXPECT_EQ(ini.ReadString(u"Big", u"K5", u"-"), u"five");
    ini.WriteString(u"Big", u"\u00C4", u"new");
    ini.WriteString(u"Big", u"\u00E4", u"newer"); // Unicode simple case folding
    for (int i = 0; i < 60; ++i)
        ini.WriteString(u"S" + IntToStr(i), u"key", IntToStr(i));
    TStringList lines;
    ini.ReadSection(u"Big", lines);
    EXPECT_EQ(lines.Count(), 102);
    EXPECT_EQ(lines[5], u"k5");
    EXPECT_EQ(lines[100], u"K5");
    EXPECT_EQ(lines[101], u"\u00E4"); // the line is written again with the new spelling
    ini.ReadSectionValues(u"Big", lines);
    EXPECT_EQ(lines[5], u"k5=five");
    EXPECT_EQ(lines[100], u"K5=again");
    EXPECT_EQ(lines[101], u"\u00E4=newer");

    // Erasing a section keeps every other one where it was; writing it again adds it at the end.
    ini.EraseSection(u"s10");
    // This deletes the first line matching K5, which is k5, so the repeat becomes the value read.
    ini.DeleteKey(u"Big", u"K5");
    EXPECT_EQ(ini.ReadString(u"Big", u"k5", u"-"), u"again");
    EXPECT_EQ(ini.ReadString(u"S59", u"key", u"-"), u"59");
    EXPECT_EQ(ini.ReadString(u"S10", u"key", u"-"), u"-");
    ini.WriteString(u"s10", u"key", u"back");
    ini.ReadSections(lines);
    // Big plus the 60 S sections, with s10 now last in its new spelling and every section after S9
    // moved up one place.
    ASSERT_EQ(lines.Count(), 61);
    EXPECT_EQ(lines[0], u"Big");
    EXPECT_EQ(lines[10], u"S9");
    EXPECT_EQ(lines[11], u"S11");
    EXPECT_EQ(lines[60], u"s10");
}

TEST_F(IniFiles, NonAsciiTextSurvivesTheFile) {
    {
        TMemIniFile ini(FName);
        ini.WriteString(u"Ä", u"ключ", u"€ 漢字");
        ini.UpdateFile();
    }
    // Case folds beyond ASCII: the section written as Ä reads as ä, and the lower-case Cyrillic
    // key reads in upper case.
    EXPECT_EQ(TMemIniFile(FName).ReadString(u"ä", u"КЛЮЧ", u""), u"€ 漢字");
    // An ANSI file is read, not refused, and the expected text shows its characters kept.
    WriteFile("[A]\r\nk=Gr\xFC\xDF\r\n"); // an ANSI file from elsewhere
    EXPECT_EQ(TMemIniFile(FName).ReadString(u"A", u"k", u""), u"Grüß");
}

TEST_F(IniFiles, FileBackedIniWritesThrough) {
    TIniFile ini(FName);
    // Each write goes to disk at once, so a fresh TMemIniFile sees it without UpdateFile.
    ini.WriteString(u"S", u"a", u"1");
    ini.WriteString(u"S", u"b", u"2");
    EXPECT_EQ(TMemIniFile(FName).ReadString(u"s", u"B", u""), u"2");
    ini.DeleteKey(u"S", u"a");
    EXPECT_FALSE(TMemIniFile(FName).ValueExists(u"S", u"a"));
    ini.EraseSection(u"S");
    EXPECT_FALSE(ini.SectionExists(u"S"));
    // Erasing the only section leaves an empty file, not a bare header.
    EXPECT_EQ(ReadFile(), "");
}

struct TRefusedCase {
    const char* Name;
    const char16_t* Section;
    const char16_t* Key;
    const char16_t* Value;
};

class IniFilesRefuse : public IniFiles, public ::testing::WithParamInterface<TRefusedCase> {};

// A refused write raises and adds nothing, not even the section it named.
TEST_P(IniFilesRefuse, NamesAndValuesThatWouldNotReadBack) {
    const TRefusedCase& c = GetParam();
    TMemIniFile ini(FName);
    EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniFileException);
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
}

// Each row puts a line break or an equals sign where reading the file back would split or misplace
// the line.
const TRefusedCase kRefused[] = {
    {"LineBreakInASection", u"A\r\n[B]", u"k", u"v"},
    {"EqualsInAKey", u"A", u"k=x", u"v"},
    {"LineBreakInAKey", u"A", u"k\n", u"v"},
    {"LineBreakInAValue", u"A", u"k", u"line1\r\nline2=x"},
};
INSTANTIATE_TEST_SUITE_P(Names, IniFilesRefuse, ::testing::ValuesIn(kRefused), test::RowName());

TEST_F(IniFiles, UnwritableFileRaises) {
    // The directory missing does not exist, so only the save fails; the write before it succeeds
    // in memory.
    TMemIniFile ini(Utf8ToString((FDir / "missing" / "x.ini").string()));
    ini.WriteString(u"A", u"b", u"c");
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
}

} // namespace
} // namespace vgl
