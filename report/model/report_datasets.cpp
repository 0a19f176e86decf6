#include "report/model/report_datasets.h"

#include <exception>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/sysutils.h"
#include "report/model/data_set.h"
#include "report/model/report.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxDataSetItem) {
    b.Property(u"DataSetName", &TfrxDataSetItem::DataSetName, &TfrxDataSetItem::SetDataSetName);
}

VGL_DEFINE_CLASS(TfrxReportDataSets) {}

TfrxDataSetItem::TfrxDataSetItem(TCollection* collection) : TCollectionItem(collection) {}

namespace {

/// The report of the list: it learns when a listed data set owned elsewhere is freed, and
/// forgets it then.
TfrxReport* ListReport(TCollection* collection) {
    auto* list = dynamic_cast<TfrxReportDataSets*>(collection);
    return list ? list->Report() : nullptr;
}

} // namespace

void TfrxDataSetItem::SetDataSet(TfrxDataSet* value) {
    FDataSet.Set(value, ListReport(Collection()));
}

String TfrxDataSetItem::DataSetName() const {
    return FDataSet.Name();
}

void TfrxDataSetItem::SetDataSetName(const String& value) {
    TfrxReport* report = ListReport(Collection());
    FDataSet.SetName(value, report && !value.empty() ? report->FindDataSet(nullptr, value) : nullptr, report);
}

TfrxReportDataSets::TfrxReportDataSets(TfrxReport* report)
    : TCollection(&TfrxDataSetItem::StaticClassInfo()), FReport(report) {}

void TfrxReportDataSets::Notify(TCollectionItem* item, TCollectionNotification action) {
    TCollection::Notify(item, action);
    CountDataSetNamesChange();
}

void TfrxReportDataSets::Update(TCollectionItem* item) {
    TCollection::Update(item);
    CountDataSetNamesChange();
}

void TfrxReportDataSets::Add(TfrxDataSet* dataSet) {
    static_cast<TfrxDataSetItem*>(TCollection::Add())->SetDataSet(dataSet);
}

TfrxDataSetItem* TfrxReportDataSets::Items(int index) const {
    return static_cast<TfrxDataSetItem*>(TCollection::Items(index));
}

TfrxDataSetItem* TfrxReportDataSets::Find(const TfrxDataSet* dataSet) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataSet() == dataSet)
            return Items(i);
    return nullptr;
}

TfrxDataSetItem* TfrxReportDataSets::Find(StringView name) const {
    // Asked for every field an expression reads: a name written as the alias stands answers
    // without folding its letters, and one of another length is passed over without a call.
    const auto same = [name](StringView other) {
        return other.size() == name.size() && (SameUnits(other, name) || AnsiSameText(other, name));
    };
    for (int i = 0; i < Count(); ++i) {
        TfrxDataSetItem* item = Items(i);
        if (const TfrxDataSet* ds = item->DataSet())
            if (same(ds->UserName()) || same(ds->Name()))
                return item;
    }
    return nullptr;
}

void TfrxReportDataSets::Delete(const String& name) {
    for (int i = 0; i < Count(); ++i)
        if (const TfrxDataSet* ds = Items(i)->DataSet(); ds && AnsiSameText(ds->UserName(), name)) {
            TCollection::Delete(i);
            return;
        }
}

void TfrxReportDataSets::Initialize() {
    for (int i = 0; i < Count(); ++i)
        if (TfrxDataSet* ds = Items(i)->DataSet()) {
            ds->SetReportRef(FReport);
            ds->Initialize();
        }
}

void TfrxReportDataSets::Finalize() {
    // A data set that fails to finalise does not keep the others from it; the first failure is
    // passed on afterwards.
    std::exception_ptr first;
    for (int i = 0; i < Count(); ++i)
        if (TfrxDataSet* ds = Items(i)->DataSet()) {
            try {
                ds->Finalize();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
    if (first)
        std::rethrow_exception(first);
}

} // namespace vgl
