#pragma once
// Where the words of a PDF lie, as pdftotext -bbox reads them, and where two documents place the
// same words differently: for the tests that compare a printed sheet (a queue's file) with the
// PDF export of the same page.
//
//     const auto exported = PdfWords(exportFile);
//     EXPECT_EQ(WordPlacementDifferences(exported, PdfWords(scheduler.OutputFile("q"))), "");

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/shell.h"

namespace vgl::test {

/// A word on a page (1 for the first), its box in points from the page's top left corner.
struct TPdfWord {
    int Page = 0;
    std::string Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

/// How far a printed word may lie from where the PDF export of the same page puts it. The export
/// starts its text runs on the template's 96-dpi grid (0.75-point steps) with its own line
/// metrics; a printer lays text out at its own resolution, with whole-pixel font heights and
/// glyph advances, so the two drift apart along a line. On every label as the service fills it
/// the farthest words are the ends of the origin line: 4.61 points at 300 dpi, 4.84 on a queue
/// without a driver (600 dpi); the README states this figure. A page moved by a printer's margins
/// lies 14 points or more away.
constexpr double kPrintToExportTolerance = 4.9;

/// The words of pdftotext -bbox's answer, page by page in reading order.
inline std::vector<TPdfWord> PdfWordsOfBoxes(const std::string& xml) {
    static const std::regex tag(
        R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::vector<TPdfWord> words;
    int page = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (!m[1].matched) {
            ++page;
            continue;
        }
        words.push_back({page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return words;
}

/// Every word of `pdf`, page by page in reading order; empty when pdftotext cannot read it.
inline std::vector<TPdfWord> PdfWords(const std::string& pdf) {
    return PdfWordsOfBoxes(Shell("pdftotext -bbox '" + pdf + "' - 2>/dev/null"));
}

/// PdfWords of each of `pdfs`, read by one run of the shell.
inline std::vector<std::vector<TPdfWord>> PdfWordsEach(const std::vector<std::string>& pdfs) {
    static const std::string separator = "<!-- next document -->\n";
    std::string command;
    for (const std::string& pdf : pdfs)
        command += "printf '" + separator + "'; pdftotext -bbox '" + pdf + "' - 2>/dev/null; ";
    const std::string output = Shell(command);
    std::vector<std::vector<TPdfWord>> words;
    const std::string mark = separator.substr(0, separator.size() - 2);
    for (std::size_t at = output.find(mark); at != std::string::npos && words.size() < pdfs.size();) {
        const std::size_t next = output.find(mark, at + mark.size());
        words.push_back(PdfWordsOfBoxes(output.substr(at, next == std::string::npos ? next : next - at)));
        at = next;
    }
    words.resize(pdfs.size());
    return words;
}

/// The words of a landscape page `width` points wide as they lie on a portrait sheet that the
/// page was turned onto a quarter counter-clockwise (its left edge on the sheet's bottom edge),
/// as the scheduler turns a landscape page onto portrait paper.
inline std::vector<TPdfWord> TurnedOntoPortrait(std::vector<TPdfWord> words, double width) {
    for (TPdfWord& w : words)
        w = {w.Page, w.Text, w.YMin, width - w.XMax, w.YMax, width - w.XMin};
    return words;
}

/// `words` moved by `dx` points to the right and `dy` down.
inline std::vector<TPdfWord> Moved(std::vector<TPdfWord> words, double dx, double dy) {
    for (TPdfWord& w : words)
        w = {w.Page, w.Text, w.XMin + dx, w.YMin + dy, w.XMax + dx, w.YMax + dy};
    return words;
}

/// How far `actual` lies from `expected` as a whole, in points right and down: the median move of
/// the words whose text is on their page once in each; none without such words.
inline std::optional<std::pair<double, double>> WordShift(const std::vector<TPdfWord>& expected,
                                                          const std::vector<TPdfWord>& actual) {
    const auto once = [](const std::vector<TPdfWord>& words, const TPdfWord& w) {
        return std::count_if(words.begin(), words.end(),
                             [&](const TPdfWord& o) { return o.Page == w.Page && o.Text == w.Text; }) == 1;
    };
    std::vector<double> dx, dy;
    for (const TPdfWord& e : expected) {
        if (!once(expected, e) || !once(actual, e))
            continue;
        const auto a = std::find_if(actual.begin(), actual.end(),
                                    [&](const TPdfWord& o) { return o.Page == e.Page && o.Text == e.Text; });
        dx.push_back(a->XMin - e.XMin);
        dy.push_back(a->YMin - e.YMin);
    }
    if (dx.empty())
        return std::nullopt;
    std::nth_element(dx.begin(), dx.begin() + std::ptrdiff_t(dx.size() / 2), dx.end());
    std::nth_element(dy.begin(), dy.begin() + std::ptrdiff_t(dy.size() / 2), dy.end());
    return std::pair{dx[dx.size() / 2], dy[dy.size() / 2]};
}

/// One line for every word of `words` that does not lie wholly within the box from (`left`, `top`)
/// to (`right`, `bottom`) points, at most `limit` lines; empty when all do.
inline std::string WordsOutside(const std::vector<TPdfWord>& words, double left, double top, double right,
                                double bottom, int limit = 8) {
    std::string lines;
    int count = 0;
    for (const TPdfWord& w : words) {
        if (w.XMin >= left && w.YMin >= top && w.XMax <= right && w.YMax <= bottom)
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "\"%s\" of page %d covers (%.1f, %.1f) to (%.1f, %.1f)\n", w.Text.c_str(),
                      w.Page, w.XMin, w.YMin, w.XMax, w.YMax);
        if (++count <= limit)
            lines += line;
    }
    if (count > limit)
        lines += "... and " + std::to_string(count - limit) + " more\n";
    return lines;
}

/// One line for every word of `expected` that `actual` lacks (no unused word of the same text on
/// the same page) or places with a corner more than `tolerance` points away, at most `limit`
/// lines; empty when every word is in place. A word is matched with the nearest word of its text;
/// without one, with the nearest that it begins or that begins it (a word cut at the edge of its
/// box, where one document drops the characters that do not fit and the other clips them).
inline std::string WordPlacementDifferences(const std::vector<TPdfWord>& expected, const std::vector<TPdfWord>& actual,
                                            double tolerance = 0.5, int limit = 8) {
    std::vector<bool> used(actual.size());
    std::string differences;
    int count = 0;
    const auto at = [](double x, double y) {
        char text[64];
        std::snprintf(text, sizeof text, "(%.1f, %.1f)", x, y);
        return std::string(text);
    };
    const auto cut = [](const std::string& a, const std::string& b) {
        return a.size() < b.size() ? b.compare(0, a.size(), a) == 0 : a.compare(0, b.size(), b) == 0;
    };
    for (const TPdfWord& e : expected) {
        std::size_t best = actual.size();
        double bestDistance = 0;
        for (const bool whole : {true, false}) {
            for (std::size_t i = 0; i < actual.size(); ++i) {
                const TPdfWord& a = actual[i];
                if (used[i] || a.Page != e.Page || (whole ? a.Text != e.Text : !cut(a.Text, e.Text)))
                    continue;
                // The start corner: a cut word's far end lies elsewhere.
                const double distance = whole ? std::max({std::fabs(a.XMin - e.XMin), std::fabs(a.YMin - e.YMin),
                                                          std::fabs(a.XMax - e.XMax), std::fabs(a.YMax - e.YMax)})
                                              : std::max(std::fabs(a.XMin - e.XMin), std::fabs(a.YMin - e.YMin));
                if (best == actual.size() || distance < bestDistance) {
                    best = i;
                    bestDistance = distance;
                }
            }
            if (best != actual.size())
                break;
        }
        std::string line;
        if (best == actual.size())
            line = "\"" + e.Text + "\" of page " + std::to_string(e.Page) + " is missing; it belongs at " +
                   at(e.XMin, e.YMin);
        else if (bestDistance > tolerance)
            line = "\"" + e.Text + "\" of page " + std::to_string(e.Page) + " lies at " +
                   at(actual[best].XMin, actual[best].YMin) + " instead of " + at(e.XMin, e.YMin);
        if (best != actual.size())
            used[best] = true;
        if (line.empty())
            continue;
        if (++count <= limit)
            differences += line + "\n";
    }
    if (count > limit)
        differences += "... and " + std::to_string(count - limit) + " more\n";
    if (expected.empty())
        differences = "no words to compare\n";
    return differences;
}

} // namespace vgl::test
