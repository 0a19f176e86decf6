/*
 * Runs a remoting request against an operation that the program exposes through run-time type
 * information. GetInvokeMethodName sends a message to "RTTIInvoke" when the server cache knows its
 * operation, and MethodAddress maps that name back to RTTIInvoke; any other name goes to the base
 * invoker. RTTIInvoke reads each non-out parameter from the message and turns it into a Variant
 * with ToArgument. It then calls the reflected method and writes the result and the var/out values
 * back through FromArgument. Objects made by reads or returned by the call are gathered in a
 * TCollected and handed to a TROObjectDisposer by a scope guard when RTTIInvoke leaves.
 */
#include "remoting/server/ro_rtti_invoker.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/server/ro_rtti_rodl_reader.h"
#include "remoting/server/ro_rtti_server.h"

namespace vgl {

namespace {

constexpr const char16_t* SErrorReadingParameter = u"Error reading parameter %s: %s";
constexpr const char16_t* SNoValue = u"the request carries no value for it";
constexpr const char16_t* SRTTIInvoke = u"RTTIInvoke";

/// The argument a method receives for a value read from the message.
Variant ToArgument(const TypeInfo& aType, const TROValue& v) {
    namespace k = valuekind;
    // The visitor picks the lambda that matches aType's value kind. For example, a Char whose Ord
    // is 65 becomes the one-character string "A". A kind that reaches AnyValue raises
    // EROUnknownType, named by its type kind.
    return VisitValue(
        aType, ValueVisitor{
                   [&](k::Boolean) { return Variant(v.Ord != 0); },
                   [&](k::Char) { return Variant(String(1, Char(v.Ord))); },
                   [&](k::Ordinal) { return Variant(static_cast<long long>(v.Ord)); },
                   [&](k::Float) { return Variant(static_cast<double>(v.Float)); },
                   [&](k::UnicodeText) { return Variant(v.Text); },
                   [&](k::AnsiText) { return Variant(v.Ansi); },
                   [&](k::VariantValue) { return v.Var; },
                   [&](k::Object) { return Variant::FromObject(v.Object); },
                   [&](k::AnyValue) -> Variant { throw EROUnknownType(STypeNotSupported, {TypeKindName(aType.Kind)}); },
               });
}

/// The value to write for a method's result or var/out argument.
void FromArgument(const TypeInfo& aType, const Variant& arg, TROValue& v) {
    namespace k = valuekind;
    VisitValue(aType, ValueVisitor{
                          [&](k::Char) {
                              String s = arg.AsString();
                              // An empty string writes Ord 0, and only the first character of a
                              // longer string is kept, so "xy" writes 'x'.
                              v.Ord = s.empty() ? 0 : s[0];
                          },
                          [&](k::Ordinal) { v.Ord = arg.IsEmpty() ? 0 : arg.AsInt64(); },
                          [&](k::Float) { v.Float = arg.IsEmpty() ? 0 : arg.AsExtended(); },
                          [&](k::UnicodeText) { v.Text = arg.AsString(); },
                          [&](k::AnsiText) { v.Ansi = arg.AsAnsiString(); },
                          [&](k::VariantValue) { v.Var = arg; },
                          [&](k::Object) { v.Object = arg.AsObject(); },
                          [&](k::AnyValue) { throw EROUnknownType(STypeNotSupported, {TypeKindName(aType.Kind)}); },
                      });
}

/// The empty value an out parameter starts with.
Variant EmptyArgument(const TypeInfo& aType) {
    // A default TROValue passed through ToArgument gives the out parameter a Variant of its
    // declared kind before the call.
    TROValue empty;
    return ToArgument(aType, empty);
}

bool IsObjectType(const TypeInfo* aType) {
    return aType && aType->Kind == tkClass;
}

/// The objects of one call, each once, in the order they were met.
class TCollected {
public:
    // Null pointers and repeats are ignored, so each object reaches the disposer once.
    void Add(TObject* obj) {
        if (obj && std::find(fObjects.begin(), fObjects.end(), obj) == fObjects.end())
            fObjects.push_back(obj);
    }
    /// Takes over the object a read made.
    void Take(TROValue& v) {
        // Only reads that left an owned object are taken, and release moves that ownership from
        // the TROValue into the list.
        if (!v.Owned)
            return;
        // Reserving first means push_back cannot allocate after release, so a failed allocation
        // cannot leave the released object without an owner.
        fObjects.reserve(fObjects.size() + 1);
        fObjects.push_back(v.Owned.release());
    }
    /// Whether Dispose frees `obj`: taken or added, and not kept by the service.
    bool Frees(const TROServiceInstance& aService, const TObject* obj) const {
        // An object that was never added or taken returns false. A listed one returns true unless
        // the service is an IROObjectRetainer that retains it.
        if (!obj || std::find(fObjects.begin(), fObjects.end(), obj) == fObjects.end())
            return false;
        auto* retainer = dynamic_cast<IROObjectRetainer*>(aService.get());
        return !retainer || !retainer->IsRetained(obj);
    }
    void Dispose(const TROServiceInstance& aService) {
        if (fObjects.empty())
            return;
        // The disposer frees the objects in its destructor, when Dispose returns.
        TROObjectDisposer disposer(aService);
        for (TObject* obj : fObjects)
            disposer.Add(obj);
        fObjects.clear();
    }

private:
    std::vector<TObject*> fObjects;
};

} // namespace

// The lookup tries the message's interface name, then "T" plus that name, the same order
// RTTIInvoke uses.
String TRORTTIInvoker::GetInvokeMethodName(const std::shared_ptr<IROMessage>& aMessage) {
    TRTTIServerCache& cache = RTTIServerCache();
    std::vector<String> roles;
    const String service = aMessage->GetInterfaceName();
    const String operation = aMessage->GetMessageName();
    if (cache.FindROServiceMethod(service, operation, roles) ||
        cache.FindROServiceMethod(u"T" + service, operation, roles))
        return SRTTIInvoke;
    return TROInvoker::GetInvokeMethodName(aMessage);
}

TMessageInvokeMethod TRORTTIInvoker::MethodAddress(const String& aName) const {
    if (SameText(aName, SRTTIInvoke))
        return static_cast<TMessageInvokeMethod>(&TRORTTIInvoker::RTTIInvoke);
    return TROInvoker::MethodAddress(aName);
}

void TRORTTIInvoker::RTTIInvoke(const TROServiceInstance& anInstance, const std::shared_ptr<IROMessage>& aMessage,
                                const std::shared_ptr<IROTransport>& aTransport, TROResponseOptions&) {
    auto* message = dynamic_cast<TROMessage*>(aMessage.get());
    if (!message || !anInstance)
        throw EInvalidCast(u"Invalid class typecast");
    const String service = message->GetInterfaceName();
    const String operation = message->GetMessageName();

    TRTTIServerCache& cache = RTTIServerCache();
    std::vector<String> roles;
    const MethodInfo* method = cache.FindROServiceMethod(service, operation, roles);
    if (!method)
        method = cache.FindROServiceMethod(u"T" + service, operation, roles);
    // Without an operation nothing is written, and the request would go back as the answer.
    if (!method)
        throw EROUnknownServiceMethod(operation, service);
    // Roles come from the cache lookup and are checked before any parameter is read.
    CheckRoles(anInstance, roles);

    // The service's attributes are its operations' too: "HeaderParams" among them moves those
    // parameters into the SOAP header, for reading and for the answer alike.
    if (TStringList* attributes = FindServiceAttributeList(service, false); attributes && attributes->Count() > 0) {
        std::vector<String> names, values;
        for (int i = 0; i < attributes->Count(); ++i) {
            names.push_back(attributes->Names(i));
            values.push_back(attributes->ValueFromIndex(i));
        }
        // The attribute list is copied into parallel name and value vectors, so index i of each
        // describes the same attribute.
        message->SetAttributes(aTransport, names, values);
    }

    TCollected collected;
    // The guard is declared before any read, so objects taken by a read that later fails are still
    // freed.
    const TScopeExit dispose([&] { collected.Dispose(anInstance); });

    std::vector<Variant> args(method->Params.size());
    for (size_t i = 0; i < method->Params.size(); ++i) {
        const ParamInfo& p = method->Params[i];
        if (p.Flags & pfOut) {
            // Out parameters are not read from the request.
            args[i] = EmptyArgument(*p.ParamType);
            continue;
        }
        TROValue value;
        RttiReadParameter(*message, p.Name, *p.ParamType, value);
        // The value is taken before the missing-object check below, so the throw cannot leak it.
        collected.Take(value);
        // The operations use their records at once; a missing one is the caller's error.
        if (IsObjectType(p.ParamType) && !value.Object)
            throw EROException(SErrorReadingParameter, {p.Name, String(SNoValue)});
        args[i] = ToArgument(*p.ParamType, value);
    }

    Variant result = method->Invoker->Invoke(*anInstance, args);
    // The result object and any var/out object are added after the call. Add's deduplication keeps
    // an object that is both returned and passed back to a single entry.
    if (IsObjectType(method->ResultType))
        collected.Add(result.AsObject());
    for (size_t i = 0; i < method->Params.size(); ++i) {
        const ParamInfo& p = method->Params[i];
        if ((p.Flags & (pfVar | pfOut)) && IsObjectType(p.ParamType))
            collected.Add(args[i].AsObject());
    }

    // The response is named after the operation plus "Response".
    message->InitializeResponseMessage(aTransport, RODLLibraryName(), service, operation + u"Response");
    // Guards are destroyed in reverse order, so forget runs first, then Finalize and
    // ClearAttributes, and dispose runs last.
    const TScopeExit finish([&] {
        message->Finalize();
        message->ClearAttributes();
    });
    // The objects written are freed once written (dispose above), before the answer is sent:
    // the message may take their binaries' memory rather than copy it.
    bool freed = !IsObjectType(method->ResultType) || collected.Frees(anInstance, result.AsObject());
    for (size_t i = 0; i < method->Params.size() && freed; ++i) {
        const ParamInfo& p = method->Params[i];
        if ((p.Flags & (pfVar | pfOut)) && IsObjectType(p.ParamType) && args[i].AsObject())
            freed = collected.Frees(anInstance, args[i].AsObject());
    }
    TROSerializer& serializer = message->GetSerializer();
    serializer.SetWrittenValuesFreed(freed);
    // Resetting the flag keeps later writes through this serializer from assuming their values are
    // freed.
    const TScopeExit forget([&] { serializer.SetWrittenValuesFreed(false); });
    // A method without a ResultType writes no result element.
    if (method->ResultType) {
        TROValue value;
        FromArgument(*method->ResultType, result, value);
        RttiWriteParameter(*message, OperationResultName(*method), *method->ResultType, value);
    }
    for (size_t i = 0; i < method->Params.size(); ++i) {
        const ParamInfo& p = method->Params[i];
        if (!(p.Flags & (pfVar | pfOut)))
            continue;
        TROValue value;
        FromArgument(*p.ParamType, args[i], value);
        RttiWriteParameter(*message, p.Name, *p.ParamType, value);
    }
}

// ---- TROObjectDisposer --------------------------------------------------------------------

void TROObjectDisposer::Add(TObject* aObject) {
    // Duplicates are skipped. A null pointer is stored like any other entry, and deleting it does
    // nothing.
    if (std::find(fObjects.begin(), fObjects.end(), aObject) == fObjects.end())
        fObjects.push_back(aObject);
}

TROObjectDisposer::~TROObjectDisposer() {
    // With a retainer, objects go from last to first and retained ones are kept. Without one, all
    // are deleted from first to last.
    if (auto* retainer = dynamic_cast<IROObjectRetainer*>(fService.get())) {
        for (auto it = fObjects.rbegin(); it != fObjects.rend(); ++it)
            if (!retainer->IsRetained(*it))
                delete *it;
    } else {
        for (TObject* obj : fObjects)
            delete obj;
    }
}

} // namespace vgl
