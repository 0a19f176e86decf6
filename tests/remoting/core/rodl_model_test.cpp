/*
 * Tests the RODL object model. A TRODLLibrary holds entities created through AddNew, and each
 * entity refers to others either by name (data type, ancestor, element type) or by pointer (group,
 * use). The tests cover name normalisation, per-kind indexing and removal, ancestor ordering and
 * cycles, renames and cleanups that follow name references, and copying through Assign. They also
 * check Validate, whose output lines each validation row compares verbatim. Fixture and the Add
 * helpers build the small libraries the cases need.
 */
#include "remoting/core/rodl_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A library of one service "Orders" with an operation Place(In Order: OrderInfo) → Integer.
struct Fixture {
    TRODLLibrary Library;
    TRODLService* Service;
    TRODLOperation* Place;
    TRODLStruct* Order;

    // The parameter's type is set to the text "OrderInfo" before any struct of that name exists.
    // Rename and RemoveUnusedItems later follow that text back to the struct.
    Fixture() {
        Service = Library.AddNew<TRODLService>();
        Service->SetName(u"Orders");
        // Operations go into the service's Default interface, and Add hands back a base pointer,
        // hence the casts.
        Place = static_cast<TRODLOperation*>(Service->Default()->Add());
        Place->SetName(u"Place");
        auto* p = static_cast<TRODLOperationParam*>(Place->Add());
        p->SetName(u"Order");
        p->SetDataType(u"OrderInfo");
        Place->AddResult()->SetDataType(u"Integer");
        Order = Library.AddNew<TRODLStruct>();
        Order->SetName(u"OrderInfo");
        // The struct's only field is given a type but no name, so it keeps whatever default name
        // the model assigns.
        static_cast<TRODLTypedEntity*>(Order->Add())->SetDataType(u"Integer");
    }
};

// SetName trims the blanks and turns the rest into an identifier: in "  9 ab-c  " the leading
// digit gets '_' put before it, and the blank and '-' become '_'. Ancestor and element type are
// only trimmed.
TEST(RODLModelTest, NamesAreIdentifiersAndKindsAreCounted) {
    TRODLLibrary library;
    EXPECT_EQ(library.Name(), u"NewLibrary");
    auto* s = library.AddNew<TRODLStruct>();
    s->SetName(u"  9 ab-c  ");
    EXPECT_EQ(s->Name(), u"_9_ab_c");
    s->SetAncestor(u"  Base-Type ");
    EXPECT_EQ(s->GetAncestor(), u"Base-Type");
    auto* a = library.AddNew<TRODLArray>();
    a->SetElementType(u" Some Type ");
    EXPECT_EQ(a->ElementType(), u"Some Type");

    TRODLLibrary fresh;
    try {
        // Structs(i) counts only the structs of the library, so in an empty library even index 0
        // is out of range and raises.
        fresh.Structs(0);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Invalid index 0");
    }
    auto* array = fresh.AddNew<TRODLArray>();
    auto* structure = fresh.AddNew<TRODLStruct>();
    // Each kind is indexed on its own, so the array added first does not move the struct to index
    // 1.
    EXPECT_EQ(fresh.Structs(0), structure);
    EXPECT_EQ(fresh.Arrays(0), array);
    EXPECT_EQ(fresh.StructCount(), 1);
    fresh.Remove(array);
    EXPECT_EQ(fresh.ArrayCount(), 0);
    EXPECT_THROW(fresh.Arrays(0), EROException);
    try {
        // A struct accepts only TRODLTypedEntity items; any other kind raises, and the message
        // names both types.
        structure->Add(std::make_unique<TRODLEnumValue>());
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Invalid type \"TRODLEnumValue. Expected \"TRODLTypedEntity\"\"");
    }
}

