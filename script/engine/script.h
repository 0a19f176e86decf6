#pragma once
// TfsScript: the unit of compilation and execution, and a namespace of named items. A name the
// script does not hold is looked up in its Parent, then the parent's parent, and so on.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"
#include "script/engine/script_host_classes.h"
#include "script/engine/script_items.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_names.h"
#include "script/engine/script_object_store.h"
#include "script/engine/script_statements.h"

namespace vgl {

class TfsScript;
class TfsHeapCount;
struct TfsModuleNames;

/// Base of the registration modules: a module registers its classes, functions, types and
/// constants into the script it is created for. TfsScript::Clear keeps modules.
class TfsRTTIModule : public TObject {
public:
    explicit TfsRTTIModule(TfsScript* script) : FScript(script) {}
    TfsScript* Script() const { return FScript; }
    /// The heap bytes of what the module keeps on scripts' behalf (objects they made through
    /// it), for the memory budget of runs. None by default.
    virtual std::size_t HeldBytes() const { return 0; }
    /// The script's program and event adapters are about to go (Clear, or the script's end): what
    /// the module still owes the script runs now, while its handlers can hear of it. Nothing by
    /// default; never raises.
    virtual void ProgramEnding() {}

private:
    TfsScript* FScript;
};

/// Makes a registration module for a script (the module registers in its constructor).
using TfsRTTIModuleFactory = std::unique_ptr<TfsRTTIModule> (*)(TfsScript* script);

/// The process-wide list of registration module factories, the built-in functions first. Made
/// on first use; after FinalizeScriptEngine it is gone and stays gone (none is returned).
/// Written only during start-up and shut-down.
std::vector<TfsRTTIModuleFactory>* fsRTTIModuleClasses();
/// Frees the list and marks it finalised (FinalizeScriptEngine calls it).
void fsFinalizeRTTIModuleClasses();
/// Makes the list again after a finalisation (InitializeScriptEngine calls it).
void fsInitializeRTTIModuleClasses();

using TfsRunLineEvent = std::function<void(TfsScript* sender, const String& unitName, const String& sourcePos)>;

/// A script's line hook: a TfsRunLineEvent that keeps the process-wide count of set hooks.
class TfsRunLineHook {
public:
    TfsRunLineHook() = default;
    ~TfsRunLineHook() { Assign(nullptr); }
    TfsRunLineHook(const TfsRunLineHook&) = delete;
    TfsRunLineHook& operator=(const TfsRunLineHook&) = delete;
    /// The hook becomes `event` (none for an empty one or nullptr).
    TfsRunLineHook& operator=(TfsRunLineEvent event) {
        Assign(std::move(event));
        return *this;
    }
    explicit operator bool() const { return bool(FEvent); }
    void operator()(TfsScript* sender, const String& unitName, const String& sourcePos) const {
        FEvent(sender, unitName, sourcePos);
    }
    /// The hook's event, taken out (the hook is none after it).
    TfsRunLineEvent Take() {
        TfsRunLineEvent taken = std::exchange(FEvent, nullptr);
        if (taken)
            detail::tfsRunLineHooks.fetch_sub(1, std::memory_order_relaxed);
        return taken;
    }

private:
    void Assign(TfsRunLineEvent event) {
        const int change = int(bool(event)) - int(bool(FEvent));
        FEvent = std::move(event);
        if (change)
            detail::tfsRunLineHooks.fetch_add(change, std::memory_order_relaxed);
    }
    TfsRunLineEvent FEvent;
};
using TfsGetUnitEvent = std::function<void(TfsScript* sender, const String& unitName, String& unitText)>;

class TfsScript : public TComponent {
    VGL_CLASS(TfsScript, TComponent)

    explicit TfsScript(TComponent* owner);
    /// Frees every item of the index and the main statement.
    ~TfsScript() override;

