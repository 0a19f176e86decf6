// Objects that stream themselves through the XML serializer's hooks: a nullable structure, an
// array and an enumeration value, each reached as a field of an ordinary structure (the structure
// walk calls the hooks) or as a value of its own, and an object that offers none of the
// interfaces.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_stream_objects.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/ro_types.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_xml_serializer.h"
#include "tests/remoting/server/ro_stream_test_types.h"
#include "tests/remoting/server/xml_root.h"
#include "tests/support/shell.h"

namespace vgl::srvtest {
namespace {

TROXMLSerializationOptions Typed() {
    return DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped};
}

template <class T> const TypeInfo& TypeOf() {
    return T::StaticClassInfo().Type();
}

/// Writes `obj` as the value `aName` of its class with types on; the root.
IXMLNodePtr WriteValue(const String& aName, const TypeInfo& type, const TObject* obj) {
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer s(root);
    s.SetSerializationOptions(Typed());
    TROValue value;
    value.Object = const_cast<TObject*>(obj);
    s.Write(aName, type, value, -1);
    return root;
}

/// Reads the value `aName` of the class from the root; the object read.
std::unique_ptr<TObject> ReadValue(const IXMLNodePtr& root, const String& aName, const TypeInfo& type) {
    TROXMLSerializer s(root);
    s.SetSerializationOptions(Typed());
    TROValue value;
    s.Read(aName, type, value, -1);
    return value.ReleaseObject();
}

/// Every object made by a test is gone at its end, read ones included.
class ROXMLStreamObjects : public ::testing::Test {
protected:
    void SetUp() override { RegisterStreamTestTypes(); }
    void TearDown() override { EXPECT_EQ(LiveStreamObjects(), 0); }
};

TEST_F(ROXMLStreamObjects, NullNullableObjectIsANilElementWithoutItsUnderscore) {
    TStreamPoint point;
    point.X = 4;
    point.Null = true;
    IXMLNodePtr root = WriteValue(u"_Where", TypeOf<TStreamPoint>(), &point);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(root->GetChildren(0)->GetXML(), u"<Where xsi:nil=\"true\"/>");

    std::unique_ptr<TObject> back = ReadValue(root, u"_Where", TypeOf<TStreamPoint>());
    auto* read = dynamic_cast<TStreamPoint*>(back.get());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->Null);
    // A missing element is no value either.
    back = ReadValue(RootWith({}), u"Where", TypeOf<TStreamPoint>());
    ASSERT_TRUE(dynamic_cast<TStreamPoint*>(back.get()));
    EXPECT_TRUE(static_cast<TStreamPoint*>(back.get())->Null);
}

TEST_F(ROXMLStreamObjects, ArrayObjectWritesItsArrayTypeAndReadsBackItsItems) {
    TStreamNumbers numbers;
    numbers.Items = {7, -3, 2147483647};
    IXMLNodePtr root = WriteValue(u"List", TypeOf<TStreamNumbers>(), &numbers);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    IXMLNodePtr list = root->GetChildren(0);
    EXPECT_EQ(VarToStr(list->GetAttributeValue(u"xsi:type", Variant(String()))), u"SOAP-ENC:Array");
    EXPECT_EQ(VarToStr(list->GetAttributeValue(u"SOAP-ENC:arrayType", Variant(String()))), u"xsd:int[3]");
    ASSERT_EQ(list->GetChildrenCount(), 3);
    EXPECT_EQ(list->GetChildren(0)->GetName(), u"int");

    std::unique_ptr<TObject> back = ReadValue(root, u"List", TypeOf<TStreamNumbers>());
    auto* read = dynamic_cast<TStreamNumbers*>(back.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Items, numbers.Items);
    EXPECT_EQ(test::XmlLint(StringToUtf8(root->GetXML())), "");
}

