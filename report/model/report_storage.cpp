// The report's XML storage, its data-set list and the checks made after loading.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/password_question.h"
#include "report/model/report.h"
#include "report/model/report_commands.h"
#include "report/model/report_compression.h"

namespace vgl {

namespace {

String ResourceText(const String& name) {
    return frxResourcesInstance().Get(name);
}

/// The stored form of a password: every code unit lowered by 10. A form the XML writer cannot
/// keep (a NUL, or surrogates no longer paired) would make a template that never opens again.
String LowerPassword(const String& password) {
    // Each code unit is lowered by 10 on its own, so a password "AB" (0x41, 0x42) is stored as
    // 0x37, 0x38; RaisePassword adds the 10 back after loading.
    String result(password.size(), u'\0');
    for (size_t i = 0; i < password.size(); ++i)
        result[i] = Char(char16_t(password[i] - 10));
    // The check runs on the lowered text, because that is what reaches the XML writer; a high
    // surrogate is accepted only with a low one right after it, and the comma expression then
    // steps past that low one.
    for (size_t i = 0; i < result.size(); ++i) {
        const char16_t c = result[i];
        bool bad = c == 0;
        if (IsHighSurrogate(c))
            bad = i + 1 >= result.size() || !IsLowSurrogate(result[i + 1]) || (++i, false);
        else if (IsLowSurrogate(c))
            bad = true;
        if (bad)
            throw Exception(u"The report password cannot be stored: one of its characters has no stored form");
    }
    return result;
}

/// An instance of the registered compressor or crypter class, or none while none is registered.
template <class T> std::unique_ptr<T> MakeCodec(TClass cls) {
    // No registered class, or one that cannot be created, means no codec, and the callers then
    // read or write the stream as it is.
    if (!cls || !cls->CanCreate())
        return nullptr;
    std::unique_ptr<TObject> made = cls->Create();
    // When the created object is not a T, `made` still owns it and deletes it on return; only
    // after a good cast is ownership handed to the typed pointer.
    auto* codec = dynamic_cast<T*>(made.get());
    if (!codec)
        return nullptr;
    made.release();
    return std::unique_ptr<T>(codec);
}

// The inverse of LowerPassword, used by LoadFromStream when the template was not decrypted, so the
// in-memory password is the one the user typed.
String RaisePassword(const String& stored) {
    String result(stored);
    for (Char& c : result)
        c = Char(char16_t(c + 10));
    return result;
}

} // namespace

// ---- Data sets --------------------------------------------------------------------------------

TfrxDataSet* TfrxReport::FindDataSet(TfrxDataSet* dataSet, const String& name) const {
    if (name.empty())
        return nullptr;
    // With the global list every data set known to the program is searched; otherwise only those
    // the report has enabled.
    if (FEngineOptions->UseGlobalDataSetList())
        return FindGlobalDataSet(dataSet, name, const_cast<TfrxReport*>(this));
    const TfrxDataSetItem* item = FEnabledDataSets->Find(name);
    return item ? item->DataSet() : nullptr;
}

TfrxDataSet* TfrxReport::GetDataset(const String& alias) const {
    const TfrxDataSetItem* item = FDataSets->Find(alias);
    return item ? item->DataSet() : nullptr;
}

String TfrxReport::GetAlias(const TfrxDataSet* dataSet) const {
    if (!dataSet)
        return {};
    // A data set the report does not list gets the resource text instead of its name, so the
    // caller cannot mistake it for a listed alias.
    if (FDataSets->Find(dataSet))
        return dataSet->UserName();
    return ResourceText(u"clDSNotIncl");
}

void TfrxReport::GetDatasetAndField(const String& complexName, TfrxDataSet*& dataSet, String& field) const {
    dataSet = nullptr;
    field.clear();
    // A complex name looks like `Customers."Name"`: the data set part ends before the dot-quote
    // pair, and a name without that pair leaves both outputs empty.
    const size_t at = complexName.find(u".\"");
    if (at == String::npos)
        return;
    // A prefix that names no listed data set leaves `dataSet` null, but the field is still cut
    // out.
    const TfrxDataSetItem* item = FDataSets->Find(StringView(complexName).substr(0, at));
    dataSet = item ? item->DataSet() : nullptr;
    // The field's name lies between the quote after the dot and the last character.
    if (complexName.size() > at + 2)
        field.assign(complexName, at + 2, complexName.size() - at - 3);
}

void TfrxReport::GetDataSetList(TStringList& list, bool onlyDB) const {
    list.Clear();
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TfrxDataSet* ds = FDataSets->Items(i)->DataSet();
        // With onlyDB, user data sets are left out; entries whose data set was never resolved are
        // always skipped.
        if (!ds || (onlyDB && dynamic_cast<TfrxUserDataSet*>(ds)))
            continue;
        list.AddObject(ds->UserName(), ds);
    }
}

