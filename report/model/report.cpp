/*
 * Implements the report object. The constructor wires the script, the expression cache (which
 * takes the script), the option objects, the engine and the prepared-pages list, then calls Clear
 * to reset everything to an empty template. PrepareReport marks a preparation, calls
 * RunPreparation and, on every exit, unmarks it and runs the commands queued meanwhile. Show,
 * prepare and refresh requests that arrive while IsReportActionRunning is true go to the
 * delayed-command manager instead of running. Progress is passed to the report's events, to an
 * optional window from the installed maker and to an attached preview.
 */
#include "report/model/report.h"

#include <new>

#include "platform/graphics/graphic.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/guarded_value.h"
#include "report/foundation/printers.h"
#include "report/foundation/progress.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/expression_cache.h"
#include "report/model/report_commands.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/view.h"
#include "script/engine/script.h"

namespace vgl {

namespace {

String ResourceText(const String& name) {
    return frxResourcesInstance().Get(name);
}

} // namespace

// Registers the published properties in the listed order. Each Default value matches the field's
// initialiser, so the three flags with defaults start out as their published defaults.
VGL_DEFINE_CLASS(TfrxReport) {
    b.Property(u"Version", &TfrxReport::Version, &TfrxReport::SetVersion);
    // Read before the other properties: setting it loads the base into the report.
    b.Property(u"ParentReport", &TfrxReport::ParentReport, &TfrxReport::SetParentReport);
    b.Property(u"DotMatrixReport", &TfrxReport::DotMatrixReport, &TfrxReport::SetDotMatrixReport).Default(false);
    b.Property(u"IniFile", &TfrxReport::IniFile, &TfrxReport::SetIniFile);
    b.Property(u"OldStyleProgress", &TfrxReport::OldStyleProgress, &TfrxReport::SetOldStyleProgress).Default(false);
    b.Property(u"ScriptLanguage", &TfrxReport::ScriptLanguage, &TfrxReport::SetScriptLanguage);
    // Published through the list getter and setter, which copy the lines rather than sharing the
    // list.
    b.Property(u"ScriptText", &TfrxReport::GetScriptTextList, &TfrxReport::SetScriptTextList);
    b.Property(u"ShowProgress", &TfrxReport::ShowProgress, &TfrxReport::SetShowProgress).Default(true);
    b.Property(u"StoreInDFM", &TfrxReport::StoreInDFM, &TfrxReport::SetStoreInDFM).Default(true);
    b.Property(u"EngineOptions", &TfrxReport::EngineOptions, &TfrxReport::SetEngineOptionsProp);
    b.Property(u"PreviewOptions", &TfrxReport::PreviewOptions, &TfrxReport::SetPreviewOptionsProp);
    b.Property(u"PrintOptions", &TfrxReport::PrintOptions, &TfrxReport::SetPrintOptionsProp);
    b.Property(u"ReportOptions", &TfrxReport::ReportOptions, &TfrxReport::SetReportOptionsProp);
    b.Property(u"OnRunDialogs", &TfrxReport::OnRunDialogs);
    b.Property(u"OnStartReport", &TfrxReport::OnStartReport);
    b.Property(u"OnStopReport", &TfrxReport::OnStopReport);
}

// Construction order matters. The script exists before the expression cache that takes its
// pointer, the engine exists before it is given the current store, and every part that Clear
// resets exists before the final Clear.
TfrxReport::TfrxReport(TComponent* owner) : TfrxComponent(owner) {
    FVersion = u"2022.2.7";
    FScript = std::make_unique<TfsScript>(nullptr);
    FScript->ExtendedCharset = true;
    FScript->AddRTTI();
    FExpressionCache = std::make_unique<TfrxExpressionCache>(FScript.get());
    FEngineOptions = std::make_unique<TfrxEngineOptions>();
    FPreviewOptions = std::make_unique<TfrxPreviewOptions>();
    FPrintOptions = std::make_unique<TfrxPrintOptions>();
    FReportOptions = std::make_unique<TfrxReportOptions>(this);
    // Because the default begins with "\Software\", GetIniFile returns an in-memory settings file
    // until IniFile is changed.
    FIniFile = u"\\Software\\Zavu Vuzovaz";
    // Sorted with duplicates ignored, so a message added twice appears once, and Errors.Text lists
    // lines in sorted order, not the order they arrived.
    FErrors.SetSorted(true);
    FErrors.Duplicates = dupIgnore;
    FDrawText = std::make_unique<TfrxDrawText>();
    FEngine = CreateEngine(this);
    FPreviewPagesList = std::make_unique<TfrxPreviewPagesList>(this);
    // The engine writes into whichever store the pages list currently reports, here the one
    // current at construction.
    FEngine->SetPreviewPages(FPreviewPagesList->Current());
    FDrillState.SetSorted(true);
    FCommandManager = std::make_unique<TfrxDelayedCommandManager>();
    FDataSets = std::make_unique<TfrxReportDataSets>(this);
    FEnabledDataSets = std::make_unique<TfrxReportDataSets>(this);
    FStyles = std::make_unique<TfrxStyles>(this);
    frComponentStyle().Include(csHandlesNestedProperties);
    // Sets the defaults for the script language, the script text and the system-variable names.
    Clear();
}

// The current-object link is cut first, so no object keeps a pointer back to this report. The
// preview stops watching and is uninitialised, and the base copy is dropped before the component
// base frees the pages.
TfrxReport::~TfrxReport() {
    SetCurObject(static_cast<TfrxComponent*>(nullptr));
    FDesigner = nullptr;
    if (FPreview) {
        FPreview->RemoveFreeNotification(this);
        FPreview->UnInit(this);
        FPreview = nullptr;
    }
    DropParentReportObject();
    TfrxComponent::Clear();
}

void TfrxReport::Clear() {
    // The enabled data sets are the program's choice, not the template's: they stay across a
    // load, which repairs the listed data sets and resolves references by them.
    FDataSets->Clear();
    // Frees the pages through the component base; the enabled data sets stay as they are.
    TfrxComponent::Clear();
    FIsScriptObjectsAdded = false;
    FVariables.Clear();
    FEngineOptions->Clear();
    FPreviewOptions->Clear();
    FPrintOptions->Clear();
    FReportOptions->Clear();
    FStyles->Clear();
    FDataSet.Clear();
    FParentReport.clear();
    // FParentReport is emptied before the base copy is dropped, so the report no longer names a
    // base it lacks.
    DropParentReportObject();
    SetAncestor(false);
    FDotMatrixReport = false;
    // The same default name that SetScriptLanguage substitutes for an empty value.
    FScriptLanguage = u"DoveziVorude";
    FScriptText.Clear();
    FScriptText.Add(u"begin");
    FScriptText.Add(u"");
    FScriptText.Add(u"end.");
    FSysVariables.Clear();
    // Eleven names, re-added after the list is emptied, so repeated Clear calls never accumulate
    // duplicates.
    for (const char16_t* name : {u"Date", u"Time", u"Page", u"Page#", u"TotalPages", u"TotalPages#", u"Line", u"Line#",
                                 u"CopyName#", u"TableRow", u"TableColumn"})
        FSysVariables.Add(name);
    OnRunDialogs.clear();
    OnStartReport.clear();
    OnStopReport.clear();
}

String TfrxReport::GetDescription() const {
    return ResourceText(u"obReport");
}

void TfrxReport::SetDataSet(TfrxDataSet* value) {
    // A data set owned elsewhere tells the report when it is freed.
    FDataSet.Set(value, this);
}

String TfrxReport::DataSetName() const {
    return FDataSet.Name();
}

void TfrxReport::SetDataSetName(const String& value) {
    // The current data set is passed as the fallback, so a global-list lookup that finds no match
    // keeps the data set the report already has.
    FDataSet.SetName(value, FindDataSet(FDataSet.DataSet(), value), this);
}

void TfrxReport::SetStyles(TfrxStyles* value) {
    // A null argument empties the styles instead of copying, so no Apply runs for it.
    if (!value) {
        FStyles->Clear();
        return;
    }
    FStyles->Assign(value);
    FStyles->Apply();
}

// Only true is passed to the script; setting false leaves the script's own flag as it is.
void TfrxReport::SetTerminated(bool value) {
    FTerminated = value;
    if (value)
        FScript->Terminated = true;
}

std::unique_ptr<TCustomIniFile> TfrxReport::GetIniFile() const {
    // Only the prefix is checked: any IniFile value starting with "\Software\" gives an empty
    // in-memory file, and any other value is opened as a file path.
    if (FIniFile.starts_with(u"\\Software\\"))
        return std::make_unique<TMemIniFile>(String());
    return std::make_unique<TIniFile>(FIniFile);
}

String TfrxReport::GetApplicationFolder() {
    return GetModuleFolder();
}

// ---- Event relays -----------------------------------------------------------------------------

void TfrxReport::DoBeforePrint(TfrxReportComponent* c) {
    if (OnBeforePrint)
        OnBeforePrint(c);
}

void TfrxReport::DoAfterPrint(TfrxReportComponent* c) {
    if (OnAfterPrint)
        OnAfterPrint(c);
}

void TfrxReport::DoPreviewClick(TfrxComponent* view, TMouseButton button, bool dblClick,
                                TfrxInteractiveEventsParams& params, bool& modified, TShiftState shift) {
    // The view reacts first; then the double-click or single-click event is chosen by dblClick,
    // with the button as an int and the shift state as its raw bits.
    view->MouseClick(dblClick, params);
    const TfrxPreviewClickEvent& event = dblClick ? OnDblClickObject : OnClickObject;
    if (event)
        event(view, int(button), unsigned(shift.Bits()), modified);
}

void TfrxReport::DoMouseEnter(TfrxComponent* view, TfrxComponent* previousView, TfrxInteractiveEventsParams& params) {
    view->MouseEnter(previousView, params);
    if (OnMouseEnter)
        OnMouseEnter(view);
}

void TfrxReport::DoMouseLeave(TfrxComponent* view, int x, int y, TfrxInteractiveEventsParams& params,
                              TfrxComponent* nextView) {
    view->MouseLeave(x, y, nextView, params);
    if (OnMouseLeave)
        OnMouseLeave(view);
}

bool TfrxReport::DoMouseUp(TfrxComponent* view, int x, int y, TfrxInteractiveEventsParams& params, TShiftState shift,
                           TMouseButton button) {
    // DoNotifyEvent is an empty relay in this class, so the result depends only on what the view's
    // MouseUp returns.
    const bool handled = view->MouseUp(x, y, button, shift, params);
    if (auto* v = dynamic_cast<TfrxView*>(view))
        DoNotifyEvent(view, v->OnMouseUp);
    return handled;
}

// ---- Progress ---------------------------------------------------------------------------------

// No progress window exists and no window messages wait: the events and an attached preview
// (for the running pass) are told.

namespace {

// A single function-local slot serves every report and is created on its first call.
TGuardedValue<TfrxProgressWindowMaker>& ProgressMakerSlot() {
    static TGuardedValue<TfrxProgressWindowMaker> slot;
    return slot;
}

std::unique_ptr<TfrxProgress> MakeProgressWindow() {
    // The maker is copied out of the slot before it is called. An empty maker gives no window, and
    // callers then skip every window step.
    const TfrxProgressWindowMaker maker = ProgressMakerSlot().Get();
    return maker ? maker() : nullptr;
}

} // namespace

TfrxProgressWindowMaker SetProgressWindowMaker(TfrxProgressWindowMaker maker) {
    // Returns the maker installed before, so a caller can put it back later.
    return ProgressMakerSlot().Exchange(std::move(maker));
}

namespace {

TGuardedValue<TfrxPreviewFormHook>& PreviewFormHookSlot() {
    static TGuardedValue<TfrxPreviewFormHook> slot;
    return slot;
}

} // namespace

TfrxPreviewFormHook SetPreviewFormHook(TfrxPreviewFormHook hook) {
    return PreviewFormHookSlot().Exchange(std::move(hook));
}

// The event fires even with EnableThreadSafe; that option skips only the window and the preview. A
// window needs ShowProgress and is made for exports and prints, or for runs only when
// OldStyleProgress is set.
void TfrxReport::InternalOnProgressStart(TfrxProgressType progressType) {
    if (OnProgressStart)
        OnProgressStart(this, progressType, 0);
    if (FEngineOptions->EnableThreadSafe())
        return;
    if ((FOldStyleProgress || progressType != ptRunning) && FShowProgress) {
        FProgressWindow = MakeProgressWindow();
        if (FProgressWindow)
            FProgressWindow->Execute(0, String(), true, false);
    }
    // The preview hears only of running, never of exporting or printing.
    if (progressType == ptRunning && FPreview)
        FPreview->InternalOnProgressStart(this, int(progressType), 0);
}

void TfrxReport::InternalOnProgress(TfrxProgressType progressType, int progress) {
    if (OnProgress)
        OnProgress(this, progressType, progress);
    if (FEngineOptions->EnableThreadSafe())
        return;
    if (FProgressWindow) {
        // The key defaults to printing. For a run, an engine not yet in its final pass gives
        // "prRunningFirst". For example, progress 3 in a first pass formats that text with 3, and
        // the preview gets 2.
        const char16_t* key = u"prPrinting";
        if (progressType == ptRunning)
            key = FEngine && !FEngine->FinalPass() ? u"prRunningFirst" : u"prRunning";
        else if (progressType == ptExporting)
            key = u"prExporting";
        FProgressWindow->SetMessage(Format(frxResourcesInstance().Get(key), {progress}));
        // Cancellation is polled here: a window the user cancelled sets Terminated, which also
        // stops the script.
        if (FProgressWindow->Terminated())
            SetTerminated(true);
    }
    if (progressType == ptRunning && FPreview)
        FPreview->InternalOnProgress(this, int(progressType), progress - 1);
}

void TfrxReport::InternalOnProgressStop(TfrxProgressType progressType) {
    if (OnProgressStop)
        OnProgressStop(this, progressType, 0);
    // Reset without any condition; under EnableThreadSafe no window was made, so it is already
    // empty.
    FProgressWindow.reset();
    if (!FEngineOptions->EnableThreadSafe() && progressType == ptRunning && FPreview)
        FPreview->InternalOnProgressStop(this, int(progressType), 0);
}

// The third argument is ignored.
void TfrxReport::SetProgressMessage(const String& value, bool isHint, bool) {
    if (FEngineOptions->EnableThreadSafe())
        return;
    if (FProgressWindow && FOldStyleProgress && FEngine && FEngine->Running())
        FProgressWindow->SetMessage(value);
    if (FPreview)
        FPreview->SetStatusText(value, isHint);
}

// ---- Preparing --------------------------------------------------------------------------------

bool TfrxReport::IsReportActionRunning() const {
    // Any one of the three counts as running, so a request made from the script or from an engine
    // event is queued.
    return FEngine->Running() || FScript->IsRunning || FPreparing;
}

void TfrxReport::RunDelayedCommands() {
    FCommandManager->RunAll();
}

void TfrxReport::QueueCommand(TfrxDelayedCommandKind kind, bool clearLastReport) {
    std::shared_ptr<IfrxDelayedCommand> command;
    // Each kind becomes its command object carrying the report and clearLastReport; the manager
    // keeps the shared command until it runs.
    switch (kind) {
    case TfrxDelayedCommandKind::Prepare:
        command = std::make_shared<TfrxPrepareReportCommand>(this, clearLastReport);
        break;
    case TfrxDelayedCommandKind::Show:
        command = std::make_shared<TfrxShowReportCommand>(this, clearLastReport);
        break;
    case TfrxDelayedCommandKind::Refresh:
        command = std::make_shared<TfrxRefreshReportCommand>(this, clearLastReport);
        break;
    }
    FCommandManager->AddCommand(std::move(command));
}

void TfrxReport::ShowReport(bool clearLastReport) {
    // The queue check comes first, so a show requested during a preparation runs later and this
    // call returns at once.
    if (IsReportActionRunning()) {
        QueueCommand(TfrxDelayedCommandKind::Show, clearLastReport);
        return;
    }
    if (FOldStyleProgress && FScript->IsRunning)
        throw Exception(u"Rebuild itself from the script is not allowed!");
    if (clearLastReport)
        PreviewPages()->Clear();
    // No timer or message loop exists: the preparation runs at once.
    if (!PrepareReport(false))
        return;
    ShowPreparedReport();
}

void TfrxReport::ShowPreparedReport() {
    // An attached preview wins over the installed hook; with neither, nothing is shown.
    if (FPreview) {
        FPreview->Init(this, PreviewPages());
        return;
    }
    if (const TfrxPreviewFormHook hook = PreviewFormHookSlot().Get())
        hook(*this);
}

void TfrxReport::RefreshActivePreviewedReport() {
    if (IsReportActionRunning()) {
        QueueCommand(TfrxDelayedCommandKind::Refresh, false);
        return;
    }
    if (FPreview)
        FPreview->RefreshReport();
}

bool TfrxReport::Print() {
    return PreviewPages()->Print();
}

bool TfrxReport::Export(TfrxCustomExportFilter* filter) {
    return PreviewPages()->Export(filter);
}

void TfrxReport::SelectPrinter() {
    TfrxPrinters& printers = frxPrintersInstance();
    // The printer list stays locked for both the lookup and the change. An unknown name (index -1)
    // leaves the current printer.
    const TfrxPrintersLock lock(printers);
    const int index = printers.IndexOf(FPrintOptions->Printer());
    if (index >= 0)
        printers.SetPrinterIndex(index);
}

TfrxSelectedObjectsList* TfrxReport::ReportSelectionList() const {
    // The designer's selection wins over the preview's; with neither, the result is null.
    if (FDesigner)
        return &FDesigner->SelectedObjects();
    return FPreview ? &FPreview->SelectionList() : nullptr;
}

void TfrxReport::SetPreview(TfrxCustomPreview* value) {
    // Setting the same preview again returns early, so Init is not repeated. The old preview stops
    // watching and is uninitialised before the switch.
    if (value == FPreview)
        return;
    if (FPreview) {
        FPreview->RemoveFreeNotification(this);
        FPreview->UnInit(this);
    }
    FPreview = value;
    if (FPreview) {
        FPreview->FreeNotification(this);
        FPreview->Init(this, PreviewPages());
    }
}

void TfrxReport::SetDesigner(TfrxCustomDesigner* value) {
    // The designer is watched, so Notification clears the pointer when the designer is freed.
    FDesigner = value;
    if (value)
        value->FreeNotification(this);
}

void TfrxReport::KeepCurObjectName() {
    // Copies the name while the object still exists and cuts the link on both sides, so CurObject
    // then returns the kept text.
    FCurObject = FCurObjectSource->Name();
    FCurObjectSource->FCurObjectOf = nullptr;
    FCurObjectSource = nullptr;
}

void TfrxReport::Notification(TComponent* component, TOperation operation) {
    TfrxComponent::Notification(component, operation);
    // Only removals matter to the report.
    if (operation != opRemove)
        return;
    if (component == FPreview)
        FPreview = nullptr;
    if (component == FDesigner)
        FDesigner = nullptr;
    // A data set being freed leaves both lists and the main data set (only its address is
    // compared: it is half gone).
    FDataSet.Forget(component);
    // Both lists are checked for null and walked from the end, so Delete never shifts an index not
    // yet visited.
    for (TfrxReportDataSets* list : {FDataSets.get(), FEnabledDataSets.get()})
        if (list)
            for (int i = list->Count() - 1; i >= 0; --i)
                if (static_cast<TComponent*>(list->Items(i)->DataSet()) == component)
                    list->Delete(i);
}

namespace {

// The data sets a run of the report may move the cursors of: its own, those of its list and those
// of its pages, data bands and views, bound now or found by the names the run binds them by.
std::vector<TfrxDataSet*> RunDataSets(TfrxReport& report) {
    // The list may contain null or repeated entries, since the main data set and unbound names may
    // give none and several objects can share one data set.
    std::vector<TfrxDataSet*> result{report.DataSet()};
    for (int i = 0; i < report.DataSets().Count(); ++i)
        result.push_back(report.DataSets().Items(i)->DataSet());
    const auto add = [&](TfrxDataSet* bound, const String& name) {
        // A bound data set wins, and an empty name keeps the bound value, which is null. Otherwise
        // the name is looked up with no fallback; for example, an unbound view named "Rows" gives
        // FindDataSet(nullptr, "Rows").
        result.push_back(bound || name.empty() ? bound : report.FindDataSet(nullptr, name));
    };
    for (TfrxComponent* c : report.AllObjects()) {
        if (auto* view = dynamic_cast<TfrxView*>(c))
            add(view->DataSet(), view->DataSetName());
        else if (auto* band = dynamic_cast<TfrxDataBand*>(c))
            add(band->DataSet(), band->DataSetName());
        else if (auto* page = dynamic_cast<TfrxReportPage*>(c))
            add(page->DataSet(), page->DataSetName());
    }
    return result;
}

} // namespace

bool TfrxReport::PrepareReport(bool clearLastReport) {
    if (IsReportActionRunning()) {
        QueueCommand(TfrxDelayedCommandKind::Prepare, clearLastReport);
        return false;
    }
    // Set only after the queue check, so a queued request never marks a preparation.
    FPreparing = true;
    // Unmarked and the queue run on every path; a failure of the queue while an exception is
    // already leaving is dropped so that the first error goes on.
    const TScopeExit finish([this] {
        FPreparing = false;
        // Runs after the mark is cleared, so the queued commands find no preparation running and
        // execute instead of queueing again.
        RunDelayedCommands();
    });
    return RunPreparation(clearLastReport);
}

bool TfrxReport::RunPreparation(bool clearLastReport) {
    if (clearLastReport)
        PreviewPages()->Clear();
    if (FPreview)
        FPreview->Init(this, PreviewPages());
    // Each run starts with no errors and not terminated.
    FErrors.Clear();
    FTerminated = false;
    // Every listed entry without a data set adds one error, and the run stops before anything is
    // saved.
    for (int i = 0; i < FDataSets->Count(); ++i)
        if (!FDataSets->Items(i)->DataSet())
            FErrors.Add(Format(ResourceText(u"clDSNotExist"), {FDataSets->Items(i)->DataSetName()}));
    if (FErrors.Count() > 0) {
        ReportErrorMessage(FEngineOptions->NewSilentMode(),
                           frxResourcesInstance().Get(u"clErrors") + u"\r\n" + FErrors.Text());
        return false;
    }

    // The template is stored before the run and read back after it: its pictures are read back
    // from the pixels they were stored with, not decoded again.
    const TStoredPictures storedPictures;
    std::unique_ptr<TStream> saved;
    String tempFile;
    // Declared before restoreOnFailure and therefore destroyed after it, so the saved stream still
    // exists while a failing run reloads from it; the temporary file is deleted last.
    const TScopeExit dropSaved([&] {
        saved.reset();
        if (!tempFile.empty())
            DeleteFile(tempFile);
    });
    // These values are put back after the reload, because loading the stored template would
    // replace them.
    const String password = FReportOptions->Password();
    const int splicingLine = FPrintOptions->SplicingLine();
    const TfrxDuplexMode duplex = FPrintOptions->Duplex();
    if (FEngineOptions->DestroyForms()) {
        if (FEngineOptions->UseFileCache()) {
            tempFile = GetTempFileNameInFolder(FEngineOptions->TempDir());
            saved = std::make_unique<TFileStream>(tempFile, fmCreate);
        } else {
            saved = std::make_unique<TMemoryStream>();
        }
        // The password is left out of the stored template; keepPassword puts it back only if the
        // save throws. After a successful save it stays empty until restoreTemplate restores it.
        FReportOptions->SetPassword(String());
        const TScopeFail keepPassword([&] { FReportOptions->SetPassword(password); });
        SaveToStream(*saved);
    }

    // With nothing saved, the flag starts true and restoreTemplate does nothing.
    bool restored = !saved;
    const auto restoreTemplate = [&] {
        if (restored)
            return;
        restored = true;
        // Errors is kept as text because the load may write its own problems into Errors; the
        // run's errors replace them at the end.
        const String errors = FErrors.Text();
        // The main data set is not part of the stored template: it is looked up again by name.
        const String dataSetName = DataSetName();
        saved->SetPosition(0);
        // With FPreparing cleared, IsReportActionRunning no longer sees this preparation, so
        // LoadFromStream loads immediately instead of being queued. The unmark guard restores both
        // flags even if the load throws.
        FReloading = true;
        FPreparing = false;
        {
            const TScopeExit unmark([this] {
                FReloading = false;
                FPreparing = true;
            });
            LoadFromStream(*saved);
        }
        FReportOptions->SetPassword(password);
        FPrintOptions->SetSplicingLine(splicingLine);
        FPrintOptions->SetDuplex(duplex);
        if (!dataSetName.empty())
            SetDataSetName(dataSetName);
        // The script's object variables still refer to the objects from before the reload.
        for (TfrxComponent* object : AllObjects())
            if (auto* variable = dynamic_cast<TfsVariable*>(FScript->FindLocal(object->Name()));
                variable && variable->Typ == fvtClass && !object->Name().empty())
                variable->SetValue(Variant::FromObject(object));
        FErrors.SetText(errors);
    };
    // Covers exceptions that leave the function, such as those of other types than the two caught
    // below.
    const TScopeFail restoreOnFailure(restoreTemplate);

    bool result = false;
    try {
        // The run has its data sets to itself: another thread's report over one of them runs
        // before or after it, never through the same cursor at once; a report prepared from
        // one of its events over one of them is refused while the engine reads them.
        TfrxDataSetsInUse inUse(RunDataSets(*this));
        // A refusal becomes an error, and OnBeginDoc fires only when the data sets were taken.
        if (!inUse.Taken())
            FErrors.Add(inUse.Refusal());
        else if (OnBeginDoc)
            OnBeginDoc(this);
        bool ran = false;
        // A failed script preparation, or a Terminated set by OnBeginDoc, skips the engine run,
        // leaving ran false.
        if (inUse.Taken() && PrepareScript(this) && !FTerminated) {
            inUse.StartReading();
            ran = FEngine->Run(true, false, nullptr);
            inUse.StopReading();
        }
        if (ran) {
            // OnEndDoc fires only after the engine reports success.
            if (OnEndDoc)
                OnEndDoc(this);
            result = true;
        }
    } catch (const Exception& e) {
        // These two exception types become lines in Errors; the run continues to the reload and
        // the error report.
        FErrors.Add(e.Message());
    } catch (const std::bad_alloc&) {
        FErrors.Add(u"Out of memory"); // a report too big for this process is refused, not fatal
    }
    // Normal-path reload, after the try block, so the template returns before errors are reported.
    restoreTemplate();

    // Any error line, whether from a refusal, the script or an expression during the run, forces
    // false even when the engine returned true, and produces one report through NewSilentMode.
    if (FErrors.Count() > 0) {
        result = false;
        ReportErrorMessage(FEngineOptions->NewSilentMode(),
                           frxResourcesInstance().Get(u"clErrors") + u"\r\n" + FErrors.Text());
    }
    return result;
}

} // namespace vgl
