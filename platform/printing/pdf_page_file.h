#pragma once
// Internal to platform/printing: the pages of a document job written into a PDF file, each page
// with its own size, drawn by a canvas in device pixels at the job's resolution.

#include <cstdio>
#include <memory>
#include <optional>

#include "platform/graphics/geometry.h"
#include "platform/rtl/ustring.h"

namespace vgl {

class TCanvas;
class TPageSurface;

class TPdfPageFile {
public:
    /// Writes to `fileName`, made anew (an existing file is replaced). Raises EFCreateError when
    /// it cannot be made.
    TPdfPageFile(const String& fileName, TPoint resolution);
    /// Writes to a new temporary file in `folder` (the system's temporary folder when empty),
    /// which the destructor deletes. Raises EInOutError when none can be made.
    static std::unique_ptr<TPdfPageFile> Temporary(const String& folder, TPoint resolution);
    /// Closes the file; a temporary file is deleted.
    ~TPdfPageFile();
    TPdfPageFile(const TPdfPageFile&) = delete;
    TPdfPageFile& operator=(const TPdfPageFile&) = delete;

    const String& FileName() const { return FFileName; }

    /// Starts a page of widthMm × heightMm and points `canvas` at it.
    void BeginPage(TCanvas& canvas, double widthMm, double heightMm);
    /// Emits the page `times` times and points `canvas` at nothing.
    void EndPage(TCanvas& canvas, int times);
    /// Completes and closes the file. Answers none, or what went wrong: the file could not be
    /// written (it is then incomplete), or a drawing on a page failed (TPageSurface::Failure; the
    /// page lacks it). Never raises.
    std::optional<String> Finish() noexcept;

private:
    TPdfPageFile(String fileName, std::FILE* file, bool temporary, TPoint resolution);
    struct Writer;
    String FFileName;
    bool FTemporary = false;
    std::unique_ptr<Writer> FWriter;
};

} // namespace vgl
