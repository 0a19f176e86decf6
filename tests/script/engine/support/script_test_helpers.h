#pragma once
// Helpers shared by the script engine tests: the engine started once, a script with a host
// procedure Log, loading and saving the engine's XML documents, checking them with xmllint
// (tests/support/shell.h runs it) and checking a grammar's rules against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/il_parser.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "script/engine/script_xml.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// A script text as UTF-8, for comparing and printing.
inline std::string U8(const String& s) {
    return StringToUtf8(s);
}

/// Starts the engine once, before any thread of the tests uses it.
inline void StartScriptEngine() {
    static const bool initialized = (InitializeScriptEngine(), true);
    (void)initialized;
}

/// Adds the host procedure Log(Value) to `script`: each call appends its argument's text to
/// `logged`, blank-separated.
inline void AddLog(TfsScript& script, String& logged) {
    script.AddMethod(u"procedure Log(Value: Variant)",
                     TfsCallMethodEvent([&logged](TObject*, TClass, const String&, Variant& params) {
                         logged += (logged.empty() ? u"" : u" ") + VarToStr(VarArrayGet(params, {0}));
                         return Variant();
                     }));
}

/// A script with the basic type names registered, as the built-in module would.
struct TypedScript : TfsScript {
    TypedScript() : TfsScript(nullptr) {
        AddType(u"Integer", fvtInt);
        AddType(u"String", fvtString);
        AddType(u"Extended", fvtFloat);
        AddType(u"Boolean", fvtBool);
        AddType(u"Variant", fvtVariant);
        AddType(u"Int64", fvtInt64);
    }
};

/// A main program with the built-in library and Log, in `language` (the default one when empty).
struct RunScript {
    explicit RunScript(const String& language = String()) : Script(nullptr) {
        StartScriptEngine();
        Script.AddRTTI();
        Script.MainProg = true;
        if (!language.empty())
            Script.SyntaxType = language;
        AddLog();
    }
    void AddLog() { test::AddLog(Script, Logged); }
    /// Runs the source; the compile error text when it does not compile.
    String Run(const String& source) {
        Script.Lines().SetText(source);
        if (!Script.Run())
            return u"compile: " + Script.ErrorMsg + u" at " + Script.ErrorPos;
        return String();
    }
    TfsScript Script;
    String Logged;
};

inline void LoadXml(TfsXMLDocument& doc, const std::string& xml) {
    TMemoryStream stream;
    stream.WriteBuffer(xml.data(), std::int64_t(xml.size()));
    stream.SetPosition(0);
    doc.LoadFromStream(stream);
}

inline std::string SaveXml(const TfsXMLDocument& doc) {
    TMemoryStream stream;
    doc.SaveToStream(stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

/// One compile of `source` in `language` to IL: whether it compiled, the error, and the saved
/// IL document when it did.
struct CompiledIL {
    bool Ok = false;
    String ErrorMsg;
    String ErrorPos;
    std::string IL;
};

inline CompiledIL CompileIL(const String& source, const String& language) {
    StartScriptEngine();
    TfsScript script(nullptr);
    TfsILParser parser(&script);
    parser.SelectLanguage(language);
    CompiledIL c;
    c.Ok = parser.MakeILScript(source);
    c.ErrorMsg = script.ErrorMsg;
    c.ErrorPos = script.ErrorPos;
    if (c.Ok)
        c.IL = SaveXml(parser.ILScript());
    return c;
}

/// Checks each (XPath expression, answer) pair against the document, with one xmllint run for all.
inline void ExpectXPathAnswers(const std::string& document,
                               const std::vector<std::pair<const char*, const char*>>& checks) {
    std::vector<std::string> exprs;
    for (const auto& check : checks)
        exprs.emplace_back(check.first);
    const std::vector<std::string> answers = XmlLintXPathEach(document, exprs);
    for (std::size_t i = 0; i < exprs.size(); ++i)
        EXPECT_EQ(answers[i], checks[i].second) << exprs[i] << "\n" << document;
}

/// Checks that xmllint finds nothing to say about each document.
inline void ExpectWellFormed(const std::vector<std::string>& documents) {
    const std::vector<std::string> diagnostics = XmlLintEach(documents);
    for (std::size_t i = 0; i < documents.size(); ++i)
        EXPECT_EQ(diagnostics[i], "") << documents[i];
}

/// Checks a grammar document's rules below `root`: every element names a rule of the grammar or
/// a word of the grammar language, and every "err" names one of `errors`.
inline void ExpectGrammarRulesResolve(const TfsXMLItem& root, const TfsXMLItem& errors) {
    const std::vector<String> vocabulary = {u"char",     u"keyword",      u"ident",    u"number", u"string",
                                            u"frstring", u"eol",          u"sequence", u"switch", u"optionalswitch",
                                            u"loop",     u"optionalloop", u"optional"};
    std::function<void(const TfsXMLItem&)> check = [&](const TfsXMLItem& e) {
        const String err = e.GetProp(u"err");
        if (!err.empty()) {
            EXPECT_GE(errors.Find(err), 0) << StringToUtf8(err);
        }
        for (int i = 0; i < e.Count(); ++i) {
            const TfsXMLItem& child = *e.Items(i);
            if (std::find(vocabulary.begin(), vocabulary.end(), child.Name()) == vocabulary.end()) {
                EXPECT_GE(root.Find(child.Name()), 0) << "no rule " << StringToUtf8(child.Name());
            }
            check(child);
        }
    };
    for (int i = 0; i < root.Count(); ++i) {
        const String& name = root.Items(i)->Name();
        if (name != u"parser" && name != u"types")
            check(*root.Items(i));
    }
}

} // namespace vgl::test
