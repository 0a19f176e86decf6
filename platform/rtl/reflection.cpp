/*
 * Builds and serves the reflection tables: TObject's own table, the built-in type descriptors
 * (ordinals, floats, texts, enumerations, sets, aliases), class and interface tables, typed
 * property reads and writes, method calls, and the registry of classes by name. A class table
 * without a filler copies its parent's property lists and is built in its constructor; one with a
 * filler is built later by Build, under a single recursive lock, and its property list becomes
 * searchable once ClassInfoWriter::Finish has indexed it. A property access by name runs Require,
 * then the typed Get/Set function, which checks the kind, then Reader/Writer, which check the
 * declarer and the access, and finally the PropAccessor virtual. The base PropAccessor virtuals
 * all raise. GetClass keeps each thread's recent answers tagged with the registry's generation,
 * which RegisterClass and UnRegisterClass raise whenever the map changes.
 */
#include "platform/rtl/reflection.h"

#include "platform/rtl/recent_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"

namespace vgl {

// ---- TObject ------------------------------------------------------------------------------

const ClassInfo& TObject::StaticClassInfo() {
    // A function-local static, so the table is made once, on the first call, and its
    // initialisation is thread-safe. TObject has no parent, and its factory ignores the owner it
    // is passed.
    static const std::unique_ptr<vgl::ClassInfo> info = [] {
        auto c = std::make_unique<vgl::ClassInfo>(u"TObject", nullptr);
        ClassInfoWriter w(*c);
        w.SetFactory([](TComponent*) -> TObject* { return new TObject(); });
        // Finish sorts and indexes the still-empty property list. Without it FPropIndex stays
        // empty, and FindProperty answers nullptr.
        w.Finish();
        return c;
    }();
    return *info;
}

String TObject::ClassName() const {
    // Goes through the virtual ClassType, so a class declared with VGL_CLASS is named by its own
    // table even through a TObject reference.
    return ClassType()->Name();
}

bool TObject::InheritsFrom(TClass cls) const {
    // Delegates to ClassInfo::InheritsFrom, which checks the ancestors-by-depth array with one
    // compare.
    return ClassType()->InheritsFrom(cls);
}

const String& ClassNameOf(TClass cls) {
    return cls->Name();
}

// ---- Types --------------------------------------------------------------------------------

String TypeKindName(TTypeKind kind) {
    // Indexed by the TTypeKind value, so the order must follow the enumeration from tkUnknown to
    // tkUString (19 names).
    static const char* const names[] = {"tkUnknown",   "tkInteger", "tkChar",     "tkEnumeration", "tkFloat",
                                        "tkString",    "tkSet",     "tkClass",    "tkMethod",      "tkWChar",
                                        "tkLString",   "tkWString", "tkVariant",  "tkArray",       "tkRecord",
                                        "tkInterface", "tkInt64",   "tkDynArray", "tkUString"};
    // Any kind outside that range is named tkUnknown instead of indexing past the array.
    if (kind < tkUnknown || kind > tkUString)
        return u"tkUnknown";
    return ToString(names[kind]);
}

const AttributeInfo* FindAttribute(const TAttributes& attributes, StringView kind) {
    // A linear search ignoring case; the first attribute of a matching kind wins. Nothing found
    // answers nullptr.
    for (const AttributeInfo& a : attributes)
        if (SameText(a.Kind, kind))
            return &a;
    return nullptr;
}

EnumInfo::EnumInfo(std::vector<String> names) : FNames(std::move(names)) {}

int EnumInfo::Width() const {
    // The bytes an enumeration value takes: up to 256 names fit one byte (0..255) and up to 65536
    // fit two. Larger enumerations take four. For example, 300 names give 2.
    if (FNames.size() <= 256)
        return 1;
    return FNames.size() <= 65536 ? 2 : 4;
}

String EnumInfo::NameOf(std::int64_t value) const {
    // A value outside 0..Count-1 answers an empty text rather than raising.
    if (value < 0 || value >= std::int64_t(FNames.size()))
        return {};
    return FNames[size_t(value)];
}

int EnumInfo::ValueOf(StringView name) const {
    // Case-insensitive, first match wins, so of two names that differ only in case the lower value
    // is found. An unknown name answers -1.
    for (size_t i = 0; i < FNames.size(); ++i)
        if (SameText(FNames[i], name))
            return int(i);
    return -1;
}

bool TypeInfo::IsOrdinal() const {
    // Sets are not ordinal here. IsOrdKind adds them for GetOrdProp and SetOrdProp.
    return Kind == tkInteger || Kind == tkChar || Kind == tkWChar || Kind == tkEnumeration || Kind == tkInt64;
}

namespace {

// Derives the range from size and signedness. A signed size 2 gives -(1<<15) .. (1<<15)-1 =
// -32768..32767, and an unsigned size 1 gives 0..255.
TypeInfo Ordinal(TTypeKind kind, const char16_t* name, int size, bool isSigned) {
    TypeInfo t;
    t.Kind = kind;
    t.Name = name;
    t.OrdSize = size;
    t.OrdSigned = isSigned;
    // Eight-byte ranges are held in int64, so UInt64's MaxValue is capped at the int64 maximum.
    // SetOrdProp skips the range check for size 8 anyway.
    if (size == 8) {
        t.MinValue = isSigned ? std::numeric_limits<std::int64_t>::min() : 0;
        t.MaxValue = std::numeric_limits<std::int64_t>::max();
    } else if (isSigned) {
        t.MinValue = -(std::int64_t(1) << (size * 8 - 1));
        t.MaxValue = (std::int64_t(1) << (size * 8 - 1)) - 1;
    } else {
        t.MinValue = 0;
        t.MaxValue = (std::int64_t(1) << (size * 8)) - 1;
    }
    return t;
}

TypeInfo Float(const char16_t* name, TFloatType ft) {
    TypeInfo t;
    t.Kind = tkFloat;
    t.Name = name;
    t.FloatType = ft;
    return t;
}

TypeInfo Text(TTypeKind kind, const char16_t* name, int codePage = 0) {
    TypeInfo t;
    t.Kind = kind;
    t.Name = name;
    // A code page of 0 means none was given. GetStrProp and SetStrProp then use 1252.
    t.CodePage = codePage;
    return t;
}

} // namespace

// Each tag gets one function-local static descriptor, so every caller sees the same address.
// VariantToOrd depends on this when it recognises bool by the address of its descriptor.
#define VGL_BUILTIN_TYPE(Tag, Expr)                                                                                    \
    const TypeInfo& TypeInfoFor(TypeTag<Tag>) {                                                                        \
        static const TypeInfo info = Expr;                                                                             \
        return info;                                                                                                   \
    }

// bool is an enumeration False/True of one byte with range 0..1, so its properties read and write
// as names as well as numbers.
VGL_BUILTIN_TYPE(bool, EnumTypeInfo(u"Boolean", {u"False", u"True"}))
VGL_BUILTIN_TYPE(std::int8_t, Ordinal(tkInteger, u"ShortInt", 1, true))
VGL_BUILTIN_TYPE(std::uint8_t, Ordinal(tkInteger, u"Byte", 1, false))
VGL_BUILTIN_TYPE(std::int16_t, Ordinal(tkInteger, u"SmallInt", 2, true))
VGL_BUILTIN_TYPE(std::uint16_t, Ordinal(tkInteger, u"Word", 2, false))
VGL_BUILTIN_TYPE(std::int32_t, Ordinal(tkInteger, u"Integer", 4, true))
VGL_BUILTIN_TYPE(std::uint32_t, Ordinal(tkInteger, u"Cardinal", 4, false))
VGL_BUILTIN_TYPE(std::int64_t, Ordinal(tkInt64, u"Int64", 8, true))
VGL_BUILTIN_TYPE(std::uint64_t, Ordinal(tkInt64, u"UInt64", 8, false))
VGL_BUILTIN_TYPE(char, Ordinal(tkChar, u"AnsiChar", 1, false))
VGL_BUILTIN_TYPE(char16_t, Ordinal(tkWChar, u"Char", 2, false))
VGL_BUILTIN_TYPE(float, Float(u"Single", ftSingle))
VGL_BUILTIN_TYPE(double, Float(u"Double", ftDouble))
VGL_BUILTIN_TYPE(long double, Float(u"Extended", ftExtended))
VGL_BUILTIN_TYPE(String, Text(tkUString, u"string"))
VGL_BUILTIN_TYPE(AnsiString, Text(tkLString, u"AnsiString", 1252))
VGL_BUILTIN_TYPE(Variant, Text(tkVariant, u"Variant"))

#define VGL_NAMED_TYPE(Function, Expr)                                                                                 \
    const TypeInfo& Function() {                                                                                       \
        static const TypeInfo info = Expr;                                                                             \
        return info;                                                                                                   \
    }

VGL_NAMED_TYPE(DateTimeTypeInfo, Float(u"TDateTime", ftDouble))
VGL_NAMED_TYPE(DateTypeInfo, Float(u"TDate", ftDouble))
VGL_NAMED_TYPE(TimeTypeInfo, Float(u"TTime", ftDouble))
VGL_NAMED_TYPE(CurrencyTypeInfo, Float(u"Currency", ftCurr))
VGL_NAMED_TYPE(WideStringTypeInfo, Text(tkWString, u"WideString"))
VGL_NAMED_TYPE(Utf8StringTypeInfo, Text(tkLString, u"UTF8String", CP_UTF8))

TypeInfo AliasTypeInfo(const TypeInfo& base, String name) {
    // Copies everything, including kind, range, code page and CompType, and changes only the name.
    // The result is a value, so a PropInfo must not point at it unless the caller keeps it alive.
    TypeInfo t = base;
    t.Name = std::move(name);
    return t;
}

// Keeps one alias per (base descriptor address, name) for the life of the process, so its address
// can be stored in a PropInfo. Repeated calls return the same object. Names are compared exactly,
// so names that differ only in case make separate aliases.
const TypeInfo& LastingAliasTypeInfo(const TypeInfo& base, const String& name) {
    static std::mutex lock;
    static std::map<std::pair<const TypeInfo*, String>, std::unique_ptr<TypeInfo>> aliases;
    std::lock_guard guard(lock);
    auto& slot = aliases[{&base, name}];
    if (!slot)
        slot = std::make_unique<TypeInfo>(AliasTypeInfo(base, name));
    return *slot;
}

// Example: three names give OrdSize 1 and the range 0..2.
TypeInfo EnumTypeInfo(String name, std::vector<String> valueNames) {
    TypeInfo t;
    t.Kind = tkEnumeration;
    t.Name = std::move(name);
    t.Enum = EnumInfo(std::move(valueNames));
    t.OrdSize = t.Enum.Width();
    t.MinValue = 0;
    t.MaxValue = t.Enum.Count() - 1;
    return t;
}

// Each element value is one bit of the set, so an element type of more than 64 values, or a type
// that is not an enumeration, is refused.
TypeInfo SetTypeInfo(String name, const TypeInfo& elementType) {
    if (elementType.Kind != tkEnumeration || elementType.Enum.Count() > 64)
        throw EInvalidOperation(u"Set " + name + u" needs an enumeration of at most 64 values");
    TypeInfo t;
    t.Kind = tkSet;
    t.Name = std::move(name);
    // Only the address of the element type is kept, so that descriptor must outlive this one.
    t.CompType = &elementType;
    int n = elementType.Enum.Count();
    // For example, 5 values give 1 byte and MaxValue 31, and 20 values give 4 bytes.
    t.OrdSize = n <= 8 ? 1 : n <= 16 ? 2 : n <= 32 ? 4 : 8;
    t.MinValue = 0;
    // 1<<63 and 1<<64 cannot be formed in int64, so 63 or 64 elements cap MaxValue at the int64
    // maximum.
    t.MaxValue = n >= 63 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t(1) << n) - 1;
    return t;
}