    // ---- The item index ----
    /// Inserts (name, item) in front of the entries of an equal name (names compare with
    /// AnsiCompareText); the script owns the item. A TfsCustomVariable gets the script's AddedBy.
    TObject* Add(const String& name, std::unique_ptr<TObject> item);
    template <class T> T* Add(const String& name, std::unique_ptr<T> item) {
        T* raw = item.get();
        if constexpr (std::is_base_of_v<TfsCustomVariable, T>) {
            // The item's kind is known here: the index need not find it out.
            if (!raw)
                Add(name, std::unique_ptr<TObject>()); // raises as Add does
            Insert(name, raw, static_cast<TfsCustomVariable*>(raw), std::unique_ptr<TObject>(std::move(item)));
        } else {
            Add(name, std::unique_ptr<TObject>(std::move(item)));
        }
        return raw;
    }
    /// As Add, for an item owned elsewhere (a procedure's parameter seen as a local).
    void AddReference(const String& name, TObject* item);
    /// Deletes the entry holding `item` and hands the item back when the script owned it.
    /// Raises EListError "List index out of bounds (-1)" when the script does not hold it.
    std::unique_ptr<TObject> Remove(const TObject* item);
    /// Changes whenever an entry is added (waiting or not) or deleted: equal values mean the same
    /// entries.
    std::uint64_t EntriesVersion() const { return FEntriesVersion; }
    int Count() const {
        Realize();
        return int(FIndex.size());
    }
    /// The item of the index-th entry (index order); EListError outside the range.
    TObject* GetItem(int index) const;
    /// The name of the index-th entry.
    const String& GetItemName(int index) const;

    /// FindLocal, then the parents' Find; none when no script holds the name.
    TfsCustomVariable* Find(StringView name) const;
    /// The first entry of that name in this script; an entry that holds no TfsCustomVariable
    /// counts as not found.
    TfsCustomVariable* FindLocal(StringView name) const;
    /// Find, when it gives a class item.
    TfsClassVariable* FindClass(StringView name) const;
    /// The kind (Typ) of the item Find gives; fvtClass when no script holds the name.
    TfsVarType KindOfName(StringView name) const;

    /// Frees every item but registration modules and items tagged fsRTTIOwner, clears the main
    /// statement and the unit line lists, and empties the error texts.
    void Clear();
    /// RemoveItems(owner), then clears the main statement and the unit line lists.
    void ClearItems(TfsOwnerTag owner);
    /// Frees, from the last entry to the first, every item whose AddedBy is `owner`, and the event
    /// adapters whose procedure went.
    void RemoveItems(TfsOwnerTag owner);

    // ---- Registration (overridable; the internal callers go through these) ----
    /// A class item for `aClass` with the given ancestor name; none (nothing registered) when
    /// any item of the class's name is found here or in a parent. Copies the ancestor class
    /// item's default property.
    virtual TfsClassVariable* AddClass(TClass aClass, const String& ancestor);
    /// A read-only variable of the kind of `typ` holding `value` (typed write); nothing when
    /// the name is found.
    virtual void AddConst(const String& name, const String& typ, const Variant& value);
    /// A variable named `typ` of kind fvtEnum, then one read-only constant 0, 1, 2, ... per
    /// name of the comma list `names`.
    virtual void AddEnum(const String& typ, const String& names);
    /// As AddEnum with the values 1, 2, 4, ...
    virtual void AddEnumSet(const String& typ, const String& names);
    /// A host function parsed from the prototype `syntax`; shadows an earlier one of its name.
    virtual void AddMethod(const String& syntax, TfsCallMethodNewEvent callEvent, const String& category = String(),
                           const String& description = String());
    virtual void AddMethod(const String& syntax, TfsCallMethodEvent callEvent, const String& category = String(),
                           const String& description = String());
    /// AddVariable(name, class name of obj, obj as object value). Raises EArgumentException for
    /// no object.
    virtual void AddObject(const String& name, TObject* obj);
    /// A variable of the kind of `typ` holding `value` (typed write) with the script's
    /// OnGetVarValue; nothing when the name is found (the existing item keeps its value).
    virtual void AddVariable(const String& name, const String& typ, const Variant& value);
    /// A type name of kind `parentType`; nothing when the name is found.
    virtual void AddType(const String& typeName, TfsVarType parentType);
    /// The class item of `form`'s class (registered with its parent class as ancestor when
    /// missing), a component member per component `form` owns, and AddObject(form's name, form).
    virtual void AddComponent(TComponent* form);
    /// AddComponent.
    virtual void AddForm(TComponent* form);

