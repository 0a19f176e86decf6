#pragma once
// The objects a PDF/A document carries besides its pages: the structure tree root with its role
// map, the XMP metadata packet (our template, with the document's values filled in) and the
// output intent with its sRGB colour profile. The template and the profile are resources of the
// program ("Metafile" and "Profile", type RCDATA).

#include <cstdint>
#include <span>

#include "platform/rtl/ustring.h"
#include "report/export/pdf_objects.h"

namespace vgl {

/// The values the XMP template's placeholders take, as text; FillXMPMetadata escapes them.
struct TXMPValues {
    String Creator;     ///< {Creator}: dc:creator, the information dictionary's /Author
    String CreatorTool; ///< {CreatorTool}
    String Subject;     ///< {1}
    String Title;       ///< {2}
    String CreateDate;  ///< {3}: xmp:CreateDate, ModifyDate and MetadataDate
    String Keywords;    ///< {4}
    String Producer;    ///< {5}
    String PDFVersion;  ///< {PDFVersion}
    String DocumentID;  ///< {6} and {7}
    String Part;        ///< {8}
    String Conformance; ///< {9}
    /// {10}: XML put in as it is (an rdf:Description, or nothing).
    String Extension;
};

/// The XMP template ("Metafile") and the sRGB profile ("Profile"); EInvalidOperation when the
/// program was built without them.
std::span<const std::uint8_t> XMPTemplate();
std::span<const std::uint8_t> ColourProfile();

/// The template with every placeholder replaced, in UTF-8. Each value but the extension has
/// "&", "<", ">", '"' and carriage returns escaped and characters XML 1.0 cannot carry left out.
/// `compressed` first removes every line end of the template with the blanks after it.
RawByteString FillXMPMetadata(std::span<const std::uint8_t> xmpTemplate, const TXMPValues& values, bool compressed);

/// The role map and the structure tree root pointing at it; the root's number.
int WriteStructTreeRoot(TPDFObjectsHelper& helper);
/// The metadata stream (never compressed, never encrypted) holding `packet` and a CR LF; its
/// number.
int WriteXMPMetadata(TPDFObjectsHelper& helper, const RawByteString& packet);
/// The colour profile stream (compressed when `compress`) and the output intent using it; the
/// intent's number.
int WriteOutputIntent(TPDFObjectsHelper& helper, bool compress);

} // namespace vgl
