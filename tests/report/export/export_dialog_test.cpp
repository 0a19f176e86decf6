// The base of the export dialogs: the one-page form that holds its page's controls itself,
// right-to-left mirroring, loading "Open after export", the transport list and the file name
// from a filter, the page range written back, and the export texts the forms read.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/controls/forms.h"
#include "platform/controls/ui_services.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_export_dialog.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_document.h"
#include "report/model/io_transport.h"
#include "tests/report/export/export_dialog_setup.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

using namespace vgl;
using test::MakeDialog;
using test::TScriptedRun;

namespace export_dialog_test {
namespace {

using ExportDialog = test::TExportDialogTest;

/// Notes where the page's controls are before the set-up moves them.
class TRecordingDialog : public TfrxBaseExportDialog {
public:
    using TfrxBaseExportDialog::TfrxBaseExportDialog;
    // Records the bounds of the watched controls, ExportPage's left edge and PageControl1's bounds
    // before the base InitControls moves them, so the test can compare the controls' positions
    // before and after.
    void InitControls() override {
        for (TControl* control : Watched())
            Before.push_back(control->BoundsRect());
        PageLeft = ExportPage->Left();
        PageControl = PageControl1->BoundsRect();
        TfrxBaseExportDialog::InitControls();
    }
    // The order here is the order of Before, and the test pairs the two lists by index.
    std::vector<TControl*> Watched() const { return {GroupPageRange, GroupQuality, SaveToGB, OpenCB}; }
    std::vector<TRect> Before;
    int PageLeft = 0;
    TRect PageControl;
};

// A base dialog has one page, so its page control is hidden and ExportPage is emptied. Each
// watched control moves onto the form, shifted right by the page's left plus the page control's
// left and down by the page control's top, with its size kept. For example, a group at left 8, in
// a page at left 4, inside a page control at left 6, ends at left 18.
TEST_F(ExportDialog, AOnePageFormHoldsItsPageControlsItself) {
    const auto dialog = MakeDialog<TRecordingDialog>();
    EXPECT_EQ(dialog->Caption(), u"Export to PDF");
    EXPECT_EQ(dialog->ExportPage->Caption(), u"Export"); // resource text 107
    EXPECT_FALSE(dialog->PageControl1->Visible());
    EXPECT_EQ(dialog->ExportPage->ControlCount(), 0);
    // Both offsets must be above zero; with zero offsets a control left in place would still pass
    // the position checks.
    ASSERT_GT(dialog->PageLeft, 0);
    ASSERT_GT(dialog->PageControl.Left, 0);
    const std::vector<TControl*> moved = dialog->Watched();
    for (std::size_t i = 0; i < moved.size(); ++i) {
        SCOPED_TRACE(StringToUtf8(moved[i]->Caption()));
        const TRect& before = dialog->Before[i];
        EXPECT_EQ(moved[i]->Parent(), dialog.get());
        EXPECT_EQ(moved[i]->Left(), before.Left + dialog->PageLeft + dialog->PageControl.Left);
        EXPECT_EQ(moved[i]->Top(), before.Top + dialog->PageControl.Top);
        EXPECT_EQ(moved[i]->Width(), before.Width());
        EXPECT_EQ(moved[i]->Height(), before.Height());
    }

    // With more pages the page control stays.
    const auto pdf = MakeDialog<TfrxPDFExportDialog>();
    EXPECT_TRUE(pdf->PageControl1->Visible());
    EXPECT_EQ(pdf->PageControl1->PageCount(), 5);
    EXPECT_EQ(pdf->GroupPageRange->Parent(), pdf->ExportPage);
    EXPECT_EQ(pdf->ExportPage->Caption(), u"Export");
}

TEST_F(ExportDialog, RightToLeftReadingMirrorsTheForm) {
    const auto leftToRight = MakeDialog<TfrxBaseExportDialog>();
    // The left-to-right dialog is made before the switch, and the scope guard switches the
    // application back afterwards.
    Application().SetBiDiMode(bdRightToLeft);
    const TScopeExit back([] { Application().SetBiDiMode(bdLeftToRight); });
    const auto rightToLeft = MakeDialog<TfrxBaseExportDialog>();
    // A control's mirrored left is its parent's client width minus its left and width. For
    // example, a parent 400 wide holding a control at left 10 and 80 wide gives 310.
    const auto mirrored = [](const TControl& control) {
        return control.Parent()->ClientWidth() - control.Left() - control.Width();
    };
    EXPECT_EQ(rightToLeft->OkB->Left(), mirrored(*leftToRight->OkB));
    EXPECT_EQ(rightToLeft->OpenCB->Left(), mirrored(*leftToRight->OpenCB));
    // AllRB's parent is a group box, so it is mirrored inside the group's width, not the form's.
    EXPECT_EQ(rightToLeft->AllRB->Left(), mirrored(*leftToRight->AllRB)); // inside a group too
}

// ---- Loading from a filter --------------------------------------------------------------------

/// A transport the lists show for exports, telling its clones apart by ExtDescription.
class TListedTransport : public TfrxCustomIOTransport {
public:
    // A registered transport whose ExtDescription is also its description, so the lists show
    // "first" and "second". The clone test expects a clone made through NewNoRegister to carry its
    // source's ExtDescription.
    explicit TListedTransport(const String& name) : TfrxCustomIOTransport(static_cast<TComponent*>(nullptr)) {
        SetExtDescription(name);
    }
    explicit TListedTransport(TfrxNoRegister n) : TfrxCustomIOTransport(n) {}
    String GetDescription() const override { return ExtDescription(); }
    std::unique_ptr<TfrxCustomIOTransport> NewNoRegister() const override {
        return std::make_unique<TListedTransport>(TfrxNoRegister{});
    }
};

struct TLoadCase {
    const char* Name;
    int Transports;         // listed transports alive
    bool ChooseSecond;      // the filter's IOTransport is the second one
    bool Slave;             // a slave export
    const char16_t* Report; // the report's file name
    // What the dialog and the filter show afterwards
    bool OpenShown;
    // The filter's OpenAfterExport after loading. It is set true before loading, and only a slave
    // export turns it off.
    bool FilterOpens;
    // SaveToCB and SaveToGB are shown only when two or more transports are listed.
    bool ListShown;
    const char16_t* DefaultClonedFrom; // the default transport's ExtDescription; none: not a clone
    // The file name the filter holds after loading, taken from the report's name.
    const char16_t* FileName;
};

void PrintTo(const TLoadCase& c, std::ostream* os) {
    *os << c.Name;
}

class ExportDialogLoading : public ExportDialog, public ::testing::WithParamInterface<TLoadCase> {};

// The transports are made before the dialog so its list already holds them. InitControlsFromFilter
// then sets the open check box and the list visibility, makes the filter's default transport, and
// gives the filter its file name.
TEST_P(ExportDialogLoading, ShowsTheFiltersChoicesAndTakesItsTransport) {
    const TLoadCase& c = GetParam();
    std::vector<std::unique_ptr<TListedTransport>> transports;
    for (int i = 0; i < c.Transports; ++i)
        transports.push_back(std::make_unique<TListedTransport>(i == 0 ? u"first" : u"second"));
    TfrxReport report;
    report.SetFileName(c.Report);
    TfrxPDFExport filter(TfrxNoRegister{});
    filter.SetReport(&report);
    filter.SetOpenAfterExport(true);
    filter.SetSlaveExport(c.Slave);
    // at(1) exists only in rows with two transports.
    if (c.ChooseSecond)
        filter.SetIOTransport(transports.at(1).get());

    const auto dialog = MakeDialog<TfrxBaseExportDialog>();
    EXPECT_EQ(dialog->SaveToCB->Items().Count(), c.Transports);
    dialog->InitControlsFromFilter(filter);
    EXPECT_EQ(dialog->OpenCB->Visible(), c.OpenShown);
    EXPECT_EQ(dialog->OpenCB->Enabled(), c.OpenShown);
    // When OpenCB is hidden it is also disabled and grayed, which happens only in the slave row.
    EXPECT_EQ(dialog->OpenCB->State(), c.OpenShown ? cbChecked : cbGrayed);
    EXPECT_EQ(filter.OpenAfterExport(), c.FilterOpens);
    EXPECT_EQ(dialog->SaveToCB->Visible(), c.ListShown);
    EXPECT_EQ(dialog->SaveToGB->Visible(), c.ListShown);
    EXPECT_EQ(dialog->SaveToCB->Enabled(), !c.Slave);
    // With a listed transport, the default is a clone of the chosen one (the first unless the
    // filter chose the second), made for export and not registered. With none listed, or for a
    // slave export, the default is of another class but still exists.
    auto* made = dynamic_cast<TListedTransport*>(filter.DefaultIOTransportIfMade());
    if (c.DefaultClonedFrom) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->ExtDescription(), c.DefaultClonedFrom);
        EXPECT_EQ(made->CreatedFrom(), fvExport);
        EXPECT_FALSE(made->Registered());
    } else {
        EXPECT_EQ(made, nullptr);
        ASSERT_NE(filter.DefaultIOTransportIfMade(), nullptr);
    }
    // The report's folder and extension are dropped and ".pdf" is appended:
    // "C:\\Labels\\Label.fr3" gives "Label.pdf" and "sub/dir/Report1" gives "Report1.pdf". A slave
    // export leaves the name empty.
    EXPECT_EQ(filter.FileName(), c.FileName);
    // The default transport took the filter's settings.
    EXPECT_EQ(filter.DefaultIOTransportIfMade()->DefaultExt(), u".pdf");
    EXPECT_EQ(filter.DefaultIOTransportIfMade()->Report(), &report);
}

