#pragma once
// TROPoweredByButton: a picture button that shows the framework's "powered by" bitmap of the
// server or the client side and opens the framework's address when clicked. The control always
// has its bitmap's size.

#include <cstdint>

#include "platform/controls/control.h"
#include "platform/graphics/bitmap.h"

namespace vgl {

enum TROApplicationType { atServer, atClient };

/// The address a click opens (through the URL opener of platform/controls).
inline constexpr const char16_t* PoweredByURL = u"https://velmora.example/remoting";

class TROPoweredByButton : public TGraphicControl {
    VGL_CLASS(TROPoweredByButton, TGraphicControl)
    /// A server button: the bitmap "POWERED_BY_RO_SERVER", its size, the hand-point cursor.
    explicit TROPoweredByButton(TComponent* owner);

    TROApplicationType ApplicationType() const { return FApplicationType; }
    /// Loads the other side's bitmap ("POWERED_BY_RO_CLIENT" for atClient) and takes its size.
    void SetApplicationType(TROApplicationType value);
    const TBitmap& Bitmap() const { return FBitmap; }

    /// Keeps the position asked for; the size is always the bitmap's.
    void SetBounds(int left, int top, int width, int height) override;
    /// As bytes: the size's low byte (the bitmaps are smaller than 256 pixels); writes change nothing.
    std::uint8_t Width() const { return std::uint8_t(TGraphicControl::Width() & 0xFF); }
    std::uint8_t Height() const { return std::uint8_t(TGraphicControl::Height() & 0xFF); }
    void SetWidth(std::uint8_t) {}
    void SetHeight(std::uint8_t) {}

    /// Opens PoweredByURL; nothing opens while no URL opener is installed.
    void Click() override;

protected:
    void Paint() override;

private:
    void LoadBitmap();
    TROApplicationType FApplicationType = atServer;
    TBitmap FBitmap;
};

} // namespace vgl
