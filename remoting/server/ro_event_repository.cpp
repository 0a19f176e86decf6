/*
 * Implements the event data objects, the base repository's calling protocol and the process-wide
 * registry of writer classes and live repositories. The public session calls check properties
 * first, then wrap the virtual Do* step in the Before and After events, and fire the After event
 * even when the step throws. GetEventDataEx turns the byte output of DoGetEventData into separate
 * TROEventData objects through ReadEventEntries, which checks every length against the bytes left.
 * The registry's lock guards both the writer map and the repository list. UseEventRepositories
 * hands out counted uses under the read lock, and UnlistRepository takes a repository off the list
 * under the write lock before it waits for those uses to come back.
 */
#include "remoting/server/ro_event_repository.h"

#include <algorithm>
#include <map>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/server/ro_sessions.h"

namespace vgl {

namespace {

constexpr const char16_t* SMessageIsNil = u"Message is nil";
constexpr const char16_t* SPropertyNotAssigned = u"%s.%s";
constexpr const char16_t* SSessionManagerMustBeAssigned = u"SessionManager must be assigned.";
constexpr const char16_t* SMessageMustBeAssigned = u"Message must be assigned.";
constexpr const char16_t* SInvalidEventCount = u"Invalid event count %d";
constexpr const char16_t* SInvalidEventLength = u"Invalid event length %d (%d bytes left)";

// Starts is an atomic counter kept outside Lock. The map is keyed by GUIDToString text, so a
// lookup matches only the same text form.
struct TEventRegistry {
    TMultiReadExclusiveWriteSynchronizer Lock;
    std::map<String, TROEventWriterClass> WriterClasses; // under Lock
    std::vector<TROEventRepository*> Repositories;       // under Lock
    std::atomic<std::int32_t> Starts{0};
};

// A function-local static is built on first call, and that initialisation is thread-safe, so the
// registry exists before any registration that reaches it.
TEventRegistry& Registry() {
    static TEventRegistry registry;
    return registry;
}

} // namespace

// ---- TROEventData --------------------------------------------------------------------------

TROEventData::TROEventData(TStream& anEventDataStream) {
    // The source is rewound first so the copy takes the whole stream whatever its position, and
    // the copy is then rewound for its readers.
    anEventDataStream.SetPosition(0);
    fData.CopyFrom(anEventDataStream, anEventDataStream.GetSize());
    fData.SetPosition(0);
}

TROEventData::TROEventData(const void* aData, std::int64_t aSize) {
    // A zero or negative size writes nothing and leaves an empty stream.
    if (aSize > 0)
        fData.WriteBuffer(aData, aSize);
    fData.SetPosition(0);
}

std::int32_t TROEventData::RemoveRef() {
    // fetch_sub returns the old count, so subtracting 1 gives the new one. Only the holder that
    // reaches 0 deletes: with two holders, the releases go 2 to 1, then 1 to 0 and delete.
    const std::int32_t count = fMyRefCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

// ---- Proxies and writers -------------------------------------------------------------------

TROEventProxy::TROEventProxy(const std::shared_ptr<IROMessage>& aMessage, bool aCloneMessage)
    : fMessage(aMessage), fCloneMessage(aCloneMessage) {
    if (!fMessage)
        throw EROException(SMessageIsNil);
}

TROEventWriter::TROEventWriter(const std::shared_ptr<IROMessage>& aMessage, IROEventRepository* aRepository)
    : TROEventProxy(aMessage, true), fRepository(aRepository) {
    // A sorted list with dupIgnore keeps one entry when the same session is added twice.
    fSessionList.SetSorted(true);
    fSessionList.Duplicates = dupIgnore;
}

// ---- Reading a store's output ----------------------------------------------------------------

namespace {

void ReadEntries(TStream& aSource, std::int32_t aCount, TROEventDataArray& oEventsData) {
    // A negative count is rejected before any byte is read.
    if (aCount < 0)
        throw EROInvalidStream(Format(SInvalidEventCount, {aCount}));
    std::int64_t left = aSource.GetSize() - aSource.GetPosition();
    // Fewer than 4 bytes means there is no header, and the result is empty rather than an error.
    if (left < 4)
        return;
    std::uint8_t skipped[4];
    aSource.ReadBuffer(skipped, 4);
    left -= 4;
    // Each entry takes at least its 4-byte length: the array never outgrows what the bytes hold.
    oEventsData.reserve(std::size_t(std::min<std::int64_t>(aCount, left / 4)));
    std::vector<std::uint8_t> bytes;
    // The loop stops when fewer than 4 bytes remain, so 1 to 3 trailing bytes are ignored, and
    // fewer entries than aCount pass.
    while (left >= 4) {
        // This is checked before each entry is read, so one entry beyond aCount fails as soon as
        // its prefix would start.
        if (std::int64_t(oEventsData.size()) >= aCount)
            throw EROInvalidStream(Format(SInvalidEventCount, {aCount}));
        std::uint8_t prefix[4];
        aSource.ReadBuffer(prefix, 4);
        left -= 4;
        // The length is little-endian, so prefix bytes 0x10, 0, 0, 0 give 16. A top byte of 0x80
        // or more gives a negative length, which is rejected below.
        const std::int32_t length = std::int32_t(std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                                                 std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24);
        // With 12 bytes left, a length of 16 throws and reports both 16 and 12.
        if (length < 0 || length > left)
            throw EROInvalidStream(Format(SInvalidEventLength, {length, left}));
        bytes.resize(std::size_t(length));
        // A zero length is a valid empty event, and nothing is read for it.
        if (length > 0)
            aSource.ReadBuffer(bytes.data(), length);
        left -= length;
        // Each entry is a new object with count 1, released through the array's
        // TROEventDataRelease deleter.
        oEventsData.emplace_back(new TROEventData(bytes.data(), length));
    }
}

} // namespace

void ReadEventEntries(TStream& aSource, std::int32_t aCount, TROEventDataArray& oEventsData) {
    // The array is cleared first so entries from an earlier call never mix with these.
    oEventsData.clear();
    try {
        ReadEntries(aSource, aCount, oEventsData);
    } catch (...) {
        // Nothing of a broken output is handed on.
        oEventsData.clear();
        throw;
    }
}

// ---- TROEventRepository --------------------------------------------------------------------

VGL_DEFINE_CLASS(TROEventRepository) {}

TROEventRepository::TROEventRepository(TComponent* aOwner) : TROComponent(aOwner) {}

void TROEventRepository::ListRepository() {
    TEventRegistry& registry = Registry();
    // fListed is checked under the registry's write lock, so a second call is a no-op and the list
    // never holds this repository twice.
    TWriteGuard guard(registry.Lock);
    if (fListed)
        return;
    registry.Repositories.push_back(this);
    fListed = true;
}

TROEventRepository::~TROEventRepository() {
    // Unlisting comes before the links are cleared, so no reader reaches the repository meanwhile.
    // If a concrete destructor has already unlisted, this call returns at once.
    UnlistRepository();
    SetMessage(nullptr);
    SetSessionManager(nullptr);
}

void TROEventRepository::UnlistRepository() {
    {
        TEventRegistry& registry = Registry();
        TWriteGuard guard(registry.Lock);
        if (!fListed)
            return;
        // The flag is cleared under the write lock, so any later UnlistRepository, including the
        // base destructor's, returns early.
        fListed = false;
        auto& list = registry.Repositories;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Uses are only taken under the read lock while listed: none can start now.
    std::unique_lock lock(fUseLock);
    // The wait runs after the registry lock is released, so other registry calls are not held up.
    // Reset wakes it through fUsesBack.
    fUsesBack.wait(lock, [this] { return fUses == 0; });
}

void TROEventRepository::Assign(const TPersistent* Source) {
    // Only another TROEventRepository has these fields copied; any other source goes to the base
    // Assign.
    if (const auto* source = dynamic_cast<const TROEventRepository*>(Source)) {
        SetMessage(source->Message());
        OnBeforeAddSession = source->OnBeforeAddSession;
        OnAfterAddSession = source->OnAfterAddSession;
        OnBeforeRemoveSession = source->OnBeforeRemoveSession;
        OnAfterRemoveSession = source->OnAfterRemoveSession;
        SetSessionManager(source->SessionManager());
        return;
    }
    TROComponent::Assign(Source);
}

void TROEventRepository::SetMessage(TROMessage* aMessage) {
    // RelinkSharedComponent moves the free notification, so this repository hears, through
    // Notification, when the linked message is removed.
    RelinkSharedComponent(*this, fMessage, aMessage);
}

void TROEventRepository::SetSessionManager(TROCustomSessionManager* aManager) {
    RelinkSharedComponent(*this, fSessionManager, aManager);
}

void TROEventRepository::Notification(TComponent* aComponent, TOperation anOperation) {
    TROComponent::Notification(aComponent, anOperation);
    if (anOperation != opRemove)
        return;
    // Only the removal of the linked component itself clears the link, and the compare-exchange
    // leaves alone a link that another thread has already re-pointed.
    TROCustomSessionManager* manager = fSessionManager.load();
    if (manager && aComponent == manager)
        fSessionManager.compare_exchange_strong(manager, nullptr);
    TROMessage* message = fMessage.load();
    if (message && aComponent == message)
        fMessage.compare_exchange_strong(message, nullptr);
}

void TROEventRepository::CheckProperties() {
    // The session manager is checked before the message, so when both are missing only the session
    // manager error is raised.
    if (!SessionManager())
        throw EROException(Format(SPropertyNotAssigned, {Name(), String(SSessionManagerMustBeAssigned)}));
    TROMessage* message = Message();
    if (!message)
        throw EROException(Format(SPropertyNotAssigned, {Name(), String(SMessageMustBeAssigned)}));
    message->CheckProperties();
}

void TROEventRepository::FireSessionEvent(const TROSessionEvent& anEvent, const TGUID& aSessionID) {
    // An unassigned std::function is empty and is skipped.
    if (anEvent)
        anEvent(this, aSessionID);
}

void TROEventRepository::AddSession(const TGUID& aSessionID) {
    AddSession(aSessionID, String());
}

void TROEventRepository::AddSession(const TGUID& aSessionID, const String& anEventSinkId) {
    // CheckProperties runs before OnBeforeAddSession, so when properties are missing no event
    // fires at all.
    CheckProperties();
    FireSessionEvent(OnBeforeAddSession, aSessionID);
    try {
        DoAddSession(aSessionID, anEventSinkId);
    } catch (...) {
        FireSessionEvent(OnAfterAddSession, aSessionID);
        throw;
    }
    FireSessionEvent(OnAfterAddSession, aSessionID);
}

void TROEventRepository::AddSession(const TGUID& aSessionID, IROActiveEventServer* aServer) {
    AddSession(aSessionID, aServer, String());
}

void TROEventRepository::AddSession(const TGUID& aSessionID, IROActiveEventServer* aServer,
                                    const String& anEventSinkId) {
    CheckProperties();
    FireSessionEvent(OnBeforeAddSession, aSessionID);
    try {
        // This overload calls DoAddSessionWithListener directly, whereas the overload without a
        // server goes through the overridable DoAddSession.
        DoAddSessionWithListener(aSessionID, aServer, anEventSinkId);
    } catch (...) {
        FireSessionEvent(OnAfterAddSession, aSessionID);
        throw;
    }
    FireSessionEvent(OnAfterAddSession, aSessionID);
}

void TROEventRepository::DoAddSession(const TGUID& aSessionID, const String& anEventSinkId) {
    DoAddSessionWithListener(aSessionID, nullptr, anEventSinkId);
}

void TROEventRepository::RemoveSession(const TGUID& aSessionID) {
    RemoveSession(aSessionID, String());
}

void TROEventRepository::RemoveSession(const TGUID& aSessionID, const String& anEventSinkId) {
    CheckProperties();
    FireSessionEvent(OnBeforeRemoveSession, aSessionID);
    try {
        DoRemoveSession(aSessionID, anEventSinkId);
    } catch (...) {
        FireSessionEvent(OnAfterRemoveSession, aSessionID);
        throw;
    }
    FireSessionEvent(OnAfterRemoveSession, aSessionID);
}

void TROEventRepository::StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender,
                                        bool aExcludeSessionList, const String& aSessionList) {
    StoreEventData(aSourceSessionID, aData, aExcludeSender, aExcludeSessionList, aSessionList, String());
}

void TROEventRepository::StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender,
                                        bool aExcludeSessionList, const String& aSessionList,
                                        const String& anEventSinkId) {
    // Storing fires no session events; only the property check comes before the concrete store.
    CheckProperties();
    DoStoreEventData(aSourceSessionID, aData, aExcludeSender, aExcludeSessionList, aSessionList, anEventSinkId);
}

void TROEventRepository::TouchSession(const TGUID& aSessionID) {
    try {
        // With no manager, or any exception from the lookup or release, the fetch goes on
        // unchanged.
        if (TROCustomSessionManager* manager = SessionManager()) {
            TROSessionRef session = manager->FindSession(aSessionID, true);
            manager->ReleaseSession(session, false);
        }
    } catch (...) {
        // Fetching events does not depend on the session's bookkeeping.
    }
}

std::int32_t TROEventRepository::GetEventData(const TGUID& aSessionID, TStream& aTargetStream) {
    CheckProperties();
    // The property check comes before the touch, so an unassigned manager raises here instead of
    // being skipped in TouchSession.
    TouchSession(aSessionID);
    return DoGetEventData(aSessionID, aTargetStream);
}

void TROEventRepository::GetEventDataEx(const TGUID& aSessionID, TROEventDataArray& oEventsData) {
    // This path runs no CheckProperties of its own. The array is emptied before the touch, so a
    // failure leaves it empty.
    oEventsData.clear();
    TouchSession(aSessionID);
    DoGetEventDataEx(aSessionID, oEventsData);
}

void TROEventRepository::DoGetEventDataEx(const TGUID& aSessionID, TROEventDataArray& oEventsData) {
    TMemoryStream stream;
    // Writing leaves the stream at its end, so it is rewound before reading. The returned count
    // bounds how many entries may be read.
    const std::int32_t count = DoGetEventData(aSessionID, stream);
    stream.SetPosition(0);
    ReadEventEntries(stream, count, oEventsData);
}

std::shared_ptr<IROEventWriter> TROEventRepository::GetEventWriter(const TGUID& anInterfaceID) {
    // The class is looked up before CheckProperties, so an unknown interface returns null even on
    // an unconfigured repository.
    TROEventWriterClass writerClass = FindEventWriterClass(anInterfaceID);
    if (!writerClass)
        return nullptr;
    CheckProperties();
    // The writer encodes with this repository's message component, which outlives it.
    std::shared_ptr<IROMessage> message(std::shared_ptr<IROMessage>(), static_cast<IROMessage*>(Message()));
    return writerClass(message, this);
}

bool TROEventRepository::QueryEventWriter(const TGUID& anInterfaceID, std::shared_ptr<IROEventWriter>& oWriter) {
    // oWriter is overwritten in every case, with null when no class is registered.
    oWriter = GetEventWriter(anInterfaceID);
    return oWriter != nullptr;
}

bool TROEventRepository::AddActiveListener(IROActiveEventServer*) {
    return false;
}

// ---- Uses ------------------------------------------------------------------------------------

TROEventRepositoryUse::TROEventRepositoryUse(TROEventRepository* aRepository) : fRepository(aRepository) {
    // The count rises under fUseLock, the lock UnlistRepository waits on, so an increment cannot
    // slip past its check of fUses.
    std::lock_guard lock(fRepository->fUseLock);
    ++fRepository->fUses;
}

TROEventRepositoryUse& TROEventRepositoryUse::operator=(TROEventRepositoryUse&& other) noexcept {
    // Self-assignment does nothing. Otherwise the held use is given back before the other's is
    // taken over.
    if (this != &other) {
        Reset();
        fRepository = other.fRepository;
        other.fRepository = nullptr;
    }
    return *this;
}

void TROEventRepositoryUse::Reset() {
    // An empty or moved-from use does nothing, so Reset may run twice, for example explicitly and
    // then from the destructor.
    if (!fRepository)
        return;
    {
        std::lock_guard lock(fRepository->fUseLock);
        // Only the last returning use wakes the waiter. Notifying under the lock keeps the waiter
        // from returning, and the repository from being freed, before notify_all finishes.
        if (--fRepository->fUses == 0)
            fRepository->fUsesBack.notify_all();
    }
    fRepository = nullptr;
}

std::mutex& SharedComponentLinkLock() {
    // One mutex for the whole process, built on first use.
    static std::mutex lock;
    return lock;
}

// ---- Registry --------------------------------------------------------------------------------

void RegisterEventWriterClass(const TGUID& anInterfaceID, const TROEventWriterClass& aWriterClass) {
    TEventRegistry& registry = Registry();
    TWriteGuard guard(registry.Lock);
    // operator[] inserts or replaces, so a second registration for the same GUID overwrites the
    // first.
    registry.WriterClasses[GUIDToString(anInterfaceID)] = aWriterClass;
}

void UnregisterEventWriterClass(const TGUID& anInterfaceID) {
    TEventRegistry& registry = Registry();
    TWriteGuard guard(registry.Lock);
    // Erasing a GUID that was never registered does nothing.
    registry.WriterClasses.erase(GUIDToString(anInterfaceID));
}

TROEventWriterClass FindEventWriterClass(const TGUID& anInterfaceID) {
    TEventRegistry& registry = Registry();
    TReadGuard guard(registry.Lock);
    auto it = registry.WriterClasses.find(GUIDToString(anInterfaceID));
    // A copy of the std::function is returned, so it stays callable after the lock is released or
    // the class is unregistered.
    return it == registry.WriterClasses.end() ? TROEventWriterClass() : it->second;
}

std::int32_t GetEventRepositoryCount() {
    TEventRegistry& registry = Registry();
    TReadGuard guard(registry.Lock);
    // The number can be stale as soon as the lock is released.
    return std::int32_t(registry.Repositories.size());
}

std::vector<TROEventRepositoryUse> UseEventRepositories() {
    TEventRegistry& registry = Registry();
    TReadGuard guard(registry.Lock);
    std::vector<TROEventRepositoryUse> uses;
    uses.reserve(registry.Repositories.size());
    // Each use is taken while the read lock holds the list fixed, so a repository found here
    // cannot finish UnlistRepository until its use is reset.
    for (TROEventRepository* repository : registry.Repositories)
        uses.emplace_back(repository);
    return uses;
}

void StartEventRegistry() {
    // Each start adds one.
    Registry().Starts.fetch_add(1);
}

void StopEventRegistry() {
    std::int32_t starts = Registry().Starts.load();
    // The count never drops below 0: a stop without a start leaves 0. A failed exchange reloads
    // starts with the current value and retries. Two starts and three stops end at 0.
    while (starts > 0 && !Registry().Starts.compare_exchange_weak(starts, starts - 1)) {
    }
}

bool EventRegistryStarted() {
    return Registry().Starts.load() > 0;
}

} // namespace vgl
