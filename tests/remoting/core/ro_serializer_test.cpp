/*
 * Tests the serializer base class. It covers how a value is dispatched by its type info to one
 * typed operation, which types are refused, the string flavours and their length arguments, and
 * how read errors are wrapped. It also covers cleanup after a failed object read, arrays streamed
 * element by element, plain objects streamed property by property, element-name cleaning and
 * enumeration storage widths. TRecordingSerializer logs each typed call as one line and serves
 * reads from its Input map, keyed by element name. Tests compare those logs. Three tables run as
 * parameterized tests, one per row.
 */
#include "remoting/core/ro_serializer.h"

#include <gtest/gtest.h>

#include "platform/rtl/component.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/remoting/core/ro_test_types.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// The object a written value carries, made fresh for each row.
enum class TObjectKind { None, Array, Stream, Failure };

// One dispatch row: the type, each field a TROValue can carry, which object to attach, the
// attributes and the single expected log line; only the fields the type uses matter.
struct TWriteCase {
    const char* Name;
    const TypeInfo* type;
    std::int64_t ord;
    long double flt;
    String text;
    AnsiString ansi;
    Variant var;
    TObjectKind obj;
    TParamAttributes attributes;
    const char16_t* logged;
};

class ROSerializerWrite : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(ROSerializerWrite, ChoosesTheTypedOperation) {
    const TWriteCase& c = GetParam();
    // Objects a row may attach by address; they stay owned by this test body.
    TTestResultArray array;
    TROBinaryMemoryStream stream;
    EROUnknownType failure(u"x");
    TROValue v;
    v.Ord = c.ord;
    v.Float = c.flt;
    v.Text = c.text;
    v.Ansi = c.ansi;
    v.Var = c.var;
    switch (c.obj) {
    case TObjectKind::None:
        v.Object = nullptr;
        break;
    case TObjectKind::Array:
        v.Object = &array;
        break;
    case TObjectKind::Stream:
        v.Object = &stream;
        break;
    case TObjectKind::Failure:
        v.Object = &failure;
        break;
    }
    TRecordingSerializer w;
    // Each type must produce exactly one typed call.
    w.Write(u"v", *c.type, v, -1, c.attributes);
    ASSERT_EQ(w.Log.size(), 1u) << StringToUtf8(c.type->Name);
    EXPECT_EQ(w.Log[0], c.logged) << StringToUtf8(c.type->Name);
}

