/*
 * Turns requests that reach a server into answers through message components. TROServer owns a
 * TROMessageDispatchers collection; DispatchMessage takes the first dispatcher that accepts the
 * request and runs the server's stream hooks around that dispatcher's ProcessMessage.
 * ProcessMessage clones the dispatcher's message and passes it to ServerProcessMessage. That
 * function answers metadata and probe requests by their size alone, sends polls to the event
 * repositories, and hands real calls to the class factory's invoker. The server also caches its
 * service names for service-group filtering, and the file keeps a process-wide list of server
 * classes and the unit's start and end.
 */
#include "remoting/server/ro_server.h"

#include <algorithm>
#include <mutex>

#include "platform/net/http_listener.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/initialization.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_url_schema.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/rodl_streams.h"
#include "remoting/server/ro_event_repository.h"
#include "remoting/server/ro_proxy.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_soap_message.h"

namespace vgl {

VGL_DEFINE_ENUM(TROServerType, u"rstNonIPBased", u"rstTCP", u"rstHTTP", u"rstUDP", u"rstSuperHTTP", u"rstSuperTCP")

VGL_DEFINE_CLASS(TROMessageDispatcher) {
    b.Property(u"Name", &TROMessageDispatcher::Name, &TROMessageDispatcher::SetName);
    b.Property(u"Message", &TROMessageDispatcher::Message, &TROMessageDispatcher::SetMessage);
    b.Property(u"Enabled", &TROMessageDispatcher::Enabled, &TROMessageDispatcher::SetEnabled).Default(true);
}
VGL_DEFINE_CLASS(TROMessageDispatchers) {}
VGL_DEFINE_CLASS(TRODefaultRODLReader) {}
VGL_DEFINE_CLASS(TROServer) {
    // When false, ServerProcessMessage refuses the four-byte definition request.
    b.Property(u"ServeRodl", &TROServer::ServeRodl, &TROServer::SetServeRodl).Default(true);
    // When non-empty, calls are limited to the names CacheServiceNames collected, and the
    // definition reader gets this group as its default.
    b.Property(u"ServiceGroup", &TROServer::ServiceGroup, &TROServer::SetServiceGroup);
}

namespace {

// Texts of the errors raised below; each %s or %d is filled from the braced list given to the
// exception.
constexpr const char16_t* SMessageIsNil = u"Message is nil";
constexpr const char16_t* SInvalidRequestStream = u"Invalid request stream (%d bytes)";
constexpr const char16_t* SNoInterfaceName = u"The message does not have an interface name";
constexpr const char16_t* SNoMessageName = u"The message does not have a name";
constexpr const char16_t* SClassFactoryNotFound = u"Class factory for interface %s not found";
constexpr const char16_t* SUnsupportedMessageType = u"Unsupported message type %d.";
constexpr const char16_t* SPollWithoutClientID = u"Poll messages may not be sent with empty Client ID.";
// The message types handled here besides requests and responses: a client's poll for queued
// events, and the server's answer to it.
constexpr int MessageTypePoll = 6;
constexpr int MessageTypePollResponse = 7;
constexpr const char16_t* SNoDispatcher =
    u"Cannot find message dispatcher. Maybe there is no message component configured for the requested path?";
constexpr const char16_t* SDispatcherDisabled = u"Dispatcher for this server is disabled.";
constexpr const char16_t* SDispatcherWithoutMessage =
    u"The Dispatcher for this server does not have a message configured.";
constexpr const char16_t* SUnhandledException = u"Unhandled exception";
constexpr const char16_t* SStopBeforeAssign = u"%s must be stopped before assigning";
constexpr const char16_t* SDispatcherAssigned = u"Dispatcher for %s already assigned";
constexpr const char16_t* SOneDispatcher = u"%s servers only support one dispatcher";
constexpr const char16_t* SUnassigned = u"[Unassigned]";

// The default maker, giving the server a collection of plain TROMessageDispatcher items.
std::unique_ptr<TROMessageDispatchers> DefaultDispatchers(TROServer* aServer) {
    return std::make_unique<TROMessageDispatchers>(aServer);
}

} // namespace

// ---- Dispatchers --------------------------------------------------------------------------

TROMessageDispatcher::TROMessageDispatcher(TCollection* aCollection) : TCollectionItem(aCollection) {}

// Drops the server's free notification on the message, but only while the item still sits in a
// collection that has a server.
TROMessageDispatcher::~TROMessageDispatcher() {
    if (fMessage)
        if (TROMessageDispatchers* d = Dispatchers(); d && d->Server())
            fMessage->RORemoveFreeNotification(d->Server());
}

// Null when the item is in no collection or in one of another kind; callers then act without a
// server.
TROMessageDispatchers* TROMessageDispatcher::Dispatchers() const {
    return dynamic_cast<TROMessageDispatchers*>(Collection());
}

// DispatcherByName matches against this text, so an unassigned dispatcher answers to
// "[Unassigned]".
String TROMessageDispatcher::GetDisplayName() const {
    return fMessage ? fMessage->Name() : String(SUnassigned);
}

// The duplicate check comes before any change, so a refused message leaves the dispatcher as it
// was. The server's free notification then moves from the old message to the new one, so that
// destroying the message reaches Notification and CleanReferences.
void TROMessageDispatcher::SetMessage(TROMessage* Value) {
    if (Value == fMessage)
        return;
    TROMessageDispatchers* dispatchers = Dispatchers();
    TROServer* server = dispatchers ? dispatchers->Server() : nullptr;
    if (Value && dispatchers)
        if (TROMessageDispatcher* other = dispatchers->FindDuplicate(Value); other && other != this)
            throw EROException(SDispatcherAssigned, {Value->Name()});
    if (fMessage && server)
        fMessage->RORemoveFreeNotification(server);
    if (Value && server)
        Value->ROFreeNotification(server);
    fMessage = Value;
}

// Goes through SetMessage, so the duplicate check and the notification move apply here too;
// Enabled is copied as it is.
void TROMessageDispatcher::Assign(const TPersistent* Source) {
    if (auto* source = dynamic_cast<const TROMessageDispatcher*>(Source)) {
        SetMessage(source->fMessage);
        fEnabled = source->fEnabled;
        return;
    }
    TCollectionItem::Assign(Source);
}

// Decides by Enabled alone and ignores both transport and stream, so FindDispatcher takes the
// first enabled dispatcher.
bool TROMessageDispatcher::CanHandleMessage(const std::shared_ptr<IROTransport>&, TStream&) {
    return fEnabled;
}

// Raises before cloning when no message is set. A message that supports service groups gets the
// server's ServiceGroup, or an empty group without a server.
bool TROMessageDispatcher::ProcessMessage(const std::shared_ptr<IROTransport>& aTransport, TStream& aRequeststream,
                                          TStream& aResponsestream, TROResponseOptions& oResponseOptions,
                                          bool aServeRodl) {
    if (!fMessage)
        throw EROException(SDispatcherWithoutMessage);
    // Every request gets its own clone: concurrent requests never share a message.
    std::shared_ptr<IROMessage> message = fMessage->Clone();
    TROServer* server = Dispatchers() ? Dispatchers()->Server() : nullptr;
    if (auto groups = std::dynamic_pointer_cast<IROServiceGroupSupport>(message))
        groups->SetServiceGroups(server ? server->ServiceGroup() : String());
    const bool handled = ServerProcessMessage(message, aTransport, aRequeststream, aResponsestream, oResponseOptions,
                                              aServeRodl, server);
    // The answer is in the response stream now. What the message holds, its documents and the
    // label document's bytes it took over for writing, goes once the answer is on its way (at
    // once outside an HTTP listener's handler).
    FreeAfterAnswer(std::move(message));
    return handled;
}

// The dispatcher class defaults to TROMessageDispatcher.
TROMessageDispatchers::TROMessageDispatchers(TROServer* aServer)
    : TROMessageDispatchers(aServer, &TROMessageDispatcher::StaticClassInfo()) {}

TROMessageDispatchers::TROMessageDispatchers(TROServer* aServer, TClass aDispatcherClass)
    : TOwnedCollection(aServer, aDispatcherClass), fServer(aServer) {}

TROMessageDispatcher* TROMessageDispatchers::GetDispatcher(int Index) const {
    return static_cast<TROMessageDispatcher*>(Items(Index));
}

// Collection order decides. Null means no dispatcher accepted the request, and DispatchMessage
// reports that as SNoDispatcher.
TROMessageDispatcher* TROMessageDispatchers::FindDispatcher(const std::shared_ptr<IROTransport>& aTransport,
                                                            TStream& aRequestStream) {
    for (int i = 0; i < Count(); ++i)
        if (GetDispatcher(i)->CanHandleMessage(aTransport, aRequestStream))
            return GetDispatcher(i);
    return nullptr;
}

// The name is compared without regard to case.
TROMessageDispatcher* TROMessageDispatchers::DispatcherByName(const String& aName) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetDispatcher(i)->GetDisplayName(), aName))
            return GetDispatcher(i);
    return nullptr;
}

