/*
 * Keeps the process-wide factories that make the layout engine, the prepared-pages stores and
 * their outlines, and gives the shared behaviour of those service classes, the list of
 * prepared-pages stores, the preview and the designer. Each Set*Class swaps a factory in under an
 * exclusive lock and returns the one it replaced, while each Create* reads it under a shared lock
 * and throws when none is set or when it makes nothing. A store makes its outline as it is
 * constructed, and a TfrxPreviewPagesList makes its first store in its constructor, so the outline
 * and prepared-pages factories must be set before any list is made. Changing the list's current
 * store re-points the engine, the report's script names and the preview, but only for the list the
 * report itself uses.
 */
#include "report/model/report_services.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "report/foundation/picture_cache_options.h"
#include "report/model/component_editors.h"
#include "report/model/post_processor.h"
#include "report/model/report.h"
#include "report/model/report_component.h"
#include "report/model/report_options.h"
#include "report/model/selected_objects.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxCustomEngine) {}
VGL_DEFINE_CLASS(TfrxCustomOutline) {}
VGL_DEFINE_CLASS(TfrxCustomPreviewPages) {}
VGL_DEFINE_CLASS(TfrxCustomPreview) {}

// The callers below treat a null result as a report without services and skip their work.
IfrxReportServices* ReportServicesOf(TfrxComponent* report) {
    return CachedCast<IfrxReportServices>(report);
}

// ---- Implementation classes ------------------------------------------------------------------

namespace {

// One lock guards all three factories; an empty factory means that no class is set.
struct TServiceClasses {
    std::shared_mutex Lock;
    TfrxEngineFactory Engine;
    TfrxPreviewPagesFactory PreviewPages;
    TfrxOutlineFactory Outline;
};

// A function-local static is built on first use, so a setter called from another file's static
// initialization still finds it ready.
TServiceClasses& ServiceClasses() {
    static TServiceClasses classes;
    return classes;
}

// The previous factory, which may be empty, is handed back so that a caller can restore it later.
template <class F> F Exchange(F TServiceClasses::*slot, F factory) {
    TServiceClasses& classes = ServiceClasses();
    std::unique_lock lock(classes.Lock);
    std::swap(classes.*slot, factory);
    return factory;
}

// A copy of the factory is returned, so the factory call itself runs after the shared lock is
// released.
template <class F> F Read(F TServiceClasses::*slot, const char16_t* what) {
    TServiceClasses& classes = ServiceClasses();
    std::shared_lock lock(classes.Lock);
    if (!(classes.*slot))
        throw EInvalidOperation(Format(u"No %s class is set", {String(what)}));
    return classes.*slot;
}

// A factory that returns null becomes an EInvalidOperation, so no Create* function ever returns
// null.
template <class T> std::unique_ptr<T> Checked(std::unique_ptr<T> made, const char16_t* what) {
    if (!made)
        throw EInvalidOperation(Format(u"The %s class made no object", {String(what)}));
    return made;
}

} // namespace

TfrxEngineFactory SetEngineClass(TfrxEngineFactory factory) {
    return Exchange(&TServiceClasses::Engine, std::move(factory));
}

TfrxPreviewPagesFactory SetPreviewPagesClass(TfrxPreviewPagesFactory factory) {
    return Exchange(&TServiceClasses::PreviewPages, std::move(factory));
}

TfrxOutlineFactory SetOutlineClass(TfrxOutlineFactory factory) {
    return Exchange(&TServiceClasses::Outline, std::move(factory));
}

std::unique_ptr<TfrxCustomEngine> CreateEngine(TfrxComponent* report) {
    return Checked(Read(&TServiceClasses::Engine, u"layout engine")(report), u"layout engine");
}

std::unique_ptr<TfrxCustomPreviewPages> CreatePreviewPages(TfrxComponent* report) {
    return Checked(Read(&TServiceClasses::PreviewPages, u"prepared-pages")(report), u"prepared-pages");
}

// The outline factory is given the store, not the report.
std::unique_ptr<TfrxCustomOutline> CreateOutline(TfrxCustomPreviewPages* previewPages) {
    return Checked(Read(&TServiceClasses::Outline, u"outline")(previewPages), u"outline");
}

