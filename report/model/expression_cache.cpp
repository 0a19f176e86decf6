/*
 * Compiles each expression once into a numbered function of the cache's own script, then evaluates
 * that stored function on later calls. Calc looks a key up first in a four-slot ring of recent
 * keys, then in the sorted list FExpressions, and compiles only when both miss. A text that is one
 * bracketed name and compiles to a call of the registered Get is also entered in FDirectGets;
 * outside a script run its value then comes from the get callback. FRecent points into FDirectGets
 * and at functions of FScript, so Clear and SetDirectGet empty the ring before emptying either,
 * and raise FVersion.
 */
#include "report/model/expression_cache.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"

namespace vgl {

TfrxExpressionCache::TfrxExpressionCache(TfsScript* mainScript)
    : FMainScript(mainScript), FScript(std::make_unique<TfsScript>(nullptr)) {
    // Sorting lets Find locate a key by binary search and return its index.
    FExpressions.SetSorted(true);
    FExpressions.SetCaseSensitive(true);
    FScript->ExtendedCharset = true;
}

TfrxExpressionCache::~TfrxExpressionCache() = default;

void TfrxExpressionCache::ForgetRecent() {
    for (TRecent& recent : FRecent)
        recent = TRecent();
    // The next key entered into the ring goes to slot 0 again.
    FRecentNext = 0;
}

void TfrxExpressionCache::Clear() {
    ++FVersion;
    ForgetRecent();
    FExpressions.Clear();
    FDirectGets.clear();
    // With FExpressions and the script both emptied, the count-based names restart at exprf0
    // without colliding with old functions.
    FScript->Clear();
}

void TfrxExpressionCache::SetDirectGet(const TfsCustomVariable* function, std::function<Variant(const String&)> get) {
    ++FVersion;
    ForgetRecent();
    // Functions compiled earlier lose their direct names and run their own code from now on; they
    // stay stored and are not compiled again.
    FDirectGets.clear();
    // An empty get also clears FGetFunction, so later compiles record no direct name.
    FGetFunction = get ? function : nullptr;
    FGet = std::move(get);
}

String TfrxExpressionCache::BracketedName(const String& expression) {
    // The parser reads from "<" to the ">" that closes it outside quotes; the name goes into a
    // string literal as it stands. Only texts where that is plainly the whole inside qualify:
    // no nested brackets, no single quotes or escapes, double quotes in pairs.
    if (expression.size() < 3 || expression.front() != u'<' || expression.back() != u'>')
        return {};
    // For example "<Rows."Name">" gives Rows."Name"; "<a"b>" has an odd number of quotes and gives
    // empty, and "<>" is too short.
    int quotes = 0;
    for (std::size_t i = 1; i + 1 < expression.size(); ++i) {
        const Char c = expression[i];
        if (c < u' ' || c == u'<' || c == u'>' || c == u'[' || c == u']' || c == u'\'' || c == u'\\' || c == u'&' ||
            c == u'#')
            return {};
        quotes += c == u'"';
    }
    if (quotes % 2 != 0)
        return {};
    return expression.substr(1, expression.size() - 2);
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

bool TfrxExpressionCache::DirectGetApplies() const {
    if (fsRunInProgress())
        return false;
    // Applies when there is no main script, when it is not running, or when it runs without a
    // program name.
    return !FMainScript || !(FMainScript->IsRunning || FMainScript->ProgRunning) || FMainScript->GetProgName().empty();
}

Variant TfrxExpressionCache::Calc(const String& expression, String& errorMsg, TfsScript* scope, String* directName) {
    errorMsg.clear();
    if (directName)
        directName->clear();
    // Both compiling and running resolve the expression's names through this parent.
    FScript->Parent = scope ? scope : FMainScript;

    // Inside a named program the same text is compiled once for that program.
    String programKey;
    if (FMainScript && (FMainScript->IsRunning || FMainScript->ProgRunning))
        if (const String progName = FMainScript->GetProgName(); !progName.empty())
            programKey = progName + u"." + expression;
    const String& key = programKey.empty() ? expression : programKey;

    TfsCustomVariable* function = nullptr;
    const String* direct = nullptr;
    // Slots whose Function is null are empty and never match.
    for (const TRecent& recent : FRecent)
        if (recent.Function && SameUnits(recent.Key, key)) {
            function = recent.Function;
            direct = recent.DirectName;
            break;
        }
    int index = -1;
    if (function) {
        // A recent key: its function and direct name stand.
    } else if (FExpressions.Find(key, index)) {
        function = static_cast<TfsCustomVariable*>(FExpressions.GetObject(index));
        if (const auto found = FDirectGets.find(function); found != FDirectGets.end())
            direct = &found->second;
        // Keys enter the ring only when found in FExpressions, so a newly compiled text joins it
        // on its second request; slots are overwritten in turn 0, 1, 2, 3, 0.
        FRecent[FRecentNext] = TRecent{key, function, direct};
        FRecentNext = (FRecentNext + 1) % kRecentCount;
    } else {
        // With three functions stored the name is exprf3; failed compiles are not stored, so their
        // name is tried again on the next compile.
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
            // Engine limits go on up; any other Exception leaves its message in ErrorMsg for the
            // error built below.
            throw;
        } catch (const Exception& e) {
            FScript->ErrorMsg = e.Message();
        }
        function = FScript->FindLocal(name);
        if (!compiled || !function) {
            // Removing a function that did not compile frees its name for the next attempt.
            if (function)
                FScript->Remove(function);
            errorMsg = frxResourcesInstance().Get(u"clExprError") + u" '" + expression + u"': " + FScript->ErrorMsg;
            return Null();
        }
        FExpressions.AddObject(key, function);
        // The call in the function went to what the function's names found when it compiled.
        if (FGetFunction && FScript->Find(u"Get") == FGetFunction)
            if (String name = BracketedName(expression); !name.empty())
                direct = &FDirectGets.emplace(function, std::move(name)).first->second;
    }

    // Inside a script run the compiled function runs instead, so the run's limits apply to it.
    if (direct && !fsRunInProgress()) {
        if (directName)
            *directName = *direct;
        return CaughtValue(errorMsg, [&] { return FGet(*direct); });
    }
    FScript->MainProg = true;
    // Reset on every exit from Calc, including an exception thrown by GetValue.
    const TScopeExit notMain([this] { FScript->MainProg = false; });
    return CaughtValue(errorMsg, [&] { return function->GetValue(); });
}

} // namespace vgl
