/*
 * Tests the remoting type registry: a cache of complex, array, exception and enumeration types
 * that a type pass fills on first lookup, together with explicit registrations that survive its
 * Clear. SetUp registers the test types and empties the cache, so each test starts with a fresh
 * pass. Recording serializers log every write and read, so the tests can compare field names and
 * order. Strict mode uses the order the registry records, and the default uses case-insensitive
 * sorted order. Later tests check that cached lists stay valid for their holders across Clear, and
 * that lookups stay whole while other threads clear the cache or run the first pass.
 */
#include "remoting/core/ro_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_enum_names.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/remoting/core/ro_test_types.h"

namespace vgl {
namespace {

class RORegistryTest : public ::testing::Test {
protected:
    // The test types are registered before the cache is emptied, so the pass run by the next
    // lookup sees them; clearing also drops any cache an earlier test left behind.
    void SetUp() override {
        RegisterTestTypes();
        ClearRttiClientCache();
    }
    // ClearRttiClientCache can leave no cache at all, so a lookup runs first and the dereference
    // below always has an object.
    static TRORttiClientCache& Registry() {
        RttiFindComplexClass(u"XsDateTime"); // creates the registry when absent
        return *GetRttiClientCache();
    }
};

// Strict writing follows TestLabelDataFieldNames in order. The three country fields go through
// WriteStruct, and CODType is written exactly once with its default codUnknown.
TEST_F(RORegistryTest, StrictOrderWritesTheRecordInDeclarationOrder) {
    TTestLabelData data;
    data.FParcelNumber = u"09981122330011";
    TRecordingSerializer w;
    w.Strict = true;
    data.WriteComplex(w);
    EXPECT_EQ(w.Names(), TestLabelDataFieldNames);
    EXPECT_EQ(w.Log[0], u"WriteUnicodeString ParcelNumber 09981122330011");
    auto countries = w.Names(u"WriteStruct");
    EXPECT_EQ(countries, (std::vector<String>{u"RCountry", u"SCountry", u"SDepotCountry"}));
    EXPECT_EQ(std::count(w.Log.begin(), w.Log.end(), u"WriteEnumerated CODType codUnknown"), 1);

    // Without Strict the same record writes the same names, only sorted.
    TRecordingSerializer sorted;
    data.WriteComplex(sorted);
    std::vector<String> expected = TestLabelDataFieldNames;
    // CompareText ignores case, which matches the order the non-strict serializer produced.
    std::sort(expected.begin(), expected.end(), [](const String& a, const String& b) { return CompareText(a, b) < 0; });
    EXPECT_EQ(sorted.Names(), expected);
}

// Reading creates one country object for each struct field it finds, so Live rises by 2. SCountry
// is read as nil and stays null.
TEST_F(RORegistryTest, ReadingTheRecordCreatesCountriesThatItsFreeingReleases) {
    int before = TTestCountryInfo::Live;
    {
        TRecordingSerializer r;
        r.Strict = true;
        r.Input = {{u"ParcelNumber", u"01234567890123"},
                   {u"MPSCount", u"2"},
                   {u"HazLQ", u"True"},
                   {u"CODType", u"codCash"},
                   {u"CODAmount", u"19.5"},
                   {u"iso_3166n", u"250"},
                   {u"IsEU", u"True"},
                   {u"SCountry", u"nil"}};
        TTestLabelData data;
        data.ReadComplex(r);
        EXPECT_EQ(data.FParcelNumber, u"01234567890123");
        EXPECT_EQ(data.FMPSCount, 2);
        EXPECT_TRUE(data.FHazLQ);
        EXPECT_EQ(data.FCODType, codCash);
        EXPECT_EQ(data.FCODAmount, 19.5);
        ASSERT_NE(data.FRCountry, nullptr);
        EXPECT_EQ(data.FRCountry->Fiso_3166n, 250);
        EXPECT_TRUE(data.FRCountry->FIsEU);
        EXPECT_EQ(data.FSCountry, nullptr);
        EXPECT_EQ(TTestCountryInfo::Live, before + 2);
        // ReadInteger is logged for every integer field, including ParcelRank and
        // DeclaredWeight_dg, which have no Input entry. iso_3166n appears once for each created
        // country.
        EXPECT_EQ(r.Names(u"ReadInteger"),
                  (std::vector<String>{u"ParcelRank", u"MPSCount", u"DeclaredWeight_dg", u"iso_3166n", u"iso_3166n"}));
        // Reading again replaces the country objects without leaking the old ones.
        data.ReadComplex(r);
        // Still before + 2: the second read frees the first read's two countries as it creates new
        // ones.
        EXPECT_EQ(TTestCountryInfo::Live, before + 2);
    }
    // Leaving the scope destroys the record, and that destruction frees its countries.
    EXPECT_EQ(TTestCountryInfo::Live, before);
}

// Strict order is b2, a1, d2, c1, Country. Sorted order ignores case, so "Country" lands between
// "c1" and "d2".
TEST_F(RORegistryTest, FieldOrderOfDerivedStructuresAndSoapNames) {
    TTestDerived d;
    TRecordingSerializer strict;
    strict.Strict = true;
    d.WriteComplex(strict);
    EXPECT_EQ(strict.Names(), (std::vector<String>{u"b2", u"a1", u"d2", u"c1", u"Country"}));
    TRecordingSerializer sorted;
    d.WriteComplex(sorted);
    EXPECT_EQ(sorted.Names(), (std::vector<String>{u"a1", u"b2", u"c1", u"Country", u"d2"}));

    // The Renamed property travels under its soap name Foo. The ansi field goes through
    // WriteLegacyString marked paAsAnsiString, and the GUID is the last field written.
    TTestKinds k;
    k.FRenamed = u"r";
    k.FAnsi = "\xE4";
    k.FId = u"{00000000-0000-0000-0000-000000000002}";
    TRecordingSerializer w;
    w.Strict = true;
    k.WriteComplex(w);
    EXPECT_EQ(w.Log[0], u"WriteUnicodeString Foo r");
    EXPECT_EQ(w.Log[3], u"WriteLegacyString Ansi paAsAnsiString=\u00E4");
    EXPECT_EQ(w.Log.back(), u"WriteGuid Id {00000000-0000-0000-0000-000000000002}");

    // The read log lists Ansi, Any and Id even though Input has no entry for them, so every field
    // is read in strict order under its element name.
    TRecordingSerializer r;
    r.Strict = true;
    r.Input = {{u"Foo", u"read"}, {u"When", u"2.25"}, {u"Big", u"-9000000000"}, {u"Cod", u"codNone"}};
    k.ReadComplex(r);
    EXPECT_EQ(k.FRenamed, u"read");
    EXPECT_EQ(k.FWhen, 2.25);
    // -9000000000 needs more than 32 bits, so Big keeps its full 64-bit value.
    EXPECT_EQ(k.FBig, -9000000000);
    EXPECT_EQ(k.FCod, codNone);
    EXPECT_EQ(r.Names(), (std::vector<String>{u"Foo", u"When", u"Big", u"Ansi", u"Any", u"Cod", u"Id"}));
}

// The same serializer is reused for reading, because the set field fails before any input is
// consulted.
TEST_F(RORegistryTest, SetFieldsAreRefused) {
    TTestWithSet s;
    TRecordingSerializer w;
    try {
        s.WriteComplex(w);
        ADD_FAILURE();
    } catch (const EROUnknownType& e) {
        EXPECT_EQ(e.Message(), u"Type \"tkSet\" not supported");
    }
    try {
        s.ReadComplex(w);
        ADD_FAILURE();
    } catch (const EROException& e) {
        EXPECT_EQ(e.ClassName(), u"EROException");
        EXPECT_EQ(e.Message(), u"Type \"tkSet\" not supported");
    }
}

TEST_F(RORegistryTest, XsDateTimeReadsAndWritesItsTwoFields) {
    XsDateTime t(45000.5, 60);
    TRecordingSerializer w;
    w.Strict = true;
    t.WriteComplex(w);
    // ChangeClass comes first, then the two fields, with the offset written as a signed 32-bit
    // integer.
    EXPECT_EQ(w.Log, (std::vector<String>{u"ChangeClass XsDateTime", u"WriteDateTime DateTime 45000.5",
                                          u"WriteInteger TimeZoneOffset otSLong=60"}));
    TRecordingSerializer r;
    // An offset of 2147483647, the largest 32-bit value, turns WriteTimeZone off instead of
    // storing an offset.
    r.Input = {{u"DateTime", u"1.5"}, {u"TimeZoneOffset", u"2147483647"}};
    t.ReadComplex(r);
    EXPECT_EQ(t.DateTime(), 1.5);
    EXPECT_FALSE(t.WriteTimeZone());

    // An offset beyond 32 bits is refused, not wrapped into another offset.
    TRecordingSerializer wide;
    // 4294967356 is 2^32 + 60, so truncating it to 32 bits would yield offset 60. ERangeError is
    // raised instead, and the flag stays as the previous read left it.
    wide.Input = {{u"DateTime", u"2"}, {u"TimeZoneOffset", u"4294967356"}};
    EXPECT_THROW(t.ReadComplex(wide), ERangeError);
    EXPECT_FALSE(t.WriteTimeZone());
}

TEST_F(RORegistryTest, TypePassAndNamespaceSearch) {
    TRORttiClientCache& reg = Registry();
    // Complex-class lookup ignores case. An array lookup returns null for a class that is not an
    // array.
    EXPECT_EQ(RttiFindComplexClass(u"ttestlabeldata"), &TTestLabelData::StaticClassInfo());
    EXPECT_EQ(reg.GetROArrayClass(u"TTestResultArray"), &TTestResultArray::StaticClassInfo());
    EXPECT_EQ(reg.GetROArrayClass(u"TTestResultInfo"), nullptr);
    EXPECT_EQ(RttiFindComplexClass(u"XsDateTime"), &XsDateTime::StaticClassInfo());
    EXPECT_EQ(RttiFindComplexClass(u"TTestWithSet"), nullptr); // not in the RTTI context
    EXPECT_EQ(RttiFindExceptionClass(u"EROUnknownType"), &EROUnknownType::StaticClassInfo());
    // Classes that carry ROSkipAttribute are left out.
    EXPECT_EQ(RttiFindExceptionClass(u"EROServerException"), &EROUnknownExceptionReceivedFromServer::StaticClassInfo());
    EXPECT_EQ(reg.GetROComplexClass(u"TROComplexType"), nullptr);

    // TTestWithSet is not found by the pass, so it becomes visible only through this explicit
    // registration under urn:b.
    reg.RegisterROClass(&TTestWithSet::StaticClassInfo(), u"urn:b");
    reg.RegisterROClass(&TTestAttributed::StaticClassInfo(), u"urn:a");
    TStringList list;
    // The class is found whether the namespace list is empty or holds only urn:a, so the list does
    // not limit the search to its entries.
    EXPECT_EQ(reg.GetROComplexClass(u"TTestWithSet", &list), &TTestWithSet::StaticClassInfo());
    list.Add(u"urn:a");
    EXPECT_EQ(reg.GetROComplexClass(u"TTestWithSet", &list), &TTestWithSet::StaticClassInfo());
    EXPECT_TRUE(reg.IsRegisteredROClass(&TTestWithSet::StaticClassInfo()));
    // Explicit registrations survive Clear; the type pass runs again.
    reg.Clear();
    EXPECT_EQ(reg.GetROComplexClass(u"TTestAttributed", &list), &TTestAttributed::StaticClassInfo());
    EXPECT_EQ(reg.GetROComplexClass(u"TTestNameOrder"), &TTestNameOrder::StaticClassInfo());
    reg.UnregisterROClass(&TTestWithSet::StaticClassInfo(), u"urn:b");
    reg.UnregisterROClass(&TTestAttributed::StaticClassInfo(), u"urn:a");
    // Once unregistered, TTestWithSet is gone, because the type pass never files it.
    EXPECT_EQ(reg.GetROComplexClass(u"TTestWithSet"), nullptr);
    reg.Clear();
    // After unregistering and clearing, TTestAttributed is no longer found, because only its
    // explicit registration made it visible.
    EXPECT_EQ(reg.GetROComplexClass(u"TTestAttributed"), nullptr);
}

// A name with characters outside identifiers is filed twice, once as written and once with each
// such character turned into an underscore: TList<TFoo> becomes TList_TFoo_.
TEST_F(RORegistryTest, NamesOutsideIdentifiersAreAlsoFiledAsIdentifiers) {
    static const ClassInfo generic(u"TList<TFoo>", &TROComplexType::StaticClassInfo());
    TRORttiClientCache& reg = Registry();
    reg.RegisterROClass(&generic, u"");
    EXPECT_EQ(reg.GetROComplexClass(u"TList<TFoo>"), &generic);
    EXPECT_EQ(reg.GetROComplexClass(u"TList_TFoo_"), &generic);
    // Unregistering removes only the name as written; the underscore form still resolves.
    reg.UnregisterROClass(&generic, u"");
    EXPECT_EQ(reg.GetROComplexClass(u"TList<TFoo>"), nullptr);
    EXPECT_EQ(reg.GetROComplexClass(u"TList_TFoo_"), &generic);
    // TComponent's class is refused with EArgumentException, unlike the entry above whose parent
    // is TROComplexType.
    EXPECT_THROW(reg.RegisterROClass(&TComponent::StaticClassInfo(), u""), EArgumentException);
}

TEST_F(RORegistryTest, EnumerationSoapNames) {
    TRORttiClientCache& reg = Registry();
    // Only TTestCODType is filed as an enumeration type. Value-to-name mapping ignores case
    // (codcash gives codCash), and text with no mapping is returned unchanged.
    EXPECT_EQ(reg.GetROEnumType(u"TTestCODType"), &TypeInfoFor(TypeTag<TTestCODType>{}));
    EXPECT_EQ(reg.GetROEnumType(u"TTestPlainEnum"), nullptr);
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestPlainEnum", u"peOne"), u"peOne");
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestCODType", u"codcash"), u"codCash");
    EXPECT_EQ(EnumValueFromSoapName(u"TTestCODType", u"unknownText"), u"unknownText");
    EXPECT_EQ(reg.GetROEnumList().count(u"TTestResultType"), 1u);

    // A pair written into the live layer only is lost at the next rebuild.
    reg.RegisterEnumMapping(u"TTestCODType", u"codCash", u"cash");
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestCODType", u"codCash"), u"cash");
    // Reverse mapping ignores the soap name's case: CASH finds codCash.
    EXPECT_EQ(EnumValueFromSoapName(u"TTestCODType", u"CASH"), u"codCash");
    reg.Clear();
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestCODType", u"codCash"), u"codCash");

    // An explicit registration keeps its pairs.
    const TypeInfo& plain = TypeInfoFor(TypeTag<TTestPlainEnum>{});
    // An explicit registration under a namespace is listed as urn:p.TTestPlainEnum, and its pairs
    // outlive Clear until it is unregistered.
    reg.RegisterROEnum(u"TTestPlainEnum", plain, u"urn:p");
    reg.RegisterEnumMapping(u"TTestPlainEnum", u"peTwo", u"two", u"urn:p");
    reg.Clear();
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestPlainEnum", u"peTwo"), u"two");
    EXPECT_EQ(reg.GetROEnumList().count(u"urn:p.TTestPlainEnum"), 1u);
    reg.UnregisterROEnum(u"TTestPlainEnum", u"urn:p");
    EXPECT_EQ(EnumSoapNameFromValue(u"TTestPlainEnum", u"peTwo"), u"peTwo");
}

// Two values sharing the soap name "same" make the type pass raise EListError on any lookup, even
// for an unrelated class. A failed pass is not kept, so each lookup retries it until the broken
// type is unregistered.
TEST_F(RORegistryTest, ADuplicateSoapNameFailsThePassUntilItIsGone) {
    static const TypeInfo broken =
        WithAttributes(EnumTypeInfo(u"TBroken", {u"bA", u"bB"}), {ROEnumSoapNameAttribute(u"bA", u"same").Info(),
                                                                  ROEnumSoapNameAttribute(u"bB", u"same").Info()});
    RegisterRttiType(broken);
    ClearRttiClientCache();
    EXPECT_THROW(RttiFindComplexClass(u"TTestLabelData"), EListError);
    EXPECT_THROW(RttiFindComplexClass(u"TTestLabelData"), EListError); // tried again, fails again
    UnregisterRttiType(broken);
    EXPECT_EQ(RttiFindComplexClass(u"TTestLabelData"), &TTestLabelData::StaticClassInfo());
}

// A cached property list is handed out as the same handle until Clear, which builds a new one. The
// old handle keeps its 5 entries.
TEST_F(RORegistryTest, PropertyOrderAndAttributeCaches) {
    TRORttiClientCache& reg = Registry();
    TRttiProperties strict = reg.GetProperties_OriginalSort(&TTestDerived::StaticClassInfo(), true);
    EXPECT_EQ(strict, reg.GetProperties_OriginalSort(&TTestDerived::StaticClassInfo(), true));
    reg.Clear();
    TRttiProperties rebuilt = reg.GetProperties_OriginalSort(&TTestDerived::StaticClassInfo(), true);
    EXPECT_NE(strict, rebuilt);
    EXPECT_EQ(strict->size(), 5u); // the old list stays valid for its holder
    TRttiAttributeMap attributes = reg.GetCustomAttributes(*TTestKinds::StaticClassInfo().FindProperty(u"Renamed"));
    // Attribute maps are keyed by lowercase names: soapname holds Renamed's element name.
    EXPECT_EQ(attributes->at(u"soapname"), u"Foo");
    EXPECT_EQ(RttiGetCustomAttributes(TTestAttributed::StaticClassInfo().Type())->at(u"namespace"), u"urn:test");
}

// In both orders each field pairs a property with its element name, which is the soap name Foo for
// Renamed and the property name otherwise. Field lists are cached per order until Clear.
TEST_F(RORegistryTest, FieldsCarryTheirElementNamesInEitherOrder) {
    TRORttiClientCache& reg = Registry();
    TClass cls = &TTestKinds::StaticClassInfo();
    for (const bool strict : {true, false}) {
        TRttiFields fields = reg.GetFields(cls, strict);
        TRttiProperties props = reg.GetProperties_OriginalSort(cls, strict);
        ASSERT_EQ(fields->size(), props->size());
        for (std::size_t i = 0; i < props->size(); ++i) {
            EXPECT_EQ((*fields)[i].Prop, (*props)[i]);
            EXPECT_EQ((*fields)[i].ElementName, (*props)[i]->Name == u"Renamed" ? u"Foo" : (*props)[i]->Name);
        }
        EXPECT_EQ(fields, reg.GetFields(cls, strict));
        reg.Clear();
        EXPECT_NE(fields, reg.GetFields(cls, strict));
    }
}

// A service's first calls read their structures while a registration clears the caches: what a
// reader is given, and what it is made from, stays whole for it.
TEST_F(RORegistryTest, FieldsTakenWhileTheCachesAreCleared) {
    TRORttiClientCache& reg = Registry();
    TClass cls = &TTestKinds::StaticClassInfo();
    // The expected size comes from the strict list; both orders hold the same properties.
    const std::size_t count = reg.GetProperties_OriginalSort(cls, true)->size();
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    // The clearer runs until every reader has finished, so clearing overlaps all 12000 reads.
    std::thread clearer([&] {
        while (!stop)
            reg.Clear();
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // Readers alternate between strict and sorted by iteration and thread. A list that
                // is short, or whose first element name is empty, counts as wrong.
                const TRttiFields fields = reg.GetFields(cls, (i + t) % 2 == 0);
                if (fields->size() != count || (*fields)[0].ElementName.empty())
                    ++wrong;
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    stop = true;
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Each round empties the cache and then releases eight threads at once through go, so they race
// into the same first pass. Every class lookup must succeed, and codNone must map to itself.
TEST_F(RORegistryTest, ConcurrentLookupsDuringTheFirstPass) {
    const char16_t* names[] = {u"TTestLabelData",   u"TTestCountryInfo", u"TTestResultInfo",
                               u"TTestResultArray", u"XsDateTime",       u"TTestDerived"};
    for (int round = 0; round < 5; ++round) {
        ClearRttiClientCache();
        std::atomic<bool> go{false};
        std::atomic<int> missing{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    for (const char16_t* name : names)
                        if (!RttiFindComplexClass(name))
                            ++missing;
                    if (EnumSoapNameFromValue(u"TTestCODType", u"codNone") != u"codNone")
                        ++missing;
                }
            });
        go = true;
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(missing, 0);
    }
}

} // namespace
} // namespace vgl
