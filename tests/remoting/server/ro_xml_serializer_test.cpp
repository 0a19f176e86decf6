/*
 * Checks how the XML serializer writes and reads scalar, binary, date, variant, XML and decimal
 * values as child elements of a root built by RootWith. Tables of rows drive parameterized tests:
 * written forms compare element text and xsi:type, read forms compare a value's text or an error
 * message, a decimal table loaded from a data file is compared with Python's decimal results, and
 * variant rows do round trips. Errors are turned into text by ErrorOf, so a value and a failure
 * compare as one string. Several tests also run xmllint over the produced documents.
 */
#include "remoting/server/ro_xml_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <unistd.h>

#include "platform/rtl/bcd.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_binary_helpers.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/xml_document.h"
#include "tests/remoting/server/xml_root.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

using namespace vgl;

namespace {

using vgl::srvtest::ErrorOf;
using vgl::srvtest::RootWith;

// The type information for bool, used wherever a row writes or reads a Boolean as an enumeration.
const TypeInfo& BooleanType() {
    return TypeInfoFor(TypeTag<bool>{});
}

} // namespace

namespace {

/// Writing: each row writes one value with the host's options and with types on, under a
/// decimal-comma locale; the element text and the type attribute are compared.
struct TWrittenForm {
    const char* Name;
    std::function<void(TROXMLSerializer&)> Write;
    String Text;
    String Type;
};

// Row notes: 0.1f widened to double prints with 15 significant digits as 0.100000001490116. Large
// and small doubles use an exponent without a plus sign, such as 1E20 and -2.5E-5. A date drops
// ".000" when the milliseconds are zero. A GUID is written uppercase and without braces. The
// string is compared after parsing, so its escaping is checked only by the xmllint test.
const TWrittenForm kWrittenForms[] = {
    {"Int", [](auto& s) { s.WriteInteger(u"Count", otSLong, 5, -1); }, u"5", u"xsd:int"},
    {"SByte", [](auto& s) { s.WriteInteger(u"Count", otSByte, -128, -1); }, u"-128", u"xsd:byte"},
    {"ULong", [](auto& s) { s.WriteInteger(u"Count", otULong, 4294967295, -1); }, u"4294967295", u"xsd:unsignedInt"},
    {"Int64", [](auto& s) { s.WriteInt64(u"Count", -9000000000, -1); }, u"-9000000000", u"xsd:long"},
    {"UInt64", [](auto& s) { s.WriteUInt64(u"Count", 18446744073709551615u, -1); }, u"18446744073709551615",
     u"xsd:unsignedLong"},
    {"True", [](auto& s) { s.WriteEnumerated(u"Count", BooleanType(), 1, -1); }, u"true", u"xsd:boolean"},
    {"False", [](auto& s) { s.WriteEnumerated(u"Count", BooleanType(), 0, -1); }, u"false", u"xsd:boolean"},
    {"DoubleTenth", [](auto& s) { s.WriteDouble(u"Count", ftDouble, 0.1, -1); }, u"0.1", u"xsd:double"},
    {"DoubleLarge", [](auto& s) { s.WriteDouble(u"Count", ftDouble, 1e20, -1); }, u"1E20", u"xsd:double"},
    {"DoubleSmallNegative", [](auto& s) { s.WriteDouble(u"Count", ftDouble, -2.5e-5, -1); }, u"-2.5E-5", u"xsd:double"},
    {"SingleTenth", [](auto& s) { s.WriteDouble(u"Count", ftSingle, 0.1f, -1); }, u"0.100000001490116", u"xsd:float"},
    {"NotANumber", [](auto& s) { s.WriteDouble(u"Count", ftDouble, NAN, -1); }, u"NaN", u"xsd:double"},
    {"Infinity", [](auto& s) { s.WriteDouble(u"Count", ftDouble, INFINITY, -1); }, u"INF", u"xsd:double"},
    {"MinusInfinity", [](auto& s) { s.WriteDouble(u"Count", ftDouble, -INFINITY, -1); }, u"-INF", u"xsd:double"},
    {"DateWithMilliseconds", [](auto& s) { s.WriteDateTime(u"Count", EncodeDateTime(2024, 5, 6, 7, 8, 9, 250), -1); },
     u"2024-05-06T07:08:09.250", u"xsd:dateTime"},
    {"DateWithoutMilliseconds", [](auto& s) { s.WriteDateTime(u"Count", EncodeDateTime(2024, 5, 6, 7, 8, 9, 0), -1); },
     u"2024-05-06T07:08:09", u"xsd:dateTime"},
    {"String", [](auto& s) { s.WriteUnicodeString(u"Count", u"a < b & c", -1); }, u"a < b & c", u"xsd:string"},
    {"Guid", [](auto& s) { s.WriteGuid(u"Count", u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", -1); },
     u"6F9619FF-8B86-D011-B42D-00C04FC964FF", u"xsd:string"},
};

/// The root holding the row's value, written with the host's options or with types on.
IXMLNodePtr Written(const TWrittenForm& form, bool typed) {
    // Typed output removes xsoSendUntyped from the default options, which adds xsi:type. Untyped
    // output keeps the defaults as they are.
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer s(root);
    if (typed)
        s.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
    form.Write(s);
    return root;
}

class ROXMLSerializerWrittenForm : public ::testing::TestWithParam<TWrittenForm> {};

TEST_P(ROXMLSerializerWrittenForm, TextAndType) {
    // Under a decimal-comma locale, any locale-dependent number formatting would show a comma.
    // Every row expects a point.
    test::DecimalCommaLocale locale("vgl_ro_server_locale");
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "untyped");
        IXMLNodePtr root = Written(GetParam(), typed);
        ASSERT_EQ(root->GetChildrenCount(), 1);
        IXMLNodePtr element = root->GetChildren(0);
        EXPECT_EQ(element->GetName(), u"Count");
        EXPECT_EQ(VarToStr(element->GetValue()), GetParam().Text);
        if (typed)
            EXPECT_EQ(VarToStr(element->GetAttributeValue(u"xsi:type", Variant(String()))), GetParam().Type);
        else
            EXPECT_EQ(element->GetAttributeCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ROXMLSerializerWrittenForm, ::testing::ValuesIn(kWrittenForms), test::RowName());

// Every row is linted twice, typed and untyped, in one batch. Each document must produce empty
// diagnostics, and the names label any failure.
TEST(ROXMLSerializerValues, WrittenFormsPassXmllint) {
    test::DecimalCommaLocale locale("vgl_ro_server_locale");
    std::vector<std::string> documents, names;
    for (const TWrittenForm& form : kWrittenForms)
        for (bool typed : {false, true}) {
            documents.push_back(StringToUtf8(Written(form, typed)->GetXML()));
            names.push_back(std::string(form.Name) + (typed ? " typed" : " untyped"));
        }
    const std::vector<std::string> diagnostics = test::XmlLintEach(documents);
    for (std::size_t i = 0; i < documents.size(); ++i)
        EXPECT_EQ(diagnostics[i], "") << names[i];
}

/// Reading: each row reads the element <V> of `Body` as one kind; `Expected` is the value's text
/// form, or the error message.
enum TReadKind { SByte, SWord, UByte, SLong, Int64, UInt64, Bool, Dbl, Sgl, Date, Guid, Str };

struct TReadForm {
    const char* Name;
    TReadKind Kind;
    String Body;
    String Expected;
};

/// The value read as text, or the error message.
String ReadAs(TReadKind kind, const String& body) {
    TROXMLSerializer s(RootWith(body));
    return ErrorOf([&] {
        std::int64_t i = 0;
        std::uint64_t u = 0;
        long double d = 0;
        TDateTime t = 0;
        String text;
        switch (kind) {
        case SByte:
            s.ReadInteger(u"V", otSByte, i, -1);
            throw Exception(IntToStr(i));
        case SWord:
            s.ReadInteger(u"V", otSWord, i, -1);
            throw Exception(IntToStr(i));
        case UByte:
            s.ReadInteger(u"V", otUByte, i, -1);
            throw Exception(IntToStr(i));
        case SLong:
            s.ReadInteger(u"V", otSLong, i, -1);
            throw Exception(IntToStr(i));
        case Int64:
            s.ReadInt64(u"V", i, -1);
            throw Exception(IntToStr(i));
        case UInt64:
            s.ReadUInt64(u"V", u, -1);
            throw Exception(UIntToStr(u));
        case Bool:
            s.ReadEnumerated(u"V", BooleanType(), i, -1);
            throw Exception(IntToStr(i));
        case Dbl:
            s.ReadDouble(u"V", ftDouble, d, -1);
            throw Exception(XmlFloatToStr(double(d)));
        case Sgl:
            s.ReadDouble(u"V", ftSingle, d, -1);
            throw Exception(XmlFloatToStr(double(d)));
        case Date:
            s.ReadDateTime(u"V", t, -1);
            // A date of zero prints as "0", the form the DateEmpty row expects. Other dates print
            // without milliseconds. For example, 10:00:00+02:00 reads back as 08:00:00.
            throw Exception(t == 0 ? String(u"0") : FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss", t));
        case Guid:
            s.ReadGuid(u"V", text, -1);
            throw Exception(text);
        case Str:
            s.ReadUnicodeString(u"V", text, -1);
            throw Exception(text);
        }
    });
}

class ROXMLSerializerReadForm : public ::testing::TestWithParam<TReadForm> {};

// The decimal-comma locale shows that parsing ignores it: "0,1" is refused while "0.1" reads.
// Quote lengths: 256 characters plus "..."; a 256-character value is quoted whole; 255 ones
// followed by a surrogate pair stop at 255, keeping the pair whole.
TEST_P(ROXMLSerializerReadForm, ValueOrError) {
    test::DecimalCommaLocale locale("vgl_ro_server_locale");
    EXPECT_EQ(ReadAs(GetParam().Kind, GetParam().Body), GetParam().Expected);
}

// Row notes: "$1F" reads as 31 and "0xFF" as 255. xsi:nil="1" is not a nil, so its empty text
// fails. Booleans accept true and false in any letter case, as well as 1 and 0. Below-range
// doubles such as 1e-400 become 0, while 1e39 is refused as a single even though it fits a double.
// The largest double comes back with 15 significant digits.
const TReadForm kReadForms[] = {
    {"Int", SLong, u"<V>5</V>", u"5"},
    {"IntHex", SLong, u"<V>$1F</V>", u"31"},
    {"IntNil", SLong, u"<V xsi:nil=\"true\"/>", u"0"},
    {"IntMissing", SLong, u"", u"0"},
    {"IntNilOtherThanTrue", SLong, u"<V xsi:nil=\"1\"/>", u"'' ist kein gültiger Integerwert"},
    {"IntEmpty", SLong, u"<V></V>", u"'' ist kein gültiger Integerwert"},
    {"IntTrailingLetter", SLong, u"<V>12a</V>", u"'12a' ist kein gültiger Integerwert"},
    // Out of the declared range: refused, never cut to the width.
    {"SByteAboveRange", SByte, u"<V>300</V>", u"'300' ist kein gültiger Integerwert"},
    {"SByteBottom", SByte, u"<V>-128</V>", u"-128"},
    {"SByteJustAboveTop", SByte, u"<V>128</V>", u"'128' ist kein gültiger Integerwert"},
    {"UByteTop", UByte, u"<V>255</V>", u"255"},
    {"UByteNegative", UByte, u"<V>-1</V>", u"'-1' ist kein gültiger Integerwert"},
    {"SWordAboveRange", SWord, u"<V>70000</V>", u"'70000' ist kein gültiger Integerwert"},
    {"IntJustAboveTop", SLong, u"<V>2147483648</V>", u"'2147483648' ist kein gültiger Integerwert"},
    {"Int64", Int64, u"<V>-9000000000</V>", u"-9000000000"},
    {"UInt64Top", UInt64, u"<V>18446744073709551615</V>", u"18446744073709551615"},
    {"UInt64Hex", UInt64, u"<V>0xFF</V>", u"255"},
    {"UInt64MinusZero", UInt64, u"<V>-0</V>", u"0"},
    {"UInt64Negative", UInt64, u"<V>-1</V>", u"'-1' is not a valid integer value"},
    {"UInt64AboveTop", UInt64, u"<V>18446744073709551616</V>", u"'18446744073709551616' is not a valid integer value"},
    {"BoolTrueInCapitals", Bool, u"<V>TRUE</V>", u"1"},
    {"BoolFalse", Bool, u"<V>false</V>", u"0"},
    {"BoolOne", Bool, u"<V>1</V>", u"1"},
    {"BoolZero", Bool, u"<V>0</V>", u"0"},
    {"BoolOtherWord", Bool, u"<V>yes</V>", u"The value \"yes\" for parameter \"V\" of \"Boolean\" type is invalid"},
    {"DoubleTenth", Dbl, u"<V>0.1</V>", u"0.1"},
    {"DoubleLeadingBlankAndExponent", Dbl, u"<V> -2.5e-5</V>", u"-2.5E-5"},
    {"DoubleLarge", Dbl, u"<V>1E20</V>", u"1E20"},
    // Not-a-number and the infinities are written, but a message that carries them means no
    // amount: reading refuses them, and numbers beyond the double's range, like malformed text.
    {"DoubleNotANumber", Dbl, u"<V>NaN</V>", u"'NaN' ist kein gültiger Gleitkommawert"},
    {"DoubleNotANumberLowerCase", Dbl, u"<V>nan</V>", u"'nan' ist kein gültiger Gleitkommawert"},
    {"DoubleInfinity", Dbl, u"<V>INF</V>", u"'INF' ist kein gültiger Gleitkommawert"},
    {"DoubleMinusInfinity", Dbl, u"<V>-INF</V>", u"'-INF' ist kein gültiger Gleitkommawert"},
    {"DoubleBeyondRange", Dbl, u"<V>1e400</V>", u"'1e400' ist kein gültiger Gleitkommawert"},
    {"DoubleBeyondRangeNegative", Dbl, u"<V>-1.8E308</V>", u"'-1.8E308' ist kein gültiger Gleitkommawert"},
    {"DoubleLargest", Dbl, u"<V>1.7976931348623157E308</V>", u"1.79769313486232E308"},
    {"DoubleBelowRangeIsZero", Dbl, u"<V>1e-400</V>", u"0"},
    {"SingleBeyondRange", Sgl, u"<V>1e39</V>", u"'1e39' ist kein gültiger Gleitkommawert"},
    {"SingleInRange", Sgl, u"<V>3e38</V>", u"3E38"},
    {"DoubleDecimalComma", Dbl, u"<V>0,1</V>", u"'0,1' ist kein gültiger Gleitkommawert"},
    {"DoubleEmpty", Dbl, u"<V></V>", u"'' ist kein gültiger Gleitkommawert"},
    {"DoubleExponentWithoutDigits", Dbl, u"<V>1e</V>", u"'1e' ist kein gültiger Gleitkommawert"},
    {"DateEmpty", Date, u"<V></V>", u"0"},
    {"DateWithOffset", Date, u"<V>2024-01-01T10:00:00+02:00</V>", u"2024-01-01T08:00:00"},
    {"Guid", Guid, u"<V>6F9619FF-8B86-D011-B42D-00C04FC964FF</V>", u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    {"GuidMissing", Guid, u"", u"{}"},
    {"String", Str, u"<V>text</V>", u"text"},
    {"StringNil", Str, u"<V xsi:nil=\"true\">x</V>", u""},
    {"StringNilOtherPrefix", Str, u"<V xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"true\">x</V>",
     u""},
    {"StringTyped", Str, u"<V xsi:type=\"xsd:string\">x</V>", u"x"},
    {"StringPrefixed", Str, u"<p:V xmlns:p=\"urn:p\">x</p:V>", u"x"},
    {"StringEmptyElement", Str, u"<V/>", u""},
    {"StringCData", Str, u"<V><![CDATA[a&<b>]]></V>", u"a&<b>"},
    {"StringMixed", Str, u"<V>a<!--c-->b<i>c</i><![CDATA[d]]></V>", u"abcd"},
    {"StringFirstOfTwo", Str, u"<W/><V>1</V><V>2</V>", u"1"},
    // A fault quotes the first 256 characters of a value (a pair of surrogates whole).
    {"IntOfTenThousandDigits", SLong, u"<V>" + String(10000, u'9') + u"</V>",
     u"'" + String(256, u'9') + u"...' ist kein gültiger Integerwert"},
    {"UInt64OfTenThousandDigits", UInt64, u"<V>" + String(10000, u'9') + u"</V>",
     u"'" + String(256, u'9') + u"...' is not a valid integer value"},
    {"DoubleOfTenThousandDigits", Dbl, u"<V>" + String(255, u'1') + u"\U0001F4E6" + String(10000, u'1') + u"</V>",
     u"'" + String(255, u'1') + u"...' ist kein gültiger Gleitkommawert"},
    {"BoolOfTenThousandLetters", Bool, u"<V>" + String(10000, u'y') + u"</V>",
     u"The value \"" + String(256, u'y') + u"...\" for parameter \"V\" of \"Boolean\" type is invalid"},
    {"IntOfTheLongestQuote", SLong, u"<V>" + String(255, u'9') + u"x</V>",
     u"'" + String(255, u'9') + u"x' ist kein gültiger Integerwert"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROXMLSerializerReadForm, ::testing::ValuesIn(kReadForms), test::RowName());

} // namespace

// Field names are looked up in the document's UTF-8: names beyond ASCII, and long ones, as well.
TEST(ROXMLSerializerValues, FieldsFoundByNamesOfAnyCharacters) {
    // The <X>no</X> sibling shows that lookup matches by name rather than taking the first child.
    // Reading with the first character dropped must find nothing: for the one-character name, that
    // means an empty name, and for the long name, 69 L's.
    const String longName(70, u'L');
    for (const String& name : {String(u"Größe"), longName, String(u"\u6587")}) {
        TROXMLSerializer s(RootWith(u"<X>no</X><" + name + u">yes</" + name + u">"));
        String text;
        s.ReadUnicodeString(name, text, -1);
        EXPECT_EQ(text, u"yes") << StringToUtf8(name);
        s.ReadUnicodeString(name.substr(1), text, -1);
        EXPECT_EQ(text, u"") << StringToUtf8(name);
    }
}

TEST(ROXMLSerializerValues, NamesStringsAndEnumerationEdges) {
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer s(root);
    // A leading underscore is dropped from the element name, and reading with "_type" still finds
    // "type". A name that differs only in letter case is not found, and the read resets v from 3
    // to 0.
    s.WriteInteger(u"_type", otSLong, 3, -1);
    EXPECT_EQ(root->GetChildren(0)->GetName(), u"type");
    std::int64_t v = 0;
    s.ReadInteger(u"_type", otSLong, v, -1);
    EXPECT_EQ(v, 3);
    s.ReadInteger(u"Type", otSLong, v, -1); // other letter case: not found
    EXPECT_EQ(v, 0);

    // An empty enumeration element leaves the value as it was.
    TROXMLSerializer r(RootWith(u"<Flag></Flag>"));
    std::int64_t flag = 1;
    r.ReadEnumerated(u"Flag", BooleanType(), flag, -1);
    EXPECT_EQ(flag, 1);

    // Limits on string length, both ways.
    s.SetMaxStringSize(3);
    EXPECT_EQ(ErrorOf([&] { s.WriteUnicodeString(u"S", u"abcd", -1); }),
              u"Cannot write string with length 4. Max allowed length is 3");
    TROXMLSerializer longText(RootWith(u"<S>abcd</S>"));
    longText.SetMaxStringSize(3);
    String text;
    EXPECT_EQ(ErrorOf([&] { longText.ReadUnicodeString(u"S", text, -1); }),
              u"Cannot read string with length 4. Max allowed length is 3");

    // Attribute strings: listed names travel as attributes of the current node, under their
    // alias when one is given; ANSI strings never do.
    IXMLNodePtr holder = RootWith({});
    TROXMLSerializer a(holder);
    a.Attributes().Add(u"Code");
    a.Attributes().Add(u"Lang");
    a.AnonymousAttributes().Add(u"Lang=xml:lang");
    a.WriteUnicodeString(u"Code", u"X1", -1);
    a.WriteUnicodeString(u"Lang", u"de", -1);
    a.WriteLegacyString(u"Code", u"ansi", {paAsAnsiString}, -1);
    EXPECT_EQ(VarToStr(holder->GetAttributeValue(u"Code", Variant(String()))), u"X1");
    EXPECT_EQ(VarToStr(holder->GetAttributeValue(u"xml:lang", Variant(String()))), u"de");
    EXPECT_EQ(holder->GetChildrenCount(), 1);
    a.ReadUnicodeString(u"Lang", text, -1);
    EXPECT_EQ(text, u"de");

    // WriteGuid checks its text and reports the value it refused in the message.
    EXPECT_EQ(ErrorOf([&] { s.WriteGuid(u"G", u"not a guid", -1); }), u"'not a guid' kein gültiger Wert für GUID");
}

// 57 bytes are 19 groups of three, which encode to 76 base64 characters. A line break follows them
// even at the end, giving 78 characters. "abc" encodes as "YWJj".
TEST(ROXMLSerializerValues, BinaryValues) {
    auto write = [](TROXMLSerializationOptions options, const TROBinaryMemoryStream* stream) {
        IXMLNodePtr root = RootWith({});
        TROXMLSerializer s(root);
        s.SetSerializationOptions(options);
        s.WriteBinary(u"Data", stream, -1);
        return root;
    };
    const auto host = DefaultXMLSerializationOptions();
    const auto typed = host - TROXMLSerializationOptions{xsoSendUntyped};

    TROBinaryMemoryStream bytes57(AnsiString(57, 'x'));
    IXMLNodePtr root = write(host, &bytes57);
    String text = VarToStr(root->GetChildren(0)->GetValue());
    EXPECT_EQ(text.size(), 78u);
    EXPECT_EQ(text.substr(76), u"\r\n");
    EXPECT_EQ(root->GetChildren(0)->GetAttributeCount(), 0);

    TROBinaryMemoryStream bytes3(AnsiString("abc"));
    EXPECT_EQ(VarToStr(write(host, &bytes3)->GetChildren(0)->GetValue()), u"YWJj");
    TROBinaryMemoryStream empty;
    EXPECT_EQ(VarToStr(write(host, &empty)->GetChildren(0)->GetValue()), u"");

    // A null stream writes no element with the default options. With types on, it writes a nil
    // element instead.
    EXPECT_EQ(write(host, nullptr)->GetChildrenCount(), 0);
    IXMLNodePtr nil = write(typed, nullptr);
    ASSERT_EQ(nil->GetChildrenCount(), 1);
    EXPECT_TRUE(TROXMLSerializer::IsNilNode(nil->GetChildren(0)));

    IXMLNodePtr hex = write(typed + TROXMLSerializationOptions{xsoHexBinary}, &bytes3);
    EXPECT_EQ(VarToStr(hex->GetChildren(0)->GetValue()), u"616263");
    EXPECT_EQ(VarToStr(hex->GetChildren(0)->GetAttributeValue(u"xsi:type", Variant(String()))), u"xsd:hexBinary");

    // read returns the bytes as hex, or "(none)" when no stream was produced. A CR LF inside
    // base64 or hex text is skipped. xsi:type hexBinary selects hex even under the default
    // options. A nil or missing element gives no stream. Bad hex reports the offending character:
    // for "0aF", the odd trailing F.
    auto read = [](const String& body, TROXMLSerializationOptions options = DefaultXMLSerializationOptions()) {
        TROXMLSerializer s(RootWith(body));
        s.SetSerializationOptions(options);
        std::unique_ptr<TObject> out;
        s.ReadBinary(u"Data", out, -1);
        auto* stream = dynamic_cast<TROBinaryMemoryStream*>(out.get());
        return stream ? stream->ToHexString() : String(u"(none)");
    };
    EXPECT_EQ(read(u"<Data>YW\r\nJj</Data>"), u"616263");
    EXPECT_EQ(read(u"<Data xsi:type=\"xsd:hexBinary\">0aFF</Data>"), u"0AFF");
    EXPECT_EQ(read(u"<Data>0a\r\nFF</Data>", host + TROXMLSerializationOptions{xsoHexBinary}), u"0AFF");
    EXPECT_EQ(read(u"<Data xsi:nil=\"true\"/>"), u"(none)");
    EXPECT_EQ(read(u""), u"(none)");
    EXPECT_EQ(ErrorOf([&] { read(u"<Data xsi:type=\"xsd:hexBinary\">0G</Data>"); }),
              u"incorrect hex byte is detected: G");
    EXPECT_EQ(ErrorOf([&] { read(u"<Data xsi:type=\"xsd:hexBinary\">0aF</Data>"); }),
              u"incorrect hex byte is detected: F");
    EXPECT_EQ(ErrorOf([&] { read(u"<Data>Z=9v</Data>"); }).substr(0, 20), u"Invalid base64 text:");
}

// A binary freed once written gives its memory to the message instead of a copy: written twice
// it reads the same both times; one written otherwise keeps its bytes.
TEST(ROXMLSerializerValues, BinaryFreedOnceWrittenIsTakenNotCopied) {
    // Both binaries hold 100 'q' bytes, which start as "cXFxcXFx" in base64. With freeing on,
    // writing B empties the freed stream to size 0, yet C, written from that same stream, carries
    // the same text. The stream written before freeing keeps its 100 bytes.
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer s(root);
    TROBinaryMemoryStream kept(AnsiString(100, 'q')), freed(AnsiString(100, 'q'));
    s.WriteBinary(u"A", &kept, -1);
    s.SetWrittenValuesFreed(true);
    s.WriteBinary(u"B", &freed, -1);
    s.WriteBinary(u"C", &freed, -1);
    s.SetWrittenValuesFreed(false);
    EXPECT_EQ(kept.GetSize(), 100);
    EXPECT_EQ(freed.GetSize(), 0);
    ASSERT_EQ(root->GetChildrenCount(), 3);
    const String text = VarToStr(root->GetChildren(0)->GetValue());
    EXPECT_EQ(text.substr(0, 8), u"cXFxcXFx");
    EXPECT_EQ(VarToStr(root->GetChildren(1)->GetValue()), text);
    EXPECT_EQ(VarToStr(root->GetChildren(2)->GetValue()), text);
}

TEST(ROXMLSerializerValues, ZonedDateTimesVariantsAndXml) {
    auto written = [](const std::function<void(TROXMLSerializer&)>& write, bool typed = false) {
        IXMLNodePtr root = RootWith({});
        TROXMLSerializer s(root);
        if (typed)
            s.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
        write(s);
        return root;
    };
    const TDateTime when = EncodeDateTime(2024, 5, 6, 7, 8, 9, 0);
    // Offsets are in minutes: -90 → -01:30, 0 → Z, 330 → +05:30, and NoTimeZone writes no suffix.
    auto zoned = [&](std::int32_t offset) {
        XsDateTime value(when, offset);
        return VarToStr(written([&](auto& s) { s.WriteXSDateTime(u"T", &value, -1); })->GetChildren(0)->GetValue());
    };
    EXPECT_EQ(zoned(-90), u"2024-05-06T07:08:09-01:30");
    EXPECT_EQ(zoned(0), u"2024-05-06T07:08:09Z");
    EXPECT_EQ(zoned(330), u"2024-05-06T07:08:09+05:30");
    EXPECT_EQ(zoned(XsDateTime::NoTimeZone), u"2024-05-06T07:08:09");

    // Reading -01:30 keeps the clock time 07:08:09 and records -90, without converting to UTC. A
    // value with no zone reads with WriteTimeZone false. An empty element resets the pointer to
    // null even though it already held a value.
    TROXMLSerializer r(RootWith(u"<T>2024-05-06T07:08:09-01:30</T><U>2024-05-06T07:08:09</U><E/>"));
    std::unique_ptr<XsDateTime> value;
    r.ReadXsDateTime(u"T", value, -1);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->TimeZoneOffset(), -90);
    EXPECT_NEAR(value->DateTime(), when, 1e-9);
    r.ReadXsDateTime(u"U", value, -1);
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->WriteTimeZone());
    r.ReadXsDateTime(u"E", value, -1);
    EXPECT_FALSE(value);

    // Variants: untyped ones come back as strings, typed ones in their kind.
    auto roundTrip = [&](const Variant& v, bool typed) {
        IXMLNodePtr root = written([&](auto& s) { s.WriteVariant(u"V", v, -1); }, typed);
        TROXMLSerializer s(root);
        Variant back = 42;
        s.ReadVariant(u"V", back, -1);
        return back;
    };
    EXPECT_EQ(VarType(roundTrip(Variant(7), false)), varUString);
    EXPECT_EQ(VarToStr(roundTrip(Variant(7), false)), u"7");
    EXPECT_EQ(VarType(roundTrip(Variant(7), true)), varInteger);
    EXPECT_EQ(VarType(roundTrip(Variant(std::uint8_t(200)), true)), varByte);
    EXPECT_EQ(VarType(roundTrip(Variant(true), true)), varBoolean);
    EXPECT_NE(roundTrip(Variant(true), true).AsInt64(), 0);
    EXPECT_EQ(VarType(roundTrip(Variant(0.5), true)), varDouble);
    EXPECT_EQ(VarType(roundTrip(Variant(), false)), varEmpty);
    EXPECT_EQ(VarType(roundTrip(Null(), false)), varNull);
    {
        TROXMLSerializer missing(RootWith({}));
        Variant back = 1;
        missing.ReadVariant(u"V", back, -1);
        EXPECT_TRUE(VarIsNull(back));
    }
    // An object variant cannot be written, and the message quotes its variant type number.
    EXPECT_EQ(ErrorOf([&] { written([](auto& s) { s.WriteVariant(u"V", Variant::FromObject(nullptr), -1); }); }),
              u"Unsupported variant type \"259\" Not Supported");

    // XML values: embedded elements, escaped text, and text that is no XML.
    auto doc = CreateROXmlDocument();
    doc->SetXML(u"<Payload a=\"1\"><Item>x</Item></Payload>");
    // WriteXml embeds the given node as a child element, and ReadXml returns that embedded element
    // with its attribute.
    IXMLNodePtr embedded = written([&](auto& s) { s.WriteXml(u"X", doc->GetDocumentNode(), -1); });
    EXPECT_EQ(embedded->GetChildren(0)->GetXML(), u"<X><Payload a=\"1\"><Item>x</Item></Payload></X>");
    std::shared_ptr<IXMLNode> back;
    TROXMLSerializer(embedded).ReadXml(u"X", back, -1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetXML(), u"<Payload a=\"1\"><Item>x</Item></Payload>");

    // With xsoEncodedXML, the XML travels as a single escaped text node, and a reader that uses
    // the same option parses it back into the Payload element.
    IXMLNodePtr encoded = written([&](auto& s) {
        s.SetSerializationOptions(DefaultXMLSerializationOptions() + TROXMLSerializationOptions{xsoEncodedXML});
        s.WriteXml(u"X", doc->GetDocumentNode(), -1);
    });
    EXPECT_EQ(encoded->GetChildren(0)->GetChildrenCount(), 1);
    EXPECT_EQ(encoded->GetChildren(0)->GetFirstChild()->GetName(), u"#text");
    TROXMLSerializer encodedReader(encoded);
    encodedReader.SetSerializationOptions(DefaultXMLSerializationOptions() + TROXMLSerializationOptions{xsoEncodedXML});
    encodedReader.ReadXml(u"X", back, -1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetLocalName(), u"Payload");

    // Leading blanks before the embedded element are refused as invalid input. An empty element
    // reads as a null node.
    TROXMLSerializer spaced(RootWith(u"<X>  <Payload/></X>"));
    EXPECT_EQ(ErrorOf([&] { spaced.ReadXml(u"X", back, -1); }), u"Invalid input");
    TROXMLSerializer empty(RootWith(u"<X></X>"));
    empty.ReadXml(u"X", back, -1);
    EXPECT_FALSE(back);
}

// The Color names start with "Color_", so typed writing drops that prefix: "Color_Green" becomes
// "Green", with type ro:Color. The TParcelKind names carry no such prefix and are written whole,
// except that "___Empty" becomes empty text.
TEST(ROXMLSerializerValues, Enumerations) {
    const TypeInfo color = EnumTypeInfo(u"Color", {u"Color_Red", u"Color_Green", u"Color_"});
    const TypeInfo kind = EnumTypeInfo(u"TParcelKind", {u"pkParcel", u"pkLetter", u"___Empty"});
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer s(root);
    s.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
    s.WriteEnumerated(u"A", color, 1, -1);
    s.WriteEnumerated(u"B", color, 2, -1); // nothing follows the prefix: kept whole
    s.WriteEnumerated(u"C", kind, 1, -1);
    s.WriteEnumerated(u"D", kind, 2, -1);
    EXPECT_EQ(VarToStr(root->GetChildren(0)->GetValue()), u"Green");
    EXPECT_EQ(VarToStr(root->GetChildren(0)->GetAttributeValue(u"xsi:type", Variant(String()))), u"ro:Color");
    EXPECT_EQ(VarToStr(root->GetChildren(1)->GetValue()), u"Color_");
    EXPECT_EQ(VarToStr(root->GetChildren(2)->GetValue()), u"pkLetter");
    EXPECT_EQ(VarToStr(root->GetChildren(3)->GetValue()), u"");

    // Reading "Green" gives index 1 again. "PKPARCEL" matches pkParcel regardless of letter case,
    // giving 0. "pkBox" matches no name and fails.
    std::int64_t v = 0;
    s.ReadEnumerated(u"A", color, v, -1);
    EXPECT_EQ(v, 1);
    s.ReadEnumerated(u"C", kind, v, -1);
    EXPECT_EQ(v, 1);
    TROXMLSerializer r(RootWith(u"<K>PKPARCEL</K><Bad>pkBox</Bad>"));
    r.ReadEnumerated(u"K", kind, v, -1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ErrorOf([&] { r.ReadEnumerated(u"Bad", kind, v, -1); }),
              u"The value \"pkBox\" for parameter \"Bad\" of \"TParcelKind\" type is invalid");
}

namespace {

/// One row of data/xml_decimal_table.txt: the element's text and what reading it gives (the
/// number as written back, or "error"); the expected column comes from Python's decimal module.
/// The name is the row's line number and a spelling of its text.
struct TDecimalRow {
    std::string Name, Text, Expected;
};

// Every line is counted, so each row's name carries its line number in the file, and lines without
// a tab are skipped. Text is what comes before the first tab; Expected is the rest of the line. A
// file that fails to open yields no rows, and TheTableWritesValidXsdDecimals asserts at least 30.
std::vector<TDecimalRow> DecimalTable() {
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/xml_decimal_table.txt");
    std::vector<TDecimalRow> rows;
    std::size_t line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        const std::size_t tab = text.find('\t');
        if (tab != std::string::npos)
            rows.push_back({test::LineRowName(line, text.substr(0, tab)), text.substr(0, tab), text.substr(tab + 1)});
    }
    return rows;
}

/// The element the serializer writes for the value, alone in a <Values> document.
IXMLNodePtr WrittenDecimal(const Variant& value) {
    // The value is written into a fresh <Values/> document with the default options, and the new
    // element is returned.
    auto doc = CreateROXmlDocument();
    doc->SetXML(u"<Values/>");
    TROXMLSerializer writer(doc->GetDocumentNode());
    writer.WriteDecimal(u"V", value, -1);
    return doc->GetDocumentNode()->GetChildren(0);
}

class ROXMLSerializerDecimalTable : public ::testing::TestWithParam<TDecimalRow> {};

// Reading gives Python's number, or the error; the number written back has the lexical form of
// xs:decimal and reads back to itself.
TEST_P(ROXMLSerializerDecimalTable, AgreesWithPythonAndWritesBackAnXsdDecimal) {
    // An error row must fail with its text followed by " ist kein gültiger BCD-Wert". Any other
    // row must read as a BCD variant whose text matches Python's result, be written back in
    // xs:decimal form, and read again to an equal value.
    const TDecimalRow& row = GetParam();
    TROXMLSerializer s(RootWith(u"<V>" + Utf8ToString(row.Text) + u"</V>"));
    Variant value;
    if (row.Expected == "error") {
        EXPECT_EQ(ErrorOf([&] { s.ReadDecimal(u"V", value, -1); }),
                  Utf8ToString(row.Text) + u" ist kein gültiger BCD-Wert");
        return;
    }
    s.ReadDecimal(u"V", value, -1);
    EXPECT_EQ(VarType(value), varBcd);
    EXPECT_EQ(VarToStr(value), Utf8ToString(row.Expected));
    IXMLNodePtr written = WrittenDecimal(value);
    const String text = VarToStr(written->GetValue());
    // No exponent is allowed: "-0.50" and ".5" match, while "1.5E3" does not.
    const std::regex lexical(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+))");
    EXPECT_TRUE(std::regex_match(StringToUtf8(text), lexical)) << StringToUtf8(text);
    Variant back;
    TROXMLSerializer one(RootWith(written->GetXML()));
    one.ReadDecimal(u"V", back, -1);
    EXPECT_EQ(VarToStr(back), VarToStr(value));
    EXPECT_EQ(VarCompareValue(back, VarBcdCreate(StrToBcd(VarToStr(value)))), vrEqual);
}

INSTANTIATE_TEST_SUITE_P(Rows, ROXMLSerializerDecimalTable, ::testing::ValuesIn(DecimalTable()),
                         [](const ::testing::TestParamInfo<TDecimalRow>& info) { return info.param.Name; });

} // namespace

// The numbers the table writes back are valid xs:decimal to xmllint: those a minimal schema
// processor must hold (18 digits; its own limit is 24), in one run.
TEST(ROXMLSerializerDecimals, TheTableWritesValidXsdDecimals) {
    const std::vector<TDecimalRow> rows = DecimalTable();
    ASSERT_GE(rows.size(), 30u);
    auto validated = CreateROXmlDocument();
    validated->SetXML(u"<Values/>");
    for (const TDecimalRow& row : rows) {
        if (row.Expected == "error")
            continue;
        TROXMLSerializer s(RootWith(u"<V>" + Utf8ToString(row.Text) + u"</V>"));
        Variant value;
        s.ReadDecimal(u"V", value, -1);
        IXMLNodePtr written = WrittenDecimal(value);
        const String text = VarToStr(written->GetValue());
        // Only values with 18 or fewer digits are validated. A longer value is still read and
        // written but left out of the document given to xmllint.
        if (std::count_if(text.begin(), text.end(), [](Char c) { return c >= u'0' && c <= u'9'; }) <= 18)
            validated->GetDocumentNode()->AddXml(written->GetXML());
    }
    ASSERT_GE(validated->GetDocumentNode()->GetChildrenCount(), 10);
    const std::string xml = StringToUtf8(validated->GetDocumentNode()->GetXML());
    const std::string schema = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"Values\">\n"
                               "<xs:complexType><xs:sequence><xs:element name=\"V\" type=\"xs:decimal\" "
                               "maxOccurs=\"unbounded\"/></xs:sequence></xs:complexType></xs:element></xs:schema>";
    const test::TTempFile xmlFile(xml, ".xml"), schemaFile(schema, ".xsd");
    // "2>&1" puts xmllint's complaints into Output, so a failure shows them together with the
    // document.
    const test::TShellResult lint =
        test::RunShell("xmllint --noout --schema " + schemaFile.Quoted() + " " + xmlFile.Quoted() + " 2>&1");
    EXPECT_TRUE(lint.Ok()) << lint.Output << xml;
}

TEST(ROXMLSerializerDecimals, MissingNilAndTypedValues) {
    // A missing element turns the value 1 into BCD 0. A nil element also reads as 0.
    TROXMLSerializer s(RootWith(u"<N xsi:nil=\"true\"/><T xsi:type=\"xsd:decimal\">-0.50</T>"));
    Variant value = 1;
    s.ReadDecimal(u"Missing", value, -1);
    EXPECT_EQ(VarType(value), varBcd);
    EXPECT_EQ(VarToStr(value), u"0");
    s.ReadDecimal(u"N", value, -1);
    EXPECT_EQ(VarToStr(value), u"0");
    // A decimal array variant and a double convert through the decimal routines.
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer w(root);
    w.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
    // Written: the decimal array value as 123.45 with type xsd:decimal, the double 2.5 as "2.5",
    // and Null as "0".
    w.WriteDecimal(u"A", DecimalToVariant(StrToDecimalValue(u"123.45", u'.')), -1);
    w.WriteDecimal(u"B", Variant(2.5), -1);
    w.WriteDecimal(u"C", Null(), -1);
    EXPECT_EQ(root->GetChildren(0)->GetXML(), u"<A xsi:type=\"xsd:decimal\">123.45</A>");
    EXPECT_EQ(VarToStr(root->GetChildren(1)->GetValue()), u"2.5");
    EXPECT_EQ(VarToStr(root->GetChildren(2)->GetValue()), u"0");
}

namespace {

/// A variant written with types on and read back: `Value` is written (or, without one, `Body`
/// is read as it stands); the written text, the kind read and the value read are checked.
struct TVariantRow {
    // Value is null for rows that only read Body. ReadOffset is in minutes, with zero for values
    // that carry no offset.
    const char* Name;
    std::function<Variant()> Value;
    String Body;
    String Text;
    TVarType ReadKind;
    String ReadText;
    int ReadOffset;
};

const TDateTime kWhen = EncodeDateTime(2024, 5, 6, 7, 8, 9, 0);

// Row notes: a SQL timestamp is written with Z and reads back as an offset variant at +00:00.
// Offsets of 120 and -330 become +02:00 and -05:30. A plain date carries no zone and stays
// varDate. Typed decimal text keeps its blanks when written, yet reads as BCD 1500.
const TVariantRow kVariantRows[] = {
    {"Bcd", [] { return VarBcdCreate(StrToBcd(u"-12.50")); }, {}, u"-12.50", varBcd, u"-12.50", 0},
    {"TimeStampIsWrittenInUtc",
     [] { return Variant::FromSQLTimeStamp(kWhen); },
     {},
     u"2024-05-06T07:08:09Z",
     varSQLTimeStampOffset,
     DateTimeToStr(kWhen) + u"+00:00",
     0},
    {"OffsetEast",
     [] { return Variant::FromSQLTimeStampOffset(kWhen, 120); },
     {},
     u"2024-05-06T07:08:09+02:00",
     varSQLTimeStampOffset,
     DateTimeToStr(kWhen) + u"+02:00",
     120},
    {"OffsetWestWithMinutes",
     [] { return Variant::FromSQLTimeStampOffset(kWhen, -330); },
     {},
     u"2024-05-06T07:08:09-05:30",
     varSQLTimeStampOffset,
     DateTimeToStr(kWhen) + u"-05:30",
     -330},
    {"DateTimeWithoutZone",
     [] { return Variant::FromDate(kWhen); },
     {},
     u"2024-05-06T07:08:09",
     varDate,
     DateTimeToStr(kWhen),
     0},
    {"DecimalTyped", nullptr, u"<V xsi:type=\"xsd:decimal\"> 1.5E3 </V>", u" 1.5E3 ", varBcd, u"1500", 0},
    {"ZonedDateTimeTyped", nullptr, u"<V xsi:type=\"xsd:dateTime\">2024-05-06T07:08:09-01:30</V>",
     u"2024-05-06T07:08:09-01:30", varSQLTimeStampOffset, DateTimeToStr(kWhen) + u"-01:30", -90},
};

class ROXMLSerializerVariantRoundTrip : public ::testing::TestWithParam<TVariantRow> {};

// A row with a Value is written with types on. A row without one just wraps its Body as the root's
// content.
IXMLNodePtr VariantRowRoot(const TVariantRow& row) {
    if (!row.Value)
        return RootWith(row.Body);
    IXMLNodePtr root = RootWith({});
    TROXMLSerializer w(root);
    w.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
    w.WriteVariant(u"V", row.Value(), -1);
    return root;
}

TEST_P(ROXMLSerializerVariantRoundTrip, TextKindAndValue) {
    const TVariantRow& row = GetParam();
    IXMLNodePtr root = VariantRowRoot(row);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(VarToStr(root->GetChildren(0)->GetValue()), row.Text);
    TROXMLSerializer r(root);
    // The reader also runs with types on, so that xsi:type decides the kind of variant that is
    // read.
    r.SetSerializationOptions(DefaultXMLSerializationOptions() - TROXMLSerializationOptions{xsoSendUntyped});
    Variant back;
    r.ReadVariant(u"V", back, -1);
    EXPECT_EQ(VarType(back), row.ReadKind);
    EXPECT_EQ(VarToStr(back), row.ReadText);
    EXPECT_EQ(back.TimeStampOffset(), row.ReadOffset);
}

INSTANTIATE_TEST_SUITE_P(Rows, ROXMLSerializerVariantRoundTrip, ::testing::ValuesIn(kVariantRows), test::RowName());

} // namespace

// Every variant document, written or given as Body, must pass xmllint. The diagnostics index
// matches the row order.
TEST(ROXMLSerializerValues, VariantEnvelopesPassXmllint) {
    std::vector<std::string> documents;
    for (const TVariantRow& row : kVariantRows)
        documents.push_back(StringToUtf8(VariantRowRoot(row)->GetXML()));
    const std::vector<std::string> diagnostics = test::XmlLintEach(documents);
    for (std::size_t i = 0; i < documents.size(); ++i)
        EXPECT_EQ(diagnostics[i], "") << kVariantRows[i].Name;
}
