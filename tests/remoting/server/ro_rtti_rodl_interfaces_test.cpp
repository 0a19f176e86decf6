// The service definition beyond services and their types: event-sink interfaces, types that
// belong to a used definition, and the attributes that name results, mark entities obsolete and
// choose string formats.

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/xml_to_rodl.h"
#include "remoting/server/ro_rtti_rodl_reader.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/remoting/server/rtti_types_test.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl::srvtest {

// ---- Event sinks --------------------------------------------------------------------------

/// A record only an event reaches.
class TSinkRecord : public TROComplexType {
    // The only field, a String, which an event-sink test expects to be described as WideString
    // even though no service uses this record.
    VGL_CLASS(TSinkRecord, TROComplexType)
    String FNumber;
};
VGL_DEFINE_CLASS(TSinkRecord) {
    b.Property(u"Number", &TSinkRecord::FNumber);
}

// Because it derives from IROEventSink, the reader lists it among the event sinks rather than the
// services, and its GUID becomes the sink's UID.
class ITestEvents : public virtual IROEventSink {
    VGL_INTERFACE(ITestEvents, IROEventSink, "{44E67081-A03E-44E7-8AEF-E2236CA500E8}")
    virtual void LabelPrinted(TSinkRecord* aRecord, std::int32_t aCopies) = 0;
    virtual bool Confirm(const String& aText) = 0;
};
VGL_DEFINE_INTERFACE(ITestEvents) {
    // The sink's name in the definition comes from this attribute, so the tests look it up as
    // "TestEvents" and not by the interface name.
    AddROInterfaceAttribute(b, ROEventSinkAttribute(u"TestEvents"));
    AddROInterfaceAttribute(b, RODocumentationAttribute(u"What the printer tells"));
    // Parameter names are given in declaration order and the reader keeps it, so LabelPrinted is
    // operation 0 and its record parameter is item 0.
    b.Method(u"LabelPrinted", &ITestEvents::LabelPrinted, {u"aRecord", u"aCopies"});
    b.Method(u"Confirm", &ITestEvents::Confirm, {u"aText"});
    // An attribute added after b.Method belongs to the method declared just before it, so this
    // documentation lands on Confirm and not on LabelPrinted.
    AddROAttribute(b, RODocumentationAttribute(u"Asks"));
}

// Without an event-sink attribute this sink is described as "MoreTestEvents", the interface name
// without its leading I, and it names "TestEvents" as its ancestor.
class IMoreTestEvents : public ITestEvents {
    VGL_INTERFACE(IMoreTestEvents, ITestEvents, "{045CA0B2-7A59-421F-B3DD-F8CCD430C54B}")
    virtual void PaperOut() = 0;
};
VGL_DEFINE_INTERFACE(IMoreTestEvents) {
    // Only PaperOut is listed under this sink; the inherited operations stay with the ancestor.
    b.Method(u"PaperOut", &IMoreTestEvents::PaperOut);
}

// ---- Used definitions ---------------------------------------------------------------------

/// Describes the used definition "Base.rodl".
class TBaseRodl : public TObject {
    // The use entry that the reader builds for a record naming this class carries the values these
    // static methods return: the file, the library name and the library GUID.
    VGL_CLASS(TBaseRodl, TObject)
    static String RodlName() { return u"Base.rodl"; }
    static String LibraryName() { return u"BaseLib"; }
    static String LibraryUID() { return u"{372D59CD-26EF-4C9F-8C0B-B06083C7351F}"; }
};
VGL_DEFINE_CLASS(TBaseRodl) {
    // The static methods must be reflected to be seen; the use's RodlFile and AbsoluteRodlFile
    // both come out as the returned "Base.rodl".
    b.StaticMethod(u"RodlName", &TBaseRodl::RodlName);
    b.StaticMethod(u"LibraryName", &TBaseRodl::LibraryName);
    b.StaticMethod(u"LibraryUID", &TBaseRodl::LibraryUID);
}

