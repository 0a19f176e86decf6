#include "report/model/data_set.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxRangeBegin, u"rbFirst", u"rbCurrent")
VGL_DEFINE_ENUM(TfrxRangeEnd, u"reLast", u"reCurrent", u"reCount")
VGL_DEFINE_ENUM(TfrxFieldType, u"fftNumeric", u"fftString", u"fftBoolean", u"fftDateTime")

VGL_DEFINE_CLASS(TfrxDialogComponent) {}

VGL_DEFINE_CLASS(TfrxDataSet) {
    using T = TfrxDataSet;
    b.Property(u"Enabled", &T::Enabled, &T::SetEnabled).Default(true);
    b.Property(u"RangeBegin", &T::RangeBegin, &T::SetRangeBegin).Default(rbFirst);
    b.Property(u"RangeEnd", &T::RangeEnd, &T::SetRangeEnd).Default(reLast);
    b.Property(u"RangeEndCount", &T::RangeEndCount, &T::SetRangeEndCount).Default(0);
    b.Property(u"UserName", &T::UserName, &T::SetUserName);
    b.Property(u"OnCheckEOF", &T::OnCheckEOF).Type(EventTypeInfo<TfrxCheckEOFEvent>(u"TfrxCheckEOFEvent"));
    b.Property(u"OnFirst", &T::OnFirst).Type(EventTypeInfo<TfrxDataSetNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnNext", &T::OnNext).Type(EventTypeInfo<TfrxDataSetNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnPrior", &T::OnPrior).Type(EventTypeInfo<TfrxDataSetNotifyEvent>(u"TNotifyEvent"));
}

VGL_DEFINE_CLASS(TfrxUserDataSet) {
    using T = TfrxUserDataSet;
    b.Property(u"Fields", &T::Fields, &T::SetFields);
    b.Property(u"OnGetValue", &T::OnGetValue).Type(EventTypeInfo<TfrxUserDataSetGetValueEvent>(u"TfrxGetValueEvent"));
    b.Property(u"OnNewGetValue", &T::OnNewGetValue)
        .Type(EventTypeInfo<TfrxUserDataSetNewGetValueEvent>(u"TfrxNewGetValueEvent"));
    b.Property(u"OnGetBlobValue", &T::OnGetBlobValue)
        .Type(EventTypeInfo<TfrxGetBlobValueEvent>(u"TfrxGetBlobValueEvent"));
    b.Property(u"OnIsBlobField", &T::OnIsBlobField).Type(EventTypeInfo<TfrxIsBlobFieldEvent>(u"TfrxIsBlobFieldEvent"));
}

VGL_DEFINE_CLASS(TfrxCustomDatabase) {}
VGL_DEFINE_CLASS(TfrxDBComponents) {}