TEST(RODLModelTest, ItemsNamesResultsAndCodeBodies) {
    TRODLStruct s;
    s.Add()->SetName(u"Field");
    s.Add()->SetName(u"Field1");
    // Field and Field1 are taken, so UniqueName appends 2. A name not in use comes back unchanged,
    // and ItemByName ignores case.
    EXPECT_EQ(s.UniqueName(u"Field"), u"Field2");
    EXPECT_EQ(s.UniqueName(u"Other"), u"Other");
    EXPECT_EQ(s.ItemByName(u"FIELD1"), s.Items(1));

    TRODLOperation op;
    TRODLOperationParam* result = op.AddResult();
    // A second AddResult returns the existing result parameter, which is named "Result".
    EXPECT_EQ(op.AddResult(), result);
    EXPECT_EQ(result->Name(), u"Result");
    auto extra = std::make_unique<TRODLOperationParam>();
    extra->SetFlag(fResult);
    try {
        // A parameter flagged fResult is refused by Add; results enter only through AddResult.
        op.Add(std::move(extra));
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Cannot add Result parameter to collection. Use AddResult instead");
    }
    EXPECT_THROW(op.GetParameter(u"Missing"), EROUnknownItem);
    const String pascal = u"begin end;";
    const String cs = u"{ }";
    // Code bodies are stored by language in lower case. Index 0 is "cs" although Pascal was added
    // first, so the list is not kept in insertion order. Passing nullptr removes a body, and
    // lookups ignore case.
    op.SetCodeBodyAsString(u"Pascal", &pascal);
    op.SetCodeBodyAsString(u"CS", &cs);
    ASSERT_EQ(op.CodeBodyCount(), 2);
    EXPECT_EQ(op.CodeBodyLanguages(0), u"cs");
    op.SetCodeBodyAsString(op.CodeBodyLanguages(0), nullptr);
    EXPECT_EQ(op.CodeBodyCount(), 1);
    EXPECT_EQ(op.GetCodeBody(u"PASCAL")->Get(0), u"begin end;");

    TRODLOperationParam p;
    // The flag text is matched without case, and the "IN/OUT" spelling is accepted. Unknown text
    // such as "both" raises.
    p.SetFlagAsString(u"IN/OUT");
    EXPECT_EQ(p.Flag(), fInOut);
    EXPECT_THROW(p.SetFlagAsString(u"both"), EROException);
    // Only fIn and fInOut count as input flags.
    EXPECT_TRUE(IsInputParamFlag(fIn));
    EXPECT_TRUE(IsInputParamFlag(fInOut));
    EXPECT_FALSE(IsInputParamFlag(fOut));
    EXPECT_FALSE(IsInputParamFlag(fResult));
}

TEST(RODLModelTest, MarshalingOrderIncludesAncestors) {
    TRODLLibrary library;
    auto* base = library.AddNew<TRODLStruct>();
    base->SetName(u"Base");
    base->Add()->SetName(u"m");
    auto* derived = library.AddNew<TRODLStruct>();
    derived->SetName(u"Derived");
    derived->SetAncestor(u"Base");
    derived->Add()->SetName(u"z");
    derived->Add()->SetName(u"a");
    // With ancestors included, Base's "m" joins "z" and "a", and the list comes back sorted as
    // "a,m,z". Without ancestors only "a,z" is returned.
    std::unique_ptr<TStringList> order = derived->CalcItemsMarshalingOrder(true);
    EXPECT_EQ(order->CommaText(), u"a,m,z");
    EXPECT_EQ(derived->CalcItemsMarshalingOrder(false)->CommaText(), u"a,z");
    // Making Base derive from Derived turns the ancestor walk into a loop, and CalcItems raises
    // EROCircularReference.
    base->SetAncestor(u"Derived");
    EXPECT_THROW(derived->CalcItems(true, false), EROCircularReference);
}

