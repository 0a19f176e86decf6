#include "report/model/report_component.h"

#include <gtest/gtest.h>

#include "tests/report/model/model_test_support.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
// The stand-ins below carry the names of the real classes; a namespace of their own keeps them
// apart from those where this file shares a unit with other test files.
namespace component_stand_ins {
namespace {

using test::Saved;
using test::XmlLint;

// Stand-ins for the classes of later layers, recognised by their class names as the real ones
// will be. The report answers the report queries; views publish what the serializer moves.
class TfrxReport : public TfrxReportComponent {
    VGL_CLASS(TfrxReport, TfrxReportComponent)
    explicit TfrxReport(TComponent* owner = nullptr) : TfrxReportComponent(owner) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
    // Hands out the public Errors list, so a test can count the problems a load reported, as
    // SaveLoadAndAssign does.
    TStringList* ReportErrors() override { return &Errors; }
    TStringList Errors;
};

// Counts its Draw calls and keeps its own Align value, so the drawing and alignment tests can see
// what the base component did to it.
class TfrxView : public TfrxReportComponent {
    VGL_CLASS(TfrxView, TfrxReportComponent)
    explicit TfrxView(TComponent* owner) : TfrxReportComponent(owner) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override { ++Draws; }
    TfrxAlign GetAlign() const override { return FAlign; }
    void SetAlign(TfrxAlign value) { FAlign = value; }
    int Draws = 0;

private:
    // Starts at the same value as the Default(baNone) given to the Align property below, so a
    // fresh view and its source differ in nothing.
    TfrxAlign FAlign = baNone;
};

class TfrxMemoView : public TfrxView {
    VGL_CLASS(TfrxMemoView, TfrxView)
    explicit TfrxMemoView(TComponent* owner) : TfrxView(owner) {}
};

class TfrxShapeView : public TfrxView {
    VGL_CLASS(TfrxShapeView, TfrxView)
    explicit TfrxShapeView(TComponent* owner) : TfrxView(owner) {}
};

class TfrxBand : public TfrxReportComponent {
    VGL_CLASS(TfrxBand, TfrxReportComponent)
    explicit TfrxBand(TComponent* owner) : TfrxReportComponent(owner) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
};

// Its class name does not follow the Tfrx naming and it is not in the registry swap; it shows that
// BaseName leaves such a name whole.
class TPlainThing : public TfrxReportComponent {
    VGL_CLASS(TPlainThing, TfrxReportComponent)
    explicit TPlainThing(TComponent* owner) : TfrxReportComponent(owner) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
};

VGL_DEFINE_CLASS(TfrxReport) {}
VGL_DEFINE_CLASS(TfrxView) {
    // Only views and bands publish properties, and the serializer moves only these, so a memo's
    // saved attributes come from its TfrxView base.
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    b.Property(u"Align", &TfrxView::GetAlign, &TfrxView::SetAlign).Default(baNone);
    // Font has no setter here, so the serializer can only read it; DiffTexts shows it written as
    // Font.Name, Font.Size and so on.
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
}
VGL_DEFINE_CLASS(TfrxMemoView) {}
VGL_DEFINE_CLASS(TfrxShapeView) {}
// The band has no Align, Font or ParentFont, so its AllDiff without a source lists just Left, Top,
// Width and Height; Visible is left out while it keeps its default true.
VGL_DEFINE_CLASS(TfrxBand) {
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
}
VGL_DEFINE_CLASS(TPlainThing) {}

// The stand-ins take the real classes' names in the class registry while the suite runs (so that
// reading creates them), and give the names back afterwards.
class StandIns {
public:
    StandIns() {
        for (TClass cls :
             {&TfrxReport::StaticClassInfo(), &TfrxView::StaticClassInfo(), &TfrxMemoView::StaticClassInfo(),
              &TfrxShapeView::StaticClassInfo(), &TfrxBand::StaticClassInfo()}) {
            if (TClass real = GetClass(cls->Name()); real && real != cls) {
                UnRegisterClass(real);
                FDisplaced.push_back(real);
            }
            RegisterClass(cls);
            FRegistered.push_back(cls);
        }
    }
    ~StandIns() {
        for (TClass cls : FRegistered)
            UnRegisterClass(cls);
        for (TClass cls : FDisplaced)
            RegisterClass(cls);
    }

private:
    std::vector<TClass> FRegistered, FDisplaced;
};

class ReportComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FStandIns = std::make_unique<StandIns>(); }
    static void TearDownTestSuite() { FStandIns.reset(); }
    static inline std::unique_ptr<StandIns> FStandIns;
    // A fresh report for each test; the objects made with new below stay in its tree and are not
    // deleted by the tests unless a test says so.
    TfrxReport Report;
    // Puts the memo under parent, or under Report when none is given, and names it only when name
    // is non-empty, so Memo({}) leaves it unnamed for CreateUniqueName.
    TfrxMemoView* Memo(const String& name, TfrxComponent* parent = nullptr) {
        auto* m = new TfrxMemoView(parent ? parent : &Report);
        if (!name.empty())
            m->SetName(name);
        return m;
    }
};

