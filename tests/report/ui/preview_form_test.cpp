// The preview window around a real store: the tool bar and menus the preview buttons give, the
// zoom box and page edit, the status bar while a report is prepared, size and density, closing,
// the wheel, and a report showing its pages in the window through the start-up's hook.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/modal_runner.h"
#include "platform/controls/posted_calls.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/tool_bar_spacer.h"
#include "report/model/export_filter.h"
#include "report/ui/initialization.h"
#include "report/ui/preview_form.h"
#include "report/ui/preview_workspace.h"
#include "tests/report/model/preview_pages_fixture.h"

namespace vgl {

// A filter that only names itself as the mail export.
class TfrxMailExport : public TfrxCustomExportFilter {
    VGL_CLASS(TfrxMailExport, TfrxCustomExportFilter)
    explicit TfrxMailExport(TComponent* owner) : TfrxCustomExportFilter(owner) {}
    String GetDescription() const override { return u"E-mail"; }
    // Writes nothing: the tests only look this filter up and read its description.
    void ExportObject(TfrxComponent*) override {}
};
VGL_DEFINE_CLASS(TfrxMailExport) {}

namespace {

class PreviewFormTest : public test::PreviewPagesTest {
public:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        // A new preview window for each test, owned by Form.
        Form.reset(CreateBaseForm<TfrxPreviewForm>(nullptr));
    }
    void TearDown() override {
        Report().SetPreview(nullptr);
        // Detaches the preview first, then frees the window and runs pending messages so calls the
        // window posted are handled before the store is torn down.
        Form.reset();
        Application().ProcessMessages();
        PreviewPagesTest::TearDown();
    }

    /// `count` pages in the store; the window shows them with these preview buttons.
    void Show(int count, TfrxPreviewButtons buttons) {
        Page = std::make_unique<Fixture>(Report());
        Page->Run(Pages(), count);
        // The buttons are set before Init, which builds the tool bar and menus from them.
        Report().PreviewOptions()->SetButtons(buttons);
        Form->Init(&Report());
    }

    std::set<std::string> VisibleButtons() const {
        // Collects the names of every listed tool button that is visible.
        std::set<std::string> names;
        for (const TfrxPreviewToolButtonInfo& info : PreviewToolButtons())
            if (Form->Button(info.Name)->Visible())
                names.insert(StringToUtf8(info.Name));
        return names;
    }

    static std::vector<std::string> Captions(const TMenuItem& menu, int from = 0) {
        std::vector<std::string> captions;
        for (int i = from; i < menu.Count(); ++i)
            captions.push_back(StringToUtf8(menu.Items(i)->Caption()));
        return captions;
    }