String GetEnumName(const TypeInfo& type, std::int64_t value) {
    return type.Enum.NameOf(value);
}

int GetEnumValue(const TypeInfo& type, StringView name) {
    return type.Enum.ValueOf(name);
}

// Bits beyond the element count are ignored, and names are joined by commas without spaces. With
// elements A, B, C, the value 5 gives "[A,C]", or "A,C" without brackets.
String SetToString(const TypeInfo& setType, std::uint64_t value, bool brackets) {
    String result;
    const EnumInfo& e = setType.CompType->Enum;
    for (int i = 0; i < e.Count() && i < 64; ++i) {
        if (value & (std::uint64_t(1) << i)) {
            if (!result.empty())
                result += u',';
            result += e.Names()[size_t(i)];
        }
    }
    return brackets ? u"[" + result + u"]" : result;
}

// Accepts optional brackets and spaces around the names, and skips empty parts. "[ A , C ]" gives
// 5 and an empty text gives 0. An unknown name raises instead of being dropped.
std::uint64_t StringToSet(const TypeInfo& setType, StringView text) {
    String s = Trim(text);
    if (!s.empty() && s.front() == u'[')
        s.erase(0, 1);
    if (!s.empty() && s.back() == u']')
        s.pop_back();
    std::uint64_t bits = 0;
    for (const String& part : SplitString(s, u',')) {
        String name = Trim(part);
        if (name.empty())
            continue;
        int v = setType.CompType->Enum.ValueOf(name);
        if (v < 0)
            throw EPropertyError(u"Invalid property element: %s", {name});
        bits |= std::uint64_t(1) << v;
    }
    return bits;
}

