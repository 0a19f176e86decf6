#pragma once
// Pure rules of the PDF export's interactive forms: the characters a form font always carries,
// and which views become picture buttons. The writers themselves are members of TfrxPDFExport.

#include "platform/rtl/ustring.h"
#include "report/export/pdf_export.h"

namespace vgl {

class TfrxView;

/// The characters of a glyph-subset text, read left to right: "#" and up to six decimal digits
/// give the character of that code ("#" without a digit the previous character again), ","
/// separates, "-" makes the previous character the start of a range that the next character
/// ends (every code after the start up to the end; nothing when the end is not above the start),
/// any other character stands for itself. Each character is given once, in order of first
/// appearance; the surrogate codes D800-DFFF are no characters and are left out, also inside a
/// range; codes above FFFF come as surrogate pairs. "A-Z,a-z,0-9,#43-#47 " gives the 68
/// characters of the capitals, small letters, digits, "+,-./" and the blank.
String ExpandGlyphSubset(StringView subset);

/// True when the export writes the view as a picture button: a picture view editable in exports,
/// outside PDF/A (the button's action is JavaScript, which PDF/A forbids; there the picture takes
/// the raster path).
bool IsPictureButton(const TfrxView& view, TPDFStandard standard);

} // namespace vgl
