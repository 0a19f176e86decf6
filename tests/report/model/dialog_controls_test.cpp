// Dialog components and dialog controls: names, resolution and renaming, the control's parent
// (the parent control, the dialog page's form or the hidden form) and on which thread it changes,
// the hidden form at shut-down, acceptance, the position streaming of dialog components and
// their icon drawing compared with committed pictures.

#include "report/model/dialog_controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/initialization.h"
#include "report/foundation/utilities.h"
#include "report/model/bands.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/object_registries.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/support/rows.h"
#include "tests/support/serving_thread.h"
#include "tests/support/shell.h"

namespace vgl {

/// A button that notes the thread of every parent change.
class TRecordingButton : public TButton {
public:
    using TButton::TButton;
    // Notes the calling thread before the base call, so each parent change leaves exactly one
    // entry, even one to a null parent; the thread tests count on five entries per round.
    void SetParent(TWinControl* parent) override {
        Threads.push_back(std::this_thread::get_id());
        TButton::SetParent(parent);
    }
    // Entries are in call order, written by whichever thread ran the change. They are read back on
    // the worker only after its moves are done.
    std::vector<std::thread::id> Threads;
};

/// The smallest concrete dialog control: a button with a caption.
class TfrxTestButtonControl : public TfrxDialogControl {
    VGL_CLASS(TfrxTestButtonControl, TfrxDialogControl)
    explicit TfrxTestButtonControl(TComponent* owner) : TfrxDialogControl(owner) {
        // The dialog control takes the button, created with no parent. Button() below relies on
        // this being a TRecordingButton.
        InitControl(std::make_unique<TRecordingButton>(nullptr));
    }
    // The static_cast holds only because the constructor installed a TRecordingButton; swapping
    // the control for another class would make it undefined.
    TRecordingButton& Button() const { return static_cast<TRecordingButton&>(*Control()); }
    // Counts moves. The parent test expects one per SetParent to a non-null parent and one per
    // SetLeft or SetTop, and none for a null parent.
    void ControlMoved() override { ++Moves; }
    int Moves = 0;
};
VGL_DEFINE_CLASS(TfrxTestButtonControl) {}

/// A dialog control whose class name lacks "Control".
class TfrxTestPushButton : public TfrxDialogControl {
    VGL_CLASS(TfrxTestPushButton, TfrxDialogControl)
    explicit TfrxTestPushButton(TComponent* owner) : TfrxDialogControl(owner) {
        // The BaseName row expects this class to yield its name with only the leading "Tfrx"
        // dropped.
        InitControl(std::make_unique<TButton>(nullptr));
    }
};
VGL_DEFINE_CLASS(TfrxTestPushButton) {}

/// A container: a panel that takes child controls; its ChangeCurrentPPI is noted.
class TfrxTestPanelControl : public TfrxDialogControl {
    VGL_CLASS(TfrxTestPanelControl, TfrxDialogControl)
    explicit TfrxTestPanelControl(TComponent* owner) : TfrxDialogControl(owner) {
        InitControl(std::make_unique<TPanel>(nullptr));
    }
    /// Notes the value and, for a child, the resolution its parent has at that moment.
    void ChangeCurrentPPI(int ppi) override {
        // With no log set, the call only forwards to the base.
        if (Log) {
            // For a top-level panel the parent is the page, not a dialog control, so the cast
            // gives null and no "under" part is written.
            const auto* parent = dynamic_cast<const TfrxDialogControl*>(Parent());
            Log->push_back(Name() + u" " + IntToStr(ppi) +
                           (parent ? u" under " + IntToStr(parent->CurrentPPI()) : String()));
        }
        // Logging comes before the base call. The test's entry "Inner 120 under 96" therefore
        // shows the base passing the value to children before storing its own.
        TfrxDialogControl::ChangeCurrentPPI(ppi);
    }
    // Not owned. It may be shared by several panels so their entries interleave in call order.
    std::vector<String>* Log = nullptr;
};
VGL_DEFINE_CLASS(TfrxTestPanelControl) {}

/// A dialog component of the test's own, given an image in the object registry.
class TfrxTestDialogComponent : public TfrxDialogComponent {
    VGL_CLASS(TfrxTestDialogComponent, TfrxDialogComponent)
    explicit TfrxTestDialogComponent(TComponent* owner) : TfrxDialogComponent(owner) {}
};
VGL_DEFINE_CLASS(TfrxTestDialogComponent) {}

namespace {

class DialogControls : public ::testing::Test {
protected:
    // Runs once before any test of this fixture or of the parameterised suites derived from it, so
    // row lambdas run with the model initialised.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
};

// The owner and the parent are the same object. The name is set before parenting, and the callers
// never delete the result.
template <class T> T* Add(TfrxComponent* parent, const String& name) {
    auto* c = new T(parent);
    c->SetName(name);
    c->SetParent(parent);
    return c;
}

// ---- Names, resolution, renaming ------------------------------------------------------------------

struct TDialogCase {
    // Used by test::RowName to name each instantiated row.
    const char* Name;
    // Runs inside the test body, after suite set-up, not when the table is built.
    std::function<String()> Actual;
    String Expected;
};

class DialogCases : public DialogControls, public ::testing::WithParamInterface<TDialogCase> {};

// Compares the string the row builds with its expected text; multi-part results are joined with
// spaces.
TEST_P(DialogCases, Hold) {
    EXPECT_EQ(GetParam().Actual(), GetParam().Expected);
}

// With edited false the caption equals the old name "Button1", so the rename carries it to "Send".
// With edited true the "OK" caption stays.
String Renamed(bool edited) {
    TfrxDialogPage page(nullptr);
    auto* button = Add<TfrxTestButtonControl>(&page, u"Button1");
    button->SetCaption(edited ? u"OK" : u"Button1");
    button->SetName(u"Send");
    return button->Caption();
}

// Each row builds its objects inside its lambda so every row starts from fresh ones.
const TDialogCase kDialogCases[] = {
    {"BaseNameWithoutControl", [] { return TfrxTestButtonControl(nullptr).BaseName(); }, u"TestButton"},
    {"BaseNameOfAClassWithoutControl", [] { return TfrxTestPushButton(nullptr).BaseName(); }, u"TestPushButton"},
    {"LeftAt144PixelsPerInch",
     [] {
         TfrxTestButtonControl button(nullptr);
         // Resolution is set before the bounds, so each setter scales at 144 against the base 96
         // that the later resolution test shows.
         button.ChangeCurrentPPI(144);
         button.SetLeft(100);
         button.SetTop(21);
         button.SetWidth(75);
         // Scaling by 1.5: 100 to 150, 21 to 31.5 to 32, 75 to 112.5 to 112, so halves round to
         // even. Left() stays 100 in design units.
         return IntToStr(button.Control()->Left()) + u" " + IntToStr(button.Control()->Top()) + u" " +
                IntToStr(button.Control()->Width()) + u" " + FloatToStr(button.Left());
     },
     u"150 32 112 100"},
    {"RenameMovesACaptionThatWasTheName", [] { return Renamed(false); }, u"Send"},
    {"RenameKeepsAnEditedCaption", [] { return Renamed(true); }, u"OK"},
    {"AComponentIs28AfterDrawing",
     [] {
         TfrxUserDataSet data(nullptr);
         data.SetBounds(10, 10, 50, 70);
         TBitmap bitmap(100, 100);
         TCanvas canvas(&bitmap);
         // Drawing at scale 1.5 sets the component to 28 by 28 whatever bounds it had (here 50 by
         // 70).
         data.Draw(canvas, 1.5L, 1.5L, 0, 0);
         return FloatToStr(data.Width()) + u"x" + FloatToStr(data.Height());
     },
     u"28x28"},
};
// Rows are named by their Name field.
INSTANTIATE_TEST_SUITE_P(Rows, DialogCases, ::testing::ValuesIn(kDialogCases), test::RowName());

TEST_F(DialogControls, AResolutionReachesTheChildrenFirst) {
    std::vector<String> log;
    TfrxDialogPage page(nullptr);
    auto* outer = Add<TfrxTestPanelControl>(&page, u"Outer");
    // Owned by outer rather than the page, and parented to it, so it is a child control for the
    // resolution change.
    auto* inner = new TfrxTestPanelControl(outer);
    inner->SetName(u"Inner");
    inner->SetParent(outer);
    EXPECT_EQ(inner->CurrentPPI(), outer->CurrentPPI()); // taken from its owner
    // Both log into one vector so the order of the two calls is visible.
    outer->Log = inner->Log = &log;
    outer->ChangeCurrentPPI(120);
    // The child has its value while its parent still has the old one.
    EXPECT_EQ(log, (std::vector<String>{u"Outer 120", u"Inner 120 under 96"}));
    EXPECT_EQ(inner->CurrentPPI(), 120);
    EXPECT_EQ(outer->CurrentPPI(), 120);
}

// ---- The control's parent -------------------------------------------------------------------------

TEST_F(DialogControls, TheControlFollowsTheObjectsParent) {
    TfrxReport report;
    auto* page = Add<TfrxDialogPage>(&report, u"Dialog1");
    auto* panel = Add<TfrxTestPanelControl>(page, u"Panel1");
    // The page owns it as well, but the unique_ptr destroys it first, at the end of the test,
    // while the page still exists.
    auto owned = std::make_unique<TfrxTestButtonControl>(page);
    TfrxTestButtonControl* button = owned.get();
    button->SetName(u"Button1");
    EXPECT_EQ(button->Moves, 0);
    // The first parent counts as a move, one per change, and puts the control on the dialog page's
    // form.
    button->SetParent(page);
    EXPECT_EQ(button->Control()->Parent(), page->Form());
    EXPECT_EQ(button->Moves, 1);
    button->SetParent(panel);
    EXPECT_EQ(button->Control()->Parent(), panel->Control());
    EXPECT_EQ(button->Moves, 2);
    // A report page is not a place for dialog controls; the control goes to the hidden form and
    // still counts a move.
    auto* reportPage = Add<TfrxReportPage>(&report, u"Page1");
    button->SetParent(reportPage);
    EXPECT_EQ(button->Control()->Parent(), HiddenParentForm());
    EXPECT_EQ(button->Moves, 3);
    // Detaching keeps the control on the hidden form and is not counted.
    button->SetParent(nullptr);
    EXPECT_EQ(button->Control()->Parent(), HiddenParentForm());
    EXPECT_EQ(button->Moves, 3); // no parent: not moved
    button->SetLeft(5);
    button->SetTop(6);
    // Each position setter counts one move: 3 + 2 = 5.
    EXPECT_EQ(button->Moves, 5);
    owned.reset(); // leaves the hidden form
    // The button is gone, so the hidden form is searched by class name for any recording button
    // left behind.
    for (int i = 0; i < HiddenParentForm()->ControlCount(); ++i)
        EXPECT_NE(HiddenParentForm()->Controls(i)->ClassName(), u"TRecordingButton");
}

TEST_F(DialogControls, PropertiesGoToTheControl) {
    TfrxDialogPage page(nullptr);
    auto* button = Add<TfrxTestButtonControl>(&page, u"Button1");
    button->SetCaption(u"Send");
    button->SetColor(clYellow);
    button->SetEnabled(false);
    button->SetHint(u"Sends the parcel");
    button->SetShowHint(true);
    button->SetTabStop(false);
    button->SetVisible(false);
    // The report anchors fraRight and fraBottom arrive as the control's akRight and akBottom.
    button->SetAnchors({fraRight, fraBottom});
    button->Font().SetSize(14);
    const TControl& control = *button->Control();
    EXPECT_EQ(control.Caption(), u"Send");
    EXPECT_EQ(control.Color(), clYellow);
    EXPECT_FALSE(control.Enabled());
    EXPECT_EQ(control.Hint(), u"Sends the parcel");
    EXPECT_TRUE(control.ShowHint());
    // TabStop is read on the object because the control is held as a plain TControl.
    EXPECT_FALSE(button->TabStop());
    EXPECT_FALSE(control.Visible());
    EXPECT_EQ(control.Anchors(), (TAnchors{akRight, akBottom}));
    EXPECT_EQ(control.Font().GetSize(), 14);
    // Setting a font size turns ParentFont off, so the saved text carries Font.Height.
    EXPECT_FALSE(button->ParentFont());
    EXPECT_NE(test::Saved(*button).find("Font.Height"), std::string::npos);
    // Turning ParentFont back on reaches the control and drops every Font entry from the saved
    // text.
    button->SetParentFont(true);
    EXPECT_TRUE(control.ParentFont());
    EXPECT_EQ(test::Saved(*button).find("Font."), std::string::npos);
    // A control that is not a window one has no tab stop to lose.
    TfrxTestPushButton push(nullptr);
    // No tab stop was set on this one; it reports true.
    EXPECT_TRUE(push.TabStop());
}

TEST_F(DialogControls, AcceptanceAndOwnerDrawing) {
    TfrxDialogPage page(nullptr);
    TfrxDataPage data(nullptr);
    auto* panel = Add<TfrxTestPanelControl>(&page, u"Panel1");
    auto* button = Add<TfrxTestButtonControl>(panel, u"Button1");
    EXPECT_TRUE(panel->IsAcceptAsChild(&page));
    EXPECT_TRUE(button->IsAcceptAsChild(panel));
    // A data page is refused even though the panel accepts a dialog page.
    EXPECT_FALSE(panel->IsAcceptAsChild(&data));
    EXPECT_FALSE(panel->IsAcceptAsChild(button)); // its own child
    EXPECT_TRUE(panel->IsAcceptControls());
    EXPECT_FALSE(button->IsAcceptControls());
    EXPECT_FALSE(button->IsOwnerDraw());
    // No client offset for a plain control.
    EXPECT_EQ(button->GetClientOffset(), Point(0, 0));
}

TEST_F(DialogControls, DrawPaintsTheControlAtItsPlace) {
    TfrxDialogPage page(nullptr);
    auto* button = Add<TfrxTestButtonControl>(&page, u"Button1");
    button->SetBounds(10, 5, 40, 20);
    button->SetCaption(u"OK");
    TBitmap bitmap(120, 80);
    TCanvas canvas(&bitmap);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 120, 80));
    button->Draw(canvas, 2, 2, 7, 7);
    // (20, 10)-(100, 50): the button's 40 × 20 pixels on a button face; the offsets are not used.
    EXPECT_NE(canvas.GetPixel(60, 45), clWhite);
    EXPECT_NE(canvas.GetPixel(95, 45), clWhite);
    // One pixel left of the scaled left edge (20) and one below the bottom (50) stay white.
    EXPECT_EQ(canvas.GetPixel(19, 30), clWhite);
    EXPECT_EQ(canvas.GetPixel(60, 51), clWhite);
}

