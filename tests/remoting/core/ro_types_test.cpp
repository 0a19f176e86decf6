/*
 * Tests the remoting data types. Complex structures list their fields by case-insensitive name,
 * read and write values by name, own their nested objects, clone, assign, and dump as text or XML.
 * XsDateTime keeps a time-zone flag and converts to UTC. Typed arrays are checked for growth,
 * ownership, index errors, searches and deep copy. The attribute and enumeration-name helpers are
 * tested as well. Live counters on the test classes count existing instances, which lets the tests
 * prove what each owner frees.
 */
#include "remoting/core/ro_types.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_enum_names.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/remoting/core/ro_test_types.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Returns the message of the first E raised. Any other exception propagates, and if nothing is
// raised the marker text matches no expected message.
template <class E, class F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return u"<nothing raised>";
}

// Names are sorted as if upper-cased, so "ALPHA" comes before "A_B" because 'L' sorts before '_'.
// Out-of-range indexes give an empty name and a null info rather than raising.
TEST(ROComplexTypeTest, FieldsAreListedByCaseInsensitiveName) {
    TTestNameOrder s;
    ASSERT_EQ(s.FieldCount(), 5);
    std::vector<String> names;
    for (int i = 0; i < s.FieldCount(); ++i)
        names.push_back(s.GetFieldName(i));
    EXPECT_EQ(names, (std::vector<String>{u"ab", u"alpha", u"a_b", u"Beta", u"Zeta"}));
    EXPECT_EQ(s.GetFieldName(s.FieldCount()), u"");
    EXPECT_EQ(s.GetFieldInfo(s.FieldCount()), nullptr);
    EXPECT_EQ(s.GetFieldInfo(-1), nullptr);
}

// Enumerations are set and read as their value names. A 64-bit value of 2^40 round-trips intact.
// An empty field name is ignored, while an unknown name raises EPropertyError.
TEST(ROComplexTypeTest, FieldValuesTravelAsVariantsWithEnumerationsByName) {
    TTestKinds s;
    s.SetFieldValue(u"Cod", Variant(String(u"codCash")));
    EXPECT_EQ(s.FCod, codCash);
    EXPECT_EQ(s.GetFieldValue(u"Cod").AsString(), u"codCash");
    s.SetFieldValue(u"Big", Variant(std::int64_t(1) << 40));
    EXPECT_EQ(s.FBig, std::int64_t(1) << 40);
    EXPECT_EQ(s.GetFieldValue(u"").AsString(), u"");
    s.SetFieldValue(u"", Variant(5)); // does nothing
    EXPECT_THROW(s.GetFieldValue(u"Missing"), EPropertyError);
    EXPECT_THROW(s.SetFieldValue(u"Missing", Variant(1)), EPropertyError);
}

// Destroying the record frees both countries it owns.
TEST(ROComplexTypeTest, FreeingARecordFreesItsCountryObjects) {
    int before = TTestCountryInfo::Live;
    {
        TTestLabelData data;
        data.FRCountry = std::make_unique<TTestCountryInfo>();
        data.FSDepotCountry = std::make_unique<TTestCountryInfo>();
        EXPECT_EQ(TTestCountryInfo::Live, before + 2);
    }
    EXPECT_EQ(TTestCountryInfo::Live, before);
    // Written through its property, an owning field takes the object and frees the one before.
    TTestLabelData data;
    const PropInfo& country = *data.ClassInfo().FindProperty(u"RCountry");
    ASSERT_TRUE(OwnsObject(country));
    // Each of the two sets creates a country, but the second frees the first, leaving before + 1;
    // setting null frees the last one.
    SetObjectProp(data, country, std::make_unique<TTestCountryInfo>().release());
    SetObjectProp(data, country, std::make_unique<TTestCountryInfo>().release());
    EXPECT_EQ(TTestCountryInfo::Live, before + 1);
    SetObjectProp(data, country, nullptr);
    EXPECT_EQ(TTestCountryInfo::Live, before);
    EXPECT_FALSE(OwnsObject(*data.ClassInfo().FindProperty(u"ParcelNumber")));
}

