/*
 * Implements a client channel that sends a request stream to a server chosen from its locators,
 * with load balancing, failover, login retry, queued asynchronous calls and background probing. A
 * synchronous send goes from Dispatch(IROMessage) through Dispatch(stream) to DispatchStream,
 * which picks the locator and calls IntDispatch; after a failure, FailOver moves to a locator not
 * yet tried. Asynchronous requests wait in fAsyncQueue and run one at a time on a
 * TROAsyncProxyThread2, and the end of each stream dispatch starts the next. fcr guards the
 * locators, their indexes, the target address and the async state. fProbeLock serialises probing
 * passes and the probe timer, and where both are held it is taken first.
 */
#include "remoting/core/ro_transport_channel.h"

#include <cstring>
#include <map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_login_provider.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_url_schema.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/xml_to_rodl.h"

namespace vgl {

VGL_DEFINE_CLASS(TROTransportChannel) {}

namespace {

// Format patterns: the two class names, the locator's display name, then the thread class and call
// name.
constexpr const char16_t* SCannotAssign = u"Cannot Assign a %s to a %s";
constexpr const char16_t* SForeignLocator = u"The server locator %s does not belong to this channel";
constexpr const char16_t* SAsyncThreadName = u"%s for async calling %s";
// A probe sends the 5 bytes of ProbeRequest with no terminator and succeeds only on exactly the 8
// bytes of ProbeAnswer; a metadata request is the 4 bytes of RodlRequest.
constexpr char ProbeRequest[] = "PROBE";
constexpr char ProbeAnswer[] = "PROBEDOK";
constexpr char RodlRequest[] = "RODL";

// Builds a new exception of the caught one's class with the same message, so the stored failure
// outlives the catch block; when that class makes something that is not an Exception, a plain
// Exception carries the message instead.
std::unique_ptr<Exception> CopyOfFailure(const Exception& aFailure) {
    std::unique_ptr<TObject> made = aFailure.ClassType()->CreateWithMessage(aFailure.Message());
    if (auto* e = dynamic_cast<Exception*>(made.get())) {
        // Ownership passes from the TObject pointer to the Exception pointer, so the object is
        // freed exactly once.
        made.release();
        return std::unique_ptr<Exception>(e);
    }
    return std::make_unique<Exception>(aFailure.Message());
}

// The size must match exactly, so an answer with extra bytes fails; the position is left at 0 for
// any later reader.
bool StreamHolds(TStream& aStream, const char* aBytes, std::size_t aLength) {
    if (aStream.GetSize() != std::int64_t(aLength))
        return false;
    std::string data(aLength, '\0');
    aStream.SetPosition(0);
    aStream.ReadBuffer(data.data(), std::int64_t(aLength));
    aStream.SetPosition(0);
    return std::memcmp(data.data(), aBytes, aLength) == 0;
}

// Classes stays null until CreateTransportChannelClasses and again after
// FreeTransportChannelClasses; in between, registration is ignored and lookups return null.
struct ChannelClassMap {
    std::mutex Lock;
    std::unique_ptr<std::map<String, TClass>> Classes;
};

ChannelClassMap& ChannelClasses() {
    static ChannelClassMap map;
    return map;
}

} // namespace

// ---- TROAsyncRequest ----------------------------------------------------------------------

TROAsyncRequest::TROAsyncRequest(std::shared_ptr<IROMessage> aMessage, String aCallName)
    : fMessage(std::move(aMessage)), fCallName(std::move(aCallName)) {}

// Only sets the flag: the proxy thread checks it before sending and after the answer, so a
// dispatch under way still runs to its end and its response is then dropped.
void TROAsyncRequest::Cancel() {
    std::lock_guard lock(fLock);
    fCancelled = true;
}

bool TROAsyncRequest::Cancelled() const {
    std::lock_guard lock(fLock);
    return fCancelled;
}

bool TROAsyncRequest::Done() const {
    std::lock_guard lock(fLock);
    return fDone;
}

// False on timeout; the fDone predicate also covers a Complete that came before the wait started.
bool TROAsyncRequest::WaitFor(unsigned aTimeoutMs) {
    std::unique_lock lock(fLock);
    return fDoneChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return fDone; });
}

TStream* TROAsyncRequest::Response() const {
    std::lock_guard lock(fLock);
    return fResponse.get();
}

