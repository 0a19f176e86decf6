/*
 * TServiceDoubles hands its factory lambdas to the three Set...Class functions and keeps what each
 * call returns, then passes those back in its destructor, so the substitution lasts only while the
 * object lives. TReportServicesDouble builds its engine with CreateEngine and feeds it the current
 * store of its own pages list. It records each requested action as a string that tests compare.
 * The engine and page-store doubles keep public counters and optional hooks; when a hook is empty,
 * the operation reports success. The preview and designer doubles answer fixed values or record
 * only what their counters show.
 */
#pragma once
// Doubles of the layout engine, the prepared-pages store, the outline and the designer for the
// report-model tests, and a scope that installs them as the implementation classes and puts back
// the previous ones. Each double counts its calls and lets a test replace the work of Run, Print
// and Export.

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/streams.h"
#include "report/model/report_component.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"

namespace vgl::test {

// Outline entries are kept as a flat list of texts: level changes are ignored, AddItem drops its
// second argument, and GetItem answers zero for both page and top.
class TOutlineDouble : public TfrxCustomOutline {
public:
    using TfrxCustomOutline::TfrxCustomOutline;
    int Count() const override { return int(Items.size()); }
    void AddItem(const String& text, int) override { Items.push_back(text); }
    // All entries are dropped, whatever item is passed.
    void DeleteItems(TfrxXMLItem*) override { Items.clear(); }
    void LevelDown(int) override {}
    void LevelRoot() override {}
    void LevelUp() override {}
    void GetItem(int index, String& text, int& page, int& top) override {
        // at throws std::out_of_range for an index outside Items instead of reading past the end.
        text = Items.at(std::size_t(index));
        page = 0;
        top = 0;
    }
    void ShiftItems(TfrxXMLItem*, int) override {}
    TfrxXMLItem* GetCurPosition() override { return nullptr; }
    std::vector<String> Items;
};

// Only Pages, ModifiedObjects and the counters hold state; every other store operation does
// nothing and answers an empty, zero or failing value.
class TPreviewPagesDouble : public TfrxCustomPreviewPages {
public:
    using TfrxCustomPreviewPages::TfrxCustomPreviewPages;
    int Count() const override { return int(Pages.size()); }
    // As in the outline, an index out of range throws std::out_of_range.
    TfrxComponent* GetPage(int index) override { return Pages.at(std::size_t(index)); }
    TfrxPoint GetPageSize(int) override { return {}; }
    // Each call is counted in Clears, so a test can tell an emptied store from one that was never
    // filled.
    void Clear() override {
        Pages.clear();
        ++Clears;
    }
    void Initialize() override {}
    void AddObject(TfrxComponent*) override {}
    void AddPage(TfrxComponent* page) override { Pages.push_back(page); }
    void AddSourcePage(TfrxComponent*) override {}
    void AddToSourcePage(TfrxComponent*) override {}
    void BeginPass() override {}
    void ClearFirstPassPages() override {}
    void CutObjects(int) override {}
    void DeleteObjects(int) override {}
    void DeleteAnchors(int) override {}
    void Finish() override {}
    void IncLogicalPageNumber() override {}
    void ResetLogicalPageNumber() override {}
    void PasteObjects(long double, long double) override {}
    void ShiftAnchors(int, int) override {}
    TGraphic* GetPicture(int, int) override { return nullptr; }
    void AddPicture(TfrxReportComponent*) override {}
    int AddGraphic(TGraphic*) override { return -1; }
    bool BandExists(TfrxComponent*) override { return false; }
    int GetCurPosition() override { return 0; }
    int GetAnchorCurPosition() override { return 0; }
    long double GetLastY(long double) override { return 0; }
    int GetLogicalPageNo() override { return 0; }
    int GetLogicalTotalPages() override { return 0; }
    void AddEmptyPage(int) override {}
    void DeletePage(int) override {}
    void ModifyPage(int, TfrxComponent*) override {}
    // Every modified object is recorded in call order, duplicates included.
    void ModifyObject(TfrxComponent* component) override { ModifiedObjects.push_back(component); }
    void DrawPage(int, TCanvas&, long double, long double, long double, long double, bool) override {}
    void AddFrom(TfrxComponent*) override {}
    void AddFromPreviewPages(TfrxCustomPreviewPages*) override {}
    void LoadFromStream(TStream&, bool) override {}
    void SaveToStream(TStream&) override {}
    bool SaveToFilter(TfrxCustomIOTransport*, const String&) override { return false; }
    bool LoadFromFile(const String&, bool) override { return false; }
    void SaveToFile(const String&) override {}
    // Prints rises whether or not a hook is set; with no OnPrint the print succeeds, and a hook
    // that answers false makes Print report failure.
    bool Print() override {
        ++Prints;
        return OnPrint ? OnPrint(*this) : true;
    }
    // The filter is passed to OnExport unchanged, so a hook can check which exporter it was given;
    // Exports counts every call.
    bool Export(TfrxCustomExportFilter* filter) override {
        ++Exports;
        return OnExport ? OnExport(*this, filter) : true;
    }

