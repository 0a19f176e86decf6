#pragma once
// The cursors the report engine installs at start-up (InitializeReportModel) as screen cursors
// (platform/controls/cursors.h): the preview's hand, the zoom tool and the format painter.

#include "platform/controls/control_types.h"

namespace vgl {

/// Installed as "frxHAND", "frxZOOM" and "frxFORMAT".
constexpr TCursor crHand = 150;
constexpr TCursor crZoom = 151;
constexpr TCursor crFormat = 152;

/// Installs the three cursors under their numbers.
void InstallReportCursors();

} // namespace vgl
