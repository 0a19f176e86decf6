#pragma once
// Host classes as scripts see them: a class item (TfsClassVariable) per registered host class,
// holding its members, and the member helpers that read, write or call host members.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/rtl/reflection.h"
#include "platform/rtl/variant.h"
#include "script/engine/script_items.h"

namespace vgl {

class TfsMethodHelper;
class TfsPropertyHelper;

/// The 64-bit FNV-1a hash of a member name's code units, as handlers tell names apart.
constexpr std::uint64_t fsMemberNameHash(StringView name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const Char c : name) {
        hash = (hash ^ std::uint64_t(c & 0xFF)) * 1099511628211ull;
        hash = (hash ^ std::uint64_t(c >> 8)) * 1099511628211ull;
    }
    return hash;
}

/// A member name a handler looks for, written in its code ("ITEMS.GET"): its hash is worked out
/// as the program is compiled. Of makes one of a text that outlives it.
struct TfsNameKey {
    template <std::size_t N>
    consteval TfsNameKey(const char16_t (&text)[N])
        : Text(text, N - 1), Hash(fsMemberNameHash(StringView(text, N - 1))) {}
    /// A key made while the program runs.
    static constexpr TfsNameKey Of(StringView text) { return TfsNameKey(text, fsMemberNameHash(text)); }

    StringView Text;
    std::uint64_t Hash;

private:
    constexpr TfsNameKey(StringView text, std::uint64_t hash) : Text(text), Hash(hash) {}
};

/// The upper-case name of a member as its handler receives it, with its hash. The member's helper
/// makes it once; a handler that compares it with the names it knows compares hashes, and the
/// text only where the hashes agree. It refers to the text, which must outlive it.
class TfsMemberName {
public:
    TfsMemberName() = default;
    /// The name of `text` (hashed here).
    TfsMemberName(const String& text) : FText(&text), FHash(fsMemberNameHash(text)) {}

    const String& Text() const { return FText ? *FText : Empty(); }
    std::uint64_t Hash() const { return FHash; }
    /// Whether the name was made from a text.
    bool Made() const { return FText != nullptr; }
    /// Handlers that take the name as a text receive the text.
    operator const String&() const { return Text(); }
    operator StringView() const { return Text(); }

    /// Equal hashes are checked by the texts; a handler meets the same key again at every call,
    /// so the name remembers the last key it was found equal to and skips that check next time.
    [[gnu::always_inline]] friend bool operator==(const TfsMemberName& name, const TfsNameKey& key) {
        return name.FHash == key.Hash && (key.Text.data() == name.FMatched || name.TextIs(key.Text));
    }

private:
    static const String& Empty();
    // Whether the text is `text` (the hashes agree); remembers `text` when it is.
    bool TextIs(StringView text) const;

    const String* FText = nullptr;
    std::uint64_t FHash = fsMemberNameHash(StringView());
    // The characters of the key last found equal (a text in the handler's code, which stays).
    mutable const Char* FMatched = nullptr;
};

/// Property handlers: (instance or none, registered class, upper-cased name[, value][, caller]).
using TfsGetValueEvent = std::function<Variant(TObject* instance, TClass classType, const TfsMemberName& propName)>;
using TfsSetValueEvent =
    std::function<void(TObject* instance, TClass classType, const TfsMemberName& propName, const Variant& value)>;
using TfsGetValueNewEvent = std::function<Variant(TObject* instance, TClass classType, const TfsMemberName& propName,
                                                  TfsPropertyHelper* caller)>;
using TfsSetValueNewEvent = std::function<void(TObject* instance, TClass classType, const TfsMemberName& propName,
                                               const Variant& value, TfsPropertyHelper* caller)>;

/// Classic method handler: (instance or none, registered class, upper-cased name, arguments as
/// a Variant array whose elements the handler may change for var parameters) → result.
using TfsCallMethodEvent =
    std::function<Variant(TObject* instance, TClass classType, const TfsMemberName& methodName, Variant& params)>;
/// New-style method handler: reads its arguments from the helper (GetVParam).
using TfsCallMethodNewEvent = std::function<Variant(TObject* instance, TClass classType,
                                                    const TfsMemberName& methodName, TfsMethodHelper* caller)>;

