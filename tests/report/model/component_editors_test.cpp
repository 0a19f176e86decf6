/*
 * Tests the in-place component editors: a registry that maps view classes to editor classes with a
 * visibility per editor, the lists and managers it builds for the preview or the designer, how a
 * manager passes mouse, drag, copy, paste and draw calls to its editors, and how views route their
 * interactive events through that manager. The recording editors log every call, with the offsets
 * and scale they held, into the shared Calls() vector, which the tests compare word for word.
 * Their flags and counters are static, so ResetEditors must run before each test that reads them.
 * Later groups cover selection lists, the preview's default event parameters and paste, and the
 * start-up and shut-down of the global registry.
 */
#include "report/model/component_editors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/barcode_view.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page_base.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"
#include "report/model/selected_objects.h"
#include "script/engine/initialization.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// What the recording editors saw, in order: "<editor>:<call>".
std::vector<std::string>& Calls() {
    // A function-local static, so all editors of every test append to one log; only ResetEditors
    // or a test's own clear() empties it.
    static std::vector<std::string> calls;
    return calls;
}

// An editor that records its calls, with the offsets and scale it held at each, and answers as
// told. Each N is a class of its own.
template <int N> class TRecordingEditor : public TfrxInPlaceEditor {
public:
    // Made counts the instances built of this N, letting a test check which editor classes a list
    // actually created.
    TRecordingEditor(TClass componentClass, TWinControl* owner) : TfrxInPlaceEditor(componentClass, owner) { ++Made; }
    // The registry and its ini file key editors by this name; the ini case expects the key
    // "TRecordingEditor2" for N = 2.
    static String StaticEditorClassName() { return u"TRecordingEditor" + IntToStr(N); }

    // Each forwarded event returns Handles, which all instances of one N share; the manager stops
    // at the first editor that answers true.
    bool DoMouseDown(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
        Record("down");
        return Handles;
    }
    bool DoMouseMove(int, int, TShiftState, TfrxInteractiveEventsParams&) override {
        Record("move");
        return Handles;
    }
    bool DoCustomDragDrop(TObject*, int, int, TfrxInteractiveEventsParams&) override {
        Record("drop");
        return Handles;
    }
    // The base class runs first, so the entry is recorded only after its own setup is done.
    void InitializeUI(TfrxInteractiveEventsParams& params) override {
        TfrxInPlaceEditor::InitializeUI(params);
        Record("init");
    }
    void FinalizeUI(TfrxInteractiveEventsParams&) override { Record("final"); }
    TRect GetActiveRect() override { return Active; }
    // The content type is recorded as its integer, which is why the tests expect "copy2" for the
    // default cptImage and "copy1" for cptText.
    void CopyContent(TfrxComponent*, TfrxInteractiveEventsParams&, TStream*, TfrxCopyPasteType as) override {
        Record("copy" + std::to_string(int(as)));
    }
    // The group copy test expects each "groupcopy" entry to be followed by the same editor's
    // "copy" entry with the requested type.
    void CopyGoupContent(TfrxComponent* from, TfrxInteractiveEventsParams& params, TStream* buffer,
                         TfrxCopyPasteType as) override {
        Record("groupcopy");
        TfrxInPlaceEditor::CopyGoupContent(from, params, buffer, as);
    }
    // Setting Refresh is what the preview reacts to after a paste; the paste test expects exactly
    // one repaint from it.
    void PasteContent(TfrxComponent* to, TfrxInteractiveEventsParams& params, TStream*, TfrxCopyPasteType) override {
        Record("paste");
        PastedInto = to;
        params.Refresh = true;
    }
    bool IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&, TfrxCopyPasteType) override {
        Record("available");
        return Handles;
    }
    // Used when CopyContent gets no content type of its own.
    TfrxCopyPasteType DefaultContentType() override { return cptImage; }
    // Recording the rectangle lets the draw test check how pages and views scale, offset and round
    // it.
    void DrawCustomEditor(TCanvas&, const TRect& r) override {
        Record("draw" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom));
    }

    // Static per N and so shared by all instances of that class; ResetEditors puts them back to
    // their start values, PastedInto only for TEditorA.
    static inline bool Handles = false;
    static inline int Made = 0;
    static inline TRect Active{};
    static inline TfrxComponent* PastedInto = nullptr;

private:
    // Formats "@offsetX,offsetY,scale" with %g, so a call at offsets 10 and 20 and scale 1.5 logs
    // as "1:down@10,20,1.5".
    void Record(const std::string& call) {
        char at[64];
        std::snprintf(at, sizeof at, "@%g,%g,%g", double(OffsetX()), double(OffsetY()), double(Scale()));
        Calls().push_back(std::to_string(N) + ":" + call + at);
    }
};
using TEditorA = TRecordingEditor<1>;
using TEditorB = TRecordingEditor<2>;
using TEditorC = TRecordingEditor<3>;

