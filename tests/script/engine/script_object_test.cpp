/*
 * Tests the script object model: named entries and how they are found, removed and cleared by
 * owner tag, enum, constant and method registration, typed writes, full type names and class
 * items. Many cases are rows run through parameterized suites named by test::RowName. Two
 * randomized tests check the script's index against a reference list kept sorted by folded name,
 * with equal names newest first. Two more check that entries added while modules register, or
 * before they are made, end up as entering them one by one would. The global CurrentScenario
 * carries a scenario into a module factory; it is set only while that factory sits in the module
 * list.
 */
#include "script/engine/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/script_tools.h"
#include "tests/script/engine/support/script_test_helpers.h"
#include "tests/support/rows.h"

namespace vgl {

// Host classes for the class items: a base and a descendant.
class TScriptHostBase : public TComponent {
    // Registered with TComponent as its ancestor in ClassItems; its methods and default property
    // are what the derived class finds through the parent script.
    VGL_CLASS(TScriptHostBase, TComponent)
    explicit TScriptHostBase(TComponent* owner) : TComponent(owner) {}
};
// Registered in a child script whose parent holds the base's class item, so members it lacks are
// looked up in the base.
class TScriptHostDerived : public TScriptHostBase {
    VGL_CLASS(TScriptHostDerived, TScriptHostBase)
    explicit TScriptHostDerived(TComponent* owner) : TScriptHostBase(owner) {}
};
VGL_DEFINE_CLASS(TScriptHostBase) {}
VGL_DEFINE_CLASS(TScriptHostDerived) {}

namespace {

using test::TypedScript;

// Find also searches the parent scripts. An unknown name gives Unassigned, so a missing entry
// compares unequal to any value a test expects.
Variant ValueOf(TfsScript& s, StringView name) {
    TfsCustomVariable* v = s.Find(name);
    return v ? v->GetValue() : Unassigned();
}

// One row of the container table. Name becomes the test's suffix, and Run holds the whole body
// with its own expectations.
struct TContainerCase {
    const char* Name;
    std::function<void()> Run;
};

const TContainerCase kContainerCases[] = {
    {"NamesDifferingInCaseTheNewestWins",
     [] {
         TfsScript s(nullptr);
         auto* older = s.Add(u"Alpha", std::make_unique<TfsVariable>(u"Alpha", fvtInt, u"Integer"));
         auto* newer = s.Add(u"ALPHA", std::make_unique<TfsVariable>(u"ALPHA", fvtInt, u"Integer"));
         // Both names fold to "alpha", so a lookup in any case returns the entry added last.
         EXPECT_EQ(s.FindLocal(u"alpha"), newer);
         EXPECT_EQ(s.FindLocal(u"Alpha"), newer);
         s.Remove(newer); // freed; the older one shows again
         EXPECT_EQ(s.FindLocal(u"ALPHA"), older);
     }},
    {"UnnamedEntriesSortFirstAndAreNeverFound",
     [] {
         TfsScript s(nullptr);
         s.AddVariable(u"a", u"Variant", 1);
         // The entry under an empty name sorts before "a", so it is item 0, yet FindLocal with an
         // empty name still returns null.
         s.Add(String(), std::make_unique<TfsRTTIModule>(&s));
         EXPECT_TRUE(dynamic_cast<TfsRTTIModule*>(s.GetItem(0)));
         EXPECT_EQ(s.FindLocal(u""), nullptr);
     }},
    {"LookupThroughTheParent",
     [] {
         TfsScript parent(nullptr), child(nullptr);
         child.Parent = &parent;
         parent.AddVariable(u"a", u"Variant", 1);
         parent.AddVariable(u"b", u"Variant", 2);
         child.AddVariable(u"b", u"Variant", 4); // found in the parent: nothing added
         // Add does not consult the parent, so the child gets its own "b", and lookups in the
         // child see 3 rather than the parent's 2.
         child.Add(u"b", std::make_unique<TfsVariable>(u"b", fvtVariant, u"Variant"))->SetValue(3);
         EXPECT_EQ(ValueOf(child, u"a"), Variant(1));
         EXPECT_EQ(ValueOf(child, u"B"), Variant(3));
         // FindLocal stays in this script; "a" lives only in the parent.
         EXPECT_EQ(child.FindLocal(u"a"), nullptr);
         EXPECT_EQ(parent.Find(u"c"), nullptr);
     }},
    {"ClearKeepsModulesAndModuleItems",
     [] {
         TfsScript s(nullptr);
         // Entries added under fsRTTIOwner count as module items and survive Clear. With the
         // module added below, that makes the Count of 2 after Clear.
         s.AddedBy = fsRTTIOwner;
         s.AddVariable(u"kept", u"Variant", 1);
         s.AddedBy = fsNoOwner;
         s.Add(String(), std::make_unique<TfsRTTIModule>(&s));
         s.AddVariable(u"parsed", u"Variant", 2);
         s.Statement().Add(std::make_unique<TfsStatement>(&s));
         // UnitLines, ErrorMsg and ErrorPos are filled so the test can see Clear empty them.
         s.UnitLines[u""] = {1, 2};
         s.ErrorMsg = u"x";
         s.ErrorPos = u"1:1";
         s.Clear();
         EXPECT_NE(s.Find(u"kept"), nullptr);
         EXPECT_EQ(s.Find(u"parsed"), nullptr);
         EXPECT_EQ(s.Count(), 2);
         EXPECT_EQ(s.Statement().Count(), 0);
         EXPECT_TRUE(s.UnitLines.empty());
         EXPECT_EQ(s.ErrorMsg, u"");
         EXPECT_EQ(s.ErrorPos, u"");
     }},
    {"ClearItemsXFreesXsItemsAndTheProgramOnly",
     [] {
         TfsScript s(nullptr);
         int x = 0, y = 0;
         // fsOwnerTag turns an address into a tag; x and y only provide two distinct tags.
         s.AddedBy = fsOwnerTag(&x);
         s.AddVariable(u"x1", u"Variant", 1);
         s.AddVariable(u"x2", u"Variant", 1);
         s.AddedBy = fsOwnerTag(&y);
         s.AddVariable(u"y1", u"Variant", 1);
         s.AddedBy = fsNoOwner;
         s.AddVariable(u"p", u"Variant", 1);
         s.Statement().Add(std::make_unique<TfsStatement>(&s));
         s.ErrorMsg = u"kept";
         // Unlike Clear, ClearItems keeps ErrorMsg. It removes only the entries tagged with x and
         // empties the statement list, while y1 and the untagged p stay.
         s.ClearItems(fsOwnerTag(&x));
         EXPECT_EQ(s.Find(u"x1"), nullptr);
         EXPECT_EQ(s.Find(u"x2"), nullptr);
         EXPECT_NE(s.Find(u"y1"), nullptr);
         EXPECT_NE(s.Find(u"p"), nullptr);
         EXPECT_EQ(s.Statement().Count(), 0);
         EXPECT_EQ(s.ErrorMsg, u"kept");
     }},
    {"AddEnumNumbers012AndAddEnumSet124",
     [] {
         TfsScript s(nullptr);
         // The uneven spaces around the commas check that member names are trimmed. Enum members
         // count 0, 1, 2, while set members take powers of two: 1, 2, 4.
         s.AddEnum(u"TAlign", u"alNone, alTop ,alClient");
         s.AddEnumSet(u"TAligns", u"asNone, asTop ,asClient");
         const std::pair<const char16_t*, int> expected[] = {{u"alNone", 0}, {u"alTop", 1}, {u"alClient", 2},
                                                             {u"asNone", 1}, {u"asTop", 2}, {u"asClient", 4}};
         for (const auto& [name, value] : expected) {
             TfsCustomVariable* v = s.Find(name);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(v->GetValue(), Variant(value));
             EXPECT_EQ(v->Typ, fvtEnum);
             EXPECT_TRUE(v->IsReadOnly);
             // A write to a read-only member is ignored without an exception; the value read back
             // is unchanged.
             v->SetValue(9);
             EXPECT_EQ(v->GetValue(), Variant(value));
         }
         EXPECT_EQ(s.Find(u"alTop")->TypeName, u"TAlign");
         // The enum's type name is itself an entry of kind fvtEnum.
         EXPECT_EQ(s.Find(u"TAlign")->Typ, fvtEnum);
     }},
    {"AddVariableOnAnExistingNameKeepsItsValueVariablesCreatesVariants",
     [] {
         TypedScript s;
         s.AddVariable(u"v", u"Integer", 1);
         // "V" folds to the existing "v", so nothing is added: the Integer entry and its value 1
         // stay.
         s.AddVariable(u"V", u"String", u"other");
         EXPECT_EQ(s.GetVariables(u"v"), Variant(1));
         // The entry is still typed Integer, so the text "7" is stored as varInteger 7.
         s.SetVariables(u"v", u"7"); // typed write converts
         EXPECT_EQ(VarType(s.GetVariables(u"v")), varInteger);
         EXPECT_EQ(s.GetVariables(u"v"), Variant(7));
         // Writing to an unknown name creates a Variant entry, while reading an unknown name gives
         // Null.
         s.SetVariables(u"fresh", u"text");
         EXPECT_EQ(s.Find(u"fresh")->TypeName, u"Variant");
         EXPECT_EQ(s.Find(u"fresh")->Typ, fvtVariant);
         EXPECT_TRUE(VarIsNull(s.GetVariables(u"unknown")));
     }},
    {"AddConstInteger42StoresAndRefusesWrites",
     [] {
         TypedScript s;
         // The value arrives as text and goes through the Integer type, so 42 is stored as
         // varInteger. Later writes and a second AddConst under the same name leave it.
         s.AddConst(u"c", u"Integer", u"42");
         TfsCustomVariable* c = s.Find(u"c");
         EXPECT_EQ(VarType(c->GetValue()), varInteger);
         EXPECT_EQ(c->GetValue(), Variant(42));
         s.SetVariables(u"c", 5);
         EXPECT_EQ(c->GetValue(), Variant(42));
         s.AddConst(u"c", u"Integer", 1); // existing name: nothing
         EXPECT_EQ(s.Find(u"c")->GetValue(), Variant(42));
     }},
    {"OnGetVarValueReturningNullOr5",
     [] {
         TypedScript s;
         Variant answer = Null();
         // Each GetVariables call asks this hook with the name, the kind and the stored value. A
         // Null answer lets the stored 3 through, while 5 replaces what is read but is not written
         // back, as PValue shows.
         s.OnGetVarValue = [&](const String& name, TfsVarType typ, Variant& old) {
             EXPECT_EQ(name, u"v");
             EXPECT_EQ(typ, fvtInt);
             EXPECT_EQ(old, Variant(3));
             return answer;
         };
         s.AddVariable(u"v", u"Integer", 3);
         EXPECT_EQ(s.GetVariables(u"v"), Variant(3));
         answer = 5;
         EXPECT_EQ(s.GetVariables(u"v"), Variant(5));
         EXPECT_EQ(*s.Find(u"v")->PValue(), Variant(3));
     }},
    {"AddMethodWithAnEmptyDescriptionTakesTheName",
     [] {
         TypedScript s;
         // The description is left empty, so the declared name "Copy" is used. The lookup by
         // "copy" succeeds because names fold case. Three parameters give Count 3 and a VarArray
         // running from 0 to 2.
         s.AddMethod(u"function Copy(s: String; from, count: Integer): String", TfsCallMethodEvent(), u"ctString");
         auto* m = dynamic_cast<TfsMethodHelper*>(s.Find(u"copy"));
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->Description, u"Copy");
         EXPECT_EQ(m->Category, u"ctString");
         EXPECT_EQ(m->Count(), 3);
         EXPECT_TRUE(m->IsReadOnly);
         EXPECT_EQ(VarArrayHighBound(m->VarArray, 1), 2);
     }},
};

// Each row's Run lambda is the whole test; the fixture only carries the row.
class ScriptObjectContainer : public ::testing::TestWithParam<TContainerCase> {};

TEST_P(ScriptObjectContainer, Behaves) {
    const TContainerCase& c = GetParam();
    c.Run();
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptObjectContainer, ::testing::ValuesIn(kContainerCases), test::RowName());

TEST(ScriptObjectModel, IndexAfterMixedAddsAndRemovalsMatchesASortedList) {
    // The index keeps entries in reused slots and orders slot numbers; after every step it must
    // read like a plain list kept sorted by name (ASCII case folded), equal names newest first.
    struct Ref {
        // A reference row: the name as entered, the item Add returned, and the AddedBy tag it was
        // added under, which is what RemoveItems matches.
        String Name;
        TObject* Item;
        TfsOwnerTag Owner;
    };
    // Lowers ASCII A to Z only, by adding 32 ('A' is 65, 'a' is 97). The names used here are all
    // ASCII, so this fold agrees with the index for them.
    const auto folded = [](StringView n) {
        String f(n);
        for (Char& c : f)
            if (c >= u'A' && c <= u'Z')
                c = Char(c + 32);
        return f;
    };
    std::vector<Ref> ref;
    TfsScript s(nullptr);
    // Two tags, so RemoveItems drops a random part of the entries rather than all of them.
    const TfsOwnerTag owners[] = {fsOwnerTag(&ref), fsOwnerTag(&s)};
    const char16_t* names[] = {u"", u"a", u"A", u"ab", u"aB", u"b", u"B", u"ba", u"_x", u"c"};
    std::mt19937 random(53);
    for (int step = 0; step < 600; ++step) {
        const unsigned op = random() % 10;
        // 6 in 10 steps add, 3 remove one entry and 1 removes by owner; an empty reference forces
        // an add.
        if (op < 6 || ref.empty()) {
            const String name = names[random() % std::size(names)];
            s.AddedBy = owners[random() % 2];
            TObject* item = s.Add(name, std::make_unique<TfsVariable>(name, fvtInt, u"Integer"));
            // Inserting before the first entry whose folded name is not less puts the newest first
            // among equals: with "a" held, adding "A" goes in front of it.
            const auto at =
                std::find_if(ref.begin(), ref.end(), [&](const Ref& r) { return folded(r.Name) >= folded(name); });
            ref.insert(at, Ref{name, item, s.AddedBy});
        } else if (op < 9) {
            const size_t i = random() % ref.size();
            // Remove hands ownership back; reset frees the item at once.
            s.Remove(ref[i].Item).reset();
            ref.erase(ref.begin() + std::ptrdiff_t(i));
        } else {
            const TfsOwnerTag owner = owners[random() % 2];
            s.RemoveItems(owner);
            std::erase_if(ref, [&](const Ref& r) { return r.Owner == owner; });
        }
        ASSERT_EQ(s.Count(), int(ref.size())) << "step " << step;
        for (size_t i = 0; i < ref.size(); ++i) {
            ASSERT_EQ(s.GetItem(int(i)), ref[i].Item) << "step " << step << ", entry " << i;
            ASSERT_EQ(s.GetItemName(int(i)), ref[i].Name);
        }
        // The expected hit is the first equal-folded row in the reference, which is the newest
        // entry under that name.
        for (const char16_t* name : names) {
            const auto first =
                std::find_if(ref.begin(), ref.end(), [&](const Ref& r) { return folded(r.Name) == folded(name); });
            EXPECT_EQ(s.FindLocal(name), first == ref.end() ? nullptr : first->Item) << "step " << step;
        }
    }
}

struct RegistrationScenario;
// Set only while ScenarioModule sits in the module list, so the factory can reach the scenario it
// is to run.
RegistrationScenario* CurrentScenario = nullptr;

// A seeded sequence of entries, look-ups, removals and reads of the count, run by a registration
// module of the next test (while the modules register) and directly on a script (outside any
// registration). What the look-ups found is logged.
struct RegistrationScenario {
    // Seed fixes the sequence of steps, so two runs with equal seeds do the same adds, removals
    // and look-ups.
    unsigned Seed = 0;
    std::vector<std::string> Log;

