#pragma once
// TfrxReport: the root of a report template. Its children are the pages; it owns the variables,
// the script object, the layout engine, the prepared-pages stores, the option objects, the error
// list and the queue of delayed commands, and turns the template into prepared pages
// (PrepareReport) that the current store prints or exports.
//
// A report is used by one thread at a time. Actions that arrive while one of its own actions
// runs (a prepare requested from an event of a running preparation) are queued and run when the
// running one ends. No window exists: progress goes to the events and an attached preview only,
// and errors reported "by message box" go to the message log without waiting for anyone.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"
#include "report/foundation/report_variables.h"
#include "report/model/io_transport.h"
#include "report/model/report_component.h"
#include "report/model/report_datasets.h"
#include "report/model/report_inheritance.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"
#include "report/model/styles.h"

namespace vgl {

class TCustomIniFile;
class TfsScript;
class TfsCustomVariable;
class TfsMethodHelper;
class TfrxDrawText;
class TfrxDelayedCommandManager;
class TfrxCustomDesigner;
class TfrxCustomPreview;
class TfrxDataSet;
class TfrxCustomDatabase;
class TfrxCustomIOTransport;
class TfrxPage;
class TfrxExpressionCache;
class TfrxHyperlink;
class TfrxProgress;
class TfrxReport;

/// What a progress event reports.
enum TfrxProgressType { ptRunning, ptExporting, ptPrinting };

/// Makes the window that shows a report's progress, or none. Reports show no window while no
/// maker is installed; the user interface installs one (InitializeReportUi).
using TfrxProgressWindowMaker = std::function<std::unique_ptr<TfrxProgress>()>;
/// Installs `maker` (empty: no windows) for every report; answers the one installed before.
TfrxProgressWindowMaker SetProgressWindowMaker(TfrxProgressWindowMaker maker);

class TfrxReport;
/// Shows a report's prepared pages in a preview window of its own (ShowPreparedReport without
/// an attached preview). The user interface installs it (InitializeReportUi).
using TfrxPreviewFormHook = std::function<void(TfrxReport& report)>;
/// Installs `hook` (empty: no window) for every report; answers the one installed before.
TfrxPreviewFormHook SetPreviewFormHook(TfrxPreviewFormHook hook);

using TfrxNotifyEvent = std::function<void(TObject* sender)>;
using TfrxBeforePrintEvent = std::function<void(TfrxReportComponent* sender)>;
using TfrxGetValueEvent = std::function<void(const String& varName, Variant& value)>;
using TfrxNewGetValueEvent = std::function<void(TObject* sender, const String& varName, Variant& value)>;
using TfrxProgressEvent = std::function<void(TfrxComponent* sender, TfrxProgressType progressType, int progress)>;
using TfrxPreviewClickEvent = std::function<void(TfrxComponent* sender, int button, unsigned shift, bool& modified)>;
using TfrxMouseEnterViewEvent = std::function<void(TfrxComponent* sender)>;
/// Loads the template `templateName` that `hyperlink` names as a detail report into `report` (a
/// new report made for it); true when it loaded.
using TfrxLoadDetailTemplateEvent =
    std::function<bool(TfrxReport* report, const String& templateName, TfrxHyperlink* hyperlink)>;
using TfrxUserFunctionEvent = std::function<Variant(const String& methodName, Variant& params)>;
/// A prepared page is about to be printed as copy `copyNo` (1-based).
using TfrxPrintPageEvent = std::function<void(TfrxComponent* page, int copyNo)>;
/// Builds a page copy's content in place of its data bands.
using TfrxManualBuildEvent = std::function<void(TfrxPage* page)>;
/// A database component is about to connect; the handler may clear `connected` to stop it.
using TfrxBeforeConnectEvent = std::function<void(TfrxCustomDatabase* sender, bool& connected)>;
/// A database component has disconnected.
using TfrxAfterDisconnectEvent = std::function<void(TfrxCustomDatabase* sender)>;
/// The designer edits a connection text: answers the edited text.
using TfrxEditConnectionEvent = std::function<String(const String& connection)>;
/// The text of the stored connection that the report's ConnectionName names (report_options.h).
using TfrxSetConnectionEvent = std::function<void(const String& connection)>;
/// Builds the content of one object of a page in place of the engine.
using TfrxObjectManualBuildEvent = std::function<void(TfrxComponent* object, TfrxPage* page)>;
/// The mouse is over an object of a shown page.
using TfrxMouseOverObjectEvent = std::function<void(TfrxComponent* sender)>;

class TfrxReport : public TfrxComponent, public IfrxReportServices {
    VGL_CLASS(TfrxReport, TfrxComponent)
    /// An empty report (Clear) with its engine, prepared-pages list and command manager. The
    /// engine, store and outline come from the implementation classes of report_services.h;
    /// raises EInvalidOperation while none is set.
    explicit TfrxReport(TComponent* owner = nullptr);
    /// Frees the pages first, while the report's own parts still exist, then every owned part.
    ~TfrxReport() override;

