#pragma once
// The places of the HTTP listener's connections (used by platform/net only), sized to the
// process's limit of open files: every connection holds a descriptor, so the limit is raised as far
// as the hard limit allows, and below what the caps need the places are fewer, so that the table
// of connections, which makes room when it is full, is full before the descriptors run out.

#include <cstddef>

#include "platform/rtl/ustring.h"

namespace vgl {

/// The places of the listener's connections (see http_connections.h).
struct THttpPlaces {
    unsigned Connections = 0;
    unsigned PerAddress = 0;
    /// Connections refused at their accept kept at once until their clients have read the 503
    /// and closed.
    std::size_t RefusedKept = 0;
};

/// The places for `connections` in all and `perAddress` from one address, with `threads` threads
/// still to start that each hold an epoll set and a wake-up: all of them when the limit of open
/// files is or can be raised high enough (`notice` empty), else as many as fit, at most a quarter
/// of them from one address, with a line for the operator in `notice`. Raises EHttpListenerError,
/// naming the limit, when fewer than 8 fit.
THttpPlaces HttpPlacesWithinOpenFiles(unsigned connections, unsigned perAddress, unsigned threads, String& notice);

} // namespace vgl