// ---- TfrxCustomEngine ------------------------------------------------------------------------

void TfrxCustomEngine::ShowBandByName(const String& name) {
    // Without a report, or when no object has that name, no band is shown.
    if (!FReport)
        return;
    if (TfrxComponent* band = FReport->FindObject(name))
        ShowBand(band);
}

void TfrxCustomEngine::StopReport() {
    if (IfrxReportServices* report = ReportServicesOf(FReport))
        report->SetTerminated(true);
}

// False when the report has no services or no engine options.
bool TfrxCustomEngine::DoublePass() const {
    IfrxReportServices* report = ReportServicesOf(FReport);
    TfrxEngineOptions* options = report ? report->EngineOptions() : nullptr;
    return options && options->DoublePass();
}

// The store's back-pointer is set to this engine; passing null leaves the previous store still
// pointing here.
void TfrxCustomEngine::SetPreviewPages(TfrxCustomPreviewPages* value) {
    FPreviewPages = value;
    if (value)
        value->SetEngine(this);
}

// ---- TfrxCustomOutline -----------------------------------------------------------------------

TfrxCustomEngine* TfrxCustomOutline::Engine() const {
    // The outline reaches the engine only through its store, so it is null when the outline has no
    // store.
    return FPreviewPages ? FPreviewPages->Engine() : nullptr;
}

// ---- TfrxCustomPreviewPages ------------------------------------------------------------------

TfrxCustomPreviewPages::TfrxCustomPreviewPages(TfrxComponent* report)
    : FPostProcessor(std::make_unique<TfrxPostProcessor>()), FReport(report) {
    // This throws when no outline class is set, which makes the construction of the store fail.
    FOutline = CreateOutline(this);
}

TfrxCustomPreviewPages::~TfrxCustomPreviewPages() = default;

// Made on first access and kept for the store's lifetime.
TfrxPictureCacheOptions& TfrxCustomPreviewPages::PictureCacheOptions() {
    if (!FPictureCacheOptions)
        FPictureCacheOptions = std::make_unique<TfrxPictureCacheOptions>();
    return *FPictureCacheOptions;
}

// ---- TfrxPreviewPagesList --------------------------------------------------------------------

TfrxPreviewPagesList::TfrxPreviewPagesList(TfrxComponent* report) : FReport(report) {
    // The list is never empty: it starts with one store, and Delete and Clear always keep at least
    // one.
    FList.push_back(CreatePreviewPages(report));
}

TfrxPreviewPagesList::~TfrxPreviewPagesList() = default;

TfrxCustomPreviewPages* TfrxPreviewPagesList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FList[std::size_t(index)].get();
}

// A linear search by pointer; it returns -1 for a store that is not in the list and for null.
int TfrxPreviewPagesList::IndexOf(const TfrxCustomPreviewPages* previewPages) const {
    for (int i = 0; i < Count(); ++i)
        if (FList[std::size_t(i)].get() == previewPages)
            return i;
    return -1;
}

TfrxCustomPreviewPages* TfrxPreviewPagesList::Add() {
    FList.push_back(CreatePreviewPages(FReport));
    return FList.back().get();
}

TfrxCustomPreviewPages* TfrxPreviewPagesList::AddAsCurrent() {
    TfrxCustomPreviewPages* added = Add();
    SetCurrentIndex(Count() - 1);
    return added;
}

// The index is stored without a range check. The engine is re-pointed first, then the script names
// that RepublishServiceScriptNames finds, and then the preview is told.
void TfrxPreviewPagesList::SetCurrentIndex(int index) {
    FCurrentIndex = index;
    IfrxReportServices* report = ReportServicesOf(FReport);
    if (!report || report->PreviewPagesList() != this)
        return;
    if (TfrxCustomEngine* engine = report->Engine())
        engine->SetPreviewPages(Current());
    report->RepublishServiceScriptNames();
    if (TfrxCustomPreview* preview = report->Preview())
        preview->PreviewPagesChanged();
}