// Must run before a test reads Calls() or the static flags, because they keep their values from
// earlier tests.
void ResetEditors() {
    Calls().clear();
    TEditorA::Handles = TEditorB::Handles = TEditorC::Handles = false;
    TEditorA::Made = TEditorB::Made = TEditorC::Made = 0;
    TEditorA::Active = TEditorB::Active = TEditorC::Active = TRect{};
    TEditorA::PastedInto = nullptr;
}

// A view whose own handlers count their calls and may ask for the parent's turn.
class TProbeView : public TfrxView {
    VGL_CLASS(TProbeView, TfrxView)
    explicit TProbeView(TComponent* owner = nullptr) : TfrxView(owner) {}
    // These count only the view's own handlers, so a test can see that a handled editor event
    // never reached them.
    int Downs = 0, Enters = 0, Leaves = 0, Clicks = 0, Drops = 0;
    // When set, mouse down asks for the parent's turn by setting FireParentEvent in the shared
    // params.
    bool PassToParent = false;
    // The value mouse down and drag drop return, standing for whether the view handled the event.
    bool Answer = false;

protected:
    bool DoMouseDown(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams& params) override {
        ++Downs;
        if (PassToParent)
            params.FireParentEvent = true;
        return Answer;
    }
    void DoMouseEnter(TfrxComponent*, TfrxInteractiveEventsParams&) override { ++Enters; }
    void DoMouseLeave(int, int, TfrxComponent*, TfrxInteractiveEventsParams&) override { ++Leaves; }
    void DoMouseClick(bool, TfrxInteractiveEventsParams&) override { ++Clicks; }
    bool DoDragDrop(TObject*, int, int, TfrxInteractiveEventsParams&) override {
        ++Drops;
        return Answer;
    }
};
VGL_DEFINE_CLASS(TProbeView) {}

TClass Probe() {
    return &TProbeView::StaticClassInfo();
}
TClass Memo() {
    return &TfrxMemoView::StaticClassInfo();
}

// GetItem fills both vectors together; this helper keeps only the classes. The first registry case
// finds the item by "tprobeview" as well, so lookup ignores case.
std::vector<TfrxInPlaceEditorClass> ClassesOf(const TfrxComponentEditorsClasses& r, StringView name) {
    std::vector<TfrxInPlaceEditorClass> classes;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    r.GetItem(name, classes, visibilities);
    return classes;
}
std::vector<TfrxComponentEditorVisibility> VisibilitiesOf(const TfrxComponentEditorsClasses& r, StringView name) {
    std::vector<TfrxInPlaceEditorClass> classes;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    r.GetItem(name, classes, visibilities);
    return visibilities;
}

// kBoth is what an editor gets when Register is given fewer visibilities than editors.
const TfrxComponentEditorVisibility kPreview{evPreview}, kDesigner{evDesigner}, kBoth{evPreview, evDesigner};

// ---- The registry, as one table -------------------------------------------------------------

struct TRegistryCase {
    const char* Name;
    std::function<void(TfrxComponentEditorsClasses&)> Check;
};

