/*
 * Tests the string table behind report texts. Lookup is case-insensitive, and a key that is
 * missing comes back as itself. Tables load from key=value text and from XML documents whose
 * declaration and code page decide how the bytes are read. The built-in ReportStrings document is
 * checked for size, for distinct keys and for sample texts. Process start-up and shut-down fill
 * and then empty the shared table that frxResourceText reads.
 */
#include "report/foundation/resource_strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>

#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "report/foundation/initialization.h"
#include "report/foundation/xml_document.h"

namespace vgl {
namespace {

TEST(TfrxResources, LooksUpAddsAndReplaces) {
    TfrxResources res;
    res.AddW(u"mbError", u"Error");
    res.AddW(u"bang", u"!Direct");
    EXPECT_EQ(res.Get(u"MBERROR"), u"Error");
    EXPECT_EQ(res.Get(u"nosuchkey"), u"nosuchkey");
    // A key beginning with '!' is answered with the rest of the key.
    EXPECT_EQ(res.Get(u"!abc"), u"abc");
    // A stored text beginning with '!' comes back without it.
    EXPECT_EQ(res.Get(u"bang"), u"Direct");
    res.AddW(u"MbError", u"Fehler");
    EXPECT_EQ(res.Get(u"mbError"), u"Fehler");
    // Adding under a key that differs only in case replaces the text rather than adding a third
    // entry.
    EXPECT_EQ(res.Count(), 2);
    res.AddStrings(u"a=1\r\n=2\r\nb=\r\nc\r\nd=x=y");
    EXPECT_EQ(res.Get(u"a"), u"1");
    // "b=" yields the key back, unlike the empty Text of row 520 in the built-in table. The line
    // "=2" has no name, and "c" has no '='. Only the first '=' splits "d=x=y".
    EXPECT_EQ(res.Get(u"b"), u"b");
    EXPECT_EQ(res.Get(u"c"), u"c");
    EXPECT_EQ(res.Get(u"d"), u"x=y");
    res.Add(u"ansi", "caf\xE9");
    EXPECT_EQ(res.Get(u"ansi"), u"caf\u00e9");
}

TEST(TfrxResources, LoadsDocumentsAndRefreshesScriptMessages) {
    TfrxResources res;
    // The text holds an entity escaped twice; it reaches a plain quote only if it is decoded once
    // by the XML reader and once more by the table.
    res.AddXML(R"(<?xml version="1.1" encoding="utf-8"?><Resources CodePage="1251">)"
               R"(<StrRes Name="q" Text="&#38;#34;x&#38;#34;"/><StrRes Name="SIndexRequired" Text="Index!"/>)"
               R"(<Other Name="z" Text="no"/></Resources>)");
    EXPECT_EQ(res.Get(u"q"), u"\"x\"");
    // Only StrRes elements are read, so the Other element is ignored.
    EXPECT_EQ(res.Get(u"z"), u"z");
    EXPECT_EQ(res.CP(), 1251u);
    // Loading a key that names a script message also updates the process-wide fsScriptMessages.
    EXPECT_EQ(fsScriptMessages().SIndexRequired, u"Index!");
    // An old-format document holds UTF-8 bytes read as ANSI text.
    res.AddXML(
        "<?xml version=\"1.0\"?><Resources CodePage=\"1252\"><StrRes Name=\"e\" Text=\"\xC3\xA9\"/></Resources>");
    EXPECT_EQ(res.Get(u"e"), u"\u00e9");
    // A version 1.0 document without a CodePage attribute cannot be converted and throws.
    EXPECT_THROW(res.AddXML(R"(<?xml version="1.0"?><Resources><StrRes Name="a" Text="b"/></Resources>)"),
                 EConvertError);
    // A document without an XML declaration is rejected.
    EXPECT_THROW(res.AddXML("<Resources/>"), TfrxInvalidXMLException);
    res.LoadFromFile(u"/nonexistent/german.frc"); // a missing file does nothing
    // Restores the shared script messages so that "Index!" does not leak into later tests.
    fsScriptMessages() = TfsScriptMessages();
}

TEST(ReportStrings, BuiltInTableHoldsEveryKeyOnce) {
    const auto bytes = FindResource(u"ReportStrings", u"XML");
    ASSERT_TRUE(bytes);
    TfrxResources table;
    table.AddXML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // AddW replaces keys that match case-insensitively, so a repeated key would lower this count
    // below the number of StrRes elements.
    EXPECT_EQ(table.Count(), 257); // no key twice: every entry got its own text

    TStringStream stream{RawByteString(reinterpret_cast<const char*>(bytes->data()), bytes->size())};
    TfrxXMLDocument doc;
    doc.LoadFromStream(stream);
    std::set<String> keys;
    int numeric = 0;
    for (int i = 0; i < doc.Root()->Count(); ++i) {
        const String key = doc.Root()->Items(i)->GetProp(u"Name");
        keys.insert(key);
        // Counts names made only of digits; an empty name would count as well, since it has no
        // other character.
        numeric += key.find_first_not_of(u"0123456789") == String::npos;
    }
    EXPECT_EQ(keys.size(), 257u);
    EXPECT_EQ(numeric, 128);
}

/// A key of the built-in table and its text; a row is named by its key.
struct TBuiltInText {
    const char16_t* Key;
    const char16_t* Text;
};

class ReportStringsBuiltIn : public ::testing::TestWithParam<TBuiltInText> {
protected:
    static void SetUpTestSuite() {
        const auto bytes = FindResource(u"ReportStrings", u"XML");
        // An ASSERT here only leaves SetUpTestSuite, so FTable stays null; each row then stops at
        // its own check of FTable.
        ASSERT_TRUE(bytes);
        FTable = std::make_unique<TfrxResources>();
        FTable->AddXML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    static void TearDownTestSuite() { FTable.reset(); }
    static inline std::unique_ptr<TfrxResources> FTable;
};

TEST_P(ReportStringsBuiltIn, TableHoldsTheEngineText) {
    ASSERT_TRUE(FTable);
    EXPECT_EQ(FTable->Get(GetParam().Key), GetParam().Text);
}

// "5000" and "vt1" come back as their own keys, and row 520 shows that an empty stored text is
// returned as empty, not as the key.
const TBuiltInText kBuiltInTexts[] = {
    {u"207", u"Other"},
    {u"211", u"Order"},
    {u"poDirect", u"Direct (1-9)"},
    {u"poReverse", u"Reverse (9-1)"},
    {u"clFirstPass", u"First pass: page "},
    {u"clErrors", u"The following error(s) have occured:"},
    {u"clDSNotExist", u"Dataset \"%s\" does not exist"},
    {u"clScrError", u"Script error at %s: %s"},
    {u"xrCantFindClass", u"Cannot find class"},
    {u"SIdRedeclared", u"Identifier redeclared: "},
    {u"9", u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"},
    {u"115", u"100%"},
    {u"510", u"Printer file (*.prn)|*.prn"},
    {u"520", u""},
    {u"Code39 Extended", u"Code39 Extended"},
    {u"rave1", u"The Rave file doesn't contain TRaveReport items."},
    {u"MBERROR", u"Error"},
    {u"5000", u"5000"},
    {u"vt1", u"vt1"},
};
// Row names may hold only letters, digits and '_', so "Code39 Extended" becomes "Code39_Extended".
INSTANTIATE_TEST_SUITE_P(Keys, ReportStringsBuiltIn, ::testing::ValuesIn(kBuiltInTexts),
                         [](const ::testing::TestParamInfo<TBuiltInText>& info) {
                             std::string name;
                             for (const char c : StringToUtf8(info.param.Key))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ReportStrings, StartUpFillsTheProcessTable) {
    InitializeReportFoundation();
    EXPECT_EQ(frxResourceText(207), u"Other");
    EXPECT_EQ(frxResourcesInstance().Get(u"clUnknownVar"), u"Unknown variable or datafield:");
    EXPECT_EQ(fsScriptMessages().SStringError, u"Strings do not have properties or methods");
    EXPECT_EQ(fsScriptMessages().SComponentNotFound, u"Component with name %s not found");
    EXPECT_THROW(AddResourceDocument(u"NoSuchDocument"), EResNotFound);
    FinalizeReportFoundation();
    // After finalisation the shared table is empty, so the lookup falls back to the key "207".
    EXPECT_EQ(frxResourceText(207), u"207");
}

} // namespace
} // namespace vgl
