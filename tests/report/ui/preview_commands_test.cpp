// The preview control's commands: the text search with its panel and F3, the page commands, the
// command keys, saving and loading, exporting and printing the shown report, editing a page copy
// and refreshing the report in place.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/controls/modal_runner.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/printers.h"
#include "report/model/hyperlink.h"
#include "report/model/shape_view.h"
#include "report/ui/io_transport_file_dialog.h"
#include "report/ui/search_form.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/report/ui/preview_commands_fixture.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {

// A memo that raises while it is drawn for a printer, once asked to.
class TFailingPrintMemo : public TfrxMemoView {
    VGL_CLASS(TFailingPrintMemo, TfrxMemoView)
    explicit TFailingPrintMemo(TComponent* owner) : TfrxMemoView(owner) {}
    // Raises only while Fails is set and the canvas belongs to a printer; screen drawing and
    // exports still go through the base memo.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override {
        if (Fails && IsPrinterCanvas(canvas))
            throw EInvalidOperation(u"The printer cannot draw the memo");
        TfrxMemoView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    }
    // Shared by every instance; PreviewPrintTest::TearDown clears it so that later tests draw
    // normally.
    static inline bool Fails = false;
};
VGL_DEFINE_CLASS(TFailingPrintMemo) {}

namespace {

using test::PreviewCommandsTest;

/// Known texts, one record each (the search's view of the pages), and what the commands asked
/// of the store.
class TCommandPages : public test::TTextRunPages {
public:
    using TTextRunPages::TTextRunPages;
    // Records "save" and reports success without writing anything, so a test can tell from Log
    // that saving ran.
    bool SaveToFilter(TfrxCustomIOTransport*, const String&) override {
        Log.push_back("save");
        return true;
    }
    void SaveToFile(const String&) override { Log.push_back("save file"); }
    // Logs the name it was given, which lets the key test see the file name the scripted dialog
    // chose.
    bool LoadFromFile(const String& fileName, bool) override {
        Log.push_back("load " + StringToUtf8(fileName));
        return true;
    }
    void AddEmptyPage(int index) override { Log.push_back("add " + std::to_string(index)); }
    void DeletePage(int index) override { Log.push_back("delete " + std::to_string(index)); }
    void Clear() override { Log.push_back("clear"); }
    // Store calls in the order they were made; the key test joins these entries into its effect
    // string.
    std::vector<std::string> Log;
};

/// The preview over TCommandPages with the texts below.
class PreviewSearchTest : public PreviewCommandsTest {
protected:
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        // Page 1 holds "alpha one" and "beta", page 2 holds "gamma", and page 3 holds "alpha
        // three" and "beta two". So "beta" and "alpha" each match once on page 1 and once on page
        // 3, and never on page 2.
        auto pages = std::make_unique<TCommandPages>(
            std::vector<std::vector<String>>{{u"alpha one", u"beta"}, {u"gamma"}, {u"alpha three", u"beta two"}});
        // A raw pointer kept before ownership passes to the report's list on the next line; it
        // stays good while the list holds the store.
        Store = pages.get();
        Report().PreviewPagesList()->SetCurrent(std::unique_ptr<TfrxCustomPreviewPages>(std::move(pages)));
        // The store becomes current before the preview is attached, so the preview shows these
        // texts.
        Report().SetPreview(Preview);
        Preview->SetFindFmVisible(true);
    }
    TfrxSearchForm& Panel() { return *Preview->SearchFrm(); }
    TTreeNodes& Results() { return Panel().trvFind()->Items(); }
    // Keys go to the workspace, which is where the preview handles its command keys.
    void SendKey(Word key, TShiftState shift = {}) { Workspace().SendKeyDown(key, shift); }
    /// Types the search into the panel and presses its button.
    void SearchInPanel(const String& text, bool findAll) {
        Panel().edtFind()->SetText(text);
        Panel().chkFindAll()->SetChecked(findAll);
        Panel().btnFind()->Click();
    }

    TCommandPages* Store = nullptr;
};

// The virtual key codes for the function keys are consecutive, so this is F3.
constexpr Word kF3 = VK_F1 + 2;

// ---- Search ----------------------------------------------------------------------------------