    std::vector<TfrxComponent*> Pages;
    std::vector<TfrxComponent*> ModifiedObjects;
    int Clears = 0, Prints = 0, Exports = 0;
    std::function<bool(TPreviewPagesDouble&)> OnPrint;
    std::function<bool(TPreviewPagesDouble&, TfrxCustomExportFilter*)> OnExport;
    /// Set by the destructor's owner in tests that watch stores being freed.
    std::function<void()> OnDestroy;
    // The hook runs during destruction, so everything it captures must still be alive when the
    // store is freed.
    ~TPreviewPagesDouble() override {
        if (OnDestroy)
            OnDestroy();
    }
};

// ShowBand records each band it is given and hands that same band back. Aggregate values come from
// OnAggregate, or are an empty Variant when no hook is set. Split, height and free-space queries
// all answer false or zero.
class TEngineDouble : public TfrxCustomEngine {
public:
    using TfrxCustomEngine::TfrxCustomEngine;
    TfrxCustomAggregateList* Aggregates() override { return nullptr; }
    void EndPage() override {}
    void NewColumn() override {}
    void NewPage() override {}
    void PrepareShiftTree(TfrxComponent*) override {}
    TfrxComponent* ShowBand(TfrxComponent* band) override {
        ShownBands.push_back(band);
        return band;
    }
    // The class-based overload shows nothing, answers null and adds nothing to ShownBands.
    TfrxComponent* ShowBand(TClass) override { return nullptr; }
    void Stretch(TfrxComponent*, bool) override {}
    void UnStretch(TfrxComponent*) override {}
    void InitializeSplit(TfrxComponent*, std::vector<TfrxComponent*>*, TfrxComponent*) override {}
    bool SplitObjects(TfrxComponent*, std::vector<TfrxComponent*>*, TfrxComponent*, long double) override {
        return false;
    }
    void FinalizeSplit(TfrxComponent*, std::vector<TfrxComponent*>*, TfrxComponent*, bool, long double) override {}
    long double HeaderHeight(bool) override { return 0; }
    long double FooterHeight() override { return 0; }
    long double FreeSpace() override { return 0; }
    Variant GetAggregateValue(const String& name, const String& expression, TfrxComponent* dataRow,
                              int flags) override {
        return OnAggregate ? OnAggregate(name, expression, dataRow, flags) : Variant();
    }
    void ProcessObject(TfrxReportComponent*) override {}
    /// Counts the run and, while OnRun works, shows Running; without OnRun the run succeeds.
    bool Run(bool runDialogs, bool clearLast, TfrxComponent* page) override {
        ++Runs;
        SetRunning(true);
        // The guard's destructor clears Running on every way out of Run, including an exception
        // thrown from OnRun, so a failing hook never leaves the engine marked as running.
        struct TStop {
            TEngineDouble* Engine;
            ~TStop() { Engine->SetRunning(false); }
        } stop{this};
        return OnRun ? OnRun(*this, runDialogs, clearLast, page) : true;
    }