void TfrxReport::GetActiveDataSetList(TStringList& list) const {
    if (FEngineOptions->UseGlobalDataSetList()) {
        GetGlobalDataSetList(list, this);
        return;
    }
    list.Clear();
    for (int i = 0; i < FEnabledDataSets->Count(); ++i)
        if (TfrxDataSet* ds = FEnabledDataSets->Items(i)->DataSet())
            list.AddObject(ds->UserName(), ds);
}

TComponent* TfrxReport::FindObject(StringView name) const {
    if (TComponent* found = TfrxComponent::FindObject(String(name)))
        return found;
    // The fallback lookup is made only while loading, and only when the report keeps its own
    // non-empty enabled list.
    if (!IsLoading() || FEngineOptions->UseGlobalDataSetList() || FEnabledDataSets->Count() == 0)
        return nullptr;
    // A reference such as "Form1.Customers" is looked up by its last part, "Customers"; a name
    // with no dot is used whole.
    const size_t dot = name.rfind(u'.');
    const String dataSetName(dot == StringView::npos ? name : name.substr(dot + 1));
    const TfrxDataSetItem* item = FEnabledDataSets->Find(dataSetName);
    return item ? item->DataSet() : nullptr;
}

void TfrxReport::RepairDataSets() {
    // The stored entries name their data sets like references: now that the tree is read, a data
    // set of the template itself answers first, then the one the report looks up by that name.
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TfrxDataSetItem* item = FDataSets->Items(i);
        const String name = item->DataSetName();
        if (name.empty())
            continue;
        TfrxDataSet* found = nullptr;
        for (TfrxComponent* object : AllObjects())
            if (auto* ds = dynamic_cast<TfrxDataSet*>(object); ds && AnsiSameText(ds->UserName(), name)) {
                found = ds;
                break;
            }
        if (!found)
            found = FindDataSet(nullptr, name);
        if (found)
            item->SetDataSet(found);
    }
    // The pruning below runs only for the report's own enabled list; with the global list the
    // resolved entries are kept as they are.
    if (FEngineOptions->UseGlobalDataSetList())
        return;
    std::vector<TfrxDataSet*> kept;
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TfrxDataSet* ds = FDataSets->Items(i)->DataSet();
        if (!ds)
            continue;
        // An enabled data set of the same name replaces the linked one when it is enabled;
        // otherwise the linked one survives only when it has no owner or its owner inherits
        // TfrxComponent, and any other entry is dropped.
        const TfrxDataSetItem* enabled = FEnabledDataSets->Find(ds->UserName());
        if (enabled && enabled->DataSet()->Enabled())
            kept.push_back(enabled->DataSet());
        else if (!ds->Owner() || InheritsFromClassName(ds->Owner(), u"TfrxComponent"))
            kept.push_back(ds);
    }
    // The list is rebuilt from `kept`, so entries that stayed unresolved disappear as well.
    FDataSets->Clear();
    for (TfrxDataSet* ds : kept)
        FDataSets->Add(ds);
}

// ---- Nested items -----------------------------------------------------------------------------

void TfrxReport::WriteNestedProperties(TfrxXMLItem& item, TPersistent* ancestor) {
    // Data sets are always written, even when an ancestor report is given; each entry becomes the
    // text of one "item" child.
    if (FDataSets->Count() > 0) {
        TfrxXMLItem& list = *item.Add(u"Datasets");
        TfrxXMLSerializer serializer;
        for (int i = 0; i < FDataSets->Count(); ++i)
            list.Add(u"item")->SetText(serializer.ObjToXML(FDataSets->Items(i)));
    }
    // With an ancestor report, variables and styles are written by the inherited writer, which
    // takes the ancestor into account.
    if (auto* base = dynamic_cast<TfrxReport*>(ancestor)) {
        WriteInheritedNestedProperties(item, *base);
        return;
    }
    if (FVariables.Count() > 0)
        FVariables.SaveToXMLItem(*item.Add(u"Variables"));
    if (FStyles->Count() > 0) {
        // The name is set after saving, so the node is called "Styles" whatever name the save
        // gives it.
        TfrxXMLItem& styles = *item.Add();
        FStyles->SaveToXMLItem(styles);
        styles.SetName(u"Styles");
    }
}