// Nothing happens when the store is already current; a store that is not in the list throws.
void TfrxPreviewPagesList::SetCurrent(TfrxCustomPreviewPages* value) {
    if (value == Current())
        return;
    const int index = IndexOf(value);
    if (index < 0)
        throw EListError(u"The prepared pages are not in the list");
    SetCurrentIndex(index);
}

// The list takes ownership, appends the store and makes it current.
void TfrxPreviewPagesList::SetCurrent(std::unique_ptr<TfrxCustomPreviewPages> value) {
    if (!value)
        throw EArgumentException(u"No prepared pages to add");
    FList.push_back(std::move(value));
    SetCurrentIndex(Count() - 1);
}

// Moves the store to the front without changing which store is current. For example, [A,B,C] with
// C current becomes [C,A,B] after SetMain(C), and the current index is looked up again by pointer,
// giving 0. No notification is sent.
void TfrxPreviewPagesList::SetMain(TfrxCustomPreviewPages* value) {
    const int index = IndexOf(value);
    if (index < 0)
        throw EListError(u"The prepared pages are not in the list");
    TfrxCustomPreviewPages* current = Current();
    std::rotate(FList.begin(), FList.begin() + index, FList.begin() + index + 1);
    FCurrentIndex = IndexOf(current);
}

// Every existing store shifts one place back, so the current index moves with them.
void TfrxPreviewPagesList::SetMain(std::unique_ptr<TfrxCustomPreviewPages> value) {
    if (!value)
        throw EArgumentException(u"No prepared pages to add");
    FList.insert(FList.begin(), std::move(value));
    ++FCurrentIndex;
}

void TfrxPreviewPagesList::Delete(TfrxCustomPreviewPages* previewPages) {
    const int index = IndexOf(previewPages);
    if (index >= 0)
        Delete(index);
}

// With only one store the call returns before the bounds check, even for a bad index. Deleting the
// current store makes the last one current: [A,B,C] with index 1 current becomes [A,C] with C
// current.
void TfrxPreviewPagesList::Delete(int index) {
    if (Count() <= 1)
        return;
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    // The store leaves the list first and is freed last, once the engine and the report's
    // script names point at its successor.
    std::unique_ptr<TfrxCustomPreviewPages> removed = std::move(FList[std::size_t(index)]);
    FList.erase(FList.begin() + index);
    if (index == FCurrentIndex)
        SetCurrentIndex(Count() - 1);
    else if (index < FCurrentIndex)
        --FCurrentIndex;
}

// Store 0 is made current first, with its notifications, and then every other store is freed from
// the back.
void TfrxPreviewPagesList::Clear() {
    if (FCurrentIndex != 0)
        SetCurrentIndex(0);
    while (Count() > 1)
        FList.pop_back();
}

// ---- TfrxCustomPreview -----------------------------------------------------------------------

TfrxCustomPreview::TfrxCustomPreview(TComponent* owner)
    : TComponent(owner), FSelectionList(std::make_unique<TfrxSelectedObjectsList>()) {}

TfrxCustomPreview::~TfrxCustomPreview() {
    // The editors let go of the objects before the selection goes.
    FInPlaceditorsList.reset();
}

// Replaces the editors list and frees the previous one.
void TfrxCustomPreview::SetInPlaceEditorsList(std::unique_ptr<TfrxComponentEditorsList> value) {
    FInPlaceditorsList = std::move(value);
}

// Fills neutral values: no offset, a scale of 1 and no grid. OnFinish is routed to ContentChanged.
// Editing is restricted only for a TfrxReport whose preview options forbid it.
void TfrxCustomPreview::SetDefaultEventParams(TfrxInteractiveEventsParams& params) {
    params.EventSender = esPreview;
    params.Refresh = false;
    params.PopupVisible = false;
    params.EditorsList = FInPlaceditorsList.get();
    params.OnFinish = [this](TfrxComponent* sender, bool refresh, bool modified) {
        ContentChanged(sender, refresh, modified);
    };
    params.Sender = this;
    params.OffsetX = 0;
    params.OffsetY = 0;
    params.Scale = 1;
    params.FireParentEvent = false;
    params.Modified = false;
    params.GridAlign = false;
    params.GridType = gtNone;
    params.GridX = 0;
    params.GridY = 0;
    params.DevicePPI = DevicePPI();
    params.SelectionList = FSelectionList.get();
    const auto* report = dynamic_cast<const TfrxReport*>(Report());
    params.EditRestricted = report && !report->PreviewOptions()->AllowPreviewEdit();
}

