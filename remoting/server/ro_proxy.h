#pragma once
// TROProxy: a proxy made from a remote-service object, which names the message, the channel, the
// service and whether each call clones the message; and the process-wide registry of proxy
// classes by interface name (ASCII case-insensitive), which exists between
// InitializeRemotingServer and FinalizeRemotingServer.

#include <memory>

#include "remoting/core/ro_base_proxy.h"
#include "remoting/core/ro_interfaced_object.h"

namespace vgl {

class IROMessage;
class IROTransportChannel;

/// What a proxy takes over from a remote service.
class IRORemoteService {
public:
    virtual ~IRORemoteService() = default;
    virtual std::shared_ptr<IROMessage> GetMessage() = 0;
    virtual IROTransportChannel* GetTransportChannel() = 0;
    virtual String GetServiceName() = 0;
    /// Whether each call works on a clone of the message.
    virtual bool GetCloneMessage() = 0;
};

class TROProxy : public TROBaseProxy {
public:
    String ClassName() const override { return u"TROProxy"; }
    /// Takes the remote service's message, channel, service name (as the interface name) and
    /// cloning flag; fails as TROBaseProxy does for a missing message or channel.
    explicit TROProxy(IRORemoteService& aRemoteService);

protected:
    ~TROProxy() override = default;
};

/// Makes a proxy of one class for a remote service.
using TROProxyClass = TROIntf<TROProxy> (*)(IRORemoteService& aRemoteService);

/// Files the class under the interface name, replacing; nothing while no registry exists.
void RegisterProxyClass(const String& anInterfaceName, TROProxyClass aProxyClass);
void UnregisterProxyClass(const String& anInterfaceName);
/// The class filed under the name (any case), or none.
TROProxyClass FindProxyClass(const String& anInterfaceName);
/// Made by InitializeRemotingServer and freed by FinalizeRemotingServer.
void CreateProxyClassRegistry();
void FreeProxyClassRegistry();

} // namespace vgl