// Each case runs on a fresh registry after ResetEditors, so no case sees another's registrations
// or counts.
const TRegistryCase kRegistryCases[] = {
    {"FewerVisibilitiesGiveTheRestBothStates",
     [](TfrxComponentEditorsClasses& r) {
         // Two editors but one visibility: A gets kDesigner and B falls back to kBoth.
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()}, {kDesigner});
         EXPECT_EQ(ClassesOf(r, u"TProbeView"),
                   (std::vector{InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()}));
         EXPECT_EQ(VisibilitiesOf(r, u"tprobeview"), (std::vector{kDesigner, kBoth}));
     }},
    {"UnregisteringTheLastEditorFreesTheItem",
     [](TfrxComponentEditorsClasses& r) {
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()});
         // Removing one of two editors keeps the item; removing the last one drops it, bringing
         // Count to 0.
         r.UnRegister(Probe(), InPlaceEditorClass<TEditorA>());
         EXPECT_EQ(r.Count(), 1);
         EXPECT_EQ(ClassesOf(r, u"TProbeView"), std::vector{InPlaceEditorClass<TEditorB>()});
         r.UnRegister(Probe(), InPlaceEditorClass<TEditorB>());
         EXPECT_EQ(r.Count(), 0);
     }},
    {"UnregisteringTheClassFreesItsItem",
     [](TfrxComponentEditorsClasses& r) {
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>()});
         r.Register(Memo(), {InPlaceEditorClass<TEditorA>()});
         // Unregistering by class alone drops the probe's whole item and leaves the memo's.
         r.UnRegister(Probe());
         EXPECT_EQ(r.Count(), 1);
         EXPECT_TRUE(ClassesOf(r, u"TProbeView").empty());
     }},
    {"UnRegisterEditorLeavesEveryItem",
     [](TfrxComponentEditorsClasses& r) {
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()}, {kPreview, kDesigner});
         r.Register(Memo(), {InPlaceEditorClass<TEditorA>()});
         // Removing an editor class everywhere keeps every item, even the memo's now empty one,
         // and B keeps its own visibility kDesigner.
         r.UnRegisterEditor(InPlaceEditorClass<TEditorA>());
         EXPECT_EQ(ClassesOf(r, u"TProbeView"), std::vector{InPlaceEditorClass<TEditorB>()});
         EXPECT_EQ(VisibilitiesOf(r, u"TProbeView"), std::vector{kDesigner});
         EXPECT_TRUE(ClassesOf(r, u"TfrxMemoView").empty());
     }},
    {"IniRestoresEveryVisibilityAndAMissingKeyKeepsTheCurrent",
     [](TfrxComponentEditorsClasses& r) {
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()}, {kPreview, kDesigner});
         // The memo's editor starts with an empty visibility, which the loaded ini value then
         // replaces.
         r.Register(Memo(), {InPlaceEditorClass<TEditorC>()}, {TfrxComponentEditorVisibility{}});
         TMemIniFile ini(u"");
         r.SaveToIni(ini);
         EXPECT_EQ(ini.ReadInteger(u"TProbeView", u"TRecordingEditor2", -1), 2);
         TfrxComponentEditorsClasses other;
         other.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()});
         other.Register(Memo(), {InPlaceEditorClass<TEditorC>()});
         other.Register(&TfrxLineView::StaticClassInfo(), {InPlaceEditorClass<TEditorA>()}, {kDesigner});
         // The memo's key is overwritten with a value beyond the known bits; after loading, only
         // the known states remain, giving kBoth.
         ini.WriteInteger(u"TfrxMemoView", u"TRecordingEditor3", 0x7F); // unknown bits are dropped
         other.LoadFromIni(ini);
         EXPECT_EQ(VisibilitiesOf(other, u"TProbeView"), (std::vector{kPreview, kDesigner}));
         EXPECT_EQ(VisibilitiesOf(other, u"TfrxMemoView"), std::vector{kBoth});
         // The ini file has no key for the line view, so its current kDesigner survives the load.
         EXPECT_EQ(VisibilitiesOf(other, u"TfrxLineView"), std::vector{kDesigner});
     }},
    {"InstancesAreSharedPerEditorClassAcrossManagers",
     [](TfrxComponentEditorsClasses& r) {
         // In a preview list only A is visible, since B is designer-only: B is never built, and
         // both managers share the single A instance, which points back at the list.
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>()}, {kBoth, kDesigner});
         r.Register(Memo(), {InPlaceEditorClass<TEditorA>()});
         auto list = r.CreateEditorsInstances(evPreview, nullptr);
         ASSERT_EQ(list->Count(), 2);
         EXPECT_EQ(list->InstanceCount(), 1);
         EXPECT_EQ(TEditorA::Made, 1);
         EXPECT_EQ(TEditorB::Made, 0);
         EXPECT_EQ(list->Managers(0)->Editors(), list->Managers(1)->Editors());
         EXPECT_EQ(list->Managers(0)->Editors().front()->Editors(), list.get());
     }},
    {"FindAnswersNoneForAnUnregisteredClassOrAnEmptyManager",
     [](TfrxComponentEditorsClasses& r) {
         // The probe's only editor is designer-only, so its preview manager exists but holds no
         // editors, and Find answers nullptr for it just as for the unregistered memo.
         r.Register(Probe(), {InPlaceEditorClass<TEditorA>()}, {kDesigner});
         r.Register(&TfrxLineView::StaticClassInfo(), {InPlaceEditorClass<TEditorA>()});
         auto list = r.CreateEditorsInstances(evPreview, nullptr);
         TProbeView probe;
         TfrxMemoView memo(nullptr);
         TfrxLineView line(nullptr);
         EXPECT_EQ(frxFindComponentEditors(list.get(), &probe), nullptr); // a manager without editors
         EXPECT_EQ(frxFindComponentEditors(list.get(), &memo), nullptr);  // not registered
         EXPECT_NE(frxFindComponentEditors(list.get(), &line), nullptr);
         EXPECT_EQ(frxFindComponentEditors(nullptr, &line), nullptr);
     }},
};

class ComponentEditorsRegistry : public ::testing::TestWithParam<TRegistryCase> {};

// The registry is local to each run, so its items die with the case.
TEST_P(ComponentEditorsRegistry, Behaves) {
    ResetEditors();
    TfrxComponentEditorsClasses registry;
    GetParam().Check(registry);
}

INSTANTIATE_TEST_SUITE_P(Rows, ComponentEditorsRegistry, ::testing::ValuesIn(kRegistryCases), test::RowName());

