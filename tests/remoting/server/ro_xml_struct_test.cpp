// Structures, arrays and references of TROXMLSerializer over the service-shaped fixture types.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_xml_serializer.h"
#include "tests/remoting/server/ro_server_test_types.h"
#include "tests/remoting/server/xml_root.h"

namespace vgl::srvtest {

/// A structure that may hold itself: the reference cycle and nesting tests read it.
class TSelfRef : public TROComplexType {
    VGL_CLASS(TSelfRef, TROComplexType)
    TSelfRef() { ++Live; }
    ~TSelfRef() override { --Live; }
    // Live is raised in the constructor and lowered in the destructor, so it counts the instances
    // still alive; TearDown expects zero, which means a read that fails partway must still destroy
    // every TSelfRef it built.
    static inline int Live = 0;
    String FName;
    // Owning pointer mapped to the "Next" element; the self-reference test points it back at its
    // own enclosing element, and the nesting test chains it deeper than
    // TROXMLSerializer::MaxNesting.
    std::unique_ptr<TSelfRef> FNext;
};
VGL_DEFINE_CLASS(TSelfRef) {
    // The names given to Property, not the F-prefixed members, are the element names written and
    // matched on read, such as <Name> and <Next>.
    b.Property(u"Name", &TSelfRef::FName);
    b.Property(u"Next", &TSelfRef::FNext);
}

/// An array without element of its own: its items stand in the parent.
class TAnonInts : public TROArrayOf<std::int32_t> {
    VGL_CLASS(TAnonInts, TROArrayOf<std::int32_t>)
};
VGL_DEFINE_CLASS(TAnonInts) {
    // With Anonymous set to "1", AnonymousArrayItemsStandInTheParent expects each item as its own
    // element under the holder, named after the holding field, with no wrapper element for the
    // array.
    AddROClassAttribute(b, ROCustomAttribute(u"Anonymous", u"1"));
}

class TAnonHolder : public TROComplexType {
    // Title is declared before Item, and the written XML puts <Title> before the <Item> elements
    // in that order.
    VGL_CLASS(TAnonHolder, TROComplexType)
    String FTitle;
    std::unique_ptr<TAnonInts> FItem;
};
VGL_DEFINE_CLASS(TAnonHolder) {
    b.Property(u"Title", &TAnonHolder::FTitle);
    b.Property(u"Item", &TAnonHolder::FItem);
}

/// "Anonymous" declared with "0": written without its own element, read from one.
class EAnonFault : public EROException {
    VGL_CLASS(EAnonFault, EROException)
    EAnonFault() : EROException(String()) {}
    // Throws by value from inside EAnonFault, so the thrown object has the type EAnonFault; an
    // override that was only inherited would throw the base type.
    [[noreturn]] void Raise() const override { throw *this; }
    std::int32_t FCode = 0;
};
VGL_DEFINE_CLASS(EAnonFault) {
    b.Property(u"Code", &EAnonFault::FCode);
    // ExceptionsWithAndWithoutTheirOwnElement expects the write to put <Code> straight under the
    // current node, despite the value "0", while the read looks for <Code> inside an <Anon>
    // element.
    b.ClassAttribute(u"ROCustomAttribute", u"Anonymous", u"0");
}

class ENamedFault : public EROException {
    VGL_CLASS(ENamedFault, EROException)
    ENamedFault() : EROException(String()) {}
    [[noreturn]] void Raise() const override { throw *this; }
    std::int32_t FCode = 0;
};
VGL_DEFINE_CLASS(ENamedFault) {
    b.Property(u"Code", &ENamedFault::FCode);
    // ElementName replaces the name passed to WriteException ("Ignored" in the test) with "Fault",
    // and ElementNamespace makes the written element v1:Fault in urn:faults, with the prefix
    // declared on the root.
    b.ClassAttribute(u"ROCustomAttribute", u"ElementName", u"Fault");
    b.ClassAttribute(u"ROCustomAttribute", u"ElementNamespace", u"urn:faults");
}

namespace {

class XmlStructTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterServerTestTypes();
        // TSelfRef is registered here for the whole suite and unregistered in TearDownTestSuite;
        // the client cache is cleared after each of these changes to the registered types.
        RegisterRttiType(TSelfRef::StaticClassInfo().Type());
        ClearRttiClientCache();
    }
    // Other suites of this program list the registered types: leave this one behind in none.
    static void TearDownTestSuite() {
        UnregisterRttiType(TSelfRef::StaticClassInfo().Type());
        ClearRttiClientCache();
    }
    void TearDown() override {
        // Runs after each test, so objects built by failed or abandoned reads must already be
        // freed by then; any leak of fixture objects or TSelfRef instances shows up here.
        EXPECT_EQ(LiveFixtureObjects(), 0);
        EXPECT_EQ(TSelfRef::Live, 0);
    }

