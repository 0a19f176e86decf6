#pragma once
// A machine without installed fonts for a test's duration: fontconfig reads a configuration that
// names no font folder, so no face stands in for the characters a font lacks (font_fallback.h)
// and those print as the font's missing-glyph box.

#include "tests/support/installed_fonts.h"

namespace vgl::test {

class TNoFallbackFonts : public TFontconfigFile {
public:
    TNoFallbackFonts() : TFontconfigFile("") {}
};

} // namespace vgl::test
