// The report's script and expressions: the names PrepareScript registers, the report functions
// (Get, Set, IIF, the aggregates and the user functions), the direct value lookup behind Calc and
// the compiled expressions of the expression cache.

#include "report/model/report.h"

#include <typeinfo>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/expression_cache.h"
#include "report/model/picture_view.h"
#include "report/model/report_datasets.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "script/engine/script.h"
#include "script/engine/script_limits.h"

namespace vgl {

namespace {

String ResourceText(const String& name) {
    return frxResourcesInstance().Get(name);
}

// The message of a floating-point division by zero in a script (EZeroDivide).
constexpr const char16_t* kFloatDivisionByZero = u"Floating point division by zero";

// Functions added by AddFunction carry this origin, so that preparing the script keeps them and
// an inheriting report can find them.
const char kUserFunctionOrigin = 0;

TfrxComponent* ComponentOf(const Variant& value) {
    if (value.VType() != varObject)
        return nullptr;
    return dynamic_cast<TfrxComponent*>(value.AsObject());
}

/// What the script's Get gives for `name`: its direct value, an aggregate call's value, else the
/// name itself (IgnoreExprError) or Null with "Unknown variable" in the report's errors.
Variant ReportGet(TfrxReport& report, const String& name) {
    Variant value;
    if (report.GetDirectValue(name, value))
        return value;
    const String head = UpperCase(Trim(name.substr(0, name.find(u'('))));
    if (name.find(u'(') != String::npos &&
        (head == u"SUM" || head == u"MIN" || head == u"MAX" || head == u"AVG" || head == u"COUNT"))
        return report.Calc(name);
    if (report.EngineOptions()->IgnoreExprError())
        return Variant(name);
    report.Errors().Add(ResourceText(u"clUnknownVar") + u" " + name);
    return Null();
}

/// The functions a report's script gets when it is prepared (PrepareScript).
struct TReportFunction {
    const char16_t* Name;
    const char16_t* Syntax;
};
constexpr TReportFunction kReportFunctions[] = {
    {u"Get", u"function Get(Name: String): Variant"},
    {u"Set", u"procedure Set(Name: String; Value: Variant)"},
    {u"IIF", u"macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant"},
    {u"SUM", u"macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"},
    {u"AVG", u"macrofunction AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"},
    {u"MIN", u"macrofunction MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"},
    {u"MAX", u"macrofunction MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"},
    {u"COUNT", u"macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant"},
};

/// The report function an expression's compile error says is undeclared ("Undeclared identifier:
/// 'Get'"): one of kReportFunctions. Empty for any other error.
String MissingReportFunction(const String& error) {
    for (const TReportFunction& function : kReportFunctions) {
        const String undeclared = fsScriptMessages().SIdUndeclared + u"'" + function.Name + u"'";
        if (error.size() >= undeclared.size() &&
            SameText(StringView(error).substr(error.size() - undeclared.size()), undeclared))
            return function.Name;
    }
    return String();
}

/// Where a name's first quote is and whether a dot comes right before it (Alias."Field"): read in
/// one pass, since every expression's name is asked both.
struct TNameQuotes {
    std::size_t FieldMark = String::npos; // the dot of the first `."`
    bool Quoted = false;
};

TNameQuotes ReadQuotes(StringView name) {
    TNameQuotes quotes;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == u'"') {
            quotes.Quoted = true;
            if (i > 0 && name[i - 1] == u'.') {
                quotes.FieldMark = i - 1;
                break;
            }
        }
    return quotes;
}

} // namespace

// ---- Script -----------------------------------------------------------------------------------

