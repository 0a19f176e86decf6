// The label templates as stored: well-formed report XML whose objects, read from the engine's XML
// item tree, equal the expected table of tests/labels/data/service_templates.txt (typed from the
// label layouts, not generated from the templates), and the values the label module relies on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "labels/label_templates.h"
#include "platform/graphics/graphic.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::Shell;

// Report geometry is stored in pixels. Dump divides by this factor to get millimetres and Pixels
// multiplies by it to go back, so 354 px reads as about 93.66 mm.
constexpr double PixelsPerMm = 3.77953;
// These five templates are compared against service_templates.txt. Every other embedded template
// must appear, in the same order, in other_templates.txt; FurtherTemplatesEqualTheExpectedTable
// checks this by removing these names from LabelTemplateNames.
const std::vector<std::string> ServiceTemplates{"frxGeoLabel", "frxLimitedQty", "frxSWAP", "frxReceipt", "frxReturn"};

std::string ReadFile(const std::string& path) {
    // The file is read in binary, so picture bytes compare unchanged. A path that cannot be opened
    // yields an empty string, and a byte comparison against it then fails instead of throwing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string U8(const String& s) {
    return StringToUtf8(s);
}

double Number(const std::string& text) {
    size_t used = 0;
    // std::stod skips leading blanks and throws on text with no number at the start. The used
    // count then rejects trailing text, so "12px" throws even though stod alone would read 12.
    const double v = std::stod(text, &used);
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return v;
}

/// A number in one canonical text, so "-6.0" and "-6" compare equal.
std::string Canonical(const std::string& text) {
    char buffer[32];
    // Ten significant digits in %g form drop trailing zeros and a trailing point, so "-6.0"
    // becomes "-6" and "1.50" becomes "1.5". The same value written either way in the table or the
    // template then compares equal as text.
    std::snprintf(buffer, sizeof buffer, "%.10g", Number(text));
    return buffer;
}

struct Document {
    // The parsed template. Report and Page hand out references into this tree, so it must stay
    // alive and unmoved while they are used.
    TfrxXMLDocument doc;
    TfrxXMLItem& Report() { return *doc.Root(); }
    TfrxXMLItem& Page() {
        // Returns the first root child named TfrxReportPage, skipping the Datasets and
        // TfrxDataPage children that come before it. If no such child exists, it throws rather
        // than returning a null reference.
        for (int i = 0; i < Report().Count(); ++i)
            if (Report()[i]->Name() == u"TfrxReportPage")
                return *Report()[i];
        throw std::runtime_error("no report page");
    }
};

std::unique_ptr<Document> LoadTemplate(const std::string& name) {
    // The Document lives on the heap, so item references taken from Report and Page keep one
    // address for as long as the returned pointer lives.
    auto d = std::make_unique<Document>();
    // LabelTemplate throws EResNotFound for an unknown name, as the first test checks, so a
    // misspelt name ends the test with an exception.
    TBytesStream stream(LabelTemplate(Utf8ToString(name)));
    d->doc.LoadFromStream(stream);
    return d;
}

std::string Prop(const TfrxXMLItem& item, const char16_t* name) {
    // Callers treat an empty result as "not set", except where they also ask PropExists to tell an
    // empty value from a missing one.
    return U8(item.Prop(name));
}

// ---- the expected table --------------------------------------------------------------------

struct Row {
    // kind is the table word for the object's class, such as "memo" or "master data band". An
    // unmapped class keeps its class name.
    std::string name, kind;
    std::string band; ///< the band the object lies in; empty for an object on the page
    // left, top, width and height in millimetres. Slots the table leaves out stay 0.
    double geometry[4] = {};
    std::string font; ///< "family|height|bold" or empty
    // Canonical key to value pairs, such as gapx=4 or halign=center. Only settings that differ
    // from the engine defaults appear, so a table row and a dump compare as whole maps.
    std::map<std::string, std::string> layout;
    // The caption split into lines. An empty entry stands for an "(empty line)" in the table.
    std::vector<std::string> lines;
};

struct Expected {
    std::string page;
    // paper is in millimetres.
    double paper[4] = {};                     // width, height, left and right margin
    // Extra key=value words on the template's "##" line. Any key that is left out takes its
    // default where it is read, 0 for the margins and empty for name and dataset.
    std::map<std::string, std::string> extra; ///< top, bottom, name, dataset of the "##" line
    std::vector<Row> rows;
};

