/*
 * Builds the script engine's expression trees and evaluates them. TfsExpression gets constants,
 * designators, sets and operator texts in source order through its Add calls, threading them under
 * a dummy opNone root. FCurNode marks where the next node attaches, and operator priorities decide
 * which finished subtree a new operator takes over. Finalize then lifts the real tree out, checks
 * its depth and types, and must run before evaluation. Evaluation goes through Eval into a
 * TfsValue that keeps integers, doubles and booleans unboxed; TfsOperatorNode learns on first use
 * which operands it can read in place and falls back to the Variant rules otherwise. TfsDesignator
 * walks a chain of links (variables, calls, helpers) to read or write a value, with specialised
 * forms for a plain variable, a string character and an array element.
 */
#include "script/engine/script_expressions.h"

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/il_parser.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_values.h"
#include "script/engine/script_xml.h"

namespace vgl {

// ---- Nodes -------------------------------------------------------------------------------------

TfsExpressionNode::~TfsExpressionNode() {
    // Free the subtree from a work list: a chain of many operators is as deep as it is long.
    std::vector<std::unique_ptr<TfsExpressionNode>> pending;
    // Only the direct children go into the list here. Each popped node hands its own children over
    // before it is destroyed at the end of the loop body, so no destructor call ever meets a node
    // that still has children, and the stack stays one level deep whatever the tree's depth.
    if (Left)
        pending.push_back(std::move(Left));
    if (Right)
        pending.push_back(std::move(Right));
    while (!pending.empty()) {
        std::unique_ptr<TfsExpressionNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->Left)
            pending.push_back(std::move(node->Left));
        if (node->Right)
            pending.push_back(std::move(node->Right));
    }
}

// Fills Left first, then Right; a third child is a parse error. Parent is set here, so the tree
// can always be climbed from the current node back to the root.
void TfsExpressionNode::AddNode(std::unique_ptr<TfsExpressionNode> node) {
    node->Parent = this;
    if (!Left)
        Left = std::move(node);
    else if (!Right)
        Right = std::move(node);
    else
        throw Exception(u"Invalid expression");
}

// Hands back ownership of a direct child and leaves its slot empty, so a later AddNode fills that
// slot again. A node that is not a child yields null and nothing changes.
std::unique_ptr<TfsExpressionNode> TfsExpressionNode::RemoveNode(const TfsExpressionNode* node) {
    if (Left.get() == node)
        return std::move(Left);
    if (Right.get() == node)
        return std::move(Right);
    return nullptr;
}

// The static type comes from the Variant's run-time type: Currency counts as float, all three
// string kinds as fvtString, and any other kind, Null among them, falls to fvtInt.
TfsOperandNode::TfsOperandNode(const Variant& value) {
    FValue = value;
    switch (value.VType()) {
    case varBoolean:
        Typ = fvtBool;
        break;
    case varSingle:
    case varDouble:
    case varCurrency:
        Typ = fvtFloat;
        break;
    case varInt64:
        Typ = fvtInt64;
        break;
    case varOleStr:
    case varString:
    case varUString:
        Typ = fvtString;
        break;
    default:
        Typ = fvtInt;
    }
    // A constant is never a target of assignment.
    IsReadOnly = true;
}

TfsDesignatorNode::TfsDesignatorNode(std::unique_ptr<TfsDesignator> designator)
    : TfsOperandNode(Null()), Designator(std::move(designator)) {
    Typ = Designator->Typ;
    TypeName = Designator->TypeName;
    // Var is the variable itself when the designator is a lone variable, and otherwise the
    // designator, which is a TfsCustomVariable of its own.
    Var = dynamic_cast<TfsVariableDesignator*>(Designator.get()) ? Designator->RefItem
                                                                 : static_cast<TfsCustomVariable*>(Designator.get());
    // Exact dynamic types are tested, not bases. FPlain marks a variable read straight from its
    // stored value, FArray an array element designator and FChain a general designator that may
    // turn out to be a call. A subclass of any of these takes none of the fast paths.
    const std::type_info& kind = typeid(*Var);
    FPlain = kind == typeid(TfsVariable) || kind == typeid(TfsStringVariable) || kind == typeid(TfsParamItem);
    FArray = kind == typeid(TfsArrayDesignator);
    FChain = kind == typeid(TfsDesignator);
}

TfsDesignatorNode::~TfsDesignatorNode() = default;

TfsArrayDesignator* TfsDesignatorNode::ArrayElement() const {
    return FArray ? static_cast<TfsArrayDesignator*>(Var) : nullptr;
}

// The boxed read: it goes through the virtual GetValue with none of Eval's shortcuts.
Variant TfsDesignatorNode::GetValue() {
    return Var->GetValue();
}

// The tests run from cheapest to most general. FCall is set by an earlier FChain evaluation that
// found the designator to be one procedure call; later evaluations then call the procedure
// directly and skip the chain. For a chain that is no such call, TfsDesignator::Eval returns null,
// so FCall stays null and the chain is asked again on each evaluation.
void TfsDesignatorNode::Eval(TfsValue& out) {
    if (FPlain && !Var->OnGetVarValue)
        out.Set(Var->StoredValue());
    else if (FCall)
        static_cast<TfsProcVariable*>(FCall->Ref)->CallInto(FCall, Var->NeedResult, out);
    else if (FArray)
        static_cast<TfsArrayDesignator*>(Var)->Eval(out);
    else if (FChain)
        FCall = static_cast<TfsDesignator*>(Var)->Eval(out);
    else
        out.Set(Var->GetValue());
}

TfsSetNode::TfsSetNode(std::unique_ptr<TfsSetExpression> set) : TfsOperandNode(Null()), SetExpression(std::move(set)) {
    // A set evaluates to a Variant array, so its static type is Variant.
    Typ = fvtVariant;
}

TfsSetNode::~TfsSetNode() = default;

Variant TfsSetNode::GetValue() {
    return SetExpression->GetValue();
}

void TfsSetNode::Eval(TfsValue& out) {
    // A set has no unboxed form: its value is always boxed.
    out.Set(SetExpression->GetValue());
}

TfsOperatorNode::TfsOperatorNode(TfsOperatorType op, TfsScript* script) : Op(op), Script(script) {}

// A smaller number binds tighter: unary operators 1, multiplicative 2, additive 3, relational 4.
// AddOperator lets a new operator climb over nodes whose number is not greater than its own. With
// 'a + b * c' the '*' (2) stays below '+' (3), and with 'a * b + c' the '+' climbs over '*'. The
// root (7) and '(' (6) are never climbed over by a binary operator.
int TfsOperatorNode::Priority() const {
    switch (Op) {
    case opNone:
        return 7;
    case opLeftBracket:
        return 6;
    case opRightBracket:
        return 5;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs:
        return 4;
    case opPlus:
    case opMinus:
    case opOr:
    case opXor:
        return 3;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr:
        return 2;
    case opNot:
    case opUnMinus:
        return 1;
    }
    return 7;
}

namespace {

// An absent child reads as Null.
Variant NodeValue(TfsExpressionNode* node) {
    return node ? node->GetValue() : Null();
}

bool IsComparison(TfsOperatorType op) {
    // Relies on the six comparison operators being consecutive in TfsOperatorType, from opGreat to
    // opEq.
    return op >= opGreat && op <= opEq;
}

// L in R for an array value R: single values and ranges written as lo, Null, hi.
bool InArray(const Variant& l, const Variant& r) {
    if (!r.IsArray())
        throw EVariantError(u"Invalid variant operation");
    const int low = VarArrayLowBound(r, 1), high = VarArrayHighBound(r, 1);
    for (int i = low; i <= high; ++i) {
        const Variant ri = VarArrayGet(r, {i});
        bool result = fsValueEquals(l, ri);
        // A Null after element i makes i the low end of a range whose high end is i + 2, and i <
        // high - 1 keeps i + 2 within bounds. Example: [1, Null, 5, 9] with l = 7: at i = 0, 7 is
        // not 1 and lies outside 1..5, so i += 2 and the loop's ++i move on to index 3, where 9
        // gives false.
        if (!result && i < high - 1 && VarArrayGet(r, {i + 1}).IsNull()) {
            result = fsValueCompare(l, ri) >= 0 && fsValueCompare(l, VarArrayGet(r, {i + 2})) <= 0;
            i += 2;
        }
        if (result)
            return true;
    }
    return false;
}

} // namespace

// ---- Values while a tree is evaluated -----------------------------------------------------------