// The clone gets its own country object, so Live counts the original and the copy; a null SCountry
// stays null.
TEST(ROComplexTypeTest, CloneCopiesFieldsAndOwnsItsOwnObjects) {
    int before = TTestCountryInfo::Live;
    {
        TTestLabelData data;
        data.FParcelNumber = u"01234567890123";
        data.FMPSCount = 3;
        data.FHazLQ = true;
        data.FCODAmount = 12.5;
        data.FCODType = codNone;
        data.FRCountry = std::make_unique<TTestCountryInfo>();
        data.FRCountry->Fiso_3166n = 250;
        std::unique_ptr<TROComplexType> made = data.Clone();
        auto* copy = dynamic_cast<TTestLabelData*>(made.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->FParcelNumber, data.FParcelNumber);
        EXPECT_EQ(copy->FMPSCount, 3);
        EXPECT_TRUE(copy->FHazLQ);
        EXPECT_EQ(copy->FCODAmount, 12.5);
        EXPECT_EQ(copy->FCODType, codNone);
        ASSERT_NE(copy->FRCountry, nullptr);
        EXPECT_NE(copy->FRCountry, data.FRCountry);
        EXPECT_EQ(copy->FRCountry->Fiso_3166n, 250);
        EXPECT_EQ(copy->FSCountry, nullptr);
        EXPECT_EQ(TTestCountryInfo::Live, before + 2);
    }
    EXPECT_EQ(TTestCountryInfo::Live, before);
}

// Five countries are created here and dest's SCountry is freed, which leaves Live at before + 4;
// the in-place depot assignment keeps dest's object.
TEST(ROComplexTypeTest, AssignHandlesObjectFieldsOnEverySide) {
    int before = TTestCountryInfo::Live;
    {
        TTestLabelData source, dest;
        source.FRCountry = std::make_unique<TTestCountryInfo>(); // destination absent: gets a copy
        source.FRCountry->Fcountryname = u"France";
        dest.FSCountry = std::make_unique<TTestCountryInfo>();        // source absent: freed
        source.FSDepotCountry = std::make_unique<TTestCountryInfo>(); // both present: assigned in place
        source.FSDepotCountry->Fiso_3166a2 = u"DE";
        dest.FSDepotCountry = std::make_unique<TTestCountryInfo>();
        TTestCountryInfo* keptDepot = dest.FSDepotCountry.get();
        dest.Assign(&source);
        ASSERT_NE(dest.FRCountry, nullptr);
        EXPECT_NE(dest.FRCountry, source.FRCountry);
        EXPECT_EQ(dest.FRCountry->Fcountryname, u"France");
        EXPECT_EQ(dest.FSCountry, nullptr);
        EXPECT_EQ(dest.FSDepotCountry.get(), keptDepot);
        EXPECT_EQ(dest.FSDepotCountry->Fiso_3166a2, u"DE");
        EXPECT_EQ(TTestCountryInfo::Live, before + 4);
    }
    EXPECT_EQ(TTestCountryInfo::Live, before);
}

// Only fields the two classes inherit from a common base are copied. TTestOther's own d2 shares a
// name with TTestDerived's but is left alone.
TEST(ROComplexTypeTest, AssignCopiesOnlyTheFieldsBothClassesShare) {
    TTestDerived derived;
    derived.Fa1 = u"a";
    derived.Fb2 = u"b";
    derived.Fd2 = u"derived";
    TTestOther other;
    other.Fd2 = u"other";
    other.Assign(&derived);
    EXPECT_EQ(other.Fa1, u"a");
    EXPECT_EQ(other.Fb2, u"b");
    EXPECT_EQ(other.Fd2, u"other"); // TTestOther's own d2 is not TTestDerived's

    TTestBase base;
    base.Assign(&derived);
    EXPECT_EQ(base.Fa1, u"a");

    // A null source and an unrelated class both raise EConvertError.
    EXPECT_THROW(derived.Assign(nullptr), EConvertError);
    TCollectionItem unrelated(nullptr);
    EXPECT_THROW(derived.Assign(&unrelated), EConvertError);
}

// Only properties whose type kind is in the set are copied, so the 64-bit Big stays 0.
TEST(ROComplexTypeTest, SmartAssignCopiesTheChosenKinds) {
    TTestKinds source, dest;
    source.FRenamed = u"text";
    source.FCod = codCreditCard;
    source.FBig = 7;
    dest.SmartAssign(source, TTypeKinds{tkUString, tkEnumeration});
    EXPECT_EQ(dest.FRenamed, u"text");
    EXPECT_EQ(dest.FCod, codCreditCard);
    EXPECT_EQ(dest.FBig, 0);
}

