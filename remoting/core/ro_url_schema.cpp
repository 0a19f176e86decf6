/*
 * Keeps two case-insensitive maps, one from address path to message class and one from protocol to
 * channel class, plus a default message class, all behind one mutex. The ForUri methods look a
 * class up under that lock, then create the instance outside it. A second mutex guards the
 * process-wide instance made by CreateUrlSchemaParser and dropped by FreeUrlSchemaParser.
 */
#include "remoting/core/ro_url_schema.h"

#include <atomic>
#include <memory>

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_transport_channel.h"
#include "remoting/core/ro_uri.h"

namespace vgl {

namespace {

// Keys are stored upper-cased so that Lookup matches any case. A null class erases the entry
// instead of storing null.
void File(std::map<String, TClass>& map, StringView key, TClass cls) {
    if (cls)
        map[UpperCase(key)] = cls;
    else
        map.erase(UpperCase(key));
}

TClass Lookup(const std::map<String, TClass>& map, StringView key) {
    auto it = map.find(UpperCase(key));
    return it == map.end() ? nullptr : it->second;
}

// Returns null when no class is given or the created object is not a T. In that case made still
// owns the object and destroys it on return; ownership moves only after the cast succeeds.
template <class T> std::unique_ptr<T> MakeOf(TClass cls) {
    if (!cls)
        return nullptr;
    std::unique_ptr<TObject> made = cls->Create();
    auto* object = dynamic_cast<T*>(made.get());
    if (!object)
        return nullptr;
    made.release();
    return std::unique_ptr<T>(object);
}

std::mutex InstanceLock;
std::unique_ptr<TROUrlSchemaParser> Instance;

} // namespace

void TROUrlSchemaParser::SetMessageHandler(StringView aKey, TClass aMessageClass) {
    std::lock_guard lock(fLock);
    File(fMessageHandlers, aKey, aMessageClass);
}

TClass TROUrlSchemaParser::MessageHandler(StringView aKey) const {
    std::lock_guard lock(fLock);
    return Lookup(fMessageHandlers, aKey);
}

void TROUrlSchemaParser::SetProtocolHandler(StringView aProtocol, TClass aChannelClass) {
    std::lock_guard lock(fLock);
    File(fProtocolHandlers, aProtocol, aChannelClass);
}

TClass TROUrlSchemaParser::ProtocolHandler(StringView aProtocol) const {
    std::lock_guard lock(fLock);
    return Lookup(fProtocolHandlers, aProtocol);
}

TClass TROUrlSchemaParser::DefaultMessageHandler() const {
    std::lock_guard lock(fLock);
    return fDefaultMessage;
}

void TROUrlSchemaParser::SetDefaultMessageHandler(TClass aMessageClass) {
    std::lock_guard lock(fLock);
    fDefaultMessage = aMessageClass;
}

std::unique_ptr<TROMessage> TROUrlSchemaParser::MessageForUri(const TROUri& aUri) const {
    return MakeOf<TROMessage>(MessageHandler(aUri.Path()));
}

std::unique_ptr<TROTransportChannel> TROUrlSchemaParser::ChannelForUri(const TROUri& aUri) const {
    std::unique_ptr<TROTransportChannel> channel = MakeOf<TROTransportChannel>(ProtocolHandler(aUri.Protocol()));
    if (channel)
        channel->TargetUri().Assign(aUri);
    return channel;
}

std::unique_ptr<TROMessage> TROUrlSchemaParser::DefaultMessage() const {
    return MakeOf<TROMessage>(DefaultMessageHandler());
}

TROUrlSchemaParser* UrlSchemaParser() {
    std::lock_guard lock(InstanceLock);
    return Instance.get();
}

void CreateUrlSchemaParser() {
    std::lock_guard lock(InstanceLock);
    if (!Instance)
        Instance = std::make_unique<TROUrlSchemaParser>();
}

void FreeUrlSchemaParser() {
    std::lock_guard lock(InstanceLock);
    Instance.reset();
}

} // namespace vgl