    // Two results with different ResultType values and stream contents, so a test can tell the
    // items apart once they are read back.
    static std::unique_ptr<TResultArray> TwoResults() {
        auto array = std::make_unique<TResultArray>();
        // Items go to Add as raw pointers and are never deleted here; the zero count checked in
        // TearDown depends on the array freeing them.
        auto* first = new TResultInfo;
        first->FResultType = resGeoLabel;
        // These bytes are written as the base64 text compared against result_array.xml, so
        // changing either string means updating that file.
        first->FResultBase64 = std::make_unique<TROBinaryMemoryStream>(StringView(u"%PDF-1.4 first label"));
        auto* second = new TResultInfo;
        second->FResultType = resSWAPLabel;
        second->FResultBase64 = std::make_unique<TROBinaryMemoryStream>(StringView(u"second"));
        array->Add(first);
        array->Add(second);
        return array;
    }

    /// Reads the request from <Request>...</Request> under the root.
    static std::unique_ptr<TGeoLabelData> ReadRequest(const String& inner, TROXMLSerializationOptions options = {}) {
        TROXMLSerializer s(RootWith(u"<Request>" + inner + u"</Request>"));
        // An empty option set stands for the defaults, so this helper cannot ask for a read with
        // no options at all.
        s.SetSerializationOptions(options.Empty() ? DefaultXMLSerializationOptions() : options);
        std::unique_ptr<TObject> obj;
        s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1);
        // The downcast is not checked, and a read that finds no element gives back an empty
        // pointer, which callers test before use.
        return std::unique_ptr<TGeoLabelData>(static_cast<TGeoLabelData*>(obj.release()));
    }
};

TEST_F(XmlStructTest, ResultArrayWithHostOptionsMatchesExpectedFile) {
    auto root = RootWith(u"");
    {
        // The inner scope ends the serializer's life before the checks, after confirming that
        // WriteArray has moved its current node back to the root.
        TROXMLSerializer s(root);
        auto array = TwoResults();
        s.WriteArray(u"Result", array.get(), &TResultArray::StaticClassInfo(), -1);
        EXPECT_EQ(s.CurrentNode(), root);
    }
    ASSERT_EQ(root->GetChildrenCount(), 1);
    IXMLNodePtr result = root->GetChildren(0);
    // Opened in binary mode so the file is compared byte for byte with the UTF-8 output, line
    // endings included.
    std::ifstream f(std::string(VGL_TEST_DATA_DIR) + "/result_array.xml", std::ios::binary);
    std::stringstream expected;
    expected << f.rdbuf();
    EXPECT_EQ(StringToUtf8(result->GetXML()), expected.str());
    ASSERT_EQ(result->GetChildrenCount(), 2);
    for (int i = 0; i < 2; ++i) {
        IXMLNodePtr item = result->GetChildren(i);
        // Under the default options, which include xsoSendUntyped, items are named after their
        // class and carry no xsi:type or other attributes.
        EXPECT_EQ(item->GetName(), u"TResultInfo");
        EXPECT_EQ(item->GetAttributeCount(), 0);
        ASSERT_EQ(item->GetChildrenCount(), 2);
        EXPECT_EQ(item->GetChildren(0)->GetName(), u"ResultType");
        EXPECT_EQ(item->GetChildren(1)->GetName(), u"ResultBase64");
    }
}