const TLoadCase kLoadCases[] = {
    {"NoTransport", 0, false, false, u"sub/dir/Report1", true, true, false, nullptr, u"Report1.pdf"},
    {"OneTransport", 1, false, false, u"C:\\Labels\\Label.fr3", true, true, false, u"first", u"Label.pdf"},
    {"TwoTransports", 2, false, false, u"Report1.fr3", true, true, true, u"first", u"Report1.pdf"},
    {"TheFiltersTransport", 2, true, false, u"sub/Report1", true, true, true, u"second", u"Report1.pdf"},
    {"SlaveExport", 2, true, true, u"sub/dir/Report1", false, false, true, nullptr, u""},
};

INSTANTIATE_TEST_SUITE_P(Filters, ExportDialogLoading, ::testing::ValuesIn(kLoadCases), test::RowName());

// ---- The page range --------------------------------------------------------------------------

struct TRangeCase {
    const char* Name;
    const char16_t* Loaded; // the filter's PageNumbers before
    std::function<void(TfrxBaseExportDialog&)> Act;
    const char16_t* PageNumbers;
    bool CurPage;
};

void PrintTo(const TRangeCase& c, std::ostream* os) {
    *os << c.Name;
}

class ExportDialogRange : public ExportDialog, public ::testing::WithParamInterface<TRangeCase> {};

