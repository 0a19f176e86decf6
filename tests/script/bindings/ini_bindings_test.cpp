// The ini-file bindings as compiled scripts use them, on temporary files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {

namespace {

// Binary mode keeps each CR LF pair as two bytes, so the exact comparison in
// WrittenListIsTheSectionsFileText sees the line ends the binding wrote.
std::string FileText(const test::TTempFile& file) {
    std::ifstream in(file.Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A script with the variables Path and Other naming two temporary ini files.
struct IniScripted : test::TScripted {
    // Each script gets Path and Other as String variables holding the two temporary files' paths,
    // converted from UTF-8. The test can then open, with FileText, the same files the script
    // wrote. Other is for rows that need a file that no object on Path has touched.
    IniScripted() : Path(".ini"), Other(".ini") {
        Script.AddVariable(u"Path", u"String", Utf8ToString(Path.Path().string()));
        Script.AddVariable(u"Other", u"String", Utf8ToString(Other.Path().string()));
    }
    test::TTempFile Path, Other;
};

// One row of the parameterised suite: Name names the test, Source is the script to run, and Logged
// is the whole log it must leave, its entries separated by spaces.
struct IniCase {
    const char* Name;
    const char16_t* Source;
    const char* Logged;
};

class IniFromAScript : public ::testing::TestWithParam<IniCase> {};

// Each row builds its own IniScripted, so its files start new and no row sees what another wrote.
// An empty string from Run means the script ended without an error.
TEST_P(IniFromAScript, Logs) {
    IniScripted s;
    EXPECT_EQ(s.Run(GetParam().Source), "");
    EXPECT_EQ(s.Log(), GetParam().Logged);
}

// In WritingWithoutClearingKeepsTheOlderItems, five items are written and then two more with
// False. Items4 still reads 5 while Count reads 2, so ReadTStrings gives a,b. Writing again with
// the default clears the section, leaving Items0, Items1 and Count.
const IniCase kIniCases[] = {
    {"ListsComeBackAsWritten",
     u"var i: TIniFile; l: TStringList; begin i := TIniFile.Create(Path); l := TStringList.Create; l.Add('a'); "
     u"l.Add('b'); i.WriteTStrings('S', l); l.Clear; Log(i.ReadTStrings('S', l) = ''); Log(l.CommaText) end.",
     "True a,b"},
    {"WritingWithoutClearingKeepsTheOlderItems",
     u"var i: TMemIniFile; l: TStringList; s: TStringList; begin i := TMemIniFile.Create(Path); "
     u"l := TStringList.Create; l.CommaText := '1,2,3,4,5'; i.WriteTStrings('S', l); l.CommaText := 'a,b'; "
     u"i.WriteTStrings('S', l, False); Log(i.ReadString('S', 'Items4', '')); Log(i.ReadInteger('S', 'Count', 0)); "
     u"l.Clear; i.ReadTStrings('S', l); Log(l.CommaText); s := TStringList.Create; i.WriteTStrings('S', l); "
     u"i.ReadSection('S', s); Log(s.CommaText) end.",
     "5 2 a,b Items0,Items1,Count"},
    {"ListWithoutCountReadsNothing",
     u"var i: TMemIniFile; l: TStringList; begin i := TMemIniFile.Create(Path); i.WriteString('S', 'Items0', 'x'); "
     u"l := TStringList.Create; l.Add('old'); i.ReadTStrings('S', l, False); Log(l.CommaText); i.ReadTStrings('S', l); "
     u"Log(l.Count) end.",
     "old 0"},
    {"SectionValuesAreTheValuesAlone",
     u"var i: TMemIniFile; l: TStringList; begin i := TMemIniFile.Create(Path); i.WriteString('S', 'a', '1'); "
     u"i.WriteString('S', 'b', '2=two'); l := TStringList.Create; l.Add('old'); i.ReadSectionValuesEx('S', l); "
     u"Log(l.Text) end.",
     "1\r\n2=two\r\n"},
    {"TypedValuesRoundTrip",
     u"var i: TIniFile; m: TMemoryStream; s: TMemoryStream; begin i := TIniFile.Create(Path); "
     u"i.WriteInteger('T', 'i', -7); i.WriteBool('T', 'b', True); i.WriteFloat('T', 'f', 2.5); "
     u"i.WriteDate('T', 'd', EncodeDate(2024, 2, 29)); i.WriteTime('T', 't', EncodeTime(13, 5, 0, 0)); "
     u"Log(i.ReadInteger('T', 'i', 0)); Log(i.ReadBool('T', 'b', False)); Log(i.ReadFloat('T', 'f', 0)); "
     u"Log(DateToStr(i.ReadDate('T', 'd', 0))); Log(TimeToStr(i.ReadTime('T', 't', 0))); "
     u"Log(i.ReadInteger('T', 'none', 42)); Log(i.SectionExists('T')); Log(i.ValueExists('T', 'none')); "
     u"m := TMemoryStream.Create; m.Write('AB', 2); m.Position := 0; i.WriteBinaryStream('T', 'bin', m); "
     u"Log(i.ReadString('T', 'bin', '')); s := TMemoryStream.Create; Log(i.ReadBinaryStream('T', 'bin', s)); "
     u"i.DeleteKey('T', 'i'); Log(i.ValueExists('T', 'i')); i.EraseSection('T'); Log(i.SectionExists('T')); "
     u"Log(i.FileName = Path) end.",
     "-7 True 2.5 29.02.2024 13:05:00 42 True False 4142 2 False False True"},
    {"InMemoryContentsAsLines",
     u"var i: TMemIniFile; l: TStringList; begin i := TMemIniFile.Create(Path); l := TStringList.Create; "
     u"l.Add('[A]'); l.Add('k=v'); l.Add('[B]'); i.SetStrings(l); Log(i.ReadString('A', 'k', '')); "
     u"i.ReadSections(l); Log(l.CommaText); i.GetStrings(l); Log(l.Count); i.Clear; i.ReadSections(l); "
     u"Log(l.Count) end.",
     "v A,B 5 0"},
    {"AbstractIniFileIsNotMade",
     u"var i: TCustomIniFile; begin try i := TCustomIniFile.Create(Path) except Log(ExceptionMessage) end end.",
     "TCustomIniFile is abstract: create a TIniFile or a TMemIniFile"},
    {"InMemoryFileWritesNothingByItself",
     u"var i: TMemIniFile; j: TIniFile; begin i := TMemIniFile.Create(Other); i.WriteString('S', 'k', 'v'); "
     u"i.Free; j := TIniFile.Create(Other); Log(j.SectionExists('S')) end.",
     "False"},
};
// Every row becomes a separate test, named by test::RowName, so a failure reports which row broke.
INSTANTIATE_TEST_SUITE_P(Rows, IniFromAScript, ::testing::ValuesIn(kIniCases), test::RowName());

} // namespace

// A list written into a file-backed ini file is its section alone, with CR LF line ends.
TEST(IniBindings, WrittenListIsTheSectionsFileText) {
    IniScripted s;
    ASSERT_EQ(s.Run(u"var i: TIniFile; l: TStringList; begin i := TIniFile.Create(Path); l := TStringList.Create; "
                    u"l.Add('a'); l.Add('b'); i.WriteTStrings('S', l) end."),
              "");
    // The section header comes first, then Items0 and Items1 in list order, then Count after them.
    // A blank line ends the section, and every line ends in CR LF.
    EXPECT_EQ(FileText(s.Path), "[S]\r\nItems0=a\r\nItems1=b\r\nCount=2\r\n\r\n");
}

// An in-memory ini file saved to a stream and loaded into a file-backed one: the file holds the same
// sections, and saving the file-backed one gives the same lines back.
TEST(IniBindings, StreamCarriesAWholeFileBetweenTheTwoKinds) {
    IniScripted s;
    // Position is set back to 0 after saving so that the file-backed load reads what m wrote. The
    // later calls with nil as the stream come before the last read, so the log shows whether they
    // disturbed what f already holds.
    ASSERT_EQ(
        s.Run(u"var m: TMemIniFile; f: TIniFile; st, back: TMemoryStream; l: TStringList; "
              u"begin m := TMemIniFile.Create(Path); m.WriteString('One', 'a', '1'); "
              u"m.WriteString('Two', 'b', '2'); st := TMemoryStream.Create; m.SaveIniFileToStream(st); "
              u"st.Position := 0; f := TIniFile.Create(Other); f.LoadIniFileFromStream(st); "
              u"l := TStringList.Create; f.ReadSections(l); Log(l.CommaText); Log(f.ReadString('Two', 'b', '')); "
              u"back := TMemoryStream.Create; f.SaveIniFileToStream(back); Log(back.Size = st.Size); "
              u"m.SaveIniFileToStream(nil); f.LoadIniFileFromStream(nil); Log(f.ReadString('One', 'a', '')) end."),
        "");
    // The sections come back as One,Two and b reads 2. The re-saved stream has the same size as
    // the first. One.a still reads 1 after the save and load calls that were given nil.
    EXPECT_EQ(s.Log(), "One,Two 2 True 1");
}

} // namespace vgl
