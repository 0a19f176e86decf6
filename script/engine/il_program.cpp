// The second half of compiling: the intermediate language (IL) of a script becomes its items
// (variables, constants, routines with their parameters), statements, expressions and
// designators. Names, types and parameter lists are resolved here, at compile time.

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "script/engine/il_parser.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_ole_helper.h"
#include "script/engine/script_tools.h"

namespace vgl {

namespace {

// Element names compare in lower case.
String Lower(const TfsXMLItem* item) {
    // Each dispatch in this file compares the result against lower-case literals, so an element
    // written as "IfStmt" or "ifstmt" is handled alike.
    return LowerCase(item->Name());
}

// Token elements such as node, ident, type, number and string carry their written text in the
// "text" attribute, and this reads it unescaped.
String TextOf(const TfsXMLItem* item) {
    return item->GetProp(u"text");
}

// Used in error texts: a name x becomes 'x', appended to messages such as SIdRedeclared or
// SUnknownType.
String Quoted(const String& name) {
    return u"'" + name + u"'";
}

// A routine or a host method is never called to learn its value at compile time; nor is a member
// helper read without the object it needs. Their value counts as unknown (Null).
Variant PeekValue(TfsCustomVariable* item) {
    // NextStep reaches this through StepValue at compile time. Because the Null it returns is no
    // string, array or object, a Variant step after a routine or helper is bound late rather than
    // resolved now.
    if (dynamic_cast<TfsProcVariable*>(item) || dynamic_cast<TfsCustomHelper*>(item))
        return Null();
    return item->GetValue();
}

// The live object a value holds; none for any other value.
TObject* LiveObject(const Variant& value) {
    // Only a varObject value can hold an object. A nil object gives nullptr, and so does a class
    // variable stored as an object, so a class reference never counts as a live instance.
    if (value.VType() != varObject)
        return nullptr;
    TObject* obj = value.AsObject();
    // Callers then read the object's ClassName or its components through this pointer.
    return obj && !dynamic_cast<TfsClassVariable*>(obj) ? obj : nullptr;
}

} // namespace

// DoStatement raises these texts for a break or continue whose Loops and Cases counters show
// nothing around it to leave.
const char16_t* const fsSBreakOutsideLoop = u"'break' outside a loop";
const char16_t* const fsSBreakOutsideLoopOrSwitch = u"'break' outside a loop or switch";
const char16_t* const fsSContinueOutsideLoop = u"'continue' outside a loop";

// The builder reads this once when it is constructed, and DoUnitProgram reads it again for a unit
// that names its own language.
bool fsBreakLeavesCase(StringView language) {
    return SameText(language, u"D++Evuzez") || SameText(language, u"JScript");
}

// The limit on elements of an array a declaration may allocate.
constexpr std::int64_t kMaxArrayElements = std::int64_t(1) << 20;

// One builder serves each ParseILScript or DoDesignator call and walks the IL tree recursively.
// Before each step it moves P.FErrorPos to the element's position, so that a thrown Exception
// reports the last positioned element. It also holds the nesting, loop and case counters and the
// tokenizers made for each unit.
struct TfsILProgramBuilder {
    // The builder reads and writes the parser's compile state through this reference: FProgram,
    // FErrorPos, FUnitName, the with and uses lists, FProgRoot and FStreamedBlock.
    TfsILParser& P;
    // The current recursion depth of statements, expressions, sets and designators, raised and
    // lowered only by Nesting.
    int Depth = 0;
    // What a break or continue being compiled may leave: the loops around it and, in the
    // languages whose break ends a switch, the case statements around it, both counted within
    // the routine body being compiled.
    int Loops = 0;
    int Cases = 0;
    // DoUnitProgram swaps this for a unit written in another language and restores it afterwards,
    // so each unit's breaks follow its own language.
    bool BreakLeavesCase = false;

    explicit TfsILProgramBuilder(TfsILParser& p) : P(p), BreakLeavesCase(fsBreakLeavesCase(p.LangName())) {}

    // Counts one enclosing loop or case statement for its scope.
    struct Enclosing {
        int& Count;
        // The destructor undoes the increment, so the count comes back even when compiling the
        // loop or case body throws.
        explicit Enclosing(int& count) : Count(count) { ++Count; }
        ~Enclosing() { --Count; }
    };

    // Bounds recursion for malformed or deeply nested IL. The check and the throw come before the
    // increment, so a refused level leaves D unchanged, and no destructor runs for an object whose
    // constructor threw.
    struct Nesting {
        int& D;
        explicit Nesting(int& d) : D(d) {
            // D counts from 0, so levels 0 to 999 pass and the 1001st nested call throws. One
            // expression costs two levels, one for DoExpression and one for AddExpressionItems.
            if (D >= TfsILParser::MaxTreeNesting)
                throw Exception(u"Nesting too deep");
            fsCheckStack();
            ++D;
        }
        ~Nesting() { --D; }
    };

    const TfsScriptMessages& M() const { return fsScriptMessages(); }

    // `to` becomes the attribute `name` of `item`, copied into the buffer `to` has already:
    // positions are set for every item.
    static void AssignProp(String& to, const TfsXMLItem* item, StringView name) {
        // RawProp gives the attribute text still escaped. Without an '&' there is no XML entity to
        // decode, so the view is copied into to's existing buffer. Otherwise it is unescaped, so
        // "a&amp;b" becomes "a&b".
        const StringView value = item->RawProp(name);
        if (value.find(u'&') == StringView::npos)
            to.assign(value);
        else
            to = fsXMLUnescapeText(value);
    }

    // An element without a pos leaves FErrorPos at the last known position, so errors still point
    // near their cause.
    void SetPos(const TfsXMLItem* item) {
        if (!item->RawProp(u"pos").empty())
            AssignProp(P.FErrorPos, item, u"pos");
    }

    // The message names both full type names, for example SIncompatibleTypes: 'String', 'Integer'.
    [[noreturn]] void IncompatibleTypes(const TfsCustomVariable& a, const TfsCustomVariable& b) {
        throw Exception(M().SIncompatibleTypes + u": '" + a.GetFullTypeName() + u"', '" + b.GetFullTypeName() + u"'");
    }

    // ---- Values computed at compile time ----

    Variant EvaluateNow(TfsCustomVariable& expr) {
        // Values needed during compile pass through here: constant values, array bounds and
        // parameter defaults. The expression is evaluated under a TfsRunGuard for the main
        // program.
        TfsRunGuard run(P.FProgram);
        return expr.GetValue();
    }

    // ---- Types ----

    TfsVarType TypeOf(const String& typeName, String* mappedName = nullptr) {
        // A written type name is first mapped through a "types" element: the child named after it
        // gives the real name in its "type" attribute. With no mapping the written name is used as
        // is. fsTypeOfName then classifies it, and a class type must name a class the program
        // knows.
        String name = typeName;
        const auto lookup = [&](const TfsXMLItem* root) {
            if (!root)
                return false;
            const int t = root->Find(u"types");
            if (t < 0)
                return false;
            const TfsXMLItem* types = root->Items(t);
            const int at = types->Find(typeName);
            if (at < 0)
                return false;
            name = types->Items(at)->GetProp(u"type");
            return true;
        };
        // The program or routine being compiled (FProgRoot) is searched before FRoot, so its own
        // type mapping wins.
        if (!lookup(P.FProgRoot))
            lookup(P.FRoot);
        const TfsVarType typ = fsTypeOfName(name, P.FProgram);
        // fsTypeOfName can answer fvtClass for a name with no class behind it, so unknown names
        // are refused here.
        if (typ == fvtClass && !P.FProgram->FindClass(name))
            throw Exception(M().SUnknownType + Quoted(name));
        if (mappedName)
            *mappedName = name;
        return typ;
    }

    // ---- Programs and routines ----