TEST(ComponentEditorsRegistry, RefusesAnEditorClassThatCannotBeMade) {
    TfrxComponentEditorsClasses registry;
    // A class record with no way to build its editor is refused, as is a null component class; the
    // registry stays empty after both throws.
    static const TfrxInPlaceEditorClassRec broken{u"TBroken", nullptr};
    EXPECT_THROW(registry.Register(Probe(), {&broken}), EArgumentException);
    EXPECT_THROW(registry.Register(nullptr, {InPlaceEditorClass<TEditorA>()}), EArgumentException);
    EXPECT_EQ(registry.Count(), 0);
}

// ---- The manager ----------------------------------------------------------------------------

// A registry with editors A, B and C serving the probe view, and the preview's list of them.
struct TEditorsFixture {
    TfrxComponentEditorsClasses Registry;
    std::unique_ptr<TfrxComponentEditorsList> List;
    TfrxComponentEditorsManager* Manager = nullptr;

    TEditorsFixture() {
        ResetEditors();
        Registry.Register(
            Probe(), {InPlaceEditorClass<TEditorA>(), InPlaceEditorClass<TEditorB>(), InPlaceEditorClass<TEditorC>()});
        List = Registry.CreateEditorsInstances(evPreview, nullptr);
        Manager = List->Find(u"TProbeView");
    }
};

TEST(ComponentEditorsManager, ForwardingStopsAtTheFirstEditorThatHandlesWithItsOffsetsSet) {
    TEditorsFixture f;
    TfrxInteractiveEventsParams params;
    // The manager gives each editor its offsets and scale before forwarding; B handles the event,
    // so C never sees it.
    f.Manager->SetOffset(10, 20, 1.5);
    TEditorB::Handles = true;
    EXPECT_TRUE(f.Manager->DoMouseDown(1, 2, mbLeft, {}, params));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1:down@10,20,1.5", "2:down@10,20,1.5"}));
    Calls().clear();
    TEditorB::Handles = false;
    f.Manager->SetOffset(-3, 4, 2);
    // When no editor handles the event, all three are asked and the manager answers false.
    EXPECT_FALSE(f.Manager->DoCustomDragDrop(nullptr, 1, 2, params));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1:drop@-3,4,2", "2:drop@-3,4,2", "3:drop@-3,4,2"}));
}

TEST(ComponentEditorsManager, ActiveRectsMoveByTheRoundedAbsolutePosition) {
    TEditorsFixture f;
    TProbeView parent;
    parent.SetBounds(10.5, 20.25, 100, 100);
    TProbeView view(&parent);
    view.SetBounds(1, 0.5, 30, 30);
    TEditorA::Active = Rect(1, 2, 5, 6);
    // Each editor's active rectangle is shifted by the view's rounded absolute position (12, 21):
    // A's (1,2,5,6) becomes (13,23,17,27), and B and C, with empty rectangles, become zero-size
    // rectangles at (12,21).
    const std::vector<TRect> rects = f.Manager->EditorsActiveRects(view);
    // AbsLeft 11.5 rounds to 12 (halves to even), AbsTop 20.75 to 21.
    EXPECT_EQ(rects, (std::vector<TRect>{Rect(13, 23, 17, 27), Rect(12, 21, 12, 21), Rect(12, 21, 12, 21)}));
    EXPECT_TRUE(f.Manager->IsContain(Rect(100, 100, 200, 200), 101, 102));
    EXPECT_FALSE(f.Manager->IsContain(Rect(100, 100, 200, 200), 105, 102));
    // Outside its bounds an object asks its editors.
    EXPECT_FALSE(view.IsContain(60, 60));
    TfrxInteractiveEventsParams params;
    params.EditorsList = f.List.get();
    // A mouse move with an editors list attaches the view's manager, which IsContain needs before
    // it can ask the editors.
    view.MouseMove(0, 0, {}, params);
    ASSERT_EQ(view.ComponentEditors(), f.Manager);
    TEditorA::Active = Rect(40, 40, 50, 50);
    // A's new rectangle shifted by (12, 21) spans 52..62 by 61..71, so (53, 62) lies inside it
    // though outside the view itself.
    EXPECT_TRUE(view.IsContain(12 + 41, 21 + 41));
}

struct TCopyCase {
    const char* Name;
    bool FromPreview;
    bool AllowInPreview;
    bool EditRestricted;
    bool DontCopy;
    bool Copies;
};

const TCopyCase kCopyCases[] = {
    {"DesignerCopies", false, false, false, false, true},
    {"PreviewWithRightCopies", true, true, false, false, true},
    {"PreviewWithoutRightIsRefused", true, false, false, false, false},
    {"RestrictedEditingIsRefused", true, true, true, false, false},
    {"RestrictedEditingInTheDesignerIsRefused", false, true, true, false, false},
    {"CopyForbiddenByRestrictionsIsRefused", true, true, false, true, false},
};