TEST_F(PreviewSearchTest, FindAllListsEveryMatchAndF3RepeatsIt) {
    SearchInPanel(u"beta", true);
    // Four nodes: one node each for pages 1 and 3, plus one match node under each of them.
    ASSERT_EQ(Results().Count(), 4) << "two pages with one match each";
    EXPECT_FALSE(Preview->AllowF3());
    // Draws counts the page renderings the search makes; an unchanged count later proves that no
    // rescan happened.
    const int draws = Store->Draws;

    // The same text and options again: the list is shown already.
    Panel().btnFind()->Click();
    EXPECT_EQ(Store->Draws, draws);
    EXPECT_EQ(Results().Count(), 4);

    // F3 lists them again (nothing is current).
    Panel().CleartrvFind();
    // With the list cleared and no match current, F3 runs the find-all again and renders pages
    // anew.
    SendKey(kF3);
    EXPECT_EQ(Results().Count(), 4);
    EXPECT_GT(Store->Draws, draws);

    // A match chosen from the list becomes current, on its page and in view.
    TTreeNode* thirdPage = Results().GetFirstNode()->GetNextSibling();
    ASSERT_NE(thirdPage, nullptr);
    Panel().trvFind()->SetSelected(thirdPage->GetFirstChild());
    EXPECT_TRUE(Preview->FindTextFound());
    EXPECT_EQ(Preview->PageNo(), 3);
    // Page bounds are zero-based, so index 2 is page 3. The match bounds are relative to their
    // page, so adding the page's top gives workspace coordinates to compare with the visible band
    // from VertPosition to VertPosition plus ClientHeight.
    const TRect page = Workspace().PageBounds(2);
    const TRect match = PreviewSearchState().FoundBounds;
    EXPECT_GE(page.Top + match.Top, Workspace().VertPosition());
    EXPECT_LE(page.Top + match.Bottom, Workspace().VertPosition() + Workspace().ClientHeight());

    // F3 then does nothing: the match was chosen, not reached by the search.
    const int drawsBefore = Store->Draws;
    SendKey(kF3);
    EXPECT_EQ(Store->Draws, drawsBefore);
    EXPECT_EQ(Preview->PageNo(), 3);
    EXPECT_EQ(Results().Count(), 4);
}

TEST_F(PreviewSearchTest, PageNodesGoToThePageTheyCarry) {
    SearchInPanel(u"alpha", true);
    TTreeNode* first = Results().GetFirstNode();
    TTreeNode* third = first->GetNextSibling();
    ASSERT_NE(third, nullptr);
    // A translated caption may hold blanks and no number after the first one.
    first->SetText(u"Strana broj jedan");
    third->SetText(u"Seite x");
    Panel().trvFind()->SetSelected(third);
    EXPECT_EQ(Preview->PageNo(), 3);
    Panel().trvFind()->SetSelected(first);
    EXPECT_EQ(Preview->PageNo(), 1);
}

TEST_F(PreviewSearchTest, AfterAFailedSearchF3StartsAtTheFirstPage) {
    // Start on page 3 so the test can show that the failed search leaves the page unchanged.
    Preview->SetPageNo(3);
    EXPECT_FALSE(Preview->FindText(u"delta", false, false));
    EXPECT_FALSE(Preview->AllowF3());
    EXPECT_EQ(Preview->PageNo(), 3);

    // The text is set directly; because the last search failed, F3 begins on page 1 rather than on
    // the shown page 3.
    PreviewSearchState().SearchText = u"alpha";
    SendKey(kF3);
    EXPECT_EQ(Preview->PageNo(), 1) << "from the first page, not from page 3";
    EXPECT_TRUE(Preview->AllowF3());
    SendKey(kF3);
    // Page 2 holds no "alpha", so the next match is on page 3.
    EXPECT_EQ(Preview->PageNo(), 3) << "the next match";
    EXPECT_TRUE(Preview->FindTextFound());
    Preview->FindTextClear();
    EXPECT_FALSE(Preview->FindTextFound());
    EXPECT_EQ(PreviewSearchState().LastFoundRecord, -1);

    // Case matters only when asked to.
    EXPECT_FALSE(Preview->FindText(u"ALPHA", true, true));
    EXPECT_TRUE(Preview->FindText(u"ALPHA", true, false));
}

