#pragma once
// The servers a client channel may send to: TROServerLocator names one (host, port, dispatcher
// path or a whole address) with its load-balancing, failover and probing settings, and
// TROServerLocatorCollection holds them for the channel.

#include <cstdint>
#include <functional>

#include "platform/rtl/collection.h"
#include "platform/rtl/reflection_tags.h"
#include "remoting/core/ro_uri.h"

namespace vgl {

enum TROProbingOption { poProbeWhenEnabled, poProbeWhenDisabled, poEnableIfProbeSucceeded, poDisableIfProbeFailed };
using TROProbingOptions = TSet<TROProbingOption>;
inline constexpr TROProbingOptions AllProbingOptions{poProbeWhenEnabled, poProbeWhenDisabled, poEnableIfProbeSucceeded,
                                                     poDisableIfProbeFailed};

class TROServerLocator;
using TROServerLocatorEvent = std::function<void(TROServerLocator* Sender)>;

class TROServerLocator : public TCollectionItem {
    VGL_CLASS(TROServerLocator, TCollectionItem)
    explicit TROServerLocator(TCollection* aCollection);

    const String& Name() const { return fName; }
    void SetName(const String& aValue) { fName = aValue; }
    /// True only when the flag is set and Host is not empty.
    bool Enabled() const;
    /// Fires OnEnabledChanged when the flag changes.
    void SetEnabled(bool aValue);
    const String& Host() const { return fHost; }
    /// Trimmed; a value holding "://" is parsed as a whole address into TargetUri, any other
    /// sets only the address's host.
    void SetHost(const String& aValue);
    std::int32_t Port() const { return fPort; }
    /// Negative values are ignored.
    void SetPort(std::int32_t aValue);
    const String& HTTPDispatcher() const { return fHTTPDispatcher; }
    /// Trimmed; becomes the address's path.
    void SetHTTPDispatcher(const String& aValue);
    bool DisableOnFailure() const { return fDisableOnFailure; }
    void SetDisableOnFailure(bool aValue) { fDisableOnFailure = aValue; }
    bool LoadBalancingServer() const { return fLoadBalancingServer; }
    void SetLoadBalancingServer(bool aValue) { fLoadBalancingServer = aValue; }
    TROProbingOptions ProbingOptions() const { return fProbingOptions; }
    void SetProbingOptions(TROProbingOptions aValue) { fProbingOptions = aValue; }
    const TROUri& TargetUri() const { return fTargetUri; }
    /// Copies the address and takes Host from it: its whole text when it has a protocol, else
    /// its host, port and path.
    void SetTargetUri(const TROUri& aValue);
    String TargetUrl() const { return fTargetUri.URI(); }
    /// Parses the text into an address and sets it as SetTargetUri does.
    void SetTargetUrl(const String& aValue);

    /// "<host or !!Empty!!>[:<port>]", "(Disabled) " in front when not enabled, then " LBS" or
    /// " non-LBS", ", Disable On Failure" or ",", and ", " with the probing options' names.
    String GetDisplayName() const override;
    /// From another locator: every setting and the address.
    void Assign(const TPersistent* aSource) override;

    TROServerLocatorEvent OnEnabledChanged;

private:
    String fName;
    bool fEnabled = true;
    String fHost;
    std::int32_t fPort = 0;
    String fHTTPDispatcher;
    bool fDisableOnFailure = true;
    bool fLoadBalancingServer = true;
    TROProbingOptions fProbingOptions = AllProbingOptions;
    TROUri fTargetUri;
};

class TROServerLocatorCollection : public TOwnedCollection {
    VGL_CLASS(TROServerLocatorCollection, TOwnedCollection)
    explicit TROServerLocatorCollection(TPersistent* aOwner);

    TROServerLocator* Items(int aIndex) const { return static_cast<TROServerLocator*>(TCollection::Items(aIndex)); }
    TROServerLocator* Add() { return static_cast<TROServerLocator*>(TCollection::Add()); }
    /// The index of the first enabled locator (and, when aLoadBalancingServersOnly, one marked
    /// LoadBalancingServer) after aCurrentIndex, wrapping from the last to the first; the walk
    /// ends without one on reaching aStopIndex and visits every locator once at most. -1 for
    /// none.
    int GetNextLocator(int aCurrentIndex, bool aLoadBalancingServersOnly, int aStopIndex) const;
    /// The position of the locator in this collection, -1 when it is not one of its own.
    int IndexOf(const TROServerLocator* aLocator) const;
    void EnableAll();
    void DisableAll();
};

} // namespace vgl