class ComponentEditorsCopy : public ::testing::TestWithParam<TCopyCase> {};

// Copy goes ahead from the designer, or from the preview when the view allows preview editing;
// restricted editing or rfDontCopy refuses it in either place.
TEST_P(ComponentEditorsCopy, ChecksTheRights) {
    const TCopyCase& c = GetParam();
    TEditorsFixture f;
    TProbeView view;
    if (c.AllowInPreview)
        view.SetEditable({ferAllowInPreview});
    if (c.DontCopy)
        view.SetRestrictions({rfDontCopy});
    TfrxInteractiveEventsParams params;
    params.EventSender = c.FromPreview ? esPreview : esDesigner;
    params.EditRestricted = c.EditRestricted;
    f.Manager->CopyContent(&view, params);
    if (c.Copies) // without a content type each editor copies in its default one (cptImage = 2)
        EXPECT_EQ(Calls(), (std::vector<std::string>{"1:copy2@0,0,1", "2:copy2@0,0,1", "3:copy2@0,0,1"}));
    else
        EXPECT_TRUE(Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComponentEditorsCopy, ::testing::ValuesIn(kCopyCases), test::RowName());

// With a selection list the group path runs: view a lacks the preview right, yet every editor gets
// a group copy and then a copy in cptText.
TEST(ComponentEditorsManager, GroupCopyReachesEveryEditorWhateverTheRights) {
    TEditorsFixture f;
    TProbeView a, b;
    TfrxSelectedObjectsList selection;
    selection.Add(&a);
    selection.Add(&b);
    TfrxInteractiveEventsParams params;
    params.EventSender = esPreview;
    params.SelectionList = &selection;
    f.Manager->CopyContent(&a, params, nullptr, cptText);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1:groupcopy@0,0,1", "1:copy1@0,0,1", "2:groupcopy@0,0,1",
                                                 "2:copy1@0,0,1", "3:groupcopy@0,0,1", "3:copy1@0,0,1"}));
}

// Moving over a second view moves the single manager to it and clears the first view's reference.
TEST(ComponentEditorsManager, EditorComponentSetterFinishesAndMovesTheManager) {
    TEditorsFixture f;
    TProbeView first, second;
    TfrxInteractiveEventsParams params;
    params.EditorsList = f.List.get();
    first.MouseMove(0, 0, {}, params);
    EXPECT_EQ(first.ComponentEditors(), f.Manager);
    EXPECT_EQ(f.Manager->Component(), &first);
    second.MouseMove(0, 0, {}, params);
    EXPECT_EQ(first.ComponentEditors(), nullptr);
    EXPECT_EQ(second.ComponentEditors(), f.Manager);
    // A locked editor keeps its object; the new one only loses its manager.
    TfrxInPlaceEditor* editor = f.Manager->Editors().front();
    // While locked, SetComponent keeps the editor on the second view; the first view, handed the
    // manager, is left without one.
    editor->SetLocked(true);
    first.SetComponentEditors(f.Manager);
    editor->SetComponent(&first);
    EXPECT_EQ(editor->Component(), &second);
    EXPECT_EQ(first.ComponentEditors(), nullptr);
    editor->SetLocked(false);
}

TEST(ComponentEditorsManager, FinishFiresOnce) {
    TEditorsFixture f;
    int fired = 0;
    TfrxInPlaceEditor* editor = f.Manager->Editors().front();
    // A non-modified call would add 100, so a total of exactly 1 shows one modified call fired and
    // the second fired nothing.
    editor->OnFinishInPlace = [&](TfrxComponent*, bool, bool modified) { fired += modified ? 1 : 100; };
    editor->DoFinishInPlace(nullptr, false, true);
    editor->DoFinishInPlace(nullptr, false, true);
    EXPECT_EQ(fired, 1);
}

// Destroying the attached view clears the manager's component, and destroying the list clears the
// views' manager pointers.
TEST(ComponentEditorsManager, FreeingTheListOrTheObjectLeavesNothingDangling) {
    TEditorsFixture f;
    TfrxInteractiveEventsParams params;
    params.EditorsList = f.List.get();
    {
        TProbeView gone;
        gone.MouseMove(0, 0, {}, params);
        EXPECT_EQ(f.Manager->Component(), &gone);
    }
    EXPECT_EQ(f.Manager->Component(), nullptr);
    TProbeView stays;
    stays.MouseMove(0, 0, {}, params);
    f.List.reset();
    EXPECT_EQ(stays.ComponentEditors(), nullptr);
}

