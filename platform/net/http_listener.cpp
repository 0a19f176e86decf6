// The HTTP listener. It reads requests and writes answers itself, on a few threads of its own
// (HttpConnectionThreads), each serving many connections by epoll; no thread is made for a
// connection. Making one cost more than a refused request's whole work (here a tenth to a whole millisecond of
// processor time, most of it the setup of the thread's local storage and stack), so that under
// overload the refusals took the processor from the labels. A connection costs its descriptor, a
// record of a few hundred bytes and the bytes of its request on their way; its head is read and
// checked (http_request_head.h) before anything of it is handled, so that a request that a server
// must refuse is refused at its head with one answer. A request seeks its place in work only
// once its body has come: a client sending its bodies a few bytes at a time then holds connections,
// bounded per address, and the memory of its bodies (http_body_budget.h), but no place, so that it
// cannot shut other callers out for the request time limit. Its place in work is given up as soon
// as its answer is made: the answer waits in its connection while the loop writes it as the client
// reads, within a budget of such answers (in all and per address, as bodies); when that is full,
// the request keeps its place until there is room, and the table closes the readers that take too
// little (http_connections.h). A client that reads its answer slowly, or never, so holds no place
// in work. An answer is written whole on its own connection, never beside another.
//
// The handler runs on one of the listener's workers, which stay from request to request: a label
// request allocates and frees some 20 MB, and on a new thread that work starts with an empty
// allocator cache and cold processor caches each time. The connection waits while its request is
// in the handler, and its loop writes the answer once it is there. There are as many workers as
// cores (at least four, never more than requests may be in work); requests in work beyond that
// wait for a worker. The work is bound by the processor: more workers only share the cores, and
// each keeps a heap of its own in memory.
//
// The listener accepts the connections itself and keeps its own table of them
// (http_connections.h): where a new connection goes, the caps in all and per address, and the time
// limits of a request. Past the cap a connection takes the place of one that waits on its client
// and cannot finish its request in time, or waits (the rest in the kernel's backlog) until a
// connection has closed, and a connection beyond its address's cap gets 503 in a place of its own,
// or at once without one (http_refused_connections.h).
//
// The listener's threads carry names of their own: the workers "http-handler", the loops
// "http-io", the thread that accepts "http-acceptor", so that the processor time of the labels can
// be told from the time spent reading and sending (bench/service_load.sh reports both per label).

#include "platform/net/http_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/net/http_listener_impl.h"
#include "platform/net/http_message.h"
#include "platform/net/http_places.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/ustring.h"

namespace vgl {

namespace {

/// After a stop has given up waiting for handlers, how long it waits for their 503s to go out.
constexpr std::chrono::seconds GiveUpGrace{2};

/// How often a loop looks at its connections' deadlines (lingering ones, answers waiting for
/// room) when no event comes.
constexpr std::chrono::milliseconds LoopTick{100};

} // namespace

// ---- Loops and accepting

void THttpListener::TImpl::StartLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        auto loop = std::make_unique<TLoop>();
        loop->Owner = this;
        loop->Epoll = epoll_create1(EPOLL_CLOEXEC);
        loop->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (loop->Epoll < 0 || loop->Wake < 0) {
            if (loop->Epoll >= 0)
                close(loop->Epoll);
            if (loop->Wake >= 0)
                close(loop->Wake);
            throw EHttpListenerError(u"The HTTP listener cannot make its event loops");
        }
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
        epoll_ctl(loop->Epoll, EPOLL_CTL_ADD, loop->Wake, &wake);
        TLoop* raw = loop.get();
        Loops.push_back(std::move(loop));
        raw->Thread = std::thread([this, raw] { RunLoop(*raw); });
    }
}

void THttpListener::TImpl::StopLoops() {
    for (auto& loop : Loops) {
        loop->Post([raw = loop.get()] { raw->Ending = true; });
    }
    for (auto& loop : Loops) {
        if (loop->Thread.joinable())
            loop->Thread.join();
        close(loop->Epoll);
        close(loop->Wake);
    }
    Loops.clear();
}

