/*
 * Serves length-prefixed binary requests over the TCP listener. Activation builds a TTcpListener
 * from the stored listener settings and the socket options, and it runs ServeConnection for each
 * connection. ServeConnection peeks at the first bytes to tell HTTP from binary and reads a
 * big-endian 4-byte count. It then reads the body in growing steps, each booked under one atomic
 * cap shared by all connections, dispatches it and answers with the same kind of prefix. Booked
 * bytes go back once the request is dispatched, or when the connection ends.
 */
#include "remoting/server/ro_socket_tcp_server.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_binary_memory_stream.h"

namespace vgl {

VGL_DEFINE_CLASS(TROCustomSocketTCPServer) {
    b.Property(u"BindV4", &TROCustomSocketTCPServer::BindV4, &TROCustomSocketTCPServer::SetBindV4).Default(true);
    b.Property(u"BindV6", &TROCustomSocketTCPServer::BindV6, &TROCustomSocketTCPServer::SetBindV6).Default(false);
}

VGL_DEFINE_CLASS(TROSocketTCPServer) {
    b.Property(u"Port", &TROSocketTCPServer::GetPort, &TROSocketTCPServer::SetPort).Default(8090);
    b.Property(u"DisableNagle", &TROSocketTCPServer::GetDisableNagle, &TROSocketTCPServer::SetDisableNagle)
        .Default(false);
    b.Property(u"KeepAlive", &TROSocketTCPServer::GetKeepAlive, &TROSocketTCPServer::SetKeepAlive).Default(false);
}

namespace {

// Each word carries its trailing space, so "GETX" does not count as HTTP.
constexpr std::string_view MethodWords[] = {"CONNECT ", "DELETE ", "GET ", "HEAD ",
                                            "OPTIONS ", "POST ",   "PUT ", "TRACE "};
// The length of "CONNECT " and "OPTIONS ", the longest words; the peek buffer needs no more.
constexpr std::size_t LongestMethodWord = 8;
/// The first step a request's memory grows by; later steps double what has come.
constexpr std::size_t FirstRequestStep = std::size_t(64) << 10;

} // namespace

// For example "GE" gives Undecided (it begins "GET "), "GET /" gives Http and bytes 00 00 give
// Binary. Zero bytes give Undecided, since every word begins with the empty prefix.
TTcpRequestKind ClassifyTcpRequest(const std::uint8_t* aBytes, std::size_t aCount) {
    const std::string_view seen(reinterpret_cast<const char*>(aBytes), aCount);
    bool couldStart = false;
    for (std::string_view word : MethodWords) {
        if (seen.size() >= word.size() && seen.substr(0, word.size()) == word)
            return TTcpRequestKind::Http;
        if (seen.size() < word.size() && word.substr(0, seen.size()) == seen)
            couldStart = true;
    }
    return couldStart ? TTcpRequestKind::Undecided : TTcpRequestKind::Binary;
}

String TSocketTCPConnectionTransport::GetClientAddress() {
    return Utf8ToString(fConnection.PeerAddress());
}

TROCustomSocketTCPServer::TROCustomSocketTCPServer(TComponent* aOwner) : TROServer(aOwner) {}

TROCustomSocketTCPServer::~TROCustomSocketTCPServer() {
    // A destructor must not throw, so a failure to stop is swallowed.
    try {
        if (IntGetActive())
            IntSetActive(false);
    } catch (...) {
        // The listener is stopped below all the same.
    }
    fSocketServer.reset();
}

void TROCustomSocketTCPServer::Assign(const TPersistent* Source) {
    TROServer::Assign(Source);
    auto* source = dynamic_cast<const TROCustomSocketTCPServer*>(Source);
    // A source that is not a TCP server keeps only what the base Assign copied.
    if (!source)
        return;
    fSocket = source->fSocket;
    fReadTimeoutMilliseconds = source->fReadTimeoutMilliseconds;
    fMaxReservedRequestBytes = source->fMaxReservedRequestBytes;
    fListenerSettings = source->fListenerSettings;
}

void TROCustomSocketTCPServer::SetPort(int Value) {
    fSocket.SetPort(Value);
}

int TROCustomSocketTCPServer::GetPort() const {
    return fSocket.ListeningPort(fSocketServer);
}

void TROCustomSocketTCPServer::IntSetActive(bool Value) {
    if (Value) {
        // An active listener is kept, so changed settings wait for a deactivation first.
        if (fSocketServer && fSocketServer->Active())
            return;
        TTcpListenerSettings settings = fListenerSettings;
        fSocket.ApplyTo(settings);
        // The callback captures this, so the listener must be gone before the server is; the
        // destructor resets it.
        fSocketServer = std::make_unique<TTcpListener>(
            settings, [this](TTcpConnection& connection) { ServeConnection(connection); });
        try {
            fSocketServer->Start();
        } catch (...) {
            // A failed start leaves no listener, so IntGetActive reports false.
            fSocketServer.reset();
            throw;
        }
    } else if (fSocketServer) {
        fSocketServer->Stop();
        fSocketServer.reset();
    }
}

bool TROCustomSocketTCPServer::Reserve(std::size_t aBytes) {
    std::size_t held = fReservedRequestBytes.load();
    do {
        // Compared as held > max - aBytes so the sum cannot overflow. With the 128 MiB cap, 127
        // MiB held and 2 MiB asked, it refuses.
        if (aBytes > fMaxReservedRequestBytes || held > fMaxReservedRequestBytes - aBytes)
            return false;
    } while (!fReservedRequestBytes.compare_exchange_weak(held, held + aBytes));
    return true;
}

bool TROCustomSocketTCPServer::IntGetActive() {
    return fSocketServer && fSocketServer->Active();
}

void TROCustomSocketTCPServer::ServeConnection(TTcpConnection& aConnection) {
    auto transport = std::make_shared<TSocketTCPConnectionTransport>(aConnection);
    // What this connection holds under the servers' cap, given back on every way out.
    struct THeld {
        TROCustomSocketTCPServer& Server;
        std::size_t Bytes = 0;
        ~THeld() { Server.Release(Bytes); }
    } held{*this};
    for (;;) {
        // The whole request must come within the read timeout, from its first byte to its last;
        // a kept-alive connection idle that long is closed as well.
        const auto deadline = TTcpConnection::TClock::now() + std::chrono::milliseconds(fReadTimeoutMilliseconds);
        std::uint8_t head[LongestMethodWord];
        std::size_t have = 0;
        TTcpRequestKind kind = TTcpRequestKind::Undecided;
        while (kind == TTcpRequestKind::Undecided) {
            // Each pass asks for one byte more than already seen, so the count must grow. A count
            // that does not grow ends the connection.
            const std::size_t got = aConnection.Peek(head, have + 1, deadline);
            if (got <= have)
                return; // closed, timed out or stopped before the request could be told
            have = got;
            kind = ClassifyTcpRequest(head, have);
        }
        if (kind == TTcpRequestKind::Http) {
            // The rest of the HTTP request is not read: the connection ends after the text.
            aConnection.Write(HttpRefusal, std::strlen(HttpRefusal));
            return;
        }
        std::uint8_t prefix[4];
        if (!aConnection.ReadExact(prefix, 4, deadline))
            return;
        // Big-endian: bytes 00 01 00 00 give 65536.
        const std::uint32_t size = std::uint32_t(prefix[0]) << 24 | std::uint32_t(prefix[1]) << 16 |
                                   std::uint32_t(prefix[2]) << 8 | std::uint32_t(prefix[3]);
        if (size > MaxRequestSize)
            return;
        // The request is read in steps, each taken under the cap before its bytes are waited for.
        TROBinaryMemoryStream requestStream;
        for (std::size_t read = 0; read < size;) {
            // For a 300 KiB request the steps are 64, 64, 128 and then the remaining 44 KiB, so
            // memory never runs ahead of the bytes by more than what has already arrived.
            const std::size_t step = std::min<std::size_t>(size - read, std::max(FirstRequestStep, read));
            if (!Reserve(step))
                return;
            // Booked before the read, so THeld gives it back if the read fails.
            held.Bytes += step;
            if (!aConnection.ReadExact(requestStream.WriteInPlace(std::int64_t(step)).data(), step, deadline))
                return;
            read += step;
        }
        requestStream.SetPosition(0);
        TROBinaryMemoryStream answer;
        DispatchMessage(transport, requestStream, answer);
        requestStream.Clear();
        // Released before the answer is written, and held is zeroed so that THeld does not release
        // it twice.
        Release(held.Bytes);
        held.Bytes = 0;
        const std::uint32_t answerSize = std::uint32_t(answer.GetSize());
        const std::uint8_t answerPrefix[4] = {std::uint8_t(answerSize >> 24), std::uint8_t(answerSize >> 16),
                                              std::uint8_t(answerSize >> 8), std::uint8_t(answerSize)};
        if (!aConnection.Write(answerPrefix, 4) || (answerSize > 0 && !aConnection.Write(answer.Memory(), answerSize)))
            return;
        // With keep-alive the loop waits for the next request under a fresh deadline.
        if (!fSocket.KeepAlive)
            return;
    }
}

} // namespace vgl
