#pragma once
// The items a script holds: variables, constants, type names, parameters and script
// procedures. Every value an item stores or computes is a Variant; the engine reads and writes
// items only through GetValue and SetValue, which the descendants override.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"
#include "script/engine/script_item_arena.h"

namespace vgl {

class TfsScript;

/// The static kind of an item or an expression; the ordinals are stored.
enum TfsVarType {
    fvtInt,
    fvtBool,
    fvtFloat,
    fvtChar,
    fvtString,
    fvtClass,
    fvtArray,
    fvtVariant,
    fvtEnum,
    fvtConstructor,
    fvtInt64
};

/// Whether values of the type are numbers the runtime converts a text to (script_values.h,
/// fsCheckNumberText).
constexpr bool fsIsNumberType(TfsVarType t) {
    return t == fvtInt || t == fvtFloat || t == fvtInt64;
}

/// Who registered an item: 0 for items the parser declares, 1 for registration modules
/// (kept by TfsScript::Clear), or the identity of a host that registers its own items
/// (fsOwnerTag(host)) so that TfsScript::ClearItems removes them together.
using TfsOwnerTag = std::uintptr_t;
constexpr TfsOwnerTag fsNoOwner = 0;
constexpr TfsOwnerTag fsRTTIOwner = 1;
inline TfsOwnerTag fsOwnerTag(const void* host) {
    return reinterpret_cast<TfsOwnerTag>(host);
}

/// Provider of a variable's value: (name, kind, stored value) → the value to show, or Null to
/// show the stored value.
using TfsGetVariableValueEvent = std::function<Variant(const String& varName, TfsVarType varTyp, Variant& oldValue)>;

/// An ordered list that owns its objects.
class TfsItemList : public TObject {
public:
    TfsItemList() = default;
    /// Frees the entries (TfsItemList::Clear).
    ~TfsItemList() override;
    TfsItemList(const TfsItemList&) = delete;
    TfsItemList& operator=(const TfsItemList&) = delete;

