#pragma once
// TROTransportChannel: the client side's channel component. It sends a request stream to a
// server and returns the response (the sending itself is IntDispatch of a concrete channel), with
// a busy guard, failover and load balancing over its server locators, periodic probing of those
// servers, a queue of asynchronous calls run one at a time, and a login hook. TROAsyncRequest is
// one queued asynchronous call and TROAsyncProxyThread2 the thread that runs it.
//
// A concrete channel calls FinishWork first in its destructor: the asynchronous thread and the
// probe timer call into the channel, so they end while the whole object still exists.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/sync.h"
#include "remoting/core/ro_base_connection.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/ro_server_locator.h"
#include "remoting/core/ro_threads.h"
#include "remoting/core/ro_uri.h"

namespace vgl {

class Exception;
class IROMessage;
class TRODLLibrary;
class TROTransportChannel;
class TROCustomLoginProvider;
class TROAsyncRequest;

enum TRODispatchOption { doFaultTolerant, doLoadBalanced };
using TRODispatchOptions = TSet<TRODispatchOption>;

using TStreamDispatch = std::function<void(TStream& aStream)>;
using TProgressEvent = std::function<void(TObject* Sender, std::int64_t aCurrent, std::int64_t aTotal)>;
/// aException: the failure that moved the channel to the locator, none when balancing did.
using TServerLocatorAssignment =
    std::function<void(TROTransportChannel* Sender, TROServerLocator* aLocator, const Exception* aException)>;
using TROExceptionEvent = std::function<void(TROTransportChannel* Sender, Exception& anException, bool& aRetry)>;
using TROAsyncExceptionEvent =
    std::function<void(TROTransportChannel* Sender, TROAsyncRequest& Async, const Exception& anException)>;
using TROProbeServersEvent = std::function<void(TROTransportChannel* Sender)>;
using TROProbeServersResultEvent =
    std::function<void(TROTransportChannel* Sender, int ProbedCount, int EnabledCount, int DisabledCount)>;
using TROProbeServerEvent = std::function<void(TROTransportChannel* Sender, TROServerLocator* aServerLocator)>;
using TROProbeServerResultEvent =
    std::function<void(TROTransportChannel* Sender, TROServerLocator* aServerLocator, bool Failed)>;

/// A channel as proxies and messages see it.
class IROTransportChannel {
public:
    virtual ~IROTransportChannel() = default;
    virtual void Dispatch(TStream& aRequest, TStream& aResponse) = 0;
    virtual void Dispatch(IROMessage& aMessage) = 0;
    virtual TROTransportChannel* GetChannelObject() = 0;
};

/// Reads the service definition from the server.
class IROMetadataReader {
public:
    virtual ~IROMetadataReader() = default;
    /// Sends "RODL" and leaves the answer in aResponse.
    virtual void RetrieveMetadata(TStream& aResponse) = 0;
};

/// Told when a queued asynchronous call completes.
class IROAsyncCallback {
public:
    virtual ~IROAsyncCallback() = default;
    virtual void AsyncCompleted(TROAsyncRequest& aRequest) = 0;
};

/// One asynchronous call: the message written for it, the call's name, and what the call gave
/// (a response stream or a failure). Shared between the caller and the channel's thread.
class TROAsyncRequest {
public:
    TROAsyncRequest(std::shared_ptr<IROMessage> aMessage, String aCallName);
    TROAsyncRequest(const TROAsyncRequest&) = delete;
    TROAsyncRequest& operator=(const TROAsyncRequest&) = delete;

    const std::shared_ptr<IROMessage>& Message() const { return fMessage; }
    const String& CallName() const { return fCallName; }
    /// Told of the completion when set (before the call is queued); else CompletionEvent is set.
    std::shared_ptr<IROAsyncCallback> Callback;
    std::shared_ptr<TEvent> CompletionEvent;

    /// A cancelled call that has not been sent is never sent; one under way gets no response.
    void Cancel();
    bool Cancelled() const;
    bool Done() const;
    /// Waits for the completion; false when the time ran out.
    bool WaitFor(unsigned aTimeoutMs);
    /// The response (none after a failure or a cancellation); the request keeps it.
    TStream* Response() const;
    /// The failure's copy (none when the call succeeded).
    const Exception* Failure() const;

