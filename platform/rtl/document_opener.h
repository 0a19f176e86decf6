#pragma once
// Opening a document or an address with whatever the desktop associates with it (a browser for a
// web address, a viewer for a file). This process starts no program of its own accord: the
// opener is empty until a desktop host installs one, because the value to open may come from
// report data and must not become a command line here. Tests install a recording opener.

#include <functional>

#include "platform/rtl/ustring.h"

namespace vgl {

/// Opens `document` as the desktop would (its own choice of program; it reports nothing back).
using TDocumentOpener = std::function<void(const String& document)>;

/// Installs the process-wide opener (empty: opening does nothing); answers the one it replaces.
/// Safe to call from any thread.
TDocumentOpener SetDocumentOpener(TDocumentOpener opener);

/// Hands `document` unchanged to the installed opener; false, and nothing happens, when none is
/// installed. What the opener raises passes on.
bool OpenDocument(const String& document);

} // namespace vgl
