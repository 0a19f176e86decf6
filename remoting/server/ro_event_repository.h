#pragma once
// Event queues for clients: a service raises an event through an event writer, the writer hands
// the encoded event to an event repository with the sessions it is meant for, and clients later
// collect what is queued for their session (GetEventData, or the poll message of the server).
//
// TROEventRepository fixes the calling protocol (property checks, the four session events, the
// retrieval format); where the events are kept is the business of a concrete repository.
// Writers are classes made per event sink and registered by the GUID text of their interface.
//
// The process-wide registry holds the writer classes and the list of live repositories under
// one multi-reader lock. A reader of the list (the poll) takes a counted use of each repository
// under the read lock; a repository leaving the list waits until its uses are given back, so
// nothing is read from a freed repository. A concrete repository calls ListRepository last in
// its constructor, once it can answer a reader, and UnlistRepository first in its destructor,
// before its own storage goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/guid.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "remoting/core/ro_component.h"

namespace vgl {

class IROMessage;
class TROMessage;
class TROCustomSessionManager;
class TROBinaryMemoryStream;

/// One encoded event: its own copy of the bytes and an atomic count of its holders.
class TROEventData {
public:
    /// Count 1; copies the whole content of the stream (from its start).
    explicit TROEventData(TStream& anEventDataStream);
    /// Count 1; copies the bytes.
    TROEventData(const void* aData, std::int64_t aSize);
    ~TROEventData() = default;
    TROEventData(const TROEventData&) = delete;
    TROEventData& operator=(const TROEventData&) = delete;

    /// The new count.
    std::int32_t AddRef() { return fMyRefCount.fetch_add(1) + 1; }
    /// The new count; the object frees itself at 0.
    std::int32_t RemoveRef();
    std::int32_t RefCount() const { return fMyRefCount.load(); }
    TMemoryStream& Data() { return fData; }

private:
    TMemoryStream fData;
    std::atomic<std::int32_t> fMyRefCount{1};
};

/// Holds one reference of a TROEventData and gives it back.
struct TROEventDataRelease {
    void operator()(TROEventData* aData) const {
        if (aData)
            aData->RemoveRef();
    }
};
using TROEventDataRef = std::unique_ptr<TROEventData, TROEventDataRelease>;
using TROEventDataArray = std::vector<TROEventDataRef>;

/// A tag of an event server that pushes events to its clients itself. No transport of this
/// system is one.
class IROActiveEventServer {
public:
    virtual ~IROActiveEventServer() = default;
};

class IROEventRepository {
public:
    virtual ~IROEventRepository() = default;
    virtual void AddSession(const TGUID& aSessionID) = 0;
    virtual void AddSession(const TGUID& aSessionID, const String& anEventSinkId) = 0;
    virtual void RemoveSession(const TGUID& aSessionID) = 0;
    virtual void RemoveSession(const TGUID& aSessionID, const String& anEventSinkId) = 0;
    virtual void StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender,
                                bool aExcludeSessionList, const String& aSessionList) = 0;
    virtual void StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender,
                                bool aExcludeSessionList, const String& aSessionList, const String& anEventSinkId) = 0;
    /// Writes the events queued for the session into the stream; their number.
    virtual std::int32_t GetEventData(const TGUID& aSessionID, TStream& aTargetStream) = 0;
};

class IROEventWriter {
public:
    virtual ~IROEventWriter() = default;
    virtual const TStringList& GetSessionList() const = 0;
    virtual bool GetExcludeSender() const = 0;
    virtual bool GetExcludeSessionList() const = 0;
    virtual void SetExcludeSender(bool aValue) = 0;
    virtual void SetExcludeSessionList(bool aValue) = 0;
};

/// A service that lets clients register for events and fetch them (the remote data module).
class IROServerEventsBroker {
public:
    virtual ~IROServerEventsBroker() = default;
    virtual void RegisterEventClient(const String& aClientID, const String& anEventTypes) = 0;
    virtual void UnregisterEventClient(const String& aClientID, const String& anEventTypes) = 0;
    /// The number of events written into a new stream (none and 0 without a repository).
    virtual std::int32_t GetEventsData(const String& aClientID,
                                       std::unique_ptr<TROBinaryMemoryStream>& oEventsData) = 0;
    virtual bool AllowRemoteEventsRegistration() = 0;
};

/// The message that encodes events and whether each event is encoded in a clone of it.
class TROEventProxy {
public:
    /// EROException "Message is nil" without a message.
    TROEventProxy(const std::shared_ptr<IROMessage>& aMessage, bool aCloneMessage);
    virtual ~TROEventProxy() = default;
    const std::shared_ptr<IROMessage>& Message() const { return fMessage; }
    bool CloneMessage() const { return fCloneMessage; }

private:
    std::shared_ptr<IROMessage> fMessage;
    bool fCloneMessage;
};