bool TfrxReport::PrepareScript(TfrxReport* activeReport) {
    if (!activeReport)
        activeReport = this;
    if (!FParentScriptSaved) {
        FSaveParentScript = FScript->Parent;
        FParentScriptSaved = true;
    }
    if (FParentReportObject && !PrepareParentScript(activeReport))
        return false;
    const TfsOwnerTag adder = fsOwnerTag(activeReport);
    // The variables may be freed below; they are looked up again at the end.
    FLocalValue = nullptr;
    FSelfValue = nullptr;
    FExpressionCache->Clear();
    FExpressionCache->SetScriptLanguage(FScriptLanguage);
    FExpressionCache->SetCaseSensitive(FCaseSensitiveExpressions);
    FEngine->NotifyList().clear();
    FScript->ClearItems(adder);
    FScript->AddedBy = adder;
    FScript->MainProg = true;
    // The template's procedures and names are seen through the parent.
    FScript->Parent = FParentReportObject ? FParentReportObject->FScript.get() : FSaveParentScript;

    for (TfrxComponent* own : AllObjects()) {
        TfrxComponent* object = own;
        if (activeReport != this)
            if (TfrxComponent* same = activeReport->TfrxComponent::FindObject(own->Name());
                same && same->Name() == own->Name())
                object = same;
        object->SetIsDesigning(false);
        {
            // The running report lends this report's script to the object for the call.
            if (activeReport != this)
                std::swap(activeReport->FScript, FScript);
            const TScopeExit giveBack([&] {
                if (activeReport != this)
                    std::swap(activeReport->FScript, FScript);
            });
            object->BeforeStartReport();
        }
        if (auto* picture = dynamic_cast<TfrxPictureView*>(object))
            picture->SetPictureChanged(true);
        // An object of this report's template is registered by the template's script (the
        // running report's object of its name, which carries the inherited mark there too).
        if (!own->IsAncestor() && !object->Name().empty())
            FScript->AddObject(object->Name(), object);
    }

    PublishServiceNames(activeReport);
    FScript->AddVariable(u"Value", u"Variant", Null());
    FScript->AddVariable(u"Self", u"TfrxView", Variant::FromObject(nullptr));
    const auto call = [this](TObject*, TClass, const String& methodName, TfsMethodHelper* caller) {
        return CallReportFunction(methodName, caller);
    };
    for (const TReportFunction& function : kReportFunctions)
        FScript->AddMethod(function.Syntax, TfsCallMethodNewEvent(call));

    // Expressions that only name a value in angle brackets reach Get without a script run.
    FExpressionCache->SetDirectGet(FScript->FindLocal(u"Get"),
                                   [this](const String& name) { return ReportGet(*this, name); });
    FLocalValue = FScript->FindLocal(u"Value");
    FSelfValue = FScript->FindLocal(u"Self");
    FScript->SetLines(FScriptText);
    FScript->SyntaxType = FScriptLanguage;
    FIsScriptObjectsAdded = true;
    return true;
}

bool TfrxReport::PrepareParentScript(TfrxReport* activeReport) {
    TfrxReport& parent = *FParentReportObject;
    TfsScript& parentScript = *parent.FScript;
    // The user functions go to the template's script (calls still come to this report), in
    // place of those handed before.
    const TfsOwnerTag userFunctions = fsOwnerTag(&kUserFunctionOrigin);
    parentScript.RemoveItems(userFunctions);
    {
        const TfsOwnerTag saved = parentScript.AddedBy;
        parentScript.AddedBy = userFunctions;
        const TScopeExit restore([&] { parentScript.AddedBy = saved; });
        for (int i = 0; i < FScript->Count(); ++i)
            if (auto* function = dynamic_cast<TfsMethodHelper*>(FScript->GetItem(i));
                function && function->AddedBy == userFunctions)
                parentScript.AddMethod(function->Syntax, function->OnCall, function->Category, function->Description);
    }
    if (!parent.PrepareScript(activeReport)) {
        FErrors.AddStrings(parent.Errors());
        parent.Errors().Clear();
        return false;
    }
    String message;
    try {
        if (parentScript.Compile())
            return true;
        message = parentScript.ErrorMsg;
    } catch (const EfsScriptLimit&) {
        throw;
    } catch (const Exception& e) {
        message = e.Message();
    }
    FErrors.Add(Format(ResourceText(u"clScrError"),
                       {u"Parent report: " + FParentReport + u" Line: " + parentScript.ErrorPos, message}));
    return false;
}

