#pragma once
// Services the user interface asks the system for: the clock (tick count, double-click time),
// the screen (pixels per inch, size, scroll-bar width, system colours, fonts) and help. Each is a
// small class with a default that fits a process without a desktop; a host or a test installs
// another (Set... returns the one before, so a test can put it back).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/rtl/ustring.h"

namespace vgl {

// ---- Clock ---------------------------------------------------------------------------------

class TUIClock {
public:
    virtual ~TUIClock() = default;
    /// Milliseconds since an arbitrary start, wrapping at 2^32 (the platform's tick count). The
    /// default reads the steady clock.
    virtual std::uint32_t TickCount() const;
    /// The longest time between two clicks that still make a double click.
    virtual std::uint32_t DoubleClickTime() const { return 500; }
};

/// A clock that stands still until told to move (tests).
class TManualClock : public TUIClock {
public:
    explicit TManualClock(std::uint32_t ticks = 0) : FTicks(ticks) {}
    std::uint32_t TickCount() const override { return FTicks; }
    void SetTicks(std::uint32_t ticks) { FTicks = ticks; }
    void Advance(std::uint32_t ms) { FTicks += ms; }

private:
    std::uint32_t FTicks;
};

/// The clock in use (the default one unless another is installed).
std::shared_ptr<const TUIClock> UIClock();
/// Installs `clock` (none: the default again); returns the one installed before (none for the
/// default).
std::shared_ptr<const TUIClock> SetUIClock(std::shared_ptr<const TUIClock> clock);

// ---- Screen --------------------------------------------------------------------------------

struct TScreenMetrics {
    int PixelsPerInch = 96;
    int Width = 1920;
    int Height = 1080;
    int ScrollBarWidth = 17;  ///< width of a vertical scroll bar
    int ScrollBarHeight = 17; ///< height of a horizontal scroll bar
};

/// One monitor of the desktop: its place on the virtual screen and its work area (the part that
/// windows are placed in).
struct TMonitor {
    TRect BoundsRect;
    TRect WorkareaRect;
    bool Primary = false;
};

/// The one screen of the process. The default has 96 pixels per inch and 1920 × 1080 pixels;
/// a test installs a screen with other metrics.
class TScreen {
public:
    /// `monitors` empty: one primary monitor of Width × Height at (0, 0), all of it work area.
    /// Otherwise the first monitor marked Primary is the primary one (the first one when none
    /// is marked).
    explicit TScreen(TScreenMetrics metrics = {}, std::vector<TMonitor> monitors = {});
    virtual ~TScreen() = default;
    int PixelsPerInch() const { return FMetrics.PixelsPerInch; }
    int Width() const { return FMetrics.Width; }
    int Height() const { return FMetrics.Height; }
    /// The work area of the primary monitor.
    TRect WorkAreaRect() const { return PrimaryMonitor().WorkareaRect; }
    int ScrollBarWidth() const { return FMetrics.ScrollBarWidth; }
    int ScrollBarHeight() const { return FMetrics.ScrollBarHeight; }
    /// The RGB value of a colour; system colours from the fixed system colour table (ColorToRGB).
    virtual TColor SystemColor(TColor color) const { return ColorToRGB(color); }
    /// The font families a user could choose: the registered ones, sorted.
    virtual std::vector<String> Fonts() const;

    // ---- Monitors -----------------------------------------------------------------------
    int MonitorCount() const { return int(FMonitors.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..MonitorCount-1.
    const TMonitor& Monitors(int index) const;
    const TMonitor& PrimaryMonitor() const { return FMonitors[FPrimary]; }
    /// The monitor whose bounds hold the point, or none.
    const TMonitor* MonitorFromPoint(TPoint point) const;
    /// The monitor that holds most of the rectangle (the first of equals), or none when the
    /// rectangle lies on no monitor.
    const TMonitor* MonitorFromRect(const TRect& rect) const;

private:
    TScreenMetrics FMetrics;
    std::vector<TMonitor> FMonitors; // never empty
    std::size_t FPrimary = 0;
};

/// The screen in use (the default one unless another is installed).
std::shared_ptr<const TScreen> Screen();
/// Installs `screen` (none: the default again); returns the one installed before.
std::shared_ptr<const TScreen> SetScreen(std::shared_ptr<const TScreen> screen);

// ---- Help ----------------------------------------------------------------------------------

enum THelpRequestKind { hrContext, hrKeyword, hrTopic, hrContents };

struct THelpRequest {
    THelpRequestKind Kind = hrContext;
    int Context = 0; ///< hrContext: the help context number
    String Keyword;  ///< hrKeyword: the keyword; hrTopic: the topic name
    friend bool operator==(const THelpRequest&, const THelpRequest&) = default;
};

/// What shows help. Without one installed every request answers false (no help shown).
class THelpSystem {
public:
    virtual ~THelpSystem() = default;
    /// Shows the help asked for; true when it did.
    virtual bool ShowHelp(const THelpRequest& request) = 0;
};

/// A help system that records each request and answers true (tests, and hosts that log them).
class TRecordingHelpSystem : public THelpSystem {
public:
    bool ShowHelp(const THelpRequest& request) override;
    /// The requests so far, oldest first.
    std::vector<THelpRequest> Requests() const;

private:
    mutable std::mutex FMutex;
    std::vector<THelpRequest> FRequests;
};

/// The help system in use; none when none is installed.
std::shared_ptr<THelpSystem> HelpSystem();
/// Installs `help` (none: no help); returns the one installed before.
std::shared_ptr<THelpSystem> SetHelpSystem(std::shared_ptr<THelpSystem> help);

// ---- Addresses -----------------------------------------------------------------------------

/// What opens an address (a web page) for the user. Without one installed nothing opens: a
/// process without a desktop, such as a service, starts no browser.
class TURLOpener {
public:
    virtual ~TURLOpener() = default;
    /// Opens the address; true when it did.
    virtual bool OpenURL(const String& url) = 0;
};

/// Opens `url` with the installed opener; false when none is installed.
bool OpenURL(const String& url);
/// Installs `opener` (none: nothing opens); returns the one installed before.
std::shared_ptr<TURLOpener> SetURLOpener(std::shared_ptr<TURLOpener> opener);

} // namespace vgl
