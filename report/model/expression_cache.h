#pragma once
// TfrxExpressionCache: compiles each distinct expression of a report once, as a small function
// "exprf<n>" of a private script in the report's script language, and evaluates the stored
// function on every later request. The report owns one, clears it each time it prepares its
// script and calls it from Calc after its direct lookup. Used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"
#include "script/engine/script_limits.h"

namespace vgl {

class TfsCustomVariable;
class TfsScript;

/// A value's evaluation whose error becomes the caller's message (and the value Null); a
/// script's limit and an abort go on up.
template <typename Evaluate> Variant CaughtValue(String& errorMsg, Evaluate evaluate) {
    try {
        return evaluate();
    } catch (const EfsScriptLimit&) {
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        errorMsg = e.Message();
    }
    return Null();
}

class TfrxExpressionCache {
public:
    /// `mainScript` (the report's) is only read: whether a named program runs in it.
    explicit TfrxExpressionCache(TfsScript* mainScript);
    ~TfrxExpressionCache();
    TfrxExpressionCache(const TfrxExpressionCache&) = delete;
    TfrxExpressionCache& operator=(const TfrxExpressionCache&) = delete;

    /// Forgets every compiled function; numbering starts again at exprf0.
    void Clear();
    /// The value of `expression`, whose names resolve against `scope` (none: the main script).
    /// `errorMsg` is empty on success. A text that does not compile gives Null and "Error in
    /// expression '<expression>': <compiler message>" and is not stored (so it is compiled again
    /// next time); an error of the Exception family while evaluating gives its message. The run
    /// limits of the script engine (EfsScriptLimit), an abort and exceptions outside the family
    /// pass on. Under an unknown language nothing is compiled or called: Null and "Error in
    /// expression '<expression>': Language '<name>' not found". An expression is keyed by
    /// "<program name>.<text>" while the main script (or a procedure of it) runs under a program
    /// name, else by its text. While a function runs, the cache's own script is marked as a main
    /// program (on every path unmarked), so evaluating never changes the main script's program.
    /// With `directName`, the name `get` was called with is put there when the value came from
    /// it (outside a script run, the expression one name in angle brackets), else it is emptied.
    Variant Calc(const String& expression, String& errorMsg, TfsScript* scope, String* directName = nullptr);

    /// Whether an expression that reached `get` would reach it again now: no script run in
    /// progress, and the main script not running under a program name (whose expressions have
    /// functions of their own).
    bool DirectGetApplies() const;
    /// Counts what can change the function a stored text runs: Clear, SetDirectGet, the letter
    /// case and the language.
    std::uint64_t Version() const { return FVersion; }

    /// Whether expressions that differ only in letter case get functions of their own (True
    /// from creation).
    bool CaseSensitive() const { return FExpressions.CaseSensitive(); }
    void SetCaseSensitive(bool value) {
        FExpressions.SetCaseSensitive(value);
        ForgetRecent();
        ++FVersion;
    }
    /// "DoveziVorude", "D++Evuzez", "VadorAvarov" or "JScript" (any letter case); under any other
    /// name no expression compiles.
    const String& ScriptLanguage() const { return FScriptLanguage; }
    void SetScriptLanguage(const String& value) {
        FScriptLanguage = value;
        ++FVersion;
    }

    /// The report's Get. An expression that is one name in angle brackets and nothing else
    /// (<Rows."Name">) compiles to a call of the Get its scope finds, with the name as its
    /// argument. When that Get is `function`, such an expression, once compiled, calls `get` with
    /// the name instead of running its compiled function, outside a script run (inside one it
    /// runs, under the run's limits). Errors are caught as the run's are. None: every expression
    /// runs its function.
    void SetDirectGet(const TfsCustomVariable* function, std::function<Variant(const String&)> get);

    /// The name in angle brackets of an expression that is only that, when the script parser
    /// reads its whole inside as the name; empty otherwise.
    static String BracketedName(const String& expression);

    /// The number of stored functions.
    int Count() const { return FExpressions.Count(); }
    /// The script that holds the compiled functions.
    TfsScript& Script() const { return *FScript; }

private:
    /// The program text that defines `functionName` as `expression` in the current language;
    /// empty for an unknown language.
    String ProgramText(const String& functionName, const String& expression) const;

    void ForgetRecent();

    /// The functions of the last few keys found: a report asks the same few expressions in turn
    /// (a group's condition, an aggregate's argument) for every row.
    struct TRecent {
        String Key;
        TfsCustomVariable* Function = nullptr;
        const String* DirectName = nullptr; // its name in FDirectGets, if it has one
    };
    static constexpr int kRecentCount = 4;
    TRecent FRecent[kRecentCount];
    int FRecentNext = 0;
    std::uint64_t FVersion = 0;

    TStringList FExpressions;
    TfsScript* FMainScript;
    const TfsCustomVariable* FGetFunction = nullptr;
    std::function<Variant(const String&)> FGet;
    /// Compiled functions that only call FGetFunction, with the name they pass it.
    std::unordered_map<const TfsCustomVariable*, String> FDirectGets;
    std::unique_ptr<TfsScript> FScript;
    String FScriptLanguage = u"DoveziVorude";
};

} // namespace vgl