    /// Once per script: a module from every factory of fsRTTIModuleClasses(), in list order, with
    /// every item they register tagged fsRTTIOwner. Clear keeps them. On a script that holds no
    /// entry yet the modules are made only when the entries are first used (a look-up, a listing,
    /// an addition or removal), so their entries stand where immediate registration puts them and
    /// a script that never runs never makes them.
    void AddRTTI();
    /// Frees the modules and every item tagged fsRTTIOwner.
    void ClearRTTI();

    /// Takes over an object a constructor made without an owner; it lives until the script goes
    /// or FreeAdoptedObject frees it.
    TObject* AdoptObject(std::unique_ptr<TObject> obj);
    /// Frees `obj` when this script or one of its parents adopted it; false when none did.
    bool FreeAdoptedObject(const TObject* obj);
    /// Whether this script or one of its parents adopted `obj`.
    bool AdoptedObject(const TObject* obj) const;
    /// Records that a constructor called by this script made `obj`, whoever holds it (an owner,
    /// a parent, a module). The record is kept by the outermost script and does not keep the
    /// object: once the object is freed, by the script or with its holder, the record is dead.
    void NoteMadeObject(const TObject* obj);
    /// Whether a constructor called by this script or one of its parents made `obj`, which is
    /// still alive.
    bool MadeObject(const TObject* obj) const;
    /// The registration modules among the entries, in the order they were entered.
    const std::vector<TfsRTTIModule*>& Modules() const {
        Realize();
        return FModules;
    }
    /// Adds what this script holds to `count`: its variables' values, its routines' locals and
    /// saved frames, its modules' and its own made objects.
    void CountHeld(TfsHeapCount& count) const;

    // ---- Compiling and running ----
    /// Compiles Lines in the language SyntaxType into this script's items and main statement.
    /// True on success (ErrorPos then empty); false with ErrorMsg, ErrorPos ("line:column") and
    /// ErrorUnit for an error of the source, a constant that fails to compute or a run limit hit
    /// while computing one. Raises for an unregistered language or a broken grammar. The script
    /// is not cleared first: clear it (Clear or ClearItems) before compiling a new source.
    bool Compile();
    /// As Compile up to the intermediate code: on success the IL document is written to
    /// `stream` in the script XML format instead of being built. Same result rule as Compile.
    bool GetILCode(TStream& stream);
    /// Reads an IL document from `stream` and builds it in the language SyntaxType, as Compile
    /// does after the grammar walk. The IL comes from outside: a document that is no XML, or
    /// whose elements miss their parts, fails with ErrorMsg set. Same result rule as Compile.
    bool SetILCode(TStream& stream);
    /// Compile, then runs the main statement; the compile result. Errors of the run propagate
    /// with ErrorPos at the failing statement; EfsScriptLimit when a run limit is hit.
    bool Run();
    /// The value of an expression in this script's language, compiled in a child script that
    /// sees this script's names (those of the running procedure first). A compile error is
    /// returned as its text with EvaluteRiseError set; run-time errors propagate.
    Variant Evaluate(const String& expression);
    /// Calls the procedure or function `name` (FindLocal, or Find with `sGlobal`) with the
    /// elements of the array `params` as arguments; Null for an unknown name or no routine.
    /// Raises "Too many actual parameters" when the array has more elements than the routine
    /// has parameters.
    Variant CallFunction(const String& name, const Variant& params, bool sGlobal = false);
    /// CallFunction; afterwards element i of `params` holds parameter i's value.
    Variant CallFunction1(const String& name, Variant& params, bool sGlobal = false);
    /// CallFunction of the routine itself (none gives Null).
    Variant CallFunction2(TfsProcVariable* func, const Variant& params);
    /// Stops the run this script belongs to at its next statement, the routines it is in and
    /// the program that called them: on the run's own thread (a run-line hook, a host function)
    /// it sets ExitCalled and Terminated here and in every procedure's local program at once;
    /// from another thread it only marks the run, which stops at its next step, even in a loop
    /// with an empty body. Outside a run it changes nothing (a run starts with its flags clear),
    /// so that a call from another thread never meets the script compiling.
    void Terminate();
    /// Records that a statement starts on the line of `pos` ("line:column") of the unit.
    void AddCodeLine(const String& unitName, const String& pos);
    /// Whether a statement starts on line `lineN` of the unit.
    bool IsExecutableLine(int lineN, const String& unitName = String()) const;