Variant TfrxReport::CallReportFunction(const String& methodName, TfsMethodHelper* caller) {
    if (methodName == u"GET")
        return ReportGet(*this, caller->GetVParam(0).AsString());
    if (methodName == u"SET") {
        FVariables.SetVariable(caller->GetVParam(0).AsString(), caller->GetVParam(1));
        return Variant();
    }
    if (methodName == u"IIF")
        return CallIIF(caller);
    return CallAggregate(methodName, caller);
}

Variant TfrxReport::CallIIF(TfsMethodHelper* caller) {
    // The arguments come as their source texts.
    Variant result;
    try {
        if (Calc(caller->GetVParam(0).AsString()) == Variant(true))
            result = Calc(caller->GetVParam(1).AsString());
        else
            result = Calc(caller->GetVParam(2).AsString());
    } catch (const EfsScriptLimit&) {
        throw; // an endless condition must end the run, not give a wrong value
    } catch (const EAbort&) {
        throw;
    } catch (const Exception&) {
        // An expression error gives no value; a terminated run stops here.
        if (FTerminated)
            throw;
    }
    return result;
}

Variant TfrxReport::CallAggregate(const String& methodName, TfsMethodHelper* caller) {
    // Inside a named program the expression would otherwise be compiled for that program.
    FScript->ClearProgName();
    const bool count = methodName == u"COUNT";
    const int bandIndex = count ? 0 : 1;
    const String expression = count ? String() : caller->GetVParam(0).AsString();
    const String bandText = caller->GetVParam(bandIndex).AsString();
    const String flagsText = caller->GetVParam(bandIndex + 1).AsString();
    if (!count && Trim(bandText).empty() && dynamic_cast<IfrxAggregateObject*>(SelfValue()))
        return FEngine->GetAggregateValue(methodName, String(), ComponentOf(Calc(expression)), 0);
    const Variant band = Trim(bandText).empty() ? Variant(0) : Calc(bandText);
    const Variant flags = Trim(flagsText).empty() ? Variant(0) : Calc(flagsText);
    return FEngine->GetAggregateValue(methodName, expression, ComponentOf(band), flags.AsInteger());
}

void TfrxReport::AddFunction(const String& funcName, const String& category, const String& description) {
    const TfsOwnerTag saved = FScript->AddedBy;
    FScript->AddedBy = fsOwnerTag(&kUserFunctionOrigin);
    const TScopeExit restore([&] { FScript->AddedBy = saved; });
    const auto call = [this](TObject*, TClass, const String& methodName, Variant& params) -> Variant {
        Variant result;
        if (OnUserFunction)
            result = OnUserFunction(methodName, params);
        return result;
    };
    FScript->AddMethod(funcName, TfsCallMethodEvent(call), category, description);
}

void TfrxReport::SetCaseSensitiveExpressions(bool value) {
    FCaseSensitiveExpressions = value;
    FExpressionCache->SetCaseSensitive(value);
}

bool TfrxReport::PreparePage(TfrxComponent* page) {
    FErrors.Clear();
    FEngine->NotifyList().clear();
    FPreparing = true;
    const TScopeExit finish([this] {
        FPreparing = false;
        RunDelayedCommands();
    });
    for (TfrxComponent* object : AllObjects()) {
        if (auto* picture = dynamic_cast<TfrxPictureView*>(object))
            picture->SetPictureChanged(true);
        object->BeforeStartReport();
        if (!FIsScriptObjectsAdded && !object->IsAncestor() && !object->Name().empty())
            SetScriptObject(object->Name(), object, object->ClassName());
    }
    if (!FIsScriptObjectsAdded)
        PublishServiceNames(this);
    return FEngine->Run(false, true, page);
}

Variant TfrxReport::LocalValue() const {
    return FLocalValue ? FLocalValue->GetValue() : Null();
}

void TfrxReport::SetLocalValue(const Variant& value) {
    if (FLocalValue)
        FLocalValue->SetValue(value);
}

TfrxComponent* TfrxReport::SelfValue() const {
    if (!FSelfValue)
        return nullptr;
    return dynamic_cast<TfrxComponent*>(FSelfValue->GetValue().AsObject());
}

