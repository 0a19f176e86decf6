/*
 * Tests ownership among components: owners free their children last first, and insert and remove
 * news reaches only the components that asked, directly or through an owner that did. Names are
 * looked up without case and kept unique within an owner, positions can be moved, and
 * free-notification links run both ways. TTracked writes every free and every notification it
 * hears into a shared vector, and each test clears that vector and compares it with the exact
 * order expected. The file then tests how TPersistent::Assign fails, and how TCollection keeps
 * item IDs and reports updates through an overridden TColumns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// Records frees and notifications in a shared log; asks for its owner's insert and remove news.
class TTracked : public TComponent {
    VGL_CLASS(TTracked, TComponent)
    TTracked(TComponent* owner, std::vector<String>* log, const char16_t* name) : TComponent(owner), FLog(log) {
        SetName(name);
        // Without this request the component would not hear when its owner's other children are
        // inserted or removed.
        RequestInsertRemoveNews();
    }
    explicit TTracked(TComponent* owner) : TComponent(owner) { RequestInsertRemoveNews(); }
    // This runs before TComponent's own destructor frees the children, so a component's "free"
    // line comes before those of everything it owns.
    ~TTracked() override {
        if (FLog)
            FLog->push_back(u"free " + Name());
    }
    // The base class goes first; when the watched partner is removed the pointer is cleared, so
    // the test can check that the news arrived.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (FLog)
            FLog->push_back(Name() + (operation == opInsert ? u" insert " : u" remove ") + component->Name());
        if (operation == opRemove && component == FPartner)
            FPartner = nullptr;
    }
    std::vector<String>* FLog = nullptr;
    // A component this one watches through FreeNotification; it is null once its removal has been
    // heard.
    TComponent* FPartner = nullptr;
};
VGL_DEFINE_CLASS(TTracked) {}

// The log is cleared after building, so only the frees are compared: Root's line, then B before A
// (last first), and A1 after A because A frees its own child.
TEST(Component, OwnerFreesOwnedComponentsOnceLastFirst) {
    std::vector<String> log;
    {
        auto root = std::make_unique<TTracked>(nullptr, &log, u"Root");
        auto* a = new TTracked(root.get(), &log, u"A");
        new TTracked(root.get(), &log, u"B");
        new TTracked(a, &log, u"A1");
        // A1 belongs to A, so Root counts only A and B.
        EXPECT_EQ(root->ComponentCount(), 2);
        EXPECT_EQ(a->ComponentIndex(), 0);
        log.clear();
    }
    std::vector<String> expected = {u"free Root", u"free B", u"free A", u"free A1"};
    EXPECT_EQ(log, expected);
}

TEST(Component, FreeingAnOwnedComponentLeavesItsOwner) {
    std::vector<String> log;
    TTracked root(nullptr, &log, u"Root");
    auto* a = new TTracked(&root, &log, u"A");
    new TTracked(&root, &log, u"B");
    log.clear();
    delete a;
    EXPECT_EQ(root.ComponentCount(), 1);
    // The lower-case lookup shows that names are found without case, and a freed child's name is
    // gone from the index.
    EXPECT_EQ(root.FindComponent(u"a"), nullptr);
    // The owner and its other children hear about the removal.
    std::vector<String> expected = {u"free A", u"B remove A", u"Root remove A"};
    EXPECT_EQ(log, expected);
    // With one child left, position 1 is out of range.
    EXPECT_THROW(root.Components(1), EListError);
}

/// Frees a sibling when it hears of an insertion.
class TSiblingFreer : public TTracked {
public:
    using TTracked::TTracked;
    // The victim pointer is cleared before the delete, so the victim is freed only once even
    // though further news arrives.
    void Notification(TComponent* component, TOperation operation) override {
        TTracked::Notification(component, operation);
        if (operation == opInsert && FVictim) {
            TComponent* victim = FVictim;
            FVictim = nullptr;
            delete victim;
        }
    }
    TComponent* FVictim = nullptr;
};

TEST(Component, ChildFreedWhileSiblingsAreToldIsSkipped) {
    // Children are told last first; C frees A before A's turn, so A is never reached (it is
    // gone), and the news still reaches every survivor once, the owner last.
    std::vector<String> log;
    TTracked root(nullptr, &log, u"Root");
    auto* a = new TTracked(&root, &log, u"A");
    new TTracked(&root, &log, u"B");
    auto* c = new TSiblingFreer(&root, &log, u"C");
    c->FVictim = a;
    log.clear();
    // The unnamed newcomer is why the insert lines end in a space. It is told to the children last
    // first: C (position 2) hears first and frees A. A's removal news then reaches C, B and Root,
    // and the insert news goes on to B and Root, skipping the vanished A.
    new TTracked(&root, &log, u"");
    std::vector<String> expected = {u"C insert ",     u"free A",    u"C remove A",  u"B remove A",
                                    u"Root remove A", u"B insert ", u"Root insert "};
    EXPECT_EQ(log, expected);
    // B, C and the newcomer remain.
    EXPECT_EQ(root.ComponentCount(), 3);
}

TEST(Component, NewsGoOnlyToComponentsThatAsked) {
    std::vector<String> log;
    TTracked root(nullptr, &log, u"Root");
    auto* quiet = new TComponent(&root);
    auto* deep = new TTracked(new TComponent(quiet), &log, u"Deep"); // asks two levels down
    auto* plain = new TComponent(&root);
    log.clear();
    // X is not told of its own insertion. Deep's line has no name because X is named only after it
    // is inserted.
    auto* x = new TTracked(&root, &log, u"");
    x->SetName(u"X");
    delete x;
    // Deep hears through its owners although they did not ask.
    std::vector<String> expected = {u"Deep insert ", u"Root insert ", u"free X", u"Deep remove X", u"Root remove X"};
    EXPECT_EQ(log, expected);

    // No insert news while the owner loads, and none at all while it is destroyed.
    root.UpdateComponentState(csLoading, true);
    log.clear();
    new TComponent(&root);
    EXPECT_EQ(log, std::vector<String>{u"Root insert "});
    root.UpdateComponentState(csLoading, false);
    // A component that stops asking (and owns no one who asks) leaves its owner's list.
    deep->RequestInsertRemoveNews(false);
    log.clear();
    delete plain;
    // Neither quiet nor the component it owns asks for news, so once Deep stops asking only Root's
    // line remains.
    EXPECT_EQ(log, std::vector<String>{u"Root remove "});
}

TEST(Component, NamesAndPositionsAreIndexed) {
    TComponent owner(nullptr);
    std::vector<TComponent*> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(new TComponent(&owner));
        children.back()->SetName(u"C" + IntToStr(i));
    }
    // Deleting position 1 moves C2 to C4 up by one, and the loop checks that every stored index
    // followed.
    delete children[1]; // from the middle: later positions move up
    for (int i = 0; i < owner.ComponentCount(); ++i)
        EXPECT_EQ(owner.Components(i)->ComponentIndex(), i);
    EXPECT_EQ(children[4]->ComponentIndex(), 3);
    EXPECT_EQ(owner.FindComponent(u"c1"), nullptr);
    EXPECT_EQ(owner.FindComponent(u"C3"), children[3]);
    children[3]->SetName(u"Renamed");
    // Renaming drops the old name from the index, and the new one is found in any case.
    EXPECT_EQ(owner.FindComponent(u"c3"), nullptr);
    EXPECT_EQ(owner.FindComponent(u"RENAMED"), children[3]);
    TComponent other(nullptr);
    // children[3] was at position 2; it becomes the only child of other, and children[4] moves up
    // from 3 to 2.
    other.InsertComponent(children[3]); // moves with its name
    EXPECT_EQ(owner.FindComponent(u"Renamed"), nullptr);
    EXPECT_EQ(other.FindComponent(u"renamed"), children[3]);
    EXPECT_EQ(children[3]->ComponentIndex(), 0);
    EXPECT_EQ(children[4]->ComponentIndex(), 2);
    auto* reuse = new TComponent(&owner);
    reuse->SetName(u"Renamed"); // the name is free again in the first owner
    EXPECT_EQ(owner.FindComponent(u"renamed"), reuse);

    // Many names, every other one freed (the index grows and closes its gaps).
    TComponent many(nullptr);
    std::vector<TComponent*> made;
    for (int i = 0; i < 500; ++i) {
        made.push_back(new TComponent(&many));
        made.back()->SetName(u"N" + IntToStr(i));
    }
    // Every even-numbered child is freed, so below only the odd names are found, looked up with a
    // lower-case "n".
    for (int i = 0; i < 500; i += 2)
        delete made[size_t(i)];
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(many.FindComponent(u"n" + IntToStr(i)), i % 2 ? made[size_t(i)] : nullptr) << i;
}

// A component moved in its owner's list keeps the others in order; news goes out, and the owner
// frees its children, last first in the new order.
TEST(Component, SetComponentIndexMovesWithinTheOwnersList) {
    std::vector<String> log;
    {
        TTracked root(nullptr, &log, u"Root");
        for (const char16_t* name : {u"A", u"B", u"C", u"D"})
            new TTracked(&root, &log, name);
        const auto order = [&root] {
            String names;
            for (int i = 0; i < root.ComponentCount(); ++i) {
                names += root.Components(i)->Name();
                EXPECT_EQ(root.Components(i)->ComponentIndex(), i);
            }
            return names;
        };
        // D moves from 3 to 1 and the rest keep their order: ABCD becomes ADBC.
        root.Components(3)->SetComponentIndex(1); // back to front
        EXPECT_EQ(order(), u"ADBC");
        root.Components(0)->SetComponentIndex(2); // front to back
        EXPECT_EQ(order(), u"DBAC");
        // -5 is limited to 0, so D moves to the front; 99 below is limited to the last position
        // (3).
        root.Components(1)->SetComponentIndex(-5); // limited to the list
        EXPECT_EQ(order(), u"BDAC");
        root.Components(0)->SetComponentIndex(99);
        EXPECT_EQ(order(), u"DACB");
        // The name index follows the moves: B is now at position 3.
        EXPECT_EQ(root.FindComponent(u"b"), root.Components(3));
        TComponent alone(nullptr);
        alone.SetComponentIndex(3);
        // A component without an owner has no position, and setting one is ignored.
        EXPECT_EQ(alone.ComponentIndex(), -1);

        log.clear();
        new TTracked(&root, &log, u"E");
        // E's insertion is told last first in the moved order DACB, so B hears first; Root hears
        // last.
        EXPECT_EQ(log, (std::vector<String>{u"B insert ", u"C insert ", u"A insert ", u"D insert ", u"Root insert "}));
        log.clear();
    }
    // Root's line, then its children last first in the final order D A C B E.
    EXPECT_EQ(log, (std::vector<String>{u"free Root", u"free E", u"free B", u"free C", u"free A", u"free D"}));
}

TEST(Component, FreeNotificationReachesPartnersBothWays) {
    std::vector<String> log;
    auto x = std::make_unique<TTracked>(nullptr, &log, u"X");
    auto y = std::make_unique<TTracked>(nullptr, &log, u"Y");
    auto z = std::make_unique<TTracked>(nullptr, &log, u"Z");
    x->FPartner = y.get();
    x->FreeNotification(y.get());
    // Linking the same pair again adds nothing; the log below shows X told once.
    x->FreeNotification(y.get()); // a second link changes nothing
    z->FPartner = y.get();
    z->FreeNotification(y.get());
    // Z is unlinked before Y is freed, so it keeps its dangling partner pointer and logs nothing.
    z->RemoveFreeNotification(y.get());
    log.clear();
    y.reset();
    EXPECT_EQ(x->FPartner, nullptr);
    EXPECT_NE(z->FPartner, nullptr); // unlinked before: not told
    std::vector<String> expected = {u"free Y", u"X remove Y"};
    EXPECT_EQ(log, expected);
    // The link went both ways and is gone: freeing X tells nobody.
    log.clear();
    // Y's destruction also removed X's side of the link, so freeing X reaches no one.
    x.reset();
    EXPECT_EQ(log, std::vector<String>{u"free X"});
}

struct TNameCase {
    const char* Name;
    const char16_t* Text;
    // The exact EComponentError text expected, or null when the name must be accepted.
    const char* Message; // null: accepted
};

class ComponentName : public ::testing::TestWithParam<TNameCase> {};

// B's owner already has a child named Memo1.
TEST_P(ComponentName, IsAnIdentifierUniqueWithinTheOwner) {
    const TNameCase& k = GetParam();
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName(u"Memo1");
    b->SetName(u"Before");
    try {
        b->SetName(k.Text);
        EXPECT_EQ(k.Message, nullptr);
        EXPECT_EQ(b->Name(), k.Text);
    } catch (const EComponentError& e) {
        ASSERT_NE(k.Message, nullptr);
        EXPECT_STREQ(e.what(), k.Message);
        // A refused name leaves the previous name in place.
        EXPECT_EQ(b->Name(), u"Before");
    }
}

// Among these rows, a name that differs from a sibling's only in case is refused, while an empty
// name and a leading underscore are accepted.
const TNameCase kNames[] = {
    {"LeadingDigit", u"1abc", "'1abc' is not a valid component name"},
    {"Space", u"a b", "'a b' is not a valid component name"},
    {"SiblingsNameInOtherCase", u"memo1", "A component named memo1 already exists"},
    {"LeadingUnderscore", u"_x9", nullptr},
    {"Empty", u"", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Names, ComponentName, ::testing::ValuesIn(kNames), test::RowName());

TEST(Component, ACaseChangeOfItsOwnNameAndTakingOverATwinOrAnOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName(u"Memo1");
    new TComponent(&owner); // unnamed
    // Changing only the case of its own name is not a clash with itself.
    a->SetName(u"MEMO1");   // a case change of its own name
    EXPECT_EQ(owner.FindComponent(u"memo1"), a);
    // An unnamed child is never found, not even by the empty name.
    EXPECT_EQ(owner.FindComponent(u""), nullptr);
    // Taking over a component whose name a child already has is refused, leaving both as they were.
    TComponent other(nullptr);
    auto* twin = new TComponent(&other);
    twin->SetName(u"Memo1");
    // twin's name clashes with a, which owner already has, so the move is refused and twin stays
    // with other.
    EXPECT_THROW(owner.InsertComponent(twin), EComponentError);
    EXPECT_EQ(twin->Owner(), &other);
    // a cannot take over its own owner.
    EXPECT_THROW(a->InsertComponent(&owner), EComponentError); // no cycles
}

TEST(Component, StateLoadedAndDesigning) {
    TComponent owner(nullptr);
    auto* child = new TComponent(&owner);
    owner.UpdateComponentState(csLoading, true);
    EXPECT_TRUE(owner.ComponentState().Contains(csLoading));
    // Loaded clears the loading flag that UpdateComponentState set.
    owner.Loaded();
    EXPECT_FALSE(owner.ComponentState().Contains(csLoading));
    owner.SetDesigning(true);
    // Designing set on the owner reaches the child it owns.
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
}

class TPoint2 : public TPersistent {
    VGL_CLASS(TPoint2, TPersistent)
    int X = 0;
    // Only another TPoint2 is copied; any other source, null included, goes to
    // TPersistent::Assign, which the rows below expect to raise EConvertError.
    void Assign(const TPersistent* source) override {
        if (auto* p = dynamic_cast<const TPoint2*>(source))
            X = p->X;
        else
            TPersistent::Assign(source);
    }
};
VGL_DEFINE_CLASS(TPoint2) {}

TEST(Persistent, AssignCopies) {
    TPoint2 a, b;
    b.X = 5;
    a.Assign(&b);
    EXPECT_EQ(a.X, 5);
}

struct TAssignCase {
    const char* Name;
    bool FromComponent; // else from nil
    const char* Message;
};

class PersistentAssignFromOtherKinds : public ::testing::TestWithParam<TAssignCase> {};

TEST_P(PersistentAssignFromOtherKinds, RaisesCannotAssignAndKeepsTheValue) {
    const TAssignCase& k = GetParam();
    TPoint2 a;
    a.X = 5;
    TComponent c(nullptr);
    try {
        a.Assign(k.FromComponent ? static_cast<const TPersistent*>(&c) : nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), k.Message);
    }
    // A refused Assign leaves the value unchanged.
    EXPECT_EQ(a.X, 5);
}

// The message names the source's class, or "nil" for a null source, and then the target's class.
const TAssignCase kAssignSources[] = {
    {"Component", true, "Cannot assign a TComponent to a TPoint2."},
    {"Nil", false, "Cannot assign a nil to a TPoint2."},
};
INSTANTIATE_TEST_SUITE_P(Sources, PersistentAssignFromOtherKinds, ::testing::ValuesIn(kAssignSources), test::RowName());

class TColumn : public TCollectionItem {
    VGL_CLASS(TColumn, TCollectionItem)
    explicit TColumn(TCollection* collection) : TCollectionItem(collection) {}
    String FTitle;
    void Assign(const TPersistent* source) override {
        if (auto* c = dynamic_cast<const TColumn*>(source))
            FTitle = c->FTitle;
        else
            TCollectionItem::Assign(source);
    }
    // Changed(false) is what makes the collection call Update with this one item, which shows up
    // as "update <title>".
    void Touch() { Changed(false); }
};
VGL_DEFINE_CLASS(TColumn) {
    // The title is published as the reflected property "Title".
    b.Property(u"Title", &TColumn::FTitle);
}

class TColumns : public TOwnedCollection {
public:
    using TOwnedCollection::TOwnedCollection;
    std::vector<String> Log;

protected:
    void Update(TCollectionItem* item) override {
        // A null item stands for the whole collection, as reported after EndUpdate.
        Log.push_back(item ? u"update " + static_cast<TColumn*>(item)->FTitle : u"update all");
    }
    void Notify(TCollectionItem* item, TCollectionNotification action) override {
        // The table is indexed by the notification's value, so its order must match
        // TCollectionNotification's.
        static const char16_t* names[] = {u"added", u"extracting", u"deleting"};
        Log.push_back(String(names[action]) + u" " + IntToStr(item->ID()));
    }
};

TEST(Collection, ItemsIdsAndUpdateNotifications) {
    TComponent owner(nullptr);
    TColumns cols(&owner, &TColumn::StaticClassInfo());
    EXPECT_EQ(cols.GetOwner(), &owner);
    // Add gives ID 0; Insert(0) then places b first with ID 1, so IDs follow creation while Index
    // follows position.
    auto* a = static_cast<TColumn*>(cols.Add());
    a->FTitle = u"a";
    auto* b = static_cast<TColumn*>(cols.Insert(0));
    b->FTitle = u"b";
    EXPECT_EQ(b->Index(), 0);
    EXPECT_EQ(a->ID(), 0);
    EXPECT_EQ(b->ID(), 1);
    EXPECT_EQ(b->Collection(), &cols);
    EXPECT_EQ(b->GetOwner(), &cols);
    cols.Log.clear();

    a->Touch();
    cols.BeginUpdate();
    // Inside BeginUpdate the Touch logs nothing. Delete(0) removes b (ID 1) with "deleting" and
    // then "extracting", and EndUpdate logs one "update all".
    a->Touch();
    cols.Delete(0);
    cols.EndUpdate();
    std::vector<String> expected = {u"update a", u"deleting 1", u"extracting 1", u"update all"};
    EXPECT_EQ(cols.Log, expected);
    EXPECT_EQ(cols.Count(), 1);
    auto* c = cols.Add();
    EXPECT_EQ(c->ID(), 2); // IDs are never reused
    EXPECT_EQ(cols.FindItemID(2), c);
    EXPECT_EQ(cols.FindItemID(1), nullptr);
    // After the delete and one Add the count is 2, so position 2 and an insertion at 5 are both
    // out of range.
    EXPECT_THROW(cols.Items(2), EListError);
    EXPECT_THROW(cols.Insert(5), EListError);

    // Deleting a (ID 0) directly takes it out of the collection, leaving c at position 0.
    delete a; // an item freed on its own leaves the collection
    EXPECT_EQ(cols.Count(), 1);
    EXPECT_EQ(cols.Items(0), c);

    TCollection copy(&TColumn::StaticClassInfo());
    static_cast<TColumn*>(c)->FTitle = u"c";
    copy.Add();
    // Assign replaces copy's own item with copies of cols' items: one item with the title "c".
    copy.Assign(&cols);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(static_cast<TColumn*>(copy.Items(0))->FTitle, u"c");
    EXPECT_THROW(TCollection(&TColumn::StaticClassInfo()).Assign(&owner), EConvertError);
}

TEST(Collection, RefusesItemsOfAnotherClass) {
    TCollection cols(&TColumn::StaticClassInfo());
    TCollectionItem plain(nullptr);
    // A plain TCollectionItem is refused by a collection of TColumn and is not added.
    EXPECT_THROW(plain.SetCollection(&cols), EListError);
    EXPECT_EQ(cols.Count(), 0);
    // A collection whose item class is not a collection item cannot be made.
    EXPECT_THROW(TCollection{&TComponent::StaticClassInfo()}, EInvalidOperation);
}

} // namespace
} // namespace vgl