    void DoProgram(TfsXMLItem* item, TfsScript* prog) {
        // TypeOf reads FProgRoot, so it must point at this program or routine body while it
        // compiles. The Restore guard puts back the outer root on every exit, exceptions included.
        TfsXMLItem* savedRoot = P.FProgRoot;
        P.FProgRoot = item;
        struct Restore {
            TfsXMLItem*& Root;
            TfsXMLItem* Saved;
            ~Restore() { Root = Saved; }
        } restore{P.FProgRoot, savedRoot};
        // A routine body is a context of its own: a loop around the declaration is none of its.
        struct RestoreContext {
            int& L;
            int& C;
            int SavedLoops, SavedCases;
            ~RestoreContext() {
                L = SavedLoops;
                C = SavedCases;
            }
        } context{Loops, Cases, Loops, Cases};
        // Zeroing both counters means a break inside a routine declared within a loop body finds
        // no loop to leave. RestoreContext brings back the outer counts afterwards.
        Loops = 0;
        Cases = 0;
        // Every routine of this body, including those in nested compound statements, is declared
        // before any statement is built. A call can therefore come before the routine's text, and
        // the routine's element, met again in DoStatement, compiles its body.
        DeclareRoutines(item, prog);
        // Elements that are not statements (names, types, parameters) reach DoStatement's final
        // branch and are ignored.
        for (int i = 0; i < item->Count(); ++i)
            DoStatement(item->Items(i), prog, &prog->Statement());
    }

    // Only routines and nested compound statements are looked at. Other elements are left for
    // DoProgram's statement pass.
    void DeclareRoutines(TfsXMLItem* item, TfsScript* prog) {
        Nesting n(Depth);
        for (int i = 0; i < item->Count(); ++i) {
            TfsXMLItem* child = item->Items(i);
            const String name = Lower(child);
            if (name == u"procedure" || name == u"function")
                DeclareRoutine(child, prog, name == u"function");
            else if (name == u"compoundstmt")
                DeclareRoutines(child, prog);
        }
    }

    // A function carries a "name" child, while a procedure's name is its first child. The result
    // is empty when the element has neither.
    static String RoutineName(const TfsXMLItem* item, bool isFunction) {
        if (isFunction) {
            const int at = item->Find(u"name");
            return at >= 0 ? TextOf(item->Items(at)) : String();
        }
        return item->Count() > 0 ? TextOf(item->Items(0)) : String();
    }

    // A function without a type child returns Variant. A function whose written type is "void" is
    // declared as a procedure (isFunc false), with "void" kept as its type name.
    void DeclareRoutine(TfsXMLItem* item, TfsScript* prog, bool isFunction) {
        SetPos(item);
        const String name = RoutineName(item, isFunction);
        // The name is checked against prog's items with FindLocal, and a clash raises
        // SIdRedeclared at the routine's position.
        if (prog->FindLocal(name))
            throw Exception(M().SIdRedeclared + Quoted(name));
        TfsVarType typ = fvtVariant;
        String typeName;
        bool isFunc = isFunction;
        if (isFunction) {
            if (const int t = item->Find(u"type"); t >= 0) {
                const String written = TextOf(item->Items(t));
                if (SameText(written, u"void")) {
                    isFunc = false;
                    typeName = written;
                } else {
                    typ = TypeOf(written, &typeName);
                }
            }
        }
        auto proc = std::make_unique<TfsProcVariable>(name, typ, typeName, prog, isFunc);
        proc->SourcePos = item->GetProp(u"pos");
        proc->SourceUnit = P.FUnitName;
        // prog takes ownership. The raw pointer stays valid for declaring the parameters into the
        // routine just added.
        TfsProcVariable* raw = prog->Add(name, std::move(proc));
        if (const int p = item->Find(u"parameters"); p >= 0)
            DoParameters(item->Items(p), raw);
    }

    // A "varparams" marker makes only the next "var" group pass by reference, since the flag is
    // reset after each group. Inside a group, a "varparam" child makes its later idents by
    // reference. For example, [varparams, var(a, b), var(c)] gives a and b by reference and c by
    // value.
    void DoParameters(TfsXMLItem* item, TfsProcVariable* proc) {
        bool byReference = false;
        for (int i = 0; i < item->Count(); ++i) {
            TfsXMLItem* child = item->Items(i);
            const String name = Lower(child);
            if (name == u"varparams") {
                byReference = true;
            } else if (name == u"var") {
                bool varParam = byReference;
                for (int j = 0; j < child->Count(); ++j) {
                    const String part = Lower(child->Items(j));
                    if (part == u"varparam")
                        varParam = true;
                    else if (part == u"ident")
                        DeclareParameter(child, j, proc, varParam);
                }
                byReference = false;
            }
        }
    }

    // With isParam true, MakeVariable always builds a TfsParamItem, which makes the cast hold.
    // Adding it to proc fixes the parameter order that CheckParameters reads with GetParam.
    // AddReference lets the routine's body find it by name.
    void DeclareParameter(TfsXMLItem* var, int identIndex, TfsProcVariable* proc, bool isVarParam) {
        std::unique_ptr<TfsCustomVariable> v = MakeVariable(var, identIndex, &proc->Prog(), nullptr, true);
        auto* param = static_cast<TfsParamItem*>(v.get());
        param->IsVarParam = isVarParam;
        const String name = param->Name;
        proc->Add(std::move(v));
        proc->Prog().AddReference(name, param);
    }

    // ---- Variables ----

    // The variable of `var`'s identIndex-th child. With `list`, an initial value becomes an
    // assignment appended to it after the variable is added; as a parameter (`isParam`), the
    // initial value is its default.
    std::unique_ptr<TfsCustomVariable> MakeVariable(TfsXMLItem* var, int identIndex, TfsScript* prog,
                                                    TfsXMLItem** initOut, bool isParam) {
        // The redeclaration check runs against prog before any type or value is compiled, so a
        // duplicate name fails at its ident's position.
        TfsXMLItem* ident = var->Items(identIndex);
        SetPos(ident);
        const String name = TextOf(ident);
        if (prog->FindLocal(name))
            throw Exception(M().SIdRedeclared + Quoted(name));
        // A name declared without a type becomes Variant.
        const int typeAt = var->Find(u"type");
        String typeName = typeAt >= 0 ? TextOf(var->Items(typeAt)) : String(u"Variant");
        // Which array and init children belong to this name.
        int from = identIndex + 1, to = var->Count();
        if (typeAt == 0) {
            for (int k = from; k < var->Count(); ++k) {
                if (Lower(var->Items(k)) == u"ident") {
                    to = k;
                    break;
                }
            }
        }
        TfsXMLItem* arrayItem = nullptr;
        TfsXMLItem* initItem = nullptr;
        // Only the first array and the first init in the range are used.
        for (int k = from; k < to; ++k) {
            const String part = Lower(var->Items(k));
            if (part == u"array" && !arrayItem)
                arrayItem = var->Items(k);
            else if (part == u"init" && !initItem)
                initItem = var->Items(k);
        }
        String mappedName;
        TfsVarType typ = TypeOf(typeName, &mappedName);
        typeName = mappedName;
        Variant initial;
        // The zero value of each type: false for Bool, an empty string for Char and String, Null
        // for arrays, Variants, enums and constructors, and 0 otherwise.
        switch (typ) {
        case fvtBool:
            initial = Variant(false);
            break;
        case fvtChar:
        case fvtString:
            initial = Variant(String());
            break;
        case fvtArray:
        case fvtVariant:
        case fvtEnum:
        case fvtConstructor:
            initial = Null();
            break;
        default:
            initial = Variant(0);
        }
        TfsCustomVariable* refItem = nullptr;
        // An array declaration replaces the zero value with the array itself and makes the
        // variable fvtArray whatever its element type. RefItem keeps the helper that NextStep uses
        // for indexing.
        if (arrayItem) {
            initial = MakeArray(arrayItem, typ, typeName, refItem);
            typ = fvtArray;
        }
        std::unique_ptr<TfsCustomVariable> v;
        // A parameter's init is its default. It must be assignable to a variable of the declared
        // type, is evaluated at once into DefValue, and makes the parameter optional, so
        // CheckParameters may fill it in when a call leaves it out.
        if (isParam) {
            auto param = std::make_unique<TfsParamItem>(name, typ, typeName, false, false);
            if (initItem && initItem->Count() > 0) {
                std::unique_ptr<TfsExpression> e = DoExpression(initItem->Items(0), prog);
                TfsVariable temp(String(), typ, typeName);
                if (!fsAssignCompatible(temp, *e, P.FProgram))
                    IncompatibleTypes(temp, *e);
                param->DefValue = EvaluateNow(*e);
                param->IsOptional = true;
            }
            *param->PValue() = initial;
            v = std::move(param);
        } else {
            if (typ == fvtChar || typ == fvtString)
                v = std::make_unique<TfsStringVariable>(name, typ, typeName);
            else
                v = std::make_unique<TfsVariable>(name, typ, typeName);
            v->SetValue(initial);
            // The init is not compiled here. The caller appends it as an assignment after adding
            // the variable, so it runs as a statement at the declaration's place.
            if (initOut)
                *initOut = initItem;
        }
        v->RefItem = refItem;
        v->SourcePos = ident->GetProp(u"pos");
        v->SourceUnit = P.FUnitName;
        // The variable takes the main program's OnGetVarValue handler, whichever scope it is
        // declared in.
        v->OnGetVarValue = P.FProgram->OnGetVarValue;
        return v;
    }