/// Whether a script value stands for no object: Empty, Null, nil and 0 (as fsScriptValueToObject
/// reads them).
inline bool fsIsNoObject(const Variant& value) {
    switch (value.VType()) {
    case varEmpty:
    case varNull:
        return true;
    case varObject:
        return value.RefersTo(nullptr);
    default:
        return VarIsOrdinal(value) && value.AsInt64() == 0;
    }
}

/// Base of all class members. A member access chain hands the member the link before it (Reach)
/// before it reads or writes the helper.
class TfsCustomHelper : public TfsCustomVariable {
public:
    using TfsCustomVariable::TfsCustomVariable;

    /// Sets the three links. A member that needs an object (NeedsObject) reached through a value
    /// that stands for none (nil, Null, Empty, 0: a variable never assigned, a nil typecast)
    /// raises "Cannot reach <member>: the object is nil" instead, whatever its kind: every member
    /// access of every language passes here, so no handler is ever given a missing object by a
    /// script. The links are left as they were then.
    void Reach(TfsCustomVariable* parentRef, Variant&& parentValue, TfsScript* prog) {
        if (NeedsObject && fsIsNoObject(parentValue)) [[unlikely]]
            RaiseNoObject();
        ParentRef = parentRef;
        ParentValue = std::move(parentValue);
        Prog = prog;
    }
    TfsCustomVariable* ParentRef = nullptr;
    Variant ParentValue;
    TfsScript* Prog = nullptr;
    /// A member of a host class that works on an object: every member a class item holds but its
    /// constructors, which make one (set as the member is added to its class).
    bool NeedsObject = false;

private:
    [[noreturn]] void RaiseNoObject() const;
};

/// A host function or method, made from its prototype ("function Copy(s: String; from, count:
/// Integer): String"): name, result kind and parameters come from fsParsePrototype.
class TfsMethodHelper : public TfsCustomHelper {
public:
    /// Parses `syntax` against `script` (types are looked up there and in its parents). The
    /// helper is read-only; with parameters, VarArray is a Variant array 0..Count-1.
    TfsMethodHelper(const String& syntax, TfsScript* script);
    /// A copy of a prepared helper (prototype, parameters with their defaults, category,
    /// description, class and handlers), so a module that registers the same prototypes in every
    /// script parses them once. Parameter values and the call state are not copied.
    explicit TfsMethodHelper(const TfsMethodHelper& model);

    /// Calls the handler (the read of an indexed property gets the name with ".GET"); a method
    /// without handler gives 0. A handler member other than a constructor raises a script error
    /// when there is no object, and any member but a constructor raises on a class token.
    Variant GetValue() override;
    /// Assignment to an indexed or default property: the handler gets the name with ".SET" and
    /// the assigned value after the indexes. Nothing happens for other methods.
    void SetValue(const Variant& value) override;
    /// Argument `index` of the current call; index Count() gives the value being assigned.
    Variant GetVParam(int index);
    /// Writes argument `index` (a var parameter's new value).
    void SetVParam(int index, const Variant& value);

    String Category;
    TClass ClassRef = nullptr;
    String Description;
    bool IndexMethod = false;
    TfsCallMethodEvent OnCall;
    TfsCallMethodNewEvent OnCallNew;
    /// The prototype text.
    String Syntax;
    /// The argument array of the classic handler.
    Variant VarArray;
    /// The value being assigned to an indexed property while a new-style handler runs.
    Variant SetValueArg;

private:
    // The names the handler receives, made on the first call (a registration makes thousands of
    // helpers, most never called): the member's own name, or an indexed property's read name
    // (".GET"), and its write name (".SET").
    const TfsMemberName& CallName();
    const TfsMemberName& WriteName();

    String FGetText;
    String FSetText;
    TfsMemberName FCallName;
    TfsMemberName FWriteName;
};

/// A property member. Reading and writing it, through the host's published properties or
/// handlers, come with the member registration.
class TfsPropertyHelper : public TfsCustomHelper {
public:
    using TfsCustomHelper::TfsCustomHelper;