bool TfrxReport::ReadNestedProperty(TfrxXMLItem& item) {
    const bool oldFormat = FXMLSerializer && FXMLSerializer->OldFormat;
    // When the report is an ancestor, the inherited reader gets the first chance at the node; true
    // from either reader means the node was consumed.
    if (IsAncestor() && ReadInheritedNestedProperty(item))
        return true;
    if (SameText(item.Name(), u"Datasets")) {
        // Reading a "Datasets" node replaces the whole list; children with other names are
        // ignored.
        FDataSets->Clear();
        TfrxXMLSerializer serializer;
        serializer.OldFormat = oldFormat;
        for (int i = 0; i < item.Count(); ++i) {
            TfrxXMLItem& child = *item.Items(i);
            if (SameText(child.Name(), u"item"))
                serializer.XMLToObj(child.Text(), *FDataSets->TCollection::Add());
        }
        // Serializer errors are collected into FErrors, which LoadFromStream reports once loading
        // is over.
        for (int i = 0; i < serializer.Errors().Count(); ++i)
            FErrors.Add(serializer.Errors().Get(i));
        return true;
    }
    if (SameText(item.Name(), u"Variables")) {
        FVariables.LoadFromXMLItem(item, oldFormat);
        return true;
    }
    if (SameText(item.Name(), u"Styles")) {
        FStyles->LoadFromXMLItem(item, oldFormat);
        return true;
    }
    return false;
}

// ---- Loading and saving -----------------------------------------------------------------------

