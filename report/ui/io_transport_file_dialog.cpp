/*
 * Implements a file transport that, in OpenFilter, shows a save dialog for write access and an
 * open dialog otherwise, proposes a name and starting folder, and builds the type list from its
 * own filter string followed by those of clones of the visible registered transports. Picking a
 * clone's type makes that clone FFilter, hands it access, report, base path and file name, and
 * opens it. GetStream, FreeStream and DoFilterProcessStream then go to FFilter, or to the file
 * transport when none was chosen. CloseFilter drops both the dialog and the clone.
 */
#include "report/ui/io_transport_file_dialog.h"

#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/resource_strings.h"
#include "report/model/io_transport_list.h"
#include "report/model/report_services.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxIOTransportFileDialog) {}

namespace {

// Both slash and backslash count, so the helpers below split paths written either way.
bool IsSeparator(Char c) {
    return c == u'/' || c == u'\\';
}

/// The folder part of a path, up to and including its last "/" or "\" (empty without one).
String FolderPart(const String& path) {
    // Scans backwards so the last separator wins: for "a/b\c.txt" the loop stops at i = 4 and
    // returns "a/b\".
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return path.substr(0, i);
    return {};
}

/// The part after the last "/" or "\".
String NamePart(const String& path) {
    // Skips the folder part's length, so a path without a separator is all name part.
    return path.substr(FolderPart(path).size());
}

/// The path with the extension of its name part replaced by `extension` (or appended).
String WithExtension(const String& path, const String& extension) {
    // Only the name part goes to ChangeFileExt, so a dot in a folder such as "v1.2/out" is never
    // taken for the extension.
    return FolderPart(path) + ChangeFileExt(NamePart(path), extension);
}

} // namespace

TfrxIOTransportFileDialog::TfrxIOTransportFileDialog(TComponent* owner)
    : TfrxIOTransportFile(owner, TfrxRegisterLater{}) {
    Init();
    EnterRegistry();
}

// Used by NewNoRegister for clones; no EnterRegistry here, though the destructor still calls
// LeaveRegistry.
TfrxIOTransportFileDialog::TfrxIOTransportFileDialog(TfrxNoRegister tag) : TfrxIOTransportFile(tag) {
    Init();
}

void TfrxIOTransportFileDialog::Init() {
    SetVisibility({fvDesigner, fvPreview, fvExport});
    SetCreatedFrom(fvOther);
}

TfrxIOTransportFileDialog::~TfrxIOTransportFileDialog() {
    LeaveRegistry();
}

std::unique_ptr<TfrxCustomIOTransport> TfrxIOTransportFileDialog::NewNoRegister() const {
    return std::make_unique<TfrxIOTransportFileDialog>(TfrxNoRegister{});
}

// Calls TfrxCustomIOTransport's setter directly, so TfrxIOTransportFile's override is skipped.
void TfrxIOTransportFileDialog::SetVisibility(TfrxFilterVisibility value) {
    TfrxCustomIOTransport::SetVisibility(value);
}

String TfrxIOTransportFileDialog::GetDescription() const {
    return frxResourcesInstance().Get(u"163");
}

TStream* TfrxIOTransportFileDialog::GetStream(const String& fileName) {
    return FFilter ? FFilter->GetStream(fileName) : TfrxIOTransportFile::GetStream(fileName);
}

// Follows the same FFilter test as GetStream, so a stream goes back to the transport that made it
// as long as FFilter is unchanged between the two calls.
void TfrxIOTransportFileDialog::FreeStream(TStream* stream, const String& fileName) {
    if (FFilter)
        FFilter->FreeStream(stream, fileName);
    else
        TfrxIOTransportFile::FreeStream(stream, fileName);
}

bool TfrxIOTransportFileDialog::DoFilterProcessStream(TStream& stream, TObject* processingObject) {
    // The file transport always runs; its answer is kept only when no clone was chosen.
    bool processed = TfrxIOTransportFile::DoFilterProcessStream(stream, processingObject);
    if (FFilter)
        processed = FFilter->DoFilterProcessStream(stream, processingObject);
    return processed;
}

