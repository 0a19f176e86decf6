#include "platform/printing/pdf_page_file.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/graphics/cairo_font_lock.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/canvas_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"

namespace vgl {

namespace {

String ErrorText(int error) {
    return Utf8ToString(std::generic_category().message(error));
}

} // namespace

// The file and the PDF surface writing into it. The surface starts at A4; every page sets its
// own size before anything is drawn on it.
struct TPdfPageFile::Writer {
    std::FILE* File = nullptr;
    cairo_surface_t* Surface = nullptr;
    std::unique_ptr<TPageSurface> Page;
    int WriteError = 0;
    bool Finished = false;
    int Pages = 0;      ///< pages ended so far
    int FailedPage = 0; ///< the first page on which a drawing failed (0: none)

    Writer(std::FILE* file, TPoint resolution) : File(file) {
        Surface = cairo_pdf_surface_create_for_stream(&Writer::Write, this, 595.28, 841.89);
        if (cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(Surface);
            std::fclose(File);
            throw EOutOfMemory(u"Out of memory for a print document");
        }
        Page = std::make_unique<TPageSurface>(Surface, resolution);
    }
    ~Writer() {
        if (Surface) {
            // The surface holds the scaled fonts of the text drawn on it (see CairoFontLock).
            const std::lock_guard fontLock(CairoFontLock());
            cairo_surface_destroy(Surface); // finishes it when Finish did not
        }
        if (File)
            std::fclose(File);
    }

    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<Writer*>(closure);
        if (self->WriteError)
            return CAIRO_STATUS_WRITE_ERROR;
        if (std::fwrite(data, 1, length, self->File) != length) {
            self->WriteError = errno ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }
};

TPdfPageFile::TPdfPageFile(String fileName, std::FILE* file, bool temporary, TPoint resolution)
    : FFileName(std::move(fileName)), FTemporary(temporary) {
    try {
        FWriter = std::make_unique<Writer>(file, resolution);
    } catch (...) {
        if (FTemporary)
            DeleteFile(FFileName);
        throw;
    }
}

TPdfPageFile::TPdfPageFile(const String& fileName, TPoint resolution) : FFileName(fileName) {
    const std::string native = FileNameToNative(fileName);
    std::FILE* file = nullptr;
    int error = EINVAL;
    if (!native.empty() && native.find('\0') == std::string::npos) {
        file = std::fopen(native.c_str(), "wbe");
        error = errno;
    }
    if (!file)
        throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, ErrorText(error)});
    FWriter = std::make_unique<Writer>(file, resolution);
}

std::unique_ptr<TPdfPageFile> TPdfPageFile::Temporary(const String& folder, TPoint resolution) {
    const String name = CreateTempFile(folder, u"vglprint");
    std::FILE* file = std::fopen(FileNameToNative(name).c_str(), "wbe");
    if (!file) {
        const int error = errno;
        DeleteFile(name);
        throw EInOutError(u"Cannot create temporary file in \"%s\". %s", {folder, ErrorText(error)});
    }
    return std::unique_ptr<TPdfPageFile>(new TPdfPageFile(name, file, true, resolution));
}

TPdfPageFile::~TPdfPageFile() {
    FWriter.reset();
    if (FTemporary)
        DeleteFile(FFileName);
}

void TPdfPageFile::BeginPage(TCanvas& canvas, double widthMm, double heightMm) {
    cairo_pdf_surface_set_size(FWriter->Surface, widthMm * 72 / 25.4, heightMm * 72 / 25.4);
    canvas.SetPageTarget(FWriter->Page.get());
}

void TPdfPageFile::EndPage(TCanvas& canvas, int times) {
    canvas.SetPageTarget(nullptr);
    ++FWriter->Pages;
    if (FWriter->FailedPage == 0 && FWriter->Page->Failure() != CAIRO_STATUS_SUCCESS)
        FWriter->FailedPage = FWriter->Pages;
    // A copied page keeps its drawing for the next one, which show_page then ends and clears.
    for (int i = 1; i < times; ++i)
        cairo_surface_copy_page(FWriter->Surface);
    cairo_surface_show_page(FWriter->Surface);
}

std::optional<String> TPdfPageFile::Finish() noexcept {
    try {
        Writer& w = *FWriter;
        if (w.Finished)
            return std::nullopt;
        w.Finished = true;
        {
            // Finishing embeds the fonts of the document's text (see CairoFontLock).
            const std::lock_guard fontLock(CairoFontLock());
            cairo_surface_finish(w.Surface);
        }
        const cairo_status_t status = cairo_surface_status(w.Surface);
        const bool flushed = std::fflush(w.File) == 0;
        const int flushError = flushed ? 0 : errno;
        const bool closed = std::fclose(w.File) == 0;
        const int closeError = closed ? 0 : errno;
        w.File = nullptr;
        const int error = w.WriteError ? w.WriteError : flushError ? flushError : closeError;
        // A page that lacks a drawing is not printed, nor are the others: the sheet would not be
        // the document asked for.
        if (w.FailedPage != 0 || w.Page->Failure() != CAIRO_STATUS_SUCCESS)
            return Format(u"Page %d of the print job cannot be drawn: %s",
                          {w.FailedPage != 0 ? w.FailedPage : w.Pages + 1,
                           Utf8ToString(cairo_status_to_string(w.Page->Failure()))});
        if (error)
            return Format(u"Cannot write file \"%s\". %s", {FFileName, ErrorText(error)});
        if (status != CAIRO_STATUS_SUCCESS)
            return Format(u"Cannot write file \"%s\". %s", {FFileName, Utf8ToString(cairo_status_to_string(status))});
        return std::nullopt;
    } catch (...) {
        return String(u"Cannot write the print document");
    }
}

} // namespace vgl
