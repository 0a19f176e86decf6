#pragma once
// Start-up registration of the check box, combo box and list box views: the object registry (and
// through it the class registry), the combo box's in-place editor and the code-less classes
// naming the three controls.

namespace vgl {

/// Registers, in this order, the check box view (image 24), the combo box's in-place editor
/// (preview and designer), the combo box view (image 87, hint "obComboBox") and the list box view
/// (image 86, hint "obListBox"). Only the first of several calls registers.
void RegisterFormControlViews();
/// Withdraws what RegisterFormControlViews registered; only the call matching the first
/// registration does.
void UnregisterFormControlViews();

} // namespace vgl
