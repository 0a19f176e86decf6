#pragma once
// TROCustomLoginProvider: logs a channel in when the server answers that it knows no session
// for the call's client identifier. The channel and the provider point at each other.

#include "platform/rtl/guid.h"
#include "remoting/core/ro_component.h"

namespace vgl {

class TROTransportChannel;

class TROCustomLoginProvider : public TROComponent {
    VGL_CLASS(TROCustomLoginProvider, TROComponent)
    explicit TROCustomLoginProvider(TComponent* aOwner);
    /// Detaches the channel.
    ~TROCustomLoginProvider() override;

    TROTransportChannel* Channel() const { return fChannel; }
    /// Links both ways (the channel's login provider becomes this one; the previous channel is
    /// detached), each hearing of the other's end.
    void SetChannel(TROTransportChannel* aChannel);
    const String& ServiceName() const { return fServiceName; }
    void SetServiceName(const String& aValue) { fServiceName = aValue; }
    const String& AdditionalParameters() const { return fAdditionalParameters; }
    void SetAdditionalParameters(const String& aValue) { fAdditionalParameters = aValue; }

    /// Receives the client identifier of the call that needs a login (the null one when the
    /// message has none).
    virtual void SetClientID(const TGUID& aClientID) = 0;
    /// Checks the properties (with the service name); false in the base.
    virtual bool Login();
    /// Checks the properties.
    virtual void Logout();
    /// "<name>.Channel must be assigned." without a channel; the channel's CheckProperties;
    /// with aCheckServiceName "<name>.ServiceName must be specified." for an empty ServiceName.
    virtual void CheckProperties(bool aCheckServiceName);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TROTransportChannel;
    TROTransportChannel* fChannel = nullptr;
    String fServiceName;
    String fAdditionalParameters;
};

} // namespace vgl
