#include "script/engine/script_statements.h"

#include <new>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/script.h"
#include "script/engine/script_heap_count.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_values.h"

namespace vgl {

// ---- Lists -------------------------------------------------------------------------------------

void TfsStatement::ReportLine() {
    for (TfsScript* s = Program; s; s = s->Parent) {
        if (s->OnRunLine) {
            s->OnRunLine(Program, UnitName, SourcePos);
            return;
        }
    }
}

namespace {

// One child of a list: the run's step check, then the child, an error keeping its position.
[[gnu::always_inline]] inline void RunChild(TfsScript& p, TfsStatement* child) {
    try {
        fsCheckRunStep(p);
        if (p.Terminated)
            return;
        child->Execute();
    } catch (const Exception&) {
        // The innermost list the error passes keeps its statement's position.
        if (p.ErrorPos.empty()) {
            p.ErrorPos = child->SourcePos;
            p.LastSourcePos = child->SourcePos;
        }
        throw;
    } catch (const std::bad_alloc&) {
        // Memory the budget did not foresee ran out: the run ends with the memory limit.
        if (p.ErrorPos.empty()) {
            p.ErrorPos = child->SourcePos;
            p.LastSourcePos = child->SourcePos;
        }
        fsRaiseMemoryLimit();
    }
}

// The children of a list, as TfsStatement::Execute runs them.
[[gnu::always_inline]] inline void RunList(TfsStatement& list) {
    TfsScript& p = *list.Program;
    if (!p.ErrorPos.empty()) // set only by an error that passed
        p.ErrorPos.clear();
    const int count = list.Count();
    if (count == 1) {
        // A list of one: nothing to look at after it.
        if (!p.Terminated)
            RunChild(p, static_cast<TfsStatement*>(list.ItemAt(0)));
        return;
    }
    for (int i = 0; i < count && !p.Terminated; ++i) {
        auto* child = static_cast<TfsStatement*>(list.ItemAt(i));
        RunChild(p, child);
        if (p.BreakCalled || p.ContinueCalled || p.ExitCalled)
            break;
    }
}

} // namespace

void TfsStatement::Execute() {
    RunList(*this);
}

void TfsStatement::ExecuteOnly(TfsStatement* child) {
    TfsScript& p = *Program;
    p.ErrorPos.clear();
    if (!p.Terminated)
        RunChild(p, child);
}

// ---- Assignments and calls ---------------------------------------------------------------------

void TfsAssignmentStmt::Optimize() {
    Var = Designator.get();
    if (dynamic_cast<TfsVariableDesignator*>(Designator.get()))
        Var = Designator->RefItem;
    Expr = Expression->SingleItem();
    if (!Expr)
        Expr = Expression.get();
    // Exactly these kinds store a text they are given unchanged; a descendant may not.
    const std::type_info& kind = typeid(*Var);
    FGrowsInPlace = kind == typeid(TfsStringVariable) || kind == typeid(TfsParamItem) ||
                    (kind == typeid(TfsVariable) && (Var->Typ == fvtString || Var->Typ == fvtVariant));
    FPlainTarget = kind == typeid(TfsVariable) || kind == typeid(TfsStringVariable) || kind == typeid(TfsParamItem);
    FArrayTarget = kind == typeid(TfsArrayDesignator);
    FStoreKind = fsStoreKindOf(Var);
    auto* source = dynamic_cast<TfsDesignatorNode*>(Expression->Root());
    FSource = source && typeid(*source) == typeid(TfsDesignatorNode) ? source->PlainVariable() : nullptr;
    FShape = FSource ? shSource : shOrdinary;
    // The natural form: the target, then pieces added to it one by one.
    FPieces.clear();
    if (!FGrowsInPlace || typeid(*this) != typeid(TfsAssignmentStmt))
        return;
    std::vector<TPiece> pieces;
    TfsExpressionNode* n = Expression->Root();
    while (auto* op = dynamic_cast<TfsOperatorNode*>(n)) {
        if (op->Op != opPlus || !op->Left || !op->Right)
            return;
        pieces.push_back({op->Right.get(), op->StrCat});
        n = op->Left.get();
    }
    auto* dn = dynamic_cast<TfsDesignatorNode*>(n);
    if (pieces.empty() || !dn || !dynamic_cast<TfsVariableDesignator*>(dn->Designator.get()) || dn->Var != Var)
        return;
    FPieces.assign(pieces.rbegin(), pieces.rend());
    FShape = shNatural;
}

TfsStoreKind fsStoreKindOf(const TfsCustomVariable* var) {
    const std::type_info& kind = typeid(*var);
    if (kind == typeid(TfsParamItem))
        return skUnchanged;
    if (kind != typeid(TfsVariable))
        return skGeneral;
    switch (var->Typ) {
    case fvtInt:
        return skInteger;
    case fvtInt64:
        return skInt64;
    case fvtFloat:
        return skDouble;
    case fvtBool:
        return skBoolean;
    case fvtString:
        return skGeneral;
    default:
        return skUnchanged;
    }
}

void fsStoreValueSlow(TfsCustomVariable* var, TfsStoreKind kind, TfsValue& value) {
    if (kind != skGeneral && !var->IsReadOnly) {
        Variant& slot = *var->PValue();
        switch (kind) {
        case skInteger:
            if (value.Kind == TfsValue::vkInteger) {
                fsPutScalar(slot, int(value.I));
                return;
            }
            break;
        case skInt64:
            if (value.IsInteger()) {
                fsPutScalar(slot, static_cast<long long>(value.I));
                return;
            }
            break;
        case skDouble:
            if (value.Kind == TfsValue::vkDouble) {
                fsPutScalar(slot, value.D);
                return;
            }
            break;
        case skBoolean:
            if (value.Kind == TfsValue::vkBoolean) {
                fsPutScalar(slot, value.I != 0);
                return;
            }
            break;
        case skUnchanged:
            value.MoveTo(slot);
            return;
        case skGeneral:
            break;
        }
    }
    var->SetValue(value.Take());
}

void TfsAssignmentStmt::Load(TfsValue& value) {
    if (FPlainTarget && !Var->OnGetVarValue)
        value.Set(Var->StoredValue());
    else
        value.Set(Var->GetValue());
}

void TfsAssignmentStmt::Execute() {
    RunLine();
    if (Program->Terminated)
        return;
    TfsValue v;
    if (FShape == shOrdinary) {
        Expression->Eval(v);
    } else if (FShape == shSource && !FSource->OnGetVarValue) {
        v.Set(FSource->StoredValue());
    } else if (FShape == shNatural && AppendsNow()) {
        ExecuteAppend(FPieces.data(), FPieces.size());
        return;
    } else {
        Expression->Eval(v);
    }
    Store(v);
}

void TfsAssignmentStmt::ExecuteCombined(TfsOperatorType op) {
    RunLine();
    if (Program->Terminated)
        return;
    TfsValue v, e;
    Load(v);
    Expression->Eval(e);
    fsApplyOperator(op, StrCat, v, e);
    Store(v);
}

namespace {

// A piece's text, once a step joins it to a text: a text as it is, Empty as none, and with "&"
// any other value's text (Null as none).
bool PieceText(TfsValue& piece, bool strCat, Variant& text) {
    if (piece.Kind == TfsValue::vkVariant) {
        const Variant& v = piece.V;
        if (v.TextRef() || v.IsEmpty()) {
            text = std::move(piece.V);
            return true;
        }
        if (VarIsStr(v)) {
            text = Variant(VarToStr(v));
            return true;
        }
    }
    if (!strCat)
        return false;
    const Variant v = piece.Take();
    text = Variant(VarToStr(v));
    return true;
}

StringView TextView(const Variant& v) {
    if (const String* text = v.TextRef())
        return *text;
    return StringView();
}

// The base text followed by the pieces' texts, as a new text whose size counts toward the run's
// memory first.
Variant JoinTexts(StringView base, const Variant* texts, size_t count) {
    size_t total = base.size();
    for (size_t i = 0; i < count; ++i)
        total += TextView(texts[i]).size();
    fsChargeMemory((total + 1) * sizeof(Char));
    String r;
    r.reserve(total);
    r.append(base);
    for (size_t i = 0; i < count; ++i)
        r.append(TextView(texts[i]));
    return Variant(std::move(r));
}

} // namespace

void TfsAssignmentStmt::ExecuteAppend(const TPiece* pieces, size_t count) {
    Variant* slot = Var->PValue();
    // The value before the pieces are evaluated, as the ordinary way reads it; sharing it costs
    // nothing.
    Variant old = *slot;
    Variant few[4];
    std::vector<Variant> many;
    Variant* texts = few;
    if (count > 4) {
        many.resize(count);
        texts = many.data();
    }
    // While every step joins two texts the pieces' texts are only kept; the first step that does
    // not goes on from the text joined so far by the Variant rules.
    bool joining = true;
    TfsValue acc;
    for (size_t i = 0; i < count; ++i) {
        TfsValue piece;
        pieces[i].Node->Eval(piece);
        if (joining) {
            if (PieceText(piece, pieces[i].StrCat, texts[i]))
                continue;
            acc.Set(i == 0 ? std::move(old) : JoinTexts(TextView(old), texts, i));
            joining = false;
        }
        fsApplyOperator(opPlus, pieces[i].StrCat, acc, piece);
    }
    if (!joining) {
        Var->SetValue(acc.Take());
        return;
    }
    // Every step joined texts. Unless a piece assigned the target meanwhile, its text grows in
    // place when no other value shares it.
    if (slot->TextRef() == old.TextRef()) {
        old = Variant();
        if (String* text = slot->UniqueText()) {
            size_t more = 0;
            for (size_t i = 0; i < count; ++i)
                more += TextView(texts[i]).size();
            fsReserveText(*text, more);
            for (size_t i = 0; i < count; ++i)
                text->append(TextView(texts[i]));
            return;
        }
        old = *slot;
    }
    Var->SetValue(JoinTexts(TextView(old), texts, count));
}

void TfsAssignPlusStmt::Execute() {
    RunLine();
    if (Program->Terminated)
        return;
    if (AppendsNow()) {
        const TPiece piece{Expression->Root(), StrCat};
        ExecuteAppend(&piece, 1);
        return;
    }
    TfsValue v, e;
    Load(v);
    Expression->Eval(e);
    fsApplyOperator(opPlus, StrCat, v, e);
    Store(v);
}

void TfsAssignMinusStmt::Execute() {
    ExecuteCombined(opMinus);
}

void TfsAssignMulStmt::Execute() {
    ExecuteCombined(opMul);
}

void TfsAssignDivStmt::Execute() {
    ExecuteCombined(opDivFloat);
}

void TfsCallStmt::Learn() {
    FLearned = true;
    FStep = Modificator.empty() ? 0 : Modificator == u"-" ? -1 : 1;
    if (dynamic_cast<TfsVariableDesignator*>(Designator.get())) {
        const std::type_info& kind = typeid(*Designator->RefItem);
        if (kind == typeid(TfsVariable) || kind == typeid(TfsParamItem)) {
            FVar = Designator->RefItem;
            FStoreKind = fsStoreKindOf(FVar);
        }
    }
}

void TfsCallStmt::Execute() {
    RunLine();
    if (Program->Terminated)
        return;
    if (!FLearned)
        Learn();
    if (FStep == 0) {
        Designator->NeedResult = false;
        Designator->GetValue();
        return;
    }
    if ((FStoreKind == skInteger || FStoreKind == skUnchanged) && !FVar->OnGetVarValue && !FVar->IsReadOnly) {
        // An Integer stored as it is (in an Integer variable, a parameter or a variable of no fixed
        // kind) steps in place while it stays in range.
        Variant& slot = *FVar->PValue();
        if (slot.VType() == varInteger) {
            const std::int64_t next = std::int64_t(slot.AsInteger()) + FStep;
            if (next >= INT32_MIN && next <= INT32_MAX) {
                fsPutScalar(slot, int(next));
                return;
            }
        }
    }
    TfsValue v, one;
    if (FVar && !FVar->OnGetVarValue)
        v.Set(FVar->StoredValue());
    else
        v.Set(Designator->GetValue());
    if (v.Kind == TfsValue::vkInteger) {
        // A 32-bit integer steps without overflow in 64 bits.
        v.SetInt(FStep < 0 ? v.I - 1 : v.I + 1);
    } else {
        one.SetInt(1);
        fsApplyOperator(FStep < 0 ? opMinus : opPlus, false, v, one);
    }
    if (FVar)
        fsStoreValue(FVar, FStoreKind, v);
    else
        Designator->SetValue(v.Take());
}

// ---- Branches ----------------------------------------------------------------------------------

void TfsIfStmt::Execute() {
    RunLine();
    if (Program->Terminated)
        return;
    RunList(Condition->Truth() ? *this : *ElseStmt); // the else branch is a plain list, always
}

void TfsCaseStmt::Execute() {
    const Variant value = Condition->GetValue();
    RunLine();
    if (Program->Terminated)
        return;
    TfsStatement* branch = ElseStmt.get();
    for (int i = 0; i < Count(); ++i) {
        auto* selector = static_cast<TfsCaseSelector*>(GetItem(i));
        if (selector->Check(value)) {
            branch = selector;
            break;
        }
    }
    branch->Execute();
    if (BreakLeaves)
        Program->BreakCalled = false;
}

// ---- Loops -------------------------------------------------------------------------------------

namespace {

// Before one pass of a loop: the run's step check; true when the loop must end (a stop request).
bool StopBeforePass(TfsScript& p) {
    fsCheckRunStep(p);
    return p.Terminated;
}

// After one pass of a loop body: true when the loop must end (break, exit or a stop request).
bool LeaveLoop(TfsScript& p) {
    if (p.BreakCalled || p.ExitCalled || p.Terminated)
        return true;
    p.ContinueCalled = false;
    return false;
}

} // namespace

void TfsRepeatStmt::Execute() {
    RunLine();
    TfsScript& p = *Program;
    if (p.Terminated)
        return;
    for (;;) {
        if (StopBeforePass(p))
            break;
        TfsStatement::Execute();
        if (LeaveLoop(p))
            break;
        const bool condition = Condition->Truth();
        if (InverseCondition ? !condition : condition)
            break;
    }
    p.BreakCalled = false;
}

void TfsWhileStmt::Execute() {
    RunLine();
    TfsScript& p = *Program;
    if (p.Terminated)
        return;
    for (;;) {
        if (StopBeforePass(p) || !Condition->Truth())
            break;
        TfsStatement::Execute();
        if (LeaveLoop(p))
            break;
    }
    p.BreakCalled = false;
}

void TfsForStmt::Execute() {
    TfsScript& p = *Program;
    int first, last;
    try {
        first = BeginValue->AsInteger();
        last = EndValue->AsInteger();
    } catch (...) {
        RunLine();
        throw;
    }
    RunLine();
    if (p.Terminated)
        return;
    // 64-bit counts: the bounds may lie as far apart as the whole 32-bit range.
    const std::int64_t count = Down ? std::int64_t(first) - last + 1 : std::int64_t(last) - first + 1;
    const std::int64_t step = Down ? -1 : 1;
    std::int64_t value = first;
    for (std::int64_t i = 0; i < count; ++i, value += step) {
        fsPutScalar(*Variable->PValue(), int(value));
        if (StopBeforePass(p))
            break;
        TfsStatement::Execute();
        if (LeaveLoop(p))
            break;
    }
    p.BreakCalled = false;
}

void TfsVbForStmt::Execute() {
    TfsScript& p = *Program;
    const Variant first = BeginValue->GetValue();
    const Variant last = EndValue->GetValue();
    const Variant step = Step ? Step->GetValue() : Variant(1);
    RunLine();
    if (p.Terminated)
        return;
    if (first.VType() == varInteger && last.VType() == varInteger && step.VType() == varInteger) {
        // Integer bounds and step: the same passes, counted unboxed (the variable takes an Int64
        // once the count leaves the 32-bit range, as the Variant sum gives it).
        const std::int64_t to = last.AsInteger(), by = step.AsInteger();
        for (std::int64_t value = first.AsInteger(); by < 0 ? value >= to : value <= to; value += by) {
            if (value >= INT32_MIN && value <= INT32_MAX)
                fsPutScalar(*Variable->PValue(), int(value));
            else
                fsPutScalar(*Variable->PValue(), static_cast<long long>(value));
            if (StopBeforePass(p))
                break;
            TfsStatement::Execute();
            if (LeaveLoop(p))
                break;
        }
        p.BreakCalled = false;
        return;
    }
    const bool descending = fsValueCompare(step, Variant(0)) < 0;
    Variant value = first;
    while (descending ? fsValueCompare(value, last) >= 0 : fsValueCompare(value, last) <= 0) {
        *Variable->PValue() = value;
        if (StopBeforePass(p))
            break;
        TfsStatement::Execute();
        if (LeaveLoop(p))
            break;
        value = fsValueAdd(value, step);
    }
    p.BreakCalled = false;
}

void TfsCppForStmt::Execute() {
    RunLine();
    TfsScript& p = *Program;
    FirstStmt->Execute();
    if (p.Terminated)
        return;
    // The usual step is one statement (i++): it runs as its list would run it.
    TfsStatement* const step = SecondStmt->Count() == 1 && SecondStmt->Program == &p ? SecondStmt->GetItem(0) : nullptr;
    for (;;) {
        if (StopBeforePass(p) || !Expression->Truth())
            break;
        TfsStatement::Execute();
        if (LeaveLoop(p))
            break;
        if (step)
            ExecuteOnly(step);
        else
            SecondStmt->Execute();
    }
    p.BreakCalled = false;
}

// ---- try, flags and with -----------------------------------------------------------------------

void TfsTryStmt::Execute() {
    RunLine();
    TfsScript& p = *Program;
    if (p.Terminated)
        return;
    if (IsExcept) {
        try {
            TfsStatement::Execute();
        } catch (const EfsScriptLimit&) {
            throw; // a limit ends the whole run; no handler may carry on
        } catch (const Exception& e) {
            // The handled error replaces any jump still pending (one a final block inside the
            // body left when it raised): execution goes on after the handler.
            p.ExitCalled = p.BreakCalled = p.ContinueCalled = false;
            p.SetVariables(u"ExceptionClassName", Variant(e.ClassName()));
            p.SetVariables(u"ExceptionMessage", Variant(e.Message()));
            p.ErrorPos = p.LastSourcePos;
            ExceptStmt->Execute();
        }
        return;
    }
    // The final block runs whole, whatever the body left (exit, or a break or continue of the
    // loop around), and the body's flags hold again after it. An error the final block raises
    // replaces the pending jump, as it replaces an error of the body: the flags stay cleared.
    const auto runFinally = [&] {
        const bool exitCalled = p.ExitCalled, breakCalled = p.BreakCalled, continueCalled = p.ContinueCalled;
        p.ExitCalled = p.BreakCalled = p.ContinueCalled = false;
        ExceptStmt->Execute();
        p.ExitCalled = exitCalled;
        p.BreakCalled = breakCalled;
        p.ContinueCalled = continueCalled;
    };
    try {
        TfsStatement::Execute();
    } catch (...) {
        runFinally();
        throw;
    }
    runFinally();
}

void TfsBreakStmt::Execute() {
    Program->BreakCalled = true;
}

void TfsContinueStmt::Execute() {
    Program->ContinueCalled = true;
}

void TfsExitStmt::Execute() {
    RunLine();
    Program->ExitCalled = true;
}

void TfsWithStmt::Execute() {
    TfsStatement::Execute();
    Variable->SetValue(Designator->GetValue());
}

// ---- Procedure calls ---------------------------------------------------------------------------

namespace {

Variant RawValue(TfsCustomVariable* v) {
    return *v->PValue();
}

// Writes a saved value back as it was saved: no conversion and no read-only test (a string
// variable keeps a text).
void SetRawValue(TfsCustomVariable* v, const Variant& value) {
    if (auto* s = dynamic_cast<TfsStringVariable*>(v); s && !value.TextRef())
        *v->PValue() = Variant(VarToStr(value));
    else
        *v->PValue() = value;
}

// The variables of a routine's Prog other than its result back at their initial values.
void ClearLocalValues(TfsScript& prog, TfsCustomVariable* result) {
    for (int i = 0; i < prog.Count(); ++i) {
        auto* v = dynamic_cast<TfsVariable*>(prog.GetItem(i));
        if (!v || v == result || SameText(prog.GetItemName(i), u"Result") || RawValue(v).IsEmpty())
            continue;
        switch (v->Typ) {
        case fvtInt:
        case fvtFloat:
            SetRawValue(v, Variant(0));
            break;
        case fvtChar: // a character's initial value is the empty text, not the text "0"
        case fvtString:
            SetRawValue(v, Variant(String()));
            break;
        case fvtVariant:
            SetRawValue(v, Null());
            break;
        default:
            break;
        }
    }
}

} // namespace

Variant TfsProcVariable::GetValue() {
    try {
        TfsRunGuard run(FProg.get());
        return Call();
    } catch (const std::bad_alloc&) {
        fsRaiseMemoryLimit();
    }
}

namespace {

// The argument values of a call, every one computed before any parameter is written (a recursive
// call may read the same parameters); a few fit without allocating, and only those in use are made.
class TArgValues {
public:
    explicit TArgValues(int count) : FCount(count) {
        if (count > kFew) {
            FMany = std::make_unique<TfsValue[]>(size_t(count));
            FData = FMany.get();
        } else {
            FData = reinterpret_cast<TfsValue*>(FFew);
            for (int i = 0; i < count; ++i)
                new (&FData[i]) TfsValue();
        }
    }
    ~TArgValues() {
        if (!FMany)
            for (int i = 0; i < FCount; ++i)
                FData[i].~TfsValue();
    }
    TArgValues(const TArgValues&) = delete;
    TArgValues& operator=(const TArgValues&) = delete;
    TfsValue& operator[](int i) { return FData[i]; }

private:
    static constexpr int kFew = 4;
    int FCount;
    TfsValue* FData;
    std::unique_ptr<TfsValue[]> FMany;
    alignas(TfsValue) unsigned char FFew[kFew * sizeof(TfsValue)];
};

} // namespace

Variant TfsProcVariable::CallFrom(TfsDesignatorItem* link, bool needResult) {
    TfsValue result;
    CallInto(link, needResult, result);
    return result.Take();
}

namespace {

// An argument that only reads: constants and plain variables combined by operators that make no
// text (a sum or a join may make one, which counts toward the memory budget), so computing it
// changes nothing a frame or the run's count holds.
bool ReadsOnly(const TfsExpressionNode* n, int depth) {
    if (!n)
        return true;
    if (depth > 8)
        return false;
    const std::type_info& kind = typeid(*n);
    if (kind == typeid(TfsOperandNode))
        return true;
    if (kind == typeid(TfsDesignatorNode))
        return static_cast<const TfsDesignatorNode*>(n)->PlainVariable() != nullptr;
    if (kind != typeid(TfsOperatorNode))
        return false;
    switch (static_cast<const TfsOperatorNode*>(n)->Op) {
    case opPlus:
    case opIn:
    case opIs:
    case opLeftBracket:
    case opRightBracket:
        return false;
    default:
        return ReadsOnly(n->Left.get(), depth + 1) && ReadsOnly(n->Right.get(), depth + 1);
    }
}

bool ArgumentsReadOnly(TfsDesignatorItem* link) {
    for (int j = 0; j < link->Count(); ++j) {
        auto* arg = link->ItemAt(j);
        if (typeid(*arg) != typeid(TfsExpression) || !ReadsOnly(static_cast<TfsExpression*>(arg)->Root(), 0))
            return false;
    }
    return true;
}

} // namespace

void TfsProcVariable::CallOther(TfsDesignatorItem* link, bool needResult, TfsValue& out) {
    if (Executing && FFreshCalls) {
        if (link->ArgsReadOnly == 0) [[unlikely]]
            link->ArgsReadOnly = link->Count() >= Count() && ArgumentsReadOnly(link) ? 1 : 2;
        if (link->ArgsReadOnly == 1) {
            CallFresh(link, needResult, out);
            return;
        }
    }
    CallCopying(link, needResult, out);
}

[[gnu::noinline]] void TfsProcVariable::CallCopying(TfsDesignatorItem* link, bool needResult, TfsValue& out) {
    const int frame = Executing ? SaveLocalVariables() : -1;
    try {
        const int params = std::min(Count(), link->Count());
        if (params > 0) {
            TArgValues args(params);
            for (int j = 0; j < params; ++j) {
                auto* arg = static_cast<TfsCustomExpression*>(link->ItemAt(j));
                if (typeid(*arg) == typeid(TfsExpression))
                    static_cast<TfsExpression*>(arg)->Eval(args[j]);
                else
                    args[j].Set(arg->GetValue());
            }
            for (int j = 0; j < params; ++j)
                fsStoreValue(static_cast<TfsCustomVariable*>(ItemAt(j)), skUnchanged, args[j]);
        }
        NeedResult = needResult;
        // A call made while a run is in progress (every call a designator makes) needs no run of
        // its own.
        if (fsRunInProgress())
            Invoke(out);
        else
            out.Set(GetValue());
        if (FHasVarParams) {
            for (int j = 0; j < params; ++j) {
                auto* param = static_cast<TfsParamItem*>(ItemAt(j));
                if (param->IsVarParam)
                    link->GetItem(j)->SetValue(param->GetValue());
            }
        }
        if (frame >= 0 && Executing)
            RestoreLocalVariables(frame, false, link);
    } catch (...) {
        if (frame >= 0 && Executing)
            RestoreLocalVariables(frame, false, link);
        throw;
    }
}

// The frame handling and the body's run of a call, inline where the calls are made.

namespace {

// slot := empty, the typed write of Empty a Result starts from (Empty itself, or an Integer's 0,
// written in place).
[[gnu::always_inline]] inline void SetEmptyResult(Variant& slot, const Variant& empty) {
    if (empty.VType() == varInteger) {
        fsPutScalar(slot, empty.AsInteger());
    } else if (empty.VType() == varEmpty) {
        std::destroy_at(&slot);
        std::construct_at(&slot);
    } else {
        slot = empty;
    }
}

} // namespace

[[gnu::always_inline]] inline void TfsProcVariable::ReleaseSlots(TFrame& frame) noexcept {
    // The slots stay; what they hold goes, so that a frame out of use holds nothing. Numbers,
    // Booleans and Empty hold nothing; an Integer, the usual value, is told first.
    constexpr std::uint32_t kHoldNothing =
        (1u << varEmpty) | (1u << varInteger) | (1u << varDouble) | (1u << varBoolean) | (1u << varInt64);
    for (Variant& slot : frame.Slots) {
        const TVarType kind = slot.VType();
        if (kind != varInteger && (kind >= 32 || !((kHoldNothing >> kind) & 1u)))
            slot = Variant();
    }
}

void TfsProcVariable::ReadyFrame() {
    if (FFrameCount == int(FFrames.size()))
        FFrames.emplace_back();
    TFrame& frame = FFrames[size_t(FFrameCount)];
    if (frame.Slots.size() != FLocals.size())
        frame.Slots.resize(FLocals.size());
    frame.Loose.clear();
    if (FFramesReady == FFrameCount)
        ++FFramesReady;
}

[[gnu::always_inline]] inline int TfsProcVariable::OpenFrame() {
    if (FFrameCount >= FFramesReady) [[unlikely]]
        ReadyFrame();
    TFrame& frame = FFrames[size_t(FFrameCount)];
    frame.Back = FFrameBase;
    FFrameBase = frame.Slots.data();
    return FFrameCount++;
}

[[gnu::always_inline]] inline void TfsProcVariable::LeaveFrame(int stackIndex, TfsDesignatorItem* args) {
    if (stackIndex < 0 || stackIndex >= FFrameCount)
        return;
    TFrame& frame = FFrames[size_t(stackIndex)];
    if (!FHasVarParams && frame.Loose.empty()) {
        // Frames made after this one (left by an error between save and restore) go with it.
        FFrameCount = stackIndex;
        FFrameBase = frame.Back;
        ReleaseSlots(frame);
        return;
    }
    RestoreLocalVariables(stackIndex, false, args);
}

[[gnu::always_inline]] inline void TfsProcVariable::EndInvoke(TfsScript* mainProg, TfsScript* savedRunning,
                                                              bool wasExecuting) {
    TfsScript& prog = *FProg;
    prog.ExitCalled = false;
    prog.BreakCalled = false;
    prog.ContinueCalled = false;
    prog.Terminated = false;
    prog.IsRunning = false;
    prog.ClearProgName();
    Executing = wasExecuting;
    if (mainProg) {
        mainProg->ProgRunning = savedRunning;
        if (mainProg->ClearLocalVars) [[unlikely]]
            ClearLocalValues(prog, RefItem);
    }
}

template <bool Reentered> [[gnu::always_inline]] inline void TfsProcVariable::InvokeBody(TfsValue& out) {
    TfsCallDepthGuard depth;
    TfsScript& prog = *FProg;
    const bool wasExecuting = Reentered || Executing;
    // Locals Prog gained since the slots were given (a new routine, a variable made at run time)
    // get theirs once the routine is not active.
    if (!wasExecuting && FFrameCount == 0 && LocalsChanged())
        AssignSlots();
    Executing = true;
    TfsScript* mainProg = nullptr;
    for (TfsScript* s = &prog; s; s = s->Parent) {
        if (s->MainProg) {
            mainProg = s;
            break;
        }
    }
    TfsScript* const savedRunning = mainProg ? mainProg->ProgRunning : nullptr;
    TfsCustomVariable* const result = IsFunc ? RefItem : nullptr; // set when the routine is made
    try {
        if (result) {
            if (FResultPlain && !result->IsReadOnly)
                SetEmptyResult(*result->PValue(), FResultEmpty);
            else
                ResetResult();
        }
        if (mainProg)
            mainProg->ProgRunning = &prog;
        prog.ExitCalled = false;
        prog.BreakCalled = false;
        prog.ContinueCalled = false;
        prog.Terminated = false;
        prog.IsRunning = true;
        prog.SetRunningProgName(&Name);
        RunList(prog.Statement()); // a plain list, always
        if (!result)
            out.Set(Null());
        else if (FResultPlain && !result->OnGetVarValue) // a TfsVariable, learned above
            out.Set(result->StoredValue());
        else
            out.Set(result->GetValue());
    } catch (...) {
        EndInvoke(mainProg, savedRunning, wasExecuting);
        throw;
    }
    EndInvoke(mainProg, savedRunning, wasExecuting);
}

[[gnu::always_inline]] inline void TfsProcVariable::RunFresh(TfsValue* args, int params, TfsDesignatorItem* link,
                                                             bool needResult, TfsValue& out) {
    const int frame = OpenFrame();
    try {
        for (int j = 0; j < params; ++j)
            fsStoreValue(static_cast<TfsCustomVariable*>(ItemAt(j)), skUnchanged, args[j]);
        NeedResult = needResult;
        if (fsRunInProgress())
            InvokeBody<true>(out);
        else
            out.Set(GetValue());
    } catch (...) {
        if (Executing)
            RestoreLocalVariables(frame, false, link);
        throw;
    }
    if (Executing)
        LeaveFrame(frame, link);
}

void TfsProcVariable::CallFresh(TfsDesignatorItem* link, bool needResult, TfsValue& out) {
    if (LocalsChanged()) [[unlikely]] {
        // Prog gained a local that has no slot yet: its value must be kept as well.
        CallCopying(link, needResult, out);
        return;
    }
    const int params = Count();
    if (params == 1) {
        // The usual case of one argument: its value needs no list.
        TfsValue arg;
        static_cast<TfsExpression*>(link->ItemAt(0))->Eval(arg);
        RunFresh(&arg, 1, link, needResult, out);
        return;
    }
    TArgValues args(params);
    for (int j = 0; j < params; ++j)
        static_cast<TfsExpression*>(link->ItemAt(j))->Eval(args[j]);
    RunFresh(params > 0 ? &args[0] : nullptr, params, link, needResult, out);
}

Variant TfsProcVariable::Call() {
    TfsValue result;
    Invoke(result);
    return result.Take();
}

void TfsProcVariable::Invoke(TfsValue& out) {
    InvokeBody<false>(out);
}

void TfsProcVariable::ResetResult() {
    // A typed write of Empty gives the same value at every call: it is learned at the first.
    if (FResultReset && typeid(*RefItem) == typeid(TfsVariable) && !RefItem->IsReadOnly) {
        *RefItem->PValue() = FResultEmpty;
        return;
    }
    RefItem->SetValue(Variant());
    FResultEmpty = RefItem->StoredValue();
    FResultReset = true;
    FResultPlain = typeid(*RefItem) == typeid(TfsVariable);
}

void TfsProcVariable::CountHeld(TfsHeapCount& count) const {
    FProg->CountHeld(count);
    // The home frame holds what the locals held themselves before they had slots; the frames of
    // re-entering calls are the routine's own.
    for (const Variant& value : FHome)
        count.Add(value);
    for (int i = 0; i < FFrameCount; ++i) {
        const TFrame& frame = FFrames[size_t(i)];
        count.AddBytes(frame.Slots.capacity() * sizeof(Variant) +
                       frame.Loose.capacity() * sizeof(TfsLocalVariablesHelper));
        for (const Variant& value : frame.Slots)
            count.Add(value);
        for (const TfsLocalVariablesHelper& saved : frame.Loose)
            count.Add(saved.Value);
    }
}

bool TfsProcVariable::LocalsChanged() const {
    return FLocalsFor != FProg->EntriesVersion();
}

void TfsProcVariable::AssignSlots() {
    std::vector<TLocal> locals;
    bool hasVarParams = false;
    for (int i = 0; i < Count(); ++i)
        hasVarParams = hasVarParams || GetParam(i)->IsVarParam;
    for (int i = 0; i < FProg->Count(); ++i) {
        auto* v = dynamic_cast<TfsCustomVariable*>(FProg->GetItem(i));
        auto* param = dynamic_cast<TfsParamItem*>(v);
        if (dynamic_cast<TfsVariable*>(v) || param)
            locals.push_back({v, param && param->IsVarParam});
    }
    // Every value moves to its new slot before any slot changes: a local may move to another one.
    std::vector<Variant> home(locals.size());
    for (size_t k = 0; k < locals.size(); ++k)
        home[k] = std::move(*locals[k].Item->PValue());
    for (size_t k = 0; k < locals.size(); ++k) {
        TfsCustomVariable* item = locals[k].Item;
        item->FValue = Variant();
        item->FFrame = &FFrameBase;
        item->FSlot = k * sizeof(Variant);
    }
    FHome.swap(home);
    FFrameBase = FHome.data();
    FLocals.swap(locals);
    FFramesReady = 0;
    FHasVarParams = hasVarParams;
    FOnlyParamsAndResult = true;
    for (const TLocal& local : FLocals) {
        bool param = false;
        for (int i = 0; i < Count() && !param; ++i)
            param = local.Item == ItemAt(i);
        if (!param && local.Item != RefItem)
            FOnlyParamsAndResult = false;
    }
    FFreshCalls = FOnlyParamsAndResult && !FHasVarParams;
    FLocalsFor = FProg->EntriesVersion();
}

void TfsProcVariable::FindLoose(std::vector<TfsLocalVariablesHelper>& loose) const {
    for (int i = 0; i < FProg->Count(); ++i) {
        auto* v = dynamic_cast<TfsCustomVariable*>(FProg->GetItem(i));
        if (v && !v->HasSlot() && (dynamic_cast<TfsVariable*>(v) || dynamic_cast<TfsParamItem*>(v)))
            loose.push_back({*v->PValue(), v});
    }
}

int TfsProcVariable::SaveLocalVariables() {
    if (FFrameCount == int(FFrames.size())) [[unlikely]]
        FFrames.emplace_back();
    TFrame& frame = FFrames[size_t(FFrameCount)];
    // A frame keeps its slots from one use to the next (their values go when it is left); one
    // left by an error may still hold values, which the copy replaces.
    const size_t n = FLocals.size();
    if (frame.Slots.size() != n) [[unlikely]]
        frame.Slots.resize(n);
    const Variant* from = FFrameBase;
    Variant* to = frame.Slots.data();
    for (size_t k = 0; k < n; ++k)
        to[k] = from[k];
    frame.Loose.clear();
    frame.Back = FFrameBase;
    if (LocalsChanged()) [[unlikely]] {
        FindLoose(frame.Loose);
        if (!frame.Loose.empty())
            FFramesReady = std::min(FFramesReady, FFrameCount);
    }
    FFrameBase = to;
    return FFrameCount++;
}

void TfsProcVariable::RestoreLocalVariables(int stackIndex, bool skipVarParams, TfsDesignatorItem* args) {
    if (stackIndex < 0 || stackIndex >= FFrameCount)
        return;
    // Frames made after this one (left by an error between save and restore) go with it.
    FFrameCount = stackIndex;
    TFrame& frame = FFrames[size_t(stackIndex)];
    if (!FHasVarParams && frame.Loose.empty()) {
        FFrameBase = frame.Back;
        ReleaseSlots(frame);
        return;
    }
    struct ClearFrame {
        TFrame& F;
        ~ClearFrame() {
            ReleaseSlots(F);
            F.Loose.clear();
        }
    } clearFrame{frame};
    // The var parameters' values as the call left them.
    Variant few[4];
    std::vector<Variant> many;
    Variant* varValues = few;
    const bool writeArgs = args && FHasVarParams;
    if (writeArgs) {
        if (Count() > 4) {
            many.resize(size_t(Count()));
            varValues = many.data();
        }
        for (int j = 0; j < Count(); ++j)
            if (GetParam(j)->IsVarParam)
                varValues[j] = GetParam(j)->GetValue();
    }
    Variant* const left = FFrameBase;
    FFrameBase = frame.Back;
    if (skipVarParams && FHasVarParams) {
        // Var parameters are not given back their values: they keep the ones the call left.
        for (size_t k = 0; k < FLocals.size(); ++k)
            if (FLocals[k].IsVarParam)
                FFrameBase[k] = left[k];
    }
    for (const TfsLocalVariablesHelper& saved : frame.Loose)
        SetRawValue(saved.VariableLink, saved.Value);
    if (writeArgs) {
        for (int j = 0; j < Count() && j < args->Count(); ++j) {
            if (GetParam(j)->IsVarParam)
                args->GetItem(j)->SetValue(varValues[j]);
        }
    }
}

} // namespace vgl
