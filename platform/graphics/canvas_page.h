#pragma once
// Internal to platform/: a page of a print job as a canvas target (TCanvas::SetPageTarget).

#include <cairo.h>

#include "platform/graphics/geometry.h"

namespace vgl {

/// A vector surface measured in points (a PDF surface) that a canvas draws on in device pixels
/// at `Resolution`: the surface's device scale is set to 72 / dpi, so a page of W × H pixels is
/// W × 72 / dpiX points wide. The maker keeps the surface (one for all pages of a job) and this
/// object alive while a canvas targets it.
class TPageSurface {
public:
    TPageSurface(cairo_surface_t* surface, TPoint resolution) : FCairo(surface), FResolution(resolution) {
        cairo_surface_set_device_scale(surface, 72.0 / resolution.X, 72.0 / resolution.Y);
    }
    TPageSurface(const TPageSurface&) = delete;
    TPageSurface& operator=(const TPageSurface&) = delete;

    cairo_surface_t* Cairo() const { return FCairo; }
    TPoint Resolution() const { return FResolution; }

    /// The first failure of a drawing on the surface (cairo stops drawing there: what the
    /// drawing had left to draw is missing), CAIRO_STATUS_SUCCESS when none failed. The canvas
    /// notes it; the job's maker refuses to print a page that lacks a drawing.
    cairo_status_t Failure() const { return FFailure; }
    void NoteFailure(cairo_status_t status) {
        if (FFailure == CAIRO_STATUS_SUCCESS)
            FFailure = status;
    }

private:
    cairo_surface_t* FCairo;
    TPoint FResolution;
    cairo_status_t FFailure = CAIRO_STATUS_SUCCESS;
};

} // namespace vgl
