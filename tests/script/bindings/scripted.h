#pragma once
// A compiled script with every binding module, as the tests of the graphics, ini and event
// bindings drive them: Log(Value) collects its arguments' texts, blank-separated.

#include <string>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/script/engine/support/script_test_helpers.h"

namespace vgl::test {

/// The libraries the binding modules bind, started once.
inline void StartBindingLibraries() {
    static const bool done = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(),
                              InitializeScriptBindings(), true);
    (void)done;
}

/// The binding libraries and the label fonts, started once.
inline void StartScriptBindings() {
    static const bool done = (StartBindingLibraries(), RegisterLabelFonts(), true);
    (void)done;
}

struct TScripted {
    TScripted() : Script(nullptr) {
        StartScriptBindings();
        Script.AddRTTI();
        Script.MainProg = true;
        AddLog(Script, Logged);
    }
    /// Runs the DoveziVorude source: empty, "compile: <message>" or "run: <message>".
    std::string Run(const String& source) {
        Script.Lines().SetText(source);
        try {
            if (!Script.Run())
                return "compile: " + StringToUtf8(Script.ErrorMsg);
        } catch (const std::exception& e) {
            return std::string("run: ") + e.what();
        }
        return std::string();
    }
    std::string Log() const { return StringToUtf8(Logged); }

    // The log outlives the script: handlers the script's end runs may still write to it.
    String Logged;
    TfsScript Script;
};

} // namespace vgl::test
