/*
 * Tests for the window that a report's dialog page gets from the UI layer. The suite initializes
 * the foundation, script engine and model once, and the report UI around each test, so a test can
 * finalize the UI to see a page without a window. Each test builds a report, makes a dialog page
 * with MakePage, and checks how page and window mirror caption, color, bounds, density, modal
 * result and close query. Some tests swap the global dialog-form maker to watch the page while its
 * window is made, and restore it on scope exit. The thread tests use a serving thread as the GUI
 * loop and a scripted modal runner to close the dialog.
 */
#include "report/ui/dialog_form.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/modal_runner.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/synchronize.h"
#include "report/foundation/initialization.h"
#include "report/model/dialog_controls.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/ui/initialization.h"
#include "script/engine/initialization.h"
#include "tests/support/rows.h"
#include "tests/support/serving_thread.h"

namespace vgl {
namespace {

/// A dialog control wrapping an edit box.
class TfrxTestEditControl : public TfrxDialogControl {
    VGL_CLASS(TfrxTestEditControl, TfrxDialogControl)
    explicit TfrxTestEditControl(TComponent* owner) : TfrxDialogControl(owner) {
        // The control wraps a parentless edit box, so GeometryFollowsTheDensity can check that
        // parenting the control to the page moves the edit box into the window.
        InitControl(std::make_unique<TEdit>(nullptr));
    }
};
VGL_DEFINE_CLASS(TfrxTestEditControl) {}

class DialogFormTest : public ::testing::Test {
protected:
    // Runs once for the suite, so foundation, script engine and report model stay initialized
    // across tests, while the report UI is set up and torn down per fixture instance.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    // Each test gets a fresh report UI, and a test that finalizes it early must initialize it
    // again before returning, since this destructor finalizes it once more.
    DialogFormTest() { InitializeReportUi(); }
    ~DialogFormTest() override { FinalizeReportUi(); }