VGL_DEFINE_CLASS(TfrxCustomDBDataSet) {
    using T = TfrxCustomDBDataSet;
    b.Property(u"CloseDataSource", &T::CloseDataSource, &T::SetCloseDataSource).Stored(true);
    b.Property(u"FieldAliases", &T::FieldAliases, &T::SetFieldAliases);
    b.Property(u"OpenDataSource", &T::OpenDataSource, &T::SetOpenDataSource).Default(true);
    b.Property(u"OnClose", &T::OnClose).Type(EventTypeInfo<TfrxDataSetNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnOpen", &T::OnOpen).Type(EventTypeInfo<TfrxDataSetNotifyEvent>(u"TNotifyEvent"));
}

namespace {

// The global data-set list. Data sets are created and freed by label modules on their own request
// threads while others look names up: look-ups share the lock, joining and leaving take it alone,
// and so do changes of the two fields the look-ups read (UserName and Enabled).
struct TGlobalDataSetList {
    std::shared_mutex Mutex;
    std::vector<TfrxDataSet*> Items;
};

TGlobalDataSetList& GlobalList() {
    static TGlobalDataSetList list;
    return list;
}

// The calling thread's number: each thread of the process draws its own, never drawn again (an
// address of a thread's own storage may be a later thread's once the thread has ended).
std::uint64_t ThisThread() {
    static std::atomic<std::uint64_t> last{0};
    thread_local const std::uint64_t number = ++last;
    return number;
}

// How a look-up from `owner` (a report, or any component) may take a listed data set, in the
// order it prefers them: made with `owner` as its owner, with `owner`'s own owner (the data
// module that holds both), made on the calling thread with no such tie, and last any other that
// is not another report's. A data set made on another thread with no tie to `owner` is most
// often that thread's own, used and freed there: it is taken only when the process has no
// closer one of the name (the application's data module made on the main thread and printed
// from a worker).
enum class TReach { None, Own, OfModule, OfThread, OfProcess };

struct TLookUpFrom {
    explicit TLookUpFrom(const TComponent* owner)
        : Owner(owner), OwnerIsReport(InheritsFromClassName(owner, u"TfrxReport")),
          Module(owner ? owner->Owner() : nullptr), Thread(ThisThread()) {}

    const TComponent* Owner;
    bool OwnerIsReport;
    const TComponent* Module;
    std::uint64_t Thread;
};

} // namespace

// ---- TfrxDialogComponent ----------------------------------------------------------------------

TfrxDialogComponent::TfrxDialogComponent(TComponent* owner) : TfrxReportComponent(owner) {
    frComponentStyle().Exclude(csPreviewVisible);
    SetWidth(28);
    SetHeight(28);
}

TfrxDialogComponent::~TfrxDialogComponent() = default;

// ---- TfrxDataSet ------------------------------------------------------------------------------

TfrxDataSet::TfrxDataSet(TComponent* owner)
    : TfrxDialogComponent(owner), FListOwner(owner), FListOwnerIsReport(InheritsFromClassName(owner, u"TfrxReport")),
      FListThread(ThisThread()) {
    TGlobalDataSetList& list = GlobalList();
    std::unique_lock lock(list.Mutex);
    list.Items.push_back(this);
}

TfrxDataSet::~TfrxDataSet() {
    TGlobalDataSetList& list = GlobalList();
    std::unique_lock lock(list.Mutex);
    const auto it = std::find(list.Items.begin(), list.Items.end(), this);
    if (it != list.Items.end())
        list.Items.erase(it);
    CountDataSetNamesChange();
}

void TfrxDataSet::SetName(const String& value) {
    TfrxDialogComponent::SetName(value);
    CountDataSetNamesChange();
    if (!value.empty() && FUserName.empty())
        SetUserName(value);
}

void TfrxDataSet::SetUserName(const String& value) {
    if (Trim(value).empty())
        throw Exception(frxResourcesInstance().Get(u"prInvProp"));
    std::unique_lock lock(GlobalList().Mutex);
    FUserName = value;
    CountDataSetNamesChange();
}

bool TfrxDataSet::Enabled() const {
    return FEnabled;
}

void TfrxDataSet::SetEnabled(bool value) {
    std::unique_lock lock(GlobalList().Mutex);
    FEnabled = value;
}

void TfrxDataSet::Open() {
    if (OnOpen)
        OnOpen(this);
}

void TfrxDataSet::Close() {
    if (OnClose)
        OnClose(this);
}

void TfrxDataSet::First() {
    FRecNo = 0;
    FEof = false;
    if (OnFirst)
        OnFirst(this);
}

void TfrxDataSet::Next() {
    FEof = false;
    ++FRecNo;
    if (FRangeEnd == reCount && FRecNo >= FRangeEndCount) {
        FRecNo = FRangeEndCount - 1;
        FEof = true;
        return;
    }
    if (OnNext)
        OnNext(this);
}

void TfrxDataSet::Prior() {
    --FRecNo;
    if (OnPrior)
        OnPrior(this);
}

bool TfrxDataSet::Eof() {
    bool result = (FRangeEnd == reCount && FRecNo >= FRangeEndCount) || FEof;
    if (OnCheckEOF)
        OnCheckEOF(this, result);
    return result;
}

int TfrxDataSet::RecordCount() {
    return FRangeBegin == rbFirst && FRangeEnd == reCount ? FRangeEndCount : 0;
}

void TfrxDataSet::GetFieldList(TStringList& list) {
    list.Clear();
}

bool TfrxDataSet::HasField(const String& fieldName) {
    TStringList fields;
    GetFieldList(fields);
    for (int i = 0; i < fields.Count(); ++i)
        if (AnsiSameText(fields.Get(i), fieldName))
            return true;
    return false;
}

// ---- TfrxUserDataSet --------------------------------------------------------------------------

TfrxUserDataSet::TfrxUserDataSet(TComponent* owner) : TfrxDataSet(owner), FFields(std::make_unique<TStringList>()) {}

TfrxUserDataSet::~TfrxUserDataSet() = default;

void TfrxUserDataSet::SetFields(TStringList* value) {
    if (!value)
        FFields->Clear();
    else if (value != FFields.get())
        FFields->Assign(*value);
}

namespace {

// The text of a float a handler gave: FloatToStr's, which follows from the number's bits and the
// decimal separator alone. A column's numbers come again and again (prices, weights): each
// thread keeps the texts of its recent ones.
String DoubleText(double value) {
    struct TKey {
        std::uint64_t Bits = 0;
        Char Separator = 0;
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(Bits, Separator); }
    };
    const TFormatSettings& settings = FormatSettings();
    TKey key;
    std::memcpy(&key.Bits, &value, sizeof key.Bits);
    key.Separator = settings.DecimalSeparator;
    thread_local TRecentTable<TKey, String, 8> recent;
    return recent.Get(key, [&] { return FloatToStr(value, settings); });
}

// The text of a handler's value, which is dropped after: a text the value alone holds is taken
// over rather than copied (a handler's value shared with anything else is read as it stands).
String TakeText(Variant& value) {
    if (String* own = value.UniqueText())
        return std::move(*own);
    if (value.VType() == varDouble)
        return DoubleText(value.AsDouble()); // VarToStr's text
    return VarToStr(value);
}

} // namespace