void TfrxReport::LoadFromStream(TStream& stream) {
    // While a report action is running, the load is queued as a command and nothing is read now.
    if (IsReportActionRunning()) {
        FCommandManager->AddCommand(std::make_shared<TfrxLoadFromStreamCommand>(this, stream));
        return;
    }
    FErrors.Clear();
    const auto reportErrors = [this] {
        ReportErrorMessage(FEngineOptions->NewSilentMode(), ResourceText(u"clErrors") + u"\r\n" + FErrors.Text());
    };

    // A registered compressor or crypter reads the stream first; each says whether the stream
    // was compressed or encrypted at all.
    TStream* source = &stream;
    // The order is the reverse of SaveToStream: a template is stored as the compressed form of the
    // encrypted XML, so it is decompressed first and decrypted second.
    std::unique_ptr<TfrxCustomCompressor> compressor = MakeCodec<TfrxCustomCompressor>(frxCompressorClass());
    if (compressor) {
        compressor->SetReport(this);
        compressor->SetIsTemplateFile(true);
        try {
            if (compressor->Decompress(*source)) {
                source = compressor->Stream();
                source->SetPosition(0);
            }
        } catch (const Exception&) {
            // A failing codec stops the load before the tree is touched, with only that error
            // reported.
            FErrors.Add(ResourceText(u"clDecompressError"));
            reportErrors();
            return;
        }
    }
    // The hidden password is the key handed to the crypter.
    FReportOptions->SetPassword(FReportOptions->HiddenPassword());
    bool decrypted = false;
    std::unique_ptr<TfrxCustomCrypter> crypter = MakeCodec<TfrxCustomCrypter>(frxCrypterClass());
    if (crypter) {
        try {
            decrypted = crypter->Decrypt(*source, StringToAnsi(FReportOptions->Password()));
        } catch (const Exception&) {
            FErrors.Add(ResourceText(u"clDecryptError"));
            reportErrors();
            return;
        }
        if (decrypted) {
            source = crypter->Stream();
            source->SetPosition(0);
        }
    }

    // What belongs to the program rather than to the template.
    TfrxEngineOptions engine;
    // PrintIfEmpty is set before the snapshot, and restoreOptions keeps whatever value the load
    // leaves, so a template that never sets it ends with true.
    FEngineOptions->SetPrintIfEmpty(true);
    engine.Assign(FEngineOptions.get());
    engine.AssignThreadProps(FEngineOptions.get());
    TfrxPreviewOptions preview;
    preview.Assign(FPreviewOptions.get());
    const String iniFile = FIniFile;
    TfrxCustomPreview* attached = FPreview;
    const bool oldStyleProgress = FOldStyleProgress, showProgress = FShowProgress, storeInDFM = FStoreInDFM;

    const auto restoreOptions = [&] {
        // These engine flags come from the template, so they are read before the snapshot is
        // restored and then put back over it.
        const bool convertNulls = FEngineOptions->ConvertNulls(), ignoreDevByZero = FEngineOptions->IgnoreDevByZero(),
                   ignoreExprError = FEngineOptions->IgnoreExprError(), doublePass = FEngineOptions->DoublePass(),
                   printIfEmpty = FEngineOptions->PrintIfEmpty();
        FEngineOptions->Assign(&engine);
        FEngineOptions->AssignThreadProps(&engine);
        FEngineOptions->SetConvertNulls(convertNulls);
        FEngineOptions->SetIgnoreDevByZero(ignoreDevByZero);
        FEngineOptions->SetIgnoreExprError(ignoreExprError);
        FEngineOptions->SetDoublePass(doublePass);
        FEngineOptions->SetPrintIfEmpty(printIfEmpty);
        // Likewise the outline, thumbnail and cache settings of the preview options stay as the
        // template loaded them; every other preview option returns to its value before the load.
        const bool outlineVisible = FPreviewOptions->OutlineVisible(), outlineExpand = FPreviewOptions->OutlineExpand(),
                   thumbnailVisible = FPreviewOptions->ThumbnailVisible();
        const int outlineWidth = FPreviewOptions->OutlineWidth(), pagesInCache = FPreviewOptions->PagesInCache();
        FPreviewOptions->Assign(&preview);
        FPreviewOptions->SetOutlineVisible(outlineVisible);
        FPreviewOptions->SetOutlineExpand(outlineExpand);
        FPreviewOptions->SetThumbnailVisible(thumbnailVisible);
        FPreviewOptions->SetOutlineWidth(outlineWidth);
        FPreviewOptions->SetPagesInCache(pagesInCache);
        FIniFile = iniFile;
        FPreview = attached;
        FOldStyleProgress = oldStyleProgress;
        FShowProgress = showProgress;
        FStoreInDFM = storeInDFM;
    };

    // FStreamLoaded tells ProcessIOTransport whether the load worked; it goes false only when the
    // tree read raises.
    FStreamLoaded = true;
    try {
        // A read error does not end the method: the data page, data sets and program options are
        // still set right before errors are shown.
        TfrxComponent::LoadFromStream(*source);
    } catch (const Exception& e) {
        FStreamLoaded = false;
        // Text that is no XML after a decryption means the key was wrong.
        FErrors.Add(decrypted && dynamic_cast<const TfrxInvalidXMLException*>(&e) ? ResourceText(u"Invalid password")
                                                                                  : e.Message());
    }
    // The codecs and their decoded streams are freed once the tree has been read.
    crypter.reset();
    compressor.reset();
    CheckDataPage();
    RepairDataSets();
    restoreOptions();
    if (!decrypted)
        FReportOptions->SetPassword(RaisePassword(FReportOptions->Password()));

    // A template whose options report Info is cleared; otherwise a reload, thread-safe mode, a
    // decrypted template or a passing CheckPassword keeps it, and CheckPassword is asked only when
    // none of the first three holds.
    if (!FReportOptions->Info() && (FReloading || FEngineOptions->EnableThreadSafe() || decrypted || CheckPassword())) {
        if (FErrors.Count() > 0)
            reportErrors();
    } else {
        Clear();
    }
}

void TfrxReport::SaveToStream(TStream& stream, bool saveChildren, bool saveDefaultValues, bool streaming) {
    const String password = FReportOptions->Password();
    // The compressor is used only when the options ask for compression, and the crypter only for a
    // non-empty password; either is skipped when no class is registered.
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (FReportOptions->Compressed())
        compressor = MakeCodec<TfrxCustomCompressor>(frxCompressorClass());
    std::unique_ptr<TfrxCustomCrypter> crypter;
    if (!password.empty())
        crypter = MakeCodec<TfrxCustomCrypter>(frxCrypterClass());
    TStream* target = &stream;
    // The tree is written into the innermost stream: the crypter's when there is one, else the
    // compressor's, else the caller's.
    if (compressor) {
        compressor->SetReport(this);
        compressor->SetIsTemplateFile(true);
        compressor->CreateStream();
        target = compressor->Stream();
    }
    if (crypter) {
        crypter->CreateStream();
        target = crypter->Stream();
    }

    // With PrevPassword equal to the password, CheckPassword passes without asking when this same
    // report is loaded again.
    FReportOptions->SetPrevPassword(password);
    // Without a crypter the password is kept in the template in its lowered form.
    if (!crypter)
        FReportOptions->SetPassword(LowerPassword(password));
    {
        // The guards are undone in reverse order: the preview is attached again first, then the
        // password comes back, and both also happen when writing raises.
        const TScopeExit restorePassword([&] { FReportOptions->SetPassword(password); });
        TfrxCustomPreview* attached = FPreview;
        FPreview = nullptr;
        const TScopeExit reattach([&] { FPreview = attached; });
        TfrxComponent::SaveToStream(*target, saveChildren, saveDefaultValues, streaming);
    }
    if (crypter) {
        crypter->Stream()->SetPosition(0);
        // The encrypted text goes into the compressor's stream when compressing, else straight
        // into the caller's stream.
        crypter->Encrypt(compressor ? *compressor->Stream() : stream, StringToAnsi(password));
    }
    if (compressor) {
        compressor->Stream()->SetPosition(0);
        compressor->Compress(stream);
    }
}

