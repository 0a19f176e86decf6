/*
 * Tests the transport that asks for a file with a dialog before writing or reading. It checks the
 * file name and folder the dialog proposes, the type list it offers, and how choosing another
 * registered transport hands the work to a fresh clone of that transport. Dialogs are answered by
 * TScriptedDialogs, whose callback reads and sets the dialog's fields and returns whether it was
 * confirmed. Each test gets a temporary folder named after the process and a transport set up to
 * write PDF, used in the order OpenFilter, GetStream, CloseFilter. The last tests export through a
 * report to see when the default transport shows a dialog at all.
 */
#include "report/ui/io_transport_file_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/export_filter.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/ui/initialization.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"

namespace vgl {

// A transport offered in export dialogs whose own opening fails.
class TRefusingTransport : public TfrxIOTransportFile {
    VGL_CLASS(TRefusingTransport, TfrxIOTransportFile)
    explicit TRefusingTransport(TfrxNoRegister tag) : TfrxIOTransportFile(tag) {
        // Visible only in export file filter lists, with its own filter string and extension.
        TfrxCustomIOTransport::SetVisibility({fvExportFileFilter});
        SetFilterString(u"Refusing (*.no)|*.no");
        SetDefaultExt(u".no");
    }
    // A chosen transport is cloned through this, so the clone refuses to open too.
    std::unique_ptr<TfrxCustomIOTransport> NewNoRegister() const override {
        return std::make_unique<TRefusingTransport>(TfrxNoRegister{});
    }
    bool OpenFilter() override { return false; }
};
VGL_DEFINE_CLASS(TRefusingTransport) {}

namespace {

using test::TScriptedDialogs;

class FileDialogTransport : public ::testing::Test {
protected:
    // The report UI is not started here: the FilterDialogs rows start it themselves, and the last
    // test relies on its absence.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    void SetUp() override {
        // The trailing delimiter lets a file name be appended directly, as in FFolder +
        // u"out.pdf".
        FFolder = IncludeTrailingPathDelimiter(Utf8ToString(
            (std::filesystem::temp_directory_path() / ("dialog_transport_" + std::to_string(::getpid()))).string()));
        std::filesystem::create_directories(StringToUtf8(FFolder));
        transport.SetFilterString(u"PDF file (*.pdf)|*.pdf");
        transport.SetDefaultExt(u".pdf");
        // Write access makes the transport show a save dialog; read access, set in one test, shows
        // an open dialog.
        transport.SetFilterAccess(faWrite);
    }
    void TearDown() override { std::filesystem::remove_all(StringToUtf8(FFolder)); }

    /// The fields of the file dialog the provider was shown.
    static TFileDialogFields& Fields(TCommonDialog& dialog) { return dynamic_cast<TFileDialogFields&>(dialog); }

    String FFolder;
    TfrxIOTransportFileDialog transport{TfrxNoRegister{}};
};

// A row of the proposal test; every file name field is compared exactly, the empty string
// included.
struct TProposalCase {
    const char* Name;
    const char16_t* ReportFile; // none: no report
    const char16_t* FileName;
    const char16_t* DefaultPath;
    const char16_t* Proposed;    // the dialog's file name
    const char16_t* FileNameNow; // the transport's FileName when the dialog opens
    const char16_t* InitialDir;
};

// Names a failing row by its Name in gtest output.
void PrintTo(const TProposalCase& c, std::ostream* os) {
    *os << c.Name;
}

class FileDialogProposal : public FileDialogTransport, public ::testing::WithParamInterface<TProposalCase> {};

TEST_P(FileDialogProposal, TheDialogProposesTheFileNameWithoutExtension) {
    const TProposalCase& c = GetParam();
    TfrxReport report;
    // A report is attached only when the row has a report file.
    if (c.ReportFile) {
        report.SetFileName(c.ReportFile);
        transport.SetReport(&report);
    }
    transport.SetFileName(c.FileName);
    transport.SetDefaultPath(c.DefaultPath);
    String proposed, fileNameNow, initialDir;
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        proposed = Fields(dialog).FileName;
        initialDir = Fields(dialog).InitialDir;
        fileNameNow = transport.FileName();
        // Answering false cancels the dialog, so OpenFilter fails.
        return false;
    });
    EXPECT_FALSE(transport.OpenFilter());
    EXPECT_EQ(dialogs.Calls, 1);
    EXPECT_EQ(proposed, c.Proposed);
    EXPECT_EQ(fileNameNow, c.FileNameNow);
    EXPECT_EQ(initialDir, c.InitialDir);
    transport.CloseFilter();
}

