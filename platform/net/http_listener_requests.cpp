// The HTTP listener's reading of a request, its head and then its body, and its admission into
// work (http_listener_impl.h).

#include "platform/net/http_listener_impl.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/net/http_message.h"
#include "platform/rtl/scope_guard.h"

namespace vgl {

namespace {

/// Bytes read from a socket at once.
constexpr std::size_t kReadPiece = 64 << 10;

/// Reads of one connection at a turn of its loop.
constexpr int kReadsAtOnce = 16;

/// The room for bytes received that a connection keeps while it waits for more.
constexpr std::size_t kKeptInput = 4 << 10;

} // namespace

void THttpListener::TImpl::Serve(TConnection& connection) {
    using TPhase = TConnection::TPhase;
    // Reads are bounded, so that one connection sending fast does not hold the loop (its
    // socket is reported again); what has been read is always taken.
    int reads = 0;
    while (!connection.Closed) {
        if (!connection.Interim.empty() && !WriteInterim(connection))
            break; // waits for room in the socket (part of it may be out), or closed
        if (connection.Phase == TPhase::Answer) {
            if (!WriteAnswer(connection))
                break; // waits for room in the socket, or closed
            continue;
        }
        if ((connection.Phase == TPhase::Head || connection.Phase == TPhase::Body) &&
            THttpConnections::IsCut(connection.Record)) {
            // Closed by the table (its answer, if any, has gone out): what still comes is
            // dropped until its client closes.
            Drop(connection);
            continue;
        }
        if (connection.Phase == TPhase::Linger || connection.Phase == TPhase::Dropping) {
            if (reads++ >= kReadsAtOnce || !ReadAndDrop(connection))
                break;
            continue;
        }
        if (connection.Phase == TPhase::Line || connection.Phase == TPhase::Work)
            break;
        // Head or Body: what has come first, then more from the socket.
        if (Take(connection))
            continue;
        // Thousands of connections wait with a few bytes each: a large read's room goes.
        if (connection.In.empty() && connection.In.capacity() > kKeptInput)
            std::string().swap(connection.In);
        if (connection.ReadEnded || reads++ >= kReadsAtOnce || !ReadMore(connection))
            break;
    }
    if (!connection.Closed)
        UpdateInterest(connection);
}

bool THttpListener::TImpl::ReadMore(TConnection& connection) {
    char buffer[kReadPiece];
    const ssize_t got = recv(connection.Fd, buffer, sizeof buffer, 0);
    if (got > 0) {
        connection.In.append(buffer, std::size_t(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    if (got < 0) {
        Close(connection); // reset
        return false;
    }
    connection.ReadEnded = true;
    ClientEnded(connection);
    return false;
}

void THttpListener::TImpl::ClientEnded(TConnection& connection) {
    const bool begun =
        connection.Phase == TConnection::TPhase::Body || connection.In.find_first_not_of("\r\n") != std::string::npos;
    if (!begun) {
        Close(connection);
        return;
    }
    connection.In.clear();
    AnswerPlain(connection, 400, "Request incomplete\n");
}

bool THttpListener::TImpl::Take(TConnection& connection) {
    if (connection.Phase == TConnection::TPhase::Head)
        return TakeHead(connection);
    return TakeBody(connection);
}

bool THttpListener::TImpl::TakeHead(TConnection& connection) {
    if (connection.In.empty())
        return false;
    THttpHeadResult result =
        ReadHttpHead(connection.In, connection.Scan, Settings.MaxHeaderSize, Settings.MaxBodySize, connection.Head);
    if (result.RequestLineWhole && !connection.LineReported) {
        connection.LineReported = true;
        Connections->RequestLine(connection.Record);
    }
    if (result.Kind == THttpHeadResult::Incomplete)
        return false;
    if (result.Kind == THttpHeadResult::Refused) {
        // Refused at its head: nothing of it is handled, and the connection closes after the
        // answer (what follows cannot be told from its body).
        connection.Request = std::make_unique<TRequestContext>();
        if (!Connections->HeadComplete(connection.Record, {}, 0)) {
            Drop(connection);
            return true;
        }
        connection.In.clear();
        AnswerPlain(connection, result.Status, result.Reason);
        return true;
    }
    connection.In.erase(0, result.Size);
    connection.Scan = {};
    connection.LineReported = false;
    HeadComplete(connection);
    return true;
}

void THttpListener::TImpl::HeadComplete(TConnection& connection) {
    const THttpRequestHead& head = connection.Head;
    connection.Request = std::make_unique<TRequestContext>();
    TRequestContext& context = *connection.Request;
    const std::uint64_t declared = head.Framing == THttpBodyFraming::None     ? 0
                                   : head.Framing == THttpBodyFraming::Length ? head.Length
                                                                              : THttpConnection::kUnknownLength;
    if (!Connections->HeadComplete(
            connection.Record, TrustedProxy.empty() ? std::string() : ForwardedHttpAddress(head.Headers), declared)) {
        Drop(connection);
        return;
    }
    // A length beside a chunked coding is ignored; the connection closes after the answer,
    // since a reader in front may have taken the length.
    context.ForceClose = head.LengthAndChunked;
    const bool hasBody = head.Framing != THttpBodyFraming::None;
    const bool waitsForContinue = head.ExpectsContinue && hasBody;
    context.AnswerRefusalAtOnce = !hasBody || waitsForContinue;
    context.Address = Connections->AddressOf(connection.Record);
    connection.Body.Begin(head.Framing, head.Length, Settings.MaxBodySize);
    connection.Phase = TConnection::TPhase::Body;
    AdmitHead(connection, waitsForContinue);
    if (connection.Phase == TConnection::TPhase::Line)
        return;
    if (context.Refusal != TRefusal::None && context.AnswerRefusalAtOnce) {
        AnswerRefusal(connection, context.Refusal);
        return;
    }
    if (waitsForContinue)
        AskForBody(connection);
}

void THttpListener::TImpl::AskForBody(TConnection& connection) {
    Connections->AskedForBody(connection.Record);
    if (connection.In.empty())
        connection.Interim = kContinue;
}

bool THttpListener::TImpl::TakeBody(TConnection& connection) {
    TRequestContext& context = *connection.Request;
    if (context.BodyDone)
        return false;
    std::size_t taken = 0;
    THttpBodyReader& body = connection.Body;
    while (taken < connection.In.size() && !body.Done() && !body.Malformed() && !body.TooLarge()) {
        const char* data = nullptr;
        std::size_t size = 0;
        taken += body.Read(std::string_view(connection.In).substr(taken), data, size);
        if (size > 0)
            BodyBytes(connection, data, size);
    }
    connection.In.erase(0, taken);
    if (body.Malformed() || body.TooLarge()) {
        // Answered as soon as it is known (a chunk's size past the cap is known before its data):
        // what follows is read and dropped.
        connection.In.clear();
        if (body.TooLarge())
            AnswerPlain(connection, 413, "Request body too large\n");
        else
            AnswerPlain(connection, 400, "Malformed chunked body\n");
        return true;
    }
    if (connection.Body.Done()) {
        BodyComplete(connection);
        return true;
    }
    return taken > 0;
}

void THttpListener::TImpl::BodyBytes(TConnection& connection, const char* data, std::size_t size) {
    TRequestContext& context = *connection.Request;
    // The body reader keeps it within the cap: a declared length or a chunk's size past it is
    // refused before its bytes come.
    context.Received += size;
    THttpConnections::BodyRead(connection.Record, context.Received);
    if (context.Refusal != TRefusal::None || context.OverAddressCap)
        return; // refused: read and dropped, and the refusal answered at its end
    if (!Bodies->Take(context.Address, size)) {
        // This address, or all callers together, hold as much unread work as they may.
        DropBody(context, TRefusal::Busy);
        return;
    }
    context.Held += size;
    context.Body.append(data, size);
}

void THttpListener::TImpl::BodyComplete(TConnection& connection) {
    TRequestContext& context = *connection.Request;
    if (!Connections->BodyComplete(connection.Record)) {
        Drop(connection);
        return;
    }
    context.BodyDone = true;
    if (context.Refusal != TRefusal::None) {
        AnswerRefusal(connection, context.Refusal);
        return;
    }
    if (context.OverAddressCap)
        WaitInLine(connection, *Refusals, true);
    else
        AdmitComplete(connection);
    if (connection.Phase == TConnection::TPhase::Line)
        return;
    if (context.Refusal != TRefusal::None) {
        GiveBack(context);
        AnswerRefusal(connection, context.Refusal);
        return;
    }
    PostWork(connection);
}

void THttpListener::TImpl::Drop(TConnection& connection) {
    if (connection.Request && connection.Phase != TConnection::TPhase::Line)
        EndRequest(connection);
    connection.Phase = TConnection::TPhase::Dropping;
    connection.In.clear();
    connection.Interim.clear();
    if (connection.Until == THttpClock::time_point::max())
        connection.Until = THttpClock::now() + AnswerLinger + std::chrono::seconds(1);
}

bool THttpListener::TImpl::ReadAndDrop(TConnection& connection) {
    char buffer[kReadPiece];
    const ssize_t got = recv(connection.Fd, buffer, sizeof buffer, 0);
    if (got > 0) {
        connection.Dropped += std::size_t(got);
        if (connection.Dropped > Settings.MaxBodySize + Settings.MaxHeaderSize)
            Close(connection);
        return !connection.Closed;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    Close(connection);
    return false;
}

void THttpListener::TImpl::GiveBack(TRequestContext& context) {
    Bodies->Give(context.Address, context.Held);
    context.Held = 0;
}

void THttpListener::TImpl::DropBody(TRequestContext& context, TRefusal refusal) {
    context.Refusal = refusal;
    GiveBack(context);
    std::string().swap(context.Body);
}

void THttpListener::TImpl::AdmitHead(TConnection& connection, bool waitsForContinue) {
    TRequestContext& context = *connection.Request;
    if (Stopping.load()) {
        context.Refusal = TRefusal::Stopping;
        return;
    }
    context.BegunBeforeStop = true;
    if (Connections->OverAddressCap(connection.Record)) {
        // Refused whatever happens, but only after the wait, so that one address's
        // connections past its cap do not come back at once, again and again: one with its
        // body once that has come (and been dropped).
        context.OverAddressCap = true;
        if (waitsForContinue)
            WaitInLine(connection, *Refusals, true);
        return;
    }
    if (!waitsForContinue || Admission->InWork() < Settings.MaxRequestsInWork)
        return;
    context.Probe = true;
    WaitInLine(connection, *Admission, false);
}

void THttpListener::TImpl::AdmitComplete(TConnection& connection) {
    TRequestContext& context = *connection.Request;
    const bool stopping = Stopping.load();
    if (stopping && !context.BegunBeforeStop) {
        context.Refusal = TRefusal::Stopping;
        return;
    }
    if (Admission->TryEnter()) {
        context.Counted = true;
        return;
    }
    if (stopping) {
        context.Refusal = TRefusal::Stopping;
        return;
    }
    WaitInLine(connection, *Admission, false);
}

void THttpListener::TImpl::WaitInLine(TConnection& connection, THttpAdmission& line, bool refusals) {
    TRequestContext& context = *connection.Request;
    if (Settings.WorkWaitMilliseconds == 0) {
        context.Refusal = context.OverAddressCap ? TRefusal::Address : TRefusal::Busy;
        return;
    }
    connection.Phase = TConnection::TPhase::Line;
    Connections->InLine(connection.Record, true);
    Work.Begin();
    auto* ticket = new TLineTicket{connection.shared_from_this(), refusals};
    const THttpAdmission::TEntry entry = line.Enter(ticket);
    if (entry != THttpAdmission::TEntry::Waiting)
        Decided(ticket, entry == THttpAdmission::TEntry::Admitted);
}

void THttpListener::TImpl::Decided(void* waiter, bool admitted) {
    std::unique_ptr<TLineTicket> ticket(static_cast<TLineTicket*>(waiter));
    std::shared_ptr<TConnection> connection = std::move(ticket->Connection);
    const bool refusals = ticket->Refusals;
    TLoop* loop = connection->Loop;
    loop->Post([this, connection, admitted, refusals] {
        const TScopeExit ended([this]() noexcept { Work.End(); });
        Guarded(*connection, [&] { LineDecided(*connection, admitted && !refusals); });
    });
}

void THttpListener::TImpl::LineDecided(TConnection& connection, bool admitted) {
    if (connection.Closed || !connection.Request) {
        if (admitted)
            Admission->Leave();
        if (connection.Closed && connection.Request)
            EndRequest(connection);
        return;
    }
    TRequestContext& context = *connection.Request;
    Connections->InLine(connection.Record, false);
    if (THttpConnections::IsCut(connection.Record)) {
        // Closed by the table while it waited (its client has its answer).
        if (admitted)
            Admission->Leave();
        connection.Phase = TConnection::TPhase::Body;
        Drop(connection);
        Serve(connection);
        return;
    }
    connection.Phase = TConnection::TPhase::Body;
    if (admitted && context.Probe) {
        // A place is free: the body may come now, and the place goes on meanwhile.
        Admission->Leave();
        AskForBody(connection);
    } else if (admitted) {
        context.Counted = true;
    } else if (Stopping.load()) {
        context.Refusal = TRefusal::Stopping;
    } else {
        context.Refusal = context.OverAddressCap ? TRefusal::Address : TRefusal::Busy;
    }
    context.Probe = false;
    if (context.BodyDone) {
        // It waited with its whole request: work or the refusal now.
        if (context.Refusal != TRefusal::None) {
            DropBody(context, context.Refusal);
            AnswerRefusal(connection, context.Refusal);
        } else {
            PostWork(connection);
        }
    } else if (context.Refusal != TRefusal::None && context.AnswerRefusalAtOnce) {
        AnswerRefusal(connection, context.Refusal);
    }
    if (connection.Registered || connection.Phase != TConnection::TPhase::Work)
        Serve(connection);
}

} // namespace vgl
