#pragma once
// Start-up and shut-down of the report foundation's process-wide tables.

namespace vgl {

/// Fills the foundation's registries: the script message defaults, then the built-in string
/// documents in the resource table; in a library (IsLibrary) the main synchronizer is made on
/// the calling thread. Called once, in the start-up order of docs/ARCHITECTURE.md.
void InitializeReportFoundation();
/// Empties what InitializeReportFoundation filled, and stops a private GUI thread.
void FinalizeReportFoundation();

} // namespace vgl