// The filter starts with the row's page numbers and CurPage true. The script acts on the dialog
// and clicks OK, and the dialog's range is written back to the filter. A Remaining of 0 shows that
// both steps ran.
TEST_P(ExportDialogRange, TheChosenRangeReachesTheFilter) {
    const TRangeCase& c = GetParam();
    test::TTestDialogExport filter(TfrxNoRegister{});
    filter.SetPageNumbers(c.Loaded);
    filter.SetCurPage(true);
    const TScriptedRun run({c.Act, test::ClickOk});
    EXPECT_EQ(filter.ShowModal(), mrOk);
    EXPECT_EQ(run.Remaining(), 0u);
    EXPECT_EQ(filter.PageNumbers(), c.PageNumbers);
    EXPECT_EQ(filter.CurPage(), c.CurPage);
}

// Typed text keeps only digits, commas and dashes; loaded numbers come back unchanged; All clears
// them; Current page clears them and sets CurPage. Every other row ends with CurPage false.
const TRangeCase kRangeCases[] = {
    {"Typed", u"",
     [](TfrxBaseExportDialog& d) {
         d.PageNumbersE->SetFocus();
         d.Type(u"1,3a,5-12"); // the letter is dropped; typing checks "Pages:"
     },
     u"1,3,5-12", false},
    {"Loaded", u"2-3", [](TfrxBaseExportDialog&) {}, u"2-3", false},
    {"All", u"2-3", [](TfrxBaseExportDialog& d) { d.AllRB->Click(); }, u"", false},
    {"CurrentPage", u"2-3", [](TfrxBaseExportDialog& d) { d.CurPageRB->Click(); }, u"", true},
};