    /// A dialog page of `report` and its window.
    static std::pair<TfrxDialogPage*, TfrxDialogForm*> MakePage(TfrxReport& report) {
        auto* page = new TfrxDialogPage(&report);
        // The cast yields null when the page has no window, as when the report UI is finalized, or
        // when its window is not a TfrxDialogForm.
        return {page, dynamic_cast<TfrxDialogForm*>(page->DialogForm())};
    }
};

// ---- The window of a dialog page --------------------------------------------------------------

struct TDesignCase {
    const char* Name;
    // Selects whether the report enables thread-safe mode before the page is made.
    bool ThreadSafe;
};

class DialogFormDesign : public DialogFormTest, public ::testing::WithParamInterface<TDesignCase> {};

TEST_P(DialogFormDesign, ThreadSafeReportsGetNoneOfTheDesignValues) {
    const bool threadSafe = GetParam().ThreadSafe;
    std::intptr_t tagWhileMade = -1;
    // The wrapping maker records the page's Tag at the moment the window is made, then delegates
    // to the stock MakeDialogForm.
    const TfrxDialogFormMaker previous = SetDialogFormMaker([&](TfrxDialogPage& page) {
        tagWhileMade = page.Tag();
        return MakeDialogForm(page);
    });
    // Restores the global maker even when an ASSERT returns early, so later tests make windows the
    // usual way.
    const TScopeExit restore([&] { SetDialogFormMaker(previous); });
    TfrxReport report;
    report.EngineOptions()->SetEnableThreadSafe(threadSafe);
    auto [page, form] = MakePage(report);
    ASSERT_NE(form, nullptr);
    // The Tag seen during making is 318 only in thread-safe mode and 0 otherwise, and afterwards
    // the page's Tag is 0 in both modes, so that value lasts only while the window is made.
    EXPECT_EQ(tagWhileMade, threadSafe ? 318 : 0);
    EXPECT_EQ(page->Tag(), 0);
    EXPECT_EQ(form->ThreadSafe(), threadSafe);
    EXPECT_EQ(form->DialogPage(), page);
    EXPECT_EQ(form->Owner(), nullptr);
    EXPECT_TRUE(form->HandleAllocated());
    // The page's own settings either way.
    EXPECT_TRUE(form->KeyPreview());
    EXPECT_TRUE(form->ShowHint());
    // In thread-safe mode the window keeps none of the designed values: an empty caption, another
    // client width and a close query already allowed. Designed mode applies a one-space caption, a
    // 116 by 59 client size and a Tahoma font of height -11.
    if (threadSafe) {
        EXPECT_EQ(form->Caption(), u"");
        EXPECT_NE(form->ClientWidth(), 116);
        EXPECT_TRUE(form->CloseQuery());
    } else {
        EXPECT_EQ(form->Caption(), u" ");
        EXPECT_EQ(form->ClientWidth(), 116);
        EXPECT_EQ(form->ClientHeight(), 59);
        EXPECT_EQ(form->Font().GetName(), u"Tahoma");
        EXPECT_EQ(form->Font().GetHeight(), -11);
        EXPECT_FALSE(form->CloseQuery()); // until the page takes the close query over
        page->Initialize();
        EXPECT_TRUE(form->CloseQuery());
    }
}

// Each DialogFormDesign test runs twice, with thread-safe mode off and on.
const TDesignCase kDesignCases[] = {{"Designed", false}, {"ThreadSafe", true}};
INSTANTIATE_TEST_SUITE_P(Rows, DialogFormDesign, ::testing::ValuesIn(kDesignCases), test::RowName());

TEST_F(DialogFormTest, WithoutTheUserInterfaceThePageHasNoWindow) {
    // Without the report UI the page makes no window but still keeps sizes on its plain controls
    // form, and ShowModal raises EInvalidOperation.
    FinalizeReportUi();
    TfrxReport report;
    auto [page, form] = MakePage(report);
    EXPECT_EQ(page->DialogForm(), nullptr);
    EXPECT_NE(page->Form(), nullptr); // the controls' plain form
    page->SetClientWidth(200);
    EXPECT_EQ(page->ClientWidth(), 200);
    EXPECT_EQ(page->Width(), 200);
    EXPECT_THROW(page->ShowModal(), EInvalidOperation);
    // Reinitialized so the fixture's destructor finalizes a live report UI.
    InitializeReportUi();
}

TEST_F(DialogFormTest, EachCompletedMoveFiresOnModifyOnce) {
    TfrxReport report;
    TfrxDialogForm* form = MakePage(report).second;
    int modified = 0;
    form->OnModify = [&](TObject* sender) {
        EXPECT_EQ(sender, form);
        ++modified;
    };
    form->SetBounds(10, 10, 200, 100); // moving, not yet done
    EXPECT_EQ(modified, 0);
    // Only the end of a move or resize fires OnModify, so two completed moves count 2 however many
    // SetBounds calls came before.
    form->WMExitSizeMove();
    form->SetBounds(20, 30, 220, 120);
    form->WMExitSizeMove();
    EXPECT_EQ(modified, 2);
    EXPECT_EQ(form->WMGetDlgCode(), 3);
}

TEST_F(DialogFormTest, ChangingTheParentKeepsTheBounds) {
    TfrxReport report;
    TfrxDialogForm* form = MakePage(report).second;
    TPanel host(nullptr);
    host.ScaleForPPI(192); // a parent of another density would rescale the window
    form->SetBounds(12, 34, 180, 90);
    form->SetParent(&host);
    // A 180 by 90 window at 12,34 gives right 192 and bottom 124, and reparenting under a 192 PPI
    // panel and back leaves both unchanged.
    EXPECT_EQ(form->BoundsRect(), Rect(12, 34, 192, 124));
    form->SetParent(nullptr);
    EXPECT_EQ(form->BoundsRect(), Rect(12, 34, 192, 124));
}

TEST_F(DialogFormTest, GeometryFollowsTheDensity) {
    TfrxReport report;
    auto [page, form] = MakePage(report);
    auto* edit = new TfrxTestEditControl(page);
    edit->SetParent(page);
    EXPECT_EQ(edit->Control()->Parent(), form); // the window holds the page's controls
    EXPECT_EQ(page->CurrentPPI(), 96);
    form->UpdateFormPPI(144); // the window rescaled: the page and its controls take the density
    EXPECT_EQ(page->CurrentPPI(), 144);
    EXPECT_EQ(edit->CurrentPPI(), 144);
    EXPECT_EQ((new TfrxTestEditControl(page))->CurrentPPI(), 144); // a later one too
    page->SetLeft(10);
    page->SetTop(21);
    page->SetWidth(200);
    page->SetHeight(101);
    // At 144 PPI the page's 96 PPI values scale by 1.5: left 15, top 31.5 rounds to 32, width 300
    // gives right 315, and height 151.5 rounds to 152, giving bottom 184.
    EXPECT_EQ(form->BoundsRect(), Rect(15, 32, 315, 184)); // 31.5 and 151.5 to even
    EXPECT_EQ(page->ClientWidth(), 200);
    page->SetClientHeight(60);
    // The page's client height of 60 scales to 90 in the window, while the page reports its own
    // unscaled 60 for both Height and ClientHeight.
    EXPECT_EQ(form->ClientHeight(), 90);
    EXPECT_EQ(page->Height(), 60);
    EXPECT_EQ(page->ClientHeight(), 60);
    page->SetCaption(u"Parameters");
    page->SetColor(clWhite);
    EXPECT_EQ(form->Caption(), u"Parameters");
    EXPECT_EQ(form->Color(), clWhite);
    // The modal result is shared both ways: set on either side, it reads back on the other.
    page->SetModalResult(mrOk);
    EXPECT_EQ(form->ModalResult(), mrOk);
    form->SetModalResult(mrCancel);
    EXPECT_EQ(page->ModalResult(), mrCancel);
    page->UpdateDialogPPI(0); // ignored
    EXPECT_EQ(page->CurrentPPI(), 144);
}

TEST_F(DialogFormTest, ALoadedPageSizesItsWindow) {
    TMemoryStream stream;
    {
        TfrxReport report;
        auto* page = MakePage(report).first;
        page->SetName(u"Dialog1");
        page->SetLeft(40);
        page->SetClientWidth(300);
        page->SetClientHeight(150);
        // The report is saved and freed before loading, so the loaded page's window can only get
        // its left and client size from the stream.
        report.SaveToStream(stream);
    }
    stream.SetPosition(0);
    TfrxReport loaded;
    loaded.LoadFromStream(stream);
    // The loaded page is found by the name it was saved under.
    auto* page = dynamic_cast<TfrxDialogPage*>(loaded.TfrxComponent::FindObject(String(u"Dialog1")));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->DialogForm(), nullptr);
    EXPECT_EQ(page->DialogForm()->Left(), 40);
    EXPECT_EQ(page->DialogForm()->ClientWidth(), 300);
    EXPECT_EQ(page->DialogForm()->ClientHeight(), 150);
    EXPECT_EQ(page->ClientWidth(), 300);
}

TEST_F(DialogFormTest, InitializeRoutesTheWindowToThePage) {
    TfrxReport report;
    auto [page, form] = MakePage(report);
    page->SetPosition(poDesigned);
    page->SetWindowState(wsMaximized);
    form->Show();
    // Initialize hides a shown window and hands it the page's position and window state.
    page->Initialize();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Position(), poDesigned);
    EXPECT_EQ(form->WindowState(), wsMaximized);
    form->SetWindowState(wsNormal);
    form->SetBounds(30, 40, 300, 200);
    form->Show(); // activation: the page takes the window's place and size
    EXPECT_EQ(page->Left(), 30);
    EXPECT_EQ(page->Top(), 40);
    EXPECT_EQ(page->Width(), 300);
    EXPECT_EQ(page->Height(), 200);
    form->Hide();
}