TEST_F(ReportComponent, BaseNamesAndRenaming) {
    // The Tfrx prefix and the View suffix are dropped, so TfrxShapeView gives Shape; TPlainThing
    // has no such prefix and comes back whole.
    EXPECT_EQ(TfrxShapeView(&Report).BaseName(), u"Shape");
    EXPECT_EQ(TPlainThing(&Report).BaseName(), u"TPlainThing");
    TfrxMemoView* memo = Memo(u"Memo1");
    // Renaming that only changes letter case keeps the old spelling, and lookups ignore case, so
    // memo1 still finds it.
    memo->SetName(u"MEMO1");
    EXPECT_EQ(memo->Name(), u"Memo1");
    EXPECT_EQ(Report.FindObject(String(u"memo1")), memo);
    EXPECT_EQ(memo->GetReport(), &Report);
    EXPECT_EQ(memo->Owner(), &Report);

    // A refused rename leaves name and index unchanged.
    TfrxMemoView* other = Memo(u"Memo2");
    EXPECT_THROW(other->SetName(u"Memo1"), EComponentError);
    EXPECT_THROW(other->SetName(u"not valid"), EComponentError);
    EXPECT_EQ(other->Name(), u"Memo2");
    EXPECT_EQ(Report.TreeIndex()->at(u"Memo2"), other);
    EXPECT_EQ(Report.TreeIndex()->at(u"Memo1"), memo);
    EXPECT_EQ(Report.TreeIndex()->count(u"not valid"), 0u);
}

TEST_F(ReportComponent, UniqueNames) {
    Report.SetName(u"Report1");
    // Four or more names: the estimate between the probes, then counting up.
    for (const char16_t* name : {u"Memo1", u"Memo2", u"Memo5"})
        Memo(name);
    // Report1, Memo1, Memo2 and Memo5 make the four names; Memo3 is the first gap the search lands
    // on.
    TfrxMemoView* fresh = Memo({});
    fresh->CreateUniqueName();
    EXPECT_EQ(fresh->Name(), u"Memo3");
    EXPECT_EQ(Report.TreeIndex()->at(u"Memo3"), fresh);

    // Fewer than four names: counting up from 1.
    TfrxReport small;
    // Only Memo1 and Memo2 are named here, so the count starts at 1 and stops at the first free
    // number, 3.
    for (const char16_t* name : {u"Memo1", u"Memo2"})
        (new TfrxMemoView(&small))->SetName(name);
    auto* third = new TfrxMemoView(&small);
    third->CreateUniqueName();
    EXPECT_EQ(third->Name(), u"Memo3");

    // No numbered memo: Memo1, and the probes stay in the index without objects; a probe's name
    // can still be taken once, and then maps to its object.
    TfrxReport plain;
    plain.SetName(u"Report1");
    for (const char16_t* name : {u"Page1", u"Band1", u"Shape1"})
        (new TfrxView(&plain))->SetName(name);
    auto* first = new TfrxMemoView(&plain);
    first->CreateUniqueName();
    EXPECT_EQ(first->Name(), u"Memo1");
    TfrxNameIndex& index = *plain.TreeIndex();
    ASSERT_TRUE(index.count(u"Memo0") && index.count(u"MemoA"));
    EXPECT_EQ(index.at(u"Memo0"), nullptr);
    auto* a = new TfrxMemoView(&plain);
    a->SetName(u"MemoA");
    EXPECT_EQ(index.at(u"MemoA"), a);
    auto* b = new TfrxMemoView(&plain);
    EXPECT_THROW(b->SetName(u"MemoA"), EComponentError);
}