String TfrxUserDataSet::GetDisplayText(const String& index) {
    String result;
    if (OnGetValue) {
        Variant value = Null();
        OnGetValue(index, value);
        result = TakeText(value);
    }
    if (OnNewGetValue) {
        Variant value = Null();
        OnNewGetValue(this, index, value);
        result = TakeText(value);
    }
    return result;
}

Variant TfrxUserDataSet::GetValue(const String& index) {
    Variant result = Null();
    if (OnGetValue)
        OnGetValue(index, result);
    if (OnNewGetValue)
        OnNewGetValue(this, index, result);
    return result;
}

int TfrxUserDataSet::FieldsCount() {
    return FFields->Count();
}

bool TfrxUserDataSet::IsBlobField(const String& fieldName) {
    return OnIsBlobField ? OnIsBlobField(this, fieldName) : false;
}

void TfrxUserDataSet::AssignBlobTo(const String& fieldName, TObject* obj) {
    if (OnGetBlobValue)
        OnGetBlobValue(this, fieldName, obj);
}

void TfrxUserDataSet::GetFieldList(TStringList& list) {
    list.Assign(*FFields);
}

// ---- TfrxCustomDBDataSet ----------------------------------------------------------------------

namespace {

std::unique_ptr<TStringList> SortedFieldList() {
    auto list = std::make_unique<TStringList>();
    list->Duplicates = dupIgnore;
    list->SetSorted(true);
    return list;
}

} // namespace

TfrxCustomDBDataSet::TfrxCustomDBDataSet(TComponent* owner)
    : TfrxDataSet(owner), FAliases(std::make_unique<TStringList>()), FFields(SortedFieldList()) {}

TfrxCustomDBDataSet::~TfrxCustomDBDataSet() = default;

void TfrxCustomDBDataSet::SetFieldAliases(TStringList* value) {
    if (!value)
        FAliases->Clear();
    else if (value != FAliases.get())
        FAliases->Assign(*value);
}

String TfrxCustomDBDataSet::ConvertAlias(const String& fName) const {
    for (int i = 0; i < FAliases->Count(); ++i) {
        const String line = FAliases->Get(i);
        const size_t eq = line.find(u'=');
        if (eq != String::npos && AnsiSameText(line.substr(eq + 1), fName))
            return line.substr(0, eq);
    }
    return fName;
}

String TfrxCustomDBDataSet::GetAlias(const String& fName) const {
    for (int i = 0; i < FAliases->Count(); ++i) {
        const String line = FAliases->Get(i);
        const size_t eq = line.find(u'=');
        if (eq != String::npos && AnsiSameText(line.substr(0, eq), fName))
            return line.substr(eq + 1);
    }
    return fName;
}