    void Run(TfsScript& s) {
        // Case pairs, non-ASCII letters that fold onto ASCII ones, prefixes and names like
        // IntToStr and True that registered modules may also hold.
        static const char16_t* const names[] = {u"",         u"a",    u"A",      u"ab",           u"aB",
                                                u"b",        u"_x",   u"\u00e4", u"\u00c4",       u"k",
                                                u"\u212a",   u"K",    u"s",      u"\u017f",       u"IntToStr",
                                                u"inttostr", u"True", u"Tfrx",   u"TfrxMemoView", u"tfrxMemoViewX"};
        std::mt19937 random(Seed);
        std::vector<TObject*> made;
        int serial = 0;
        // The caller's tag is restored at the end. Each add takes either it or the scenario's own
        // tag at random, so both owners are mixed in the index.
        const TfsOwnerTag saved = s.AddedBy;
        for (int step = 0; step < 500; ++step) {
            // 60 adds, 25 look-ups, 8 removals when something was made, and the rest read the
            // count; an empty list also turns a removal into a count.
            const unsigned op = random() % 100;
            const String name = names[random() % std::size(names)];
            if (op < 60) {
                auto v = std::make_unique<TfsVariable>(name, fvtInt, u"Integer");
                // The serial gives every entry a distinct value, so the log shows which of several
                // equal names a look-up found.
                v->SetValue(++serial);
                s.AddedBy = random() % 2 ? saved : fsOwnerTag(&CurrentScenario);
                made.push_back(s.Add(name, std::move(v)));
            } else if (op < 85) {
                TfsCustomVariable* found = s.FindLocal(name);
                if (!found)
                    Log.push_back("-");
                else if (dynamic_cast<TfsVariable*>(found))
                    Log.push_back(StringToUtf8(VarToStr(*found->PValue())));
                else
                    Log.push_back(StringToUtf8(found->ClassName()));
            } else if (op < 93 && !made.empty()) {
                const size_t i = random() % made.size();
                s.Remove(made[i]).reset();
                made.erase(made.begin() + std::ptrdiff_t(i));
            } else {
                Log.push_back("count " + std::to_string(s.Count()));
            }
        }
        s.AddedBy = saved;
    }
};

// Factory added to the module list. It runs the current scenario on the script being registered,
// then returns a plain module, so the scenario runs in the middle of registration.
std::unique_ptr<TfsRTTIModule> ScenarioModule(TfsScript* script) {
    CurrentScenario->Run(*script);
    return std::make_unique<TfsRTTIModule>(script);
}

// The entries in index order, the scenario's own module left out.
std::vector<std::string> IndexOf(const TfsScript& s) {
    std::vector<std::string> entries;
    for (int i = 0; i < s.Count(); ++i) {
        // typeid matches the exact class only, so just entries that are precisely TfsRTTIModule
        // are left out, in both scripts alike.
        if (typeid(*s.GetItem(i)) == typeid(TfsRTTIModule))
            continue;
        std::string entry = StringToUtf8(s.GetItemName(i)) + " ";
        // Variables show their value, or "object", and their owner tag; other entries show their
        // class name.
        if (auto* v = dynamic_cast<TfsVariable*>(s.GetItem(i)))
            entry +=
                (VarType(*v->PValue()) == varObject ? std::string("object") : StringToUtf8(VarToStr(*v->PValue()))) +
                " " + std::to_string(v->AddedBy);
        else
            entry += StringToUtf8(s.GetItem(i)->ClassName());
        entries.push_back(entry);
    }
    return entries;
}

TEST(ScriptObjectModel, RegistrationEntersItemsAsEnteringThemOneByOneDoes) {
    // While modules register, the index takes entries in another way; every look-up in between and
    // the index afterwards must be what entering the same items one at a time gives. Both into a
    // fresh script (registered on first use) and into one that holds entries (registered at once).
    std::vector<TfsRTTIModuleFactory>* modules = fsRTTIModuleClasses();
    ASSERT_NE(modules, nullptr);
    for (const bool holdsEntries : {false, true}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            TfsScript direct(nullptr);
            if (holdsEntries)
                direct.AddVariable(u"B", u"Integer", -1);
            direct.AddRTTI();
            // Count makes the modules before the scenario runs, so the direct run enters every
            // item one at a time after them.
            direct.Count();
            RegistrationScenario one{seed, {}};
            // The run is tagged fsRTTIOwner, the tag its entries carry when added during
            // registration; IndexOf compares tags, so both runs need it.
            direct.AddedBy = fsRTTIOwner;
            one.Run(direct);
            direct.AddedBy = fsNoOwner;

            RegistrationScenario other{seed, {}};
            CurrentScenario = &other;
            modules->push_back(&ScenarioModule);
            TfsScript registered(nullptr);
            if (holdsEntries)
                registered.AddVariable(u"B", u"Integer", -1);
            registered.AddRTTI();
            // This Count triggers registration and with it ScenarioModule, while the factory is
            // still in the list.
            const int count = registered.Count();
            // Popped and reset at once, so later scripts do not run the scenario again.
            modules->pop_back();
            CurrentScenario = nullptr;

            EXPECT_EQ(other.Log, one.Log) << "seed " << seed;
            // The registered script holds one more entry: the module ScenarioModule returned.
            EXPECT_EQ(count, direct.Count() + 1); // the scenario's module itself
            EXPECT_EQ(IndexOf(registered), IndexOf(direct)) << "seed " << seed;
        }
    }
}