    // A dim with one bound N gives 0..N-1, and one with two gives low..high. For [1..3][5] the
    // bounds are {1, 3, 0, 4} and the element count is 3*5 = 15. The count is checked after each
    // dimension against kMaxArrayElements (1048576). 5..3 (size -1) is refused, while 5..4 (size
    // 0) passes.
    Variant MakeArray(TfsXMLItem* arrayItem, TfsVarType elementType, const String& typeName,
                      TfsCustomVariable*& helper) {
        std::vector<int> bounds;
        std::int64_t elements = 1;
        for (int i = 0; i < arrayItem->Count(); ++i) {
            TfsXMLItem* dim = arrayItem->Items(i);
            if (Lower(dim) != u"dim")
                continue;
            SetPos(dim);
            std::vector<std::int64_t> values;
            // At most the first two expressions of a dim are read, and each is evaluated at
            // compile time as an integer.
            for (int k = 0; k < dim->Count() && values.size() < 2; ++k) {
                if (Lower(dim->Items(k)) != u"expr")
                    continue;
                std::unique_ptr<TfsExpression> e = DoExpression(dim->Items(k), P.FProgram);
                values.push_back(EvaluateNow(*e).AsInteger());
            }
            // The bound expressions moved FErrorPos inside them. Setting it back to the dim makes
            // a size error point at the dimension.
            SetPos(dim);
            std::int64_t low = 0, high = 0;
            if (values.size() == 2) {
                low = values[0];
                high = values[1];
            } else if (values.size() == 1) {
                high = values[0] - 1;
            }
            const std::int64_t size = high - low + 1;
            if (size < 0)
                throw Exception(u"Array bounds %d..%d give a negative size", {low, high});
            elements *= size;
            if (elements > kMaxArrayElements)
                throw Exception(u"Array too large: more than %d elements", {kMaxArrayElements});
            bounds.push_back(int(low));
            bounds.push_back(int(high));
        }
        // A declaration with an array element but no dims gets one dimension 0..0, that is, one
        // element.
        if (bounds.empty())
            bounds = {0, 0};
        const int dims = int(bounds.size() / 2);
        // The count is checked only after all dims were evaluated, so four dims of size 1 are
        // refused here rather than by the size limit.
        if (dims > 3)
            throw Exception(u"Array of more than 3 dimensions");
        auto h = std::make_unique<TfsArrayHelper>(String(), dims, elementType, typeName);
        // The nameless helper belongs to the main program, not the routine being compiled, and the
        // caller receives it as RefItem.
        helper = P.FProgram->Add(String(), std::move(h));
        // The elements are Variants whatever the declared element type; the helper keeps that
        // type.
        return VarArrayCreate(std::span<const int>(bounds), varVariant);
    }

    // Finds a name for a designator's first step or a loop variable; in languages without
    // declarations an unknown name becomes a new Variant variable.
    TfsCustomVariable* FindVariable(const String& name, TfsScript* prog) {
        // Find is used rather than FindLocal, so a designator or loop variable may name items that
        // FindLocal would not see.
        if (TfsCustomVariable* v = prog->Find(name))
            return v;
        if (P.FNeedDeclareVars)
            throw Exception(M().SIdUndeclared + Quoted(name));
        // The implicit variable is added to the main program, even when the name first appears
        // inside a routine.
        auto v = std::make_unique<TfsVariable>(name, fvtVariant, String());
        v->SetValue(Null());
        return P.FProgram->Add(name, std::move(v));
    }

    // ---- Statements ----

    std::unique_ptr<TfsVariableDesignator> VariableDesignator(TfsCustomVariable* v, TfsScript* prog) {
        // A one-link designator naming v, used as the target of a declaration's initial value.
        auto d = std::make_unique<TfsVariableDesignator>(prog);
        d->AddItem()->Ref = v;
        d->Finalize();
        return d;
    }

    // The assignment carries the init's own position and passes the same compatibility check and
    // Optimize as a written assignment.
    void AppendInit(TfsVariable* v, TfsXMLItem* init, TfsScript* prog, TfsStatement* list) {
        if (!init || init->Count() == 0)
            return;
        auto st = std::make_unique<TfsAssignmentStmt>(prog, P.FUnitName, init->GetProp(u"pos"));
        st->Designator = VariableDesignator(v, prog);
        st->Expression = DoExpression(init->Items(0), prog);
        if (!fsAssignCompatible(*st->Designator, *st->Expression, P.FProgram))
            IncompatibleTypes(*st->Designator, *st->Expression);
        st->Optimize();
        // Registering the position marks it as a code line of the current unit before the
        // statement joins the list.
        P.FProgram->AddCodeLine(P.FUnitName, st->SourcePos);
        list->Add(std::move(st));
    }

    void DoStatements(TfsXMLItem* item, TfsScript* prog, TfsStatement* list) {
        // Only the block that MakeILScript left in the text is read this way. Every other block is
        // already a tree.
        if (item == P.FStreamedBlock) {
            // The main block's statements come from the IL text one at a time, each read once
            // the one before it is built and freed: its tree is built while still in the cache,
            // and its memory serves the next one.
            TfsXMLItem statement;
            // The same item is filled, built and cleared for each statement, so only one
            // statement's IL exists at a time.
            while (P.ReadStreamedStatement(statement)) {
                DoStatement(&statement, prog, list);
                statement.Clear();
            }
            return;
        }
        // A statement's IL is not read again once the statement is built: it is freed at once,
        // while still in the cache, so that the IL and the built program are not held whole side
        // by side. Only the emptied item stays in the list.
        for (int i = 0; i < item->Count(); ++i) {
            // Each child is emptied right after its statement is built. The empty name means that
            // nothing later dispatches on it again.
            TfsXMLItem* child = item->Items(i);
            DoStatement(child, prog, list);
            child->Clear();
            child->SetText(String());
            child->SetName(String());
        }
    }

    // Every statement is made with its program, the current unit and its position, so run-time
    // errors can report the unit.
    template <class T> std::unique_ptr<T> Make(TfsScript* prog, const String& pos) {
        return std::make_unique<T>(prog, P.FUnitName, pos);
    }