TEST(RODLModelTest, AncestryOrderPutsAncestorsFirst) {
    TRODLLibrary library;
    auto* child = library.AddNew<TRODLService>();
    child->SetName(u"Child");
    child->SetAncestor(u"Parent");
    auto* parent = library.AddNew<TRODLService>();
    parent->SetName(u"Parent");
    // CalcServiceOrder puts each ancestor before its descendants, even though Parent was added
    // after Child. A cycle raises, and the message lists the entities involved.
    EXPECT_EQ(library.CalcServiceOrder(), (std::vector<TRODLBaseService*>{parent, child}));
    parent->SetAncestor(u"Child");
    try {
        library.CalcServiceOrder();
        FAIL();
    } catch (const EROException& e) {
        EXPECT_TRUE(e.Message().starts_with(u"Invalid or recursive inheritance for the following entities: "));
    }
    // Operations are found through the ancestors' default interfaces.
    parent->SetAncestor(u"");
    static_cast<TRODLOperation*>(parent->Default()->Add())->SetName(u"Ping");
    // With true the search also covers the ancestors' Default interfaces; with false only the
    // child's own interface is searched, and it is empty. GetOperationsList likewise includes
    // Parent's one operation.
    EXPECT_EQ(child->Default()->FindOperation(u"ping", true), parent->Default()->Items(0));
    EXPECT_EQ(child->Default()->FindOperation(u"ping", false), nullptr);
    std::vector<TRODLOperation*> ops;
    child->Default()->GetOperationsList(ops);
    EXPECT_EQ(ops.size(), 1u);
}

struct TSimpleTypeCase {
    const char* Name;
    const char16_t* type;
    bool valid;
};

class RODLModelSimpleTypes : public ::testing::TestWithParam<TSimpleTypeCase> {};

TEST_P(RODLModelSimpleTypes, InAnyCase) {
    const TSimpleTypeCase& c = GetParam();
    EXPECT_EQ(TRODLLibrary::IsValidSimpleType(c.type), c.valid) << StringToUtf8(c.type);
}

