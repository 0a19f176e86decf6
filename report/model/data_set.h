#pragma once
// Data sets: the record sources a report reads through. TfrxDialogComponent is the base of the
// non-visual objects of a data page; TfrxDataSet adds a cursor with a record range, the user
// name reports refer to it by and the notification events; TfrxUserDataSet takes its fields
// and values entirely from event handlers. Every data set of the process is in one global list
// from its construction to its destruction, guarded by a reader-writer lock: look-ups by name
// share it, joining and leaving take it alone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/variant.h"
#include "report/model/report_component.h"

namespace vgl {

class TFiler;
class TStringList;

enum TfrxRangeBegin { rbFirst, rbCurrent };
VGL_DECLARE_ENUM(TfrxRangeBegin);
enum TfrxRangeEnd { reLast, reCurrent, reCount };
VGL_DECLARE_ENUM(TfrxRangeEnd);
enum TfrxFieldType { fftNumeric, fftString, fftBoolean, fftDateTime };
VGL_DECLARE_ENUM(TfrxFieldType);

using TfrxDataSetNotifyEvent = std::function<void(TObject* sender)>;
using TfrxCheckEOFEvent = std::function<void(TObject* sender, bool& eof)>;
using TfrxUserDataSetGetValueEvent = std::function<void(const String& varName, Variant& value)>;
using TfrxUserDataSetNewGetValueEvent = std::function<void(TObject* sender, const String& varName, Variant& value)>;
using TfrxGetBlobValueEvent = std::function<void(TObject* sender, const String& fieldName, TObject* obj)>;
using TfrxIsBlobFieldEvent = std::function<bool(TObject* sender, const String& fieldName)>;

/// Counts the changes that can alter what a name finds in a report's data-set list: a data set
/// named, given a user name or freed, an entry of a list added, moved, removed or linked to
/// another data set. Every such change counts after it is made, so a look-up remembered under a
/// count stands while the count does. Read without a lock (changes made on other threads only
/// count up).
namespace detail {
inline std::atomic<std::uint64_t> gDataSetNamesVersion{0};
}
inline std::uint64_t DataSetNamesVersion() {
    return detail::gDataSetNamesVersion.load(std::memory_order_acquire);
}
inline void CountDataSetNamesChange() {
    detail::gDataSetNamesVersion.fetch_add(1, std::memory_order_acq_rel);
}

/// A non-visual object of a data or dialog page: not shown in previews, 28 × 28 (its icon).
class TfrxDialogComponent : public TfrxReportComponent {
    VGL_CLASS(TfrxDialogComponent, TfrxReportComponent)
    explicit TfrxDialogComponent(TComponent* owner);
    ~TfrxDialogComponent() override;

    /// The platform component the object wraps (owned), or none.
    TComponent* Component() const { return FComponent.get(); }
    void SetComponent(std::unique_ptr<TComponent> value) { FComponent = std::move(value); }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { FImageIndex = value; }
    /// The icon as a designer shows it: the size reset to 28 × 28, a raised button face with the
    /// object registry's image of the class, the name centred below. The offsets are not used.
    /// (This and the position streaming are defined with the dialog controls.)
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;
    /// "pLeft" and "pTop": Left and Top as whole pixels (halves to even), written only when the
    /// object has a report.
    void DefineProperties(TFiler& filer) override;

private:
    std::unique_ptr<TComponent> FComponent;
    int FImageIndex = 0;
};

/// A record source with a cursor and a record range.
class TfrxDataSet : public TfrxDialogComponent {
    VGL_CLASS(TfrxDataSet, TfrxDialogComponent)
    /// Joins the global data-set list.
    explicit TfrxDataSet(TComponent* owner);
    /// Leaves the global list first, so no look-up finds a data set being destroyed.
    ~TfrxDataSet() override;

    /// The base rename; a data set without a user name takes the new name as its user name.
    void SetName(const String& value) override;