bool IsBand(const std::string& kind) {
    // The size test requires something before " band", so "master data band" counts as a band and
    // a bare " band" does not.
    return kind.size() > 5 && kind.compare(kind.size() - 5, 5, " band") == 0;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    // Starts at index 1 to skip the row's opening '|'. Each further '|' closes a cell, and text
    // after the last '|' is dropped. For example, "| a | b |" gives {"a", "b"}.
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            // Trimming goes through String so that non-ASCII text survives. A cell of only blanks
            // becomes "".
            cells.push_back(Trim(Utf8ToString(cell)).empty() ? "" : U8(Trim(Utf8ToString(cell))));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

/// The layout words of the table as canonical settings.
std::map<std::string, std::string> LayoutWords(const std::string& text, const std::string& where) {
    std::map<std::string, std::string> out;
    std::stringstream words(text);
    std::string word;
    // Words that carry a number after a fixed prefix. The number is stored in canonical form so
    // that it matches the form Dump produces from the XML.
    const std::pair<const char*, const char*> numbered[] = {{"gap x ", "gapx"},
                                                            {"gap y ", "gapy"},
                                                            {"line spacing ", "linespacing"},
                                                            {"char spacing ", "charspacing"},
                                                            {"frame width ", "framewidth"},
                                                            {"zoom ", "zoom"}};
    // Words are separated by commas. An empty cell yields no words and an empty map. For example,
    // "gap x 4.0, centred" gives gapx=4 and halign=center.
    while (std::getline(words, word, ',')) {
        word = U8(Trim(Utf8ToString(word)));
        bool done = false;
        for (auto [prefix, key] : numbered)
            if (word.rfind(prefix, 0) == 0) {
                // The prefixes are disjoint, so at most one matches even though the loop does not
                // stop at the first match.
                out[key] = Canonical(word.substr(std::string(prefix).size()));
                done = true;
            }
        if (done)
            continue;
        // Each fixed word maps to the exact key and value Dump writes for the matching property,
        // so "rotated -90°" becomes 270, the stored Rotation in canonical form.
        if (word == "auto width")
            out["autowidth"] = "1";
        else if (word.rfind("tag ", 0) == 0)
            out["tag"] = word.substr(4);
        else if (word == "right")
            out["halign"] = "right";
        else if (word == "centred")
            out["halign"] = "center";
        else if (word == "v-centred")
            out["valign"] = "center";
        else if (word == "rotated -90°")
            out["rotation"] = "270";
        else if (word == "frame top")
            out["frame"] = "top";
        else if (word == "frame left+right+top+bottom")
            out["frame"] = "left+right+top+bottom";
        else if (word == "word wrap")
            out["wordwrap"] = "1";
        else if (word == "white text")
            out["white"] = "1";
        else if (word == "fill black")
            out["fill"] = "black";
        else if (word.rfind("data set ", 0) == 0)
            out["dataset"] = word.substr(9);
        else if (word.rfind("data field ", 0) == 0)
            out["datafield"] = word.substr(11);
        else if (word == "Code 128")
            out["barcode"] = "Code128";
        else if (word == "no text")
            out["showtext"] = "0";
        else
            ADD_FAILURE() << where << ": unknown layout word '" << word << "'";
    }
    // An unknown word is recorded with ADD_FAILURE but does not stop the reading, so one test run
    // reports every unknown word of the table.
    return out;
}

/// The templates of a table file in tests/labels/data, in the file's order.
std::vector<std::pair<std::string, Expected>> ReadTable(const std::string& file) {
    // A missing file reads as no templates. The size assertion in
    // ServiceTemplatesEqualTheExpectedTable and the name comparison in
    // FurtherTemplatesEqualTheExpectedTable then fail.
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/" + file);
    std::vector<std::pair<std::string, Expected>> result;
    // Points at the template whose rows are being read. It stays null until the first "##" line,
    // so table rows before any header are ignored.
    Expected* current = nullptr;
    // The name of the last band row seen. Every later non-band row of the same template is given
    // this band.
    std::string band;
    std::string line;
    while (std::getline(in, line)) {
        // Header form: "## name page width height left right [key=value ...]", with all sizes in
        // millimetres.
        if (line.rfind("## ", 0) == 0) {
            std::stringstream s(line.substr(3));
            std::string name, w, h, l, r;
            s >> name;
            // current is taken again after every emplace_back, so a reallocation of result never
            // leaves it pointing at a moved-from element.
            current = &result.emplace_back(name, Expected{}).second;
            // Bands do not carry over from one template to the next.
            band.clear();
            s >> current->page >> w >> h >> l >> r;
            current->paper[0] = Number(w);
            current->paper[1] = Number(h);
            current->paper[2] = Number(l);
            current->paper[3] = Number(r);
            for (std::string word; s >> word;) {
                const size_t eq = word.find('=');
                // A trailing word without '=' is reported and skipped.
                EXPECT_NE(eq, std::string::npos) << line;
                if (eq != std::string::npos)
                    current->extra[word.substr(0, eq)] = word.substr(eq + 1);
            }
        } else if (line.rfind("| ", 0) == 0 && current) {
            const auto cells = Cells(line);
            // Six cells: name, kind, geometry, font, layout and caption. A row of another width is
            // reported and dropped.
            EXPECT_EQ(cells.size(), 6u) << line;
            if (cells.size() != 6)
                continue;
            Row row;
            row.name = cells[0];
            row.kind = cells[1];
            // A band row keeps an empty band of its own, just as DumpPage leaves it, and becomes
            // the band of the rows that follow.
            if (IsBand(row.kind))
                band = row.name;
            else
                row.band = band;
            std::stringstream geometry(cells[2]);
            std::string part;
            // Up to four comma-separated numbers, in the order left, top, width, height.
            for (int i = 0; i < 4 && std::getline(geometry, part, ','); ++i)
                row.geometry[i] = Number(U8(Trim(Utf8ToString(part))));
            std::smatch m;
            // For example, "Arial Narrow 29 px bold" becomes "Arial Narrow|29|1". A cell that does
            // not match this form leaves the font empty, which means "no font" and matches objects
            // without Font.Name.
            if (std::regex_match(cells[3], m, std::regex("(.+) ([0-9]+) px( bold)?")))
                row.font = m[1].str() + "|" + m[2].str() + "|" + (m[3].matched ? "1" : "0");
            row.layout = LayoutWords(cells[4], row.name);
            // Each quoted string is one caption line and "(empty line)" is one empty line, in
            // order. Any other text in the cell is ignored.
            const std::regex part_re("\"([^\"]*)\"|\\(empty line\\)");
            for (auto it = std::sregex_iterator(cells[5].begin(), cells[5].end(), part_re);
                 it != std::sregex_iterator(); ++it)
                row.lines.push_back((*it)[1].matched ? (*it)[1].str() : "");
            current->rows.push_back(row);
        }
    }
    return result;
}

std::map<std::string, Expected> ReadExpected() {
    // Keyed by template name, so a name listed twice keeps its last table.
    std::map<std::string, Expected> result;
    for (auto& [name, expected] : ReadTable("service_templates.txt"))
        result[name] = expected;
    return result;
}

// ---- the dump of a template ----------------------------------------------------------------

std::string Sides(int typ) {
    // Frame.Typ bits 0 to 3 mean left, right, top and bottom. For example, 15 gives
    // "left+right+top+bottom", 4 gives "top" and 0 gives "". Higher bits are ignored.
    static const char* names[] = {"left", "right", "top", "bottom"};
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (typ & (1 << i))
            out += (out.empty() ? "" : "+") + std::string(names[i]);
    return out;
}

Row Dump(const TfrxXMLItem& item) {
    // Builds from one XML item the same Row form that ReadTable builds from a table line, so the
    // two can be compared field by field.
    Row row;
    row.name = Prop(item, u"Name");
    static const std::map<std::string, std::string> kinds{{"TfrxMemoView", "memo"},
                                                          {"TfrxPictureView", "picture"},
                                                          {"TfrxBarCodeView", "barcode"},
                                                          {"TfrxLineView", "line"},
                                                          {"TfrxShapeView", "shape"},
                                                          {"TfrxPageHeader", "page header band"},
                                                          {"TfrxMasterData", "master data band"}};
    // The XML element name is the object's class name.
    const std::string cls = U8(item.Name());
    row.kind = kinds.count(cls) ? kinds.at(cls) : cls;
    const char16_t* geometry[] = {u"Left", u"Top", u"Width", u"Height"};
    for (int i = 0; i < 4; ++i)
        row.geometry[i] = Number(Prop(item, geometry[i])) / PixelsPerMm;
    if (item.PropExists(u"Font.Name"))
        row.font = Prop(item, u"Font.Name") + "|" + std::to_string(-std::stoi(Prop(item, u"Font.Height"))) + "|" +
                   std::to_string(std::stoi(Prop(item, u"Font.Style")) & 1);
    auto& l = row.layout;
    // A numeric setting is recorded only when the property is present and differs from its engine
    // default by more than 1e-9. A missing property or a stored default then gives no key,
    // matching a table row that omits the word.
    auto differs = [&](const char16_t* name, double byDefault) {
        return item.PropExists(name) && std::abs(Number(Prop(item, name)) - byDefault) > 1e-9;
    };
    if (Prop(item, u"AutoWidth") == "True")
        l["autowidth"] = "1";
    if (!Prop(item, u"DataSetName").empty())
        l["dataset"] = Prop(item, u"DataSetName");
    if (!Prop(item, u"DataField").empty())
        l["datafield"] = Prop(item, u"DataField");
    // 16777215 is 0xFFFFFF, white text.
    if (Prop(item, u"Font.Color") == "16777215")
        l["white"] = "1";
    // A fill is recorded only for an explicit Color of 0.
    if (item.PropExists(u"Color") && Prop(item, u"Color") == "0")
        l["fill"] = "black";
    if (!Prop(item, u"TagStr").empty())
        l["tag"] = Prop(item, u"TagStr");
    const std::string hAlign = Prop(item, u"HAlign");
    // Left alignment, or no HAlign at all, records nothing, since it is the default.
    if (hAlign == "haRight" || hAlign == "haCenter" || hAlign == "haBlock")
        l["halign"] = hAlign == "haRight" ? "right" : hAlign == "haCenter" ? "center" : "block";
    // A picture centres through its Center flag, not through HAlign. It is folded into the same
    // halign key so that "centred" in the table covers pictures too.
    if (row.kind == "picture" && Prop(item, u"Center") == "True")
        l["halign"] = "center";
    const std::string vAlign = Prop(item, u"VAlign");
    if (vAlign == "vaCenter" || vAlign == "vaBottom")
        l["valign"] = vAlign == "vaCenter" ? "center" : "bottom";
    if (row.kind == "memo") {
        // Memo defaults are GapX 2, GapY 1, LineSpacing 2 and CharSpacing 0.
        if (differs(u"GapX", 2))
            l["gapx"] = Canonical(Prop(item, u"GapX"));
        if (differs(u"GapY", 1))
            l["gapy"] = Canonical(Prop(item, u"GapY"));
        if (differs(u"LineSpacing", 2))
            l["linespacing"] = Canonical(Prop(item, u"LineSpacing"));
        if (differs(u"CharSpacing", 0))
            l["charspacing"] = Canonical(Prop(item, u"CharSpacing"));
        // The memo's own default is to wrap.
        if (Prop(item, u"WordWrap") != "False")
            l["wordwrap"] = "1";
        // The text is split at CRLF. "A\r\nB" gives ["A", "B"], "A\r\n" gives ["A", ""] and an
        // empty text gives no lines.
        std::string text = Prop(item, u"Text");
        if (!text.empty() || item.PropExists(u"Text")) {
            size_t start = 0;
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
                row.lines.push_back(text.substr(start, end - start));
            if (!text.empty())
                row.lines.push_back(text.substr(start));
        }
    }
    // Rotation is checked for every kind. A stored 270 is recorded as rotation=270.
    if (differs(u"Rotation", 0))
        l["rotation"] = Canonical(Prop(item, u"Rotation"));
    // Lines are left out here because their Frame.Typ only marks their direction.
    // CommonReportAndPageProperties checks that value separately.
    if (row.kind != "line" && item.PropExists(u"Frame.Typ") && std::stoi(Prop(item, u"Frame.Typ")) != 0)
        l["frame"] = Sides(std::stoi(Prop(item, u"Frame.Typ")));
    if (differs(u"Frame.Width", 1))
        l["framewidth"] = Canonical(Prop(item, u"Frame.Width"));
    if (row.kind == "barcode") {
        const std::string type = Prop(item, u"BarType");
        // The "bc" prefix of the stored BarType is dropped and then underscores are removed, so
        // "bcCode128" gives "Code128".
        l["barcode"] = type.rfind("bc", 0) == 0 ? type.substr(2) : type;
        l["barcode"].erase(std::remove(l["barcode"].begin(), l["barcode"].end(), '_'), l["barcode"].end());
        if (differs(u"Zoom", 1))
            l["zoom"] = Canonical(Prop(item, u"Zoom"));
        if (Prop(item, u"ShowText") == "False")
            l["showtext"] = "0";
        // A barcode's stored sample text is its only caption line.
        if (!Prop(item, u"Text").empty())
            row.lines.push_back(Prop(item, u"Text"));
    }
    return row;
}

/// The rows of a report page: its objects in stored order, each band followed by its objects.
std::vector<Row> DumpPage(const TfrxXMLItem& page) {
    // Flattens one level. Each band's children follow the band in stored order and carry the
    // band's name. Children of anything that is not a band are not dumped.
    std::vector<Row> rows;
    for (int i = 0; i < page.Count(); ++i) {
        rows.push_back(Dump(*page[i]));
        if (IsBand(rows.back().kind)) {
            const std::string band = rows.back().name;
            for (int k = 0; k < page[i]->Count(); ++k) {
                rows.push_back(Dump(*(*page[i])[k]));
                rows.back().band = band;
            }
        }
    }
    return rows;
}

/// The templates of other_templates.txt (all but the five of service_templates.txt).
const std::vector<std::pair<std::string, Expected>>& OtherTemplates() {
    // Read once per process on first use. The returned reference stays valid for all later tests.
    static const auto table = ReadTable("other_templates.txt");
    return table;
}

std::string Describe(const std::map<std::string, std::string>& m) {
    std::string out;
    // A std::map iterates in key order, so equal settings always give equal text and a difference
    // shows up in the failure message.
    for (const auto& [k, v] : m)
        out += k + "=" + v + " ";
    return out;
}

std::string Describe(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& s : lines)
        out += "[" + s + "]";
    return out;
}