    int Runs = 0;
    std::vector<TfrxComponent*> ShownBands;
    std::function<bool(TEngineDouble&, bool runDialogs, bool clearLast, TfrxComponent* page)> OnRun;
    std::function<Variant(const String& name, const String& expression, TfrxComponent* dataRow, int flags)> OnAggregate;
};

/// Installs the doubles as the implementation classes for its lifetime. `onEngine` sees every
/// engine made (to set its OnRun, say).
class TServiceDoubles {
public:
    explicit TServiceDoubles(std::function<void(TEngineDouble&)> onEngine = {}) {
        // onEngine is captured by value, so the factory stays valid after the constructor returns;
        // each engine is passed to it before the factory hands the engine over.
        FEngine = SetEngineClass([onEngine](TfrxComponent* report) -> std::unique_ptr<TfrxCustomEngine> {
            auto engine = std::make_unique<TEngineDouble>(report);
            if (onEngine)
                onEngine(*engine);
            return engine;
        });
        FPreviewPages = SetPreviewPagesClass([](TfrxComponent* report) -> std::unique_ptr<TfrxCustomPreviewPages> {
            return std::make_unique<TPreviewPagesDouble>(report);
        });
        FOutline = SetOutlineClass([](TfrxCustomPreviewPages* pages) -> std::unique_ptr<TfrxCustomOutline> {
            return std::make_unique<TOutlineDouble>(pages);
        });
    }
    // Each setter gets back the factory it returned when the constructor installed a double.
    ~TServiceDoubles() {
        SetEngineClass(std::move(FEngine));
        SetPreviewPagesClass(std::move(FPreviewPages));
        SetOutlineClass(std::move(FOutline));
    }
    // Copying is deleted because two copies would each put the saved factories back when
    // destroyed.
    TServiceDoubles(const TServiceDoubles&) = delete;
    TServiceDoubles& operator=(const TServiceDoubles&) = delete;

private:
    TfrxEngineFactory FEngine;
    TfrxPreviewPagesFactory FPreviewPages;
    TfrxOutlineFactory FOutline;
};

/// A preview control that remembers the report it was initialised with and counts the times it
/// was told that the prepared pages changed.
class TPreviewDouble : public TfrxCustomPreview {
public:
    using TfrxCustomPreview::TfrxCustomPreview;
    // Report answers whatever Init last stored, and null after UnInit.
    TfrxComponent* Report() const override { return ShownReport; }
    bool Init(TfrxComponent* report, TfrxCustomPreviewPages*) override {
        ShownReport = report;
        ++Inits;
        return true;
    }
    // The remembered report is cleared whatever report is passed.
    void UnInit(TfrxComponent*) override { ShownReport = nullptr; }
    bool Lock() override { return true; }
    void Unlock(bool) override {}
    // Only Refreshes and PagesChanged record these notifications; the progress and tab calls leave
    // no trace.
    void RefreshReport() override { ++Refreshes; }
    void InternalOnProgressStart(TObject*, int, int) override {}
    void InternalOnProgress(TObject*, int, int) override {}
    void InternalOnProgressStop(TObject*, int, int) override {}
    void AddPreviewTab(TfrxComponent*, const String&, const String&, bool, TObject*) override {}
    void AddPreviewTabOrSwitch(TfrxComponent*, const String&, const String&, bool, TObject*) override {}
    void RemoveTab(int) override {}
    bool HasTab(const String&) override { return false; }
    bool HasTab(TfrxComponent*) override { return false; }
    bool HasVisibleTabs() override { return false; }
    void PreviewPagesChanged() override { ++PagesChanged; }
    void SwitchToTab(const String&) override {}
    void SwitchToTab(TfrxComponent*) override {}

