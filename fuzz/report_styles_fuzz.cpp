// A style sheet file read by TfrxStyles::LoadFromStream, on its own and as the styles of a
// report with a memo that names a style. Bad input ends in a project exception; a sheet that
// reads saves, and what it saves reads back into the same names (a NUL saved as a blank) and
// saves the same bytes (after one more round when a text was set empty).
// links: vgl_report_model
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/styles.h"

using namespace vgl;

namespace {

std::vector<String> Names(const TfrxStyles& styles) {
    TStringList list;
    styles.GetList(list);
    std::vector<String> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.Get(i));
    return names;
}

/// The names as a save writes them: XML has no NUL, so the writer puts a blank in its place.
std::vector<String> AsSaved(std::vector<String> names) {
    for (String& name : names)
        std::replace(name.begin(), name.end(), Char(0), u' ');
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::StartReportModel();
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* memo = new TfrxMemoView(page);
    memo->SetName(u"Memo1");
    memo->SetStyle(u"Style1");
    TfrxStyles own;
    TfrxStyles& styles = flags & 1 ? *report.Styles() : own;
    std::string first;
    fuzz::Guarded([&] {
        TBytesStream stream(in.Rest());
        styles.LoadFromStream(stream);
        first = fuzz::SavedBytes(styles);
    });
    if (first.empty())
        return 0;
    TfrxStyles again;
    TBytesStream written(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()));
    again.LoadFromStream(written);
    fuzz::Require(Names(again) == AsSaved(Names(styles)));
    // An empty text is never written, so a text set empty (a font's name) reads back as its
    // default: the bytes settle after one more round.
    const std::string second = fuzz::SavedBytes(again);
    if (second != first) {
        TfrxStyles third;
        TBytesStream stream(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()));
        third.LoadFromStream(stream);
        fuzz::Require(fuzz::SavedBytes(third) == second);
    }
    return 0;
}
