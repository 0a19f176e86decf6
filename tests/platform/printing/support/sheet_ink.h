#pragma once
// What a printed sheet draws beyond its edges, or beyond the part a printer can print: for the
// tests that check that nothing of a page is lost on a sheet. Text boxes as pdftotext gives them
// are no measure of that: they reach as far as the face's ascent and descent say, which for some
// faces is well beyond the glyphs. The sheet's pixels are: its page is rendered with an inch of
// room all round (qpdf writes the larger boxes, poppler renders them), so that what lies beyond
// the sheet's edge shows.
//
//     EXPECT_EQ(InkOutside(scheduler.OutputFile("q")), "");          // nothing beyond the sheet
//     EXPECT_EQ(InkOutside(scheduler.OutputFile("q"), 11.9), "");    // nothing in its margins

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace vgl::test {

/// One line for each page of `pdf` that draws outside its media box less `inset` points all
/// round: the box of the dark pixels there (below half grey, at 75 dpi), in points from the
/// page's top left corner. Empty when no page does; a line saying so when the file cannot be
/// read. Every page is taken to have the first page's size.
inline std::string InkOutside(const std::string& pdf, double inset = 0) {
    constexpr double room = 72, dpi = 75; // points of room all round; pixels per inch
    char pattern[] = "/tmp/vgl_sheet_ink_XXXXXX";
    if (!mkdtemp(pattern))
        return "no temporary folder\n";
    const std::string folder = pattern;
    struct TRemove {
        std::string Folder;
        ~TRemove() { std::filesystem::remove_all(Folder); }
    } remove{folder};
    if (!RunShell("qpdf --qdf --object-streams=disable '" + pdf + "' '" + folder + "/open.pdf' 2>&1").Ok())
        return "qpdf cannot read " + pdf + "\n";
    std::ifstream in(folder + "/open.pdf", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every media and crop box grows by the room; the first media box is the page's.
    double box[4] = {0, 0, 0, 0};
    bool found = false;
    for (const std::string key : {"/MediaBox [", "/CropBox ["}) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const std::size_t start = at + key.size(), end = text.find(']', start);
            if (end == std::string::npos)
                return "a box without its end in " + pdf + "\n";
            std::istringstream numbers(text.substr(start, end - start));
            double b[4];
            if (!(numbers >> b[0] >> b[1] >> b[2] >> b[3]))
                return "a box that is no four numbers in " + pdf + "\n";
            if (!found && key == std::string("/MediaBox [")) {
                std::copy(b, b + 4, box);
                found = true;
            }
            char grown[160];
            std::snprintf(grown, sizeof grown, " %g %g %g %g ", b[0] - room, b[1] - room, b[2] + room, b[3] + room);
            text.replace(start, end - start, grown);
        }
    }
    if (!found)
        return "no media box in " + pdf + "\n";
    std::ofstream(folder + "/grown.qdf", std::ios::binary) << text;
    if (!RunShell("fix-qdf '" + folder + "/grown.qdf' > '" + folder +
                  "/grown.pdf' 2>/dev/null && pdftoppm -r 75 "
                  "-gray '" +
                  folder + "/grown.pdf' '" + folder + "/page' 2>&1")
             .Ok())
        return "the grown sheet cannot be rendered\n";
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pgm")
            pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    if (pages.empty())
        return "no page rendered\n";
    const double px = dpi / 72;
    const int left = int((room + inset) * px + 0.5), top = int((room + inset) * px + 0.5);
    const int right = int((room + box[2] - box[0] - inset) * px + 0.5);
    const int bottom = int((room + box[3] - box[1] - inset) * px + 0.5);
    std::string lines;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        std::ifstream image(pages[page], std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maxValue = 0;
        image >> magic >> width >> height >> maxValue;
        image.get();
        std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height));
        image.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
        if (magic != "P5" || !image)
            return "a page rendering cannot be read\n";
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 128 &&
                    (x < left || x >= right || y < top || y >= bottom)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0)
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "page %zu draws from (%.0f, %.0f) to (%.0f, %.0f) outside\n", page + 1,
                      x0 / px - room, y0 / px - room, (x1 + 1) / px - room, (y1 + 1) / px - room);
        lines += line;
    }
    return lines;
}

} // namespace vgl::test
