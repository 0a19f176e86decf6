#pragma once
// Escaping text for XML attribute values and element content with the predefined entities and
// character references. Which characters a writer escapes is its own choice (a value in double
// quotes needs '"', a text kept on one line needs the line breaks); the forms are always these.

#include <string>
#include <string_view>

#include "platform/rtl/ustring.h"

namespace vgl {

/// The characters XmlEscape replaces, combined with |: '&' "&amp;", '<' "&lt;", '>' "&gt;",
/// '"' "&quot;", '\'' "&apos;", tab "&#9;", line feed "&#10;", carriage return "&#13;". With
/// xeDecimal every form is a decimal reference: "&#38;", "&#60;", "&#62;", "&#34;", "&#39;" (the
/// report and script XML writers use these).
enum TXmlEscaped : unsigned {
    xeAmp = 1,
    xeLt = 2,
    xeGt = 4,
    xeQuot = 8,
    xeApos = 16,
    xeTab = 32,
    xeLf = 64,
    xeCr = 128,
    xeDecimal = 256,
};

/// The form of one character under `escaped`, or nullptr when it is kept as it is.
const char* XmlEscapeForm(char32_t c, unsigned escaped);
/// The text with each character named in `escaped` replaced by its form; others kept as they are.
String XmlEscape(StringView text, unsigned escaped);
/// The same over UTF-8 bytes.
std::string XmlEscape(std::string_view text, unsigned escaped);

} // namespace vgl
