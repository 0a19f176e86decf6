#pragma once
// TROSocketOptions: what the socket servers (HTTP and length-prefixed TCP) publish alike about
// their socket: the port, the IP versions bound, keep-alive and Nagle's switch. They take effect at
// the next activation.

#include <cstdint>
#include <memory>

#include "remoting/core/ro_exceptions.h"

namespace vgl {

struct TROSocketOptions {
    int Port = 0;
    bool KeepAlive = false;
    bool DisableNagle = false;
    bool BindV4 = true;
    bool BindV6 = false;

    /// Raises EROException "Invalid port %d" for a value outside 0..65535 (the port stays).
    void SetPort(int value) {
        if (value < 0 || value > 65535)
            throw EROException(u"Invalid port %d", {value});
        Port = value;
    }

    /// The port set; while `listener` is active with port 0, the port it bound.
    template <class Listener> int ListeningPort(const std::unique_ptr<Listener>& listener) const {
        if (Port == 0 && listener && listener->Active())
            return listener->Port();
        return Port;
    }

    /// The port, the IP versions and Nagle's switch into a listener's settings. Keep-alive is
    /// left to the server: only the HTTP listener keeps connections itself.
    template <class Settings> void ApplyTo(Settings& settings) const {
        settings.Port = std::uint16_t(Port);
        settings.BindV4 = BindV4;
        settings.BindV6 = BindV6;
        settings.DisableNagle = DisableNagle;
    }
};

} // namespace vgl