TEST_F(PreviewSearchTest, FindTogglesThePanelThroughTheFindButton) {
    Preview->SetFindFmVisible(false);
    Preview->Find();
    EXPECT_TRUE(Window->FindDown);
    EXPECT_TRUE(Preview->FindFmVisible());
    Preview->Find();
    EXPECT_FALSE(Window->FindDown);
    EXPECT_FALSE(Preview->FindFmVisible());
}

// ---- Commands while a report is prepared -------------------------------------------------------

TEST_F(PreviewSearchTest, WhileAReportIsPreparedTheCommandsDoNothing) {
    // Test printers stay installed for the whole test, so any print that did start would be
    // recorded instead of going to a real printer.
    test::TTestPrinters printers;
    // Marks the preview as running, as it is during preparation. Every command below must then
    // return without touching the store, the dialogs or the stream. The stop at the end restores a
    // normal preview for TearDown.
    Preview->InternalOnProgressStart(nullptr, 0, 0);
    ASSERT_TRUE(Preview->Running());
    Store->Log.clear();
    // This dialog double would accept anything, so only its zero call count can show that no
    // dialog was opened.
    test::TScriptedDialogs dialogs([](TCommonDialog&) { return true; });
    TfrxPDFExport pdf(TfrxNoRegister{});
    TMemoryStream stream;
    pdf.SetStream(&stream);
    pdf.SetShowDialog(false);

    Preview->Print();
    Preview->SaveToFile();
    Preview->SaveToFile(u"x.fp3");
    Preview->LoadFromFile();
    Preview->LoadFromFile(u"x.fp3");
    Preview->Export(&pdf);
    Preview->Export(&pdf, true);
    Preview->PageSetupDlg(); // no modal runner: it would raise
    Preview->AddPage();
    Preview->DeletePage();
    Preview->Clear();

    // The message is built only when the check fails, so front() is only ever called on a log that
    // is not empty.
    EXPECT_TRUE(Store->Log.empty()) << Store->Log.front();
    EXPECT_EQ(Store->Prints, 0);
    EXPECT_EQ(Store->Exports, 0);
    EXPECT_EQ(dialogs.Calls, 0);
    EXPECT_EQ(stream.GetSize(), 0);
    // Refused commands take no lock either.
    EXPECT_FALSE(Preview->Locked());
    Preview->InternalOnProgressStop(nullptr, 0, 0);
}

// ---- Command keys ----------------------------------------------------------------------------

struct TKeyCommandCase {
    const char* Name;
    Word Key;
    TShiftState Shift;
    TfrxPreviewButton Button;
    // Whether Button is put into the report's preview buttons or left out of them.
    bool WithButton;
    const char* Effect; ///< what the key did ("" without its button)
};

// Built on PreviewSearchTest so the keys act on TCommandPages, with its Log and counters.
class PreviewCommandKeysTest : public PreviewSearchTest, public ::testing::WithParamInterface<TKeyCommandCase> {};

TEST_P(PreviewCommandKeysTest, KeyRunsItsCommandOnlyWithItsButton) {
    const TKeyCommandCase& c = GetParam();
    // Start from the default buttons and change only this row's button, so every other command
    // keeps its default.
    TfrxPreviewButtons buttons = DefaultPreviewButtons();
    if (c.WithButton)
        buttons.Include(c.Button);
    else
        buttons.Exclude(c.Button);
    Report().PreviewOptions()->SetButtons(buttons);
    // The panel is hidden first so that Ctrl+F shows it, and shows up as FindDown.
    Preview->SetFindFmVisible(false);
    // Gives F3 a text to search for; it is found on page 2.
    PreviewSearchState().SearchText = u"gamma";
    // Each dialog is answered with "chosen.fp3", so a load by Ctrl+O is logged as "load
    // chosen.fp3".
    test::TScriptedDialogs dialogs([](TCommonDialog& dialog) {
        dynamic_cast<TFileDialogFields&>(dialog).FileName = u"chosen.fp3";
        return true;
    });
    SendKey(c.Key, c.Shift);

    std::string effect;
    // Effects are joined with commas in a fixed order: search, print, the store's log lines, then
    // find. A key that does nothing leaves the string empty.
    const auto note = [&effect](bool happened, const std::string& what) {
        if (happened)
            effect += (effect.empty() ? "" : ",") + what;
    };
    note(PreviewSearchState().Found, "search");
    note(Store->Prints > 0, "print");
    for (const std::string& line : Store->Log)
        note(true, line);
    note(Window->FindDown, "find");
    EXPECT_EQ(effect, c.Effect);
}

