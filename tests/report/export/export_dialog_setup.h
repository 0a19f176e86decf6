#pragma once
// Shared by the export dialog tests: the libraries set up once, a folder of the test's own, the
// dialogs made as the filters make them, a modal run played by a list of steps, and a small
// report to export.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/controls/modal_runner.h"
#include "platform/rtl/ustring.h"
#include "report/export/export_dialog.h"
#include "report/export/export_dialog_filter.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"

namespace vgl::test {

class TExportDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        InitializeReportExport();
    }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        Folder =
            std::filesystem::temp_directory_path() / ("vgl_export_dialog_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    /// A file of the test's folder.
    String In(const std::string& name) const { return Utf8ToString((Folder / name).string()); }
    std::filesystem::path Folder;
};

/// A dialog form as the filters make it: its creation steps run.
template <class T> std::unique_ptr<T> MakeDialog() {
    return std::unique_ptr<T>(CreateBaseForm<T>(nullptr));
}

/// A modal runner playing `steps` on the form, installed for the object's life.
class TScriptedRun {
public:
    using TStep = std::function<void(TfrxBaseExportDialog& dialog)>;
    explicit TScriptedRun(std::initializer_list<TStep> steps)
        : FRunner(std::make_shared<TScriptedModalRunner>()), FScope(FRunner) {
        for (const TStep& step : steps)
            FRunner->Then([step](TCustomForm& form) { step(dynamic_cast<TfrxBaseExportDialog&>(form)); });
    }
    std::size_t Remaining() const { return FRunner->Remaining(); }

private:
    std::shared_ptr<TScriptedModalRunner> FRunner;
    TModalRunnerScope FScope;
};

/// Clicks OK, as the last step of a run.
inline void ClickOk(TfrxBaseExportDialog& dialog) {
    dialog.OkB->Click();
}

/// A report of one page with one black box, not prepared.
inline std::unique_ptr<TfrxReport> BoxReport() {
    auto report = std::make_unique<TfrxReport>();
    report->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page1");
    page->SetPaperWidth(100);
    page->SetPaperHeight(50);
    auto* box = new TfrxShapeView(page);
    box->SetName(u"Box");
    box->SetBounds(10, 10, 100, 40);
    box->SetColor(clBlack);
    return report;
}

/// A dialog export filter that writes nothing.
class TTestDialogExport : public TfrxBaseDialogExportFilter {
public:
    using TfrxBaseDialogExportFilter::TfrxBaseDialogExportFilter;
    void ExportObject(TfrxComponent*) override {}
};

} // namespace vgl::test