const Exception* TROAsyncRequest::Failure() const {
    std::lock_guard lock(fLock);
    return fFailure.get();
}

// fLock is released before the notify and the callback, so a callback can call Done or Response
// without blocking on the same non-recursive mutex; CompletionEvent is signalled only when there
// is no Callback.
void TROAsyncRequest::Complete(std::unique_ptr<TStream> aResponse) {
    {
        std::lock_guard lock(fLock);
        fResponse = std::move(aResponse);
        fDone = true;
    }
    fDoneChanged.notify_all();
    if (Callback)
        Callback->AsyncCompleted(*this);
    else if (CompletionEvent)
        CompletionEvent->SetEvent();
}

// Does not mark the request done; the proxy thread stores the failure before calling Complete, so
// waiters woken by Complete already see it.
void TROAsyncRequest::SetFailure(std::unique_ptr<Exception> aFailure) {
    std::lock_guard lock(fLock);
    fFailure = std::move(aFailure);
}

// ---- TROAsyncProxyThread2 -----------------------------------------------------------------

TROAsyncProxyThread2::TROAsyncProxyThread2(TROTransportChannel* aOwner, std::shared_ptr<TROAsyncRequest> aRec)
    : TROThread(Format(SAsyncThreadName, {String(u"TROAsyncProxyThread2"), aRec->CallName()})), fRec(std::move(aRec)),
      fOwner(aOwner), fChannel(aOwner) {}

TROAsyncProxyThread2::~TROAsyncProxyThread2() {
    StopAndWait([this] { Terminate(); });
}

// Whether cancelled before sending or after the answer, the request is still completed with no
// response, so waiters always wake.
void TROAsyncProxyThread2::RunBody() {
    TROAsyncRequest& rec = *fRec;
    try {
        if (rec.Cancelled() || Terminated()) {
            rec.Complete(nullptr);
        } else {
            TMemoryStream request;
            rec.Message()->WriteToStream(request);
            auto response = std::make_unique<TMemoryStream>();
            fChannel->Dispatch(request, *response);
            if (rec.Cancelled() || Terminated())
                rec.Complete(nullptr);
            else
                rec.Complete(std::move(response));
        }
    } catch (const Exception& e) {
        // Stored before the event and before Complete, so both the handler and anyone waiting see
        // the failure.
        rec.SetFailure(CopyOfFailure(e));
        if (fOwner->OnAsyncException) {
            try {
                fOwner->OnAsyncException(fOwner, rec, e);
            } catch (const Exception&) {
                // The event's own failure has nobody to go to; the call's failure is stored.
            }
        }
        // Complete may already have run if the exception came from its callback; the check keeps
        // it from running twice.
        if (!rec.Done())
            rec.Complete(nullptr);
    }
    // Runs after success and after a caught failure alike, clearing fAsyncBusy so the queue moves
    // on.
    fOwner->AsyncCallDone();
}

// ---- TROTransportChannel ------------------------------------------------------------------