// ---- Accessor defaults --------------------------------------------------------------------

namespace {
// The base accessor versions all land here. A concrete accessor overrides only the pair for its
// property's domain, so calling a getter of the wrong domain raises this error.
[[noreturn]] void WrongDomain() {
    throw EPropertyError(u"Invalid property type");
}
} // namespace

// WrongDomain is [[noreturn]], so these bodies need no return statement.
std::int64_t PropAccessor::GetOrd(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetOrd(TObject&, std::int64_t) const {
    WrongDomain();
}
long double PropAccessor::GetFloat(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetFloat(TObject&, long double) const {
    WrongDomain();
}
String PropAccessor::GetStr(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetStr(TObject&, const String&) const {
    WrongDomain();
}
AnsiString PropAccessor::GetAnsi(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetAnsi(TObject&, const AnsiString&) const {
    WrongDomain();
}
TObject* PropAccessor::GetObj(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetObj(TObject&, TObject*) const {
    WrongDomain();
}
std::any PropAccessor::GetMethod(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetMethod(TObject&, const std::any&) const {
    WrongDomain();
}
Variant PropAccessor::GetVariant(const TObject&) const {
    WrongDomain();
}
void PropAccessor::SetVariant(TObject&, const Variant&) const {
    WrongDomain();
}

bool PropInfo::IsReference() const {
    // A component-typed property that is not a subcomponent refers to a component held elsewhere.
    // Every other class-typed property is a sub-object (IsSubObject).
    return PropType->Kind == tkClass && PropType->ClassType->InheritsFrom(&TComponent::StaticClassInfo()) &&
           !SubComponent;
}

bool PropInfo::IsSubObject() const {
    return PropType->Kind == tkClass && !IsReference();
}

// ---- ClassInfo ----------------------------------------------------------------------------

ClassInfo::ClassInfo(String name, TClass parent, TFiller filler)
    : FName(std::move(name)), FParent(parent), FFiller(filler) {
    // The ancestors array is inherited and then extended, so FAncestors[d] is this class's
    // ancestor at depth d.
    if (parent) {
        FDepth = parent->FDepth + 1;
        FAncestors = parent->FAncestors;
    }
    // Classes at or beyond IndexedDepth are not in the array. InheritsFrom walks their parent
    // chain instead.
    if (FDepth < IndexedDepth)
        FAncestors[std::size_t(FDepth)] = this;
    FType.Kind = tkClass;
    FType.Name = FName;
    FType.ClassType = this;
    // A class without a filler declares nothing of its own: it takes its parent's lists as they
    // are and is built at once.
    if (!filler) {
        if (parent) {
            const auto props = parent->Properties();
            FProps.assign(props.begin(), props.end());
            const auto sorted = parent->SortedProperties();
            FSortedProps.assign(sorted.begin(), sorted.end());
        }
        IndexProperties();
        FBuilt.store(true, std::memory_order_release);
    }
}

namespace {
// One lock for every table being built: a table may need its ancestors' and, through property
// types, other classes', so per-class locks could deadlock.
std::recursive_mutex& ClassBuildLock() {
    // A function-local static, so the lock exists before any table is built, whatever the static
    // initialisation order. It is recursive because a filler may build other tables on the same
    // thread.
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

void ClassInfo::Build() const {
    std::lock_guard guard(ClassBuildLock());
    // The lock is recursive, so the FBuilding flag is what stops a filler that asks its own table
    // from re-entering. Such a call returns at once and sees an unfinished table, whose empty
    // FPropIndex FindProperty reports as nullptr.
    if (FBuilt.load(std::memory_order_relaxed) || FBuilding)
        return;
    FBuilding = true;
    // Build is const because it is reached lazily from const look-ups, yet it fills the table.
    auto& self = const_cast<ClassInfo&>(*this);
    {
        // Clears FBuilding even when the filler raises. FBuilt then stays false, so a later call
        // tries again.
        const TScopeExit endBuilding([&] { FBuilding = false; });
        // The inherited properties are copied before the filler runs, so AddProperty can find an
        // ancestor's property and replace it in place.
        if (FParent) {
            const auto props = FParent->Properties();
            self.FProps.assign(props.begin(), props.end());
        }
        FFiller(self);
    }
    // A release store, so a thread that reads FBuilt with acquire also sees the filled lists.
    FBuilt.store(true, std::memory_order_release);
}

bool ClassInfo::InheritsFrom(TClass cls) const {
    // Example: A at depth 0, B at depth 1, C at depth 2. C->InheritsFrom(B) checks 1 <= 2 and C's
    // FAncestors[1] == B, which is true. A null cls skips this branch, and the loop below answers
    // false.
    if (cls && cls->FDepth < IndexedDepth)
        return cls->FDepth <= FDepth && FAncestors[std::size_t(cls->FDepth)] == cls;
    for (TClass c = this; c; c = c->FParent)
        if (c == cls)
            return true;
    return false;
}

namespace {
// A hash of the name as ComparePropNames sees it (ASCII letters folded), so names that compare
// equal hash alike.
std::size_t PropNameHash(StringView name) {
    const std::uint64_t h = AsciiFoldedHash(name);
    // AsciiFoldedHash folds letter case, so "Left" and "LEFT" land in the same slot.
    return std::size_t(h ^ (h >> 29)); // the table takes the low bits: fold the high ones in
}
} // namespace

void ClassInfo::IndexProperties() {
    // The size is a power of two, at least 8 and at least twice the count, so the table is at most
    // half full and linear probing always reaches an empty slot. For example, 5 properties give 16
    // slots.
    std::size_t size = 8;
    while (size < FProps.size() * 2)
        size *= 2;
    FPropIndex.assign(size, nullptr);
    // AddProperty replaces duplicates, so each name is in FProps only once.
    for (const PropInfo* p : FProps) {
        std::size_t i = PropNameHash(p->Name) & (size - 1);
        while (FPropIndex[i])
            i = (i + 1) & (size - 1);
        FPropIndex[i] = p;
    }
}

const PropInfo* ClassInfo::FindProperty(StringView name) const {
    // Builds the table first if needed. Under the build lock it can still be unfinished (see
    // Build).
    EnsureBuilt();
    if (FPropIndex.empty())
        return nullptr; // a table whose filling has not finished
    // Probes from the hash slot until it finds a match or an empty slot. The empty slot ends a
    // miss, and the half-full index guarantees one. Only ASCII letters are compared ignoring case.
    const std::size_t mask = FPropIndex.size() - 1;
    for (std::size_t i = PropNameHash(name) & mask;; i = (i + 1) & mask) {
        // Names are mostly asked for as they are declared: the plain comparison settles those.
        const PropInfo* p = FPropIndex[i];
        if (!p || p->Name == name || ComparePropNames(p->Name, name) == 0)
            return p;
    }
}

const MethodInfo* ClassInfo::FindMethod(StringView name) const {
    // Walks from this class up to the root, so a method in a descendant hides an ancestor's method
    // of the same name, ignoring case.
    for (TClass c = this; c; c = c->FParent)
        for (const MethodInfo* m : c->DeclaredMethods())
            if (SameText(m->Name, name))
                return m;
    return nullptr;
}

std::vector<TInterface> ClassInfo::Interfaces() const {
    // Own interfaces come first, then the ancestors' ones, with repeats dropped by a linear
    // search. Each table is built before it is read.
    std::vector<TInterface> list;
    for (TClass c = this; c; c = c->FParent) {
        c->EnsureBuilt();
        for (TInterface intf : c->FInterfaces)
            if (std::find(list.begin(), list.end(), intf) == list.end())
                list.push_back(intf);
    }
    return list;
}

bool ClassInfo::Supports(TInterface intf) const {
    // True when any implemented interface is `intf` or descends from it.
    for (TInterface own : Interfaces())
        if (own->InheritsFrom(intf))
            return true;
    return false;
}

std::unique_ptr<TObject> ClassInfo::Create() const {
    // The factory gets no owner, and the caller owns the new object. A class without a factory
    // raises.
    EnsureBuilt();
    if (!FFactory)
        throw EInvalidOperation(u"Class %s cannot be created", {FName});
    return std::unique_ptr<TObject>(FFactory(nullptr));
}

TComponent& ClassInfo::CreateComponent(TComponent& owner) const {
    EnsureBuilt();
    // The class must descend from TComponent and have a factory. The factory gets the owner, and
    // the result comes back as a reference, not as an owning pointer.
    if (!InheritsFrom(&TComponent::StaticClassInfo()) || !FFactory)
        throw EInvalidOperation(u"Class %s cannot be created as a component", {FName});
    return static_cast<TComponent&>(*FFactory(&owner));
}

std::unique_ptr<TObject> ClassInfo::CreateWithMessage(const String& message) const {
    EnsureBuilt();
    // A class without a message factory answers nullptr rather than raising.
    if (!FMessageFactory)
        return nullptr;
    return std::unique_ptr<TObject>(FMessageFactory(message));
}

// FOwnProps owns the new PropInfo, while FProps and the index hold plain pointers. A replaced
// ancestor's PropInfo stays owned by the ancestor.
PropInfo& ClassInfoWriter::AddProperty(String name, const TypeInfo& type, std::shared_ptr<const PropAccessor> access) {
    auto p = std::make_unique<PropInfo>();
    p->Name = std::move(name);
    p->PropType = &type;
    p->Declarer = &FInfo;
    p->Access = std::move(access);
    auto& props = FInfo.FProps;
    auto same = std::find_if(props.begin(), props.end(), [&](const PropInfo* q) { return SameText(q->Name, p->Name); });
    if (same != props.end()) {
        // A redeclaration keeps the ancestor's place; a second declaration in one class is a slip.
        if ((*same)->Declarer == &FInfo)
            throw EInvalidOperation(u"Property %s declared twice in %s", {p->Name, FInfo.FName});
        // Example: the parent has Left and Top, and the child redeclares Top. The new Top gets
        // NameIndex 1, and FProps[1] now points to it, so the inherited order is kept.
        p->NameIndex = int(same - props.begin());
        *same = p.get();
    } else {
        p->NameIndex = int(props.size());
        props.push_back(p.get());
    }
    FInfo.FOwnProps.push_back(std::move(p));
    return *FInfo.FOwnProps.back();
}

MethodInfo& ClassInfoWriter::AddMethod(MethodInfo method) {
    // The owning list and the pointer view are appended in step. Methods are not checked for
    // duplicates.
    auto m = std::make_unique<MethodInfo>(std::move(method));
    m->Declarer = &FInfo;
    FInfo.FMethodView.push_back(m.get());
    FInfo.FMethods.push_back(std::move(m));
    return *FInfo.FMethods.back();
}

void ClassInfoWriter::AddInterface(TInterface intf) {
    // Null and repeated interfaces are ignored.
    auto& list = FInfo.FInterfaces;
    if (intf && std::find(list.begin(), list.end(), intf) == list.end())
        list.push_back(intf);
}

// ---- InterfaceInfo ------------------------------------------------------------------------

InterfaceInfo::InterfaceInfo(String name, TInterface base, StringView guid, TFiller filler)
    : FName(std::move(name)), FBase(base), FGUID(StringToGUID(guid)) {
    // Unlike a class table, an interface table runs its filler at once, in the constructor.
    FType.Kind = tkInterface;
    FType.Name = FName;
    FType.InterfaceType = this;
    if (filler)
        filler(*this);
}

bool InterfaceInfo::InheritsFrom(TInterface intf) const {
    // Walks from this interface through its base chain.
    for (TInterface i = this; i; i = i->FBase)
        if (i == intf)
            return true;
    return false;
}

std::vector<const MethodInfo*> InterfaceInfo::Methods() const {
    // Own methods come first, then each base's, in the order of the chain.
    std::vector<const MethodInfo*> list;
    for (TInterface i = this; i; i = i->FBase)
        list.insert(list.end(), i->FMethodView.begin(), i->FMethodView.end());
    return list;
}

const MethodInfo* InterfaceInfo::FindMethod(StringView name) const {
    // The first match ignoring case wins, so an interface's own method hides a base's method of
    // the same name.
    for (TInterface i = this; i; i = i->FBase)
        for (const MethodInfo* m : i->FMethodView)
            if (SameText(m->Name, name))
                return m;
    return nullptr;
}

MethodInfo& InterfaceInfoWriter::AddMethod(MethodInfo method) {
    auto m = std::make_unique<MethodInfo>(std::move(method));
    // An interface method has no declaring class. Interface points at its table instead.
    m->Declarer = nullptr;
    m->Interface = &FInfo;
    FInfo.FMethodView.push_back(m.get());
    FInfo.FMethods.push_back(std::move(m));
    return *FInfo.FMethods.back();
}

// Must run after the last AddProperty: FindProperty sees only what this indexes. The stable sort
// keeps declaration order among names that compare equal.
void ClassInfoWriter::Finish() {
    FInfo.FSortedProps = FInfo.FProps;
    std::stable_sort(FInfo.FSortedProps.begin(), FInfo.FSortedProps.end(),
                     [](const PropInfo* a, const PropInfo* b) { return ComparePropNames(a->Name, b->Name) < 0; });
    FInfo.IndexProperties();
}

int ComparePropNames(StringView a, StringView b) {
    // Letters are folded for ASCII only, and other code units compare by value. "left" vs "Left"
    // gives 0, and "Top" vs "TopMost" gives -1 because the shorter prefix comes first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        Char x = AsciiUpperChar(a[i]), y = AsciiUpperChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Property access ----------------------------------------------------------------------

namespace {

// Every by-name overload comes through here, so a missing name raises before any kind or access
// check.
const PropInfo& Require(const TObject& obj, StringView name) {
    const PropInfo* p = obj.ClassType()->FindProperty(name);
    if (!p)
        throw EPropertyError(u"Property %s does not exist", {String(name)});
    return *p;
}

// The failures of the checks below live out of line, so that every property access does not
// pay for building their messages.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseForeignProperty(const TObject& obj, const PropInfo& prop) {
    throw EPropertyError(u"Property %s does not belong to class %s", {prop.Name, obj.ClassName()});
}

[[noreturn, gnu::noinline, gnu::cold]] void RaisePropertyAccess(const char16_t* format, const PropInfo& prop) {
    throw EPropertyError(format, {prop.Name});
}

[[noreturn, gnu::noinline, gnu::cold]] void RaisePropertyKind(const PropInfo& prop) {
    throw EPropertyError(u"Invalid property type: %s", {TypeKindName(prop.Kind())});
}

// Whether the object's class has the property's declaring class among its ancestors. A class
// holds its ancestors by depth, so this is one virtual call and one compare: a table of recent
// answers does not pay here (see docs/DECISIONS.md).
bool HasDeclarer(const TObject& obj, const PropInfo& prop) {
    // A property found by name on the object's own class always passes. The check matters for a
    // PropInfo taken from another class.
    return obj.InheritsFrom(prop.Declarer);
}

const PropAccessor& Reader(const TObject& obj, const PropInfo& prop) {
    // The declarer is checked before readability, so a foreign property reports that fault even
    // when it is also write-only.
    if (!HasDeclarer(obj, prop))
        RaiseForeignProperty(obj, prop);
    if (!prop.Readable())
        RaisePropertyAccess(u"Property %s is write-only", prop);
    return *prop.Access;
}

const PropAccessor& Writer(const TObject& obj, const PropInfo& prop) {
    if (!HasDeclarer(obj, prop))
        RaiseForeignProperty(obj, prop);
    if (!prop.Writable())
        RaisePropertyAccess(u"Property %s is read-only", prop);
    return *prop.Access;
}

void RequireKind(const PropInfo& prop, bool ok) {
    if (!ok)
        RaisePropertyKind(prop);
}

bool IsOrdKind(const PropInfo& prop) {
    // Sets travel as their bit masks through GetOrdProp and SetOrdProp, so they count as ordinal
    // here.
    return prop.PropType->IsOrdinal() || prop.Kind() == tkSet;
}

bool IsStrKind(TTypeKind k) {
    return k == tkString || k == tkLString || k == tkWString || k == tkUString;
}

bool IsCurrency(const TypeInfo& t) {
    return t.Kind == tkFloat && t.FloatType == ftCurr;
}

} // namespace

const PropInfo* GetPropInfo(TClass cls, StringView name) {
    return cls ? cls->FindProperty(name) : nullptr;
}

const PropInfo* GetPropInfo(const TObject& obj, StringView name) {
    return obj.ClassType()->FindProperty(name);
}

bool IsPublishedProp(const TObject& obj, StringView name) {
    return GetPropInfo(obj, name) != nullptr;
}

TTypeKind PropType(const TObject& obj, StringView name) {
    return Require(obj, name).Kind();
}

std::int64_t GetOrdProp(const TObject& obj, const PropInfo& prop) {
    // The kind is checked before the declarer, so a property of the wrong kind raises "Invalid
    // property type" even for a foreign object.
    RequireKind(prop, IsOrdKind(prop));
    return Reader(obj, prop).GetOrd(obj);
}

void SetOrdProp(TObject& obj, const PropInfo& prop, std::int64_t value) {
    RequireKind(prop, IsOrdKind(prop));
    const TypeInfo& t = *prop.PropType;
    // For a set, any bit outside MaxValue is refused: with 3 elements MaxValue is 7, so 8 fails.
    // Eight-byte ordinals are not checked. Others must lie in MinValue..MaxValue, so Byte refuses
    // 256.
    bool inRange = t.Kind == tkSet  ? (std::uint64_t(value) & ~std::uint64_t(t.MaxValue)) == 0
                   : t.OrdSize == 8 ? true
                                    : value >= t.MinValue && value <= t.MaxValue;
    // The range is checked before Writer, so an out-of-range value raises ERangeError even for a
    // read-only property.
    if (!inRange)
        throw ERangeError(u"Range check error");
    Writer(obj, prop).SetOrd(obj, value);
}

std::int64_t GetOrdProp(const TObject& obj, StringView name) {
    return GetOrdProp(obj, Require(obj, name));
}
void SetOrdProp(TObject& obj, StringView name, std::int64_t value) {
    SetOrdProp(obj, Require(obj, name), value);
}
// The Int64 forms go through the same ordinal path.
std::int64_t GetInt64Prop(const TObject& obj, StringView name) {
    return GetOrdProp(obj, Require(obj, name));
}
void SetInt64Prop(TObject& obj, StringView name, std::int64_t value) {
    SetOrdProp(obj, Require(obj, name), value);
}

String GetEnumProp(const TObject& obj, StringView name) {
    // A stored value outside the names reads as an empty text (EnumInfo::NameOf).
    const PropInfo& p = Require(obj, name);
    RequireKind(p, p.Kind() == tkEnumeration);
    return GetEnumName(*p.PropType, GetOrdProp(obj, p));
}

void SetEnumProp(TObject& obj, StringView name, StringView value) {
    const PropInfo& p = Require(obj, name);
    RequireKind(p, p.Kind() == tkEnumeration);
    // The name is matched ignoring case, and an unknown name raises before anything is written.
    int v = GetEnumValue(*p.PropType, value);
    if (v < 0)
        throw EPropertyError(u"Invalid property element: %s", {String(value)});
    SetOrdProp(obj, p, v);
}

String GetSetProp(const TObject& obj, StringView name, bool brackets) {
    const PropInfo& p = Require(obj, name);
    RequireKind(p, p.Kind() == tkSet);
    return SetToString(*p.PropType, std::uint64_t(GetOrdProp(obj, p)), brackets);
}

void SetSetProp(TObject& obj, StringView name, StringView value) {
    const PropInfo& p = Require(obj, name);
    RequireKind(p, p.Kind() == tkSet);
    // StringToSet raises for unknown names before SetOrdProp checks the range.
    SetOrdProp(obj, p, std::int64_t(StringToSet(*p.PropType, value)));
}

long double GetFloatProp(const TObject& obj, const PropInfo& prop) {
    RequireKind(prop, prop.Kind() == tkFloat);
    const PropAccessor& a = Reader(obj, prop);
    // A Currency property stores an int64 scaled by 10000: a stored 12345 reads as 1.2345.
    if (IsCurrency(*prop.PropType))
        return (long double)a.GetOrd(obj) / 10000.0L;
    return a.GetFloat(obj);
}

void SetFloatProp(TObject& obj, const PropInfo& prop, long double value) {
    RequireKind(prop, prop.Kind() == tkFloat);
    const PropAccessor& a = Writer(obj, prop);
    if (IsCurrency(*prop.PropType)) {
        // Rounds to the nearest integer in the current rounding mode: 1.23456 becomes 12345.6,
        // then 12346.
        long double scaled = std::nearbyint(value * 10000.0L);
        // The bound stays below the int64 maximum of about 9.22e18, and the negated compare also
        // refuses NaN.
        if (!(std::fabs(scaled) < 9.2e18L))
            throw EOverflow(u"Floating point overflow");
        return a.SetOrd(obj, std::int64_t(scaled));
    }
    a.SetFloat(obj, value);
}

long double GetFloatProp(const TObject& obj, StringView name) {
    return GetFloatProp(obj, Require(obj, name));
}
void SetFloatProp(TObject& obj, StringView name, long double value) {
    SetFloatProp(obj, Require(obj, name), value);
}

String GetStrProp(const TObject& obj, const PropInfo& prop) {
    RequireKind(prop, IsStrKind(prop.Kind()));
    const PropAccessor& a = Reader(obj, prop);
    // ANSI kinds are converted through the type's code page, with 1252 when none is given.
    // SetStrProp converts the other way.
    if (prop.Kind() == tkLString || prop.Kind() == tkString)
        return CodePageToString(a.GetAnsi(obj), prop.PropType->CodePage ? prop.PropType->CodePage : 1252);
    return a.GetStr(obj);
}

void SetStrProp(TObject& obj, const PropInfo& prop, const String& value) {
    RequireKind(prop, IsStrKind(prop.Kind()));
    const PropAccessor& a = Writer(obj, prop);
    if (prop.Kind() == tkLString || prop.Kind() == tkString)
        return a.SetAnsi(obj, StringToCodePage(value, prop.PropType->CodePage ? prop.PropType->CodePage : 1252));
    a.SetStr(obj, value);
}

String GetStrProp(const TObject& obj, StringView name) {
    return GetStrProp(obj, Require(obj, name));
}
void SetStrProp(TObject& obj, StringView name, const String& value) {
    SetStrProp(obj, Require(obj, name), value);
}

TObject* GetObjectProp(const TObject& obj, const PropInfo& prop) {
    RequireKind(prop, prop.Kind() == tkClass);
    return Reader(obj, prop).GetObj(obj);
}

void SetObjectProp(TObject& obj, const PropInfo& prop, TObject* value) {
    RequireKind(prop, prop.Kind() == tkClass);
    // nil is accepted. Any other value's class must be the property's class or descend from it.
    if (value && !value->InheritsFrom(prop.PropType->ClassType))
        throw EPropertyError(u"Invalid property value");
    Writer(obj, prop).SetObj(obj, value);
}

TObject* GetObjectProp(const TObject& obj, StringView name) {
    return GetObjectProp(obj, Require(obj, name));
}
void SetObjectProp(TObject& obj, StringView name, TObject* value) {
    SetObjectProp(obj, Require(obj, name), value);
}

std::any GetMethodProp(const TObject& obj, const PropInfo& prop) {
    RequireKind(prop, prop.Kind() == tkMethod);
    // The handler travels in std::any, and its type is not checked here: the accessor decides.
    return Reader(obj, prop).GetMethod(obj);
}

void SetMethodProp(TObject& obj, const PropInfo& prop, const std::any& handler) {
    RequireKind(prop, prop.Kind() == tkMethod);
    Writer(obj, prop).SetMethod(obj, handler);
}

std::any GetMethodProp(const TObject& obj, StringView name) {
    return GetMethodProp(obj, Require(obj, name));
}
void SetMethodProp(TObject& obj, StringView name, const std::any& handler) {
    SetMethodProp(obj, Require(obj, name), handler);
}

Variant GetPropValue(const TObject& obj, const PropInfo& prop, bool preferStrings) {
    namespace k = valuekind;
    const TypeInfo& t = *prop.PropType;
    // VisitValue picks the lambda for the value category of the descriptor, so each category has
    // its own way to the Variant.
    return VisitValue(t, ValueVisitor{
                             [&](k::Ordinal) -> Variant { // integers and characters
                                 std::int64_t v = GetOrdProp(obj, prop);
                                 // An unsigned 32-bit value stays unsigned, because int would wrap
                                 // values above 2^31-1.
                                 if (t.OrdSize == 4 && !t.OrdSigned)
                                     return Variant(std::uint32_t(v));
                                 // The remaining ordinals of this category fit an int.
                                 return Variant(int(v));
                             },
                             [&](k::Boolean) { return Variant(GetOrdProp(obj, prop) != 0); },
                             [&](k::Enumeration) {
                                 std::int64_t v = GetOrdProp(obj, prop);
                                 // With preferStrings the value comes back as its name, and
                                 // outside the names as an empty text.
                                 return preferStrings ? Variant(GetEnumName(t, v)) : Variant(int(v));
                             },
                             [&](k::Set) {
                                 std::int64_t v = GetOrdProp(obj, prop);
                                 // A set comes back as its names or as its int64 bit mask.
                                 return preferStrings ? Variant(SetToString(t, std::uint64_t(v))) : Variant(v);
                             },
                             [&](k::Int64) {
                                 std::int64_t v = GetOrdProp(obj, prop);
                                 // UInt64 values are reinterpreted back to unsigned, so 2^64-1
                                 // stored as -1 reads correctly.
                                 return t.OrdSigned ? Variant(v) : Variant(std::uint64_t(v));
                             },
                             [&](k::Float) { return Variant(GetFloatProp(obj, prop)); },
                             [&](k::Currency) { return Variant::FromCurrency(Reader(obj, prop).GetOrd(obj)); },
                             [&](k::Date) { return Variant::FromDate(double(GetFloatProp(obj, prop))); },
                             [&](k::Text) { return Variant(GetStrProp(obj, prop)); },
                             [&](k::VariantValue) { return Reader(obj, prop).GetVariant(obj); },
                             [&](k::Object) { return Variant::FromObject(GetObjectProp(obj, prop)); },
                             [&](k::AnyValue) -> Variant {
                                 // Kinds without a category (arrays, records, interfaces and so
                                 // on) cannot be read as a Variant.
                                 throw EPropertyError(u"Invalid property type: %s", {TypeKindName(t.Kind)});
                             },
                         });
}

void SetPropValue(TObject& obj, const PropInfo& prop, const Variant& value) {
    namespace k = valuekind;
    const TypeInfo& t = *prop.PropType;
    // Ordinal values go through VariantToOrd, which also accepts names for enumerations and sets.
    // Currency is written as its raw scaled integer, so it skips SetFloatProp's rounding.
    VisitValue(t, ValueVisitor{
                      [&](k::Ordinal) { SetOrdProp(obj, prop, reflection_detail::VariantToOrd(t, value)); },
                      [&](k::Float) { SetFloatProp(obj, prop, value.AsExtended()); },
                      [&](k::Currency) { Writer(obj, prop).SetOrd(obj, value.AsCurrency()); },
                      [&](k::Date) { SetFloatProp(obj, prop, value.AsDate()); },
                      [&](k::Text) { SetStrProp(obj, prop, value.AsString()); },
                      [&](k::VariantValue) { Writer(obj, prop).SetVariant(obj, value); },
                      [&](k::Object) { SetObjectProp(obj, prop, value.AsObject(t.ClassType)); },
                      [&](k::AnyValue) { throw EPropertyError(u"Invalid property type: %s", {TypeKindName(t.Kind)}); },
                  });
}

Variant GetPropValue(const TObject& obj, StringView name, bool preferStrings) {
    return GetPropValue(obj, Require(obj, name), preferStrings);
}
void SetPropValue(TObject& obj, StringView name, const Variant& value) {
    SetPropValue(obj, Require(obj, name), value);
}

bool IsStoredProp(const TObject& obj, const PropInfo& prop) {
    if (prop.StoredPredicate) {
        // Called only for its checks: a foreign or write-only property raises before the predicate
        // runs. Without a predicate, the constant answers and nothing is checked.
        Reader(obj, prop);
        return prop.StoredPredicate(obj);
    }
    return prop.StoredConst;
}

bool IsDefaultPropValue(const TObject& obj, const PropInfo& prop) {
    if (!prop.Readable())
        return false;
    // An ordinal counts as default only when a default is declared and equals the current value.
    if (IsOrdKind(prop))
        return prop.HasDefault && GetOrdProp(obj, prop) == prop.Default;
    // A text's default is the empty text. Every other kind answers false, so it always counts as
    // non-default.
    if (IsStrKind(prop.Kind()))
        return GetStrProp(obj, prop).empty();
    return false;
}

Variant InvokeMethod(TObject& obj, StringView name, std::span<Variant> args) {
    const MethodInfo* m = obj.ClassType()->FindMethod(name);
    if (!m)
        throw EPropertyError(u"Method %s does not exist", {String(name)});
    // The argument count must match exactly, since no parameter has a default here.
    if (args.size() != m->Params.size())
        throw EArgumentException(u"Method %s takes %d arguments", {m->Name, int(m->Params.size())});
    return m->Invoker->Invoke(obj, args);
}

Variant InvokeClassMethod(TClass cls, StringView name, std::span<Variant> args) {
    const MethodInfo* m = cls->FindMethod(name);
    if (!m)
        throw EPropertyError(u"Method %s does not exist", {String(name)});
    if (args.size() != m->Params.size())
        throw EArgumentException(u"Method %s takes %d arguments", {m->Name, int(m->Params.size())});
    // Checked after the name and the count, so a wrong count is reported first.
    if (!m->Static)
        throw EInvalidOperation(u"Method %s needs an object", {m->Name});
    return m->Invoker->InvokeStatic(args);
}

Variant MethodInvoker::InvokeStatic(std::span<Variant>) const {
    // The base invoker cannot run without an object. An invoker for a static method overrides
    // this.
    throw EInvalidOperation(u"Method needs an object");
}

namespace reflection_detail {

std::int64_t VariantToOrd(const TypeInfo& type, const Variant& v) {
    if (VarIsStr(v)) {
        // bool is excluded because it is recognised by address below. For other enumerations the
        // trimmed name is tried first, then integer text. With {Red, Green}, "green" and "1" both
        // give 1, and "Blue" raises.
        if (type.Kind == tkEnumeration && &type != &TypeInfoFor(TypeTag<bool>{})) {
            String s = v.AsString();
            int e = GetEnumValue(type, Trim(s));
            if (e >= 0)
                return e;
            std::int64_t n;
            if (TryStrToInt64(s, n))
                return n;
            throw EPropertyError(u"Invalid property element: %s", {s});
        }
        if (type.Kind == tkSet) {
            String s = v.AsString();
            std::int64_t n;
            // A set accepts a number in text form or a list of names.
            return TryStrToInt64(s, n) ? n : std::int64_t(StringToSet(type, s));
        }
        if (type.Kind == tkWChar || type.Kind == tkChar) {
            String s = v.AsString();
            // A one-unit text gives its code unit. Texts of other lengths fall through to numeric
            // conversion.
            if (s.size() == 1)
                return s[0];
        }
    }
    // Recognised by address, because bool is also an enumeration: it takes the Variant's boolean
    // conversion instead of the name search.
    if (&type == &TypeInfoFor(TypeTag<bool>{}))
        return v.AsBoolean() ? 1 : 0;
    if (type.Kind == tkInt64 && !type.OrdSigned)
        return std::int64_t(v.AsUInt64());
    std::int64_t n = v.AsInt64();
    // Sets are skipped here because SetOrdProp checks their bits against MaxValue.
    if (type.OrdSize < 8 && type.Kind != tkSet && (n < type.MinValue || n > type.MaxValue))
        throw ERangeError(u"Range check error");
    return n;
}

TObject* CheckedObject(const TypeInfo& type, const Variant& v) {
    return v.AsObject(type.ClassType);
}

void RaiseObjectClass(const TObject& obj, const TypeInfo& type) {
    throw EInvalidCast(u"Invalid class typecast: %s is no %s", {obj.ClassName(), type.Name});
}

void RaiseInterfaceNotSupported() {
    throw EInvalidCast(u"Interface not supported");
}

} // namespace reflection_detail

// ---- Class registry -----------------------------------------------------------------------

namespace {

struct NameLess {
    using is_transparent = void; // names are looked up as views, without a copy
    // CompareText ignores case, so registry names are unique ignoring case. is_transparent lets
    // find take a StringView without building a String.
    bool operator()(StringView a, StringView b) const { return CompareText(a, b) < 0; }
};

struct Registry {
    std::shared_mutex Lock;
    std::map<String, TClass, NameLess> Classes;
    /// Counts the changes of Classes (from 1), so that answers kept elsewhere can tell they are
    /// still current.
    std::atomic<std::uint64_t> Generation{1};

    // The exception classes are present from the start. emplace keeps the first of any two with
    // the same name.
    Registry() {
        for (TClass c : RuntimeExceptionClasses())
            Classes.emplace(c->Name(), c);
    }
};

Registry& TheRegistry() {
    // A function-local static, made on first use with thread-safe initialisation.
    static Registry registry;
    return registry;
}

} // namespace

void RegisterClass(TClass cls) {
    if (!cls)
        return;
    Registry& r = TheRegistry();
    std::unique_lock lock(r.Lock);
    // Registering the same class again changes nothing. Another class under a name already taken,
    // ignoring case, raises.
    auto [it, added] = r.Classes.emplace(cls->Name(), cls);
    if (!added && it->second != cls)
        throw EFilerError(u"A class named %s already exists", {cls->Name()});
    // Raised only when the map changed, so repeated registrations do not make cached answers
    // stale.
    if (added)
        r.Generation.fetch_add(1, std::memory_order_acq_rel);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
    for (TClass c : classes)
        RegisterClass(c);
}

void UnRegisterClass(TClass cls) {
    if (!cls)
        return;
    Registry& r = TheRegistry();
    std::unique_lock lock(r.Lock);
    // Removes only when the name maps to this very class, so unregistering a class that was
    // refused leaves the holder in place.
    auto it = r.Classes.find(cls->Name());
    if (it != r.Classes.end() && it->second == cls) {
        r.Classes.erase(it);
        r.Generation.fetch_add(1, std::memory_order_acq_rel);
    }
}

TClass GetClass(StringView name) {
    Registry& r = TheRegistry();
    // Readers ask for the same few names over and over (every object read from a document):
    // the answers are kept in a small table of each thread's recent names, valid while the
    // registry has not changed since.
    const auto find = [&]() -> TClass {
        std::shared_lock lock(r.Lock);
        auto it = r.Classes.find(name);
        return it == r.Classes.end() ? nullptr : it->second;
    };
    using TName = TRecentText<40>; // tagged with the registry's generation
    // Empty names and names over 40 code units bypass the table and always ask the map.
    if (!TName::Fits(name))
        return find();
    // 128 entries in 64 pairs per thread. The key carries the generation, so after any change old
    // entries no longer match and are computed again. A nullptr answer is kept too. The key
    // compares code units exactly, so "tbutton" and "TButton" take separate entries for the same
    // class.
    thread_local TRecentTable<TName, TClass, 7> recent;
    return recent.Get(TName::TProbe{name, r.Generation.load(std::memory_order_acquire)}, find);
}

TClass FindClass(StringView name) {
    // GetClass answers nullptr for an unknown name, and FindClass turns that into EClassNotFound.
    TClass c = GetClass(name);
    if (!c)
        throw EClassNotFound(u"Class %s not found", {String(name)});
    return c;
}

} // namespace vgl
