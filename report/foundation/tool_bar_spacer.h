#pragma once
// The spacer of tool bars: a small empty panel between groups of buttons.

#include "platform/controls/extra_controls.h"

namespace vgl {

/// An 8 × 8 panel without bevels, aligned left and painting its own colour. On a panel aligned
/// left or right (a vertical tool bar) it aligns to the top instead; on any other panel to the
/// left.
class TfrxTBPanel : public TCustomPanel {
    VGL_CLASS(TfrxTBPanel, TCustomPanel)
    explicit TfrxTBPanel(TComponent* owner);
    void SetParent(TWinControl* parent) override;
};

} // namespace vgl
