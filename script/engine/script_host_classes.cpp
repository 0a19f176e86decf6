#include "script/engine/script_host_classes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "script/engine/script.h"
#include "script/engine/script_events.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_prototype.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_values.h"

namespace vgl {

// ---- Script values and host objects ------------------------------------------------------------

const String& TfsMemberName::Empty() {
    static const String empty;
    return empty;
}

bool TfsMemberName::TextIs(StringView text) const {
    if (StringView(Text()) != text)
        return false;
    FMatched = text.data();
    return true;
}

namespace {

// Whether `obj` is a class item (a class token). A class item has no class table of its own and
// answers TObject's, which rules out at once the objects of every class that has one; the class
// is final, so for the others its exact type says.
bool IsClassItem(const TObject* obj) {
    static const TClass kNoTableOfItsOwn = &TObject::StaticClassInfo();
    return obj && obj->ClassType() == kNoTableOfItsOwn && typeid(*obj) == typeid(TfsClassVariable);
}

} // namespace

bool fsIsClassToken(const Variant& value) {
    if (value.VType() != varObject)
        return false;
    return IsClassItem(value.AsObject());
}

TObject* fsScriptValueToObject(const Variant& value) {
    switch (value.VType()) {
    case varEmpty:
    case varNull:
        return nullptr;
    case varObject: {
        TObject* obj = value.AsObject(); // raises for a freed object
        if (IsClassItem(obj))
            throw Exception(u"A class name is no object: call a constructor first");
        return obj;
    }
    default:
        break;
    }
    if (VarIsOrdinal(value) && value.AsInt64() == 0)
        return nullptr;
    throw Exception(u"Value of type %s is no object", {VarTypeAsText(value.VType())});
}

namespace {

// The object of a member chain's previous link; none for Null and Empty.
TObject* ParentObject(const TfsCustomHelper& helper) {
    return fsScriptValueToObject(helper.ParentValue);
}

// The bytes of a text value, for the guess of what a host call adds.
std::size_t TextBytes(const Variant& value) {
    const String* text = value.TextRef();
    return text ? text->size() * sizeof(Char) : 0;
}

// A call into a host object with the arguments of `call` (and `more`): the object may keep them.
void ChargeHostCall(const TfsCustomVariable& call, const Variant& more = Variant()) {
    std::size_t bytes = fsHostCallBytes + TextBytes(more);
    for (int i = 0; i < call.Count(); ++i)
        bytes += TextBytes(call.GetParam(i)->StoredValue());
    fsChargeHostCall(bytes);
}

} // namespace

void TfsCustomHelper::RaiseNoObject() const {
    throw Exception(u"Cannot reach %s: the object is nil", {Name});
}

// ---- TfsPropertyHelper -----------------------------------------------------------------------

Variant TfsPropertyHelper::GetValue() {
    Variant result = Null();
    if (fsIsClassToken(ParentValue))
        throw Exception(u"Property %s needs an object, not a class", {Name});
    TObject* obj = ParentObject(*this);
    if (IsPublished) {
        if (obj) {
            if (const PropInfo* prop = GetPropInfo(*obj, Name); prop && prop->Readable()) {
                switch (prop->Kind()) {
                case tkInteger:
                case tkEnumeration:
                case tkSet: {
                    // Integer when the value fits, else all 64 bits (a Cardinal above 2^31 among them).
                    const std::int64_t ord = GetOrdProp(*obj, *prop);
                    result =
                        ord >= INT32_MIN && ord <= INT32_MAX ? Variant(int(ord)) : Variant(static_cast<long long>(ord));
                    break;
                }
                case tkClass:
                    result = Variant::FromObject(GetObjectProp(*obj, *prop));
                    break;
                case tkChar:
                case tkWChar:
                    result = Variant(char16_t(GetOrdProp(*obj, *prop)));
                    break;
                case tkFloat:
                    result = Variant(double(GetFloatProp(*obj, *prop)));
                    break;
                case tkString:
                case tkLString:
                case tkWString:
                case tkUString:
                    result = Variant(GetStrProp(*obj, *prop));
                    break;
                case tkVariant:
                    result = GetPropValue(*obj, *prop, false);
                    break;
                case tkInt64:
                    result = Variant(std::int64_t(GetOrdProp(*obj, *prop)));
                    break;
                default:
                    break;
                }
            }
        }
    } else if (OnGetValue) {
        result = OnGetValue(obj, ClassRef, HandlerName());
    } else if (OnGetValueNew) {
        result = OnGetValueNew(obj, ClassRef, HandlerName(), this);
    }
    // A text read from an object is new to the run (a list's Text, say), which may keep it.
    if (obj)
        fsChargeHostCall(fsHostCallBytes + TextBytes(result));
    if (Typ == fvtBool && !result.IsNull() && !result.IsEmpty())
        result = Variant(!(result == Variant(0)));
    return result;
}

void TfsPropertyHelper::SetValue(const Variant& value) {
    if (IsReadOnly)
        return;
    if (fsIsClassToken(ParentValue))
        throw Exception(u"Property %s needs an object, not a class", {Name});
    TObject* obj = ParentObject(*this);
    if (obj)
        ChargeHostCall(*this, value);
    if (fsIsNumberType(Typ))
        fsCheckNumberText(value);
    if (IsPublished) {
        if (!obj)
            throw Exception(u"Property %s cannot be written: no object", {Name});
        const PropInfo* prop = GetPropInfo(*obj, Name);
        if (!prop || !prop->Writable())
            return;
        if (prop->Kind() == tkInteger || prop->Kind() == tkInt64 || prop->Kind() == tkFloat)
            fsCheckNumberText(value);
        switch (prop->Kind()) {
        case tkInteger:
        case tkEnumeration:
        case tkSet:
            if (Typ == fvtBool)
                SetOrdProp(*obj, *prop, value == Variant(true) ? 1 : 0);
            else
                SetOrdProp(*obj, *prop, value.AsInt64()); // the reflection layer checks the range
            break;
        case tkClass:
            SetObjectProp(*obj, *prop, value.AsObject(prop->PropType->ClassType));
            break;
        case tkChar:
        case tkWChar: {
            const String text = value.AsString();
            SetOrdProp(*obj, *prop, text.empty() ? 0 : std::int64_t(text[0]));
            break;
        }
        case tkFloat:
            SetFloatProp(*obj, *prop, value.AsExtended());
            break;
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            SetStrProp(*obj, *prop, value.AsString());
            break;
        case tkVariant:
            SetPropValue(*obj, *prop, value);
            break;
        case tkInt64:
            SetOrdProp(*obj, *prop, value.AsInt64());
            break;
        default:
            break;
        }
    } else if (OnSetValue) {
        OnSetValue(obj, ClassRef, HandlerName(), value);
    } else if (OnSetValueNew) {
        OnSetValueNew(obj, ClassRef, HandlerName(), value, this);
    }
}

const TfsMemberName& TfsPropertyHelper::HandlerName() {
    if (!FHandlerName.Made())
        FHandlerName = TfsMemberName(UppercaseName);
    return FHandlerName;
}

// ---- TfsMethodHelper -------------------------------------------------------------------------

namespace {

// A Variant array 0..count-1 of unassigned elements. An array shared by several Variants is
// copied when one of them is first written, so the helpers of an equal parameter count can all
// start from one array made once per process: most of them are never called.
Variant ArgumentArray(int count) {
    constexpr int kShared = 16;
    static const std::array<Variant, kShared> arrays = [] {
        std::array<Variant, kShared> made;
        for (int i = 0; i < kShared; ++i)
            made[size_t(i)] = VarArrayCreate({0, i}, varVariant);
        return made;
    }();
    return count <= kShared ? arrays[size_t(count - 1)] : VarArrayCreate({0, count - 1}, varVariant);
}

} // namespace

TfsMethodHelper::TfsMethodHelper(const String& syntax, TfsScript* script)
    : TfsCustomHelper(String(), fvtInt, String()), Syntax(syntax) {
    // The text is read once per process; the script is asked the kinds of the types and the
    // values of named defaults, as a reading against it would.
    std::unique_ptr<TfsPrototype> holder;
    const TfsPrototype& proto = fsPrototypeOf(syntax, holder);
    Typ = fsPrototypeResultType(proto, script);
    Name = proto.Name;
    UppercaseName = proto.UppercaseName;
    TypeName = proto.TypeName;
    IsMacro = proto.IsMacro;
    IsReadOnly = true;
    fsAddPrototypeParams(proto, script, *this);
    if (Count() > 0)
        VarArray = ArgumentArray(Count());
}

namespace {

// The object a method is called on, and the class a constructor builds (from a class token).
struct CallTarget {
    TObject* Instance = nullptr;
    TClass ClassType = nullptr;
};

CallTarget MethodTarget(TfsMethodHelper& m) {
    CallTarget t{nullptr, m.ClassRef};
    if (m.ParentValue.VType() == varObject) {
        TObject* obj = m.ParentValue.AsObject(); // raises for a freed object
        if (IsClassItem(obj)) {
            auto* cls = static_cast<TfsClassVariable*>(obj);
            if (m.Typ != fvtConstructor)
                throw Exception(u"%s needs an object, not the class %s", {m.Name, cls->Name});
            t.ClassType = cls->ClassRef();
            return t;
        }
        t.Instance = obj;
    } else {
        t.Instance = fsScriptValueToObject(m.ParentValue);
    }
    // A member of a class (ClassRef set) called on no object would reach a handler that expects
    // one; global functions (no ClassRef) take none.
    if (!t.Instance && m.ClassRef && m.Typ != fvtConstructor)
        throw Exception(u"%s cannot be called without an object", {m.Name});
    return t;
}

} // namespace

Variant TfsMethodHelper::GetValue() {
    // A host or built-in call may take long: a run whose time is up ends before it starts.
    fsCheckRunTime();
    // The host reads a number parameter as the runtime does: a text that the script's reading of
    // numbers refuses is refused here.
    for (int i = 0; i < Count(); ++i)
        if (fsIsNumberType(GetParam(i)->Typ))
            fsCheckNumberText(GetParam(i)->StoredValue());
    CallTarget target = MethodTarget(*this);
    const TfsMemberName& name = CallName();
    if (target.Instance)
        ChargeHostCall(*this);
    Variant result;
    if (OnCall) {
        for (int i = 0; i < Count(); ++i)
            VarArrayPut(VarArray, GetParam(i)->GetValue(), {i});
        try {
            result = OnCall(target.Instance, target.ClassType, name, VarArray);
        } catch (...) {
            for (int i = 0; i < Count(); ++i)
                VarArrayPut(VarArray, Null(), {i});
            throw;
        }
        for (int i = 0; i < Count(); ++i) {
            if (GetParam(i)->IsVarParam)
                GetParam(i)->SetValue(VarArrayGet(VarArray, {i}));
            VarArrayPut(VarArray, Null(), {i});
        }
    } else if (OnCallNew) {
        result = OnCallNew(target.Instance, target.ClassType, name, this);
    } else if (Typ == fvtConstructor && target.ClassType) {
        // No handler: build the class itself, a component under the owner given as argument.
        TComponent* owner = nullptr;
        if (Count() > 0)
            owner = dynamic_cast<TComponent*>(fsScriptValueToObject(GetParam(0)->GetValue()));
        if (owner && target.ClassType->InheritsFrom(&TComponent::StaticClassInfo())) {
            result = Variant::FromObject(&target.ClassType->CreateComponent(*owner));
        } else if (Prog) {
            // The outermost script keeps it, where Free from any script below finds it, and it
            // outlives a routine's or an expression's own script.
            TfsScript* keeper = Prog;
            while (keeper->Parent)
                keeper = keeper->Parent;
            result = Variant::FromObject(keeper->AdoptObject(target.ClassType->Create()));
        } else {
            throw Exception(u"%s: no script to hold the new object", {Name});
        }
    } else {
        result = Variant(0);
    }
    if (Typ == fvtConstructor && target.ClassType && !result.IsNull() && !result.IsEmpty()) {
        // A constructor hands out an object of the named class, which counts toward the run's
        // memory with what it holds from the start. A component is the script's to free,
        // whatever owner or parent holds it.
        TObject* made = result.AsObject(target.ClassType);
        if (Prog && made && made->InheritsFrom(&TComponent::StaticClassInfo()))
            Prog->NoteMadeObject(made);
        fsChargeMemory(fsObjectHeldBytes(made));
    } else if (target.Instance) {
        fsChargeHostCall(TextBytes(result));
    }
    return result;
}

void TfsMethodHelper::SetValue(const Variant& value) {
    if (!IndexMethod)
        return;
    CallTarget target = MethodTarget(*this);
    const TfsMemberName& name = WriteName();
    if (target.Instance)
        ChargeHostCall(*this, value);
    if (OnCall) {
        Variant args = VarArrayCreate({0, Count()}, varVariant);
        for (int i = 0; i < Count(); ++i)
            VarArrayPut(args, GetParam(i)->GetValue(), {i});
        VarArrayPut(args, value, {Count()});
        OnCall(target.Instance, target.ClassType, name, args);
    } else if (OnCallNew) {
        SetValueArg = value;
        try {
            OnCallNew(target.Instance, target.ClassType, name, this);
        } catch (...) {
            SetValueArg = Null();
            throw;
        }
        SetValueArg = Null();
    }
}

const TfsMemberName& TfsMethodHelper::CallName() {
    if (!FCallName.Made()) {
        if (IndexMethod) {
            FGetText = UppercaseName + u".GET";
            FCallName = TfsMemberName(FGetText);
        } else {
            FCallName = TfsMemberName(UppercaseName);
        }
    }
    return FCallName;
}

const TfsMemberName& TfsMethodHelper::WriteName() {
    if (!FWriteName.Made()) {
        FSetText = UppercaseName + u".SET";
        FWriteName = TfsMemberName(FSetText);
    }
    return FWriteName;
}

Variant TfsMethodHelper::GetVParam(int index) {
    if (index == Count())
        return SetValueArg;
    return GetParam(index)->StoredValue(); // what a parameter's GetValue gives
}

void TfsMethodHelper::SetVParam(int index, const Variant& value) {
    GetParam(index)->SetValue(value);
}

// ---- Component, event, array and string helpers ------------------------------------------------

Variant TfsComponentHelper::GetValue() {
    auto* owner = dynamic_cast<TComponent*>(ParentObject(*this));
    TComponent* found = owner ? owner->FindComponent(Name) : nullptr;
    if (!found)
        throw Exception(Format(fsScriptMessages().SComponentNotFound, {Name}));
    return Variant::FromObject(found);
}

void TfsComponentHelper::SetValue(const Variant&) {
    throw Exception(Format(fsScriptMessages().SComponentFieldAssign, {Name}));
}

void TfsEventHelper::SetValue(const Variant& value) {
    if (fsIsClassToken(ParentValue))
        throw Exception(u"Event %s needs an object, not a class", {Name});
    TObject* obj = ParentObject(*this);
    if (!obj)
        throw Exception(u"Event %s cannot be set: no object", {Name});
    const PropInfo* prop = GetPropInfo(*obj, Name);
    if (!prop || prop->Kind() != tkMethod || !prop->Writable())
        throw Exception(u"%s has no event %s", {obj->ClassName(), Name});
    const String text = VarToStr(value);
    if (text == u"0") {
        SetMethodProp(*obj, *prop, std::any());
        return;
    }
    auto* proc = Prog ? dynamic_cast<TfsProcVariable*>(Prog->Find(text)) : nullptr;
    if (!proc)
        throw Exception(fsScriptMessages().SEventError);
    if (!Event || !Event->InheritsFrom(&TfsCustomEvent::StaticClassInfo()))
        throw Exception(u"Event %s has no adapter class", {Name});
    std::unique_ptr<TObject> made = Event->Create();
    // Every assignment makes an adapter that lives as long as the script's items: the run's
    // memory counts it.
    fsChargeMemory(fsObjectHeapBytes(made.get()));
    auto& adapter = static_cast<TfsCustomEvent&>(*made);
    const std::type_info* served = adapter.Signature();
    if (!served || !prop->PropType->Signature || *served != *prop->PropType->Signature)
        throw Exception(u"Event %s of %s is no %s event", {Name, obj->ClassName(), ClassNameOf(Event)});
    adapter.Bind(*obj, *prop, *proc);
    SetMethodProp(*obj, *prop, adapter.GetMethod());
    // The outermost script owns the adapter: it frees it with its items, and a routine's own
    // script or an expression's child script may go before the host fires the event.
    TfsScript* keeper = Prog;
    while (keeper->Parent)
        keeper = keeper->Parent;
    keeper->Add(String(), std::move(made));
}

TfsArrayHelper::TfsArrayHelper(const String& name, int dimCount, TfsVarType typ, const String& typeName)
    : TfsCustomHelper(name, typ, typeName) {
    if (dimCount == -1) {
        Add(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
        Add(std::make_unique<TfsParamItem>(u"", fvtInt, u"", true, false));
        Add(std::make_unique<TfsParamItem>(u"", fvtInt, u"", true, false));
    } else {
        for (int i = 0; i < dimCount; ++i)
            Add(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
    }
}

namespace {

Variant* HeldArray(TfsCustomVariable* holder) {
    if (!holder)
        throw Exception(u"No array to index");
    Variant* array = holder->PValue();
    if (!array->IsArray()) {
        // A variable that computes its value (or a parameter) has the array in its value only.
        throw Exception(u"Array type required");
    }
    return array;
}

} // namespace

int TfsArrayHelper::ElementIndexes(const Variant& array, const Variant* const* indexes, int count, int* out) const {
    const int dims = VarArrayDimCount(array);
    if (dims > 3)
        throw Exception(u"Array of more than 3 dimensions");
    if (dims > Count() || (count >= 0 && count != dims))
        throw Exception(u"Array of %d dimensions needs %d indexes", {dims, dims});
    for (int d = 0; d < dims; ++d) {
        const Variant& v = *indexes[d];
        if (v.IsNull() || v.IsEmpty())
            throw Exception(u"Array of %d dimensions needs %d indexes", {dims, dims});
        if (v.VType() != varInteger)
            fsCheckNumberText(v);
        out[d] = v.VType() == varInteger ? int(v.AsInt64()) : v.AsInteger();
        const int low = VarArrayLowBound(array, d + 1), high = VarArrayHighBound(array, d + 1);
        if (out[d] < low || out[d] > high)
            throw Exception(u"Array index %d out of bounds (%d..%d)", {out[d], low, high});
    }
    return dims;
}

Variant TfsArrayHelper::ElementOf(TfsCustomVariable* holder, const Variant* const* indexes, int count) {
    const Variant* array = HeldArray(holder);
    int at[3];
    const int dims = ElementIndexes(*array, indexes, count, at);
    return VarArrayGet(*array, std::span<const int>(at, size_t(dims)));
}

void TfsArrayHelper::SetElementOf(TfsCustomVariable* holder, const Variant* const* indexes, int count,
                                  const Variant& value) {
    Variant* array = HeldArray(holder);
    int at[3];
    const int dims = ElementIndexes(*array, indexes, count, at);
    // An array of numbers converts what it takes as the runtime reads it.
    if (fsIsNumberVarType(TVarType(array->VType() & varTypeMask)))
        fsCheckNumberText(value);
    VarArrayPut(*array, value, std::span<const int>(at, size_t(dims)));
}

namespace {

// The parameters' values of a helper as index values (a helper has at most three).
struct ParamIndexes {
    explicit ParamIndexes(TfsCustomVariable& h) {
        const int n = std::min(h.Count(), 3);
        for (int d = 0; d < n; ++d)
            Refs[d] = h.GetParam(d)->PValue();
    }
    const Variant* Refs[3] = {};
};

} // namespace

Variant TfsArrayHelper::GetValue() {
    const ParamIndexes indexes(*this);
    return ElementOf(ParentRef, indexes.Refs, IndexCount);
}

void TfsArrayHelper::SetValue(const Variant& value) {
    const ParamIndexes indexes(*this);
    SetElementOf(ParentRef, indexes.Refs, IndexCount, value);
}

TfsStringHelper::TfsStringHelper() : TfsCustomHelper(u"__StringHelper", fvtChar, String()) {
    Add(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
}

Variant TfsStringHelper::GetValue() {
    // A text value is read where it is; any other value is converted first.
    String converted;
    const String* text = ParentValue.TextRef();
    if (!text) {
        converted = ParentValue.AsString();
        text = &converted;
    }
    return fsCharValue((*text)[fsStringPosition(GetParam(0)->GetValue(), text->size())]);
}

void TfsStringHelper::SetValue(const Variant& value) {
    String text = ParentValue.AsString();
    const size_t i = fsStringPosition(GetParam(0)->GetValue(), text.size());
    const String ch = value.AsString();
    if (ch.empty())
        throw Exception(u"Cannot assign an empty text to a character");
    text[i] = ch[0];
    if (ParentRef)
        ParentRef->SetValue(text);
}

TfsMethodHelper::TfsMethodHelper(const TfsMethodHelper& model)
    : TfsCustomHelper(model.Name, model.Typ, model.TypeName), Category(model.Category), ClassRef(model.ClassRef),
      Description(model.Description), IndexMethod(model.IndexMethod), OnCall(model.OnCall), OnCallNew(model.OnCallNew),
      Syntax(model.Syntax) {
    UppercaseName = model.UppercaseName;
    IsMacro = model.IsMacro;
    IsReadOnly = model.IsReadOnly;
    for (int i = 0; i < model.Count(); ++i) {
        const TfsParamItem* p = model.GetParam(i);
        auto copy = std::make_unique<TfsParamItem>(p->Name, p->Typ, p->TypeName, p->IsOptional, p->IsVarParam);
        copy->DefValue = p->DefValue;
        copy->UppercaseName = p->UppercaseName;
        Add(std::move(copy));
    }
    if (Count() > 0)
        VarArray = ArgumentArray(Count());
}

// ---- TfsClassVariable ------------------------------------------------------------------------

TfsClassVariable::TfsClassVariable(TClass aClass, const String& ancestor)
    : TfsCustomVariable(ClassNameOf(aClass), fvtClass, ClassNameOf(aClass)), FAncestor(ancestor), FClassRef(aClass) {
    Add(std::make_unique<TfsParamItem>(u"", fvtVariant, u"", true, false));
    if (!aClass)
        FPublishedMade.store(true, std::memory_order_relaxed);
}

namespace {

// Taken by a thread that makes a class item's published members; each item makes them once.
std::mutex& PublishedMembersLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void TfsClassVariable::MakePublishedMembers() const {
    std::lock_guard guard(PublishedMembersLock());
    if (FPublishedMade.load(std::memory_order_relaxed))
        return;
    // The class's property table is complete once the class is in use and never changes after.
    const auto properties = FClassRef->SortedProperties();
    TfsItemList published;
    published.Reserve(int(properties.size()) + FMembers.Count());
    for (const PropInfo* prop : properties) {
        TfsVarType typ;
        const String* typeName = &prop->PropType->Name;
        switch (prop->Kind()) {
        case tkChar:
        case tkWChar:
            typ = fvtChar;
            break;
        case tkEnumeration:
            typ = (AnsiSameText(*typeName, u"Boolean") || AnsiSameText(*typeName, u"bool")) ? fvtBool : fvtEnum;
            break;
        case tkFloat:
            typ = fvtFloat;
            break;
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            typ = fvtString;
            break;
        case tkSet:
            typ = fvtEnum;
            break;
        case tkClass:
            typ = fvtClass;
            typeName = &ClassNameOf(prop->PropType->ClassType);
            break;
        case tkVariant:
            typ = fvtVariant;
            break;
        case tkInt64:
            typ = fvtInt64;
            break;
        case tkMethod:
        case tkUnknown:
            continue;
        default:
            typ = fvtInt;
            break;
        }
        auto p = std::make_unique<TfsPropertyHelper>(prop->Name, typ, *typeName);
        p->IsPublished = true;
        p->IsReadOnly = !prop->Writable();
        p->ClassRef = FClassRef; // as AddMember does
        p->NeedsObject = true;
        published.Add(std::move(p));
    }
    FMembers.Prepend(published);
    FPublishedMade.store(true, std::memory_order_release);
}

Variant TfsClassVariable::GetValue() {
    TfsParamItem* cast = GetParam(0);
    Variant arg = cast->GetValue();
    cast->SetValue(Null());
    if (!arg.IsNull() && !arg.IsEmpty())
        return arg;
    return Variant::FromObject(this);
}

TfsPropertyHelper* TfsClassVariable::AddProperty(const String& name, const String& typ, TfsGetValueEvent getEvent,
                                                 TfsSetValueEvent setEvent) {
    auto p = std::make_unique<TfsPropertyHelper>(name, fsTypeOfName(typ, Program), typ);
    p->OnGetValue = std::move(getEvent);
    p->OnSetValue = std::move(setEvent);
    p->IsReadOnly = !p->OnSetValue;
    return static_cast<TfsPropertyHelper*>(AddMember(std::move(p)));
}

TfsPropertyHelper* TfsClassVariable::AddPropertyEx(const String& name, const String& typ, TfsGetValueNewEvent getEvent,
                                                   TfsSetValueNewEvent setEvent) {
    auto p = std::make_unique<TfsPropertyHelper>(name, fsTypeOfName(typ, Program), typ);
    p->OnGetValueNew = std::move(getEvent);
    p->OnSetValueNew = std::move(setEvent);
    p->IsReadOnly = !p->OnSetValueNew;
    return static_cast<TfsPropertyHelper*>(AddMember(std::move(p)));
}

namespace {

// "constructor Create(...)" → "function Create(...): Constructor".
String ConstructorSyntax(const String& syntax) {
    String s = Trim(syntax);
    size_t i = 0;
    while (i < s.size() && s[i] != u' ' && s[i] != u'\t' && s[i] != u'(')
        ++i;
    s = u"function" + s.substr(i);
    while (!s.empty() && (s.back() == u';' || s.back() == u' '))
        s.pop_back();
    return s + u": Constructor";
}

String IndexSyntax(const String& name, const String& params, const String& typ) {
    std::unique_ptr<TfsCommaList> holder;
    const std::vector<String>& types = fsCommaListOf(params, holder).Items;
    String list;
    for (size_t i = 0; i < types.size(); ++i) {
        if (i > 0)
            list += u"; ";
        list += u"p" + IntToStr(int(i)) + u": " + types[i];
    }
    return u"function " + name + u"(" + list + u"): " + typ;
}

} // namespace

TfsMethodHelper* TfsClassVariable::AddConstructor(const String& syntax, TfsCallMethodEvent callEvent) {
    return AddMethod(ConstructorSyntax(syntax), std::move(callEvent));
}

TfsMethodHelper* TfsClassVariable::AddConstructor(const String& syntax, TfsCallMethodNewEvent callEvent) {
    return AddMethod(ConstructorSyntax(syntax), std::move(callEvent));
}

TfsMethodHelper* TfsClassVariable::AddIndexProperty(const String& name, const String& params, const String& typ,
                                                    TfsCallMethodEvent callEvent, bool readOnly) {
    TfsMethodHelper* m = AddMethod(IndexSyntax(name, params, typ), std::move(callEvent));
    m->IndexMethod = true;
    m->IsReadOnly = readOnly;
    return m;
}

TfsMethodHelper* TfsClassVariable::AddIndexProperty(const String& name, const String& params, const String& typ,
                                                    TfsCallMethodNewEvent callEvent, bool readOnly) {
    TfsMethodHelper* m = AddMethod(IndexSyntax(name, params, typ), std::move(callEvent));
    m->IndexMethod = true;
    m->IsReadOnly = readOnly;
    return m;
}

TfsMethodHelper* TfsClassVariable::AddDefaultProperty(const String& name, const String& params, const String& typ,
                                                      TfsCallMethodEvent callEvent, bool readOnly) {
    FDefProperty = AddIndexProperty(name, params, typ, std::move(callEvent), readOnly);
    return static_cast<TfsMethodHelper*>(FDefProperty);
}

TfsMethodHelper* TfsClassVariable::AddDefaultProperty(const String& name, const String& params, const String& typ,
                                                      TfsCallMethodNewEvent callEvent, bool readOnly) {
    FDefProperty = AddIndexProperty(name, params, typ, std::move(callEvent), readOnly);
    return static_cast<TfsMethodHelper*>(FDefProperty);
}

TfsEventHelper* TfsClassVariable::AddEvent(const String& name, TClass eventClass) {
    auto e = std::make_unique<TfsEventHelper>(name, eventClass);
    e->ClassRef = FClassRef;
    return static_cast<TfsEventHelper*>(AddMember(std::move(e)));
}

TfsComponentHelper* TfsClassVariable::AddComponent(TComponent* c) {
    if (!c)
        throw EArgumentException(u"AddComponent: no component");
    if (TfsCustomHelper* existing = Find(c->Name(), true))
        return dynamic_cast<TfsComponentHelper*>(existing);
    return static_cast<TfsComponentHelper*>(AddMember(std::make_unique<TfsComponentHelper>(c->Name(), c->ClassName())));
}

TfsCustomHelper* TfsClassVariable::GetMembers(int index) const {
    MakePublished();
    return static_cast<TfsCustomHelper*>(FMembers.Items(index));
}

TfsCustomHelper* TfsClassVariable::AddMember(std::unique_ptr<TfsCustomHelper> member) {
    member->NeedsObject = member->Typ != fvtConstructor;
    if (auto* m = dynamic_cast<TfsMethodHelper*>(member.get()))
        m->ClassRef = FClassRef;
    else if (auto* p = dynamic_cast<TfsPropertyHelper*>(member.get()))
        p->ClassRef = FClassRef;
    return static_cast<TfsCustomHelper*>(FMembers.Add(std::move(member)));
}

TfsMethodHelper* TfsClassVariable::AddMethod(const String& syntax, TfsCallMethodEvent callEvent) {
    auto m = std::make_unique<TfsMethodHelper>(syntax, Program);
    m->OnCall = std::move(callEvent);
    return static_cast<TfsMethodHelper*>(AddMember(std::move(m)));
}

TfsMethodHelper* TfsClassVariable::AddMethod(const String& syntax, TfsCallMethodNewEvent callEvent) {
    auto m = std::make_unique<TfsMethodHelper>(syntax, Program);
    m->OnCallNew = std::move(callEvent);
    return static_cast<TfsMethodHelper*>(AddMember(std::move(m)));
}

TfsCustomHelper* TfsClassVariable::FindOwn(StringView name) const {
    MakePublished();
    for (int i = 0; i < FMembers.Count(); ++i) {
        TfsCustomHelper* m = GetMembers(i);
        if (AnsiSameText(m->Name, name))
            return m;
    }
    return nullptr;
}

TfsCustomHelper* TfsClassVariable::Find(StringView name, bool includeComponentHelper) const {
    // Walk the ancestor chain without recursion; a chain that names a class already searched
    // (a class registered as its own ancestor, or a cycle) ends the search.
    std::vector<const TfsClassVariable*> searched;
    TfsCustomHelper* result = nullptr;
    for (const TfsClassVariable* cls = this; cls;) {
        searched.push_back(cls);
        result = cls->FindOwn(name);
        if (result || !cls->Program)
            break;
        const TfsClassVariable* ancestor = cls->Program->FindClass(cls->FAncestor);
        if (!ancestor || std::find(searched.begin(), searched.end(), ancestor) != searched.end())
            break;
        cls = ancestor;
    }
    if (result && !includeComponentHelper && dynamic_cast<TfsComponentHelper*>(result))
        return nullptr;
    return result;
}

} // namespace vgl