    /// Empties the report: pages, variables, script text (the three lines "begin", "", "end."),
    /// script language, the option objects, and the eleven system-variable names.
    void Clear() override;
    /// The resource text "obReport".
    String GetDescription() const override;

    // ---- Pages ----------------------------------------------------------------------------
    int PagesCount() const { return Objects().Count(); }
    /// The index-th child; EListError outside 0..PagesCount-1.
    TfrxComponent* Pages(int index) const { return Objects().Get(index); }

    // ---- Script and expressions ------------------------------------------------------------
    /// Registers the report's objects, the report services and the report functions in the
    /// script of this report for a run of `activeReport` (none: this report). True on success.
    /// For another report, the two reports swap their script objects around each object's
    /// BeforeStartReport call (back on every path), so the call sees the preparing script.
    bool PrepareScript(TfrxReport* activeReport = nullptr);
    /// The value of `expr`: a direct lookup (a field `Alias."Field"` of a listed data set, system
    /// variables, events, report and global variables, script variables) or, failing that, the
    /// expression compiled once by the expression cache, its names resolved against `scope` (none:
    /// the report's script). An error of the expression is added to Errors (prefixed by the
    /// current object's name) and raised as an Exception; with `expressionErrors` the raised
    /// message starts with the resource text "clErrorInExp" and Errors stays as it is.
    /// IgnoreExprError gives `expr` itself instead, and IgnoreDevByZero keeps the value of a
    /// floating-point division by zero. A report variable that refers back to itself (directly or
    /// through others) is such an error. Before PrepareScript the script has no report functions:
    /// one name in angle brackets ("<a>") is read as Get reads it, and a text that calls one of
    /// them is the error "The report is not prepared: <function> is a report function, known once
    /// it is". The script engine's run limits pass on as they are.
    Variant Calc(const String& expr, TfsScript* scope, bool expressionErrors = false);
    Variant Calc(const String& expr, bool expressionErrors = false) { return Calc(expr, nullptr, expressionErrors); }
    /// Adds a script function declared by `funcName` ("function Twice(X: Integer): Integer")
    /// whose calls go to OnUserFunction; it stays across PrepareScript.
    void AddFunction(const String& funcName, const String& category = String(), const String& description = String());
    /// Runs `page` alone (no dialogs): Errors cleared, each object's BeforeStartReport, the script
    /// names registered unless PrepareScript did; the engine's result.
    bool PreparePage(TfrxComponent* page);
    /// Whether expressions that differ only in letter case are compiled apart (True by default).
    bool CaseSensitiveExpressions() const { return FCaseSensitiveExpressions; }
    void SetCaseSensitiveExpressions(bool value);
    TfrxExpressionCache& ExpressionCache() const { return *FExpressionCache; }
    /// The direct lookup alone: true and the value when the name is answered. A null field value
    /// becomes '' (string field), False (Boolean field) or 0 (numeric and date-time fields) with
    /// EngineOptions.ConvertNulls.
    bool GetDirectValue(const String& name, Variant& value);
    /// The script variable "Value" (Null before the first PrepareScript).
    Variant LocalValue() const;
    void SetLocalValue(const Variant& value);
    /// The script variable "Self" (none before the first PrepareScript).
    TfrxComponent* SelfValue() const;
    void SetSelfValue(TfrxComponent* value);
    TfsScript& Script() const { return *FScript; }
    const String& ScriptLanguage() const { return FScriptLanguage; }
    /// An empty name is the default language, as a template without one has (an empty name is
    /// not stored, so it could not load back as itself).
    void SetScriptLanguage(const String& value) { FScriptLanguage = value.empty() ? String(u"DoveziVorude") : value; }
    TStringList& ScriptText() { return FScriptText; }
    /// Copies the lines.
    void SetScriptText(const TStrings& value) { FScriptText.Assign(value); }
    /// The script text as a published list.
    TStrings* GetScriptTextList() const { return const_cast<TStringList*>(&FScriptText); }
    void SetScriptTextList(TStrings* value) { FScriptText.Assign(*value); }
    const TStringList& SysVariables() const { return FSysVariables; }
    TfrxVariables& Variables() { return FVariables; }
    /// The name of the object being processed; it prefixes expression errors.
    String CurObject() const { return FCurObjectSource ? FCurObjectSource->Name() : FCurObject; }
    void SetCurObject(const String& value) {
        SetCurObject(static_cast<TfrxComponent*>(nullptr));
        FCurObject = value;
    }
    /// Names the object itself: its name is read when asked for, or kept as it is when the
    /// object is renamed or freed before.
    void SetCurObject(TfrxComponent* object) {
        if (object == FCurObjectSource)
            return;
        if (FCurObjectSource)
            FCurObjectSource->FCurObjectOf = nullptr;
        if (object && object->FCurObjectOf)
            object->FCurObjectOf->KeepCurObjectName();
        FCurObjectSource = object;
        if (object)
            object->FCurObjectOf = this;
    }
    /// The current object is about to be renamed or freed: its present name stays.
    void KeepCurObjectName();

