/*
 * Transports open named streams for filters and keep them in a tree of TfrxNode: folders become
 * containers, and files become nodes holding a stream and its original name. Process-wide settings
 * (the default, internal and dialog transport classes and a dialog instance) sit behind one mutex.
 * A registry with a shared lock lists the live transports and hands out unregistered clones.
 * TfrxIOTransportFile maps nodes to files and directories under BasePath and can create and remove
 * a private temporary folder. A transport may lazily own an internal and a temporary helper
 * transport of the internal class, and both free their temporary folders when dropped.
 */
#include "report/model/io_transport.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/export_filter.h"
#include "report/model/report_component.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxFilterAccess, u"faRead", u"faWrite")
VGL_DEFINE_ENUM(TfrxFilterVisibleState, u"fvDesigner", u"fvPreview", u"fvExport", u"fvDesignerFileFilter",
                u"fvPreviewFileFilter", u"fvExportFileFilter", u"fvOther")
VGL_DEFINE_SET(TfrxFilterVisibility, TfrxFilterVisibleState)
VGL_DEFINE_ENUM(TfrxIOTransportStream, u"tsIORead", u"tsIOWrite")
VGL_DEFINE_SET(TfrxIOTransportStreams, TfrxIOTransportStream)

VGL_DEFINE_CLASS(TfrxCustomIOTransport) {}
VGL_DEFINE_CLASS(TfrxIOTransportFile) {}
VGL_DEFINE_CLASS(TfrxSaveToCompressedFilter) {}