TEST_F(DialogFormTest, ShowModalRunsTheWindowWithItsBorder) {
    TfrxReport report;
    auto [page, form] = MakePage(report);
    page->SetBorderStyle(bsDialog);
    // The scripted runner's step reads the border of the shown form and sets mrOk, which ShowModal
    // returns, and the scope installs the runner only for this test.
    auto runner = std::make_shared<TScriptedModalRunner>();
    TFormBorderStyle border = bsNone;
    runner->Then([&](TCustomForm& shown) {
        border = shown.BorderStyle();
        shown.SetModalResult(mrOk); // the window closes: the page took its close query over
    });
    TModalRunnerScope scope(runner);
    EXPECT_EQ(page->ShowModal(), mrOk);
    EXPECT_EQ(border, bsDialog);
    EXPECT_EQ(page->ModalResult(), mrOk);
    // After the modal run the window is hidden again.
    EXPECT_FALSE(form->Visible());
}

/// Reads a component's Tag as it is freed.
class TTagProbe : public TComponent {
public:
    TTagProbe() : TComponent(nullptr) {}
    std::intptr_t SeenTag = -1;

protected:
    // Called for a component the probe was registered with through FreeNotification, and on
    // opRemove it records that component's Tag as the component is freed.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove)
            SeenTag = component->Tag();
    }
};