    // Statements that compile into st are registered and appended at the end. Uses, return, with,
    // compound statements, declarations and routines add their own statements or none, and return
    // early.
    void DoStatement(TfsXMLItem* item, TfsScript* prog, TfsStatement* list) {
        Nesting n(Depth);
        SetPos(item);
        const String name = Lower(item);
        const String pos = item->GetProp(u"pos");
        std::unique_ptr<TfsStatement> st;
        if (name == u"uses") {
            DoUses(item, prog);
            return;
        }
        if (name == u"assignstmt") {
            st = DoAssign(item, prog, pos);
        } else if (name == u"callstmt" || name == u"delete") {
            auto call = Make<TfsCallStmt>(prog, pos);
            call->Designator = BuildDesignator(item->Items(0), prog, name == u"delete" ? emFree : emNone);
            if (name == u"callstmt" && item->Count() > 1) {
                call->Modificator = TextOf(item->Items(1));
                if (call->Designator->IsReadOnly)
                    throw Exception(M().SLeftCantAssigned);
            }
            st = std::move(call);
        } else if (name == u"ifstmt") {
            // The then-branch statements go into s itself and the else-branch into its ElseStmt.
            // Any other child is ignored.
            auto s = Make<TfsIfStmt>(prog, pos);
            s->Condition = DoExpression(item->Items(0), prog);
            for (int i = 1; i < item->Count(); ++i) {
                TfsXMLItem* child = item->Items(i);
                if (Lower(child) == u"thenstmt")
                    DoStatements(child, prog, s.get());
                else if (Lower(child) == u"elsestmt")
                    DoStatements(child, prog, s->ElseStmt.get());
            }
            st = std::move(s);
        } else if (name == u"casestmt") {
            // A break in the branches counts this statement only where BreakLeavesCase holds.
            // Cases is raised for the whole statement regardless.
            auto s = Make<TfsCaseStmt>(prog, pos);
            s->Condition = DoExpression(item->Items(0), prog);
            s->BreakLeaves = BreakLeavesCase;
            const Enclosing inCase(Cases);
            for (int i = 1; i < item->Count(); ++i) {
                TfsXMLItem* child = item->Items(i);
                if (Lower(child) == u"caseselector") {
                    SetPos(child);
                    auto selector = Make<TfsCaseSelector>(prog, child->GetProp(u"pos"));
                    selector->SetExpression =
                        child->Count() > 0 ? DoSet(child->Items(0), prog) : std::make_unique<TfsSetExpression>();
                    // A selector whose statement is empty still matches (and does nothing).
                    for (int k = 1; k < child->Count(); ++k)
                        DoStatement(child->Items(k), prog, selector.get());
                    s->Add(std::move(selector));
                } else if (i == item->Count() - 1) {
                    DoStatement(child, prog, s->ElseStmt.get());
                }
            }
            st = std::move(s);
        } else if (name == u"forstmt") {
            st = DoFor(item, prog, pos);
        } else if (name == u"vbforstmt") {
            st = DoVbFor(item, prog, pos);
        } else if (name == u"cppforstmt") {
            // The children are the initialising statement, the condition and the step statement,
            // then an optional body. Only the body counts as inside the loop, so a break in the
            // first or third part finds no loop.
            auto s = Make<TfsCppForStmt>(prog, pos);
            if (item->Count() < 3)
                throw Exception(u"Invalid for statement");
            DoStatement(item->Items(0), prog, s->FirstStmt.get());
            s->Expression = DoExpression(item->Items(1), prog);
            DoStatement(item->Items(2), prog, s->SecondStmt.get());
            if (item->Count() > 3) {
                const Enclosing inLoop(Loops);
                DoStatement(item->Items(3), prog, s.get());
            }
            st = std::move(s);
        } else if (name == u"whilestmt") {
            // A while without a body child still compiles, with an empty loop.
            auto s = Make<TfsWhileStmt>(prog, pos);
            s->Condition = DoExpression(item->Items(0), prog);
            if (item->Count() > 1) {
                const Enclosing inLoop(Loops);
                DoStatement(item->Items(1), prog, s.get());
            }
            st = std::move(s);
        } else if (name == u"repeatstmt") {
            auto s = Make<TfsRepeatStmt>(prog, pos);
            // The condition is the last child, or the one before a trailing "inverse" marker. For
            // [s1, s2, cond, inverse], the body is s1 and s2 and InverseCondition is set.
            int condAt = item->Count() - 1;
            if (condAt >= 0 && Lower(item->Items(condAt)) == u"inverse") {
                s->InverseCondition = true;
                --condAt;
            }
            if (condAt < 0)
                throw Exception(fsScriptMessages().SIncompatibleTypes);
            {
                const Enclosing inLoop(Loops);
                for (int i = 0; i < condAt; ++i)
                    DoStatement(item->Items(i), prog, s.get());
            }
            // The condition is compiled after the body and outside the loop count.
            s->Condition = DoExpression(item->Items(condAt), prog);
            st = std::move(s);
        } else if (name == u"trystmt") {
            // Children other than exceptstmt and finallystmt form the protected part. An except
            // block sets IsExcept, and a finally block fills the same ExceptStmt with IsExcept
            // left false.
            auto s = Make<TfsTryStmt>(prog, pos);
            for (int i = 0; i < item->Count(); ++i) {
                TfsXMLItem* child = item->Items(i);
                const String part = Lower(child);
                if (part == u"exceptstmt") {
                    s->IsExcept = true;
                    DoStatements(child, prog, s->ExceptStmt.get());
                } else if (part == u"finallystmt") {
                    DoStatements(child, prog, s->ExceptStmt.get());
                } else {
                    DoStatement(child, prog, s.get());
                }
            }
            st = std::move(s);
        } else if (name == u"break") {
            // Any loop around the break allows it. A case statement allows it only where breaks
            // end a case. Without a case rule, a break inside a case but outside a loop gets
            // fsSBreakOutsideLoop.
            if (Loops == 0 && (!BreakLeavesCase || Cases == 0))
                throw Exception(BreakLeavesCase ? fsSBreakOutsideLoopOrSwitch : fsSBreakOutsideLoop);
            st = Make<TfsBreakStmt>(prog, pos);
        } else if (name == u"continue") {
            if (Loops == 0)
                throw Exception(fsSContinueOutsideLoop);
            st = Make<TfsContinueStmt>(prog, pos);
        } else if (name == u"exit") {
            st = Make<TfsExitStmt>(prog, pos);
        } else if (name == u"return") {
            DoReturn(item, prog, list);
            return;
        } else if (name == u"with") {
            DoWith(item, prog, list);
            return;
        } else if (name == u"compoundstmt") {
            DoStatements(item, prog, list);
            return;
        } else if (name == u"var") {
            // Each ident is declared and its init appended before the next ident is looked at, so
            // a later name's init can refer to an earlier one in the same declaration.
            for (int i = 0; i < item->Count(); ++i) {
                if (Lower(item->Items(i)) != u"ident")
                    continue;
                TfsXMLItem* init = nullptr;
                std::unique_ptr<TfsCustomVariable> v = MakeVariable(item, i, prog, &init, false);
                const String varName = v->Name;
                auto* raw = static_cast<TfsVariable*>(prog->Add(varName, std::move(v)));
                AppendInit(raw, init, prog, list);
            }
            return;
        } else if (name == u"const") {
            DoConst(item, prog);
            return;
        } else if (name == u"procedure" || name == u"function") {
            // The routine was declared by DeclareRoutines. Its body compiles into the routine's
            // own program, and when the lookup finds no routine of that name nothing is compiled.
            auto* proc = dynamic_cast<TfsProcVariable*>(prog->FindLocal(RoutineName(item, name == u"function")));
            if (proc)
                DoProgram(item, &proc->Prog());
            return;
        } else {
            return; // not a statement (names, types, parameters, uses)
        }
        // Only statements that reach here are registered as code lines and appended to list.
        P.FProgram->AddCodeLine(P.FUnitName, pos);
        list->Add(std::move(st));
    }