const TKeyCommandCase kKeyCommandCases[] = {
    {"F3", kF3, {}, pbFind, true, "search"},
    {"F3WithoutFind", kF3, {}, pbFind, false, ""},
    {"CtrlP", 'P', {ssCtrl}, pbPrint, true, "print"},
    {"CtrlPWithoutPrint", 'P', {ssCtrl}, pbPrint, false, ""},
    {"CtrlS", 'S', {ssCtrl}, pbSave, true, "save"},
    {"CtrlSWithoutSave", 'S', {ssCtrl}, pbSave, false, ""},
    {"CtrlF", 'F', {ssCtrl}, pbFind, true, "find"},
    {"CtrlFWithoutFind", 'F', {ssCtrl}, pbFind, false, ""},
    {"CtrlO", 'O', {ssCtrl}, pbLoad, true, "load chosen.fp3"},
    {"CtrlOWithoutLoad", 'O', {ssCtrl}, pbLoad, false, ""},
    {"PWithoutCtrl", 'P', {}, pbPrint, true, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, PreviewCommandKeysTest, ::testing::ValuesIn(kKeyCommandCases), test::RowName());

// ---- Page commands ---------------------------------------------------------------------------

/// The text of the memo on prepared page `index`.
String MemoTextOf(TfrxPreviewPages& pages, int index) {
    // Index is zero-based. A missing page, or a page without Memo1 such as the empty page AddPage
    // inserts, yields "(none)".
    TfrxComponent* page = pages.GetPage(index);
    auto* memo = page ? dynamic_cast<TfrxMemoView*>(page->FindObject(String(u"Memo1"))) : nullptr;
    return memo ? Trim(memo->Text()) : String(u"(none)");
}

TEST_F(PreviewCommandsTest, DeleteAddAndClearPages) {
    Show(5);
    Preview->SetPageNo(4);
    // Deleting page 4 of 5 leaves 4 pages and shows page 3; the old page 5 now sits at index 3.
    Preview->DeletePage();
    EXPECT_EQ(Preview->PageCount(), 4);
    EXPECT_EQ(Preview->PageNo(), 3);
    EXPECT_EQ(MemoTextOf(Pages(), 3), u"Parcel page 5");
    EXPECT_EQ(Workspace().PageList().Count(), 4) << "laid out again";

    Preview->SetPageNo(4);
    Preview->DeletePage();
    EXPECT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Preview->PageNo(), 3) << "the new last page";

    Preview->SetPageNo(2);
    // The page is inserted at index 1, ahead of the shown page's old content, which moves to index
    // 2.
    Preview->AddPage();
    ASSERT_EQ(Preview->PageCount(), 4);
    EXPECT_EQ(Preview->PageNo(), 2);
    EXPECT_EQ(MemoTextOf(Pages(), 1), u"(none)") << "an empty page before the shown one";
    EXPECT_EQ(MemoTextOf(Pages(), 2), u"Parcel page 2");
    EXPECT_EQ(Workspace().PageList().Count(), 4);

    // Clearing leaves no pages, page number 0 and no scroll range.
    Preview->Clear();
    EXPECT_EQ(Preview->PageCount(), 0);
    EXPECT_EQ(Preview->PageNo(), 0) << "page 1, clamped to no pages";
    EXPECT_EQ(Workspace().HorzRange(), 0);
    EXPECT_EQ(Workspace().VertRange(), 0);
    EXPECT_FALSE(Preview->Locked());
}

// ---- Saving and loading ----------------------------------------------------------------------

