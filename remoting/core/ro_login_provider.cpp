/*
 * Keeps a login provider and a transport channel pointing at each other. SetChannel updates both
 * ends and their free notifications, and Notification drops the pointer when the channel is
 * destroyed. Login and Logout only validate the setup here.
 */
#include "remoting/core/ro_login_provider.h"

#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_transport_channel.h"

namespace vgl {

VGL_DEFINE_CLASS(TROCustomLoginProvider) {}

namespace {

constexpr const char16_t* SNamedError = u"%s.%s";
constexpr const char16_t* SChannelMustBeAssigned = u"Channel must be assigned.";
constexpr const char16_t* SServiceNameMustBeSpecified = u"ServiceName must be specified.";

} // namespace

TROCustomLoginProvider::TROCustomLoginProvider(TComponent* aOwner) : TROComponent(aOwner) {}

TROCustomLoginProvider::~TROCustomLoginProvider() {
    SetChannel(nullptr);
}

void TROCustomLoginProvider::SetChannel(TROTransportChannel* aChannel) {
    if (aChannel == fChannel)
        return;
    if (TROTransportChannel* previous = fChannel) {
        // The field is cleared before the channel is told, so calls back into this provider see no
        // channel.
        fChannel = nullptr;
        if (previous->fLoginProvider == this)
            previous->SetLoginProviderLink(nullptr);
        RemoveFreeNotification(previous);
    }
    fChannel = aChannel;
    if (aChannel) {
        FreeNotification(aChannel);
        // A channel has one provider: a provider already attached to it is detached before this
        // one takes over the link.
        if (TROCustomLoginProvider* other = aChannel->fLoginProvider; other && other != this)
            other->SetChannel(nullptr);
        aChannel->SetLoginProviderLink(this);
    }
}

bool TROCustomLoginProvider::Login() {
    // The base returns false after the check. Logout skips the service-name check.
    CheckProperties(true);
    return false;
}

void TROCustomLoginProvider::Logout() {
    CheckProperties(false);
}

void TROCustomLoginProvider::CheckProperties(bool aCheckServiceName) {
    if (!fChannel)
        throw EROException(SNamedError, {Name(), String(SChannelMustBeAssigned)});
    fChannel->CheckProperties();
    if (aCheckServiceName && fServiceName.empty())
        throw EROException(SNamedError, {Name(), String(SServiceNameMustBeSpecified)});
}

void TROCustomLoginProvider::Notification(TComponent* AComponent, TOperation Operation) {
    TROComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fChannel)
        fChannel = nullptr;
}

} // namespace vgl