TROMessageDispatcher* TROMessageDispatchers::FindDuplicate(const TROMessage* aMessage) const {
    for (int i = 0; i < Count(); ++i)
        if (GetDispatcher(i)->Message() == aMessage)
            return GetDispatcher(i);
    return nullptr;
}

// Called from TROServer::Notification on opRemove. It writes fMessage directly instead of calling
// SetMessage, so no free-notification call reaches the component being destroyed.
void TROMessageDispatchers::CleanReferences(const TComponent* aMessage) {
    // The message is being destroyed (no longer a TROMessage): only the pointer is compared.
    for (int i = 0; i < Count(); ++i)
        if (static_cast<const TComponent*>(GetDispatcher(i)->fMessage) == aMessage)
            GetDispatcher(i)->fMessage = nullptr;
}

// The base is told first. A second item in a collection that allows only one raises after it has
// been added.
void TROMessageDispatchers::Notify(TCollectionItem* item, TCollectionNotification action) {
    TOwnedCollection::Notify(item, action);
    // The collection's Add frees the new item when this raises.
    if (action == cnAdded && !GetSupportsMultipleDispatchers() && Count() > 1)
        throw EROException(SOneDispatcher, {fServer ? fServer->ClassName() : ClassName()});
}

// ---- Default definition reader ------------------------------------------------------------

