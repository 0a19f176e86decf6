#pragma once
// Shared by the export tests that write a small PDF by hand around the objects helper: the
// cross-reference table, trailer and end of file after the objects.

#include <cstdint>

#include "platform/rtl/streams.h"
#include "report/export/pdf_objects.h"
#include "report/export/pdf_values.h"

namespace vgl::test {

/// Writes the helper's cross-reference table at the stream's end, then the trailer naming
/// `catalog` as the root, "startxref" and "%%EOF".
inline void PutXrefAndTrailer(TStream& pdf, TCrossReferenceSection& crs, int catalog) {
    const std::int64_t xref = pdf.GetSize();
    crs.PrepareToOut();
    PutRawLine(pdf, "xref");
    for (int i = 0; i < crs.Count(); ++i) {
        AnsiString line;
        if (crs.IsSubsection(i, line))
            PutRawLine(pdf, line);
        PutRawLine(pdf, crs.OutLine(i));
    }
    PutRawLine(pdf, "trailer");
    PutRawLine(pdf, "<< /Size " + IntToAnsi(crs.NextId()) + " /Root " + ObjectRef(catalog) + " >>");
    PutRawLine(pdf, "startxref");
    PutRawLine(pdf, IntToAnsi(xref));
    PutRaw(pdf, "%%EOF\r\n");
}

} // namespace vgl::test