void TfrxReport::SetSelfValue(TfrxComponent* value) {
    if (!FSelfValue)
        return;
    // Set before an object's print and again for its data: a plain variable that refers to the
    // object already would only be given the same value.
    if (typeid(*FSelfValue) == typeid(TfsVariable)) {
        if (FSelfValue->StoredValue().RefersTo(value))
            return;
        // A plain variable of a kind that takes any value as it stands (the object kind it is
        // made with) is given its new reference in place; the other kinds convert in SetValue.
        if (!FSelfValue->IsReadOnly && (FSelfValue->Typ == fvtClass || FSelfValue->Typ == fvtVariant)) {
            *FSelfValue->PValue() = Variant::FromObject(value);
            return;
        }
    }
    FSelfValue->SetValue(Variant::FromObject(value));
}

void TfrxReport::SetScriptObject(const String& name, TObject* object, const String& typeName) {
    if (auto* variable = dynamic_cast<TfsVariable*>(FScript->FindLocal(name))) {
        variable->SetValue(Variant::FromObject(object));
        return;
    }
    FScript->AddVariable(name, object ? object->ClassName() : typeName, Variant::FromObject(object));
}

void TfrxReport::PublishServiceNames(TfrxReport* activeReport) {
    TfrxCustomPreviewPages* store = activeReport->PreviewPages();
    SetScriptObject(u"Report", activeReport, u"TfrxReport");
    SetScriptObject(u"PreviewPages", store, u"TfrxCustomPreviewPages");
    SetScriptObject(u"Engine", activeReport->Engine(), u"TfrxCustomEngine");
    SetScriptObject(u"Outline", store ? store->Outline() : nullptr, u"TfrxCustomOutline");
}

void TfrxReport::RepublishServiceScriptNames() {
    // Only names a preparation registered are re-pointed (the reload after a run clears the
    // script-objects flag, while the script still holds them).
    if (FScript->FindLocal(u"Report"))
        PublishServiceNames(this);
}

// ---- Expressions ------------------------------------------------------------------------------

bool TfrxReport::IgnoreExprError() const {
    return FEngineOptions->IgnoreExprError();
}

Variant TfrxReport::Calc(const String& expr, TfsScript* scope, bool expressionErrors) {
    Variant value;
    String error;
    // Without handlers that are asked every name, a field in angle brackets read before is read
    // again from its data set while nothing it was found by has changed.
    const bool mainScope = (!scope || scope == FScript.get()) && !OnGetValue && !OnNewGetValue;
    if (const TFieldRead* read = mainScope ? FindFieldRead(expr) : nullptr) {
        // The handler may read other fields meanwhile: no read is replaced while it runs.
        ++FFieldReadsInUse;
        const TScopeExit done([this]() noexcept { --FFieldReadsInUse; });
        value = CaughtValue(error, [&] { return FieldValue(*read->DataSet, read->Field); });
        if (error.empty())
            return value;
    } else {
        TFieldRead before;
        if (mainScope) {
            before.NamesVersion = DataSetNamesVersion();
            before.CacheVersion = FExpressionCache->Version();
            before.Script = FScript.get();
            before.EntriesVersion = FScript->EntriesVersion();
        }
        if (GetDirectValue(expr, value))
            return value;
        // Before the report is prepared its script has none of the report functions: a name in
        // angle brackets is read as Get reads it once prepared, and any other expression that
        // calls one of them is refused as unprepared instead of naming the function it misses.
        const auto prepared = [this] { return FScript->FindLocal(u"Get") != nullptr; };
        if (!expr.empty() && expr.front() == u'<' && !prepared())
            if (const String name = TfrxExpressionCache::BracketedName(expr); !name.empty())
                return ReportGet(*this, name);
        String direct;
        value = FExpressionCache->Calc(expr, error, scope ? scope : FScript.get(), mainScope ? &direct : nullptr);
        if (!direct.empty() && error.empty())
            RememberFieldRead(expr, direct, before);
        if (error.empty())
            return value;
        if (!prepared())
            if (const String missing = MissingReportFunction(error); !missing.empty())
                error = ResourceText(u"clExprError") + u" '" + expr + u"': " +
                        Format(u"The report is not prepared: %s is a report function, known once it is", {missing});
    }
    if (FEngineOptions->IgnoreDevByZero() && error == kFloatDivisionByZero)
        return value;
    return ExpressionError(expr, error, expressionErrors);
}