/// A used definition left out altogether.
class TSkippedRodl : public TObject {
    VGL_CLASS(TSkippedRodl, TObject)
};
VGL_DEFINE_CLASS(TSkippedRodl) {
    // ROSkipAttribute keeps this definition out, so a record naming it is neither described as a
    // struct nor turned into a use.
    AddROClassAttribute(b, ROSkipAttribute());
}

/// A used definition whose library id is no GUID.
class TBrokenRodl : public TObject {
    VGL_CLASS(TBrokenRodl, TObject)
    static String LibraryUID() { return u"BaseLib-1"; }
};
// The reflected library id is not a GUID, so building a definition that reaches a record naming
// this class throws EConvertError quoting the value.
VGL_DEFINE_CLASS(TBrokenRodl) {
    b.StaticMethod(u"LibraryUID", &TBrokenRodl::LibraryUID);
}

class TBaseRecord : public TROComplexType {
    VGL_CLASS(TBaseRecord, TROComplexType)
    std::int32_t FId = 0;
};
VGL_DEFINE_CLASS(TBaseRecord) {
    // Names the used-definition class by its class name; the record then belongs to that use and
    // is not described as a struct of this library.
    AddROClassAttribute(b, ROUsedRodlAttribute(u"TBaseRodl"));
    b.Property(u"Id", &TBaseRecord::FId);
}

class TSkippedRecord : public TROComplexType {
    VGL_CLASS(TSkippedRecord, TROComplexType)
    std::int32_t FId = 0;
};
VGL_DEFINE_CLASS(TSkippedRecord) {
    // Names the skipped definition, so this record disappears without adding a use.
    AddROClassAttribute(b, ROUsedRodlAttribute(u"TSkippedRodl"));
    b.Property(u"Id", &TSkippedRecord::FId);
}

class TBrokenRecord : public TROComplexType {
    VGL_CLASS(TBrokenRecord, TROComplexType)
    std::int32_t FId = 0;
};
VGL_DEFINE_CLASS(TBrokenRecord) {
    // Points at the definition with the malformed library id, so any service reaching this record
    // makes the build fail.
    AddROClassAttribute(b, ROUsedRodlAttribute(u"TBrokenRodl"));
    b.Property(u"Id", &TBrokenRecord::FId);
}

class TUsingService : public TRORemotable {
    VGL_CLASS(TUsingService, TRORemotable)
    void Take(TBaseRecord*, TSkippedRecord*) {}
};
VGL_DEFINE_CLASS(TUsingService) {
    AddROClassAttribute(b, ROServiceAttribute(u"UsingService", u""));
    // Takes one record of the used definition and one of the skipped definition; these parameters
    // are how the reader reaches both records.
    b.Method(u"Take", &TUsingService::Take, {u"aBase", u"aSkipped"});
    AddROAttribute(b, ROServiceMethodAttribute());
}

class TBrokenService : public TRORemotable {
    VGL_CLASS(TBrokenService, TRORemotable)
    void Take(TBrokenRecord*) {}
};
VGL_DEFINE_CLASS(TBrokenService) {
    AddROClassAttribute(b, ROServiceAttribute(u"BrokenService", u""));
    b.Method(u"Take", &TBrokenService::Take, {u"aBroken"});
    AddROAttribute(b, ROServiceMethodAttribute());
}

// ---- Attributes ---------------------------------------------------------------------------

/// A string type that travels as UTF-8 (an alias of the platform's string type).
const TypeInfo& Utf8TextType() {
    // Built once as a function-local static and returned by reference, so every property using it
    // shares one TypeInfo; the alias carries the UTF-8 format attribute that turns its elements
    // into Utf8String.
    static const TypeInfo type = WithAttributes(AliasTypeInfo(TypeInfoFor(TypeTag<String>{}), u"UnicodeString"),
                                                {ROStringFormatAttribute(sfUTF8).Info()});
    return type;
}

