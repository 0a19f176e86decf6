/*
 * Binds a proxy to a message and a transport channel, either passed in or created from an address.
 * Every constructor ends in Bind, which rejects a missing message or channel and gives the message
 * a client identifier if it has none. The address constructors first create both objects, and own
 * them, through MakeOwn.
 */
#include "remoting/core/ro_base_proxy.h"

#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_transport_channel.h"
#include "remoting/core/ro_utils.h"

namespace vgl {

namespace {

constexpr const char16_t* SMessageMustBeAssigned = u"Message must be assigned.";
constexpr const char16_t* SChannelMustBeAssigned = u"Channel must be assigned.";

} // namespace

TROBaseProxy::TROBaseProxy(std::shared_ptr<IROMessage> aMessage, IROTransportChannel* aTransportChannel,
                           const String& anInterfaceName)
    : fInterfaceName(anInterfaceName) {
    Bind(std::move(aMessage), aTransportChannel);
}

TROBaseProxy::TROBaseProxy(const TROUri& aUri, const String& aDefaultNamespaces, const String& anInterfaceName)
    : fInterfaceName(anInterfaceName) {
    MakeOwn(aUri, aDefaultNamespaces);
}

TROBaseProxy::TROBaseProxy(const String& aUrl, const String& aDefaultNamespaces, const String& anInterfaceName)
    : fInterfaceName(anInterfaceName) {
    TROUri uri(aUrl);
    MakeOwn(uri, aDefaultNamespaces);
}

// The message is released before the owned channel is destroyed. fMessage and fOwnMessage may hold
// the same object.
TROBaseProxy::~TROBaseProxy() {
    fMessage.reset();
    fOwnMessage.reset();
    fOwnChannel.reset();
}

void TROBaseProxy::MakeOwn(const TROUri& aUri, const String& aDefaultNamespaces) {
    // With no message filed for the address, fOwnMessage stays empty, and Bind throws "Message
    // must be assigned." before it checks the channel.
    if (std::unique_ptr<TROMessage> message = TROMessage::MessageMatchingTargetUri(aUri)) {
        message->SetDefaultNamespaces(aDefaultNamespaces);
        fOwnMessage = std::shared_ptr<TROMessage>(std::move(message));
    }
    fOwnChannel = TROTransportChannel::ChannelMatchingTargetUri(aUri);
    Bind(fOwnMessage, fOwnChannel.get());
}

void TROBaseProxy::Bind(std::shared_ptr<IROMessage> aMessage, IROTransportChannel* aTransportChannel) {
    if (!aMessage)
        throw EROException(SMessageMustBeAssigned);
    if (!aTransportChannel)
        throw EROException(SChannelMustBeAssigned);
    fMessage = std::move(aMessage);
    // A message that already has an identifier keeps it.
    if (fMessage->GetClientID() == GUID_NULL)
        fMessage->SetClientID(NewGuid());
    fTransportChannel = aTransportChannel;
}

String TROBaseProxy::__InterfaceName() const {
    return fInterfaceName.empty() ? GetDefaultInterfaceName() : fInterfaceName;
}

} // namespace vgl
