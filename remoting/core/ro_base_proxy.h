#pragma once
// TROBaseProxy: the base of a proxy for one remote interface. It binds a message and a channel,
// made from an address or handed in; a concrete proxy writes a call into the message, dispatches
// it through the channel and reads the results.

#include <memory>

#include "remoting/core/ro_interfaced_object.h"
#include "remoting/core/ro_uri.h"

namespace vgl {

class IROMessage;
class IROTransportChannel;
class TROMessage;
class TROTransportChannel;

class TROBaseProxy : public TROInterfacedObject {
public:
    String ClassName() const override { return u"TROBaseProxy"; }

    /// Keeps both (the channel is not counted); EROException "Message must be assigned." or
    /// "Channel must be assigned." for a missing one. A message with the null client identifier
    /// gets a new one.
    TROBaseProxy(std::shared_ptr<IROMessage> aMessage, IROTransportChannel* aTransportChannel,
                 const String& anInterfaceName = {});
    /// Makes its own message (the one filed for the address) with the namespaces and its own
    /// channel (the one filed for the protocol, given the address), then as above.
    TROBaseProxy(const TROUri& aUri, const String& aDefaultNamespaces = {}, const String& anInterfaceName = {});
    TROBaseProxy(const String& aUrl, const String& aDefaultNamespaces = {}, const String& anInterfaceName = {});

    const std::shared_ptr<IROMessage>& __Message() const { return fMessage; }
    IROTransportChannel* __TransportChannel() const { return fTransportChannel; }
    /// The name set at creation, else the class's default.
    String __InterfaceName() const;
    bool CloneMessage() const { return fCloneMessage; }
    void SetCloneMessage(bool aValue) { fCloneMessage = aValue; }

protected:
    /// Releases the message and frees the channel and message the proxy made.
    ~TROBaseProxy() override;
    /// The interface's own name; empty in the base.
    virtual String GetDefaultInterfaceName() const { return {}; }

private:
    void Bind(std::shared_ptr<IROMessage> aMessage, IROTransportChannel* aTransportChannel);
    void MakeOwn(const TROUri& aUri, const String& aDefaultNamespaces);

    std::shared_ptr<IROMessage> fMessage;
    IROTransportChannel* fTransportChannel = nullptr;
    std::unique_ptr<TROTransportChannel> fOwnChannel;
    std::shared_ptr<TROMessage> fOwnMessage;
    String fInterfaceName;
    bool fCloneMessage = true;
};

} // namespace vgl
