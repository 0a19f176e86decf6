// The print dialog over the test printers: what it shows of the print options, what OK writes,
// what Cancel, a cancelled file dialog and a bad copies text leave alone, the properties window's
// duplex, the store's Print reaching it through start-up, and its owner-drawn pictures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/controls/modal_runner.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "report/foundation/printers.h"
#include "report/model/preview_pages.h"
#include "report/ui/initialization.h"
#include "report/ui/print_dialog.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/report/model/preview_pages_fixture.h"
#include "tests/report/ui/reference_picture.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// "Alpha" and "beta" (the default) have A4, Letter and a label; "gamma" has A4 only.
std::vector<std::pair<TPrintDestination, TPrintCapabilities>> Destinations() {
    // Resizing the media to 1 keeps only the first paper, so gamma offers A4 alone.
    TPrintCapabilities a4Only = test::TestCapabilities();
    a4Only.Media.resize(1);
    // beta is the one marked as the default. The set-up checks that it sits at index 1, and the
    // cancelled-save row below reads Alpha at index 0.
    return {{{u"beta", true, u"ipp://beta", u"Test"}, test::TestCapabilities()},
            {{u"Alpha", false, u"ipp://alpha", u"Test"}, test::TestCapabilities()},
            {{u"gamma", false, u"ipp://gamma", u"Test"}, a4Only}};
}

class PrintDialogTest : public test::PreviewPagesTest {
public:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        // The test printers are installed after the base set-up and removed before the base
        // tear-down, in reverse order.
        Printers = std::make_unique<test::TTestPrinters>(Destinations());
        ASSERT_EQ(frxPrintersInstance().Count(), 3);
        ASSERT_EQ(frxPrintersInstance().PrinterIndex(), 1);
    }
    void TearDown() override {
        Printers.reset();
        PreviewPagesTest::TearDown();
    }

    TfrxPrintOptions& Options() { return *Report().PrintOptions(); }

    std::unique_ptr<test::TTestPrinters> Printers;
};

// ---- One run of the dialog per row ------------------------------------------------------------

struct TDialogCase {
    const char* Name;
    /// The options before the dialog (and anything else the row needs beforehand).
    std::function<void(TfrxReport&)> Prepare;
    /// What the reader does in the dialog (checks of what it shows included).
    std::function<void(TfrxPrintDialog&)> Act;
    // When false, Cancel is pressed instead of OK.
    bool PressOk = true;
    /// The save dialog's answer ("" cancels it).
    std::string SaveAs = "out.txt";
    // When true, ShowModal is expected to raise EConvertError instead of returning Result.
    bool Raises = false;
    TModalResult Result = mrOk;
    /// Checks after the run.
    std::function<void(TfrxReport&, TfrxPrintDialog&)> Check;
};

class PrintDialogRows : public PrintDialogTest, public ::testing::WithParamInterface<TDialogCase> {};

void SelectPrinter(TfrxPrintDialog& d, const char16_t* name) {
    // The choice takes effect at once, and the dialog puts the old printer back when it is
    // cancelled or raises.
    d.PrintersCB->SelectItem(d.PrintersCB->Items().IndexOf(name));
}

String CurrentPrinterName() {
    TfrxCustomPrinter* printer = frxPrintersInstance().Printer();
    // With no current printer, the name is empty.
    return printer ? printer->Name() : String();
}

