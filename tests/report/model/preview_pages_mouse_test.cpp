// Pointer events over a prepared page shown in a preview, and the hyperlinks a click follows:
// the real store with two pages of shapes and a drill-down group header, and a preview double
// that records what the store asks of it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/rtl/document_opener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/model/component_editors.h"
#include "report/model/hyperlink.h"
#include "report/model/outline.h"
#include "report/model/report_commands.h"
#include "tests/report/model/preview_pages_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::PreviewPagesTest;

// Converts a report String to UTF-8 so that log lines, tags and error text can be built and
// compared as std::string.
std::string Utf8(const String& s) {
    return StringToUtf8(s);
}

/// A preview that records what the store asks of it: the hint (the base keeps it), the status
/// text, and the moves and tabs as lines ("page 3", "tab Name Caption").
/// Reports handed over with their tab are freed with it.
class TRecordingPreview : public test::TPreviewDouble {
public:
    using test::TPreviewDouble::TPreviewDouble;

    // One tab the store asked the preview to open: the name and caption exactly as passed, the
    // report the tab shows and the detail page object it was handed.
    struct TTab {
        String Name, Caption;
        TfrxComponent* Report;
        TObject* DetailPage;
    };

    // Counts each time the store takes a hint down; the hint text and the show flag stay in the
    // base double and are read through Hint() and ShowHint().
    void CancelHint() override { ++HintsTakenDown; }
    // Only the latest status text is kept, so moving from a linked view to an unlinked one leaves
    // it empty rather than keeping the old link.
    void SetStatusText(const String& value, bool isHint) override {
        Status = value;
        StatusIsHint = isHint;
    }
    // Logs the number exactly as the store passed it, so a page-number link of "3" is expected as
    // "page 3".
    void SetPageNo(int pageNo) override { Log.push_back("page " + std::to_string(pageNo)); }
    // Logs both the page and the top, e.g. "position 2 120" for an anchor added with index 1 and
    // top 120 in the hyperlink table.
    void SetPosition(int pageNo, int top) override {
        Log.push_back("position " + std::to_string(pageNo) + " " + std::to_string(top));
    }
    // The tab is recorded before anything else, so a second click on the same link finds it
    // through HasTab; with freeObjects the report is adopted into Owned and destroyed with the
    // preview.
    void AddPreviewTab(TfrxComponent* report, const String& name, const String& caption, bool freeObjects,
                       TObject* detailPage) override {
        Tabs.push_back({name, caption, report, detailPage});
        if (freeObjects)
            Owned.emplace_back(report);
        Log.push_back("tab " + Utf8(name) + " " + Utf8(caption));
    }
    // Linear search over every tab opened so far; the store's answer decides between opening a new
    // tab and switching to the one already open.
    bool HasTab(const String& name) override {
        for (const TTab& tab : Tabs)
            if (tab.Name == name)
                return true;
        return false;
    }
    // Only logged: the tab list is unchanged, which is why a repeated detail click still leaves
    // exactly one entry in Tabs.
    void SwitchToTab(const String& name) override { Log.push_back("switch " + Utf8(name)); }
    // Counted so a test can see that an OnClickObject handler that set its modified flag led to
    // one repaint.
    void Repaint() override { ++Repaints; }

    // The store's requests in order, compared as a whole vector in the hyperlink table.
    std::vector<std::string> Log;
    std::vector<TTab> Tabs;
    String Status;
    bool StatusIsHint = false;
    // Start at zero in every test, because SetUp builds a fresh preview each time.
    int HintsTakenDown = 0, Repaints = 0;

private:
    // Holds the reports whose ownership came with a tab; they are destroyed when TearDown resets
    // the preview.
    std::vector<std::unique_ptr<TfrxComponent>> Owned;
};

/// A queued report action that records whether the page was still pinned when it ran.
class TProbeCommand : public TfrxBaseDelayedCommand {
public:
    // Holds references, so the store and the log must outlive the command; the tests pass the
    // fixture's store and its event list.
    TProbeCommand(TfrxPreviewPages& store, std::vector<std::string>& log) : FStore(store), FLog(log) {}
    String ClassName() const override { return u"TProbeCommand"; }
    // Reads LockedPage only when the command runs: a plain "command" in the log shows the command
    // ran after the event had released the page.
    void Run() override { FLog.push_back(FStore.LockedPage() ? "command, page pinned" : "command"); }

private:
    TfrxPreviewPages& FStore;
    std::vector<std::string>& FLog;
};

/// An in-place editor that takes every button release and records where it came (page units)
/// and the offsets it was handed.
class TReleaseEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    // The class name under which the in-place editor case registers this editor for shape views.
    static String StaticEditorClassName() { return u"TReleaseEditor"; }
    // Returning true claims the release, which the store reports back as RetResult; the recorded
    // line holds the point in page units and the offsets and scale the store handed over.
    bool DoMouseUp(int x, int y, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
        // 96 bytes hold two ints, two offsets with three decimals and the scale; snprintf
        // truncates rather than writing past the buffer.
        char seen[96];
        std::snprintf(seen, sizeof seen, "%d,%d @%.3f,%.3f x%.1f", x, y, double(OffsetX()), double(OffsetY()),
                      double(Scale()));
        Seen.push_back(seen);
        return true;
    }
    // Static so that a case's check can read what the editor instance saw; the case's Adjust
    // clears it before the template is built.
    static inline std::vector<std::string> Seen;
};

