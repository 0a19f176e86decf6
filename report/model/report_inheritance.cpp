// Report inheritance: loading a base template into a report (ParentReport), the copy of the base
// that saving compares against, the nested items written as differences, making a report inherit
// a template (InheritFromTemplate) and the merged script.

#include "report/model/report_inheritance.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"
#include "report/foundation/guarded_value.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_item.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/page_base.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "script/engine/script.h"

namespace vgl {

namespace {

/// Templates inheriting from templates: deeper chains are refused.
constexpr std::size_t kMaxTemplateDepth = 32;

// ---- The question ---------------------------------------------------------------------------

TGuardedValue<TfrxInheritQuestion>& QuestionSlot() {
    static TGuardedValue<TfrxInheritQuestion> slot;
    return slot;
}

// ---- Names of templates -----------------------------------------------------------------------

/// A value naming a template beside the report: at least two characters, neither rooted ("/",
/// "\", "\\server") nor with a drive ("X:").
bool IsRelativeTemplateName(const String& value) {
    return value.size() > 1 && value[1] != u':' && value[0] != u'/' && value[0] != u'\\';
}

std::filesystem::path PathOf(const String& name) {
    return std::filesystem::path(StringToUtf8(name));
}

/// The absolute form of a file name (symbolic links resolved as far as the file exists), used to
/// tell whether two names denote one file.
String CanonicalName(const String& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(PathOf(name), error);
    if (error) {
        path = std::filesystem::absolute(PathOf(name), error);
        if (error)
            return name;
    }
    return Utf8ToString(path.lexically_normal().generic_string());
}

/// Only a regular file is read as a template: a device or a pipe named by a stored template could
/// hang its load or never end.
bool IsTemplateFile(const String& name) {
    std::error_code error;
    return FileExists(name) && std::filesystem::is_regular_file(PathOf(name), error);
}

String NormalName(const String& name) {
    return Utf8ToString(PathOf(name).lexically_normal().generic_string());
}

// ---- Marks ------------------------------------------------------------------------------------

void MarkCollection(TCollection& collection, bool inherited) {
    for (int i = 0; i < collection.Count(); ++i)
        if (auto* item = dynamic_cast<TfrxCollectionItem*>(collection.Items(i)))
            item->SetIsInherited(inherited);
}

void MarkReport(TfrxReport& report, bool inherited) {
    report.SetAncestor(inherited);
    for (TfrxComponent* object : report.AllObjects())
        object->SetAncestor(inherited);
    MarkCollection(report.Variables(), inherited);
    MarkCollection(*report.Styles(), inherited);
}

bool HasUnnamedObject(TfrxReport& report) {
    const std::vector<TfrxComponent*>& all = report.AllObjects();
    return std::any_of(all.begin(), all.end(), [](const TfrxComponent* c) { return c->Name().empty(); });
}

// ---- Bringing a report's objects over its new base ------------------------------------------

/// Step 4 of InheritFromTemplate: the objects of `Source` (the report as it was) brought into
/// `Target` (which now holds the base), depth first.
class TInheritedObjects {
public:
    TInheritedObjects(TfrxReport& target, TfrxReport& source, bool deleteDuplicates)
        : FTarget(target), FSource(source), FDeleteDuplicates(deleteDuplicates) {
        FWriter.SetOwner(&source);
        FWriter.SerializeDefaultValues = true; // a counterpart becomes what the object was
        FReader.SetOwner(&target);
        for (TfrxComponent* object : target.AllObjects())
            if (!object->Name().empty())
                FBaseNames.insert(UpperCase(object->Name()));
    }

    void Bring() {
        PlanSubreportPages();
        BringChildren(FSource, FTarget);
        ResolveReferences();
        FinishLoading();
    }

private:
    bool InBase(const String& name) const { return !name.empty() && FBaseNames.count(UpperCase(name)) > 0; }

    /// Whether the object is left out: it, or an object it lies in below its page, is a
    /// duplicate of a base object while duplicates are deleted.
    bool LeftOut(const TfrxComponent* object) const {
        if (!FDeleteDuplicates)
            return false;
        for (const TfrxComponent* c = object; c && c != &FSource; c = c->Parent())
            if (!dynamic_cast<const TfrxPage*>(c) && InBase(c->Name()))
                return true;
        return false;
    }

