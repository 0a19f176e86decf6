/*
 * Reads a settable clock that falls back to UtcNow, and turns date-times into whole milliseconds.
 */
#include "remoting/server/ro_clock.h"

#include <cmath>

#include "remoting/core/ro_datetime.h"

namespace vgl {

TDateTime TROClockSlot::Now() const {
    TROUtcClock clock;
    {
        std::lock_guard lock(fLock);
        clock = fClock;
    }
    // The clock is copied under the lock and called after the lock is released, so a slow clock
    // does not hold up Set.
    return clock ? clock() : UtcNow();
}

void TROClockSlot::Set(TROUtcClock aClock) {
    std::lock_guard lock(fLock);
    fClock = std::move(aClock);
}

std::int64_t DateTimeToMilliseconds(TDateTime aValue) {
    // A day is 86,400,000 ms, so 1.5 days gives 129,600,000.
    return std::llround(aValue * 86400000.0);
}

} // namespace vgl