Variant TfrxReport::ExpressionError(const String& expr, const String& error, bool expressionErrors) {
    if (IgnoreExprError())
        return Variant(expr);
    String message;
    if (expressionErrors) {
        message = ResourceText(u"clErrorInExp") + error;
    } else {
        const String object = CurObject();
        message = object.empty() ? error : object + u": " + error;
        FErrors.Add(message);
    }
    throw Exception(message);
}

const TfrxReport::TFieldRead* TfrxReport::FindFieldRead(const String& expr) {
    for (const TFieldRead& read : FFieldReads) {
        if (!read.DataSet || !SameUnits(read.Expression, expr))
            continue;
        // The expression was no name of a data set, of the script or of a variable, and its
        // name in angle brackets was a listed data set's field: so it stays while no data set
        // is named or listed anew, the expression cache and the script's entries stand, and no
        // report or global variable has taken the expression's text as its name.
        if (read.NamesVersion != DataSetNamesVersion() || FDataSets->UpdateCount() != 0 ||
            read.CacheVersion != FExpressionCache->Version() || read.Script != FScript.get() ||
            read.EntriesVersion != FScript->EntriesVersion() || !FExpressionCache->DirectGetApplies())
            return nullptr;
        if (FVariables.Count() > 0 && FVariables.IndexOf(expr) >= 0)
            return nullptr;
        Variant global;
        return frxGetGlobalVariable(expr, global) ? nullptr : &read;
    }
    return nullptr;
}

void TfrxReport::RememberFieldRead(const String& expr, const String& name, const TFieldRead& before) {
    // The name as GetDirectValue reads it (the direct Get called it with): Alias."Field".
    const std::size_t at = ReadQuotes(name).FieldMark;
    if (at == String::npos || name.size() <= at + 3 || FDataSets->UpdateCount() != 0 || FFieldReadsInUse != 0)
        return;
    const TfrxDataSetItem* item = FDataSets->Find(StringView(name).substr(0, at));
    TfrxDataSet* dataSet = item ? item->DataSet() : nullptr;
    if (!dataSet)
        return;
    // One entry per expression: one that no longer stands is replaced in its place.
    TFieldRead* slot = nullptr;
    for (TFieldRead& read : FFieldReads)
        if (read.DataSet && SameUnits(read.Expression, expr))
            slot = &read;
    if (!slot) {
        slot = &FFieldReads[FFieldReadNext];
        FFieldReadNext = (FFieldReadNext + 1) % kFieldReadCount;
    }
    TFieldRead& read = *slot;
    read = before;
    read.Expression = expr;
    read.DataSet = dataSet;
    read.Field.assign(name, at + 2, name.size() - at - 3);
}

Variant TfrxReport::FieldValue(TfrxDataSet& dataSet, const String& field) {
    Variant value = dataSet.GetValue(field);
    if (value.IsNull() && FEngineOptions->ConvertNulls()) {
        switch (dataSet.GetFieldType(field)) {
        case fftString:
            value = Variant(String());
            break;
        case fftBoolean:
            value = Variant(false);
            break;
        case fftNumeric:
        case fftDateTime:
            value = Variant(0);
            break;
        }
    }
    return value;
}

TfsCustomVariable* TfrxReport::FindScriptLocal(const String& name) {
    const std::uint64_t version = FScript->EntriesVersion();
    for (const TNoLocal& missed : FNoLocals)
        if (missed.Script == FScript.get() && missed.Version == version && SameUnits(missed.Name, name))
            return nullptr;
    TfsCustomVariable* local = FScript->FindLocal(name);
    // Only a name no module of the script can bring (one with a quote or an angle bracket) is
    // remembered: the modules may be entered without a change of the entries' version.
    if (!local && name.find_first_of(u"<\"") != String::npos) {
        FNoLocals[FNoLocalNext] = TNoLocal{name, FScript.get(), FScript->EntriesVersion()};
        FNoLocalNext = (FNoLocalNext + 1) % kNoLocalCount;
    }
    return local;
}

