#include "platform/net/http_places.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "platform/net/http_connections.h"
#include "platform/net/http_message.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

/// Connections refused at their accept that are kept at once until their clients have read the
/// 503 and closed (a descriptor each).
constexpr std::size_t kRefusedKept = 1024;

/// Descriptors kept beside the connections' when the limit of open files is high enough: the
/// process's own files, the listening sockets, the threads' epoll sets and wake-ups.
constexpr std::size_t kOtherDescriptors = 64;

/// When the limit of open files is lower, what is kept beside the descriptors open at the start
/// and those of the threads still to come: the files a handler opens in its work.
constexpr std::size_t kWorkDescriptors = 32;

/// The fewest connections the listener serves at once when the limit of open files holds fewer
/// than its settings ask for; with room for fewer it does not start.
constexpr unsigned kFewestConnections = 8;

/// Raises the process's soft limit of open files to `need` when it is lower, as far as the hard
/// limit allows: the listener's connections must not fail for want of descriptors below its caps.
/// Returns the soft limit then.
rlim_t RaiseOpenFiles(rlim_t need) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return need; // unknown: taken to be enough
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need)
        return limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 && getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return need;
    return limit.rlim_cur;
}

/// The descriptors the process has open now.
std::size_t OpenDescriptors() {
    std::size_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++open;
    // The one the listing itself had open.
    return open > 0 ? open - 1 : 0;
}

/// The descriptors the connections of these places may hold at once: the table's records (its
/// places, the spare ones and those closed by the table that a loop has not closed yet) and the
/// refused ones kept.
std::size_t ConnectionDescriptors(const THttpPlaces& places) {
    return THttpConnections::MostRecordsFor(places.Connections, places.PerAddress) + places.RefusedKept;
}

/// Fewer places than asked for: `connections` in all, the cap per address as asked but at most a
/// quarter of them, and as many refused connections kept as places.
THttpPlaces FewerPlaces(const THttpPlaces& asked, unsigned connections) {
    THttpPlaces places;
    places.Connections = connections;
    places.PerAddress = std::clamp(connections / 4, 1u, asked.PerAddress);
    places.RefusedKept = std::min<std::size_t>(asked.RefusedKept, connections);
    return places;
}

} // namespace

unsigned HttpConnectionThreads(unsigned cores) {
    return std::max(2u, cores / 2);
}

std::size_t HttpKeptDescriptors(std::size_t open, unsigned cores) {
    return open + 2 * (HttpConnectionThreads(cores) + 2) + kWorkDescriptors;
}

THttpPlaces HttpPlacesWithin(unsigned connections, unsigned perAddress, std::size_t room) {
    const THttpPlaces asked{connections, perAddress, kRefusedKept};
    for (unsigned fewer = unsigned(std::min<std::size_t>(connections, room)); fewer > 0; --fewer)
        if (const THttpPlaces places = FewerPlaces(asked, fewer); ConnectionDescriptors(places) <= room)
            return places;
    return {};
}

std::size_t HttpFewestPlacesDescriptors(unsigned connections, unsigned perAddress) {
    const THttpPlaces asked{connections, perAddress, kRefusedKept};
    return ConnectionDescriptors(FewerPlaces(asked, std::min(kFewestConnections, connections)));
}

THttpPlaces HttpPlacesWithinOpenFiles(unsigned connections, unsigned perAddress, unsigned cores, String& notice) {
    notice.clear();
    const THttpPlaces asked{connections, perAddress, kRefusedKept};
    const std::size_t need = ConnectionDescriptors(asked) + kOtherDescriptors;
    const rlim_t limit = RaiseOpenFiles(rlim_t(need));
    if (limit >= need)
        return asked;
    const std::size_t kept = HttpKeptDescriptors(OpenDescriptors(), cores);
    const THttpPlaces places = HttpPlacesWithin(connections, perAddress, limit > kept ? std::size_t(limit) - kept : 0);
    if (places.Connections < std::min(kFewestConnections, connections))
        throw EHttpListenerError(
            Format(u"The limit of open files (%d) is too low to serve HTTP: at least %d descriptors are needed "
                   u"(%d for all %d connections)",
                   {int(limit), int(kept + HttpFewestPlacesDescriptors(connections, perAddress)),
                    int(std::max(need, kept + ConnectionDescriptors(asked))), int(asked.Connections)}));
    notice = Format(u"The limit of open files (%d) is below the %d descriptors the HTTP listener needs: it serves %d "
                    u"connections at once (%d from one address) instead of %d (%d)",
                    {int(limit), int(std::max(need, kept + ConnectionDescriptors(asked))), int(places.Connections),
                     int(places.PerAddress), int(asked.Connections), int(asked.PerAddress)});
    return places;
}

} // namespace vgl