void TfrxReport::CheckDataPage() {
    // Only direct children are checked, so a report that already has a data page is left as it is.
    for (TfrxComponent* child : Objects().Items())
        if (dynamic_cast<TfrxDataPage*>(child))
            return;
    auto page = std::make_unique<TfrxDataPage>(this);
    // A report that already has an object named "Data" gets a generated unique name for the page
    // instead.
    if (TfrxComponent::FindObject(String(u"Data")))
        page->CreateUniqueName(this);
    else
        page->SetName(u"Data");
    TfrxDataPage* dataPage = page.release();
    dataPage->SetParent(this);
    // The data page leads the pages.
    TfrxObjectsNotifyList& list = const_cast<TfrxObjectsNotifyList&>(Objects());
    // Extract and Insert are needed only when the page did not land first among the children.
    if (list.IndexOf(dataPage) > 0) {
        list.Extract(dataPage);
        list.Insert(0, dataPage);
    }
    long double left = 60;
    // The object list is copied because reparenting changes it; dialog components are lined up at
    // top 20 and left 60, 124, 188 and so on.
    for (TfrxComponent* object : std::vector<TfrxComponent*>(AllObjects()))
        if (dynamic_cast<TfrxDialogComponent*>(object) && object->Parent() != dataPage) {
            object->SetParent(dataPage);
            object->SetLeft(left);
            object->SetTop(20);
            left += 64;
        }
}

bool TfrxReport::CheckPassword() {
    const String& password = FReportOptions->Password();
    // An empty password, one already accepted (PrevPassword) or the hidden one passes without a
    // question.
    if (password.empty() || password == FReportOptions->PrevPassword() || password == FReportOptions->HiddenPassword())
        return true;
    // Without a question handler, or when it is cancelled or answered wrongly, the check fails and
    // reports the errors collected so far.
    if (const TfrxPasswordQuestion question = PasswordQuestion())
        if (const std::optional<String> entered = question(*this); entered && *entered == password) {
            // Recording the accepted password means the user is not asked again for this template.
            FReportOptions->SetPrevPassword(password);
            return true;
        }
    FErrors.Add(ResourceText(u"Invalid password"));
    ReportErrorMessage(FEngineOptions->NewSilentMode(), ResourceText(u"clErrors") + u"\r\n" + FErrors.Text());
    return false;
}

// ---- Files and transports ---------------------------------------------------------------------

namespace {

bool IsAbsoluteName(const String& name) {
    // "/a", "\\a" and "C:a" count as absolute; a drive letter is recognised by the colon in second
    // place alone.
    return (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) || (name.size() > 1 && name[1] == u':');
}

} // namespace

String RelativePathFrom(const String& folder, const String& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // An empty folder stands for the current folder.
    const fs::path base = fs::absolute(fs::path(StringToUtf8(folder.empty() ? String(u".") : folder)), error);
    const fs::path target = fs::absolute(fs::path(StringToUtf8(path)), error);
    if (error)
        return path;
    // For folder "/r/a/" and path "/r/b/p.fr3" this gives "../b/p.fr3"; when no relative path
    // exists (an empty result) the path is returned unchanged, and the result always uses forward
    // slashes.
    const fs::path relative = target.lexically_normal().lexically_relative(base.lexically_normal());
    return relative.empty() ? path : Utf8ToString(relative.generic_string());
}