    std::unique_ptr<TfrxPreviewForm> Form;
    std::unique_ptr<Fixture> Page;
};

// ---- Tool bar and menus ---------------------------------------------------------------------

TEST_F(PreviewFormTest, PrintAndNavigatorShowTheirGroupsAndClose) {
    Show(3, {pbPrint, pbNavigator});
    // Print and the navigator show only their own buttons and Sep5; Sep4 is shown and Sep3 is not.
    EXPECT_EQ(VisibleButtons(), (std::set<std::string>{"PrintB", "Sep5", "FirstB", "PriorB", "NextB", "LastB"}));
    EXPECT_TRUE(Form->Sep4->Visible());
    EXPECT_FALSE(Form->Sep3->Visible());
    EXPECT_TRUE(Form->CancelB->Visible());
    EXPECT_EQ(Form->CancelB->Caption(), u"Close");
    EXPECT_EQ(Form->PrintB->Hint(), u"Print");
    EXPECT_EQ(Form->Caption(), u"Preview") << "a report without name";
    EXPECT_TRUE(Form->PrintB->Enabled());
    EXPECT_FALSE(Form->ExpandMI->Visible()) << "no drill-down group";

    // The navigation buttons move the control.
    Form->LastB->Click();
    // Last goes to page 3, and the page edit follows.
    EXPECT_EQ(Form->Preview()->PageNo(), 3);
    EXPECT_EQ(Form->PageE->Text(), u"3");
    Form->PriorB->Click();
    EXPECT_EQ(Form->Preview()->PageNo(), 2);

    // pbNoClose hides Close; a report with a drill-down group shows the drill-down items.
    auto* group = Fixture::Make<TfrxGroupHeader>(Page->Page, Page->Page, u"GroupHeader1");
    group->DrillDown = true;
    Report().PreviewOptions()->SetButtons({pbPrint, pbNoClose});
    Form->Init(&Report());
    EXPECT_FALSE(Form->CancelB->Visible());
    EXPECT_TRUE(Form->ExpandMI->Visible());
    EXPECT_TRUE(Form->CollapseMI->Visible());
}

TEST_F(PreviewFormTest, SaveAndExportMenusMirrorIntoTheContextMenu) {
    // The registry starts empty; each filter made here adds itself, so pdf, mail and bmp take
    // indexes 0, 1 and 2.
    ASSERT_EQ(GetExportFilterCollection().Count(), 0);
    TfrxPDFExport pdf(nullptr);
    TfrxMailExport mail(nullptr);
    TfrxBMPExport bmp(nullptr);
    const String prepared = frxResourcesInstance().Get(u"clFP3files") + u"...";

    Show(2, {pbSave, pbExport, pbZoom});
    const TMenuItem& popup = Form->ExportPopup->Items();
    // The export menu holds the prepared-report item, a separator, and then PDF and BMP; the mail
    // filter is not listed there but is picked up as the e-mail export.
    ASSERT_EQ(popup.Count(), 4);
    EXPECT_EQ(popup.Items(0)->Caption(), prepared);
    EXPECT_TRUE(popup.Items(1)->IsLine());
    EXPECT_EQ(popup.Items(2)->Caption(), pdf.GetDescription() + u"...");
    EXPECT_EQ(popup.Items(3)->Caption(), bmp.GetDescription() + u"...");
    EXPECT_EQ(popup.Items(3)->Tag(), 2) << "the filter's index in the registry";
    EXPECT_FALSE(Form->PdfB->Visible());
    EXPECT_FALSE(Form->EmailB->Visible());
    EXPECT_EQ(Form->PDFExport(), &pdf);
    EXPECT_EQ(Form->EmailExport(), &mail);

    // The all-tabs menu lacks the prepared-report item and its separator.
    EXPECT_EQ(
        Captions(Form->ExportAllTabsPopup->Items()),
        (std::vector<std::string>{StringToUtf8(popup.Items(2)->Caption()), StringToUtf8(popup.Items(3)->Caption())}));

    // The context menu: its own items, then the file and export buttons, a separator, the zoom
    // buttons; Save carries a copy of its menu.
    const TMenuItem& right = Form->RightMenu->Items();
    // The items to compare start just after N1.
    const int first = right.IndexOf(Form->N1) + 1;
    EXPECT_EQ(Captions(right, first), (std::vector<std::string>{"Save", "-", "Zoom In", "Zoom Out", "Full Screen"}));
    EXPECT_EQ(Captions(*right.Items(first)), Captions(popup));

    // Quick export shows both buttons; building again adds no second mirror.
    Report().PreviewOptions()->SetButtons({pbSave, pbExport, pbZoom, pbExportQuick});
    Form->Init(&Report());
    EXPECT_TRUE(Form->PdfB->Visible());
    EXPECT_TRUE(Form->EmailB->Visible());
    EXPECT_EQ(Captions(right, first), (std::vector<std::string>{"Save", "-", "Zoom In", "Zoom Out", "Full Screen",
                                                                "Export to PDF", "Send by E-mail"}))
        << "items made earlier keep their places";
}

TEST_F(PreviewFormTest, CollapseAndExpandAllPrepareTheReportAgain) {
    Show(3, DefaultPreviewButtons());
    auto* header = Fixture::Make<TfrxGroupHeader>(Page->Page, Page->Page, u"GroupHeader1");
    header->DrillDown = true;
    header->ExpandDrillDown = true;
    // Preparing restores the template, so the header is looked up again each time.
    const auto group = [this] { return dynamic_cast<TfrxGroupHeader*>(Report().FindObject(String(u"GroupHeader1"))); };
    auto& engine = dynamic_cast<test::TEngineDouble&>(*Report().Engine());
    const int runs = engine.Runs;
    Report().DrillState().Add(u"GroupHeader1.1");
    // Collapse all clears ExpandDrillDown and the drill state, prepares the report once more, and
    // leaves the control unlocked.
    Form->CollapseMI->Click();
    ASSERT_NE(group(), nullptr);
    EXPECT_FALSE(group()->ExpandDrillDown);
    EXPECT_EQ(Report().DrillState().Count(), 0);
    EXPECT_EQ(engine.Runs, runs + 1);
    EXPECT_FALSE(Form->Preview()->Locked());
    Form->ExpandMI->Click();
    EXPECT_TRUE(group()->ExpandDrillDown);
    EXPECT_EQ(engine.Runs, runs + 2);

    // Without a drill-down group nothing is prepared again.
    group()->DrillDown = false;
    Report().DrillState().Add(u"GroupHeader1.1");
    Form->ExpandAllClick();
    EXPECT_EQ(engine.Runs, runs + 2);
    EXPECT_EQ(Report().DrillState().Count(), 1);
    EXPECT_FALSE(Form->Preview()->Locked());
}

// ---- Zoom box, page edit and status ------------------------------------------------------------

TEST_F(PreviewFormTest, TheZoomBoxTakesDigitsPercentagesAndModes) {
    Show(5, DefaultPreviewButtons());
    Form->Show();
    Form->Preview()->SetPageNo(3);
    TfrxComboBox& box = *Form->ZoomCB;
    box.SetFocus();
    box.SetText(u"");
    // Each character is typed as a key press, and only the digits are accepted.
    for (char16_t c : String(u"1a5x0"))
        box.SendKeyPress(c);
    EXPECT_EQ(box.Text(), u"150") << "letters are refused";
    Word enter = VK_RETURN;
    box.SendKeyDown(enter);
    EXPECT_EQ(Form->Preview()->Zoom(), 1.5L);
    EXPECT_EQ(Form->Preview()->PageNo(), 3) << "the page stays";
    // A SavedPageNo of -1 means no page is left saved after the zoom change.
    EXPECT_EQ(Form->Preview()->SavedPageNo(), -1);
    Application().ProcessMessages();
    // The % sign is added by a posted call, so it appears only after the messages are processed.
    EXPECT_EQ(box.Text(), u"150%") << "after the posted call";

    // Items 2, 6 and 7 of the list select 75%, page width and whole page.
    box.SelectItem(2);
    EXPECT_EQ(Form->Preview()->Zoom(), 0.75L);
    box.SelectItem(6);
    EXPECT_EQ(Form->Preview()->ZoomMode(), zmPageWidth);
    box.SelectItem(7);
    EXPECT_EQ(Form->Preview()->ZoomMode(), zmWholePage);

    // A zoom the layout cannot take raises and leaves no saved page behind.
    box.SetText(u"99999999999999");
    EXPECT_THROW(Form->ZoomCBClick(), ERangeError);
    EXPECT_EQ(Form->Preview()->SavedPageNo(), -1);
    EXPECT_EQ(Form->Preview()->ZoomMode(), zmWholePage);

    // The zoom buttons step by a quarter.
    Form->Preview()->SetZoom(1);
    // Zoom in adds 0.25: 1 becomes 1.25.
    Form->ZoomPlusB->Click();
    EXPECT_EQ(Form->Preview()->Zoom(), 1.25L);

    // Enter in the page edit: its number, or the current page for no number.
    Form->PageE->SetFocus();
    Form->PageE->SetText(u"4");
    enter = VK_RETURN;
    Form->PageE->SendKeyDown(enter);
    EXPECT_EQ(Form->Preview()->PageNo(), 4);
    Form->PageE->SetText(u"");
    // With the edit empty, the control stays on page 4.
    Form->PageEClick();
    EXPECT_EQ(Form->Preview()->PageNo(), 4);
}

TEST_F(PreviewFormTest, TheStatusBarShowsPagesAndTheFirstPass) {
    Show(5, DefaultPreviewButtons());
    Form->PreviewPageChanged(nullptr, 2);
    EXPECT_EQ(Form->StatusBar->Panels().Items(0)->Text, u"Page 2 of 5");
    EXPECT_EQ(Form->OfNL->Caption(), u"of 5");
    // Sep4 is made wide enough to reach 4 pixels past the right edge of the "of 5" label.
    EXPECT_EQ(Form->Sep4->Width(), Form->OfNL->Left() + Form->OfNL->Width() + 4);
    EXPECT_EQ(Form->PageE->Text(), u"2");

    // A two-pass report being prepared: its first pass counts the pages so far; closing is
    // refused and Close cancels.
    Form->Show();
    // Starts a run on a first pass of a two-pass report; while the report is being prepared, Print
    // is disabled, Close is refused and Cancel terminates the report.
    Form->Preview()->InternalOnProgressStart(nullptr, 0, 0);
    Report().Engine()->SetFinalPass(false);
    Page->Run(Pages(), 3);
    Form->PreviewPageChanged(nullptr, 1);
    EXPECT_EQ(Form->StatusBar->Panels().Items(0)->Text, u"First pass: page  3");
    EXPECT_FALSE(Form->PrintB->Enabled());
    Form->Close();
    EXPECT_TRUE(Form->Visible());
    Form->CancelB->Click();
    EXPECT_TRUE(Report().Terminated());
    Form->Preview()->InternalOnProgressStop(nullptr, 0, 0);
    EXPECT_TRUE(Form->PrintB->Enabled());

    // Messages: the hint panel and the message panel.
    Form->SetMessageText(u"Memo1", true);
    Form->SetMessageText(u"Saving", false);
    EXPECT_EQ(Form->StatusBar->Panels().Items(2)->Text, u"Memo1");
    EXPECT_EQ(Form->StatusBar->Panels().Items(1)->Text, u"Saving");
}

TEST_F(PreviewFormTest, SizeAndDensityAndFullScreen) {
    // A zero client size is raised to the window's minimum of 803 by 583.
    Form->SetClientWidth(0);
    Form->SetClientHeight(0);
    EXPECT_EQ(Form->ClientWidth(), 803);
    EXPECT_EQ(Form->ClientHeight(), 583);
    EXPECT_EQ(Form->StatusBar->Panels().Items(1)->Width, 302) << "Rnd(301.5), ties to even";
    EXPECT_EQ(Form->StatusBar->Panels().Items(2)->Width, 302);

    // At 144 PPI the button images are 24 pixels wide; that width is read before the image and
    // scale settings are put back to 96 PPI and 1, so later tests are not affected.
    Form->UpdateFormPPI(144);
    const int image = frxResourcesInstance().PreviewButtonImages().Width();
    frxResourcesInstance().SetImagesPPI(96);
    SetPreviewScaleFactor(1);
    EXPECT_EQ(image, 24);
    EXPECT_EQ(Form->ToolBar->ButtonWidth(), 10 + 24) << "Rnd(10.5) + the image";
    EXPECT_EQ(Form->ToolBar->ButtonHeight(), 10 + 24);
    EXPECT_EQ(Form->CancelB->Width(), 102);
    EXPECT_EQ(Form->Sep3->Width(), Form->ZoomCB->Width() + 6);

    Form->SetBorderStyle(bsSizeable);
    // 122 is the virtual key code of F11, which turns full screen on: the tool bar is hidden, the
    // border removed and the window maximized. A double click on the preview restores all of them.
    Word f11 = 122;
    Form->SendKeyDown(f11);
    EXPECT_TRUE(Form->FullScreen());
    EXPECT_FALSE(Form->ToolBar->Visible());
    EXPECT_EQ(Form->BorderStyle(), bsNone);
    EXPECT_EQ(Form->WindowState(), wsMaximized);
    Form->Preview()->OnDblClick(nullptr);
    EXPECT_FALSE(Form->FullScreen());
    EXPECT_EQ(Form->BorderStyle(), bsSizeable);
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_TRUE(Form->StatusBar->Visible());
}

TEST_F(PreviewFormTest, TheWheelLeavesTheResultTreesTurnsAlone) {
    Show(2, DefaultPreviewButtons());
    Form->Show();
    Form->Preview()->SetZoom(1);
    // The wheel at a point far outside the window leaves the zoom alone; at (10, 10) one Ctrl
    // notch down takes it from 1 to 0.9.
    Form->SendMouseWheel({ssCtrl}, -120, Point(32767, 32767));
    EXPECT_EQ(Form->Preview()->Zoom(), 1);
    Form->SendMouseWheel({ssCtrl}, -120, Point(10, 10));
    EXPECT_NEAR(double(Form->Preview()->Zoom()), 0.9, 1e-12);
}

TEST_F(PreviewFormTest, ClosingRunsOnClosePreview) {
    Show(1, DefaultPreviewButtons());
    TObject* closed = nullptr;
    Report().OnClosePreview = [&closed](TObject* sender) { closed = sender; };
    Form->Show();
    Word escape = VK_ESCAPE;
    // Escape closes the window, and OnClosePreview receives the window as its sender.
    Form->SendKeyDown(escape);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Form->IsClosing());
    EXPECT_EQ(closed, Form.get());
}

