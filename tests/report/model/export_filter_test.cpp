/*
 * Tests the base export filter through a subclass that logs each hook it is called with. A suite
 * fixture sets up the report foundation and the transport classes once before any test runs. The
 * tests cover how filters join and leave the global filter registry, the dialog options, and the
 * default transport made on demand. They also cover how the default path and file name are joined,
 * the temporary file name of a slave export, the order of the hooks, and whether both registries
 * end up balanced when eight threads create and free filters at once.
 */
#include "report/model/export_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <type_traits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"
#include "report/foundation/initialization.h"
#include "report/foundation/utilities.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Compile-time check: EExportTerminated is not derived from std::exception, so a handler written
// as catch (const std::exception&) does not catch it.
static_assert(!std::is_base_of_v<std::exception, EExportTerminated>);

// A filter that records the hooks it is given.
class TRecordingFilter : public TfrxCustomExportFilter {
public:
    using TfrxCustomExportFilter::TfrxCustomExportFilter;
    void ExportObject(TfrxComponent*) override { Calls.push_back(u"object"); }
    // Logs the call, then returns StartResult, so a test can make DoStart fail.
    bool Start() override {
        Calls.push_back(u"start");
        return StartResult;
    }
    void Finish() override { Calls.push_back(u"finish"); }
    void AfterFinish() override { Calls.push_back(u"after"); }
    // Holds the hooks in the order they were called; HooksRunInTheirOrder compares the whole
    // sequence.
    std::vector<String> Calls;
    bool StartResult = true;
};

class ExportFilter : public ::testing::Test {
protected:
    // Runs once, before the first test of this suite and of the fixtures derived from it.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        SetTransportClassesAtStartUp();
    }
};

TEST_F(ExportFilter, CreationRegistersUnlessNoRegister) {
    TfrxExportFilterCollection& registry = GetExportFilterCollection();
    // Counts are taken relative to this value, because other filters may already be registered.
    const int before = registry.Count();
    {
        TRecordingFilter a(nullptr);
        auto b = std::make_unique<TRecordingFilter>(nullptr);
        EXPECT_EQ(registry.Count(), before + 2);
        // Registering a filter that is already present, or a null pointer, leaves the count two
        // above the start.
        registry.Register(&a); // already present
        registry.Register(nullptr);
        EXPECT_EQ(registry.Count(), before + 2);
        // Destroying b removes it from the registry, so a is the only added entry, at index
        // `before`.
        b.reset();
        EXPECT_EQ(registry.Count(), before + 1);
        EXPECT_EQ(registry.GetExportFilterItem(before), &a);
        EXPECT_THROW(registry.GetExportFilterItem(before + 1), EListError);

        // The TfrxNoRegister tag builds filters that stay out of the registry.
        TRecordingFilter c{TfrxNoRegister{}}, d{TfrxNoRegister{}};
        EXPECT_TRUE(c.NoRegister());
        EXPECT_EQ(registry.Count(), before + 1);
        EXPECT_TRUE(a.ShowDialog() && a.UseFileCache() && a.ShowProgress());
        EXPECT_FALSE(a.SlaveExport() || a.OverwritePrompt() || a.Terminated());
        EXPECT_EQ(a.Files(), nullptr);
        EXPECT_EQ(a.DefaultIOTransportIfMade(), nullptr);
    }
    // Leaving the scope destroys a, c and d, and the count is back where it started.
    EXPECT_EQ(registry.Count(), before);
}

TEST_F(ExportFilter, ShowDialogAndTheDefaultTransport) {
    TRecordingFilter filter(nullptr);
    filter.SetShowDialog(false);
    EXPECT_TRUE(filter.ShowDialogOptions().Empty());
    // With only the save dialog option set, ShowDialog stays false.
    filter.SetShowDialogOptions({doShowSaveDialog});
    EXPECT_FALSE(filter.ShowDialog());
    // Turning the dialog back on adds doShowExportSettings and keeps the doShowSaveDialog set
    // earlier.
    filter.SetShowDialog(true);
    EXPECT_EQ(filter.ShowDialogOptions(), (TfrxShowDialogOptions{doShowExportSettings, doShowSaveDialog}));
    EXPECT_EQ(filter.ShowModal(), mrOk);

    // With or without a stream and the save dialog option, the default class makes the
    // transport, outside the registry, once.
    const int transports = GetIOTransportsCollection().Count();
    TMemoryStream stream;
    filter.SetStream(&stream);
    // The first call makes a TfrxIOTransportFile from the default class and keeps it out of the
    // transport registry; the second call returns the same object.
    TfrxCustomIOTransport* transport = filter.GetDefaultIOTransport();
    ASSERT_NE(dynamic_cast<TfrxIOTransportFile*>(transport), nullptr);
    EXPECT_TRUE(transport->NoRegister());
    EXPECT_EQ(filter.GetDefaultIOTransport(), transport);
    EXPECT_EQ(GetIOTransportsCollection().Count(), transports);
    filter.SetIOTransport(transport);
    // Clearing the default must also clear IOTransport, because it was set to the same object just
    // before.
    filter.SetDefaultIOTransport(nullptr);
    EXPECT_EQ(filter.DefaultIOTransportIfMade(), nullptr);
    EXPECT_EQ(filter.IOTransport(), nullptr); // not left pointing at the freed transport

    // SetFileName hands folder and name to a chosen transport.
    TfrxIOTransportFile chosen{TfrxNoRegister{}};
    filter.SetIOTransport(&chosen);
    // The folder part keeps its trailing separator: "/out/dir/a.pdf" gives the base path
    // "/out/dir/" and the whole path as the file name.
    filter.SetFileName(u"/out/dir/a.pdf");
    EXPECT_EQ(chosen.BasePath(), u"/out/dir/");
    EXPECT_EQ(chosen.FileName(), u"/out/dir/a.pdf");

    // The setter returns the previous class; with an empty class GetDefaultIOTransport throws
    // EInvalidOperation. The class is restored at the end so later tests still get a file
    // transport.
    const TfrxIOTransportClass saved = SetfrxDefaultIOTransportClass({});
    TRecordingFilter bare(nullptr);
    EXPECT_THROW(bare.GetDefaultIOTransport(), EInvalidOperation);
    SetfrxDefaultIOTransportClass(saved);
}