    // An assignment element that wraps a single nested assignment is unwrapped to the innermost
    // one before compiling.
    std::unique_ptr<TfsStatement> DoAssign(TfsXMLItem* item, TfsScript* prog, const String& pos) {
        // VadorAvarov's "Set x = value" wraps the assignment it makes, an object or any other
        // value alike.
        while (item->Count() == 1 && Lower(item->Items(0)) == u"assignstmt")
            item = item->Items(0);
        if (item->Count() < 2)
            throw Exception(fsScriptMessages().SIncompatibleTypes);
        std::unique_ptr<TfsDesignator> d = BuildDesignator(item->Items(0), prog, emNone);
        int valueAt = 1;
        String modificator;
        if (Lower(item->Items(1)) == u"modificator") {
            modificator = TextOf(item->Items(1));
            valueAt = 2;
        }
        // A read-only target, such as a constant, is refused before its value is compiled.
        if (d->IsReadOnly)
            throw Exception(M().SLeftCantAssigned);
        if (valueAt >= item->Count())
            throw Exception(fsScriptMessages().SIncompatibleTypes);
        std::unique_ptr<TfsExpression> e = DoExpression(item->Items(valueAt), prog);
        if (!fsAssignCompatible(*d, *e, P.FProgram))
            IncompatibleTypes(*d, *e);
        // Without a written modificator, the expression's Optimize against the target may return
        // one. That result picks the statement class in the same way as a written one.
        if (modificator.empty())
            modificator = e->Optimize(d.get());
        std::unique_ptr<TfsAssignmentStmt> st;
        // "+" and "&" share the adding statement, and StrCat below marks the "&" form.
        if (modificator == u"+" || modificator == u"&")
            st = Make<TfsAssignPlusStmt>(prog, pos);
        else if (modificator == u"-")
            st = Make<TfsAssignMinusStmt>(prog, pos);
        else if (modificator == u"*")
            st = Make<TfsAssignMulStmt>(prog, pos);
        else if (modificator == u"/")
            st = Make<TfsAssignDivStmt>(prog, pos);
        else
            st = Make<TfsAssignmentStmt>(prog, pos);
        st->StrCat = modificator == u"&";
        st->Designator = std::move(d);
        st->Expression = std::move(e);
        st->Optimize();
        return st;
    }

    // A name unknown in languages without declarations becomes a new Variant variable here and is
    // then accepted.
    TfsCustomVariable* LoopVariable(TfsXMLItem* item, TfsScript* prog) {
        TfsCustomVariable* v = FindVariable(TextOf(item), prog);
        // A constant is no loop variable either: the loop writes its stored value directly.
        if (!dynamic_cast<TfsVariable*>(v) || v->IsReadOnly ||
            !(v->Typ == fvtInt || v->Typ == fvtFloat || v->Typ == fvtVariant || v->Typ == fvtInt64))
            throw Exception(M().SForError);
        return v;
    }

    // Both bounds and a step must be assignable to the loop variable.
    std::unique_ptr<TfsExpression> LoopValue(TfsXMLItem* item, TfsScript* prog, TfsCustomVariable* v) {
        std::unique_ptr<TfsExpression> e = DoExpression(item, prog);
        if (!fsAssignCompatible(*v, *e, P.FProgram))
            IncompatibleTypes(*v, *e);
        return e;
    }

    // The children are the variable, the start, an optional "downto", the end, then an optional
    // body. [i, 1, downto, 10, body] sets Down and takes its end from the fourth child.
    std::unique_ptr<TfsStatement> DoFor(TfsXMLItem* item, TfsScript* prog, const String& pos) {
        if (item->Count() < 3)
            throw Exception(u"Invalid for statement");
        auto s = Make<TfsForStmt>(prog, pos);
        s->Variable = LoopVariable(item->Items(0), prog);
        s->BeginValue = LoopValue(item->Items(1), prog, s->Variable);
        int at = 2;
        if (Lower(item->Items(at)) == u"downto") {
            s->Down = true;
            ++at;
        }
        if (at >= item->Count())
            throw Exception(u"Invalid for statement");
        s->EndValue = LoopValue(item->Items(at), prog, s->Variable);
        if (at + 1 < item->Count()) {
            const Enclosing inLoop(Loops);
            DoStatement(item->Items(at + 1), prog, s.get());
        }
        return s;
    }

    // The children are the variable, the start and the end, then an optional step recognised by
    // the element name "expr", then an optional body.
    std::unique_ptr<TfsStatement> DoVbFor(TfsXMLItem* item, TfsScript* prog, const String& pos) {
        if (item->Count() < 3)
            throw Exception(u"Invalid for statement");
        auto s = Make<TfsVbForStmt>(prog, pos);
        s->Variable = LoopVariable(item->Items(0), prog);
        s->BeginValue = LoopValue(item->Items(1), prog, s->Variable);
        s->EndValue = LoopValue(item->Items(2), prog, s->Variable);
        int at = 3;
        if (at < item->Count() && Lower(item->Items(at)) == u"expr") {
            s->Step = LoopValue(item->Items(at), prog, s->Variable);
            ++at;
        }
        if (at < item->Count()) {
            const Enclosing inLoop(Loops);
            DoStatement(item->Items(at), prog, s.get());
        }
        return s;
    }

    // A return with a value is compiled as Result := value, built as IL so that it passes the same
    // checks as any assignment. In every case an exit statement follows.
    void DoReturn(TfsXMLItem* item, TfsScript* prog, TfsStatement* list) {
        const String pos = item->GetProp(u"pos");
        if (item->Count() > 0) {
            // result := value, written as IL so that it compiles like any assignment.
            TfsXMLItem* value = item->Items(0);
            TfsXMLItem* assign = item->Add();
            assign->SetName(u"assignstmt");
            assign->SetProp(u"pos", pos);
            TfsXMLItem* dsgn = assign->Add();
            dsgn->SetName(u"dsgn");
            dsgn->SetProp(u"pos", pos);
            TfsXMLItem* node = dsgn->Add();
            node->SetName(u"node");
            node->SetProp(u"text", u"Result");
            node->SetProp(u"pos", pos);
            assign->AddItem(value);
            DoStatement(assign, prog, list);
        }
        auto exit = Make<TfsExitStmt>(prog, pos);
        P.FProgram->AddCodeLine(P.FUnitName, pos);
        list->Add(std::move(exit));
    }

    // Each child but the last is a with designator. Its value goes into a hidden variable, and the
    // last child is the body. PopEntries removes this statement's names from FWithList on every
    // exit, so WithLookup sees them only while the body compiles.
    void DoWith(TfsXMLItem* item, TfsScript* prog, TfsStatement* list) {
        TStringList& withList = *P.FWithList;
        const int firstEntry = withList.Count();
        struct PopEntries {
            TStringList& L;
            int First;
            ~PopEntries() {
                while (L.Count() > First)
                    L.Delete(L.Count() - 1);
            }
        } pop{withList, firstEntry};
        const int n = item->Count();
        for (int i = 0; i + 1 < n; ++i) {
            TfsXMLItem* child = item->Items(i);
            SetPos(child);
            std::unique_ptr<TfsDesignator> d = BuildDesignator(child, prog, emNone);
            if (d->Typ != fvtClass && d->Typ != fvtVariant)
                throw Exception(M().SClassRequired);
            String name;
            // The hidden variable gets the smallest free number. A with after an earlier one in
            // the same scope gets _WithList_1, because _WithList_0 is still an item of prog.
            for (int k = 0;; ++k) {
                name = u"_WithList_" + IntToStr(k);
                if (!prog->FindLocal(name) && withList.IndexOf(name) < 0)
                    break;
            }
            auto v = std::make_unique<TfsVariable>(name, d->Typ, d->TypeName);
            TfsVariable* raw = prog->Add(name, std::move(v));
            const String pos = child->GetProp(u"pos");
            auto st = Make<TfsWithStmt>(prog, pos);
            st->Designator = std::move(d);
            st->Variable = raw;
            TfsWithStmt* stRaw = st.get();
            P.FProgram->AddCodeLine(P.FUnitName, pos);
            list->Add(std::move(st));
            // The name is pushed after the statement is appended, so the next designator of the
            // same with already sees this one.
            withList.AddObject(name, stRaw);
        }
        if (n > 0)
            DoStatement(item->Items(n - 1), prog, list);
    }

