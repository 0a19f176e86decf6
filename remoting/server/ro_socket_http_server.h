#pragma once
// TROSocketHTTPServer: the HTTP server of the system over the project's HTTP listener (requests
// handled concurrently on its workers; one request per connection unless KeepAlive is on). Each request is
// wrapped in a TSocketHTTPTransport, answered by ProcessRequest and copied into the listener's
// answer.

#include <memory>

#include "platform/net/http_listener.h"
#include "remoting/server/ro_http_server.h"
#include "remoting/server/ro_socket_options.h"

namespace vgl {

class TROSocketHTTPServer : public TROBaseHTTPServer {
    VGL_CLASS(TROSocketHTTPServer, TROBaseHTTPServer)
    /// Port 8099, IPv4 on all addresses, the listener's default limits.
    explicit TROSocketHTTPServer(TComponent* aOwner);
    /// Stops listening first.
    ~TROSocketHTTPServer() override;

    /// Takes effect at the next activation.
    void SetPort(int Value) override;
    /// The port set; while active with port 0, the port bound.
    int GetPort() const override;
    int Port() const { return GetPort(); }
    /// The listener's keep-alive (off by default): on, a connection stays open after an answer for
    /// the client's next request. Takes effect at the next activation.
    bool KeepAlive() const { return fSocket.KeepAlive; }
    void SetKeepAlive(bool Value) { fSocket.KeepAlive = Value; }
    bool DisableNagle() const { return fSocket.DisableNagle; }
    /// While active it can only switch the option on (it applies to new connections).
    void SetDisableNagle(bool Value);
    bool BindV4() const { return fSocket.BindV4; }
    void SetBindV4(bool Value) { fSocket.BindV4 = Value; }
    bool BindV6() const { return fSocket.BindV6; }
    void SetBindV6(bool Value) { fSocket.BindV6 = Value; }
    /// Copies the port, KeepAlive, DisableNagle, BindV4, BindV6 and the listener settings of
    /// another socket HTTP server (after the HTTP server's own Assign).
    void Assign(const TPersistent* Source) override;
    /// No TLS in this system.
    bool GetSecure() const override { return false; }

    /// The listener's limits and bind address as used at the next activation (the port, the
    /// IP versions, KeepAlive, DisableNagle and the body cap come from the server's own settings).
    THttpListenerSettings& ListenerSettings() { return fListenerSettings; }

    /// Handlers of calls that the last deactivation answered with 503 in their stead, once the
    /// listener's stop time was up, and that still run (THttpListener::HandlersLeft). The
    /// listener is kept until they end: the deactivation does not wait for them, the destructor
    /// does.
    unsigned HandlersLeft() const { return fSocketServer ? fSocketServer->HandlersLeft() : 0; }

    /// The listener's line for the operator from its last activation (THttpListener::StartNotice):
    /// it serves fewer connections than its settings ask, for the limit of open files; empty
    /// otherwise.
    String ListenerNotice() const { return fSocketServer ? fSocketServer->StartNotice() : String(); }

    /// One request of the listener: runs ProcessRequest and fills the answer. A failure that
    /// leaves ProcessRequest is answered with a plain 500.
    void InternalServerCommandGet(const THttpRequest& aRequestInfo, THttpAnswer& aResponseInfo);

protected:
    void IntSetActive(bool Value) override;
    bool IntGetActive() override;

private:
    std::unique_ptr<THttpListener> fSocketServer;
    THttpListenerSettings fListenerSettings;
    TROSocketOptions fSocket{.Port = 8099};
};

} // namespace vgl