TEST(ScriptObjectModel, EntriesAddedBeforeTheModulesAreMadeStandWhereImmediateRegistrationPutsThem) {
    // A parentless script adds a host's entries before anything needs its modules; the modules
    // are made only when an entry of theirs or the whole index is asked for. Every look-up in
    // between, and the index afterwards, must be what making the modules first gives.
    {
        // Freed at the end of the block; only the names it made known remain.
        TfsScript known(nullptr); // a first registration makes the modules' names known
        known.AddRTTI();
        known.Count();
    }
    TStringList object;
    const TfsOwnerTag host = fsOwnerTag(&object);
    const auto fill = [&](TfsScript& s, std::vector<std::string>& seen) {
        s.AddedBy = host;
        s.AddObject(u"Memo1", &object);
        s.AddVariable(u"Value", u"Variant", Null());
        // 2.0 goes through the Integer type the modules supply, so the waiting script must resolve
        // that type without having made its modules yet.
        s.AddVariable(u"Counter", u"Integer", 2.0); // typed by the modules' Integer
        // Shadows the module's IntToStr; its one parameter is what the later Count reports.
        s.AddMethod(u"function IntToStr(Name: String): Variant", TfsCallMethodNewEvent()); // shadows
        s.AddedBy = fsNoOwner;
        s.AddVariable(u"Other", u"String", u"x");
        for (const char16_t* name : {u"memo1", u"Value", u"Counter", u"Other", u"Missing"}) {
            TfsCustomVariable* v = s.FindLocal(name);
            const Variant value = v ? v->GetValue() : Null();
            seen.push_back(StringToUtf8(name) + " " + (v ? std::to_string(int(v->Typ)) : "none") + " " +
                           (VarType(value) == varObject ? "object" : StringToUtf8(VarToStr(value))));
            // fsTypeOfName is asked as well, so the kind it reports for each name must also agree
            // in both scripts.
            seen.push_back("kind " + std::to_string(int(fsTypeOfName(name, &s))));
        }
        const TfsCustomVariable* f = s.FindLocal(u"IntToStr");
        seen.push_back(f ? StringToUtf8(f->ClassName()) + " " + std::to_string(f->Count()) : "none");
        s.AddVariable(u"FloatToStr", u"Variant", 7); // a module's name: not added
        // FindLocal returns the module's own entry, and its class name is logged.
        seen.push_back(StringToUtf8(s.FindLocal(u"FloatToStr")->ClassName()));
    };
    for (const bool clearHost : {false, true}) {
        SCOPED_TRACE(clearHost ? "host entries cleared" : "as filled");
        TfsScript made(nullptr);
        made.AddRTTI();
        // made has its modules from the start, while waiting only had AddRTTI called, so its host
        // entries wait.
        made.Count();
        TfsScript waiting(nullptr);
        waiting.AddRTTI();
        std::vector<std::string> seenMade, seenWaiting;
        fill(made, seenMade);
        fill(waiting, seenWaiting);
        EXPECT_EQ(seenWaiting, seenMade);
        if (clearHost) {
            // Host entries are cleared before the whole index is asked for, so in waiting they are
            // removed while still pending.
            made.ClearItems(host);
            waiting.ClearItems(host);
        }
        // IndexOf reads the whole index, which makes waiting's modules at last.
        EXPECT_EQ(IndexOf(waiting), IndexOf(made));
        EXPECT_EQ(waiting.Count(), made.Count());
    }
    // Freed while entries still wait: nothing is made and nothing is lost.
    TfsScript freed(nullptr);
    freed.AddRTTI();
    freed.AddObject(u"Memo1", &object);
    // The look-up finds the waiting host entry, and the script is then destroyed with it still
    // pending.
    EXPECT_EQ(freed.FindLocal(u"Memo1")->GetValue().AsObject(), &object);
}