/// The page in millimetres and the shapes on it: A and B side by side in a data band, and a
/// drill-down group header above them.
constexpr long double kLeftMargin = 10, kRightMargin = 20, kTopMargin = 10;

// The members are public: the rows of the tables below reach them.
class PreviewPagesMouseTest : public PreviewPagesTest {
public:
    using PreviewPagesTest::Report;

    // The base SetUp runs first so the report and the store services exist before the preview
    // double is made.
    void SetUp() override {
        PreviewPagesTest::SetUp();
        // The preview is not attached to the report yet; Build attaches it only after the pages
        // are prepared.
        FPreview = std::make_unique<TRecordingPreview>(nullptr);
        // Installs an empty opener and keeps the previous one, so a URL opens nothing unless a
        // case installs its own.
        FOpener = SetDocumentOpener({});
    }
    void TearDown() override {
        SetDocumentOpener(std::move(FOpener));
        // The preview is detached before it is freed, so the report never points at a destroyed
        // preview while the base TearDown frees the report and services.
        Report().SetPreview(nullptr);
        FPreview.reset();
        PreviewPagesTest::TearDown();
    }

    /// Builds the template and prepares two pages of it into the current store, which the
    /// preview then shows.
    void Build(bool mirrorMargins = false) {
        // The template is rebuilt in every test: the margins in millimetres match the constants
        // that ClientPoint uses.
        TfrxReport& report = Report();
        Page = Fixture::Make<TfrxReportPage>(&report, &report, u"Page1");
        Page->SetLeftMargin(kLeftMargin);
        Page->SetRightMargin(kRightMargin);
        Page->SetTopMargin(kTopMargin);
        Page->SetMirrorMargins(mirrorMargins);
        // The header spans y 0 to 40 with drill-down on; its DrillName is what a left click adds
        // to or removes from the report's drill state.
        Header = Fixture::Make<TfrxGroupHeader>(Page, Page, u"GroupHeader1");
        Header->SetBounds(0, 0, 600, 40);
        Header->DrillDown = true;
        Header->DrillName = u"GroupHeader1.1";
        // The band spans y 60 to 260; inside it A covers x 10 to 110 and B covers x 200 to 300, so
        // x 150 lies between them.
        Band = Fixture::Make<TfrxMasterData>(Page, Page, u"MasterData1");
        Band->SetBounds(0, 60, 600, 200);
        A = Fixture::Make<TfrxShapeView>(Band, Band, u"ShapeA");
        A->SetBounds(10, 10, 100, 50);
        A->SetTagStr(u"A");
        B = Fixture::Make<TfrxShapeView>(Band, Band, u"ShapeB");
        B->SetBounds(200, 10, 100, 50);
        B->SetTagStr(u"B");
        // Adjust runs after the template exists but before preparation, so its changes reach the
        // prepared copies.
        if (Adjust)
            Adjust(*this);
        // One source page and one pass; each prepared page gets the header and the band, and the
        // two pages make 0 and 1 the only valid indices.
        Store = &Pages();
        Store->AddSourcePage(Page);
        Store->BeginPass();
        for (int i = 0; i < 2; ++i) {
            Store->AddPage(Page);
            Store->AddObject(Header);
            Store->AddObject(Band);
        }
        // The enter and leave handlers are set last and log each view through TagOf, e.g. "enter
        // A".
        Report().SetPreview(FPreview.get());
        report.OnMouseEnter = [this](TfrxComponent* view) { Events.push_back("enter " + TagOf(view)); };
        report.OnMouseLeave = [this](TfrxComponent* view) { Events.push_back("leave " + TagOf(view)); };
    }

    // dynamic_cast gives null for a null pointer and for components that are not views, so both
    // come out as "-"; this is how a group header is told apart from a shape.
    static std::string TagOf(const TfrxComponent* object) {
        auto* view = dynamic_cast<const TfrxView*>(object);
        return view ? Utf8(view->TagStr()) : std::string("-");
    }

    /// The client point of (x, y) page units on page `index` shown at `scale` with no offset.
    static TPoint ClientPoint(int index, long double x, long double y, long double scale = 1, bool mirrored = false) {
        // With mirrored margins, odd page indices start with the right margin: page 1 uses 20 mm
        // while page 0 uses 10 mm.
        const long double margin = mirrored && index % 2 == 1 ? kRightMargin : kLeftMargin;
        // Margin in millimetres times fr01cm gives page units; the sum with the coordinate is
        // scaled and rounded, so at scale 1.5 a point x becomes Round((10 * fr01cm + x) * 1.5) on
        // page 0.
        return {int(Round((margin * fr01cm + x) * scale)), int(Round((kTopMargin * fr01cm + y) * scale))};
    }
    /// The centre of a template object's rectangle.
    static TPoint CentreOf(const TfrxComponent& object, int index = 0) {
        // Uses the template object's absolute rectangle; index is forwarded but mirrored is not,
        // so every page here uses the left margin.
        return ClientPoint(index, object.AbsLeft() + object.Width() / 2, object.AbsTop() + object.Height() / 2);
    }

