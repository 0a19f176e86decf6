/*
 * Keeps, for each object name, a macro: a list of text values with a parallel vector of final
 * flags. Add makes a macro on first use. A macro that is not paDefault is queued in FProcessList.
 * ProcessExpressions and ProcessObject take queued macros off the list and hand each to its base
 * view's ProcessDictionary while FProcessing is set, so GetItem shows pending values and SetItem
 * marks them final. A TWatcher receives free notifications for base views and remembered copies,
 * and Forget clears those pointers in every macro. The XML methods write and read only names and
 * values.
 */
#include "report/model/post_processor.h"

#include <algorithm>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/xml_item.h"
#include "report/model/report_component.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPostProcessor) {}

// ---- TfrxMacrosItem --------------------------------------------------------------------------

TfrxMacrosItem::TfrxMacrosItem(TfrxPostProcessor* parent) : FSupressedValue(Null()), FParent(parent) {}

TfrxMacrosItem::~TfrxMacrosItem() = default;

// A repeat is dropped only when it equals the last value and no reset is pending. Example: items
// {"A"}, adding "A" returns 0 and adds nothing; after ResetDuplicates, the same call adds index 1.
// The reset flag is used up by the next real add.
int TfrxMacrosItem::AddObject(const String& value, bool final, bool suppressRepeats) {
    const int count = FItems.Count();
    if (suppressRepeats && count > 0 && !FNeedReset && FItems.Get(count - 1) == value)
        return count - 1;
    FNeedReset = false;
    const int index = FItems.Add(value);
    // Padding with true makes values that were stored without a flag count as final; then only the
    // new index gets the caller's flag.
    FFinal.resize(std::size_t(FItems.Count()), true);
    FFinal[std::size_t(index)] = final;
    return index;
}

bool TfrxMacrosItem::IsFinal(int index) const {
    // An index with no flag, negative or beyond FFinal, counts as final; GetItem range-checks
    // before asking.
    return index < 0 || std::size_t(index) >= FFinal.size() || FFinal[std::size_t(index)];
}

String TfrxMacrosItem::GetItem(int index) const {
    if (index < 0 || index >= FItems.Count())
        return {};
    // During processing a pending value is readable, so the view recomputing it can read it.
    if (IsFinal(index) || (FParent && FParent->Processing()))
        return FItems.Get(index);
    return {};
}

void TfrxMacrosItem::SetItem(int index, const String& value) {
    FItems.Put(index, value);
    // FFinal grows with FItems when Put appended; the new flags are padded as final.
    if (FFinal.size() < std::size_t(FItems.Count()))
        FFinal.resize(std::size_t(FItems.Count()), true);
    // Outside processing the flag is left as it was, so a pending value stays pending.
    if (FParent && FParent->Processing())
        FFinal[std::size_t(index)] = true;
}

void TfrxMacrosItem::SetComponent(TfrxComponent* value) {
    FComponent = value;
    // The copy is watched only when the macro has a parent, so freeing it clears FComponent
    // through Forget.
    if (value && FParent)
        FParent->Watch(value);
}

// ---- TfrxPostProcessor -----------------------------------------------------------------------

// Told when a watched view or copy is freed. The link goes both ways, so freeing the watcher
// unlinks every component it still watches.
class TfrxPostProcessor::TWatcher : public TComponent {
public:
    explicit TWatcher(TfrxPostProcessor& owner) : TComponent(nullptr), FOwner(owner) {}

protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // opRemove means the component is being freed: every macro drops its pointers to it.
        if (operation == opRemove)
            FOwner.Forget(component);
    }

private:
    TfrxPostProcessor& FOwner;
};

TfrxPostProcessor::TfrxPostProcessor() : FWatcher(std::make_unique<TWatcher>(*this)) {
    // Case-insensitive sorted lookup with duplicates ignored; OwnsObjects makes Clear free the
    // TfrxMacrosItem objects.
    FMacroses.SetCaseSensitive(false);
    FMacroses.SetSorted(true);
    FMacroses.Duplicates = dupIgnore;
    FMacroses.OwnsObjects = true;
}