// The rows cover these cases. With a report, the report's base name without folder or extension is
// proposed, and FileName becomes it plus the default extension; backslashes split folders as
// slashes do. Without a report, only the last extension is removed, and a leading full stop alone
// is no extension. A folder in FileName becomes the initial folder in place of DefaultPath. A
// FileName set beforehand wins over the report's name.
const TProposalCase ProposalCases[] = {
    {"FromTheReportsFileName", u"sub/dir/Report1.xml", u"", u"", u"Report1", u"Report1.pdf", u""},
    {"FromAReportFileNameWithBackslashes", u"sub\\dir\\Report1.xml", u"", u"/out", u"Report1", u"Report1.pdf", u"/out"},
    {"WithoutExtension", nullptr, u"Report1", u"", u"Report1", u"Report1", u""},
    {"OnlyALeadingFullStop", nullptr, u".hidden", u"", u".hidden", u".hidden", u""},
    {"TheLastExtensionOnly", nullptr, u"a.b.pdf", u"", u"a.b", u"a.b.pdf", u""},
    {"TheFolderOfTheFileName", nullptr, u"out\\x.pdf", u"/ignored", u"x", u"out\\x.pdf", u"out\\"},
    {"AFileNameSetBeforeWins", u"sub/Report1.xml", u"label.pdf", u"", u"label", u"label.pdf", u""},
};

INSTANTIATE_TEST_SUITE_P(Names, FileDialogProposal, ::testing::ValuesIn(ProposalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileDialogTransport, AloneItOffersItsOwnTypeAndAConfirmationOpens) {
    transport.SetOverwritePrompt(true);
    String filter;
    bool isSave = false, asksOverwrite = false;
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        isSave = dynamic_cast<TSaveDialog*>(&dialog) != nullptr;
        asksOverwrite = Fields(dialog).Options.Contains(ofOverwritePrompt);
        EXPECT_EQ(Fields(dialog).DefaultExt, u".pdf");
        filter = Fields(dialog).Filter;
        Fields(dialog).FileName = FFolder + u"out.pdf";
        Fields(dialog).FilterIndex = 2; // past the list: the own type
        return true;
    });
    // With only its own type in the list, the transport itself writes: no other transport is
    // chosen.
    EXPECT_TRUE(transport.OpenFilter());
    EXPECT_TRUE(isSave);
    EXPECT_TRUE(asksOverwrite);
    EXPECT_EQ(filter, u"PDF file (*.pdf)|*.pdf");
    EXPECT_EQ(transport.ChosenFilter(), nullptr);
    EXPECT_EQ(transport.FileName(), FFolder + u"out.pdf");
    // BasePath is the folder of the chosen file.
    EXPECT_EQ(transport.BasePath(), FFolder);
    TStream* stream = transport.GetStream();
    ASSERT_NE(stream, nullptr);
    stream->WriteBuffer("%PDF", 4);
    transport.CloseFilter();
    // The file exists only after CloseFilter, once four bytes were written to the stream.
    EXPECT_TRUE(FileExists(FFolder + u"out.pdf"));

    transport.SetFilterAccess(faRead);
    TScriptedDialogs reading([&](TCommonDialog& dialog) {
        isSave = dynamic_cast<TSaveDialog*>(&dialog) != nullptr;
        return false;
    });
    EXPECT_FALSE(transport.OpenFilter());
    EXPECT_FALSE(isSave);
}

