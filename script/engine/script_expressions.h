#pragma once
// The compiled forms of script expressions and designators. An expression is a tree of
// operator and operand nodes that arranges itself by operator priority while the compiler feeds
// it the items of the intermediate language in source order; a designator is a chain of links
// (variable, procedure, member helper) with the argument expressions of each link.

#include <cstdint>
#include <memory>

#include "script/engine/script_items.h"

namespace vgl {

class TfsScript;
class TfsXMLItem;
class TfsDesignator;
class TfsArrayDesignator;
class TfsSetExpression;

/// The operators, in the order of their stored ordinals.
enum TfsOperatorType {
    opNone,
    opGreat,
    opLess,
    opLessEq,
    opGreatEq,
    opNonEq,
    opEq,
    opPlus,
    opMinus,
    opOr,
    opXor,
    opMul,
    opDivFloat,
    opDivInt,
    opMod,
    opAnd,
    opShl,
    opShr,
    opLeftBracket,
    opRightBracket,
    opNot,
    opUnMinus,
    opIn,
    opIs
};

/// slot := v for a value that holds nothing on the heap (a number or a Boolean): the slot's old value
/// goes and the new one is made in its place, without a temporary Variant moved in between.
template <class T> inline void fsPutScalar(Variant& slot, T v) noexcept {
    std::destroy_at(&slot);
    std::construct_at(&slot, v);
}

/// The value of an expression node while a tree is evaluated. Integers, floats and Booleans are
/// held unboxed; every other value is held as a Variant. The kinds are taken from the values met,
/// never from declarations alone: a typed parameter, a loop variable or a value from a host may
/// hold any kind, so each operator tests its operands' kinds (one byte each) and takes the general
/// Variant rules for anything but two integers, two floats or two Booleans.
struct TfsValue {
    enum TKind : unsigned char {
        vkInteger, ///< I, a varInteger when boxed
        vkInt64,   ///< I, a varInt64 when boxed
        vkDouble,  ///< D
        vkBoolean, ///< I, 0 or 1
        vkVariant  ///< V
    };

    TfsValue() noexcept : I(0) {}
    ~TfsValue() {
        if (Kind == vkVariant)
            V.~Variant();
    }
    TfsValue(const TfsValue&) = delete;
    TfsValue& operator=(const TfsValue&) = delete;

    bool IsInteger() const { return Kind <= vkInt64; }
    bool IsNumber() const { return Kind <= vkDouble; }
    /// An integer result: a varInteger when it fits in 32 bits, else a varInt64 (as the Variant
    /// arithmetic gives it).
    void SetInt(std::int64_t i) {
        Clear();
        Kind = i >= INT32_MIN && i <= INT32_MAX ? vkInteger : vkInt64;
        I = i;
    }
    void SetDouble(double d) {
        Clear();
        Kind = vkDouble;
        D = d;
    }
    void SetBoolean(bool b) {
        Clear();
        Kind = vkBoolean;
        I = b;
    }
    /// A Variant's value, unboxed when it is an Integer, Int64, Double or Boolean.
    void Set(const Variant& v) {
        if (v.VType() == varInteger) {
            Clear();
            Kind = vkInteger;
            I = v.AsInteger();
        } else {
            SetOther(v);
        }
    }
    void Set(Variant&& v);
    /// The value as a Variant.
    Variant Box() const;
    /// The value as a Variant, taken out of this one (left unusable).
    Variant Take();
    /// slot := Take(), without a Variant in between for the unboxed kinds.
    [[gnu::always_inline]] void MoveTo(Variant& slot) {
        if (Kind == vkInteger) [[likely]] { // the usual value, tested before the others
            fsPutScalar(slot, int(I));
            return;
        }
        switch (Kind) {
        case vkInteger:
            fsPutScalar(slot, int(I));
            return;
        case vkInt64:
            fsPutScalar(slot, static_cast<long long>(I));
            return;
        case vkDouble:
            fsPutScalar(slot, D);
            return;
        case vkBoolean:
            fsPutScalar(slot, I != 0);
            return;
        case vkVariant:
            slot = std::move(V);
            return;
        }
    }
    /// The number as a long double, as the Variant arithmetic reads it (numbers only).
    long double Number() const { return Kind == vkDouble ? (long double)D : (long double)I; }

