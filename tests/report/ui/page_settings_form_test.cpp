// The page settings form on the test printers (what it shows, its reactions, what OK writes and
// what a bad number leaves), and the preview's page set-up that runs it.

#include "report/ui/page_settings_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/controls/modal_runner.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/foundation/printers.h"
#include "report/foundation/resource_strings.h"
#include "report/model/report_page.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/report/ui/preview_commands_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

/// A base form whose preference store is an ini text of the test's.
class TIniOwner : public TfrxBaseForm {
public:
    explicit TIniOwner(String text) : TfrxBaseForm(nullptr), Text(std::move(text)) {}
    // A default request gets no store. Otherwise, a fresh in-memory ini file is loaded from Text
    // on every call.
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) const override {
        if (aDefault)
            return nullptr;
        auto ini = std::make_unique<TMemIniFile>(String());
        TStringList lines;
        lines.SetText(Text);
        ini->SetStrings(lines);
        return ini;
    }
    String Text;
};

/// What the form's edits show.
struct TShown {
    // Width, Height and Left are the texts of the edits. Unit is the caption of the unit label.
    std::u16string Width, Height, Left, Unit;
    int Paper = 0;
};

TShown ShownBy(TfrxPageSettingsForm& form) {
    const TfrxCustomPrinter& printer = *frxPrintersInstance().Printer();
    const int index = form.SizeCB->ItemIndex();
    // Paper is the printer's paper code at the combo's selected index, or -1 when nothing is
    // selected; the A4 rows show 9.
    return {form.WidthE->Text(), form.HeightE->Text(), form.MarginLeftE->Text(), form.UnitL1->Caption(),
            index >= 0 ? printer.PaperCode(index) : -1};
}

struct TPageSettingsCase {
    const char* Name;
    int PaperSize;             ///< 256: the custom size below
    long double Width, Height; ///< millimetres
    const char16_t* Ini;       ///< the owner's preferences (none: no owner)
    TShown Opens;              ///< what the form shows first
    std::function<void(TfrxPageSettingsForm&)> Act;
    const char16_t* ActedWidth; ///< the width edit afterwards (none: not checked)
    const char16_t* ActedHeight;
    bool Ok;                         ///< OK, else Cancel
    bool Raises;                     ///< OK raises EConvertError
    TPrinterOrientation Orientation; ///< the page afterwards
    int PaperAfter;
    long double WidthAfter, HeightAfter, LeftAfter;
};

void PrintTo(const TPageSettingsCase& c, std::ostream* os) {
    *os << c.Name;
}

class PageSettingsFormTest : public ::testing::TestWithParam<TPageSettingsCase> {
protected:
    static void SetUpTestSuite() { InitializeReportFoundation(); }
    test::TTestPrinters printers;
};