// ---- Threads ------------------------------------------------------------------------------------

/// Eight threads each move controls of their own reports between their dialog page, nothing and
/// a report page; the threads each parent change ran on, and how many.
std::vector<std::thread::id> MoveOnEightThreads(bool threadSafe) {
    // Sized before any thread starts, so each worker's reference to its own element stays valid.
    // The workers share nothing else, which is why no lock is taken.
    std::vector<std::vector<std::thread::id>> seen(8);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < seen.size(); ++w)
        workers.emplace_back([threadSafe, &out = seen[w]] {
            for (int round = 0; round < 10; ++round) {
                TfrxReport report;
                // Set before any control is parented, so every change in the round sees the
                // option.
                report.EngineOptions()->SetEnableThreadSafe(threadSafe);
                auto* dialog = Add<TfrxDialogPage>(&report, u"Dialog1");
                auto* page = Add<TfrxReportPage>(&report, u"Page1");
                auto* button = Add<TfrxTestButtonControl>(dialog, u"Button1");
                // Three recorded changes: the Add to the dialog, this one and the next.
                button->SetParent(page);
                button->SetParent(dialog);
                TfrxTestButtonControl lone(nullptr); // no report
                // Has no report, yet its change is still recorded as the fifth entry of the round.
                lone.SetParent(nullptr);
                out.insert(out.end(), button->Button().Threads.begin(), button->Button().Threads.end());
                out.push_back(std::this_thread::get_id()); // the worker itself, as a marker
                out.insert(out.end(), lone.Button().Threads.begin(), lone.Button().Threads.end());
            }
        });
    // All workers are joined before their vectors are merged, so the reads below never race with
    // writes.
    for (std::thread& t : workers)
        t.join();
    std::vector<std::thread::id> all;
    for (const auto& s : seen)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