// ---- The report's preview window ------------------------------------------------------------

TEST_F(PreviewFormTest, ShowPreparedReportShowsTheWindowThroughTheHook) {
    Page = std::make_unique<Fixture>(Report());
    Page->Run(Pages(), 2);
    // Until InitializeReportUi installs the hook, ShowPreparedReport does nothing.
    Report().ShowPreparedReport(); // no hook: nothing
    EXPECT_EQ(Report().Preview(), nullptr);

    InitializeReportUi();
    int previews = 0;
    Report().OnPreview = [&previews](TObject*) { ++previews; };
    TfrxPreviewForm* shown = nullptr;
    auto runner = std::make_shared<TScriptedModalRunner>();
    // The scripted runner stands in for the modal loop: while the window runs, it checks that the
    // report's preview is the window's preview holding two pages, then clicks Cancel to end the
    // run.
    runner->Then([&](TCustomForm& form) {
        shown = dynamic_cast<TfrxPreviewForm*>(&form);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Report().Preview(), shown->Preview());
        EXPECT_EQ(shown->Preview()->PageCount(), 2);
        EXPECT_EQ(shown->Position(), poDesigned) << "maximized";
        shown->CancelB->Click();
    });
    {
        const TModalRunnerScope scope(runner);
        Report().ShowPreparedReport();
    }
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(Report().Preview(), nullptr) << "freed after the modal run";

    // Without a modal runner the window fails clearly, naming itself.
    try {
        // Once the runner's scope has ended, showing the window modally throws EInvalidOperation,
        // and the message names the form.
        Report().ShowPreparedReport();
        ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"frxPreviewForm"), String::npos) << StringToUtf8(e.Message());
    }
    EXPECT_EQ(Report().Preview(), nullptr);

    // Modeless: shown, and freed once closed.
    Report().PreviewOptions()->SetModal(false);
    Report().ShowPreparedReport();
    auto* modeless = dynamic_cast<TfrxPreviewForm*>(ActiveForm());
    ASSERT_NE(modeless, nullptr);
    EXPECT_EQ(Report().Preview(), modeless->Preview());
    EXPECT_TRUE(modeless->FreeOnClose());
    modeless->Close();
    Application().ProcessMessages();
    EXPECT_EQ(Report().Preview(), nullptr);
    // Removes the hook installed by InitializeReportUi, so later tests start without it.
    FinalizeReportUi();
}

} // namespace
} // namespace vgl