TEST_P(PageSettingsFormTest, ShowsReactsAndWrites) {
    const TPageSettingsCase& c = GetParam();
    TfrxReportPage page(nullptr);
    // 256 marks a custom size, which is given by width and height in millimetres instead of a
    // paper code.
    if (c.PaperSize == 256) {
        page.SetPaperWidth(c.Width);
        page.SetPaperHeight(c.Height);
    } else {
        page.SetPaperSize(c.PaperSize);
    }
    // All four margins are 10 mm, which shows as "1" in centimetres and as "0.39" in inches (10 /
    // 25.4).
    for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin, &TfrxReportPage::SetRightMargin,
                     &TfrxReportPage::SetBottomMargin})
        (page.*set)(10);
    // Kept so that rows that cancel or raise can check that the paper size is unchanged.
    const long double widthBefore = page.PaperWidth(), heightBefore = page.PaperHeight();

    // Rows without Ini get no owner, so the form has no preference store and falls back to
    // centimetres.
    std::unique_ptr<TIniOwner> owner = c.Ini ? std::make_unique<TIniOwner>(c.Ini) : nullptr;
    const std::unique_ptr<TfrxPageSettingsForm> form(CreateBaseForm<TfrxPageSettingsForm>(owner.get()));
    form->SetPage(&page);
    TShown opened, acted;
    // The first step records the edits before and after Act while the form is shown. The second
    // step closes it with OK or Cancel.
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([&](TCustomForm&) {
        opened = ShownBy(*form);
        if (c.Act)
            c.Act(*form);
        acted = ShownBy(*form);
    });
    runner->Then([&](TCustomForm&) { (c.Ok ? form->OKB : form->CancelB)->Click(); });
    const TModalRunnerScope scope(runner);
    if (c.Raises) {
        // The conversion error comes out of ShowModal, because the OK click inside the modal run
        // parses the edits.
        EXPECT_THROW(form->ShowModal(), EConvertError);
    } else {
        EXPECT_EQ(form->ShowModal(), c.Ok ? mrOk : mrCancel);
    }

    EXPECT_EQ(opened.Width, c.Opens.Width);
    EXPECT_EQ(opened.Height, c.Opens.Height);
    EXPECT_EQ(opened.Left, c.Opens.Left);
    EXPECT_EQ(opened.Unit, c.Opens.Unit);
    EXPECT_EQ(opened.Paper, c.Opens.Paper);
    if (c.ActedWidth) {
        EXPECT_EQ(acted.Width, c.ActedWidth);
        EXPECT_EQ(acted.Height, c.ActedHeight);
    }
    EXPECT_EQ(page.Orientation(), c.Orientation);
    EXPECT_EQ(page.PaperSize(), c.PaperAfter);
    // A cancel or a failed OK leaves the size as it was before; only a successful OK writes
    // WidthAfter and HeightAfter.
    const bool unchanged = !c.Ok || c.Raises;
    EXPECT_NEAR(double(page.PaperWidth()), double(unchanged ? widthBefore : c.WidthAfter), 1e-9);
    EXPECT_NEAR(double(page.PaperHeight()), double(unchanged ? heightBefore : c.HeightAfter), 1e-9);
    // The left margin is always compared with LeftAfter, so rows that cancel or raise put 10
    // there.
    EXPECT_NEAR(double(page.LeftMargin()), double(c.LeftAfter), 1e-9);
    if (unchanged) {
        EXPECT_EQ(page.TopMargin(), 10);
        EXPECT_EQ(page.BottomMargin(), 10);
    }
}

// Units=1 in the designer form's section gives inches. kNoUnits has the section but no Units key,
// and the form falls back to centimetres.
const char16_t* const kInches = u"[Form5.TfrxDesignerForm]\r\nUnits=1\r\n";
const char16_t* const kNoUnits = u"[Form5.TfrxDesignerForm]\r\nLeft=3\r\n";

void Landscape(TfrxPageSettingsForm& f) {
    f.LandscapeRB->Click();
}

