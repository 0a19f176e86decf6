/*
 * Tests the engine's tool functions directly, outside any running program. It covers a
 * case-insensitive language grammar registry and type compatibility, both by kind and by class or
 * enumeration name. It also checks prototype parsing, including defaults and per-script resolution
 * of a cached reading, plus conversion of constant and position texts. Script values are turned
 * into Format arguments and back. Last, a contents tree is built as XML, checked with xmllint and
 * read back through the engine's own XML reader.
 */
#include "script/engine/script_tools.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/language_registry.h"
#include "script/engine/script.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {

// Two host classes with no members of their own; the derived one gives the named-type rows a class
// chain to test descendant and ancestor compatibility against.
class TToolsHostBase : public TComponent {
    VGL_CLASS(TToolsHostBase, TComponent)
    explicit TToolsHostBase(TComponent* owner) : TComponent(owner) {}
};
class TToolsHostDerived : public TToolsHostBase {
    VGL_CLASS(TToolsHostDerived, TToolsHostBase)
    explicit TToolsHostDerived(TComponent* owner) : TToolsHostBase(owner) {}
};
// Empty definitions: the classes expose only what they inherit from TComponent, which is why the
// contents tree shows Name and Tag.
VGL_DEFINE_CLASS(TToolsHostBase) {}
VGL_DEFINE_CLASS(TToolsHostDerived) {}