const TDialogCase kDialogCases[] = {
    {"PageRangeOpensWithPagesSelected", [](TfrxReport& r) { r.PrintOptions()->SetPageNumbers(u"2-3"); },
     [](TfrxPrintDialog& d) {
         EXPECT_TRUE(d.PageNumbersRB->Checked());
         EXPECT_FALSE(d.AllRB->Checked());
         EXPECT_EQ(d.PageNumbersE->Text(), u"2-3");
         // Typing keeps digits, commas and hyphens only.
         d.PageNumbersE->SetFocus();
         // The caret goes after "2-3". Of ",a5-x" only ",5-" is kept, giving "2-3,5-".
         d.PageNumbersE->SetSelStart(3);
         for (char16_t c : String(u",a5-x"))
             d.PageNumbersE->SendKeyPress(c);
     },
     true, "", false, mrOk,
     [](TfrxReport& r, TfrxPrintDialog&) { EXPECT_EQ(r.PrintOptions()->PageNumbers(), u"2-3,5-"); }},
    {"CurrentPageWritesItsNumber", [](TfrxReport& r) { r.PreviewPages()->SetCurPreviewPage(7); },
     [](TfrxPrintDialog& d) {
         EXPECT_TRUE(d.AllRB->Checked());
         d.CurPageRB->Click();
     },
     true, "", false, mrOk, [](TfrxReport& r, TfrxPrintDialog&) { EXPECT_EQ(r.PrintOptions()->PageNumbers(), u"7"); }},
    {"PrinterWithoutThePaperShowsDefault", nullptr,
     [](TfrxPrintDialog& d) {
         d.PrintModeCB->SelectItem(pmSplit);
         d.PagPageSizeCB->SelectItem(d.PagPageSizeCB->Items().IndexOf(u"Label 100 x 150 mm"));
         SelectPrinter(d, u"Alpha");
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"Label 100 x 150 mm") << "Alpha has the label too";
         EXPECT_EQ(d.WhereL1->Caption(), u"ipp://alpha");
         SelectPrinter(d, u"gamma");
         // gamma lacks the label, so the box falls back to Default and lists only Default and A4.
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"Default");
         EXPECT_EQ(d.PagPageSizeCB->Items().Count(), 2) << "Default and A4; no custom size";
     },
     true, "", false, mrOk,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(CurrentPrinterName(), u"gamma");
         EXPECT_EQ(r.PrintOptions()->PrintMode(), pmSplit);
     }},
    {"SplitSelectsA4AndDefaultDisablesTheBox", nullptr,
     [](TfrxPrintDialog& d) {
         // In the default print mode the paper box shows Default and is disabled.
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"Default");
         EXPECT_FALSE(d.PagPageSizeCB->Enabled());
         d.PrintModeCB->SelectItem(pmSplit);
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"A4");
         EXPECT_TRUE(d.PagPageSizeCB->Enabled());
         // A paper chosen by hand survives the switch from split to scale.
         d.PagPageSizeCB->SelectItem(d.PagPageSizeCB->Items().IndexOf(u"US Letter"));
         d.PrintModeCB->SelectItem(pmScale);
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"US Letter") << "a chosen paper stays";
     },
     true, "", false, mrOk,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(r.PrintOptions()->PrintMode(), pmScale);
         EXPECT_EQ(r.PrintOptions()->PrintOnSheet(), 1);
     }},
    {"DefaultModeSelectsDefault",
     [](TfrxReport& r) {
         r.PrintOptions()->SetPrintMode(pmJoin);
         r.PrintOptions()->SetPrintOnSheet(1);
     },
     [](TfrxPrintDialog& d) {
         // Join mode with sheet code 1 opens showing US Letter.
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"US Letter");
         d.PrintModeCB->SelectItem(pmDefault);
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"Default");
         EXPECT_FALSE(d.PagPageSizeCB->Enabled());
     },
     true, "", false, mrOk,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(r.PrintOptions()->PrintMode(), pmDefault);
         EXPECT_EQ(r.PrintOptions()->PrintOnSheet(), 256) << "a name not listed gives the first paper";
     }},
    {"CancelRestoresThePrinter", nullptr,
     [](TfrxPrintDialog& d) {
         SelectPrinter(d, u"gamma");
         EXPECT_EQ(CurrentPrinterName(), u"gamma") << "the selection is immediate";
         // The copies typed here are never written, because Cancel is pressed.
         d.CopiesE->SetText(u"5");
     },
     false, "", false, mrCancel,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(CurrentPrinterName(), u"beta");
         EXPECT_EQ(r.PrintOptions()->Copies(), 1);
     }},
    {"EmptyCopiesGiveOneAndTheOtherBoxesAreWritten", [](TfrxReport& r) { r.PrintOptions()->SetCopies(4); },
     [](TfrxPrintDialog& d) {
         EXPECT_EQ(d.CopiesE->Text(), u"4");
         // An empty copies box is written as one copy.
         d.CopiesE->SetText(u"");
         d.CollateCB->SetChecked(false);
         d.PrintPagesCB->SelectItem(ppEven);
         // Order item 1 is written as Reverse.
         d.OrderCB->SelectItem(1);
         d.DuplexCB->SelectItem(dmHorizontal);
     },
     true, "", false, mrOk,
     [](TfrxReport& r, TfrxPrintDialog& d) {
         const TfrxPrintOptions& o = *r.PrintOptions();
         EXPECT_EQ(o.Copies(), 1);
         EXPECT_FALSE(o.Collate());
         EXPECT_EQ(o.PrintPages(), ppEven);
         EXPECT_TRUE(o.Reverse());
         EXPECT_EQ(d.ADuplexMode, dmHorizontal);
         EXPECT_EQ(frxPrintersInstance().Printer()->FileName(), u"") << "no print to file";
     }},
    {"PrintToFileStoresPrn", nullptr, [](TfrxPrintDialog& d) { d.FileCB->SetChecked(true); }, true, "out.txt", false,
     mrOk, [](TfrxReport&, TfrxPrintDialog&) { EXPECT_EQ(frxPrintersInstance().Printer()->FileName(), u"out.prn"); }},
    {"CancelledSaveDialogCancelsAndWritesNothing", nullptr,
     [](TfrxPrintDialog& d) {
         // Pressing OK with print-to-file ticked opens the save dialog, and this row's empty
         // answer cancels it.
         SelectPrinter(d, u"Alpha");
         d.FileCB->SetChecked(true);
         d.CopiesE->SetText(u"3");
     },
     true, "", false, mrCancel,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(CurrentPrinterName(), u"beta");
         EXPECT_EQ(r.PrintOptions()->Copies(), 1);
         // Alpha, at index 0, received no file name from the cancelled save.
         EXPECT_EQ(frxPrintersInstance().GetItem(0)->FileName(), u"");
     }},
    {"CopiesBeyondAnIntegerRaiseAndRestoreThePrinter", nullptr,
     [](TfrxPrintDialog& d) {
         SelectPrinter(d, u"gamma");
         d.CollateCB->SetChecked(false);
         // The number is too large for an integer, so converting it raises. Nothing is written,
         // and the printer goes back to beta.
         d.CopiesE->SetText(u"99999999999");
     },
     true, "", true, mrOk,
     [](TfrxReport& r, TfrxPrintDialog&) {
         EXPECT_EQ(CurrentPrinterName(), u"beta");
         EXPECT_TRUE(r.PrintOptions()->Collate()) << "nothing was written";
     }},
};