/// The base of the writers made per event sink: what they encode goes to the repository for
/// the sessions of the list (sorted, without duplicates), or for every session but those.
class TROEventWriter : public TROEventProxy, public IROEventWriter {
public:
    /// Cloning on; ExcludeSender true, ExcludeSessionList false. The repository must outlive
    /// the writer.
    TROEventWriter(const std::shared_ptr<IROMessage>& aMessage, IROEventRepository* aRepository);

    const TStringList& GetSessionList() const override { return fSessionList; }
    TStringList& SessionList() { return fSessionList; }
    bool GetExcludeSender() const override { return fExcludeSender; }
    bool GetExcludeSessionList() const override { return fExcludeSessionList; }
    void SetExcludeSender(bool aValue) override { fExcludeSender = aValue; }
    void SetExcludeSessionList(bool aValue) override { fExcludeSessionList = aValue; }
    IROEventRepository* Repository() const { return fRepository; }

private:
    IROEventRepository* fRepository;
    bool fExcludeSender = true;
    bool fExcludeSessionList = false;
    TStringList fSessionList;
};

/// Makes a writer of one registered class.
using TROEventWriterClass = std::function<std::shared_ptr<TROEventWriter>(const std::shared_ptr<IROMessage>& aMessage,
                                                                          IROEventRepository* aRepository)>;

class TROEventRepository;
/// Sender and session of one session event.
using TROSessionEvent = std::function<void(TROEventRepository* Sender, const TGUID& aSessionID)>;

class TROEventRepository : public TROComponent, public IROEventRepository {
    VGL_CLASS(TROEventRepository, TROComponent)

    /// Not listed yet: the concrete repository joins the list when it is built (ListRepository).
    explicit TROEventRepository(TComponent* aOwner);
    /// Leaves the list (UnlistRepository) and forgets message and session manager.
    ~TROEventRepository() override;

    /// Message, session manager and the four events of another repository.
    void Assign(const TPersistent* Source) override;

    TROMessage* Message() const { return fMessage.load(); }
    void SetMessage(TROMessage* aMessage);
    TROCustomSessionManager* SessionManager() const { return fSessionManager.load(); }
    virtual void SetSessionManager(TROCustomSessionManager* aManager);

    TROSessionEvent OnBeforeAddSession;
    TROSessionEvent OnAfterAddSession;
    TROSessionEvent OnBeforeRemoveSession;
    TROSessionEvent OnAfterRemoveSession;

    /// CheckProperties, OnBeforeAddSession, DoAddSession, then OnAfterAddSession also when
    /// DoAddSession failed (the failure goes on).
    void AddSession(const TGUID& aSessionID) override;
    void AddSession(const TGUID& aSessionID, const String& anEventSinkId) override;
    /// The same with DoAddSessionWithListener and the active event server.
    void AddSession(const TGUID& aSessionID, IROActiveEventServer* aServer);
    void AddSession(const TGUID& aSessionID, IROActiveEventServer* aServer, const String& anEventSinkId);
    /// CheckProperties, OnBeforeRemoveSession, DoRemoveSession, then OnAfterRemoveSession also
    /// when removal failed.
    void RemoveSession(const TGUID& aSessionID) override;
    void RemoveSession(const TGUID& aSessionID, const String& anEventSinkId) override;
    void StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender, bool aExcludeSessionList,
                        const String& aSessionList) override;
    void StoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender, bool aExcludeSessionList,
                        const String& aSessionList, const String& anEventSinkId) override;
    /// CheckProperties, touches the session in the manager (failures ignored), DoGetEventData.
    std::int32_t GetEventData(const TGUID& aSessionID, TStream& aTargetStream) override;
    /// The queued events of the session as separate objects, as many as the store's output
    /// holds; a store that claims more than it writes, or an entry running past the end,
    /// raises EROInvalidStream.
    void GetEventDataEx(const TGUID& aSessionID, TROEventDataArray& oEventsData);
    /// A new writer of the class registered for the interface GUID over this repository's
    /// message; none when no class is registered.
    std::shared_ptr<IROEventWriter> GetEventWriter(const TGUID& anInterfaceID);
    /// The query by interface GUID: a GUID with a registered writer class gives a new writer
    /// (true); any other fails as a plain component query does (false, no writer).
    bool QueryEventWriter(const TGUID& anInterfaceID, std::shared_ptr<IROEventWriter>& oWriter);
    /// False: no transport here pushes events.
    virtual bool AddActiveListener(IROActiveEventServer* aServer);
    /// EROException "<name>.SessionManager must be assigned." or "<name>.Message must be
    /// assigned.", then the message's own check.
    virtual void CheckProperties();