TEST_F(ReportComponent, UniqueNamesFollowTheNamesThatCameAndWent) {
    // The first estimate sets up the order of names; freeing and naming objects afterwards must
    // move it along, or the estimate lands on a name that is taken or misses a gap.
    Report.SetName(u"Report1");
    (new TfrxBand(&Report))->SetName(u"Band1");
    TfrxMemoView* memo1 = Memo(u"Memo1");
    TfrxMemoView* memo2 = Memo(u"Memo2");
    Memo(u"Memo3");
    // Report1, Band1 and Memo1 to Memo3 are taken, so the first free number is Memo4.
    TfrxMemoView* fourth = Memo({});
    fourth->CreateUniqueName();
    EXPECT_EQ(fourth->Name(), u"Memo4");

    // Deleting must take Memo1 and Memo2 out of the index, or the next estimate would still see
    // them as taken.
    delete memo1;
    delete memo2;
    TfrxMemoView* low = Memo({});
    low->CreateUniqueName(); // Memo3 and Memo4 are left: the estimate counts down to the gap
    EXPECT_EQ(low->Name(), u"Memo1");

    delete low;
    // low was deleted, so Memo3, Memo4, Memo7, Memo8 and Memo9 are left, with gaps at 1, 2, 5 and
    // 6.
    for (const char16_t* name : {u"Memo7", u"Memo8", u"Memo9"})
        Memo(name);
    TfrxMemoView* high = Memo({});
    high->CreateUniqueName(); // six names up to Memo9: the estimate starts at Memo5
    EXPECT_EQ(high->Name(), u"Memo5");
}

struct TAnchorCase {
    // Row label for the test name, followed by the anchors to set and the child's Left and Width
    // expected after the parent grows.
    const char* Name;
    TfrxAnchors Anchors;
    long double Left, Width;
};

class ReportComponentAnchors : public ReportComponent, public ::testing::WithParamInterface<TAnchorCase> {};

TEST_P(ReportComponentAnchors, FollowTheParentsWidth) {
    const TAnchorCase& c = GetParam();
    TfrxView parent(&Report);
    parent.SetBounds(0, 0, 200, 100);
    auto* child = new TfrxView(&parent);
    child->SetBounds(10, 10, 20, 20);
    child->SetAnchors(c.Anchors);
    // The parent grows by 100, from 200 to 300; the child starts at Left 10 with Width 20.
    parent.SetWidth(300);
    EXPECT_EQ(child->Left(), c.Left);
    EXPECT_EQ(child->Width(), c.Width);
    parent.SetWidth(300.005L); // below the threshold: no re-anchoring
    EXPECT_EQ(child->Left(), c.Left);
    EXPECT_EQ(child->Width(), c.Width);
}

// Right anchored: Left moves by the full 100, to 110. Anchored left and right: Width grows by 100,
// to 120. Anchored left and top: nothing moves.
const TAnchorCase kAnchorCases[] = {
    {"LeftTop", {fraLeft, fraTop}, 10, 20},
    {"Right", {fraRight}, 110, 20},
    {"None", {}, 10 + 85, 20}, // 100 / 1.18 = 84.7, rounded
    {"LeftRight", {fraLeft, fraRight}, 10, 120},
};
// Each row of kAnchorCases runs as its own instance of FollowTheParentsWidth.
INSTANTIATE_TEST_SUITE_P(Rows, ReportComponentAnchors, ::testing::ValuesIn(kAnchorCases), test::RowName());