TfrxPostProcessor::~TfrxPostProcessor() {
    // The watcher goes first: no notification reaches a half-destroyed post-processor.
    FWatcher.reset();
    // The process list holds non-owning pointers: it is emptied before the macros are freed.
    FProcessList.clear();
    FMacroses.Clear();
}

TfrxMacrosItem* TfrxPostProcessor::Macro(const String& name) const {
    int index = 0;
    if (!FMacroses.Find(name, index))
        return nullptr;
    return static_cast<TfrxMacrosItem*>(FMacroses.GetObject(index));
}

void TfrxPostProcessor::Watch(TfrxComponent* component) {
    if (component && FWatcher)
        FWatcher->FreeNotification(component);
}

void TfrxPostProcessor::Forget(TComponent* component) {
    for (int i = 0; i < FMacroses.Count(); ++i) {
        auto* macro = static_cast<TfrxMacrosItem*>(FMacroses.GetObject(i));
        // Both fields are checked, since one component may be both the base view and the
        // remembered copy.
        if (static_cast<TComponent*>(macro->FBaseComponent) == component)
            macro->FBaseComponent = nullptr;
        if (static_cast<TComponent*>(macro->FComponent) == component)
            macro->FComponent = nullptr;
    }
}

int TfrxPostProcessor::Add(const String& bandName, const String& name, bool storeEmpty, bool suppressRepeats,
                           TfrxComponent* view, TfrxProcessAtMode processAt, const String& value) {
    TfrxMacrosItem* macro = Macro(name);
    // Mode, base view and levels are fixed by the first Add of a name; later calls with other
    // values change none of them.
    if (!macro) {
        auto owned = std::make_unique<TfrxMacrosItem>(this);
        owned->FProcessAt = processAt;
        owned->FBaseComponent = view;
        owned->FGroupLevel = FGroupLevel;
        owned->FDataLevel = FDataLevel;
        macro = owned.get();
        FMacroses.AddObject(name, owned.release());
        Watch(view);
    }
    if (macro->FBandName.empty())
        macro->FBandName = bandName;
    // Comparing counts tells a real add from a suppressed repeat: storeEmpty and queueing apply
    // only to a real add.
    const int before = macro->Count();
    const int index = macro->AddObject(value, macro->FProcessAt == paDefault, suppressRepeats);
    const bool added = macro->Count() > before;
    if (added && storeEmpty)
        macro->FItems.Put(index, String());
    // Only a run of the same macro is merged: adds for A, B, A queue A, B, A, and each entry is
    // processed once.
    if (added && macro->FProcessAt != paDefault && (FProcessList.empty() || FProcessList.back() != macro))
        FProcessList.push_back(macro);
    return index;
}

void TfrxPostProcessor::LeaveGroup() {
    if (FGroupLevel > 0)
        --FGroupLevel;
}

void TfrxPostProcessor::LeaveData() {
    if (FDataLevel > 0)
        --FDataLevel;
}

void TfrxPostProcessor::Process(TfrxMacrosItem* macro, TfrxComponent* report) {
    auto* view = dynamic_cast<TfrxView*>(macro->FBaseComponent);
    if (!view)
        return; // freed before its moment: the pending value stays empty
    view->ProcessDictionary(macro, report, this);
}

void TfrxPostProcessor::ProcessExpressions(TfrxComponent* report, TfrxComponent*, TfrxProcessAtMode mode) {
    FProcessing = true;
    // Runs on return or on an exception: processing ends and a paGroupFinished walk lowers the
    // level either way.
    const TScopeExit done([&] {
        FProcessing = false;
        if (mode == paGroupFinished)
            LeaveGroup();
    });
    // A macro leaves the list before it is recomputed: the script a view runs may ask for
    // another object to be processed, which changes the list under the walk.
    for (std::size_t i = 0; i < FProcessList.size();) {
        TfrxMacrosItem* macro = FProcessList[i];
        bool matches = macro->FProcessAt != paDefault && macro->FProcessAt == mode;
        if (matches && mode == paDataFinished)
            matches = macro->FDataLevel == FDataLevel;
        else if (matches && mode == paGroupFinished) {
            const auto* view = dynamic_cast<const TfrxView*>(macro->FBaseComponent);
            const int viewLevel = view && view->Processing() ? view->Processing()->GroupLevel() : 0;
            matches = viewLevel == FGroupLevel || (viewLevel == 0 && macro->FGroupLevel == FGroupLevel);
        }
        if (!matches) {
            ++i;
            continue;
        }
        // After erasing, i already names the next entry, so it is not incremented.
        FProcessList.erase(FProcessList.begin() + std::ptrdiff_t(i));
        Process(macro, report);
        // Entries before i are unchanged unless the view's script processed one of them.
        i = std::min(i, FProcessList.size());
    }
}