void TfsValue::SetOther(const Variant& v) {
    switch (v.VType()) {
    case varInteger:
        Clear();
        Kind = vkInteger;
        I = v.AsInteger();
        return;
    case varInt64:
        Clear();
        Kind = vkInt64;
        I = v.AsInt64();
        return;
    case varDouble:
        Clear();
        Kind = vkDouble;
        D = v.AsDouble();
        return;
    case varBoolean:
        Clear();
        Kind = vkBoolean;
        I = v.AsBoolean();
        return;
    default:
        if (Kind == vkVariant) {
            V = v;
        } else {
            new (&V) Variant(v);
            Kind = vkVariant;
        }
    }
}

void TfsValue::Set(Variant&& v) {
    // The moving overload: the four unboxed kinds go through SetOther, since there is nothing in
    // them to steal. Any other Variant is moved into V, by assignment when V is live and by
    // construction in place otherwise.
    switch (v.VType()) {
    case varInteger:
    case varInt64:
    case varDouble:
    case varBoolean:
        SetOther(v);
        return;
    default:
        if (Kind == vkVariant) {
            V = std::move(v);
        } else {
            new (&V) Variant(std::move(v));
            Kind = vkVariant;
        }
    }
}

Variant TfsValue::Box() const {
    switch (Kind) {
    case vkInteger:
        return Variant(int(I));
    case vkInt64:
        return Variant(static_cast<long long>(I));
    case vkDouble:
        return Variant(D);
    case vkBoolean:
        return Variant(I != 0);
    case vkVariant:
        break;
    }
    return V;
}

Variant TfsValue::Take() {
    // A boxed value is moved out without a copy. Kind stays vkVariant, so V holds a moved-from
    // Variant until the next Set.
    if (Kind == vkVariant)
        return std::move(V);
    return Box();
}

namespace {

[[gnu::always_inline]] inline void NodeEval(TfsExpressionNode* node, TfsValue& out) {
    // The unboxed counterpart of NodeValue: an absent operand gives Null.
    if (node)
        node->Eval(out);
    else
        out.Set(Null());
}

bool TruthOf(TfsValue& v) {
    // A boolean is read without boxing; any other kind goes through Variant's AsBoolean, which
    // decides what it means.
    return v.Kind == TfsValue::vkBoolean ? v.I != 0 : v.Box().AsBoolean();
}

// The general rules of the Variant arithmetic, for operands of any kind.
Variant GeneralBinary(TfsOperatorType op, bool strCat, const Variant& l, const Variant& r) {
    // strCat selects text concatenation for the STRCAT spelling of '+'. An operator with no binary
    // rule here (opNone, the unary and the membership ones) returns the left operand unchanged.
    switch (op) {
    case opEq:
        return Variant(fsValueEquals(l, r));
    case opNonEq:
        return Variant(!fsValueEquals(l, r));
    case opGreat:
        return Variant(fsValueCompare(l, r) > 0);
    case opLess:
        return Variant(fsValueCompare(l, r) < 0);
    case opLessEq:
        return Variant(fsValueCompare(l, r) <= 0);
    case opGreatEq:
        return Variant(fsValueCompare(l, r) >= 0);
    case opPlus:
        return strCat ? fsValueStrCat(l, r) : fsValueAdd(l, r);
    case opMinus:
        return fsValueSubtract(l, r);
    case opMul:
        return fsValueMultiply(l, r);
    case opDivFloat:
        return fsValueDivide(l, r);
    case opDivInt:
        return fsValueIntDivide(l, r);
    case opMod:
        return fsValueModulus(l, r);
    case opAnd:
        return fsValueAnd(l, r);
    case opOr:
        return fsValueOr(l, r);
    case opXor:
        return fsValueXor(l, r);
    case opShl:
        return fsValueShl(l, r);
    case opShr:
        return fsValueShr(l, r);
    default:
        return l;
    }
}

template <class T> bool Compare(TfsOperatorType op, T x, T y) {
    // The default branch serves opGreatEq: callers pass comparison operators only.
    switch (op) {
    case opEq:
        return x == y;
    case opNonEq:
        return x != y;
    case opGreat:
        return x > y;
    case opLess:
        return x < y;
    case opLessEq:
        return x <= y;
    default:
        return x >= y;
    }
}

// Two integers: exactly what the Variant arithmetic gives for them. False when the operator has
// no rule of its own here.
bool IntegerBinary(TfsOperatorType op, TfsValue& l, std::int64_t x, std::int64_t y) {
    std::int64_t z;
    switch (op) {
    case opPlus:
        // A sum outside the int64 range becomes a double, computed in long double and passed
        // through fsIntOverflowResult; the same holds for '-' and '*' below.
        if (!__builtin_add_overflow(x, y, &z))
            l.SetInt(z);
        else
            l.SetDouble(fsIntOverflowResult((long double)x + (long double)y));
        return true;
    case opMinus:
        if (!__builtin_sub_overflow(x, y, &z))
            l.SetInt(z);
        else
            l.SetDouble(fsIntOverflowResult((long double)x - (long double)y));
        return true;
    case opMul:
        if (!__builtin_mul_overflow(x, y, &z))
            l.SetInt(z);
        else
            l.SetDouble(fsIntOverflowResult((long double)x * (long double)y));
        return true;
    // '/' always gives a double, so 6 / 3 gives 2.0. A zero divisor raises EZeroDivide here, while
    // DIV and MOD raise EDivByZero.
    case opDivFloat:
        if (y == 0)
            throw EZeroDivide(u"Floating point division by zero");
        l.SetDouble(double((long double)x / (long double)y));
        return true;
    case opDivInt:
        if (y == 0)
            throw EDivByZero(u"Division by zero");
        // INT64_MIN DIV -1 is the one quotient outside int64; it becomes the positive double 2^63
        // instead of being computed in C++, where it would overflow.
        if (x == INT64_MIN && y == -1)
            l.SetDouble(-double(INT64_MIN));
        else
            l.SetInt(x / y);
        return true;
    case opMod:
        if (y == 0)
            throw EDivByZero(u"Division by zero");
        // Any x MOD -1 is 0. The special case keeps INT64_MIN % -1, which overflows in C++, from
        // being computed.
        l.SetInt(y == -1 ? 0 : x % y);
        return true;
    case opAnd:
        l.SetInt(x & y);
        return true;
    case opOr:
        l.SetInt(x | y);
        return true;
    case opXor:
        l.SetInt(x ^ y);
        return true;
    case opShl:
        // A shift count outside 0..63 gives 0 instead of undefined behaviour. The shift works on
        // the unsigned bit pattern, so SHR fills with zeros: -1 SHR 60 gives 15.
        l.SetInt(y < 0 || y >= 64 ? 0 : std::int64_t(std::uint64_t(x) << y));
        return true;
    case opShr:
        l.SetInt(y < 0 || y >= 64 ? 0 : std::int64_t(std::uint64_t(x) >> y));
        return true;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
        l.SetBoolean(Compare(op, x, y));
        return true;
    // False sends the caller on to the general Variant rules.
    default:
        return false;
    }
}

// IntegerBinary with the most frequent operators inline.
inline bool IntegerOperation(TfsOperatorType op, TfsValue& l, std::int64_t x, std::int64_t y) {
    std::int64_t z;
    switch (op) {
    case opPlus:
        // On overflow, the break hands the operands to IntegerBinary, which redoes the operation
        // and produces the double.
        if (__builtin_add_overflow(x, y, &z))
            break;
        l.SetInt(z);
        return true;
    case opMinus:
        if (__builtin_sub_overflow(x, y, &z))
            break;
        l.SetInt(z);
        return true;
    // Comparisons are answered here; every other operator goes to IntegerBinary.
    default:
        if (!IsComparison(op))
            break;
        l.SetBoolean(Compare(op, x, y));
        return true;
    }
    return IntegerBinary(op, l, x, y);
}

// The sum or difference of two Integer leaves.
inline std::int64_t LeafSum(TfsOperatorType op, const Variant& a, const Variant& b) {
    // Each operand is widened to int64 before the operation, so two int values cannot overflow:
    // 2147483647 + 1 gives 2147483648.
    return op == opPlus ? std::int64_t(a.AsInteger()) + b.AsInteger() : std::int64_t(a.AsInteger()) - b.AsInteger();
}

// Two numbers of which at least one is a float: the float rules of the Variant arithmetic, which
// computes in long double and rounds the result to double.
bool FloatBinary(TfsOperatorType op, TfsValue& l, long double x, long double y) {
    // Only '+', '-', '*', '/' and the comparisons have float rules here. DIV, MOD, the bitwise
    // operators and the shifts return false and take the Variant path.
    switch (op) {
    case opPlus:
        l.SetDouble(fsFloatResult(x + y, x, y));
        return true;
    case opMinus:
        l.SetDouble(fsFloatResult(x - y, x, y));
        return true;
    case opMul:
        l.SetDouble(fsFloatResult(x * y, x, y));
        return true;
    case opDivFloat:
        // A zero divisor raises instead of giving an infinity, also for 1.5 / 0.
        if (y == 0)
            throw EZeroDivide(u"Floating point division by zero");
        l.SetDouble(fsFloatResult(x / y, x, y));
        return true;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
        // A NaN does not compare: the general rules raise for it.
        if (x != x || y != y)
            return false;
        l.SetBoolean(Compare(op, x, y));
        return true;
    default:
        return false;
    }
}

bool BooleanBinary(TfsOperatorType op, TfsValue& l, bool x, bool y) {
    // Both operands are evaluated by now. The short-circuit form of AND and OR is handled in
    // EvalGeneral before any operands are combined.
    switch (op) {
    case opAnd:
        l.SetBoolean(x && y);
        return true;
    case opOr:
        l.SetBoolean(x || y);
        return true;
    case opXor:
        l.SetBoolean(x != y);
        return true;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
        // False before True.
        l.SetBoolean(Compare(op, int(x), int(y)));
        return true;
    default:
        return false;
    }
}

} // namespace

