// Templates that inherit from one another: the input is up to eight templates separated by
// "\n--8<--\n", the first loaded as the report and template i (i > 0) served by OnLoadTemplate
// under the name "t<i>" (any other name gets nothing loaded). Chains, loops and failing bases end
// in Errors or a project exception; a report that loads without errors saves, loads again from
// what it saved (through the same templates) without errors and saves the same bytes (after one
// more round when its base has unnamed objects), and is prepared with its loops cut short.
// links: vgl_report_model
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/model/bands.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

using namespace vgl;

namespace {

constexpr std::string_view kSeparator = "\n--8<--\n";
constexpr std::size_t kMaxTemplates = 8;

std::vector<std::string> Split(std::string_view input) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < kMaxTemplates) {
        const std::size_t at = input.find(kSeparator);
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    parts.emplace_back(input);
    return parts;
}

bool Load(TfrxReport& report, const std::string& bytes) {
    TBytesStream stream(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    report.LoadFromStream(stream);
    return report.Errors().Count() == 0;
}

/// Prepares with every page printed once and every data band cut to two rows, stopped after a
/// few pages.
void Prepare(TfrxReport& report) {
    for (TfrxComponent* object : report.AllObjects()) {
        if (auto* page = dynamic_cast<TfrxReportPage*>(object))
            page->SetPageCount(std::min(page->PageCount(), 1));
        else if (auto* band = dynamic_cast<TfrxDataBand*>(object))
            band->SetRowCount(std::min(band->RowCount(), 2));
    }
    int pages = 0;
    report.OnProgress = [&](TfrxComponent*, TfrxProgressType, int) {
        if (++pages == 20)
            report.Engine()->StopReport();
    };
    report.PrepareReport();
    report.OnProgress = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::StartReportModel();
    const std::vector<std::string> templates = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    int served = 0;
    const TfrxLoadTemplateEvent serve = [&](TfrxReport* report, const String& name) {
        ++served;
        fuzz::Require(served < 1000);
        const std::string text = StringToUtf8(name);
        if (text.size() == 2 && text[0] == 't' && text[1] >= '1' && std::size_t(text[1] - '0') < templates.size())
            Load(*report, templates[std::size_t(text[1] - '0')]);
    };
    std::string first;
    fuzz::Guarded([&] {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        report.OnLoadTemplate = serve;
        if (Load(report, templates[0]))
            first = fuzz::SavedBytes(report);
    });
    if (first.empty())
        return 0;
    TfrxReport again;
    again.EngineOptions()->SetNewSilentMode(simSilent);
    again.OnLoadTemplate = serve;
    fuzz::Require(Load(again, first));
    const std::string second = fuzz::SavedBytes(again);
    if (first.find("<inherited Name=\"\"") == std::string::npos) {
        fuzz::Require(second == first);
    } else {
        // An inherited object without a name cannot be found again, so a load leaves it where
        // its base put it while the named ones follow the file's order: the order settles after
        // one round.
        TfrxReport third;
        third.EngineOptions()->SetNewSilentMode(simSilent);
        third.OnLoadTemplate = serve;
        fuzz::Require(Load(third, second));
        fuzz::Require(fuzz::SavedBytes(third) == second);
    }
    fuzz::Guarded([&] { Prepare(again); });
    return 0;
}