// Attribute names are matched without regard to case. On a miss the result is false and the value
// is cleared to empty.
TEST(ROComplexTypeTest, ClassAttributesCombineCustomAttributesAndOverrides) {
    String value;
    EXPECT_TRUE(TROComplexType::TryGetAttribute(&TTestAttributed::StaticClassInfo(), u"NAMESPACE", value));
    EXPECT_EQ(value, u"urn:test");
    EXPECT_TRUE(TROComplexType::TryGetAttribute(&TTestAttributed::StaticClassInfo(), u"extra", value));
    EXPECT_EQ(value, u"x");
    EXPECT_FALSE(TROComplexType::TryGetAttribute(&TTestAttributed::StaticClassInfo(), u"none", value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(TROComplexType::TryGetAttribute(&TTestNameOrder::StaticClassInfo(), u"extra", value));
}

TEST(XsDateTimeTest, TimeZoneFlagAndUtc) {
    // A new value writes its zone with offset 0; turning the flag off reports NoTimeZone.
    XsDateTime t;
    EXPECT_TRUE(t.WriteTimeZone());
    EXPECT_EQ(t.TimeZoneOffset(), 0);
    t.SetWriteTimeZone(false);
    EXPECT_EQ(t.TimeZoneOffset(), XsDateTime::NoTimeZone);
    t.SetWriteTimeZone(true);
    EXPECT_EQ(t.TimeZoneOffset(), 0);
    t.SetTimeZoneOffset(60);
    t.SetWriteTimeZone(true);
    EXPECT_EQ(t.TimeZoneOffset(), 60);

    XsDateTime noon(EncodeDate(2024, 5, 17) + 0.5, 120);
    // Noon at offset 120 minutes converts to 10:00 UTC, which is 10/24 of a day.
    EXPECT_NEAR(noon.AsUTCDateTime(), EncodeDate(2024, 5, 17) + 10.0 / 24, 1e-9);
    noon.SetWriteTimeZone(false);
    EXPECT_EQ(noon.AsUTCDateTime(), noon.DateTime());
    EXPECT_EQ(noon.AsLocalDateTime(), noon.DateTime());

    // Assign carries the flag over, so the copy also reports NoTimeZone.
    XsDateTime copy;
    copy.Assign(&noon);
    EXPECT_EQ(copy.DateTime(), noon.DateTime());
    EXPECT_EQ(copy.TimeZoneOffset(), XsDateTime::NoTimeZone);
}

// ---- Arrays -------------------------------------------------------------------------------

TEST(ROArrayTest, CapacityGrowsOnlyWhenAddingToAFullStore) {
    // Capacity grows only when an Add finds the store full. Growth is by 4 up to 12, then by 16 up
    // to 76, then by a quarter: 76 + 19 = 95 and 95 + 23 = 118. Delete never shrinks it, but
    // Resize sets it exactly.
    TTestIntArray a;
    std::vector<int> grownAt, capacities;
    for (int i = 1; i <= 96; ++i) {
        int before = a.Capacity();
        a.Add(i);
        if (a.Capacity() != before) {
            grownAt.push_back(i);
            capacities.push_back(a.Capacity());
        }
    }
    EXPECT_EQ(grownAt, (std::vector<int>{1, 5, 9, 13, 29, 45, 61, 77, 96}));
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    a.Delete(0);
    EXPECT_EQ(a.Capacity(), 95);
    EXPECT_EQ(a.GetItems(0), 2);
    a.Resize(10);
    EXPECT_EQ(a.Capacity(), 10);
}

// Growing an object array creates elements and shrinking frees them. Replacing an element frees
// the old one unless the same pointer is stored again.
TEST(ROArrayTest, ObjectArrayOwnsItsElements) {
    int before = TTestResultInfo::Live;
    {
        TTestResultArray a;
        a.Resize(3);
        EXPECT_EQ(a.Count(), 3);
        EXPECT_EQ(TTestResultInfo::Live, before + 3);
        a.Resize(1);
        EXPECT_EQ(TTestResultInfo::Live, before + 1);
        TTestResultInfo* first = a.GetItems(0);
        a.SetItems(0, first); // the same object: kept
        EXPECT_EQ(TTestResultInfo::Live, before + 1);
        a.SetItems(0, new TTestResultInfo); // replaced: freed
        EXPECT_EQ(TTestResultInfo::Live, before + 1);
        TTestResultInfo* added = a.Add();
        added->FResultBase64 = std::make_unique<TROBinaryMemoryStream>(AnsiString("pdf"));
        // Slots added with false stay null rather than being filled with new objects, so Live
        // counts only the two real elements.
        a.ResizeInternal(4, false);
        EXPECT_EQ(a.GetItems(3), nullptr);
        EXPECT_EQ(TTestResultInfo::Live, before + 2);
        // Delete frees the element and shifts the rest down, so the added item moves to index 0.
        a.Delete(0);
        EXPECT_EQ(TTestResultInfo::Live, before + 1);
        EXPECT_EQ(a.GetItems(0), added);
    }
    EXPECT_EQ(TTestResultInfo::Live, before);
}

struct TIndexErrorCase {
    const char* Name;
    std::function<void(TTestResultArray& objects, TTestIntArray& values)> call;
    const char16_t* message;
};

class ROArrayIndexErrors : public ::testing::TestWithParam<TIndexErrorCase> {};

// Each bad index raises EROException, and neither array changes. Delete reports "Invalid index",
// while item access reports an out-of-bounds message.
TEST_P(ROArrayIndexErrors, RaiseAndKeepTheItems) {
    const TIndexErrorCase& c = GetParam();
    TTestResultArray objects;
    objects.Resize(3);
    TTestIntArray values;
    values.Add(1);
    EXPECT_EQ(MessageOf<EROException>([&] { c.call(objects, values); }), c.message);
    EXPECT_EQ(objects.Count(), 3);
    EXPECT_EQ(values.Count(), 1);
}

const TIndexErrorCase kIndexErrorCases[] = {
    {"DeleteAtCount", [](TTestResultArray& objects, TTestIntArray&) { objects.Delete(3); }, u"Invalid index 3"},
    {"DeleteBelowZero", [](TTestResultArray& objects, TTestIntArray&) { objects.Delete(-1); }, u"Invalid index -1"},
    {"GetItemsBelowZero", [](TTestResultArray& objects, TTestIntArray&) { objects.GetItems(-1); },
     u"Array index out of bounds (-1)."},
    {"GetItemsAtCount", [](TTestResultArray&, TTestIntArray& values) { values.GetItems(1); },
     u"Array index out of bounds (1)."},
    {"SetItemsAtCount", [](TTestResultArray&, TTestIntArray& values) { values.SetItems(1, 5); },
     u"Array index out of bounds (1)."},
    {"GetItemRefBelowZero", [](TTestResultArray& objects, TTestIntArray&) { objects.GetItemRef(-2); },
     u"Array index out of bounds (-2)."},
    {"SetItemRefAtCount", [](TTestResultArray& objects, TTestIntArray&) { objects.SetItemRef(3, nullptr); },
     u"Array index out of bounds (3)."},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROArrayIndexErrors, ::testing::ValuesIn(kIndexErrorCases), test::RowName());

// TROArray's type methods raise EROAbstractMethodCalled with their names, GetItemClass returns
// null, and GetCount raises EAbstractError.
TEST(ROArrayTest, AbstractArrayRaises) {
    TROArray base;
    EXPECT_EQ(MessageOf<EROAbstractMethodCalled>([&] { base.GetItemType(); }),
              u"Abstract method called: TROArray.GetItemType.");
    EXPECT_EQ(MessageOf<EROAbstractMethodCalled>([&] { base.GetItemSize(); }),
              u"Abstract method called: TROArray.GetItemSize.");
    EXPECT_EQ(base.GetItemClass(), nullptr);
    EXPECT_THROW(base.GetCount(), EAbstractError);
}

TEST(ROArrayTest, SearchesAndEnumerator) {
    TTestResultArray objects;
    TTestResultInfo* a = objects.Add();
    objects.Add(nullptr);
    TTestResultInfo* c = objects.Add();
    c->FResultType = resSWAPLabel;
    EXPECT_EQ(objects.IndexOf(a), -1);
    // GetIndex compares a named property as a variant from the start index, passing over the null
    // item at index 1. A start of 3 is past the end and gives -1.
    EXPECT_EQ(objects.GetIndex(u"ResultType", Variant(int(resSWAPLabel))), 2);
    EXPECT_EQ(objects.GetIndex(u"ResultType", Variant(int(resSWAPLabel)), 3), -1);
    EXPECT_EQ(objects.Search(u"ResultType", Variant(int(resGeoLabel))), a);
    // A string variant still finds item 2 when soIgnoreCase is given.
    EXPECT_EQ(objects.GetIndex(u"ResultType", Variant(String(u"2")), 0, {soIgnoreCase}), 2);

    TTestIntArray values;
    for (int v : {5, 6, 5})
        values.Add(v);
    EXPECT_EQ(values.IndexOf(5), 0);
    // The start index of 1 skips the first 5 and finds the one at index 2. GetIndex on an int
    // array finds nothing by property name.
    EXPECT_EQ(values.IndexOf(5, 1), 2);
    EXPECT_EQ(values.IndexOf(9), -1);
    EXPECT_EQ(values.GetIndex(u"X", Variant(5)), -1);

    std::vector<int> seen;
    auto e = values.GetEnumerator();
    while (e.MoveNext())
        seen.push_back(e.Current());
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 5}));
    // Once exhausted, the enumerator keeps returning false.
    EXPECT_FALSE(e.MoveNext());
}