// Tries the unboxed rules from the narrowest pair of kinds upward: two integers, then numbers of
// any mix that IsNumber accepts, then two booleans. When the matching rule has none for the
// operator, or the kinds are mixed (a boolean with a number, or any boxed Variant), both values
// are boxed and the general Variant rules decide. The result goes into l, and r is consumed.
void fsApplyOperator(TfsOperatorType op, bool strCat, TfsValue& l, TfsValue& r) {
    if (l.IsInteger() && r.IsInteger()) {
        if (IntegerBinary(op, l, l.I, r.I))
            return;
    } else if (l.IsNumber() && r.IsNumber()) {
        if (FloatBinary(op, l, l.Number(), r.Number()))
            return;
    } else if (l.Kind == TfsValue::vkBoolean && r.Kind == TfsValue::vkBoolean) {
        if (BooleanBinary(op, l, l.I != 0, r.I != 0))
            return;
    }
    // Both operands are moved into locals first, because the result overwrites l.
    const Variant a = l.Take();
    const Variant b = r.Take();
    l.Set(GeneralBinary(op, strCat, a, b));
}

// Dispatches on the flags Learn sets. Each fast path drops to EvalGeneral when an operand is not
// an Integer at this evaluation, so the flags only choose what to try first, never the answer. On
// the first evaluation no flag is set yet, so EvalGeneral runs and calls Learn.
void TfsOperatorNode::Eval(TfsValue& out) {
    if (FLeafPair) {
        if (FVarConst) {
            // A plain variable and an Integer constant: one read.
            if (!FLeft.Var->OnGetVarValue) {
                const Variant& a = FLeft.Var->StoredValue();
                if (a.VType() == varInteger) {
                    // FAddend holds the constant already negated for '-', so 'x - 5' is done as x
                    // + (-5). The int value and the int64 addend are summed in int64 and cannot
                    // overflow.
                    if (Op == opPlus || Op == opMinus)
                        out.SetInt(a.AsInteger() + FAddend);
                    else
                        out.SetBoolean(TruthOf3(a.AsInteger(), FConst));
                    return;
                }
            }
        } else {
            // Two leaves read where they are: nothing runs between the reads, and nothing recurses.
            const Variant* a = Read(FLeft);
            const Variant* b = Read(FRight);
            // A null from Read or a non-Integer value on either side leaves the general path to
            // decide.
            if (a && b && a->VType() == varInteger && b->VType() == varInteger) {
                LeafOperation(out, a->AsInteger(), b->AsInteger());
                return;
            }
        }
    } else if (FPairs) {
        // FNodePair: both children are subtrees rather than leaves, combined in EvalNodes.
        if (FNodePair) {
            EvalNodes(out);
            return;
        }
        // FPair is a '+' or '-' child of two leaves, and the other side of this node is a leaf.
        // For 'i < n - 1', the pair is n - 1 and the leaf is i. Three in-place reads give the
        // operands, and FPairOnLeft keeps them in source order, so '<' and '-' keep their
        // direction.
        const Variant* leaf = Read(FPairOnLeft ? FRight : FLeft);
        const Variant* a = Read(FPair->FLeft);
        const Variant* b = Read(FPair->FRight);
        if (leaf && a && b && leaf->VType() == varInteger && a->VType() == varInteger && b->VType() == varInteger) {
            // Computed as in LeafSum, in int64, so the pair itself cannot overflow.
            const std::int64_t pair = LeafSum(FPair->Op, *a, *b);
            const std::int64_t other = leaf->AsInteger();
            LeafOperation(out, FPairOnLeft ? pair : other, FPairOnLeft ? other : pair);
            return;
        }
    }
    EvalGeneral(out);
}

[[gnu::noinline]] void TfsOperatorNode::EvalNodes(TfsValue& out) {
    // Each child may be an operator node again, so the recursion checks the stack first. The left
    // side is evaluated into out before the right side runs.
    fsCheckStack();
    Left->Eval(out);
    TfsValue r;
    Right->Eval(r);
    // '+', '-' and the comparisons on two vkInteger values go to LeafOperation. Other integer
    // pairs go to IntegerOperation, and every other kind goes to Finish.
    if (out.Kind == TfsValue::vkInteger && r.Kind == TfsValue::vkInteger && FLeafOp) {
        LeafOperation(out, out.I, r.I);
        return;
    }
    if (out.IsInteger() && r.IsInteger() && IntegerOperation(Op, out, out.I, r.I))
        return;
    Finish(out, r);
}

[[gnu::noinline]] void TfsOperatorNode::EvalGeneral(TfsValue& out) {
    // The operators that need their operands handled in a special way (short circuit, unary, IN
    // and IS) are served first. Only plain binary operators reach the operand reads below.
    fsCheckStack();
    switch (Op) {
    case opAnd:
    case opOr:
        // CheckNode sets OptimizeBool only when both sides have static type boolean. AND then
        // stops at a false left side and OR at a true one, leaving the left value as the result;
        // otherwise the right side's value becomes the result. Example: 'False and f()' leaves
        // False and never calls f.
        if (OptimizeBool) {
            // The right side is not evaluated when the left one decides.
            NodeEval(Left.get(), out);
            const bool left = TruthOf(out);
            if (Op == opAnd ? left : !left)
                NodeEval(Right.get(), out);
            return;
        }
        break;
    case opNone:
        NodeEval(Left.get(), out);
        return;
    case opNot:
        // Boolean NOT for booleans and bitwise complement for integers: NOT 5 gives -6.
        NodeEval(Left.get(), out);
        if (out.Kind == TfsValue::vkBoolean)
            out.SetBoolean(out.I == 0);
        else if (out.IsInteger())
            out.SetInt(~out.I);
        else
            out.Set(fsValueNot(out.Take()));
        return;
    case opUnMinus:
        NodeEval(Left.get(), out);
        if (out.IsInteger()) {
            // -INT64_MIN has no int64 value, so it becomes the double 2^63.
            if (out.I == INT64_MIN)
                out.SetDouble(-double(INT64_MIN));
            else
                out.SetInt(-out.I);
        } else if (out.Kind == TfsValue::vkDouble) {
            out.SetDouble(-out.D);
        } else {
            out.Set(fsValueNegate(out.Take()));
        }
        return;
    case opIn:
    case opIs:
        // IN and IS have no unboxed form: their boolean is boxed through MemberValue.
        out.Set(MemberValue());
        return;
    default:
        break;
    }
    // Learn runs once, on the first evaluation that gets this far, and enables the fast paths Eval
    // takes from then on.
    if (!FLearned)
        Learn();
    TfsValue r;
    const Variant* b;
    // Four cases, by which operands Read can reach in place. Reached operands are read where they
    // are; the others run through NodeEval. The left operand is always taken before the right one
    // is evaluated or read.
    if (const Variant* a = Read(FLeft)) {
        if ((b = Read(FRight))) {
            // Two operands read where they are: nothing runs between the two reads.
            if (a->VType() == varInteger && b->VType() == varInteger &&
                IntegerOperation(Op, out, a->AsInteger(), b->AsInteger()))
                return;
            out.Set(*a);
            r.Set(*b);
        } else {
            // The left operand is taken before the right one is evaluated.
            out.Set(*a);
            NodeEval(Right.get(), r);
        }
    } else {
        // The right leaf is read only after the left subtree has run, so it shows whatever the
        // left side did to it.
        NodeEval(Left.get(), out);
        if ((b = Read(FRight))) {
            if (out.IsInteger() && b->VType() == varInteger && IntegerOperation(Op, out, out.I, b->AsInteger()))
                return;
            r.Set(*b);
        } else {
            NodeEval(Right.get(), r);
        }
    }
    // A last integer attempt for values that came out of subtrees, before the general rules.
    if (out.IsInteger() && r.IsInteger() && IntegerOperation(Op, out, out.I, r.I))
        return;
    Finish(out, r);
}

