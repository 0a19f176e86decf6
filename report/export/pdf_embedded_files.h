#pragma once
// Files carried inside a PDF/A document: the file records the export owns, the objects each
// file is written as (its embedded-file stream and file specification), the name tree and the
// associated-files list of all of them, and the rules of the PDF/A parts on what may be embedded.

#include <memory>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/ustring.h"
#include "report/export/pdf_objects.h"

namespace vgl {

enum TEmbeddedRelation { erData, erSource, erAlternative, erSupplement, erUnspecified };
VGL_DECLARE_ENUM(TEmbeddedRelation);
enum TZUGFeRD_ConformanceLevel { clMINIMUM, clBASIC, clCOMFORT, clEXTENDED };
VGL_DECLARE_ENUM(TZUGFeRD_ConformanceLevel);

/// One file to embed. The record owns the file's data.
struct TEmbeddedFile {
    /// Object number of the file specification, set when written.
    int FXRef = 0;
    String FName;
    TZUGFeRD_ConformanceLevel FZUGFeRD_ConformanceLevel = clBASIC;
    std::unique_ptr<TStream> FFileStream;
    String FDescription;
    TDateTime FModDate = 0;
    TEmbeddedRelation FRelation = erAlternative;
    String FMIME = u"text/xml";
};

/// "Data", "Source", "Alternative", "Supplement", "Unspecified".
AnsiString EmbeddedRelationName(TEmbeddedRelation relation);
/// "MINIMUM", "BASIC", "COMFORT", "EXTENDED".
AnsiString ConformanceLevelName(TZUGFeRD_ConformanceLevel level);

/// The bytes as the characters of a PDF name (after its "/"): every byte outside 0x21..0x7E and
/// each of "#()<>[]{}/%" as "#" and two lower-case hexadecimal digits ("text/xml" gives
/// "text#2fxml").
AnsiString PDFNameChars(const RawByteString& bytes);

/// The rdf description of an embedded invoice at that conformance level, naming the file (its
/// name escaped for an XML attribute).
String ZUGFeRDDescription(TZUGFeRD_ConformanceLevel level, const String& fileName);

/// Raises EInvalidOperation, naming the standard and the file, for a file the PDF/A part does not
/// admit: any file under part 1, one of a MIME type other than application/pdf under part 2.
/// PDF/A-3, and no PDF/A at all (part 0), admit every file.
void CheckEmbeddedFiles(int pdfaPart, StringView standardName, const std::vector<TEmbeddedFile>& files);

/// Writes the file's embedded-file stream and file specification through the helper (its
/// stream, numbering and, when it protects, encryption), sets FXRef and frees the data. A
/// record without data is written as an empty file.
void WriteEmbeddedFile(TPDFObjectsHelper& helper, TEmbeddedFile& file, bool compress);

/// The written files' name tree, sorted by the names' bytes (a name tree's keys must be), and
/// their list in the given order; the numbers of both.
struct TEmbeddedFileLists {
    int Names = 0;
    int List = 0;
};
TEmbeddedFileLists WriteEmbeddedFileLists(TPDFObjectsHelper& helper, const std::vector<TEmbeddedFile>& files);

} // namespace vgl