    TKind Kind = vkInteger;
    union {
        std::int64_t I;
        double D;
        Variant V;
    };

private:
    void Clear() {
        if (Kind == vkVariant) {
            V.~Variant();
            Kind = vkInteger;
        }
    }
    void SetOther(const Variant& v);
};

/// Base of expression items.
class TfsCustomExpression : public TfsCustomVariable {
public:
    using TfsCustomVariable::TfsCustomVariable;
};

/// One node of an expression tree. Children are owned; destroying a node frees its subtree
/// without recursion, so a tree of any depth goes without exhausting the stack.
class TfsExpressionNode : public TfsCustomVariable {
public:
    TfsExpressionNode() : TfsCustomVariable(String(), fvtInt, String()) {}
    ~TfsExpressionNode() override;

    /// Lower binds tighter: operands 0, unary operators 1, ... the root 7.
    virtual int Priority() const = 0;
    /// The node's value into `out` (the value GetValue gives, unboxed where it can be).
    virtual void Eval(TfsValue& out) { out.Set(GetValue()); }
    /// Attaches `node` as Left, else as Right; raises when both are taken.
    void AddNode(std::unique_ptr<TfsExpressionNode> node);
    /// Takes `node` out of Left or Right.
    std::unique_ptr<TfsExpressionNode> RemoveNode(const TfsExpressionNode* node);

    std::unique_ptr<TfsExpressionNode> Left;
    std::unique_ptr<TfsExpressionNode> Right;
    TfsExpressionNode* Parent = nullptr;
    /// An operator node that compares two operands read where they are (learned at its first
    /// evaluation): TfsOperatorNode::CompareLeaves may give its truth.
    bool LeafComparison = false;
};

/// A constant operand. Its Eval gives the value it stores: an operand kind that computes its value
/// (a designator, a set) overrides Eval as well as GetValue.
class TfsOperandNode : public TfsExpressionNode {
public:
    explicit TfsOperandNode(const Variant& value);
    int Priority() const override { return 0; }
    void Eval(TfsValue& out) override { out.Set(FValue); }
};

/// A designator operand; reads go to Var (the variable of a plain variable designator, else the
/// designator).
class TfsDesignatorNode : public TfsOperandNode {
public:
    explicit TfsDesignatorNode(std::unique_ptr<TfsDesignator> designator);
    ~TfsDesignatorNode() override;
    Variant GetValue() override;
    /// A plain variable's stored value is read where it is.
    void Eval(TfsValue& out) override;
    /// Var when it is a variable, string variable or parameter of exactly that class (its value is
    /// what it stores unless a value provider is set); none otherwise.
    TfsCustomVariable* PlainVariable() const { return FPlain ? Var : nullptr; }
    /// Var when it is an array designator of exactly that class; none otherwise.
    TfsArrayDesignator* ArrayElement() const;

    std::unique_ptr<TfsDesignator> Designator;
    TfsCustomVariable* Var;

private:
    // Var is a variable, string variable or parameter of exactly that class, whose value is what it
    // stores unless a value provider is set.
    bool FPlain = false;
    // Var is an array designator of exactly that class: an element is read where it is.
    bool FArray = false;
    // Var is a designator of exactly that class: a chain of one script routine is called directly.
    bool FChain = false;
    // The link of that call, once the designator's first evaluation found it.
    TfsDesignatorItem* FCall = nullptr;
};

/// A set literal operand; its value is the set's array, made anew at each evaluation (a variable
/// that takes it may change its elements in place).
class TfsSetNode : public TfsOperandNode {
public:
    explicit TfsSetNode(std::unique_ptr<TfsSetExpression> set);
    ~TfsSetNode() override;
    Variant GetValue() override;
    void Eval(TfsValue& out) override;

    std::unique_ptr<TfsSetExpression> SetExpression;
};

/// An operator; its value applies Op to the children's values.
class TfsOperatorNode : public TfsExpressionNode {
public:
    TfsOperatorNode(TfsOperatorType op, TfsScript* script);
    int Priority() const override;
    Variant GetValue() override;
    void Eval(TfsValue& out) override;

