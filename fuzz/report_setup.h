#pragma once
// Start-up of the fuzz targets that read pictures, load reports and prepare them.

#include "report/foundation/initialization.h"
#include "report/foundation/picture_formats.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"

namespace vgl::fuzz {

/// The picture formats of the registry, registered once per process.
inline void StartPictureFormats() {
    static const bool registered = (RegisterPictureFormats(), true);
    (void)registered;
}

/// The report model with its foundation and script engine, started once per process.
inline void StartReportModel() {
    static const bool started = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(), true);
    (void)started;
}

} // namespace vgl::fuzz
