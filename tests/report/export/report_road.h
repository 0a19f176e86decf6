#pragma once
// The libraries a report needs from its template to its export, started once for a test suite.

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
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

/// Gives `report` an A4 page "Page1" holding `count` picture views (at most 50) of 130 x 90
/// pixels, five in a row, each reading the picture file `file` through its file link.
inline void AddPictureViewsOfAFile(TfrxReport& report, const String& file, int count) {
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    page->SetPaperWidth(210);
    page->SetPaperHeight(297);
    for (int i = 0; i < count; ++i) {
        auto* view = new TfrxPictureView(page);
        view->SetName(u"Picture" + IntToStr(i + 1));
        view->SetBounds(10 + 140 * (i % 5), 10 + 100 * (i / 5), 130, 90);
        view->SetFileLink(file);
    }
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