TEST_F(FileDialogTransport, CancelledItAnswersFalseAndClosesEmpty) {
    TScriptedDialogs dialogs([](TCommonDialog&) { return false; });
    EXPECT_FALSE(transport.OpenFilter());
    // A cancelled dialog is kept until CloseFilter releases it.
    EXPECT_NE(transport.Dialog(), nullptr);
    transport.CloseFilter();
    EXPECT_EQ(transport.ChosenFilter(), nullptr);
    EXPECT_EQ(transport.Dialog(), nullptr);
    // Without any provider the dialog is cancelled too.
    const auto previous = SetDialogProvider(nullptr);
    EXPECT_FALSE(transport.OpenFilter());
    SetDialogProvider(previous);
}

TEST_F(FileDialogTransport, AnotherTypeHandsTheWorkToAClone) {
    TfrxSaveToCompressedFilter compressed(nullptr); // registered, shown in preview file lists
    TfrxReport report;
    transport.SetReport(&report);
    transport.SetCreatedFrom(fvPreview);
    std::vector<String> filters;
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        filters.push_back(Fields(dialog).Filter);
        Fields(dialog).FileName = FFolder + u"out.pdf";
        // FilterIndex counts from 1, so 2 picks the second type listed: the compressed one.
        Fields(dialog).FilterIndex = 2;
        return true;
    });
    EXPECT_TRUE(transport.OpenFilter());
    EXPECT_EQ(filters.at(0), u"PDF file (*.pdf)|*.pdf|Compressed prepared report (*.fp3)|*.fp3");
    auto* chosen = dynamic_cast<TfrxSaveToCompressedFilter*>(transport.ChosenFilter());
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, &compressed);
    // The chosen type's extension replaces the typed one.
    EXPECT_EQ(transport.FileName(), FFolder + u"out.fp3");
    EXPECT_EQ(chosen->FileName(), transport.FileName());
    EXPECT_EQ(chosen->BasePath(), FFolder);
    // The clone takes over the file name, folder and access of the transport.
    EXPECT_EQ(chosen->FilterAccess(), faWrite);
    EXPECT_TRUE(report.ReportOptions()->Compressed()); // the clone's own OpenFilter ran
    transport.GetStream()->WriteBuffer("x", 1);
    // Written data goes to the clone's file node; the dialog transport keeps none.
    EXPECT_NE(chosen->GetFileNode(), nullptr);
    EXPECT_EQ(transport.GetFileNode(), nullptr);

    // A second opening starts afresh: a new clone, the same type list.
    EXPECT_TRUE(transport.OpenFilter());
    EXPECT_EQ(filters.at(1), filters.at(0));
    transport.CloseFilter();
    EXPECT_EQ(transport.ChosenFilter(), nullptr);
    EXPECT_TRUE(FileExists(FFolder + u"out.fp3"));

    // From the export side the compressed transport is not offered.
    transport.SetCreatedFrom(fvExport);
    // Only the own type is offered, so index 2 lies past the list and falls back to the transport
    // itself.
    EXPECT_TRUE(transport.OpenFilter());
    EXPECT_EQ(filters.at(2), u"PDF file (*.pdf)|*.pdf");
    EXPECT_EQ(transport.ChosenFilter(), nullptr);
    transport.CloseFilter();
}

TEST_F(FileDialogTransport, AChosenTransportThatDoesNotOpenMakesItFalse) {
    TRefusingTransport refusing{TfrxNoRegister{}};
    // Registered so that export dialogs list it.
    GetIOTransportsCollection().Register(&refusing);
    transport.SetCreatedFrom(fvExport);
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        EXPECT_EQ(Fields(dialog).Filter, u"PDF file (*.pdf)|*.pdf|Refusing (*.no)|*.no");
        Fields(dialog).FileName = FFolder + u"out.pdf";
        Fields(dialog).FilterIndex = 2;
        return true;
    });
    // Opening fails even though the dialog was confirmed, while the file name has already taken
    // the chosen type's extension.
    EXPECT_FALSE(transport.OpenFilter());
    EXPECT_EQ(transport.FileName(), FFolder + u"out.no");
    transport.CloseFilter();
}