    /// A subreport's page never merges with a base page of its name: it becomes a new page of
    /// its own, or is left out with its subreport.
    void PlanSubreportPages() {
        for (TfrxComponent* object : FSource.AllObjects())
            if (auto* subreport = dynamic_cast<TfrxSubreport*>(object); subreport && subreport->Page())
                (LeftOut(subreport) ? FLeftOutPages : FNewPages).insert(subreport->Page());
    }

    void BringChildren(TfrxComponent& from, TfrxComponent& to) {
        const std::vector<TfrxComponent*> children(from.Objects().Items().begin(), from.Objects().Items().end());
        for (TfrxComponent* child : children) {
            const bool isPage = dynamic_cast<TfrxPage*>(child) != nullptr;
            if (isPage && FLeftOutPages.count(child))
                continue;
            TfrxComponent* counterpart = nullptr;
            if (isPage && FNewPages.count(child)) {
                counterpart = MakeObject(*child, to, InBase(child->Name()));
            } else if (TfrxComponent* existing = FindInTarget(child->Name())) {
                if (isPage && dynamic_cast<TfrxPage*>(existing) && existing->Parent() == &to)
                    counterpart = existing;
                else if (FDeleteDuplicates && !isPage)
                    continue;
                else
                    counterpart = MakeObject(*child, to, true);
            } else {
                counterpart = MakeObject(*child, to, false);
            }
            ReadInto(*child, *counterpart);
            if (auto* dataSet = dynamic_cast<TfrxDataSet*>(counterpart); dataSet && !FTarget.DataSets().Find(dataSet))
                FTarget.DataSets().Add(dataSet);
            BringChildren(*child, *counterpart);
        }
    }

    TfrxComponent* FindInTarget(const String& name) const {
        return name.empty() ? nullptr : FTarget.TfrxComponent::FindObject(name);
    }

    /// A new object of the child's class under `parent`, named as the child or, when `rename`,
    /// by a name neither report has; references to the child's name follow the new name.
    TfrxComponent* MakeObject(TfrxComponent& child, TfrxComponent& parent, bool rename) {
        auto* made = dynamic_cast<TfrxComponent*>(&child.ClassType()->CreateComponent(parent));
        if (!made)
            throw EClassNotFound(u"%s is no report object", {child.ClassName()});
        if (child.Name().empty())
            return made;
        if (rename) {
            made->CreateUniqueName(&FSource);
            FRenamed[UpperCase(child.Name())] = made->Name();
        } else {
            made->SetName(child.Name());
        }
        return made;
    }

    void ReadInto(TfrxComponent& child, TfrxComponent& counterpart) {
        counterpart.SetIsLoading(true);
        FLoaded.push_back(&counterpart);
        FReader.XMLToObj(FWriter.ObjToXML(&child), counterpart);
    }

    /// The references read (to objects by name) set, a renamed object's new name taken; a name
    /// that is no object of the report is looked up program-wide.
    void ResolveReferences() {
        std::vector<TfrxFixupItem> pending;
        FReader.CopyFixupList(&pending);
        for (const TfrxFixupItem& f : pending) {
            try {
                const auto renamed = FRenamed.find(UpperCase(f.Value));
                const String name = renamed == FRenamed.end() ? f.Value : renamed->second;
                TComponent* found = FTarget.FindObject(StringView(name));
                if (!found)
                    found = FindComponentByPath(&FTarget, name);
                if (found)
                    SetObjectProp(*f.Obj, *f.PropInfo, found);
                else if (SameText(f.Value, u"nil"))
                    SetObjectProp(*f.Obj, *f.PropInfo, nullptr);
            } catch (const Exception& e) {
                FReader.AddError(e.Message());
            }
        }
    }

    void FinishLoading() {
        for (TfrxComponent* object : FLoaded) {
            try {
                object->SetIsLoading(false);
                object->Loaded();
            } catch (const Exception& e) {
                FReader.AddError(e.Message());
            }
        }
        FTarget.Errors().AddStrings(FReader.Errors());
    }

