// The dialog export filter base: the export road through the settings dialog (no form for a
// stream, the dialog's values on OK, nothing written on Cancel, an immediate failure without a
// modal runner) and the written file handed to the document opener afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/document_opener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_export_dialog.h"
#include "report/model/io_transport_list.h"
#include "tests/report/export/export_dialog_setup.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

using namespace vgl;
using test::TScriptedRun;

namespace {

using DialogExportFilter = test::TExportDialogTest;

/// A PDF export that counts the dialog forms it makes.
class TCountingPDFExport : public TfrxPDFExport {
public:
    using TfrxPDFExport::TfrxPDFExport;
    // Counts each call to CreateDialogForm and is mutable because that override is const. The
    // tests read it to tell whether the filter reached its dialog at all: it stays 0 when writing
    // into a stream and is 1 after a single dialog run.
    mutable int Forms = 0;

protected:
    // Counts the call and then hands over to the PDF export's own form, so the form the runner
    // sees is the real PDF dialog and a scripted step can cast it to TfrxPDFExportDialog.
    std::unique_ptr<TfrxBaseExportDialog> CreateDialogForm() const override {
        ++Forms;
        return TfrxPDFExport::CreateDialogForm();
    }
};

/// The export as the preview's export button starts it: both dialogs asked for, into a file.
void DialogExport(TfrxPDFExport& pdf, const String& fileName) {
    pdf.SetShowDialog(true);
    pdf.SetShowProgress(false);
    pdf.SetFileName(fileName);
    // The clock the export reads is pinned to one instant, so every run of a test sees the same
    // time.
    pdf.Clock = [] { return EncodeDateTime(2026, 1, 15, 10, 20, 30, 0); };
}

TEST_F(DialogExportFilter, WithAStreamNoFormIsMade) {
    TCountingPDFExport pdf(TfrxNoRegister{});
    TMemoryStream stream;
    // Setting a stream is what makes the filter skip its dialog: ShowModal answers mrOk while
    // Forms stays 0.
    pdf.SetStream(&stream);
    EXPECT_EQ(pdf.ShowModal(), mrOk); // no runner is installed: a form would have raised
    EXPECT_EQ(pdf.Forms, 0);

    // Through the export road as well.
    const auto report = test::BoxReport();
    ASSERT_TRUE(report->PrepareReport());
    // The whole report export takes the same path: still no form, and the written bytes land in
    // the memory stream rather than in a file.
    EXPECT_TRUE(report->Export(&pdf));
    EXPECT_EQ(pdf.Forms, 0);
    EXPECT_GT(stream.GetSize(), 0);
}

TEST_F(DialogExportFilter, AScriptedOkExportsWithTheDialogsValues) {
    const auto report = test::BoxReport();
    ASSERT_TRUE(report->PrepareReport());
    TCountingPDFExport pdf(TfrxNoRegister{});
    DialogExport(pdf, In("out.pdf"));
    // Compressed is switched on before the dialog, so the scripted click that turns it off shows
    // that the filter took the dialog's value, not its own earlier one.
    pdf.SetCompressed(true);
    // The runner plays two steps on the one form it shows. The first step sets the title and
    // toggles Compressed, and test::ClickOk ends the run. After OK the filter's Title and
    // Compressed hold what was typed and clicked.
    const TScriptedRun run({[](TfrxBaseExportDialog& d) {
                                auto& dialog = dynamic_cast<TfrxPDFExportDialog&>(d);
                                dialog.TitleE->SetText(u"Scripted title");
                                dialog.CompressedCB->Click();
                            },
                            test::ClickOk});
    ASSERT_TRUE(report->Export(&pdf));
    EXPECT_EQ(pdf.Forms, 1);
    EXPECT_EQ(pdf.Title(), u"Scripted title");
    EXPECT_FALSE(pdf.Compressed());
    ASSERT_TRUE(std::filesystem::exists(Folder / "out.pdf"));
    // The file is checked with the external pdfinfo and qpdf tools through the shell: the title
    // must appear in the document information, and qpdf must report no syntax errors. Both tools
    // have to be on the path.
    const std::string info = test::Shell("pdfinfo '" + (Folder / "out.pdf").string() + "' 2>&1");
    EXPECT_NE(info.find("Title:"), std::string::npos) << info;
    EXPECT_NE(info.find("Scripted title"), std::string::npos) << info;
    const std::string check = test::Shell("qpdf --check '" + (Folder / "out.pdf").string() + "' 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
}

TEST_F(DialogExportFilter, AScriptedCancelWritesNothing) {
    const auto report = test::BoxReport();
    ASSERT_TRUE(report->PrepareReport());
    TCountingPDFExport pdf(TfrxNoRegister{});
    DialogExport(pdf, In("out.pdf"));
    // The title is set before the dialog so a cancel can be shown to leave it: the script changes
    // the edit to "Changed" and then clicks Cancel.
    pdf.SetTitle(u"Before");
    const TScriptedRun run({[](TfrxBaseExportDialog& d) {
        dynamic_cast<TfrxPDFExportDialog&>(d).TitleE->SetText(u"Changed");
        d.CancelB->Click();
    }});
    // Cancel makes Export return false. Title stays "Before", and no file is created in the test's
    // folder.
    EXPECT_FALSE(report->Export(&pdf));
    EXPECT_EQ(pdf.Forms, 1);
    EXPECT_EQ(pdf.Title(), u"Before");
    EXPECT_FALSE(std::filesystem::exists(Folder / "out.pdf"));

    // A run that ends without a choice is a cancel too.
    const TScriptedRun silent({});
    EXPECT_FALSE(report->Export(&pdf));
    EXPECT_FALSE(std::filesystem::exists(Folder / "out.pdf"));
}

// No TScriptedRun is alive here, so no modal runner is installed. Asking for the dialog throws
// EInvalidOperation, its message names the dialog class, and no file is written.
TEST_F(DialogExportFilter, WithoutAModalRunnerTheExportFailsAtOnceNamingTheForm) {
    const auto report = test::BoxReport();
    ASSERT_TRUE(report->PrepareReport());
    TfrxPDFExport pdf(TfrxNoRegister{});
    DialogExport(pdf, In("out.pdf"));
    try {
        report->Export(&pdf);
        // Reached only if Export returns instead of throwing.
        ADD_FAILURE() << "the export did not fail";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(StringToUtf8(e.Message()).find("TfrxPDFExportDialog"), std::string::npos)
            << StringToUtf8(e.Message());
    }
    EXPECT_FALSE(std::filesystem::exists(Folder / "out.pdf"));

    // An unknown dialog class is named as well.
    EXPECT_THROW(CreateExportDialog(u"TfrxNoSuchDialog"), EClassNotFound);
}

/// A transport the dialogs list for exports.
class TListedTransport : public TfrxCustomIOTransport {
public:
    // This constructor passes a null owner and leaves the transport registered, so
    // FillIOTransportsList and the dialogs list it. The TfrxNoRegister constructor serves the
    // clones that NewNoRegister makes.
    TListedTransport() : TfrxCustomIOTransport(static_cast<TComponent*>(nullptr)) {}
    explicit TListedTransport(TfrxNoRegister n) : TfrxCustomIOTransport(n) {}
    std::unique_ptr<TfrxCustomIOTransport> NewNoRegister() const override {
        return std::make_unique<TListedTransport>(TfrxNoRegister{});
    }
};

// The dialog shown through its filter is set up once: each standard, version and transport is
// listed once, for the PDF dialog, the image dialogs and the base dialog alike.
TEST_F(DialogExportFilter, TheDialogShownByItsFilterListsEachEntryOnce) {
    // The transport is created before FillIOTransportsList, so the expected count includes it and
    // is above zero. The final check guards against an empty list that would make the other
    // comparisons pass vacuously.
    const TListedTransport listed; // registered, shown for exports
    TStringList transports;
    FillIOTransportsList(transports, fvExport);
    struct TShown {
        int Standards = -1, Versions = -1, Transports = -1;
    };
    // Shows a filter's dialog through ShowModal with a one-step run that reads the list counts and
    // then clicks Cancel, so ShowModal must return mrCancel. Standards and Versions stay -1 for
    // dialogs that are not PDF dialogs.
    auto show = [](TfrxBaseDialogExportFilter& filter) {
        TShown shown;
        const TScriptedRun run({[&shown](TfrxBaseExportDialog& d) {
            shown.Transports = d.SaveToCB->Items().Count();
            if (auto* pdf = dynamic_cast<TfrxPDFExportDialog*>(&d)) {
                shown.Standards = pdf->PDFStandardComboBox->Items().Count();
                shown.Versions = pdf->PDFVersionComboBox->Items().Count();
            }
            d.CancelB->Click();
        }});
        EXPECT_EQ(filter.ShowModal(), mrCancel);
        return shown;
    };
    TfrxPDFExport pdf(TfrxNoRegister{});
    const TShown pdfShown = show(pdf);
    // These counts hold only if each standard and version is added once; a dialog set up twice
    // would list more.
    EXPECT_EQ(pdfShown.Standards, 7);
    EXPECT_EQ(pdfShown.Versions, 4);
    EXPECT_EQ(pdfShown.Transports, transports.Count());
    TfrxBMPExport bmp(TfrxNoRegister{});
    EXPECT_EQ(show(bmp).Transports, transports.Count());
    test::TTestDialogExport base(TfrxNoRegister{});
    EXPECT_EQ(show(base).Transports, transports.Count());
    EXPECT_GT(transports.Count(), 0);
}

// A plain test without the fixture. A filter built with a null owner is found in the global export
// filter collection; one built with TfrxNoRegister is not. The base filter names
// TfrxBaseExportDialog as its dialog class.
TEST(DialogExportFilterRegistry, RegisteredLikeEveryFilter) {
    auto listed = [](TfrxCustomExportFilter* f) {
        for (TfrxCustomExportFilter* item : GetExportFilterCollection().Items())
            if (item == f)
                return true;
        return false;
    };
    {
        test::TTestDialogExport owned(nullptr);
        EXPECT_TRUE(listed(&owned));
        EXPECT_TRUE(owned.InheritsFrom(&TfrxCustomExportFilter::StaticClassInfo()));
        EXPECT_EQ(owned.ExportDialogClass(), u"TfrxBaseExportDialog");
    }
    test::TTestDialogExport unregistered{TfrxNoRegister{}};
    EXPECT_FALSE(listed(&unregistered));
}

// ---- Opening the written file ----------------------------------------------------------------

struct TOpenCase {
    const char* Name;
    bool FileWritten; // out.bmp exists
    // With a stream set, nothing is opened even though out.bmp exists.
    bool Stream;
    bool Option; // OpenAfterExport
    bool Throwing;
    const char* Opened; // the file handed to the opener, in the test's folder; none: nothing
};

// Gives gtest the row's name for its messages.
void PrintTo(const TOpenCase& c, std::ostream* os) {
    *os << c.Name;
}

class DialogExportOpening : public DialogExportFilter, public ::testing::WithParamInterface<TOpenCase> {};

TEST_P(DialogExportOpening, TheWrittenFileGoesToTheOpener) {
    const TOpenCase& c = GetParam();
    // Only whether the file exists matters, so two bytes are enough. Without out.bmp the opener is
    // expected to get out.1.bmp, the first of the page files.
    if (c.FileWritten)
        std::ofstream(Folder / "out.bmp") << "BM";
    std::vector<String> opened;
    // Replaces the process-wide opener with one that records each document and, for the failing
    // row, throws. The previous opener is restored by the scope guard however the test ends.
    const TDocumentOpener previous = SetDocumentOpener([&](const String& document) {
        opened.push_back(document);
        if (c.Throwing)
            throw EInOutError(u"no viewer");
    });
    const TScopeExit back([&] { SetDocumentOpener(previous); });
    test::TTestDialogExport filter(TfrxNoRegister{});
    filter.SetFileName(In("out.bmp"));
    filter.SetOpenAfterExport(c.Option);
    TMemoryStream stream;
    if (c.Stream)
        filter.SetStream(&stream);
    // DoFinish is where the opener is called. EXPECT_NO_THROW together with the throwing row shows
    // that an opener's EInOutError does not escape DoFinish.
    EXPECT_NO_THROW(filter.DoFinish());
    if (c.Opened)
        EXPECT_EQ(opened, std::vector<String>{In(c.Opened)});
    else
        EXPECT_TRUE(opened.empty());
    // FileName keeps out.bmp even when the page file out.1.bmp was the one opened.
    EXPECT_EQ(filter.FileName(), In("out.bmp"));
    // DoFinish neither creates nor removes out.bmp.
    EXPECT_EQ(std::filesystem::exists(Folder / "out.bmp"), c.FileWritten);
}

const TOpenCase kOpenCases[] = {
    {"WrittenFile", true, false, true, false, "out.bmp"},
    {"FirstOfThePageFiles", false, false, true, false, "out.1.bmp"},
    {"IntoAStream", true, true, true, false, nullptr},
    {"OptionOff", true, false, false, false, nullptr},
    {"FailingOpener", true, false, true, true, "out.bmp"},
};

INSTANTIATE_TEST_SUITE_P(Files, DialogExportOpening, ::testing::ValuesIn(kOpenCases), test::RowName());

// With no opener installed, DoFinish does not throw, even with OpenAfterExport on and a file that
// was never written.
TEST(DialogExportOpeningDefault, NothingIsOpenedWithoutAnOpener) {
    const TDocumentOpener previous = SetDocumentOpener(nullptr);
    const TScopeExit back([&] { SetDocumentOpener(previous); });
    test::TTestDialogExport filter(TfrxNoRegister{});
    filter.SetFileName(u"/tmp/vgl_never_written.bmp");
    filter.SetOpenAfterExport(true);
    EXPECT_NO_THROW(filter.DoFinish());
}

} // namespace
