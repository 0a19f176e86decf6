/*
 * Tests that RODL libraries written as XML come out byte for byte reproducible, escape what XML
 * cannot hold, read back to the same library, and drive service-group filtering, used definitions,
 * stream filtering and module info. CountingGuids replaces the GUID source so every written UID is
 * predictable. TempFolder holds scratch files. Write and Read turn a library into bytes and back,
 * and WellFormed asks xmllint for a second opinion. Each test builds its library in memory or from
 * literal XML through Wrap, then compares the written text or the read-back entities with what it
 * expects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/initialization.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/rodl_streams.h"
#include "remoting/core/rodl_to_xml.h"
#include "remoting/core/xml_to_rodl.h"

namespace vgl {
namespace {

namespace fs = std::filesystem;

/// GUIDs 1, 2, 3, ... for reproducible output.
class CountingGuids {
public:
    // For the lifetime of this object, every RODL GUID made gets D1 set to the next counter value
    // and all other fields zero, so the first one is {00000001-0000-0000-0000-000000000000}. The
    // lambda captures this, so the destructor must clear the source before the counter goes away.
    CountingGuids() {
        SetRODLGuidSource([this] {
            TGUID g{};
            g.D1 = ++fNext;
            return g;
        });
    }
    // Restores the default GUID source, so later tests that do not create a CountingGuids get
    // ordinary GUIDs.
    ~CountingGuids() { SetRODLGuidSource(nullptr); }

private:
    // Starts at 0 and is pre-incremented, so the first GUID handed out has D1 = 1.
    std::atomic<std::uint32_t> fNext{0};
};

/// A folder of its own under the temporary folder, removed at the end.
class TempFolder {
public:
    // The name joins the process id and a per-process counter, so several folders in one run stay
    // apart; for example, the second folder made by process 1234 is vgl_rodl_1234_2.
    TempFolder()
        : fPath(fs::temp_directory_path() /
                ("vgl_rodl_" + std::to_string(::getpid()) + "_" + std::to_string(++Count))) {
        fs::create_directories(fPath);
    }
    // Deletes the folder together with every file written into it.
    ~TempFolder() { fs::remove_all(fPath); }
    // Writes in binary mode, so line breaks reach the file unchanged, and returns the file's full
    // path as a String for the RODL readers.
    String File(const std::string& name, const std::string& content) const {
        std::ofstream(fPath / name, std::ios::binary) << content;
        return Utf8ToString((fPath / name).string());
    }
    const fs::path& Path() const { return fPath; }

private:
    // Shared by all instances; only ever incremented, so each folder gets a fresh suffix.
    static inline int Count = 0;
    fs::path fPath;
};

// Takes the writer from the caller so options such as ServiceGroup can be set on it before the
// conversion.
std::string Write(const TRODLLibrary& library, TRODLToXML& writer) {
    writer.Convert(&library);
    return writer.AsBytes();
}

std::string Write(const TRODLLibrary& library) {
    TRODLToXML writer;
    return Write(library, writer);
}

/// xmllint accepts the text as well-formed XML.
bool WellFormed(const std::string& xml) {
    // xmllint must be on the PATH; exit status 0 means well-formed, and its error text is
    // discarded. The path is single-quoted for the shell.
    TempFolder folder;
    const String file = folder.File("out.xml", xml);
    const std::string command = "xmllint --noout '" + StringToUtf8(file) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Reads a library from the string's bytes, taken as they are with no decoding step here.
std::unique_ptr<TRODLLibrary> Read(const std::string& xml) {
    TBytesStream stream(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    return ReadRODLLibraryFromStream(stream);
}

// Produces a minimal document with an XML declaration and a Library root named L with UID 1 and
// version 3.0; body goes inside the root.
std::string Wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Library Name=\"L\" UID=\"{00000001-0000-0000-0000-"
           "000000000000}\" Version=\"3.0\">" +
           body + "</Library>";
}

// The written text must equal the committed file exactly; CountingGuids makes the library's UID
// deterministic so the comparison can hold.
TEST(RODLXmlTest, EmptyLibraryMatchesTheCommittedText) {
    CountingGuids guids;
    TRODLLibrary library;
    // Binary mode keeps the file's line breaks as stored, so CRLFs are compared byte for byte.
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/rodl_empty_library.xml", std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    const std::string written = Write(library);
    EXPECT_EQ(written, expected.str());
    EXPECT_TRUE(WellFormed(written));
}

/// A library holding every kind of entity and the texts that need escaping.
void BuildRichLibrary(TRODLLibrary& l) {
    l.SetName(u"Labels");
    l.Namespace = u"urn:labels&more";
    // Holds quotes, a "]]>" that cannot sit inside one CDATA section, and CRLF breaks with a
    // trailing one; RoundTripIsByteForByte expects "\n" breaks and no trailing break when this is
    // read back.
    l.SetDocumentation(u"Library of \"labels\" ]]> and\r\nmore\r\n");
    auto* group = l.AddNew<TRODLGroup>();
    group->SetName(u"Public");
    auto* sub = l.AddNew<TRODLGroup>();
    sub->SetName(u"Sub");
    // Files Sub under Public, so the service below sits two group levels deep.
    sub->SetGroupUnder(group);
    auto* service = l.AddNew<TRODLService>();
    service->SetName(u"LabelService");
    // The second role carries &, < and > so role escaping is exercised.
    service->Roles = {u"Admin", u"!Guest & <x>"};
    service->Attributes().Add(u"ROServiceGroups=Public");
    // A value with every markup character, quotes and a tab, which must come back unchanged as an
    // attribute value.
    service->Attributes().Add(u"Note=a & b < c > d \"e\"\ttab");
    service->SetGroupUnder(sub);
    service->Default()->SetDocumentation(u"The interface");
    // Add on the default interface returns the base entity type, hence the cast; the interface's
    // documentation is set first and must be written as its first child.
    auto* op = static_cast<TRODLOperation*>(service->Default()->Add());
    op->SetName(u"Render");
    op->Roles = {u"User"};
    op->ForceAsyncResponse = true;
    op->AddResult()->SetDataType(u"Binary");
    auto* in = static_cast<TRODLOperationParam*>(op->Add());
    in->SetName(u"Data");
    in->SetDataType(u"LabelData");
    auto* out = static_cast<TRODLOperationParam*>(op->Add());
    out->SetName(u"Info");
    out->SetFlag(fInOut);
    out->SetDataType(u"Integer");
    const String code = u"result := 1;\r\nexit;";
    // The language is given as "Pascal"; the round trip looks it up as "pascal" and gets the text
    // back with a trailing CRLF added.
    op->SetCodeBodyAsString(u"Pascal", &code);
    auto* base = l.AddNew<TRODLStruct>();
    base->SetName(u"BaseData");
    static_cast<TRODLTypedEntity*>(base->Add())->SetDataType(u"WideString");
    auto* data = l.AddNew<TRODLStruct>();
    data->SetName(u"LabelData");
    // LabelData derives from BaseData by name, and AutoCreateParams is switched off so a
    // non-default value has to survive the round trip.
    data->SetAncestor(u"BaseData");
    data->SetAutoCreateParams(false);
    auto* field = static_cast<TRODLTypedEntity*>(data->Add());
    field->SetName(u"Kind");
    field->SetDataType(u"LabelKind");
    field->SetDocumentation(u"ends with a break\n");
    auto* kind = l.AddNew<TRODLEnum>();
    kind->SetName(u"LabelKind");
    // A non-default value the round trip checks.
    kind->SetPrefixEnumValues(false);
    kind->Add()->SetName(u"lkPlain");
    kind->Add()->SetName(u"lkBold");
    auto* array = l.AddNew<TRODLArray>();
    array->SetName(u"LabelList");
    array->SetElementType(u"LabelData");
    auto* use = l.AddNew<TRODLUse>();
    use->SetName(u"Base");
    // A path where no file exists, with split mode and a native include set so that these fields
    // go through the writer and reader.
    use->RodlFile = u"/nonexistent/Base.rodl";
    use->SplitMode = usmAlways;
    use->Includes().SetValue(plNative, u"BaseUnit");
    auto* fault = l.AddNew<TRODLException>();
    fault->SetName(u"ELabelFault");
    static_cast<TRODLTypedEntity*>(fault->Add())->SetDataType(u"Integer");
    auto* sink = l.AddNew<TRODLEventSink>();
    sink->SetName(u"Events");
    static_cast<TRODLOperation*>(sink->Default()->Add())->SetName(u"Printed");
}

// Writes the library, reads it back and writes it again; identical text shows that the reader
// keeps every detail the writer puts out, UIDs included.
TEST(RODLXmlTest, RoundTripIsByteForByte) {
    CountingGuids guids;
    TRODLLibrary library;
    BuildRichLibrary(library);
    const std::string first = Write(library);
    EXPECT_TRUE(WellFormed(first)) << first;
    std::unique_ptr<TRODLLibrary> read = Read(first);
    const std::string second = Write(*read);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(WellFormed(second));

    // What came back is what went in.
    EXPECT_EQ(read->Namespace, u"urn:labels&more");
    TRODLService* service = read->GetService(u"LabelService");
    EXPECT_EQ(service->AttributeValue(u"Note"), u"a & b < c > d \"e\"\ttab");
    EXPECT_EQ(service->Roles, (std::vector<String>{u"Admin", u"!Guest & <x>"}));
    EXPECT_EQ(service->GroupUnder()->Name(), u"Sub");
    EXPECT_EQ(service->Default()->Documentation(), u"The interface");
    // The interface's documentation is the first child of its element.
    const size_t intf = first.find("<Interface Name=\"Default\"");
    const std::string doc = "<Documentation><![CDATA[The interface]]></Documentation>";
    EXPECT_EQ(first.compare(first.find("\r\n", intf) + 2, doc.size(), doc), 0);
    EXPECT_EQ(service->GroupUnder()->GroupUnder()->Name(), u"Public");
    // The read-back documentation has its CRLFs turned into "\n", the trailing break dropped, and
    // the "]]>" rejoined from the split CDATA sections.
    EXPECT_EQ(read->Documentation(), u"Library of \"labels\" ]]> and\nmore");
    TRODLOperation* op = service->Default()->GetOperation(u"Render");
    EXPECT_EQ(op->Result()->DataType(), u"Binary");
    // Items(1) is the second parameter, Info.
    EXPECT_EQ(op->Items(1)->Flag(), fInOut);
    // The code body is stored under "Pascal" but found as "pascal", so the lookup ignores case.
    EXPECT_EQ(op->GetCodeBody(u"pascal")->Text(), u"result := 1;\r\nexit;\r\n");
    EXPECT_EQ(read->GetStruct(u"LabelData")->GetAncestor(), u"BaseData");
    EXPECT_FALSE(read->GetStruct(u"LabelData")->AutoCreateParams());
    EXPECT_FALSE(read->FindEnum(u"LabelKind")->PrefixEnumValues());
    EXPECT_EQ(read->Use(0)->SplitMode, usmAlways);
    EXPECT_EQ(read->Use(0)->Includes().Value(plNative), u"BaseUnit");
    EXPECT_EQ(read->EventSinkCount(), 1);
}

TEST(RODLXmlTest, WriterTextForms) {
    CountingGuids guids;
    TRODLLibrary library;
    auto* s = library.AddNew<TRODLStruct>();
    s->SetName(u"S");
    s->SetDocumentation(u"a]]>b\r\n");
    s->Attributes().Add(u"Note=& <");
    std::string xml = Write(library);
    // "a]]>b" is split after "a]]": the first section ends there and the second starts with ">b",
    // so no section holds "]]>". The trailing CRLF is dropped.
    EXPECT_NE(xml.find("<Documentation><![CDATA[a]]]]><![CDATA[>b]]></Documentation>"), std::string::npos) << xml;
    // In an attribute value, & and < are written as entities.
    EXPECT_NE(xml.find("<Note Value=\"&amp; &lt;\" />"), std::string::npos);
    EXPECT_EQ(Read(xml)->FindStruct(u"S")->AttributeValue(u"Note"), u"& <");
    // Characters XML cannot carry become blanks.
    s->SetDocumentation(String(u"x\u0001y\uFFFEz"));
    xml = Write(library);
    EXPECT_NE(xml.find("<![CDATA[x y z]]>"), std::string::npos);
    EXPECT_TRUE(WellFormed(xml));
    // A custom attribute name that is no XML name is refused; the declaration stays.
    s->Attributes().Add(u"bad name=1");
    TRODLToXML writer;
    try {
        writer.Convert(&library);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_NE(e.Message().find(u"bad name"), String::npos);
    }
    // The writer had already put out the declaration line before it reached the bad attribute, and
    // nothing after it is kept in the buffer.
    ASSERT_EQ(writer.Buffer().size(), 1u);
    EXPECT_EQ(writer.Buffer()[0], u"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    // A null library is refused with an EROException.
    EXPECT_THROW(writer.Convert(nullptr), EROException);
    try {
        // A target entity name the library does not contain is refused, and the message quotes it.
        writer.Convert(&library, u"NoService");
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Invalid TargetEntity \"NoService\"");
    }
}

TEST(RODLXmlTest, ServiceGroupsFilterTheOutput) {
    CountingGuids guids;
    TRODLLibrary library;
    // Builds a service with an optional ROServiceGroups attribute and an optional parameter type,
    // so a struct can be referenced only through one chosen service.
    auto service = [&](const String& name, const String& groups, const String& paramType) {
        auto* s = library.AddNew<TRODLService>();
        s->SetName(name);
        if (!groups.empty())
            s->Attributes().Add(u"ROServiceGroups=" + groups);
        auto* op = static_cast<TRODLOperation*>(s->Default()->Add());
        op->SetName(u"Op");
        if (!paramType.empty())
            static_cast<TRODLOperationParam*>(op->Add())->SetDataType(paramType);
        return s;
    };
    service(u"Public", u"web, intranet", u"UsedType");
    service(u"Internal", u"intranet", u"");
    service(u"Plain", u"", u"");
    auto* used = library.AddNew<TRODLStruct>();
    used->SetName(u"UsedType");
    auto* grouped = library.AddNew<TRODLStruct>();
    grouped->SetName(u"Grouped");
    grouped->Attributes().Add(u"ROServiceGroups=intranet");
    auto* fault = library.AddNew<TRODLException>();
    fault->SetName(u"EFault");

    // Writes the library through a writer set to one group filter, reads the text back and lists
    // the top-level entity names in order, each followed by a space.
    auto names = [&](const String& group, bool excludeAttribute = false) {
        TRODLToXML writer;
        writer.ServiceGroup = group;
        writer.ExcludeServiceGroupAttribute = excludeAttribute;
        std::unique_ptr<TRODLLibrary> read = Read(Write(library, writer));
        String text;
        for (int i = 0; i < read->Count(); ++i)
            text += read->TRODLComplexEntity::Items(i)->Name() + u" ";
        return text;
    };
    // No group keeps everything. In the next lines, naming a group drops the service without
    // groups (Plain) but keeps EFault every time, and UsedType stays only while a kept service
    // refers to it.
    EXPECT_EQ(names(u""), u"Public Internal Plain UsedType Grouped EFault ");
    EXPECT_EQ(names(u"web"), u"Public UsedType EFault ");
    // Both services list intranet, and Grouped carries intranet itself.
    EXPECT_EQ(names(u"intranet"), u"Public Internal UsedType Grouped EFault ");
    // UsedType is reached only from the excluded service.
    EXPECT_EQ(names(u"!web"), u"Internal Grouped EFault ");
    // With the attribute left out, an entity whose only attribute it was keeps an empty list.
    TRODLToXML writer;
    writer.ExcludeServiceGroupAttribute = true;
    // Grouped had ROServiceGroups as its only custom attribute, so leaving that attribute out
    // writes an empty CustomAttributes element.
    EXPECT_NE(Write(library, writer).find("<CustomAttributes />"), std::string::npos);
}

TEST(RODLXmlTest, ReaderCases) {
    const std::string uid = "UID=\"{00000002-0000-0000-0000-000000000000}\"";
    // Builds a library with one service, a Default interface and one operation named Op, with the
    // given parameter elements inside.
    auto op = [&](const std::string& params) {
        return Wrap("<Services><Service Name=\"S\" " + uid + "><Interfaces><Interface Name=\"Default\" " + uid +
                    "><Operations><Operation Name=\"Op\" " + uid + "><Parameters>" + params +
                    "</Parameters></Operation></Operations></Interface></Interfaces>"
                    "</Service></Services>");
    };
    try {
        // A parameter without a Flag attribute is rejected, and the message shows the flag as
        // empty.
        Read(op("<Parameter Name=\"P\" DataType=\"Integer\" />"));
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Invalid Parameter Flag \"\"");
    }
    // A parameter flagged "result" becomes the operation's Result instead of a parameter, so Count
    // stays 0; the type String is read as AnsiString.
    std::unique_ptr<TRODLLibrary> l = Read(op("<Parameter Name=\"R\" DataType=\"String\" Flag=\"result\" />"));
    TRODLOperation* operation = l->Services(0)->Default()->Items(0);
    ASSERT_NE(operation->Result(), nullptr);
    EXPECT_EQ(operation->Result()->DataType(), u"AnsiString");
    EXPECT_EQ(operation->Count(), 0);

    l = Read(Wrap("<Structs><Struct Name=\"My Struct\" " + uid +
                  "><Elements><Element Name=\"E\" DataType=\"String\" /></Elements></Struct></Structs>"
                  "<Exceptions><Exception Name=\"EX\" AutoCreateParams=\"0\" " +
                  uid + " /></Exceptions>"));
    // The space in "My Struct" is read as an underscore; AutoCreateParams is true when absent, and
    // the exception reads as true even with "0" given.
    EXPECT_EQ(l->Structs(0)->Name(), u"My_Struct");
    EXPECT_TRUE(l->Structs(0)->AutoCreateParams());
    EXPECT_EQ(l->Structs(0)->Items(0)->DataType(), u"AnsiString");
    EXPECT_TRUE(l->Exceptions(0)->AutoCreateParams());

    // Two interfaces under one service: only the first is kept, and it becomes Default with its
    // one operation.
    l = Read(Wrap("<Services><Service Name=\"S\" " + uid + "><Interfaces><Interface Name=\"First\" " + uid +
                  "><Operations><Operation Name=\"A\" " + uid +
                  " /></Operations></Interface><Interface Name=\"Second\" " + uid +
                  "><Operations><Operation Name=\"B\" " + uid +
                  " /></Operations></Interface></Interfaces></Service></Services>"));
    ASSERT_EQ(l->Services(0)->Count(), 1);
    EXPECT_EQ(l->Services(0)->Default()->Name(), u"First");
    EXPECT_EQ(l->Services(0)->Default()->Count(), 1);

    // Custom attributes: an empty value leaves none; a Group element after them still files.
    l = Read(Wrap("<Groups><Group Name=\"G\" UID=\"{00000009-0000-0000-0000-000000000000}\" /></Groups>"
                  "<Enums><Enum Name=\"E\" " +
                  uid +
                  "><CustomAttributes><Empty Value=\"\" /><Kept Value=\"1\" />"
                  "</CustomAttributes><Group Under=\"{00000009-0000-0000-0000-000000000000}\" /></Enum></Enums>"));
    EXPECT_FALSE(l->Enums(0)->HasAttribute(u"Empty"));
    EXPECT_EQ(l->Enums(0)->AttributeValue(u"Kept"), u"1");
    EXPECT_EQ(l->Enums(0)->GroupUnder(), l->Groups(0));

    // A root without UID fails when root attributes are taken.
    EXPECT_THROW(Read("<Library Name=\"L\" />"), EConvertError);
    EXPECT_THROW(Read("<Library"), EROException);
    EXPECT_THROW(Read("<?xml version=\"1.0\"?><!DOCTYPE Library [<!ENTITY a \"b\">]><Library/>"), Exception);
}

TEST(RODLXmlTest, RecreatedGuidsKeepGroupFilings) {
    // Inner names Outer as its parent before Outer is declared, and the array names Inner, so the
    // group references must resolve after the whole document is read.
    const std::string xml = Wrap(
        "<Groups><Group Name=\"Inner\" UID=\"{00000003-0000-0000-0000-000000000000}\"><Group "
        "Under=\"{00000004-0000-0000-0000-000000000000}\" /></Group>"
        "<Group Name=\"Outer\" UID=\"{00000004-0000-0000-0000-000000000000}\" /></Groups>"
        "<Arrays><Array Name=\"A\" UID=\"{00000005-0000-0000-0000-000000000000}\"><Group "
        "Under=\"{00000003-0000-0000-0000-000000000000}\" /><ElementType DataType=\"Integer\" /></Array></Arrays>");
    TRODLLibrary library;
    // Blank before reading, so the name check below shows that the root's Name was taken into this
    // library.
    library.SetName(u"");
    // The true argument makes the reader give entities new GUIDs instead of the ones in the text.
    TXMLToRODL reader(&library, true);
    // Reading into a library passed in returns no new library.
    EXPECT_EQ(reader.ReadFromString(Utf8ToString(xml)), nullptr);
    EXPECT_EQ(library.Name(), u"L");
    TRODLGroup* inner = library.Groups(0);
    TRODLGroup* outer = library.Groups(1);
    EXPECT_NE(GUIDToString(inner->UID()), u"{00000003-0000-0000-0000-000000000000}");
    EXPECT_NE(GUIDToString(library.UID()), u"{00000001-0000-0000-0000-000000000000}");
    // Filings made by the old UIDs still link the right groups after every UID has changed.
    EXPECT_EQ(inner->GroupUnder(), outer);
    EXPECT_EQ(library.Arrays(0)->GroupUnder(), inner);
}

// A library using usedFile and defining one struct named after it, e.g. "C" gives struct CType;
// all such documents share the use UID 7 and the struct UID 8.
std::string UsingFile(const std::string& name, const std::string& usedFile) {
    return Wrap("<Uses><Use Name=\"" + name + "\" UID=\"{00000007-0000-0000-0000-000000000000}\" Rodl=\"" + usedFile +
                "\" /></Uses><Structs><Struct Name=\"" + name +
                "Type\" UID=\"{00000008-0000-0000-0000-000000000000}\"><Elements /></Struct></Structs>");
}

TEST(RODLXmlTest, SelfAndMutuallyUsingDefinitionsLoadOnce) {
    TempFolder folder;
    // The file names itself as its used file.
    const String self = folder.File("self.rodl", UsingFile("Self", "self.rodl"));
    // With no library given, the reader creates one and returns it.
    std::unique_ptr<TRODLLibrary> l = TXMLToRODL(nullptr, false).ReadFromFile(self);
    EXPECT_EQ(l->UseCount(), 1);
    // The self-use is recorded but its file is not merged again.
    EXPECT_FALSE(l->Use(0)->Merged);

    folder.File("b.rodl", UsingFile("B", "c.rodl"));
    folder.File("c.rodl", UsingFile("C", "b.rodl"));
    // b uses c and c uses b, so reading b must stop at the second visit.
    l = TXMLToRODL(nullptr, false).ReadFromFile(Utf8ToString((folder.Path() / "b.rodl").string()));
    // b uses c (merged, its entities from that use); c's use of b is not loaded again.
    ASSERT_EQ(l->UseCount(), 2);
    EXPECT_TRUE(l->Use(0)->Merged);
    EXPECT_FALSE(l->Use(1)->Merged);
    TRODLStruct* fromC = l->FindStruct(u"CType");
    ASSERT_NE(fromC, nullptr);
    EXPECT_EQ(fromC->LocatedInRodlUse(), l->Use(0));
    EXPECT_FALSE(l->FindStruct(u"BType")->IsFromUsedRodl());

    // UseRODL brings a used definition in and drops own types it defines.
    TRODLLibrary own;
    own.AddNew<TRODLStruct>()->SetName(u"CType");
    TRODLMessageList messages;
    own.UseRODL(Utf8ToString((folder.Path() / "c.rodl").string()), &messages);
    EXPECT_EQ(own.UseCount(), 1);
    EXPECT_EQ(own.FindStruct(u"CType"), nullptr);
    ASSERT_EQ(messages.Lines.size(), 1u);
    // The message line starts with a number, the entity name and the text, separated by "|".
    EXPECT_TRUE(messages.Lines[0].starts_with(u"2|CType|Structure CType was found in imported RODL "));
}

// Input that does not parse is appended unchanged after what dest already holds.
TEST(RODLXmlTest, FilterCopiesWhatDoesNotParse) {
    TMemoryStream source;
    source.WriteBuffer("not xml", 7);
    TMemoryStream dest;
    dest.WriteBuffer("head:", 5);
    EXPECT_NO_THROW(FilterRODLStream(source, dest, u"", false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()), size_t(dest.GetSize())), "head:not xml");

    // A definition that parses is written without private services.
    CountingGuids guids;
    TRODLLibrary library;
    library.AddNew<TRODLService>()->SetName(u"Open");
    auto* hidden = library.AddNew<TRODLService>();
    hidden->SetName(u"Hidden");
    // Marked private, so the filtered output must leave it out while keeping Open.
    hidden->isPrivate = true;
    const std::string xml = Write(library);
    TBytesStream good(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    TMemoryStream filtered;
    // The parsed definition is written out again, which drops the private service.
    FilterRODLStream(good, filtered, u"", false);
    const std::string out(reinterpret_cast<const char*>(filtered.Memory()), size_t(filtered.GetSize()));
    EXPECT_NE(out.find("Name=\"Open\""), std::string::npos);
    EXPECT_EQ(out.find("Name=\"Hidden\""), std::string::npos);
}

// A RODL reader that records the service group it is asked for and serves a library named Served.
class TFixedReader : public TROCustomRODLReader {
public:
    explicit TFixedReader(TComponent* aOwner) : TROCustomRODLReader(aOwner) {}
    String Group;

protected:
    void DoReadRODLResource(TStream& Dest, const String& aServiceGroup) override {
        Group = aServiceGroup;
        TRODLLibrary library;
        library.SetName(u"Served");
        WriteRODLLibraryToStream(library, Dest, true, false, aServiceGroup);
    }
};

// A concrete message with no owner, so GetModuleInfo can be called on it directly.
class TPlainMessage : public TROMessage {
public:
    TPlainMessage() : TROMessage(nullptr) {}
};

// GetModuleInfo must hand the message's service groups to its RODL reader and return the reader's
// text as UTF-8 XML.
TEST(RODLXmlTest, ModuleInfoComesFromTheMessagesReader) {
    // The remoting core is initialized for this test and finalized at its end, so the stored
    // program definition can be reached.
    InitializeRemotingCore();
    TPlainMessage message;
    TFixedReader reader(nullptr);
    message.SetRODLReader(&reader);
    message.SetServiceGroups(u"web");
    TMemoryStream out;
    String contentType;
    message.GetModuleInfo(out, nullptr, contentType);
    EXPECT_EQ(contentType, u"text/xml; charset=utf-8");
    EXPECT_EQ(reader.Group, u"web");
    // GetModuleInfo left the stream at its end; it is rewound before reading.
    out.SetPosition(0);
    EXPECT_EQ(ReadRODLLibraryFromStream(out)->Name(), u"Served");
    // Without a reader the program's stored definition is asked for; it carries none.
    message.SetRODLReader(nullptr);
    EXPECT_THROW(message.GetModuleInfo(out, nullptr, contentType), EROException);
    EXPECT_EQ(GetRODLLibrary(nullptr, true, false)->Name(), u"");
    FinalizeRemotingCore();
}

} // namespace
} // namespace vgl
