#pragma once
// The aggregate list: SUM, AVG, MIN, MAX and COUNT over the records a data band prints. Before a
// report page is laid out, AddItems finds the aggregate calls in the bracketed expressions of the
// texts of its footers (and the page footer, column footer and summary) and makes one
// accumulator per call, tied to the data band whose records feed it (DataRow) and to the band
// that shows and resets it (ParentContainer). The layout engine feeds the accumulators for every
// printed record, collects a page footer's values aside while a keep block may still move, and
// resets a band's accumulators after the band is shown; the report's aggregate functions read
// the values back through GetValue.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/rtl/variant.h"
#include "report/model/report_services.h"

namespace vgl {

class TfrxReport;

enum TfrxAggregateFunction { agSum = 0, agAvg = 1, agMin = 2, agMax = 3, agCount = 4 };

/// One accumulator of an aggregate call.
class TfrxAggregateItem {
public:
    explicit TfrxAggregateItem(TfrxReport* report) : Report(report) {}

    /// Adds a value: `value`, or the item's Expression computed by the report when it is Null
    /// (COUNT adds no value, only a count). Nothing when DataRow is set, invisible and invisible
    /// bands are not counted. A Boolean counts as 1 (True) or 0 (False); AVG does not count Null,
    /// SUM, MIN and MAX ignore it. With VColumn >= 1 the value goes to that column's slot (slots
    /// are made for any column asked); while Keeping it is collected aside. Errors of the
    /// expression pass through, with the report's current object set to MemoName.
    void Calc(const Variant& value);
    /// The current result (of column VColumn in column mode): the sum, minimum or maximum, the
    /// count, or the average as a float; 0 while nothing was added.
    Variant Value() const;
    /// Empties the item, unless DontReset is set and it holds values (`force` empties it anyway).
    void Reset(bool force = false);
    /// Takes back the last value added outside column and keep modes.
    void DeleteValue();
    void SaveValue();
    void RestoreValue();
    /// For a page-footer item: values are collected aside from now on.
    void StartKeep();
    /// For a page-footer item that collects aside: the collected values join the item's.
    void EndKeep();

    TfrxAggregateFunction AggregateFunction = agSum;
    TfrxComponent* DataRow = nullptr;
    bool CountInvisibleBands = false;
    bool DontReset = false;
    String Expression;
    bool IsPageFooter = false;
    int ItemsCount = 0;
    Variant ItemsValue = Null();
    bool Keeping = false;
    int LastCount = 0;
    Variant LastValue = Null();
    int SavedCount = 0;
    Variant SavedValue = Null();
    String MemoName;
    String OriginalName;
    TfrxComponent* ParentContainer = nullptr;
    TfrxReport* Report;
    int TempItemsCount = 0;
    Variant TempItemsValue = Null();
    int VColumn = 0;

    /// The per-column values and counts (column mode); empty while columns are not used.
    struct TColumnSlot {
        Variant Value = Null();
        int Count = 0;
    };
    bool UsesColumns() const { return FColumnsUsed; }
    const std::map<int, TColumnSlot>& Columns() const { return FColumns; }

private:
    /// `into` combined with `value` by the item's function.
    void Combine(Variant& into, const Variant& value) const;

    bool FColumnsUsed = false;
    std::map<int, TColumnSlot> FColumns;
};

using TfrxAggregateItems = std::vector<std::unique_ptr<TfrxAggregateItem>>;

/// The items of a report run and the operations the engine and the report's functions call.
class TfrxAggregateList : public TfrxCustomAggregateList {
public:
    explicit TfrxAggregateList(TfrxReport* report) : FReport(report) {}
    String ClassName() const override { return u"TfrxAggregateList"; }

    /// The deepest nesting of parentheses, "<...>" and variables an expression is searched to;
    /// deeper ones raise EInvalidOperation naming the text object.
    static constexpr int MaxNesting = 256;

    void Clear() override { FList.clear(); }
    /// Empties every item, also those that keep their totals (between two passes).
    void ClearValues() override;
    /// Makes an item for every aggregate call in the texts of the page's footers, group
    /// footers, page footer, column footer and summary. A flags argument that is no integer
    /// raises EConvertError.
    void AddItems(TfrxComponent* page) override;
    void AddValue(TfrxComponent* dataRow, int vColumn = 0) override;
    bool AddCalculatedValue(TfrxComponent* dataRow, Variant& value, int vColumn = 0) override;
    /// The calls in the object's text become items of `list` (this list when none), shown in
    /// `container` (the object's own container when none); True when this list grew.
    bool AddAggregatedItem(IfrxAggregateObject* object, TfrxComponent* container,
                           TfrxAggregateItems* list = nullptr) override;
    void DeleteValue(TfrxComponent* dataRow) override;
    void SaveValue(TfrxComponent* dataRow) override;
    void RestoreValue(TfrxComponent* dataRow) override;
    void EndKeep() override;
    void Reset(TfrxComponent* parentContainer) override;
    void StartKeep() override;
    /// The value of the first item of the container whose call text is `complexName` (trimmed,
    /// without case); Null when none.
    Variant GetValue(TfrxComponent* parentContainer, const String& complexName, int vColumn = 0) override;
    /// The value of the first item of the container with that function (by name: SUM, AVG, MIN,
    /// MAX, anything else COUNT), expression, data band (any when none) and flags; Null when none.
    Variant GetValue(TfrxComponent* parentContainer, int vColumn, const String& name, const String& expression,
                     TfrxComponent* dataRow, int flags) override;

    int Count() const { return int(FList.size()); }
    /// The item at `index`; EListError outside 0..Count-1.
    TfrxAggregateItem& Items(int index) const;
    TfrxReport* Report() const { return FReport; }

private:
    /// What one text search needs: where items go, the text object, its default data band, the
    /// container it names and the variables already searched for this text.
    struct TSearch {
        TfrxAggregateItems* Target = nullptr;
        TfrxComponent* Memo = nullptr;
        IfrxAggregateObject* Object = nullptr;
        TfrxComponent* Container = nullptr;
        TfrxComponent* DataBand = nullptr;
        std::set<String> Variables;
        int Depth = 0;
    };

    void AddBandItems(TfrxComponent* band, TfrxComponent* dataBand);
    void ExamineText(TSearch& search, const String& text, const String& delimiters);
    void ExamineExpression(TSearch& search, const String& expression);
    /// Whether the name is a report variable (its value is searched too) or a data-set field.
    bool CheckName(TSearch& search, const String& name);
    void AddItem(TSearch& search, const String& function, const std::vector<String>& arguments, const String& callText);
    TfrxComponent* ItemContainer(const TSearch& search) const;

    TfrxReport* FReport;
    TfrxAggregateItems FList;
};

} // namespace vgl