protected:
    virtual void DoStoreEventData(const TGUID& aSourceSessionID, TStream& aData, bool aExcludeSender,
                                  bool aExcludeSessionList, const String& aSessionList,
                                  const String& anEventSinkId) = 0;
    /// Writes a 32-bit value the reader skips, then per event a 32-bit little-endian length and
    /// the bytes; the number of events, never fewer than written.
    virtual std::int32_t DoGetEventData(const TGUID& aSessionID, TStream& aTargetStream) = 0;
    virtual void DoGetEventDataEx(const TGUID& aSessionID, TROEventDataArray& oEventsData);
    /// DoAddSessionWithListener without an active event server.
    virtual void DoAddSession(const TGUID& aSessionID, const String& anEventSinkId);
    virtual void DoAddSessionWithListener(const TGUID& aSessionID, IROActiveEventServer* aServer,
                                          const String& anEventSinkId) = 0;
    virtual void DoRemoveSession(const TGUID& aSessionID, const String& anEventSinkId) = 0;
    /// Joins the list of live repositories, where readers on other threads find it. A concrete
    /// repository calls it last in its constructor: a reader calls its overrides at once, so it
    /// must be whole before; later calls do nothing.
    void ListRepository();
    /// Leaves the list of live repositories and waits until no reader uses this one. A
    /// concrete repository calls it first in its destructor; later calls do nothing.
    void UnlistRepository();
    void Notification(TComponent* aComponent, TOperation anOperation) override;

private:
    friend class TROEventRepositoryUse;
    void TouchSession(const TGUID& aSessionID);
    void FireSessionEvent(const TROSessionEvent& anEvent, const TGUID& aSessionID);

    std::atomic<TROCustomSessionManager*> fSessionManager{nullptr};
    std::atomic<TROMessage*> fMessage{nullptr};
    // Uses handed out by the registry; the repository leaves only when they are back.
    std::mutex fUseLock;
    std::condition_variable fUsesBack;
    std::int32_t fUses = 0;
    bool fListed = false;
};

/// A counted use of a live repository, taken from the registry under its read lock.
class TROEventRepositoryUse {
public:
    TROEventRepositoryUse() = default;
    explicit TROEventRepositoryUse(TROEventRepository* aRepository);
    ~TROEventRepositoryUse() { Reset(); }
    TROEventRepositoryUse(TROEventRepositoryUse&& other) noexcept : fRepository(other.fRepository) {
        other.fRepository = nullptr;
    }
    TROEventRepositoryUse& operator=(TROEventRepositoryUse&& other) noexcept;
    TROEventRepositoryUse(const TROEventRepositoryUse&) = delete;
    TROEventRepositoryUse& operator=(const TROEventRepositoryUse&) = delete;
    TROEventRepository* operator->() const { return fRepository; }
    TROEventRepository* Get() const { return fRepository; }
    void Reset();

private:
    TROEventRepository* fRepository = nullptr;
};

/// Serialises linking and unlinking free notifications with the components that many
/// services and repositories share (session managers, messages, repositories): a component's
/// list of partners has no lock of its own.
std::mutex& SharedComponentLinkLock();

/// Points `aLink` at `aTarget` under that lock, moving `aOwner`'s free notification from the
/// component linked before to the new one.
template <class T> void RelinkSharedComponent(TComponent& aOwner, std::atomic<T*>& aLink, T* aTarget) {
    std::lock_guard lock(SharedComponentLinkLock());
    T* old = aLink.exchange(aTarget);
    if (old == aTarget)
        return;
    if (old)
        aOwner.RemoveFreeNotification(old);
    if (aTarget)
        aOwner.FreeNotification(aTarget);
}

// ---- Registry --------------------------------------------------------------------------------

/// Files a writer class under the GUID text of its interface (in braces, case-sensitive); a
/// second filing replaces the first.
void RegisterEventWriterClass(const TGUID& anInterfaceID, const TROEventWriterClass& aWriterClass);
void UnregisterEventWriterClass(const TGUID& anInterfaceID);
/// The class filed for the GUID; none when there is none.
TROEventWriterClass FindEventWriterClass(const TGUID& anInterfaceID);
/// The number of live repositories.
std::int32_t GetEventRepositoryCount();
/// Counted uses of every live repository, in the order they were made.
std::vector<TROEventRepositoryUse> UseEventRepositories();
/// Starts and stops the registry; the calls are counted, and it ends with the last stop.
void StartEventRegistry();
void StopEventRegistry();
/// Whether the registry is started.
bool EventRegistryStarted();

/// Reads the events of a store's output (a skipped 32-bit value, then length-prefixed entries)
/// into objects: as many as the bytes hold. A negative count, more entries than aCount, a
/// negative length or a length past the end raise EROInvalidStream and leave the array empty.
void ReadEventEntries(TStream& aSource, std::int32_t aCount, TROEventDataArray& oEventsData);

} // namespace vgl