    // ---- Data sets -------------------------------------------------------------------------
    /// The data sets the template lists, and those the program enables for the report (kept by
    /// Clear and across loads). A listed data set that is freed leaves both lists.
    TfrxReportDataSets& DataSets() const { return *FDataSets; }
    TfrxReportDataSets& EnabledDataSets() const { return *FEnabledDataSets; }
    /// The data set named `name`: with UseGlobalDataSetList from the global list (see
    /// FindGlobalDataSet; `dataSet` when none matches), else the enabled data set of that user or
    /// component name (case-insensitive) or none; none for an empty name.
    TfrxDataSet* FindDataSet(TfrxDataSet* dataSet, const String& name) const;
    /// The data set of DataSets().Find(alias), or none.
    TfrxDataSet* GetDataset(const String& alias) const;
    /// Empty for none; the user name of a listed data set; else the resource text "clDSNotIncl".
    String GetAlias(const TfrxDataSet* dataSet) const;
    /// Splits `Alias."Field"` at the first `."`: the data set of the alias and the field without
    /// its last character; none and empty without that pair.
    void GetDatasetAndField(const String& complexName, TfrxDataSet*& dataSet, String& field) const;
    /// The user names of the listed data sets that have one, each with its data set; `onlyDB`
    /// leaves user data sets out.
    void GetDataSetList(TStringList& list, bool onlyDB = false) const;
    /// With UseGlobalDataSetList the data sets of the global list that the report's look-ups by
    /// name may take (GetGlobalDataSetList), else the enabled data sets.
    void GetActiveDataSetList(TStringList& list) const;
    /// The first object named `name`; while loading without the global list, else the enabled
    /// data set named by the part after the last ".".
    TComponent* FindObject(StringView name) const override;
    using TfrxComponent::FindObject;
    /// The report's main data set; setting it also takes its user name as DataSetName.
    TfrxDataSet* DataSet() const { return FDataSet.DataSet(); }
    void SetDataSet(TfrxDataSet* value);
    /// The main data set's user name, or the stored name without one.
    String DataSetName() const;
    /// Looks the data set up by that name (FindDataSet).
    void SetDataSetName(const String& value);

    // ---- Styles ----------------------------------------------------------------------------
    TfrxStyles* Styles() const { return FStyles.get(); }
    /// None empties the styles; otherwise they are copied and applied to the memos.
    void SetStyles(TfrxStyles* value);

    // ---- Storage ---------------------------------------------------------------------------
    /// Reads a template in the report's XML storage: the report is cleared and read, a data page
    /// is made when it has none, the data-set list is repaired, and the options that belong to
    /// the program (IniFile, ShowProgress, StoreInDFM, OldStyleProgress, most engine and
    /// preview options) keep their values from before the load. Problems go to Errors and one
    /// report by the silent mode. Queued while an action runs.
    void LoadFromStream(TStream& stream) override;
    /// Writes the XML document of the report with its data-set list, variables and styles. The
    /// password is stored lowered by 10 per code unit; a password whose lowered form cannot be
    /// stored (a code unit that becomes NUL or a surrogate pair split by it) raises Exception.
    void SaveToStream(TStream& stream, bool saveChildren = true, bool saveDefaultValues = false,
                      bool streaming = false) override;
    /// Makes a data page "Data" the first child when the report has none, moving the report's
    /// dialog components (data sets) onto it at Left 60, 124, ... and Top 20.
    void CheckDataPage();
    /// True for an empty password or one equal to PrevPassword or HiddenPassword. Otherwise the
    /// installed password question (password_question.h) asks: the password confirmed becomes
    /// PrevPassword and the result is True. Anything else (no question, cancelled, another text)
    /// puts "Invalid password" into Errors, reports the errors by the silent mode, and answers
    /// False.
    bool CheckPassword();
    void WriteNestedProperties(TfrxXMLItem& item, TPersistent* ancestor) override;
    bool ReadNestedProperty(TfrxXMLItem& item) override;