    // ---- Values by name ----
    /// The value of the item Find gives, or Null.
    Variant GetVariables(StringView name) const;
    /// Writes the item Find gives; for an unknown name AddVariable(name, "Variant", value).
    void SetVariables(const String& name, const Variant& value);

    /// The running procedure's name: ProgRunning's (recursively) while one runs.
    String GetProgName() const;
    void SetProgName(const String& value);
    /// SetProgName with the empty text.
    void ClearProgName() { SetRunningProgName(nullptr); }
    /// SetProgName with a routine's own name, which is referred to rather than copied (`name`
    /// must outlive the call; none gives the empty text).
    void SetRunningProgName(const String* name) {
        TfsScript& target = ProgRunning ? *ProgRunning : *this;
        if (!target.FProgName.empty()) // rarely holds a text: every routine call comes here twice
            target.FProgName.clear();
        target.FProgNameRef = name;
    }

    TStringList& Lines() { return FLines; }
    const TStringList& Lines() const { return FLines; }
    void SetLines(const TStrings& lines) { FLines.Assign(lines); }
    /// Folders tried in order for a unit that OnGetUnit does not give ("/" and "\" both
    /// separate); a unit none holds raises EFOpenError out of Compile. A unit file is read in
    /// chunks that check the run's time, may be an eighth of the memory budget, and must be a
    /// file that can be read to its end (no pipe or socket).
    TStringList& IncludePath() { return FIncludePath; }
    TfsStatement& Statement() { return *FStatement; }

    TfsOwnerTag AddedBy = fsNoOwner;
    bool BreakCalled = false;
    bool ContinueCalled = false;
    bool ExitCalled = false;
    String ErrorMsg;
    String ErrorPos;
    String ErrorUnit;
    bool ExtendedCharset = false;
    bool IsRunning = false;
    bool MainProg = false;
    TfsGetUnitEvent OnGetILUnit;
    TfsGetUnitEvent OnGetUnit;
    TfsRunLineHook OnRunLine;
    TfsGetVariableValueEvent OnGetVarValue;
    TfsScript* Parent = nullptr;
    TfsScript* ProgRunning = nullptr;
    bool RTTIAdded = false;
    String SyntaxType = u"DoveziVorude";
    bool Terminated = false;
    /// Per unit name, the sorted line numbers that hold statements.
    std::map<String, std::vector<int>> UnitLines;
    bool UseClassLateBinding = false;
    bool EvaluteRiseError = false;
    bool ClearLocalVars = false;
    /// The position of the statement in which the last error of a run arose (set as the error
    /// leaves it).
    String LastSourcePos;
    /// Time budget of a run this script starts as the outermost one (milliseconds; 0: none).
    /// Only the topmost script of a Parent chain is asked.
    std::int64_t RunTimeLimitMs = fsDefaultRunTimeLimitMs;
    /// Bound of nested script routine calls of such a run (0: only the stack bounds them).
    int MaxCallDepth = fsDefaultMaxCallDepth;
    /// Memory budget of such a run, in bytes (0: none): what the run's scripts may hold in texts,
    /// arrays and made objects, and the size a used unit's source may have (an eighth of it, as
    /// compiling holds a source several times over).
    std::int64_t MemoryLimitBytes = fsDefaultMemoryLimitBytes;
    /// What this script's runs counted it holds, from one run to the next (a topmost script's;
    /// script_limits.h).
    TfsHeldCount& HeldCount() const { return FHeldCount; }

private:
    struct Entry {
        String Name;
        TObject* Item = nullptr;          // none: a free slot
        TfsCustomVariable* Var = nullptr; // Item as a variable; none when it is none
        std::unique_ptr<TObject> Owned;   // empty for references
    };
    const Entry& At(size_t index) const { return FEntries[FIndex[index]]; }
    // Registers the modules AddRTTI deferred, before anything reads or changes the entries, and
    // orders the entries a registration appended.
    void Realize() const {
        if (!FPendingModules.empty())
            const_cast<TfsScript*>(this)->RegisterModules();
        Settle();
    }
    void RegisterModules();
    // The names the waiting modules will enter, when a registration of the same modules in a
    // parentless TfsScript made them known; none otherwise.
    const TfsModuleNames* KnownModuleNames() const;
    // Whether an entry added now may wait for the modules (see FWaiting).
    bool MayWait() const;
    // The module names, while entries wait or may wait; none when a use must make the modules.
    const TfsModuleNames* WaitingModuleNames() const;
    // Enters the waiting entries in the order they were added, each with its owner tag.
    void EnterWaiting();
    // Makes the names this registration of `factories` entered known to the process.
    void RememberModuleNames(const std::vector<TfsRTTIModuleFactory>& factories) const;
    // `var` is `item` as a TfsCustomVariable (none when it is none).
    void Insert(const String& name, TObject* item, TfsCustomVariable* var, std::unique_ptr<TObject> owned);
    // Takes the index-th entry out of the index and frees its slot; the item it owned.
    std::unique_ptr<TObject> Erase(size_t index);
    // Index of the first of the first `count` entries whose name is not less than `name`.
    size_t LowerBound(StringView name, size_t count) const;
    // Sorts the appended entries into the index (see FSorted).
    void Settle() const {
        if (FSorted < FIndex.size())
            const_cast<TfsScript*>(this)->SettleAppended();
    }
    void SettleAppended();
    void AddEnumValues(const String& typ, const String& names, bool bitMask);
    void RunProgram();
    Variant EvaluateExpression(const String& expression);
    // Sets ExitCalled and Terminated here and in every routine's local program.
    void SetStopFlags();
    void ClearProgram();