TEST_F(ReportComponent, BottomAnchorFollowsTheParentsHeight) {
    TfrxView parent(&Report);
    parent.SetBounds(0, 0, 200, 100);
    auto* child = new TfrxView(&parent);
    child->SetBounds(10, 10, 20, 20);
    child->SetAnchors({fraLeft, fraBottom});
    // The parent grows by 50, so a bottom-anchored child at Top 10 moves to 60.
    parent.SetHeight(150);
    EXPECT_EQ(child->Top(), 60);
}

TEST_F(ReportComponent, ContainmentAndAlignment) {
    TfrxView line(&Report);
    line.SetBounds(100, 100, 0, 50);
    // A zero-width line still takes points near it: at Left 100, x 96 counts and x 95 does not.
    EXPECT_TRUE(line.IsContain(96, 120));
    EXPECT_FALSE(line.IsContain(95, 120));
    line.SetBounds(100, 100, 50, 0);
    EXPECT_TRUE(line.IsContain(120, 96));
    EXPECT_FALSE(line.IsContain(120, 95));
    // The horizontal line runs from x 100 to x 150, so a rectangle starting at 150 still holds it
    // and one starting at 151 does not.
    EXPECT_TRUE(line.IsInRect(MakeFrxRect(150, 100, 200, 200)));
    EXPECT_FALSE(line.IsInRect(MakeFrxRect(151, 100, 200, 200)));

    TfrxView parent(&Report);
    parent.SetBounds(0, 0, 400, 100);
    auto* second = new TfrxView(&parent);
    second->SetBounds(300, 10, 50, 20);
    second->SetAlign(baLeft);
    auto* first = new TfrxView(&parent);
    first->SetBounds(200, 10, 30, 20);
    first->SetAlign(baLeft);
    auto* client = new TfrxView(&parent);
    client->SetBounds(5, 5, 5, 5);
    client->SetAlign(baClient);
    // Left-aligned children are laid out in the order of their Left, not their creation order:
    // first (Left 200) comes before second (Left 300), so first goes to 0 and second to its width
    // 30. The client-aligned view is expected to cover the whole 400 by 100 parent.
    parent.AlignChildren();
    EXPECT_EQ(first->Left(), 0);
    EXPECT_EQ(second->Left(), 30);
    EXPECT_EQ(client->Left(), 0);
    EXPECT_EQ(client->Width(), 400);
    EXPECT_EQ(client->Height(), 100);
}

// The children list and the container slots in their base answers: a list of the class reports
// to its handler like every child list; a plain view takes no object into itself.
TEST_F(ReportComponent, ChildListClassAndContainerSlots) {
    TfrxView view(&Report);
    // ChildListClass returns a factory; calling it makes a new empty list, owned here by the
    // unique_ptr.
    std::unique_ptr<TfrxObjectsNotifyList> list = view.ChildListClass()();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 0);
    std::vector<TfrxListNotification> heard;
    list->OnNotify = [&](TfrxComponent*, TfrxListNotification action) { heard.push_back(action); };
    TfrxView other(nullptr);
    list->Add(&other);
    // Extract takes the object out without freeing it, which matters because other lives on the
    // stack; the handler hears lnExtracted rather than a deletion.
    list->Extract(&other);
    EXPECT_EQ(heard, (std::vector<TfrxListNotification>{lnAdded, lnExtracted}));
    EXPECT_EQ(Report.ChildListClass(), view.ChildListClass());

    // A plain view refuses to take the object, leaving it without a parent and its own children
    // unchanged.
    EXPECT_FALSE(view.ContainerAdd(&other));
    EXPECT_EQ(other.Parent(), nullptr);
    EXPECT_EQ(view.Objects().Count(), 0);
    view.OnPaste();
    EXPECT_EQ(view.Objects().Count(), 0);
}