void TfrxPostProcessor::ProcessObject(TfrxComponent* report, TfrxComponent* component) {
    if (!component)
        return;
    // Only the first waiting macro of that view is processed.
    auto it = std::find_if(FProcessList.begin(), FProcessList.end(), [&](const TfrxMacrosItem* m) {
        return m->FProcessAt != paDefault && m->FBaseComponent == component;
    });
    if (it == FProcessList.end())
        return;
    TfrxMacrosItem* macro = *it;
    FProcessList.erase(it);
    FProcessing = true;
    const TScopeExit done([&] { FProcessing = false; });
    Process(macro, report);
}

bool TfrxPostProcessor::LoadValue(TfrxComponent* component) {
    auto* view = CachedCast<TfrxView>(component);
    // An unnamed view has no macro to look up.
    if (!view || view->Name().empty())
        return false;
    TfrxMacrosItem* macro = Macro(view->Name());
    return macro && view->LoadContentFromDictionary(nullptr, macro);
}

TfrxWideStrings* TfrxPostProcessor::GetMacroList(const String& name) {
    TfrxMacrosItem* macro = Macro(name);
    // Points into the macro's own values, so a caller's changes are stored in it.
    return macro ? &macro->FItems : nullptr;
}

void TfrxPostProcessor::ResetDuplicates(const String& bandName) {
    for (int i = 0; i < FMacroses.Count(); ++i) {
        auto* macro = static_cast<TfrxMacrosItem*>(FMacroses.GetObject(i));
        // An empty band name marks every macro.
        if (bandName.empty() || macro->FBandName == bandName)
            macro->FNeedReset = true;
    }
}

void TfrxPostProcessor::ResetSuppressed() {
    for (int i = 0; i < FMacroses.Count(); ++i) {
        auto* macro = static_cast<TfrxMacrosItem*>(FMacroses.GetObject(i));
        macro->FLastIndex = -1;
        macro->FComponent = nullptr;
    }
}

String TfrxPostProcessor::GetValue(const Variant&, const Variant&) {
    return {};
}

// The list of pointers is emptied before the macros it points to are freed.
void TfrxPostProcessor::Clear() {
    FProcessList.clear();
    FMacroses.Clear();
    FGroupLevel = 0;
    FDataLevel = 0;
    // A new watcher: the links to the views of the freed macros go with the old one.
    FWatcher = std::make_unique<TWatcher>(*this);
}

void TfrxPostProcessor::SaveToXML(TfrxXMLItem& item) const {
    for (int i = 0; i < FMacroses.Count(); ++i) {
        auto* macro = static_cast<TfrxMacrosItem*>(FMacroses.GetObject(i));
        TfrxXMLItem* macroItem = item.Add(FMacroses.Get(i));
        // Values are read straight from FItems, not through GetItem, so pending values are written
        // as stored.
        for (int j = 0; j < macro->Count(); ++j)
            macroItem->Add(u"i")->SetProp(u"cnt", macro->FItems.Get(j));
    }
}

void TfrxPostProcessor::LoadFromXML(TfrxXMLItem& item) {
    for (int i = 0; i < item.Count(); ++i) {
        const TfrxXMLItem* macroItem = item.Items(i);
        // Lookup ignores case, so a name already present in another case gets these values
        // appended.
        TfrxMacrosItem* macro = Macro(macroItem->Name());
        if (!macro) {
            // Owned here so that a copy it remembers while pages are read is watched too.
            macro = new TfrxMacrosItem(this);
            FMacroses.AddObject(macroItem->Name(), macro);
        }
        for (int j = 0; j < macroItem->Count(); ++j)
            macro->AddObject(macroItem->Items(j)->GetProp(u"cnt"), true, false);
    }
    // The read children are dropped from the tree once their values are copied.
    item.Clear();
}

} // namespace vgl
