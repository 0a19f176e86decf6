/*
 * Keeps a process-wide map from upper-cased programmatic identifiers to factories, guarded by a
 * shared mutex: registration and removal take it exclusively, look-ups take it shared.
 * CreateOleObject wraps what a found factory makes in a dispatch Variant; AutomationErrorText maps
 * result codes to text.
 */
#include "platform/rtl/automation.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

struct TAutomationRegistry {
    std::shared_mutex Lock;
    std::unordered_map<String, TAutomationFactory> Factories; // by upper-cased identifier
};

TAutomationRegistry& Registry() {
    // Never destroyed, so registrations and look-ups made from other static destructors still find
    // it.
    static TAutomationRegistry* const registry = new TAutomationRegistry(); // lives to the end
    return *registry;
}

// ASCII case folding only: "Foo.Bar" and "FOO.BAR" share a key.
String Key(const String& progId) {
    String key = progId;
    for (Char& c : key)
        c = AsciiUpperChar(c);
    return key;
}

} // namespace

void RegisterAutomationClass(const String& progId, TAutomationFactory factory) {
    if (progId.empty())
        throw EArgumentException(u"An automation class needs a programmatic identifier");
    if (!factory)
        throw EArgumentException(u"The automation class '%s' needs a factory", {progId});
    TAutomationRegistry& registry = Registry();
    std::unique_lock guard(registry.Lock);
    // Assignment replaces an earlier factory of the same key.
    registry.Factories[Key(progId)] = std::move(factory);
}

void UnregisterAutomationClass(const String& progId) {
    TAutomationRegistry& registry = Registry();
    std::unique_lock guard(registry.Lock);
    registry.Factories.erase(Key(progId));
}

Variant CreateOleObject(const String& progId) {
    TAutomationFactory factory;
    {
        TAutomationRegistry& registry = Registry();
        std::shared_lock guard(registry.Lock);
        const auto it = registry.Factories.find(Key(progId));
        if (it != registry.Factories.end())
            factory = it->second;
    }
    // The factory was copied and is called after the lock is released, so it may itself register
    // or unregister classes without deadlocking.
    if (!factory)
        throw EOleSysError(u"Cannot create automation object '%s': no automation class of that name is registered",
                           {progId});
    std::shared_ptr<IDispatch> object = factory();
    if (!object)
        throw EOleSysError(u"The automation class '%s' made no object", {progId});
    return Variant(std::move(object));
}

String AutomationErrorText(HRESULT code) {
    switch (code) {
    case S_OK:
        return u"The operation completed successfully.";
    case DISP_E_MEMBERNOTFOUND:
        return u"Member not found.";
    case DISP_E_UNKNOWNNAME:
        return u"Unknown name.";
    case DISP_E_EXCEPTION:
        return u"Exception occurred.";
    case DISP_E_BADPARAMCOUNT:
        return u"Invalid number of parameters.";
    default: {
        char hex[16];
        // Formats the code as an unsigned 32-bit value, so 0x1234 gives "Unknown error 00001234".
        std::snprintf(hex, sizeof hex, "%08X", static_cast<std::uint32_t>(code));
        return u"Unknown error " + Utf8ToString(hex);
    }
    }
}

} // namespace vgl
