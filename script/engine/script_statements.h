#pragma once
// The compiled statements of a script. A statement list runs its children in order; the
// statement kinds evaluate their expressions and designators, and tell the enclosing lists to
// stop through the flags of their script (BreakCalled, ContinueCalled, ExitCalled, Terminated).

#include <atomic>
#include <memory>
#include <vector>

#include "script/engine/script_expressions.h"

namespace vgl {

class TfsScript;

namespace detail {
// The number of scripts of the process whose line hook is set: while it is 0 a statement reports
// its line to nobody without looking along its Parent chain.
inline std::atomic<int> tfsRunLineHooks{0};
} // namespace detail

/// How a value is written into a variable without its virtual write, where the variable's class
/// and kind say what that write does: a parameter stores any value as it is, a variable of
/// exactly TfsVariable converts to its kind (an Integer variable takes an Integer as it is, ...).
enum TfsStoreKind : unsigned char { skGeneral, skInteger, skInt64, skDouble, skBoolean, skUnchanged };
/// The store kind of `var` (skGeneral: only its own write knows).
TfsStoreKind fsStoreKindOf(const TfsCustomVariable* var);
/// fsStoreValue for what its inline part does not take.
void fsStoreValueSlow(TfsCustomVariable* var, TfsStoreKind kind, TfsValue& value);
/// var := value, as var's own write does it (which it calls for anything else).
[[gnu::always_inline]] inline void fsStoreValue(TfsCustomVariable* var, TfsStoreKind kind, TfsValue& value) {
    if (kind == skInteger && value.Kind == TfsValue::vkInteger && !var->IsReadOnly)
        fsPutScalar(*var->PValue(), int(value.I));
    else if (kind == skUnchanged && !var->IsReadOnly)
        value.MoveTo(*var->PValue());
    else
        fsStoreValueSlow(var, kind, value);
}

/// A statement list; the main program of a script is one and every statement kind derives from
/// it. Its own entries are its child statements.
class TfsStatement : public TfsItemList {
public:
    explicit TfsStatement(TfsScript* program, const String& unitName = String(), const String& sourcePos = String())
        : Program(program), SourcePos(sourcePos), UnitName(unitName) {}
    TfsStatement* GetItem(int index) const { return static_cast<TfsStatement*>(Items(index)); }
    /// Runs the children while the script is not terminated, stopping after one that sets a
    /// break, continue or exit flag. An error of the project's Exception family leaves the
    /// failing statement's position in ErrorPos (the innermost one) and propagates.
    virtual void Execute();

    TfsScript* Program;
    String SourcePos;
    String UnitName;

protected:
    /// Reports the position to the first script of the Parent chain with an OnRunLine hook.
    void RunLine() {
        if (detail::tfsRunLineHooks.load(std::memory_order_relaxed) != 0) [[unlikely]]
            ReportLine();
    }
    /// RunLine's walk along the Parent chain.
    void ReportLine();
    /// What this list does for a list of the one statement `child` of the same program.
    void ExecuteOnly(TfsStatement* child);
};

class TfsAssignmentStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    /// Var := the expression's value. The natural form of text building, a target that starts the
    /// expression and is only added to (s := s + a + b, or s := s & a & b), appends the pieces to
    /// the target's text in place when every step joins two texts, with the results of the
    /// ordinary way: the pieces are evaluated in order after the target is read, the first step
    /// that does not join texts goes on by the Variant rules from the text joined so far, and an
    /// assignment to the target while a piece is evaluated makes the old text the one joined.
    void Execute() override;
    /// Var := the designator (its variable for a plain variable); Expr := the expression's
    /// single item when it has one, else the expression. Learns the natural form.
    void Optimize();

    std::unique_ptr<TfsDesignator> Designator;
    std::unique_ptr<TfsExpression> Expression;
    TfsCustomVariable* Var = nullptr;
    TfsCustomVariable* Expr = nullptr;
    /// The target takes its value joined with the expression's by the concatenation operator
    /// ("&") rather than added ("+"): TfsAssignPlusStmt only.
    bool StrCat = false;

protected:
    /// A compound assignment: the variable takes its value combined with the expression's by
    /// `op` (the Variant rules; numbers and Booleans unboxed).
    void ExecuteCombined(TfsOperatorType op);
    /// Var := value, converted as Var's write converts it.
    void Store(TfsValue& value) {
        if (FArrayTarget)
            static_cast<TfsArrayDesignator*>(Var)->Store(value);
        else
            fsStoreValue(Var, FStoreKind, value);
    }
    /// Var's value as an operand.
    void Load(TfsValue& value);
    /// One piece added to the target: its expression and whether it is joined by "&".
    struct TPiece {
        TfsExpressionNode* Node;
        bool StrCat;
    };
    /// Var := Var + pieces..., appending in place while the steps join texts.
    void ExecuteAppend(const TPiece* pieces, size_t count);
    /// The target may hold a text that grows in place now: a variable that stores what it is
    /// given as it is, holding a text, with no value provider and not read-only.
    bool AppendsNow() const {
        return FGrowsInPlace && !Var->OnGetVarValue && !Var->IsReadOnly && Var->StoredValue().VType() == varUString;
    }
    /// Var is a variable that stores what it is given as it is (a text stays the same text), so
    /// a text it holds may grow in place.
    bool FGrowsInPlace = false;
    /// Var is a variable, string variable or parameter of exactly that class: its stored value is
    /// its value unless a value provider is set.
    bool FPlainTarget = false;
    // Var is an array designator of exactly that class: an element is written where it is.
    bool FArrayTarget = false;
    TfsStoreKind FStoreKind = skGeneral;
    /// The expression is a variable, string variable or parameter of exactly that class (`x := y`):
    /// its stored value is read where it is unless a value provider is set.
    TfsCustomVariable* FSource = nullptr;
    /// What Execute looks at besides the expression: nothing, FSource, or the natural form.
    enum TShape : unsigned char { shOrdinary, shSource, shNatural };
    TShape FShape = shOrdinary;
    /// The natural form's pieces, in order; empty when the statement is no natural form.
    std::vector<TPiece> FPieces;
};