    // The entries stay in their slots; the index orders the slot numbers by name (equal names
    // newest first), so that entering a name moves four bytes per later entry, not an entry.
    std::vector<Entry> FEntries;
    std::vector<std::uint32_t> FFreeSlots;
    std::vector<std::uint32_t> FIndex;
    // While modules register, entries are appended to the index instead of being sorted in one by
    // one: FIndex[0, FSorted) is ordered, the rest is in the order of entering, and FAppended finds
    // the newest appended entry of a name. Every use of the index but entering and FindLocal sorts
    // the appended entries in first (Settle), which gives the order entering them one by one gives.
    // Outside a registration FSorted is the index's size.
    size_t FSorted = 0;
    std::uint64_t FEntriesVersion = 0;
    bool FAppending = false;
    TfsNameTable FAppended;
    TfsObjectStore FMadeObjects;
    // The entries that are registration modules (see Modules).
    std::vector<TfsRTTIModule*> FModules;
    // The objects the script's constructors made (NoteMadeObject), by their identity: a record
    // holds the identity, which the object clears as it goes, and not the object. Dead records
    // are swept when the table has doubled since the last sweep.
    std::unordered_map<const TObjectLink*, std::shared_ptr<TObjectLink>> FMadeRecords;
    std::size_t FMadeRecordsSweep = 64;
    mutable TfsHeldCount FHeldCount;
    // The arena of the last registration's items (see RegisterModules); it goes when the script
    // and every item cut from it have gone.
    struct ArenaRelease {
        void operator()(TfsItemArena* arena) const noexcept { arena->Release(); }
    };
    std::unique_ptr<TfsItemArena, ArenaRelease> FArena;
    // The module factories AddRTTI took while the script held no entry: they run when the
    // entries are first used, so a report whose script never runs never makes its modules.
    std::vector<TfsRTTIModuleFactory> FPendingModules;
    // Entries added while the modules wait, in the order of adding. They are entered after the
    // modules when the modules are made, which is where immediate registration would have put
    // them; until then look-ups answer from them and from the names the modules are known to
    // enter, so a report that only publishes its objects never makes its modules. Only a
    // parentless TfsScript (not a derived class, whose registrations may differ) keeps entries
    // aside; its modules are then made without a parent, as they would have been.
    struct Waiting {
        String Name;
        TObject* Item = nullptr;
        TfsCustomVariable* Var = nullptr;
        std::unique_ptr<TObject> Owned;
        TfsOwnerTag Tag = fsNoOwner;
    };
    std::vector<Waiting> FWaiting;
    TfsNameTable FWaitingNames;
    mutable std::shared_ptr<const TfsModuleNames> FModuleNames;
    mutable bool FModuleNamesAsked = false;
    TStringList FLines;
    TStringList FIncludePath;
    std::unique_ptr<TfsStatement> FStatement;
    String FProgName;
    const String* FProgNameRef = nullptr;
};

} // namespace vgl
