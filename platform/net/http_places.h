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

/// The threads that read requests and send answers (some 860 KB for a label) for all
/// connections on a machine of `cores` cores: half of them, at least two. They wait on the network
/// most of the time; with a quarter of the cores, on a machine shared with other work, the answers
/// went out more slowly and held their places in work longer.
unsigned HttpConnectionThreads(unsigned cores);

/// The descriptors kept beside the connections' when the limit of open files is too low for all of
/// them: the `open` ones at the start, an epoll set and a wake-up for each thread still to start
/// on `cores` cores (HttpConnectionThreads, and two for the refusals), and the files a handler
/// opens in its work.
std::size_t HttpKeptDescriptors(std::size_t open, unsigned cores);

/// The most places that `room` descriptors hold, of `connections` in all and `perAddress` from one
/// address asked for: fewer connections, at most a quarter of them from one address, and as many
/// refused ones kept as places; none (Connections 0) when even one does not fit.
THttpPlaces HttpPlacesWithin(unsigned connections, unsigned perAddress, std::size_t room);

/// The descriptors that the fewest places the listener starts with hold (8, or `connections` when
/// fewer): a limit of open files below these and the kept ones stops the start.
std::size_t HttpFewestPlacesDescriptors(unsigned connections, unsigned perAddress);

/// The places for `connections` in all and `perAddress` from one address on `cores` cores: all of
/// them when the limit of open files is or can be raised high enough (`notice` empty), else
/// HttpPlacesWithin what the limit holds beside HttpKeptDescriptors, with a line for the operator
/// in `notice`. Raises EHttpListenerError, naming the limit, when fewer than 8 fit.
THttpPlaces HttpPlacesWithinOpenFiles(unsigned connections, unsigned perAddress, unsigned cores, String& notice);

} // namespace vgl