/// target := target + e (or & e). When the target holds a text that no other value shares and e
/// gives a text, e's text is appended in place: a text built piece by piece takes time in
/// proportion to its length.
class TfsAssignPlusStmt : public TfsAssignmentStmt {
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

class TfsAssignMinusStmt : public TfsAssignmentStmt {
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

class TfsAssignMulStmt : public TfsAssignmentStmt {
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

class TfsAssignDivStmt : public TfsAssignmentStmt {
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

/// A call (the result is dropped), or with Modificator "+" / "-" an increment or decrement.
class TfsCallStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsDesignator> Designator;
    String Modificator;

private:
    // The modificator learned at the first run: 0 a call, 1 an increment, -1 a decrement; and the
    // variable a plain variable designator stands for, with its store kind.
    void Learn();
    bool FLearned = false;
    int FStep = 0;
    TfsCustomVariable* FVar = nullptr;
    TfsStoreKind FStoreKind = skGeneral;
};

/// Body = then-branch.
class TfsIfStmt : public TfsStatement {
public:
    TfsIfStmt(TfsScript* program, const String& unitName, const String& sourcePos)
        : TfsStatement(program, unitName, sourcePos), ElseStmt(std::make_unique<TfsStatement>(program, unitName)) {}
    void Execute() override;

    std::unique_ptr<TfsExpression> Condition;
    std::unique_ptr<TfsStatement> ElseStmt;
};

/// One branch of a case statement: its labels and body.
class TfsCaseSelector : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    bool Check(const Variant& value) { return SetExpression->Check(value); }

    std::unique_ptr<TfsSetExpression> SetExpression;
};

/// Body = the selectors in order.
class TfsCaseStmt : public TfsStatement {
public:
    TfsCaseStmt(TfsScript* program, const String& unitName, const String& sourcePos)
        : TfsStatement(program, unitName, sourcePos), ElseStmt(std::make_unique<TfsStatement>(program, unitName)) {}
    void Execute() override;

    std::unique_ptr<TfsExpression> Condition;
    std::unique_ptr<TfsStatement> ElseStmt;
    /// A break in a branch ends this statement (the switch of the C-like languages); otherwise
    /// it leaves the loop around it.
    bool BreakLeaves = false;
};

class TfsRepeatStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsExpression> Condition;
    bool InverseCondition = false;
};

class TfsWhileStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsExpression> Condition;
};

/// A counted loop over 32-bit values; the number of iterations is counted in 64 bits, so bounds
/// far apart do not overflow it.
class TfsForStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsExpression> BeginValue;
    std::unique_ptr<TfsExpression> EndValue;
    bool Down = false;
    TfsCustomVariable* Variable = nullptr;
};

/// A loop over values with a step (1 when absent), ascending unless the step is negative.
class TfsVbForStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsExpression> BeginValue;
    std::unique_ptr<TfsExpression> EndValue;
    std::unique_ptr<TfsExpression> Step;
    TfsCustomVariable* Variable = nullptr;
};

/// for (first; condition; second) body.
class TfsCppForStmt : public TfsStatement {
public:
    TfsCppForStmt(TfsScript* program, const String& unitName, const String& sourcePos)
        : TfsStatement(program, unitName, sourcePos), FirstStmt(std::make_unique<TfsStatement>(program, unitName)),
          SecondStmt(std::make_unique<TfsStatement>(program, unitName)) {}
    void Execute() override;

    std::unique_ptr<TfsStatement> FirstStmt;
    std::unique_ptr<TfsExpression> Expression;
    std::unique_ptr<TfsStatement> SecondStmt;
};

/// try ... except (IsExcept) or try ... finally; body = the protected block.
class TfsTryStmt : public TfsStatement {
public:
    TfsTryStmt(TfsScript* program, const String& unitName, const String& sourcePos)
        : TfsStatement(program, unitName, sourcePos), ExceptStmt(std::make_unique<TfsStatement>(program, unitName)) {}
    void Execute() override;

    bool IsExcept = false;
    std::unique_ptr<TfsStatement> ExceptStmt;
};

class TfsBreakStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;
};

class TfsContinueStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;
};

class TfsExitStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;
};

/// Stores the with-value in the hidden with-variable before the with-body runs.
class TfsWithStmt : public TfsStatement {
public:
    using TfsStatement::TfsStatement;
    void Execute() override;

    std::unique_ptr<TfsDesignator> Designator;
    TfsCustomVariable* Variable = nullptr;
};

} // namespace vgl
