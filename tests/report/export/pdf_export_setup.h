#pragma once
// Shared by the PDF export tests: the suite set-up, an export whose bytes repeat from run to run,
// pages written into memory, and the outside tools that read the document back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/initialization.h"
#include "report/model/page_base.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// The report libraries set up around each test, in the time zone UTC (the document's dates).
class TPdfExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeReportFoundation();
        InitializeReportExport();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        FinalizeReportExport();
        FinalizeReportFoundation();
    }
};

/// A fixed creation date (2026-01-15 10:20:30) and an all-zero document identifier, so that the
/// same pages give the same bytes.
inline void FixClockAndId(TfrxPDFExport& pdf) {
    pdf.Clock = [] { return EncodeDateTime(2026, 1, 15, 10, 20, 30, 0); };
    pdf.NewGUIDText = [] { return String(u"{00000000-0000-0000-0000-000000000000}"); };
}

/// The document of `pages` pages of width × height pixels, `draw` exporting onto page i, with
/// the clock and identifier fixed; a start that fails is a test failure.
inline std::string ExportPages(TfrxPDFExport& pdf, int pages, int width, int height,
                               const std::function<void(TfrxPDFExport&, int)>& draw) {
    FixClockAndId(pdf);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    EXPECT_TRUE(pdf.DoStart());
    for (int i = 0; i < pages; ++i) {
        TfrxPage page(nullptr);
        page.SetBounds(0, 0, width, height);
        pdf.StartPage(&page, i);
        draw(pdf, i);
        pdf.FinishPage(&page, i);
    }
    pdf.DoFinish();
    pdf.SetStream(nullptr);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
}

/// A tool's output, with its error output, over the document written to a file of its own: `{}`
/// in the command stands for the file; without one the file follows the command.
inline std::string PdfTool(const std::string& document, std::string command) {
    const TTempFile file(document, ".pdf");
    const std::size_t at = command.find("{}");
    if (at == std::string::npos)
        command += " " + file.Quoted();
    else
        command.replace(at, 2, file.Quoted());
    return Shell(command + " 2>&1");
}

/// qpdf --check finds no error and warns of nothing.
inline void ExpectQpdfClean(const std::string& document) {
    const std::string check = PdfTool(document, "qpdf --check");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

} // namespace vgl::test
