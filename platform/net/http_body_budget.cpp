/*
 * Caps the body bytes held for requests, both in total and per address, with one mutex over the
 * total and the per-address map. Take and Give must be paired by address, and an address whose
 * count falls to zero drops from the map.
 */
#include "platform/net/http_body_budget.h"

#include <algorithm>

namespace vgl {

THttpBodyBudget::THttpBodyBudget(std::size_t total, std::size_t perAddress) : FTotal(total), FPerAddress(perAddress) {}

bool THttpBodyBudget::Take(const std::string& address, std::size_t bytes) {
    std::lock_guard guard(FLock);
    std::size_t& own = FByAddress[address];
    // The limits are checked by subtraction rather than bytes + held, so the sum cannot overflow.
    // For example, with a total of 100 and 90 held, a take of 20 exceeds 10 and is refused.
    if (bytes > FTotal - FHeld || bytes > FPerAddress - own) {
        // operator[] created the entry, so a refused first take removes it again.
        if (own == 0)
            FByAddress.erase(address);
        return false;
    }
    own += bytes;
    FHeld += bytes;
    return true;
}

bool THttpBodyBudget::FitsTheAddress(const std::string& address, std::size_t bytes) {
    std::lock_guard guard(FLock);
    const auto found = FByAddress.find(address);
    const std::size_t own = found != FByAddress.end() ? found->second : 0;
    // What other addresses hold is ignored.
    return bytes <= FTotal && bytes <= FPerAddress - own;
}

void THttpBodyBudget::Give(const std::string& address, std::size_t bytes) {
    if (bytes == 0)
        return;
    std::lock_guard guard(FLock);
    const auto found = FByAddress.find(address);
    if (found == FByAddress.end())
        return;
    // Giving back more than was taken is clamped to what the address holds.
    const std::size_t given = std::min(bytes, found->second);
    found->second -= given;
    FHeld -= given;
    if (found->second == 0)
        FByAddress.erase(found);
}

std::size_t THttpBodyBudget::Held() {
    std::lock_guard guard(FLock);
    return FHeld;
}

} // namespace vgl