TEST_P(PrintDialogRows, RunsAsTheReaderChooses) {
    const TDialogCase& row = GetParam();
    // Prepare is optional; a null one means the dialog opens on the default options.
    if (row.Prepare)
        row.Prepare(Report());
    // Only save dialogs are answered. A row with an empty SaveAs returns false, which cancels the
    // dialog.
    test::TScriptedDialogs dialogs([&row](TCommonDialog& dialog) {
        auto* save = dynamic_cast<TSaveDialog*>(&dialog);
        if (!save || row.SaveAs.empty())
            return false;
        EXPECT_EQ(save->Filter, u"Printer file (*.prn)|*.prn");
        save->FileName = String(row.SaveAs.begin(), row.SaveAs.end());
        return true;
    });
    auto runner = std::make_shared<TScriptedModalRunner>();
    // The runner plays two steps in order while the dialog is modal: the row's actions, then OK or
    // Cancel.
    runner->Then([&row](TCustomForm& form) { row.Act(dynamic_cast<TfrxPrintDialog&>(form)); })
        .Then([&row](TCustomForm& form) {
            auto& d = dynamic_cast<TfrxPrintDialog&>(form);
            (row.PressOk ? d.OkB : d.CancelB)->Click();
        });
    const TModalRunnerScope scope(runner);
    std::unique_ptr<TfrxPrintDialog> dialog(CreateBaseForm<TfrxPrintDialog>(nullptr));
    dialog->AReport = &Report();
    // The duplex mode is cleared first, so a row that sets the duplex box can show what OK wrote.
    dialog->ADuplexMode = dmNone;
    // The dialog remembers the printer index it opened with, 1, so that Cancel or an error can
    // restore it.
    EXPECT_EQ(dialog->OldIndex(), 1);
    if (row.Raises) {
        EXPECT_THROW(dialog->ShowModal(), EConvertError);
    } else {
        EXPECT_EQ(dialog->ShowModal(), row.Result);
    }
    // No step is left over, which shows that the dialog ran both of them.
    EXPECT_EQ(runner->Remaining(), 0u);
    row.Check(Report(), *dialog);
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintDialogRows, ::testing::ValuesIn(kDialogCases), test::RowName());