    // A const element with fewer than two children declares nothing. The value is computed at
    // compile time, and the constant takes the expression's type.
    void DoConst(TfsXMLItem* item, TfsScript* prog) {
        if (item->Count() < 2)
            return;
        const String name = TextOf(item->Items(0));
        SetPos(item->Items(0));
        if (prog->FindLocal(name))
            throw Exception(M().SIdRedeclared + Quoted(name));
        std::unique_ptr<TfsExpression> e = DoExpression(item->Items(1), prog);
        // The expression moved FErrorPos into itself. Setting it back to the const makes an
        // evaluation error point at the declaration.
        SetPos(item);
        const Variant value = EvaluateNow(*e);
        auto v = std::make_unique<TfsVariable>(name, e->Typ, e->TypeName);
        *v->PValue() = value;
        // Being read-only keeps the constant out of assignments, calls with a modificator and for
        // loops.
        v->IsReadOnly = true;
        v->SourcePos = item->GetProp(u"pos");
        v->SourceUnit = P.FUnitName;
        prog->Add(name, std::move(v));
    }

    // ---- Expressions ----

    std::unique_ptr<TfsExpression> DoExpression(TfsXMLItem* item, TfsScript* prog) {
        // AddExpressionItems overwrites SourcePos with the pos of each element it visits, so
        // SourcePos ends at the last positioned element. Finalize errors report that position.
        Nesting n(Depth);
        auto e = std::make_unique<TfsExpression>(prog);
        SetPos(item);
        e->SourcePos = item->GetProp(u"pos");
        AddExpressionItems(*e, item, prog);
        // When neither position holds an entity, the raw views are used directly and no unescaped
        // copies are made.
        const StringView pos = item->RawProp(u"pos"), pos1 = item->RawProp(u"pos1");
        if (pos.find(u'&') == StringView::npos && pos1.find(u'&') == StringView::npos)
            e->Source = SourceBetween(pos, pos1);
        else
            e->Source = SourceBetween(item->GetProp(u"pos"), item->GetProp(u"pos1"));
        String mismatch;
        // Finalize either throws or returns a non-empty position of a type mismatch, which becomes
        // the error position of SIncompatibleTypes.
        try {
            mismatch = e->Finalize();
        } catch (const Exception&) {
            if (!e->SourcePos.empty())
                P.FErrorPos = e->SourcePos;
            throw;
        }
        if (!mismatch.empty()) {
            P.FErrorPos = mismatch;
            throw Exception(M().SIncompatibleTypes);
        }
        return e;
    }

    // Nested "expr" children add their items to the same expression, so a whole expression tree
    // becomes one flat sequence of operators, constants, designators and sets.
    void AddExpressionItems(TfsExpression& e, TfsXMLItem* item, TfsScript* prog) {
        Nesting n(Depth);
        const int count = item->Count();
        for (int i = 0; i < count; ++i) {
            TfsXMLItem* child = item->Items(i);
            SetPos(child);
            AssignProp(e.SourcePos, child, u"pos");
            const String name = Lower(child);
            if (name == u"op") {
                const String op = LowerCase(TextOf(child));
                // An operator that ends the sequence is dropped unless it is ")".
                if (op != u")" && i == count - 1)
                    continue;
                e.AddOperator(op);
            } else if (name == u"number" || name == u"string") {
                // Number and string tokens become constants from their written text through
                // fsTextToValue.
                e.AddConst(fsTextToValue(TextOf(child)));
            } else if (name == u"dsgn") {
                e.AddDesignator(BuildDesignator(child, prog, emNone));
            } else if (name == u"set") {
                e.AddSet(DoSet(child, prog));
            } else if (name == u"new") {
                // A "new" without children adds nothing to the expression.
                if (child->Count() > 0)
                    e.AddDesignator(BuildDesignator(child->Items(0), prog, emCreate));
            } else if (name == u"expr") {
                AddExpressionItems(e, child, prog);
            }
        }
    }

    // A unit's program: its items join the script being compiled, once per compile. The IL of
    // the unit comes from OnGetILUnit when that gives any, else from the uses element itself.
    void DoUses(TfsXMLItem* item, TfsScript* prog) {
        // FUsesList is cleared by ParseILScript, so each unit is compiled at most once per
        // compile, however many uses name it.
        const String unit = item->GetProp(u"unit");
        if (P.FUsesList->IndexOf(unit) >= 0)
            return;
        P.FUsesList->Add(unit);
        // An error leaves FUnitName at the unit, for the script's ErrorUnit.
        const String savedUnit = P.FUnitName;
        P.FUnitName = unit;
        DoUnitProgram(item, prog, unit);
        P.FUnitName = savedUnit;
    }

    void DoUnitProgram(TfsXMLItem* item, TfsScript* prog, const String& unit) {
        // A unit may be written in another language than the program that uses it.
        const String language = item->GetProp(u"language");
        struct RestoreBreakRule {
            bool& Rule;
            bool Saved;
            ~RestoreBreakRule() { Rule = Saved; }
        } restoreRule{BreakLeavesCase, BreakLeavesCase};
        if (!language.empty())
            BreakLeavesCase = fsBreakLeavesCase(language);
        String ilText;
        // The handler may supply the unit's IL text. An empty result means the uses element's own
        // children are compiled instead, each as a program.
        if (P.FProgram->OnGetILUnit)
            P.FProgram->OnGetILUnit(P.FProgram, unit, ilText);
        if (!ilText.empty()) {
            // The IL text is loaded as a UTF-8 byte stream into a fresh document, which FILUnits
            // keeps for the life of the parser.
            const std::string bytes = StringToUtf8(ilText);
            TMemoryStream stream;
            stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
            stream.SetPosition(0);
            auto doc = std::make_unique<TfsXMLDocument>();
            doc->LoadFromStream(stream);
            // A unit known only as IL has no text to give its expressions' Source.
            P.FUnitTexts.erase(unit);
            DoProgram(doc->Root(), prog);
            P.FILUnits.push_back(std::move(doc));
            return;
        }
        for (int i = 0; i < item->Count(); ++i)
            DoProgram(item->Items(i), prog);
    }

    // The source text between two positions of the unit being compiled: only the expression's
    // own text is copied, from a tokenizer per unit made once per compile.
    String SourceBetween(StringView pos, StringView pos1) {
        // Positions are "line:column" texts turned into 1-based plain offsets, and b is exclusive.
        // For a = 5 and b = 9 the copy holds characters 5 to 8, four in all.
        if (pos.empty() || pos1.empty())
            return String();
        try {
            const TfsParser* parser = P.FParser.get();
            // The main program uses the parser's own tokenizer. A unit gets one built from its
            // text in FUnitTexts the first time it is needed, and it is reused for the rest of the
            // compile.
            if (!P.FUnitName.empty()) {
                auto cached = UnitParsers.find(P.FUnitName);
                if (cached == UnitParsers.end()) {
                    const auto found = P.FUnitTexts.find(P.FUnitName);
                    // A unit without text, such as one given only as IL, yields no Source.
                    if (found == P.FUnitTexts.end())
                        return String();
                    auto unitParser = std::make_unique<TfsParser>();
                    unitParser->SetText(found->second);
                    cached = UnitParsers.emplace(P.FUnitName, std::move(unitParser)).first;
                }
                parser = cached->second.get();
            }
            const int a = parser->GetPlainPosition(fsTextToPoint(pos));
            const int b = parser->GetPlainPosition(fsTextToPoint(pos1));
            const StringView text = parser->TextView();
            // Offsets outside the text or in the wrong order give an empty Source rather than an
            // error.
            if (a < 1 || b < a || size_t(b - 1) > text.size())
                return String();
            return String(text.substr(size_t(a - 1), size_t(b - a)));
        } catch (const Exception&) {
            return String();
        }
    }
    // Tokenizers of units by unit name. They live as long as this builder, that is, one
    // ParseILScript or DoDesignator call.
    std::map<String, std::unique_ptr<TfsParser>> UnitParsers;

    std::unique_ptr<TfsSetExpression> DoSet(TfsXMLItem* item, TfsScript* prog) {
        Nesting n(Depth);
        auto set = std::make_unique<TfsSetExpression>();
        for (int i = 0; i < item->Count(); ++i) {
            TfsXMLItem* child = item->Items(i);
            const String name = Lower(child);
            // Each "expr" becomes an entry. A "range" adds a null entry at its place among them,
            // and the range's own children are not read.
            if (name == u"expr")
                set->AddEntry(DoExpression(child, prog));
            else if (name == u"range")
                set->AddEntry(nullptr);
        }
        return set;
    }