void TRODefaultRODLReader::DoReadRODLResource(TStream& Dest, const String& aServiceGroup) {
    // Without the RODLFILE resource, Dest stays untouched.
    std::optional<std::span<const std::uint8_t>> resource = FindResource(u"RODLFILE", u"RCDATA");
    if (!resource)
        return;
    // The resource bytes are copied into a memory stream and rewound, so FilterRODLStream reads
    // the whole definition from its start and filters it by the service group.
    TMemoryStream source;
    if (!resource->empty())
        source.WriteBuffer(resource->data(), std::int64_t(resource->size()));
    source.SetPosition(0);
    FilterRODLStream(source, Dest, aServiceGroup, false);
}

// ---- TROServer ----------------------------------------------------------------------------

TROServer::TROServer(TComponent* aOwner) : TROServer(aOwner, &DefaultDispatchers) {}

// The maker builds the dispatchers collection for this server, so other dispatcher collections can
// be plugged in.
TROServer::TROServer(TComponent* aOwner, TDispatchersMaker aMaker)
    : TROBaseConnection(aOwner), fDispatchers(aMaker(this)) {}

// Clearing each message through SetMessage removes this server's free notification from every
// message that outlives it.
TROServer::~TROServer() {
    // The descendant's listener is gone by now (its destructor closes it); what is left is to
    // let the messages forget this server.
    if (fDispatchers)
        for (int i = 0; i < fDispatchers->Count(); ++i)
            fDispatchers->GetDispatcher(i)->SetMessage(nullptr);
    fDispatchers.reset();
}