// Typ is the variable's kind, In the value written and Stored the variant type expected back.
struct TTypedWriteCase {
    const char* Name;
    TfsVarType Typ;
    Variant In;
    TVarType Stored;
};

// Built when the tests are registered, after the variant's own set-up.
std::vector<TTypedWriteCase> TypedWriteCases() {
    return {
        {"FloatIntoInteger", fvtInt, Variant(2.5), varInteger},
        {"IntegerIntoBoolean", fvtBool, Variant(1), varBoolean},
        {"IntegerIntoFloat", fvtFloat, Variant(2), varDouble},
        {"DateIntoFloat", fvtFloat, Variant::FromDate(45000.5), varDate},
        {"IntegerIntoString", fvtString, Variant(12), varUString},
        {"IntegerIntoInt64", fvtInt64, Variant(3), varInt64},
        {"TextIntoVariant", fvtVariant, Variant(u"x"), varUString},
        {"IntegerIntoChar", fvtChar, Variant(4), varInteger},
    };
}

class ScriptObjectTypedWrite : public ::testing::TestWithParam<TTypedWriteCase> {};

TEST_P(ScriptObjectTypedWrite, ConvertsTheValue) {
    const TTypedWriteCase& c = GetParam();
    // The type name is empty; the kind alone decides the conversion. For example, 2.5 into fvtInt
    // comes back varInteger, and a date into fvtFloat stays varDate.
    TfsVariable v(u"v", c.Typ, u"");
    v.SetValue(c.In);
    EXPECT_EQ(VarType(v.GetValue()), c.Stored);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptObjectTypedWrite, ::testing::ValuesIn(TypedWriteCases()), test::RowName());

