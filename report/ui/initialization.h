#pragma once
// Start-up and shut-down of the report user interface's registrations. The service runs them
// too: nothing here shows anything, and the service's exports write into streams, so the dialog
// transport set up here never asks for a file on the service's road.

namespace vgl {

/// Registers, in this order: the property editors (12 entries: component names, colours, fonts,
/// font names and character sets, modal results, short cuts, cursors, date-times, dates, times
/// and class names); the in-place editors of memo views, picture views and master data bands
/// (RegisterInPlaceEditors); the dialog-transport class (unless one is set) and one registered instance
/// of it (unless one exists); the component editor of barcode views; the editors of the list
/// controls (ItemIndex and ItemsText of combo box views hidden, TfrxComboBoxEditor, the Items
/// property editor TfrxItemsProperty of TfrxCustomListControlView, the same two properties of list
/// box views hidden, TfrxListBoxEditor); the maker of reports'
/// progress windows, which makes them on the GUI thread only (frxGuiThreadId); the maker of
/// dialog pages' windows (TfrxDialogForm); the password question (TfrxPasswordForm) and the
/// inheritance question (TfrxInheritErrorForm); the print dialog of the prepared pages
/// (ShowPrintDialog) and the reports' preview window (ShowPreviewForm). Call after
/// InitializeReportModel. A second call before FinalizeReportUi does nothing.
void InitializeReportUi();
/// Removes what InitializeReportUi added (the registries themselves stay with report/model),
/// puts back the makers and questions installed before and frees the transport instance.
/// Nothing before start-up.
void FinalizeReportUi();

} // namespace vgl
