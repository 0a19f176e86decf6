#pragma once
// TfrxBaseExportDialog: the base of the export settings dialogs, a form model with a page
// control whose page "Export" holds the page range, the export settings group of the concrete
// dialog, the list of output transports to save to and "Open after export"; OK and Cancel lie
// below it. A dialog is made by CreateExportDialog (its creation steps run InitControls), loaded
// from a filter (InitControlsFromFilter), run modally, and on OK written back into the filter
// (InitFilterFromDialog).
//
// No help system exists here: F1 does nothing on these forms.

#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/page_control.h"
#include "report/foundation/base_form.h"

namespace vgl {

class TfrxBaseDialogExportFilter;
class TfrxCustomIOTransport;

class TfrxBaseExportDialog : public TfrxBaseForm {
    VGL_CLASS(TfrxBaseExportDialog, TfrxBaseForm)
    /// The controls (see the file comment), "All" checked; caption "Export to PDF".
    explicit TfrxBaseExportDialog(TComponent* owner);

    /// The base form's creation steps, then InitControls.
    void AfterConstruction() override;

    /// Sets the form up: captions of the controls with a tag from the resource table (the export
    /// page: 107); the transport list filled with the transports shown for exports; with one
    /// page only, every control of the page moves onto the form (left + the page's and the page
    /// control's left, top + the page control's top) and the page control hides; mirrored for
    /// right-to-left reading.
    virtual void InitControls();
    /// Shows the filter's settings: "Open after export" (hidden, disabled, greyed and cleared in
    /// the filter for a slave export); the transport list (disabled for a slave export, shown
    /// with its group only with more than one entry), its entry the filter's IOTransport or the
    /// first, whose clone for exports becomes the filter's default transport (not for a slave
    /// export), and that transport takes the filter's settings; the page numbers ("Pages:" when
    /// there are some); a filter without FileName (and no slave export) gets the report's file
    /// name without folder, with the default transport's extension.
    virtual void InitControlsFromFilter(TfrxBaseDialogExportFilter& filter);
    /// Writes the choices back: the default transport from the chosen entry as above; CurPage
    /// for "Current page", PageNumbers (the box's text) for "Pages:", neither for "All";
    /// OpenAfterExport.
    virtual void InitFilterFromDialog(TfrxBaseDialogExportFilter& filter);

    // ---- Controls (owned by the form) ------------------------------------------------------------
    TPageControl* PageControl1;
    TTabSheet* ExportPage;
    TGroupBox* GroupPageRange;
    TRadioButton* AllRB;
    TRadioButton* CurPageRB;
    TRadioButton* PageNumbersRB;
    /// Takes digits, "," and "-" only (and Backspace); editing it checks "Pages:".
    TEdit* PageNumbersE;
    TLabel* DescrL;
    /// The concrete dialog's settings.
    TGroupBox* GroupQuality;
    TGroupBox* SaveToGB;
    TComboBox* SaveToCB;
    TCheckBox* OpenCB;
    TButton* OkB;
    TButton* CancelB;

protected:
    /// A control of `parent` with that caption and bounds.
    template <class T> T* Add(TWinControl* parent, const String& caption, int left, int top, int width, int height) {
        T* control = new T(this);
        control->SetParent(parent);
        control->SetBounds(left, top, width, height);
        if (!caption.empty())
            control->SetCaption(caption);
        return control;
    }
    /// A new page of the page control.
    TTabSheet* AddPage(const String& caption);

private:
    /// The transport of the chosen entry; none without one.
    TfrxCustomIOTransport* SelectedTransport() const;
    void PageNumbersKeyPress(char16_t& key);
};

} // namespace vgl
