#pragma once
// Where an uncompressed document of the PDF export draws each glyph: its page's content stream
// read with the widths of its fonts, as a reader places text (Tf, Td, Tc, Ts, Tj and TJ inside BT
// … ET; the text matrix of italic simulation is not read). Written for the export's own documents,
// whose operators stand one to a line.

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vgl::test {

struct TPdfGlyph {
    std::string Font; ///< the font's resource name ("/F1")
    unsigned Glyph = 0;
    double X = 0, Y = 0; ///< the glyph's origin, points
};

/// The glyph widths (thousandths of the em) of each font resource of the document's first page.
inline std::map<std::string, std::map<unsigned, double>> PdfFontWidths(const std::string& doc) {
    std::map<std::string, std::map<unsigned, double>> fonts;
    const auto object = [&](const std::string& number) {
        const std::size_t at = doc.find("\n" + number + " 0 obj");
        return at == std::string::npos ? std::string() : doc.substr(at, doc.find("endobj", at) - at);
    };
    std::smatch dict;
    if (!std::regex_search(doc, dict, std::regex(R"(/Font << ([^>]*)>>)")))
        return fonts;
    const std::string entries = dict[1];
    const std::regex entry(R"((/\w+) (\d+) 0 R)");
    for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry); it != std::sregex_iterator(); ++it) {
        std::smatch descendant;
        const std::string type0 = object((*it)[2]);
        if (!std::regex_search(type0, descendant, std::regex(R"(/DescendantFonts \[(\d+) 0 R\])")))
            continue;
        const std::string cid = object(descendant[1]);
        std::smatch w;
        if (!std::regex_search(cid, w, std::regex(R"(/W \[ ((?:\d+ \[-?\d+\] )*)\])")))
            continue;
        const std::string list = w[1];
        const std::regex pair(R"((\d+) \[(-?\d+)\])");
        auto& widths = fonts[(*it)[1]];
        for (auto p = std::sregex_iterator(list.begin(), list.end(), pair); p != std::sregex_iterator(); ++p)
            widths[unsigned(std::stoul((*p)[1]))] = std::stod((*p)[2]);
    }
    return fonts;
}

/// Every glyph the first page's content stream draws, in drawing order.
inline std::vector<TPdfGlyph> PdfGlyphPlaces(const std::string& doc) {
    const auto fonts = PdfFontWidths(doc);
    const std::size_t begin = doc.find("stream\r\n") + 8;
    const std::string content = doc.substr(begin, doc.find("\nendstream") - begin);
    std::vector<TPdfGlyph> glyphs;
    std::string font;
    double size = 0, spacing = 0, rise = 0, lineX = 0, lineY = 0, pen = 0;
    const auto show = [&](const std::string& hex) {
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
            const unsigned glyph = unsigned(std::stoul(hex.substr(i, 4), nullptr, 16));
            glyphs.push_back({font, glyph, lineX + pen, lineY + rise});
            const auto f = fonts.find(font);
            const double width = f == fonts.end() || !f->second.count(glyph) ? 0 : f->second.at(glyph);
            pen += width / 1000 * size + spacing;
        }
    };
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        const std::string& op = w.back();
        if (op == "BT") {
            lineX = lineY = pen = 0;
        } else if (op == "Tf" && w.size() == 3) {
            font = w[0];
            size = std::stod(w[1]);
        } else if (op == "Tc" && w.size() == 2) {
            spacing = std::stod(w[0]);
        } else if (op == "Ts" && w.size() == 2) {
            rise = std::stod(w[0]);
        } else if (op == "Td" && w.size() == 3) {
            lineX += std::stod(w[0]);
            lineY += std::stod(w[1]);
            pen = 0;
        } else if (op == "Tj" && line.front() == '<') {
            show(line.substr(1, line.find('>') - 1));
        } else if (op == "TJ" && line.front() == '[') {
            // Hexadecimal strings and numbers up to the array's end.
            for (std::size_t i = 1; i < line.size() && line[i] != ']';) {
                if (line[i] == '<') {
                    const std::size_t end = line.find('>', i);
                    show(line.substr(i + 1, end - i - 1));
                    i = end + 1;
                } else {
                    char* end = nullptr;
                    const double number = std::strtod(line.c_str() + i, &end);
                    pen -= number / 1000 * size;
                    i = end == line.c_str() + i ? i + 1 : std::size_t(end - line.c_str());
                }
            }
        }
    }
    return glyphs;
}

} // namespace vgl::test