    // ---- Designators ----

    // The with-statements' meaning of a first name. True when it was settled: `d` then holds the
    // links, or is finalised for resolution at run time (`lateBound`).
    bool WithLookup(const String& name, TfsXMLItem* item, TfsScript* prog, TfsDesignator& d, bool& lateBound) {
        // The innermost with is tried first. A with over a Variant binds late only when the name
        // is unknown to ordinary lookup. A typed with matches when its class has a member of that
        // name; otherwise the next outer with is tried.
        TStringList& withList = *P.FWithList;
        for (int i = withList.Count() - 1; i >= 0; --i) {
            const String withName = withList.Get(i);
            auto* withVar = dynamic_cast<TfsVariable*>(prog->FindLocal(withName));
            if (!withVar)
                continue;
            if (withVar->Typ == fvtVariant) {
                if (prog->Find(name))
                    return false;
                d.AddItem()->Ref = withVar;
                // The designator's IL is copied with a node naming the hidden with variable put
                // first, so resolving it at run time starts from the with's value.
                auto copy = std::make_unique<TfsXMLItem>();
                copy->Assign(item);
                auto node = std::make_unique<TfsXMLItem>();
                node->SetName(u"node");
                node->SetProp(u"text", withName);
                node->SetProp(u"pos", item->GetProp(u"pos"));
                copy->InsertItem(0, node.release());
                d.LateBindingXmlSource = std::move(copy);
                lateBound = true;
                return true;
            }
            // A with over a class type whose class is not known raises SUnknownType with that type
            // name.
            TfsClassVariable* cls = P.FProgram->FindClass(withVar->TypeName);
            if (!cls)
                throw Exception(M().SUnknownType + Quoted(withVar->TypeName));
            if (TfsCustomHelper* member = cls->Find(name, true)) {
                d.AddItem()->Ref = withVar;
                d.AddItem()->Ref = member;
                return true;
            }
        }
        return false;
    }

    // Helpers such as __ArrayHelper and __StringHelper are looked up in the main program, and a
    // missing one is reported as undeclared.
    TfsCustomVariable* BuiltIn(const String& name) {
        TfsCustomVariable* v = P.FProgram->Find(name);
        if (!v)
            throw Exception(M().SIdUndeclared + Quoted(name));
        return v;
    }

    // The first node goes to FirstStep and later nodes to NextStep, or straight to AutomationStep
    // once an automation value was met. Each "expr" is an argument of the last link. The walk
    // stops once a step binds late, and the result always has its parameters checked and defaults
    // filled.
    std::unique_ptr<TfsDesignator> BuildDesignator(TfsXMLItem* item, TfsScript* prog, TfsEmitOp emitOp) {
        Nesting n(Depth);
        SetPos(item);
        auto d = std::make_unique<TfsDesignator>(prog);
        const int count = item->Count();
        bool lateBound = false;
        bool automation = false; // the steps go to an automation object's members by name
        // An "addr" form must be exactly [addr, node]. It yields a nameless string variable
        // holding the node's text.
        if (count > 0 && Lower(item->Items(0)) == u"addr") {
            if (count != 2 || Lower(item->Items(1)) != u"node")
                throw Exception(M().SVarRequired);
            auto name = std::make_unique<TfsStringVariable>(String(), fvtString, String());
            name->SetValue(Variant(TextOf(item->Items(1))));
            d->AddItem()->Ref = prog->Add(String(), std::move(name));
        } else {
            for (int i = 0; i < count && !lateBound; ++i) {
                TfsXMLItem* child = item->Items(i);
                SetPos(child);
                const String part = Lower(child);
                if (part == u"node") {
                    if (d->Count() == 0)
                        FirstStep(child, item, prog, *d, emitOp, lateBound);
                    else if (automation || (automation = NextStep(child, item, *d, lateBound)))
                        AutomationStep(child, prog, *d);
                } else if (part == u"expr") {
                    if (d->Count() == 0)
                        throw Exception(M().SVarRequired);
                    TfsDesignatorItem* last = d->GetItem(d->Count() - 1);
                    // For an automation member, AddParameter counts each argument given to the
                    // member.
                    last->Add(DoExpression(child, prog));
                    if (auto* member = automation ? dynamic_cast<TfsOLEHelper*>(last->Ref) : nullptr)
                        member->AddParameter();
                } else if (part == u"addr") {
                    throw Exception(M().SVarRequired);
                }
            }
        }
        if (d->Count() == 0)
            throw Exception(M().SVarRequired);
        // Free is appended only to a designator resolved now whose last link is a class or
        // Variant. It is taken from TObject, which must exist and have Free.
        if (emitOp == emFree && !lateBound) {
            const TfsVarType t = d->GetItem(d->Count() - 1)->Ref->Typ;
            if (t != fvtClass && t != fvtVariant)
                throw Exception(M().SClassRequired);
            TfsClassVariable* object = P.FProgram->FindClass(u"TObject");
            TfsCustomHelper* free = object ? object->Find(u"Free") : nullptr;
            if (!free)
                throw Exception(M().SIdUndeclared + Quoted(u"Free"));
            d->AddItem()->Ref = free;
        }
        d->Finalize();
        // A late-bound designator is made a writable Variant of the general kind, whatever its
        // links so far were.
        if (lateBound) {
            d->Kind = dkOther;
            d->Typ = fvtVariant;
            d->TypeName.clear();
            d->IsReadOnly = false;
        } else {
            d = Specialise(std::move(d), prog);
        }
        CheckParameters(*d);
        return d;
    }

    // For variable, string-index and array kinds, a specialised designator takes over d's contents
    // through Borrow. The general kind is returned unchanged.
    std::unique_ptr<TfsDesignator> Specialise(std::unique_ptr<TfsDesignator> d, TfsScript* prog) {
        std::unique_ptr<TfsDesignator> special;
        switch (d->Kind) {
        case dkVariable:
            special = std::make_unique<TfsVariableDesignator>(prog);
            break;
        case dkStringArray:
            special = std::make_unique<TfsStringDesignator>(prog);
            break;
        case dkArray:
            special = std::make_unique<TfsArrayDesignator>(prog);
            break;
        case dkOther:
            return d;
        }
        special->Borrow(*d);
        return special;
    }

    // With statements are consulted before ordinary names. For a "new", the first name must be a
    // class, and its Create is appended as the second link.
    void FirstStep(TfsXMLItem* node, TfsXMLItem* item, TfsScript* prog, TfsDesignator& d, TfsEmitOp emitOp,
                   bool& lateBound) {
        const String name = TextOf(node);
        if (WithLookup(name, item, prog, d, lateBound))
            return;
        TfsDesignatorItem* link = d.AddItem();
        link->SourcePos = node->GetProp(u"pos");
        link->Ref = FindVariable(name, prog);
        if (emitOp == emCreate) {
            auto* cls = dynamic_cast<TfsClassVariable*>(link->Ref);
            if (!cls)
                throw Exception(M().SClassRequired);
            TfsCustomHelper* create = cls->Find(u"Create");
            if (!create)
                throw Exception(M().SIdUndeclared + Quoted(u"Create"));
            d.AddItem()->Ref = create;
        }
    }

    // The whole designator's IL is copied, and lateBound ends BuildDesignator's walk, so later
    // nodes are read only at run time.
    void LateBind(TfsXMLItem* item, TfsDesignator& d, bool& lateBound) {
        auto copy = std::make_unique<TfsXMLItem>();
        copy->Assign(item);
        d.LateBindingXmlSource = std::move(copy);
        lateBound = true;
    }

    // A step after an automation object: a member called by name at run time, owned by the
    // program; "[" adds no step (its arguments go to the member before it).
    void AutomationStep(TfsXMLItem* node, TfsScript* prog, TfsDesignator& d) {
        const String name = TextOf(node);
        if (name == u"[")
            return;
        TfsDesignatorItem* link = d.AddItem();
        link->Ref = prog->Add(String(), std::make_unique<TfsOLEHelper>(name));
        link->SourcePos = node->GetProp(u"pos");
    }

