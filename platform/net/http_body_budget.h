#pragma once
// The HTTP listener's budget of body bytes held for requests that are not in work (used by
// platform/net only): bodies on their way and complete requests waiting in line for a place.
// A request takes a place in work only once its body is complete, so a client that trickles its
// bodies holds connections, never places; what it holds in memory meanwhile is bounded here, in
// all and per address, so that one address cannot take what other callers need.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vgl {

class THttpBodyBudget {
public:
    /// `total`: the bytes held in all; `perAddress`: the bytes one address may hold.
    THttpBodyBudget(std::size_t total, std::size_t perAddress);
    THttpBodyBudget(const THttpBodyBudget&) = delete;
    THttpBodyBudget& operator=(const THttpBodyBudget&) = delete;

    /// Takes `bytes` for the address; false (taking nothing) when that would pass either bound.
    bool Take(const std::string& address, std::size_t bytes);
    /// True when `bytes` could be taken for the address once enough of what others hold is
    /// given back: within its share, the address holding no more than the rest of it.
    bool FitsTheAddress(const std::string& address, std::size_t bytes);
    /// True when `bytes` could be taken at all: within the whole and within one address's share.
    bool CanHold(std::size_t bytes) const { return bytes <= FTotal && bytes <= FPerAddress; }
    /// Gives back bytes the address took.
    void Give(const std::string& address, std::size_t bytes);
    /// The bytes held in all.
    std::size_t Held();

private:
    const std::size_t FTotal;
    const std::size_t FPerAddress;
    std::mutex FLock;
    std::size_t FHeld = 0;
    std::unordered_map<std::string, std::size_t> FByAddress;
};

} // namespace vgl