    virtual String GetDisplayText(const String&) { return {}; }
    virtual int GetDisplayWidth(const String&) { return 10; }
    virtual TfrxFieldType GetFieldType(const String&) { return fftNumeric; }
    virtual Variant GetValue(const String&) { return Null(); }
    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Open();
    virtual void Close();
    /// RecNo 0, the end flag cleared, OnFirst.
    virtual void First();
    /// One record on; with a record count the last step sets the end flag instead of OnNext.
    virtual void Next();
    virtual void Prior();
    /// The end by the record count or the end flag, then OnCheckEOF's final answer.
    virtual bool Eof();
    virtual int FieldsCount() { return 0; }
    virtual bool IsBlobField(const String&) { return false; }
    virtual bool IsWideMemoBlobField(const String&) { return false; }
    virtual bool IsMemoBlobField(const String&) { return false; }
    virtual bool IsHasMaster() { return false; }
    /// RangeEndCount from the first record with a record count; 0 otherwise.
    virtual int RecordCount();
    virtual void AssignBlobTo(const String&, TObject*) {}
    /// Clears the list in the base.
    virtual void GetFieldList(TStringList& list);
    /// Whether GetFieldList names the field (case-insensitive).
    bool HasField(const String& fieldName);

    bool CloseDataSource() const { return FCloseDataSource; }
    void SetCloseDataSource(bool value) { FCloseDataSource = value; }
    bool OpenDataSource() const { return FOpenDataSource; }
    void SetOpenDataSource(bool value) { FOpenDataSource = value; }
    bool Enabled() const;
    void SetEnabled(bool value);
    TfrxRangeBegin RangeBegin() const { return FRangeBegin; }
    void SetRangeBegin(TfrxRangeBegin value) { FRangeBegin = value; }
    TfrxRangeEnd RangeEnd() const { return FRangeEnd; }
    void SetRangeEnd(TfrxRangeEnd value) { FRangeEnd = value; }
    int RangeEndCount() const { return FRangeEndCount; }
    void SetRangeEndCount(int value) { FRangeEndCount = value; }
    int RecNo() const { return FRecNo; }
    /// The report that uses the data set (not owned).
    TfrxComponent* ReportRef() const { return FReportRef; }
    void SetReportRef(TfrxComponent* value) { FReportRef = value; }
    bool Initialized() const { return FInitialized; }
    void SetInitialized(bool value) { FInitialized = value; }
    const String& UserName() const { return FUserName; }
    /// Raises Exception "prInvProp" for a value that is empty after trimming (the old name
    /// stays); stores the value untrimmed otherwise.
    virtual void SetUserName(const String& value);

    TfrxCheckEOFEvent OnCheckEOF;
    TfrxDataSetNotifyEvent OnFirst, OnNext, OnPrior, OnOpen, OnClose;

protected:
    int FRecNo = 0;
    bool FEof = false;

private:
    bool FCloseDataSource = false;
    bool FEnabled = true;
    bool FOpenDataSource = true;
    TfrxRangeBegin FRangeBegin = rbFirst;
    TfrxRangeEnd FRangeEnd = reLast;
    int FRangeEndCount = 0;
    TfrxComponent* FReportRef = nullptr;
    String FUserName;
    bool FInitialized = false;
    // The owner the data set was made with, and whether it is a report: look-ups on other threads
    // read these instead of the owner itself, which may be in the middle of its own destruction
    // (its type changing, the data set already released from it) while the data set is listed.
    TComponent* FListOwner = nullptr;
    bool FListOwnerIsReport = false;
    // The thread that made the data set (see FindGlobalDataSet).
    std::uint64_t FListThread = 0;

    friend TfrxDataSet* FindGlobalDataSet(TfrxDataSet*, const String&, TComponent*);
    friend void GetGlobalDataSetList(TStringList&, const TComponent*);
};

/// A data set whose field names are a list and whose values come from its events.
class TfrxUserDataSet : public TfrxDataSet {
    VGL_CLASS(TfrxUserDataSet, TfrxDataSet)
    explicit TfrxUserDataSet(TComponent* owner);
    ~TfrxUserDataSet() override;