    /// A published property is read by name on the object's actual class (Null without an
    /// object); others ask their handler. A helper of kind fvtBool gives a Boolean.
    Variant GetValue() override;
    /// Ignored when read-only. A published write needs an object; class properties take the
    /// object itself, ordinal ones raise ERangeError outside their range.
    void SetValue(const Variant& value) override;

    TClass ClassRef = nullptr;
    bool IsPublished = false;
    TfsGetValueEvent OnGetValue;
    TfsSetValueEvent OnSetValue;
    TfsGetValueNewEvent OnGetValueNew;
    TfsSetValueNewEvent OnSetValueNew;

private:
    // The name the handlers receive, made on the first use.
    const TfsMemberName& HandlerName();

    TfsMemberName FHandlerName;
};

/// A named component owned by the host object (an object field of a form).
class TfsComponentHelper : public TfsCustomHelper {
public:
    TfsComponentHelper(const String& name, const String& className) : TfsCustomHelper(name, fvtClass, className) {}
    /// The component named Name that the object of ParentValue owns; raises "Component with
    /// name %s not found" when there is none.
    Variant GetValue() override;
    /// Always raises "Can not assign value to component field %s".
    void SetValue(const Variant& value) override;
};

/// An event member. Reading gives the empty text. Writing "0" (nil) clears the object's event;
/// writing a script procedure's name (found from Prog through its parents) makes an adapter of
/// the Event class, owned by the outermost script, and installs its handler in the object's
/// published event property. A name that is no script procedure raises "Event handler must be a
/// procedure"; an adapter class of another signature than the property's raises too.
class TfsEventHelper : public TfsCustomHelper {
public:
    TfsEventHelper(const String& name, TClass eventClass)
        : TfsCustomHelper(name, fvtString, String()), Event(eventClass) {}
    Variant GetValue() override { return String(); }
    void SetValue(const Variant& value) override;

    TClass ClassRef = nullptr;
    /// The adapter class that binds a script procedure to the event.
    TClass Event;
};

/// Indexes the array held by ParentRef in place: one, two or three integer indexes.
class TfsArrayHelper : public TfsCustomHelper {
public:
    /// `dimCount` required integer parameters; -1 gives three of which the last two are optional.
    TfsArrayHelper(const String& name, int dimCount, TfsVarType typ, const String& typeName);
    /// The element at the parameters' values, of which the first IndexCount were written; an index
    /// outside the bounds, another count of indexes than the array has dimensions, an array of
    /// more than three dimensions or no array raises a script error.
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    /// The same for the array `holder` keeps, at the `count` index values `indexes`, without
    /// writing the parameters and without allocating.
    Variant ElementOf(TfsCustomVariable* holder, const Variant* const* indexes, int count);
    void SetElementOf(TfsCustomVariable* holder, const Variant* const* indexes, int count, const Variant& value);
    /// How many indexes the access that sets the parameters wrote (the designator sets it before
    /// each GetValue and SetValue); -1: as many as the array has dimensions.
    int IndexCount = -1;

private:
    // The index values checked against the array's bounds into `out`; the number of dimensions.
    int ElementIndexes(const Variant& array, const Variant* const* indexes, int count, int* out) const;
};

/// Indexes the text of ParentValue by a 1-based position (parameter 0). A position given as a
/// text is read as every number text of a script (fsCheckNumberText): "3,9" raises EConvertError,
/// and a write leaves the text as it was.
class TfsStringHelper : public TfsCustomHelper {
public:
    TfsStringHelper();
    /// The character as a one-character text; a position outside the text raises.
    Variant GetValue() override;
    /// Replaces the character by the first one of the value's text and writes the whole text to
    /// ParentRef; a position outside the text or an empty value raises.
    void SetValue(const Variant& value) override;
};

/// A class name read as a value: the class item it names travels as this object, so that the
/// constructor member that follows knows which class to build. Nothing else may be done with it.
bool fsIsClassToken(const Variant& value);

/// The host object a script value stands for: none for Null, Empty, nil and 0; the referenced
/// object for a live object reference. A class token, a freed object and any other value raise
/// a script error.
TObject* fsScriptValueToObject(const Variant& value);