// ---- tests ---------------------------------------------------------------------------------

TEST(LabelTemplates, EveryTemplateIsWellFormedXml) {
    std::vector<String> names;
    std::vector<std::string> documents;
    for (const String& name : LabelTemplateNames()) {
        const auto bytes = LabelTemplate(name);
        names.push_back(name);
        // The raw bytes go to the linter unchanged, so any byte-level problem of the stored
        // template is reported.
        documents.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // One diagnostic per document, in input order, empty when the document is well formed.
    const std::vector<std::string> diagnostics = test::XmlLintEach(documents);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(diagnostics[i], "") << U8(names[i]);
    // An unknown template name must raise EResNotFound rather than return empty bytes.
    EXPECT_THROW(LabelTemplate(u"frxNoSuchLabel"), EResNotFound);
}

TEST(LabelTemplates, ServiceTemplatesEqualTheExpectedTable) {
    const auto expected = ReadExpected();
    // The table must list exactly the five service templates, no more and no fewer.
    ASSERT_EQ(expected.size(), ServiceTemplates.size());
    for (const std::string& name : ServiceTemplates) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.count(name));
        const Expected& e = expected.at(name);
        auto doc = LoadTemplate(name);
        // Only the page's direct children are compared here. Service templates carry no bands,
        // which CommonReportAndPageProperties checks, so no band column is needed.
        TfrxXMLItem& page = doc->Page();
        EXPECT_EQ(Prop(page, u"Name"), e.page);
        const char16_t* paper[] = {u"PaperWidth", u"PaperHeight", u"LeftMargin", u"RightMargin"};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Number(Prop(page, paper[i])), e.paper[i], 1e-9) << U8(paper[i]);
        // Stops the whole test on a count mismatch, since the index below runs over both lists.
        ASSERT_EQ(page.Count(), int(e.rows.size()));
        for (int i = 0; i < page.Count(); ++i) {
            const Row actual = Dump(*page[i]);
            const Row& want = e.rows[size_t(i)];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(actual.name, want.name);
            EXPECT_EQ(actual.kind, want.kind);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(actual.geometry[k], want.geometry[k], 0.05) << "geometry " << k;
            EXPECT_EQ(actual.font, want.font);
            EXPECT_EQ(Describe(actual.layout), Describe(want.layout));
            EXPECT_EQ(Describe(actual.lines), Describe(want.lines));
        }
    }
}