const TSimpleTypeCase kSimpleTypeCases[] = {
    {"IntegerInSmallLetters", u"integer", true}, {"XsDateTimeInCapitals", u"XSDATETIME", true},
    {"Utf8String", u"Utf8String", true},         {"Unknown", u"???", true},
    {"StringIsNoSimpleType", u"String", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, RODLModelSimpleTypes, ::testing::ValuesIn(kSimpleTypeCases), test::RowName());

TEST(RODLModelTest, GroupsAndUsesUnlinkBothWays) {
    TRODLLibrary library;
    auto* outer = library.AddNew<TRODLGroup>();
    auto* inner = library.AddNew<TRODLGroup>();
    inner->SetGroupUnder(outer);
    auto* s = library.AddNew<TRODLStruct>();
    s->SetGroupUnder(inner);
    TRODLEntity* field = s->Add();
    field->SetGroupUnder(inner);
    // Removing a group refiles its subgroups and entities under the removed group's own group.
    // Here the struct and its field both move from inner to outer, which then has two members.
    library.Remove(inner);
    EXPECT_EQ(s->GroupUnder(), outer);
    EXPECT_EQ(field->GroupUnder(), outer);
    EXPECT_EQ(outer->Members().size(), 2u);

    // Circular group filings end: the removed group's group never ends up filed under itself,
    // and a copy takes the group's own data only.
    auto* a = library.AddNew<TRODLGroup>();
    auto* b = library.AddNew<TRODLGroup>();
    a->SetGroupUnder(b);
    b->SetGroupUnder(a);
    TRODLStruct copy;
    // The copy's group carries b's name but has no group of its own, so the a–b loop is not
    // carried into the copy.
    copy.Assign(*a);
    EXPECT_EQ(copy.GroupUnder()->Name(), b->Name());
    EXPECT_EQ(copy.GroupUnder()->GroupUnder(), nullptr);
    // Removing a clears b's link to a; b is not refiled under a's own group, which would be b
    // itself.
    library.Remove(a);
    EXPECT_EQ(b->GroupUnder(), nullptr);

    auto* use = library.AddNew<TRODLUse>();
    auto* other = library.AddNew<TRODLUse>();
    auto* onlyHere = library.AddNew<TRODLEnum>();
    onlyHere->SetLocatedInRodlUse(use);
    auto* shared = library.AddNew<TRODLArray>();
    shared->SetLocatedInRodlUse(use);
    shared->SetLocatedInRodlUse(other);
    shared->SetLocatedInRodlUse(other); // never twice
    EXPECT_EQ(shared->InUseCount(), 2);
    // Removing a use deletes the entities located only in it, here the enum. An entity also
    // located elsewhere loses just that use, and removing the entity later takes it out of the
    // other use's count.
    library.Remove(use);
    EXPECT_EQ(library.EnumCount(), 0);
    ASSERT_EQ(library.ArrayCount(), 1);
    EXPECT_EQ(shared->InUseCount(), 1);
    EXPECT_EQ(other->Count(), 1);
    library.Remove(shared);
    EXPECT_EQ(other->Count(), 0);
}

TEST(RODLModelTest, RenameUpdatesEveryReference) {
    Fixture f;
    auto* list = f.Library.AddNew<TRODLArray>();
    list->SetName(u"OrderList");
    list->SetElementType(u"OrderInfo");
    // A name is refused if it already exists in any letter case, if it is a simple type name, or
    // if it is empty.
    EXPECT_FALSE(f.Library.CheckForUsableName(u"orders"));
    EXPECT_FALSE(f.Library.CheckForUsableName(u"Integer"));
    EXPECT_FALSE(f.Library.CheckForUsableName(u""));
    EXPECT_TRUE(f.Library.CheckForUsableName(u"Purchase"));
    // Rename follows every reference by name, here a parameter's data type and an array's element
    // type. Renaming onto a name already in use raises, and the message names both; a null entity
    // also raises.
    f.Library.Rename(f.Order, u"Purchase");
    EXPECT_EQ(f.Place->Items(0)->DataType(), u"Purchase");
    EXPECT_EQ(list->ElementType(), u"Purchase");
    try {
        f.Library.Rename(f.Order, u"Orders");
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Purchase item cannot be renamed to Orders.");
    }
    EXPECT_THROW(f.Library.Rename(nullptr, u"X"), EROException);
}

TEST(RODLModelTest, RemoveUnusedItemsKeepsWhatServicesNeed) {
    Fixture f;
    auto* address = f.Library.AddNew<TRODLStruct>();
    address->SetName(u"Address");
    static_cast<TRODLTypedEntity*>(f.Order->Add())->SetDataType(u"Address");
    auto* unused = f.Library.AddNew<TRODLEnum>();
    unused->SetName(u"Unused");
    auto* cyclic = f.Library.AddNew<TRODLStruct>();
    cyclic->SetName(u"Cyclic");
    static_cast<TRODLTypedEntity*>(cyclic->Add())->SetDataType(u"Cyclic");
    // What the services reach is kept: OrderInfo through Place's parameter, and Address through
    // OrderInfo's new field. Unused and Cyclic are removed; Cyclic refers only to itself, so that
    // self-reference does not keep it.
    f.Library.RemoveUnusedItems();
    EXPECT_NE(f.Library.FindStruct(u"OrderInfo"), nullptr);
    EXPECT_NE(f.Library.FindStruct(u"Address"), nullptr);
    EXPECT_EQ(f.Library.FindEnum(u"Unused"), nullptr);
    EXPECT_EQ(f.Library.FindStruct(u"Cyclic"), nullptr);
}

TEST(RODLModelTest, ClearDuplicatesKeepsTheLastOccurrence) {
    TRODLLibrary library;
    auto* first = library.AddNew<TRODLStruct>();
    auto* second = library.AddNew<TRODLStruct>();
    // Two entities with the same UID count as duplicates, and ClearDuplicates keeps the one added
    // later.
    second->SetUID(first->UID());
    library.ClearDuplicates();
    ASSERT_EQ(library.StructCount(), 1);
    EXPECT_EQ(library.Structs(0), second);
}

TEST(RODLModelTest, AssignCopiesGroupsAndUses) {
    TRODLLibrary library;
    auto* group = library.AddNew<TRODLGroup>();
    group->SetName(u"G");
    auto* use = library.AddNew<TRODLUse>();
    auto* source = library.AddNew<TRODLStruct>();
    source->SetName(u"S");
    source->SetGroupUnder(group);
    source->SetLocatedInRodlUse(use);
    source->Add()->SetName(u"F");
    source->Attributes().Add(u"ns=urn:x");
    TRODLStruct copy;
    // Assign copies the name, the items and the attributes, and attribute lookup ignores case. The
    // copy gets a distinct group object with the same name, but shares the same use, which then
    // counts the copy as its second member.
    copy.Assign(*source);
    EXPECT_EQ(copy.Name(), u"S");
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.AttributeValue(u"NS"), u"urn:x");
    ASSERT_NE(copy.GroupUnder(), nullptr);
    EXPECT_NE(copy.GroupUnder(), group);
    EXPECT_EQ(copy.GroupUnder()->Name(), u"G");
    EXPECT_EQ(copy.LocatedInRodlUse(), use);
    EXPECT_EQ(use->Count(), 2);
}