struct TJoinCase {
    const char* Name;
    const char16_t* DefaultPath;
    const char16_t* FileName;
    const char16_t* Expected;
};

class ExportFilterDefaultPath : public ExportFilter, public ::testing::WithParamInterface<TJoinCase> {};

// DoStart joins DefaultPath and FileName into the filter's FileName.
TEST_P(ExportFilterDefaultPath, JoinsWithOneSeparator) {
    const TJoinCase& c = GetParam();
    TRecordingFilter filter(nullptr);
    filter.SetDefaultPath(c.DefaultPath);
    filter.SetFileName(c.FileName);
    EXPECT_TRUE(filter.DoStart());
    EXPECT_EQ(filter.FileName(), c.Expected);
}

// A separator is added only when the path lacks one, and a backslash is kept. A file name that has
// its own folder ignores the default path. An empty file name stays empty.
const TJoinCase kJoins[] = {
    {"PathWithoutSeparator", u"out", u"a.pdf", u"out/a.pdf"},
    {"PathWithSlash", u"out/", u"a.pdf", u"out/a.pdf"},
    {"PathWithBackslash", u"out\\", u"a.pdf", u"out\\a.pdf"},
    {"FileNameWithFolder", u"out", u"dir/a.pdf", u"dir/a.pdf"},
    {"NoPath", u"", u"a.pdf", u"a.pdf"},
    {"NoFileName", u"out", u"", u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExportFilterDefaultPath, ::testing::ValuesIn(kJoins), test::RowName());

TEST_F(ExportFilter, SlaveExportNamesAFileInTheTemporaryFolder) {
    test::TServiceDoubles doubles;
    test::TReportServicesDouble report;
    TRecordingFilter filter(nullptr);
    filter.SetSlaveExport(true);
    filter.SetDefaultExt(u".pdf");
    filter.SetReport(&report);
    // DoStart puts the template's base name and the filter's DefaultExt in the temporary folder:
    // "/labels/templates/parcel.fr3" gives GetTempFolder() + "parcel.pdf".
    report.TemplateFileName = u"/labels/templates/parcel.fr3";
    filter.DoStart();
    EXPECT_EQ(filter.FileName(), GetTempFolder() + u"parcel.pdf");

    // Without a template file: a fresh name with the filter's extension, and no placeholder left.
    report.TemplateFileName.clear();
    // The file name is cleared so that DoStart chooses a name again.
    filter.SetFileName({});
    filter.DoStart();
    const String name = filter.FileName();
    EXPECT_TRUE(name.starts_with(GetTempFolder() + u"fr")) << StringToUtf8(name);
    EXPECT_TRUE(name.ends_with(u".pdf"));
    EXPECT_FALSE(FileExists(ChangeFileExt(name, u".tmp")));
}

TEST_F(ExportFilter, HooksRunInTheirOrder) {
    TRecordingFilter filter(nullptr);
    EXPECT_TRUE(filter.DoStart());
    // DoFinish calls Finish and then AfterFinish.
    filter.DoFinish();
    filter.StartResult = false;
    // A Start that returns false makes DoStart return false.
    EXPECT_FALSE(filter.DoStart());
    EXPECT_EQ(filter.Calls, (std::vector<String>{u"start", u"finish", u"after", u"start"}));
    EXPECT_TRUE(filter.IsProcessInternal());
    EXPECT_EQ(filter.GetDescription(), u"");
}

// Filters and transports made and freed on eight threads while a ninth walks both registries.
TEST_F(ExportFilter, RegistriesStayConsistentAcrossThreads) {
    const int filtersBefore = GetExportFilterCollection().Count();
    const int transportsBefore = GetIOTransportsCollection().Count();
    // Set only after every worker has joined, which ends the walker's loop.
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    // The walker walks at least once even when, on a loaded machine, it starts only after the
    // other threads are done.
    std::thread walker([&] {
        // A do-while, so the walker makes at least one pass.
        do {
            for (TfrxCustomExportFilter* f : GetExportFilterCollection().Items())
                EXPECT_NE(f, nullptr);
            for (TfrxCustomIOTransport* t : GetIOTransportsCollection().Items())
                EXPECT_NE(t, nullptr);
            ++walks;
        } while (!done.load());
    });
    std::vector<std::thread> threads;
    // Eight threads each run 300 rounds. Each round creates a registered filter and transport,
    // asks for the default transport, and destroys them all at the end of the round.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                TRecordingFilter filter(nullptr);
                TfrxIOTransportFile transport(nullptr);
                filter.SetIOTransport(&transport);
                filter.GetDefaultIOTransport();
            }
        });
    for (auto& thread : threads)
        thread.join();
    done = true;
    walker.join();
    EXPECT_GT(walks.load(), 0);
    // Both registries are back at their starting counts, so every registration was undone.
    EXPECT_EQ(GetExportFilterCollection().Count(), filtersBefore);
    EXPECT_EQ(GetIOTransportsCollection().Count(), transportsBefore);
}

} // namespace
} // namespace vgl