// Assign replaces the copy's existing element with new objects and streams, and copies the null
// slot as null. Live counts the source's element and the copy's, the copy's earlier element having
// been freed.
TEST(ROArrayTest, AssignIsADeepCopy) {
    int before = TTestResultInfo::Live;
    {
        TTestResultArray source;
        TTestResultInfo* first = source.Add();
        first->FResultType = resHazlqLabel;
        first->FResultBase64 = std::make_unique<TROBinaryMemoryStream>(AnsiString("%PDF"));
        source.Add(nullptr);
        TTestResultArray copy;
        copy.Add();
        copy.Assign(&source);
        ASSERT_EQ(copy.Count(), 2);
        EXPECT_NE(copy.GetItems(0), first);
        EXPECT_EQ(copy.GetItems(0)->FResultType, resHazlqLabel);
        ASSERT_NE(copy.GetItems(0)->FResultBase64, nullptr);
        EXPECT_NE(copy.GetItems(0)->FResultBase64, first->FResultBase64);
        EXPECT_EQ(copy.GetItems(0)->FResultBase64->ToString(), u"%PDF");
        EXPECT_EQ(copy.GetItems(1), nullptr);
        EXPECT_EQ(TTestResultInfo::Live, before + 2);

        TTestIntArray ints;
        EXPECT_THROW(copy.Assign(&ints), EConvertError);
        EXPECT_THROW(copy.Assign(nullptr), EConvertError);
    }
    EXPECT_EQ(TTestResultInfo::Live, before);
}