    /// One event at the client point; the answered parameters.
    TfrxPreviewIntEventParams Event(TfrxMouseIntEvents kind, TPoint at, int index = 0, TMouseButton button = mbLeft,
                                    TShiftState shift = {}, long double scale = 1) {
        // The arrow cursor is the caller's default: a view that sets no cursor of its own leaves
        // it unchanged in the answer.
        TfrxPreviewIntEventParams params;
        params.MouseEventType = kind;
        params.Cursor = crArrow;
        // Offsets 0, 0 mean the page is drawn at the client origin, so ClientPoint needs only the
        // margins and the scale.
        Store->ObjectOver(index, at.X, at.Y, button, shift, scale, 0, 0, params);
        return params;
    }
    // The same index chooses both the point and the page, e.g. Move(*A, 1) hits A's copy on page
    // 1.
    TfrxPreviewIntEventParams Move(const TfrxComponent& object, int index = 0) {
        return Event(meMouseMove, CentreOf(object, index), index);
    }
    // Clicks always go to page 0 at scale 1.
    TfrxPreviewIntEventParams Click(const TfrxComponent& object, TMouseButton button = mbLeft) {
        return Event(meClick, CentreOf(object), 0, button);
    }
    /// The prepared copy of a template view on page `index`.
    TfrxComponent* Prepared(const TfrxView& view, int index = 0) {
        // Matches by tag, since the prepared copies are distinct objects from the template; the
        // first view with the same tag wins, and null means none was found.
        for (TfrxComponent* object : Store->GetPage(index)->AllObjects())
            if (auto* v = dynamic_cast<TfrxView*>(object); v && v->TagStr() == view.TagStr())
                return object;
        return nullptr;
    }

    // The recording preview that Build attaches to the report.
    TRecordingPreview& Preview() { return *FPreview; }

    TfrxReportPage* Page = nullptr;
    TfrxGroupHeader* Header = nullptr;
    TfrxMasterData* Band = nullptr;
    // Tagged "A" and "B" in Build; the enter and leave events and TagOf report these tags.
    TfrxShapeView *A = nullptr, *B = nullptr;
    // The store Build prepared into; null until Build runs.
    TfrxPreviewPages* Store = nullptr;
    /// Changes the template before it is prepared.
    std::function<void(PreviewPagesMouseTest&)> Adjust;
    /// The report's enter and leave events: "enter A", "leave B".
    std::vector<std::string> Events;

private:
    std::unique_ptr<TRecordingPreview> FPreview;
    // The opener that was installed before the test, restored in TearDown.
    TDocumentOpener FOpener;
};

// ---- Pointer events, as one table --------------------------------------------------------------

struct TMouseCase {
    // Shown by PrintTo when a row is printed.
    const char* Name;
    // Empty leaves the template as Build makes it.
    std::function<void(PreviewPagesMouseTest&)> Adjust;
    // Runs after Build, against the prepared store.
    std::function<void(PreviewPagesMouseTest&)> Check;
};

// Lets googletest print a row by its name instead of its bytes.
void PrintTo(const TMouseCase& c, std::ostream* os) {
    *os << c.Name;
}

// Combines the mouse fixture's helpers with a row parameter.
class ObjectOverTest : public PreviewPagesMouseTest, public ::testing::WithParamInterface<TMouseCase> {};

// Adjust must be set before Build, because Build calls it before preparing.
TEST_P(ObjectOverTest, Case) {
    Adjust = GetParam().Adjust;
    Build();
    GetParam().Check(*this);
}

using T = PreviewPagesMouseTest;