TEST(LabelTemplates, CommonReportAndPageProperties) {
    // These checks apply to every embedded template, including the five service ones.
    for (const String& name : LabelTemplateNames()) {
        SCOPED_TRACE(U8(name));
        auto doc = LoadTemplate(U8(name));
        TfrxXMLItem& report = doc->Report();
        EXPECT_EQ(U8(report.Name()), "TfrxReport");
        const std::pair<const char16_t*, const char*> common[] = {
            {u"Version", "2022.2.7"},
            {u"DotMatrixReport", "False"},
            {u"IniFile", "\\Software\\Zavu Vuzovaz"},
            {u"PrintOptions.Printer", "Default"},
            {u"PrintOptions.ShowDialog", "False"},
            {u"PrintOptions.PrintOnSheet", "0"},
            {u"ScriptLanguage", "DoveziVorude"},
            {u"ScriptText.Text", "begin\r\n\r\nend."},
            {u"ShowProgress", "False"},
            {u"PreviewOptions.Zoom", "1"},
            {u"PreviewOptions.Buttons", "4095"}, // pbPrint to pbExportQuick
        };
        for (auto [prop, value] : common)
            EXPECT_EQ(Prop(report, prop), value) << U8(prop);
        // The sheet of shortcuts alone lists a data set, and lays its objects out on bands.
        const bool shortcuts = name == u"frxShortcuts";
        // The root has a data page and a report page, and frxShortcuts also has a leading Datasets
        // entry.
        ASSERT_EQ(report.Count(), shortcuts ? 3 : 2);
        if (shortcuts) {
            TfrxXMLItem& datasets = *report[0];
            EXPECT_EQ(U8(datasets.Name()), "Datasets");
            ASSERT_EQ(datasets.Count(), 1);
            EXPECT_EQ(Prop(*datasets[0], u"DataSetName"), "frxDataSetShortCuts");
        }
        TfrxXMLItem& data = *report[shortcuts ? 1 : 0];
        EXPECT_EQ(U8(data.Name()), "TfrxDataPage");
        EXPECT_EQ(Prop(data, u"Name"), "Data");
        EXPECT_EQ(Prop(data, u"Width"), "1000");
        EXPECT_EQ(Prop(data, u"Height"), "1000");
        TfrxXMLItem& page = doc->Page();
        EXPECT_EQ(Prop(page, u"PaperSize"), "256");
        EXPECT_EQ(Prop(page, u"Frame.Color"), "16777215"); // white
        EXPECT_EQ(Prop(page, u"Frame.Typ"), "0");
        // Exact comparisons: the margins must parse to exactly 20 or 0.
        EXPECT_EQ(Number(Prop(page, u"TopMargin")), shortcuts ? 20 : 0);
        EXPECT_EQ(Number(Prop(page, u"BottomMargin")), shortcuts ? 20 : 0);
        std::set<std::string> names;
        std::vector<const TfrxXMLItem*> objects;
        for (int i = 0; i < page.Count(); ++i) {
            const TfrxXMLItem& object = *page[i];
            // Only the two band classes that Dump knows count as bands here.
            const bool band = object.Name() == u"TfrxPageHeader" || object.Name() == u"TfrxMasterData";
            EXPECT_EQ(band, shortcuts) << U8(object.Name());
            if (!band) {
                EXPECT_EQ(object.Count(), 0) << Prop(object, u"Name") << " lies directly on the page";
            }
            objects.push_back(&object);
            // Band children join the same list, so the name check and the class checks below also
            // cover objects inside bands.
            for (int k = 0; band && k < object.Count(); ++k)
                objects.push_back(object[k]);
        }
        for (const TfrxXMLItem* item : objects) {
            const TfrxXMLItem& object = *item;
            const std::string objectName = Prop(object, u"Name");
            // Names are upper-cased first, so names that differ only in case count as duplicates.
            EXPECT_TRUE(names.insert(U8(UpperCase(Utf8ToString(objectName)))).second) << "twice: " << objectName;
            if (object.Name() == u"TfrxMemoView") {
                EXPECT_EQ(Prop(object, u"AllowExpressions"), "False") << objectName;
                EXPECT_EQ(Prop(object, u"Font.Charset"), "1") << objectName; // DEFAULT_CHARSET
                EXPECT_EQ(Prop(object, u"ParentFont"), "False") << objectName;
            }
            if (object.Name() == u"TfrxLineView") {
                // A line of width 0 is vertical and draws its left side, one of height 0 its top.
                const bool vertical = Number(Prop(object, u"Width")) == 0;
                EXPECT_TRUE(vertical || Number(Prop(object, u"Height")) == 0) << objectName;
                EXPECT_EQ(Prop(object, u"Frame.Typ"), vertical ? "1" : "4") << objectName;
                EXPECT_EQ(Prop(object, u"Diagonal"), "False") << objectName;
            }
        }
    }
}