int TfrxCustomDBDataSet::FieldsCount() {
    TStringList names;
    GetFieldList(names);
    return names.Count();
}

// ---- Database bases ---------------------------------------------------------------------------

TfrxCustomDatabase::TfrxCustomDatabase(TComponent* owner) : TfrxDialogComponent(owner) {}

TfrxCustomDatabase::~TfrxCustomDatabase() = default;

TfrxDBComponents::TfrxDBComponents(TComponent* owner) : TComponent(owner) {}

TfrxDBComponents::~TfrxDBComponents() = default;

// ---- The global list --------------------------------------------------------------------------

namespace {

// The reach of a data set made with `listOwner` (a report or not) on the thread `thread`.
TReach ReachOf(const TComponent* listOwner, bool listOwnerIsReport, std::uint64_t thread, const TLookUpFrom& from) {
    if (listOwner == from.Owner)
        return TReach::Own;
    if (from.OwnerIsReport && listOwnerIsReport)
        return TReach::None;
    if (from.Module && listOwner == from.Module)
        return TReach::OfModule;
    return thread == from.Thread ? TReach::OfThread : TReach::OfProcess;
}

} // namespace

TfrxDataSet* FindGlobalDataSet(TfrxDataSet* dataSet, const String& name, TComponent* owner) {
    if (name.empty())
        return nullptr;
    if (!owner)
        return dataSet;
    const TLookUpFrom from(owner);
    TfrxDataSet* ofModule = nullptr;
    TfrxDataSet* ofThread = nullptr;
    TfrxDataSet* ofProcess = nullptr;
    TGlobalDataSetList& list = GlobalList();
    std::shared_lock lock(list.Mutex);
    for (TfrxDataSet* item : list.Items) {
        if (!AnsiSameText(item->UserName(), name))
            continue;
        switch (ReachOf(item->FListOwner, item->FListOwnerIsReport, item->FListThread, from)) {
        case TReach::Own:
            return item;
        case TReach::OfModule:
            if (!ofModule)
                ofModule = item;
            break;
        case TReach::OfThread:
            if (!ofThread)
                ofThread = item;
            break;
        case TReach::OfProcess:
            if (!ofProcess)
                ofProcess = item;
            break;
        case TReach::None:
            break;
        }
    }
    for (TfrxDataSet* found : {ofModule, ofThread, ofProcess})
        if (found)
            return found;
    return dataSet;
}

void GetGlobalDataSetList(TStringList& list, const TComponent* owner) {
    list.Clear();
    const TLookUpFrom from(owner);
    TGlobalDataSetList& global = GlobalList();
    std::shared_lock lock(global.Mutex);
    for (TfrxDataSet* item : global.Items)
        if (!item->UserName().empty() && item->Enabled() &&
            (!owner || ReachOf(item->FListOwner, item->FListOwnerIsReport, item->FListThread, from) != TReach::None))
            list.AddObject(item->UserName(), item);
}

int GlobalDataSetCount() {
    TGlobalDataSetList& list = GlobalList();
    std::shared_lock lock(list.Mutex);
    return int(list.Items.size());
}

// ---- Walks ------------------------------------------------------------------------------------

namespace {

struct TWalk {
    const TfrxDataSet* DataSet;
    const TfrxComponent* Walker;
};

// The walks under way on the calling thread, the innermost last.
thread_local std::vector<TWalk> tWalks;

String DataSetLabel(const TfrxDataSet* ds) {
    return ds->UserName().empty() ? ds->Name() : ds->UserName();
}

String WalkerLabel(const TfrxComponent* walker) {
    const String kind = dynamic_cast<const TfrxBand*>(walker)         ? u"band"
                        : dynamic_cast<const TfrxReportPage*>(walker) ? u"page"
                                                                      : u"report";
    return walker && !walker->Name().empty() ? kind + u" \"" + walker->Name() + u"\"" : u"the " + kind;
}

} // namespace

TfrxDataSetWalk::TfrxDataSetWalk(TfrxDataSet* dataSet, const TfrxComponent* walker) : FDataSet(dataSet) {
    for (const TWalk& w : tWalks)
        if (w.DataSet == dataSet) {
            throw Exception(u"Data set \"" + DataSetLabel(dataSet) + u"\" is read by " + WalkerLabel(w.Walker) + u": " +
                            WalkerLabel(walker) + u" cannot read it at the same time");
        }
    tWalks.push_back({dataSet, walker});
}