// Each row adjusts the template, then checks how the store answers pointer events over page 0.
const TMouseCase kMouseCases[] = {
    {"MovingFromAToBLeavesAOnceThenEntersBOnce",
     {},
     [](T& t) {
         // A second move over the same view fires nothing; only a change of view fires leave and
         // enter.
         t.Move(*t.A);
         t.Move(*t.A);
         t.Move(*t.B);
         t.Move(*t.B);
         EXPECT_EQ(t.Events, (std::vector<std::string>{"enter A", "leave A", "enter B"}));
         // Through the views' own entry points, which track the pointer.
         EXPECT_FALSE(t.Prepared(*t.A)->MouseInView());
         EXPECT_TRUE(t.Prepared(*t.B)->MouseInView());
         // LastObjectOver is the prepared copy of B, the last view entered.
         EXPECT_EQ(T::TagOf(t.Store->LastObjectOver()), "B");
         // No page stays pinned once an event returns.
         EXPECT_EQ(t.Store->LockedPage(), nullptr);
     }},
    {"MovingOffEveryViewLeavesTheLastOne",
     {},
     [](T& t) {
         t.Move(*t.A);
         // (150, 300) lies below the band, which ends at 60 + 200 = 260, and between A's and B's
         // columns, so no view is under it.
         t.Event(meMouseMove, T::ClientPoint(0, 150, 300));
         EXPECT_EQ(t.Events, (std::vector<std::string>{"enter A", "leave A"}));
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
     }},
    {"ADragLeavingThePageAreaLeavesTheView",
     {},
     [](T& t) {
         t.Move(*t.A);
         // A drag-leave reaches the store at A's centre, yet it still leaves A.
         TfrxPreviewIntEventParams params;
         params.MouseEventType = meDragOver;
         params.State = dsDragLeave;
         const TPoint at = T::CentreOf(*t.A);
         t.Store->ObjectOver(0, at.X, at.Y, mbLeft, {}, 1, 0, 0, params);
         EXPECT_EQ(t.Events, (std::vector<std::string>{"enter A", "leave A"}));
     }},
    {"TheCursorFollowsTheViewAndIsTheHandOverADrillHeader",
     [](T& t) {
         // B's crDefault is set to show that it does not override the caller's cursor.
         t.A->SetCursor(crCross);
         t.B->SetCursor(crDefault);
     },
     [](T& t) {
         EXPECT_EQ(t.Move(*t.A).Cursor, crCross);
         EXPECT_EQ(t.Move(*t.B).Cursor, crArrow); // the caller's default stays
         // The drill-down header shows the hand; it is not a view, so TagOf gives "-", but
         // LastDrill is set to it.
         EXPECT_EQ(t.Move(*t.Header).Cursor, crHandPoint);
         EXPECT_EQ(T::TagOf(t.Store->LastDrill()), "-");
         EXPECT_NE(t.Store->LastDrill(), nullptr);
     }},
    {"TheHintShowsWithShowHintAndGoesWithoutIt",
     [](T& t) {
         // The whole hint, including the part after '|', reaches the preview unchanged.
         t.A->SetHint(u"Parcel|Parcel 0815, two of three");
         t.A->SetShowHint(true);
         // B has a hint but ShowHint is off, so moving onto B clears the hint instead of showing
         // this one.
         t.B->SetHint(u"never shown");
     },
     [](T& t) {
         t.Move(*t.A);
         EXPECT_EQ(t.Preview().Hint(), u"Parcel|Parcel 0815, two of three");
         EXPECT_TRUE(t.Preview().ShowHint());
         t.Move(*t.B);
         EXPECT_EQ(t.Preview().Hint(), u"");
         EXPECT_FALSE(t.Preview().ShowHint());
         // Moving from A to B takes the hint down exactly once.
         EXPECT_EQ(t.Preview().HintsTakenDown, 1);
     }},
    {"AClickRunsOnClickObjectWithTheButtonAndShift",
     {},
     [](T& t) {
         std::vector<std::string> clicks;
         // The handler sets modified, which makes the store ask the preview for one repaint.
         t.Report().OnClickObject = [&](TfrxComponent* sender, int button, unsigned shift, bool& modified) {
             clicks.push_back(T::TagOf(sender) + " " + std::to_string(button) + " " + std::to_string(shift));
             modified = true;
         };
         const TShiftState shift{ssShift, ssCtrl};
         t.Event(meClick, T::CentreOf(*t.B), 0, mbRight, shift);
         // The right button arrives as 1 and the shift state as its bits, e.g. "B 1 " followed by
         // the bits of Shift plus Ctrl.
         EXPECT_EQ(clicks, std::vector<std::string>{"B 1 " + std::to_string(shift.Bits())});
         EXPECT_EQ(t.Preview().Repaints, 1); // the handler said it changed the view
         // A double click does not run OnClickObject, so the count stays at one.
         t.Event(meDbClick, T::CentreOf(*t.B), 0, mbLeft);
         EXPECT_EQ(clicks.size(), 1u); // a double click is OnDblClickObject's
     }},
    {"DelayedCommandsRunAfterTheEvent",
     {},
     [](T& t) {
         // A handler asks for a report action; it waits until the event is done with the page.
         t.Report().OnClickObject = [&t](TfrxComponent*, int, unsigned, bool&) {
             t.Events.push_back("click");
             // Queued from inside the handler; TProbeCommand logs "command" only if the page is no
             // longer pinned when it runs.
             t.Report().CommandManager().AddCommand(std::make_shared<TProbeCommand>(*t.Store, t.Events));
         };
         t.Click(*t.A);
         EXPECT_EQ(t.Events, (std::vector<std::string>{"enter A", "click", "command"}));
     }},
    {"AnIndexOutOfRangeDoesNothing",
     {},
     [](T& t) {
         // -1 and 2 both fall outside the two prepared pages.
         for (int index : {-1, 2}) {
             // An index out of range leaves the caller's arrow and fires no event.
             EXPECT_EQ(t.Event(meMouseMove, T::CentreOf(*t.A), index).Cursor, crArrow);
             t.Event(meClick, T::CentreOf(*t.A), index);
         }
         EXPECT_TRUE(t.Events.empty());
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
     }},
    {"NothingHappensWhileTheEngineRuns",
     {},
     [](T& t) {
         // While the engine reports running, the store ignores the move; the flag is cleared
         // before the checks.
         t.Report().Engine()->SetRunning(true);
         t.Move(*t.A);
         t.Report().Engine()->SetRunning(false);
         EXPECT_TRUE(t.Events.empty());
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
     }},
    {"ThePageIsUnlockedAfterAHandlerRaises",
     {},
     [](T& t) {
         // The exception leaves ObjectOver, but the store still releases the page it pinned.
         t.Report().OnMouseEnter = [](TfrxComponent*) { throw Exception(u"enter failed"); };
         EXPECT_THROW(t.Move(*t.A), Exception);
         EXPECT_EQ(t.Store->LockedPage(), nullptr);
         // The page stays readable and the next event works.
         t.Report().OnMouseEnter = {};
         t.Move(*t.B);
         EXPECT_EQ(T::TagOf(t.Store->LastObjectOver()), "B");
     }},
    {"TheStatusLineShowsTheHyperlinkUnderThePointer",
     [](T& t) {
         // A URL link on A is what the status line should show while the pointer is over A.
         t.A->Hyperlink()->SetKind(hkURL);
         t.A->Hyperlink()->SetValue(u"https://tracking.example/0815");
     },
     [](T& t) {
         t.Move(*t.A);
         EXPECT_EQ(t.Preview().Status, u"https://tracking.example/0815");
         // The status is sent as a hint, not as permanent text.
         EXPECT_TRUE(t.Preview().StatusIsHint);
         t.Move(*t.B);
         EXPECT_EQ(t.Preview().Status, u"");
     }},
    {"AButtonReleaseReachesTheViewsEditorInPageUnits",
     [](T& t) {
         // Only views editable in the preview reach an in-place editor; the list registers
         // TReleaseEditor for shape views.
         t.A->SetEditable(TfrxEditableRights{ferAllowInPreview});
         auto list = std::make_unique<TfrxComponentEditorsList>();
         TClass shape = &TfrxShapeView::StaticClassInfo();
         list->AddManager(u"TfrxShapeView", shape)
             ->AddEditor(list->Instance(InPlaceEditorClass<TReleaseEditor>(), shape, nullptr));
         t.Preview().SetInPlaceEditorsList(std::move(list));
         TReleaseEditor::Seen.clear();
     },
     [](T& t) {
         // At scale 2 the point 5 units right and 7 units down from A's corner is converted back
         // to page units before the editor sees it.
         const long double scale = 2;
         const TPoint at = T::ClientPoint(0, t.A->AbsLeft() + 5, t.A->AbsTop() + 7, scale);
         EXPECT_TRUE(t.Event(meMouseUp, at, 0, mbLeft, {}, scale).RetResult);
         char expected[96];
         // The expected line uses the same format: truncated page coordinates, offsets equal to
         // the margins in page units times the scale, and scale 2.0.
         std::snprintf(expected, sizeof expected, "%d,%d @%.3f,%.3f x2.0", int(t.A->AbsLeft() + 5),
                       int(t.A->AbsTop() + 7), double(kLeftMargin * fr01cm * scale),
                       double(kTopMargin * fr01cm * scale));
         EXPECT_EQ(TReleaseEditor::Seen, std::vector<std::string>{expected});
         // B is not editable in the preview: nothing takes its release.
         EXPECT_FALSE(t.Event(meMouseUp, T::CentreOf(*t.B)).RetResult);
         EXPECT_EQ(TReleaseEditor::Seen.size(), 1u);
     }},
    {"ADrillHeaderClickedTwiceRestoresTheDrillState",
     {},
     [](T& t) {
         // The move over A first sets LastObjectOver, so the header click can be seen clearing it.
         t.Move(*t.A);
         t.Click(*t.Header);
         // The first left click adds the header's DrillName to the drill state.
         EXPECT_EQ(t.Report().DrillState().Count(), 1);
         EXPECT_EQ(t.Report().DrillState()[0], u"GroupHeader1.1");
         // Toggling drops both the remembered view and the remembered drill header.
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
         EXPECT_EQ(t.Store->LastDrill(), nullptr);
         // The second left click removes the same name again.
         t.Click(*t.Header);
         EXPECT_EQ(t.Report().DrillState().Count(), 0);
         // One refresh per toggle; Refreshes is counted by the base preview double.
         EXPECT_EQ(t.Preview().Refreshes, 2);
         // A right click on the header changes neither the drill state nor the refresh count.
         t.Click(*t.Header, mbRight); // only the left button toggles
         EXPECT_EQ(t.Preview().Refreshes, 2);
     }},
    {"FireMouseLeaveLeavesTheRememberedViewOnce", [](T& t) { t.A->SetShowHint(true), t.A->SetHint(u"A"); },
     [](T& t) {
         t.Move(*t.A);
         // Leaves the remembered view: the report's leave event fires, the view stops tracking the
         // pointer and the hint is cleared.
         t.Store->FireMouseLeave();
         EXPECT_EQ(t.Events, (std::vector<std::string>{"enter A", "leave A"}));
         EXPECT_FALSE(t.Prepared(*t.A)->MouseInView());
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
         EXPECT_EQ(t.Preview().Hint(), u"");
         const int takenDown = t.Preview().HintsTakenDown;
         EXPECT_GE(takenDown, 1);
         // A second call finds nothing remembered and fires no event.
         t.Store->FireMouseLeave();
         EXPECT_EQ(t.Events.size(), 2u);
         // Entering again after the leave is an enter, not a repeat of nothing.
         t.Move(*t.A);
         // After the leave, moving back onto A counts as a new enter.
         EXPECT_EQ(t.Events.back(), "enter A");
     }},
    {"APageLeavingTheCacheForgetsTheViewsOnIt", [](T& t) { t.Report().PreviewOptions()->SetPagesInCache(1); },
     [](T& t) {
         t.Move(*t.A, 0);
         ASSERT_EQ(T::TagOf(t.Store->LastObjectOver()), "A");
         t.Store->GetPage(1); // page 0 leaves the cache with the view
         // The store forgets the view when its page leaves the cache, instead of keeping a pointer
         // to it.
         EXPECT_EQ(t.Store->LastObjectOver(), nullptr);
         t.Store->FireMouseLeave();
         // Nothing is remembered any more, so FireMouseLeave fires no leave for A.
         EXPECT_EQ(t.Events, std::vector<std::string>{"enter A"});
     }},
};

