#pragma once
// A machine without installed fonts for a test's duration: fontconfig reads a configuration that
// names no font folder, so no face stands in for the characters a font lacks (font_fallback.h)
// and those print as the font's missing-glyph box.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/graphics/font_fallback.h"

namespace vgl::test {

class TNoFallbackFonts {
public:
    TNoFallbackFonts() {
        if (const char* old = std::getenv("FONTCONFIG_FILE"))
            FOld = old;
        FFile = (std::filesystem::temp_directory_path() / ("vgl_no_fonts_" + std::to_string(::getpid()) + ".conf"))
                    .string();
        std::ofstream(FFile) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        setenv("FONTCONFIG_FILE", FFile.c_str(), 1);
        ResetFallbackFonts();
    }
    ~TNoFallbackFonts() {
        if (FOld)
            setenv("FONTCONFIG_FILE", FOld->c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        ResetFallbackFonts();
        std::error_code ignored;
        std::filesystem::remove(FFile, ignored);
    }
    TNoFallbackFonts(const TNoFallbackFonts&) = delete;
    TNoFallbackFonts& operator=(const TNoFallbackFonts&) = delete;

private:
    std::optional<std::string> FOld;
    std::string FFile;
};

} // namespace vgl::test
