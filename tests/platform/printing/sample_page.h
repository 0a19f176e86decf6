#pragma once
// What the printing tests draw on a page (at 300 dpi): a line of text and a framed, filled
// rectangle, with a stretched picture and a diagonal line on the first page. Plus the command
// runner of the checking tools and the check of a printed two-page sample.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"

namespace vgl::test {

inline String SampleLine(int page) {
    return page == 1 ? String(u"First page: Grüße 42 €") : String(u"Second page of the job");
}

inline void DrawSamplePage(TCanvas& c, int page) {
    RegisterLabelFonts();
    c.Font().SetName(u"Arial Narrow");
    c.Font().SetHeight(-100);
    c.Font().SetColor(clBlack);
    c.SetBkMode(TRANSPARENT);
    c.TextOut(300, 300, SampleLine(page));
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(6);
    c.Brush().SetColor(TColor(0x00C08040));
    c.Rectangle(Rect(300, 600, 1500, 1200));
    if (page != 1)
        return;
    c.Pen().SetWidth(1);
    c.MoveTo(300, 1400);
    c.LineTo(2000, 2400);
    TBitmap picture(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.SetPixel(x, y, (x + y) % 2 ? clRed : clBlue);
    c.StretchDraw(Rect(1600, 600, 2000, 1000), picture);
}

/// Runs a shell command; its standard output (with standard error when `withErrors`, else
/// without) and exit status.
inline std::pair<int, std::string> Shell(const std::string& command, bool withErrors = false) {
    std::string output;
    FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe)
        return {-1, output};
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

/// Checks the PDF a queue printed the two sample pages into: a sound file of two pages that shows
/// the first page's line before the second's.
inline void ExpectTwoSamplePages(const std::string& file) {
    EXPECT_EQ(Shell("qpdf --check " + file).first, 0);
    EXPECT_EQ(Shell("qpdf --show-npages " + file).second, "2\n");
    const std::string text = Shell("pdftotext " + file + " -").second;
    const std::size_t first = text.find(StringToUtf8(SampleLine(1)));
    const std::size_t second = text.find(StringToUtf8(SampleLine(2)));
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
}

/// A new empty folder under the system's temporary folder, removed with the object.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vgl-print-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    String Name() const { return Utf8ToString(FPath.string()); }
    std::string File(const std::string& name) const { return (FPath / name).string(); }
    bool Empty() const { return std::filesystem::is_empty(FPath); }

private:
    std::filesystem::path FPath;
};

} // namespace vgl::test