// ---- The properties window -----------------------------------------------------------------

struct TDuplexCase {
    const char* Name;
    int Code; // the duplex the properties window chooses
    TfrxDuplexMode Expected;
};

class PrintDialogDuplex : public PrintDialogTest, public ::testing::WithParamInterface<TDuplexCase> {};

TEST_P(PrintDialogDuplex, ThePropertiesWindowSetsTheDuplexBox) {
    std::unique_ptr<TfrxPrintDialog> dialog(CreateBaseForm<TfrxPrintDialog>(nullptr));
    dialog->AReport = &Report();
    dialog->ADuplexMode = dmVertical;
    // FormShow fills the boxes before the properties button is pressed.
    dialog->FormShow();
    const int code = GetParam().Code;
    // Code 0: the window leaves the duplex alone, so the printer reports none of its own.
    const TfrxPrinterPropertiesHook previous = SetPrinterPropertiesHook([code](TfrxCustomPrinter&, int&, int& duplex) {
        if (code != 0)
            duplex = code;
        return true;
    });
    dialog->PropButton->Click();
    SetPrinterPropertiesHook(previous);
    EXPECT_EQ(dialog->ADuplexMode, GetParam().Expected);
    // The duplex box's item index equals the mode's enum value.
    EXPECT_EQ(dialog->DuplexCB->ItemIndex(), int(GetParam().Expected));
}

const TDuplexCase kDuplexCases[] = {
    {"NoneChangesNothing", 0, dmVertical},
    {"OneIsSimplex", 1, dmSimplex},
    {"TwoIsVertical", 2, dmVertical},
    {"ThreeIsHorizontal", 3, dmHorizontal},
};
INSTANTIATE_TEST_SUITE_P(Rows, PrintDialogDuplex, ::testing::ValuesIn(kDuplexCases), test::RowName());

TEST_F(PrintDialogTest, WithoutAPropertiesWindowTheButtonRaisesNamingThePrinter) {
    std::unique_ptr<TfrxPrintDialog> dialog(CreateBaseForm<TfrxPrintDialog>(nullptr));
    try {
        // Without a properties window, the button raises an error that names the current printer,
        // "beta", in quotes.
        dialog->PropButton->Click();
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"\"beta\""), String::npos) << StringToUtf8(e.Message());
    }
}

// ---- The store's Print ------------------------------------------------------------------------