    TfrxComponent* ShownReport = nullptr;
    int Inits = 0, Refreshes = 0, PagesChanged = 0;
};

/// A report as its services and delayed commands see it: engine options, an engine and a list of
/// stores of the installed classes, and a log of the actions asked of it ("prepare 1", "show 0",
/// "refresh", "load <bytes>"). `OnAction` runs after each entry is logged.
class TReportServicesDouble : public TfrxComponent, public IfrxReportServices {
public:
    // With holdList false, PreviewPagesList answers null even though the list is still built and
    // its current store still feeds the engine.
    explicit TReportServicesDouble(bool holdList = true) : TfrxComponent(nullptr), FHoldList(holdList) {
        // Inside a TServiceDoubles scope, CreateEngine makes a TEngineDouble and hands it to that
        // scope's onEngine hook.
        FEngine = CreateEngine(this);
        FList = std::make_unique<TfrxPreviewPagesList>(this);
        // The list must exist before its current store can be given to the engine, which is why
        // the engine gets its store only after both are made.
        FEngine->SetPreviewPages(FList->Current());
    }
    // The options are mutable so that these const accessors can hand out non-const pointers that
    // tests and services may change.
    TfrxEngineOptions* EngineOptions() const override { return &Options; }
    TfrxReportOptions* ReportOptions() const override { return &ReportOptionsValue; }
    const String& FileName() const override { return TemplateFileName; }
    void SetTerminated(bool value) override { Terminated = value; }
    TfrxCustomEngine* Engine() const override { return FEngine.get(); }
    TfrxPreviewPagesList* PreviewPagesList() const override { return FHoldList ? FList.get() : nullptr; }
    TfrxCustomPreview* Preview() const override { return PreviewControl; }
    void RepublishServiceScriptNames() override { ++Republished; }
    bool PrepareReport(bool clearLastReport) override {
        // The flag is logged as 1 or 0, so prepare true and prepare false give different entries;
        // the call always reports success.
        Act(clearLastReport ? u"prepare 1" : u"prepare 0");
        return true;
    }
    void ShowReport(bool clearLastReport) override { Act(clearLastReport ? u"show 1" : u"show 0"); }
    void RefreshActivePreviewedReport() override { Act(u"refresh"); }
    void SetModified(bool value) override { Modified = value; }
    // Reads what is left of the stream and logs "load " followed by those bytes, one character per
    // byte, so a test can check which data reached the report.
    void LoadFromStream(TStream& stream) override {
        const std::vector<std::uint8_t> bytes = stream.ReadRemaining();
        Act(u"load " + String(bytes.begin(), bytes.end()));
    }
    TfrxPreviewPagesList& List() { return *FList; }

    mutable TfrxEngineOptions Options;
    mutable TfrxReportOptions ReportOptionsValue;
    String TemplateFileName;
    TfrxCustomPreview* PreviewControl = nullptr;
    bool Terminated = false;
    bool Modified = false;
    int Republished = 0;
    std::vector<String> Log;
    std::function<void(const String& action)> OnAction;

private:
    // The entry is logged before OnAction runs, so the hook already finds its own action at the
    // end of Log.
    void Act(const String& action) {
        Log.push_back(action);
        if (OnAction)
            OnAction(action);
    }
    std::unique_ptr<TfrxCustomEngine> FEngine;
    std::unique_ptr<TfrxPreviewPagesList> FList;
    bool FHoldList;
};

/// A designer that edits nothing: each call does nothing and answers no.
class TDesignerDouble : public TfrxCustomDesigner {
public:
    using TfrxCustomDesigner::TfrxCustomDesigner;
    // Code answers null and InsertExpression hands back its argument unchanged; every other query
    // answers false or an empty string.
    TStrings* Code() override { return nullptr; }
    String InsertExpression(const String& expr) override { return expr; }
    bool IsChangedExpression(const String&, String&) override { return false; }
    void Lock() override {}
    void ReloadPages(int) override {}
    void ReloadReport() override {}
    void ReloadObjects(bool) override {}
    void UpdateDataTree() override {}
    void UpdatePage() override {}
    void UpdateInspector() override {}
    void DisableInspectorUpdate() override {}
    void EnableInspectorUpdate() override {}
    void InternalCopy() override {}
    void InternalPaste() override {}
    bool InternalIsPasteAvailable() override { return false; }
    void ReportDataEdit() override {}
    void ReportEditVariable() override {}
    bool IsDataTree(TObject*) override { return false; }
    void SetSelection(TComponent*, const String&, int, int) override {}
    String GetDataSelectedAsExp() override { return {}; }
};

} // namespace vgl::test
