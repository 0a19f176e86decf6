/*
 * Loads the XMP template and the sRGB colour profile from the program's RCDATA resources, fills
 * the template's placeholders with escaped document values, and writes the PDF/A objects that sit
 * beside the pages. Each writer takes its object number from the helper's UpdateXRef before
 * putting the object's lines on the helper's stream, so objects are numbered in the order they are
 * written. FillXMPMetadata only builds the packet; WriteXMPMetadata then writes it as it is.
 */
#include "report/export/pdf_pdfa.h"

#include <string_view>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/xml_escape.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_values.h"

namespace vgl {

namespace {

std::span<const std::uint8_t> Resource(const char16_t* name) {
    const std::optional<std::span<const std::uint8_t>> bytes = FindResource(name, u"RCDATA");
    // A resource missing from the build throws EInvalidOperation naming it, so an empty template
    // or profile is never written.
    if (!bytes)
        throw EInvalidOperation(String(u"The program has no resource \"") + name + u"\"");
    return *bytes;
}

/// A character XML 1.0 can carry: tab, line feed, carriage return, U+0020..U+D7FF,
/// U+E000..U+FFFD and the planes above (a surrogate only as part of a pair).
String XmlChars(StringView text) {
    String out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        // A high surrogate is kept only when a low one follows it: the pair is copied together and
        // i steps over the low half. A lone surrogate of either kind matches neither branch and is
        // dropped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += c;
            out += text[++i];
        } else if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD)) {
            out += c;
        }
    }
    return out;
}

std::string XmlValue(StringView text) {
    // Characters XML cannot carry are removed before escaping, so the escaper only sees characters
    // that may appear in the packet.
    return StringToUtf8(XmlEscape(XmlChars(text), xeAmp | xeLt | xeGt | xeQuot | xeCr));
}

} // namespace

std::span<const std::uint8_t> XMPTemplate() {
    return Resource(u"Metafile");
}

std::span<const std::uint8_t> ColourProfile() {
    return Resource(u"Profile");
}

RawByteString FillXMPMetadata(std::span<const std::uint8_t> xmpTemplate, const TXMPValues& values, bool compressed) {
    std::string text(xmpTemplate.begin(), xmpTemplate.end());
    // Each CR LF or LF goes together with the spaces and tabs after it: "<a>\r\n  <b>" becomes
    // "<a><b>". A lone CR is copied.
    if (compressed) {
        std::string packed;
        packed.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const bool crlf = text.compare(i, 2, "\r\n") == 0;
            if (crlf || text[i] == '\n') {
                i += crlf ? 2 : 1;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
            } else {
                packed += text[i++];
            }
        }
        text = std::move(packed);
    }
    // One pass over the template: a value is never searched for placeholders.
    const std::pair<std::string_view, std::string> entries[] = {
        {"{Creator}", XmlValue(values.Creator)},  {"{CreatorTool}", XmlValue(values.CreatorTool)},
        {"{1}", XmlValue(values.Subject)},        {"{2}", XmlValue(values.Title)},
        {"{3}", XmlValue(values.CreateDate)},     {"{4}", XmlValue(values.Keywords)},
        {"{5}", XmlValue(values.Producer)},       {"{PDFVersion}", XmlValue(values.PDFVersion)},
        {"{6}", XmlValue(values.DocumentID)},     {"{7}", XmlValue(values.DocumentID)},
        {"{8}", XmlValue(values.Part)},           {"{9}", XmlValue(values.Conformance)},
        {"{10}", StringToUtf8(values.Extension)},
    };
    std::string filled;
    // The 1024 spare bytes are room for values longer than their placeholders; the string still
    // grows beyond that if needed.
    filled.reserve(text.size() + 1024);
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // Only a '{' is tried against the entries, and the first full match wins. "{10}" is not
        // taken for "{1}" because their third characters differ. A '{' that starts no placeholder
        // is copied, and scanning goes on after it.
        if (text[i] == '{')
            for (const auto& [placeholder, value] : entries)
                if (std::string_view(text).substr(i, placeholder.size()) == placeholder) {
                    filled += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            filled += text[i++];
    }
    return filled;
}

int WriteStructTreeRoot(TPDFObjectsHelper& helper) {
    TStream& pdf = *helper.FpdfStream;
    const int roleMap = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(roleMap));
    PutRawLine(pdf, "<<");
    // Each pair maps a structure type to a standard one, e.g. /Footnote elements are read as
    // /Note.
    for (const char* pair :
         {"/Footnote /Note", "/Endnote /Note", "/Textbox /Sect", "/Header /Sect", "/Footer /Sect", "/InlineShape /Sect",
          "/Annotation /Sect", "/Artifact /Sect", "/Workbook /Document", "/Worksheet /Part", "/Macrosheet /Part",
          "/Chartsheet /Part", "/Dialogsheet /Part", "/Slide /Part", "/Chart /Sect", "/Diagram /Figure"})
        PutRawLine(pdf, pair);
    PutRawLine(pdf, ">>");
    PutRawLine(pdf, "endobj");

    // The root is numbered after the role map, so its /RoleMap refers to an object already
    // written.
    const int root = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(root));
    PutRawLine(pdf, "<<");
    PutRawLine(pdf, "/Type /StructTreeRoot");
    PutRawLine(pdf, "/RoleMap " + ObjectRef(roleMap));
    PutRawLine(pdf, ">>");
    PutRawLine(pdf, "endobj");
    return root;
}

int WriteXMPMetadata(TPDFObjectsHelper& helper, const RawByteString& packet) {
    TStream& pdf = *helper.FpdfStream;
    const int metadata = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(metadata));
    PutRaw(pdf, "<< /Type /Metadata /Subtype /XML ");
    TMemoryStream data;
    data.WriteBuffer(packet.data(), std::int64_t(packet.size()));
    data.WriteBuffer("\r\n", 2);
    WriteStreamObject(pdf, data, metadata, false, false, false, true);
    return metadata;
}

int WriteOutputIntent(TPDFObjectsHelper& helper, bool compress) {
    TStream& pdf = *helper.FpdfStream;
    const std::span<const std::uint8_t> bytes = ColourProfile();
    const int profile = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(profile));
    PutRawLine(pdf, "<<");
    // /N 3 gives the profile three colour components, as RGB has.
    PutRawLine(pdf, "/N 3");
    TMemoryStream data;
    data.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    WriteStreamObject(pdf, data, profile, compress, false, false, true);

    // The intent is written after the profile, so it can refer to the profile by its number.
    const int intent = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(intent));
    PutRawLine(pdf, "<<");
    PutRawLine(pdf, "/Type /OutputIntent");
    // GTS_PDFA1 is the PDF/A output intent subtype; the three names give the profile's colour
    // space.
    PutRawLine(pdf, "/S /GTS_PDFA1");
    PutRawLine(pdf, "/OutputCondition (sRGB IEC61966-2.1)");
    PutRawLine(pdf, "/OutputConditionIdentifier (sRGB IEC61966-2.1)");
    PutRawLine(pdf, "/Info (sRGB IEC61966-2.1)");
    PutRawLine(pdf, "/DestOutputProfile " + ObjectRef(profile));
    PutRawLine(pdf, ">>");
    PutRawLine(pdf, "endobj");
    return intent;
}

} // namespace vgl