void TfsOperatorNode::Finish(TfsValue& out, TfsValue& r) {
    // For STRCAT with a boxed left value, concatenation happens straight away, skipping
    // fsApplyOperator's numeric attempts. Any other case goes to fsApplyOperator with StrCat
    // passed along.
    if (StrCat && out.Kind == TfsValue::vkVariant) {
        const Variant a = out.Take();
        out.Set(fsValueStrCat(a, r.Take()));
        return;
    }
    fsApplyOperator(Op, StrCat, out, r);
}

void TfsOperatorNode::Learn() {
    // A leaf is an exact TfsOperandNode, read as Const, or a designator node giving a plain
    // variable as Var or, for an exact TfsDesignatorNode, an array element as Element. A null
    // child yields an empty leaf.
    const auto leaf = [](TfsExpressionNode* n) {
        TLeaf l;
        if (!n)
            return l;
        // An exact type match keeps TfsDesignatorNode and TfsSetNode, both derived from
        // TfsOperandNode, out of Const.
        if (typeid(*n) == typeid(TfsOperandNode))
            l.Const = &n->StoredValue();
        else if (auto* dn = dynamic_cast<TfsDesignatorNode*>(n)) {
            l.Var = dn->PlainVariable();
            if (!l.Var && typeid(*dn) == typeid(TfsDesignatorNode))
                l.Element = dn->ArrayElement();
        }
        return l;
    };
    FLeft = leaf(Left.get());
    FRight = leaf(Right.get());
    FLearned = true;
    // Only '+', '-' and the comparisons have leaf fast paths.
    FLeafOp = Op == opPlus || Op == opMinus || IsComparison(Op);
    // FLeafPair needs both children to be leaves, for example 'i < n' or 'a[i] + 1'.
    FLeafPair = FLeft.Any() && FRight.Any() && FLeafOp;
    LeafComparison = FLeafPair && IsComparison(Op);
    // Bit 0: less, 1: equal, 2: greater.
    static constexpr unsigned char kTruths[] = {0, 4, 1, 3, 6, 5, 2}; // opNone .. opEq
    // The table is indexed by the operator's enum value, so it is read for comparisons only; every
    // other operator gets 0.
    FTruths = IsComparison(Op) ? kTruths[Op] : 0;
    // Only a variable on the left with an Integer constant on the right qualifies: 'x + 1' does,
    // while '1 + x' stays a general leaf pair.
    if (FLeafPair && FLeft.Var && FRight.Const && FRight.Const->VType() == varInteger) {
        FVarConst = true;
        FConst = FRight.Const->AsInteger();
        FAddend = Op == opMinus ? -std::int64_t(FConst) : std::int64_t(FConst);
    }
    // FNodePair: a binary operator with two non-leaf children whose sides are always both
    // evaluated. The unary operators, IN, IS and a short-circuiting AND or OR keep their own
    // handling.
    FNodePair = Left && Right && !FLeft.Any() && !FRight.Any() && Op != opNone && Op != opNot && Op != opUnMinus &&
                Op != opIn && Op != opIs && !((Op == opAnd || Op == opOr) && OptimizeBool);
    // Looks for one leaf against a child that is itself a '+' or '-' of two leaves, as in 'i < n -
    // 1' or 'a + (b - c)'. With both sides leaves, this node is already an FLeafPair and the
    // search is skipped.
    if (!FLeafPair && (Op == opPlus || Op == opMinus || IsComparison(Op))) {
        const auto pairOf = [](TfsExpressionNode* n) -> TfsOperatorNode* {
            if (!n || typeid(*n) != typeid(TfsOperatorNode))
                return nullptr;
            auto* o = static_cast<TfsOperatorNode*>(n);
            // The child may not have been evaluated yet, so it learns here to make its flags
            // known.
            if (!o->FLearned)
                o->Learn();
            return o->FLeafPair && (o->Op == opPlus || o->Op == opMinus) ? o : nullptr;
        };
        if (FLeft.Any() && (FPair = pairOf(Right.get())))
            FPairOnLeft = false;
        else if (FRight.Any() && (FPair = pairOf(Left.get())))
            FPairOnLeft = true;
    }
    // FPairs opens the second fast branch in Eval.
    FPairs = FPair || FNodePair;
}

const Variant* TfsOperatorNode::ReadElement(TfsArrayDesignator* element) {
    // Null when the element cannot be reached without running code; the caller then takes the
    // general way.
    return element->ElementInPlace();
}

bool TfsOperatorNode::IntegerOfLeaves(std::int64_t& value) const {
    // Constants and variables only: an element as an index of an index would read on in depth.
    if (!FLeafPair || (Op != opPlus && Op != opMinus) || FLeft.Element || FRight.Element)
        return false;
    const Variant* a = Read(FLeft);
    const Variant* b = Read(FRight);
    if (!a || !b || a->VType() != varInteger || b->VType() != varInteger)
        return false;
    // Computed in int64 as in LeafSum. An array index caller still checks that the value fits in
    // int.
    value = LeafSum(Op, *a, *b);
    return true;
}

Variant TfsOperatorNode::GetValue() {
    // The boxed form of Eval, for callers that need a Variant.
    TfsValue v;
    Eval(v);
    return v.Take();
}

Variant TfsOperatorNode::MemberValue() {
    // IN against a set constructor node tests the set's entries directly, without building its
    // array; any other right side must evaluate to a Variant array, which InArray checks.
    if (Op == opIn) {
        const Variant l = NodeValue(Left.get());
        if (auto* set = dynamic_cast<TfsSetNode*>(Right.get()))
            return Variant(set->SetExpression->Check(l));
        return Variant(InArray(l, NodeValue(Right.get())));
    }
    // IS needs an object on the left and, on the right, a designator whose first link is a class
    // variable with a class. A non-object, an empty designator or an unresolved class gives False
    // instead of raising.
    TObject* obj = fsScriptValueToObject(NodeValue(Left.get()));
    auto* dn = dynamic_cast<TfsDesignatorNode*>(Right.get());
    if (!obj || !dn || dn->Designator->Count() == 0)
        return Variant(false);
    auto* cls = dynamic_cast<TfsClassVariable*>(dn->Designator->GetItem(0)->Ref);
    return Variant(cls && cls->ClassRef() && obj->InheritsFrom(cls->ClassRef()));
}

// ---- TfsExpression -----------------------------------------------------------------------------

TfsExpression::TfsExpression(TfsScript* script)
    : TfsCustomExpression(String(), fvtInt, String()), Script(script),
      FNode(std::make_unique<TfsOperatorNode>(opNone, script)), FCurNode(FNode.get()) {}

// Node ownership is held by unique pointers, and the node destructor frees deep trees without
// recursion.
TfsExpression::~TfsExpression() = default;

void TfsExpression::Attach(std::unique_ptr<TfsExpressionNode> node) {
    // The node takes the expression's current SourcePos for later error messages. It becomes the
    // current node, so an operand after a prefix operator or '(' lands inside it.
    node->SourcePos = SourcePos;
    TfsExpressionNode* raw = node.get();
    FCurNode->AddNode(std::move(node));
    FCurNode = raw;
}

void TfsExpression::AddConst(const Variant& value) {
    Attach(std::make_unique<TfsOperandNode>(value));
}

void TfsExpression::AddConstWithType(const Variant& value, TfsVarType typ) {
    AddConst(value);
    // A class-typed constant is retyped as Variant, so CheckNode does not limit it to the class
    // rule of '=' and '<>' alone.
    if (typ == fvtClass)
        FCurNode->Typ = fvtVariant;
}

void TfsExpression::AddDesignator(std::unique_ptr<TfsDesignator> designator) {
    Attach(std::make_unique<TfsDesignatorNode>(std::move(designator)));
}

void TfsExpression::AddSet(std::unique_ptr<TfsSetExpression> set) {
    Attach(std::make_unique<TfsSetNode>(std::move(set)));
}