INSTANTIATE_TEST_SUITE_P(Choices, ExportDialogRange, ::testing::ValuesIn(kRangeCases), test::RowName());

// A recording help system is installed and later restored. F1 is pressed on the form before OK,
// and no help request may reach the system.
TEST_F(ExportDialog, F1ShowsNoHelp) {
    const auto help = std::make_shared<TRecordingHelpSystem>();
    const std::shared_ptr<THelpSystem> previous = SetHelpSystem(help);
    const TScopeExit back([&] { SetHelpSystem(previous); });
    test::TTestDialogExport filter(TfrxNoRegister{});
    const TScriptedRun run({[](TfrxBaseExportDialog& d) { d.PressKey(VK_F1); }, test::ClickOk});
    EXPECT_EQ(filter.ShowModal(), mrOk);
    EXPECT_TRUE(help->Requests().empty());
}

// ---- The export texts --------------------------------------------------------------------------

TEST_F(ExportDialog, TheExportTextsAreWellFormedAndHoldWhatTheFormsRead) {
    // The source XML is checked for well-formedness by xmllint, which must exit cleanly and print
    // nothing containing "error".
    const std::string path = std::string(VGL_SOURCE_DIR) + "/report/export/export_strings.xml";
    const test::TShellResult lint = test::RunShell("xmllint --noout '" + path + "' 2>&1");
    EXPECT_TRUE(lint.Ok()) << lint.Output;
    EXPECT_EQ(lint.Output.find("error"), std::string::npos) << lint.Output;

    // The embedded resource is read twice: as a resource table, for its entry count and texts, and
    // as an XML document, to collect each element's Name.
    const auto bytes = FindResource(u"ExportStrings", u"XML");
    ASSERT_TRUE(bytes);
    TfrxResources table;
    table.AddXML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    EXPECT_EQ(table.Count(), 72); // no key twice
    TStringStream stream{RawByteString(reinterpret_cast<const char*>(bytes->data()), bytes->size())};
    TfrxXMLDocument doc;
    doc.LoadFromStream(stream);
    std::set<String> keys;
    int named = 0;
    for (int i = 0; i < doc.Root()->Count(); ++i) {
        const String key = doc.Root()->Items(i)->GetProp(u"Name");
        keys.insert(key);
        // find_first_not_of gives npos only for a key made entirely of digits, so the comparison
        // adds 1 for each key with any other character.
        named += key.find_first_not_of(u"0123456789") != String::npos;
    }
    EXPECT_EQ(named, 68);
    EXPECT_EQ(table.Get(u"8000"), u"Export to Excel");

    // Every key the dialogs read has a text: the export keys here, the page caption in the
    // engine's table; loaded at start-up.
    for (const char16_t* key : {u"8708", u"8715", u"SignatureObjectName", u"Input"}) {
        EXPECT_EQ(keys.count(key), 1u) << StringToUtf8(key);
        EXPECT_EQ(frxResourcesInstance().Get(key), table.Get(key)) << StringToUtf8(key);
    }
    EXPECT_EQ(frxResourceText(107), u"Export");
}

} // namespace
} // namespace export_dialog_test