TEST_F(PreviewCommandsTest, SavedPagesAndOutlineLoadBack) {
    Show(3);
    // The outline item below is added on zero-based page 2, which is why its target reads page 3
    // after the load.
    Pages().SetCurPage(2);
    Pages().Outline()->AddItem(u"Third", 40);
    Preview->RebuildOutline();
    const test::TTempFile file(".fp3");
    const String fileName = Utf8ToString(file.Path().string());
    Preview->SaveToFile(fileName);
    EXPECT_FALSE(Preview->Locked());
    // xmllint prints nothing when the saved file is well-formed XML.
    EXPECT_EQ(test::Shell("xmllint --noout " + file.Quoted() + " 2>&1"), "");

    Preview->Clear();
    ASSERT_EQ(Preview->PageCount(), 0);
    Preview->SetPageNo(1);
    Preview->LoadFromFile(fileName);
    EXPECT_FALSE(Preview->Locked());
    ASSERT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Preview->PageNo(), 1);
    EXPECT_EQ(MemoTextOf(Pages(), 2), u"Parcel page 3");
    TTreeNode* node = Preview->OutlineTree().Items().GetFirstNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Text(), u"Third");
    EXPECT_EQ(TfrxPreview::OutlineTargetOf(node)->PageNo, 3);
    EXPECT_EQ(Workspace().PageList().Count(), 3);

    // A missing file raises nothing and leaves page 1 shown.
    Preview->SetPageNo(3);
    // The page count stays 3 while the shown page goes back to 1.
    Preview->LoadFromFile(fileName + u".missing");
    EXPECT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Preview->PageNo(), 1);

    // Without a dialog provider nothing is asked and nothing changes.
    Preview->SetPageNo(2);
    Preview->LoadFromFile();
    EXPECT_EQ(Preview->PageNo(), 2);
    EXPECT_EQ(Preview->PageCount(), 3);
}

TEST_F(PreviewCommandsTest, SavingWithoutANameAsksThroughTheDialogTransport) {
    Show(2);
    // Installs the file-dialog transport for this test; the scope guard puts the previous class
    // back even if a call raises.
    const TfrxIOTransportClass previous =
        SetfrxDefaultIODialogTransportClass(IOTransportClassOf<TfrxIOTransportFileDialog>());
    const TScopeExit restore([previous] { SetfrxDefaultIODialogTransportClass(previous); });
    const test::TTempFile file(".fp3");
    String filter, defaultExt;
    // The scripted dialog accepts only save dialogs. It records their filter and default extension
    // and answers with the temporary path.
    test::TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        auto* save = dynamic_cast<TSaveDialog*>(&dialog);
        if (!save)
            return false;
        filter = save->Filter;
        defaultExt = save->DefaultExt;
        save->FileName = Utf8ToString(file.Path().string());
        return true;
    });
    Preview->SaveToFile();
    EXPECT_EQ(dialogs.Calls, 1);
    // Compares only the first filter entry, which is exactly 29 characters long.
    EXPECT_EQ(filter.substr(0, 29), u"Prepared Report (*.fp3)|*.fp3");
    EXPECT_EQ(defaultExt, u".fp3");

    // A separate store reads the file back to prove it was written with both pages.
    TfrxPreviewPages copy(&Report());
    EXPECT_TRUE(copy.LoadFromFile(Utf8ToString(file.Path().string()), true));
    EXPECT_EQ(copy.Count(), 2);
}

TEST_F(PreviewCommandsTest, CommandsThatRaiseGiveTheLockBack) {
    Show(2);
    Preview->SetPageNo(2);
    // Each failing command below must raise and still release the lock. The save must also hide
    // its message panel.
    EXPECT_THROW(Preview->SaveToFile(u"/nonexistent-folder/pages.fp3"), Exception);
    EXPECT_FALSE(Preview->Locked());
    EXPECT_FALSE(Preview->MessagePanel().Visible());

    const test::TTempFile broken(std::string_view("<preparedreport><broken"), ".fp3");
    EXPECT_THROW(Preview->LoadFromFile(Utf8ToString(broken.Path().string())), Exception);
    EXPECT_FALSE(Preview->Locked());
    EXPECT_EQ(Preview->OutlineTree().Items().Count(), 0);

    Show(2);
    Report().EngineOptions()->SetNewSilentMode(simReThrow); // the store reports by raising
    TfrxPDFExport pdf(TfrxNoRegister{});
    pdf.SetShowDialog(false);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    // The export fails at its very start, after the preview has locked.
    pdf.OnBeginExport = [](TObject*) { throw EInvalidOperation(u"The export stops"); };
    EXPECT_THROW(Preview->Export(&pdf), Exception);
    EXPECT_FALSE(Preview->Locked());
}

