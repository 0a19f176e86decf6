#include "script/engine/il_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "script/engine/language_registry.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"

namespace vgl {

namespace {

const String kNestingTooDeep = u"Nesting too deep";

} // namespace

// One element of a grammar rule, with its attributes decoded once.
struct TfsGrammarElement {
    enum TKind {
        Rule,
        Char,
        Keyword,
        Ident,
        Number,
        StringToken,
        FRString,
        Eol,
        Sequence,
        Switch,
        OptionalSwitch,
        Loop,
        OptionalLoop,
        Optional,
        RuleRef
    };
    TKind Kind = Sequence;
    String Text;    // lower-cased: the required token, or a loop's separator
    String Node;    // lower-cased: the IL element wrapping what this element writes
    String Add;     // the IL leaf written on a match
    String AddText; // its text (empty: the token)
    bool HasErr = false;
    String ErrMsg;
    bool Term = false;
    bool SkipBlanks = true;  // skip="0" on a char: no blank skipping
    bool ClearAtEnd = false; // skip="1" on a loop
    String RefName;
    const TfsGrammarElement* Ref = nullptr; // the rule a reference names; none when undefined
    std::vector<std::unique_ptr<TfsGrammarElement>> Children;
};

struct TfsPreparedGrammar {
    std::vector<std::unique_ptr<TfsGrammarElement>> Rules;      // the root's children, in order
    std::unordered_map<String, const TfsGrammarElement*> Index; // lower-cased name → first rule
    const TfsGrammarElement* Program = nullptr;
};

namespace {

TfsGrammarElement::TKind KindOf(const String& lowerName) {
    static const std::unordered_map<String, TfsGrammarElement::TKind> kinds = {
        {u"char", TfsGrammarElement::Char},
        {u"keyword", TfsGrammarElement::Keyword},
        {u"ident", TfsGrammarElement::Ident},
        {u"number", TfsGrammarElement::Number},
        {u"string", TfsGrammarElement::StringToken},
        {u"frstring", TfsGrammarElement::FRString},
        {u"eol", TfsGrammarElement::Eol},
        {u"sequence", TfsGrammarElement::Sequence},
        {u"switch", TfsGrammarElement::Switch},
        {u"optionalswitch", TfsGrammarElement::OptionalSwitch},
        {u"loop", TfsGrammarElement::Loop},
        {u"optionalloop", TfsGrammarElement::OptionalLoop},
        {u"optional", TfsGrammarElement::Optional},
    };
    const auto it = kinds.find(lowerName);
    return it == kinds.end() ? TfsGrammarElement::RuleRef : it->second;
}

std::unique_ptr<TfsGrammarElement> PrepareElement(const TfsXMLItem& item, bool isRule, const TfsXMLItem* errors) {
    auto e = std::make_unique<TfsGrammarElement>();
    const String lowerName = LowerCase(item.Name());
    e->Kind = isRule ? TfsGrammarElement::Rule : KindOf(lowerName);
    if (e->Kind == TfsGrammarElement::RuleRef)
        e->RefName = lowerName;
    e->Text = LowerCase(item.GetProp(u"text"));
    e->Node = LowerCase(item.GetProp(u"node"));
    e->Add = item.GetProp(u"add");
    e->AddText = item.GetProp(u"addtext");
    const String err = item.GetProp(u"err");
    if (!err.empty() && errors) {
        const int at = errors->Find(err);
        e->ErrMsg = at >= 0 ? errors->Items(at)->GetProp(u"text") : String();
        e->HasErr = !e->ErrMsg.empty();
    }
    e->Term = item.GetProp(u"term") == u"1";
    const String skip = item.GetProp(u"skip");
    e->SkipBlanks = skip != u"0";
    e->ClearAtEnd = skip == u"1";
    for (int i = 0; i < item.Count(); ++i)
        e->Children.push_back(PrepareElement(*item.Items(i), false, errors));
    return e;
}

void ResolveReferences(TfsGrammarElement& e, const TfsPreparedGrammar& g) {
    if (e.Kind == TfsGrammarElement::RuleRef) {
        const auto it = g.Index.find(e.RefName);
        e.Ref = it == g.Index.end() ? nullptr : it->second;
    }
    for (auto& child : e.Children)
        ResolveReferences(*child, g);
}

std::unique_ptr<TfsPreparedGrammar> PrepareGrammar(const TfsXMLItem& root) {
    auto g = std::make_unique<TfsPreparedGrammar>();
    const TfsXMLItem* errors = nullptr;
    if (const int p = root.Find(u"parser"); p >= 0) {
        const TfsXMLItem* parser = root.Items(p);
        if (const int e = parser->Find(u"errors"); e >= 0)
            errors = parser->Items(e);
    }
    for (int i = 0; i < root.Count(); ++i) {
        g->Rules.push_back(PrepareElement(*root.Items(i), true, errors));
        g->Index.try_emplace(LowerCase(root.Items(i)->Name()), g->Rules.back().get());
    }
    for (auto& rule : g->Rules)
        ResolveReferences(*rule, *g);
    const auto program = g->Index.find(u"program");
    g->Program = program == g->Index.end() ? nullptr : program->second;
    return g;
}

[[noreturn]] void RaiseInvalidLanguage() {
    throw Exception(fsScriptMessages().SInvalidLanguage);
}

} // namespace

// ---- The walk --------------------------------------------------------------------------------

namespace {

// The text of a unit's file. The unit's size counts toward the memory budget (an eighth of it, as
// compiling holds a source several times over) and reading checks the run's time as it goes, so
// that a device without end (/dev/zero) or a huge file ends with the limit's error; a pipe, which
// could keep the reader waiting for ever, is refused.
String ReadUnitFile(const String& fileName, const String& unitName, const TfsScript* script) {
    struct stat info {};
    if (::stat(StringToUtf8(fileName).c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        throw EFOpenError(u"Cannot open file \"%s\". Not a file that can be read to its end", {fileName});
    std::int64_t budget = fsRunMemoryLimit();
    if (!fsRunInProgress()) {
        while (script && script->Parent)
            script = script->Parent;
        budget = script ? script->MemoryLimitBytes : fsDefaultMemoryLimitBytes;
    }
    const std::int64_t limit = budget > 0 ? budget / 8 : -1;
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    std::vector<std::uint8_t> data;
    constexpr size_t kChunk = 1 << 20;
    for (size_t size = 0;;) {
        fsCheckRunTime();
        if (limit >= 0 && std::int64_t(size) > limit)
            fsRaiseUnitTooLarge(unitName, budget);
        data.resize(size + kChunk);
        const std::int64_t read = file.Read(data.data() + size, std::int64_t(kChunk));
        if (read <= 0) {
            data.resize(size);
            break;
        }
        size += size_t(read);
    }
    TMemoryStream bytes;
    bytes.WriteBuffer(data.data(), std::int64_t(data.size()));
    std::vector<std::uint8_t>().swap(data);
    bytes.SetPosition(0);
    TStringList lines;
    lines.LoadFromStream(bytes);
    return lines.Text();
}

// The number of bytes StringToUtf8 makes of `line`.
size_t Utf8Size(const String& line) {
    for (const Char c : line) {
        if (c >= 0x80)
            return StringToUtf8(line).size();
    }
    return line.size();
}

// Writes the IL lines as the UTF-8 text of one document, header and root element around them,
// into `stream`, sized once beforehand. Each line is freed once written, so that the lines and
// their bytes are not held whole side by side; lines of ASCII only, nearly all of them, are
// narrowed in place.
void WriteILDocument(std::vector<String>& lines, TMemoryStream& stream) {
    constexpr std::string_view kHead = "<?xml version=\"1.0\"?>\r\n<program>\r\n";
    constexpr std::string_view kTail = "</program>\r\n";
    constexpr size_t kBlock = 64 * 1024;
    std::int64_t size = std::int64_t(kHead.size() + kTail.size());
    for (const String& line : lines)
        size += std::int64_t(Utf8Size(line) + 2);
    stream.SetSize(size);
    stream.SetPosition(0);
    std::string block;
    block.reserve(kBlock + 256);
    block += kHead;
    for (String& line : lines) {
        const size_t from = block.size();
        bool ascii = true;
        for (const Char c : line) {
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            block += char(c);
        }
        if (!ascii) {
            block.resize(from);
            block += StringToUtf8(line);
        }
        block += "\r\n";
        String().swap(line);
        if (block.size() >= kBlock) {
            stream.WriteBuffer(block.data(), std::int64_t(block.size()));
            block.clear();
        }
    }
    block += kTail;
    stream.WriteBuffer(block.data(), std::int64_t(block.size()));
    stream.SetPosition(0);
}

} // namespace

// One walk of the grammar over the source: the IL lines written so far and the first error.
struct TfsGrammarWalk {
    TfsILParser& P;
    TfsParser& Parser;
    std::vector<String> Lines;
    String ErrorMsg;
    String ErrorPos;
    bool ErrorTerm = false;
    // A failure that ends the whole walk (nesting, units); it outranks any recorded error.
    bool Aborted = false;
    String AbortMsg;
    String AbortPos;
    int Depth = 0;

    explicit TfsGrammarWalk(TfsILParser& p) : P(p), Parser(*p.FParser) {}

    // The position of the next token at `pos`, as "line:column", appended to `out`; the
    // position is kept.
    void AppendTokenPosition(String& out, int pos) {
        const int saved = Parser.Position();
        Parser.SetPosition(pos);
        Parser.SkipSpaces();
        Parser.AppendXYPosition(out);
        Parser.SetPosition(saved);
    }

    String TokenPosition(int pos) {
        String result;
        AppendTokenPosition(result, pos);
        return result;
    }

    [[gnu::noinline]] void RecordError(const TfsGrammarElement& e, int start) {
        if (!e.HasErr || !ErrorMsg.empty())
            return;
        ErrorMsg = e.ErrMsg;
        ErrorPos = TokenPosition(start);
        ErrorTerm = e.Term;
    }

    [[gnu::noinline]] void Abort(const String& message, int start) {
        if (Aborted)
            return;
        Aborted = true;
        AbortMsg = message;
        AbortPos = TokenPosition(start);
    }

    // Compiles the unit `name` once per compile; the lines of its uses element, empty when it
    // was included already. An error in the unit ends the walk with the unit's message and
    // position and sets the script's ErrorUnit.
    [[gnu::noinline]] std::vector<String> IncludeUnit(const String& name) {
        if (P.FUsesList->IndexOf(name) >= 0)
            return {};
        P.FUsesList->Add(name);
        TfsScript* script = P.FProgram;
        String text;
        if (script->OnGetUnit) {
            script->OnGetUnit(script, name, text);
        } else {
            String fileName = name;
            const TStringList& paths = script->IncludePath();
            for (int i = 0; i < paths.Count(); ++i) {
                String path = paths.Get(i);
                for (Char& c : path)
                    if (c == u'\\')
                        c = u'/';
                if (!path.empty() && path.back() != u'/')
                    path += u'/';
                String unitName = name;
                for (Char& c : unitName)
                    if (c == u'\\')
                        c = u'/';
                fileName = path + unitName;
                if (FileExists(fileName))
                    break;
            }
            text = ReadUnitFile(fileName, name, script);
        }
        TfsILParser unit(script);
        unit.FUnitName = name;
        unit.FBaseDepth = P.FBaseDepth + Depth;
        String il;
        String language = P.FLangName;
        if (!text.empty()) {
            unit.SelectLanguage(P.FLangName);
            unit.FUsesList->Assign(*P.FUsesList);
            if (!unit.MakeILScript(text)) {
                Aborted = true;
                AbortMsg = script->ErrorMsg;
                AbortPos = script->ErrorPos;
                if (script->ErrorUnit.empty())
                    script->ErrorUnit = name;
                return {};
            }
            language = unit.FLangName; // a "#language" line may have switched it
            P.FUsesList->Assign(*unit.FUsesList);
            for (auto& [unitName, unitText] : unit.FUnitTexts)
                P.FUnitTexts[unitName] = std::move(unitText);
            TMemoryStream stream;
            unit.FILScript->SaveToStream(stream);
            std::string bytes(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
            if (const size_t header = bytes.find("?>"); header != std::string::npos)
                bytes.erase(0, header + 2);
            il = Utf8ToString(bytes);
        }
        P.FUnitTexts[name] = text;
        return {u"<uses unit=\"" + fsXMLEscapeText(name) + u"\" language=\"" + fsXMLEscapeText(language) + u"\">", il,
                u"</uses>"};
    }

    // `<name text="text" pos="`, the text escaped; the caller appends the position and the end.
    static String LeafStart(const String& name, const String& text, size_t room) {
        String leaf;
        const bool plain = text.find_first_of(u"\n\r\"<>&") == String::npos;
        leaf.reserve(name.size() + text.size() + room + 16);
        leaf.append(u"<").append(name).append(u" text=\"");
        if (plain)
            leaf.append(text);
        else
            leaf.append(fsXMLEscapeText(text));
        leaf.append(u"\" pos=\"");
        return leaf;
    }

    static String Leaf(const String& name, const String& text, const String& pos) {
        String leaf = LeafStart(name, text, pos.size());
        leaf.append(pos).append(u"\"/>");
        return leaf;
    }

    // Wraps the lines written since `firstLine` in the element `node`, or drops them when the
    // element failed. A uses clause names units, which are not supported: it ends the walk.
    [[gnu::noinline]] void ApplyNode(const TfsGrammarElement& e, bool matched, int start, size_t firstLine) {
        if (e.Node.empty())
            return;
        if (e.Node == u"uses") {
            std::vector<String> units;
            for (size_t i = Lines.size(); i-- > firstLine;) {
                const String& line = Lines[i];
                const size_t from = line.find(u"text=\"");
                if (from == String::npos)
                    continue;
                const size_t valueStart = from + 6;
                size_t valueEnd = line.find(u"\" ", valueStart);
                if (valueEnd == String::npos)
                    valueEnd = line.size();
                const String value = fsXMLUnescapeText(StringView(line).substr(valueStart, valueEnd - valueStart));
                units.push_back(value.size() >= 2 ? value.substr(1, value.size() - 2) : String());
            }
            Lines.resize(firstLine);
            if (!matched)
                return;
            // Units come out in the reverse order of the clause.
            size_t at = firstLine;
            for (const String& unit : units) {
                std::vector<String> block = IncludeUnit(unit);
                if (Aborted)
                    return;
                for (String& line : block)
                    Lines.insert(Lines.begin() + std::ptrdiff_t(at++), std::move(line));
            }
            return;
        }
        if (!matched) {
            Lines.resize(firstLine);
            return;
        }
        String open;
        open.reserve(e.Node.size() + 40);
        open.append(u"<").append(e.Node).append(u" pos=\"");
        AppendTokenPosition(open, start);
        open += u'"';
        if (e.Node == u"expr") {
            open.append(u" pos1=\"");
            Parser.AppendXYPosition(open);
            open += u'"';
        }
        open += u'>';
        Lines.insert(Lines.begin() + std::ptrdiff_t(firstLine), std::move(open));
        String close;
        close.reserve(e.Node.size() + 3);
        close.append(u"</").append(e.Node).append(u">");
        Lines.push_back(std::move(close));
    }

    // Walk recurses once per grammar step, so its own frame stays small: the work that needs
    // temporaries lives in these helpers, out of line.
    [[gnu::noinline]] String WalkFRString() {
        // A report expression becomes a call of Get with the expression text as a string.
        String token = Parser.GetFRString();
        const String pos = Parser.GetXYPosition();
        Lines.push_back(u"<dsgn pos=\"" + pos + u"\">");
        Lines.push_back(Leaf(u"node", u"Get", pos));
        Lines.push_back(u"<expr pos=\"" + pos + u"\">");
        Lines.push_back(u"<string text=\"'" + fsXMLEscapeText(token) + u"'\" pos=\"" + pos + u"\"/>");
        Lines.push_back(u"</expr>");
        Lines.push_back(u"</dsgn>");
        return token;
    }

    // Reads the token element `e` asks for and checks it; when it matches, writes the element's
    // node and leaf.
    [[gnu::noinline]] bool WalkToken(const TfsGrammarElement& e, int start, size_t firstLine) {
        String token;
        switch (e.Kind) {
        case TfsGrammarElement::Char:
            if (e.SkipBlanks)
                Parser.SkipSpaces();
            token = Parser.GetChar();
            break;
        case TfsGrammarElement::Keyword:
            token = Parser.GetWord();
            break;
        case TfsGrammarElement::Ident:
            token = Parser.GetIdent();
            break;
        case TfsGrammarElement::Number:
            token = Parser.GetNumber();
            break;
        case TfsGrammarElement::StringToken:
            token = Parser.GetString();
            break;
        default:
            token = WalkFRString();
            break;
        }
        const bool matched = !token.empty() &&
                             (e.Text.empty() || (Parser.CaseSensitive ? token == e.Text : AnsiSameText(token, e.Text)));
        if (matched) {
            ApplyNode(e, true, start, firstLine);
            if (!e.Add.empty())
                AddLeaf(e, token);
        }
        return matched;
    }

    [[gnu::noinline]] void AddLeaf(const TfsGrammarElement& e, const String& token) {
        String leaf = LeafStart(e.Add, e.AddText.empty() ? token : e.AddText, 12);
        Parser.AppendXYPosition(leaf);
        leaf.append(u"\"/>");
        Lines.push_back(std::move(leaf));
    }

    bool WalkLoop(const TfsGrammarElement& e, int start) {
        int iterations = 0;
        bool lastMatched = false;
        int lastEnd = start;
        for (;;) {
            ++iterations;
            const int iterationStart = Parser.Position();
            lastMatched = true;
            for (const auto& child : e.Children) {
                if (!Walk(*child)) {
                    lastMatched = false;
                    break;
                }
            }
            lastEnd = Parser.Position();
            if (Aborted)
                return false;
            bool stop = !lastMatched;
            if (lastMatched && !e.Text.empty()) {
                const int beforeSeparator = Parser.Position();
                Parser.SkipSpaces();
                if (Parser.GetChar() != e.Text) {
                    Parser.SetPosition(beforeSeparator);
                    stop = true;
                }
            }
            if (stop || Parser.Position() == iterationStart)
                break;
        }
        bool matched;
        if (iterations > 1) {
            Parser.SetPosition(lastEnd);
            matched = true;
            if (e.ClearAtEnd || ErrorTerm) {
                ErrorMsg.clear();
                ErrorPos.clear();
                ErrorTerm = false;
            }
        } else {
            matched = lastMatched;
        }
        if (e.Kind == TfsGrammarElement::OptionalLoop) {
            if (iterations == 1 && !lastMatched)
                Parser.SetPosition(start);
            matched = true;
        }
        return matched;
    }

    bool Walk(const TfsGrammarElement& e) {
        if (Aborted)
            return false;
        const int start = Parser.Position();
        // The stack test keeps a deep walk on a thread with a small stack a compile error too;
        // inside a run (a compile for Evaluate) it is the run's stack limit.
        const bool stackShort = fsStackShort();
        if (stackShort && fsRunInProgress())
            fsRaiseStackLimit();
        if (Depth >= TfsILParser::MaxNesting || stackShort) {
            Abort(kNestingTooDeep, start);
            return false;
        }
        struct DepthGuard {
            int& D;
            explicit DepthGuard(int& d) : D(d) { ++D; }
            ~DepthGuard() { --D; }
        } guard(Depth);

        const size_t firstLine = Lines.size();
        const bool isRule = e.Kind == TfsGrammarElement::Rule;
        bool matched = false;
        bool ownError = false; // E's own failure (not a child's)
        bool finished = false; // no node, add or children after the dispatch
        bool tokenWritten = false;

        switch (e.Kind) {
        case TfsGrammarElement::Rule:
        case TfsGrammarElement::Sequence:
            matched = true;
            break;
        case TfsGrammarElement::Char:
        case TfsGrammarElement::Keyword:
        case TfsGrammarElement::Ident:
        case TfsGrammarElement::Number:
        case TfsGrammarElement::StringToken:
        case TfsGrammarElement::FRString:
            // A token that matched has its node and leaf written already.
            matched = WalkToken(e, start, firstLine);
            ownError = !matched;
            tokenWritten = true;
            break;
        case TfsGrammarElement::Eol:
            matched = Parser.GetEOL();
            ownError = !matched;
            break;
        case TfsGrammarElement::Switch:
        case TfsGrammarElement::OptionalSwitch:
            for (const auto& child : e.Children) {
                if (Walk(*child)) {
                    matched = true;
                    break;
                }
                if (Aborted)
                    return false;
            }
            if (!matched && e.Kind == TfsGrammarElement::OptionalSwitch)
                matched = true;
            ownError = !matched;
            finished = true;
            break;
        case TfsGrammarElement::Loop:
        case TfsGrammarElement::OptionalLoop:
            matched = WalkLoop(e, start);
            finished = true;
            break;
        case TfsGrammarElement::Optional:
            for (const auto& child : e.Children) {
                if (!Walk(*child)) {
                    Parser.SetPosition(start);
                    break;
                }
            }
            matched = true;
            finished = true;
            break;
        case TfsGrammarElement::RuleRef:
            if (!e.Ref)
                RaiseInvalidLanguage();
            matched = Walk(*e.Ref);
            ownError = !matched;
            break;
        }
        if (Aborted)
            return false;

        if (matched && !finished) {
            if (!isRule && !tokenWritten)
                ApplyNode(e, true, start, firstLine);
            if (!e.Add.empty() && !tokenWritten)
                AddLeaf(e, String());
            for (const auto& child : e.Children) {
                if (!Walk(*child)) {
                    matched = false;
                    break;
                }
            }
            if (Aborted)
                return false;
        }

        if (!matched) {
            if (ownError)
                RecordError(e, start);
            Parser.SetPosition(start);
            if (isRule)
                ApplyNode(e, false, start, firstLine);
        } else if (isRule) {
            ApplyNode(e, true, start, firstLine);
        }
        return matched && !Aborted;
    }
};

// ---- Loaded grammars ------------------------------------------------------------------------

namespace {

// One setting of a grammar's "parser" element for the tokenizer.
enum class TfsParserSetting {
    IdentChars,
    CommentLine1,
    CommentLine2,
    CommentBlock1,
    CommentBlock2,
    StringQuotes,
    HexSequence,
    SpecStrChar,
    DeclareVars,
    SkipEOL,
    SkipChar,
    CaseSensitive
};

// A grammar text read into its document and prepared for walking, with what its "parser" element
// sets up: the reserved words and the other settings in the element's order.
struct TfsLoadedGrammar {
    std::shared_ptr<const String> Text;
    std::shared_ptr<const TfsXMLDocument> Document;
    std::shared_ptr<const TfsPreparedGrammar> Prepared;
    std::shared_ptr<const TStringList> Keywords;
    std::vector<std::pair<TfsParserSetting, String>> Settings;
};

void PrepareParserSettings(const TfsXMLItem& root, TfsLoadedGrammar& loaded) {
    static const std::unordered_map<String, TfsParserSetting> kinds = {
        {u"identchars", TfsParserSetting::IdentChars},       {u"commentline1", TfsParserSetting::CommentLine1},
        {u"commentline2", TfsParserSetting::CommentLine2},   {u"commentblock1", TfsParserSetting::CommentBlock1},
        {u"commentblock2", TfsParserSetting::CommentBlock2}, {u"stringquotes", TfsParserSetting::StringQuotes},
        {u"hexsequence", TfsParserSetting::HexSequence},     {u"specstrchar", TfsParserSetting::SpecStrChar},
        {u"declarevars", TfsParserSetting::DeclareVars},     {u"skipeol", TfsParserSetting::SkipEOL},
        {u"skipchar", TfsParserSetting::SkipChar},           {u"casesensitive", TfsParserSetting::CaseSensitive},
    };
    auto keywords = std::make_shared<TStringList>();
    keywords->SetSorted(true);
    keywords->Duplicates = dupIgnore;
    if (const int p = root.Find(u"parser"); p >= 0) {
        const TfsXMLItem* parser = root.Items(p);
        if (const int k = parser->Find(u"keywords"); k >= 0) {
            const TfsXMLItem* list = parser->Items(k);
            for (int i = 0; i < list->Count(); ++i)
                keywords->Add(list->Items(i)->Name());
        }
        for (int i = 0; i < parser->Count(); ++i) {
            const TfsXMLItem* setting = parser->Items(i);
            if (const auto it = kinds.find(LowerCase(setting->Name())); it != kinds.end())
                loaded.Settings.emplace_back(it->second, setting->GetProp(u"text"));
        }
    }
    loaded.Keywords = std::move(keywords);
}

// The grammar registered for `language`. Reading and preparing a grammar costs far more than
// compiling a report expression, so each grammar text is loaded once per process; a language
// registered again is loaded again. The cache holds one entry per language and knows a
// registration by the identity of its text, so a compile neither copies nor compares the text.
std::shared_ptr<const TfsLoadedGrammar> LoadGrammar(const String& language) {
    struct Entry {
        String Language;
        std::shared_ptr<const TfsLoadedGrammar> Loaded;
    };
    static std::mutex lock;
    static std::vector<Entry> cache;
    std::shared_ptr<const String> text = fsLanguageGrammarText(language);
    {
        std::lock_guard guard(lock);
        for (const Entry& e : cache)
            if (e.Loaded->Text == text)
                return e.Loaded;
    }
    auto loaded = std::make_shared<TfsLoadedGrammar>();
    const std::string bytes = StringToUtf8(*text);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    auto document = std::make_shared<TfsXMLDocument>();
    document->LoadFromStream(stream);
    loaded->Prepared = PrepareGrammar(*document->Root());
    PrepareParserSettings(*document->Root(), *loaded);
    loaded->Document = std::move(document);
    loaded->Text = std::move(text);
    std::lock_guard guard(lock);
    for (Entry& e : cache) {
        if (AnsiSameText(e.Language, language)) {
            e.Loaded = loaded;
            return loaded;
        }
    }
    cache.push_back({language, loaded});
    return loaded;
}

} // namespace

void fsPreloadGrammar(const String& language) {
    try {
        (void)LoadGrammar(language);
    } catch (const Exception&) {
        // not registered: the first compile reports it
    }
}

// ---- TfsILParser -----------------------------------------------------------------------------

TfsILParser::TfsILParser(TfsScript* program)
    : FILScript(std::make_unique<TfsXMLDocument>()), FParser(std::make_unique<TfsParser>()), FProgram(program),
      FUsesList(std::make_unique<TStringList>()), FWithList(std::make_unique<TStringList>()) {}

TfsILParser::~TfsILParser() = default;

void TfsILParser::SelectLanguage(const String& language) {
    FParser->Clear();
    // Settings that the tokenizer's Clear keeps, so that a "#language" switch starts afresh.
    FParser->CaseSensitive = false;
    FParser->CommentLine2.clear();
    FNeedDeclareVars = true;
    FLangName = language;

    const std::shared_ptr<const TfsLoadedGrammar> loaded = LoadGrammar(language);
    FGrammar = loaded->Document;
    FPrepared = loaded->Prepared;
    FRoot = FGrammar->Root();

    FParser->ShareKeywords(loaded->Keywords);
    for (const auto& [setting, text] : loaded->Settings) {
        switch (setting) {
        case TfsParserSetting::IdentChars:
            FParser->ConstructCharset(text);
            break;
        case TfsParserSetting::CommentLine1:
            FParser->CommentLine1 = text;
            break;
        case TfsParserSetting::CommentLine2:
            FParser->CommentLine2 = text;
            break;
        case TfsParserSetting::CommentBlock1:
            FParser->SetCommentBlock1(text);
            break;
        case TfsParserSetting::CommentBlock2:
            FParser->SetCommentBlock2(text);
            break;
        case TfsParserSetting::StringQuotes:
            FParser->StringQuotes = text;
            break;
        case TfsParserSetting::HexSequence:
            FParser->HexSequence = text;
            break;
        case TfsParserSetting::SpecStrChar:
            FParser->SpecStrChar = text == u"1";
            break;
        case TfsParserSetting::DeclareVars:
            FNeedDeclareVars = text != u"0";
            break;
        case TfsParserSetting::SkipEOL:
            FParser->SkipEOL = text != u"0";
            break;
        case TfsParserSetting::SkipChar:
            FParser->SkiPChar = text;
            break;
        case TfsParserSetting::CaseSensitive:
            FParser->CaseSensitive = text == u"1";
            break;
        }
    }
    if (FProgram && FProgram->ExtendedCharset) {
        for (int c = 128; c <= 255; ++c)
            FParser->IdentifierCharset.set(size_t(c));
    }
}

namespace {

// The end of the line that holds `from` (0-based index of its line break, or the text's
// length) and the length of that break: CR LF, CR, LF or none at the end of the text.
std::pair<size_t, size_t> LineEnd(StringView text, size_t from) {
    const size_t end = text.find_first_of(u"\r\n", from);
    if (end == StringView::npos)
        return {text.size(), 0};
    const size_t breakLength = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
    return {end, breakLength};
}

// Whether the start rule ends in an explicit end mark (a final token such as a closing '.'
// or brace) rather than in a loop over statements: its last element, followed through rule
// references, is no loop.
bool EndsInEndMark(const TfsGrammarElement& program) {
    const TfsGrammarElement* last = &program;
    for (int steps = 0; steps < 64; ++steps) {
        if (last->Kind == TfsGrammarElement::RuleRef) {
            if (!last->Ref)
                return true;
            last = last->Ref;
            continue;
        }
        if ((last->Kind == TfsGrammarElement::Rule || last->Kind == TfsGrammarElement::Sequence) &&
            !last->Children.empty()) {
            last = last->Children.back().get();
            continue;
        }
        break;
    }
    return last->Kind != TfsGrammarElement::Loop && last->Kind != TfsGrammarElement::OptionalLoop;
}

// The text of the grammar's error `name`; "Statement expected" when the grammar has none.
String GrammarErrorText(const TfsXMLItem* root, const String& name) {
    if (const int p = root ? root->Find(u"parser") : -1; p >= 0) {
        const TfsXMLItem* parser = root->Items(p);
        if (const int e = parser->Find(u"errors"); e >= 0) {
            const TfsXMLItem* errors = parser->Items(e);
            if (const int at = errors->Find(name); at >= 0)
                return errors->Items(at)->GetProp(u"text");
        }
    }
    return u"Statement expected";
}

// Skips blanks, comments and line ends from `from`; whether that reaches the end of the text.
// The parser is left at the first other character.
bool OnlyFillerFrom(TfsParser& parser, int from, size_t textSize) {
    parser.SetPosition(from);
    while (parser.GetEOL()) {
    }
    parser.SkipSpaces();
    return parser.Position() > int(textSize);
}

// Whether the IL text has an element whose name starts with "procedure" or "function" (in any
// case): a routine the builder would have to declare before the statements around it.
bool HasRoutineElement(std::string_view text) {
    const auto startsWith = [&](size_t at, std::string_view name) {
        if (text.size() - at < name.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = text[at + i];
            if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != name[i])
                return false;
        }
        return true;
    };
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (startsWith(at + 1, "procedure") || startsWith(at + 1, "function"))
            return true;
    }
    return false;
}

} // namespace

void TfsILParser::LoadILDocument(std::unique_ptr<TMemoryStream> text, bool streamMainBlock) {
    FStreamedBlock = nullptr;
    FILReader.reset();
    FILText.reset();
    if (!streamMainBlock) {
        FILScript->LoadFromStream(*text);
        return;
    }
    // As LoadFromStream, up to the start of the main block.
    TfsXMLItem* root = FILScript->Root();
    FILScript->Clear();
    auto reader = std::make_unique<TfsXMLReader>(*text);
    reader->ReadHeader();
    bool open = false;
    if (reader->ReadItemStart(*root, 0, open) && open) {
        for (;;) {
            auto child = std::make_unique<TfsXMLItem>();
            bool childOpen = false;
            if (!reader->ReadChildStart(*root, 0, *child, childOpen))
                break;
            TfsXMLItem* item = child.get();
            root->AddItem(child.release());
            if (!childOpen)
                continue;
            if (LowerCase(item->Name()) == u"compoundstmt") {
                const auto* bytes = reinterpret_cast<const char*>(text->Memory());
                const auto from = size_t(reader->Position());
                if (!HasRoutineElement(std::string_view(bytes + from, size_t(text->GetSize()) - from))) {
                    FStreamedBlock = item;
                    break;
                }
            }
            reader->ReadChildren(*item, 1);
        }
    }
    if (FStreamedBlock) {
        FILText = std::move(text);
        FILReader = std::move(reader);
    }
}

bool TfsILParser::ReadStreamedStatement(TfsXMLItem& item) {
    if (FILReader->ReadChild(*FStreamedBlock, 1, item))
        return true;
    // The elements after the block go before the types added behind them.
    TfsXMLItem* root = FILScript->Root();
    int at = root->IndexOf(FStreamedBlock) + 1;
    for (;;) {
        auto child = std::make_unique<TfsXMLItem>();
        if (!FILReader->ReadChild(*root, 0, *child))
            break;
        root->InsertItem(at++, child.release());
    }
    FStreamedBlock = nullptr;
    FILReader.reset();
    FILText.reset();
    return false;
}

bool TfsILParser::MakeILScript(const String& text, bool streamMainBlock) {
    TfsGrammarWalk walk(*this);
    walk.Depth = FBaseDepth;
    bool result = false;
    try {
        FParser->SetText(text);
        int start = 1;
        if (!text.empty() && text[0] == u'#') {
            FParser->SetPosition(2);
            if (AnsiSameText(FParser->GetWord(), u"language")) {
                const size_t from = size_t(FParser->Position() - 1);
                const auto [end, breakLength] = LineEnd(text, from);
                const String language = Trim(StringView(text).substr(from, end - from));
                SelectLanguage(language);
                start = int(end + breakLength) + 1;
            }
        }
        if (!FPrepared || !FPrepared->Program)
            RaiseInvalidLanguage();
        FParser->SetPosition(start);
        bool walked = walk.Walk(*FPrepared->Program);
        // A program that is a loop over statements stops at the first text that starts no
        // statement; that text is an error rather than ignored. A start rule with an end mark
        // keeps ignoring what follows it, so notes may come after the end.
        if (!walk.Aborted && walk.ErrorMsg.empty() && !EndsInEndMark(*FPrepared->Program)) {
            if (!OnlyFillerFrom(*FParser, walked ? FParser->Position() : start, text.size())) {
                walk.ErrorMsg = GrammarErrorText(FRoot, u"err3");
                walk.ErrorPos = FParser->GetXYPosition();
                walked = false;
            } else if (!walked) {
                walk.Lines.clear();
                walked = true;
            }
        }
        if (walk.Aborted) {
            walk.ErrorMsg = walk.AbortMsg;
            walk.ErrorPos = walk.AbortPos;
        } else if (walked && walk.ErrorMsg.empty()) {
            auto stream = std::make_unique<TMemoryStream>();
            WriteILDocument(walk.Lines, *stream);
            std::vector<String>().swap(walk.Lines);
            LoadILDocument(std::move(stream), streamMainBlock);
            TfsXMLItem* types = FILScript->Root()->Add();
            if (const int t = FRoot->Find(u"types"); t >= 0)
                types->Assign(FRoot->Items(t));
            else
                types->SetName(u"types");
            walk.ErrorPos.clear();
            result = true;
        } else if (walk.ErrorMsg.empty()) {
            walk.ErrorPos.clear();
        }
    } catch (const Exception& e) {
        if (FProgram) {
            FProgram->ErrorMsg = e.Message();
            FProgram->ErrorPos = walk.ErrorPos;
        }
        throw;
    }
    if (FProgram) {
        FProgram->ErrorPos = walk.ErrorPos;
        FProgram->ErrorMsg = walk.ErrorMsg;
    }
    return result;
}

} // namespace vgl