bool TfrxIOTransportFileDialog::OpenFilter() {
    FFilter.reset();
    FSaveDialog.reset();

    std::unique_ptr<TCommonDialog> dialog;
    TFileDialogFields* fields;
    // faWrite gets a save dialog, every other access an open dialog; fields keeps pointing at that
    // object after the unique_ptr moves into dialog.
    if (FilterAccess() == faWrite) {
        auto save = std::make_unique<TSaveDialog>(nullptr);
        fields = save.get();
        dialog = std::move(save);
    } else {
        auto open = std::make_unique<TOpenDialog>(nullptr);
        fields = open.get();
        dialog = std::move(open);
    }
    if (OverwritePrompt())
        fields->Options.Include(ofOverwritePrompt);
    fields->DefaultExt = DefaultExt();

    // Without a file name, the report's name supplies one: "reports/sales.fr3" with DefaultExt
    // ".pdf" gives "sales.pdf", its folder dropped.
    if (FileName().empty() && Report())
        if (IfrxReportServices* report = ReportServicesOf(Report()))
            SetFileName(ChangeFileExt(NamePart(report->FileName()), DefaultExt()));

    // The proposed name is the file's name without its extension; a name whose only "." is its
    // first character (".hidden") has none.
    String proposed = NamePart(FileName());
    if (const size_t dot = proposed.rfind(u'.'); dot != String::npos && dot > 0)
        proposed.resize(dot);
    fields->FileName = proposed;

    // Entry 1 of the type list is this transport's own type, entry n + 1 the n-th clone. The
    // clones not chosen go when this call ends, whatever way it ends.
    std::vector<std::unique_ptr<TfrxCustomIOTransport>> clones =
        GetIOTransportsCollection().CloneVisible(FileFilterVisibleState(CreatedFrom()), CreatedFrom());
    // Own filter first, then each clone's joined with "|"; the index mapping below counts one
    // description|pattern pair per transport.
    String filter = FilterString();
    for (const auto& clone : clones) {
        if (!filter.empty())
            filter += u"|";
        filter += clone->FilterString();
    }
    fields->Filter = filter;

    // A folder in the current file name wins over DefaultPath as the starting folder.
    const String folder = FolderPart(FileName());
    if (!folder.empty())
        fields->InitialDir = folder;
    else if (!DefaultPath().empty())
        fields->InitialDir = DefaultPath();

    // Stored before Execute so Dialog() returns it while it runs and until CloseFilter or the next
    // OpenFilter.
    FSaveDialog = std::move(dialog);
    // On cancel FFilter stays empty and every clone is freed with the vector.
    if (!FSaveDialog->Execute())
        return false;

    SetFileName(fields->FileName);
    SetBasePath(FolderPart(FileName()));
    // FilterIndex is 1-based and entry 1 is this transport: index 1 gives -1 (keep this one),
    // index 3 gives clones[1].
    const int chosen = fields->FilterIndex - 2;
    if (chosen < 0 || chosen >= int(clones.size()))
        return true;
    // Moving the clone out keeps it alive; the others are destroyed when clones leaves scope.
    FFilter = std::move(clones[size_t(chosen)]);
    FFilter->SetFilterAccess(FilterAccess());
    FFilter->SetReport(Report());
    // The chosen type's extension replaces the typed one: "out.txt" with a clone whose DefaultExt
    // is ".pdf" becomes "out.pdf".
    SetFileName(WithExtension(FileName(), FFilter->DefaultExt()));
    FFilter->SetBasePath(BasePath());
    FFilter->SetFileName(FileName());
    // The result is the clone's own OpenFilter, so its failure makes this call false while FFilter
    // stays set.
    return FFilter->OpenFilter();
}

void TfrxIOTransportFileDialog::CloseFilter() {
    TfrxIOTransportFile::CloseFilter();
    FFilter.reset();
    FSaveDialog.reset();
}

} // namespace vgl