TEST_F(DialogControls, ParentChangesOfThreadSafeReportsRunOnTheGuiThread) {
    // Supplies the thread whose Id the changes are expected to run on, for the test's duration.
    test::TServingThread gui;
    const std::vector<std::thread::id> seen = MoveOnEightThreads(true);
    // Per round: three changes of the button, the marker, one of the lone control.
    ASSERT_EQ(seen.size(), 8u * 10 * 5);
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (i % 5 != 3) {
            EXPECT_EQ(seen[i], gui.Id()) << i;
        }
}

TEST_F(DialogControls, WithoutThreadSafetyParentChangesRunOnTheCaller) {
    test::TServingThread gui;
    const std::vector<std::thread::id> seen = MoveOnEightThreads(false);
    ASSERT_EQ(seen.size(), 8u * 10 * 5);
    for (std::size_t round = 0; round < seen.size(); round += 5) {
        // The marker gives the worker of this round: entries 0 to 2 must match it, and entry 4
        // must be the served thread.
        const std::thread::id caller = seen[round + 3];
        EXPECT_NE(caller, gui.Id());
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(seen[round + i], caller) << round + i;
        EXPECT_EQ(seen[round + 4], gui.Id()); // the lone control has no report
    }
}

TEST_F(DialogControls, InALibraryTheControlsOfThreadSafeReportsMoveOnThePrivateGuiThread) {
    // Library mode with a private GUI thread. The scope guard undoes both in reverse order, even
    // if an ASSERT returns early.
    SetIsLibrary(true);
    InitializeGuiThread(); // this thread loaded the library
    const TScopeExit back([] {
        FinalizeGuiThread();
        SetIsLibrary(false);
    });
    const std::vector<std::thread::id> seen = MoveOnEightThreads(true);
    ASSERT_EQ(seen.size(), 8u * 10 * 5);
    const std::thread::id gui = frxGuiThreadId();
    EXPECT_NE(gui, std::this_thread::get_id());
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (i % 5 != 3) {
            EXPECT_EQ(seen[i], gui) << i;
        } else {
            // The markers are workers, never the private GUI thread.
            EXPECT_NE(seen[i], gui) << i;
        }
}