void THttpListener::TImpl::RunLoop(TLoop& loop) {
    pthread_setname_np(pthread_self(), "http-io");
    std::array<epoll_event, 256> events;
    auto nextTick = THttpClock::now() + LoopTick;
    while (!loop.Ending) {
        const auto now = THttpClock::now();
        const int wait = int(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count(),
                                                   0, LoopTick.count()));
        const int count = epoll_wait(loop.Epoll, events.data(), int(events.size()), wait);
        for (int i = 0; i < count; ++i) {
            auto* connection = static_cast<TConnection*>(events[std::size_t(i)].data.ptr);
            if (connection == nullptr) {
                std::uint64_t value = 0;
                [[maybe_unused]] const ssize_t got = read(loop.Wake, &value, sizeof value);
                continue;
            }
            if (connection->Closed)
                continue;
            const std::uint32_t what = events[std::size_t(i)].events;
            if ((what & (EPOLLERR | EPOLLHUP)) != 0 &&
                (connection->Phase == TConnection::TPhase::Line || connection->Phase == TConnection::TPhase::Work)) {
                // Its client has gone while it waits for the service: no more events until the
                // service is done (the socket would report the same without end).
                Unregister(*connection);
                continue;
            }
            Guarded(*connection, [&] { Serve(*connection); });
        }
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard guard(loop.Lock);
            posted.swap(loop.Posted);
        }
        // Work for a connection closes it when it fails (Guarded); what else fails is dropped.
        for (auto& work : posted) {
            try {
                work();
            } catch (...) {
            }
        }
        if (THttpClock::now() >= nextTick) {
            nextTick = THttpClock::now() + LoopTick;
            try {
                Tick(loop);
            } catch (...) {
                // Looked at again next tick.
            }
        }
        loop.Graveyard.clear();
    }
    // The end: every connection left is closed.
    std::vector<std::shared_ptr<TConnection>> left;
    for (auto& [fd, connection] : loop.Connections)
        left.push_back(connection);
    for (auto& connection : left)
        Close(*connection);
    loop.Graveyard.clear();
}

void THttpListener::TImpl::Tick(TLoop& loop) {
    RetryDeferred(loop);
    const auto now = THttpClock::now();
    std::vector<std::shared_ptr<TConnection>> due;
    for (auto& [fd, connection] : loop.Connections) {
        const auto phase = connection->Phase;
        if (connection->Until <= now || ((phase == TConnection::TPhase::Head || phase == TConnection::TPhase::Body) &&
                                         THttpConnections::IsCut(connection->Record)))
            due.push_back(connection);
    }
    for (auto& connection : due) {
        if (connection->Closed)
            continue;
        if (connection->Until <= now) {
            Close(*connection);
            continue;
        }
        Guarded(*connection, [&] { Serve(*connection); });
    }
}

void THttpListener::TImpl::SetInterest(TConnection& connection, std::uint32_t events) {
    if (connection.Closed || (connection.Registered && connection.Interest == events))
        return;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &connection;
    if (epoll_ctl(connection.Loop->Epoll, connection.Registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.Fd,
                  &event) == 0) {
        connection.Registered = true;
        connection.Interest = events;
    }
}

void THttpListener::TImpl::Unregister(TConnection& connection) {
    if (!connection.Registered)
        return;
    epoll_ctl(connection.Loop->Epoll, EPOLL_CTL_DEL, connection.Fd, nullptr);
    connection.Registered = false;
    connection.Interest = 0;
}

void THttpListener::TImpl::UpdateInterest(TConnection& connection) {
    using TPhase = TConnection::TPhase;
    std::uint32_t events = 0;
    switch (connection.Phase) {
    case TPhase::Head:
    case TPhase::Body:
    case TPhase::Linger:
    case TPhase::Dropping:
        events = connection.ReadEnded ? 0u : std::uint32_t(EPOLLIN);
        break;
    default:
        break;
    }
    if (!connection.Interim.empty()) {
        // Nothing is read before the interim answer is out (Serve): waiting for bytes too,
        // a client sending its body without reading would wake the loop without end.
        events = EPOLLOUT;
    } else if (connection.Phase == TPhase::Answer) {
        events |= EPOLLOUT;
    }
    SetInterest(connection, events);
}