namespace {

struct OperatorText {
    const char16_t* Text;
    TfsOperatorType Op;
};

// Texts are compared after upper-casing, and the first match wins. 'STRCAT' shares opPlus with '+'
// and is told apart by the node's StrCat flag.
const OperatorText kOperators[] = {
    {u" ", opNone},         {u">", opGreat}, {u"<", opLess},          {u"<=", opLessEq},   {u">=", opGreatEq},
    {u"<>", opNonEq},       {u"=", opEq},    {u"+", opPlus},          {u"STRCAT", opPlus}, {u"-", opMinus},
    {u"OR", opOr},          {u"XOR", opXor}, {u"*", opMul},           {u"/", opDivFloat},  {u"DIV", opDivInt},
    {u"MOD", opMod},        {u"AND", opAnd}, {u"SHL", opShl},         {u"SHR", opShr},     {u"(", opLeftBracket},
    {u")", opRightBracket}, {u"NOT", opNot}, {u"UNMINUS", opUnMinus}, {u"IN", opIn},       {u"IS", opIs},
};

bool IsLeftBracket(const TfsExpressionNode* n) {
    // True only for an operator node that is an open '('; a null node or any other node gives
    // false.
    auto* op = dynamic_cast<const TfsOperatorNode*>(n);
    return op && op->Op == opLeftBracket;
}

} // namespace

void TfsExpression::AddOperator(StringView opText) {
    const String upper = UpperCase(opText);
    const OperatorText* found = nullptr;
    for (const OperatorText& o : kOperators) {
        if (upper == o.Text) {
            found = &o;
            break;
        }
    }
    // A text that is no known operator is ignored.
    if (!found)
        return;
    auto node = std::make_unique<TfsOperatorNode>(found->Op, Script);
    node->StrCat = upper == u"STRCAT";
    node->SourcePos = SourcePos;
    const TfsOperatorType op = found->Op;
    // Prefix operators and '(' take no operand already parsed: they attach below the current node
    // like an operand, and what follows attaches under them.
    if (op == opLeftBracket || op == opUnMinus || op == opNot) {
        Attach(std::move(node));
        return;
    }
    // ')' climbs parents until it reaches a node ranked above its own 5, which for a well-formed
    // text is the matching '('. The bracket node is then spliced out: its one child takes its
    // place under the bracket's parent and becomes current, so '(a + b) * c' builds '*' over '+'
    // with no bracket node left.
    if (op == opRightBracket) {
        TfsExpressionNode* n = FCurNode;
        while (n && node->Priority() >= n->Priority())
            n = n->Parent;
        if (!n || !IsLeftBracket(n) || !n->Parent)
            return; // no matching bracket: the parser never produces one
        TfsExpressionNode* parent = n->Parent;
        std::unique_ptr<TfsExpressionNode> bracket = parent->RemoveNode(n);
        // An empty '()' leaves the bracket's parent as the current node.
        std::unique_ptr<TfsExpressionNode> inner = std::move(bracket->Left);
        if (inner) {
            FCurNode = inner.get();
            parent->AddNode(std::move(inner));
        } else {
            FCurNode = parent;
        }
        return;
    }
    // When nothing has been attached yet, the operator goes straight under the root.
    if (FCurNode == FNode.get()) {
        Attach(std::move(node));
        return;
    }
    // Otherwise the operator takes over a left operand. The search starts at the current node,
    // unless that is an open '(' with nothing to take, and climbs while the new operator's number
    // is not smaller than the node above, never past the root. Equal numbers climb, so 'a - b - c'
    // groups as '(a - b) - c'.
    TfsExpressionNode* candidate = nullptr;
    TfsExpressionNode* at = FCurNode;
    if (!IsLeftBracket(FCurNode)) {
        candidate = FCurNode;
        at = FCurNode->Parent;
    }
    while (at && at->Parent && node->Priority() >= at->Priority()) {
        candidate = at;
        at = at->Parent;
    }
    if (!at)
        return;
    TfsExpressionNode* raw = node.get();
    // The climbed-over subtree becomes the new operator's left operand, and the operator takes its
    // slot. The operator becomes current, so its right operand attaches under it.
    if (candidate) {
        std::unique_ptr<TfsExpressionNode> taken = at->RemoveNode(candidate);
        node->AddNode(std::move(taken));
    }
    at->AddNode(std::move(node));
    FCurNode = raw;
}

namespace {

int TreeDepth(const TfsExpressionNode* root) {
    // Iterative, so a very deep tree cannot exhaust the stack before it is rejected; the root
    // counts as depth 1.
    int deepest = 0;
    std::vector<std::pair<const TfsExpressionNode*, int>> pending;
    if (root)
        pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (node->Left)
            pending.emplace_back(node->Left.get(), depth + 1);
        if (node->Right)
            pending.emplace_back(node->Right.get(), depth + 1);
    }
    return deepest;
}

// The deepest node on the way down, for the position of the depth error.
const TfsExpressionNode* NodeAtDepth(const TfsExpressionNode* root, int depth) {
    // The first node found at exactly the given depth, whose SourcePos locates the error. The root
    // is the fallback, and the caller passes a non-null root.
    std::vector<std::pair<const TfsExpressionNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, d] = pending.back();
        pending.pop_back();
        if (d == depth)
            return node;
        if (node->Left)
            pending.emplace_back(node->Left.get(), d + 1);
        if (node->Right)
            pending.emplace_back(node->Right.get(), d + 1);
    }
    return root;
}

bool BothOf(TfsVarType a, TfsVarType b, TfsVarType x, TfsVarType y) {
    return (a == x && b == y) || (a == y && b == x);
}

// Types the tree bottom-up. A node that is no operator gives its own type; an operator gets its
// left operand's type, widened or made boolean below. The first failing node's SourcePos goes into
// mismatch, '0:0' when it has none, and checking goes on so every node still gets a type.
TfsTypeRec CheckNode(TfsExpressionNode* n, TfsScript* script, String& mismatch) {
    if (!n)
        return {fvtVariant, String()};
    auto* op = dynamic_cast<TfsOperatorNode*>(n);
    if (!op)
        return {n->Typ, n->TypeName};
    fsCheckStack();
    const TfsTypeRec l = CheckNode(n->Left.get(), script, mismatch);
    const TfsTypeRec r = CheckNode(n->Right.get(), script, mismatch);
    // This is the one place OptimizeBool is set, enabling the short circuit in EvalGeneral.
    if (l.Typ == fvtBool && r.Typ == fvtBool)
        op->OptimizeBool = true;
    bool ok;
    // IS between two class operands is accepted without the compatibility test.
    if (op->Op == opIs && l.Typ == fvtClass && r.Typ == fvtClass) {
        ok = true;
    } else {
        ok = fsTypesCompatible(l, r, script);
        if (ok) {
            // Sorted by the left type: booleans allow only =, <>, OR, XOR, AND and NOT; texts
            // allow the comparisons, '+' and IN; classes and arrays allow only = and <>. Any other
            // type keeps what fsTypesCompatible said.
            switch (l.Typ) {
            case fvtBool:
                ok = op->Op == opNonEq || op->Op == opEq || op->Op == opOr || op->Op == opXor || op->Op == opAnd ||
                     op->Op == opNot;
                break;
            case fvtChar:
            case fvtString:
                ok = IsComparison(op->Op) || op->Op == opPlus || op->Op == opIn;
                break;
            case fvtClass:
            case fvtArray:
                ok = op->Op == opNonEq || op->Op == opEq;
                break;
            default:
                break;
            }
        }
    }
    TfsTypeRec result = l;
    if (ok) {
        // Example: Integer * Float and Float * Integer give Float, Integer / Integer gives Float,
        // and Int64 + Integer keeps the left side's Int64.
        if (BothOf(l.Typ, r.Typ, fvtInt, fvtFloat) || BothOf(l.Typ, r.Typ, fvtFloat, fvtInt64) ||
            (op->Op == opDivFloat && (l.Typ == fvtInt || l.Typ == fvtInt64) && (r.Typ == fvtInt || r.Typ == fvtInt64)))
            result.Typ = fvtFloat;
        if (IsComparison(op->Op) || op->Op == opIn || op->Op == opIs) {
            result.Typ = fvtBool;
            result.TypeName.clear();
        }
    } else if (mismatch.empty()) {
        mismatch = n->SourcePos.empty() ? u"0:0" : n->SourcePos;
    }
    n->Typ = result.Typ;
    n->TypeName = result.TypeName;
    return result;
}

} // namespace

String TfsExpression::Finalize() {
    // Must run once, after the last Add call and before evaluation. The real tree hangs as the
    // dummy root's Left and takes the root's place; an empty expression becomes a Null constant of
    // Variant type. Returns the mismatch position, or an empty text when every type fits.
    std::unique_ptr<TfsExpressionNode> root = std::move(FNode->Left);
    FNode.reset();
    if (!root) {
        root = std::make_unique<TfsOperandNode>(Null());
        root->Typ = fvtVariant;
    }
    root->Parent = nullptr;
    FNode = std::move(root);
    FCurNode = FNode.get();
    // A tree deeper than MaxDepth raises, with SourcePos moved to a node at depth MaxDepth. The
    // tree stays in FNode, so its nodes are freed with the expression.
    if (const int depth = TreeDepth(FNode.get()); depth > MaxDepth) {
        const TfsExpressionNode* deep = NodeAtDepth(FNode.get(), MaxDepth);
        Exception e(u"Expression nested too deeply (more than %d levels)", {MaxDepth});
        SourcePos = deep->SourcePos;
        throw e;
    }
    String mismatch;
    const TfsTypeRec t = CheckNode(FNode.get(), Script, mismatch);
    Typ = t.Typ;
    TypeName = t.TypeName;
    auto* dn = dynamic_cast<TfsDesignatorNode*>(FNode.get());
    // The expression is writable only when its whole tree is one designator that is itself
    // writable.
    IsReadOnly = !(dn && !dn->Designator->IsReadOnly);
    return mismatch;
}