// Int-array items are numbered from 1. In a struct, a null object field gets no line, but the
// numbering still skips its slot: field5 follows field3.
TEST(RODumpTest, TextDumpsOfArraysAndStructures) {
    TTestIntArray ints;
    for (int v : {5, 6, 7})
        ints.Add(v);
    EXPECT_EQ(ints.ContentAsString(), u"TTestIntArray:Integer\r\n  item1=5\r\n  item2=6\r\n  item3=7\r\n");

    TTestDerived d; // Country holds none: no lines for it
    d.Fa1 = u"x";
    EXPECT_EQ(d.ContentAsString(), u"structure TTestDerived\r\n  field1 a1: string = x\r\n  field2 b2: string = \r\n"
                                   u"  field3 c1: string = \r\n  field5 d2: string = \r\nend\r\n");
    d.FCountry = std::make_unique<TTestCountryInfo>();
    std::unique_ptr<TStringList> lines = d.DumpToStrings();
    EXPECT_EQ(lines->Get(4), u"  field4 Country");
    EXPECT_EQ(lines->Get(5), u"    structure TTestCountryInfo");
    EXPECT_EQ(lines->Get(7), u"      field2 IsEU: Boolean = False");

    TTestResultArray results;
    results.Add()->FResultBase64 = std::make_unique<TROBinaryMemoryStream>(AnsiString("%PDF\x01"));
    std::unique_ptr<TStringList> r = results.DumpToStrings();
    EXPECT_EQ(r->Get(0), u"TTestResultArray:TTestResultInfo");
    EXPECT_EQ(r->Get(1), u"  item0=structure1");
    EXPECT_EQ(r->Get(3), u"      field1 ResultBase64");
    // The stream's byte 0x01 is dumped as '.'.
    EXPECT_EQ(r->Get(4), u"        %PDF.");
}

TEST(RODumpTest, DateTimeDumpNamesItsTwoValues) {
    const TDateTime noon = EncodeDate(2024, 5, 17) + 0.5;
    XsDateTime t(noon, 120);
    // DateTime is dumped through DateTimeToStr and the offset as minutes.
    EXPECT_EQ(t.ContentAsString(), u"structure XsDateTime\r\n  DateTime = " + DateTimeToStr(noon) +
                                       u"\r\n  TimeZoneOffset = 120\r\nend\r\n");
}