void THttpListener::TImpl::AcceptLoop() {
    pthread_setname_np(pthread_self(), "http-acceptor");
    while (Sockets.WaitForConnection()) {
        const TAcceptedSocket accepted = Sockets.Accept();
        if (Hand(accepted) || !accepted.OutOfResources)
            continue;
        // Out of descriptors is a full table: a connection that waits on its client makes
        // room, and its descriptor comes free when its loop has closed it. Else (or out of
        // memory) the connection stays in the backlog for a moment.
        if (!accepted.OutOfDescriptors || !Connections->MakeRoomForDescriptor())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool THttpListener::TImpl::Hand(const TAcceptedSocket& accepted) {
    if (accepted.Fd < 0)
        return false;
    const auto* address = reinterpret_cast<const sockaddr*>(&accepted.Address);
    std::string text = HttpAddressText(address);
    const bool fromProxy = !TrustedProxy.empty() && text == TrustedProxy;
    if (Connections->Place(accepted.Fd, text, fromProxy) == THttpPlace::Refused) {
        Refused->Refuse(accepted.Fd, HttpRefusalAnswer(Stopping.load() ? "Server stopping\n"
                                                                       : "Too many connections from this address\n",
                                                       RetryAfterSeconds));
        return true;
    }
    if (Settings.DisableNagle) {
        int on = 1;
        setsockopt(accepted.Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    TLoop* loop = Loops[NextLoop++ % Loops.size()].get();
    loop->Post([this, loop, fd = accepted.Fd, text = std::move(text)]() mutable { Adopt(*loop, fd, std::move(text)); });
    return true;
}

void THttpListener::TImpl::Adopt(TLoop& loop, int fd, std::string address) {
    std::shared_ptr<TConnection> connection;
    try {
        connection = std::make_shared<TConnection>();
        connection->Fd = fd;
        connection->Loop = &loop;
        connection->Record = Connections->Adopt(fd, address);
        connection->PeerText = std::move(address);
        loop.Connections[fd] = connection;
    } catch (...) {
        // Out of memory: the connection is closed before it is served.
        if (connection && connection->Record != nullptr)
            Connections->Closed(connection->Record);
        else
            Connections->Forget(fd);
        close(fd);
        return;
    }
    UpdateInterest(*connection);
    if (!connection->Registered) {
        Close(*connection);
        return;
    }
    Guarded(*connection, [&] { Serve(*connection); });
}

void THttpListener::TImpl::Close(TConnection& connection) {
    if (connection.Closed)
        return;
    Unregister(connection);
    connection.Closed = true;
    if (connection.Request && connection.Phase != TConnection::TPhase::Work &&
        connection.Phase != TConnection::TPhase::Line)
        EndRequest(connection);
    // The table forgets the descriptor before it is closed: once closed, its number may come
    // back with the next accept.
    Connections->Closed(connection.Record);
    close(connection.Fd);
    TLoop& loop = *connection.Loop;
    const auto found = loop.Connections.find(connection.Fd);
    if (found != loop.Connections.end()) {
        loop.Graveyard.push_back(found->second);
        loop.Connections.erase(found);
    }
}

void THttpListener::TImpl::EndRequest(TConnection& connection) {
    if (!connection.Request)
        return;
    TRequestContext& context = *connection.Request;
    if (context.Counted) {
        context.Counted = false;
        Admission->Leave();
    }
    GiveBack(context);
    if (context.AnswerHeld > 0) {
        Answers->Give(context.Address, context.AnswerHeld);
        context.AnswerHeld = 0;
        RoomFreed();
    }
    NoLongerWaitsForRoom(connection);
    connection.Request.reset();
}

void THttpListener::TImpl::RoomFreed() {
    for (auto& loop : Loops)
        if (loop->Deferred.load(std::memory_order_relaxed) > 0 &&
            !loop->RetryPosted.exchange(true, std::memory_order_relaxed)) {
            TLoop* raw = loop.get();
            raw->Post([this, raw] {
                raw->RetryPosted.store(false, std::memory_order_relaxed);
                RetryDeferred(*raw);
            });
        }
}

void THttpListener::TImpl::RetryDeferred(TLoop& loop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < loop.WaitingForRoom.size(); ++i) {
        std::shared_ptr<TConnection>& connection = loop.WaitingForRoom[i];
        if (!connection->Closed && connection->WaitsForRoom)
            Guarded(*connection, [&] { TryLeaveWork(*connection); });
        if (!connection->Closed && connection->WaitsForRoom)
            loop.WaitingForRoom[kept++] = std::move(connection);
    }
    loop.WaitingForRoom.resize(kept);
    loop.Deferred.store(unsigned(kept), std::memory_order_relaxed);
}

THttpListener::THttpListener(THttpListenerSettings settings, THttpHandler handler) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Settings = std::move(settings);
    FImpl->Handler = std::move(handler);
}

THttpListener::~THttpListener() {
    Stop();
    // The handlers a stop left running end first: they use the handler and the workers.
    FImpl->LeftWorkers.clear();
}

void THttpListener::Start() {
    std::lock_guard guard(FImpl->Lock);
    if (FImpl->Running)
        return;
    const THttpListenerSettings& s = FImpl->Settings;
    if (!s.BindV4 && !s.BindV6)
        throw EHttpListenerError(u"The HTTP listener has neither IPv4 nor IPv6 enabled");
    if (!FImpl->Handler)
        throw EHttpListenerError(u"The HTTP listener has no handler");
    if (s.MaxRequestsInWork == 0 || s.MaxConnections == 0 || s.MaxConnectionsPerIP == 0 || s.MaxHeaderSize < 1024 ||
        s.ReadTimeoutSeconds == 0 || s.HeadTimeoutSeconds == 0 || s.KeepAliveTimeoutSeconds == 0 ||
        s.StopTimeoutSeconds == 0 || s.MaxPendingBodyBytes < s.MaxBodySize)
        throw EHttpListenerError(u"The HTTP listener's limits are too small");
    FImpl->TrustedProxy = NormalHttpAddress(s.TrustedProxy);
    if (!s.TrustedProxy.empty() && FImpl->TrustedProxy.empty())
        throw EHttpListenerError(u"Invalid proxy address \"" + Utf8ToString(s.TrustedProxy) + u"\"");

    TImpl& impl = *FImpl;
    // A start that fails leaves nothing behind: the loops begun end, the sockets close, and the
    // listener is as it was before (not running).
    const TScopeFail undo([&impl] {
        impl.StopLoops();
        impl.Sockets.Close();
        impl.Refusals.reset();
        impl.Admission.reset();
        impl.Bodies.reset();
        impl.Answers.reset();
        impl.Refused.reset();
        impl.Connections.reset();
        impl.Workers.reset();
        impl.BoundPort = 0;
    });
    impl.Sockets.Open(s.Port, s.BindV4, s.BindV6, s.BindAddress);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned connectionThreads = HttpConnectionThreads(cores);
    // Each connection a descriptor; an epoll set and a wake-up for each of the loops and the
    // refusals' thread.
    const THttpPlaces places = HttpPlacesWithinOpenFiles(s.MaxConnections, s.MaxConnectionsPerIP, cores, impl.Notice);
    impl.Workers = std::make_unique<THttpWorkers>(std::min(s.MaxRequestsInWork, std::max(4u, cores)));
    THttpConnectionLimits limits;
    limits.MaxConnections = places.Connections;
    limits.MaxPerAddress = places.PerAddress;
    limits.Head = std::chrono::seconds(s.HeadTimeoutSeconds);
    limits.Read = std::chrono::seconds(s.ReadTimeoutSeconds);
    limits.KeepAlive = std::chrono::seconds(s.KeepAliveTimeoutSeconds);
    impl.Connections = std::make_unique<THttpConnections>(limits);
    impl.Refused =
        std::make_unique<THttpRefusedConnections>(THttpRefusalLimits{.Bound = places.RefusedKept,
                                                                     .AnswerWait = std::chrono::seconds(1),
                                                                     .Linger = std::chrono::seconds(2),
                                                                     .DrainBytes = s.MaxBodySize + s.MaxHeaderSize});
    impl.Admission = std::make_unique<THttpAdmission>(
        s.MaxRequestsInWork, std::chrono::milliseconds(s.WorkWaitMilliseconds),
        [raw = &impl](void* waiter, bool admitted) { raw->Decided(waiter, admitted); });
    impl.Refusals = std::make_unique<THttpAdmission>(
        0, std::chrono::milliseconds(s.WorkWaitMilliseconds),
        [raw = &impl](void* waiter, bool admitted) { raw->Decided(waiter, admitted); });
    // An address's share of the bytes: a quarter of them, whatever the number of places (a share
    // by places, thousands of them, would leave a busy address behind NAT room for one body at a
    // time); never less than one whole body.
    const std::size_t perAddress = std::max(s.MaxBodySize, s.MaxPendingBodyBytes / 4);
    impl.Bodies = std::make_unique<THttpBodyBudget>(s.MaxPendingBodyBytes, std::min(perAddress, s.MaxPendingBodyBytes));
    // Answers waiting for their clients, shared the same way.
    impl.Answers = std::make_unique<THttpBodyBudget>(s.MaxPendingAnswerBytes, s.MaxPendingAnswerBytes / 4);
    impl.StartLoops(connectionThreads);
    impl.BoundPort = impl.Sockets.Port();
    // Running only once every thread runs: a stop joins them all.
    impl.Acceptor = std::thread([raw = &impl] { raw->AcceptLoop(); });
    impl.Running = true;
}

void THttpListener::Stop() {
    {
        std::lock_guard guard(FImpl->Lock);
        if (!FImpl->Running || FImpl->StopRunning)
            return;
        FImpl->StopRunning = true;
    }
    TImpl& impl = *FImpl;
    const auto deadline = THttpClock::now() + std::chrono::seconds(impl.Settings.StopTimeoutSeconds);
    // No new connections from here on. Every connection the kernel has taken already is taken up
    // too, so that a request it holds gets an answer; the sockets close once the backlog is
    // empty. Every request begun gets its answer: the call's when it is in work, else 503;
    // connections without a request are closed.
    impl.Stopping = true;
    impl.Connections->BeginStop();
    impl.Admission->Close();
    impl.Refusals->Close();
    impl.Sockets.Wake();
    impl.Acceptor.join();
    while (impl.Hand(impl.Sockets.Accept())) {
    }
    impl.Sockets.Close();
    if (!impl.Connections->WaitUntilEmpty(deadline)) {
        // The time is up: what has not come whole is closed, and a request still in its handler
        // gets 503 now; its handler is left to end on its own.
        impl.Connections->CutAllButInWork();
        impl.GiveUpWork();
        impl.Connections->WaitUntilEmpty(THttpClock::now() + GiveUpGrace);
    }
    // The loops may not end while a connection waits for its handler or its line: the handlers in
    // work have finished (their answers may still go out) or been given up.
    impl.Work.WaitForNone();
    impl.StopLoops();
    if (impl.HandlersLeft.load() > 0) {
        impl.Workers->EndWhenIdle();
        impl.LeftWorkers.push_back(std::move(impl.Workers));
    } else {
        impl.Workers->Stop();
    }
    impl.Connections.reset();
    impl.Refused.reset();
    impl.Stopping = false;
    {
        std::lock_guard guard(impl.JobsLock);
        impl.GivingUp = false;
    }
    std::lock_guard guard(impl.Lock);
    impl.Admission.reset();
    impl.Refusals.reset();
    impl.Bodies.reset();
    impl.Answers.reset();
    impl.Running = false;
    impl.BoundPort = 0;
    impl.StopRunning = false;
}

String THttpListener::StartNotice() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Notice;
}

unsigned THttpListener::HandlersLeft() const {
    return FImpl->HandlersLeft.load();
}

bool THttpListener::Active() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Running;
}

std::uint16_t THttpListener::Port() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Running ? FImpl->BoundPort : FImpl->Settings.Port;
}

const THttpListenerSettings& THttpListener::Settings() const {
    return FImpl->Settings;
}

void THttpListener::SetSettings(const THttpListenerSettings& settings) {
    std::lock_guard guard(FImpl->Lock);
    if (FImpl->Running)
        throw EHttpListenerError(u"The HTTP listener's settings cannot change while it is active");
    FImpl->Settings = settings;
}

unsigned THttpListener::RequestsInWork() const {
    std::lock_guard guard(FImpl->Lock);
    return FImpl->Admission ? FImpl->Admission->InWork() : 0;
}

} // namespace vgl