// ---- The hidden form ------------------------------------------------------------------------------

TEST_F(DialogControls, ShutDownEmptiesTheHiddenForm) {
    // A heap report so it can be destroyed at a chosen moment below.
    auto report = std::make_unique<TfrxReport>();
    auto* page = Add<TfrxReportPage>(report.get(), u"Page1");
    std::vector<TfrxTestButtonControl*> parked;
    for (const char16_t* name : {u"Button1", u"Button2", u"Button3"})
        parked.push_back(Add<TfrxTestButtonControl>(page, name));
    TParentForm* form = HiddenParentForm();
    for (auto* button : parked)
        EXPECT_EQ(button->Control()->Parent(), form);
    // Detaches every parked control but keeps the objects alive, leaving each with a null parent.
    EmptyParentForm();
    EXPECT_EQ(form->ControlCount(), 0);
    for (auto* button : parked) {
        EXPECT_EQ(button->Control()->Parent(), nullptr);
        button->SetParent(page); // parked again
    }
    EXPECT_EQ(form->ControlCount(), 3);
    // Finalising detaches the re-parked controls too.
    FinalizeReportModel();
    for (auto* button : parked)
        EXPECT_EQ(button->Control()->Parent(), nullptr);
    // The controls are destroyed only now, after the form has gone.
    report.reset(); // the controls go after their form
    // Re-initialised so later tests find the model set up, with a fresh empty hidden form.
    InitializeReportModel();
    EXPECT_EQ(HiddenParentForm()->ControlCount(), 0);
}

