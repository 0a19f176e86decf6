// The search for aggregate calls: a footer text with any expression delimiters and up to four
// report variables (A to D) with any values, searched by AddItems; then every item found takes a
// value and is read. Items or the project's exceptions, never a crash or a hang: a variable that
// names itself, directly or through others, is searched once, and nesting is bounded.
// links: vgl_report_model
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "report/model/aggregates.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

using namespace vgl;

namespace {

// The input's text split at U+0001: delimiters, the footer's text, then the variables' values.
std::vector<String> Parts(const String& all) {
    std::vector<String> parts(1);
    for (Char c : all)
        if (c == u'\x01')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::StartReportModel();
    fuzz::FuzzInput in(data, size);
    String all = in.RestAsUtf16();
    if (all.size() > 8192)
        all.resize(8192);
    const std::vector<String> parts = Parts(all);
    TComponent module(nullptr);
    auto* report = new TfrxReport(&module);
    auto* page = new TfrxReportPage(report);
    page->SetName(u"Page1");
    auto* master = new TfrxMasterData(page);
    master->SetName(u"MasterData1");
    auto* footer = new TfrxFooter(page);
    footer->SetName(u"Footer1");
    master->Footer = footer;
    page->SubBands.push_back(master);
    auto* memo = new TfrxMemoView(footer);
    memo->SetName(u"Memo1");
    memo->SetExpressionDelimiters(parts[0]);
    memo->SetText(parts.size() > 1 ? parts[1] : String());
    for (std::size_t i = 2; i < parts.size() && i < 6; ++i)
        report->Variables().SetVariable(String(1, Char(u'A' + (i - 2))), Variant(parts[i]));
    TfrxAggregateList list(report);
    fuzz::Guarded([&] {
        list.AddItems(page);
        // No more items than calls can fit in the texts searched.
        fuzz::Require(std::size_t(list.Count()) <= all.size());
        Variant value(1);
        list.AddCalculatedValue(master, value);
        for (int i = 0; i < list.Count(); ++i)
            list.GetValue(list.Items(i).ParentContainer, list.Items(i).OriginalName);
    });
    return 0;
}
