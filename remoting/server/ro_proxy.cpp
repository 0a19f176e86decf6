/*
 * Keeps a process-wide map from upper-cased interface name to proxy factory behind one mutex, and
 * builds TROProxy from a remote service's message, channel, name and clone flag.
 */
#include "remoting/server/ro_proxy.h"

#include <map>
#include <mutex>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_message.h"

namespace vgl {

namespace {

// Classes stays null until CreateProxyClassRegistry and again after FreeProxyClassRegistry; every
// function checks it under Lock, so outside that window registering and unregistering do nothing
// and finding returns null.
struct ProxyClassRegistry {
    std::mutex Lock;
    std::unique_ptr<std::map<String, TROProxyClass>> Classes;
};

ProxyClassRegistry& Registry() {
    // A function-local static, built on first use with thread-safe initialization.
    static ProxyClassRegistry registry;
    return registry;
}

} // namespace

TROProxy::TROProxy(IRORemoteService& aRemoteService)
    : TROBaseProxy(aRemoteService.GetMessage(), aRemoteService.GetTransportChannel(), aRemoteService.GetServiceName()) {
    SetCloneMessage(aRemoteService.GetCloneMessage());
}

void RegisterProxyClass(const String& anInterfaceName, TROProxyClass aProxyClass) {
    ProxyClassRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    // A null factory is not filed, so an earlier entry under that name stays.
    if (registry.Classes && aProxyClass)
        (*registry.Classes)[UpperCase(anInterfaceName)] = aProxyClass;
}

void UnregisterProxyClass(const String& anInterfaceName) {
    ProxyClassRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    if (registry.Classes)
        registry.Classes->erase(UpperCase(anInterfaceName));
}

TROProxyClass FindProxyClass(const String& anInterfaceName) {
    ProxyClassRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    if (!registry.Classes)
        return nullptr;
    auto it = registry.Classes->find(UpperCase(anInterfaceName));
    return it == registry.Classes->end() ? nullptr : it->second;
}

void CreateProxyClassRegistry() {
    ProxyClassRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    if (!registry.Classes)
        registry.Classes = std::make_unique<std::map<String, TROProxyClass>>();
}

void FreeProxyClassRegistry() {
    ProxyClassRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    registry.Classes.reset();
}

} // namespace vgl
