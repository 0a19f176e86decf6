#pragma once
// The libraries a report needs from its template to its export, started once for a test suite.

#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"

namespace vgl::test {

/// Starts the report foundation, the script engine, the report model and the exports (each
/// start may repeat).
inline void InitializeReportRoad() {
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    InitializeReportExport();
}

} // namespace vgl::test