class TOldRecord : public TROComplexType {
    VGL_CLASS(TOldRecord, TROComplexType)
    String FWide, FAnsi, FUtf8, FBoth, FOld, FNoted;
};
VGL_DEFINE_CLASS(TOldRecord) {
    AddROClassAttribute(b, RODocumentationAttribute(u"A record"));
    // Together with the documentation this gives "A record", a CRLF and then the fixed struct
    // sentence.
    AddROClassAttribute(b, ROObsoleteAttribute());
    b.Property(u"Wide", &TOldRecord::FWide);
    b.Property(u"Ansi", &TOldRecord::FAnsi);
    // Applies to Ansi, the property declared just before, making its data type AnsiString.
    AddROAttribute(b, ROStringFormatAttribute(sfANSI));
    // Type() replaces the element's type with the UTF-8 alias, so Utf8 comes out as Utf8String.
    b.Property(u"Utf8", &TOldRecord::FUtf8).Type(Utf8TextType());
    b.Property(u"Both", &TOldRecord::FBoth).Type(Utf8TextType());
    // Both therefore ends up as AnsiString, although its type asks for UTF-8.
    AddROAttribute(b, ROStringFormatAttribute(sfANSI)); // the member's own wins
    b.Property(u"Old", &TOldRecord::FOld);
    // Obsolete without text: the element's documentation becomes the fixed item sentence.
    AddROAttribute(b, ROObsoleteAttribute());
    b.Property(u"Noted", &TOldRecord::FNoted);
    // With a text, that text becomes the element's documentation in place of the fixed sentence.
    AddROAttribute(b, ROObsoleteAttribute(u"Use Wide"));
}

class TOldArray : public TROArrayOf<String> {
    VGL_CLASS(TOldArray, TROArrayOf<String>)
};
VGL_DEFINE_CLASS(TOldArray) {
    // The text is kept as the array's documentation and no fixed sentence is added.
    AddROClassAttribute(b, ROObsoleteAttribute(u"Kept for old clients"));
}

class EOldFault : public EROServerException {
    VGL_CLASS(EOldFault, EROServerException)
    EOldFault() : EROServerException(String()) {}
    // Throws a copy of itself with the static type EOldFault, so a handler for that type catches
    // it.
    [[noreturn]] void Raise() const override { throw *this; }
};
VGL_DEFINE_CLASS(EOldFault) {
    AddROClassAttribute(b, ROObsoleteAttribute());
}

class IOldEvents : public virtual IROEventSink {
    VGL_INTERFACE(IOldEvents, IROEventSink, "{B28FCC3C-0F66-42C8-98FF-CA2ED81089FB}")
    virtual void Gone() = 0;
};
VGL_DEFINE_INTERFACE(IOldEvents) {
    // Marks the whole sink obsolete; with no documentation its documentation is just the
    // event-sink sentence.
    AddROInterfaceAttribute(b, ROObsoleteAttribute());
    b.Method(u"Gone", &IOldEvents::Gone);
}

class TOldService : public TRORemotable {
    VGL_CLASS(TOldService, TRORemotable)
    TOldArray* MakeLabels(TOldRecord*) { return nullptr; }
};
VGL_DEFINE_CLASS(TOldService) {
    AddROClassAttribute(b, ROServiceAttribute(u"OldService", u""));
    // An obsolete service without documentation gets only the fixed service sentence as its
    // documentation.
    AddROClassAttribute(b, ROObsoleteAttribute());
    b.Method(u"MakeLabels", &TOldService::MakeLabels, {u"aRecord"});
    AddROAttribute(b, ROServiceMethodAttribute());
    AddROAttribute(b, RODocumentationAttribute(u"Makes labels"));
    // Added after the documentation, so the obsolete sentence follows "Makes labels" on a new
    // line.
    AddROAttribute(b, ROObsoleteAttribute());
    // Renames the result of MakeLabels from the default "Result" to "Labels".
    AddROAttribute(b, ROResultNameAttribute(u"Labels"));
}