// ---- Dialog components ----------------------------------------------------------------------------

TEST_F(DialogControls, AComponentStoresItsPlaceInPropData) {
    TfrxReport report;
    auto* page = Add<TfrxDataPage>(&report, u"Data");
    auto* data = Add<TfrxUserDataSet>(page, u"Parcels");
    data->SetLeft(60.4L);
    data->SetTop(20.5L);
    TMemoryStream expected;
    {
        TWriter writer(expected);
        writer.WritePropName(u"pLeft");
        writer.WriteInteger(60);
        writer.WritePropName(u"pTop");
        // 60.4 is written as 60.
        writer.WriteInteger(20); // halves to even
    }
    const std::string saved = test::Saved(report);
    EXPECT_NE(saved.find("<TfrxUserDataSet Name=\"Parcels\""), std::string::npos) << saved;
    // PropData holds the hex text of the pLeft and pTop entries built above.
    EXPECT_NE(saved.find("PropData=\"" + StringToUtf8(StreamToHexText(expected)) + "\""), std::string::npos) << saved;
    // An empty result from XmlLint means the saved text is well-formed XML.
    EXPECT_EQ(test::XmlLint(saved), "");
    TfrxReport loaded;
    TMemoryStream in;
    // The saved bytes are read back from position 0 into a new report.
    in.WriteBuffer(saved.data(), std::int64_t(saved.size()));
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    EXPECT_EQ(loaded.Errors().Count(), 0) << StringToUtf8(loaded.Errors().Text());
    auto* back = dynamic_cast<TfrxUserDataSet*>(loaded.FindObject(String(u"Parcels")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Left(), 60);
    EXPECT_EQ(back->Top(), 20);
    // Without a report nothing is written.
    TfrxUserDataSet alone(nullptr);
    alone.SetLeft(60.4L);
    EXPECT_EQ(test::Saved(alone).find("PropData"), std::string::npos);
}

// A white 100 by 70 picture scaled by the factor. Bounds 36, 10 with the 28-pixel size put the
// icon's centre at x = 50 and its bottom at y = 38 before scaling.
std::unique_ptr<TBitmap> ComponentPicture(long double scale) {
    auto bitmap = std::make_unique<TBitmap>(int(100 * scale), int(70 * scale));
    TCanvas canvas(bitmap.get());
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()));
    TfrxTestDialogComponent component(nullptr);
    component.SetName(u"Parcels");
    component.SetBounds(36, 10, 40, 40);
    component.Draw(canvas, scale, scale, 0, 0);
    return bitmap;
}