TEST(ComponentEditorsManager, PagesAndViewsDrawTheirEditorsIntoTheirRectangles) {
    ResetEditors();
    TfrxComponentEditorsClasses registry;
    registry.Register(&TfrxPage::StaticClassInfo(), {InPlaceEditorClass<TEditorA>()});
    auto list = registry.CreateEditorsInstances(evDesigner, nullptr);
    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 100.3, 50);
    TBitmap bitmap(1, 1);
    TCanvas canvas(&bitmap);
    // Before any mouse move the page has no manager attached, so drawing calls no editor.
    page.Draw(canvas, 2, 2, 10, 5);
    EXPECT_TRUE(Calls().empty());
    TfrxInteractiveEventsParams params;
    params.EditorsList = list.get();
    page.MouseMove(0, 0, {}, params);
    Calls().clear();
    // The right edge traces as (100.3 + 10.25) × 2 = 221.1, rounded to 221.
    page.Draw(canvas, 2, 1.5, 10.25, 5);
    // Halves round to even: 10.25 × 2 = 20.5 gives 20, 5 × 1.5 = 7.5 gives 8, 55 × 1.5 = 82.5 gives 82.
    EXPECT_EQ(Calls(), std::vector<std::string>{"1:draw20,8,221,82@0,0,1"});

    // A view draws them into its device rectangle, after its frame.
    registry.Register(Probe(), {InPlaceEditorClass<TEditorB>()});
    auto viewList = registry.CreateEditorsInstances(evDesigner, nullptr);
    TProbeView view;
    view.SetBounds(3, 4, 10, 20);
    params.EditorsList = viewList.get();
    view.MouseMove(0, 0, {}, params);
    Calls().clear();
    // For the view the offset is added after scaling: 3 × 2 + 1 = 7 and 4 × 2 + 1 = 9, then 10 × 2
    // and 20 × 2 give 27 and 49.
    view.Draw(canvas, 2, 2, 1, 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"2:draw7,9,27,49@0,0,1"});
}

// ---- Entry points ---------------------------------------------------------------------------

TEST(InteractiveEvents, APreviewEventWithoutTheRightCallsNothing) {
    // In the preview, a view without ferAllowInPreview gets neither its own handlers nor a
    // manager, and no editor is called.
    TEditorsFixture f;
    TProbeView view;
    TfrxInteractiveEventsParams params;
    params.EventSender = esPreview;
    params.EditorsList = f.List.get();
    EXPECT_FALSE(view.MouseDown(1, 1, mbLeft, {}, params));
    view.MouseClick(false, params);
    EXPECT_EQ(view.Downs + view.Clicks, 0);
    EXPECT_EQ(view.ComponentEditors(), nullptr);
    EXPECT_TRUE(Calls().empty());
    view.SetEditable({ferAllowInPreview});
    // With the right granted, EditRestricted still blocks mouse down.
    params.EditRestricted = true;
    EXPECT_FALSE(view.MouseDown(1, 1, mbLeft, {}, params));
    EXPECT_EQ(view.Downs, 0);
    // Drags are not checked.
    EXPECT_FALSE(view.DragDrop(nullptr, 1, 1, params));
    EXPECT_EQ(view.Drops, 1);
}

TEST(InteractiveEvents, AHandledEventDoesNotReachTheObjectsHandler) {
    // An editor that handles the event keeps it from the view's handler and sees the params'
    // offset 7 and scale 2; only when no editor handles it does the view's own answer count.
    TEditorsFixture f;
    TProbeView view;
    TfrxInteractiveEventsParams params;
    params.EditorsList = f.List.get();
    params.OffsetX = 7;
    params.Scale = 2;
    TEditorC::Handles = true;
    EXPECT_TRUE(view.MouseDown(1, 1, mbLeft, {}, params));
    EXPECT_EQ(view.Downs, 0);
    EXPECT_EQ(Calls().back(), "3:down@7,0,2");
    TEditorC::Handles = false;
    view.Answer = true;
    EXPECT_TRUE(view.MouseDown(1, 1, mbLeft, {}, params));
    EXPECT_EQ(view.Downs, 1);
}

TEST(InteractiveEvents, FireParentEventReachesTheParentOnceAndIsCleared) {
    // The child passes the event on; the parent, containing the point, handles it and the flag is
    // cleared, so the grandparent is never asked.
    TProbeView grand;
    grand.SetBounds(0, 0, 100, 100);
    TProbeView parent(&grand);
    parent.SetBounds(0, 0, 50, 50);
    TProbeView child(&parent);
    child.SetBounds(10, 10, 10, 10);
    child.PassToParent = true;
    parent.Answer = true;
    TfrxInteractiveEventsParams params;
    EXPECT_TRUE(child.MouseDown(15, 15, mbLeft, {}, params));
    EXPECT_EQ(child.Downs, 1);
    EXPECT_EQ(parent.Downs, 1);
    EXPECT_EQ(grand.Downs, 0);
    EXPECT_FALSE(params.FireParentEvent);
    // A point outside the parent keeps the event with the child.
    child.PassToParent = true;
    parent.PassToParent = false;
    TfrxInteractiveEventsParams outside;
    // At (70, 70), outside the parent, the event stays with the child, which answers false and
    // leaves FireParentEvent set.
    EXPECT_FALSE(child.MouseDown(70, 70, mbLeft, {}, outside));
    EXPECT_EQ(parent.Downs, 1);
    EXPECT_TRUE(outside.FireParentEvent);
}

