#pragma once
// TfsILParser: turns script source into the intermediate language (IL), an XML document in
// which every construct the language's grammar names is an element with its source position.
// The parser has no code per language: it loads the grammar registered for the language, sets
// the tokenizer up from it and walks the grammar's rules over the source.

#include <map>
#include <memory>
#include <vector>

#include "platform/rtl/string_list.h"
#include "script/engine/script_parser.h"
#include "script/engine/script_xml.h"

namespace vgl {

class TMemoryStream;
class TfsScript;
class TfsDesignator;
class TfsExpression;
class TfsStatement;
class TfsCustomVariable;
class TfsProcVariable;
struct TfsPreparedGrammar;

/// Whether a break in `language` ends the case statement (switch) around it, as in the C-like
/// languages (D++Evuzez, JScript); elsewhere a break leaves only loops.
bool fsBreakLeavesCase(StringView language);

/// The compile errors of a break or continue that has nothing to leave.
extern const char16_t* const fsSBreakOutsideLoop;         // "'break' outside a loop"
extern const char16_t* const fsSBreakOutsideLoopOrSwitch; // "'break' outside a loop or switch"
extern const char16_t* const fsSContinueOutsideLoop;      // "'continue' outside a loop"

/// What a designator adds at its end: nothing, a call of the class's constructor (new) or of
/// Free (delete).
enum TfsEmitOp { emNone, emCreate, emFree };

class TfsILParser {
public:
    /// A parser for `program`, which receives the error texts of each compile.
    explicit TfsILParser(TfsScript* program);
    ~TfsILParser();
    TfsILParser(const TfsILParser&) = delete;
    TfsILParser& operator=(const TfsILParser&) = delete;

    /// Loads the grammar registered under `language` and sets the tokenizer up from its
    /// settings and keywords. Raises Exception "Language '%s' not found" for an unregistered
    /// language and "Invalid file format" for a grammar text that is no script XML.
    void SelectLanguage(const String& language);
    /// Walks the grammar's "program" rule over `text` and, on success, fills ILScript. A first
    /// line "#language Name" selects that language for the rest of the text. Sets the script's
    /// ErrorMsg and ErrorPos ("line:column") in every case, both empty on success; returns false
    /// for a syntax error. A program nested deeper than MaxNesting grammar steps fails with
    /// "Nesting too deep". Raises Exception "Invalid language definition" for a grammar that
    /// refers to a rule it does not define (or has no "program" rule).
    /// With `streamMainBlock`, the statements of the program's main block (its first
    /// compoundstmt) are left in the IL text and read by ParseILScript one at a time, each just
    /// before it is built, so that the whole block is never held as a tree; ILScript then lacks
    /// them. A main block with routines in it or after it is read whole, as routines are
    /// declared before any statement is built.
    bool MakeILScript(const String& text, bool streamMainBlock = false);

    /// Builds the script's items and statements from ILScript. Errors of the Exception family
    /// end the step: the script's ErrorMsg, ErrorPos and ErrorUnit then describe the first one
    /// (other exceptions pass through). On success ErrorPos is empty. The children of each
    /// statement in a statement list are freed once the statement is built.
    void ParseILScript();
    /// The designator of a `dsgn` element, compiled against `program`.
    std::unique_ptr<TfsDesignator> DoDesignator(TfsXMLItem* item, TfsScript* program, TfsEmitOp emitOp);

    /// The IL document of the last successful MakeILScript.
    TfsXMLDocument& ILScript() const { return *FILScript; }
    const String& LangName() const { return FLangName; }
    bool NeedDeclareVars() const { return FNeedDeclareVars; }
    const String& UnitName() const { return FUnitName; }
    void SetUnitName(const String& value) { FUnitName = value; }
    TStringList& UsesList() { return *FUsesList; }

    /// The deepest nesting of grammar steps a walk accepts. It keeps the walk's recursion far
    /// from the stack's end and the IL's element depth below the script XML reader's bound.
    static constexpr int MaxNesting = 900;

    /// Set while a late-bound designator is resolved at run time: a Variant step after a routine
    /// then takes the value of the chain so far (the routine is called with its arguments),
    /// where at compile time it counts as unknown.
    bool ResolvingAtRunTime = false;

    /// The deepest nesting of expressions, designators and statements ParseILScript follows.
    static constexpr int MaxTreeNesting = 1000;

private:
    friend struct TfsGrammarWalk;
    friend struct TfsILProgramBuilder;

    // Reads the IL document in `text`, keeping the text and the reader when the main block's
    // statements are left in it.
    void LoadILDocument(std::unique_ptr<TMemoryStream> text, bool streamMainBlock);
    // The next statement of the streamed main block, read whole into `item`; false at its end,
    // when the elements after it are read too and the text is let go.
    bool ReadStreamedStatement(TfsXMLItem& item);

    String FErrorPos;
    // Loaded once per grammar text and shared by every parser of the process (read-only).
    std::shared_ptr<const TfsXMLDocument> FGrammar;
    std::unique_ptr<TfsXMLDocument> FILScript;
    String FLangName;
    bool FNeedDeclareVars = true;
    std::unique_ptr<TfsParser> FParser;
    TfsScript* FProgram;
    TfsXMLItem* FProgRoot = nullptr;
    const TfsXMLItem* FRoot = nullptr;
    String FUnitName;
    std::unique_ptr<TStringList> FUsesList;
    std::unique_ptr<TStringList> FWithList;
    std::shared_ptr<const TfsPreparedGrammar> FPrepared;
    // Grammar steps already taken by the walks that include this parser's text as a unit, so
    // that nested units count toward MaxNesting.
    int FBaseDepth = 0;
    // The source text of each unit included during this compile, for the Source of its
    // expressions.
    std::map<String, String> FUnitTexts;
    // IL documents of units given by OnGetILUnit; the program tree may refer to their elements
    // (late-bound designators copy what they need), so they live as long as the parser.
    std::vector<std::unique_ptr<TfsXMLDocument>> FILUnits;
    // The main block whose statements are still in the IL text, with the text and its reader
    // standing at the next statement (MakeILScript with streamMainBlock).
    TfsXMLItem* FStreamedBlock = nullptr;
    std::unique_ptr<TMemoryStream> FILText;
    std::unique_ptr<TfsXMLReader> FILReader;
};

/// Reads and prepares the grammar registered under `language` now, as the first compile in that
/// language would (each grammar is read once per process): a program that knows the language of
/// its scripts pays for it at start-up rather than in its first compile. Nothing happens when no
/// grammar of that name is registered.
void fsPreloadGrammar(const String& language);

} // namespace vgl