// Null when the report is not a TfrxReport, when nothing is selected, or when the button is not
// among the preview's buttons. Params are filled only when these checks pass, and the editors come
// from the first selected object alone.
TfrxComponentEditorsManager* TfrxCustomPreview::SelectedEditors(int button, TfrxInteractiveEventsParams& params) {
    const auto* report = dynamic_cast<const TfrxReport*>(Report());
    if (!report || FSelectionList->Count() == 0 ||
        !report->PreviewOptions()->Buttons().Contains(TfrxPreviewButton(button)))
        return nullptr;
    SetDefaultEventParams(params);
    auto* first = dynamic_cast<TfrxComponent*>(FSelectionList->Items(0));
    return first ? first->ComponentEditors() : nullptr;
}

void TfrxCustomPreview::InternalCopy() {
    TfrxInteractiveEventsParams params;
    if (TfrxComponentEditorsManager* editors = SelectedEditors(pbCopy, params))
        editors->CopyContent(dynamic_cast<TfrxComponent*>(FSelectionList->Items(0)), params);
}

void TfrxCustomPreview::InternalPaste() {
    TfrxInteractiveEventsParams params;
    TfrxComponentEditorsManager* editors = SelectedEditors(pbPaste, params);
    if (!editors)
        return;
    editors->PasteContent(dynamic_cast<TfrxComponent*>(FSelectionList->Items(0)), params);
    // The editors decide through params.Refresh whether the paste needs a repaint.
    if (params.Refresh)
        Repaint();
}

bool TfrxCustomPreview::InternalIsPasteAvailable() {
    TfrxInteractiveEventsParams params;
    TfrxComponentEditorsManager* editors = SelectedEditors(pbPaste, params);
    return editors && editors->IsPasteAvailable(dynamic_cast<TfrxComponent*>(FSelectionList->Items(0)), params);
}

// Null when the report has no services or no list.
TfrxCustomPreviewPages* TfrxCustomPreview::PreviewPages() const {
    IfrxReportServices* report = ReportServicesOf(Report());
    TfrxPreviewPagesList* list = report ? report->PreviewPagesList() : nullptr;
    return list ? list->Current() : nullptr;
}

// The refresh flag is ignored; only a modifying change is passed to the current store.
void TfrxCustomPreview::ContentChanged(TfrxComponent* object, bool, bool modified) {
    if (!modified)
        return;
    if (TfrxCustomPreviewPages* pages = PreviewPages())
        pages->ModifyObject(object);
}

// ---- TfrxCustomDesigner ----------------------------------------------------------------------

TfrxCustomDesigner::TfrxCustomDesigner(TComponent* owner, TfrxComponent* report, bool previewDesigner)
    : TfrxBaseForm(owner), FReport(report), FIsPreviewDesigner(previewDesigner),
      FSelectedObjects(std::make_unique<TfrxSelectedObjectsList>()) {}

TfrxCustomDesigner::~TfrxCustomDesigner() = default;

// Only true is passed on to the report; false clears just the designer's own flag.
void TfrxCustomDesigner::SetModified(bool value) {
    FModified = value;
    if (value)
        if (IfrxReportServices* report = ReportServicesOf(FReport))
            report->SetModified(true);
}

// Without a report the base form's storage is used; with a report a default storage is null, and
// otherwise the storage is the TfrxReport's ini file.
std::unique_ptr<TCustomIniFile> TfrxCustomDesigner::GetPreferencesStorage(bool aDefault) const {
    if (!FReport)
        return TfrxBaseForm::GetPreferencesStorage(aDefault);
    if (aDefault)
        return nullptr;
    auto* report = dynamic_cast<TfrxReport*>(FReport);
    return report ? report->GetIniFile() : nullptr;
}

} // namespace vgl