// Rewrites 'x := x op e' into the compound operator text plus e. When the target variable is the
// left operand of +, -, * or /, FNode becomes the right operand and the text names the operator,
// '&' for STRCAT. Any other shape returns ' ' and leaves the tree as it is. It runs after
// Finalize, since it reads the real root.
String TfsExpression::Optimize(TfsDesignator* target) {
    auto* var = dynamic_cast<TfsVariableDesignator*>(target);
    auto* op = dynamic_cast<TfsOperatorNode*>(FNode.get());
    if (!var || !op || !(op->Op == opPlus || op->Op == opMinus || op->Op == opMul || op->Op == opDivFloat))
        return u" ";
    const auto sameVariable = [&](const TfsExpressionNode* n) {
        auto* dn = dynamic_cast<const TfsDesignatorNode*>(n);
        return dn && dynamic_cast<TfsVariableDesignator*>(dn->Designator.get()) &&
               dn->Designator->RefItem == var->RefItem;
    };
    const String text = op->StrCat          ? u"&"
                        : op->Op == opPlus  ? u"+"
                        : op->Op == opMinus ? u"-"
                        : op->Op == opMul   ? u"*"
                                            : u"/";
    // Texts do not commute: a target that may hold one stays on the left.
    const bool mayHoldText = var->Typ == fvtString || var->Typ == fvtChar || var->Typ == fvtVariant;
    // rest is moved out first; assigning FNode then frees the old operator node together with the
    // target's own node.
    if (sameVariable(op->Left.get()) && op->Right) {
        std::unique_ptr<TfsExpressionNode> rest = std::move(op->Right);
        rest->Parent = nullptr;
        FNode = std::move(rest);
    } else if (sameVariable(op->Right.get()) && op->Left && (op->Op == opPlus || op->Op == opMul) && !op->StrCat &&
               !mayHoldText) {
        std::unique_ptr<TfsExpressionNode> rest = std::move(op->Left);
        rest->Parent = nullptr;
        FNode = std::move(rest);
    } else {
        return u" ";
    }
    FCurNode = FNode.get();
    return text;
}

TfsCustomVariable* TfsExpression::SingleItem() {
    // The variable behind a lone designator, or the constant node itself, since an operand node is
    // a TfsCustomVariable; null for any operator tree.
    if (auto* dn = dynamic_cast<TfsDesignatorNode*>(FNode.get()))
        return dn->Var;
    if (dynamic_cast<TfsOperandNode*>(FNode.get()))
        return FNode.get();
    return nullptr;
}

Variant TfsExpression::GetValue() {
    return FNode->GetValue();
}

[[gnu::noinline]] bool TfsExpression::TruthOfValue() {
    // A boolean result is read without boxing.
    TfsValue v;
    FNode->Eval(v);
    return v.Kind == TfsValue::vkBoolean ? v.I != 0 : v.Take().AsBoolean();
}

int TfsExpression::AsInteger() {
    // A vkInteger result is narrowed to int directly. Any other result is checked by
    // fsCheckNumberText before the Variant conversion.
    TfsValue v;
    FNode->Eval(v);
    if (v.Kind == TfsValue::vkInteger)
        return int(v.I);
    const Variant value = v.Take();
    fsCheckNumberText(value);
    return value.AsInteger();
}

void TfsExpression::SetValue(const Variant& value) {
    // A write to a read-only expression is ignored without error.
    if (IsReadOnly)
        return;
    if (auto* dn = dynamic_cast<TfsDesignatorNode*>(FNode.get()))
        dn->Designator->SetValue(value);
}

// ---- TfsSetExpression --------------------------------------------------------------------------

void TfsSetExpression::AddEntry(std::unique_ptr<TfsCustomExpression> entry) {
    // A null entry marks a range between the entries on either side, so '1..5' is stored as 1,
    // null, 5.
    FEntries.push_back(std::move(entry));
}

// Stops at the first match. Example: entries 1, null, 5, 9 with value 7: i = 0 sees a range and
// tests 1 <= 7 <= 5, false, and moves to i = 3. There 9 is not 7, and the loop ends with false.
bool TfsSetExpression::Check(const Variant& value) {
    const size_t n = FEntries.size();
    bool result = false;
    for (size_t i = 0; i < n && !result;) {
        // A null that opens no range is skipped.
        if (!FEntries[i]) {
            ++i;
            continue;
        }
        if (i + 2 < n && !FEntries[i + 1] && FEntries[i + 2]) {
            result = fsValueCompare(value, FEntries[i]->GetValue()) >= 0 &&
                     fsValueCompare(value, FEntries[i + 2]->GetValue()) <= 0;
            i += 3;
        } else {
            result = fsValueEquals(value, FEntries[i]->GetValue());
            ++i;
        }
    }
    return result;
}

Variant TfsSetExpression::GetValue() {
    // The same layout as the entries, with Null for each range marker, which is what InArray
    // reads. An empty set gives the bounds 0..-1.
    Variant result = VarArrayCreate({0, int(FEntries.size()) - 1}, varVariant);
    for (size_t i = 0; i < FEntries.size(); ++i)
        VarArrayPut(result, FEntries[i] ? FEntries[i]->GetValue() : Null(), {int(i)});
    return result;
}

// ---- TfsDesignator -----------------------------------------------------------------------------

TfsDesignator::TfsDesignator(TfsScript* program)
    : TfsCustomVariable(String(), fvtInt, String()), MainProg(program), Program(program) {
    // MainProg becomes the nearest script, from program up through its parents, whose MainProg is
    // set; if there is none, program itself stays.
    for (TfsScript* s = program; s; s = s->Parent) {
        if (s->MainProg) {
            MainProg = s;
            break;
        }
    }
    // Program takes the late-binding setting of that script.
    if (Program && MainProg)
        Program->UseClassLateBinding = MainProg->UseClassLateBinding;
}

TfsDesignator::~TfsDesignator() = default;

TfsDesignatorItem* TfsDesignator::AddItem() {
    // The new link is appended to this designator and owned by it.
    return static_cast<TfsDesignatorItem*>(Add(std::make_unique<TfsDesignatorItem>()));
}

// Types the designator from its last link. A constructor call gives the class type, named by the
// link before it, so 'C.Create' takes C's TypeName. Kind and RefItem, Ref1 and Ref2 are the fields
// the specialised designators read.
void TfsDesignator::Finalize() {
    if (Count() == 0)
        return;
    TfsCustomVariable* last = GetItem(Count() - 1)->Ref;
    Typ = last->Typ;
    TypeName = last->TypeName;
    if (Typ == fvtConstructor) {
        Typ = fvtClass;
        if (Count() >= 2)
            TypeName = GetItem(Count() - 2)->Ref->TypeName;
    }
    IsReadOnly = last->IsReadOnly;
    TfsCustomVariable* first = GetItem(0)->Ref;
    Kind = dkOther;
    // A lone parameter reads and writes like a variable: no call, no member, no argument.
    if (Count() == 1 && (dynamic_cast<TfsVariable*>(first) || dynamic_cast<TfsParamItem*>(first))) {
        Kind = dkVariable;
        RefItem = first;
    } else if (Count() == 2 && dynamic_cast<TfsStringVariable*>(first) && GetItem(1)->Count() > 0) {
        Kind = dkStringArray;
        RefItem = first;
        Ref1 = GetItem(1)->GetItem(0);
    } else if (Count() == 2 && dynamic_cast<TfsVariable*>(first) && first->Typ == fvtArray &&
               dynamic_cast<TfsArrayHelper*>(first->RefItem)) {
        Kind = dkArray;
        RefItem = first;
        Ref1 = first->RefItem;
        Ref2 = GetItem(1);
    }
}

void TfsDesignator::Borrow(TfsDesignator& other) {
    // Takes over the other designator's links through Swap, then copies the fields Finalize
    // derived.
    Swap(other);
    Kind = other.Kind;
    Ref1 = other.Ref1;
    Ref2 = other.Ref2;
    Typ = other.Typ;
    TypeName = other.TypeName;
    IsReadOnly = other.IsReadOnly;
    RefItem = other.RefItem;
}

