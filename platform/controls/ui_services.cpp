/*
 * Keeps four process-wide service slots (clock, screen, help system and address opener), each a
 * function-local static that is built on first use and read or swapped through a Get/Set pair. The
 * clock and the screen fall back to a default object when none is installed, while help and
 * address opening have no default, so callers get null or false. TScreen tidies its monitor list
 * when it is built, so the list is never empty and exactly one monitor is marked primary.
 */
#include "platform/controls/ui_services.h"

#include <algorithm>
#include <chrono>

#include "platform/controls/service_slot.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

using controls_detail::TServiceSlot;

namespace {

// A function-local static is built on the first call, so no slot depends on the order in which
// globals are set up.
TServiceSlot<const TUIClock>& ClockSlot() {
    static TServiceSlot<const TUIClock> slot;
    return slot;
}
TServiceSlot<const TScreen>& ScreenSlot() {
    static TServiceSlot<const TScreen> slot;
    return slot;
}
TServiceSlot<THelpSystem>& HelpSlot() {
    static TServiceSlot<THelpSystem> slot;
    return slot;
}

TServiceSlot<TURLOpener>& URLOpenerSlot() {
    static TServiceSlot<TURLOpener> slot;
    return slot;
}

} // namespace

std::uint32_t TUIClock::TickCount() const {
    using namespace std::chrono;
    // The cast to 32 bits wraps the count about every 49.7 days (2^32 ms).
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::shared_ptr<const TUIClock> UIClock() {
    // This default is built once and shared; it is used whenever the slot is empty, including
    // after SetUIClock(nullptr).
    static const auto standard = std::make_shared<const TUIClock>();
    auto installed = ClockSlot().Get();
    return installed ? installed : standard;
}

std::shared_ptr<const TUIClock> SetUIClock(std::shared_ptr<const TUIClock> clock) {
    return ClockSlot().Set(std::move(clock));
}

TScreen::TScreen(TScreenMetrics metrics, std::vector<TMonitor> monitors)
    : FMetrics(metrics), FMonitors(std::move(monitors)) {
    // With no monitors given, one monitor is added whose bounds and work area both cover Width ×
    // Height from (0, 0).
    if (FMonitors.empty()) {
        const TRect whole = Rect(0, 0, FMetrics.Width, FMetrics.Height);
        FMonitors.push_back(TMonitor{whole, whole, true});
    }
    const auto primary = std::find_if(FMonitors.begin(), FMonitors.end(), [](const TMonitor& m) { return m.Primary; });
    // The primary is the first monitor marked Primary, or index 0 if none is marked; the loop
    // below clears every other mark, so {false, true, true} becomes {false, true, false}.
    FPrimary = primary == FMonitors.end() ? 0 : std::size_t(primary - FMonitors.begin());
    for (std::size_t i = 0; i < FMonitors.size(); ++i)
        FMonitors[i].Primary = i == FPrimary;
}

const TMonitor& TScreen::Monitors(int index) const {
    if (index < 0 || index >= MonitorCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FMonitors[std::size_t(index)];
}

const TMonitor* TScreen::MonitorFromPoint(TPoint point) const {
    for (const TMonitor& monitor : FMonitors) {
        const TRect& r = monitor.BoundsRect;
        // Right and Bottom are excluded, so a point on the shared edge of two side-by-side
        // monitors belongs to the right-hand one.
        if (point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom)
            return &monitor;
    }
    return nullptr;
}

const TMonitor* TScreen::MonitorFromRect(const TRect& rect) const {
    const TMonitor* best = nullptr;
    long long bestArea = 0;
    for (const TMonitor& monitor : FMonitors) {
        const TRect& r = monitor.BoundsRect;
        const long long w = std::min(r.Right, rect.Right) - std::max(r.Left, rect.Left);
        const long long h = std::min(r.Bottom, rect.Bottom) - std::max(r.Top, rect.Top);
        // The strict > keeps the first of equal overlaps; for a rect lying 60 px on monitor A and
        // 40 px on B, A is returned.
        if (w > 0 && h > 0 && w * h > bestArea) {
            best = &monitor;
            bestArea = w * h;
        }
    }
    return best;
}

std::vector<String> TScreen::Fonts() const {
    std::vector<String> names = RegisteredFontFamilies();
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<const TScreen> Screen() {
    static const auto standard = std::make_shared<const TScreen>();
    auto installed = ScreenSlot().Get();
    return installed ? installed : standard;
}

std::shared_ptr<const TScreen> SetScreen(std::shared_ptr<const TScreen> screen) {
    return ScreenSlot().Set(std::move(screen));
}

bool TRecordingHelpSystem::ShowHelp(const THelpRequest& request) {
    // The lock lets several threads record requests without losing any.
    std::lock_guard lock(FMutex);
    FRequests.push_back(request);
    return true;
}

std::vector<THelpRequest> TRecordingHelpSystem::Requests() const {
    std::lock_guard lock(FMutex);
    return FRequests;
}

std::shared_ptr<THelpSystem> HelpSystem() {
    // There is no default here, so the result is null until a help system is installed.
    return HelpSlot().Get();
}

std::shared_ptr<THelpSystem> SetHelpSystem(std::shared_ptr<THelpSystem> help) {
    return HelpSlot().Set(std::move(help));
}

bool OpenURL(const String& url) {
    std::shared_ptr<TURLOpener> opener = URLOpenerSlot().Get();
    // Returns false when no opener is installed, without calling anything.
    return opener && opener->OpenURL(url);
}

std::shared_ptr<TURLOpener> SetURLOpener(std::shared_ptr<TURLOpener> opener) {
    return URLOpenerSlot().Set(std::move(opener));
}

} // namespace vgl