/// One registered host class and its members, in registration order.
class TfsClassVariable final : public TfsCustomVariable {
public:
    /// Name and TypeName are the class's name; one optional Variant parameter takes the
    /// argument of a typecast. The class's published properties (events and unknown kinds
    /// left out) are the first members, sorted by name. They are made when the members are
    /// first read (MembersCount, GetMembers, Find, AddComponent), in front of the members added
    /// before: they depend on the class alone, and most scripts never read most classes' members.
    TfsClassVariable(TClass aClass, const String& ancestor);

    /// A method member parsed from `syntax` against Program.
    TfsMethodHelper* AddMethod(const String& syntax, TfsCallMethodEvent callEvent);
    TfsMethodHelper* AddMethod(const String& syntax, TfsCallMethodNewEvent callEvent);
    /// A property of the kind of `typ`; read-only without a write handler.
    TfsPropertyHelper* AddProperty(const String& name, const String& typ, TfsGetValueEvent getEvent,
                                   TfsSetValueEvent setEvent = nullptr);
    TfsPropertyHelper* AddPropertyEx(const String& name, const String& typ, TfsGetValueNewEvent getEvent,
                                     TfsSetValueNewEvent setEvent = nullptr);
    /// "constructor Create(AOwner: TComponent)" is registered as "function Create(AOwner:
    /// TComponent): Constructor".
    TfsMethodHelper* AddConstructor(const String& syntax, TfsCallMethodEvent callEvent);
    TfsMethodHelper* AddConstructor(const String& syntax, TfsCallMethodNewEvent callEvent);
    /// "function Name(p0: T0; p1: T1): Typ" from the comma list of index types, marked as an
    /// indexed property.
    TfsMethodHelper* AddIndexProperty(const String& name, const String& params, const String& typ,
                                      TfsCallMethodEvent callEvent, bool readOnly = false);
    TfsMethodHelper* AddIndexProperty(const String& name, const String& params, const String& typ,
                                      TfsCallMethodNewEvent callEvent, bool readOnly = false);
    /// AddIndexProperty, then the new member is the default property.
    TfsMethodHelper* AddDefaultProperty(const String& name, const String& params, const String& typ,
                                        TfsCallMethodEvent callEvent, bool readOnly = false);
    TfsMethodHelper* AddDefaultProperty(const String& name, const String& params, const String& typ,
                                        TfsCallMethodNewEvent callEvent, bool readOnly = false);
    TfsEventHelper* AddEvent(const String& name, TClass eventClass);
    /// The component helper for `c`'s name: an existing one, a new one, or none when a member of
    /// another kind has that name.
    TfsComponentHelper* AddComponent(TComponent* c);

    /// The typecast argument when one was written, else this class's token; the typecast
    /// parameter is cleared after each read.
    Variant GetValue() override;

    /// The first member of that name (case-insensitive), else the same search in the ancestor
    /// class items found through Program (and its parents); a component helper is only
    /// returned when `includeComponentHelper` is set. An ancestor chain that comes back to a
    /// class already searched ends the search.
    TfsCustomHelper* Find(StringView name, bool includeComponentHelper = false) const;

    const String& Ancestor() const { return FAncestor; }
    TClass ClassRef() const { return FClassRef; }
    TfsCustomHelper* DefProperty() const { return FDefProperty; }
    void SetDefProperty(TfsCustomHelper* value) { FDefProperty = value; }
    int MembersCount() const {
        MakePublished();
        return FMembers.Count();
    }
    TfsCustomHelper* GetMembers(int index) const;
    /// Appends a member the class item takes over; it gets the item's ClassRef where it has one.
    TfsCustomHelper* AddMember(std::unique_ptr<TfsCustomHelper> member);

    /// The script that holds the class item.
    TfsScript* Program = nullptr;

private:
    TfsCustomHelper* FindOwn(StringView name) const;
    void MakePublished() const {
        if (!FPublishedMade.load(std::memory_order_acquire))
            MakePublishedMembers();
    }
    // Puts the published properties' members in front of the members added so far; once. Several
    // threads that read a class item of a script they share make them once, under a lock.
    void MakePublishedMembers() const;

    String FAncestor;
    TClass FClassRef;
    TfsCustomHelper* FDefProperty = nullptr;
    mutable std::atomic<bool> FPublishedMade{false};
    mutable TfsItemList FMembers;
};

} // namespace vgl
