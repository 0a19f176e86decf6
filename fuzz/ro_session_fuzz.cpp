// The session store's readers: a stored session (TROSession::LoadFromStream, whole or values
// only) and the text of a session ID. A session that loads saves, and what it saves loads into
// a session that saves the same bytes; an ID text either reads as a GUID that writes back as the
// same text (letter case aside) or is refused with a project exception, by both readers alike.
// links: vgl_remoting_server
#include "fuzz/fuzz_input.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/server/ro_sessions.h"

using namespace vgl;

namespace {

std::string Saved(const TROSession& session, bool onlyValues) {
    TMemoryStream stream;
    session.SaveToStream(&stream, onlyValues);
    const auto bytes = stream.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

void Session(std::span<const std::uint8_t> bytes, bool onlyValues) {
    TROSession session(GUID_NULL, 0);
    TBytesStream stream(bytes);
    bool loaded = false;
    fuzz::Guarded([&] {
        session.LoadFromStream(&stream, onlyValues);
        loaded = true;
    });
    if (!loaded)
        return;
    const std::string first = Saved(session, onlyValues);
    TROSession again(GUID_NULL, 0);
    TBytesStream written(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()));
    again.LoadFromStream(&written, onlyValues);
    fuzz::Require(Saved(again, onlyValues) == first);
    fuzz::Require(again.GetNames() == session.GetNames());
    fuzz::Require(again.SessionID() == session.SessionID());
    // The roles of a loaded session read whatever the value holds.
    fuzz::Guarded([&] { (void)session.GetRoles(); });
}

void SessionID(const String& text) {
    TGUID tried;
    const bool ok = TryStringToGUID(text, tried);
    bool read = false;
    TGUID guid;
    fuzz::Guarded([&] {
        guid = StringToGUID(text);
        read = true;
    });
    fuzz::Require(ok == read);
    if (!ok)
        return;
    fuzz::Require(guid == tried);
    const String written = GUIDToString(guid);
    fuzz::Require(SameText(written, text));
    fuzz::Require(StringToGUID(written) == guid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.Byte() % 4;
    if (mode < 2)
        Session(in.Rest(), mode == 1);
    else
        SessionID(mode == 2 ? in.RestAsLatin1() : in.RestAsUtf16());
    return 0;
}
