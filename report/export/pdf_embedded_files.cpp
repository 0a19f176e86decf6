/*
 * Writes the files a PDF document carries inside it, and checks them against the PDF/A parts.
 * WriteEmbeddedFile turns each record into two objects, an embedded-file stream and its file
 * specification, and stores the specification's number in the record. WriteEmbeddedFileLists must
 * run after every file is written, because its name tree and associated-files array refer to those
 * numbers. The helper supplies the output stream, the object numbering and, for a protected
 * document, the encryption of each object's strings. The smaller functions turn enums, names and
 * bytes into PDF syntax and build the invoice's rdf description.
 */
#include "report/export/pdf_embedded_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/xml_escape.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_values.h"

namespace vgl {

VGL_DEFINE_ENUM(TEmbeddedRelation, u"erData", u"erSource", u"erAlternative", u"erSupplement", u"erUnspecified")
VGL_DEFINE_ENUM(TZUGFeRD_ConformanceLevel, u"clMINIMUM", u"clBASIC", u"clCOMFORT", u"clEXTENDED")

namespace {

/// The name's bytes in the system ANSI code page, as PutText writes text.
RawByteString NameBytes(const String& name) {
    return StringToAnsi(name);
}

/// "(" + the escaped bytes + ")".
AnsiString Literal(const RawByteString& bytes) {
    return "(" + EscapeLiteral(bytes) + ")";
}

} // namespace

AnsiString EmbeddedRelationName(TEmbeddedRelation relation) {
    static constexpr const char* Names[] = {"Data", "Source", "Alternative", "Supplement", "Unspecified"};
    // The enum value indexes the table, so the order of the table must follow the declaration
    // order of TEmbeddedRelation.
    return Names[relation];
}

AnsiString ConformanceLevelName(TZUGFeRD_ConformanceLevel level) {
    static constexpr const char* Names[] = {"MINIMUM", "BASIC", "COMFORT", "EXTENDED"};
    // Indexed by the enum value like the relation names, so the table follows the order of
    // TZUGFeRD_ConformanceLevel.
    return Names[level];
}

AnsiString PDFNameChars(const RawByteString& bytes) {
    AnsiString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = std::uint8_t(ch);
        // A byte is escaped when it is outside the printable range or is a delimiter. '/' (0x2F)
        // is printable but listed, so it becomes "#2f"; a space (0x20) becomes "#20".
        if (b < 0x21 || b > 0x7E || std::strchr("#()<>[]{}/%", ch)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "#%02x", unsigned(b));
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

String ZUGFeRDDescription(TZUGFeRD_ConformanceLevel level, const String& fileName) {
    return u"<rdf:Description xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\" rdf:about=\"\" "
           u"zf:ConformanceLevel=\"" +
           AnsiToString(ConformanceLevelName(level)) + u"\" zf:DocumentFileName=\"" +
           XmlEscape(fileName, xeAmp | xeLt | xeGt | xeQuot | xeTab | xeLf | xeCr) +
           u"\" zf:DocumentType=\"INVOICE\" zf:Version=\"1.0\"/>";
}

void CheckEmbeddedFiles(int pdfaPart, StringView standardName, const std::vector<TEmbeddedFile>& files) {
    for (const TEmbeddedFile& file : files) {
        // Part 1 refuses as soon as a first file exists, so an empty list passes under every part.
        if (pdfaPart == 1)
            throw EInvalidOperation(String(standardName) + u" does not allow embedded files: \"" + file.FName +
                                    u"\" cannot be embedded");
        // The MIME comparison is exact and case-sensitive, so "Application/PDF" is refused under
        // part 2.
        if (pdfaPart == 2 && file.FMIME != u"application/pdf")
            throw EInvalidOperation(String(standardName) + u" allows only embedded PDF files: \"" + file.FName +
                                    u"\" is " + file.FMIME);
    }
}

void WriteEmbeddedFile(TPDFObjectsHelper& helper, TEmbeddedFile& file, bool compress) {
    TStream& pdf = *helper.FpdfStream;
    TMemoryStream empty;
    // A record without data falls back to a local empty stream, which gives /Size 0 and an empty
    // stream object.
    TStream& data = file.FFileStream ? *file.FFileStream : empty;

    // The stream object takes its number first. The file specification written after it refers
    // back to that number in /EF.
    const int stream = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(stream));
    const AnsiString modDate = StringToAnsi(u"D:" + FormatDateTime(u"yyyymmddhhnnss", file.FModDate));
    // The modification date goes out as hex bytes of "D:" followed by fourteen digits, in the
    // /Params of the stream's dictionary.
    PutRaw(pdf, "<< /Params << /ModDate " + HexBytes(modDate));
    PutRaw(pdf, " /Size " + std::to_string(data.GetSize()));
    PutRawLine(pdf, " >>");
    PutRawLine(pdf, "/Subtype /" + PDFNameChars(StringToAnsi(file.FMIME)));
    PutRawLine(pdf, "/Type /EmbeddedFile");
    // open is false because "<<" was already written above, and close is true, so /Length and
    // /Filter end that same dictionary. The encrypt flag follows the helper's protection, and with
    // no encryption function set, WriteStreamObject raises.
    WriteStreamObject(pdf, data, stream, compress, helper.FProtection, false, true, helper.FStreamEncryption);
    // The data is freed once written. A second write of the same record would find no stream and
    // write an empty file.
    file.FFileStream.reset();

    const int fileSpec = helper.UpdateXRef();
    // The name tree and the /AF list both refer to FXRef, so it must be set before
    // WriteEmbeddedFileLists runs.
    file.FXRef = fileSpec;
    PutRawLine(pdf, ObjectLine(fileSpec));
    PutRawLine(pdf, "<< /AFRelationship /" + EmbeddedRelationName(file.FRelation));
    PutRawLine(pdf, "/Desc " + UnicodeTextString(file.FDescription, fileSpec, helper.FStreamEncryption));
    PutRawLine(pdf, "/EF << /F " + ObjectRef(stream) + " /UF " + ObjectRef(stream) + " >>");
    // When encrypting, the name becomes an encrypted hex string keyed by the specification's
    // number. Otherwise it is an escaped literal of its ANSI bytes.
    if (helper.FStreamEncryption)
        PutRawLine(pdf, "/F " + HexTextString(NameBytes(file.FName), fileSpec, helper.FStreamEncryption));
    else
        PutRawLine(pdf, "/F " + Literal(NameBytes(file.FName)));
    PutRawLine(pdf, "/Type /Filespec");
    PutRawLine(pdf, "/UF " + UnicodeTextString(file.FName, fileSpec, helper.FStreamEncryption));
    PutRawLine(pdf, ">>");
    PutRawLine(pdf, "endobj");
}

TEmbeddedFileLists WriteEmbeddedFileLists(TPDFObjectsHelper& helper, const std::vector<TEmbeddedFile>& files) {
    TStream& pdf = *helper.FpdfStream;
    TEmbeddedFileLists lists;

    std::vector<const TEmbeddedFile*> sorted;
    for (const TEmbeddedFile& file : files)
        sorted.push_back(&file);
    // The keys are compared as the same ANSI bytes that are written. The stable sort keeps files
    // of equal names in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TEmbeddedFile* a, const TEmbeddedFile* b) {
        return NameBytes(a->FName) < NameBytes(b->FName);
    });
    lists.Names = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(lists.Names));
    PutRaw(pdf, "<< /Names [");
    for (const TEmbeddedFile* file : sorted) {
        // The keys of the name tree are encrypted with the number of the name tree object, not
        // with the numbers of the files.
        const AnsiString key = helper.FStreamEncryption
                                   ? HexTextString(NameBytes(file->FName), lists.Names, helper.FStreamEncryption)
                                   : Literal(NameBytes(file->FName));
        PutRaw(pdf, " " + key + " " + ObjectRef(file->FXRef));
    }
    PutRawLine(pdf, " ] >>");
    PutRawLine(pdf, "endobj");

    // The associated-files array keeps the order of the given vector, unlike the sorted name tree,
    // and lists each file's specification number.
    lists.List = helper.UpdateXRef();
    PutRawLine(pdf, ObjectLine(lists.List));
    PutRaw(pdf, "[ ");
    for (const TEmbeddedFile& file : files)
        PutRaw(pdf, ObjectRef(file.FXRef) + " ");
    PutRawLine(pdf, "]");
    PutRawLine(pdf, "endobj");
    return lists;
}

} // namespace vgl