void TfsDesignator::CheckLateBinding() {
    // A chain that could not be resolved when it was parsed keeps its XML source. Each use parses
    // it again against the values of this moment; once resolved, the new links replace the chain
    // and the source is dropped, so later uses skip this step.
    if (!LateBindingXmlSource)
        return;
    TfsILParser parser(Program);
    parser.ResolvingAtRunTime = true;
    std::unique_ptr<TfsDesignator> resolved = parser.DoDesignator(LateBindingXmlSource.get(), Program, emNone);
    if (resolved->LateBindingXmlSource) {
        // The value is still Null: there is no member to reach yet. The chain stays unresolved
        // for a later use, and this use fails instead of reading or writing the first link.
        throw Exception(u"Cannot reach a member of a value that is no object");
    }
    Borrow(*resolved);
    LateBindingXmlSource.reset();
}

Variant TfsDesignator::GetValue() {
    // Both reading and writing resolve a late-bound chain first.
    CheckLateBinding();
    return DoCalc(nullptr);
}

void TfsDesignator::SetValue(const Variant& value) {
    CheckLateBinding();
    DoCalc(&value);
}

TfsDesignatorItem* TfsDesignator::Eval(TfsValue& out) {
    // A call of one script routine, once the chain is resolved and the link's kind is known: what
    // DoCalc does for it, without walking the chain.
    if (!LateBindingXmlSource && Count() == 1) {
        auto* link = static_cast<TfsDesignatorItem*>(ItemAt(0));
        if (link->RefKind == TfsDesignatorItem::rkProcedure && !link->Ref->IsMacro) {
            static_cast<TfsProcVariable*>(link->Ref)->CallInto(link, NeedResult, out);
            return link;
        }
    }
    // Null tells the caller there is no call to remember.
    out.Set(GetValue());
    return nullptr;
}

// toWrite null reads; otherwise the last link is written with *toWrite. cur carries the chain's
// value so far and prev the item that produced it, and both are handed to a helper that reaches a
// member.
Variant TfsDesignator::DoCalc(const Variant* toWrite) {
    const int count = Count();
    // Reading 'item.member' or 'item.member(args)' from a plain item and a non-macro helper takes
    // the shorter ReadMemberOfItem path.
    if (count == 2 && !toWrite) {
        auto* first = static_cast<TfsDesignatorItem*>(ItemAt(0));
        auto* second = static_cast<TfsDesignatorItem*>(ItemAt(1));
        if (first->RefKind == TfsDesignatorItem::rkItem && first->Count() == 0 &&
            second->RefKind == TfsDesignatorItem::rkHelper && !second->Ref->IsMacro)
            return ReadMemberOfItem(first, second);
    }
    Variant cur = Null();
    TfsCustomVariable* prev = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* link = static_cast<TfsDesignatorItem*>(ItemAt(i));
        TfsCustomVariable* item = link->Ref;
        const bool last = i == count - 1;
        // Each link is classified once and the kind is kept on the link. An array helper is tested
        // before any helper, because an array helper is also a TfsCustomHelper.
        if (link->RefKind == TfsDesignatorItem::rkUnknown) {
            link->RefKind = dynamic_cast<TfsDesignator*>(item)     ? TfsDesignatorItem::rkDesignator
                            : dynamic_cast<TfsProcVariable*>(item) ? TfsDesignatorItem::rkProcedure
                            : dynamic_cast<TfsArrayHelper*>(item)  ? TfsDesignatorItem::rkArrayHelper
                            : dynamic_cast<TfsCustomHelper*>(item) ? TfsDesignatorItem::rkHelper
                                                                   : TfsDesignatorItem::rkItem;
        }
        if (link->RefKind == TfsDesignatorItem::rkDesignator) {
            prev = item;
            cur = item->GetValue();
            continue;
        }
        // A non-macro call goes through CallFrom, which needs the result when a later link reads
        // it or when the caller wants it. A procedure that is the last link of a write takes the
        // general path below.
        if (link->RefKind == TfsDesignatorItem::rkProcedure && !(toWrite && last) && !item->IsMacro) {
            prev = item;
            cur = static_cast<TfsProcVariable*>(item)->CallFrom(link, !last || NeedResult);
            continue;
        }
        auto* proc = link->RefKind == TfsDesignatorItem::rkProcedure ? static_cast<TfsProcVariable*>(item) : nullptr;
        // A procedure that is already running is re-entered: its locals are saved first and
        // restored after the call, also on failure. A frame of -1 means nothing was saved.
        const int frame = proc && proc->Executing ? proc->SaveLocalVariables() : -1;
        try {
            const int params = std::min(item->Count(), link->Count());
            if (params > 0) {
                // Every argument is computed before any parameter is written (a recursive call
                // may read the same parameters); a few fit without allocating.
                Variant few[4];
                std::vector<Variant> many;
                Variant* args = few;
                if (params > 4) {
                    many.resize(size_t(params));
                    args = many.data();
                }
                for (int j = 0; j < params; ++j) {
                    auto* arg = static_cast<TfsCustomExpression*>(link->ItemAt(j));
                    // A macro receives the source text of its arguments, not their values; an
                    // argument that is no TfsExpression gives an empty text.
                    if (item->IsMacro) {
                        auto* e = dynamic_cast<TfsExpression*>(arg);
                        args[size_t(j)] = Variant(e ? e->Source : String());
                    } else {
                        args[size_t(j)] = arg->GetValue();
                    }
                }
                for (int j = 0; j < params; ++j)
                    static_cast<TfsParamItem*>(item->ItemAt(j))->SetValue(args[size_t(j)]);
            }
            TfsCustomHelper* helper = nullptr;
            if (link->RefKind == TfsDesignatorItem::rkHelper || link->RefKind == TfsDesignatorItem::rkArrayHelper) {
                helper = static_cast<TfsCustomHelper*>(item);
                // IndexCount is the number of indexes the link carries; WrittenArgs replaces the
                // link's Count when it is not negative.
                if (link->RefKind == TfsDesignatorItem::rkArrayHelper)
                    static_cast<TfsArrayHelper*>(helper)->IndexCount =
                        link->WrittenArgs >= 0 ? link->WrittenArgs : link->Count();
                // An array helper writes the element where prev keeps the array: a second
                // reference held here would make the array copy itself whole at every write.
                // The link's own value is not read again: the helper takes it over.
                if (toWrite && last && link->RefKind == TfsDesignatorItem::rkArrayHelper)
                    cur = Variant();
                helper->Reach(prev, std::move(cur), Program);
            }
            prev = item;
            // A write goes into the last link. Otherwise the item reads, and NeedResult tells it
            // whether its value is used.
            if (toWrite && last) {
                item->SetValue(*toWrite);
            } else {
                item->NeedResult = !last || NeedResult;
                cur = item->GetValue();
            }
            // The helper is shared: between calls it keeps no value alive.
            if (helper)
                helper->ParentValue = Variant();
            // Var parameters copy their values back into the argument expressions after the call,
            // in parameter order.
            for (int j = 0; j < params; ++j) {
                auto* param = static_cast<TfsParamItem*>(item->ItemAt(j));
                if (param->IsVarParam)
                    link->GetItem(j)->SetValue(param->GetValue());
            }
        } catch (...) {
            // Restores only when a frame was saved and the procedure is still running; the
            // exception then goes on.
            if (proc && frame >= 0 && proc->Executing)
                proc->RestoreLocalVariables(frame, false, link);
            throw;
        }
        if (proc && frame >= 0 && proc->Executing)
            proc->RestoreLocalVariables(frame, false, link);
    }
    return cur;
}

// What DoCalc does for a two-link 'item.member' read, without classifying the links: the item's
// value is read, the arguments are set, and the helper reaches its member with that value as
// parent.
Variant TfsDesignator::ReadMemberOfItem(TfsDesignatorItem* first, TfsDesignatorItem* second) {
    TfsCustomVariable* item = first->Ref;
    item->NeedResult = true;
    Variant cur = item->GetValue();
    auto* helper = static_cast<TfsCustomHelper*>(second->Ref);
    const int params = std::min(helper->Count(), second->Count());
    // A single argument needs no buffer.
    if (params == 1) {
        // The one argument is computed before the parameter is written, as below.
        const Variant arg = static_cast<TfsCustomExpression*>(second->ItemAt(0))->GetValue();
        static_cast<TfsParamItem*>(helper->ItemAt(0))->SetValue(arg);
    } else if (params > 0) {
        Variant few[4];
        std::vector<Variant> many;
        Variant* args = few;
        if (params > 4) {
            many.resize(size_t(params));
            args = many.data();
        }
        for (int j = 0; j < params; ++j)
            args[size_t(j)] = static_cast<TfsCustomExpression*>(second->ItemAt(j))->GetValue();
        for (int j = 0; j < params; ++j)
            static_cast<TfsParamItem*>(helper->ItemAt(j))->SetValue(args[size_t(j)]);
    }
    helper->Reach(item, std::move(cur), Program);
    helper->NeedResult = NeedResult;
    cur = helper->GetValue();
    // The helper is shared, so it holds no parent value once the read is done.
    helper->ParentValue = Variant();
    for (int j = 0; j < params; ++j) {
        auto* param = static_cast<TfsParamItem*>(helper->ItemAt(j));
        if (param->IsVarParam)
            second->GetItem(j)->SetValue(param->GetValue());
    }
    return cur;
}