// Each table row becomes its own test case under the row's name.
INSTANTIATE_TEST_SUITE_P(Rows, ObjectOverTest, ::testing::ValuesIn(kMouseCases), test::RowName());

TEST_F(PreviewPagesMouseTest, MirroredMarginsMoveOddPagesByTheMarginDifference) {
    // Mirrored margins: page 0 starts with the 10 mm left margin, page 1 with the 20 mm right
    // margin.
    Build(true);
    const long double scale = 1.5;
    // Just inside A's left edge on page 0 (left margin 10 mm).
    const TPoint inside = ClientPoint(0, A->AbsLeft() + 1, A->AbsTop() + 1, scale);
    // One unit inside A's top-left corner on page 0, at scale 1.5.
    Event(meMouseMove, inside, 0, mbLeft, {}, scale);
    EXPECT_EQ(TagOf(Store->LastObjectOver()), "A");
    // The same client point on page 1 (right margin 20 mm first) lies left of A.
    Event(meMouseMove, inside, 1, mbLeft, {}, scale);
    // On page 1 the content begins 10 mm further right, so the same client point falls left of A.
    EXPECT_EQ(Store->LastObjectOver(), nullptr);
    // Adding the margin difference, 10 mm times fr01cm times the scale, gives the same point that
    // ClientPoint computes for the mirrored odd page.
    const TPoint shifted{int(Round(inside.X + 10 * fr01cm * scale)), inside.Y};
    EXPECT_EQ(shifted, ClientPoint(1, A->AbsLeft() + 1, A->AbsTop() + 1, scale, true));
    Event(meMouseMove, shifted, 1, mbLeft, {}, scale);
    EXPECT_EQ(TagOf(Store->LastObjectOver()), "A");
    // The hit is page 1's prepared copy of A, not page 0's.
    EXPECT_EQ(Store->LastObjectOver(), Prepared(*A, 1));
}