// Text is XML-escaped, and a null struct field becomes a self-closing element carrying its type
// name.
TEST(RODumpTest, XmlDumps) {
    TTestIntArray ints;
    ints.Add(5);
    ints.Add(-6);
    EXPECT_EQ(ints.ContentAsXml(), u"<array name=\"TTestIntArray\" type=\"Integer\"><item id=\"1\">5</item>"
                                   u"<item id=\"2\">-6</item></array>");
    TTestDerived d;
    d.Fa1 = u"x<y";
    String xml = d.ContentAsXml();
    EXPECT_NE(xml.find(u"<field name=\"a1\" type=\"string\">x&lt;y</field>"), String::npos) << StringToUtf8(xml);
    EXPECT_NE(xml.find(u"<field name=\"Country\" type=\"TTestCountryInfo\"/>"), String::npos) << StringToUtf8(xml);
    d.FCountry = std::make_unique<TTestCountryInfo>();
    d.FCountry->Fiso_3166n = 250;
    xml = d.ContentAsXml();
    EXPECT_NE(xml.find(u"<struct name=\"TTestCountryInfo\">"), String::npos) << StringToUtf8(xml);
    EXPECT_NE(xml.find(u"<field name=\"iso_3166n\" type=\"Integer\">250</field>"), String::npos);
}

// ---- Attributes and enumeration names -----------------------------------------------------

TEST(ROAttributesTest, AttributeRecordsAndKinds) {
    // An ID that is not GUID text yields a null GUID.
    EXPECT_TRUE(IsNullGUID(ROServiceAttribute(u"LabelService", u"abc").ID()));
    ROServiceAttribute service(u"S", u"{C7D24186-D600-465C-9B09-4E1E2CF835BE}");
    EXPECT_EQ(GUIDToString(service.ID()), u"{C7D24186-D600-465C-9B09-4E1E2CF835BE}");
    EXPECT_TRUE(AttributeKindInheritsFrom(u"ROServiceAttribute", u"TRONameAttribute"));
    EXPECT_TRUE(AttributeKindInheritsFrom(u"ROServiceMethodAttribute", u"ROEmptyNameAttribute"));
    EXPECT_FALSE(AttributeKindInheritsFrom(u"ROSkipAttribute", u"TRONameAttribute"));

    TAttributes attributes{ROCustomAttribute(u"a", u"1").Info(), RODocumentationAttribute(u"doc").Info(),
                           ROCustomAttribute(u"b", u"").Info(), ROCustomAttribute(u"A", u"2").Info()};
    // Three custom attributes are counted, and the documentation attribute is left out. The pair b
    // with an empty value is left out of the text.
    EXPECT_EQ(GetROCustomAttributes(attributes).size(), 3u);
    EXPECT_EQ(GetCustomAttributesText(attributes), u"A=2\r\n"); // the later pair replaces the line
    EXPECT_EQ(GetCustomAttributesText({}), u"");
    EXPECT_EQ(GetSkipAttribute(attributes), nullptr);
    // A custom attribute is found under the TRONameAttribute kind.
    EXPECT_EQ(FindROAttribute(attributes, u"TRONameAttribute"), &attributes[0]);
}

TEST(ROEnumNamesTest, PrefixesAndValueNames) {
    const TypeInfo& image = EnumTypeInfoWithSoapNames(u"TImageType", {u"imgBMP", u"imgJPEG"});
    // Prefix stripping matches case exactly. Lookup by name ignores case, and the value may be
    // given with or without its prefix.
    EXPECT_EQ(StripEnumPrefix(image, 0, u"img"), u"BMP");
    EXPECT_EQ(StripEnumPrefix(image, 0, u"IMG"), u"imgBMP");
    EXPECT_EQ(StripEnumPrefix(image, 1), u"imgJPEG");
    EXPECT_EQ(GetEnumValueByName(image, u"bmp", u"img"), 0);
    EXPECT_EQ(GetEnumValueByName(image, u"IMGjpeg"), 1);
    EXPECT_EQ(GetEnumValueByName(image, u"gif", u"img"), -1);
    // A 300-character name finds nothing and returns -1. With the raise flag set, a miss throws
    // instead.
    EXPECT_EQ(GetEnumValueByName(image, String(300, u'x')), -1);
    EXPECT_EQ(MessageOf<EROException>([&] { GetEnumValueByName(image, u"gif", u"img", true); }),
              u"Requested value 'gif' of \"TImageType\" type is invalid.");
}

} // namespace
} // namespace vgl
