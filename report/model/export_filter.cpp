/*
 * Registers the filter's published properties with the reflection system, with defaults that match
 * the field initialisers, and implements the base filter's lifetime, file-name preparation and
 * lazily made default transport. Each filter built with an owner enters the process-wide registry
 * in its constructor and leaves it in its destructor; one built with TfrxNoRegister never touches
 * it. DoStart and DoFinish wrap the concrete filter's Start and Finish with the base's BeforeStart
 * and AfterFinish steps. The registry and the dot-matrix slot are process-wide and guarded by
 * their own locks.
 */
#include "report/model/export_filter.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/graphics/geometry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/utilities.h"
#include "report/model/report_component.h"
#include "report/model/report_services.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxShowDialogOption, u"doShowExportSettings", u"doShowSaveDialog")
VGL_DEFINE_SET(TfrxShowDialogOptions, TfrxShowDialogOption)

VGL_DEFINE_CLASS(TfrxCustomExportFilter) {
    using T = TfrxCustomExportFilter;
    b.Property(u"ExportNotPrintable", &T::ExportNotPrintable, &T::SetExportNotPrintable).Default(false);
    b.Property(u"FileName", &T::FileName, &T::SetFileName);
    // The default is both options, as the field's initialiser, so a filter left at its defaults
    // stores nothing here.
    b.Property(u"ShowDialogOptions", &T::ShowDialogOptions, &T::SetShowDialogOptions)
        .Default(TfrxShowDialogOptions{doShowExportSettings, doShowSaveDialog});
    // ShowDialog is computed from ShowDialogOptions, so storing it would save the same state
    // twice.
    b.Property(u"ShowDialog", &T::ShowDialog, &T::SetShowDialog).Stored(false);
    b.Property(u"UseFileCache", &T::UseFileCache, &T::SetUseFileCache);
    b.Property(u"DefaultPath", &T::DefaultPath, &T::SetDefaultPath);
    b.Property(u"ShowProgress", &T::ShowProgress, &T::SetShowProgress);
    b.Property(u"OverwritePrompt", &T::OverwritePrompt, &T::SetOverwritePrompt);
    b.Property(u"OnBeforeExport", &T::OnBeforeExport).Type(EventTypeInfo<TfrxExportNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnBeginExport", &T::OnBeginExport).Type(EventTypeInfo<TfrxExportNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"CreationTime", &T::CreationTime, &T::SetCreationTime).Type(DateTimeTypeInfo());
    b.Property(u"DataOnly", &T::DataOnly, &T::SetDataOnly);
    b.Property(u"IOTransport", &T::IOTransport, &T::SetIOTransport);
}

namespace {

bool IsSeparator(Char c) {
    return c == u'/' || c == u'\\';
}

/// The folder part of a name, up to and including its last "/" or "\" (empty without one).
String FolderOf(const String& name) {
    // Scans from the end so the last separator wins: "a/b\c.txt" gives "a/b\", and "c.txt" gives
    // an empty string.
    for (size_t i = name.size(); i > 0; --i)
        if (IsSeparator(name[i - 1]))
            return name.substr(0, i);
    return {};
}

} // namespace

// ---- TfrxCustomExportFilter -------------------------------------------------------------------

TfrxCustomExportFilter::TfrxCustomExportFilter(TComponent* owner) : TComponent(owner) {
    GetExportFilterCollection().Register(this);
}

TfrxCustomExportFilter::TfrxCustomExportFilter(TfrxNoRegister) : TComponent(nullptr), FNoRegister(true) {}

TfrxCustomExportFilter::~TfrxCustomExportFilter() {
    // A TfrxNoRegister filter was never added, so there is nothing to remove.
    if (!FNoRegister)
        GetExportFilterCollection().Unregister(this);
    FFiles.reset();
    FDefaultIOTransport.reset();
}

void TfrxCustomExportFilter::SetShowDialog(bool value) {
    FShowDialogOptions =
        value ? TfrxShowDialogOptions{doShowExportSettings, doShowSaveDialog} : TfrxShowDialogOptions{};
}

void TfrxCustomExportFilter::SetFiles(std::unique_ptr<TStringList> value) {
    FFiles = std::move(value);
}

void TfrxCustomExportFilter::SetFileName(const String& value) {
    FName = value;
    if (FIOTransport) {
        // The base path keeps its trailing separator because FolderOf includes it.
        FIOTransport->SetBasePath(FolderOf(value));
        FIOTransport->SetFileName(value);
    }
}

TfrxCustomIOTransport* TfrxCustomExportFilter::GetDefaultIOTransport() {
    // Made on first request; CreateDefaultIOTransport stores the new transport in
    // FDefaultIOTransport and answers it.
    if (!FDefaultIOTransport)
        return CreateDefaultIOTransport();
    return FDefaultIOTransport.get();
}

void TfrxCustomExportFilter::SetDefaultIOTransport(std::unique_ptr<TfrxCustomIOTransport> value) {
    // The user transport is cleared first when it is the default about to be freed, so it cannot
    // point at a destroyed object.
    if (FIOTransport && FIOTransport == FDefaultIOTransport.get())
        FIOTransport = nullptr;
    FDefaultIOTransport = std::move(value);
}

TfrxCustomIOTransport* TfrxCustomExportFilter::CreateDefaultIOTransport() {
    // The dialog transport asks the user for the file; a filter that writes into a stream or as
    // a slave export never asks (the service's filters write into streams).
    TfrxIOTransportClass cls;
    // cls starts empty and stays so unless the save dialog is wanted and a dialog class is set;
    // the plain default class is the fallback.
    if (FShowDialogOptions.Contains(doShowSaveDialog) && !FSlaveExport && !FStream)
        cls = frxDefaultIODialogTransportClass();
    if (!cls)
        cls = frxDefaultIOTransportClass();
    if (!cls)
        throw EInvalidOperation(u"No default transport class is set");
    // Any earlier default transport is replaced and freed by this assignment.
    FDefaultIOTransport = cls.CreateNoRegister();
    return FDefaultIOTransport.get();
}

bool TfrxCustomExportFilter::DoStart() {
    // BeforeStart runs first so Start sees the completed file name.
    BeforeStart();
    return Start();
}

void TfrxCustomExportFilter::DoFinish() {
    Finish();
    AfterFinish();
}

void TfrxCustomExportFilter::BeforeStart() {
    // Only a slave export without a name gets one: a report file ".../sales.fr3" gives the temp
    // folder plus "sales" with FDefaultExt.
    if (FSlaveExport && FName.empty()) {
        IfrxReportServices* report = ReportServicesOf(FReport);
        const String reportFile = report ? report->FileName() : String();
        String name;
        if (!reportFile.empty())
            name = ChangeFileExt(GetTempFolder() + ExtractFileName(reportFile), FDefaultExt);
        else {
            // The placeholder made to reserve a fresh name is removed: the export writes the
            // name with its own extension.
            const String placeholder = GetTempFileNameInTemp();
            DeleteFile(placeholder);
            name = ChangeFileExt(placeholder, FDefaultExt);
        }
        SetFileName(name);
        if (FIOTransport)
            FIOTransport->SetBasePath(FolderOf(name));
    }
    // Example: "out.pdf" with DefaultPath "/exports" becomes "/exports/out.pdf"; with "/exports/"
    // no second slash is added.
    if (!FName.empty() && FolderOf(FName).empty() && !FDefaultPath.empty())
        FName = IsSeparator(FDefaultPath.back()) ? FDefaultPath + FName : FDefaultPath + u"/" + FName;
}

// ---- The export-filter registry ---------------------------------------------------------------

void TfrxExportFilterCollection::Register(TfrxCustomExportFilter* filter) {
    if (!filter)
        return;
    // Writers take the lock exclusively; Count, GetExportFilterItem and Items share it.
    std::unique_lock lock(FLock);
    // A filter already present is not added twice.
    if (std::find(FItems.begin(), FItems.end(), filter) == FItems.end())
        FItems.push_back(filter);
}

void TfrxExportFilterCollection::Unregister(TfrxCustomExportFilter* filter) {
    std::unique_lock lock(FLock);
    // Removes every equal pointer; a filter not in the list leaves it unchanged.
    std::erase(FItems, filter);
}

int TfrxExportFilterCollection::Count() const {
    std::shared_lock lock(FLock);
    return int(FItems.size());
}

TfrxCustomExportFilter* TfrxExportFilterCollection::GetExportFilterItem(int index) const {
    std::shared_lock lock(FLock);
    if (index < 0 || index >= int(FItems.size()))
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FItems[std::size_t(index)];
}

std::vector<TfrxCustomExportFilter*> TfrxExportFilterCollection::Items() const {
    std::shared_lock lock(FLock);
    // The copy is made under the lock, so callers can walk it without holding the lock.
    return FItems;
}

TfrxExportFilterCollection& GetExportFilterCollection() {
    // A function-local static is built once on first call, and C++ makes that initialisation
    // thread-safe.
    static TfrxExportFilterCollection collection;
    return collection;
}

namespace {
std::mutex dmpSlotLock;
TfrxCustomExportFilter* dmpSlot = nullptr;
} // namespace

TfrxCustomExportFilter* DMPExportFilterSlot() {
    std::lock_guard lock(dmpSlotLock);
    return dmpSlot;
}

TfrxCustomExportFilter* SetDMPExportFilterSlot(TfrxCustomExportFilter* filter) {
    std::lock_guard lock(dmpSlotLock);
    // Answers the previous filter so a caller can put it back later.
    return std::exchange(dmpSlot, filter);
}

} // namespace vgl