TEST(InteractiveEvents, EnteringAChildEntersItsParentFirstAndLeavingLeavesAParentLeftBehind) {
    // Entering the child enters the parent first, and a second entry does not enter the parent
    // again; the editors take the params' DevicePPI.
    TEditorsFixture f;
    TProbeView parent;
    parent.SetBounds(0, 0, 50, 50);
    TProbeView child(&parent);
    child.SetBounds(10, 10, 10, 10);
    TfrxInteractiveEventsParams params;
    params.EditorsList = f.List.get();
    params.DevicePPI = 144;
    child.MouseEnter(nullptr, params);
    EXPECT_TRUE(parent.MouseInView());
    EXPECT_TRUE(child.MouseInView());
    EXPECT_EQ(parent.Enters, 1);
    EXPECT_EQ(child.Enters, 1);
    child.MouseEnter(nullptr, params);
    EXPECT_EQ(parent.Enters, 1);
    EXPECT_EQ(f.Manager->Editors().front()->DevicePPI(), 144);
    // Leaving to a point the parent contains keeps the parent in view.
    child.MouseLeave(30, 30, nullptr, params);
    EXPECT_TRUE(parent.MouseInView());
    EXPECT_EQ(parent.Leaves, 0);
    child.MouseEnter(nullptr, params);
    // Leaving to (80, 80), outside the parent, leaves it too, and the editors are finalized with C
    // last.
    child.MouseLeave(80, 80, nullptr, params);
    EXPECT_FALSE(parent.MouseInView());
    EXPECT_EQ(parent.Leaves, 1);
    EXPECT_EQ(Calls().back(), "3:final@0,0,1");
}

// ---- Selection --------------------------------------------------------------------------------

class TTestPreview : public test::TPreviewDouble {
public:
    // A preview double with a fixed 120 PPI that counts its repaints, so tests can check both.
    explicit TTestPreview(TfrxReport* report) : TPreviewDouble(nullptr), FReport(report) {}
    TfrxComponent* Report() const override { return FReport; }
    int DevicePPI() const override { return 120; }
    void Repaint() override { ++Repaints; }
    int Repaints = 0;

private:
    TfrxReport* FReport;
};

// SetIsSelected only points the memo at the preview's list; the list's Add is what makes an object
// selected, and deleting one removes it from the list.
TEST(Selection, AnObjectOfAReportWithAPreviewRefersToThePreviewsListAndLeavesItWhenFreed) {
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    TTestPreview preview(&report);
    report.SetPreview(&preview);
    auto* memo = new TfrxMemoView(&report);
    memo->SetIsSelected(true);
    EXPECT_TRUE(memo->IsSelected());
    EXPECT_EQ(memo->SelectList(), &preview.SelectionList());
    EXPECT_EQ(preview.SelectionList().Count(), 0); // the list's owner adds it
    preview.SelectionList().Add(memo);
    auto* other = new TfrxMemoView(&report);
    preview.SelectionList().Add(other);
    EXPECT_TRUE(other->IsSelected());
    delete memo;
    ASSERT_EQ(preview.SelectionList().Count(), 1);
    EXPECT_EQ(preview.SelectionList().Items(0), other);
    preview.SelectionList().Remove(other);
    EXPECT_FALSE(other->IsSelected());
    report.SetPreview(nullptr);
}

TEST(Selection, AnObjectWithoutAReportRefersToTheListThatTookItIn) {
    // Without a report, the list that added the memo becomes its select list, and destroying the
    // memo removes it.
    TfrxSelectedObjectsList list;
    {
        TfrxMemoView memo(nullptr);
        list.Add(&memo);
        EXPECT_EQ(memo.SelectList(), &list);
    }
    EXPECT_EQ(list.Count(), 0);
}

// ---- The preview base -------------------------------------------------------------------------