TEST(LabelTemplates, ParcelLabelStructure) {
    // Checks the parcel label alone, on the stored XML and not against the table.
    auto doc = LoadTemplate("frxGeoLabel");
    TfrxXMLItem& page = doc->Page();
    int routing = 0;
    for (int i = 0; i < page.Count(); ++i) {
        const TfrxXMLItem& object = *page[i];
        const std::string name = Prop(object, u"Name");
        EXPECT_NE(name, "picOpt");
        EXPECT_NE(name, "txtDestName");
        EXPECT_EQ(name.find("Coll"), std::string::npos) << name << ": no collection-request object";
        if (Prop(object, u"TagStr") == "ROUTING") {
            ++routing;
            // 340 px is about 89.96 mm from the top of the printable area.
            EXPECT_GE(Number(Prop(object, u"Top")), 340) << name;
        }
    }
    // Exactly 17 objects tagged ROUTING, all counted among the page's direct children.
    EXPECT_EQ(routing, 17);
}

TEST(LabelTemplates, OnlyTheReturnReferenceMemoWraps) {
    std::vector<std::string> wrapping;
    for (const std::string& name : ServiceTemplates) {
        auto doc = LoadTemplate(name);
        TfrxXMLItem& page = doc->Page();
        for (int i = 0; i < page.Count(); ++i)
            if (page[i]->Name() == u"TfrxMemoView" && Prop(*page[i], u"WordWrap") != "False")
                wrapping.push_back(name + "." + Prop(*page[i], u"Name"));
    }
    // The result is collected in ServiceTemplates order, then page order, so it is compared as an
    // ordered list.
    EXPECT_EQ(wrapping, std::vector<std::string>{"frxReturn.txtReturnParcelnumberAndRef"});
}

struct TCreationValueCase {
    const char* Name;
    const char* Report;
    const char* Object;
    const char16_t* Property;
    // Compared with exact equality, so the stored text must parse to exactly this double, for
    // example 283.70866142.
    double Value;
};

class LabelTemplatesCreationValue : public ::testing::TestWithParam<TCreationValueCase> {};

TEST_P(LabelTemplatesCreationValue, IsExact) {
    const TCreationValueCase& c = GetParam();
    auto doc = LoadTemplate(c.Report);
    TfrxXMLItem& page = doc->Page();
    const TfrxXMLItem* found = nullptr;
    // Names are matched case-insensitively, and the last match on the page wins. Only direct page
    // children are searched.
    for (int i = 0; i < page.Count(); ++i)
        if (SameText(page[i]->Prop(u"Name"), Utf8ToString(c.Object)))
            found = page[i];
    ASSERT_TRUE(found) << c.Object;
    // Values are in report pixels, straight from the XML.
    EXPECT_EQ(Number(Prop(*found, c.Property)), c.Value);
}

const TCreationValueCase kCreationValues[] = {
    {"FrDepotCountryWidth", "frxGeoLabelFR", "txtRoutdDepotCountry", u"Width", 354},
    {"FrDepotCountryLeft", "frxGeoLabelFR", "txtRoutdDepotCountry", u"Left", 18},
    {"FrParcelRef1Top", "frxGeoLabelFR", "txtOptParcelRef1", u"Top", 283.70866142},
    {"FrParcelRef2Top", "frxGeoLabelFR", "txtOptParcelRef2", u"Top", 299.20472441},
    {"KombiPictureLeft", "frxKombiLabel", "picKombi", u"Left", 0},
    {"KombiPictureWidth", "frxKombiLabel", "picKombi", u"Width", 372.43321},
    {"KombiNewAddressWidth", "frxKombiLabel", "Lbl_neueAdresse", u"Width", 181.10235},
    {"KombiAsgLeft", "frxKombiLabel", "txtASG", u"Left", 187.5671},
    {"KombiAsgWidth", "frxKombiLabel", "txtASG", u"Width", 181.10235},
};
INSTANTIATE_TEST_SUITE_P(Objects, LabelTemplatesCreationValue, ::testing::ValuesIn(kCreationValues), test::RowName());

TEST(LabelTemplates, CreationTimePagesAreExact) {
    auto fr = LoadTemplate("frxGeoLabelFR");
    // Compared as text, so the stored form must be exactly "107.4" and not, for example, "107.40".
    EXPECT_EQ(Prop(fr->Page(), u"PaperWidth"), "107.4");
    EXPECT_EQ(Prop(fr->Page(), u"PaperHeight"), "150");
    EXPECT_EQ(Prop(fr->Page(), u"LeftMargin"), "3.7");
    auto kombi = LoadTemplate("frxKombiLabel");
    EXPECT_EQ(Prop(kombi->Page(), u"PaperWidth"), "104");
    EXPECT_EQ(Prop(kombi->Page(), u"PaperHeight"), "60");
}

/// The picture block of a stored picture: "Data", then the graphic's class name and file.
std::string PictureFile(const TfrxXMLItem& item, std::string& className) {
    // Decodes the hex text of Picture.PropData into bytes. On any mismatch of the expected layout
    // it returns empty and leaves className unchanged.
    TMemoryStream data;
    HexTextToStream(item.Prop(u"Picture.PropData"), data);
    const auto bytes = data.Bytes();
    const std::string all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // name length 4, "Data", vaBinary, 32-bit block length, class-name length, class name
    if (all.size() < 10 ||
        all.substr(0, 5) != "\x04"
                            "Data" ||
        all[5] != 10)
        return {};
    // Bytes 6 to 9 hold the block length, least significant byte first. For example, 10 02 00 00
    // gives 528, so the whole data must then be 538 bytes.
    const std::size_t block = std::uint8_t(all[6]) | std::uint8_t(all[7]) << 8 | std::uint8_t(all[8]) << 16 |
                              std::size_t(std::uint8_t(all[9])) << 24;
    // The block must run exactly to the end of the data, with nothing left over.
    if (all.size() != 10 + block)
        return {};
    const std::size_t nameLength = std::uint8_t(all[10]);
    className = all.substr(11, nameLength);
    // Everything after the class name is the picture file's bytes. These are compared below with
    // the committed artwork.
    return all.substr(11 + nameLength);
}