    /// Frees the entries in order from the first; the list is empty while they are freed.
    virtual void Clear();
    /// Appends an object the list takes over; returns it.
    TObject* Add(std::unique_ptr<TObject> item);
    /// Takes the first occurrence out of the list and hands it back; none when absent.
    std::unique_ptr<TObject> Remove(const TObject* item);
    int Count() const { return int(FItems.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
    TObject* Items(int index) const;
    /// Items without the range check, for loops over 0..Count-1.
    TObject* ItemAt(int index) const { return FItems[size_t(index)].get(); }
    /// Makes room for `count` entries in all, so that adding up to them allocates nothing.
    void Reserve(int count) { FItems.reserve(size_t(std::max(count, 0))); }
    /// Exchanges the entries of the two lists.
    void Swap(TfsItemList& other) noexcept { FItems.swap(other.FItems); }
    /// Moves the entries of `front` in front of this list's entries, in their order; `front` is
    /// left empty. Nothing changes when room cannot be made.
    void Prepend(TfsItemList& front);

private:
    std::vector<std::unique_ptr<TObject>> FItems;
};

class TfsParamItem;
class TfsDesignatorItem;
struct TfsValue;
class TfsStringVariable;
class TfsHeapCount;

/// Base of every script item. Its own list holds its parameters (TfsParamItem) in order.
class TfsCustomVariable : public TfsItemList {
public:
    TfsCustomVariable(const String& name, TfsVarType typ, const String& typeName);

    /// Items made while a script's modules register come from that script's item arena
    /// (script_item_arena.h), others from the ordinary allocator.
    static void* operator new(std::size_t size) { return fsAllocateItem(size); }
    static void operator delete(void* p) noexcept { fsFreeItem(p); }

    /// The stored value or, in descendants, a computed one.
    virtual Variant GetValue();
    /// Stores the value unless IsReadOnly; descendants convert, forward or compute.
    virtual void SetValue(const Variant& value);
    /// Direct access to the stored value (array helpers change arrays in place). A local of a
    /// script routine stores it in its slot of the routine's frame in use (TfsProcVariable).
    Variant* PValue() { return reinterpret_cast<Variant*>(reinterpret_cast<std::uintptr_t>(*FFrame) + FSlot); }
    const Variant& StoredValue() const {
        return *reinterpret_cast<const Variant*>(reinterpret_cast<std::uintptr_t>(*FFrame) + FSlot);
    }
    /// Whether the item is a local with a slot in its routine's frames.
    bool HasSlot() const { return FFrame != &fsNoFrame; }
    /// The value the item holds itself, outside any frame (what the memory count adds for it).
    const Variant& OwnValue() const { return FValue; }

    /// The index-th parameter; raises EListError outside the range.
    TfsParamItem* GetParam(int index) const;
    /// Parameters whose IsOptional is false.
    int GetNumberOfRequiredParams() const;
    /// "Integer", "Boolean", "Extended", "Char", "String", "Array", "Variant", "Int64", or
    /// TypeName for classes and enumerations.
    String GetFullTypeName() const;

    TfsOwnerTag AddedBy = fsNoOwner;
    bool IsMacro = false;
    bool IsReadOnly = false;
    String Name;
    bool NeedResult = true;
    /// A related item (a function's Result variable, the item a designator stands for); not owned.
    TfsCustomVariable* RefItem = nullptr;
    String SourcePos;
    String SourceUnit;
    TfsVarType Typ;
    String TypeName;
    /// Name upper-cased at creation; host handlers receive member names in this form.
    String UppercaseName;
    TfsGetVariableValueEvent OnGetVarValue;

protected:
    friend class TfsProcVariable;
    Variant FValue;
    // Where the value is: the address in *FFrame plus FSlot. For a local of a routine, the
    // routine's pointer to its frame in use and the slot's byte offset in it; for any other item,
    // a base of zero and FValue's own address, so that a read takes no branch.
    static Variant* const fsNoFrame;
    Variant* const* FFrame = &fsNoFrame;
    std::uintptr_t FSlot;
};

/// A variable or constant: writes convert to the item's kind, reads may ask OnGetVarValue.
class TfsVariable : public TfsCustomVariable {
public:
    using TfsCustomVariable::TfsCustomVariable;
    /// Ignored when IsReadOnly. Integer, Boolean, Extended (a date stays a date), String and
    /// Int64 items store the value converted to their kind; other kinds store it unchanged. A
    /// value that does not convert (Null among them) raises EVariantError and changes nothing.
    void SetValue(const Variant& value) override;
    /// The stored value, or OnGetVarValue's answer when it gives one that is not Null.
    Variant GetValue() override;
};

/// A type name (AddType); Typ holds the kind it stands for.
class TfsTypeVariable : public TfsCustomVariable {
public:
    using TfsCustomVariable::TfsCustomVariable;
};

/// A string variable: its stored value is always a text (a String), so that characters can be
/// addressed and the text can grow in place. Reading it shares the text instead of copying it.
class TfsStringVariable : public TfsVariable {
public:
    TfsStringVariable(const String& name, TfsVarType typ, const String& typeName);
    /// Stores the value's text (no read-only test); Null raises EVariantError.
    void SetValue(const Variant& value) override;
    /// The text, or OnGetVarValue's answer when it gives one that is not Null.
    Variant GetValue() override;

    /// The stored text.
    const String& Str() const;
    /// The stored text for changing it in place; copied first when another value shares it.
    String& MutableStr();
};

/// One parameter of a procedure, host method or helper.
class TfsParamItem final : public TfsCustomVariable {
public:
    TfsParamItem(const String& name, TfsVarType typ, const String& typeName, bool isOptional, bool isVarParam);

    Variant DefValue = Null();
    bool IsOptional;
    bool IsVarParam;
};

/// One saved local value of a running procedure.
struct TfsLocalVariablesHelper {
    Variant Value;
    TfsCustomVariable* VariableLink = nullptr;
};

/// A script procedure or function. It owns its local script Prog, whose Parent is the
/// declaring script; a function's Result variable lives in Prog and is RefItem. Parameters
/// are owned by the procedure's own list; Prog refers to them (AddReference) as locals.
///
/// Frames. The locals of Prog (its variables and parameters, Result among them) keep their values
/// in slots of a frame the routine owns. A call that does not re-enter the routine runs in the
/// home frame, whose values stay from one call to the next; a call made while the routine is
/// active (recursion, or a host callback into it) runs in a frame of its own that starts as a copy
/// of the frame in use, and when it ends the frame it came from is in use again, as it was. So a
/// call copies nothing back and saves nothing: only a re-entry copies the frame it starts from.
class TfsProcVariable : public TfsCustomVariable {
public:
    TfsProcVariable(const String& name, TfsVarType typ, const String& typeName, TfsScript* parent, bool isFunc);
    /// Takes the own parameters out of Prog first, then frees Prog with the other locals.
    ~TfsProcVariable() override;

    TfsScript& Prog() const { return *FProg; }

    /// Calls the routine with the values its parameters hold: runs the body and gives Result
    /// for a function, Null for a procedure. Raises EfsScriptLimit beyond the nesting bound.
    Variant GetValue() override;
    /// The call of a designator's link: a frame of its own when the routine is active, the
    /// link's arguments computed and written into the parameters, the call, the var parameters'
    /// values written back into the link's arguments.
    Variant CallFrom(TfsDesignatorItem* link, bool needResult);
    /// CallFrom with the result into `out` (unboxed where it can be). Defined with the designator
    /// links (script_expressions.h).
    inline void CallInto(TfsDesignatorItem* link, bool needResult, TfsValue& out);
    /// Before a re-entering call: makes a frame of its own for it, a copy of the frame in use; the
    /// frame's index. The caller writes the parameters after it.
    int SaveLocalVariables();
    /// After that call: the frame it came from is in use again, so the re-entered activation
    /// finds its locals as they were; with `skipVarParams` its var parameters keep the values the
    /// call left. With `args`, the var parameters' values at the end of the call are written into
    /// the matching argument expressions. Frames made after that one go with it. Nothing for a
    /// negative index.
    void RestoreLocalVariables(int stackIndex, bool skipVarParams, TfsDesignatorItem* args);

    bool Executing = false;
    bool IsFunc;
    /// The number of frames of re-entering calls in progress.
    int FrameCount() const { return FFrameCount; }
    /// Adds what the routine holds to `count`: its local program's items and its frames.
    void CountHeld(TfsHeapCount& count) const;

private:
    struct TLocal {
        TfsCustomVariable* Item;
        bool IsVarParam;
    };
    // A frame of a re-entering call: its slots, the frame it came from, and the values of locals
    // that Prog gained while the routine was active (they have no slot yet: saved here, restored
    // when the frame goes).
    struct TFrame {
        std::vector<Variant> Slots;
        Variant* Back = nullptr;
        std::vector<TfsLocalVariablesHelper> Loose;
    };
    // Prog gained or lost an entry since the slots were given.
    bool LocalsChanged() const;
    static void ReleaseSlots(TFrame& frame) noexcept;
    // Gives every variable and parameter of Prog its slot of the home frame, moving the values
    // there; only while the routine is not active.
    void AssignSlots();
    // The variables and parameters of Prog that have no slot.
    void FindLoose(std::vector<TfsLocalVariablesHelper>& loose) const;
    Variant Call();
    // Call with the result into `out`.
    void Invoke(TfsValue& out);
    // Invoke's work; `Reentered` for a call made while the routine is active.
    template <bool Reentered> void InvokeBody(TfsValue& out);
    // CallInto for a re-entering call whose arguments only read, of a routine whose every local is
    // a parameter that receives an argument or Result: the arguments are computed first and the
    // call's frame is made without a copy, since the call writes every slot before reading it.
    void CallFresh(TfsDesignatorItem* link, bool needResult, TfsValue& out);
    // CallFresh's work once the `params` argument values are computed.
    void RunFresh(TfsValue* args, int params, TfsDesignatorItem* link, bool needResult, TfsValue& out);
    // CallInto for all but a re-entering call through a link known to take a fresh frame.
    void CallOther(TfsDesignatorItem* link, bool needResult, TfsValue& out);
    // CallInto for every other call: a re-entering call copies the frame in use first.
    void CallCopying(TfsDesignatorItem* link, bool needResult, TfsValue& out);
    // A frame of its own for a re-entering call, its slots as a former use left them.
    int OpenFrame();
    // Makes the frame at FFrameCount one with a slot for every local and no loose values.
    void ReadyFrame();
    // RestoreLocalVariables(stackIndex, false, args), its common case inline.
    void LeaveFrame(int stackIndex, TfsDesignatorItem* args);
    // What Invoke undoes after the body, on every path.
    void EndInvoke(TfsScript* mainProg, TfsScript* savedRunning, bool wasExecuting);
    // Result := the typed write of Empty.
    void ResetResult();
    std::vector<TLocal> FLocals;
    Variant FResultEmpty;
    bool FResultReset = false;
    // The typed write of Empty is learned and Result takes it as it is (a plain, writable variable).
    bool FResultPlain = false;
    // Prog's EntriesVersion when the slots were given (none yet: the largest value).
    std::uint64_t FLocalsFor = UINT64_MAX;
    bool FHasVarParams = false;
    // Every local is a parameter of the routine or Result (learned with the slots).
    bool FOnlyParamsAndResult = false;
    // A re-entering call whose arguments only read may run in a fresh frame: every local is a
    // parameter or Result and no parameter is a var parameter.
    bool FFreshCalls = false;
    Variant* FFrameBase = nullptr;
    std::vector<Variant> FHome;
    // Frames of re-entering calls: the first FFrameCount are in use; the others keep their
    // storage for the next recursion.
    std::vector<TFrame> FFrames;
    int FFrameCount = 0;
    // The first FFramesReady frames have a slot for every local and hold no loose values.
    int FFramesReady = 0;

    std::unique_ptr<TfsScript> FProg;
};

} // namespace vgl