class TROTransportChannel::BusyScope {
public:
    // A thread-safe channel skips the check; otherwise exchange tests and sets in one step, so a
    // second concurrent caller gets EROChannelBusy, and since a throwing constructor never runs
    // the destructor, the first caller's flag stays set.
    explicit BusyScope(TROTransportChannel& aChannel) : fChannel(aChannel.fThreadSafe ? nullptr : &aChannel) {
        if (fChannel && fChannel->fBusy.exchange(true))
            throw EROChannelBusy(SChannelBusy);
    }
    ~BusyScope() {
        if (fChannel)
            fChannel->fBusy.store(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    TROTransportChannel* fChannel;
};

TROTransportChannel::TROTransportChannel(TComponent* aOwner)
    : TROBaseConnection(aOwner), fServerLocators(std::make_unique<TROServerLocatorCollection>(this)) {}

TROTransportChannel::~TROTransportChannel() {
    FinishWork();
}

// The timer stops first and outside fcr; fFinishing then makes DispatchAsync and StartNextAsync
// refuse new work; threads are waited for outside fcr because each one's AsyncCallDone takes fcr.
void TROTransportChannel::FinishWork() {
    std::unique_ptr<TROThreadTimer> timer;
    {
        std::lock_guard probe(fProbeLock);
        timer = std::move(fProbeTimer);
    }
    // The timer's destructor waits for a probing pass under way, which takes the probe lock.
    timer.reset();
    std::deque<std::shared_ptr<TROAsyncRequest>> queued;
    std::vector<std::unique_ptr<TROAsyncProxyThread2>> threads;
    {
        TCriticalSectionGuard guard(fcr);
        fFinishing = true;
        queued.swap(fAsyncQueue);
        threads.swap(fAsyncThreads);
    }
    // Queued requests that never ran are completed with no response so their waiters wake.
    for (auto& rec : queued)
        rec->Complete(nullptr);
    for (auto& thread : threads) {
        thread->Terminate();
        thread->WaitFor();
    }
    threads.clear();
    if (fLoginProvider)
        fLoginProvider->SetChannel(nullptr);
    fProbingClone.reset();
}

// Null when no URL schema parser is available; otherwise the parser decides which channel, if any,
// fits the address.
std::unique_ptr<TROTransportChannel> TROTransportChannel::ChannelMatchingTargetUri(const TROUri& aUri) {
    TROUrlSchemaParser* parser = UrlSchemaParser();
    return parser ? parser->ChannelForUri(aUri) : nullptr;
}

std::unique_ptr<TROTransportChannel> TROTransportChannel::ChannelMatchingTargetUrl(const String& aUrl) {
    TROUri uri(aUrl);
    return ChannelMatchingTargetUri(uri);
}

String TROTransportChannel::TargetUrl() const {
    TCriticalSectionGuard guard(fcr);
    return fTargetUri.URI();
}

void TROTransportChannel::SetTargetUrl(const String& aUrl) {
    TCriticalSectionGuard guard(fcr);
    fTargetUri.SetURI(aUrl);
}

TROServerLocator* TROTransportChannel::CurrentLocator() const {
    TCriticalSectionGuard guard(fcr);
    return fCurrentLocator;
}

void TROTransportChannel::SetCurrentLocator(TROServerLocator* aLocator) {
    TCriticalSectionGuard guard(fcr);
    if (!aLocator) {
        fCurrentLocator = nullptr;
        return;
    }
    // Only a locator of this channel's own collection is accepted; choosing one fires
    // OnServerLocatorAssignment with no failure.
    const int index = fServerLocators->IndexOf(aLocator);
    if (index < 0)
        throw EROException(SForeignLocator, {aLocator->GetDisplayName()});
    AssignLocator(index, nullptr);
}

int TROTransportChannel::LoadBalancerLocatorIdx() const {
    TCriticalSectionGuard guard(fcr);
    return fLoadBalancerLocatorIdx;
}

int TROTransportChannel::FaultToleranceLocatorIdx() const {
    TCriticalSectionGuard guard(fcr);
    return fFaultToleranceLocatorIdx;
}

// Callers hold fcr; the event runs while fTargetUri still holds the previous address, and only
// then is the new one copied in.
void TROTransportChannel::AssignLocator(int aIndex, const Exception* aFailure) {
    TROServerLocator* locator = fServerLocators->Items(aIndex);
    fCurrentLocator = locator;
    if (OnServerLocatorAssignment)
        OnServerLocatorAssignment(this, locator, aFailure);
    fTargetUri.Assign(locator->TargetUri());
}

void TROTransportChannel::Dispatch(TStream& aRequest, TStream& aResponse) {
    // After a failed dispatch too; the dispatch's own failure is the one to report.
    const TScopeExit next([&] { StartNextAsync(); });
    DispatchStream(aRequest, aResponse);
}

void TROTransportChannel::DispatchStream(TStream& aRequest, TStream& aResponse) {
    {
        // The busy scope covers the locator choice and every retry, and ends before Dispatch's
        // exit step, so StartNextAsync no longer sees fBusy set.
        BusyScope busy(*this);
        std::vector<bool> tried;
        {
            TCriticalSectionGuard guard(fcr);
            tried.assign(std::size_t(fServerLocators->Count()), false);
            if (fDispatchOptions.Contains(doLoadBalanced)) {
                // With stop equal to the start index the search makes one full circle: from -1 it
                // starts at 0, from 0 at 1; both indexes move so failover continues from the
                // balanced choice.
                const int next =
                    fServerLocators->GetNextLocator(fLoadBalancerLocatorIdx, true, fLoadBalancerLocatorIdx);
                if (next >= 0) {
                    AssignLocator(next, nullptr);
                    fLoadBalancerLocatorIdx = next;
                    fFaultToleranceLocatorIdx = next;
                }
            }
            // Marks the current server as tried so failover does not send to it again first.
            if (const int current = fServerLocators->IndexOf(fCurrentLocator); current >= 0)
                tried[std::size_t(current)] = true;
        }
        if (OnSendStream)
            OnSendStream(aRequest);
        for (;;) {
            try {
                // Each attempt rewinds the request and empties the response, so a retry resends
                // the whole request and no partial answer remains.
                aRequest.SetPosition(0);
                aResponse.SetSize(0);
                IntDispatch(aRequest, aResponse);
                aResponse.SetPosition(0);
                if (OnReceiveStream) {
                    OnReceiveStream(aResponse);
                    aResponse.SetPosition(0);
                }
                break;
            } catch (const Exception& e) {
                // The original exception propagates when the channel is not fault tolerant or no
                // untried locator is left.
                if (!fDispatchOptions.Contains(doFaultTolerant) || !FailOver(e, tried))
                    throw;
            }
        }
    }
}

bool TROTransportChannel::FailOver(const Exception& aFailure, std::vector<bool>& aTried) {
    TCriticalSectionGuard guard(fcr);
    const int count = fServerLocators->Count();
    // Locators may have been added since the list was made; new entries start untried.
    if (std::size_t(count) != aTried.size())
        aTried.resize(std::size_t(count), false);
    // The failed locator is disabled only if it asks for that and still belongs to the collection.
    if (fCurrentLocator && fCurrentLocator->DisableOnFailure() && fServerLocators->IndexOf(fCurrentLocator) >= 0)
        fCurrentLocator->SetEnabled(false);
    int from = fFaultToleranceLocatorIdx;
    for (int step = 0; step < count; ++step) {
        // With 3 locators, from 0 and only 0 tried, an enabled locator 1 is chosen; if the next
        // one was already tried the walk continues from it, and count steps bound the loop.
        const int next = fServerLocators->GetNextLocator(from, false, from);
        if (next < 0)
            return false;
        if (!aTried[std::size_t(next)]) {
            aTried[std::size_t(next)] = true;
            fFaultToleranceLocatorIdx = next;
            AssignLocator(next, &aFailure);
            return true;
        }
        from = next;
    }
    return false;
}

void TROTransportChannel::BeforeDispatch(IROMessage&) {}

void TROTransportChannel::Dispatch(IROMessage& aMessage) {
    BeforeDispatch(aMessage);
    TMemoryStream request;
    // Serialised once; each retry resends the same stream.
    aMessage.WriteToStream(request);
    for (;;) {
        TMemoryStream response;
        try {
            Dispatch(request, response);
            aMessage.ReadFromStream(response);
            break;
        } catch (const EROChannelBusy&) {
            throw;
        } catch (EROSessionNotFound& e) {
            // LoginNeeded decides whether the session failure is retried after a login.
            if (!LoginNeeded(aMessage, e))
                throw;
        } catch (Exception& e) {
            bool retry = false;
            if (OnException)
                OnException(this, e, retry);
            if (!retry)
                throw;
        }
    }
}

bool TROTransportChannel::LoginNeeded(IROMessage& aMessage, Exception& aFailure) {
    bool retry = false;
    // The login provider is tried first with the message's client id; OnLoginNeeded is asked only
    // when there is no provider or its login failed.
    if (TROCustomLoginProvider* provider = fLoginProvider) {
        provider->SetClientID(aMessage.GetClientID());
        retry = provider->Login();
    }
    if (!retry && OnLoginNeeded)
        OnLoginNeeded(this, aFailure, retry);
    return retry;
}

void TROTransportChannel::DispatchAsync(std::shared_ptr<TROAsyncRequest> aRequest) {
    if (!aRequest)
        throw EROException(u"The asynchronous request must be assigned");
    {
        TCriticalSectionGuard guard(fcr);
        if (!fFinishing) {
            fAsyncQueue.push_back(std::move(aRequest));
            // Set to null so the check below tells a queued request from one refused because the
            // channel is finishing.
            aRequest = nullptr;
        }
    }
    if (aRequest) {
        // A refused request is completed at once with no response.
        aRequest->Complete(nullptr);
        return;
    }
    StartNextAsync();
}

void TROTransportChannel::StartNextAsync() {
    std::vector<std::unique_ptr<TROAsyncProxyThread2>> ended;
    {
        TCriticalSectionGuard guard(fcr);
        // A thread that has run its termination step no longer needs the channel; the calling
        // thread never has, so it is never among them.
        for (auto it = fAsyncThreads.begin(); it != fAsyncThreads.end();) {
            if ((*it)->IsTerminated()) {
                ended.push_back(std::move(*it));
                it = fAsyncThreads.erase(it);
            } else {
                ++it;
            }
        }
        // At most one async call runs at a time, and none starts while a synchronous dispatch
        // holds fBusy.
        if (!fFinishing && !fAsyncBusy && !fBusy.load() && !fAsyncQueue.empty()) {
            std::shared_ptr<TROAsyncRequest> rec = std::move(fAsyncQueue.front());
            fAsyncQueue.pop_front();
            fAsyncBusy = true;
            auto thread = std::make_unique<TROAsyncProxyThread2>(this, std::move(rec));
            TROAsyncProxyThread2* started = thread.get();
            fAsyncThreads.push_back(std::move(thread));
            // If Start throws, the thread is dropped from the list and the busy flag cleared
            // again.
            const TScopeFail forget([&] {
                fAsyncThreads.pop_back();
                fAsyncBusy = false;
            });
            started->Start();
        }
    }
    // Reaped threads are destroyed after fcr is released, as their destruction waits for them to
    // end.
    ended.clear();
}

void TROTransportChannel::AsyncCallDone() {
    {
        TCriticalSectionGuard guard(fcr);
        fAsyncBusy = false;
    }
    StartNextAsync();
}

void TROTransportChannel::CheckProperties() {
    // Only a channel that also offers IROTCPTransport validates its target; with fault tolerance
    // an invalid address moves on to the next locator, as a failed dispatch would.
    if (!dynamic_cast<IROTCPTransport*>(this))
        return;
    std::vector<bool> tried;
    {
        TCriticalSectionGuard guard(fcr);
        tried.assign(std::size_t(fServerLocators->Count()), false);
        if (const int current = fServerLocators->IndexOf(fCurrentLocator); current >= 0)
            tried[std::size_t(current)] = true;
    }
    for (;;) {
        try {
            TCriticalSectionGuard guard(fcr);
            fTargetUri.Validate();
            return;
        } catch (const Exception& e) {
            if (!fDispatchOptions.Contains(doFaultTolerant) || !FailOver(e, tried))
                throw;
        }
    }
}

void TROTransportChannel::RetrieveMetadata(TStream& aResponse) {
    TMemoryStream request;
    // Goes through Dispatch, so busy checks, load balancing and failover apply to metadata
    // requests too.
    request.WriteBuffer(RodlRequest, 4);
    Dispatch(request, aResponse);
}

std::unique_ptr<TRODLLibrary> TROTransportChannel::ReadRODLLibrary() {
    TMemoryStream response;
    RetrieveMetadata(response);
    // Failures of the request itself propagate; only a failure to read the library from the answer
    // gives null.
    try {
        response.SetPosition(0);
        return ReadRODLLibraryFromStream(response);
    } catch (const Exception&) {
        return nullptr;
    }
}

// ---- Probing ------------------------------------------------------------------------------

void TROTransportChannel::SetProbeFrequency(int aValue) {
    std::lock_guard probe(fProbeLock);
    fProbeFrequency = aValue;
    if (fProbeTimer)
        fProbeTimer->SetTimeout(aValue);
}

void TROTransportChannel::SetSynchronizedProbing(bool aValue) {
    std::lock_guard probe(fProbeLock);
    fSynchronizedProbing = aValue;
    if (fProbeTimer)
        fProbeTimer->SetSynchronized(aValue);
}

void TROTransportChannel::SetProbeServers(bool aValue) {
    // While loading, the value is only recorded and Loaded applies it.
    if (ComponentState().Contains(csLoading)) {
        fLoadedProbeServers = aValue;
        return;
    }
    std::unique_ptr<TROThreadTimer> stopped;
    {
        std::lock_guard probe(fProbeLock);
        fProbeServers = aValue;
        // A probing clone never gets a timer of its own.
        if (fIsProbeMode)
            return;
        if (aValue && !fProbeTimer)
            fProbeTimer =
                TROThreadTimer::Create([this](std::uint32_t) { ProbeAll(); }, fProbeFrequency, fSynchronizedProbing);
        else if (!aValue)
            stopped = std::move(fProbeTimer);
    }
    // The timer's destructor waits for a probing pass under way, which takes the probe lock.
    stopped.reset();
}

void TROTransportChannel::Loaded() {
    TROBaseConnection::Loaded();
    if (fLoadedProbeServers)
        SetProbeServers(true);
}

void TROTransportChannel::ProbeAll() {
    // The probe lock is held for the whole pass, so ProbeServer and timer changes wait for it; fcr
    // is taken only while each locator is read, so dispatches continue meanwhile.
    std::lock_guard probe(fProbeLock);
    if (OnBeforeProbingServers)
        OnBeforeProbingServers(this);
    int probed = 0, enabled = 0, disabled = 0;
    for (int i = 0;; ++i) {
        TROServerLocator* locator;
        bool wasEnabled;
        TROProbingOptions options;
        {
            TCriticalSectionGuard guard(fcr);
            // The count is read again on each pass, so locators added or removed during probing
            // are respected.
            if (i >= fServerLocators->Count())
                break;
            locator = fServerLocators->Items(i);
            wasEnabled = locator->Enabled();
            options = locator->ProbingOptions();
        }
        // A locator with no options is not counted; "probed" counts every other one, including
        // those skipped because the current state is not selected for probing.
        if (options == TROProbingOptions{})
            continue;
        ++probed;
        if (!options.Contains(wasEnabled ? poProbeWhenEnabled : poProbeWhenDisabled))
            continue;
        const bool succeeded = ProbeOne(*locator);
        // enabled and disabled count probes that succeeded on a disabled locator or failed on an
        // enabled one, whether or not the locator's options changed its flag.
        if (succeeded && !wasEnabled)
            ++enabled;
        if (!succeeded && wasEnabled)
            ++disabled;
    }
    if (OnAfterProbingServers)
        OnAfterProbingServers(this, probed, enabled, disabled);
}

TROTransportChannel& TROTransportChannel::ProbingClone() {
    if (!fProbingClone) {
        // Made once, of this channel's own class, and reused for every probe.
        std::unique_ptr<TObject> made = ClassType()->Create();
        auto* clone = dynamic_cast<TROTransportChannel*>(made.get());
        if (!clone)
            throw EROException(u"A probing channel of class %s cannot be made", {ClassName()});
        made.release();
        fProbingClone.reset(clone);
        // fIsProbeMode is set before Assign, so the SetProbeServers inside it starts no timer on
        // the clone; cleared dispatch options mean no balancing or failover, and thread safety
        // skips the busy check so probing does not clash with this channel's own dispatches.
        clone->fIsProbeMode = true;
        clone->Assign(this);
        clone->fDispatchOptions = {};
        clone->fThreadSafe = true;
    }
    return *fProbingClone;
}

bool TROTransportChannel::ProbeServer(TROServerLocator& aLocator) {
    // Taking the probe lock keeps a single probe from overlapping a ProbeAll pass.
    std::lock_guard probe(fProbeLock);
    return ProbeOne(aLocator);
}

bool TROTransportChannel::ProbeOne(TROServerLocator& aLocator) {
    if (OnBeforeProbingServer)
        OnBeforeProbingServer(this, &aLocator);
    bool failed = true;
    try {
        TROTransportChannel& clone = ProbingClone();
        String target;
        {
            TCriticalSectionGuard guard(fcr);
            // The address is read under fcr and sent through the clone, leaving this channel's
            // target unchanged.
            target = aLocator.TargetUri().URI();
        }
        clone.SetTargetUrl(target);
        TMemoryStream request;
        request.WriteBuffer(ProbeRequest, 5);
        TMemoryStream response;
        clone.Dispatch(request, response);
        failed = !StreamHolds(response, ProbeAnswer, 8);
    } catch (const Exception&) {
        // Any exception counts as a failed probe.
        failed = true;
    }
    {
        TCriticalSectionGuard guard(fcr);
        // State changes apply only if the locator still belongs to the collection.
        if (fServerLocators->IndexOf(&aLocator) >= 0) {
            const TROProbingOptions options = aLocator.ProbingOptions();
            if (!failed && options.Contains(poEnableIfProbeSucceeded))
                aLocator.SetEnabled(true);
            if (failed && options.Contains(poDisableIfProbeFailed))
                aLocator.SetEnabled(false);
        }
    }
    if (OnAfterProbingServer)
        OnAfterProbingServer(this, &aLocator, failed);
    return !failed;
}

// ---- Copying and links --------------------------------------------------------------------

void TROTransportChannel::Assign(const TPersistent* Source) {
    const auto* source = dynamic_cast<const TROTransportChannel*>(Source);
    if (!source) {
        TROBaseConnection::Assign(Source);
        return;
    }
    // This channel must be of the source's class or a subclass; a source of a more derived class
    // is refused.
    if (!ClassType()->InheritsFrom(source->ClassType()))
        throw EROException(SCannotAssign, {ClassName(), source->ClassName()});
    if (source == this)
        return;
    // A snapshot under the source's lock, then the copy under this one's: never both at once.
    TRODispatchOptions options;
    // An unowned collection holds the copied locators between the two locked steps.
    TROServerLocatorCollection locators(nullptr);
    TROUri target;
    {
        TCriticalSectionGuard sourceGuard(source->fcr);
        options = source->fDispatchOptions;
        locators.Assign(source->fServerLocators.get());
        target.Assign(source->fTargetUri);
    }
    {
        TCriticalSectionGuard guard(fcr);
        fDispatchOptions = options;
        fServerLocators->Assign(&locators);
        // Current locator and both indexes are reset, so the next load-balanced dispatch starts
        // from the first locator.
        fCurrentLocator = nullptr;
        fLoadBalancerLocatorIdx = -1;
        fFaultToleranceLocatorIdx = -1;
        fTargetUri.Assign(target);
    }
    // Probing settings go through their setters so the timer follows them; these take the probe
    // lock, after fcr is released.
    SetProbeFrequency(source->fProbeFrequency);
    SetSynchronizedProbing(source->fSynchronizedProbing);
    SetProbeServers(source->fProbeServers);
    OnSendStream = source->OnSendStream;
    OnReceiveStream = source->OnReceiveStream;
    OnProgress = source->OnProgress;
    OnServerLocatorAssignment = source->OnServerLocatorAssignment;
    OnBeforeProbingServers = source->OnBeforeProbingServers;
    OnAfterProbingServers = source->OnAfterProbingServers;
    OnBeforeProbingServer = source->OnBeforeProbingServer;
    OnAfterProbingServer = source->OnAfterProbingServer;
    OnLoginNeeded = source->OnLoginNeeded;
    OnException = source->OnException;
    OnAsyncException = source->OnAsyncException;
}

void TROTransportChannel::SetLoginProviderLink(TROCustomLoginProvider* aProvider) {
    if (fLoginProvider == aProvider)
        return;
    // Free notification is set up so Notification clears the link when the provider is destroyed.
    if (fLoginProvider)
        RemoveFreeNotification(fLoginProvider);
    fLoginProvider = aProvider;
    if (aProvider)
        FreeNotification(aProvider);
}

void TROTransportChannel::Notification(TComponent* AComponent, TOperation Operation) {
    TROBaseConnection::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fLoginProvider)
        fLoginProvider = nullptr;
}

// ---- Channel classes ----------------------------------------------------------------------

void RegisterTransportChannelClass(TClass aChannelClass) {
    ChannelClassMap& map = ChannelClasses();
    std::lock_guard lock(map.Lock);
    // Names are kept in upper case, so lookups ignore case, and registering a name again replaces
    // its class.
    if (map.Classes && aChannelClass)
        (*map.Classes)[UpperCase(aChannelClass->Name())] = aChannelClass;
}

TClass FindTransportChannelClass(StringView aName) {
    ChannelClassMap& map = ChannelClasses();
    std::lock_guard lock(map.Lock);
    if (!map.Classes)
        return nullptr;
    auto it = map.Classes->find(UpperCase(aName));
    return it == map.Classes->end() ? nullptr : it->second;
}

void CreateTransportChannelClasses() {
    ChannelClassMap& map = ChannelClasses();
    std::lock_guard lock(map.Lock);
    if (!map.Classes)
        map.Classes = std::make_unique<std::map<String, TClass>>();
}

void FreeTransportChannelClasses() {
    ChannelClassMap& map = ChannelClasses();
    std::lock_guard lock(map.Lock);
    // After this, lookups return null and registrations are ignored until
    // CreateTransportChannelClasses runs again.
    map.Classes.reset();
}

} // namespace vgl