    TfrxReport& FTarget;
    TfrxReport& FSource;
    const bool FDeleteDuplicates;
    TfrxXMLSerializer FWriter;
    TfrxXMLSerializer FReader;
    /// Upper-cased names of the base's objects.
    std::set<String> FBaseNames;
    /// Upper-cased old names of renamed objects, and their new names.
    std::map<String, String> FRenamed;
    std::set<const TfrxComponent*> FNewPages, FLeftOutPages;
    std::vector<TfrxComponent*> FLoaded;
};

/// `name` followed by "_renamed" as often as needed for `taken` to answer false.
template <class Taken> String RenamedName(const String& name, Taken taken) {
    String result = name + u"_renamed";
    while (taken(result))
        result += u"_renamed";
    return result;
}

} // namespace

TfrxInheritQuestion SetInheritQuestion(TfrxInheritQuestion question) {
    return QuestionSlot().Exchange(std::move(question));
}

TfrxInheritQuestion InheritQuestion() {
    return QuestionSlot().Get();
}

// ---- The merged script ------------------------------------------------------------------------

void MergeInheritedScript(const String& language, const TStrings& baseScript, const TStrings& ownScript,
                          TStrings& result) {
    struct TMarks {
        const char16_t* Language;
        const char16_t* Open;
        const char16_t* Close;
        const char16_t* Line;
    };
    static constexpr TMarks kMarks[] = {
        {u"DoveziVorude", u"{", u"}", u"//"},
        {u"D++Evuzez", u"/*", u"*/", u"//"},
        {u"JScript", u"/*", u"*/", u"//"},
        {u"VadorAvarov", u"/\\", u"/\\", u"'"},
    };
    const TMarks* marks = nullptr;
    for (const TMarks& m : kMarks)
        if (SameText(language, m.Language))
            marks = &m;
    constexpr const char16_t* kHeading = u"**********Script from parent report**********";

    // The own script may follow in the result's place: take its lines first.
    std::vector<String> own;
    own.reserve(std::size_t(ownScript.Count()));
    for (int i = 0; i < ownScript.Count(); ++i)
        own.push_back(ownScript.Get(i));
    if (&result != &baseScript)
        result.Assign(baseScript);

    // A block comment ends at the first closing mark: an own script holding one is commented
    // out line by line instead.
    const bool holdsClose = marks && std::any_of(own.begin(), own.end(), [marks](const String& line) {
                                return line.find(marks->Close) != String::npos;
                            });
    if (marks && !holdsClose) {
        result.Add(marks->Open);
        result.Add(kHeading);
        for (const String& line : own)
            result.Add(line);
        result.Add(marks->Close);
        return;
    }
    const String lineMark = marks ? marks->Line : u"//";
    result.Add(lineMark + kHeading);
    for (const String& line : own)
        result.Add(lineMark + line);
}

// ---- ParentReport -----------------------------------------------------------------------------

void TfrxReport::DropParentReportObject() {
    // Only PrepareScript makes the base's script the parent, after remembering the one before.
    if (FParentScriptSaved)
        FScript->Parent = FSaveParentScript;
    FParentReportObject.reset();
}

String TfrxReport::TemplateFileName(const String& value) const {
    if (value.empty())
        return {};
    if (!IsRelativeTemplateName(value))
        return IsTemplateFile(value) ? value : String();
    // Beside the report (the current folder for a report from no file), else beside the program.
    const String besideReport = NormalName(ExtractFilePath(FFileName) + value);
    if (IsTemplateFile(besideReport))
        return besideReport;
    const String besideProgram = NormalName(GetApplicationFolder() + value);
    return IsTemplateFile(besideProgram) ? besideProgram : String();
}

void TfrxReport::SetParentReport(const String& value) {
    if (IsReportActionRunning())
        throw EInvalidOperation(u"The parent report of a running report cannot change");
    FParentReport = value;
    DropParentReportObject();
    if (value.empty()) {
        MarkReport(*this, false);
        return;
    }
    LoadParentTemplate(value);
}

void TfrxReport::LoadParentTemplate(const String& value) {
    const String fileName = OnLoadTemplate ? String() : TemplateFileName(value);

    // The chain of templates being loaded into this report, the report's own file first: a
    // template met again would load for ever.
    const std::size_t chainDepth = FTemplateChain.size();
    if (chainDepth == 0) {
        FTemplateChainError.clear();
        if (!FFileName.empty())
            FTemplateChain.push_back(CanonicalName(FFileName));
    }
    const TScopeExit unwind([this, chainDepth] { FTemplateChain.resize(chainDepth); });
    const bool loads = OnLoadTemplate || !fileName.empty();
    if (loads) {
        const String key = OnLoadTemplate ? value : CanonicalName(fileName);
        String problem;
        if (std::find(FTemplateChain.begin(), FTemplateChain.end(), key) != FTemplateChain.end())
            problem = u"Report template %s inherits from itself: %s";
        else if (FTemplateChain.size() >= kMaxTemplateDepth)
            problem = u"Report template %s lies deeper than " + IntToStr(int(kMaxTemplateDepth)) +
                      u" templates inheriting from each other: %s";
        if (!problem.empty()) {
            String chain;
            for (const String& link : FTemplateChain)
                chain += link + u" -> ";
            FTemplateChainError = Format(problem, {key, chain + key});
            FStreamLoaded = false;
            throw EReadError(FTemplateChainError);
        }
        FTemplateChain.push_back(key);
    }

    // The report is loaded with the base; what belongs to the report itself comes back after.
    const String ownFileName = FFileName;
    TfrxXMLSerializer* const serializer = FXMLSerializer;
    const bool loading = IsLoading();
    const TScopeExit restore([&] {
        FFileName = ownFileName;
        FXMLSerializer = serializer;
        SetIsLoading(loading);
    });
    // A base of the base, read with it, sets ParentReport again.
    FParentReport.clear();
    if (OnLoadTemplate) {
        // A base the handler does not load is an empty one, as a file found nowhere is, and not
        // what the report held before (an earlier base, say).
        Clear();
        OnLoadTemplate(this, value);
    } else if (!fileName.empty()) {
        LoadFromFile(fileName);
    } else {
        Clear(); // a base that cannot be found is an empty one
    }
    if (!FTemplateChainError.empty()) {
        FStreamLoaded = false;
        throw EReadError(FTemplateChainError);
    }

    // The copy of the base; a base of the base, loaded with it, passes to the copy.
    std::unique_ptr<TfrxReport> baseOfBase = std::move(FParentReportObject);
    const String baseParent = std::exchange(FParentReport, String());
    std::unique_ptr<TfrxReport> copy;
    {
        const TScopeExit parentBack([&] { FParentReport = baseParent; });
        copy = FullCopy();
    }
    copy->FParentReport = baseParent;
    copy->FParentReportObject = std::move(baseOfBase);
    for (TfrxComponent* child : copy->Objects().Items())
        if (auto* page = dynamic_cast<TfrxReportPage*>(child))
            page->SetPaperSize(256);
    FParentReportObject = std::move(copy);
    MarkReport(*this, true);
    FParentReport = value;
}

std::unique_ptr<TfrxReport> TfrxReport::NewReportLikeThis() const {
    auto report = std::make_unique<TfrxReport>();
    report->FEngineOptions->AssignThreadProps(FEngineOptions.get());
    report->FEngineOptions->SetNewSilentMode(simSilent);
    report->FFileName = FFileName;
    report->OnLoadTemplate = OnLoadTemplate;
    report->FScript->OnGetUnit = FScript->OnGetUnit;
    // The program's data sets and a password the report knows open the base as they opened it.
    for (int i = 0; i < FEnabledDataSets->Count(); ++i)
        if (TfrxDataSet* dataSet = FEnabledDataSets->Items(i)->DataSet())
            report->FEnabledDataSets->Add(dataSet);
    report->FReportOptions->SetHiddenPassword(FReportOptions->Password());
    return report;
}

std::unique_ptr<TfrxReport> TfrxReport::FullCopy() {
    std::unique_ptr<TfrxReport> copy = NewReportLikeThis();
    copy->AssignAll(this);
    return copy;
}

TfrxXMLSerializer::TGetAncestorEvent TfrxReport::ReportGetAncestor() const {
    if (!FParentReportObject || FParentReport.empty())
        return {};
    auto* self = const_cast<TfrxReport*>(this);
    TfrxReport* base = FParentReportObject.get();
    return [self, base](const String& name, TPersistent*& ancestor) {
        // An unnamed report is told from unnamed objects only when there are none; such objects
        // are written whole.
        if (SameText(name, self->Name()) && (!name.empty() || !HasUnnamedObject(*self))) {
            ancestor = base;
            return;
        }
        if (!name.empty())
            ancestor = base->TfrxComponent::FindObject(name);
    };
}

// ---- Nested items -------------------------------------------------------------------------------

void TfrxReport::WriteInheritedNestedProperties(TfrxXMLItem& item, TfrxReport& base) {
    TfrxXMLSerializer serializer;
    serializer.SetOwner(this);
    // An entry of the base is written by its inherited name with what differs, and not at all
    // when nothing does; the report's own entries are written whole.
    const auto entries = [&](TfrxCollection& own, TfrxCollection& ancestors) {
        std::vector<String> texts;
        for (int i = 0; i < own.Count(); ++i) {
            auto* entry = dynamic_cast<TfrxCollectionItem*>(own.Items(i));
            TfrxCollectionItem* ancestor = entry ? ancestors.FindByName(entry->GetInheritedName()) : nullptr;
            if (!ancestor) {
                texts.push_back(serializer.ObjToXML(own.Items(i)));
                continue;
            }
            const String differences = serializer.ObjToXML(entry, {}, ancestor);
            if (!differences.empty())
                texts.push_back(u" InheritedName=\"" + XMLEscapeText(ancestor->GetInheritedName()) + u"\"" +
                                differences);
        }
        return texts;
    };
    if (const std::vector<String> variables = entries(FVariables, base.FVariables); !variables.empty()) {
        TfrxXMLItem& list = *item.Add(u"Variables");
        for (const String& text : variables)
            list.Add(u"item")->SetText(text);
    }
    if (const std::vector<String> styles = entries(*FStyles, *base.FStyles); !styles.empty()) {
        TfrxXMLItem& list = *item.Add(u"Styles");
        list.SetProp(u"Name", FStyles->Name());
        for (const String& text : styles)
            list.Add(u"item")->SetText(text);
    }
}

bool TfrxReport::ReadInheritedNestedProperty(TfrxXMLItem& item) {
    TfrxCollection* collection = nullptr;
    if (SameText(item.Name(), u"Variables"))
        collection = &FVariables;
    else if (SameText(item.Name(), u"Styles"))
        collection = FStyles.get();
    else
        return false;
    // The base's entries are in place already: an entry naming one (by its inherited name, or by
    // its name when the report was written whole) changes it; an inherited name the base no
    // longer has is dropped; other entries are added.
    TfrxXMLSerializer serializer;
    serializer.OldFormat = FXMLSerializer && FXMLSerializer->OldFormat;
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        if (!SameText(child.Name(), u"item"))
            continue;
        const String inheritedName = child.Prop(u"InheritedName");
        // Looked up by the name the entry is given as it is read, so that what is saved reads back
        // to the same entries.
        const String name = inheritedName.empty() ? XMLAttributeAsRead(child.Text(), u"Name") : inheritedName;
        TCollectionItem* entry = name.empty() ? nullptr : collection->FindByName(name);
        if (!entry && !inheritedName.empty())
            continue;
        serializer.XMLToObj(child.Text(), entry ? *entry : *collection->Add());
    }
    FErrors.AddStrings(serializer.Errors());
    if (collection == FStyles.get()) {
        FStyles->SetName(item.Prop(u"Name"));
        FStyles->Apply();
    }
    return true;
}