// Non-IP servers offer no zero-configuration channel; the others act as their own.
IZeroConfServerChannel* TROServer::ZeroConfChannel() {
    if (GetServerType() == rstNonIPBased)
        return nullptr;
    return this;
}

bool TROServer::Active() {
    return IntGetActive();
}

// While loading, only the wish is stored and Loaded applies it. Otherwise the before hooks run,
// the state changes, and the names are refreshed even when the change raises. The after hooks run
// only when the state really became Value. On deactivation the fz_ hook runs before the user hook;
// on activation it runs after.
void TROServer::SetActive(bool Value) {
    if (ComponentState().Contains(csLoading)) {
        fLoadActive = Value;
        fDoneAfterLoad = false;
        return;
    }
    if (Value == IntGetActive())
        return;
    if (Value) {
        if (OnBeforeServerActivate)
            OnBeforeServerActivate(this);
    } else {
        if (fz_OnBeforeServerDeactivate)
            fz_OnBeforeServerDeactivate(this);
        if (OnBeforeServerDeactivate)
            OnBeforeServerDeactivate(this);
    }
    {
        // The names are refreshed whether the change worked or not.
        const TScopeExit refresh([&] { CacheServiceNames(); });
        IntSetActive(Value);
    }
    if (IntGetActive() != Value)
        return;
    if (Value) {
        if (OnAfterServerActivate)
            OnAfterServerActivate(this);
        if (fz_OnAfterServerActivate)
            fz_OnAfterServerActivate(this);
    } else if (OnAfterServerDeactivate)
        OnAfterServerDeactivate(this);
}

// Forcing the server inactive first lets SetActive see a real change, so a stored true runs the
// activation hooks.
void TROServer::Loaded() {
    TROBaseConnection::Loaded();
    IntSetActive(false);
    SetActive(fLoadActive);
    fDoneAfterLoad = true;
}

// A running server refuses. The port is copied only when both servers are of the same server type.
void TROServer::Assign(const TPersistent* Source) {
    if (IntGetActive())
        throw EROException(SStopBeforeAssign, {Name()});
    TROBaseConnection::Assign(Source);
    auto* source = dynamic_cast<const TROServer*>(Source);
    if (!source)
        return;
    fDispatchers->Assign(source->fDispatchers.get());
    fServiceGroup = source->fServiceGroup;
    OnBeforeServerActivate = source->OnBeforeServerActivate;
    OnAfterServerActivate = source->OnAfterServerActivate;
    OnBeforeServerDeactivate = source->OnBeforeServerDeactivate;
    OnAfterServerDeactivate = source->OnAfterServerDeactivate;
    OnGetRODLReader = source->OnGetRODLReader;
    OnReadFromStream = source->OnReadFromStream;
    OnWriteToStream = source->OnWriteToStream;
    fServeRodl = source->fServeRodl;
    if (GetServerType() == source->GetServerType())
        SetPort(source->GetPort());
}

// Only removals matter: the RTTI reader pointer and any dispatcher holding the removed component
// are cleared.
void TROServer::Notification(TComponent* AComponent, TOperation Operation) {
    TROBaseConnection::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == fRTTIReader)
        fRTTIReader = nullptr;
    if (fDispatchers)
        fDispatchers->CleanReferences(AComponent);
}

// The hook sees the stream from its start, and whatever reads it next starts from the start again.
void TROServer::TriggerReadFromStream(TStream& aSource) {
    if (!OnReadFromStream)
        return;
    aSource.SetPosition(0);
    OnReadFromStream(aSource);
    aSource.SetPosition(0);
}

void TROServer::TriggerWriteToStream(TStream& aDest) {
    if (!OnWriteToStream)
        return;
    aDest.SetPosition(0);
    OnWriteToStream(aDest);
    aDest.SetPosition(0);
}