namespace {

using test::TypedScript;

// The second add differs from the first only in case and replaces it, so the lookup in a third
// casing returns the second grammar; an unknown name throws with the name quoted in the message.
TEST(ScriptTools, GrammarRegistry) {
    fsAddLanguageGrammar(u"DoveziVorude-test", u"<first/>");
    fsAddLanguageGrammar(u"DOVEZIVORUDE-TEST", u"<second/>");
    EXPECT_EQ(fsLanguageGrammar(u"dovezivorude-test"), u"<second/>");
    try {
        fsLanguageGrammar(u"X");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Language 'X' not found");
    }
}

// All eleven kinds; each row is checked against every one of them as the offered kind, and the
// Variant row accepts the whole list.
const TfsVarType kAllKinds[] = {fvtInt,   fvtBool,    fvtFloat, fvtChar,        fvtString, fvtClass,
                                fvtArray, fvtVariant, fvtEnum,  fvtConstructor, fvtInt64};

// A receiving kind and the offered kinds it accepts (classes and enumerations with equal names).
struct TCompatibilityRow {
    const char* Name;
    TfsVarType Receiving;
    std::vector<TfsVarType> Accepts;
};

// Read a row as what a variable of that kind takes: Int accepts Float and Enum but Float rejects
// Enum, Char and String accept each other, and Constructor accepts nothing, not even itself.
const TCompatibilityRow kCompatibilityRows[] = {
    {"Int", fvtInt, {fvtInt, fvtFloat, fvtVariant, fvtEnum, fvtInt64}},
    {"Int64", fvtInt64, {fvtInt, fvtFloat, fvtVariant, fvtEnum, fvtInt64}},
    {"Bool", fvtBool, {fvtBool, fvtVariant}},
    {"Float", fvtFloat, {fvtInt, fvtFloat, fvtVariant}},
    {"Char", fvtChar, {fvtChar, fvtString, fvtVariant}},
    {"String", fvtString, {fvtChar, fvtString, fvtVariant}},
    {"Class", fvtClass, {fvtVariant, fvtClass}},
    {"Array", fvtArray, {fvtArray, fvtVariant}},
    {"Variant", fvtVariant, {std::begin(kAllKinds), std::end(kAllKinds)}},
    {"Enum", fvtEnum, {fvtInt, fvtVariant, fvtInt64, fvtEnum}},
    {"Constructor", fvtConstructor, {}},
};

class ScriptToolsKindCompatibility : public ::testing::TestWithParam<TCompatibilityRow> {};

// For each offered kind the expectation is whether it appears in the row's Accepts list; kinds are
// compared with matching names so only the kind decides.
TEST_P(ScriptToolsKindCompatibility, AcceptsItsOfferedKinds) {
    TypedScript s;
    // Registering the base class lets the name TToolsHostBase resolve when both sides are of class
    // kind.
    s.AddClass(&TToolsHostBase::StaticClassInfo(), u"TComponent");
    const TCompatibilityRow& row = GetParam();
    for (const TfsVarType offered : kAllKinds) {
        const bool expected = std::find(row.Accepts.begin(), row.Accepts.end(), offered) != row.Accepts.end();
        // Class kinds use the registered class name on both sides and every other kind uses
        // TAlign, so the name test never rejects a pair.
        const String name = offered == fvtClass ? u"TToolsHostBase" : u"TAlign";
        EXPECT_EQ(fsTypesCompatible({row.Receiving, name}, {offered, name}, &s), expected)
            << "offered " << int(offered);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptToolsKindCompatibility, ::testing::ValuesIn(kCompatibilityRows), test::RowName());

// A script that knows the two host classes, one derived from the other.
struct TClassesScript : TypedScript {
    // The base is added before the derived class, which names it as its parent.
    TClassesScript() {
        AddClass(&TToolsHostBase::StaticClassInfo(), u"TComponent");
        AddClass(&TToolsHostDerived::StaticClassInfo(), u"TToolsHostBase");
    }
};

// Classes accept descendants, not ancestors; enumerations need the same name.
struct TNamedTypeCase {
    const char* Name;
    TfsTypeRec Receiving, Offered;
    bool Expected;
};

// A derived class fits a base variable but not the reverse, an unregistered class fits nothing,
// and enumeration names match without regard to case.
const TNamedTypeCase kNamedTypeCases[] = {
    {"DescendantIntoBase", {fvtClass, u"TToolsHostBase"}, {fvtClass, u"TToolsHostDerived"}, true},
    {"AncestorIntoDerived", {fvtClass, u"TToolsHostDerived"}, {fvtClass, u"TToolsHostBase"}, false},
    {"UnknownClass", {fvtClass, u"TToolsHostBase"}, {fvtClass, u"TUnknown"}, false},
    {"EnumNameIgnoresCase", {fvtEnum, u"TAlign"}, {fvtEnum, u"talign"}, true},
    {"OtherEnum", {fvtEnum, u"TAlign"}, {fvtEnum, u"TAnchors"}, false},
};

class ScriptToolsNamedType : public ::testing::TestWithParam<TNamedTypeCase> {};

TEST_P(ScriptToolsNamedType, Compatibility) {
    const TNamedTypeCase& n = GetParam();
    TClassesScript s;
    EXPECT_EQ(fsTypesCompatible(n.Receiving, n.Offered, &s), n.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptToolsNamedType, ::testing::ValuesIn(kNamedTypeCases), test::RowName());

// Assignment is directional: an Integer variable refuses a Float, though the plain kind check
// passes Int with Float, while a Float variable takes an Integer.
TEST(ScriptTools, TypeCompatibility) {
    TClassesScript s;
    TfsVariable i(u"i", fvtInt, u"Integer"), f(u"f", fvtFloat, u"Extended");
    EXPECT_FALSE(fsAssignCompatible(i, f, &s));
    EXPECT_TRUE(fsAssignCompatible(f, i, &s));
    EXPECT_TRUE(fsTypesCompatible({fvtInt, u""}, {fvtFloat, u""}, &s));
    // Type names are found regardless of case; a name that matches no type is taken as a class
    // kind.
    EXPECT_EQ(fsTypeOfName(u"string", &s), fvtString);
    EXPECT_EQ(fsTypeOfName(u"TNoSuchType", &s), fvtClass);
}

TEST(ScriptTools, Prototypes) {
    TypedScript s;
    // DefaultSize is used below as a named default, so it must exist in s before that prototype is
    // parsed.
    s.AddConst(u"DefaultSize", u"Integer", 12);

    auto copy = fsParsePrototype(u"function Copy(s: String; from, count: Integer): String", &s);
    EXPECT_EQ(copy->Name, u"Copy");
    EXPECT_EQ(copy->Typ, fvtString);
    EXPECT_EQ(copy->TypeName, u"String");
    ASSERT_EQ(copy->Count(), 3);
    const char16_t* names[] = {u"s", u"from", u"count"};
    const TfsVarType types[] = {fvtString, fvtInt, fvtInt};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->GetParam(i)->Name, names[i]);
        EXPECT_EQ(copy->GetParam(i)->Typ, types[i]);
        EXPECT_FALSE(copy->GetParam(i)->IsOptional);
    }

    // The var parameter stays required while incr has a default of 1, so only one argument is
    // required.
    auto inc = fsParsePrototype(u"procedure Inc(var i: Integer; incr: Integer = 1)", &s);
    EXPECT_EQ(inc->Name, u"Inc");
    EXPECT_EQ(inc->TypeName, u"");
    ASSERT_EQ(inc->Count(), 2);
    EXPECT_TRUE(inc->GetParam(0)->IsVarParam);
    EXPECT_FALSE(inc->GetParam(0)->IsOptional);
    EXPECT_FALSE(inc->GetParam(1)->IsVarParam);
    EXPECT_TRUE(inc->GetParam(1)->IsOptional);
    EXPECT_EQ(inc->GetParam(1)->DefValue, Variant(1));
    EXPECT_EQ(inc->GetNumberOfRequiredParams(), 1);

    // A default after a grouped list belongs only to the last name: b is optional with 0, while a
    // stays required with a Null default.
    auto group = fsParsePrototype(u"procedure P(a, b: Integer = 0)", &s);
    ASSERT_EQ(group->Count(), 2);
    EXPECT_FALSE(group->GetParam(0)->IsOptional);
    EXPECT_TRUE(VarIsNull(group->GetParam(0)->DefValue));
    EXPECT_TRUE(group->GetParam(1)->IsOptional);
    EXPECT_EQ(group->GetParam(1)->DefValue, Variant(0));

    // Defaults: negative numbers, strings, named constants; "const" is dropped; macros.
    auto defaults = fsParsePrototype(
        u"macrofunction M(const a: Integer = -5; b: String = 'x'; c: Integer = DefaultSize; d: Variant = Nil): Variant",
        &s);
    // The macrofunction keyword sets IsMacro; the const marker on a does not end up in the
    // parameter's name.
    EXPECT_TRUE(defaults->IsMacro);
    EXPECT_EQ(defaults->Typ, fvtVariant);
    ASSERT_EQ(defaults->Count(), 4);
    EXPECT_EQ(defaults->GetParam(0)->Name, u"a");
    EXPECT_EQ(defaults->GetParam(0)->DefValue, Variant(-5));
    EXPECT_EQ(defaults->GetParam(1)->DefValue, Variant(u"x"));
    // The named constant DefaultSize is read as its value 12.
    EXPECT_EQ(defaults->GetParam(2)->DefValue, Variant(12));
    EXPECT_TRUE(defaults->GetParam(3)->IsOptional);
    EXPECT_TRUE(VarIsNull(defaults->GetParam(3)->DefValue));

    // Malformed prototypes end with the text, keeping what was read.
    const char16_t* broken[] = {u"procedure P(a, b: Integer",
                                u"procedure P(1)",
                                u"procedure P(",
                                u"function F(a:",
                                u"procedure P(a: Integer = 1e999)",
                                u"",
                                u"(((",
                                u"procedure P(;;;"};
    // Each malformed text parses without throwing, including an empty text and an exponent too
    // large for a number.
    for (const char16_t* text : broken)
        EXPECT_NO_THROW(fsParsePrototype(text, &s)) << StringToUtf8(text);
    // An unclosed list still yields both names read before the text ran out.
    EXPECT_EQ(fsParsePrototype(u"procedure P(a, b: Integer", &s)->Count(), 2);
    EXPECT_EQ(fsParsePrototype(u"procedure P()", &s)->Count(), 0);
    // A function with no parameter list still gets its return kind, Extended giving the float
    // kind.
    EXPECT_EQ(fsParsePrototype(u"function Now: Extended", &s)->Typ, fvtFloat);
}

TEST(ScriptTools, APrototypeReadOnceTakesTypesAndDefaultsFromEachScript) {
    // A text is read once per process; the kinds of its types and the value of a named default
    // still come from the script each item is made for, at the time it is made.
    const String text = u"function F(a: TSize; b: Integer = Limit): TSize";
    // The two scripts give TSize different kinds and Limit different types and values, so one
    // cached reading must resolve differently for each.
    TypedScript ints, strings;
    ints.AddType(u"TSize", fvtInt);
    ints.AddConst(u"Limit", u"Integer", 7);
    strings.AddType(u"TSize", fvtString);
    strings.AddConst(u"Limit", u"String", u"seven");
    // A script that knows neither name and no script at all both give the class kind for TSize and
    // a Null default.
    TfsScript none(nullptr);
    // One test for all scripts: the rows share the one reading of the text.
    struct Case {
        const char* Name;
        const TfsScript* Script;
        TfsVarType Typ;
        Variant Default;
    };
    const Case cases[] = {{"IntegerTypes", &ints, fvtInt, Variant(7)},
                          {"StringTypes", &strings, fvtString, Variant(u"seven")},
                          {"TypesUnknown", &none, fvtClass, Null()},
                          {"NoScript", nullptr, fvtClass, Null()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first round reads the text and the second reuses that reading; both must give the
        // same kinds and defaults.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first use" : "second use");
            const auto f = fsParsePrototype(text, c.Script);
            EXPECT_EQ(f->Typ, c.Typ);
            ASSERT_EQ(f->Count(), 2);
            EXPECT_EQ(f->GetParam(0)->Typ, c.Typ);
            EXPECT_EQ(f->GetParam(0)->TypeName, u"TSize");
            EXPECT_EQ(VarType(f->GetParam(1)->DefValue), VarType(c.Default));
            EXPECT_EQ(VarToStr(f->GetParam(1)->DefValue), VarToStr(c.Default));
            // A method helper built from the same text must agree with the parsed prototype.
            TfsMethodHelper m(text, const_cast<TfsScript*>(c.Script));
            EXPECT_EQ(m.Typ, c.Typ);
            EXPECT_EQ(m.GetParam(0)->Typ, c.Typ);
            EXPECT_EQ(VarToStr(m.GetParam(1)->DefValue), VarToStr(c.Default));
        }
    }
    // A constant changed later is read again.
    ints.Remove(ints.FindLocal(u"Limit")).reset();
    ints.AddConst(u"Limit", u"Integer", 8);
    EXPECT_EQ(fsParsePrototype(text, &ints)->GetParam(1)->DefValue, Variant(8));

    // A text too long to be kept is read for the one use.
    String parameters;
    // Three hundred parameters push the text past 2000 characters; the last parameter still
    // resolves TSize to the integer kind in ints.
    for (int i = 0; i < 300; ++i)
        parameters += (i ? u"; p" : u"p") + IntToStr(i) + u": TSize";
    const String longText = u"procedure Long(" + parameters + u")";
    ASSERT_GT(longText.size(), 2000u);
    TfsMethodHelper m(longText, &ints);
    ASSERT_EQ(m.Count(), 300);
    EXPECT_EQ(m.GetParam(299)->Name, u"p299");
    EXPECT_EQ(m.GetParam(299)->Typ, fvtInt);
}

struct TConstantCase {
    const char* Name;
    const char16_t* Text;
    Variant Value;
    TVarType Type;
};

// 2147483647 stays Integer and one more becomes Int64; -2147483648 still fits Integer while
// -2147483649 does not; $FF reads as hexadecimal 255; a point or exponent gives a Double.
const TConstantCase kConstantCases[] = {
    {"QuotedText", u"'abc'", Variant(u"abc"), varUString},
    {"EmptyQuotedText", u"''", Variant(u""), varUString},
    {"LargestInteger", u"2147483647", Variant(2147483647), varInteger},
    {"PastTheLargestInteger", u"2147483648", Variant(2147483648LL), varInt64},
    {"SmallestInteger", u"-2147483648", Variant(int(-2147483647 - 1)), varInteger},
    {"BelowTheSmallestInteger", u"-2147483649", Variant(-2147483649LL), varInt64},
    {"Hexadecimal", u"$FF", Variant(255), varInteger},
    {"Fraction", u"1.5", Variant(1.5), varDouble},
    {"Exponent", u"1e3", Variant(1000.0), varDouble},
};

class ScriptToolsConstantText : public ::testing::TestWithParam<TConstantCase> {};

TEST_P(ScriptToolsConstantText, GivesItsValueAndType) {
    const Variant v = fsTextToValue(GetParam().Text);
    EXPECT_EQ(VarType(v), GetParam().Type);
    EXPECT_EQ(v, GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptToolsConstantText, ::testing::ValuesIn(kConstantCases), test::RowName());

TEST(ScriptTools, ConstantTextsAndPositions) {
    // An empty text gives Null, while unquoted letters are not a constant and raise a conversion
    // error.
    EXPECT_TRUE(VarIsNull(fsTextToValue(u"")));
    EXPECT_THROW(fsTextToValue(u"abc"), EConvertError);

    // A position text is line:column, so "12:5" sets Y to 12 and X to 5; an empty text gives X of
    // 0.
    const TfsPoint pt = fsTextToPoint(u"12:5");
    EXPECT_EQ(pt.X, 5);
    EXPECT_EQ(pt.Y, 12);
    EXPECT_EQ(fsTextToPoint(u"").X, 0);
    EXPECT_THROW(fsTextToPoint(u"a:b"), EConvertError);
}

TEST(ScriptTools, VarRecsFeedFormat) {
    std::vector<TVarRec> recs = fsVariantToVarRecs(VarArrayOf({3}));
    EXPECT_EQ(Format(u"%d", recs), u"3");

    const AnsiString long8bit = AnsiString(299, 'a') + "\xE9"; // 300 characters, the last é in 1252
    // A 300-character 8-bit text goes through the conversion whole, and its last byte comes out as
    // the Unicode é.
    recs = fsVariantToVarRecs(VarArrayOf({Variant(long8bit)}));
    const String text = Format(u"%s", recs);
    EXPECT_EQ(text.size(), 300u);
    EXPECT_EQ(text.back(), u'\u00E9');

    recs = fsVariantToVarRecs(VarArrayOf(
        {Variant(2.5), Variant(true), Variant(u"x"), Variant(5000000000LL), Variant::FromCurrency(12345), Null()}));
    ASSERT_EQ(recs.size(), 6u);
    // recs[1] and recs[4] are left out of the format: the Null at recs[5] prints as 0 under %d,
    // and the Int64 prints all ten digits.
    EXPECT_EQ(Format(u"%g|%s|%d|%d", {recs[0], recs[2], recs[3], recs[5]}), u"2.5|x|5000000000|0");
    EXPECT_EQ(recs[1].GetKind(), TVarRec::vtBoolean);
    // A currency value of 12345 is scaled by 10000 to 1.2345.
    EXPECT_EQ(recs[4].AsExtended(), 1.2345L);
    // Clearing leaves the vector empty; a value that is not an array is refused with a variant
    // error.
    fsClearVarRecs(recs);
    EXPECT_TRUE(recs.empty());
    EXPECT_THROW(fsVariantToVarRecs(Variant(1)), EVariantError);

    // Host arguments to script values.
    EXPECT_EQ(VarType(fsVarRecToVariant(TVarRec(7))), varInteger);
    EXPECT_EQ(fsVarRecToVariant(TVarRec(7LL)), Variant(7LL));
    EXPECT_EQ(fsVarRecToVariant(TVarRec(true)), Variant(true));
    EXPECT_EQ(fsVarRecToVariant(TVarRec(u'z')), Variant(u"z"));
    EXPECT_EQ(fsVarRecToVariant(TVarRec(0.25)), Variant(0.25));
    // The reverse direction scales currency the same way: 25000 becomes 2.5, and a null pointer
    // becomes Null.
    EXPECT_EQ(fsVarRecToVariant(TVarRec::Currency(25000)), Variant(2.5));
    EXPECT_EQ(fsVarRecToVariant(TVarRec(u"text")), Variant(u"text"));
    EXPECT_TRUE(VarIsNull(fsVarRecToVariant(TVarRec(static_cast<const void*>(nullptr)))));
}

TEST(ScriptTools, ContentsTree) {
    TypedScript s;
    // The quote, less-than and ampersand test escaping: the XML must pass xmllint and read back to
    // the same text.
    s.AddConst(u"Quoted", u"String", u"a\"b<c&d");
    s.AddConst(u"Answer", u"Integer", 42);
    s.AddVariable(u"Counter", u"Integer", 0);
    s.AddEnum(u"TAlign", u"alNone, alTop");
    TfsClassVariable* cls = s.AddClass(&TToolsHostBase::StaticClassInfo(), u"TComponent");
    cls->AddMethod(u"procedure Run(Fast: Boolean)", TfsCallMethodEvent());
    // Setting IndexMethod makes the member show as an index property rather than a function.
    cls->AddMethod(u"function Items(p0: Integer): Variant", TfsCallMethodEvent())->IndexMethod = true;
    cls->AddMember(std::make_unique<TfsPropertyHelper>(u"Count", fvtInt, u"Integer"));
    cls->AddMember(std::make_unique<TfsComponentHelper>(u"Button1", u"TButton"));
    // Copy is filed under the category ctString with a description; Other is filed under the
    // category text given as its third argument.
    s.AddMethod(u"function Copy(s: String; from, count: Integer): String", TfsCallMethodEvent(), u"ctString",
                u"Part of a <text> & more");
    s.AddMethod(u"function Other: Integer", TfsCallMethodEvent(), u"Other things");

    TfsXMLDocument doc;
    doc.Root()->SetName(u"contents");
    // False asks for all five groups; the saved text must be well-formed XML.
    fsBuildContentsTree(s, *doc.Root(), false);
    const std::string xml = test::SaveXml(doc);
    EXPECT_EQ(test::XmlLint(xml), "") << xml;

    // Read back through the engine's own reader.
    TfsXMLDocument back;
    TMemoryStream stream;
    stream.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    TfsXMLItem* root = back.Root();
    // The groups come in a fixed order: functions, classes, types, variables, constants.
    ASSERT_EQ(root->Count(), 5);
    const char16_t* groups[] = {u"Functions", u"Classes", u"Types", u"Variables", u"Constants"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(root->Items(i)->Name(), groups[i]);

    TfsXMLItem* functions = root->Items(0);
    ASSERT_EQ(functions->Count(), 2);
    TfsXMLItem* ctString = functions->Items(0);
    EXPECT_EQ(ctString->Name(), u"ctString");
    EXPECT_EQ(ctString->GetProp(u"text"), u"ctString");
    EXPECT_EQ(ctString->Items(0)->GetProp(u"text"), u"function Copy(s: String; from, count: Integer): String");
    EXPECT_EQ(ctString->Items(0)->GetProp(u"description"), u"Part of a <text> & more");
    EXPECT_EQ(functions->Items(1)->GetProp(u"text"), u"Other things");

    TfsXMLItem* classItem = root->Items(1)->Items(0);
    EXPECT_EQ(classItem->GetProp(u"text"), u"TToolsHostBase = class(TComponent)");
    // The published properties of the host class (TComponent's Name and Tag) come first.
    ASSERT_EQ(classItem->Count(), 6);
    EXPECT_EQ(classItem->Items(0)->GetProp(u"text"), u"property Name: String");
    EXPECT_EQ(classItem->Items(1)->GetProp(u"text"), u"property Tag: Int64");
    EXPECT_EQ(classItem->Items(2)->GetProp(u"text"), u"procedure Run(Fast: Boolean)");
    EXPECT_EQ(classItem->Items(3)->GetProp(u"text"), u"index property Items(p0: Integer): Variant");
    EXPECT_EQ(classItem->Items(4)->GetProp(u"text"), u"property Count: Integer");
    EXPECT_EQ(classItem->Items(5)->GetProp(u"text"), u"event Button1");

    TfsXMLItem* types = root->Items(2);
    ASSERT_EQ(types->Count(), 1);
    EXPECT_EQ(types->Items(0)->Name(), u"item");
    EXPECT_EQ(types->Items(0)->GetProp(u"text"), u"TAlign: (alNone,alTop)"); // index order

    TfsXMLItem* variables = root->Items(3);
    ASSERT_EQ(variables->Count(), 2); // the enumeration's own name is a variable of its type
    EXPECT_EQ(variables->Items(0)->GetProp(u"text"), u"Counter: Integer");
    EXPECT_EQ(variables->Items(1)->GetProp(u"text"), u"TAlign: TAlign");

    TfsXMLItem* constants = root->Items(4);
    ASSERT_EQ(constants->Count(), 2);
    EXPECT_EQ(constants->Items(0)->GetProp(u"text"), u"Answer: Integer = 42");
    // The constant's text is read back unescaped, exactly as it was added.
    EXPECT_EQ(constants->Items(1)->GetProp(u"text"), u"Quoted: String = a\"b<c&d");

    TfsXMLDocument functionsOnly;
    // True fills only the functions group; the other four are still present but empty.
    fsBuildContentsTree(s, *functionsOnly.Root(), true);
    EXPECT_EQ(functionsOnly.Root()->Items(0)->Count(), 2);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(functionsOnly.Root()->Items(i)->Count(), 0);
}

} // namespace
} // namespace vgl