TEST_F(DialogControls, AComponentDrawsItsIconAndNameAsCommitted) {
    // A navy square with a yellow centre, registered below as the class's image.
    TBitmap image(16, 16);
    {
        TCanvas canvas(&image);
        canvas.Brush().SetColor(clNavy);
        canvas.FillRect(Rect(0, 0, 16, 16));
        canvas.Brush().SetColor(clYellow);
        canvas.FillRect(Rect(4, 4, 12, 12));
    }
    TfrxObjectCollection& objects = GetObjectCollection();
    objects.RegisterObject1(&TfrxTestDialogComponent::StaticClassInfo(), &image);
    // Registered before the skip check, so the scope guard also unregisters on a skip.
    const TScopeExit unregister([&] { objects.Unregister(&TfrxTestDialogComponent::StaticClassInfo()); });
    if (!test::HasTool("compare"))
        GTEST_SKIP() << "ImageMagick compare is not installed";
    // Each name is both the scale and the suffix of its committed picture.
    for (const char* name : {"1", "2"}) {
        const long double scale = std::stold(name);
        const std::unique_ptr<TBitmap> bitmap = ComponentPicture(scale);
        const TBitmap& picture = *bitmap;
        // The name is centred on the icon: its dark pixels below the icon around x = 36 + 14.
        const int iconBottom = int(38 * scale);
        int left = picture.GetWidth(), right = -1;
        for (int y = iconBottom; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x)
                if ((ColorToRGB(picture.GetPixel(x, y)) & 0xFF) < 0x80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, left) << "no name drawn at scale " << name;
        // At scale 2 the name's midpoint must lie within 2 pixels of x = 100.
        EXPECT_NEAR((left + right + 1) / 2.0, 50 * scale, 2.0) << "scale " << name;

        const std::vector<std::uint8_t> bytes = picture.SaveToBytes();
        const test::TTempFile actual(std::span<const std::uint8_t>(bytes), ".bmp");
        const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/dialog_component_" + name + ".png";
        // With the variable set, the committed picture is replaced by this run's output before the
        // comparison, which then compares it with itself.
        if (std::getenv("VGL_UPDATE_EXPECTED"))
            test::Shell("convert " + actual.Quoted() + " '" + expected + "'");
        const test::TShellResult metric =
            test::RunShell("compare -metric AE -fuzz 2% " + actual.Quoted() + " '" + expected + "' null: 2>&1");
        EXPECT_EQ(metric.Output, "0") << "scale " << name;
    }
}

} // namespace
} // namespace vgl