TEST_F(DialogFormTest, TheTagIsRestoredWhenMakingTheWindowRaises) {
    TTagProbe probe;
    std::intptr_t tagWhileMade = -1;
    const TfrxDialogFormMaker previous = SetDialogFormMaker([&](TfrxDialogPage& page) -> std::unique_ptr<TForm> {
        tagWhileMade = page.Tag();
        page.FreeNotification(&probe);
        // The maker raises after seeing the Tag and registering the probe, so the page's
        // constructor fails partway through.
        throw EInvalidOperation(u"no window today");
    });
    const TScopeExit restore([&] { SetDialogFormMaker(previous); });
    TfrxReport report;
    report.EngineOptions()->SetEnableThreadSafe(true);
    EXPECT_THROW((void)new TfrxDialogPage(&report), EInvalidOperation);
    EXPECT_EQ(tagWhileMade, 318);
    // The probe saw Tag 0 at free time, so the Tag is reset before the failed page is freed, and
    // the report lists no objects afterwards.
    EXPECT_EQ(probe.SeenTag, 0);
    EXPECT_EQ(report.Objects().Count(), 0);
}

// ---- Threads ----------------------------------------------------------------------------------

TEST_F(DialogFormTest, AWorkerThreadMakesAndShowsTheWindowThroughTheGuiThread) {
    // The serving thread runs the GUI loop, and the worker makes, shows and destroys the window,
    // with each window step expected on the loop's thread rather than the worker's.
    test::TServingThread loop;
    std::thread::id worker, createdOn, destroyedOn, steppedOn;
    // Starts true so the check fails if the worker never reaches DestroyHandle.
    bool allocatedAfterDestroy = true;
    int result = mrNone;
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm& shown) {
        steppedOn = std::this_thread::get_id();
        shown.SetModalResult(mrOk);
    });
    TModalRunnerScope scope(runner);
    std::thread t([&] {
        worker = std::this_thread::get_id();
        TfrxReport report;
        report.EngineOptions()->SetEnableThreadSafe(true);
        auto [page, form] = MakePage(report);
        createdOn = form->WindowThread();
        result = page->ShowModal();
        form->DestroyHandle();
        destroyedOn = form->WindowThread();
        allocatedAfterDestroy = form->HandleAllocated();
    });
    // Joined before the checks, so the captured ids and flags are already written.
    t.join();
    EXPECT_EQ(createdOn, loop.Id());
    EXPECT_NE(createdOn, worker);
    EXPECT_EQ(steppedOn, loop.Id());
    EXPECT_EQ(destroyedOn, loop.Id());
    EXPECT_FALSE(allocatedAfterDestroy);
    EXPECT_EQ(result, mrOk);
}

TEST_F(DialogFormTest, ShowModalWithoutARunnerRaisesWithoutWaiting) {
    TfrxReport report;
    report.EngineOptions()->SetEnableThreadSafe(true);
    TfrxDialogPage* page = MakePage(report).first; // made before the loop serves
    test::TServingThread loop(true);               // serves nothing: a hand-over would wait
    std::future<bool> raised = std::async(std::launch::async, [page] {
        try {
            page->ShowModal();
        } catch (const EInvalidOperation&) {
            return true;
        }
        return false;
    });
    // A 20 second bound: if ShowModal handed over to the loop that serves nothing, the future
    // would not be ready and answered would stay false.
    const bool answered = raised.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released only after the wait, so the check measures whether ShowModal raised while the loop
    // served nothing.
    loop.Release();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(raised.get());
}

} // namespace
} // namespace vgl