namespace {

// Both separators are accepted, so names written with either kind of slash split the same way.
bool IsSeparator(Char c) {
    return c == u'/' || c == u'\\';
}

/// `folder` and `name` with exactly one separator between them (none added after a final "/" or
/// "\"); an empty folder leaves the name alone.
String JoinPath(const String& folder, const String& name) {
    if (folder.empty())
        return name;
    // Example: "a" and "b.txt" give "a/b.txt", while "a\" keeps its backslash and gives "a\b.txt".
    return IsSeparator(folder.back()) ? folder + name : folder + u"/" + name;
}

/// The folder part of a name, up to and including its last "/" or "\" (empty without one).
String FolderOf(const String& name) {
    // The scan runs from the end. Example: "x/y\z.fp3" gives "x/y\".
    for (size_t i = name.size(); i > 0; --i)
        if (IsSeparator(name[i - 1]))
            return name.substr(0, i);
    return {};
}

// Empty segments are dropped, so leading, doubled and trailing separators vanish: "/a//b/" gives
// {"a", "b"}.
std::vector<String> SplitPath(const String& path) {
    std::vector<String> parts;
    String part;
    for (Char c : path) {
        if (IsSeparator(c)) {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else
            part += c;
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

std::filesystem::path FsPath(const String& name) {
    return std::filesystem::path(StringToUtf8(name));
}

/// True when `name` lies inside `folder` once "." and ".." are resolved.
bool LiesInside(const String& name, const String& folder) {
    // With no folder, no name counts as inside.
    if (folder.empty())
        return false;
    // Both paths are normalized lexically only, with no file-system lookup. Example: folder
    // "/tmp/fr1/" and name "/tmp/fr1/../x" become "/tmp/x", which is relative "../x" and so lies
    // outside.
    const std::filesystem::path base = FsPath(folder).lexically_normal();
    const std::filesystem::path file = FsPath(name).lexically_normal();
    const auto rel = file.lexically_relative(base);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

} // namespace

// ---- TfrxNode --------------------------------------------------------------------------------

TfrxNode::TfrxNode() = default;

// Destroying the node destroys its children through Clear, and frees its object only when it owns
// it.
TfrxNode::~TfrxNode() {
    FParent = nullptr;
    Clear();
}

// Both callbacks must be set, because renaming and replacing report through the remove and add
// callbacks together.
bool TfrxNode::Notifies() const {
    const TfrxNode* root = this;
    while (root->FParent)
        root = root->FParent;
    return root->OnAddItem && root->OnRemoveItem;
}

// The count is added to this node and every ancestor, so the root's FilesCount covers the whole
// tree.
void TfrxNode::AddFiles(int count) {
    for (TfrxNode* node = this; node; node = node->FParent)
        node->FFilesCount += count;
}

TfrxNode* TfrxNode::Add(const String& name, TObject* object) {
    auto child = std::make_unique<TfrxNode>();
    child->FName = name;
    child->FParent = this;
    child->FObjectData = object;
    TfrxNode* added = child.get();
    // Children stay sorted case-insensitively. upper_bound places an equal name after existing
    // ones, so duplicates are allowed and keep their insertion order.
    const auto at = std::upper_bound(FNodesList.begin(), FNodesList.end(), name, [](const String& n, const auto& node) {
        return AnsiCompareText(n, node->FName) < 0;
    });
    FNodesList.insert(at, std::move(child));
    if (object)
        AddFiles(1);
    TfrxNode* root = GetRoot();
    // Only OnAddItem is needed here; the flag false marks the added name.
    if (root->OnAddItem)
        root->OnAddItem(name, false, object);
    return added;
}

// Depth-first: each child is tested before its subtree. Searching for nullptr finds the first node
// without an object.
TfrxNode* TfrxNode::Find(const TObject* object, bool searchChildren) const {
    for (const auto& child : FNodesList) {
        if (child->FObjectData == object)
            return child.get();
        if (searchChildren)
            if (TfrxNode* found = child->Find(object, true))
                return found;
    }
    return nullptr;
}

// All direct children are compared (case-insensitively) before any subtree is searched, so a near
// match wins over a deeper one.
TfrxNode* TfrxNode::Find(const String& name, bool searchChildren) const {
    for (const auto& child : FNodesList)
        if (AnsiSameText(child->FName, name))
            return child.get();
    if (searchChildren)
        for (const auto& child : FNodesList)
            if (TfrxNode* found = child->Find(name, true))
                return found;
    return nullptr;
}

TfrxNode* TfrxNode::GetNode(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FNodesList[std::size_t(index)].get();
}

TfrxNode* TfrxNode::GetRoot() {
    TfrxNode* node = this;
    while (node->FParent)
        node = node->FParent;
    return node;
}

void TfrxNode::FreeObject() {
    TObject* object = FObjectData;
    // The pointer is cleared before any delete, so the node never holds a freed object. A node
    // that does not own its object only forgets it.
    FObjectData = nullptr;
    if (FOwnObject)
        std::unique_ptr<TObject>{object};
}

void TfrxNode::Clear() {
    // The children are moved out first, so this node's list is already empty while they are
    // destroyed. Each child also loses its parent, so its own teardown does not climb back to this
    // node.
    std::vector<std::unique_ptr<TfrxNode>> children = std::move(FNodesList);
    FNodesList.clear();
    for (auto& child : children)
        child->FParent = nullptr;
    children.clear();
    FreeObject();
    FName.clear();
}

void TfrxNode::RemoveNode(TfrxNode* child) {
    const auto it =
        std::find_if(FNodesList.begin(), FNodesList.end(), [child](const auto& n) { return n.get() == child; });
    if (it == FNodesList.end())
        return;
    // Ownership passes to the caller, who must destroy the node (CreateContainer and
    // DeleteContainer do so). An unknown child is ignored.
    it->release();
    FNodesList.erase(it);
    child->FParent = nullptr;
}

void TfrxNode::SetName(const String& value) {
    if (value == FName)
        return;
    const String old = FName;
    FName = value;
    // A rename is reported as removal of the old name followed by addition of the new one.
    if (Notifies()) {
        TfrxNode* root = GetRoot();
        root->OnRemoveItem(old, false, nullptr);
        root->OnAddItem(value, false, FObjectData);
    }
}

void TfrxNode::SetObjectData(TObject* value) {
    if (value == FObjectData)
        return;
    TObject* old = FObjectData;
    FObjectData = value;
    // Three cases: clearing reports removal; a first object counts a file and reports an addition
    // with true; replacing one object with another reports an addition with false.
    if (!value) {
        if (Notifies())
            GetRoot()->OnRemoveItem(FName, true, nullptr);
    } else if (!old) {
        AddFiles(1);
        if (Notifies())
            GetRoot()->OnAddItem(FName, true, value);
    } else if (Notifies())
        GetRoot()->OnAddItem(FName, false, value);
}

void TfrxNode::SetOriginalName(const String& value) {
    // A file is counted once, when its original name is first set.
    if (FOriginalName.empty() && !value.empty())
        AddFiles(1);
    FOriginalName = value;
}

// ---- Class settings ---------------------------------------------------------------------------

namespace {

// One mutex guards all four slots.
struct TTransportClasses {
    std::mutex Lock;
    TfrxIOTransportClass Default;
    TfrxIOTransportClass Internal;
    TfrxIOTransportClass Dialog;
    std::unique_ptr<TfrxCustomIOTransport> DialogInstance;
};

TTransportClasses& TransportClasses() {
    static TTransportClasses classes;
    return classes;
}

// A pointer to member picks the slot, so every getter and setter shares one locked read or swap;
// the value is copied out under the lock.
TfrxIOTransportClass Get(TfrxIOTransportClass TTransportClasses::*slot) {
    TTransportClasses& classes = TransportClasses();
    std::lock_guard lock(classes.Lock);
    return classes.*slot;
}

TfrxIOTransportClass Exchange(TfrxIOTransportClass TTransportClasses::*slot, TfrxIOTransportClass value) {
    TTransportClasses& classes = TransportClasses();
    std::lock_guard lock(classes.Lock);
    // The swap leaves the old value in `value`, so each setter returns the previous setting.
    std::swap(classes.*slot, value);
    return value;
}

} // namespace

TfrxIOTransportClass frxDefaultIOTransportClass() {
    return Get(&TTransportClasses::Default);
}

TfrxIOTransportClass SetfrxDefaultIOTransportClass(TfrxIOTransportClass value) {
    return Exchange(&TTransportClasses::Default, std::move(value));
}

TfrxIOTransportClass frxInternalIOTransportClass() {
    return Get(&TTransportClasses::Internal);
}

TfrxIOTransportClass SetfrxInternalIOTransportClass(TfrxIOTransportClass value) {
    return Exchange(&TTransportClasses::Internal, std::move(value));
}

TfrxIOTransportClass frxDefaultIODialogTransportClass() {
    return Get(&TTransportClasses::Dialog);
}

TfrxIOTransportClass SetfrxDefaultIODialogTransportClass(TfrxIOTransportClass value) {
    return Exchange(&TTransportClasses::Dialog, std::move(value));
}

TfrxCustomIOTransport* frxDefaultIODialogTransport() {
    TTransportClasses& classes = TransportClasses();
    std::lock_guard lock(classes.Lock);
    return classes.DialogInstance.get();
}

std::unique_ptr<TfrxCustomIOTransport> SetfrxDefaultIODialogTransport(std::unique_ptr<TfrxCustomIOTransport> value) {
    TTransportClasses& classes = TransportClasses();
    std::lock_guard lock(classes.Lock);
    // The previous instance is handed back to the caller, so it is destroyed outside the lock.
    std::swap(classes.DialogInstance, value);
    return value;
}

void SetTransportClassesAtStartUp() {
    TTransportClasses& classes = TransportClasses();
    std::lock_guard lock(classes.Lock);
    // A default class set before start-up is kept, while the internal class is always reset to the
    // file transport.
    if (!classes.Default)
        classes.Default = IOTransportClassOf<TfrxIOTransportFile>();
    classes.Internal = IOTransportClassOf<TfrxIOTransportFile>();
}

// ---- The transport registry -------------------------------------------------------------------

void TfrxIOTransportsCollection::Register(TfrxCustomIOTransport* transport) {
    // A null transport is ignored, and so is one already listed.
    if (!transport)
        return;
    std::unique_lock lock(FLock);
    if (std::find(FItems.begin(), FItems.end(), transport) == FItems.end()) {
        FItems.push_back(transport);
        // Only the process-wide registry marks its transports: their destructors leave it.
        if (this == &GetIOTransportsCollection())
            transport->FRegistered.store(true, std::memory_order_release);
    }
}

void TfrxIOTransportsCollection::Unregister(TfrxCustomIOTransport* transport) {
    std::unique_lock lock(FLock);
    // std::erase returns how many entries were removed, so the flag is cleared only when the
    // transport was actually listed.
    if (std::erase(FItems, transport) && this == &GetIOTransportsCollection())
        transport->FRegistered.store(false, std::memory_order_release);
}

// Clones are made under the shared lock. Each clone is created unregistered, because a clone that
// registered itself would take the unique lock while this thread still holds the shared one and
// block.
std::vector<std::unique_ptr<TfrxCustomIOTransport>>
TfrxIOTransportsCollection::CloneVisible(TfrxFilterVisibleState state, TfrxFilterVisibleState purpose) const {
    std::vector<std::unique_ptr<TfrxCustomIOTransport>> clones;
    std::shared_lock lock(FLock);
    for (TfrxCustomIOTransport* transport : FItems)
        if (transport->Visibility().Contains(state))
            clones.push_back(transport->CreateFilterClone(purpose));
    return clones;
}

int TfrxIOTransportsCollection::Count() const {
    std::shared_lock lock(FLock);
    return int(FItems.size());
}

TfrxCustomIOTransport* TfrxIOTransportsCollection::GetIOTransportItem(int index) const {
    std::shared_lock lock(FLock);
    // The pointer is read under the lock but used after it is released.
    if (index < 0 || index >= int(FItems.size()))
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FItems[std::size_t(index)];
}

std::vector<TfrxCustomIOTransport*> TfrxIOTransportsCollection::Items() const {
    std::shared_lock lock(FLock);
    // Returns a snapshot copy, so callers can walk it without holding the lock.
    return FItems;
}

TfrxIOTransportsCollection& GetIOTransportsCollection() {
    static TfrxIOTransportsCollection collection;
    return collection;
}

// ---- TfrxCustomIOTransport --------------------------------------------------------------------

TfrxCustomIOTransport::TfrxCustomIOTransport(TComponent* owner) : TComponent(owner) {
    // Registers only once the base is fully set up.
    Init();
    EnterRegistry();
}

// Leaves registration to the derived constructor, which calls EnterRegistry after setting its own
// visibility. Until then, no other thread can reach the half-built transport through CloneVisible.
TfrxCustomIOTransport::TfrxCustomIOTransport(TComponent* owner, TfrxRegisterLater) : TComponent(owner) {
    Init();
}

void TfrxCustomIOTransport::EnterRegistry() {
    if (!FNoRegister)
        GetIOTransportsCollection().Register(this);
}

void TfrxCustomIOTransport::LeaveRegistry() noexcept {
    if (Registered())
        GetIOTransportsCollection().Unregister(this);
}

// Has no owner and never registers: FNoRegister makes EnterRegistry do nothing.
TfrxCustomIOTransport::TfrxCustomIOTransport(TfrxNoRegister) : TComponent(nullptr), FNoRegister(true) {
    Init();
}

void TfrxCustomIOTransport::Init() {
    // Visible to the designer, preview and export by default; the root of the tree also starts as
    // the current container.
    FVisibility = {fvDesigner, fvPreview, fvExport};
    FDirTree = std::make_unique<TfrxNode>();
    FCurNode = FDirTree.get();
}

TfrxCustomIOTransport::~TfrxCustomIOTransport() {
    // It leaves the registry first, so no other thread can clone it while it is torn down; then
    // streams are closed, helpers are dropped and the tree is freed.
    LeaveRegistry();
    CloseAllStreams();
    DropHelpers();
    FCurNode = nullptr;
    FDirTree.reset();
}

std::unique_ptr<TfrxCustomIOTransport> TfrxCustomIOTransport::NewNoRegister() const {
    // Derived classes override this to make an unregistered object of their own type; the clone
    // paths rely on that.
    return std::make_unique<TfrxCustomIOTransport>(TfrxNoRegister{});
}

std::unique_ptr<TfrxCustomIOTransport> TfrxCustomIOTransport::CreateFilterClone(TfrxFilterVisibleState purpose) const {
    std::unique_ptr<TfrxCustomIOTransport> clone = NewNoRegister();
    // The clone records its purpose and its source; FOriginalCopy lets
    // AssignOriginalSharedProperties copy from the source again later.
    clone->FCreatedFrom = purpose;
    clone->AssignFilter(this);
    clone->FOriginalCopy = this;
    clone->AssignSharedProperties(this);
    return clone;
}

String TfrxCustomIOTransport::FilterString() {
    return FFilterString;
}

bool TfrxCustomIOTransport::DoCreateContainerNode(TfrxNode*) {
    return true;
}

bool TfrxCustomIOTransport::DoDeleteContainerNode(TfrxNode*) {
    return true;
}

std::unique_ptr<TStream> TfrxCustomIOTransport::DoCreateStream(String&, const String&) {
    return nullptr;
}

// Copies the dialog and file settings; BasePath and access mode are not copied.
void TfrxCustomIOTransport::AssignFilter(const TfrxCustomIOTransport* source) {
    if (!source)
        return;
    FReport = source->FReport;
    FShowDialog = source->FShowDialog;
    FOverwritePrompt = source->FOverwritePrompt;
    FDefaultPath = source->FDefaultPath;
    FFileName = source->FFileName;
    FDefaultExt = source->FDefaultExt;
    FExtDescription = source->FExtDescription;
}

void TfrxCustomIOTransport::AssignOriginalSharedProperties() {
    if (FOriginalCopy)
        AssignSharedProperties(FOriginalCopy);
}

void TfrxCustomIOTransport::InitFromExport(const TfrxCustomExportFilter& filter) {
    FDefaultPath = filter.DefaultPath();
    FDefaultExt = filter.DefaultExt();
    FFileName = filter.FileName();
    FReport = filter.Report();
    FFilterString = filter.FilterDesc();
    FOverwritePrompt = filter.OverwritePrompt();
    // Example: FileName "out/r.html" gives BasePath "out/"; a bare "r.html" falls back to
    // DefaultPath.
    const String folder = FolderOf(FFileName);
    FBasePath = folder.empty() ? FDefaultPath : folder;
    FFilterAccess = faWrite;
}

void TfrxCustomIOTransport::DropHelpers() {
    // Each helper frees its temporary folder before it is destroyed.
    if (FInternalFilter) {
        FInternalFilter->FreeTempContainer();
        FInternalFilter.reset();
    }
    if (FTempFilter) {
        FTempFilter->FreeTempContainer();
        FTempFilter.reset();
    }
}

void TfrxCustomIOTransport::CloseFilter() {
    DropHelpers();
    // The current node is reset to the root before the tree is cleared, so it never points into a
    // freed child.
    FCurNode = FDirTree.get();
    FDirTree->Clear();
}

TfrxNode* TfrxCustomIOTransport::NodeFromPath(const String& path, bool create, bool isFile) {
    if (path.empty())
        return FDirTree.get();
    String rest = path;
    // Only a path that begins with BasePath loses it: one that merely holds it elsewhere keeps
    // its own name.
    if (!FBasePath.empty() && rest.starts_with(FBasePath))
        rest.erase(0, FBasePath.size());
    // The internal filter builds the same nodes in its own tree; its result is not used.
    if (FInternalFilter)
        FInternalFilter->NodeFromPath(rest, create, isFile);
    // Example: BasePath "/out/" and "/out/img/a.png" as a file give "img/a.png", then "/img/a.png"
    // and parts {"img", "a.png"}. "img" is created as a container, and "a.png" becomes a plain
    // node.
    if (rest.empty() || !IsSeparator(rest.front()))
        rest.insert(rest.begin(), u'/');
    if (!isFile && !IsSeparator(rest.back()))
        rest += u'/';
    // A rest of just "/" names the root.
    if (rest.size() == 1)
        return FDirTree.get();
    const std::vector<String> parts = SplitPath(rest);
    if (parts.empty())
        return FDirTree.get();
    TfrxNode* node = FDirTree.get();
    for (size_t i = 0; i < parts.size(); ++i) {
        // "." and ".." fail the lookup, so a path can never climb above the root.
        if (parts[i] == u"." || parts[i] == u"..")
            return nullptr;
        TfrxNode* child = node->Find(parts[i], false);
        if (!child) {
            if (!create)
                return nullptr;
            child = node->Add(parts[i]);
            const bool lastOfFile = isFile && i + 1 == parts.size();
            if (!lastOfFile)
                DoCreateContainerNode(child);
        }
        node = child;
    }
    return node;
}

TStream* TfrxCustomIOTransport::GetStream(const String& fileName) {
    // An empty name means the transport's own FileName.
    const String name = fileName.empty() ? FFileName : fileName;
    TfrxNode* node = NodeFromPath(name, true, true);
    if (!node)
        throw Exception(Format(u"Unable to parse path : \"%s\" to Nodes", {name}));
    if (auto* held = dynamic_cast<TStream*>(node->ObjectData()))
        if (node->FilterAccess() == FFilterAccess || !FFreeStream)
            return held;
    node->FreeObject();
    String fullName = name;
    // DoCreateStream may rewrite the full name; in the base class it returns no stream, so the
    // result can be null.
    std::unique_ptr<TStream> stream = DoCreateStream(fullName, name);
    // A name that resolves to the root gets a child named after the full name, so the root itself
    // never holds a stream.
    if (node == FDirTree.get())
        node = node->Add(fullName);
    node->SetOriginalName(fullName);
    node->SetFilterAccess(FFilterAccess);
    TStream* result = stream.release();
    node->SetObjectData(result);
    return result;
}

void TfrxCustomIOTransport::FreeStream(TStream* stream, const String&) {
    if (!stream)
        return;
    // The object is freed in this tree. The internal filter's mirror node only forgets the same
    // pointer, since that object was already freed here.
    if (TfrxNode* node = FDirTree->Find(stream, true)) {
        node->FreeObject();
        node->SetObjectData(nullptr);
    }
    if (FInternalFilter)
        if (TfrxNode* mirror = FInternalFilter->FDirTree->Find(stream, true))
            mirror->SetObjectData(nullptr);
}

void TfrxCustomIOTransport::FreeObjects(TfrxNode& node) {
    // Children are freed before the node, depth-first.
    for (int i = 0; i < node.Count(); ++i)
        FreeObjects(*node.GetNode(i));
    node.FreeObject();
}

void TfrxCustomIOTransport::CloseAllStreams() {
    // Runs only when the transport frees its streams; the tree check covers a transport whose tree
    // is already gone.
    if (FFreeStream && FDirTree)
        FreeObjects(*FDirTree);
}

void TfrxCustomIOTransport::CollectNames(TfrxNode& node, TStrings& list, bool openedOnly) {
    for (int i = 0; i < node.Count(); ++i) {
        TfrxNode& child = *node.GetNode(i);
        // A file is recognised by its original name; with openedOnly set, only files that
        // currently hold a stream are listed. Each entry carries its stream as the object.
        if (!child.OriginalName().empty() && (!openedOnly || child.ObjectData()))
            list.AddObject(child.OriginalName(), child.ObjectData());
        CollectNames(child, list, openedOnly);
    }
}

void TfrxCustomIOTransport::CopyStreamsNames(TStrings& list, bool openedOnly) {
    CollectNames(*FDirTree, list, openedOnly);
}

void TfrxCustomIOTransport::LoadStreamsList(TStrings& list) {
    // Each entry's object becomes the stream opened for its name; a failing name throws and leaves
    // the later entries untouched.
    for (int i = 0; i < list.Count(); ++i)
        list.PutObject(i, GetStream(list.Get(i)));
}

void TfrxCustomIOTransport::ReopenClosed(TfrxNode& node) {
    for (int i = 0; i < node.Count(); ++i) {
        TfrxNode& child = *node.GetNode(i);
        // A file that has a name but no stream is reopened under that name.
        if (!child.OriginalName().empty() && !child.ObjectData()) {
            String fullName = child.OriginalName();
            child.SetObjectData(DoCreateStream(fullName, child.OriginalName()).release());
        }
        ReopenClosed(child);
    }
}

void TfrxCustomIOTransport::LoadClosedStreams() {
    ReopenClosed(*FDirTree);
}

TfrxNode* TfrxCustomIOTransport::FirstFile(TfrxNode& node) {
    // Depth-first in sorted name order, so the first file is the one with the alphabetically
    // earliest path.
    for (int i = 0; i < node.Count(); ++i) {
        TfrxNode& child = *node.GetNode(i);
        if (!child.OriginalName().empty())
            return &child;
        if (TfrxNode* found = FirstFile(child))
            return found;
    }
    return nullptr;
}

TfrxNode* TfrxCustomIOTransport::GetFileNode() {
    // The root's file count avoids a walk over an empty tree; when an internal filter exists, it
    // answers instead.
    if (FDirTree->FilesCount() == 0)
        return nullptr;
    if (FInternalFilter)
        return FInternalFilter->GetFileNode();
    return FirstFile(*FDirTree);
}

TfrxNode* TfrxCustomIOTransport::CreateContainer(const String& name, bool setCurrent) {
    // An empty name prepares the root as a container.
    if (name.empty()) {
        if (DoCreateContainerNode(FDirTree.get()) && setCurrent)
            FCurNode = FDirTree.get();
        return FDirTree.get();
    }
    const String folder = FolderOf(name);
    // The parent must already exist and is resolved from the root, not from the current container.
    TfrxNode* parent = folder.empty() ? FDirTree.get() : NodeFromPath(folder, false, false);
    if (!parent)
        return nullptr;
    const std::vector<String> parts = SplitPath(name.substr(folder.size()));
    // Only one new name is accepted. "a/b/" leaves no name after its folder and fails, and so do
    // "." and "..".
    if (parts.size() != 1 || parts[0] == u"." || parts[0] == u"..")
        return nullptr;
    TfrxNode* node = parent->Add(parts[0]);
    // If the container cannot be made, the node is removed and destroyed, so nothing of it is left
    // in the tree.
    if (!DoCreateContainerNode(node)) {
        parent->RemoveNode(node);
        std::unique_ptr<TfrxNode>{node};
        return nullptr;
    }
    if (setCurrent)
        FCurNode = node;
    return node;
}

void TfrxCustomIOTransport::DeleteContainer(const String& name) {
    // Looks only among the current container's direct children; destroying the node takes its
    // whole subtree with it.
    TfrxNode* node = FCurNode->Find(name, false);
    if (!node || !DoDeleteContainerNode(node))
        return;
    FCurNode->RemoveNode(node);
    std::unique_ptr<TfrxNode>{node};
}

void TfrxCustomIOTransport::SetCurrentContainer(const String& name) {
    if (name.empty()) {
        FCurNode = FDirTree.get();
        return;
    }
    // An unknown name leaves the current container unchanged.
    if (TfrxNode* node = FCurNode->Find(name, false))
        FCurNode = node;
}

std::unique_ptr<TfrxCustomIOTransport> TfrxCustomIOTransport::NewInternal() const {
    TfrxIOTransportClass cls = frxInternalIOTransportClass();
    // Throws when no internal class is set. The helper is never registered and gets this
    // transport's access mode.
    if (!cls)
        throw EInvalidOperation(u"No internal transport class is set");
    std::unique_ptr<TfrxCustomIOTransport> made = cls.CreateNoRegister();
    made->FFilterAccess = FFilterAccess;
    return made;
}

TfrxCustomIOTransport* TfrxCustomIOTransport::TempFilter() {
    // Made on first use, with its temporary folder created at the same time.
    if (!FTempFilter) {
        FTempFilter = NewInternal();
        FTempFilter->CreateTempContainer();
    }
    return FTempFilter.get();
}

void TfrxCustomIOTransport::SetTempFilter(std::unique_ptr<TfrxCustomIOTransport> value) {
    // A null value is ignored and keeps the current helper; the one being replaced frees its
    // temporary folder before it goes.
    if (!value)
        return;
    if (FTempFilter)
        FTempFilter->FreeTempContainer();
    FTempFilter = std::move(value);
}

TfrxCustomIOTransport* TfrxCustomIOTransport::InternalFilter() {
    if (!FInternalFilter)
        FInternalFilter = NewInternal();
    return FInternalFilter.get();
}

// ---- TfrxIOTransportFile ----------------------------------------------------------------------

TfrxIOTransportFile::TfrxIOTransportFile(TComponent* owner) : TfrxCustomIOTransport(owner, TfrxRegisterLater{}) {
    // File transports are hidden from every list, and this one registers only after its visibility
    // is set.
    TfrxCustomIOTransport::SetVisibility({});
    EnterRegistry();
}

TfrxIOTransportFile::TfrxIOTransportFile(TComponent* owner, TfrxRegisterLater tag) : TfrxCustomIOTransport(owner, tag) {
    TfrxCustomIOTransport::SetVisibility({});
}

TfrxIOTransportFile::TfrxIOTransportFile(TfrxNoRegister tag) : TfrxCustomIOTransport(tag) {
    TfrxCustomIOTransport::SetVisibility({});
}

TfrxIOTransportFile::~TfrxIOTransportFile() {
    LeaveRegistry();
    FreeTempContainer();
}

std::unique_ptr<TfrxCustomIOTransport> TfrxIOTransportFile::NewNoRegister() const {
    return std::make_unique<TfrxIOTransportFile>(TfrxNoRegister{});
}

void TfrxIOTransportFile::SetVisibility(TfrxFilterVisibility) {
    // Any requested visibility is replaced by an empty one.
    TfrxCustomIOTransport::SetVisibility({});
}

String TfrxIOTransportFile::GetDescription() const {
    return frxResourcesInstance().Get(u"163");
}

std::unique_ptr<TStream> TfrxIOTransportFile::DoCreateStream(String& fullName, const String& fileName) {
    const bool absolute = !fileName.empty() && fileName.front() == u'/';
    // Example: with BasePath "/tmp/fr1/", "a.png" opens "/tmp/fr1/a.png". A name starting with
    // "/", or one already under BasePath, is used as given.
    fullName = absolute || (!BasePath().empty() && fileName.starts_with(BasePath())) ? fileName
                                                                                     : JoinPath(BasePath(), fileName);
    // Write access creates the file (or truncates it); any other mode opens it for reading.
    if (FilterAccess() == faWrite)
        return std::make_unique<TFileStream>(fullName, fmCreate);
    return std::make_unique<TFileStream>(fullName, fmOpenRead);
}

bool TfrxIOTransportFile::DoCreateContainerNode(TfrxNode* node) {
    String relative;
    // The path is built from node names up to the root, excluding the root. Example: "b" under "a"
    // gives "a/b/".
    for (TfrxNode* n = node; n && n->Parent(); n = n->Parent())
        relative = n->Name() + u"/" + relative;
    // Reading needs no directories, so read mode succeeds without checking.
    if (FilterAccess() != faWrite)
        return true;
    const String folder = JoinPath(BasePath(), relative);
    if (!DirectoryExists(folder)) {
        std::error_code error;
        // Only one level is created, which works because NodeFromPath makes parents first. A
        // failure still counts as success if the directory exists by then, for example when
        // another process made it.
        if (!std::filesystem::create_directory(FsPath(folder), error) && !DirectoryExists(folder))
            throw EInOutError(Format(u"Cannot create directory \"%s\". %s", {folder, Utf8ToString(error.message())}));
    }
    return true;
}

void TfrxIOTransportFile::CreateTempContainer() {
    if (FTempFolderCreated)
        return;
    // The folder is made under a fresh name in one step (mkdir fails on an existing name), so
    // no other process can take the name between choosing and making it.
    const String temp = GetTempFolder();
    std::random_device random;
    // The name is "fr" followed by 8 hex digits of a random number.
    for (int attempt = 0;; ++attempt) {
        const String folder = temp + Format(u"fr%.8x", {int(random() & 0x7fffffff)});
        std::error_code error;
        if (std::filesystem::create_directory(FsPath(folder), error)) {
            // Access is limited to the owner.
            std::filesystem::permissions(FsPath(folder), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            SetBasePath(IncludeTrailingPathDelimiter(folder));
            break;
        }
        // An existing name leads to another try, whether or not an error code was set. Any other
        // error throws at once, and so does the 101st attempt.
        if (attempt >= 100 || (error && error != std::errc::file_exists))
            throw EInOutError(
                Format(u"Cannot create temporary folder in \"%s\". %s", {temp, Utf8ToString(error.message())}));
    }
    // Prepares the root, whose folder is the new BasePath.
    CreateContainer({});
    FTempFolderCreated = true;
}

void TfrxIOTransportFile::FreeTempContainer() {
    if (!FTempFolderCreated)
        return;
    // Streams are closed first so their files can be deleted.
    CloseAllStreams();
    // Only files inside the temporary folder are removed: a name the caller gave elsewhere is
    // left alone.
    TStringList names;
    CopyStreamsNames(names);
    for (int i = 0; i < names.Count(); ++i)
        if (LiesInside(names.Get(i), BasePath()))
            DeleteFile(names.Get(i));
    DeleteFolderTree(BasePath());
    // Clearing the flag makes later calls do nothing until a new folder is made.
    FTempFolderCreated = false;
}

// ---- TfrxSaveToCompressedFilter ---------------------------------------------------------------

TfrxSaveToCompressedFilter::TfrxSaveToCompressedFilter(TComponent* owner)
    : TfrxIOTransportFile(owner, TfrxRegisterLater{}) {
    Init();
    // Registers after Init, so it is listed only in the file filters of the designer and preview.
    EnterRegistry();
}

TfrxSaveToCompressedFilter::~TfrxSaveToCompressedFilter() {
    // It leaves the registry before its own overrides stop applying.
    LeaveRegistry();
}

TfrxSaveToCompressedFilter::TfrxSaveToCompressedFilter(TfrxNoRegister tag) : TfrxIOTransportFile(tag) {
    Init();
}

void TfrxSaveToCompressedFilter::Init() {
    FFilterString = GetDescription();
    TfrxCustomIOTransport::SetVisibility({fvDesignerFileFilter, fvPreviewFileFilter});
    // The default extension is ".fp3"; FilterString and SetIsTemplateFile may change the text
    // later.
    SetDefaultExt(u".fp3");
}

std::unique_ptr<TfrxCustomIOTransport> TfrxSaveToCompressedFilter::NewNoRegister() const {
    return std::make_unique<TfrxSaveToCompressedFilter>(TfrxNoRegister{});
}

String TfrxSaveToCompressedFilter::GetDescription() const {
    return frxResourcesInstance().Get(u"dsComprRepFilter");
}

String TfrxSaveToCompressedFilter::FilterString() {
    // A clone made for the preview describes prepared reports; every other case describes
    // templates.
    FFilterString =
        frxResourcesInstance().Get(CreatedFrom() == fvPreview ? u"clComprPreparedRepFilter" : u"dsComprRepFilter");
    // The extension follows the text after the first "|"; a text without one (a table that
    // lacks the key answers the key itself) keeps the extension it has.
    const size_t bar = FFilterString.find(u'|');
    // The extension starts two characters after the bar. Example: "X|*.fp3" gives ".fp3"; text
    // that ends right at that point gives an empty extension.
    if (bar != String::npos && bar + 2 <= FFilterString.size())
        SetDefaultExt(FFilterString.substr(bar + 2));
    return FFilterString;
}

bool TfrxSaveToCompressedFilter::OpenFilter() {
    // Marks the report as compressed when it offers services and options, and always succeeds.
    if (IfrxReportServices* report = ReportServicesOf(Report()))
        if (TfrxReportOptions* options = report->ReportOptions())
            options->SetCompressed(true);
    return true;
}

void TfrxSaveToCompressedFilter::SetIsTemplateFile(bool value) {
    FIsTemplateFile = value;
    // Templates use the designer's text and prepared reports use the preview's, matching
    // FilterString's choice.
    FFilterString = frxResourcesInstance().Get(value ? u"dsComprRepFilter" : u"clComprPreparedRepFilter");
}

} // namespace vgl