    /// The Integer value of a learned sum or difference of two constants or plain variables holding
    /// Integers, computed without running anything; false for any other node or value.
    bool IntegerOfLeaves(std::int64_t& value) const;
    /// The truth of a learned comparison of two leaves that hold Integers, read without running
    /// anything; false for any other value (then Eval gives it).
    bool CompareLeaves(bool& truth) const {
        if (FVarConst) {
            // A plain variable against an Integer constant (`n < 2`).
            if (FLeft.Var->OnGetVarValue)
                return false;
            const Variant& a = FLeft.Var->StoredValue();
            if (a.VType() != varInteger)
                return false;
            truth = TruthOf3(a.AsInteger(), FConst);
            return true;
        }
        const Variant* a = Read(FLeft);
        const Variant* b = Read(FRight);
        if (!a || !b || a->VType() != varInteger || b->VType() != varInteger)
            return false;
        truth = TruthOf3(a->AsInteger(), b->AsInteger());
        return true;
    }

    TfsOperatorType Op;
    bool OptimizeBool = false;
    /// The concatenation operator of the languages that have one: a text on the left joins the
    /// right side's text.
    bool StrCat = false;
    TfsScript* Script;

private:
    // Eval for all but two Integer leaves.
    void EvalGeneral(TfsValue& out);
    // Eval of a learned FNodePair.
    void EvalNodes(TfsValue& out);
    // x op y for the operators of a leaf pair: + and -, which cannot overflow 64 bits for operands of
    // at most 33 bits, and the comparisons.
    [[gnu::always_inline]] void LeafOperation(TfsValue& out, std::int64_t x, std::int64_t y) const {
        if (Op == opPlus)
            out.SetInt(x + y);
        else if (Op == opMinus)
            out.SetInt(x - y);
        else
            out.SetBoolean(TruthOf3(x, y));
    }
    // A comparison's truth for x and y, by the outcomes it holds true (FTruths).
    bool TruthOf3(std::int64_t x, std::int64_t y) const { return (FTruths >> ((x > y) - (x < y) + 1)) & 1u; }
    // IN and IS.
    Variant MemberValue();
    // An operand read where it is: a constant, or a plain variable without a value provider.
    // An element of an array read with an index that runs nothing is a leaf as well.
    struct TLeaf {
        const Variant* Const = nullptr;
        TfsCustomVariable* Var = nullptr;
        TfsArrayDesignator* Element = nullptr;
        bool Any() const { return Const || Var || Element; }
    };
    [[gnu::always_inline]] static const Variant* Read(const TLeaf& leaf) {
        if (leaf.Const)
            return leaf.Const;
        if (leaf.Var)
            return leaf.Var->OnGetVarValue ? nullptr : &leaf.Var->StoredValue();
        return leaf.Element ? ReadElement(leaf.Element) : nullptr;
    }
    static const Variant* ReadElement(TfsArrayDesignator* element);
    // Learns at the first evaluation which operands are leaves.
    void Learn();
    // out := out op r.
    void Finish(TfsValue& out, TfsValue& r);
    TLeaf FLeft, FRight;
    bool FLearned = false;
    // Both operands are leaves and Op is a sum, difference or comparison: two Integers they hold
    // are combined before anything else is looked at.
    bool FLeafPair = false;
    // Op is a sum, difference or comparison, one operand is a leaf and the other (on the left when
    // FPairOnLeft) a sum or difference of two leaves (`j < n - i`): Integers everywhere are combined
    // here.
    TfsOperatorNode* FPair = nullptr;
    bool FPairOnLeft = false;
    // A leaf pair whose left operand is a plain variable and right one an Integer constant (`n < 2`,
    // `i + 1`): FConst is the constant, FAddend what a sum or difference adds to the variable.
    bool FVarConst = false;
    int FConst = 0;
    std::int64_t FAddend = 0;
    // For a comparison, the outcomes it holds true: bit 0 less, bit 1 equal, bit 2 greater.
    unsigned char FTruths = 0;
    // Op a sum, difference or comparison (what LeafOperation computes).
    bool FLeafOp = false;
    // Neither operand is a leaf and Op is a binary operator of the general rules (`f(a) + f(b)`):
    // both operands are evaluated in turn, two Integers combined here.
    bool FNodePair = false;
    // FPair or FNodePair.
    bool FPairs = false;
};

/// l := l op r for a binary operator (StrCat for the concatenation operator), by the rules of
/// the Variant arithmetic (script_values.h); two integers, two numbers or two Booleans are
/// computed unboxed. Raises what the rules raise.
void fsApplyOperator(TfsOperatorType op, bool strCat, TfsValue& l, TfsValue& r);

/// A whole expression.
class TfsExpression : public TfsCustomExpression {
public:
    explicit TfsExpression(TfsScript* script);
    ~TfsExpression() override;