// ---- InheritFromTemplate ------------------------------------------------------------------------

bool TfrxReport::InheritFromTemplate(const String& templName, TfrxInheriteMode inheriteMode) {
    if (templName.empty())
        return false;
    if (!FFileName.empty() && CanonicalName(FFileName) == CanonicalName(templName))
        return false;
    if (IsReportActionRunning())
        throw EInvalidOperation(u"A running report cannot start to inherit a template");
    const String value = FFileName.empty() ? templName : RelativePathFrom(ExtractFilePath(FFileName), templName);
    if (!OnLoadTemplate && TemplateFileName(value).empty())
        return false;

    // The duplicates are found, and the question asked, before anything changes.
    bool deleteDuplicates = inheriteMode == imDelete;
    {
        std::unique_ptr<TfrxReport> probe = NewReportLikeThis();
        probe->SetParentReport(value);
        const std::vector<TfrxComponent*>& own = AllObjects();
        const bool duplicates = std::any_of(own.begin(), own.end(), [&](const TfrxComponent* object) {
            return !dynamic_cast<const TfrxPage*>(object) && !object->Name().empty() &&
                   probe->TfrxComponent::FindObject(object->Name());
        });
        if (duplicates && inheriteMode == imDefault) {
            const TfrxInheritQuestion question = InheritQuestion();
            const TfrxInheritAnswer answer = question ? question(*this) : TfrxInheritAnswer::Cancel;
            if (answer == TfrxInheritAnswer::Cancel)
                return false;
            deleteDuplicates = answer == TfrxInheritAnswer::DeleteDuplicates;
        }
    }

    // The report as it was, to bring over the base, and as stored, should that fail.
    std::unique_ptr<TfrxReport> copy;
    {
        const String parent = std::exchange(FParentReport, String());
        const TScopeExit parentBack([&] { FParentReport = parent; });
        copy = FullCopy();
    }
    TMemoryStream saved;
    SaveToStream(saved);
    const String fileName = FFileName;
    const TScopeFail restore([&] {
        saved.SetPosition(0);
        LoadFromStream(saved);
        FFileName = fileName;
    });

    SetParentReport(value);
    TInheritedObjects(*this, *copy, deleteDuplicates).Bring();

    // Data sets the report listed, where one of that name exists.
    for (int i = 0; i < copy->DataSets().Count(); ++i) {
        const String name = copy->DataSets().Items(i)->DataSetName();
        if (name.empty() || FDataSets->Find(name))
            continue;
        TfrxDataSet* found = nullptr;
        for (TfrxComponent* object : AllObjects())
            if (auto* dataSet = dynamic_cast<TfrxDataSet*>(object); dataSet && AnsiSameText(dataSet->UserName(), name))
                found = dataSet;
        if (!found)
            found = FindDataSet(nullptr, name);
        if (found)
            FDataSets->Add(found);
    }

    // Variables and styles of both: the report's deleted or renamed.
    for (int i = 0; i < copy->Variables().Count(); ++i) {
        const TfrxVariable* variable = copy->Variables().Items(i);
        String name = variable->Name();
        if (FVariables.IndexOf(name) >= 0) {
            if (deleteDuplicates)
                continue;
            name = RenamedName(name, [this](const String& n) { return FVariables.IndexOf(n) >= 0; });
        }
        TfrxVariable* added = FVariables.Add();
        added->Assign(variable);
        added->SetIsInherited(false);
        added->SetName(name);
    }
    for (int i = 0; i < copy->Styles()->Count(); ++i) {
        TfrxStyleItem* style = copy->Styles()->Items(i);
        if (FStyles->Find(style->Name())) {
            if (deleteDuplicates)
                continue;
            style->SetName(RenamedName(style->Name(), [&](const String& n) {
                return FStyles->Find(n) != nullptr || copy->Styles()->Find(n) != nullptr;
            }));
        }
        TfrxStyleItem* added = FStyles->Add();
        added->Assign(style);
        added->SetIsInherited(false);
    }

    TStringList merged;
    MergeInheritedScript(FScriptLanguage, FScriptText, copy->ScriptText(), merged);
    FScriptText.Assign(merged);
    RepairDataSets();
    return true;
}

} // namespace vgl