TEST_F(XmlStructTest, NilArrayWritesNothingOrANilElementWithMultiRef) {
    auto root = RootWith(u"");
    TROXMLSerializer s(root);
    // A nil array under the default options writes no element at all.
    s.WriteArray(u"Result", nullptr, &TResultArray::StaticClassInfo(), -1);
    EXPECT_EQ(root->GetChildrenCount(), 0);
    // Adding xsoWriteMultiRefArray turns the same nil array into an element marked nil that has no
    // children.
    s.SetSerializationOptions(DefaultXMLSerializationOptions() + TROXMLSerializationOptions{xsoWriteMultiRefArray});
    s.WriteArray(u"Result", nullptr, &TResultArray::StaticClassInfo(), -1);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    EXPECT_TRUE(TROXMLSerializer::IsNilNode(root->GetChildren(0)));
    EXPECT_EQ(root->GetChildren(0)->GetChildrenCount(), 0);
}

TEST_F(XmlStructTest, FixtureTypesRoundTripTypedAndUntyped) {
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        TROXMLSerializationOptions options = DefaultXMLSerializationOptions();
        if (typed)
            options = options - TROXMLSerializationOptions{xsoSendUntyped};
        TGeoLabelData request;
        request.FParcelNumber = u"01234567890123";
        request.FParcelRank = -7;
        request.FHazLQ = true;
        // Holds non-ASCII letters together with & and < so that escaping and unescaping are part
        // of the round trip.
        request.FRTown = u"Köln & <Süd>";
        request.FCODType = codCreditCard;
        request.FCODAmount = 12.5;
        request.FSCountry = std::make_unique<TCountryInfo>();
        request.FSCountry->Fiso_3166n = 276;
        request.FSCountry->Fiso_3166a2 = u"DE";
        request.FSCountry->FIsEU = true;
        auto results = TwoResults();

        auto root = RootWith(u"");
        TROXMLSerializer writer(root);
        writer.SetSerializationOptions(options);
        writer.WriteStruct(u"Request", &request, &TGeoLabelData::StaticClassInfo(), -1);
        writer.WriteArray(u"Result", results.get(), &TResultArray::StaticClassInfo(), -1);
        if (typed) {
            // The typed array states its item type and count, two here because TwoResults adds two
            // items.
            EXPECT_EQ(VarToStr(root->GetChildren(1)->GetAttributeValue(u"SOAP-ENC:arrayType", Variant(String()))),
                      u"ro:TResultInfo[2]");
        }

        TROXMLSerializer reader(root);
        reader.SetSerializationOptions(options);
        std::unique_ptr<TObject> readRequest, readResults;
        reader.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), readRequest, -1);
        reader.ReadArray(u"Result", &TResultArray::StaticClassInfo(), readResults, -1);
        ASSERT_TRUE(readRequest && readResults);
        EXPECT_EQ(static_cast<TGeoLabelData&>(*readRequest).ContentAsString(), request.ContentAsString());
        // FRCountry was never set on the source; reading must leave it null rather than build an
        // empty record.
        EXPECT_EQ(static_cast<TGeoLabelData&>(*readRequest).FRCountry, nullptr);
        EXPECT_EQ(static_cast<TResultArray&>(*readResults).ContentAsString(), results->ContentAsString());
        // After reading both values, the reader is back at the node it started from.
        EXPECT_EQ(reader.CurrentNode(), root);
    }
}