bool TfrxReport::LoadFromFile(const String& fileName, bool exceptionIfNotFound) {
    if (IsReportActionRunning()) {
        FCommandManager->AddCommand(std::make_shared<TfrxLoadFromFileCommand>(this, fileName, exceptionIfNotFound));
        return false;
    }
    // The report is cleared before the file is checked, so a missing file also leaves an empty
    // report.
    Clear();
    const bool exists = FileExists(fileName);
    // A missing file leaves FFileName empty; without exceptionIfNotFound the method then answers
    // false without opening anything.
    FFileName = exists ? fileName : String();
    if (!exists && !exceptionIfNotFound)
        return false;
    TfrxIOTransportFile transport{TfrxNoRegister{}};
    transport.SetBasePath(ExtractFilePath(fileName));
    // A missing file raises the file stream's EFOpenError here.
    return ProcessIOTransport(&transport, fileName, faRead) && exists;
}

void TfrxReport::SaveToFile(const String& fileName) {
    const String folder = ExtractFilePath(fileName);
    // An absolute parent is rewritten relative to the folder being saved into.
    if (IsAbsoluteName(FParentReport))
        FParentReport = RelativePathFrom(folder, FParentReport);
    // The parent is named from the target's folder now: the report is taken as coming from there.
    FFileName = fileName;
    // Because FFileName already names the target, ProcessIOTransport finds the same folder before
    // and after, and FixRelativeParentReport leaves the parent name as it is.
    TfrxIOTransportFile transport{TfrxNoRegister{}};
    transport.SetBasePath(folder);
    ProcessIOTransport(&transport, fileName, faWrite);
}

bool TfrxReport::LoadFromFilter(TfrxCustomIOTransport* filter, const String& fileName) {
    if (!filter)
        throw EArgumentException(u"No transport to load the report from");
    // Loading is queued while a report action runs; saving is never queued.
    if (IsReportActionRunning()) {
        FCommandManager->AddCommand(std::make_shared<TfrxLoadFromCommand>(this, *filter, fileName));
        return false;
    }
    return ProcessIOTransport(filter, fileName, faRead);
}

bool TfrxReport::SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) {
    if (!filter)
        throw EArgumentException(u"No transport to save the report into");
    return ProcessIOTransport(filter, fileName, faWrite);
}

bool TfrxReport::ProcessIOTransport(TfrxCustomIOTransport* filter, const String& fileName, TfrxFilterAccess access) {
    if (!filter)
        throw EArgumentException(u"No transport for the report");
    filter->SetFilterAccess(access);
    // With neither the call nor the transport naming a file, the transport gets the name part of
    // the report's current file.
    if (fileName.empty() && filter->FileName().empty())
        filter->SetFileName(ExtractFileName(FFileName));
    filter->SetReport(this);
    // The transport is always closed and detached from the report, even when opening fails; the
    // stream guard below is undone before this one, so the stream is freed before closing.
    const TScopeExit close([filter] {
        filter->CloseFilter();
        filter->SetReport(nullptr);
    });
    if (!filter->OpenFilter())
        return false;
    TStream* stream = filter->GetStream(fileName);
    if (!stream)
        return false;
    const TScopeExit freeStream([filter, stream] { filter->FreeStream(stream); });
    // The folder is taken before FFileName is changed, so a relative parent can be rebased from
    // where the report came from.
    const String previousFolder = ExtractFilePath(FFileName);
    FFileName = fileName.empty() ? filter->FileName() : fileName;
    if (access == faWrite)
        FixRelativeParentReport(previousFolder);
    // A transport that handles the stream itself answers true, and the report neither loads nor
    // saves it.
    if (filter->DoFilterProcessStream(*stream, this))
        return true;
    if (access == faRead) {
        LoadFromStream(*stream);
        // A load through a transport succeeds only when the tree read did not raise.
        return FStreamLoaded;
    }
    SaveToStream(*stream);
    return true;
}

void TfrxReport::FixRelativeParentReport(const String& previousFolder) {
    // A relative parent names a file from the folder the report came from (the current folder
    // when it came from none); written elsewhere, it is named from the new folder instead.
    if (FParentReport.size() <= 2 || IsAbsoluteName(FParentReport) || FFileName.empty())
        return;
    // A parent that exists relative to the application folder is left as it is.
    if (FileExists(GetApplicationFolder() + FParentReport))
        return;
    const String parent =
        previousFolder.empty() ? FParentReport : IncludeTrailingPathDelimiter(previousFolder) + FParentReport;
    // For previous folder "/old/", parent "base.fr3" and new file "/new/r.fr3", the parent becomes
    // "../old/base.fr3".
    FParentReport = RelativePathFrom(ExtractFilePath(FFileName), parent);
}

} // namespace vgl