TEST(ScriptObjectModel, TypedWritesRefuseNull) {
    // Null does not go into a typed item; the stored value stays.
    for (const TfsVarType typ : {fvtInt, fvtBool, fvtFloat, fvtString, fvtInt64}) {
        TfsVariable v(u"v", typ, u"");
        v.SetValue(Variant(1));
        const Variant before = v.GetValue();
        // A typed item refuses Null with EVariantError and keeps the value it held before.
        EXPECT_THROW(v.SetValue(Null()), EVariantError) << int(typ);
        EXPECT_EQ(v.GetValue(), before);
    }
    TfsStringVariable s(u"s", fvtString, u"String");
    s.IsReadOnly = true; // string variables keep their text whatever the flag
    // The integer 12 is stored as the text "12" although the read-only flag is set.
    s.SetValue(12);
    EXPECT_EQ(s.Str(), u"12");
    EXPECT_THROW(s.SetValue(Null()), EVariantError);
}

struct TFullTypeNameCase {
    const char* Name;
    TfsVarType Typ;
    const char16_t* FullName;
};

// Float reports Extended, Class and Enum report the given type name, and Constructor reports
// Variant.
const TFullTypeNameCase kFullTypeNameCases[] = {
    {"Integer", fvtInt, u"Integer"},  {"Boolean", fvtBool, u"Boolean"},
    {"Float", fvtFloat, u"Extended"}, {"Char", fvtChar, u"Char"},
    {"String", fvtString, u"String"}, {"Class", fvtClass, u"TFoo"},
    {"Array", fvtArray, u"Array"},    {"Variant", fvtVariant, u"Variant"},
    {"Enum", fvtEnum, u"TFoo"},       {"Constructor", fvtConstructor, u"Variant"},
    {"Int64", fvtInt64, u"Int64"},
};

