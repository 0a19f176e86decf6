#pragma once
// The UTC clock that session managers and per-client class factories read to stamp and expire
// what they keep. It is UtcNow unless a clock of one's own is set (tests move time with it).

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/rtl/datetime.h"

namespace vgl {

/// Gives the current date-time in UTC.
using TROUtcClock = std::function<TDateTime()>;

/// One settable clock, safe to read on any thread while another sets it.
class TROClockSlot {
public:
    /// The set clock's time, else UtcNow.
    TDateTime Now() const;
    /// An empty clock goes back to UtcNow.
    void Set(TROUtcClock aClock);

private:
    mutable std::mutex fLock;
    TROUtcClock fClock;
};

/// The date-time in whole milliseconds since the date-time origin (rounded to nearest), so that
/// spans are counted without the rounding errors of fractions of a day.
std::int64_t DateTimeToMilliseconds(TDateTime aValue);

} // namespace vgl