    // The next step of a designator. True when the value so far is an automation object: then
    // this step and the ones after it are automation steps, and nothing was added.
    bool NextStep(TfsXMLItem* node, TfsXMLItem* item, TfsDesignator& d, bool& lateBound) {
        const String text = TextOf(node);
        TfsDesignatorItem* prev = d.GetItem(d.Count() - 1);
        TfsCustomVariable* prevRef = prev->Ref;
        // Right after an index method, the next node must be "[". It adds no link, so the
        // arguments that follow go to the method. Flag marks this as done, so the next node is
        // handled as a normal step.
        if (auto* method = dynamic_cast<TfsMethodHelper*>(prevRef); method && method->IndexMethod && !prev->Flag) {
            prev->Flag = true;
            if (text != u"[")
                throw Exception(M().SIndexRequired);
            return false;
        }
        TfsVarType t = prevRef->Typ;
        TfsCustomVariable* ref = nullptr;
        bool indexed = false;
        // For a Variant the current value decides. An automation object switches to automation
        // steps. A string is indexed, an array needs "[" and uses __ArrayHelper, and a live object
        // lends its class. Anything else binds late.
        if (t == fvtVariant) {
            const Variant value = StepValue(d, prevRef);
            if (value.VType() == varDispatch)
                return true;
            if (VarIsStr(value)) {
                t = fvtString;
            } else if (value.IsArray()) {
                if (text != u"[")
                    throw Exception(M().SIndexRequired);
                ref = BuiltIn(u"__ArrayHelper");
            } else if (TObject* obj = LiveObject(value)) {
                // The previous item's TypeName is overwritten with the live object's class name,
                // so the class branch below looks up that class.
                prevRef->TypeName = obj->ClassName();
                t = fvtClass;
            } else {
                // Null, Empty, nil or any other value: the member is found at run time.
                LateBind(item, d, lateBound);
                return false;
            }
        }
        if (!ref) {
            if (t == fvtString) {
                if (text != u"[")
                    throw Exception(M().SStringError);
                ref = BuiltIn(u"__StringHelper");
            } else if (t == fvtClass) {
                TfsClassVariable* cls = P.FProgram->FindClass(prevRef->TypeName);
                if (!cls)
                    throw Exception(M().SUnknownType + Quoted(prevRef->TypeName));
                // "[" on an object goes to the class's default property and marks the link as
                // indexed.
                if (text == u"[") {
                    indexed = true;
                    ref = cls->DefProperty();
                    if (!ref)
                        throw Exception(Format(M().SClassError, {prevRef->TypeName}));
                } else {
                    ref = cls->Find(text);
                    if (!ref) {
                        const Variant value = StepValue(d, prevRef);
                        const bool nilObject = value.VType() == varObject && !value.AsObject();
                        // For an unknown member, a class that allows late binding is resolved at
                        // run time, unless the object is nil or the program is running or
                        // resolving. The links after the first are dropped, and the whole
                        // designator is copied for that.
                        if (!nilObject && !P.ResolvingAtRunTime && !P.FProgram->IsRunning &&
                            P.FProgram->UseClassLateBinding) {
                            while (d.Count() > 1)
                                d.Remove(d.Items(d.Count() - 1));
                            LateBind(item, d, lateBound);
                            return false;
                        }
                        // Otherwise a component owned by the live object under that name is
                        // registered with the class and used as the member.
                        if (auto* component = dynamic_cast<TComponent*>(LiveObject(value))) {
                            if (TComponent* sub = component->FindComponent(text))
                                ref = cls->AddComponent(sub);
                        }
                        if (!ref)
                            throw Exception(M().SIdUndeclared + Quoted(text));
                    }
                }
            } else if (t == fvtArray) {
                // An array variable's indexing goes through the helper that MakeArray left in
                // RefItem.
                ref = prevRef->RefItem;
                if (!ref)
                    throw Exception(M().SArrayRequired);
            } else {
                throw Exception(M().SArrayRequired);
            }
        }
        TfsDesignatorItem* link = d.AddItem();
        link->Ref = ref;
        link->Flag = indexed;
        link->SourcePos = node->GetProp(u"pos");
        return false;
    }

    // The value of the last link so far, to learn what the next step may reach: at compile time
    // the item's value when reading it calls nothing; while resolving at run time the value of
    // the chain so far, evaluated with its arguments.
    Variant StepValue(TfsDesignator& d, TfsCustomVariable* prevRef) {
        // At compile time PeekValue is used, so no routine or helper is called. At run time a
        // plain first variable is read directly, and any longer chain is evaluated whole after its
        // parameters are checked.
        if (!P.ResolvingAtRunTime)
            return PeekValue(prevRef);
        if (!dynamic_cast<TfsProcVariable*>(prevRef) && !dynamic_cast<TfsCustomHelper*>(prevRef) && d.Count() == 1)
            return prevRef->GetValue();
        CheckParameters(d);
        return d.GetValue();
    }

    // Nested designators used as links are skipped. For each other link, the argument count must
    // lie between the required count and the parameter count. Missing trailing arguments are then
    // filled from DefValue, and every argument is checked against its parameter.
    void CheckParameters(TfsDesignator& d) {
        for (int i = 0; i < d.Count(); ++i) {
            TfsDesignatorItem* link = d.GetItem(i);
            TfsCustomVariable* ref = link->Ref;
            if (dynamic_cast<TfsDesignator*>(ref))
                continue;
            if (link->SourcePos.size())
                P.FErrorPos = link->SourcePos;
            const int args = link->Count(), params = ref->Count();
            if (args < ref->GetNumberOfRequiredParams())
                throw Exception(M().SNotEnoughParams);
            if (args > params)
                throw Exception(M().STooManyParams);
            // WrittenArgs keeps the count written in the source, recorded only when still unset. A
            // second check after the defaults were added therefore leaves it as it was. For
            // parameters (a, b=2, c=3) called with two arguments, it stays 2 and one default is
            // added.
            if (args < params && link->WrittenArgs < 0)
                link->WrittenArgs = args;
            for (int k = args; k < params; ++k) {
                TfsParamItem* param = ref->GetParam(k);
                auto e = std::make_unique<TfsExpression>(d.Program);
                e->AddConstWithType(param->DefValue, param->Typ);
                e->Finalize();
                link->Add(std::move(e));
            }
            for (int k = 0; k < params; ++k) {
                TfsParamItem* param = ref->GetParam(k);
                TfsCustomExpression* arg = link->GetItem(k);
                if (!fsAssignCompatible(*param, *arg, P.FProgram))
                    IncompatibleTypes(*param, *arg);
            }
        }
    }
};

// The with list, error unit, unit name and uses list are reset before each build, so no state
// carries over from an earlier compile. The whole IL tree compiles into FProgram.
void TfsILParser::ParseILScript() {
    FWithList->Clear();
    FProgram->ErrorUnit.clear();
    FUnitName.clear();
    FUsesList->Clear();
    TfsILProgramBuilder builder(*this);
    try {
        builder.DoProgram(FILScript->Root(), FProgram);
        FProgram->ErrorPos.clear();
    } catch (const EfsScriptLimit& e) {
        // Inside a run (a compile for Evaluate) a limit ends the whole run; alone it is the
        // compile's error.
        FProgram->ErrorMsg = e.Message();
        FProgram->ErrorPos = FErrorPos;
        FProgram->ErrorUnit = FUnitName;
        if (fsRunInProgress())
            throw;
    } catch (const Exception& e) {
        FProgram->ErrorMsg = e.Message();
        FProgram->ErrorPos = FErrorPos;
        FProgram->ErrorUnit = FUnitName;
    }
}

// A fresh builder starts with zero depth, no enclosing loops or cases and no unit tokenizers. It
// reads FWithList as the parser holds it, without clearing it.
std::unique_ptr<TfsDesignator> TfsILParser::DoDesignator(TfsXMLItem* item, TfsScript* program, TfsEmitOp emitOp) {
    TfsILProgramBuilder builder(*this);
    return builder.BuildDesignator(item, program, emitOp);
}

} // namespace vgl