class ScriptObjectFullTypeName : public ::testing::TestWithParam<TFullTypeNameCase> {};

TEST_P(ScriptObjectFullTypeName, OfTheKind) {
    EXPECT_EQ(TfsCustomVariable(u"x", GetParam().Typ, u"TFoo").GetFullTypeName(), GetParam().FullName);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptObjectFullTypeName, ::testing::ValuesIn(kFullTypeNameCases), test::RowName());

// A host that routes variable registrations through its own bookkeeping.
class TRecordingScript : public TfsScript {
public:
    TRecordingScript() : TfsScript(nullptr) {}
    // Records name and type, then registers as the base does, so the test sees which internal
    // paths go through this override.
    void AddVariable(const String& name, const String& typ, const Variant& value) override {
        Calls.push_back(name + u":" + typ);
        TfsScript::AddVariable(name, typ, value);
    }
    std::vector<String> Calls;
};

TEST(ScriptObjectModel, InternalCallersUseTheOverridableRegistration) {
    TRecordingScript s;
    TScriptHostBase host(nullptr);
    // The object's class name becomes the type, giving "Host:TScriptHostBase".
    s.AddObject(u"Host", &host);
    s.SetVariables(u"Fresh", 1);
    s.SetVariables(u"Fresh", 2); // found: a write, no registration
    const std::vector<String> expected = {u"Host:TScriptHostBase", u"Fresh:Variant"};
    EXPECT_EQ(s.Calls, expected);
    EXPECT_EQ(s.GetVariables(u"Host").AsObject(), &host);
    // Checked after the call list, so that list says nothing about a null object.
    EXPECT_THROW(s.AddObject(u"None", nullptr), EArgumentException);
}