    /// The channel's side: replaces and owns the response (none allowed), sets itself done and
    /// tells the callback, else the completion event, else whoever waits in WaitFor.
    void Complete(std::unique_ptr<TStream> aResponse);
    /// Stores the failure, freeing one stored earlier.
    void SetFailure(std::unique_ptr<Exception> aFailure);

private:
    std::shared_ptr<IROMessage> fMessage;
    String fCallName;
    mutable std::mutex fLock;
    std::condition_variable fDoneChanged;
    bool fCancelled = false;
    bool fDone = false;
    std::unique_ptr<TStream> fResponse;
    std::unique_ptr<Exception> fFailure;
};

/// Runs one queued call on its own thread, named "<class> for async calling <call>".
class TROAsyncProxyThread2 : public TROThread {
public:
    TROAsyncProxyThread2(TROTransportChannel* aOwner, std::shared_ptr<TROAsyncRequest> aRec);
    ~TROAsyncProxyThread2() override;
    String ClassName() const override { return u"TROAsyncProxyThread2"; }

protected:
    void RunBody() override;

private:
    std::shared_ptr<TROAsyncRequest> fRec;
    TROTransportChannel* fOwner;
    IROTransportChannel* fChannel;
};

class TROTransportChannel : public TROBaseConnection,
                            public virtual IROTransport,
                            public IROMetadataReader,
                            public IROTransportChannel {
    VGL_CLASS(TROTransportChannel, TROBaseConnection)
    explicit TROTransportChannel(TComponent* aOwner);
    /// Clears the queue, waits for the asynchronous call under way, detaches the login provider
    /// and stops probing (FinishWork).
    ~TROTransportChannel() override;

    /// A channel of the class filed for the address's protocol, given that address; none when
    /// no class is filed.
    static std::unique_ptr<TROTransportChannel> ChannelMatchingTargetUri(const TROUri& aUri);
    static std::unique_ptr<TROTransportChannel> ChannelMatchingTargetUrl(const String& aUrl);

    // ---- Dispatching --------------------------------------------------------------------
    /// Sends the request and leaves the answer in aResponse (rewound). A channel that is not
    /// ThreadSafe raises EROChannelBusy "Channel is busy. Try again later." while another
    /// dispatch runs. With doLoadBalanced the next enabled load-balancing locator becomes
    /// current first. With doFaultTolerant a failed attempt disables the current locator when it
    /// has DisableOnFailure and repeats with the next enabled locator; each locator is tried
    /// once per dispatch, then the last failure passes on.
    void Dispatch(TStream& aRequest, TStream& aResponse) override;
    /// Writes the message, sends it as above and lets the message read the answer. The caller
    /// has initialised the message with this channel as its transport and written the transport
    /// information (the HTTP headers of a SOAP call) into it before Finalize. EROSessionNotFound runs the login
    /// provider (else OnLoginNeeded) and repeats after a login; EROChannelBusy passes on; any other failure goes to
    /// OnException, which may ask for a repeat. Then the next queued call starts.
    void Dispatch(IROMessage& aMessage) override;
    TROTransportChannel* GetChannelObject() override { return this; }
    /// Queues the call; it starts when neither the channel nor its asynchronous side is busy.
    void DispatchAsync(std::shared_ptr<TROAsyncRequest> aRequest);
    /// Validates the target address (channels with a network transport interface), moving to
    /// the next locator as a failed dispatch does.
    virtual void CheckProperties();

    // ---- Metadata -----------------------------------------------------------------------
    void RetrieveMetadata(TStream& aResponse) override;
    /// The service definition the server sends; none when the answer cannot be read.
    std::unique_ptr<TRODLLibrary> ReadRODLLibrary();

    // ---- IROTransport -------------------------------------------------------------------
    TObject* GetTransportObject() override { return this; }

    // ---- Probing ------------------------------------------------------------------------
    /// Probes every locator that has probing options (see ProbeServer), between
    /// OnBeforeProbingServers and OnAfterProbingServers (the probed, the newly enabled and the
    /// newly disabled counts). One pass at a time.
    void ProbeAll();
    /// Sends "PROBE" to the locator through the probing clone; it succeeds on exactly
    /// "PROBEDOK". Enables or disables the locator by its options; true on success.
    bool ProbeServer(TROServerLocator& aLocator);

    // ---- Properties ---------------------------------------------------------------------
    TROUri& TargetUri() { return fTargetUri; }
    /// The target address's text, read under the channel's lock (what a dispatch sends to).
    String TargetUrl() const;
    void SetTargetUrl(const String& aUrl);
    TROServerLocatorCollection& ServerLocators() { return *fServerLocators; }
    TRODispatchOptions DispatchOptions() const { return fDispatchOptions; }
    void SetDispatchOptions(TRODispatchOptions aValue) { fDispatchOptions = aValue; }
    TROServerLocator* CurrentLocator() const;
    /// Makes the locator current (OnServerLocatorAssignment, then the target address is the
    /// locator's). Raises EROException for a locator of another collection.
    void SetCurrentLocator(TROServerLocator* aLocator);
    int LoadBalancerLocatorIdx() const;
    int FaultToleranceLocatorIdx() const;
    bool Busy() const { return fBusy.load(); }
    bool ThreadSafe() const { return fThreadSafe; }
    void SetThreadSafe(bool aValue) { fThreadSafe = aValue; }
    int ProbeFrequency() const { return fProbeFrequency; }
    void SetProbeFrequency(int aValue);
    bool ProbeServers() const { return fProbeServers; }
    /// Starts (or stops) a timer that probes all locators every ProbeFrequency ms; while the
    /// channel loads the value waits for Loaded.
    void SetProbeServers(bool aValue);
    bool SynchronizedProbing() const { return fSynchronizedProbing; }
    void SetSynchronizedProbing(bool aValue);
    bool IsProbeMode() const { return fIsProbeMode; }
    TROCustomLoginProvider* LoginProvider() const { return fLoginProvider; }

    /// Copies DispatchOptions, ProbeFrequency, ProbeServers, the locators, SynchronizedProbing,
    /// the target address and every event. EROException "Cannot Assign a %s to a %s" when this
    /// class does not descend from the source's.
    void Assign(const TPersistent* Source) override;
    void Loaded() override;

    /// Ends the channel's own threads: stops probing, completes the queued calls without a
    /// response and waits for the call under way. Nothing queued afterwards starts.
    void FinishWork();

    // ---- Events -------------------------------------------------------------------------
    TStreamDispatch OnSendStream;
    TStreamDispatch OnReceiveStream;
    TProgressEvent OnProgress;
    TServerLocatorAssignment OnServerLocatorAssignment;
    TROProbeServersEvent OnBeforeProbingServers;
    TROProbeServersResultEvent OnAfterProbingServers;
    TROProbeServerEvent OnBeforeProbingServer;
    TROProbeServerResultEvent OnAfterProbingServer;
    TROExceptionEvent OnLoginNeeded;
    /// OnFailure is the same event.
    TROExceptionEvent OnException;
    TROAsyncExceptionEvent OnAsyncException;

protected:
    /// Sends the request to TargetUrl and writes the answer into aResponse.
    virtual void IntDispatch(TStream& aRequest, TStream& aResponse) = 0;
    /// Runs before a message is written; nothing in the base.
    virtual void BeforeDispatch(IROMessage& aMessage);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TROAsyncProxyThread2;
    friend class TROCustomLoginProvider;
    class BusyScope;

    /// Moves to the next untried enabled locator after a failure; false when there is none.
    bool FailOver(const Exception& aFailure, std::vector<bool>& aTried);
    void DispatchStream(TStream& aRequest, TStream& aResponse);
    bool ProbeOne(TROServerLocator& aLocator);
    void AssignLocator(int aIndex, const Exception* aFailure);
    bool LoginNeeded(IROMessage& aMessage, Exception& aFailure);
    void StartNextAsync();
    void AsyncCallDone();
    TROTransportChannel& ProbingClone();
    void SetLoginProviderLink(TROCustomLoginProvider* aProvider);

    mutable TCriticalSection fcr;
    std::atomic<bool> fBusy{false};
    std::unique_ptr<TROServerLocatorCollection> fServerLocators;
    TRODispatchOptions fDispatchOptions;
    TROServerLocator* fCurrentLocator = nullptr;
    int fLoadBalancerLocatorIdx = -1;
    int fFaultToleranceLocatorIdx = -1;
    std::mutex fProbeLock;
    std::unique_ptr<TROTransportChannel> fProbingClone;
    std::unique_ptr<TROThreadTimer> fProbeTimer;
    bool fLoadedProbeServers = false;
    bool fProbeServers = false;
    int fProbeFrequency = 60000;
    bool fSynchronizedProbing = true;
    bool fThreadSafe = false;
    TROUri fTargetUri;
    bool fIsProbeMode = false;
    TROCustomLoginProvider* fLoginProvider = nullptr;
    std::deque<std::shared_ptr<TROAsyncRequest>> fAsyncQueue;
    bool fAsyncBusy = false;
    bool fFinishing = false;
    std::vector<std::unique_ptr<TROAsyncProxyThread2>> fAsyncThreads;
};

/// The channel classes by name (ASCII case-insensitive), made by InitializeRemotingCore; nothing
/// in this system files one.
void RegisterTransportChannelClass(TClass aChannelClass);
TClass FindTransportChannelClass(StringView aName);
void CreateTransportChannelClasses();
void FreeTransportChannelClasses();

} // namespace vgl