// ---- Specialised designators --------------------------------------------------------------------

Variant TfsVariableDesignator::GetValue() {
    // A lone variable reads and writes the variable directly.
    return RefItem->GetValue();
}

void TfsVariableDesignator::SetValue(const Variant& value) {
    RefItem->SetValue(value);
}

Variant TfsStringDesignator::GetValue() {
    auto* s = static_cast<TfsStringVariable*>(RefItem);
    // fsStringPosition maps the script index and the text length to the offset read here.
    const size_t at = fsStringPosition(Ref1->GetValue(), s->Str().size());
    return fsCharValue(s->Str()[at]);
}

void TfsStringDesignator::SetValue(const Variant& value) {
    auto* s = static_cast<TfsStringVariable*>(RefItem);
    const size_t at = fsStringPosition(Ref1->GetValue(), s->Str().size());
    // Only the first character of the assigned text is stored, so assigning 'abc' writes 'a'.
    const String ch = value.AsString();
    if (ch.empty())
        throw Exception(u"Cannot assign an empty text to a character");
    s->MutableStr()[at] = ch[0];
}

namespace {

// The index values of an array designator: every index is evaluated before the array is read or
// written, since an index may read this same array. Three fit without allocating (declared arrays
// have at most three dimensions).
struct TIndexValues {
    TIndexValues(TfsDesignatorItem* link, TfsCustomVariable* helper) {
        const int n = std::min(link->Count(), helper->Count());
        Variant* values = Few;
        if (n > 3) {
            Many.resize(size_t(n));
            values = Many.data();
        }
        for (int k = 0; k < n; ++k)
            values[k] = link->GetItem(k)->GetValue();
        // Refs points at the first three values. Slots beyond n keep pointing at the shared Null
        // values, never at null.
        for (int k = 0; k < std::min(n, 3); ++k)
            Refs[k] = &values[k];
    }
    Variant Few[3];
    std::vector<Variant> Many;
    const Variant* Refs[3] = {&Null3[0], &Null3[1], &Null3[2]};
    static inline const Variant Null3[3] = {};
};

} // namespace

// Runs once, on first use. FOneIndex means one index against a helper that takes one, which is the
// only case read in place. FIndexNode is the root of that index expression, and FIndexVar its
// plain variable when the index is an exact designator node.
void TfsArrayDesignator::Learn() {
    FOneIndex = Ref2->Count() == 1 && Ref1->Count() == 1;
    if (FOneIndex) {
        FIndexNode = static_cast<TfsExpression*>(Ref2->ItemAt(0))->Root();
        if (auto* dn = dynamic_cast<TfsDesignatorNode*>(FIndexNode); dn && typeid(*dn) == typeid(TfsDesignatorNode))
            FIndexVar = dn->PlainVariable();
    }
    FLearned = true;
}

// Gives a pointer into the array for the element, or null whenever the index cannot be known
// without running code: a getter on the index variable, a non-Integer value, or an index that is
// neither a constant, a plain variable nor a sum of two leaves. TfsOperatorNode uses it to read
// 'a[i]' and 'a[i + 1]' in place.
const Variant* TfsArrayDesignator::ElementInPlace() {
    if (!FLearned) [[unlikely]]
        Learn();
    if (!FOneIndex)
        return nullptr;
    std::int64_t index;
    if (FIndexVar) {
        if (FIndexVar->OnGetVarValue)
            return nullptr;
        const Variant& v = FIndexVar->StoredValue();
        if (v.VType() != varInteger)
            return nullptr;
        index = v.AsInteger();
    } else if (typeid(*FIndexNode) == typeid(TfsOperandNode)) {
        const Variant& v = FIndexNode->StoredValue();
        if (v.VType() != varInteger)
            return nullptr;
        index = v.AsInteger();
    } else if (typeid(*FIndexNode) != typeid(TfsOperatorNode) ||
               !static_cast<const TfsOperatorNode*>(FIndexNode)->IntegerOfLeaves(index) || index < INT32_MIN ||
               index > INT32_MAX) {
        return nullptr;
    }
    // Null here as well when the index is out of bounds or the value is no array; the caller then
    // takes the helper's way.
    return VarArrayElementAt(*RefItem->PValue(), int(index));
}

void TfsArrayDesignator::Eval(TfsValue& out) {
    if (!FLearned) [[unlikely]]
        Learn();
    // An Integer index whose element VarArrayElementAt finds is copied straight from the array.
    // Anything else goes to the helper with the index boxed.
    if (FOneIndex) {
        TfsValue index;
        IndexOf(index);
        if (index.Kind == TfsValue::vkInteger) {
            if (const Variant* element = VarArrayElementAt(*RefItem->PValue(), int(index.I))) {
                out.Set(*element);
                return;
            }
        }
        const Variant boxed = index.Take();
        const Variant* refs[3] = {&boxed, nullptr, nullptr};
        out.Set(static_cast<TfsArrayHelper*>(Ref1)->ElementOf(RefItem, refs, 1));
        return;
    }
    out.Set(GetValue());
}

Variant TfsArrayDesignator::GetValue() {
    if (Ref2->Count() == 1 && Ref1->Count() == 1) {
        // One index of a one-dimensional array: read in place; anything else (another kind of
        // index, an index out of bounds, no array) takes the helper's way, which says why.
        TfsValue index;
        static_cast<TfsExpression*>(Ref2->ItemAt(0))->Eval(index);
        if (index.Kind == TfsValue::vkInteger)
            if (const Variant* element = VarArrayElementAt(*RefItem->PValue(), int(index.I)))
                return *element;
        const Variant boxed = index.Take();
        const Variant* refs[3] = {&boxed, nullptr, nullptr};
        return static_cast<TfsArrayHelper*>(Ref1)->ElementOf(RefItem, refs, 1);
    }
    // Several indexes: all are evaluated before the array is read.
    TIndexValues indexes(Ref2, Ref1);
    return static_cast<TfsArrayHelper*>(Ref1)->ElementOf(RefItem, indexes.Refs, Ref2->Count());
}

// The value is moved into the element, so a boxed text or array is not copied. The fallbacks hand
// the helper the value taken out of value.
void TfsArrayDesignator::Store(TfsValue& value) {
    if (!FLearned) [[unlikely]]
        Learn();
    if (FOneIndex) {
        TfsValue index;
        IndexOf(index);
        if (index.Kind == TfsValue::vkInteger) {
            if (Variant* element = VarArrayElementForWrite(*RefItem->PValue(), int(index.I))) {
                value.MoveTo(*element);
                return;
            }
        }
        const Variant boxed = index.Take();
        const Variant* refs[3] = {&boxed, nullptr, nullptr};
        static_cast<TfsArrayHelper*>(Ref1)->SetElementOf(RefItem, refs, 1, value.Take());
        return;
    }
    // More than one index goes through SetValue, which evaluates every index first.
    SetValue(value.Take());
}

void TfsArrayDesignator::SetValue(const Variant& value) {
    // The copying counterpart of Store, for a value held elsewhere; the fallbacks match Store's.
    if (Ref2->Count() == 1 && Ref1->Count() == 1) {
        TfsValue index;
        static_cast<TfsExpression*>(Ref2->ItemAt(0))->Eval(index);
        if (index.Kind == TfsValue::vkInteger) {
            if (Variant* element = VarArrayElementForWrite(*RefItem->PValue(), int(index.I))) {
                *element = value;
                return;
            }
        }
        const Variant boxed = index.Take();
        const Variant* refs[3] = {&boxed, nullptr, nullptr};
        static_cast<TfsArrayHelper*>(Ref1)->SetElementOf(RefItem, refs, 1, value);
        return;
    }
    // Every index is evaluated before the element is written, since an index may read this same
    // array.
    TIndexValues indexes(Ref2, Ref1);
    static_cast<TfsArrayHelper*>(Ref1)->SetElementOf(RefItem, indexes.Refs, Ref2->Count(), value);
}

} // namespace vgl