    /// A constant operand attached at the current node.
    void AddConst(const Variant& value);
    /// AddConst; an object constant (fvtClass) counts as a Variant.
    void AddConstWithType(const Variant& value, TfsVarType typ);
    /// A designator operand; the expression takes the designator over.
    void AddDesignator(std::unique_ptr<TfsDesignator> designator);
    /// A set operand; the expression takes the set over.
    void AddSet(std::unique_ptr<TfsSetExpression> set);
    /// An operator by its text ("+", "div", "unminus", "(", ")", ...); other texts are ignored.
    void AddOperator(StringView op);
    /// Removes the root placeholder, checks the operands' kinds and computes the kinds of every
    /// node. Returns the position of the first operand mismatch, else the empty text. Raises
    /// Exception "Expression nested too deeply" for a tree deeper than MaxDepth.
    String Finalize();
    /// For `target := this`: when this is `target op e` (op + - * / and the concatenation "&"),
    /// or `e op target` (op + *) for a target that can hold no text (no String, Char or Variant),
    /// drops the target operand and returns the operator's text; else " ".
    String Optimize(TfsDesignator* target);
    /// The item an assignment may read directly: the variable or designator of a designator root,
    /// the root operand node; none for an operator root.
    TfsCustomVariable* SingleItem();

    Variant GetValue() override;
    /// Writes through a writable designator root; ignored otherwise.
    void SetValue(const Variant& value) override;
    /// The value into `out`, unboxed where it can be.
    void Eval(TfsValue& out) { FNode->Eval(out); }
    /// The value as a condition: a Boolean as it is, any other value converted as
    /// Variant::AsBoolean converts it (Null raises).
    bool Truth() {
        if (FNode->LeafComparison) {
            bool truth;
            if (static_cast<const TfsOperatorNode*>(FNode.get())->CompareLeaves(truth))
                return truth;
        }
        return TruthOfValue();
    }
    /// The value converted as Variant::AsInteger converts it (a loop bound).
    int AsInteger();

    TfsExpressionNode* Root() const { return FNode.get(); }

    /// The deepest expression tree Finalize accepts. Equal priorities group to the left, so a
    /// chain of n operators is n levels deep.
    static constexpr int MaxDepth = 1000;

    TfsScript* Script;
    /// The source text (a macro function's argument receives it).
    String Source;

private:
    // Truth of the value Eval gives.
    bool TruthOfValue();
    std::unique_ptr<TfsExpressionNode> FNode;
    TfsExpressionNode* FCurNode;
    void Attach(std::unique_ptr<TfsExpressionNode> node);
};

/// A set literal: expressions, with a range lo..hi stored as lo, empty, hi.
class TfsSetExpression : public TfsCustomVariable {
public:
    TfsSetExpression() : TfsCustomVariable(String(), fvtVariant, String()) {}
    /// Adds an entry (none for the gap of a range).
    void AddEntry(std::unique_ptr<TfsCustomExpression> entry);
    int EntryCount() const { return int(FEntries.size()); }
    TfsCustomExpression* GetItem(int index) const { return FEntries[size_t(index)].get(); }
    /// Membership: equal to a single entry or inside an inclusive range.
    bool Check(const Variant& value);
    /// The entries' values as an array 0..Count-1 (Null for a range's gap).
    Variant GetValue() override;

private:
    std::vector<std::unique_ptr<TfsCustomExpression>> FEntries;
};

/// One link of a designator: the item reached and its argument expressions (its own entries).
class TfsDesignatorItem : public TfsItemList {
public:
    TfsCustomExpression* GetItem(int index) const { return static_cast<TfsCustomExpression*>(Items(index)); }

    bool Flag = false;
    TfsCustomVariable* Ref = nullptr;
    String SourcePos;