    // ---- Files and transports --------------------------------------------------------------
    /// Queued while an action runs (False). Else the report is cleared; when the file exists (or
    /// `exceptionIfNotFound` is set, and then a missing file raises EFOpenError) it is read
    /// through an unregistered file transport. True when the file exists and loaded.
    bool LoadFromFile(const String& fileName, bool exceptionIfNotFound = false);
    /// Writes the template through an unregistered file transport based in the file's folder;
    /// an absolute ParentReport is first made relative to that folder.
    void SaveToFile(const String& fileName);
    /// Reads the template through the transport (queued while an action runs: False).
    bool LoadFromFilter(TfrxCustomIOTransport* filter, const String& fileName);
    bool SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName);
    /// Opens the transport for `access` with the report attached and loads or saves the report
    /// through the stream it yields (unless the transport processes the stream itself); the
    /// transport is closed and detached on every path. True when the transport opened and gave
    /// a stream (and, for a load, the stream loaded). Without any file name the transport gets
    /// the name part of the report's FileName.
    bool ProcessIOTransport(TfrxCustomIOTransport* filter, const String& fileName, TfrxFilterAccess access);

    // ---- Inheritance (report_inheritance.cpp) -----------------------------------------------
    /// The base template this report inherits from, as stored (relative to the report's folder
    /// where possible); empty when it inherits nothing.
    const String& ParentReport() const { return FParentReport; }
    /// Makes the report inherit `value`: the report is loaded with the base (OnLoadTemplate, else
    /// the file beside the report, else beside the program; a missing file gives an empty base),
    /// a copy of the base is kept as ParentReportObject, and every object, variable and style
    /// (and the report) is marked as inherited. Empty: no base, and every mark is removed. A base
    /// that inherits, directly or further up, from a template being loaded, or a chain deeper
    /// than 32 templates, raises EReadError naming it (a load then fails); so does a change while
    /// an action of the report runs.
    void SetParentReport(const String& value);
    /// The copy of the base as loaded (owned), or none.
    TfrxReport* ParentReportObject() const { return FParentReportObject.get(); }
    /// Makes the report inherit the template file `templName`: the report holds the base and
    /// then its own objects (duplicates of base objects, pages apart, deleted or renamed by
    /// `inheriteMode`; imDefault asks the installed question), data sets, variables and styles
    /// (duplicates deleted or renamed with "_renamed"), and its script commented out below the
    /// base's (MergeInheritedScript). False, with the report unchanged, for its own file, a
    /// template that does not exist (without OnLoadTemplate), or a question cancelled or not
    /// installed.
    bool InheritFromTemplate(const String& templName, TfrxInheriteMode inheriteMode = imDefault);
    /// Loads a base template in place of reading the file ParentReport names.
    TfrxLoadTemplateEvent OnLoadTemplate;

    // ---- Options ---------------------------------------------------------------------------
    TfrxEngineOptions* EngineOptions() const override { return FEngineOptions.get(); }
    TfrxPreviewOptions* PreviewOptions() const { return FPreviewOptions.get(); }
    TfrxPrintOptions* PrintOptions() const { return FPrintOptions.get(); }
    TfrxReportOptions* ReportOptions() const override { return FReportOptions.get(); }
    /// The setters copy the given options into the report's own (their Assign sets).
    void SetEngineOptions(const TfrxEngineOptions& value) { FEngineOptions->Assign(&value); }
    void SetPreviewOptions(const TfrxPreviewOptions& value) { FPreviewOptions->Assign(&value); }
    void SetPrintOptions(const TfrxPrintOptions& value) { FPrintOptions->Assign(&value); }
    void SetReportOptions(const TfrxReportOptions& value) { FReportOptions->Assign(&value); }
    /// The published setters (a copy, as above).
    void SetEngineOptionsProp(TfrxEngineOptions* value) { FEngineOptions->Assign(value); }
    void SetPreviewOptionsProp(TfrxPreviewOptions* value) { FPreviewOptions->Assign(value); }
    void SetPrintOptionsProp(TfrxPrintOptions* value) { FPrintOptions->Assign(value); }
    void SetReportOptionsProp(TfrxReportOptions* value) { FReportOptions->Assign(value); }