// Transports come and go on eight threads while a dialog walks the registry and clones what it
// offers: a transport is listed only while it is whole (the sanitizer builds check this).
TEST_F(FileDialogTransport, TransportsComeAndGoWhileADialogWalksTheRegistry) {
    // Eight threads each build and destroy three transports 200 times while the walker keeps
    // opening a dialog. The count must end where it started.
    const int before = GetIOTransportsCollection().Count();
    transport.SetCreatedFrom(fvPreview);
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    TScriptedDialogs dialogs([](TCommonDialog& dialog) {
        const String& filter = dynamic_cast<TFileDialogFields&>(dialog).Filter;
        // The own type always heads the list, whatever else is registered at that moment.
        EXPECT_EQ(filter.rfind(u"PDF file (*.pdf)|*.pdf", 0), 0u);
        return false;
    });
    std::thread walker([&] {
        // A do-while, so at least one walk runs even if the threads finish first.
        do {
            EXPECT_FALSE(transport.OpenFilter());
            transport.CloseFilter();
            ++walks;
        } while (!done.load());
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                TfrxSaveToCompressedFilter compressed(nullptr);
                TfrxIOTransportFile file(nullptr);
                TfrxIOTransportFileDialog dialog(nullptr);
            }
        });
    for (auto& thread : threads)
        thread.join();
    done = true;
    walker.join();
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(GetIOTransportsCollection().Count(), before);
}

// ---- Export filters meet the dialog transport --------------------------------------------------

class TQuietFilter : public TfrxCustomExportFilter {
public:
    // Exports nothing: only the dialog and the choice of transport matter here.
    TQuietFilter() : TfrxCustomExportFilter(nullptr) {}
    void ExportObject(TfrxComponent*) override {}
};

// One export case: the filter's settings, whether the dialog is confirmed, the expected default
// transport class, the number of dialogs shown, and the result of the export.
struct TFilterCase {
    const char* Name;
    bool ShowDialog;
    bool Stream;
    bool Slave;
    bool Confirm;
    const char16_t* Transport; // the class of the default transport
    int Dialogs;
    bool Exported;
};

void PrintTo(const TFilterCase& c, std::ostream* os) {
    *os << c.Name;
}

class FilterDialogs : public FileDialogTransport, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(FilterDialogs, OnlyAFilterThatShowsDialogsAndWritesAFileAsksForIt) {
    const TFilterCase& c = GetParam();
    // Each row starts the report UI itself and shuts it down at the end.
    InitializeReportUi();
    TfrxReport report;
    TQuietFilter filter;
    TMemoryStream stream;
    filter.SetShowDialog(c.ShowDialog);
    filter.SetFileName(FFolder + u"label.pdf");
    if (c.Stream)
        filter.SetStream(&stream);
    filter.SetSlaveExport(c.Slave);
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        // The dialog proposes the filter's file name without folder or extension.
        EXPECT_EQ(Fields(dialog).FileName, u"label");
        Fields(dialog).FileName = FFolder + u"chosen.pdf";
        return c.Confirm;
    });
    // A stream or a slave export keeps the plain file transport and shows no dialog. Otherwise the
    // dialog transport asks once, and the export's result follows the answer.
    EXPECT_EQ(filter.GetDefaultIOTransport()->ClassName(), c.Transport);
    EXPECT_EQ(report.Export(&filter), c.Exported);
    EXPECT_EQ(dialogs.Calls, c.Dialogs);
    FinalizeReportUi();
}

const TFilterCase FilterCases[] = {
    {"NoDialogAndAStream", false, true, false, false, u"TfrxIOTransportFile", 0, true},
    {"DialogsAndAStream", true, true, false, false, u"TfrxIOTransportFile", 0, true},
    {"DialogsAsASlaveExport", true, false, true, false, u"TfrxIOTransportFile", 0, true},
    {"DefaultsCancelled", true, false, false, false, u"TfrxIOTransportFileDialog", 1, false},
    {"DefaultsConfirmed", true, false, false, true, u"TfrxIOTransportFileDialog", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Export, FilterDialogs, ::testing::ValuesIn(FilterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Before start-up no dialog transport is set, so filters default to the plain file transport.
TEST_F(FileDialogTransport, BeforeStartUpFiltersWriteFilesWithoutAsking) {
    TQuietFilter filter;
    EXPECT_EQ(filter.GetDefaultIOTransport()->ClassName(), u"TfrxIOTransportFile");
}

} // namespace
} // namespace vgl
