// The HTTP listener's handing of a request to its handler, and the answer's way out: queued on
// its connection and written as the client reads it (http_listener_impl.h).

#include "platform/net/http_listener_impl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/http_message.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

/// Headers the listener writes itself.
bool IsListenerHeader(std::string_view name) {
    return SameAsciiText(name, "Content-Length") || SameAsciiText(name, "Connection") ||
           SameAsciiText(name, "Transfer-Encoding");
}

} // namespace

void THttpListener::TImpl::PostWork(TConnection& connection) {
    TRequestContext& context = *connection.Request;
    THttpRequestHead& head = connection.Head;
    auto job = std::make_shared<THandlerJob>();
    THttpRequest& request = job->Request;
    request.Method = head.Method; // kept: the answer to HEAD goes out without its body
    request.Path = std::move(head.Path);
    request.Query = std::move(head.Query);
    request.Version = head.Version;
    request.Headers = head.Headers;
    request.Body = std::move(context.Body);
    GiveBack(context); // in work now, where the cap of requests bounds it
    request.ClientAddress = connection.PeerText;
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (getsockname(connection.Fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        request.LocalAddress = HttpAddressText(reinterpret_cast<sockaddr*>(&local));
        if (local.ss_family == AF_INET)
            request.LocalPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            request.LocalPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    }
    {
        std::lock_guard guard(JobsLock);
        if (GivingUp) {
            AnswerRefusal(connection, TRefusal::Stopping);
            return;
        }
        Work.Begin();
        Jobs.insert(job);
        job->Connection = connection.shared_from_this();
    }
    connection.Phase = TConnection::TPhase::Work;
    Connections->InWork(connection.Record, std::shared_ptr<std::atomic<bool>>(job, &job->Gone));
    // The worker touches the connection only while the job still names it (a stop that gave
    // up waiting has answered it), and only to hand it back to its loop.
    const auto run = [this, job, workers = Workers.get()] {
        std::vector<std::shared_ptr<void>> later;
        std::vector<std::function<void()>> laterWork;
        // Nobody waits for the answer of a request whose client left (or that a stop answered)
        // while it waited for a worker: its work is not begun.
        if (!job->Gone.load(std::memory_order_relaxed)) {
            const THttpHandlerScope scope(later, laterWork, job->Gone);
            try {
                Handler(job->Request, job->Answer);
                // The stream may be the handler's own kind: asked here, a failure is the
                // answer's (a 500), never the loop's.
                if (job->Answer.BodyStream)
                    job->StreamSize = job->Answer.BodyStream->GetSize();
            } catch (...) {
                job->Failed = true;
            }
        }
        workers->Finishing();
        EndJob(job);
        // Stop joins the workers, or the destructor those it left: this ends before the
        // listener is gone.
        later.clear();
        for (std::function<void()>& work : laterWork) {
            try {
                work();
            } catch (...) {
                // Nobody waits for it: the work is only done ahead of its time.
            }
        }
    };
    try {
        Workers->Post(run);
    } catch (...) {
        job->Failed = true;
        EndJob(job);
    }
}

void THttpListener::TImpl::EndJob(const std::shared_ptr<THandlerJob>& job) {
    std::shared_ptr<TConnection> waiting;
    {
        std::lock_guard guard(job->Lock);
        std::swap(waiting, job->Connection);
    }
    {
        std::lock_guard guard(JobsLock);
        Jobs.erase(job);
    }
    if (waiting != nullptr) {
        TLoop* loop = waiting->Loop;
        loop->Post([this, waiting, job] {
            const TScopeExit ended([this]() noexcept { Work.End(); });
            Guarded(*waiting, [&] { JobEnded(*waiting, *job, false); });
        });
    } else {
        --HandlersLeft;
    }
}

void THttpListener::TImpl::GiveUpWork() {
    std::vector<std::shared_ptr<THandlerJob>> jobs;
    {
        std::lock_guard guard(JobsLock);
        GivingUp = true;
        jobs.assign(Jobs.begin(), Jobs.end());
    }
    for (const std::shared_ptr<THandlerJob>& job : jobs) {
        std::shared_ptr<TConnection> waiting;
        {
            std::lock_guard guard(job->Lock);
            std::swap(waiting, job->Connection);
        }
        if (waiting == nullptr)
            continue; // it ended meanwhile
        ++HandlersLeft;
        job->Gone.store(true, std::memory_order_relaxed);
        TLoop* loop = waiting->Loop;
        loop->Post([this, waiting, job] {
            const TScopeExit ended([this]() noexcept { Work.End(); });
            Guarded(*waiting, [&] { JobEnded(*waiting, *job, true); });
        });
    }
}

void THttpListener::TImpl::JobEnded(TConnection& connection, THandlerJob& job, bool givenUp) {
    if (connection.Closed) {
        EndRequest(connection);
        return;
    }
    Connections->OutOfWork(connection.Record);
    connection.Phase = TConnection::TPhase::Answer;
    if (givenUp) {
        AnswerRefusal(connection, TRefusal::Stopping);
    } else if (job.Gone.load(std::memory_order_relaxed)) {
        // Its client has reset the connection: the answer would go nowhere.
        Close(connection);
        return;
    } else {
        QueueAnswer(connection, job);
    }
    Serve(connection);
}

bool THttpListener::TImpl::KeepsOpen(const TConnection& connection) const {
    const TRequestContext& context = *connection.Request;
    if (!Settings.KeepAlive || Stopping.load() || context.ForceClose)
        return false;
    // Every Connection field is part of one list: a token counts in any of them.
    bool close = false, keepAlive = false;
    for (const THttpHeader& header : connection.Head.Headers)
        if (SameAsciiText(header.Name, "Connection")) {
            close = close || HttpListHasToken(header.Value, "close");
            keepAlive = keepAlive || HttpListHasToken(header.Value, "keep-alive");
        }
    if (close)
        return false;
    if (connection.Head.Version == "HTTP/1.1")
        return true;
    return connection.Head.Version == "HTTP/1.0" && keepAlive;
}

void THttpListener::TImpl::Queue(TConnection& connection, std::string head, bool close, bool hasDate) {
    if (!connection.Request)
        connection.Request = std::make_unique<TRequestContext>();
    TRequestContext& context = *connection.Request;
    // An interim answer not begun is dropped; the rest of one begun goes out first (Serve).
    if (connection.Interim.size() == kContinue.size())
        connection.Interim.clear();
    if (!Connections->AnswerQueued(connection.Record, close)) {
        FreeBody(connection);
        Drop(connection);
        return;
    }
    context.KeepOpen = !close;
    if (!hasDate)
        head += "Date: " + HttpDate() + "\r\n";
    head += "Content-Length: " + std::to_string(connection.BodySize) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    else if (connection.Head.Version == "HTTP/1.0")
        head += "Connection: Keep-Alive\r\n";
    head += "\r\n";
    // A HEAD request's answer says the length of the body it does not carry: the body is freed
    // now, not once the head is out.
    if (connection.Head.Method == "HEAD")
        FreeBody(connection);
    connection.Out = std::move(head);
    connection.OutAt = 0;
    connection.BodyAt = 0;
    connection.CloseAfter = close;
    connection.Phase = TConnection::TPhase::Answer;
    // The answer is made: the request leaves the work, unless the answers waiting for their
    // clients hold all the room they may.
    LeaveWork(connection);
}

void THttpListener::TImpl::FreeBody(TConnection& connection) {
    std::string().swap(connection.BodyText);
    connection.BodyStream.reset();
    connection.BodyData = nullptr;
    connection.BodySize = 0;
}

void THttpListener::TImpl::AnswerPlain(TConnection& connection, int status, std::string_view text) {
    connection.BodyStream.reset();
    connection.BodyText = std::string(text);
    connection.BodyData = connection.BodyText.data();
    connection.BodySize = connection.BodyText.size();
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(HttpReasonPhrase(status)) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\n";
    if (status == 503)
        head += std::string("Retry-After: ") + RetryAfterSeconds + "\r\n";
    Queue(connection, std::move(head), true, false);
}

void THttpListener::TImpl::AnswerRefusal(TConnection& connection, TRefusal refusal) {
    switch (refusal) {
    case TRefusal::Address:
        AnswerPlain(connection, 503, "Too many connections from this address\n");
        break;
    case TRefusal::Stopping:
        AnswerPlain(connection, 503, "Server stopping\n");
        break;
    default:
        AnswerPlain(connection, 503, "Server busy\n");
        break;
    }
}

void THttpListener::TImpl::QueueAnswer(TConnection& connection, THandlerJob& job) {
    THttpAnswer& answer = job.Answer;
    if (job.Failed || answer.Status < 100 || answer.Status > 999) {
        AnswerPlain(connection, 500, "Internal Server Error\n");
        return;
    }
    // Headers set directly on the list bypass SetHeader's checks: a bad one is never sent.
    for (const auto& header : answer.Headers)
        if (!IsValidHttpHeaderName(header.Name) || !IsValidHttpHeaderValue(header.Value)) {
            AnswerPlain(connection, 500, "Internal Server Error\n");
            return;
        }
    std::string head =
        "HTTP/1.1 " + std::to_string(answer.Status) + " " + std::string(HttpReasonPhrase(answer.Status)) + "\r\n";
    bool hasDate = false;
    for (const auto& header : answer.Headers) {
        if (IsListenerHeader(header.Name))
            continue;
        hasDate = hasDate || SameAsciiText(header.Name, "Date");
        head += header.Name + ": " + header.Value + "\r\n";
    }
    // The body goes out from the answer's own string or stream, freed once it is out.
    connection.BodyText.clear();
    connection.BodyStream.reset();
    if (answer.BodyStream && job.StreamSize > 0) {
        connection.BodyStream = std::move(answer.BodyStream);
        connection.BodyData = reinterpret_cast<const char*>(connection.BodyStream->Memory());
        connection.BodySize = std::size_t(job.StreamSize);
    } else {
        if (!answer.BodyStream)
            connection.BodyText = std::move(answer.Body);
        connection.BodyData = connection.BodyText.data();
        connection.BodySize = connection.BodyText.size();
    }
    Queue(connection, std::move(head), !KeepsOpen(connection), hasDate);
}

void THttpListener::TImpl::LeaveWork(TConnection& connection) {
    TRequestContext& context = *connection.Request;
    if (!context.Counted)
        return;
    const std::size_t bytes = connection.Out.size() + connection.BodySize;
    if (Answers->Take(context.Address, bytes)) {
        context.AnswerHeld = bytes;
        THttpConnections::AnswerHeld(connection.Record, bytes);
        context.Counted = false;
        Admission->Leave();
        NoLongerWaitsForRoom(connection);
        return;
    }
    if (!Answers->CanHold(bytes))
        return;
    // Readers that take too little make room while it waits: of its own address when the
    // address has its share (what others give back is no room it may take), else of any.
    AskForRoom(connection, bytes, !Answers->FitsTheAddress(context.Address, bytes));
}

void THttpListener::TImpl::AskForRoom(TConnection& connection, std::size_t bytes, bool ofTheAddress) {
    if (connection.WaitsForRoom && connection.RoomOfTheAddress == ofTheAddress)
        return;
    if (connection.WaitsForRoom) {
        WithdrawRoom(connection);
    } else {
        connection.WaitsForRoom = true;
        TLoop& loop = *connection.Loop;
        loop.WaitingForRoom.push_back(connection.shared_from_this());
        loop.Deferred.store(unsigned(loop.WaitingForRoom.size()), std::memory_order_relaxed);
    }
    connection.RoomAsked = bytes;
    connection.RoomOfTheAddress = ofTheAddress;
    if (ofTheAddress) {
        connection.RoomAddress = connection.Request->Address;
        Connections->AnswersNeedRoom(std::int64_t(bytes), connection.RoomAddress);
    } else {
        Connections->AnswersNeedRoom(std::int64_t(bytes));
    }
}

void THttpListener::TImpl::TryLeaveWork(TConnection& connection) {
    if (connection.Request && connection.Phase == TConnection::TPhase::Answer)
        LeaveWork(connection);
    else
        NoLongerWaitsForRoom(connection);
}

void THttpListener::TImpl::NoLongerWaitsForRoom(TConnection& connection) {
    if (!connection.WaitsForRoom)
        return;
    connection.WaitsForRoom = false;
    WithdrawRoom(connection);
}

void THttpListener::TImpl::WithdrawRoom(TConnection& connection) {
    if (connection.RoomOfTheAddress)
        Connections->AnswersNeedRoom(-std::int64_t(connection.RoomAsked), connection.RoomAddress);
    else
        Connections->AnswersNeedRoom(-std::int64_t(connection.RoomAsked));
    connection.RoomAsked = 0;
    connection.RoomOfTheAddress = false;
    connection.RoomAddress.clear();
}

bool THttpListener::TImpl::WriteInterim(TConnection& connection) {
    const ssize_t sent =
        send(connection.Fd, connection.Interim.data(), connection.Interim.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        connection.Interim.erase(0, std::size_t(sent));
        return connection.Interim.empty();
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    Close(connection);
    return false;
}

bool THttpListener::TImpl::WriteAnswer(TConnection& connection) {
    while (connection.OutAt < connection.Out.size() || connection.BodyAt < connection.BodySize) {
        iovec pieces[2];
        int count = 0;
        if (connection.OutAt < connection.Out.size())
            pieces[count++] = {connection.Out.data() + connection.OutAt, connection.Out.size() - connection.OutAt};
        if (connection.BodyAt < connection.BodySize)
            pieces[count++] = {const_cast<char*>(connection.BodyData) + connection.BodyAt,
                               connection.BodySize - connection.BodyAt};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = std::size_t(count);
        const ssize_t sent = sendmsg(connection.Fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            THttpConnections::AnswerBlocked(connection.Record);
            return false;
        }
        if (sent <= 0) {
            Close(connection);
            return false;
        }
        std::size_t left = std::size_t(sent);
        const std::size_t head = std::min(left, connection.Out.size() - connection.OutAt);
        connection.OutAt += head;
        left -= head;
        connection.BodyAt += left;
        THttpConnections::AnswerWritten(connection.Record, std::uint64_t(sent));
    }
    AnswerOut(connection);
    return !connection.Closed;
}

void THttpListener::TImpl::AnswerOut(TConnection& connection) {
    const bool keepOpen = connection.Request && connection.Request->KeepOpen && !connection.CloseAfter;
    EndRequest(connection);
    connection.Out.clear();
    // Freed, not only emptied: a kept-alive connection may wait long for its next request.
    FreeBody(connection);
    connection.BodyAt = connection.OutAt = 0;
    if (keepOpen) {
        Connections->AnswerSent(connection.Record);
        connection.Phase = TConnection::TPhase::Head;
        connection.Scan = {};
        connection.LineReported = false;
        connection.Head = THttpRequestHead();
        if (connection.ReadEnded) {
            // Its client has ended its side: nothing more comes.
            if (connection.In.find_first_not_of("\r\n") == std::string::npos)
                Close(connection);
        }
        return;
    }
    Connections->AnswerOut(connection.Record);
    shutdown(connection.Fd, SHUT_WR);
    connection.Phase = TConnection::TPhase::Linger;
    connection.In.clear();
    connection.Until = THttpClock::now() + AnswerLinger;
    if (connection.ReadEnded)
        Close(connection);
}

} // namespace vgl