    // ---- State -----------------------------------------------------------------------------
    /// Errors of the last load or preparation: sorted, a line already present is not added again.
    TStringList& Errors() { return FErrors; }
    const String& Version() const { return FVersion; }
    /// Ignores the value: the version stays "2022.2.7".
    void SetVersion(const String&) { FVersion = u"2022.2.7"; }
    const String& IniFile() const { return FIniFile; }
    void SetIniFile(const String& value) { FIniFile = value; }
    /// A settings file: in memory when IniFile begins with "\Software\" (there is no registry
    /// here), else the ini file of that name.
    std::unique_ptr<TCustomIniFile> GetIniFile() const;
    /// The program's folder with a trailing separator (no report is designed here).
    static String GetApplicationFolder();
    const String& FileName() const override { return FFileName; }
    void SetFileName(const String& value) { FFileName = value; }
    bool DotMatrixReport() const { return FDotMatrixReport; }
    void SetDotMatrixReport(bool value) { FDotMatrixReport = value; }
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool value) { FShowProgress = value; }
    bool StoreInDFM() const { return FStoreInDFM; }
    void SetStoreInDFM(bool value) { FStoreInDFM = value; }
    bool OldStyleProgress() const { return FOldStyleProgress; }
    void SetOldStyleProgress(bool value) { FOldStyleProgress = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) override { FModified = value; }
    bool Terminated() const { return FTerminated; }
    /// True also stops the running script.
    void SetTerminated(bool value) override;
    bool Reloading() const { return FReloading; }
    bool Preparing() const { return FPreparing; }
    bool IsScriptObjectsAdded() const { return FIsScriptObjectsAdded; }
    TStringList& DrillState() { return FDrillState; }
    TfrxDrawText& DrawText() const { return *FDrawText; }

    // ---- Preparing, printing, exporting -----------------------------------------------------
    /// Turns the template into prepared pages in the current store. While another action of the
    /// report runs, the request is queued (run when that action ends) and the result is False.
    /// Missing data, script errors and exceptions of the run end in Errors and one report by
    /// EngineOptions.NewSilentMode (the message log, an exception, or nothing); the result is
    /// then False. With EngineOptions.DestroyForms the template is saved before the run and
    /// restored afterwards, so the run leaves it as it was.
    bool PrepareReport(bool clearLastReport = true) override;
    /// Prepares (queued while an action runs) and initialises an attached preview; no window
    /// exists. Raises "Rebuild itself from the script is not allowed!" when called from a running
    /// script with OldStyleProgress.
    void ShowReport(bool clearLastReport = true) override;
    /// Initialises an attached preview with the current store; without one, the preview-form
    /// hook shows the store in a window of its own (nothing without a hook).
    void ShowPreparedReport();
    /// The current store prints itself; its result.
    bool Print();
    /// The current store exports through the filter; its result.
    bool Export(TfrxCustomExportFilter* filter);
    /// Makes PrintOptions.Printer the current printer when a printer of that name is known;
    /// otherwise nothing changes.
    void SelectPrinter();
    /// True while the engine runs, the script runs or a preparation is under way.
    bool IsReportActionRunning() const;
    /// Runs the queued commands (in the order of the delayed-command manager).
    void RunDelayedCommands();
    TfrxDelayedCommandManager& CommandManager() const { return *FCommandManager; }
    /// Queued while an action runs; else the attached preview refreshes.
    void RefreshActivePreviewedReport() override;

    // ---- Services --------------------------------------------------------------------------
    TfrxCustomEngine* Engine() const override { return FEngine.get(); }
    TfrxPreviewPagesList* PreviewPagesList() const override { return FPreviewPagesList.get(); }
    /// The current store.
    TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPagesList->Current(); }
    TfrxCustomPreviewPages* MainPreviewPages() const { return FPreviewPagesList->Main(); }
    /// The picture-cache options of the current store.
    TfrxPictureCacheOptions& PictureCacheOptions() const { return PreviewPages()->PictureCacheOptions(); }
    TfrxCustomPreview* Preview() const override { return FPreview; }
    /// Releases the old preview and initialises the new one with the report and the current
    /// store. The report forgets a preview that is freed before it.
    void SetPreview(TfrxCustomPreview* value);
    TfrxCustomDesigner* Designer() const { return FDesigner; }
    /// The designer editing the report (none: not designed); the report forgets one freed
    /// before it.
    void SetDesigner(TfrxCustomDesigner* value);
    /// The designer entry points. No report designer exists in this system: designing the report
    /// (in a window or in a panel) does nothing, and designing a prepared page's copy (the
    /// report's first page) reports no change.
    void DesignReport(bool /*modal*/ = true, bool /*mdiChild*/ = false) {}
    void DesignReportInPanel(TComponent* /*panel*/) {}
    bool DesignPreviewPage() { return false; }
    void RepublishServiceScriptNames() override;
    void Notification(TComponent* component, TOperation operation) override;

    // ---- Hooks of the component base --------------------------------------------------------
    TStringList* ReportErrors() override { return &FErrors; }
    void SetReportSerializer(TfrxXMLSerializer* serializer) override { FXMLSerializer = serializer; }
    TfrxXMLSerializer* XMLSerializer() const { return FXMLSerializer; }
    TfrxXMLSerializer::TCustomDataEvent ReportGetCustomData() const override { return OnGetCustomData; }
    TfrxXMLSerializer::TCustomDataEvent ReportSaveCustomData() const override { return OnSaveCustomData; }
    /// While the report inherits: its own name gives the base copy, another name the base copy's
    /// object of that name, so that only differences are written.
    TfrxXMLSerializer::TGetAncestorEvent ReportGetAncestor() const override;
    TfrxDrawText* ReportDrawText() const override { return FDrawText.get(); }
    Variant ReportCalc(const String& expr) override { return Calc(expr); }
    void ReportSetSelfValue(TfrxComponent* object) override { SetSelfValue(object); }
    String ReportScriptLanguage() const override { return FScriptLanguage; }
    TfrxVariables* ReportVariables() override { return &FVariables; }
    TfrxSelectedObjectsList* ReportSelectionList() const override;

    // ---- Event relays ----------------------------------------------------------------------
    /// The report's OnBeforePrint, then the object's script event (script events of objects do
    /// nothing in this system).
    void DoBeforePrint(TfrxReportComponent* c);
    void DoAfterPrint(TfrxReportComponent* c);
    // The interactive events of a view on a shown page: the view's own handling (its entry
    // point, which lets only a view editable in the preview act), then the report's event.
    /// A click: then OnClickObject (or OnDblClickObject) with the button, the shift state's bits
    /// and `modified`.
    void DoPreviewClick(TfrxComponent* view, TMouseButton button, bool dblClick, TfrxInteractiveEventsParams& params,
                        bool& modified, TShiftState shift);
    /// The pointer entered `view` from `previousView` (none: from outside every view).
    void DoMouseEnter(TfrxComponent* view, TfrxComponent* previousView, TfrxInteractiveEventsParams& params);
    /// The pointer left `view` at (x, y) of the page for `nextView` (none: for no view).
    void DoMouseLeave(TfrxComponent* view, int x, int y, TfrxInteractiveEventsParams& params, TfrxComponent* nextView);
    /// A button released over `view` (no report event exists for it); true when the view or
    /// its editor handled it.
    bool DoMouseUp(TfrxComponent* view, int x, int y, TfrxInteractiveEventsParams& params, TShiftState shift,
                   TMouseButton button);
    /// Running a named script procedure: nothing in this system.
    void DoNotifyEvent(TObject*, const String&, bool = false) {}
    void DoParamEvent(const String&, Variant&, bool = false) {}

    // ---- Progress --------------------------------------------------------------------------
    /// OnProgressStart; unless EnableThreadSafe: with ShowProgress, for an export or a print job
    /// (a run too with OldStyleProgress) a new progress window from the installed maker is shown
    /// (cancellable, no bar); the attached preview hears of a run.
    virtual void InternalOnProgressStart(TfrxProgressType progressType);
    /// OnProgress; unless EnableThreadSafe the window shows the resource text "prRunning" (a
    /// final pass), "prRunningFirst" (a first pass), "prExporting" or "prPrinting" with the
    /// number, and a window the user cancelled sets Terminated; the preview hears of a run.
    virtual void InternalOnProgress(TfrxProgressType progressType, int progress);
    /// OnProgressStop; the window is freed; the preview hears of a run's end.
    virtual void InternalOnProgressStop(TfrxProgressType progressType);
    /// The open progress window, or none.
    TfrxProgress* ProgressWindow() const { return FProgressWindow.get(); }
    /// Unless EnableThreadSafe: the text goes to the open progress window (with OldStyleProgress
    /// while the engine runs) and to the attached preview's status line. No window messages wait
    /// here, so `handleMessage` changes nothing.
    void SetProgressMessage(const String& value, bool isHint = false, bool handleMessage = false);

    // ---- Events ----------------------------------------------------------------------------
    TfrxBeforePrintEvent OnAfterPrint, OnBeforePrint;
    TfrxNotifyEvent OnAfterPrintReport, OnBeginDoc, OnEndDoc, OnPrintReport, OnReportPrint, OnClosePreview, OnPreview,
        OnAfterScriptCompile;
    /// Fired for each prepared page before it is printed.
    TfrxPrintPageEvent OnPrintPage;
    TfrxGetValueEvent OnGetValue;
    TfrxNewGetValueEvent OnNewGetValue;
    TfrxProgressEvent OnProgressStart, OnProgress, OnProgressStop;
    TfrxPreviewClickEvent OnClickObject, OnDblClickObject;
    TfrxMouseEnterViewEvent OnMouseEnter, OnMouseLeave;
    /// Loads a detail report a clicked hyperlink opens, in place of reading its file.
    TfrxLoadDetailTemplateEvent OnLoadDetailTemplate;
    TfrxUserFunctionEvent OnUserFunction;
    /// When set, the layout engine calls it for every page copy instead of showing the page's
    /// data bands; it shows bands through the engine (ShowBand).
    TfrxManualBuildEvent OnManualBuild;
    TfrxXMLSerializer::TCustomDataEvent OnGetCustomData, OnSaveCustomData;
    /// Connection events of the report's database components (whose base keeps no connection)
    /// and of the designer; the report's options fire OnSetConnection when a connection name is
    /// set (TfrxReportOptions::SetConnectionName).
    TfrxBeforeConnectEvent OnBeforeConnect;
    TfrxAfterDisconnectEvent OnAfterDisconnect;
    TfrxEditConnectionEvent OnEditConnection;
    TfrxSetConnectionEvent OnSetConnection;
    /// Events of the interactive user interface and of manual building, kept for the handlers a
    /// host assigns; nothing of the layout engine or the preview fires them.
    TfrxObjectManualBuildEvent OnObjectManualBuild;
    TfrxMouseOverObjectEvent OnMouseOverObject;
    /// Names of script procedures (emptied by Clear).
    String OnRunDialogs, OnStartReport, OnStopReport;

