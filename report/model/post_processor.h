#pragma once
// TfrxPostProcessor: the values of report objects that are known later than the object is laid
// out (a total printed in a header, a value hidden when it repeats). Each prepared-pages store
// owns one. For every such object it keeps a macro, TfrxMacrosItem: the object's values, one per
// laid-out copy; the copy written to the prepared page carries only the index of its value. A
// value whose moment has not come yet is not final and reads as empty; the layout engine reports
// each moment (end of report, page, column, data band, group, or an explicit request) and the
// waiting macros recompute their newest value then. When a prepared page is read back, each copy
// takes its value by the index again.
//
// Base views (the template views that made the macros) and the copies a macro remembers for
// merging are watched: a macro forgets one that is freed, and a macro without its base view is
// never recomputed (its pending value stays empty).

#include <memory>
#include <vector>

#include "platform/rtl/persistent.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/ustring.h"
#include "platform/rtl/variant.h"
#include "report/foundation/wide_strings.h"
#include "report/model/view.h"

namespace vgl {

class TComponent;
class TfrxComponent;
class TfrxXMLItem;
class TfrxPostProcessor;

/// One macro: the values of one object name.
class TfrxMacrosItem : public TObject {
public:
    /// A macro of `parent`.
    explicit TfrxMacrosItem(TfrxPostProcessor* parent = nullptr);
    ~TfrxMacrosItem() override;
    TfrxMacrosItem(const TfrxMacrosItem&) = delete;
    TfrxMacrosItem& operator=(const TfrxMacrosItem&) = delete;
    String ClassName() const override { return u"TfrxMacrosItem"; }

    /// Appends `value` (final or still to be computed) and returns its index. With
    /// `suppressRepeats`, a value equal to the last one is not added unless a reset was asked
    /// for (NeedReset): the last index is returned instead.
    int AddObject(const String& value, bool final, bool suppressRepeats);
    /// The value at `index` when it is final or the owner is recomputing; the empty text for a
    /// pending value and outside 0..Count-1.
    String GetItem(int index) const;
    /// Stores the value; while the owner recomputes it becomes final. Raises outside 0..Count.
    void SetItem(int index, const String& value);
    int Count() const { return FItems.Count(); }
    /// The values (scripts read them through the post-processor's GetMacroList).
    TfrxWideStrings& Items() { return FItems; }
    /// Whether the value at `index` is final (a value a script appended counts as final).
    bool IsFinal(int index) const;

    TfrxPostProcessor* Parent() const { return FParent; }
    TfrxComponent* BaseComponent() const { return FBaseComponent; }
    /// The copy last shown for this macro while a page is read back (for merging); none after
    /// ResetSuppressed or when that copy is freed.
    TfrxComponent* Component() const { return FComponent; }
    void SetComponent(TfrxComponent* value);
    int LastIndex() const { return FLastIndex; }
    void SetLastIndex(int value) { FLastIndex = value; }
    const String& BandName() const { return FBandName; }
    bool NeedReset() const { return FNeedReset; }
    TfrxProcessAtMode ProcessAt() const { return FProcessAt; }
    int GroupLevel() const { return FGroupLevel; }
    int DataLevel() const { return FDataLevel; }
    const Variant& SupressedValue() const { return FSupressedValue; }
    void SetSupressedValue(const Variant& value) { FSupressedValue = value; }

private:
    friend class TfrxPostProcessor;

    TfrxWideStrings FItems;
    std::vector<bool> FFinal; // per value of FItems
    Variant FSupressedValue;
    int FLastIndex = -1;
    TfrxComponent* FComponent = nullptr;
    TfrxComponent* FBaseComponent = nullptr;
    String FBandName;
    bool FNeedReset = false;
    TfrxProcessAtMode FProcessAt = paDefault;
    int FGroupLevel = 0;
    int FDataLevel = 0;
    TfrxPostProcessor* FParent;
};

class TfrxPostProcessor : public TPersistent {
    VGL_CLASS(TfrxPostProcessor, TPersistent)
    TfrxPostProcessor();
    ~TfrxPostProcessor() override;
    TfrxPostProcessor(const TfrxPostProcessor&) = delete;
    TfrxPostProcessor& operator=(const TfrxPostProcessor&) = delete;

