#pragma once
// The text of a prepared report as a reader sees it: the report is prepared, its pages exported
// with TfrxPDFExport (fonts embedded) and the document read back with `pdftotext -layout`, page
// by page. For the layout tests, whose templates are set in "Arial Narrow".

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/model/report.h"
#include "tests/report/export/font_test_support.h"

namespace vgl::test {

/// The pages the report's store holds now, exported; empty (and a test failure) when they do not
/// export.
inline std::string ExportedPdf(TfrxReport& report) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetShowDialog(false);
    pdf.SetShowProgress(false);
    pdf.SetOverwritePrompt(false);
    pdf.SetEmbeddedFonts(true);
    pdf.SetOpenAfterExport(false);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    const bool exported = report.Export(&pdf);
    pdf.SetStream(nullptr);
    if (!exported) {
        ADD_FAILURE() << "not exported: " << StringToUtf8(report.Errors().Text());
        return {};
    }
    const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

/// The prepared document, exported; empty (and a test failure) when the report does not prepare
/// or export.
inline std::string PreparedPdf(TfrxReport& report) {
    if (!report.PrepareReport()) {
        ADD_FAILURE() << "not prepared: " << StringToUtf8(report.Errors().Text());
        return {};
    }
    return ExportedPdf(report);
}

/// `pdftotext -layout` of the document, one text per page.
inline std::vector<std::string> PdfPagesText(const std::string& document) {
    char path[] = "/tmp/vgl_report_text_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write a temporary file";
        return {};
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << document;
    const std::string text = Shell("pdftotext -layout '" + std::string(path) + "' - 2>&1");
    std::remove(path);
    // Each page ends with a form feed.
    std::vector<std::string> pages;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\f', begin)) != std::string::npos; begin = end + 1)
        pages.push_back(text.substr(begin, end - begin));
    if (begin < text.size() && text.find_first_not_of(" \n", begin) != std::string::npos)
        pages.push_back(text.substr(begin)); // a message of the tool
    return pages;
}

/// The report prepared, exported and read back: the text of each page. No pages when the report
/// prepares none.
inline std::vector<std::string> PreparedPagesText(TfrxReport& report) {
    const std::string document = PreparedPdf(report);
    if (document.empty() || report.PreviewPages()->Count() == 0)
        return {};
    return PdfPagesText(document);
}

/// The non-empty lines of a page's text, each with its blanks trimmed and runs of blanks made one.
inline std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        std::string words, word;
        std::istringstream split(line);
        while (split >> word)
            words += (words.empty() ? "" : " ") + word;
        if (!words.empty())
            lines.push_back(words);
    }
    return lines;
}

/// The lines of every page of the prepared report.
inline std::vector<std::vector<std::string>> PagesLines(TfrxReport& report) {
    std::vector<std::vector<std::string>> pages;
    for (const std::string& page : PreparedPagesText(report))
        pages.push_back(Lines(page));
    return pages;
}

/// The template's object of that name and class; a missing one ends the test with its name.
template <class T> T& FindIn(TfrxReport& report, const char16_t* name) {
    auto* found = dynamic_cast<T*>(report.FindObject(String(name)));
    if (!found)
        throw Exception(String(u"the template has no ") + name);
    return *found;
}

} // namespace vgl::test
