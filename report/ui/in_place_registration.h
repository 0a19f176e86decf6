#pragma once
// The in-place editors' entries in the process-wide editor registry, made at start-up and
// withdrawn at shut-down (InitializeReportUi and FinalizeReportUi run them).

namespace vgl {

/// Registers, in this order: the memo copy-and-paste editor for memo views and the picture one
/// for picture views (preview and designer); for memo views the data-field editor (designer),
/// the memo editor and the data-link editor; for picture views the data-field editor (designer)
/// and the data-link editor; for master data bands the band editor (designer).
void RegisterInPlaceEditors();
/// Removes exactly the pairs RegisterInPlaceEditors made; a class left without editors leaves the
/// registry.
void UnregisterInPlaceEditors();

} // namespace vgl