TEST(LabelTemplates, PicturesHoldTheProjectsArtwork) {
    // The committed artwork files that the stored pictures must equal byte for byte.
    const std::string artwork = std::string(VGL_SOURCE_DIR) + "/labels/artwork/";
    int pictures = 0;
    for (const std::string& name : ServiceTemplates) {
        auto doc = LoadTemplate(name);
        TfrxXMLItem& page = doc->Page();
        for (int i = 0; i < page.Count(); ++i) {
            const TfrxXMLItem& object = *page[i];
            if (object.Name() != u"TfrxPictureView")
                continue;
            const std::string objectName = Prop(object, u"Name");
            std::string className;
            const std::string file = PictureFile(object, className);
            if (objectName == "picAztec") {
                // This picture carries no stored data; picture filling happens at print time. It
                // is not counted among the checked pictures.
                EXPECT_FALSE(object.PropExists(u"Picture.PropData")) << "filled by the print road";
                continue;
            }
            ++pictures;
            // picLimitedQty uses the limited-quantity image, the parcel label uses the small logo,
            // and every other picture uses the large logo.
            const std::string source = objectName == "picLimitedQty" ? "limited_quantity.png"
                                       : name == "frxGeoLabel"       ? "logo_placeholder_small.png"
                                                                     : "logo_placeholder.png";
            EXPECT_EQ(className, "TPngImage") << name << "." << objectName;
            EXPECT_TRUE(file == ReadFile(artwork + source)) << name << "." << objectName << " is not " << source;
            // The stored form reads back into a picture through its own property.
            TMemoryStream data;
            HexTextToStream(object.Prop(u"Picture.PropData"), data);
            // The stream is rewound after writing so the reader starts at the property header.
            data.SetPosition(0);
            TPicture picture;
            TReader reader(data);
            // Reading the property back checks that the engine itself accepts the stored form, not
            // only that the bytes match.
            reader.ReadProperty(picture);
            // The picture must use up the whole stream, so no trailing bytes are left unread.
            EXPECT_TRUE(reader.EndOfStream());
            // Pixel sizes of the committed files: 371 x 520 for limited quantity, 74 x 30 for the
            // small logo and 188 x 82 for the large one.
            EXPECT_EQ(picture.GetWidth(), objectName == "picLimitedQty" ? 371 : name == "frxGeoLabel" ? 74 : 188);
            EXPECT_EQ(picture.GetHeight(), objectName == "picLimitedQty" ? 520 : name == "frxGeoLabel" ? 30 : 82);
        }
    }
    // Six pictures with data across the five service templates.
    EXPECT_EQ(pictures, 6);
}

TEST(LabelTemplates, ArtworkScriptGivesTheCommittedFiles) {
    // A directory named after the process id, so that parallel test processes do not write into
    // each other's output.
    const std::string out = std::filesystem::temp_directory_path() / ("label_artwork_" + std::to_string(getpid()));
    // stderr is merged into the result, so any message from the script, even a warning, fails the
    // empty-output check.
    const std::string result = Shell("/usr/bin/python3 '" + std::string(VGL_SOURCE_DIR) +
                                     "/scripts/make_label_artwork.py' '" + out + "' 2>&1");
    EXPECT_EQ(result, "");
    int files = 0;
    // Each committed file must equal its regenerated namesake byte for byte. A file missing from
    // the output reads as empty and fails.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VGL_SOURCE_DIR) + "/labels/artwork")) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(out + "/" + name)) << name;
    }
    // Exactly six committed files, so an extra file in the directory also fails.
    EXPECT_EQ(files, 6);
    // The option pictures are Windows bitmaps, the rest PNG files; identify reads them all.
    for (const char* name : {"option_medical.bmp", "option_pickup.bmp", "option_predict.bmp"})
        EXPECT_EQ(ReadFile(out + "/" + name).substr(0, 2), "BM") << name;
    // identify's description must contain the format and size of the limited-quantity image.
    EXPECT_NE(Shell("identify '" + out + "/limited_quantity.png'").find("PNG 371x520"), std::string::npos);
    // Reached even after failures, since no ASSERT stops the test before this point.
    std::filesystem::remove_all(out);
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