bool TfrxReport::GetDirectValue(const String& name, Variant& value) {
    // A field of a listed data set: Alias."Field" (the field's name lies between the quote after
    // the dot and the last character). Asked for every expression: the name is read once, and its
    // field taken only when the alias names a data set.
    const TNameQuotes quotes = ReadQuotes(name);
    if (const std::size_t at = quotes.FieldMark; at != String::npos && name.size() > at + 3) {
        const TfrxDataSetItem* item = FDataSets->Find(StringView(name).substr(0, at));
        if (TfrxDataSet* dataSet = item ? item->DataSet() : nullptr) {
            value = FieldValue(*dataSet, String(name, at + 2, name.size() - at - 3));
            return true;
        }
    }

    // No system variable's name has a quote in it.
    if (const int sysIndex = !quotes.Quoted ? FSysVariables.IndexOf(name) : -1; sysIndex >= 0) {
        const String& sysName = FSysVariables.Get(sysIndex);
        TfrxCustomPreviewPages* store = PreviewPages();
        if (sysName == u"Date")
            value = Variant::FromDate(FEngine->StartDate());
        else if (sysName == u"Time")
            value = Variant::FromDate(FEngine->StartTime());
        else if (sysName == u"Page")
            value = Variant(store->GetLogicalPageNo());
        else if (sysName == u"Page#")
            value = Variant(store->CurPage() + 1);
        else if (sysName == u"TotalPages")
            value = Variant(store->GetLogicalTotalPages());
        else if (sysName == u"TotalPages#")
            value = Variant(FEngine->TotalPages());
        else if (sysName == u"Line")
            value = Variant(FEngine->CurLine());
        else if (sysName == u"Line#")
            value = Variant(FEngine->CurLineThrough());
        else if (sysName == u"CopyName#") {
            if (!frxGetGlobalVariable(u"CopyName0", value))
                value = Null();
        } else if (sysName == u"TableRow")
            value = Variant(FEngine->CurTableRow());
        else
            value = Variant(FEngine->CurTableColumn());
        return true;
    }

    if (OnGetValue || OnNewGetValue) {
        Variant supplied;
        if (OnGetValue)
            OnGetValue(name, supplied);
        if (supplied.IsEmpty() && OnNewGetValue)
            OnNewGetValue(this, name, supplied);
        if (!supplied.IsEmpty()) {
            value = supplied;
            return true;
        }
    }

    if (const int index = FVariables.IndexOf(name); index >= 0) {
        value = VariableValue(FVariables.Items(index)->Name(), FVariables.Items(index)->Value());
        return true;
    }

    if (frxGetGlobalVariable(name, value))
        return true;

    if (TfsCustomVariable* local = FindScriptLocal(name)) {
        if (!dynamic_cast<TfsProcVariable*>(local) && !dynamic_cast<TfsMethodHelper*>(local)) {
            value = local->GetValue();
            return true;
        }
    }
    return false;
}

Variant TfrxReport::VariableValue(const String& name, const Variant& value) {
    const TVarType type = value.VType();
    if (type != varString && type != varUString && type != varOleStr)
        return value;
    const String text = value.AsString();
    if (text.find_first_of(u"\r\n") != String::npos)
        return value;
    for (const String& active : FVariableChain)
        if (SameText(active, name)) {
            String chain;
            for (const String& n : FVariableChain)
                chain += n + u" -> ";
            return ExpressionError(name, u"Report variables refer to themselves: " + chain + name, false);
        }
    constexpr size_t MaxVariableDepth = 256;
    if (FVariableChain.size() >= MaxVariableDepth)
        return ExpressionError(name, Format(u"Report variables nest deeper than %d levels", {int(MaxVariableDepth)}),
                               false);
    FVariableChain.push_back(name);
    const TScopeExit pop([this] { FVariableChain.pop_back(); });
    return Calc(text);
}

} // namespace vgl