    /// The macros by name (case-insensitive, sorted), each list object a TfrxMacrosItem.
    const TStringList& Macroses() const { return FMacroses; }
    /// The macros waiting for their moment, in order of arrival.
    const std::vector<TfrxMacrosItem*>& ProcessList() const { return FProcessList; }
    bool Processing() const { return FProcessing; }
    int GroupLevel() const { return FGroupLevel; }
    int DataLevel() const { return FDataLevel; }

    /// Adds `value` to the macro of `name` (made on first use with `processAt`, `view` as base
    /// view and the current levels) and returns its index. The value is final for paDefault;
    /// otherwise the macro waits in the process list for its moment. With `storeEmpty` a value
    /// that was really added is stored as the empty text.
    int Add(const String& bandName, const String& name, bool storeEmpty, bool suppressRepeats, TfrxComponent* view,
            TfrxProcessAtMode processAt, const String& value);
    void EnterGroup() { ++FGroupLevel; }
    void LeaveGroup();
    void EnterData() { ++FDataLevel; }
    void LeaveData();
    /// The moment `mode` has come: every waiting macro of that mode (of the current data level
    /// for paDataFinished, of the current group level for paGroupFinished) recomputes its newest
    /// value through its base view, which becomes final, and leaves the process list. A macro
    /// whose base view is gone leaves the list without a value. A paGroupFinished walk lowers the
    /// group level.
    void ProcessExpressions(TfrxComponent* report, TfrxComponent* band, TfrxProcessAtMode mode);
    /// Recomputes the first waiting macro whose base view is `component`; nothing when none.
    void ProcessObject(TfrxComponent* report, TfrxComponent* component);
    /// Lets a view read back from a prepared page take its value from the macro of its name.
    /// True when the view says it is not to be shown (a repeat hidden or merged): the caller
    /// drops and frees it. The post-processor never frees it.
    bool LoadValue(TfrxComponent* component);
    /// The values of the macro `name`; none when there is no such macro.
    TfrxWideStrings* GetMacroList(const String& name);
    /// The next value of every macro of `bandName` (of every macro for an empty name) is stored
    /// even when it repeats the last one.
    void ResetDuplicates(const String& bandName = String());
    /// Forgets, for every macro, the last index and the copy it remembers (done at the end of
    /// every page read).
    void ResetSuppressed();
    /// No effect; the empty text.
    String GetValue(const Variant& macroIndex, const Variant& macroLine);
    /// Frees every macro, empties the process list, levels back to 0.
    void Clear();

    /// One child of `item` per macro, in name order, named after it, with one child "i" per
    /// value carrying the value in its attribute "cnt".
    void SaveToXML(TfrxXMLItem& item) const;
    /// Reads macros of that shape (each value final, no mode, levels or band names), then empties
    /// `item`. A macro of a name already present gets the values appended.
    void LoadFromXML(TfrxXMLItem& item);

private:
    class TWatcher;
    friend class TfrxMacrosItem;

    TfrxMacrosItem* Macro(const String& name) const;
    void Process(TfrxMacrosItem* macro, TfrxComponent* report);
    void Watch(TfrxComponent* component);
    /// A watched component is being freed: no macro refers to it any longer.
    void Forget(TComponent* component);

    TStringList FMacroses;
    std::vector<TfrxMacrosItem*> FProcessList;
    int FGroupLevel = 0;
    int FDataLevel = 0;
    bool FProcessing = false;
    std::unique_ptr<TWatcher> FWatcher;
};

} // namespace vgl