TEST_F(ROXMLStreamObjects, FieldsOfAStructureRoundTripAndTheWalkGoesOnAfterThem) {
    TStreamHolder holder;
    holder.FFirst = u"first";
    holder.FPoint = std::make_unique<TStreamPoint>();
    holder.FPoint->X = -5;
    holder.FPoint->Y = 12;
    holder.FPoint->Label = u"a < b";
    holder.FNumbers = std::make_unique<TStreamNumbers>();
    holder.FNumbers->Items = {1, 2};
    holder.FColor = std::make_unique<TStreamColor>();
    holder.FColor->Value = u"Green";
    holder.FLast = 99;
    IXMLNodePtr root = WriteValue(u"Holder", TypeOf<TStreamHolder>(), &holder);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    IXMLNodePtr element = root->GetChildren(0);
    // Every field is a child of the holder, in declaration order: the hooks put the node back.
    ASSERT_EQ(element->GetChildrenCount(), 5);
    EXPECT_EQ(element->GetChildren(1)->GetXML(),
              u"<Point xsi:type=\"ro:TPoint\"><X xsi:type=\"xsd:int\">-5</X><Y xsi:type=\"xsd:int\">12</Y>"
              u"<Label xsi:type=\"xsd:string\">a &lt; b</Label></Point>");
    EXPECT_EQ(element->GetChildren(3)->GetXML(), u"<Color xsi:type=\"ro:TColor\">Green</Color>");
    EXPECT_EQ(element->GetChildren(4)->GetName(), u"Last");
    EXPECT_EQ(test::XmlLint(StringToUtf8(root->GetXML())), "");

    std::unique_ptr<TObject> back = ReadValue(root, u"Holder", TypeOf<TStreamHolder>());
    auto* read = dynamic_cast<TStreamHolder*>(back.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->FFirst, u"first");
    ASSERT_TRUE(read->FPoint);
    EXPECT_FALSE(read->FPoint->Null);
    EXPECT_EQ(read->FPoint->X, -5);
    EXPECT_EQ(read->FPoint->Y, 12);
    EXPECT_EQ(read->FPoint->Label, u"a < b");
    ASSERT_TRUE(read->FNumbers);
    EXPECT_EQ(read->FNumbers->Items, (std::vector<std::int64_t>{1, 2}));
    ASSERT_TRUE(read->FColor);
    EXPECT_EQ(read->FColor->Value, u"Green");
    EXPECT_EQ(read->FLast, 99);
}

TEST_F(ROXMLStreamObjects, ReadingChecksTypesAndTexts) {
    // A type the object does not know.
    TROXMLSerializer s(RootWith(u"<P xsi:type=\"ro:TOther\"><X>1</X></P><C>Blue</C>"));
    s.SetSerializationOptions(Typed());
    TROValue value;
    EXPECT_EQ(ErrorOf([&] { s.Read(u"P", TypeOf<TStreamPoint>(), value, -1); }),
              u"Unknown class \"TOther\" found in stream.");
    EXPECT_FALSE(value.Object);
    // The failure left the serializer where it stood: the next value is found beside it.
    EXPECT_EQ(ErrorOf([&] { s.Read(u"C", TypeOf<TStreamColor>(), value, -1); }),
              u"The value \"Blue\" for parameter \"Color\" of \"TColor\" type is invalid");
    // Its own type name, in any letter case, is accepted.
    std::unique_ptr<TObject> back =
        ReadValue(RootWith(u"<P xsi:type=\"ro:tpoint\"><X>3</X></P>"), u"P", TypeOf<TStreamPoint>());
    ASSERT_TRUE(dynamic_cast<TStreamPoint*>(back.get()));
    EXPECT_EQ(static_cast<TStreamPoint*>(back.get())->X, 3);
}

TEST_F(ROXMLStreamObjects, AnObjectOfferingNoneIsRefused) {
    TStreamPlain plain;
    EXPECT_EQ(ErrorOf([&] { WriteValue(u"P", TypeOf<TStreamPlain>(), &plain); }), u"Type \"tkClass\" not supported");
    EXPECT_EQ(ErrorOf([&] { ReadValue(RootWith(u"<P/>"), u"P", TypeOf<TStreamPlain>()); }),
              u"Type \"tkClass\" not supported");
    // No object to ask either.
    EXPECT_EQ(ErrorOf([&] { WriteValue(u"P", TypeOf<TStreamPoint>(), nullptr); }), u"Type \"tkClass\" not supported");
}

} // namespace
} // namespace vgl::srvtest