// Booleans go through WriteEnumerated and Currency through WriteDouble. A String flagged
// paAsAnsiString and an AnsiString share WriteLegacyString. The same two bytes log as two
// characters in the AnsiString row but as one character under paAsUTF8String.
const TWriteCase kWriteCases[] = {
    {"Guid",
     &GuidTypeInfo(),
     0,
     0,
     u"{00000000-0000-0000-0000-000000000001}",
     "",
     {},
     TObjectKind::None,
     {},
     u"WriteGuid v {00000000-0000-0000-0000-000000000001}"},
    {"Boolean", &TypeInfoFor(TypeTag<bool>{}), 1, 0, u"", "", {}, TObjectKind::None, {}, u"WriteEnumerated v True"},
    {"UnsignedByte",
     &TypeInfoFor(TypeTag<std::uint8_t>{}),
     200,
     0,
     u"",
     "",
     {},
     TObjectKind::None,
     {},
     u"WriteInteger v otUByte=200"},
    {"Int64", &TypeInfoFor(TypeTag<std::int64_t>{}), -5, 0, u"", "", {}, TObjectKind::None, {}, u"WriteInt64 v -5"},
    {"DateTime", &DateTimeTypeInfo(), 0, 2.5, u"", "", {}, TObjectKind::None, {}, u"WriteDateTime v 2.5"},
    {"Currency", &CurrencyTypeInfo(), 0, 1.25, u"", "", {}, TObjectKind::None, {}, u"WriteDouble v 1.25"},
    {"UnicodeString",
     &TypeInfoFor(TypeTag<String>{}),
     0,
     0,
     u"abc",
     "",
     {},
     TObjectKind::None,
     {},
     u"WriteUnicodeString v abc"},
    {"StringAsAnsiString",
     &TypeInfoFor(TypeTag<String>{}),
     0,
     0,
     u"abc",
     "",
     {},
     TObjectKind::None,
     {paAsAnsiString},
     u"WriteLegacyString v paAsAnsiString=abc"},
    {"WideString", &WideStringTypeInfo(), 0, 0, u"abc", "", {}, TObjectKind::None, {}, u"WriteUnicodeString v abc"},
    {"AnsiString",
     &TypeInfoFor(TypeTag<AnsiString>{}),
     0,
     0,
     u"",
     "\xC3\xA4",
     {},
     TObjectKind::None,
     {},
     u"WriteLegacyString v paAsAnsiString=\u00C3\u00A4"},
    {"Utf8String",
     &Utf8StringTypeInfo(),
     0,
     0,
     u"",
     "\xC3\xA4",
     {},
     TObjectKind::None,
     {},
     u"WriteLegacyString v paAsUTF8String=\u00E4"},
    {"Decimal", &DecimalTypeInfo(), 0, 0, u"", "", Variant(7), TObjectKind::None, {}, u"WriteDecimal v 7"},
    {"Variant",
     &TypeInfoFor(TypeTag<Variant>{}),
     0,
     0,
     u"",
     "",
     Variant(7),
     TObjectKind::None,
     {},
     u"WriteVariant v 7"},
    {"Array",
     &TTestResultArray::StaticClassInfo().Type(),
     0,
     0,
     u"",
     "",
     {},
     TObjectKind::Array,
     {},
     u"WriteArray v TTestResultArray"},
    {"Struct",
     &TTestResultInfo::StaticClassInfo().Type(),
     0,
     0,
     u"",
     "",
     {},
     TObjectKind::None,
     {},
     u"WriteStruct v TTestResultInfo"},
    {"Binary",
     &TROBinaryMemoryStream::StaticClassInfo().Type(),
     0,
     0,
     u"",
     "",
     {},
     TObjectKind::Stream,
     {},
     u"WriteBinary v"},
    {"Exception",
     &EROUnknownType::StaticClassInfo().Type(),
     0,
     0,
     u"",
     "",
     {},
     TObjectKind::Failure,
     {},
     u"WriteException v"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROSerializerWrite, ::testing::ValuesIn(kWriteCases), test::RowName());

/// A record type, which no serializer knows.
const TypeInfo& RecordTypeInfo() {
    // Built once with only Kind and Name set; the refusal message shows the kind.
    static const TypeInfo info = [] {
        TypeInfo t;
        t.Kind = tkRecord;
        t.Name = u"TSomeRecord";
        return t;
    }();
    return info;
}

/// An interface type that is no registered one.
const TypeInfo& UnknownInterfaceTypeInfo() {
    static const TypeInfo info = [] {
        TypeInfo t;
        t.Kind = tkInterface;
        t.Name = u"IUnknown";
        return t;
    }();
    return info;
}

// Row for a refused type: whether the read error is an EROUnknownType (the write error always is)
// and the message both directions must carry.
struct TUnsupportedCase {
    const char* Name;
    const TypeInfo* type;
    bool readRaisesUnknownType;
    const char16_t* message;
};

class ROSerializerUnsupported : public ::testing::TestWithParam<TUnsupportedCase> {};

TEST_P(ROSerializerUnsupported, TypesAreRefused) {
    const TUnsupportedCase& c = GetParam();
    TRecordingSerializer s;
    TROValue v;
    try {
        s.Write(u"v", *c.type, v, -1);
        ADD_FAILURE() << "write did not raise";
    } catch (const EROUnknownType& e) {
        EXPECT_EQ(e.Message(), c.message);
    }
    try {
        // Reads raise an EROException with the same text, but only class and interface reads raise
        // EROUnknownType; record and set reads raise another EROException class.
        s.Read(u"v", *c.type, v, -1);
        ADD_FAILURE() << "read did not raise";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(e.InheritsFrom(&EROUnknownType::StaticClassInfo()), c.readRaisesUnknownType)
            << StringToUtf8(c.message);
    }
    // Neither direction reaches the log.
    EXPECT_TRUE(s.Log.empty());
}

const TUnsupportedCase kUnsupportedCases[] = {
    {"Record", &RecordTypeInfo(), false, u"Type \"tkRecord\" not supported"},
    {"Set", &TypeInfoFor(TypeTag<TTestFlags>{}), false, u"Type \"tkSet\" not supported"},
    {"Class", &TComponent::StaticClassInfo().Type(), true, u"Type \"tkClass\" not supported"},
    {"UnknownInterface", &UnknownInterfaceTypeInfo(), true, u"Type \"tkInterface\" not supported"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROSerializerUnsupported, ::testing::ValuesIn(kUnsupportedCases), test::RowName());

TEST(ROSerializerTest, StringFlavoursAndLengthLimits) {
    TRecordingSerializer s;
    s.Input[u"a"] = String(20, u'x');
    s.Input[u"w"] = u"\u00E4";
    AnsiString ansi;
    // The ansi read logs -1 and keeps all 20 characters despite the limit of 10, while the wide
    // read forwards the 10.
    s.ReadAnsiString(u"a", ansi, -1, 10);
    EXPECT_EQ(ansi.size(), 20u);
    String wide;
    s.ReadWideString(u"w", wide, -1, 10);
    AnsiString utf8;
    // The UTF-8 read also logs -1 and returns the text as UTF-8 bytes.
    s.ReadUTF8String(u"w", utf8, -1, 10);
    EXPECT_EQ(utf8, "\xC3\xA4");
    s.WriteAnsiString(u"x", AnsiString("\xE4"), -1);
    s.WriteWideString(u"y", u"z", -1);
    EXPECT_EQ(s.Log, (std::vector<String>{u"ReadLegacyString a paAsAnsiString=-1", u"ReadUnicodeString w 10",
                                          u"ReadLegacyString w paAsUTF8String=-1",
                                          u"WriteLegacyString x paAsAnsiString=\u00E4", u"WriteUnicodeString y z"}));
}

TEST(ROSerializerTest, ReadersWithErrorHandlingNameTheField) {
    TRecordingSerializer s;
    s.Input[u"Count"] = u"12x";
    String conversion;
    // The expected text is taken from StrToInt64's own conversion error, so the check does not
    // depend on its wording.
    try {
        StrToInt64(u"12x");
    } catch (const EConvertError& e) {
        conversion = e.Message();
    }
    std::int64_t value = 0;
    try {
        // The wrapped error is a plain EROException naming the original class, its message and the
        // field.
        s.ReadIntegerWithErrorHandling(u"Count", otSLong, value, -1);
        ADD_FAILURE() << "nothing raised";
    } catch (const EROException& e) {
        EXPECT_EQ(e.ClassName(), u"EROException");
        EXPECT_EQ(e.Message(), u"Exception \"EConvertError\" with message \"" + conversion +
                                   u"\" happens during reading field \"Count\".");
    }
    s.Input[u"Count"] = u"12";
    s.ReadIntegerWithErrorHandling(u"Count", otSLong, value, -1);
    EXPECT_EQ(value, 12);
    // An operation the format does not implement.
    std::shared_ptr<IXMLNode> node;
    // This serializer does not implement ReadXml, so it raises EAbstractError; the wrapping
    // variant turns that into EROException.
    EXPECT_THROW(s.ReadXml(u"x", node, -1), EAbstractError);
    EXPECT_THROW(s.ReadXmlWithErrorHandling(u"x", node, -1), EROException);
}

TEST(ROSerializerTest, AFailedObjectReadFreesWhatWasRead) {
    int before = TTestResultInfo::Live;
    TRecordingSerializer s;
    // The list element gives a count of 2, but the first item's ResultType cannot be converted, so
    // the read fails partway.
    s.Input[u"list"] = u"2";
    s.Input[u"ResultType"] = u"nonsense";
    TROValue v;
    EXPECT_THROW(s.Read(u"list", TTestResultArray::StaticClassInfo().Type(), v, -1), EConvertError);
    // After the failure v holds nothing, and every item already created has been freed, as the
    // live count shows.
    EXPECT_EQ(v.Owned, nullptr);
    EXPECT_EQ(v.Object, nullptr);
    EXPECT_EQ(TTestResultInfo::Live, before);

    s.Log.clear();
    s.Input[u"ResultType"] = u"resSWAPLabel";
    s.Input[u"ResultBase64"] = u"bytes";
    // With valid input both items are read, each through ReadStruct under the element name item.
    s.Read(u"list", TTestResultArray::StaticClassInfo().Type(), v, -1);
    auto* list = dynamic_cast<TTestResultArray*>(v.Object);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetItems(1)->FResultType, resSWAPLabel);
    EXPECT_EQ(list->GetItems(1)->FResultBase64->ToString(), u"bytes");
    EXPECT_EQ(s.Names(u"ReadStruct"), (std::vector<String>{u"item", u"item"}));
}

TEST(ROSerializerTest, ValueArraysTravelElementByElement) {
    TTestIntArray a;
    for (int v : {5, 6, 7})
        a.Add(v);
    TRecordingSerializer w;
    // Each element is written under the name item with the array's ordinal type.
    a.WriteComplex(w);
    EXPECT_EQ(w.Log, (std::vector<String>{u"WriteInteger item otSLong=5", u"WriteInteger item otSLong=6",
                                          u"WriteInteger item otSLong=7"}));
    TRecordingSerializer r;
    r.Input[u"item"] = u"9";
    // Every element is read from the same Input entry, so element 2 holds 9 afterwards.
    a.ReadComplex(r);
    EXPECT_EQ(a.GetItems(2), 9);
    EXPECT_EQ(r.GetArrayElementName(u"Integer"), u"item");
}

TEST(ROSerializerTest, ValueArraysOfEveryKind) {
    TROArrayOf<String> texts;
    texts.Add(u"a");
    TROArrayOf<bool> flags;
    flags.Add(true);
    TROArrayOf<double> numbers;
    numbers.Add(0.5);
    TROArrayOf<TTestCODType> kinds;
    kinds.Add(codCash);
    TROArrayOf<AnsiString> bytes;
    bytes.Add(AnsiString("b"));
    TROArrayOf<Variant> variants;
    variants.Add(Variant(3));
    TRecordingSerializer w;
    // Each array kind maps its element type to one typed operation.
    for (TROArray* a : std::initializer_list<TROArray*>{&texts, &flags, &numbers, &kinds, &bytes, &variants})
        a->WriteComplex(w);
    EXPECT_EQ(w.Log, (std::vector<String>{u"WriteUnicodeString item a", u"WriteEnumerated item True",
                                          u"WriteDouble item 0.5", u"WriteEnumerated item codCash",
                                          u"WriteLegacyString item paAsAnsiString=b", u"WriteVariant item 3"}));
    TRecordingSerializer r;
    r.Input[u"item"] = u"True";
    flags.ReadComplex(r);
    EXPECT_TRUE(flags.GetItems(0));
    TROArrayOf<bool> copy;
    // Assign copies the elements of another array of the same kind.
    copy.Assign(&flags);
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(kinds.IndexOf(codCash), 0);
}

TEST(ROSerializerTest, OtherObjectsTravelPropertyByProperty) {
    TTestPlain p;
    p.FSmall = -3;
    p.FName = u"n";
    p.FKind = codCash;
    p.FCurrency = 12500; // 1.25
    p.FBytes = "b";
    // In strict mode the properties are written in the order Small, Name, Kind, Price, Bytes, with
    // FCurrency written as Price divided by 10000.
    TRecordingSerializer strict;
    strict.Strict = true;
    strict.WriteObject(&p);
    EXPECT_EQ(strict.Log, (std::vector<String>{u"WriteInteger Small otSWord=-3", u"WriteUnicodeString Name n",
                                               u"WriteEnumerated Kind codCash", u"WriteDouble Price 1.25",
                                               u"WriteLegacyString Bytes paAsUTF8String=b"}));
    // Without Strict the same properties are written sorted by name.
    TRecordingSerializer sorted;
    sorted.WriteObject(&p);
    EXPECT_EQ(sorted.Names(), (std::vector<String>{u"Bytes", u"Kind", u"Name", u"Price", u"Small"}));

    TRecordingSerializer r;
    // Reading scales Price back, so 2.5 becomes 25000.
    r.Input = {{u"Small", u"7"}, {u"Name", u"m"}, {u"Kind", u"codNone"}, {u"Price", u"2.5"}, {u"Bytes", u"c"}};
    TTestPlain q;
    r.ReadObject(&q);
    EXPECT_EQ(q.FSmall, 7);
    EXPECT_EQ(q.FName, u"m");
    EXPECT_EQ(q.FKind, codNone);
    EXPECT_EQ(q.FCurrency, 25000);
    EXPECT_EQ(q.FBytes, "c");
    r.ReadObject(nullptr); // skipped
}

struct TElementNameCase {
    const char* Name;
    const char16_t* in;
    const char16_t* out;
};

class ROSerializerElementName : public ::testing::TestWithParam<TElementNameCase> {};

TEST_P(ROSerializerElementName, IsValid) {
    const TElementNameCase& c = GetParam();
    EXPECT_EQ(TROSerializer::GetValidElementName(c.in), c.out);
}

// Blanks are trimmed, angle brackets become underscores, a leading digit gets an underscore
// prefix, and empty text stays empty.
const TElementNameCase kElementNameCases[] = {
    {"Plain", u"Name", u"Name"},
    {"BlanksTrimmedAndBracketsReplaced", u" TList<Foo> ", u"TList_Foo_"},
    {"LeadingDigitPrefixed", u"1st", u"_1st"},
    {"Empty", u"", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROSerializerElementName, ::testing::ValuesIn(kElementNameCases), test::RowName());

TEST(ROSerializerTest, EnumerationStorageWidths) {
    // 300 values need more than one byte; writing 0x102 leaves storage[2] at 0xFF, so only the
    // first two bytes are touched.
    TypeInfo wide = EnumTypeInfo(u"TWide", std::vector<String>(300, u"v"));
    unsigned char storage[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    SetEnumOrdValue(0x102, wide, storage);
    EXPECT_EQ(storage[2], 0xFF);
    EXPECT_EQ(GetEnumOrdValue(wide, storage), 0x102);
    const TypeInfo& narrow = TypeInfoFor(TypeTag<TTestCODType>{});
    SetEnumOrdValue(255, narrow, storage);
    EXPECT_EQ(GetEnumOrdValue(narrow, storage), 255); // no sign extension
}

} // namespace
} // namespace vgl