TEST(PreviewEditing, DefaultEventParamsAreThePreviewsOwn) {
    // SetDefaultEventParams clears every flag, offset and grid value, sets scale 1 and gtNone, and
    // fills in the preview's sender, lists, PPI and finish handler; turning off AllowPreviewEdit
    // makes EditRestricted true.
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    TTestPreview preview(&report);
    TfrxComponentEditorsClasses registry;
    preview.SetInPlaceEditorsList(registry.CreateEditorsInstances(evPreview, nullptr));
    TfrxInteractiveEventsParams params;
    params.Refresh = params.Modified = params.FireParentEvent = params.PopupVisible = params.GridAlign = true;
    params.OffsetX = params.OffsetY = params.GridX = params.GridY = 5;
    params.Scale = 3;
    params.GridType = gtChar;
    preview.SetDefaultEventParams(params);
    EXPECT_EQ(params.EventSender, esPreview);
    EXPECT_EQ(params.Sender, &preview);
    EXPECT_EQ(params.EditorsList, preview.InPlaceEditorsList());
    EXPECT_EQ(params.SelectionList, &preview.SelectionList());
    EXPECT_FALSE(params.Refresh || params.Modified || params.FireParentEvent || params.PopupVisible ||
                 params.GridAlign || params.EditRestricted);
    EXPECT_EQ(params.OffsetX + params.OffsetY + params.GridX + params.GridY, 0);
    EXPECT_EQ(params.Scale, 1);
    EXPECT_EQ(params.GridType, gtNone);
    EXPECT_EQ(params.DevicePPI, 120);
    ASSERT_TRUE(params.OnFinish);
    report.PreviewOptions()->SetAllowPreviewEdit(false);
    preview.SetDefaultEventParams(params);
    EXPECT_TRUE(params.EditRestricted);
}

TEST(PreviewEditing, PasteGoesToTheFirstSelectedObjectAndRepaintsOnce) {
    // Paste needs the pbPaste button, goes to the first selected object, and the editor's Refresh
    // leads to one repaint; copy from an object without the preview right calls no editor.
    const test::TServiceDoubles doubles;
    TfrxReport report(nullptr);
    TTestPreview preview(&report);
    report.SetPreview(&preview);
    ResetEditors();
    TfrxComponentEditorsClasses registry;
    registry.Register(Probe(), {InPlaceEditorClass<TEditorA>()});
    preview.SetInPlaceEditorsList(registry.CreateEditorsInstances(evPreview, nullptr));
    auto* first = new TProbeView(&report);
    first->SetEditable({ferAllowInPreview});
    preview.SelectionList().Add(first);
    TfrxInteractiveEventsParams params;
    preview.SetDefaultEventParams(params);
    first->MouseEnter(nullptr, params);
    ASSERT_NE(first->ComponentEditors(), nullptr);
    Calls().clear();
    // Without the paste button nothing happens.
    TfrxPreviewButtons buttons = report.PreviewOptions()->Buttons();
    buttons.Exclude(pbPaste);
    report.PreviewOptions()->SetButtons(buttons);
    preview.InternalPaste();
    EXPECT_TRUE(Calls().empty());
    buttons.Include(pbPaste);
    report.PreviewOptions()->SetButtons(buttons);
    TEditorA::Handles = true;
    EXPECT_TRUE(preview.InternalIsPasteAvailable());
    preview.InternalPaste();
    EXPECT_EQ(TEditorA::PastedInto, first);
    EXPECT_EQ(preview.Repaints, 1);
    // Copying from an object without the preview right is refused.
    Calls().clear();
    first->SetEditable({});
    preview.InternalCopy();
    EXPECT_TRUE(Calls().empty());
    preview.SetInPlaceEditorsList(nullptr);
    report.SetPreview(nullptr);
}

// ---- Start-up and shut-down -------------------------------------------------------------------

TEST(ComponentEditorsLifetime, ShutDownFreesTheRegistryAndAStartUpRegistersAgain) {
    // Start-up registers at least one item; unregistering a pair that was never registered changes
    // nothing, and after shut-down it does not create the registry again. A new start-up has the
    // start-up count without the test's additions, and the test ends with the model initialized.
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    // Start-up registers the editors of the model's own views (the combo box's drop-down).
    const int atStartUp = frxComponentEditorsInstance().Count();
    EXPECT_GE(atStartUp, 1);
    frxComponentEditorsInstance().Register(&TfrxBarCodeView::StaticClassInfo(), {InPlaceEditorClass<TEditorA>()});
    frxUnregisterComponentEditor(Probe(), InPlaceEditorClass<TEditorA>());
    EXPECT_EQ(frxComponentEditorsInstance().Count(), atStartUp + 1);
    FinalizeReportModel();
    EXPECT_EQ(frxComponentEditorsInstanceIfExists(), nullptr);
    frxUnregisterComponentEditor(Probe(), InPlaceEditorClass<TEditorA>()); // makes nothing
    EXPECT_EQ(frxComponentEditorsInstanceIfExists(), nullptr);
    InitializeReportModel();
    EXPECT_EQ(frxComponentEditorsInstance().Count(), atStartUp);
    frxComponentEditorsInstance().Register(Probe(), {InPlaceEditorClass<TEditorA>()});
    EXPECT_EQ(frxComponentEditorsInstance().Count(), atStartUp + 1);
    FinalizeReportModel();
    EXPECT_EQ(frxComponentEditorsInstanceIfExists(), nullptr);
    InitializeReportModel();
}

} // namespace
} // namespace vgl