TRODLService* AddService(TRODLLibrary& l, const String& name) {
    auto* s = l.AddNew<TRODLService>();
    s->SetName(name);
    return s;
}

// Works for any service kind through its Default interface, and returns the operation so that rows
// can give it parameters, a result or a UID.
TRODLOperation* AddOperation(TRODLBaseService* s, const String& name) {
    auto* o = static_cast<TRODLOperation*>(s->Default()->Add());
    o->SetName(name);
    return o;
}

/// A structure with one field of the given type, or none when the type is empty.
TRODLStruct* AddStructure(TRODLLibrary& l, const String& name, const String& fieldType) {
    auto* s = l.AddNew<TRODLStruct>();
    s->SetName(name);
    if (!fieldType.empty())
        static_cast<TRODLTypedEntity*>(s->Add())->SetDataType(fieldType);
    return s;
}

// One validation row: a builder for the library and the exact Validate lines expected, in order.
// An empty list means nothing is reported.
struct TValidationCase {
    const char* Name;
    std::function<void(TRODLLibrary&)> build;
    std::vector<String> expected;
};

class RODLModelValidation : public ::testing::TestWithParam<TValidationCase> {};

TEST_P(RODLModelValidation, ReportsEveryFault) {
    const TValidationCase& c = GetParam();
    TRODLLibrary library;
    c.build(library);
    // Each line joins three fields with '|': a leading number, the path of the item reported, and
    // the text. For example, "3|T|Empty item is detected" reports struct T.
    TRODLMessageList messages;
    library.Validate(messages);
    EXPECT_EQ(messages.Lines, c.expected);
}