TEST_F(XmlStructTest, FieldsAreFoundByExactLocalNameInAnyOrder) {
    auto ordered = ReadRequest(u"<ParcelNumber>42</ParcelNumber><ParcelRank>3</ParcelRank><HazLQ>true</HazLQ>"
                               u"<CODType>codCash</CODType><CODAmount>1.5</CODAmount>");
    // Fields may come in any order. Comments, whitespace and unknown elements such as <Foo> are
    // skipped, the urn:other prefix on ParcelRank does not stop a match, and the first of two
    // ParcelNumber elements wins ("42", not "second").
    auto shuffled = ReadRequest(u"<CODAmount>1.5</CODAmount> <!-- note --> <Foo>ignored</Foo><HazLQ>true</HazLQ>"
                                u"<x:ParcelRank xmlns:x=\"urn:other\">3</x:ParcelRank><CODType>codCash</CODType>"
                                u"<ParcelNumber>42</ParcelNumber><ParcelNumber>second</ParcelNumber>");
    ASSERT_TRUE(ordered && shuffled);
    EXPECT_EQ(shuffled->ContentAsString(), ordered->ContentAsString());
    EXPECT_EQ(shuffled->FParcelNumber, u"42");
    EXPECT_EQ(shuffled->FCODType, codCash);

    // Names are matched in their exact letter case, so these lower- and upper-case elements are
    // ignored and the fields keep their defaults, "" and 0.
    auto cased = ReadRequest(u"<parcelnumber>42</parcelnumber><PARCELRANK>3</PARCELRANK>");
    EXPECT_EQ(cased->FParcelNumber, u"");
    EXPECT_EQ(cased->FParcelRank, 0);
}

TEST_F(XmlStructTest, NilAndMissingNestedRecordsStayAbsent) {
    // An xsi:nil record stays null and an xsi:nil string stays empty; SDepotCountry is missing
    // altogether and stays null as well.
    auto request = ReadRequest(u"<RCountry xsi:nil=\"true\"/><RTown xsi:nil=\"true\"/>"
                               u"<SCountry><iso_3166a2>AT</iso_3166a2></SCountry>");
    EXPECT_EQ(request->FRCountry, nullptr);
    EXPECT_EQ(request->FSDepotCountry, nullptr);
    EXPECT_EQ(request->FRTown, u"");
    ASSERT_NE(request->FSCountry, nullptr);
    EXPECT_EQ(request->FSCountry->Fiso_3166a2, u"AT");

    TROXMLSerializer s(RootWith(u"<Other/>"));
    std::unique_ptr<TObject> obj = std::make_unique<TCountryInfo>();
    // No Request element is present, so the object passed in (a TCountryInfo) is replaced by null;
    // TearDown's leak count shows it was freed.
    s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(XmlStructTest, ArrayItemsAreTheElementChildrenOnly) {
    // The whitespace text and the comment between items are not counted, and an item's element
    // name is not checked: AnyName is read as a TResultInfo.
    TROXMLSerializer s(RootWith(u"<Result>\n  <TResultInfo><ResultType>resSWAPLabel</ResultType></TResultInfo>\n"
                                u"  <!-- between -->\n  <AnyName><ResultType>resHazlqLabel</ResultType></AnyName>\n"
                                u"</Result>"));
    std::unique_ptr<TObject> obj;
    s.ReadArray(u"Result", &TResultArray::StaticClassInfo(), obj, -1);
    auto& array = static_cast<TResultArray&>(*obj);
    ASSERT_EQ(array.Count(), 2);
    EXPECT_EQ(array.GetItems(0)->FResultType, resSWAPLabel);
    EXPECT_EQ(array.GetItems(1)->FResultType, resHazlqLabel);
    // The second item has no ResultBase64 element, so its stream stays null.
    EXPECT_EQ(array.GetItems(1)->FResultBase64, nullptr);
}

TEST_F(XmlStructTest, XsiTypeNamesTheClassToCreate) {
    const String unknown = u"<Request xsi:type=\"ro:TNoSuchClass\"><ParcelNumber>1</ParcelNumber></Request>";
    const String unrelated = u"<Request xsi:type=\"ro:TCountryInfo\"/>";
    TROXMLSerializer s(RootWith(unknown));
    std::unique_ptr<TObject> obj;
    // An xsi:type naming an unregistered class fails the read and leaves obj null.
    EXPECT_EQ(ErrorOf([&] { s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1); }),
              u"Unknown class \"TNoSuchClass\" found in stream.");
    EXPECT_EQ(obj, nullptr);

    // SetStorageRef points the same serializer at a new root, so each case starts fresh.
    s.SetStorageRef(RootWith(unrelated));
    EXPECT_EQ(ErrorOf([&] { s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1); }),
              u"Unexpected class found in stream; class \"TCountryInfo\" does not descend from \"TGeoLabelData\".");

    s.SetStorageRef(RootWith(unknown));
    // xsoIgnoreStructureType skips the xsi:type check and builds the declared class, so the same
    // unknown type name now reads without error.
    s.SetSerializationOptions(DefaultXMLSerializationOptions() + TROXMLSerializationOptions{xsoIgnoreStructureType});
    s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<TGeoLabelData&>(*obj).FParcelNumber, u"1");
}

