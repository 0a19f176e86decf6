/*
 * Calls a named member of the automation object in ParentValue. GetValue and SetValue collect the
 * parameters' values into an argument list and pass it to Call. Call looks up the member's id,
 * reverses the arguments, invokes the member, and turns a failure into EOleSysError with the text
 * that ErrorText builds.
 */
#include "script/engine/script_ole_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

String ErrorText(HRESULT code, const String& member, const TExcepInfo* info) {
    char hex[16];
    // The cast shows a negative HRESULT by its bit pattern, so -1 prints as FFFFFFFF.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<std::uint32_t>(code));
    String text = u"OLE error " + Utf8ToString(hex) + u": " + member + u": " + AutomationErrorText(code);
    if (info) {
        if (!info->Source.empty())
            text += u"\r\nSource        ::  " + info->Source;
        if (!info->Description.empty())
            text += u"\r\nDescription ::  " + info->Description;
        if (!info->HelpFile.empty())
            text += u"\r\nHelp File     ::  " + info->HelpFile;
    }
    return text;
}

} // namespace

TfsOLEHelper::TfsOLEHelper(const String& name) : TfsCustomHelper(name, fvtVariant, String()) {}

void TfsOLEHelper::AddParameter() {
    Add(std::make_unique<TfsParamItem>(String(), fvtVariant, String(), false, false));
}

Variant TfsOLEHelper::GetValue() {
    std::vector<Variant> args(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        args[size_t(i)] = GetParam(i)->GetValue();
    return Call(args, DISPATCH_METHOD);
}

void TfsOLEHelper::SetValue(const Variant& value) {
    // One slot more than the parameters: the value goes last here, and Call's reversal moves it to
    // the front, which is the argument that DISPID_PROPERTYPUT names.
    std::vector<Variant> args(static_cast<size_t>(Count()) + 1);
    for (int i = 0; i < Count(); ++i)
        args[size_t(i)] = GetParam(i)->GetValue();
    args.back() = value;
    // An object value is put by reference; any other value is put by value.
    Call(args, value.VType() == varDispatch ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT);
}

Variant TfsOLEHelper::Call(std::vector<Variant>& args, std::uint16_t kind) {
    // Neither the object nor the arguments are kept past the call, whatever happens in it.
    const TScopeExit release([this] {
        ParentValue = Variant();
        for (int i = 0; i < Count(); ++i)
            GetParam(i)->SetValue(Variant());
    });
    // Only a dispatch Variant without an object is refused here, before the name lookup.
    if (ParentValue.VType() == varDispatch && !ParentValue.AsDispatch())
        throw EOleSysError(u"Cannot call %s: the automation object is nil", {Name});
    const std::shared_ptr<IDispatch> object = ParentValue.AsDispatch();

    std::int32_t dispId = 0;
    if (const HRESULT found = object->GetIDsOfNames(Name, dispId); found < 0)
        throw EOleSysError(ErrorText(found, Name, nullptr));

    // The last argument comes first; a put names its value as the property-put argument.
    std::reverse(args.begin(), args.end());
    const bool put = kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF;
    static const std::int32_t kPutArgument[] = {DISPID_PROPERTYPUT};
    std::span<const std::int32_t> named;
    if (put)
        named = kPutArgument;
    // A put never asks for a result. A read that wants one is invoked as both method and property
    // get, so either kind of member answers.
    const bool wantResult = NeedResult && !put;
    if (wantResult)
        kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    Variant result;
    TExcepInfo info;
    // When no result is wanted the result pointer is null, and Call returns an empty Variant.
    const HRESULT done = object->Invoke(dispId, kind, args, named, wantResult ? &result : nullptr, info);
    if (done < 0)
        throw EOleSysError(ErrorText(done, Name, &info));
    return result;
}

} // namespace vgl