// FireMouseLeave needs no preview: with it detached, the report still gets the leave event.
TEST_F(PreviewPagesMouseTest, WithoutAPreviewFireMouseLeaveStillLeaves) {
    Build();
    Move(*A);
    Report().SetPreview(nullptr);
    Store->FireMouseLeave();
    EXPECT_EQ(Events, (std::vector<std::string>{"enter A", "leave A"}));
}

// ---- Hyperlinks, as one table ----------------------------------------------------------------

struct THyperlinkCase {
    const char* Name;
    TfrxHyperlinkKind Kind;
    const char16_t* Value;
    // Used only by the detail-report and detail-page kinds.
    const char16_t* Detail; // the detail report or page
    std::function<void(PreviewPagesMouseTest&)> Check;
};

// Lets googletest print a row by its name.
void PrintTo(const THyperlinkCase& c, std::ostream* os) {
    *os << c.Name;
}

class FollowHyperlinkTest : public PreviewPagesMouseTest, public ::testing::WithParamInterface<THyperlinkCase> {};

TEST_P(FollowHyperlinkTest, Case) {
    const THyperlinkCase& c = GetParam();
    // Captures the row by reference; GetParam's row comes from the static table and outlives the
    // test.
    Adjust = [&c](T& t) {
        TfrxHyperlink& link = *t.A->Hyperlink();
        link.SetKind(c.Kind);
        link.SetValue(c.Value);
        if (c.Kind == hkDetailReport)
            link.SetDetailReport(c.Detail);
        if (c.Kind == hkDetailPage)
            link.SetDetailPage(c.Detail);
        // The link's variable and tab caption; a followed detail link sets Customer to the link's
        // value.
        link.SetReportVariable(u"Customer");
        link.SetTabCaption(u"Customer 42");
        // A report page that only a detail tab shows.
        auto* details = Fixture::Make<TfrxReportPage>(&t.Report(), &t.Report(), u"DetailsPage");
        details->SetVisible(false);
        // Starts as "none", so reading "42" afterwards shows that following the link assigned its
        // value.
        t.Report().Variables().SetVariable(u"Customer", Variant(String(u"none")));
    };
    Build();
    c.Check(*this);
}