namespace {

class RTTIReaderInterfacesTest : public srvtest::TRttiTypesTest {
protected:
    // Runs before each test: the reader class and library name are set before any definition is
    // built, and the used-definition classes are registered as classes because the records refer
    // to them only by name.
    void SetUp() override {
        InitializeRemotingServer();
        SetRttiRODLReaderClass(&TRORTTIRODLReader::StaticClassInfo());
        SetRODLLibraryName(u"InterfacesLib");
        RegisterClasses(
            {&TBaseRodl::StaticClassInfo(), &TSkippedRodl::StaticClassInfo(), &TBrokenRodl::StaticClassInfo()});
    }
    /// The definition as the reader writes it.
    static std::string DefinitionXml() {
        TRORTTIRODLReader reader;
        TMemoryStream stream;
        // An empty service group asks for all reached types without group filtering; the reader
        // writes its XML into the stream.
        reader.ReadRODLResource(stream, {});
        // Turned into UTF-8 so that XmlLint and plain substring searches can work on it.
        return StringToUtf8(StreamText(stream));
    }
};

TEST_F(RTTIReaderInterfacesTest, AnEventSinkInterfaceIsDescribedWithItsOperationsAndTypes) {
    // Registers the two sinks and the record; TSinkRecord is reached here only as an event
    // parameter.
    Register({&ITestEvents::StaticInterfaceInfo().Type(), &IMoreTestEvents::StaticInterfaceInfo().Type(),
              &TSinkRecord::StaticClassInfo().Type()});
    const std::string xml = DefinitionXml();
    // XmlLint reports its complaints as text, so an empty result means the written XML raised
    // none.
    EXPECT_EQ(test::XmlLint(xml), "");
    std::unique_ptr<TMemoryStream> stream = TextStream(Utf8ToString(xml));
    // Parsing the text back checks that the definition reader accepts what the RTTI reader wrote.
    std::unique_ptr<TRODLLibrary> library = ReadRODLLibraryFromStream(*stream);

    // IROEventSink itself never appears; the derived sink names its ancestor.
    ASSERT_EQ(library->EventSinkCount(), 2);
    EXPECT_FALSE(library->FindEventSink(u"ROEventSink"));
    const TRODLEventSink* sink = library->FindEventSink(u"TestEvents");
    ASSERT_TRUE(sink);
    EXPECT_EQ(GUIDToString(sink->UID()), u"{44E67081-A03E-44E7-8AEF-E2236CA500E8}");
    EXPECT_EQ(sink->Documentation(), u"What the printer tells");
    // The first sink has no ancestor, since IROEventSink is not described.
    EXPECT_TRUE(sink->GetAncestor().empty());
    const TRODLEventSink* more = library->FindEventSink(u"MoreTestEvents");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->GetAncestor(), u"TestEvents");
    ASSERT_EQ(more->Default()->Count(), 1); // its own operations only
    EXPECT_EQ(more->Default()->Items(0)->Name(), u"PaperOut");

    // Each sink's operations sit in a single interface named "Default".
    const TRODLServiceInterface* operations = sink->Default();
    ASSERT_TRUE(operations);
    EXPECT_EQ(operations->Name(), u"Default");
    // The interface GUID went to the sink itself; the Default interface still gets a non-null UID.
    EXPECT_FALSE(IsNullGUID(operations->UID()));
    ASSERT_EQ(operations->Count(), 2);
    const TRODLOperation* printed = operations->Items(0);
    EXPECT_EQ(printed->Name(), u"LabelPrinted");
    ASSERT_EQ(printed->Count(), 2);
    EXPECT_EQ(printed->Items(0)->DataType(), u"TSinkRecord");
    // std::int32_t maps to "Integer", and a by-value parameter is an input.
    EXPECT_EQ(printed->Items(1)->DataType(), u"Integer");
    EXPECT_EQ(printed->Items(1)->Flag(), fIn);
    // A void operation has no result entry.
    EXPECT_FALSE(printed->Result());
    const TRODLOperation* confirm = operations->Items(1);
    EXPECT_EQ(confirm->Documentation(), u"Asks");
    ASSERT_TRUE(confirm->Result());
    // A non-void return becomes a result named "Result"; bool maps to "Boolean".
    EXPECT_EQ(confirm->Result()->Name(), u"Result");
    EXPECT_EQ(confirm->Result()->DataType(), u"Boolean");
    // The parameter type an event reaches is described.
    ASSERT_TRUE(library->FindStruct(u"TSinkRecord"));
    EXPECT_EQ(library->FindStruct(u"TSinkRecord")->Items(0)->DataType(), u"WideString");
}

