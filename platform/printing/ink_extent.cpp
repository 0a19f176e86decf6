#include "platform/printing/ink_extent.h"

#include <cairo.h>

#include <mutex>

#include "platform/graphics/cairo_font_lock.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/canvas_page.h"
#include "platform/printing/print_source.h"
#include "platform/rtl/exceptions.h"

namespace vgl {

// An unbounded recording surface and the page the canvas draws on over it. The recording is kept
// in device pixels, not in points as a printed page is: its extents come rounded out to whole
// units.
struct TInkExtentPage::TRecording {
    cairo_surface_t* Surface = nullptr;
    std::unique_ptr<TPageSurface> Page;
    TPoint Resolution;
    TBitmap* PreviousTarget = nullptr;
    TPageSurface* PreviousPage = nullptr;

    explicit TRecording(TPoint resolution) : Resolution(resolution) {
        Surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        if (cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(Surface);
            throw EOutOfMemory(u"Out of memory for measuring a page");
        }
        Page = std::make_unique<TPageSurface>(Surface, resolution);
        cairo_surface_set_device_scale(Surface, 1, 1);
    }
    ~TRecording() {
        // The recording holds the scaled fonts of the text drawn on it (see CairoFontLock).
        const std::lock_guard fontLock(CairoFontLock());
        cairo_surface_destroy(Surface);
    }
    TRecording(const TRecording&) = delete;
    TRecording& operator=(const TRecording&) = delete;
};

TInkExtentPage::TInkExtentPage(TCanvas& canvas, TPoint resolution) : FCanvas(canvas) {
    if (resolution.X < 1 || resolution.Y < 1 || resolution.X > kMaxPrintResolution ||
        resolution.Y > kMaxPrintResolution)
        throw EArgumentOutOfRangeException(u"Resolution %d x %d out of range", {resolution.X, resolution.Y});
    FRecording = std::make_unique<TRecording>(resolution);
    FRecording->PreviousTarget = canvas.Target();
    FRecording->PreviousPage = canvas.PageTarget();
    canvas.SetPageTarget(FRecording->Page.get());
}

TInkExtentPage::~TInkExtentPage() {
    if (FRecording->PreviousTarget)
        FCanvas.SetTarget(FRecording->PreviousTarget);
    else
        FCanvas.SetPageTarget(FRecording->PreviousPage);
}

std::optional<TPrintExtent> TInkExtentPage::Extent() const {
    double x = 0, y = 0, width = 0, height = 0;
    {
        // Measuring text asks the scaled fonts for their glyphs' extents.
        const std::lock_guard fontLock(CairoFontLock());
        cairo_recording_surface_ink_extents(FRecording->Surface, &x, &y, &width, &height);
    }
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    const double mmX = 25.4 / FRecording->Resolution.X, mmY = 25.4 / FRecording->Resolution.Y;
    return TPrintExtent{x * mmX, y * mmY, (x + width) * mmX, (y + height) * mmY};
}

} // namespace vgl