/// What the recording opener got.
std::vector<String> Opened;

// Each row gives A a hyperlink and checks what a click on A makes the store ask of the preview.
const THyperlinkCase kHyperlinkCases[] = {
    {"PageNumberShowsThatPage", hkPageNumber, u"3", u"",
     [](T& t) {
         // A page-number link logs the page exactly as written in the link.
         t.Click(*t.A);
         EXPECT_EQ(t.Preview().Log, std::vector<std::string>{"page 3"});
     }},
    {"AMoveFollowsNothing", hkPageNumber, u"3", u"",
     [](T& t) {
         // Neither a move nor a double click follows a link; only a click does.
         t.Move(*t.A);
         t.Event(meDbClick, T::CentreOf(*t.A));
         EXPECT_TRUE(t.Preview().Log.empty());
     }},
    {"AnchorShowsItsPageAtItsTop", hkAnchor, u"Totals", u"",
     [](T& t) {
         // The anchor is added at index 1 with top 120 and is logged as "position 2 120", one
         // above the index.
         frxAddAnchor(*t.Store->DocumentRoot(), u"Totals", 1, 120);
         t.Click(*t.A);
         EXPECT_EQ(t.Preview().Log, std::vector<std::string>{"position 2 120"});
     }},
    {"AnUnknownAnchorDoesNothing", hkAnchor, u"Nowhere", u"",
     [](T& t) {
         // An anchor that was never added leaves the log empty.
         t.Click(*t.A);
         EXPECT_TRUE(t.Preview().Log.empty());
     }},
    {"DetailPageOpensATabThenShowsTheOpenOne", hkDetailPage, u"42", u"DetailsPage",
     [](T& t) {
         TfrxPreviewPagesList& list = *t.Report().PreviewPagesList();
         // The first click opens a tab that shows the same report, with the hidden page as its
         // detail page.
         t.Click(*t.A);
         ASSERT_EQ(t.Preview().Tabs.size(), 1u);
         EXPECT_EQ(t.Preview().Tabs[0].Report, &t.Report());
         EXPECT_EQ(t.Preview().Tabs[0].DetailPage, t.Report().FindObject(String(u"DetailsPage")));
         EXPECT_EQ(VarToStr(t.Report().Variables().GetVariable(u"Customer")), u"42");
         // Prepared into a store of its own, now current; the clicked store stays.
         EXPECT_EQ(list.Count(), 2);
         EXPECT_NE(list.Current(), t.Store);
         EXPECT_EQ(list.IndexOf(t.Store), 0);
         // The second click finds the open tab by name and switches to it without preparing again.
         t.Click(*t.A);
         EXPECT_EQ(t.Preview().Log, (std::vector<std::string>{"tab DetailsPage Customer 42", "switch DetailsPage"}));
         EXPECT_EQ(list.Count(), 2);
     }},
    {"DetailReportFromOnLoadDetailTemplateOpensPrepared", hkDetailReport, u"42", u"detail.fr3",
     [](T& t) {
         // The handler supplies the detail template, records the name and link value it was asked
         // for, and resets Customer to "none".
         String asked;
         t.Report().OnLoadDetailTemplate = [&](TfrxReport* detail, const String& name, TfrxHyperlink* link) {
             asked = name + u" " + link->Value();
             detail->Variables().SetVariable(u"Customer", Variant(String(u"none")));
             return true;
         };
         // A pages-in-cache value of 7 is set so the detail report can be seen inheriting it.
         t.Report().PreviewOptions()->SetPagesInCache(7);
         bool handlerCopied = false;
         // A no-op OnLoadTemplate on the main report, so copying it to the detail report is
         // observable.
         t.Report().OnLoadTemplate = [](TfrxReport*, const String&) {};
         // The wrapper keeps the previous handler by value and checks, before the template loads,
         // that the detail report already has OnLoadTemplate.
         t.Report().OnLoadDetailTemplate =
             [&, load = t.Report().OnLoadDetailTemplate](TfrxReport* detail, const String& name, TfrxHyperlink* link) {
                 handlerCopied = static_cast<bool>(detail->OnLoadTemplate);
                 return load(detail, name, link);
             };
         t.Click(*t.A);
         EXPECT_TRUE(handlerCopied);
         EXPECT_EQ(asked, u"detail.fr3 42");
         ASSERT_EQ(t.Preview().Tabs.size(), 1u);
         EXPECT_EQ(t.Preview().Log, std::vector<std::string>{"tab detail.fr3 Customer 42"});
         auto* detail = dynamic_cast<TfrxReport*>(t.Preview().Tabs[0].Report);
         ASSERT_NE(detail, nullptr);
         EXPECT_NE(detail, &t.Report());
         EXPECT_EQ(VarToStr(detail->Variables().GetVariable(u"Customer")), u"42");
         // The detail report is a separate report that was run exactly once on its own engine
         // double.
         EXPECT_EQ(dynamic_cast<test::TEngineDouble&>(*detail->Engine()).Runs, 1);
         EXPECT_EQ(detail->PreviewOptions()->PagesInCache(), 7);
         // Clicking again switches to the open tab and adds no second tab.
         t.Click(*t.A);
         EXPECT_EQ(t.Preview().Log.back(), "switch detail.fr3");
         EXPECT_EQ(t.Preview().Tabs.size(), 1u);
     }},
    {"AMissingDetailFileGivesAnErrorAndNoTab", hkDetailReport, u"42", u"/nonexistent/vgl/detail.fr3",
     [](T& t) {
         // A file that does not exist gives an error naming it and opens no tab.
         t.Click(*t.A);
         EXPECT_TRUE(t.Preview().Tabs.empty());
         EXPECT_GE(t.Report().Errors().IndexOf(u"Detail report \"/nonexistent/vgl/detail.fr3\" could not be loaded"), 0)
             << Utf8(t.Report().Errors().Text());
     }},
    {"AnUnreadableDetailFileGivesAnErrorAndNoTab", hkDetailReport, u"42", u"unset.fr3",
     [](T& t) {
         // A temporary file whose contents are not a valid template.
         const test::TTempFile file(std::string_view("\x01\x02 no template <<"), ".fr3");
         const String name = Utf8ToString(file.Path().string());
         // The prepared view (its page stays cached) links to the damaged file.
         dynamic_cast<TfrxView*>(t.Prepared(*t.A))->Hyperlink()->SetDetailReport(name);
         t.Click(*t.A);
         EXPECT_TRUE(t.Preview().Tabs.empty());
         // The failed load leaves no page pinned.
         EXPECT_EQ(t.Store->LockedPage(), nullptr);
         EXPECT_NE(Utf8(t.Report().Errors().Text()).find("Detail report \"" + Utf8(name) + "\" could not be loaded"),
                   std::string::npos)
             << Utf8(t.Report().Errors().Text());
     }},
    {"ADetailTemplateHandlerThatFailsGivesAnErrorAndNoTab", hkDetailReport, u"42", u"detail.fr3",
     [](T& t) {
         // A handler that returns false counts as a failed load: no tab opens and an error names
         // the detail report.
         t.Report().OnLoadDetailTemplate = [](TfrxReport*, const String&, TfrxHyperlink*) { return false; };
         t.Click(*t.A);
         EXPECT_TRUE(t.Preview().Tabs.empty());
         EXPECT_GE(t.Report().Errors().IndexOf(u"Detail report \"detail.fr3\" could not be loaded"), 0);
     }},
    {"UrlReachesTheOpenerUnchanged", hkURL, u"https://tracking.example/?id=0815&x=\"<y>\"", u"",
     [](T& t) {
         // The opener installed here records the value, which must arrive exactly as stored in the
         // link.
         Opened.clear();
         SetDocumentOpener([](const String& document) { Opened.push_back(document); });
         t.Click(*t.A);
         EXPECT_EQ(Opened, std::vector<String>{u"https://tracking.example/?id=0815&x=\"<y>\""});
         EXPECT_TRUE(t.Preview().Log.empty());
     }},
    {"UrlWithoutAnOpenerDoesNothing", hkURL, u"file:///etc/passwd", u"",
     [](T& t) {
         // Only the empty opener from SetUp is installed, so nothing is opened and OpenDocument
         // returns false.
         Opened.clear();
         t.Click(*t.A);
         EXPECT_TRUE(Opened.empty());
         EXPECT_TRUE(t.Preview().Log.empty());
         EXPECT_FALSE(OpenDocument(u"file:///etc/passwd"));
     }},
    {"CustomKindsDoNothing", hkCustom, u"anything", u"",
     [](T& t) {
         // A custom link kind makes no request of the preview.
         t.Click(*t.A);
         EXPECT_TRUE(t.Preview().Log.empty());
     }},
};

// Each hyperlink row becomes its own test case under the row's name.
INSTANTIATE_TEST_SUITE_P(Rows, FollowHyperlinkTest, ::testing::ValuesIn(kHyperlinkCases), test::RowName());

} // namespace
} // namespace vgl