TEST_F(ReportComponent, DiffTexts) {
    TfrxView source(&Report), copy(&Report);
    // Two fresh views with equal properties give an empty difference.
    EXPECT_EQ(copy.Diff(&source), u"");
    copy.SetBounds(1.5L, 2, 3.25L, 4);
    copy.SetVisible(false);
    TFont font;
    font.Assign(copy.Font());
    font.SetName(u"Courier & Co");
    font.SetSize(12);
    font.SetColor(255);
    font.SetStyle({fsBold, fsUnderline});
    font.SetCharset(204);
    copy.SetFont(font);
    copy.SetTag(7);
    copy.SetAllowMirrorMode(true);
    // Bounds come out as l, t, w and h, an ampersand in the font name is written as the character
    // reference &#38;, and the style set {fsBold, fsUnderline} is written as the number 5. Setting
    // a font also turns ParentFont off.
    EXPECT_EQ(copy.Diff(&source), u" l=\"1.5\" t=\"2\" w=\"3.25\" h=\"4\" Visible=\"0\" Font.Name=\"Courier &#38; Co\""
                                  u" Font.Size=\"12\" Font.Color=\"255\" Font.Style=\"5\" Font.Charset=\"204\""
                                  u" ParentFont=\"0\" Tag=\"7\" AllowMirrorMode=\"1\"");

    TfrxBand band(&Report), bandSource(&Report);
    // Two equal bands still differ by t, because a band writes its top every time.
    EXPECT_EQ(band.Diff(&bandSource), u" t=\"0\"");
    band.SetHeight(20);
    // Without a source only the serializer's attribute list (floats have no default value).
    EXPECT_EQ(band.AllDiff(nullptr), u"Left=\"0\" Top=\"0\" Width=\"0\" Height=\"20\"");
}

// A band writes its top every time: the texts of recent tops are kept, and each value keeps its
// own, also values that share the significand's bits (1.5, 3, -3) or differ in its low ones.
TEST_F(ReportComponent, BoundTextsFollowEveryBitOfTheValue) {
    TfrxBand band(&Report), bandSource(&Report);
    const long double one = 1, nearOne = 1 + std::ldexp(1.0L, -40); // "1.00000000000091"
    const long double tops[] = {1.5L, 3, -3, 1.25L, one, nearOne, 1e300L, 1.5L, 3, -3, nearOne, one, 0};
    // A second round over the same values checks that the texts kept from the first round are not
    // handed back for a different value.
    for (int round = 0; round < 2; ++round)
        for (long double top : tops) {
            band.SetTop(top);
            band.SetHeight(top);
            // Height is written only when it differs from the source's 0; top is always written,
            // even for 0.
            EXPECT_EQ(band.Diff(&bandSource),
                      u" t=\"" + FloatToStr(top) + u"\"" + (top == 0 ? u"" : u" h=\"" + FloatToStr(top) + u"\""))
                << double(top);
        }
}