TEST(ScriptObjectModel, RemoveAndProcedures) {
    TfsScript s(nullptr);
    TfsVariable stranger(u"x", fvtInt, u"Integer");
    // Removing an item the script never held throws EListError.
    EXPECT_THROW(s.Remove(&stranger), EListError);

    // A function's parameters are owned by the procedure and seen as locals of its script.
    auto proc = std::make_unique<TfsProcVariable>(u"F", fvtInt, u"Integer", &s, true);
    auto* param =
        static_cast<TfsParamItem*>(proc->Add(std::make_unique<TfsParamItem>(u"a", fvtInt, u"Integer", false, false)));
    proc->Prog().AddReference(u"a", param);
    EXPECT_EQ(proc->Prog().Parent, &s);
    EXPECT_TRUE(proc->IsReadOnly);
    // RefItem is the Result entry, as the FindLocal below confirms.
    ASSERT_NE(proc->RefItem, nullptr);
    EXPECT_EQ(proc->Prog().FindLocal(u"Result"), proc->RefItem);
    EXPECT_EQ(proc->Prog().Find(u"a"), param);
    s.Add(u"F", std::move(proc));
    s.Clear(); // frees the procedure, its script and its parameter once each
    EXPECT_EQ(s.Count(), 0);
}

TEST(ScriptObjectModel, ProgNameFollowsTheRunningProcedure) {
    TfsScript main(nullptr), local(nullptr);
    main.SetProgName(u"main");
    main.ProgRunning = &local;
    // With a procedure running, the name is written to its script, and GetProgName reads through
    // it; once ProgRunning is null again, main's own "main" shows.
    main.SetProgName(u"Proc");
    EXPECT_EQ(local.GetProgName(), u"Proc");
    EXPECT_EQ(main.GetProgName(), u"Proc");
    main.ProgRunning = nullptr;
    EXPECT_EQ(main.GetProgName(), u"main");
}