// ---- Exporting and printing --------------------------------------------------------------------

class PreviewExportTest : public PreviewCommandsTest {
protected:
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        // Export initialization in SetUp is paired with finalization in TearDown.
        InitializeReportExport();
    }
    void TearDown() override {
        FinalizeReportExport();
        PreviewCommandsTest::TearDown();
    }
    /// The shown document through a PDF export (`currentPage`: the page shown only).
    std::string ExportPdf(bool currentPage, int* curPreviewPage = nullptr) {
        TfrxPDFExport pdf(TfrxNoRegister{});
        test::FixClockAndId(pdf);
        pdf.SetShowDialog(false);
        pdf.SetShowProgress(false);
        pdf.SetCurPage(currentPage);
        TMemoryStream stream;
        pdf.SetStream(&stream);
        pdf.OnBeginExport = [&](TObject*) {
            if (curPreviewPage)
                *curPreviewPage = Pages().CurPreviewPage();
        };
        Preview->Export(&pdf);
        // The stream was declared after the export, so it is destroyed first; detaching it here
        // keeps the export from holding a pointer to a dead stream.
        pdf.SetStream(nullptr);
        return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    }
};

TEST_F(PreviewExportTest, TheShownDocumentExportsAsPdf) {
    Show(3);
    Preview->SetPageNo(2);
    int during = 0;
    const std::string all = ExportPdf(false, &during);
    // During the export the store's current page is the shown page, 2.
    EXPECT_EQ(during, 2);
    test::ExpectQpdfClean(all);
    // pdfinfo pads its field names, hence the blanks after "Pages:".
    EXPECT_NE(test::PdfTool(all, "pdfinfo").find("Pages:           3"), std::string::npos);
    const std::string text = test::PdfTool(all, "pdftotext {} -");
    const std::size_t first = text.find("Parcel page 1"), second = text.find("Parcel page 2"),
                      third = text.find("Parcel page 3");
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    // The current page is the one shown.
    EXPECT_EQ(Preview->PageNo(), 2);
    int during2 = 0;
    // With the current-page option only page 2 is exported, so page 3's text must be absent.
    const std::string current = ExportPdf(true, &during2);
    EXPECT_EQ(during2, 2);
    test::ExpectQpdfClean(current);
    const std::string currentText = test::PdfTool(current, "pdftotext {} -");
    EXPECT_NE(currentText.find("Parcel page 2"), std::string::npos) << currentText;
    EXPECT_EQ(currentText.find("Parcel page 3"), std::string::npos) << currentText;
    EXPECT_FALSE(Preview->Locked());
}

class PreviewPrintTest : public PreviewCommandsTest {
protected:
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        // Registers the failing memo class, because one of this suite's tests puts such a memo on
        // the band.
        RegisterClass(&TFailingPrintMemo::StaticClassInfo());
        printers = std::make_unique<test::TTestPrinters>();
        Report().PrintOptions()->SetShowDialog(false);
    }
    void TearDown() override {
        TFailingPrintMemo::Fails = false;
        PreviewCommandsTest::TearDown();
        // The printer doubles go last, after the preview and the report are torn down.
        printers.reset();
    }
    std::unique_ptr<test::TTestPrinters> printers;
};

TEST_F(PreviewPrintTest, PrintsThePagesAskedForAndGivesTheLockBack) {
    Show(3);
    Preview->SetPageNo(2);
    // "1,3" selects two of the three pages; the shown page stays 2 throughout the print.
    Report().PrintOptions()->SetPageNumbers(u"1,3");
    Preview->Print();
    ASSERT_EQ(printers->Jobs().size(), 1u);
    EXPECT_EQ(printers->Jobs()[0].Pages.size(), 2u);
    EXPECT_EQ(Pages().CurPreviewPage(), 2);
    EXPECT_FALSE(Preview->Locked());
}