// Order: the read hook, then the dispatcher, then the write hook on the response.
bool TROServer::IntDispatchMessage(TROMessageDispatcher& aDispatcher, const std::shared_ptr<IROTransport>& aTransport,
                                   TStream& aRequeststream, TStream& aResponsestream,
                                   TROResponseOptions& oResponseOptions) {
    TriggerReadFromStream(aRequeststream);
    bool result = aDispatcher.ProcessMessage(aTransport, aRequeststream, aResponsestream, oResponseOptions, fServeRodl);
    TriggerWriteToStream(aResponsestream);
    return result;
}

// The response stream is rewound on every exit. A failure becomes the error text written as UTF-16
// little-endian bytes, low byte first; for example "A" (0x0041) gives 0x41 0x00, and an empty text
// is replaced by "Unhandled exception". The write hook then runs and the result is false. Only
// Exception descendants are caught.
bool TROServer::DispatchMessage(const std::shared_ptr<IROTransport>& aTransport, TStream& aRequestStream,
                                TStream& aResponseStream, TROResponseOptions& oResponseOptions) {
    const TScopeExit rewind([&] { aResponseStream.SetPosition(0); });
    try {
        TROMessageDispatcher* dispatcher = fDispatchers->FindDispatcher(aTransport, aRequestStream);
        if (!dispatcher)
            throw EROException(SNoDispatcher);
        if (!dispatcher->Enabled())
            throw EROException(SDispatcherDisabled);
        if (!dispatcher->Message())
            throw EROException(SDispatcherWithoutMessage);
        return IntDispatchMessage(*dispatcher, aTransport, aRequestStream, aResponseStream, oResponseOptions);
    } catch (const Exception& e) {
        const String text = e.Message().empty() ? String(SUnhandledException) : e.Message();
        std::string bytes;
        bytes.reserve(text.size() * 2);
        for (Char c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        if (!bytes.empty())
            aResponseStream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        TriggerWriteToStream(aResponseStream);
        return false;
    }
}

// The response options are made here and then discarded.
bool TROServer::DispatchMessage(const std::shared_ptr<IROTransport>& aTransport, TStream& aRequestStream,
                                TStream& aResponseStream) {
    TROResponseOptions options;
    return DispatchMessage(aTransport, aRequestStream, aResponseStream, options);
}

// The reader is chosen in this order: the one from OnGetRODLReader; then the RTTI reader with that
// one as its base; then a default reader made once. The event runs before the lock is taken.
TROCustomRODLReader* TROServer::GetRODLReader() {
    TROCustomRODLReader* reader = nullptr;
    if (OnGetRODLReader)
        OnGetRODLReader(this, reader);
    // Requests for the RODL or the WSDL come on several threads at once: the readers are made
    // once under the lock, and their settings written only when they change, so that a thread
    // reading with a reader never sees it being set up.
    const std::lock_guard<std::mutex> lock(fRodlReaderLock);
    if (TClass readerClass = GetRttiRODLReaderClass()) {
        if (!fRTTIReader) {
            // Made only once; when it is removed, Notification clears fRTTIReader and the next
            // call makes a new one.
            TComponent& made = readerClass->CreateComponent(*this);
            fRTTIReader = dynamic_cast<TROCustomRODLReader*>(&made);
        }
        // A made component that is no TROBaseRTTIRODLReader leaves the event's reader in use.
        if (auto* rtti = dynamic_cast<TROBaseRTTIRODLReader*>(fRTTIReader)) {
            if (rtti->BaseRODLReader() != reader)
                rtti->SetBaseRODLReader(reader);
            reader = rtti;
        }
    }
    if (!reader) {
        if (!fDefaultRodlReader)
            fDefaultRodlReader = std::make_unique<TRODefaultRODLReader>();
        reader = fDefaultRodlReader.get();
    }
    // An empty server group leaves the reader's own default group alone.
    if (!fServiceGroup.empty() && reader->DefaultServiceGroup() != fServiceGroup)
        reader->SetDefaultServiceGroup(fServiceGroup);
    return reader;
}

// Both lists are filled unsorted and sorted again on every exit, even when the library cannot be
// read. Each service adds its definition name, then the zero-configuration names the factory list
// holds for it, then those from its RTTI attributes.
void TROServer::CacheServiceNames() {
    fCachedServices.Clear();
    fCachedZeroServices.Clear();
    fCachedServices.SetSorted(false);
    fCachedZeroServices.SetSorted(false);
    const TScopeExit sort([&] {
        fCachedServices.SetSorted(true);
        fCachedZeroServices.SetSorted(true);
    });
    std::unique_ptr<TRODLLibrary> library = GetRODLLibrary(GetRODLReader(), true, false);
    for (int i = 0; i < library->ServiceCount(); ++i) {
        const String name = library->Services(i)->Name();
        fCachedServices.Add(name);
        if (ClassFactoryListExists())
            if (std::unique_ptr<TStringList> aliases = ClassFactoryList().GetRegisteredZeroConfNames(name))
                fCachedZeroServices.AddStrings(*aliases);
        GetServiceZeroConfNames(&fCachedZeroServices, name);
    }
}

// With no server or no group, every service is allowed. Otherwise the name must be a cached
// service name or zero-configuration name.
bool IsServiceInServerGroup(const TROServer* aServer, const String& anInterfaceName) {
    if (!aServer || aServer->ServiceGroup().empty())
        return true;
    return aServer->CachedServices().IndexOf(anInterfaceName) >= 0 ||
           aServer->CachedZeroServices().IndexOf(anInterfaceName) >= 0;
}

// ---- Processing one request ---------------------------------------------------------------

namespace {

/// Metadata answers (sizes 0 and 4).
bool AnswerMetadata(IROMessage& aMessage, const std::shared_ptr<IROMessage>& aMessagePtr,
                    const std::shared_ptr<IROTransport>& aTransport, TStream& aRequestStream, TStream& aResponseStream,
                    TROResponseOptions& oResponseOptions, bool aDefinition) {
    (void)aMessage;
    // Metadata answers are never encrypted. The content type starts as text/xml, the info call may
    // change it, and only HTTP transports receive it.
    oResponseOptions.Include(roDontEncrypt);
    String contentType = u"text/xml";
    String method;
    if (auto request = std::dynamic_pointer_cast<IROHTTPRequest>(aTransport))
        method = request->GetMethod();
    // A message without module information makes the request invalid, and the error reports the
    // request's size.
    auto info = std::dynamic_pointer_cast<IROModuleInfo>(aMessagePtr);
    if (!info)
        throw EROException(SInvalidRequestStream, {aRequestStream.GetSize()});
    // An HTTP OPTIONS request for module information writes nothing and only sets the content
    // type.
    if (aDefinition)
        info->GetRodlInfo(aResponseStream, aTransport, contentType);
    else if (!SameText(method, u"OPTIONS"))
        info->GetModuleInfo(aResponseStream, aTransport, contentType);
    if (auto http = std::dynamic_pointer_cast<IROHTTPTransport>(aTransport))
        http->SetContentType(contentType);
    return true;
}

/// A poll: the events queued for the client in every live repository, numbered across them in
/// repository order. Each repository's output is read only as far as its bytes go.
bool AnswerPoll(IROMessage& aMessage, const std::shared_ptr<IROTransport>& aTransport, TStream& aResponseStream) {
    // The message is re-initialised as a poll response, so it no longer carries the poll's own
    // content.
    const TGUID clientID = aMessage.GetClientID();
    if (clientID == GUID_NULL)
        throw EROServerException(SPollWithoutClientID);
    aMessage.Initialize(aTransport, String(), String(), MessageTypePollResponse);
    aMessage.WriteTransportInfo(aTransport);
    std::vector<TROEventDataArray> events;
    std::int64_t total = 0;
    {
        // The repositories stay in use only inside this block; their events are copied out before
        // the answer is written.
        std::vector<TROEventRepositoryUse> repositories = UseEventRepositories();
        for (TROEventRepositoryUse& repository : repositories) {
            // A repository without its session manager or message (one being set up, or one
            // whose manager has gone) can have stored no event: it is passed over, instead of
            // failing the poll of every client, and with it the events already taken from the
            // repositories before it.
            if (!repository->SessionManager() || !repository->Message())
                continue;
            TMemoryStream stream;
            repository->GetEventData(clientID, stream);
            // A stream shorter than four bytes has no count and is skipped.
            if (stream.GetSize() < 4)
                continue;
            std::uint8_t prefix[4];
            stream.SetPosition(0);
            stream.ReadBuffer(prefix, 4);
            // The count is the first four bytes, little-endian; bytes 03 00 00 00 give 3. The
            // stream is rewound so ReadEventEntries gets it from its start together with that
            // count.
            const std::int32_t count = std::int32_t(std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                                                    std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24);
            stream.SetPosition(0);
            TROEventDataArray entries;
            ReadEventEntries(stream, count, entries);
            total += std::int64_t(entries.size());
            if (!entries.empty())
                events.push_back(std::move(entries));
        }
    }
    // Every entry took at least four bytes of a stream in memory: the total fits.
    aMessage.WriteInteger(u"MessageCount", otSLong, total, -1);
    aMessage.WriteInteger(u"MessagesLeft", otSLong, 0, -1);
    std::int64_t number = 0;
    // Names run across repositories: two events in the first repository and one in the second give
    // Message_0, Message_1 and Message_2, with MessageCount 3.
    for (TROEventDataArray& entries : events)
        for (TROEventDataRef& entry : entries) {
            TROBinaryMemoryStream bytes;
            entry->Data().SetPosition(0);
            bytes.CopyFrom(entry->Data(), 0);
            aMessage.WriteBinary(u"Message_" + IntToStr(number++), &bytes, -1);
        }
    aMessage.WriteToStream(aResponseStream);
    return true;
}

} // namespace

// Requests of 0, 4 and 5 bytes are answered by size without being read: module information, the
// definition (only when aServeRodl is set), and a probe. Any other size is read as a message.
bool ServerProcessMessage(const std::shared_ptr<IROMessage>& aMessage, const std::shared_ptr<IROTransport>& aTransport,
                          TStream& aRequestStream, TStream& aResponseStream, TROResponseOptions& oResponseOptions,
                          bool aServeRodl, TROServer* aServer) {
    try {
        if (!aMessage)
            throw EROException(SMessageIsNil);
        IROMessage& message = *aMessage;
        // The size is cut to 32 bits for the switch.
        const std::uint32_t size = std::uint32_t(aRequestStream.GetSize());
        switch (size) {
        case 0:
            return AnswerMetadata(message, aMessage, aTransport, aRequestStream, aResponseStream, oResponseOptions,
                                  false);
        case 4:
            if (!aServeRodl)
                throw EROException(SInvalidRequestStream, {aRequestStream.GetSize()});
            return AnswerMetadata(message, aMessage, aTransport, aRequestStream, aResponseStream, oResponseOptions,
                                  true);
        case 5:
            // The probe answer is the eight ASCII bytes with no message framing.
            aResponseStream.WriteBuffer("PROBEDOK", 8);
            return true;
        default:
            break;
        }
        message.ReadTransportInfo(aTransport);
        message.ReadFromStream(aRequestStream);
        const int type = message.GetMessageType();
        if (type == MessageTypePoll)
            return AnswerPoll(message, aTransport, aResponseStream);
        // Only the low seven bits of the type appear in the error; 0x85 shows as 5.
        if (type != MessageTypeRequest && type != MessageTypeResponse)
            throw EROServerException(SUnsupportedMessageType, {type & 0x7F});
        const String interfaceName = message.GetInterfaceName();
        if (interfaceName.empty())
            throw EROException(SNoInterfaceName);
        if (message.GetMessageName().empty())
            throw EROException(SNoMessageName);
        // The group check raises the same error as a missing factory, so a service outside the
        // group looks unknown.
        if (aServer && !IsServiceInServerGroup(aServer, interfaceName))
            throw EROException(SClassFactoryNotFound, {interfaceName});
        // A call without a client ID gets a new one before the factory runs, so per-client state
        // has a key.
        if (message.GetClientID() == GUID_NULL)
            message.SetClientID(NewGuid());
        std::shared_ptr<IROClassFactory> factory = GetClassFactory(interfaceName);
        // The invoker fills the message with the result; its transport info and body are written
        // after it returns.
        const bool result = factory->GetInvoker()->HandleMessage(factory, aMessage, aTransport, oResponseOptions);
        message.WriteTransportInfo(aTransport);
        message.WriteToStream(aResponseStream);
        return result;
    } catch (const Exception& e) {
        // EROSendNoResponse sets roNoResponse, and the exception is still written.
        if (dynamic_cast<const EROSendNoResponse*>(&e))
            oResponseOptions.Include(roNoResponse);
        // A null message is the only failure passed on to the caller instead of being written.
        if (!aMessage)
            throw;
        // The message is re-initialised with the names it had read, so the exception answer
        // carries the same interface and message names.
        aMessage->InitializeContentType(aTransport, String(), aMessage->GetInterfaceName(), aMessage->GetMessageName());
        aMessage->WriteTransportInfo(aTransport);
        aMessage->WriteException(aResponseStream, e);
        return false;
    }
}

// ---- Server classes -----------------------------------------------------------------------

namespace {
// The process-wide list of server classes, guarded by its own lock.
struct ServerClassList {
    std::mutex Lock;
    std::vector<TClass> Classes;
};
ServerClassList& TheServerClasses() {
    static ServerClassList list;
    return list;
}
} // namespace

// Null and already-listed classes are ignored, so each class appears once.
void RegisterServerClass(TClass aServerClass) {
    ServerClassList& l = TheServerClasses();
    std::lock_guard lock(l.Lock);
    if (aServerClass && std::find(l.Classes.begin(), l.Classes.end(), aServerClass) == l.Classes.end())
        l.Classes.push_back(aServerClass);
}

void UnregisterServerClass(TClass aServerClass) {
    ServerClassList& l = TheServerClasses();
    std::lock_guard lock(l.Lock);
    l.Classes.erase(std::remove(l.Classes.begin(), l.Classes.end(), aServerClass), l.Classes.end());
}

// Returns a copy, so callers can walk it without holding the lock.
std::vector<TClass> ServerClasses() {
    ServerClassList& l = TheServerClasses();
    std::lock_guard lock(l.Lock);
    return l.Classes;
}

// ---- Unit start and end -------------------------------------------------------------------

void InitializeRemotingServer() {
    // The core starts first, and the factory list exists before the RTTI server starts.
    InitializeRemotingCore();
    ClassFactoryList();
    InitializeRTTIServer();
    RegisterClass(&EROSendNoResponse::StaticClassInfo());
    RegisterExceptionClass(&EROSendNoResponse::StaticClassInfo());
    RegisterClass(&EROPoolNoFreeObjects::StaticClassInfo());
    RegisterExceptionClass(&EROPoolNoFreeObjects::StaticClassInfo());
    RegisterMessageClass(&TROSOAPMessage::StaticClassInfo());
    // The SOAP message class handles the "soap" scheme whenever a URL schema parser exists.
    if (TROUrlSchemaParser* parser = UrlSchemaParser())
        parser->SetMessageHandler(u"soap", &TROSOAPMessage::StaticClassInfo());
    CreateProxyClassRegistry();
}

void FinalizeRemotingServer() {
    // The proxy registry goes first. The factory list is freed before the RTTI server ends, and
    // the server-class list is emptied last.
    FreeProxyClassRegistry();
    if (TROUrlSchemaParser* parser = UrlSchemaParser())
        parser->SetMessageHandler(u"soap", nullptr);
    UnregisterExceptionClass(&EROSendNoResponse::StaticClassInfo());
    UnregisterExceptionClass(&EROPoolNoFreeObjects::StaticClassInfo());
    FreeClassFactoryList();
    FinalizeRTTIServer();
    {
        ServerClassList& l = TheServerClasses();
        std::lock_guard lock(l.Lock);
        l.Classes.clear();
    }
}

} // namespace vgl
