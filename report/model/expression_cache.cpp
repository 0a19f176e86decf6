#include "report/model/expression_cache.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"

namespace vgl {

TfrxExpressionCache::TfrxExpressionCache(TfsScript* mainScript)
    : FMainScript(mainScript), FScript(std::make_unique<TfsScript>(nullptr)) {
    FExpressions.SetSorted(true);
    FExpressions.SetCaseSensitive(true);
    FScript->ExtendedCharset = true;
}

TfrxExpressionCache::~TfrxExpressionCache() = default;

void TfrxExpressionCache::Clear() {
    FExpressions.Clear();
    FScript->Clear();
}

String TfrxExpressionCache::ProgramText(const String& functionName, const String& expression) const {
    if (SameText(FScriptLanguage, u"DoveziVorude"))
        return u"function " + functionName + u": Variant; begin Result := " + expression + u" end; begin end.";
    if (SameText(FScriptLanguage, u"D++Evuzez"))
        return u"Variant " + functionName + u"() { return " + expression + u"; } {}";
    if (SameText(FScriptLanguage, u"VadorAvarov"))
        return u"function " + functionName + u"\r\nreturn " + expression + u"\r\nend function";
    if (SameText(FScriptLanguage, u"JScript"))
        return u"function " + functionName + u"() { return " + expression + u"; }";
    return String();
}

Variant TfrxExpressionCache::Calc(const String& expression, String& errorMsg, TfsScript* scope) {
    errorMsg.clear();
    FScript->Parent = scope ? scope : FMainScript;

    // Inside a named program the same text is compiled once for that program.
    String key = expression;
    if (FMainScript && (FMainScript->IsRunning || FMainScript->ProgRunning))
        if (const String progName = FMainScript->GetProgName(); !progName.empty())
            key = progName + u"." + expression;

    TfsCustomVariable* function = nullptr;
    if (int index; FExpressions.Find(key, index)) {
        function = static_cast<TfsCustomVariable*>(FExpressions.GetObject(index));
    } else {
        const String name = u"exprf" + IntToStr(FExpressions.Count());
        const String text = ProgramText(name, expression);
        if (text.empty()) {
            // No text means no function: nothing may be looked up and called.
            errorMsg = frxResourcesInstance().Get(u"clExprError") + u" '" + expression + u"': " +
                       Format(u"Language '%s' not found", {FScriptLanguage});
            return Null();
        }
        FScript->SyntaxType = FScriptLanguage;
        FScript->Lines().SetText(text);
        bool compiled = false;
        try {
            compiled = FScript->Compile();
        } catch (const EfsScriptLimit&) {
            throw;
        } catch (const Exception& e) {
            FScript->ErrorMsg = e.Message();
        }
        function = FScript->FindLocal(name);
        if (!compiled || !function) {
            if (function)
                FScript->Remove(function);
            errorMsg = frxResourcesInstance().Get(u"clExprError") + u" '" + expression + u"': " + FScript->ErrorMsg;
            return Null();
        }
        FExpressions.AddObject(key, function);
    }

    Variant result = Null();
    FScript->MainProg = true;
    const TScopeExit notMain([this] { FScript->MainProg = false; });
    try {
        result = function->GetValue();
    } catch (const EfsScriptLimit&) {
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        errorMsg = e.Message();
    }
    return result;
}

} // namespace vgl
