// Expressions of a prepared report: arbitrary texts through the report's Calc in one of the four
// script languages (or a name that is none of them), under tight script limits. Each gives a value
// or a project exception (an expression error, a run limit), never a crash or a hang; what the
// cache kept still evaluates.
// links: vgl_report_model
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "report/model/expression_cache.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/script.h"

using namespace vgl;

namespace {

const char16_t* const kLanguages[] = {u"DoveziVorude", u"D++Evuzez", u"VadorAvarov", u"JScript", u"Unknown"};

struct TSetUp {
    TSetUp() {
        fuzz::StartReportModel();
        Report = std::make_unique<TfrxReport>();
        auto* page = new TfrxReportPage(Report.get());
        page->SetName(u"Page1");
        Report->Variables().SetVariable(u"Five", Variant(u"2+3"));
        Report->AddFunction(u"function Twice(X: Integer): Integer");
        Report->OnUserFunction = [](const String&, Variant& params) {
            return Variant(2 * VarArrayGet(params, {0}).AsInteger());
        };
    }
    std::unique_ptr<TfrxReport> Report;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TSetUp setUp;
    TfrxReport& report = *setUp.Report;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t settings = in.Byte();
    String text = in.RestAsUtf16();
    if (text.size() > 2048)
        text.resize(2048);
    report.SetScriptLanguage(kLanguages[settings % 5]);
    report.EngineOptions()->SetIgnoreDevByZero(settings & 8);
    report.EngineOptions()->SetIgnoreExprError(settings & 16);
    fuzz::Guarded([&] { report.PrepareScript(); });
    TfsScript& script = report.Script();
    script.RunTimeLimitMs = 200;
    script.MaxCallDepth = 200;
    script.MemoryLimitBytes = std::int64_t(16) << 20;
    report.Errors().Clear();
    fuzz::Guarded([&] { report.Calc(text, (settings & 32) != 0); });
    fuzz::Guarded([&] { report.Calc(text); });
    // A run that raised left the cache's script as it was found.
    fuzz::Require(!report.ExpressionCache().Script().MainProg);
    return 0;
}