    // What Ref is, learned at the first evaluation (Ref does not change once compiled).
    enum TRefKind : unsigned char { rkUnknown, rkItem, rkDesignator, rkProcedure, rkHelper, rkArrayHelper };
    TRefKind RefKind = rkUnknown;
    /// Whether the argument expressions only read and give every parameter of Ref a value (learned
    /// at the first call of a script routine): 0 not known yet, 1 they do, 2 they may change
    /// something or are too few.
    unsigned char ArgsReadOnly = 0;
    /// How many arguments the source wrote, before the defaults of the optional parameters were
    /// added; -1 when none were added.
    int WrittenArgs = -1;
};

inline void TfsProcVariable::CallInto(TfsDesignatorItem* link, bool needResult, TfsValue& out) {
    if (Executing && FFreshCalls && link->ArgsReadOnly == 1)
        CallFresh(link, needResult, out);
    else
        CallOther(link, needResult, out);
}

enum TfsDesignatorKind { dkOther, dkVariable, dkStringArray, dkArray };

/// A name chain. Its own entries are the links (TfsDesignatorItem).
class TfsDesignator : public TfsCustomVariable {
public:
    explicit TfsDesignator(TfsScript* program);
    ~TfsDesignator() override;

    TfsDesignatorItem* GetItem(int index) const { return static_cast<TfsDesignatorItem*>(Items(index)); }
    TfsDesignatorItem* AddItem();
    /// Takes kind and type from the links.
    void Finalize();
    /// Takes `other`'s links (the two designators exchange them) and its shape data.
    void Borrow(TfsDesignator& other);

    /// Evaluates the chain; the last link's value.
    Variant GetValue() override;
    /// GetValue into `out`. When the chain is one call of a script routine (resolved, its link's
    /// kind known), that link: the designator stays that call from then on.
    TfsDesignatorItem* Eval(TfsValue& out);
    /// Evaluates the chain and writes the last link.
    void SetValue(const Variant& value) override;

    TfsDesignatorKind Kind = dkOther;
    TfsScript* MainProg;
    TfsScript* Program;
    TfsCustomVariable* Ref1 = nullptr;
    TfsDesignatorItem* Ref2 = nullptr;
    /// The unresolved chain of a late-bound designator; resolved and freed at the first use.
    std::unique_ptr<TfsXMLItem> LateBindingXmlSource;

protected:
    void CheckLateBinding();

private:
    Variant DoCalc(const Variant* toWrite);
    // DoCalc's read of a host member reached through a variable (list.Items[i], obj.Name), once
    // both links are known: the steps DoCalc takes for them, without walking the chain.
    Variant ReadMemberOfItem(TfsDesignatorItem* first, TfsDesignatorItem* second);
};

/// A single variable: reads and writes go to RefItem.
class TfsVariableDesignator : public TfsDesignator {
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
};

/// s[i] on a string variable; an index outside the text raises, and one given as a text is read
/// as TfsStringHelper reads it.
class TfsStringDesignator : public TfsDesignator {
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
};

/// a[i, ...] on an array variable through its element helper. Every index is evaluated before
/// the helper's indexes are written, so an index that reads the same array sees it unchanged.
class TfsArrayDesignator : public TfsDesignator {
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    /// GetValue into `out`: an element of a one-dimensional array is copied from where it is.
    void Eval(TfsValue& out);
    /// SetValue of `value`, taken out of it: an element of a one-dimensional array is written where
    /// it is.
    void Store(TfsValue& value);
    /// The element a read gives, where it is, when there is one index on a one-dimensional array
    /// and it is an Integer read without running anything (a constant, a plain variable, or a sum or
    /// difference of two of them) inside the bounds; none otherwise (then the ordinary read says
    /// why). Nothing is changed either way.
    const Variant* ElementInPlace();

private:
    // Learns the shape at the first use (the links do not change once compiled).
    void Learn();
    // The one index's value: a plain variable's is read where it is.
    void IndexOf(TfsValue& index) {
        if (FIndexVar && !FIndexVar->OnGetVarValue)
            index.Set(FIndexVar->StoredValue());
        else
            FIndexNode->Eval(index);
    }
    bool FLearned = false;
    // One index of a one-dimensional array helper.
    bool FOneIndex = false;
    TfsExpressionNode* FIndexNode = nullptr;
    // The index is a variable, string variable or parameter of exactly that class.
    TfsCustomVariable* FIndexVar = nullptr;
};

} // namespace vgl