TEST_F(XmlStructTest, HrefResolvesToEarlierAndLaterBodyChildren) {
    for (bool targetFirst : {false, true}) {
        SCOPED_TRACE(targetFirst);
        const String target = u"<ro:TCountryInfo id=\"5\"><iso_3166a2>FR</iso_3166a2></ro:TCountryInfo>"
                              u"<Data id=\"6\">c2Vjb25k</Data>";
        const String request = u"<Request><RCountry href=\"#5\"/></Request><Bytes href=\"#6\"/>";
        // Built in both orders to show that an href target is found among the Body children
        // whether it comes before or after the element that refers to it.
        auto root =
            RootWith(u"<Envelope><Body>" + (targetFirst ? target + request : request + target) + u"</Body></Envelope>");
        IXMLNodePtr body = root->GetChildren(0)->GetChildren(0);
        // The serializer starts at Body, the common parent of the referring elements and their
        // targets.
        TROXMLSerializer s(body);
        std::unique_ptr<TObject> obj;
        s.ReadStruct(u"Request", &TGeoLabelData::StaticClassInfo(), obj, -1);
        auto& read = static_cast<TGeoLabelData&>(*obj);
        ASSERT_NE(read.FRCountry, nullptr);
        EXPECT_EQ(read.FRCountry->Fiso_3166a2, u"FR");
        std::unique_ptr<TObject> bytes;
        // Bytes refers to the Data element, whose text the test expects ReadBinary to give back as
        // "second".
        s.ReadBinary(u"Bytes", bytes, -1);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(static_cast<TROBinaryMemoryStream&>(*bytes).ToString(), u"second");
    }
}