// In centimetres, A4 (210 x 297 mm) shows "21" and "29.70"; in inches it shows 8.27 and 11.69.
// Turning a custom 100 x 50 page to landscape swaps the edits to 5 and 10 and writes 50 x 100. A
// blank margin is written as 0, and a blank width keeps the page's own 100. Paper 8, which the
// test printer lacks, opens as custom 297 x 420. Typing "20,5" switches to custom at 205 mm.
// Letter shows rounded texts, yet the page gets the printer's exact 215.9 x 279.4.
const TPageSettingsCase kPageSettingsCases[] = {
    {"A4InCentimetres",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     nullptr,
     nullptr,
     nullptr,
     true,
     false,
     poPortrait,
     9,
     210,
     297,
     10},
    {"A4InInches",
     9,
     0,
     0,
     kInches,
     {u"8.27", u"11.69", u"0.39", u"in", 9},
     nullptr,
     nullptr,
     nullptr,
     false,
     false,
     poPortrait,
     9,
     0,
     0,
     10},
    {"UnitsDefaultToCentimetres",
     9,
     0,
     0,
     kNoUnits,
     {u"21", u"29.70", u"1", u"cm", 9},
     nullptr,
     nullptr,
     nullptr,
     false,
     false,
     poPortrait,
     9,
     0,
     0,
     10},
    {"CustomTurnedLandscape",
     256,
     100,
     50,
     nullptr,
     {u"10", u"5", u"1", u"cm", 256},
     Landscape,
     u"5",
     u"10",
     true,
     false,
     poLandscape,
     256,
     50,
     100,
     10},
    {"A4TurnedLandscape",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     Landscape,
     u"29.70",
     u"21",
     true,
     false,
     poLandscape,
     9,
     297,
     210,
     10},
    {"EmptyLeftMarginIsZero",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     [](TfrxPageSettingsForm& f) { f.MarginLeftE->SetText(u"  "); },
     nullptr,
     nullptr,
     true,
     false,
     poPortrait,
     9,
     210,
     297,
     0},
    {"EmptyWidthIsThePages",
     256,
     100,
     50,
     nullptr,
     {u"10", u"5", u"1", u"cm", 256},
     [](TfrxPageSettingsForm& f) { f.WidthE->SetText(u""); },
     nullptr,
     nullptr,
     true,
     false,
     poPortrait,
     256,
     100,
     50,
     10},
    {"BadMarginChangesNothing",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     [](TfrxPageSettingsForm& f) {
         f.LandscapeRB->Click();
         // A decimal comma is accepted, as "20,5" giving 205 mm in another row shows. The failure
         // therefore comes from the top margin below.
         f.MarginLeftE->SetText(u"2,5");
         // An unparsable margin makes OK raise. The page keeps portrait, A4 and its 10 mm margins
         // even though landscape was clicked first.
         f.MarginTopE->SetText(u"x");
     },
     u"29.70",
     u"21",
     true,
     true,
     poPortrait,
     9,
     0,
     0,
     10},
    {"PrinterWithoutThePaper",
     8,
     0,
     0,
     nullptr,
     {u"29.70", u"42", u"1", u"cm", 256},
     nullptr,
     nullptr,
     nullptr,
     false,
     false,
     poPortrait,
     8,
     0,
     0,
     10},
    {"TypingASizeSelectsCustom",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     [](TfrxPageSettingsForm& f) { f.WidthE->SetText(u"20,5"); },
     u"20,5",
     u"29.70",
     true,
     false,
     poPortrait,
     256,
     205,
     297,
     10},
    {"ChoosingLetter",
     9,
     0,
     0,
     nullptr,
     {u"21", u"29.70", u"1", u"cm", 9},
     [](TfrxPageSettingsForm& f) { f.SizeCB->SelectItem(frxPrintersInstance().Printer()->PaperIndex(1)); },
     u"21.60",
     u"27.90",
     true,
     false,
     poPortrait,
     1,
     215.9L,
     279.4L,
     10},
};
INSTANTIATE_TEST_SUITE_P(Rows, PageSettingsFormTest, ::testing::ValuesIn(kPageSettingsCases), test::RowName());

TEST(PageSettingsForm, TextsAndKeyFilter) {
    InitializeReportFoundation();
    // Built without an owner, so no preference store is used.
    const std::unique_ptr<TfrxPageSettingsForm> form(CreateBaseForm<TfrxPageSettingsForm>(nullptr));
    EXPECT_EQ(form->Caption(), u"Page Settings");
    EXPECT_EQ(form->ApplyToAllRB->Caption(), u"Apply to all pages");
    EXPECT_FALSE(form->NeedRebuild());
    // Choosing "apply to all" asks for a rebuild and unchecks the current-page option.
    form->ApplyToAllRB->Click();
    EXPECT_TRUE(form->NeedRebuild());
    EXPECT_FALSE(form->ApplyToCurRB->Checked());
    std::u16string kept;
    for (char16_t key : std::u16string(u"1a,.-9 \b")) {
        // Rejected keys are set to zero. Digits, comma, period and backspace pass, while letters,
        // minus and space are dropped.
        TfrxPageSettingsForm::FilterLengthKey(key);
        if (key)
            kept += key;
    }
    EXPECT_EQ(kept, u"1,.9\b");
}

// ---- The preview's page set-up ---------------------------------------------------------------

class PreviewPageSetupTest : public test::PreviewCommandsTest {
protected:
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        // The printers are created after the base set-up and reset after the base tear-down, so
        // they exist for the whole preview lifetime.
        printers = std::make_unique<test::TTestPrinters>();
        Report().EngineOptions()->SetDestroyForms(false);
        // Each engine run is counted and fills three numbered pages from the template. Show(3)
        // then opens the preview on those pages.
        dynamic_cast<test::TEngineDouble&>(*Report().Engine()).OnRun = [this](test::TEngineDouble& engine, bool, bool,
                                                                              TfrxComponent*) {
            ++Runs;
            RunNumbered(*Page, dynamic_cast<TfrxPreviewPages&>(*engine.PreviewPages()), 3);
            return true;
        };
        Show(3);
    }
    void TearDown() override {
        PreviewCommandsTest::TearDown();
        printers.reset();
    }
    /// Runs the page set-up with the steps on the form.
    void RunPageSetup(std::function<void(TfrxPageSettingsForm&)> steps) {
        auto runner = std::make_shared<TScriptedModalRunner>();
        runner->Then([steps](TCustomForm& form) { steps(dynamic_cast<TfrxPageSettingsForm&>(form)); });
        const TModalRunnerScope scope(runner);
        Preview->PageSetupDlg();
    }
    // Serializes the prepared pages, so a cancelled set-up can be compared byte for byte.
    std::string StoreBytes() {
        TMemoryStream stream;
        Pages().SaveToStream(stream);
        return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    }
    long double LeftMarginOf(int index) { return dynamic_cast<TfrxReportPage&>(*Pages().GetPage(index)).LeftMargin(); }

    std::unique_ptr<test::TTestPrinters> printers;
    int Runs = 0;
};

