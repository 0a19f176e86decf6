/*
 * Tests the reflection tables built by the VGL_DEFINE_CLASS blocks in this file. They cover
 * property order and lookup by name, type descriptions, reading and writing properties by name
 * with value conversion, and the errors for wrong use. They also cover stored and default rules,
 * object and event properties, method calls with var and out parameters, the class registry and
 * exceptions made by name. The parameterised suites use row structs whose first field, Name, is
 * what test::RowName shows. Each test makes its own objects, and the registry test removes the
 * classes it registered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

enum TShapeKind { skRect, skCircle, skTriangle };
VGL_DECLARE_ENUM(TShapeKind);
VGL_DEFINE_ENUM(TShapeKind, u"skRect", u"skCircle", u"skTriangle")
VGL_DECLARE_SET(TShapeKinds, TShapeKind);
VGL_DEFINE_SET(TShapeKinds, TShapeKind)

using TNotifyEvent = std::function<void(TObject* sender)>;

// The alias is kept in a function-local static, so the tables that point at it keep a live
// TypeInfo. It reports tkInteger with OrdSize 4 under the name TColor.
const TypeInfo& ColorType() {
    static const TypeInfo t = AliasTypeInfo(TypeInfoFor(TypeTag<std::int32_t>{}), u"TColor");
    return t;
}

class TPen : public TPersistent {
    VGL_CLASS(TPen, TPersistent)
    int FWidth = 1;
};
VGL_DEFINE_CLASS(TPen) {
    b.Property(u"Width", &TPen::FWidth).Default(1);
}

class TShape : public TComponent {
    VGL_CLASS(TShape, TComponent)
    explicit TShape(TComponent* owner) : TComponent(owner) {}

    // Kind goes through this getter and setter rather than the field, so SetPropValue and
    // SetEnumProp run SetKind.
    TShapeKind Kind() const { return FKind; }
    void SetKind(TShapeKind k) { FKind = k; }
    // Left and Top share these accessors: the builder passes index 0 or 1, which selects the
    // element of FCoords.
    double GetCoord(int index) const { return FCoords[index]; }
    void SetCoord(int index, double v) { FCoords[index] = v; }
    // Called with the property's index: Top, at index 1, is stored only while FCoords[1] is
    // non-zero.
    bool IsTopStored(int index) const { return FCoords[index] != 0; }
    // Published with no setter, so Area is read-only: SetOrdProp raises and Writable() is false.
    int Area() const { return 42; }

    TShapeKind FKind = skRect;
    TShapeKinds FAllowed{skRect};
    double FCoords[2] = {0, 0};
    String FCaption;
    AnsiString FCode;
    std::int64_t FPrice = 0; // Currency
    double FCreated = 0;     // TDateTime
    std::int32_t FColor = 0;
    std::uint8_t FAlpha = 255;
    bool FVisible = true;
    std::int64_t FBig = 0;
    Variant FValue;
    TPen FPen;
    // The Pen property has no setter, so GetObjectProp returns the address of the embedded FPen.
    TPen* GetPen() const { return const_cast<TPen*>(&FPen); }
    TComponent* FBuddy = nullptr;
    TNotifyEvent FOnClick;
};

// The order of these calls is the declared property order. An Attribute that follows a Property
// attaches to that property (OnClick), while ClassAttribute attaches to the class.
VGL_DEFINE_CLASS(TShape) {
    b.Property(u"Kind", &TShape::Kind, &TShape::SetKind).Default(skRect);
    b.Property(u"Allowed", &TShape::FAllowed).Default(TShapeKinds{skRect});
    b.IndexedProperty(u"Left", 0, &TShape::GetCoord, &TShape::SetCoord);
    b.IndexedProperty(u"Top", 1, &TShape::GetCoord, &TShape::SetCoord).Stored(&TShape::IsTopStored);
    b.Property(u"Caption", &TShape::FCaption);
    b.Property(u"Code", &TShape::FCode);
    b.Property(u"Price", &TShape::FPrice).Type(CurrencyTypeInfo());
    b.Property(u"Created", &TShape::FCreated).Type(DateTimeTypeInfo());
    b.Property(u"Color", &TShape::FColor).Type(ColorType()).Default(0);
    b.Property(u"Alpha", &TShape::FAlpha).Default(255);
    b.Property(u"Visible", &TShape::FVisible).Default(true);
    b.Property(u"Big", &TShape::FBig);
    b.Property(u"Value", &TShape::FValue);
    b.Property(u"Pen", &TShape::GetPen, nullptr);
    b.Property(u"Buddy", &TShape::FBuddy);
    b.Property(u"Area", &TShape::Area, nullptr);
    b.Property(u"OnClick", &TShape::FOnClick);
    b.Attribute(u"ROCustomAttribute", u"soapname", u"click");
    b.ClassAttribute(u"ROCustomAttribute", u"ns", u"urn:shapes");
}

class TLabelShape : public TShape {
    VGL_CLASS(TLabelShape, TShape)
    explicit TLabelShape(TComponent* owner) : TShape(owner) { FVisible = false; }

    String FText;
    // Worked call: factor 21, counter 5, FText "ab" and suffix "!" give a result of 42, counter 6
    // and note "ab!".
    int Scale(int factor, int& counter, String& note, const String& suffix) {
        ++counter;
        note = FText + suffix;
        return factor * 2;
    }
    // The new shape is owned by this label and comes back to the caller through the out parameter.
    void Fill(TShapeKind kind, TShape*& created) {
        created = new TShape(this);
        created->FKind = kind;
    }
    void Befriend(TComponent* buddy) { FBuddy = buddy; }
};

VGL_DEFINE_CLASS(TLabelShape) {
    // Never stored, yet it is still listed, sorted and found by name like any other property.
    b.Property(u"_Hidden", &TLabelShape::FText).Stored(false);
    b.Property(u"Visible", &TLabelShape::FVisible).Default(false); // redeclared with another default
    b.Property(u"Text", &TLabelShape::FText);
    b.Method(u"Scale", &TLabelShape::Scale, {u"factor", u"counter", Out(u"note"), u"suffix"});
    b.Method(u"Fill", &TLabelShape::Fill, {u"kind", Out(u"created")});
    b.Method(u"Befriend", &TLabelShape::Befriend, {u"buddy"});
}

// Collects the names in the order the span gives them.
std::vector<String> Names(std::span<const PropInfo* const> props) {
    std::vector<String> names;
    for (const PropInfo* p : props)
        names.push_back(p->Name);
    return names;
}

TEST(Reflection, PropertyListsInDeclarationAndNameOrder) {
    const ClassInfo& c = TLabelShape::StaticClassInfo();
    std::vector<String> declared = {u"Name",  u"Tag",   u"Kind",    u"Allowed", u"Left",    u"Top",     u"Caption",
                                    u"Code",  u"Price", u"Created", u"Color",   u"Alpha",   u"Visible", u"Big",
                                    u"Value", u"Pen",   u"Buddy",   u"Area",    u"OnClick", u"_Hidden", u"Text"};
    EXPECT_EQ(Names(c.Properties()), declared);
    // The redeclared property keeps its ancestor's place but carries the new default.
    const PropInfo* visible = c.FindProperty(u"visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->Declarer, &c);
    // The false default is held as 0; TShape's own entry holds true as 1.
    EXPECT_EQ(visible->Default, 0);
    EXPECT_EQ(TShape::StaticClassInfo().FindProperty(u"Visible")->Default, 1);

    // The expected order puts _Hidden after every letter. This matches comparing names as upper
    // case, where '_' follows 'Z'.
    std::vector<String> sorted = Names(c.SortedProperties());
    std::vector<String> expected = {u"Allowed", u"Alpha",   u"Area", u"Big",  u"Buddy", u"Caption", u"Code",
                                    u"Color",   u"Created", u"Kind", u"Left", u"Name",  u"OnClick", u"Pen",
                                    u"Price",   u"Tag",     u"Text", u"Top",  u"Value", u"Visible", u"_Hidden"};
    EXPECT_EQ(sorted, expected);
    // A shorter name that is a prefix of a longer one, ignoring case, sorts first.
    EXPECT_LT(ComparePropNames(u"Abc", u"abcd"), 0);
    // Z and z compare equal, then '9' sorts before '_'.
    EXPECT_LT(ComparePropNames(u"Z9", u"z_"), 0);
}

// Every published property is found under its name in any ASCII case, a redeclaration as the
// redeclaring class's entry; names that only share a prefix or differ beyond ASCII case are not.
TEST(Reflection, FindPropertyByNameInAnyAsciiCase) {
    for (const ClassInfo* c :
         {&TObject::StaticClassInfo(), &TShape::StaticClassInfo(), &TLabelShape::StaticClassInfo()}) {
        for (const PropInfo* p : c->Properties()) {
            EXPECT_EQ(c->FindProperty(p->Name), p) << StringToUtf8(p->Name);
            EXPECT_EQ(c->FindProperty(AnsiUpperCase(p->Name)), p) << StringToUtf8(p->Name);
            EXPECT_EQ(c->FindProperty(AnsiLowerCase(p->Name)), p) << StringToUtf8(p->Name);
        }
        for (const char16_t* missing : {u"", u"Lef", u"Lefts", u"L\u00C9ft", u"Pen.Color", u"Nothing"})
            EXPECT_EQ(c->FindProperty(missing), nullptr) << StringToUtf8(missing);
    }
    EXPECT_EQ(TLabelShape::StaticClassInfo().FindProperty(u"VISIBLE")->Declarer, &TLabelShape::StaticClassInfo());
}

// Name labels the row. ordSize is 0 for kinds that are not ordinal.
struct TTypeDescriptionCase {
    const char* Name;
    const char16_t* prop;
    TTypeKind kind;
    const char16_t* typeName;
    int ordSize;
};

class ReflectionTypeDescription : public ::testing::TestWithParam<TTypeDescriptionCase> {};

TEST_P(ReflectionTypeDescription, OfAProperty) {
    const ClassInfo& c = TShape::StaticClassInfo();
    const TTypeDescriptionCase& k = GetParam();
    const PropInfo* p = c.FindProperty(k.prop);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TypeKindName(p->Kind()), TypeKindName(k.kind));
    EXPECT_EQ(p->PropType->Name, k.typeName);
    EXPECT_EQ(p->PropType->OrdSize, k.ordSize);
}

// Currency and TDateTime report tkFloat under their own names, although the fields are an int64
// and a double.
const TTypeDescriptionCase kTypeDescriptionCases[] = {
    {"Kind", u"Kind", tkEnumeration, u"TShapeKind", 1},
    {"Allowed", u"Allowed", tkSet, u"TShapeKinds", 1},
    {"Left", u"Left", tkFloat, u"Double", 0},
    {"Caption", u"Caption", tkUString, u"string", 0},
    {"Code", u"Code", tkLString, u"AnsiString", 0},
    {"Price", u"Price", tkFloat, u"Currency", 0},
    {"Created", u"Created", tkFloat, u"TDateTime", 0},
    {"Color", u"Color", tkInteger, u"TColor", 4},
    {"Alpha", u"Alpha", tkInteger, u"Byte", 1},
    {"Visible", u"Visible", tkEnumeration, u"Boolean", 1},
    {"Big", u"Big", tkInt64, u"Int64", 8},
    {"Value", u"Value", tkVariant, u"Variant", 0},
    {"Pen", u"Pen", tkClass, u"TPen", 0},
    {"Buddy", u"Buddy", tkClass, u"TComponent", 0},
    {"OnClick", u"OnClick", tkMethod, u"TMethod", 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReflectionTypeDescription, ::testing::ValuesIn(kTypeDescriptionCases), test::RowName());

TEST(Reflection, TypeDetailsAndAttributes) {
    const ClassInfo& c = TShape::StaticClassInfo();
    EXPECT_EQ(c.FindProperty(u"Price")->PropType->FloatType, ftCurr);
    // DateTime's TypeInfo is a separate object, not the plain double type.
    EXPECT_NE(&DateTimeTypeInfo(), &TypeInfoFor(TypeTag<double>{}));
    EXPECT_FALSE(TypeInfoFor(TypeTag<std::uint8_t>{}).OrdSigned);
    EXPECT_EQ(TypeKindName(tkWChar), u"tkWChar");
    EXPECT_EQ(TypeKindName(tkDynArray), u"tkDynArray");
    EXPECT_TRUE(c.FindProperty(u"Pen")->IsSubObject());
    EXPECT_TRUE(c.FindProperty(u"Buddy")->IsReference());
    EXPECT_FALSE(c.FindProperty(u"Area")->Writable());
    EXPECT_EQ(c.FindProperty(u"Top")->Index, 1);
    // Attribute names are matched without regard to case.
    const AttributeInfo* a = FindAttribute(c.FindProperty(u"OnClick")->Attributes, u"rocustomattribute");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Value, u"click");
    EXPECT_EQ(FindAttribute(c.Attributes(), u"ROCustomAttribute")->Value, u"urn:shapes");
}

TEST(Reflection, EnumerationNamesAndValues) {
    const TypeInfo& t = TypeInfoFor(TypeTag<TShapeKind>{});
    // Three names need one byte per value; a name past the last value comes back empty, and an
    // unknown name gives -1.
    EXPECT_EQ(t.Enum.Count(), 3);
    EXPECT_EQ(t.Enum.Width(), 1);
    EXPECT_EQ(GetEnumName(t, 2), u"skTriangle");
    EXPECT_EQ(GetEnumName(t, 3), u"");
    EXPECT_EQ(GetEnumValue(t, u"SKCIRCLE"), 1);
    EXPECT_EQ(GetEnumValue(t, u"skSquare"), -1);
    const TypeInfo& s = TypeInfoFor(TypeTag<TShapeKinds>{});
    // 5 has bits 0 and 2 set, so skRect and skTriangle. Spaces around names are accepted: skCircle
    // and skTriangle give 2 + 4 = 6. An empty text gives 0, and an unknown element raises.
    EXPECT_EQ(SetToString(s, 5, true), u"[skRect,skTriangle]");
    EXPECT_EQ(StringToSet(s, u"[ skCircle , skTriangle ]"), 6u);
    EXPECT_EQ(StringToSet(s, u""), 0u);
    EXPECT_THROW(StringToSet(s, u"skRect,skOval"), EPropertyError);
    std::vector<String> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(u"v" + IntToStr(i));
    // Three hundred names exceed what one byte can number (256), so the width becomes 2.
    EXPECT_EQ(EnumInfo(many).Width(), 2);
}

// Each row is written and read back. Both the variant's type and its value must match, so a
// converted value has to come back in the expected type.
TEST(Reflection, GetAndSetByNameOnTheActualClass) {
    TLabelShape shape(nullptr);
    TObject& obj = shape; // the properties come from the object's actual class
    struct Case {
        const char16_t* prop;
        Variant value;
        Variant expected; // what GetPropValue gives back
    };
    // Kind set by ordinal 2 reads back as its name. Text set from 42 reads back as the string
    // "42". Tag reads back as an Int64 variant.
    const Case cases[] = {
        {u"Kind", Variant(u"skCircle"), Variant(u"skCircle")},
        {u"Kind", Variant(2), Variant(u"skTriangle")},
        {u"Allowed", Variant(u"skRect,skCircle"), Variant(u"skRect,skCircle")},
        {u"Left", Variant(12.5), Variant(12.5)},
        {u"Caption", Variant(u"Hällo"), Variant(u"Hällo")},
        {u"Code", Variant(u"Grüße"), Variant(u"Grüße")},
        {u"Price", Variant::FromCurrency(123456), Variant::FromCurrency(123456)},
        {u"Created", Variant::FromDate(45027.5), Variant::FromDate(45027.5)},
        {u"Color", Variant(0xFF00), Variant(0xFF00)},
        {u"Visible", Variant(true), Variant(true)},
        {u"Big", Variant(std::int64_t(1) << 40), Variant(std::int64_t(1) << 40)},
        {u"Value", Variant(u"any"), Variant(u"any")},
        {u"Text", Variant(42), Variant(u"42")},
        {u"Tag", Variant(7), Variant(std::int64_t(7))},
        {u"Name", Variant(u"Label1"), Variant(u"Label1")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(StringToUtf8(k.prop));
        SetPropValue(obj, k.prop, k.value);
        Variant got = GetPropValue(obj, k.prop);
        EXPECT_EQ(VarType(got), VarType(k.expected));
        EXPECT_TRUE(got == k.expected) << StringToUtf8(VarToStr(got));
    }
    EXPECT_EQ(shape.FKind, skTriangle);
    EXPECT_EQ(shape.FPrice, 123456);
    EXPECT_EQ(shape.FCode, "Gr\xFC\xDF"
                           "e"); // code page 1252 bytes
    // With the last argument false, an enumeration comes back as its ordinal, not its name.
    EXPECT_EQ(GetPropValue(obj, u"Kind", false).AsInteger(), 2);
    // After "skRect,skCircle" the ordinal has bits 0 and 1 set: 1 + 2 = 3.
    EXPECT_EQ(GetOrdProp(obj, u"Allowed"), 3);
    // Currency is held in ten-thousandths, so the stored 123456 reads as 12.3456.
    EXPECT_EQ(GetFloatProp(obj, u"Price"), 12.3456L);
    SetFloatProp(obj, u"Price", 0.00005L); // rounds to the nearest ten-thousandth
    // 0.00005 is half of one ten-thousandth, and the stored value lands on 0.
    EXPECT_EQ(shape.FPrice, 0);
    SetEnumProp(obj, u"Kind", u"skRect");
    EXPECT_EQ(GetEnumProp(obj, u"Kind"), u"skRect");
    SetSetProp(obj, u"Allowed", u"[skTriangle]");
    EXPECT_EQ(GetSetProp(obj, u"Allowed", true), u"[skTriangle]");
    EXPECT_EQ(GetOrdProp(obj, u"Area"), 42);
    EXPECT_EQ(GetStrProp(obj, u"Name"), u"Label1");
}

// Reading or writing a property the wrong way raises an error naming what is wrong.
struct TAccessError {
    const char* Name;
    void (*Call)(TShape& shape);
    const char* Message;
};

class ReflectionAccessErrors : public ::testing::TestWithParam<TAccessError> {};

TEST_P(ReflectionAccessErrors, RaiseTheirMessage) {
    TShape shape(nullptr);
    try {
        GetParam().Call(shape);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), GetParam().Message);
    }
    // For a refused write such as Kind set to 3, this shows the field kept its value.
    EXPECT_EQ(shape.FKind, skRect);
}

// Kind has 3 values (0 to 2), so 3 is out of range; Alpha is a byte, so 256 is out of range;
// Allowed has 3 elements, so bit value 8 is out of range.
const TAccessError kAccessErrors[] = {
    {"Unknown", [](TShape& shape) { GetOrdProp(shape, u"Missing"); }, "Property Missing does not exist"},
    {"ReadOnly", [](TShape& shape) { SetOrdProp(shape, u"Area", 1); }, "Property Area is read-only"},
    {"WrongKind", [](TShape& shape) { GetStrProp(shape, u"Kind"); }, "Invalid property type: tkEnumeration"},
    {"EnumRange", [](TShape& shape) { SetOrdProp(shape, u"Kind", 3); }, "Range check error"},
    {"ByteRange", [](TShape& shape) { SetPropValue(shape, u"Alpha", Variant(256)); }, "Range check error"},
    {"SetRange", [](TShape& shape) { SetOrdProp(shape, u"Allowed", 8); }, "Range check error"},
    {"EnumName", [](TShape& shape) { SetEnumProp(shape, u"Kind", u"skOval"); }, "Invalid property element: skOval"},
    {"Class", [](TShape& shape) { SetObjectProp(shape, u"Buddy", &shape.FPen); }, "Invalid property value"},
    {"EventType", [](TShape& shape) { SetMethodProp(shape, u"OnClick", std::any(42)); }, "Invalid property value"},
    {"Method", [](TShape& shape) { GetPropValue(shape, u"OnClick"); }, "Invalid property type: tkMethod"},
    {"LabelProp", [](TShape& shape) { GetStrProp(shape, u"Text"); }, "Property Text does not exist"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReflectionAccessErrors, ::testing::ValuesIn(kAccessErrors), test::RowName());

TEST(Reflection, ADerivedClassPropertyIsRefusedOnTheBase) {
    TShape shape(nullptr);
    // A property of a derived class applied to an object of the base class is refused.
    const PropInfo* text = TLabelShape::StaticClassInfo().FindProperty(u"Text");
    // A string property fit for the call is still refused, because the object's class does not
    // descend from the property's declarer.
    EXPECT_THROW(GetStrProp(shape, *text), EPropertyError);
    EXPECT_EQ(shape.FKind, skRect);
}

TEST(Reflection, DefaultsAndStoredRules) {
    TLabelShape label(nullptr);
    const ClassInfo& c = label.ClassInfo();
    // Both helpers look the property up on the label's class and ask about the label's current
    // values.
    auto stored = [&](const char16_t* n) { return IsStoredProp(label, *c.FindProperty(n)); };
    auto isDefault = [&](const char16_t* n) { return IsDefaultPropValue(label, *c.FindProperty(n)); };
    EXPECT_FALSE(stored(u"Name"));
    EXPECT_FALSE(stored(u"_Hidden"));
    EXPECT_TRUE(stored(u"Left"));
    // Top's predicate gets index 1, and FCoords[1] is still 0.
    EXPECT_FALSE(stored(u"Top")); // predicate with the index: 0 is not stored
    label.SetCoord(1, 3);
    EXPECT_TRUE(stored(u"Top"));

    EXPECT_TRUE(isDefault(u"Kind"));
    EXPECT_TRUE(isDefault(u"Allowed"));
    EXPECT_TRUE(isDefault(u"Visible")); // the redeclared default False
    EXPECT_TRUE(isDefault(u"Alpha"));
    // Big declares no default, so no value counts as the default.
    EXPECT_FALSE(isDefault(u"Big")); // no declared default: always written
    // A string property with no declared default counts as default while empty.
    EXPECT_TRUE(isDefault(u"Caption"));
    label.FCaption = u"x";
    label.FVisible = true;
    label.FAllowed = {skRect, skCircle};
    EXPECT_FALSE(isDefault(u"Caption"));
    EXPECT_FALSE(isDefault(u"Visible"));
    EXPECT_FALSE(isDefault(u"Allowed"));
}

class TEventSource : public TComponent {
    VGL_CLASS(TEventSource, TComponent)
    explicit TEventSource(TComponent* owner) : TComponent(owner) {}
    TNotifyEvent FOnChange;
};
// EventTypeInfo returns a reference that outlives this block. The test below shows the same name
// gives back the same object, and another name gives a different one.
VGL_DEFINE_CLASS(TEventSource) {
    // The named event type is made in the call: the table must not be left holding a temporary.
    b.Property(u"OnChange", &TEventSource::FOnChange).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}

TEST(Reflection, NamedEventTypesLastAsLongAsTheTables) {
    const PropInfo* p = TEventSource::StaticClassInfo().FindProperty(u"OnChange");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PropType->Kind, tkMethod);
    EXPECT_EQ(p->PropType->Name, u"TNotifyEvent");
    EXPECT_EQ(&EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"), p->PropType);
    EXPECT_NE(&EventTypeInfo<TNotifyEvent>(u"TOtherEvent"), p->PropType);
}

TEST(Reflection, ObjectAndEventProperties) {
    TComponent owner(nullptr);
    auto* a = new TShape(&owner);
    auto* b = new TShape(&owner);
    SetObjectProp(*a, u"Buddy", b);
    EXPECT_EQ(a->FBuddy, b);
    // A published object field reads back as an object variant, and a null object variant clears
    // it.
    EXPECT_EQ(GetPropValue(*a, u"Buddy").AsObject(), b);
    SetPropValue(*a, u"Buddy", Variant::FromObject(nullptr));
    EXPECT_EQ(a->FBuddy, nullptr);
    EXPECT_EQ(GetObjectProp(*a, u"Pen"), &a->FPen);

    TObject* seen = nullptr;
    // Event properties travel as std::any holding a TNotifyEvent. An empty std::any clears the
    // handler and reads back empty.
    SetMethodProp(*a, u"OnClick", std::any(TNotifyEvent([&](TObject* sender) { seen = sender; })));
    ASSERT_TRUE(a->FOnClick);
    a->FOnClick(a);
    EXPECT_EQ(seen, a);
    std::any handler = GetMethodProp(*a, u"OnClick");
    ASSERT_TRUE(handler.has_value());
    SetMethodProp(*b, u"OnClick", handler); // the same handler on another object
    b->FOnClick(b);
    EXPECT_EQ(seen, b);
    SetMethodProp(*a, u"OnClick", std::any());
    EXPECT_FALSE(a->FOnClick);
    EXPECT_FALSE(GetMethodProp(*a, u"OnClick").has_value());
}

TEST(Reflection, MethodsByNameWithVarAndOutParameters) {
    TLabelShape label(nullptr);
    label.FText = u"ab";
    const MethodInfo* m = label.ClassInfo().FindMethod(u"scale");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Params.size(), 4u);
    // The flags follow the declared parameters: int by value gets no flag, int& gets pfVar, Out
    // gets pfOut, and const String& gets pfConst.
    EXPECT_EQ(m->Params[0].Flags, 0u);
    EXPECT_EQ(m->Params[1].Flags, unsigned(pfVar));
    EXPECT_EQ(m->Params[2].Flags, unsigned(pfOut));
    EXPECT_EQ(m->Params[3].Flags, unsigned(pfConst));
    EXPECT_EQ(m->Params[2].ParamType->Name, u"string");
    EXPECT_EQ(m->ResultType->Name, u"Integer");

    std::vector<Variant> args = {Variant(21), Variant(5), Variant(), Variant(u"!")};
    // InvokeMethod writes var and out results back into args and leaves the const argument as it
    // was.
    Variant r = InvokeMethod(label, u"Scale", args);
    EXPECT_EQ(r.AsInteger(), 42);
    EXPECT_EQ(args[1].AsInteger(), 6);
    EXPECT_EQ(args[2].AsString(), u"ab!");
    EXPECT_EQ(args[3].AsString(), u"!");

    std::vector<Variant> fill = {Variant(u"skCircle"), Variant()};
    // Fill returns void, so the result is an empty variant. The created shape comes back in
    // fill[1], and the label owns it.
    EXPECT_TRUE(InvokeMethod(label, u"Fill", fill).IsEmpty());
    auto* created = dynamic_cast<TShape*>(fill[1].AsObject());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->FKind, skCircle);
    EXPECT_EQ(created->Owner(), &label);

    std::vector<Variant> one = {Variant(1)};
    // Too few arguments raises EArgumentException. An unknown method and an unknown enumeration
    // name both raise EPropertyError.
    EXPECT_THROW(InvokeMethod(label, u"Scale", one), EArgumentException);
    EXPECT_THROW(InvokeMethod(label, u"Missing", one), EPropertyError);
    std::vector<Variant> badEnum = {Variant(u"skOval"), Variant()};
    EXPECT_THROW(InvokeMethod(label, u"Fill", badEnum), EPropertyError);
    TShape plain(nullptr);
    EXPECT_THROW(InvokeMethod(plain, u"Scale", args), EPropertyError); // declared on the subclass only
}

// Object references reach typed access (property writes, method arguments) only through a
// checked handle: a number, a freed object or an object of another class is refused cleanly.
String MessageOfCall(const std::function<void()>& call) {
    // Returns the message of a raised Exception, or "<no exception>" when the call returns
    // normally.
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<no exception>";
}

enum class TObjectValueKind { Integer, Int64Address, Text, Freed, WrongClass };

struct TObjectRefusal {
    const char* Name;
    TObjectValueKind Kind;
    const char16_t* Message;
};

class ReflectionObjectRefusal : public ::testing::TestWithParam<TObjectRefusal> {
protected:
    // Buddy is owned by Owner and assigned beforehand, so the test can check that a refused value
    // leaves it in place.
    void SetUp() override {
        Buddy = new TShape(&Owner);
        Label.FBuddy = Buddy;
    }
    /// The row's value; a freed object is made and freed here, so the handle outlives it.
    Variant Value() {
        switch (GetParam().Kind) {
        case TObjectValueKind::Integer:
            return Variant(12345678);
        case TObjectValueKind::Int64Address:
            // The real address of a live TShape, given as a plain Int64, is still refused as not
            // being an object.
            return Variant(std::int64_t(reinterpret_cast<std::intptr_t>(Buddy)));
        case TObjectValueKind::Text:
            return Variant(u"Buddy");
        // The variant is made while the shape lives. Once the shape is deleted, the variant
        // reports it as freed.
        case TObjectValueKind::Freed: {
            auto* gone = new TShape(&Owner);
            Variant freed = Variant::FromObject(gone);
            delete gone;
            return freed;
        }
        case TObjectValueKind::WrongClass:
            return Variant::FromObject(&NotAComponent);
        }
        return Variant();
    }

    TComponent Owner{nullptr};
    TLabelShape Label{nullptr};
    TPersistent NotAComponent;
    TShape* Buddy = nullptr;
};

TEST_P(ReflectionObjectRefusal, InPropertyWritesArgumentsAndTypedAccess) {
    const Variant value = Value();
    const String message = GetParam().Message;
    EXPECT_EQ(MessageOfCall([&] { SetPropValue(Label, u"Buddy", value); }), message);
    EXPECT_EQ(Label.FBuddy, Buddy); // untouched
    std::vector<Variant> args = {value};
    EXPECT_EQ(MessageOfCall([&] { InvokeMethod(Label, u"Befriend", args); }), message);
    // The class-checked AsObject gives the same message as the property write and the method
    // argument.
    EXPECT_EQ(MessageOfCall([&] { (void)value.AsObject(&TComponent::StaticClassInfo()); }), message);
}

const TObjectRefusal kObjectRefusals[] = {
    {"Integer", TObjectValueKind::Integer, u"Could not convert variant of type (Integer) into type (Object)"},
    {"Int64Address", TObjectValueKind::Int64Address, u"Could not convert variant of type (Int64) into type (Object)"},
    {"Text", TObjectValueKind::Text, u"Could not convert variant of type (UnicodeString) into type (Object)"},
    {"Freed", TObjectValueKind::Freed, u"Variant refers to a freed object"},
    {"WrongClass", TObjectValueKind::WrongClass, u"Invalid class typecast: TPersistent is no TComponent"},
};
INSTANTIATE_TEST_SUITE_P(Values, ReflectionObjectRefusal, ::testing::ValuesIn(kObjectRefusals), test::RowName());

TEST(Reflection, ObjectArgumentsOfTheWrongClassAndTheRightOne) {
    TComponent owner(nullptr);
    TLabelShape label(nullptr);
    auto* buddy = new TShape(&owner);
    std::vector<Variant> notAShape = {Variant(u"skCircle"), Variant::FromObject(&owner)};
    // Fill's out parameter is TShape*&, so an owner of class TComponent fails the class check by
    // name.
    EXPECT_EQ(MessageOfCall([&] { InvokeMethod(label, u"Fill", notAShape); }),
              u"Invalid class typecast: TComponent is no TShape");

    std::vector<Variant> ok = {Variant::FromObject(buddy)};
    InvokeMethod(label, u"Befriend", ok);
    EXPECT_EQ(label.FBuddy, buddy);
    // An unassigned variant clears the reference, as a null object does.
    SetPropValue(label, u"Buddy", Unassigned());
    EXPECT_EQ(label.FBuddy, nullptr);
}

TEST(Reflection, ClassRegistryAndFactories) {
    RegisterClasses({&TShape::StaticClassInfo(), &TLabelShape::StaticClassInfo()});
    // Registering the same class again neither raises nor adds a second entry.
    RegisterClass(&TShape::StaticClassInfo()); // again: nothing happens
    // Registered names are looked up without regard to case; GetClass gives null for an unknown
    // name, while FindClass raises.
    EXPECT_EQ(GetClass(u"tlabelshape"), &TLabelShape::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TNoSuchClass"), nullptr);
    try {
        FindClass(u"TNoSuchClass");
        ADD_FAILURE();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TNoSuchClass not found");
    }
    // This class has TShape's name apart from case but is a different class with another parent,
    // so registering it raises EFilerError.
    ClassInfo impostor(u"TSHAPE", &TObject::StaticClassInfo());
    EXPECT_THROW(RegisterClass(&impostor), EFilerError);

    TComponent owner(nullptr);
    // CreateComponent makes the object with the given owner, and the owner keeps it.
    TComponent& made = FindClass(u"TLabelShape")->CreateComponent(owner);
    EXPECT_EQ(made.Owner(), &owner);
    EXPECT_EQ(made.ClassName(), u"TLabelShape");
    EXPECT_FALSE(static_cast<TLabelShape&>(made).FVisible); // the class's own constructor ran
    EXPECT_TRUE(made.InheritsFrom(&TShape::StaticClassInfo()));
    EXPECT_FALSE(made.InheritsFrom(&TPen::StaticClassInfo()));
    std::unique_ptr<TObject> pen = TPen::StaticClassInfo().Create();
    EXPECT_EQ(pen->ClassName(), u"TPen");
    // TPen is not a component, so Create works for it but CreateComponent raises.
    EXPECT_THROW(TPen::StaticClassInfo().CreateComponent(owner), EInvalidOperation);
    // Both classes are unregistered here, and the lookup afterwards shows that the name is gone.
    UnRegisterClass(&TLabelShape::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TLabelShape"), nullptr);
    UnRegisterClass(&TShape::StaticClassInfo());
}

struct TExceptionNameCase {
    const char* Name;
    const char16_t* name;
    const char16_t* parent;
};

class ReflectionExceptionByName : public ::testing::TestWithParam<TExceptionNameCase> {};

TEST_P(ReflectionExceptionByName, HasAStableNameAndParent) {
    const TExceptionNameCase& k = GetParam();
    // Each name must create an exception of exactly that class, with the given message, and that
    // class's parent must be the row's parent.
    std::unique_ptr<Exception> e = CreateException(k.name, u"boom");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ClassName(), k.name);
    EXPECT_EQ(e->ClassType()->Name(), k.name);
    EXPECT_EQ(e->ClassType()->Parent()->Name(), k.parent);
    EXPECT_EQ(e->Message(), u"boom");
}

const TExceptionNameCase kExceptionNameCases[] = {
    {"EConvertError", u"EConvertError", u"Exception"},
    {"EClassNotFound", u"EClassNotFound", u"EFilerError"},
    {"EZeroDivide", u"EZeroDivide", u"EMathError"},
    {"Exception", u"Exception", u"TObject"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReflectionExceptionByName, ::testing::ValuesIn(kExceptionNameCases), test::RowName());

TEST(Reflection, ExceptionsMadeByNameRaiseAsTheirClass) {
    // A registered class that is not an exception, and an unknown name, both give null. The lookup
    // by name ignores case.
    EXPECT_EQ(CreateException(u"TShape", u"x"), nullptr);
    EXPECT_EQ(CreateException(u"ENoSuch", u"x"), nullptr);
    std::unique_ptr<Exception> e = CreateException(u"erangeerror", u"out");
    try {
        // The EIntError handler catches it, so Raise throws the ERangeError as its own class,
        // which descends from EIntError.
        e->Raise();
    } catch (const EIntError& caught) { // thrown as its actual class
        EXPECT_EQ(caught.ClassName(), u"ERangeError");
    }
    EConvertError local(u"x");
    const Exception& base = local;
    EXPECT_EQ(base.ClassName(), u"EConvertError");
    EXPECT_TRUE(base.InheritsFrom(&Exception::StaticClassInfo()));
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

// A band-like class that publishes a property of its own type and one of a descendant's type:
// building its table must not need the tables it is building.
class TBandLike : public TComponent {
    VGL_CLASS(TBandLike, TComponent)
    explicit TBandLike(TComponent* owner) : TComponent(owner) {}
    TBandLike* FNext = nullptr;
    // Declared before TChildLike is defined, so the table for TBandLike names a descendant's type.
    class TChildLike* FChild = nullptr;
};
class TChildLike : public TBandLike {
    VGL_CLASS(TChildLike, TBandLike)
    explicit TChildLike(TComponent* owner) : TBandLike(owner) {}
    int FGap = 0;
};
VGL_DEFINE_CLASS(TBandLike) {
    b.Property(u"Next", &TBandLike::FNext);
    b.Property(u"Child", &TBandLike::FChild);
}
VGL_DEFINE_CLASS(TChildLike) {
    b.Property(u"Gap", &TChildLike::FGap);
}

TEST(Reflection, ClassesMayPublishTheirOwnAndTheirDescendantsTypes) {
    const ClassInfo& band = TBandLike::StaticClassInfo();
    // The two published fields come on top of TComponent's own properties.
    ASSERT_EQ(band.Properties().size(), TComponent::StaticClassInfo().Properties().size() + 2);
    EXPECT_EQ(band.FindProperty(u"Next")->PropType->ClassType, &band);
    const ClassInfo& child = TChildLike::StaticClassInfo();
    EXPECT_EQ(band.FindProperty(u"Child")->PropType->ClassType, &child);
    // The descendant's table is complete and holds its ancestor's properties first.
    EXPECT_EQ(child.Properties().size(), band.Properties().size() + 1);
    EXPECT_NE(child.FindProperty(u"Next"), nullptr);

    TComponent owner(nullptr);
    // CreateComponent returns a reference. The objects belong to owner, so the test never frees
    // them.
    auto& a = static_cast<TBandLike&>(band.CreateComponent(owner));
    auto& c = static_cast<TChildLike&>(child.CreateComponent(owner));
    SetObjectProp(a, u"Child", &c);
    SetObjectProp(c, u"Next", &a);
    EXPECT_EQ(a.FChild, &c);
    EXPECT_EQ(c.FNext, &a);
}

} // namespace
} // namespace vgl