private:
    enum class TfrxDelayedCommandKind { Prepare, Show, Refresh };
    /// Hands a request that arrived while an action runs to the delayed-command manager.
    void QueueCommand(TfrxDelayedCommandKind kind, bool clearLastReport);
    /// Steps of PrepareReport between marking and unmarking the preparation.
    bool RunPreparation(bool clearLastReport);
    /// Registers (or re-points) a script variable holding an object.
    void SetScriptObject(const String& name, TObject* object, const String& typeName);
    /// Registers "Report", "PreviewPages", "Engine" and "Outline" for `activeReport`.
    void PublishServiceNames(TfrxReport* activeReport);
    Variant CallReportFunction(const String& methodName, TfsMethodHelper* caller);
    /// Calc's error path: the message goes to Errors (unless expression-worded) and is raised;
    /// with IgnoreExprError `expr` is the result instead.
    Variant ExpressionError(const String& expr, const String& error, bool expressionErrors);
    bool IgnoreExprError() const;
    /// IIF and the aggregate functions of the script.
    Variant CallIIF(TfsMethodHelper* caller);
    Variant CallAggregate(const String& methodName, TfsMethodHelper* caller);
    /// A report variable's value: a one-line text is an expression of its own.
    Variant VariableValue(const String& name, const Variant& value);

    String FCurObject;
    /// The object whose name is the current object's, when one was named (it tells this report
    /// before it is renamed or freed); FCurObject otherwise.
    TfrxComponent* FCurObjectSource = nullptr;
    TfrxCustomDesigner* FDesigner = nullptr;
    bool FDotMatrixReport = false;
    std::unique_ptr<TfrxDrawText> FDrawText;
    TStringList FDrillState;
    std::unique_ptr<TfrxCustomEngine> FEngine;
    std::unique_ptr<TfrxEngineOptions> FEngineOptions;
    TStringList FErrors;
    String FFileName;
    String FIniFile;
    TfsCustomVariable* FLocalValue = nullptr;
    TfsCustomVariable* FSelfValue = nullptr;
    /// Names recently not found among the script's locals, with the entries' version then: an
    /// expression in angle brackets is tried as a name each time before it is evaluated.
    struct TNoLocal {
        String Name;
        const TfsScript* Script = nullptr;
        std::uint64_t Version = 0;
    };
    static constexpr int kNoLocalCount = 4;
    TNoLocal FNoLocals[kNoLocalCount];
    int FNoLocalNext = 0;
    /// FScript->FindLocal(name), answered from FNoLocals when it may be.
    TfsCustomVariable* FindScriptLocal(const String& name);
    /// A field in angle brackets (<Rows."Group">) read by Calc: the data set and field its name
    /// found, and what that finding depended on (besides the report variables, the global ones
    /// and the handlers, which are asked again): the data-set names, the expression cache and
    /// the script's entries. A group's condition and an aggregate's argument are read this way
    /// on every row.
    struct TFieldRead {
        String Expression;
        TfrxDataSet* DataSet = nullptr;
        String Field;
        std::uint64_t NamesVersion = 0;
        std::uint64_t CacheVersion = 0;
        const TfsScript* Script = nullptr;
        std::uint64_t EntriesVersion = 0;
    };
    static constexpr int kFieldReadCount = 4;
    TFieldRead FFieldReads[kFieldReadCount];
    int FFieldReadNext = 0;
    /// How many remembered reads are being read (their data sets' handlers are running): none
    /// is replaced meanwhile, so a read's field is passed to its data set as it stands.
    int FFieldReadsInUse = 0;
    /// The remembered read of `expr` that still stands, or none.
    const TFieldRead* FindFieldRead(const String& expr);
    /// Remembers that `expr` read the field `name` (Alias."Field") names, when a listed data set
    /// has the alias; `before` holds the versions taken before `expr` was looked up.
    void RememberFieldRead(const String& expr, const String& name, const TFieldRead& before);
    /// A listed data set's field as Calc gives it (a Null converted when ConvertNulls asks).
    Variant FieldValue(TfrxDataSet& dataSet, const String& field);
    bool FModified = false;
    bool FOldStyleProgress = false;
    std::unique_ptr<TfrxPreviewPagesList> FPreviewPagesList;
    TfrxCustomPreview* FPreview = nullptr;
    std::unique_ptr<TfrxPreviewOptions> FPreviewOptions;
    std::unique_ptr<TfrxPrintOptions> FPrintOptions;
    std::unique_ptr<TfrxReportOptions> FReportOptions;
    bool FReloading = false;
    std::unique_ptr<TfsScript> FScript;
    /// Declared after the script: it goes first, as its functions refer to the script's names.
    std::unique_ptr<TfrxExpressionCache> FExpressionCache;
    bool FCaseSensitiveExpressions = true;
    TfsScript* FSaveParentScript = nullptr;
    bool FParentScriptSaved = false;
    String FScriptLanguage;
    TStringList FScriptText;
    TStringList FFakeScriptText;
    bool FShowProgress = true;
    bool FStoreInDFM = true;
    TStringList FSysVariables;
    bool FTerminated = false;
    TfrxVariables FVariables;
    String FVersion;
    TfrxXMLSerializer* FXMLSerializer = nullptr;
    bool FStreamLoaded = false;
    bool FIsScriptObjectsAdded = false;
    bool FPreparing = false;
    std::unique_ptr<TfrxDelayedCommandManager> FCommandManager;
    std::unique_ptr<TfrxReportDataSets> FDataSets;
    std::unique_ptr<TfrxReportDataSets> FEnabledDataSets;
    std::unique_ptr<TfrxStyles> FStyles;
    TfrxDataSetLink FDataSet{TfrxDataSetLink::kKeepWatching};
    String FParentReport;
    std::unique_ptr<TfrxReport> FParentReportObject;
    /// The templates being loaded by SetParentReport, outermost first, and the first loop or
    /// depth error met among them (report_inheritance.cpp).
    std::vector<String> FTemplateChain;
    String FTemplateChainError;
    /// Loads `value` into the report as its base (steps of SetParentReport).
    void LoadParentTemplate(const String& value);
    /// The file a ParentReport value names (beside the report, else beside the program); empty
    /// when there is none.
    String TemplateFileName(const String& value) const;
    /// A new report with this one's file name, thread options, template and unit handlers,
    /// enabled data sets and password (as the one the program supplies).
    std::unique_ptr<TfrxReport> NewReportLikeThis() const;
    /// NewReportLikeThis holding a copy of the whole report, made through its stored form.
    std::unique_ptr<TfrxReport> FullCopy();
    /// Frees the base copy; the script gets its remembered parent back.
    void DropParentReportObject();
    /// The nested items of an inheriting report: only what differs from `base`.
    void WriteInheritedNestedProperties(TfrxXMLItem& item, TfrxReport& base);
    /// Reads "Variables" or "Styles" into the inherited entries; false for other items.
    bool ReadInheritedNestedProperty(TfrxXMLItem& item);
    /// The template's script prepared for `activeReport` first (PrepareScript); false with the
    /// error in Errors.
    bool PrepareParentScript(TfrxReport* activeReport);
    /// Before writing through a transport: a relative ParentReport (longer than two characters)
    /// that is not found beside the program, taken from `previousFolder` (where the report came
    /// from), becomes relative to the folder of the report's new FileName.
    void FixRelativeParentReport(const String& previousFolder);
    /// The data-set entries after a load: a stored name is looked up, and without the global
    /// list an enabled data set of the same name takes the entry.
    void RepairDataSets();
    /// Report variables whose values are being evaluated, innermost last (cycle detection).
    std::vector<String> FVariableChain;
    std::unique_ptr<TfrxProgress> FProgressWindow;
};

} // namespace vgl