TEST_F(ReportComponent, AllDiffNamesEveryAttributeOnce) {
    TfrxView source(&Report), copy(&Report);
    copy.SetVisible(false);
    copy.SetLeft(5);
    const String diff = copy.AllDiff(&source);
    std::size_t count = 0;
    // Counts every occurrence of Visible= in the text, so a property written twice fails the test.
    for (std::size_t at = diff.find(u"Visible="); at != String::npos; at = diff.find(u"Visible=", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << StringToUtf8(diff);
    EXPECT_NE(diff.find(u"Visible=\"0\""), String::npos);
    // The text has to work as the attribute list of an XML element, which xmllint checks; XmlLint
    // returns an empty string when it finds nothing wrong.
    EXPECT_EQ(XmlLint("<TfrxView " + StringToUtf8(diff) + "/>"), "");
}

TEST_F(ReportComponent, SaveLoadAndAssign) {
    Report.SetName(u"Report1");
    auto* band = new TfrxBand(&Report);
    band->SetName(u"Band1");
    band->SetBounds(0, 20, 700, 40.5L);
    auto* memo = Memo(u"Memo1", band);
    memo->SetBounds(8, 4, 120, 18);
    memo->SetAlign(baRight);
    TFont font;
    font.Assign(memo->Font());
    font.SetStyle({fsBold});
    memo->SetFont(font);
    Memo(u"Memo2", band)->SetVisible(false);

    // A lint-clean save that reads back without errors and saves to the same bytes shows the round
    // trip lost nothing.
    const std::string saved = Saved(Report);
    EXPECT_EQ(XmlLint(saved), "");
    TfrxReport loaded;
    TMemoryStream in;
    in.WriteBuffer(saved.data(), std::int64_t(saved.size()));
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    EXPECT_EQ(loaded.Errors.Count(), 0);
    EXPECT_EQ(Saved(loaded), saved);
    auto* loadedMemo = dynamic_cast<TfrxMemoView*>(loaded.FindObject(String(u"Memo1")));
    ASSERT_NE(loadedMemo, nullptr);
    EXPECT_EQ(loadedMemo->Parent()->Name(), u"Band1");
    EXPECT_TRUE(loadedMemo->Font().GetStyle().Contains(fsBold));
    // Setting the memo's font turned ParentFont off, and that setting survives loading.
    EXPECT_FALSE(loadedMemo->ParentFont());

    TfrxMemoView copy(&Report);
    copy.Assign(memo);
    EXPECT_EQ(copy.Left(), 8);
    EXPECT_EQ(copy.GetAlign(), baRight);
    EXPECT_EQ(Saved(copy), Saved(*memo));
}

TEST_F(ReportComponent, FontsFollowTheParent) {
    TfrxView parent(&Report);
    auto* child = new TfrxView(&parent);
    EXPECT_TRUE(child->ParentFont());
    // A new view's font is Arial 10 unless a parent passes on another.
    EXPECT_EQ(parent.Font().GetName(), u"Arial");
    EXPECT_EQ(parent.Font().GetSize(), 10);
    // Changing the font through Font() turns the parent's ParentFont off, while the child, still
    // following its parent, now reads 14.
    parent.Font().SetSize(14);
    EXPECT_EQ(child->Font().GetSize(), 14);
    EXPECT_FALSE(parent.ParentFont());
    // Changing the child's own font ends the following, so the parent's later 16 does not reach
    // it.
    child->Font().SetSize(8);
    parent.Font().SetSize(16);
    EXPECT_EQ(child->Font().GetSize(), 8);
}

TEST_F(ReportComponent, FreeingInAnyOrderLeavesNoDanglingEntry) {
    Report.SetName(u"Report1");
    auto* band = new TfrxBand(&Report);
    band->SetName(u"Band1");
    auto* unnamed = new TfrxView(band);
    Memo(u"Memo1", unnamed);
    Memo(u"Memo2", band);
    ASSERT_EQ(Report.TreeIndex()->size(), 4u); // the index is built with every named object
    delete unnamed;                            // its named child leaves the index too
    EXPECT_EQ(Report.FindObject(String(u"Memo1")), nullptr);
    EXPECT_EQ(Report.TreeIndex()->count(u"Memo1"), 0u);
    auto* again = Memo(u"Memo1"); // the name is free again
    delete band;
    EXPECT_EQ(Report.FindObject(String(u"Memo2")), nullptr);
    again->SetName(u"Memo2");
    EXPECT_EQ(Report.FindObject(String(u"Memo2")), again);
    // Clear frees every child; at most the report's own name can stay in the index.
    Report.Clear();
    EXPECT_EQ(Report.Objects().Count(), 0);
    EXPECT_TRUE(Report.TreeIndex()->size() <= 1u);
}

// The first descendant of the name, depth first: what FindObject answered before it used the index.
TfrxComponent* WalkFind(const TfrxComponent& from, const String& name) {
    for (TfrxComponent* child : from.Objects().Items()) {
        // SameText makes the match ignore case, the same rule FindObject uses; the starting object
        // itself is never tested.
        if (SameText(child->Name(), name))
            return child;
        if (TfrxComponent* found = WalkFind(*child, name))
            return found;
    }
    return nullptr;
}

// Pre-order list of the whole subtree, root first, used to pick a random object to edit.
void CollectTree(TfrxComponent& from, std::vector<TfrxComponent*>& out) {
    out.push_back(&from);
    for (TfrxComponent* child : from.Objects().Items())
        CollectTree(*child, out);
}

TEST_F(ReportComponent, FindObjectAnswersAsTheTreeWalkUnderRandomEdits) {
    // Names from a small pool so that edits collide; subtrees built apart from the report may
    // carry names the report already has and bring duplicates in when they join.
    const std::vector<String> pool = {u"Memo1", u"memo2", u"Band1", u"MEMO2", u"Page1", u"Memo3", u"X"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        TfrxReport report;
        report.SetName(u"Report1");
        // Subtrees that never join the report are kept here so they are freed when this seed's
        // round ends.
        std::vector<std::unique_ptr<TfrxComponent>> loose;
        std::mt19937 random(seed);
        // Picks an element of any vector with the seeded generator, so a failure can be replayed
        // from the seed it prints.
        auto pick = [&](auto& list) { return list[random() % list.size()]; };
        for (int step = 0; step < 200; ++step) {
            std::vector<TfrxComponent*> tree;
            CollectTree(report, tree);
            TfrxComponent* at = pick(tree);
            try {
                // Out of seven outcomes, two add a band, one renames, one deletes, one moves, one
                // grafts a separate subtree and one clears or rebuilds the index.
                switch (random() % 7) {
                case 0:
                case 1:
                    (new TfrxBand(at))->SetName(pick(pool));
                    break;
                case 2:
                    if (at != &report)
                        at->SetName(pick(pool));
                    break;
                case 3:
                    if (at != &report)
                        delete at;
                    break;
                case 4:
                    if (at != &report && !tree.empty())
                        at->SetParent(pick(tree));
                    break;
                case 5: {
                    // A named band with a named child, built with no parent, so its names are not
                    // checked against the report's until it joins.
                    auto apart = std::make_unique<TfrxBand>(nullptr);
                    apart->SetName(pick(pool));
                    (new TfrxBand(apart.get()))->SetName(pick(pool));
                    if (random() % 2)
                        apart.release()->SetParent(at);
                    else
                        loose.push_back(std::move(apart));
                    break;
                }
                case 6:
                    if (random() % 4 == 0)
                        at->Clear();
                    else if (!tree.empty())
                        (void)at->TreeIndex();
                    break;
                }
            } catch (const Exception&) {
                // refused names and cycles leave the tree as it was
            }
            tree.clear();
            CollectTree(report, tree);
            // Checks from the root and from one random object, for every pool name, that the index
            // answers the same as WalkFind, including which of two duplicates it returns.
            for (TfrxComponent* from : {static_cast<TfrxComponent*>(&report), pick(tree)})
                for (const String& name : pool)
                    ASSERT_EQ(from->FindObject(name), WalkFind(*from, name))
                        << "seed " << seed << " step " << step << " name " << StringToUtf8(name);
        }
    }
}

TEST_F(ReportComponent, ParentsCannotFormACycle) {
    TfrxView a(&Report);
    auto* b = new TfrxView(&a);
    // b is a child of a, so making a a child of b, or of itself, would close a loop and is
    // refused; b keeps a as its parent.
    EXPECT_THROW(a.SetParent(b), EInvalidOperation);
    EXPECT_THROW(a.SetParent(&a), EInvalidOperation);
    EXPECT_EQ(b->Parent(), &a);
}

TEST_F(ReportComponent, DrawingAndPrintHooks) {
    TfrxView parent(&Report);
    auto* child = new TfrxView(&parent);
    TBitmap bitmap(4, 4);
    TCanvas canvas(&bitmap);
    // One call draws the parent and then its child, each exactly once.
    parent.DrawWithChilds(canvas, 1, 1, 0, 0);
    EXPECT_EQ(parent.Draws, 1);
    EXPECT_EQ(child->Draws, 1);
    child->SetBounds(1, 2, 3, 4);
    // BeforePrint saves the bounds that AfterPrint puts back, so changes made during printing are
    // undone.
    child->BeforePrint();
    child->SetBounds(9, 9, 9, 9);
    child->AfterPrint();
    EXPECT_EQ(child->Left(), 1);
    EXPECT_EQ(child->Height(), 4);
    // Rounding is to 8 decimal places: 1.000000004 rounds down to 1 and 1.000000006 rounds up to
    // 1.00000001.
    EXPECT_NEAR(double(RoundTo8Places(1.000000004L)), 1.0, 1e-15);
    EXPECT_NEAR(double(RoundTo8Places(1.000000006L)), 1.00000001, 1e-15);
    EXPECT_EQ(ShiftToInt(0x1FF), 0xFF);
}

} // namespace
} // namespace component_stand_ins
} // namespace vgl