TEST_F(PreviewPrintTest, APrinterThatRaisesLeavesNoLock) {
    // The memo sits on the band, so Show copies it onto each prepared page.
    auto* failing = test::PreviewPagesTest::Fixture::Make<TFailingPrintMemo>(Page->Band, Page->Band, u"Failing1");
    failing->SetBounds(10, 100, 100, 20);
    failing->SetText(u"never printed");
    Show(2);
    TFailingPrintMemo::Fails = true;
    EXPECT_THROW(Preview->Print(), EInvalidOperation);
    EXPECT_FALSE(Preview->Locked());
    ASSERT_EQ(printers->Jobs().size(), 1u);
    // The job was started and is then marked aborted, not left open.
    EXPECT_TRUE(printers->Jobs()[0].Aborted);
}

// ---- Editing a page copy ---------------------------------------------------------------------

TEST_F(PreviewCommandsTest, FlatteningMovesBandObjectsOntoThePage) {
    TfrxReportPage& page = *Page->Page;
    Page->Band->Font().SetSize(20);
    Page->Memo->SetParentFont(true);
    Page->Memo->SetAlign(baBottom);
    Page->Memo->SetDataField(u"Name");
    Page->Memo->SetRestrictions({rfDontMove});
    Page->Shape->SetAlign(baClient);
    Page->Line->SetAlign(baRight);
    // Through ParentFont the memo takes the band's size 20, which flattening must keep as its own
    // font.
    ASSERT_EQ(Page->Memo->Font().GetSize(), 20);

    FlattenPageCopy(page);
    for (TfrxComponent* object : page.AllObjects())
        EXPECT_EQ(dynamic_cast<TfrxBand*>(object), nullptr) << StringToUtf8(object->Name());
    TfrxMemoView& memo = *dynamic_cast<TfrxMemoView*>(page.FindObject(String(u"Memo1")));
    EXPECT_EQ(memo.Parent(), &page);
    EXPECT_EQ(memo.Left(), 10);
    EXPECT_EQ(memo.Top(), 70) << "the band's top added";
    EXPECT_FALSE(memo.ParentFont());
    EXPECT_EQ(memo.Font().GetSize(), 20);
    page.Font().SetSize(8);
    // Changing the page font afterwards must not reach the memo, since its font is no longer
    // inherited.
    page.SetFont(page.Font());
    EXPECT_EQ(memo.Font().GetSize(), 20) << "no longer the band's nor the page's font";
    EXPECT_EQ(memo.GetAlign(), baNone);
    EXPECT_EQ(memo.DataField(), u"");
    EXPECT_EQ(memo.DataSet(), nullptr);
    EXPECT_TRUE(memo.Restrictions().Empty());
    EXPECT_EQ(dynamic_cast<TfrxView*>(page.FindObject(String(u"Shape1")))->GetAlign(), baNone);
    // The rows show that flattening resets bottom and client alignment to none while the line's
    // right alignment stays.
    EXPECT_EQ(dynamic_cast<TfrxView*>(page.FindObject(String(u"Line1")))->GetAlign(), baRight);
    EXPECT_EQ(page.FindObject(String(u"PageHeader1")), nullptr);
    EXPECT_NE(page.FindObject(String(u"Picture1")), nullptr);
    Page.reset(); // its pointers went with the bands
}

TEST_F(PreviewCommandsTest, EditAndTheSourcePagesLeaveThePreparedPagesAsTheyWere) {
    Show(2);
    Preview->SetPageNo(2);
    TMemoryStream before;
    Pages().SaveToStream(before);
    // Editing and designing the source pages must leave the prepared pages byte-for-byte as they
    // were saved before.
    Preview->Edit();
    Preview->DesignSourcePages();
    TMemoryStream after;
    Pages().SaveToStream(after);
    ASSERT_EQ(before.GetSize(), after.GetSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(before.Memory()), std::size_t(before.GetSize())),
              std::string(reinterpret_cast<const char*>(after.Memory()), std::size_t(after.GetSize())));
    ASSERT_EQ(Pages().SourcePageCount(), 1);
    EXPECT_EQ(Pages().SourcePages(0)->Parent(), nullptr) << "lent, then given back";
    EXPECT_FALSE(Preview->Locked());
}

// ---- Refreshing ------------------------------------------------------------------------------

