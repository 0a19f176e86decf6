#pragma once
// Panels that know their pixels per inch, and the interface through which DPI-aware controls
// hear of a new value. A change of density is a call here (ScaleForPPI, as a parent's scaling
// passes it on); no system notification exists.

#include "platform/controls/extra_controls.h"

namespace vgl {

/// A control that is told of a new pixels-per-inch value (the form's density pass finds it).
class IfrxDPIAwareControl {
public:
    virtual ~IfrxDPIAwareControl() = default;
    virtual void DoPPIChanged(int newPPI) = 0;
};

/// A panel that knows its pixels per inch: CurrentPPI starts at the screen's value.
class TfrxDPIAwareBasePanel : public TCustomPanel {
    VGL_CLASS(TfrxDPIAwareBasePanel, TCustomPanel)
    explicit TfrxDPIAwareBasePanel(TComponent* owner) : TCustomPanel(owner) {}
    /// CurrentPPI / 96.
    float GetScale() const;
    /// CurrentPPI / the screen's pixels per inch.
    float GetReleativeScale() const;
    /// A new value that differs from CurrentPPI first runs DoPPIChanged (CurrentPPI still the
    /// old one), then scales the panel and stores it; the same value does nothing.
    void ScaleForPPI(int newPPI) override;

protected:
    /// The hook of descendants: called with the new value before CurrentPPI changes, only when
    /// it differs. Nothing here.
    virtual void DoPPIChanged(int newPPI);
};

/// The published form of the DPI-aware panel.
class TfrxDPIAwarePanel : public TfrxDPIAwareBasePanel {
    VGL_CLASS(TfrxDPIAwarePanel, TfrxDPIAwareBasePanel)
    explicit TfrxDPIAwarePanel(TComponent* owner) : TfrxDPIAwareBasePanel(owner) {}
};

} // namespace vgl
