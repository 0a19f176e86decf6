/*
 * Implements the server locator's settings, its display text and copying, and the collection's
 * round-robin search for a usable locator. The host, port and dispatcher fields and the combined
 * address in fTargetUri are kept in step from both sides. SetHost, SetPort and SetHTTPDispatcher
 * each change one part of the address, and SetTargetUri refills the fields from a whole address.
 * OnEnabledChanged fires from SetEnabled, and Assign sets the flag through it.
 */
#include "remoting/core/ro_server_locator.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TROServerLocator) {}
VGL_DEFINE_CLASS(TROServerLocatorCollection) {}

namespace {

// Indexed by the TROProbingOption value, so the order must match the enum; GetDisplayName looks
// each name up by the option's number.
constexpr const char16_t* ProbingOptionNames[] = {u"poProbeWhenEnabled", u"poProbeWhenDisabled",
                                                  u"poEnableIfProbeSucceeded", u"poDisableIfProbeFailed"};

} // namespace

// ---- TROServerLocator ---------------------------------------------------------------------

TROServerLocator::TROServerLocator(TCollection* aCollection) : TCollectionItem(aCollection) {}

bool TROServerLocator::Enabled() const {
    // A locator with an empty host counts as disabled whatever its flag says, so GetNextLocator
    // skips it.
    return fEnabled && !fHost.empty();
}

void TROServerLocator::SetEnabled(bool aValue) {
    // Returning on an unchanged value means OnEnabledChanged fires only on a real change.
    if (aValue == fEnabled)
        return;
    fEnabled = aValue;
    if (OnEnabledChanged)
        OnEnabledChanged(this);
}

void TROServerLocator::SetHost(const String& aValue) {
    fHost = Trim(aValue);
    if (fHost.find(u"://") != String::npos)
        fTargetUri.SetURI(fHost);
    else
        fTargetUri.SetHost(fHost);
}

void TROServerLocator::SetPort(std::int32_t aValue) {
    // Zero is accepted; GetDisplayName then leaves out the ":port" part.
    if (aValue < 0)
        return;
    fPort = aValue;
    fTargetUri.SetPort(aValue);
}

void TROServerLocator::SetHTTPDispatcher(const String& aValue) {
    fHTTPDispatcher = Trim(aValue);
    fTargetUri.SetPath(fHTTPDispatcher);
}

void TROServerLocator::SetTargetUri(const TROUri& aValue) {
    fTargetUri.Assign(aValue);
    // With a protocol the whole address text becomes Host, and fPort and fHTTPDispatcher keep
    // their previous values.
    if (!fTargetUri.Protocol().empty()) {
        fHost = fTargetUri.URI();
    } else {
        fHost = fTargetUri.Host();
        fPort = fTargetUri.Port();
        fHTTPDispatcher = fTargetUri.Path();
    }
}

void TROServerLocator::SetTargetUrl(const String& aValue) {
    TROUri uri(aValue);
    SetTargetUri(uri);
}

String TROServerLocator::GetDisplayName() const {
    // Host "srv", port 8099, enabled, LBS, DisableOnFailure and only poProbeWhenEnabled give
    // "srv:8099 LBS, Disable On Failure, poProbeWhenEnabled"; with no options the text ends in ",
    // ".
    String text = fHost.empty() ? String(u"!!Empty!!") : fHost;
    if (fPort > 0)
        text += u":" + IntToStr(fPort);
    if (!Enabled())
        text = u"(Disabled) " + text;
    text += fLoadBalancingServer ? u" LBS" : u" non-LBS";
    text += fDisableOnFailure ? u", Disable On Failure" : u",";
    String options;
    // 4 is the number of TROProbingOption values and of entries in ProbingOptionNames.
    for (int i = 0; i < 4; ++i) {
        if (!fProbingOptions.Contains(TROProbingOption(i)))
            continue;
        if (!options.empty())
            options += u",";
        options += ProbingOptionNames[i];
    }
    return text + u", " + options;
}

void TROServerLocator::Assign(const TPersistent* aSource) {
    const auto* source = dynamic_cast<const TROServerLocator*>(aSource);
    if (!source) {
        TCollectionItem::Assign(aSource);
        return;
    }
    // The fields are copied directly rather than through their setters, so nothing is trimmed or
    // parsed again; the address is copied as it stands.
    fName = source->fName;
    fHost = source->fHost;
    fPort = source->fPort;
    fHTTPDispatcher = source->fHTTPDispatcher;
    fDisableOnFailure = source->fDisableOnFailure;
    fLoadBalancingServer = source->fLoadBalancingServer;
    fProbingOptions = source->fProbingOptions;
    fTargetUri.Assign(source->fTargetUri);
    // The flag goes last and through SetEnabled, so this locator's own OnEnabledChanged fires when
    // the copied flag differs; the handler itself is not copied.
    SetEnabled(source->fEnabled);
}

// ---- TROServerLocatorCollection -----------------------------------------------------------

TROServerLocatorCollection::TROServerLocatorCollection(TPersistent* aOwner)
    : TOwnedCollection(aOwner, &TROServerLocator::StaticClassInfo()) {}

int TROServerLocatorCollection::GetNextLocator(int aCurrentIndex, bool aLoadBalancingServersOnly,
                                               int aStopIndex) const {
    const int count = Count();
    if (count == 0)
        return -1;
    // With 3 locators, a current index of 2 starts at 0, and -1 also starts at 0.
    const int start = aCurrentIndex < 0 ? 0 : (aCurrentIndex + 1) % count;
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        const TROServerLocator* locator = Items(index);
        // The stop index is tested after the candidate check, so aStopIndex itself can be
        // returned: 3 locators, current 1 and stop 1 visit 2, 0, then 1.
        if (locator->Enabled() && (!aLoadBalancingServersOnly || locator->LoadBalancingServer()))
            return index;
        if (index == aStopIndex)
            return -1;
    }
    return -1;
}

int TROServerLocatorCollection::IndexOf(const TROServerLocator* aLocator) const {
    // Matches by pointer identity, not by equal settings.
    for (int i = 0; i < Count(); ++i)
        if (Items(i) == aLocator)
            return i;
    return -1;
}

void TROServerLocatorCollection::EnableAll() {
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetEnabled(true);
}

void TROServerLocatorCollection::DisableAll() {
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetEnabled(false);
}

} // namespace vgl