TEST_F(RTTIReaderInterfacesTest, ATypeOfAUsedDefinitionBecomesAUse) {
    // Only the service and its records are registered here; TBaseRodl and TSkippedRodl come from
    // SetUp.
    Register({&TUsingService::StaticClassInfo().Type(), &TBaseRecord::StaticClassInfo().Type(),
              &TSkippedRecord::StaticClassInfo().Type()});
    TRODLLibrary library;
    // Builds the model directly, without writing XML and without a service group.
    TRORTTIRODLReader::BuildRODLLibrary(library, {});
    ASSERT_TRUE(library.FindService(u"UsingService"));
    EXPECT_FALSE(library.FindStruct(u"TBaseRecord"));
    EXPECT_FALSE(library.FindStruct(u"TSkippedRecord"));
    // A single use, for TBaseRodl; TSkippedRodl is skipped, so its record adds no use.
    ASSERT_EQ(library.UseCount(), 1);
    const TRODLUse* use = library.Use(0);
    EXPECT_EQ(use->Name(), u"BaseLib");
    EXPECT_EQ(use->RodlFile, u"Base.rodl");
    EXPECT_EQ(use->AbsoluteRodlFile, u"Base.rodl");
    // The loaded library name and GUID come from LibraryName and LibraryUID.
    EXPECT_EQ(use->LoadedRodlLibraryName, u"BaseLib");
    EXPECT_EQ(GUIDToString(use->LoadedRodlLibraryGUID), u"{372D59CD-26EF-4C9F-8C0B-B06083C7351F}");
    EXPECT_EQ(use->Count(), 0); // its entities are gone with them

    const std::string xml = DefinitionXml();
    EXPECT_EQ(test::XmlLint(xml), "");
    // The written XML keeps the use's file attribute.
    EXPECT_NE(xml.find("Rodl=\"Base.rodl\""), std::string::npos) << xml;
    // No element for TBaseRecord followed by a UID is written, so the record is not written as an
    // entity of this library.
    EXPECT_EQ(xml.find("TBaseRecord\" UID"), std::string::npos) << xml;
}

TEST_F(RTTIReaderInterfacesTest, AUsedDefinitionWhoseLibraryIdIsNoGuidFails) {
    Register({&TBrokenService::StaticClassInfo().Type(), &TBrokenRecord::StaticClassInfo().Type()});
    TRODLLibrary library;
    try {
        // Reached through TBrokenService, TBrokenRecord makes the reader convert TBrokenRodl's
        // library id, which fails.
        TRORTTIRODLReader::BuildRODLLibrary(library, {});
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'BaseLib-1' is not a valid GUID value");
    }
}

/// One attribute's effect: where to look in the definition and what must be there.
struct TAttributeRow {
    const char* Name;
    // Reads the value under test from a library that the test body has already built.
    std::function<String(const TRODLLibrary&)> Actual;
    String Expected;
};