// Paths take several forms: a service or struct name, Owner.Item, Library.Name for duplicates, or
// "T & T.Field1" for a struct that contains itself. Items left unnamed get default names such as
// Field1 and Param1, which is why the NoDataType row reports "Ping.Param1".
const TValidationCase kValidationCases[] = {
    {"Clean", [](TRODLLibrary& l) { AddOperation(AddService(l, u"S"), u"Ping"); }, {}},
    {"NoName", [](TRODLLibrary& l) { AddOperation(AddService(l, u""), u"Ping"); }, {u"3||No Name specified"}},
    {"EmptyField",
     [](TRODLLibrary& l) { AddStructure(l, u"T", u"Integer")->Items(0)->SetName(u""); },
     {u"3|T|Empty item is detected"}},
    {"EmptyParam",
     [](TRODLLibrary& l) {
         auto* p = static_cast<TRODLOperationParam*>(AddOperation(AddService(l, u"S"), u"Ping")->Add());
         p->SetName(u"");
         p->SetDataType(u"Integer");
     },
     {u"3|S.Ping|Empty param is detected"}},
    {"NoUid",
     [](TRODLLibrary& l) { AddOperation(AddService(l, u"S"), u"Ping")->SetUID(TGUID{}); },
     {u"2|Ping|No UID specified"}},
    {"Duplicate",
     [](TRODLLibrary& l) {
         // The names differ only in case, and only the second struct is reported as a duplicate.
         AddStructure(l, u"T", u"Integer");
         AddStructure(l, u"t", u"Integer");
     },
     {u"3|NewLibrary.t|Duplicate name."}},
    {"NoDataType",
     [](TRODLLibrary& l) { static_cast<TRODLOperationParam*>(AddOperation(AddService(l, u"S"), u"Ping")->Add()); },
     {u"3|Ping.Param1|No data type specified."}},
    {"BadDataType",
     [](TRODLLibrary& l) { AddStructure(l, u"T", u"Nothing"); },
     {u"3|T.Field1|Invalid or undefined data type \"Nothing\"."}},
    {"RecursiveStruct",
     [](TRODLLibrary& l) { AddStructure(l, u"T", u"T"); },
     {u"2|T & T.Field1|Struct contains itself recursively."}},
    {"Array",
     [](TRODLLibrary& l) {
         // A has no element type at all and B has one that is undefined, so two separate lines are
         // expected in creation order.
         auto* a = l.AddNew<TRODLArray>();
         a->SetName(u"A");
         auto* b = l.AddNew<TRODLArray>();
         b->SetName(u"B");
         b->SetElementType(u"Nothing");
     },
     {u"3|A|No data type specified.", u"3|B|Invalid or undefined data type \"Nothing\"."}},
    {"EmptyStruct",
     [](TRODLLibrary& l) { AddStructure(l, u"T", u""); },
     {u"2|T|Struct does not contain any elements."}},
    {"BadAncestor",
     [](TRODLLibrary& l) { AddStructure(l, u"T", u"Integer")->SetAncestor(u"Nothing"); },
     {u"3|T|Invalid or undefined ancestor type \"Nothing\"."}},
    {"CircularAncestors",
     [](TRODLLibrary& l) {
         // Each struct of the loop is reported under its own name, with the partner named second.
         AddStructure(l, u"A", u"Integer")->SetAncestor(u"B");
         AddStructure(l, u"B", u"Integer")->SetAncestor(u"A");
     },
     {u"3|A|Circular reference detected between A and B", u"3|B|Circular reference detected between B and A"}},
    {"InheritedName",
     [](TRODLLibrary& l) {
         // Both structs get a field with the default name Field1, so Derived's field clashes with
         // the one it inherits from Base.
         AddStructure(l, u"Base", u"Integer");
         AddStructure(l, u"Derived", u"Integer")->SetAncestor(u"Base");
     },
     {u"3|Derived.Field1|An item named \"Field1\" already exists in ancestor \"Base\"."}},
    {"EmptyEnum",
     [](TRODLLibrary& l) { l.AddNew<TRODLEnum>()->SetName(u"E"); },
     {u"3|E|Enum does not contain any values."}},
    {"EmptyInterface",
     [](TRODLLibrary& l) { AddService(l, u"S"); },
     {u"2|S.Default|Service interface does not contain any elements."}},
    {"ServiceAncestor",
     [](TRODLLibrary& l) {
         auto* s = AddService(l, u"S");
         AddOperation(s, u"Ping");
         s->SetAncestor(u"Nothing");
     },
     {u"3|S|Invalid or undefined ancestor type \"Nothing\"."}},
    {"BadResult",
     [](TRODLLibrary& l) { AddOperation(AddService(l, u"S"), u"Ping")->AddResult()->SetDataType(u"Nothing"); },
     {u"3|Ping|Invalid or undefined data type \"Nothing\"."}},
    {"ExceptionAncestor",
     [](TRODLLibrary& l) {
         // The ancestor named here exists, but as a struct, and the exception's ancestor is still
         // reported as invalid.
         auto* e = l.AddNew<TRODLException>();
         e->SetName(u"EFault");
         e->SetAncestor(u"OrderInfo");
         AddStructure(l, u"OrderInfo", u"Integer");
     },
     {u"3|EFault|Invalid or undefined ancestor type \"OrderInfo\"."}},
    {"MissingUseFile",
     [](TRODLLibrary& l) {
         auto* u = l.AddNew<TRODLUse>();
         u->SetName(u"U");
         // The path does not exist, and the line is filed under the file's bare name, not under
         // the use's name "U".
         u->RodlFile = u"/nonexistent/folder/Base.rodl";
     },
     {u"2|Base.rodl|The referenced RODL file \"/nonexistent/folder/Base.rodl\" could not be found."}},
};
INSTANTIATE_TEST_SUITE_P(Rows, RODLModelValidation, ::testing::ValuesIn(kValidationCases), test::RowName());

} // namespace
} // namespace vgl
