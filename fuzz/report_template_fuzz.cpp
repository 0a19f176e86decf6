// The report's template load: arbitrary bytes read by the report's LoadFromStream with every report
// class of the model registered, and by the component base's read (the stored-form route). Bad
// input ends in Errors or in a project exception; a template that loads without errors saves,
// and what it saves loads without errors and saves to the same bytes. What loads is also prepared
// by the layout engine into its store: bands linked and their data sets walked, every failure an
// error line or a project exception. Page copies, row counts, filler rows and record counts are
// cut to a few and the report is stopped after a bounded number of printed objects or pages, so that a template asking
// for millions of rows is not a hang of the target.
// links: vgl_report_model
#include <memory>
#include <string>

#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

using namespace vgl;

namespace {

// The layout engine and the prepared-pages store of the model; the label fonts for the memos.
struct TSetUp {
    TSetUp() {
        fuzz::StartReportModel();
        RegisterLabelFonts();
    }
};

constexpr int kMaxCopies = 3;
constexpr int kMaxRows = 6;
constexpr int kMaxPrinted = 400;
constexpr int kMaxPages = 60;

// Prepares a template that loaded: the loops it asks for are cut short, and the run is stopped
// after kMaxPrinted objects.
void Prepare(TfrxReport& report) {
    for (TfrxComponent* object : report.AllObjects()) {
        if (auto* page = dynamic_cast<TfrxReportPage*>(object))
            page->SetPageCount(std::min(page->PageCount(), kMaxCopies));
        else if (auto* band = dynamic_cast<TfrxDataBand*>(object))
            band->SetRowCount(std::min(band->RowCount(), kMaxRows));
        else if (auto* child = dynamic_cast<TfrxChild*>(object))
            child->ToNRows = std::min(child->ToNRows, kMaxRows);
        else if (auto* dataSet = dynamic_cast<TfrxDataSet*>(object))
            dataSet->SetRangeEndCount(std::min(dataSet->RangeEndCount(), kMaxRows));
    }
    int printed = 0;
    report.OnBeforePrint = [&](TfrxReportComponent*) {
        if (++printed == kMaxPrinted)
            report.Engine()->StopReport();
    };
    // A band split over pages prints its parts without printing objects again.
    int pages = 0;
    report.OnProgress = [&](TfrxComponent*, TfrxProgressType, int) {
        if (++pages == kMaxPages)
            report.Engine()->StopReport();
    };
    report.PrepareReport();
    report.OnBeforePrint = nullptr;
    report.OnProgress = nullptr;
}

std::string Save(TfrxReport& report) {
    TMemoryStream stream;
    report.SaveToStream(stream);
    const auto* p = reinterpret_cast<const char*>(stream.Memory());
    return std::string(p, p + stream.GetSize());
}

bool Load(TfrxReport& report, const std::string& bytes) {
    TBytesStream stream(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    report.LoadFromStream(stream);
    return report.Errors().Count() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static TSetUp setUp;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string first;
    fuzz::Guarded([&] {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        if (Load(report, input))
            first = Save(report);
    });
    if (!first.empty()) {
        TfrxReport again;
        again.EngineOptions()->SetNewSilentMode(simSilent);
        fuzz::Require(Load(again, first));
        fuzz::Require(Save(again) == first);
        fuzz::Guarded([&] { Prepare(again); });
    }
    fuzz::Guarded([&] {
        TfrxReport report;
        TBytesStream stream(std::span<const std::uint8_t>(data, size));
        report.TfrxComponent::LoadFromStream(stream);
    });
    return 0;
}
