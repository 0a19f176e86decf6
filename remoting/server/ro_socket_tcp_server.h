#pragma once
// TROSocketTCPServer: a server of length-prefixed binary requests over the project's TCP
// listener. Each request and each answer travels as a 32-bit unsigned count of the bytes that
// follow (network byte order) and those bytes. A client that speaks HTTP to it gets a fixed
// text and a closed connection.
//
// A request's memory grows as its bytes arrive (at first 64 KiB, then as much again as has come),
// never to the declared count ahead of them, and the memory all connections hold for requests
// together is bounded (MaxReservedRequestBytes): a connection whose request finds no room in it
// is closed, as one that breaks the size rule is.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/net/tcp_listener.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_socket_options.h"

namespace vgl {

/// The transport of one connection.
class TSocketTCPConnectionTransport : public TObject, public IROTCPTransport {
public:
    explicit TSocketTCPConnectionTransport(const TTcpConnection& aConnection) : fConnection(aConnection) {}
    TObject* GetTransportObject() override { return this; }
    /// The peer's IP address.
    String GetClientAddress() override;

private:
    const TTcpConnection& fConnection;
};

class TROCustomSocketTCPServer : public TROServer {
    VGL_CLASS(TROCustomSocketTCPServer, TROServer)

    /// The answer to a client that sends HTTP.
    static constexpr const char* HttpRefusal =
        "<font size=\"7\">Internal Server Error</font><br />http requests are not supported by TCP server";
    /// The largest request accepted (as the HTTP server's body cap).
    static constexpr std::uint32_t MaxRequestSize = std::uint32_t(4) << 20;
    /// The request memory all connections may hold at once by default: as many of the largest
    /// requests as the HTTP listener works on at once.
    static constexpr std::size_t DefaultMaxReservedRequestBytes = std::size_t(128) << 20;

    /// Port 8090, IPv4 on all addresses, keep-alive and Nagle's switch off.
    explicit TROCustomSocketTCPServer(TComponent* aOwner);
    /// Stops listening first.
    ~TROCustomSocketTCPServer() override;

    /// Takes effect at the next activation.
    void SetPort(int Value) override;
    /// The port set; while active with port 0, the port bound.
    int GetPort() const override;
    TROServerType GetServerType() const override { return rstTCP; }
    /// No TLS in this system.
    bool GetSecure() const override { return false; }
    bool GetKeepAlive() const { return fSocket.KeepAlive; }
    void SetKeepAlive(bool Value) { fSocket.KeepAlive = Value; }
    bool GetDisableNagle() const { return fSocket.DisableNagle; }
    void SetDisableNagle(bool Value) { fSocket.DisableNagle = Value; }
    bool BindV4() const { return fSocket.BindV4; }
    void SetBindV4(bool Value) { fSocket.BindV4 = Value; }
    bool BindV6() const { return fSocket.BindV6; }
    void SetBindV6(bool Value) { fSocket.BindV6 = Value; }
    /// The time one request may take to arrive, and a kept-alive connection may stay idle.
    unsigned ReadTimeoutMilliseconds() const { return fReadTimeoutMilliseconds; }
    void SetReadTimeoutMilliseconds(unsigned Value) { fReadTimeoutMilliseconds = Value; }
    /// The bytes all connections may hold for requests being read or worked on, together.
    std::size_t MaxReservedRequestBytes() const { return fMaxReservedRequestBytes; }
    void SetMaxReservedRequestBytes(std::size_t Value) { fMaxReservedRequestBytes = Value; }
    /// The bytes held for requests now.
    std::size_t ReservedRequestBytes() const { return fReservedRequestBytes.load(); }
    /// The listener's connection cap as used at the next activation.
    TTcpListenerSettings& ListenerSettings() { return fListenerSettings; }
    /// Connection threads alive (none while inactive).
    std::size_t ConnectionThreads() const { return fSocketServer ? fSocketServer->ConnectionThreads() : 0; }

    /// Port, BindV4, BindV6, DisableNagle, KeepAlive and the listener settings of another TCP
    /// server (after the server's own Assign).
    void Assign(const TPersistent* Source) override;

    /// Serves one connection: requests until the client closes, a request breaks the rules
    /// (a count above MaxRequestSize, bytes not in within the read timeout, no room left under
    /// MaxReservedRequestBytes) or, without KeepAlive, after the first answer.
    void ServeConnection(TTcpConnection& aConnection);

protected:
    void IntSetActive(bool Value) override;
    bool IntGetActive() override;

private:
    /// Takes `aBytes` more for a request when they fit under the cap.
    bool Reserve(std::size_t aBytes);
    void Release(std::size_t aBytes) { fReservedRequestBytes -= aBytes; }

    std::unique_ptr<TTcpListener> fSocketServer;
    TTcpListenerSettings fListenerSettings;
    TROSocketOptions fSocket{.Port = 8090};
    unsigned fReadTimeoutMilliseconds = 30000;
    std::size_t fMaxReservedRequestBytes = DefaultMaxReservedRequestBytes;
    std::atomic<std::size_t> fReservedRequestBytes{0};
};

/// The published form.
class TROSocketTCPServer : public TROCustomSocketTCPServer {
    VGL_CLASS(TROSocketTCPServer, TROCustomSocketTCPServer)
    explicit TROSocketTCPServer(TComponent* aOwner) : TROCustomSocketTCPServer(aOwner) {}
};

/// How the first bytes of a connection read: a length-prefixed request, an HTTP request, or not
/// yet known (the bytes so far could still begin a method word).
enum class TTcpRequestKind { Binary, Http, Undecided };
TTcpRequestKind ClassifyTcpRequest(const std::uint8_t* aBytes, std::size_t aCount);

} // namespace vgl