// The struct is looked up by name and dereferenced as found, so every row relies on TOldRecord
// being described.
const TRODLStruct& OldRecord(const TRODLLibrary& l) {
    return *l.FindStruct(u"TOldRecord");
}
const TRODLOperation& MakeLabels(const TRODLLibrary& l) {
    // MakeLabels is the service's only method, item 0 of OldService's Default interface.
    return *l.FindService(u"OldService")->Default()->Items(0);
}
// Scans the record's elements for the given name and returns either that element's documentation
// or its data type.
String Element(const TRODLLibrary& l, const char16_t* name, bool documentation) {
    const TRODLStruct& record = OldRecord(l);
    for (int i = 0; i < record.Count(); ++i)
        if (record.Items(i)->Name() == name)
            return documentation ? record.Items(i)->Documentation() : record.Items(i)->DataType();
    // An absent name yields "(missing)", which no expected value equals, so the row fails and
    // shows a readable value.
    return u"(missing)";
}

// Each row pairs one attribute effect with its expected text; for example the method row expects
// "Makes labels", CRLF, then the method sentence, because the documentation comes first and
// obsolete appends its line.
const TAttributeRow kAttributeRows[] = {
    {"ResultName", [](const TRODLLibrary& l) { return MakeLabels(l).Result()->Name(); }, u"Labels"},
    {"ObsoleteService", [](const TRODLLibrary& l) { return l.FindService(u"OldService")->Documentation(); },
     u"This service is marked as obsolete."},
    {"ObsoleteMethodAfterItsDocumentation", [](const TRODLLibrary& l) { return MakeLabels(l).Documentation(); },
     u"Makes labels\r\nThis method is marked as obsolete."},
    {"ObsoleteArrayKeepsItsText", [](const TRODLLibrary& l) { return l.FindArray(u"TOldArray")->Documentation(); },
     u"Kept for old clients"},
    {"ObsoleteStruct", [](const TRODLLibrary& l) { return OldRecord(l).Documentation(); },
     u"A record\r\nThis struct is marked as obsolete."},
    {"ObsoleteException", [](const TRODLLibrary& l) { return l.FindException(u"EOldFault")->Documentation(); },
     u"This exception is marked as obsolete."},
    {"ObsoleteEventSink", [](const TRODLLibrary& l) { return l.FindEventSink(u"OldEvents")->Documentation(); },
     u"This event sink is marked as obsolete."},
    {"ObsoleteElement", [](const TRODLLibrary& l) { return Element(l, u"Old", true); },
     u"This item is marked as obsolete."},
    {"ObsoleteElementKeepsItsText", [](const TRODLLibrary& l) { return Element(l, u"Noted", true); }, u"Use Wide"},
    {"StringWithoutFormat", [](const TRODLLibrary& l) { return Element(l, u"Wide", false); }, u"WideString"},
    {"AnsiOnTheProperty", [](const TRODLLibrary& l) { return Element(l, u"Ansi", false); }, u"AnsiString"},
    {"Utf8OnTheType", [](const TRODLLibrary& l) { return Element(l, u"Utf8", false); }, u"Utf8String"},
    {"ThePropertyBeforeItsType", [](const TRODLLibrary& l) { return Element(l, u"Both", false); }, u"AnsiString"},
};

// Reuses the interfaces fixture's SetUp and adds one parameter per row.
class RTTIReaderAttributes : public RTTIReaderInterfacesTest, public ::testing::WithParamInterface<TAttributeRow> {};

TEST_P(RTTIReaderAttributes, ReachTheDefinition) {
    // TOldRecord and TOldArray are not registered; they appear because MakeLabels takes one and
    // returns the other.
    Register({&TOldService::StaticClassInfo().Type(), &EOldFault::StaticClassInfo().Type(),
              &IOldEvents::StaticInterfaceInfo().Type()});
    TRODLLibrary library;
    // Each row builds its own library from scratch.
    TRORTTIRODLReader::BuildRODLLibrary(library, {});
    EXPECT_EQ(GetParam().Actual(library), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RTTIReaderAttributes, ::testing::ValuesIn(kAttributeRows), test::RowName());

} // namespace
} // namespace vgl::srvtest