TEST(ScriptObjectModel, ClassItems) {
    TypedScript s;
    // The name comes from the class info. Its one member is an optional parameter, and a second
    // AddClass for the same class returns null.
    TfsClassVariable* base = s.AddClass(&TScriptHostBase::StaticClassInfo(), u"TComponent");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Name, u"TScriptHostBase");
    EXPECT_EQ(base->Typ, fvtClass);
    EXPECT_EQ(base->Count(), 1);
    EXPECT_TRUE(base->GetParam(0)->IsOptional);
    EXPECT_EQ(s.AddClass(&TScriptHostBase::StaticClassInfo(), u"TComponent"), nullptr);

    TfsMethodHelper* shared = base->AddMethod(u"function Shared: Integer", TfsCallMethodEvent());
    TfsMethodHelper* items = base->AddMethod(u"function Items(p0: Integer): Variant", TfsCallMethodNewEvent());
    // The default property is inherited: the derived class reports items as its own.
    base->SetDefProperty(items);
    EXPECT_EQ(shared->ClassRef, &TScriptHostBase::StaticClassInfo());

    TfsScript child(nullptr);
    child.Parent = &s; // the ancestor is found through the parent chain
    TfsClassVariable* derived = child.AddClass(&TScriptHostDerived::StaticClassInfo(), u"TScriptHostBase");
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->DefProperty(), items);
    EXPECT_EQ(derived->Find(u"SHARED"), shared);
    // A method of the same name on the derived class shadows the base's from then on.
    TfsMethodHelper* own = derived->AddMethod(u"function Shared: String", TfsCallMethodEvent());
    EXPECT_EQ(derived->Find(u"shared"), own);
    EXPECT_EQ(derived->Find(u"missing"), nullptr);
    EXPECT_EQ(child.FindClass(u"TScriptHostBase"), base);
    // FindClass returns null for a name that is not a class item.
    EXPECT_EQ(child.FindClass(u"Integer"), nullptr);

    // Component members only when asked for.
    derived->AddMember(std::make_unique<TfsComponentHelper>(u"Button1", u"TButton"));
    // Component members are skipped unless the second argument asks for them.
    EXPECT_EQ(derived->Find(u"Button1"), nullptr);
    EXPECT_NE(derived->Find(u"Button1", true), nullptr);

    // A class named as its own ancestor ends the member search.
    TfsScript lone(nullptr);
    // TComponent named as its own ancestor: a search for an unknown member ends and returns null.
    TfsClassVariable* self = lone.AddClass(&TComponent::StaticClassInfo(), u"TComponent");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Find(u"anything"), nullptr);
}

} // namespace
} // namespace vgl