    TStringList* Fields() const { return FFields.get(); }
    /// Copies the lines (none empties the list).
    void SetFields(TStringList* value);

    /// OnGetValue's text, then OnNewGetValue's text, each from a fresh Null value.
    String GetDisplayText(const String& index) override;
    /// Null, then OnGetValue, then OnNewGetValue seeing the first handler's value.
    Variant GetValue(const String& index) override;
    int FieldsCount() override;
    bool IsBlobField(const String& fieldName) override;
    void AssignBlobTo(const String& fieldName, TObject* obj) override;
    void GetFieldList(TStringList& list) override;

    TfrxUserDataSetGetValueEvent OnGetValue;
    TfrxUserDataSetNewGetValueEvent OnNewGetValue;
    TfrxGetBlobValueEvent OnGetBlobValue;
    TfrxIsBlobFieldEvent OnIsBlobField;

private:
    std::unique_ptr<TStringList> FFields;
};

/// The base of data sets bound to a database table: field aliases, and a sorted field list for
/// the subclasses to fill. No concrete database data set exists.
class TfrxCustomDBDataSet : public TfrxDataSet {
    VGL_CLASS(TfrxCustomDBDataSet, TfrxDataSet)
    explicit TfrxCustomDBDataSet(TComponent* owner);
    ~TfrxCustomDBDataSet() override;

    /// Lines "field=alias" (published as FieldAliases).
    TStringList* FieldAliases() const { return FAliases.get(); }
    /// Copies the lines (none empties the list).
    void SetFieldAliases(TStringList* value);
    /// Sorted, duplicates ignored.
    TStringList* Fields() const { return FFields.get(); }

    /// The field whose alias is `fName` (case-insensitive); `fName` itself when no line has it.
    String ConvertAlias(const String& fName) const;
    /// The alias of the field `fName` (case-insensitive); `fName` itself when no line names it.
    String GetAlias(const String& fName) const;
    /// The number of names GetFieldList gives.
    int FieldsCount() override;

private:
    std::unique_ptr<TStringList> FAliases;
    std::unique_ptr<TStringList> FFields;
};

/// The base of database connections: every answer is neutral (not connected, no name, no login
/// prompt, no parameters, an empty connection text) and every change is ignored. No concrete
/// database class exists.
class TfrxCustomDatabase : public TfrxDialogComponent {
    VGL_CLASS(TfrxCustomDatabase, TfrxDialogComponent)
    explicit TfrxCustomDatabase(TComponent* owner);
    ~TfrxCustomDatabase() override;