TEST_F(PreviewPageSetupTest, AllPagesTakeTheSettingsInOrderAndTheReportIsPreparedAgain) {
    auto* second = test::PreviewPagesTest::Fixture::Make<TfrxReportPage>(&Report(), &Report(), u"Page2");
    // The second page starts as landscape paper 1 and must come out portrait, custom and with the
    // same margins as the first page.
    second->SetPaperSize(1);
    second->SetOrientation(poLandscape);
    RunPageSetup([](TfrxPageSettingsForm& f) {
        // The edits are in centimetres: 15 x 20 becomes 150 x 200 mm, and margins of 1 to 4 become
        // 10 to 40 mm.
        f.WidthE->SetText(u"15");
        f.HeightE->SetText(u"20");
        f.MarginLeftE->SetText(u"1");
        f.MarginTopE->SetText(u"2");
        f.MarginRightE->SetText(u"3");
        f.MarginBottomE->SetText(u"4");
        f.ApplyToAllRB->Click();
        f.OKB->Click();
    });
    // "Apply to all" rewrites the template pages and prepares the report once more.
    EXPECT_EQ(Runs, 1);
    for (TfrxReportPage* page : {Page->Page, second}) {
        SCOPED_TRACE(StringToUtf8(page->Name()));
        // The orientation first: turning a page afterwards would swap its sides and margins.
        EXPECT_EQ(page->Orientation(), poPortrait);
        EXPECT_EQ(page->PaperWidth(), 150);
        EXPECT_EQ(page->PaperHeight(), 200);
        EXPECT_EQ(page->PaperSize(), 256);
        EXPECT_EQ(page->LeftMargin(), 10);
        EXPECT_EQ(page->TopMargin(), 20);
        EXPECT_EQ(page->RightMargin(), 30);
        EXPECT_EQ(page->BottomMargin(), 40);
    }
    EXPECT_FALSE(Preview->Locked());
}

TEST_F(PreviewPageSetupTest, TheCurrentPageAloneIsReplaced) {
    // Page number 2 is index 1 of the prepared pages, the only page whose margin changes.
    Preview->SetPageNo(2);
    const long double before = LeftMarginOf(0);
    RunPageSetup([](TfrxPageSettingsForm& f) {
        f.MarginLeftE->SetText(u"5");
        f.OKB->Click();
    });
    // A current-page change alters only the prepared page, so the engine does not run.
    EXPECT_EQ(Runs, 0);
    EXPECT_EQ(LeftMarginOf(1), 50);
    EXPECT_EQ(LeftMarginOf(0), before);
    EXPECT_EQ(LeftMarginOf(2), before);
    EXPECT_EQ(Page->Page->LeftMargin(), before) << "the template stays";
    EXPECT_FALSE(Preview->Locked());
}

TEST_F(PreviewPageSetupTest, CancelOrNoModalRunnerChangesNothing) {
    const std::string before = StoreBytes();
    RunPageSetup([](TfrxPageSettingsForm& f) {
        f.MarginLeftE->SetText(u"5");
        f.ApplyToAllRB->Click();
        f.CancelB->Click();
    });
    // The edits and the "apply to all" choice are discarded on Cancel, and the stored pages stay
    // byte-identical.
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(Runs, 0);

    // Without a modal runner in scope, PageSetupDlg raises but still leaves the preview unlocked
    // and the pages unchanged.
    EXPECT_THROW(Preview->PageSetupDlg(), EInvalidOperation);
    EXPECT_FALSE(Preview->Locked());
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(Runs, 0);
}

} // namespace
} // namespace vgl