TfrxDataSetWalk::~TfrxDataSetWalk() {
    const auto it =
        std::find_if(tWalks.rbegin(), tWalks.rend(), [this](const TWalk& w) { return w.DataSet == FDataSet; });
    if (it != tWalks.rend())
        tWalks.erase(std::next(it).base());
}

// ---- Data sets in use ---------------------------------------------------------------------------

namespace {

// Which thread holds each data set a preparation holds, and how often it took it.
struct THolds {
    struct THold {
        std::uint64_t Thread = 0;
        int Count = 0;
        int Reading = 0; // of the takings, those that read from it
    };
    std::mutex Mutex;
    std::condition_variable Freed;
    std::unordered_map<const TfrxDataSet*, THold> Held;
};

THolds& Holds() {
    static THolds holds;
    return holds;
}

// How many data sets the calling thread holds (each taking counted).
thread_local std::size_t tHeldHere = 0;

} // namespace

TfrxDataSetsInUse::TfrxDataSetsInUse(std::vector<TfrxDataSet*> dataSets, std::chrono::milliseconds wait) {
    dataSets.erase(std::remove(dataSets.begin(), dataSets.end(), nullptr), dataSets.end());
    std::sort(dataSets.begin(), dataSets.end());
    dataSets.erase(std::unique(dataSets.begin(), dataSets.end()), dataSets.end());
    THolds& holds = Holds();
    const std::uint64_t me = ThisThread();
    const auto busy = [&]() -> TfrxDataSet* {
        for (TfrxDataSet* ds : dataSets)
            if (const auto it = holds.Held.find(ds); it != holds.Held.end() && it->second.Thread != me)
                return ds;
        return nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(holds.Mutex);
    // A run of this thread reads it: waiting would never end, and taking it would move the cursor
    // under that run.
    for (TfrxDataSet* ds : dataSets)
        if (const auto it = holds.Held.find(ds);
            it != holds.Held.end() && it->second.Thread == me && it->second.Reading > 0) {
            FRefusal =
                u"Data set \"" + DataSetLabel(ds) + u"\" is in use by a report being prepared on the same thread";
            return;
        }
    for (TfrxDataSet* kept = busy(); kept; kept = busy()) {
        // A thread that holds data sets does not wait: the holder of this one may be waiting for
        // them.
        if (tHeldHere > 0 || holds.Freed.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (!(kept = busy()))
                break;
            const String& name = kept->UserName().empty() ? kept->Name() : kept->UserName();
            FRefusal = u"Data set \"" + name + u"\" is in use by a report being prepared on another thread";
            return;
        }
    }
    for (TfrxDataSet* ds : dataSets) {
        THolds::THold& hold = holds.Held[ds];
        hold.Thread = me;
        ++hold.Count;
    }
    tHeldHere += dataSets.size();
    FDataSets = std::move(dataSets);
    FTaken = true;
}

void TfrxDataSetsInUse::StartReading() {
    if (!FTaken || FReading)
        return;
    THolds& holds = Holds();
    const std::lock_guard lock(holds.Mutex);
    for (const TfrxDataSet* ds : FDataSets)
        ++holds.Held.at(ds).Reading;
    FReading = true;
}

void TfrxDataSetsInUse::StopReading() {
    if (!FReading)
        return;
    THolds& holds = Holds();
    const std::lock_guard lock(holds.Mutex);
    for (const TfrxDataSet* ds : FDataSets)
        --holds.Held.at(ds).Reading;
    FReading = false;
}

TfrxDataSetsInUse::~TfrxDataSetsInUse() {
    if (!FTaken)
        return;
    THolds& holds = Holds();
    {
        const std::lock_guard lock(holds.Mutex);
        for (const TfrxDataSet* ds : FDataSets)
            if (const auto it = holds.Held.find(ds); it != holds.Held.end()) {
                if (FReading)
                    --it->second.Reading;
                if (--it->second.Count == 0)
                    holds.Held.erase(it);
            }
        tHeldHere -= FDataSets.size();
    }
    holds.Freed.notify_all();
}

} // namespace vgl