    virtual void SetConnected(bool) {}
    virtual void SetDatabaseName(const String&) {}
    virtual void SetLoginPrompt(bool) {}
    virtual void SetParams(TStringList*) {}
    virtual bool Connected() const { return false; }
    virtual String DatabaseName() const { return {}; }
    virtual bool LoginPrompt() const { return false; }
    /// None in the base.
    virtual TStringList* Params() const { return nullptr; }
    /// The connection as one text (empty in the base).
    virtual String ToString() const { return {}; }
    virtual void FromString(const String&) {}
    virtual void SetLogin(const String&, const String&) {}
};

/// The base of a package of database components (none exists).
class TfrxDBComponents : public TComponent {
    VGL_CLASS(TfrxDBComponents, TComponent)
    explicit TfrxDBComponents(TComponent* owner);
    ~TfrxDBComponents() override;
    /// Empty in the base.
    virtual String GetDescription() const { return {}; }
};

/// The data set a report uses for `name`: none for an empty name; `dataSet` without `owner`.
/// Otherwise, among the data sets of the global list whose user name equals `name`
/// (case-insensitive), skipping, when `owner` is a report, those made with another report as their
/// owner: the first one made with `owner` as its owner, else the first made with `owner`'s own
/// owner (the data module that holds both), else the first made on the calling thread, else the
/// first of the list; `dataSet` when none matches. So a report never binds a like-named data set
/// of another module while one of its own exists (each label module owns a data set of the same
/// name, and another request frees its own whenever it ends), nor one that another thread made
/// while the calling thread has one of the name: that thread uses and frees it while this one
/// prepares. A data set of the application's data module, made on the main thread, is found by a
/// report printed on a worker thread when nothing closer has the name.
TfrxDataSet* FindGlobalDataSet(TfrxDataSet* dataSet, const String& name, TComponent* owner);
/// Fills `list` with the user names of the enabled data sets of the global list that have one,
/// in list order, each with its data set as object: with `owner`, only those a look-up from it
/// may take (see FindGlobalDataSet); without, all.
void GetGlobalDataSetList(TStringList& list, const TComponent* owner = nullptr);
/// The number of data sets in the global list.
int GlobalDataSetCount();

/// A walk over a data set's records, from First to its end: the report's passes, a page's copies,
/// a data band's rows (a subreport's too), the look for a master row with details to show. A data
/// set has one cursor, so a walk begun while another on the same thread reads the same data set (a
/// detail band or a subreport over the data set of the band it prints in) would move the cursor
/// under that one, which would then end early and print a part of its rows. Such a walk is refused
/// before it touches the cursor: the constructor raises an error naming the data set and both
/// walkers. Reports on other threads keep their data sets apart with TfrxDataSetsInUse.
class TfrxDataSetWalk {
public:
    /// `walker` is the report, page or band that walks; the walk lasts while the object lives.
    TfrxDataSetWalk(TfrxDataSet* dataSet, const TfrxComponent* walker);
    ~TfrxDataSetWalk();
    TfrxDataSetWalk(const TfrxDataSetWalk&) = delete;
    TfrxDataSetWalk& operator=(const TfrxDataSetWalk&) = delete;

private:
    const TfrxDataSet* FDataSet;
};

/// The data sets one preparing report moves the cursors of, held for the calling thread while
/// the object lives: a data set is never handed to reports preparing on two threads at once (the
/// look-up lets worker threads bind a data set of the application's data module, and two runs
/// over one cursor print each other's rows). The data sets are taken all at once, or none: the
/// constructor waits while another thread holds one of them, at most `wait`, and gives up at
/// once when the calling thread already holds others (it would wait for a thread that may be
/// waiting for it). A thread takes what it holds again (a report prepared while another prepares
/// on the same thread, before or after that one reads its rows; a data set named twice), but not
/// one while its holder reads from it (StartReading): a report prepared from an event of a run
/// that reads it would move the cursor under that run, which would then print a part of its rows.
/// Freeing a data set that is held stays the caller's fault, as freeing one that a report uses.
class TfrxDataSetsInUse {
public:
    /// How long a preparation waits for another thread's preparation by default.
    static constexpr std::chrono::seconds kWait{30};

    TfrxDataSetsInUse(std::vector<TfrxDataSet*> dataSets, std::chrono::milliseconds wait = kWait);
    /// Gives the data sets back when they were taken.
    ~TfrxDataSetsInUse();
    TfrxDataSetsInUse(const TfrxDataSetsInUse&) = delete;
    TfrxDataSetsInUse& operator=(const TfrxDataSetsInUse&) = delete;

    bool Taken() const { return FTaken; }
    /// Not taken: the error line naming the data set another thread held, or a run of this
    /// thread reads from.
    const String& Refusal() const { return FRefusal; }
    /// The holder reads its data sets from here until StopReading or the object goes: another
    /// taking on this thread of any of them is refused. Nothing when they were not taken.
    void StartReading();
    void StopReading();

private:
    std::vector<TfrxDataSet*> FDataSets;
    bool FTaken = false;
    bool FReading = false;
    String FRefusal;
};

} // namespace vgl