TEST_F(PrintDialogTest, PrintingWithADialogPrintsOnTheChosenPrinter) {
    Fixture page(Report());
    page.Run(Pages(), 3);
    Options().SetShowDialog(true);

    // Without the start-up the store has no dialog to show.
    EXPECT_FALSE(Report().Print());

    InitializeReportUi();
    auto runner = std::make_shared<TScriptedModalRunner>();
    runner->Then([](TCustomForm& form) {
        auto& d = dynamic_cast<TfrxPrintDialog&>(form);
        EXPECT_EQ(d.Owner(), &Application());
        SelectPrinter(d, u"Alpha");
        // Pages 2–3 become the job's two pages, and simplex is sent as "one-sided".
        d.PageNumbersRB->Click();
        d.PageNumbersE->SetText(u"2-3");
        d.DuplexCB->SelectItem(dmSimplex);
        d.OkB->Click();
    });
    {
        // The runner is installed only within this block. The next Print runs without one and
        // raises instead of waiting.
        const TModalRunnerScope scope(runner);
        EXPECT_TRUE(Report().Print()) << StringToUtf8(Report().Errors().Text());
    }
    // Without a runner the dialog fails clearly instead of waiting.
    EXPECT_THROW(Report().Print(), EInvalidOperation);
    FinalizeReportUi();

    const auto jobs = Printers->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Destination, u"Alpha");
    EXPECT_EQ(jobs[0].Pages.size(), 2u);
    EXPECT_EQ(jobs[0].Settings.Sides, u"one-sided");
    // The page range chosen in the dialog is not kept in the options, but the chosen printer stays
    // current.
    EXPECT_EQ(Options().PageNumbers(), u"") << "the print's choices last for the print only";
    EXPECT_EQ(CurrentPrinterName(), u"Alpha");
}

// ---- Pictures -------------------------------------------------------------------------------

// The committed reference, within 2 % per colour.
void ExpectLikeReference(const TBitmap& bitmap, const std::string& name) {
    // Each colour may differ from the committed reference by up to 2 %.
    test::ExpectLikeReference(bitmap, name, 2);
}

std::unique_ptr<TBitmap> WhiteBitmap(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    // The bitmap is filled white so the owner-drawn items are compared against a known background.
    bitmap->Canvas().Brush().SetColor(clWhite);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    return bitmap;
}

TEST_F(PrintDialogTest, OwnerDrawnListsAndCopiesBoxMatchTheirPictures) {
    std::unique_ptr<TfrxPrintDialog> dialog(CreateBaseForm<TfrxPrintDialog>(nullptr));
    // At the default density there is no scaled copies picture.
    EXPECT_EQ(dialog->CollateScale(), nullptr);

    auto printers = WhiteBitmap(200, 3 * 16);
    // Three printer rows of 16 pixels each, drawn one below the other.
    for (int i = 0; i < 3; ++i)
        dialog->DrawPrinterItem(printers->Canvas(), i, Rect(0, i * 16, 200, (i + 1) * 16));
    ExpectLikeReference(*printers, "print_dialog_printers");

    auto modes = WhiteBitmap(200, 4 * 34);
    for (int i = 0; i < 4; ++i)
        dialog->DrawPrintModeItem(modes->Canvas(), i, Rect(0, i * 34, 200, (i + 1) * 34));
    ExpectLikeReference(*modes, "print_dialog_modes");

    // Two 92-pixel copies pictures side by side, the second drawn at x = 96, which leaves a
    // 4-pixel gap: 2 × 92 + 4 = 188 wide.
    auto copies = WhiteBitmap(2 * 92 + 4, 53);
    for (int i = 0; i < 2; ++i) {
        auto one = WhiteBitmap(92, 53);
        dialog->PaintCopies(one->Canvas());
        copies->Canvas().Draw(i * 96, 0, *one);
        dialog->CollateCB->Click(); // collated first, then not
    }
    // Collate starts ticked and is clicked twice, so it ends ticked again.
    EXPECT_TRUE(dialog->CollateCB->Checked());
    ExpectLikeReference(*copies, "print_dialog_copies");

    // Another density scales the two pictures; 96 drops them again.
    dialog->UpdateFormPPI(144);
    ASSERT_NE(dialog->CollateScale(), nullptr);
    // At 144 dpi the pictures are scaled by 1.5: 92 × 1.5 = 138 wide, and 53 × 1.5 = 79.5, which
    // becomes 80 high.
    EXPECT_EQ(dialog->CollateScale()->GetWidth(), 138);
    EXPECT_EQ(dialog->NonCollateScale()->GetHeight(), 80);
    dialog->UpdateFormPPI(96);
    EXPECT_EQ(dialog->CollateScale(), nullptr);
}

} // namespace
} // namespace vgl