class PreviewRefreshTest : public PreviewCommandsTest {
protected:
    void SetUp() override {
        PreviewCommandsTest::SetUp();
        Report().EngineOptions()->SetDestroyForms(false); // the fixture's pointers stay good
        // The engine double records the page it was asked to run (null for the whole report) and
        // raises when Fails is set. Otherwise it writes NextCount numbered pages into the engine's
        // store, prefixed "Detail" when a page was given.
        Engine().OnRun = [this](test::TEngineDouble& engine, bool, bool, TfrxComponent* page) {
            RunPages.push_back(page);
            if (Fails)
                throw EInvalidOperation(u"The data cannot be read");
            RunNumbered(*Page, dynamic_cast<TfrxPreviewPages&>(*engine.PreviewPages()), NextCount,
                        page ? "Detail" : "Parcel");
            return true;
        };
    }
    test::TEngineDouble& Engine() { return dynamic_cast<test::TEngineDouble&>(*Report().Engine()); }

    int NextCount = 3;
    bool Fails = false;
    std::vector<TfrxComponent*> RunPages;
};

TEST_F(PreviewRefreshTest, KeepsPageZoomAndScrollPositions) {
    Show(3);
    Preview->SetZoom(1.5L);
    Preview->SetPageNo(2);
    Workspace().SetHorzPosition(40);
    Workspace().SetVertPosition(Workspace().VertPosition() + 100);
    const int horz = Workspace().HorzPosition(), vert = Workspace().VertPosition();
    // The refresh keeps the zoom, the shown page and both scroll positions.
    Preview->RefreshReport();
    ASSERT_EQ(RunPages, std::vector<TfrxComponent*>{nullptr}) << "the whole report";
    EXPECT_EQ(Preview->PageCount(), 3);
    EXPECT_EQ(Preview->PageNo(), 2);
    EXPECT_EQ(Preview->Zoom(), 1.5L);
    EXPECT_EQ(Workspace().HorzPosition(), horz);
    EXPECT_EQ(Workspace().VertPosition(), vert);
    EXPECT_FALSE(Preview->Locked());
    EXPECT_FALSE(Preview->Refreshing());

    // Fewer pages now: the last one is shown.
    NextCount = 1;
    // With a single page prepared, the shown page becomes that page.
    Preview->RefreshReport();
    EXPECT_EQ(Preview->PageCount(), 1);
    EXPECT_EQ(Preview->PageNo(), 1);
}

TEST_F(PreviewRefreshTest, AFailingPreparationEndsTheLockAndTheRefresh) {
    Show(2);
    Report().EngineOptions()->SetNewSilentMode(simReThrow);
    Fails = true;
    // The preparation raises, and the lock and the refresh flag must both end anyway.
    EXPECT_THROW(Preview->RefreshReport(), Exception);
    EXPECT_FALSE(Preview->Locked());
    EXPECT_FALSE(Preview->Refreshing());
}

TEST_F(PreviewRefreshTest, ADetailTabPreparesItsPageAlone) {
    Show(3);
    auto* detailPage = test::PreviewPagesTest::Fixture::Make<TfrxReportPage>(&Report(), &Report(), u"Detail");
    TfrxPreviewPagesList& list = *Report().PreviewPagesList();
    // A second store is added and made current, then filled with two detail pages; the tab below
    // shows it with detailPage as its source.
    auto& detailPages = dynamic_cast<TfrxPreviewPages&>(*list.AddAsCurrent());
    RunNumbered(*Page, detailPages, 2, "Detail");
    Preview->AddPreviewTab(&Report(), u"Detail", u"", false, detailPage);
    Preview->SetPageNo(2);
    TfrxCustomPreviewPages* main = list.Items(0);

    NextCount = 1;
    // The refresh runs only detailPage, so the detail store drops to one page while the main store
    // keeps its three.
    Preview->RefreshReport();
    EXPECT_EQ(RunPages, std::vector<TfrxComponent*>{detailPage});
    EXPECT_EQ(list.Current(), &detailPages);
    EXPECT_EQ(Report().Engine()->PreviewPages(), &detailPages);
    EXPECT_EQ(detailPages.Count(), 1);
    EXPECT_EQ(main->Count(), 3) << "the main pages stay";
    EXPECT_EQ(Preview->PageNo(), 1);
    EXPECT_FALSE(Preview->Locked());
}

} // namespace
} // namespace vgl
