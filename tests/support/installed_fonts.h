#pragma once
// The machine's fonts as tests meet them. A machine prepared by scripts/setup.sh has the font
// packages it installs for drawing (its BUILD_PACKAGES), and whatever else its owner installed:
// a test that needs the setup's faces names the packages that are missing, and one that needs a
// character no face prints finds one at test time. fontconfig can be made to read a configuration
// of the test's own (none, or the machine's with a folder of the test's faces besides), so that
// what it finds is the test's choice.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/font_fallback.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// The font packages scripts/setup.sh installs for the program (the words "fonts-..." of its
/// BUILD_PACKAGES list).
inline std::vector<std::string> SetupFontPackages() {
    std::ifstream in(std::string(VGL_SOURCE_DIR) + "/scripts/setup.sh");
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = script.find("BUILD_PACKAGES=(");
    const std::size_t end = script.find(')', start);
    std::vector<std::string> packages;
    if (start == std::string::npos || end == std::string::npos)
        return packages;
    std::istringstream words(script.substr(start, end - start));
    for (std::string word; words >> word;)
        if (word.starts_with("fonts-"))
            packages.push_back(word);
    return packages;
}

/// The setup's font packages that are not installed, and why that fails the test; empty when all
/// are there.
inline std::string MissingSetupFonts() {
    const std::vector<std::string> packages = SetupFontPackages();
    if (packages.empty())
        return "scripts/setup.sh names no font package in BUILD_PACKAGES";
    std::string command = "dpkg-query -W -f='${Package} ${Status}\\n'";
    for (const std::string& package : packages)
        command += " " + package;
    const std::string installed = "\n" + Shell(command + " 2>/dev/null");
    std::string missing;
    for (const std::string& package : packages)
        if (installed.find("\n" + package + " install ok installed\n") == std::string::npos)
            missing += " " + package;
    if (missing.empty())
        return {};
    return "the faces of" + missing + " are missing: scripts/setup.sh installs them (./test.sh does)";
}

/// The files the setup's font packages installed.
inline std::vector<std::string> SetupFontFiles() {
    std::string command = "dpkg -L";
    for (const std::string& package : SetupFontPackages())
        command += " " + package;
    std::istringstream lines(Shell(command + " 2>/dev/null"));
    std::vector<std::string> files;
    for (std::string line; std::getline(lines, line);)
        if (std::filesystem::is_regular_file(line))
            files.push_back(line);
    return files;
}

/// Whether `c` is one of Unicode's noncharacters, which no face draws.
inline bool IsNoncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

/// Whether some installed face that fallback takes (an outline face in TrueType format, no colour
/// or variable one) maps `c`, as fc-list tells.
inline bool SomeFaceMaps(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", unsigned(c));
    std::istringstream lines(Shell(std::string("fc-list -f '%{fontformat}|%{outline}|%{color}|%{variable}|%{index}\\n' "
                                               "':charset=") +
                                   code + "' 2>/dev/null"));
    // format|outline|colour|variable|index: what FallbackFont takes.
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(field);
        if (fields.size() == 5 && fields[0] == "TrueType" && fields[1] == "True" && fields[2] != "True" &&
            fields[3] != "True" && std::atol(fields[4].c_str()) <= 0xFFFF)
            return true;
    }
    return false;
}

/// The first of `candidates` that no installed face prints: a noncharacter, or a code no face
/// maps. None when installed faces map them all.
inline std::optional<char32_t> CharacterNoFacePrints(std::u32string_view candidates) {
    for (const char32_t c : candidates)
        if (IsNoncharacter(c) || !SomeFaceMaps(c))
            return c;
    return std::nullopt;
}

/// fontconfig reads a configuration of the test's own for the object's life (FONTCONFIG_FILE),
/// and font fallback asks it anew; the old one is back afterwards.
class TFontconfigFile {
public:
    /// `body` is the configuration's inside; "@" in it stands for a folder of the object's own,
    /// which holds the copies of `faces` and is removed with it.
    explicit TFontconfigFile(const std::string& body, const std::vector<std::filesystem::path>& faces = {}) {
        if (const char* old = std::getenv("FONTCONFIG_FILE"))
            FOld = old;
        static int counter = 0;
        FFolder = std::filesystem::temp_directory_path() /
                  ("vgl_fontconfig_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(FFolder / "faces");
        for (const std::filesystem::path& face : faces)
            std::filesystem::copy_file(face, FFolder / "faces" / face.filename());
        std::string text;
        for (const char c : body)
            text += c == '@' ? FFolder.string() : std::string(1, c);
        const std::string file = (FFolder / "fonts.conf").string();
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig>\n" << text << "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", file.c_str(), 1);
        ResetFallbackFonts();
    }
    ~TFontconfigFile() {
        if (FOld)
            setenv("FONTCONFIG_FILE", FOld->c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        ResetFallbackFonts();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TFontconfigFile(const TFontconfigFile&) = delete;
    TFontconfigFile& operator=(const TFontconfigFile&) = delete;

private:
    std::optional<std::string> FOld;
    std::filesystem::path FFolder;
};

/// The machine's fonts (the configuration fontconfig reads now) and copies of `faces` besides, in
/// a folder of their own whose cache fontconfig keeps beside it (it writes to the first cache
/// folder it may, so that one comes first).
class TExtraFaces : public TFontconfigFile {
public:
    explicit TExtraFaces(const std::vector<std::filesystem::path>& faces) : TFontconfigFile(Body(), faces) {}

private:
    static std::string Body() {
        const char* current = std::getenv("FONTCONFIG_FILE");
        return "<cachedir>@/cache</cachedir>\n<dir>@/faces</dir>\n<include ignore_missing=\"yes\">" +
               std::string(current ? current : "/etc/fonts/fonts.conf") + "</include>\n";
    }
};

} // namespace vgl::test