TEST_F(XmlStructTest, SelfReferenceAndDeepNestingFailWithoutCrash) {
    TROXMLSerializer s(RootWith(u"<Body><Loop id=\"1\"><Name>a</Name><Next href=\"#1\"/></Loop></Body>"));
    // Moves the storage to <Body> so that <Loop> is found as a direct child; its Next href "#1"
    // names the Loop element itself while it is still being read.
    s.SetStorageRef(s.CurrentNode()->GetChildren(0));
    std::unique_ptr<TObject> obj;
    EXPECT_EQ(ErrorOf([&] { s.ReadStruct(u"Loop", &TSelfRef::StaticClassInfo(), obj, -1); }),
              u"Element \"Loop\" refers to itself while being read");
    EXPECT_EQ(obj, nullptr);

    String deep;
    // MaxNesting + 5 opening tags followed by as many closing tags make a well-formed document
    // five levels past the limit; only part of the error text is checked.
    for (int i = 0; i < TROXMLSerializer::MaxNesting + 5; ++i)
        deep += u"<Next>";
    for (int i = 0; i < TROXMLSerializer::MaxNesting + 5; ++i)
        deep += u"</Next>";
    s.SetStorageRef(RootWith(deep));
    EXPECT_NE(ErrorOf([&] { s.ReadStruct(u"Next", &TSelfRef::StaticClassInfo(), obj, -1); }).find(u"nested deeper"),
              String::npos);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(XmlStructTest, FailedReadHalfwayFreesEverything) {
    auto root = RootWith(u"<Result><TResultInfo><ResultType>resGeoLabel</ResultType></TResultInfo>"
                         u"<TResultInfo><ResultType>resNoSuchValue</ResultType></TResultInfo></Result>");
    TROXMLSerializer s(root);
    std::unique_ptr<TObject> obj;
    // Only a check that something failed: any message other than "(no error)" passes.
    EXPECT_NE(ErrorOf([&] { s.ReadArray(u"Result", &TResultArray::StaticClassInfo(), obj, -1); }), u"(no error)");
    EXPECT_EQ(obj, nullptr);
    // Even after a failure, the current node is back at the root, and TearDown confirms the first
    // item was freed.
    EXPECT_EQ(s.CurrentNode(), root);
    // TearDown checks that no fixture object is left alive.
}

TEST_F(XmlStructTest, MultiRefObjectWritesHrefAndBodyElement) {
    auto root = RootWith(u"<Envelope><Body><Response/></Body></Envelope>");
    IXMLNodePtr body = root->GetChildren(0)->GetChildren(0);
    IXMLNodePtr response = body->GetChildren(0);
    TROXMLSerializer s(response);
    // The options are replaced as a whole here, not added to the defaults.
    s.SetSerializationOptions({xsoWriteMultiRefObject, xsoStrictStructureFieldOrder, xsoDocument});
    TResultInfo first, second;
    s.WriteStruct(u"Data", &first, &TResultInfo::StaticClassInfo(), -1);
    s.WriteStruct(u"More", &second, &TResultInfo::StaticClassInfo(), -1);
    // A null structure writes nothing, which is why the response has two children and not three.
    s.WriteStruct(u"None", nullptr, &TResultInfo::StaticClassInfo(), -1);
    ASSERT_EQ(response->GetChildrenCount(), 2);
    EXPECT_EQ(response->GetChildren(0)->GetName(), u"Data");
    // References are numbered in write order from 0: Data gets "#0" and More gets "#1", and href
    // is the only attribute on the referring element.
    EXPECT_EQ(VarToStr(response->GetChildren(0)->GetAttributeValue(u"href", Variant(String()))), u"#0");
    EXPECT_EQ(response->GetChildren(0)->GetAttributeCount(), 1);
    EXPECT_EQ(VarToStr(response->GetChildren(1)->GetAttributeValue(u"href", Variant(String()))), u"#1");
    // The referenced elements are appended to Body after Response, so index 1 holds the one with
    // id "0".
    ASSERT_EQ(body->GetChildrenCount(), 3);
    IXMLNodePtr target = body->GetChildren(1);
    EXPECT_EQ(target->GetName(), u"ro:TResultInfo");
    EXPECT_EQ(VarToStr(target->GetAttributeValue(u"id", Variant(String()))), u"0");
    EXPECT_EQ(VarToStr(target->GetAttributeValue(u"xsi:type", Variant(String()))), u"ro:TResultInfo");
    EXPECT_EQ(target->GetChildrenCount(), 2);

    // Read back through the references.
    TROXMLSerializer reader(response);
    std::unique_ptr<TObject> obj;
    // Reading More follows its href "#1" to the matching element under Body.
    reader.ReadStruct(u"More", &TResultInfo::StaticClassInfo(), obj, -1);
    ASSERT_NE(obj, nullptr);

    // Outside a Body there is nowhere to put the referenced element.
    TROXMLSerializer header(RootWith(u"<Header/>"));
    header.SetSerializationOptions({xsoWriteMultiRefObject, xsoDocument});
    // The header has no Body to receive the referenced element, so the multi-ref write fails with
    // this message.
    EXPECT_EQ(ErrorOf([&] { header.WriteStruct(u"Data", &first, &TResultInfo::StaticClassInfo(), -1); }),
              u"Cannot write \"Data\" as a reference: there is no Body element");
}

TEST_F(XmlStructTest, AnonymousArrayItemsStandInTheParent) {
    TAnonHolder holder;
    holder.FTitle = u"t";
    holder.FItem = std::make_unique<TAnonInts>();
    holder.FItem->Add(4);
    holder.FItem->Add(5);
    auto root = RootWith(u"");
    TROXMLSerializer s(root);
    s.WriteStruct(u"Holder", &holder, &TAnonHolder::StaticClassInfo(), -1);
    // The anonymous array's items are written as repeated <Item> elements after <Title>, with no
    // wrapper.
    EXPECT_EQ(root->GetChildren(0)->GetXML(), u"<Holder><Title>t</Title><Item>4</Item><Item>5</Item></Holder>");

    // The lower-case <item> is ignored because names are matched exactly, and the <Item> elements
    // are collected in document order even with <Title> between them, giving 1 then 2.
    TROXMLSerializer reader(RootWith(u"<Holder><item>9</item><Item>1</Item><Title>x</Title><Item>2</Item></Holder>"));
    std::unique_ptr<TObject> obj;
    reader.ReadStruct(u"Holder", &TAnonHolder::StaticClassInfo(), obj, -1);
    auto& read = static_cast<TAnonHolder&>(*obj);
    ASSERT_NE(read.FItem, nullptr);
    ASSERT_EQ(read.FItem->Count(), 2);
    EXPECT_EQ(read.FItem->GetItems(0), 1);
    EXPECT_EQ(read.FItem->GetItems(1), 2);
}

TEST_F(XmlStructTest, UnassignedXsDateTimeIsAnEmptyElementReadAsZero) {
    auto root = RootWith(u"");
    TROXMLSerializer s(root);
    // A null XsDateTime is written as an empty element that keeps its name unchanged, underscore
    // included.
    s.WriteStruct(u"_When", nullptr, &XsDateTime::StaticClassInfo(), -1);
    EXPECT_EQ(root->GetChildren(0)->GetXML(), u"<_When/>");
    XsDateTime value(46000.5, 60);
    s.WriteStruct(u"At", &value, &XsDateTime::StaticClassInfo(), -1);
    std::unique_ptr<TObject> obj;
    // Reads At back from the same node it was just written under; the time-zone offset of 60
    // survives the round trip.
    s.ReadStruct(u"At", &XsDateTime::StaticClassInfo(), obj, -1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<XsDateTime&>(*obj).TimeZoneOffset(), 60);
}

TEST_F(XmlStructTest, ExceptionsWithAndWithoutTheirOwnElement) {
    auto root = RootWith(u"");
    TROXMLSerializer s(root);
    EAnonFault anon;
    anon.FCode = 7;
    s.WriteException(u"Anon", &anon, -1);
    // The anonymous fault writes its fields straight under the root, with no element named after
    // the exception.
    EXPECT_EQ(root->GetChildren(0)->GetXML(), u"<Code>7</Code>");

    ENamedFault named;
    named.FCode = 9;
    s.WriteException(u"Ignored", &named, -1);
    IXMLNodePtr fault = root->GetChildren(1);
    EXPECT_EQ(fault->GetName(), u"v1:Fault");
    EXPECT_EQ(fault->GetNamespace(), u"urn:faults");
    // The prefix is declared on the root, and afterwards the namespace and current node are both
    // reset to what they were before the write.
    EXPECT_EQ(VarToStr(root->GetAttributeValue(u"xmlns:v1", Variant(String()))), u"urn:faults");
    EXPECT_EQ(s.GetCurrentNamespace(), u"");
    EXPECT_EQ(s.CurrentNode(), root);

    TROXMLSerializer reader(RootWith(u"<Code>1</Code><Anon><Code>5</Code></Anon>"));
    std::unique_ptr<TObject> obj = std::make_unique<EAnonFault>();
    // Finds <Code> inside <Anon>, not the bare <Code>1</Code> at the root, and replaces the object
    // passed in with one holding 5.
    reader.ReadException(u"Anon", obj, -1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<EAnonFault&>(*obj).FCode, 5);
    // With no element of that name, the object is replaced by null.
    reader.ReadException(u"Missing", obj, -1);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(XmlStructTest, NamespacesGetNumberedPrefixesDeclaredOnTheRoot) {
    auto root = RootWith(u"<Inner/>");
    TROXMLSerializer s(root->GetChildren(0));
    s.SetCurrentNamespace(u"urn:a");
    s.SetCurrentNamespace(u"urn:b");
    // "URN:A" matches "urn:a" whatever the letter case and reuses its prefix v1, so urn:b keeps
    // v2; GetCurrentNamespace still reports the text exactly as it was given.
    s.SetCurrentNamespace(u"URN:A");
    EXPECT_EQ(s.GetCurrentNamespace(), u"URN:A");
    // The null structure writes nothing, so child 0 is the element written next.
    s.WriteStruct(u"C", nullptr, &TCountryInfo::StaticClassInfo(), -1);
    TCountryInfo country;
    s.WriteStruct(u"C", &country, &TCountryInfo::StaticClassInfo(), -1);
    EXPECT_EQ(s.CurrentNode()->GetChildren(0)->GetName(), u"v1:C");
    EXPECT_EQ(VarToStr(root->GetAttributeValue(u"xmlns:v2", Variant(String()))), u"urn:b");
    // An empty namespace leaves the current one unchanged, while "*" clears it, so D is written
    // with no prefix and no namespace.
    s.SetCurrentNamespace(u"");
    EXPECT_EQ(s.GetCurrentNamespace(), u"URN:A");
    s.SetCurrentNamespace(u"*");
    EXPECT_EQ(s.GetCurrentNamespace(), u"");
    s.WriteStruct(u"D", &country, &TCountryInfo::StaticClassInfo(), -1);
    EXPECT_EQ(s.CurrentNode()->GetChildren(1)->GetName(), u"D");
    EXPECT_EQ(s.CurrentNode()->GetChildren(1)->GetNamespace(), u"");
}

TEST_F(XmlStructTest, ArrayElementNamesByItemType) {
    // A default-constructed serializer with no storage is enough here, since element names depend
    // only on types and options.
    TROXMLSerializer s;
    EXPECT_EQ(s.GetArrayElementName(TypeInfoFor(TypeTag<std::int32_t>{}), nullptr), u"int");
    EXPECT_EQ(s.GetArrayElementName(TypeInfoFor(TypeTag<String>{}), nullptr), u"string");
    // Enumerations and classes are named after their type, while primitive types get XSD names
    // such as int and string.
    EXPECT_EQ(s.GetArrayElementName(TypeInfoFor(TypeTag<TResultType>{}), nullptr), u"TResultType");
    EXPECT_EQ(s.GetArrayElementName(TResultInfo::StaticClassInfo().Type(), nullptr), u"TResultInfo");
    EXPECT_EQ(s.GetArrayElementName(u"widestring"), u"string");
    // String names are matched whatever the letter case: "Binary" and "binary" both name binary
    // data, written as base64Binary unless xsoHexBinary is set.
    EXPECT_EQ(s.GetArrayElementName(u"Binary"), u"base64Binary");
    EXPECT_EQ(s.GetArrayElementName(u"TResultInfo"), u"TResultInfo");
    s.SetSerializationOptions(DefaultXMLSerializationOptions() + TROXMLSerializationOptions{xsoHexBinary});
    EXPECT_EQ(s.GetArrayElementName(u"binary"), u"hexBinary");
}

} // namespace
} // namespace vgl::srvtest