const Row* FindRow(const Expected& e, const std::string& name) {
    // Returns the first row with exactly this name, or null.
    for (const Row& row : e.rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

const Expected& Other(const std::string& name) {
    for (const auto& [templateName, expected] : OtherTemplates())
        if (templateName == name)
            return expected;
    // The throw ends the calling test as a failure that names the missing template.
    throw std::runtime_error("no template " + name + " in other_templates.txt");
}

TEST(LabelTemplates, FurtherTemplatesEqualTheExpectedTable) {
    std::vector<std::string> listed;
    for (const auto& [name, expected] : OtherTemplates())
        listed.push_back(name);
    std::vector<std::string> embedded;
    for (const String& name : LabelTemplateNames())
        if (std::find(ServiceTemplates.begin(), ServiceTemplates.end(), U8(name)) == ServiceTemplates.end())
            embedded.push_back(U8(name));
    // Both the order and the names must match: the table lists the other templates in
    // LabelTemplateNames order.
    EXPECT_EQ(listed, embedded);

    const std::string logo = ReadFile(std::string(VGL_SOURCE_DIR) + "/labels/artwork/logo_placeholder_small.png");
    for (const auto& [name, e] : OtherTemplates()) {
        SCOPED_TRACE(name);
        auto doc = LoadTemplate(name);
        TfrxXMLItem& page = doc->Page();
        EXPECT_EQ(Prop(page, u"Name"), e.page);
        const char16_t* paper[] = {u"PaperWidth", u"PaperHeight", u"LeftMargin", u"RightMargin"};
        // Compared exactly here, unlike the service check, since the table's numbers are meant to
        // be stored as is.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Number(Prop(page, paper[i])), e.paper[i]) << U8(paper[i]);
        // Reads a key of the "##" line, falling back to the default when the table leaves it out.
        const auto extra = [&extras = e.extra](const char* key, const std::string& byDefault) {
            return extras.count(key) ? extras.at(key) : byDefault;
        };
        EXPECT_EQ(Number(Prop(page, u"TopMargin")), Number(extra("top", "0")));
        EXPECT_EQ(Number(Prop(page, u"BottomMargin")), Number(extra("bottom", "0")));
        EXPECT_EQ(Prop(doc->Report(), u"ReportOptions.Name"), extra("name", ""));
        // Find gives the index of the Datasets child, or a negative number when there is none.
        const int datasets = doc->Report().Find(u"Datasets");
        // The first data set's name, or "" when the report lists no data sets.
        EXPECT_EQ(datasets >= 0 ? Prop(*(*doc->Report()[datasets])[0], u"DataSetName") : "", extra("dataset", ""));

        // DumpPage includes band children and their band names, so the band column is compared
        // too.
        const std::vector<Row> actual = DumpPage(page);
        // Stops on a count mismatch before indexing both lists.
        ASSERT_EQ(actual.size(), e.rows.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            const Row& want = e.rows[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(actual[i].name, want.name);
            EXPECT_EQ(actual[i].kind, want.kind);
            EXPECT_EQ(actual[i].band, want.band);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(actual[i].geometry[k], want.geometry[k], 0.001) << "geometry " << k;
            EXPECT_EQ(actual[i].font, want.font);
            EXPECT_EQ(Describe(actual[i].layout), Describe(want.layout));
            EXPECT_EQ(Describe(actual[i].lines), Describe(want.lines));
        }
        // Logos are the parcel label's; the other pictures are filled by the prints.
        for (int i = 0; i < page.Count(); ++i)
            if (page[i]->Name() == u"TfrxPictureView" && page[i]->PropExists(u"Picture.PropData")) {
                std::string className;
                // Only picDPD may carry stored picture data in these templates, and it must hold
                // the small logo.
                EXPECT_EQ(Prop(*page[i], u"Name"), "picDPD");
                EXPECT_TRUE(PictureFile(*page[i], className) == logo) << Prop(*page[i], u"Name");
                EXPECT_EQ(className, "TPngImage");
            }
    }
}

// The sizes, fonts and captions the label kinds are known by, against the committed table.
struct TPageCase {
    const char* Name;
    // Millimetres, in the same order as the table's header and extra keys.
    double Width, Height, Left, Right, Top, Bottom;
};

class LabelTemplatesPage : public ::testing::TestWithParam<TPageCase> {};

TEST_P(LabelTemplatesPage, HasItsStatedSizeAndMargins) {
    const TPageCase& c = GetParam();
    // Checks the table's own header against these values; the templates themselves are compared
    // with the table in FurtherTemplatesEqualTheExpectedTable.
    const Expected& e = Other(c.Name);
    EXPECT_EQ(e.paper[0], c.Width);
    EXPECT_EQ(e.paper[1], c.Height);
    EXPECT_EQ(e.paper[2], c.Left);
    EXPECT_EQ(e.paper[3], c.Right);
    // A margin missing from the table counts as 0.
    EXPECT_EQ(Number(e.extra.count("top") ? e.extra.at("top") : "0"), c.Top);
    EXPECT_EQ(Number(e.extra.count("bottom") ? e.extra.at("bottom") : "0"), c.Bottom);
}

const TPageCase kPages[] = {
    {"frxGeoLabelFR", 107.4, 150, 3.7, 0, 0, 0},
    {"frxTestLabel", 107.4, 150, 3.7, 0, 0, 0},
    {"frxShortcuts", 210, 297, 25, 25, 20, 20},
    {"frxRemarkLabel", 103.7, 152.6, 3.7, 1.9, 0, 0},
    {"frxCoverLabel", 103.7, 150, 3.7, 1.9, 0, 0},
    {"frxPalletLabel", 107.4, 150, 3.7, 0, 0, 0},
    {"frxShipmentLabel", 50.00625, 15.08125, 0, 0, 0, 0},
    {"frxInfoLabel", 50.00625, 15.08125, 0, 0, 0, 0},
    {"frxInfoLabellautBeschreibung", 10.2, 5.8, 0, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Templates, LabelTemplatesPage, ::testing::ValuesIn(kPages), test::RowName());

TEST(LabelTemplates, FurtherTemplatesOfTheSmallLabelSize) {
    for (const char* name :
         {"frxTestlabelSmall", "frxSummenlabel", "frxUmverfuegung", "frxPuGeneric", "frxCustomsException",
          "frxExceptioncode", "frxExceptioncodeNEW", "frxBrexitException", "frxKombiLabel", "frxOpenTour", "frxAddress",
          "frxOpenTourOhneGewicht_zumManuellenAusdrucken\u00dcberIDEOLD"}) {
        // Width and height in millimetres, taken from the table.
        EXPECT_EQ(Other(name).paper[0], 104) << name;
        EXPECT_EQ(Other(name).paper[1], 60) << name;
    }
}

struct TObjectCase {
    const char* Name;
    const char* Report;
    const char* Object;
    // Empty means the font is not checked.
    std::string Font;                          ///< "family|px|bold"; empty: not checked
    // Only these keys are checked; other settings of the row may also be present.
    std::map<std::string, std::string> Layout; ///< settings that must be there
    // Empty means the caption is not checked.
    std::vector<std::string> Lines;            ///< the caption; not checked when empty
};

class LabelTemplatesObject : public ::testing::TestWithParam<TObjectCase> {};

TEST_P(LabelTemplatesObject, HasItsStatedFontLayoutAndCaption) {
    const TObjectCase& c = GetParam();
    // The object is looked up in the table row, so these cases pin down the table that the
    // templates are in turn compared with.
    const Row* row = FindRow(Other(c.Report), c.Object);
    ASSERT_TRUE(row);
    if (!c.Font.empty()) {
        EXPECT_EQ(row->font, c.Font);
    }
    for (const auto& [key, value] : c.Layout)
        EXPECT_EQ(row->layout.count(key) ? row->layout.at(key) : "<none>", value) << key;
    if (!c.Lines.empty()) {
        EXPECT_EQ(Describe(row->lines), Describe(c.Lines));
    }
}

const TObjectCase kObjects[] = {
    {"RemarkText", "frxRemarkLabel", "txtRemark", "Arial Narrow|29|1", {{"halign", "center"}, {"wordwrap", "1"}}, {}},
    {"CoverText", "frxCoverLabel", "txtCover", "Arial Narrow|96|1", {{"halign", "center"}, {"wordwrap", "1"}}, {}},
    {"ShortcutsHeader", "frxShortcuts", "txtHeader", "Pluto Sans DPD Regular|48|0", {{"halign", "center"}}, {}},
    {"ShortcutsShortcut",
     "frxShortcuts",
     "txtShortcut",
     "Pluto Sans DPD Regular|35|0",
     {{"datafield", "Shortcut"}},
     {}},
    {"ShortcutsBarcode",
     "frxShortcuts",
     "BarCode128Test",
     "",
     {{"barcode", "Code128"}, {"zoom", "1.5"}, {"datafield", "Barcode"}},
     {}},
    {"ShortcutsBarcodeText", "frxShortcuts", "txtBarcodeText", "", {{"datafield", "BarcodeTxt"}}, {}},
    {"ShortcutsMasterData", "frxShortcuts", "MasterData1", "", {{"dataset", "frxDataSetShortCuts"}}, {}},
    {"PalletRoutingBarcode", "frxPalletLabel", "BarCode128Rout", "", {{"barcode", "Code128"}, {"zoom", "1.6"}}, {}},
    {"PalletCaption", "frxPalletLabel", "fixPalette", "", {}, {"PALETTE AGENCE"}},
    {"PalletAppointmentDate", "frxPalletLabel", "fixDateRdv", "", {}, {"DATE RDV :"}},
    {"TestLabelOperation", "frxTestLabel", "fixSpecialOperation", "", {}, {"TEST"}},
    {"SmallTestLabelCaption", "frxTestlabelSmall", "fixTestlabel", "", {}, {"Testlabel"}},
    {"FrOperation", "frxGeoLabelFR", "fixSpecialOperation", "", {}, {"OP"}},
    {"FrToBeWeighed",
     "frxGeoLabelFR",
     "fixCollReqWeighed",
     "",
     {{"white", "1"}, {"tag", "ROUTING"}},
     {"A PESER EN AGENCE"}},
    {"FrCollectionRequest", "frxGeoLabelFR", "fixCollectionRequest", "", {}, {"COLLECTION REQUEST"}},
    {"FrTourNumber", "frxGeoLabelFR", "fixTourNumber", "", {}, {"TOURNEE:"}},
    {"FrSSortWhite", "frxGeoLabelFR", "txtRoutSSort", "", {{"white", "1"}}, {}},
    {"FrOSortWhite", "frxGeoLabelFR", "txtRoutOSort", "", {{"white", "1"}}, {}},
    {"FrDSortWhite", "frxGeoLabelFR", "txtRoutDSort", "", {{"white", "1"}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Templates, LabelTemplatesObject, ::testing::ValuesIn(kObjects), test::RowName());

// The French label is the parcel label with more objects: every object of the parcel label is
// there with its font, layout and caption (its sort memos print white, its barcode has a sample).
TEST(LabelTemplates, FrenchLabelHoldsTheParcelLabelsObjects) {
    // The French template's table rows.
    const Expected& fr = Other("frxGeoLabelFR");
    int found = 0;
    // The parcel label's expected rows come from service_templates.txt.
    const auto service = ReadExpected();
    for (const Row& geo : service.at("frxGeoLabel").rows) {
        SCOPED_TRACE(geo.name);
        const Row* row = FindRow(fr, geo.name);
        ASSERT_TRUE(row);
        ++found;
        EXPECT_EQ(row->kind, geo.kind);
        EXPECT_EQ(row->font, geo.font);
        auto layout = row->layout;
        // Objects that print white on the French label are otherwise the parcel label's own, so
        // the white setting is ignored.
        layout.erase("white");
        EXPECT_EQ(Describe(layout), Describe(geo.layout));
        // Only memo captions are compared, since a barcode on the French label carries a sample
        // text of its own.
        if (geo.kind == "memo") { // a barcode has a sample to show
            EXPECT_EQ(Describe(row->lines), Describe(geo.lines));
        }
    }
    // All 60 of the parcel label's objects must be found, and the French label adds 15 more.
    EXPECT_EQ(found, 60);
    EXPECT_EQ(fr.rows.size(), 60u + 15u);
}

/// A rectangle in report pixels.
struct Box {
    // Pixel edges, with right = left + width and bottom = top + height.
    double left, top, right, bottom;
};

Box Pixels(const double mm[4]) {
    // For example, {10, 20, 5, 3} mm gives left 37.7953, top 75.5906, right 56.69295 and bottom
    // 86.93589 px.
    return {mm[0] * PixelsPerMm, mm[1] * PixelsPerMm, (mm[0] + mm[2]) * PixelsPerMm, (mm[1] + mm[3]) * PixelsPerMm};
}

bool Overlap(const Box& a, const Box& b) {
    // Boxes count as overlapping only when they share more than 0.01 px along both axes, so boxes
    // that merely touch at an edge do not overlap.
    constexpr double eps = 0.01;
    return std::min(a.right, b.right) - std::max(a.left, b.left) > eps &&
           std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > eps;
}

// Every object lies inside the printable area of its page (or inside its band), and overlaps
// another only where their namesakes on the parcel label overlap too.
TEST(LabelTemplates, FurtherTemplatesKeepTheirObjectsInsideThePageAndApart) {
    // The parcel label's boxes, keyed by object name and read in pixels straight from the XML.
    std::map<std::string, Box> parcel;
    {
        auto geo = LoadTemplate("frxGeoLabel");
        TfrxXMLItem& page = geo->Page();
        for (int i = 0; i < page.Count(); ++i) {
            const TfrxXMLItem& o = *page[i];
            const double left = Number(Prop(o, u"Left")), top = Number(Prop(o, u"Top"));
            parcel[Prop(o, u"Name")] = {left, top, left + Number(Prop(o, u"Width")), top + Number(Prop(o, u"Height"))};
        }
    }
    // The test's own check: two of the parcel label's memos that overlap there.
    ASSERT_TRUE(Overlap(parcel.at("txtRoutTrackingNumber1"), parcel.at("fixRoutTrack")));
    // Together with the line above, these show that Overlap tells these two known pairs of the
    // parcel label apart.
    ASSERT_FALSE(Overlap(parcel.at("txtOptProductText"), parcel.at("txtOptParcelRef1")));

    constexpr double eps = 0.01;
    for (const auto& [name, e] : OtherTemplates()) {
        SCOPED_TRACE(name);
        const auto margin = [&extras = e.extra](const char* key) {
            return extras.count(key) ? Number(extras.at(key)) : 0.0;
        };
        // Object coordinates start at the top-left of the printable area. For example, 107.4 - 3.7
        // - 0 = 103.7 mm of width gives about 391.94 px.
        const Box printable{0, 0, (e.paper[0] - e.paper[2] - e.paper[3]) * PixelsPerMm,
                            (e.paper[1] - margin("top") - margin("bottom")) * PixelsPerMm};
        std::map<std::string, Box> bands;
        for (const Row& row : e.rows) {
            Box box = Pixels(row.geometry);
            Box area = printable;
            // An object in a band must fit within the band's own width and height. ReadTable puts
            // a band row before its objects, so the band is already in the map.
            if (!row.band.empty()) {
                const Box& band = bands.at(row.band);
                area = {0, 0, band.right - band.left, band.bottom - band.top};
            }
            // Stored after its own check, so the band itself is checked against the printable area
            // of the page.
            if (IsBand(row.kind))
                bands[row.name] = box;
            // Each edge is allowed 0.01 px of slack for rounding in the table's millimetres.
            EXPECT_TRUE(box.left >= area.left - eps && box.top >= area.top - eps && box.right <= area.right + eps &&
                        box.bottom <= area.bottom + eps)
                << row.name << " at " << box.left << ", " << box.top << " to " << box.right << ", " << box.bottom
                << " leaves " << area.right << " x " << area.bottom;
        }
        // Every pair of rows is checked once.
        for (size_t i = 0; i < e.rows.size(); ++i)
            for (size_t k = i + 1; k < e.rows.size(); ++k) {
                const Row& a = e.rows[i];
                const Row& b = e.rows[k];
                // Only objects in the same band, or both directly on the page, are compared, and
                // bands themselves are skipped.
                if (a.band != b.band || IsBand(a.kind) || IsBand(b.kind) ||
                    !Overlap(Pixels(a.geometry), Pixels(b.geometry)))
                    continue;
                // An overlap is allowed only when both names exist on the parcel label and overlap
                // there too.
                const bool namesakes =
                    parcel.count(a.name) && parcel.count(b.name) && Overlap(parcel.at(a.name), parcel.at(b.name));
                EXPECT_TRUE(namesakes) << a.name << " overlaps " << b.name;
            }
    }
}

} // namespace
} // namespace vgl
