#pragma once
// The libraries a report needs from its template to its export, started once for a test suite.

#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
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

/// Gives `report` a page "Page1" holding a picture view "Picture1" of 50 x 50 mm at (10, 10)
/// loaded from `stream`; false when the view refuses the picture.
inline bool AddPicturePage(TfrxReport& report, TStream& stream) {
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* view = new TfrxPictureView(page);
    view->SetName(u"Picture1");
    view->SetBounds(10, 10, 50 * 96 / 25.4L, 50 * 96 / 25.4L);
    return view->LoadPictureFromStream(stream, true) == 0;
}

} // namespace vgl::test
