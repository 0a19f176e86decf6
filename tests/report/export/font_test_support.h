#pragma once
// Shared by the export tests: font files from disk, a builder of small TrueType files, and the
// fontTools check of a subset.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace vgl::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string LabelFontPath(bool bold = false) {
    return std::string(VGL_SOURCE_DIR) + "/platform/graphics/fonts/LiberationSansNarrow-" +
           (bold ? "Bold" : "Regular") + ".ttf";
}

inline std::string DataPath(const std::string& name) {
    return std::string(VGL_TEST_DATA_DIR) + "/" + name;
}

/// DejaVu Sans, which scripts/setup.sh installs: a test that reads it fails naming the package
/// where it is missing.
inline std::string DejaVuPath() {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::is_regular_file(path))
        ADD_FAILURE() << path << " is missing: scripts/setup.sh installs it with fonts-dejavu-core";
    return path;
}

/// Liberation Sans, which scripts/setup.sh installs: as DejaVuPath.
inline std::string LiberationSansPath() {
    const std::string path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    if (!std::filesystem::is_regular_file(path))
        ADD_FAILURE() << path << " is missing: scripts/setup.sh installs it with fonts-liberation";
    return path;
}

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

/// Assembles a TrueType file from its tables (tag → bytes); the directory is sorted by tag and
/// every table starts on a 4-byte boundary.
inline Bytes BuildFont(const std::map<std::string, Bytes>& tables) {
    Bytes out;
    Put32(out, 0x00010000);
    Put16(out, unsigned(tables.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    Bytes data;
    for (const auto& [tag, bytes] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            std::uint32_t w = 0;
            for (std::size_t k = 0; k < 4; ++k)
                w = (w << 8) | (i + k < bytes.size() ? bytes[i + k] : 0);
            sum += w;
        }
        Put32(out, sum);
        Put32(out, offset + std::uint32_t(data.size()));
        Put32(out, std::uint32_t(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
        data.resize((data.size() + 3) / 4 * 4, 0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

/// The tables of a minimal face: `glyphs` glyphs of the given glyf records (short loca),
/// unitsPerEm 1000, hmtx advances 100, 200, ... for the first `metrics` glyphs.
inline std::map<std::string, Bytes> MinimalTables(const std::vector<Bytes>& glyphs, int metrics, int locaFormat = 0) {
    std::map<std::string, Bytes> t;
    Bytes head;
    Put32(head, 0x00010000);
    Put32(head, 0x00010000);
    Put32(head, 0);
    Put32(head, 0x5F0F3CF5);
    Put16(head, 0);
    Put16(head, 1000);
    head.resize(50, 0);
    Put16(head, unsigned(locaFormat));
    Put16(head, 0);
    t["head"] = head;
    Bytes hhea;
    Put32(hhea, 0x00010000);
    hhea.resize(34, 0);
    Put16(hhea, unsigned(metrics));
    t["hhea"] = hhea;
    Bytes maxp;
    Put32(maxp, 0x00005000);
    Put16(maxp, unsigned(glyphs.size()));
    t["maxp"] = maxp;
    Bytes hmtx;
    for (int i = 0; i < metrics; ++i) {
        Put16(hmtx, unsigned(100 * (i + 1)));
        Put16(hmtx, 0);
    }
    t["hmtx"] = hmtx;
    Bytes glyf, loca;
    for (const Bytes& g : glyphs) {
        if (locaFormat == 0)
            Put16(loca, unsigned(glyf.size() / 2));
        else
            Put32(loca, std::uint32_t(glyf.size()));
        glyf.insert(glyf.end(), g.begin(), g.end());
        glyf.resize((glyf.size() + 1) / 2 * 2, 0);
    }
    if (locaFormat == 0)
        Put16(loca, unsigned(glyf.size() / 2));
    else
        Put32(loca, std::uint32_t(glyf.size()));
    t["glyf"] = glyf;
    t["loca"] = loca;
    return t;
}

/// A simple glyph record of `size` bytes (one contour; the rest is filler).
inline Bytes SimpleGlyph(std::size_t size) {
    Bytes g;
    Put16(g, 1);
    g.resize(size, 0x11);
    return g;
}

/// One subset to check against its source face: the source file, the face's index in it, the
/// subset's bytes and the glyph ids it keeps.
struct TSubsetCheck {
    std::string SourcePath;
    int Face = 0;
    Bytes Subset;
    std::vector<std::uint32_t> Kept;
};

/// Checks subsets against their sources with fontTools (data/check_subset.py), all in one python
/// run: for each, "OK\n" when sound, else its faults.
inline std::vector<std::string> CheckSubsets(const std::vector<TSubsetCheck>& checks) {
    std::vector<std::unique_ptr<TTempFile>> files;
    std::string command = "/usr/bin/python3 " + DataPath("check_subset.py");
    for (const TSubsetCheck& check : checks) {
        files.push_back(std::make_unique<TTempFile>(std::span<const std::uint8_t>(check.Subset), ".ttf"));
        std::string ids;
        for (std::uint32_t g : check.Kept)
            ids += (ids.empty() ? "" : ",") + std::to_string(g);
        command += " '" + check.SourcePath + "' " + std::to_string(check.Face) + " " + files.back()->Quoted() + " " +
                   (ids.empty() ? "''" : ids);
    }
    const std::string out = Shell(command + " 2>&1");
    // Each answer is its lines up to a line "--".
    std::vector<std::string> results;
    std::string current;
    std::istringstream lines(out);
    for (std::string line; results.size() < checks.size() && std::getline(lines, line);) {
        if (line == "--") {
            results.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    if (results.size() < checks.size()) // python's complaint, for each subset it did not answer
        results.resize(checks.size(), current.empty() ? out : current);
    return results;
}

/// Checks one subset against its source (CheckSubsets); "OK\n" when sound.
inline std::string CheckSubset(const std::string& sourcePath, int face, const Bytes& subset,
                               const std::vector<std::uint32_t>& kept) {
    return CheckSubsets({{sourcePath, face, subset, kept}}).front();
}

} // namespace vgl::test
